// The standard vertex formats with their input layouts, the 64 KB vertex
// batch that collects consecutive 2D draws into one draw call, the general
// vertex and index buffers for immediate draws, and the per-draw preparation
// that maps the draw state onto the back end's caches.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d11_face.h"

constexpr int kD3D11VertexFormatCount = 8;
constexpr uint32_t kD3D11StandardVertexBufferSize = 65536;

struct D3D11VertexFormatInfo {
    D3D11_INPUT_ELEMENT_DESC elements[10]; // ends at an element without a semantic name
    uint32_t stride;
    const char *shaderFile;
    int32_t perBuffer; // vertices per 64 KB
};
extern const D3D11VertexFormatInfo D3D11VertexFormats[kD3D11VertexFormatCount];

struct D3D11VertexBatch {
    uint8_t *mapped; // the standard vertex buffer while mapped with WRITE_DISCARD
    uint8_t *cursor;
    int32_t count;
    int32_t vertexType;  // 0: the 2D forms
    int32_t textureKind; // 0 none, 1 one texture, 2 with a blend texture
    int32_t topology;
    int32_t skip; // the next flush drops the vertices
};

struct D3D11DrawBuffers {
    ID3D11InputLayout *layouts[kD3D11VertexFormatCount];
    ID3D11InputLayout *copyLayout;
    ID3D11InputLayout *copy8Layout;
    ID3D11InputLayout *modelLayouts[2][3];
    ID3D11Buffer *standardVertexBuffer;
    ID3D11Buffer *generalVertexBuffer;
    uint32_t generalVertexSize;
    ID3D11Buffer *generalIndexBuffer16;
    uint32_t generalIndexSize16;
    ID3D11Buffer *generalIndexBuffer32;
    uint32_t generalIndexSize32;
    D3D11VertexBatch batch;
};
extern D3D11DrawBuffers D3D11Draw;

// The standard format of (vertex type, texture kind).
int D3D11BatchFormat(int vertexType, int textureKind);

int Graphics_D3D11_CreateInputLayouts();
int Graphics_D3D11_ReleaseInputLayouts();
// The model layout of (normal-mapping kind 0-1, skinning kind 0-2): 0 when it exists or was made.
int Graphics_D3D11_InputLayout_Model_Create(int normalMapping, int skinning);
int Graphics_D3D11_ReleaseModelInputLayouts();
int Graphics_D3D11_CreateStandardVertexBuffer();
int Graphics_D3D11_ReleaseStandardVertexBuffer();
int Graphics_D3D11_ReserveGeneralVertexBuffer(uint32_t bytes);
int Graphics_D3D11_ReserveGeneralIndexBuffer(uint32_t bytes, int format);
int Graphics_D3D11_ReleaseGeneralVertexBuffer();
int Graphics_D3D11_ReleaseGeneralIndexBuffer(int format);
// Maps the standard vertex buffer when it is not and puts the cursor at its start.
int Graphics_D3D11_MapStandardVertexBuffer();

int Graphics_D3D11_ApplyDeviceStates();
int Graphics_D3D11_FlushVertexBuffer(int nextVertexType, int async);
// Room for count vertices of the batch's format: flushes first when the
// vertex type or topology changes or the batch would reach its limit. Null
// when count vertices can never fit (the caller splits the draw).
uint8_t *Graphics_D3D11_ReserveBatchVertices(int vertexType, int topology, int count);

int Graphics_D3D11_DrawUserVertices(int format, int topology, const void *vertices, int count);
int Graphics_D3D11_DrawUserIndexedVertices(const void *vertices, int vertexCount, const uint16_t *indices,
                                           int indexCount);

// Flag bits of the per-draw preparation.
constexpr uint32_t kDrawFlagTextured = 0x1;
constexpr uint32_t kDrawFlagPointSampled = 0x2;
constexpr uint32_t kDrawFlagFog = 0x80;
constexpr uint32_t kDrawFlagOwnBlend = 0x100;
constexpr uint32_t kDrawFlagLighting = 0x200;
constexpr uint32_t kDrawFlagSpecular = 0x400;
constexpr uint32_t kDrawFlagSecondDepth = 0x800;
constexpr uint32_t kDrawFlagAddressModes = 0x1000;
constexpr uint32_t kDrawFlagCull = 0x4000;
constexpr uint32_t kDrawFlagImage = 0x8000;
constexpr uint32_t kDrawFlagImageAlpha = 0x10000;
constexpr uint32_t kDrawFlagImageCutOut = 0x20000;
int Graphics_D3D11_SetupDrawState(int flags);
