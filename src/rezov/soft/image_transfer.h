// Moving pixels into software images without blending: loading from a decoded
// image, converting copies between images, and raw fills.
#pragma once

#include <cstdint>

#include "rezov/soft/mem_image.h"

// Copies the width x height rectangle at (x, y) of source (with alpha taken
// from alphaImage when given) to (destX, destY) of dest, converting pixels and,
// for palette images, the palette. 0, or the converter's negative result; -1
// when either rectangle does not lie inside its image.
int MemImg_LoadFromBaseImage(const BaseImage *source, const BaseImage *alphaImage, MEMIMG *dest, int x, int y,
                             int width, int height, int destX, int destY, int useColorKey);
// Copies rect of source (null: all of it) to (x, y) of dest, converting pixels.
// The converter's result: -1 for an empty rectangle or an unserved pair of
// formats (and for a rectangle outside either image), the highest index copied
// between two palette images, else 0.
int MemImg_BltConvert(MEMIMG *dest, const MEMIMG *source, const IntRect *rect, int x, int y);
// Sets rect (null: the whole image), clipped to the image, to a raw pixel value.
void MemImg_FillRawRect(MEMIMG *image, const IntRect *rect, uint32_t value);
