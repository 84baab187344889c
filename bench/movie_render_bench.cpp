// The movie renderer drawing 640 x 480 YV12 samples into its frame buffer
// (converted to XRGB straight into the buffer the player reads), side by side with SDL_ConvertPixels turning the same
// frames into ARGB8888.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "rezov/media/allocator.h"
#include "rezov/movie/movie_render.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// A YV12 frame is a full luma plane plus two quarter-size chroma planes: 640 * 480 * 3 / 2 =
// 460,800 bytes.
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

// A frame with varied luma and chroma, so that clamping paths are taken.
std::vector<uint8_t> MakeFrame() {
    std::vector<uint8_t> frame(kFrameBytes);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Each byte is i * 37 XOR i >> 7, truncated to 8 bits.
        frame[i] = static_cast<uint8_t>((i * 37) ^ (i >> 7));
    }
    return frame;
}

// Given to the renderer as its shader level source, so the renderer always sees level 0.
int LowShaderLevel() {
    return 0;
}

void BM_MovieRenderYv12(benchmark::State &state) {
    D_CMovieRender render;
    render.SetShaderLevelSource(LowShaderLevel);
    // The format block stays zero apart from width and height, which are copied in as native
    // 4-byte integers at their offsets.
    std::vector<uint8_t> format(kVideoInfoHeaderSize, 0);
    const int32_t width = kWidth, height = kHeight;
    std::memcpy(format.data() + kVideoInfoWidthOffset, &width, 4);
    std::memcpy(format.data() + kVideoInfoHeightOffset, &height, 4);
    MediaTypeRecord type{};
    type.majorType = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_YV12;
    type.formatType = FORMAT_VideoInfo;
    type.formatSize = static_cast<uint32_t>(format.size());
    type.formatBlock = format.data();
    // Both calls must return S_OK. Because the test short-circuits, the type is not applied when
    // it is refused.
    if (render.AcceptsMediaType(&type) != S_OK || render.ApplyMediaType(&type) != S_OK) {
        state.SkipWithError("type refused");
        return;
    }

    D_IMemAllocator *allocator = nullptr;
    CreateMemAllocator(&allocator);
    // The request is sized to one YV12 frame. The one sample is filled once here and reused by
    // every iteration.
    AllocatorProperties wanted{1, static_cast<int32_t>(kFrameBytes), 1, 0}, actual{};
    allocator->SetProperties(&wanted, &actual);
    allocator->Commit();
    D_IMediaSample *sample = nullptr;
    allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    uint8_t *data = nullptr;
    sample->GetPointer(&data);
    const std::vector<uint8_t> frame = MakeFrame();
    std::memcpy(data, frame.data(), frame.size());
    sample->SetActualDataLength(static_cast<int32_t>(frame.size()));

    for (auto _ : state) {
        // Every iteration converts the same sample. ClearNewFrame after each render puts the
        // renderer back as it was before the first frame, and reading the first byte keeps the
        // output in use.
        render.RenderFrame(sample);
        benchmark::DoNotOptimize(render.FrameBuffer()[0]);
        render.ClearNewFrame();
    }
    state.SetItemsProcessed(state.iterations());
    sample->Release();
    allocator->Decommit();
    allocator->Release();
}
BENCHMARK(BM_MovieRenderYv12);

void BM_SdlConvertYv12(benchmark::State &state) {
    const std::vector<uint8_t> frame = MakeFrame();
    // ARGB8888 takes 4 bytes a pixel, so the output pitch is 640 * 4 = 2560 bytes; the YV12 source
    // pitch given is the luma width, 640.
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_YV12, frame.data(), kWidth, SDL_PIXELFORMAT_ARGB8888,
                          out.data(), kWidth * 4);
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdlConvertYv12);

} // namespace
