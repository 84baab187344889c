// One 640 x 480 frame of alpha-blended sprites in software rendering, drawn
// with masked drawing off and on. With it on, every draw copies its rectangle
// of the target into the mask's work image and back through the mask bytes,
// so the difference is the cost of the mask bracket. The mask is all open,
// closed over a third in stripes and blocks, or all closed.
#include <benchmark/benchmark.h>

#include "graphics_session.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/image/pixel_io.h"
#include "rezov/window/library_start.h"

namespace {

constexpr int kSprites = 150;
constexpr int kSpriteSize = 64;

struct Scene {
    GameGraphicsStart start{640, 480};
    DxHandleValue sprite = -1;

    Scene() {
        SetDrawTarget(kBackScreen);
        BaseImage image{};
        CreateBaseImageARGB8(kSpriteSize, kSpriteSize, &image);
        for (int y = 0; y < kSpriteSize; ++y) {
            for (int x = 0; x < kSpriteSize; ++x) {
                const uint32_t alpha = static_cast<uint32_t>((x * 4 + y * 2) & 0xFF);
                pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4,
                                  alpha << 24 | 0x00C08040u);
            }
        }
        sprite = CreateGraphFromBaseImage(&image);
        ReleaseBaseImage(&image);
        CreateMaskScreen();
    }
    // Mask 0: all open; 1: closed over a third in stripes and blocks; 2: all closed.
    static void FillMask(int kind) {
        for (int y = 0; y < MaskScreen.height; ++y) {
            for (int x = 0; x < MaskScreen.width; ++x) {
                const bool closed = kind == 2 || (kind == 1 && (x / 16 + y / 24) % 3 == 0);
                MaskScreen.buffer[y * MaskScreen.pitch + x] = closed ? 0xFF : 0;
            }
        }
        RefreshMaskRows();
    }
    void Frame() const {
        for (int i = 0; i < kSprites; ++i) {
            DrawGraphAt((i * 97) % (640 - kSpriteSize / 2) - kSpriteSize / 4, (i * 61) % (480 - kSpriteSize / 2),
                        sprite, 1);
        }
    }
};

Scene &TheScene() {
    static Scene scene;
    return scene;
}

void RunFrames(benchmark::State &state, int masked) {
    Scene &scene = TheScene();
    SetUseMaskFlag(masked);
    for (auto _ : state) {
        scene.Frame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSprites * kSpriteSize * kSpriteSize);
    SetUseMaskFlag(0);
}

void BM_AlphaSpriteFrameUnmasked(benchmark::State &state) {
    RunFrames(state, 0);
}
BENCHMARK(BM_AlphaSpriteFrameUnmasked);

void BM_AlphaSpriteFrameMasked(benchmark::State &state) {
    Scene::FillMask(static_cast<int>(state.range(0)));
    RunFrames(state, 1);
}
BENCHMARK(BM_AlphaSpriteFrameMasked)->Arg(0)->Arg(1)->Arg(2);

} // namespace
