// The device objects of the programmable-drawing handles on the Direct3D 11
// back end (vertex and index buffers, shadow maps), the release and re-making
// of every handle's device objects around a device rebuild, and the rebuild.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d11_face.h"

struct BufferHandleData;
struct ShadowMapData;

// The back-end record of a VertexBuffer or IndexBuffer handle.
struct D3D11BufferObject {
    ID3D11Buffer *buffer;
    int32_t elementSize;
    int32_t count;
};

// The device objects of a ShadowMap handle, kept in its inline texture record.
struct D3D11ShadowMapRecord {
    ID3D11Texture2D *colour;
    ID3D11ShaderResourceView *resource;
    ID3D11RenderTargetView *target;
    ID3D11Texture2D *depth;
    ID3D11DepthStencilView *depthView;
    int32_t colourKind; // the drawable one-channel colour-format kind
    int32_t depthIndex; // 0 the 16-bit depth set, 2 the 32-bit one
    int32_t bits;       // 16 or 32
    int32_t floatData;  // a 16-bit map of float data
};

// Makes the handle's buffer (element size x capacity); with reupload the
// handle's system copy is written into it. 0 or -1.
int Graphics_D3D11_VertexBuffer_Create(BufferHandleData *data, int reupload);
int Graphics_D3D11_IndexBuffer_Create(BufferHandleData *data, int reupload);
// Releases a buffer record made above (null: nothing).
int Graphics_D3D11_BufferObject_Release(void *backend);
// Writes count elements from data at element first.
int Graphics_D3D11_SetBufferData(void *backend, int first, const void *data, int count);

// The colour and depth objects of a shadow map of map->width x map->height
// with 16 or 32 bits (a 16-bit map may hold float data). 0 or -1.
int Graphics_D3D11_CreateShadowMap(ShadowMapData *map, int bits, int floatData);
int Graphics_D3D11_ReleaseShadowMap(void *map);
D3D11ShadowMapRecord *D3D11ShadowMapObjects(ShadowMapData *map);
int Graphics_D3D11_UpdateShadowMapMatrices();
int Graphics_D3D11_UpdateShadowMapParams();
int Graphics_D3D11_ShadowMapSetChanged();

int Graphics_D3D11_ReleaseHandleResources();
int Graphics_D3D11_RecreateHandleResources();
int Graphics_D3D11_RebuildDevice(int changeMode, int width, int height, int colourBits, int refreshRate);
