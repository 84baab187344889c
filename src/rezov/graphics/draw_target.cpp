#include "rezov/graphics/draw_target.h"

#include <algorithm>

#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/message_pump.h"

namespace {

// The whole target becomes the draw area.
void ApplyWholeTargetArea() {
    DrawSettings.drawArea = {0, 0, DrawSettings.targetWidth, DrawSettings.targetHeight};
    DrawSettings.drawAreaF[0] = 0.0f;
    DrawSettings.drawAreaF[1] = 0.0f;
    DrawSettings.drawAreaF[2] = static_cast<float>(DrawSettings.targetWidth);
    DrawSettings.drawAreaF[3] = static_cast<float>(DrawSettings.targetHeight);
    DrawSettings.emptyArea = DrawSettings.targetWidth <= 0 || DrawSettings.targetHeight <= 0 ? 1 : 0;
    MemImg_SetDrawArea(&DrawSettings.drawArea);
}

} // namespace

MEMIMG *SoftwareImageOfTarget(DxHandleValue target) {
    if (target == kBackScreen || target == kFrontScreen) {
        return MemImg_IsValid(&SoftwareScreens.back) ? &SoftwareScreens.back : nullptr;
    }
    GraphHandleData *graph = GetGraphHandleData(target);
    if (graph == nullptr || graph->image == nullptr || graph->image->format.texture) {
        return nullptr;
    }
    return &graph->view;
}

int SetDrawTarget(DxHandleValue target) {
    if (!GraphicsScreen.started) {
        return -1;
    }
    WaitWhileInactive();
    GraphHandleData *graph = nullptr;
    if (target != kBackScreen && target != kFrontScreen) {
        graph = GetGraphHandleData(target);
        if (graph == nullptr || graph->image == nullptr || !graph->image->format.drawable) {
            return -1;
        }
        // The software renderer cannot draw into an image with alpha.
        if (!graph->image->format.texture && graph->image->format.alphaChannel) {
            return -1;
        }
    }
    DrawSettings.targets[0] = target;
    DrawSettings.targetFaces[0] = 0;
    DrawSettings.targetMips[0] = 0;
    GetGraphSize(target, &DrawSettings.targetWidth, &DrawSettings.targetHeight);
    if (!IsHardwareInUse()) {
        SoftwareScreens.target = SoftwareImageOfTarget(target);
    }
    ApplyWholeTargetArea();
    return 0;
}

DxHandleValue GetDrawTarget() {
    return DrawSettings.targets[0];
}

int SetRenderTargetSlot(int slot, DxHandleValue target, int face, int mip) {
    if (slot < 0 || slot >= std::max(DeviceCaps.renderTargetCount, 1)) {
        return -1;
    }
    if (slot == 0 && face == 0 && mip == 0) {
        return SetDrawTarget(target);
    }
    if (!IsHardwareInUse()) {
        return -1;
    }
    DrawSettings.targets[slot] = target;
    DrawSettings.targetFaces[slot] = face;
    DrawSettings.targetMips[slot] = mip;
    return Graphics_Platform_SetRenderTargetGraph(slot, target, face, mip) < 0 ? -1 : 0;
}

int ResetDepthTargetGraph() {
    if (!GraphicsScreen.started) {
        return -1;
    }
    WaitWhileInactive();
    if (Graphics_Platform_CheckDepthTargetGraph(nullptr) < 0) {
        return -1;
    }
    DrawSettings.depthTarget = -2;
    Graphics_Platform_ApplyDepthBuffer();
    return 0;
}

void ReleaseDrawTargetGraph(DxHandleValue graph) {
    // Slot 0 is checked in every mode: software rendering reports no render
    // targets, yet its draw target must never outlive the graph.
    const int slots = std::clamp(DeviceCaps.renderTargetCount, 1, kRenderTargetSlots);
    for (int slot = 0; slot < slots; ++slot) {
        if (DrawSettings.targets[slot] != graph) {
            continue;
        }
        if (slot == 0) {
            if (SetDrawTarget(kFrontScreen) < 0) {
                DrawSettings.targets[0] = kFrontScreen;
                SoftwareScreens.target = nullptr;
            }
        } else if (SetRenderTargetSlot(slot, -1, 0, 0) < 0) {
            DrawSettings.targets[slot] = 0;
        }
    }
    if (DrawSettings.blendGraph == graph) {
        DrawSettings.blendGraph = -1;
        DrawSettings.softBlendGraph = nullptr;
    }
}
