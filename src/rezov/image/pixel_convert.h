// Conversion of pixel rectangles between any two layouts, and image blits.
#pragma once

#include <cstdint>

#include "rezov/image/base_image.h"

// A rectangle of pixels; right and bottom are exclusive.
struct ImageRect {
    int32_t left, top, right, bottom;
};

// Copies the source rectangle to (dstX, dstY) of the destination, converting
// from the source layout to the destination layout. Options:
// - alphaPixels (may be null): a second image read at the same rectangle whose
//   red field supplies alpha when the source has none;
// - transparent 1: pixels of the colour 0xRRGGBB get alpha 0;
// - colourToZero: red, green and blue of the result are 0;
// - redToAlpha: the result's alpha is the source's red field;
// - paletteRemap: between two different 8-bit palettes, indices are remapped by
//   colour.
// Returns 0; the largest index for an 8-bit palette copy; -1 for an empty
// rectangle, a 4-bit target it cannot write, or a pair of layouts it does not
// serve (nothing is then written). The caller keeps the rectangle inside both
// blocks.
int ConvertImagePixels(void *dstPixels, int dstPitch, const ColorFormat *dstFormat, const void *srcPixels, int srcPitch,
                       const ColorFormat *srcFormat, const void *alphaPixels, int alphaPitch,
                       const ColorFormat *alphaFormat, const ImageRect *srcRect, int transparent, uint32_t transColor,
                       int colourToZero, int redToAlpha, int paletteRemap, int dstX, int dstY);

// Copies (0, 0)-(width, height) of the source to (x, y) of the destination,
// clipped to both images, converting the layout and remapping palettes. Block
// images are expanded first. 0, or -1 when an expansion fails.
int BltBaseImageRect(int width, int height, int x, int y, BaseImage *src, BaseImage *dst);
int BltBaseImage(BaseImage *src, BaseImage *dst);
