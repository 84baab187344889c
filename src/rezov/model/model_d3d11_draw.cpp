// Model drawing on Direct3D 11: the render set-up around one model, and the
// draw of one mesh: material, textures, world or bone matrices, the shader
// pair per triangle list, CPU skinning, pack drawing and the toon outline.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d11/handle_resources.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_default_graphs.h"
#include "rezov/model/model_math.h"
#include "rezov/model/model_system.h"

namespace {

// Draws one mesh of a model on Direct3D 11, with 54 bone slots of three 16-byte registers each.
// BeginModelRender flushes pending work and sets depth, fill and sampler state for the model.
// DrawMesh then sets the material and textures once and draws each wanted triangle list; for
// material types 1 and 2 it sets an outline material and draws the lists' outline indices again.
// Each list draw takes one of three paths: CPU skinning for kind 3, batched bone palettes under
// pack drawing, or world or bone constants. With double-precision matrices the view is folded into
// the uploaded matrices and restored afterwards; EndModelRender restores the global world matrix.
constexpr int kBoneSlots = 54; // 3 registers each in the bone buffer

Matrix4x4F Identity() {
    Matrix4x4F m{};
    for (int i = 0; i < 4; ++i) {
        m.m[i][i] = 1.0f;
    }
    return m;
}

// The renderer's filter modes: point, linear, anisotropic.
int FilterOf(int mode) {
    switch (mode) {
    case 1:
        return 0x15;
    case 2:
        return 0x55;
    default:
        return 0x00;
    }
}

// The world rows are three float4 rows at byte 176 of the transform constants, and the buffer is
// marked dirty.
void PutWorldRows(const Matrix3x4F &rows) {
    std::memcpy(D3D11State.transformConstants.bytes + 176, rows.m, sizeof rows.m);
    D3D11State.transformConstants.dirty = 1;
}

// Slot s starts at byte s * 48, three 16-byte registers, matching the bone index times 3 in the
// vertices: slot 2 starts at byte 96. Out-of-range slots and a missing buffer are ignored.
void PutBone(int slot, const Matrix3x4F &rows) {
    D3D11ConstantBuffer *bones = D3D11ConstantBuffers.buffers[kConstantBones];
    if (bones == nullptr || slot < 0 || slot >= kBoneSlots) {
        return;
    }
    std::memcpy(bones->copy + static_cast<size_t>(slot) * 48, rows.m, sizeof rows.m);
    *bones->dirty = 1;
}

// Set while the back end draws into a shadow map: depth only, no culling,
// no blending, no outline.
bool DrawingShadowMap() {
    return D3D11Shaders.shadowMapDraw != 0;
}

// Null when the mesh has no frame.
ModelHandleData *ModelOf(const ModelMesh *mesh) {
    return mesh->frame != nullptr ? mesh->frame->model : nullptr;
}

// Binds a texture slot with the texture's own addressing and filter.
void UseTexture(ID3D11ShaderResourceView **views, int slot, const ModelTexture *texture) {
    // The W addressing is always 3 here; the sampler of the same slot is set as well.
    views[slot] = MV1_D3D11_GetModelTextureView(texture);
    Graphics_D3D11_SetSamplerAddress(texture->addressU, texture->addressV, 3, slot);
    Graphics_D3D11_SetSamplerFilter(FilterOf(texture->filter), slot);
}

// Applies pending device state before each indexed draw and counts the call.
void Draw(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) {
    Graphics_D3D11_ApplyDeviceStates();
    D3D11DeviceContext_DrawIndexed(indexCount, firstIndex, baseVertex);
    ++GraphicsScreen.drawCallCount;
}

// Draws packInstanceCount instances in batches of packCopyCount, the number of copies stored in
// the vertex buffer. Copy k of a batch fills bone slots k * palette onward, and one draw of
// indexCount * batch indices covers every copy: 10 instances with 4 copies draw batches of 4, 4
// and 2. A rigid list uses one slot per copy, holding the instance's matrix for this frame.
void DrawPack(ModelMesh *mesh, ModelTriangleListBase &list, uint32_t indexCount, uint32_t firstIndex,
              int32_t baseVertex) {
    ModelHandleData *model = ModelOf(mesh);
    ModelBaseHandleData *base = model->base;
    if (model->packMatrices == nullptr || model->packInstanceCount <= 0 || list.packCopyCount <= 0) {
        return;
    }
    ModelFrame *frame = mesh->frame;
    const int perInstance = base->packMatrixCount;
    const int frameIndex = static_cast<int>(frame - model->frames);
    const bool rigid = list.vertexKind == 0;
    const int palette = rigid ? 1 : list.matrixCount;
    for (int first = 0; first < model->packInstanceCount; first += list.packCopyCount) {
        const int batch = std::min(list.packCopyCount, model->packInstanceCount - first);
        for (int k = 0; k < batch; ++k) {
            // Instance matrices are stored contiguously, perInstance apiece.
            const Matrix3x4F *instance = model->packMatrices + static_cast<size_t>(first + k) * perInstance;
            if (rigid) {
                PutBone(k, instance[frameIndex + base->firstPackMatrix]);
                continue;
            }
            for (int i = 0; i < list.matrixCount; ++i) {
                const auto *used = static_cast<const ModelMatrix *>(frame->usedMatrices[list.bonePalette[i]]);
                // The matrix's place in the model's array, by pointer difference; a place outside
                // the instance range skips PutBone, so that slot keeps its previous contents.
                const int at = static_cast<int>(used - model->matrices);
                if (at >= 0 && at < perInstance) {
                    PutBone(k * palette + i, instance[at]);
                }
            }
        }
        Draw(indexCount * static_cast<uint32_t>(batch), firstIndex, baseVertex);
    }
}

// One list in one pass: shaders, buffers, matrices and the draw call.
void DrawList(ModelMesh *mesh, int listIndex, bool outline, int shadowMaps) {
    // Draws nothing when this pass has no indices, the list has no record, or shader setup returns
    // 0.
    ModelHandleData *model = ModelOf(mesh);
    ModelBaseHandleData *base = model->base;
    ModelTriangleListBase &list = mesh->base->triangleLists[listIndex];
    const int16_t count = outline ? list.outlineIndexCount : list.indexCount;
    if (count <= 0 || list.buffer == nullptr) {
        return;
    }
    const bool pack = base->packDraw != 0;
    // Rigid lists under pack drawing were stored in the four-bone layout, so they use the kind-1
    // shader.
    const int shaderKind = list.vertexKind == 0 && pack ? 1 : list.vertexKind;
    if (MV1_D3D11_ShaderSetup(mesh, shaderKind, outline ? 1 : 0) == 0) {
        return;
    }
    ModelTriangleList *own = mesh->firstTriangleList != nullptr ? &mesh->firstTriangleList[listIndex] : nullptr;
    // An instance shape buffer replaces the shared vertex buffer; it holds only this list's
    // vertices, so the base vertex becomes 0.
    ID3D11Buffer *shapeBuffer = own != nullptr ? static_cast<ID3D11Buffer *>(own->device.vertexBuffer) : nullptr;
    Graphics_D3D11_SetIndexBuffer(static_cast<ID3D11Buffer *>(list.buffer->indexBuffer), DXGI_FORMAT_R16_UINT);
    Graphics_D3D11_SetVertexBuffer(shapeBuffer != nullptr ? shapeBuffer
                                                          : static_cast<ID3D11Buffer *>(list.buffer->vertexBuffer),
                                   static_cast<uint32_t>(list.buffer->vertexStride));
    const uint32_t first = static_cast<uint32_t>(outline ? list.firstOutlineIndex : list.firstIndex);
    const int32_t baseVertex = shapeBuffer != nullptr ? 0 : list.firstVertex;
    ModelFrame *frame = mesh->frame;
    // Kind-3 vertices arrive already transformed by the CPU-blended matrices, so the world matrix
    // is identity.
    if (list.vertexKind == 3) {
        Graphics_D3D11_SetWorldMatrix(Identity());
        MV1_D3D11_SkinTriangleListVertices(frame->base, &list, frame, own);
        Draw(static_cast<uint32_t>(count), first, baseVertex);
        return;
    }
    if (pack) {
        DrawPack(mesh, list, static_cast<uint32_t>(count), first, baseVertex);
        return;
    }
    if (list.vertexKind == 0) {
        MV1_D3D11_SetWorldMatrixConstants(&frame->localToWorld, shadowMaps);
    } else {
        MV1_D3D11_SetBoneMatrixConstants(frame, &list, shadowMaps);
    }
    Draw(static_cast<uint32_t>(count), first, baseVertex);
    // Puts back the view that the matrix setters replaced with identity.
    if (ModelDoubleMatrix && !shadowMaps) {
        Graphics_D3D11_SetViewMatrix(Transforms.view.f);
    }
}

// The blend kind of a mesh blend mode; -1 leaves the blend state as it is.
int BlendKindOf(int mode, bool premultiplied) {
    switch (mode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14:
        return mode;
    case 1:
        // Modes 1 and 2 pick a different kind when the model uses premultiplied alpha.
        return premultiplied ? 17 : 1;
    case 2:
        return premultiplied ? 18 : 2;
    case 3:
        return 16;
    default:
        return -1;
    }
}

// Factor colour, second colour and blend: shared by the mesh and its outline.
void SetupBlend(ModelMesh *mesh) {
    const ModelMaterial *material = mesh->material;
    ModelHandleData *model = ModelOf(mesh);
    // An override of -1 means the material's own value. Factor alpha is param times inherited
    // opacity over 255: param 255 with opacity 0.5 gives 0.5.
    const int param = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
    const float factor[4] = {1.0f, 1.0f, 1.0f, static_cast<float>(param) * mesh->inherited.opacity / 255.0f};
    Graphics_D3D11_SetFactorColor(factor);
    SetDrawSecondColour(material->secondColour[0], material->secondColour[1], material->secondColour[2]);
    const bool special = ModelD3D11SpecialOutput == 1;
    int kind;
    bool fromMode = false;
    // Special output and shadow-map drawing force blend kind 0.
    if (special || DrawingShadowMap()) {
        kind = 0;
    } else {
        const int mode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
        kind = BlendKindOf(mode, model != nullptr && model->premultipliedAlpha != 0);
        fromMode = mode >= 1 && mode <= 3;
    }
    if (kind < 0) {
        return;
    }
    // Modes 1 to 3 and normal output pass on the keep-destination-alpha setting; special output
    // with any other mode passes 0.
    const int flag = fromMode || !special ? DrawSettings.keepDestAlpha : 0;
    Graphics_D3D11_SetBlendState(kind, 0, 0, 0, 0, 0, 0, 0, flag);
}

} // namespace

// The view of the graph's first tile, or null if any link on the way is missing.
ID3D11ShaderResourceView *MV1_D3D11_GetGraphTextureView(DxHandleValue handle) {
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr || graph->image == nullptr || graph->image->tiles == nullptr ||
        graph->image->tiles[0].texture == nullptr) {
        return nullptr;
    }
    D3D11GraphTexture *texture = D3D11TileTexture(graph->image->tiles[0]);
    return texture != nullptr ? texture->view : nullptr;
}

ID3D11ShaderResourceView *MV1_D3D11_GetShadowMapTextureView(DxHandleValue handle) {
    // Only a positive handle of the shadow-map type is looked up.
    const D3D11ShadowMapRecord *objects = handle > 0 && HandleTypeOf(handle) == kHandleTypeShadowMap
                                              ? D3D11ShadowMapObjects(GetShadowMapData(handle))
                                              : nullptr;
    return objects != nullptr ? objects->resource : nullptr;
}

ID3D11ShaderResourceView *MV1_D3D11_GetSphereMapTextureView(const ModelTexture *texture, int sphereMode) {
    return MV1_D3D11_GetGraphTextureView(ModelSphereMapGraph(texture, sphereMode));
}

ID3D11ShaderResourceView *MV1_D3D11_GetModelTextureView(const ModelTexture *texture) {
    return MV1_D3D11_GetGraphTextureView(ModelTextureGraph(texture));
}

ID3D11ShaderResourceView *MV1_D3D11_GetWhiteTextureView() {
    return MV1_D3D11_GetGraphTextureView(ModelWhiteGraph());
}

// Flushes any batched drawing and applies lights before the model's depth, bias, anisotropy and
// fill states replace the current ones.
int MV1_D3D11_BeginModelRender(ModelHandleData *model) {
    FlushDrawBatch();
    ApplyLights();
    PendingModelDraw = nullptr; // this draw is under way; a later flush must not start it again
    Graphics_D3D11_SetDepthEnable(model->zBuffer);
    Graphics_D3D11_SetDepthWriteEnable(model->zWrite);
    Graphics_D3D11_SetDepthFunc(model->zFunction);
    Graphics_D3D11_SetDepthBias(model->depthBias);
    for (int slot = 0; slot < 3; ++slot) {
        Graphics_D3D11_SetMaxAnisotropy(model->maxAnisotropy, slot);
    }
    Graphics_D3D11_SetFillMode(model->wireframe ? 2 : 3);
    Begin3DProjection();
    // The next core draw applies its own world matrix and states again.
    Transforms.worldApplied = 0;
    Transforms.transforms3DApplied = 0;
    D3D11State.samplerDrawMode = 3; // no mode: the next generic draw sets its own
    D3D11State.stateChanged = 1;
    D3D11State.selectionDirty = 1;
    DrawSettings.stateChanged = 1;
    Graphics_D3D11_SetPixelParamFlag16(model->premultipliedAlpha);
    return 0;
}

int MV1_D3D11_EndModelRender() {
    // Restores the global world matrix that the list draws overwrote.
    Graphics_D3D11_SetWorldMatrix(Transforms.world.f);
    return 0;
}

// Returns false and sets nothing when the scaled diffuse alpha is at most 1e-7, so DrawMesh skips
// the mesh entirely. When scaling is on, each colour is multiplied channel by channel by its
// inherited scale. Specular turns on when the vertices carry specular or when any specular RGB
// channel exceeds 1e-5.
bool MV1_D3D11_SetupMeshMaterial(ModelMesh *mesh) {
    const ModelMaterial *material = mesh->material;
    const ModelMeshBase *meshBase = mesh->base;
    const bool scaled = mesh->inherited.colourScaleUsed != 0;
    const float opacity = material->diffuse.a * (scaled ? mesh->inherited.colourScale[0].a : 1.0f);
    if (opacity <= 1e-7f) {
        return false;
    }
    const ModelColour *own[4] = {&material->diffuse, &material->ambient, &material->specular, &material->emissive};
    D3D11Material out{};
    float *target[4] = {out.diffuse, out.ambient, out.specular, out.emissive};
    for (int c = 0; c < 4; ++c) {
        const ModelColour scale = scaled ? mesh->inherited.colourScale[c] : ModelColour{1, 1, 1, 1};
        target[c][0] = own[c]->r * scale.r;
        target[c][1] = own[c]->g * scale.g;
        target[c][2] = own[c]->b * scale.b;
        target[c][3] = own[c]->a * scale.a;
    }
    out.diffuse[3] = opacity;
    out.power = material->power;
    Transforms.materialChanged = 1;
    Graphics_D3D11_SetMaterial(out, material->extra);
    // Culling is off while drawing a shadow map.
    Graphics_D3D11_SetCullMode(DrawingShadowMap() ? 0 : meshBase->cullMode);
    SetupBlend(mesh);
    const bool specular = meshBase->useVertexSpecular != 0 || out.specular[0] > 1e-5f || out.specular[1] > 1e-5f ||
                          out.specular[2] > 1e-5f;
    Graphics_D3D11_SetSpecularEnable(specular ? 1 : 0);
    Graphics_D3D11_SetUseVertexDiffuseColor(meshBase->useVertexDiffuse);
    Graphics_D3D11_SetUseVertexSpecularColor(meshBase->useVertexSpecular);
    return true;
}

// The outline is opaque in the material's outline colour, uses cull mode 2 and the given width,
// and turns specular off, while blending follows the mesh.
int MV1_D3D11_SetupOutlineMaterial(ModelMesh *mesh, float width) {
    const ModelMaterial *material = mesh->material;
    D3D11Material out{};
    out.diffuse[0] = material->outlineColour.r;
    out.diffuse[1] = material->outlineColour.g;
    out.diffuse[2] = material->outlineColour.b;
    out.diffuse[3] = 1.0f;
    Graphics_D3D11_SetMaterial(out, nullptr);
    Graphics_D3D11_SetTransformParam224(width);
    Graphics_D3D11_SetCullMode(2);
    SetupBlend(mesh);
    Graphics_D3D11_SetSpecularEnable(0);
    // The outline takes its colour from the material, never from the vertices.
    Graphics_D3D11_SetUseVertexDiffuseColor(0);
    return 0;
}

int MV1_D3D11_SetupOutlineTextures() {
    // The outline pass binds only slot 0, to the white texture.
    ID3D11ShaderResourceView *white = MV1_D3D11_GetWhiteTextureView();
    Graphics_D3D11_SetShaderResources(0, 1, &white);
    return 0;
}

// Sets the texture transform, then binds eleven slots: 0 for diffuse or white, 1 the normal map, 2
// specular or white, 3 and 4 the toon ramps, 5 the sphere map, 6 the brightness volume, 7 the
// second diffuse layer and 8 onward the shadow maps. Unset slots bind null. With user shaders,
// shader textures can override slots and raise the count.
int MV1_D3D11_SetupMeshTextures(ModelMesh *mesh) {
    ModelHandleData *model = ModelOf(mesh);
    const ModelMaterial *material = mesh->material;
    const ModelMaterialBase *materialBase = mesh->base->material;
    const ModelTexture *diffuse =
        material->diffuseLayerCount > 0 ? ModelTextureAt(model, material->diffuseLayers[0].texture) : nullptr;
    // A scale counts only when it differs from 1 by more than 1e-4.
    const bool scaleU = diffuse != nullptr && std::fabs(diffuse->scaleU - 1.0f) > 1e-4f;
    const bool scaleV = diffuse != nullptr && std::fabs(diffuse->scaleV - 1.0f) > 1e-4f;
    if (mesh->frame->uvTransformInUse || scaleU || scaleV) {
        const ModelFrame &frame = *mesh->frame;
        Matrix4x4F matrix;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                matrix.m[r][c] = frame.uvTransform[r][c];
            }
        }
        // Scales the diagonal of the frame's uv transform: a scaleU of 2 doubles m[0][0].
        if (scaleU || scaleV) {
            matrix.m[0][0] *= diffuse->scaleU;
            matrix.m[1][1] *= diffuse->scaleV;
        }
        Graphics_D3D11_SetTextureTransformMatrix(1, matrix);
    } else {
        Graphics_D3D11_SetTextureTransformMatrix(1, Identity());
    }
    Transforms.textureTransformApplied = 0;

    ID3D11ShaderResourceView *views[kD3D11SamplerSlots] = {};
    ID3D11ShaderResourceView *white = MV1_D3D11_GetWhiteTextureView();
    if (diffuse != nullptr) {
        UseTexture(views, 0, diffuse);
    } else {
        views[0] = white;
    }
    if (materialBase != nullptr && materialBase->normalMapLayers > 0) {
        if (const ModelTexture *normal = ModelTextureAt(model, materialBase->normalMapTexture); normal != nullptr) {
            UseTexture(views, 1, normal);
        }
    }
    const ModelTexture *specular =
        material->specularLayerCount > 0 ? ModelTextureAt(model, material->specularTexture) : nullptr;
    if (specular != nullptr) {
        UseTexture(views, 2, specular);
    } else {
        views[2] = white;
    }
    const int type = materialBase != nullptr ? materialBase->type : 0;
    if (type == 1 || type == 2) {
        const int ramps[2] = {material->toonDiffuseTexture, material->toonSpecularTexture};
        for (int r = 0; r < 2; ++r) {
            // A negative ramp index uses the default toon graph for that index, except the diffuse
            // ramp of type 2, which is white.
            if (ramps[r] < 0) {
                views[3 + r] =
                    r == 0 && type == 2 ? white : MV1_D3D11_GetGraphTextureView(GetDefaultToonGraph(ramps[r]));
            } else if (const ModelTexture *ramp = ModelTextureAt(model, ramps[r]); ramp != nullptr) {
                UseTexture(views, 3 + r, ramp);
            }
        }
        if (const ModelTexture *sphere = ModelTextureAt(model, material->sphereTexture); sphere != nullptr) {
            UseTexture(views, 5, sphere);
            views[5] = MV1_D3D11_GetSphereMapTextureView(sphere, material->sphereMode);
        }
        views[6] = Graphics_D3D11_BrightnessVolumeView();
        Graphics_D3D11_SetSamplerAddress(3, 3, 3, 6);
        Graphics_D3D11_SetSamplerFilter(0x15, 6);
    }
    if (material->diffuseLayerCount >= 2) {
        if (const ModelTexture *second = ModelTextureAt(model, material->diffuseLayers[1].texture); second != nullptr) {
            UseTexture(views, 7, second);
        }
    }
    // The shadow maps set for drawing, clamped and linear.
    for (int slot = 0; slot < kShadowMapSlots; ++slot) {
        if (ID3D11ShaderResourceView *map = MV1_D3D11_GetShadowMapTextureView(DrawSettings.shadowMaps[slot]);
            map != nullptr) {
            views[8 + slot] = map;
            Graphics_D3D11_SetSamplerAddressUVW(3, 8 + slot);
            Graphics_D3D11_SetSamplerFilter(0x15, 8 + slot);
        }
    }
    int count = 11;
    // Each shader texture handle that names a graph or a shadow map takes over its slot, with the
    // draw settings' addressing and filter; the count grows to the highest slot used plus 1.
    if (ModelD3D11UseUserShaders != 0) {
        static constexpr int kFilters[3] = {0x00, 0x15, 0x55};
        const int filter = kFilters[std::clamp(static_cast<int>(DrawSettings.samplingMode), 0, 2)];
        for (int slot = 0; slot < kD3D11SamplerSlots && slot < kShaderTextureSlots; ++slot) {
            const DxHandleValue handle = DrawSettings.shaderTextures[slot];
            ID3D11ShaderResourceView *view = nullptr;
            if (handle > 0 && GetGraphHandleData(handle) != nullptr) {
                view = MV1_D3D11_GetGraphTextureView(handle);
            } else if (handle > 0) {
                view = MV1_D3D11_GetShadowMapTextureView(handle);
            }
            if (view == nullptr) {
                continue;
            }
            views[slot] = view;
            Graphics_D3D11_SetSamplerAddress(Transforms.addressU[slot], Transforms.addressV[slot],
                                             Transforms.addressW[slot], slot);
            Graphics_D3D11_SetSamplerFilter(filter, slot);
            count = std::max(count, slot + 1);
        }
    }
    Graphics_D3D11_SetShaderResources(0, count, views);
    return 0;
}

// With double matrices outside shadow-map drawing, ModelMatrixRows folds the view into the rows
// and the view is set to identity; DrawList restores it after the draw.
int MV1_D3D11_SetWorldMatrixConstants(const ModelMatrix *matrix, int shadowMaps) {
    const bool applyView = ModelDoubleMatrix && !shadowMaps;
    PutWorldRows(ModelMatrixRows(matrix, applyView));
    if (applyView) {
        Graphics_D3D11_SetViewMatrix(Identity());
    }
    return 0;
}

// Fills one slot per palette entry, up to 54; entries outside the used matrices skip their slot,
// which keeps its old contents.
int MV1_D3D11_SetBoneMatrixConstants(ModelFrame *frame, const ModelTriangleListBase *list, int shadowMaps) {
    const bool applyView = ModelDoubleMatrix && !shadowMaps;
    const int used = frame->base->usedMatrixCount;
    for (int i = 0; i < list->matrixCount && i < kBoneSlots; ++i) {
        const int at = list->bonePalette[i];
        if (at < 0 || at >= used || frame->usedMatrices == nullptr) {
            continue;
        }
        PutBone(i, ModelMatrixRows(static_cast<const ModelMatrix *>(frame->usedMatrices[at]), applyView));
    }
    if (applyView) {
        Graphics_D3D11_SetViewMatrix(Identity());
    }
    return 0;
}

// Skins a kind-3 list on the CPU once per DrawMesh, since DrawMesh clears transformed first. On
// first use it builds a rigid-layout copy of the device vertices in backEndWord1. Each call then
// overwrites the first 24 bytes of every vertex with the blended position and normal, keeping
// colours and sets, and uploads the list's range synchronously into the shared buffer.
int MV1_D3D11_SkinTriangleListVertices(ModelFrameBase *frameBase, ModelTriangleListBase *list, ModelFrame *frame,
                                       ModelTriangleList *modelList) {
    if (list->transformed) {
        return 0;
    }
    const int stride = MV1_D3D11_GetVertexStride(0, kModelLayoutRigid);
    if (list->backEndWord1 == nullptr) {
        list->backEndWord1 = DXALLOC(static_cast<size_t>(list->vertexCount) * stride);
        if (list->backEndWord1 == nullptr) {
            return -1;
        }
        MV1_D3D11_WriteDeviceVertices(list, kModelLayoutRigid, nullptr, static_cast<uint8_t *>(list->backEndWord1));
    }
    auto *out = static_cast<uint8_t *>(list->backEndWord1);
    const int matrixCount = frameBase->usedMatrixCount;
    const auto address = reinterpret_cast<uintptr_t>(list->positions);
    // The same 16-byte rounding as Aligned16.
    const auto *entries = reinterpret_cast<const uint8_t *>((address + 15) & ~uintptr_t{15});
    const auto *shapePositions =
        modelList != nullptr ? static_cast<const float *>(modelList->device.systemPositions) : nullptr;
    const int pairs = std::max(1, list->maxBonePairs);
    auto matrixAt = [&](int index) -> const ModelMatrix * {
        if (index < 0 || index >= matrixCount || frame->usedMatrices == nullptr) {
            return nullptr;
        }
        return static_cast<const ModelMatrix *>(frame->usedMatrices[index]);
    };
    for (int v = 0; v < list->vertexCount; ++v) {
        const uint8_t *entry = entries + static_cast<size_t>(v) * list->cpuPositionSize;
        float position[3];
        float normal[3];
        std::memcpy(position, entry, 12);
        std::memcpy(normal, entry + 16, 12);
        // An instance shape position replaces the entry position; the normal still comes from the
        // entry.
        if (shapePositions != nullptr) {
            std::memcpy(position, shapePositions + static_cast<size_t>(v) * 3, 12);
        }
        double blend[3][4] = {};
        // Accumulates the weighted matrix in double. A missing matrix adds nothing, so the weights
        // then no longer sum to 1.
        auto add = [&](int index, double weight) {
            const ModelMatrix *m = matrixAt(index);
            if (m == nullptr) {
                return;
            }
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 4; ++c) {
                    blend[r][c] += weight * (ModelDoubleMatrix ? m->d.m[r][c] : m->f.m[r][c]);
                }
            }
        };
        int32_t index;
        float weight;
        // Entry layout: position at 0, normal at 16, the first index and weight at 32 and 36, and
        // further pairs every 8 bytes from 40.
        std::memcpy(&index, entry + 32, 4);
        std::memcpy(&weight, entry + 36, 4);
        // A weight of exactly 1 means a single bone, and the other pairs are not read.
        add(index, weight == 1.0f ? 1.0 : weight);
        if (weight != 1.0f) {
            for (int p = 1; p < pairs; ++p) {
                std::memcpy(&index, entry + 40 + (p - 1) * 8, 4);
                std::memcpy(&weight, entry + 44 + (p - 1) * 8, 4);
                // An index of -1 ends the list of pairs before maxBonePairs is reached.
                if (index == -1) {
                    break;
                }
                if (weight != 0.0f) {
                    add(index, weight);
                }
            }
        }
        float skinned[6];
        // Positions take the translation column and normals do not; normals are not renormalised.
        for (int r = 0; r < 3; ++r) {
            skinned[r] = static_cast<float>(blend[r][0] * position[0] + blend[r][1] * position[1] +
                                            blend[r][2] * position[2] + blend[r][3]);
            skinned[3 + r] =
                static_cast<float>(blend[r][0] * normal[0] + blend[r][1] * normal[1] + blend[r][2] * normal[2]);
        }
        std::memcpy(out + static_cast<size_t>(v) * stride, skinned, sizeof skinned);
    }
    list->transformed = 1;
    if (list->buffer != nullptr && list->buffer->vertexBuffer != nullptr) {
        // The list's byte range within the record's buffer: firstVertex 100 at stride 64 starts at
        // byte 6400.
        const uint32_t left = static_cast<uint32_t>(list->firstVertex) * stride;
        D3D11_BOX box{left, 0, 0, left + static_cast<uint32_t>(list->vertexCount) * stride, 1, 1};
        D3D11DeviceContext_UpdateSubresource(static_cast<ID3D11Buffer *>(list->buffer->vertexBuffer), 0, &box, out, 0,
                                             0);
    }
    return 0;
}

float MV1_D3D11_OutlineWorldWidth(float width, float dotWidth, const float position[3]) {
    return ModelOutlineWorldWidth(width, dotWidth, {position[0], position[1], position[2]});
}

int MV1_D3D11_DrawMesh(ModelMesh *mesh, int triangleList) {
    // Returns 0 without drawing when the device is not ready or the material hides the mesh, and
    // -1 when there is no model or material. A triangleList below 0 draws every list; otherwise
    // only that one is drawn.
    if (Graphics_Platform_IsDeviceReady() == 0) {
        return 0;
    }
    ModelHandleData *model = ModelOf(mesh);
    if (model == nullptr || model->base == nullptr || mesh->material == nullptr) {
        return -1;
    }
    // Double-precision matrices keep the world apart from the view while shadow maps need world positions.
    const int shadowMaps = ModelDoubleMatrix && (DrawSettings.shadowMaps[0] != 0 || DrawSettings.shadowMaps[1] != 0 ||
                                                 DrawSettings.shadowMaps[2] != 0)
                               ? 1
                               : 0;
    Graphics_D3D11_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (!MV1_D3D11_SetupMeshMaterial(mesh)) {
        return 0;
    }
    MV1_D3D11_SetupMeshTextures(mesh);
    ModelMeshBase *meshBase = mesh->base;
    for (int l = 0; l < meshBase->triangleListCount; ++l) {
        // Cleared so that CPU skinning runs again in this draw, and only once across both passes.
        meshBase->triangleLists[l].transformed = 0;
    }
    auto wanted = [&](int l) { return triangleList < 0 || triangleList == l; };
    if (!model->meshesOff) {
        for (int l = 0; l < meshBase->triangleListCount; ++l) {
            if (wanted(l)) {
                DrawList(mesh, l, false, shadowMaps);
            }
        }
    }
    const ModelMaterial *material = mesh->material;
    const int type = meshBase->material != nullptr ? meshBase->material->type : 0;
    const int outlineOff = ModelD3D11UseUserShaders != 0 ? model->outlineOffUser : model->outlineOffBuiltIn;
    // The outline is skipped when it is turned off, when the material type is not 1 or 2, while
    // drawing a shadow map, or when both widths are about 0.
    if (outlineOff || (type != 1 && type != 2) || DrawingShadowMap() ||
        !(material->outlineWidth > 1e-6f || material->outlineDotWidth > 1e-6f)) {
        return 0;
    }
    float position[3];
    // The outline width is computed at the frame's world translation.
    for (int r = 0; r < 3; ++r) {
        const ModelMatrix &m = mesh->frame->localToWorld;
        position[r] = ModelDoubleMatrix ? static_cast<float>(m.d.m[r][3]) : m.f.m[r][3];
    }
    const float width = MV1_D3D11_OutlineWorldWidth(material->outlineWidth, material->outlineDotWidth, position);
    MV1_D3D11_SetupOutlineMaterial(mesh, width);
    MV1_D3D11_SetupOutlineTextures();
    for (int l = 0; l < meshBase->triangleListCount; ++l) {
        if (wanted(l) && meshBase->triangleLists[l].outlineIndexCount > 0) {
            DrawList(mesh, l, true, shadowMaps);
        }
    }
    return 0;
}

void RegisterD3D11ModelRenderer() {
    // Static, so the registered pointer stays valid for the program's lifetime; entries follow the
    // order of the ModelRenderer fields.
    static const ModelRenderer renderer = {
        MV1_D3D11_Terminate,
        MV1_D3D11_FreeTriangleListWork,
        MV1_D3D11_SetupModelBaseVertexBuffers,
        MV1_D3D11_SetupModelVertexBuffers,
        MV1_D3D11_ReleaseModelBaseVertexBuffers,
        MV1_D3D11_ReleaseModelVertexBuffers,
        MV1_D3D11_UpdateShapeVertices,
        MV1_D3D11_BeginModelRender,
        MV1_D3D11_EndModelRender,
        MV1_D3D11_DrawMesh,
    };
    RegisterModelRenderer(kGraphicsApiD3D11, &renderer);
}
