#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>

#include "rezov/media/movie_sound.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/sound/movie_sound_layer.h"
#include "rezov/sound/sound_fixture.h"
#include "rezov/sound/stream_sound.h"
#include "support/ogg_writer.h"
#include "support/sound_tools.h"
#include "support/temp_folder.h"
#include "support/theora_writer.h"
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
    // The loudest sample the mixer gives over 0.2 s of a playing movie, whose
    // streamed track is refilled between blocks.
    int MixedPeakOfPlayingMovie() {
        int peak = 0;
        for (int block = 0; block < 20; ++block) {
            for (const int16_t s : Mix(441)) {
                peak = std::max(peak, std::abs(static_cast<int>(s)));
            }
            UpdateStreamSounds();
        }
        return peak;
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

// The whole path a game takes: a Theora movie with its own Vorbis track, its
// volume set through the movie handle as the game does when it shows the
// movie. The track's tone peaks at 0.3 of full scale, and so does the mix at
// the full movie volume; the volume 0 mutes it.
TEST_F(MovieSoundLayer, TheoraMovieAtFullVolumeMixesAtItsTracksOwnLevel) {
    ASSERT_EQ(InitMovieSystem(), 0);
    TheoraFixture f;
    f.frames = 120; // 4 s: the track's pages lie between the pictures' pages
    f.audio = true;
    const std::vector<uint8_t> bytes = WriteTheoraFile(f);
    const DxHandleValue movie =
        OpenMovie(-1, nullptr, nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, nullptr, 0);
    ASSERT_GE(movie, 0);
    ASSERT_GT(GetMovieHandleData(movie)->audioHandle, 0) << "the movie's track is loaded";
    constexpr int kTrackPeak = 9830; // 0.3 x 32768
    for (const auto &[volume, lowest, highest] :
         {std::tuple{10000, kTrackPeak * 9 / 10, kTrackPeak * 11 / 10}, std::tuple{0, 0, 0}}) {
        ASSERT_EQ(SetMovieHandleVolume(movie, volume), 0);
        ASSERT_EQ(SeekMovieHandleMs(movie, 0), 0);
        ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
        const int peak = MixedPeakOfPlayingMovie();
        EXPECT_GE(peak, lowest) << volume;
        EXPECT_LE(peak, highest) << volume;
        ASSERT_EQ(PauseMovieHandle(movie, 0), 0);
    }
    DeleteHandle(movie, 0, 0);
    TerminateMovieSystem();
}

// A 1 s movie whose whole track is one page after its pictures' pages: the
// movie's sound, kept in memory (a movie opened from memory) or streamed from
// the file (a movie opened by its path), has the track's length and plays at
// the level of libvorbis's own decode of the track, not as silence.
TEST_F(MovieSoundLayer, OneSecondMovieWithItsTrackInOneFinalPagePlaysTheTrack) {
    ASSERT_EQ(InitMovieSystem(), 0);
    TheoraFixture f;
    f.frames = 30;
    f.audio = true;
    const std::vector<uint8_t> bytes = WriteTheoraFile(f);
    long rate = 0;
    const std::vector<int16_t> reference = BareVorbisDecode(bytes, nullptr, &rate);
    ASSERT_EQ(rate, 22050);
    ASSERT_EQ(reference.size(), 22050u);
    int trackPeak = 0;
    for (const int16_t s : reference) {
        trackPeak = std::max(trackPeak, std::abs(static_cast<int>(s)));
    }
    TempFolder folder;
    const std::string file = (folder / "short.ogv").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::u16string path(file.begin(), file.end());
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        const DxHandleValue movie = fromFile ? OpenMovie(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0)
                                             : OpenMovie(-1, nullptr, nullptr, bytes.data(),
                                                         static_cast<int64_t>(bytes.size()), nullptr, nullptr, 0);
        ASSERT_GE(movie, 0);
        const DxHandleValue track = GetMovieHandleData(movie)->audioHandle;
        ASSERT_GT(track, 0) << "the movie's track is loaded";
        EXPECT_EQ(MovieSoundGetLengthMs(track), 1000);
        EXPECT_EQ(MovieSoundGetFrequency(track), 22050);
        ASSERT_EQ(SetMovieHandleVolume(movie, 10000), 0);
        ASSERT_EQ(PlayMovieHandle(movie, 1, 0), 0);
        const int peak = MixedPeakOfPlayingMovie();
        EXPECT_GE(peak, trackPeak * 9 / 10);
        EXPECT_LE(peak, trackPeak * 11 / 10);
        ASSERT_EQ(PauseMovieHandle(movie, 0), 0);
        DeleteHandle(movie, 0, 0);
    }
    TerminateMovieSystem();
}

} // namespace
