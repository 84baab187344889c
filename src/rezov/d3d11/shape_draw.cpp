#include "rezov/d3d11/shape_draw.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/base_image.h"
#include "rezov/image/clip_rect.h"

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

// The six vertices of the rectangle l..r x t..b: (l,t), (r,t), (l,b), (r,b), (l,b), (r,t).
void Rectangle(Point *out, int l, int t, int r, int b) {
    const float fl = static_cast<float>(l), ft = static_cast<float>(t);
    const float fr = static_cast<float>(r), fb = static_cast<float>(b);
    out[0] = {fl, ft};
    out[1] = {fr, ft};
    out[2] = {fl, fb};
    out[3] = {fr, fb};
    out[4] = {fl, fb};
    out[5] = {fr, ft};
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
    const uint32_t r = static_cast<uint32_t>(red) * (argb ? high : low) / 255;
    const uint32_t g = static_cast<uint32_t>(green) * middle / 255;
    const uint32_t b = static_cast<uint32_t>(blue) * (argb ? low : high) / 255;
    return (vertex & 0xFF000000u) | (argb ? r << 16 | g << 8 | b : b << 16 | g << 8 | r);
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
    const int left = std::min(x1, x2 - 1), right = std::max(x1, x2 - 1) + 1;
    const int top = std::min(y1, y2 - 1), bottom = std::max(y1, y2 - 1) + 1;
    x1 = left;
    x2 = right;
    y1 = top;
    y2 = bottom;
    PrepareShape();
    Point points[24];
    Rectangle(points, x1, y1, x2, y1 + 1);
    Rectangle(points + 6, x2 - 1, y1 + 1, x2, y2);
    Rectangle(points + 12, x1, y1 + 1, x1 + 1, y2);
    Rectangle(points + 18, x1 + 1, y2 - 1, x2 - 1, y2);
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
    Point ends[2] = {{static_cast<float>(x1) + 0.5f, static_cast<float>(y1) + 0.5f},
                     {static_cast<float>(x2) + 0.5f, static_cast<float>(y2) + 0.5f}};
    // Straight lines are moved a tenth of a pixel back so that the first pixel
    // is drawn and the last is not, whichever way the line runs.
    if (x1 == x2) {
        const float nudge = y1 < y2 ? -0.1f : 0.1f;
        ends[0].y += nudge;
        ends[1].y += nudge;
    } else if (y1 == y2) {
        const float nudge = x1 < x2 ? -0.1f : 0.1f;
        ends[0].x += nudge;
        ends[1].x += nudge;
    }
    Append(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, ends, 2, D3D11ShapeColour(colour));
    return 0;
}

int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (NoContext()) {
        return -1;
    }
    PrepareShape();
    const Point p1{static_cast<float>(x1), static_cast<float>(y1)};
    const Point p2{static_cast<float>(x2), static_cast<float>(y2)};
    const Point p3{static_cast<float>(x3), static_cast<float>(y3)};
    const uint32_t shade = D3D11ShapeColour(colour);
    if (fill == 0) {
        const Point lines[6] = {p1, p2, p2, p3, p3, p1};
        Append(D3D11_PRIMITIVE_TOPOLOGY_LINELIST, lines, 6, shade);
        return 0;
    }
    const int64_t c = static_cast<int64_t>(x2 - x1) * (y3 - y1) - static_cast<int64_t>(x3 - x1) * (y2 - y1);
    bool swap = false;
    if (Transforms.cullMode == 1) {
        swap = c <= 0;
    } else if (Transforms.cullMode == 2) {
        swap = c >= 0;
    }
    const Point triangle[3] = {p1, swap ? p3 : p2, swap ? p2 : p3};
    Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, triangle, 3, shade);
    return 0;
}

int Graphics_D3D11_DrawQuadColor(uint32_t colour, const float corners[8]) {
    if (NoContext()) {
        return -1;
    }
    PrepareShape();
    const Point p[4] = {
        {corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]}, {corners[6], corners[7]}};
    const Point quad[6] = {p[0], p[1], p[3], p[2], p[3], p[1]};
    Append(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad, 6, D3D11ShapeColour(colour));
    return 0;
}
