// The software renderer: images in system memory (MEMIMG) and every drawing
// operation on them - loading and converting copies, raw fills, boxes, lines,
// circles and ovals, triangles, and unscaled, scaled and rotated image draws
// under the renderer's draw state.
//
// It may call the runtime base (allocator) and the image area (colour formats,
// pixel conversion, rectangle clipping), nothing above them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rezov/image/base_image.h"
#include "rezov/image/clip_rect.h"

constexpr uint32_t kMemImgInitTag = 0x12345678;

// Colour types: 0 R5G6B5, 1 X8R8G8B8, 2 8-bit single channel, 3 16-bit single channel.
enum MemImgColorType : int32_t {
    MemImgColorType16 = 0,
    MemImgColorType32 = 1,
    MemImgColorTypeMono8 = 2,
    MemImgColorTypeMono16 = 3,
};

// The shared, reference-counted part of an image: pixels, palette, settings.
struct MemImgBase {
    int32_t RefCount;
    int32_t Width;
    int32_t Height;
    int32_t Pitch;
    // k when Pitch is 2^k and the row's bytes exceed 2^(k-1); else -1.
    int32_t PitchLog2;
    ColorFormat *Format;
    int32_t UseColorKey;
    uint32_t ColorKey;
    int32_t ColorType;
    int32_t UsePalette;
    int32_t PaletteCount;
    int32_t UseAlpha;
    int32_t PremulValid;
    int32_t RunCodesValid;
    // Non-zero when the pixel buffer belongs to someone else and is not freed on release.
    int32_t UserPixels;
    // 2048 bytes: the converted palette, then its working copy (WorkPalette).
    uint8_t *PaletteBlock;
    uint8_t *WorkPalette;
    uint8_t *PixelBuffer;
    uint8_t *PremulBuffer;
    uint8_t *RunCodes;
};

// An image or a view of a rectangle of one; callers zero it before first use.
struct MEMIMG {
    uint32_t InitTag;
    int32_t Width;
    int32_t Height;
    uint8_t *Pixels;
    uint8_t *PremulPixels;
    MemImgBase *Base;
};

// 0 on success; -1 for a tagged record, a colour type outside 0..3, a negative
// or too large size, or when memory runs out. `reserved` is not read.
int MemImg_Create(MEMIMG *image, int width, int height, int reserved, uint32_t colorKey, int colorType, int usePalette,
                  int useAlpha);
// Releases a record that holds an image, then creates a plain image of the
// colour type (-1: the draw state's default colour type).
int MemImg_CreateWithDefaultType(MEMIMG *image, int width, int height, int colorType);
// Makes view show the width x height rectangle of source at (x, y); nothing
// happens when the rectangle does not lie inside the source.
void MemImg_MakeView(MEMIMG *view, const MEMIMG *source, int x, int y, int width, int height);
int MemImg_IsValid(const MEMIMG *image);
void MemImg_Release(MEMIMG *image);
// One of the ten static formats; null for a colour type outside 0..3.
ColorFormat *MemImg_GetColorFormat(int colorType, int useAlpha, int usePalette);

// Bytes per pixel of an image's format.
inline int MemImgBytesPerPixel(const MEMIMG *image) {
    return image->Base->Format->bytesPerPixel;
}
