// The Direct3D 9 side of the one-colour shapes: how the shared shape draws
// batch their vertices and draw the walked circle and oval on this back end,
// with positions in the device's whole-coordinate pixel centres; and the
// draws by name: filled box, one-pixel frame, one-pixel line, triangle, the
// filled quadrilateral of thick lines, filled circle and oval.
#pragma once

#include <cstdint>

int Graphics_D3D9_FillBox(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int Graphics_D3D9_DrawQuadColor(uint32_t colour, const float corners[8]);
int Graphics_D3D9_DrawCircle(int x, int y, int radius, uint32_t colour, int fill);
int Graphics_D3D9_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);

// The shape colour: the screen colour's channels scaled by the vertex
// colour, its alpha kept, packed 0xAARRGGBB.
uint32_t D3D9ShapeColour(uint32_t colour);
