// Unscaled image draws under the draw state.
#pragma once

#include "rezov/soft/mem_image.h"

// Draws source with its top-left pixel at (x, y) of target, clipped to the
// draw area, with the colour key when keyFlag is non-zero and the source's key
// switch is on, and with the blend graph's factors when blendGraph is given.
// Draws nothing for targets with a palette or alpha, differing colour types,
// colour types 2 and 3, a blend mode or parameter that draws nothing, and a
// blend graph smaller than the part of the source it would be read for.
void MemImg_DrawImage(MEMIMG *target, const MEMIMG *source, int x, int y, int keyFlag, const MEMIMG *blendGraph);
