/*
 * Turns the blend, alpha and texture inputs into Direct3D 9 device state. Each setter compares its
 * value with D3D9Selection, flushes the vertex batch and any pending model draw before a change,
 * and raises flags in D3D9Cache. Graphics_D3D9_SelectDrawShaders reads those flags: it rebinds
 * only the textures when nothing else changed, and otherwise picks a blend table row and builds
 * either a fixed-function stage program or a pixel shader choice. It then sends the alpha test,
 * texture factor, blend states and stage textures. The setters therefore have to run before the
 * selection, which clears the flags they raised.
 */
#include "rezov/d3d9/draw_state_select.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rezov/base/handle.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/shader_handles.h"

// alphaTestFunction -1 means no alpha test was asked for, so the selection computes its own (see
// the check before the shadow maps); lastRow -1 means no selection has run yet.
D3D9SelectionInputs D3D9Selection = [] {
    D3D9SelectionInputs s{};
    s.alphaTestFunction = -1;
    s.lastRow = -1;
    return s;
}();

namespace {

// Short blend-factor names used by the blend table and CustomBlendValue.
constexpr int Z = kD3DBlendZero, O = kD3DBlendOne, SC = kD3DBlendSrcColor, ISC = kD3DBlendInvSrcColor,
              SA = kD3DBlendSrcAlpha, ISA = kD3DBlendInvSrcAlpha, DA = kD3DBlendDestAlpha, IDA = kD3DBlendInvDestAlpha,
              DC = kD3DBlendDestColor, IDC = kD3DBlendInvDestColor;
constexpr int ADD = kD3DBlendOpAdd, RSUB = kD3DBlendOpRevSubtract;

// Stage argument names; NOT and AR are modifier bits OR'ed onto an argument, as in T | NOT.
constexpr int T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR, S = D3DTA_SPECULAR;
constexpr int NOT = D3DTA_COMPLEMENT, AR = D3DTA_ALPHAREPLICATE;
constexpr int D3DRS_ALPHATESTENABLE_ = D3DRS_ALPHATESTENABLE;

// One stage operation and its two arguments; an argument or op of -1 is left unsent by SendStages.
struct Op {
    int op, a, b;
};

// The texture colour of a variant.
Op TextureColour(int variant, int vc, int al) {
    if (variant == 3 || variant == 6) {
        return {D3DTOP_MODULATE4X, T, D};
    }
    const int x = variant == 2 || variant == 5 ? (T | NOT) : T;
    if (vc) {
        return {D3DTOP_MODULATE, x, D};
    }
    if ((variant == 4 || variant == 5) && al) {
        return {D3DTOP_MODULATE, x, D | AR};
    }
    return {D3DTOP_SELECTARG1, x, -1};
}

// Appends a stage at index stageCount and advances the count, so pushes fill stages in call order;
// coords becomes the stage's texture coordinate index.
void Push(D3D9FixedProgram *p, int coords, Op colour, Op alpha) {
    D3D9StageProgram &s = p->stages[p->stageCount++];
    s = {coords, colour.op, colour.a, colour.b, alpha.op, alpha.a, alpha.b};
}

// Appends a stage that multiplies the current colour by the diffuse alpha and passes the current
// alpha through.
void Premultiply(D3D9FixedProgram *p) {
    Push(p, 0, {D3DTOP_MODULATE, C, D | AR}, {D3DTOP_SELECTARG1, C, -1});
}

// The factor alpha offset of a border blend wider than one step.
int BorderOffset(int p, int range) {
    int t = 0;
    if (range <= 64) {
        t = p * 1280 / 255;
        return t <= 256 ? ((256 - t) * 64) / 256 : -(255 - ((1280 - t) * 255) / 1024);
    }
    if (range <= 128) {
        t = p * 768 / 255;
        return t <= 256 ? ((256 - t) * 128) / 256 : -(255 - ((768 - t) * 255) / 512);
    }
    t = p * 512 / 255;
    return t <= 256 ? ((256 - t) * 255) / 256 : -(255 - ((512 - t) * 255) / 256);
}

// Codes 0–10 index the table; any other code falls back to One.
int CustomBlendValue(int code) {
    static const int kTable[11] = {Z, O, SC, ISC, SA, ISA, DC, IDC, DA, IDA, kD3DBlendSrcAlphaSat};
    return code >= 0 && code < 11 ? kTable[code] : O;
}

// Codes 0–4 map to Direct3D blend ops 1–5 (add, subtract, reverse subtract, min, max); anything
// else becomes add.
int CustomBlendOp(int code) {
    return code >= 0 && code < 5 ? code + 1 : ADD;
}

// The texture of a "Graph" handle's first tile (waiting for its load), or null.
IDirect3DTexture9 *GraphTexture(DxHandleValue handle, int wait) {
    return D3D9GraphFirstTexture(GetGraphHandleData(handle, wait ? 0 : 1));
}

// Binds textures[s] for every stage below count, returning the result of the last texture bind. A
// null program binds textures only. The coordinate index is sent only for stages under the
// device's texture stage count (at least 1). When fixed is set, the result goes to CURRENT and
// each op or argument that is not negative is sent.
int SendStages(const D3D9FixedProgram *program, int count, IDirect3DTexture9 *const *textures, bool fixed) {
    int result = 0;
    for (int s = 0; s < count; ++s) {
        result = Graphics_D3D9_SetTextureCached(s, textures[s]);
        if (program == nullptr || s >= program->stageCount) {
            continue;
        }
        const D3D9StageProgram &st = program->stages[s];
        if (st.texCoordIndex >= 0 && s < std::max(D3D9Device.textureStages, 1)) {
            Graphics_D3D9_SetTextureStageStateCached(s, D3DTSS_TEXCOORDINDEX, static_cast<uint32_t>(st.texCoordIndex));
        }
        if (!fixed) {
            continue;
        }
        Graphics_D3D9_SetTextureStageStateCached(s, D3DTSS_RESULTARG, C);
        const int values[6][2] = {{D3DTSS_ALPHAOP, st.alphaOp},     {D3DTSS_ALPHAARG1, st.alphaArg1},
                                  {D3DTSS_ALPHAARG2, st.alphaArg2}, {D3DTSS_COLOROP, st.colorOp},
                                  {D3DTSS_COLORARG1, st.colorArg1}, {D3DTSS_COLORARG2, st.colorArg2}};
        for (const auto &v : values) {
            if (v[1] >= 0) {
                Graphics_D3D9_SetTextureStageStateCached(s, v[0], static_cast<uint32_t>(v[1]));
            }
        }
    }
    return result;
}

} // namespace

// Indexed by the row the selection picks. Factors of -1 are not sent at apply, so rows 0, 6 and 7
// leave the blend factors as they were. Row 14 serves mode 0 with target alpha, and row 16
// (reverse subtract) replaces row 3 when the device supports blend operations.
const D3D9BlendRow D3D9BlendTable[kD3D9BlendRows] = {
    {-1, -1, ADD, -1, -1, ADD, 0, 0, 0, 1},    {SA, ISA, ADD, SA, ISA, ADD, 0, 1, 0, 1},
    {SA, O, ADD, SA, O, ADD, 0, 1, 0, 1},      {IDC, Z, ADD, IDA, Z, ADD, 0, 1, 0, 1},
    {Z, SC, ADD, Z, SA, ADD, 0, 1, 0, 0},      {SA, O, ADD, SA, O, ADD, 0, 1, 0, 1},
    {-1, -1, ADD, -1, -1, ADD, 0, 0, 0, 1},    {-1, -1, ADD, -1, -1, ADD, 0, 0, 0, 1},
    {Z, O, ADD, Z, O, ADD, 0, 1, 0, 0},        {IDC, Z, ADD, IDA, Z, ADD, 0, 1, 0, 0},
    {SA, ISA, ADD, SA, ISA, ADD, 2, 1, 0, 1},  {Z, SC, ADD, Z, SA, ADD, 1, 1, 0, 1},
    {SA, ISA, ADD, SA, ISA, ADD, 3, 1, 0, 1},  {SA, O, ADD, SA, O, ADD, 3, 1, 0, 1},
    {O, Z, ADD, O, Z, ADD, 0, 1, 0, 0},        {O, ISA, ADD, O, ISA, ADD, 0, 1, 0, 0},
    {SA, O, RSUB, SA, O, RSUB, 0, 1, 0, 1},    {O, ISA, ADD, O, ISA, ADD, 4, 1, 0, 1},
    {O, O, ADD, O, O, ADD, 4, 1, 0, 1},        {O, O, RSUB, O, O, RSUB, 4, 1, 0, 1},
    {O, ISA, ADD, O, ISA, ADD, 5, 1, 0, 1},    {O, ISA, ADD, O, ISA, ADD, 6, 1, 0, 1},
    {O, O, ADD, O, O, ADD, 6, 1, 0, 1},        {Z, Z, ADD, Z, Z, ADD, 0, 1, 0, 0},
    {O, ISA, ADD, O, ISA, ADD, 0, 1, 0, 0},    {O, O, ADD, Z, O, ADD, 0, 1, 0, 0},
    {DC, ISA, ADD, Z, O, ADD, 0, 1, 1, 0},     {Z, ISC, ADD, Z, ISA, ADD, 0, 1, 1, 0},
    {SA, ISA, ADD, O, ISA, ADD, 0, 1, 1, 0},   {SA, O, ADD, O, O, ADD, 0, 1, 1, 0},
    {DC, ISA, ADD, ISA, ISA, ADD, 0, 1, 1, 0}, {O, ISC, ADD, ISC, ISC, ADD, 0, 1, 1, 0},
    {SA, ISA, ADD, SA, ISA, ADD, 0, 1, 0, 0},  {Z, O, ADD, O, Z, ADD, 0, 1, 1, 0},
    {Z, O, ADD, IDA, Z, ADD, 0, 1, 1, 0},      {Z, O, ADD, Z, SA, ADD, 0, 1, 1, 0},
    {Z, SA, ADD, IDA, Z, ADD, 0, 1, 1, 0},     {Z, SA, ADD, Z, SA, ADD, 0, 1, 1, 0},
};

int D3D9BlendRowOf(int mode) {
    return BlendModeRow(mode);
}

// Without a texture, row 3 passes diffuse colour and alpha, and variants 1–6 shape the diffuse
// colour. With a texture, stage 0 takes the texture colour and alpha chosen by m, and variant 1
// adds a stage blending with the texture factor. A premultiply stage is appended when alpha is
// needed.
void D3D9FixedProgramOf(int textured, int row, int variant, int vc, int al, int m, D3D9FixedProgram *out) {
    *out = D3D9FixedProgram{};
    // Variant 6 is always premultiplied; variants 4 and 5 only when vertex colour is needed.
    const bool premultiplied = variant == 6 || ((variant == 4 || variant == 5) && vc);
    if (!textured) {
        if (row == 3) {
            Push(out, 0, {D3DTOP_SELECTARG1, D, -1}, {D3DTOP_SELECTARG2, -1, D});
            return;
        }
        switch (variant) {
        case 1:
            Push(out, 0, {D3DTOP_BLENDDIFFUSEALPHA, D, F}, {D3DTOP_SELECTARG2, -1, D});
            break;
        case 2:
            Push(out, 0, {D3DTOP_SELECTARG1, D | NOT, -1}, {D3DTOP_SELECTARG2, -1, D});
            break;
        case 3:
        case 6:
            Push(out, 0, {D3DTOP_MODULATE4X, D, T}, {D3DTOP_SELECTARG2, -1, D});
            if (variant == 6) {
                Premultiply(out);
            }
            break;
        case 4:
            Push(out, 0, {D3DTOP_MODULATE, D, D | AR}, {D3DTOP_SELECTARG2, -1, D});
            break;
        case 5:
            Push(out, 0, {D3DTOP_MODULATE, D | NOT, D | AR}, {D3DTOP_SELECTARG2, -1, D});
            break;
        default:
            Push(out, 0, {D3DTOP_SELECTARG2, -1, D}, {D3DTOP_SELECTARG2, -1, D});
            break;
        }
        return;
    }
    // m 0 takes diffuse alpha alone, alpha needed takes texture × diffuse alpha, otherwise texture
    // alpha alone.
    const Op alpha = m == 0 ? Op{D3DTOP_SELECTARG2, -1, D}
                     : al   ? Op{D3DTOP_MODULATE, T, D}
                            : Op{D3DTOP_SELECTARG1, T, -1};
    Push(out, 0, TextureColour(variant, vc, al), alpha);
    if (variant == 1) {
        Push(out, 1, {D3DTOP_BLENDCURRENTALPHA, C, F}, {D3DTOP_SELECTARG1, C, -1});
    }
    if (al && premultiplied) {
        Premultiply(out);
    }
}

namespace {

// The border-blend program (the blend texture on stage 0).
void BorderProgram(int variant, int vc, int al, int m, D3D9FixedProgram *out, int *textureStage) {
    *out = D3D9FixedProgram{};
    *textureStage = 1;
    if (variant == 1) {
        return;
    }
    // Same premultiply rule as D3D9FixedProgramOf.
    const bool premultiplied = variant == 6 || ((variant == 4 || variant == 5) && vc);
    Push(out, 0, {D3DTOP_SELECTARG2, -1, D}, {D3DTOP_ADD, T, F});
    if (m == 1) {
        Push(out, 1, {D3DTOP_SELECTARG1, C, -1}, {D3DTOP_MODULATE, S, C});
        *textureStage = 2;
    }
    Push(out, 1, TextureColour(variant, vc, al), m == 0 ? Op{D3DTOP_MODULATE, C, D} : Op{D3DTOP_MODULATE, T, C});
    if (al && m > 0) {
        Push(out, m == 1 ? 0 : 1, premultiplied ? Op{D3DTOP_MODULATE, C, D | AR} : Op{D3DTOP_SELECTARG1, C, -1},
             {D3DTOP_MODULATE, C, D});
    } else if (al && m == 0 && premultiplied) {
        Premultiply(out);
    }
}

// Shaders need hardware, shader support, the caller's permission and no blend texture; only the
// border shader path (borderShader) overrides the last condition.
bool ProgrammableAllowed(int allowed) {
    return DeviceCaps.hardwareInUse && DeviceCaps.programmableShaders && allowed &&
           D3D9Selection.blendTexture == nullptr;
}

// A selection input changes: what the batch holds is drawn first.
void MarkInputChanged() {
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    D3D9Cache.stateChanged = 1;
    D3D9Cache.selectionDirty = 1;
}

// Flush, store and flag a changed selection input.
template <class V> int SetInput(V &field, V value) {
    if (D3D9Cache.force == 0 && field == value) {
        return 0;
    }
    MarkInputChanged();
    field = value;
    return 0;
}

// Stages of the draw and blend textures chosen by the last full selection.
int gDrawStage = 0;
int gBlendStage = -1;

} // namespace

// A null customBlend keeps the stored custom values and is left out of the comparison. A change
// does the same flush and flagging as MarkInputChanged.
int Graphics_D3D9_SetBlendSettings(int mode, const int32_t customBlend[7], int cutOut, int alphaMatters) {
    D3D9SelectionInputs &s = D3D9Selection;
    const bool same = s.blendMode == mode && s.cutOut == cutOut && s.alphaMatters == alphaMatters &&
                      (customBlend == nullptr || std::memcmp(s.customBlend, customBlend, sizeof s.customBlend) == 0);
    if (same && D3D9Cache.force == 0) {
        return 0;
    }
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    s.blendMode = mode;
    s.cutOut = cutOut;
    s.alphaMatters = alphaMatters;
    if (customBlend != nullptr) {
        std::memcpy(s.customBlend, customBlend, sizeof s.customBlend);
    }
    D3D9Cache.stateChanged = 1;
    D3D9Cache.selectionDirty = 1;
    return 0;
}

int Graphics_D3D9_SetVertexColorNeeded(int flag) {
    return SetInput(D3D9Selection.vertexColourNeeded, flag);
}
int Graphics_D3D9_SetAlphaNeeded(int flag) {
    return SetInput(D3D9Selection.alphaNeeded, flag);
}
int Graphics_D3D9_SetBlendVariantFlag(int value) {
    return SetInput(D3D9Selection.blendVariant, value);
}
int Graphics_D3D9_SetKeepDestAlpha(int flag) {
    return SetInput(D3D9Selection.keepDestAlpha, flag);
}
// A function of -1 returns the alpha test to the selection's own choice.
int Graphics_D3D9_SetAlphaTest(int function, int reference) {
    D3D9SelectionInputs &s = D3D9Selection;
    if (D3D9Cache.force == 0 && s.alphaTestFunction == function && s.alphaTestRef == reference) {
        return 0;
    }
    MarkInputChanged();
    s.alphaTestFunction = function;
    s.alphaTestRef = reference;
    return 0;
}
// kind 1 is the border blend, 0 the cross-fade, any other the mask; parameter and range feed the
// factor and border offset.
int Graphics_D3D9_SetBlendGraphMode(int kind, int parameter, int range) {
    D3D9SelectionInputs &s = D3D9Selection;
    if (D3D9Cache.force == 0 && s.blendGraphKind == kind && s.blendGraphValues[0] == parameter &&
        s.blendGraphValues[1] == range) {
        return 0;
    }
    MarkInputChanged();
    s.blendGraphKind = kind;
    s.blendGraphValues[0] = parameter;
    s.blendGraphValues[1] = range;
    return 0;
}

// Only a change between null and non-null dirties the selection, since the program depends on
// whether a texture is bound. Swapping one texture for another only sets textureChanged, which the
// fast path rebinds.
int Graphics_D3D9_SetDrawTexture(IDirect3DTexture9 *texture) {
    D3D9SelectionInputs &s = D3D9Selection;
    if (D3D9Cache.force == 0 && s.drawTexture == texture) {
        return 0;
    }
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    if ((s.drawTexture == nullptr) != (texture == nullptr)) {
        D3D9Cache.selectionDirty = 1;
    }
    s.drawTexture = texture;
    D3D9Cache.textureChanged = 1;
    D3D9Cache.stateChanged = 1;
    return 0;
}

// Same rule as the draw texture; width and height are stored so that a size change alone also
// flushes.
int Graphics_D3D9_SetBlendTexture(IDirect3DTexture9 *texture, int width, int height) {
    D3D9SelectionInputs &s = D3D9Selection;
    if (D3D9Cache.force == 0 && s.blendTexture == texture && s.blendTextureWidth == width &&
        s.blendTextureHeight == height) {
        return 0;
    }
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    if ((s.blendTexture == nullptr) != (texture == nullptr)) {
        D3D9Cache.selectionDirty = 1;
    }
    s.blendTexture = texture;
    s.blendTextureWidth = width;
    s.blendTextureHeight = height;
    D3D9Cache.textureChanged = 1;
    D3D9Cache.stateChanged = 1;
    return 0;
}

// Each slot with a handle that resolves gets stage kD3D9ShadowMapFirstStage + slot, clamped on U,
// V and W, with linear min, mag and mip filtering.
int Graphics_D3D9_ApplyShadowMapSamplers() {
    for (int slot = 0; slot < kShadowMapSlots; ++slot) {
        const DxHandleValue handle = DrawSettings.shadowMaps[slot];
        if (handle <= 0 || GetShadowMapData(handle) == nullptr) {
            continue;
        }
        const int stage = kD3D9ShadowMapFirstStage + slot;
        Graphics_D3D9_SetSamplerAddressUVW3(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, stage);
        for (int state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER}) {
            Graphics_D3D9_SetSamplerStateCached(stage, state, D3DTEXF_LINEAR);
        }
    }
    return 0;
}

// Returns -1 without a valid device. A description binds user textures directly and returns
// without touching the selection flags. Otherwise it either rebinds textures (fast path) or
// rebuilds and sends the whole selection.
int Graphics_D3D9_SelectDrawShaders(const D3D9UserDrawTextures *description, int wait, int programmableAllowed) {
    if (!D3D9_IsDeviceValid()) {
        return -1;
    }
    D3D9SelectionInputs &in = D3D9Selection;
    D3D9StateCache &cache = D3D9Cache;

    if (description != nullptr) {
        IDirect3DTexture9 *textures[16] = {};
        // At most 16 entries are bound; with wait the entries are graph handles resolved to their
        // first tile's texture, otherwise raw texture pointers.
        const int count = std::clamp(description->count, 0, 16);
        for (int i = 0; i < count; ++i) {
            textures[i] = wait ? GraphTexture(static_cast<DxHandleValue>(description->entries[i]), 1)
                               : reinterpret_cast<IDirect3DTexture9 *>(description->entries[i]);
        }
        int result = SendStages(nullptr, count, textures, false);
        // Stages past the user textures are unbound so that no earlier texture stays sampled.
        for (int s = count; s < kD3D9CachedStages; ++s) {
            if (cache.textures[s] != nullptr) {
                result = Graphics_D3D9_SetTextureCached(s, nullptr);
            }
        }
        return result;
    }

    // Nothing but a texture changed: the stages recorded by the last full selection are rebound
    // and the program stays.
    if (cache.force == 0 && cache.selectionDirty == 0) {
        if (cache.textureChanged == 0) {
            return 0;
        }
        int result = 0;
        if (gDrawStage >= 0) {
            result = Graphics_D3D9_SetTextureCached(gDrawStage, in.drawTexture);
        }
        if (gBlendStage >= 0) {
            result = Graphics_D3D9_SetTextureCached(gBlendStage, in.blendTexture);
        }
        cache.textureChanged = 0;
        cache.stateChanged = 1;
        return result;
    }

    // Flags are cleared before the rebuild, so a setter called during it marks a fresh change.
    cache.textureChanged = 0;
    cache.selectionDirty = 0;
    cache.stateChanged = 1;

    // The row of the mode.
    const int mode = D3D9BlendRowOf(in.blendMode);
    // Mode 0 picks row 14 with target alpha, else 0, and switches to row 1 when a draw texture
    // meets a border blend, cut-out or alpha-matters; with no blend texture, only alpha-matters
    // does it. Example: a draw texture, no blend texture and alphaMatters 1 give row 1.
    int row = mode;
    if (mode == 0) {
        row = DrawSettings.targetAlpha != 0 ? 14 : 0;
        if (in.drawTexture != nullptr) {
            if (in.blendTexture != nullptr) {
                if (in.blendGraphKind == 1 || in.cutOut || in.alphaMatters) {
                    row = 1;
                }
            } else if (in.alphaMatters) {
                row = 1;
            }
        }
    } else if (mode == 3 && D3D9Device.blendOperation) {
        row = 16;
    }
    D3D9BlendRow entry = D3D9BlendTable[row];
    // Custom mode: customBlend[0] enables blending, [1]–[3] give colour source, destination and
    // op, and [4]–[6] give the alpha ones; the rest of row 32 stays.
    if (mode == 32) {
        entry.srcBlend = CustomBlendValue(in.customBlend[1]);
        entry.destBlend = CustomBlendValue(in.customBlend[2]);
        entry.blendOp = CustomBlendOp(in.customBlend[3]);
        entry.srcBlendAlpha = CustomBlendValue(in.customBlend[4]);
        entry.destBlendAlpha = CustomBlendValue(in.customBlend[5]);
        entry.blendOpAlpha = CustomBlendOp(in.customBlend[6]);
        entry.alphaBlendEnable = in.customBlend[0] != 0 ? 1 : 0;
    }
    // -1 means no texture factor is sent at apply.
    int64_t factor = -1;
    // A border blend graph takes the built-in border shader whenever the device
    // runs shaders: the stage programs can only approximate the software
    // renderer's border table, the shader computes it.
    const bool borderShader = in.drawTexture != nullptr && in.blendTexture != nullptr && in.blendGraphKind == 1 &&
                              DeviceCaps.hardwareInUse && DeviceCaps.programmableShaders && programmableAllowed;
    const bool programmable = ProgrammableAllowed(programmableAllowed) || borderShader;
    const int variant = entry.variant;
    const int vc = in.vertexColourNeeded ? 1 : 0;
    const int al = in.alphaNeeded ? 1 : 0;
    // m is 1 when alpha matters, 2 for cut-out or depth testing without a blend texture, and 0
    // otherwise; it picks the alpha op, the border program shape and the shader slot.
    const int m = in.alphaMatters                                                                             ? 1
                  : (in.cutOut || (D3D9Cache.renderStates[D3DRS_ZENABLE] != 0 && in.blendTexture == nullptr)) ? 2
                                                                                                              : 0;
    bool testOn = false;
    int testFunction = kD3DCmpGreater;
    int testRef = 0;
    D3D9FixedProgram program{};
    IDirect3DTexture9 *textures[16] = {};
    IDirect3DPixelShader9 *shader = nullptr;
    // Skip and the stage records are reset so that only the branch below sets them.
    D3D9Batch.skip = 0;
    gDrawStage = -1;
    gBlendStage = -1;

    // The batch switches to the untextured vertex arrays, resetting cursor and count only when the
    // kind changes. The shader path leaves the program empty, and the stage count is raised to at
    // least 1.
    if (in.drawTexture == nullptr) {
        if (D3D9Batch.textureKind != 0) {
            D3D9Batch.textureKind = 0;
            D3D9Batch.cursor = D3D9Batch.arrays[0][0];
            D3D9Batch.count = 0;
        }
        if (!programmable) {
            D3D9FixedProgramOf(0, row, variant, vc, al, m, &program);
        }
        program.stageCount = std::max(program.stageCount, 1);
    } else if (in.blendTexture == nullptr) {
        D3D9Batch.textureKind = 1;
        D3D9Batch.cursor = D3D9Batch.arrays[0][1];
        D3D9Batch.count = 0;
        if (programmable) {
            program.stageCount = 1;
            program.stages[0].texCoordIndex = 0;
        } else {
            D3D9FixedProgramOf(1, row, variant, vc, al, m, &program);
            // Replaces the texture argument with the texture factor, keeping any complement bit.
            if (in.blendVariant) {
                int &arg = program.stages[0].colorArg1;
                arg = arg == T ? F : arg == (T | NOT) ? (F | NOT) : arg;
            }
        }
        // Cut-out drops pixels with alpha ≤ 16. Otherwise a row with zero-alpha discard keeps
        // Greater with reference 0, dropping fully transparent pixels.
        if (in.cutOut) {
            testOn = true;
            testRef = 16;
        } else if (entry.alphaBlendEnable && entry.alphaZeroDiscard) {
            testOn = true;
        }
        textures[0] = in.drawTexture;
        gDrawStage = 0;
    } else {
        // Blend graphs take the fixed path, except the border blend with shaders.
        D3D9Batch.textureKind = 2;
        D3D9Batch.cursor = D3D9Batch.arrays[0][2];
        D3D9Batch.count = 0;
        const int p = in.blendGraphValues[0];
        const int range = in.blendGraphValues[1];
        if (borderShader) {
            // The blend graph on stage 0 and the drawn texture on stage 1, as
            // the vertex's coordinate pairs are; border and range reach the
            // shader through the factor (register 5: x border, y range). At
            // border 255 the table leaves at most 1 / 256 of the drawn pixel,
            // so the draw is dropped.
            program.stageCount = 2;
            program.stages[0].texCoordIndex = 0;
            program.stages[1].texCoordIndex = 1;
            textures[0] = in.blendTexture;
            textures[1] = in.drawTexture;
            gBlendStage = 0;
            gDrawStage = 1;
            D3D9Batch.skip = p == 255 ? 1 : 0;
            entry.alphaBlendEnable = 1;
            // Factor layout 0xAARRGGBB with alpha 0xFF, green = range and blue = border. Example:
            // p 128 and range 64 give 0xFF004080, whose constant becomes (128/255, 64/255, 0, 1).
            factor = 0xFF000000LL | static_cast<int64_t>(range & 0xFF) << 8 | (p & 0xFF);
        } else if (in.blendGraphKind == 1) {
            int textureStage = 1;
            BorderProgram(variant, vc, al, m, &program, &textureStage);
            if (in.alphaMatters) {
                textureStage = 2;
            }
            D3D9Batch.skip = p == 255 ? 1 : 0;
            textures[0] = in.blendTexture;
            textures[textureStage] = in.drawTexture;
            gBlendStage = 0;
            gDrawStage = textureStage;
            // Range ≤ 1 is a hard edge: blending goes off and pixels pass where blend alpha ≥ p. p
            // 0 with cut-out or alpha-matters tests ≥ 1, so zero alpha still drops. The factor
            // alpha of 0 adds nothing at stage 0.
            if (range <= 1) {
                testOn = true;
                testFunction = kD3DCmpGreaterEqual;
                testRef = p == 0 && (in.cutOut || in.alphaMatters) ? 1 : p;
                entry.alphaBlendEnable = 0;
                factor = 0x00FFFFFF;
            } else if (program.stageCount >= 2) {
                const int o = BorderOffset(p, range);
                entry.alphaBlendEnable = 1;
                program.stages[0].alphaOp = o >= 0 ? D3DTOP_ADD : D3DTOP_SUBTRACT;
                program.stages[1].alphaOp = range <= 64    ? D3DTOP_MODULATE4X
                                            : range <= 128 ? D3DTOP_MODULATE2X
                                                           : D3DTOP_MODULATE;
                factor = (static_cast<int64_t>(std::abs(o)) << 24) | 0xFFFFFF;
            }
        } else if (in.blendGraphKind == 0) {
            // The cross-fade: the blend texture on stage 0, the draw texture on stage 1.
            D3D9BlendGraphProgramOf(0, variant, vc, al, &program);
            textures[0] = in.blendTexture;
            textures[1] = in.drawTexture;
            gBlendStage = 0;
            gDrawStage = 1;
            testOn = in.cutOut || entry.alphaBlendEnable != 0 || in.alphaMatters;
            // The factor alpha carries the fade amount p; the colour bytes are all 0xFF.
            factor = (static_cast<int64_t>(p & 0xFF) << 24) | 0xFFFFFF;
            // The blend variant takes colour from diffuse at stage 0 and carries it through the
            // later stages unchanged.
            if (in.blendVariant && program.stageCount >= 2) {
                program.stages[0].colorOp = D3DTOP_SELECTARG1;
                program.stages[0].colorArg1 = D;
                program.stages[1].colorOp = D3DTOP_SELECTARG1;
                program.stages[1].colorArg1 = C;
                if (program.stageCount == 3) {
                    program.stages[2].colorOp = D3DTOP_SELECTARG1;
                    program.stages[2].colorArg1 = C;
                }
            }
        } else {
            // The mask: the draw texture on stage 0, the blend texture on stage 1.
            D3D9BlendGraphProgramOf(2, variant, vc, al, &program);
            textures[0] = in.drawTexture;
            textures[1] = in.blendTexture;
            gDrawStage = 0;
            gBlendStage = 1;
            testOn = entry.alphaBlendEnable != 0;
            if (in.blendVariant && program.stageCount > 0) {
                program.stages[0].colorArg1 = D;
            }
        }
    }

    // Common tail.
    if (program.stageCount != in.stageCount) {
        in.stageCount = program.stageCount;
        const int savedForce = cache.force;
        cache.force = 1;
        Graphics_D3D9_SetSamplerDrawMode(std::clamp(DrawSettings.samplingMode, 0, 2));
        Graphics_D3D9_SetMaxAnisotropyState(DrawSettings.maxAnisotropy, -1);
        cache.force = savedForce;
    }
    // Textures are sent for one stage past the program (capped at 16); the extra entry stays null
    // unless a shadow map fills it.
    int stageCount = std::min(program.stageCount + 1, 16);
    // An explicit alpha test replaces whatever the branches chose.
    if (in.alphaTestFunction != -1) {
        testOn = true;
        testFunction = in.alphaTestFunction;
        testRef = in.alphaTestRef;
    }
    // Shadow maps are sampled from stages 8-10, clamped and filtered linearly.
    for (int slot = 0; slot < kShadowMapSlots; ++slot) {
        const DxHandleValue handle = DrawSettings.shadowMaps[slot];
        ShadowMapData *map = handle > 0 ? GetShadowMapData(handle) : nullptr;
        const D3D9ShadowMapRecord *objects = map != nullptr ? D3D9ShadowMapObjects(map) : nullptr;
        if (objects == nullptr || objects->texture == nullptr) {
            continue;
        }
        const int stage = kD3D9ShadowMapFirstStage + slot;
        textures[stage] = objects->texture;
        stageCount = std::max(stageCount, stage + 1);
    }
    Graphics_D3D9_ApplyShadowMapSamplers();
    // Alpha blends as source × 0 + destination × 1, so the destination alpha stays as it was.
    if (in.keepDestAlpha) {
        entry.separateAlphaBlendEnable = 1;
        entry.srcBlendAlpha = kD3DBlendZero;
        entry.destBlendAlpha = kD3DBlendOne;
        entry.blendOpAlpha = kD3DBlendOpAdd;
    }
    // Without separate alpha blending in the device caps, the separate alpha states are switched
    // off, including one set by keep-dest-alpha.
    if ((D3D9Device.caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) == 0) {
        entry.separateAlphaBlendEnable = 0;
    }
    if (programmable) {
        // A shader slot flag set when the alpha test uses any function other than Greater.
        const int ach = testOn && testFunction != kD3DCmpGreater ? 1 : 0;
        shader = in.drawTexture == nullptr
                     ? D3D9Shaders.noTexturePixelShaders[D3D9NoTextureShaderSlot(variant, ach)]
                     : D3D9Shaders.texturePixelShaders[D3D9TextureShaderSlot(
                           borderShader ? 2 : 0, variant, in.blendVariant ? 1 : 0, m == 0 ? 1 : 0, ach)];
    }

    // Apply.
    int result = 0;
    // Function and reference are sent only with the test on; the enable state is always sent.
    if (testOn) {
        Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHAFUNC, static_cast<uint32_t>(testFunction));
        Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHAREF, static_cast<uint32_t>(testRef));
    }
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHATESTENABLE_, testOn ? 1 : 0);
    result = Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHABLENDENABLE, static_cast<uint32_t>(entry.alphaBlendEnable));
    // The texture factor render state serves only the fixed path. Pixel float register 5 gets
    // bytes 0–3 as x, y, z, w ÷ 255 whenever forced, unknown or changed. Example: 0x40FFFFFF gives
    // (1, 1, 1, 64/255).
    if (factor >= 0) {
        const uint32_t f = static_cast<uint32_t>(factor);
        if (!programmable) {
            Graphics_D3D9_SetRenderStateCached(D3DRS_TEXTUREFACTOR, f);
        }
        if (cache.force || !in.factorKnown || in.textureFactor != f) {
            const float value[4] = {static_cast<float>(f & 0xFF) / 255.0f, static_cast<float>((f >> 8) & 0xFF) / 255.0f,
                                    static_cast<float>((f >> 16) & 0xFF) / 255.0f,
                                    static_cast<float>(f >> 24) / 255.0f};
            Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 0, 5, value, 1, 1);
            in.textureFactor = f;
            in.factorKnown = 1;
        }
    }
    const int blendValues[7][2] = {{D3DRS_SRCBLEND, entry.srcBlend},
                                   {D3DRS_DESTBLEND, entry.destBlend},
                                   {D3DRS_BLENDOP, entry.blendOp},
                                   {D3DRS_SEPARATEALPHABLENDENABLE, entry.separateAlphaBlendEnable},
                                   {D3DRS_SRCBLENDALPHA, entry.srcBlendAlpha},
                                   {D3DRS_DESTBLENDALPHA, entry.destBlendAlpha},
                                   {D3DRS_BLENDOPALPHA, entry.blendOpAlpha}};
    // Negative factors are skipped; under force, a known cached value above 1 is re-sent straight
    // to the device.
    for (const auto &v : blendValues) {
        if (v[1] >= 0) {
            Graphics_D3D9_SetRenderStateCached(v[0], static_cast<uint32_t>(v[1]));
        } else if (cache.force && cache.renderKnown[v[0]] && cache.renderStates[v[0]] > 1) {
            D3D9Device_SetRenderState(v[0], cache.renderStates[v[0]]);
        }
    }
    // Stage ops and arguments go out only on the fixed path; the shader path sends textures and
    // coordinate indices.
    SendStages(&program, stageCount, textures, !programmable);
    if (programmable) {
        Graphics_D3D9_SetPixelShader(shader, 1);
    } else {
        Graphics_D3D9_ResetPixelShader(0);
        // Disabling colour and alpha from the first unused stage ends the fixed pipeline after the
        // program's stages.
        for (int s = program.stageCount; s < std::min(stageCount + 1, kD3D9Stages); ++s) {
            Graphics_D3D9_SetTextureStageStateCached(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
            Graphics_D3D9_SetTextureStageStateCached(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            Graphics_D3D9_SetTextureStageStateCached(s, D3DTSS_COLORARG1, D);
            Graphics_D3D9_SetTextureStageStateCached(s, D3DTSS_ALPHAARG1, D);
        }
    }
    // Cached textures beyond the sent stages are unbound.
    for (int s = stageCount; s < kD3D9CachedStages; ++s) {
        if (cache.textures[s] != nullptr) {
            Graphics_D3D9_SetTextureCached(s, nullptr);
        }
    }
    in.lastRow = row;
    in.lastProgrammable = programmable ? 1 : 0;
    return result;
}
