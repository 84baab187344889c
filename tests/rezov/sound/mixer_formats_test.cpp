/*
 * Tests how the mixer reads each PCM input format and writes each device format. A fixture builds
 * voices, mixes them into raw byte buffers, and restores the global mixer settings after each
 * test. Voice creates a SoundBuffer from a PCM header, copies the given bytes in and keeps
 * ownership until TearDown releases it. MixRaw prefills its buffer with 0xEE so any byte the mixer
 * skips stays visible. The tests compare the plain and specialised loops, check decoding, encoding
 * and clamping under a huge gain, and check growth of the work area.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "rezov/sound/sound_buffer.h"
#include "sound_fixture.h"

namespace {

class MixerFormatTest : public SoundTest {
protected:
    // Releases every voice, then clears the loop choice and float mode and puts back the output
    // saved in SetUp, so later tests start from the fixture's defaults.
    void TearDown() override {
        for (auto &voice : voices_) {
            ReleaseSoundBuffer(voice.get());
        }
        OwnMixerPlainLoops = 0;
        OwnMixer.floatMode = 0;
        OwnMixer.output = saved_;
        SoundTest::TearDown();
    }
    void SetUp() override {
        SoundTest::SetUp();
        // Kept so TearDown can undo the channel and bit widths that the tests write into the
        // output.
        saved_ = OwnMixer.output;
    }

    SoundBuffer *Voice(const std::vector<uint8_t> &data, int channels, int bits, uint32_t rate = 44100) {
        auto voice = std::make_unique<SoundBuffer>();
        std::memset(voice.get(), 0, sizeof(SoundBuffer));
        // The header is a PCM tag of 1, the channel count, the rate, the byte rate, the block
        // align and the bits. For example, 2 channels of 24 bits give an align of 6 and 44100 × 6
        // = 264600 bytes per second.
        const auto align = static_cast<uint16_t>(channels * (bits / 8));
        const WAVEFORMATEX format{1,     static_cast<uint16_t>(channels), rate, rate * align,
                                  align, static_cast<uint16_t>(bits),     0};
        EXPECT_EQ(CreateSoundBuffer(voice.get(), static_cast<int64_t>(data.size()), &format, nullptr, 0, 0, 0), 0);
        std::memcpy(voice->WaveData->data, data.data(), data.size());
        voices_.push_back(std::move(voice));
        return voices_.back().get();
    }

    // Raw device bytes of frames frames with the given slot layout.
    std::vector<uint8_t> MixRaw(uint32_t frames, int slotBytes, int channels) {
        std::vector<uint8_t> out(static_cast<size_t>(frames) * slotBytes * channels, 0xEE);
        // The right slot starts one slot after the left one, and both advance by a whole frame.
        // With 4-byte float slots in stereo, the stride is 8 and 700 frames fill 5600 bytes.
        EXPECT_EQ(MixOwnSoundBuffers(out.data(), out.data() + slotBytes, slotBytes * channels, frames), 0);
        return out;
    }

    // Clears the limiter so each run starts at the same gain; otherwise the second run of a
    // comparison would start from the first run's limiter state.
    void ResetLimiter() {
        OwnMixer.limiterActive = 0;
        OwnMixer.limiterFrameCount = 0;
        OwnMixer.limiterStartGain = 0;
    }

    std::vector<std::unique_ptr<SoundBuffer>> voices_;
    OwnMixerOutput saved_{};
};

TEST_F(MixerFormatTest, TheSpecialisedLoopsEqualThePlainLoopsForEveryFormat) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // Uses a fixed-seed linear congruential step, so every run gets the same pseudo-random
        // sample bytes from bits 16 to 23 of the state.
        seed = seed * 1103515245 + 12345;
        return static_cast<uint8_t>(seed >> 16);
    };
    int cases = 0;
    for (int floatMode : {0, 1}) {
        for (int channels : {1, 2, 3}) {
            for (int bits : {8, 16, 24}) {
                for (uint32_t rate : {44100u, 22050u}) {
                    for (int frequency : {0, 88200}) {
                        for (int level : {0, -600}) {
                            for (int pan : {0, 3000, -10000}) {
                                for (int loop : {0, 1}) {
                                    // Each source holds 300 frames. Over the 1033 mixed frames an
                                    // unlooped voice can end partway through, and a looped one
                                    // wraps.
                                    std::vector<uint8_t> data(static_cast<size_t>(300 * channels * (bits / 8)));
                                    for (uint8_t &byte : data) {
                                        byte = next();
                                    }
                                    std::vector<uint8_t> results[2];
                                    int64_t positions[2] = {};
                                    double fractions[2] = {};
                                    // The plain loops run first and fill results[1]; the
                                    // specialised loops fill results[0].
                                    for (int plain : {1, 0}) {
                                        OwnMixerPlainLoops = plain;
                                        OwnMixer.floatMode = floatMode;
                                        OwnMixer.output.isFloat = floatMode;
                                        ResetLimiter();
                                        SoundBuffer *voice = Voice(data, channels, bits, rate);
                                        SetSoundBufferVolumeAll(voice, level);
                                        SetSoundBufferPan(voice, pan);
                                        if (frequency != 0) {
                                            SetSoundBufferFrequency(voice, frequency);
                                        }
                                        PlaySoundBuffer(voice, loop);
                                        results[plain] = MixRaw(700, floatMode != 0 ? 4 : 2, 2);
                                        // A second, shorter mix checks that position state carried
                                        // between calls gives the same bytes in both loops.
                                        const std::vector<uint8_t> more = MixRaw(333, floatMode != 0 ? 4 : 2, 2);
                                        results[plain].insert(results[plain].end(), more.begin(), more.end());
                                        // Whole and fractional positions must match too, so both
                                        // loops step through the source identically.
                                        positions[plain] = voice->Position;
                                        fractions[plain] = voice->FracPosition;
                                        StopSoundBuffer(voice, 0);
                                    }
                                    ASSERT_EQ(results[0], results[1])
                                        << "float " << floatMode << " channels " << channels << " bits " << bits
                                        << " rate " << rate << " frequency " << frequency << " level " << level
                                        << " pan " << pan << " loop " << loop;
                                    ASSERT_EQ(positions[0], positions[1]);
                                    ASSERT_EQ(fractions[0], fractions[1]);
                                    ++cases;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // There are 2 × 3 × 3 × 2 × 2 × 2 × 3 × 2 = 864 combinations.
    EXPECT_EQ(cases, 2 * 3 * 3 * 2 * 2 * 2 * 3 * 2);
}

TEST_F(MixerFormatTest, ReadsEightAndTwentyFourBitDataAndTheFirstTwoOfMoreChannels) {
    // The output interleaves left and right, so the even indices are left samples of successive
    // frames.
    SoundBuffer *eight = Voice({128, 0, 255}, 1, 8);
    PlaySoundBuffer(eight, 0);
    std::vector<int16_t> out = Mix(3);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[2], -32768);
    EXPECT_EQ(out[4], 32767);
    EXPECT_EQ(out[1], out[0]); // mono feeds both sides

    // The lowest byte of a 24-bit sample is dropped.
    SoundBuffer *wide = Voice({0xFF, 0x34, 0x12, 0x00, 0x00, 0x80}, 2, 24);
    PlaySoundBuffer(wide, 0);
    out = Mix(1);
    // The bytes FF 34 12 give 0x1234 once FF is dropped, and 00 00 80 gives 0x8000, which is
    // -32768.
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_EQ(out[1], -32768);

    // The two frames are (1,2,3) and (4,5,6); only the first two channels reach left and right.
    SoundBuffer *three = Voice({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, 3, 16);
    PlaySoundBuffer(three, 0);
    out = Mix(2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(out[3], 5);
}

TEST_F(MixerFormatTest, WritesEachDeviceFormat) {
    struct Case {
        const char *name;
        uint16_t channels, containerBits;
        int validBits;
        int slotBytes;
        std::vector<uint8_t> expected; // the first frame's bytes
    };
    // Left 0x1234, right -2 (0xFFFE).
    const Case cases[] = {
        {"16-bit stereo", 2, 16, 16, 2, {0x34, 0x12, 0xFE, 0xFF}},
        {"mono takes the mean", 1, 16, 16, 2, {0x19, 0x09}},
        {"24-bit packed", 2, 24, 24, 3, {0x00, 0x34, 0x12, 0x00, 0xFE, 0xFF}},
        {"24 bits in 32", 2, 32, 24, 4, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFE, 0xFF}},
        {"32-bit", 2, 32, 32, 4, {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0xFE, 0xFF}},
        {"another width writes nothing", 2, 32, 20, 4, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    // Mono gets (4660 - 2) / 2 = 2329 = 0x0919, written as 19 09. Wider slots carry the 16-bit
    // value in their top bytes with zeros below it. A valid width of 20 leaves the 0xEE fill.
    for (const Case &c : cases) {
        OwnMixer.output.channels = c.channels;
        OwnMixer.output.containerBits = c.containerBits;
        OwnMixer.output.validBits = c.validBits;
        SoundBuffer *voice = Voice({0x34, 0x12, 0xFE, 0xFF}, 2, 16);
        // Looping keeps the one-frame voice playing for the second mixed frame; only the first
        // frame is compared.
        PlaySoundBuffer(voice, 1);
        const std::vector<uint8_t> out = MixRaw(2, c.slotBytes, c.channels);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.slotBytes * c.channels), c.expected) << c.name;
        StopSoundBuffer(voice, 0);
    }
}

TEST_F(MixerFormatTest, AVolumeWithoutCeilingStaysInRangeAndIsLimited) {
    for (int plain : {1, 0}) {
        OwnMixerPlainLoops = plain;
        ResetLimiter();
        SoundBuffer *loud = Voice({0xFF, 0x7F, 0x00, 0x80}, 2, 16);
        SoundBuffer *also = Voice({0xFF, 0x7F, 0x00, 0x80}, 2, 16, 22050);
        SetSoundBufferVolumeAll(loud, 40000); // a gain of 10^20
        SetSoundBufferVolumeAll(also, 40000);
        PlaySoundBuffer(loud, 1);
        PlaySoundBuffer(also, 1);
        const std::vector<int16_t> out = Mix(4);
        // Both loop kinds must clamp the amplified samples into the 16-bit range.
        EXPECT_EQ(out[0], 32767);
        EXPECT_LE(out[1], -32767); // scaled by the left side's gain
        StopSoundBuffer(loud, 0);
        StopSoundBuffer(also, 0);
    }
}

TEST_F(MixerFormatTest, ALargerRequestGrowsTheWorkArea) {
    const uint32_t before = OwnMixer.workCapacity;
    std::vector<uint8_t> data(8 * 4);
    // Each frame's left sample gets low byte 4k + 1 and high byte 0, so each output value shows
    // which source frame was read.
    for (size_t i = 0; i < data.size(); i += 2) {
        data[i] = static_cast<uint8_t>(i + 1);
    }
    PlaySoundBuffer(Voice(data, 2, 16), 1);
    const std::vector<int16_t> out = Mix(before * 3 + 5);
    EXPECT_EQ(OwnMixer.workCapacity, before * 3 + 5);
    // The last frame n = before × 3 + 4 reads source frame n % 8. With a capacity of 1024, n =
    // 3076 reads frame 4, whose left byte is data[16] = 17.
    EXPECT_EQ(out[(before * 3 + 4) * 2], static_cast<int16_t>(data[((before * 3 + 4) % 8) * 4]));
    Mix(10); // smaller requests reuse it
    EXPECT_EQ(OwnMixer.workCapacity, before * 3 + 5);
}

} // namespace
