// The Direct3D 9 back end's device record and its set-up: device with
// fallbacks, caps, the texture-format table, depth buffer and sub back buffer.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

// Texture-format codes of the graphics core map to these rows.
constexpr int kD3D9FormatRows = 51;

struct D3D9FormatTable {
    int backBuffer = D3DFMT_UNKNOWN;
    int texture[kD3D9FormatRows] = {};
    int depth16 = D3DFMT_UNKNOWN;
    int depth24 = D3DFMT_UNKNOWN;
    int depth32 = D3DFMT_UNKNOWN;
};

struct D3D9DeviceState {
    // Flags.
    int32_t exOff = 0;         // set after a failed Ex device: later objects skip Ex
    int32_t shaderCapable = 0; // vertex and pixel shader versions both 2.0 or more
    uint32_t vertexShaderVersion = 0;
    int32_t vs20 = 0;
    int32_t ps20 = 0;
    int32_t vs30 = 0; // the two 3.0 flags are both 0 unless both versions reach 3.0
    int32_t ps30 = 0;
    int32_t tempRegister = 0;
    int32_t blendOperation = 0;
    int32_t backBufferLock = 0;
    int32_t textureStages = 0;
    D3DCAPS9 caps;
    D3D9FormatTable formats;
    // Screen objects.
    IDirect3DSurface9 *backBuffer = nullptr;
    IDirect3DTexture9 *subBackBufferTexture = nullptr; // null when the sub back buffer is a plain target
    uint32_t subBackBufferTextureWidth = 0;
    uint32_t subBackBufferTextureHeight = 0;
    IDirect3DSurface9 *subBackBuffer = nullptr;
    int subBackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DSurface9 *depthBuffer = nullptr;
    uint32_t depthWidth = 0;
    uint32_t depthHeight = 0;
    int32_t depthBits = 0;
    // Lock test results (nanoseconds, -1 when a round failed) and its size.
    int64_t lockTime = 0;
    int64_t copyTime = 0;
    int32_t lockTestSize = 0;
    int32_t sceneOpen = 0;
    // The adapter's driver and description texts, as logged.
    char driver[512] = {};
    char description[512] = {};
    // The border-fill countdown of the windowed present.
    int32_t borderFillCountdown = 0;
};
extern D3D9DeviceState D3D9Device;

// Check of a format: D3D_OK when usable.
using D3D9FormatCheck = HRESULT (*)(uint32_t usage, int format);

// Fills the texture rows of the table from what check accepts, logging each
// row; -1 (after its line) when a row that every game needs has no format.
int Graphics_D3D9_BuildFormatTable(D3D9FormatTable *table, int colourBits, D3D9FormatCheck check);
// The lock test's square: 256, halved while it exceeds the width or height.
int32_t Graphics_D3D9_LockTestSize(int32_t width, int32_t height);
// The smallest power of two not below value.
uint32_t Graphics_D3D9_PowerOfTwo(uint32_t value);

int Graphics_D3D9_CheckDepthFormat(uint32_t adapter, int adapterFormat, int renderTargetFormat, int depthFormat);
int Graphics_D3D9_SetupDeviceAndFormats();
int Graphics_D3D9_CreateZBuffer();
int Graphics_D3D9_CreateSubBackBuffer();
int Graphics_D3D9_InitializeDevice();
int Graphics_D3D9_TerminateDevice();

struct BufferHandleData;
// A handle's buffer object (vertex kind 0 model vertices, 1 declared
// vertices; index kind 1 32-bit, else 16-bit), with its kept data again when
// reupload is set. 0 without doing anything unless the device has vertex
// shaders 2.0; -1 after its log line when the object cannot be made.
int Graphics_D3D9_CreateVertexBufferObject(BufferHandleData *buffer, int kind, int reupload);
int Graphics_D3D9_CreateIndexBufferObject(BufferHandleData *buffer, int kind, int reupload);
// The buffer entries of the platform table: release a handle's buffer object;
// write count elements at element first (0 for a handle without an object,
// -1 after the lock's log line when the lock fails).
int Graphics_D3D9_ReleaseBufferObject(void *backend);
int Graphics_D3D9_SetVertexBufferData(void *backend, int first, const void *data, int count);
int Graphics_D3D9_SetIndexBufferData(void *backend, int first, const void *data, int count);

struct ShadowMapData;
// The device objects of a ShadowMap handle, kept in its inline texture record.
struct D3D9ShadowMapRecord {
    IDirect3DSurface9 *depth;
    IDirect3DTexture9 *texture;
    IDirect3DSurface9 *surface; // level 0 of the texture, the render target
    int32_t bits;               // 16 or 32; 0 before the first creation
    int32_t floatData;
};
D3D9ShadowMapRecord *D3D9ShadowMapObjects(ShadowMapData *map);
// Makes what is missing of a shadow map of map->width x map->height. 0 or -1.
int Graphics_D3D9_CreateShadowMap(ShadowMapData *map, int bits, int floatData, int async);
int Graphics_D3D9_ReleaseShadowMap(void *map);

// Every live graph's textures, every vertex and index buffer handle's buffer
// and every shader handle's shader go with the device; the next device makes
// them again (buffers with their kept data, shaders from their kept code).
int Graphics_D3D9_ReleaseHandleResources();
int Graphics_D3D9_RecreateHandleResources();
struct ShaderHandleData;
// A shader handle's shader object from its kept code (vertex or pixel by its
// kind), held in the handle's back-end record; 0, or -1 after its log line.
int Graphics_D3D9_CreateShaderObject(ShaderHandleData *shader);
// The shader object of a shader handle made above, or null.
GpuObject *Graphics_D3D9_ShaderObject(const ShaderHandleData *shader);
// The device's first state: samplers, render states, viewport, target and scene.
int Graphics_D3D9_InitDeviceState();
// The state again after a rebuild, from the graphics core's values; 0, or -1 without a device.
int Graphics_D3D9_ReapplyDeviceState();
void Graphics_D3D9_ReapplyShaderState();
int Graphics_D3D9_ResetPipelineState();
// kind 16 magnification, 17 minification, 18 mip filter; samplers 0-15.
int Graphics_D3D9_SetSamplerFilter(int sampler, int kind, int filter);
// The pixel layout of a device format; null for formats without one.
const struct ColorFormat *Graphics_D3D9_GetD3DFormatColorFormat(int format);
// The multisampled surface into the single-sample one.
int Graphics_D3D9_ResolveMultiSampleSurface(IDirect3DSurface9 *multiSample, IDirect3DSurface9 *face);
