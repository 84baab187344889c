// Rotated and scaled image draws under the draw state.
#pragma once

#include <cstdint>

#include "rezov/base/vector_math.h"
#include "rezov/soft/mem_image.h"

// The walk of a rotated draw: the box of target pixels it visits, [left,
// right) x [top, bottom), and the source position in 14.18 fixed point
// (wrapping) at the box's top-left pixel, with its steps per column and per
// row. A pixel is drawn where both positions lie inside the source.
struct MemImgRotatedWalk {
    int32_t left, top, right, bottom;
    uint32_t uStart, vStart;
    uint32_t du, dv;
    uint32_t duRow, dvRow;
};

// The walk of a w x h source turned and scaled as MemImg_DrawImageRotated
// draws it within area; false when it visits no pixel or the source or
// scale draws nothing.
bool MemImg_PlanRotatedWalk(int32_t w, int32_t h, int centerX, int centerY, float angle, float scaleX, float scaleY,
                            const IntRect &area, MemImgRotatedWalk *plan);

// Draws source turned by angle (radians, clockwise on the target) and scaled
// by scaleX and scaleY (negative mirrors) about its pivot pixel (width >> 1,
// height >> 1), which lands on (centerX, centerY); clipped to the draw area.
// The colour key applies whenever the source's key switch is on. The three
// int arguments are not read. Draws nothing for targets of another colour type
// or with a palette or alpha, colour types 2 and 3, a blend mode or parameter
// that draws nothing, a scale of 0, NaN or infinity, a source of 8192 or more
// pixels in either direction, and a blend graph smaller than the source.
void MemImg_DrawImageRotated(MEMIMG *target, const MEMIMG *source, int centerX, int centerY, float angle, float scaleX,
                             float scaleY, int unused1, int unused2, int unused3, const MEMIMG *blendGraph);
