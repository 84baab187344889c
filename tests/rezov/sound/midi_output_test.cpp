#include "rezov/sound/midi_output.h"

#include <gtest/gtest.h>

#include "rezov/base/system_flags.h"

#include <cmath>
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
#include "support/wait_until.h"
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

// A note of the pieces here peaks near 1000; a reverb tail left by the piece
// before stays far below this.
constexpr int kNoteLevel = 100;

bool Sounding(const std::vector<int16_t> &out, size_t frame) {
    return std::abs(out[frame * 2]) > kNoteLevel || std::abs(out[frame * 2 + 1]) > kNoteLevel;
}

// The first sounding frame at or after from, or the frame count.
size_t Onset(const std::vector<int16_t> &out, size_t from = 0) {
    const size_t frames = out.size() / 2;
    while (from < frames && !Sounding(out, from)) {
        ++from;
    }
    return from;
}

// The first frame at or after from that begins 10 ms without sound.
size_t QuietFrom(const std::vector<int16_t> &out, size_t from) {
    const size_t frames = out.size() / 2;
    size_t run = 0;
    for (size_t frame = from; frame < frames; ++frame) {
        run = Sounding(out, frame) ? 0 : run + 1;
        if (run == 441) {
            return frame + 1 - run;
        }
    }
    return frames;
}

// One past the last sounding frame.
size_t LastSound(const std::vector<int16_t> &out) {
    size_t last = out.size() / 2;
    while (last > 0 && !Sounding(out, last - 1)) {
        --last;
    }
    return last;
}

// The pitch (Hz) of the left channel over frames [from, from + count): the
// shortest lag within 100..2000 Hz whose autocorrelation comes within 10 % of
// the strongest, so that the fundamental wins over its multiples.
double PitchOf(const std::vector<int16_t> &out, size_t from, size_t count) {
    const size_t shortest = 44100 / 2000, longest = 44100 / 100;
    std::vector<double> correlation(longest + 1, 0.0);
    double best = 0.0;
    for (size_t lag = shortest; lag <= longest; ++lag) {
        double sum = 0.0;
        for (size_t i = 0; i < count; ++i) {
            sum += static_cast<double>(out[(from + i) * 2]) * out[(from + i + lag) * 2];
        }
        correlation[lag] = sum;
        best = std::max(best, sum);
    }
    for (size_t lag = shortest + 1; lag < longest; ++lag) {
        const double c = correlation[lag];
        if (c >= 0.9 * best && c >= correlation[lag - 1] && c >= correlation[lag + 1]) {
            return 44100.0 / lag;
        }
    }
    return 0.0;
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
        savedRun_ = MainWindow.run;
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
        // The window's end marked the library as ending; later tests of the
        // program start from the state before this one.
        MainWindow.run = savedRun_;
        ClearLibraryEndFlag();
        SetMciMidiSoundFont(nullptr);
        if (hadTmp_) {
            setenv("TMPDIR", savedTmp_.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    MainWindowRuntime savedRun_;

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
    // Passes of sound with short gaps between them. Each replay starts the
    // note afresh, so a pass is the note from its attack to its cut.
    std::vector<std::pair<size_t, size_t>> passes;
    for (size_t f = 0; f < out.size() / 2; ++f) {
        if (Sounding(out, f)) {
            if (passes.empty() || f - passes.back().second > 128) {
                passes.push_back({f, f + 1});
            }
            passes.back().second = f + 1;
        }
    }
    ASSERT_GE(passes.size(), 3u);
    for (size_t i = 0; i + 1 < passes.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(passes[i].second - passes[i].first), length, 2 * kBlock) << "pass " << i;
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

// The device path with SDL's disk driver, the stream thread refilling and the
// test pumping the window's messages. The driver takes a 512-frame buffer
// every 40 ms, about a quarter of real time: the stream thread renders 8,192
// frames ahead of the device, so a loaded machine or a sanitizer build may
// hold it up for well over half a second before the device plays past what
// it rendered (at real time a fifth of that left a gap in the capture).
TEST(MidiCapture, APieceIsCapturedForItsLengthAndTheEndNotificationClosesIt) {
    TempFolder folder;
    const std::string capture = (folder / "capture.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "40", 1);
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
    // Until the end notification has closed the device.
    WaitUntil([] {
        PumpQueued();
        return SoundOutput.mciPlaying != 1;
    });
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

// A piece of one note at 1.0 s to 1.5 s (480 ticks a half second), heard
// from different start positions, at twice its tempo and an octave up.
TEST_F(MidiTest, StartPositionTempoAndKeyShiftChangeWhatIsHeard) {
    MidiPiece piece;
    piece.program = 73; // a flute: its fundamental is its strongest partial
    piece.notes = {{960, 1440, 60}};
    piece.endTick = 1440;
    const std::vector<uint8_t> image = MakeMidi(piece);
    struct Case {
        const char *name;
        int startMs, key;
        double tempo;
        double onsetSeconds, lengthSeconds;
        int pitch; // the note's frequency as a multiple of the unshifted one
    };
    const Case cases[] = {
        {"from the start", 0, 0, 1.0, 1.0, 0.5, 1},
        {"from 600 ms", 600, 0, 1.0, 0.4, 0.5, 1},
        {"at 200 %", 0, 0, 2.0, 0.5, 0.25, 1},
        {"an octave up", 0, 12, 1.0, 1.0, 0.5, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetMidiMusicTempo(c.tempo);
        const DxHandleValue handle =
            PlayMidiMusicMemoryFrom(image.data(), static_cast<int64_t>(image.size()), 0, c.startMs, c.key);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(GetMidiMusicLengthMs(), 1500);
        std::vector<int16_t> out;
        for (int i = 0; i < 400 && SoundOutput.mciPlaying == 1; ++i) {
            Step(&out);
        }
        ASSERT_EQ(SoundOutput.mciPlaying, 0) << "the piece ends";
        const size_t onset = Onset(out);
        ASSERT_LT(onset, out.size() / 2) << "nothing was heard";
        EXPECT_NEAR(static_cast<double>(onset), c.onsetSeconds * 44100, 0.03 * 44100);
        EXPECT_NEAR(static_cast<double>(LastSound(out) - onset), c.lengthSeconds * 44100, 0.03 * 44100);
        const double hertz = PitchOf(out, onset + 2205, 4410);
        EXPECT_NEAR(hertz, 261.63 * c.pitch, 261.63 * c.pitch * 0.03) << "middle C, or an octave up";
        StopMusicHandle(handle);
    }
    SetMidiMusicTempo(1.0);
}

// Pausing holds the piece where it is: silence while paused, the same
// position before and after, and the rest of the piece after the resume.
TEST_F(MidiTest, PauseAndResumeKeepThePosition) {
    MidiPiece piece;
    piece.program = 73;
    piece.notes = {{0, 480, 60}, {960, 1440, 67}}; // 0-0.5 s and 1.0-1.5 s
    piece.endTick = 1440;
    const std::vector<uint8_t> image = MakeMidi(piece);
    const DxHandleValue handle = PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 0);
    ASSERT_GE(handle, 0);
    std::vector<int16_t> out;
    const int before = 25; // blocks of 512 frames: 0.29 s, inside the first note
    for (int i = 0; i < before; ++i) {
        Step(&out);
    }
    ASSERT_TRUE(Loud(out, out.size() / 2 - 1)) << "the first note sounds";
    const int positionBefore = GetMidiMusicPositionMs();
    EXPECT_NEAR(positionBefore, before * kBlock * 1000 / 44100, 30);
    ASSERT_EQ(PauseMidiMusic(handle, 1), 0);
    std::vector<int16_t> paused;
    for (int i = 0; i < 40; ++i) {
        Step(&paused);
    }
    EXPECT_EQ(paused, std::vector<int16_t>(paused.size(), 0)) << "silent while paused";
    EXPECT_EQ(GetMidiMusicPositionMs(), positionBefore);
    EXPECT_EQ(IsMusicHandlePlaying(handle), 1);
    ASSERT_EQ(PauseMidiMusic(handle, 0), 0);
    for (int i = 0; i < 400 && SoundOutput.mciPlaying == 1; ++i) {
        Step(&out);
    }
    ASSERT_EQ(SoundOutput.mciPlaying, 0);
    // Without the pause's frames the piece is heard as written.
    const size_t firstEnd = QuietFrom(out, Onset(out));
    EXPECT_GE(firstEnd, 0.5 * 44100) << "the first note is whole (its release follows)";
    const size_t second = Onset(out, firstEnd);
    EXPECT_NEAR(static_cast<double>(second), 1.0 * 44100, 0.03 * 44100) << "the second note comes on time";
    EXPECT_NEAR(PitchOf(out, Onset(out) + 2205, 4410), 261.63, 261.63 * 0.03) << "middle C";
    EXPECT_NEAR(PitchOf(out, second + 2205, 4410), 392.0, 392.0 * 0.03) << "the G above";
}

// The length goes through the piece's tempo changes: 480 ticks at 120 and
// 960 at 60 quarter notes a minute are 2.5 s, heard and reported.
TEST_F(MidiTest, TheLengthFollowsTheTempoMap) {
    MidiPiece piece;
    piece.notes = {{0, 1440, 60}};
    piece.endTick = 1440;
    piece.tempoChanges = {{480, 1000000}};
    const std::vector<uint8_t> image = MakeMidi(piece);
    EXPECT_EQ(GetMidiImageLengthMs(image.data(), static_cast<int64_t>(image.size())), 2500);
    EXPECT_EQ(GetMidiMusicLengthMs(), -1) << "nothing open";
    const DxHandleValue handle = PlayMidiMusicMemory(image.data(), static_cast<int64_t>(image.size()), 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(GetMidiMusicLengthMs(), 2500);
    std::vector<int16_t> out;
    for (int i = 0; i < 600 && SoundOutput.mciPlaying == 1; ++i) {
        Step(&out);
    }
    const size_t onset = Onset(out);
    EXPECT_NEAR(static_cast<double>(LastSound(out) - onset), 2.5 * 44100, 0.03 * 44100);
    const std::string junk = "MThd but nothing more";
    EXPECT_EQ(GetMidiImageLengthMs(junk.data(), static_cast<int64_t>(junk.size())), -1);
}

} // namespace
