// Stretched, shrunk and mirrored image draws under the draw state.
#pragma once

#include "rezov/soft/mem_image.h"

// Draws the whole source into the rectangle {x1, y1, x2, y2} of target (right
// and bottom exclusive whatever the corner order; mirrored in x when x1 > x2
// and in y when y1 > y2), one source pixel per target pixel, clipped to the
// draw area. A rectangle of the source's own size, not mirrored, is drawn by
// MemImg_DrawImage. Draws nothing for targets of another colour type or with a
// palette or alpha, colour types 2 and 3, a blend mode or parameter that draws
// nothing, a rectangle too large for a source pixel to cover one target pixel
// step, and a blend graph smaller than the part of the source it would be read for.
void MemImg_DrawImageScaled(MEMIMG *target, const MEMIMG *source, const IntRect *rect, int keyFlag,
                            const MEMIMG *blendGraph);
