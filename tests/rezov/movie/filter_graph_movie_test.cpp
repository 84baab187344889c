// The filter-graph movie player over the framework's own graph: what the
// graph gives and refuses, and opens that fail leaving nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "rezov/base/char_code.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/file_handle.h"
#include "rezov/movie/filters/filter_graph.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/movie/movie_render.h"
#include "rezov/movie/platform_movie.h"
#include "support/archive_writer.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

TEST(FilterGraph, ObjectCreationGivesAGraphWithEveryPlayerInterface) {
    D_IFilterGraph2 *graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, reinterpret_cast<void **>(&graph)),
              S_OK);
    ASSERT_NE(graph, nullptr);
    for (const GUID *iid : {&IID_IMediaControl, &IID_IMediaSeeking, &IID_IBasicAudio, &IID_IMediaEventSink}) {
        D_IUnknown *object = nullptr;
        EXPECT_EQ(graph->QueryInterface(*iid, reinterpret_cast<void **>(&object)), S_OK);
        ASSERT_NE(object, nullptr);
        object->Release();
    }
    D_IBasicAudio *audio = nullptr;
    ASSERT_EQ(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&audio)), S_OK);
    EXPECT_EQ(audio->put_Volume(-10000), S_OK);
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    int32_t volume = 1;
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -10000);
    audio->Release();

    // The renderer joins under its name; a second filter of the same name is refused.
    HRESULT made = E_FAIL;
    D_CMovieRender *render = CreateMovieRender(&made);
    ASSERT_NE(render, nullptr);
    D_CMovieRender *other = CreateMovieRender(&made);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(graph->AddFilter(static_cast<D_IBaseFilter *>(render), u"MovieRenderer"), S_OK);
    EXPECT_TRUE(Failed(graph->AddFilter(static_cast<D_IBaseFilter *>(other), u"MovieRenderer")));
    D_IBaseFilter *found = nullptr;
    ASSERT_EQ(graph->FindFilterByName(u"MovieRenderer", &found), S_OK);
    EXPECT_EQ(found, static_cast<D_IBaseFilter *>(render));
    found->Release();
    // No source renders into it: the file is refused.
    EXPECT_TRUE(Failed(graph->RenderFile(u"missing.ogv", nullptr)));
    graph->Release();
    delete render;
    delete other;
}

MovieHandle FreshMovie() {
    MovieHandle movie{};
    movie.lumaGraph = movie.chromaGraph = -1;
    movie.audioHandle = -1;
    return movie;
}

TEST(FilterGraphMovie, FilesNoChainPlaysFailTheOpenLeavingNothing) {
    TempFolder folder;
    std::mt19937 random(7);
    std::string bytes(4096, '\0');
    for (char &c : bytes) {
        c = static_cast<char>(random());
    }
    struct Case {
        const char *name;
        std::string content;
    };
    for (const Case &c : {Case{"random.avi", bytes}, Case{"empty.ogv", ""}, Case{"short.ogv", "OggS"}}) {
        const std::string file = (folder / c.name).string();
        std::ofstream(file, std::ios::binary).write(c.content.data(), static_cast<std::streamsize>(c.content.size()));
        const std::u16string path(file.begin(), file.end());
        MovieHandle movie = FreshMovie();
        LogCapture log;
        int width = -1, height = -1;
        EXPECT_EQ(OpenPlatformMovie(&movie, path.c_str(), &width, &height, 0), -1) << c.name;
        EXPECT_NE(log.Text().find("Movie File Open Error : " + file + "\n"), std::string::npos) << c.name;
        EXPECT_EQ(log.Text().find("CoCreateInstance Error"), std::string::npos) << c.name;
        EXPECT_EQ(movie.graphBuilder, nullptr) << c.name;
        EXPECT_EQ(movie.mediaControl, nullptr) << c.name;
        EXPECT_EQ(movie.mediaSeeking, nullptr) << c.name;
        EXPECT_EQ(movie.basicAudio, nullptr) << c.name;
        EXPECT_EQ(movie.frameImage.pixels, nullptr) << c.name;
        EXPECT_EQ(movie.tempFileMade, 0) << c.name;
        // Every operation of a movie without a graph refuses.
        EXPECT_EQ(SetPlatformMovieVolume(&movie, 5000), -1) << c.name;
        EXPECT_EQ(GetPlatformMoviePositionMs(&movie), -1) << c.name;
        EXPECT_EQ(ClosePlatformMovie(&movie), 0) << c.name;
        EXPECT_EQ(movie.movieRenderer, nullptr) << c.name;
    }
}

// What the installed file renderer saw, and what it answers.
std::u16string renderedPath;
bool renderedPathExisted = false;
HRESULT renderAnswer = E_FAIL;

HRESULT RecordingRenderer(D_IFilterGraph2 *, const char16_t *file) {
    renderedPath = file;
    renderedPathExisted = std::filesystem::exists(std::filesystem::path(renderedPath));
    return renderAnswer;
}

TEST(FilterGraphMovie, ArchivedMovieRendersFromACopyWithItsExtensionDeletedWhenRefused) {
    SetDefaultCharCodes();
    const CharCodeFormat previousCode = CurrentCharCodeFormat;
    SetCharCodeFormat(kCharCodeShiftJis);
    InstallStreamFunctions();
    InitFileAccess();
    TempFolder folder;
    ArchiveWriter writer;
    writer.AddFile("clip.mpg", std::string(3000, 'x'));
    ASSERT_TRUE(writer.WriteTo((folder.Path() / "Movie.vesk").string()));
    SetArchiveExtension("vesk");
    SetFilterGraphFileRenderer(RecordingRenderer);
    const std::string file = (folder / "Movie" / "clip.mpg").string();
    const std::u16string path(file.begin(), file.end());
    // Refused by the renderer; accepted but nothing connected to the movie renderer.
    for (const HRESULT answer : {E_FAIL, S_OK}) {
        renderAnswer = answer;
        renderedPath.clear();
        MovieHandle movie = FreshMovie();
        LogCapture log;
        EXPECT_EQ(OpenPlatformMovie(&movie, path.c_str(), nullptr, nullptr, 0), -1) << answer;
        EXPECT_NE(log.Text().find("Movie File Open Error : " + file + "\n"), std::string::npos) << answer;
        ASSERT_FALSE(renderedPath.empty()) << answer;
        EXPECT_TRUE(renderedPathExisted) << answer;
        EXPECT_EQ(std::filesystem::path(renderedPath).extension(), ".mpg") << answer;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(renderedPath))) << answer;
        EXPECT_EQ(movie.tempFileMade, 0) << answer;
        EXPECT_EQ(movie.graphBuilder, nullptr) << answer;
        EXPECT_EQ(ClosePlatformMovie(&movie), 0) << answer;
    }
    SetFilterGraphFileRenderer(nullptr);
    TermFileAccess();
    TermArchiveLayer();
    SetArchiveExtension("");
    SetCharCodeFormat(previousCode);
}

} // namespace
