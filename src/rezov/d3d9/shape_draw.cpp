#include "rezov/d3d9/shape_draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "rezov/base/float_to_int.h"
#include "rezov/d3d11/shape_draw.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/clip_rect.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/lines.h"
#include "rezov/soft/triangle.h"

namespace {

constexpr int kShapeFlags = 0x20;
constexpr int kListLength = 2000;

struct Vertex0 {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(Vertex0) == 20);

struct Point {
    float x, y;
};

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

// Cuts a straight run of pixels from a toward b (b itself not drawn) to the
// pixels low <= p < high, keeping its direction; false when nothing is left.
bool CutRun(int64_t &a, int64_t &b, int64_t low, int64_t high) {
    if (a < b) {
        a = std::max(a, low);
        b = std::min(b, high);
        return a < b;
    }
    a = std::min(a, high - 1);
    b = std::max(b, low - 1);
    return a > b;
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
    struct Runs {
        bool xMajor;
        bool open = false;
        int fixed = 0, from = 0, to = 0; // the run's row (or column) and its ends
        std::vector<Point> points;
        void Close() {
            if (!open) {
                return;
            }
            Point ends[2];
            SpanEnds(ends, xMajor, fixed, std::min(from, to), std::max(from, to));
            points.insert(points.end(), ends, ends + 2);
            open = false;
        }
        static void Pixel(void *self, int x, int y) {
            Runs &r = *static_cast<Runs *>(self);
            const int fixed = r.xMajor ? y : x;
            const int along = r.xMajor ? x : y;
            if (r.open && fixed == r.fixed) {
                r.to = along;
                return;
            }
            r.Close();
            r.open = true;
            r.fixed = fixed;
            r.from = r.to = along;
        }
    } runs;
    runs.xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
    MemImg_LinePixels(DrawSettings.drawArea, x1, y1, x2, y2, Runs::Pixel, &runs);
    runs.Close();
    for (size_t at = 0; at < runs.points.size(); at += kListLength) {
        const int count = static_cast<int>(std::min<size_t>(kListLength, runs.points.size() - at));
        Append(D3DPT_LINELIST, runs.points.data() + at, count, colour);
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
        if (row < s.area.top || row >= s.area.bottom || s.rows[static_cast<size_t>(row)] != 0 || right < s.area.left ||
            left >= s.area.right) {
            return;
        }
        Point ends[2];
        SpanEnds(ends, true, row, std::max(left, s.area.left), std::min(right, s.area.right - 1));
        s.Add(ends[0].x, ends[0].y);
        s.Add(ends[1].x, ends[1].y);
        s.rows[static_cast<size_t>(row)] = 1;
    }
    static void Dot(void *self, int x, int y) {
        ShapeList &s = *static_cast<ShapeList *>(self);
        if (x >= s.area.left && x < s.area.right && y >= s.area.top && y < s.area.bottom) {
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
    // Cut to the draw area so that no coordinate beyond it reaches the batch.
    const IntRect &area = DrawSettings.drawArea;
    const auto x = [&](int64_t v) { return static_cast<float>(std::clamp<int64_t>(v, area.left, area.right)); };
    const auto y = [&](int64_t v) { return static_cast<float>(std::clamp<int64_t>(v, area.top, area.bottom)); };
    const float fl = x(l), ft = y(t), fr = x(r), fb = y(b);
    const Point box[6] = {{fl, ft}, {fr, ft}, {fl, fb}, {fr, fb}, {fl, fb}, {fr, ft}};
    return Append(D3DPT_TRIANGLELIST, box, 6, shade);
}

int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoDevice()) {
        return -1;
    }
    // The frame runs through the pixels (x1, y1) and (x2 - 1, y2 - 1), as the
    // software renderer draws it, whichever way round the corners are given.
    const int64_t left = std::min<int64_t>(x1, int64_t{x2} - 1), right = std::max<int64_t>(x1, int64_t{x2} - 1) + 1;
    const int64_t top = std::min<int64_t>(y1, int64_t{y2} - 1), bottom = std::max<int64_t>(y1, int64_t{y2} - 1) + 1;
    D3D9PrepareShape();
    const uint32_t shade = D3D9ShapeColour(colour);
    D3D9AppendShapeBox(left, top, right, top + 1, shade);
    D3D9AppendShapeBox(right - 1, top + 1, right, bottom, shade);
    D3D9AppendShapeBox(left, top + 1, left + 1, bottom, shade);
    D3D9AppendShapeBox(left + 1, bottom - 1, right - 1, bottom, shade);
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
    const IntRect &area = DrawSettings.drawArea;
    const bool vertical = x1 == x2;
    int64_t a = vertical ? y1 : x1, b = vertical ? y2 : x2;
    const int64_t across = vertical ? x1 : y1;
    if ((vertical ? across < area.left || across >= area.right : across < area.top || across >= area.bottom) ||
        !CutRun(a, b, vertical ? area.top : area.left, vertical ? area.bottom : area.right)) {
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
    int x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = TruncateToInt(corners[k * 2]);
        y[k] = TruncateToInt(corners[k * 2 + 1]);
    }
    const uint32_t shade = D3D9ShapeColour(colour);
    const MemImgTriangleVertex first[3] = {{x[0], y[0], 0, 0}, {x[1], y[1], 0, 0}, {x[3], y[3], 0, 0}};
    const MemImgTriangleVertex second[3] = {{x[2], y[2], 0, 0}, {x[3], y[3], 0, 0}, {x[1], y[1], 0, 0}};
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
    D3D11CircleSpans(x, y, radius, ShapeList::Span, &list);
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
    D3D11OvalWalk(x, y, radiusX, radiusY, fill != 0, ShapeList::Span, ShapeList::Dot, &list);
    list.Flush();
    return 0;
}
