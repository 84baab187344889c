#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "rezov/media/movie_sound.h"
#include "rezov/sound/movie_sound_layer.h"
#include "rezov/sound/sound_fixture.h"
#include "support/ogg_writer.h"
#include "support/wave_writer.h"

namespace {

class MovieSoundLayer : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        InstallMovieSoundCalls();
    }
    void TearDown() override {
        SetMovieSoundCalls(nullptr);
        SoundTest::TearDown();
    }
};

TEST_F(MovieSoundLayer, MovieSoundPlaysThroughTheMixer) {
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(44100));
    const MovieSoundLoad load{kMovieSoundCompressed, 0, 0};
    const DxHandleValue sound = MovieSoundLoadMemory(wave.data(), static_cast<int64_t>(wave.size()), load, 0);
    ASSERT_GT(sound, 0);
    EXPECT_EQ(MovieSoundGetFrequency(sound), 44100);
    EXPECT_EQ(MovieSoundGetLengthMs(sound), 1000);
    EXPECT_EQ(MovieSoundPlay(sound, 1, 1), 0);
    EXPECT_EQ(MovieSoundIsPlaying(sound), 1);
    const std::vector<int16_t> mixed = Mix(441);
    EXPECT_TRUE(std::any_of(mixed.begin(), mixed.end(), [](int16_t s) { return s != 0; }));
    EXPECT_EQ(MovieSoundStop(sound), 0);
    EXPECT_EQ(MovieSoundIsPlaying(sound), 0);
    EXPECT_EQ(MovieSoundDelete(sound), 0);
    EXPECT_EQ(MovieSoundIsPlaying(sound), -1);
}

TEST_F(MovieSoundLayer, DecoderMaskOfTheLoadIsHonoured) {
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, RampPcm16(4410));
    const std::vector<uint8_t> ogg = MakeOggVorbis(ToneSamples(4410, 44100), 2, 44100);
    const MovieSoundLoad onlyVorbis{kMovieSoundCompressed, kMovieSoundOnlyVorbis, 1};
    EXPECT_EQ(MovieSoundLoadMemory(wave.data(), static_cast<int64_t>(wave.size()), onlyVorbis, 0), -1);
    const DxHandleValue sound = MovieSoundLoadMemory(ogg.data(), static_cast<int64_t>(ogg.size()), onlyVorbis, 0);
    ASSERT_GT(sound, 0);
    EXPECT_EQ(MovieSoundGetFrequency(sound), 44100);
    MovieSoundDelete(sound);
}

// The movie volume is a 0..10000 level: its top is the sound's own loudness.
// On the 0..255 volume scale 10000 would amplify a quiet track to clipping.
TEST_F(MovieSoundLayer, FullMovieVolumeKeepsTheTracksOwnPeak) {
    constexpr int16_t kPeak = 1000;
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 4410; ++i) {
        const int16_t s = (i / 50) % 2 == 0 ? kPeak : static_cast<int16_t>(-kPeak);
        for (int c = 0; c < 2; ++c) {
            pcm.push_back(static_cast<uint8_t>(s & 0xFF));
            pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    }
    const std::vector<uint8_t> wave = MakeWave(WaveSpec{}, pcm);
    const MovieSoundLoad load{kMovieSoundCompressed, 0, 0};
    const DxHandleValue sound = MovieSoundLoadMemory(wave.data(), static_cast<int64_t>(wave.size()), load, 0);
    ASSERT_GT(sound, 0);
    for (const auto &[level, lowest, highest] : {std::tuple{10000, 990, 1000}, std::tuple{0, 0, 0}}) {
        ASSERT_EQ(MovieSoundSetVolumeLevel(level, sound), 0);
        ASSERT_EQ(MovieSoundPlay(sound, 1, 1), 0);
        const std::vector<int16_t> mixed = Mix(2205);
        int peak = 0;
        for (const int16_t s : mixed) {
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        }
        EXPECT_GE(peak, lowest) << level;
        EXPECT_LE(peak, highest) << level;
        MovieSoundStop(sound);
    }
    MovieSoundDelete(sound);
}

} // namespace
