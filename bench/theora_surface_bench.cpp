// A 640 x 480 Theora frame through the Direct3D 9 surface path: the decoder's
// planes written into a video surface of each format (the lock and unlock
// included), and the face's StretchRect of that surface into a render target,
// which turns YUV into colour. Compare with BM_MovieGraphFrames of
// bench_movie_frame (the CPU conversion and upload of software mode).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/movie_surface.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/movie/theora_decoder.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/main_window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// started is -1 before the first call, 0 after a failed or unfinished start, and 1 once the device
// is up; only the first call does any work, and later calls return its result, so a failure is
// never retried.
bool StartDevice() {
    static int started = -1;
    if (started >= 0) {
        return started == 1;
    }
    started = 0;
    // The overwrite flag is 0, so a video driver the caller already chose is kept; otherwise SDL's
    // offscreen driver is used.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (StartPlatformVideo() != 0) {
        return false;
    }
    RegisterPlatformWindowClass(u"TheoraSurfaceBench", DefaultPlatformWindowProc);
    PlatformWindowCreate create;
    create.className = u"TheoraSurfaceBench";
    create.title = u"";
    create.width = kWidth;
    create.height = kHeight;
    PlatformWindow *window = CreatePlatformWindow(create);
    if (window == nullptr) {
        return false;
    }
    // The main window's state is filled in before the device is initialised.
    MainWindow.run.window = window;
    MainWindow.run.active = 1;
    MainWindow.settings.windowMode = 1;
    SetScreenSizeValues(kWidth, kHeight);
    GraphicsScreen.colourBits = 32;
    GraphicsScreen.vsyncOff = 1;
    MemImg_SetDefaultColorType(MemImgColorType32);
    RegisterDirect3D9Backend();
    if (Graphics_D3D9_InitializeDevice() != 0) {
        return false;
    }
    // The graphics API is recorded only after the device starts.
    GraphicsApiCode = kGraphicsApiD3D9;
    started = 1;
    return true;
}

// A frame's planes as the stock holds them: a gradient with moving chroma.
struct Planes {
    // The Y plane is full size; the chroma plane has half the rows with a full-width pitch, 640 x
    // 240 bytes.
    std::vector<uint8_t> y, uv;
    TheoraStockEntry entry{};
    Planes() : y(static_cast<size_t>(kWidth) * kHeight), uv(static_cast<size_t>(kWidth) * (kHeight / 2)) {
        for (size_t i = 0; i < y.size(); ++i) {
            // Luma runs 16..235 (16 + 219 at most) and chroma 64..191.
            y[i] = static_cast<uint8_t>(16 + i % 220);
        }
        for (size_t i = 0; i < uv.size(); ++i) {
            uv[i] = static_cast<uint8_t>(64 + (i * 7) % 128);
        }
        // The entry points into this object's own vectors, so a copy of Planes would still point
        // at the original's data.
        entry.used = 1;
        entry.yPlane = y.data();
        entry.uvPlane = uv.data();
        entry.yWidth = entry.yPitch = kWidth;
        entry.yHeight = kHeight;
        entry.uvWidth = kWidth / 2;
        entry.uvHeight = kHeight / 2;
        entry.uvPitch = kWidth;
    }
};

void BM_TheoraFrameToSurface(benchmark::State &state) {
    // The argument, 0 to 2, picks one of the movie surface formats.
    const int format = kD3D9MovieSurfaceFormats[state.range(0)];
    IDirect3DSurface9 *surface = nullptr;
    if (!StartDevice() ||
        D3D9Device_CreateOffscreenPlainSurface(kWidth, kHeight, format, D3DPOOL_DEFAULT, &surface) != D3D_OK) {
        state.SkipWithError("no video surface");
        return;
    }
    Planes planes;
    // The decoder is never opened: only the surface fields the copy reads are set.
    auto decoder = std::make_unique<TheoraDecoder>();
    decoder->surface = surface;
    decoder->surfaceFormat = static_cast<uint32_t>(format);
    decoder->surfaceWidth = kWidth;
    decoder->surfaceHeight = kHeight;
    decoder->surfacePresent = 1;
    for (auto _ : state) {
        // Each iteration starts with the surface not marked ready, as before a first write.
        decoder->surfaceReady = 0;
        benchmark::DoNotOptimize(CopyTheoraFrameToSurface(decoder.get(), &planes.entry, 0));
    }
    D3D_ReleaseObject(surface);
    // The pointer is cleared after release, so the decoder does not hold the freed surface when it
    // is destroyed.
    decoder->surface = nullptr;
    // Items are pixels, 307200 per iteration.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_TheoraFrameToSurface)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_VideoSurfaceStretchToTarget(benchmark::State &state) {
    const int format = kD3D9MovieSurfaceFormats[state.range(0)];
    IDirect3DSurface9 *surface = nullptr;
    IDirect3DSurface9 *target = nullptr;
    if (!StartDevice() ||
        D3D9Device_CreateOffscreenPlainSurface(kWidth, kHeight, format, D3DPOOL_DEFAULT, &surface) != D3D_OK ||
        D3D9Device_CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target) != D3D_OK) {
        state.SkipWithError("no surfaces");
        return;
    }
    // Source and target use the same full-frame rectangle, so nothing is scaled and the copy only
    // converts colour.
    const FaceRect rect{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        benchmark::DoNotOptimize(D3D9Device_StretchRect(surface, &rect, target, &rect, D3DTEXF_NONE));
    }
    D3D_ReleaseObject(surface);
    D3D_ReleaseObject(target);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// Runs once for each of the three surface formats, timed in milliseconds.
BENCHMARK(BM_VideoSurfaceStretchToTarget)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
