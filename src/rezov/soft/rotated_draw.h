// Rotated and scaled image draws under the draw state.
#pragma once

#include "rezov/soft/mem_image.h"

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
