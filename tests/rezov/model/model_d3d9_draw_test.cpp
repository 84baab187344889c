// Models drawn on the Direct3D 9 back end, headless: the render set-up's
// device states and constants, the list choice of a mesh draw, the CPU
// skinning of the fixed path read back from the vertex image, pack drawing,
// the outline pass, and lists that point past their data.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/shell/layer_setup.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_d3d9_fixture.h"
#include "rezov/model/model_math.h"
#include "rezov/model/model_system.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/log_capture.h"
#include "support/model_builder.h"
#include "support/temp_folder.h"

namespace {

using namespace model_test;

// A square of half size h centred on (x, 0, 0), facing -z, as one list of the given kind.
void AddSquare(GeometrySpec &geometry, float h, float x, int kind = 0) {
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    TriangleListSpec list;
    list.kind = kind;
    for (const auto &corner : corners) {
        MeshVertexSpec vertex;
        vertex.position[0] = x + corner[0];
        vertex.position[1] = corner[1];
        list.vertices.push_back(static_cast<int>(geometry.vertices.size()));
        geometry.vertices.push_back(vertex);
    }
    list.indices = {0, 1, 2, 0, 2, 3};
    if (kind >= 1 && kind <= 3) {
        list.bones.assign(4, {0, kind == 3 ? -1 : 0, 0, 0, 0, 0, 0, 0});
        list.weights.assign(4, {1, 0, 0, 0, 0, 0, 0, 0});
        list.palette = {0};
    }
    geometry.lists.push_back(list);
}

GeometrySpec OneListSquare(float h, int kind = 0) {
    GeometrySpec geometry;
    AddSquare(geometry, h, 0.0f, kind);
    return geometry;
}

Matrix3x4F Identity3x4() {
    return Matrix3x4F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

float Register(int kind, int layer, int index, int component) {
    float value = 0;
    std::memcpy(&value, D3D9Constants.layers[kind][layer].values + index * 16 + component * 4, 4);
    return value;
}

// Counts the device's masked-draw openings through a copy of the back end's table.
int MaskOpenings = 0;
int (*RealBeginMaskedDraw)(const IntRect *) = nullptr;
int CountingBeginMaskedDraw(const IntRect *rect) {
    ++MaskOpenings;
    return RealBeginMaskedDraw(rect);
}

class ModelD3D9Draw : public ModelD3D9Fixture {
protected:
    // An orthographic camera looking along +z at the origin, `height` units high.
    static void Camera(double height = 4.0) {
        SetDrawTarget(kBackScreen);
        SetCameraPositionAndTargetD({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
        SetCameraOrthoD(height);
        SetCameraNearFarD(1.0, 100.0);
        SetBackgroundColour(0, 0, 0, 0);
        ClearDrawTarget();
    }

    // DrawModel with the draw calls it made.
    static int DrawModelCalls(ModelHandleData *model) {
        const int before = GraphicsScreen.drawCallCount;
        EXPECT_EQ(DrawModel(model), 0);
        return GraphicsScreen.drawCallCount - before;
    }

    static uint32_t PixelAt(double x, double y) {
        const Vector3D at = ProjectPointWithWDivide({x, y, 0});
        FlushDrawBatch();
        return static_cast<uint32_t>(Graphics_Platform_ReadPixel(static_cast<int>(at.x), static_cast<int>(at.y))) &
               0xFFFFFFu;
    }

    // Draws one mesh of a model between the model draw's own set-up and end; the draw calls it made.
    static int DrawMeshCalls(ModelHandleData *model, int listIndex) {
        BeginModelDraw(model);
        const int before = GraphicsScreen.drawCallCount;
        MV1_D3D9_DrawMesh(&model->meshes[0], listIndex);
        const int calls = GraphicsScreen.drawCallCount - before;
        EndModelDraw();
        return calls;
    }

    // The position of vertex v of the list's vertex image.
    static std::vector<float> ImagePosition(const ModelTriangleListBase &list, int v) {
        std::vector<float> out(3);
        std::memcpy(out.data(), MV1_D3D9_VertexImage(&list) + static_cast<size_t>(v) * list.systemVertexStride, 12);
        return out;
    }
};

// ---------------------------------------------------------------------------
// Render set-up

TEST_F(ModelD3D9Draw, RenderSetUpTakesTheModelsDepthFillAndPixelParameters) {
    ModelSpec spec;
    spec.geometry = {OneListSquare(1)};
    ModelHandleData *model = ModelData(Build(spec));

    model->wireframe = 1;
    EXPECT_EQ(MV1_D3D9_BeginModelRender(model), 0);
    EXPECT_EQ(D3D9Cache.renderStates[D3DRS_FILLMODE], static_cast<uint32_t>(D3DFILL_WIREFRAME));
    model->wireframe = 0;
    MV1_D3D9_BeginModelRender(model);
    EXPECT_EQ(D3D9Cache.renderStates[D3DRS_FILLMODE], static_cast<uint32_t>(D3DFILL_SOLID));

    // Only 1 turns the depth test on.
    const int zSettings[][2] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}};
    for (const auto &z : zSettings) {
        model->zBuffer = z[0];
        MV1_D3D9_BeginModelRender(model);
        EXPECT_EQ(D3D9Cache.renderStates[D3DRS_ZENABLE], static_cast<uint32_t>(z[1])) << "setting " << z[0];
    }

    SetDrawSecondColour(255, 128, 0);
    model->premultipliedAlpha = 0;
    MV1_D3D9_BeginModelRender(model);
    EXPECT_EQ(Register(kD3D9PixelFloat, 0, 22, 0), 0.0f);
    EXPECT_FLOAT_EQ(Register(kD3D9PixelFloat, 0, 22, 1), 1.0f);
    EXPECT_FLOAT_EQ(Register(kD3D9PixelFloat, 0, 22, 2), 128.0f / 255.0f);
    EXPECT_EQ(Register(kD3D9PixelFloat, 0, 22, 3), 0.0f);
    model->premultipliedAlpha = 1;
    MV1_D3D9_BeginModelRender(model);
    EXPECT_EQ(Register(kD3D9PixelFloat, 0, 22, 0), 1.0f);
    EXPECT_EQ(D3D9Constants.useMask, 5u) << "layers 0 and 2 without user shaders";
    ModelD3D11UseUserShaders = 1;
    MV1_D3D9_BeginModelRender(model);
    ModelD3D11UseUserShaders = 0;
    EXPECT_EQ(D3D9Constants.useMask, 13u) << "and layer 3 for the user's constants";
    // The next 2D draw re-applies its own filtering and states.
    EXPECT_EQ(D3D9Cache.samplerDrawMode, 3);
    EXPECT_EQ(D3D9Cache.stateChanged, 1);
}

TEST_F(ModelD3D9Draw, TwoModelsWithTheMaskInUseOpenOneMaskedDraw) {
    ASSERT_EQ(CreateMaskScreen(), 0) << log_.Text();
    ASSERT_EQ(SetUseMaskFlag(1), 0);
    ASSERT_EQ(DrawSettings.maskInUse, 1);
    static GraphicsBackend table;
    table = *RegisteredGraphicsBackend(kGraphicsApiD3D9);
    RealBeginMaskedDraw = table.BeginMaskedDrawDevice;
    table.BeginMaskedDrawDevice = CountingBeginMaskedDraw;
    const GraphicsBackend *saved = RegisteredGraphicsBackend(kGraphicsApiD3D9);
    RegisterGraphicsBackend(kGraphicsApiD3D9, &table);

    ModelSpec spec;
    spec.geometry = {OneListSquare(0.5f)};
    ModelHandleData *first = ModelData(Build(spec));
    ModelHandleData *second = ModelData(Build(spec));
    Camera();
    MaskOpenings = 0;
    DrawModel(first);
    DrawModel(second);
    EXPECT_EQ(MaskOpenings, 1);
    EXPECT_EQ(MaskScreen.openRect, 1);
    SetUseMaskFlag(0); // closes the open bracket
    EXPECT_EQ(MaskScreen.openRect, 0);
    RegisterGraphicsBackend(kGraphicsApiD3D9, saved);
}

// ---------------------------------------------------------------------------
// Mesh drawing

TEST_F(ModelD3D9Draw, AnUnlitSquareLooksTheSameOnTheShaderAndTheFixedPath) {
    // Without lighting the fixed function takes the vertex colours, so the
    // square takes its colour from them on both paths.
    ModelSpec spec;
    spec.geometry = {OneListSquare(1)};
    spec.geometry[0].useVertexDiffuse = true;
    for (MeshVertexSpec &vertex : spec.geometry[0].vertices) {
        vertex.diffuse = 0xFFFF8040u;
    }
    ModelHandleData *model = ModelData(Build(spec));
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        DeviceCaps.programmableShaders = shaders ? savedShaders_ : 0;
        Camera();
        SetLightingEnabled(0);
        ASSERT_EQ(DrawModel(model), 0);
        EXPECT_EQ(PixelAt(0, 0), 0xFF8040u) << log_.Text();
        EXPECT_EQ(PixelAt(0.9, 0.9), 0xFF8040u);
        EXPECT_EQ(PixelAt(1.1, 0), 0u);
        EXPECT_EQ(PixelAt(0, -1.1), 0u);
        // The fixed path draws from the list's vertex image.
        EXPECT_EQ(MV1_D3D9_VertexImage(&model->base->triangleLists[0]) != nullptr, !shaders);
    }
}

TEST_F(ModelD3D9Draw, AListIndexDrawsOnlyThatListInBothPasses) {
    ModelSpec spec;
    spec.materials[0].type = 1;
    spec.materials[0].outlineWidth = 0.05f;
    spec.materials[0].diffuse = {0, 1, 0, 1};
    GeometrySpec geometry;
    for (float x : {-1.5f, 0.0f, 1.5f}) {
        AddSquare(geometry, 0.4f, x);
        geometry.lists.back().outline = {0, 2, 1, 0, 3, 2};
    }
    spec.geometry = {geometry};
    ModelHandleData *model = ModelData(Build(spec));
    Camera();
    SetLightingEnabled(0);
    EXPECT_EQ(DrawModelCalls(model), 6) << log_.Text();
    EXPECT_EQ(DrawMeshCalls(model, -1), 6);
    Camera();
    SetBackgroundColour(40, 80, 120, 0);
    ClearDrawTarget();
    EXPECT_EQ(DrawMeshCalls(model, 2), 2) << "the third list and its outline";
    EXPECT_NE(PixelAt(1.5, 0), 0x285078u);
    EXPECT_EQ(PixelAt(0, 0), 0x285078u);
    EXPECT_EQ(PixelAt(-1.5, 0), 0x285078u);
    EXPECT_EQ(DrawMeshCalls(model, 3), 0) << "past the mesh's lists";

    // Main pass off: the outline still comes.
    model->meshesOff = 1;
    EXPECT_EQ(DrawMeshCalls(model, -1), 3);
    model->outlineOffBuiltIn = 1;
    EXPECT_EQ(DrawMeshCalls(model, -1), 0);
}

// Fixed-path skinning, read back from the vertex image: bone 0 turns by 90
// degrees about z and moves by (0.5, 0.25, 0); bone 1 moves by (1, 0, 0).
TEST_F(ModelD3D9Draw, CpuSkinningUsesTheWeightsAsGiven) {
    struct Case {
        const char *name;
        int kind;
        std::array<int, 8> bones;
        std::array<float, 8> weights;
        int maxPairs;
        float factor; // of bone 0's transform
        float shift;  // added x from bone 1
    };
    const Case cases[] = {
        {"four bones, first weight 1", 1, {0, 1, 0, 0}, {1, 0.5f, 0, 0}, 1, 1.0f, 0.0f},
        {"four bones, half weight", 1, {0, 1, 0, 0}, {0.5f, 0, 0, 0}, 1, 0.5f, 0.0f},
        {"eight bones, two halves", 2, {0, 0, 0, 0, 1, 0, 0, 0}, {0.5f, 0, 0, 0, 0.5f, 0, 0, 0}, 1, 0.5f, 0.5f},
        {"bone list, first weight 1", 3, {0, 1}, {1, 0.5f}, 2, 1.0f, 0.0f},
        {"bone list, half weight", 3, {0, -1}, {0.5f, 0}, 2, 0.5f, 0.0f},
        {"bone list, bone -1 ends the pairs", 3, {0, -1, 1}, {0.5f, 0.5f, 0.5f}, 3, 0.5f, 0.0f},
        {"bone list, zero weights skipped", 3, {0, 1, 1}, {0.25f, 0, 0.5f}, 3, 0.25f, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec spec;
        spec.matrices = 2;
        spec.geometry = {OneListSquare(0.5f, c.kind)};
        TriangleListSpec &list = spec.geometry[0].lists[0];
        list.palette = {0, 1};
        list.maxPairs = c.maxPairs;
        list.bones.assign(4, c.bones);
        list.weights.assign(4, c.weights);
        ModelHandleData *model = ModelData(Build(spec));
        model->matrices[0].f = Matrix3x4F{{{0, -1, 0, 0.5f}, {1, 0, 0, 0.25f}, {0, 0, 1, 0}}};
        model->matrices[1].f = Identity3x4();
        model->matrices[1].f.m[0][3] = 1.0f;
        DeviceCaps.programmableShaders = 0; // four- and eight-bone lists take the fixed path too
        Camera();
        SetLightingEnabled(0);
        ASSERT_EQ(DrawModel(model), 0);
        const ModelTriangleListBase &drawn = model->base->triangleLists[0];
        ASSERT_NE(MV1_D3D9_VertexImage(&drawn), nullptr);
        for (int v = 0; v < 4; ++v) {
            const float *p = spec.geometry[0].vertices[static_cast<size_t>(v)].position;
            const float turned[3] = {-p[1] + 0.5f, p[0] + 0.25f, p[2]};
            const float bone1[3] = {p[0] + 1.0f, p[1], p[2]};
            const float shiftWeight = c.shift; // weight of bone 1
            const std::vector<float> got = ImagePosition(drawn, v);
            for (int r = 0; r < 3; ++r) {
                const float expected = c.factor * turned[r] + shiftWeight * bone1[r];
                EXPECT_NEAR(got[static_cast<size_t>(r)], expected, 1e-5f) << "vertex " << v << " row " << r;
            }
            // The normal (0, 0, -1) goes through the 3 x 3 parts only, without renormalisation.
            float normal[3];
            std::memcpy(normal, MV1_D3D9_VertexImage(&drawn) + static_cast<size_t>(v) * drawn.systemVertexStride + 12,
                        12);
            EXPECT_NEAR(normal[0], 0.0f, 1e-6f);
            EXPECT_NEAR(normal[1], 0.0f, 1e-6f);
            EXPECT_NEAR(normal[2], -(c.factor + shiftWeight), 1e-6f) << "vertex " << v;
        }
        DeviceCaps.programmableShaders = savedShaders_;
        DeleteHandle(model->header.handle, 0, 0);
    }
}

// A toon material of type 2 writes the sum of the lights' lambert terms as
// its ramp coordinate: the bones' scale shows whether the normals were
// renormalised. A scale of 2 is; one whose rows have a squared length of
// 1.0005 (inside the 0.999 to 1.001 band) is not.
TEST_F(ModelD3D9Draw, ToonLightingRenormalisesOnlyClearlyScaledBones) {
    auto ramp = [&](float scale) {
        ModelSpec spec;
        spec.matrices = 1;
        spec.materials[0].type = 2;
        spec.geometry = {OneListSquare(0.5f, 3)};
        ModelHandleData *model = ModelData(Build(spec));
        model->matrices[0].f = Identity3x4();
        for (int r = 0; r < 3; ++r) {
            model->matrices[0].f.m[r][r] = scale;
        }
        Camera();
        SetLightingEnabled(1);
        DrawModel(model);
        float u = -1;
        const uint8_t *image = MV1_D3D9_VertexImage(&model->base->triangleLists[0]);
        if (image != nullptr) {
            std::memcpy(&u, image + 48, 4);
        }
        DeleteHandle(model->header.handle, 0, 0);
        return u;
    };
    const float unit = ramp(1.0f);
    ASSERT_GT(unit, 0.1f) << "the default light must reach the square\n" << log_.Text();
    EXPECT_NEAR(ramp(2.0f), unit, 1e-5f);
    const float slight = std::sqrt(1.0005f);
    EXPECT_NEAR(ramp(slight), unit * slight, 1e-6f);
    EXPECT_NEAR(ramp(1.0006f), unit, 1e-6f) << "squared length 1.0012: outside the band";
}

TEST_F(ModelD3D9Draw, OutlineWidthIsWidenedToItsMinimumOnScreen) {
    ModelSpec spec;
    spec.materials[0].type = 1;
    spec.materials[0].outlineWidth = 0.5f;
    spec.materials[0].outlineDotWidth = 0.0f;
    spec.geometry = {OneListSquare(100.0f)};
    spec.geometry[0].lists[0].outline = {0, 2, 1, 0, 3, 2};
    ModelHandleData *model = ModelData(Build(spec));
    // 0.5 world units make 0.25 pixels: 0.5 pixels per unit.
    int width = 0, height = 0;
    GetScreenSizeSetting(&width, &height);
    Camera(height / 0.5);
    for (bool shaders : {true, false}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        DeviceCaps.programmableShaders = shaders ? savedShaders_ : 0;
        DrawModel(model);
        EXPECT_NEAR(Register(kD3D9VertexFloat, 2, 42, 0), 2.25f, 1e-3f);
        EXPECT_EQ(Register(kD3D9VertexFloat, 2, 42, 0), Register(kD3D9VertexFloat, 2, 42, 3));
    }
    // The fixed path pushed the outline out along the normal (0, 0, -1) by that width.
    const ModelTriangleListBase &list = model->base->triangleLists[0];
    ASSERT_NE(MV1_D3D9_OutlinePositions(&list), nullptr);
    const auto address = reinterpret_cast<uintptr_t>(MV1_D3D9_OutlinePositions(&list));
    float z = 0;
    uint32_t colour = 0;
    std::memcpy(&z, reinterpret_cast<const uint8_t *>((address + 15) & ~uintptr_t{15}) + 8, 4);
    std::memcpy(&colour, reinterpret_cast<const uint8_t *>((address + 15) & ~uintptr_t{15}) + 12, 4);
    EXPECT_NEAR(z, -2.25f, 1e-3f);
    EXPECT_EQ(colour, 0xFF000000u) << "the default outline colour is black";
}

TEST_F(ModelD3D9Draw, PackDrawingBatchesInstancesByTheCopyCount) {
    ModelSpec spec;
    spec.packDraw = true;
    spec.materials[0].diffuse = {1, 1, 0, 1};
    spec.geometry = {OneListSquare(0.1f)};
    spec.geometry[0].lists[0].copies = 4;
    ModelHandleData *model = ModelData(Build(spec));
    model->base->packMatrixCount = 1;
    std::vector<Matrix3x4F> instances(10, Identity3x4());
    for (int i = 0; i < 10; ++i) {
        instances[static_cast<size_t>(i)].m[0][3] = -2.25f + 0.5f * static_cast<float>(i);
    }
    model->packMatrices = instances.data();
    model->packInstanceCount = 10;
    Camera();
    SetLightingEnabled(0);
    const int calls = GraphicsScreen.drawCallCount;
    ASSERT_EQ(DrawModel(model), 0);
    EXPECT_EQ(GraphicsScreen.drawCallCount - calls, 3) << "4, 4 and 2 instances\n" << log_.Text();
    for (int i = 0; i < 10; ++i) {
        const float x = -2.25f + 0.5f * static_cast<float>(i);
        EXPECT_EQ(PixelAt(x, 0), 0xFFFF00u) << "instance " << i;
        EXPECT_EQ(PixelAt(x + 0.25f, 0), 0u) << "between instances " << i << " and " << i + 1;
    }
    // The last batch held instances 8 and 9 in its first two slots.
    EXPECT_FLOAT_EQ(Register(kD3D9VertexFloat, 0, 94, 3), 1.75f);
    EXPECT_FLOAT_EQ(Register(kD3D9VertexFloat, 0, 97, 3), 2.25f);
    model->packMatrices = nullptr;
}

// Lists whose kind or bones point past what exists are left out, the other
// lists of the mesh still draw.
TEST_F(ModelD3D9Draw, ListsPointingPastTheirDataAreLeftOut) {
    struct Case {
        const char *name;
        int kind;
        bool shaders;
        void (*spoil)(ModelTriangleListBase &list);
    };
    const Case cases[] = {
        {"vertex kind 7", 0, true, [](ModelTriangleListBase &list) { list.vertexKind = 7; }},
        {"vertex kind -1", 0, true, [](ModelTriangleListBase &list) { list.vertexKind = -1; }},
        {"palette past the bones, shaders", 1, true, [](ModelTriangleListBase &list) { list.bonePalette[0] = 9; }},
        {"palette past the bones, fixed", 1, false, [](ModelTriangleListBase &list) { list.bonePalette[0] = 9; }},
        {"bone-list bone past the bones", 3, true,
         [](ModelTriangleListBase &list) {
             auto address = reinterpret_cast<uintptr_t>(list.positions);
             auto *entry = reinterpret_cast<uint8_t *>((address + 15) & ~uintptr_t{15});
             const int32_t bone = 5;
             std::memcpy(entry + list.cpuPositionSize + 32, &bone, 4); // vertex 1's first bone
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec spec;
        spec.matrices = 1;
        spec.materials[0].diffuse = {0, 0, 1, 1};
        GeometrySpec geometry;
        AddSquare(geometry, 0.4f, -1.0f, c.kind);
        AddSquare(geometry, 0.4f, 1.0f, 0);
        geometry.useVertexDiffuse = true; // unlit fixed function draws vertex colours
        for (MeshVertexSpec &vertex : geometry.vertices) {
            vertex.diffuse = 0xFF0000FFu;
        }
        spec.geometry = {geometry};
        ModelHandleData *model = ModelData(Build(spec));
        model->matrices[0].f = Identity3x4();
        c.spoil(model->base->triangleLists[0]);
        DeviceCaps.programmableShaders = c.shaders ? savedShaders_ : 0;
        Camera();
        SetLightingEnabled(0);
        EXPECT_EQ(DrawModelCalls(model), 1);
        EXPECT_EQ(PixelAt(-1.0, 0), 0u);
        EXPECT_EQ(PixelAt(1.0, 0), 0x0000FFu);
        DeviceCaps.programmableShaders = savedShaders_;
        DeleteHandle(model->header.handle, 0, 0);
    }
}

// Double-precision matrices without shadow maps: the view is folded into the
// world rows on the processor, and the device's view is the draw state's again
// after the draw.
TEST_F(ModelD3D9Draw, DoubleMatricesFoldTheViewAndRestoreIt) {
    ModelSpec spec;
    spec.geometry = {OneListSquare(0.5f)};
    ModelHandleData *model = ModelData(Build(spec));
    Camera();
    SetLightingEnabled(0);
    DrawModel(model); // frame matrices made in the float setting
    const int32_t saved = ModelDoubleMatrix;
    ModelDoubleMatrix = 1;
    model->frames[0].localToWorld.d = Matrix3x4D{{{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}}};
    BeginModelDraw(model);
    const int before = GraphicsScreen.drawCallCount;
    MV1_D3D9_DrawMesh(&model->meshes[0], -1);
    const int calls = GraphicsScreen.drawCallCount - before;
    EndModelDraw();
    ModelDoubleMatrix = saved;
    EXPECT_EQ(calls, 1);
    // The camera sits at z = -10 looking along +z: the view moves z by 10.
    const float expected[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 13}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(Register(kD3D9VertexFloat, 0, 94 + r, c), expected[r][c], 1e-5f) << r << "," << c;
        }
    }
    EXPECT_EQ(std::memcmp(D3D9Cache.view.m, Transforms.view.f.m, sizeof D3D9Cache.view.m), 0);
}

// A user vertex shader that does not bind sends the list to the fixed path.
TEST_F(ModelD3D9Draw, AUserShaderThatDoesNotBindLeavesTheListToTheFixedPath) {
    ModelSpec spec;
    spec.geometry = {OneListSquare(0.5f)};
    ModelHandleData *model = ModelData(Build(spec));
    Camera();
    SetLightingEnabled(0);
    const DxHandleValue savedShader = DrawSettings.vertexShader;
    DrawSettings.vertexShader = 12345; // no such handle
    ModelD3D11UseUserShaders = 1;
    const int calls = DrawModelCalls(model);
    ModelD3D11UseUserShaders = 0;
    DrawSettings.vertexShader = savedShader;
    EXPECT_EQ(calls, 1);
    EXPECT_NE(MV1_D3D9_VertexImage(&model->base->triangleLists[0]), nullptr) << "drawn from the vertex image";
}

// With the main pass off, a CPU-skinned list's outline is still built from
// its skinned vertices: pushed out along the normal from where the bones put them.
TEST_F(ModelD3D9Draw, AnOutlineWithoutItsMainPassIsMadeFromTheSkinnedVertices) {
    ModelSpec spec;
    spec.matrices = 1;
    spec.materials[0].type = 1;
    spec.materials[0].outlineWidth = 0.05f;
    spec.geometry = {OneListSquare(0.5f, 3)};
    spec.geometry[0].lists[0].outline = {0, 2, 1, 0, 3, 2};
    ModelHandleData *model = ModelData(Build(spec));
    model->matrices[0].f = Identity3x4();
    model->matrices[0].f.m[0][3] = 1.0f;
    model->meshesOff = 1;
    Camera(); // 120 pixels per unit: the width stays 0.05
    SetLightingEnabled(0);
    EXPECT_EQ(DrawModelCalls(model), 1) << "the outline alone";
    const ModelTriangleListBase &list = model->base->triangleLists[0];
    ASSERT_NE(MV1_D3D9_OutlinePositions(&list), nullptr);
    const auto address = reinterpret_cast<uintptr_t>(MV1_D3D9_OutlinePositions(&list));
    const auto *out = reinterpret_cast<const uint8_t *>((address + 15) & ~uintptr_t{15});
    for (int v = 0; v < 4; ++v) {
        float position[3];
        std::memcpy(position, out + 16 * v, 12);
        const float *source = spec.geometry[0].vertices[static_cast<size_t>(v)].position;
        EXPECT_NEAR(position[0], source[0] + 1.0f, 1e-6f) << "vertex " << v;
        EXPECT_NEAR(position[1], source[1], 1e-6f);
        EXPECT_NEAR(position[2], -0.05f, 1e-6f);
    }
}

} // namespace
