// The Direct3D 9 back end's device start (Graphics_D3D9_InitializeDevice with
// its end) and its present of a 640 x 480 sub back buffer at window scale 2,
// beside the Direct3D 11 back end's device start and present. Headless with
// SDL_VIDEODRIVER=offscreen; each present ends with a one-pixel read-back so
// that the GPU's work is counted, not just queued.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "platform/sdl_window.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_present.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/main_window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// One window at scale 2 for both back ends.
bool StartWindow() {
    // The same three-way flag as the start above: -1 means not tried, 0 means failed, 1 means
    // started. Both back ends share one window and one outcome.
    static int started = -1;
    if (started >= 0) {
        return started == 1;
    }
    started = 0;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (StartPlatformVideo() != 0) {
        return false;
    }
    RegisterPlatformWindowClass(u"D3D9DeviceBench", DefaultPlatformWindowProc);
    PlatformWindowCreate create;
    create.className = u"D3D9DeviceBench";
    create.title = u"";
    create.width = kWidth * 2;
    create.height = kHeight * 2;
    PlatformWindow *window = CreatePlatformWindow(create);
    if (window == nullptr) {
        return false;
    }
    MainWindow.run.window = window;
    MainWindow.run.active = 1;
    // Window mode is set, and the scale of 2.0 fits the 1280 x 960 window to the 640 x 480 screen.
    MainWindow.settings.windowMode = 1;
    MainWindow.settings.scaleX = 2.0;
    MainWindow.settings.scaleY = 2.0;
    SetScreenSizeValues(kWidth, kHeight);
    GraphicsScreen.colourBits = 32;
    GraphicsScreen.vsyncOff = 1;
    MemImg_SetDefaultColorType(MemImgColorType32);
    started = 1;
    return true;
}

// Each iteration times a full device start together with its end. The shader code is released
// once, after the loop.
void BM_D3D9InitializeDevice(benchmark::State &state) {
    if (!StartWindow()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        if (Graphics_D3D9_InitializeDevice() != 0) {
            state.SkipWithError("Direct3D 9 device did not start");
            // The first failure marks the benchmark and leaves the loop.
            break;
        }
        Graphics_D3D9_TerminateDevice();
    }
    Graphics_D3D9_ReleaseShaderCode();
}
BENCHMARK(BM_D3D9InitializeDevice)->Unit(benchmark::kMillisecond);

void BM_D3D11InitializeDevice(benchmark::State &state) {
    if (!StartWindow()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        // Each iteration starts and ends the Direct3D 11 device without InitGraphics.
        if (Graphics_D3D11_Initialize() != 0) {
            state.SkipWithError("Direct3D 11 device did not start");
            break;
        }
        Graphics_D3D11_Terminate();
    }
}
BENCHMARK(BM_D3D11InitializeDevice)->Unit(benchmark::kMillisecond);

// Locks the top-left 1 x 1 back-buffer rectangle read-only and copies its 4 bytes. It returns 0
// when the lock fails.
uint32_t ReadD3D9Pixel() {
    D3DLOCKED_RECT locked{};
    const FaceRect one{0, 0, 1, 1};
    uint32_t pixel = 0;
    if (D3D9Surface_LockRect(D3D9Device.backBuffer, &locked, &one, D3DLOCK_READONLY) == D3D_OK) {
        std::memcpy(&pixel, locked.pBits, 4);
        D3D9Surface_UnlockRect(D3D9Device.backBuffer);
    }
    return pixel;
}

void BM_D3D9PresentScale2(benchmark::State &state) {
    // The start steps run in order: the window, then the device, then the sub back buffer. The
    // chain stops at the first failure.
    if (!StartWindow() || Graphics_D3D9_InitializeDevice() != 0 || Graphics_D3D9_CreateSubBackBuffer() != 0) {
        state.SkipWithError("Direct3D 9 device did not start");
        return;
    }
    for (auto _ : state) {
        // Nothing is drawn between presents, so only the scaled present and the read are timed.
        D3D9_PresentScreen();
        benchmark::DoNotOptimize(ReadD3D9Pixel());
    }
    Graphics_D3D9_TerminateDevice();
    Graphics_D3D9_ReleaseShaderCode();
}
BENCHMARK(BM_D3D9PresentScale2)->Unit(benchmark::kMicrosecond);

void BM_D3D11PresentScale2(benchmark::State &state) {
    if (!StartWindow()) {
        state.SkipWithError("no window");
        return;
    }
    // InitGraphics is not called here, so the back end is registered and GraphicsApiCode is set by
    // hand. The code is put back to software after Terminate.
    RegisterDirect3D11Backend();
    GraphicsApiCode = kGraphicsApiD3D11;
    if (Graphics_D3D11_Initialize() != 0) {
        state.SkipWithError("Direct3D 11 device did not start");
        return;
    }
    for (auto _ : state) {
        Graphics_Platform_ScreenFlip();
        benchmark::DoNotOptimize(Graphics_Platform_ReadPixel(0, 0));
    }
    Graphics_D3D11_Terminate();
    GraphicsApiCode = kGraphicsApiSoftware;
}
BENCHMARK(BM_D3D11PresentScale2)->Unit(benchmark::kMicrosecond);

} // namespace
