// Models on the Direct3D 9 back end, headless (SDL_VIDEODRIVER=offscreen):
// the software toon lighting of a 10,000-vertex image under three lights
// (directional, point, spot) and the shape update of a 10,000-vertex list
// into its per-model device buffer, each beside the same work written as
// plain loops over std::vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_system.h"
#include "support/model_builder.h"

#include "library_session.h"

namespace {

using namespace model_test;

// 10,000 vertices form a 100 x 100 sheet; the device-side and plain benchmarks both use this count
// and report it as items.
constexpr int kVertices = 10000;

// The library on Direct3D 9 for one run of a benchmark.
class Session : public LibrarySession {
public:
    // Starts the library on Direct3D 9 for the benchmark's lifetime; each benchmark checks ok()
    // before any device work.
    Session() : LibrarySession(kGraphicsApiD3D9, RegisterDirect3D9Backend) {}
};

// A wavy sheet of 100 x 100 vertices with varied normals, one rigid list over all of them.
DxHandleValue SheetModel(int materialType) {
    ModelSpec spec;
    spec.meshes = {MeshSpec{}};
    spec.materials[0].type = materialType;
    GeometrySpec geometry;
    geometry.uvSets = 1;
    TriangleListSpec list;
    for (int i = 0; i < kVertices; ++i) {
        // Vertex i sits at column i % 100 and row i / 100, each step 0.02 from -1: i = 250 gives x
        // = 0.0 and y = -0.96.
        const float x = static_cast<float>(i % 100) * 0.02f - 1.0f;
        const float y = static_cast<float>(i / 100) * 0.02f - 1.0f;
        MeshVertexSpec vertex;
        vertex.position[0] = x;
        vertex.position[1] = y;
        vertex.position[2] = 0.1f * std::sin(5.0f * x);
        // The normal's x and z parts are (-0.5 cos(5x), -1) normalised, varying with x and
        // pointing toward -z; at x = 0 they are about (-0.447, -0.894).
        const float nx = -0.5f * std::cos(5.0f * x);
        const float length = std::sqrt(nx * nx + 1.0f);
        vertex.normal[0] = nx / length;
        vertex.normal[2] = -1.0f / length;
        vertex.uv[0][0] = x;
        vertex.uv[0][1] = y;
        geometry.vertices.push_back(vertex);
        list.vertices.push_back(i);
    }
    // The rigid list covers all 10,000 vertices, so per-vertex work touches every one, while its
    // index list names a single triangle.
    list.indices = {0, 1, 100};
    geometry.lists = {list};
    spec.geometry = {geometry};
    const DxHandleValue base = BuildModelBase(spec);
    // The base handle is deleted once the model is built; the benchmarks still reach the base
    // through ModelData(model)->base.
    const DxHandleValue model = BuildModel(base);
    DeleteHandle(base, 0, 0);
    return model;
}

D3DLIGHT9 MakeLight(int type, float px, float py, float pz, float dx, float dy, float dz) {
    D3DLIGHT9 l{};
    l.Type = type;
    l.Diffuse = {0.8f, 0.7f, 0.6f, 1};
    l.Specular = {0.5f, 0.5f, 0.5f, 1};
    l.Ambient = {0.2f, 0.2f, 0.2f, 1};
    l.Position = {px, py, pz};
    // The direction is normalised: (0.3, -0.4, 1) has length about 1.118 and becomes about (0.268,
    // -0.358, 0.894).
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    l.Direction = {dx / length, dy / length, dz / length};
    l.Range = 100;
    l.Attenuation0 = 0.5f;
    l.Attenuation1 = 0.1f;
    l.Attenuation2 = 0.01f;
    // Theta and Phi are the inner and outer cone angles in radians; the plain version uses the
    // cosines of their halves.
    l.Theta = 0.6f;
    l.Phi = 1.6f;
    return l;
}

// Types follow Direct3D 9's numbering: a directional light (3), a point light (1) at (1, 2, -3)
// and a spot light (2) at (0.5, 0.5, -4) aimed almost straight along +z.
const D3DLIGHT9 kLights[3] = {MakeLight(3, 0, 0, 0, 0.3f, -0.4f, 1), MakeLight(1, 1, 2, -3, 0, 0, 1),
                              MakeLight(2, 0.5f, 0.5f, -4, 0, -0.05f, 1)};

void SetScene() {
    D3DMATERIAL9 material{};
    material.Diffuse = {0.8f, 0.6f, 0.4f, 1};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1};
    material.Specular = {0.3f, 0.7f, 0.9f, 1};
    material.Power = 8;
    Graphics_D3D9_SetMaterial(material);
    // Lights 0 to 2 are enabled and 3 to 7 disabled, so only the three above light the sheet.
    for (int i = 0; i < 8; ++i) {
        Graphics_D3D9_EnableLight(i, i < 3 ? 1 : 0);
    }
    for (int i = 0; i < 3; ++i) {
        Graphics_D3D9_SetLight(i, kLights[i]);
    }
    // The camera at (1, 2, -10) looks at the origin; BM_PlainLighting copies the view matrix this
    // sets.
    SetCameraPositionAndTargetD({1, 2, -10}, {0, 0, 0}, {0, 1, 0});
}

void BM_LightVertexImage(benchmark::State &state) {
    Session session;
    if (!session.ok()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    // The argument is the material type, run as 2 then 1; BM_PlainLighting takes the same argument
    // and branches on 2.
    const DxHandleValue model = SheetModel(static_cast<int>(state.range(0)));
    ModelTriangleListBase *list = &ModelData(model)->base->triangleLists[0];
    SetScene();
    // The vertex image is set up once, outside the timing; only the lighting pass is timed.
    if (!MV1_D3D9_SetupVertexImage(list)) {
        state.SkipWithError("no vertex image");
        return;
    }
    for (auto _ : state) {
        MV1_D3D9_LightVertexImage(list, 1, nullptr);
        // Reading one element of the lit image keeps the pass from being dropped.
        benchmark::DoNotOptimize(MV1_D3D9_VertexImage(list)[24]);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    DeleteHandle(model, 0, 0);
}
BENCHMARK(BM_LightVertexImage)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same lighting over plain vectors: positions and normals in, colour
// bytes and ramp coordinates out, three lights with their cone cosines.
struct PlainLight {
    int type;
    float position[3], direction[3], axis[3], directionView[3];
    float diffuse[3], specular[3], ambient[3], attenuation[3];
    float cosTheta, cosPhi;
};

float Dot3(const float *a, const float *b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Normalise(float *v) {
    const float squared = Dot3(v, v);
    // Nearly zero vectors (squared length under 1e-7) become (-1, -1, -1) instead of being
    // divided; otherwise (3, 4, 0) becomes (0.6, 0.8, 0).
    if (squared < 1e-7f) {
        v[0] = v[1] = v[2] = -1.0f;
        return;
    }
    const float length = std::sqrt(squared);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// Multiplies the row vector (in, w) by the matrix's first three columns: w = 0 transforms a
// direction without the translation row, and w = 1 transforms a point.
void ByView(const float *in, float w, const Matrix4x4F &m, float *out) {
    for (int c = 0; c < 3; ++c) {
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + w * m.m[3][c];
    }
}

void BM_PlainLighting(benchmark::State &state) {
    Session session;
    if (!session.ok()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    const bool typeTwo = state.range(0) == 2;
    SetScene();
    // Copied after SetScene so it holds this camera's view.
    const Matrix4x4F view = Transforms.view.f;
    std::vector<PlainLight> lights(3);
    for (int i = 0; i < 3; ++i) {
        const D3DLIGHT9 &l = kLights[i];
        PlainLight &p = lights[static_cast<size_t>(i)];
        p.type = l.Type;
        const float position[3] = {l.Position.x, l.Position.y, l.Position.z};
        const float direction[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
        std::memcpy(p.position, position, 12);
        std::memcpy(p.direction, direction, 12);
        // axis is normalised separately; the view-space copy is derived from the raw direction.
        std::memcpy(p.axis, direction, 12);
        Normalise(p.axis);
        ByView(direction, 0.0f, view, p.directionView);
        const float diffuse[3] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b};
        const float specular[3] = {l.Specular.r, l.Specular.g, l.Specular.b};
        // Ambient is taken at half the light's value: 0.2 becomes 0.1 per channel.
        const float ambient[3] = {l.Ambient.r * 0.5f, l.Ambient.g * 0.5f, l.Ambient.b * 0.5f};
        std::memcpy(p.diffuse, diffuse, 12);
        std::memcpy(p.specular, specular, 12);
        std::memcpy(p.ambient, ambient, 12);
        p.attenuation[0] = l.Attenuation0;
        p.attenuation[1] = l.Attenuation1;
        p.attenuation[2] = l.Attenuation2;
        // Half-angle cosines: cos(0.3) is about 0.955 and cos(0.8) about 0.697.
        p.cosTheta = std::cos(l.Theta / 2.0f);
        p.cosPhi = std::cos(l.Phi / 2.0f);
    }
    // Same sheet geometry and normals as SheetModel, so both versions light the same input.
    std::vector<float> positions(kVertices * 3), normals(kVertices * 3);
    for (int i = 0; i < kVertices; ++i) {
        const float x = static_cast<float>(i % 100) * 0.02f - 1.0f;
        positions[i * 3] = x;
        positions[i * 3 + 1] = static_cast<float>(i / 100) * 0.02f - 1.0f;
        positions[i * 3 + 2] = 0.1f * std::sin(5.0f * x);
        const float nx = -0.5f * std::cos(5.0f * x);
        const float length = std::sqrt(nx * nx + 1.0f);
        normals[i * 3] = nx / length;
        normals[i * 3 + 2] = -1.0f / length;
    }
    // Material diffuse and specular times 255: 0.8, 0.6, 0.4 give 204, 153, 102, and 0.3, 0.7, 0.9
    // give 76.5, 178.5, 229.5, written truncated; global ambient is zero.
    const float base[2][3] = {{204, 153, 102}, {76, 178, 229}};
    const float global[3] = {0.0f, 0.0f, 0.0f};
    const float power = 8.0f;
    // Eight colour bytes per vertex (diffuse, then specular, blue first) and four ramp floats, of
    // which the first two are written.
    std::vector<uint8_t> colours(kVertices * 8);
    std::vector<float> ramps(kVertices * 4);
    for (auto _ : state) {
        for (int v = 0; v < kVertices; ++v) {
            float n[3] = {normals[v * 3], normals[v * 3 + 1], normals[v * 3 + 2]};
            const float *p = &positions[v * 3];
            // The stored normal is renormalised before it is taken into view space.
            const float scale = 1.0f / std::sqrt(Dot3(n, n));
            n[0] *= scale;
            n[1] *= scale;
            n[2] *= scale;
            float nv[3], eye[3];
            ByView(n, 0.0f, view, nv);
            ByView(p, 1.0f, view, eye);
            // The negated view-space position, once normalised, points from the vertex to the
            // camera.
            eye[0] = -eye[0];
            eye[1] = -eye[1];
            eye[2] = -eye[2];
            Normalise(eye);
            float ramp = 0, dsum[3] = {}, asum[3] = {}, lit[3] = {}, total[3] = {}, spec[3] = {};
            for (const PlainLight &l : lights) {
                float lambert = 0, a = 1, lv[3];
                if (l.type == 3) {
                    // A directional light uses the model-space direction for the diffuse term and
                    // its view-space copy for the highlight; its attenuation stays 1.
                    lambert = std::max(0.0f, -Dot3(l.direction, n));
                    std::memcpy(lv, l.directionView, 12);
                } else {
                    const float d[3] = {l.position[0] - p[0], l.position[1] - p[1], l.position[2] - p[2]};
                    const float dist = std::sqrt(Dot3(d, d));
                    const float u[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
                    lambert = std::max(0.0f, Dot3(u, n));
                    // Distance attenuation is 1 / (0.5 + 0.1 d + 0.01 d²): d = 2 gives 1 / 0.74,
                    // about 1.35.
                    a = 1.0f / (l.attenuation[0] + l.attenuation[1] * dist + l.attenuation[2] * dist * dist);
                    if (l.type == 2) {
                        const float c = -Dot3(l.axis, u);
                        const float denominator = std::max(l.cosTheta - l.cosPhi, 1e-7f);
                        // Spot falloff: c below cos Phi gives 0, c above cos Theta gives 1, and
                        // between is linear, so c = 0.826 gives (0.826 - 0.697) / 0.258, about
                        // 0.5; the floor on the denominator keeps equal cones from dividing by
                        // zero.
                        a *= c < l.cosPhi ? 0.0f : (c > l.cosTheta ? 1.0f : (c - l.cosPhi) / denominator);
                    }
                    const float back[3] = {-u[0], -u[1], -u[2]};
                    // lv is the view-space direction from the light to the vertex, matching the
                    // directional light's lv.
                    ByView(back, 0.0f, view, lv);
                }
                for (int c = 0; c < 3; ++c) {
                    // Type 2 sums each light's raw diffuse and ambient; type 1 weights diffuse by
                    // lambert and attenuation, and adds ambient before applying the attenuation.
                    if (typeTwo) {
                        dsum[c] += l.diffuse[c];
                        asum[c] += l.ambient[c];
                    } else {
                        lit[c] += l.diffuse[c] * lambert * a;
                        total[c] += (l.diffuse[c] * lambert + l.ambient[c]) * a;
                    }
                }
                // ramp collects lambert times attenuation over all lights; it becomes the ramp
                // coordinate for type 2.
                ramp += lambert * a;
                // The half vector between the eye direction and the direction toward the light,
                // raised to the material power 8, gives the highlight.
                float h[3] = {eye[0] - lv[0], eye[1] - lv[1], eye[2] - lv[2]};
                Normalise(h);
                const float highlight = static_cast<float>(std::pow(static_cast<double>(Dot3(nv, h)), power));
                float s = highlight > 0.0f ? highlight : 0.0f;
                // Directional lights leave the highlight unattenuated.
                if (l.type != 3) {
                    s *= a;
                }
                for (int c = 0; c < 3; ++c) {
                    spec[c] += l.specular[c] * s;
                }
            }
            uint8_t *out = &colours[static_cast<size_t>(v) * 8];
            float litHue[3], specHue[3];
            // Type 1 keeps only the hue: each channel is divided by the largest, or all are 1 when
            // the sum is near zero or the channels are near equal. Lit sums (0.6, 0.3, 0.15) give
            // (1, 0.5, 0.25) and diffuse bytes 204, 76 and 25.
            for (int which = 0; which < 2 && !typeTwo; ++which) {
                const float *sum = which == 0 ? lit : spec;
                float *hue = which == 0 ? litHue : specHue;
                const float top = std::max({sum[0], sum[1], sum[2]});
                const float bottom = std::min({sum[0], sum[1], sum[2]});
                const bool grey = sum[0] + sum[1] + sum[2] < 1e-5f || top - bottom < 1e-5f;
                for (int c = 0; c < 3; ++c) {
                    hue[c] = grey ? 1.0f : sum[c] / top;
                }
            }
            for (int c = 0; c < 3; ++c) {
                float d, s;
                if (typeTwo) {
                    // Type 2 scales the base colours by the summed light terms, adds ambient at
                    // full 255 scale, and clamps the specular sum.
                    d = base[0][c] * dsum[c] + (asum[c] + global[c]) * 255.0f;
                    s = base[1][c] * std::clamp(spec[c], 0.0f, 254.9999f);
                } else {
                    d = base[0][c] * litHue[c];
                    s = base[1][c] * specHue[c];
                }
                // Channel c goes to bytes 2 - c and 6 - c, so red lands in bytes 2 and 6; clamping
                // to 254.9999 keeps each byte at most 254.
                out[2 - c] = static_cast<uint8_t>(std::clamp(d, 0.0f, 254.9999f));
                out[6 - c] = static_cast<uint8_t>(std::clamp(s, 0.0f, 254.9999f));
            }
            // The ramp coordinate is the lambert sum for type 2 and the largest total channel for
            // type 1, stored twice per vertex.
            const float m = typeTwo ? ramp : std::max({total[0], total[1], total[2]});
            ramps[static_cast<size_t>(v) * 4] = m;
            ramps[static_cast<size_t>(v) * 4 + 1] = m;
        }
        benchmark::DoNotOptimize(colours.data());
        benchmark::DoNotOptimize(ramps.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PlainLighting)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

// One shape moving every vertex, rate 0.5, rewritten into the model's own buffer each run.
void BM_UpdateShapeVertices(benchmark::State &state) {
    Session session;
    if (!session.ok()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    const DxHandleValue model = SheetModel(0);
    ModelHandleData *data = ModelData(model);
    ModelBaseHandleData *base = data->base;
    ModelMeshBase &mesh = base->meshes[0];
    mesh.shapeDeformed = 1;
    // Each delta entry is 28 bytes: a 32-bit vertex index, then six floats, a position change of
    // (0.01, 0.02, 0.03) and a zero normal change.
    std::vector<uint8_t> deltas(static_cast<size_t>(kVertices) * 28);
    for (int v = 0; v < kVertices; ++v) {
        const int32_t index = v;
        const float change[6] = {0.01f, 0.02f, 0.03f, 0, 0, 0};
        std::memcpy(&deltas[static_cast<size_t>(v) * 28], &index, 4);
        std::memcpy(&deltas[static_cast<size_t>(v) * 28 + 4], change, sizeof change);
    }
    // The target, shape record and frame state live on this stack frame; they are wired into the
    // base and frame 0 and unhooked again before the model is deleted, so it never keeps pointers
    // to them.
    ModelShapeTarget target{&mesh, kVertices, deltas.data()};
    ModelShapeRecord shape{};
    shape.targetCount = 1;
    shape.targets = &target;
    base->shapeCount = 1;
    base->shapes = &shape;
    base->frames[0].shapeCount = 1;
    base->frames[0].shapes = &shape;
    // One shape state on frame 0, at rate 0.5.
    ModelFrameShapeState shapeState{0, &shape, 1, 0.5f};
    data->frames[0].shapeStates = &shapeState;
    std::vector<float> work(static_cast<size_t>(kVertices) * 6);
    // work holds six floats per vertex and is owned by this vector, not by the model.
    data->meshes[0].shapeWork = work.data();
    // The per-model device buffers are built after the shape is wired in; without a vertex buffer
    // there is nothing to update.
    if (ModelPlatform_SetupModelBaseDeviceResources(data->baseHandle, 1, 0) != 0 ||
        data->triangleLists[0].device.vertexBuffer == nullptr) {
        state.SkipWithError("no per-model buffer");
        return;
    }
    for (auto _ : state) {
        // Both dirty flags are raised before every call so each pass presents the shape as
        // changed.
        data->shapeDirty = 1;
        data->frames[0].shapeDirty = 1;
        MV1_D3D9_UpdateShapeVertices(model);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    data->meshes[0].shapeWork = nullptr;
    data->frames[0].shapeStates = nullptr;
    base->shapeCount = 0;
    base->shapes = nullptr;
    base->frames[0].shapeCount = 0;
    base->frames[0].shapes = nullptr;
    DeleteHandle(model, 0, 0);
}
BENCHMARK(BM_UpdateShapeVertices)->Unit(benchmark::kMicrosecond);

// The same morph and device layout as plain vector loops: reset from the base,
// add the weighted offsets, write 96-byte rigid vertices with two coordinate sets.
void BM_PlainShapeVertices(benchmark::State &state) {
    struct MeshVertex {
        // position and normal are indices into the arrays below; normals use a stride of nine
        // floats, of which the first three are read.
        int position, normal;
        uint32_t diffuse, specular;
        float uv[2];
    };
    std::vector<float> positions(kVertices * 3), normals(kVertices * 9);
    std::vector<MeshVertex> vertices(kVertices);
    std::vector<int32_t> offsetVertex(kVertices);
    std::vector<float> offsets(kVertices * 6, 0.0f);
    for (int v = 0; v < kVertices; ++v) {
        positions[v * 3] = static_cast<float>(v % 100) * 0.02f - 1.0f;
        positions[v * 3 + 1] = static_cast<float>(v / 100) * 0.02f - 1.0f;
        normals[v * 9 + 2] = -1.0f;
        vertices[v] = MeshVertex{v, v, 0xFFFFFFFFu, 0u, {0.5f, 0.25f}};
        offsetVertex[v] = v;
        offsets[v * 6] = 0.01f;
        offsets[v * 6 + 1] = 0.02f;
        offsets[v * 6 + 2] = 0.03f;
    }
    std::vector<float> work(kVertices * 6);
    std::vector<uint8_t> out(static_cast<size_t>(kVertices) * 96);
    const float rate = 0.5f;
    for (auto _ : state) {
        for (int v = 0; v < kVertices; ++v) {
            // Each pass first resets work from the base data, so the offsets never accumulate
            // across iterations.
            std::memcpy(&work[v * 6], &positions[vertices[v].position * 3], 12);
            std::memcpy(&work[v * 6 + 3], &normals[vertices[v].normal * 9], 12);
        }
        for (int d = 0; d < kVertices; ++d) {
            float *entry = &work[offsetVertex[d] * 6];
            for (int k = 0; k < 6; ++k) {
                // At rate 0.5 each vertex moves by (0.005, 0.01, 0.015) from its base position.
                entry[k] += rate * offsets[d * 6 + k];
            }
        }
        for (int v = 0; v < kVertices; ++v) {
            // Per-vertex layout: position at byte 0, normal at 12, diffuse at 24, specular at 28,
            // and the same four-float coordinate set at 32 and again at 48; bytes 64 to 95 stay as
            // the vector zeroed them.
            uint8_t *vertex = &out[static_cast<size_t>(v) * 96];
            const MeshVertex &m = vertices[v];
            std::memcpy(vertex, &work[v * 6], 12);
            std::memcpy(vertex + 12, &normals[m.normal * 9], 12);
            std::memcpy(vertex + 24, &m.diffuse, 4);
            std::memcpy(vertex + 28, &m.specular, 4);
            const float set[4] = {m.uv[0], m.uv[1], 1.0f, 1.0f};
            std::memcpy(vertex + 32, set, 16);
            std::memcpy(vertex + 48, set, 16);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PlainShapeVertices)->Unit(benchmark::kMicrosecond);

} // namespace
