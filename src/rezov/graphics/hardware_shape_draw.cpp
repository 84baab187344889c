#include "rezov/graphics/hardware_shape_draw.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/transforms.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/triangle.h"

namespace {

constexpr int kListLength = 2000;

// A slanted line takes the software renderer's pixels: its stepping, cut to
// the draw area, gathered into straight runs along the major axis, each drawn
// as a one-pixel span. The device's own line rule breaks ties between two
// rows (or columns) differently from one direction to another.
int DrawSlantedLine(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, uint32_t colour) {
    struct Runs {
        const ShapeDrawDevice *d;
        std::vector<ShapePoint> points;
    } runs{&d, {}};
    SlantedLineRuns(
        x1, y1, x2, y2,
        [](void *self, bool xMajor, const SlantedRun &run) {
            auto &r = *static_cast<Runs *>(self);
            ShapePoint ends[2];
            r.d->spanEnds(ends, xMajor, run.fixed, run.from, run.to);
            r.points.insert(r.points.end(), ends, ends + 2);
        },
        &runs);
    for (size_t at = 0; at < runs.points.size(); at += kListLength) {
        const int count = static_cast<int>(std::min<size_t>(kListLength, runs.points.size() - at));
        d.append(d.lineList, runs.points.data() + at, count, colour);
    }
    return 0;
}

// Fills a triangle with the software renderer's rows, each a one-pixel-high
// box: the device's own fill rule and edge stepping differ from that walk by
// a pixel along the sides. The boxes wind as the cull mode keeps them.
void FillRows(const ShapeDrawDevice &d, const MemImgTriangleVertex corners[3], uint32_t shade) {
    struct Rows {
        const ShapeDrawDevice *d;
        uint32_t shade;
        bool reversed;
        static void Span(void *self, int32_t y, int32_t x, int32_t count) {
            const Rows &rows = *static_cast<Rows *>(self);
            ShapePoint r[6];
            ShapeBoxPoints(r, x, y, int64_t{x} + count, int64_t{y} + 1);
            if (rows.reversed) {
                std::swap(r[1], r[2]);
                std::swap(r[4], r[5]);
            }
            rows.d->append(rows.d->triangleList, r, 6, rows.shade);
        }
    };
    Rows rows{&d, shade, Transforms.cullMode == 2};
    MemImg_TriangleSpans(corners, DrawSettings.drawArea, nullptr, Rows::Span, &rows);
}

// Spans and points of a walked shape gathered in lists of 2,000 vertices:
// the row table keeps a filled shape from drawing a row twice; everything is
// clipped to the draw area.
struct ShapeList {
    const ShapeDrawDevice *d;
    std::vector<ShapeVertex> vertices;
    std::vector<uint8_t> rows;
    IntRect area;
    uint32_t colour;
    float z;
    int primitiveType;

    void Flush() {
        if (!vertices.empty()) {
            d->drawList(primitiveType, vertices.data(), static_cast<int>(vertices.size()));
            vertices.clear();
        }
    }
    void Add(float x, float y) {
        vertices.push_back({x, y, z, 1.0f, colour});
        if (vertices.size() >= kListLength) {
            Flush();
        }
    }
    static void Span(void *self, int row, int left, int right) {
        ShapeList &s = *static_cast<ShapeList *>(self);
        if (!CutShapeSpan(s.area, s.rows, row, &left, &right)) {
            return;
        }
        ShapePoint ends[2];
        s.d->spanEnds(ends, true, row, left, right);
        s.Add(ends[0].x, ends[0].y);
        s.Add(ends[1].x, ends[1].y);
    }
    static void Dot(void *self, int x, int y) {
        ShapeList &s = *static_cast<ShapeList *>(self);
        if (ShapePointInside(s.area, x, y)) {
            s.Add(static_cast<float>(x) + s.d->dotOffset, static_cast<float>(y) + s.d->dotOffset);
        }
    }
};

// The common start of the walked shapes: false without a device; otherwise
// the batch drawn, the state set and the list ready.
bool StartWalkedShape(const ShapeDrawDevice &d, ShapeList &list, uint32_t colour, int primitiveType) {
    if (d.beforeWalk != nullptr) {
        d.beforeWalk();
    }
    if (!d.hasDevice()) {
        return false;
    }
    if (d.startWalk != nullptr) {
        d.startWalk();
    }
    d.prepare();
    list.d = &d;
    list.area = DrawSettings.drawArea;
    list.colour = d.colour(colour);
    list.z = DrawSettings.depth2D;
    list.primitiveType = primitiveType;
    list.vertices.reserve(kListLength);
    if (primitiveType == d.lineList) {
        list.rows.assign(static_cast<size_t>(std::max(list.area.bottom, 0)), 0);
    }
    if (d.walkReady != nullptr) {
        d.walkReady();
    }
    return true;
}

} // namespace

void WriteShapeVertices(uint8_t *at, const ShapePoint *points, int count, uint32_t colour) {
    const float z = DrawSettings.depth2D;
    for (int i = 0; i < count; ++i) {
        const ShapeVertex v{points[i].x, points[i].y, z, 1.0f, colour};
        std::memcpy(at + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
    }
}

void PutSpanEnds(ShapePoint out[2], bool alongX, float from, float to, float across) {
    out[0] = alongX ? ShapePoint{from, across} : ShapePoint{across, from};
    out[1] = alongX ? ShapePoint{to, across} : ShapePoint{across, to};
}

uint32_t ShapeVertexColour(uint32_t colour, uint32_t drawColour, bool argb, bool exactSubtraction) {
    int red = 0, green = 0, blue = 0;
    GetScreenColorRGB(colour, &red, &green, &blue);
    const uint32_t high = (drawColour >> 16) & 0xFF; // red in 0xAARRGGBB, blue in 0xAABBGGRR
    const uint32_t middle = (drawColour >> 8) & 0xFF;
    const uint32_t low = drawColour & 0xFF;
    uint32_t r = static_cast<uint32_t>(red) * (argb ? high : low) / 255;
    uint32_t g = static_cast<uint32_t>(green) * middle / 255;
    uint32_t b = static_cast<uint32_t>(blue) * (argb ? low : high) / 255;
    uint32_t alpha = drawColour & 0xFF000000u;
    if (BlendModeRow(DrawSettings.blendMode) == 3 && exactSubtraction) {
        // Subtraction takes away the software renderer's own amount: each
        // channel times the parameter, rounded down, red and green without
        // their lowest bit; at full strength, so the device subtracts exactly it.
        const uint32_t p = alpha >> 24;
        r = static_cast<uint32_t>(MemImgMulTable[p][r]) & 0xFEu;
        g = static_cast<uint32_t>(MemImgMulTable[p][g]) & 0xFEu;
        b = static_cast<uint32_t>(MemImgMulTable[p][b]);
        alpha = 0xFF000000u;
    }
    return alpha | (argb ? r << 16 | g << 8 | b : b << 16 | g << 8 | r);
}

int HardwareShape_FillBox(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!d.hasDevice()) {
        return -1;
    }
    const IntRect &a = DrawSettings.drawArea;
    const int left = std::max(std::min(x1, x2), a.left), right = std::min(std::max(x1, x2), a.right);
    const int top = std::max(std::min(y1, y2), a.top), bottom = std::min(std::max(y1, y2), a.bottom);
    if (right <= left || bottom <= top) {
        return 0;
    }
    d.prepare();
    ShapePoint points[6];
    ShapeBoxPoints(points, left, top, right, bottom);
    d.append(d.triangleList, points, 6, d.colour(colour));
    return 0;
}

int HardwareShape_BoxFrame(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!d.hasDevice()) {
        return -1;
    }
    // The frame runs through the pixels (x1, y1) and (x2 - 1, y2 - 1), as the
    // software renderer draws it, whichever way round the corners are given.
    int64_t sides[4][4];
    BoxFrameSides(x1, y1, x2, y2, sides);
    d.prepare();
    const uint32_t shade = d.colour(colour);
    for (const auto &side : sides) {
        ShapePoint points[6];
        ShapeBoxPoints(points, side[0], side[1], side[2], side[3]);
        d.append(d.triangleList, points, 6, shade);
    }
    return 0;
}

int HardwareShape_Line(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!d.hasDevice()) {
        return -1;
    }
    if (x1 == x2 && y1 == y2) {
        return 0;
    }
    d.prepare();
    const uint32_t shade = d.colour(colour);
    if (x1 != x2 && y1 != y2) {
        return DrawSlantedLine(d, x1, y1, x2, y2, shade);
    }
    // The run is cut to the draw area first, so that far ends never reach the batch.
    const bool vertical = x1 == x2;
    const int64_t across = vertical ? x1 : y1;
    int64_t a = 0, b = 0;
    if (!CutStraightLine(x1, y1, x2, y2, &a, &b)) {
        return 0;
    }
    // Both ends moved a tenth of a pixel back so that the first pixel is
    // drawn and the last is not, whichever way the line runs.
    const float nudge = a < b ? -0.1f : 0.1f;
    const float from = (static_cast<float>(a) + d.straightCentre) + nudge;
    const float to = (static_cast<float>(b) + d.straightCentre) + nudge;
    const float fixed = static_cast<float>(across) + d.straightCentre;
    const ShapePoint ends[2] = {vertical ? ShapePoint{fixed, from} : ShapePoint{from, fixed},
                                vertical ? ShapePoint{fixed, to} : ShapePoint{to, fixed}};
    d.append(d.lineList, ends, 2, shade);
    return 0;
}

int HardwareShape_Triangle(const ShapeDrawDevice &d, int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                           int fill) {
    if (!d.hasDevice()) {
        return -1;
    }
    d.prepare();
    if (fill == 0) {
        // The three sides as three lines, with the pixels of the line draw.
        HardwareShape_Line(d, x1, y1, x2, y2, colour);
        HardwareShape_Line(d, x2, y2, x3, y3, colour);
        HardwareShape_Line(d, x3, y3, x1, y1, colour);
        return 0;
    }
    const MemImgTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
    FillRows(d, corners, d.colour(colour));
    return 0;
}

int HardwareShape_QuadColour(const ShapeDrawDevice &d, uint32_t colour, const float corners[8]) {
    if (!d.hasDevice()) {
        return -1;
    }
    d.prepare();
    // The software's two triangles over the corners cut to whole pixels:
    // first, second and fourth corner, then third, fourth and second.
    MemImgTriangleVertex first[3], second[3];
    QuadColourTriangles(corners, first, second);
    const uint32_t shade = d.colour(colour);
    FillRows(d, first, shade);
    FillRows(d, second, shade);
    return 0;
}

int HardwareShape_Circle(const ShapeDrawDevice &d, int x, int y, int radius, uint32_t colour) {
    ShapeList list;
    if (!StartWalkedShape(d, list, colour, d.lineList)) {
        return -1;
    }
    CircleSpans(x, y, radius, ShapeList::Span, &list);
    list.Flush();
    return 0;
}

int HardwareShape_Oval(const ShapeDrawDevice &d, int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    if (radiusX == 0 || radiusY == 0) {
        if (d.beforeWalk != nullptr) {
            d.beforeWalk();
        }
        return -1;
    }
    ShapeList list;
    if (!StartWalkedShape(d, list, colour, fill != 0 ? d.lineList : d.pointList)) {
        return -1;
    }
    OvalWalk(x, y, radiusX, radiusY, fill != 0, ShapeList::Span, ShapeList::Dot, &list);
    list.Flush();
    return 0;
}
