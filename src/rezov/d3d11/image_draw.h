// The Direct3D 11 bodies of the image draws: a graph at a point and stretched
// into a rectangle, each tile written as two triangles into the vertex batch,
// clipped to the draw area with the matching texture-coordinate shift.
#pragma once

struct GraphHandleData;

int Graphics_D3D11_DrawImage(int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph,
                             int transparent, int wholePixel);
int Graphics_D3D11_DrawImageStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                      GraphHandleData *graph, GraphHandleData *blendGraph, int flags, int wholePixel);
// The graph scaled and rotated (radians, clockwise on screen) about its centre, placed at the position.
int Graphics_D3D11_DrawImageRotated(int x, int y, float xF, float yF, GraphHandleData *graph,
                                    GraphHandleData *blendGraph, double scale, double angle, int flags);
int Graphics_D3D11_DrawImageRotatedF(float x, float y, float scale, float angle, GraphHandleData *graph,
                                     GraphHandleData *blendGraph, int flags);
