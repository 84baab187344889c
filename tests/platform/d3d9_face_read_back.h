// Reads a Direct3D 9 face device's back buffer (size x size) into memory as
// A8R8G8B8 words; 0xDEADBEEF where it cannot be read. Also the back buffer size
// the face tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gpu/d3d9_face.h"

// Side of the square back buffer the face tests draw on.
inline constexpr uint32_t kFaceTestSize = 16;

inline std::vector<uint32_t> ReadD3D9BackBuffer(IDirect3DDevice9 *device, uint32_t size) {
    IDirect3DSurface9 *back = nullptr;
    IDirect3DSurface9 *memory = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(device->CreateOffscreenPlainSurface(size, size, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr),
              D3D_OK);
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0xDEADBEEF);
    if (back != nullptr && memory != nullptr && device->GetRenderTargetData(back, memory) == D3D_OK) {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < size; ++y) {
            std::memcpy(&pixels[static_cast<size_t>(y) * size], static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch,
                        size * 4);
        }
        memory->UnlockRect();
    }
    if (back != nullptr) {
        back->Release();
    }
    if (memory != nullptr) {
        memory->Release();
    }
    return pixels;
}
