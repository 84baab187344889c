// The blur (16-pixel kernel) and the hue/saturation/brightness filter (two
// passes on Direct3D 9) on a 640 x 480 graph, on the processor in software
// mode and on the Direct3D 11 and Direct3D 9 back ends. Headless with
// SDL_VIDEODRIVER=offscreen; every run ends with a one-pixel read-back of the
// graph so that its work is counted.
#include <benchmark/benchmark.h>

#include "graphics_session.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/image/pixel_io.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A graph of screen size with varied colours and alpha.
DxHandleValue PatternGraph() {
    BaseImage image{};
    CreateBaseImageARGB8(kWidth, kHeight, &image);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The top byte is 0xC0 + (x & 0x3F), so it runs from 0xC0 to 0xFF and never goes below
            // 0xC0. The lower bytes take x*3, y*5 and x+y, each masked to 8 bits. For example, x =
            // 10, y = 4 gives 0xCA1E140E.
            const uint32_t value = static_cast<uint32_t>(0xC0 + (x & 0x3F)) << 24 |
                                   static_cast<uint32_t>(x * 3 & 0xFF) << 16 |
                                   static_cast<uint32_t>(y * 5 & 0xFF) << 8 | static_cast<uint32_t>((x + y) & 0xFF);
            // Each row starts at y × pitch, not y × width × 4. The cast widens the type before
            // multiplying.
            pixel_io::Store32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4, value);
        }
    }
    const DxHandleValue graph = CreateGraphFromBaseImage(&image);
    // The base image is released once the graph has been made from it.
    ReleaseBaseImage(&image);
    return graph;
}

template <class Filter> void Run(benchmark::State &state, int api, Filter filter) {
    GraphicsSession session(api, kWidth, kHeight);
    // When the session fails, -1 stands in for the graph, so the one check below covers both a
    // failed start and a failed graph creation (any value ≤ 0).
    const DxHandleValue graph = session.ok() ? PatternGraph() : -1;
    if (graph <= 0) {
        state.SkipWithError("graphics did not start");
        return;
    }
    for (auto _ : state) {
        // Any nonzero return ends the benchmark with an error.
        if (filter(graph) != 0) {
            state.SkipWithError("the filter failed");
            return;
        }
        BaseImage pixel{};
        const IntRect one{0, 0, 1, 1};
        // The one-pixel read-back makes the filter's work finish inside the timed iteration.
        ReadGraphRectToImage(graph, &pixel, &one);
        benchmark::DoNotOptimize(pixel.pixels);
        ReleaseBaseImage(&pixel);
    }
    // With kIsRate, the iteration count is divided by the elapsed time, which gives filter runs
    // per second.
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

int Gauss16(DxHandleValue graph) {
    return FilterGraph(graph, FilterGauss, 16, 400);
}

int Hsb(DxHandleValue graph) {
    return FilterGraph(graph, FilterHsb, 0, 30, 60, 10);
}

void BM_Gauss16Direct3D11(benchmark::State &state) {
    Run(state, kGraphicsApiD3D11, Gauss16);
}
// Wall time is used because the device's work does not show in this thread's CPU time. The same
// holds for the other registrations.
BENCHMARK(BM_Gauss16Direct3D11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gauss16Direct3D9(benchmark::State &state) {
    Run(state, kGraphicsApiD3D9, Gauss16);
}
BENCHMARK(BM_Gauss16Direct3D9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gauss16Software(benchmark::State &state) {
    Run(state, kGraphicsApiSoftware, Gauss16);
}
BENCHMARK(BM_Gauss16Software)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HsbDirect3D11(benchmark::State &state) {
    Run(state, kGraphicsApiD3D11, Hsb);
}
BENCHMARK(BM_HsbDirect3D11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HsbDirect3D9(benchmark::State &state) {
    Run(state, kGraphicsApiD3D9, Hsb);
}
BENCHMARK(BM_HsbDirect3D9)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HsbSoftware(benchmark::State &state) {
    Run(state, kGraphicsApiSoftware, Hsb);
}
BENCHMARK(BM_HsbSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
