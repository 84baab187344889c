// Constant buffers of the Direct3D 11 back end: a system-memory copy and the
// device buffer it is uploaded into, kept in one list; the seven standard
// buffers the built-in shaders read.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d11_face.h"

struct D3D11ConstantBuffer {
    uint32_t size; // a multiple of 16
    ID3D11Buffer *buffer;
    uint8_t *copy;    // the system-memory copy
    int32_t *dirty;   // set by the writers of the copy, cleared by the upload
    int32_t ownDirty; // the flag of a buffer whose copy follows its head
    D3D11ConstantBuffer *next;
    D3D11ConstantBuffer *previous;
};

enum D3D11StandardConstantBuffer {
    kConstantCommon,
    kConstantTransform,
    kConstantTexture,
    kConstantBones,
    kConstantPixel,
    kConstantExtra,
    kConstantFilter,
    kConstantBufferCount
};

struct D3D11ConstantBufferSet {
    D3D11ConstantBuffer *buffers[kConstantBufferCount];
    D3D11ConstantBuffer *head;
    int32_t count;
};
extern D3D11ConstantBufferSet D3D11ConstantBuffers;

// Null on failure (size not a multiple of 16, no memory, no buffer), with its log line.
D3D11ConstantBuffer *Graphics_D3D11_CreateConstantBuffer(uint32_t size, const void *initial);
int Graphics_D3D11_DeleteConstantBuffer(D3D11ConstantBuffer *buffer);
int Graphics_D3D11_UpdateConstantBuffer(D3D11ConstantBuffer *buffer);
// The seven standard buffers; their copies for the common, transform, texture
// and pixel-parameter buffers are the back end's constant images.
int Graphics_D3D11_CreateConstantBuffers();
int Graphics_D3D11_ReleaseConstantBuffers();
int Graphics_D3D11_BindVSConstantBuffer(int slot, D3D11ConstantBuffer *buffer);
int Graphics_D3D11_BindPSConstantBuffer(int slot, D3D11ConstantBuffer *buffer);
// Binds the standard buffers to their slots.
int Graphics_D3D11_BindStandardConstantBuffers();
