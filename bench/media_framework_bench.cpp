// A 640 x 480 H.264 movie (3 s, 25 frames per second, made with the ffmpeg
// tool) decoded whole, one pass per iteration:
// - BM_BareDecodeToPlanes: libavcodec and libswscale alone, to 4:2:0 planes;
// - BM_FrameworkReader: the platform media framework's source reader, every
//   sample read and locked (the same planes, in the sample's block);
// - BM_BareDecodeToXrgb: libavcodec and libswscale alone, to 32-bit BGRA;
// - BM_MovieHandle: a "Movie" handle advanced frame by frame, each picture
//   converted to XRGB as the player shows it.
// Decoder threads are the same on both sides (the framework's setting).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/media_foundation.h"
#include "rezov/movie/media_source_reader.h"
#include "rezov/movie/movie_handle.h"
#include "rezov/movie/platform_movie.h"
#include "support/fake_movie_sound.h"
#include "support/media_fixtures.h"
#include "support/temp_folder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Seventy-five frames at 25 frames per second gives the 3.0-second length passed to MakeTestMovie
// (75 / 25.0).
constexpr int kFrames = 75;

// Both statics are built on the first call only, so the movie is made once per process and shared
// by every benchmark; folder is built before path and so outlives it. An empty path means
// MakeTestMovie failed, and each benchmark checks for it and skips.
const std::string &MoviePath() {
    static TempFolder folder;
    static const std::string path = [] {
        const std::string file = (folder / "movie.mp4").string();
        return MakeTestMovie(file, 640, 480, 25, kFrames / 25.0) ? file : std::string();
    }();
    return path;
}

// Decodes the file's video whole with libavcodec, converting every picture
// with libswscale; the number of pictures.
int BareDecode(const std::string &path, AVPixelFormat target) {
    // The thread count is hardware_concurrency clamped to 1..4: a machine reporting 0 gets 1, and
    // one reporting 8 gets 4.
    BareMediaDecoder decoder(path, AVMEDIA_TYPE_VIDEO,
                             static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4)));
    // Without a codec there is nothing to decode, and the pass counts zero pictures.
    if (decoder.codec == nullptr) {
        return 0;
    }
    // One output frame, sized to the decoder's picture and in the target format, is allocated
    // before the loop and overwritten by every conversion.
    AVFrame *out = av_frame_alloc();
    out->format = target;
    out->width = decoder.codec->width;
    out->height = decoder.codec->height;
    av_frame_get_buffer(out, 0);
    SwsContext *scaler = nullptr;
    int pictures = 0;
    while (decoder.Next()) {
        const AVFrame *frame = decoder.frame;
        // sws_getCachedContext hands back the same context while the source size and format stay
        // the same, so only the first picture builds a scaler; with equal sizes SWS_POINT makes
        // this a plain format conversion.
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      out->width, out->height, target, SWS_POINT, nullptr, nullptr, nullptr);
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
        // Reading one output byte through DoNotOptimize keeps the conversion from being discarded.
        benchmark::DoNotOptimize(out->data[0][0]);
        pictures++;
    }
    sws_freeContext(scaler);
    av_frame_free(&out);
    return pictures;
}

void Bare(benchmark::State &state, AVPixelFormat target) {
    if (MoviePath().empty()) {
        state.SkipWithError("the ffmpeg tool made no movie");
        return;
    }
    int pictures = 0;
    for (auto _ : state) {
        pictures = BareDecode(MoviePath(), target);
    }
    // Items are the last pass's picture count times the iterations, which holds because every pass
    // decodes the same file.
    state.SetItemsProcessed(state.iterations() * pictures);
}

void BM_BareDecodeToPlanes(benchmark::State &state) {
    Bare(state, AV_PIX_FMT_YUV420P);
}
BENCHMARK(BM_BareDecodeToPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameworkReader(benchmark::State &state) {
    if (MoviePath().empty()) {
        state.SkipWithError("the ffmpeg tool made no movie");
        return;
    }
    const MediaFoundationPlatform *platform = PlatformMediaFoundation();
    // Each byte of the path is widened to one char16_t, which yields the same path only when it is
    // ASCII.
    const std::u16string path(MoviePath().begin(), MoviePath().end());
    int pictures = 0;
    for (auto _ : state) {
        MfSourceReader *reader = nullptr;
        MfMediaType *type = nullptr;
        platform->createSourceReaderFromUrl(path.c_str(), &reader);
        platform->createMediaType(&type);
        // IYUV asks the reader for planar 4:2:0 output, the same planes BM_BareDecodeToPlanes
        // converts to.
        type->SetUINT32(MfAttribute::Subtype, MfFourCC('I', 'Y', 'U', 'V'));
        reader->SetCurrentMediaType(kMfFirstVideoStream, type);
        type->Release();
        // Reset each iteration so the count reflects one pass, as SetItemsProcessed expects.
        pictures = 0;
        for (;;) {
            uint32_t flags = 0;
            int64_t time = 0;
            MfSample *sample = nullptr;
            // The pass ends at the first read that fails or hands back no sample, as at the end of
            // the stream.
            if (reader->ReadSample(kMfFirstVideoStream, 0, &flags, &time, &sample) != kMfOk || sample == nullptr) {
                break;
            }
            MfMediaBuffer *buffer = nullptr;
            sample->GetBufferByIndex(0, &buffer);
            uint8_t *data = nullptr;
            uint32_t length = 0;
            // Locking maps the buffer so its first byte can be read; it is unlocked before the
            // buffer and sample references are released.
            buffer->Lock(&data, nullptr, &length);
            benchmark::DoNotOptimize(data[0]);
            buffer->Unlock();
            buffer->Release();
            sample->Release();
            pictures++;
        }
        // The reader is recreated each iteration, so opening the file is part of the timed work.
        reader->Release();
    }
    state.SetItemsProcessed(state.iterations() * pictures);
}
BENCHMARK(BM_FrameworkReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareDecodeToXrgb(benchmark::State &state) {
    Bare(state, AV_PIX_FMT_BGRA);
}
BENCHMARK(BM_BareDecodeToXrgb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MovieHandle(benchmark::State &state) {
    if (MoviePath().empty()) {
        state.SkipWithError("the ffmpeg tool made no movie");
        return;
    }
    FakeMovieSound sound;
    // The fake sound layer is installed and the framework platform set before InitMovieSystem;
    // both are undone after TerminateMovieSystem at the end.
    sound.Install();
    SetMediaFoundationPlatform(PlatformMediaFoundation());
    InitMovieSystem();
    const std::u16string path(MoviePath().begin(), MoviePath().end());
    int pictures = 0;
    for (auto _ : state) {
        const DxHandleValue movie = OpenMovie(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0);
        // A negative handle means the open failed; the loop stops so no further passes run.
        if (movie < 0) {
            state.SkipWithError("the movie did not open");
            break;
        }
        MovieHandle *data = GetMovieHandleData(movie);
        // Counting starts at 1 because the opened movie already holds its first picture: if the
        // movie reports 75 frames, the loop advances 74 times and counts 75.
        pictures = 1;
        for (int frame = 1; frame < GetMovieFrameCount(movie); frame++) {
            AdvanceMediaFoundationFrames(data, 1);
            // Reading the first pixel of the converted picture keeps each advance from being
            // optimised away.
            benchmark::DoNotOptimize(data->frameImage.pixels[0]);
            pictures++;
        }
        DeleteHandle(movie, 0, 0);
    }
    state.SetItemsProcessed(state.iterations() * pictures);
    TerminateMovieSystem();
    SetMediaFoundationPlatform(nullptr);
    FakeMovieSound::Uninstall();
}
BENCHMARK(BM_MovieHandle)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
