/*
 * Plays streamed sounds held compressed in memory through the mixer and the refill pass. It checks
 * sample by sample that sources follow each other, loops wrap and streams end. StreamRefillTest
 * builds each stream by creating an empty handle, adding one memory image per source and preparing
 * it, which writes the first part of the ring ahead. PlayOut alternates Mix with
 * UpdateStreamSounds, since the fixture leaves the stream steps to the test, so a refill that
 * comes too late shows as a gap or a wrong value. Runs collapses the left channel into runs of
 * equal values, so constant-valued sources can be checked by length.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "rezov/sound/platform_decoders.h"
#include "rezov/sound/sound_control.h"
#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"
#include "rezov/sound/stream_sound.h"
#include "sound_fixture.h"
#include "support/log_capture.h"
#include "support/sound_tools.h"
#include "support/wave_writer.h"

namespace {

class StreamRefillTest : public SoundTest {
protected:
    // A stream held compressed in memory, one source per image.
    DxHandleValue Stream(const std::vector<std::vector<uint8_t>> &images) {
        // The handle starts empty, and PrepareStreamSound follows the last added source.
        const DxHandleValue handle = CreateSoundHandle(0, 0, nullptr);
        SoundLoadParams params{};
        InitSoundLoadParams(&params);
        for (const auto &image : images) {
            // Each image becomes the next source; a format mismatch or a fourth source would fail
            // here.
            EXPECT_EQ(AddStreamSoundMemImage(&params, image.data(), image.size(), 0, handle, 2, -1, 0), 0);
        }
        EXPECT_EQ(PrepareStreamSound(handle, 0), 0);
        return handle;
    }

    // Mixes in 10 ms steps with a refill pass after each until the sound has
    // stopped; the left channel of everything mixed.
    std::vector<int16_t> PlayOut(DxHandleValue handle, int limitSteps = 2000) {
        std::vector<int16_t> left;
        // 441 frames is 10 ms at 44100 Hz, so the default 2000 steps allow 20 s; the loop ends as
        // soon as the handle stops playing.
        for (int step = 0; step < limitSteps && IsSoundHandlePlaying(handle) == 1; ++step) {
            const std::vector<int16_t> out = Mix(441);
            // Even indexes of the interleaved stereo output are the left channel.
            for (size_t i = 0; i < out.size(); i += 2) {
                left.push_back(out[i]);
            }
            // The refill follows each mix, so the ring is topped up before the next 10 ms is read.
            UpdateStreamSounds();
        }
        return left;
    }

    // Runs of equal values: (value, count).
    static std::vector<std::pair<int, int>> Runs(const std::vector<int16_t> &samples) {
        std::vector<std::pair<int, int>> runs;
        for (int16_t sample : samples) {
            // A new run starts whenever the value changes; empty input gives no runs.
            if (runs.empty() || runs.back().first != sample) {
                runs.push_back({sample, 0});
            }
            runs.back().second += 1;
        }
        return runs;
    }
};

TEST_F(StreamRefillTest, ThreeSourcesPlayInTurnAndTheStreamStopsItself) {
    const int frames[] = {13230, 20000, 9001};
    const DxHandleValue handle = Stream({MakeWave(WaveSpec{}, ConstantPcm16(frames[0], 1000)),
                                         MakeWave(WaveSpec{}, ConstantPcm16(frames[1], 2000)),
                                         MakeWave(WaveSpec{}, ConstantPcm16(frames[2], 3000))});
    SoundHandle *sound = GetSoundHandle(handle);
    // 13230 + 20000 + 9001 = 42231 frames across the three sources.
    EXPECT_EQ(sound->TotalSamples, 13230 + 20000 + 9001);
    // 0.75 × 176400 bytes per second = 132300.
    EXPECT_EQ(sound->StreamWritePos, 132300); // 0.75 s written ahead
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 0), 0);
    const auto runs = Runs(PlayOut(handle));
    ASSERT_GE(runs.size(), 3u);
    // Each source's constant value lasts exactly its frame count, so no frame is lost or repeated
    // at either switch.
    EXPECT_EQ(runs[0], std::make_pair(1000, frames[0]));
    EXPECT_EQ(runs[1], std::make_pair(2000, frames[1]));
    EXPECT_EQ(runs[2], std::make_pair(3000, frames[2]));
    for (size_t i = 3; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, 0); // then only silence
    }
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    // Reaching the end stops the stream by itself and sets EndedOnce.
    EXPECT_EQ(sound->StreamStarted, 0);
    EXPECT_EQ(sound->EndedOnce, 1);
}

TEST_F(StreamRefillTest, TheLoopPlayTypeWrapsFromTheLastSourceToTheFirstWithoutAGap) {
    const DxHandleValue handle =
        Stream({MakeWave(WaveSpec{}, ConstantPcm16(30000, 1000)), MakeWave(WaveSpec{}, ConstantPcm16(30000, 2000))});
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayLoop, 0), 0);
    // Two 30000-frame sources make a 60000-frame round; 400 steps of 441 frames are 176400 frames,
    // nearly three rounds.
    const auto runs = Runs(PlayOut(handle, 400)); // 4 s: two rounds and more
    ASSERT_GE(runs.size(), 4u);
    // The last run is left out because mixing stops partway through it. Every full run alternates
    // 1000 and 2000 at 30000 frames, including the wrap from the second source back to the first.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, i % 2 == 0 ? 1000 : 2000) << i;
        EXPECT_EQ(runs[i].second, 30000) << i;
    }
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
    // Stopping at the end lets it play its data out.
    EXPECT_EQ(StopStreamSound(handle, 1), 0);
    PlayOut(handle);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
}

TEST_F(StreamRefillTest, AnEightBitStreamEndsOnSilenceOf127) {
    WaveSpec spec;
    spec.channels = 1;
    spec.bits = 8;
    // Mono 8-bit has one byte per frame: byte 999 is the last of the data, and byte 1000, just
    // past it, holds 127.
    const DxHandleValue handle = Stream({MakeWave(spec, std::vector<uint8_t>(1000, 200))});
    SoundHandle *sound = GetSoundHandle(handle);
    EXPECT_EQ(sound->Voices[0].WaveData->data[1000], 127);
    EXPECT_EQ(sound->Voices[0].WaveData->data[999], 200);
}

TEST_F(StreamRefillTest, PositionsAreBytesOfDecodedData) {
    const DxHandleValue handle = Stream({MakeWave(WaveSpec{}, RampPcm16(44100 * 2))});
    // Byte positions count decoded frames of four bytes; -4 and one frame past the 2 s end (352800
    // + 4) are refused.
    EXPECT_EQ(SetStreamSoundPositionBytes(handle, 0, -4), -1);
    EXPECT_EQ(SetStreamSoundPositionBytes(handle, 0, 44100 * 2 * 4 + 4), -1);
    // 1500 ms is frame 66150, whose ramp value is 66150 % 30000 + 1 = 6151.
    ASSERT_EQ(SetSoundHandlePositionMs(handle, 1500), 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 0), 0);
    EXPECT_EQ(Mix(1)[0], (44100 * 3 / 2) % 30000 + 1);
    Mix(99);
    // After 1 + 99 mixed frames the position is (66150 + 100) × 4 = 265000 bytes, and 66250 frames
    // are 1502.3 ms, read as 1502.
    EXPECT_EQ(GetStreamSoundPositionBytes(handle), (44100 * 3 / 2 + 100) * 4);
    EXPECT_EQ(GetSoundHandlePositionMs(handle), 1502);
    // Playing it again without the top flag changes nothing and answers -1.
    EXPECT_EQ(PlayStreamSound(handle, kSoundPlayBack, 0), -1);
    StopSoundHandle(handle);
    PlaySoundHandle(handle, kSoundPlayBack, 0); // resumes where it stopped
    // It resumes at frame 66250, whose ramp value is 6251.
    EXPECT_EQ(Mix(1)[0], (44100 * 3 / 2 + 100) % 30000 + 1);
    PlaySoundHandle(handle, kSoundPlayBack, 1); // the top flag starts over
    // Frame 0 reads 1.
    EXPECT_EQ(Mix(1)[0], 1);

    const DxHandleValue twoSources =
        Stream({MakeWave(WaveSpec{}, RampPcm16(100)), MakeWave(WaveSpec{}, RampPcm16(100))});
    // With two sources even byte 0 is refused.
    EXPECT_EQ(SetStreamSoundPositionBytes(twoSources, 0, 0), -1);
}

TEST_F(StreamRefillTest, SourcesMustShareOneFormatAndAreLimitedToThree) {
    LogCapture log;
    const auto wave = MakeWave(WaveSpec{}, RampPcm16(100));
    WaveSpec mono;
    mono.channels = 1;
    const DxHandleValue handle = Stream({wave});
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    const auto other = MakeWave(mono, RampPcm16(50));
    // A mono image on a stereo stream is refused and logged; the message says data of different
    // formats cannot be used together.
    EXPECT_EQ(AddStreamSoundMemImage(&params, other.data(), other.size(), 0, handle, 2, -1, 0), -1);
    EXPECT_NE(log.Text().find("フォーマットの違う音声データは同時に使うことは出来ません"), std::string::npos);
    // Two more images of the same format bring the stream to three sources. A fourth is refused
    // with a log that the stream's control area is full.
    EXPECT_EQ(AddStreamSoundMemImage(&params, wave.data(), wave.size(), 0, handle, 2, -1, 0), 0);
    EXPECT_EQ(AddStreamSoundMemImage(&params, wave.data(), wave.size(), 0, handle, 2, -1, 0), 0);
    EXPECT_EQ(AddStreamSoundMemImage(&params, wave.data(), wave.size(), 0, handle, 2, -1, 0), -1);
    EXPECT_NE(log.Text().find("ストリーム風サウンドの制御データ領域がいっぱいです"), std::string::npos);
    // Stream handles cannot be duplicated.
    EXPECT_EQ(DuplicateSoundHandle(handle), -1);
}

TEST_F(StreamRefillTest, ALoopAreaWrapsFromItsEndToItsStartAndPositionsFollow) {
    const DxHandleValue handle = CreateSoundHandle(0, 0, nullptr);
    SoundLoadParams params{};
    InitSoundLoadParams(&params);
    const auto wave = MakeWave(WaveSpec{}, RampPcm16(10000));
    ASSERT_EQ(AddStreamSoundMemImage(&params, wave.data(), wave.size(), 0, handle, 2, -1, 0), 0);
    SoundHandle *sound = GetSoundHandle(handle);
    // A loop from frame 2000 to 6000, set before PrepareStreamSound writes the first data; with
    // LoopTimes -1 the sound still plays after four and a half rounds.
    sound->Sources[0].LoopTimes = -1;
    sound->Sources[0].LoopPoint = 2000;
    sound->Sources[0].LoopEnd = 6000;
    ASSERT_EQ(PrepareStreamSound(handle, 0), 0);
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 0), 0);
    std::vector<int16_t> left;
    // 20 steps of 400 frames mix 8000 frames.
    for (int step = 0; step < 20; ++step) {
        const std::vector<int16_t> out = Mix(400);
        for (size_t i = 0; i < out.size(); i += 2) {
            left.push_back(out[i]);
        }
        UpdateStreamSounds();
    }
    // 8000 frames: 0..5999, then 2000..3999.
    EXPECT_EQ(GetStreamSoundPositionBytes(handle), 4000 * 4);
    // 40 more steps bring the total to 24000 frames.
    for (int step = 0; step < 40; ++step) {
        const std::vector<int16_t> out = Mix(400);
        for (size_t i = 0; i < out.size(); i += 2) {
            left.push_back(out[i]);
        }
        UpdateStreamSounds();
    }
    ASSERT_EQ(left.size(), 24000u);
    for (int i = 0; i < 24000; ++i) {
        // Output frame i plays source frame i up to 5999, then 2000 + (i − 6000) mod 4000. All
        // frames stay under 30000, so the ramp value is frame + 1.
        const int frame = i < 6000 ? i : 2000 + (i - 6000) % 4000;
        ASSERT_EQ(left[i], frame + 1) << "output frame " << i;
    }
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1);
}

// A low-bitrate MP3 streamed from memory plays to its end: the length the
// stream states is the decode's, and sound goes on until that length.
TEST_F(StreamRefillTest, ALowBitrateMp3StreamPlaysToItsStatedEnd) {
    // 80000 frames of 8 kHz mono is 10 s, encoded at 8 kbit/s.
    const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(80000, 1, 8000), 1, 8000, 8);
    ASSERT_GT(mp3.size(), 5000u) << "lame is needed";
    // The MP3 path needs the ACM functions loaded; they are released only after the handle is
    // gone.
    ASSERT_EQ(LoadAcmFunctions(), 0);
    const DxHandleValue handle = Stream({mp3});
    SoundHandle *sound = GetSoundHandle(handle);
    const int64_t total = sound->TotalSamples;
    EXPECT_GE(total, 80000);
    // 80000 + 2 × 576 + 1152 = 82304 frames at most.
    EXPECT_LE(total, 80000 + 2 * 576 + 1152); // the encoder's delay and padding at most
    ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 0), 0);
    const std::vector<int16_t> left = PlayOut(handle, 2000);
    size_t last = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        // Keeps the index of the last nonzero left sample, or 0 if all were silent.
        last = left[i] != 0 ? i : last;
    }
    // Mixed at 44,100 Hz: the last sound lies within 10 ms of the stated end.
    const double end = static_cast<double>(total) * 44100 / 8000;
    EXPECT_NEAR(static_cast<double>(last), end, 441.0);
    EXPECT_EQ(IsSoundHandlePlaying(handle), 0);
    DeleteHandle(handle, 0, 0); // before the codec table goes
    ReleaseAcmFunctions();
}

// MP3s loaded whole and streamed state the length of libmpg123's own decode
// and sound until that end: a low bitrate (10 s at 8 kbit/s, 8 kHz mono,
// whose decode far outgrows each chunk fed), and half a second whose encoder
// delay and padding are a good part of the frames.
TEST_F(StreamRefillTest, Mp3sLoadedWholeOrStreamedHaveMpg123sLengthAndPlayToTheirEnd) {
    struct Case {
        const char *name;
        int frames, rate, channels, kbps;
    };
    ASSERT_EQ(LoadAcmFunctions(), 0);
    for (const Case &c :
         {Case{"10 s at 8 kbit/s", 80000, 8000, 1, 8}, Case{"0.5 s at 128 kbit/s", 22050, 44100, 2, 128}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> mp3 = EncodeMp3(SweepPcm(c.frames, c.channels, c.rate), c.channels, c.rate, c.kbps);
        ASSERT_GT(mp3.size(), 5000u) << "lame is needed";
        // The plain libmpg123 decode gives 2-byte samples, so frames = bytes / (2 × channels); it
        // must hold at least the encoded frame count.
        const int64_t frames = static_cast<int64_t>(BareMp3Decode(mp3, c.rate, c.channels).size()) / (2 * c.channels);
        ASSERT_GE(frames, c.frames);
        // Decoded whole with one voice; the next handle streams the same bytes.
        const DxHandleValue whole = LoadSoundFromMemory(mp3.data(), static_cast<int64_t>(mp3.size()), 1);
        const DxHandleValue streamed = Stream({mp3});
        for (const auto &[how, handle] : {std::pair{"whole", whole}, std::pair{"streamed", streamed}}) {
            ASSERT_GE(handle, 0) << how;
            EXPECT_EQ(GetSoundHandleSampleCount(handle), frames) << how;
            // Length in ms is integer division, floored: frames × 1000 / rate.
            EXPECT_EQ(GetSoundHandleLengthMs(handle), frames * 1000 / c.rate) << how;
            // The top flag starts each handle from frame 0.
            ASSERT_EQ(PlaySoundHandle(handle, kSoundPlayBack, 1), 0) << how;
            const std::vector<int16_t> left = PlayOut(handle, 2000);
            size_t last = 0;
            for (size_t i = 0; i < left.size(); ++i) {
                last = left[i] != 0 ? i : last;
            }
            // Mixed at 44,100 Hz: the last sound lies within 10 ms of the end.
            EXPECT_NEAR(static_cast<double>(last), static_cast<double>(frames) * 44100 / c.rate, 441.0) << how;
            EXPECT_EQ(IsSoundHandlePlaying(handle), 0) << how;
            // Each handle is deleted before ReleaseAcmFunctions.
            DeleteHandle(handle, 0, 0);
        }
    }
    ReleaseAcmFunctions();
}

} // namespace
