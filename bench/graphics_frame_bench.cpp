// One 640 x 480 frame in software rendering: three layers of 16 x 16 map
// tiles (3,600 draws) and 50 sprites of 32 x 32 with alpha. Drawn once through
// the public drawing calls and once straight through the software renderer,
// so the difference is the graphics core's own cost per frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "graphics_session.h"
#include "rezov/base/base_math.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/image_draw.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/library_start.h"

namespace {

// 40 × 30 tiles of 16 pixels cover 640 × 480 exactly; three layers give 3,600 tile draws per
// frame.
constexpr int kTilesAcross = 40;
constexpr int kTilesDown = 30;
constexpr int kLayers = 3;
constexpr int kSprites = 50;

struct Scene {
    // start is the first member, so it is built before the constructor body creates any graph and
    // destroyed after the other members.
    GameGraphicsStart start{640, 480};
    DxHandleValue tiles[4] = {};
    DxHandleValue sprite = -1;

    Scene() {
        SetDrawTarget(kBackScreen);
        for (int t = 0; t < 4; ++t) {
            // Tile pixels: with t = 1, (x, y) = (2, 3) hits (2 + 3) % 5 == 0 and returns 0; (1, 0)
            // gives red 1 × 16 + 40 = 56, green 0 and blue 60 at full alpha.
            tiles[t] = MakeGraph(16, 16, false, [t](int x, int y) {
                // Layers above the ground leave holes in the transparent colour.
                if (t > 0 && (x + y) % 5 == 0) {
                    return 0u;
                }
                return 0xFF000000u | static_cast<uint32_t>(x * 16 + t * 40) << 16 | static_cast<uint32_t>(y * 16) << 8 |
                       static_cast<uint32_t>(t * 60);
            });
        }
        sprite = MakeGraph(32, 32, true, [](int x, int y) {
            // Alpha varies across the sprite: at (31, 31), 248 + 124 = 372, and 372 & 0xFF = 116.
            const uint32_t alpha = static_cast<uint32_t>((x * 8 + y * 4) & 0xFF);
            return alpha << 24 | 0x00C08040u;
        });
    }
    template <class Pixel> static DxHandleValue MakeGraph(int width, int height, bool alpha, Pixel pixel) {
        BaseImage image{};
        if (alpha) {
            CreateBaseImageARGB8(width, height, &image);
        } else {
            CreateBaseImageXRGB8(width, height, &image);
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows step by image.pitch bytes and pixels by 4 bytes within a row.
                pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4, pixel(x, y));
            }
        }
        const DxHandleValue graph = CreateGraphFromBaseImage(&image);
        // The base image is released once the graph has been created from it.
        ReleaseBaseImage(&image);
        return graph;
    }
};

Scene &TheScene() {
    // Function-local static: the scene is built on first use and shared by both benchmarks, so
    // neither times its creation.
    static Scene scene;
    return scene;
}

// 608 = 640 − 32 and, below, 448 = 480 − 32, so every 32 × 32 sprite starts within bounds that
// keep it fully on screen; i = 7 gives 679 % 608 = 71.
int SpriteX(int i) {
    return (i * 97) % 608;
}

int SpriteY(int i) {
    return (i * 53) % 448;
}

void BM_FrameThroughDrawingCalls(benchmark::State &state) {
    Scene &scene = TheScene();
    for (auto _ : state) {
        for (int layer = 0; layer < kLayers; ++layer) {
            for (int y = 0; y < kTilesDown; ++y) {
                for (int x = 0; x < kTilesAcross; ++x) {
                    // (x + y + layer) & 3 cycles through the four tiles; the final 1 on upper
                    // layers is the same value the renderer version passes for those layers.
                    DrawGraphAt(x * 16, y * 16, scene.tiles[(x + y + layer) & 3], layer > 0 ? 1 : 0);
                }
            }
        }
        for (int i = 0; i < kSprites; ++i) {
            DrawGraphAt(SpriteX(i), SpriteY(i), scene.sprite, 1);
        }
        benchmark::DoNotOptimize(SoftwareScreens.back.Pixels[0]);
    }
    // A rate counter: iterations divided by elapsed time, reported as frames per second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameThroughDrawingCalls)->Unit(benchmark::kMillisecond);

void BM_FrameStraightThroughRenderer(benchmark::State &state) {
    Scene &scene = TheScene();
    // The back screen and each graph's view are looked up once, outside the loop, so the timed
    // work is only the MemImg_DrawImage calls.
    MEMIMG *target = &SoftwareScreens.back;
    const MEMIMG *tiles[4];
    for (int t = 0; t < 4; ++t) {
        tiles[t] = &GetGraphHandleData(scene.tiles[t])->view;
    }
    const MEMIMG *sprite = &GetGraphHandleData(scene.sprite)->view;
    for (auto _ : state) {
        for (int layer = 0; layer < kLayers; ++layer) {
            for (int y = 0; y < kTilesDown; ++y) {
                for (int x = 0; x < kTilesAcross; ++x) {
                    MemImg_DrawImage(target, tiles[(x + y + layer) & 3], x * 16, y * 16, layer > 0 ? 1 : 0, nullptr);
                }
            }
        }
        for (int i = 0; i < kSprites; ++i) {
            MemImg_DrawImage(target, sprite, SpriteX(i), SpriteY(i), 1, nullptr);
        }
        benchmark::DoNotOptimize(target->Pixels[0]);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameStraightThroughRenderer)->Unit(benchmark::kMillisecond);

} // namespace
