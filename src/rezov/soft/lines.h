// One-pixel lines and line lists in one colour under the draw state.
#pragma once

#include <cstdint>

#include "rezov/soft/mem_image.h"

// One line of a line list; `unused` is carried for the caller and not read.
struct MemImgLineRecord {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    uint32_t color;
    int32_t unused;
};

// Draws from (x1, y1) toward (x2, y2); the second end point is not drawn.
void MemImg_DrawLine(MEMIMG *target, int x1, int y1, int x2, int y2, uint32_t color);
// The pixels MemImg_DrawLine writes inside area, in drawing order, handed
// to pixel; lets another renderer draw the same line.
void MemImg_LinePixels(const IntRect &area, int x1, int y1, int x2, int y2, void (*pixel)(void *, int, int),
                       void *context);
// Draws count records in order; a count of 0 or less draws nothing.
void MemImg_DrawLineList(MEMIMG *target, const MemImgLineRecord *records, int count);
