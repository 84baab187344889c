/*
 * Redirects drawing between the two screens and drawable graphs, keeps the `DrawSettings` target
 * slots, target size, clip area and camera consistent, and clears or exposes the target's pixels.
 * `SetDrawTarget` is the central path. It turns masking off, grows the mask screen, records the
 * new target, then either tells the platform layer or points `SoftwareScreens.target` at a memory
 * image. After that it resets the clip area and the camera and restores the mask state.
 * `SetRenderTargetSlot` hands plain slot-0 requests to that path and serves faces, mips and extra
 * slots through the hardware only. `ReleaseDrawTargetGraph` must run before a graph handle dies.
 * `LockDrawTargetRect` and `UnlockDrawTarget` share the `GraphicsScreen.locked` flag.
 */
#include "rezov/graphics/draw_target.h"

#include <algorithm>

#include "rezov/graphics/display_present.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/message_pump.h"

namespace {

// The camera that makes 3D coordinates at z = 0 match the target's pixels.
void ResetCameraForTarget(int width, int height) {
    SetCameraAspect(1.0f);
    Matrix4x4D identity;
    CreateIdentityMatrixD(&identity);
    SetWorldMatrixD(identity);
    const double centreX = width / 2.0;
    const double centreY = height / 2.0;
    SetCameraScreenCenterD(centreX, centreY);
    // With a 60° vertical field of view, half the height is seen at distance d = (height / 2) /
    // tan 30°, so one unit at z = 0 is one pixel. For height 480, d is about 415.7, the near plane
    // about 41.6 and the far plane about 20415.7. An odd height loses its half pixel to the
    // integer division.
    const float d = static_cast<float>(height / 2) / 0.57735026f;
    const float x = static_cast<float>(centreX);
    const float y = static_cast<float>(centreY);
    // The camera sits at z = -d over the target centre and looks toward +z with +y as up.
    SetCameraPositionAndTarget({x, y, -d}, {x, y, 1.0f - d}, {0.0f, 1.0f, 0.0f});
    SetCameraPerspective(1.0471976f);
    SetCameraNearFar(d * 0.1f, d + 20000.0f);
}

} // namespace

// Both screen values resolve to the one software back screen. A graph yields its view only when
// its image is not in a texture format.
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
    // This waits before any check of the handle or any change to the settings.
    WaitWhileInactive();
    GraphHandleData *graph = nullptr;
    if (target != kBackScreen && target != kFrontScreen) {
        graph = GetGraphHandleData(target);
        // A graph must exist, have an image and be drawable. Screens skip these checks.
        if (graph == nullptr || graph->image == nullptr || !graph->image->format.drawable) {
            return -1;
        }
        // Checked before anything changes: the software renderer cannot draw
        // into an image with alpha.
        if (!graph->image->format.texture && graph->image->format.alphaChannel) {
            return -1;
        }
    }
    // The previous slot-0 handle, face and record are read before slot 0 is overwritten, because
    // the platform call needs them.
    const DxHandleValue previous = DrawSettings.targets[0];
    const int previousFace = DrawSettings.targetFaces[0];
    GraphHandleData *previousGraph = GetGraphHandleData(previous);
    if (previous == kFrontScreen) {
        RefreshFrontScreen();
    }
    // Masking is off while the target changes; the mask screen grows to
    // cover a larger target.
    const int maskWish = DrawSettings.maskWish;
    // If switching masking off fails, the saved wish is cleared. If restoring it below fails, the
    // saved value is written back, so the wish is never lost across the switch.
    if (SetUseMaskFlag(0) < 0) {
        DrawSettings.maskWish = 0;
    }
    int width = 0;
    int height = 0;
    GetGraphSize(target, &width, &height);
    GrowMaskScreen(width, height);

    DrawSettings.targets[0] = target;
    // Slot 0 set through this path always addresses face 0, mip 0.
    DrawSettings.targetFaces[0] = 0;
    DrawSettings.targetMips[0] = 0;
    DrawSettings.targetWidth = width;
    DrawSettings.targetHeight = height;
    UpdateTargetAlphaFlag();
    Graphics_Platform_UpdateTargetIsTextureFlag();
    if (IsHardwareInUse()) {
        // The record may have moved while the previous one was refreshed.
        graph = graph != nullptr ? GetGraphHandleData(target) : nullptr;
        Graphics_Platform_SetDrawTarget(previousFace, graph, previousGraph, nullptr);
    } else {
        SoftwareScreens.target = SoftwareImageOfTarget(target);
    }
    // The clip area and the camera follow the new size on both the hardware and software paths.
    SetDrawClipArea(0, 0, width, height);
    ResetCameraForTarget(width, height);
    if (SetUseMaskFlag(maskWish) < 0) {
        DrawSettings.maskWish = maskWish;
    }
    Graphics_Platform_SetFrontScreenTimer(target);
    return 0;
}

DxHandleValue GetDrawTarget() {
    return DrawSettings.targets[0];
}

DxHandleValue GetDrawTarget2() {
    return DrawSettings.targets[0];
}

// The slot must lie below the device's render-target count, taken as at least 1. With a count of
// 0, only slot 0 is accepted.
int SetRenderTargetSlot(int slot, DxHandleValue target, int face, int mip) {
    if (slot < 0 || slot >= std::max(DeviceCaps.renderTargetCount, 1)) {
        return -1;
    }
    // A plain slot-0 request takes the full `SetDrawTarget` path, masks and software rendering
    // included. Every other request needs the hardware.
    if (slot == 0 && face == 0 && mip == 0) {
        return SetDrawTarget(target);
    }
    if (!IsHardwareInUse()) {
        return -1;
    }
    DrawSettings.targets[slot] = target;
    DrawSettings.targetFaces[slot] = face;
    DrawSettings.targetMips[slot] = mip;
    if (slot == 0) {
        // A face or mip level of a graph: the target size is that level's.
        const GraphHandleData *graph = GetGraphHandleData(target);
        if (graph != nullptr) {
            // An unknown graph leaves the stored target size as it was.
            GetMipLevelSize(graph->width, graph->height, mip, &DrawSettings.targetWidth, &DrawSettings.targetHeight);
        }
    }
    UpdateTargetAlphaFlag();
    if (Graphics_Platform_SetRenderTargetGraph(slot, target, face, mip) < 0) {
        return -1;
    }
    if (slot == 0) {
        SetDrawClipArea(0, 0, DrawSettings.targetWidth, DrawSettings.targetHeight);
        ResetCameraForTarget(DrawSettings.targetWidth, DrawSettings.targetHeight);
    }
    return 0;
}

int ResetDepthTargetGraph() {
    if (!GraphicsScreen.started) {
        return -1;
    }
    WaitWhileInactive();
    if (Graphics_Platform_CheckDepthTargetGraph(nullptr) < 0) {
        return -1;
    }
    // -2 is the value the header gives the back screen.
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
            // If the switch fails, for example before graphics has started, slot 0 and the
            // software target are overwritten directly. This keeps the deleted handle out of both.
            if (SetDrawTarget(kFrontScreen) < 0) {
                DrawSettings.targets[0] = kFrontScreen;
                SoftwareScreens.target = nullptr;
            }
        } else if (SetRenderTargetSlot(slot, -1, 0, 0) < 0) {
            // A slot whose reset fails is zeroed directly, for the same reason.
            DrawSettings.targets[slot] = 0;
        }
    }
    if (DrawSettings.blendGraph == graph) {
        DrawSettings.blendGraph = -1;
        DrawSettings.softBlendGraph = nullptr;
    }
}

int SetBackgroundColour(int red, int green, int blue, int alpha) {
    DrawSettings.clearColour[0] = std::clamp(red, 0, 255);
    DrawSettings.clearColour[1] = std::clamp(green, 0, 255);
    DrawSettings.clearColour[2] = std::clamp(blue, 0, 255);
    DrawSettings.clearColour[3] = std::clamp(alpha, 0, 255);
    // This marks the colour as chosen by the caller.
    DrawSettings.clearColourSet = 1;
    return 0;
}

int ClearDrawTarget() {
    // Any open masked draw is closed before the clear.
    CloseOpenMaskedDraw();
    if (IsHardwareInUse()) {
        Graphics_Platform_ClearDrawTarget(nullptr);
        return 0;
    }
    MEMIMG *image = SoftwareImageOfTarget(DrawSettings.targets[0]);
    if (image != nullptr && MemImg_IsValid(image)) {
        const int *c = DrawSettings.clearColour;
        // The clear colour is packed into the image's own pixel format and filled without a
        // rectangle.
        MemImg_FillRawRect(image, nullptr, ColorFormatPack(image->Base->Format, c[0], c[1], c[2], c[3]));
    }
    return 0;
}

int ClearDrawTarget2() {
    return ClearDrawTarget();
}

int LockDrawTargetRect(const IntRect *rect, BaseImage *image, DxHandleValue handle, int face, int mip, int /*flags*/) {
    // -1 selects slot 0 with its face and mip. For an explicit handle, a face or mip of -1 means
    // 0.
    if (handle == -1) {
        handle = DrawSettings.targets[0];
        face = DrawSettings.targetFaces[0];
        mip = DrawSettings.targetMips[0];
    } else {
        face = face == -1 ? 0 : face;
        mip = mip == -1 ? 0 : mip;
    }
    // Screens are measured by the current target size. Graphs are measured by the chosen mip
    // level.
    int width = DrawSettings.targetWidth;
    int height = DrawSettings.targetHeight;
    GraphHandleData *graph = nullptr;
    if (handle != kBackScreen && handle != kFrontScreen) {
        graph = GetGraphHandleData(handle);
        if (graph == nullptr) {
            return -1;
        }
        GetMipLevelSize(graph->width, graph->height, mip, &width, &height);
    }
    // The rectangle must be non-empty and lie inside the target. On a 640-pixel-wide target, right
    // = 640 passes and right = 641 fails.
    if (rect->left < 0 || rect->left >= rect->right || rect->right > width || rect->top < 0 ||
        rect->top >= rect->bottom || rect->bottom > height) {
        return -1;
    }
    if (!IsHardwareInUse()) {
        // Both screen values read the software back screen.
        const MEMIMG *source = graph != nullptr ? &graph->view : SoftwareImageOfTarget(kBackScreen);
        if (source == nullptr || !MemImg_IsValid(source)) {
            return -1;
        }
        const MemImgBase *base = source->Base;
        *image = BaseImage{};
        image->format = *base->Format;
        image->pitch = base->Pitch;
        // The pointer addresses the rectangle's corner in place, with nothing copied. With pitch
        // 2560, 4 bytes per pixel, left 10 and top 2, it sits 5120 + 40 = 5160 bytes in.
        image->pixels = source->Pixels + static_cast<ptrdiff_t>(rect->top) * base->Pitch +
                        static_cast<ptrdiff_t>(rect->left) * base->Format->bytesPerPixel;
        image->width = rect->right - rect->left;
        image->height = rect->bottom - rect->top;
        image->mipCount = 0;
        image->imageCount = 0;
    } else if (Graphics_Platform_LockDrawScreen(rect, image, graph, face, mip, 0) < 0) {
        return -1;
    }
    GraphicsScreen.locked = 1;
    return 0;
}

int UnlockDrawTarget() {
    // The platform is unlocked only after a hardware lock. The flag is cleared in every case.
    if (GraphicsScreen.locked && IsHardwareInUse()) {
        Graphics_Platform_UnlockDrawScreen();
    }
    GraphicsScreen.locked = 0;
    return 0;
}
