#include "rezov/sound/midi_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mci_midi.h"
#include "platform/sdl_window.h"
#include "rezov/base/handle.h"
#include "rezov/base/thread.h"
#include "rezov/sound/music_handle.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_load.h"
#include "sound_fixture.h"
#include "support/log_capture.h"
#include "support/midi_writer.h"
#include "support/temp_folder.h"
#include "support/wave_writer.h"

namespace {

constexpr char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr uint32_t kBlock = 512; // frames the tests mix per pass

int pumpCount = 0;

// The message pump the layer's waits run: dispatches everything queued.
int32_t PumpQueued() {
    ++pumpCount;
    PlatformMessage message{};
    while (PeekPlatformMessage(&message)) {
        DispatchPlatformMessage(message);
    }
    return 0;
}

// A piece of one sustained note from the start to its end.
MidiPiece HeldNote(uint32_t ticks) {
    MidiPiece piece;
    piece.notes = {{0, ticks, 60}};
    piece.endTick = ticks;
    return piece;
}

bool Loud(const std::vector<int16_t> &out, size_t frame) {
    return std::abs(out[frame * 2]) > 4 || std::abs(out[frame * 2 + 1]) > 4;
}

// Sound on, with the window procedure in place for the device's notification
// and $TMPDIR pointed at a private folder.
class MidiTest : public SoundTest {
protected:
    void SetUp() override {
        const char *tmp = std::getenv("TMPDIR");
        savedTmp_ = tmp != nullptr ? tmp : "";
        hadTmp_ = tmp != nullptr;
        setenv("TMPDIR", tmpFolder_.Path().c_str(), 1);
        SetMciMidiSoundFont(kSoundFont);
        ASSERT_EQ(StartPlatformVideo(), 0);
        RegisterPlatformWindowClass(u"VeskMidiTest", MainWindowProc);
        PlatformWindowCreate create;
        create.className = u"VeskMidiTest";
        create.width = 64;
        create.height = 64;
        window_ = CreatePlatformWindow(create);
        ASSERT_NE(window_, nullptr);
        MainWindow.run.window = window_;
        MainWindow.run.active = 1; // sounds wait while the window is inactive
        InstallSoundLayer();
        SetMessagePumpHook(PumpQueued);
        pumpCount = 0;
        SoundTest::SetUp();
    }
    void TearDown() override {
        SoundTest::TearDown();
        SetMessagePumpHook(nullptr);
        MainWindow.run.window = nullptr;
        MainWindow.run.active = 0;
        DestroyPlatformWindow(window_);
        PumpQueued();
        UnregisterPlatformWindowClass(u"VeskMidiTest");
        EndPlatformVideo();
        SetMciMidiSoundFont(nullptr);
        if (hadTmp_) {
            setenv("TMPDIR", savedTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    // Temporary MIDI files (the log capture also makes its folder there).
    int TempFiles() const {
        int count = 0;
        for (const auto &entry : std::filesystem::directory_iterator(tmpFolder_.Path())) {
            count += entry.path().filename().string().starts_with("vesk-midi-") ? 1 : 0;
        }
        return count;
    }

    // One pass of what the device and the program do: mix a block, refill on
    // the stream step, pump the window's messages.
    void Step(std::vector<int16_t> *out) {
        const std::vector<int16_t> block = Mix(kBlock);
        if (out != nullptr) {
            out->insert(out->end(), block.begin(), block.end());
        }
        UpdateStreamSounds();
        PumpQueued();
    }

    TempFolder tmpFolder_;
    std::string savedTmp_;
    bool hadTmp_ = false;
    PlatformWindow *window_ = nullptr;
};

TEST_F(MidiTest, IdleOutputAnswersWithoutCommands) {
    const DxHandleValue handle = AddHandle(kHandleTypeMusic, 0, -1);
    ASSERT_GE(handle, 0);
    auto *music = reinterpret_cast<MusicHandle *>(GetHandleData(handle));
    EXPECT_EQ(IsMusicHandlePlaying(handle), 0);

    // A notification with nothing played changes nothing.
    PostPlatformMessage(window_, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 1);
    PumpQueued();
    EXPECT_EQ(SoundOutput.mciPlaying, 0);
    EXPECT_EQ(SoundOutput.mciDeviceId, 0u);
    EXPECT_EQ(IsMciMidiPlaying(), 0);
    EXPECT_EQ(IsMusicHandlePlaying(handle), 0);

    // Stopping pumps the messages exactly five times, playing or not, and
    // stopping again changes nothing.
    pumpCount = 0;
    EXPECT_EQ(StopMusicHandle(handle), 0);
    EXPECT_EQ(pumpCount, 5);
    EXPECT_EQ(StopMusicHandle(handle), 0);
    EXPECT_EQ(pumpCount, 10);
    EXPECT_EQ(SoundOutput.mciPlaying, 0);

    // Closing a device that was never opened is refused and changes nothing.
    EXPECT_EQ(SendMciCommand(77, MCI_CLOSE, 0, nullptr), MCIERR_INVALID_DEVICE_ID);
    EXPECT_EQ(SendMciCommand(0, MCI_PLAY, MCI_FROM, nullptr), MCIERR_INVALID_DEVICE_ID);

    // The playing query by mode: the handle's own flag for the segment modes.
    music->Playing = 1;
    const struct { int mode, expected; } modes[] = {{0, 0}, {1, 1}, {2, 1}, {3, -1}};
    for (const auto &c : modes) {
        SoundOutput.midiMode = c.mode;
        EXPECT_EQ(IsMidiMusicPlaying(music), c.expected) << "mode " << c.mode;
    }
    SoundOutput.midiMode = 0;
    music->Playing = 0;

    EXPECT_EQ(StopMusicHandle(handle + 1), -1);
    EXPECT_EQ(IsMusicHandlePlaying(handle + 1), -1);
}

TEST_F(MidiTest, APieceIsHeardForItsLengthAndClosesAtItsEnd) {
    const MidiPiece piece = HeldNote(480); // half a second at 120 beats a minute
    const std::vector<uint8_t> image = MakeMidi(piece);
    const DxHandleValue handle = PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(IsMusicHandlePlaying(handle), 1);
    EXPECT_EQ(TempFiles(), 1);
    EXPECT_EQ(CurrentMusic.handle, handle);

    std::vector<int16_t> out;
    for (int i = 0; i < 400 && SoundOutput.mciPlaying == 1; ++i) {
        Step(&out);
    }
    ASSERT_EQ(SoundOutput.mciPlaying, 0) << "the end notification closes the device";
    EXPECT_EQ(IsMusicHandlePlaying(handle), 0);
    const size_t frames = out.size() / 2;
    size_t first = 0;
    while (first < frames && !Loud(out, first)) {
        ++first;
    }
    size_t last = frames;
    while (last > first && !Loud(out, last - 1)) {
        --last;
    }
    ASSERT_LT(first, frames) << "nothing was heard";
    const double expected = MidiPieceSeconds(piece) * 44100;
    EXPECT_NEAR(static_cast<double>(last - first), expected, kBlock);
    // Nothing after the end: the voice is gone.
    const std::vector<int16_t> after = Mix(kBlock);
    EXPECT_EQ(after, std::vector<int16_t>(kBlock * 2, 0));

    // The stop deletes the temporary file.
    EXPECT_EQ(StopMusicHandle(handle), 0);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(MidiTest, ALoopingPieceReplaysUntilItsLoopIsCleared) {
    const MidiPiece piece = HeldNote(240); // a quarter of a second
    const std::vector<uint8_t> image = MakeMidi(piece);
    const DxHandleValue handle = PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 1);
    ASSERT_GE(handle, 0);
    const size_t length = static_cast<size_t>(MidiPieceSeconds(piece) * 44100);

    std::vector<int16_t> out;
    while (out.size() / 2 < length * 4) {
        Step(&out);
    }
    EXPECT_EQ(SoundOutput.mciPlaying, 1);
    // Passes of sound with short gaps between them.
    std::vector<std::pair<size_t, size_t>> passes;
    for (size_t f = 0; f < out.size() / 2; ++f) {
        if (Loud(out, f)) {
            if (passes.empty() || f - passes.back().second > 64) {
                passes.push_back({f, f + 1});
            }
            passes.back().second = f + 1;
        }
    }
    ASSERT_GE(passes.size(), 3u);
    for (size_t i = 0; i + 1 < passes.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(passes[i].second - passes[i].first), length, kBlock) << "pass " << i;
        EXPECT_LT(passes[i + 1].first - passes[i].second, 4 * kBlock) << "gap after pass " << i;
    }

    // Without the loop request, the next end notification closes the device.
    ClearMidiLoopRequest();
    for (int i = 0; i < 400 && SoundOutput.mciPlaying == 1; ++i) {
        Step(nullptr);
    }
    EXPECT_EQ(SoundOutput.mciPlaying, 0);
    EXPECT_NE(GetHandleData(handle), nullptr);
    EXPECT_EQ(TempFiles(), 1);

    // The library end releases the current music with its file.
    EXPECT_EQ(ReleaseCurrentMusic(), 0);
    EXPECT_EQ(GetHandleData(handle), nullptr);
    EXPECT_EQ(CurrentMusic.handle, 0);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(MidiTest, StoppingAndReleasingAPlayingPieceClosesItAndDeletesItsFile) {
    const std::vector<uint8_t> image = MakeMidi(HeldNote(4800));
    const DxHandleValue first = PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 1);
    ASSERT_GE(first, 0);
    Step(nullptr);
    EXPECT_EQ(StopMusicHandle(first), 0);
    EXPECT_EQ(SoundOutput.mciPlaying, 0);
    EXPECT_EQ(SoundOutput.midiLoop, 0);
    EXPECT_EQ(IsMciMidiPlaying(), 0);
    EXPECT_EQ(TempFiles(), 0);
    EXPECT_EQ(StopMusicHandle(first), 0); // twice changes nothing

    // A new piece replaces the current one; the library end releases it.
    const DxHandleValue second = PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(GetHandleData(first), nullptr);
    const DxHandleValue third = PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 0);
    ASSERT_GE(third, 0);
    EXPECT_EQ(GetHandleData(second), nullptr);
    EXPECT_EQ(TempFiles(), 1);
    EXPECT_EQ(ReleaseCurrentMusic(), 0);
    EXPECT_EQ(SoundOutput.mciPlaying, 0);
    EXPECT_EQ(TempFiles(), 0);

    // A piece still playing at the system's end goes with it, file and all.
    ASSERT_GE(PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 1), 0);
    TerminateSoundSystem();
    EXPECT_EQ(TempFiles(), 0);
    EXPECT_EQ(IsMciMidiPlaying(), 0);
    ASSERT_EQ(InitSoundSystem(), 0);
}

TEST_F(MidiTest, PausingTheSoundsPausesTheMusic) {
    const std::vector<uint8_t> image = MakeMidi(HeldNote(4800));
    ASSERT_GE(PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 0), 0);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, ConstantPcm16(44100, 1000));
    const DxHandleValue sound = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    ASSERT_EQ(PlaySoundHandle(sound, kSoundPlayBack, 1), 0);
    std::vector<int16_t> out;
    Step(&out);
    Step(&out);
    EXPECT_TRUE(Loud(out, kBlock + 10));

    ASSERT_EQ(PauseAllSounds(1), 0);
    out.clear();
    Step(&out);
    Step(&out);
    EXPECT_EQ(out, std::vector<int16_t>(kBlock * 4, 0));

    ASSERT_EQ(PauseAllSounds(0), 0);
    EXPECT_EQ(StopSoundHandle(sound), 0);
    out.clear();
    Step(&out);
    EXPECT_TRUE(Loud(out, 10)) << "the music goes on after the pause";
    EXPECT_EQ(SoundOutput.mciPlaying, 1);
}

TEST_F(MidiTest, BadInputIsRefusedWithALogLine) {
    LogCapture log;
    const std::string notMidi = "RIFF this is not a MIDI file at all";
    EXPECT_EQ(PlayMidiMusicMemory(notMidi.data(), static_cast<int64_t>(notMidi.size()), 0), -1);
    EXPECT_EQ(PlayMidiMusicMemory(nullptr, 10, 0), -1);
    EXPECT_EQ(PlayMidiMusicFile(Wide((tmpFolder_ / "missing.mid").string()).c_str(), 0), -1);
    EXPECT_EQ(TempFiles(), 0);
    EXPECT_EQ(SoundOutput.mciPlaying, 0);
    EXPECT_EQ(CurrentMusic.handle, 0);
    EXPECT_NE(log.Text().find("MIDI ファイルのオープンに失敗しました"), std::string::npos);

    // A file on disk plays the same way, without a temporary copy.
    const std::vector<uint8_t> image = MakeMidi(HeldNote(480));
    const std::string path = tmpFolder_.Write("piece/Song.mid", std::string(image.begin(), image.end()));
    EXPECT_GE(PlayMidiMusicFile(Wide((tmpFolder_ / "PIECE" / "song.MID").string()).c_str(), 0), 0);
    EXPECT_EQ(SoundOutput.mciPlaying, 1);
    EXPECT_EQ(ReleaseCurrentMusic(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(MidiTest, WithoutASoundFontTheLayerWarnsOnceAndOtherSoundsPlay) {
    TerminateSoundSystem();
    SetMidiSoundFont(Wide((tmpFolder_ / "none.sf2").string()).c_str());
    LogCapture log;
    ASSERT_EQ(InitSoundSystem(), 0);
    SdlAudioPause(1);
    const std::string text = log.Text();
    const std::string warning = "MIDI 用のサウンドフォントが見つかりません";
    ASSERT_NE(text.find(warning), std::string::npos);
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos);

    const std::vector<uint8_t> image = MakeMidi(HeldNote(480));
    EXPECT_EQ(PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 0), -1);
    EXPECT_NE(log.Text().find("MIDI 音源の準備に失敗しました"), std::string::npos);
    EXPECT_EQ(TempFiles(), 0);

    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, ConstantPcm16(4410, 1000));
    const DxHandleValue sound = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    ASSERT_EQ(PlaySoundHandle(sound, kSoundPlayBack, 1), 0);
    EXPECT_EQ(Mix(16)[0], 1000);
}

} // namespace

namespace {

// The device path with SDL's disk driver at about real time, the stream
// thread refilling and the test pumping the window's messages.
TEST(MidiCapture, APieceIsCapturedForItsLengthAndTheEndNotificationClosesIt) {
    TempFolder folder;
    const std::string capture = (folder / "capture.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    SetDefaultCharCodes();
    SetMciMidiSoundFont(kSoundFont);
    SetSdlAudioOutputSetting(1, 44100);
    ASSERT_EQ(StartPlatformVideo(), 0);
    RegisterPlatformWindowClass(u"VeskMidiCapture", MainWindowProc);
    PlatformWindowCreate create;
    create.className = u"VeskMidiCapture";
    create.width = create.height = 64;
    PlatformWindow *window = CreatePlatformWindow(create);
    ASSERT_NE(window, nullptr);
    MainWindow.run.window = window;
    MainWindow.run.active = 1;
    InstallSoundLayer();
    MainWindow.settings.processorCount = 4;
    SoundOutput.wasapiUnusable = 0;
    ASSERT_EQ(InitSoundSystem(), 0);
    ASSERT_EQ(SoundOutput.streamThreadCreated, 1);

    const MidiPiece piece = HeldNote(480);
    const std::vector<uint8_t> image = MakeMidi(piece);
    const DxHandleValue handle = PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 0);
    ASSERT_GE(handle, 0);
    for (int i = 0; i < 5000 && SoundOutput.mciPlaying == 1; ++i) {
        PumpQueued();
        SleepMs(1);
    }
    EXPECT_EQ(SoundOutput.mciPlaying, 0);
    EXPECT_EQ(IsMusicHandlePlaying(handle), 0);
    TerminateSoundSystem();
    MainWindow.settings.processorCount = 1;
    MainWindow.run.window = nullptr;
    MainWindow.run.active = 0;
    DestroyPlatformWindow(window);
    PumpQueued();
    // The main window's end marks the program as ending: later tests start afresh.
    MainWindow.run.windowEnd = 0;
    MainWindow.run.quitPosted = 0;
    UnregisterPlatformWindowClass(u"VeskMidiCapture");
    EndPlatformVideo();
    SetSdlAudioOutputSetting(0, 0);
    SetMciMidiSoundFont(nullptr);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");

    const std::string bytes = ReadWholeFile(capture);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    const size_t frames = out.size() / 2;
    size_t first = 0;
    while (first < frames && !Loud(out, first)) {
        ++first;
    }
    size_t last = frames;
    while (last > first && !Loud(out, last - 1)) {
        --last;
    }
    ASSERT_LT(first, frames) << "nothing was heard";
    EXPECT_NEAR(static_cast<double>(last - first), MidiPieceSeconds(piece) * 44100, kBlock);
}

} // namespace
