// The Direct3D 11 model renderer on the GPU core, headless: the shared buffer
// records of a base and their edge cases, the device vertex layout, the work
// buffer, the shader choice, and models drawn through DrawModel and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/shell/layer_setup.h"
#include "rezov/base/handle.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/handle_resources.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_default_graphs.h"
#include "rezov/model/model_system.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"
#include "support/model_builder.h"
#include "support/temp_folder.h"

namespace {

using namespace model_test;

// The four corners of a square of half size h at z = 0, facing -z.
GeometrySpec ColouredSquare(float h, int kind = 0, uint32_t colour = 0xFFFFFFFFu) {
    GeometrySpec geometry;
    // The corners run around the square in order, so triangles 0-1-2 and 0-2-3 below share the
    // diagonal from corner 0 to corner 2 and together cover the square.
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto &corner : corners) {
        MeshVertexSpec vertex;
        vertex.position[0] = corner[0];
        vertex.position[1] = corner[1];
        vertex.diffuse = colour;
        geometry.vertices.push_back(vertex);
    }
    TriangleListSpec list;
    list.kind = kind;
    list.vertices = {0, 1, 2, 3};
    list.indices = {0, 1, 2, 0, 2, 3};
    // Kinds 1 to 3 are skinned and need eight bone slots and eight weights per vertex. All the
    // weight goes on slot 0, which names palette entry 0, so every vertex follows matrix 0 alone;
    // kind 0 gets none of these.
    if (kind >= 1 && kind <= 3) {
        list.bones.assign(4, {0, 0, 0, 0, 0, 0, 0, 0});
        list.weights.assign(4, {1, 0, 0, 0, 0, 0, 0, 0});
        list.palette = {0};
    }
    geometry.lists.push_back(list);
    return geometry;
}

class ModelD3D11 : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", lockFolder_.Path().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The Direct3D 11 back end is registered before the layers are installed and the library
        // started, and the start must end on that API with the model system up.
        RegisterDirect3D11Backend();
        InstallLayers();
        ASSERT_EQ(InitLibrary(), 0) << log_.Text();
        ASSERT_EQ(GraphicsApiCode, kGraphicsApiD3D11);
        ASSERT_EQ(IsModelSystemInitialized(), 1);
    }

    void TearDown() override {
        EndLibrary();
        ResetLayerServices();
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        // EndLibrary must have freed the shared work buffer; any size left over would carry into
        // the next test.
        EXPECT_EQ(ModelD3D11Work.size, 0);
    }

    // A model of one mesh on frame 0 with the given geometry and material;
    // with setUp its base gets its device buffers as a loader's would.
    DxHandleValue Build(ModelSpec spec, DxHandleValue *baseOut = nullptr, bool setUp = true) {
        // A spec without meshes gets one default mesh, so the geometry always has a mesh to belong
        // to.
        if (spec.meshes.empty()) {
            spec.meshes = {MeshSpec{}};
        }
        const DxHandleValue base = BuildModelBase(spec);
        EXPECT_GE(base, 0);
        if (baseOut != nullptr) {
            *baseOut = base;
        }
        const DxHandleValue model = BuildModel(base);
        DeleteHandle(base, 0, 0); // the model keeps it
        // With setUp false, the test calls MV1_D3D11_SetupModelBaseVertexBuffers itself and can
        // inspect the records as they are made.
        if (setUp) {
            EXPECT_EQ(ModelPlatform_SetupModelBaseDeviceResources(base, 1, 0), 0) << log_.Text();
        }
        return model;
    }

    // An orthographic camera looking along +z at the origin, 4 units high.
    void Camera() {
        // The view is 4 units high, so a square of half size 1 covers half the height of the back
        // screen.
        SetDrawTarget(kBackScreen);
        SetCameraPositionAndTargetD({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
        SetCameraOrthoD(4.0);
        SetCameraNearFarD(1.0, 100.0);
        SetBackgroundColour(0, 0, 0, 0);
        ClearDrawTarget();
    }

    static uint32_t Pixel(double x, double y) {
        // Queued draws are flushed first so the read sees them; the mask drops the top byte and
        // leaves red, green and blue as 0xRRGGBB.
        FlushDrawBatch();
        return static_cast<uint32_t>(Graphics_Platform_ReadPixel(static_cast<int>(x), static_cast<int>(y))) & 0xFFFFFFu;
    }

    // Maps a world point to screen pixels, dividing by w; the tests probe the pixels at the
    // results.
    static Vector3D Screen(double x, double y, double z) { return ProjectPointWithWDivide({x, y, z}); }

    TempFolder lockFolder_;
    // Keeps the hardware back end on an OpenGL that rasterises on the processor.
    ForceHardwareRenderer hardware_;
    LogCapture log_;
};

// ---------------------------------------------------------------------------
// Buffers

TEST_F(ModelD3D11, WorkBufferGrowsByItsMarginAndKeepsABlockLargeEnough) {
    // The size is the request plus a margin of 16384, rounded up to a multiple of 16: (100 + 16384
    // + 15) / 16 x 16 = 16496.
    ASSERT_EQ(MV1_D3D11_GrowWorkBuffer(100), 0);
    EXPECT_EQ(ModelD3D11Work.size, 16496);
    void *block = ModelD3D11Work.data;
    ASSERT_NE(block, nullptr);
    // A request that fits keeps the same block and the same size.
    EXPECT_EQ(MV1_D3D11_GrowWorkBuffer(16000), 0);
    EXPECT_EQ(ModelD3D11Work.data, block);
    EXPECT_EQ(ModelD3D11Work.size, 16496);
    // One byte past the current size makes it grow again: (16497 + 16384 + 15) / 16 x 16 = 32896.
    EXPECT_EQ(MV1_D3D11_GrowWorkBuffer(16497), 0);
    EXPECT_EQ(ModelD3D11Work.size, (16497 + 16384 + 15) / 16 * 16);
    // Terminate frees the block and zeroes both the size and the pointer.
    EXPECT_EQ(MV1_D3D11_Terminate(), 0);
    EXPECT_EQ(ModelD3D11Work.size, 0);
    EXPECT_EQ(ModelD3D11Work.data, nullptr);
}

TEST_F(ModelD3D11, VertexStridesByLayoutAndNormalMap) {
    // A rigid vertex takes 64 bytes. Each group of four bones adds 4 bytes of indices and 16 of
    // weights, 20 in all, as the offsets in the device-vertex test show, and a normal map adds 24
    // to each layout.
    const int expected[2][3] = {{64, 84, 104}, {88, 108, 128}};
    for (int normalMap = 0; normalMap < 2; ++normalMap) {
        for (int layout = 0; layout < 3; ++layout) {
            EXPECT_EQ(MV1_D3D11_GetVertexStride(normalMap, layout), expected[normalMap][layout]);
        }
    }
}

TEST_F(ModelD3D11, ABaseWithoutListsIsSetUpWithoutRecords) {
    DxHandleValue base = -1;
    const DxHandleValue model = Build(ModelSpec{}, &base, false);
    ModelBaseHandleData *data = ModelData(model)->base;
    // With no lists there is nothing to upload, yet the base is still marked set up and keeps the
    // argument it was given.
    EXPECT_EQ(MV1_D3D11_SetupModelBaseVertexBuffers(base, 1, 0), 0);
    EXPECT_EQ(data->buffersSetUp, 1);
    EXPECT_EQ(data->vertexBufferRecordCount, 0);
    EXPECT_EQ(data->bufferSetupArgument, 1);
    // The handle after the base names no model base, so the call fails with -1.
    EXPECT_EQ(MV1_D3D11_SetupModelBaseVertexBuffers(base + 1, 1, 0), -1) << "a bad handle";
}

TEST_F(ModelD3D11, ListsFillRecordsInOrderPerKeyAndASecondSetUpChangesNothing) {
    ModelSpec spec;
    spec.matrices = 2;
    spec.geometry = {ColouredSquare(1), ColouredSquare(1, 1), ColouredSquare(1)};
    spec.geometry[1].mesh = 0;
    spec.geometry[2].mesh = 0;
    // Merge the three into one mesh: lists rigid, four-bone, rigid; then one of kind 7.
    GeometrySpec one = spec.geometry[0];
    one.lists.push_back(spec.geometry[1].lists[0]);
    one.lists.push_back(spec.geometry[2].lists[0]);
    TriangleListSpec odd = spec.geometry[2].lists[0];
    // Kind 7 lies outside the four kinds that have vertex records.
    odd.kind = 7;
    one.lists.push_back(odd);
    // An outline on the second rigid list puts outline indices into the shared record, after the
    // triangle indices.
    one.lists[2].outline = {0, 1, 2};
    spec.geometry = {one};
    DxHandleValue base = -1;
    const DxHandleValue model = Build(spec, &base, false);
    ModelBaseHandleData *data = ModelData(model)->base;
    ASSERT_EQ(MV1_D3D11_SetupModelBaseVertexBuffers(base, 1, 0), 0);
    ASSERT_EQ(data->triangleListCount, 4);
    ModelTriangleListBase *lists = data->triangleLists;
    // The two rigid lists share one record and the four-bone list has its own, which makes two
    // records.
    EXPECT_EQ(data->vertexBufferRecordCount, 2);
    EXPECT_EQ(data->bufferCount[0][0][2], 1);
    EXPECT_EQ(data->bufferCount[1][0][2], 1);
    ModelVertexBufferRecord *rigid = data->firstBuffer[0][0][2];
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(lists[0].buffer, rigid);
    EXPECT_EQ(lists[2].buffer, rigid);
    EXPECT_EQ(lists[1].buffer, data->firstBuffer[1][0][2]);
    EXPECT_EQ(lists[3].buffer, nullptr) << "a kind outside 0-3 takes no room";
    // The rigid record holds both rigid lists: 4 + 4 = 8 vertices, and 6 + 6 triangle indices plus
    // 3 outline indices, 15.
    EXPECT_EQ(rigid->vertexCount, 8);
    EXPECT_EQ(rigid->indexCount, 15);
    EXPECT_EQ(rigid->vertexStride, 64);
    EXPECT_EQ(data->firstBuffer[1][0][2]->vertexStride, 84);
    // The second rigid list starts after the first list's 4 vertices and 6 indices; its outline
    // indices start at 12, after both lists' triangle indices.
    EXPECT_EQ(lists[2].firstVertex, 4);
    EXPECT_EQ(lists[2].firstIndex, 6);
    EXPECT_EQ(lists[2].firstOutlineIndex, 12);
    EXPECT_NE(rigid->vertexBuffer, nullptr);
    EXPECT_NE(rigid->indexBuffer, nullptr);
    EXPECT_EQ(rigid->vertexData, nullptr) << "the system copies go after the upload";

    // A second set-up on a base that is already set up keeps the same records and makes no new
    // device buffers.
    const int buffers = D3DObjects.counters.count[kDuzeBuffer];
    EXPECT_EQ(MV1_D3D11_SetupModelBaseVertexBuffers(base, 1, 0), 0);
    EXPECT_EQ(data->firstBuffer[0][0][2], rigid);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeBuffer], buffers);

    EXPECT_EQ(MV1_D3D11_ReleaseModelBaseVertexBuffers(base), 0);
    EXPECT_EQ(data->buffersSetUp, 0);
    EXPECT_EQ(data->vertexBufferRecordCount, 0);
    EXPECT_EQ(lists[0].buffer, nullptr);
    // Two records, each with a vertex buffer and an index buffer, so 4 buffers are freed.
    EXPECT_EQ(D3DObjects.counters.count[kDuzeBuffer], buffers - 4);
    EXPECT_EQ(MV1_D3D11_ReleaseModelBaseVertexBuffers(base), 0) << "releasing twice does nothing";
}

// One list of n vertices (all on mesh vertex 0) and the given index count.
TriangleListSpec WideTriangleList(int vertices, int triangles) {
    TriangleListSpec list;
    list.vertices.assign(static_cast<size_t>(vertices), 0);
    // The triangles repeat indices 0, 1, 2, so only the list's first three vertices are used, and
    // every list vertex maps to mesh vertex 0.
    for (int i = 0; i < triangles * 3; ++i) {
        list.indices.push_back(static_cast<uint16_t>(i % 3));
    }
    return list;
}

TEST_F(ModelD3D11, AKeysLastRecordWithoutIndicesIsTrimmed) {
    ModelSpec spec;
    GeometrySpec geometry = ColouredSquare(1);
    // The first list takes 3 vertices. The second's kModelRecordMaxVertices - 2 would bring the
    // total to the limit plus 1, so it opens a second record; that record has no indices and is
    // dropped.
    geometry.lists = {WideTriangleList(3, 1), WideTriangleList(kModelRecordMaxVertices - 2, 0)};
    spec.geometry = {geometry};
    DxHandleValue base = -1;
    const DxHandleValue model = Build(spec, &base, false);
    ModelBaseHandleData *data = ModelData(model)->base;
    ASSERT_EQ(MV1_D3D11_SetupModelBaseVertexBuffers(base, 1, 0), 0) << log_.Text();
    EXPECT_EQ(data->vertexBufferRecordCount, 1);
    EXPECT_EQ(data->bufferCount[0][0][2], 1);
    // Only the first list gets a buffer; the list whose record was dropped is left with none.
    EXPECT_EQ(data->triangleLists[0].buffer, data->firstBuffer[0][0][2]);
    EXPECT_EQ(data->triangleLists[1].buffer, nullptr);
    EXPECT_EQ(data->firstBuffer[0][0][2]->vertexCount, 3);
}

TEST_F(ModelD3D11, AnEmptyRecordFailsTheSetUpAndNothingIsKept) {
    // A first list past the vertex limit leaves the key's first record empty.
    ModelSpec spec;
    GeometrySpec geometry = ColouredSquare(1);
    geometry.lists = {WideTriangleList(kModelRecordMaxVertices + 1, 1)};
    spec.geometry = {geometry};
    DxHandleValue base = -1;
    const DxHandleValue model = Build(spec, &base, false);
    ModelBaseHandleData *data = ModelData(model)->base;
    const int buffers = D3DObjects.counters.count[kDuzeBuffer];
    // Set-up fails with -1, the records and buffer links already made are undone, and no device
    // buffer is left behind.
    EXPECT_EQ(MV1_D3D11_SetupModelBaseVertexBuffers(base, 1, 0), -1);
    EXPECT_EQ(data->buffersSetUp, 0);
    EXPECT_EQ(data->vertexBufferRecordCount, 0);
    EXPECT_EQ(data->firstBuffer[0][0][2], nullptr);
    EXPECT_EQ(data->lastBuffer[0][0][2], nullptr);
    EXPECT_EQ(data->triangleLists[0].buffer, nullptr);
    EXPECT_EQ(D3DObjects.counters.count[kDuzeBuffer], buffers);
}

TEST_F(ModelD3D11, PackDrawingTakesEveryCopyAndRigidListsUseTheFourBoneLayout) {
    ModelSpec spec;
    // In a pack-drawing base even a rigid list goes to the four-bone key, and every copy is
    // written into the record.
    spec.packDraw = true;
    GeometrySpec geometry = ColouredSquare(1);
    geometry.lists[0].outline = {0, 1, 2, 3};
    geometry.lists[0].copies = 3;
    spec.geometry = {geometry};
    DxHandleValue base = -1;
    const DxHandleValue model = Build(spec, &base, false);
    ModelBaseHandleData *data = ModelData(model)->base;
    ASSERT_EQ(MV1_D3D11_SetupModelBaseVertexBuffers(base, 1, 0), 0);
    ModelVertexBufferRecord *record = data->firstBuffer[1][0][2];
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(data->firstBuffer[0][0][2], nullptr);
    // Three copies of 4 vertices make 12; 3 x 6 triangle indices plus 3 x 4 outline indices make
    // 30, and the outline indices begin after all 18 triangle indices.
    EXPECT_EQ(record->vertexCount, 12);
    EXPECT_EQ(record->indexCount, 30);
    EXPECT_EQ(data->triangleLists[0].firstOutlineIndex, 18);
}

TEST_F(ModelD3D11, LoaderChecksRefuseListsThatPointPastTheirData) {
    struct Case {
        const char *name;
        void (*spoil)(TriangleListSpec &);
    };
    const Case cases[] = {
        {"index past the list's vertices", [](TriangleListSpec &l) { l.indices[2] = 4; }},
        {"list vertex past the mesh's", [](TriangleListSpec &l) { l.vertices[1] = 9; }},
        {"bone past the palette", [](TriangleListSpec &l) { l.bones[0][1] = 1; }},
        {"palette past the matrices", [](TriangleListSpec &l) { l.palette[0] = 5; }},
    };
    // Each case spoils one field of the single four-bone square, which has 4 list vertices, 4 mesh
    // vertices, a palette of 1 and 1 matrix; each new value is at or beyond its limit.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec spec;
        spec.meshes = {MeshSpec{}};
        spec.matrices = 1;
        spec.geometry = {ColouredSquare(1, 1)};
        c.spoil(spec.geometry[0].lists[0]);
        // The base loader catches the bad value and returns -1 instead of building the base.
        EXPECT_EQ(BuildModelBase(spec), -1);
    }
}

TEST_F(ModelD3D11, DeviceVerticesSwapColoursRepeatOneCoordinateSetAndScaleBoneBytes) {
    ModelSpec spec;
    spec.matrices = 3;
    // Kind 2 gives the eight-bone layout, 104 bytes a vertex; out has room for four vertices, and
    // only the first is checked.
    GeometrySpec geometry = ColouredSquare(1, 2, 0x80112233u);
    geometry.vertices[0].specular = 0x01445566u;
    geometry.vertices[0].uv[0][0] = 0.25f;
    geometry.vertices[0].uv[0][1] = 0.75f;
    geometry.vertices[0].normal[0] = 0.5f;
    geometry.lists[0].palette = {0, 1, 2};
    geometry.lists[0].bones[0] = {2, 1, 0, 0, 1, 0, 0, 2};
    geometry.lists[0].weights[0] = {0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0, 0, 0.03125f};
    spec.geometry = {geometry};
    const DxHandleValue model = Build(spec);
    const ModelTriangleListBase &list = ModelData(model)->base->triangleLists[0];
    std::vector<uint8_t> out(4 * 104);
    MV1_D3D11_WriteDeviceVertices(&list, kModelLayoutEightBones, nullptr, out.data());
    float floats[26];
    std::memcpy(floats, out.data(), sizeof floats);
    EXPECT_EQ(floats[0], -1.0f);
    EXPECT_EQ(floats[1], -1.0f);
    EXPECT_EQ(floats[3], 0.5f) << "normal from the frame's normal array";
    // The diffuse 0x80112233 is written as the bytes 0x11, 0x22, 0x33, 0x80, and the specular at
    // offset 28 the same way.
    EXPECT_EQ(out[24], 0x11);
    EXPECT_EQ(out[25], 0x22);
    EXPECT_EQ(out[26], 0x33);
    EXPECT_EQ(out[27], 0x80);
    EXPECT_EQ(out[28], 0x44);
    EXPECT_EQ(out[31], 0x01);
    // The vertex has one coordinate set, written at offset 32 and repeated at 48, each padded with
    // 1, 1.
    const float sets[8] = {0.25f, 0.75f, 1, 1, 0.25f, 0.75f, 1, 1};
    EXPECT_EQ(std::memcmp(out.data() + 32, sets, sizeof sets), 0) << "one set: the second repeats it";
    // Bone bytes are three times the slot values: slots 2, 1, 0, 0 give 6, 3, 0, 0, and the second
    // group 1, 0, 0, 2, at offset 84, gives 3, 0, 0, 6.
    const uint8_t bones[4] = {6, 3, 0, 0};
    EXPECT_EQ(std::memcmp(out.data() + 64, bones, 4), 0);
    // Weights 0 to 3 sit at offset 68 and weights 4 to 7 at 88, after the second group's bone
    // bytes.
    float weights[8];
    std::memcpy(weights, out.data() + 68, 16);
    std::memcpy(weights + 4, out.data() + 88, 16);
    EXPECT_EQ(weights[0], 0.5f);
    EXPECT_EQ(weights[7], 0.03125f);
    const uint8_t more[4] = {3, 0, 0, 6};
    EXPECT_EQ(std::memcmp(out.data() + 84, more, 4), 0);
}

// ---------------------------------------------------------------------------
// Shader choice

struct ShaderCase {
    const char *name;
    bool pack;
    int kind;
    int lighting;
    int lights; // enabled light slots, all directional
    int alphaTest;
    int compare;
    int vertexEntry; // expected
    int pixelEntry;
    int layout;
};

TEST_F(ModelD3D11, ShaderChoiceFollowsLayoutLightsAndAlphaTest) {
    // Entries: set 10 [layout][nm][fog], set 15 [second][alpha], set 11 [..][combination 20],
    // set 18 [second][nm][combination 10][alpha], set 2 [layout][nm][fog], set 5 [..][lights][alpha].
    const ShaderCase cases[] = {
        {"rigid of a pack-drawing base: four-bone set", true, 0, 0, 0, 0, 0, ModelShaderEntry(10, 8),
         ModelShaderEntry(15, 0), 1},
        {"CPU-skinned: rigid set", false, 3, 0, 0, 0, 0, ModelShaderEntry(10, 0), ModelShaderEntry(15, 0), 0},
        {"compare mode 5: no alpha-test variant", false, 0, 0, 0, 1, 5, ModelShaderEntry(10, 0),
         ModelShaderEntry(15, 0), 0},
        {"alpha test on: the test variant", false, 0, 0, 0, 1, 7, ModelShaderEntry(10, 0), ModelShaderEntry(15, 1), 0},
        {"lighting on without lights: vertex lighting", false, 0, 1, 0, 0, 0, ModelShaderEntry(11, 0),
         ModelShaderEntry(18, 0), 0},
        {"one directional light: vertex lighting", false, 2, 1, 1, 0, 0, ModelShaderEntry(11, (2 * 2 * 4) * 20 + 10),
         ModelShaderEntry(18, 4 * 2), 2},
        {"four lights: per-pixel", false, 0, 1, 4, 0, 0, ModelShaderEntry(2, 0), ModelShaderEntry(5, 3 * 2), 0},
    };
    // Entry numbers follow the nesting of each set. In set 10 the rigid entry is 0 and the
    // four-bone entry is (1 x 2 + 0) x 4 = 8. In set 11 the eight-bone block without a normal map
    // starts at (2 x 2 + 0) x 4 x 20 = 320, and one directional light sits 10 further on, at 330.
    for (const ShaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec spec;
        spec.packDraw = c.pack;
        spec.matrices = 1;
        spec.materials[0].alphaTest = c.alphaTest;
        spec.materials[0].alphaFunction = c.compare;
        spec.materials[0].alphaRef = 77;
        spec.geometry = {ColouredSquare(1, c.kind)};
        const DxHandleValue model = Build(spec);
        ModelMesh *mesh = &ModelData(model)->meshes[0];
        Graphics_D3D11_SetLightingEnable(c.lighting);
        // Every slot is set and then enabled or disabled in each case, so lights from an earlier
        // case do not carry over.
        for (int i = 0; i < kD3D11LightSlots; ++i) {
            D3D11Light light{};
            light.type = 3;
            light.direction[2] = 1.0f;
            Graphics_D3D11_SetLight(i, light);
            Graphics_D3D11_EnableLight(i, i < c.lights ? 1 : 0);
        }
        // A rigid list of a pack-drawing base is set up as kind 1, the four-bone kind, which is
        // why that case expects layout 1.
        const int shaderKind = c.pack && c.kind == 0 ? 1 : c.kind;
        // The call returns 1 when a shader pair has been set.
        ASSERT_EQ(MV1_D3D11_ShaderSetup(mesh, shaderKind, 0), 1) << log_.Text();
        EXPECT_NE(D3D11State.vertexShader, nullptr);
        EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.modelVertexShaders[c.vertexEntry]);
        EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.modelPixelShaders[c.pixelEntry]);
        EXPECT_EQ(D3D11State.inputLayout, D3D11Draw.modelLayouts[0][c.layout]);
        EXPECT_EQ(D3D11State.alphaTestReference, c.alphaTest ? 77 : -1) << "the reference is set either way";
        // The model is deleted on each pass so the next case builds a fresh one.
        DeleteHandle(model, 0, 0);
    }
    // A few fixed points of the two light-combination tables.
    EXPECT_EQ(ModelLightCombination20(1, 0, 0), 1);
    EXPECT_EQ(ModelLightCombination20(1, 1, 1), 3);
    EXPECT_EQ(ModelLightCombination20(2, 0, 0), 4);
    EXPECT_EQ(ModelLightCombination20(3, 3, 3), 19);
    EXPECT_EQ(ModelLightCombination10(3, 3, 3), 9);
    EXPECT_EQ(ModelLightCombination10(2, 1, 0), 2) << "point and spot share a code";
}

TEST_F(ModelD3D11, EveryWrittenModelShaderCompiles) {
    ASSERT_EQ(Graphics_D3D11_ShaderCode_Model_Initialize(), 1);
    int start = 0;
    int made = 0;
    // Walks the 18 groups of the flat model code table; start is the first index of each group,
    // the sum of the sizes of the groups before it.
    for (int group = 0; group < 18; ++group) {
        // Groups 1 and 6 to 10, counted from 0, hold vertex shaders; the rest hold pixel shaders.
        const bool vertex = group == 1 || group == 6 || group == 7 || group == 8 || group == 9 || group == 10;
        // Large groups are sampled.
        const int step = kModelGroupSizes[group] > 100 ? 23 : 1;
        for (int index = 0; index < kModelGroupSizes[group]; index += step) {
            const D3D11ShaderCode &code = D3D11Shaders.model[start + index];
            // Entries of size 0 have no code written and are skipped.
            if (code.size == 0) {
                continue;
            }
            HRESULT result = E_FAIL;
            if (vertex) {
                ID3D11VertexShader *shader = nullptr;
                result = D3D11Device_CreateVertexShader(code.code, static_cast<size_t>(code.size), &shader);
                D3D11_ReleaseVertexShader(shader);
            } else {
                ID3D11PixelShader *shader = nullptr;
                result = D3D11Device_CreatePixelShader(code.code, static_cast<size_t>(code.size), &shader);
                D3D11_ReleasePixelShader(shader);
            }
            EXPECT_EQ(result, S_OK) << "group " << group + 1 << " entry " << index << "\n" << log_.Text();
            ++made;
        }
        start += kModelGroupSizes[group];
    }
    // More than 150 compiled entries shows that sampling and skipping still covered a good share
    // of the table.
    EXPECT_GT(made, 150);
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(ModelD3D11, AnUnlitSquareCoversItsPixelsInTheMaterialColour) {
    ModelSpec spec;
    // 0.5 and 0.25 of 255 round to 0x80 and 0x40, so the square should read 0xFF8040.
    spec.materials[0].diffuse = {1.0f, 0.5f, 0.25f, 1};
    spec.geometry = {ColouredSquare(1)};
    const DxHandleValue model = Build(spec);
    Camera();
    SetLightingEnabled(0);
    ASSERT_EQ(DrawModel(ModelData(model)), 0);
    const Vector3D low = Screen(-1, -1, 0);
    const Vector3D high = Screen(1, 1, 0);
    // The square must span more than 50 pixels so that the probes 2 pixels inside and 3 pixels
    // outside its edges land where intended.
    ASSERT_GT(std::fabs(high.x - low.x), 50.0);
    // Screen y may run opposite to world y, so the bounds are sorted before use.
    const double left = std::min(low.x, high.x), right = std::max(low.x, high.x);
    const double top = std::min(low.y, high.y), bottom = std::max(low.y, high.y);
    EXPECT_EQ(Pixel((left + right) / 2, (top + bottom) / 2), 0xFF8040u) << log_.Text();
    EXPECT_EQ(Pixel(left + 2, top + 2), 0xFF8040u);
    EXPECT_EQ(Pixel(right - 2, bottom - 2), 0xFF8040u);
    EXPECT_EQ(Pixel(left - 3, top + 2), 0u);
    EXPECT_EQ(Pixel(right + 3, bottom - 2), 0u);
    EXPECT_EQ(Pixel(left + 2, top - 3), 0u);

    // Vertex colours replace the material's when the mesh asks for them.
    spec.geometry[0] = ColouredSquare(1, 0, 0xFF20C040u);
    spec.geometry[0].useVertexDiffuse = true;
    const DxHandleValue coloured = Build(spec);
    ClearDrawTarget();
    // The vertex colour 0xFF20C040 loses its top byte to the mask in Pixel.
    DrawModel(ModelData(coloured));
    EXPECT_EQ(Pixel((left + right) / 2, (top + bottom) / 2), 0x20C040u);
}

TEST_F(ModelD3D11, FourAndEightBoneListsFollowTheirBoneMatrices) {
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        ModelSpec spec;
        spec.matrices = 2;
        spec.materials[0].diffuse = {0, 1, 0, 1};
        spec.geometry = {ColouredSquare(0.5f, kind)};
        TriangleListSpec &list = spec.geometry[0].lists[0];
        list.palette = {0, 1};
        // Half of each weight goes on slot 0 and half on slot 1 for kind 1, or on slot 4 for kind
        // 2, so the eight-bone case goes through its second group of four.
        for (auto &weights : list.weights) {
            weights = {0.5f, 0, 0, 0, 0, 0, 0, 0};
            weights[kind == 2 ? 4 : 1] = 0.5f;
        }
        for (auto &bones : list.bones) {
            // Slots 1 and 4 both name palette entry 1, that is matrix 1, and slot 0 names matrix
            // 0.
            bones = {0, 1, 0, 0, 1, 0, 0, 0};
        }
        const DxHandleValue model = Build(spec);
        ModelHandleData *data = ModelData(model);
        // Bone 0 moves by +1 in x, bone 1 by +2: the blend moves the square by 1.5.
        data->matrices[0].f.m[0][3] = 1.0f;
        data->matrices[1].f.m[0][3] = 2.0f;
        Camera();
        SetLightingEnabled(0);
        DrawModel(data);
        // The square of half size 0.5 now covers 1 to 2 in x, so its centre at 1.5 is green and
        // the origin is empty.
        const Vector3D moved = Screen(1.5, 0, 0);
        const Vector3D origin = Screen(0, 0, 0);
        EXPECT_EQ(Pixel(moved.x, moved.y), 0x00FF00u) << log_.Text();
        EXPECT_EQ(Pixel(origin.x, origin.y), 0u);
        DeleteHandle(model, 0, 0);
    }
}

TEST_F(ModelD3D11, CpuSkinnedStripEqualsTheProductOfItsBoneMatrices) {
    ModelSpec spec;
    spec.matrices = 2;
    GeometrySpec geometry;
    for (int i = 0; i < 4; ++i) {
        MeshVertexSpec vertex;
        vertex.position[0] = static_cast<float>(i % 2);
        vertex.position[1] = static_cast<float>(i / 2);
        vertex.normal[0] = 0;
        vertex.normal[2] = -1;
        geometry.vertices.push_back(vertex);
    }
    TriangleListSpec list;
    list.kind = 3;
    // Kind 3 is skinned on the processor with up to two bone-weight pairs per vertex; a bone of -1
    // marks an unused pair.
    list.maxPairs = 2;
    list.vertices = {0, 1, 2, 3};
    list.indices = {0, 1, 2, 1, 3, 2};
    list.bones = {{0, -1}, {0, 1}, {1, 0}, {1, -1}};
    list.weights = {{1, 0}, {0.75f, 0.25f}, {0.5f, 0.5f}, {1, 0}};
    geometry.lists = {list};
    spec.geometry = {geometry};
    const DxHandleValue model = Build(spec);
    ModelHandleData *data = ModelData(model);
    // Bone 0: a turn of 90 degrees about z; bone 1: a scale by 2 and a shift.
    Matrix3x4F &turn = data->matrices[0].f;
    // In these row-wise 3x4 matrices the last column is the shift. Vertex 1 at (1, 0, 0), with
    // weights 0.75 and 0.25, goes to 0.75 x (0.5, 1, 0) + 0.25 x (1, 0.25, 0) = (0.625, 0.8125,
    // 0).
    turn = Matrix3x4F{{{0, -1, 0, 0.5f}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
    Matrix3x4F &grow = data->matrices[1].f;
    grow = Matrix3x4F{{{2, 0, 0, -1}, {0, 2, 0, 0.25f}, {0, 0, 2, 0}}};
    Camera();
    SetLightingEnabled(0);
    ASSERT_EQ(DrawModel(data), 0);
    const ModelTriangleListBase &base = data->base->triangleLists[0];
    // After the draw, the processor-skinned vertices sit in backEndWord1, and the list is flagged
    // as transformed.
    ASSERT_NE(base.backEndWord1, nullptr);
    ASSERT_EQ(base.transformed, 1);
    for (int v = 0; v < 4; ++v) {
        const float *p = geometry.vertices[static_cast<size_t>(v)].position;
        float expected[3] = {};
        for (int pair = 0; pair < 2; ++pair) {
            const int bone = list.bones[static_cast<size_t>(v)][pair];
            const float weight = list.weights[static_cast<size_t>(v)][pair];
            // Pairs with no bone or no weight add nothing, the same blend the renderer is expected
            // to perform.
            if (bone < 0 || weight == 0) {
                continue;
            }
            const Matrix3x4F &m = data->matrices[bone].f;
            for (int r = 0; r < 3; ++r) {
                expected[r] += weight * (m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3]);
            }
        }
        float got[3];
        // Vertices are read at the rigid stride of 64 bytes, with the position first.
        std::memcpy(got, static_cast<const uint8_t *>(base.backEndWord1) + 64 * v, sizeof got);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(got[r], expected[r], 1e-5f) << "vertex " << v << " row " << r;
        }
    }
}

// The colour a face gets from one directional light: the material's diffuse
// times the light's, by the cosine; ambient from the global and the light's
// ambient times the material's.
TEST_F(ModelD3D11, ALitCubeMatchesTheHandComputedFaceColours) {
    ModelSpec spec;
    spec.materials[0].diffuse = {0.8f, 0.6f, 0.4f, 1};
    spec.materials[0].ambient = {0.25f, 0.25f, 0.25f, 1};
    GeometrySpec geometry;
    TriangleListSpec list;
    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; ++face) {
        const float *n = normals[face];
        // Two axes across the face.
        const float u[3] = {n[1] != 0 || n[2] != 0 ? 1.0f : 0.0f, n[0] != 0 ? 1.0f : 0.0f, 0};
        const float w[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        const int first = face * 4;
        for (int c = 0; c < 4; ++c) {
            // Corners c = 0 to 3 take (a, b) = (-1, -1), (1, -1), (1, 1), (-1, 1), the same order
            // as the square's, so indices 0-1-2 and 0-2-3 cover the face.
            const float a = (c == 1 || c == 2) ? 1.0f : -1.0f;
            const float b = c >= 2 ? 1.0f : -1.0f;
            MeshVertexSpec vertex;
            for (int k = 0; k < 3; ++k) {
                vertex.position[k] = n[k] + a * u[k] + b * w[k];
                vertex.normal[k] = n[k];
            }
            geometry.vertices.push_back(vertex);
            list.vertices.push_back(first + c);
        }
        for (int i : {0, 1, 2, 0, 2, 3}) {
            list.indices.push_back(static_cast<uint16_t>(first + i));
        }
    }
    geometry.lists = {list};
    spec.geometry = {geometry};
    const DxHandleValue model = Build(spec);
    ModelHandleData *data = ModelData(model);
    // Depth testing and depth writing make the face nearest the camera hide the others.
    data->zBuffer = 1;
    data->zWrite = 1;
    data->zFunction = 4; // less or equal

    SetLightingEnabled(1);
    LightRecord *light = GetLightRecord(Transforms.defaultLight);
    ASSERT_NE(light, nullptr);
    const float direction[3] = {0.267261f, -0.534522f, 0.801784f}; // (1, -2, 3) normalised
    light->kind = 3;
    std::memcpy(light->direction, direction, sizeof direction);
    const float lightDiffuse[4] = {1.0f, 0.9f, 0.8f, 1};
    const float lightAmbient[4] = {0.2f, 0.1f, 0.3f, 1};
    std::memcpy(light->diffuse, lightDiffuse, sizeof lightDiffuse);
    std::memset(light->specular, 0, sizeof light->specular);
    std::memcpy(light->ambient, lightAmbient, sizeof lightAmbient);
    // The record is marked changed and the light set is flagged, so the new values are sent at the
    // next draw.
    light->changed = 1;
    Transforms.lightsChanged = 1;
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const float *n = normals[face];
        // The eye sits 10 units out along each normal, looking at the centre; for the y faces, up
        // is z, because y would be parallel to the view.
        const Vector3D eye = {10.0 * n[0], 10.0 * n[1], 10.0 * n[2]};
        const Vector3D up = n[1] != 0 ? Vector3D{0, 0, 1} : Vector3D{0, 1, 0};
        SetDrawTarget(kBackScreen);
        SetCameraPositionAndTargetD(eye, {0, 0, 0}, up);
        // A view 6 units high leaves room around the cube of side 2.
        SetCameraOrthoD(6.0);
        SetCameraNearFarD(1.0, 100.0);
        SetBackgroundColour(0, 0, 0, 0);
        ClearDrawTarget();
        ASSERT_EQ(DrawModel(data), 0);
        const Vector3D centre = Screen(n[0], n[1], n[2]);
        const uint32_t got = Pixel(centre.x, centre.y);
        // A face receives light from direction d by -n . d, clamped at 0. Face 5, with n = (0, 0,
        // -1), gets 0.801784, so its red is 0.8 x 1.0 x 0.801784 + global + 0.2 x 0.25. Face 4
        // gets none, so its colour is only the two ambient terms.
        const float lambert = std::max(0.0f, -(n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2]));
        const float material[3] = {0.8f, 0.6f, 0.4f};
        for (int c = 0; c < 3; ++c) {
            const float global = D3D11State.ambient[c] * 0.25f;
            const float value = material[c] * lightDiffuse[c] * lambert + global + lightAmbient[c] * 0.25f;
            // Each channel is clamped at 1 before being scaled to 0-255, and the pixel may differ
            // from it by 2 levels.
            const int expected = static_cast<int>(std::lround(std::min(value, 1.0f) * 255.0f));
            // c = 0 reads red at bits 16-23, down to blue at bits 0-7.
            const int channel = static_cast<int>((got >> (16 - 8 * c)) & 0xFF);
            EXPECT_NEAR(channel, expected, 2) << "channel " << c << " of 0x" << std::hex << got;
        }
    }
}

TEST_F(ModelD3D11, ADeviceReleaseAndRestoreRebuildsTheBuffersAndTheNextFrameIsTheSame) {
    ModelSpec spec;
    spec.matrices = 1;
    spec.materials[0].diffuse = {0.2f, 0.4f, 0.6f, 1};
    // Two meshes, one rigid and one four-bone, so records under both keys are released and
    // rebuilt.
    spec.geometry = {ColouredSquare(1), ColouredSquare(0.5f, 1)};
    spec.meshes = {MeshSpec{}, MeshSpec{}};
    spec.geometry[1].mesh = 1;
    const DxHandleValue model = Build(spec);
    ModelHandleData *data = ModelData(model);
    // Matrix 0 moves the model up by 1 in y.
    data->matrices[0].f.m[1][3] = 1.0f;
    auto frame = [&] {
        Camera();
        SetLightingEnabled(0);
        DrawModel(data);
        std::vector<uint32_t> pixels;
        // The frame is sampled every 40 pixels, starting at 20, on a 16 x 12 grid.
        for (int y = 20; y < 480; y += 40) {
            for (int x = 20; x < 640; x += 40) {
                pixels.push_back(Pixel(x, y));
            }
        }
        return pixels;
    };
    const std::vector<uint32_t> before = frame();
    int coloured = 0;
    for (uint32_t pixel : before) {
        coloured += pixel != 0 ? 1 : 0;
    }
    // More than 4 coloured samples makes sure the grid sees the model, so the equality at the end
    // compares real content.
    EXPECT_GT(coloured, 4);
    ModelBaseHandleData *base = data->base;
    ASSERT_EQ(base->buffersSetUp, 1);
    // Releasing device resources empties the base's buffers; restoring rebuilds them, and the base
    // must then draw the same picture.
    EXPECT_EQ(ReleaseModelDeviceResources(), 0);
    EXPECT_EQ(base->buffersSetUp, 0);
    EXPECT_EQ(base->triangleLists[0].buffer, nullptr);
    EXPECT_EQ(RestoreModelDeviceResources(), 0);
    EXPECT_EQ(base->buffersSetUp, 1);
    EXPECT_NE(base->triangleLists[0].buffer, nullptr);
    EXPECT_EQ(frame(), before);
}

TEST_F(ModelD3D11, MaterialEdgeCases) {
    ModelSpec spec;
    spec.geometry = {ColouredSquare(1)};
    // A diffuse alpha this small draws nothing. The material of type 1 with an outline width and
    // outline indices shows that the outline pass is skipped as well.
    spec.materials[0].diffuseAlpha = 1e-7f;
    spec.materials[0].type = 1;
    spec.materials[0].outlineWidth = 0.1f;
    spec.geometry[0].lists[0].outline = {0, 1, 2};
    const DxHandleValue hidden = Build(spec);
    Camera();
    const int calls = GraphicsScreen.drawCallCount;
    ASSERT_EQ(DrawModel(ModelData(hidden)), 0);
    EXPECT_EQ(GraphicsScreen.drawCallCount, calls) << "nothing drawn, not even the outline";

    // Without a diffuse texture slot 0 samples white and its sampler stays as it was.
    spec.materials[0].diffuseAlpha = 1.0f;
    spec.materials[0].blendMode = 5;
    const DxHandleValue shown = Build(spec);
    ModelMesh *mesh = &ModelData(shown)->meshes[0];
    // A sampler filter and a blend state are set beforehand so the checks can see what the mesh
    // set-up leaves unchanged.
    Graphics_D3D11_SetSamplerFilter(0x55, 0);
    Graphics_D3D11_SetBlendState(2, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(MV1_D3D11_SetupMeshMaterial(mesh));
    EXPECT_EQ(D3D11State.blendKind, 2) << "blend mode 5 keeps the blend state";
    MV1_D3D11_SetupMeshTextures(mesh);
    EXPECT_EQ(D3D11State.shaderResources[0], MV1_D3D11_GetWhiteTextureView());
    EXPECT_NE(D3D11State.shaderResources[0], nullptr);
    EXPECT_EQ(D3D11State.samplers[0].desc.Filter, 0x55);

    // Blend modes map onto blend kinds; alpha becomes premultiplied with the model's switch.
    struct Blend {
        int mode;
        int premultiplied;
        int kind;
    };
    for (const Blend b :
         {Blend{0, 0, 0}, Blend{1, 0, 1}, Blend{1, 1, 17}, Blend{2, 1, 18}, Blend{3, 0, 16}, Blend{14, 0, 14}}) {
        // blendModeOverride takes the place of the material's blend mode. Premultiplied alpha
        // moves mode 1 from kind 1 to kind 17 and mode 2 to kind 18, while modes 0, 3 and 14 give
        // kinds 0, 16 and 14.
        mesh->blendModeOverride = b.mode;
        ModelData(shown)->premultipliedAlpha = static_cast<uint8_t>(b.premultiplied);
        MV1_D3D11_SetupMeshMaterial(mesh);
        EXPECT_EQ(D3D11State.blendKind, b.kind) << "mode " << b.mode;
    }
}

TEST_F(ModelD3D11, OutlineWidthIsWidenedToItsMinimumOnScreen) {
    Camera();
    const float origin[3] = {0, 0, 0};
    // Measures a world width in screen pixels by stepping that far along the first column of the
    // view matrix and comparing the projected x positions.
    auto pixels = [&](float width) {
        const Vector3D a = Screen(0, 0, 0);
        const Vector3D b = Screen(width * Transforms.view.d.m[0][0], width * Transforms.view.d.m[1][0],
                                  width * Transforms.view.d.m[2][0]);
        return std::fabs(a.x - b.x);
    };
    // A world width of 0.001 comes out at 1.125 pixels when the minimum asked for is 0, and at 3
    // pixels when it is 3.
    EXPECT_NEAR(pixels(MV1_D3D11_OutlineWorldWidth(0.001f, 0.0f, origin)), 1.125, 1e-3);
    EXPECT_NEAR(pixels(MV1_D3D11_OutlineWorldWidth(0.001f, 3.0f, origin)), 3.0, 1e-3);
    // A width of 0 stays 0, and a width already above the minimum is returned unchanged.
    EXPECT_EQ(MV1_D3D11_OutlineWorldWidth(0.0f, 3.0f, origin), 0.0f);
    EXPECT_EQ(MV1_D3D11_OutlineWorldWidth(1.0f, 3.0f, origin), 1.0f) << "wide enough already";
}

TEST_F(ModelD3D11, DrawingOneListByIndexSkipsTheOthersInBothPasses) {
    ModelSpec spec;
    // Material type 1 with an outline width gives each list an outline pass besides its body.
    spec.materials[0].type = 1;
    spec.materials[0].outlineWidth = 0.05f;
    spec.geometry = {ColouredSquare(1)};
    spec.geometry[0].lists[0].outline = {0, 1, 2, 0, 2, 3};
    // The second list is identical to the first, outline included.
    spec.geometry[0].lists.push_back(spec.geometry[0].lists[0]);
    const DxHandleValue model = Build(spec);
    ModelHandleData *data = ModelData(model);
    Camera();
    SetLightingEnabled(0);
    // BeginModelDraw and EndModelDraw bracket the direct DrawMesh calls.
    BeginModelDraw(data);
    int calls = GraphicsScreen.drawCallCount;
    MV1_D3D11_DrawMesh(&data->meshes[0], -1);
    // -1 draws every list: 2 lists x (body + outline) = 4 draw calls.
    EXPECT_EQ(GraphicsScreen.drawCallCount - calls, 4) << log_.Text();
    calls = GraphicsScreen.drawCallCount;
    MV1_D3D11_DrawMesh(&data->meshes[0], 1);
    // Index 1 draws the second list alone, body and outline.
    EXPECT_EQ(GraphicsScreen.drawCallCount - calls, 2);
    // outlineOffBuiltIn drops the outline pass and leaves only the body's call.
    data->outlineOffBuiltIn = 1;
    calls = GraphicsScreen.drawCallCount;
    MV1_D3D11_DrawMesh(&data->meshes[0], 1);
    EXPECT_EQ(GraphicsScreen.drawCallCount - calls, 1);
    EndModelDraw();
}

// A shape that moves every vertex of the square by +1 in x, at rate 0.5:
// the model's own buffer (kinds 0-2) or position array (kind 3) carries the
// moved square, and the shared buffer keeps the base's.
TEST_F(ModelD3D11, ShapeWeightsMoveTheModelsOwnVertices) {
    for (int kind : {0, 1, 3}) {
        SCOPED_TRACE(kind);
        ModelSpec spec;
        spec.matrices = 1;
        spec.materials[0].diffuse = {0, 0, 1, 1};
        spec.geometry = {ColouredSquare(1, kind)};
        DxHandleValue baseHandle = -1;
        const DxHandleValue handle = Build(spec, &baseHandle, false);
        ModelHandleData *model = ModelData(handle);
        ModelBaseHandleData *base = model->base;
        ModelMeshBase &meshBase = base->meshes[0];
        meshBase.shapeDeformed = 1;
        // Each delta is 28 bytes: an int32 vertex index, then six floats, the first of which is
        // the x change, +1 here.
        std::vector<uint8_t> deltas(4 * 28, 0);
        for (int v = 0; v < 4; ++v) {
            const int32_t index = v;
            const float change[6] = {1, 0, 0, 0, 0, 0};
            std::memcpy(deltas.data() + 28 * v, &index, 4);
            std::memcpy(deltas.data() + 28 * v + 4, change, sizeof change);
        }
        // These records live on this pass's stack and are pointed to from the base and the model;
        // the model is deleted before the pass ends.
        ModelShapeTarget target{&meshBase, 4, deltas.data()};
        ModelShapeRecord shape{};
        shape.targetCount = 1;
        shape.targets = &target;
        base->shapeCount = 1;
        base->shapes = &shape;
        base->frames[0].shapeCount = 1;
        base->frames[0].shapes = &shape;
        // Shape 0 at rate 0.5 moves each vertex by 0.5 in x.
        ModelFrameShapeState state{0, &shape, 1, 0.5f};
        model->frames[0].shapeStates = &state;
        std::vector<float> work(4 * 6, 0.0f);
        // The mesh's shape work holds 4 vertices of six floats each.
        model->meshes[0].shapeWork = work.data();

        ASSERT_EQ(ModelPlatform_SetupModelBaseDeviceResources(baseHandle, 1, 0), 0);
        // Kind 3 keeps its positions in system memory for processor skinning; the other kinds get
        // a vertex buffer of the model's own.
        if (kind == 3) {
            EXPECT_NE(model->triangleLists[0].device.systemPositions, nullptr);
        } else {
            EXPECT_NE(model->triangleLists[0].device.vertexBuffer, nullptr);
        }
        // Set-up marks the model and its frame dirty, so the first draw applies the shape.
        EXPECT_EQ(model->shapeDirty, 1);
        EXPECT_EQ(model->frames[0].shapeDirty, 1);
        Camera();
        SetLightingEnabled(0);
        ASSERT_EQ(DrawModel(model), 0);
        EXPECT_EQ(model->shapeDirty, 0);
        // Vertex 0's x is -1 + 0.5 x 1 = -0.5.
        EXPECT_FLOAT_EQ(work[0], -0.5f);
        // The square now covers -0.5 to 1.5 in x, so 1.25 is inside it and -0.75 outside.
        const Vector3D moved = Screen(1.25, 0, 0);
        const Vector3D left = Screen(-0.75, 0, 0);
        EXPECT_EQ(Pixel(moved.x, moved.y), 0x0000FFu) << log_.Text();
        EXPECT_EQ(Pixel(left.x, left.y), 0u);

        // Releasing the model's own buffers clears both the device buffer and the system
        // positions.
        EXPECT_EQ(MV1_D3D11_ReleaseModelVertexBuffers(handle), 0);
        EXPECT_EQ(model->triangleLists[0].device.vertexBuffer, nullptr);
        EXPECT_EQ(model->triangleLists[0].device.systemPositions, nullptr);
        DeleteHandle(handle, 0, 0);
    }
}

// Pack drawing: each instance of a rigid list takes its own matrix from the
// model's pack-draw array; two instances in one batch draw two squares.
TEST_F(ModelD3D11, PackDrawingDrawsEveryInstanceWithItsOwnMatrix) {
    ModelSpec spec;
    spec.packDraw = true;
    spec.materials[0].diffuse = {1, 1, 0, 1};
    spec.geometry = {ColouredSquare(0.25f)};
    spec.geometry[0].lists[0].copies = 2;
    const DxHandleValue handle = Build(spec);
    ModelHandleData *model = ModelData(handle);
    // One matrix per instance.
    model->base->packMatrixCount = 1;
    // Three identity matrices, shifted in x by -1, 1 and 0.
    Matrix3x4F instances[3] = {};
    const float shifts[3] = {-1.0f, 1.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 3; ++r) {
            instances[i].m[r][r] = 1.0f;
        }
        instances[i].m[0][3] = shifts[i];
    }
    model->packMatrices = instances;
    model->packInstanceCount = 3; // two batches: two instances, then one
    Camera();
    SetLightingEnabled(0);
    const int calls = GraphicsScreen.drawCallCount;
    ASSERT_EQ(DrawModel(model), 0);
    // Two copies let one batch draw two instances, so three instances take two draw calls.
    EXPECT_EQ(GraphicsScreen.drawCallCount - calls, 2);
    for (float x : shifts) {
        const Vector3D at = Screen(x, 0, 0);
        EXPECT_EQ(Pixel(at.x, at.y), 0xFFFF00u) << "instance at " << x << "\n" << log_.Text();
    }
    // Squares of half size 0.25 centred at 0 and at 1 leave 0.5 uncovered.
    const Vector3D between = Screen(0.5, 0, 0);
    EXPECT_EQ(Pixel(between.x, between.y), 0u);
    EXPECT_EQ(model->packInstanceCount, 0) << "the count is for one draw";
    // packMatrices points at a local array, so it is cleared before the array goes out of scope.
    model->packMatrices = nullptr;
}

TEST_F(ModelD3D11, UserShadersThatDoNotBindLeaveTheBuiltInPair) {
    ModelSpec spec;
    spec.geometry = {ColouredSquare(1)};
    const DxHandleValue handle = Build(spec);
    ModelMesh *mesh = &ModelData(handle)->meshes[0];
    ModelD3D11UseUserShaders = 1;
    DrawSettings.pixelShader = 12345; // no such Shader handle
    Graphics_D3D11_SetLightingEnable(0);
    const int result = MV1_D3D11_ShaderSetup(mesh, 0, 0);
    // The switches are put back before the ASSERT so that a failure does not leave them on for
    // later tests.
    ModelD3D11UseUserShaders = 0;
    DrawSettings.pixelShader = 0;
    ASSERT_EQ(result, 1);
    // With no user pixel shader that binds, the built-in rigid unlit pair is set: entry 0 of sets
    // 10 and 15.
    EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.modelVertexShaders[ModelShaderEntry(10, 0)]);
    EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.modelPixelShaders[ModelShaderEntry(15, 0)]);
    EXPECT_NE(D3D11State.pixelShader, nullptr);
}

// A model drawn with user shaders on whose pixel shader does not bind is
// still drawn, by the built-in pair.
TEST_F(ModelD3D11, AModelWhoseUserShaderDoesNotBindIsDrawnByTheBuiltInPair) {
    ModelSpec spec;
    spec.materials[0].diffuse = {0.25f, 1.0f, 0.5f, 1};
    spec.geometry = {ColouredSquare(1)};
    const DxHandleValue model = Build(spec);
    Camera();
    SetLightingEnabled(0);
    ModelD3D11UseUserShaders = 1;
    DrawSettings.pixelShader = 12345; // no such Shader handle
    const int result = DrawModel(ModelData(model));
    ModelD3D11UseUserShaders = 0;
    DrawSettings.pixelShader = 0;
    ASSERT_EQ(result, 0);
    const Vector3D centre = Screen(0, 0, 0);
    // 0.25 and 0.5 of 255 round to 0x40 and 0x80, giving 0x40FF80.
    EXPECT_EQ(Pixel(centre.x, centre.y), 0x40FF80u) << log_.Text();
}

// The six input layouts are made against the vertex-lighting shaders of
// their layouts; a layout without an input the shader reads, or with an
// input of the wrong kind, is refused.
TEST_F(ModelD3D11, InputLayoutsAreCheckedAgainstTheirVertexShaders) {
    for (int normalMap = 0; normalMap < 2; ++normalMap) {
        for (int layout = 0; layout < 3; ++layout) {
            EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(normalMap, layout), 0) << log_.Text();
            EXPECT_NE(D3D11Draw.modelLayouts[normalMap][layout], nullptr);
            // The set 11 entry with no lights for each layout is (layout x 2 + normalMap) x 4 x
            // 20, and it is made while the layout is created.
            const int entry = ModelShaderEntry(11, (layout * 2 + normalMap) * 4 * 20);
            EXPECT_NE(D3D11Shaders.modelVertexShaders[entry], nullptr) << "made first";
        }
    }
    D3D11ShaderCode fourBones{};
    // The vertex-lighting shader of the four-bone layout without a normal map, whose code the
    // element lists below are checked against.
    ASSERT_NE(Graphics_D3D11_ModelLayoutVertexShader(0, 1, &fourBones), nullptr);
    const int F3 = DXGI_FORMAT_R32G32B32_FLOAT;
    const int F4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
    const int C = DXGI_FORMAT_R8G8B8A8_UNORM;
    // The four-bone layout: 64 rigid bytes, then bone indices at 64 and weights at 68, 84 bytes in
    // all.
    D3D11_INPUT_ELEMENT_DESC elements[8] = {{"POSITION", 0, F3, 0, 0, 0, 0},
                                            {"NORMAL", 0, F3, 0, 12, 0, 0},
                                            {"COLOR", 0, C, 0, 24, 0, 0},
                                            {"COLOR", 1, C, 0, 28, 0, 0},
                                            {"TEXCOORD", 0, F4, 0, 32, 0, 0},
                                            {"TEXCOORD", 1, F4, 0, 48, 0, 0},
                                            {"BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 64, 0, 0},
                                            {"BLENDWEIGHT", 0, F4, 0, 68, 0, 0}};
    struct Case {
        const char *name;
        uint32_t count;
        int indexFormat;
        HRESULT expected;
    };
    // The shader reads both bone inputs, with integer indices, so leaving out the last two
    // elements, or giving the indices a float format, is refused.
    for (const Case c : {Case{"every input", 8, DXGI_FORMAT_R8G8B8A8_UINT, S_OK},
                         Case{"no bone inputs", 6, DXGI_FORMAT_R8G8B8A8_UINT, E_INVALIDARG},
                         Case{"bone indices as floats", 8, F4, E_INVALIDARG}}) {
        // The index format is set in every case because all the cases share one array.
        elements[6].Format = c.indexFormat;
        ID3D11InputLayout *layout = nullptr;
        EXPECT_EQ(D3D11Device_CreateInputLayout(elements, c.count, fourBones.code, static_cast<size_t>(fourBones.size),
                                                &layout),
                  c.expected)
            << c.name;
        EXPECT_EQ(layout != nullptr, c.expected == S_OK) << c.name;
        D3D11_ReleaseInputLayout(layout);
    }

    // The rigid layout checked against a shader that reads bones is refused
    // with -1; a validating shader that cannot be made gives -1 and the log line.
    const int rigidEntry = ModelShaderEntry(11, 0);
    const D3D11ShaderCode rigidCode = D3D11Shaders.model[rigidEntry];
    auto remake = [&](const D3D11ShaderCode &code) {
        // remake releases the current rigid layout and its shader, swaps the code in the table,
        // and builds the layout again.
        D3D11_ReleaseInputLayout(D3D11Draw.modelLayouts[0][0]);
        D3D11_ReleaseVertexShader(D3D11Shaders.modelVertexShaders[rigidEntry]);
        D3D11Shaders.model[rigidEntry] = code;
        return Graphics_D3D11_InputLayout_Model_Create(0, 0);
    };
    EXPECT_EQ(remake(fourBones), -1);
    EXPECT_EQ(D3D11Draw.modelLayouts[0][0], nullptr);
    static const char broken[] = "this is not a shader\n";
    const std::string line = "Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n";
    // The log line is absent beforehand, so finding it afterwards shows that the broken code
    // caused it.
    EXPECT_EQ(log_.Text().find(line), std::string::npos);
    EXPECT_EQ(remake(D3D11ShaderCode{broken, static_cast<int32_t>(sizeof broken)}), -1);
    EXPECT_NE(log_.Text().find(line), std::string::npos);
    // Putting the rigid code back restores the table entry and makes the layout again.
    EXPECT_EQ(remake(rigidCode), 0);
    EXPECT_NE(D3D11Draw.modelLayouts[0][0], nullptr);
}

// A texture used as a sphere map: a stand-in image gives the default white
// texture for multiplying and the default black one for adding; a second
// replacement keeps the sphere map off the file replacement.
TEST_F(ModelD3D11, SphereMapsOfStandInImagesTakeTheNeutralDefaultTexture) {
    ModelSpec spec;
    spec.materials[0].type = 2;
    spec.geometry = {ColouredSquare(1)};
    const DxHandleValue handle = Build(spec);
    ModelHandleData *model = ModelData(handle);
    ModelMesh *mesh = &model->meshes[0];
    ModelMaterial *material = mesh->material;
    ASSERT_NE(MV1_D3D11_GetWhiteTextureView(), nullptr);
    // Two default toon graphs serve as the texture's own image and as its file replacement.
    const DxHandleValue own = GetDefaultToonGraph(-1);
    const DxHandleValue replacement = GetDefaultToonGraph(-2);
    ID3D11ShaderResourceView *ownView = MV1_D3D11_GetGraphTextureView(own);
    ID3D11ShaderResourceView *replacementView = MV1_D3D11_GetGraphTextureView(replacement);
    ID3D11ShaderResourceView *white = MV1_D3D11_GetGraphTextureView(ModelDefaultGraphs.white);
    ID3D11ShaderResourceView *black = MV1_D3D11_GetGraphTextureView(ModelDefaultGraphs.black);
    ASSERT_NE(ownView, nullptr);
    ASSERT_NE(replacementView, nullptr);
    ASSERT_NE(black, nullptr);
    ModelTextureBase base{};
    base.graph = own;
    ModelTexture texture{};
    texture.base = &base;
    // The model points at one texture held on the stack; it is detached again at the end.
    model->base->textureCount = 1;
    model->textures = &texture;
    // The material's sphere map is texture 0.
    material->sphereTexture = 0;
    struct Case {
        const char *name;
        int missing, sphereMode, replacementInUse, secondReplacement;
        ID3D11ShaderResourceView *expected;
    };
    // With the image missing, multiply mode 2 takes the white texture and add mode 1 the black
    // one. An image that is present is used as it is, a file replacement in use takes its place,
    // and a second replacement sends the sphere map back to the own image.
    for (const Case c : {Case{"stand-in, multiply", 1, 2, 0, 0, white}, Case{"stand-in, add", 1, 1, 0, 0, black},
                         Case{"own image", 0, 1, 0, 0, ownView}, Case{"file replacement", 1, 2, 1, 0, replacementView},
                         Case{"second replacement set", 0, 2, 1, 1, ownView}}) {
        base.missing = c.missing;
        material->sphereMode = c.sphereMode;
        texture.replacementInUse = c.replacementInUse;
        texture.replacementGraph = replacement;
        texture.secondReplacement = c.secondReplacement;
        ASSERT_EQ(MV1_D3D11_SetupMeshTextures(mesh), 0);
        // Slot 5 holds the sphere map.
        EXPECT_EQ(D3D11State.shaderResources[5], c.expected) << c.name;
    }
    // Outside the sphere map the replacement is taken whatever the second flag says.
    EXPECT_EQ(MV1_D3D11_GetModelTextureView(&texture), replacementView);
    texture.replacementInUse = 0;
    model->textures = nullptr;
    model->base->textureCount = 0;
}

// The shadow map is drawn from the camera itself (light along the view), so
// its texels lie under the screen's pixels: the receiver darkens exactly
// under the occluder, for each lighting path, and only for a light that uses
// the map.
TEST_F(ModelD3D11, AShadowMapDarkensTheReceiverWhereTheOccluderFallsAndNowhereElse) {
    ModelSpec receiverSpec;
    receiverSpec.materials[0].diffuse = {1.0f, 0.5f, 0.25f, 1};
    receiverSpec.materials[0].ambient = {0.25f, 0.25f, 0.25f, 1};
    receiverSpec.geometry = {ColouredSquare(1.5f)};
    const DxHandleValue receiver = Build(receiverSpec);
    ModelSpec occluderSpec;
    // The occluder is a square of half size 0.5.
    occluderSpec.geometry = {ColouredSquare(0.5f)};
    for (MeshVertexSpec &vertex : occluderSpec.geometry[0].vertices) {
        vertex.position[0] += 0.5f; // x 0..1, y -0.5..0.5
        vertex.position[2] = -2.0f; // nearer to the light and the camera
    }
    const DxHandleValue occluder = Build(occluderSpec);

    SetLightingEnabled(1);
    LightRecord *light = GetLightRecord(Transforms.defaultLight);
    ASSERT_NE(light, nullptr);
    light->kind = 3;
    // The light points along +z, the same way the camera looks, so the map as seen from the camera
    // lines up with the screen.
    const float direction[3] = {0, 0, 1};
    const float lightDiffuse[4] = {0.6f, 0.6f, 0.6f, 1};
    const float lightAmbient[4] = {0.4f, 0.2f, 0.4f, 1};
    std::memcpy(light->direction, direction, sizeof direction);
    std::memcpy(light->diffuse, lightDiffuse, sizeof lightDiffuse);
    std::memset(light->specular, 0, sizeof light->specular);
    std::memcpy(light->ambient, lightAmbient, sizeof lightAmbient);
    light->changed = 1;
    Transforms.lightsChanged = 1;

    const DxHandleValue shadow = AddHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GT(shadow, 0);
    ShadowMapData *map = GetShadowMapData(shadow);
    ASSERT_EQ(GetGraphSize(kBackScreen, &map->width, &map->height), 0);
    // The map is made at the back screen's size, so each map texel falls under one screen pixel.
    ASSERT_EQ(Graphics_D3D11_CreateShadowMap(map, 32, 1), 0) << log_.Text();
    const D3D11ShadowMapRecord *objects = D3D11ShadowMapObjects(map);

    // The depth pass: only the occluder, into the map.
    Camera();
    ASSERT_EQ(Graphics_D3D11_SetDrawTarget(0, nullptr, nullptr, map), 0);
    const float far[4] = {1, 1, 1, 1};
    // Clearing to 1 sets every texel to the farthest depth, so only the occluder can cast a
    // shadow.
    D3D11DeviceContext_ClearRenderTargetView(objects->target, far);
    // shadowMapDraw makes the draw use the depth-only pair, entry 0 of sets 9 and 13.
    D3D11Shaders.shadowMapDraw = 1;
    ASSERT_EQ(DrawModel(ModelData(occluder)), 0);
    EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.modelVertexShaders[ModelShaderEntry(9, 0)]);
    EXPECT_EQ(D3D11State.pixelShader, D3D11Shaders.modelPixelShaders[ModelShaderEntry(13, 0)]);
    // The batch is flushed while the map is still the target and shadowMapDraw is still on.
    FlushDrawBatch();
    D3D11Shaders.shadowMapDraw = 0;
    // The map's view-projection is this camera's, so the receiver is looked up at the same texel
    // it is seen at.
    MultiplyMatrixF(&map->viewProjection, Transforms.view.f, Transforms.projection.f);
    Camera(); // back on the screen, with the same camera

    DrawSettings.shadowMaps[0] = shadow;
    DrawSettings.shadowMapCount = 1;
    // The changed map and its matrices are pushed before the receiver is drawn.
    Graphics_Platform_ShadowMapSetChanged();
    Graphics_Platform_UpdateShadowMapMatrices();

    auto expected = [&](bool shaded) {
        const float material[3] = {1.0f, 0.5f, 0.25f};
        uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) {
            // In shadow the diffuse term drops out and only the ambient terms remain; lit red is
            // 1.0 x 0.6 + global x 0.25 + 0.4 x 0.25.
            const float value = (shaded ? 0.0f : material[c] * lightDiffuse[c]) + D3D11State.ambient[c] * 0.25f +
                                lightAmbient[c] * 0.25f;
            colour = colour << 8 | static_cast<uint32_t>(std::lround(std::min(value, 1.0f) * 255.0f));
        }
        return colour;
    };
    // Each of the three channels may differ by up to 2 levels.
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 2) {
                return false;
            }
        }
        return true;
    };
    struct Case {
        const char *name;
        int perPixel;
        int uses; // the light uses the map
    };
    for (const Case c : {Case{"vertex lighting", 0, 1}, Case{"per-pixel lighting", 1, 1},
                         Case{"a light that does not use the map", 0, 0}}) {
        SCOPED_TRACE(c.name);
        // standardShaderSwitch chooses per-pixel lighting, and the light's shadowMapUse[0] decides
        // whether it reads map 0; the shadow-map parameters are updated after each change.
        D3DObjects.standardShaderSwitch = c.perPixel;
        light->shadowMapUse[0] = c.uses;
        light->changed = 1;
        Transforms.lightsChanged = 1;
        Graphics_Platform_UpdateShadowMapParams();
        ClearDrawTarget();
        ASSERT_EQ(DrawModel(ModelData(receiver)), 0);
        if (c.perPixel == 0) {
            // Shadow half of vertex lighting: one directional light is combination 10.
            EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.modelVertexShaders[ModelShaderEntry(11, 24 * 20 + 10)]);
        } else {
            EXPECT_EQ(D3D11State.vertexShader, D3D11Shaders.modelVertexShaders[ModelShaderEntry(2, 24)]);
        }
        // The shaded probes lie inside the occluder's footprint, x 0 to 1 and y -0.5 to 0.5; the
        // lit probes lie on the receiver, within 1.5 of the centre, but outside that footprint.
        const double shaded[][2] = {{0.5, 0}, {0.1, 0.4}, {0.9, -0.4}};
        const double lit[][2] = {{-0.5, 0}, {-1.2, 1.2}, {0.5, 1.0}, {1.3, 0}, {0.5, -1.0}};
        for (const auto &at : shaded) {
            const Vector3D p = Screen(at[0], at[1], 0);
            const uint32_t got = Pixel(p.x, p.y);
            // A light that does not use the map leaves the shaded probes lit as well.
            EXPECT_TRUE(near(got, expected(c.uses != 0))) << "at " << at[0] << ", " << at[1] << ": 0x" << std::hex
                                                          << got << " want 0x" << expected(c.uses != 0) << "\n"
                                                          << log_.Text();
        }
        for (const auto &at : lit) {
            const Vector3D p = Screen(at[0], at[1], 0);
            const uint32_t got = Pixel(p.x, p.y);
            EXPECT_TRUE(near(got, expected(false)))
                << "at " << at[0] << ", " << at[1] << ": 0x" << std::hex << got << " want 0x" << expected(false);
        }
    }
    D3DObjects.standardShaderSwitch = 0;
    // The two expected colours differ, so the checks above can tell shadow from light.
    EXPECT_NE(expected(true), expected(false));

    // The map set for drawing goes to slot 8; with user shaders on, a user
    // texture slot holding the map takes it too.
    ModelMesh *mesh = &ModelData(receiver)->meshes[0];
    ModelD3D11UseUserShaders = 1;
    // Slot 12 of the user textures names the shadow map handle.
    DrawSettings.shaderTextures[12] = shadow;
    const int texturesSet = MV1_D3D11_SetupMeshTextures(mesh);
    ModelD3D11UseUserShaders = 0;
    DrawSettings.shaderTextures[12] = 0;
    ASSERT_EQ(texturesSet, 0);
    EXPECT_EQ(D3D11State.shaderResources[8], objects->resource);
    EXPECT_EQ(D3D11State.shaderResources[12], objects->resource);
    // With only one map set, slot 9 stays empty.
    EXPECT_EQ(D3D11State.shaderResources[9], nullptr);
    // The map is taken out of draw slot 0 before its handle is deleted.
    ClearShadowMapSlot(0);
    EXPECT_EQ(DeleteHandle(shadow, 0, 0), 0);
}

} // namespace
