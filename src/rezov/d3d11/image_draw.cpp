#include "rezov/d3d11/image_draw.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/draw_shaders.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_tiling.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/hardware_image_draw.h"
#include "rezov/graphics/image_draw_geometry.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"

namespace {

bool NoContext() {
    return D3DObjects.device == nullptr;
}

using Vertex1 = ImageVertex1;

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

// Writes one piece as two triangles (TL, TR, BL, BR, BL, TR, or reversed TL,
// BL, TR, BR, TR, BL) in the batch's current format. False when the batch
// could not take them.
bool WritePiece(const ScreenCorner c[4], uint32_t colour, float z, bool reversed) {
    const int kind = D3D11Draw.batch.textureKind;
    if (kind != 1 && kind != 2) {
        return true; // nothing to draw without a texture
    }
    uint8_t *at = Graphics_D3D11_ReserveBatchVertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
    if (at == nullptr) {
        return false;
    }
    WritePieceVertices(at, kind, c, colour, z, reversed);
    return true;
}

void BindBlendTile(const GraphDrawInfo &blend) {
    D3D11GraphTexture *bt = TileTexture(blend);
    if (bt != nullptr) {
        Graphics_D3D11_SetBlendTexture(bt->view, bt->texture, blend.tile->textureWidth, blend.tile->textureHeight);
    }
}

// How the shared image geometry reaches this back end.
const ImageDrawDevice Device{
    .textureKind = []() -> int { return D3D11Draw.batch.textureKind; },
    .bindTile = BindTile,
    .bindBlendTile = BindBlendTile,
    .applyShaders =
        [](bool onlyWhenTextureChanged) {
            if (!onlyWhenTextureChanged || D3D11State.textureChanged != 0) {
                Graphics_D3D11_ApplyDrawShaders();
            }
        },
    .blendInvWidth = []() -> float { return D3D11State.blendTextureInvWidth; },
    .blendInvHeight = []() -> float { return D3D11State.blendTextureInvHeight; },
    .drawColour = []() -> uint32_t { return D3D11Device.drawColour; },
    .writePiece = WritePiece,
    // Pixel centres sit where the other renderers put them.
    .centre = 0.0f,
    .texelLead = [](float) { return 0.0f; },
    .oddTurnCentre = -0.5f,
};

int RotatedFlags(GraphHandleData *graph) {
    return Prepare(graph, static_cast<int>(kDrawFlagImage) | 1);
}

} // namespace

int Graphics_D3D11_DrawImage(int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph,
                             int transparent, int wholePixel) {
    if (NoContext()) {
        return -1;
    }
    const int decision = ImageClipDecision(x, y, int64_t{x} + graph->width, int64_t{y} + graph->height);
    if (decision < 0) {
        return 0;
    }
    Prepare(graph, static_cast<int>(kDrawFlagImage) | (wholePixel != 0 ? 2 : 0) | (transparent != 0 ? 1 : 0));
    return HardwareImage_DrawTiles(Device, graph, blendGraph, xF, yF, 1.0f, 1.0f, decision != 0);
}

int Graphics_D3D11_DrawImageStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                      GraphHandleData *graph, GraphHandleData *blendGraph, int flags, int wholePixel) {
    if (NoContext()) {
        return -1;
    }
    if (x1 == x2 || y1 == y2 || graph->widthF == 0.0f || graph->heightF == 0.0f) {
        return -1;
    }
    const int decision = ImageClipDecision(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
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
    return HardwareImage_DrawTiles(Device, graph, blendGraph, x1F, y1F, a, b, decision != 0,
                                   StretchedDrawLead(graph, word));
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
    return HardwareImage_DrawTurned(Device, x, y, xF, yF, graph, blendGraph, scale, angle);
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
    return HardwareImage_DrawTurnedF(Device, x, y, scale, angle, graph, blendGraph);
}

namespace {

// The vertices of the quadrilateral grid, in rows.
Vertex1 GridVertices[kQuadGridSide * kQuadGridSide];

} // namespace

int Graphics_D3D11_DrawImageQuad(const float corners[8], GraphHandleData *graph, GraphHandleData *blendGraph,
                                 int flags) {
    if (NoContext()) {
        return -1;
    }
    if (blendGraph != nullptr) {
        int whole[8];
        for (int i = 0; i < 8; ++i) {
            whole[i] = static_cast<int>(corners[i]);
        }
        return Graphics_D3D11_DrawImageQuadAffine(whole, graph, blendGraph, flags);
    }
    Prepare(graph, static_cast<int>(kDrawFlagImage) | flags);
    return HardwareImage_DrawQuad(Device, corners, graph, Graphics_D3D11_DrawTileQuad);
}

int Graphics_D3D11_DrawTileQuad(const GraphDrawInfo &info, const float q[8]) {
    if (NoContext()) {
        return -1;
    }
    BindTile(info);
    if (D3D11State.textureChanged != 0) {
        Graphics_D3D11_ApplyDrawShaders();
    }
    const uint32_t colour = D3D11Device.drawColour;
    const float z = DrawSettings.depth2D;
    ScreenCorner c[4];
    bool reversed = false;
    if (TileQuadPiece(info, q, c, &reversed)) {
        WritePiece(c, colour, z, reversed);
        return 0;
    }
    GridPoint points[std::size(GridVertices)];
    TileQuadGrid(info, q, 0.0f, 0.0f, points);
    for (size_t i = 0; i < std::size(points); ++i) {
        GridVertices[i] = {points[i].x, points[i].y, z, 1.0f, colour, points[i].u, points[i].v};
    }
    return Graphics_D3D11_DrawVertexGrid(kQuadGridSide, kQuadGridSide);
}

int Graphics_D3D11_DrawVertexGrid(int w, int h) {
    if (NoContext()) {
        return 0;
    }
    if (w < 2 || h < 2 || w * h > static_cast<int>(std::size(GridVertices))) {
        return -1;
    }
    Graphics_Platform_FlushVertexBatch(0);
    CallFlushPendingModelDraw();
    struct Grid {
        int count;
    } grid{w * h};
    VertexGridStrips(
        w, h,
        [](void *self, const uint16_t *indices, int count) {
            Graphics_D3D11_DrawUserIndexedVertices(GridVertices, static_cast<Grid *>(self)->count, indices, count);
        },
        &grid);
    return 0;
}

int Graphics_D3D11_DrawImageQuadAffine(const int p[8], GraphHandleData *graph, GraphHandleData *blendGraph, int flags) {
    if (NoContext()) {
        return -1;
    }
    if (p[0] == p[4] && p[2] == p[6] && p[1] == p[3] && p[5] == p[7]) {
        const auto f = [](int v) { return static_cast<float>(v); };
        return Graphics_D3D11_DrawImageStretched(p[0], p[1], p[6], p[7], f(p[0]), f(p[1]), f(p[6]), f(p[7]), graph,
                                                 blendGraph, flags, 1);
    }
    Prepare(graph, static_cast<int>(kDrawFlagImage) | 2 | flags);
    return HardwareImage_DrawAffineQuad(Device, p, graph, blendGraph);
}

int Graphics_D3D11_DrawImagePolygon(int quadCount, const GraphCorner *corners, GraphHandleData *graph,
                                    GraphHandleData *blendGraph, int flags) {
    if (NoContext()) {
        return -1;
    }
    if (graph->drawInfoCount != 1) {
        return -1;
    }
    Prepare(graph, static_cast<int>(kDrawFlagImage) | flags);
    return HardwareImage_DrawPolygon(Device, quadCount, corners, graph, blendGraph);
}

int Graphics_D3D11_DrawPrimitive2D(const void *vertices, int count, int topology, GraphHandleData *graph, int flags) {
    if (NoContext()) {
        return -1;
    }
    if (vertices == nullptr || count <= 0) {
        return 0;
    }
    Graphics_Platform_FlushVertexBatch(0);
    CallFlushPendingModelDraw();
    const int word = static_cast<int>(kDrawFlagAddressModes | kDrawFlagCull) | flags;
    if (graph != nullptr) {
        Prepare(graph, static_cast<int>(kDrawFlagImage) | word);
    } else {
        if (D3D11State.drawTextureView != nullptr) {
            Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
        }
        if (DrawSettings.stateChanged != 0 || D3D11State.stateChanged != 0 || D3D11State.lastFlags != word) {
            Graphics_D3D11_SetupDrawState(word);
        }
    }
    // A device taking R8G8B8A8 colours gets red and blue exchanged, in a copy
    // so that the caller's array stays as it was.
    std::vector<Vertex1> work(static_cast<const Vertex1 *>(vertices), static_cast<const Vertex1 *>(vertices) + count);
    if (DeviceCaps.vertexColourArgb == 0) {
        for (Vertex1 &v : work) {
            v.colour = (v.colour & 0xFF00FF00u) | (v.colour >> 16 & 0xFFu) | (v.colour & 0xFFu) << 16;
        }
    }
    Graphics_D3D11_DrawUserVertices(1, topology, work.data(), count);
    return 0;
}
