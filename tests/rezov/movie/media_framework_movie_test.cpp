// Movies of every format of the platform media framework as "Movie" handles:
// pictures within 2 per channel of a bare libavcodec and libswscale decode,
// the frame clock, seeks, loops, the sound's load, and an archived movie.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "rezov/base/char_code.h"
#include "rezov/base/clock.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/file_handle.h"
#include "rezov/movie/media_source_reader.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/movie/platform_movie.h"
#include "support/archive_writer.h"
#include "support/fake_movie_sound.h"
#include "support/log_capture.h"
#include "support/media_fixtures.h"
#include "support/temp_folder.h"

namespace {

struct MovieClock {
    static inline int64_t milliseconds = 1000;
    static int64_t Now() { return milliseconds; }
};

// The largest difference of one channel between the movie's picture and the
// reference picture; 256 when the sizes differ.
int PictureDifference(const BaseImage *image, const ReferencePicture &want) {
    if (image == nullptr || image->pixels == nullptr || image->width != want.width || image->height != want.height) {
        return 256;
    }
    int worst = 0;
    for (int y = 0; y < want.height; y++) {
        for (int x = 0; x < want.width; x++) {
            const uint8_t *a = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch + x * 4;
            const uint8_t *b = want.bgra.data() + (static_cast<size_t>(y) * want.width + x) * 4;
            for (int c = 0; c < 3; c++) {
                worst = std::max(worst, std::abs(a[c] - b[c]));
            }
        }
    }
    return worst;
}

// The presentation times of the movie's pictures as the platform's reader
// gives them.
std::vector<int64_t> PictureTimes(const std::string &path) {
    const MediaFoundationPlatform *platform = PlatformMediaFoundation();
    const std::u16string name(path.begin(), path.end());
    std::vector<int64_t> times;
    MfSourceReader *reader = nullptr;
    MfMediaType *type = nullptr;
    if (platform->createSourceReaderFromUrl(name.c_str(), &reader) != kMfOk ||
        platform->createMediaType(&type) != kMfOk) {
        return times;
    }
    type->SetUINT32(MfAttribute::Subtype, MfFourCC('I', 'Y', 'U', 'V'));
    reader->SetCurrentMediaType(kMfFirstVideoStream, type);
    type->Release();
    for (;;) {
        uint32_t flags = 0;
        int64_t time = 0;
        MfSample *sample = nullptr;
        if (reader->ReadSample(kMfFirstVideoStream, 0, &flags, &time, &sample) != kMfOk || sample == nullptr) {
            break;
        }
        times.push_back(time);
        sample->Release();
    }
    reader->Release();
    return times;
}

class MediaMovies : public testing::Test {
protected:
    void SetUp() override {
        MovieClock::milliseconds = 1000;
        SetPerformanceCounter(0, 0);
        SetMillisecondTimerSource(MovieClock::Now);
        sound.Install();
        SetMediaFoundationPlatform(PlatformMediaFoundation());
        ASSERT_EQ(InitMovieSystem(), 0);
    }
    void TearDown() override {
        TerminateMovieSystem();
        SetMediaFoundationPlatform(nullptr);
        FakeMovieSound::Uninstall();
        SetMillisecondTimerSource(nullptr);
    }
    // The movie shows frame f as the first picture whose time, a quarter
    // frame early, falls in frame f or later (pictures of a movie whose
    // picture starts after its sound are late by that much).
    void ExpectShows(DxHandleValue movie, int frame, const char *what) {
        size_t index = 0;
        while (index + 1 < times.size() && (times[index] + 100000) / 400000 < frame) {
            index++;
        }
        ASSERT_LT(index, reference.size());
        const BaseImage *shown = GetMovieHandleData(movie)->currentFrameImage;
        if (PictureDifference(shown, reference[index]) > 2) {
            int found = -1;
            for (size_t i = 0; i < reference.size() && found < 0; i++) {
                found = PictureDifference(shown, reference[i]) <= 2 ? static_cast<int>(i) : -1;
            }
            ADD_FAILURE() << label << ": " << what << ", frame " << frame << ": picture " << found << " shown, not "
                          << index;
        }
    }

    FakeMovieSound sound;
    std::vector<ReferencePicture> reference;
    std::vector<int64_t> times;
    std::string label;
};

class MediaFrameworkMovie : public MediaMovies, public testing::WithParamInterface<MediaFixtureInfo> {};

TEST_P(MediaFrameworkMovie, PlaysItsPicturesInOrderSeeksAndLoops) {
    const std::string &file = MediaFixturePath(GetParam().kind);
    ASSERT_FALSE(MediaFixtureBytes(GetParam().kind).empty()) << "the ffmpeg tool made no " << GetParam().name;
    label = GetParam().name;
    reference = ReferencePictures(file);
    times = PictureTimes(file);
    ASSERT_EQ(reference.size(), 50u);
    ASSERT_EQ(times.size(), 50u);
    const std::u16string path(file.begin(), file.end());
    int width = 0, height = 0;
    const DxHandleValue movie = OpenMovie(-1, nullptr, path.c_str(), nullptr, 0, &width, &height, 0);
    ASSERT_GE(movie, 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_FALSE(GetMovieHandleData(movie)->isTheora);
    // The count comes from the presentation's length, which may be a little
    // longer than the pictures (a sound that ends later).
    const int count = GetMovieFrameCount(movie);
    EXPECT_GE(count, 50);
    EXPECT_LE(count, 53);
    EXPECT_EQ(GetMovieFrameTimeUs(movie), 40000);
    ExpectShows(movie, 0, "first picture");
    // The movie's sound is loaded from the same file by the framework's decoder alone.
    ASSERT_EQ(sound.loads.size(), 1u);
    EXPECT_EQ(sound.loads[0].params.skipMask, -65);

    PlayMovieHandle(movie, 1, 0);
    for (const int frame : {1, 2, 5, 12, 20}) {
        MovieClock::milliseconds = 1000 + frame * 40 + 5;
        UpdateMovieFrame(movie);
        if (frame == 5 || frame == 12 || frame == 20) {
            UpdateMovieFrame(movie); // several due at once: the rest follow
        }
        ExpectShows(movie, frame, "playing");
    }
    ASSERT_EQ(SeekMovieHandleMs(movie, 1000), 0);
    ExpectShows(movie, 25, "after a seek to 1 s");
    EXPECT_EQ(GetMovieHandlePositionMs(movie), 1000);
    ASSERT_EQ(SeekMovieHandleMs(movie, 200), 0);
    ExpectShows(movie, 5, "after a seek back to 200 ms");
    EXPECT_EQ(SeekMovieHandleMs(movie, count * 40), -1); // past the last frame

    // Looping: past the end the movie wraps to its start and plays on.
    PauseMovieHandle(movie, 0);
    ASSERT_EQ(SeekMovieHandleMs(movie, (count - 4) * 40), 0);
    PlayMovieHandle(movie, 3, 0);
    MovieClock::milliseconds += 40 * 5 + 5; // frame count + 1 = 1 of the second pass
    UpdateMovieFrame(movie);
    ExpectShows(movie, 1, "after the wrap");
    EXPECT_EQ(GetMovieHandleState(movie), 1);
    ASSERT_EQ(DeleteHandle(movie, 0, 0), 0);
    EXPECT_EQ(sound.deleted.size(), 1u);
}

std::string FixtureName(const testing::TestParamInfo<MediaFixtureInfo> &info) {
    return MediaFixtureTestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaFrameworkMovie, testing::ValuesIn(MovieMediaFixtures()), FixtureName);

TEST_F(MediaMovies, AnArchivedMoviePlaysFromACopyDeletedAtClose) {
    SetDefaultCharCodes();
    const CharCodeFormat previousCode = CurrentCharCodeFormat;
    SetCharCodeFormat(kCharCodeShiftJis);
    InstallStreamFunctions();
    InitFileAccess();
    TempFolder folder;
    const std::vector<uint8_t> &mp4 = MediaFixtureBytes(MediaFixture::H264AacMp4);
    reference = ReferencePictures(MediaFixturePath(MediaFixture::H264AacMp4));
    times = PictureTimes(MediaFixturePath(MediaFixture::H264AacMp4));
    ArchiveWriter writer;
    writer.AddFile("intro.mp4", std::string(mp4.begin(), mp4.end()));
    ASSERT_TRUE(writer.WriteTo((folder.Path() / "Movie.vesk").string()));
    SetArchiveExtension("vesk");
    const std::string file = (folder / "Movie" / "intro.mp4").string();
    const std::u16string name(file.begin(), file.end());
    const DxHandleValue movie = OpenMovie(-1, nullptr, name.c_str(), nullptr, 0, nullptr, nullptr, 0);
    ASSERT_GE(movie, 0);
    MovieHandle *data = GetMovieHandleData(movie);
    EXPECT_EQ(data->tempFileMade, 1);
    const std::filesystem::path copy(std::u16string(data->path));
    EXPECT_TRUE(std::filesystem::exists(copy));
    ExpectShows(movie, 0, "first picture of the copy");
    ASSERT_EQ(sound.loads.size(), 1u);
    EXPECT_EQ(sound.loads[0].path, std::u16string(data->path)); // the sound reads the copy too
    ASSERT_EQ(DeleteHandle(movie, 0, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(copy));
    TermFileAccess();
    TermArchiveLayer();
    SetArchiveExtension("");
    SetCharCodeFormat(previousCode);
}

TEST_F(MediaMovies, AFileNoPlayerOpensFailsWithItsLogLineAndLeavesNoHandle) {
    TempFolder folder;
    const std::vector<uint8_t> &mp4 = MediaFixtureBytes(MediaFixture::H264AacMp4);
    for (const size_t keep : {size_t{0}, size_t{64}, mp4.size() / 3}) {
        const std::string file = (folder / "broken.mp4").string();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(mp4.data()), keep);
        const std::u16string path(file.begin(), file.end());
        LogCapture log;
        const DxHandleValue movie = OpenMovie(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0);
        if (movie < 0) {
            EXPECT_NE(log.Text().find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos)
                << keep;
        } else {
            // A cut file opens with the pictures it holds and ends early.
            EXPECT_EQ(keep, mp4.size() / 3);
            PlayMovieHandle(movie, 1, 0);
            MovieClock::milliseconds += 3000;
            UpdateMovieFrame(movie);
            UpdateMovieFrame(movie);
            EXPECT_EQ(GetMovieHandleState(movie), 0);
            DeleteHandle(movie, 0, 0);
        }
        EXPECT_EQ(GetHandleTypeTable(kHandleTypeMovie)->liveCount, 0) << keep;
    }
}

} // namespace

namespace {

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        count++;
    }
    return count;
}

// The decoders' threads belong to their movies: a movie deleted in the middle
// of playing, and the movie system's end with movies still open, leave none.
TEST_F(MediaMovies, ClosingMoviesAndTheSystemsEndLeaveNoDecoderThread) {
    const size_t before = ThreadCount();
    std::vector<DxHandleValue> movies;
    for (const MediaFixture kind : {MediaFixture::H264AacMp4, MediaFixture::Vp8VorbisWebm, MediaFixture::H264AacMp4}) {
        const std::string &file = MediaFixturePath(kind);
        const std::u16string path(file.begin(), file.end());
        movies.push_back(OpenMovie(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0));
        ASSERT_GE(movies.back(), 0);
        PlayMovieHandle(movies.back(), 3, 0);
    }
    MovieClock::milliseconds += 500;
    for (const DxHandleValue movie : movies) {
        UpdateMovieFrame(movie);
    }
    EXPECT_GT(ThreadCount(), before); // the decoders' own threads
    ASSERT_EQ(DeleteHandle(movies[0], 0, 0), 0);
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeMovie)->liveCount, 2);
    ASSERT_EQ(TerminateMovieSystem(), 0);
    EXPECT_EQ(ThreadCount(), before);
    ASSERT_EQ(InitMovieSystem(), 0); // for the fixture's end
}

} // namespace
