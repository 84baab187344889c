// The Direct3D 11 back end's cached setters (an unchanged value, a changed
// value) and the fetch of a state object from each cache, on the GPU core
// headless (Mesa llvmpipe through SDL's offscreen driver).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/state_objects.h"

namespace {

// Brings up a Direct3D 11 device with no window. Each step returns 0 on success, and the && chain
// stops at the first failure.
bool StartBackEnd() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SetLogTestPlay(0); // no Log.txt from a benchmark
    SetLogOutputFromSetting();
    // The globals are zeroed and the device state reset, so each benchmark starts with empty state
    // caches whatever the previous one left.
    std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
    ResetD3D11DeviceState();
    // The steps run in order: the two libraries, then the factory, then the device.
    return D3D11_LoadDLL() == 0 && DXGI_LoadDLL() == 0 && DXGI_CreateFactory() == 0 && D3D11_CreateDeviceObject() == 0;
}

// The four state caches are released before the device they were made from, and the device is
// released before the libraries are unloaded.
void EndBackEnd() {
    Graphics_D3D11_ReleaseSamplerStates();
    Graphics_D3D11_ReleaseRasterizerStates();
    Graphics_D3D11_ReleaseDepthStencilStates();
    Graphics_D3D11_ReleaseBlendStates();
    D3D11_ReleaseDeviceObject();
    D3D11_UnloadDLL();
    DXGI_UnloadDLL();
}

// Each benchmark starts and ends its own back end. When the start fails, neither the body nor
// EndBackEnd runs.
template <class Body> void WithBackEnd(benchmark::State &state, Body body) {
    if (!StartBackEnd()) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    body(state);
    EndBackEnd();
}

void BM_SetterUnchanged(benchmark::State &state) {
    WithBackEnd(state, [](benchmark::State &s) {
        // The value is set once before the loop, so every timed call sees a value equal to the one
        // already stored.
        Graphics_D3D11_SetCullMode(1);
        for (auto _ : s) {
            benchmark::DoNotOptimize(Graphics_D3D11_SetCullMode(1));
        }
    });
}
BENCHMARK(BM_SetterUnchanged);

void BM_SamplerFilterAllSlotsUnchanged(benchmark::State &state) {
    WithBackEnd(state, [](benchmark::State &s) {
        // The same filter and the -1 slot argument are stored before the loop, so each timed call
        // matches what is already set.
        Graphics_D3D11_SetSamplerFilter(0x15, -1);
        for (auto _ : s) {
            benchmark::DoNotOptimize(Graphics_D3D11_SetSamplerFilter(0x15, -1));
        }
    });
}
BENCHMARK(BM_SamplerFilterAllSlotsUnchanged);

void BM_SetterChanged(benchmark::State &state) {
    WithBackEnd(state, [](benchmark::State &s) {
        int mode = 0;
        for (auto _ : s) {
            benchmark::DoNotOptimize(Graphics_D3D11_SetCullMode(mode));
            // The mode goes 0, 1, 0, 1 and so on, so each timed call changes the stored value.
            mode ^= 1;
        }
    });
}
BENCHMARK(BM_SetterChanged);

void BM_FetchSampler(benchmark::State &state) {
    WithBackEnd(state, [](benchmark::State &s) {
        int filter = 0;
        for (auto _ : s) {
            // The filter alternates between 0 and 0x15 through the XOR below. Once both values
            // have been seen, each apply fetches one of two cached sampler states.
            Graphics_D3D11_SetSamplerFilter(filter, 0);
            benchmark::DoNotOptimize(Graphics_D3D11_ApplySamplerStates());
            filter ^= 0x15;
        }
    });
}
BENCHMARK(BM_FetchSampler);

void BM_FetchRasterizer(benchmark::State &state) {
    WithBackEnd(state, [](benchmark::State &s) {
        int mode = 0;
        for (auto _ : s) {
            // The cull mode flips every iteration, so each apply needs the other rasterizer state.
            Graphics_D3D11_SetCullMode(mode);
            benchmark::DoNotOptimize(Graphics_D3D11_ApplyRasterizerState());
            mode ^= 1;
        }
    });
}
BENCHMARK(BM_FetchRasterizer);

void BM_FetchDepthStencil(benchmark::State &state) {
    WithBackEnd(state, [](benchmark::State &s) {
        int on = 0;
        for (auto _ : s) {
            // Depth is switched on and off in turn, so each apply fetches the other depth-stencil
            // state.
            Graphics_D3D11_SetDepthEnable(on);
            benchmark::DoNotOptimize(Graphics_D3D11_ApplyDepthStencilState());
            on ^= 1;
        }
    });
}
BENCHMARK(BM_FetchDepthStencil);

void BM_FetchBlend(benchmark::State &state) {
    WithBackEnd(state, [](benchmark::State &s) {
        int row = 1;
        for (auto _ : s) {
            Graphics_D3D11_SetBlendState(row, 0, 0, 0, 0, 0, 0, 0, 0);
            benchmark::DoNotOptimize(Graphics_D3D11_ApplyBlendState());
            // The first argument alternates between 1 and 2, so each apply asks for a different
            // blend state.
            row = row == 1 ? 2 : 1;
        }
    });
}
BENCHMARK(BM_FetchBlend);

} // namespace
