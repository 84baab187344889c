// The Direct3D 9 face's fixed-function draws: 100 draws of a 600-triangle
// mesh per frame lit by eight point lights with specular, beside the same
// draws unlit. Headless (SDL_VIDEODRIVER=offscreen);
// each frame ends with a read-back so that the GPU's work is counted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/gpu/d3d9_face.h"

namespace {

// The back buffer and the read-back surface are each 64 x 64.
constexpr uint32_t kSize = 64;
constexpr int kDrawsPerFrame = 100;
// kGrid gives 20 columns, and the loops below use 15 rows. That makes 300 quads, or 1,800
// vertices, with no index buffer.
constexpr int kGrid = 20; // 20 x 15 quads: 600 triangles

// The fields follow the order of XYZ | NORMAL | DIFFUSE | SPECULAR | TEX1: a position, a normal,
// two colours and one texture coordinate, 40 bytes in all.
struct LitVertex {
    float x, y, z, nx, ny, nz;
    uint32_t diffuse, specular;
    float u, v;
};

// Owns the device objects and the mesh. Call Start first, then any number of Frame calls, then
// Stop, which releases whatever Start managed to make.
struct Bench {
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *device = nullptr;
    IDirect3DSurface9 *back = nullptr;
    IDirect3DSurface9 *memory = nullptr;
    std::vector<LitVertex> mesh;

    bool Start() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (OpenGpuCore(nullptr) != 0) {
            return false;
        }
        // Direct3DCreate9 is looked up by name from the GPU core opened just above.
        auto create = reinterpret_cast<Direct3DCreate9Function>(GetGpuCoreD3D9Entry("Direct3DCreate9"));
        d3d = create != nullptr ? create(D3D_SDK_VERSION) : nullptr;
        D3DPRESENT_PARAMETERS parameters;
        parameters.BackBufferWidth = parameters.BackBufferHeight = kSize;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        if (d3d == nullptr || d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                                D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device) != D3D_OK) {
            return false;
        }
        // The back buffer and a system-memory surface of the same size are fetched so that each
        // frame can be copied back.
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr);
        // With culling off, the winding of the sheet's triangles does not matter.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // w = z: the sheet at z = 2 covers the middle quarter of the target.
        D3DMATRIX projection{};
        // These entries pass x and y through, set w to z and set depth to z / 2. At z = 2, x = 1
        // maps to 0.5. At the edges, where z = 2.2, x = 1 maps to about 0.45.
        projection.m[0][0] = projection.m[1][1] = 1;
        projection.m[2][2] = 0.5f;
        projection.m[2][3] = 1;
        device->SetTransform(D3DTS_PROJECTION, &projection);
        // A gently curved sheet in front of the camera.
        auto vertex = [](int i, int j) {
            // x goes from -1 to 1 in steps of 0.1. y goes from -1 to 1 in 15 steps.
            const float x = -1.0f + 2.0f * static_cast<float>(i) / kGrid;
            const float y = -1.0f + 2.0f * static_cast<float>(j) / 15;
            // z is 2.0 at the centre of the sheet and rises to 2.2 at both side edges.
            const float z = 2.0f + 0.2f * x * x;
            // The normal points toward the camera and leans with x, and x and y double as the
            // texture coordinates.
            return LitVertex{x, y, z, -0.4f * x, 0, -1, 0xFFC08040, 0xFF808080, x, y};
        };
        for (int j = 0; j < 15; ++j) {
            for (int i = 0; i < kGrid; ++i) {
                const LitVertex quad[6] = {vertex(i, j),     vertex(i + 1, j),     vertex(i, j + 1),
                                           vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1)};
                // Six vertices are appended per quad, matching the triangle list drawn in Frame.
                mesh.insert(mesh.end(), quad, quad + 6);
            }
        }
        return back != nullptr && memory != nullptr;
    }

    void Stop() {
        // Objects are released in reverse order of creation, and null ones are skipped so Stop
        // also works after a partial Start.
        for (GpuObject *object : {static_cast<GpuObject *>(memory), static_cast<GpuObject *>(back),
                                  static_cast<GpuObject *>(device), static_cast<GpuObject *>(d3d)}) {
            if (object != nullptr) {
                object->Release();
            }
        }
        CloseGpuCore();
    }

    void Frame(uint32_t fvf, uint32_t stride) {
        // Each frame clears the target to 0 first.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        device->SetFVF(fvf);
        for (int d = 0; d < kDrawsPerFrame; ++d) {
            // mesh.size() / 3 = 1,800 / 3 = 600 triangles per draw, so 100 draws make 60,000
            // triangles per frame.
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<uint32_t>(mesh.size() / 3), mesh.data(), stride);
        }
        // Copying the back buffer into system memory makes the frame wait for the GPU's drawing.
        device->GetRenderTargetData(back, memory);
    }
};

void BM_D3D9FaceLitMeshDraws(benchmark::State &state) {
    Bench bench;
    if (!bench.Start()) {
        // Stop runs on failure too, releasing whatever Start created.
        state.SkipWithError("no Direct3D 9 device");
        bench.Stop();
        return;
    }
    D3DMATERIAL9 material{};
    // A white material with a specular power of 8.
    material.Diffuse = material.Ambient = material.Specular = {1, 1, 1, 1};
    material.Power = 8;
    bench.device->SetMaterial(&material);
    for (uint32_t i = 0; i < 8; ++i) {
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = light.Specular = {0.2f, 0.2f, 0.2f, 1};
        // The eight lights sit on the unit circle in the z = 0 plane, at angles of 0 to 7 radians.
        // Light 1, for example, is at (0.540, 0.841, 0). A range of 10 reaches the sheet at z of
        // about 2.
        light.Position = {std::cos(static_cast<float>(i)), std::sin(static_cast<float>(i)), 0};
        light.Range = 10;
        // Only constant attenuation, which is 1, so the light does not fall off with distance
        // inside its range.
        light.Attenuation0 = 1;
        bench.device->SetLight(i, &light);
        bench.device->LightEnable(i, 1);
    }
    bench.device->SetRenderState(D3DRS_SPECULARENABLE, 1);
    // The first frame builds the programs.
    bench.Frame(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, sizeof(LitVertex));
    for (auto _ : state) {
        bench.Frame(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, sizeof(LitVertex));
    }
    bench.Stop();
}
BENCHMARK(BM_D3D9FaceLitMeshDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_D3D9FaceUnlitMeshDraws(benchmark::State &state) {
    Bench bench;
    if (!bench.Start()) {
        state.SkipWithError("no Direct3D 9 device");
        bench.Stop();
        return;
    }
    // Lighting is turned off, while the vertex format and the draws stay the same, so the two
    // benchmarks differ only in lighting. The first frame runs before timing, as in the lit case.
    bench.device->SetRenderState(D3DRS_LIGHTING, 0);
    bench.Frame(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, sizeof(LitVertex));
    for (auto _ : state) {
        bench.Frame(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, sizeof(LitVertex));
    }
    bench.Stop();
}
BENCHMARK(BM_D3D9FaceUnlitMeshDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
