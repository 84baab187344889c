// The Direct3D 9 back end's pools of temporary system-memory textures and
// surfaces used to stage uploads: reused by exact size and format (at most 16
// of one kind), and released by the message pump after 2,000 ms unused.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

constexpr int kD3D9TempPoolSize = 2048;
constexpr int kD3D9TempSameKindLimit = 16;
constexpr int32_t kD3D9TempIdleMilliseconds = 2000;

struct D3D9TempTextureEntry {
    uint8_t exists, inUse, cube, mipLevels;
    uint16_t width, height;
    int32_t format;
    int32_t useCount;
    int32_t releaseTime;
    IDirect3DTexture9 *texture;
};

struct D3D9TempSurfaceEntry {
    uint8_t exists, inUse;
    uint16_t width, height;
    int32_t format;
    int32_t useCount;
    int32_t releaseTime;
    IDirect3DSurface9 *surface;
};

struct D3D9TempPools {
    D3D9TempTextureEntry textures[kD3D9TempPoolSize];
    int32_t textureCount;
    D3D9TempSurfaceEntry surfaces[kD3D9TempPoolSize];
    int32_t surfaceCount;
    int32_t textureFailureLogged;
    int32_t surfaceFailureLogged;
};
extern D3D9TempPools D3D9Temp;

// The clock the pools read (milliseconds); the default is the layer's.
void SetD3D9TempClock(int32_t (*clock)());

// Entry index, or -1 (16 of the kind in use, the pool full of used entries, or a failed creation).
int Graphics_D3D9_GetTempTexture(int cube, int width, int height, int mipLevels, int format, int async);
int Graphics_D3D9_GetTempSurface(int width, int height, int format, int async);
int Graphics_D3D9_ReleaseTempTexture(int index, int async);
int Graphics_D3D9_ReleaseTempSurface(int index, int async);
int Graphics_D3D9_ReleaseTempTexturePool(int onlyNotInUse);
int Graphics_D3D9_ReleaseTempSurfacePool(int onlyNotInUse);
// Run by the pump, main thread only (else -1).
int Graphics_D3D9_ReleaseIdleTempTextures();
int Graphics_D3D9_ReleaseIdleTempSurfaces();
// Every temporary texture and surface, used or not.
int Graphics_D3D9_ReleaseTempTextures();
