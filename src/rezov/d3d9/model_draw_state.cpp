/*
 * Applies the Direct3D 9 state for model drawing. A draw-state block becomes alpha-test, blending,
 * texture-factor and texture-stage states set through the state cache. Mixed-radix shader codes
 * become slots of the built-in model shaders. The material's vertex-colour sources are kept in
 * step with vertex register 43. Each change first empties the vertex batch and the pending model
 * draw. Graphics_D3D9_PrepareDrawState leaves the cache marked dirty, so the next ordinary draw
 * chooses its state again. Graphics_D3D9_SetupModelShaders binds a new vertex declaration only
 * when the bound one has a different normal and bone layout.
 */
#include "rezov/d3d9/model_draw_state.h"

#include <algorithm>

#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/transforms.h"

namespace {

// Declaration indices: 4 x normal map + 8 x bone layout + texture-coordinate sets 0-3.
constexpr int kModelDeclarationIndexEnd = 24;

// The temporary register as a stage argument and result.
constexpr uint32_t kArgTemp = 5;

// Vertex register 43: (diffuse from vertex, specular from vertex, 0, 0).
float gVertexColourFlags[4] = {0.0f, 0.0f, 0.0f, 0.0f};

void FlushAll() {
    // Both queues are emptied before any state changes, so draws already waiting render with the
    // state they were queued under.
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
}

void SetIfGiven(int state, int32_t value) {
    // A negative field means the block keeps the device's value, so the cached set is skipped; 0
    // and above are sent.
    if (value >= 0) {
        Graphics_D3D9_SetRenderStateCached(state, static_cast<uint32_t>(value));
    }
}

void SetStageIfGiven(int stage, int state, int value) {
    if (value >= 0) {
        Graphics_D3D9_SetTextureStageStateCached(stage, state, static_cast<uint32_t>(value));
    }
}

IDirect3DTexture9 *StageTexture(const D3D9TextureStage &stage, int handles) {
    // A 0 texture gives null whether or not handles are used, which unbinds that stage.
    if (stage.texture == 0) {
        return nullptr;
    }
    // With handles set, the stored integer is a Graph or ShadowMap handle resolved through
    // D3D9HandleTexture; otherwise the integer is the texture pointer itself.
    if (handles) {
        return D3D9HandleTexture(static_cast<DxHandleValue>(stage.texture));
    }
    return reinterpret_cast<IDirect3DTexture9 *>(stage.texture);
}

int SetVertexColourFlag(int component, int state, uint32_t onValue, int on) {
    if (!D3D9_IsDeviceValid()) {
        return -1;
    }
    const float flag = on ? 1.0f : 0.0f;
    const uint32_t value = on ? onValue : 0;
    // Returns early only when the register flag and the known cached render state both already
    // match and the cache is not forced, so an unchanged call neither flushes nor uploads. For
    // example, Graphics_D3D9_SetUseVertexDiffuseColor(1) with x at 0 flushes, sets x to 1, sets
    // D3DRS_DIFFUSEMATERIALSOURCE to 1 and uploads the register.
    if (D3D9Cache.force == 0 && gVertexColourFlags[component] == flag && D3D9Cache.renderKnown[state] &&
        D3D9Cache.renderStates[state] == value) {
        return 0;
    }
    FlushAll();
    gVertexColourFlags[component] = flag;
    Graphics_D3D9_SetRenderStateCached(state, value);
    // The whole four-float register goes up each time, so the x and y flags always reach the
    // shader together.
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 0, 43, gVertexColourFlags, 1, 1);
    return 0;
}

// A bound model declaration of the same normal and bone layout stays: its
// texture-coordinate set count is the vertex buffer's, which the index
// does not carry.
bool KeepsDeclaration(int normalMap, int boneLayout) {
    // Model declarations are stored 9 per normal-map and bone-layout pair, normal map outermost.
    // For example, normalMap 1 and boneLayout 2 give first = (3 + 2) * 9 = 45, so entries 45 to 53
    // are checked.
    const int first = (normalMap * 3 + boneLayout) * 9;
    for (int sets = 0; sets < 9; ++sets) {
        if (D3D9Decls.model[first + sets] != nullptr && D3D9Cache.declaration == D3D9Decls.model[first + sets]) {
            return true;
        }
    }
    return false;
}

} // namespace

int Graphics_D3D9_CanWriteTemp() {
    return D3D9Device.tempRegister != 0 ? 1 : 0;
}

int Graphics_D3D9_PrepareDrawState(const D3D9DrawStateBlock *block, int callerShaders, int handles, int ownShaders) {
    // Returns -1 with no device or no block, before anything is flushed or set.
    if (!D3D9_IsDeviceValid() || block == nullptr) {
        return -1;
    }
    FlushAll();
    const D3D9DrawStateBlock &b = *block;

    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHATESTENABLE, b.alphaTestEnable != 0 ? 1 : 0);
    // The reference is clamped to a byte: 300 is sent as 255 and -4 as 0.
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHAREF, static_cast<uint32_t>(std::clamp(b.alphaRef, 0, 255)));
    SetIfGiven(D3DRS_ALPHAFUNC, b.alphaFunc);
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHABLENDENABLE, b.alphaBlendEnable != 0 ? 1 : 0);
    // The separate-alpha switch is written only on devices whose caps report it; elsewhere it is
    // left untouched.
    if (DeviceCaps.separateAlphaBlend) {
        Graphics_D3D9_SetRenderStateCached(D3DRS_SEPARATEALPHABLENDENABLE, b.separateAlphaBlendEnable != 0 ? 1 : 0);
    }
    Graphics_D3D9_SetRenderStateCached(D3DRS_TEXTUREFACTOR, b.textureFactor);
    SetIfGiven(D3DRS_SRCBLEND, b.srcBlend);
    SetIfGiven(D3DRS_DESTBLEND, b.destBlend);
    // The blend operation is sent only where the device state says blend operations are available.
    if (D3D9Device.blendOperation) {
        SetIfGiven(D3DRS_BLENDOP, b.blendOp);
    }
    if (b.separateAlphaBlendEnable != 0 && DeviceCaps.separateAlphaBlend) {
        SetIfGiven(D3DRS_SRCBLENDALPHA, b.srcBlendAlpha);
        SetIfGiven(D3DRS_DESTBLENDALPHA, b.destBlendAlpha);
        SetIfGiven(D3DRS_BLENDOPALPHA, b.blendOpAlpha);
    }

    // A stage count outside 0 to 16 is clamped, so a negative count binds no stage and unbinds
    // every cached texture below.
    const int stageCount = std::clamp(b.stageCount, 0, kD3D9BlockStages);
    const int canTemp = Graphics_D3D9_CanWriteTemp();
    for (int s = 0; s < stageCount; ++s) {
        const D3D9TextureStage &stage = b.stages[s];
        Graphics_D3D9_SetTextureCached(s, StageTexture(stage, handles));
        SetStageIfGiven(s, D3DTSS_TEXCOORDINDEX, stage.texCoordIndex);
        // The result argument is written for every used stage: D3DTA_TEMP only when the stage asks
        // for it and the device has the register, otherwise D3DTA_CURRENT, so a TEMP result from
        // an earlier block does not linger.
        Graphics_D3D9_SetTextureStageStateCached(s, D3DTSS_RESULTARG,
                                                 stage.resultTemp != 0 && canTemp ? kArgTemp : D3DTA_CURRENT);
        if (!callerShaders) {
            SetStageIfGiven(s, D3DTSS_ALPHAARG1, stage.alphaArg1);
            SetStageIfGiven(s, D3DTSS_ALPHAARG2, stage.alphaArg2);
            SetStageIfGiven(s, D3DTSS_ALPHAOP, stage.alphaOp);
            SetStageIfGiven(s, D3DTSS_COLORARG1, stage.colorArg1);
            SetStageIfGiven(s, D3DTSS_COLORARG2, stage.colorArg2);
            SetStageIfGiven(s, D3DTSS_COLOROP, stage.colorOp);
        }
    }
    // Disabling colour and alpha at the first unused stage ends the fixed-function cascade there.
    // With callerShaders set, the stage operations are left as they are, as in the loop above.
    if (!callerShaders && stageCount < kD3D9BlockStages) {
        Graphics_D3D9_SetTextureStageStateCached(stageCount, D3DTSS_COLOROP, D3DTOP_DISABLE);
        Graphics_D3D9_SetTextureStageStateCached(stageCount, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Every cached stage from stageCount on is unbound; with stageCount 2, stages 2 and up hold no
    // texture.
    for (int s = stageCount; s < kD3D9CachedStages; ++s) {
        Graphics_D3D9_SetTextureCached(s, nullptr);
    }
    if (!ownShaders) {
        // Without ownShaders the draw is fixed-function, so both shaders are cleared.
        Graphics_D3D9_ResetVertexShader(0);
        Graphics_D3D9_ResetPixelShader(0);
    }
    // The next ordinary draw chooses its own state again.
    D3D9Cache.stateChanged = 1;
    D3D9Cache.selectionDirty = 1;
    D3D9Cache.textureChanged = 1;
    return 0;
}

int Graphics_D3D9_SetUseVertexDiffuseColor(int on) {
    return SetVertexColourFlag(0, D3DRS_DIFFUSEMATERIALSOURCE, 1, on);
}

int Graphics_D3D9_SetUseVertexSpecularColor(int on) {
    return SetVertexColourFlag(1, D3DRS_SPECULARMATERIALSOURCE, 2, on);
}

ModelShaderCodes Graphics_D3D9_BaseModelShaderCodes() {
    ModelShaderCodes codes{0, 0, 0, 0};
    // Fog adds 40 times the fog kind clamped to 0 to 3, the fog-mode digit of the vertex code;
    // with fog off it adds 0.
    const int fog = Transforms.fogEnable ? 40 * std::clamp(Transforms.fogKind, 0, 3) : 0;
    // With lighting off, only the fog digit is set. The kind digit stays 0 and the pixel code
    // stays 0.
    if (Transforms.lightingOff) {
        codes.vertex = fog;
        return codes;
    }
    int kinds[3] = {};
    int shadows[3] = {};
    Graphics_D3D9_EnabledLightKinds(kinds, shadows, nullptr);
    // The running numbers of the sorted combinations (the shader code's tables).
    const D3D9BuiltinShaders &t = D3D9Shaders;
    // The kinds of the first three lights index the combination table, and its entry (negatives
    // clamped to 0) goes in at weight 2, with kind 1 at weight 3840. For example, linear fog (120)
    // and a table entry of 5 give 3840 + 10 + 120 = 3970.
    codes.vertex = 3840 + 2 * std::max<int>(0, t.index3[16 * kinds[0] + 4 * kinds[1] + kinds[2]]) + fog;
    // 19200 sets the lit digit to 1; the reduced shadow table gives the light-combination digit at
    // weight 2.
    codes.pixel = 19200 + 2 * std::max<int>(0, t.indexReduced3[9 * shadows[0] + 3 * shadows[1] + shadows[2]]);
    return codes;
}

int Graphics_D3D9_ModelVertexSlot(int code) {
    // 11519 is 3 * 3840 - 1, so only kinds 0 to 2 pass.
    if (code < 0 || code > 11519) {
        return -1;
    }
    // Only specular, fog, bone layout and kind choose the slot; the light-combination and
    // normal-map digits do not. Code 3970 gives specular 0, fog 99 % 4 = 3, layout 12 % 3 = 0 and
    // kind 1, so slot 24 + 2 * 3 + 0 = 30.
    const int specular = code % 2;
    const int fog = (code / 40) % 4;
    const int layout = (code / 320) % 3;
    const int kind = code / 3840;
    // Kind 0 takes slots 0 to 11, kind 2 takes 12 to 23, and kind 1 takes 24 to 47, where the
    // specular bit doubles the range.
    switch (kind) {
    case 0:
        return 4 * layout + fog;
    case 2:
        return 12 + 4 * layout + fog;
    default:
        return 24 + 2 * (4 * layout + fog) + specular;
    }
}

int Graphics_D3D9_ModelPixelSlot(int code) {
    // 2073599 is 9 * 230400 - 1, so the special digit runs from 0 to 8.
    if (code < 0 || code > 2073599) {
        return -1;
    }
    const int specularMap = (code / 40) % 2;
    const int toonSpecular = (code / 80) % 2;
    const int toonDiffuse = (code / 160) % 2;
    const int sphere = (code / 320) % 3;
    const int materialClass = (code / 960) % 4;
    const int second = (code / 3840) % 5;
    const int lit = (code / 19200) % 12;
    const int special = code / 230400;
    // Material class 1 and special types 1 and 2 have no shader. Special types 3 to 8 all share
    // slot 0.
    if (materialClass == 1 || special == 1 || special == 2) {
        return -1;
    }
    if (special != 0) {
        return 0;
    }
    // Unlit standard material picks slots 0 to 4 by its second texture; unlit toon classes use
    // slot 0.
    if (lit == 0) {
        return materialClass == 0 ? second : 0;
    }
    // Lit standard material uses slots 5 to 14, class 2 uses 15 to 22 and class 3 uses 23 to 28.
    // Code 19240 gives specularMap 481 % 2 = 1, class 20 % 4 = 0, second 5 % 5 = 0 and lit 1, so
    // slot 5 + 0 + 1 = 6.
    switch (materialClass) {
    case 2:
        return 15 + 2 * (2 * toonDiffuse + toonSpecular) + specularMap;
    case 3:
        return 23 + 2 * sphere + specularMap;
    default:
        return 5 + 2 * second + specularMap;
    }
}

int Graphics_D3D9_SetupModelShaders(int vertexCode, int declarationIndex, int pixelCode, int pixelCode2) {
    // Failure here returns 0, not -1, and 1 means bound.
    if (!D3D9_IsDeviceValid() || !DeviceCaps.programmableShaders) {
        return 0;
    }
    const int vertexSlot = vertexCode >= 0 ? Graphics_D3D9_ModelVertexSlot(vertexCode) : -1;
    const int pixelSlot = pixelCode >= 0 ? Graphics_D3D9_ModelPixelSlot(pixelCode) : -1;
    // Every range check and shader lookup comes before the declaration or a shader is bound, so a
    // rejected code binds nothing.
    if ((vertexCode >= 0 && vertexSlot < 0) || (pixelCode >= 0 && pixelSlot < 0) ||
        declarationIndex > kModelDeclarationIndexEnd - 1 || pixelCode2 > 2073599) {
        return 0;
    }
    IDirect3DVertexShader9 *vertex = vertexSlot >= 0 ? Graphics_D3D9_ModelVertexShader(vertexSlot) : nullptr;
    IDirect3DPixelShader9 *pixel = pixelSlot >= 0 ? Graphics_D3D9_ModelPixelShader(pixelSlot) : nullptr;
    if ((vertexSlot >= 0 && vertex == nullptr) || (pixelSlot >= 0 && pixel == nullptr)) {
        return 0;
    }
    // Declaration index 13 gives normal map (13 / 4) % 2 = 1, bone layout 13 / 8 = 1, and 13 % 4 =
    // 1 passed as the last argument. A negative index skips the declaration entirely.
    const int normalMap = (declarationIndex / 4) % 2;
    const int boneLayout = declarationIndex / 8;
    // A bound declaration of the same normal and bone layout is kept whatever its
    // texture-coordinate set count.
    if (declarationIndex >= 0 && !KeepsDeclaration(normalMap, boneLayout) &&
        Graphics_D3D9_SetModelVertexDeclaration(normalMap, boneLayout, declarationIndex % 4) != 0) {
        return 0;
    }
    if (vertex != nullptr) {
        Graphics_D3D9_SetVertexShader(vertex, 1);
    }
    if (pixel != nullptr) {
        Graphics_D3D9_SetPixelShader(pixel, 1);
    }
    return 1;
}
