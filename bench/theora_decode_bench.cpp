// Theora movie frames to XRGB: the decoder with its decode thread and
// conversion, against libtheora's decoder alone followed by SDL's IYUV to
// ARGB8888 conversion, and the filter graph's chain (splitter, decoder
// filter, movie renderer) without a clock, on a 640 x 480 movie of 30
// frames made at start; and the YUV to XRGB conversion alone against SDL's.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vector>

#include <cstdio>
#include <unistd.h>

#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/image/base_image.h"
#include "rezov/media/filter_graph.h"
#include "rezov/movie/movie_render.h"
#include "rezov/movie/ogg_graph_filters.h"
#include "rezov/movie/theora_decoder.h"
#include "support/theora_writer.h"

namespace {

const std::vector<uint8_t> &Movie() {
    static const std::vector<uint8_t> bytes = [] {
        TheoraFixture f;
        f.frameWidth = f.picWidth = 640;
        f.frameHeight = f.picHeight = 480;
        f.frames = 30;
        f.keyInterval = 30;
        f.packetsPerPage = 4;
        return WriteTheoraFile(f);
    }();
    return bytes;
}

// One frame per iteration: the owner moves to the next time frame and takes
// its XRGB picture, as a movie graph does on each draw.
void BM_TheoraDecoderFrames(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = Movie();
    MemoryStream *stream = CreateMemoryStream(bytes.data(), bytes.size());
    TheoraDecoder *decoder = OpenTheoraDecoder(GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), 1, 0);
    if (decoder == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        AdvanceTheoraFrames(decoder, 1);
        benchmark::DoNotOptimize(GetTheoraFrameImage(decoder)->pixels[0]);
    }
    state.SetItemsProcessed(state.iterations());
    CloseTheoraDecoder(decoder);
    DeleteMemoryStream(stream);
}
BENCHMARK(BM_TheoraDecoderFrames)->UseRealTime()->MeasureProcessCPUTime();

// Reads the movie's packets in file order as a player does: 4096-byte
// pieces through the Ogg sync and stream states, back to the start of the
// file after the last packet.
class OggPacketReader {
public:
    explicit OggPacketReader(const std::vector<uint8_t> &bytes) : bytes_(bytes) { ogg_sync_init(&sync_); }
    ~OggPacketReader() {
        if (started_) {
            ogg_stream_clear(&stream_);
        }
        ogg_sync_clear(&sync_);
    }
    OggPacketReader(const OggPacketReader &) = delete;
    OggPacketReader &operator=(const OggPacketReader &) = delete;

    // The next packet; false only when the file holds none at all.
    bool Next(ogg_packet *packet) {
        for (int rewinds = 0; rewinds < 2;) {
            if (started_ && ogg_stream_packetout(&stream_, packet) > 0) {
                return true;
            }
            ogg_page page;
            if (ogg_sync_pageout(&sync_, &page) > 0) {
                if (!started_) {
                    ogg_stream_init(&stream_, ogg_page_serialno(&page));
                    started_ = true;
                }
                ogg_stream_pagein(&stream_, &page);
                continue;
            }
            if (offset_ == bytes_.size()) {
                ogg_sync_reset(&sync_);
                if (started_) {
                    ogg_stream_reset(&stream_);
                }
                offset_ = 0;
                rewinds++;
                continue;
            }
            const size_t piece = std::min<size_t>(4096, bytes_.size() - offset_);
            std::memcpy(ogg_sync_buffer(&sync_, static_cast<long>(piece)), bytes_.data() + offset_, piece);
            ogg_sync_wrote(&sync_, static_cast<long>(piece));
            offset_ += piece;
        }
        return false;
    }

private:
    const std::vector<uint8_t> &bytes_;
    size_t offset_ = 0;
    ogg_sync_state sync_;
    ogg_stream_state stream_{};
    bool started_ = false;
};

// The same frames with libtheora's decoder alone and SDL's conversion: the
// packets read from the Ogg file in the loop as the layer's decoder reads
// them, each picture copied out of the decoder (as a player keeps it) and
// converted.
void BM_LibraryDecodeAndSdlConvert(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = Movie();
    th_info info;
    th_comment comment;
    th_info_init(&info);
    th_comment_init(&comment);
    th_setup_info *setup = nullptr;
    OggPacketReader reader(bytes);
    ogg_packet packet;
    for (int headers = 0; headers < 3; headers++) {
        if (!reader.Next(&packet) || th_decode_headerin(&info, &comment, &setup, &packet) <= 0) {
            state.SkipWithError("no Theora headers");
            return;
        }
    }
    th_dec_ctx *decoder = th_decode_alloc(&info, setup);
    const int width = static_cast<int>(info.pic_width), height = static_cast<int>(info.pic_height);
    std::vector<uint8_t> iyuv(static_cast<size_t>(width) * height * 3 / 2);
    std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
    for (auto _ : state) {
        // Header packets met after the rewind are skipped.
        do {
            reader.Next(&packet);
        } while (th_packet_isheader(&packet));
        th_decode_packetin(decoder, &packet, nullptr);
        th_ycbcr_buffer planes;
        th_decode_ycbcr_out(decoder, planes);
        uint8_t *out = iyuv.data();
        for (int p = 0; p < 3; p++) {
            const int w = p == 0 ? width : width / 2, h = p == 0 ? height : height / 2;
            for (int y = 0; y < h; y++, out += w) {
                std::memcpy(out, planes[p].data + static_cast<ptrdiff_t>(y) * planes[p].stride, static_cast<size_t>(w));
            }
        }
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_IYUV, iyuv.data(), width, SDL_PIXELFORMAT_ARGB8888,
                          argb.data(), width * 4);
        benchmark::DoNotOptimize(argb[0]);
    }
    state.SetItemsProcessed(state.iterations());
    th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
}
BENCHMARK(BM_LibraryDecodeAndSdlConvert)->UseRealTime()->MeasureProcessCPUTime();

// The conversion alone on a 640 x 480 frame of noise: the layer's loops by
// level (0 scalar, 1 SSE2, 2 AVX2 where the processor has it), and SDL's
// IYUV to ARGB8888 conversion of the same planes.
std::vector<uint8_t> NoisePlane(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> plane(bytes);
    for (uint8_t &b : plane) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return plane;
}

void BM_ConvertYuvToXrgb(benchmark::State &state) {
    constexpr int kWidth = 640, kHeight = 480;
    const auto level = static_cast<YuvVectorLevel>(state.range(0));
    if (level == YuvVectorLevel::Avx2 && ChosenYuvVectorLevel() != YuvVectorLevel::Avx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    const std::vector<uint8_t> y = NoisePlane(kWidth * kHeight, 1);
    const std::vector<uint8_t> uv = NoisePlane(kWidth * kHeight / 2, 2);
    BaseImage image{};
    CreateBaseImageXRGB8(kWidth, kHeight, &image);
    for (auto _ : state) {
        ConvertYuvToXrgbAt(level, y.data(), kWidth, kHeight, kWidth, uv.data(), kWidth / 2, kHeight / 2, kWidth,
                           &image);
        benchmark::DoNotOptimize(image.pixels[0]);
    }
    ReleaseBaseImage(&image);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertYuvToXrgb)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_SdlConvertIyuv(benchmark::State &state) {
    constexpr int kWidth = 640, kHeight = 480;
    const std::vector<uint8_t> iyuv = NoisePlane(kWidth * kHeight * 3 / 2, 3);
    std::vector<uint8_t> argb(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_IYUV, iyuv.data(), kWidth, SDL_PIXELFORMAT_ARGB8888,
                          argb.data(), kWidth * 4);
        benchmark::DoNotOptimize(argb[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdlConvertIyuv)->Unit(benchmark::kMicrosecond);

// The whole movie per iteration through the graph, its renderer drawing
// every frame as soon as it arrives (no clock).
void BM_FilterGraphFrames(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = Movie();
    char name[] = "/tmp/graph-bench-XXXXXX.ogv";
    const int fd = mkstemps(name, 4);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    const std::u16string path(name, name + std::strlen(name));
    InstallOggGraphFilters();
    for (auto _ : state) {
        void *made = nullptr;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &made);
        auto *graph = static_cast<D_IFilterGraph2 *>(made);
        D_CMovieRender *render = CreateMovieRender(nullptr);
        graph->AddFilter(render->AsBaseFilter(), u"MovieRenderer");
        if (Failed(graph->RenderFile(path.c_str(), nullptr))) {
            state.SkipWithError("RenderFile failed");
            graph->Release();
            delete render;
            break;
        }
        render->SetSyncSource(nullptr);
        void *control = nullptr, *events = nullptr;
        graph->QueryInterface(IID_IMediaControl, &control);
        graph->QueryInterface(IID_IMediaEvent, &events);
        static_cast<D_IMediaControl *>(control)->Run();
        int32_t code = 0;
        static_cast<D_IMediaEvent *>(events)->WaitForCompletion(-1, &code);
        benchmark::DoNotOptimize(render->FrameBuffer()[0]);
        static_cast<D_IMediaControl *>(control)->Release();
        static_cast<D_IMediaEvent *>(events)->Release();
        graph->Release();
        delete render;
    }
    state.SetItemsProcessed(state.iterations() * 30);
    std::remove(name);
}
BENCHMARK(BM_FilterGraphFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
