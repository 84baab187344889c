#include "rezov/d3d9/shape_draw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/shape_geometry.h"
#include "rezov/graphics/transforms.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/triangle.h"

namespace {

constexpr int kShapeFlags = 0x20;
constexpr int kListLength = 2000;

struct Vertex0 {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(Vertex0) == 20);

using Point = ShapePoint;

bool NoDevice() {
    return D3D9_IsDeviceValid() == 0;
}

// Appends the points as vertices of the given primitive type; false when the batch refused them.
bool Append(int primitiveType, const Point *points, int count, uint32_t colour) {
    // The untextured arrays hold 20-byte vertices; a batch left on a textured
    // kind is switched over first.
    if (D3D9Batch.textureKind != 0) {
        Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
        if (D3D9Batch.textureKind != 0) {
            return false;
        }
    }
    uint8_t *at = Graphics_D3D9_ReserveBatchVertices(primitiveType, count);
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

// A tenth of a pixel along and three tenths across keep span ends off the
// exact pixel centres and borders, where the rasterizer's tie rules for lines
// change with the direction and drop end pixels.
constexpr float kAlongNudge = 0.1f;
constexpr float kAcrossNudge = -0.3f;

// A span of pixels from..to (both drawn) along row or column fixed, as two
// line-list vertices: the start half a pixel before the first pixel's centre,
// the end half a pixel past the last one's, as the start-up calibration found
// them to land, both nudged.
void SpanEnds(Point *out, bool alongX, int64_t fixed, int64_t from, int64_t to) {
    const float a = static_cast<float>(from) + D3D9Centre.x + kAlongNudge;
    const float b = static_cast<float>(to) + 1.0f + D3D9Centre.y + kAlongNudge;
    const float f = static_cast<float>(fixed) + kAcrossNudge;
    out[0] = alongX ? Point{a, f} : Point{f, a};
    out[1] = alongX ? Point{b, f} : Point{f, b};
}

// A slanted line takes the software renderer's pixels: its stepping, cut to
// the draw area, gathered into straight runs along the major axis, each drawn
// as a one-pixel span.
int DrawSlantedLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    std::vector<Point> points;
    SlantedLineRuns(
        x1, y1, x2, y2,
        [](void *self, bool xMajor, const SlantedRun &run) {
            Point ends[2];
            SpanEnds(ends, xMajor, run.fixed, run.from, run.to);
            auto &points = *static_cast<std::vector<Point> *>(self);
            points.insert(points.end(), ends, ends + 2);
        },
        &points);
    for (size_t at = 0; at < points.size(); at += kListLength) {
        const int count = static_cast<int>(std::min<size_t>(kListLength, points.size() - at));
        Append(D3DPT_LINELIST, points.data() + at, count, colour);
    }
    return 0;
}

// Fills a triangle with the software renderer's rows, each a one-pixel-high
// box: the device's own fill rule and edge stepping differ from that walk by
// a pixel along the sides. The boxes wind as the cull mode keeps them.
void FillRows(const MemImgTriangleVertex corners[3], uint32_t shade) {
    struct Rows {
        uint32_t shade;
        bool reversed;
        static void Span(void *self, int32_t y, int32_t x, int32_t count) {
            const Rows &rows = *static_cast<Rows *>(self);
            if (!rows.reversed) {
                D3D9AppendShapeBox(x, y, int64_t{x} + count, int64_t{y} + 1, rows.shade);
                return;
            }
            const float l = static_cast<float>(x), r = static_cast<float>(int64_t{x} + count);
            const float t = static_cast<float>(y), b = static_cast<float>(int64_t{y} + 1);
            const Point box[6] = {{l, t}, {l, b}, {r, t}, {r, b}, {r, t}, {l, b}};
            Append(D3DPT_TRIANGLELIST, box, 6, rows.shade);
        }
    };
    Rows rows{shade, Transforms.cullMode == 2};
    MemImg_TriangleSpans(corners, DrawSettings.drawArea, nullptr, Rows::Span, &rows);
}

// Spans and points gathered for the device in lists of 2,000 vertices: the
// row table keeps a filled shape from drawing a row twice; everything is
// clipped to the draw area.
struct ShapeList {
    std::vector<Vertex0> vertices;
    std::vector<uint8_t> rows;
    IntRect area;
    uint32_t colour;
    float z;
    int primitiveType;

    void Flush() {
        if (vertices.empty()) {
            return;
        }
        Graphics_D3D9_BeginScene();
        const int count = static_cast<int>(vertices.size());
        D3D9Device_DrawPrimitiveUP(primitiveType, D3D9PrimitiveCount(primitiveType, count), vertices.data(),
                                   sizeof(Vertex0));
        ++D3D9Batch.drawCalls;
        vertices.clear();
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
        Point ends[2];
        SpanEnds(ends, true, row, left, right);
        s.Add(ends[0].x, ends[0].y);
        s.Add(ends[1].x, ends[1].y);
    }
    static void Dot(void *self, int x, int y) {
        ShapeList &s = *static_cast<ShapeList *>(self);
        if (ShapePointInside(s.area, x, y)) {
            s.Add(static_cast<float>(x) - 0.4f, static_cast<float>(y) - 0.4f);
        }
    }
};

// The common start of the walked shapes: the state set, the list ready and
// the untextured vertex format selected.
void StartWalkedShape(ShapeList &list, uint32_t colour, int primitiveType) {
    D3D9PrepareShape();
    list.area = DrawSettings.drawArea;
    list.colour = D3D9ShapeColour(colour);
    list.z = DrawSettings.depth2D;
    list.primitiveType = primitiveType;
    list.vertices.reserve(kListLength);
    if (primitiveType == D3DPT_LINELIST) {
        list.rows.assign(static_cast<size_t>(std::max(list.area.bottom, 0)), 0);
    }
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_SetVertexFormat(1);
}

} // namespace

uint32_t D3D9ShapeColour(uint32_t colour) {
    int red = 0, green = 0, blue = 0;
    GetScreenColorRGB(colour, &red, &green, &blue);
    const uint32_t vertex = Graphics_D3D9_DrawColour();
    uint32_t r = static_cast<uint32_t>(red) * ((vertex >> 16) & 0xFF) / 255;
    uint32_t g = static_cast<uint32_t>(green) * ((vertex >> 8) & 0xFF) / 255;
    uint32_t b = static_cast<uint32_t>(blue) * (vertex & 0xFF) / 255;
    uint32_t alpha = vertex & 0xFF000000u;
    if (BlendModeRow(DrawSettings.blendMode) == 3 && D3D9Device.blendOperation) {
        // The reverse subtraction takes away the software renderer's own
        // amount: each channel times the parameter, rounded down, red and
        // green without their lowest bit; at full strength, so the device
        // subtracts exactly it.
        const uint32_t p = alpha >> 24;
        r = static_cast<uint32_t>(MemImgMulTable[p][r]) & 0xFEu;
        g = static_cast<uint32_t>(MemImgMulTable[p][g]) & 0xFEu;
        b = static_cast<uint32_t>(MemImgMulTable[p][b]);
        alpha = 0xFF000000u;
    }
    return alpha | r << 16 | g << 8 | b;
}

void D3D9PrepareShape() {
    if (D3D9Selection.drawTexture != nullptr) {
        Graphics_D3D9_SetDrawTexture(nullptr);
    }
    if (DrawSettings.stateChanged != 0 || D3D9Cache.stateChanged != 0 ||
        D3D9Cache.lastFlags != static_cast<uint32_t>(kShapeFlags)) {
        Graphics_D3D9_SetupDrawState(kShapeFlags);
    }
}

bool D3D9AppendShapeBox(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t shade) {
    Point box[6];
    ShapeBoxPoints(box, l, t, r, b);
    return Append(D3DPT_TRIANGLELIST, box, 6, shade);
}

int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) {
        return -1;
    }
    // The frame runs through the pixels (x1, y1) and (x2 - 1, y2 - 1), as the
    // software renderer draws it, whichever way round the corners are given.
    int64_t sides[4][4];
    BoxFrameSides(x1, y1, x2, y2, sides);
    D3D9PrepareShape();
    const uint32_t shade = D3D9ShapeColour(colour);
    for (const auto &side : sides) {
        D3D9AppendShapeBox(side[0], side[1], side[2], side[3], shade);
    }
    return 0;
}

int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) {
        return -1;
    }
    if (x1 == x2 && y1 == y2) {
        return 0;
    }
    D3D9PrepareShape();
    const uint32_t shade = D3D9ShapeColour(colour);
    if (x1 != x2 && y1 != y2) {
        return DrawSlantedLine(x1, y1, x2, y2, shade);
    }
    // The run is cut to the draw area first, so that far ends never reach the batch.
    const bool vertical = x1 == x2;
    const int64_t across = vertical ? x1 : y1;
    int64_t a = 0, b = 0;
    if (!CutStraightLine(x1, y1, x2, y2, &a, &b)) {
        return 0;
    }
    // The ends sit on the pixel centres, both moved a tenth of a pixel back so
    // that the first pixel is drawn and the last is not, whichever way the
    // line runs.
    const float nudge = a < b ? -0.1f : 0.1f;
    const float from = static_cast<float>(a) + nudge, to = static_cast<float>(b) + nudge;
    const float fixed = static_cast<float>(across);
    const Point ends[2] = {vertical ? Point{fixed, from} : Point{from, fixed},
                           vertical ? Point{fixed, to} : Point{to, fixed}};
    Append(D3DPT_LINELIST, ends, 2, shade);
    return 0;
}

int Graphics_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (NoDevice()) {
        return -1;
    }
    D3D9PrepareShape();
    if (fill == 0) {
        // The three sides as three lines, with the pixels of the line draw.
        Graphics_D3D9_DrawLine(x1, y1, x2, y2, colour);
        Graphics_D3D9_DrawLine(x2, y2, x3, y3, colour);
        Graphics_D3D9_DrawLine(x3, y3, x1, y1, colour);
        return 0;
    }
    const MemImgTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
    FillRows(corners, D3D9ShapeColour(colour));
    return 0;
}

int Graphics_D3D9_DrawQuadColor(uint32_t colour, const float corners[8]) {
    if (NoDevice()) {
        return -1;
    }
    D3D9PrepareShape();
    // The software's two triangles over the corners cut to whole pixels:
    // first, second and fourth corner, then third, fourth and second.
    MemImgTriangleVertex first[3], second[3];
    QuadColourTriangles(corners, first, second);
    const uint32_t shade = D3D9ShapeColour(colour);
    FillRows(first, shade);
    FillRows(second, shade);
    return 0;
}

int Graphics_D3D9_DrawCircle(int x, int y, int radius, uint32_t colour, int) {
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    if (NoDevice()) {
        return -1;
    }
    ShapeList list;
    StartWalkedShape(list, colour, D3DPT_LINELIST);
    CircleSpans(x, y, radius, ShapeList::Span, &list);
    list.Flush();
    return 0;
}

int Graphics_D3D9_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    if (NoDevice() || radiusX == 0 || radiusY == 0) {
        return -1;
    }
    ShapeList list;
    StartWalkedShape(list, colour, fill != 0 ? D3DPT_LINELIST : D3DPT_POINTLIST);
    OvalWalk(x, y, radiusX, radiusY, fill != 0, ShapeList::Span, ShapeList::Dot, &list);
    list.Flush();
    return 0;
}
