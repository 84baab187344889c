/*
 * Holds the back end's single state record and the functions that change the device state lazily.
 * Setters compare the new value with the recorded one. When it differs, they draw what is queued,
 * store the value and set dirty and stateChanged flags. The Apply functions then turn dirty
 * descriptions into device state objects and bind them. Sampler, rasterizer, depth-stencil and
 * blend objects come from fixed caches at an index computed from the description. A description
 * outside the cacheable ranges gets a one-off object that the state owns and releases at the next
 * apply. While S.force is nonzero, setters and applies act even when nothing differs. The binding
 * setters pass their change straight to the context and record it.
 */
#include "rezov/d3d11/state_objects.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "rezov/base/log.h"
#include "rezov/base/vector_math.h"
#include "rezov/d3d11/blend_table.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/state_common.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"

// Zero at start; ResetD3D11DeviceState puts in the defaults.
D3D11DeviceState D3D11State{};

namespace {

using d3d11_state::FlushBeforeChange;
using d3d11_state::NoDevice;
using d3d11_state::S;

// The 18 filters that have cache entries, in index order.
constexpr int kCachedFilters[18] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                    0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};

// The 256-entry reverse table is filled on the first call. Any filter not listed, or outside 0 to
// 255, gives -1, which makes the sampler uncacheable.
int FilterIndex(int filter) {
    static int table[256];
    static bool filled = false;
    if (!filled) {
        for (int &entry : table) {
            entry = -1;
        }
        for (int i = 0; i < 18; ++i) {
            table[kCachedFilters[i]] = i;
        }
        filled = true;
    }
    return filter >= 0 && filter < 256 ? table[filter] : -1;
}

// Sets one field of the sampler slots: one slot, or all when slot < 0.
template <class Field, class Value> int SetSamplerField(int slot, Field field, Value value) {
    if (NoDevice()) {
        return -1;
    }
    // A slot below 0 covers slots 0 to kD3D11SamplerSlots - 1. This function does not bound-check
    // a single slot; every caller in this file turns away slots above 15 before calling it.
    const int first = slot < 0 ? 0 : slot;
    const int last = slot < 0 ? kD3D11SamplerSlots - 1 : slot;
    bool differs = false;
    for (int i = first; i <= last; ++i) {
        differs = differs || field(S.samplers[i].desc) != value;
    }
    // When nothing differs and force is off, it returns without a flush, so the vertex batch is
    // not broken.
    if (!differs && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    for (int i = first; i <= last; ++i) {
        // Only the slots whose field changes (or every slot in range while forcing) are marked
        // dirty, so ApplySamplerStates rebuilds only those.
        if (field(S.samplers[i].desc) != value || S.force != 0) {
            field(S.samplers[i].desc) = value;
            S.samplers[i].dirty = 1;
            S.samplerAnyDirty = 1;
        }
    }
    S.stateChanged = 1;
    return 0;
}

int SetAddress(int mode, int slot, int &(*field)(D3D11_SAMPLER_DESC &)) {
    // Unlike the filter and anisotropy setters, which return 0 for such a slot, this one returns
    // -1.
    if (slot > 15) {
        return -1;
    }
    return SetSamplerField(slot, field, mode);
}

// These accessors are passed to SetAddress as function pointers, so one path serves all three
// axes.
int &AddressU(D3D11_SAMPLER_DESC &d) {
    return d.AddressU;
}
int &AddressV(D3D11_SAMPLER_DESC &d) {
    return d.AddressV;
}
int &AddressW(D3D11_SAMPLER_DESC &d) {
    return d.AddressW;
}

// A translated blend factor or operation code of kind 32; 0 (refused by the
// device) for a code outside the tables.
int BlendFactorCode(int code) {
    static constexpr int kFactors[11] = {D3D11_BLEND_ZERO,         D3D11_BLEND_ONE,
                                         D3D11_BLEND_SRC_COLOR,    D3D11_BLEND_INV_SRC_COLOR,
                                         D3D11_BLEND_SRC_ALPHA,    D3D11_BLEND_INV_SRC_ALPHA,
                                         D3D11_BLEND_DEST_COLOR,   D3D11_BLEND_INV_DEST_COLOR,
                                         D3D11_BLEND_DEST_ALPHA,   D3D11_BLEND_INV_DEST_ALPHA,
                                         D3D11_BLEND_SRC_ALPHA_SAT};
    // A code from 0 to 10 indexes the table. For example, 5 gives D3D11_BLEND_INV_SRC_ALPHA.
    return code >= 0 && code < 11 ? kFactors[code] : 0;
}

int BlendOperationCode(int code) {
    // Codes 0 to 4 map onto consecutive operations starting at D3D11_BLEND_OP_ADD. For example, 1
    // gives D3D11_BLEND_OP_SUBTRACT.
    return code >= 0 && code < 5 ? code + D3D11_BLEND_OP_ADD : 0;
}

// Only a one-off object is released. A cached object stays in its cache, and the binding and the
// ownership flag are always cleared.
template <class T> void ReleaseOwned(T *&bound, int32_t &owned, int (*release)(T *&)) {
    if (owned != 0) {
        release(bound);
    }
    bound = nullptr;
    owned = 0;
}

// Binds the cached object of a cacheable description (index 0 or more),
// creating it on first use, or a one-off object the state then owns.
template <class Desc, class T, size_t N>
int FetchStateObject(const Desc &desc, int index, T *(&cache)[N], T *&bound, int32_t &owned,
                     HRESULT (*create)(const Desc *, T **), const char *name) {
    if (index >= 0) {
        // A cacheable description creates its object in the cache on first use. The cached object
        // is never marked owned, so ReleaseOwned leaves it alone.
        if (cache[index] == nullptr && create(&desc, &cache[index]) != S_OK) {
            WriteLogUtf8((std::string(name) + " の作成に失敗しました　箇所２\n").c_str());
            return -1;
        }
        bound = cache[index];
        return 0;
    }
    if (create(&desc, &bound) != S_OK) {
        WriteLogUtf8((std::string(name) + " の作成に失敗しました　箇所１\n").c_str());
        return -1;
    }
    // The one-off object now belongs to the state and is released at the next apply or release.
    owned = 1;
    return 0;
}

// Drops the bound object and every cached one.
template <class T, size_t N>
void ReleaseStateObjects(T *&bound, int32_t &owned, int32_t &dirty, T *(&cache)[N], int (*release)(T *&)) {
    ReleaseOwned(bound, owned, release);
    // Clearing dirty means the next apply does nothing unless a setter changes something or force
    // is on.
    dirty = 0;
    for (T *&cached : cache) {
        release(cached);
    }
}

} // namespace

void ResetD3D11DeviceState() {
    // Zeroes everything, cache pointers included, without releasing them. When objects exist, the
    // Release functions must run before this.
    std::memset(static_cast<void *>(&S), 0, sizeof S);
    // Cacheable defaults: bilinear clamped samplers, solid back-face culling,
    // a less-than depth test, no blending.
    for (D3D11SamplerSlotState &slot : S.samplers) {
        // With these defaults a sampler is cacheable. Filter index 7 and clamp (3) on every axis
        // with anisotropy term 0 give 7*648 + 3*108 + 3*18 + 3*3 + 0 = 4923.
        slot.desc = D3D11_SAMPLER_DESC{};
        slot.desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        slot.desc.AddressU = slot.desc.AddressV = slot.desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        slot.desc.MaxAnisotropy = 1;
        slot.desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        slot.desc.MinLOD = -FLT_MAX;
        slot.desc.MaxLOD = FLT_MAX;
    }
    S.rasterizer = D3D11_RASTERIZER_DESC{};
    S.depthStencil = D3D11_DEPTH_STENCIL_DESC{};
    S.customBlend = D3D11_BLEND_DESC{};
    // A value of -1 marks the memo as unknown, so the next SetSamplerDrawMode acts.
    S.samplerDrawMode = -1;
    S.anisotropyMemo = -1;
    S.alphaTestFunction = -1;
    S.alphaTestReference = -1;
}

// ---------------------------------------------------------------------------
// Cache indices

int D3D11SamplerCacheIndex(const D3D11_SAMPLER_DESC &d) {
    const int filter = FilterIndex(d.Filter);
    int anisotropy = -1;
    // Only the anisotropy values 1, 2 and 16 are cacheable. A clamped value such as 8 gets a
    // one-off object at each apply.
    if (d.MaxAnisotropy == 1) {
        anisotropy = 0;
    } else if (d.MaxAnisotropy == 2) {
        anisotropy = 1;
    } else if (d.MaxAnisotropy == 16) {
        anisotropy = 2;
    }
    // Address modes 1 to 5 are digits of a base-6 number, with 3 anisotropy values in the lowest
    // place.
    const bool addressesKnown =
        d.AddressU >= 1 && d.AddressU <= 5 && d.AddressV >= 1 && d.AddressV <= 5 && d.AddressW >= 1 && d.AddressW <= 5;
    if (filter < 0 || anisotropy < 0 || !addressesKnown || d.MipLODBias != 0.0f ||
        d.ComparisonFunc != D3D11_COMPARISON_ALWAYS || d.BorderColor[0] != 0.0f || d.BorderColor[1] != 0.0f ||
        d.BorderColor[2] != 0.0f || d.BorderColor[3] != 0.0f || d.MinLOD != -FLT_MAX || d.MaxLOD != FLT_MAX) {
        return -1;
    }
    // The places are 3, 18, 108 and 648. The largest index is 17*648 + 5*108 + 5*18 + 5*3 + 2 =
    // 11663, so the cache needs 11664 entries.
    return filter * 648 + d.AddressU * 108 + d.AddressV * 18 + d.AddressW * 3 + anisotropy;
}

int D3D11RasterizerCacheIndex(const D3D11_RASTERIZER_DESC &d) {
    if (d.FrontCounterClockwise != 0 || d.DepthBias != 0 || d.DepthBiasClamp != 0.0f ||
        d.SlopeScaledDepthBias != 0.0f || d.ScissorEnable != 0 || d.AntialiasedLineEnable != 0 ||
        d.CullMode < D3D11_CULL_NONE || d.CullMode > D3D11_CULL_BACK || d.FillMode < D3D11_FILL_WIREFRAME ||
        d.FillMode > D3D11_FILL_SOLID || (d.DepthClipEnable != 0 && d.DepthClipEnable != 1) ||
        (d.MultisampleEnable != 0 && d.MultisampleEnable != 1)) {
        return -1;
    }
    // Cull mode 1 to 3 and fill mode 2 to 3 take their own places. For example, back culling (3),
    // solid fill (3), depth clip on and multisample off give 48 + 12 + 2 + 0 = 62, and the largest
    // index is 63.
    return d.CullMode * 16 + d.FillMode * 4 + d.DepthClipEnable * 2 + d.MultisampleEnable;
}

int D3D11DepthStencilCacheIndex(const D3D11_DEPTH_STENCIL_DESC &d) {
    auto plainFace = [](const D3D11_DEPTH_STENCILOP_DESC &f) {
        return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
               f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
    };
    // Only descriptions with the stencil off, both masks at 255 and both faces keeping every value
    // are cacheable.
    if (d.StencilEnable != 0 || d.StencilReadMask != 255 || d.StencilWriteMask != 255 || !plainFace(d.FrontFace) ||
        !plainFace(d.BackFace) || (d.DepthEnable != 0 && d.DepthEnable != 1) || d.DepthFunc < 1 || d.DepthFunc > 8) {
        return -1;
    }
    // For example, depth on, writes on and D3D11_COMPARISON_LESS (2) give 18 + 9 + 2 = 29. The
    // largest index is 35, and the 9 and the comparison never reach the 18 of the enable flag.
    return d.DepthEnable * 18 + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) + d.DepthFunc;
}

// ---------------------------------------------------------------------------
// Samplers

int Graphics_D3D11_SetSamplerFilter(int filter, int slot) {
    if (NoDevice()) {
        return -1;
    }
    if (slot > 15) {
        return 0;
    }
    const int result = SetSamplerField(
        slot, [](D3D11_SAMPLER_DESC &d) -> int & { return d.Filter; }, filter);
    // A change to a single slot, or an all-slot change to one of the draw-mode filters, forgets
    // the draw-mode memo. SetSamplerDrawMode sets the memo again straight after its own call.
    if (slot >= 0) {
        S.samplerDrawMode = -1;
    } else if (filter == 0x00 || filter == 0x15 || filter == 0x55) {
        S.samplerDrawMode = -1;
    }
    return result;
}

int Graphics_D3D11_SetSamplerAddressU(int mode, int slot) {
    return SetAddress(mode, slot, AddressU);
}

int Graphics_D3D11_SetSamplerAddressV(int mode, int slot) {
    return SetAddress(mode, slot, AddressV);
}

int Graphics_D3D11_SetSamplerAddressW(int mode, int slot) {
    return SetAddress(mode, slot, AddressW);
}

int Graphics_D3D11_SetSamplerAddressUVW(int mode, int slot) {
    return Graphics_D3D11_SetSamplerAddress(mode, mode, mode, slot);
}

int Graphics_D3D11_SetSamplerAddress(int modeU, int modeV, int modeW, int slot) {
    const int u = Graphics_D3D11_SetSamplerAddressU(modeU, slot);
    const int v = Graphics_D3D11_SetSamplerAddressV(modeV, slot);
    const int w = Graphics_D3D11_SetSamplerAddressW(modeW, slot);
    return u < 0 || v < 0 || w < 0 ? -1 : 0;
}

int Graphics_D3D11_SetMaxAnisotropy(int value, int slot) {
    if (NoDevice()) {
        return -1;
    }
    if (slot > 15) {
        return 0;
    }
    // Clamped to 1 to 16. For example, 0 becomes 1 and 32 becomes 16.
    value = value < 1 ? 1 : (value > 16 ? 16 : value);
    if (slot < 0) {
        // The memo holds only a value set for all slots.
        S.anisotropyMemo = value;
    } else {
        S.anisotropyMemo = -1;
    }
    return SetSamplerField(
        slot, [](D3D11_SAMPLER_DESC &d) -> uint32_t & { return d.MaxAnisotropy; }, static_cast<uint32_t>(value));
}

int Graphics_D3D11_SetSamplerDrawMode(int mode) {
    static constexpr int kFilters[3] = {0x00, 0x15, 0x55};
    if (NoDevice() || mode < 0 || mode > 2) {
        return -1;
    }
    // Asking for the mode already set does nothing unless forcing.
    if (S.samplerDrawMode == mode && S.force == 0) {
        return 0;
    }
    Graphics_D3D11_SetSamplerFilter(kFilters[mode], -1);
    S.samplerDrawMode = mode;
    return 0;
}

int Graphics_D3D11_ApplySamplerStates() {
    if (NoDevice()) {
        return -1;
    }
    // Nothing to rebuild unless a setter marked a slot dirty or force is on.
    if (S.samplerAnyDirty == 0 && S.force == 0) {
        return 0;
    }
    S.samplerAnyDirty = 0;
    ID3D11SamplerState *run[kD3D11SamplerSlots];
    int runStart = -1;
    int result = 0;
    // Rebuilt slots next to each other are bound in one PSSetSamplers call, and a clean slot ends
    // the run. For example, dirty slots 0, 1 and 4 give calls for (0, 2) and (4, 1).
    auto closeRun = [&](int end) {
        if (runStart >= 0) {
            D3D11DeviceContext_PSSetSamplers(static_cast<uint32_t>(runStart), static_cast<uint32_t>(end - runStart),
                                             run + runStart);
            runStart = -1;
        }
    };
    for (int i = 0; i < kD3D11SamplerSlots; ++i) {
        D3D11SamplerSlotState &slot = S.samplers[i];
        if (slot.dirty == 0 && S.force == 0) {
            closeRun(i);
            continue;
        }
        slot.dirty = 0;
        // The slot's previous one-off object is released; a cached one stays in the cache.
        ReleaseOwned(slot.bound, slot.owned, D3D11_ReleaseSamplerState);
        const int index = D3D11SamplerCacheIndex(slot.desc);
        if (index >= 0) {
            if (S.samplerCache[index] == nullptr &&
                D3D11Device_CreateSamplerState(&slot.desc, &S.samplerCache[index]) != S_OK) {
                WriteLogUtf8("ID3D11SamplerState の作成に失敗しました　箇所２\n");
                result = -1;
                // Leaving the loop on a failure still binds the run built so far through the
                // closeRun after the loop.
                break;
            }
            slot.bound = S.samplerCache[index];
        } else {
            if (D3D11Device_CreateSamplerState(&slot.desc, &slot.bound) != S_OK) {
                WriteLogUtf8("ID3D11SamplerState の作成に失敗しました　箇所１\n");
                result = -1;
                break;
            }
            slot.owned = 1;
        }
        if (runStart < 0) {
            runStart = i;
        }
        run[i] = slot.bound;
    }
    closeRun(kD3D11SamplerSlots);
    return result;
}

// Releases every owned object and empties the sampler cache. Clean slots are not rebuilt until a
// setter or force marks them again.
int Graphics_D3D11_ReleaseSamplerStates() {
    for (D3D11SamplerSlotState &slot : S.samplers) {
        ReleaseOwned(slot.bound, slot.owned, D3D11_ReleaseSamplerState);
        slot.dirty = 0;
    }
    S.samplerAnyDirty = 0;
    for (ID3D11SamplerState *&cached : S.samplerCache) {
        D3D11_ReleaseSamplerState(cached);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Rasterizer and depth-stencil

namespace {

template <class Field, class Value> int SetRasterizerField(Field &field, Value value) {
    if (NoDevice()) {
        return -1;
    }
    // Same pattern as the sampler fields: no change and no force means no flush and no dirty flag.
    if (field == value && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    field = value;
    S.rasterizerDirty = 1;
    S.stateChanged = 1;
    return 0;
}

template <class Field, class Value> int SetDepthField(Field &field, Value value) {
    if (NoDevice()) {
        return -1;
    }
    if (field == value && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    field = value;
    S.depthStencilDirty = 1;
    S.stateChanged = 1;
    return 0;
}

} // namespace

int Graphics_D3D11_SetFillMode(int mode) {
    // Any mode other than wireframe is stored as solid.
    return SetRasterizerField(S.rasterizer.FillMode,
                              mode == D3D11_FILL_WIREFRAME ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);
}

int Graphics_D3D11_SetCullMode(int mode) {
    static constexpr int kCull[3] = {D3D11_CULL_NONE, D3D11_CULL_BACK, D3D11_CULL_FRONT};
    // 0, 1 and 2 pick none, back and front. Any other value picks none.
    return SetRasterizerField(S.rasterizer.CullMode, kCull[mode >= 0 && mode <= 2 ? mode : 0]);
}

int Graphics_D3D11_SetDepthBias(int bias) {
    // A nonzero bias takes the rasterizer outside the cache, so each apply makes a one-off object.
    return SetRasterizerField(S.rasterizer.DepthBias, bias);
}

int Graphics_D3D11_SetDepthEnable(int on) {
    return SetDepthField(S.depthStencil.DepthEnable, on != 0 ? 1 : 0);
}

int Graphics_D3D11_SetDepthWriteEnable(int on) {
    return SetDepthField(S.depthStencil.DepthWriteMask,
                         on != 0 ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO);
}

int Graphics_D3D11_SetDepthFunc(int comparison) {
    // Stored as given. A comparison outside 1 to 8 makes the description uncacheable.
    return SetDepthField(S.depthStencil.DepthFunc, comparison);
}

int Graphics_D3D11_ApplyRasterizerState() {
    if (NoDevice()) {
        return -1;
    }
    if (S.rasterizerDirty == 0 && S.force == 0) {
        return 0;
    }
    // Cleared before the fetch, so a failed creation is not tried again until the next change or
    // force.
    S.rasterizerDirty = 0;
    ReleaseOwned(S.rasterizerBound, S.rasterizerOwned, D3D11_ReleaseRasterizerState);
    // On failure it returns -1 before RSSetState, so nothing new is bound.
    if (FetchStateObject(S.rasterizer, D3D11RasterizerCacheIndex(S.rasterizer), S.rasterizerCache, S.rasterizerBound,
                         S.rasterizerOwned, D3D11Device_CreateRasterizerState, "ID3D11RasterizerState") != 0) {
        return -1;
    }
    D3D11DeviceContext_RSSetState(S.rasterizerBound);
    return 0;
}

int Graphics_D3D11_ReleaseRasterizerStates() {
    ReleaseStateObjects(S.rasterizerBound, S.rasterizerOwned, S.rasterizerDirty, S.rasterizerCache,
                        D3D11_ReleaseRasterizerState);
    return 0;
}

int Graphics_D3D11_ApplyDepthStencilState() {
    if (NoDevice()) {
        return -1;
    }
    if (S.depthStencilDirty == 0 && S.force == 0) {
        return 0;
    }
    S.depthStencilDirty = 0;
    ReleaseOwned(S.depthStencilBound, S.depthStencilOwned, D3D11_ReleaseDepthStencilState);
    if (FetchStateObject(S.depthStencil, D3D11DepthStencilCacheIndex(S.depthStencil), S.depthStencilCache,
                         S.depthStencilBound, S.depthStencilOwned, D3D11Device_CreateDepthStencilState,
                         "ID3D11DepthStencilState") != 0) {
        return -1;
    }
    D3D11DeviceContext_OMSetDepthStencilState(S.depthStencilBound);
    return 0;
}

int Graphics_D3D11_ReleaseDepthStencilStates() {
    ReleaseStateObjects(S.depthStencilBound, S.depthStencilOwned, S.depthStencilDirty, S.depthStencilCache,
                        D3D11_ReleaseDepthStencilState);
    return 0;
}

// ---------------------------------------------------------------------------
// Blend

int Graphics_D3D11_SetBlendState(int kind, int enable, int sourceColour, int destColour, int colourOp, int sourceAlpha,
                                 int destAlpha, int alphaOp, int keepDestAlpha) {
    if (NoDevice()) {
        return -1;
    }
    // The values and the fields are listed in the same order, so one loop compares them all and
    // another stores them all.
    const int32_t values[9] = {kind,        enable,    sourceColour, destColour,   colourOp,
                               sourceAlpha, destAlpha, alphaOp,      keepDestAlpha};
    int32_t *fields[9] = {&S.blendKind,       &S.blendEnable,   &S.blendSourceColour,
                          &S.blendDestColour, &S.blendColourOp, &S.blendSourceAlpha,
                          &S.blendDestAlpha,  &S.blendAlphaOp,  &S.blendKeepDestAlpha};
    bool same = true;
    for (int i = 0; i < 9; ++i) {
        same = same && *fields[i] == values[i];
    }
    // A change to any of the nine fields flushes and marks the blend dirty once.
    if (same && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    for (int i = 0; i < 9; ++i) {
        *fields[i] = values[i];
    }
    S.blendDirty = 1;
    S.stateChanged = 1;
    return 0;
}

int Graphics_D3D11_ApplyBlendState() {
    if (NoDevice()) {
        return -1;
    }
    if (S.blendDirty == 0 && S.force == 0) {
        return 0;
    }
    S.blendDirty = 0;
    ReleaseOwned(S.blendBound, S.blendOwned, D3D11_ReleaseBlendState);
    // Kind -1 uses customBlend as stored and makes a new owned object at each apply.
    if (S.blendKind == -1) {
        if (D3D11Device_CreateBlendState(&S.customBlend, &S.blendBound) != S_OK) {
            WriteLogUtf8("ID3D11BlendState の作成に失敗しました　箇所１\n");
            return -1;
        }
        S.blendOwned = 1;
    } else if (S.blendKind == 32) {
        D3D11_BLEND_DESC desc;
        D3D11_RENDER_TARGET_BLEND_DESC target;
        target.BlendEnable = S.blendEnable != 0 ? 1 : 0;
        target.SrcBlend = BlendFactorCode(S.blendSourceColour);
        target.DestBlend = BlendFactorCode(S.blendDestColour);
        target.BlendOp = BlendOperationCode(S.blendColourOp);
        target.SrcBlendAlpha = BlendFactorCode(S.blendSourceAlpha);
        target.DestBlendAlpha = BlendFactorCode(S.blendDestAlpha);
        target.BlendOpAlpha = BlendOperationCode(S.blendAlphaOp);
        target.RenderTargetWriteMask = 0xF;
        for (D3D11_RENDER_TARGET_BLEND_DESC &entry : desc.RenderTarget) {
            entry = target;
        }
        if (D3D11Device_CreateBlendState(&desc, &S.blendBound) != S_OK) {
            WriteLogUtf8("ID3D11BlendState の作成に失敗しました　箇所３\n");
            return -1;
        }
        S.blendOwned = 1;
    } else {
        // A mode outside the table draws as row 0.
        const int row = S.blendKind >= 0 && S.blendKind < kBlendTableRows ? S.blendKind : 0;
        const int keep = S.blendKeepDestAlpha != 0 ? 1 : 0;
        // Two cache entries for each table row, one with destination alpha kept and one without.
        // For example, row 3 with keep gives entry 7.
        ID3D11BlendState *&cached = S.blendCache[row * 2 + keep];
        if (cached == nullptr) {
            D3D11_BLEND_DESC desc;
            for (D3D11_RENDER_TARGET_BLEND_DESC &entry : desc.RenderTarget) {
                entry = D3D11BlendTable[row].target;
                // Alpha becomes 0 * source + 1 * destination, so the target's alpha stays as it
                // was.
                if (keep != 0) {
                    entry.SrcBlendAlpha = D3D11_BLEND_ZERO;
                    entry.DestBlendAlpha = D3D11_BLEND_ONE;
                    entry.BlendOpAlpha = D3D11_BLEND_OP_ADD;
                }
            }
            if (D3D11Device_CreateBlendState(&desc, &cached) != S_OK) {
                WriteLogUtf8("ID3D11BlendState の作成に失敗しました　箇所２\n");
                return -1;
            }
        }
        S.blendBound = cached;
    }
    D3D11DeviceContext_OMSetBlendState(S.blendBound, S.blendFactor);
    return 0;
}

int Graphics_D3D11_ReleaseBlendStates() {
    ReleaseStateObjects(S.blendBound, S.blendOwned, S.blendDirty, S.blendCache, D3D11_ReleaseBlendState);
    return 0;
}

// ---------------------------------------------------------------------------
// Bindings

int Graphics_D3D11_SetViewport(const D3D11_VIEWPORT &viewport) {
    if (NoDevice()) {
        return -1;
    }
    const D3D11_VIEWPORT &old = S.viewport;
    // Only position and size are compared; the depth range is not.
    const bool same = old.TopLeftX == viewport.TopLeftX && old.TopLeftY == viewport.TopLeftY &&
                      old.Width == viewport.Width && old.Height == viewport.Height;
    if (same && S.force == 0) {
        return 0;
    }
    // A forced set does not flush.
    if (S.force == 0) {
        FlushBeforeChange();
    }
    D3D11DeviceContext_RSSetViewports(&viewport);
    S.viewport = viewport;
    return 0;
}

int Graphics_D3D11_SetViewportRect(float x, float y, float width, float height) {
    return Graphics_D3D11_SetViewport(D3D11_VIEWPORT{x, y, width, height, 0.0f, 1.0f});
}

int Graphics_D3D11_SetRenderTarget(ID3D11Texture2D *texture, ID3D11RenderTargetView *view, int slot) {
    // Slots 0 to 7 match the eight views that BindRenderTargets binds.
    if (NoDevice() || slot < 0 || slot > 7) {
        return -1;
    }
    D3D11RenderTargetSlot &target = S.targets[slot];
    if (target.texture == texture && target.view == view && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    target.texture = texture;
    target.view = view;
    if (texture != nullptr) {
        D3D11Texture2D_GetDesc(texture, &target.desc);
    } else {
        target.desc = D3D11_TEXTURE2D_DESC{};
    }
    // Only for slot 0 with a view, the size of the viewed mip level is worked out. The viewport is
    // reset to that size only when it differs from the full texture size.
    if (slot == 0 && texture != nullptr && view != nullptr) {
        D3D11_VIEW_DESC viewDesc;
        D3D11View_GetDesc(view, &viewDesc);
        const int mip = viewDesc.ViewDimension == D3D11_DIMENSION_TEXTURE2D ||
                                viewDesc.ViewDimension == D3D11_DIMENSION_TEXTURE2DARRAY
                            ? static_cast<int>(viewDesc.MipSlice)
                            : 0;
        int width = 0;
        int height = 0;
        GetMipLevelSize(static_cast<int>(target.desc.Width), static_cast<int>(target.desc.Height), mip, &width,
                        &height);
        if (width != static_cast<int>(target.desc.Width) || height != static_cast<int>(target.desc.Height)) {
            Graphics_D3D11_SetViewportRect(0, 0, static_cast<float>(width), static_cast<float>(height));
        }
    }
    S.stateChanged = 1;
    // Returns what BindRenderTargets returns, which is also 0 when the sizes did not match.
    return Graphics_D3D11_BindRenderTargets();
}

int Graphics_D3D11_SetDepthTarget(ID3D11Texture2D *texture, ID3D11DepthStencilView *view) {
    if (NoDevice()) {
        return -1;
    }
    if (S.depthTexture == texture && S.depthView == view && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.depthTexture = texture;
    S.depthView = view;
    if (texture != nullptr) {
        D3D11Texture2D_GetDesc(texture, &S.depthDesc);
    } else {
        S.depthDesc = D3D11_TEXTURE2D_DESC{};
    }
    S.stateChanged = 1;
    return Graphics_D3D11_BindRenderTargets();
}

int Graphics_D3D11_BindRenderTargets() {
    if (NoDevice()) {
        return -1;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    bool sized = false;
    // The first bound texture sets the size, and every other bound texture and the depth texture
    // must match it.
    auto matches = [&](const D3D11_TEXTURE2D_DESC &desc) {
        if (!sized) {
            width = desc.Width;
            height = desc.Height;
            sized = true;
            return true;
        }
        return desc.Width == width && desc.Height == height;
    };
    for (const D3D11RenderTargetSlot &target : S.targets) {
        if (target.texture != nullptr && !matches(target.desc)) {
            // For example, an 800 x 600 target with a 1024 x 1024 depth texture is not bound. The
            // recorded slots keep the new values while the device keeps the old binding.
            return 0; // targets of different sizes: the previous binding stays
        }
    }
    if (S.depthTexture != nullptr && !matches(S.depthDesc)) {
        return 0;
    }
    ID3D11RenderTargetView *views[8];
    for (int i = 0; i < 8; ++i) {
        views[i] = S.targets[i].view;
    }
    D3D11DeviceContext_OMSetRenderTargets(8, views, S.depthView);
    return 0;
}

int Graphics_D3D11_SetVertexShader(ID3D11VertexShader *shader, int chosen) {
    if (NoDevice()) {
        return -1;
    }
    if (S.vertexShader == shader && S.force == 0) {
        // For the same shader, only the chosen flag is updated and nothing is sent to the device.
        S.vertexShaderChosen = chosen;
        return 0;
    }
    D3D11DeviceContext_VSSetShader(shader);
    S.vertexShader = shader;
    S.vertexShaderChosen = chosen;
    // A shader set with chosen 0 raises stateChanged, so the next draw preparation runs
    // Graphics_D3D11_SetupDrawState again.
    if (chosen == 0) {
        S.stateChanged = 1;
    }
    return 0;
}

int Graphics_D3D11_SetPixelShader(ID3D11PixelShader *shader, int chosen) {
    if (NoDevice()) {
        return -1;
    }
    if (S.pixelShader == shader && S.force == 0) {
        S.pixelShaderChosen = chosen;
        return 0;
    }
    D3D11DeviceContext_PSSetShader(shader);
    S.pixelShader = shader;
    S.pixelShaderChosen = chosen;
    if (chosen == 0) {
        S.stateChanged = 1;
    }
    return 0;
}

int Graphics_D3D11_SetGeometryShader(ID3D11GeometryShader *shader) {
    if (NoDevice()) {
        return -1;
    }
    if (S.geometryShader == shader && S.force == 0) {
        return 0;
    }
    D3D11DeviceContext_GSSetShader(shader);
    S.geometryShader = shader;
    S.stateChanged = 1;
    return 0;
}

int Graphics_D3D11_ResetVertexShader() {
    if (NoDevice()) {
        return -1;
    }
    // Resetting the vertex shader also clears the input layout bound with it.
    if (S.vertexShader != nullptr || S.inputLayout != nullptr || S.force != 0) {
        D3D11DeviceContext_VSSetShader(nullptr);
        D3D11DeviceContext_IASetInputLayout(nullptr);
        S.vertexShader = nullptr;
        S.inputLayout = nullptr;
    }
    S.vertexShaderChosen = 0;
    S.stateChanged = 1;
    return 0;
}

int Graphics_D3D11_ResetPixelShader() {
    if (NoDevice()) {
        return -1;
    }
    if (S.pixelShader != nullptr || S.force != 0) {
        D3D11DeviceContext_PSSetShader(nullptr);
        S.pixelShader = nullptr;
    }
    S.pixelShaderChosen = 0;
    S.stateChanged = 1;
    return 0;
}

int Graphics_D3D11_ResetGeometryShader() {
    if (NoDevice()) {
        return -1;
    }
    if (S.geometryShader != nullptr || S.force != 0) {
        D3D11DeviceContext_GSSetShader(nullptr);
        S.geometryShader = nullptr;
    }
    S.stateChanged = 1;
    return 0;
}

namespace {

// The shader object of a live "Shader" handle of the kind (a pending load is
// waited for), or null.
GpuObject *UserShader(int handle, int kind, GpuObjectKind objectKind) {
    // The handle must be a live Shader of the requested kind with a back-end record.
    const auto *shader = reinterpret_cast<const ShaderHandleData *>(CheckHandle(kHandleTypeShader, handle));
    if (shader == nullptr || shader->kind != kind || shader->backend == nullptr) {
        return nullptr;
    }
    // The first word of the back-end record points at the GpuObject. Its kind is checked before
    // the cast the callers make.
    GpuObject *object = *static_cast<GpuObject *const *>(shader->backend);
    return object != nullptr && object->Kind() == objectKind ? object : nullptr;
}

} // namespace

int Graphics_D3D11_SetUserVertexShader(int handle) {
    GpuObject *shader = UserShader(handle, kShaderKindVertex, GpuObjectKind::VertexShader);
    return shader != nullptr ? Graphics_D3D11_SetVertexShader(static_cast<ID3D11VertexShader *>(shader), 0) : -1;
}

int Graphics_D3D11_SetUserPixelShader(int handle) {
    GpuObject *shader = UserShader(handle, kShaderKindPixel, GpuObjectKind::PixelShader);
    return shader != nullptr ? Graphics_D3D11_SetPixelShader(static_cast<ID3D11PixelShader *>(shader), 0) : -1;
}

int Graphics_D3D11_SetUserGeometryShader(int handle) {
    GpuObject *shader = UserShader(handle, kShaderKindGeometry, GpuObjectKind::GeometryShader);
    return shader != nullptr ? Graphics_D3D11_SetGeometryShader(static_cast<ID3D11GeometryShader *>(shader)) : -1;
}

int Graphics_D3D11_SetInputLayout(ID3D11InputLayout *layout) {
    if (NoDevice()) {
        return -1;
    }
    if (S.inputLayout == layout && S.force == 0) {
        return 0;
    }
    D3D11DeviceContext_IASetInputLayout(layout);
    S.inputLayout = layout;
    return 0;
}

int Graphics_D3D11_SetVertexBuffer(ID3D11Buffer *buffer, uint32_t stride) {
    if (NoDevice()) {
        return -1;
    }
    if (S.vertexBuffer == buffer && S.vertexStride == stride && S.force == 0) {
        return 0;
    }
    // Bound at offset 0 in the input-assembler vertex buffer slot.
    D3D11DeviceContext_IASetVertexBuffers(buffer, stride, 0);
    S.vertexBuffer = buffer;
    S.vertexStride = stride;
    return 0;
}

int Graphics_D3D11_SetIndexBuffer(ID3D11Buffer *buffer, int format) {
    if (NoDevice()) {
        return -1;
    }
    if (S.indexBuffer == buffer && S.indexFormat == format && S.force == 0) {
        return 0;
    }
    D3D11DeviceContext_IASetIndexBuffer(buffer, format);
    S.indexBuffer = buffer;
    S.indexFormat = format;
    return 0;
}

int Graphics_D3D11_SetPrimitiveTopology(int topology) {
    if (NoDevice()) {
        return -1;
    }
    if (S.topology == topology && S.force == 0) {
        return 0;
    }
    D3D11DeviceContext_IASetPrimitiveTopology(topology);
    S.topology = topology;
    return 0;
}

int Graphics_D3D11_SetVSConstantBuffer(int slot, ID3D11Buffer *buffer) {
    // A slot outside 0 to kD3D11ConstantSlots - 1 returns -1.
    if (NoDevice() || slot < 0 || slot >= kD3D11ConstantSlots) {
        return -1;
    }
    if (S.vsConstantBuffers[slot] == buffer && S.force == 0) {
        return 0;
    }
    D3D11DeviceContext_VSSetConstantBuffers(static_cast<uint32_t>(slot), &buffer);
    S.vsConstantBuffers[slot] = buffer;
    return 0;
}

int Graphics_D3D11_SetPSConstantBuffer(int slot, ID3D11Buffer *buffer) {
    if (NoDevice() || slot < 0 || slot >= kD3D11ConstantSlots) {
        return -1;
    }
    if (S.psConstantBuffers[slot] == buffer && S.force == 0) {
        return 0;
    }
    D3D11DeviceContext_PSSetConstantBuffers(static_cast<uint32_t>(slot), &buffer);
    S.psConstantBuffers[slot] = buffer;
    return 0;
}

int Graphics_D3D11_SetShaderResources(int first, int count, ID3D11ShaderResourceView *const *views) {
    if (NoDevice()) {
        return -1;
    }
    // The whole range must fit within kD3D11ResourceSlots.
    if (first < 0 || count <= 0 || first + count > kD3D11ResourceSlots) {
        return -1;
    }
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < count; ++i) {
        // A null array unbinds count slots from first onwards.
        ID3D11ShaderResourceView *view = views != nullptr ? views[i] : nullptr;
        if (S.shaderResources[first + i] != view || S.force != 0) {
            S.shaderResources[first + i] = view;
            if (firstChanged < 0) {
                firstChanged = first + i;
            }
            lastChanged = first + i;
        }
    }
    if (firstChanged < 0) {
        return 0;
    }
    // Only the span from the first to the last changed slot is sent again. For example, first 0
    // and count 4 with slots 1 and 3 changed sends start 1 and length 3, which includes the
    // unchanged slot 2.
    const auto start = static_cast<uint32_t>(firstChanged);
    const auto length = static_cast<uint32_t>(lastChanged - firstChanged + 1);
    // The same views are bound to the pixel, vertex and geometry stages.
    D3D11DeviceContext_PSSetShaderResources(start, length, S.shaderResources + firstChanged);
    D3D11DeviceContext_VSSetShaderResources(start, length, S.shaderResources + firstChanged);
    D3D11DeviceContext_GSSetShaderResources(start, length, S.shaderResources + firstChanged);
    return 0;
}
