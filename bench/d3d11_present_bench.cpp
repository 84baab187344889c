// A full-frame upload (640 x 480 XRGB8888 into a graph texture) and a present
// of the 640 x 480 sub back buffer at window scale 2 on the Direct3D 11 back
// end, beside the same with SDL's OpenGL renderer (SDL_UpdateTexture, and
// SDL_RenderCopy + SDL_RenderPresent). Headless with SDL_VIDEODRIVER=offscreen;
// every iteration on both sides ends with a one-pixel read-back.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/image/base_image.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/main_window.h"

namespace {

// The size of the sub back buffer and of the uploaded frame. Both windows below are made twice
// this in each direction, so a present scales 640 x 480 up to 1280 x 960.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Builds the source image once per benchmark run, outside the timed loop, so only the upload
// itself is timed. The benchmark that makes it must release its pixels with ReleaseBaseImage.
struct Frame {
    BaseImage image{};
    Frame() {
        CreateBaseImageXRGB8(kWidth, kHeight, &image);
        for (int y = 0; y < kHeight; ++y) {
            // Rows are stepped by image.pitch rather than by kWidth * 4, so any padding at the end
            // of each row is skipped. The row index is widened to size_t before the multiply.
            auto *row = reinterpret_cast<uint32_t *>(image.pixels + static_cast<size_t>(y) * image.pitch);
            for (int x = 0; x < kWidth; ++x) {
                // The top byte is always set, and y lands in the lowest byte. For example, x = 10
                // and y = 2 give x * 3 + y = 32, so the value is 0xFF000000 | 0x2000 | 0x02 =
                // 0xFF002002.
                row[x] = 0xFF000000u | static_cast<uint32_t>(x * 3 + y) << 8 | static_cast<uint32_t>(y);
            }
        }
    }
};

// Graphics started once on the Direct3D 11 back end, window scale 2.
bool StartDirect3D11() {
    // A value of -1 means no start has been tried yet, 0 means a start was tried and failed, and 1
    // means it worked. Every later benchmark reuses the first outcome, and a failed start is not
    // tried again.
    static int started = -1;
    if (started >= 0) {
        return started == 1;
    }
    // The flag is marked as failed before any work is done, so each early return below leaves that
    // failure recorded.
    started = 0;
    // The last argument of 0 keeps any SDL_VIDEODRIVER the caller already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (StartPlatformVideo() != 0) {
        return false;
    }
    RegisterPlatformWindowClass(u"D3D11PresentBench", DefaultPlatformWindowProc);
    PlatformWindowCreate create;
    create.className = u"D3D11PresentBench";
    create.title = u"";
    // The window is twice the screen size, to match the scaleX and scaleY of 2.0 set below.
    create.width = kWidth * 2;
    create.height = kHeight * 2;
    PlatformWindow *window = CreatePlatformWindow(create);
    if (window == nullptr) {
        return false;
    }
    // The window, scale, screen size and colour depth are all put in the shared globals before
    // InitGraphics runs below.
    MainWindow.run.window = window;
    MainWindow.run.active = 1;
    MainWindow.settings.scaleX = 2.0;
    MainWindow.settings.scaleY = 2.0;
    SetScreenSizeValues(kWidth, kHeight);
    GraphicsScreen.colourBits = 32;
    // Turning vsync off keeps the timed presents from being paced by a display refresh.
    GraphicsScreen.vsyncOff = 1;
    MemImg_SetDefaultColorType(MemImgColorType32);
    // Unlike the call above, the last argument of 1 overwrites any value already in the
    // environment.
    setenv("VESK_FORCE_HARDWARE_RENDERER", "1", 1); // even on an OpenGL that rasterises on the processor
    RegisterDirect3D11Backend();
    // A start that picks some other back end counts as a failure, so the benchmarks skip instead
    // of timing the wrong API.
    if (InitGraphics() != 0 || GraphicsApiCode != kGraphicsApiD3D11) {
        return false;
    }
    started = 1;
    return true;
}

void BM_D3D11FullFrameUpload(benchmark::State &state) {
    if (!StartDirect3D11()) {
        state.SkipWithError("Direct3D 11 back end did not start");
        return;
    }
    // The frame and the graph are made before the loop and freed after it. Only the upload and the
    // read-back are timed.
    Frame frame;
    const DxHandleValue graph = CreateBlankGraph(kWidth, kHeight);
    for (auto _ : state) {
        TransferImageToGraphFull(&frame.image, 0, 0, graph);
        benchmark::DoNotOptimize(Graphics_Platform_ReadPixel(0, 0));
    }
    // Only the graph and the image are freed here. The Direct3D 11 start stays in place for the
    // benchmarks that follow.
    DeleteGraph(graph);
    ReleaseBaseImage(&frame.image);
}
BENCHMARK(BM_D3D11FullFrameUpload)->Unit(benchmark::kMicrosecond);

void BM_D3D11PresentScale2(benchmark::State &state) {
    if (!StartDirect3D11()) {
        state.SkipWithError("Direct3D 11 back end did not start");
        return;
    }
    // Each frame ends with a one-pixel read, so that the GPU's work is counted, not just queued.
    for (auto _ : state) {
        // Nothing is drawn between flips, so this times the scaled present of the sub back buffer
        // on its own.
        Graphics_Platform_ScreenFlip();
        benchmark::DoNotOptimize(Graphics_Platform_ReadPixel(0, 0));
    }
}
BENCHMARK(BM_D3D11PresentScale2)->Unit(benchmark::kMicrosecond);

// Holds SDL's window, renderer and texture in the global `sdl`. Start makes them on the first
// call, and later calls reuse them.
struct SdlRenderer {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    bool Start() {
        if (renderer != nullptr) {
            return true;
        }
        // The hint is set before SDL_CreateRenderer so that SDL picks its OpenGL driver.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        // The window is hidden and 1280 x 960, the same size as the Direct3D 11 window.
        window = SDL_CreateWindow("", 0, 0, kWidth * 2, kHeight * 2, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (window == nullptr) {
            return false;
        }
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (renderer == nullptr) {
            return false;
        }
        // The texture is 640 x 480 with 4 bytes per pixel, like the Frame image, so the image rows
        // can be uploaded as they are.
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
        return texture != nullptr;
    }
};

SdlRenderer sdl;

void ReadOnePixel() {
    uint32_t pixel = 0;
    const SDL_Rect one{0, 0, 1, 1};
    // With a 1 x 1 rectangle, a pitch of 4 bytes covers the whole read of the top-left pixel.
    SDL_RenderReadPixels(sdl.renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

void BM_SdlFullFrameUpload(benchmark::State &state) {
    // StartDirect3D11 runs first. It sets SDL_VIDEODRIVER and starts the platform video before
    // SDL's window is made.
    if (!StartDirect3D11() || !sdl.Start()) {
        state.SkipWithError("SDL's OpenGL renderer did not start");
        return;
    }
    Frame frame;
    for (auto _ : state) {
        // A null rectangle updates the whole texture, and the source rows are stepped by the
        // image's own pitch.
        SDL_UpdateTexture(sdl.texture, nullptr, frame.image.pixels, frame.image.pitch);
        ReadOnePixel();
    }
    ReleaseBaseImage(&frame.image);
}
BENCHMARK(BM_SdlFullFrameUpload)->Unit(benchmark::kMicrosecond);

void BM_SdlPresentScale2(benchmark::State &state) {
    if (!StartDirect3D11() || !sdl.Start()) {
        state.SkipWithError("SDL's OpenGL renderer did not start");
        return;
    }
    // The destination covers the whole 1280 x 960 window, so the 640 x 480 texture is stretched by
    // 2 in each direction.
    const SDL_Rect destination{0, 0, kWidth * 2, kHeight * 2};
    // Linear filtering is used for the 2x stretch.
    SDL_SetTextureScaleMode(sdl.texture, SDL_ScaleModeLinear);
    for (auto _ : state) {
        // A null source rectangle copies the whole texture.
        SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &destination);
        SDL_RenderPresent(sdl.renderer);
        ReadOnePixel();
    }
}
BENCHMARK(BM_SdlPresentScale2)->Unit(benchmark::kMicrosecond);

} // namespace
