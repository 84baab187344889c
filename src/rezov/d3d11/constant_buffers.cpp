/*
 * Keeps a doubly linked list of constant buffers, each held in one calloc block: a header with the
 * device buffer, followed by a system-memory copy of the same size. Writers change a copy and set
 * the flag its dirty pointer names; Graphics_D3D11_UpdateConstantBuffer then uploads the whole
 * copy and clears that flag. The seven standard buffers are made together, and four of them point
 * their copy and flag at the back end's constant images in D3D11State instead of their own tail.
 * Creating and deleting take a recursive lock, so a loader thread can add a buffer while the list
 * is in use.
 */
#include "rezov/d3d11/constant_buffers.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "rezov/base/log.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/state_objects.h"

D3D11ConstantBufferSet D3D11ConstantBuffers{};

namespace {

// Guards the list against a loader thread making a buffer for a handle.
std::recursive_mutex listLock;

// Byte sizes of the standard buffers in D3D11StandardConstantBuffer order. Each one is a multiple
// of 16 (864 is 54 × 16, 2592 is 162 × 16), so none fails the size check in
// Graphics_D3D11_CreateConstantBuffer.
constexpr uint32_t kStandardSizes[kConstantBufferCount] = {864, 256, 288, 2592, 80, 96, 1280};

// The back end's constant images behind the standard buffers that have one.
uint8_t *ImageOf(int index, int32_t **dirty) {
    // The bones, extra and filter buffers have no image here, so they keep their own copy and
    // ownDirty.
    switch (index) {
    case kConstantCommon:
        *dirty = &D3D11State.commonConstants.dirty;
        return D3D11State.commonConstants.bytes;
    case kConstantTransform:
        *dirty = &D3D11State.transformConstants.dirty;
        return D3D11State.transformConstants.bytes;
    case kConstantTexture:
        *dirty = &D3D11State.textureConstants.dirty;
        return D3D11State.textureConstants.bytes;
    case kConstantPixel:
        *dirty = &D3D11State.pixelConstants.dirty;
        return D3D11State.pixelConstants.bytes;
    default:
        return nullptr;
    }
}

} // namespace

D3D11ConstantBuffer *Graphics_D3D11_CreateConstantBuffer(uint32_t size, const void *initial) {
    std::lock_guard<std::recursive_mutex> guard(listLock);
    if (size % 16 != 0) {
        WriteLogUtf8("定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    // calloc gives one zeroed block, the header followed by size bytes. The copy therefore starts
    // zeroed and is freed together with the header.
    auto *buffer = static_cast<D3D11ConstantBuffer *>(std::calloc(1, sizeof(D3D11ConstantBuffer) + size));
    if (buffer == nullptr) {
        WriteLogUtf8("定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = size;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA data{initial, 0, 0};
    // The last argument of 0 makes the call on this thread. Without initial data the device
    // buffer's contents are left to the device until the first upload.
    if (D3D11Device_CreateBuffer_ASync(&desc, initial != nullptr ? &data : nullptr, &buffer->buffer, 0) != S_OK) {
        WriteLogUtf8("定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        std::free(buffer);
        return nullptr;
    }
    buffer->size = size;
    // The copy starts right after the header, in the tail of the same block.
    buffer->copy = reinterpret_cast<uint8_t *>(buffer + 1);
    buffer->dirty = &buffer->ownDirty;
    // New buffers go on at the head. The old head's back link has to be set before head is
    // replaced, or a later unlink of it would leave a dangling pointer.
    buffer->next = D3D11ConstantBuffers.head;
    if (buffer->next != nullptr) {
        buffer->next->previous = buffer;
    }
    D3D11ConstantBuffers.head = buffer;
    ++D3D11ConstantBuffers.count;
    return buffer;
}

int Graphics_D3D11_DeleteConstantBuffer(D3D11ConstantBuffer *buffer) {
    if (buffer == nullptr) {
        return -1;
    }
    std::lock_guard<std::recursive_mutex> guard(listLock);
    // Only the cached bindings are cleared, so the next bind to the slot is not skipped.
    for (int slot = 0; slot < kD3D11ConstantSlots; ++slot) {
        if (D3D11State.vsConstantBuffers[slot] == buffer->buffer) {
            D3D11State.vsConstantBuffers[slot] = nullptr;
        }
        if (D3D11State.psConstantBuffers[slot] == buffer->buffer) {
            D3D11State.psConstantBuffers[slot] = nullptr;
        }
    }
    // The counted release also nulls buffer->buffer and lowers the buffer count.
    D3D11_ReleaseBuffer(buffer->buffer);
    // Unlinks the node. The first node has no previous node, so head moves past it instead.
    if (buffer->previous != nullptr) {
        buffer->previous->next = buffer->next;
    } else {
        D3D11ConstantBuffers.head = buffer->next;
    }
    if (buffer->next != nullptr) {
        buffer->next->previous = buffer->previous;
    }
    --D3D11ConstantBuffers.count;
    std::free(buffer);
    return 0;
}

int Graphics_D3D11_UpdateConstantBuffer(D3D11ConstantBuffer *buffer) {
    if (buffer == nullptr || D3DObjects.device == nullptr) {
        return -1;
    }
    // With a null box the whole copy is written over the device buffer. When the flag is clear
    // nothing is sent at all.
    if (*buffer->dirty != 0) {
        D3D11DeviceContext_UpdateSubresource(buffer->buffer, 0, nullptr, buffer->copy, 0, 0);
        *buffer->dirty = 0;
    }
    return 0;
}

int Graphics_D3D11_CreateConstantBuffers() {
    WriteLogUtf8("各種シェーダー用定数バッファの作成.... ");
    for (int i = 0; i < kConstantBufferCount; ++i) {
        D3D11ConstantBuffer *buffer = Graphics_D3D11_CreateConstantBuffer(kStandardSizes[i], nullptr);
        if (buffer == nullptr) {
            WriteLogUtf8("失敗\n");
            // Releases only the standard buffers already stored in buffers[], then reports
            // failure.
            Graphics_D3D11_ReleaseConstantBuffers();
            return -1;
        }
        int32_t *dirty = nullptr;
        // For buffers backed by an image, the calloc'd tail stays unused and the image's own flag
        // is shared.
        if (uint8_t *image = ImageOf(i, &dirty); image != nullptr) {
            buffer->copy = image;
            buffer->dirty = dirty;
        }
        *buffer->dirty = 1;
        D3D11ConstantBuffers.buffers[i] = buffer;
    }
    WriteLogUtf8("成功\n");
    return 0;
}

int Graphics_D3D11_ReleaseConstantBuffers() {
    // Loops by reference so that each slot is nulled once its buffer is deleted.
    for (D3D11ConstantBuffer *&buffer : D3D11ConstantBuffers.buffers) {
        if (buffer != nullptr) {
            Graphics_D3D11_DeleteConstantBuffer(buffer);
            buffer = nullptr;
        }
    }
    return 0;
}

int Graphics_D3D11_BindVSConstantBuffer(int slot, D3D11ConstantBuffer *buffer) {
    return Graphics_D3D11_SetVSConstantBuffer(slot, buffer != nullptr ? buffer->buffer : nullptr);
}

int Graphics_D3D11_BindPSConstantBuffer(int slot, D3D11ConstantBuffer *buffer) {
    return Graphics_D3D11_SetPSConstantBuffer(slot, buffer != nullptr ? buffer->buffer : nullptr);
}

int Graphics_D3D11_BindStandardConstantBuffers() {
    D3D11ConstantBuffer *const *b = D3D11ConstantBuffers.buffers;
    // The common buffer is bound at slot 0 for both stages. The vertex stage then gets transform,
    // texture and bones at 1 to 3, and the pixel stage gets pixel, extra and filter at 1 to 3.
    Graphics_D3D11_BindVSConstantBuffer(0, b[kConstantCommon]);
    Graphics_D3D11_BindVSConstantBuffer(1, b[kConstantTransform]);
    Graphics_D3D11_BindVSConstantBuffer(2, b[kConstantTexture]);
    Graphics_D3D11_BindVSConstantBuffer(3, b[kConstantBones]);
    Graphics_D3D11_BindPSConstantBuffer(0, b[kConstantCommon]);
    Graphics_D3D11_BindPSConstantBuffer(1, b[kConstantPixel]);
    Graphics_D3D11_BindPSConstantBuffer(2, b[kConstantExtra]);
    Graphics_D3D11_BindPSConstantBuffer(3, b[kConstantFilter]);
    return 0;
}
