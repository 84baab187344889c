// The Direct3D 9 side of the image draws: how the shared image geometry
// binds tiles, writes pieces into this back end's batch and draws vertex
// grids; draws placed by the graph's own corners move back by half a pixel,
// as this API puts pixel centres at whole coordinates, while quadrilaterals
// and quad lists take their corners as passed. Also a caller's vertex list.
#pragma once

#include <cstdint>

struct GraphCorner;
struct GraphHandleData;
struct ImageDrawDevice;

// The device the shared image draws use on this back end.
extern const ImageDrawDevice D3D9ImageDraw;

int Graphics_D3D9_DrawImageRotated(int x, int y, float xF, float yF, GraphHandleData *graph,
                                   GraphHandleData *blendGraph, double scale, double angle, int flags);
int Graphics_D3D9_DrawImageRotatedF(float x, float y, float scale, float angle, GraphHandleData *graph,
                                    GraphHandleData *blendGraph, int flags);
// The graph mapped into the quadrilateral of corners (x, y) top-left,
// top-right, bottom-left, bottom-right; with a blend graph the integer form.
int Graphics_D3D9_DrawImageQuad(const float corners[8], GraphHandleData *graph, GraphHandleData *blendGraph, int flags);
int Graphics_D3D9_DrawImageQuadAffine(const int corners[8], GraphHandleData *graph, GraphHandleData *blendGraph,
                                      int flags);
// Draws the first columns x rows vertices of the last tile grid as one strip.
int Graphics_D3D9_DrawVertexGrid(int columns, int rows);
int Graphics_D3D9_DrawImagePolygon(int quadCount, const GraphCorner *corners, GraphHandleData *graph,
                                   GraphHandleData *blendGraph, int flags);
// A caller's 28-byte vertices (colours 0xAARRGGBB) in one immediate draw of
// the primitive type, textured by the graph's first tile or untextured.
int Graphics_D3D9_DrawPrimitive2D(const void *vertices, int count, int topology, GraphHandleData *graph, int flags);
