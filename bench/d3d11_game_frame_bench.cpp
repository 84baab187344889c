// A typical game frame of 640 x 480: a map of 20 x 15 tiles of 32 x 32 in two
// layers (the upper with holes in the transparent colour), 50 sprites with
// alpha, 10 turned and scaled pictures, and a message window of boxes with 200
// glyphs, drawn through the public drawing calls on the Direct3D 11 back end
// and in software mode; beside them the tiles and sprites alone on SDL's
// OpenGL renderer. Headless with SDL_VIDEODRIVER=offscreen; every frame on the
// devices ends with a one-pixel read-back so that their work is counted.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/base/base_math.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/image/base_image.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"

namespace {

// 20 tiles * 32 = 640 and 15 * 32 = 480, so the tile map covers the screen exactly.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kTilesAcross = 20;
constexpr int kTilesDown = 15;
constexpr int kSprites = 50;

// Tile numbers 0 to 3 are the lower layer and 4 to 7 the upper one, whose pixels are 0 wherever (x
// + y) % 7 == 0, for example at (3, 4). The other pixels are opaque gradients. A red value past
// 255, such as 31 * 8 + 7 * 30 = 458, carries into an alpha byte that is already 0xFF.
uint32_t TilePixel(int t, int x, int y) {
    if (t >= 4 && (x + y) % 7 == 0) {
        return 0; // the upper layer's holes
    }
    return 0xFF000000u | static_cast<uint32_t>(x * 8 + t * 30) << 16 | static_cast<uint32_t>(y * 8) << 8 |
           static_cast<uint32_t>(t * 40);
}

// Alpha comes from (x * 8 + y * 4) & 0xFF and wraps, so for example x = 32 gives 0. The colour
// bits are the same for every pixel.
uint32_t SpritePixel(int x, int y) {
    return static_cast<uint32_t>((x * 8 + y * 4) & 0xFF) << 24 | 0x00C08040u;
}

// Alpha is 0xFF where (x + y) % 3 == 0 and 0x40 elsewhere, while the colour bits are all set.
uint32_t GlyphPixel(int x, int y) {
    return ((x + y) % 3 == 0 ? 0xFF000000u : 0x40000000u) | 0x00FFFFFFu;
}

// Rows are written at image.pitch steps, not width * 4, so padded rows are filled correctly. The
// image is released after the graph is made, and the handle is returned unchecked.
template <class Pixel> DxHandleValue MakeGraph(int width, int height, bool alpha, Pixel pixel) {
    BaseImage image{};
    if (alpha) {
        CreateBaseImageARGB8(width, height, &image);
    } else {
        CreateBaseImageXRGB8(width, height, &image);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each pixel is stored as a 32-bit value through pixel_io at the row offset plus four
            // bytes per pixel.
            pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4, pixel(x, y));
        }
    }
    const DxHandleValue graph = CreateGraphFromBaseImage(&image);
    ReleaseBaseImage(&image);
    return graph;
}

// The window is created once and cached in the static. If starting platform video fails, nothing
// is cached, so the next call tries again. The Game benchmarks and the SDL benchmark share this
// window.
PlatformWindow *BenchWindow() {
    static PlatformWindow *window = nullptr;
    if (window == nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (StartPlatformVideo() != 0) {
            return nullptr;
        }
        RegisterPlatformWindowClass(u"D3D11GameFrameBench", DefaultPlatformWindowProc);
        PlatformWindowCreate create;
        create.className = u"D3D11GameFrameBench";
        create.title = u"";
        create.width = kWidth;
        create.height = kHeight;
        window = CreatePlatformWindow(create);
    }
    return window;
}

// Graphics started in software, on Direct3D 11 or on Direct3D 9 for one benchmark, with the frame's graphs.
struct Game {
    // This is set true only as the constructor's last step, after every graph is made. An early
    // return leaves it false, which makes RunFrames skip the benchmark and the destructor skip
    // TerminateGraphics.
    bool started = false;
    // Entries 0 to 3 are the lower layer's tiles and 4 to 7 the upper layer's, indexed as layer *
    // 4 + ((x + y) & 3).
    DxHandleValue tiles[8] = {};
    DxHandleValue sprite = -1, picture = -1, glyph = -1;

    // The order is window, main-window state, screen settings, back-end registration, sine table,
    // InitGraphics and then graphs. Start is treated as failed if InitGraphics returns non-zero or
    // if GraphicsApiCode ends up different from the back end asked for.
    explicit Game(int api) {
        PlatformWindow *window = BenchWindow();
        if (window == nullptr) {
            return;
        }
        MainWindow.run.window = window;
        MainWindow.run.active = 1;
        // Screen settings are reset to their defaults before the size, 32-bit colour and vsync-off
        // values are set, so nothing carries over from an earlier benchmark.
        GraphicsScreen = ScreenSettings{};
        SetScreenSizeValues(kWidth, kHeight);
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.vsyncOff = 1;
        MemImg_SetDefaultColorType(MemImgColorType32);
        PlatformSetup = PlatformSetupState{};
        // The back end asked for, even on an OpenGL that rasterises on the processor.
        setenv("VESK_FORCE_HARDWARE_RENDERER", "1", 1);
        if (api == kGraphicsApiD3D11) {
            RegisterDirect3D11Backend();
        } else if (api == kGraphicsApiD3D9) {
            RegisterDirect3D9Backend();
            Graphics_Platform_SelectD3D9(0);
        } else {
            // For software mode no Direct3D 11 back end is registered, and the check after
            // InitGraphics requires GraphicsApiCode to be kGraphicsApiSoftware.
            RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        }
        InitSinTable();
        if (InitGraphics() != 0 || GraphicsApiCode != api) {
            return;
        }
        // The flag is set only after graphics have started, and the destructor clears it before
        // TerminateGraphics.
        LibraryInitialised = 1;
        SetDrawTarget(kBackScreen);
        for (int t = 0; t < 8; ++t) {
            tiles[t] = MakeGraph(32, 32, false, [t](int x, int y) { return TilePixel(t, x, y); });
        }
        sprite = MakeGraph(32, 32, true, SpritePixel);
        // The picture reuses tile pattern 2 at 64 x 48.
        picture = MakeGraph(64, 48, false, [](int x, int y) { return TilePixel(2, x, y); });
        glyph = MakeGraph(12, 12, true, GlyphPixel);
        started = true;
    }
    ~Game() {
        if (started) {
            LibraryInitialised = 0;
            TerminateGraphics();
        }
        // Both back ends are unregistered even when start failed, because registration happens
        // before InitGraphics can fail.
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        PlatformSetup = PlatformSetupState{};
    }

    // Each frame makes 600 tile draws (2 layers of 300), 50 sprites, 10 rotated pictures, one
    // filled box, two box frames and 200 glyphs.
    void DrawFrame() const {
        for (int layer = 0; layer < 2; ++layer) {
            for (int y = 0; y < kTilesDown; ++y) {
                for (int x = 0; x < kTilesAcross; ++x) {
                    DrawGraphAt(x * 32, y * 32, tiles[layer * 4 + ((x + y) & 3)], layer);
                }
            }
        }
        for (int i = 0; i < kSprites; ++i) {
            // The moduli 608 and 448 are the screen size minus 32, so each sprite stays on screen.
            // For example, i = 7 gives (71, 371).
            DrawGraphAt((i * 97) % 608, (i * 53) % 448, sprite, 1);
        }
        for (int i = 0; i < 10; ++i) {
            // The centre x runs from 60 to 555, the scale from 1.0 to 1.9 and the angle from 0 to
            // 2.7.
            DrawGraphRotated(static_cast<float>(60 + i * 55), 200.0f, 1.0 + i * 0.1, i * 0.3, picture);
        }
        // Only the filled box is drawn with blend parameter 160. The blend is set back to (0, 255)
        // before the frames and glyphs.
        SetBlendModeParam(1, 160);
        DrawColourBoxFilled(20, 330, 620, 470, GetScreenColor(0, 0, 64));
        SetBlendModeParam(0, 255);
        DrawColourBoxFrame(20, 330, 620, 470, GetScreenColor(255, 255, 255));
        DrawColourBoxFrame(22, 332, 618, 468, GetScreenColor(128, 128, 128));
        for (int i = 0; i < 200; ++i) {
            // Glyphs sit in 5 rows of 40, at x = 32 to 578 and y = 342 to 438, inside the box's
            // frame.
            DrawGraphAt(32 + (i % 40) * 14, 342 + (i / 40) * 24, glyph, 1);
        }
    }
};

void RunFrames(benchmark::State &state, int api) {
    // The Game is built for each benchmark run and destroyed on return, so each back end starts
    // and stops inside its own benchmark.
    Game game(api);
    if (!game.started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    for (auto _ : state) {
        game.DrawFrame();
        if (api != kGraphicsApiSoftware) {
            benchmark::DoNotOptimize(Graphics_Platform_ReadPixel(0, 0));
        } else {
            // In software mode the first pixel of the back buffer is read instead of a device
            // read-back.
            benchmark::DoNotOptimize(SoftwareScreens.back.Pixels[0]);
        }
    }
    // kIsRate divides the iteration count by elapsed time, which gives frames per second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GameFrameDirect3D11(benchmark::State &state) {
    RunFrames(state, kGraphicsApiD3D11);
}
BENCHMARK(BM_GameFrameDirect3D11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GameFrameDirect3D9(benchmark::State &state) {
    RunFrames(state, kGraphicsApiD3D9);
}
BENCHMARK(BM_GameFrameDirect3D9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GameFrameSoftware(benchmark::State &state) {
    RunFrames(state, kGraphicsApiSoftware);
}
BENCHMARK(BM_GameFrameSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tiles and sprites alone on SDL's OpenGL renderer.
void BM_TilesAndSpritesSdlRenderer(benchmark::State &state) {
    // The hint is set before BenchWindow starts platform video. BenchWindow's own window is not
    // drawn here and is used only to get video started.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    if (BenchWindow() == nullptr) {
        state.SkipWithError("no video");
        return;
    }
    SDL_Window *window = SDL_CreateWindow("", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    SDL_Renderer *renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (renderer == nullptr) {
        state.SkipWithError("SDL's OpenGL renderer did not start");
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        return;
    }
    // Pixels are filled row by row and uploaded with a pitch of width * 4. Every texture, the
    // opaque tiles included, uses alpha blending, so the upper layer's zero-alpha holes show
    // through.
    const auto texture = [&](int width, int height, auto pixel) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                pixels[static_cast<size_t>(y) * width + x] = pixel(x, y);
            }
        }
        SDL_Texture *t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
        SDL_UpdateTexture(t, nullptr, pixels.data(), width * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    };
    SDL_Texture *tiles[8];
    for (int t = 0; t < 8; ++t) {
        tiles[t] = texture(32, 32, [t](int x, int y) { return TilePixel(t, x, y); });
    }
    SDL_Texture *sprite = texture(32, 32, SpritePixel);
    // Each iteration draws the same tile and sprite placements as DrawFrame, without pictures,
    // boxes or glyphs.
    for (auto _ : state) {
        for (int layer = 0; layer < 2; ++layer) {
            for (int y = 0; y < kTilesDown; ++y) {
                for (int x = 0; x < kTilesAcross; ++x) {
                    const SDL_Rect at{x * 32, y * 32, 32, 32};
                    SDL_RenderCopy(renderer, tiles[layer * 4 + ((x + y) & 3)], nullptr, &at);
                }
            }
        }
        for (int i = 0; i < kSprites; ++i) {
            const SDL_Rect at{(i * 97) % 608, (i * 53) % 448, 32, 32};
            SDL_RenderCopy(renderer, sprite, nullptr, &at);
        }
        uint32_t pixel = 0;
        const SDL_Rect one{0, 0, 1, 1};
        // Reading one pixel makes SDL submit the frame's copies and wait for them to finish.
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
        benchmark::DoNotOptimize(pixel);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Textures are destroyed before the renderer that owns them, and the window is destroyed last.
    for (SDL_Texture *t : tiles) {
        SDL_DestroyTexture(t);
    }
    SDL_DestroyTexture(sprite);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_TilesAndSpritesSdlRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
