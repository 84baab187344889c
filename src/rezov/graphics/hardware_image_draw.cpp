/*
 * Draws graphs on a hardware device by turning each draw into textured quads: four ScreenCorner
 * values per graph tile, handed to the device's writePiece. Each public HardwareImage_ entry
 * checks the device through Begin, rejects or clip-classifies the target box, and calls
 * device.prepare with a flag word. It then hands over to a helper that walks the graph's
 * GraphDrawInfo tiles, binding each tile and, for texture kind 2, the matching blend tile. In
 * nearest sampling, draws with a nonzero angle, and one-tile parallelograms with texture kind 1,
 * follow the software renderer's fixed-point walk. Other quads that are not parallelograms become
 * a grid of vertices in the shared GridVertices buffer, drawn as index strips.
 */
#include "rezov/graphics/hardware_image_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "rezov/base/base_math.h"
#include "rezov/base/float_to_int.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_tiling.h"
#include "rezov/graphics/image_draw_geometry.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/soft/fixed_point.h"
#include "rezov/soft/rotated_draw.h"
#include "rezov/soft/triangle.h"

namespace {

// Clamps a corner into the float draw area, moving its texture coordinates
// by du/dv per pixel and its blend coordinates by the blend texture's.
void ClampCorner(const ImageDrawDevice &device, ScreenCorner &c, float du, float dv) {
    // area holds the draw area as left, top, right, bottom. Each axis is clamped on its own, which
    // fits the axis-aligned pieces HardwareImage_DrawTiles passes. Example: x = -3 against a left
    // of 0, with du = 1/64, moves u forward by 3/64 and sets x to 0; the blend coordinate moves by
    // the blend texture's step in the same way.
    const float *area = DrawSettings.drawAreaF;
    const float bu = device.blendInvWidth();
    const float bv = device.blendInvHeight();
    if (c.x < area[0]) {
        const float d = area[0] - c.x;
        c.u += d * du;
        c.bu += d * bu;
        c.x = area[0];
    } else if (c.x > area[2]) {
        const float d = c.x - area[2];
        c.u -= d * du;
        c.bu -= d * bu;
        c.x = area[2];
    }
    if (c.y < area[1]) {
        const float d = area[1] - c.y;
        c.v += d * dv;
        c.bv += d * bv;
        c.y = area[1];
    } else if (c.y > area[3]) {
        const float d = c.y - area[3];
        c.v -= d * dv;
        c.bv -= d * bv;
        c.y = area[3];
    }
}

// The blend-texture coordinates of a corner: graph-relative (gx, gy), on screen (sx, sy).
void BlendCoordinates(const ImageDrawDevice &device, ScreenCorner &c, float gx, float gy, const GraphCorner *origin) {
    if (origin == nullptr) {
        return;
    }
    // Placement 1 ties the blend texture to the screen: the corner's screen position less the
    // blend tile's origin and the offset. Any other placement ties it to the graph: the
    // graph-relative position plus the offset. Example, placement 0: gx = 10, origin x 0, offset 2
    // and blendInvWidth 1/64 give bu = 12/64.
    const float px = static_cast<float>(DrawSettings.blendGraphOffsetX);
    const float py = static_cast<float>(DrawSettings.blendGraphOffsetY);
    if (DrawSettings.blendGraphPlacement == 1) {
        c.bu = (c.x - origin->x - px) * device.blendInvWidth();
        c.bv = (c.y - origin->y - py) * device.blendInvHeight();
    } else {
        c.bu = (gx - origin->x + px) * device.blendInvWidth();
        c.bv = (gy - origin->y + py) * device.blendInvHeight();
    }
}

// Binds the tile's texture and, with a blend texture in use, the matching
// blend tile's; answers the blend tile's top-left corner (null without one).
const GraphCorner *BindTileAndBlend(const ImageDrawDevice &device, GraphDrawInfo *infos, int i, int count,
                                    GraphHandleData *blendGraph) {
    // Only texture kind 2 carries a second texture. With kind 1, or with no blend graph, nothing
    // is bound here, and BlendCoordinates then leaves the corners' blend coordinates as they were
    // set.
    if (blendGraph == nullptr || device.textureKind() != 2) {
        return nullptr;
    }
    GraphDrawInfo *blendInfos = GraphDrawInfos(blendGraph);
    // A blend graph cut into as many tiles as the drawn one pairs with it tile for tile; otherwise
    // every tile uses the blend graph's first tile.
    const GraphDrawInfo &blend = blendInfos[blendGraph->drawInfoCount == count ? i : 0];
    device.bindTile(infos[i]);
    device.bindBlendTile(blend);
    device.applyShaders(true);
    return &blend.corners[0];
}

// With one texture bound, the next tile's texture is bound after each piece.
void BindNextTile(const ImageDrawDevice &device, GraphDrawInfo *infos, int i, int count) {
    // With kind 1 the next tile's texture is bound after tile i's piece is written; the walk
    // itself never binds tile 0 for kind 1.
    if (device.textureKind() == 1 && i + 1 < count) {
        device.bindTile(infos[i + 1]);
        device.applyShaders(false);
    }
}

// Walks the tiles with texture kind 1 or 2 bound as the point draw does, and
// hands each one with the top-left corner of its blend tile (null without).
template <class Each>
int WalkTiles(const ImageDrawDevice &device, GraphHandleData *graph, GraphHandleData *blendGraph, const Each &each) {
    GraphDrawInfo *infos = GraphDrawInfos(graph);
    const int count = graph->drawInfoCount;
    for (int i = 0; i < count; ++i) {
        const GraphCorner *origin = BindTileAndBlend(device, infos, i, count, blendGraph);
        // The callback passes on writePiece's result, and a false result ends the walk. The answer
        // is 0 either way.
        if (!each(infos[i], origin)) {
            return 0;
        }
        BindNextTile(device, infos, i, count);
    }
    return 0;
}

// The rotation of a draw: centre, half size, scale, sine and cosine, the
// symmetric shortcut and the pixel snapping of fractional nearest-sampled draws.
struct Rotation {
    // cx, cy is the screen point the graph turns about. hx, hy is the graph point, in graph
    // pixels, that lands there. symmetric lets a one-tile graph compute two corners and mirror the
    // other two. snap asks for the half-pixel shift of edges that sit on whole pixels.
    float cx, cy, hx, hy, scale, sine, cosine;
    bool symmetric, snap;
    float lead; // added to every corner: see NearestSamplingLead
};

// Nearest-sampled turned draws follow the software renderer's walk. Its
// source position is affine in the target pixel, so a quad on the graph's
// corners under that map, with the map's position as texture coordinates,
// picks at each pixel centre the texel the walk picks and covers the pixels
// whose position lies inside the graph, which are the pixels the walk draws.
int DrawWalkedTiles(const ImageDrawDevice &device, GraphHandleData *graph, GraphHandleData *blendGraph, int cx, int cy,
                    float scale, float angle) {
    // The plan is the software renderer's fixed-point walk for this draw: its box's top-left
    // pixel, the start position, and the steps through the graph per pixel and per row. If the
    // planning call answers false, nothing is drawn and the answer is still 0.
    MemImgRotatedWalk plan{};
    if (!MemImg_PlanRotatedWalk(graph->width, graph->height, cx, cy, angle, scale, scale, DrawSettings.drawArea,
                                &plan)) {
        return 0;
    }
    // Starts and steps are stored as unsigned words but hold signed fixed-point values, so each is
    // read back through int32_t.
    const auto fixed = [](uint32_t value) { return static_cast<double>(static_cast<int32_t>(value)); };
    const double du = fixed(plan.du), dv = fixed(plan.dv), duRow = fixed(plan.duRow), dvRow = fixed(plan.dvRow);
    // du, dv is the step per pixel along a row and duRow, dvRow the step per row. Their
    // determinant is zero only when the map squashes the plane onto a line, and then it cannot be
    // inverted to place corners.
    const double determinant = du * dvRow - duRow * dv;
    if (determinant == 0.0) {
        return 0;
    }
    // Pixel (col, row) of the walk's box is sampled at its centre.
    const double originX = plan.left + 0.5, originY = plan.top + 0.5;
    // At right angles the walk meets the sides exactly at pixel centres: the
    // sides move a 256th of a pixel back along the position, so that such a
    // pixel stays in or out as in the walk, whatever the rasteriser's
    // snapping to sub-pixels.
    const bool rightAngle = (plan.duRow == 0 && plan.dv == 0) || (plan.du == 0 && plan.dvRow == 0);
    // coverShift is in fixed-point graph units. A 256th of a target pixel is a 256th of a texel
    // divided by the scale, so at scale 2 it is kFixedOne / 512.
    const double coverShift = rightAngle ? kFixedOne / 256.0 / std::fabs(static_cast<double>(scale)) : 0.0;
    const double uLead = RotatedWalkLead(plan, true, cx, cy, graph->width);
    const double vLead = RotatedWalkLead(plan, false, cx, cy, graph->height);
    // place inverts the walk's map by Cramer's rule. It takes the fixed-point graph position
    // relative to the start and solves for the offset from the centre of the box's first pixel.
    const auto place = [&](double gx, double gy, ScreenCorner &c) {
        const double pu = gx * kFixedOne - coverShift - fixed(plan.uStart);
        const double pv = gy * kFixedOne - coverShift - fixed(plan.vStart);
        c.x = static_cast<float>(originX + (pu * dvRow - duRow * pv) / determinant);
        c.y = static_cast<float>(originY + (du * pv - dv * pu) / determinant);
    };
    // The graph position (in texels) the walk reaches at a target point.
    const auto position = [&](const ScreenCorner &c, double *gx, double *gy) {
        // The forward map with the walk's lead added. The texture coordinates thus carry the same
        // lead as the walk's sampling, while the corners stay where place put them.
        const double x = c.x - originX, y = c.y - originY;
        *gx = (fixed(plan.uStart) + x * du + y * duRow + uLead) / kFixedOne;
        *gy = (fixed(plan.vStart) + x * dv + y * dvRow + vLead) / kFixedOne;
    };
    // Colour and depth are read once for all tiles of the draw.
    const uint32_t colour = device.drawColour();
    const float z = DrawSettings.depth2D;
    return WalkTiles(device, graph, blendGraph, [&](const GraphDrawInfo &info, const GraphCorner *origin) {
        const GraphCorner *g = info.corners;
        // The tile's texture coordinates are affine in graph positions.
        const double uScale = g[1].x != g[0].x ? (g[1].u - g[0].u) / (static_cast<double>(g[1].x) - g[0].x) : 0.0;
        const double vScale = g[2].y != g[0].y ? (g[2].v - g[0].v) / (static_cast<double>(g[2].y) - g[0].y) : 0.0;
        ScreenCorner c[4];
        for (int k = 0; k < 4; ++k) {
            c[k] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            place(g[k].x, g[k].y, c[k]);
            double gx = 0.0, gy = 0.0;
            position(c[k], &gx, &gy);
            // The texture coordinate comes from the position the walk reaches at the placed
            // corner, not from the graph corner itself, so it includes both the lead and the cover
            // shift.
            c[k].u = static_cast<float>(g[0].u + (gx - g[0].x) * uScale);
            c[k].v = static_cast<float>(g[0].v + (gy - g[0].y) * vScale);
            BlendCoordinates(device, c[k], static_cast<float>(gx), static_cast<float>(gy), origin);
            // device.centre moves the corner last, after the blend coordinates were taken from the
            // unmoved position.
            c[k].x += device.centre;
            c[k].y += device.centre;
        }
        return device.writePiece(c, colour, z, false);
    });
}

int DrawRotatedTiles(const ImageDrawDevice &device, GraphHandleData *graph, GraphHandleData *blendGraph,
                     const Rotation &r) {
    const uint32_t colour = device.drawColour();
    const float z = DrawSettings.depth2D;
    // The mirror shortcut needs the tile to be the whole graph, so it is dropped for any graph of
    // more than one tile.
    const bool symmetric = graph->drawInfoCount == 1 && r.symmetric;
    return WalkTiles(device, graph, blendGraph, [&](const GraphDrawInfo &info, const GraphCorner *origin) {
        ScreenCorner c[4];
        const int transformed = symmetric ? 2 : 4;
        for (int k = 0; k < transformed; ++k) {
            const GraphCorner &g = info.corners[k];
            const float dx = (g.x - r.hx) * r.scale;
            const float dy = (g.y - r.hy) * r.scale;
            // Each corner's offset from (hx, hy) is scaled, rotated and added to (cx, cy); the
            // texture coordinates are the tile's own.
            c[k] = {r.cx + dx * r.cosine - dy * r.sine, r.cy + dx * r.sine + dy * r.cosine, g.u, g.v, 0.0f, 0.0f};
        }
        if (transformed == 2) {
            // The bottom corners mirror the top ones through the centre.
            c[3] = {2.0f * r.cx - c[0].x, 2.0f * r.cy - c[0].y, info.corners[3].u, info.corners[3].v, 0.0f, 0.0f};
            c[2] = {2.0f * r.cx - c[1].x, 2.0f * r.cy - c[1].y, info.corners[2].u, info.corners[2].v, 0.0f, 0.0f};
        }
        // Every corner moves back half a pixel on an axis only when corner 0 lines up on that axis
        // with corner 2 or corner 1 (edges upright or level) and sits on a whole pixel. Example: x
        // = 10, width 15, no turn: cx = 10.5 and hx = 7.5, so corner 0's x is 3.0, matched by
        // corner 2, and every x moves back to end with corner 0 at 2.5.
        if (r.snap) {
            const auto near = [](float a, float b) { return a >= b - 0.01f && a < b + 0.01f; };
            const auto whole = [](float a) {
                const float f = std::fabs(a - std::trunc(a));
                return f < 0.001f || f > 0.999f;
            };
            if ((near(c[0].x, c[2].x) || near(c[0].x, c[1].x)) && whole(c[0].x)) {
                for (ScreenCorner &corner : c) {
                    corner.x -= 0.5f;
                }
            }
            if ((near(c[0].y, c[2].y) || near(c[0].y, c[1].y)) && whole(c[0].y)) {
                for (ScreenCorner &corner : c) {
                    corner.y -= 0.5f;
                }
            }
        }
        // The lead goes in before the blend coordinates, so placement-1 blend coordinates include
        // it; device.centre comes last.
        for (int k = 0; k < 4; ++k) {
            c[k].x += r.lead;
            c[k].y += r.lead;
            BlendCoordinates(device, c[k], info.corners[k].x, info.corners[k].y, origin);
            c[k].x += device.centre;
            c[k].y += device.centre;
        }
        return device.writePiece(c, colour, z, false);
    });
}

// A nearest-sampled parallelogram of a one-tile graph, drawn as the software
// renderer draws it: its two triangles' rows of pixels (each span includes
// both ends, so neighbouring quads share their edge pixels and the later one
// wins, as in software), less the pixels whose texel lies outside the graph,
// each run a one-pixel-high rectangle whose texture coordinates carry the
// triangle's fixed-point map, sampled at pixel centres with a small lead past
// texel borders.
bool DrawWalkedQuad(const ImageDrawDevice &device, const GraphDrawInfo &info, const float q[8], int w, int h) {
    const GraphCorner *g = info.corners;
    // A tile with no width or height in the graph gives no texture scale. False lets the caller
    // draw the quad another way.
    if (g[1].x == g[0].x || g[2].y == g[0].y) {
        return false;
    }
    const double uScale = (g[1].u - g[0].u) / (static_cast<double>(g[1].x) - g[0].x);
    const double vScale = (g[2].v - g[0].v) / (static_cast<double>(g[2].y) - g[0].y);
    int x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        // Corners are truncated to whole pixels before the triangles are walked.
        x[k] = TruncateToInt(q[k * 2]);
        y[k] = TruncateToInt(q[k * 2 + 1]);
    }
    // The software's triangles: top-left, top-right, bottom-left; then
    // top-right, bottom-left, bottom-right.
    static constexpr int kCorners[2][3] = {{0, 1, 2}, {1, 2, 3}};
    // Graph corners in texels for screen corners 0 to 3, given to each triangle vertex as its
    // source position.
    const int texel[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    // A texel position is inside the graph when it is below w or h in fixed point. A position left
    // of or above the graph wraps to a huge unsigned value and fails the same test.
    const uint32_t uLimit = static_cast<uint32_t>(w) << kFixedBits;
    const uint32_t vLimit = static_cast<uint32_t>(h) << kFixedBits;
    const uint32_t colour = device.drawColour();
    const float z = DrawSettings.depth2D;
    const float centre = device.centre;
    // One row's run of a software triangle: the row, its first pixel and length.
    struct Span {
        int32_t y, x, count;
    };
    std::vector<Span> spans;
    for (const auto &corners : kCorners) {
        MemImgTriangleVertex vertices[3];
        for (int k = 0; k < 3; ++k) {
            const int c = corners[k];
            vertices[k] = {x[c], y[c], texel[c][0], texel[c][1]};
        }
        MemImgTriangleMap map{};
        // The span list is emptied for each triangle, since collect only appends to it.
        spans.clear();
        const auto collect = [](void *context, int32_t row, int32_t first, int32_t count) {
            static_cast<std::vector<Span> *>(context)->push_back({row, first, count});
        };
        // A triangle for which the call answers false adds nothing, and the other triangle is
        // still drawn.
        if (!MemImg_TriangleSpans(vertices, DrawSettings.drawArea, &map, collect, &spans)) {
            continue;
        }
        // kLead, in fixed-point units, is added to every position before it becomes a texture
        // coordinate.
        constexpr double kLead = 4.0;
        // The vertex's texture coordinate for a fixed-point texel position.
        const auto texU = [&](double u) {
            return static_cast<float>(g[0].u + ((u + kLead) / kFixedOne - g[0].x) * uScale);
        };
        const auto texV = [&](double v) {
            return static_cast<float>(g[0].v + ((v + kLead) / kFixedOne - g[0].y) * vScale);
        };
        for (const Span &s : spans) {
            // The triangle's map evaluated at the span's first pixel, relative to the map's anchor
            // (x0, y0), in the wrapping arithmetic of the helpers used.
            const int32_t dy = WrapSub(s.y, map.y0);
            uint32_t u = static_cast<uint32_t>(
                WrapAdd(WrapAdd(WrapMul(WrapSub(s.x, map.x0), map.dudx), WrapMul(dy, map.dudy)), map.u0));
            uint32_t v = static_cast<uint32_t>(
                WrapAdd(WrapAdd(WrapMul(WrapSub(s.x, map.x0), map.dvdx), WrapMul(dy, map.dvdy)), map.v0));
            // Runs of pixels whose texel lies inside the graph; the others are left alone.
            int32_t runStart = -1;
            uint32_t runU = 0, runV = 0;
            // i runs one past the span, so that the last run is closed at i = s.count, where
            // inside is forced false.
            for (int32_t i = 0; i <= s.count; ++i) {
                const bool inside = i < s.count && u < uLimit && v < vLimit;
                if (inside && runStart < 0) {
                    runStart = i;
                    runU = u;
                    runV = v;
                } else if (!inside && runStart >= 0) {
                    // Texel positions at the run's corners: half a pixel before
                    // the first pixel's centre and after the last's, half a row
                    // above and below.
                    const double n = i - runStart;
                    const double u0 = runU, v0 = runV;
                    // Example: a 3-pixel run with dudx = kFixedOne and no row step spans positions
                    // from u0 - 0.5 to u0 + 2.5 texels in fixed point, one texel per pixel.
                    const double uL = u0 - 0.5 * map.dudx, uR = u0 + (n - 0.5) * map.dudx;
                    const double vL = v0 - 0.5 * map.dvdx, vR = v0 + (n - 0.5) * map.dvdx;
                    const double uUp = -0.5 * map.dudy, vUp = -0.5 * map.dvdy;
                    // right is the pixel after the last one, so the piece covers exactly n pixels
                    // of the row; device.centre shifts it as elsewhere.
                    const float left = static_cast<float>(s.x + runStart) + centre;
                    const float right = static_cast<float>(s.x + i) + centre;
                    const float top = static_cast<float>(s.y) + centre, bottom = static_cast<float>(s.y + 1) + centre;
                    const ScreenCorner c[4] = {{left, top, texU(uL + uUp), texV(vL + vUp), 0.0f, 0.0f},
                                               {right, top, texU(uR + uUp), texV(vR + vUp), 0.0f, 0.0f},
                                               {left, bottom, texU(uL - uUp), texV(vL - vUp), 0.0f, 0.0f},
                                               {right, bottom, texU(uR - uUp), texV(vR - vUp), 0.0f, 0.0f}};
                    // A failed write ends the whole draw but still answers true, so the caller
                    // does not draw the quad a second way.
                    if (!device.writePiece(c, colour, z, false)) {
                        return true;
                    }
                    runStart = -1;
                }
                // u and v advance across pixels outside the graph as well, so the next run starts
                // at the position of its own first pixel.
                u += static_cast<uint32_t>(map.dudx);
                v += static_cast<uint32_t>(map.dvdx);
            }
        }
    }
    return true;
}

} // namespace

// Writes two triangles, six vertices, at at: corners 0-1-2 and 3-2-1, or with reversed 0-2-1 and
// 3-1-2, which flips both windings. Kind 1 vertices carry position, w of 1, colour and one
// coordinate pair. Any other kind adds a zero word and puts the blend pair before the main pair.
// memcpy writes into the byte buffer without needing alignment; the buffer must hold six vertices
// of the kind.
void WritePieceVertices(uint8_t *at, int kind, const ScreenCorner c[4], uint32_t colour, float z, bool reversed) {
    static constexpr int kOrders[2][6] = {{0, 1, 2, 3, 2, 1}, {0, 2, 1, 3, 1, 2}};
    const int *kOrder = kOrders[reversed ? 1 : 0];
    for (int i = 0; i < 6; ++i) {
        const ScreenCorner &s = c[kOrder[i]];
        if (kind == 1) {
            const ImageVertex1 v{s.x, s.y, z, 1.0f, colour, s.u, s.v};
            std::memcpy(at + i * sizeof v, &v, sizeof v);
        } else {
            const ImageVertex2 v{s.x, s.y, z, 1.0f, colour, 0, s.bu, s.bv, s.u, s.v};
            std::memcpy(at + i * sizeof v, &v, sizeof v);
        }
    }
}

// Sorts a box against the integer draw area. 0 means wholly inside. -1 means wholly outside, and a
// box that only touches an edge counts as outside. 1 means it straddles an edge. Example: an area
// 640 wide and a box from 600 to 700 gives 1.
int ImageClipDecision(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    const IntRect &a = DrawSettings.drawArea;
    if (left >= a.left && top >= a.top && right <= a.right && bottom <= a.bottom) {
        return 0;
    }
    if (right <= a.left || bottom <= a.top || left >= a.right || top >= a.bottom) {
        return -1;
    }
    return 1;
}

int HardwareImage_DrawTiles(const ImageDrawDevice &device, GraphHandleData *graph, GraphHandleData *blendGraph,
                            float ox, float oy, float sx, float sy, bool clip, float lead) {
    const uint32_t colour = device.drawColour();
    const float z = DrawSettings.depth2D;
    GraphDrawInfo *infos = GraphDrawInfos(graph);
    const int count = graph->drawInfoCount;
    GraphDrawInfo *blendInfos = blendGraph != nullptr ? GraphDrawInfos(blendGraph) : nullptr;
    // Unlike WalkTiles, this walk takes blend coordinates whenever a blend graph is given,
    // whatever the texture kind; binding happens only for kind 2.
    const bool blendFollows = blendGraph != nullptr && blendGraph->drawInfoCount == count;
    for (int i = 0; i < count; ++i) {
        const GraphDrawInfo &info = infos[i];
        if (device.textureKind() == 2 && blendInfos != nullptr) {
            device.bindTile(info);
            device.bindBlendTile(blendInfos[blendFollows ? i : 0]);
            device.applyShaders(true);
        }
        const GraphCorner *bOrigin = blendInfos != nullptr ? &blendInfos[blendFollows ? i : 0].corners[0] : nullptr;
        const int tw = info.tile != nullptr ? info.tile->textureWidth : 1;
        const int th = info.tile != nullptr ? info.tile->textureHeight : 1;
        ScreenCorner c[4];
        for (int k = 0; k < 4; ++k) {
            const GraphCorner &g = info.corners[k];
            // Graph corner (g.x, g.y) maps to ox + sx * g.x. The lead is in target pixels: one
            // target pixel is 1/sx graph pixels, or 1/(tw * sx) in texture units. So lead 0.5 on a
            // 256-wide texture at sx = 2 moves u back by 0.5/512.
            c[k] = {ox + sx * g.x,
                    oy + sy * g.y,
                    g.u - lead / (static_cast<float>(tw) * sx),
                    g.v - lead / (static_cast<float>(th) * sy),
                    0.0f,
                    0.0f};
            BlendCoordinates(device, c[k], g.x, g.y, bOrigin);
            // Corners are clamped only when the box straddles the draw area, with the same
            // per-pixel texture step of 1/(tw * sx).
            if (clip) {
                ClampCorner(device, c[k], 1.0f / (static_cast<float>(tw) * sx), 1.0f / (static_cast<float>(th) * sy));
            }
        }
        if (!device.writePiece(c, colour, z, false)) {
            return 0;
        }
        BindNextTile(device, infos, i, count);
    }
    return 0;
}

float StretchedDrawLead(const GraphHandleData *graph, int word) {
    // Point sampling picks, like the software renderer, the texel under each
    // pixel's left and top edge (a hair inside it, so that an edge falling
    // exactly on a texel border takes the texel after it) rather than under
    // its centre.
    if ((word & 2) == 0) {
        // Without the bit that HardwareImage_Stretched sets for whole-pixel draws, there is no
        // lead.
        return 0.0f;
    }
    // Example: a 100 x 50 graph gives 0.5 - 0.25/100 = 0.4975 pixel. The floor of 1.0 caps the
    // hair at a quarter pixel for graphs smaller than one pixel.
    return 0.5f - 0.25f / std::max({graph->widthF, graph->heightF, 1.0f});
}

int HardwareImage_DrawTurned(const ImageDrawDevice &device, int x, int y, float xF, float yF, GraphHandleData *graph,
                             GraphHandleData *blendGraph, double scale, double angle) {
    // In nearest sampling any nonzero angle takes the walked path, so every nearest-sampled case
    // below has angle 0 and only places and scales the graph.
    if (DrawSettings.samplingMode == 0 && angle != 0.0) {
        return DrawWalkedTiles(device, graph, blendGraph, x, y, static_cast<float>(scale), static_cast<float>(angle));
    }
    Rotation r{};
    r.scale = static_cast<float>(scale);
    r.sine = 0.0f;
    r.cosine = 1.0f;
    if (angle != 0.0) {
        SinCosF(&r.sine, &r.cosine, static_cast<float>(angle));
    }
    // Centre and half size in pixel-edge coordinates; the device's centre
    // moves the corners at the end.
    const int w = graph->width, h = graph->height;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Filtered sampling keeps the float position as centre and the graph's middle as pivot, and
    // asks for the mirror shortcut.
    if (DrawSettings.samplingMode != 0) {
        r = {xF, yF, graph->widthF * 0.5f, graph->heightF * 0.5f, r.scale, r.sine, r.cosine, true, false, 0.0f};
    } else if (std::fabs(xF - fx) >= 0.00001f || std::fabs(yF - fy) >= 0.00001f) {
        r = {fx + 0.5f, fy + 0.5f, w * 0.5f, h * 0.5f, r.scale, r.sine, r.cosine, false, true, 0.0f};
    } else if (scale != 1.0) {
        r = {fx, fy, w * 0.5f, h * 0.5f, r.scale, r.sine, r.cosine, true, false, 0.0f};
    } else if (w % 2 == 0 && h % 2 == 0) {
        r = {fx,    fy,  static_cast<float>(w / 2), static_cast<float>(h / 2), r.scale, r.sine, r.cosine, false,
             false, 0.0f};
    } else if (w % 2 != 0 && h % 2 != 0) {
        r = {fx + device.oddTurnCentre,
             fy + device.oddTurnCentre,
             w * 0.5f,
             h * 0.5f,
             r.scale,
             r.sine,
             r.cosine,
             true,
             false,
             0.0f};
    } else {
        r = {fx,
             fy,
             w * 0.5f - (w % 2 != 0 ? 0.5f : 0.0f),
             h * 0.5f - (h % 2 != 0 ? 0.5f : 0.0f),
             r.scale,
             r.sine,
             r.cosine,
             false,
             false,
             0.0f};
    }
    // Snapped draws sit on half pixels already: a hair back puts the samples
    // just past the texel borders as the software renderer's walk does.
    r.lead = r.snap ? -1.0f / 256.0f : NearestSamplingLead(scale);
    // Example: a snapped corner at 2.5 ends at 2.5 - 1/256.
    return DrawRotatedTiles(device, graph, blendGraph, r);
}

int HardwareImage_DrawTurnedF(const ImageDrawDevice &device, float x, float y, float scale, float angle,
                              GraphHandleData *graph, GraphHandleData *blendGraph) {
    if (DrawSettings.samplingMode == 0 && angle != 0.0f) {
        // The walked path truncates the float centre to whole pixels.
        return DrawWalkedTiles(device, graph, blendGraph, TruncateToInt(x), TruncateToInt(y), scale, angle);
    }
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0f) {
        TableSinCos(angle, &sine, &cosine);
    }
    // This always asks for the mirror shortcut, which DrawRotatedTiles applies only to one-tile
    // graphs; snapping is never asked for here.
    const Rotation r{x,    y,     graph->widthF * 0.5f,      graph->heightF * 0.5f, scale, sine, cosine,
                     true, false, NearestSamplingLead(scale)};
    return DrawRotatedTiles(device, graph, blendGraph, r);
}

int HardwareImage_DrawQuad(const ImageDrawDevice &device, const float corners[8], GraphHandleData *graph) {
    GraphDrawInfo *infos = GraphDrawInfos(graph);
    // The walked path needs one tile, nearest sampling, a single bound texture and a
    // parallelogram. It binds the tile here, since DrawWalkedQuad only writes pieces.
    if (graph->drawInfoCount == 1 && DrawSettings.samplingMode == 0 && device.textureKind() == 1 &&
        QuadIsParallelogram(corners)) {
        device.bindTile(infos[0]);
        device.applyShaders(true);
        // False comes back only for a degenerate tile, which then goes to HardwareImage_TileQuad
        // like any other one-tile quad.
        if (DrawWalkedQuad(device, infos[0], corners, graph->width, graph->height)) {
            return 0;
        }
    }
    if (graph->drawInfoCount == 1) {
        return HardwareImage_TileQuad(device, infos[0], corners);
    }
    // Each tile's corners found on the quadrilateral by their place in the graph.
    for (int i = 0; i < graph->drawInfoCount; ++i) {
        float mapped[8];
        for (int k = 0; k < 4; ++k) {
            // Each tile corner is placed by its fraction of the graph: t down the left (0 to 2)
            // and right (1 to 3) edges, then u across between those two points. Example: a corner
            // at x 128, y 0 of a 256-wide graph lands halfway along the top edge.
            const double t = static_cast<double>(infos[i].corners[k].y) / graph->heightF;
            const double u = static_cast<double>(infos[i].corners[k].x) / graph->widthF;
            const double lx = corners[0] + t * (corners[4] - corners[0]);
            const double ly = corners[1] + t * (corners[5] - corners[1]);
            const double rx = corners[2] + t * (corners[6] - corners[2]);
            const double ry = corners[3] + t * (corners[7] - corners[3]);
            mapped[k * 2] = static_cast<float>(lx + u * (rx - lx));
            mapped[k * 2 + 1] = static_cast<float>(ly + u * (ry - ly));
        }
        // Each tile is drawn on its own, binding its texture and possibly becoming a grid. Results
        // are not checked, and the answer is 0.
        HardwareImage_TileQuad(device, infos[i], mapped);
    }
    return 0;
}

bool TileQuadPiece(const GraphDrawInfo &info, const float q[8], ScreenCorner c[4], bool *reversed) {
    // Only a parallelogram maps its texture exactly with two affine triangles. Any other shape
    // answers false and is left to the grid path.
    if (!QuadIsParallelogram(q)) {
        return false;
    }
    const GraphCorner *g = info.corners;
    const float tw = info.tile != nullptr ? static_cast<float>(info.tile->textureWidth) : 1.0f;
    const float th = info.tile != nullptr ? static_cast<float>(info.tile->textureHeight) : 1.0f;
    // A sixteenth of a texel inside the rectangle, so that edges on a texel border never sample the next one.
    const float u0 = g[0].u + 0.0625f / tw, u1 = g[1].u - 0.0625f / tw;
    const float v0 = g[0].v + 0.0625f / th, v1 = g[2].v - 0.0625f / th;
    c[0] = {q[0], q[1], u0, v0, 0.0f, 0.0f};
    c[1] = {q[2], q[3], u1, v0, 0.0f, 0.0f};
    c[2] = {q[4], q[5], u0, v1, 0.0f, 0.0f};
    c[3] = {q[6], q[7], u1, v1, 0.0f, 0.0f};
    *reversed = (q[5] - q[1]) * (q[2] - q[0]) - (q[3] - q[1]) * (q[4] - q[0]) <= 0.0f &&
                (q[4] - q[6]) * (q[3] - q[7]) - (q[2] - q[6]) * (q[5] - q[7]) <= 0.0f;
    return true;
}

void TileQuadGrid(const GraphDrawInfo &info, const float q[8], float leadU, float leadV,
                  GridPoint points[kQuadGridSide * kQuadGridSide]) {
    const GraphCorner *g = info.corners;
    // A thousandth of a pixel inside the texture rectangle, except at the texture's own border.
    const float slopeU = (g[3].u - g[0].u) / (g[3].x - g[0].x) * 0.001f;
    const float slopeV = (g[3].v - g[0].v) / (g[3].y - g[0].y) * 0.001f;
    const float uL = g[0].u + (g[0].u >= 0.000001f ? slopeU : 0.0f);
    const float uR = g[3].u - (g[3].u <= 0.99999f ? slopeU : 0.0f);
    const float vT = g[0].v + (g[0].v >= 0.000001f ? slopeV : 0.0f);
    const float vB = g[3].v - (g[3].v <= 0.99999f ? slopeV : 0.0f);
    // Rows and columns step by a seventh of each span. Grid point (i, j) therefore lies i/7 of the
    // way down the left (0 to 2) and right (1 to 3) edges, and j/7 across the row between them.
    const float du = (uR - uL) / 7.0f, dv = (vB - vT) / 7.0f;
    float lx = q[0], ly = q[1], rx = q[2], ry = q[3];
    const float lsx = (q[4] - q[0]) / 7.0f, lsy = (q[5] - q[1]) / 7.0f;
    const float rsx = (q[6] - q[2]) / 7.0f, rsy = (q[7] - q[3]) / 7.0f;
    float v = vT;
    for (int i = 0; i < kQuadGridSide; ++i) {
        const float sx = (rx - lx) / 7.0f, sy = (ry - ly) / 7.0f;
        float x = lx, y = ly, u = uL;
        for (int j = 0; j < kQuadGridSide; ++j) {
            // The device's texel leads are added to every point, border points included.
            points[i * kQuadGridSide + j] = {x, y, u + leadU, v + leadV};
            x += sx;
            y += sy;
            u += du;
        }
        lx += lsx;
        ly += lsy;
        rx += rsx;
        ry += rsy;
        v += dv;
    }
}

int HardwareImage_DrawAffineQuad(const ImageDrawDevice &device, const int p[8], GraphHandleData *graph,
                                 GraphHandleData *blendGraph) {
    const float w = graph->widthF, h = graph->heightF;
    const auto f = [&](int i) { return static_cast<float>(p[i]); };
    const uint32_t colour = device.drawColour();
    const float z = DrawSettings.depth2D;
    return WalkTiles(device, graph, blendGraph, [&](const GraphDrawInfo &info, const GraphCorner *origin) {
        ScreenCorner c[4];
        for (int k = 0; k < 4; ++k) {
            const GraphCorner &g = info.corners[k];
            float x, y;
            // The quad is two affine triangles split along the diagonal from corner 1 to corner 2.
            // cornerSide picks the one anchored at corner 0 (p[0], p[1]) with edges to corners 1
            // and 2. Otherwise the corner uses the one anchored at corner 3 (p[6], p[7]) with
            // edges back to corners 2 and 1. Example: graph corner (w, h) on the second lands
            // exactly on (p[6], p[7]).
            if (info.cornerSide[k]) {
                x = f(0) + g.x * (f(2) - f(0)) / w + g.y * (f(4) - f(0)) / h;
                y = f(1) + g.x * (f(3) - f(1)) / w + g.y * (f(5) - f(1)) / h;
            } else {
                x = f(6) + (g.x - w) * (f(4) - f(6)) / -w + (g.y - h) * (f(2) - f(6)) / -h;
                y = f(7) + (g.x - w) * (f(5) - f(7)) / -w + (g.y - h) * (f(3) - f(7)) / -h;
            }
            // Both maps are anchored at the corners as the device places them.
            c[k] = {x + device.centre, y + device.centre, g.u, g.v, 0.0f, 0.0f};
            BlendCoordinates(device, c[k], g.x, g.y, origin);
        }
        // normal is the sign of the signed area of triangle 0-1-2; a piece whose area is not
        // positive is written in reversed order.
        const bool normal = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y) > 0.0f;
        return device.writePiece(c, colour, z, !normal);
    });
}

int HardwareImage_DrawPolygon(const ImageDrawDevice &device, int quadCount, const GraphCorner *corners,
                              GraphHandleData *graph, GraphHandleData *blendGraph) {
    // Only the first tile is used; HardwareImage_Polygon rejects graphs with more tiles.
    GraphDrawInfo &info = GraphDrawInfos(graph)[0];
    const GraphCorner *origin = BindTileAndBlend(device, &info, 0, 1, blendGraph);
    const uint32_t colour = device.drawColour();
    const float z = DrawSettings.depth2D;
    // texelLead is taken for each texture side and added to every supplied texture coordinate.
    const float leadU = device.texelLead(info.tile != nullptr ? static_cast<float>(info.tile->textureWidth) : 1.0f);
    const float leadV = device.texelLead(info.tile != nullptr ? static_cast<float>(info.tile->textureHeight) : 1.0f);
    for (int q = 0; q < quadCount; ++q) {
        ScreenCorner c[4];
        for (int k = 0; k < 4; ++k) {
            const GraphCorner &g = corners[q * 4 + k];
            c[k] = {g.x, g.y, g.u + leadU, g.v + leadV, 0.0f, 0.0f};
            // Placed inside the graph, every quad takes the blend coordinates of the whole graph.
            BlendCoordinates(device, c[k], info.corners[k].x, info.corners[k].y, origin);
        }
        // A failed write stops the remaining quads; the answer is 0 either way.
        if (!device.writePiece(c, colour, z, false)) {
            break;
        }
    }
    return 0;
}

namespace {

// False without a device; otherwise the device made ready to draw.
bool Begin(const ImageDrawDevice &device) {
    if (!device.hasDevice()) {
        return false;
    }
    // beginScene is an optional hook; a device without one still draws.
    if (device.beginScene != nullptr) {
        device.beginScene();
    }
    return true;
}

} // namespace

int HardwareImage_AtPoint(const ImageDrawDevice &device, int x, int y, float xF, float yF, GraphHandleData *graph,
                          GraphHandleData *blendGraph, int transparent, int wholePixel) {
    if (!Begin(device)) {
        return -1;
    }
    // Right and bottom are summed in 64 bits, so a position near the int limit plus the graph size
    // cannot overflow. A graph wholly outside answers 0 with nothing prepared.
    const int decision = ImageClipDecision(x, y, int64_t{x} + graph->width, int64_t{y} + graph->height);
    if (decision < 0) {
        return 0;
    }
    // Bit 2 marks whole-pixel placement and bit 1 transparency, on top of the device's own image
    // flag.
    device.prepare(graph, device.imageFlag | (wholePixel != 0 ? 2 : 0) | (transparent != 0 ? 1 : 0));
    // Clamping is asked for only when the graph straddles the draw area; the scale is 1 on both
    // axes.
    return HardwareImage_DrawTiles(device, graph, blendGraph, xF + device.centre, yF + device.centre, 1.0f, 1.0f,
                                   decision != 0);
}

int HardwareImage_Stretched(const ImageDrawDevice &device, int x1, int y1, int x2, int y2, float x1F, float y1F,
                            float x2F, float y2F, GraphHandleData *graph, GraphHandleData *blendGraph, int flags,
                            int wholePixel) {
    if (!Begin(device)) {
        return -1;
    }
    // A zero-width or zero-height box, or an empty graph, answers -1 before anything is prepared.
    if (x1 == x2 || y1 == y2 || graph->widthF == 0.0f || graph->heightF == 0.0f) {
        return -1;
    }
    // min and max order the box, so a mirrored draw with x2 < x1 clips the same way; the negative
    // scale a then flips the texture.
    const int decision = ImageClipDecision(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    if (decision < 0) {
        return 0;
    }
    int word = device.imageFlag | flags;
    // Sampling mode 1 never gets the whole-pixel bit, and so never gets the stretched lead.
    if (wholePixel != 0 && DrawSettings.samplingMode != 1) {
        word |= 2;
    }
    device.prepare(graph, word);
    // a and b are target pixels per graph pixel. Example: a 64-wide graph drawn from 10 to 138
    // gives a = 2.
    const float a = (x2F - x1F) / graph->widthF;
    const float b = (y2F - y1F) / graph->heightF;
    return HardwareImage_DrawTiles(device, graph, blendGraph, x1F + device.centre, y1F + device.centre, a, b,
                                   decision != 0, StretchedDrawLead(graph, word));
}

int HardwareImage_Rotated(const ImageDrawDevice &device, int x, int y, float xF, float yF, GraphHandleData *graph,
                          GraphHandleData *blendGraph, double scale, double angle) {
    if (!Begin(device)) {
        return -1;
    }
    // A zero scale answers -1 with nothing prepared.
    if (scale == 0.0) {
        return -1;
    }
    // Bit 1 is always set for turned draws.
    device.prepare(graph, device.imageFlag | 1);
    return HardwareImage_DrawTurned(device, x, y, xF, yF, graph, blendGraph, scale, angle);
}

int HardwareImage_RotatedF(const ImageDrawDevice &device, float x, float y, float scale, float angle,
                           GraphHandleData *graph, GraphHandleData *blendGraph) {
    if (!Begin(device)) {
        return -1;
    }
    if (scale == 0.0f) {
        return -1;
    }
    device.prepare(graph, device.imageFlag | 1);
    return HardwareImage_DrawTurnedF(device, x, y, scale, angle, graph, blendGraph);
}

int HardwareImage_Quad(const ImageDrawDevice &device, const float corners[8], GraphHandleData *graph,
                       GraphHandleData *blendGraph, int flags) {
    if (!Begin(device)) {
        return -1;
    }
    // With a blend graph the corners are truncated toward zero and drawn by
    // HardwareImage_QuadAffine, which runs Begin again, so beginScene is called twice.
    if (blendGraph != nullptr) {
        int whole[8];
        for (int i = 0; i < 8; ++i) {
            whole[i] = static_cast<int>(corners[i]);
        }
        return HardwareImage_QuadAffine(device, whole, graph, blendGraph, flags);
    }
    device.prepare(graph, device.imageFlag | flags);
    return HardwareImage_DrawQuad(device, corners, graph);
}

int HardwareImage_QuadAffine(const ImageDrawDevice &device, const int p[8], GraphHandleData *graph,
                             GraphHandleData *blendGraph, int flags) {
    if (!Begin(device)) {
        return -1;
    }
    // Corners that form an upright rectangle (left x equal at top and bottom, right x likewise,
    // top y and bottom y level) go to the stretched draw with whole-pixel placement. Example:
    // (10,20), (110,20), (10,80), (110,80) becomes a stretch from (10,20) to (110,80).
    if (p[0] == p[4] && p[2] == p[6] && p[1] == p[3] && p[5] == p[7]) {
        const auto f = [](int v) { return static_cast<float>(v); };
        return HardwareImage_Stretched(device, p[0], p[1], p[6], p[7], f(p[0]), f(p[1]), f(p[6]), f(p[7]), graph,
                                       blendGraph, flags, 1);
    }
    // beforeAffine, when the device has one, runs before prepare.
    if (device.beforeAffine != nullptr) {
        device.beforeAffine();
    }
    // Bit 2 is always set for affine quads.
    device.prepare(graph, device.imageFlag | 2 | flags);
    return HardwareImage_DrawAffineQuad(device, p, graph, blendGraph);
}

int HardwareImage_Polygon(const ImageDrawDevice &device, int quadCount, const GraphCorner *corners,
                          GraphHandleData *graph, GraphHandleData *blendGraph, int flags) {
    if (!Begin(device)) {
        return -1;
    }
    // Multi-tile graphs answer -1, since the polygon draw uses only the first tile.
    if (graph->drawInfoCount != 1) {
        return -1;
    }
    device.prepare(graph, device.imageFlag | flags);
    return HardwareImage_DrawPolygon(device, quadCount, corners, graph, blendGraph);
}

namespace {

// The vertices of the quadrilateral grid, in rows.
ImageVertex1 GridVertices[kQuadGridSide * kQuadGridSide];

} // namespace

// Answers the shared grid buffer that HardwareImage_TileQuad last filled; each grid draw through
// TileQuad overwrites it.
const ImageVertex1 *HardwareImage_GridVertices() {
    return GridVertices;
}

int HardwareImage_TileQuad(const ImageDrawDevice &device, const GraphDrawInfo &info, const float q[8]) {
    if (!Begin(device)) {
        return -1;
    }
    // The tile is bound here, so HardwareImage_DrawQuad can pass tile after tile without binding
    // them.
    device.bindTile(info);
    device.applyShaders(true);
    const uint32_t colour = device.drawColour();
    const float z = DrawSettings.depth2D;
    ScreenCorner c[4];
    bool reversed = false;
    if (TileQuadPiece(info, q, c, &reversed)) {
        // The piece's write result is not checked; the answer is 0 either way.
        device.writePiece(c, colour, z, reversed);
        return 0;
    }
    const float tw = info.tile != nullptr ? static_cast<float>(info.tile->textureWidth) : 1.0f;
    const float th = info.tile != nullptr ? static_cast<float>(info.tile->textureHeight) : 1.0f;
    // The grid is built in a local array, then copied into the shared buffer with depth, w of 1
    // and colour, and drawn from there.
    GridPoint points[std::size(GridVertices)];
    TileQuadGrid(info, q, device.texelLead(tw), device.texelLead(th), points);
    for (size_t i = 0; i < std::size(points); ++i) {
        GridVertices[i] = {points[i].x, points[i].y, z, 1.0f, colour, points[i].u, points[i].v};
    }
    return HardwareImage_VertexGrid(device, GridVertices, kQuadGridSide, kQuadGridSide);
}

int HardwareImage_VertexGrid(const ImageDrawDevice &device, const ImageVertex1 *vertices, int w, int h) {
    // Without a device this answers 0, where the other entries answer -1.
    if (!device.hasDevice()) {
        return 0;
    }
    // A strip needs at least two points each way, and w * h may not exceed the shared buffer's
    // size, whatever buffer vertices points at.
    if (w < 2 || h < 2 || w * h > static_cast<int>(std::size(GridVertices))) {
        return -1;
    }
    // Pending batched vertices and model draws are flushed first, so they reach the device before
    // this grid and draw order is kept.
    Graphics_Platform_FlushVertexBatch(0);
    CallFlushPendingModelDraw();
    if (device.beginGrid != nullptr) {
        device.beginGrid();
    }
    // Grid bundles the device, vertices and count into one context, because the strip callback is
    // a capture-free lambda passed as a plain function with a void pointer.
    struct Grid {
        const ImageDrawDevice *device;
        const ImageVertex1 *vertices;
        int count;
    } grid{&device, vertices, w * h};
    VertexGridStrips(
        w, h,
        [](void *self, const uint16_t *indices, int count) {
            const Grid &g = *static_cast<Grid *>(self);
            g.device->drawGridStrip(g.vertices, g.count, indices, count);
        },
        &grid);
    return 0;
}
