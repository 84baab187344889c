// The Direct3D 9 bodies of the image draws: a graph at a point, stretched
// into a rectangle, rotated, mapped into a quadrilateral, a list of textured
// quads and a caller's vertex list. They follow their Direct3D 11 twins step
// for step on the Direct3D 9 batch; draws placed by the graph's own corners
// move back by half a pixel, as this API puts pixel centres at whole
// coordinates, while quadrilaterals and quad lists take their corners as
// passed.
#pragma once

#include <cstdint>

struct GraphCorner;
struct GraphDrawInfo;
struct GraphHandleData;

// The bodies of Graphics_D3D9_DrawImage and Graphics_D3D9_DrawImageStretched.
int D3D9ImageAtPoint(int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph,
                     int transparent, int wholePixel);
int D3D9ImageStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                       GraphHandleData *graph, GraphHandleData *blendGraph, int flags, int wholePixel);
// The graph scaled and rotated (radians, clockwise on screen) about its centre, placed at the position.
int Graphics_D3D9_DrawImageRotated(int x, int y, float xF, float yF, GraphHandleData *graph,
                                   GraphHandleData *blendGraph, double scale, double angle, int flags);
int Graphics_D3D9_DrawImageRotatedF(float x, float y, float scale, float angle, GraphHandleData *graph,
                                    GraphHandleData *blendGraph, int flags);
// The graph mapped into the quadrilateral of corners (x, y) top-left,
// top-right, bottom-left, bottom-right; with a blend graph the integer form.
int Graphics_D3D9_DrawImageQuad(const float corners[8], GraphHandleData *graph, GraphHandleData *blendGraph, int flags);
int Graphics_D3D9_DrawImageQuadAffine(const int corners[8], GraphHandleData *graph, GraphHandleData *blendGraph,
                                      int flags);
// One tile into a quadrilateral: two triangles when it is a parallelogram to
// within a pixel, else an 8 x 8 vertex grid.
int Graphics_D3D9_DrawTileQuad(const GraphDrawInfo &info, const float corners[8]);
// Draws the first columns x rows vertices of the grid array as one strip.
int Graphics_D3D9_DrawVertexGrid(int columns, int rows);
// Textured quads with their own positions and texture coordinates (corners
// per quad top-left, top-right, bottom-left, bottom-right); -1 for a graph of
// several tiles.
int Graphics_D3D9_DrawImagePolygon(int quadCount, const GraphCorner *corners, GraphHandleData *graph,
                                   GraphHandleData *blendGraph, int flags);
// A caller's 28-byte vertices (colours 0xAARRGGBB) in one immediate draw of
// the primitive type, textured by the graph's first tile or untextured.
int Graphics_D3D9_DrawPrimitive2D(const void *vertices, int count, int topology, GraphHandleData *graph, int flags);
