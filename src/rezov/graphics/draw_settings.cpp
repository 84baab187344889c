/*
 * Holds and changes the global draw state that every drawing call reads. Most setters return early
 * when nothing changed, clamp colour-like values to 0..255, set stateChanged, and then pass the
 * new value either to the hardware back end through the platform dispatch or to the software
 * renderer's MemImg calls. SetDrawClipArea turns a requested rectangle into the clamped draw area
 * and rebuilds the 2D viewport matrix and its inverse from it. SaveScreenState copies settings and
 * transforms into a snapshot, and RestoreScreenState replays them through the setters.
 */
#include "rezov/graphics/draw_settings.h"

#include <algorithm>
#include <cstring>

#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/image_load.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/message_pump.h"

// Zero until ResetDrawSettings runs at graphics start-up.
DrawSettingsRecord DrawSettings{};

namespace {

// Bounds the blend parameter, alpha reference, bright channels and blend-graph border and range,
// so 300 becomes 255 and -5 becomes 0.
int Clamp255(int value) {
    return std::clamp(value, 0, 255);
}

// Pushes the draw colour to the hardware back end after a blend or alpha-test change; with the
// software renderer it does nothing.
void UpdateDrawColour() {
    if (IsHardwareInUse()) {
        Graphics_Platform_UpdateDrawColour();
    }
}

// The size of the draw target for the draw area: -1 for a value that names
// no screen and no live graph.
int TargetSize(int *width, int *height) {
    // Only slot 0 decides the size; for a graph, GetMipLevelSize works it out from the graph's
    // size and targetMips[0], and its result is returned.
    const DxHandleValue target = DrawSettings.targets[0];
    if (target == kBackScreen || target == kFrontScreen) {
        *width = ScreenWidth();
        *height = ScreenHeight();
        return 0;
    }
    const GraphHandleData *graph = GetGraphHandleData(target);
    // A handle that resolves to no graph data leaves width and height untouched.
    if (graph == nullptr) {
        return -1;
    }
    return GetMipLevelSize(graph->width, graph->height, DrawSettings.targetMips[0], width, height);
}

} // namespace

void ResetDrawSettings() {
    // The last requested clip rectangle is copied out and back so that the value-initialisation of
    // the record does not lose it.
    int requested[4];
    std::memcpy(requested, DrawSettings.requestedArea, sizeof requested);
    DrawSettings = DrawSettingsRecord{};
    std::memcpy(DrawSettings.requestedArea, requested, sizeof requested);

    DrawSettings.blendGraph = -1;
    DrawSettings.depth2DEnable = 0;
    DrawSettings.depth2DWrite = 0;
    DrawSettings.stateChanged = 1;
    DrawSettings.depth2D = 0.2f;
    DrawSettings.depth2DCompare = 4;
    GraphDefaults.alphaTest = 1;
    ImageTransColorMode = 1;
    DrawSettings.samplingMode = 0;
    DrawSettings.maxAnisotropy = 1;
    DrawSettings.blendMode = 0;
    DrawSettings.alphaTestMode = -1;
    DrawSettings.depthTarget = -2;
    // The software renderer follows the record's blending from the start.
    MemImg_SetBlendMode(0, 0);

    // Goes through the setters so that the renderer in use receives the values. After the reset
    // the stored bright is 0, so white differs and is applied, while the second colour setter
    // finds 0,0,0 already stored and returns early.
    SetDrawBrightRGB(255, 255, 255);
    SetDrawSecondColour(0, 0, 0);
    SetDefaultGraphColourBits();

    DrawSettings.maskWish = 1;
    DrawSettings.maskInUse = 0;
    DrawSettings.targets[0] = kBackScreen;
    SetDrawTarget(kFrontScreen);
    // Uses targetWidth and targetHeight as they stand after SetDrawTarget; if they were still 0
    // from the reset, the area would come out empty and emptyArea would be set.
    SetDrawClipArea(0, 0, DrawSettings.targetWidth, DrawSettings.targetHeight);

    ResetTransforms();
    // Set last so that the next draw re-applies the whole state, whatever the calls above did to
    // the flag.
    DrawSettings.stateChanged = 1;
}

// Returns -1 only when the hardware back end rejects the mode. The mode and stateChanged are
// stored before that call, so a rejected mode stays recorded.
int SetDrawSamplingMode(int mode) {
    if (DrawSettings.samplingMode == mode) {
        return 0;
    }
    DrawSettings.samplingMode = mode;
    DrawSettings.stateChanged = 1;
    if (IsHardwareInUse()) {
        return Graphics_Platform_SetDrawMode(mode) < 0 ? -1 : 0;
    }
    return 0;
}

// The early return compares the unclamped param, so repeated calls with 300 are never skipped,
// because 255 is what is stored.
int SetBlendModeParam(int mode, int param) {
    if (DrawSettings.blendMode == mode && DrawSettings.blendParam == param) {
        return 0;
    }
    WaitWhileInactive();
    // stateChanged is set only for a mode change. A param-only change reaches the software
    // renderer through MemImg_SetBlendMode and the hardware through UpdateDrawColour.
    if (DrawSettings.blendMode != mode) {
        DrawSettings.blendMode = mode;
        DrawSettings.stateChanged = 1;
    }
    DrawSettings.blendParam = Clamp255(param);
    MemImg_SetBlendMode(mode, DrawSettings.blendParam);
    UpdateDrawColour();
    return 0;
}

int GetBlendModeParam(int *mode, int *param) {
    if (mode != nullptr) {
        *mode = DrawSettings.blendMode;
    }
    if (param != nullptr) {
        *param = DrawSettings.blendParam;
    }
    return 0;
}

// As with blending, the reference is compared unclamped, so an out-of-range reference is stored
// again on each call.
int SetDrawAlphaTest(int mode, int reference) {
    if (DrawSettings.alphaTestMode == mode && DrawSettings.alphaTestRef == reference) {
        return 0;
    }
    WaitWhileInactive();
    DrawSettings.alphaTestMode = mode;
    DrawSettings.alphaTestRef = Clamp255(reference);
    DrawSettings.stateChanged = 1;
    UpdateDrawColour();
    return 0;
}

int SetBlendGraphBorder(DxHandleValue graph, int border, int range) {
    return SetBlendGraphParam(graph, 1, border, range);
}

// A handle of 0 or below clears the blend graph to -1, and a positive handle must name a graph
// with image data. Kind 0 clamps value0 only for the back end; kind 1 also stores border and
// range.
int SetBlendGraphParam(DxHandleValue graph, int kind, int value0, int value1) {
    if (kind > 2) {
        return -1;
    }
    GraphHandleData *data = nullptr;
    if (graph > 0) {
        data = GetGraphHandleData(graph);
        if (data == nullptr || data->image == nullptr) {
            return -1;
        }
    }
    // With no graph, the values go on unclamped to the back end together with null data.
    DrawSettings.blendGraph = data != nullptr ? graph : -1;
    WaitWhileInactive();
    if (data != nullptr) {
        if (kind == 0) {
            value0 = Clamp255(value0);
        } else if (kind == 1) {
            DrawSettings.blendGraphBorder = Clamp255(value0);
            DrawSettings.blendGraphRange = Clamp255(value1);
            value0 = DrawSettings.blendGraphBorder;
            value1 = DrawSettings.blendGraphRange;
            // The software renderer gets border and range only for kind 1; with hardware they
            // travel in the Graphics_Platform_SetBlendGraph call below.
            if (!IsHardwareInUse()) {
                MemImg_SetBlendGraphParam(value0, value1);
            }
        }
    }
    if (IsHardwareInUse()) {
        Graphics_Platform_SetBlendGraph(data, kind, value0, value1);
    } else {
        // The software path keeps a pointer into the graph's image, so that image must stay alive
        // while it is the blend graph.
        DrawSettings.softBlendGraph = data != nullptr ? &data->image->memImage : nullptr;
    }
    return 0;
}

int SetDrawBrightRGB(int red, int green, int blue) {
    // Compares the raw arguments with the packed bytes, so a value such as 256 never matches and
    // is clamped and reapplied. For example, (255, 128, 0) packs to 0x00FF8000.
    const uint32_t stored = DrawSettings.bright;
    if (static_cast<uint32_t>(red) == ((stored >> 16) & 0xFF) &&
        static_cast<uint32_t>(green) == ((stored >> 8) & 0xFF) && static_cast<uint32_t>(blue) == (stored & 0xFF)) {
        return 0;
    }
    DrawSettings.bright = static_cast<uint32_t>(Clamp255(red) << 16 | Clamp255(green) << 8 | Clamp255(blue));
    if (IsHardwareInUse()) {
        Graphics_Platform_UpdateDrawColour();
    } else {
        MemImg_SetBright(DrawSettings.bright);
    }
    return 0;
}

int GetDrawBrightRGB(int *red, int *green, int *blue) {
    const uint32_t bright = DrawSettings.bright;
    if (red != nullptr) {
        *red = static_cast<int>((bright >> 16) & 0xFF);
    }
    if (green != nullptr) {
        *green = static_cast<int>((bright >> 8) & 0xFF);
    }
    if (blue != nullptr) {
        *blue = static_cast<int>(bright & 0xFF);
    }
    return 0;
}

int SetDrawSecondColour(int red, int green, int blue) {
    int *stored = DrawSettings.secondColour;
    if (stored[0] == red && stored[1] == green && stored[2] == blue) {
        return 0;
    }
    // Pending batched draws are flushed first so that they still draw with the old colour. Each
    // float copy is the value over 255, so 51 becomes 0.2.
    FlushDrawBatch();
    stored[0] = red;
    stored[1] = green;
    stored[2] = blue;
    for (int i = 0; i < 3; ++i) {
        DrawSettings.secondColourF[i] = static_cast<float>(stored[i]) / 255.0f;
    }
    if (IsHardwareInUse()) {
        Graphics_Platform_SetSecondColour(red, green, blue);
    }
    return 0;
}

int GetDrawSecondColour(int *red, int *green, int *blue) {
    if (red != nullptr) {
        *red = DrawSettings.secondColour[0];
    }
    if (green != nullptr) {
        *green = DrawSettings.secondColour[1];
    }
    if (blue != nullptr) {
        *blue = DrawSettings.secondColour[2];
    }
    return 0;
}

int SetMaxAnisotropy(int maximum) {
    if (DrawSettings.maxAnisotropy == maximum) {
        return 0;
    }
    DrawSettings.maxAnisotropy = maximum;
    DrawSettings.stateChanged = 1;
    if (IsHardwareInUse()) {
        Graphics_Platform_SetMaxAnisotropy(maximum);
    }
    return 0;
}

// Flushes the batch so that queued 2D draws keep the old depth setting. Only stateChanged carries
// the change; no back end is called here.
int SetUseZBuffer2D(int flag) {
    if (DrawSettings.depth2DEnable == flag) {
        return 0;
    }
    FlushDrawBatch();
    DrawSettings.depth2DEnable = flag;
    DrawSettings.stateChanged = 1;
    return 0;
}

// The request is stored before validation, so it is kept even when the target size cannot be found
// and -1 is returned.
int SetDrawClipArea(int x1, int y1, int x2, int y2) {
    FlushDrawBatch();
    CloseOpenMaskedDraw();
    DrawSettings.requestedArea[0] = x1;
    DrawSettings.requestedArea[1] = y1;
    DrawSettings.requestedArea[2] = x2;
    DrawSettings.requestedArea[3] = y2;
    int width = 0;
    int height = 0;
    if (TargetSize(&width, &height) < 0) {
        return -1;
    }
    IntRect &area = DrawSettings.drawArea;
    // Corners may come in any order and are clamped to the target. For example, (700, 50, -20,
    // 500) on a 640x480 target gives left 0, right 640, top 50, bottom 480.
    area.left = std::clamp(std::min(x1, x2), 0, width);
    area.right = std::clamp(std::max(x1, x2), 0, width);
    area.top = std::clamp(std::min(y1, y2), 0, height);
    area.bottom = std::clamp(std::max(y1, y2), 0, height);
    DrawSettings.drawAreaF[0] = static_cast<float>(area.left);
    DrawSettings.drawAreaF[1] = static_cast<float>(area.top);
    DrawSettings.drawAreaF[2] = static_cast<float>(area.right);
    DrawSettings.drawAreaF[3] = static_cast<float>(area.bottom);
    MemImg_SetDrawArea(&area);
    // An empty area counts as success but leaves the viewport matrices as they were for the
    // previous area.
    if (area.right == area.left || area.bottom == area.top) {
        DrawSettings.emptyArea = 1;
        return 0;
    }
    DrawSettings.emptyArea = 0;
    const double w = area.right - area.left;
    const double h = area.bottom - area.top;
    Matrix4x4D viewport;
    // The viewport is centred on the area: for left 0 and width 640 the centre x is 320.
    CreateViewportMatrixD(&viewport, w, h, area.left + w / 2, area.top + h / 2);
    Transforms.viewport2D.d = viewport;
    ConvertMatrixDToF(&Transforms.viewport2D.f, viewport);
    Matrix4x4D inverse;
    // The inverse is replaced only when InverseMatrixD returns 0; otherwise the earlier inverse
    // stays.
    if (InverseMatrixD(&inverse, viewport) == 0) {
        Transforms.viewport2DInverse.d = inverse;
        ConvertMatrixDToF(&Transforms.viewport2DInverse.f, inverse);
    }
    DrawSettings.projection2D = 0;
    Transforms.transforms3DApplied = 0;
    Transforms.projectionApplied = 0;
    // The frustum follows the draw area.
    Transforms.upToDate = 0;
    UpdateCombinedMatrices();
    if (IsHardwareInUse()) {
        Graphics_Platform_ApplyDrawArea();
    }
    return 0;
}

// Returns the clamped area, not the last request.
int GetDrawClipArea(IntRect *rect) {
    *rect = DrawSettings.drawArea;
    return 0;
}

// With hardware only, targetAlpha becomes 1 when no slot from 1 up holds anything other than 0 or
// -1, and slot 0 is a graph whose image is a texture with an alpha channel. Any change sets
// stateChanged.
int UpdateTargetAlphaFlag() {
    if (!IsHardwareInUse()) {
        return 0;
    }
    bool slotsBound = false;
    for (int slot = 1; slot < kRenderTargetSlots; ++slot) {
        slotsBound = slotsBound || (DrawSettings.targets[slot] != 0 && DrawSettings.targets[slot] != -1);
    }
    int flag = 0;
    if (!slotsBound) {
        const GraphHandleData *graph = GetGraphHandleData(DrawSettings.targets[0]);
        flag = graph != nullptr && graph->image != nullptr && graph->image->format.texture &&
                       graph->image->format.alphaChannel
                   ? 1
                   : 0;
    }
    if (flag != DrawSettings.targetAlpha) {
        DrawSettings.targetAlpha = flag;
        DrawSettings.stateChanged = 1;
    }
    return 0;
}

// The snapshot is zeroed first, so fields not copied below, such as reserved, read 0.
int SaveScreenState(ScreenStateSnapshot *s) {
    *s = ScreenStateSnapshot{};
    s->hardwareRendering = IsHardwareRendering();
    std::memcpy(s->clearColour, DrawSettings.clearColour, sizeof s->clearColour);
    s->blendMode = DrawSettings.blendMode;
    s->blendParam = DrawSettings.blendParam;
    s->samplingMode = DrawSettings.samplingMode;
    s->vsyncWait = GetVSyncWait();
    s->drawTarget = DrawSettings.targets[0];
    s->view = Transforms.view.d;
    s->projection = Transforms.projection.d;
    s->viewport = Transforms.viewport.d;
    s->world = Transforms.world.d;
    const CameraRecord &camera = Transforms.camera;
    s->projectionKind = camera.kind;
    s->fieldOfView = camera.fieldOfView;
    s->orthoHeight = camera.orthoHeight;
    s->nearZ = camera.nearZ;
    s->farZ = camera.farZ;
    s->aspect = camera.aspect;
    s->cameraProjection = camera.projection;
    s->drawArea = DrawSettings.drawArea;
    std::memcpy(s->addressU, Transforms.addressU, sizeof s->addressU);
    std::memcpy(s->addressV, Transforms.addressV, sizeof s->addressV);
    std::memcpy(s->addressW, Transforms.addressW, sizeof s->addressW);
    s->maxAnisotropy = DrawSettings.maxAnisotropy;
    s->cullMode = Transforms.cullMode;
    return 0;
}

// Replays through the setters, whose early returns skip unchanged values. The clip area comes
// after the target and rendering mode so that it clamps against the restored target. The camera is
// rebuilt by kind (0 perspective, 1 orthographic, any other the saved matrix) before near/far and
// aspect are applied.
int RestoreScreenState(const ScreenStateSnapshot *s) {
    SetBackgroundColour(s->clearColour[0], s->clearColour[1], s->clearColour[2], s->clearColour[3]);
    SetBlendModeParam(s->blendMode, s->blendParam);
    SetDrawSamplingMode(s->samplingMode);
    SetVSyncWait(s->vsyncWait);
    SetDrawTarget(s->drawTarget);
    SetHardwareRendering(s->hardwareRendering);
    SetDrawClipArea(s->drawArea.left, s->drawArea.top, s->drawArea.right, s->drawArea.bottom);
    SetWorldMatrixD(s->world);
    SetViewMatrixD(s->view);
    switch (s->projectionKind) {
    case 0:
        SetCameraPerspectiveD(s->fieldOfView);
        break;
    case 1:
        SetCameraOrthoD(s->orthoHeight);
        break;
    default:
        SetCameraProjectionMatrixD(s->cameraProjection);
        break;
    }
    SetCameraNearFarD(s->nearZ, s->farZ);
    SetCameraAspectD(s->aspect);
    SetViewportMatrixD(s->viewport);
    for (int i = 0; i < kSamplerCount; ++i) {
        SetTextureAddressModeUV(s->addressU[i], s->addressV[i], i);
    }
    SetCullMode(s->cullMode);
    SetMaxAnisotropy(s->maxAnisotropy);
    return 0;
}
