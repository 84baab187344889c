// The public 2D drawing calls: shapes in one colour and the draws of a graph
// (at a point, stretched, rotated, transformed, mirrored, into a
// quadrilateral, tiled, a part of it, through a blend graph). Each runs the
// common checks of the draw state and then reaches the active hardware back
// end through the dispatch, or the software renderer.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/graphics/graph_tiling.h"

// A pre-transformed vertex of DrawVertexQuad2D (28 bytes).
struct Vertex2D {
    float x, y, z, rhw;
    uint8_t blue, green, red, alpha;
    float u, v;
};

// Textured quads of DrawGraphPolygon: per quad top-left, top-right,
// bottom-left and bottom-right, u and v as fractions of the texture.
struct GraphPolygon {
    int32_t quadCount;
    const GraphCorner *corners;
    DxHandleValue graph;
    int32_t transparent;
};

// Colours are values of the screen as GetScreenColor makes them.
int DrawColourLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness = 1);
int DrawColourThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int DrawColourBox(int x1, int y1, int x2, int y2, uint32_t colour, int fill);
int DrawColourBoxFilled(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawColourBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour);
// The filled circle of radius 10 around (16, 16).
int DrawColourCircle(uint32_t colour);
int DrawColourOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);
int DrawColourTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);

int DrawGraphAt(int x, int y, DxHandleValue graph, int transparent);
int DrawGraphAtF(float x, float y, DxHandleValue graph, int transparent);
int DrawGraphStretched(int x1, int y1, int x2, int y2, DxHandleValue graph, int transparent);
int DrawGraphStretchedF(float x1, float y1, float x2, float y2, DxHandleValue graph, int transparent);
int DrawGraphRotated(float x, float y, double scale, double angle, DxHandleValue graph);
int DrawGraphRotatedF(float x, float y, float scale, float angle, DxHandleValue graph);
int DrawGraphFlipped(int x, int y, DxHandleValue graph, int transparent, int mirrorX, int mirrorY);
int DrawGraphFlippedF(float x, float y, DxHandleValue graph, int transparent, int mirrorX, int mirrorY);
int DrawGraphTransformed(double x, double y, double centreX, double centreY, double scaleX, double scaleY, double angle,
                         DxHandleValue graph);
int DrawGraphTransformedF(float x, float y, float centreX, float centreY, float scaleX, float scaleY, float angle,
                          DxHandleValue graph);
// Corners top-left, top-right, bottom-left, bottom-right.
int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, DxHandleValue graph);
int DrawGraphTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                   DxHandleValue graph);
int DrawGraphPart(int x, int y, int sourceX, int sourceY, int width, int height, DxHandleValue graph, int transparent);
int DrawGraphPartF(int sourceX, int sourceY, float x, float y, int width, int height, DxHandleValue graph);
int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width, int height,
                            DxHandleValue graph);
int DrawGraphWithBlendGraph(DxHandleValue graph, DxHandleValue blendGraph, int border);
int DrawGraphPolygon(const GraphPolygon *polygon);
// graph -5 draws without texture.
int DrawVertexQuad2D(const Vertex2D vertices[4], DxHandleValue graph);

// 0 when the drawn graph may use the draw state's blend graph.
int CheckBlendGraphSize(const struct GraphHandleData *graph);
// Sine and cosine from the 65,536-entry table for |angle| <= 10, else exact.
void TableSinCos(float angle, float *sine, float *cosine);
