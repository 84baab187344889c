// Unscaled image draws of the software renderer onto a 640 x 480 XRGB8888
// screen: 32 x 32 sprites tiled over the screen and one 640 x 480 picture,
// opaque (a copy) and with source alpha (mode 0 with the colour key, the
// graphics layer's usual alpha draw). The same images are composited with
// pixman's OVER (premultiplied copies of the same pixels) and copied with
// memcpy, so the three throughputs can be compared in one run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/image_draw.h"
#include "rezov/soft/mem_image.h"

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// Alpha of a round sprite (opaque centre, soft edge, clear corners) or of a
// picture with clear, opaque and graded bands.
uint32_t AlphaAt(int size, int x, int y) {
    if (size == 32) {
        const double r = std::hypot(x - 15.5, y - 15.5);
        return r < 12 ? 255 : r > 16 ? 0 : static_cast<uint32_t>((16 - r) * 255 / 4);
    }
    const int band = (x / 40 + y / 30) % 3;
    return band == 0 ? 0 : band == 1 ? 255 : static_cast<uint32_t>((x * 7 + y * 3) & 0xFF);
}

struct Images {
    int width;
    int height;
    bool alpha;
    MEMIMG screen = {};
    MEMIMG source = {};
    std::vector<uint32_t> premultiplied;
    pixman_image_t *pixmanScreen = nullptr;
    pixman_image_t *pixmanSource = nullptr;

    Images(int size, bool withAlpha)
        : width(size == 32 ? 32 : kScreenWidth), height(size == 32 ? 32 : kScreenHeight), alpha(withAlpha) {
        MemImg_InitTables();
        MemImg_Create(&screen, kScreenWidth, kScreenHeight, 0, 0, 1, 0, 0);
        MemImg_Create(&source, width, height, 0, 0, 1, 0, withAlpha ? 1 : 0);
        const IntRect area = {0, 0, kScreenWidth, kScreenHeight};
        MemImg_SetDrawArea(&area);
        MemImg_SetBright(0xFFFFFF);
        MemImg_SetBlendMode(0, 255);
        premultiplied.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t a = withAlpha ? AlphaAt(size, x, y) : 255;
                const uint32_t r = (x * 4 + y) & 0xFF;
                const uint32_t g = (y * 2 + 40) & 0xFF;
                const uint32_t b = (x ^ y) & 0xFF;
                pixel_io::Store32(source.Pixels + y * source.Base->Pitch + x * 4, a << 24 | r << 16 | g << 8 | b);
                premultiplied[static_cast<size_t>(y) * width + x] =
                    a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
            }
        }
        for (int y = 0; y < kScreenHeight; ++y) {
            for (int x = 0; x < kScreenWidth; ++x) {
                pixel_io::Store32(screen.Pixels + y * screen.Base->Pitch + x * 4, 0xFF000000u | (x * 0x10203u + y));
            }
        }
        pixmanScreen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenWidth, kScreenHeight,
                                                reinterpret_cast<uint32_t *>(screen.Pixels), screen.Base->Pitch);
        pixmanSource = pixman_image_create_bits(withAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, width, height,
                                                premultiplied.data(), width * 4);
    }
    ~Images() {
        pixman_image_unref(pixmanSource);
        pixman_image_unref(pixmanScreen);
        MemImg_Release(&source);
        MemImg_Release(&screen);
    }

    // Places covering the screen once: a grid of sprites, or the one picture.
    template <class Draw> void EachPlace(Draw &&draw) const {
        for (int y = 0; y < kScreenHeight; y += height) {
            for (int x = 0; x < kScreenWidth; x += width) {
                draw(x, y);
            }
        }
    }
};

void SetCounters(benchmark::State &state) {
    state.SetItemsProcessed(state.iterations() * kScreenWidth * kScreenHeight);
    state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight * 4);
}

// Arguments: source size (32 or 640), source alpha (0 or 1).
void BM_DrawImage(benchmark::State &state) {
    Images images(static_cast<int>(state.range(0)), state.range(1) != 0);
    const int key = images.alpha ? 1 : 0;
    for (auto _ : state) {
        images.EachPlace([&](int x, int y) { MemImg_DrawImage(&images.screen, &images.source, x, y, key, nullptr); });
        benchmark::DoNotOptimize(images.screen.Pixels[0]);
    }
    SetCounters(state);
}
BENCHMARK(BM_DrawImage)->Args({32, 0})->Args({32, 1})->Args({640, 0})->Args({640, 1});

void BM_PixmanOver(benchmark::State &state) {
    Images images(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        images.EachPlace([&](int x, int y) {
            pixman_image_composite32(PIXMAN_OP_OVER, images.pixmanSource, nullptr, images.pixmanScreen, 0, 0, 0, 0, x,
                                     y, images.width, images.height);
        });
        benchmark::DoNotOptimize(images.screen.Pixels[0]);
    }
    SetCounters(state);
}
BENCHMARK(BM_PixmanOver)->Args({32, 0})->Args({32, 1})->Args({640, 0})->Args({640, 1});

void BM_Memcpy(benchmark::State &state) {
    Images images(static_cast<int>(state.range(0)), false);
    const int pitch = images.screen.Base->Pitch;
    for (auto _ : state) {
        images.EachPlace([&](int x, int y) {
            for (int row = 0; row < images.height; ++row) {
                std::memcpy(images.screen.Pixels + (y + row) * pitch + x * 4,
                            images.source.Pixels + row * images.source.Base->Pitch,
                            static_cast<size_t>(images.width) * 4);
            }
        });
        benchmark::DoNotOptimize(images.screen.Pixels[0]);
    }
    SetCounters(state);
}
BENCHMARK(BM_Memcpy)->Arg(32)->Arg(640);

// The alpha draw through a blend graph and in mode 1, for scale.
void BM_DrawImageBlended(benchmark::State &state) {
    Images images(640, true);
    MemImg_SetBlendMode(static_cast<int>(state.range(0)), 128);
    for (auto _ : state) {
        MemImg_DrawImage(&images.screen, &images.source, 0, 0, 1, nullptr);
        benchmark::DoNotOptimize(images.screen.Pixels[0]);
    }
    SetCounters(state);
}
BENCHMARK(BM_DrawImageBlended)->Arg(1)->Arg(2);

} // namespace
