/*
 * Tests the platform-buffer output path: the SDL device cannot open, so the start falls through to
 * the DirectSound-named device, which the fixture backs with FakeDirectSound. The tests compare
 * the logged lines in order, the calls and buffers the fake records, the buffers made for loaded
 * sounds, the primary format chosen from the device's capabilities, and which refused steps end
 * the start and which only log. Every test starts the sound system through Start or
 * InitSoundSystem, and the fixture's TearDown terminates whatever is still started before
 * uninstalling the fake.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "direct_sound_fixture.h"
#include "rezov/base/char_code.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"
#include "support/wave_writer.h"

namespace {

TEST_F(DirectSoundOutputTest, FallsBackFromTheDeviceOutputAndPlaysThroughPlatformBuffers) {
    // With the SDL driver unusable, the start must still succeed, and it must succeed on the fake.
    const std::string text = Start();
    // The WASAPI attempt fails at the enumerator before the DirectSound set-up begins; the device
    // list names the fake's speakers.
    ExpectInOrder(text, {"WASAPI の初期化を行います", "IMMDeviceEnumerator の取得に失敗しました",
                         "DirectSound の初期化を行います", "DirectSound インターフェースの取得を行います....  ", "成功",
                         "引き続きインターフェースの初期化処理...  ", "成功", "DirectSound デバイスを列挙します",
                         "Module Name : ", "Test Speakers", "DirectSound の初期化は正常に終了しました"});
    EXPECT_EQ(IsSoundOutputStarted(), 1);
    // The own mixer stays off; mixing is left to the device's buffers, unlike the WASAPI starts in
    // the other tests.
    EXPECT_EQ(OwnMixer.ownMixerMode, 0);
    EXPECT_EQ(CurrentDirectSoundDevice(), static_cast<DirectSoundDevice *>(&fake));
    EXPECT_TRUE(fake.Called("Initialize(default)"));
    EXPECT_TRUE(fake.Called("SetCooperativeLevel(2)"));
    // The cooperative level is set against the desktop window rather than a game window.
    EXPECT_EQ(fake.cooperativeWindow, GetDesktopPlatformWindow());
    ASSERT_NE(fake.Primary(), nullptr);
    EXPECT_EQ(fake.Primary()->flags, DSBCAPS_PRIMARYBUFFER);

    // 500 frames of ramp PCM are wrapped in a WAVE with the default spec; the load's last
    // argument, 2, makes two buffers for the one handle.
    const std::vector<uint8_t> pcm = RampPcm16(500);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, pcm);
    // The start has already made its own secondaries, such as the silent buffer, so the sound's
    // buffers are the ones added after this count.
    const size_t before = fake.Secondaries().size();
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), static_cast<int64_t>(wave.size()), 2);
    ASSERT_GT(handle, 0);
    // Each voice is its own platform buffer holding the PCM.
    const std::vector<FakeDsBuffer *> all = fake.Secondaries();
    ASSERT_EQ(all.size(), before + 2);
    // The new buffers are the tail of the list past the count taken before the load.
    const std::vector<FakeDsBuffer *> voices(all.begin() + static_cast<long>(before), all.end());
    for (FakeDsBuffer *voice : voices) {
        EXPECT_EQ(voice->bytes, pcm);
        EXPECT_EQ(voice->format.channels, 2);
        EXPECT_EQ(voice->format.samplesPerSec, 44100u);
    }
    // One play call starts only one of the handle's two buffers, and neither of them loops.
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    const auto playing = std::count_if(voices.begin(), voices.end(), [](FakeDsBuffer *v) { return v->playing; });
    EXPECT_EQ(playing, 1);
    EXPECT_FALSE(voices[0]->looping || voices[1]->looping);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    // The pan reaches every buffer of the handle, and the volume stays at 0.
    EXPECT_EQ(SetSoundHandlePan(5000, handle), 0);
    for (FakeDsBuffer *voice : voices) {
        EXPECT_EQ(voice->pan, 5000);
        EXPECT_EQ(voice->volume, 0);
    }
    EXPECT_EQ(StopSoundHandle(handle), 0);
    EXPECT_FALSE(voices[0]->playing || voices[1]->playing);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);

    // The log capture is scoped so that it holds only the termination's lines.
    std::string end;
    {
        LogCapture log;
        TerminateSoundSystem();
        end = log.Text();
    }
    EXPECT_NE(end.find("DirectSound の終了処理は正常に終了しました"), std::string::npos);
    // Termination must release every object the fake handed out and clear the platform buffer
    // hooks.
    EXPECT_EQ(fake.LiveObjects(), 0);
    EXPECT_EQ(IsSoundOutputStarted(), 0);
    EXPECT_EQ(PlatformSoundBuffers.create, nullptr);
}

// Each case gives capability flags and a maximum secondary rate, followed by the expected
// channels, rate and bits. The rate is capped at 44100: 200000 and 48000 give 44100, while 22050
// stays 22050. For example, stereo 16-bit gives a blockAlign of 2*16/8 = 4 and an avgBytesPerSec
// of 4*44100 = 176400.
TEST_F(DirectSoundOutputTest, PrimaryFormatFollowsTheCapabilities) {
    struct Case {
        uint32_t flags;
        uint32_t maxRate;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
    } cases[] = {
        {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 200000, 2, 44100, 16},
        {0, 22050, 1, 22050, 8},
        {DSCAPS_PRIMARYSTEREO, 48000, 2, 44100, 8},
        {DSCAPS_PRIMARY16BIT, 44100, 1, 44100, 16},
    };
    for (const Case &c : cases) {
        // A fresh device is made for each case and is installed and uninstalled within the loop;
        // the fixture's own fake is not used here.
        FakeDirectSound device;
        device.caps.flags = c.flags;
        device.caps.maxSecondarySampleRate = c.maxRate;
        device.Install();
        ASSERT_EQ(InitSoundSystem(), 0);
        ASSERT_NE(device.Primary(), nullptr);
        const DsWaveFormat &format = device.Primary()->format;
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(format.samplesPerSec, c.rate);
        EXPECT_EQ(format.bitsPerSample, c.bits);
        EXPECT_EQ(format.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(format.avgBytesPerSec, format.blockAlign * c.rate);
        EXPECT_EQ(format.extraSize, 0);
        TerminateSoundSystem();
        EXPECT_EQ(device.LiveObjects(), 0);
        FakeDirectSound::Uninstall();
    }
}

TEST_F(DirectSoundOutputTest, LogsTheDeviceCapabilities) {
    // The flags are mixed so that the primary answers and the secondary answers differ in the log.
    fake.caps.flags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARY8BIT;
    fake.caps.maxSecondarySampleRate = 96000;
    fake.caps.minSecondarySampleRate = 4000;
    // Memory is logged in units of 1024 bytes: 3072 shows as 3.00KB and 512 as 0.50KB. Rates are
    // logged in units of 1000, so 96000 shows as 96.00KHz.
    fake.caps.totalHwMemBytes = 3072;
    fake.caps.freeHwMemBytes = 512;
    fake.devices = {{u"Test Speakers", u"test.sys"}};
    const std::string text = Start();
    ExpectInOrder(text,
                  {"DirectSound デバイスを列挙します", "Module Name :        test.sys   Description : Test Speakers",
                   "最大サンプリングレート:96.00KHz 最小サンプリングレート:4.00KHz",
                   "総サウンドメモリ領域:3.00KB 空きサウンドメモリ領域:0.50KB", "利用可能サンプリング精度",
                   "  Primary    16bit = OK  8bit = NO", "  Secondary  16bit = NO  8bit = OK", "利用可能チャンネル",
                   "  Primary    MONO = NO   STEREO = OK", "  Secondary  MONO = OK   STEREO = NO"});
}

// Each case refuses one set-up call on the fake and lists the log lines that refusal must produce;
// a refused Initialize also logs its error code.
TEST_F(DirectSoundOutputTest, EachRefusedSetUpStepLogsItsLineAndLeavesTheOutputNotStarted) {
    const struct {
        const char *call;
        std::vector<std::string> lines;
    } cases[] = {
        {"CreateDevice", {"DirectSoundインターフェースの取得に失敗しました"}},
        {"Initialize", {"初期化に失敗しました", "エラーコード 80004005"}},
        {"SetCooperativeLevel", {"DirectSoundの協調レベルの設定に失敗しました"}},
        {"CreatePrimaryBuffer", {"DirectSoundのプライマリサウンドバッファの作成に失敗しました"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        FakeDirectSound device;
        // Naming a call in refuse makes the fake fail that call.
        device.refuse.insert(c.call);
        device.Install();
        std::string text;
        {
            LogCapture log;
            EXPECT_EQ(InitSoundSystem(), -1);
            text = log.Text();
        }
        ExpectInOrder(text, c.lines);
        // After any of these refusals the success line must be absent, nothing may remain alive on
        // the fake, and the platform buffer hooks must be cleared.
        EXPECT_EQ(text.find("DirectSound の初期化は正常に終了しました"), std::string::npos);
        EXPECT_EQ(IsSoundOutputStarted(), 0);
        EXPECT_EQ(SoundSystem.Started, 0);
        EXPECT_EQ(device.LiveObjects(), 0);
        EXPECT_EQ(PlatformSoundBuffers.create, nullptr);
        FakeDirectSound::Uninstall();
        // Cleared again so that the next case also tries the device output first.
        SoundOutput.wasapiUnusable = 0;
    }
}

// A refused primary SetFormat is logged, but the start goes on and the output is started.
TEST_F(DirectSoundOutputTest, ARefusedPrimaryFormatOnlyLogs) {
    fake.refuse.insert("SetFormat");
    const std::string text = Start();
    EXPECT_NE(text.find("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました"), std::string::npos);
    EXPECT_EQ(IsSoundOutputStarted(), 1);
}

// The silent buffer is the first secondary made. It holds 18000 zero bytes of mono audio at 22050
// Hz with 2-byte blocks, so 22050*2 = 44100 bytes per second, which makes about 0.41 s that loops
// for as long as the output runs.
TEST_F(DirectSoundOutputTest, SilentBufferLoopsEighteenThousandBytesOfSilence) {
    Start();
    ASSERT_NE(SoundOutput.silentBuffer, nullptr);
    FakeDsBuffer *silent = fake.Secondaries().front();
    EXPECT_EQ(static_cast<DirectSoundBuffer *>(silent), SoundOutput.silentBuffer);
    EXPECT_EQ(silent->flags, 0x180E2u);
    EXPECT_EQ(silent->bytes, std::vector<uint8_t>(18000, 0));
    EXPECT_EQ(silent->format.channels, 1);
    EXPECT_EQ(silent->format.samplesPerSec, 22050u);
    EXPECT_EQ(silent->format.avgBytesPerSec, 44100u);
    EXPECT_EQ(silent->format.blockAlign, 2);
    EXPECT_TRUE(silent->playing);
    EXPECT_TRUE(silent->looping);
    // Termination releases the silent buffer and clears the pointer to it.
    TerminateSoundSystem();
    EXPECT_EQ(SoundOutput.silentBuffer, nullptr);
    EXPECT_TRUE(silent->released);
}

// With FrequencyControl refused, the first attempt, with flags 0x180E8, fails and the second, with
// 0xC8, is kept. With useSoftwareBuffers set, both flag sets and the primary's flags differ from
// the ones in the default test.
TEST_F(DirectSoundOutputTest, SilentBufferFallsBackToTheSecondFlagSetAndSoftwareBuffers) {
    fake.refuse.insert("FrequencyControl");
    SoundOutput.useSoftwareBuffers = 1;
    Start();
    EXPECT_TRUE(fake.Called("CreatePrimaryBuffer(0x9,0)"));
    EXPECT_TRUE(fake.Called("CreateSoundBuffer(0x180E8,18000)"));
    EXPECT_TRUE(fake.Called("CreateSoundBuffer(0xC8,18000)"));
    ASSERT_NE(SoundOutput.silentBuffer, nullptr);
    EXPECT_EQ(fake.Secondaries().front()->flags, 0xC8u);
}

// A refused creation or lock of the silent buffer is logged, and device enumeration still follows
// it. The result of the start is not checked, because each case terminates only if the system did
// start.
TEST_F(DirectSoundOutputTest, SilentBufferFailuresLeaveTheStartStanding) {
    const struct {
        const char *call;
        const char *line;
    } cases[] = {{"CreateSoundBuffer", "無音バッファの作成に失敗しました"},
                 {"Lock", "無音バッファのロックに失敗しました"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        FakeDirectSound device;
        device.refuse.insert(c.call);
        device.Install();
        std::string text;
        {
            LogCapture log;
            // Without secondary buffers the BEEP voices cannot be made either.
            InitSoundSystem();
            text = log.Text();
        }
        ExpectInOrder(text, {c.line, "DirectSound デバイスを列挙します"});
        EXPECT_EQ(SoundOutput.silentBuffer, nullptr);
        // Either no secondary was ever made, or the failed silent buffer was made and then
        // released.
        EXPECT_TRUE(device.Secondaries().empty() || device.Secondaries().front()->released);
        if (SoundSystem.Started != 0) {
            TerminateSoundSystem();
        }
        EXPECT_EQ(device.LiveObjects(), 0);
        FakeDirectSound::Uninstall();
        SoundOutput.wasapiUnusable = 0;
    }
}

// A refused Enumerate logs the failed library load in place of the capability lines, and the start
// still succeeds.
TEST_F(DirectSoundOutputTest, AMissingDeviceLibrarySkipsTheCapabilityLog) {
    fake.refuse.insert("Enumerate");
    const std::string text = Start();
    ExpectInOrder(text, {"DirectSound デバイスを列挙します", "DSOUND.DLL のロードに失敗しました",
                         "DirectSound の初期化は正常に終了しました"});
    EXPECT_EQ(text.find("最大サンプリングレート"), std::string::npos);
    EXPECT_EQ(IsSoundOutputStarted(), 1);
}

// The mixing engine comes after the device output in the order of
// preference, so it is tried only once that output has failed.
TEST_F(DirectSoundOutputTest, TheMixingEngineFailsAfterTheDeviceOutputAndThePlatformBuffersFollow) {
    // useXAudio2 is set to 1; the failed engine clears it back to 0, and the start then falls back
    // to the fake device.
    SoundOutput.useXAudio2 = 1;
    const std::string text = Start();
    ExpectInOrder(text, {"IMMDeviceEnumerator の取得に失敗しました", "XAudio2 の初期化を行います",
                         "XAudio2 インターフェースの作成に失敗しました", "DirectSound の初期化を行います",
                         "DirectSound の初期化は正常に終了しました"});
    EXPECT_EQ(SoundOutput.useXAudio2, 0);
    EXPECT_EQ(IsSoundOutputStarted(), 1);
    EXPECT_EQ(CurrentDirectSoundDevice(), static_cast<DirectSoundDevice *>(&fake));
}

// A second StartSoundOutput while the output is started returns -1, makes no new calls on the fake
// and logs no DirectSound lines.
TEST_F(DirectSoundOutputTest, AStartWhileStartedChangesNothing) {
    Start();
    const size_t calls = fake.calls.size();
    LogCapture log;
    EXPECT_EQ(StartSoundOutput(), -1);
    EXPECT_EQ(fake.calls.size(), calls);
    EXPECT_EQ(log.Text().find("DirectSound"), std::string::npos);
}

} // namespace
