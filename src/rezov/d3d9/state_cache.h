// The Direct3D 9 back end's copy of every render, sampler and texture-stage
// state, transform and binding it has given the device: a setter with an
// unchanged value costs nothing, and after a device re-creation the whole
// state is sent again with the force flag. Also the scene bracket.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

constexpr int kD3D9CachedSamplers = 16;
constexpr int kD3D9CachedStages = 16;

// States the face does not name but the back end sends.
constexpr int D3DRS_SHADEMODE = 9;
constexpr int D3DRS_FOGENABLE = 28;
constexpr int D3DRS_FOGCOLOR = 34;
constexpr int D3DRS_FOGSTART = 36;
constexpr int D3DRS_FOGEND = 37;
constexpr int D3DRS_FOGDENSITY = 38;
constexpr int D3DRS_FOGVERTEXMODE = 140;
constexpr int D3DRS_DEPTHBIAS = 195;

struct D3D9StateCache {
    int32_t force;             // setters send even unchanged values
    int32_t stateChanged;      // a setter changed something since the last draw preparation
    int32_t selectionDirty;    // a selection input changed
    int32_t textureChanged;    // a draw or blend texture changed
    uint32_t lastFlags;        // the flag word of the last draw preparation
    uint32_t renderStateSends; // render states given to the device (a measure of cache misses)
    // Render, sampler and stage states with a known flag each (unknown values are always sent).
    uint32_t renderStates[kD3D9RenderStateCount];
    uint8_t renderKnown[kD3D9RenderStateCount];
    uint32_t samplerStates[kD3D9CachedSamplers][kD3D9SamplerStateCount];
    uint8_t samplerKnown[kD3D9CachedSamplers][kD3D9SamplerStateCount];
    uint32_t stageStates[kD3D9CachedStages][kD3D9StageStateCount];
    uint8_t stageKnown[kD3D9CachedStages][kD3D9StageStateCount];
    int32_t samplerDrawMode; // -1 unknown
    int32_t anisotropy;      // -1 after a single-sampler change
    // Bindings.
    IDirect3DSurface9 *renderTargets[8];
    D3DVIEWPORT9 viewport;
    int32_t viewportKnown;
    FaceRect scissor;
    int32_t scissorKnown;
    uint32_t fvf;
    IDirect3DVertexDeclaration9 *declaration;
    IDirect3DVertexShader9 *vertexShader;
    int32_t vertexShaderChosen; // chosen by the back end, not by a user draw
    IDirect3DPixelShader9 *pixelShader;
    int32_t pixelShaderChosen;
    IDirect3DVertexBuffer9 *streamSource;
    uint32_t streamStride;
    IDirect3DIndexBuffer9 *indexBuffer;
    IDirect3DTexture9 *textures[kD3D9CachedStages];
    // Transforms as last set (row-major floats).
    D3DMATRIX world, view, projection;
    int32_t textureTransformEnable[4];
    D3DMATRIX textureTransform[4];
};
extern D3D9StateCache D3D9Cache;

// Forgets every cached value and binding (a new device starts unknown).
void Graphics_D3D9_ResetStateCache();
// Drops the bindings of objects that go with the device; the state values stay.
void Graphics_D3D9_ForgetCachedBindings();
// Sends every known render, sampler and stage state again.
int Graphics_D3D9_ReapplyCachedStates();

// Render states: compare unless forced, flush, send, store, flag the change.
int Graphics_D3D9_SetRenderStateCached(int state, uint32_t value);
int Graphics_D3D9_SetZEnable(int value);
int Graphics_D3D9_SetZWriteEnable(int value);
int Graphics_D3D9_SetZFunc(int value);
int Graphics_D3D9_SetDepthBias(int value);
int Graphics_D3D9_SetFillMode(int value);
int Graphics_D3D9_SetShadeMode(int value);
int Graphics_D3D9_SetCullMode(int value);
int Graphics_D3D9_SetSpecularEnable(int value);
int Graphics_D3D9_SetLightingEnable(int value);
int Graphics_D3D9_SetFogEnableState(int value);
int Graphics_D3D9_SetAmbientColor(uint32_t argb);

int Graphics_D3D9_SetSamplerStateCached(int sampler, int state, uint32_t value);
int Graphics_D3D9_SetSamplerAddress(int mode, int sampler);
int Graphics_D3D9_SetSamplerAddressU(int mode, int sampler);
int Graphics_D3D9_SetSamplerAddressV(int mode, int sampler);
int Graphics_D3D9_SetSamplerAddressW(int mode, int sampler);
int Graphics_D3D9_SetSamplerAddressUVW3(int u, int v, int w, int sampler);
// 0 point, 1 linear, 2 anisotropic minification; other modes -1.
int Graphics_D3D9_SetSamplerDrawMode(int mode);
int Graphics_D3D9_SetMaxAnisotropyState(int value, int sampler);
int Graphics_D3D9_SetTextureStageStateCached(int stage, int state, uint32_t value);

int Graphics_D3D9_SetWorldMatrix(const D3DMATRIX &matrix);
int Graphics_D3D9_SetViewMatrix(const D3DMATRIX &matrix);
int Graphics_D3D9_SetProjectionMatrix(const D3DMATRIX &matrix);

// enable 1: COUNT3 on stages 0-3 (or the one stage) with the matrix; else DISABLE.
int Graphics_D3D9_SetTextureTransformState(int enable, const D3DMATRIX &matrix, int stage);

int Graphics_D3D9_SetViewport(const D3DVIEWPORT9 &viewport);
int Graphics_D3D9_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D9_SetScissorRect(const FaceRect &rect);
int Graphics_D3D9_SetRenderTarget(IDirect3DSurface9 *surface, int slot);

int Graphics_D3D9_SetFVF(uint32_t fvf);
int Graphics_D3D9_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
int Graphics_D3D9_SetVertexShader(IDirect3DVertexShader9 *shader, int chosen);
int Graphics_D3D9_ResetVertexShader(int keepChosen);
int Graphics_D3D9_SetPixelShader(IDirect3DPixelShader9 *shader, int chosen);
int Graphics_D3D9_ResetPixelShader(int keepChosen);
int Graphics_D3D9_SetVertexBuffer(IDirect3DVertexBuffer9 *buffer, uint32_t stride);
int Graphics_D3D9_SetIndexBuffer(IDirect3DIndexBuffer9 *buffer);
int Graphics_D3D9_SetTextureCached(int stage, IDirect3DTexture9 *texture);
int Graphics_D3D9_ResetTexCoordIndices();

int Graphics_D3D9_BeginScene();
int Graphics_D3D9_EndScene();
