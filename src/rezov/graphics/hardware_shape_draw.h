// The one-colour shape draws of the hardware back ends, written once over
// the shared shape geometry: filled box, one-pixel frame, one-pixel line,
// triangle, the filled quadrilateral of thick lines, and the walked circle
// and oval. A back end hands in a ShapeDrawDevice: its draw state, vertex
// colour, where it puts span ends and points, how it batches vertices and
// draws a walked shape's list.
#pragma once

#include <cstdint>

#include "rezov/graphics/shape_geometry.h"

// The untextured pre-transformed vertex of shapes (20 bytes).
struct ShapeVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(ShapeVertex) == 20);

struct ShapeDrawDevice {
    bool (*hasDevice)();
    // Unbinds the draw texture and brings the draw state in line for an untextured shape.
    void (*prepare)();
    // The vertex colour of a shape colour.
    uint32_t (*colour)(uint32_t colour);
    // The back end's primitive types.
    int triangleList, lineList, pointList;
    // Appends the points as vertices of the primitive type to the batch;
    // false when the batch refused them.
    bool (*append)(int primitiveType, const ShapePoint *points, int count, uint32_t colour);
    // The two line-list ends of a span of pixels from..to (both drawn) along
    // row (alongX) or column fixed.
    void (*spanEnds)(ShapePoint out[2], bool alongX, int64_t fixed, int64_t from, int64_t to);
    // Added to a pixel's coordinates for a point of a walked outline.
    float dotOffset;
    // Added to a straight line's pixel coordinates (before its tenth-of-a-pixel nudge).
    float straightCentre;
    // Around a walked shape: before the device check, after it, and once its
    // list is set up (each may be null).
    void (*beforeWalk)();
    void (*startWalk)();
    void (*walkReady)();
    // Draws a walked shape's list of vertices at once.
    void (*drawList)(int primitiveType, const ShapeVertex *vertices, int count);
};

// Writes the points as shape vertices of the colour at the draw depth into a
// batch's reserved room.
void WriteShapeVertices(uint8_t *at, const ShapePoint *points, int count, uint32_t colour);
// A span's two ends from its start and end along the axis and its place
// across it, for row (alongX) or column spans.
void PutSpanEnds(ShapePoint out[2], bool alongX, float from, float to, float across);

// The vertex colour of a shape: the screen colour's channels scaled by the
// draw colour's, its alpha kept, packed 0xAARRGGBB (argb) or 0xAABBGGRR.
// Under subtraction (when exactSubtraction) the software renderer's own
// amount at full strength.
uint32_t ShapeVertexColour(uint32_t colour, uint32_t drawColour, bool argb, bool exactSubtraction);

int HardwareShape_FillBox(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, uint32_t colour);
int HardwareShape_BoxFrame(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, uint32_t colour);
int HardwareShape_Line(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, uint32_t colour);
int HardwareShape_Triangle(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                           int fill);
int HardwareShape_QuadColour(const ShapeDrawDevice &d, uint32_t colour, const float corners[8]);
int HardwareShape_Circle(const ShapeDrawDevice &d, int x, int y, int radius, uint32_t colour);
int HardwareShape_Oval(const ShapeDrawDevice &d, int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);

// The entry points of the device D, with the table's signatures.
template <const ShapeDrawDevice &D> struct ShapeDrawEntries {
    static int FillBox(int x1, int y1, int x2, int y2, uint32_t colour) {
        return HardwareShape_FillBox(D, x1, y1, x2, y2, colour);
    }
    static int BoxFrame(int x1, int y1, int x2, int y2, uint32_t colour) {
        return HardwareShape_BoxFrame(D, x1, y1, x2, y2, colour);
    }
    static int Line(int x1, int y1, int x2, int y2, uint32_t colour) {
        return HardwareShape_Line(D, x1, y1, x2, y2, colour);
    }
    static int Triangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
        return HardwareShape_Triangle(D, x1, y1, x2, y2, x3, y3, colour, fill);
    }
    static int QuadColour(uint32_t colour, const float corners[8]) {
        return HardwareShape_QuadColour(D, colour, corners);
    }
    static int Circle(int x, int y, int radius, uint32_t colour, int) {
        return HardwareShape_Circle(D, x, y, radius, colour);
    }
    static int Oval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
        return HardwareShape_Oval(D, x, y, radiusX, radiusY, colour, fill);
    }
};
