// The blur (16-pixel kernel) and the hue/saturation/brightness filter (two
// passes there) on a 640 x 480 graph on the Direct3D 9 back end. Headless with SDL_VIDEODRIVER=offscreen; every device
// run ends with a one-pixel read-back of the graph so that its work is counted.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/sdl_window.h"
#include "rezov/base/base_math.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/image/base_image.h"
#include "rezov/image/image_load.h"
#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Makes the window on the first call and returns the same one afterwards. On failure it returns
// null and tries again on the next call.
PlatformWindow *BenchWindow() {
    static PlatformWindow *window = nullptr;
    if (window == nullptr) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (StartPlatformVideo() != 0) {
            return nullptr;
        }
        RegisterPlatformWindowClass(u"D3D9FilterBench", DefaultPlatformWindowProc);
        PlatformWindowCreate create;
        create.className = u"D3D9FilterBench";
        create.title = u"";
        create.width = kWidth;
        create.height = kHeight;
        window = CreatePlatformWindow(create);
    }
    return window;
}

// Starts the whole Direct3D 9 graphics stack and one 640 x 480 graph for a single benchmark run,
// and takes it down in the destructor. `started` is true only once the graph exists.
struct Graphics {
    bool started = false;
    DxHandleValue graph = -1;
    Graphics() {
        PlatformWindow *window = BenchWindow();
        if (window == nullptr) {
            return;
        }
        MainWindow.run.window = window;
        MainWindow.run.active = 1;
        // Screen settings go back to their defaults on each start, so a previous run's values do
        // not carry over.
        GraphicsScreen = ScreenSettings{};
        SetScreenSizeValues(kWidth, kHeight);
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.vsyncOff = 1;
        MemImg_SetDefaultColorType(MemImgColorType32);
        RegisterDirect3D9Backend();
        // Direct3D 9 is selected before InitGraphics, and the check below confirms that it was the
        // back end actually started.
        Graphics_Platform_SelectD3D9(0);
        InitSinTable();
        if (InitGraphics() != 0 || GraphicsApiCode != kGraphicsApiD3D9) {
            return;
        }
        InitBaseImageSystem();
        // The library flag is set by hand here and cleared again in the destructor.
        LibraryInitialised = 1;
        BaseImage image{};
        CreateBaseImageARGB8(kWidth, kHeight, &image);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // The alpha runs from 0xC0 to 0xFF as x repeats every 64. For example, x = 70 and
                // y = 10 give 0xC6, 0xD2, 0x32 and 0x50, which is 0xC6D23250.
                const uint32_t value = static_cast<uint32_t>(0xC0 + (x & 0x3F)) << 24 |
                                       static_cast<uint32_t>(x * 3 & 0xFF) << 16 |
                                       static_cast<uint32_t>(y * 5 & 0xFF) << 8 | static_cast<uint32_t>((x + y) & 0xFF);
                pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4, value);
            }
        }
        graph = CreateGraphFromBaseImage(&image);
        ReleaseBaseImage(&image);
        // Only a positive handle counts as a started graph.
        started = graph > 0;
    }
    // The back end is unregistered and the platform setup reset even when the start failed, so the
    // next Graphics object starts clean.
    ~Graphics() {
        if (started) {
            LibraryInitialised = 0;
            TerminateBaseImageSystem();
            TerminateGraphics();
        }
        RegisterGraphicsBackend(kGraphicsApiD3D9, nullptr);
        PlatformSetup = PlatformSetupState{};
    }
};

template <class Filter> void Run(benchmark::State &state, Filter filter) {
    Graphics graphics;
    if (!graphics.started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    for (auto _ : state) {
        // A non-zero return marks the benchmark and ends it without setting the rate counter.
        if (filter(graphics.graph) != 0) {
            state.SkipWithError("the filter failed");
            return;
        }
        BaseImage pixel{};
        const IntRect one{0, 0, 1, 1};
        // The top-left pixel is read into a new image each iteration, and that image is released
        // right after.
        ReadGraphRectToImage(graphics.graph, &pixel, &one);
        benchmark::DoNotOptimize(pixel.pixels);
        ReleaseBaseImage(&pixel);
    }
    // kIsRate divides the iteration count by the elapsed time, which gives filter runs per second.
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

int Gauss16(DxHandleValue graph) {
    return FilterGraph(graph, FilterGauss, 16, 400);
}

int Hsb(DxHandleValue graph) {
    return FilterGraph(graph, FilterHsb, 0, 30, 60, 10);
}

void BM_Gauss16Direct3D9(benchmark::State &state) {
    Run(state, Gauss16);
}
BENCHMARK(BM_Gauss16Direct3D9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HsbDirect3D9(benchmark::State &state) {
    Run(state, Hsb);
}
BENCHMARK(BM_HsbDirect3D9)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
