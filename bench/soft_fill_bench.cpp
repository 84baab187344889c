// Box fills and lines of the software renderer on a 640 x 480 XRGB8888 screen
// in blend modes 0 (copy), 1 (alpha blend) and 2 (additive).
#include <benchmark/benchmark.h>

#include "rezov/soft/draw_state.h"
#include "rezov/soft/fill_box.h"
#include "rezov/soft/lines.h"
#include "rezov/soft/mem_image.h"

namespace {

// Every full-screen count below derives from these: 640 x 480 = 307,200 pixels, or 1,228,800 bytes
// at 4 bytes each.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Builds the screen and sets the draw area, brightness and blend mode through calls that name no
// image, so each benchmark builds its own Screen before it draws.
struct Screen {
    MEMIMG image = {};
    explicit Screen(int mode, int param) {
        MemImg_InitTables();
        MemImg_Create(&image, kWidth, kHeight, 0, 0, 1, 0, 0);
        const IntRect area = {0, 0, kWidth, kHeight};
        MemImg_SetDrawArea(&area);
        MemImg_SetBright(0xFFFFFF);
        MemImg_SetBlendMode(mode, param);
        // The first fill gives the blended modes known pixels to mix over; the mode is set again
        // after it, before the timed loop starts.
        MemImg_FillBox(&image, nullptr, 0xFF204060);
        MemImg_SetBlendMode(mode, param);
    }
    ~Screen() { MemImg_Release(&image); }
};

// Arguments: blend mode, parameter.
void BM_FillBoxFullScreen(benchmark::State &state) {
    Screen screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    uint32_t color = 0xFF102030;
    for (auto _ : state) {
        MemImg_FillBox(&screen.image, nullptr, color);
        // Flipping the low bit of red, green and blue alternates the colour between 0xFF102030 and
        // 0xFF112131, so consecutive fills never write identical pixels.
        color ^= 0x00010101;
        benchmark::DoNotOptimize(screen.image.Pixels[0]);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_FillBoxFullScreen)->Args({0, 255})->Args({1, 128})->Args({2, 128});

// Many small boxes, as a menu or a tile grid draws them.
void BM_FillBoxSmall(benchmark::State &state) {
    Screen screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // A 16-pixel grid of 12 x 12 boxes: 40 columns by 30 rows gives 1,200 boxes of 144 pixels,
        // the 172,800 pixels per iteration counted below.
        for (int y = 0; y < kHeight; y += 16) {
            for (int x = 0; x < kWidth; x += 16) {
                const IntRect rect = {x, y, x + 12, y + 12};
                MemImg_FillBox(&screen.image, &rect, 0xFF808080);
            }
        }
        benchmark::DoNotOptimize(screen.image.Pixels[0]);
    }
    state.SetItemsProcessed(state.iterations() * (kWidth / 16) * (kHeight / 16) * 144);
}
BENCHMARK(BM_FillBoxSmall)->Args({0, 255})->Args({1, 128})->Args({2, 128});

// 128 lines across the screen per iteration, partly clipped.
void BM_DrawLines(benchmark::State &state) {
    Screen screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // 64 pairs make 128 lines; at i = 0 the first runs from (-40, -20) to (680, 500), so both
        // of its ends lie off the screen and must be clipped.
        for (int i = 0; i < 64; ++i) {
            MemImg_DrawLine(&screen.image, -40 + i * 12, -20, kWidth + 40 - i * 12, kHeight + 20, 0xFFC0C0C0);
            MemImg_DrawLine(&screen.image, -20, i * 8, kWidth + 20, kHeight - i * 8, 0xFF404040);
        }
        benchmark::DoNotOptimize(screen.image.Pixels[0]);
    }
}
BENCHMARK(BM_DrawLines)->Args({0, 255})->Args({1, 128})->Args({2, 128});

} // namespace
