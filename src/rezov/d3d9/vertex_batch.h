// The Direct3D 9 back end's standard vertex formats and declarations, the
// vertex batch that consecutive 2D draws fill and that is drawn with
// DrawPrimitiveUP, and the per-draw preparation of the device state.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

constexpr int kD3D9StandardFormats = 12;
constexpr int kD3D9ModelDeclarations = 54;

struct D3D9VertexFormatInfo {
    uint32_t fvf; // 0: declaration only
    D3DVERTEXELEMENT9 elements[12];
    uint32_t stride;
    int32_t is2D;
};
extern const D3D9VertexFormatInfo D3D9VertexFormats[kD3D9StandardFormats];

// The batch: one array per (vertex type, texture kind).
constexpr int kD3D9BatchBytes = 65536;
struct D3D9VertexBatch {
    uint8_t arrays[2][3][kD3D9BatchBytes];
    uint8_t *cursor;
    int32_t count;
    int32_t vertexType;  // 0 in every 2D draw
    int32_t textureKind; // 0 none, 1 texture, 2 texture and blend texture
    int32_t primitiveType;
    int32_t skip; // the next flush drops the vertices
    int32_t drawCalls;
};

struct D3D9Declarations {
    IDirect3DVertexDeclaration9 *standard[kD3D9StandardFormats];
    IDirect3DVertexDeclaration9 *model[kD3D9ModelDeclarations];
};

extern D3D9VertexBatch D3D9Batch;
extern D3D9Declarations D3D9Decls;

// The standard format of the batch's (type, kind), its stride and its vertex limit.
int D3D9BatchFormat(int vertexType, int textureKind);
int D3D9BatchVertexLimit(int vertexType, int textureKind);
// The primitive count of n vertices of a type.
uint32_t D3D9PrimitiveCount(int primitiveType, int vertices);

int Graphics_D3D9_CreateVertexDeclarations();
int Graphics_D3D9_ReleaseVertexDeclarations();
// The declaration elements of a model layout (normal kind 0-1, skinning 0-2, extra coordinates 0-8).
int D3D9ModelDeclarationElements(int normalKind, int skinningKind, int extra, D3DVERTEXELEMENT9 *out);
int Graphics_D3D9_SetVertexFormat(int index);
int Graphics_D3D9_SetModelVertexDeclaration(int normalKind, int skinningKind, int extra);

int Graphics_D3D9_FlushVertexBuffer(int async);
// Room for count vertices of the batch's current texture kind and the
// primitive type: flushes first when the type differs or the limit is
// reached. Null when count can never fit.
uint8_t *Graphics_D3D9_ReserveBatchVertices(int primitiveType, int count);

// Flag bits of the per-draw preparation.
constexpr uint32_t kD3D9DrawTextured = 0x1;
constexpr uint32_t kD3D9DrawPointSampled = 0x2;
constexpr uint32_t kD3D9DrawGouraud = 0x8;
constexpr uint32_t kD3D9DrawVertexColour = 0x20;
constexpr uint32_t kD3D9DrawAlpha = 0x40;
constexpr uint32_t kD3D9DrawFog = 0x80;
constexpr uint32_t kD3D9DrawOwnBlend = 0x100;
constexpr uint32_t kD3D9DrawLighting = 0x200;
constexpr uint32_t kD3D9DrawSpecular = 0x400;
constexpr uint32_t kD3D9DrawSecondDepth = 0x800;
constexpr uint32_t kD3D9DrawAddressModes = 0x1000;
constexpr uint32_t kD3D9DrawKeepUserShaders = 0x2000;
constexpr uint32_t kD3D9DrawCull = 0x4000;
constexpr uint32_t kD3D9DrawImage = 0x8000;
constexpr uint32_t kD3D9DrawImageAlpha = 0x10000;
constexpr uint32_t kD3D9DrawImageCutOut = 0x20000;
int Graphics_D3D9_SetupDrawState(int flags);
// A user-shader draw: flush, select with its textures, and leave the
// selection flags set so that the next ordinary draw selects again.
struct D3D9UserDrawTextures;
int Graphics_D3D9_PrepareDrawState(const D3D9UserDrawTextures *description, int wait);
