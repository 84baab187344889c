/*
 * Checks the MIDI player installed by InstallMidiPlayerProvider on the sound test mixer: pieces
 * are listed from memory under a number, then played, paused, restarted and stopped, and the
 * player status and SMF information are read back. Playback is driven by mixing blocks and
 * updating stream sounds, so positions advance only as Play mixes. SetUp loads the player after
 * installing the provider, and TearDown stops, clears the list and unloads before removing the
 * provider.
 */
#include "game/shell/midi_player_provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/shell/midi_player.h"
#include "rezov/base/handle.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/music_handle.h"
#include "rezov/sound/sound_fixture.h"
#include "support/midi_writer.h"

namespace {

// A piece of one note held from tick 0 to the piece's end.
std::vector<uint8_t> HeldNotePiece() {
    MidiPiece piece;
    piece.notes = {{0, 4 * 480, 60}};
    piece.endTick = 4 * 480;
    return MakeMidi(piece);
}

struct Status {
    int32_t fields[5];
};

// The fields are first filled with 0x7f bytes, so a field the player leaves unwritten shows up as
// a wrong value. fields[0] reads 0 for stopped, 1 for playing and 2 for paused, fields[1] holds
// the list number and fields[2] the position in milliseconds.
Status PlayerStatus() {
    Status status{};
    std::memset(status.fields, 0x7f, sizeof status.fields);
    EXPECT_EQ(GetMidiPlayer().GetPlayerStatus(status.fields), 0);
    return status;
}

class MidiProviderTest : public SoundTest {
protected:
    // Mixes in blocks of 512 frames, refilling the voice after each, as the
    // device and the stream step do.
    void Play(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            Mix(512);
            UpdateStreamSounds();
        }
    }
    void SetUp() override {
        SoundTest::SetUp();
        SetMidiSoundFont(u"/usr/share/sounds/sf2/TimGM6mb.sf2");
        UnloadMidiPlayer();
        InstallMidiPlayerProvider();
        ASSERT_EQ(GetMidiPlayer().Load(), 0);
        SetMidiMusicTempo(1.0); // the tempo outlives a piece
    }
    void TearDown() override {
        GetMidiPlayer().Stop();
        GetMidiPlayer().ClearList();
        UnloadMidiPlayer();
        SetMidiPlayerProvider(nullptr);
        SoundTest::TearDown();
    }
};

TEST_F(MidiProviderTest, ListedPiecePlaysFromACopyAndStopEndsIt) {
    MidiPlayer &midi = GetMidiPlayer();
    {
        // The caller frees its image as soon as the piece is listed.
        std::vector<uint8_t> image = HeldNotePiece();
        ASSERT_EQ(midi.AddListFromMemory(image.data(), static_cast<int32_t>(image.size()), 3), 0);
        // Zeroing the caller's bytes before Play shows that the player kept its own copy.
        std::fill(image.begin(), image.end(), 0);
    }
    EXPECT_EQ(PlayerStatus().fields[0], 0);
    ASSERT_EQ(midi.Play(3, 0, 0), 0);
    ASSERT_GT(CurrentMusic.handle, 0);
    EXPECT_EQ(IsMusicHandlePlaying(CurrentMusic.handle), 1);
    const Status playing = PlayerStatus();
    EXPECT_EQ(playing.fields[0], 1);
    EXPECT_EQ(playing.fields[1], 3);
    EXPECT_GE(playing.fields[2], 0);

    const DxHandleValue music = CurrentMusic.handle;
    EXPECT_EQ(midi.Stop(), 0);
    EXPECT_NE(IsMusicHandlePlaying(music), 1);
    EXPECT_EQ(PlayerStatus().fields[0], 0);
    EXPECT_EQ(PlayerStatus().fields[2], 0);
}

TEST_F(MidiProviderTest, UnlistedDeletedAndClearedPiecesDoNotPlay) {
    MidiPlayer &midi = GetMidiPlayer();
    const std::vector<uint8_t> image = HeldNotePiece();
    const auto size = static_cast<int32_t>(image.size());
    // Number 1 is not listed yet, so Play fails and nothing starts.
    EXPECT_NE(midi.Play(1, 0, 0), 0);
    ASSERT_EQ(midi.AddListFromMemory(image.data(), size, 1), 0);
    ASSERT_EQ(midi.AddListFromMemory(image.data(), size, 2), 0);
    midi.DeleteListItem(1);
    EXPECT_NE(midi.Play(1, 0, 0), 0);
    EXPECT_EQ(PlayerStatus().fields[0], 0);
    EXPECT_EQ(midi.Play(2, 0, 0), 0);
    EXPECT_EQ(PlayerStatus().fields[0], 1);
    midi.Stop();
    midi.ClearList();
    EXPECT_NE(midi.Play(2, 0, 0), 0);
    EXPECT_EQ(PlayerStatus().fields[0], 0);
    // Null data is refused even with a nonzero size.
    EXPECT_NE(midi.AddListFromMemory(nullptr, 10, 4), 0);
}

TEST_F(MidiProviderTest, PauseHoldsThePieceAndRestartGoesOnFromThere) {
    MidiPlayer &midi = GetMidiPlayer();
    const std::vector<uint8_t> image = HeldNotePiece();
    ASSERT_EQ(midi.AddListFromMemory(image.data(), static_cast<int32_t>(image.size()), 5), 0);
    midi.Restart(); // nothing paused: nothing starts
    EXPECT_EQ(PlayerStatus().fields[0], 0);
    ASSERT_EQ(midi.Play(5, 0, 0), 0);
    const DxHandleValue music = CurrentMusic.handle;
    // 43 blocks of 512 frames make 22016 frames, taken as 0.5 s, hence the 30 ms tolerance around
    // 500.
    Play(43); // 0.5 s
    midi.Pause();
    const Status paused = PlayerStatus();
    EXPECT_EQ(paused.fields[0], 2);
    EXPECT_EQ(paused.fields[1], 5);
    EXPECT_NEAR(paused.fields[2], 500, 30);
    // While the piece is paused, mixing gives only zero samples and the position stays put.
    const std::vector<int16_t> silence = Mix(4410);
    EXPECT_EQ(silence, std::vector<int16_t>(silence.size(), 0));
    EXPECT_EQ(PlayerStatus().fields[2], paused.fields[2]);
    midi.Restart();
    EXPECT_EQ(CurrentMusic.handle, music) << "the same piece goes on";
    const Status status = PlayerStatus();
    EXPECT_EQ(status.fields[0], 1);
    EXPECT_EQ(status.fields[2], paused.fields[2]);
    midi.Pause();
    midi.Stop(); // a stop forgets the paused piece
    midi.Restart();
    EXPECT_EQ(PlayerStatus().fields[0], 0);
}

// A start position and the key shift reach the piece; the information
// record gives a listed piece's length through its tempo map.
TEST_F(MidiProviderTest, StartPositionAndLengthAreReported) {
    MidiPlayer &midi = GetMidiPlayer();
    MidiPiece piece;
    piece.notes = {{0, 1920, 60}};
    piece.endTick = 1920;
    piece.tempoChanges = {{960, 250000}}; // 1 s, then 960 ticks at twice the speed
    const std::vector<uint8_t> image = MakeMidi(piece);
    ASSERT_EQ(midi.AddListFromMemory(image.data(), static_cast<int32_t>(image.size()), 2), 0);
    int32_t info[9] = {};
    ASSERT_EQ(midi.GetSmfInformation(info, 2), 0);
    // The first 960 ticks take 1 s and the other 960, at twice the speed, take 0.5 s, so the
    // length is 1500 ms.
    EXPECT_EQ(info[1], 1500);
    EXPECT_NE(midi.GetSmfInformation(info, 7), 0) << "not listed";
    // Starts 1200 ms in with a key shift of 12; nine 512-frame blocks, about 0.1 s, then move the
    // position to about 1300.
    ASSERT_EQ(midi.Play(2, 1200, 12), 0);
    EXPECT_NEAR(PlayerStatus().fields[2], 1200, 30);
    Play(9); // 0.1 s
    EXPECT_NEAR(PlayerStatus().fields[2], 1300, 30);
}

TEST_F(MidiProviderTest, MasterVolumeSetsTheMusicHandleVolumeAndTempoIsAFactor) {
    MidiPlayer &midi = GetMidiPlayer();
    const std::vector<uint8_t> image = HeldNotePiece();
    ASSERT_EQ(midi.AddListFromMemory(image.data(), static_cast<int32_t>(image.size()), 1), 0);
    auto handleVolume = [] {
        // Reads the volume of the music handle now playing, or -1 if the handle no longer checks
        // as music.
        auto *music = reinterpret_cast<MusicHandle *>(CheckHandle(kHandleTypeMusic, CurrentMusic.handle));
        return music != nullptr ? music->volume : -1;
    };
    // Set before the start, as the sound front does, and kept for the piece.
    EXPECT_EQ(midi.SetMasterVolume(-127), 0);
    ASSERT_EQ(midi.Play(1, 0, 0), 0);
    EXPECT_EQ(handleVolume(), 0);
    struct Case {
        int32_t master;
        int expected;
    };
    // The expectations fit a clamped linear map of -127..0 onto 0..255. -127 / 2 is -63 in integer
    // division, and 64 * 255 / 127 gives 128, while -200 and 50 clamp to 0 and 255.
    for (const Case c : {Case{0, 255}, Case{-200, 0}, Case{50, 255}, Case{-127 / 2, 128}}) {
        EXPECT_EQ(midi.SetMasterVolume(c.master), 0);
        EXPECT_EQ(handleVolume(), c.expected) << c.master;
    }
    EXPECT_EQ(midi.SetMasterTempo(1.5f), 0);
    // A zero tempo factor is refused.
    EXPECT_NE(midi.SetMasterTempo(0.0f), 0);
    EXPECT_EQ(midi.SetMasterTempo(1.0f), 0);
}

} // namespace
