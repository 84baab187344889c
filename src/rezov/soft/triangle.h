// Triangles under the draw state: textured with affine coordinates, or flat
// in one colour.
#pragma once

#include <cstdint>

#include "rezov/soft/mem_image.h"

// One corner: the target pixel (x, y) it lies on and the texel position (u, v) it carries.
struct MemImgTriangleVertex {
    int32_t x;
    int32_t y;
    int32_t u;
    int32_t v;
};

// Fills the triangle of the three vertices (any order, either winding),
// clipped to the draw area: from texture with affine coordinates, under the
// texture's colour key when keyFlag is non-zero and its key switch is on and
// with the blend graph's factors at the texel; or, without texture, in color
// (a pixel value of the target's colour type). Rows run from the top vertex's
// row to the row above the bottom vertex's; each span includes both ends.
// Draws nothing for a degenerate triangle, targets with a palette or alpha, a
// texture of another colour type than the target or of 8192 or more texels a
// side, a blend graph smaller than the texture, vertices whose rows lie outside
// -8192..8191 or more than 8191 apart, and a blend mode or parameter that
// draws nothing.
void MemImg_DrawTriangle(MEMIMG *target, const MEMIMG *texture, const MemImgTriangleVertex *vertices, int keyFlag,
                         const MEMIMG *blendGraph, uint32_t color);
