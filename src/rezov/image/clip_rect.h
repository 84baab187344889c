// Clipping of integer rectangles for the drawing code.
#pragma once

#include "rezov/base/vector_math.h"

// Cuts rect (left, top, right, bottom; right and bottom exclusive) to bounds in
// place: right and bottom are raised to left and top when smaller, then every
// edge is clamped into the bounds. A rectangle wholly outside ends with zero
// width or height on the bounds' border. Returns 0.
inline int ClipRect(IntRect *rect, const IntRect *bounds) {
    return ClampRectToRect(rect, *bounds);
}
