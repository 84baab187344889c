/*
 * Tests the back ends that flags in SoundOutput select: ASIO, MME waveOut, the XAudio2 engine and
 * the music performance. On the bare test system each one fails and the start ends on the
 * WASAPI-logged SDL device. With FakeDormantAudio installed in the platform hooks, each one can
 * succeed. The tests check the log order, the calls recorded by the fakes, what the own mixer
 * writes into driver and block buffers, the format records, the order of fallbacks and of release
 * at termination, and the reverb preset conversion for each engine version. DormantPlatformTest
 * adds stream set-up, the platform fake and an optional failing SDL driver; HeldLayerClock drives
 * the layer's millisecond timer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/sdl_audio.h"
#include "rezov/base/char_code.h"
#include "rezov/base/clock.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/dormant_outputs.h"
#include "rezov/sound/midi_output.h"
#include "rezov/sound/music_handle.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/platform_sound_buffer.h"
#include "rezov/sound/sound_buffer.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"
#include "sound_fixture.h"
#include "support/fake_direct_sound.h"
#include "support/fake_dormant_audio.h"
#include "support/log_capture.h"
#include "support/wave_writer.h"

namespace {

class DormantOutputTest : public testing::Test {
protected:
    void SetUp() override {
        // The last argument, 0, keeps any driver already chosen in the environment; otherwise
        // SDL's dummy driver lets the device open without sound hardware.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        MainWindow.settings.processorCount = 1;
        SoundOutput.wasapiUnusable = 0;
    }
    void TearDown() override {
        if (SoundSystem.Started != 0) {
            TerminateSoundSystem();
        }
        // A failed back end clears its own flag, but a successful one keeps it, so every selection
        // flag is reset here for the next test.
        SoundOutput.useAsio = SoundOutput.useWaveOut = SoundOutput.useXAudio2 = 0;
        SoundOutput.midiMode = 0;
        SoundOutput.wasapiUnusable = 0;
    }

    // The same in-order search as the DirectSound fixture: each line must appear after the end of
    // the previous match.
    static void ExpectInOrder(const std::string &text, const std::vector<std::string> &lines) {
        size_t at = 0;
        for (const std::string &line : lines) {
            const size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
            if (found != std::string::npos) {
                at = found + line.size();
            }
        }
    }
};

// Each case sets one selection flag through a pointer. After the start, that flag must be 0 again,
// and the WASAPI lines must follow the back end's failure lines. Music mode 1 logs two more lines
// than mode 2 before it gives up.
TEST_F(DormantOutputTest, EachSelectedBackEndFailsOnThisSystemAndTheStartEndsOnTheDevice) {
    struct Case {
        const char *name;
        int *flag;
        int value;
        std::vector<std::string> lines;
    } cases[] = {
        {"asio",
         &SoundOutput.useAsio,
         1,
         {"ASIO の初期化を行います", "ASIO の使用に必要な API が使用できませんでした"}},
        {"waveOut", &SoundOutput.useWaveOut, 1, {"MME waveOut の初期化を行います", "waveOutOpen が失敗しました"}},
        {"music mode 1",
         &SoundOutput.midiMode,
         1,
         {"DirectSound8 の初期化を行います", "DirectMusicLoader8 オブジェクトの作成に失敗しました",
          "前バージョンでの初期化処理に移ります"}},
        {"music mode 2", &SoundOutput.midiMode, 2, {"DirectSound8 の初期化を行います"}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        *c.flag = c.value;
        std::string text;
        {
            LogCapture log;
            // The failure of the selected back end does not fail the start: it still returns 0
            // because the device output takes over.
            ASSERT_EQ(InitSoundSystem(), 0);
            text = log.Text();
        }
        std::vector<std::string> lines = c.lines;
        lines.push_back("WASAPI の初期化を行います");
        lines.push_back("WASAPI の初期化は正常に終了しました");
        ExpectInOrder(text, lines);
        EXPECT_EQ(*c.flag, 0);
        EXPECT_EQ(IsSoundOutputStarted(), 1);
        // outputObject 1 with ownMixerMode 1 marks a start that ended on the SDL device, with the
        // own mixer feeding it.
        EXPECT_EQ(SoundOutput.outputObject, 1u);
        EXPECT_EQ(OwnMixer.ownMixerMode, 1);
        EXPECT_EQ(IsWaveOutOutputOpen(), 0);
        EXPECT_EQ(IsAsioOutputOpen(), 0);
        EXPECT_EQ(IsXAudio2OutputOpen(), 0);
        // With no engine open, preset queries answer -1 even for index 0.
        EXPECT_EQ(GetReverbPresetParams(0, nullptr), -1);
        // Terminated within the loop so the next case starts from scratch.
        TerminateSoundSystem();
    }
}

// The listener is cleared first so that its values after the start can only come from the start.
TEST_F(DormantOutputTest, ANormalStartLeavesEveryFlagAtZeroAndWritesTheListener) {
    SoundOutput.listener = AudioListener3D{};
    std::string text;
    {
        LogCapture log;
        ASSERT_EQ(InitSoundSystem(), 0);
        text = log.Text();
    }
    EXPECT_EQ(SoundOutput.useAsio, 0);
    EXPECT_EQ(SoundOutput.useWaveOut, 0);
    EXPECT_EQ(SoundOutput.useXAudio2, 0);
    EXPECT_EQ(SoundOutput.useSoftwareBuffers, 0);
    EXPECT_EQ(SoundOutput.midiMode, 0);
    EXPECT_EQ(SoundOutput.wasapiUnusable, 0);
    // A normal start tries none of the selectable back ends, so their names never appear in the
    // log.
    for (const char *line : {"ASIO", "waveOut", "XAudio2", "DirectSound"}) {
        EXPECT_EQ(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(PlatformSoundBuffers.create, nullptr);
    const AudioListener3D &listener = SoundOutput.listener;
    // The default listener faces +z with +y up. Its cone angles are 2.6179938 rad (150 degrees)
    // inside and 5.7595865 rad (330 degrees) outside, and the same record is copied into
    // SoundSystem.listener.
    EXPECT_FLOAT_EQ(listener.front[2], 1.0f);
    EXPECT_FLOAT_EQ(listener.top[1], 1.0f);
    EXPECT_NEAR(listener.innerAngle, 2.6179938f, 1e-6f);
    EXPECT_NEAR(listener.outerAngle, 5.7595865f, 1e-6f);
    EXPECT_FLOAT_EQ(listener.outerVolume, 0.75f);
    EXPECT_FLOAT_EQ(listener.outerLowPass, 0.25f);
    EXPECT_FLOAT_EQ(listener.innerReverb, 0.708f);
    EXPECT_FLOAT_EQ(SoundSystem.listener.outerVolume, 0.75f);
    EXPECT_FLOAT_EQ(SoundSystem.listener.right[0], 1.0f);
}

// The start succeeds on the dummy SDL device without ever making the platform-buffer device on the
// fake.
TEST_F(DormantOutputTest, AfterAFailedReopenNoPlatformBufferIsMadeOnThePlaceholder) {
    FakeDirectSound fake;
    fake.Install();
    ASSERT_EQ(InitSoundSystem(), 0);
    SdlAudioPause(1);
    EXPECT_FALSE(fake.deviceMade);
    const char *previous = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // With deviceChanged set, the reopen closes the device and tries again with a driver that
    // cannot open. It returns 0 but leaves the output stopped.
    SoundOutput.deviceChanged = 1;
    EXPECT_EQ(ReopenSoundDevice(), 0);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    EXPECT_EQ(IsSoundOutputStarted(), 0);
    EXPECT_EQ(OwnMixer.ownMixerMode, 0);
    // 16-bit stereo at 44100 Hz: blockAlign 2*2 = 4, avgBytesPerSec 44100*4 = 176400.
    const WAVEFORMATEX format{kWaveFormatPcm, 2, 44100, 176400, 4, 16, 0};
    SoundBuffer buffer{};
    // With no output open, creating a buffer fails with -1, leaves it invalid and never calls the
    // fake.
    EXPECT_EQ(CreateSoundBuffer(&buffer, 4000, &format, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(buffer.Valid, 0);
    EXPECT_TRUE(fake.calls.empty());
    TerminateSoundSystem();
    FakeDirectSound::Uninstall();
}

// ---- With platforms installed in the stand-ins ----

// The layer's millisecond clock on a value the test moves, for the life of
// the object.
struct HeldLayerClock {
    // Static and atomic, so that Now, a plain function pointer with no object, can read it while
    // the test moves it.
    static inline std::atomic<int64_t> milliseconds{1000};
    static int64_t Now() { return milliseconds; }
    // The constructor resets the value to 1000 and installs Now as the timer source; the
    // destructor clears the source. Copying is deleted so only one object can clear it.
    HeldLayerClock() {
        milliseconds = 1000;
        SetMillisecondTimerSource(Now);
    }
    ~HeldLayerClock() { SetMillisecondTimerSource(nullptr); }
    HeldLayerClock(const HeldLayerClock &) = delete;
    HeldLayerClock &operator=(const HeldLayerClock &) = delete;
};

class DormantPlatformTest : public DormantOutputTest {
protected:
    // The base SetUp runs first, the stream functions are installed next, and the platform fake
    // last, so every start sees the fakes.
    void SetUp() override {
        DormantOutputTest::SetUp();
        SetDefaultCharCodes();
        UsePlainFilesOnly = 1;
        InstallStreamFunctions();
        platform.Install();
    }
    // The base TearDown terminates the system while the fakes are still installed; after that the
    // fakes are removed, the ASIO and waveOut requests are reset, and the driver variable is
    // restored.
    void TearDown() override {
        DormantOutputTest::TearDown();
        FakeDormantAudio::Uninstall();
        FakeDirectSound::Uninstall();
        SetAsioRequest(0, 0, 0);
        SetWaveOutRequest(0, 0);
        RestoreDeviceDriver();
        UsePlainFilesOnly = 0;
        InstallStreamFunctions();
    }

    // The SDL device cannot open, so the selection goes past it.
    void FailTheDevice() {
        const char *previous = std::getenv("SDL_AUDIODRIVER");
        savedDriver_ = previous != nullptr ? previous : "";
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        driverChanged_ = true;
    }
    void RestoreDeviceDriver() {
        if (driverChanged_) {
            setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
            driverChanged_ = false;
        }
    }

    // Unlike the DirectSound fixture, this Start installs no device; tests that need directSound
    // install it themselves.
    std::string Start(int expected = 0) {
        LogCapture log;
        EXPECT_EQ(InitSoundSystem(), expected);
        return log.Text();
    }

    // The first driver's last argument is false, so its DLL is missing: it is logged as not found,
    // takes no number, and leaves two usable drivers.
    void AddTwoDrivers() {
        platform.AddAsioDriver(u"Missing Card", u"{00000000-0000-0000-0000-0000000000AA}", u"C:\\gone.dll", u"Missing",
                               false);
        platform.AddAsioDriver(u"First Card", u"{11111111-2222-3333-4444-555555555555}", u"C:\\first.dll",
                               u"First Card ASIO");
        platform.AddAsioDriver(u"Second Card", u"{ABCDEF01-2345-6789-ABCD-EF0123456789}", u"C:\\second.dll",
                               u"Second Card ASIO");
    }

    FakeDormantAudio platform;
    FakeDirectSound directSound;

private:
    std::string savedDriver_;
    bool driverChanged_ = false;
};

// Constant 16-bit stereo at 44100 Hz: left 1000, right -2000.
std::vector<uint8_t> ConstantStereo(int frames) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(1000);
        samples.push_back(-2000);
    }
    return Pcm16(samples);
}

TEST_F(DormantPlatformTest, AsioListsTheDriversAndFeedsTheMixerIntoTheChosenDriversBuffers) {
    AddTwoDrivers();
    // Driver 7 and 100000 frames end up as driver 1, the last usable one, with 2048 frames.
    SetAsioRequest(7, 100000, 0); // past the list and above the maximum: clamped
    SoundOutput.useAsio = 1;
    const std::string text = Start();
    ExpectInOrder(text, {"ASIO の初期化を行います", "ASIOドライバNo.0 名前 : Missing Card",
                         "ASIOドライバNo.0 の DLL が見つかりませんでした", "ASIOドライバNo.0 名前 : First Card",
                         "ASIOドライバNo.0 説明 : First Card ASIO", "ASIOドライバNo.1 名前 : Second Card",
                         "ASIOドライバNo.1 clsid : {abcdef01-2345-6789-abcd-ef0123456789}",
                         "ASIOドライバNo.1 説明 : Second Card ASIO", "ASIOドライバNo.1 Second Card ASIO を使用します",
                         "ASIO の初期化に成功しました"});
    // A successful ASIO start ends the selection, so WASAPI is never tried.
    EXPECT_EQ(text.find("WASAPI"), std::string::npos);
    const AsioOutputInfo &info = GetAsioOutputInfo();
    ASSERT_EQ(info.drivers.size(), 2u);
    EXPECT_EQ(info.chosen, 1);
    EXPECT_EQ(info.bufferFrames, 2048);
    EXPECT_EQ(info.rate, 44100);
    const uint8_t second[16] = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89,
                                0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
    EXPECT_EQ(std::memcmp(platform.createdClassId, second, 16), 0);
    EXPECT_TRUE(platform.Called("Asio.Init"));
    EXPECT_TRUE(platform.Called("Asio.SetSampleRate(44100)"));
    // Two channels of 2048 frames each, matching the clamped request.
    EXPECT_TRUE(platform.Called("Asio.CreateBuffers(2,2048)"));
    EXPECT_TRUE(platform.asioDriver.started);
    EXPECT_EQ(IsAsioOutputOpen(), 1);
    EXPECT_EQ(IsSoundOutputStarted(), 1);
    EXPECT_EQ(SoundOutput.outputObject, 1u);
    EXPECT_EQ(OwnMixer.ownMixerMode, 1);
    EXPECT_EQ(SoundOutput.useAsio, 1);

    // A sound plays through the driver's two channel buffers, half by half.
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, ConstantStereo(8000));
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), static_cast<int64_t>(wave.size()), 1);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    // Each Switch asks the output to fill one half. The mixer's interleaved stereo is split into
    // the two channel buffers, so every left sample is 1000 and every right sample is -2000. Each
    // switch signals output-ready once, which makes two in all.
    for (int half = 0; half < 2; ++half) {
        platform.asioDriver.Switch(half);
        const std::vector<int16_t> left = platform.asioDriver.Samples16(0, half);
        const std::vector<int16_t> right = platform.asioDriver.Samples16(1, half);
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](int16_t v) { return v == 1000; })) << half;
        EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](int16_t v) { return v == -2000; })) << half;
    }
    EXPECT_EQ(platform.asioDriver.outputReadyCount, 2);

    // A rate change reported by the driver rewrites the output format: 48000 frames times 4 bytes
    // per stereo 16-bit frame.
    platform.asioDriver.callbacks->sampleRateDidChange(48000.0);
    EXPECT_EQ(SoundOutputFormat.samplesPerSec, 48000u);
    EXPECT_EQ(SoundOutputFormat.avgBytesPerSec, 48000u * 4);

    TerminateSoundSystem();
    // at gives the index of the first matching call, or the list size if there is none, so the
    // checks below require Stop, then DisposeBuffers, then Release.
    const auto at = [this](const std::string &call) {
        return std::find(platform.calls.begin(), platform.calls.end(), call) - platform.calls.begin();
    };
    EXPECT_LT(at("Asio.Stop"), at("Asio.DisposeBuffers"));
    EXPECT_LT(at("Asio.DisposeBuffers"), at("Asio.Release"));
    EXPECT_TRUE(platform.asioDriver.released);
    EXPECT_EQ(IsAsioOutputOpen(), 0);
    EXPECT_EQ(IsSoundOutputStarted(), 0);
}

// Each case is a request followed by the outcome. A negative driver gives 0; 0 frames and 0 rate
// give the preferred 512 frames and 44100 Hz; 10 frames is raised to 64 while 48000 Hz is kept;
// 300 frames on driver 1 is taken as asked.
TEST_F(DormantPlatformTest, AsioTakesTheRequestedSizeAndRateOrThePreferredOnes) {
    AddTwoDrivers();
    struct Case {
        int driver, frames, rate;
        int chosen, bufferFrames, usedRate;
    } cases[] = {
        {-3, 0, 0, 0, 512, 44100},
        {0, 10, 48000, 0, 64, 48000},
        {1, 300, 0, 1, 300, 44100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.driver);
        SetAsioRequest(c.driver, c.frames, c.rate);
        SoundOutput.useAsio = 1;
        Start();
        EXPECT_EQ(GetAsioOutputInfo().chosen, c.chosen);
        EXPECT_EQ(GetAsioOutputInfo().bufferFrames, c.bufferFrames);
        EXPECT_EQ(platform.asioDriver.rate, c.usedRate);
        EXPECT_EQ(platform.asioDriver.frames, c.bufferFrames);
        TerminateSoundSystem();
    }
}

// Both 32-bit sample types give a 32-bit output, but only the float type marks the mixer output as
// float. The storage is 2 halves * 2 channels * 512 frames * 4 bytes = 8192.
TEST_F(DormantPlatformTest, AsioFloatAndThirtyTwoBitDriversGetTheirFormat) {
    AddTwoDrivers();
    for (int32_t type : {kAsioFloat32Lsb, kAsioInt32Lsb}) {
        SCOPED_TRACE(type);
        platform.asioDriver.sampleType = type;
        SoundOutput.useAsio = 1;
        Start();
        EXPECT_EQ(SoundOutputFormat.bitsPerSample, 32);
        EXPECT_EQ(OwnMixer.output.isFloat, type == kAsioFloat32Lsb ? 1 : 0);
        EXPECT_EQ(platform.asioDriver.storage.size(), 2u * 2 * 512 * 4);
        TerminateSoundSystem();
    }
}

// Each case names a refused platform call, whether any drivers are registered, the driver's sample
// type, the expected log line, and whether the driver object gets made. The driver must be
// released exactly when it was made, and buffers and playback must never be left live.
TEST_F(DormantPlatformTest, AsioRefusedStepLogsItsLineReleasesTheDriverAndTheStartEndsOnTheDevice) {
    struct Case {
        const char *refuse;
        bool drivers;
        int32_t sampleType;
        const char *line;
        bool driverMade;
    } cases[] = {
        {"AsioApis", true, kAsioInt16Lsb, "ASIO の使用に必要な API が使用できませんでした", false},
        {"", false, kAsioInt16Lsb, "ASIOドライバがみつかりませんでした", false},
        {"Asio.Create", true, kAsioInt16Lsb, "ASIOドライバの作成に失敗しました", false},
        {"Asio.Init", true, kAsioInt16Lsb, "ASIOドライバの初期化に失敗しました", true},
        {"Asio.GetBufferSize", true, kAsioInt16Lsb, "ASIOドライバのバッファサイズの取得に失敗しました", true},
        {"Asio.SetSampleRate", true, kAsioInt16Lsb, "ASIOドライバのサンプリングレートの設定に失敗しました", true},
        {"Asio.GetChannelSampleType", true, kAsioInt16Lsb, "ASIOドライバのチャンネル情報の取得に失敗しました", true},
        {"", true, 17, "ASIOドライバのサンプル形式には対応していません", true},
        {"Asio.CreateBuffers", true, kAsioInt16Lsb, "ASIOドライバのバッファの作成に失敗しました", true},
        {"Asio.Start", true, kAsioInt16Lsb, "ASIOドライバの再生開始に失敗しました", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The registry, files, call log and driver are reset so each case starts from an empty
        // platform; drivers are added again only when the case wants them.
        platform.registry.clear();
        platform.files.clear();
        platform.calls.clear();
        platform.refuse = {c.refuse};
        platform.asioDriver = FakeAsioDriver(&platform);
        // One case sets a sample type outside those the output handles, so that set-up stops at
        // the format check.
        platform.asioDriver.sampleType = c.sampleType;
        if (c.drivers) {
            AddTwoDrivers();
        }
        SoundOutput.useAsio = 1;
        const std::string text = Start();
        ExpectInOrder(text, {"ASIO の初期化を行います", c.line, "WASAPI の初期化を行います",
                             "WASAPI の初期化は正常に終了しました"});
        EXPECT_EQ(SoundOutput.useAsio, 0);
        EXPECT_EQ(IsAsioOutputOpen(), 0);
        EXPECT_EQ(platform.asioDriver.made, c.driverMade);
        EXPECT_EQ(platform.asioDriver.released, c.driverMade);
        EXPECT_FALSE(platform.asioDriver.buffersLive);
        EXPECT_FALSE(platform.asioDriver.started);
        EXPECT_EQ(OwnMixer.ownMixerMode, 1); // the device output's own mixer
        TerminateSoundSystem();
    }
}

// waveOut opens the wave mapper with a callback function. The format record carries a channel mask
// of 3 and a subformat besides the usual fields. Two blocks are queued at once.
TEST_F(DormantPlatformTest, WaveOutMixesIntoTwoBlocksAndRefillsEachFinishedOne) {
    SoundOutput.useWaveOut = 1;
    const std::string text = Start();
    ExpectInOrder(text, {"MME waveOut の初期化を行います", "MME waveOut の初期化は正常に終了しました"});
    EXPECT_EQ(text.find("WASAPI"), std::string::npos);
    EXPECT_EQ(IsWaveOutOutputOpen(), 1);
    EXPECT_EQ(IsSoundOutputStarted(), 1);
    EXPECT_EQ(OwnMixer.ownMixerMode, 1);
    FakeWaveOut &device = platform.waveOut;
    EXPECT_EQ(device.deviceId, kWaveMapper);
    EXPECT_EQ(device.flags, kCallbackFunction);
    SoundOutputFormatRecord format{};
    std::memcpy(&format, device.format.bytes, sizeof format);
    EXPECT_EQ(format.formatTag, 0xFFFE);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSec, 44100u);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.channelMask, 3u);
    EXPECT_EQ(format.subFormat[0], 1);
    EXPECT_EQ(format.subFormat[6], 0x10);
    ASSERT_EQ(device.queued.size(), 2u);
    // 44100 / 30 = 1470 frames, at 4 bytes per frame.
    EXPECT_EQ(device.queued[0]->bufferLength, 1470u * 4); // a thirtieth of a second

    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, ConstantStereo(8000));
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), static_cast<int64_t>(wave.size()), 1);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    WaveOutHeader *first = device.queued[0];
    // The fake returns the first queued block as finished. The callback refills it from the mixer
    // and writes it again: two writes at start plus one refill make 3, and the refilled block
    // moves to the back of the queue.
    ASSERT_TRUE(platform.FinishWaveBlock());
    EXPECT_EQ(device.writes, 3);
    ASSERT_EQ(device.queued.size(), 2u);
    EXPECT_EQ(device.queued.back(), first);
    const auto *samples = static_cast<const int16_t *>(first->data);
    // Every frame of the refilled block carries the sound's constant samples, which shows the
    // mixer produced it.
    for (size_t i = 0; i < 1470 * 2; i += 2) {
        ASSERT_EQ(samples[i], 1000) << i;
        ASSERT_EQ(samples[i + 1], -2000) << i;
    }

    TerminateSoundSystem();
    EXPECT_TRUE(device.reset);
    EXPECT_TRUE(device.closed);
    EXPECT_TRUE(device.prepared.empty());
    EXPECT_EQ(device.writes, 3); // blocks handed back while closing are not written again
    // Both blocks are unprepared once each during the close.
    EXPECT_EQ(platform.Count("WaveOut.Unprepare"), 2);
    EXPECT_EQ(IsWaveOutOutputOpen(), 0);
}

// A request of 22050 Hz and 100 frames gives 22050*4 = 88200 bytes per second and blocks of 100*4
// = 400 bytes.
TEST_F(DormantPlatformTest, WaveOutTakesTheRequestedRateAndBlockLength) {
    SetWaveOutRequest(22050, 100);
    SoundOutput.useWaveOut = 1;
    Start();
    SoundOutputFormatRecord format{};
    std::memcpy(&format, platform.waveOut.format.bytes, sizeof format);
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_EQ(format.avgBytesPerSec, 22050u * 4);
    ASSERT_EQ(platform.waveOut.queued.size(), 2u);
    EXPECT_EQ(platform.waveOut.queued[0]->bufferLength, 400u);
    TerminateSoundSystem();
}

// Each case refuses one waveOut step. The device must be closed only when the open itself
// succeeded, no header may stay prepared, and the start still ends on the SDL device.
TEST_F(DormantPlatformTest, WaveOutRefusedStepClosesTheDeviceAndTheStartEndsOnTheSdlDevice) {
    struct Case {
        const char *refuse;
        const char *line;
        bool opened;
    } cases[] = {
        {"WaveOut.Open", "waveOutOpen が失敗しました", false},
        {"WaveOut.Prepare", "waveOutPrepareHeader が失敗しました", true},
        {"WaveOut.Write", "waveOutWrite が失敗しました", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        platform.refuse = {c.refuse};
        platform.waveOut = FakeWaveOut{};
        SoundOutput.useWaveOut = 1;
        const std::string text = Start();
        ExpectInOrder(text, {"MME waveOut の初期化を行います", c.line, "WASAPI の初期化は正常に終了しました"});
        EXPECT_EQ(SoundOutput.useWaveOut, 0);
        EXPECT_EQ(IsWaveOutOutputOpen(), 0);
        EXPECT_EQ(platform.waveOut.closed, c.opened);
        EXPECT_TRUE(platform.waveOut.prepared.empty());
        EXPECT_EQ(IsSoundOutputStarted(), 1);
        TerminateSoundSystem();
    }
}

// With the SDL device failing, WASAPI fails at the enumerator and the engine is tried next. The
// 2.8 library opens it, so DirectSound is never reached, the own mixer stays off, and the buffer
// hooks point at the engine's calls.
TEST_F(DormantPlatformTest, TheLibraryEngineOpensWithItsMasteringVoiceAndTheSoundPlaysThroughItsVoices) {
    FailTheDevice();
    SoundOutput.useXAudio2 = 1;
    const std::string text = Start();
    ExpectInOrder(text, {"WASAPI の初期化を行います", "IMMDeviceEnumerator の取得に失敗しました",
                         "XAudio2 の初期化を行います", "XAudio2_8.dll を使用します", "成功 Ver2.8",
                         "XAudio2 の初期化は正常に終了しました"});
    EXPECT_EQ(text.find("DirectSound"), std::string::npos);
    EXPECT_EQ(GetXAudio2Version(), 8);
    EXPECT_EQ(IsXAudio2OutputOpen(), 1);
    EXPECT_EQ(IsSoundOutputStarted(), 1);
    EXPECT_EQ(OwnMixer.ownMixerMode, 0);
    EXPECT_TRUE(platform.Called("XAudio2Create(1)"));
    EXPECT_EQ(platform.engine.masteringRate, 44100u);
    EXPECT_EQ(platform.engine.masteringCategory, kMixCategoryGameEffects);
    // The 3D set-up receives a stereo channel mask and a speed of sound of 343.5.
    EXPECT_EQ(platform.channelMask3D, 0x3u);
    EXPECT_FLOAT_EQ(platform.speedOfSound, 343.5f);
    EXPECT_EQ(PlatformSoundBuffers.create, XAudio2BufferCalls.create);

    // Loading writes the data through the buffer layer's own copy; playing
    // hands it to the source voice in sixtieths of a second.
    const std::vector<uint8_t> pcm = RampPcm16(2000);
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, pcm);
    // The start makes its own source voices, so the loaded sound's voice is the one added after
    // this count.
    const size_t before = platform.engine.Voices("source").size(); // the start's own voices
    const DxHandleValue handle = LoadSoundFromMemory(wave.data(), static_cast<int64_t>(wave.size()), 1);
    ASSERT_GT(handle, 0);
    const std::vector<FakeMixVoice *> sources = platform.engine.Voices("source");
    ASSERT_EQ(sources.size(), before + 1);
    FakeMixVoice *voice = sources.back();
    EXPECT_EQ(voice->format.channels, 2);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    EXPECT_TRUE(voice->running);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    voice->Pass(1000000);
    EXPECT_EQ(voice->played, pcm);
    // At 44100 Hz a sixtieth of a second is 735 frames, so 2000 frames are queued as 735 + 735 +
    // 530. Only the last piece carries the end-of-stream flag.
    ASSERT_EQ(voice->queued.size(), 3u); // 735 + 735 + 530 frames
    EXPECT_EQ(voice->queued[0].audioBytes, 735u * 4);
    EXPECT_EQ(voice->queued[2].audioBytes, 530u * 4);
    EXPECT_EQ(voice->queued[2].flags, kMixEndOfStream);
    EXPECT_EQ(voice->queued[0].flags, 0u);
    voice->FinishQueued();
    // After every piece finishes, the position is at the end, 2000 * 4 = 8000 bytes, and the
    // handle reports that it is no longer playing.
    EXPECT_EQ(GetSoundHandlePositionBytes(handle), 2000 * 4);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    // Passing more time after the end shows that the voice has stopped itself.
    voice->Pass(4000);
    EXPECT_FALSE(voice->running);

    // Looping wraps to the start.
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
    voice->played.clear();
    voice->Pass(static_cast<uint32_t>(pcm.size() * 2));
    // Passing twice the data's length while looping plays it twice, and the second half matches
    // the PCM from its start.
    ASSERT_EQ(voice->played.size(), pcm.size() * 2);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), voice->played.begin() + static_cast<long>(pcm.size())));
    EXPECT_EQ(StopSoundHandle(handle), 0);
    EXPECT_FALSE(voice->running);

    TerminateSoundSystem();
    // Termination destroys every source voice, the mastering voice and the engine, and then frees
    // the library.
    for (FakeMixVoice *source : platform.engine.Voices("source")) {
        EXPECT_TRUE(source->destroyed);
    }
    EXPECT_TRUE(platform.Called("Voice.Destroy(master)"));
    EXPECT_TRUE(platform.engine.released);
    EXPECT_TRUE(platform.Called("FreeLibrary(XAudio2_8.dll)"));
    EXPECT_EQ(IsXAudio2OutputOpen(), 0);
    EXPECT_EQ(IsSoundOutputStarted(), 0);
}

// With the 2.8 library refused, the 2.7 engine is created as a class object. It logs the device's
// details, needs the separate 3D library, takes the six-channel device's mask 0x3F and uses
// category 0.
TEST_F(DormantPlatformTest, ClassEnginesLogTheDeviceAndNeedTheThreeDLibrary) {
    FailTheDevice();
    platform.refuse = {"Library.XAudio2_8.dll"};
    SoundOutput.useXAudio2 = 1;
    std::string text = Start();
    ExpectInOrder(text, {"XAudio2 の初期化を行います", "成功 Ver2.7", "Device Name : Test Speakers", "チャンネル数:6",
                         "ビット精度:24bit", "サンプリングレート:48000Hz", "XAudio2 の初期化は正常に終了しました"});
    EXPECT_EQ(GetXAudio2Version(), 7);
    EXPECT_TRUE(platform.engine.initialized);
    EXPECT_EQ(platform.channelMask3D, 0x3Fu);
    EXPECT_EQ(platform.engine.masteringCategory, 0);
    TerminateSoundSystem();
    EXPECT_TRUE(platform.Called("FreeLibrary(X3DAudio1_7.dll)"));

    // Refusing the 2.7 class as well leaves the 2.6 engine, and the version query follows it.
    platform.refuse = {"Library.XAudio2_8.dll", "Com.MixingEngine27"};
    SoundOutput.useXAudio2 = 1;
    text = Start();
    EXPECT_NE(text.find("成功 Ver2.6"), std::string::npos);
    EXPECT_EQ(GetXAudio2Version(), 6);
    TerminateSoundSystem();
}

// directSound is installed so that once the engine fails the start lands on platform buffers. Each
// case refuses a set of steps and gives the expected line and whether the engine object was made
// before the failure.
TEST_F(DormantPlatformTest, AFailedEngineStepReleasesWhatWasMadeAndTheStartEndsOnPlatformBuffers) {
    FailTheDevice();
    directSound.Install();
    struct Case {
        std::set<std::string> refuse;
        const char *line;
        bool engineMade;
    } cases[] = {
        {{"Find.CreateAudioReverb"}, "XAudio2_8.dll の関数アドレスの取得に失敗しました", false},
        {{"XAudio2Create"}, "XAudio2 インターフェースの作成に失敗しました", false},
        {{"Library.XAudio2_8.dll", "Com.MixingEngine27", "Com.MixingEngine26"},
         "XAudio2 インターフェースの作成に失敗しました",
         false},
        {{"Library.XAudio2_8.dll", "Engine.Initialize"}, "XAudio2 インターフェースの初期化に失敗しました", true},
        {{"Library.XAudio2_8.dll", "Library.X3DAudio1_7.dll"}, "失敗、X3DAudio、XAudio2は使用しません", true},
        {{"Engine.CreateMasteringVoice"}, "XAudio2MasteringVoiceの作成に失敗しました", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        platform.refuse = c.refuse;
        platform.calls.clear();
        // Reset for each case, because the same engine record is reused across the loop.
        platform.engine.made = platform.engine.released = false;
        SoundOutput.useXAudio2 = 1;
        const std::string text = Start();
        ExpectInOrder(text, {"XAudio2 の初期化を行います", c.line, "DirectSound の初期化を行います",
                             "DirectSound の初期化は正常に終了しました"});
        EXPECT_EQ(SoundOutput.useXAudio2, 0);
        EXPECT_EQ(IsXAudio2OutputOpen(), 0);
        EXPECT_EQ(platform.engine.made, c.engineMade);
        EXPECT_EQ(platform.engine.released, c.engineMade);
        // The 2.8 library must be freed exactly when it was loaded once and that load was not
        // refused.
        EXPECT_EQ(platform.Count("Library.XAudio2_8.dll") == 1 && c.refuse.count("Library.XAudio2_8.dll") == 0,
                  platform.Called("FreeLibrary(XAudio2_8.dll)"));
        EXPECT_EQ(CurrentDirectSoundDevice(), static_cast<DirectSoundDevice *>(&directSound));
        EXPECT_EQ(PlatformSoundBuffers.create, DirectSoundBufferCalls.create);
        TerminateSoundSystem();
    }
}

// Preset 1 converted for the 2.8 record gives every field below. The 2.7 conversion of the same
// preset differs in rearDelay (5) and sideDelay (0).
TEST(ReverbPresets, ConvertIntoTheEngineRecordOfEachVersion) {
    NativeReverbParams generic{};
    ConvertReverbPreset28(ReverbPresets[1], &generic);
    EXPECT_FLOAT_EQ(generic.roomFilterMain, -10.0f);
    EXPECT_FLOAT_EQ(generic.roomFilterHF, -1.0f);
    EXPECT_FLOAT_EQ(generic.decayTime, 1.49f);
    EXPECT_EQ(generic.lowEQGain, 8);
    EXPECT_EQ(generic.highEQGain, 8);
    EXPECT_EQ(generic.reflectionsDelay, 7u);
    EXPECT_EQ(generic.reverbDelay, 11);
    EXPECT_FLOAT_EQ(generic.reflectionsGain, -26.02f);
    EXPECT_FLOAT_EQ(generic.reverbGain, 2.0f);
    EXPECT_EQ(generic.earlyDiffusion, 15);
    EXPECT_EQ(generic.lateDiffusion, 15);
    EXPECT_FLOAT_EQ(generic.density, 100.0f);
    EXPECT_FLOAT_EQ(generic.roomFilterFreq, 5000.0f);
    EXPECT_EQ(generic.rearDelay, 20);
    EXPECT_EQ(generic.sideDelay, 5);
    EXPECT_EQ(generic.lowEQCutoff, 4);
    EXPECT_EQ(generic.highEQCutoff, 6);
    EXPECT_FLOAT_EQ(generic.roomSize, 100.0f);

    NativeReverbParams older{};
    ConvertReverbPreset27(ReverbPresets[1], &older);
    EXPECT_EQ(older.rearDelay, 5);
    EXPECT_EQ(older.sideDelay, 0);

    // Each case gives a preset index and the EQ gains, decay time and both delays expected from
    // the 2.8 conversion; cave decays for 2.91*1.3 = 3.783 s.
    struct Case {
        int preset;
        int lowEQGain, highEQGain;
        float decayTime;
        uint32_t reflectionsDelay;
        int reverbDelay;
    } cases[] = {
        {2, 8, 4, 0.17f, 1, 2},          // padded cell: high frequencies decay fast; delays at their floor
        {9, 8, 8, 2.91f * 1.3f, 15, 22}, // cave: a ratio above 1 lengthens the decay
        {11, 8, 6, 10.05f, 20, 30},      // hangar
        {18, 8, 6, 1.49f, 299, 84},      // mountains: both delays at their ceiling
        {21, 8, 8, 1.65f * 1.5f, 8, 12}, // parking lot
    };
    for (const Case &c : cases) {
        NativeReverbParams native{};
        ConvertReverbPreset28(ReverbPresets[c.preset], &native);
        EXPECT_EQ(native.lowEQGain, c.lowEQGain) << c.preset;
        EXPECT_EQ(native.highEQGain, c.highEQGain) << c.preset;
        EXPECT_FLOAT_EQ(native.decayTime, c.decayTime) << c.preset;
        EXPECT_EQ(native.reflectionsDelay, c.reflectionsDelay) << c.preset;
        EXPECT_EQ(native.reverbDelay, c.reverbDelay) << c.preset;
    }
}

TEST_F(DormantPlatformTest, ReverbPresetParamsAnswerOnlyWhileTheEngineIsOpen) {
    NativeReverbParams params{};
    // Before any start, the query fails even for a valid index.
    EXPECT_EQ(GetReverbPresetParams(1, &params), -1);
    FailTheDevice();
    platform.refuse = {"Library.XAudio2_8.dll"};
    SoundOutput.useXAudio2 = 1;
    Start();
    // While the 2.7 engine is open, the answer is byte-for-byte the 2.7 conversion.
    // kReverbPresetCount and -1 lie outside the table and answer -1, and so does any query after
    // termination.
    ASSERT_EQ(GetReverbPresetParams(1, &params), 0);
    NativeReverbParams expected{};
    ConvertReverbPreset27(ReverbPresets[1], &expected);
    EXPECT_EQ(std::memcmp(&params, &expected, sizeof params), 0);
    EXPECT_EQ(GetReverbPresetParams(kReverbPresetCount, &params), -1);
    EXPECT_EQ(GetReverbPresetParams(-1, &params), -1);
    TerminateSoundSystem();
    EXPECT_EQ(GetReverbPresetParams(1, &params), -1);
}

// The buffer is stereo 16-bit at 22050 Hz with 4000 bytes; the engine buffer keeps its own copy of
// the data in conversionArea.
TEST_F(DormantPlatformTest, EngineVoicesTakeLinearChannelVolumesFrequencyRatiosAndPositions) {
    FailTheDevice();
    SoundOutput.useXAudio2 = 1;
    Start();
    const WAVEFORMATEX format{kWaveFormatPcm, 2, 22050, 88200, 4, 16, 0};
    SoundBuffer buffer{};
    ASSERT_EQ(CreateSoundBuffer(&buffer, 4000, &format, nullptr, 0, 0, 0), 0);
    FakeMixVoice *voice = platform.engine.Voices("source").back();
    EXPECT_EQ(buffer.WaveData->conversionArea != nullptr, true);

    EXPECT_EQ(SetSoundBufferChannelVolume(&buffer, 0, -2000), 0);
    EXPECT_EQ(SetSoundBufferPan(&buffer, 2000), 0);
    ASSERT_EQ(voice->volumes.size(), 2u);
    EXPECT_NEAR(voice->volumes[0], 0.01f, 1e-6f); // -20 dB, and the pan takes 20 dB more off the left
    EXPECT_NEAR(voice->volumes[1], 1.0f, 1e-6f);
    // A pan fully to the left silences the right channel and leaves the left at its own -20 dB,
    // 0.1.
    EXPECT_EQ(SetSoundBufferPan(&buffer, -10000), 0);
    EXPECT_NEAR(voice->volumes[0], 0.1f, 1e-6f);
    EXPECT_EQ(voice->volumes[1], 0.0f);

    // 44100 over the buffer's 22050 gives a ratio of 2. The read-back reports 44100, and 0 returns
    // the voice to its own rate, a ratio of 1.
    EXPECT_EQ(SetSoundBufferFrequency(&buffer, 44100), 0);
    EXPECT_FLOAT_EQ(voice->frequencyRatio, 2.0f);
    int frequency = 0;
    EXPECT_EQ(GetSoundBufferFrequency(&buffer, &frequency), 0);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(SetSoundBufferFrequency(&buffer, 0), 0);
    EXPECT_FLOAT_EQ(voice->frequencyRatio, 1.0f);

    // Writes land in the voice's copy only through the unlock.
    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0;
    // Locking 2000 bytes at 3000 in a 4000-byte buffer wraps: 1000 bytes at the end and 1000 from
    // the start.
    ASSERT_EQ(LockSoundBuffer(&buffer, 3000, 2000, &part1, &size1, &part2, &size2), 0);
    EXPECT_EQ(size1, 1000);
    EXPECT_EQ(size2, 1000);
    std::memset(part1, 0x11, static_cast<size_t>(size1));
    std::memset(part2, 0x22, static_cast<size_t>(size2));
    // Until the unlock, the lock parts are separate from the voice's copy. After it, offset 3000
    // holds 0x11, offset 999 holds 0x22, and offset 1000, past the second part, is untouched.
    EXPECT_EQ(buffer.WaveData->conversionArea[3000], 0);
    ASSERT_EQ(UnlockSoundBuffer(&buffer, part1, size1, part2, size2), 0);
    EXPECT_EQ(buffer.WaveData->conversionArea[3000], 0x11);
    EXPECT_EQ(buffer.WaveData->conversionArea[999], 0x22);
    EXPECT_EQ(buffer.WaveData->conversionArea[1000], 0);
    // An unlock of memory outside the data is refused.
    uint8_t elsewhere[4] = {};
    EXPECT_EQ(UnlockSoundBuffer(&buffer, elsewhere, 4, nullptr, 0), -1);

    // A new position flushes what was queued and plays on from there.
    EXPECT_EQ(SetSoundBufferPosition(&buffer, 2000), 0);
    EXPECT_TRUE(platform.Called("Voice.Flush"));
    int64_t play = 0, write = 0;
    EXPECT_EQ(GetSoundBufferPosition(&buffer, &play, &write), 0);
    EXPECT_EQ(play, 2000);
    ASSERT_EQ(PlaySoundBuffer(&buffer, 0), 0);
    // Playing from 2000 reaches the end after 2000 bytes. played[1000] is buffer offset 3000, so
    // it holds the 0x11 written through the lock.
    voice->Pass(100000);
    EXPECT_EQ(voice->played.size(), 2000u);
    EXPECT_EQ(voice->played[1000], 0x11);

    // A duplicate shares the data and sounds as its source does.
    SoundBuffer copy{};
    // The duplicate gets a new source voice but shares the source's data, and it takes the
    // source's current channel volumes, 0.1 and 0.
    ASSERT_EQ(DuplicateSoundBuffer(&copy, &buffer, 0), 0);
    EXPECT_EQ(copy.WaveData, buffer.WaveData);
    FakeMixVoice *copyVoice = platform.engine.Voices("source").back();
    ASSERT_EQ(copyVoice->volumes.size(), 2u);
    EXPECT_NEAR(copyVoice->volumes[0], 0.1f, 1e-6f);
    EXPECT_EQ(copyVoice->volumes[1], 0.0f);

    // Each release destroys its own voice; the shared data outlives the copy's release.
    ReleaseSoundBuffer(&copy);
    ReleaseSoundBuffer(&buffer);
    EXPECT_TRUE(voice->destroyed);
    EXPECT_TRUE(copyVoice->destroyed);
    TerminateSoundSystem();
}

// The mastering mask 0x3F includes a low-frequency speaker. The buffer's last argument, 1, makes
// it a 3D buffer, which gets one reverb submix that its source voice sends to.
TEST_F(DormantPlatformTest, ThreeDEngineVoicesUseTheReverbVoiceAndThePlatformCalculation) {
    FailTheDevice();
    platform.engine.masteringMask = 0x3F; // with a low-frequency speaker
    SoundOutput.useXAudio2 = 1;
    Start();
    const WAVEFORMATEX format{kWaveFormatPcm, 1, 44100, 88200, 2, 16, 0};
    SoundBuffer buffer{};
    ASSERT_EQ(CreateSoundBuffer(&buffer, 4000, &format, nullptr, 0, 0, 1), 0);
    const std::vector<FakeMixVoice *> submixes = platform.engine.Voices("submix");
    ASSERT_EQ(submixes.size(), 1u);
    FakeMixVoice *submix = submixes[0];
    FakeMixVoice *voice = platform.engine.Voices("source").back();
    EXPECT_EQ(voice->send, submix);
    EXPECT_NE(submix->reverb, nullptr);
    EXPECT_EQ(buffer.radius3D, 14.0f);

    const float left[3] = {-3.0f, 0.0f, 1.0f};
    // Applying the 3D state runs the platform calculation with LFE redirect, because the mask has
    // that speaker, and with reverb, because the submix exists.
    ASSERT_EQ(UpdateSoundBuffer3DPosition(&buffer, left), 0);
    ASSERT_EQ(ApplySoundBuffer3D(&buffer), 0);
    EXPECT_TRUE(platform.Called("X3DAudioCalculate"));
    EXPECT_NE(platform.calculateFlags & kCalc3DRedirectToLfe, 0u);
    EXPECT_NE(platform.calculateFlags & kCalc3DReverb, 0u);
    // Two send matrices: six values from the mono voice to the six-speaker master, and one value,
    // 0.125, to the reverb submix.
    ASSERT_EQ(voice->matrices.size(), 2u);
    EXPECT_EQ(voice->matrices[0].values.size(), 6u);
    EXPECT_EQ(voice->matrices[0].values[0], 1.0f);
    EXPECT_EQ(voice->matrices[0].values[1], 0.25f);
    EXPECT_EQ(voice->matrices[1].destination, submix);
    EXPECT_EQ(voice->matrices[1].values, std::vector<float>{0.125f});
    // The expected filter frequency is 2*sin(pi/12), about 0.5176.
    EXPECT_NEAR(voice->filter.frequency, 2.0f * std::sin(3.1415927f / 6.0f * 0.5f), 1e-6f);

    // After the voice stops, its reverb rings on until 3000 ms have passed
    // on the layer's clock, which the test holds.
    const HeldLayerClock clock;
    ASSERT_EQ(PlaySoundBuffer(&buffer, 1), 0);
    EXPECT_TRUE(submix->running);
    // A plain stop halts the source but leaves the submix running so the reverb tail can sound.
    ASSERT_EQ(StopSoundBuffer(&buffer, 0), 0);
    EXPECT_FALSE(voice->running);
    EXPECT_TRUE(submix->running);
    // The tail check returns 0 while the reverb rings. At 1000 + 2999 ms it still rings; at 1000 +
    // 3000 ms it stops the submix and returns -1.
    EXPECT_EQ(CheckSoundBuffer3DTail(&buffer), 0);
    EXPECT_TRUE(submix->running);
    HeldLayerClock::milliseconds += 2999;
    EXPECT_EQ(CheckSoundBuffer3DTail(&buffer), 0);
    EXPECT_TRUE(submix->running);
    HeldLayerClock::milliseconds += 1;
    EXPECT_EQ(CheckSoundBuffer3DTail(&buffer), -1);
    EXPECT_FALSE(submix->running);
    // Stopping with the effects stops the reverb at once.
    ASSERT_EQ(PlaySoundBuffer(&buffer, 1), 0);
    ASSERT_EQ(StopSoundBuffer(&buffer, 1), 0);
    EXPECT_FALSE(submix->running);
    EXPECT_EQ(CheckSoundBuffer3DTail(&buffer), -1);

    ReleaseSoundBuffer(&buffer);
    EXPECT_TRUE(submix->destroyed);
    EXPECT_TRUE(voice->destroyed);
    TerminateSoundSystem();
}

// Pointing the performance at directSound lets the music performance make the platform-buffer
// device. Both modes init audio the same way except for the path type, with 64 channels at 44100
// Hz and all features.
TEST_F(DormantPlatformTest, TheMusicPerformanceMakesThePlatformBufferDeviceForBothModes) {
    platform.performance.device = &directSound;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        platform.calls.clear();
        directSound.calls.clear();
        SoundOutput.midiMode = mode;
        const std::string text = Start();
        ExpectInOrder(text, {"DirectSound8 の初期化を行います", "Output port  Device0:Test Synth ",
                             "Input port  Device1:Test Keyboard ", "DirectSound デバイスを列挙します",
                             "DirectSound の初期化は正常に終了しました"});
        EXPECT_EQ(text.find("WASAPI"), std::string::npos);
        EXPECT_TRUE(platform.Called("Performance.InitAudio(music8)"));
        EXPECT_EQ(platform.performance.pathType,
                  mode == 1 ? kMusicPathSharedStereoPlusReverb : kMusicPathDynamicStereo);
        EXPECT_EQ(platform.performance.channels, 64u);
        EXPECT_EQ(platform.performance.features, kMusicAudioAllFeatures);
        EXPECT_EQ(platform.performance.rate, 44100u);
        // Unlike the failing modes, a working music performance keeps midiMode as it was set.
        EXPECT_EQ(SoundOutput.midiMode, mode);
        EXPECT_EQ(CurrentDirectSoundDevice(), static_cast<DirectSoundDevice *>(&directSound));
        EXPECT_EQ(OwnMixer.ownMixerMode, 0);
        ASSERT_NE(SoundOutput.silentBuffer, nullptr);

        // Sounds play through the device's buffers.
        const size_t before = directSound.Secondaries().size();
        const std::vector<uint8_t> pcm = RampPcm16(300);
        const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, pcm);
        const DxHandleValue handle = LoadSoundFromMemory(wave.data(), static_cast<int64_t>(wave.size()), 1);
        ASSERT_GT(handle, 0);
        ASSERT_EQ(directSound.Secondaries().size(), before + 1);
        EXPECT_EQ(directSound.Secondaries().back()->bytes, pcm);
        ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
        EXPECT_TRUE(directSound.Secondaries().back()->playing);

        TerminateSoundSystem();
        // Termination releases the performance, the loader and both music objects, and then the
        // platform device.
        for (const char *call : {"Performance.StopAll", "Performance.CloseDown", "Performance.Release",
                                 "Loader.Release", "Music8.Release", "Music.Release"}) {
            EXPECT_TRUE(platform.Called(call)) << call;
        }
        EXPECT_TRUE(directSound.Called("Release(device)"));
        EXPECT_EQ(SoundOutput.silentBuffer, nullptr);
        EXPECT_EQ(IsSoundOutputStarted(), 0);
    }
}

// Each case refuses one music step. Only a refused performance creation falls back, clearing
// midiMode and ending on the SDL device; the later refusals fail the whole start with -1.
TEST_F(DormantPlatformTest, MusicPerformanceFailuresFallBackOrFailTheStart) {
    platform.performance.device = &directSound;
    struct Case {
        const char *refuse;
        const char *line;
        int result;
    } cases[] = {
        {"Com.MusicPerformance8", "DirectMusicPerformance オブジェクトの作成に失敗しました", 0},
        {"Com.Music", "DirectMusic オブジェクトの取得に失敗しました", -1},
        {"Music.QueryVersion8", "DirectMusic8 オブジェクトの取得に失敗しました", -1},
        {"Performance.InitAudio", "DirectMusicPerformanceオブジェクトの初期化に失敗しました", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        platform.refuse = {c.refuse};
        platform.calls.clear();
        SoundOutput.midiMode = 1;
        const std::string text = Start(c.result);
        ExpectInOrder(text, {"DirectSound8 の初期化を行います", c.line});
        // The loader is released in every case; the performance is released unless it was the
        // creation that was refused.
        EXPECT_TRUE(platform.Called("Loader.Release"));
        EXPECT_EQ(platform.Called("Performance.Release"), std::string(c.refuse) != "Com.MusicPerformance8");
        if (c.result == 0) {
            // midiMode is 0 again and the selection ends on the device.
            EXPECT_EQ(SoundOutput.midiMode, 0);
            EXPECT_NE(text.find("WASAPI の初期化は正常に終了しました"), std::string::npos);
            EXPECT_EQ(IsSoundOutputStarted(), 1);
            TerminateSoundSystem();
        } else {
            EXPECT_EQ(IsSoundOutputStarted(), 0);
            EXPECT_EQ(SoundSystem.Started, 0);
        }
        // In no case is the platform device released, because none of these starts gets as far as
        // using it.
        EXPECT_FALSE(directSound.Called("Release(device)"));
    }
}

TEST_F(DormantPlatformTest, MusicSegmentsAreStoppedWatchedAndUnloadedThroughThePerformance) {
    platform.performance.device = &directSound;
    SoundOutput.midiMode = 2;
    // Mode 2 opens the performance on directSound, which segment control below needs.
    Start();
    FakeMusicSegment segment;
    MusicHandle music{};
    music.Segment = &segment;
    music.Playing = 1;
    // Until it is once seen playing, a "not playing" answer changes nothing.
    EXPECT_EQ(UpdateMidiMusicState(&music), 0);
    EXPECT_EQ(music.Playing, 1);
    EXPECT_EQ(music.SeenPlaying, 0);
    platform.performance.segmentPlaying = true;
    EXPECT_EQ(UpdateMidiMusicState(&music), 0);
    EXPECT_EQ(music.SeenPlaying, 1);
    // Once the segment has been seen playing, a not-playing answer clears Playing.
    platform.performance.segmentPlaying = false;
    EXPECT_EQ(UpdateMidiMusicState(&music), 0);
    EXPECT_EQ(music.Playing, 0);
    EXPECT_EQ(IsMidiMusicPlaying(&music), 0);

    // A handle with no segment is left as it is, even when it is marked as playing.
    MusicHandle unloaded{};
    unloaded.Playing = 1;
    EXPECT_EQ(UpdateMidiMusicState(&unloaded), 0);
    EXPECT_EQ(unloaded.Playing, 1);

    // Stopping goes through the performance. Releasing unloads the segment, releases it and clears
    // the handle's pointer.
    EXPECT_EQ(StopMidiMusic(&music), 0);
    EXPECT_TRUE(platform.Called("Performance.StopSegment"));
    EXPECT_EQ(MidiOutput.releaseDirectMusicSegment(&music), 0);
    EXPECT_TRUE(platform.Called("Performance.UnloadSegment"));
    EXPECT_TRUE(segment.released);
    EXPECT_EQ(music.Segment, nullptr);
    TerminateSoundSystem();
}

} // namespace
