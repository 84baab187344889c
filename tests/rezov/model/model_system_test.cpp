/*
 * Tests the model system on a Direct3D 11 back end whose model renderer is a recorder. The
 * recorder appends one string per call to a shared vector, and the back end counts its
 * vertex-batch flushes. SetUp registers both, marks hardware as in use and initialises the system.
 * TearDown terminates it, checks that the shared fixed body is gone, and undoes each registration.
 * The tests check that software mode registers nothing, and cover base and model use counts and
 * deletion order. They also cover draw order by transparency and mesh group, frustum culling
 * versus shadow-map drawing, material-order drawing, and physics teardown with the model. Finally
 * they cover dropping work buffers by index and full termination.
 */
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "rezov/base/memory.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_math.h"
#include "rezov/model/model_system.h"
#include "rezov/window/layer_services.h"
#include "support/log_capture.h"
#include "support/model_builder.h"

namespace {

using model_test::BaseData;
using model_test::BuildModel;
using model_test::BuildModelBase;
using model_test::MaterialSpec;
using model_test::ModelData;
using model_test::ModelSpec;

// What the recording renderer saw, in order.
std::vector<std::string> calls;
// Counts calls to the back end's FlushVertexBatch; SetUp resets it.
int batchFlushes = 0;

// Each entry records its name and returns 0. DrawModelMesh records the mesh index and list
// argument, such as "mesh 2 -1".
const ModelRenderer kRecorder = {
    .TerminateModelBackend = [] { return calls.push_back("terminate"), 0; },
    .DeleteTriangleListWorkData = [](ModelTriangleListBase *) { return calls.push_back("list"), 0; },
    .SetupModelBaseDeviceResources = [](DxHandleValue, int, int) { return calls.push_back("setup base"), 0; },
    .SetupModelDeviceResources = [](DxHandleValue, int) { return calls.push_back("setup model"), 0; },
    .ReleaseModelBaseDeviceResources = [](DxHandleValue) { return calls.push_back("release base"), 0; },
    .ReleaseModelInstanceDeviceResources = [](DxHandleValue) { return calls.push_back("release model"), 0; },
    .UpdateModelShapeVertices = [](DxHandleValue) { return calls.push_back("shapes"), 0; },
    .SetupModelRender = [](ModelHandleData *) { return calls.push_back("begin"), 0; },
    .EndModelRender = [] { return calls.push_back("end"), 0; },
    .DrawModelMesh =
        [](ModelMesh *mesh, int list) {
            // The index comes from pointer subtraction, so it is only meaningful for meshes inside
            // the owning model's meshes array.
            calls.push_back("mesh " + std::to_string(mesh - mesh->frame->model->meshes) + " " + std::to_string(list));
            return 0;
        },
};

// The model system on a hardware device (Direct3D 11 code) with a counted
// vertex-batch flush and the recording renderer.
class ModelSystem : public testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        batchFlushes = 0;
        // The lambda captures nothing so it converts to a function pointer; it counts through the
        // global instead.
        backend_.FlushVertexBatch = [](int) { return ++batchFlushes, 0; };
        RegisterGraphicsBackend(kGraphicsApiD3D11, &backend_);
        savedApi_ = GraphicsApiCode;
        GraphicsApiCode = kGraphicsApiD3D11;
        DeviceCaps = DeviceCapabilities{};
        // The model system registers its handle types only when hardware is in use, as the
        // software test below shows.
        DeviceCaps.hardwareInUse = 1;
        RegisterModelRenderer(kGraphicsApiD3D11, &kRecorder);
        ASSERT_EQ(InitializeModelSystem(), 0);
        ASSERT_EQ(IsModelSystemInitialized(), 1);
    }
    void TearDown() override {
        EXPECT_EQ(TerminateModelSystem(), 0);
        // Terminating must also free the fixed physics body shared by all models.
        EXPECT_EQ(GetModelFixedBody(), nullptr);
        RegisterModelRenderer(kGraphicsApiD3D11, nullptr);
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        GraphicsApiCode = savedApi_;
        DeviceCaps = DeviceCapabilities{};
    }
    GraphicsBackend backend_{};
    int savedApi_ = 0;
};

// With zeroed capabilities, initialising succeeds but registers no type, so the later calls that
// need a type return -1.
TEST(ModelSystemSoftware, SoftwareRenderingRegistersNothing) {
    DeviceCaps = DeviceCapabilities{};
    EXPECT_EQ(InitializeModelSystem(), 0);
    EXPECT_EQ(IsModelSystemInitialized(), 0);
    EXPECT_FALSE(GetHandleTypeTable(kHandleTypeModelBase)->registered);
    EXPECT_FALSE(GetHandleTypeTable(kHandleTypeModel)->registered);
    EXPECT_EQ(GetModelFixedBody(), nullptr);
    EXPECT_EQ(TerminateModelSystem(), 0);
    EXPECT_EQ(RestoreModelDeviceResources(), -1); // no ModelBase type
    EXPECT_EQ(IsModelMeshSemiTransparent(0, 0), -1);
}

TEST_F(ModelSystem, WithoutHandlesTheHooksOnlyFlushTheBatch) {
    EXPECT_TRUE(GetHandleTypeTable(kHandleTypeModelBase)->registered);
    EXPECT_NE(GetModelFixedBody(), nullptr);
    EXPECT_EQ(DeleteAllModels(), 0);
    EXPECT_EQ(DeleteAllModelBases(), 0);
    EXPECT_EQ(ReleaseModelDeviceResources(), 0);
    EXPECT_EQ(RestoreModelDeviceResources(), 0);
    EXPECT_EQ(FlushPendingModelDraw(), 0);
    // With no handles, these five calls flush the batch twice in total and never reach the
    // renderer.
    EXPECT_EQ(batchFlushes, 2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ModelSystem, ASharedBaseLivesUntilBothModelsAreDeleted) {
    const DxHandleValue base = BuildModelBase(ModelSpec{.meshes = {{}}});
    const DxHandleValue first = BuildModel(base);
    const DxHandleValue second = BuildModel(base);
    ASSERT_GE(second, 0);
    // The base's use count covers its own handle plus both models; modelCount counts only the
    // models.
    EXPECT_EQ(BaseData(base)->useCount, 3);
    EXPECT_EQ(BaseData(base)->modelCount, 2);
    EXPECT_EQ(ReleaseModelDeviceResources(), 0);
    EXPECT_EQ(RestoreModelDeviceResources(), 0);
    // Releasing goes through the base and then each model. Restoring records only the base setup.
    EXPECT_EQ(calls, (std::vector<std::string>{"release base", "release model", "release model", "setup base"}));
    calls.clear();
    // Deleting the base handle while models use it only drops one use, so the record stays.
    EXPECT_EQ(DeleteHandle(base, 0, 0), 0);
    ASSERT_NE(BaseData(base), nullptr);
    EXPECT_EQ(DeleteHandle(first, 0, 0), 0);
    EXPECT_EQ(ModelData(first), nullptr);
    ASSERT_NE(BaseData(base), nullptr);
    // Deleting the first model relinks the base's model list, so its first and last entries both
    // point to the remaining model.
    EXPECT_EQ(BaseData(base)->firstModel, ModelData(second));
    EXPECT_EQ(BaseData(base)->lastModel, ModelData(second));
    EXPECT_EQ(DeleteHandle(second, 0, 0), 0);
    EXPECT_EQ(BaseData(base), nullptr);
    // The base's device objects are released only after its last model goes.
    EXPECT_EQ(calls, (std::vector<std::string>{"release model", "release model", "release base"}));
    // A deleted handle is refused.
    EXPECT_EQ(IsModelMeshSemiTransparent(first, 0), -1);
    EXPECT_EQ(DetachModelAnim(second, 0), -1);
}

TEST_F(ModelSystem, OpaqueMeshesDrawBeforeSemiTransparentOnesAndListABeforeB) {
    // Materials: 0 opaque, 1 half-transparent diffuse, 2 additive blend.
    ModelSpec spec{.parents = {-1, 0},
                   .meshes = {{.frame = 0, .material = 1, .secondGroup = true},
                              {.frame = 0, .material = 0},
                              {.frame = 1, .material = 2},
                              {.frame = 1, .material = 0}},
                   .materials = {MaterialSpec{}, MaterialSpec{.diffuseAlpha = 0.5f}, MaterialSpec{.blendMode = 2}}};
    const DxHandleValue base = BuildModelBase(spec);
    const DxHandleValue model = BuildModel(base);
    ModelHandleData *data = ModelData(model);
    // The second colour is set before the draw and read back after it as 1, 2, 3, so DrawModel
    // must leave it unchanged.
    SetDrawSecondColour(1, 2, 3);
    ASSERT_EQ(DrawModel(data), 0);
    // Opaque meshes 1 and 3 draw first. Then come the semi-transparent ones: mesh 2 with its
    // additive material, and mesh 0 last because it belongs to the second group.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "mesh 1 -1", "mesh 3 -1", "mesh 2 -1", "mesh 0 -1", "end"}));
    EXPECT_EQ(IsModelMeshSemiTransparent(model, 0), 1);
    EXPECT_EQ(IsModelMeshSemiTransparent(model, 1), 0);
    EXPECT_EQ(IsModelMeshSemiTransparent(model, 4), -1);
    EXPECT_EQ(IsModelMeshSemiTransparent(model, -1), -1);
    int r, g, b;
    GetDrawSecondColour(&r, &g, &b);
    EXPECT_EQ(r * 100 + g * 10 + b, 123);
    // The shared work array has grown to hold at least this model's four meshes.
    EXPECT_GE(GetModelMeshWorkCapacity(), 4);

    // An invisible parent hides the frame below it; a faded model makes every mesh semi-transparent.
    calls.clear();
    data->frames[0].own.visible = 0;
    // Hiding frame 0 also hides its child frame 1, so no mesh is drawn.
    SetChangeFlags(&data->frames[0].drawChange);
    ASSERT_EQ(DrawModel(data), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
    data->frames[0].own.visible = 1;
    data->own.opacity = 0.5f;
    // Bit 0 of the model's change word makes the next draw take the new model opacity into
    // account.
    data->changeBits[0] |= 1;
    SetChangeFlags(&data->frames[0].drawChange);
    calls.clear();
    ASSERT_EQ(DrawModel(data), 0);
    // At model opacity 0.5 every mesh counts as semi-transparent, so the first-group meshes draw
    // in index order and mesh 0's second group still comes last.
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "mesh 1 -1", "mesh 2 -1", "mesh 3 -1", "mesh 0 -1", "end"}));
    DeleteHandle(model, 0, 0);
    DeleteHandle(base, 0, 0);
}

// A frame whose box lies outside the camera's view is skipped, but not
// while the draw goes into a shadow map, which sees what the light sees.
TEST_F(ModelSystem, FramesOutsideTheViewAreSkippedExceptInAShadowMapDraw) {
    // The view: everything at x >= 0 (the other planes pass every point).
    const TransformStateRecord saved = Transforms;
    for (PlaneD &plane : Transforms.frustumPlanes) {
        plane = PlaneD{};
    }
    // Only plane 0 is non-zero, and it keeps points with x >= 0; the box placed far along negative
    // x falls wholly outside.
    Transforms.frustumPlanes[0].a = 1.0;
    const DxHandleValue base = BuildModelBase(ModelSpec{.meshes = {{}}});
    const DxHandleValue model = BuildModel(base);
    ModelHandleData *data = ModelData(model);
    ModelFrameBase *frame = data->frames[0].base;
    frame->noCulling = 0;
    for (int axis = 0; axis < 3; ++axis) {
        frame->boxMin[axis] = -1.0e6f;
        frame->boxMax[axis] = -1.0e6f + 1.0f;
    }
    ASSERT_EQ(DrawModel(data), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"})) << "outside the view";
    // In a shadow-map draw the frame is drawn despite lying outside the view. The flag is cleared
    // straight after so later tests cull again.
    DrawSettings.shadowMapDrawing = 1;
    calls.clear();
    ASSERT_EQ(DrawModel(data), 0);
    DrawSettings.shadowMapDrawing = 0;
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "mesh 0 -1", "end"})) << "drawn into the shadow map";
    DeleteHandle(model, 0, 0);
    DeleteHandle(base, 0, 0);
    std::copy(std::begin(saved.frustumPlanes), std::end(saved.frustumPlanes), std::begin(Transforms.frustumPlanes));
}

TEST_F(ModelSystem, AModelWithoutMeshesDrawsNothingAndAsksForNoWorkArray) {
    const DxHandleValue base = BuildModelBase(ModelSpec{.parents = {-1, 0}});
    const DxHandleValue model = BuildModel(base);
    const int capacity = GetModelMeshWorkCapacity();
    const int blocks = GetMemAllocCount();
    ASSERT_EQ(DrawModel(ModelData(model)), 0);
    // A model without meshes must not grow the work array or allocate any block during the draw.
    EXPECT_EQ(GetModelMeshWorkCapacity(), capacity);
    EXPECT_EQ(GetMemAllocCount(), blocks);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
    // A null model record is refused with -1.
    EXPECT_EQ(DrawModel(nullptr), -1);
    DeleteHandle(model, 0, 0);
    DeleteHandle(base, 0, 0);
}

TEST_F(ModelSystem, MaterialOrderDrawsOneListSortedByMaterial) {
    // The single list is sorted by material index with ties in mesh order: mesh 1 and 3 (material
    // 0), then 2 (material 1), then 0 (material 2).
    ModelSpec spec{.meshes = {{.material = 2}, {.material = 0}, {.material = 1}, {.material = 0}},
                   .materials = {MaterialSpec{}, MaterialSpec{}, MaterialSpec{.blendParam = 10}},
                   .materialOrder = true};
    const DxHandleValue base = BuildModelBase(spec);
    const DxHandleValue model = BuildModel(base);
    ASSERT_EQ(DrawModel(ModelData(model)), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "mesh 1 -1", "mesh 3 -1", "mesh 2 -1", "mesh 0 -1", "end"}));
    DeleteHandle(model, 0, 0);
    DeleteHandle(base, 0, 0);
}

// Counts the motion states the physics clean-up deletes.
int motionStatesDeleted = 0;
// Its destructor counts deletions, so the test can see that the world's body lost its motion
// state.
struct CountedMotionState : btDefaultMotionState {
    ~CountedMotionState() override { ++motionStatesDeleted; }
};

TEST_F(ModelSystem, AModelsPhysicsWorldGoesWithTheModel) {
    ModelSpec spec{.meshes = {{}}};
    const DxHandleValue base = BuildModelBase(spec);
    // The rigid-body count is set before the model is built, so the model is made from a base that
    // claims one rigid body.
    BaseData(base)->rigidBodyCount = 1;
    const DxHandleValue model = BuildModel(base);
    ModelHandleData *data = ModelData(model);
    ModelPhysicsWorld &physics = data->physics;
    physics.configuration = new btDefaultCollisionConfiguration();
    physics.dispatcher = new btCollisionDispatcher(physics.configuration);
    physics.broadphase = new btDbvtBroadphase();
    physics.solver = new btSequentialImpulseConstraintSolver();
    physics.world =
        new btDiscreteDynamicsWorld(physics.dispatcher, physics.broadphase, physics.solver, physics.configuration);
    physics.groundShape = new btSphereShape(1.0);
    auto *body = new btRigidBody(1.0, new CountedMotionState(), physics.groundShape);
    physics.world->addRigidBody(body);
    // The constraint ties the body to the shared fixed body, which must survive the model's
    // deletion for TearDown's check.
    physics.world->addConstraint(
        new btPoint2PointConstraint(*body, *GetModelFixedBody(), btVector3(0, 0, 0), btVector3(0, 1, 0)));
    // One owned rigid-body state outside the world.
    auto *states = static_cast<ModelRigidBodyState *>(DXCALLOC(sizeof(ModelRigidBodyState)));
    states[0].body = new btRigidBody(0.0, nullptr, nullptr);
    data->rigidBodies = states;
    motionStatesDeleted = 0;
    EXPECT_EQ(DeleteHandle(model, 0, 0), 0);
    // Exactly one motion state is deleted, because the state array's body was built without one.
    EXPECT_EQ(motionStatesDeleted, 1);
    EXPECT_EQ(states[0].body, nullptr);
    EXPECT_EQ(physics.world, nullptr);
    EXPECT_EQ(physics.configuration, nullptr);
    DXFREE(states);
    DeleteHandle(base, 0, 0);
}

TEST_F(ModelSystem, WorkBuffersAndChainsAreDroppedPerTarget) {
    const DxHandleValue base = BuildModelBase(ModelSpec{.parents = {-1, 0}, .meshes = {{.frame = 1}}});
    const DxHandleValue model = BuildModel(base);
    ModelHandleData *data = ModelData(model);
    data->work[3] = DXALLOC(8);
    data->workValid[3] = 1;
    data->frames[1].firstMesh[0].work[1] = DXALLOC(8);
    auto *node = static_cast<ModelBlockListNode *>(DXCALLOC(sizeof(ModelBlockListNode)));
    data->frames[0].blockChain = node;
    // Each call clears only the buffer its indices select: here the model-level slot 3 and its
    // valid flag, next the frame 1 mesh's slot 1.
    EXPECT_EQ(DropModelWorkBuffer(model, -1, 1, 1, -1), 0);
    EXPECT_EQ(data->work[3], nullptr);
    EXPECT_EQ(data->workValid[3], 0);
    EXPECT_EQ(DropModelWorkBuffer(model, 1, 0, 1, 0), 0);
    EXPECT_EQ(data->meshes[0].work[1], nullptr);
    // The frame's chain is discarded and its head set to null.
    EXPECT_EQ(DropModelBlockChain(model, 0, -1), 0);
    EXPECT_EQ(data->frames[0].blockChain, nullptr);
    // Indices outside the records are refused.
    EXPECT_EQ(DropModelWorkBuffer(model, 2, 0, 0, -1), -1);
    EXPECT_EQ(DropModelWorkBuffer(model, 0, 0, 0, 0), -1); // frame 0 has no mesh
    EXPECT_EQ(DropModelWorkBuffer(model, -1, 0, 0, 1), -1);
    EXPECT_EQ(DropModelBlockChain(model, -2, -1), -1);
    // A ModelBase handle is refused where a Model handle is expected.
    EXPECT_EQ(DropModelBlockChain(base, -1, -1), -1); // a handle of the wrong type
    DeleteHandle(model, 0, 0);
    DeleteHandle(base, 0, 0);
}

TEST_F(ModelSystem, TerminateDeletesEveryHandleAndEndsBothTypes) {
    const DxHandleValue base = BuildModelBase(ModelSpec{.meshes = {{}}});
    BuildModel(base);
    BuildModel(base);
    // The base handle goes first, and the two models keep the base alive until termination deletes
    // them.
    DeleteHandle(base, 0, 0);
    EXPECT_EQ(TerminateModelSystem(), 0);
    EXPECT_FALSE(GetHandleTypeTable(kHandleTypeModelBase)->registered);
    EXPECT_FALSE(GetHandleTypeTable(kHandleTypeModel)->registered);
    EXPECT_EQ(calls.back(), "terminate");
    // Termination releases the base's device objects after the models, just before the renderer's
    // terminate call.
    EXPECT_EQ(calls[calls.size() - 2], "release base");
    // Re-initialising gives TearDown a running system to terminate, so its checks still hold.
    EXPECT_EQ(InitializeModelSystem(), 0); // for TearDown
}

TEST(ModelLayerInstall, TheWindowLayerTableCallsThisSystem) {
    // The layer table is reset before and after so this installation doesn't carry into other
    // tests.
    ResetLayerServices();
    InstallModelLayer();
    LogCapture log;
    DeviceCaps = DeviceCapabilities{};
    DeviceCaps.hardwareInUse = 1;
    // Calls through the installed table reach this system's initialise and terminate, and neither
    // writes a log line mentioning Model.
    EXPECT_EQ(ModelLayer.InitializeModelSystem(), 0);
    EXPECT_EQ(IsModelSystemInitialized(), 1);
    EXPECT_EQ(ModelLayer.TerminateModelSystem(), 0);
    EXPECT_EQ(IsModelSystemInitialized(), 0);
    DeviceCaps = DeviceCapabilities{};
    EXPECT_EQ(log.Text().find("Model"), std::string::npos) << log.Text();
    ResetLayerServices();
}

} // namespace
