// Triangles under the draw state: textured with affine coordinates, or flat
// in one colour.
#pragma once

#include <cstdint>

#include "rezov/base/vector_math.h"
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

// The texture position of a triangle's pixel (x, y) in 14.18 fixed point
// (wrapping): u0 + (x - x0) dudx + (y - y0) dudy, and v likewise.
struct MemImgTriangleMap {
    int32_t x0, y0;
    int32_t u0, v0;
    int32_t dudx, dudy, dvdx, dvdy;
};

// The pixels MemImg_DrawTriangle fills within clip: span(context, y, x,
// count) for each row's run from the top, and the texture map when map is
// not null. False, calling nothing, for a degenerate triangle, rows out of
// range or an empty clip.
bool MemImg_TriangleSpans(const MemImgTriangleVertex *vertices, const IntRect &clip, MemImgTriangleMap *map,
                          void (*span)(void *, int32_t, int32_t, int32_t), void *context);
