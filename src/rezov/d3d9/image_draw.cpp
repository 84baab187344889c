#include "rezov/d3d9/image_draw.h"

#include <algorithm>

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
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
    return D3D9_IsDeviceValid() == 0;
}

// Direct3D 9 puts pixel centres at whole coordinates: textured draws move
// their positions back by half a pixel to cover the pixels the other
// renderers cover.
constexpr float kCentre = -0.5f;

float BlendInvWidth() {
    return D3D9Selection.blendTextureWidth > 0 ? 1.0f / static_cast<float>(D3D9Selection.blendTextureWidth) : 0.0f;
}
float BlendInvHeight() {
    return D3D9Selection.blendTextureHeight > 0 ? 1.0f / static_cast<float>(D3D9Selection.blendTextureHeight) : 0.0f;
}

void SelectShaders() {
    Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
}

// The room check of the batch: a pending model drawn first, then room for
// count triangle-list vertices of the current texture kind.
uint8_t *ReserveTriangles(int count) {
    CallFlushPendingModelDraw();
    return Graphics_D3D9_ReserveBatchVertices(D3DPT_TRIANGLELIST, count);
}

using Vertex1 = ImageVertex1;

D3D9GraphTexture *TileTexture(const GraphDrawInfo &info) {
    return info.tile != nullptr && info.tile->texture != nullptr ? D3D9TileTexture(*info.tile) : nullptr;
}

void BindTile(const GraphDrawInfo &info) {
    D3D9GraphTexture *t = TileTexture(info);
    if (t != nullptr && D3D9Selection.drawTexture != t->texture) {
        Graphics_D3D9_SetDrawTexture(t->texture);
    }
}

// The flag word's graph bits and the shared preparation: the first tile bound,
// the draw state brought in line when anything changed.
void Prepare(GraphHandleData *graph, int flags) {
    const GraphOriginal *image = graph->image;
    if (image->format.alphaChannel != 0) {
        flags |= static_cast<int>(kD3D9DrawImageAlpha);
    }
    if (image->format.alphaTest != 0) {
        flags |= static_cast<int>(kD3D9DrawImageCutOut);
    }
    if (graph->drawInfoCount > 0) {
        BindTile(GraphDrawInfos(graph)[0]);
    }
    if (DrawSettings.stateChanged != 0 || D3D9Cache.stateChanged != 0 ||
        D3D9Cache.lastFlags != static_cast<uint32_t>(flags)) {
        Graphics_D3D9_SetupDrawState(flags);
    }
}

// Writes one piece as two triangles (TL, TR, BL, BR, BL, TR, or reversed TL,
// BL, TR, BR, TR, BL) in the batch's current format. False when the batch
// could not take them.
bool WritePiece(const ScreenCorner c[4], uint32_t colour, float z, bool reversed) {
    const int kind = D3D9Batch.textureKind;
    if (kind != 1 && kind != 2) {
        return true; // nothing to draw without a texture
    }
    uint8_t *at = ReserveTriangles(6);
    if (at == nullptr) {
        return false;
    }
    WritePieceVertices(at, kind, c, colour, z, reversed);
    return true;
}

void BindBlendTile(const GraphDrawInfo &blend) {
    D3D9GraphTexture *bt = TileTexture(blend);
    if (bt != nullptr) {
        Graphics_D3D9_SetBlendTexture(bt->texture, blend.tile->textureWidth, blend.tile->textureHeight);
    }
}

// Quadrilaterals and quad lists keep their corners as passed, so nearest
// sampling picks the texel under each pixel's top-left corner, as the
// software renderer does; whole positions put those samples exactly on texel
// borders, and a 256th of a texel past them keeps the device's interpolation
// from falling back to the texel before.
float NearestTexelLead(float textureSize) {
    return DrawSettings.samplingMode == 0 && textureSize > 0.0f ? 1.0f / (256.0f * textureSize) : 0.0f;
}

} // namespace

// How the shared image geometry reaches this back end.
const ImageDrawDevice D3D9ImageDraw{
    .textureKind = []() -> int { return D3D9Batch.textureKind; },
    .bindTile = BindTile,
    .bindBlendTile = BindBlendTile,
    .applyShaders =
        [](bool onlyWhenTextureChanged) {
            if (!onlyWhenTextureChanged || D3D9Cache.textureChanged != 0) {
                SelectShaders();
            }
        },
    .blendInvWidth = BlendInvWidth,
    .blendInvHeight = BlendInvHeight,
    .drawColour = Graphics_D3D9_DrawColour,
    .writePiece = WritePiece,
    .centre = kCentre,
    .texelLead = NearestTexelLead,
    // Centred on the pixel at the position (after the half-pixel move), where
    // the software renderer puts the middle texel.
    .oddTurnCentre = 0.5f,
    .hasDevice = []() { return !NoContext(); },
    .beginScene = []() { Graphics_D3D9_BeginScene(); },
    .prepare = Prepare,
    .imageFlag = static_cast<int>(kD3D9DrawImage),
    // The pieces bypass the batch's own ordering: what is batched goes first.
    .beforeAffine =
        []() {
            Graphics_Platform_FlushVertexBatch(0);
            CallFlushPendingModelDraw();
        },
    .beginGrid =
        []() {
            Graphics_D3D9_BeginScene();
            Graphics_D3D9_SetVertexFormat(D3D9BatchFormat(0, 1));
        },
    .drawGridStrip =
        [](const ImageVertex1 *vertices, int vertexCount, const uint16_t *indices, int count) {
            D3D9Device_DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<uint32_t>(vertexCount),
                                              static_cast<uint32_t>(count - 2), indices, D3DFMT_INDEX16, vertices,
                                              sizeof(ImageVertex1));
            ++D3D9Batch.drawCalls;
        },
};

// The draws the back end's table and its tests reach by name.
int Graphics_D3D9_DrawImageRotated(int x, int y, float xF, float yF, GraphHandleData *graph,
                                   GraphHandleData *blendGraph, double scale, double angle, int) {
    return HardwareImage_Rotated(D3D9ImageDraw, x, y, xF, yF, graph, blendGraph, scale, angle);
}

int Graphics_D3D9_DrawImageRotatedF(float x, float y, float scale, float angle, GraphHandleData *graph,
                                    GraphHandleData *blendGraph, int) {
    return HardwareImage_RotatedF(D3D9ImageDraw, x, y, scale, angle, graph, blendGraph);
}

int Graphics_D3D9_DrawImageQuad(const float corners[8], GraphHandleData *graph, GraphHandleData *blendGraph,
                                int flags) {
    return HardwareImage_Quad(D3D9ImageDraw, corners, graph, blendGraph, flags);
}

int Graphics_D3D9_DrawImageQuadAffine(const int p[8], GraphHandleData *graph, GraphHandleData *blendGraph, int flags) {
    return HardwareImage_QuadAffine(D3D9ImageDraw, p, graph, blendGraph, flags);
}

int Graphics_D3D9_DrawVertexGrid(int columns, int rows) {
    return HardwareImage_VertexGrid(D3D9ImageDraw, HardwareImage_GridVertices(), columns, rows);
}

int Graphics_D3D9_DrawImagePolygon(int quadCount, const GraphCorner *corners, GraphHandleData *graph,
                                   GraphHandleData *blendGraph, int flags) {
    return HardwareImage_Polygon(D3D9ImageDraw, quadCount, corners, graph, blendGraph, flags);
}

int Graphics_D3D9_DrawPrimitive2D(const void *vertices, int count, int topology, GraphHandleData *graph, int flags) {
    if (NoContext()) {
        return -1;
    }
    Graphics_D3D9_BeginScene();
    if (vertices == nullptr || count <= 0) {
        return 0;
    }
    Graphics_Platform_FlushVertexBatch(0);
    CallFlushPendingModelDraw();
    Graphics_D3D9_BeginScene();
    if (D3D9Selection.blendTexture != nullptr) {
        Graphics_D3D9_SetBlendTexture(nullptr, -1, -1);
    }
    const int word = static_cast<int>(kD3D9DrawAddressModes | kD3D9DrawCull | 0x78) | flags;
    if (graph != nullptr) {
        Prepare(graph, static_cast<int>(kD3D9DrawImage) | word);
    } else {
        if (D3D9Selection.drawTexture != nullptr) {
            Graphics_D3D9_SetDrawTexture(nullptr);
        }
        if (DrawSettings.stateChanged != 0 || D3D9Cache.stateChanged != 0 ||
            D3D9Cache.lastFlags != static_cast<uint32_t>(word)) {
            Graphics_D3D9_SetupDrawState(word);
        }
    }
    if (D3D9Cache.textureChanged != 0 || D3D9Cache.selectionDirty != 0) {
        SelectShaders();
    }
    // The caller's colours are 0xAARRGGBB already, as the device takes them.
    Graphics_D3D9_SetVertexFormat(0);
    D3D9Device_DrawPrimitiveUP(topology, D3D9PrimitiveCount(topology, count), vertices, sizeof(Vertex1));
    ++D3D9Batch.drawCalls;
    return 0;
}
