/*
 * Tests loading a sound with pitch or time-stretch parameters. It checks the loaded length and the
 * tone's frequency, measured from upward zero crossings after mixing. It also checks that failed
 * loads log the step that failed and leave no soft-sound handle alive. ToneWave builds a
 * one-channel 16-bit sine at 44100 Hz with an amplitude of 12000. CrossingsPerSecond counts steps
 * from negative to non-negative and scales the count to one second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rezov/sound/soft_sound.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "sound_fixture.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/wave_writer.h"

namespace {

using PitchLoadTest = SoundTest;

std::vector<uint8_t> ToneWave(int frames, double frequency) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        samples[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * frequency * i / 44100));
    }
    WaveSpec spec;
    spec.channels = 1;
    return MakeWave(spec, Pcm16(samples));
}

double CrossingsPerSecond(const std::vector<int16_t> &samples) {
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    }
    // For example, a 440 Hz tone over 44100 samples crosses about 440 times, which scales to 440.
    return crossings * 44100.0 / static_cast<double>(samples.size());
}

TEST_F(PitchLoadTest, PitchAndStretchLoadsChangeFrequencyOrLengthAndPlay) {
    const std::vector<uint8_t> wave = ToneWave(44100, 440.0);
    const struct {
        int pitch;
        float pitchRate;
        int stretch;
        float stretchRate;
        int64_t frames;
        double frequency;
    } cases[] = {
        {1, 2.0f, 0, 1.0f, 44100, 880.0},
        {0, 1.0f, 1, 1.5f, 66150, 440.0},
        {1, 4.0f, 0, 1.0f, 44100, 1760.0}, // twice through the halving loop
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frequency);
        SoundLoadParams params{};
        InitSoundLoadParams(&params);
        params.PitchRateFlag = c.pitch;
        params.PitchRate = c.pitchRate;
        params.TimeStretchFlag = c.stretch;
        params.TimeStretchRate = c.stretchRate;
        const DxHandleValue handle = LoadSoundFromMemoryWithParams(&params, 1, -1, wave.data(),
                                                                   static_cast<int64_t>(wave.size()), 1, 0, nullptr);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(GetSoundHandleSampleCount(handle), c.frames);
        // It plays through the mixer for its whole length.
        ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
        const std::vector<int16_t> mixed = Mix(static_cast<uint32_t>(c.frames));
        // The measurement leaves out the last 4410 frames, a tenth of a second at 44100 Hz, and
        // takes the left channel only.
        std::vector<int16_t> left(static_cast<size_t>(c.frames) - 4410);
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = mixed[i * 2];
        }
        // The tolerance is 1% of the expected frequency.
        EXPECT_NEAR(CrossingsPerSecond(left), c.frequency, c.frequency / 100);
        // After mixing exactly its sample count, the handle has stopped playing.
        EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
        DeleteHandle(handle, 0, 0);
    }
}

TEST_F(PitchLoadTest, FailedPitchLoadsLogTheirStep) {
    LogCapture log;
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    params.PitchRateFlag = 1;
    params.PitchRate = 1.5f;
    const std::string junk = "not a sound";
    EXPECT_EQ(
        LoadSoundFromMemoryWithParams(&params, 1, -1, junk.data(), static_cast<int64_t>(junk.size()), 1, 0, nullptr),
        -1);
    // Loading from memory fails at the first step and logs it.
    EXPECT_NE(log.Text().find("LoadSoundMemByMemImageBase Error 1"), std::string::npos);
    TempFolder folder;
    const std::u16string missing = Wide((folder / "missing.wav").string());
    EXPECT_EQ(LoadSoundFileWithParams(&params, missing.c_str(), 0, nullptr), -1);
    // A missing file fails at the second step, under another message.
    EXPECT_NE(log.Text().find("Sound File Load Error 2 : "), std::string::npos);
    // No soft-sound handle outlives the failed loads.
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeSoftSound)->liveCount, 0);
}

} // namespace
