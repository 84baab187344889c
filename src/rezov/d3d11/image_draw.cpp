#include "rezov/d3d11/image_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rezov/base/base_math.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/draw_shaders.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"

namespace {

bool NoContext() {
    return D3DObjects.device == nullptr;
}

struct Vertex1 {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct Vertex2 {
    float x, y, z, rhw;
    uint32_t colour, second;
    float bu, bv, u, v;
};
static_assert(sizeof(Vertex1) == 28 && sizeof(Vertex2) == 40);

// One corner on screen with its texture and blend-texture coordinates.
struct ScreenCorner {
    float x, y, u, v, bu, bv;
};

D3D11GraphTexture *TileTexture(const GraphDrawInfo &info) {
    return info.tile != nullptr && info.tile->texture != nullptr ? D3D11TileTexture(*info.tile) : nullptr;
}

void BindTile(const GraphDrawInfo &info) {
    D3D11GraphTexture *t = TileTexture(info);
    if (t != nullptr && D3D11State.drawTextureView != t->view) {
        Graphics_D3D11_SetDrawTexture(t->view, t->texture);
    }
}

// The flag word's graph bits and the shared preparation: the first tile bound,
// the draw state brought in line when anything changed.
int Prepare(GraphHandleData *graph, int flags) {
    const GraphOriginal *image = graph->image;
    if (image->format.alphaChannel != 0) {
        flags |= static_cast<int>(kDrawFlagImageAlpha);
    }
    if (image->format.alphaTest != 0) {
        flags |= static_cast<int>(kDrawFlagImageCutOut);
    }
    if (graph->drawInfoCount > 0) {
        BindTile(GraphDrawInfos(graph)[0]);
    }
    if (DrawSettings.stateChanged != 0 || D3D11State.stateChanged != 0 || D3D11State.lastFlags != flags) {
        Graphics_D3D11_SetupDrawState(flags);
    }
    return flags;
}

// Writes one piece as two triangles (TL, TR, BL, BR, BL, TR) in the batch's
// current format. False when the batch could not take them.
bool WritePiece(const ScreenCorner c[4], uint32_t colour, float z) {
    static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
    const int kind = D3D11Draw.batch.textureKind;
    if (kind != 1 && kind != 2) {
        return true; // nothing to draw without a texture
    }
    uint8_t *at = Graphics_D3D11_ReserveBatchVertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    if (at == nullptr) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        const ScreenCorner &s = c[kOrder[i]];
        if (kind == 1) {
            const Vertex1 v{s.x, s.y, z, 1.0f, colour, s.u, s.v};
            std::memcpy(at + i * sizeof v, &v, sizeof v);
        } else {
            const Vertex2 v{s.x, s.y, z, 1.0f, colour, 0, s.bu, s.bv, s.u, s.v};
            std::memcpy(at + i * sizeof v, &v, sizeof v);
        }
    }
    return true;
}

// Clamps a corner into the float draw area, moving its texture coordinates
// by du/dv per pixel and its blend coordinates by the blend texture's.
void ClampCorner(ScreenCorner &c, float du, float dv) {
    const float *area = DrawSettings.drawAreaF;
    const float bu = D3D11State.blendTextureInvWidth;
    const float bv = D3D11State.blendTextureInvHeight;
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

// 0 needs no clipping, 1 clipped, -1 wholly outside the draw area.
int ClipDecision(int left, int top, int right, int bottom) {
    const IntRect &a = DrawSettings.drawArea;
    if (left >= a.left && top >= a.top && right <= a.right && bottom <= a.bottom) {
        return 0;
    }
    if (right <= a.left || bottom <= a.top || left >= a.right || top >= a.bottom) {
        return -1;
    }
    return 1;
}

// Walks the graph's tiles, placing each corner (gx, gy) at (ox + sx * gx,
// oy + sy * gy) and clamping it when clip is set. lead moves the texture
// coordinates as if the image sat that many pixels further right and down.
int DrawTiles(GraphHandleData *graph, GraphHandleData *blendGraph, float ox, float oy, float sx, float sy, bool clip,
              float lead = 0.0f) {
    const uint32_t colour = D3D11Device.drawColour;
    const float z = DrawSettings.depth2D;
    GraphDrawInfo *infos = GraphDrawInfos(graph);
    const int count = graph->drawInfoCount;
    GraphDrawInfo *blendInfos = blendGraph != nullptr ? GraphDrawInfos(blendGraph) : nullptr;
    const bool blendFollows = blendGraph != nullptr && blendGraph->drawInfoCount == count;
    for (int i = 0; i < count; ++i) {
        const GraphDrawInfo &info = infos[i];
        if (D3D11Draw.batch.textureKind == 2 && blendInfos != nullptr) {
            BindTile(info);
            const GraphDrawInfo &blend = blendInfos[blendFollows ? i : 0];
            D3D11GraphTexture *bt = TileTexture(blend);
            if (bt != nullptr && blend.tile != nullptr) {
                Graphics_D3D11_SetBlendTexture(bt->view, bt->texture, blend.tile->textureWidth,
                                               blend.tile->textureHeight);
            }
            if (D3D11State.textureChanged != 0) {
                Graphics_D3D11_ApplyDrawShaders();
            }
        }
        const GraphCorner *bOrigin = blendInfos != nullptr ? &blendInfos[blendFollows ? i : 0].corners[0] : nullptr;
        const int tw = info.tile != nullptr ? info.tile->textureWidth : 1;
        const int th = info.tile != nullptr ? info.tile->textureHeight : 1;
        ScreenCorner c[4];
        for (int k = 0; k < 4; ++k) {
            const GraphCorner &g = info.corners[k];
            c[k] = {ox + sx * g.x,
                    oy + sy * g.y,
                    g.u - lead / (static_cast<float>(tw) * sx),
                    g.v - lead / (static_cast<float>(th) * sy),
                    0.0f,
                    0.0f};
            if (bOrigin != nullptr) {
                const int placement = DrawSettings.blendGraphPlacement;
                const float px = static_cast<float>(DrawSettings.blendGraphOffsetX);
                const float py = static_cast<float>(DrawSettings.blendGraphOffsetY);
                if (placement == 1) {
                    c[k].bu = (c[k].x - bOrigin->x - px) * D3D11State.blendTextureInvWidth;
                    c[k].bv = (c[k].y - bOrigin->y - py) * D3D11State.blendTextureInvHeight;
                } else {
                    c[k].bu = (g.x - bOrigin->x + px) * D3D11State.blendTextureInvWidth;
                    c[k].bv = (g.y - bOrigin->y + py) * D3D11State.blendTextureInvHeight;
                }
            }
            if (clip) {
                ClampCorner(c[k], 1.0f / (static_cast<float>(tw) * sx), 1.0f / (static_cast<float>(th) * sy));
            }
        }
        if (!WritePiece(c, colour, z)) {
            return 0;
        }
        if (D3D11Draw.batch.textureKind == 1 && i + 1 < count) {
            BindTile(infos[i + 1]);
            Graphics_D3D11_ApplyDrawShaders();
        }
    }
    return 0;
}

// The blend-texture coordinates of a corner: graph-relative (gx, gy), on screen (sx, sy).
void BlendCoordinates(ScreenCorner &c, float gx, float gy, const GraphCorner *origin) {
    if (origin == nullptr) {
        return;
    }
    const float px = static_cast<float>(DrawSettings.blendGraphOffsetX);
    const float py = static_cast<float>(DrawSettings.blendGraphOffsetY);
    if (DrawSettings.blendGraphPlacement == 1) {
        c.bu = (c.x - origin->x - px) * D3D11State.blendTextureInvWidth;
        c.bv = (c.y - origin->y - py) * D3D11State.blendTextureInvHeight;
    } else {
        c.bu = (gx - origin->x + px) * D3D11State.blendTextureInvWidth;
        c.bv = (gy - origin->y + py) * D3D11State.blendTextureInvHeight;
    }
}

// Binds the tile's texture and, with a blend texture in use, the matching
// blend tile's; answers the blend tile's top-left corner (null without one).
const GraphCorner *BindTileAndBlend(GraphDrawInfo *infos, int i, int count, GraphHandleData *blendGraph) {
    if (blendGraph == nullptr || D3D11Draw.batch.textureKind != 2) {
        return nullptr;
    }
    GraphDrawInfo *blendInfos = GraphDrawInfos(blendGraph);
    const GraphDrawInfo &blend = blendInfos[blendGraph->drawInfoCount == count ? i : 0];
    BindTile(infos[i]);
    D3D11GraphTexture *bt = TileTexture(blend);
    if (bt != nullptr) {
        Graphics_D3D11_SetBlendTexture(bt->view, bt->texture, blend.tile->textureWidth, blend.tile->textureHeight);
    }
    if (D3D11State.textureChanged != 0) {
        Graphics_D3D11_ApplyDrawShaders();
    }
    return &blend.corners[0];
}

// The rotation of a draw: centre, half size, scale, sine and cosine, the
// symmetric shortcut and the pixel snapping of fractional nearest-sampled draws.
struct Rotation {
    float cx, cy, hx, hy, scale, sine, cosine;
    bool symmetric, snap;
    float lead; // added to every corner: see NearestLead
};

// Nearest sampling picks, like the software renderer, the texel under each
// pixel's top-left corner rather than under its centre: the picture moves
// half a pixel right and down, less a hair so that a corner exactly on a
// texel border takes the texel after it.
float NearestLead() {
    return DrawSettings.samplingMode == 0 ? 0.5f - 1.0f / 512.0f : 0.0f;
}

int DrawRotatedTiles(GraphHandleData *graph, GraphHandleData *blendGraph, const Rotation &r) {
    const uint32_t colour = D3D11Device.drawColour;
    const float z = DrawSettings.depth2D;
    GraphDrawInfo *infos = GraphDrawInfos(graph);
    const int count = graph->drawInfoCount;
    for (int i = 0; i < count; ++i) {
        const GraphDrawInfo &info = infos[i];
        const GraphCorner *origin = BindTileAndBlend(infos, i, count, blendGraph);
        ScreenCorner c[4];
        const int transformed = count == 1 && r.symmetric ? 2 : 4;
        for (int k = 0; k < transformed; ++k) {
            const GraphCorner &g = info.corners[k];
            const float dx = (g.x - r.hx) * r.scale;
            const float dy = (g.y - r.hy) * r.scale;
            c[k] = {r.cx + dx * r.cosine - dy * r.sine, r.cy + dx * r.sine + dy * r.cosine, g.u, g.v, 0.0f, 0.0f};
        }
        if (transformed == 2) {
            // The bottom corners mirror the top ones through the centre.
            c[3] = {2.0f * r.cx - c[0].x, 2.0f * r.cy - c[0].y, info.corners[3].u, info.corners[3].v, 0.0f, 0.0f};
            c[2] = {2.0f * r.cx - c[1].x, 2.0f * r.cy - c[1].y, info.corners[2].u, info.corners[2].v, 0.0f, 0.0f};
        }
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
        for (int k = 0; k < 4; ++k) {
            c[k].x += r.lead;
            c[k].y += r.lead;
            BlendCoordinates(c[k], info.corners[k].x, info.corners[k].y, origin);
        }
        if (!WritePiece(c, colour, z)) {
            return 0;
        }
        if (D3D11Draw.batch.textureKind == 1 && i + 1 < count) {
            BindTile(infos[i + 1]);
            Graphics_D3D11_ApplyDrawShaders();
        }
    }
    return 0;
}

int RotatedFlags(GraphHandleData *graph) {
    return Prepare(graph, static_cast<int>(kDrawFlagImage) | 1);
}

} // namespace

int Graphics_D3D11_DrawImage(int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph,
                             int transparent, int wholePixel) {
    if (NoContext()) {
        return -1;
    }
    const int decision = ClipDecision(x, y, x + graph->width, y + graph->height);
    if (decision < 0) {
        return 0;
    }
    Prepare(graph, static_cast<int>(kDrawFlagImage) | (wholePixel != 0 ? 2 : 0) | (transparent != 0 ? 1 : 0));
    return DrawTiles(graph, blendGraph, xF, yF, 1.0f, 1.0f, decision != 0);
}

int Graphics_D3D11_DrawImageStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                      GraphHandleData *graph, GraphHandleData *blendGraph, int flags, int wholePixel) {
    if (NoContext()) {
        return -1;
    }
    if (x1 == x2 || y1 == y2 || graph->widthF == 0.0f || graph->heightF == 0.0f) {
        return -1;
    }
    const int decision = ClipDecision(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    if (decision < 0) {
        return 0;
    }
    int word = static_cast<int>(kDrawFlagImage) | flags;
    if (wholePixel != 0 && DrawSettings.samplingMode != 1) {
        word |= 2;
    }
    Prepare(graph, word);
    const float a = (x2F - x1F) / graph->widthF;
    const float b = (y2F - y1F) / graph->heightF;
    // Point sampling picks, like the software renderer, the texel under each
    // pixel's left and top edge (a hair inside it, so that an edge falling
    // exactly on a texel border takes the texel after it) rather than under
    // its centre.
    float lead = 0.0f;
    if ((word & 2) != 0) {
        lead = 0.5f - 0.25f / std::max({graph->widthF, graph->heightF, 1.0f});
    }
    return DrawTiles(graph, blendGraph, x1F, y1F, a, b, decision != 0, lead);
}

int Graphics_D3D11_DrawImageRotated(int x, int y, float xF, float yF, GraphHandleData *graph,
                                    GraphHandleData *blendGraph, double scale, double angle, int) {
    if (NoContext()) {
        return -1;
    }
    if (scale == 0.0) {
        return -1;
    }
    RotatedFlags(graph);
    Rotation r{};
    r.scale = static_cast<float>(scale);
    r.sine = 0.0f;
    r.cosine = 1.0f;
    if (angle != 0.0) {
        SinCosF(&r.sine, &r.cosine, static_cast<float>(angle));
    }
    const int w = graph->width, h = graph->height;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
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
        r = {fx - 0.5f, fy - 0.5f, w * 0.5f, h * 0.5f, r.scale, r.sine, r.cosine, true, false, 0.0f};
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
    if (!r.snap) {
        r.lead = NearestLead();
    }
    return DrawRotatedTiles(graph, blendGraph, r);
}

int Graphics_D3D11_DrawImageRotatedF(float x, float y, float scale, float angle, GraphHandleData *graph,
                                     GraphHandleData *blendGraph, int) {
    if (NoContext()) {
        return -1;
    }
    if (scale == 0.0f) {
        return -1;
    }
    RotatedFlags(graph);
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0f) {
        TableSinCos(angle, &sine, &cosine);
    }
    const Rotation r{x,    y,     graph->widthF * 0.5f, graph->heightF * 0.5f, scale, sine, cosine,
                     true, false, NearestLead()};
    return DrawRotatedTiles(graph, blendGraph, r);
}
