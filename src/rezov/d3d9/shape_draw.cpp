#include "rezov/d3d9/shape_draw.h"

#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/hardware_shape_draw.h"
#include "rezov/graphics/model_layer_calls.h"

namespace {

constexpr int kShapeFlags = 0x20;

// Unbinds the draw texture and prepares the draw state of untextured shapes.
void PrepareShape() {
    if (D3D9Selection.drawTexture != nullptr) {
        Graphics_D3D9_SetDrawTexture(nullptr);
    }
    if (DrawSettings.stateChanged != 0 || D3D9Cache.stateChanged != 0 ||
        D3D9Cache.lastFlags != static_cast<uint32_t>(kShapeFlags)) {
        Graphics_D3D9_SetupDrawState(kShapeFlags);
    }
}

// Appends the points as vertices of the given primitive type; false when the batch refused them.
bool Append(int primitiveType, const ShapePoint *points, int count, uint32_t colour) {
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
    WriteShapeVertices(at, points, count, colour);
    return true;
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
void SpanEnds(ShapePoint *out, bool alongX, int64_t fixed, int64_t from, int64_t to) {
    PutSpanEnds(out, alongX, static_cast<float>(from) + D3D9Centre.x + kAlongNudge,
                static_cast<float>(to) + 1.0f + D3D9Centre.y + kAlongNudge, static_cast<float>(fixed) + kAcrossNudge);
}

} // namespace

const ShapeDrawDevice D3D9ShapeDraw{
    .hasDevice = []() { return D3D9_IsDeviceValid() != 0; },
    .prepare = PrepareShape,
    .colour = D3D9ShapeColour,
    .triangleList = D3DPT_TRIANGLELIST,
    .lineList = D3DPT_LINELIST,
    .pointList = D3DPT_POINTLIST,
    .append = Append,
    .spanEnds = SpanEnds,
    .dotOffset = -0.4f,
    // Pixel centres are whole coordinates here.
    .straightCentre = 0.0f,
    // The batch and a pending model go first, so that the walked list,
    // drawn at once, keeps its place in the order.
    .beforeWalk =
        []() {
            Graphics_D3D9_FlushVertexBuffer(0);
            CallFlushPendingModelDraw();
        },
    .startWalk = nullptr,
    .walkReady =
        []() {
            Graphics_D3D9_BeginScene();
            Graphics_D3D9_SetVertexFormat(1);
        },
    .drawList =
        [](int primitiveType, const ShapeVertex *vertices, int count) {
            Graphics_D3D9_BeginScene();
            D3D9Device_DrawPrimitiveUP(primitiveType, D3D9PrimitiveCount(primitiveType, count), vertices,
                                       sizeof(ShapeVertex));
            ++D3D9Batch.drawCalls;
        },
};

uint32_t D3D9ShapeColour(uint32_t colour) {
    // The exact subtraction needs the device's reverse-subtract blend.
    return ShapeVertexColour(colour, Graphics_D3D9_DrawColour(), true, D3D9Device.blendOperation);
}

int Graphics_D3D9_FillBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    return HardwareShape_FillBox(D3D9ShapeDraw, x1, y1, x2, y2, colour);
}

int Graphics_D3D9_DrawBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour) {
    return HardwareShape_BoxFrame(D3D9ShapeDraw, x1, y1, x2, y2, colour);
}

int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    return HardwareShape_Line(D3D9ShapeDraw, x1, y1, x2, y2, colour);
}

int Graphics_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    return HardwareShape_Triangle(D3D9ShapeDraw, x1, y1, x2, y2, x3, y3, colour, fill);
}

int Graphics_D3D9_DrawQuadColor(uint32_t colour, const float corners[8]) {
    return HardwareShape_QuadColour(D3D9ShapeDraw, colour, corners);
}

int Graphics_D3D9_DrawCircle(int x, int y, int radius, uint32_t colour, int) {
    return HardwareShape_Circle(D3D9ShapeDraw, x, y, radius, colour);
}

int Graphics_D3D9_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    return HardwareShape_Oval(D3D9ShapeDraw, x, y, radiusX, radiusY, colour, fill);
}
