// The Direct3D 9 bodies of the one-colour shapes: filled box, one-pixel
// frame, one-pixel line, triangle, the filled quadrilateral of thick lines,
// and the filled circle and oval (filled or outline). They draw the pixels
// of their Direct3D 11 twins; positions are given in the device's
// whole-coordinate pixel centres.
#pragma once

#include <cstdint>

int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int Graphics_D3D9_DrawQuadColor(uint32_t colour, const float corners[8]);
int Graphics_D3D9_DrawCircle(int x, int y, int radius, uint32_t colour, int fill);
int Graphics_D3D9_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);

// The shape colour: the screen colour's channels scaled by the vertex
// colour, its alpha kept, packed 0xAARRGGBB.
uint32_t D3D9ShapeColour(uint32_t colour);
// Unbinds the draw texture and prepares the draw state of untextured shapes.
void D3D9PrepareShape();
// Puts the pixels l <= x < r, t <= y < b into the batch as two triangles,
// cut to the draw area; false when the batch refused them.
bool D3D9AppendShapeBox(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t shade);
