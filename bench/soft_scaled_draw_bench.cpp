// The scaled draw at 2x (a 320 x 240 game's screen stretched onto 640 x 480)
// against the unscaled draw of a 640 x 480 image, opaque and with source alpha
// (mode 0 with the colour key), on an XRGB8888 screen; and the rotated draw
// of the 320 x 240 image at 2x, for scale.
#include <benchmark/benchmark.h>

#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/image_draw.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/soft/mem_image.h"
#include "rezov/soft/rotated_draw.h"
#include "rezov/soft/scaled_draw.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Images {
    MEMIMG screen = {};
    MEMIMG source = {};
    Images(int width, int height, bool alpha) {
        MemImg_InitTables();
        MemImg_Create(&screen, kWidth, kHeight, 0, 0, 1, 0, 0);
        MemImg_Create(&source, width, height, 0, 0, 1, 0, alpha ? 1 : 0);
        const IntRect area = {0, 0, kWidth, kHeight};
        MemImg_SetDrawArea(&area);
        MemImg_SetBright(0xFFFFFF);
        MemImg_SetBlendMode(0, 255);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Alpha bands: clear, opaque, graded.
                const int band = (x / 20 + y / 15) % 3;
                const uint32_t a = !alpha || band == 1 ? 255 : band == 0 ? 0 : static_cast<uint32_t>((x * 7) & 0xFF);
                pixel_io::Store32(source.Pixels + y * source.Base->Pitch + x * 4,
                                  a << 24 | static_cast<uint32_t>(x * 0x10203 + y));
            }
        }
        MemImg_FillRawRect(&screen, nullptr, 0xFF204060);
    }
    ~Images() {
        MemImg_Release(&source);
        MemImg_Release(&screen);
    }
};

void SetCounters(benchmark::State &state) {
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Argument: source alpha (0 or 1).
void BM_ScaledTwice(benchmark::State &state) {
    Images images(kWidth / 2, kHeight / 2, state.range(0) != 0);
    const IntRect rect = {0, 0, kWidth, kHeight};
    for (auto _ : state) {
        MemImg_DrawImageScaled(&images.screen, &images.source, &rect, 1, nullptr);
        benchmark::DoNotOptimize(images.screen.Pixels[0]);
    }
    SetCounters(state);
}
BENCHMARK(BM_ScaledTwice)->Arg(0)->Arg(1);

void BM_Unscaled(benchmark::State &state) {
    Images images(kWidth, kHeight, state.range(0) != 0);
    for (auto _ : state) {
        MemImg_DrawImage(&images.screen, &images.source, 0, 0, 1, nullptr);
        benchmark::DoNotOptimize(images.screen.Pixels[0]);
    }
    SetCounters(state);
}
BENCHMARK(BM_Unscaled)->Arg(0)->Arg(1);

// The same picture turned a little: the box is larger than the screen and clipped.
void BM_RotatedTwice(benchmark::State &state) {
    Images images(kWidth / 2, kHeight / 2, state.range(0) != 0);
    for (auto _ : state) {
        MemImg_DrawImageRotated(&images.screen, &images.source, kWidth / 2, kHeight / 2, 0.1f, 2.0f, 2.0f, 1, 0, 0,
                                nullptr);
        benchmark::DoNotOptimize(images.screen.Pixels[0]);
    }
    SetCounters(state);
}
BENCHMARK(BM_RotatedTwice)->Arg(0)->Arg(1);

} // namespace
