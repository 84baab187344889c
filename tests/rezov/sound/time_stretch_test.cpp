/*
 * Tests the soft-sound time stretcher through the shared SoundTest fixture. Each test fills a
 * source sound's raw sample buffer and makes a destination in the same format with another frame
 * count. It then calls TimeStretchSoftSound and reads the destination back. Pitch is judged by
 * rising zero crossings per second on one channel, after the last tenth of a second is trimmed.
 * Other checks read single bytes or floats where the source runs out, and the return code for
 * equal lengths and unhandled formats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "rezov/sound/soft_sound.h"
#include "sound_fixture.h"

namespace {

using TimeStretchTest = SoundTest;

// Rising zero crossings per second of one channel.
double CrossingsPerSecond(const std::vector<double> &samples, int rate) {
    // A sine of f Hz has one negative-to-non-negative step per period, so the count times rate
    // over length comes out near f.
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    }
    // Example: 440 Hz over 39690 samples (0.9 s at 44100) gives about 396 crossings, and 396 *
    // 44100 / 39690 = 440.
    return crossings * static_cast<double>(rate) / static_cast<double>(samples.size());
}

// Samples are interleaved by frame, so channel c of frame i sits at i * channels + c. T must match
// the sound's sample type, and the result holds FrameCount values.
template <typename T> std::vector<double> Channel(DxHandleValue handle, int channel) {
    const SoftSound *sound = GetSoftSound(handle);
    const int channels = sound->BufferFormat.channels;
    const auto *data = reinterpret_cast<const T *>(sound->Data);
    std::vector<double> out(static_cast<size_t>(sound->FrameCount));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<double>(data[i * channels + channel]);
    }
    return out;
}

TEST_F(TimeStretchTest, AToneKeepsItsFrequencyWhenShortenedOrLengthened) {
    const int rate = 44100;
    // Two seconds of mono float: 88200 frames.
    const DxHandleValue source = MakeFloatSoftSound(1, rate, rate * 2);
    float *x = reinterpret_cast<float *>(GetSoftSound(source)->Data);
    for (int i = 0; i < rate * 2; ++i) {
        // A 440 Hz sine at half amplitude, so every sample stays within -0.5..0.5.
        x[i] = 0.5f * std::sin(2 * 3.14159265f * 440.0f * static_cast<float>(i) / rate);
    }
    for (const double stretch : {0.5, 1.5}) {
        SCOPED_TRACE(stretch);
        // The destination holds 88200 * stretch frames: 44100 when shortening, 132300 when
        // lengthening.
        const DxHandleValue destination = MakeFloatSoftSound(1, rate, static_cast<int64_t>(rate * 2 * stretch));
        ASSERT_EQ(TimeStretchSoftSound(source, destination), 0);
        std::vector<double> y = Channel<float>(destination, 0);
        y.resize(y.size() - rate / 10); // the tail may hold the silence fill
        // The tolerance is 1% of the tone.
        EXPECT_NEAR(CrossingsPerSecond(y, rate), 440.0, 4.4);
    }
    // Equal lengths are refused and leave the destination as it was.
    const DxHandleValue same = MakeFloatSoftSound(1, rate, rate * 2);
    // 7.0 cannot come from the sine, so any write by the stretcher would change it.
    reinterpret_cast<float *>(GetSoftSound(same)->Data)[0] = 7.0f;
    EXPECT_EQ(TimeStretchSoftSound(source, same), -1);
    EXPECT_EQ(reinterpret_cast<float *>(GetSoftSound(same)->Data)[0], 7.0f);
}

TEST_F(TimeStretchTest, StereoChannelsChooseTheirLagsApart) {
    const int rate = 22050;
    // Stereo 16-bit integer samples, one second long.
    const DxHandleValue source = MakeSoftSound(2, 16, rate, rate, 0, -1, 0);
    auto *x = reinterpret_cast<int16_t *>(GetSoftSound(source)->Data);
    for (int i = 0; i < rate; ++i) {
        // Each channel carries its own tone, 300 Hz on the left and 710 Hz on the right, so each
        // keeps its own expected crossing rate.
        x[i * 2] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 300.0 * i / rate));
        x[i * 2 + 1] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 710.0 * i / rate));
    }
    // Lengthened by half: 33075 frames.
    const DxHandleValue destination = MakeSoftSound(2, 16, rate, rate * 3 / 2, 0, -1, 0);
    ASSERT_EQ(TimeStretchSoftSound(source, destination), 0);
    std::vector<double> left = Channel<int16_t>(destination, 0), right = Channel<int16_t>(destination, 1);
    left.resize(left.size() - rate / 10);
    right.resize(right.size() - rate / 10);
    // Both tolerances are 1% of the channel's tone.
    EXPECT_NEAR(CrossingsPerSecond(left, rate), 300.0, 3.0);
    EXPECT_NEAR(CrossingsPerSecond(right, rate), 710.0, 7.1);
}

TEST_F(TimeStretchTest, WhatTheSourceCannotFillIsSilenceOfTheFormat) {
    // Sources of 2W frames or fewer take only the guarded steps. Shortening by
    // one frame, the one step uses up the source well before the destination.
    const int rate = 11025;
    // Unsigned 8-bit mono with 300 frames, every byte set to 200.
    const DxHandleValue bytes = MakeSoftSound(1, 8, rate, 300, 0, -1, 0);
    std::memset(GetSoftSound(bytes)->Data, 200, 300);
    const DxHandleValue longBytes = MakeSoftSound(1, 8, rate, 299, 0, -1, 0);
    ASSERT_EQ(TimeStretchSoftSound(bytes, longBytes), 0);
    const uint8_t *y = GetSoftSound(longBytes)->Data;
    EXPECT_EQ(y[0], 200);
    // Frame 298 is the destination's last frame; 128 is the midpoint of unsigned 8-bit samples,
    // which is silence for that format.
    EXPECT_EQ(y[298], 128);

    const DxHandleValue floats = MakeFloatSoftSound(2, rate, 300);
    std::fill_n(reinterpret_cast<float *>(GetSoftSound(floats)->Data), 600, 0.5f);
    const DxHandleValue longFloats = MakeFloatSoftSound(2, rate, 299);
    // The destination is prefilled with 9.0, so zeros at its end must have been written by the
    // stretcher.
    std::fill_n(reinterpret_cast<float *>(GetSoftSound(longFloats)->Data), 598, 9.0f);
    ASSERT_EQ(TimeStretchSoftSound(floats, longFloats), 0);
    const float *f = reinterpret_cast<const float *>(GetSoftSound(longFloats)->Data);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[597], 0.0f);
    // Indices 596 and 597 are the two channels of the last stereo frame.
    EXPECT_EQ(f[596], 0.0f);

    // A format the stretcher does not handle answers 0 and writes nothing.
    const DxHandleValue wide = MakeSoftSound(1, 24, rate, 300, 0, -1, 0);
    const DxHandleValue wideOut = MakeSoftSound(1, 24, rate, 600, 0, -1, 0);
    // A marker byte that shows whether the unhandled format wrote anything.
    GetSoftSound(wideOut)->Data[0] = 42;
    EXPECT_EQ(TimeStretchSoftSound(wide, wideOut), 0);
    EXPECT_EQ(GetSoftSound(wideOut)->Data[0], 42);
}

} // namespace
