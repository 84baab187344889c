/*
 * Tests the software mixer through SoundTest's Mix helper. It covers exact addition of samples,
 * the end and wrap of voices, pan and volume factors, and the limiter's cut and release. It also
 * covers resampling by user frequency and by data rate, buffer locks, sound handles with several
 * voices, and float output. Voice builds a 16-bit buffer, copies the frames into its wave data and
 * keeps it in voices_. TearDown releases those voices before SoundTest's own teardown. The tests
 * read and set OwnMixer's fields directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "sound_fixture.h"
#include "support/wave_writer.h"

namespace {

class OwnMixerTest : public SoundTest {
protected:
    // A voice of its own over the given 16-bit frames.
    SoundBuffer *Voice(const std::vector<uint8_t> &pcm, int channels = 2, uint32_t rate = 44100) {
        auto voice = std::make_unique<SoundBuffer>();
        std::memset(voice.get(), 0, sizeof(SoundBuffer));
        const uint16_t align = static_cast<uint16_t>(channels * 2);
        // Block align is channels × 2 and the byte rate is rate × align; for example, stereo at
        // 44100 gives 4 and 176400.
        const WAVEFORMATEX format{1, static_cast<uint16_t>(channels), rate, rate * align, align, 16, 0};
        EXPECT_EQ(CreateSoundBuffer(voice.get(), static_cast<int64_t>(pcm.size()), &format, nullptr, 0, 0, 0), 0);
        std::memcpy(voice->WaveData->data, pcm.data(), pcm.size());
        voices_.push_back(std::move(voice));
        return voices_.back().get();
    }
    void TearDown() override {
        // Each voice is released before the base teardown runs.
        for (auto &voice : voices_) {
            ReleaseSoundBuffer(voice.get());
        }
        SoundTest::TearDown();
    }
    std::vector<std::unique_ptr<SoundBuffer>> voices_;
};

TEST_F(OwnMixerTest, AddsSamplesExactlyAndEndsANonLoopingVoiceWhereItsDataEnds) {
    SoundBuffer *voice = Voice(RampPcm16(10));
    ASSERT_EQ(PlaySoundBuffer(voice, 0), 0);
    // A 10-frame ramp whose left channel holds i + 1 and right channel -(i + 1); past frame 10,
    // that is from sample index 20 on, the block must be silent.
    const std::vector<int16_t> out = Mix(480);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(out[i * 2], i + 1);
        EXPECT_EQ(out[i * 2 + 1], -(i + 1));
    }
    for (size_t i = 20; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0) << i;
    }
    // The voice stops, leaves the mix list and keeps its position at the data's end, 10.
    EXPECT_EQ(voice->Playing, 0);
    EXPECT_EQ(voice->InMixList, 0);
    EXPECT_EQ(voice->Position, 10);
    EXPECT_EQ(GetSoundBufferStatus(voice), 0);
}

TEST_F(OwnMixerTest, ALoopingVoiceShorterThanTheBlockWrapsAsOftenAsNeeded) {
    SoundBuffer *voice = Voice(RampPcm16(7));
    PlaySoundBuffer(voice, 1);
    // A 7-frame loop over 100 frames: frame i holds i % 7 + 1, and the position ends at 100 % 7 =
    // 2.
    const std::vector<int16_t> out = Mix(100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(out[i * 2], i % 7 + 1) << i;
    }
    EXPECT_EQ(voice->Position, 100 % 7);
}

TEST_F(OwnMixerTest, PanSilencesTheFarChannelAndMonoFeedsBoth) {
    SoundBuffer *right = Voice(ConstantPcm16(4, 1000, 1), 1);
    // A pan of 10000 gives factor 1.0, so a mono voice of 1000 reaches only the right channel.
    SetSoundBufferPan(right, 10000);
    EXPECT_EQ(right->PanFactor, 1.0f);
    PlaySoundBuffer(right, 1);
    std::vector<int16_t> out = Mix(4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1000);
    StopSoundBuffer(right, 0);

    SoundBuffer *left = Voice(ConstantPcm16(4, 1000, 1), 1);
    SetSoundBufferPan(left, -10000);
    PlaySoundBuffer(left, 1);
    out = Mix(4);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 0);

    SetSoundBufferPan(left, -600);
    // A pan of -600 gives -(1 − 10^(-600/2000)), about -0.499; a volume of 600 gives 10^0.3 ≈
    // 1.995, and -10000 gives 0.
    EXPECT_NEAR(left->PanFactor, -(1 - std::pow(10.0, -0.3)), 1e-6);
    SetSoundBufferVolumeAll(left, 600);
    EXPECT_NEAR(left->VolumeFactor, 1.995, 0.001);
    SetSoundBufferVolumeAll(left, -10000);
    EXPECT_EQ(left->VolumeFactor, 0.0f);
    // Channel indices 8 and -1 are refused with -1.
    EXPECT_EQ(SetSoundBufferChannelVolume(left, 8, 0), -1);
    EXPECT_EQ(SetSoundBufferChannelVolume(left, -1, 0), -1);
}

TEST_F(OwnMixerTest, TheLimiterCutsPeaksAndRecoversOverHalfASecond) {
    // Two full-scale voices sum to 65534. The limiter halves that to 32767 and starts its release
    // from gain 0.5.
    PlaySoundBuffer(Voice(ConstantPcm16(44100, 32767)), 0);
    PlaySoundBuffer(Voice(ConstantPcm16(1, 32767)), 0);
    std::vector<int16_t> out = Mix(2);
    EXPECT_EQ(out[0], 32767); // 65534 at gain 0.5
    EXPECT_EQ(OwnMixer.limiterActive, 1);
    EXPECT_FLOAT_EQ(OwnMixer.limiterStartGain, 0.5f);
    // Alone, 32767 rises with the gain: halfway through the release it is at 0.75.
    out = Mix(11024);
    EXPECT_NEAR(out.back(), 32767 * 0.75, 2);
    out = Mix(11025);
    // After another 11025 frames the release is over and full scale passes unchanged.
    EXPECT_EQ(OwnMixer.limiterActive, 0);
    EXPECT_EQ(Mix(1)[0], 32767);
}

TEST_F(OwnMixerTest, AUserFrequencyOfTwiceTheRateStepsTwoFramesPerOutputFrame) {
    SoundBuffer *voice = Voice(RampPcm16(100));
    // 88200 over 44100 Hz data steps two frames per output frame, so output i is ramp frame 2i,
    // holding 2i + 1.
    SetSoundBufferFrequency(voice, 88200);
    EXPECT_EQ(voice->Resampling, 1);
    PlaySoundBuffer(voice, 0);
    const std::vector<int16_t> out = Mix(10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(out[i * 2], 2 * i + 1);
    }
    // A frequency of 0 resets UserFrequency to -1, and the reported frequency falls back to the
    // data's 44100.
    SetSoundBufferFrequency(voice, 0);
    EXPECT_EQ(voice->UserFrequency, -1);
    int frequency = 0;
    GetSoundBufferFrequency(voice, &frequency);
    EXPECT_EQ(frequency, 44100);
}

TEST_F(OwnMixerTest, DataAtAnotherRateIsInterpolated) {
    // 22050 Hz data at a 44100 Hz device: every second frame lies halfway.
    SoundBuffer *voice = Voice(Pcm16({0, 0, 100, 100, 200, 200}), 2, 22050);
    PlaySoundBuffer(voice, 0);
    // Input frames 0, 100, 200 land on even output frames; odd output frames take the midpoint,
    // such as 50 and 150.
    const std::vector<int16_t> out = Mix(8);
    const int16_t expected[] = {0, 50, 100, 150, 200, 100, 0, 0}; // the last frame leans toward silence
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i * 2], expected[i]) << i;
    }
    EXPECT_EQ(voice->Playing, 0);
}

TEST_F(OwnMixerTest, LockSplitsAtTheEndOfTheDataAndRefusesRangesOutside) {
    SoundBuffer *voice = Voice(RampPcm16(1000));
    void *part1 = nullptr, *part2 = nullptr;
    int64_t size1 = 0, size2 = 0;
    // 1000 frames are 4000 bytes. A 4000-byte lock from byte 3200 splits into 800 bytes up to the
    // end and 3200 from the start.
    ASSERT_EQ(LockSoundBuffer(voice, 800 * 4, 1000 * 4, &part1, &size1, &part2, &size2), 0);
    EXPECT_EQ(part1, voice->WaveData->data + 3200);
    EXPECT_EQ(size1, 800);
    EXPECT_EQ(part2, voice->WaveData->data);
    EXPECT_EQ(size2, 3200);
    // An offset equal to the size, or a length past it, is refused; the last frame's offset, 3996,
    // is a valid position.
    EXPECT_EQ(LockSoundBuffer(voice, 4000, 4, &part1, &size1, &part2, &size2), -1);
    EXPECT_EQ(LockSoundBuffer(voice, 0, 4004, &part1, &size1, &part2, &size2), -1);
    EXPECT_EQ(SetSoundBufferPosition(voice, 4000), -1);
    EXPECT_EQ(SetSoundBufferPosition(voice, 3996), 0);
}

TEST_F(OwnMixerTest, ThreeVoicesOverlapAndAFourthPlayRestartsTheFirst) {
    // A 1000-frame wave of constant 100, loaded into three voices.
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, ConstantPcm16(1000, 100));
    const DxHandleValue handle = LoadSoundFromMemory3Voices(wave.data(), wave.size());
    ASSERT_GE(handle, 0);
    SoundHandle *sound = GetSoundHandle(handle);
    ASSERT_EQ(sound->VoiceCount, 3);
    std::vector<int16_t> out;
    // Each play starts the next voice, and 100 frames are mixed between plays. The first play's
    // voice is then at 300, the second at 200 and the third at 100.
    for (int play = 0; play < 3; ++play) {
        ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
        out = Mix(100);
    }
    EXPECT_EQ(out[0], 300); // all three sound together
    EXPECT_EQ(sound->Voices[1].Position, 300);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    // The fourth play comes back to the first play's voice, Voices[1], and restarts it. The mix
    // still sums three voices of 100.
    EXPECT_EQ(sound->CurrentVoice, 1);
    EXPECT_EQ(sound->Voices[1].Position, 0); // the first play's voice starts over
    EXPECT_EQ(sound->Voices[2].Position, 200);
    out = Mix(1);
    EXPECT_EQ(out[0], 300);

    // One voice: playing it again without the top flag changes nothing.
    const DxHandleValue single = LoadSoundFromMemory(wave.data(), wave.size(), 1);
    PlaySoundHandle(single, kSoundPlayBack, 1);
    Mix(50);
    // Played again with 0 while playing, the single voice keeps its position 50; with 1 it
    // restarts at 0.
    EXPECT_EQ(PlaySoundHandle(single, kSoundPlayBack, 0), 0);
    EXPECT_EQ(GetSoundHandle(single)->Voices[0].Position, 50);
    EXPECT_EQ(PlaySoundHandle(single, kSoundPlayBack, 1), 0);
    EXPECT_EQ(GetSoundHandle(single)->Voices[0].Position, 0);
}

TEST_F(OwnMixerTest, FloatOutputScalesFullScaleToOne) {
    // Float mode maps full scale to 1, so -16384 becomes -16384 / 32768 = -0.5. Both modes are set
    // back afterwards so later tests mix integers.
    OwnMixer.floatMode = 1;
    OwnMixer.output.isFloat = 1;
    PlaySoundBuffer(Voice(ConstantPcm16(4, -16384)), 0);
    std::vector<float> out(8, 0.0f);
    auto *bytes = reinterpret_cast<uint8_t *>(out.data());
    ASSERT_EQ(MixOwnSoundBuffers(bytes, bytes + 4, 8, 4), 0);
    EXPECT_FLOAT_EQ(out[0], -0.5f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
    OwnMixer.floatMode = 0;
    OwnMixer.output.isFloat = 0;
}

} // namespace
