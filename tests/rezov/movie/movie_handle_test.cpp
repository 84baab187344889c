// "Movie" handles: the open order and its failures, the frame clock, play,
// pause, seek and rate, the movie's sound, and the calls on all movies.
#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "rezov/base/clock.h"
#include "rezov/movie/media_source_reader.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/window/layer_services.h"
#include "support/fake_movie_sound.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "theora_fixture.h"

namespace {

using namespace theora_test;

// The layer's clock on a value the test moves.
struct TestClock {
    // Shared through the static Now by every test. SetUp resets it to 1000, and Advance moves it
    // forward, so the movie layer sees time pass only when a test says so.
    static inline int64_t milliseconds = 1000;
    static int64_t Now() { return milliseconds; }
};

// Each test gets a fresh movie system, the fake sound and the test clock as the millisecond timer.
// Movie files are written into a temporary folder that the fixture owns.
class MovieHandles : public testing::Test {
protected:
    // The timer source and the fake sound are set before InitMovieSystem is called. TearDown takes
    // them away in the reverse order.
    void SetUp() override {
        TestClock::milliseconds = 1000;
        SetPerformanceCounter(0, 0);
        SetMillisecondTimerSource(TestClock::Now);
        sound.Install();
        ASSERT_EQ(InitMovieSystem(), 0);
    }
    // The system goes down first, so its movies and their sounds are released while the fake sound
    // is still installed.
    void TearDown() override {
        TerminateMovieSystem();
        FakeMovieSound::Uninstall();
        SetMillisecondTimerSource(nullptr);
    }
    // Each byte of the path is widened to one UTF-16 unit, which gives the same text only when the
    // path is ASCII.
    std::u16string Write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return std::u16string(path.begin(), path.end());
    }
    // The counter gives every open in a test its own file. The name ends in .png whatever the
    // bytes hold, yet a Theora stream still opens, and the first test finds "movie0.png" in the
    // sound's path.
    DxHandleValue OpenFile(const std::vector<uint8_t> &bytes, int *width = nullptr, int *height = nullptr) {
        const std::u16string path = Write("movie" + std::to_string(files++) + ".png", bytes);
        return OpenMovie(-1, nullptr, path.c_str(), nullptr, 0, width, height, 0);
    }
    // Tests read this count to check that a failed open left no handle behind.
    static int LiveMovies() { return GetHandleTypeTable(kHandleTypeMovie)->liveCount; }
    static void Advance(int64_t ms) { TestClock::milliseconds += ms; }

    FakeMovieSound sound;
    TempFolder folder;
    int files = 0;
};

// Recomputes the checksum of the file's first Ogg page after an edit.
void ResealFirstOggPage(std::vector<uint8_t> &bytes) {
    ogg_page page{};
    page.header = bytes.data();
    // An Ogg page header is 27 fixed bytes plus one lacing byte per segment, with the count in
    // byte 26. For example, 2 segments give a 29-byte header.
    page.header_len = 27 + bytes[26];
    page.body = bytes.data() + page.header_len;
    for (int i = 0; i < bytes[26]; i++) {
        // The body length is the sum of the lacing values.
        page.body_len += bytes[27 + i];
    }
    ogg_page_checksum_set(&page);
}

// Frames are data frames. The handle reports one more time frame than this, so 12 frames give a
// frame count of 13.
TheoraFixture Frames(int frames, uint32_t numerator = 30, uint32_t denominator = 1) {
    TheoraFixture f;
    f.frames = frames;
    f.fpsNumerator = numerator;
    f.fpsDenominator = denominator;
    f.keyInterval = 8;
    return f;
}

// MovieFrameAtTime floors microseconds times rate over a million. So 999999 µs at 30 fps is
// 29.99997, which gives frame 29, and 1 s at 29.97 fps gives frame 29.
TEST(MovieClock, FrameOfAMovieTimeAndTheRateFactor) {
    EXPECT_EQ(MovieFrameAtTime(1000000, 30.0), 30);
    EXPECT_EQ(MovieFrameAtTime(999999, 30.0), 29);
    EXPECT_EQ(MovieFrameAtTime(1000000, 30000.0 / 1001.0), 29);
    // Far past the reach of a 64-bit product: 40 days at 30 fps.
    EXPECT_EQ(MovieFrameAtTime(40LL * 86400 * 1000000, 30.0), 40 * 86400 * 30);
    // ScaleMovieTime works with the rate as a multiple of 65536, so 0.5 becomes 32768 and 1000 ms
    // becomes 500.
    EXPECT_EQ(ScaleMovieTime(1000, 1.0), 1000);
    EXPECT_EQ(ScaleMovieTime(1000, 2.0), 2000); // R = 131072
    EXPECT_EQ(ScaleMovieTime(1000, 0.5), 500);
    // A rate within a hair of 1, above or below, leaves the time as it was.
    EXPECT_EQ(ScaleMovieTime(1000, 1.0000000001), 1000);
    EXPECT_EQ(ScaleMovieTime(1000, 0.9999999995), 1000);
    EXPECT_EQ(ScaleMovieTime(1000000, 1.001), 1000991); // trunc(1.001 x 65536) = 65601
}

TEST_F(MovieHandles, TheoraFileOpensStoppedWithItsSizeAndSound) {
    int width = 0, height = 0;
    const DxHandleValue movie = OpenFile(WriteTheoraFile(Frames(12)), &width, &height);
    ASSERT_GE(movie, 0);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(GetMovieHandleState(movie), 0);
    EXPECT_EQ(GetMovieFrameCount(movie), 13);
    EXPECT_EQ(GetMovieFrameTimeUs(movie), 33333);
    MovieHandle *data = GetMovieHandleData(movie);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->isTheora);
    EXPECT_EQ(data->totalMs, 433);
    EXPECT_EQ(data->volume, 10000);
    EXPECT_EQ(data->playType, 1);
    // A movie opened from a file loads its sound once, streamed from the same path.
    ASSERT_EQ(sound.loads.size(), 1u);
    EXPECT_EQ(sound.loads[0].params.createType, kMovieSoundStreamed);
    EXPECT_EQ(sound.loads[0].params.skipMask, -3);
    EXPECT_EQ(sound.loads[0].params.ownVorbisReader, 1);
    EXPECT_NE(sound.loads[0].path.find(u"movie0.png"), std::u16string::npos);
    EXPECT_NE(data->currentFrameImage->pixels, nullptr);
}

// A movie opened from memory loads its sound as a compressed image of the whole block.
TEST_F(MovieHandles, MemoryImageIsCopiedAndItsSoundKeptInMemory) {
    const std::vector<uint8_t> bytes = WriteTheoraFile(Frames(12));
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(bytes);
    std::vector<uint8_t> caller = bytes;
    const DxHandleValue movie =
        OpenMovie(-1, nullptr, nullptr, caller.data(), static_cast<int64_t>(caller.size()), nullptr, nullptr, 0);
    ASSERT_GE(movie, 0);
    // The caller's block may go at once: the movie reads its own copy.
    std::fill(caller.begin(), caller.end(), 0);
    caller.clear();
    caller.shrink_to_fit();
    ASSERT_EQ(sound.loads.size(), 1u);
    EXPECT_EQ(sound.loads[0].params.createType, kMovieSoundCompressed);
    EXPECT_EQ(sound.loads[0].size, static_cast<int64_t>(bytes.size()));
    MovieHandle *data = GetMovieHandleData(movie);
    // Time frame 10 shows decoded frame 9, because time frames run one ahead of the data frames.
    SeekTheoraTimeFrame(data->decoder, 10);
    ExpectImageIsFrame(GetTheoraFrameImage(data->decoder), reference[9], "memory movie");
}

// The three sources are bytes that form no Ogg stream, an audio-only Ogg file and a Theora file
// cut to 300 bytes.
TEST_F(MovieHandles, SourcesNoPlayerOpensFailWithTheirLogLineAndLeaveNoHandle) {
    TheoraFixture vorbisOnly;
    vorbisOnly.audioOnly = true;
    const std::vector<uint8_t> good = WriteTheoraFile(Frames(10));
    std::vector<uint8_t> random(3000);
    for (size_t i = 0; i < random.size(); i++) {
        random[i] = static_cast<uint8_t>(i * 7919 >> 3);
    }
    const std::vector<std::vector<uint8_t>> sources = {random, WriteTheoraFile(vorbisOnly),
                                                       std::vector<uint8_t>(good.begin(), good.begin() + 300)};
    for (size_t i = 0; i < sources.size(); i++) {
        LogCapture log;
        EXPECT_EQ(OpenFile(sources[i]), -1) << i;
        EXPECT_NE(log.Text().find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos) << i;
        // The graph player refuses it too.
        EXPECT_NE(log.Text().find("Movie File Open Error : "), std::string::npos) << i;
        EXPECT_EQ(LiveMovies(), 0);
    }
    // Memory opens log their own line and never reach the graph player, so no CoCreateInstance
    // appears.
    for (size_t i = 0; i < sources.size(); i++) {
        LogCapture log;
        EXPECT_EQ(OpenMovie(-1, nullptr, nullptr, sources[i].data(), static_cast<int64_t>(sources[i].size()), nullptr,
                            nullptr, 0),
                  -1);
        EXPECT_NE(log.Text().find("ムービーファイルオープン処理時に失敗しました"), std::string::npos) << i;
        EXPECT_EQ(log.Text().find("CoCreateInstance"), std::string::npos) << i;
        EXPECT_EQ(LiveMovies(), 0);
    }
    // No failed open got as far as loading a sound.
    EXPECT_TRUE(sound.loads.empty());
}

// A small file whose identification header claims a 16000 x 16000 picture:
// the open refuses it before allocating anything of that size.
TEST_F(MovieHandles, HugePictureClaimedByTheHeaderIsRefusedWithTheOpensLogLine) {
    // The identification header is found by its 0x80 "theora" start. Its frame size is counted in
    // 16-pixel blocks at offsets 10 and 12, and its picture size is 24-bit big-endian at offsets
    // 14 and 17.
    std::vector<uint8_t> bytes = WriteTheoraFile(Frames(4));
    const uint8_t magic[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(magic), std::end(magic));
    ASSERT_NE(at, bytes.end());
    const size_t id = static_cast<size_t>(at - bytes.begin());
    // The header must lie in the first page, since only that page is resealed.
    ASSERT_LT(id, 64u) << "the identification header opens the first page";
    // A side of 16000 pixels is 1000 blocks, written high byte first.
    const uint32_t blocks = 16000 / 16, side = 16000;
    for (const size_t field : {id + 10, id + 12}) { // encoded width and height in 16-pixel blocks
        bytes[field] = static_cast<uint8_t>(blocks >> 8);
        bytes[field + 1] = static_cast<uint8_t>(blocks);
    }
    for (const size_t field : {id + 14, id + 17}) { // picture width and height
        bytes[field] = static_cast<uint8_t>(side >> 16);
        bytes[field + 1] = static_cast<uint8_t>(side >> 8);
        bytes[field + 2] = static_cast<uint8_t>(side);
    }
    ResealFirstOggPage(bytes);
    LogCapture log;
    EXPECT_EQ(OpenMovie(-1, nullptr, nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, nullptr, 0),
              -1);
    EXPECT_NE(log.Text().find("ムービーファイルオープン処理時に失敗しました"), std::string::npos);
    EXPECT_EQ(LiveMovies(), 0);
}

// With 40 data frames at 30 fps, one second of play lands on time frame 30, and the position is
// exactly 1000 ms.
TEST_F(MovieHandles, ClockSelectsTheFrameDueAtEveryRate) {
    const DxHandleValue movie = OpenFile(WriteTheoraFile(Frames(40)));
    ASSERT_GE(movie, 0);
    MovieHandle *data = GetMovieHandleData(movie);
    ASSERT_EQ(PlayMovieHandle(movie, 0, 0), 0);
    EXPECT_EQ(data->playType, 1); // play type 0 plays in the background
    Advance(1000);
    UpdateMovieFrame(movie);
    EXPECT_EQ(GetTheoraTimeFrame(data->decoder), 30);
    EXPECT_EQ(data->newFrame, 1);
    EXPECT_EQ(GetMovieHandlePositionMs(movie), 1000);

    ASSERT_EQ(SeekMovieHandleMs(movie, 0), 0);
    ASSERT_EQ(SetMovieHandleRate(movie, 2.0), 0);
    EXPECT_EQ(sound.frequencies.back(), 44100);
    // At rate 2.0, 500 ms of clock is 1000 ms of movie, so this reaches frame 30 again.
    Advance(500);
    UpdateMovieFrame(movie);
    EXPECT_EQ(GetTheoraTimeFrame(data->decoder), 30);

    // A zero or negative rate is refused and leaves the earlier rate in place.
    EXPECT_EQ(SetMovieHandleRate(movie, 0.0), -1);
    EXPECT_EQ(SetMovieHandleRate(movie, -1.0), -1);
    EXPECT_EQ(data->rate, 2.0);
}

// The 5000 ms sound outlasts 11 time frames of picture. The movie stays playing, on its last
// frame, for as long as the sound reports that it plays.
TEST_F(MovieHandles, NonLoopingMovieHoldsItsLastFrameWhileLongerAudioPlays) {
    sound.lengthMs = 5000;
    const DxHandleValue movie = OpenFile(WriteTheoraFile(Frames(10)));
    ASSERT_GE(movie, 0);
    MovieHandle *data = GetMovieHandleData(movie);
    EXPECT_TRUE(data->audioLonger);
    sound.playing = 1;
    PlayMovieHandle(movie, 1, 0);
    Advance(2000);
    UpdateMovieFrame(movie);
    UpdateMovieFrame(movie);
    EXPECT_EQ(GetTheoraTimeFrame(data->decoder), data->frameCount - 1);
    EXPECT_EQ(GetMovieHandleState(movie), 1);
    // Once the sound stops, the next update ends the movie without leaving the last frame.
    sound.playing = 0;
    Advance(10);
    UpdateMovieFrame(movie);
    EXPECT_EQ(GetMovieHandleState(movie), 0);
    EXPECT_EQ(GetTheoraTimeFrame(data->decoder), data->frameCount - 1);
}

// With no sound loaded, the end of the picture alone ends the movie.
TEST_F(MovieHandles, MovieWithoutSoundEndsWithItsPicture) {
    sound.failLoads = true;
    const DxHandleValue movie = OpenFile(WriteTheoraFile(Frames(10)));
    ASSERT_GE(movie, 0);
    PlayMovieHandle(movie, 1, 0);
    Advance(2000);
    UpdateMovieFrame(movie);
    UpdateMovieFrame(movie);
    EXPECT_EQ(GetMovieHandleState(movie), 0);
}

// 29 data frames give 30 time frames, exactly one second at 30 fps. Play type 3 loops.
TEST_F(MovieHandles, LoopingMovieWrapsToDataFrameZeroAndRestartsItsSound) {
    const std::vector<uint8_t> bytes = WriteTheoraFile(Frames(29));
    const std::vector<ReferenceFrame> reference = DecodeTheoraReference(bytes);
    const DxHandleValue movie = OpenFile(bytes);
    ASSERT_GE(movie, 0);
    MovieHandle *data = GetMovieHandleData(movie);
    ASSERT_EQ(data->frameCount, 30);
    PlayMovieHandle(movie, 3, 0);
    Advance(900); // frame 27
    UpdateMovieFrame(movie);
    ASSERT_EQ(GetTheoraTimeFrame(data->decoder), 27);
    // Earlier plays are cleared so that only the restart at the wrap is counted.
    sound.plays.clear();
    // 1000 ms is time frame 30, and the loop maps it back to frame 0.
    Advance(100); // frame 30: the first of the second pass
    UpdateMovieFrame(movie);
    EXPECT_EQ(GetTheoraTimeFrame(data->decoder), 0);
    EXPECT_EQ(GetMovieHandleState(movie), 1);
    ExpectImageIsFrame(GetTheoraFrameImage(data->decoder), reference[0], "after the wrap");
    ASSERT_EQ(sound.plays.size(), 1u);
    EXPECT_EQ(sound.plays[0].fromTop, 1);
    // 1100 ms is time frame 33, or 3 of the second pass, which shows decoded frame 2.
    Advance(100); // frame 33 = 3 of the second pass
    UpdateMovieFrame(movie);
    EXPECT_EQ(GetTheoraTimeFrame(data->decoder), 3);
    ExpectImageIsFrame(GetTheoraFrameImage(data->decoder), reference[2], "second pass");
}

// At 1/60 fps each frame lasts 60000 ms. Valid seeks run from 0 to totalMs - 1.
TEST_F(MovieHandles, SeekRefusesTheLengthAndLandsRightPast36Minutes) {
    // One frame a minute: 40 frames are 41 time frames, 41 minutes.
    const DxHandleValue movie = OpenFile(WriteTheoraFile(Frames(40, 1, 60)));
    ASSERT_GE(movie, 0);
    MovieHandle *data = GetMovieHandleData(movie);
    ASSERT_EQ(data->totalMs, 41 * 60000);
    EXPECT_EQ(SeekMovieHandleMs(movie, data->totalMs), -1);
    // 37 minutes is 2,220,000,000 µs, past the signed 32-bit range, and the seek still lands. The
    // picture and position snap to the start of frame 37, while the sound gets the exact time
    // asked for.
    EXPECT_EQ(SeekMovieHandleMs(movie, 37 * 60000 + 500), 0);
    EXPECT_EQ(GetTheoraTimeFrame(data->decoder), 37);
    EXPECT_EQ(GetMovieHandlePositionMs(movie), 37 * 60000);
    EXPECT_EQ(sound.positions.back(), 37 * 60000 + 500);
    EXPECT_EQ(SeekMovieHandleMs(movie, data->totalMs - 1), 0);
    EXPECT_EQ(GetTheoraTimeFrame(data->decoder), 40);
}

// Header rates far outside any real movie are held to 0.001..1000 frames a
// second: the length stays positive and in range, and seeks land.
TEST_F(MovieHandles, ExtremeFrameRatesAreClampedSoLengthAndSeeksHold) {
    // 1/4294967295 fps is held to 0.001 fps, which is 1,000,000 ms a frame. 4294967295 fps is held
    // to 1000 fps, which is 1 ms a frame.
    struct Case {
        uint32_t numerator, denominator;
        int32_t frameMs; // one frame at the clamped rate
    };
    for (const Case &c : {Case{1, 4294967295u, 1000000}, Case{4294967295u, 1, 1}}) {
        const DxHandleValue movie = OpenFile(WriteTheoraFile(Frames(4, c.numerator, c.denominator)));
        ASSERT_GE(movie, 0) << c.numerator;
        MovieHandle *data = GetMovieHandleData(movie);
        const int timeFrames = GetMovieFrameCount(movie);
        ASSERT_GT(timeFrames, 0);
        EXPECT_EQ(data->totalMs, timeFrames * c.frameMs) << c.numerator;
        EXPECT_EQ(GetMovieFrameTimeUs(movie), c.frameMs * 1000) << c.numerator;
        EXPECT_EQ(SeekMovieHandleMs(movie, 0), 0) << c.numerator;
        // Two frame lengths from the start land on time frame 2 at both ends of the range.
        EXPECT_EQ(SeekMovieHandleMs(movie, 2 * c.frameMs), 0) << c.numerator;
        EXPECT_EQ(GetTheoraTimeFrame(data->decoder), 2) << c.numerator;
        EXPECT_EQ(GetMovieHandlePositionMs(movie), 2 * c.frameMs) << c.numerator;
        EXPECT_EQ(SeekMovieHandleMs(movie, data->totalMs), -1) << c.numerator;
    }
}

// Three movies: one playing, one paused by its own call and one never played.
TEST_F(MovieHandles, PauseAllThenResumeAllRestartsOnlyTheMoviesThatPlayed) {
    const std::vector<uint8_t> bytes = WriteTheoraFile(Frames(10));
    const DxHandleValue played = OpenFile(bytes);
    const DxHandleValue pausedByGame = OpenFile(bytes);
    const DxHandleValue neverPlayed = OpenFile(bytes);
    ASSERT_GE(neverPlayed, 0);
    PlayMovieHandle(played, 1, 0);
    PlayMovieHandle(pausedByGame, 1, 0);
    PauseMovieHandle(pausedByGame, 0);
    ASSERT_EQ(PauseAllMovies(), 0);
    // The pause for all sets stopped but keeps the play state, so the resume can tell which movies
    // to restart.
    EXPECT_EQ(GetMovieHandleState(played), 1); // kept as playing while paused
    EXPECT_EQ(GetMovieHandleData(played)->stopped, 1);
    ASSERT_EQ(ResumeAllMovies(), 0);
    EXPECT_EQ(GetMovieHandleData(played)->stopped, 0);
    EXPECT_EQ(GetMovieHandleData(pausedByGame)->stopped, 1);
    EXPECT_EQ(GetMovieHandleData(neverPlayed)->stopped, 1);
    EXPECT_EQ(GetMovieHandleState(pausedByGame), 0);
    // Play -1 takes the last play type.
    PauseMovieHandle(played, 0);
    PlayMovieHandle(played, 3, 0);
    PauseMovieHandle(played, 0);
    PlayMovieHandle(played, -1, 0);
    EXPECT_EQ(GetMovieHandleData(played)->playType, 3);
}

TEST_F(MovieHandles, BadHandlesAndAStoppedSystem) {
    // These values name no open movie, so the calls refuse them.
    EXPECT_EQ(PlayMovieHandle(0x18000001, 1, 0), -1);
    EXPECT_EQ(GetMovieHandleState(-1), -1);
    EXPECT_EQ(GetMovieHandleData(12345), nullptr);
    // A second InitMovieSystem while the system runs fails.
    EXPECT_EQ(InitMovieSystem(), -1);
    const DxHandleValue movie = OpenFile(WriteTheoraFile(Frames(10)));
    ASSERT_GE(movie, 0);
    // Terminating deletes each live movie together with its sound. Afterwards its handle reads -1,
    // and calls on all movies fail.
    ASSERT_EQ(TerminateMovieSystem(), 0);
    EXPECT_EQ(GetMovieHandleState(movie), -1);
    ASSERT_EQ(sound.deleted.size(), 1u); // the movie's sound went with it
    EXPECT_EQ(PauseAllMovies(), -1);
    EXPECT_EQ(TerminateMovieSystem(), -1);
    // The system is brought back up so that TearDown's TerminateMovieSystem has a running system
    // to shut down.
    ASSERT_EQ(InitMovieSystem(), 0);
}

} // namespace

namespace {

// The table is emptied before the install so that each pointer checked here was set by
// InstallMovieLayer. It is emptied again afterwards so that no later test sees these entries.
TEST(MovieLayer, InstallFillsTheWindowLayersMovieServices) {
    MovieLayer = MovieServices{};
    InstallMovieLayer();
    EXPECT_EQ(MovieLayer.InitMovieSystem, &InitMovieSystem);
    EXPECT_EQ(MovieLayer.TerminateMovieSystem, &TerminateMovieSystem);
    EXPECT_EQ(MovieLayer.PauseAllMovies, &PauseAllMovies);
    EXPECT_EQ(MovieLayer.ResumeAllMovies, &ResumeAllMovies);
    MovieLayer = MovieServices{};
    SetMediaFoundationPlatform(nullptr); // installed with the layer
}

} // namespace
