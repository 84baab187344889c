// The Direct3D 9 model renderer's device buffers, shape update and software
// toon lighting on the GPU core's Direct3D 9 face, headless: records checked
// as a loader's lists would be placed, the buffers' bytes read back through
// locks, lighting compared with the test's own evaluation of the formulas,
// and a simulated device loss around which every buffer comes back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/shell/layer_setup.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_d3d9_fixture.h"
#include "rezov/model/model_system.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "support/log_capture.h"
#include "support/model_builder.h"
#include "support/temp_folder.h"

namespace {

using namespace model_test;

// The four corners of a square of half size h at z = 0, facing -z.
GeometrySpec Square(float h, int kind = 0, int uvSets = 1) {
    // Builds a square from four corners in counter-clockwise order with one list over them. Kinds
    // 1 and 2 are the skinned kinds, and uvSets sets how many coordinate sets the mesh claims.
    GeometrySpec geometry;
    geometry.uvSets = uvSets;
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i) {
        MeshVertexSpec vertex;
        vertex.position[0] = corners[i][0];
        vertex.position[1] = corners[i][1];
        // Each corner gets its own diffuse colour, so a test can tell which vertex landed where.
        // Corner 1 gets 0x80102031, which the coordinate-set test reads back at its vertex 1.
        vertex.diffuse = 0x80102030u + static_cast<uint32_t>(i);
        vertex.specular = 0x01405060u;
        // Set 0 of corner i is (0.25 i, 0.5) and set 1 is (0.75, 0.125 i). Corner 1 therefore has
        // (0.25, 0.5) and (0.75, 0.125), and corner 2 has (0.75, 0.25) in set 1.
        vertex.uv[0][0] = 0.25f * static_cast<float>(i);
        vertex.uv[0][1] = 0.5f;
        vertex.uv[1][0] = 0.75f;
        vertex.uv[1][1] = 0.125f * static_cast<float>(i);
        geometry.vertices.push_back(vertex);
    }
    TriangleListSpec list;
    list.kind = kind;
    list.vertices = {0, 1, 2, 3};
    // Two triangles, 0-1-2 and 0-2-3. The sixth index, at byte 10 of a 16-bit index buffer, is 3.
    list.indices = {0, 1, 2, 0, 2, 3};
    // Skinned kinds put every vertex fully on bone byte 0, with a one-entry palette, so the bones
    // alone move nothing.
    if (kind >= 1 && kind <= 2) {
        list.bones.assign(4, {0, 0, 0, 0, 0, 0, 0, 0});
        list.weights.assign(4, {1, 0, 0, 0, 0, 0, 0, 0});
        list.palette = {0};
    }
    geometry.lists.push_back(list);
    return geometry;
}

// One list of n list vertices (all on mesh vertex 0) with the given index count.
TriangleListSpec WideList(int vertices, int indices) {
    // Every list vertex points at mesh vertex 0, so only the vertex and index counts matter to the
    // record packing. The indices cycle 0, 1, 2.
    TriangleListSpec list;
    list.vertices.assign(static_cast<size_t>(vertices), 0);
    for (int i = 0; i < indices; ++i) {
        list.indices.push_back(static_cast<uint16_t>(i % 3));
    }
    return list;
}

// Locks the whole buffer read-only (offset 0, size 0) and copies the first `bytes` bytes, so
// `bytes` must not exceed the buffer's size. A missing buffer or a failed lock records a test
// failure and returns an empty vector.
std::vector<uint8_t> ReadBuffer(void *buffer, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    void *data = nullptr;
    auto *object = static_cast<IDirect3DBuffer9 *>(buffer);
    if (object == nullptr || D3D9Buffer_Lock(object, 0, 0, &data, D3DLOCK_READONLY) != D3D_OK) {
        ADD_FAILURE() << "no lock";
        return {};
    }
    std::memcpy(out.data(), data, bytes);
    D3D9Buffer_Unlock(object);
    return out;
}

// Copies sizeof(T) bytes out of the vector at a byte offset, so unaligned fields of a vertex
// layout can be read without casting pointers.
template <typename T> T At(const std::vector<uint8_t> &bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// One shape on frame 0 moving every vertex of mesh 0 by the given offset; the
// records live here, as a loader would keep them in the base's block.
struct ShapeRig {
    // Per-vertex delta records of 28 bytes each: a 32-bit mesh vertex index, then six floats, of
    // which Attach fills only the first three with the move.
    std::vector<uint8_t> deltas;
    // The model and base hold raw pointers into these members. The rig must outlive every update,
    // and it cannot be copied or assigned, because a copy would leave the model pointing at the
    // original's fields.
    ModelShapeTarget target{};
    ModelShapeRecord shape{};
    ModelFrameShapeState state{};
    // Six floats per mesh vertex, used as the mesh's shape work positions. The lock test reads
    // element 1 * 6 + 1 as vertex 1's y.
    std::vector<float> work;
    // Kept so the destructor can look the model up again; -1 until Attach runs.
    DxHandleValue handle = -1;

    ShapeRig() = default;
    ShapeRig(const ShapeRig &) = delete;
    ShapeRig &operator=(const ShapeRig &) = delete;
    // The records go with the rig: a model still alive forgets them.
    ~ShapeRig() {
        // Looks the handle up without waiting. A deleted model returns null and there is nothing
        // to undo. A live one has every pointer into the rig cleared along with its counts, so
        // later model code never follows them into freed memory.
        auto *model = reinterpret_cast<ModelHandleData *>(CheckHandleNoWait(kHandleTypeModel, handle));
        if (model == nullptr || model->base == nullptr) {
            return;
        }
        model->meshes[0].shapeWork = nullptr;
        model->frames[0].shapeStates = nullptr;
        model->base->shapeCount = 0;
        model->base->shapes = nullptr;
        model->base->frames[0].shapeCount = 0;
        model->base->frames[0].shapes = nullptr;
    }

    // Marks mesh 0 as shape-deformed and gives each of its vertices the same move. It hangs one
    // target and one shape off both the base and frame 0, with a work array per vertex. It sets no
    // dirty flag itself: the next device setup or MarkDirty triggers the update.
    void Attach(ModelHandleData *model, float dx, float dy, float dz) {
        handle = model->header.handle;
        ModelBaseHandleData *base = model->base;
        ModelMeshBase &mesh = base->meshes[0];
        mesh.shapeDeformed = 1;
        deltas.assign(static_cast<size_t>(mesh.vertexCount) * 28, 0);
        for (int v = 0; v < mesh.vertexCount; ++v) {
            const int32_t index = v;
            const float change[6] = {dx, dy, dz, 0, 0, 0};
            std::memcpy(deltas.data() + 28 * v, &index, 4);
            std::memcpy(deltas.data() + 28 * v + 4, change, sizeof change);
        }
        target = ModelShapeTarget{&mesh, static_cast<uint32_t>(mesh.vertexCount), deltas.data()};
        shape.targetCount = 1;
        shape.targets = &target;
        base->shapeCount = 1;
        base->shapes = &shape;
        base->frames[0].shapeCount = 1;
        base->frames[0].shapes = &shape;
        state = ModelFrameShapeState{0, &shape, 1, 0.0f};
        model->frames[0].shapeStates = &state;
        work.assign(static_cast<size_t>(mesh.vertexCount) * 6, 0.0f);
        model->meshes[0].shapeWork = work.data();
    }

    // The update looks at both the model-wide flag and frame 0's flag. Without them the buffers
    // are not rewritten, as the rate test's last step shows.
    static void MarkDirty(ModelHandleData *model) {
        model->shapeDirty = 1;
        model->frames[0].shapeDirty = 1;
    }
};

// The fixture provides Build, ModelData and the GPU core's Direct3D 9 face. These tests only name
// it.
class ModelD3D9 : public ModelD3D9Fixture {};

// ---------------------------------------------------------------------------
// Keys and layouts

TEST_F(ModelD3D9, KeysStridesAndFixedFormats) {
    // The key's set count: 0 stays 0, a single set is keyed as two, counts up to 8 keep their
    // value, and anything above 8 or negative gives -1.
    EXPECT_EQ(MV1_D3D9_KeySetCount(0), 0);
    EXPECT_EQ(MV1_D3D9_KeySetCount(1), 2) << "one set counts as two";
    EXPECT_EQ(MV1_D3D9_KeySetCount(8), 8);
    EXPECT_EQ(MV1_D3D9_KeySetCount(9), -1);
    EXPECT_EQ(MV1_D3D9_KeySetCount(-1), -1);
    struct Case {
        int kind, normalMap, sets, stride;
        uint32_t fvf;
    };
    // Each step in the rigid layout adds 16 bytes per coordinate set: 64, 80, 96. Skinned keys add
    // 16 per set as well: four bones with no sets is 52 and with two is 84. Eight bones adds 20
    // over four, and a normal map adds 24 to either skinned kind, so 128 + 6 × 16 = 224 for eight
    // sets. Only rigid lists without a normal map expect a nonzero fixed-function code.
    const Case cases[] = {
        {0, 0, 0, 64, 0xD2}, {0, 0, 2, 96, 0xA02D2}, {0, 0, 1, 80, 0x201D2}, {0, 1, 2, 88, 0},  {1, 0, 2, 84, 0},
        {1, 1, 2, 108, 0},   {2, 0, 2, 104, 0},      {2, 1, 2, 128, 0},      {2, 1, 8, 224, 0}, {1, 0, 0, 52, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.normalMap << "/" << c.sets);
        EXPECT_EQ(MV1_D3D9_VertexStride(c.kind, c.normalMap, c.sets), c.stride);
        EXPECT_EQ(MV1_D3D9_KeyFvf(c.kind, c.normalMap, c.sets), c.fvf);
    }
}

TEST_F(ModelD3D9, CoordinateSetsChooseTheKeyAndOneSetIsWrittenTwice) {
    struct Case {
        int uvSets, key, stride;
        uint32_t fvf;
    };
    // One set is keyed like two (key 2, stride 96) and written into both set slots. No sets gives
    // key 0 with stride 64.
    for (const Case c : {Case{1, 2, 96, 0xA02D2}, Case{0, 0, 64, 0xD2}, Case{2, 2, 96, 0xA02D2}}) {
        SCOPED_TRACE(c.uvSets);
        ModelSpec spec;
        spec.geometry = {Square(1, 0, c.uvSets)};
        const DxHandleValue model = Build(spec);
        ModelBaseHandleData *base = ModelData(model)->base;
        // The first record for kind 0, key c.key. The square's single list must be its only
        // occupant.
        ModelVertexBufferRecord *record = base->firstBuffer[0][0][c.key];
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(base->vertexBufferRecordCount, 1);
        EXPECT_EQ(record->vertexStride, c.stride);
        EXPECT_EQ(record->fvf, c.fvf);
        // The record's device part points at its own fvf field.
        EXPECT_EQ(record->devicePart, &record->fvf);
        EXPECT_EQ(base->triangleLists[0].buffer, record);
        const std::vector<uint8_t> bytes = ReadBuffer(record->vertexBuffer, 4u * c.stride);
        // Bytes checked in list vertex 1, corner (1, -1): x at 0, y at 4, normal z at 20, diffuse
        // at 24, specular at 28, the first set as (u, v, 1, 1) at 32, and the second at 48.
        const size_t v1 = static_cast<size_t>(c.stride); // list vertex 1
        EXPECT_EQ(At<float>(bytes, v1), 1.0f);
        EXPECT_EQ(At<float>(bytes, v1 + 4), -1.0f);
        EXPECT_EQ(At<float>(bytes, v1 + 20), -1.0f) << "normal z";
        EXPECT_EQ(At<uint32_t>(bytes, v1 + 24), 0x80102031u) << "colours as stored";
        EXPECT_EQ(At<uint32_t>(bytes, v1 + 28), 0x01405060u);
        if (c.uvSets >= 1) {
            const float first[4] = {0.25f, 0.5f, 1, 1};
            EXPECT_EQ(std::memcmp(bytes.data() + v1 + 32, first, 16), 0);
            // With one set the second slot repeats set 0, (0.25, 0.5). With two sets it holds
            // corner 1's set 1, (0.75, 0.125).
            const float second[4] = {c.uvSets == 1 ? 0.25f : 0.75f, c.uvSets == 1 ? 0.5f : 0.125f, 1, 1};
            EXPECT_EQ(std::memcmp(bytes.data() + v1 + 48, second, 16), 0);
        }
        // Six 16-bit indices fill 12 bytes, so the last one, 3, sits at byte 10.
        const std::vector<uint8_t> indices = ReadBuffer(record->indexBuffer, 12);
        EXPECT_EQ(At<uint16_t>(indices, 10), 3);
        DeleteHandle(model, 0, 0);
    }
}

// With programmable shaders switched off in the caps, only the plain rigid list in a base that
// does not pack-draw is placed in a buffer. A normal map, bones or pack drawing each leave the
// list without a record or a device object.
TEST_F(ModelD3D9, WithoutShadersOnlyPlainRigidListsGetBuffers) {
    struct Case {
        const char *name;
        int kind;
        int normalMap;
        bool pack;
        bool placed;
    };
    const Case cases[] = {
        {"rigid", 0, 0, false, true},
        {"rigid with a normal map", 0, 1, false, false},
        {"four bones", 1, 0, false, false},
        {"rigid of a pack-drawing base", 0, 0, true, false},
    };
    // The caps are switched off only around the setup and restored right after it, before any
    // expectation runs, so later cases and tests see the real caps.
    const int32_t saved = DeviceCaps.programmableShaders;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec spec;
        spec.matrices = 1;
        spec.packDraw = c.pack;
        spec.materials[0].normalMapLayers = c.normalMap;
        spec.geometry = {Square(1, c.kind)};
        DeviceCaps.programmableShaders = 0;
        DxHandleValue baseHandle = -1;
        // Passing false builds the model without device buffers, so the explicit setup below is
        // the one that makes them.
        const DxHandleValue model = Build(spec, &baseHandle, false);
        const int before = GpuLiveObjectCount(GpuObjectKind::Buffer);
        EXPECT_EQ(MV1_D3D9_SetupModelBaseVertexBuffers(baseHandle, 1, 0), 0);
        DeviceCaps.programmableShaders = saved;
        ModelBaseHandleData *base = ModelData(model)->base;
        EXPECT_EQ(base->buffersSetUp, 1);
        EXPECT_EQ(base->triangleLists[0].buffer != nullptr, c.placed);
        EXPECT_EQ(base->vertexBufferRecordCount, c.placed ? 1 : 0);
        // A placed list costs two device objects, a vertex buffer and an index buffer.
        EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer) - before, c.placed ? 2 : 0);
        DeleteHandle(model, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Records

TEST_F(ModelD3D9, ListsThatWouldReachARecordLimitStartANewRecord) {
    struct Case {
        const char *name;
        bool pack;
        std::vector<TriangleListSpec> lists;
        // The record count under the key tested, kind 0 key 0, or kind 1 when pack drawing.
        int records;          // of the key
        int secondRecordList; // the list that opens the second record, -1 none
    };
    std::vector<Case> cases;
    {
        // 3 + (limit - 4) = limit - 1 vertices, so both lists fit in one record. The next case
        // adds one more vertex and reaches the limit, so list 1 opens a second record.
        Case c{"vertices below the limit share",
               false,
               {WideList(3, 3), WideList(kModelD3D9RecordVertexLimit - 4, 3)},
               1,
               -1};
        cases.push_back(c);
        Case reach{
            "vertices reaching the limit", false, {WideList(3, 3), WideList(kModelD3D9RecordVertexLimit - 3, 3)}, 2, 1};
        cases.push_back(reach);
        // Indices are 16-bit counts per list: copies make them many.
        TriangleListSpec many = WideList(3, 30000);
        many.copies = 26;
        TriangleListSpec few = WideList(3, 2143);
        few.copies = 3;
        Case below{"indices below the limit share", true, {many, few}, 1, -1};
        cases.push_back(below);
        few.indices.push_back(0);
        Case indices{"indices reaching the limit", true, {many, few}, 2, 1};
        cases.push_back(indices);
        // A single list already past the limit still gets one record of its own; it is not split,
        // and it is not refused.
        Case alone{"a first list past the limit alone keeps one record",
                   false,
                   {WideList(kModelD3D9RecordVertexLimit + 1, 3)},
                   1,
                   -1};
        cases.push_back(alone);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec spec;
        spec.packDraw = c.pack;
        GeometrySpec geometry = Square(1, 0, 0);
        geometry.lists = c.lists;
        spec.geometry = {geometry};
        const DxHandleValue model = Build(spec);
        ModelBaseHandleData *base = ModelData(model)->base;
        // A pack-drawing base files even rigid lists under kind 1, the four-bone kind.
        const int kind = c.pack ? 1 : 0;
        EXPECT_EQ(base->bufferCount[kind][0][0], c.records);
        EXPECT_EQ(base->vertexBufferRecordCount, c.records);
        ModelVertexBufferRecord *first = base->firstBuffer[kind][0][0];
        ASSERT_NE(first, nullptr);
        // Opening a new record must not leave an empty one in front: the first record always holds
        // list 0.
        EXPECT_GT(first->vertexCount, 0) << "no empty record stays";
        EXPECT_EQ(base->triangleLists[0].buffer, first);
        if (c.secondRecordList >= 0) {
            const ModelTriangleListBase &opener = base->triangleLists[c.secondRecordList];
            EXPECT_EQ(opener.buffer, first->next);
            EXPECT_EQ(first->next->previous, first);
            EXPECT_EQ(base->lastBuffer[kind][0][0], first->next);
            // The list that opens a new record starts at vertex 0 and index 0 of that record, not
            // after the previous list.
            EXPECT_EQ(opener.firstVertex, 0);
            EXPECT_EQ(opener.firstIndex, 0);
        } else if (c.lists.size() > 1) {
            EXPECT_EQ(base->triangleLists[1].buffer, first);
            // Lists sharing a record are packed back to back. List 1 starts after list 0's
            // vertices times its copies: 3 × 26 = 78 in the index cases.
            EXPECT_EQ(base->triangleLists[1].firstVertex, base->triangleLists[0].vertexCount * c.lists[0].copies);
        }
        DeleteHandle(model, 0, 0);
    }
}

TEST_F(ModelD3D9, PackDrawingWritesCopiesWithTheirOwnBonesAndIndices) {
    ModelSpec spec;
    spec.packDraw = true;
    spec.matrices = 2;
    GeometrySpec rigid = Square(1, 0, 0);
    rigid.lists[0].outline = {0, 1, 2, 3};
    rigid.lists[0].copies = 3;
    GeometrySpec skinned = Square(1, 1, 0);
    skinned.lists[0].palette = {0, 1};
    skinned.lists[0].bones[2] = {1, 0, 0, 0, 0, 0, 0, 0};
    skinned.lists[0].copies = 2;
    skinned.mesh = 1;
    spec.meshes = {MeshSpec{}, MeshSpec{}};
    spec.geometry = {rigid, skinned};
    const DxHandleValue model = Build(spec);
    ModelBaseHandleData *base = ModelData(model)->base;
    ModelVertexBufferRecord *record = base->firstBuffer[1][0][0];
    ASSERT_NE(record, nullptr);
    // Pack drawing puts the rigid list under the four-bone key too, so both lists share one
    // record.
    EXPECT_EQ(base->vertexBufferRecordCount, 1) << "both go to the four-bone key";
    const ModelTriangleListBase &a = base->triangleLists[0];
    const ModelTriangleListBase &b = base->triangleLists[1];
    // 4 vertices × 3 rigid copies + 4 × 2 skinned copies = 20. Indices: 6 × 3 triangles and 4 × 3
    // outline for the rigid list give 30, and 6 × 2 for the skinned list give 12.
    EXPECT_EQ(record->vertexCount, 12 + 8);
    EXPECT_EQ(record->indexCount, 30 + 12);
    EXPECT_EQ(a.firstOutlineIndex, 18) << "outline after the three copies of the triangles";
    // The skinned list begins after the rigid list's 12 vertices and 30 indices.
    EXPECT_EQ(b.firstVertex, 12);
    EXPECT_EQ(b.firstIndex, 30);

    // 52 bytes per vertex, the four-bone stride with no coordinate sets from the key table.
    const std::vector<uint8_t> vertices = ReadBuffer(record->vertexBuffer, 20u * 52);
    for (int k = 0; k < 3; ++k) {
        // Vertex 2 of copy k, with its first bone byte at 12, first weight at 16 and x at 0. Rigid
        // copy k is expected to name 3k: 0, 3 and 6.
        const size_t at = (static_cast<size_t>(k) * 4 + 2) * 52;
        EXPECT_EQ(vertices[at + 12], 3 * k) << "rigid copy " << k << " names its own matrix";
        EXPECT_EQ(At<float>(vertices, at + 16), 1.0f);
        EXPECT_EQ(At<float>(vertices, at), 1.0f) << "the copies are the same vertices";
    }
    // Skinned copy 1 adds 3 x 1 x M (M = 2) to every bone byte; bone 1 is 3 in copy 0.
    EXPECT_EQ(vertices[(12 + 2) * 52 + 12], 3);
    EXPECT_EQ(vertices[(12 + 4 + 2) * 52 + 12], 9);
    EXPECT_EQ(vertices[(12 + 4 + 0) * 52 + 13], 6);

    const std::vector<uint8_t> bytes = ReadBuffer(record->indexBuffer, 42u * 2);
    std::vector<uint16_t> indices(42);
    std::memcpy(indices.data(), bytes.data(), bytes.size());
    // The rigid triangles advance by 4 per copy, followed by the rigid outline for copies 0 to 2
    // as 0 to 11. The skinned indices restart at 0, because they count from that list's
    // firstVertex, 12, and not from the start of the record.
    const std::vector<uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5,  6,  4, 6, 7, 8, 9, 10, 8, 10, 11, 0, 1, 2,
                                            3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 0, 2, 3,  4, 5,  6,  4, 6, 7};
    EXPECT_EQ(indices, expected);
}

TEST_F(ModelD3D9, BadCountsAndBoneBytesKeepAListOutOfTheBuffers) {
    struct Case {
        const char *name;
        // A capture-free lambda that damages one record after building and before setup, so setup
        // must reject the list.
        void (*spoil)(ModelBaseHandleData *, ModelTriangleListBase &);
    };
    const Case cases[] = {
        {"negative index count", [](ModelBaseHandleData *, ModelTriangleListBase &l) { l.indexCount = -3; }},
        {"nine coordinate sets", [](ModelBaseHandleData *, ModelTriangleListBase &l) { l.mesh->uvSetCount = 9; }},
        {"list vertex past the mesh",
         [](ModelBaseHandleData *, ModelTriangleListBase &l) { l.meshVertexIndex[2] = 4; }},
        {"bone byte past the palette",
         [](ModelBaseHandleData *, ModelTriangleListBase &l) {
             // Aligns the list's positions block up to 16 bytes, as the instance-block test does,
             // and sets one byte the case takes as a bone byte to 1. That is past the single-entry
             // palette {0}.
             uint8_t *entries =
                 reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(l.positions) + 15) & ~uintptr_t{15});
             entries[48 + 44] = 1;
         }},
        {"copies whose bone registers pass a byte",
         [](ModelBaseHandleData *b, ModelTriangleListBase &l) {
             b->packDraw = 1;
             // With one matrix, copy k adds 3k to the bone bytes, so the last of 87 copies would
             // need 3 × 86 = 258, which does not fit in a byte.
             l.packCopyCount = 87;
         }},
        {"copies whose indices pass 16 bits",
         [](ModelBaseHandleData *b, ModelTriangleListBase &l) {
             // 1,000 x 66 copies pass 65,536 while the bone registers still fit.
             b->packDraw = 1;
             l.vertexCount = 1000;
             // 1,000 × 66 = 66,000 vertices, past 65,536. The last copy's bone offset, 3 × 65 =
             // 195, still fits.
             l.packCopyCount = 66;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec spec;
        spec.matrices = 1;
        spec.geometry = {Square(1, 1)};
        DxHandleValue baseHandle = -1;
        const DxHandleValue model = Build(spec, &baseHandle, false);
        ModelBaseHandleData *base = ModelData(model)->base;
        c.spoil(base, base->triangleLists[0]);
        const int before = GpuLiveObjectCount(GpuObjectKind::Buffer);
        EXPECT_EQ(MV1_D3D9_SetupModelBaseVertexBuffers(baseHandle, 1, 0), 0);
        EXPECT_EQ(base->triangleLists[0].buffer, nullptr);
        EXPECT_EQ(base->vertexBufferRecordCount, 0);
        // A rejected list makes no device object and leaves no record.
        EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), before);
        base->packDraw = 0;
        DeleteHandle(model, 0, 0);
    }
}

TEST_F(ModelD3D9, SetUpOnceReleaseOnceAndBadHandles) {
    ModelSpec spec;
    spec.geometry = {Square(1)};
    DxHandleValue baseHandle = -1;
    const DxHandleValue model = Build(spec, &baseHandle, false);
    ModelBaseHandleData *base = ModelData(model)->base;
    const int start = GpuLiveObjectCount(GpuObjectKind::Buffer);
    // A byte copy of the base, compared afterwards, shows that releasing buffers never set up
    // touches no field.
    ModelBaseHandleData untouched = *base;
    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseVertexBuffers(baseHandle), 0) << "never set up";
    EXPECT_EQ(std::memcmp(&untouched, base, sizeof untouched), 0) << "and nothing touched";

    EXPECT_EQ(MV1_D3D9_SetupModelBaseVertexBuffers(baseHandle, 1, 0), 0);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), start + 2);
    ModelVertexBufferRecord *record = base->triangleLists[0].buffer;
    // A second setup is a no-op: same object count and same record pointer.
    EXPECT_EQ(MV1_D3D9_SetupModelBaseVertexBuffers(baseHandle, 1, 0), 0);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), start + 2) << "set up twice, made once";
    EXPECT_EQ(base->triangleLists[0].buffer, record);

    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseVertexBuffers(baseHandle), 0);
    EXPECT_EQ(base->buffersSetUp, 0);
    EXPECT_EQ(base->triangleLists[0].buffer, nullptr);
    // Key 2, the key of the square's single coordinate set, is emptied along with the list's
    // record pointer.
    EXPECT_EQ(base->firstBuffer[0][0][2], nullptr);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), start);

    // Each entry point checks the handle's type. A handle other than this base, or a base handle
    // given to a per-model or shape function, returns -1.
    EXPECT_EQ(MV1_D3D9_SetupModelBaseVertexBuffers(baseHandle + 1, 1, 0), -1);
    EXPECT_EQ(MV1_D3D9_ReleaseModelBaseVertexBuffers(model), -1) << "a Model is not a ModelBase";
    EXPECT_EQ(MV1_D3D9_SetupModelVertexBuffers(baseHandle, 0), -1);
    EXPECT_EQ(MV1_D3D9_ReleaseModelVertexBuffers(baseHandle), -1);
    EXPECT_EQ(MV1_D3D9_UpdateShapeVertices(baseHandle), -1);
}

TEST_F(ModelD3D9, PerModelBuffersOnlyForShapeDeformedLists) {
    ModelSpec spec;
    spec.geometry = {Square(1)};
    DxHandleValue baseHandle = -1;
    const DxHandleValue plain = Build(spec, &baseHandle);
    ModelHandleData *data = ModelData(plain);
    // Clears both dirty flags first, so the checks below show whether setup set them.
    data->shapeDirty = 0;
    data->frames[0].shapeDirty = 0;
    const int before = GpuLiveObjectCount(GpuObjectKind::Buffer);
    // A model whose lists are not shape-deformed gets no per-model buffer, and its dirty flags
    // stay clear.
    EXPECT_EQ(MV1_D3D9_SetupModelVertexBuffers(plain, 0), 0);
    EXPECT_EQ(data->triangleLists[0].device.vertexBuffer, nullptr);
    EXPECT_EQ(data->shapeDirty, 0);
    EXPECT_EQ(data->frames[0].shapeDirty, 0);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), before);

    ShapeRig rig;
    rig.Attach(data, 1, 0, 0);
    // After Attach marks mesh 0 shape-deformed, setup gives the list its own vertex buffer. It
    // marks both dirty flags so the next update fills it.
    EXPECT_EQ(MV1_D3D9_SetupModelVertexBuffers(plain, 0), 0);
    EXPECT_NE(data->triangleLists[0].device.vertexBuffer, nullptr);
    EXPECT_EQ(data->shapeDirty, 1);
    EXPECT_EQ(data->frames[0].shapeDirty, 1);
    // The per-model copy adds a single device object, not a vertex and index pair.
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), before + 1);
    EXPECT_EQ(MV1_D3D9_ReleaseModelVertexBuffers(plain), 0);
    EXPECT_EQ(data->triangleLists[0].device.vertexBuffer, nullptr);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), before);
}

// ---------------------------------------------------------------------------
// Shape update

TEST_F(ModelD3D9, ShapeRatesApplyFromTheBasePositions) {
    struct Step {
        const char *name;
        int mode;
        float rate;
        bool shapesOff;
        // x of list vertex 1: its base is 1 and the rig moves x by 2, so x = 1 + 2 × rate when a
        // shape applies.
        float x; // of list vertex 1, based at 1
    };
    // The steps run in order on one model. Each result comes from the base positions, not from the
    // previous step, so repeating rate 0.5 stays at 2.0 and dropping to 0.25 gives 1 + 0.5 = 1.5.
    const Step steps[] = {
        {"rate 0.5 of (2, 0, 0)", 1, 0.5f, false, 2.0f},
        {"the same again does not accumulate", 1, 0.5f, false, 2.0f},
        {"mode 0 takes the own rate too", 0, 0.25f, false, 1.5f},
        {"a rate of 5e-8 leaves the base", 1, 5e-8f, false, 1.0f},
        {"mode 2 is ignored", 2, 1.0f, false, 1.0f},
        {"back to 0.5", 1, 0.5f, false, 2.0f},
        {"shapes off restores the base", 1, 0.5f, true, 1.0f},
    };
    ModelSpec spec;
    spec.geometry = {Square(1, 0, 1)};
    DxHandleValue baseHandle = -1;
    const DxHandleValue model = Build(spec, &baseHandle, false);
    ModelHandleData *data = ModelData(model);
    ShapeRig rig;
    rig.Attach(data, 2, 0, 0);
    // The full device setup makes the shared buffers and, because the mesh is now shape-deformed,
    // the list's own buffer.
    ASSERT_EQ(ModelPlatform_SetupModelBaseDeviceResources(baseHandle, 1, 0), 0);
    void *own = data->triangleLists[0].device.vertexBuffer;
    ASSERT_NE(own, nullptr);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        rig.state.mode = s.mode;
        rig.state.rate = s.rate;
        data->shapesOff = s.shapesOff ? 1 : 0;
        ShapeRig::MarkDirty(data);
        EXPECT_EQ(ModelPlatform_UpdateModelShapeVertices(model), 0);
        EXPECT_EQ(data->shapeDirty, 0);
        EXPECT_EQ(data->frames[0].shapeDirty, 0);
        // 96 bytes per vertex: one coordinate set, keyed as two.
        const std::vector<uint8_t> bytes = ReadBuffer(own, 4u * 96);
        EXPECT_FLOAT_EQ(At<float>(bytes, 96), s.x);
        EXPECT_FLOAT_EQ(At<float>(bytes, 96 + 4), -1.0f);
        // Vertex 0 starts at x = -1, so it lands at -1 + 2 × rate, which is s.x - 2: 0 for rate
        // 0.5.
        EXPECT_FLOAT_EQ(At<float>(bytes, 0), s.x - 2.0f);
        // Everything else of the vertex is the shared buffer's.
        const std::vector<uint8_t> shared = ReadBuffer(data->base->triangleLists[0].buffer->vertexBuffer, 4u * 96);
        // Bytes 12 to 63 (normal, colours and both set slots) must equal the shared buffer's copy;
        // only the position differs.
        EXPECT_EQ(std::memcmp(bytes.data() + 96 + 12, shared.data() + 96 + 12, 64 - 12), 0);
        EXPECT_EQ(At<float>(shared, 96), 1.0f) << "the shared buffer keeps the base";
        EXPECT_EQ(At<float>(bytes, 96 + 48), 0.25f) << "the one set written twice";
    }
    // Without a dirty mark nothing is rewritten.
    rig.state.rate = 1.0f;
    data->shapesOff = 0;
    // The last step left x at 1. With no dirty mark, rate 1 is not applied, where an update would
    // have written 3.
    EXPECT_EQ(MV1_D3D9_UpdateShapeVertices(model), 0);
    EXPECT_FLOAT_EQ(At<float>(ReadBuffer(own, 4u * 96), 96), 1.0f);
}

TEST_F(ModelD3D9, ShapeUpdateWritesBoneBytesTimesThreeAndAFailedLockKeepsTheData) {
    ModelSpec spec;
    spec.matrices = 6;
    GeometrySpec geometry = Square(1, 1, 0);
    // Six matrices with a six-entry palette, so list vertex 1's bones 5 and 2 are valid.
    geometry.lists[0].palette = {0, 1, 2, 3, 4, 5};
    geometry.lists[0].bones[1] = {5, 2, 0, 0, 0, 0, 0, 0};
    geometry.lists[0].weights[1] = {0.75f, 0.25f, 0, 0, 0, 0, 0, 0};
    spec.geometry = {geometry};
    DxHandleValue baseHandle = -1;
    const DxHandleValue model = Build(spec, &baseHandle, false);
    ModelHandleData *data = ModelData(model);
    ShapeRig rig;
    rig.Attach(data, 0, 4, 0);
    ASSERT_EQ(ModelPlatform_SetupModelBaseDeviceResources(baseHandle, 1, 0), 0);
    auto *own = static_cast<IDirect3DBuffer9 *>(data->triangleLists[0].device.vertexBuffer);
    ASSERT_NE(own, nullptr);
    rig.state.rate = 0.5f;
    // No MarkDirty is needed here: the device setup marked the new per-model buffer dirty.
    ASSERT_EQ(MV1_D3D9_UpdateShapeVertices(model), 0);
    std::vector<uint8_t> bytes = ReadBuffer(own, 4u * 52);
    // Bone bytes are written as three times the palette entry: bone 5 becomes 15 and bone 2
    // becomes 6. Both weights follow as floats.
    EXPECT_EQ(bytes[52 + 12], 15) << "bone 5";
    EXPECT_EQ(bytes[52 + 13], 6);
    EXPECT_EQ(At<float>(bytes, 52 + 16), 0.75f);
    EXPECT_EQ(At<float>(bytes, 52 + 20), 0.25f);
    // Vertex 1's y is -1 + 4 × 0.5 = 1.
    EXPECT_FLOAT_EQ(At<float>(bytes, 52 + 4), 1.0f);

    // A lock that fails (the buffer is held locked) leaves the previous vertices.
    void *held = nullptr;
    // Locking the buffer here, with no flags, makes the update's own lock fail while the lock is
    // held.
    ASSERT_EQ(D3D9Buffer_Lock(own, 0, 0, &held, 0), D3D_OK);
    rig.state.rate = 1.0f;
    ShapeRig::MarkDirty(data);
    // The update still returns 0. The buffer keeps the bytes read above, while the work positions
    // move to -1 + 4 × 1 = 3.
    EXPECT_EQ(MV1_D3D9_UpdateShapeVertices(model), 0);
    D3D9Buffer_Unlock(own);
    EXPECT_EQ(ReadBuffer(own, 4u * 52), bytes);
    EXPECT_FLOAT_EQ(rig.work[1 * 6 + 1], 3.0f) << "the work positions moved on";
    // Once unlocked, another dirty mark writes the moved y, 3, into the buffer.
    ShapeRig::MarkDirty(data);
    EXPECT_EQ(MV1_D3D9_UpdateShapeVertices(model), 0);
    EXPECT_FLOAT_EQ(At<float>(ReadBuffer(own, 4u * 52), 52 + 4), 3.0f);
}

TEST_F(ModelD3D9, ListsWithoutTheirOwnBufferGetTheirPositionsInTheInstanceBlock) {
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        ModelSpec spec;
        spec.matrices = 1;
        spec.geometry = {Square(1, kind, 0)};
        DxHandleValue baseHandle = -1;
        const DxHandleValue model = Build(spec, &baseHandle, false);
        ModelHandleData *data = ModelData(model);
        ShapeRig rig;
        rig.Attach(data, 0, 0, 1);
        rig.state.rate = 1.0f;
        // No device buffers: the list draws from its instance block.
        const int entry = kind == 0 ? 32 : 64;
        const int offset = kind == 0 ? 0 : 48;
        // 16 spare bytes let the entries start at the next 16-byte boundary inside the vector, as
        // the update expects.
        std::vector<uint8_t> block(16 + 4 * static_cast<size_t>(entry), 0);
        data->triangleLists[0].positions = block.data();
        ShapeRig::MarkDirty(data);
        ASSERT_EQ(MV1_D3D9_UpdateShapeVertices(model), 0);
        const size_t start = ((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15}) -
                             reinterpret_cast<uintptr_t>(block.data());
        // Vertex 3, corner (-1, 1), moved 1 along z, must read (-1, 1, 1).
        const size_t vertex3 = start + 3 * static_cast<size_t>(entry) + offset;
        EXPECT_FLOAT_EQ(At<float>(block, vertex3), -1.0f);
        EXPECT_FLOAT_EQ(At<float>(block, vertex3 + 4), 1.0f);
        EXPECT_FLOAT_EQ(At<float>(block, vertex3 + 8), 1.0f);
        // The block belongs to the test's vector, so the list's pointer is cleared before the
        // model is deleted.
        data->triangleLists[0].positions = nullptr;
        DeleteHandle(model, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Vertex image and outline

TEST_F(ModelD3D9, VertexImageAndOutlineAreBuiltOnce) {
    for (int sets : {0, 2}) {
        SCOPED_TRACE(sets);
        ModelSpec spec;
        spec.materials[0].outlineWidth = 0.5f;
        spec.geometry = {Square(1, 0, sets)};
        spec.geometry[0].vertices[2].normal[0] = 0.6f;
        spec.geometry[0].vertices[2].normal[2] = -0.8f;
        const DxHandleValue model = Build(spec, nullptr, false);
        ModelTriangleListBase *list = &ModelData(model)->base->triangleLists[0];
        ASSERT_TRUE(MV1_D3D9_SetupVertexImage(list));
        // The system image uses 16 bytes per set slot plus 64 for the rest: 64 with no sets and 96
        // with two.
        const int stride = (sets + 4) * 16;
        EXPECT_EQ(list->systemVertexStride, stride);
        const uint8_t *image = MV1_D3D9_VertexImage(list);
        ASSERT_NE(image, nullptr);
        std::vector<uint8_t> bytes(image, image + 4 * stride);
        const size_t v2 = 2 * static_cast<size_t>(stride);
        // Vertex 2, corner (1, 1), keeps its position, its changed normal (x 0.6 at byte 12, z
        // -0.8 at byte 20) and its colours.
        EXPECT_EQ(At<float>(bytes, v2), 1.0f);
        EXPECT_EQ(At<float>(bytes, v2 + 4), 1.0f);
        EXPECT_EQ(At<float>(bytes, v2 + 12), 0.6f);
        EXPECT_EQ(At<float>(bytes, v2 + 20), -0.8f);
        EXPECT_EQ(At<uint32_t>(bytes, v2 + 24), 0x80102032u);
        EXPECT_EQ(At<uint32_t>(bytes, v2 + 28), 0x01405060u);
        if (sets == 2) {
            const float second[4] = {0.75f, 0.25f, 1, 1};
            EXPECT_EQ(std::memcmp(bytes.data() + v2 + 48, second, 16), 0);
        }
        // A second call keeps the block and its stride.
        list->mesh->uvSetCount = 1;
        ASSERT_TRUE(MV1_D3D9_SetupVertexImage(list));
        EXPECT_EQ(MV1_D3D9_VertexImage(list), image);
        EXPECT_EQ(list->systemVertexStride, stride);
        list->mesh->uvSetCount = sets;

        ASSERT_TRUE(MV1_D3D9_SetupOutlinePositions(list));
        const uint8_t *outline = MV1_D3D9_OutlinePositions(list);
        ASSERT_NE(outline, nullptr);
        // Outline entries are four floats each, starting at the next 16-byte boundary of the
        // block.
        const auto *entries =
            reinterpret_cast<const float *>((reinterpret_cast<uintptr_t>(outline) + 15) & ~uintptr_t{15});
        // Position plus normal times the width 0.5. Vertex 2 moves to x 1 + 0.6 × 0.5 = 1.3 and z
        // -0.8 × 0.5 = -0.4. Vertex 0, with normal (0, 0, -1), goes to z -0.5.
        EXPECT_FLOAT_EQ(entries[2 * 4 + 0], 1.0f + 0.3f);
        EXPECT_FLOAT_EQ(entries[2 * 4 + 1], 1.0f);
        EXPECT_FLOAT_EQ(entries[2 * 4 + 2], -0.4f);
        EXPECT_FLOAT_EQ(entries[0 * 4 + 2], -0.5f);
        ASSERT_TRUE(MV1_D3D9_SetupOutlinePositions(list));
        EXPECT_EQ(MV1_D3D9_OutlinePositions(list), outline);

        // Releasing the list's work frees both blocks and clears the two back-end words that held
        // them.
        EXPECT_EQ(MV1_D3D9_ReleaseTriangleListWork(list), 0);
        EXPECT_EQ(list->backEndWord1, nullptr);
        EXPECT_EQ(list->backEndWord2, nullptr);
        DeleteHandle(model, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Software toon lighting

struct V3 {
    double x, y, z;
};
V3 Sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double DotD(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Unit(V3 a) {
    const double l = std::sqrt(DotD(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
// Turns a direction into view space with the upper 3×3 of the view matrix, treating the vector as
// a row: v × M.
V3 ViewDir(V3 a) {
    const Matrix4x4F &m = Transforms.view.f;
    return {a.x * m.m[0][0] + a.y * m.m[1][0] + a.z * m.m[2][0], a.x * m.m[0][1] + a.y * m.m[1][1] + a.z * m.m[2][1],
            a.x * m.m[0][2] + a.y * m.m[1][2] + a.z * m.m[2][2]};
}
// Adds row 3 of the view matrix, its translation, to the rotated point.
V3 ViewPoint(V3 a) {
    const Matrix4x4F &m = Transforms.view.f;
    const V3 d = ViewDir(a);
    return {d.x + m.m[3][0], d.y + m.m[3][1], d.z + m.m[3][2]};
}

struct Expected {
    // Colours are on the 0 to 255 scale of the image bytes. set1 is the ramp coordinate, and set2u
    // and set2v are the second set's coordinates.
    double diffuse[3], specular[3];
    double set1, set2u, set2v;
};

// The lighting of one vertex as the formulas give it, in doubles, from the
// lights, material and ambient the test set.
Expected Evaluate(V3 p, V3 n, int type, const std::vector<D3DLIGHT9> &lights, const D3DMATERIAL9 &material,
                  const double global[3], const double baseDiffuse[3], const double baseSpecular[3]) {
    const V3 nv = ViewDir(n);
    const V3 pv = ViewPoint(p);
    // The camera sits at the view-space origin, so the eye direction from a vertex is its negated,
    // normalised view position.
    const V3 eye = Unit({-pv.x, -pv.y, -pv.z});
    double ramp = 0, dsum[3] = {}, asum[3] = {}, lit[3] = {}, total[3] = {}, spec[3] = {};
    for (const D3DLIGHT9 &l : lights) {
        double lambert = 0, a = 1;
        V3 lv{};
        const V3 dir{l.Direction.x, l.Direction.y, l.Direction.z};
        // Type 3, directional: light falls along Direction, so lambert is -dir·n, and there is no
        // attenuation.
        if (l.Type == 3) {
            lambert = std::max(0.0, -DotD(dir, n));
            lv = ViewDir(dir);
        } else {
            const V3 d = Sub({l.Position.x, l.Position.y, l.Position.z}, p);
            const double dist = std::sqrt(DotD(d, d));
            const V3 u{d.x / dist, d.y / dist, d.z / dist};
            lambert = std::max(0.0, DotD(u, n));
            // With Light()'s terms 0.5, 0.1 and 0.01, a vertex 5 units away gets 1 / (0.5 + 0.5 +
            // 0.25) = 0.8.
            a = 1.0 / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
            if (l.Type == 2) {
                // The spot cone scales linearly from 0 at cos(Phi/2) to 1 at cos(Theta/2). With
                // Light()'s 0.6 and 1.6 those are 0.955 and 0.697, so c = 0.8 gives about 0.40.
                // The 1e-7 floor keeps Theta equal to Phi from dividing by zero.
                const double c = -DotD(Unit(dir), u);
                const double ct = std::cos(l.Theta / 2.0), cp = std::cos(l.Phi / 2.0);
                double cone = c < cp ? 0.0 : (c > ct ? 1.0 : (c - cp) / std::max(ct - cp, 1e-7));
                a *= cone;
            }
            // lv is the direction the light travels at the vertex, in view space.
            lv = ViewDir({-u.x, -u.y, -u.z});
        }
        // Rows: the light's diffuse, its ambient times the material ambient, and its specular.
        const double colour[3][3] = {
            {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b},
            {l.Ambient.r * material.Ambient.r, l.Ambient.g * material.Ambient.g, l.Ambient.b * material.Ambient.b},
            {l.Specular.r, l.Specular.g, l.Specular.b}};
        for (int c = 0; c < 3; ++c) {
            // Type 2 sums the colours without lambert or attenuation, which go into the ramp only.
            // Other types weight the diffuse by lambert × attenuation and attenuate the ambient
            // too.
            if (type == 2) {
                dsum[c] += colour[0][c];
                asum[c] += colour[1][c];
            } else {
                lit[c] += colour[0][c] * lambert * a;
                total[c] += (colour[0][c] * lambert + colour[1][c]) * a;
            }
        }
        ramp += lambert * a;
        // A Blinn half vector between the eye and the direction toward the light. Point and spot
        // highlights are attenuated; directional ones are not.
        const V3 h = Unit(Sub(eye, lv));
        double s = std::max(0.0, std::pow(DotD(nv, h), static_cast<double>(material.Power)));
        if (l.Type != 3) {
            s *= a;
        }
        for (int c = 0; c < 3; ++c) {
            spec[c] += colour[2][c] * s;
        }
    }
    Expected e{};
    if (type == 2) {
        for (int c = 0; c < 3; ++c) {
            // Type 2 diffuse is the base colour times the summed light diffuse, plus the ambient
            // sums and global ambient scaled to bytes, kept just under 255. Specular is the base
            // times the clamped sum.
            e.diffuse[c] = std::clamp(baseDiffuse[c] * dsum[c] + (asum[c] + global[c]) * 255.0, 0.0, 254.9999);
            e.specular[c] = std::clamp(baseSpecular[c] * std::clamp(spec[c], 0.0, 254.9999), 0.0, 254.9999);
        }
        e.set1 = ramp;
        // Sphere-map coordinates from the view normal: nx 0.6 gives u 0.8, and ny 0.6 gives v 0.2.
        e.set2u = 0.5 + 0.5 * nv.x;
        e.set2v = 0.5 - 0.5 * nv.y;
    } else {
        // Scales each channel by the largest, so (0.9, 0.45, 0.3) becomes (1, 0.5, 0.333). A
        // near-zero sum or a grey colour gives 1 in every channel, keeping the base colour.
        auto hue = [](const double s[3], double out[3]) {
            const double top = std::max({s[0], s[1], s[2]}), bottom = std::min({s[0], s[1], s[2]});
            for (int c = 0; c < 3; ++c) {
                out[c] = (s[0] + s[1] + s[2] < 1e-5 || top - bottom < 1e-5) ? 1.0 : s[c] / top;
            }
        };
        double litHue[3], specHue[3];
        hue(lit, litHue);
        hue(spec, specHue);
        for (int c = 0; c < 3; ++c) {
            total[c] += global[c];
            e.diffuse[c] = baseDiffuse[c] * litHue[c];
            e.specular[c] = baseSpecular[c] * specHue[c];
        }
        // Other types put the brightness into the coordinates: the largest total channel including
        // global ambient, and the largest specular channel for both coordinates of set 2.
        e.set1 = std::max({total[0], total[1], total[2]});
        e.set2u = e.set2v = std::max({spec[0], spec[1], spec[2]});
    }
    return e;
}

// Every light gets the same specular, ambient, attenuation and cone. Only its type, place,
// direction and diffuse colour vary per case.
D3DLIGHT9 Light(int type, V3 position, V3 direction, float r, float g, float b) {
    D3DLIGHT9 l{};
    l.Type = type;
    l.Diffuse = {r, g, b, 1};
    l.Specular = {0.5f, 0.25f, 1.0f, 1};
    l.Ambient = {0.2f, 0.1f, 0.3f, 1};
    l.Position = {static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z)};
    l.Direction = {static_cast<float>(direction.x), static_cast<float>(direction.y), static_cast<float>(direction.z)};
    l.Range = 100;
    l.Attenuation0 = 0.5f;
    l.Attenuation1 = 0.1f;
    l.Attenuation2 = 0.01f;
    l.Theta = 0.6f;
    l.Phi = 1.6f;
    return l;
}

class ModelD3D9Lighting : public ModelD3D9 {
protected:
    void SetLights(const std::vector<D3DLIGHT9> &lights) {
        // Switches off all eight slots first, so lights from an earlier case in the same test
        // cannot remain enabled.
        for (int i = 0; i < 8; ++i) {
            Graphics_D3D9_EnableLight(i, 0);
        }
        for (size_t i = 0; i < lights.size(); ++i) {
            ASSERT_EQ(Graphics_D3D9_SetLight(static_cast<int>(i), lights[i]), 0);
            ASSERT_EQ(Graphics_D3D9_EnableLight(static_cast<int>(i), 1), 0);
        }
    }

    void SetMaterial(const D3DMATERIAL9 &material, const float global[3]) {
        for (int c = 0; c < 3; ++c) {
            // The global ambient is stored before the material is set and the light colours are
            // recomputed.
            D3D9Lights.ambient[c] = global[c];
        }
        ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
        Graphics_D3D9_UpdateLightColors();
    }

    // A mesh of five rigid vertices with varied normals, image built, lit and
    // compared vertex by vertex with Evaluate.
    void Check(int type, const std::vector<D3DLIGHT9> &lights, bool vertexColours, const Matrix4x4F *matrix,
               bool sphere = false) {
        // Material, global ambient and camera are the same for every call. The camera at (1, 2,
        // -10) gives the view matrix a rotation, so the view-space terms differ from the
        // world-space ones.
        const float global[3] = {0.1f, 0.05f, 0.2f};
        D3DMATERIAL9 material{};
        material.Diffuse = {0.8f, 0.6f, 0.4f, 0.9f};
        material.Ambient = {0.5f, 0.5f, 0.5f, 1};
        material.Specular = {0.3f, 0.7f, 0.9f, 1};
        material.Emissive = {0.05f, 0, 0.1f, 0};
        material.Power = 8;
        SetMaterial(material, global);
        SetLights(lights);
        SetCameraPositionAndTargetD({1, 2, -10}, {0, 0, 0}, {0, 1, 0});

        ModelSpec spec;
        spec.materials[0].type = type;
        GeometrySpec geometry;
        geometry.uvSets = 1;
        geometry.useVertexDiffuse = vertexColours;
        // Each row is a position then a normal. Vertex 3 has a sideways normal and vertex 4 faces
        // +z, away from the lights that shine along +z, so it gets no lambert term. Only three are
        // indexed, but all five are lit and checked.
        const float points[5][6] = {{0, 0, 0, 0, 0, -1},
                                    {1, 0, 0, 0.6f, 0, -0.8f},
                                    {0, 1, 0.5f, 0, 0.8f, -0.6f},
                                    {-1, -1, 0, -0.6f, -0.8f, 0},
                                    {2, 0.5f, -1, 0, 0, 1}};
        TriangleListSpec list;
        for (int i = 0; i < 5; ++i) {
            MeshVertexSpec vertex;
            std::memcpy(vertex.position, points[i], 12);
            std::memcpy(vertex.normal, points[i] + 3, 12);
            vertex.diffuse = 0xFF00FF00u + static_cast<uint32_t>(i * 0x102030);
            vertex.specular = 0xFF804020u;
            geometry.vertices.push_back(vertex);
            list.vertices.push_back(i);
        }
        list.indices = {0, 1, 2};
        geometry.lists = {list};
        spec.geometry = {geometry};
        const DxHandleValue model = Build(spec, nullptr, false);
        ModelBaseHandleData *base = ModelData(model)->base;
        // Sphere map 0 asks for the sphere coordinates in set 2. With -1 the type-2 check skips
        // them.
        base->materials[0].sphereMapTexture = sphere ? 0 : -1;
        ModelTriangleListBase *tl = &base->triangleLists[0];
        ASSERT_TRUE(MV1_D3D9_SetupVertexImage(tl));
        MV1_D3D9_LightVertexImage(tl, 1, matrix);
        const uint8_t *image = MV1_D3D9_VertexImage(tl);
        const int stride = tl->systemVertexStride;

        // The global ambient register: the ambient through the material's, plus its emissive colour.
        const double globalAmbient[3] = {global[0] * material.Ambient.r + material.Emissive.r,
                                         global[1] * material.Ambient.g + material.Emissive.g,
                                         global[2] * material.Ambient.b + material.Emissive.b};
        // The material colours as whole bytes, as the image holds them: 0.8 × 255 floors to 204.
        const double materialDiffuse[3] = {std::floor(0.8 * 255), std::floor(0.6 * 255), std::floor(0.4 * 255)};
        const double materialSpecular[3] = {std::floor(0.3 * 255), std::floor(0.7 * 255), std::floor(0.9 * 255)};
        for (int v = 0; v < 5; ++v) {
            SCOPED_TRACE(v);
            V3 p{points[v][0], points[v][1], points[v][2]};
            V3 n{points[v][3], points[v][4], points[v][5]};
            // When a matrix is passed, the expected position is p × M plus row 3, and the normal
            // goes through the 3×3 and is renormalised.
            if (matrix != nullptr) {
                const auto &m = matrix->m;
                p = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                     p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                     p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
                n = Unit({n.x * m[0][0] + n.y * m[1][0] + n.z * m[2][0], n.x * m[0][1] + n.y * m[1][1] + n.z * m[2][1],
                          n.x * m[0][2] + n.y * m[1][2] + n.z * m[2][2]});
            }
            const uint32_t colour = 0xFF00FF00u + static_cast<uint32_t>(v * 0x102030);
            // The vertex colour's red, green and blue from bits 16, 8 and 0, used as the base
            // diffuse when vertex colours are on.
            const double own[3] = {static_cast<double>((colour >> 16) & 0xFF),
                                   static_cast<double>((colour >> 8) & 0xFF), static_cast<double>(colour & 0xFF)};
            const Expected e = Evaluate(p, n, type, lights, material, globalAmbient,
                                        vertexColours ? own : materialDiffuse, materialSpecular);
            const uint8_t *out = image + static_cast<size_t>(v) * stride;
            for (int c = 0; c < 3; ++c) {
                // The image stores each colour as blue, green, red, alpha, so channel c (0 for
                // red) is at 26 - c for diffuse and at 30 - c for specular.
                EXPECT_NEAR(out[26 - c], e.diffuse[c], 1.0) << "diffuse channel " << c;
                EXPECT_NEAR(out[30 - c], e.specular[c], 1.0) << "specular channel " << c;
            }
            // Alpha is not lit: the vertex colour's 0xFF, or the material's 0.9 × 255 truncated to
            // 229.
            EXPECT_EQ(out[27], vertexColours ? 0xFF : static_cast<int>(0.9f * 255)) << "diffuse alpha";
            EXPECT_EQ(out[31], 255) << "specular alpha";
            float uv[4];
            // The ramp set sits at byte 48 with u equal to v, and set 2 at byte 64.
            std::memcpy(uv, out + 48, 8);
            std::memcpy(uv + 2, out + 64, 8);
            EXPECT_NEAR(uv[0], e.set1, 1e-4);
            EXPECT_EQ(uv[0], uv[1]);
            if (type != 2 || sphere) {
                EXPECT_NEAR(uv[2], e.set2u, 1e-4);
                EXPECT_NEAR(uv[3], e.set2v, 1e-4);
            }
        }
        DeleteHandle(model, 0, 0);
    }
};

TEST_F(ModelD3D9Lighting, ToonTypeTwoMatchesTheFormulasForEachLightKind) {
    struct Case {
        const char *name;
        std::vector<D3DLIGHT9> lights;
        bool vertexColours;
        bool sphere;
    };
    const Case cases[] = {
        {"directional", {Light(3, {0, 0, 0}, Unit({0.3, -0.4, 1}), 0.9f, 0.7f, 0.5f)}, false, false},
        {"point", {Light(1, {1, 2, -3}, {0, 0, 1}, 0.6f, 0.8f, 1.0f)}, false, true},
        {"spot", {Light(2, {0.5, 0.5, -4}, Unit({0, -0.05, 1}), 1.0f, 0.9f, 0.8f)}, true, false},
        {"three together",
         {Light(3, {0, 0, 0}, Unit({0.3, -0.4, 1}), 0.9f, 0.7f, 0.5f),
          Light(1, {1, 2, -3}, {0, 0, 1}, 0.6f, 0.8f, 1.0f),
          Light(2, {0.5, 0.5, -4}, Unit({0, -0.05, 1}), 1.0f, 0.9f, 0.8f)},
         false,
         true},
        {"no lights", {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Type 2, the ramp toon, checked for each light kind alone, for all three together and
        // with no lights.
        Check(2, c.lights, c.vertexColours, nullptr, c.sphere);
    }
}

TEST_F(ModelD3D9Lighting, OtherToonTypesKeepTheHueOfTheLitSums) {
    Matrix4x4F moved{};
    for (int i = 0; i < 4; ++i) {
        moved.m[i][i] = 1.0f;
    }
    moved.m[0][0] = 0.0f; // a quarter turn about z, then a shift
    moved.m[0][1] = 1.0f;
    moved.m[1][0] = -1.0f;
    moved.m[1][1] = 0.0f;
    moved.m[3][0] = 0.5f;
    moved.m[3][2] = 1.0f;
    struct Case {
        const char *name;
        std::vector<D3DLIGHT9> lights;
        const Matrix4x4F *matrix;
    };
    const Case cases[] = {
        {"directional", {Light(3, {0, 0, 0}, Unit({0.3, -0.4, 1}), 0.9f, 0.4f, 0.2f)}, nullptr},
        {"point and spot through a matrix",
         {Light(1, {1, 2, -3}, {0, 0, 1}, 0.3f, 0.8f, 0.6f), Light(2, {0.5, 0.5, -4}, Unit({0, -0.05, 1}), 1, 0.5f, 0)},
         &moved},
        {"no lights: base colours, ramp from the ambient", {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Type 1 takes the hue-and-brightness branch of Evaluate, including the moved case lit
        // through a matrix.
        Check(1, c.lights, false, c.matrix);
    }
}

// Theta equal to phi: the cone's denominator would be zero; the vertex on the
// axis gets no light and no garbage.
TEST_F(ModelD3D9Lighting, ASpotWhoseThetaEqualsPhiUsesTheSmallDenominator) {
    // The spot at (0, 0, -5) aims at vertex 0. There c = 1 equals both cosines, so the cone is (1
    // - 1) / 1e-7 = 0, and with no specular the result is defined.
    D3DLIGHT9 spot = Light(2, {0, 0, -5}, {0, 0, 1}, 1, 1, 1);
    spot.Theta = spot.Phi = 0.0f;
    spot.Specular = {0, 0, 0, 1};
    Check(2, {spot}, false, nullptr);
    Check(1, {spot}, false, nullptr);
}

// Without coordinate sets a vertex is 64 bytes: the ramp set at 48 fits, the
// second set (at 64) would be the next vertex's position and is not written.
TEST_F(ModelD3D9Lighting, AnImageWithoutCoordinateSetsKeepsTheNextVertex) {
    const float global[3] = {0.2f, 0.2f, 0.2f};
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 1;
    SetMaterial(material, global);
    D3DLIGHT9 light = Light(3, {0, 0, 0}, {0, 0, 1}, 1, 1, 1);
    SetLights({light});
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        ModelSpec spec;
        spec.materials[0].type = type;
        spec.geometry = {Square(1, 0, 0)};
        const DxHandleValue model = Build(spec, nullptr, false);
        ModelBaseHandleData *base = ModelData(model)->base;
        // Sphere coordinates are forced on, so the image is asked to write set 2 where a 64-byte
        // vertex has no room for it.
        base->materials[0].sphereMapTexture = 0;
        ModelTriangleListBase *list = &base->triangleLists[0];
        ASSERT_TRUE(MV1_D3D9_SetupVertexImage(list));
        ASSERT_EQ(list->systemVertexStride, 64);
        MV1_D3D9_LightVertexImage(list, 0, nullptr);
        const uint8_t *image = MV1_D3D9_VertexImage(list);
        std::vector<uint8_t> bytes(image, image + 4 * 64);
        EXPECT_EQ(At<float>(bytes, 64), 1.0f) << "vertex 1 x";
        EXPECT_EQ(At<float>(bytes, 68), -1.0f) << "vertex 1 y";
        EXPECT_EQ(At<float>(bytes, 3 * 64 + 4), 1.0f) << "vertex 3 y";
        // The light shines straight onto the -z normals, so lambert is 1 and the ramp value is
        // above 0.9 for both types.
        EXPECT_GT(At<float>(bytes, 48), 0.9f) << "the ramp set is written";
        DeleteHandle(model, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// Device loss

TEST_F(ModelD3D9, ADeviceLossReleasesAndRebuildsEveryBufferWithTheSameContents) {
    ModelSpec spec;
    spec.matrices = 2;
    GeometrySpec rigid = Square(1, 0, 1);
    rigid.lists[0].outline = {0, 1, 2};
    // A second mesh of eight-bone vertices with two sets and its own record, beside the
    // shape-deformed rigid square.
    GeometrySpec skinned = Square(0.5f, 2, 2);
    skinned.lists[0].palette = {0, 1};
    skinned.lists[0].bones[3] = {1, 0, 0, 0, 1, 1, 0, 0};
    skinned.mesh = 1;
    spec.meshes = {MeshSpec{}, MeshSpec{}};
    spec.geometry = {rigid, skinned};
    DxHandleValue baseHandle = -1;
    const DxHandleValue model = Build(spec, &baseHandle, false);
    ModelHandleData *data = ModelData(model);
    ShapeRig rig;
    rig.Attach(data, 0.5f, 0, 0);
    rig.state.rate = 1.0f;
    ASSERT_EQ(ModelPlatform_SetupModelBaseDeviceResources(baseHandle, 1, 0), 0);
    ASSERT_EQ(MV1_D3D9_UpdateShapeVertices(model), 0);
    ModelBaseHandleData *base = data->base;

    struct Snapshot {
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<int> placement;
    };
    auto take = [&] {
        Snapshot s;
        for (int key = 0; key < 54; ++key) {
            // firstBuffer is walked as one flat array of key slots. Each slot heads a chain of
            // records linked through next.
            for (ModelVertexBufferRecord *r = (&base->firstBuffer[0][0][0])[key]; r != nullptr; r = r->next) {
                s.buffers.push_back(ReadBuffer(r->vertexBuffer, static_cast<size_t>(r->vertexCount) * r->vertexStride));
                s.buffers.push_back(ReadBuffer(r->indexBuffer, static_cast<size_t>(r->indexCount) * 2));
            }
        }
        const ModelTriangleListBase &list = base->triangleLists[0];
        // The per-model buffer holds as many vertices as the list, at the shared record's stride.
        s.buffers.push_back(ReadBuffer(data->triangleLists[0].device.vertexBuffer,
                                       static_cast<size_t>(list.vertexCount) * list.buffer->vertexStride));
        for (int i = 0; i < base->triangleListCount; ++i) {
            s.placement.push_back(base->triangleLists[i].firstVertex);
            s.placement.push_back(base->triangleLists[i].firstOutlineIndex);
        }
        return s;
    };
    const Snapshot before = take();
    // Five buffers: vertex and index for each of the two records, plus the rigid list's own vertex
    // buffer.
    ASSERT_EQ(before.buffers.size(), 5u);
    // The shape moved x by 0.5 at rate 1, so vertex 0 reads -1 + 0.5.
    EXPECT_FLOAT_EQ(At<float>(before.buffers[4], 0), -0.5f);
    const int live = GpuLiveObjectCount(GpuObjectKind::Buffer);

    // The simulated loss is handled inside CheckDeviceLost. Every buffer is released and rebuilt
    // there, so the live count ends where it started.
    GpuD3D9SimulateDeviceLoss(1);
    ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0) << log_.Text();
    EXPECT_EQ(base->buffersSetUp, 1);
    EXPECT_NE(data->triangleLists[0].device.vertexBuffer, nullptr);
    EXPECT_EQ(data->shapeDirty, 1) << "the new per-model buffer waits for the next update";
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), live);
    // Per-model buffers come back empty and marked dirty, so the shape update must run before the
    // contents can match.
    ASSERT_EQ(MV1_D3D9_UpdateShapeVertices(model), 0);
    const Snapshot after = take();
    EXPECT_EQ(after.placement, before.placement);
    ASSERT_EQ(after.buffers.size(), before.buffers.size());
    for (size_t i = 0; i < before.buffers.size(); ++i) {
        EXPECT_EQ(after.buffers[i], before.buffers[i]) << "buffer " << i;
    }

    // Releasing goes through the same hooks: everything leaves, the lists keep no record.
    EXPECT_EQ(ReleaseModelDeviceResources(), 0);
    EXPECT_EQ(base->buffersSetUp, 0);
    EXPECT_EQ(base->triangleLists[0].buffer, nullptr);
    EXPECT_EQ(data->triangleLists[0].device.vertexBuffer, nullptr);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), live - 5);
}

} // namespace
