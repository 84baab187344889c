// Geometry the hardware back ends share for their one-colour shapes: the
// software renderer's pixels of boxes, frames, lines, filled quadrilaterals,
// circles and ovals, as back-end-neutral boxes, runs, triangles and spans.
// Each back end turns them into its own vertices and device calls.
#pragma once

#include <cstdint>
#include <vector>

#include "rezov/base/vector_math.h"
#include "rezov/soft/triangle.h"

struct ShapePoint {
    float x, y;
};

// The six vertices of the box l <= x < r, t <= y < b, cut to the draw area
// so that no coordinate beyond it reaches a batch: (l,t), (r,t), (l,b),
// (r,b), (l,b), (r,t).
void ShapeBoxPoints(ShapePoint out[6], int64_t l, int64_t t, int64_t r, int64_t b);

// The four sides of the one-pixel frame through the pixels (x1, y1) and
// (x2 - 1, y2 - 1), as the software renderer draws it whichever way round the
// corners are given: boxes {l, t, r, b} (top, right, left, bottom).
void BoxFrameSides(int x1, int y1, int x2, int y2, int64_t sides[4][4]);

// A straight (horizontal or vertical) line from a toward b, b not drawn, cut
// to the draw area: the ends along the line; false when nothing is left.
bool CutStraightLine(int x1, int y1, int x2, int y2, int64_t *a, int64_t *b);

// A slanted line's pixels as the software renderer steps them, cut to the
// draw area and gathered into straight runs along the major axis, handed to
// run in order: the run's row (x major) or column, its first and last pixel
// along the axis (first <= last).
struct SlantedRun {
    int fixed, from, to;
};
void SlantedLineRuns(int x1, int y1, int x2, int y2, void (*run)(void *, bool xMajor, const SlantedRun &),
                     void *context);

// The software's two triangles over a quadrilateral's corners cut to whole
// pixels: first, second and fourth corner, then third, fourth and second.
void QuadColourTriangles(const float corners[8], MemImgTriangleVertex first[3], MemImgTriangleVertex second[3]);

// The walks of the filled circle and the oval: span(row, left, right) with
// both ends included, point(x, y).
void CircleSpans(int cx, int cy, int r, void (*span)(void *, int, int, int), void *context);
void OvalWalk(int cx, int cy, int rx, int ry, bool fill, void (*span)(void *, int, int, int),
              void (*point)(void *, int, int), void *context);

// A walked shape's span cut to the area, once per row (rows holds a flag a
// row); false when it draws nothing. Marks the row drawn.
bool CutShapeSpan(const IntRect &area, std::vector<uint8_t> &rows, int row, int *left, int *right);
// Whether a walked shape's point lies inside the area.
inline bool ShapePointInside(const IntRect &area, int x, int y) {
    return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}
