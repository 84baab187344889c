// A started sound system on SDL's dummy device, 16-bit stereo at 44100 Hz,
// with the device's callback held so that a test drives the mixer itself and
// counts frames exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl_audio.h"
#include "rezov/base/char_code.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"
#include "rezov/window/main_window.h"

inline std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 0); // headless unless a driver is chosen
        SetDefaultCharCodes();
        UsePlainFilesOnly = 1;
        InstallStreamFunctions();
        MainWindow.settings.processorCount = 1; // the test runs the stream steps itself
        SoundOutput.wasapiUnusable = 0;
        SetSdlAudioOutputSetting(1, 44100);
        ASSERT_EQ(InitSoundSystem(), 0);
        SdlAudioPause(1);
        // The limiter's state outlives a restart; each test starts without it.
        OwnMixer.limiterActive = 0;
        OwnMixer.limiterFrameCount = 0;
        OwnMixer.limiterStartGain = 0;
    }
    void TearDown() override {
        TerminateSoundSystem();
        SetSdlAudioOutputSetting(0, 0);
        UsePlainFilesOnly = 0;
        InstallStreamFunctions();
    }

    // Mixes frames of 16-bit stereo output.
    std::vector<int16_t> Mix(uint32_t frames) {
        std::vector<int16_t> out(frames * 2, 0);
        auto *bytes = reinterpret_cast<uint8_t *>(out.data());
        EXPECT_EQ(MixOwnSoundBuffers(bytes, bytes + 2, 4, frames), 0);
        return out;
    }
};
