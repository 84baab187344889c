// Geometry the hardware back ends share for their image draws: how far a
// nearest-sampled picture leads to pick the software renderer's texels, the
// parallelogram test of quadrilaterals and the index strips of a vertex grid.
#pragma once

#include <cstdint>

#include "rezov/soft/rotated_draw.h"

// The position lead of a nearest-sampled draw at a scale (0 when filtered).
float NearestSamplingLead(double scale = 1.0);
// The lead of a turned draw's texture coordinates over the software walk's
// position along u (or v), in fixed-point steps.
double RotatedWalkLead(const MemImgRotatedWalk &plan, bool alongU, int cx, int cy, int size);
// Whether opposite sides of the quadrilateral (corners top-left, top-right,
// bottom-left, bottom-right as x, y pairs) agree to within a pixel.
bool QuadIsParallelogram(const float q[8]);
// The strip's indices for a grid of columns x rows, handed to draw in lists
// of at most 1,000 entries (rows joined by repeated indices).
void VertexGridStrips(int columns, int rows, void (*draw)(void *, const uint16_t *, int), void *context);
