/*
 * Presents the finished frame to the window and keeps a timer that re-presents the front screen at
 * a fixed period. PresentScreen and RefreshFrontScreen both run PresentScreenBody, which calls the
 * platform flip and then records frame times and the per-frame draw-call count.
 * SoftwareScreenFlip, for software rendering, waits for vertical sync unless it is off, gathers a
 * PresentLayout of window and screen sizes, derives the destination rectangle and hands the back
 * image to the platform present. SoftwareSetFrontScreenTimer arms the timer, and
 * ServeFrontScreenTimer polls it and re-arms it after each refresh.
 */
#include "rezov/graphics/display_present.h"

#include <algorithm>

#include "platform/sdl_present.h"
#include "platform/sdl_window.h"
#include "rezov/base/clock.h"
#include "rezov/base/system_flags.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

constexpr int32_t kFrontScreenPeriodMs = 32;

struct FrontScreenTimer {
    // 0 makes ServeFrontScreenTimer return at once; due is the millisecond count at which it next
    // fires.
    int32_t armed = 0;
    int32_t due = 0;
};

FrontScreenTimer frontTimer;

// At count 1000, due becomes 1032.
void ArmFrontScreenTimer() {
    frontTimer.armed = 1;
    frontTimer.due = GetMillisecondCount() + kFrontScreenPeriodMs;
}

// The client size stays zero if the client rectangle query fails; letterbox is filled only for
// full-screen kinds 0 and 1, after ComputeFullScreenViewRect has refreshed it.
PresentLayout CurrentLayout(PlatformWindow *window) {
    PresentLayout layout{};
    layout.windowed = IsWindowedMode();
    layout.fullScreenKind = GraphicsScreen.fullScreenKind;
    layout.screenWidth = ScreenWidth();
    layout.screenHeight = ScreenHeight();
    GetScreenSizeSetting(&layout.requestedWidth, &layout.requestedHeight);
    GetWindowScaleFactors(&layout.scaleX, &layout.scaleY);
    PlatformRect client;
    if (GetPlatformClientRect(window, &client) == 0) {
        layout.clientWidth = RectWidth(client);
        layout.clientHeight = RectHeight(client);
    }
    layout.doubled320x240 = GraphicsScreen.mode320x240;
    if (!layout.windowed && (layout.fullScreenKind == 0 || layout.fullScreenKind == 1)) {
        ComputeFullScreenViewRect();
        layout.letterbox = GraphicsScreen.letterbox;
    }
    return layout;
}

} // namespace

IntRect ComputeSoftwarePresentRect(const PresentLayout &l) {
    const int32_t sw = l.screenWidth;
    const int32_t sh = l.screenHeight;
    if (l.windowed) {
        if (l.doubled320x240) {
            return {0, 0, 640, 480};
        }
        // Requested size times window scale, centred in the client area. Example: client 1000x800,
        // requested 640x480, scale 1.5 gives 960x720 at {20, 40, 980, 760}.
        const auto width = static_cast<int32_t>(l.requestedWidth * l.scaleX);
        const auto height = static_cast<int32_t>(l.requestedHeight * l.scaleY);
        if (width == sw && height == sh) {
            return {0, 0, sw, sh};
        }
        const int32_t left = (l.clientWidth - width) / 2;
        const int32_t top = (l.clientHeight - height) / 2;
        return {left, top, left + width, top + height};
    }
    switch (l.fullScreenKind) {
    case 0:
    case 1:
        return l.letterbox;
    case 2:
    case 3: {
        // Shown on the desktop-wide window: the largest whole multiple, centred.
        const int32_t factor = std::max(1, std::min(l.clientWidth / std::max(sw, 1), l.clientHeight / std::max(sh, 1)));
        const int32_t left = (l.clientWidth - sw * factor) / 2;
        const int32_t top = (l.clientHeight - sh * factor) / 2;
        return {left, top, left + sw * factor, top + sh * factor};
    }
    // An unknown kind gives an empty rectangle, which SoftwareScreenFlip treats as nothing to
    // present.
    default:
        return {0, 0, 0, 0};
    }
}

// Returns 0 on every path; it needs both the back and aux images to be valid.
int SoftwareScreenFlip() {
    const MEMIMG &screen = SoftwareScreens.back;
    if (!MemImg_IsValid(&screen) || !MemImg_IsValid(&SoftwareScreens.aux)) {
        return 0;
    }
    if (!GraphicsScreen.vsyncOff) {
        WaitForVSync();
    }
    PlatformWindow *window = GetDrawTargetWindow();
    if (!IsPlatformWindow(window)) {
        return 0;
    }
    const PresentLayout layout = CurrentLayout(window);
    // The counter counts down only in full screen.
    if (!layout.windowed && GraphicsScreen.blackFrames > 0) {
        // The present clears the whole window to black before every frame.
        GraphicsScreen.blackFrames -= 1;
    }
    const IntRect rect = ComputeSoftwarePresentRect(layout);
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        return 0;
    }
    PresentImage image;
    image.pixels = screen.Pixels;
    image.pitch = screen.Base->Pitch;
    image.width = screen.Width;
    image.height = screen.Height;
    // 2 bytes per pixel maps to 16 bits, any other size to 32.
    image.bitsPerPixel = screen.Base->Format->bytesPerPixel == 2 ? 16 : 32;
    PresentToPlatformWindow(window, image, {rect.left, rect.top, rect.right, rect.bottom});
    return 0;
}

int RecordFrameTime() {
    GraphicsScreen.previousFrameTime = GraphicsScreen.lastFrameTime;
    GraphicsScreen.lastFrameTime = GetPerformanceCount();
    return 0;
}

// Returns -1 without flipping once the library is uninitialised or ending or the main window is
// ending; the presenting flag is 1 only for the call's duration.
int PresentScreenBody() {
    GraphicsScreen.presenting = 1;
    int result = -1;
    if (LibraryInitialised != 0 && GetLibraryEndFlag() == 0 && MainWindow.run.ending == 0) {
        CloseOpenMaskedDraw();
        result = Graphics_Platform_ScreenFlip();
        RecordFrameTime();
        GraphicsScreen.lastDrawCallCount = GraphicsScreen.drawCallCount;
        GraphicsScreen.drawCallCount = 0;
    }
    GraphicsScreen.presenting = 0;
    return result;
}

int PresentScreen() {
    return PresentScreenBody();
}

// On hardware, the sub back buffer is recreated before presenting.
int RefreshFrontScreen() {
    if (IsHardwareInUse()) {
        Graphics_Platform_RecreateSubBackBuffer();
    }
    return PresentScreenBody();
}

int SoftwareSetFrontScreenTimer(int target) {
    if (target == kFrontScreen) {
        ArmFrontScreenTimer();
    }
    return 0;
}

int ServeFrontScreenTimer() {
    // Not yet due while now minus due is negative.
    if (!frontTimer.armed || GetMillisecondCount() - frontTimer.due < 0) {
        return 0;
    }
    // Disarmed before the target checks, so a draw target other than face 0 of the front screen,
    // or unstarted graphics, leaves the timer off until it is armed again.
    frontTimer.armed = 0;
    if (DrawSettings.targets[0] != kFrontScreen || DrawSettings.targetFaces[0] != 0 || !GraphicsScreen.started) {
        return 0;
    }
    // An inactive window skips the refresh but keeps the timer running.
    if (IsWindowActive()) {
        RefreshFrontScreen();
    }
    ArmFrontScreenTimer();
    return 0;
}
