/*
 * Checks the sound system's start and end on the SDL dummy device: the tables and mixer output it
 * builds, the layer hooks it installs, pausing, device removal and reopening. It also checks that
 * calls answer -1 when no output could be opened. SoundSystemTest adds nothing to SoundTest, so
 * each test begins started with the device callback paused. Tests that terminate the system start
 * it again before TearDown ends it. Tests that change globals, such as SDL_AUDIODRIVER, the MIDI
 * hooks or the create type, put them back themselves. The plain TESTs run without the fixture.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "rezov/sound/midi_output.h"
#include "rezov/sound/music_handle.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/window/layer_services.h"
#include "sound_fixture.h"
#include "support/log_capture.h"
#include "support/wave_writer.h"

namespace {

class SoundSystemTest : public SoundTest {};

TEST_F(SoundSystemTest, BuildsItsTablesAndTheOwnMixerOutput) {
    EXPECT_EQ(SoundSystem.Started, 1);
    EXPECT_EQ(SoundSystem.OutputFrequency, 44100);
    // The checked sine entries put 0 at index 0, +16384 at 16384 and −16384 at 49152.
    EXPECT_EQ(SoundSystem.SoundSineTable[0], 0);
    EXPECT_EQ(SoundSystem.SoundSineTable[16384], 16384);
    EXPECT_EQ(SoundSystem.SoundSineTable[49152], -16384);
    // Unsigned 8-bit samples map 0 to −32768 and 255 to 32767, with 128 giving 128 rather than 0.
    EXPECT_EQ(SoundSystem.SoundByteToShortTable[0], -32768);
    EXPECT_EQ(SoundSystem.SoundByteToShortTable[128], 128);
    EXPECT_EQ(SoundSystem.SoundByteToShortTable[255], 32767);
    EXPECT_EQ(IsSoundOutputStarted(), 1);
    EXPECT_EQ(OwnMixer.ownMixerMode, 1);
    EXPECT_EQ(OwnMixer.floatMode, 0);
    EXPECT_EQ(OwnMixer.output.samplesPerSec, 44100u);
    // 22050 frames is half a second at 44100 Hz.
    EXPECT_EQ(OwnMixer.limiterReleaseLength, 22050);
    // Four bytes per frame: two channels of 16 bits.
    EXPECT_EQ(SoundOutputFormat.blockAlign, 4);
    // A second start while already started is refused.
    EXPECT_EQ(InitSoundSystem(), -1); // already started
    for (const BeepVoice &voice : SoundSystem.beep) {
        EXPECT_EQ(voice.buffer.Valid, 1);
        // Each beep voice holds 22050 frames, half a second at the output rate.
        EXPECT_EQ(voice.buffer.FrameCount, 22050);
    }
}

TEST_F(SoundSystemTest, InstallSoundLayerFillsTheWindowAreasTable) {
    // Layer hooks are reset before and after, so this test sees only what InstallSoundLayer sets
    // and leaves nothing installed for others.
    ResetLayerServices();
    InstallSoundLayer();
    EXPECT_EQ(SoundLayer.PauseAllSounds, &PauseAllSounds);
    EXPECT_EQ(SoundLayer.UpdateStreamSounds, &UpdateStreamSounds);
    EXPECT_EQ(SoundLayer.ReopenSoundDevice, &ReopenSoundDevice);
    EXPECT_EQ(SoundLayer.UpdateMusicHandles, &UpdateMusicHandles);
    EXPECT_EQ(SoundLayer.OnMidiPlayEnd, &OnMidiPlayEnd);
    ResetLayerServices();
}

TEST_F(SoundSystemTest, DeleteAllKeepsAMoviesAudioHandle) {
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(100));
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    // KeepOnDeleteAll marks the handle that DeleteAllSoundHandles skips; the ordinary load beside
    // it is deleted.
    params.KeepOnDeleteAll = 1;
    const DxHandleValue kept = LoadSoundFromMemoryWithParams(&params, 1, -1, wave.data(), wave.size(), 1, 0, nullptr);
    const DxHandleValue gone = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    ASSERT_GE(kept, 0);
    ASSERT_GE(gone, 0);
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    EXPECT_NE(GetSoundHandle(kept), nullptr);
    EXPECT_EQ(GetSoundHandle(gone), nullptr);
}

TEST_F(SoundSystemTest, PauseAndResumeKeepWhatEachVoiceWasDoing) {
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(1000));
    const DxHandleValue looping = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    const DxHandleValue stopped = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    ASSERT_EQ(PlaySoundHandle(looping, kSoundPlayLoop, 1), 0);
    ASSERT_EQ(PlaySoundHandle(stopped, kSoundPlayBack, 1), 0);
    ASSERT_EQ(StopSoundHandle(stopped), 0);
    // Mix(300) moves the looping voice to frame 300; the other voice was stopped before any
    // mixing.
    Mix(300);

    EXPECT_EQ(PauseAllSounds(1), 0);
    SoundHandle *sound = GetSoundHandle(looping);
    EXPECT_EQ(sound->Voices[0].Playing, 0);
    EXPECT_EQ(IsSoundHandlePlaying(looping), 1); // a paused sound that played counts as playing
    EXPECT_EQ(IsSoundHandlePlaying(stopped), 0);
    EXPECT_EQ(PauseAllSounds(1), 0); // a second pause keeps the first record
    EXPECT_EQ(sound->WasPlayingAtPause[0], 1);
    // While paused nothing is mixed, so the first sample is 0.
    EXPECT_EQ(Mix(10)[0], 0);

    // Resuming restores playing and looping only for voices recorded as playing at the pause; the
    // stopped one stays stopped.
    EXPECT_EQ(PauseAllSounds(0), 0);
    EXPECT_EQ(sound->Voices[0].Playing, 1);
    EXPECT_EQ(sound->Voices[0].Loop, 1);
    EXPECT_EQ(sound->Voices[0].Position, 300); // resumes where it stood
    EXPECT_EQ(GetSoundHandle(stopped)->Voices[0].Playing, 0);
    Mix(1500); // past the end: a looping voice goes on
    EXPECT_EQ(IsSoundHandlePlaying(looping), 1);
}

TEST_F(SoundSystemTest, TheEndLogsItsTwoLines) {
    LogCapture log;
    TerminateSoundSystem();
    const std::string text = log.Text();
    // The end logs a start line and then "完了" after it.
    const size_t begin = text.find("サウンド関連の終了処理... ");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_NE(text.find("完了", begin), std::string::npos);
    // After the end, the output and the started flag both read 0.
    EXPECT_EQ(IsSoundOutputStarted(), 0);
    EXPECT_EQ(SoundSystem.Started, 0);
    ASSERT_EQ(InitSoundSystem(), 0); // and starts again
}

TEST_F(SoundSystemTest, RemovingTheDeviceAsksForAReopen) {
    SDL_Event event{};
    event.type = SDL_AUDIODEVICEREMOVED;
    event.adevice.iscapture = 1; // a capture device is not ours
    event.adevice.which = SdlAudioDeviceId();
    // The flag is read right after the push, so the removal is handled as the event is pushed; a
    // capture device leaves it at 0.
    SDL_PushEvent(&event);
    EXPECT_EQ(SoundOutput.deviceChanged, 0);
    event.adevice.iscapture = 0;
    SDL_PushEvent(&event);
    // The pushed events are flushed from the queue so they reach no later test.
    SDL_FlushEvent(SDL_AUDIODEVICEREMOVED);
    EXPECT_EQ(SoundOutput.deviceChanged, 1);
}

TEST_F(SoundSystemTest, ADeviceChangeReopensTheOutputOnTheNextPass) {
    LogCapture log;
    EXPECT_EQ(ReopenSoundDevice(), 0);
    EXPECT_EQ(log.Text().find("WASAPI の初期化を行います"), std::string::npos); // nothing changed yet
    SoundOutput.deviceChanged = 1;
    // With deviceChanged set, the reopen runs output initialisation again, logs the device name,
    // clears the flag and turns the own mixer back on.
    EXPECT_EQ(ReopenSoundDevice(), 0);
    const std::string text = log.Text();
    EXPECT_NE(text.find("デバイス名 : "), std::string::npos);
    EXPECT_NE(text.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
    EXPECT_EQ(SoundOutput.deviceChanged, 0);
    EXPECT_EQ(IsSoundOutputStarted(), 1);
    EXPECT_EQ(OwnMixer.ownMixerMode, 1);
    // The reopened device runs its callback again, so it is paused as the fixture had it.
    SdlAudioPause(1);
}

TEST_F(SoundSystemTest, AFailedReopenLeavesTheOutputClosedAndCallsRefused) {
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(100));
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    ASSERT_GE(handle, 0);
    // The driver variable is saved, broken for one reopen, and put back right after the call so
    // later starts find the earlier driver.
    const char *previous = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SoundOutput.deviceChanged = 1;
    EXPECT_EQ(ReopenSoundDevice(), 0);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    // The failed reopen closes the output and turns the own mixer off, so play and stream updates
    // answer -1 although the handle still exists.
    EXPECT_EQ(IsSoundOutputStarted(), 0);
    EXPECT_EQ(OwnMixer.ownMixerMode, 0);
    EXPECT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), -1);
    EXPECT_EQ(UpdateStreamSounds(), -1);
}

TEST(SoundSystemStart, AnUnknownDriverFallsThroughBothOutputsAndEveryCallAnswersMinusOne) {
    const char *previous = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // Cleared first so that the 1 checked afterwards comes from this start.
    SoundOutput.wasapiUnusable = 0;
    std::string text;
    {
        LogCapture log;
        EXPECT_EQ(InitSoundSystem(), -1);
        text = log.Text();
    }
    // The variable is restored, or removed if it was unset, before any check.
    if (previous != nullptr) {
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
    const char *lines[] = {"WASAPI の初期化を行います",
                           "IMMDeviceEnumerator の取得に失敗しました",
                           "DirectSound の初期化を行います",
                           "DirectSound インターフェースの取得を行います",
                           "DirectSoundインターフェースの取得に失敗しました",
                           "完了"};
    // Each line is searched from where the previous one was found, so the log must hold them in
    // this order: the WASAPI attempt and its failure, then the DirectSound attempt and its
    // failure.
    size_t at = 0;
    for (const char *line : lines) {
        at = text.find(line, at);
        EXPECT_NE(at, std::string::npos) << line;
    }
    EXPECT_EQ(SoundOutput.wasapiUnusable, 1);
    EXPECT_EQ(IsSoundOutputStarted(), 0);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(10));
    EXPECT_EQ(LoadSoundFromMemory(wave.data(), wave.size(), 1), -1);
    EXPECT_EQ(LoadSoundFileW(u"/nowhere.wav"), -1);
    // Nothing was loaded, so this handle value is not live.
    EXPECT_EQ(PlaySoundHandle(0x0C000001, kSoundPlayBack, 1), -1);
    EXPECT_EQ(StopSoundHandle(0x0C000001), -1);
    EXPECT_EQ(PauseAllSounds(1), -1);
    EXPECT_EQ(UpdateStreamSounds(), -1);
    EXPECT_EQ(DeleteAllSoundHandles(), -1);
    // Reset so later tests may try WASAPI again.
    SoundOutput.wasapiUnusable = 0;
}

// Counts the calls made through the MIDI update hook while the music test has it swapped in.
int midiUpdates = 0;

// Put in MidiOutput.updateMidiMusicState by the music test; counts each call and answers 0.
int CountMidiUpdate(MusicHandle *) {
    ++midiUpdates;
    return 0;
}

TEST_F(SoundSystemTest, MusicHandlesAreUpdatedOnlyWhilePlayingAndGoWithTheSystem) {
    // With no music handles both calls succeed.
    EXPECT_EQ(UpdateMusicHandles(), 0);
    EXPECT_EQ(ReleaseCurrentMusic(), 0);
    // The MIDI hooks are global; they are saved here and put back before the system ends.
    const MidiOutputCalls saved = MidiOutput;
    MidiOutput.updateMidiMusicState = CountMidiUpdate;
    midiUpdates = 0;
    const DxHandleValue idle = AddHandle(kHandleTypeMusic, 0, -1);
    const DxHandleValue playing = AddHandle(kHandleTypeMusic, 0, -1);
    ASSERT_GE(playing, 0);
    // The handle's data is a MusicHandle, and a new one starts at volume 255.
    auto *music = reinterpret_cast<MusicHandle *>(GetHandleData(playing));
    EXPECT_EQ(music->volume, 255);
    music->Playing = 1;
    // Only the handle marked Playing reaches the hook, so two handles give one update.
    EXPECT_EQ(UpdateMusicHandles(), 0);
    EXPECT_EQ(midiUpdates, 1);
    EXPECT_EQ(IsMusicHandlePlaying(idle), 0);
    EXPECT_EQ(StopMusicHandle(playing), 0);
    EXPECT_EQ(music->Playing, 0);
    MidiOutput = saved;
    // Ending the system deletes music handles too and makes the update answer -1; the restart
    // leaves the system started for TearDown.
    TerminateSoundSystem();
    EXPECT_EQ(GetHandleData(idle), nullptr);
    EXPECT_EQ(UpdateMusicHandles(), -1);
    ASSERT_EQ(InitSoundSystem(), 0);
}

TEST(SoundDecoders, StartOnceAndEndOnce) {
    // Ending before a start, a second start and a second end all answer -1.
    EXPECT_EQ(TerminateSoundDecoders(), -1);
    EXPECT_EQ(InitSoundDecoders(), 0);
    EXPECT_EQ(InitSoundDecoders(), -1);
    EXPECT_EQ(TerminateSoundDecoders(), 0);
    EXPECT_EQ(TerminateSoundDecoders(), -1);
}

TEST(SoundConversions, MillisecondsAndSamplesStayExact) {
    EXPECT_EQ(MsToSamples(1000, 44100), 44100);
    EXPECT_EQ(SamplesToMs(44100, 44100), 1000);
    // 2^52 × 44100 / 1000 is 198608743567038873.6, floored. The plain product 2^52 × 44100 would
    // not fit in 64 bits, yet the result is exact.
    EXPECT_EQ(MsToSamples(int64_t{1} << 52, 44100), 198608743567038873);
    EXPECT_EQ(MsToSamples(int64_t{1} << 62, 44100), -1); // beyond 63 bits
    EXPECT_EQ(MsToSamples(-5, 44100), -1);
    // 999 × 44100 / 1000 = 44055.9.
    EXPECT_EQ(MsToSamples(999, 44100), 44055); // floor
}

TEST(SoundSettings, CreateTypeAcceptsZeroToThreeAndStoresOneAsZero) {
    // Starts from 2 so that storing 1 as 0 is visible.
    SoundSystem.SoundCreateSettings.CreateType = 2;
    EXPECT_EQ(SetSoundCreateType(1), 0);
    EXPECT_EQ(SoundSystem.SoundCreateSettings.CreateType, 0);
    EXPECT_EQ(SetSoundCreateType(3), 0);
    EXPECT_EQ(SetSoundCreateType(4), -1);
    EXPECT_EQ(SetSoundCreateType(-1), -1);
    // The refused values leave the stored 3.
    EXPECT_EQ(SoundSystem.SoundCreateSettings.CreateType, 3);
    // Reset because the setting is global and this test has no fixture.
    SetSoundCreateType(0);
}

} // namespace
