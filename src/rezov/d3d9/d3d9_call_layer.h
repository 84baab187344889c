// The Direct3D 9 back end's call layer: opening the GPU core's Direct3D
// 9-shaped face, the Direct3D object (the Ex variant when offered), the
// device with its presentation parameters, the multisample check, and a thin
// wrapper per method the back end uses. Methods that create objects or lock
// memory also have an _ASync form that a loader thread hands to the main
// thread. The objects live in the shared record D3DObjects.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"

// Values of the device creation this layer keeps (the Ex-off and shader
// flags live in D3D9Device).
struct D3D9CallState {
    // The screen's multisample type and quality (0 unless set).
    int32_t screenMultiSampleType = 0;
    // Read together with the type above: Direct3D 9 accepts only quality 0 when the multisample
    // type is none, so a non-zero quality without a type is never valid.
    uint32_t screenMultiSampleQuality = 0;
    // It has no initialiser of its own, but the only instance, D3D9Call, is a global, so it starts
    // zero-filled before any device is made.
    D3DPRESENT_PARAMETERS parameters;
    uint32_t behaviourFlags = 0; // of the device that was made
};
// This is the one instance the layer declares, so the layer holds creation values for a single
// device at a time.
extern D3D9CallState D3D9Call;

// Library and objects: 0 or -1 unless stated.
int D3D9_LoadLibrary();
int D3D9_UnloadLibrary();
// The device is made from this object, so call this after D3D9_LoadLibrary and before
// D3D9_CreateDevice. Tear down in reverse order: device, then object, then library.
int D3D9_CreateDirect3DObject();
int D3D9_ReleaseDirect3DObject();
int D3D9_IsDirect3DValid();
// The plain object can be valid while this stays zero, when the Ex variant was not offered.
int D3D9_IsDirect3DExValid();
int D3D9_IsDeviceValid();
// 0; -1 for an unsupported colour depth or a failed device; -2 when the Ex device failed.
int D3D9_CreateDevice();
// Release the device before D3D9_ReleaseDirect3DObject, the reverse of creation.
int D3D9_ReleaseDevice();
// Lowers type (and quality) to what the colour format and D16 both support;
// in exact mode an unsupported type gives -1 with quality 0.
int D3D9_CheckMultiSample(int format, int *type, uint32_t *quality, int exact);

// The Direct3D object.
HRESULT Direct3D9_GetAdapterDisplayMode(D3DDISPLAYMODE *mode);
// This queries the Direct3D object rather than the device, so it can be used before
// D3D9_CreateDevice, for instance to choose formats.
HRESULT Direct3D9_CheckDeviceFormat(uint32_t adapter, int adapterFormat, uint32_t usage, int resourceType, int format);
// In Direct3D 9 the quality out-value is a count of levels, so the usable qualities run from 0 to
// one less. A result of 4 allows 0 to 3.
HRESULT Direct3D9_CheckDeviceMultiSampleType(int format, int32_t windowed, int type, uint32_t *quality);
HRESULT Direct3D9_GetDeviceCaps(uint32_t adapter, D3DCAPS9 *caps);
HRESULT Direct3D9_GetAdapterIdentifier(D3DADAPTER_IDENTIFIER9 *out);
HRESULT Direct3D9_CheckDepthStencilMatch(uint32_t adapter, int adapterFormat, int renderTargetFormat, int depthFormat);
int Direct3D9_GetAdapterMonitor(uint32_t adapter);
uint32_t Direct3D9_GetAdapterModeCount(uint32_t adapter);

// The device. TestCooperativeLevel gives 1 when the device is not usable, else 0.
int D3D9Device_TestCooperativeLevel();
// This gives the caps of the device that was made, while Direct3D9_GetDeviceCaps asks the object
// about any adapter.
HRESULT D3D9Device_GetDeviceCaps(D3DCAPS9 *caps);
HRESULT D3D9Device_GetBackBuffer(IDirect3DSurface9 **out);
HRESULT D3D9Device_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, int format, int pool,
                                 IDirect3DTexture9 **out);
HRESULT D3D9Device_CreateRenderTarget(uint32_t width, uint32_t height, int format, int multiSample, uint32_t quality,
                                      int32_t lockable, IDirect3DSurface9 **out);
HRESULT D3D9Device_CreateDepthStencilSurface(uint32_t width, uint32_t height, int format, int multiSample,
                                             uint32_t quality, int32_t discard, IDirect3DSurface9 **out);
HRESULT D3D9Device_CreateOffscreenPlainSurface(uint32_t width, uint32_t height, int format, int pool,
                                               IDirect3DSurface9 **out);
// Always 128 x 128 x 128, one level, X8R8G8B8.
HRESULT D3D9Device_CreateVolumeTexture(int pool, IDirect3DVolumeTexture9 **out);
HRESULT D3D9Device_UpdateTexture(IDirect3DResource9 *source, IDirect3DResource9 *destination);
HRESULT D3D9Device_ColorFill(IDirect3DSurface9 *surface, const FaceRect *rect, uint32_t colour);
HRESULT D3D9Device_UpdateSurface(IDirect3DSurface9 *source, const FaceRect *sourceRect, IDirect3DSurface9 *destination,
                                 const FaceRect *destinationRect);
HRESULT D3D9Device_GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destination);
HRESULT D3D9Device_StretchRect(IDirect3DSurface9 *source, const FaceRect *sourceRect, IDirect3DSurface9 *destination,
                               const FaceRect *destinationRect, int filter);
HRESULT D3D9Device_CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, int pool,
                                      IDirect3DVertexBuffer9 **out);
HRESULT D3D9Device_CreateIndexBuffer(uint32_t length, uint32_t usage, int format, int pool,
                                     IDirect3DIndexBuffer9 **out);
// Always stream 0 at offset 0.
HRESULT D3D9Device_SetStreamSource(IDirect3DVertexBuffer9 *buffer, uint32_t stride);
HRESULT D3D9Device_SetIndices(IDirect3DIndexBuffer9 *buffer);
// Always a triangle list from minimum index 0.
HRESULT D3D9Device_DrawIndexedPrimitive(int32_t baseVertex, uint32_t vertexCount, uint32_t startIndex,
                                        uint32_t primitives);
// Vertices and indices come from caller memory, not bound buffers. Direct3D 9 clears stream 0 and
// the index binding afterwards, so rebind them with D3D9Device_SetStreamSource and
// D3D9Device_SetIndices before the next buffered draw.
HRESULT D3D9Device_DrawIndexedPrimitiveUP(int type, uint32_t vertexCount, uint32_t primitives, const void *indices,
                                          int indexFormat, const void *vertices, uint32_t stride);
HRESULT D3D9Device_SetMaterial(const D3DMATERIAL9 *material);
HRESULT D3D9Device_GetMaterial(D3DMATERIAL9 *material);
HRESULT D3D9Device_SetLight(uint32_t index, const D3DLIGHT9 *light);
HRESULT D3D9Device_LightEnable(uint32_t index, int32_t enable);
HRESULT D3D9Device_GetDepthStencilSurface(IDirect3DSurface9 **out);
HRESULT D3D9Device_SetDialogBoxMode(int32_t enable);
HRESULT D3D9Device_SetRenderTarget(uint32_t index, IDirect3DSurface9 *surface);
HRESULT D3D9Device_SetDepthStencilSurface(IDirect3DSurface9 *surface);
HRESULT D3D9Device_BeginScene();
HRESULT D3D9Device_EndScene();
// In Direct3D 9, count 0 clears the whole viewport. The flags pick the target, depth or stencil,
// and z is the depth written, from 0 to 1.
HRESULT D3D9Device_Clear(uint32_t count, const FaceRect *rects, uint32_t flags, uint32_t colour, float z);
HRESULT D3D9Device_SetTransform(int which, const D3DMATRIX *matrix);
HRESULT D3D9Device_SetViewport(const D3DVIEWPORT9 *viewport);
HRESULT D3D9Device_SetRenderState(int state, uint32_t value);
HRESULT D3D9Device_SetTexture(uint32_t stage, IDirect3DResource9 *texture);
HRESULT D3D9Device_SetTextureStageState(uint32_t stage, int state, uint32_t value);
HRESULT D3D9Device_SetSamplerState(uint32_t sampler, int state, uint32_t value);
HRESULT D3D9Device_SetScissorRect(const FaceRect *rect);
HRESULT D3D9Device_DrawPrimitiveUP(int type, uint32_t primitives, const void *vertices, uint32_t stride);
HRESULT D3D9Device_CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **out);
HRESULT D3D9Device_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration);
HRESULT D3D9Device_SetFVF(uint32_t fvf);
HRESULT D3D9Device_CreateVertexShader(const char *code, IDirect3DVertexShader9 **out);
HRESULT D3D9Device_SetVertexShader(IDirect3DVertexShader9 *shader);
// In Direct3D 9 the count is in four-float registers, so count 2 reads 8 floats starting at
// register start.
HRESULT D3D9Device_SetVertexShaderConstantF(uint32_t start, const float *data, uint32_t count);
HRESULT D3D9Device_CreatePixelShader(const char *code, IDirect3DPixelShader9 **out);
HRESULT D3D9Device_SetPixelShader(IDirect3DPixelShader9 *shader);
HRESULT D3D9Device_SetPixelShaderConstantF(uint32_t start, const float *data, uint32_t count);
// Integer registers hold four ints each, so count 1 reads 4 values.
HRESULT D3D9Device_SetVertexShaderConstantI(uint32_t start, const int32_t *data, uint32_t count);
// Boolean registers hold one value each, so count 3 reads 3 ints.
HRESULT D3D9Device_SetVertexShaderConstantB(uint32_t start, const int32_t *data, uint32_t count);
HRESULT D3D9Device_SetPixelShaderConstantI(uint32_t start, const int32_t *data, uint32_t count);
HRESULT D3D9Device_SetPixelShaderConstantB(uint32_t start, const int32_t *data, uint32_t count);

// Resources.
HRESULT D3D9Device_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, int format, int pool,
                                     IDirect3DCubeTexture9 **out);
HRESULT D3D9CubeTexture_GetCubeMapSurface(IDirect3DCubeTexture9 *texture, int face, uint32_t level,
                                          IDirect3DSurface9 **out);
// A locked face level must be unlocked with D3D9CubeTexture_UnlockRect, using the same face and
// level, before the texture is drawn from.
HRESULT D3D9CubeTexture_LockRect(IDirect3DCubeTexture9 *texture, int face, uint32_t level, D3DLOCKED_RECT *locked,
                                 const FaceRect *rect, uint32_t flags);
HRESULT D3D9CubeTexture_UnlockRect(IDirect3DCubeTexture9 *texture, int face, uint32_t level);
HRESULT D3D9Texture_GetSurfaceLevel(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **out);
HRESULT D3D9Texture_LockRect(IDirect3DTexture9 *texture, uint32_t level, D3DLOCKED_RECT *locked, const FaceRect *rect,
                             uint32_t flags);
HRESULT D3D9Texture_UnlockRect(IDirect3DTexture9 *texture, uint32_t level);
HRESULT D3D9Surface_LockRect(IDirect3DSurface9 *surface, D3DLOCKED_RECT *locked, const FaceRect *rect, uint32_t flags);
HRESULT D3D9Surface_UnlockRect(IDirect3DSurface9 *surface);
// Vertex and index buffers share these.
HRESULT D3D9Buffer_Lock(IDirect3DBuffer9 *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags);
HRESULT D3D9Buffer_Unlock(IDirect3DBuffer9 *buffer);

// Hand-off forms: async non-zero (the caller is a loader thread) runs the
// direct form on the main thread and waits for it; a refused hand-off gives -1.
int D3D9_Release_ASync(GpuObject *object, int async);
// Because the caller waits, type and quality hold the lowered values when this returns, whichever
// thread ran the check.
int D3D9_CheckMultiSample_ASync(int format, int *type, uint32_t *quality, int exact, int async);
HRESULT D3D9Device_CreateRenderTarget_ASync(uint32_t width, uint32_t height, int format, int multiSample,
                                            uint32_t quality, int32_t lockable, IDirect3DSurface9 **out, int async);
HRESULT D3D9Device_CreateDepthStencilSurface_ASync(uint32_t width, uint32_t height, int format, int multiSample,
                                                   uint32_t quality, int32_t discard, IDirect3DSurface9 **out,
                                                   int async);
HRESULT D3D9Device_CreateTexture_ASync(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, int format,
                                       int pool, IDirect3DTexture9 **out, int async);
HRESULT D3D9Device_CreateOffscreenPlainSurface_ASync(uint32_t width, uint32_t height, int format, int pool,
                                                     IDirect3DSurface9 **out, int async);
HRESULT D3D9Device_UpdateSurface_ASync(IDirect3DSurface9 *source, const FaceRect *sourceRect,
                                       IDirect3DSurface9 *destination, const FaceRect *destinationRect, int async);
HRESULT D3D9Device_UpdateTexture_ASync(IDirect3DResource9 *source, IDirect3DResource9 *destination, int async);
HRESULT D3D9Device_ColorFill_ASync(IDirect3DSurface9 *surface, const FaceRect *rect, uint32_t colour, int async);
// 0 or -1 (also without a device).
int D3D9Device_CreateVertexBuffer_ASync(uint32_t length, uint32_t usage, uint32_t fvf, int pool,
                                        IDirect3DVertexBuffer9 **out, int async);
int D3D9Device_CreateIndexBuffer_ASync(uint32_t length, uint32_t usage, int format, int pool,
                                       IDirect3DIndexBuffer9 **out, int async);
// Since the caller waits, the data pointer is filled when this returns. The loader thread can then
// write through it and finish with D3D9Buffer_Unlock_ASync.
HRESULT D3D9Buffer_Lock_ASync(IDirect3DBuffer9 *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags,
                              int async);
HRESULT D3D9Buffer_Unlock_ASync(IDirect3DBuffer9 *buffer, int async);
// The shader object is written through out before the call returns, even when the main thread
// created it.
HRESULT D3D9Device_CreateVertexShader_ASync(const char *code, IDirect3DVertexShader9 **out, int async);
HRESULT D3D9Device_CreatePixelShader_ASync(const char *code, IDirect3DPixelShader9 **out, int async);
HRESULT D3D9Device_CreateCubeTexture_ASync(uint32_t edge, uint32_t levels, uint32_t usage, int format, int pool,
                                           IDirect3DCubeTexture9 **out, int async);
HRESULT D3D9CubeTexture_GetCubeMapSurface_ASync(IDirect3DCubeTexture9 *texture, int face, uint32_t level,
                                                IDirect3DSurface9 **out, int async);
// Pair this with D3D9CubeTexture_UnlockRect_ASync for the same face and level. The locked pitch
// and pointer are ready on return.
HRESULT D3D9CubeTexture_LockRect_ASync(IDirect3DCubeTexture9 *texture, int face, uint32_t level, D3DLOCKED_RECT *locked,
                                       const FaceRect *rect, uint32_t flags, int async);
HRESULT D3D9CubeTexture_UnlockRect_ASync(IDirect3DCubeTexture9 *texture, int face, uint32_t level, int async);
HRESULT D3D9Texture_GetSurfaceLevel_ASync(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **out,
                                          int async);
// Pair this with D3D9Texture_UnlockRect_ASync for the same level. The locked pitch and pointer are
// ready on return.
HRESULT D3D9Texture_LockRect_ASync(IDirect3DTexture9 *texture, uint32_t level, D3DLOCKED_RECT *locked,
                                   const FaceRect *rect, uint32_t flags, int async);
HRESULT D3D9Texture_UnlockRect_ASync(IDirect3DTexture9 *texture, uint32_t level, int async);
// Pair this with D3D9Surface_UnlockRect_ASync. The locked pitch and pointer are ready on return.
HRESULT D3D9Surface_LockRect_ASync(IDirect3DSurface9 *surface, D3DLOCKED_RECT *locked, const FaceRect *rect,
                                   uint32_t flags, int async);
HRESULT D3D9Surface_UnlockRect_ASync(IDirect3DSurface9 *surface, int async);
