// Block-compressed textures, shared by the GPU core's two faces: the sizes of
// images made of 4 x 4 blocks, the tight packing of their rows for OpenGL,
// the test for rectangles of whole blocks, and the Direct3D 9 face's block
// formats in terms of the Direct3D 11 face's ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FaceRect;

// The bytes of one block row of an image `width` pixels wide, and of the
// whole image, for blocks of `blockBytes` bytes.
uint32_t BlockRowBytes(int blockBytes, uint32_t width);
size_t BlockImageBytes(int blockBytes, uint32_t width, uint32_t height);

// The block rows of an image `rowPitch` bytes apart (0: packed) packed tight,
// as OpenGL 3.3 takes compressed images (it has no unpack pitch for them).
std::vector<uint8_t> PackBlockRows(int blockBytes, const void *data, uint32_t rowPitch, uint32_t width,
                                   uint32_t height);

// The byte offset of the block that holds pixel (x, y) in rows `pitch` bytes apart.
size_t BlockOffset(int blockBytes, uint32_t pitch, int32_t x, int32_t y);

// True when the rectangle starts on a block corner and ends on one or at the
// edge of an image of this size (a block image changes only in whole blocks).
bool IsWholeBlockRect(const FaceRect &rect, uint32_t width, uint32_t height);

// The Direct3D 11 format that holds a Direct3D 9 block format: DXT1, DXT3
// and DXT5 are BC1, BC2 and BC3. DXT2 and DXT4 store colour premultiplied by
// alpha, which OpenGL's formats would hand to the shader as it is, so they
// have none (their images are expanded on the processor). 0 for any other format.
int D3D9BlockFormatToDxgi(int d3d9Format);
