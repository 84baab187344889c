/*
 * Tests the game sound front GameSound on top of SoundFrontTest, whose helpers write files, set
 * sound lists in the system database, run updates and mix output samples. Play and PlayByFileName
 * load a number or a file name and either start it or queue it. Update counts down effect delays,
 * stop markers and BGM fades, and Mix pulls samples so Peak shows whether anything is heard. The
 * tests cover shared and private effect handles, the sound switch, error boxes for missing or
 * damaged files, Ogg loop comments, the ring of file-name slots, and a MIDI player whose entries
 * log into the global Midi. They also cover the system-variable hooks and starting and restarting
 * the front.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/data/game_services.h"
#include "game/scene/player_services.h"
#include "rezov/sound/sound_control.h"
#include "support/error_box_recorder.h"
#include "support/neutral_services.h"
#include "support/ogg_writer.h"
#include "support/sound_front_fixture.h"

namespace {

// A 441 Hz tone whose amplitude grows every 10 ms, so no two stretches of it
// sound alike.
std::vector<int16_t> GrowingTone(int64_t frames) {
    // Two int16 values per frame, left then right, both the same.
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        // The integer division steps the amplitude every 441 frames. At frame 44100 it has grown
        // to 2000 + 100 × 40 = 6000, so a window taken at the loop start matches no later stretch.
        const double amplitude = 2000.0 + static_cast<double>(i / 441) * 40.0;
        const auto value = static_cast<int16_t>(std::sin(2.0 * M_PI * 441.0 * i / 44100.0) * amplitude);
        samples[static_cast<size_t>(i) * 2] = value;
        samples[static_cast<size_t>(i) * 2 + 1] = value;
    }
    return samples;
}

// Largest absolute sample, where 0 means silence. Widening to int32 before abs keeps -32768 from
// overflowing.
int32_t Peak(const std::vector<int16_t> &samples) {
    int32_t peak = 0;
    for (const int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int32_t>(s)));
    }
    return peak;
}

// Records what the MIDI player passes to its playback service.
struct MidiLog {
    std::vector<std::string> calls;
    int32_t playedList = 0, playedKey = 0, playedPosition = 0;
    int32_t lastVolume = 0;
    float lastTempo = 0;
};
// The entries below are captureless lambdas, so they report into this global; SetUp clears it
// before each test.
MidiLog Midi;

// Each entry returns 0 for success. Play keeps only the list, position and key, and list adds and
// deletes are logged with their list number.
MidiPlayerEntries RecordingEntries() {
    MidiPlayerEntries e;
    e.openDevice = [](int32_t, int32_t) { return 0; };
    e.play = [](int32_t, int32_t list, int32_t position, int32_t, int32_t key) {
        Midi.calls.push_back("play");
        Midi.playedList = list;
        Midi.playedPosition = position;
        Midi.playedKey = key;
        return 0;
    };
    e.stop = [](int32_t) {
        Midi.calls.push_back("stop");
        return 0;
    };
    e.pause = [] { Midi.calls.push_back("pause"); };
    e.restart = [] { Midi.calls.push_back("restart"); };
    e.setMasterTempo = [](float tempo) {
        Midi.lastTempo = tempo;
        return 0;
    };
    e.setMasterVolume = [](int32_t volume) {
        Midi.lastVolume = volume;
        return 0;
    };
    e.addListFromMemory = [](const void *, int32_t, int32_t, int32_t list) {
        Midi.calls.push_back("add " + std::to_string(list));
        return 0;
    };
    e.deleteListItem = [](int32_t list) { Midi.calls.push_back("delete " + std::to_string(list)); };
    return e;
}

class GameSoundTest : public SoundFrontTest {
protected:
    void SetUp() override {
        SoundFrontTest::SetUp();
        Midi = MidiLog{};
        WriteFile("se.wav", ShortEffect());
    }
    // The provider keeps the address of entries, so the caller's entries must outlive the test.
    // Load must succeed before MidiAvailable is raised.
    void UseMidi(const MidiPlayerEntries &entries) {
        SetMidiPlayerProvider(&entries);
        ASSERT_EQ(GetMidiPlayer().Load(), 0);
        MidiAvailable = 1;
    }
    ErrorBoxRecorder boxes_;
};

TEST_F(GameSoundTest, DelayedEffectStartsOnTheUpdateThatSeesZero) {
    SetList(kSoundSe, {{"se.wav"}});
    FrameFactor = 2;
    // A delay of 30 with FrameFactor 2 drops 2 per update and reaches 0 after 15 updates, so the
    // 16th update starts the effect and marks its delay -1.
    GameSound.Play(kSoundSe, 0, 30, 0, 0);
    ASSERT_EQ(GameSound.seQueue.size(), 1u);
    const int32_t handle = GameSound.seQueue[0].handle;
    for (int update = 1; update <= 15; ++update) {
        GameSound.Update();
        ASSERT_NE(IsSoundHandlePlaying(handle), 1) << "update " << update;
    }
    GameSound.Update();
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    EXPECT_EQ(GameSound.seQueue[0].delay, -1);
}

TEST_F(GameSoundTest, StopMarkerStopsOnlyItsTagOnTheEleventhUpdate) {
    SetList(kSoundSe, {{"se.wav"}});
    // A nonzero tag gives each play its own copy of the sound, so a tag can be stopped without
    // cutting off other plays of the same number.
    GameSound.Play(kSoundSe, 0, 0, 0, 5);
    GameSound.Play(kSoundSe, 0, 0, 0, 1);
    const int32_t tagged5 = GameSound.seQueue[0].handle;
    const int32_t tagged1 = GameSound.seQueue[1].handle;
    // Private copies, not the shared handle.
    EXPECT_NE(tagged5, tagged1);
    EXPECT_NE(tagged5, Loaded(kSoundSe, 0));
    GameSound.Update();
    ASSERT_EQ(IsSoundHandlePlaying(tagged5), 1);
    // Number -1 with tag 5 queues a stop marker for tag 5 after a delay of 10, not a sound.
    GameSound.Play(kSoundSe, -1, 10, 0, 5);
    Updates(10);
    EXPECT_EQ(IsSoundHandlePlaying(tagged5), 1);
    // The eleventh update after the marker stops every tag 5 effect, removes it from the queue and
    // leaves the tag 1 play alone.
    GameSound.Update();
    EXPECT_NE(IsSoundHandlePlaying(tagged5), 1);
    EXPECT_EQ(IsSoundHandlePlaying(tagged1), 1);
    ASSERT_EQ(GameSound.seQueue.size(), 1u);
    EXPECT_EQ(GameSound.seQueue[0].tag, 1);

    // StopPlaying stops and drops the effects with the given tag.
    GameSound.StopPlaying(1);
    EXPECT_NE(IsSoundHandlePlaying(tagged1), 1);
    EXPECT_TRUE(GameSound.seQueue.empty());
}

// Emptying the queue (a loaded save replaces the game): a waiting effect never
// starts, a tagged effect's private copy is freed, the shared handle stays
// loaded and plays on.
TEST_F(GameSoundTest, ForgettingTheQueueFreesTaggedCopiesAndKeepsSharedHandles) {
    SetList(kSoundSe, {{"se.wav"}});
    GameSound.Play(kSoundSe, 0, 0, 0, 0);
    GameSound.Play(kSoundSe, 0, 0, 0, 3);
    GameSound.Update();
    GameSound.Play(kSoundSe, 0, 20, 0, 0);
    const int32_t shared = Loaded(kSoundSe, 0);
    ASSERT_EQ(GameSound.seQueue.size(), 3u);
    const int32_t tagged = GameSound.seQueue[1].handle;
    ASSERT_NE(tagged, shared);
    ASSERT_EQ(IsSoundHandlePlaying(tagged), 1);

    GameSound.ForgetQueuedEffects();
    EXPECT_TRUE(GameSound.seQueue.empty());
    // -1, not 0, shows the private copy was freed rather than only stopped.
    EXPECT_EQ(IsSoundHandlePlaying(tagged), -1);
    EXPECT_EQ(Loaded(kSoundSe, 0), shared);
    EXPECT_EQ(IsSoundHandlePlaying(shared), 1);
}

TEST_F(GameSoundTest, FinishedSharedEffectIsUnloadedAndLoadedAgain) {
    SetList(kSoundSe, {{"se.wav"}});
    GameSound.Play(kSoundSe, 0, 0, 0, 0);
    const int32_t first = Loaded(kSoundSe, 0);
    ASSERT_GT(first, 0);
    GameSound.Update();
    // Mixing 8000 frames runs past the end of the short effect, so the next Update finds it done.
    Mix(8000); // past the effect's end
    GameSound.Update();
    // A finished untagged effect is unloaded (Loaded reads 0) and leaves the queue. Playing it
    // again reloads it, so loadedEffectCount counts two loads.
    EXPECT_EQ(Loaded(kSoundSe, 0), 0);
    EXPECT_TRUE(GameSound.seQueue.empty());
    GameSound.Play(kSoundSe, 0, 0, 0, 0);
    EXPECT_GT(Loaded(kSoundSe, 0), 0);
    EXPECT_EQ(GameSound.loadedEffectCount, 2);
}

TEST_F(GameSoundTest, SoundSwitchGatesMusicAndEffects) {
    SetList(kSoundBgm, {{"bgm.ogg"}});
    SetList(kSoundSe, {{"se.wav"}});
    WriteFile("bgm.ogg", MakeOggVorbis(ToneSamples(4410, 44100), 2, 44100));
    SEandBGM = 1;
    // With SEandBGM at 1 the BGM number is recorded but nothing starts, while effects still queue.
    GameSound.Play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_EQ(GlobalSystemState.bgmNumber, 0);
    EXPECT_EQ(GameSound.currentBgm, 0);
    GameSound.Play(kSoundSe, 0, 0, 0, 0);
    EXPECT_EQ(GameSound.seQueue.size(), 1u);
    // Switching music on later does not start the recorded BGM by itself.
    SEandBGM = 2;
    // Raising the switch to 2 does not start the recorded BGM, and the next effect is not queued.
    GameSound.Update();
    EXPECT_EQ(GameSound.currentBgm, 0);
    GameSound.Play(kSoundSe, 0, 0, 0, 0);
    EXPECT_EQ(GameSound.seQueue.size(), 1u);
}

TEST_F(GameSoundTest, MissingFilesAreReportedAndLeaveTheNumberUnloaded) {
    SetList(kSoundSe, {{"gone.wav"}, {""}});
    // A missing file and an empty name each fail and each raise an error box. The first box names
    // the file, and the second carries the text 3-1.
    EXPECT_FALSE(GameSound.LoadFromDatabase(kSoundSe, 0));
    EXPECT_FALSE(GameSound.LoadFromDatabase(kSoundSe, 1));
    GameSound.Play(kSoundSe, 0, 0, 0, 0);
    EXPECT_TRUE(GameSound.seQueue.empty());
    EXPECT_EQ(Loaded(kSoundSe, 0), 0);
    ASSERT_GE(boxes_.ErrorBoxes().size(), 2u);
    EXPECT_NE(boxes_.ErrorBoxes()[0].line2.find("gone.wav"), std::string::npos);
    EXPECT_NE(boxes_.ErrorBoxes()[1].line2.find("3-1"), std::string::npos);
    // Numbers outside the list read as absent: nothing loads, nothing is shown.
    boxes_.Clear();
    // A number past the list end counts as success with nothing to load, and no box appears.
    EXPECT_TRUE(GameSound.LoadFromDatabase(kSoundSe, 500));
    PlaySeByNumber(500);
    EXPECT_TRUE(boxes_.ErrorBoxes().empty());
}

TEST_F(GameSoundTest, DamagedFilesAreReportedAndStaySilent) {
    std::vector<uint8_t> damaged = MakeOggVorbis(ToneSamples(4410, 44100), 2, 44100);
    // Sixty bytes cut the file inside its Ogg headers, so decoding fails.
    damaged.resize(60); // cut inside the header pages
    WriteFile("bad.ogg", damaged);
    SetList(kSoundBgm, {{"bad.ogg"}});
    GameSound.Play(kSoundBgm, 0, 0, 0, -1);
    Updates(2);
    EXPECT_EQ(GameSound.currentBgm, 0);
    EXPECT_EQ(Loaded(kSoundBgm, 0), 0);
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes_.ErrorBoxes()[0].line2.find("bad.ogg"), std::string::npos);
    // By file name: no handle, which matches the absent BGS, so nothing more plays.
    EXPECT_EQ(GameSound.PlayByFileName(kSoundBgs, 0, 0, 100, 100, 0, "bad.ogg"), kSoundNothingToPlay);
    EXPECT_EQ(boxes_.ErrorBoxes().size(), 2u);
    EXPECT_TRUE(MusicNameCache.empty());
    EXPECT_EQ(Peak(Mix(441)), 0);
}

TEST_F(GameSoundTest, BgmFadesInAndOutOnTheMix) {
    SetList(kSoundBgm, {{"bgm.ogg"}});
    WriteFile("bgm.ogg", MakeOggVorbis(ToneSamples(44100 * 2, 44100), 2, 44100));
    // A fade of 4 frames runs over 6 updates: from 0 in the first to the
    // target in the last.
    GameSound.Play(kSoundBgm, 0, 4, 0, -1);
    std::vector<int32_t> rising;
    for (int i = 0; i < 7; ++i) {
        GameSound.Update();
        rising.push_back(Peak(Mix(441)));
    }
    // The first update plays at volume 0. Each later step is louder up to the sixth, and the
    // seventh stays within 2% of the target.
    EXPECT_EQ(rising[0], 0);
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_GT(rising[i], rising[i - 1]) << i;
    }
    EXPECT_NEAR(rising[6], rising[5], rising[5] / 50);
    // Number -1 with a fade of 4 fades out the playing BGM. It is silent by the sixth update and
    // previousBgm is cleared.
    GameSound.Play(kSoundBgm, -1, 4, 0, -1);
    std::vector<int32_t> falling;
    for (int i = 0; i < 7; ++i) {
        GameSound.Update();
        falling.push_back(Peak(Mix(441)));
    }
    EXPECT_NEAR(falling[0], rising[6], rising[6] / 50);
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_LT(falling[i], falling[i - 1]) << i;
    }
    EXPECT_EQ(falling[5], 0);
    EXPECT_EQ(falling[6], 0);
    EXPECT_EQ(GameSound.previousBgm, 0);
}

TEST_F(GameSoundTest, OggLoopCommentsMakeTheMixJumpBack) {
    SetList(kSoundBgm, {{"loop.ogg"}});
    WriteFile("loop.ogg", MakeOggVorbis(GrowingTone(44100 * 4), 2, 44100, {"LOOPSTART=44100", "LOOPLENGTH=88200"}));
    GameSound.Play(kSoundBgm, 0, 0, 0, -1);
    Updates(2);
    const int32_t handle = GameSound.currentBgm;
    ASSERT_GT(handle, 0);
    // The loop end is start plus length: 44100 + 88200 = 132300 frames.
    EXPECT_EQ(GameSound.loopStartByHandle[handle], 44100);
    EXPECT_EQ(GameSound.loopEndByHandle[handle], 132300);
    std::vector<int16_t> mixed;
    // Samples are stereo, so frame f starts at index 2f. The mix runs 4410 frames past the loop
    // end so the window after the end can be compared.
    while (mixed.size() < (132300 + 4410) * 2) {
        const std::vector<int16_t> part = Mix(4410);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    const std::vector<int16_t> atLoopStart(mixed.begin() + 44100 * 2, mixed.begin() + (44100 + 4410) * 2);
    const std::vector<int16_t> afterLoopEnd(mixed.begin() + 132300 * 2, mixed.begin() + (132300 + 4410) * 2);
    EXPECT_GT(Peak(atLoopStart), 0);
    // Equal windows show playback jumped back to frame 44100 at 132300. GrowingTone makes any
    // other match unlikely.
    EXPECT_EQ(afterLoopEnd, atLoopStart);
}

TEST_F(GameSoundTest, LoopCommentsAreReadFromTheFirstThousandBytes) {
    struct Case {
        std::string image;
        int64_t start, end; // -1: not set
    };
    // A later LOOPSTART replaces an earlier one, and LOOPLENGTH alone is stored as an end of 40.
    // Values without digits and lower-case names are ignored. A name at byte 1000 is out of range,
    // but one at byte 990 is read with digits that run past byte 1000.
    const Case cases[] = {
        {"..LOOPSTART=100..LOOPLENGTH=50..", 100, 150},
        {"LOOPSTART=7 LOOPSTART=9", 9, -1},
        {"LOOPLENGTH=40", -1, 40},
        {"LOOPSTART=x LOOPLENGTH=", -1, -1},
        {"loopstart=100", -1, -1},
        {std::string(1000, ' ') + "LOOPSTART=100", -1, -1},
        {std::string(990, ' ') + "LOOPSTART=12345", 12345, -1},
    };
    // Each case gets a new handle so leftover entries from earlier cases cannot satisfy its
    // checks.
    int32_t handle = 1;
    for (const Case &c : cases) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(c.image.data());
        GameSound.ReadOggLoopTags(handle, bytes, c.image.size());
        const auto start = GameSound.loopStartByHandle.find(handle);
        const auto end = GameSound.loopEndByHandle.find(handle);
        EXPECT_EQ(start == GameSound.loopStartByHandle.end() ? -1 : start->second, c.start) << c.image;
        EXPECT_EQ(end == GameSound.loopEndByHandle.end() ? -1 : end->second, c.end) << c.image;
        ++handle;
    }
}

TEST_F(GameSoundTest, ElevenFileNamePlaysUseTheSlotsInARing) {
    SetList(kSoundSe, {{"se.wav"}, {"se.wav"}});
    for (int play = 0; play < 11; ++play) {
        const int32_t slot = GameSound.PlayByFileName(kSoundSe, 0, 0, 100, 100, 0, "se.wav");
        // The list holds two entries, so file-name plays use the ten slots 2 to 11 in turn, and
        // the eleventh play wraps to slot 2.
        EXPECT_EQ(slot, 2 + play % 10) << play;
        EXPECT_EQ(SystemDatabase.GetText(3, slot, 0), "se.wav");
        // (play + 9) % 10 is the previous play's ring position; each new play empties the slot
        // used before it.
        const int32_t before = 2 + (play + 9) % 10;
        EXPECT_EQ(SystemDatabase.GetText(3, before, 0), "") << play;
    }
    // Eleven plays leave the SE ring counter at 11 mod 10 = 1.
    EXPECT_EQ(GameRuntime.spareCounters[2], 1);
}

TEST_F(GameSoundTest, FileNameTextsGiveNameVolumeTempoAndLoop) {
    struct Case {
        std::string text;
        int32_t result; // 0: a slot
        int32_t volume, tempo, loop;
    };
    // Lines give name, volume, tempo and loop, and a missing line takes the call's own values: 60,
    // 90 and 7. An empty line reads as 0, a CR and leading space are skipped, and "-5x" gives -5.
    // An empty first line, a one-character name followed by more lines, or empty text gives -1.
    const Case cases[] = {
        {"se.wav\n80\n120\n5000", 0, 80, 120, 5000},
        {"se.wav\r\n 80", 0, 80, 90, 7},
        {"se.wav\n80\n", 0, 80, 0, 7},
        {"se.wav\n80", 0, 80, 90, 7},
        {"se.wav\n-5x", 0, -5, 90, 7},
        {"\nse.wav", -1, 0, 0, 0},
        {"s\nse.wav", -1, 0, 0, 0},
        {"", -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const int32_t slot = GameSound.PlayByFileName(kSoundBgs, 0, 7, 60, 90, 0, c.text);
        if (c.result == -1) {
            EXPECT_EQ(slot, -1) << c.text;
            continue;
        }
        ASSERT_GE(slot, 0) << c.text;
        EXPECT_EQ(SystemDatabase.GetText(2, slot, 0), "se.wav");
        EXPECT_EQ(SystemDatabase.GetNumber(2, slot, 1), c.volume) << c.text;
        EXPECT_EQ(SystemDatabase.GetNumber(2, slot, 2), c.tempo) << c.text;
        EXPECT_EQ(SystemDatabase.GetNumber(2, slot, 3), c.loop) << c.text;
    }
    // A one-character name without a line feed is usable.
    EXPECT_GE(GameSound.PlayByFileName(kSoundSe, 0, 0, 100, 100, 0, "s"), 0);
}

TEST_F(GameSoundTest, SameMusicByFileNameChangesOnlyVolumeAndTempo) {
    WriteFile("bgm.ogg", MakeOggVorbis(ToneSamples(44100, 44100), 2, 44100));
    const int32_t slot = GameSound.PlayByFileName(kSoundBgm, 0, 0, 100, 100, 0, "bgm.ogg");
    ASSERT_GE(slot, 0);
    GameSound.Play(kSoundBgm, slot, 0, 0, -1);
    const int32_t handle = GameSound.currentBgm;
    ASSERT_GT(handle, 0);
    // The same file while it plays is not restarted. Only volume and tempo change: 200 sets the
    // frequency to 44100 × 2 = 88200, and a fade count of 11 starts.
    EXPECT_EQ(GameSound.PlayByFileName(kSoundBgm, 10, 0, 50, 200, 0, "bgm.ogg"), kSoundNothingToPlay);
    EXPECT_EQ(GameSound.currentBgm, handle);
    EXPECT_EQ(GameSound.bgmVolume, 50);
    EXPECT_EQ(GameSound.bgmFadeCount, 11);
    EXPECT_EQ(GetSoundHandleFrequency(handle), 88200);
    // "INITIALIZE" stops the music and resets the front.
    EXPECT_EQ(GameSound.PlayByFileName(kSoundBgm, 0, 0, 100, 100, 0, "INITIALIZE"), kSoundNothingToPlay);
    EXPECT_EQ(GlobalSystemState.bgmNumber, -1);
    EXPECT_EQ(GameSound.currentBgm, 0);
    EXPECT_TRUE(MusicNameCache.empty());
}

TEST_F(GameSoundTest, SavedFileNameMusicIsWrittenBackIntoTheFirstSlot) {
    WriteFile("bgm.ogg", MakeOggVorbis(ToneSamples(44100, 44100), 2, 44100));
    SetList(kSoundBgm, {{"se.wav"}});
    GlobalSystemState.bgmFileName = "bgm.ogg";
    GlobalSystemState.bgmSettings = {80, 120, 0};
    // The saved name and settings fill slot 1, the first slot after the one-entry list.
    GameSound.WriteBackFileName(kSoundBgm);
    EXPECT_EQ(SystemDatabase.GetText(1, 1, 0), "bgm.ogg");
    EXPECT_EQ(SystemDatabase.GetNumber(1, 1, 1), 80);
    EXPECT_EQ(SystemDatabase.GetNumber(1, 1, 2), 120);
    GameSound.Play(kSoundBgm, 1, 0, 0, -1);
    Updates(2);
    EXPECT_EQ(GameSound.currentBgm, Loaded(kSoundBgm, 1));
    // The saved tempo of 120 plays at 44100 × 1.2 = 52920 Hz.
    EXPECT_EQ(GetSoundHandleFrequency(GameSound.currentBgm), 52920);
    EXPECT_GT(Peak(Mix(441)), 0);
}

TEST_F(GameSoundTest, ImageFileNameWarnsAndStillLoads) {
    WriteFile("odd.png", ShortEffect());
    const int32_t slot = GameSound.PlayByFileName(kSoundSe, 0, 0, 100, 100, 0, "odd.png");
    ASSERT_GE(slot, 0);
    EXPECT_GT(Loaded(kSoundSe, slot), 0);
    // The name's image extension raises one box, yet the file still loads into its slot.
    ASSERT_EQ(boxes_.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes_.ErrorBoxes()[0].line2.find("odd.png"), std::string::npos);
}

TEST_F(GameSoundTest, MidiFlagGrowsForLongBgsLists) {
    std::vector<SoundEntry> many(60, SoundEntry{"se.wav"});
    SetList(kSoundBgs, many);
    GameSound.ResizeLists();
    ASSERT_LT(GameSound.midiFlag.size(), 61u);
    // Loading a number past midiFlag's end grows the flags to cover it before marking it as MIDI.
    GameSound.LoadFromFile(kSoundBgs, 65, "tune.mid");
    ASSERT_GE(GameSound.midiFlag.size(), 66u);
    EXPECT_EQ(GameSound.midiFlag[65], 1);
}

TEST_F(GameSoundTest, MidiBgmPlaysWithItsKeyShiftAndPausesAtVolumeZero) {
    const MidiPlayerEntries entries = RecordingEntries();
    UseMidi(entries);
    WriteFile("song.mid", {'M', 'T', 'h', 'd'});
    // Both list entries are added to the player as lists 1 and 2, and number 0 plays list 1. A
    // tempo of 150 becomes a master tempo of 1.5, and a key of 250 arrives at the player as 24.
    SetList(kSoundBgm, {{"song.mid", 0, 150, 250}, {"song.mid", 0, 0, -3}});
    GameSound.Play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_EQ(Midi.calls[0], "add 1");
    EXPECT_EQ(Midi.calls[1], "add 2");
    EXPECT_EQ(Midi.playedList, 1);
    EXPECT_EQ(Midi.playedKey, 24);
    EXPECT_FLOAT_EQ(Midi.lastTempo, 1.5f);
    EXPECT_TRUE(GameSound.bgmIsMidi);
    EXPECT_EQ(GlobalSystemState.bgmFileName, "song.mid");
    Updates(2);
    EXPECT_EQ(Midi.lastVolume, MidiVolumeCurve(static_cast<int32_t>((100 - 110) * 1.27)));

    // A master volume of 0 pauses the next piece at once; raising it resumes.
    GlobalSystemState.volumeCorrections[0] = 0;
    // With master volume 0 the new piece pauses at once; its key of -3 passes unchanged.
    GameSound.Play(kSoundBgm, 1, 0, 0, -1);
    EXPECT_EQ(Midi.playedKey, -3);
    EXPECT_EQ(Midi.calls.back(), "pause");
    GlobalSystemState.volumeCorrections[0] = 100;
    // After the volume returns, a fade and one Update call restart the player and clear
    // midiPaused.
    GameSound.FadeBgmTo(100);
    GameSound.Update();
    EXPECT_EQ(Midi.calls.back(), "restart");
    EXPECT_FALSE(GameRuntime.midiPaused);
}

TEST_F(GameSoundTest, WithoutTheMidiPlayerMidiIsSilentAndAudioStillPlays) {
    // Without a provider, Load returns 1 and each entry returns 15 or 0 as listed. The void calls
    // below must run without effect.
    EXPECT_EQ(GetMidiPlayer().Load(), 1);
    struct Call {
        const char *name;
        int32_t result, expected;
    };
    char record[36] = {};
    const Call calls[] = {
        {"OpenDevice", GetMidiPlayer().OpenDevice(-1), 15},
        {"Play", GetMidiPlayer().Play(1, 0, 0), 15},
        {"Stop", GetMidiPlayer().Stop(), 0},
        {"SetMasterTempo", GetMidiPlayer().SetMasterTempo(1.0f), 0},
        {"SetMasterVolume", GetMidiPlayer().SetMasterVolume(0), 0},
        {"GetPlayerStatus", GetMidiPlayer().GetPlayerStatus(record), 0},
        {"AddListFromMemory", GetMidiPlayer().AddListFromMemory(record, 4, 1), 15},
        {"GetSmfInformation", GetMidiPlayer().GetSmfInformation(record, 1), 15},
    };
    for (const Call &call : calls) {
        EXPECT_EQ(call.result, call.expected) << call.name;
    }
    GetMidiPlayer().Pause();
    GetMidiPlayer().Restart();
    GetMidiPlayer().DeleteListItem(1);
    GetMidiPlayer().ClearList();

    WriteFile("song.mid", {'M', 'T', 'h', 'd'});
    WriteFile("bgm.ogg", MakeOggVorbis(ToneSamples(44100, 44100), 2, 44100));
    SetList(kSoundBgm, {{"song.mid"}, {"bgm.ogg"}});
    // A MIDI BGM without the player starts nothing, yet an Ogg BGM after it plays and is heard.
    GameSound.Play(kSoundBgm, 0, 0, 0, -1);
    EXPECT_FALSE(GameSound.bgmIsMidi);
    EXPECT_EQ(GameSound.currentBgm, 0);
    GameSound.Play(kSoundBgm, 1, 0, 0, -1);
    Updates(2);
    EXPECT_EQ(IsSoundHandlePlaying(GameSound.currentBgm), 1);
    EXPECT_GT(Peak(Mix(441)), 0);
}

TEST_F(GameSoundTest, MissingPauseEntryLeavesPlayAndStopWorking) {
    MidiPlayerEntries entries = RecordingEntries();
    entries.pause = nullptr;
    UseMidi(entries);
    // A null pause entry makes Pause do nothing, and the log shows only play and stop.
    GetMidiPlayer().Pause();
    EXPECT_EQ(GetMidiPlayer().Play(3, 0, 0), 0);
    EXPECT_EQ(GetMidiPlayer().Stop(), 0);
    EXPECT_EQ(Midi.calls, (std::vector<std::string>{"play", "stop"}));
}

// The player's game services carry the system variables' sound writes.
TEST_F(GameSoundTest, SystemVariableHooksReachTheSoundFront) {
    InstallPlayerServices();
    SetList(kSoundBgm, {{"bgm.ogg"}});
    WriteFile("bgm.ogg", MakeOggVorbis(ToneSamples(44100, 44100), 2, 44100));
    GameSound.Play(kSoundBgm, 0, 0, 0, -1);
    Updates(2);
    const int32_t handle = GameSound.currentBgm;
    Services().SetBgmTempo(150);
    // A BGM tempo of 150 sets the frequency to 44100 × 1.5 = 66150.
    EXPECT_EQ(GetSoundHandleFrequency(handle), 66150);
    Services().FadeBgm(40);
    EXPECT_EQ(GameSound.bgmVolume, 40);
    Updates(2);
    // After two updates the fade to 40 has ended, so bgmFadeCount reads -1.
    EXPECT_EQ(GameSound.bgmFadeCount, -1);
    const int32_t quiet = Peak(Mix(441));
    Services().FadeBgm(100);
    Updates(2);
    EXPECT_GT(Peak(Mix(441)), quiet * 2);
    // Restores neutral services so the player services do not reach later tests.
    InstallNeutralServices();
}

TEST_F(GameSoundTest, StartTakesTheListSizesWithoutTheFileNameNumbers) {
    SetList(kSoundBgm, {{"a"}, {"b"}, {"c"}});
    SetList(kSoundSe, {{"se.wav"}});
    SystemDatabase.types[2].data.clear(); // a BGS list without entries
    StartGameSound();
    // spareStarts takes each list's size: 3 BGM, 0 BGS and 1 SE.
    EXPECT_EQ(GameRuntime.spareStarts, (std::array<int32_t, 3>{3, 0, 1}));
    EXPECT_EQ(GameSound.midiFlag.size(), 33u);
}

TEST_F(GameSoundTest, RestartStopsEverythingAndStartsFresh) {
    SetList(kSoundBgm, {{"bgm.ogg"}});
    SetList(kSoundSe, {{"se.wav"}});
    WriteFile("bgm.ogg", MakeOggVorbis(ToneSamples(44100, 44100), 2, 44100));
    GameSound.Play(kSoundBgm, 0, 0, 0, -1);
    GameSound.Play(kSoundSe, 0, 0, 0, 3);
    Updates(2);
    // A restart stops the BGM and clears its number, empties the effect queue and unloads the BGM,
    // so the mix is silent.
    RestartGameSound();
    EXPECT_EQ(GlobalSystemState.bgmNumber, -1);
    EXPECT_EQ(GameSound.currentBgm, 0);
    EXPECT_TRUE(GameSound.seQueue.empty());
    EXPECT_EQ(Loaded(kSoundBgm, 0), 0);
    EXPECT_EQ(Peak(Mix(441)), 0);
}

} // namespace
