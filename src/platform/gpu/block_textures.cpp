/*
 * Works out sizes and byte offsets for images stored as 4 x 4 pixel blocks, packs their block rows
 * tight, and maps the three DXT formats to DXGI block formats. Partial blocks at the right and
 * bottom edges count as whole blocks throughout.
 */
#include "platform/gpu/block_textures.h"

#include <cstring>

#include "platform/gpu/d3d11_face.h"
#include "platform/gpu/d3d9_face.h"

// Width rounds up to whole blocks: width 10 with 8-byte blocks is 3 blocks, 24 bytes.
uint32_t BlockRowBytes(int blockBytes, uint32_t width) {
    return (width + 3) / 4 * static_cast<uint32_t>(blockBytes);
}

// Height rounds up the same way: a 10 x 10 image with 8-byte blocks is 3 rows of 24 bytes, 72
// bytes.
size_t BlockImageBytes(int blockBytes, uint32_t width, uint32_t height) {
    return static_cast<size_t>(BlockRowBytes(blockBytes, width)) * ((height + 3) / 4);
}

std::vector<uint8_t> PackBlockRows(int blockBytes, const void *data, uint32_t rowPitch, uint32_t width,
                                   uint32_t height) {
    const uint32_t row = BlockRowBytes(blockBytes, width);
    const uint32_t rows = (height + 3) / 4;
    // A pitch of 0 means the rows already lie tight, one block row apart.
    const uint32_t pitch = rowPitch != 0 ? rowPitch : row;
    std::vector<uint8_t> packed(static_cast<size_t>(row) * rows);
    for (uint32_t y = 0; y < rows; ++y) {
        std::memcpy(packed.data() + static_cast<size_t>(y) * row,
                    static_cast<const uint8_t *>(data) + static_cast<size_t>(y) * pitch, row);
    }
    return packed;
}

// Pixel (9, 5) with pitch 24 and 8-byte blocks is in block row 1, block column 2: 24 + 16 = 40.
size_t BlockOffset(int blockBytes, uint32_t pitch, int32_t x, int32_t y) {
    return static_cast<size_t>(y / 4) * pitch + static_cast<size_t>(x / 4) * static_cast<size_t>(blockBytes);
}

bool IsWholeBlockRect(const FaceRect &rect, uint32_t width, uint32_t height) {
    // An edge off the 4-pixel grid passes only when it is the image's own edge, where the last
    // block is partial.
    const bool endX = rect.right % 4 == 0 || static_cast<uint32_t>(rect.right) == width;
    const bool endY = rect.bottom % 4 == 0 || static_cast<uint32_t>(rect.bottom) == height;
    return rect.left % 4 == 0 && rect.top % 4 == 0 && endX && endY;
}

int D3D9BlockFormatToDxgi(int d3d9Format) {
    switch (d3d9Format) {
    case D3DFMT_DXT1:
        return DXGI_FORMAT_BC1_UNORM;
    case D3DFMT_DXT3:
        return DXGI_FORMAT_BC2_UNORM;
    case D3DFMT_DXT5:
        return DXGI_FORMAT_BC3_UNORM;
    default:
        return 0;
    }
}
