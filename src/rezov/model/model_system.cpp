/*
 * Runs the model layer for the Direct3D 9 and 11 back ends: it registers the ModelBase and Model
 * handle types, routes device work to the renderer registered for the active graphics API, draws
 * one model at a time and frees each handle's data when its handle goes. InstallModelLayer must
 * run first so the layer calls and both renderers are set; InitializeModelSystem then makes the
 * handle types, and every other entry point refuses or does nothing until it has. DrawModel sorts
 * a model's visible meshes into three lists held in System and draws them between BeginModelDraw
 * and EndModelDraw, which share the saved second colour and the model being drawn.
 * PendingModelDraw holds a deferred draw that FlushPendingModelDraw performs.
 */
#include "rezov/model/model_system.h"

#include "rezov/base/async_load.h"
#include "rezov/base/memory.h"
#include "rezov/base/vector_math.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/duze2d_system.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_default_graphs.h"
#include "rezov/model/model_math.h"
#include "rezov/model/model_physics.h"
#include "rezov/window/layer_services.h"

// Chooses what DrawModel draws: 0 the opaque list and both semi-transparent lists, 1 only the
// semi-transparent lists, 2 only the opaque list; any other value draws no meshes.
int32_t ModelSemiTransparentDrawMode = 0;
// A model whose draw is deferred; the model's term callback and TerminateModelSystem clear it so a
// flush never reaches freed data.
ModelHandleData *PendingModelDraw = nullptr;

namespace {

// State shared by every draw and by system set-up and shut-down.
struct ModelSystemState {
    bool initialised = false;
    ModelMesh **meshWork = nullptr; // capacity x 3: opaque, semi-transparent A, B
    // Capacity of each of the three lists, not of the whole block; it only grows, to the largest
    // base mesh count drawn so far.
    int32_t meshWorkCapacity = 0;
    // The draw second colour as it was at BeginModelDraw, put back by EndModelDraw.
    int32_t savedSecondColour[3] = {};
    // Set only between BeginModelDraw and EndModelDraw.
    ModelHandleData *drawing = nullptr;
};
ModelSystemState System;

// Indexed directly by the graphics API code; RegisterModelRenderer fills only the Direct3D 9 and
// Direct3D 11 entries.
const ModelRenderer *Renderers[3] = {};

// The fixed body joints can hang from; made and freed with the system (null
// when the physics module cannot be opened).
btRigidBody *FixedBody = nullptr;

// Any other API yields null, so every ModelPlatform_ call becomes a no-op returning 0.
const ModelRenderer *ActiveRenderer() {
    if (GraphicsApiCode != kGraphicsApiD3D9 && GraphicsApiCode != kGraphicsApiD3D11) {
        return nullptr;
    }
    return Renderers[GraphicsApiCode];
}

// Calls a member-function pointer of the active renderer with the given arguments; with no
// renderer, or that member unset, it returns 0, which a caller cannot tell from a back end that
// returned 0.
template <typename Member, typename... Args> int Forward(Member member, Args... args) {
    const ModelRenderer *renderer = ActiveRenderer();
    if (renderer == nullptr || renderer->*member == nullptr) {
        return 0;
    }
    return (renderer->*member)(args...);
}

// Init callback for both handle types; it sets nothing up.
int NoInit(HandleHeader *) {
    return 0;
}

// A null pointer is left alone, and the pointer is nulled after freeing, so a second call on the
// same field does nothing.
template <typename T> void FreeAndNull(T *&pointer) {
    if (pointer != nullptr) {
        DXFREE(pointer);
        pointer = nullptr;
    }
}

// Returns the model's data, or null before initialisation or when the handle is not a live Model
// handle.
ModelHandleData *CheckModel(DxHandleValue handle) {
    if (!System.initialised) {
        return nullptr;
    }
    HandleHeader *block = CheckHandle(kHandleTypeModel, handle);
    if (block == nullptr) {
        return nullptr;
    }
    // The wait for a load may have let the handle go.
    return reinterpret_cast<ModelHandleData *>(CheckHandleNoWait(kHandleTypeModel, handle));
}

// Calls fn on every live handle of the type from the lowest to the highest
// used slot, re-reading the highest after each call.
template <typename Fn> void ForEachHandle(int type, Fn fn) {
    HandleTypeTable *table = GetHandleTypeTable(type);
    if (table == nullptr || !table->registered || table->slots == nullptr) {
        return;
    }
    // Stopping at the table maximum keeps a highest slot beyond the table from being read; each
    // slot is read afresh, so one emptied by an earlier call is skipped.
    for (int slot = table->lowestSlot; slot <= table->highestSlot && slot < table->maximum; ++slot) {
        HandleHeader *block = table->slots[slot];
        if (block != nullptr) {
            fn(block->handle);
        }
    }
}

// True only when the type table exists and is registered.
bool TypeRegistered(int type) {
    const HandleTypeTable *table = GetHandleTypeTable(type);
    return table != nullptr && table->registered;
}

// Returns -1 for a slot outside the model's slot array or with no array. For a slot in use it
// marks each bound frame's matrix as changed, frees the attach record, clears the slot and its
// link in every frame, marks shapes for recomputation and lowers the attached count; an unused
// slot only resets the two model flags below and still returns 0.
int DetachAnim(ModelHandleData *model, int slot) {
    if (slot < 0 || slot >= model->animSlotCount || model->animSlots == nullptr) {
        return -1;
    }
    ModelAnimSlot &anim = model->animSlots[slot];
    if (anim.inUse) {
        if (anim.attach != nullptr && anim.attach->bindings != nullptr) {
            for (int i = 0; i < anim.attach->bindingCount; ++i) {
                ModelFrame *frame = anim.attach->bindings[i].frame;
                if (frame != nullptr) {
                    model->matricesValid = 0;
                    SetChangeFlags(&frame->matrixChange);
                }
            }
        }
        FreeAndNull(anim.attach);
        anim = ModelAnimSlot{};
        const int frameCount = model->base != nullptr ? model->base->frameCount : 0;
        if (model->frameAnimLinks != nullptr) {
            for (int f = 0; f < frameCount; ++f) {
                // The links are frame-major: frame f, slot s sits at f * animSlotCount + s, so
                // with 3 slots frame 2 slot 1 is entry 7.
                model->frameAnimLinks[f * model->animSlotCount + slot] = ModelFrameAnimLink{};
            }
        }
        // Set on the model and then on each frame that has shapes.
        model->shapeDirty = 1;
        if (model->frames != nullptr) {
            for (int f = 0; f < frameCount; ++f) {
                if (model->frames[f].base != nullptr && model->frames[f].base->shapeCount > 0) {
                    model->frames[f].shapeDirty = 1;
                }
            }
        }
        // Lowered only for a slot that was in use, so detaching the same slot twice counts once.
        --model->attachedAnimCount;
    }
    // Done for every valid slot, in use or not.
    model->blendStateCurrent = 0;
    model->matricesValid = 0;
    return 0;
}

// The work-block and block-chain owners: the model (frame -1, mesh -1), a
// frame, a mesh of the model (frame -1) or a mesh of a frame. Null when an
// index is out of range.
struct WorkTarget {
    uint8_t *valid;
    void **work;
    // Entries in work and valid: 4 for the model and for a frame, 2 for a mesh.
    int count;
    ModelBlockListNode **chain;
};

// Index -1 means none and anything below is refused; the model itself needs no base, every other
// owner does. A mesh with frame -1 is taken from the model-wide mesh array, a mesh with a frame
// from that frame's own meshes, each bounds-checked against the matching base count.
bool FindWorkTarget(ModelHandleData *model, int frameIndex, int meshIndex, WorkTarget *out) {
    ModelBaseHandleData *base = model->base;
    if (frameIndex < -1 || meshIndex < -1) {
        return false;
    }
    if (frameIndex == -1 && meshIndex == -1) {
        *out = WorkTarget{model->workValid, model->work, 4, &model->blockChain};
        return true;
    }
    if (base == nullptr) {
        return false;
    }
    if (meshIndex == -1) {
        if (frameIndex >= base->frameCount || model->frames == nullptr) {
            return false;
        }
        ModelFrame &frame = model->frames[frameIndex];
        *out = WorkTarget{frame.workValid, frame.work, 4, &frame.blockChain};
        return true;
    }
    ModelMesh *mesh = nullptr;
    if (frameIndex == -1) {
        if (meshIndex >= base->meshCount || model->meshes == nullptr) {
            return false;
        }
        mesh = &model->meshes[meshIndex];
    } else {
        if (frameIndex >= base->frameCount || model->frames == nullptr) {
            return false;
        }
        ModelFrame &frame = model->frames[frameIndex];
        if (frame.base == nullptr || frame.firstMesh == nullptr || meshIndex >= frame.base->meshCount) {
            return false;
        }
        mesh = &frame.firstMesh[meshIndex];
    }
    *out = WorkTarget{mesh->workValid, mesh->work, 2, &mesh->blockChain};
    return true;
}

// Frees one work block and clears its valid byte, or returns -1 when the owner is not found. Any
// nonzero variant or kind counts as 1: for the model or a frame, variant 1 kind 0 gives entry 2
// and variant 1 kind 1 gives entry 3; for a mesh the variant is ignored, so kind 1 gives entry 1.
int DropWork(ModelHandleData *model, int frameIndex, int variant, int kind, int meshIndex) {
    WorkTarget target{};
    if (!FindWorkTarget(model, frameIndex, meshIndex, &target)) {
        return -1;
    }
    // A mesh keeps one block per kind.
    const int index = target.count == 4 ? (variant != 0 ? 2 : 0) + (kind != 0 ? 1 : 0) : (kind != 0 ? 1 : 0);
    FreeAndNull(target.work[index]);
    target.valid[index] = 0;
    return 0;
}

// Returns DiscardModelBlockList's result for the owner's chain, or -1 when the owner is not found.
int DropChain(ModelHandleData *model, int frameIndex, int meshIndex) {
    WorkTarget target{};
    if (!FindWorkTarget(model, frameIndex, meshIndex, &target)) {
        return -1;
    }
    return DiscardModelBlockList(target.chain);
}

// The engine objects are deleted through the physics module, which made them
// (nothing else does); without the module there are none.
void CleanUpPhysics(ModelHandleData *model) {
    // Reads the base's counts, so the model's base must be set; ModelTermCallback calls it only
    // then. Only states with ownership 0 are cleared: their bodies are deleted through the module,
    // while owned joints just have their constraint pointer nulled here.
    ModelBaseHandleData *base = model->base;
    if (model->rigidBodies != nullptr) {
        for (int i = 0; i < base->rigidBodyCount; ++i) {
            ModelRigidBodyState &state = model->rigidBodies[i];
            if (state.ownership == 0) {
                if (state.body != nullptr && ModelPhysics() != nullptr) {
                    ModelPhysics()->DeleteRigidBody(state.body);
                }
                state.body = nullptr;
                state.companion[0] = state.companion[1] = nullptr;
            }
        }
    }
    if (model->joints != nullptr) {
        for (int i = 0; i < base->jointCount; ++i) {
            if (model->joints[i].ownership == 0) {
                model->joints[i].constraint = nullptr;
            }
        }
    }
    if (model->physics.world != nullptr && ModelPhysics() != nullptr) {
        ModelPhysics()->DeletePhysicsWorld(&model->physics);
    }
}

// Precedence runs user graph, then replacement, then the base's alternative graph, then the base's
// own flag; a texture with no base reports no alpha.
int TextureHasAlpha(const ModelTexture &texture) {
    if (texture.userGraphInUse) {
        return texture.userHasAlpha;
    }
    if (texture.replacementInUse) {
        return texture.replacementHasAlpha;
    }
    if (texture.base == nullptr) {
        return 0;
    }
    return texture.base->alternativeInUse ? texture.base->alternativeHasAlpha : texture.base->hasAlpha;
}

int MeshSemiTransparent(ModelHandleData *model, ModelMesh *mesh) {
    if (IsChangeFlagSet(&mesh->drawChange)) {
        RefreshFrameDrawState(nullptr, mesh);
    }
    if (mesh->semiTransparentCached) {
        return mesh->semiTransparent;
    }
    const ModelMaterial *material = mesh->material;
    const ModelMeshBase *meshBase = mesh->base;
    bool opaque = material != nullptr && meshBase != nullptr;
    if (opaque) {
        const int blendMode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
        const int blendParam = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
        bool alphaFull;
        if (meshBase->useVertexDiffuse) {
            // With vertex colours, alpha counts as full only when the mesh base's vertexAlpha is
            // 0.
            alphaFull = meshBase->vertexAlpha == 0;
        } else {
            alphaFull = material->diffuse.a == 1.0f &&
                        (!mesh->inherited.colourScaleUsed || mesh->inherited.colourScale[0].a == 1.0f);
        }
        bool textureOpaque = true;
        if (material->diffuseLayerCount > 0) {
            const int index = material->diffuseLayers[0].texture;
            // A negative or out-of-range texture index leaves the texture counted as opaque.
            if (index >= 0 && index < model->base->textureCount && model->textures != nullptr) {
                textureOpaque = TextureHasAlpha(model->textures[index]) == 0;
            }
        }
        opaque = blendMode == 1 && blendParam == 255 && alphaFull && mesh->inherited.opacity == 1.0f && textureOpaque;
    }
    mesh->semiTransparent = opaque ? 0 : 1;
    mesh->semiTransparentCached = 1;
    return mesh->semiTransparent;
}

// Transforms the eight corners of the frame's local box by its local-to-world matrix, in double or
// float form as ModelDoubleMatrix selects, and reports the frame culled only when the frustum test
// returns 1. Bit 0 of the corner number picks max x, bit 1 max y, bit 2 max z: corner 5 is (maxX,
// minY, maxZ).
bool FrameOutsideView(const ModelFrame &frame) {
    const ModelFrameBase &base = *frame.base;
    Vector3D corners[8];
    for (int i = 0; i < 8; ++i) {
        const double p[3] = {(i & 1) ? base.boxMax[0] : base.boxMin[0], (i & 2) ? base.boxMax[1] : base.boxMin[1],
                             (i & 4) ? base.boxMax[2] : base.boxMin[2]};
        double out[3];
        for (int r = 0; r < 3; ++r) {
            if (ModelDoubleMatrix) {
                const auto &m = frame.localToWorld.d.m[r];
                out[r] = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
            } else {
                const auto &m = frame.localToWorld.f.m[r];
                out[r] = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
            }
        }
        corners[i] = Vector3D{out[0], out[1], out[2]};
    }
    return TestBoxAgainstFrustum(corners) == 1;
}

// The mesh's material as an index into the base's material array, found by pointer difference;
// used as the sort key for material order.
int MaterialIndex(const ModelHandleData *model, const ModelMesh *mesh) {
    return static_cast<int>(mesh->base->material - model->base->materials);
}

} // namespace

// Other API codes are ignored; registering again for the same API replaces the earlier renderer.
void RegisterModelRenderer(int api, const ModelRenderer *renderer) {
    if (api == kGraphicsApiD3D9 || api == kGraphicsApiD3D11) {
        Renderers[api] = renderer;
    }
}

// Each ModelPlatform_ function forwards to the active renderer and returns 0 when there is none or
// the call is unset.
int ModelPlatform_TerminateModelBackend() {
    return Forward(&ModelRenderer::TerminateModelBackend);
}
int ModelPlatform_DeleteTriangleListWorkData(ModelTriangleListBase *list) {
    return Forward(&ModelRenderer::DeleteTriangleListWorkData, list);
}
int ModelPlatform_SetupModelBaseDeviceResources(DxHandleValue base, int flag, int async) {
    return Forward(&ModelRenderer::SetupModelBaseDeviceResources, base, flag, async);
}
int ModelPlatform_SetupModelDeviceResources(DxHandleValue model, int async) {
    return Forward(&ModelRenderer::SetupModelDeviceResources, model, async);
}
int ModelPlatform_ReleaseModelBaseDeviceResources(DxHandleValue base) {
    return Forward(&ModelRenderer::ReleaseModelBaseDeviceResources, base);
}
int ModelPlatform_ReleaseModelInstanceDeviceResources(DxHandleValue model) {
    return Forward(&ModelRenderer::ReleaseModelInstanceDeviceResources, model);
}
int ModelPlatform_UpdateModelShapeVertices(DxHandleValue model) {
    return Forward(&ModelRenderer::UpdateModelShapeVertices, model);
}
int ModelPlatform_SetupModelRender(ModelHandleData *model) {
    return Forward(&ModelRenderer::SetupModelRender, model);
}
int ModelPlatform_EndModelRender() {
    return Forward(&ModelRenderer::EndModelRender);
}
int ModelPlatform_DrawModelMesh(ModelMesh *mesh, int triangleList) {
    return Forward(&ModelRenderer::DrawModelMesh, mesh, triangleList);
}

// Does nothing and returns 0 when already initialised or when no hardware is in use. Each handle
// type holds up to 32768 handles; if the Model type cannot be made, the ModelBase type is
// unregistered again so a later call starts clean. The fixed body is null without the physics
// module.
int InitializeModelSystem() {
    if (System.initialised || !IsHardwareInUse()) {
        return 0;
    }
    if (InitHandleType(kHandleTypeModelBase, sizeof(ModelBaseHandleData), 32768, NoInit, ModelBaseTermCallback, nullptr,
                       u"ModelBase") < 0) {
        return -1;
    }
    if (InitHandleType(kHandleTypeModel, sizeof(ModelHandleData), 32768, NoInit, ModelTermCallback, nullptr, u"Model") <
        0) {
        TermHandleType(kHandleTypeModelBase);
        return -1;
    }
    FixedBody = ModelPhysics() != nullptr ? ModelPhysics()->MakeFixedBody() : nullptr;
    ModelDefaultGraphs.white = -1;
    ModelDefaultGraphs.toonStep = -1;
    ModelDefaultGraphs.toonSmooth = -1;
    System.initialised = true;
    return 0;
}

// Models go before bases because each model's term callback unlinks it from its base and deletes
// its base handle. The back end is shut down only after all handles have released their device
// resources through it. The fixed body exists only if the physics module was there at
// initialisation.
int TerminateModelSystem() {
    if (!System.initialised) {
        return 0;
    }
    DeleteAllModels();
    DeleteAllModelBases();
    FreeAndNull(System.meshWork);
    System.meshWorkCapacity = 0;
    ModelPlatform_TerminateModelBackend();
    TermHandleType(kHandleTypeModel);
    TermHandleType(kHandleTypeModelBase);
    if (FixedBody != nullptr) {
        ModelPhysics()->DeleteFixedBody(FixedBody);
        FixedBody = nullptr;
    }
    PendingModelDraw = nullptr;
    System.initialised = false;
    return 0;
}

int IsModelSystemInitialized() {
    return System.initialised ? 1 : 0;
}

int DeleteAllModelBases() {
    return DeleteAllHandlesOfType(kHandleTypeModelBase, nullptr);
}

int DeleteAllModels() {
    return DeleteAllHandlesOfType(kHandleTypeModel, nullptr);
}

// Returns -1 when the ModelBase type is not registered. Queued vertices and a pending model draw
// are flushed first, then each base's device resources are set up again with flag 1 and no
// asynchronous load.
int RestoreModelDeviceResources() {
    if (!TypeRegistered(kHandleTypeModelBase)) {
        return -1;
    }
    Graphics_Platform_FlushVertexBatch(0);
    FlushPendingModelDraw();
    ForEachHandle(kHandleTypeModelBase,
                  [](DxHandleValue handle) { ModelPlatform_SetupModelBaseDeviceResources(handle, 1, 0); });
    return 0;
}

// Each handle's asynchronous load is waited for before its resources are released, all bases
// before any model instance.
int ReleaseModelDeviceResources() {
    Graphics_Platform_FlushVertexBatch(0);
    FlushPendingModelDraw();
    ForEachHandle(kHandleTypeModelBase, [](DxHandleValue handle) {
        WaitHandleAsyncLoad(handle);
        ModelPlatform_ReleaseModelBaseDeviceResources(handle);
    });
    ForEachHandle(kHandleTypeModel, [](DxHandleValue handle) {
        WaitHandleAsyncLoad(handle);
        ModelPlatform_ReleaseModelInstanceDeviceResources(handle);
    });
    return 0;
}

// Returns 0 when nothing is pending, else DrawModel's result.
int FlushPendingModelDraw() {
    if (PendingModelDraw == nullptr) {
        return 0;
    }
    // Cleared first: state setters called while drawing must not draw it again.
    ModelHandleData *model = PendingModelDraw;
    PendingModelDraw = nullptr;
    return DrawModel(model);
}

// Must be paired with EndModelDraw, which restores the colour saved here and ends the renderer's
// set-up.
int BeginModelDraw(ModelHandleData *model) {
    GetDrawSecondColour(&System.savedSecondColour[0], &System.savedSecondColour[1], &System.savedSecondColour[2]);
    System.drawing = model;
    return ModelPlatform_SetupModelRender(model);
}

// Resetting the pack instance count leaves the next draw of that model starting with none.
int EndModelDraw() {
    ModelPlatform_EndModelRender();
    SetDrawSecondColour(System.savedSecondColour[0], System.savedSecondColour[1], System.savedSecondColour[2]);
    if (System.drawing != nullptr) {
        System.drawing->packInstanceCount = 0;
        System.drawing = nullptr;
    }
    return 0;
}

// Returns -1 before initialisation, for a null model or one without a base, or when the mesh lists
// cannot be allocated. Movie frames of user textures are advanced, shape vertices updated, then
// visible, uncullled meshes are sorted into opaque, semi-transparent A and semi-transparent B
// lists and drawn in that order as ModelSemiTransparentDrawMode allows.
int DrawModel(ModelHandleData *model) {
    if (!System.initialised || model == nullptr || model->base == nullptr) {
        return -1;
    }
    ModelBaseHandleData *base = model->base;
    if (model->textures != nullptr) {
        const GraphMovieLink &link = GetGraphMovieLink();
        for (int i = 0; i < base->textureCount; ++i) {
            const ModelTexture &texture = model->textures[i];
            if (!texture.userGraphInUse) {
                continue;
            }
            const GraphHandleData *graph = GetGraphHandleData(texture.userGraph);
            if (graph != nullptr && graph->image != nullptr && graph->image->movie >= 0 &&
                link.updateFrame != nullptr) {
                link.updateFrame(graph->image->movie);
            }
        }
    }
    UpdateSlotGraphMovies();

    const int meshCount = base->meshCount > 0 ? base->meshCount : 0;
    // Growing discards the old lists; if allocation fails the capacity stays 0 and the draw fails
    // before any renderer set-up.
    if (System.meshWorkCapacity < meshCount) {
        FreeAndNull(System.meshWork);
        System.meshWorkCapacity = 0;
        System.meshWork = static_cast<ModelMesh **>(DXALLOC(sizeof(ModelMesh *) * 3 * static_cast<size_t>(meshCount)));
        if (System.meshWork == nullptr) {
            return -1;
        }
        System.meshWorkCapacity = meshCount;
    }
    ModelMesh **opaque = System.meshWork;
    // One block holds all three lists back to back: with capacity 10, opaque uses entries 0 to 9,
    // A 10 to 19 and B 20 to 29.
    ModelMesh **listA = opaque + System.meshWorkCapacity;
    ModelMesh **listB = listA + System.meshWorkCapacity;
    int opaqueCount = 0, countA = 0, countB = 0;

    // Only bases with shapes update vertices, and before the renderer is set up.
    if (base->shapeCount != 0) {
        ModelPlatform_UpdateModelShapeVertices(model->header.handle);
    }
    BeginModelDraw(model);
    for (int f = 0; f < base->frameCount && model->frames != nullptr; ++f) {
        ModelFrame &frame = model->frames[f];
        if (frame.base == nullptr || frame.base->meshCount <= 0 || frame.firstMesh == nullptr) {
            continue;
        }
        if (IsChangeFlagSet(&frame.drawChange)) {
            RefreshFrameDrawState(&frame, nullptr);
        }
        if (!frame.inherited.visible) {
            continue;
        }
        // A shadow map sees what the light sees: the camera's view culls nothing then.
        if (!base->packDraw && DrawSettings.shadowMapDrawing == 0 && frame.base->noCulling == 0 &&
            FrameOutsideView(frame)) {
            // A culled frame skips all its meshes; pack drawing and frames marked noCulling are
            // never culled.
            continue;
        }
        for (int m = 0; m < frame.base->meshCount; ++m) {
            ModelMesh *mesh = &frame.firstMesh[m];
            if (IsChangeFlagSet(&mesh->drawChange)) {
                RefreshFrameDrawState(nullptr, mesh);
            }
            if (!mesh->inherited.visible) {
                continue;
            }
            // The lists hold at most the base's mesh count each.
            if (opaqueCount + countA + countB >= meshCount) {
                // Leaves only this frame's mesh loop; later frames still run and stop at their
                // first visible mesh.
                break;
            }
            // In material order every visible mesh goes to the opaque list, whatever its
            // transparency, by insertion sort. Only strictly greater keys are moved, so equal
            // materials keep frame order: keys 2, 0, 2 end as 0, 2, 2 with the two 2s as they
            // came.
            if (base->materialOrder) {
                const int key = MaterialIndex(model, mesh);
                int at = opaqueCount;
                while (at > 0 && MaterialIndex(model, opaque[at - 1]) > key) {
                    opaque[at] = opaque[at - 1];
                    --at;
                }
                opaque[at] = mesh;
                ++opaqueCount;
            } else if (!MeshSemiTransparent(model, mesh)) {
                opaque[opaqueCount++] = mesh;
            } else if (mesh->base->secondGroup) {
                listB[countB++] = mesh;
            } else {
                listA[countA++] = mesh;
            }
        }
    }
    if (ModelSemiTransparentDrawMode == 0 || ModelSemiTransparentDrawMode == 2) {
        for (int i = 0; i < opaqueCount; ++i) {
            // Every mesh is drawn with triangle list -1.
            ModelPlatform_DrawModelMesh(opaque[i], -1);
        }
    }
    if (ModelSemiTransparentDrawMode == 0 || ModelSemiTransparentDrawMode == 1) {
        for (int i = 0; i < countA; ++i) {
            ModelPlatform_DrawModelMesh(listA[i], -1);
        }
        for (int i = 0; i < countB; ++i) {
            ModelPlatform_DrawModelMesh(listB[i], -1);
        }
    }
    EndModelDraw();
    return 0;
}

// The index is into the model-wide mesh array; -1 for a bad handle or an index outside the base's
// mesh count.
int IsModelMeshSemiTransparent(DxHandleValue handle, int meshIndex) {
    ModelHandleData *model = CheckModel(handle);
    if (model == nullptr || model->base == nullptr || model->meshes == nullptr || meshIndex < 0 ||
        meshIndex >= model->base->meshCount) {
        return -1;
    }
    return MeshSemiTransparent(model, &model->meshes[meshIndex]);
}

// -1 for a handle that is not a live model, else DetachAnim's result.
int DetachModelAnim(DxHandleValue handle, int slot) {
    ModelHandleData *model = CheckModel(handle);
    return model == nullptr ? -1 : DetachAnim(model, slot);
}

// -1 for a handle that is not a live model, else DropWork's result.
int DropModelWorkBuffer(DxHandleValue handle, int frameIndex, int variant, int kind, int meshIndex) {
    ModelHandleData *model = CheckModel(handle);
    return model == nullptr ? -1 : DropWork(model, frameIndex, variant, kind, meshIndex);
}

// -1 for a handle that is not a live model, else DropChain's result.
int DropModelBlockChain(DxHandleValue handle, int frameIndex, int meshIndex) {
    ModelHandleData *model = CheckModel(handle);
    return model == nullptr ? -1 : DropChain(model, frameIndex, meshIndex);
}

// Returns 1 and frees nothing while the lowered use count is still above zero. Otherwise it
// releases device resources first, then frees each record's blocks where its owned flag says so,
// deletes texture graphs, asks the back end to drop each triangle list's work data, and frees the
// main block last.
int ModelBaseTermCallback(HandleHeader *block) {
    auto *base = reinterpret_cast<ModelBaseHandleData *>(block);
    if (--base->useCount > 0) {
        return 1;
    }
    ModelPlatform_ReleaseModelBaseDeviceResources(base->header.handle);
    FreeAndNull(base->auxBlock);
    for (int32_t &counter : base->auxCounters) {
        counter = 0;
    }
    if (base->textures != nullptr) {
        for (int i = 0; i < base->textureCount; ++i) {
            ModelTextureBase &texture = base->textures[i];
            if (texture.owned[0]) {
                FreeAndNull(texture.blocks[0][0]);
                FreeAndNull(texture.blocks[0][1]);
            }
            // Only graph values above 0 are deleted, using the current asynchronous-load flag; the
            // field is then zeroed either way.
            if (texture.graph > 0) {
                DeleteHandle(texture.graph, GetAsyncLoadFlag(), 0);
            }
            texture.graph = 0;
            if (texture.owned[2]) {
                FreeAndNull(texture.blocks[2][0]);
                FreeAndNull(texture.blocks[2][1]);
            }
            if (texture.owned[1]) {
                FreeAndNull(texture.blocks[1][0]);
                FreeAndNull(texture.blocks[1][1]);
            }
            // The further blocks have no owned flag and are freed for every texture.
            FreeAndNull(texture.further[0]);
            FreeAndNull(texture.further[1]);
        }
        if (base->texturesOwned) {
            FreeAndNull(base->textures);
        }
    }
    if (base->shapes != nullptr) {
        for (int i = 0; i < base->shapeCount; ++i) {
            if (base->shapes[i].owned) {
                FreeAndNull(base->shapes[i].block);
            }
        }
    }
    if (base->frames != nullptr) {
        for (int i = 0; i < base->frameCount; ++i) {
            if (base->frames[i].normalsOwned) {
                FreeAndNull(base->frames[i].normals);
            }
        }
    }
    if (base->meshes != nullptr) {
        for (int i = 0; i < base->meshCount; ++i) {
            if (base->meshes[i].verticesOwned) {
                FreeAndNull(base->meshes[i].vertices);
            }
        }
    }
    if (base->triangleLists != nullptr) {
        for (int i = 0; i < base->triangleListCount; ++i) {
            ModelTriangleListBase &list = base->triangleLists[i];
            if (list.positionsOwned) {
                FreeAndNull(list.positions);
            }
            if (list.indicesOwned) {
                FreeAndNull(list.indices);
            }
            // Called for each triangle list whatever its owned flags.
            ModelPlatform_DeleteTriangleListWorkData(&list);
        }
    }
    if (base->ownedBlocks != nullptr) {
        for (int i = 0; i < base->ownedBlockCount; ++i) {
            if (base->ownedBlocks[i].owned) {
                FreeAndNull(base->ownedBlocks[i].blocks[0]);
                FreeAndNull(base->ownedBlocks[i].blocks[1]);
            }
        }
    }
    DiscardModelBlockList(&base->blockList);
    FreeAndNull(base->mainBlock);
    return 0;
}

// Clears a pending draw of this model first. With no base only the main block is freed. Otherwise
// animations are detached while frames and bases are still readable, device resources released,
// then work blocks and block chains of the model, each frame and each model mesh dropped; for
// meshes the variant is ignored, so each kind is dropped twice and the second call does nothing.
int ModelTermCallback(HandleHeader *block) {
    auto *model = reinterpret_cast<ModelHandleData *>(block);
    if (PendingModelDraw == model) {
        PendingModelDraw = nullptr;
    }
    ModelBaseHandleData *base = model->base;
    if (base != nullptr) {
        for (int slot = 0; slot < model->animSlotCount; ++slot) {
            DetachAnim(model, slot);
        }
        ModelPlatform_ReleaseModelInstanceDeviceResources(model->header.handle);
        FreeAndNull(model->animSlots);
        for (int variant = 0; variant < 2; ++variant) {
            for (int kind = 0; kind < 2; ++kind) {
                DropWork(model, -1, variant, kind, -1);
                for (int f = 0; f < base->frameCount; ++f) {
                    DropWork(model, f, variant, kind, -1);
                }
                for (int m = 0; m < base->meshCount; ++m) {
                    DropWork(model, -1, variant, kind, m);
                }
            }
        }
        DropChain(model, -1, -1);
        for (int f = 0; f < base->frameCount; ++f) {
            DropChain(model, f, -1);
        }
        for (int m = 0; m < base->meshCount; ++m) {
            DropChain(model, -1, m);
        }
        if (base->rigidBodyCount > 0) {
            CleanUpPhysics(model);
        }
        if (model->textures != nullptr) {
            for (int i = 0; i < base->textureCount; ++i) {
                ModelTexture &texture = model->textures[i];
                if (!texture.replacementInUse) {
                    continue;
                }
                for (void *&replacement : texture.replacementBlocks) {
                    FreeAndNull(replacement);
                }
                // Only textures whose replacement is in use free their replacement blocks and
                // graph.
                DeleteHandle(texture.replacementGraph, 0, 0);
                texture.replacementGraph = -1;
                texture.replacementInUse = 0;
            }
            if (model->texturesOwned) {
                FreeAndNull(model->textures);
            }
        }
        // Unlinks the model from its base's doubly linked list, moving the base's first or last
        // pointer when the model sits at an end.
        if (model->previous != nullptr) {
            model->previous->next = model->next;
        } else {
            base->firstModel = model->next;
        }
        if (model->next != nullptr) {
            model->next->previous = model->previous;
        } else {
            base->lastModel = model->previous;
        }
        model->previous = model->next = nullptr;
        --base->modelCount;
        // The base pointer is nulled before the base handle is deleted, the last step that touches
        // the base.
        model->base = nullptr;
        DeleteHandle(model->baseHandle, GetAsyncLoadFlag(), 0);
    }
    FreeAndNull(model->mainBlock);
    return 0;
}

// The current capacity of each mesh list in DrawModel.
int GetModelMeshWorkCapacity() {
    return System.meshWorkCapacity;
}

// Null when the physics module was missing at initialisation or the system is not initialised.
btRigidBody *GetModelFixedBody() {
    return FixedBody;
}

// Fills the layer and call tables with this module's entry points and registers the Direct3D 11
// and Direct3D 9 renderers; it must run before InitializeModelSystem is reached through the layer.
void InstallModelLayer() {
    ModelLayer.InitializeModelSystem = InitializeModelSystem;
    ModelLayer.TerminateModelSystem = TerminateModelSystem;
    ModelLayer.InitializeDuze2D = InitializeDuze2D;
    ModelLayer.TerminateDuze2D = TerminateDuze2D;
    ModelCalls.DeleteAllDuze2DModels = DeleteAllDuze2DModels;
    ModelCalls.DeleteAllModels = DeleteAllModels;
    ModelCalls.DeleteAllModelBases = DeleteAllModelBases;
    ModelCalls.FlushPendingModelDraw = FlushPendingModelDraw;
    ModelCalls.ReleaseModelDeviceResources = ReleaseModelDeviceResources;
    ModelCalls.RestoreModelDeviceResources = RestoreModelDeviceResources;
    RegisterD3D11ModelRenderer();
    RegisterD3D9ModelRenderer();
}
