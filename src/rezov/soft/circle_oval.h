// Filled circles and ovals (outline or filled) in one colour under the draw state.
#pragma once

#include <cstdint>

#include "rezov/soft/mem_image.h"

// Fills the circle of centre (cx, cy) and radius, each covered row once,
// clipped to the draw area. The fill flag and the two values after it are
// not read: the circle is always filled. Returns 0 in every case. Draws
// nothing into palette targets, 16-bit targets with alpha, colour types 2 and 3,
// under a blend mode or parameter that draws nothing, or when the row table
// cannot be allocated.
int MemImg_FillFixedCircle(MEMIMG *target, int cx, int cy, int radius, uint32_t color, int fillFlag, int unused1,
                           int unused2);

// Draws the axis-aligned oval of radii |rx| and |ry| around (x, y), as a
// one-pixel outline (fillFlag 0) or filled, each pixel blended once, clipped
// to the draw area. The two values after the fill flag are not read. Draws
// nothing for a zero radius and for the targets, modes and parameters the
// filled circle refuses.
void MemImg_DrawOval(MEMIMG *target, int x, int y, int rx, int ry, uint32_t color, int fillFlag, int unused1,
                     int unused2);
