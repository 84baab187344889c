/*
 * Tests loop points and loop areas on sound handles. The fixture loads a 16-bit ramp WAVE whose
 * frame i holds i + 1, so each mixed sample shows which source frame was played. Play mixes blocks
 * and refills streams between them. Each test sets loop values, then compares the mixed left
 * channel with the frame it expects at every position. Memory and Ogg sounds are checked, along
 * with how a loop end moves the read position and which handles refuse loop values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rezov/file/memory_stream.h"
#include "rezov/sound/loop_points.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_converter.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/stream_sound.h"
#include "sound_fixture.h"
#include "support/log_capture.h"
#include "support/ogg_writer.h"
#include "support/wave_writer.h"

namespace {

// Builds on SoundTest, which provides Mix and the sound system these tests run against.
class LoopPointTest : public SoundTest {
protected:
    // Loads a ramp of the given length from memory. The image is kept in wave_ for the life of the
    // fixture.
    DxHandleValue Memory(int64_t frames) {
        wave_ = MakeWave(WaveSpec{}, RampPcm16(frames));
        return LoadSoundFromMemory(wave_.data(), wave_.size(), 1);
    }
    // The left channel of frames mixed in steps, refilling after each.
    std::vector<int16_t> Play(int steps, uint32_t frames = 441) {
        // Output is interleaved stereo, so the left channel is every even index of each mixed
        // block.
        std::vector<int16_t> left;
        for (int step = 0; step < steps; ++step) {
            const std::vector<int16_t> out = Mix(frames);
            for (size_t i = 0; i < out.size(); i += 2) {
                left.push_back(out[i]);
            }
            // Without a refill after each block, a stream sound would run out of decoded data
            // partway through the test.
            UpdateStreamSounds();
        }
        return left;
    }
    // Holds the WAVE image behind the handle that Memory returns.
    std::vector<uint8_t> wave_;
};

// A memory sound given a loop point is rebuilt as a stream under the same handle. Its volume, pan,
// frequency, position and sample count are kept.
TEST_F(LoopPointTest, ALoopPointTurnsAMemorySoundIntoAStreamUnderTheSameHandle) {
    const DxHandleValue handle = Memory(44100);
    SetSoundHandleVolumeLevel(8504, handle);
    SetSoundHandlePan(-2500, handle);
    SetSoundHandleFrequency(22050, handle);
    SetSoundHandlePositionBytes(handle, 4000);
    EXPECT_EQ(SetSoundHandleLoopPointSamples(handle, -1), 0); // clearing converts nothing
    EXPECT_EQ(GetSoundHandle(handle)->IsStream, 0);
    // 44100 equals the sample count, so the last valid loop point is 44099.
    EXPECT_EQ(SetSoundHandleLoopPointSamples(handle, 44100), -1); // not below the total
    EXPECT_EQ(GetSoundHandle(handle)->IsStream, 0);
    ASSERT_EQ(SetSoundHandleLoopPointSamples(handle, 44099), 0);
    SoundHandle *sound = GetSoundHandle(handle);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->IsStream, 1);
    EXPECT_EQ(sound->Sources[0].LoopPoint, 44099);
    EXPECT_EQ(sound->Sources[0].LoopTimes, -1);
    EXPECT_EQ(GetSoundHandleVolumeLevel(handle), 8504);
    EXPECT_EQ(GetSoundHandlePan(handle), -2500);
    EXPECT_EQ(GetSoundHandleFrequency(handle), 22050);
    EXPECT_EQ(GetSoundHandlePositionBytes(handle), 4000);
    EXPECT_EQ(GetSoundHandleSampleCount(handle), 44100);
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeSound)->liveCount, 1); // no scratch handle left behind
}

TEST_F(LoopPointTest, AnAreaPlaysToItsEndAndContinuesAtItsPointAgainAndAgain) {
    const DxHandleValue handle = Memory(20000);
    // An area whose start equals its end, or whose start follows its end, is refused and leaves
    // the sound unchanged.
    EXPECT_EQ(SetSoundHandleLoopAreaSamplesEx(handle, 0, 5000, 5000), -1);
    EXPECT_EQ(SetSoundHandleLoopAreaSamplesEx(handle, 0, 5000, 1000), -1);
    ASSERT_EQ(SetSoundHandleLoopAreaSamplesEx(handle, 0, 1000, 5000), 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 1), 0);
    const std::vector<int16_t> left = Play(40);
    for (size_t i = 0; i < left.size(); ++i) {
        // The first 5000 frames play straight through, then frames 1000..4999 repeat with a period
        // of 4000. For example, i = 6000 gives frame 1000 + 1000 % 4000 = 2000, so the expected
        // sample is 2001.
        const size_t frame = i < 5000 ? i : 1000 + (i - 5000) % 4000;
        ASSERT_EQ(left[i], static_cast<int16_t>(frame + 1)) << i;
    }
}

TEST_F(LoopPointTest, AnOggBgmWithLoopCommentsContinuesAtItsLoopPointWithoutAGap) {
    const std::vector<uint8_t> ogg =
        MakeOggVorbis(ToneSamples(44100, 44100), 2, 44100, {"LOOPSTART=11025", "LOOPLENGTH=22050"});
    // What the decoder gives, read straight through.
    MemoryStream *stream = CreateMemoryStream(ogg.data(), ogg.size());
    SoundConverter converter{};
    ASSERT_EQ(SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), 0, 2, 0),
              0);
    std::vector<int16_t> decoded(44100 * 2);
    // 44100 frames at four bytes each is the whole file. The decoded copy is the reference for the
    // looped playback.
    ASSERT_EQ(ReadSoundConverter(&converter, decoded.data(), 44100 * 4), 44100u * 4);
    TerminateSoundConverter(&converter);
    DeleteMemoryStream(stream);

    const DxHandleValue handle = LoadSoundFromMemory(ogg.data(), ogg.size(), 1);
    ASSERT_GE(handle, 0);
    SoundHandle *sound = GetSoundHandle(handle);
    EXPECT_EQ(sound->IsStream, 1);
    EXPECT_EQ(sound->Sources[0].LoopPoint, 11025);
    EXPECT_EQ(sound->Sources[0].LoopEnd, 33075);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 0), 0);
    std::vector<int16_t> left;
    // 300 blocks of 441 frames is 132300 frames, which covers the run to 33075 and more than four
    // loop passes.
    for (int step = 0; step < 300; ++step) {
        const std::vector<int16_t> out = Mix(441);
        for (size_t i = 0; i < out.size(); i += 2) {
            left.push_back(out[i]);
        }
        UpdateStreamSounds();
    }
    for (size_t i = 0; i < left.size(); ++i) {
        // Frame 33075 maps back to 11025, and later frames wrap with the loop length of 22050.
        const size_t frame = i < 33075 ? i : 11025 + (i - 33075) % 22050;
        ASSERT_EQ(left[i], decoded[frame * 2]) << "output frame " << i;
    }
}

TEST_F(LoopPointTest, ALoopEndBehindWhatWasReadReadsAgainFromThePlayPosition) {
    SetSoundCreateType(2);
    const DxHandleValue handle = Memory(44100 * 3);
    SetSoundCreateType(0);
    SoundHandle *sound = GetSoundHandle(handle);
    ASSERT_EQ(sound->ReadPos, 132300);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0);
    Play(1, 1000);
    const int64_t read = sound->ReadPos;
    ASSERT_LT(read, 40000 * 4);
    // The loop end at 40000 samples is past what has been read, so the read position stays where
    // it was.
    EXPECT_EQ(SetSoundHandleLoopEndSamples(handle, 40000), 0); // beyond what was read: nothing moves
    EXPECT_EQ(sound->ReadPos, read);
    // The loop end at 2000 is behind what was read, so reading restarts at the play position.
    // PlayPos is 4000 there, after the 1000 frames already played.
    EXPECT_EQ(SetSoundHandleLoopEndSamples(handle, 2000), 0);
    EXPECT_EQ(sound->PlayPos, 4000);
    const std::vector<int16_t> left = Play(3, 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(left[i], 1000 + i + 1) << i; // frames 1000..1999, then the data ends
    }
    EXPECT_EQ(left[1000], 0);
}

TEST_F(LoopPointTest, AHandleOfTwoFilesTakesNoLoopValues) {
    // The handle is filled from two memory images, and each loop setter below refuses it.
    const DxHandleValue handle = CreateSoundHandle(0, 0, nullptr);
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    const auto wave = MakeWave(WaveSpec{}, RampPcm16(1000));
    AddStreamSoundMemImage(&params, wave.data(), wave.size(), 0, handle, 2, -1, 0);
    AddStreamSoundMemImage(&params, wave.data(), wave.size(), 0, handle, 2, -1, 0);
    LogCapture log;
    EXPECT_EQ(SetSoundHandleLoopPointSamples(handle, 10), -1);
    EXPECT_EQ(SetSoundHandleLoopEndSamples(handle, 10), -1);
    EXPECT_EQ(SetSoundHandleLoopStartSamples(handle, 10), -1);
    const std::string text = log.Text();
    EXPECT_NE(text.find("二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません"),
              std::string::npos);
    EXPECT_NE(text.find("二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません"),
              std::string::npos);
    EXPECT_EQ(SetSoundHandleLoopPointMs(12345, 10), -1);
}

} // namespace
