#include "rezov/d3d11/shape_draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "rezov/base/float_to_int.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/base_image.h"
#include "rezov/image/clip_rect.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/lines.h"
#include "rezov/soft/triangle.h"

namespace {

constexpr int kShapeFlags = 0x20;

struct Vertex0 {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(Vertex0) == 20);

struct Point {
    float x, y;
};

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

// The six vertices of the rectangle l..r x t..b, cut to the draw area so that
// no coordinate beyond it reaches the batch: (l,t), (r,t), (l,b), (r,b), (l,b), (r,t).
void Rectangle(Point *out, int64_t l, int64_t t, int64_t r, int64_t b) {
    const IntRect &area = DrawSettings.drawArea;
    const auto x = [&](int64_t v) { return static_cast<float>(std::clamp<int64_t>(v, area.left, area.right)); };
    const auto y = [&](int64_t v) { return static_cast<float>(std::clamp<int64_t>(v, area.top, area.bottom)); };
    const float fl = x(l), ft = y(t), fr = x(r), fb = y(b);
    out[0] = {fl, ft};
    out[1] = {fr, ft};
    out[2] = {fl, fb};
    out[3] = {fr, fb};
    out[4] = {fl, fb};
    out[5] = {fr, ft};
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

// A slanted line takes the software renderer's pixels: its stepping, cut to
// the draw area, gathered into straight runs along the major axis, each drawn
// as a one-pixel span. The device's own line rule breaks ties between two
// rows (or columns) differently from one direction to another.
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
            const float a = static_cast<float>(std::min(from, to)) + 0.1f;
            const float b = static_cast<float>(std::max(from, to)) + 1.1f;
            const float f = static_cast<float>(fixed) + 0.2f;
            points.push_back(xMajor ? Point{a, f} : Point{f, a});
            points.push_back(xMajor ? Point{b, f} : Point{f, b});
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
    constexpr int kChunk = 2000;
    for (size_t at = 0; at < runs.points.size(); at += kChunk) {
        const int count = static_cast<int>(std::min<size_t>(kChunk, runs.points.size() - at));
        Append(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, runs.points.data() + at, count, colour);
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
    Rectangle(points, rect.left, rect.top, rect.right, rect.bottom);
    Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, points, 6, D3D11ShapeColour(colour));
    return 0;
}

int Graphics_D3D11_DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NoContext()) {
        return -1;
    }
    // The frame runs through the pixels (x1, y1) and (x2 - 1, y2 - 1), as the
    // software renderer draws it, whichever way round the corners are given.
    const int64_t left = std::min<int64_t>(x1, int64_t{x2} - 1), right = std::max<int64_t>(x1, int64_t{x2} - 1) + 1;
    const int64_t top = std::min<int64_t>(y1, int64_t{y2} - 1), bottom = std::max<int64_t>(y1, int64_t{y2} - 1) + 1;
    PrepareShape();
    Point points[24];
    Rectangle(points, left, top, right, top + 1);
    Rectangle(points + 6, right - 1, top + 1, right, bottom);
    Rectangle(points + 12, left, top + 1, left + 1, bottom);
    Rectangle(points + 18, left + 1, bottom - 1, right - 1, bottom);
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
    const IntRect &area = DrawSettings.drawArea;
    int64_t a = x1 == x2 ? y1 : x1, b = x1 == x2 ? y2 : x2;
    const int64_t across = x1 == x2 ? x1 : y1;
    if ((x1 == x2 ? across < area.left || across >= area.right : across < area.top || across >= area.bottom) ||
        !CutRun(a, b, x1 == x2 ? area.top : area.left, x1 == x2 ? area.bottom : area.right)) {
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
            Rectangle(r, x, y, int64_t{x} + count, int64_t{y} + 1);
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
    int x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = TruncateToInt(corners[k * 2]);
        y[k] = TruncateToInt(corners[k * 2 + 1]);
    }
    const uint32_t shade = D3D11ShapeColour(colour);
    const MemImgTriangleVertex first[3] = {{x[0], y[0], 0, 0}, {x[1], y[1], 0, 0}, {x[3], y[3], 0, 0}};
    const MemImgTriangleVertex second[3] = {{x[2], y[2], 0, 0}, {x[3], y[3], 0, 0}, {x[1], y[1], 0, 0}};
    FillRows(first, shade);
    FillRows(second, shade);
    return 0;
}

namespace {

// The oval walk's state: a along the larger radius, b along the other.
struct OvalWalk {
    int64_t a, b, q, d, e, r, big;
    // One step; answers whether b moved on (carried) and sets decreased when a moved.
    bool Step(bool *decreased) {
        bool carried = false;
        *decreased = false;
        const auto carry = [&] {
            q += r;
            if (q >= big) {
                ++b;
                q -= big;
                carried = true;
            }
        };
        if (d < 0) {
            carry();
            e += 4 * b;
            d += 4 * b + 2;
        } else {
            --a;
            *decreased = true;
            if (e < 0) {
                carry();
                d += 4 * (b - a) + 2;
                e += 4 * (b - a) + 2;
            } else {
                d -= 4 * a;
                e += 2 - 4 * a;
            }
        }
        return carried;
    }
};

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
        if (row < s.area.top || row >= s.area.bottom || s.rows[static_cast<size_t>(row)] != 0 || right < s.area.left ||
            left >= s.area.right) {
            return;
        }
        left = std::max(left, s.area.left);
        right = std::min(right, s.area.right - 1);
        s.Add(static_cast<float>(left) + 0.1f, static_cast<float>(row) + 0.2f);
        s.Add(static_cast<float>(right) + 1.1f, static_cast<float>(row) + 0.2f);
        s.rows[static_cast<size_t>(row)] = 1;
    }
    static void Point(void *self, int x, int y) {
        ShapeList &s = *static_cast<ShapeList *>(self);
        if (x >= s.area.left && x < s.area.right && y >= s.area.top && y < s.area.bottom) {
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

void D3D11CircleSpans(int cx, int cy, int r, void (*span)(void *, int, int, int), void *context) {
    int x = 0, y = r, d = 3 - 2 * r;
    while (y >= x) {
        span(context, cy + x, cx - y, cx + y);
        span(context, cy - x, cx - y, cx + y);
        if (d >= 0) {
            span(context, cy + y, cx - x, cx + x);
            span(context, cy - y, cx - x, cx + x);
            d += 4 * (x - y) + 10;
            --y;
        } else {
            d += 4 * x + 6;
        }
        ++x;
    }
}

void D3D11OvalWalk(int cx, int cy, int rx, int ry, bool fill, void (*span)(void *, int, int, int),
                   void (*point)(void *, int, int), void *context) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    const bool wide = rx >= ry;
    const int64_t big = wide ? rx : ry;
    const int64_t small = wide ? ry : rx;
    OvalWalk w{big, 0, 0, 3 - 2 * big, 3 - 4 * big, small, big * big / small};
    const auto X = [](int64_t v) { return static_cast<int>(v); };
    bool decreased = false;
    if (fill && wide) {
        span(context, cy, X(cx - big), X(cx + big));
        bool carried = w.Step(&decreased) || decreased;
        while (w.a >= 0) {
            if (carried) {
                span(context, X(cy + w.b), X(cx - w.a), X(cx + w.a));
                span(context, X(cy - w.b), X(cx - w.a), X(cx + w.a));
            }
            carried = w.Step(&decreased);
        }
    } else if (fill) {
        w.Step(&decreased);
        while (w.a >= 0) {
            if (w.d >= 0) {
                span(context, X(cy - w.a), X(cx - w.b), X(cx + w.b));
                span(context, X(cy + w.a), X(cx - w.b), X(cx + w.b));
            }
            w.Step(&decreased);
        }
    } else if (wide) {
        point(context, X(cx - big), cy);
        point(context, X(cx + big), cy);
        bool moved = w.Step(&decreased) || decreased;
        while (w.a > 0) {
            if (moved) {
                point(context, X(cx - w.a), X(cy + w.b));
                point(context, X(cx + w.a), X(cy + w.b));
                point(context, X(cx - w.a), X(cy - w.b));
                point(context, X(cx + w.a), X(cy - w.b));
            }
            moved = w.Step(&decreased) || decreased;
        }
        point(context, cx, X(cy - w.b));
        point(context, cx, X(cy + w.b));
    } else {
        point(context, cx, X(cy - big));
        point(context, cx, X(cy + big));
        bool moved = w.Step(&decreased) || decreased;
        while (w.a > 0) {
            if (moved) {
                point(context, X(cx + w.b), X(cy - w.a));
                point(context, X(cx + w.b), X(cy + w.a));
                point(context, X(cx - w.b), X(cy - w.a));
                point(context, X(cx - w.b), X(cy + w.a));
            }
            moved = w.Step(&decreased) || decreased;
        }
        point(context, X(cx - w.b), cy);
        point(context, X(cx + w.b), cy);
    }
}

int Graphics_D3D11_DrawCircle(int x, int y, int radius, uint32_t colour, int) {
    if (NoContext()) {
        return -1;
    }
    ShapeList list;
    StartWalkedShape(list, colour, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    D3D11CircleSpans(x, y, radius, ShapeList::Span, &list);
    list.Flush();
    return 0;
}

int Graphics_D3D11_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    if (NoContext() || radiusX == 0 || radiusY == 0) {
        return -1;
    }
    ShapeList list;
    StartWalkedShape(list, colour, fill != 0 ? D3D11_PRIMITIVE_TOPOLOGY_LINELIST : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    D3D11OvalWalk(x, y, radiusX, radiusY, fill != 0, ShapeList::Span, ShapeList::Point, &list);
    list.Flush();
    return 0;
}
