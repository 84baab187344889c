#include "rezov/d3d11/image_draw.h"

#include <algorithm>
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
void Prepare(GraphHandleData *graph, int flags) {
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

} // namespace

// How the shared image geometry reaches this back end.
const ImageDrawDevice D3D11ImageDraw{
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
    .hasDevice = []() { return !NoContext(); },
    .beginScene = nullptr,
    .prepare = Prepare,
    .imageFlag = static_cast<int>(kDrawFlagImage),
    .beforeAffine = nullptr,
    .beginGrid = nullptr,
    .drawGridStrip = [](const ImageVertex1 *vertices, int vertexCount, const uint16_t *indices,
                        int count) { Graphics_D3D11_DrawUserIndexedVertices(vertices, vertexCount, indices, count); },
};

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
