/*
 * Sets up the main window for window mode or full-screen mode, and keeps its size, position,
 * scale, cursor and title in step with the settings in MainWindow. ApplyWindowStyle chooses
 * between two paths. The window-mode path takes a style from the twelve-entry table and sizes the
 * client from the base size and scale or the user size. It then centres the window clear of the
 * desktop panel and records the client rectangle. The full-screen path covers the display instead.
 * The modeChanging and scaleChanging flags are raised around ApplyWindowStyle so it resizes rather
 * than keeping the current frame. run.windowRect, the client rectangle in screen coordinates, is
 * what the pointer conversions, sizing and move handling read and update.
 */
#include "rezov/window/window_mode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"

namespace {

// Base styles that the mode table combines: captioned with a minimise box, bare popup with a
// system menu, and captioned with both boxes.
constexpr uint32_t kStyleMode0 = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr uint32_t kStyleMode1 = WS_POPUP | WS_SYSMENU;
constexpr uint32_t kStyleMode7 = kStyleMode0 | WS_MAXIMIZEBOX;
// Smallest client width or height that HandleWindowSizing allows.
constexpr int32_t kMinimumClientSide = 16;

// Indexed by settings.styleMode through GetWindowModeStyle. Entry 8 is the only one with the
// maximised style and SW_MAXIMIZE.
const WindowStyle kModeStyles[12] = {
    {kStyleMode0, WS_EX_WINDOWEDGE, SW_SHOW},
    {kStyleMode1, WS_EX_WINDOWEDGE, SW_SHOW},
    {kStyleMode1, 0, SW_SHOW},
    {kStyleMode0, WS_EX_TOOLWINDOW, SW_SHOW},
    {kStyleMode1, WS_EX_TOOLWINDOW, SW_SHOW},
    {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE, SW_SHOW},
    {kStyleMode0, WS_EX_WINDOWEDGE, SW_SHOW},
    {kStyleMode7, WS_EX_WINDOWEDGE, SW_SHOW},
    {kStyleMode7 | WS_MAXIMIZE, WS_EX_WINDOWEDGE, SW_MAXIMIZE},
    {kStyleMode0, WS_EX_WINDOWEDGE, SW_SHOW},
    {kStyleMode7, WS_EX_WINDOWEDGE, SW_SHOW},
    {WS_POPUP | WS_CAPTION, WS_EX_WINDOWEDGE, SW_SHOW},
};

MainWindowSettings &Settings() {
    return MainWindow.settings;
}
MainWindowRuntime &Run() {
    return MainWindow.run;
}

double ValidScale(double scale) {
    // Any scale that is not positive, including an unset 0 or a NaN, counts as 1.0.
    return scale > 0 ? scale : 1.0;
}

// The desktop's panel, from the display's work area, relative to the display's
// top-left corner; false when the work area is the whole display.
bool FindTaskbar(const DisplayRecord &display, PlatformRect *tray) {
    // Checks top, bottom, left and right in that order and takes the first edge where the work
    // area stops short of the display. Example: display 0,0-1920,1080 with work area 0,0-1920,1040
    // gives a bottom panel 0,1040-1920,1080.
    const PlatformRect &all = display.rect;
    const PlatformRect &work = display.workArea;
    if (work.top > all.top) {
        *tray = {all.left, all.top, all.right, work.top};
    } else if (work.bottom < all.bottom && work.bottom > all.top) {
        *tray = {all.left, work.bottom, all.right, all.bottom};
    } else if (work.left > all.left) {
        *tray = {all.left, all.top, work.left, all.bottom};
    } else if (work.right < all.right && work.right > all.left) {
        *tray = {work.right, all.top, all.right, all.bottom};
    } else {
        return false;
    }
    *tray = {tray->left - all.left, tray->top - all.top, tray->right - all.left, tray->bottom - all.top};
    return true;
}

// Centres a W x H window on the display in use, leaving the panel's side free.
// Returns false for a panel of no known shape (the caller keeps the frame's offset).
bool CentreClearOfTaskbar(int32_t width, int32_t height, int32_t *left, int32_t *top) {
    // Centres on the whole display first; a found panel then moves the centre into the remaining
    // area. Example: display 1920x1080 at 0,0, a bottom panel 40 high and a window 800x600 give
    // top (1080 - 40 - 600) / 2 = 220 instead of 240, with left 560.
    DisplayRecord display;
    GraphicsLayer.GetDisplayInUse(&display);
    const int32_t displayWidth = RectWidth(display.rect);
    const int32_t displayHeight = RectHeight(display.rect);
    *left = display.rect.left + (displayWidth - width) / 2;
    *top = display.rect.top + (displayHeight - height) / 2;
    PlatformRect tray;
    if (!FindTaskbar(display, &tray)) {
        // With no panel, the plain centre stands and counts as success.
        return true;
    }
    const int32_t trayWidth = RectWidth(tray);
    const int32_t trayHeight = RectHeight(tray);
    if (tray.left <= 0 && tray.top <= 0 && tray.right >= displayWidth && tray.bottom < displayHeight) {
        *top = display.rect.top + trayHeight + (displayHeight - trayHeight - height) / 2;
    } else if (tray.left <= 0 && tray.top > 0 && tray.right >= displayWidth && tray.bottom >= displayHeight) {
        *top = display.rect.top + (displayHeight - trayHeight - height) / 2;
    } else if (tray.left >= 1 && tray.top <= 0 && tray.right >= displayWidth && tray.bottom >= displayHeight) {
        *left = display.rect.left + (displayWidth - trayWidth - width) / 2;
    } else if (tray.left <= 0 && tray.top <= 0 && tray.right < displayWidth && tray.bottom >= displayHeight) {
        *left = display.rect.left + trayWidth + (displayWidth - trayWidth - width) / 2;
    } else {
        // Reached for a panel rectangle that does not span a whole display edge.
        return false;
    }
    return true;
}

bool IsPlainScale() {
    // Plain means 1 on both axes, or equal within 1e-7 to dpi / 96 on both axes (144 dpi gives
    // 1.5). A display that reports 96 dpi or no dpi makes any scale other than 1 not plain.
    const double x = ValidScale(Settings().scaleX);
    const double y = ValidScale(Settings().scaleY);
    if (x == 1.0 && y == 1.0) {
        return true;
    }
    DisplayRecord display;
    GraphicsLayer.GetDisplayInUse(&display);
    if (display.dpiX <= 0 || display.dpiY <= 0 || (display.dpiX == 96.0f && display.dpiY == 96.0f)) {
        return false;
    }
    return std::fabs(x - display.dpiX / 96.0) < 1e-7 && std::fabs(y - display.dpiY / 96.0) < 1e-7;
}

void StoreClientRect(PlatformWindow *window) {
    PlatformRect client;
    int32_t x = 0, y = 0;
    // If either query fails, run.windowRect keeps its old value.
    if (GetPlatformClientRect(window, &client) == 0 && GetPlatformClientOrigin(window, &x, &y) == 0) {
        Run().windowRect = {x, y, x + RectWidth(client), y + RectHeight(client)};
    }
}

void ApplyWindowModeStyle(int centre) {
    MainWindowSettings &settings = Settings();
    MainWindowRuntime &run = Run();
    PlatformWindow *window = run.window;
    WriteLogUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
    // Full screen is left before the style is changed.
    SetPlatformWindowFullscreen(window, 0);
    const WindowStyle mode = GetWindowModeStyle(settings.styleMode);
    // WS_VISIBLE is kept only once the window has been shown, and a thick frame is added when
    // resizing is enabled.
    const uint32_t style =
        mode.style | (run.shownOnce != 0 ? WS_VISIBLE : 0) | (settings.resizable != 0 ? WS_THICKFRAME : 0);
    SetPlatformWindowStyle(window, style, mode.exStyle);

    int32_t clientWidth = settings.userWidth, clientHeight = settings.userHeight;
    // Without a user size, the client is the base size times the scale, truncated: 640x480 at
    // scale 1.5 gives 960x720.
    if (settings.userSizeSet == 0) {
        int32_t baseWidth = 0, baseHeight = 0;
        GetWindowBaseSize(&baseWidth, &baseHeight);
        clientWidth = static_cast<int32_t>(baseWidth * ValidScale(settings.scaleX));
        clientHeight = static_cast<int32_t>(baseHeight * ValidScale(settings.scaleY));
    }
    // frame holds the border thickness on each side, so the outer size is the client plus
    // left+right and top+bottom. clientTopOffset keeps the top border.
    const PlatformRect frame = GetPlatformFrameSize(window, style);
    run.frame = frame;
    run.clientTopOffset = frame.top;

    PlatformRect current;
    GetPlatformWindowRect(window, &current);
    int32_t width = clientWidth + frame.left + frame.right;
    int32_t height = clientHeight + frame.top + frame.bottom;
    // Outside a scale or mode change and at a plain scale, the current outer size is kept, less
    // the border correction when it is set, so a plain restyle does not resize.
    if (run.scaleChanging == 0 && run.modeChanging == 0 && IsPlainScale()) {
        width = RectWidth(current);
        height = RectHeight(current);
        const GraphicsWindowSettings &graphics = GraphicsLayer.settings;
        if (graphics.borderCorrection != 0) {
            width -= graphics.borderX;
            height -= graphics.borderY;
        }
    }

    int32_t left = current.left, top = current.top;
    // For a panel of unknown shape, the frame offset places the client's corner at screen point
    // 0,0.
    if (centre != 0 && !CentreClearOfTaskbar(width, height, &left, &top)) {
        left = -frame.left;
        top = -frame.top;
    }
    // A position set through SetWindowPosition overrides both the current and the centred
    // position.
    if (settings.positionRequested != 0) {
        left = settings.requestedX;
        top = settings.requestedY;
    }
    // Placed twice: first to set position and size as not topmost, then, without moving or sizing,
    // made topmost when windowMode is 0 or otherwise just raised.
    PlacePlatformWindow(window, left, top, width, height, kPlaceNotTopmost);
    PlacePlatformWindow(window, left, top, width, height,
                        settings.windowMode == 0 ? kPlaceNoMove | kPlaceNoSize | kPlaceTopmost
                                                 : kPlaceNoMove | kPlaceNoSize | kPlaceRaise);
    StoreClientRect(window);
    // Unless a position was requested, a client that starts left of or above the display is pushed
    // back by the overhang: a client left of -8 on a display at 0 moves the window 8 to the right.
    if (settings.positionRequested == 0) {
        DisplayRecord display;
        GraphicsLayer.GetDisplayInUse(&display);
        const int32_t moveX = std::max(0, display.rect.left - run.windowRect.left);
        const int32_t moveY = std::max(0, display.rect.top - run.windowRect.top);
        if (moveX != 0 || moveY != 0) {
            PlacePlatformWindow(window, left + moveX, top + moveY, width, height, kPlaceNoSize);
            StoreClientRect(window);
        }
    }
}

void ApplyFullScreenStyle() {
    MainWindowRuntime &run = Run();
    PlatformWindow *window = run.window;
    WriteLogUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
    SetPlatformWindowStyle(window, WS_POPUP, WS_EX_TOPMOST);
    DisplayRecord display;
    GraphicsLayer.GetDisplayInUse(&display);
    int32_t baseWidth = 0, baseHeight = 0;
    GetWindowBaseSize(&baseWidth, &baseHeight);
    run.windowRect = display.rect;
    // For full-screen kinds 2 and 3, the recorded client rectangle is the base size from the
    // display's corner rather than the whole display.
    const int kind = GraphicsLayer.GetFullScreenKind();
    if (kind == 2 || kind == 3) {
        run.windowRect.right = display.rect.left + baseWidth;
        run.windowRect.bottom = display.rect.top + baseHeight;
    }
    ShowPlatformWindow(window, SW_SHOW);
    PlacePlatformWindow(window, display.rect.left, display.rect.top, baseWidth, baseHeight, kPlaceTopmost);
    // Every full-screen kind is shown on a desktop-sized window.
    SetPlatformWindowFullscreen(window, 1);
}

// Margin around a maximised window's scaled screen, truncated toward zero.
void MaximisedMargin(double scaleX, double scaleY, int32_t *marginX, int32_t *marginY) {
    // Half of the space the scaled base size leaves in the maximised client: client width 1920
    // with base 640 at scale 2.98 gives (1920 - 1907.2) / 2, truncated to 6.
    int32_t baseWidth = 0, baseHeight = 0;
    GetWindowBaseSize(&baseWidth, &baseHeight);
    const PlatformRect &client = Run().maximisedClientRect;
    *marginX = static_cast<int32_t>((RectWidth(client) - baseWidth * scaleX) / 2);
    *marginY = static_cast<int32_t>((RectHeight(client) - baseHeight * scaleY) / 2);
}

bool MaximisedWithoutUserSize() {
    // Only in this state is the picture fitted to the maximised client instead of using the stored
    // scale.
    return Run().maximised != 0 && Settings().userSizeSet == 0;
}

} // namespace

WindowStyle GetWindowModeStyle(int mode) {
    // Out-of-range modes fall back to entry 0 here, whereas SetWindowStyleMode rejects them.
    if (mode < 0 || mode > 11) {
        mode = 0;
    }
    return kModeStyles[mode];
}

bool IsWindowOrDesktopMode() {
    // Full screen with kind 0 is handled by the callers' window paths, as window mode is.
    return Settings().windowMode != 0 || GraphicsLayer.GetFullScreenKind() == 0;
}

void GetWindowBaseSize(int32_t *width, int32_t *height) {
    // Window mode uses the screen size setting; full screen uses the full-screen mode size.
    if (Settings().windowMode != 0) {
        GraphicsLayer.GetScreenSizeSetting(width, height);
    } else {
        GraphicsLayer.GetFullScreenModeSize(width, height);
    }
}

void GetDisplayDpiScale(double *x, double *y) {
    DisplayRecord display;
    // 96 dpi is scale 1.0, so 120 dpi gives 1.25. A dpi of zero or less gives 1.0.
    GraphicsLayer.GetDisplayInUse(&display);
    *x = display.dpiX > 0 ? display.dpiX / 96.0 : 1.0;
    *y = display.dpiY > 0 ? display.dpiY / 96.0 : 1.0;
}

int ChangeWindowMode(int windowFlag) {
    WriteLogUtf16(u"ChangeWindowMode実行 \n");
    const int32_t flag = windowFlag != 0 ? 1 : 0;
    // Any non-zero flag counts as 1. Asking for the mode already set returns 0 without touching
    // the window.
    if (flag == Settings().windowMode) {
        return 0;
    }
    // shownOnce is set before restyling so ApplyWindowModeStyle keeps WS_VISIBLE.
    Run().shownOnce = 1;
    SetWindowModeFlag(flag);
    // Without a window only the flag changes.
    if (Run().window == nullptr) {
        return 0;
    }
    // modeChanging makes ApplyWindowModeStyle size from the base size and scale rather than keep
    // the current frame. It is cleared after the screen mode change.
    Run().modeChanging = 1;
    ApplyWindowStyle(1);
    const int result = GraphicsLayer.ChangeScreenMode(-1, -1, -1, 1, -1, 0);
    Run().modeChanging = 0;
    // Entering full screen resets the full-screen menu counter.
    if (flag == 0) {
        Run().fullScreenMenuCounter = 0;
    }
    return result;
}

int SetWindowModeFlag(int flag) {
    Settings().windowMode = flag != 0 ? 1 : 0;
    WriteLogUtf16(flag != 0 ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
    return 0;
}

int ApplyWindowStyle(int centre) {
    MainWindowRuntime &run = Run();
    if (run.window == nullptr) {
        return 0;
    }
    // Window mode re-applies the stored cursor wish. Full screen lowers the platform show count
    // until it is negative, which hides the cursor.
    if (Settings().windowMode != 0) {
        ApplyWindowModeStyle(centre);
        SetMouseCursorVisible(-1);
    } else {
        ApplyFullScreenStyle();
        while (ShowPlatformCursor(false) >= 0) {
        }
    }
    WriteLogUtf16(u"完了\n");
    RaisePlatformWindow(run.window);
    PostPlatformMessage(run.window, WM_SETCURSOR, 0, 0);
    return 0;
}

int SetWindowStyleMode(int mode) {
    // An out-of-range mode returns -1 and leaves the setting unchanged. A valid mode is applied at
    // once only in window or desktop mode.
    if (mode < 0 || mode > 11) {
        return -1;
    }
    Settings().styleMode = mode;
    if (IsWindowOrDesktopMode()) {
        ApplyWindowStyle(1);
    }
    return 0;
}

int EnableWindowResizing() {
    // Resizing can only be switched on here; a second call does nothing.
    if (Settings().resizable != 0) {
        return 0;
    }
    Settings().resizable = 1;
    if (IsWindowOrDesktopMode()) {
        ApplyWindowStyle(1);
    }
    return 0;
}

int SetWindowScaleFactors(double x, double y) {
    MainWindowSettings &settings = Settings();
    // A y that is not positive copies x, so (2, 0) scales both axes by 2.
    if (y <= 0) {
        y = x;
    }
    // The comparison is made before ValidScale. An identical pair returns at once, but (0, 0)
    // against a stored 1.0, 1.0 goes on, stores 1.0 again and restyles.
    if (x == settings.scaleX && y == settings.scaleY) {
        return 0;
    }
    // A chosen scale turns off dpi scaling and drops any user size, so the restyle sizes from the
    // base size times the scale.
    settings.dpiScaleOff = 1;
    settings.scaleX = ValidScale(x);
    settings.scaleY = ValidScale(y);
    settings.userSizeSet = 0;
    if (!IsWindowOrDesktopMode()) {
        return 0;
    }
    Run().scaleChanging = 1;
    ApplyWindowStyle(1);
    Run().scaleChanging = 0;
    return 0;
}

int GetWindowScaleFactors(double *x, double *y) {
    MainWindowSettings &settings = Settings();
    // The stored scales are normalised in place before they are read.
    settings.scaleX = ValidScale(settings.scaleX);
    settings.scaleY = ValidScale(settings.scaleY);
    // Full screen with a kind other than 0 always reports 1.0.
    if (!IsWindowOrDesktopMode()) {
        *x = 1.0;
        *y = 1.0;
        return 0;
    }
    if (MaximisedWithoutUserSize()) {
        int32_t baseWidth = 0, baseHeight = 0;
        GetWindowBaseSize(&baseWidth, &baseHeight);
        const PlatformRect &client = Run().maximisedClientRect;
        // Reports the largest uniform scale that fits the client less one pixel. A client of
        // 1920x1017 with base 640x480 gives min(1919 / 640, 1016 / 480) = 2.117 on both axes.
        const double scale = std::min(static_cast<double>(RectWidth(client) - 1) / baseWidth,
                                      static_cast<double>(RectHeight(client) - 1) / baseHeight);
        *x = scale;
        *y = scale;
        return 0;
    }
    *x = settings.scaleX;
    *y = settings.scaleY;
    return 0;
}

int SetWindowPosition(int32_t x, int32_t y) {
    Settings().requestedX = x;
    Settings().requestedY = y;
    Settings().positionRequested = 1;
    // The window moves at once only when it exists and the library is not starting; otherwise the
    // stored request waits for the next placement.
    if (Run().window != nullptr && LibraryStarting == 0) {
        PlaceMainWindow();
    }
    return 0;
}

int GetWindowPosition(int32_t *left, int32_t *top) {
    PlatformRect rect;
    // When the query fails, the requested position is returned with -1.
    if (GetPlatformWindowRect(Run().window, &rect) != 0) {
        *left = Settings().requestedX;
        *top = Settings().requestedY;
        return -1;
    }
    *left = rect.left;
    *top = rect.top;
    return 0;
}

int PlaceMainWindow() {
    MainWindowSettings &settings = Settings();
    MainWindowRuntime &run = Run();
    if (!IsWindowOrDesktopMode() || run.window == nullptr) {
        return 0;
    }
    int32_t targetWidth = 0, targetHeight = 0;
    // The target client size is the base size times the scale in window mode, and the whole
    // display in desktop full screen.
    if (settings.windowMode != 0) {
        GetWindowBaseSize(&targetWidth, &targetHeight);
        targetWidth = static_cast<int32_t>(targetWidth * ValidScale(settings.scaleX));
        targetHeight = static_cast<int32_t>(targetHeight * ValidScale(settings.scaleY));
    } else {
        DisplayRecord display;
        GraphicsLayer.GetDisplayInUse(&display);
        targetWidth = RectWidth(display.rect);
        targetHeight = RectHeight(display.rect);
    }
    PlatformRect windowRect, clientRect;
    if (GetPlatformClientRect(run.window, &clientRect) != 0 || GetPlatformWindowRect(run.window, &windowRect) != 0) {
        return 0;
    }
    int32_t clientWidth = targetWidth, clientHeight = targetHeight;
    // A user size is capped at the target. With resizing on, it is used once: during start-up the
    // reset is deferred, otherwise userSizeSet is cleared now.
    if (settings.userSizeSet != 0) {
        clientWidth = std::min(settings.userWidth, targetWidth);
        clientHeight = std::min(settings.userHeight, targetHeight);
        if (settings.resizable != 0) {
            if (LibraryStarting != 0) {
                run.deferredUserSizeReset = 1;
            } else {
                settings.userSizeSet = 0;
            }
        }
    }
    int32_t x = 0, y = 0;
    GetPlatformClientOrigin(run.window, &x, &y);
    // windowRect takes the new client size at the current client origin, before the move.
    run.windowRect = {x, y, x + clientWidth, y + clientHeight};

    const PlatformRect frame = GetPlatformFrameSize(run.window, GetPlatformWindowStyle(run.window));
    // The outer rectangle keeps the current top-left corner and adds the frame and client sizes.
    PlatformRect placed{windowRect.left, windowRect.top, windowRect.left + frame.left + clientWidth + frame.right,
                        windowRect.top + frame.top + clientHeight + frame.bottom};
    // A requested position takes precedence and is dropped after use unless the library is
    // starting. Without a request, a maximised window goes back to its remembered maximised
    // rectangle.
    if (settings.positionRequested != 0) {
        placed = {settings.requestedX, settings.requestedY, settings.requestedX + RectWidth(placed),
                  settings.requestedY + RectHeight(placed)};
        if (LibraryStarting == 0) {
            settings.positionRequested = 0;
        }
    } else if (run.maximised != 0) {
        placed = run.maximisedWindowRect;
    }
    // HandleWindowMaximise measures its offset from this rectangle.
    run.lastPlacedRect = placed;
    PlacePlatformWindow(run.window, placed.left, placed.top, RectWidth(placed), RectHeight(placed), 0);
    // The first placement also applies the style once, without centring.
    if (run.shownOnce == 0) {
        run.shownOnce = 1;
        ApplyWindowStyle(0);
    }
    return 0;
}

int RecordWindowMove(MessageParam position) {
    MainWindowRuntime &run = Run();
    const int32_t width = RectWidth(run.windowRect);
    const int32_t height = RectHeight(run.windowRect);
    // The new client origin is packed as signed low and high words, and the old width and height
    // are kept. A low word of 0xFFF6 becomes x -10, not 65526.
    run.windowRect.left = LowWordSigned(static_cast<uintptr_t>(position));
    run.windowRect.top = HighWordSigned(static_cast<uintptr_t>(position));
    run.windowRect.right = run.windowRect.left + width;
    run.windowRect.bottom = run.windowRect.top + height;
    if (GraphicsLayer.GetDrawTarget2() == -4) {
        GraphicsLayer.SetDrawTarget(-4);
    }
    return 0;
}

void HandleWindowMaximise() {
    MainWindowRuntime &run = Run();
    const int32_t wasMinimised = run.minimised;
    run.minimised = 0;
    // New rectangles are recorded only when maximising from a window that was neither maximised
    // nor minimised; a restore from minimised keeps the old ones.
    if (run.maximised == 0 && wasMinimised == 0) {
        const PlatformRect previousClient = run.maximisedClientRect;
        const PlatformRect previousWindow = run.maximisedWindowRect;
        PlatformRect client, window;
        GetPlatformClientRect(run.window, &client);
        GetPlatformWindowRect(run.window, &window);
        // The new maximised rectangle is the current window rectangle shifted by the offset of the
        // previous maximised rectangle's corner from lastPlacedRect's corner.
        const int32_t moveX = previousWindow.left - run.lastPlacedRect.left;
        const int32_t moveY = previousWindow.top - run.lastPlacedRect.top;
        run.maximisedClientRect = client;
        run.maximisedWindowRect = {window.left + moveX, window.top + moveY, window.right + moveX,
                                   window.bottom + moveY};
        const PlatformRect &now = run.maximisedWindowRect;
        const int same = (now.left == previousWindow.left) + (now.top == previousWindow.top) +
                         (now.right == previousWindow.right) + (now.bottom == previousWindow.bottom);
        // If at least three of the four edges match the previous maximised rectangle, the previous
        // client and window rectangles are kept. A change in the right edge alone counts as 3
        // matches.
        if (same >= 3) {
            run.maximisedClientRect = previousClient;
            run.maximisedWindowRect = previousWindow;
        }
    }
    run.maximised = 1;
}

void HandleWindowSizing(uint32_t edge, PlatformRect *rect) {
    MainWindowSettings &settings = Settings();
    MainWindowRuntime &run = Run();
    if (rect == nullptr || !IsWindowOrDesktopMode()) {
        return;
    }
    DisplayRecord display;
    GraphicsLayer.GetDisplayInUse(&display);
    const int32_t displayWidth = RectWidth(display.rect);
    const int32_t displayHeight = RectHeight(display.rect);
    int32_t baseWidth = 0, baseHeight = 0;
    GetWindowBaseSize(&baseWidth, &baseHeight);
    // A base side of 0 would divide by zero below, so the rectangle is left as the drag gave it.
    if (baseWidth <= 0 || baseHeight <= 0) {
        return;
    }
    const PlatformRect frame = GetPlatformFrameSize(run.window, GetPlatformWindowStyle(run.window));
    const int32_t frameWidth = frame.left + frame.right;
    const int32_t frameHeight = frame.top + frame.bottom;
    // The client size the drag asks for, capped at the display size.
    int32_t width = std::min(RectWidth(*rect) - frameWidth, displayWidth);
    int32_t height = std::min(RectHeight(*rect) - frameHeight, displayHeight);

    if (settings.userSizeSet == 0) {
        // Without a user size, the drag keeps the base aspect ratio. Side edges, and corners
        // pulled more in width than height, follow the width; the others follow the height. Base
        // 640x480 dragged by the right edge to client width 1000 gives height 750 and scale
        // 1.5625.
        const double widthRatio = static_cast<double>(width) / baseWidth;
        const double heightRatio = static_cast<double>(height) / baseHeight;
        const bool corner =
            edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
        const bool widthRules = edge == WMSZ_LEFT || edge == WMSZ_RIGHT || (corner && widthRatio > heightRatio);
        double scale = 0;
        if (widthRules) {
            height = static_cast<int32_t>(static_cast<int64_t>(width) * baseHeight / baseWidth);
            scale = static_cast<double>(width) / baseWidth;
        } else {
            width = static_cast<int32_t>(static_cast<int64_t>(height) * baseWidth / baseHeight);
            scale = static_cast<double>(height) / baseHeight;
        }
        // Below 16 pixels, the shorter base side is set to 16: base 640x480 gives height 16 and
        // width 21.
        if (width < kMinimumClientSide || height < kMinimumClientSide) {
            if (baseWidth <= baseHeight) {
                width = kMinimumClientSide;
                height = static_cast<int32_t>(static_cast<int64_t>(width) * baseHeight / baseWidth);
                scale = static_cast<double>(width) / baseWidth;
            } else {
                height = kMinimumClientSide;
                width = static_cast<int32_t>(static_cast<int64_t>(height) * baseWidth / baseHeight);
                scale = static_cast<double>(height) / baseHeight;
            }
        }
        // Both scales get the same value, so later restyles keep the dragged size.
        settings.scaleX = scale;
        settings.scaleY = scale;
    } else {
        // With a user size, the client is held between 16 and the base size times the scale, or 16
        // if that product is smaller.
        const int32_t maxWidth = static_cast<int32_t>(baseWidth * ValidScale(settings.scaleX));
        const int32_t maxHeight = static_cast<int32_t>(baseHeight * ValidScale(settings.scaleY));
        width = std::clamp(width, kMinimumClientSide, std::max(kMinimumClientSide, maxWidth));
        height = std::clamp(height, kMinimumClientSide, std::max(kMinimumClientSide, maxHeight));
    }
    // The outer size is the client plus the frame, never more than the display plus the frame.
    const int32_t outerWidth = std::min(width + frameWidth, displayWidth + frameWidth);
    const int32_t outerHeight = std::min(height + frameHeight, displayHeight + frameHeight);
    // The dragged side moves and the opposite one stays: left and bottom-left keep the right and
    // top edges, top and top-right keep the left and bottom edges, top-left keeps the right and
    // bottom edges, and the rest keep the left and top edges.
    switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_BOTTOMLEFT:
        rect->left = rect->right - outerWidth;
        rect->bottom = rect->top + outerHeight;
        break;
    case WMSZ_TOP:
    case WMSZ_TOPRIGHT:
        rect->right = rect->left + outerWidth;
        rect->top = rect->bottom - outerHeight;
        break;
    case WMSZ_TOPLEFT:
        rect->left = rect->right - outerWidth;
        rect->top = rect->bottom - outerHeight;
        break;
    default:
        rect->right = rect->left + outerWidth;
        rect->bottom = rect->top + outerHeight;
        break;
    }
}

int SetWindowTitleWide(const char16_t *text) {
    MainWindowSettings &settings = Settings();
    if (text == nullptr) {
        text = u"";
    }
    int length = 0;
    // Copies at most kTitleUnits - 1 units and always terminates, so a longer title is cut.
    while (text[length] != 0 && length < kTitleUnits - 1) {
        settings.title[length] = text[length];
        ++length;
    }
    settings.title[length] = 0;
    settings.titleSet = 1;
    // Without a window, the title is only stored.
    if (Run().window != nullptr) {
        SetPlatformWindowTitle(Run().window, settings.title);
    }
    return 0;
}

int SetWindowTitle(const void *text) {
    if (text == nullptr) {
        return SetWindowTitleWide(nullptr);
    }
    // The converted size is used as bytes, and the buffer holds needed / 2 units plus 16 spare. An
    // empty or failed conversion sets an empty title.
    const int needed = ConvertStringCharCode(text, -1, CurrentCharCodeFormat, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    if (needed <= 0) {
        return SetWindowTitleWide(nullptr);
    }
    std::vector<char16_t> wide(static_cast<size_t>(needed) / 2 + 16, 0);
    ConvertStringCharCode(text, -1, CurrentCharCodeFormat, wide.data(), wide.size() * 2, kCharCodeUtf16LE);
    return SetWindowTitleWide(wide.data());
}

int SetWindowIconId() {
    // There are no icon resources on Linux: the window keeps the desktop's icon.
    Settings().iconId = 100;
    return 0;
}

int SetMouseCursorVisible(int flag) {
    MainWindowRuntime &run = Run();
    // -1 re-applies the stored wish without changing it. Only a wish of exactly 1 shows the
    // cursor.
    if (flag != -1) {
        run.cursorWish = flag;
    }
    const int32_t visible = run.cursorWish == 1 ? 1 : 0;
    // An explicit wish equal to the current state changes nothing, while -1 always re-applies.
    if (visible == run.cursorShown && flag != -1) {
        return 0;
    }
    // The platform show count is stepped until it is negative to hide the cursor, or zero or more
    // to show it. In window or desktop mode, hiding happens only while the pointer is over the
    // client.
    if (visible == 0 && (!IsWindowOrDesktopMode() || IsPlatformCursorInClient(run.window))) {
        while (ShowPlatformCursor(false) >= 0) {
        }
    } else {
        while (ShowPlatformCursor(true) < 0) {
        }
    }
    if (run.window != nullptr) {
        PostPlatformMessage(run.window, WM_SETCURSOR, 0, 0);
    }
    run.cursorShown = visible;
    return 0;
}

int ClientToGameScreen(int32_t x, int32_t y, int32_t *outX, int32_t *outY) {
    // In other full-screen cases, the graphics layer maps the point. If that mapping fails, the
    // point passes through unchanged.
    if (!IsWindowOrDesktopMode()) {
        int32_t screenX = 0, screenY = 0;
        if (GraphicsLayer.DisplayToScreenPoint(x, y, &screenX, &screenY) >= 0) {
            x = screenX;
            y = screenY;
        }
        *outX = x;
        *outY = y;
        return 0;
    }
    double scaleX = 1.0, scaleY = 1.0;
    GetWindowScaleFactors(&scaleX, &scaleY);
    // Subtract the client origin, then any maximised margin, then divide by the scale: point 500
    // with client left 100 and scale 2 gives 200.
    int32_t clientX = x - Run().windowRect.left;
    int32_t clientY = y - Run().windowRect.top;
    if (MaximisedWithoutUserSize()) {
        int32_t marginX = 0, marginY = 0;
        MaximisedMargin(scaleX, scaleY, &marginX, &marginY);
        clientX -= marginX;
        clientY -= marginY;
    }
    *outX = static_cast<int32_t>(clientX / scaleX);
    *outY = static_cast<int32_t>(clientY / scaleY);
    return 0;
}

int GetMousePositionOnScreen(int32_t *x, int32_t *y) {
    int32_t pointerX = 0, pointerY = 0;
    // When the query fails, the outputs are 0, 0 and the result is -1.
    if (GetPlatformCursorPosition(&pointerX, &pointerY) != 0) {
        *x = 0;
        *y = 0;
        return -1;
    }
    return ClientToGameScreen(pointerX, pointerY, x, y);
}

int SetMousePositionOnScreen(int32_t x, int32_t y) {
    int32_t pointerX = x, pointerY = y;
    // This is the inverse of ClientToGameScreen: scale, clamp into the scaled base size, then add
    // the client origin and any margin. x 200 at scale 2 with client left 100 gives 500.
    if (IsWindowOrDesktopMode()) {
        double scaleX = 1.0, scaleY = 1.0;
        GetWindowScaleFactors(&scaleX, &scaleY);
        int32_t baseWidth = 0, baseHeight = 0;
        GetWindowBaseSize(&baseWidth, &baseHeight);
        pointerX = std::clamp(static_cast<int32_t>(x * scaleX), 0, static_cast<int32_t>(baseWidth * scaleX));
        pointerY = std::clamp(static_cast<int32_t>(y * scaleY), 0, static_cast<int32_t>(baseHeight * scaleY));
        pointerX += Run().windowRect.left;
        pointerY += Run().windowRect.top;
        if (MaximisedWithoutUserSize()) {
            int32_t marginX = 0, marginY = 0;
            MaximisedMargin(scaleX, scaleY, &marginX, &marginY);
            pointerX += marginX;
            pointerY += marginY;
        }
    } else if (GraphicsLayer.ScreenToDisplayPoint(x, y, &pointerX, &pointerY) < 0) {
        return -1;
    }
    return SetPlatformCursorPosition(pointerX, pointerY);
}

int ClipCursor(const PlatformRect *screenRect) {
    PlatformWindow *window = Run().window;
    if (window == nullptr) {
        return -1;
    }
    if (screenRect == nullptr) {
        return SetPlatformCursorClip(window, nullptr);
    }
    int32_t originX = 0, originY = 0;
    PlatformRect client;
    if (GetPlatformClientOrigin(window, &originX, &originY) != 0 || GetPlatformClientRect(window, &client) != 0) {
        return -1;
    }
    // The screen rectangle is moved into client coordinates and intersected with the client
    // rectangle.
    PlatformRect area{
        std::max(screenRect->left - originX, client.left), std::max(screenRect->top - originY, client.top),
        std::min(screenRect->right - originX, client.right), std::min(screenRect->bottom - originY, client.bottom)};
    if (area.right <= area.left || area.bottom <= area.top) {
        // Nothing of it lies over the window: the pointer cannot be held there.
        return SetPlatformCursorClip(window, nullptr);
    }
    return SetPlatformCursorClip(window, &area);
}

int SetDesktopCompositionEnabled(int flag) {
    // The desktop's compositor is not ours to switch; the state is kept.
    const int32_t off = flag != 0 ? 0 : 1;
    // Only the stored flag changes; the result is 0 for either flag.
    if (off != Run().desktopCompositionOff) {
        Run().desktopCompositionOff = off;
    }
    return 0;
}

int BringMainWindowToFront(PlatformWindow *window) {
    if (window == nullptr) {
        return -1;
    }
    RaisePlatformWindow(window);
    // Raised first, then re-placed without moving or sizing; the placement's result is returned.
    return PlacePlatformWindow(window, 0, 0, 0, 0, kPlaceNoMove | kPlaceNoSize | kPlaceRaise);
}

int UpdateFullScreenMenu() {
    // Nothing happens in window or desktop mode.
    if (IsWindowOrDesktopMode()) {
        return 0;
    }
    int32_t x = 0, y = 0;
    GetPlatformCursorPosition(&x, &y);
    DisplayRecord display;
    GraphicsLayer.GetDisplayInUse(&display);
    // The top 60 pixels of the display count as the menu area.
    const int32_t fromTop = y - display.rect.top;
    // With hardware rendering the menu area is not tracked. The cursor wish is re-applied only
    // when the pointer is below that area.
    if (GraphicsLayer.IsHardwareRendering() != 0) {
        if (fromTop > 60) {
            SetMouseCursorVisible(-1);
        }
        return 0;
    }
    // Otherwise the dialog box mode follows whether the pointer is in the area, and the cursor
    // wish is re-applied.
    Run().pointerInMenuArea = fromTop <= 60 ? 1 : 0;
    GraphicsLayer.settings.dialogMode = Run().pointerInMenuArea;
    GraphicsLayer.SetDialogBoxMode(Run().pointerInMenuArea);
    SetMouseCursorVisible(-1);
    return 0;
}

PlatformWindow *GetDrawTargetWindow() {
    return Run().window;
}

int RestoreMainWindow() {
    if (Run().window == nullptr) {
        return -1;
    }
    return ShowPlatformWindow(Run().window, SW_RESTORE);
}

int MaximiseMainWindow() {
    if (Run().window == nullptr) {
        return -1;
    }
    return ShowPlatformWindow(Run().window, SW_MAXIMIZE);
}

int GetFullScreenClientSize(int32_t *width, int32_t *height) {
    const PlatformVideoScope video;
    // Uses the display that holds the window, or display 0 without a window. The size comes from
    // its usable bounds, and the result is -1 if the display info cannot be read.
    const int display = Run().window != nullptr ? GetPlatformWindowDisplay(Run().window) : 0;
    PlatformDisplayInfo info;
    if (GetPlatformDisplayInfo(display, &info) != 0) {
        return -1;
    }
    *width = info.usableBounds.right - info.usableBounds.left;
    *height = info.usableBounds.bottom - info.usableBounds.top;
    return 0;
}
