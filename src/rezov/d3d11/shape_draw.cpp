#include "rezov/d3d11/shape_draw.h"

#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/hardware_shape_draw.h"

namespace {

constexpr int kShapeFlags = 0x20;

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
bool Append(int topology, const ShapePoint *points, int count, uint32_t colour) {
    uint8_t *at = Graphics_D3D11_ReserveBatchVertices(0, topology, count);
    if (at == nullptr) {
        return false;
    }
    WriteShapeVertices(at, points, count, colour);
    return true;
}

// A span's ends a tenth of a pixel into its first pixel and past its last,
// a fifth of a pixel down (or right) from the row's (or column's) top.
void SpanEnds(ShapePoint *out, bool alongX, int64_t fixed, int64_t from, int64_t to) {
    PutSpanEnds(out, alongX, static_cast<float>(from) + 0.1f, static_cast<float>(to) + 1.1f,
                static_cast<float>(fixed) + 0.2f);
}

} // namespace

const ShapeDrawDevice D3D11ShapeDraw{
    .hasDevice = []() { return D3DObjects.device != nullptr; },
    .prepare = PrepareShape,
    .colour = D3D11ShapeColour,
    .triangleList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
    .lineList = D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
    .pointList = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST,
    .append = Append,
    .spanEnds = SpanEnds,
    .dotOffset = 0.1f,
    // Straight lines run through the pixel centres.
    .straightCentre = 0.5f,
    .beforeWalk = nullptr,
    .startWalk = []() { Graphics_D3D11_FlushVertexBuffer(-1, 0); },
    .walkReady = nullptr,
    .drawList = [](int topology, const ShapeVertex *vertices,
                   int count) { Graphics_D3D11_DrawUserVertices(0, topology, vertices, count); },
};

uint32_t D3D11ShapeColour(uint32_t colour) {
    return ShapeVertexColour(colour, D3D11Device.drawColour, DeviceCaps.vertexColourArgb != 0, true);
}
