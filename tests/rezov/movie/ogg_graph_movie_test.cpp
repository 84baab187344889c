// Ogg Theora movies through the filter graph: RenderFile builds file source
// -> Ogg splitter -> Theora decoder -> the player's renderer (and Vorbis ->
// the audio renderer), and the player's filter-graph branch plays, seeks,
// loops and ends such a movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fresh_movie.h"
#include "rezov/base/char_code.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/file_handle.h"
#include "rezov/image/video_frame_convert.h"
#include "rezov/media/filter_graph.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/movie/movie_render.h"
#include "rezov/movie/ogg_graph_filters.h"
#include "rezov/movie/platform_movie.h"
#include "support/archive_writer.h"
#include "support/log_capture.h"
#include "support/presented_frames.h"
#include "support/temp_folder.h"
#include "support/theora_writer.h"
#include "support/wait_until.h"

namespace {

using movie_test::FreshMovie;

// A bound on waiting for the graph's completion that only a hung graph reaches.
const int32_t kCompletionWaitMs = static_cast<int32_t>(std::chrono::milliseconds(kGenerousWait).count());

// The picture of a reference frame (libtheora's own decode) through the
// renderer's YV12 converter: what the graph must show for that frame.
std::vector<uint8_t> ExpectedPicture(const ReferenceFrame &frame) {
    const size_t w = static_cast<size_t>(frame.width), h = static_cast<size_t>(frame.height);
    EXPECT_EQ(static_cast<size_t>(frame.chromaWidth), w / 2);
    EXPECT_EQ(static_cast<size_t>(frame.chromaHeight), h / 2);
    std::vector<uint8_t> yv12(frame.y);
    yv12.insert(yv12.end(), frame.v.begin(), frame.v.end());
    yv12.insert(yv12.end(), frame.u.begin(), frame.u.end());
    std::vector<uint8_t> pixels(w * h * 4);
    BaseImage image{};
    SetColorFormatXRGB8(&image.format);
    image.width = frame.width;
    image.height = frame.height;
    image.pitch = frame.width * 4;
    image.pixels = pixels.data();
    EXPECT_EQ(ConvertYV12ToImage(yv12.data(), frame.width, frame.height, &image), 0);
    return pixels;
}

// Whether the image equals the picture within 2 per channel.
bool SamePicture(const BaseImage &image, const std::vector<uint8_t> &picture, int width, int height) {
    if (image.width != width || image.height != height || image.pixels == nullptr) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t *a = image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4;
            const uint8_t *b = picture.data() + (static_cast<size_t>(y) * width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(a[c] - b[c]) > 2) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Whether every picture is a frame of the movie, each later than the one before.
testing::AssertionResult FramesInOrder(const std::vector<int> &frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] < 0 || (i > 0 && frames[i] <= frames[i - 1])) {
            return testing::AssertionFailure() << "picture " << i << " of " << testing::PrintToString(frames);
        }
    }
    return testing::AssertionSuccess();
}

template <typename Interface> Interface *Query(D_IFilterGraph2 *graph, const GUID &iid) {
    void *out = nullptr;
    EXPECT_EQ(graph->QueryInterface(iid, &out), S_OK);
    return static_cast<Interface *>(out);
}

class OggGraphMovie : public testing::Test {
protected:
    void Write(const TheoraFixture &fixture, const char *name = "clip.ogv") {
        const std::vector<uint8_t> ogg = WriteTheoraFile(fixture);
        reference = DecodeTheoraReference(ogg);
        pictures.clear();
        for (const ReferenceFrame &frame : reference) {
            pictures.push_back(ExpectedPicture(frame));
        }
        const std::string file = (folder / name).string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
        path = std::u16string(file.begin(), file.end());
        width = fixture.picWidth;
        height = fixture.picHeight;
    }

    // The reference frame a picture shows, or -1.
    int FrameOf(const BaseImage &image) const {
        for (size_t i = 0; i < pictures.size(); ++i) {
            if (SamePicture(image, pictures[i], width, height)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Records what the movie's renderer presents from here on.
    PresentedFrames::Handle RecordPresented(const MovieHandle &movie) const {
        return PresentedFrames::Attach(movie.movieRenderer, [this](const BaseImage &image) { return FrameOf(image); });
    }

    // One update of the movie; the reference index of a new frame the player
    // took is appended to shown.
    void Update(MovieHandle *movie, std::vector<int> *shown) const {
        movie->newFrame = 0;
        UpdatePlatformMovieFrame(movie);
        if (movie->newFrame && shown != nullptr) {
            shown->push_back(FrameOf(movie->frameImage));
        }
    }

    // Updates the movie until the condition holds.
    template <typename Condition> bool RunUntil(MovieHandle *movie, Condition condition, std::vector<int> *shown) {
        return WaitUntil([&] {
            Update(movie, shown);
            return condition();
        });
    }

    TempFolder folder;
    std::vector<ReferenceFrame> reference;
    std::vector<std::vector<uint8_t>> pictures;
    std::u16string path;
    int width = 0, height = 0;
};

TEST_F(OggGraphMovie, RenderFileConnectsSourceSplitterDecoderAndTheMovieRenderer) {
    TheoraFixture fixture;
    fixture.frameWidth = 64;
    fixture.frameHeight = 48;
    fixture.picWidth = 60;
    fixture.picHeight = 40;
    fixture.picX = 2;
    fixture.picY = 4;
    fixture.frames = 12;
    Write(fixture);
    const int32_t objectsBefore = D_CBaseObject::LiveObjectCount();
    MovieHandle movie = FreshMovie();
    int w = 0, h = 0;
    ASSERT_EQ(OpenPlatformMovie(&movie, path.c_str(), &w, &h, 0), 0);
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(movie.platformFrameCount, 12);
    EXPECT_EQ(movie.durationHns, 4000000); // 12 frames at 30 per second
    EXPECT_EQ(movie.frameTimeHns, 333333);
    EXPECT_EQ(GetPlatformFrameTimeUs(&movie), 33333);
    EXPECT_EQ(GetPlatformFrameCount(&movie), 12);
    ASSERT_NE(movie.movieRenderer, nullptr);
    EXPECT_EQ(movie.movieRenderer->Kind(), SubtypeKind::Yv12);
    ASSERT_NE(movie.frameImage.pixels, nullptr);
    EXPECT_NE(movie.frameImage.pixels, movie.movieRenderer->FrameBuffer());

    // The chain: every filter joined the graph under its name, pins connected.
    for (const char16_t *name : {u"File Source", u"Ogg Splitter", u"Theora Decoder", u"MovieRenderer"}) {
        D_IBaseFilter *filter = nullptr;
        ASSERT_EQ(movie.graphBuilder->FindFilterByName(name, &filter), S_OK);
        filter->Release();
    }
    D_IBaseFilter *none = nullptr;
    EXPECT_TRUE(Failed(movie.graphBuilder->FindFilterByName(u"Vorbis Audio Renderer", &none)));
    D_IPin *rendererInput = movie.movieRenderer->InputPin();
    D_IPin *peer = nullptr;
    ASSERT_EQ(rendererInput->ConnectedTo(&peer), S_OK);
    PinInfo info{};
    ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
    FilterInfo filterInfo{};
    ASSERT_EQ(info.filter->QueryFilterInfo(&filterInfo), S_OK);
    EXPECT_EQ(std::u16string(filterInfo.name), u"Theora Decoder");
    if (filterInfo.graph != nullptr) {
        filterInfo.graph->Release();
    }
    info.filter->Release();
    peer->Release();

    EXPECT_EQ(ClosePlatformMovie(&movie), 0);
    EXPECT_EQ(movie.graphBuilder, nullptr);
    EXPECT_EQ(movie.movieRenderer, nullptr);
    // The graph took every filter and stream it made with it.
    EXPECT_EQ(D_CBaseObject::LiveObjectCount(), objectsBefore);
}

TEST_F(OggGraphMovie, PlaysFrameByFrameWithTheDecodedPicturesAndEndsPaused) {
    TheoraFixture fixture;
    fixture.frameWidth = 48;
    fixture.frameHeight = 32;
    fixture.picWidth = 48;
    fixture.picHeight = 32;
    fixture.frames = 10;
    fixture.fpsNumerator = 10;
    Write(fixture);
    MovieHandle movie = FreshMovie();
    ASSERT_EQ(OpenPlatformMovie(&movie, path.c_str(), nullptr, nullptr, 0), 0);
    const PresentedFrames::Handle presented = RecordPresented(movie);
    movie.playType = 0;
    movie.playing = 1;
    ASSERT_EQ(PlayPlatformMovie(&movie, 0), 0);
    std::vector<int> shown;
    ASSERT_TRUE(RunUntil(
        &movie, [&] { return movie.stopped == 1; }, &shown));
    EXPECT_EQ(movie.playing, 0);

    // The renderer presented pictures of the movie, in order, from the first
    // to the last.
    presented->TakeLast();
    ASSERT_FALSE(presented->MissedAFrame());
    const std::vector<std::vector<int>> runs = presented->Runs();
    ASSERT_EQ(runs.size(), 1u) << testing::PrintToString(runs);
    EXPECT_TRUE(FramesInOrder(runs[0]));
    EXPECT_EQ(runs[0].front(), 0);
    EXPECT_EQ(runs[0].back(), 9);
    EXPECT_GE(runs[0].size(), 5u);
    // The player took whole pictures of those, in order, and ends on the last.
    Update(&movie, &shown);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(FramesInOrder(shown));
    EXPECT_TRUE(std::includes(runs[0].begin(), runs[0].end(), shown.begin(), shown.end()))
        << testing::PrintToString(shown);
    EXPECT_EQ(FrameOf(movie.frameImage), 9);
    EXPECT_GE(GetPlatformMoviePositionMs(&movie), 1000);

    // The end reached the graph's event interface.
    auto *events = Query<D_IMediaEvent>(movie.graphBuilder, IID_IMediaEvent);
    int32_t code = 0;
    EXPECT_EQ(events->WaitForCompletion(kCompletionWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    int32_t eventCode = 0;
    intptr_t p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&eventCode, &p1, &p2, 0), S_OK);
    EXPECT_EQ(eventCode, EC_COMPLETE);
    EXPECT_EQ(events->GetEvent(&eventCode, &p1, &p2, 0), E_ABORT);
    events->Release();
    EXPECT_EQ(GetPlatformMovieState(&movie), 0);
    ClosePlatformMovie(&movie);
}

TEST_F(OggGraphMovie, SeeksByMillisecondsAndByFrame) {
    TheoraFixture fixture;
    fixture.frames = 30;
    fixture.fpsNumerator = 10;
    fixture.keyInterval = 8;
    Write(fixture);
    MovieHandle movie = FreshMovie();
    ASSERT_EQ(OpenPlatformMovie(&movie, path.c_str(), nullptr, nullptr, 0), 0);
    const PresentedFrames::Handle presented = RecordPresented(movie);
    movie.playing = 1;

    // Before playing: the first picture presented is the frame at 1,300 ms.
    // The player is not updated before the seek below: at the movie's end an
    // update pauses it, and the seek is to find it running.
    ASSERT_EQ(SeekPlatformMovieMs(&movie, 1300), 0);
    EXPECT_EQ(GetPlatformMoviePositionMs(&movie), 1300);
    ASSERT_EQ(PlayPlatformMovie(&movie, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return !presented->Runs().empty(); }));
    EXPECT_EQ(presented->Runs()[0].front(), 13);
    EXPECT_GE(GetPlatformMoviePositionMs(&movie), 1300);

    // While running, back to frame 4: the run after the seek starts there,
    // no later frame first, and the position follows.
    ASSERT_EQ(SeekPlatformMovieFrame(&movie, 4), 0);
    ASSERT_TRUE(WaitUntil([&] { return presented->Runs().size() >= 2; }));
    const std::vector<std::vector<int>> runs = presented->Runs();
    ASSERT_EQ(runs.size(), 2u) << testing::PrintToString(runs);
    EXPECT_TRUE(FramesInOrder(runs[0]));
    EXPECT_TRUE(FramesInOrder(runs[1]));
    EXPECT_EQ(runs[1].front(), 4);
    EXPECT_GE(GetPlatformMoviePositionMs(&movie), 399);
    EXPECT_FALSE(presented->MissedAFrame());
    // The player shows the pictures from there on.
    std::vector<int> shown;
    ASSERT_TRUE(RunUntil(
        &movie, [&] { return !shown.empty(); }, &shown));
    EXPECT_GE(shown.front(), 4);

    // The graph's frame time format converts through the splitter.
    int64_t frames = 0;
    ASSERT_EQ(movie.mediaSeeking->ConvertTimeFormat(&frames, &TIME_FORMAT_FRAME, 20000000, &TIME_FORMAT_MEDIA_TIME),
              S_OK);
    EXPECT_EQ(frames, 20);
    ClosePlatformMovie(&movie);
}

TEST_F(OggGraphMovie, LoopingMovieStartsAgainAtTheStopPosition) {
    TheoraFixture fixture;
    fixture.frames = 6;
    fixture.fpsNumerator = 20;
    Write(fixture);
    MovieHandle movie = FreshMovie();
    ASSERT_EQ(OpenPlatformMovie(&movie, path.c_str(), nullptr, nullptr, 0), 0);
    const PresentedFrames::Handle presented = RecordPresented(movie);
    movie.playType = 2;
    movie.playing = 1;
    ASSERT_EQ(PlayPlatformMovie(&movie, 2), 0);
    // Frame 0 again after a later frame: the player's update at the end runs
    // the movie again from its start.
    ASSERT_TRUE(RunUntil(
        &movie, [&] { return presented->Runs().size() >= 2; }, nullptr));
    const std::vector<std::vector<int>> runs = presented->Runs();
    EXPECT_TRUE(FramesInOrder(runs[0]));
    EXPECT_EQ(runs[0].front(), 0);
    EXPECT_GT(runs[0].back(), 0) << testing::PrintToString(runs);
    EXPECT_EQ(runs[1].front(), 0) << testing::PrintToString(runs);
    EXPECT_FALSE(presented->MissedAFrame());
    EXPECT_EQ(movie.playing, 1);
    EXPECT_EQ(movie.stopped, 0);
    EXPECT_EQ(GetPlatformMovieState(&movie), 1);
    ClosePlatformMovie(&movie);
}

TEST_F(OggGraphMovie, VorbisTrackPlaysThroughTheAudioRendererAtTheGraphsVolume) {
    TheoraFixture fixture;
    fixture.frames = 8;
    fixture.fpsNumerator = 10;
    fixture.audio = true;
    Write(fixture);
    MovieHandle movie = FreshMovie();
    ASSERT_EQ(OpenPlatformMovie(&movie, path.c_str(), nullptr, nullptr, 0), 0);
    D_IBaseFilter *found = nullptr;
    ASSERT_EQ(movie.graphBuilder->FindFilterByName(u"Vorbis Audio Renderer", &found), S_OK);
    auto *audio = dynamic_cast<D_CVorbisAudioRenderer *>(found);
    found->Release();
    ASSERT_NE(audio, nullptr);
    EXPECT_GT(audio->Channels(), 0);
    EXPECT_GT(audio->Rate(), 0);

    // Volume 0 is silence (-10000), 10000 full (0).
    ASSERT_EQ(SetPlatformMovieVolume(&movie, 0), 0);
    int32_t volume = 1;
    audio->get_Volume(&volume);
    EXPECT_EQ(volume, -10000);
    EXPECT_EQ(audio->Gain(), 0.0);
    ASSERT_EQ(SetPlatformMovieVolume(&movie, 10000), 0);
    audio->get_Volume(&volume);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(audio->Gain(), 1.0);
    ASSERT_EQ(SetPlatformMovieVolume(&movie, 5000), 0);
    audio->get_Volume(&volume);
    EXPECT_EQ(volume, -5000);

    movie.playing = 1;
    ASSERT_EQ(PlayPlatformMovie(&movie, 0), 0);
    ASSERT_TRUE(RunUntil(
        &movie, [&] { return movie.stopped == 1; }, nullptr));
    EXPECT_TRUE(audio->DeviceOpen());
    // Both streams end before the graph completes, the sound after the
    // whole track (0.8 s) was decoded and handed to the device.
    auto *events = Query<D_IMediaEvent>(movie.graphBuilder, IID_IMediaEvent);
    int32_t code = 0;
    EXPECT_EQ(events->WaitForCompletion(kCompletionWaitMs, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    events->Release();
    EXPECT_GT(audio->FramesPlayed(), audio->Rate() * 6 / 10);
    ClosePlatformMovie(&movie);
}

TEST_F(OggGraphMovie, SourcesWithoutPlayableFramesFailTheOpenAndLeaveNothing) {
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    TheoraFixture headersOnly;
    headersOnly.video = false;
    TheoraFixture audioOnly;
    audioOnly.audioOnly = true;
    audioOnly.audio = true;
    std::vector<uint8_t> cut = WriteTheoraFile(TheoraFixture{});
    cut.resize(cut.size() / 3);
    const int32_t objectsBefore = D_CBaseObject::LiveObjectCount();
    for (const Case &c : {Case{"headers.ogv", WriteTheoraFile(headersOnly)},
                          Case{"audio.ogv", WriteTheoraFile(audioOnly)}, Case{"cut.ogv", cut}}) {
        const std::string file = (folder / c.name).string();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        const std::u16string name(file.begin(), file.end());
        MovieHandle movie = FreshMovie();
        LogCapture log;
        EXPECT_EQ(OpenPlatformMovie(&movie, name.c_str(), nullptr, nullptr, 0), -1) << c.name;
        EXPECT_NE(log.Text().find("Movie File Open Error : " + file + "\n"), std::string::npos) << c.name;
        EXPECT_EQ(movie.graphBuilder, nullptr) << c.name;
        EXPECT_EQ(ClosePlatformMovie(&movie), 0) << c.name;
        EXPECT_EQ(D_CBaseObject::LiveObjectCount(), objectsBefore) << c.name;
    }
}

TEST_F(OggGraphMovie, ArchivedMoviePlaysFromACopyWithItsExtensionDeletedAtClose) {
    SetDefaultCharCodes();
    const CharCodeFormat previousCode = CurrentCharCodeFormat;
    SetCharCodeFormat(kCharCodeShiftJis);
    InstallStreamFunctions();
    InitFileAccess();
    TheoraFixture fixture;
    fixture.frames = 5;
    const std::vector<uint8_t> ogg = WriteTheoraFile(fixture);
    ArchiveWriter writer;
    writer.AddFile("intro.ogv", std::string(ogg.begin(), ogg.end()));
    ASSERT_TRUE(writer.WriteTo((folder.Path() / "Movie.vesk").string()));
    SetArchiveExtension("vesk");
    const std::string file = (folder / "Movie" / "intro.ogv").string();
    const std::u16string name(file.begin(), file.end());
    MovieHandle movie = FreshMovie();
    ASSERT_EQ(OpenPlatformMovie(&movie, name.c_str(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(movie.tempFileMade, 1);
    const std::filesystem::path copy(std::u16string(movie.path));
    EXPECT_EQ(copy.extension(), ".ogv");
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(movie.platformFrameCount, 5);
    EXPECT_EQ(ClosePlatformMovie(&movie), 0);
    EXPECT_FALSE(std::filesystem::exists(copy));
    TermFileAccess();
    TermArchiveLayer();
    SetArchiveExtension("");
    SetCharCodeFormat(previousCode);
}

} // namespace
