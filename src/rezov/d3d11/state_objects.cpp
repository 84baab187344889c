#include "rezov/d3d11/state_objects.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "rezov/base/log.h"
#include "rezov/base/vector_math.h"
#include "rezov/d3d11/blend_table.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"

D3D11DeviceState D3D11State{};

namespace {

D3D11DeviceState &S = D3D11State;

constexpr float kE = 2.7182817f;

bool NoDevice() {
    return D3DObjects.device == nullptr;
}

// Draws what is queued with the old state before a change.
void FlushBeforeChange() {
    Graphics_Platform_FlushVertexBatch(0);
    CallFlushPendingModelDraw();
}

template <class T> void PutValue(uint8_t *bytes, int offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

template <int N> void PutFloat(D3D11ConstantImage<N> &image, int offset, float value) {
    PutValue(image.bytes, offset, value);
    image.dirty = 1;
}

template <int N> void PutInt(D3D11ConstantImage<N> &image, int offset, int32_t value) {
    PutValue(image.bytes, offset, value);
    image.dirty = 1;
}

template <int N> void PutFloats(D3D11ConstantImage<N> &image, int offset, const float *values, int count) {
    std::memcpy(image.bytes + offset, values, sizeof(float) * static_cast<size_t>(count));
    image.dirty = 1;
}

// The 18 filters that have cache entries, in index order.
constexpr int kCachedFilters[18] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                    0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};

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
    const int first = slot < 0 ? 0 : slot;
    const int last = slot < 0 ? kD3D11SamplerSlots - 1 : slot;
    bool differs = false;
    for (int i = first; i <= last; ++i) {
        differs = differs || field(S.samplers[i].desc) != value;
    }
    if (!differs && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    for (int i = first; i <= last; ++i) {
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
    if (slot > 15) {
        return -1;
    }
    return SetSamplerField(slot, field, mode);
}

int &AddressU(D3D11_SAMPLER_DESC &d) {
    return d.AddressU;
}
int &AddressV(D3D11_SAMPLER_DESC &d) {
    return d.AddressV;
}
int &AddressW(D3D11_SAMPLER_DESC &d) {
    return d.AddressW;
}

void TransformPoint(const Matrix4x4F &m, const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c) {
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + m.m[3][c];
    }
}

void TransformDirection(const Matrix4x4F &m, const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c) {
        out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c];
    }
}

// Position and direction of a light in view space, into its slot.
void WriteLightPlacement(int index, const Matrix4x4F &view) {
    const D3D11Light &light = S.lights[index];
    const int base = 112 * index;
    float position[3];
    float direction[3];
    TransformPoint(view, light.position, position);
    TransformDirection(view, light.direction, direction);
    PutFloats(S.commonConstants, base + 16, position, 3);
    PutFloats(S.commonConstants, base + 32, direction, 3);
}

void WriteLight(int index) {
    const D3D11Light &light = S.lights[index];
    const int base = 112 * index;
    PutInt(S.commonConstants, base + 0, light.type);
    WriteLightPlacement(index, Transforms.view.f);
    PutFloat(S.commonConstants, base + 28, light.range * light.range);
    PutFloat(S.commonConstants, base + 44, light.falloff);
    PutFloats(S.commonConstants, base + 48, light.diffuse, 3);
    const float cosHalfPhi = std::cos(light.phi / 2.0f);
    PutFloat(S.commonConstants, base + 60, cosHalfPhi);
    PutFloats(S.commonConstants, base + 64, light.specular, 3);
    const float difference = std::cos(light.theta / 2.0f) - cosHalfPhi;
    PutFloat(S.commonConstants, base + 76, std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference);
    PutFloats(S.commonConstants, base + 80, light.ambient, 4);
    const float attenuation[3] = {light.attenuation0, light.attenuation1, light.attenuation2};
    PutFloats(S.commonConstants, base + 96, attenuation, 3);
}

void WriteFogConstants() {
    const float span = S.fogEnd - S.fogStart;
    PutInt(S.commonConstants, 736, S.fogEnable != 0 ? S.fogMode : 0);
    PutFloat(S.commonConstants, 752, S.fogEnd / span);
    PutFloat(S.commonConstants, 756, -1.0f / span);
    PutFloat(S.commonConstants, 760, S.fogDensity);
    PutFloat(S.commonConstants, 764, 0.0f);
    PutFloat(S.commonConstants, 768, kE);
}

void WriteFog2Constants() {
    PutInt(S.commonConstants, 800, S.fog2Enable != 0 ? S.fog2Mode : 0);
    if (S.fog2End < S.fog2Start) {
        const float span = S.fog2Start - S.fog2End;
        PutFloat(S.commonConstants, 816, -S.fog2End / span);
        PutFloat(S.commonConstants, 820, 1.0f / span);
    } else {
        const float span = S.fog2End - S.fog2Start;
        PutFloat(S.commonConstants, 816, S.fog2End / span);
        PutFloat(S.commonConstants, 820, -1.0f / span);
    }
    PutFloat(S.commonConstants, 824, S.fog2Extra[1]);
    PutFloat(S.commonConstants, 828, S.fog2Extra[0]);
    PutFloat(S.commonConstants, 832, kE);
}

void WriteColour(int offset, uint32_t colour) {
    const float rgba[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
    PutFloats(S.commonConstants, offset, rgba, 4);
}

// A matrix stored transposed (its columns as rows).
void WriteTransposed(int offset, const Matrix4x4F &m, int rows) {
    for (int r = 0; r < rows; ++r) {
        const float column[4] = {m.m[0][r], m.m[1][r], m.m[2][r], m.m[3][r]};
        PutFloats(S.transformConstants, offset + 16 * r, column, 4);
    }
}

template <class T> bool Same(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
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
    return code >= 0 && code < 11 ? kFactors[code] : 0;
}

int BlendOperationCode(int code) {
    return code >= 0 && code < 5 ? code + D3D11_BLEND_OP_ADD : 0;
}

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
    owned = 1;
    return 0;
}

// Drops the bound object and every cached one.
template <class T, size_t N>
void ReleaseStateObjects(T *&bound, int32_t &owned, int32_t &dirty, T *(&cache)[N], int (*release)(T *&)) {
    ReleaseOwned(bound, owned, release);
    dirty = 0;
    for (T *&cached : cache) {
        release(cached);
    }
}

} // namespace

void ResetD3D11DeviceState() {
    std::memset(static_cast<void *>(&S), 0, sizeof S);
    // Cacheable defaults: bilinear clamped samplers, solid back-face culling,
    // a less-than depth test, no blending.
    for (D3D11SamplerSlotState &slot : S.samplers) {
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
    if (d.MaxAnisotropy == 1) {
        anisotropy = 0;
    } else if (d.MaxAnisotropy == 2) {
        anisotropy = 1;
    } else if (d.MaxAnisotropy == 16) {
        anisotropy = 2;
    }
    const bool addressesKnown =
        d.AddressU >= 1 && d.AddressU <= 5 && d.AddressV >= 1 && d.AddressV <= 5 && d.AddressW >= 1 && d.AddressW <= 5;
    if (filter < 0 || anisotropy < 0 || !addressesKnown || d.MipLODBias != 0.0f ||
        d.ComparisonFunc != D3D11_COMPARISON_ALWAYS || d.BorderColor[0] != 0.0f || d.BorderColor[1] != 0.0f ||
        d.BorderColor[2] != 0.0f || d.BorderColor[3] != 0.0f || d.MinLOD != -FLT_MAX || d.MaxLOD != FLT_MAX) {
        return -1;
    }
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
    return d.CullMode * 16 + d.FillMode * 4 + d.DepthClipEnable * 2 + d.MultisampleEnable;
}

int D3D11DepthStencilCacheIndex(const D3D11_DEPTH_STENCIL_DESC &d) {
    auto plainFace = [](const D3D11_DEPTH_STENCILOP_DESC &f) {
        return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
               f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
    };
    if (d.StencilEnable != 0 || d.StencilReadMask != 255 || d.StencilWriteMask != 255 || !plainFace(d.FrontFace) ||
        !plainFace(d.BackFace) || (d.DepthEnable != 0 && d.DepthEnable != 1) || d.DepthFunc < 1 || d.DepthFunc > 8) {
        return -1;
    }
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
    value = value < 1 ? 1 : (value > 16 ? 16 : value);
    if (slot < 0) {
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
    if (S.samplerAnyDirty == 0 && S.force == 0) {
        return 0;
    }
    S.samplerAnyDirty = 0;
    ID3D11SamplerState *run[kD3D11SamplerSlots];
    int runStart = -1;
    int result = 0;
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
        ReleaseOwned(slot.bound, slot.owned, D3D11_ReleaseSamplerState);
        const int index = D3D11SamplerCacheIndex(slot.desc);
        if (index >= 0) {
            if (S.samplerCache[index] == nullptr &&
                D3D11Device_CreateSamplerState(&slot.desc, &S.samplerCache[index]) != S_OK) {
                WriteLogUtf8("ID3D11SamplerState の作成に失敗しました　箇所２\n");
                result = -1;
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
    return SetRasterizerField(S.rasterizer.FillMode,
                              mode == D3D11_FILL_WIREFRAME ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);
}

int Graphics_D3D11_SetCullMode(int mode) {
    static constexpr int kCull[3] = {D3D11_CULL_NONE, D3D11_CULL_BACK, D3D11_CULL_FRONT};
    return SetRasterizerField(S.rasterizer.CullMode, kCull[mode >= 0 && mode <= 2 ? mode : 0]);
}

int Graphics_D3D11_SetDepthBias(int bias) {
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
    return SetDepthField(S.depthStencil.DepthFunc, comparison);
}

int Graphics_D3D11_ApplyRasterizerState() {
    if (NoDevice()) {
        return -1;
    }
    if (S.rasterizerDirty == 0 && S.force == 0) {
        return 0;
    }
    S.rasterizerDirty = 0;
    ReleaseOwned(S.rasterizerBound, S.rasterizerOwned, D3D11_ReleaseRasterizerState);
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
    const int32_t values[9] = {kind,        enable,    sourceColour, destColour,   colourOp,
                               sourceAlpha, destAlpha, alphaOp,      keepDestAlpha};
    int32_t *fields[9] = {&S.blendKind,       &S.blendEnable,   &S.blendSourceColour,
                          &S.blendDestColour, &S.blendColourOp, &S.blendSourceAlpha,
                          &S.blendDestAlpha,  &S.blendAlphaOp,  &S.blendKeepDestAlpha};
    bool same = true;
    for (int i = 0; i < 9; ++i) {
        same = same && *fields[i] == values[i];
    }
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
        ID3D11BlendState *&cached = S.blendCache[row * 2 + keep];
        if (cached == nullptr) {
            D3D11_BLEND_DESC desc;
            for (D3D11_RENDER_TARGET_BLEND_DESC &entry : desc.RenderTarget) {
                entry = D3D11BlendTable[row].target;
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
    const bool same = old.TopLeftX == viewport.TopLeftX && old.TopLeftY == viewport.TopLeftY &&
                      old.Width == viewport.Width && old.Height == viewport.Height;
    if (same && S.force == 0) {
        return 0;
    }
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
        S.vertexShaderChosen = chosen;
        return 0;
    }
    D3D11DeviceContext_VSSetShader(shader);
    S.vertexShader = shader;
    S.vertexShaderChosen = chosen;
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
    const auto *shader = reinterpret_cast<const ShaderHandleData *>(CheckHandle(kHandleTypeShader, handle));
    if (shader == nullptr || shader->kind != kind || shader->backend == nullptr) {
        return nullptr;
    }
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
    if (first < 0 || count <= 0 || first + count > kD3D11ResourceSlots) {
        return -1;
    }
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < count; ++i) {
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
    const auto start = static_cast<uint32_t>(firstChanged);
    const auto length = static_cast<uint32_t>(lastChanged - firstChanged + 1);
    D3D11DeviceContext_PSSetShaderResources(start, length, S.shaderResources + firstChanged);
    D3D11DeviceContext_VSSetShaderResources(start, length, S.shaderResources + firstChanged);
    D3D11DeviceContext_GSSetShaderResources(start, length, S.shaderResources + firstChanged);
    return 0;
}

// ---------------------------------------------------------------------------
// Fixed-function values

namespace {

// The protocol for a plain stored value: compare, flush, store.
template <class T> bool ChangeValue(T &field, const T &value) {
    if (Same(field, value) && S.force == 0) {
        return false;
    }
    FlushBeforeChange();
    field = value;
    S.stateChanged = 1;
    return true;
}

} // namespace

int Graphics_D3D11_SetLightingEnable(int on) {
    if (NoDevice()) {
        return -1;
    }
    ChangeValue(S.lightingEnable, on != 0 ? 1 : 0);
    return 0;
}

int Graphics_D3D11_SetLight(int index, const D3D11Light &light) {
    if (NoDevice() || index < 0 || index >= kD3D11LightSlots) {
        return -1;
    }
    if (!ChangeValue(S.lights[index], light)) {
        return 0;
    }
    WriteLight(index);
    return Graphics_D3D11_UpdateLightColors();
}

int Graphics_D3D11_EnableLight(int index, int on) {
    if (NoDevice() || index < 0 || index >= kD3D11LightSlots) {
        return -1;
    }
    if (!ChangeValue(S.lightEnabled[index], on != 0 ? 1 : 0)) {
        return 0;
    }
    if (on != 0) {
        if (S.highestLight < index) {
            S.highestLight = index;
        }
    } else if (index == S.highestLight) {
        int highest = index - 1;
        while (highest > 0 && S.lightEnabled[highest] == 0) {
            --highest;
        }
        S.highestLight = highest < 0 ? 0 : highest;
    }
    return Graphics_D3D11_UpdateLightColors();
}

int Graphics_D3D11_UpdateLightColors() {
    const D3D11Material &m = S.material;
    for (int i = 0; i <= S.highestLight && i < kD3D11LightSlots; ++i) {
        if (S.lightEnabled[i] == 0) {
            continue;
        }
        float ambient[4];
        for (int c = 0; c < 4; ++c) {
            ambient[c] = S.lights[i].ambient[c] * m.ambient[c];
        }
        PutFloats(S.commonConstants, 112 * i + 80, ambient, 4);
    }
    float global[4];
    for (int c = 0; c < 4; ++c) {
        global[c] = S.ambient[c] * m.ambient[c] + m.emissive[c];
    }
    PutFloats(S.commonConstants, 704, global, 4);
    return 0;
}

int Graphics_D3D11_SetMaterial(const D3D11Material &material, const uint8_t *colourSource) {
    if (NoDevice()) {
        return -1;
    }
    uint8_t block[16] = {};
    if (colourSource != nullptr) {
        std::memcpy(block, colourSource, sizeof block);
    }
    if (std::memcmp(block, S.materialSource, sizeof block) == 0 && Same(material, S.material) && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    std::memcpy(S.materialSource, block, sizeof block);
    S.material = material;
    S.stateChanged = 1;
    PutFloats(S.commonConstants, 672, material.diffuse, 4);
    PutFloats(S.commonConstants, 688, material.specular, 4);
    PutFloat(S.commonConstants, 720, material.power < 1e-11f ? 1e-11f : material.power);
    std::memcpy(S.commonConstants.bytes + 724, block, 12);
    return Graphics_D3D11_UpdateLightColors();
}

int Graphics_D3D11_SetAmbientColor(const float colour[4]) {
    if (NoDevice()) {
        return -1;
    }
    float value[4] = {colour[0], colour[1], colour[2], colour[3]};
    if (std::memcmp(value, S.ambient, sizeof value) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    std::memcpy(S.ambient, value, sizeof value);
    S.stateChanged = 1;
    return Graphics_D3D11_UpdateLightColors();
}

namespace {

int SetTransformSwitch(int32_t &field, int on, int offset) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(field, on != 0 ? 1 : 0)) {
        PutFloat(S.transformConstants, offset, field != 0 ? 1.0f : 0.0f);
    }
    return 0;
}

} // namespace

int Graphics_D3D11_SetSpecularEnable(int on) {
    return SetTransformSwitch(S.specularEnable, on, 248);
}

int Graphics_D3D11_SetUseVertexDiffuseColor(int on) {
    return SetTransformSwitch(S.useVertexDiffuse, on, 240);
}

int Graphics_D3D11_SetUseVertexSpecularColor(int on) {
    return SetTransformSwitch(S.useVertexSpecular, on, 244);
}

int Graphics_D3D11_SetWorldMatrix(const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    WriteTransposed(176, matrix, 3);
    return 0;
}

int Graphics_D3D11_SetViewMatrix(const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    WriteTransposed(128, matrix, 3);
    for (int i = 0; i < kD3D11LightSlots; ++i) {
        WriteLightPlacement(i, matrix);
    }
    return 0;
}

int Graphics_D3D11_SetProjectionMatrix(const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    WriteTransposed(64, matrix, 4);
    return 0;
}

int Graphics_D3D11_SetViewportMatrix(const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    WriteTransposed(0, matrix, 4);
    return 0;
}

int Graphics_D3D11_SetTextureTransformMatrix(int enable, const Matrix4x4F &matrix) {
    if (NoDevice()) {
        return -1;
    }
    if (enable == 0 && S.textureTransformEnable == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.textureTransformEnable = enable;
    Matrix4x4F used{};
    if (enable == 1) {
        used = matrix;
    } else {
        for (int i = 0; i < 4; ++i) {
            used.m[i][i] = 1.0f;
        }
    }
    const float column0[4] = {used.m[0][0], used.m[1][0], used.m[2][0], used.m[3][0]};
    const float column1[4] = {used.m[0][1], used.m[1][1], used.m[2][1], used.m[3][1]};
    PutFloats(S.textureConstants, 192, column0, 4);
    PutFloats(S.textureConstants, 208, column1, 4);
    S.stateChanged = 1;
    return 0;
}

int Graphics_D3D11_SetFogEnableState(int on) {
    if (NoDevice()) {
        return -1;
    }
    ChangeValue(S.fogEnable, on);
    return 0;
}

int Graphics_D3D11_SetFogModeState(int mode) {
    if (NoDevice()) {
        return -1;
    }
    ChangeValue(S.fogMode, mode);
    return 0;
}

int Graphics_D3D11_SetFogColorState(uint32_t colour) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fogColour, colour & 0xFFFFFFu)) {
        WriteColour(784, S.fogColour);
    }
    return 0;
}

int Graphics_D3D11_SetFogRangeState(float start, float end) {
    if (NoDevice()) {
        return -1;
    }
    const bool startChanged = S.fogStart != start || S.force != 0;
    const bool endChanged = S.fogEnd != end || S.force != 0;
    if (!startChanged && !endChanged) {
        return 0;
    }
    FlushBeforeChange();
    if (startChanged) {
        S.fogStart = start;
    }
    if (endChanged) {
        S.fogEnd = end;
    }
    S.stateChanged = 1;
    WriteFogConstants();
    return 0;
}

int Graphics_D3D11_SetFogDensityState(float density) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fogDensity, density)) {
        WriteFogConstants();
    }
    return 0;
}

int Graphics_D3D11_SetFog2EnableState(int on) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fog2Enable, on)) {
        WriteFog2Constants();
    }
    return 0;
}

int Graphics_D3D11_SetFog2ModeState(int mode) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fog2Mode, mode)) {
        WriteFog2Constants();
    }
    return 0;
}

int Graphics_D3D11_SetFog2ColorState(uint32_t colour) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.fog2Colour, colour & 0xFFFFFFu)) {
        WriteColour(848, S.fog2Colour);
    }
    return 0;
}

int Graphics_D3D11_SetFog2RangeState(float start, float end) {
    if (NoDevice()) {
        return -1;
    }
    const bool startChanged = S.fog2Start != start || S.force != 0;
    const bool endChanged = S.fog2End != end || S.force != 0;
    if (!startChanged && !endChanged) {
        return 0;
    }
    FlushBeforeChange();
    if (startChanged) {
        S.fog2Start = start;
    }
    if (endChanged) {
        S.fog2End = end;
    }
    S.stateChanged = 1;
    WriteFog2Constants();
    return 0;
}

int Graphics_D3D11_SetFog2ExtraState(float first, float second) {
    if (NoDevice()) {
        return -1;
    }
    const float extra[2] = {first, second};
    if (std::memcmp(extra, S.fog2Extra, sizeof extra) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.fog2Extra[0] = first;
    S.fog2Extra[1] = second;
    S.stateChanged = 1;
    WriteFog2Constants();
    return 0;
}

int Graphics_D3D11_SetAlphaTestFunc(int comparison) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.alphaTestComparison, comparison)) {
        PutInt(S.pixelConstants, 32, comparison);
    }
    return 0;
}

int Graphics_D3D11_SetAlphaTestRef(int reference) {
    if (NoDevice()) {
        return -1;
    }
    if (reference != -1) {
        reference = reference < 0 ? 0 : (reference > 255 ? 255 : reference);
    }
    if (ChangeValue(S.alphaTestReference, reference)) {
        PutFloat(S.pixelConstants, 20, static_cast<float>(reference) / 255.0f);
    }
    return 0;
}

int Graphics_D3D11_SetFactorColor(const float colour[4]) {
    if (NoDevice()) {
        return -1;
    }
    if (std::memcmp(S.pixelConstants.bytes, colour, sizeof(float) * 4) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    PutFloats(S.pixelConstants, 0, colour, 4);
    S.stateChanged = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Selection inputs

namespace {

void SelectionChanged() {
    S.stateChanged = 1;
    S.selectionDirty = 1;
}

} // namespace

int Graphics_D3D11_SetBlendSettings(int blendMode, const int customBlend[7], int cutOut, int alphaMatters) {
    if (NoDevice()) {
        return -1;
    }
    int32_t values[10] = {blendMode, 0, 0, 0, 0, 0, 0, 0, cutOut, alphaMatters};
    for (int i = 0; i < 7; ++i) {
        values[1 + i] = customBlend != nullptr ? customBlend[i] : 0;
    }
    int32_t current[10] = {S.blendMode, 0, 0, 0, 0, 0, 0, 0, S.cutOut, S.alphaMatters};
    std::memcpy(current + 1, S.customBlendValues, sizeof S.customBlendValues);
    if (std::memcmp(values, current, sizeof values) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.blendMode = values[0];
    std::memcpy(S.customBlendValues, values + 1, sizeof S.customBlendValues);
    S.cutOut = cutOut;
    S.alphaMatters = alphaMatters;
    SelectionChanged();
    return 0;
}

int Graphics_D3D11_SetKeepDestAlpha(int on) {
    if (NoDevice()) {
        return -1;
    }
    if (ChangeValue(S.keepDestAlpha, on)) {
        S.selectionDirty = 1;
    }
    return 0;
}

int Graphics_D3D11_SetAlphaTest(int function, int reference) {
    if (NoDevice()) {
        return -1;
    }
    reference = reference < 0 ? 0 : (reference > 255 ? 255 : reference);
    if (S.alphaTestFunction == function && S.alphaTestRef == reference && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.alphaTestFunction = function;
    S.alphaTestRef = reference;
    SelectionChanged();
    return 0;
}

int Graphics_D3D11_SetBlendGraphMode(int kind, int param, int range) {
    if (NoDevice()) {
        return -1;
    }
    if (kind < 0 || kind > 2) {
        S.blendGraphKind = kind;
        return 0;
    }
    bool same = false;
    if (kind == 0) {
        same = S.blendGraphKind == 0 && S.blendGraphParam == param;
    } else if (kind == 1) {
        same = S.blendGraphKind == 1 && S.borderParam == param && S.borderRange == range;
    } else {
        same = S.blendGraphKind == 2;
    }
    if (same && S.force == 0) {
        return 0;
    }
    if (S.force == 0) {
        FlushBeforeChange();
    }
    S.blendGraphKind = kind;
    if (kind == 0) {
        S.blendGraphParam = param;
    } else if (kind == 1) {
        S.borderParam = param;
        S.borderRange = range;
    }
    SelectionChanged();
    return 0;
}

int Graphics_D3D11_SetDrawTexture(ID3D11ShaderResourceView *view, ID3D11Resource *resource) {
    if (NoDevice()) {
        return -1;
    }
    if (S.drawTextureView == view && S.force == 0) {
        return 0;
    }
    if (S.force == 0) {
        FlushBeforeChange();
    }
    S.textureChanged = 1;
    if ((S.drawTextureView == nullptr) != (view == nullptr)) {
        S.selectionDirty = 1;
    }
    S.drawTextureView = view;
    S.drawTextureResource = resource;
    S.stateChanged = 1;
    return 0;
}

int Graphics_D3D11_SetBlendTexture(ID3D11ShaderResourceView *view, ID3D11Resource *resource, int width, int height) {
    if (NoDevice()) {
        return -1;
    }
    if (S.blendTextureView == nullptr && view == nullptr) {
        S.blendTextureResource = resource;
        return 0;
    }
    if (S.blendTextureView == view && S.force == 0) {
        return 0;
    }
    if (S.force == 0) {
        FlushBeforeChange();
    }
    S.textureChanged = 1;
    if ((S.blendTextureView == nullptr) != (view == nullptr)) {
        S.selectionDirty = 1;
    }
    S.blendTextureView = view;
    S.blendTextureResource = resource;
    if (view != nullptr && width > 0 && height > 0) {
        S.blendTextureWidth = width;
        S.blendTextureHeight = height;
        S.blendTextureInvWidth = 1.0f / static_cast<float>(width);
        S.blendTextureInvHeight = 1.0f / static_cast<float>(height);
    }
    S.stateChanged = 1;
    return 0;
}

namespace {

// A 0/1 switch of the pixel-parameter constants, as an integer or a float.
int SetPixelSwitch(int on, int offset, bool asFloat) {
    if (NoDevice()) {
        return -1;
    }
    uint8_t value[4];
    const int32_t integer = on != 0 ? 1 : 0;
    const float real = on != 0 ? 1.0f : 0.0f;
    std::memcpy(value, asFloat ? static_cast<const void *>(&real) : static_cast<const void *>(&integer), 4);
    if (std::memcmp(S.pixelConstants.bytes + offset, value, 4) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    std::memcpy(S.pixelConstants.bytes + offset, value, 4);
    S.pixelConstants.dirty = 1;
    SelectionChanged();
    return 0;
}

} // namespace

int Graphics_D3D11_SetBlendVariantFlag(int on) {
    if (NoDevice()) {
        return -1;
    }
    const int value = on != 0 ? 1 : 0;
    if (S.blendVariant == value && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    S.blendVariant = value;
    for (int offset : {48, 52, 56}) {
        PutFloat(S.pixelConstants, offset, value != 0 ? 1.0f : 0.0f);
    }
    SelectionChanged();
    return 0;
}

int Graphics_D3D11_SetPixelParamFlag36(int on) {
    return SetPixelSwitch(on, 36, false);
}

int Graphics_D3D11_SetPixelParamFlag40(int on) {
    return SetPixelSwitch(on, 40, false);
}

int Graphics_D3D11_SetPixelParamFlag60(int on) {
    return SetPixelSwitch(on, 60, true);
}

int Graphics_D3D11_SetPixelParamFlag16(int on) {
    return SetPixelSwitch(on, 16, true);
}

int Graphics_D3D11_SetTransformParam224(float value) {
    if (NoDevice()) {
        return -1;
    }
    const float four[4] = {value, value, value, value};
    if (std::memcmp(S.transformConstants.bytes + 224, four, sizeof four) == 0 && S.force == 0) {
        return 0;
    }
    FlushBeforeChange();
    PutFloats(S.transformConstants, 224, four, 4);
    S.selectionDirty = 1;
    S.stateChanged = 1;
    return 0;
}
