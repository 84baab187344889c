/*
 * Keeps a copy of the Direct3D 9 device state this back end has sent, so setters can skip calls
 * that change nothing. A typical setter checks for a valid device, compares against the cached
 * value and its known flag unless force is on, flushes the vertex batch and any pending model
 * draw, then calls the device, records the value and raises stateChanged for the draw-state code.
 * ResetStateCache clears everything, ForgetCachedBindings drops only object bindings, and
 * ReapplyCachedStates resends the known states. The matrix setters also write transposed matrices
 * into layer 0 of the shader-constant manager.
 */
#include "rezov/d3d9/state_cache.h"

#include <algorithm>
#include <cstring>

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_log.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/model_layer_calls.h"

// Zero-initialised, so every known flag starts off.
D3D9StateCache D3D9Cache;

namespace {

bool HasDevice() {
    return D3D9_IsDeviceValid() != 0;
}

// Draws queued in the vertex batch or a pending model draw were recorded under the current state,
// so they are sent before it changes.
void FlushAll() {
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
}

// A call is skipped only while force is 0 and the cached entry is known and equal; force makes
// every setter send.
bool Skip(bool known, uint32_t cached, uint32_t value) {
    return D3D9Cache.force == 0 && known && cached == value;
}

// The matrix transposed into four registers of layer 0.
void MatrixToConstants(int first, const D3DMATRIX &m) {
    float t[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            t[r * 4 + c] = m.m[c][r];
        }
    }
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 0, first, t, 4, 1);
}

// A sampler from 0 to 15 goes through the per-sampler cache, a negative one means every cached
// sampler, and one above 15 fails.
int SetAddress(int state, int mode, int sampler) {
    if (!HasDevice() || sampler > 15) {
        return -1;
    }
    if (sampler >= 0) {
        return Graphics_D3D9_SetSamplerStateCached(sampler, state, static_cast<uint32_t>(mode));
    }
    // The all-sampler call is skipped only if every sampler already has this mode known; one
    // differing sampler resends them all.
    bool all = D3D9Cache.force == 0;
    for (int s = 0; all && s < kD3D9CachedSamplers; ++s) {
        all = D3D9Cache.samplerKnown[s][state] && D3D9Cache.samplerStates[s][state] == static_cast<uint32_t>(mode);
    }
    if (all) {
        return 0;
    }
    FlushAll();
    int result = 0;
    for (int s = 0; s < kD3D9CachedSamplers; ++s) {
        D3D9Cache.samplerStates[s][state] = static_cast<uint32_t>(mode);
        D3D9Cache.samplerKnown[s][state] = 1;
        const HRESULT hr = D3D9Device_SetSamplerState(static_cast<uint32_t>(s), state, static_cast<uint32_t>(mode));
        // Only sampler 0's result is reported.
        if (s == 0 && hr != D3D_OK) {
            result = -1;
        }
    }
    D3D9Cache.stateChanged = 1;
    return result;
}

} // namespace

// Clears every value, known flag and force; -1 marks no shared filter mode or anisotropy, and
// since a clamped anisotropy is at least 1 the next all-sampler anisotropy call sends.
void Graphics_D3D9_ResetStateCache() {
    std::memset(static_cast<void *>(&D3D9Cache), 0, sizeof D3D9Cache);
    D3D9Cache.samplerDrawMode = -1;
    D3D9Cache.anisotropy = -1;
}

// Drops the cached object bindings, viewport and scissor but keeps render, sampler and stage
// states, so the next set of each binding reaches the device even with the same pointer.
void Graphics_D3D9_ForgetCachedBindings() {
    std::memset(D3D9Cache.renderTargets, 0, sizeof D3D9Cache.renderTargets);
    std::memset(D3D9Cache.textures, 0, sizeof D3D9Cache.textures);
    D3D9Cache.declaration = nullptr;
    D3D9Cache.fvf = 0;
    D3D9Cache.vertexShader = nullptr;
    D3D9Cache.vertexShaderChosen = 0;
    D3D9Cache.pixelShader = nullptr;
    D3D9Cache.pixelShaderChosen = 0;
    D3D9Cache.streamSource = nullptr;
    D3D9Cache.indexBuffer = nullptr;
    D3D9Cache.viewportKnown = 0;
    D3D9Cache.scissorKnown = 0;
}

// Resends every known render, sampler and stage state, skipping stages past the device's count,
// then the three cached transforms and all owned shader constants; device results are not checked,
// so with a device the result is 0.
int Graphics_D3D9_ReapplyCachedStates() {
    if (!HasDevice()) {
        return -1;
    }
    for (int state = 0; state < kD3D9RenderStateCount; ++state) {
        if (D3D9Cache.renderKnown[state]) {
            D3D9Device_SetRenderState(state, D3D9Cache.renderStates[state]);
        }
    }
    for (int s = 0; s < kD3D9CachedSamplers; ++s) {
        for (int state = 0; state < kD3D9SamplerStateCount; ++state) {
            if (D3D9Cache.samplerKnown[s][state]) {
                D3D9Device_SetSamplerState(static_cast<uint32_t>(s), state, D3D9Cache.samplerStates[s][state]);
            }
        }
    }
    for (int s = 0; s < std::min(kD3D9CachedStages, kD3D9Stages); ++s) {
        for (int state = 0; state < kD3D9StageStateCount; ++state) {
            if (D3D9Cache.stageKnown[s][state]) {
                D3D9Device_SetTextureStageState(static_cast<uint32_t>(s), state, D3D9Cache.stageStates[s][state]);
            }
        }
    }
    D3D9Device_SetTransform(D3DTS_WORLD, &D3D9Cache.world);
    D3D9Device_SetTransform(D3DTS_VIEW, &D3D9Cache.view);
    D3D9Device_SetTransform(D3DTS_PROJECTION, &D3D9Cache.projection);
    Graphics_D3D9_ShaderConstant_UploadAll(&D3D9Constants);
    return 0;
}

// On a send the value is recorded, known and counted in renderStateSends whatever the device
// returned; only the return reports a failure.
int Graphics_D3D9_SetRenderStateCached(int state, uint32_t value) {
    if (!HasDevice() || state < 0 || state >= kD3D9RenderStateCount) {
        return -1;
    }
    if (Skip(D3D9Cache.renderKnown[state] != 0, D3D9Cache.renderStates[state], value)) {
        return 0;
    }
    FlushAll();
    const HRESULT hr = D3D9Device_SetRenderState(state, value);
    ++D3D9Cache.renderStateSends;
    D3D9Cache.renderStates[state] = value;
    D3D9Cache.renderKnown[state] = 1;
    D3D9Cache.stateChanged = 1;
    return hr == D3D_OK ? 0 : -1;
}

// Only 1 enables depth; any other value sends 0.
int Graphics_D3D9_SetZEnable(int value) {
    return Graphics_D3D9_SetRenderStateCached(D3DRS_ZENABLE, value == 1 ? 1 : 0);
}
int Graphics_D3D9_SetZWriteEnable(int value) {
    return Graphics_D3D9_SetRenderStateCached(D3DRS_ZWRITEENABLE, static_cast<uint32_t>(value));
}
int Graphics_D3D9_SetZFunc(int value) {
    return Graphics_D3D9_SetRenderStateCached(D3DRS_ZFUNC, static_cast<uint32_t>(value));
}
int Graphics_D3D9_SetDepthBias(int value) {
    return Graphics_D3D9_SetRenderStateCached(D3DRS_DEPTHBIAS, static_cast<uint32_t>(value));
}
int Graphics_D3D9_SetFillMode(int value) {
    return Graphics_D3D9_SetRenderStateCached(D3DRS_FILLMODE, static_cast<uint32_t>(value));
}
int Graphics_D3D9_SetShadeMode(int value) {
    return Graphics_D3D9_SetRenderStateCached(D3DRS_SHADEMODE, static_cast<uint32_t>(value));
}
// 0 culls nothing, 2 culls clockwise faces and any other value counter-clockwise ones.
int Graphics_D3D9_SetCullMode(int value) {
    const uint32_t cull = value == 0 ? D3DCULL_NONE : value == 2 ? D3DCULL_CW : D3DCULL_CCW;
    return Graphics_D3D9_SetRenderStateCached(D3DRS_CULLMODE, cull);
}
int Graphics_D3D9_SetSpecularEnable(int value) {
    return Graphics_D3D9_SetRenderStateCached(D3DRS_SPECULARENABLE, static_cast<uint32_t>(value));
}
// Same comparison as the generic setter, but without flushing queued draws and without counting in
// renderStateSends.
int Graphics_D3D9_SetLightingEnable(int value) {
    if (!HasDevice()) {
        return -1;
    }
    if (Skip(D3D9Cache.renderKnown[D3DRS_LIGHTING] != 0, D3D9Cache.renderStates[D3DRS_LIGHTING],
             static_cast<uint32_t>(value))) {
        return 0;
    }
    const HRESULT hr = D3D9Device_SetRenderState(D3DRS_LIGHTING, static_cast<uint32_t>(value));
    D3D9Cache.renderStates[D3DRS_LIGHTING] = static_cast<uint32_t>(value);
    D3D9Cache.renderKnown[D3DRS_LIGHTING] = 1;
    D3D9Cache.stateChanged = 1;
    return hr == D3D_OK ? 0 : -1;
}
// The switch is also written as 0 or 1 into vertex bool register 3 of constant layer 0, even when
// the render state failed.
int Graphics_D3D9_SetFogEnableState(int value) {
    const int result = Graphics_D3D9_SetRenderStateCached(D3DRS_FOGENABLE, static_cast<uint32_t>(value));
    const int32_t on = value != 0 ? 1 : 0;
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexBool, 0, 3, &on, 1, 1);
    return result;
}
// Flushes and sends on every call with a device, with no cache comparison, and does not raise
// stateChanged.
int Graphics_D3D9_SetAmbientColor(uint32_t argb) {
    if (!HasDevice()) {
        return -1;
    }
    FlushAll();
    D3D9Cache.renderStates[D3DRS_AMBIENT] = argb;
    D3D9Cache.renderKnown[D3DRS_AMBIENT] = 1;
    return D3D9Device_SetRenderState(D3DRS_AMBIENT, argb) == D3D_OK ? 0 : -1;
}

// The address, filter and anisotropy setters send each sampler's states through here, so their
// skipping and flushing happen per sampler.
int Graphics_D3D9_SetSamplerStateCached(int sampler, int state, uint32_t value) {
    if (!HasDevice() || sampler < 0 || sampler >= kD3D9CachedSamplers || state < 0 || state >= kD3D9SamplerStateCount) {
        return -1;
    }
    if (Skip(D3D9Cache.samplerKnown[sampler][state] != 0, D3D9Cache.samplerStates[sampler][state], value)) {
        return 0;
    }
    FlushAll();
    const HRESULT hr = D3D9Device_SetSamplerState(static_cast<uint32_t>(sampler), state, value);
    D3D9Cache.samplerStates[sampler][state] = value;
    D3D9Cache.samplerKnown[sampler][state] = 1;
    D3D9Cache.stateChanged = 1;
    return hr == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_SetSamplerAddressU(int mode, int sampler) {
    return SetAddress(D3DSAMP_ADDRESSU, mode, sampler);
}
int Graphics_D3D9_SetSamplerAddressV(int mode, int sampler) {
    return SetAddress(D3DSAMP_ADDRESSV, mode, sampler);
}
int Graphics_D3D9_SetSamplerAddressW(int mode, int sampler) {
    return SetAddress(D3DSAMP_ADDRESSW, mode, sampler);
}
int Graphics_D3D9_SetSamplerAddress(int mode, int sampler) {
    return Graphics_D3D9_SetSamplerAddressUVW3(mode, mode, mode, sampler);
}
// All three axes are set even if one fails; the result is -1 if any failed.
int Graphics_D3D9_SetSamplerAddressUVW3(int u, int v, int w, int sampler) {
    const int a = SetAddress(D3DSAMP_ADDRESSU, u, sampler);
    const int b = SetAddress(D3DSAMP_ADDRESSV, v, sampler);
    const int c = SetAddress(D3DSAMP_ADDRESSW, w, sampler);
    return a < 0 || b < 0 || c < 0 ? -1 : 0;
}

int Graphics_D3D9_SetSamplerDrawMode(int mode) {
    if (!HasDevice()) {
        return -1;
    }
    // Mode 0 is point filtering, 1 linear, 2 anisotropic minification with linear magnification
    // and mip filtering; each state passes the per-sampler cache, so unchanged ones are not
    // resent.
    static const uint32_t kFilters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                            {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                            {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    if (mode < 0 || mode > 2) {
        return -1;
    }
    for (int s = 0; s < kD3D9CachedSamplers; ++s) {
        Graphics_D3D9_SetSamplerStateCached(s, D3DSAMP_MAGFILTER, kFilters[mode][0]);
        Graphics_D3D9_SetSamplerStateCached(s, D3DSAMP_MINFILTER, kFilters[mode][1]);
        Graphics_D3D9_SetSamplerStateCached(s, D3DSAMP_MIPFILTER, kFilters[mode][2]);
    }
    D3D9Cache.samplerDrawMode = mode;
    return 0;
}

int Graphics_D3D9_SetMaxAnisotropyState(int value, int sampler) {
    if (!HasDevice()) {
        return -1;
    }
    // Clamps to 1..the device maximum, itself at least 1: with MaxAnisotropy 16, a value of 32
    // gives 16, and 0 or a negative value gives 1.
    const int maximum = std::max<int>(static_cast<int>(D3D9Device.caps.MaxAnisotropy), 1);
    const uint32_t v = static_cast<uint32_t>(value > 0 ? std::min(value, maximum) : 1);
    // A sampler above 15 is accepted and ignored.
    if (sampler > 15) {
        return 0;
    }
    if (sampler >= 0) {
        // One sampler changing means the samplers may no longer share a value, so the shared
        // record is cleared and the next all-sampler call sends.
        D3D9Cache.anisotropy = -1;
        return Graphics_D3D9_SetSamplerStateCached(sampler, D3DSAMP_MAXANISOTROPY, v);
    }
    // The all-sampler skip compares only the shared record, not each sampler.
    if (D3D9Cache.force == 0 && D3D9Cache.anisotropy == static_cast<int>(v)) {
        return 0;
    }
    FlushAll();
    for (int s = 0; s < kD3D9CachedSamplers; ++s) {
        Graphics_D3D9_SetSamplerStateCached(s, D3DSAMP_MAXANISOTROPY, v);
    }
    D3D9Cache.anisotropy = static_cast<int>(v);
    return 0;
}

// The value is recorded before the send, so it stays cached and known even if the device call
// fails.
int Graphics_D3D9_SetTextureStageStateCached(int stage, int state, uint32_t value) {
    if (!HasDevice() || stage < 0 || stage >= kD3D9CachedStages || state < 0 || state >= kD3D9StageStateCount) {
        return -1;
    }
    if (Skip(D3D9Cache.stageKnown[stage][state] != 0, D3D9Cache.stageStates[stage][state], value)) {
        return 0;
    }
    FlushAll();
    D3D9Cache.stageStates[stage][state] = value;
    D3D9Cache.stageKnown[stage][state] = 1;
    D3D9Cache.stateChanged = 1;
    // Stages the device does not have are kept for the program only.
    if (stage >= kD3D9Stages) {
        return 0;
    }
    return D3D9Device_SetTextureStageState(static_cast<uint32_t>(stage), state, value) == D3D_OK ? 0 : -1;
}

// With a device, each transform setter sends on every call, with no cache comparison and no flush
// of queued draws.
int Graphics_D3D9_SetWorldMatrix(const D3DMATRIX &matrix) {
    if (!HasDevice()) {
        return -1;
    }
    D3D9Cache.world = matrix;
    D3D9Device_SetTransform(D3DTS_WORLD, &matrix);
    // World goes to vertex float registers 94 to 97.
    MatrixToConstants(94, matrix);
    return 0;
}
int Graphics_D3D9_SetViewMatrix(const D3DMATRIX &matrix) {
    if (!HasDevice()) {
        return -1;
    }
    D3D9Cache.view = matrix;
    D3D9Device_SetTransform(D3DTS_VIEW, &matrix);
    // View goes to registers 6 to 9, and the light blocks are refreshed after it.
    MatrixToConstants(6, matrix);
    Graphics_D3D9_RefreshLightBlocks();
    return 0;
}
int Graphics_D3D9_SetProjectionMatrix(const D3DMATRIX &matrix) {
    if (!HasDevice()) {
        return -1;
    }
    D3D9Cache.projection = matrix;
    D3D9Device_SetTransform(D3DTS_PROJECTION, &matrix);
    // Projection goes to registers 2 to 5.
    MatrixToConstants(2, matrix);
    return 0;
}

// Only enable 1 turns a stage's transform on, with three texture coordinates; other values turn it
// off but are cached as given.
int Graphics_D3D9_SetTextureTransformState(int enable, const D3DMATRIX &matrix, int stage) {
    if (!HasDevice()) {
        return -1;
    }
    constexpr int kTexture0 = 16; // D3DTS_TEXTURE0
    constexpr uint32_t kCount3 = 3;
    constexpr uint32_t kDisable = 0;
    // A negative stage sets stages 0 to 3: each gets the flags, the matrix only when enabling, and
    // the matrix is cached either way.
    if (stage < 0) {
        FlushAll();
        for (int s = 0; s < 4; ++s) {
            Graphics_D3D9_SetTextureStageStateCached(s, D3DTSS_TEXTURETRANSFORMFLAGS, enable == 1 ? kCount3 : kDisable);
            if (enable == 1) {
                D3D9Device_SetTransform(kTexture0 + s, &matrix);
            }
            D3D9Cache.textureTransformEnable[s] = enable;
            D3D9Cache.textureTransform[s] = matrix;
        }
        return 0;
    }
    // The device's texture-stage count is taken as 1 to 4, so 8 gives a limit of 4 and 0 gives 1;
    // a stage that is off and stays off needs no call.
    if (stage >= std::min(std::max(D3D9Device.textureStages, 1), 4) ||
        (D3D9Cache.textureTransformEnable[stage] != 1 && enable != 1)) {
        return 0;
    }
    FlushAll();
    if (enable == 1) {
        // The flags are sent only on the switch from off; while on, only the matrix changes.
        if (D3D9Cache.textureTransformEnable[stage] != 1) {
            Graphics_D3D9_SetTextureStageStateCached(stage, D3DTSS_TEXTURETRANSFORMFLAGS, kCount3);
        }
        D3D9Device_SetTransform(kTexture0 + stage, &matrix);
    } else {
        Graphics_D3D9_SetTextureStageStateCached(stage, D3DTSS_TEXTURETRANSFORMFLAGS, kDisable);
    }
    D3D9Cache.textureTransformEnable[stage] = enable;
    D3D9Cache.textureTransform[stage] = matrix;
    return 0;
}

// Only position and size are compared. A change ends any open scene before the device call, and
// with force on queued draws are not flushed; on failure the error is logged, the HRESULT itself
// returned and the cached viewport left as it was.
int Graphics_D3D9_SetViewport(const D3DVIEWPORT9 &viewport) {
    if (!HasDevice()) {
        return -1;
    }
    const D3DVIEWPORT9 &c = D3D9Cache.viewport;
    // The depth range is not compared.
    if (D3D9Cache.force == 0 && D3D9Cache.viewportKnown && c.X == viewport.X && c.Y == viewport.Y &&
        c.Width == viewport.Width && c.Height == viewport.Height) {
        return 0;
    }
    if (D3D9Cache.force == 0) {
        FlushAll();
    }
    Graphics_D3D9_EndScene();
    const HRESULT hr = D3D9Device_SetViewport(&viewport);
    if (hr != D3D_OK) {
        D3D9Logf("ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(hr));
        return static_cast<int>(hr);
    }
    D3D9Cache.viewport = viewport;
    D3D9Cache.viewportKnown = 1;
    return 0;
}

// x2 and y2 are exclusive, so x1 10 and x2 110 give width 100; the depth range is always 0 to 1.
int Graphics_D3D9_SetViewportRect(int x1, int y1, int x2, int y2) {
    const D3DVIEWPORT9 viewport{static_cast<uint32_t>(x1),
                                static_cast<uint32_t>(y1),
                                static_cast<uint32_t>(x2 - x1),
                                static_cast<uint32_t>(y2 - y1),
                                0.0f,
                                1.0f};
    return Graphics_D3D9_SetViewport(viewport);
}

// Works like the viewport setter, but a failure is returned without a log line.
int Graphics_D3D9_SetScissorRect(const FaceRect &rect) {
    if (!HasDevice()) {
        return -1;
    }
    const FaceRect &c = D3D9Cache.scissor;
    if (D3D9Cache.force == 0 && D3D9Cache.scissorKnown && c.left == rect.left && c.top == rect.top &&
        c.right == rect.right && c.bottom == rect.bottom) {
        return 0;
    }
    if (D3D9Cache.force == 0) {
        FlushAll();
    }
    Graphics_D3D9_EndScene();
    const HRESULT hr = D3D9Device_SetScissorRect(&rect);
    if (hr != D3D_OK) {
        return static_cast<int>(hr);
    }
    D3D9Cache.scissor = rect;
    D3D9Cache.scissorKnown = 1;
    return 0;
}

// Slots 0 to 7; the device result is not checked, so past the checks the return is 0.
int Graphics_D3D9_SetRenderTarget(IDirect3DSurface9 *surface, int slot) {
    if (!HasDevice() || slot < 0 || slot > 7) {
        return -1;
    }
    if (D3D9Cache.force == 0 && D3D9Cache.renderTargets[slot] == surface) {
        return 0;
    }
    FlushAll();
    D3D9Device_SetRenderTarget(static_cast<uint32_t>(slot), surface);
    D3D9Cache.renderTargets[slot] = surface;
    // Caching the full-surface viewport, for a 640 by 480 target 0,0,640,480, lets a later
    // SetViewport of that rectangle be skipped.
    if (slot == 0 && surface != nullptr) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        // The device resets its viewport to the new target.
        D3D9Cache.viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        D3D9Cache.viewportKnown = 1;
    }
    return 0;
}

// FVF and declaration exclude each other in the cache: a cached declaration is cleared on the
// device before the FVF is compared, and SetVertexDeclaration zeroes the cached FVF, so a later
// nonzero FVF is resent. Neither setter flushes queued draws.
int Graphics_D3D9_SetFVF(uint32_t fvf) {
    if (!HasDevice()) {
        return -1;
    }
    if (D3D9Cache.declaration != nullptr) {
        D3D9Device_SetVertexDeclaration(nullptr);
        D3D9Cache.declaration = nullptr;
    }
    if (D3D9Cache.force == 0 && D3D9Cache.fvf == fvf) {
        return 0;
    }
    D3D9Cache.fvf = fvf;
    return D3D9Device_SetFVF(fvf) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) {
    if (!HasDevice()) {
        return -1;
    }
    D3D9Cache.fvf = 0;
    if (D3D9Cache.force == 0 && D3D9Cache.declaration == declaration) {
        return 0;
    }
    D3D9Cache.declaration = declaration;
    D3D9Cache.stateChanged = 1;
    return D3D9Device_SetVertexDeclaration(declaration) == D3D_OK ? 0 : -1;
}

// chosen is recorded even when the shader is unchanged; ResetVertexShader with keepChosen then
// leaves a chosen shader bound.
int Graphics_D3D9_SetVertexShader(IDirect3DVertexShader9 *shader, int chosen) {
    if (!HasDevice()) {
        return -1;
    }
    D3D9Cache.vertexShaderChosen = chosen;
    if (D3D9Cache.force == 0 && D3D9Cache.vertexShader == shader) {
        return 0;
    }
    D3D9Cache.vertexShader = shader;
    return D3D9Device_SetVertexShader(shader) == D3D_OK ? 0 : -1;
}

// Unless a chosen shader is kept, clears shader, declaration and FVF in the cache and sends both
// null calls on every such reset.
int Graphics_D3D9_ResetVertexShader(int keepChosen) {
    if (!HasDevice()) {
        return -1;
    }
    if (keepChosen && D3D9Cache.vertexShaderChosen && D3D9Cache.force == 0) {
        return 0;
    }
    D3D9Cache.vertexShader = nullptr;
    D3D9Cache.vertexShaderChosen = 0;
    D3D9Cache.declaration = nullptr;
    D3D9Cache.fvf = 0;
    D3D9Device_SetVertexDeclaration(nullptr);
    return D3D9Device_SetVertexShader(nullptr) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_SetPixelShader(IDirect3DPixelShader9 *shader, int chosen) {
    if (!HasDevice()) {
        return -1;
    }
    D3D9Cache.pixelShaderChosen = chosen;
    if (D3D9Cache.force == 0 && D3D9Cache.pixelShader == shader) {
        return 0;
    }
    D3D9Cache.pixelShader = shader;
    return D3D9Device_SetPixelShader(shader) == D3D_OK ? 0 : -1;
}

// Unlike the vertex reset, the null pixel shader is sent only when a shader is cached or force is
// on.
int Graphics_D3D9_ResetPixelShader(int keepChosen) {
    if (!HasDevice()) {
        return -1;
    }
    if (keepChosen && D3D9Cache.pixelShaderChosen && D3D9Cache.force == 0) {
        return 0;
    }
    D3D9Cache.pixelShaderChosen = 0;
    if (D3D9Cache.force == 0 && D3D9Cache.pixelShader == nullptr) {
        return 0;
    }
    D3D9Cache.pixelShader = nullptr;
    return D3D9Device_SetPixelShader(nullptr) == D3D_OK ? 0 : -1;
}

// Skipped only when both buffer and stride match.
int Graphics_D3D9_SetVertexBuffer(IDirect3DVertexBuffer9 *buffer, uint32_t stride) {
    if (!HasDevice()) {
        return -1;
    }
    if (D3D9Cache.force == 0 && D3D9Cache.streamSource == buffer && D3D9Cache.streamStride == stride) {
        return 0;
    }
    D3D9Cache.streamSource = buffer;
    D3D9Cache.streamStride = stride;
    return D3D9Device_SetStreamSource(buffer, stride) == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_SetIndexBuffer(IDirect3DIndexBuffer9 *buffer) {
    if (!HasDevice()) {
        return -1;
    }
    if (D3D9Cache.force == 0 && D3D9Cache.indexBuffer == buffer) {
        return 0;
    }
    D3D9Cache.indexBuffer = buffer;
    return D3D9Device_SetIndices(buffer) == D3D_OK ? 0 : -1;
}

// The stage is cached even past the device's pixel samplers; the return reflects only the
// pixel-sampler call.
int Graphics_D3D9_SetTextureCached(int stage, IDirect3DTexture9 *texture) {
    if (!HasDevice() || stage < 0 || stage >= kD3D9CachedStages) {
        return -1;
    }
    if (D3D9Cache.force == 0 && D3D9Cache.textures[stage] == texture) {
        return 0;
    }
    D3D9Cache.textures[stage] = texture;
    // Every stage has a sampler, also those beyond the fixed-function stages.
    if (stage >= kD3D9PixelSamplers) {
        return 0;
    }
    // Stages 0-3 also feed the vertex samplers of the same number.
    if (stage < kD3D9VertexSamplers) {
        D3D9Device_SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<uint32_t>(stage), texture);
    }
    return D3D9Device_SetTexture(static_cast<uint32_t>(stage), texture) == D3D_OK ? 0 : -1;
}

// Points stage n at texture coordinate set n for every cached stage; unchanged stages are skipped
// by the stage cache.
int Graphics_D3D9_ResetTexCoordIndices() {
    for (int stage = 0; stage < kD3D9CachedStages; ++stage) {
        Graphics_D3D9_SetTextureStageStateCached(stage, D3DTSS_TEXCOORDINDEX, static_cast<uint32_t>(stage));
    }
    return 0;
}

// Opens at most one scene, and without a device reports 0 and opens nothing; lastFlags goes to 0
// so draw code comparing it, as the shape draws do, reruns its draw-state setup.
int Graphics_D3D9_BeginScene() {
    if (!HasDevice() || D3D9Device.sceneOpen) {
        return 0;
    }
    D3D9Device_BeginScene();
    D3D9Device.sceneOpen = 1;
    D3D9Cache.lastFlags = 0;
    return 0;
}

// The open flag is cleared even when no device can end the scene, so the next BeginScene starts a
// new one.
int Graphics_D3D9_EndScene() {
    if (!D3D9Device.sceneOpen) {
        return 0;
    }
    if (HasDevice()) {
        D3D9Device_EndScene();
    }
    D3D9Device.sceneOpen = 0;
    return 0;
}
