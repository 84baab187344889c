// The processor image filters on a 640 x 480 ARGB graph, graph to graph:
// Gauss at its three kernel widths beside pixman's separable-convolution
// filter with a Gaussian kernel of the same reach, DownScale by 2 and 4
// beside a box-filtered scaled composite, and Hsb and Level in bytes per
// second beside a plain 256-entry table loop over the same pixels.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <cstring>
#include <vector>

#include "graphics_session.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/image/image_load.h"
#include "rezov/image/pixel_io.h"
#include "rezov/window/library_start.h"

namespace {

// Every graph, pixman image and items/bytes count below is sized from these two constants; Scene's
// GameGraphicsStart spells out the same 640 x 480 as literals, so a size change must touch both
// places.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Each channel gets its own mix of x and y, masked to a byte, so no channel is flat. At (10, 20):
// 70+60=130 (0x82), 50 (0x32), 180 (0xB4), 30 (0x1E), giving 0x8232B41E.
uint32_t PixelAt(int x, int y) {
    return static_cast<uint32_t>(((x * 7 + y * 3) & 0xFF) << 24 | ((x * 5) & 0xFF) << 16 | ((y * 9) & 0xFF) << 8 |
                                 ((x + y) & 0xFF));
}

// start is the first member, so the graphics and base-image systems are up before source and dest
// are made. Members are destroyed in reverse order, so start ends those systems last. pixels and
// output hold the same pattern outside the graph system, for pixman and the table loop.
struct Scene {
    GameGraphicsStart start{640, 480, true};
    DxHandleValue source = -1;
    DxHandleValue dest = -1;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> output;

    // One base image is filled and both graphs are created from it, so source and dest begin
    // identical. The image is released only after both graphs exist.
    Scene() : pixels(static_cast<size_t>(kWidth) * kHeight), output(pixels.size()) {
        BaseImage image{};
        CreateBaseImageARGB8(kWidth, kHeight, &image);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                pixels[static_cast<size_t>(y) * kWidth + x] = PixelAt(x, y);
                // Rows are addressed by the image's pitch, not by kWidth * 4, because a base image
                // row may be wider than its pixels.
                pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4, PixelAt(x, y));
            }
        }
        source = CreateGraphFromBaseImage(&image);
        dest = CreateGraphFromBaseImage(&image);
        ReleaseBaseImage(&image);
    }
};

// A function-local static: it is built by whichever benchmark runs first, shared by all of them,
// and destroyed at program exit.
Scene &TheScene() {
    static Scene scene;
    return scene;
}

void BM_FilterGauss(benchmark::State &state) {
    Scene &scene = TheScene();
    // The argument (8, 16 or 32) goes straight in as the filter's width. The last argument stays
    // 400 in every run, so only the width varies between the three.
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        FilterGraphToGraph(scene.source, scene.dest, FilterGauss, width, 400);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FilterGauss)->Arg(8)->Arg(16)->Arg(32);

// pixman's separable convolution over the same reach (6, 14 or 30 pixels to each side).
void BM_PixmanGauss(benchmark::State &state) {
    Scene &scene = TheScene();
    // The reach is two less than the filter width: 8, 16, 32 give 6, 14, 30.
    const int reach = static_cast<int>(state.range(0)) - 2;
    // Both images wrap the scene's vectors directly, with a stride of kWidth * 4 bytes because the
    // vectors are tightly packed. Output written here is later overwritten by the table loop.
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, scene.pixels.data(), kWidth * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, scene.output.data(), kWidth * 4);
    // The Gaussian kernel's width follows the scale; it is widened to the blur's reach.
    int count = 0;
    // With reach 14, both scales are 14 / 3.0, about 4.67, in fixed point. Impulse reconstruction
    // with a Gaussian sampling kernel gives a plain Gaussian blur, and 0 subsample bits on each
    // axis ask for a single phase.
    pixman_fixed_t *params = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(reach / 3.0), pixman_double_to_fixed(reach / 3.0), PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_GAUSSIAN, PIXMAN_KERNEL_GAUSSIAN, 0, 0);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    // PAD repeat extends the edge pixels, so kernel taps past the border read the nearest edge
    // pixel instead of transparent black.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        // PIXMAN_OP_SRC replaces the destination outright. ClobberMemory keeps the compiler from
        // dropping the writes to output.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    free(params);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixmanGauss)->Arg(8)->Arg(16)->Arg(32);

void BM_FilterDownScale(benchmark::State &state) {
    Scene &scene = TheScene();
    const int factor = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The factor (2 or 4) is the filter's only argument. Items are counted as source pixels,
        // the same as BM_PixmanBoxScale, so the two rates can be compared.
        FilterGraphToGraph(scene.source, scene.dest, FilterDownScale, factor);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FilterDownScale)->Arg(2)->Arg(4);

void BM_PixmanBoxScale(benchmark::State &state) {
    Scene &scene = TheScene();
    const int factor = static_cast<int>(state.range(0));
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, scene.pixels.data(), kWidth * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, scene.output.data(), kWidth * 4);
    pixman_transform_t transform;
    // A pixman transform maps destination coordinates to source coordinates, so scaling by factor
    // shrinks the picture. With factor 4, destination (1, 1) samples source (4, 4), and the box
    // kernels average a 4 x 4 block.
    pixman_transform_init_scale(&transform, pixman_int_to_fixed(factor), pixman_int_to_fixed(factor));
    pixman_image_set_transform(src, &transform);
    int count = 0;
    pixman_fixed_t *params = pixman_filter_create_separable_convolution(
        &count, pixman_int_to_fixed(factor), pixman_int_to_fixed(factor), PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX,
        PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    for (auto _ : state) {
        // Only the shrunk area is composited: 320 x 240 for factor 2, 160 x 120 for factor 4.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth / factor, kHeight / factor);
        benchmark::ClobberMemory();
    }
    free(params);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    // Counted as 307,200 source pixels per call, not as destination pixels.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixmanBoxScale)->Arg(2)->Arg(4);

void BM_FilterHsb(benchmark::State &state) {
    Scene &scene = TheScene();
    for (auto _ : state) {
        FilterGraphToGraph(scene.source, scene.dest, FilterHsb, 0, 60, 30, 10);
    }
    // 640 * 480 * 4 = 1,228,800 bytes per call, the same unit as BM_PlainTableLoop, which sets the
    // floor for the comparison.
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_FilterHsb);

void BM_FilterLevel(benchmark::State &state) {
    Scene &scene = TheScene();
    for (auto _ : state) {
        FilterGraphToGraph(scene.source, scene.dest, FilterLevel, 20, 230, 150, 10, 240);
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_FilterLevel);

// The floor: each colour byte through a 256-entry table, nothing else.
void BM_PlainTableLoop(benchmark::State &state) {
    Scene &scene = TheScene();
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        // Maps i to 255 - i / 2, for example 0 to 255, 200 to 155 and 255 to 128.
        table[i] = static_cast<uint8_t>(255 - i / 2);
    }
    // The loop works on bytes, so each 4-byte pixel sends its bytes at offsets 0-2 through the
    // table and copies offset 3. On a little-endian machine offset 3 is the alpha of the 32-bit
    // ARGB value.
    const auto *in = reinterpret_cast<const uint8_t *>(scene.pixels.data());
    auto *out = reinterpret_cast<uint8_t *>(scene.output.data());
    const size_t bytes = scene.pixels.size() * 4;
    for (auto _ : state) {
        for (size_t i = 0; i < bytes; i += 4) {
            out[i] = table[in[i]];
            out[i + 1] = table[in[i + 1]];
            out[i + 2] = table[in[i + 2]];
            out[i + 3] = in[i + 3];
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlainTableLoop);

} // namespace
