// The Direct3D 11 bodies of the one-colour shapes that go into the vertex
// batch: filled box, one-pixel frame, one-pixel line, triangle and the filled
// quadrilateral of thick lines.
#pragma once

#include <cstdint>

int Graphics_D3D11_FillBox(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int Graphics_D3D11_DrawQuadColor(uint32_t colour, const float corners[8]);
// The shape colour: the screen colour's channels scaled by the vertex colour,
// its alpha kept, in the vertex byte order.
uint32_t D3D11ShapeColour(uint32_t colour);

// The filled circle and the oval (filled or outline), walked on the processor
// into spans or points and drawn as immediate line or point lists.
int Graphics_D3D11_DrawCircle(int x, int y, int radius, uint32_t colour, int fill);
int Graphics_D3D11_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);
