#include "rezov/d3d11/shape_draw.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/shape_geometry.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/base_image.h"
#include "rezov/image/clip_rect.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/triangle.h"

namespace {

constexpr int kShapeFlags = 0x20;

struct Vertex0 {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(Vertex0) == 20);

using Point = ShapePoint;

bool NoContext() {
    return D3DObjects.device == nullptr;
}

// Unbinds the draw texture and brings the draw state in line for an untextured shape.
void PrepareShape() {
    if (D3D11State.drawTextureView != nullptr) {
        Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    }
    if (DrawSettings.stateChanged != 0 || D3D11State.stateChanged != 0 || D3D11State.lastFlags != kShapeFlags) {
        Graphics_D3D11_SetupDrawState(kShapeFlags);
    }
}

// Appends the points as vertices of the given topology; false when the batch refused them.
bool Append(int topology, const Point *points, int count, uint32_t colour) {
    uint8_t *at = Graphics_D3D11_ReserveBatchVertices(0, topology, count);
    if (at == nullptr) {
        return false;
    }
    const float z = DrawSettings.depth2D;
    for (int i = 0; i < count; ++i) {
        const Vertex0 v{points[i].x, points[i].y, z, 1.0f, colour};
        std::memcpy(at + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
    }
    return true;
}

// A slanted line takes the software renderer's pixels: its stepping, cut to
// the draw area, gathered into straight runs along the major axis, each drawn
// as a one-pixel span. The device's own line rule breaks ties between two
// rows (or columns) differently from one direction to another.
int DrawSlantedLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    std::vector<Point> points;
    SlantedLineRuns(
        x1, y1, x2, y2,
        [](void *self, bool xMajor, const SlantedRun &run) {
            auto &points = *static_cast<std::vector<Point> *>(self);
            const float a = static_cast<float>(run.from) + 0.1f;
            const float b = static_cast<float>(run.to) + 1.1f;
            const float f = static_cast<float>(run.fixed) + 0.2f;
            points.push_back(xMajor ? Point{a, f} : Point{f, a});
            points.push_back(xMajor ? Point{b, f} : Point{f, b});
        },
        &points);
    constexpr int kChunk = 2000;
    for (size_t at = 0; at < points.size(); at += kChunk) {
        const int count = static_cast<int>(std::min<size_t>(kChunk, points.size() - at));
        Append(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, points.data() + at, count, colour);
    }
    return 0;
}

} // namespace

uint32_t D3D11ShapeColour(uint32_t colour) {
    int red = 0, green = 0, blue = 0;
    GetScreenColorRGB(colour, &red, &green, &blue);
    const uint32_t vertex = D3D11Device.drawColour;
    const uint32_t high = (vertex >> 16) & 0xFF; // red in 0xAARRGGBB, blue in 0xAABBGGRR
    const uint32_t middle = (vertex >> 8) & 0xFF;
    const uint32_t low = vertex & 0xFF;
    const bool argb = DeviceCaps.vertexColourArgb != 0;
    uint32_t r = static_cast<uint32_t>(red) * (argb ? high : low) / 255;
    uint32_t g = static_cast<uint32_t>(green) * middle / 255;
    uint32_t b = static_cast<uint32_t>(blue) * (argb ? low : high) / 255;
    uint32_t alpha = vertex & 0xFF000000u;
    if (BlendModeRow(DrawSettings.blendMode) == 3) {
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

int Graphics_D3D11_FillBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoContext()) {
        return -1;
    }
    IntRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClipRect(&rect, &DrawSettings.drawArea);
    if (rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) {
        return 0;
    }
    PrepareShape();
    Point points[6];
    ShapeBoxPoints(points, rect.left, rect.top, rect.right, rect.bottom);
    Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, points, 6, D3D11ShapeColour(colour));
    return 0;
}

int Graphics_D3D11_DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoContext()) {
        return -1;
    }
    // The frame runs through the pixels (x1, y1) and (x2 - 1, y2 - 1), as the
    // software renderer draws it, whichever way round the corners are given.
    int64_t sides[4][4];
    BoxFrameSides(x1, y1, x2, y2, sides);
    PrepareShape();
    Point points[24];
    for (int i = 0; i < 4; ++i) {
        ShapeBoxPoints(points + 6 * i, sides[i][0], sides[i][1], sides[i][2], sides[i][3]);
    }
    Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, points, 24, D3D11ShapeColour(colour));
    return 0;
}

int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoContext()) {
        return -1;
    }
    if (x1 == x2 && y1 == y2) {
        return 0;
    }
    PrepareShape();
    const uint32_t shade = D3D11ShapeColour(colour);
    if (x1 != x2 && y1 != y2) {
        return DrawSlantedLine(x1, y1, x2, y2, shade);
    }
    // The run is cut to the draw area first, so that far ends never reach the batch.
    int64_t a = 0, b = 0;
    if (!CutStraightLine(x1, y1, x2, y2, &a, &b)) {
        return 0;
    }
    if (x1 == x2) {
        y1 = static_cast<int>(a);
        y2 = static_cast<int>(b);
    } else {
        x1 = static_cast<int>(a);
        x2 = static_cast<int>(b);
    }
    Point ends[2] = {{static_cast<float>(x1) + 0.5f, static_cast<float>(y1) + 0.5f},
                     {static_cast<float>(x2) + 0.5f, static_cast<float>(y2) + 0.5f}};
    // Straight lines are moved a tenth of a pixel back so that the first pixel
    // is drawn and the last is not, whichever way the line runs.
    if (x1 == x2) {
        const float nudge = y1 < y2 ? -0.1f : 0.1f;
        ends[0].y += nudge;
        ends[1].y += nudge;
    } else {
        const float nudge = x1 < x2 ? -0.1f : 0.1f;
        ends[0].x += nudge;
        ends[1].x += nudge;
    }
    Append(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, ends, 2, shade);
    return 0;
}

namespace {

// Fills a triangle with the software renderer's rows, each a one-pixel-high
// rectangle: the device's own fill rule and edge stepping differ from its
// walk by a pixel along the sides. The rectangles wind as the cull mode keeps
// them.
void FillRows(const MemImgTriangleVertex corners[3], uint32_t shade) {
    struct Rows {
        uint32_t shade;
        bool reversed;
        static void Span(void *self, int32_t y, int32_t x, int32_t count) {
            const Rows &rows = *static_cast<Rows *>(self);
            Point r[6];
            ShapeBoxPoints(r, x, y, int64_t{x} + count, int64_t{y} + 1);
            if (rows.reversed) {
                std::swap(r[1], r[2]);
                std::swap(r[4], r[5]);
            }
            Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, r, 6, rows.shade);
        }
    };
    Rows rows{shade, Transforms.cullMode == 2};
    MemImg_TriangleSpans(corners, DrawSettings.drawArea, nullptr, Rows::Span, &rows);
}

} // namespace

int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (NoContext()) {
        return -1;
    }
    PrepareShape();
    const uint32_t shade = D3D11ShapeColour(colour);
    if (fill == 0) {
        // The three sides as three lines, with the pixels of the line draw.
        Graphics_D3D11_DrawLine(x1, y1, x2, y2, colour);
        Graphics_D3D11_DrawLine(x2, y2, x3, y3, colour);
        Graphics_D3D11_DrawLine(x3, y3, x1, y1, colour);
        return 0;
    }
    const MemImgTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
    FillRows(corners, shade);
    return 0;
}

int Graphics_D3D11_DrawQuadColor(uint32_t colour, const float corners[8]) {
    if (NoContext()) {
        return -1;
    }
    PrepareShape();
    // The software's two triangles over the corners cut to whole pixels:
    // first, second and fourth corner, then third, fourth and second.
    MemImgTriangleVertex first[3], second[3];
    QuadColourTriangles(corners, first, second);
    const uint32_t shade = D3D11ShapeColour(colour);
    FillRows(first, shade);
    FillRows(second, shade);
    return 0;
}

namespace {

// Spans and points gathered for the device: the row table keeps a filled
// shape from drawing a row twice; everything is clipped to the draw area.
struct ShapeList {
    std::vector<Vertex0> vertices;
    std::vector<uint8_t> rows;
    IntRect area;
    uint32_t colour;
    float z;
    int topology;

    void Flush() {
        if (!vertices.empty()) {
            Graphics_D3D11_DrawUserVertices(0, topology, vertices.data(), static_cast<int>(vertices.size()));
            vertices.clear();
        }
    }
    void Add(float x, float y) {
        vertices.push_back({x, y, z, 1.0f, colour});
        if (vertices.size() >= 2000) {
            Flush();
        }
    }
    static void Span(void *self, int row, int left, int right) {
        ShapeList &s = *static_cast<ShapeList *>(self);
        if (!CutShapeSpan(s.area, s.rows, row, &left, &right)) {
            return;
        }
        s.Add(static_cast<float>(left) + 0.1f, static_cast<float>(row) + 0.2f);
        s.Add(static_cast<float>(right) + 1.1f, static_cast<float>(row) + 0.2f);
    }
    static void Point(void *self, int x, int y) {
        ShapeList &s = *static_cast<ShapeList *>(self);
        if (ShapePointInside(s.area, x, y)) {
            s.Add(static_cast<float>(x) + 0.1f, static_cast<float>(y) + 0.1f);
        }
    }
};

// The common start of the walked shapes: the batch drawn, the state set, the list ready.
bool StartWalkedShape(ShapeList &list, uint32_t colour, int topology) {
    Graphics_D3D11_FlushVertexBuffer(-1, 0);
    PrepareShape();
    list.area = DrawSettings.drawArea;
    list.colour = D3D11ShapeColour(colour);
    list.z = DrawSettings.depth2D;
    list.topology = topology;
    list.vertices.reserve(2000);
    if (topology == D3D11_PRIMITIVE_TOPOLOGY_LINELIST) {
        list.rows.assign(static_cast<size_t>(std::max(list.area.bottom, 0)), 0);
    }
    return true;
}

} // namespace

int Graphics_D3D11_DrawCircle(int x, int y, int radius, uint32_t colour, int) {
    if (NoContext()) {
        return -1;
    }
    ShapeList list;
    StartWalkedShape(list, colour, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    CircleSpans(x, y, radius, ShapeList::Span, &list);
    list.Flush();
    return 0;
}

int Graphics_D3D11_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    if (NoContext() || radiusX == 0 || radiusY == 0) {
        return -1;
    }
    ShapeList list;
    StartWalkedShape(list, colour, fill != 0 ? D3D11_PRIMITIVE_TOPOLOGY_LINELIST : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    OvalWalk(x, y, radiusX, radiusY, fill != 0, ShapeList::Span, ShapeList::Point, &list);
    list.Flush();
    return 0;
}
