// 50 alpha-blended 32 x 32 sprites on a 640 x 480 back screen with masked
// drawing on (a third of the mask closed in stripes and blocks), on the
// Direct3D 9 and the Direct3D 11 back end; beside them the same sprites
// unmasked on Direct3D 9. Every masked draw copies its rectangle into the
// mask screen and back through the mask, so the difference is the cost of
// the mask bracket on a device (about the same on both back ends, since the
// Direct3D 9 face copies same-format rectangles on the GPU). Headless with SDL_VIDEODRIVER=offscreen;
// each frame ends with a one-pixel read-back so that the GPU work counts.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/sdl_window.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kSprites = 50;

PlatformWindow *BenchWindow() {
    static PlatformWindow *window = nullptr;
    if (window == nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (StartPlatformVideo() != 0) {
            return nullptr;
        }
        RegisterPlatformWindowClass(u"DeviceMaskBench", DefaultPlatformWindowProc);
        PlatformWindowCreate create;
        create.className = u"DeviceMaskBench";
        create.title = u"";
        create.width = kWidth;
        create.height = kHeight;
        window = CreatePlatformWindow(create);
    }
    return window;
}

struct Scene {
    bool started = false;
    DxHandleValue sprite = -1;

    explicit Scene(int api) {
        PlatformWindow *window = BenchWindow();
        if (window == nullptr) {
            return;
        }
        MainWindow.run.window = window;
        MainWindow.run.active = 1;
        GraphicsScreen = ScreenSettings{};
        PlatformSetup = PlatformSetupState{};
        SetScreenSizeValues(kWidth, kHeight);
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.vsyncOff = 1;
        MemImg_SetDefaultColorType(MemImgColorType32);
        if (api == kGraphicsApiD3D9) {
            RegisterDirect3D9Backend();
            Graphics_Platform_SelectD3D9(0);
        } else {
            RegisterDirect3D11Backend();
        }
        if (InitGraphics() != 0 || GraphicsApiCode != api) {
            return;
        }
        LibraryInitialised = 1;
        SetDrawTarget(kBackScreen);
        BaseImage image{};
        CreateBaseImageARGB8(32, 32, &image);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4,
                                  static_cast<uint32_t>((x * 8 + y * 4) & 0xFF) << 24 | 0x00C08040u);
            }
        }
        sprite = CreateGraphFromBaseImage(&image);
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
        started = true;
    }
    ~Scene() {
        if (started) {
            LibraryInitialised = 0;
            TerminateGraphics();
        }
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        GraphicsApiCode = kGraphicsApiSoftware;
        PlatformSetup = PlatformSetupState{};
    }
};

void RunFrames(benchmark::State &state, int api, int masked) {
    Scene scene(api);
    if (!scene.started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    SetUseMaskFlag(masked);
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i) {
            DrawGraphAt((i * 97) % 608, (i * 53) % 448, scene.sprite, 1);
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
