/*
 * Tests conversions between soft sounds, including resampling between frame counts, 8- and 16-bit
 * integer PCM to and from float, and plain data copies. A table of mismatched shapes, formats,
 * player handles and an invalid handle must each answer -1 without writing the destination.
 * Integer resampling must clamp overshoot and free its temporary sounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rezov/sound/soft_sound.h"
#include "sound_fixture.h"

namespace {

using SoftSoundConvertTest = SoundTest;

// This reads a soft sound's data as interleaved floats.
float *Floats(DxHandleValue handle) {
    return reinterpret_cast<float *>(GetSoftSound(handle)->Data);
}

TEST_F(SoftSoundConvertTest, ResamplingByAWholeRatioPicksTheSourceFramesFromSOverDOn) {
    const DxHandleValue source = MakeFloatSoftSound(2, 44100, 200);
    const DxHandleValue destination = MakeFloatSoftSound(2, 44100, 100);
    float *in = Floats(source);
    // 400 floats are 200 stereo frames.
    for (int i = 0; i < 400; ++i) {
        in[i] = std::sin(i * 0.37f) * 0.5f;
    }
    ASSERT_EQ(ResampleSoftSound(source, destination), 0);
    const float *out = Floats(destination);
    // Integer distances weigh 0 and the centre 1: output frame j is source frame 2 (j + 1).
    for (int j = 0; j + 1 < 100; ++j) {
        // Exact equality holds because whole-ratio weights are exactly 0 and 1.
        ASSERT_EQ(out[j * 2], in[(2 * (j + 1)) * 2]) << "frame " << j;
        ASSERT_EQ(out[j * 2 + 1], in[(2 * (j + 1)) * 2 + 1]) << "frame " << j;
    }
    // Past the last source frame only zero weights remain.
    EXPECT_EQ(out[198], 0.0f);

    // A smooth signal stretched to a non-whole ratio follows its curve.
    const DxHandleValue longer = MakeFloatSoftSound(2, 44100, 333);
    // 200 frames stretched to 333 is not a whole ratio, so the kernel interpolates.
    ASSERT_EQ(ResampleSoftSound(source, longer), 0);
    const float *stretched = Floats(longer);
    for (int j = 80; j < 250; ++j) {
        // For example, j = 80 maps to source frame 81 × 200 / 333 ≈ 48.65. The range 80..249 stays
        // away from both ends.
        const double position = (j + 1) * 200.0 / 333.0;
        EXPECT_NEAR(stretched[j * 2], std::sin(static_cast<float>(position * 2) * 0.37f) * 0.5f, 0.02) << j;
    }
}

TEST_F(SoftSoundConvertTest, ShapesFormatsAndPlayersAreRefusedWithTheDestinationUntouched) {
    const DxHandleValue a = MakeFloatSoftSound(2, 44100, 100);
    const DxHandleValue same = MakeFloatSoftSound(2, 44100, 100);
    const DxHandleValue otherRate = MakeFloatSoftSound(2, 22050, 50);
    const DxHandleValue mono = MakeFloatSoftSound(1, 44100, 50);
    const DxHandleValue pcm = MakeSoftSound(2, 16, 44100, 100, 0, -1, 0);
    // This is a soft sound handle without sample data of its own, used as a player on both sides
    // of the refused calls.
    const DxHandleValue player = AddHandle(kHandleTypeSoftSound, 0, -1);
    ASSERT_EQ(AddSoftSoundData(player, 1, 2, 16, 44100, 0, 0), 0);
    // The destination is filled with 0.25 so any write by a refused call would show.
    std::fill(Floats(same), Floats(same) + 200, 0.25f);
    const struct {
        int (*operation)(DxHandleValue, DxHandleValue);
        DxHandleValue source, destination;
    } refused[] = {
        {ResampleSoftSound, a, same},         {ResampleSoftSound, a, otherRate},    {ResampleSoftSound, a, mono},
        {ResampleSoftSound, a, player},       {ResampleSoftSound, a, a + 99},       {ConvertSoftSoundToFloat, a, same},
        {ConvertSoftSoundToFloat, pcm, mono}, {ConvertSoftSoundFromFloat, a, same}, {CopySoftSoundData, a, pcm},
        {CopySoftSoundData, player, a},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(c.operation(c.source, c.destination), -1);
    }
    EXPECT_EQ(Floats(same)[0], 0.25f);
    EXPECT_EQ(Floats(same)[199], 0.25f);

    // A copy ignores the rate.
    const DxHandleValue slower = MakeFloatSoftSound(2, 8000, 100);
    std::fill(Floats(a), Floats(a) + 200, -0.5f);
    ASSERT_EQ(CopySoftSoundData(a, slower), 0);
    EXPECT_EQ(Floats(slower)[199], -0.5f);
}

TEST_F(SoftSoundConvertTest, IntegerSamplesRoundTripThroughFloatAndClampWhereTheKernelOvershoots) {
    // Every 8-bit value, silence (128) included, survives the trip.
    const DxHandleValue bytes = MakeSoftSound(1, 8, 22050, 256, 0, -1, 0);
    const DxHandleValue asFloat = MakeFloatSoftSound(1, 22050, 256);
    const DxHandleValue back = MakeSoftSound(1, 8, 22050, 256, 0, -1, 0);
    for (int i = 0; i < 256; ++i) {
        GetSoftSound(bytes)->Data[i] = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(ConvertSoftSoundToFloat(bytes, asFloat), 0);
    // Sample 128 converts to exactly 1/128, not to 0.
    EXPECT_EQ(Floats(asFloat)[128], 0.0078125f);
    ASSERT_EQ(ConvertSoftSoundFromFloat(asFloat, back), 0);
    EXPECT_EQ(std::memcmp(GetSoftSound(back)->Data, GetSoftSound(bytes)->Data, 256), 0);

    // A full-scale square wave rings past full scale: the integer path clamps it.
    const DxHandleValue square = MakeSoftSound(1, 16, 44100, 400, 0, -1, 0);
    auto *samples = reinterpret_cast<int16_t *>(GetSoftSound(square)->Data);
    for (int i = 0; i < 400; ++i) {
        // A full-scale square wave with 20-sample half periods.
        samples[i] = (i / 20) % 2 == 0 ? 32767 : -32768;
    }
    const DxHandleValue resampled = MakeSoftSound(1, 16, 44100, 997, 0, -1, 0);
    // The live handle count must match after resampling, so any temporary sounds the resample
    // makes are freed.
    const int live = GetHandleTypeTable(kHandleTypeSoftSound)->liveCount;
    ASSERT_EQ(ResampleSoftSound(square, resampled), 0);
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeSoftSound)->liveCount, live); // the work sounds are gone
    const auto *out = reinterpret_cast<const int16_t *>(GetSoftSound(resampled)->Data);
    // Both extremes land exactly on the int16 limits, so overshoot was clamped rather than
    // wrapped.
    EXPECT_EQ(*std::max_element(out, out + 997), 32767);
    EXPECT_EQ(*std::min_element(out, out + 997), -32768);
}

} // namespace
