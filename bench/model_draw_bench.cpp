// Models drawn headless (SDL_VIDEODRIVER=offscreen): a skinned model of
// 2,000 triangles drawn 100 times per frame through DrawModel on Direct3D 11
// and on Direct3D 9, beside 100 bare indexed draws of the same buffers through
// the GPU core with the state the Direct3D 11 model draw left bound; and CPU
// skinning of 10,000 vertices. Every frame ends with a one-pixel read-back so
// the GPU work counts.
#include <benchmark/benchmark.h>

#include <vector>

#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_system.h"
#include "support/model_builder.h"

#include "library_session.h"

namespace {

using namespace model_test;

constexpr int kCopies = 100;

// The library on Direct3D 11 (or the given API) for one run of a benchmark.
class Session : public LibrarySession {
public:
    explicit Session(int api = kGraphicsApiD3D11)
        : LibrarySession(api, api == kGraphicsApiD3D9 ? RegisterDirect3D9Backend : RegisterDirect3D11Backend) {}
};

// A grid of quads (25 x 40: 2,000 triangles), every vertex on two bones; kind 1 or 3.
DxHandleValue GridModel(int kind, int across, int down, bool triangles = true) {
    ModelSpec spec;
    spec.meshes = {MeshSpec{}};
    spec.matrices = 2;
    GeometrySpec geometry;
    TriangleListSpec list;
    list.kind = kind;
    list.maxPairs = 2;
    list.palette = {0, 1};
    for (int y = 0; y <= down; ++y) {
        for (int x = 0; x <= across; ++x) {
            MeshVertexSpec vertex;
            vertex.position[0] = -1.0f + 2.0f * static_cast<float>(x) / static_cast<float>(across);
            vertex.position[1] = -1.0f + 2.0f * static_cast<float>(y) / static_cast<float>(down);
            vertex.diffuse = 0xFF4080C0u;
            list.vertices.push_back(static_cast<int>(geometry.vertices.size()));
            geometry.vertices.push_back(vertex);
            const float weight = static_cast<float>(x) / static_cast<float>(across);
            list.bones.push_back({0, 1, 0, 0, 0, 0, 0, 0});
            list.weights.push_back({1.0f - weight, weight, 0, 0, 0, 0, 0, 0});
        }
    }
    for (int y = 0; y < down && triangles; ++y) {
        for (int x = 0; x < across; ++x) {
            const int at = y * (across + 1) + x;
            for (int i : {at, at + 1, at + across + 2, at, at + across + 2, at + across + 1}) {
                list.indices.push_back(static_cast<uint16_t>(i));
            }
        }
    }
    geometry.lists = {list};
    spec.geometry = {geometry};
    const DxHandleValue base = BuildModelBase(spec);
    const DxHandleValue model = BuildModel(base);
    DeleteHandle(base, 0, 0);
    ModelPlatform_SetupModelBaseDeviceResources(base, 1, 0);
    ModelData(model)->matrices[1].f.m[1][3] = 0.25f;
    return model;
}

void Camera() {
    SetDrawTarget(kBackScreen);
    SetCameraPositionAndTargetD({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    SetCameraOrthoD(4.0);
    SetCameraNearFarD(1.0, 100.0);
    SetLightingEnabled(0);
    ClearDrawTarget();
}

// One frame: the copies drawn, then a one-pixel read-back, which waits for the
// GPU to finish them. Both draw benchmarks end every frame at this same point.
template <typename DrawCopy> void Frame(DrawCopy drawCopy) {
    for (int i = 0; i < kCopies; ++i) {
        drawCopy();
    }
    benchmark::DoNotOptimize(Graphics_Platform_ReadPixel(0, 0));
}

// Frames run before the timing: shaders, layouts and the GPU's own compiled
// variants are made on first use, and the first frame's rendering is only
// done when its read-back waits for it.
constexpr int kWarmUpFrames = 3;

// state.range(0): the graphics API (1 Direct3D 9, 2 Direct3D 11).
void BM_DrawModel(benchmark::State &state) {
    const int api = static_cast<int>(state.range(0));
    Session session(api);
    if (!session.ok()) {
        state.SkipWithError("no device");
        return;
    }
    const DxHandleValue handle = GridModel(1, 25, 40);
    ModelHandleData *model = ModelData(handle);
    Camera();
    const auto drawCopy = [model] { DrawModel(model); };
    for (int i = 0; i < kWarmUpFrames; ++i) {
        Frame(drawCopy);
    }
    const int calls = GraphicsScreen.drawCallCount;
    for (auto _ : state) {
        Frame(drawCopy);
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
    state.counters["draw_calls_per_frame"] =
        static_cast<double>(GraphicsScreen.drawCallCount - calls) / static_cast<double>(state.iterations());
    state.counters["centre_pixel"] = static_cast<double>(Graphics_Platform_ReadPixel(320, 240) & 0xFFFFFF);
    DeleteHandle(handle, 0, 0);
}
// The GPU works on its own threads, so wall time is the measure.
BENCHMARK(BM_DrawModel)
    ->ArgName("api")
    ->Arg(kGraphicsApiD3D11)
    ->Arg(kGraphicsApiD3D9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same buffers drawn by one bare indexed draw per copy through the GPU
// core, with the shaders, buffers, layout and constants that one model draw
// left bound: the only state work is the core rebinding the target after
// each frame's read-back.
void BM_RawIndexedDraw(benchmark::State &state) {
    Session session;
    if (!session.ok()) {
        state.SkipWithError("no Direct3D 11 device");
        return;
    }
    const DxHandleValue handle = GridModel(1, 25, 40);
    ModelHandleData *model = ModelData(handle);
    Camera();
    DrawModel(model);
    const ModelTriangleListBase &list = model->base->triangleLists[0];
    const auto drawCopy = [&list] {
        D3D11DeviceContext_DrawIndexed(static_cast<uint32_t>(list.indexCount), static_cast<uint32_t>(list.firstIndex),
                                       list.firstVertex);
    };
    for (int i = 0; i < kWarmUpFrames; ++i) {
        Frame(drawCopy);
    }
    for (auto _ : state) {
        Frame(drawCopy);
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
    state.counters["centre_pixel"] = static_cast<double>(Graphics_Platform_ReadPixel(320, 240) & 0xFFFFFF);
    DeleteHandle(handle, 0, 0);
}
BENCHMARK(BM_RawIndexedDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuSkinning(benchmark::State &state) {
    Session session;
    if (!session.ok()) {
        state.SkipWithError("no Direct3D 11 device");
        return;
    }
    const DxHandleValue handle = GridModel(3, 99, 100, false); // 10,100 vertices
    ModelHandleData *model = ModelData(handle);
    ModelTriangleListBase &list = model->base->triangleLists[0];
    ModelFrame *frame = &model->frames[0];
    for (auto _ : state) {
        list.transformed = 0;
        MV1_D3D11_SkinTriangleListVertices(frame->base, &list, frame, &model->triangleLists[0]);
    }
    state.SetItemsProcessed(state.iterations() * list.vertexCount);
    DeleteHandle(handle, 0, 0);
}
BENCHMARK(BM_CpuSkinning)->Unit(benchmark::kMicrosecond);

} // namespace
