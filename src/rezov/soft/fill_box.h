// Filled boxes in one colour under the draw state.
#pragma once

#include <cstdint>

#include "rezov/soft/mem_image.h"

// Fills rect (null: the whole target) clipped to the draw area; palette and
// alpha targets and colour types 2 and 3 are left untouched.
void MemImg_FillBox(MEMIMG *target, const IntRect *rect, uint32_t color);
