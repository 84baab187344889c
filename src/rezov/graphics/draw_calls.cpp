/*
 * Implements the 2D draw entry points: coloured lines, boxes, circles, ovals and triangles, plus
 * graph draws (plain, stretched, rotated, flipped, transformed, quadrilateral, tiled, partial,
 * polygon and raw vertex quads). Most calls first return 0 on an empty draw area and wait while
 * the window is inactive. They then look up the graph record and hand a bounds lambda and a draw
 * lambda to Dispatch. Dispatch chooses nothing itself; each draw lambda calls the platform back
 * end when the hardware way is in use, else a MEMIMG routine on the software target. Several
 * entries only reshape their arguments and forward: flipped draws become stretched ones, and
 * transformed draws become flipped, stretched, rotated or quad draws. All shared state lives in
 * DrawSettings, GraphicsScreen and SoftwareScreens.
 */
#include "rezov/graphics/draw_calls.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "rezov/base/base_math.h"
#include "rezov/base/float_to_int.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/soft/circle_oval.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/fill_box.h"
#include "rezov/soft/image_draw.h"
#include "rezov/soft/lines.h"
#include "rezov/soft/rotated_draw.h"
#include "rezov/soft/scaled_draw.h"
#include "rezov/soft/triangle.h"
#include "rezov/window/library_start.h"
#include "rezov/window/message_pump.h"

namespace {

constexpr DxHandleValue kNoTexture = -5;

struct PointF {
    float x, y;
};

// Float positions become pixels by truncation toward zero.
int Trunc(float value) {
    return TruncateToInt(value);
}

// Each edge is clamped on its own, so a rectangle wholly outside collapses onto the area's border.
// For example, with an area of x 0..640, left 700 and right 800 both become 640.
IntRect ClampToDrawArea(IntRect rect) {
    const IntRect &area = DrawSettings.drawArea;
    rect.left = std::clamp(rect.left, area.left, area.right);
    rect.right = std::clamp(rect.right, area.left, area.right);
    rect.top = std::clamp(rect.top, area.top, area.bottom);
    rect.bottom = std::clamp(rect.bottom, area.top, area.bottom);
    return rect;
}

// Only the hardware way uses the projection; software draws never start it.
void Begin2DIfNeeded(bool hardwareWay) {
    if (hardwareWay && !DrawSettings.projection2D) {
        Begin2DProjection();
    }
}

// Inverts the rectangle through the device's subtract row: d becomes 1 - d.
void InvertRect(const IntRect &rect) {
    // Brightness is forced to white so the fill colour reaches the target unscaled. The saved
    // packed value is then restored by channel, e.g. 0x80FF40 gives back 128, 255, 64.
    const uint32_t bright = DrawSettings.bright;
    if (bright != 0xFFFFFF) {
        SetDrawBrightRGB(255, 255, 255);
    }
    SetBlendModeParam(3, 255);
    Graphics_Platform_FillBox(rect.left, rect.top, rect.right, rect.bottom, 0xFFFFFFFF);
    SetDrawBrightRGB((bright >> 16) & 0xFF, (bright >> 8) & 0xFF, bright & 0xFF);
}

// The last steps of every call: the 2D projection, then the draw, bracketed
// by the mask while masked drawing is active and by the subtract emulation
// when the device has no subtract blending.
template <class Bounds, class Draw> int Dispatch(bool hardwareWay, Bounds bounds, Draw draw) {
    // The draw is counted even when a software draw later finds no target.
    Begin2DIfNeeded(hardwareWay);
    GraphicsScreen.drawCallCount += 1;
    // The bounds lambda is only evaluated on this slower path, so cheap calls never compute a
    // rectangle.
    const bool emulate = hardwareWay && DrawSettings.blendMode == 3 && !DeviceCaps.blendOperation;
    const bool mask = DrawSettings.maskInUse != 0;
    if (!emulate && !mask) {
        return draw();
    }
    const IntRect rect = ClampToDrawArea(bounds());
    if (mask) {
        BeginMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
    }
    int result = 0;
    if (emulate) {
        // The caller's blend parameter is kept, because InvertRect replaces it with 255. Mode 3 is
        // set back last so the settings read the same after the call as before.
        const int param = DrawSettings.blendParam;
        InvertRect(rect);
        SetBlendModeParam(5, param);
        result = draw();
        InvertRect(rect);
        SetBlendModeParam(3, param);
    } else {
        result = draw();
    }
    if (mask) {
        // The same clamped rectangle is passed to both begin and end, so the mask work area
        // matches on both sides.
        EndMaskedDraw(rect.left, rect.top, rect.right, rect.bottom);
    }
    return result;
}

// The mask bracket alone, for the draws that handle no subtract emulation.
class MaskBracket {
public:
    explicit MaskBracket(const IntRect &rect) : rect_(ClampToDrawArea(rect)), on_(DrawSettings.maskInUse != 0) {
        if (on_) {
            BeginMaskedDraw(rect_.left, rect_.top, rect_.right, rect_.bottom);
        }
    }
    ~MaskBracket() {
        if (on_) {
            EndMaskedDraw(rect_.left, rect_.top, rect_.right, rect_.bottom);
        }
    }
    MaskBracket(const MaskBracket &) = delete;
    MaskBracket &operator=(const MaskBracket &) = delete;

private:
    IntRect rect_;
    bool on_;
};

// Steps 2 and 3 of the common path; false when the call ends with 0.
bool ReadyToDraw() {
    // An empty draw area is not an error: the call reports success without drawing.
    if (DrawSettings.emptyArea) {
        return false;
    }
    WaitWhileInactive();
    return true;
}

// A null return makes every software draw a silent no-op that still returns 0.
MEMIMG *SoftTarget() {
    MEMIMG *target = SoftwareScreens.target;
    return target != nullptr && MemImg_IsValid(target) ? target : nullptr;
}

const MEMIMG *SoftBlendGraph() {
    return DrawSettings.blendGraph > 0 ? DrawSettings.softBlendGraph : nullptr;
}

// Steps 4 to 6 for a graph: its record, or null with *result -1.
GraphHandleData *GraphToDraw(DxHandleValue handle, bool checkBlend, bool updateMovie, int *result) {
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr || graph->image == nullptr) {
        *result = -1;
        return nullptr;
    }
    if (DrawSettings.blendGraph > 0) {
        GetGraphHandleData(DrawSettings.blendGraph);
        if (checkBlend && CheckBlendGraphSize(graph) != 0) {
            *result = -1;
            return nullptr;
        }
    }
    if (updateMovie && graph->image->movie != -1 && GetGraphMovieLink().updateFrame != nullptr) {
        GetGraphMovieLink().updateFrame(graph->image->movie);
        // The frame update may have moved nothing, but the record is read afresh.
        graph = GetGraphHandleData(handle);
        if (graph == nullptr) {
            *result = -1;
            return nullptr;
        }
    }
    return graph;
}

// Graph draws choose hardware or software per graph, by whether its image has a texture. Primitive
// draws ask IsHardwareInUse instead.
bool IsHardwareGraph(const GraphHandleData *graph) {
    return graph->image->format.texture != 0;
}

GraphHandleData *BlendGraphData() {
    return DrawSettings.blendGraph > 0 ? GetGraphHandleData(DrawSettings.blendGraph) : nullptr;
}

// uv holds three u,v pairs in texel units of the texture. The blend graph is only applied to
// textured triangles.
void SoftTriangle(const MEMIMG *texture, PointF a, PointF b, PointF c, const int uv[6], int transparent,
                  uint32_t colour) {
    MEMIMG *target = SoftTarget();
    if (target == nullptr) {
        return;
    }
    const MemImgTriangleVertex vertices[3] = {{Trunc(a.x), Trunc(a.y), uv[0], uv[1]},
                                              {Trunc(b.x), Trunc(b.y), uv[2], uv[3]},
                                              {Trunc(c.x), Trunc(c.y), uv[4], uv[5]}};
    MemImg_DrawTriangle(target, texture, vertices, transparent, texture != nullptr ? SoftBlendGraph() : nullptr,
                        colour);
}

// Two textured triangles over the corners top-left, top-right, bottom-left, bottom-right.
void SoftDrawGraphQuad(const GraphHandleData *graph, const PointF p[4], int transparent) {
    const int w = graph->width;
    const int h = graph->height;
    const int first[6] = {0, 0, w, 0, 0, h};
    const int second[6] = {w, 0, 0, h, w, h};
    SoftTriangle(&graph->view, p[0], p[1], p[2], first, transparent, 0);
    SoftTriangle(&graph->view, p[1], p[2], p[3], second, transparent, 0);
}

void SoftDrawGraphStretched(const GraphHandleData *graph, const IntRect &rect, int transparent) {
    if (MEMIMG *target = SoftTarget()) {
        MemImg_DrawImageScaled(target, &graph->view, &rect, transparent, SoftBlendGraph());
    }
}

void SoftLines(const MemImgLineRecord *lines, int count) {
    if (MEMIMG *target = SoftTarget()) {
        MemImg_DrawLineList(target, lines, count);
    }
}

// Minima start at 0x0FFFFFFF and maxima at 0. Each side is widened and then truncated. For
// example, points (10.5,20) and (30,40.9) widened by 1 give {9, 19, 31, 41}.
IntRect BoundsOf(const PointF *points, int count, float widen) {
    float minX = static_cast<float>(0x0FFFFFFF), minY = minX, maxX = 0.0f, maxY = 0.0f;
    for (int i = 0; i < count; ++i) {
        minX = std::min(minX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxX = std::max(maxX, points[i].x);
        maxY = std::max(maxY, points[i].y);
    }
    return {Trunc(minX - widen), Trunc(minY - widen), Trunc(maxX + widen), Trunc(maxY + widen)};
}

// The quadrilateral draw of a graph: DrawGraphQuad and the transformed draws.
int DrawQuadBody(const PointF p[4], DxHandleValue handle, int flags) {
    if (!ReadyToDraw()) {
        return 0;
    }
    int result = 0;
    GraphHandleData *graph = GraphToDraw(handle, true, true, &result);
    if (graph == nullptr) {
        return result;
    }
    const bool hardware = IsHardwareGraph(graph);
    // The triangles fill their last column and row too, so the rectangle
    // reaches one past the corners' maxima.
    const auto bounds = [&] {
        IntRect rect = BoundsOf(p, 4, 0.0f);
        rect.right += 1;
        rect.bottom += 1;
        return rect;
    };
    return Dispatch(hardware, bounds, [&] {
        if (hardware) {
            const float corners[8] = {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y};
            return Graphics_Platform_DrawImageQuad(corners, graph, BlendGraphData(), flags);
        }
        SoftDrawGraphQuad(graph, p, 1);
        return 0;
    });
}

// Rotation of (x, y) by the angle, clockwise on a y-down target.
PointF Rotate(double x, double y, double sine, double cosine) {
    return {static_cast<float>(x * cosine - y * sine), static_cast<float>(x * sine + y * cosine)};
}

// Integer halves split an odd size unevenly, e.g. width 5 gives x offsets -2 and 3. Bit 0 of i
// picks the x offset and bit 1 picks the y offset. The result is widened by 5 pixels on every
// side.
IntRect RotatedBounds(const GraphHandleData *graph, float x, float y, double scale, double sine, double cosine) {
    const int w = graph->width;
    const int h = graph->height;
    const double xs[2] = {static_cast<double>(-(w / 2)), static_cast<double>(w - w / 2)};
    const double ys[2] = {static_cast<double>(-(h / 2)), static_cast<double>(h - h / 2)};
    PointF corners[4];
    for (int i = 0; i < 4; ++i) {
        const PointF r = Rotate(xs[i & 1], ys[i >> 1], sine, cosine);
        corners[i] = {static_cast<float>(r.x * scale + x), static_cast<float>(r.y * scale + y)};
    }
    return BoundsOf(corners, 4, 5.0f);
}

} // namespace

// Only the software way needs the blend graph to cover the drawn graph. For example, a 64x64 blend
// graph with a 128x32 graph gives -1 because its width is too small.
int CheckBlendGraphSize(const GraphHandleData *graph) {
    if (IsHardwareInUse()) {
        return 0;
    }
    if (DrawSettings.blendGraph <= 0) {
        return -1;
    }
    const GraphHandleData *blend = GetGraphHandleData(DrawSettings.blendGraph);
    if (blend == nullptr || blend->width < graph->width || blend->height < graph->height) {
        return -1;
    }
    return 0;
}

void TableSinCos(float angle, float *sine, float *cosine) {
    // Beyond ±10 the exact routine is used; inside that range the result comes from SinTable.
    if (angle > 10.0f || angle < -10.0f) {
        SinCosF(sine, cosine, angle);
        return;
    }
    // Adding 1.5 x 2^23 leaves the product rounded to an integer in the low bits.
    const float shifted = angle * 10430.378f + 12582912.0f;
    // The low 16 bits index SinTable. At angle 0 the sum is exactly 12582912.0f, whose low 16 bits
    // are 0, so sine reads entry 0. The cosine reads the entry 16384 further on, wrapping within
    // 16 bits.
    const uint32_t index = std::bit_cast<uint32_t>(shifted) & 0xFFFF;
    *sine = SinTable[index];
    *cosine = SinTable[(index + 16384) & 0xFFFF];
}

int DrawColourLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    // Thicknesses of 0 and 1 both take the one-pixel path below. Only thicker lines become boxes
    // or quads.
    if (thickness > 1) {
        return DrawColourThickLine(x1, y1, x2, y2, colour, thickness);
    }
    if (!ReadyToDraw()) {
        return 0;
    }
    const bool hardware = IsHardwareInUse();
    const int t = thickness;
    return Dispatch(
        hardware,
        [&] {
            // The bounds grow by the thickness on every side, plus one on the exclusive right and
            // bottom.
            return IntRect{std::min(x1, x2) - t, std::min(y1, y2) - t, std::max(x1, x2) + t + 1,
                           std::max(y1, y2) + t + 1};
        },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawLine(x1, y1, x2, y2, colour);
            }
            if (MEMIMG *target = SoftTarget()) {
                MemImg_DrawLine(target, x1, y1, x2, y2, colour);
            }
            return 0;
        });
}

int DrawColourThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    const int half = thickness / 2;
    // An odd thickness on a vertical or horizontal line is drawn as a box centred on the line. For
    // example, thickness 3 at x=10 covers columns 9 to 11 (box right edge 12).
    if (thickness % 2 == 1 && x1 == x2) {
        return DrawColourBox(x1 - half, y1, x1 + thickness - half, y2, colour, 1);
    }
    if (thickness % 2 == 1 && y1 == y2) {
        return DrawColourBox(x1, y1 - half, x2, y1 + thickness - half, colour, 1);
    }
    WaitWhileInactive();
    const bool hardware = IsHardwareInUse();
    Begin2DIfNeeded(hardware);
    const float dx = static_cast<float>(x2 - x1);
    const float dy = static_cast<float>(y2 - y1);
    const float length = std::sqrt(dx * dx + dy * dy);
    // A zero-length line cannot give a direction, so nothing is drawn or counted.
    if (!(length > 0.0f)) {
        return 0;
    }
    // (ox, oy) is the perpendicular of the line scaled to half the thickness. For thickness 4 from
    // (0,0) to (0,10), this gives ox 2 and oy 0, and the corners are (2,0), (2,10), (-2,10),
    // (-2,0).
    const float ox = static_cast<float>(y2 - y1) * (static_cast<float>(thickness) / 2.0f) / length;
    const float oy = static_cast<float>(x1 - x2) * (static_cast<float>(thickness) / 2.0f) / length;
    const PointF p[4] = {{x1 + ox, y1 + oy}, {x2 + ox, y2 + oy}, {x2 - ox, y2 - oy}, {x1 - ox, y1 - oy}};
    GraphicsScreen.drawCallCount += 1;
    // While masking is active a software draw lands in the mask's work image,
    // so the line needs the bracket as every other call has it.
    const MaskBracket bracket(BoundsOf(p, 4, 1.0f));
    if (hardware) {
        const float corners[8] = {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y};
        return Graphics_Platform_DrawQuadColour(colour, corners);
    }
    // Here p runs round the quad in order, so the two triangles split it along the p[1] to p[3]
    // diagonal.
    const int none[6] = {0, 0, 0, 0, 0, 0};
    SoftTriangle(nullptr, p[0], p[1], p[3], none, 0, colour);
    SoftTriangle(nullptr, p[2], p[3], p[1], none, 0, colour);
    return 0;
}

int DrawColourBox(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
    // Any nonzero fill selects the filled box.
    return fill ? DrawColourBoxFilled(x1, y1, x2, y2, colour) : DrawColourBoxFrame(x1, y1, x2, y2, colour);
}

int DrawColourBoxFilled(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!ReadyToDraw()) {
        return 0;
    }
    const bool hardware = IsHardwareInUse();
    return Dispatch(
        hardware,
        [&] {
            return IntRect{x1, y1, x2, y2};
        },
        [&] {
            if (hardware) {
                return Graphics_Platform_FillBox(x1, y1, x2, y2, colour);
            }
            if (MEMIMG *target = SoftTarget()) {
                const IntRect rect = {x1, y1, x2, y2};
                MemImg_FillBox(target, &rect, colour);
            }
            return 0;
        });
}

int DrawColourBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!ReadyToDraw()) {
        return 0;
    }
    const bool hardware = IsHardwareInUse();
    return Dispatch(
        hardware,
        [&] {
            return IntRect{x1, y1, x2, y2};
        },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawBoxFrame(x1, y1, x2, y2, colour);
            }
            // Right and bottom are exclusive, so the outline runs on the last inside column and
            // row. For example, box 0,0,4,3 has its corners at (3,0) and (3,2).
            const MemImgLineRecord lines[4] = {{x1, y1, x2 - 1, y1, colour, 0},
                                               {x2 - 1, y1, x2 - 1, y2 - 1, colour, 0},
                                               {x2 - 1, y2 - 1, x1, y2 - 1, colour, 0},
                                               {x1, y2 - 1, x1, y1, colour, 0}};
            SoftLines(lines, 4);
            return 0;
        });
}

int DrawColourCircle(uint32_t colour) {
    if (!ReadyToDraw()) {
        return 0;
    }
    const bool hardware = IsHardwareInUse();
    return Dispatch(
        hardware,
        [] {
            // The circle is fixed at centre (16,16) with radius 10. The bounds add one pixel
            // beyond the radius on each side: 16-10-1=5 and 16+10+1=27.
            return IntRect{5, 5, 27, 27};
        },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawCircle(16, 16, 10, colour, 1);
            }
            if (MEMIMG *target = SoftTarget()) {
                MemImg_FillFixedCircle(target, 16, 16, 10, colour, 1, 0, 0);
            }
            return 0;
        });
}

int DrawColourOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    if (DrawSettings.emptyArea) {
        return 0;
    }
    WaitWhileInactive();
    // A zero or negative radius draws nothing but still reports success, after the wait.
    if (radiusX <= 0 || radiusY <= 0) {
        return 0;
    }
    const bool hardware = IsHardwareInUse();
    return Dispatch(
        hardware,
        [&] {
            return IntRect{x - radiusX - 1, y - radiusY - 1, x + radiusX + 1, y + radiusY + 1};
        },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawOval(x, y, radiusX, radiusY, colour, fill);
            }
            if (MEMIMG *target = SoftTarget()) {
                MemImg_DrawOval(target, x, y, radiusX, radiusY, colour, fill, 0, 0);
            }
            return 0;
        });
}

int DrawColourTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (!ReadyToDraw()) {
        return 0;
    }
    const bool hardware = IsHardwareInUse();
    return Dispatch(
        hardware,
        [&] {
            // The maxima start from 0 and the minima from 0xFFFFFF. The
            // rasteriser fills the corner pixels too, so right and bottom
            // (exclusive) lie one past the largest corner.
            return IntRect{std::min({0xFFFFFF, x1, x2, x3}), std::min({0xFFFFFF, y1, y2, y3}),
                           std::max({0, x1, x2, x3}) + 1, std::max({0, y1, y2, y3}) + 1};
        },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawTriangle(x1, y1, x2, y2, x3, y3, colour, fill);
            }
            if (fill) {
                const int none[6] = {0, 0, 0, 0, 0, 0};
                const PointF a{static_cast<float>(x1), static_cast<float>(y1)};
                const PointF b{static_cast<float>(x2), static_cast<float>(y2)};
                const PointF c{static_cast<float>(x3), static_cast<float>(y3)};
                SoftTriangle(nullptr, a, b, c, none, 0, colour);
            } else {
                const MemImgLineRecord lines[3] = {
                    {x1, y1, x2, y2, colour, 0}, {x2, y2, x3, y3, colour, 0}, {x3, y3, x1, y1, colour, 0}};
                SoftLines(lines, 3);
            }
            return 0;
        });
}

// Graph draws take both positions: the integer one for bounds and software, and the float one for
// the hardware call. wholePixel is 1 for the integer entry and 0 for the float entry.
static int DrawGraphAtCommon(int x, int y, float xF, float yF, DxHandleValue handle, int transparent, int wholePixel) {
    if (!ReadyToDraw()) {
        return 0;
    }
    int result = 0;
    GraphHandleData *graph = GraphToDraw(handle, true, true, &result);
    if (graph == nullptr) {
        return result;
    }
    const bool hardware = IsHardwareGraph(graph);
    return Dispatch(
        hardware,
        [&] {
            return IntRect{x, y, x + graph->width, y + graph->height};
        },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawImage(x, y, xF, yF, graph, BlendGraphData(), transparent, wholePixel);
            }
            if (MEMIMG *target = SoftTarget()) {
                MemImg_DrawImage(target, &graph->view, x, y, transparent, SoftBlendGraph());
            }
            return 0;
        });
}

int DrawGraphAt(int x, int y, DxHandleValue graph, int transparent) {
    // Returns -1 until the library has started, unlike the zero returned for an empty draw area.
    if (LibraryInitialised == 0) {
        return -1;
    }
    return DrawGraphAtCommon(x, y, static_cast<float>(x), static_cast<float>(y), graph, transparent, 1);
}

int DrawGraphAtF(float x, float y, DxHandleValue graph, int transparent) {
    return DrawGraphAtCommon(Trunc(x), Trunc(y), x, y, graph, transparent, 0);
}

static int DrawGraphStretchedCommon(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                    DxHandleValue handle, int transparent, int wholePixel) {
    if (!ReadyToDraw()) {
        return 0;
    }
    int result = 0;
    GraphHandleData *graph = GraphToDraw(handle, true, true, &result);
    if (graph == nullptr) {
        return result;
    }
    const bool hardware = IsHardwareGraph(graph);
    return Dispatch(
        hardware,
        [&] {
            // The corners may come in either order. Mirrored draws pass x2 < x1 or y2 < y1, so the
            // bounds take the minimum and maximum of each pair.
            return IntRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
        },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawImageStretched(x1, y1, x2, y2, x1F, y1F, x2F, y2F, graph, BlendGraphData(),
                                                            transparent, wholePixel);
            }
            SoftDrawGraphStretched(graph, {x1, y1, x2, y2}, transparent);
            return 0;
        });
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, DxHandleValue graph, int transparent) {
    return DrawGraphStretchedCommon(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1),
                                    static_cast<float>(x2), static_cast<float>(y2), graph, transparent, 1);
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, DxHandleValue graph, int transparent) {
    return DrawGraphStretchedCommon(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), x1, y1, x2, y2, graph, transparent, 0);
}

int DrawGraphRotated(float x, float y, double scale, double angle, DxHandleValue handle) {
    if (!ReadyToDraw()) {
        return 0;
    }
    int result = 0;
    GraphHandleData *graph = GraphToDraw(handle, true, true, &result);
    if (graph == nullptr) {
        return result;
    }
    const bool hardware = IsHardwareGraph(graph);
    return Dispatch(
        hardware, [&] { return RotatedBounds(graph, x, y, scale, std::sin(angle), std::cos(angle)); },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawImageRotated(Trunc(x), Trunc(y), x, y, graph, BlendGraphData(), scale,
                                                          angle, 1);
            }
            if (MEMIMG *target = SoftTarget()) {
                // The software routine takes the truncated centre and the same scale for both
                // axes.
                MemImg_DrawImageRotated(target, &graph->view, Trunc(x), Trunc(y), static_cast<float>(angle),
                                        static_cast<float>(scale), static_cast<float>(scale), 1, 0, 0,
                                        SoftBlendGraph());
            }
            return 0;
        });
}

int DrawGraphRotatedF(float x, float y, float scale, float angle, DxHandleValue handle) {
    if (!ReadyToDraw()) {
        return 0;
    }
    int result = 0;
    GraphHandleData *graph = GraphToDraw(handle, true, true, &result);
    if (graph == nullptr) {
        return result;
    }
    const bool hardware = IsHardwareGraph(graph);
    return Dispatch(
        hardware, [&] { return RotatedBounds(graph, x, y, scale, std::sin(angle), std::cos(angle)); },
        [&] {
            if (hardware) {
                return Graphics_Platform_DrawImageRotatedF(x, y, scale, angle, graph, BlendGraphData(), 1);
            }
            if (MEMIMG *target = SoftTarget()) {
                MemImg_DrawImageRotated(target, &graph->view, Trunc(x), Trunc(y), angle, scale, scale, 1, 0, 0,
                                        SoftBlendGraph());
            }
            return 0;
        });
}

int DrawGraphFlipped(int x, int y, DxHandleValue handle, int transparent, int mirrorX, int mirrorY) {
    int w = 0;
    int h = 0;
    // Fails with -1 when the graph has no size, before any draw.
    if (GetGraphSize(handle, &w, &h) < 0) {
        return -1;
    }
    if (!mirrorX && !mirrorY) {
        return DrawGraphAt(x, y, handle, transparent);
    }
    if (mirrorX && mirrorY) {
        // Mirroring swaps the stretched corners. For example, mirrorX at (10,20) with a 32x16
        // graph stretches from (42,20) to (10,36).
        return DrawGraphStretched(x + w, y + h, x, y, handle, transparent);
    }
    if (mirrorX) {
        return DrawGraphStretched(x + w, y, x, y + h, handle, transparent);
    }
    return DrawGraphStretched(x, y + h, x + w, y, handle, transparent);
}

int DrawGraphFlippedF(float x, float y, DxHandleValue handle, int transparent, int mirrorX, int mirrorY) {
    const GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr) {
        return -1;
    }
    // The float form mirrors by the graph's float size rather than the integer one.
    const float w = graph->widthF;
    const float h = graph->heightF;
    if (!mirrorX && !mirrorY) {
        return DrawGraphAtF(x, y, handle, transparent);
    }
    if (mirrorX && mirrorY) {
        return DrawGraphStretchedF(x + w, y + h, x, y, handle, transparent);
    }
    if (mirrorX) {
        return DrawGraphStretchedF(x + w, y, x, y + h, handle, transparent);
    }
    return DrawGraphStretchedF(x, y + h, x + w, y, handle, transparent);
}

// Cases 1 to 4 of the transformed draw over doubles; the float form passes
// its own sine and cosine.
static int DrawGraphTransformedCore(double x, double y, double cx, double cy, double sx, double sy, double angle,
                                    double sine, double cosine, DxHandleValue handle, bool floatForm) {
    const GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr) {
        return -1;
    }
    const double w = graph->width;
    const double h = graph->height;
    // centre is relative to the graph's top-left. Without rotation or scale, the graph's top-left
    // is placed at x - cx, y - cy.
    if (angle == 0.0 && sx == 1.0 && sy == 1.0) {
        return DrawGraphFlippedF(static_cast<float>(x - cx), static_cast<float>(y - cy), handle, 1, 0, 0);
    }
    if (angle == 0.0) {
        // For a scale without rotation, the centre point scales too. For example, x=100, cx=16,
        // sx=2 and w=32 give left 68 and right 132.
        const double left = x - sx * cx;
        const double top = y - sy * cy;
        return DrawGraphStretchedF(static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + w * sx),
                                   static_cast<float>(top + h * sy), handle, 1);
    }
    if (sx == 1.0 && sy == 1.0) {
        // The rotated draw turns the graph about its middle, so the position moves by the rotated
        // offset from the given centre to the middle.
        const PointF offset = Rotate(w / 2 - cx, h / 2 - cy, sine, cosine);
        const float px = static_cast<float>(x + offset.x);
        const float py = static_cast<float>(y + offset.y);
        return floatForm ? DrawGraphRotatedF(px, py, 1.0f, static_cast<float>(angle), handle)
                         : DrawGraphRotated(px, py, 1.0, angle, handle);
    }
    // Bit 0 of i picks the x extent and bit 1 the y extent, giving top-left, top-right,
    // bottom-left, bottom-right, the corner order DrawQuadBody expects.
    const double xs[2] = {-cx * sx, (w - cx) * sx};
    const double ys[2] = {-cy * sy, (h - cy) * sy};
    // Corners move up and left by half a pixel unless the no-half-pixel flag is set.
    const float shift = GetNoHalfPixelOffsetFlag() == 0 ? 0.5f : 0.0f;
    PointF p[4];
    for (int i = 0; i < 4; ++i) {
        const PointF r = Rotate(xs[i & 1], ys[i >> 1], sine, cosine);
        p[i] = {static_cast<float>(r.x + x) - shift, static_cast<float>(r.y + y) - shift};
    }
    return DrawQuadBody(p, handle, 1);
}

int DrawGraphTransformed(double x, double y, double centreX, double centreY, double scaleX, double scaleY, double angle,
                         DxHandleValue graph) {
    if (scaleX == 1.0 && scaleY == 1.0 && angle == 0.0) {
        // The identity case truncates toward zero to whole pixels and draws transparent.
        return DrawGraphFlipped(static_cast<int>(x - centreX), static_cast<int>(y - centreY), graph, 1, 0, 0);
    }
    return DrawGraphTransformedCore(x, y, centreX, centreY, scaleX, scaleY, angle, std::sin(angle), std::cos(angle),
                                    graph, false);
}

int DrawGraphTransformedF(float x, float y, float centreX, float centreY, float scaleX, float scaleY, float angle,
                          DxHandleValue graph) {
    if (scaleX == 1.0f && scaleY == 1.0f && angle == 0.0f) {
        return DrawGraphFlipped(static_cast<int>(x - centreX), static_cast<int>(y - centreY), graph, 1, 0, 0);
    }
    // The table sine and cosine are passed on to the core, but the rotated draw of case 3
    // recomputes its own from the angle.
    float sine = 0.0f;
    float cosine = 1.0f;
    TableSinCos(angle, &sine, &cosine);
    return DrawGraphTransformedCore(x, y, centreX, centreY, scaleX, scaleY, angle, sine, cosine, graph, true);
}

int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, DxHandleValue graph) {
    const PointF p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    return DrawQuadBody(p, graph, 0);
}

int DrawGraphTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                   DxHandleValue handle) {
    // A zero-width or zero-height region draws nothing and is not an error.
    if (x1 == x2 || y1 == y2) {
        return 0;
    }
    // No tile can be drawn at a scale of 0 or below, and counting them would not end.
    if (!(scale > 0.0)) {
        return 0;
    }
    WaitWhileInactive();
    int result = 0;
    GraphHandleData *graph = GraphToDraw(handle, false, false, &result);
    if (graph == nullptr) {
        return result;
    }
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    const int w = graph->width;
    const int h = graph->height;
    const double sine = std::sin(angle);
    const double cosine = std::cos(angle);
    // The same steps for every back end: rows along the tile's width, columns along its height.
    const double rowX = w * scale * cosine, rowY = w * scale * sine;
    const double columnX = -h * scale * sine, columnY = h * scale * cosine;
    const double width = right - left, height = bottom - top;
    const double diagonal = std::sqrt(width * width + height * height);
    // The tile count covers the region's diagonal from its centre. For a 100x100 region with 32x32
    // tiles at scale 1: 141.42/32 gives 4, plus 2 is 6, then 7 once made odd. The second limit
    // caps tiny scales; at scale 0.001 the count would be 4421 but becomes 143.
    int64_t count = static_cast<int64_t>(diagonal / (std::min(w, h) * scale)) + 2;
    count = std::min(count, static_cast<int64_t>(diagonal) + 2);
    if (count % 2 == 0) {
        count += 1;
    }
    const IntRect saved = DrawSettings.drawArea;
    // The region becomes the clip area for all tiles, and the caller's area is put back
    // afterwards.
    SetDrawClipArea(left, top, right, bottom);
    const bool hardware = IsHardwareGraph(graph);
    Begin2DIfNeeded(hardware);
    // Places the grid so it is centred on the region, moved back by the offset within one tile.
    // With 7 tiles of width 32, w*count/-2 is -112.
    const double f = (w * count / -2 - offsetX % w) * scale;
    const double e = (h * count / -2 - offsetY % h) * scale;
    const PointF start = Rotate(f, e, sine, cosine);
    const double startX = (left + right) / 2.0 + start.x;
    const double startY = (top + bottom) / 2.0 + start.y;
    GraphHandleData *blend = BlendGraphData();
    std::optional<MaskBracket> bracket;
    bracket.emplace(IntRect{left, top, right, bottom});
    for (int64_t row = 0; row < count; ++row) {
        for (int64_t column = 0; column < count; ++column) {
            const double cx = startX + column * rowX + row * columnX;
            const double cy = startY + column * rowY + row * columnY;
            const PointF p[4] = {{static_cast<float>(cx), static_cast<float>(cy)},
                                 {static_cast<float>(cx + rowX), static_cast<float>(cy + rowY)},
                                 {static_cast<float>(cx + columnX), static_cast<float>(cy + columnY)},
                                 {static_cast<float>(cx + rowX + columnX), static_cast<float>(cy + rowY + columnY)}};
            GraphicsScreen.drawCallCount += 1;
            if (hardware) {
                const float corners[8] = {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y};
                Graphics_Platform_DrawImageQuad(corners, graph, blend, 1);
            } else if (angle != 0.0) {
                SoftDrawGraphQuad(graph, p, 1);
            } else {
                // Without rotation, the software way stretches each tile between its truncated
                // top-left and bottom-right corners instead of drawing two triangles.
                SoftDrawGraphStretched(graph, {Trunc(p[0].x), Trunc(p[0].y), Trunc(p[3].x), Trunc(p[3].y)}, 1);
            }
        }
    }
    // The mask bracket must end while the region's clip area is still set, so it is released
    // before the clip is restored.
    bracket.reset();
    SetDrawClipArea(saved.left, saved.top, saved.right, saved.bottom);
    if (hardware) {
        // The projection is started afresh after the tiles.
        Begin2DProjection();
    }
    return 0;
}

int DrawGraphPart(int x, int y, int sourceX, int sourceY, int width, int height, DxHandleValue graph, int transparent) {
    if (width <= 0 || height <= 0) {
        return -1;
    }
    const IntRect saved = DrawSettings.drawArea;
    float savedF[4];
    std::memcpy(savedF, DrawSettings.drawAreaF, sizeof savedF);
    // The draw area shrinks to the part's rectangle within the current area. The whole graph is
    // then drawn shifted so the source point lands at (x, y). For example, x=100 and sourceX=32
    // draw the graph from 68, clipped to 100..100+width.
    IntRect part = {x, y, x + width, y + height};
    ClipRect(&part, &saved);
    DrawSettings.drawArea = part;
    DrawSettings.drawAreaF[0] = static_cast<float>(part.left);
    DrawSettings.drawAreaF[1] = static_cast<float>(part.top);
    DrawSettings.drawAreaF[2] = static_cast<float>(part.right);
    DrawSettings.drawAreaF[3] = static_cast<float>(part.bottom);
    MemImg_SetDrawArea(&part);
    const int result = DrawGraphAt(x - sourceX, y - sourceY, graph, transparent);
    // While masking is active, the area is restored through SetDrawClipArea rather than by writing
    // the saved values back.
    if (DrawSettings.maskInUse) {
        SetDrawClipArea(saved.left, saved.top, saved.right, saved.bottom);
        return result;
    }
    DrawSettings.drawArea = saved;
    std::memcpy(DrawSettings.drawAreaF, savedF, sizeof savedF);
    MemImg_SetDrawArea(&saved);
    return result;
}

int DrawGraphPartF(int sourceX, int sourceY, float x, float y, int width, int height, DxHandleValue handle) {
    GraphHandleData *graph = GetGraphHandleData(handle);
    if (graph == nullptr || graph->image == nullptr) {
        return -1;
    }
    if (graph->image->format.texture && graph->image->tileCount == 1) {
        const GraphTile &tile = graph->image->tiles[0];
        // UVs are in the texture's own size and include the graph's use offset. For example,
        // sourceX 16, useX 0, width 32 and textureWidth 128 give u0 0.125 and u1 0.375.
        const float u0 = static_cast<float>(sourceX + graph->useX) / static_cast<float>(tile.textureWidth);
        const float v0 = static_cast<float>(sourceY + graph->useY) / static_cast<float>(tile.textureHeight);
        const float u1 = static_cast<float>(sourceX + graph->useX + width) / static_cast<float>(tile.textureWidth);
        const float v1 = static_cast<float>(sourceY + graph->useY + height) / static_cast<float>(tile.textureHeight);
        const float right = x + static_cast<float>(width);
        const float bottom = y + static_cast<float>(height);
        const GraphCorner corners[4] = {
            {x, y, u0, v0}, {right, y, u1, v0}, {x, bottom, u0, v1}, {right, bottom, u1, v1}};
        const GraphPolygon polygon = {1, corners, handle, 1};
        return DrawGraphPolygon(&polygon);
    }
    // Other graphs draw through a temporary derived graph, which is deleted after the draw.
    const DxHandleValue part = DeriveGraphRect(sourceX, sourceY, width, height, handle);
    if (part < 0) {
        return -1;
    }
    const int result = DrawGraphAtF(x, y, part, 1);
    DeleteGraph(part);
    return result;
}

int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width, int height,
                            DxHandleValue handle) {
    if (width <= 0 || height <= 0) {
        return -1;
    }
    const DxHandleValue part = DeriveGraphRect(sourceX, sourceY, width, height, handle);
    if (part < 0) {
        return -1;
    }
    const int result = DrawGraphStretchedF(x1, y1, x2, y2, part, 1);
    DeleteGraph(part);
    return result;
}

int DrawGraphWithBlendGraph(DxHandleValue graph, DxHandleValue blendGraph, int border) {
    const DxHandleValue savedGraph = DrawSettings.blendGraph;
    const int savedBorder = DrawSettings.blendGraphBorder;
    const int savedRange = DrawSettings.blendGraphRange;
    // The blend graph is used with a range of 64, and the graph is drawn at the origin with
    // transparency off.
    SetBlendGraphBorder(blendGraph, border, 64);
    const int result = DrawGraphAt(0, 0, graph, 0);
    SetBlendGraphBorder(savedGraph, savedBorder, savedRange);
    if (savedGraph <= 0) {
        // Without a blend graph the setter leaves the values; put them back too.
        DrawSettings.blendGraphBorder = savedBorder;
        DrawSettings.blendGraphRange = savedRange;
        MemImg_SetBlendGraphParam(savedBorder, savedRange);
    }
    return result;
}

int DrawGraphPolygon(const GraphPolygon *polygon) {
    if (LibraryInitialised == 0) {
        return -1;
    }
    if (!ReadyToDraw()) {
        return 0;
    }
    int result = 0;
    GraphHandleData *graph = GraphToDraw(polygon->graph, true, true, &result);
    if (graph == nullptr) {
        return result;
    }
    // The software renderer has no textured quad list: nothing is drawn.
    if (!IsHardwareGraph(graph) || polygon->quadCount <= 0) {
        return 0;
    }
    return Dispatch(
        true,
        [&] {
            std::vector<PointF> points;
            // The bounds cover every corner of every quad, widened by one pixel.
            for (int i = 0; i < polygon->quadCount * 4; ++i) {
                points.push_back({polygon->corners[i].x, polygon->corners[i].y});
            }
            return BoundsOf(points.data(), static_cast<int>(points.size()), 1.0f);
        },
        [&] {
            return Graphics_Platform_DrawImagePolygon(polygon->quadCount, polygon->corners, graph, BlendGraphData(),
                                                      polygon->transparent);
        });
}

int DrawVertexQuad2D(const Vertex2D vertices[4], DxHandleValue handle) {
    WaitWhileInactive();
    GraphHandleData *graph = nullptr;
    // kNoTexture draws untextured vertices. Either way, nothing is drawn without the hardware way,
    // and the call still returns 0.
    if (handle != kNoTexture) {
        int result = 0;
        graph = GraphToDraw(handle, false, true, &result);
        if (graph == nullptr) {
            return -1;
        }
        if (!IsHardwareGraph(graph)) {
            return 0;
        }
    } else if (!IsHardwareInUse()) {
        return 0;
    }
    Vertex2D work[4];
    // The vertices are copied so the brightness and blend scaling never change the caller's array.
    std::memcpy(work, vertices, sizeof work);
    const uint32_t bright = DrawSettings.bright;
    if (bright != 0xFFFFFF || (DrawSettings.blendMode != 0 && DrawSettings.blendParam != 255)) {
        for (Vertex2D &v : work) {
            // Each colour channel is multiplied through MemImgMulTable by its byte of the packed
            // brightness, with blue in the low byte. Alpha is scaled by the blend parameter only
            // when a blend mode is set.
            v.blue = static_cast<uint8_t>(MemImgMulTable[bright & 0xFF][v.blue]);
            v.green = static_cast<uint8_t>(MemImgMulTable[(bright >> 8) & 0xFF][v.green]);
            v.red = static_cast<uint8_t>(MemImgMulTable[(bright >> 16) & 0xFF][v.red]);
            if (DrawSettings.blendMode != 0) {
                v.alpha = static_cast<uint8_t>(MemImgMulTable[DrawSettings.blendParam][v.alpha]);
            }
        }
    }
    return Dispatch(
        true, [] { return DrawSettings.drawArea; },
        [&] { return Graphics_Platform_DrawPrimitive2D(work, 4, 5, graph, 0); });
}
