#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl_audio.h"
#include "rezov/sound/dormant_outputs.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/sound_buffer.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"
#include "sound_fixture.h"
#include "support/fake_direct_sound.h"
#include "support/log_capture.h"

namespace {

class DormantOutputTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        MainWindow.settings.processorCount = 1;
        SoundOutput.wasapiUnusable = 0;
    }
    void TearDown() override {
        if (SoundSystem.Started != 0) {
            TerminateSoundSystem();
        }
        SoundOutput.useAsio = SoundOutput.useWaveOut = SoundOutput.useXAudio2 = 0;
        SoundOutput.midiMode = 0;
        SoundOutput.wasapiUnusable = 0;
    }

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
            ASSERT_EQ(InitSoundSystem(), 0);
            text = log.Text();
        }
        std::vector<std::string> lines = c.lines;
        lines.push_back("WASAPI の初期化を行います");
        lines.push_back("WASAPI の初期化は正常に終了しました");
        ExpectInOrder(text, lines);
        EXPECT_EQ(*c.flag, 0);
        EXPECT_EQ(IsSoundOutputStarted(), 1);
        EXPECT_EQ(SoundOutput.outputObject, 1u);
        EXPECT_EQ(OwnMixer.ownMixerMode, 1);
        EXPECT_EQ(IsWaveOutOutputOpen(), 0);
        EXPECT_EQ(IsAsioOutputOpen(), 0);
        EXPECT_EQ(IsXAudio2OutputOpen(), 0);
        EXPECT_EQ(GetReverbPresetParams(0, nullptr), -1);
        TerminateSoundSystem();
    }
}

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
    for (const char *line : {"ASIO", "waveOut", "XAudio2", "DirectSound"}) {
        EXPECT_EQ(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(PlatformSoundBuffers.create, nullptr);
    const AudioListener3D &listener = SoundOutput.listener;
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

TEST_F(DormantOutputTest, AfterAFailedReopenNoPlatformBufferIsMadeOnThePlaceholder) {
    FakeDirectSound fake;
    fake.Install();
    ASSERT_EQ(InitSoundSystem(), 0);
    SdlAudioPause(1);
    EXPECT_FALSE(fake.deviceMade);
    const char *previous = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SoundOutput.deviceChanged = 1;
    EXPECT_EQ(ReopenSoundDevice(), 0);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    EXPECT_EQ(IsSoundOutputStarted(), 0);
    EXPECT_EQ(OwnMixer.ownMixerMode, 0);
    const WAVEFORMATEX format{kWaveFormatPcm, 2, 44100, 176400, 4, 16, 0};
    SoundBuffer buffer{};
    EXPECT_EQ(CreateSoundBuffer(&buffer, 4000, &format, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(buffer.Valid, 0);
    EXPECT_TRUE(fake.calls.empty());
    TerminateSoundSystem();
    FakeDirectSound::Uninstall();
}

} // namespace
