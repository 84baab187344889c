// The multimedia layer's drawing calls that the map drawing uses, kept in
// their own file because the layer's graphics headers and the game's runtime
// values both name the screen size.
#pragma once

#include <cstdint>

namespace map_draw {

void DrawAt(int32_t x, int32_t y, int32_t graph);
void DrawStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph);
void DrawStretchedF(float x1, float y1, float x2, float y2, int32_t graph);
// The source part (sx, sy, width, height) of graph at (x, y).
void DrawPart(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t graph);
// The source part (sx, sy, width, height) stretched into (x1, y1)-(x2, y2).
void DrawPartStretched(float x1, float y1, float x2, float y2, int32_t sx, int32_t sy, int32_t width, int32_t height,
                       int32_t graph);
void SetBlend(int32_t mode, int32_t parameter);
void SetBright(int32_t red, int32_t green, int32_t blue);
void SetSampling(int32_t mode);
void SetUseMask(int32_t flag);
// False when graph is not a graph.
bool GraphSize(int32_t graph, int32_t *width, int32_t *height);
int32_t DeriveRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t parent);
void Delete(int32_t graph);

} // namespace map_draw
