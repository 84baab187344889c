// The platform movie player over a test source reader: its worked values,
// frames, clock, seeks, sound and the temporary copy of a file it cannot
// read by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rezov/base/clock.h"
#include "rezov/media/media_framework.h"
#include "rezov/movie/media_source_reader.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/movie/platform_movie.h"
#include "support/fake_movie_sound.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/test_source_reader.h"
#include "theora_fixture.h"

namespace {

using namespace theora_test;

// MovieFrameTimeHns gives one frame's length in 100-ns units, 10,000,000 × denominator / numerator
// truncated: 30000/1001 gives 333666.67, stored as 333666. A zero numerator is expected to give
// 166666, one sixtieth of a second, rather than a division by zero.
TEST(PlatformPlayer, FrameTimeOfARate) {
    EXPECT_EQ(MovieFrameTimeHns(30000, 1001), 333666);
    EXPECT_EQ(MovieFrameTimeHns(0, 1), 166666);
    EXPECT_EQ(MovieFrameTimeHns(30, 1), 333333);
}

TEST(PlatformPlayer, PlaneLayoutOfABufferLength) {
    struct Case {
        uint32_t width, height, length;
        int layout;
        uint32_t yPitch, yRows, uvPitch, uvRows;
    };
    // 3133440 is 1920 × 1088 × 1.5, so layout 1 fits luma rows padded to 1088, and any longer
    // buffer still counts as layout 1. 3110400 is the unpadded 1920 × 1080 × 1.5 (layout 3), and
    // one byte less matches nothing (0). The odd 30 × 18 case takes 810 bytes with 15 × 9 chroma
    // planes (layout 5).
    const Case cases[] = {
        {1920, 1080, 3133440, 1, 1920, 1088, 960, 544},   {1920, 1080, 4000000, 1, 1920, 1088, 960, 544},
        {1920, 1080, 3110400, 3, 1920, 1080, 960, 540},   {1920, 1080, 3110399, 0, 0, 0, 0, 0},
        {30, 18, 30 * 18 + 2 * 15 * 9, 5, 30, 18, 15, 9},
    };
    for (const Case &c : cases) {
        uint32_t yPitch = 0, yRows = 0, uvPitch = 0, uvRows = 0;
        EXPECT_EQ(FindIyuvPlaneLayout(c.width, c.height, c.length, &yPitch, &yRows, &uvPitch, &uvRows), c.layout)
            << c.length;
        // The pitches and row counts are only compared when a layout was found; for layout 0 they
        // are left unchecked.
        if (c.layout != 0) {
            EXPECT_EQ(yPitch, c.yPitch);
            EXPECT_EQ(yRows, c.yRows);
            EXPECT_EQ(uvPitch, c.uvPitch);
            EXPECT_EQ(uvRows, c.uvRows);
        }
    }
}

// A millisecond source that the tests move by hand, so every frame the player picks follows only
// from the stepped time. It is static so that the plain function pointer Now can read it.
struct PlayerClock {
    static inline int64_t milliseconds = 1000;
    static int64_t Now() { return milliseconds; }
};

class PlatformMovies : public testing::Test {
protected:
    // The clock is reset to 1000 ms and the fake sound and test platform are installed before
    // InitMovieSystem. The clip is written with kTestMediaMark in front so that the test reader
    // takes it. The reference frames are decoded from the unmarked Ogg bytes.
    void SetUp() override {
        PlayerClock::milliseconds = 1000;
        SetPerformanceCounter(0, 0);
        SetMillisecondTimerSource(PlayerClock::Now);
        sound.Install();
        platform.Install();
        ASSERT_EQ(InitMovieSystem(), 0);
        TheoraFixture f;
        f.frames = 24;
        const std::vector<uint8_t> ogg = WriteTheoraFile(f);
        reference = DecodeTheoraReference(ogg);
        std::vector<uint8_t> marked(kTestMediaMark, kTestMediaMark + 4);
        marked.insert(marked.end(), ogg.begin(), ogg.end());
        const std::string file = (folder / "clip.wmv").string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(marked.data()), static_cast<std::streamsize>(marked.size()));
        path = std::u16string(file.begin(), file.end());
    }
    // Undoes SetUp in reverse order, so each test starts with no platform, sound hook or timer
    // source left from the one before.
    void TearDown() override {
        TerminateMovieSystem();
        TestMediaPlatform::Uninstall();
        FakeMovieSound::Uninstall();
        SetMillisecondTimerSource(nullptr);
    }
    // The 32 × 32 size is only checked when the open succeeded. On failure the negative handle is
    // returned for the test to check.
    DxHandleValue Open() {
        int width = 0, height = 0;
        const DxHandleValue movie = OpenMovie(-1, nullptr, path.c_str(), nullptr, 0, &width, &height, 0);
        if (movie >= 0) {
            EXPECT_EQ(width, 32);
            EXPECT_EQ(height, 32);
        }
        return movie;
    }
    void ExpectShows(DxHandleValue movie, int frame, const char *what) {
        ExpectImageIsFrame(GetMovieHandleData(movie)->currentFrameImage, reference[frame], what);
    }

    FakeMovieSound sound;
    TestMediaPlatform platform;
    TempFolder folder;
    std::vector<ReferenceFrame> reference;
    std::u16string path;
};

TEST_F(PlatformMovies, OpensThroughTheReaderWithIyuvOutputAndItsSound) {
    const DxHandleValue movie = Open();
    ASSERT_GE(movie, 0);
    EXPECT_EQ(platform.startups, 1);
    EXPECT_EQ(platform.outputSubtype, MfFourCC('I', 'Y', 'U', 'V'));
    MovieHandle *data = GetMovieHandleData(movie);
    EXPECT_FALSE(data->isTheora);
    EXPECT_EQ(GetMovieFrameCount(movie), 24);
    EXPECT_EQ(GetMovieFrameTimeUs(movie), 33333);
    EXPECT_EQ(GetMovieHandleState(movie), 0);
    ExpectShows(movie, 0, "first frame");
    ASSERT_EQ(sound.loads.size(), 1u);
    EXPECT_EQ(sound.loads[0].params.skipMask, -65);
    EXPECT_EQ(sound.loads[0].params.createType, kMovieSoundStreamed);
    EXPECT_EQ(sound.loads[0].path.back(), u'v');
    EXPECT_EQ(sound.loads[0].path.find(u'/'), std::u16string::npos); // separators as "\"
    ASSERT_EQ(DeleteHandle(movie, 0, 0), 0);
    EXPECT_EQ(platform.liveReaders, 0);
    EXPECT_EQ(sound.deleted.size(), 1u);
}

// At 33.333 ms a frame, the clock alone picks the frame: 100 ms gives frame 3, and 167 ms gives
// frame 5.01, so frame 5.
TEST_F(PlatformMovies, ClockAdvancesFramesAndTwoDueAtOnceStepOne) {
    const DxHandleValue movie = Open();
    ASSERT_GE(movie, 0);
    PlayMovieHandle(movie, 1, 0);
    PlayerClock::milliseconds += 100; // frame 3
    UpdateMovieFrame(movie);
    ExpectShows(movie, 3, "three frames due");
    EXPECT_EQ(GetMovieHandlePositionMs(movie), 100);
    PlayerClock::milliseconds += 67; // frame 5: two due, one shown
    UpdateMovieFrame(movie);
    ExpectShows(movie, 4, "two frames due");
    // With no change to the clock, this update takes the second of the two due frames and catches
    // up to frame 5.
    UpdateMovieFrame(movie);
    ExpectShows(movie, 5, "the second of them");
    // Past the end of a non-looping movie without sound playing: it ends on its last frame.
    PlayerClock::milliseconds += 5000;
    UpdateMovieFrame(movie);
    UpdateMovieFrame(movie);
    EXPECT_EQ(GetMovieHandleState(movie), 0);
    ExpectShows(movie, 23, "last frame");
}

// Play type 3 is the looping play. At 800 ms the frame count reaches 24, which wraps to frame 0 of
// a second pass.
TEST_F(PlatformMovies, LoopingMovieSeeksBackToItsStart) {
    const DxHandleValue movie = Open();
    ASSERT_GE(movie, 0);
    PlayMovieHandle(movie, 3, 0);
    PlayerClock::milliseconds += 700; // frame 21
    UpdateMovieFrame(movie);
    ExpectShows(movie, 21, "before the wrap");
    PlayerClock::milliseconds += 100; // frame 24 = 0 of the second pass
    UpdateMovieFrame(movie);
    ExpectShows(movie, 0, "after the wrap");
    // The wrap seeks the reader back to position 0, and the movie keeps running (state 1) instead
    // of stopping.
    EXPECT_EQ(platform.positions.back(), 0);
    EXPECT_EQ(GetMovieHandleState(movie), 1);
}

// 800 ms is frame 24, one past the last frame (23), so the seek is refused with -1. 200 ms is
// frame 6, reaches the reader as 2,000,000 hns, and reaches the sound as 200 ms.
TEST_F(PlatformMovies, SeeksByTimeAndRefusesTheEnd) {
    const DxHandleValue movie = Open();
    ASSERT_GE(movie, 0);
    EXPECT_EQ(SeekMovieHandleMs(movie, 800), -1); // frame 24: past the last
    EXPECT_EQ(SeekMovieHandleMs(movie, 200), 0);
    EXPECT_EQ(platform.positions.back(), 2000000);
    ExpectShows(movie, 6, "seek to 200 ms");
    EXPECT_EQ(GetMovieHandlePositionMs(movie), 200);
    EXPECT_EQ(sound.positions.back(), 200);
}

// Volumes outside 0..10000 are clamped to the nearest end. The test expects a rate of 2.0 to set
// the sound's frequency to 44100.
TEST_F(PlatformMovies, VolumeIsClampedAndRateReachesTheSound) {
    const DxHandleValue movie = Open();
    ASSERT_GE(movie, 0);
    EXPECT_EQ(SetMovieHandleVolume(movie, 12000), 0);
    EXPECT_EQ(sound.volumeLevels.back(), 10000);
    EXPECT_EQ(SetMovieHandleVolume(movie, -5), 0);
    EXPECT_EQ(sound.volumeLevels.back(), 0);
    EXPECT_EQ(SetMovieHandleRate(movie, 2.0), 0);
    EXPECT_EQ(sound.frequencies.back(), 44100);
    PlayMovieHandle(movie, 1, 0);
    PlayerClock::milliseconds += 50; // 100 ms of movie: frame 3
    UpdateMovieFrame(movie);
    ExpectShows(movie, 3, "double speed");
}

// The reader refuses the path with backslash separators. The player then opens a second URL, a
// copy with a .tmp extension, and DeleteHandle removes that copy.
TEST_F(PlatformMovies, FileTheReaderCannotNameIsReadFromATemporaryCopy) {
    std::u16string named = path;
    for (char16_t &c : named) {
        c = c == u'/' ? u'\\' : c;
    }
    platform.refusedUrl = named;
    const DxHandleValue movie = Open();
    ASSERT_GE(movie, 0);
    ASSERT_EQ(platform.openedUrls.size(), 2u);
    const std::u16string copy = platform.openedUrls[1];
    EXPECT_NE(copy, named);
    EXPECT_EQ(std::filesystem::path(copy).extension(), ".tmp"); // not the movie's own extension
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(copy)));
    ExpectShows(movie, 0, "from the copy");
    ASSERT_EQ(DeleteHandle(movie, 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(copy)));
}

// Each case installs its own failing platform over the one SetUp installed. Only the startup
// failure is expected to log "MFStartup Error". In both cases the open must leave no live reader
// and no movie handle.
TEST_F(PlatformMovies, OpenFailuresFallBackAndLeaveNoHandle) {
    struct Case {
        const char *name;
        uint32_t numerator;
        bool failStartup;
    };
    for (const Case &c : {Case{"zero rate", 0, false}, Case{"startup", 30, true}}) {
        TestMediaPlatform failing;
        failing.fpsNumerator = c.numerator;
        failing.failStartup = c.failStartup;
        failing.Install();
        LogCapture log;
        EXPECT_EQ(OpenMovie(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0), -1) << c.name;
        // The graph player cannot render it either.
        EXPECT_NE(log.Text().find("Movie File Open Error : " + std::string(path.begin(), path.end()) + "\n"),
                  std::string::npos)
            << c.name;
        EXPECT_EQ(log.Text().find("MFStartup Error") != std::string::npos, c.failStartup) << c.name;
        EXPECT_EQ(failing.liveReaders, 0) << c.name;
        EXPECT_EQ(GetHandleTypeTable(kHandleTypeMovie)->liveCount, 0);
        TestMediaPlatform::Uninstall();
    }
}

} // namespace

namespace {

// The sound path's start of the framework is shared: a movie open after it
// does not start it again, and the movie system's end clears the flag.
TEST(PlatformPlayer, TheMovieSystemsEndClearsTheFrameworkFlagTheSoundPathSet) {
    // Clears any test platform so that this test touches only the shared started flag.
    SetMediaFoundationPlatform(nullptr);
    ASSERT_EQ(InitMovieSystem(), 0);
    MediaFoundationStarted = 1; // as a sound decoder's setup leaves it
    EXPECT_EQ(TerminateMovieSystem(), 0);
    // TerminateMovieSystem resets the flag even though the movie system itself did not set it.
    EXPECT_EQ(MediaFoundationStarted, 0);
}

} // namespace
