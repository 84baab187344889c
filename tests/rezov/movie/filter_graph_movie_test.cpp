// The filter-graph movie player over the framework's own graph: what the
// graph gives and refuses, and opens that fail leaving nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fresh_movie.h"
#include "rezov/base/char_code.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/file_handle.h"
#include "rezov/media/filter_graph.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/movie/movie_render.h"
#include "rezov/movie/platform_movie.h"
#include "support/archive_writer.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/test_filters.h"

namespace {

// The graph is created by CoCreateInstance as IGraphBuilder and then asked for four more
// interfaces; each one must come back S_OK and non-null, and each is released at once so the graph
// holds no extra references.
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
    // -10000 is accepted and 1 is refused with E_INVALIDARG, and get_Volume then reads -10000, so
    // the refused call left the earlier value in place.
    EXPECT_EQ(audio->put_Volume(-10000), S_OK);
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
    int32_t volume = 1;
    EXPECT_EQ(audio->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, -10000);
    audio->Release();

    // The renderer joins under its name; a second filter of the same name is refused.
    HRESULT made = E_FAIL;
    // The result in made is never checked; only the returned pointers are. Both renderers stay
    // owned by the test and are deleted at the end.
    D_CMovieRender *render = CreateMovieRender(&made);
    ASSERT_NE(render, nullptr);
    D_CMovieRender *other = CreateMovieRender(&made);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(graph->AddFilter(static_cast<D_IBaseFilter *>(render), u"MovieRenderer"), S_OK);
    // The refused second add leaves other outside the graph, so the test must still delete it
    // itself.
    EXPECT_TRUE(Failed(graph->AddFilter(static_cast<D_IBaseFilter *>(other), u"MovieRenderer")));
    D_IBaseFilter *found = nullptr;
    ASSERT_EQ(graph->FindFilterByName(u"MovieRenderer", &found), S_OK);
    EXPECT_EQ(found, static_cast<D_IBaseFilter *>(render));
    found->Release();
    // No source renders into it: the file is refused.
    EXPECT_TRUE(Failed(graph->RenderFile(u"missing.ogv", nullptr)));
    // The graph is released before the two renderers are deleted, since render is still one of its
    // filters until then.
    graph->Release();
    delete render;
    delete other;
}

using movie_test::FreshMovie;

// Three files are tried: 4096 bytes from a generator with a fixed seed of 7, so every run gets the
// same bytes; an empty file; and a four-byte "OggS" alone. Each open must fail, log its open error
// with the path, and leave every graph pointer, the frame buffer and the temp-file flag empty.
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
        // Each byte is widened to one char16_t, which gives the same path when the temp folder's
        // path is ASCII.
        const std::u16string path(file.begin(), file.end());
        MovieHandle movie = FreshMovie();
        LogCapture log;
        int width = -1, height = -1;
        EXPECT_EQ(OpenPlatformMovie(&movie, path.c_str(), &width, &height, 0), -1) << c.name;
        EXPECT_NE(log.Text().find("Movie File Open Error : " + file + "\n"), std::string::npos) << c.name;
        // The absence of this line shows that creating the graph objects succeeded and the open
        // failed later.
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
        // Closing a movie that never opened still answers 0 and creates no movie renderer.
        EXPECT_EQ(ClosePlatformMovie(&movie), 0) << c.name;
        EXPECT_EQ(movie.movieRenderer, nullptr) << c.name;
    }
}

// What the installed file renderer saw, and what it answers.
std::u16string renderedPath;
// Whether the file was there during the call is recorded then, because by the time the test looks,
// the player has already deleted it.
bool renderedPathExisted = false;
HRESULT renderAnswer = E_FAIL;

// This is installed with SetFilterGraphFileRenderer in place of the graph's own file rendering. It
// records the path it was given and answers whatever renderAnswer holds for the current case.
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
    // This writes a single 3000-byte clip.mpg into Movie.vesk. With the "vesk" extension set,
    // folder/Movie/clip.mpg is read from inside that archive, because no such file exists on disk.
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
        // The player must have copied the archived clip to a real file, kept its .mpg extension,
        // and had it present while rendering. After either failed open, the copy is gone and
        // tempFileMade is back to 0.
        ASSERT_FALSE(renderedPath.empty()) << answer;
        EXPECT_TRUE(renderedPathExisted) << answer;
        EXPECT_EQ(std::filesystem::path(renderedPath).extension(), ".mpg") << answer;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(renderedPath))) << answer;
        EXPECT_EQ(movie.tempFileMade, 0) << answer;
        EXPECT_EQ(movie.graphBuilder, nullptr) << answer;
        EXPECT_EQ(ClosePlatformMovie(&movie), 0) << answer;
    }
    // Teardown runs in reverse of setup, and the file renderer is removed first so later tests get
    // the graph's own rendering again.
    SetFilterGraphFileRenderer(nullptr);
    TermFileAccess();
    TermArchiveLayer();
    SetArchiveExtension("");
    SetCharCodeFormat(previousCode);
}

// Positions of a test source: a stop position in media time or in frames,
// and the duration it reports.
class SourceSeeking final : public D_IMediaSeeking {
public:
    // The stub answers no other interface and nulls the output.
    HRESULT QueryInterface(const GUID &, void **out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // There is no reference counting; the object lives on the test's stack and the filter only
    // borrows it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT GetCapabilities(uint32_t *) override { return E_NOTIMPL; }
    HRESULT CheckCapabilities(uint32_t *) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(const GUID *) override { return S_OK; }
    HRESULT QueryPreferredFormat(GUID *) override { return E_NOTIMPL; }
    // The reported format follows the frames flag, which SetTimeFormat changes.
    HRESULT GetTimeFormat(GUID *format) override {
        *format = frames ? TIME_FORMAT_FRAME : TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT IsUsingTimeFormat(const GUID *) override { return E_NOTIMPL; }
    // Only TIME_FORMAT_FRAME switches to frames; any other GUID switches back to media time.
    HRESULT SetTimeFormat(const GUID *format) override {
        frames = *format == TIME_FORMAT_FRAME;
        return S_OK;
    }
    HRESULT GetDuration(int64_t *value) override {
        *value = duration;
        return S_OK;
    }
    // With the test's values this reports 10 in frame format and 4,000,000 in media time.
    HRESULT GetStopPosition(int64_t *stop) override {
        *stop = frames ? frameCount : stopHns;
        return S_OK;
    }
    HRESULT GetCurrentPosition(int64_t *current) override {
        *current = 0;
        return S_OK;
    }
    // The value is passed through unchanged whatever the two formats are.
    HRESULT ConvertTimeFormat(int64_t *target, const GUID *, int64_t source, const GUID *) override {
        *target = source;
        return S_OK;
    }
    // Position and rate changes are accepted and ignored.
    HRESULT SetPositions(int64_t *, uint32_t, int64_t *, uint32_t) override { return S_OK; }
    HRESULT GetPositions(int64_t *, int64_t *) override { return E_NOTIMPL; }
    HRESULT GetAvailable(int64_t *, int64_t *) override { return E_NOTIMPL; }
    HRESULT SetRate(double) override { return S_OK; }
    HRESULT GetRate(double *) override { return E_NOTIMPL; }
    HRESULT GetPreroll(int64_t *) override { return E_NOTIMPL; }

    bool frames = false;
    int64_t stopHns = 0, frameCount = 0, duration = 0;
};

// The source the installed file renderer connects to the movie renderer.
test_filters::TestFilter *renderedSource = nullptr;
// Both pointers are set for each case before ConnectTestSource is installed, and they are
// dereferenced without a null check.
test_filters::TestOutputPin *renderedSourcePin = nullptr;

// The test source is added to the graph, the filter already named "MovieRenderer" is looked up,
// and the source's pin is connected straight to that filter's "In" pin. The file name is ignored.
// Add and lookup failures give E_FAIL, a FindPin failure passes its own code on, and otherwise the
// ConnectDirect result is returned.
HRESULT ConnectTestSource(D_IFilterGraph2 *graph, const char16_t *) {
    if (Failed(graph->AddFilter(renderedSource->AsBaseFilter(), u"Test Source"))) {
        return E_FAIL;
    }
    D_IBaseFilter *renderer = nullptr;
    if (Failed(graph->FindFilterByName(u"MovieRenderer", &renderer))) {
        return E_FAIL;
    }
    D_IPin *input = nullptr;
    const HRESULT found = renderer->FindPin(u"In", &input);
    renderer->Release();
    if (Failed(found)) {
        return found;
    }
    const HRESULT connected = graph->ConnectDirect(renderedSourcePin, input, nullptr);
    input->Release();
    return connected;
}

// Case rgb24 reports a 4,000,000 duration over 10 frames, so the frame time is 4,000,000 / 10 =
// 400,000. Case rgb8 reports a zero duration and falls back to 166666. The bytes per pixel follow
// the subtype: 3 for RGB24 and 1 for RGB8.
TEST(FilterGraphMovie, RgbSourcesShowThroughTheirOwnFormatsAndAZeroDurationGivesTheDefaultFrameTime) {
    struct Case {
        const char *name;
        const GUID *subtype;
        bool palette;
        int64_t duration;
        int expectedBytesPerPixel;
        int64_t expectedFrameTime;
    };
    TempFolder folder;
    const std::string file = (folder / "source.bin").string();
    // One byte is written only so the path names an existing file; ConnectTestSource never reads
    // it.
    std::ofstream(file, std::ios::binary) << "x";
    const std::u16string path(file.begin(), file.end());
    for (const Case &c : {Case{"rgb24", &MEDIASUBTYPE_RGB24, false, 4000000, 3, 400000},
                          Case{"rgb8", &MEDIASUBTYPE_RGB8, true, 0, 1, 166666}}) {
        // A 6 x 4 picture of 10 frames, 4,000,000 units long.
        std::vector<uint8_t> format(kVideoInfoHeaderSize + (c.palette ? kVideoInfoPaletteBytes : 0), 0);
        const int32_t width = 6, height = 4;
        std::memcpy(format.data() + kVideoInfoWidthOffset, &width, 4);
        std::memcpy(format.data() + kVideoInfoHeightOffset, &height, 4);
        // Only the palette bytes after the header are filled, so for rgb24 this loop does not run.
        for (size_t i = kVideoInfoHeaderSize; i < format.size(); ++i) {
            format[i] = static_cast<uint8_t>(i * 7);
        }
        test_filters::TestFilter source;
        test_filters::TestOutputPin *pin = source.AddOutput(u"Out");
        pin->proposed.emplace_back(MEDIATYPE_Video, *c.subtype, FORMAT_VideoInfo, format);
        SourceSeeking seeking;
        seeking.stopHns = 4000000;
        seeking.frameCount = 10;
        seeking.duration = c.duration;
        pin->seeking = &seeking;
        renderedSource = &source;
        renderedSourcePin = pin;
        SetFilterGraphFileRenderer(ConnectTestSource);

        MovieHandle movie = FreshMovie();
        int w = 0, h = 0;
        ASSERT_EQ(OpenPlatformMovie(&movie, path.c_str(), &w, &h, 0), 0) << c.name;
        EXPECT_EQ(w, 6) << c.name;
        EXPECT_EQ(h, 4) << c.name;
        EXPECT_EQ(movie.platformFrameCount, 10) << c.name;
        EXPECT_EQ(movie.frameTimeHns, c.expectedFrameTime) << c.name;
        EXPECT_EQ(movie.frameImage.format.bytesPerPixel, c.expectedBytesPerPixel) << c.name;
        // The player's own copy of the renderer's frame, never the buffer the streaming thread draws into.
        ASSERT_NE(movie.frameImage.pixels, nullptr) << c.name;
        EXPECT_NE(movie.frameImage.pixels, movie.movieRenderer->FrameBuffer()) << c.name;
        // Only pitch × height bytes are compared, the whole frame including the padding at each
        // row's end.
        EXPECT_EQ(movie.frameImage.pitch, movie.movieRenderer->FramePitch()) << c.name;
        EXPECT_EQ(std::memcmp(movie.frameImage.pixels, movie.movieRenderer->FrameBuffer(),
                              static_cast<size_t>(movie.frameImage.pitch) * movie.frameImage.height),
                  0)
            << c.name;
        if (c.palette) {
            for (int i = 0; i < 256; ++i) {
                uint32_t entry = 0;
                std::memcpy(&entry, format.data() + kVideoInfoHeaderSize + i * 4, 4);
                // The low 24 bits of each source entry are kept and the top byte is forced to
                // 0xFF, whatever the source held there.
                ASSERT_EQ(movie.frameImage.format.palette[i], (entry & 0x00FFFFFFu) | 0xFF000000u) << i;
            }
        }
        EXPECT_EQ(ClosePlatformMovie(&movie), 0) << c.name;
        SetFilterGraphFileRenderer(nullptr);
    }
}

} // namespace
