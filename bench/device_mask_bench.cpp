// 50 alpha-blended 32 x 32 sprites on a 640 x 480 back screen with masked
// drawing on (a third of the mask closed in stripes and blocks), on the
// Direct3D 9 and the Direct3D 11 back end; beside them the same sprites
// unmasked on Direct3D 9. Every masked draw copies its rectangle into the
// mask screen and back through the mask, so the difference is the cost of
// the mask bracket on a device (about the same on both back ends, since the
// Direct3D 9 face copies same-format rectangles on the GPU). Headless with SDL_VIDEODRIVER=offscreen;
// each frame ends with a one-pixel read-back so that the GPU work counts.
#include <benchmark/benchmark.h>

#include "graphics_session.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/image/pixel_io.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSprites = 50;

// A sprite and the mask screen (a third closed in stripes and blocks) on a started session.
DxHandleValue PrepareScene() {
    SetDrawTarget(kBackScreen);
    BaseImage image{};
    CreateBaseImageARGB8(32, 32, &image);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4,
                              static_cast<uint32_t>((x * 8 + y * 4) & 0xFF) << 24 | 0x00C08040u);
        }
    }
    const DxHandleValue sprite = CreateGraphFromBaseImage(&image);
    ReleaseBaseImage(&image);
    CreateMaskScreen();
    for (int y = 0; y < MaskScreen.height; ++y) {
        for (int x = 0; x < MaskScreen.width; ++x) {
            MaskScreen.buffer[y * MaskScreen.pitch + x] = (x / 16 + y / 24) % 3 == 0 ? 0xFF : 0;
        }
    }
    RefreshMaskRows();
    const IntRect whole{0, 0, MaskScreen.width, MaskScreen.height};
    Graphics_Platform_UpdateMaskTexture(&whole);
    return sprite;
}

void RunFrames(benchmark::State &state, int api, int masked) {
    GraphicsSession session(api, kWidth, kHeight);
    const DxHandleValue sprite = session.ok() ? PrepareScene() : -1;
    if (sprite <= 0) {
        state.SkipWithError("graphics did not start");
        return;
    }
    SetUseMaskFlag(masked);
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i) {
            DrawGraphAt((i * 97) % 608, (i * 53) % 448, sprite, 1);
        }
        benchmark::DoNotOptimize(Graphics_Platform_ReadPixel(0, 0));
    }
    SetUseMaskFlag(0);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MaskedSpritesDirect3D9(benchmark::State &state) {
    RunFrames(state, kGraphicsApiD3D9, 1);
}
BENCHMARK(BM_MaskedSpritesDirect3D9)->Unit(benchmark::kMillisecond);

void BM_MaskedSpritesDirect3D11(benchmark::State &state) {
    RunFrames(state, kGraphicsApiD3D11, 1);
}
BENCHMARK(BM_MaskedSpritesDirect3D11)->Unit(benchmark::kMillisecond);

void BM_UnmaskedSpritesDirect3D9(benchmark::State &state) {
    RunFrames(state, kGraphicsApiD3D9, 0);
}
BENCHMARK(BM_UnmaskedSpritesDirect3D9)->Unit(benchmark::kMillisecond);

} // namespace
