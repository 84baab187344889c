// Direct3D 9 mesh set-up before the triangle lists of a mesh are drawn: the
// device material, vertex-colour sources, culling, lighting and blend of the
// mesh's material, the digits the material adds to the model shader codes,
// and the texture stages of the draw-state block for the programmable and the
// fixed-function pipeline, including the toon outline pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/model_draw_state.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_default_graphs.h"

namespace {

// AddFactorStage skips its stage only when the block's texture factor equals this value. The
// material set-up builds the factor as an alpha byte over white RGB, so a blend parameter of 255
// at opacity 1.0 gives exactly this value.
constexpr uint32_t kOpaqueFactor = 0xFFFFFFFFu;
// Filter kinds that SetFilters passes to Graphics_D3D9_SetSamplerFilter, one call per kind.
constexpr int kMagFilter = 16;
constexpr int kMinFilter = 17;
constexpr int kMipFilter = 18;

// The fixed pipeline's stages that take a model texture transform.
constexpr int kTransformStages = -1; // all of stages 0-3
// Stage of the pixel shaders' colour-to-brightness lookup.
constexpr int kBrightnessStage = 6;
// Programmable stages cleared before they are filled.
constexpr int kProgrammableStages = 12;

// True only when render target 0 holds a positive handle of the shadow-map type. The material
// set-up then uses cull mode 0 and blend mode 0.
bool DrawingShadowMap() {
    const DxHandleValue target = DrawSettings.targets[0];
    return target > 0 && HandleTypeOf(target) == kHandleTypeShadowMap;
}

// Reaches the owning model through the frame, so a mesh without a frame yields null. That null is
// passed on unchanged to the texture lookups.
ModelHandleData *ModelOf(const ModelMesh *mesh) {
    return mesh->frame != nullptr ? mesh->frame->model : nullptr;
}

// The mesh base's material wins. Otherwise the material's own base is used, so mesh->material must
// be non-null here, and the result may still be null.
const ModelMaterialBase *MaterialBaseOf(const ModelMesh *mesh) {
    if (mesh->base != nullptr && mesh->base->material != nullptr) {
        return mesh->base->material;
    }
    return mesh->material->base;
}

// A missing base counts as type 0, which every toon and shader-type test in this file treats as a
// plain material.
int MaterialTypeOf(const ModelMesh *mesh) {
    const ModelMaterialBase *base = MaterialBaseOf(mesh);
    return base != nullptr ? base->type : 0;
}

// A normal map counts only when the resolved base has at least one normal-map layer. A missing
// base counts as none.
bool HasNormalMap(const ModelMesh *mesh) {
    const ModelMaterialBase *base = MaterialBaseOf(mesh);
    return base != nullptr && base->normalMapLayers > 0;
}

// -1 in the mesh's override means none, so the material's blend mode applies. Any other value, 0
// included, replaces it.
int BlendModeOf(const ModelMesh *mesh) {
    return mesh->blendModeOverride != -1 ? mesh->blendModeOverride : mesh->material->blendMode;
}

// Uses the same -1 rule as BlendModeOf, for the blend parameter that becomes the texture factor's
// alpha byte.
int BlendParamOf(const ModelMesh *mesh) {
    return mesh->blendParamOverride != -1 ? mesh->blendParamOverride : mesh->material->blendParam;
}

// A Graph handle as a stage texture of the block; no Graph: no texture.
uintptr_t StageTexture(DxHandleValue graph) {
    // Zero and negative handles both become 0, which the stage set-up reads as no texture. A
    // positive handle is stored as its own value.
    return graph > 0 ? static_cast<uintptr_t>(graph) : 0;
}

// Writes only the texture, coordinate index and TEMP-result flag. The stage's colour and alpha ops
// stay as the block held them, so callers set those afterwards.
void PlaceStage(D3D9DrawStateBlock *block, int stage, uintptr_t texture, int texCoordIndex, int temp) {
    D3D9TextureStage &s = block->stages[stage];
    s.texture = texture;
    s.texCoordIndex = texCoordIndex;
    s.resultTemp = temp;
}

void SetColourOp(D3D9TextureStage &s, int op, int arg1, int arg2) {
    s.colorOp = static_cast<int16_t>(op);
    s.colorArg1 = static_cast<int16_t>(arg1);
    s.colorArg2 = static_cast<int16_t>(arg2);
}

void SetAlphaOp(D3D9TextureStage &s, int op, int arg1, int arg2) {
    s.alphaOp = static_cast<int16_t>(op);
    s.alphaArg1 = static_cast<int16_t>(arg1);
    s.alphaArg2 = static_cast<int16_t>(arg2);
}

// Minification, magnification and mip filter of a filter mode (0 point, 1 linear, 2 anisotropic).
void SetFilters(int mode, int sampler) {
    // Rows are filter modes and columns are min, mag and mip, in the order the calls below use
    // them. For example, mode 2 gives an anisotropic min filter, a linear mag filter and a linear
    // mip filter.
    static constexpr int kTable[3][3] = {
        {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
        {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
    };
    // Any mode outside 0-2 falls back to row 0, which is point filtering with no mips.
    const int *row = kTable[mode >= 0 && mode <= 2 ? mode : 0];
    Graphics_D3D9_SetSamplerFilter(sampler, kMinFilter, row[0]);
    Graphics_D3D9_SetSamplerFilter(sampler, kMagFilter, row[1]);
    Graphics_D3D9_SetSamplerFilter(sampler, kMipFilter, row[2]);
}

// A model texture's addressing (or clamped) and filters on a sampler.
void SetTextureSampler(const ModelTexture *texture, int sampler, bool clamp) {
    // With clamp set, U and V clamp whatever the texture asks. W is clamped in every case.
    const int u = clamp ? D3DTADDRESS_CLAMP : texture->addressU;
    const int v = clamp ? D3DTADDRESS_CLAMP : texture->addressV;
    Graphics_D3D9_SetSamplerAddressUVW3(u, v, D3DTADDRESS_CLAMP, sampler);
    SetFilters(texture->filter, sampler);
}

void SetLinearClampSampler(int sampler) {
    Graphics_D3D9_SetSamplerAddressUVW3(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, sampler);
    SetFilters(1, sampler);
}

// The white Graph made when missing; making it may close the scene, so it is opened again.
DxHandleValue EnsureWhiteGraph() {
    // A negative handle, or one whose Graph data is gone, means the white Graph must be made again
    // before its handle is returned.
    if (ModelDefaultGraphs.white < 0 || GetGraphHandleData(ModelDefaultGraphs.white) == nullptr) {
        ModelWhiteGraph();
        Graphics_D3D9_BeginScene();
    }
    return ModelDefaultGraphs.white;
}

// The first diffuse texture's scale when it differs from 1.
struct TextureScale {
    bool scaled = false;
    float u = 1.0f;
    float v = 1.0f;
};

// Only the first diffuse layer's texture counts. With no diffuse layer or no texture, the scale
// stays at 1 and unflagged. With scaleU 2 and scaleV 1, the U difference exceeds 1e-4, so scaled
// is set and both values are copied.
TextureScale ScaleOf(const ModelMesh *mesh) {
    TextureScale scale;
    const ModelMaterial *material = mesh->material;
    if (material->diffuseLayerCount < 1) {
        return scale;
    }
    const ModelTexture *texture = ModelTextureAt(ModelOf(mesh), material->diffuseLayers[0].texture);
    if (texture != nullptr &&
        (std::fabs(texture->scaleU - 1.0f) > 1e-4f || std::fabs(texture->scaleV - 1.0f) > 1e-4f)) {
        scale.scaled = true;
        scale.u = texture->scaleU;
        scale.v = texture->scaleV;
    }
    return scale;
}

// The frame's texture-coordinate matrix, the identity when the frame has none, scaled by the texture.
Matrix4x4F TextureMatrixOf(const ModelMesh *mesh, const TextureScale &scale) {
    // The matrix is zero-initialised, so the identity branch only needs to write the diagonal.
    Matrix4x4F matrix{};
    const ModelFrame *frame = mesh->frame;
    if (frame != nullptr && frame->uvTransformInUse) {
        // The frame's transform is copied as 16 floats and replaces the identity outright.
        std::memcpy(matrix.m, frame->uvTransform, sizeof matrix.m);
    } else {
        for (int i = 0; i < 4; ++i) {
            matrix.m[i][i] = 1.0f;
        }
    }
    // The scale multiplies only the two diagonal entries, not the whole matrix. Identity with
    // scale 2 and 0.5 gives m[0][0] = 2 and m[1][1] = 0.5, while other entries of a frame
    // transform stay as they were.
    matrix.m[0][0] *= scale.u;
    matrix.m[1][1] *= scale.v;
    return matrix;
}

// A toon ramp: a built-in ramp for a negative index, else the model's texture (none outside its textures).
DxHandleValue RampGraph(const ModelHandleData *model, int index, const ModelTexture **texture) {
    *texture = nullptr;
    // Built-in ramps leave *texture null, so callers skip the model texture's sampler set-up.
    if (index < 0) {
        return GetDefaultToonGraph(index);
    }
    *texture = ModelTextureAt(model, index);
    return ModelTextureGraph(*texture);
}

// The fixed-function stage that applies the texture factor, when it is not opaque.
int AddFactorStage(D3D9DrawStateBlock *block, int n, int blendMode) {
    // Returns the next free stage: n unchanged for an opaque factor, or n + 1 after placing a
    // factor stage with no texture.
    if (block->textureFactor == kOpaqueFactor) {
        return n;
    }
    PlaceStage(block, n, 0, 0, 0);
    D3D9TextureStage &s = block->stages[n];
    // Blend mode 11 blends colour by the factor's alpha and keeps the current alpha. Every other
    // mode passes the current colour through and multiplies alpha by the factor.
    if (blendMode == 11) {
        SetColourOp(s, D3DTOP_BLENDFACTORALPHA, D3DTA_CURRENT, D3DTA_TFACTOR);
        SetAlphaOp(s, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE);
    } else {
        SetColourOp(s, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE);
        SetAlphaOp(s, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TFACTOR);
    }
    return n + 1;
}

// The stage that ends the fixed-function cascade; the count covers it.
void EndStages(D3D9DrawStateBlock *block, int n) {
    // The disable stage itself is counted. With n = 2, stages 0 and 1 draw, stage 2 stops the
    // cascade and stageCount becomes 3.
    PlaceStage(block, n, 0, 0, 0);
    D3D9TextureStage &s = block->stages[n];
    SetColourOp(s, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    SetAlphaOp(s, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    block->stageCount = n + 1;
}

// The first stage of the fixed pipeline: texture times vertex colour.
void ModulateStage(D3D9DrawStateBlock *block, uintptr_t texture) {
    // Always uses stage 0 with coordinate set 0, so callers start counting further stages at 1.
    PlaceStage(block, 0, texture, 0, 0);
    SetColourOp(block->stages[0], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    SetAlphaOp(block->stages[0], D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
}

// Stages have fixed slots for the shaders: 0 diffuse, 1 normal map, 2 specular map, 3 and 4 toon
// ramps, 5 sphere map, 6 brightness lookup, 7 second diffuse layer, then shadow maps from 8. User
// shader textures may replace any of them afterwards.
void SetupProgrammableTextures(D3D9DrawStateBlock *block, ModelMesh *mesh, const TextureScale &scale,
                               int samplingMode) {
    const ModelMaterial *material = mesh->material;
    const ModelHandleData *model = ModelOf(mesh);
    const int type = MaterialTypeOf(mesh);
    const bool toon = type == 1 || type == 2;

    // Texture-coordinate rows of the vertex shaders.
    float rows[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    // The default rows are the identity's first two columns, so u and v pass through unchanged. A
    // transform fills the rows from columns 0 and 1 of the matrix, so a U scale of 2 lands in
    // rows[0] as 2.
    if ((mesh->frame != nullptr && mesh->frame->uvTransformInUse) || scale.scaled) {
        const Matrix4x4F m = TextureMatrixOf(mesh, scale);
        for (int c = 0; c < 4; ++c) {
            rows[c] = m.m[c][0];
            rows[4 + c] = m.m[c][1];
        }
    }
    // Uploaded on every call, identity or not, so the rows of an earlier mesh never carry over.
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 2, 88, rows, 2, 1);

    // Textures of stages 0-11 are cleared first, so slots this mesh leaves unfilled bind nothing
    // left over from the previous mesh.
    for (int s = 0; s < kProgrammableStages; ++s) {
        block->stages[s].texture = 0;
    }
    const uintptr_t white = StageTexture(EnsureWhiteGraph());

    const ModelTexture *diffuse =
        material->diffuseLayerCount > 0 ? ModelTextureAt(model, material->diffuseLayers[0].texture) : nullptr;
    // White is placed first, so a missing or unresolvable diffuse texture still samples white.
    PlaceStage(block, 0, white, 0, 0);
    if (diffuse != nullptr) {
        block->stages[0].texture = StageTexture(ModelTextureGraph(diffuse));
        SetTextureSampler(diffuse, 0, false);
    }
    // The count only rises as later stages are filled, until the shadow-map section sets it
    // outright.
    block->stageCount = 1;

    if (HasNormalMap(mesh)) {
        const ModelTexture *normal = ModelTextureAt(model, MaterialBaseOf(mesh)->normalMapTexture);
        // The normal stage uses coordinate set 1 and keeps stage count 2 even when its texture is
        // not found, with no texture bound.
        PlaceStage(block, 1, 0, 1, 0);
        if (normal != nullptr) {
            block->stages[1].texture = StageTexture(ModelTextureGraph(normal));
            SetTextureSampler(normal, 1, false);
        }
        block->stageCount = 2;
    }

    const ModelTexture *specularMap =
        material->specularLayerCount > 0 ? ModelTextureAt(model, material->specularTexture) : nullptr;
    if (specularMap != nullptr) {
        PlaceStage(block, 2, StageTexture(ModelTextureGraph(specularMap)), 2, 0);
        SetTextureSampler(specularMap, 2, false);
        block->stageCount = 3;
    } else if (toon) {
        // A toon material without a specular map samples white at stage 2. The count for it is
        // raised by the toon section below.
        PlaceStage(block, 2, white, 2, 0);
    }

    if (toon) {
        // Five stages cover 0-4 whether or not the normal and specular stages were filled.
        block->stageCount = 5;
        const ModelTexture *ramp = nullptr;
        DxHandleValue graph = RampGraph(model, material->toonDiffuseTexture, &ramp);
        // A type 2 material with a built-in diffuse ramp samples the white Graph, made above,
        // instead of the built-in ramp.
        if (material->toonDiffuseTexture < 0 && type == 2) {
            graph = ModelDefaultGraphs.white;
        }
        PlaceStage(block, 3, StageTexture(graph), 3, 0);
        if (ramp != nullptr) {
            SetTextureSampler(ramp, 3, false);
        }
        graph = RampGraph(model, material->toonSpecularTexture, &ramp);
        PlaceStage(block, 4, StageTexture(graph), 4, 0);
        if (ramp != nullptr) {
            SetTextureSampler(ramp, 4, false);
        }
        // Stage 5 is placed only for a non-negative sphere index. The Graph bound there also
        // depends on sphereMode.
        if (material->sphereTexture >= 0) {
            block->stageCount = 6;
            const ModelTexture *sphere = ModelTextureAt(model, material->sphereTexture);
            PlaceStage(block, 5, 0, 5, 0);
            if (sphere != nullptr) {
                block->stages[5].texture = StageTexture(ModelSphereMapGraph(sphere, material->sphereMode));
                SetTextureSampler(sphere, 5, false);
            }
        }
        // The brightness lookup stage gets linear filtering with clamped addressing.
        SetLinearClampSampler(kBrightnessStage);
        const ModelColour &outline = material->outlineColour;
        const float width = material->outlineWidth;
        // The pixel constants hold the outline colour, then the reciprocal width in four lanes. A
        // width of 2 puts 0.5 in each lane.
        const float inverse = 1.0f / width;
        const float registers[8] = {outline.r, outline.g, outline.b, outline.a, inverse, inverse, inverse, inverse};
        Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 2, 6, registers, 2, 1);
    }

    // Stage 7 starts empty and counts only with a second diffuse layer. Without one, it holds no
    // texture unless a user texture fills it.
    PlaceStage(block, 7, 0, 0, 0);
    if (material->diffuseLayerCount > 1) {
        block->stageCount = 8;
        if (const ModelTexture *second = ModelTextureAt(model, material->diffuseLayers[1].texture); second != nullptr) {
            block->stages[7].texture = StageTexture(ModelTextureGraph(second));
            SetTextureSampler(second, 7, false);
        }
    }

    // Shadow-map stages follow from 8, one per slot. Handles below 1 give no texture, and each
    // stage gets linear clamped sampling.
    for (int slot = 0; slot < kShadowMapSlots; ++slot) {
        const int stage = 8 + slot;
        const DxHandleValue map = DrawSettings.shadowMaps[slot];
        PlaceStage(block, stage, map >= 1 ? static_cast<uintptr_t>(map) : 0, 0, 0);
        SetLinearClampSampler(stage);
    }
    // The count is set to 11 here whatever was set before, so the user-texture pass below treats
    // stages 0-10 as in use.
    block->stageCount = 11;

    // With user shaders on, a positive handle in a slot overrides that stage's texture. It takes
    // addressing from the transforms and filtering from the sampling mode read before any filter
    // was set. Empty slots at or past the count are cleared, while empty slots below it keep the
    // built-in stage.
    if (ModelD3D11UseUserShaders != 0) {
        int highest = -1;
        for (int slot = 0; slot < kShaderTextureSlots && slot < kD3D9BlockStages; ++slot) {
            const DxHandleValue handle = DrawSettings.shaderTextures[slot];
            if (handle > 0) {
                block->stages[slot].texture = static_cast<uintptr_t>(handle);
                Graphics_D3D9_SetSamplerAddressUVW3(Transforms.addressU[slot], Transforms.addressV[slot],
                                                    Transforms.addressW[slot], slot);
                SetFilters(samplingMode, slot);
                highest = slot;
            } else if (slot >= block->stageCount) {
                PlaceStage(block, slot, 0, 0, 0);
            }
        }
        // The count grows only past the highest user slot. A handle in slot 13 makes it 14, while
        // one in slot 9 leaves it at 11.
        if (highest > 0 && block->stageCount < highest + 1) {
            block->stageCount = highest + 1;
        }
    }

    Graphics_D3D9_PrepareDrawState(block, 1, 1, 1);
    // The toon shaders read the brightness lookup from their stage 6 whatever the block holds.
    if (type == 1 && block->stages[kBrightnessStage].texture == 0 && D3D9Shaders.brightnessVolume != nullptr) {
        // Only type 1 gets the volume, and only when stage 6 is still empty after PrepareDrawState
        // has applied the block.
        IDirect3DVolumeTexture9 *volume = D3D9Shaders.brightnessVolume;
        // The cache only compares its entries: a volume bound here must make
        // the next texture of the stage differ. A refused bind leaves the
        // stage empty, as the cache already says.
        if (D3D9Device_SetTexture(kBrightnessStage, volume) == D3D_OK) {
            D3D9Cache.textures[kBrightnessStage] = reinterpret_cast<IDirect3DTexture9 *>(volume);
        }
    }
    // Coordinate indices are reset after the block has been applied, not before.
    Graphics_D3D9_ResetTexCoordIndices();
}

// Builds a cascade in stage order. n is the next free stage at each step and ends at the stage
// EndStages disables.
void SetupFixedTextures(D3D9DrawStateBlock *block, ModelMesh *mesh, const TextureScale &scale) {
    const ModelMaterial *material = mesh->material;
    const ModelHandleData *model = ModelOf(mesh);
    const int type = MaterialTypeOf(mesh);

    // The transform is enabled with a texture scale or with the frame's own uv transform.
    // Otherwise the identity is set with the first argument 0.
    if (scale.scaled) {
        SetTextureTransform(1, TextureMatrixOf(mesh, scale), kTransformStages);
    } else {
        const bool own = mesh->frame != nullptr && mesh->frame->uvTransformInUse;
        SetTextureTransform(own ? 1 : 0, TextureMatrixOf(mesh, scale), kTransformStages);
    }

    const ModelTexture *diffuse =
        material->diffuseLayerCount > 0 ? ModelTextureAt(model, material->diffuseLayers[0].texture) : nullptr;
    // Stage 0 is texture times vertex colour, using white when the material has no diffuse
    // texture.
    if (diffuse != nullptr) {
        ModulateStage(block, StageTexture(ModelTextureGraph(diffuse)));
        SetTextureSampler(diffuse, 0, false);
    } else {
        ModulateStage(block, StageTexture(EnsureWhiteGraph()));
    }
    int n = 1;

    // A second diffuse layer is added only for non-toon types, on stage 1 with coordinate set 1.
    // Blend type 1 adds, 2 multiplies, 3 multiplies by two, and anything else blends by the
    // layer's alpha; alpha passes the current value through.
    if (type != 1 && type != 2 && material->diffuseLayerCount > 1) {
        const ModelTexture *second = ModelTextureAt(model, material->diffuseLayers[1].texture);
        PlaceStage(block, 1, StageTexture(ModelTextureGraph(second)), 1, 0);
        if (second != nullptr) {
            SetTextureSampler(second, 1, false);
        }
        int op = D3DTOP_BLENDTEXTUREALPHA;
        switch (material->diffuseLayers[1].blendType) {
        case 1:
            op = D3DTOP_ADD;
            break;
        case 2:
            op = D3DTOP_MODULATE;
            break;
        case 3:
            op = D3DTOP_MODULATE2X;
            break;
        default:
            break;
        }
        SetColourOp(block->stages[1], op, D3DTA_TEXTURE, D3DTA_CURRENT);
        SetAlphaOp(block->stages[1], D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
        n = 2;
    }

    // For type 2, a sphere map not in mode 3 goes on stage 1 with coordinate set 2 and clamped
    // addressing. Mode 1 adds it and mode 2 multiplies it.
    if (type == 2 && material->sphereTexture >= 0 && material->sphereMode != 3) {
        // An index past the model's textures gives no sphere map at all.
        if (const ModelTexture *sphere = ModelTextureAt(model, material->sphereTexture); sphere != nullptr) {
            PlaceStage(block, 1, StageTexture(ModelSphereMapGraph(sphere, material->sphereMode)), 2, 0);
            SetTextureSampler(sphere, 1, true);
            if (material->sphereMode == 1 || material->sphereMode == 2) {
                SetColourOp(block->stages[1], material->sphereMode == 1 ? D3DTOP_ADD : D3DTOP_MODULATE, D3DTA_TEXTURE,
                            D3DTA_CURRENT);
                SetAlphaOp(block->stages[1], D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
            }
            n = 2;
        }
    }

    // Toon types put the diffuse ramp on stage n with coordinate set 1 and clamped addressing, and
    // a built-in ramp gets only the clamp. Mode 0 blends by the ramp's alpha and mode 2
    // multiplies.
    if (type == 1 || type == 2) {
        const ModelTexture *ramp = nullptr;
        const DxHandleValue graph = RampGraph(model, material->toonDiffuseTexture, &ramp);
        PlaceStage(block, n, StageTexture(graph), 1, 0);
        if (ramp != nullptr) {
            SetTextureSampler(ramp, n, true);
        } else {
            Graphics_D3D9_SetSamplerAddressUVW3(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, n);
        }
        if (material->toonDiffuseMode == 0 || material->toonDiffuseMode == 2) {
            SetColourOp(block->stages[n], material->toonDiffuseMode == 0 ? D3DTOP_BLENDTEXTUREALPHA : D3DTOP_MODULATE,
                        D3DTA_TEXTURE, D3DTA_CURRENT);
            SetAlphaOp(block->stages[n], D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
        }
        ++n;
    }

    // Type 1 adds the specular ramp on coordinate set 2. The model's ramp texture is used only
    // when the index is not -1 and either TEMP writes are possible or the mode is not 1. Otherwise
    // the built-in ramp for the index is taken.
    if (type == 1) {
        const bool canTemp = Graphics_D3D9_CanWriteTemp() != 0;
        const int mode = material->toonSpecularMode;
        const int index = material->toonSpecularTexture;
        const ModelTexture *ramp = nullptr;
        DxHandleValue graph;
        if ((canTemp || mode != 1) && index != -1) {
            graph = RampGraph(model, index, &ramp);
        } else {
            graph = GetDefaultToonGraph(index);
        }
        PlaceStage(block, n, StageTexture(graph), 2, 0);
        if (ramp != nullptr) {
            SetTextureSampler(ramp, n, true);
        } else {
            Graphics_D3D9_SetSamplerAddressUVW3(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, n);
        }
        D3D9TextureStage &s = block->stages[n];
        // Without TEMP, the ramp combines directly with the current result in one stage: mode 0
        // blends by its alpha and mode 1 adds.
        if (!canTemp) {
            if (mode == 0 || mode == 1) {
                SetColourOp(s, mode == 0 ? D3DTOP_BLENDTEXTUREALPHA : D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
                SetAlphaOp(s, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
            }
            ++n;
        } else {
            // The diffuse ramp's result waits in TEMP while the specular ramp is lit.
            block->stages[n - 1].resultTemp = 1;
            // This stage lights the ramp with the specular colour, and the next stage mixes it
            // with TEMP. For example, the cascade 0 diffuse, 1 diffuse ramp to TEMP, 2 specular
            // ramp, 3 combine ends with n = 4.
            SetColourOp(s, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_SPECULAR);
            SetAlphaOp(s, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
            if (mode == 0 || mode == 1) {
                PlaceStage(block, n + 1, 0, 0, 0);
                D3D9TextureStage &combine = block->stages[n + 1];
                if (mode == 0) {
                    // Mode 0 blends the lit ramp with TEMP by the current alpha, and mode 1 adds
                    // the two. Alpha comes from TEMP in both cases.
                    SetColourOp(combine, D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TEMP);
                } else {
                    SetColourOp(combine, D3DTOP_ADD, D3DTA_TEMP, D3DTA_CURRENT);
                }
                SetAlphaOp(combine, D3DTOP_SELECTARG1, D3DTA_TEMP, D3DTA_CURRENT);
                n += 2;
            } else {
                // Other modes leave the specular ramp stage without a combine stage after it.
                ++n;
            }
        }
    }

    if (type == 2) {
        // Type 2 adds the specular colour on a stage with no texture and coordinate index -1.
        PlaceStage(block, n, 0, -1, 0);
        SetColourOp(block->stages[n], D3DTOP_ADD, D3DTA_SPECULAR, D3DTA_CURRENT);
        SetAlphaOp(block->stages[n], D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
        ++n;
    }

    // The factor stage, if any, comes after all material stages and before the disable stage.
    n = AddFactorStage(block, n, BlendModeOf(mesh));
    EndStages(block, n);
    Graphics_D3D9_PrepareDrawState(block, 0, 1, 1);
}

} // namespace

// Returns false before touching any device state when the mesh, material or base is missing, or
// when the scaled alpha is near zero. Otherwise it applies material, culling, blend and lighting,
// edits the four codes in place and writes *specular.
bool MV1_D3D9_SetupMeshMaterial(int *vertexCode, int *pixelCode, int *declarationIndex, int *pixelCode2,
                                D3D9DrawStateBlock *block, ModelMesh *mesh, int *specular) {
    if (mesh == nullptr || mesh->material == nullptr || mesh->base == nullptr) {
        return false;
    }
    const ModelMaterial *material = mesh->material;
    const ModelMeshBase *meshBase = mesh->base;

    // Colours, scaled by the inherited colour scale; an invisible mesh changes nothing.
    const bool scaled = mesh->inherited.colourScaleUsed != 0;
    // Alpha is the diffuse alpha times the diffuse scale's alpha. For example, 0.5 and 0.5 give
    // 0.25, which is drawn, while anything at or below 1e-7 skips the mesh.
    const float alpha = material->diffuse.a * (scaled ? mesh->inherited.colourScale[0].a : 1.0f);
    if (alpha <= 1e-7f) {
        return false;
    }
    const ModelColour *own[4] = {&material->diffuse, &material->ambient, &material->specular, &material->emissive};
    D3DMATERIAL9 device{};
    D3DCOLORVALUE *target[4] = {&device.Diffuse, &device.Ambient, &device.Specular, &device.Emissive};
    // Each colour is multiplied channel by channel by its own scale entry, in the order diffuse,
    // ambient, specular, emissive.
    for (int c = 0; c < 4; ++c) {
        const ModelColour scale = scaled ? mesh->inherited.colourScale[c] : ModelColour{1, 1, 1, 1};
        target[c]->r = own[c]->r * scale.r;
        target[c]->g = own[c]->g * scale.g;
        target[c]->b = own[c]->b * scale.b;
        target[c]->a = own[c]->a * scale.a;
    }
    device.Diffuse.a = alpha;
    device.Power = material->power;

    // The extra material values are copied and flagged as changed along with the material and the
    // cache state.
    std::memcpy(Transforms.materialExtra, material->extra, sizeof Transforms.materialExtra);
    Transforms.materialExtraChanged = 1;
    Transforms.materialChanged = 1;
    D3D9Cache.stateChanged = 1;
    Graphics_D3D9_SetMaterial(device);

    const bool shadowMap = DrawingShadowMap();
    // Shadow-map passes always draw with cull mode 0.
    Graphics_D3D9_SetCullMode(shadowMap ? 0 : meshBase->cullMode);
    SetDrawSecondColour(material->secondColour[0], material->secondColour[1], material->secondColour[2]);

    // Alpha test and texture factor.
    block->separateAlphaBlendEnable = 0;
    // Separate alpha blending is turned off and its factors are set to -1 on each call that gets
    // this far.
    block->srcBlendAlpha = -1;
    block->destBlendAlpha = -1;
    block->blendOpAlpha = -1;
    block->alphaTestEnable = material->alphaTest;
    block->alphaFunc = material->alphaFunction;
    block->alphaRef = material->alphaRef;
    // The blend parameter is scaled by the inherited opacity, truncated, and placed in the
    // factor's alpha byte over white RGB. For example, 255 at opacity 0.5 gives 127, so the factor
    // is 0x7FFFFFFF.
    const int factorAlpha = static_cast<int>(static_cast<float>(BlendParamOf(mesh)) * mesh->inherited.opacity);
    block->textureFactor = static_cast<uint32_t>(factorAlpha) << 24 | 0xFFFFFFu;

    // Blend.
    const ModelHandleData *model = ModelOf(mesh);
    // Premultiplied models use one as the source factor in modes 1-3, while modes 4, 10, 11 and 14
    // set their own source factor.
    const int source = model != nullptr && model->premultipliedAlpha != 0 ? kD3DBlendOne : kD3DBlendSrcAlpha;
    // Shadow-map passes use mode 0 whatever the mesh asks.
    const int mode = shadowMap ? 0 : BlendModeOf(mesh);
    auto setBlend = [block](int enable, int src, int dest, int op) {
        block->alphaBlendEnable = enable;
        block->srcBlend = src;
        block->destBlend = dest;
        block->blendOp = op;
    };
    switch (mode) {
    case 0:
        // Mode 0 disables blending but copies the cached factors and op, so applying the block
        // leaves them unchanged.
        setBlend(0, static_cast<int>(D3D9Cache.renderStates[D3DRS_SRCBLEND]),
                 static_cast<int>(D3D9Cache.renderStates[D3DRS_DESTBLEND]),
                 static_cast<int>(D3D9Cache.renderStates[D3DRS_BLENDOP]));
        break;
    case 1:
        setBlend(1, source, kD3DBlendInvSrcAlpha, kD3DBlendOpAdd);
        break;
    case 2:
        setBlend(1, source, kD3DBlendOne, kD3DBlendOpAdd);
        break;
    case 3:
        setBlend(1, source, kD3DBlendOne, kD3DBlendOpRevSubtract);
        break;
    case 4:
    case 11:
        setBlend(1, kD3DBlendZero, kD3DBlendSrcColor, kD3DBlendOpAdd);
        break;
    case 10:
        setBlend(1, kD3DBlendSrcAlpha, kD3DBlendInvSrcAlpha, kD3DBlendOpAdd);
        break;
    case 14:
        setBlend(1, kD3DBlendOne, kD3DBlendZero, kD3DBlendOpAdd);
        break;
    // Modes not listed leave the block's blend fields as they were.
    default:
        break;
    }

    // Both texture set-ups in this file set their own count, replacing this one.
    block->stageCount = material->diffuseLayerCount;

    // Specular and vertex-colour sources: without shaders a toon material's
    // vertices carry the colours the software lighting wrote.
    const int type = MaterialTypeOf(mesh);
    const bool shaders = MV1_D3D9_ShadersInUse();
    const bool softwareToon = !shaders && (type == 1 || type == 2);
    // Specular is on with vertex specular or with any RGB specular channel above 1e-5; specular
    // alpha alone does not count.
    int specularOn = meshBase->useVertexSpecular != 0 || device.Specular.r > 1e-5f || device.Specular.g > 1e-5f ||
                             device.Specular.b > 1e-5f
                         ? 1
                         : 0;
    if (softwareToon) {
        specularOn = 0;
    }
    *specular = specularOn;
    Graphics_D3D9_SetSpecularEnable(specularOn);
    // A software toon mesh takes both diffuse and specular colour from its vertices.
    Graphics_D3D9_SetUseVertexDiffuseColor(softwareToon ? 1 : meshBase->useVertexDiffuse);
    Graphics_D3D9_SetUseVertexSpecularColor(softwareToon ? 1 : meshBase->useVertexSpecular);

    // Types 1-8 draw with device lighting off. Any other type turns lighting on unless it is
    // switched off globally, in which case it is left as it is.
    if (type >= 1 && type <= 8) {
        Graphics_D3D9_SetLightingEnable(0);
    } else if (Transforms.lightingOff == 0) {
        SetLightingEnabled(1);
    }

    // The material's digits of the shader codes.
    int &v = *vertexCode;
    // The codes are mixed-radix numbers, and each material feature adds its digit times a place
    // value.
    int &p = *pixelCode;
    int &s = *declarationIndex;
    int &q = *pixelCode2;
    // Types 3-8 first clear several digits, one per line, each given by a place and a radix. For v
    // = 163: the place-2 digit 1 goes, giving 161; the place-160 digit 1 goes, giving 1; then the
    // place-1 digit goes, giving 0.
    if (type >= 3 && type <= 8) {
        q -= ((q / 2) % 84) * 2;
        p -= ((p / 2) % 10) * 2;
        v -= ((v / 3840) % 3) * 3840;
        v -= ((v / 2) % 20) * 2;
        v -= ((v / 40) % 4) * 40;
        v -= ((v / 160) % 2) * 160;
        v -= v % 2;
        // After clearing, the material type itself becomes a digit of the pixel code at place
        // 230400.
        p += type * 230400;
    }
    // Type 1 and type 2 each add their own base to p and q. Each option then adds a paired amount
    // to both codes, such as 160 in p with 1344 in q.
    if (type == 1) {
        p += 1920;
        q += 161280;
        if (material->toonDiffuseMode == 2) {
            p += 160;
            q += 1344;
        }
        // The specular-ramp digit is set only when specular is on.
        if (material->toonSpecularMode == 1 && specularOn) {
            p += 80;
            q += 672;
        }
    } else if (type == 2) {
        p += 2880;
        q += 169344;
        if (material->sphereTexture >= 0) {
            if (material->sphereMode == 2) {
                p += 320;
                q += 2688;
            } else if (material->sphereMode == 1) {
                p += 640;
                q += 5376;
            }
        }
    }
    if (material->diffuseLayerCount > 1) {
        // The blend type is shifted up by one, so type 0 still sets the digit. Type 2 adds 11520
        // to p and 48384 to q.
        const int blend = material->diffuseLayers[1].blendType + 1;
        p += blend * 3840;
        q += blend * 16128;
    }
    if (HasNormalMap(mesh)) {
        v += 160;
        p += 20;
        // A normal map also moves the declaration index by 4.
        s += 4;
        q += 168;
    }
    // Specular adds 1 to v, p and q. For types 3-8, v's lowest digit was cleared above, so this is
    // its only source.
    if (specularOn) {
        v += 1;
        p += 1;
        q += 1;
    }
    if (material->specularLayerCount > 0) {
        p += 40;
        q += 336;
    }
    return true;
}

// Re-applies specular, off for the fixed pipeline with a toon material, then fills the stages for
// the selected pipeline. It returns without changes for a missing block, mesh or material.
void MV1_D3D9_SetupMeshTextures(D3D9DrawStateBlock *block, ModelMesh *mesh, uint8_t programmable, int specular) {
    if (block == nullptr || mesh == nullptr || mesh->material == nullptr) {
        return;
    }
    const int type = MaterialTypeOf(mesh);
    Graphics_D3D9_SetSpecularEnable(programmable == 0 && (type == 1 || type == 2) ? 0 : specular);
    // Setting a sampler's filter marks the core's sampling mode as custom; user textures take the mode as it was.
    const int samplingMode = DrawSettings.samplingMode;
    // The scale is read once and passed to whichever pipeline set-up runs.
    const TextureScale scale = ScaleOf(mesh);
    if (programmable != 0) {
        SetupProgrammableTextures(block, mesh, scale, samplingMode);
    } else {
        SetupFixedTextures(block, mesh, scale);
    }
}

// Sets the outline pass stages. Programmable: stage 0 is white with coordinate set 0 and the count
// is 3, so stages 1 and 2 are applied as the block holds them. Fixed: white times vertex colour,
// then an optional factor stage and the disable stage.
void MV1_D3D9_SetupOutlineStages(ModelMesh *mesh, D3D9DrawStateBlock *block, uint8_t programmable) {
    if (block == nullptr || mesh == nullptr || mesh->material == nullptr) {
        return;
    }
    const uintptr_t white = StageTexture(EnsureWhiteGraph());
    if (programmable != 0) {
        block->stageCount = 3;
        block->stages[0].texture = white;
        block->stages[0].texCoordIndex = 0;
        Graphics_D3D9_PrepareDrawState(block, 1, 1, 1);
        Graphics_D3D9_ResetTexCoordIndices();
        return;
    }
    ModulateStage(block, white);
    // With an opaque factor, the disable stage lands at 1 and the count is 2. Otherwise the factor
    // stage is 1, the disable stage is 2 and the count is 3.
    EndStages(block, AddFactorStage(block, 1, BlendModeOf(mesh)));
    Graphics_D3D9_PrepareDrawState(block, 0, 1, 1);
}
