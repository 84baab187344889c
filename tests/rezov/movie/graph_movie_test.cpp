// Movies on graphs: a picture file no image decoder accepts loads as a movie,
// its frames reach the graph, and the graph's movie calls forward to it.
#include <gtest/gtest.h>

#include <fstream>

#include "rezov/base/clock.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/movie/graph_movie.h"
#include "rezov/movie/movie_handle.h"
#include "support/fake_movie_sound.h"
#include "support/temp_folder.h"
#include "theora_fixture.h"

namespace {

using namespace theora_test;

// The test sets the millisecond clock by assigning milliseconds; Now is installed as the movie
// system's timer source.
struct GraphClock {
    static inline int64_t milliseconds = 1000;
    static int64_t Now() { return milliseconds; }
};

class GraphMovies : public graphics_test::SoftwareGraphics {
protected:
    // The fake sound is installed before InitMovieSystem. The 20-frame Theora stream is saved
    // under a .png name so that it goes through graph loading, and its frames are also decoded
    // separately as the reference.
    void SetUp() override {
        SoftwareGraphics::SetUp();
        GraphClock::milliseconds = 1000;
        SetPerformanceCounter(0, 0);
        SetMillisecondTimerSource(GraphClock::Now);
        sound.Install();
        ASSERT_EQ(InitMovieSystem(), 0);
        TheoraFixture f;
        f.frames = 20;
        bytes = WriteTheoraFile(f);
        reference = DecodeTheoraReference(bytes);
        const std::string file = (folder / "opening.png").string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        path = std::u16string(file.begin(), file.end());
    }
    // Teardown undoes setup in reverse order.
    void TearDown() override {
        TerminateMovieSystem();
        FakeMovieSound::Uninstall();
        SetMillisecondTimerSource(nullptr);
        SoftwareGraphics::TearDown();
    }
    // Expects the graph to show the reference frame (the test's formula, one step of slack).
    void ExpectGraphShows(DxHandleValue graph, const ReferenceFrame &frame) {
        // Every third pixel is checked on both axes, and chroma is read at half resolution: at x =
        // 3, y = 3, c = 1 × chromaWidth + 1.
        for (int y = 0; y < frame.height; y += 3) {
            for (int x = 0; x < frame.width; x += 3) {
                const int c = (y / 2) * frame.chromaWidth + x / 2;
                const uint32_t expected = ExpectedRgb(frame.y[y * frame.width + x], frame.u[c], frame.v[c]);
                ASSERT_TRUE(Near(graphics_test::GraphRgb(graph, x, y), expected, 1)) << x << "," << y;
            }
        }
    }
    // The movie handle is read from the image of the graph.
    static DxHandleValue MovieOf(DxHandleValue graph) { return GetGraphHandleData(graph)->image->movie; }

    FakeMovieSound sound;
    TempFolder folder;
    std::vector<uint8_t> bytes;
    std::vector<ReferenceFrame> reference;
    std::u16string path;
};

TEST_F(GraphMovies, PictureFileThatIsAMovieShowsItsFrames) {
    const DxHandleValue graph = LoadGraphFromFileW(path.c_str());
    ASSERT_GE(graph, 0);
    EXPECT_EQ(GetGraphHandleData(graph)->width, 32);
    const DxHandleValue movie = MovieOf(graph);
    ASSERT_GE(movie, 0);
    // Before playing, one update shows frame 0.
    UpdateMovieFrame(movie);
    ExpectGraphShows(graph, reference[0]);
    ASSERT_EQ(PlayGraphMovie(graph), 0);
    GraphClock::milliseconds += 300; // frame 9, data frame 8
    UpdateMovieFrame(movie);
    ExpectGraphShows(graph, reference[8]);
    EXPECT_EQ(GetMovieHandleData(movie)->frameShown, 1);
    // The movie goes with its graph.
    ASSERT_EQ(DeleteGraph(graph), 0);
    // Deleting the graph deletes its movie, so the handle data is gone.
    EXPECT_EQ(GetMovieHandleData(movie), nullptr);
}

TEST_F(GraphMovies, GraphCallsForwardToTheMovie) {
    const DxHandleValue graph = LoadGraphFromFileW(path.c_str());
    ASSERT_GE(graph, 0);
    const DxHandleValue movie = MovieOf(graph);
    MovieHandle *data = GetMovieHandleData(movie);
    EXPECT_EQ(GetGraphMovieState(graph), 0);
    EXPECT_EQ(PlayGraphMovie(graph), 0);
    EXPECT_EQ(GetGraphMovieState(graph), 1);
    EXPECT_EQ(data->playType, 1);
    EXPECT_EQ(PauseGraphMovie(graph), 0);
    EXPECT_EQ(GetGraphMovieState(graph), 0);
    EXPECT_EQ(SeekGraphMovie(graph, 400), 0);
    EXPECT_EQ(TellGraphMovie(graph), 400);
    // Seeking to the total length itself is refused.
    EXPECT_EQ(SeekGraphMovie(graph, data->totalMs), -1);
    EXPECT_EQ(SetGraphMovieSpeed(graph, 1.5), 0);
    EXPECT_EQ(data->rate, 1.5);
    // A speed of zero is refused, and the earlier rate is not asserted afterwards.
    EXPECT_EQ(SetGraphMovieSpeed(graph, 0.0), -1);
    EXPECT_EQ(GetGraphMovieFrameCount(graph), 21);
    EXPECT_EQ(GetGraphMovieFrameTime(graph), 33333);
    // The volume comes first and the graph second, unlike the other calls. The level must reach
    // the fake sound as well as the handle.
    EXPECT_EQ(SetGraphMovieVolume(5000, graph), 0);
    EXPECT_EQ(data->volume, 5000);
    ASSERT_FALSE(sound.volumeLevels.empty());
    EXPECT_EQ(sound.volumeLevels.back(), 5000);
    // The movie handle deleted under the graph: the volume call fails.
    DeleteHandle(movie, 0, 0);
    // With the movie handle gone, the graph's call fails rather than answering 0 as a graph
    // without a movie does.
    EXPECT_EQ(SetGraphMovieVolume(100, graph), -1);
}

TEST_F(GraphMovies, GraphsWithoutAMovieAnswerZeroAndBadGraphsMinusOne) {
    const DxHandleValue plain = CreateBlankGraph(8, 8);
    ASSERT_GE(plain, 0);
    const DxHandleValue gone = CreateBlankGraph(8, 8);
    DeleteGraph(gone);
    for (const DxHandleValue graph : {plain, gone}) {
        // A live graph without a movie answers 0 to every call, and a deleted graph answers -1.
        const int expected = graph == plain ? 0 : -1;
        EXPECT_EQ(PlayGraphMovie(graph), expected);
        EXPECT_EQ(PauseGraphMovie(graph), expected);
        EXPECT_EQ(SeekGraphMovie(graph, 10), expected);
        EXPECT_EQ(SetGraphMovieSpeed(graph, 2.0), expected);
        EXPECT_EQ(GetGraphMovieState(graph), expected);
        EXPECT_EQ(SetGraphMovieVolume(100, graph), expected);
        EXPECT_EQ(GetGraphMovieFrameCount(graph), expected);
        EXPECT_EQ(TellGraphMovie(graph), expected);
        EXPECT_EQ(GetGraphMovieFrameTime(graph), expected);
    }
}

TEST_F(GraphMovies, BytesThatAreNoMovieFailTheGraphLoad) {
    const std::string file = (folder / "broken.png").string();
    // The 16 bytes are "OggS", four NULs, "garbage" and the literal's terminating NUL.
    std::ofstream(file, std::ios::binary).write("OggS\0\0\0\0garbage", 16);
    const std::u16string broken(file.begin(), file.end());
    EXPECT_EQ(LoadGraphFromFileW(broken.c_str()), -1);
    // The failed load leaves no movie handle alive.
    EXPECT_EQ(GetHandleTypeTable(kHandleTypeMovie)->liveCount, 0);
}

} // namespace
