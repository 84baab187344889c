// Window and full-screen modes of the main window: the twelve style modes,
// switching, restyling and centring, the client-size rules (scale, DPI, user
// size, maximise, aspect-keeping resize), pointer positions in game-screen
// coordinates, title, icon and cursor visibility.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

struct WindowStyle {
    uint32_t style;
    uint32_t exStyle;
    int showCommand;
};

// The style of a mode (0-11) for window mode; full screen is always a topmost popup.
WindowStyle GetWindowModeStyle(int mode);
// True in window mode and in full-screen kind 0 (the desktop-sized window).
bool IsWindowOrDesktopMode();
// The game screen's size in window mode, the full-screen mode's size in full screen.
void GetWindowBaseSize(int32_t *width, int32_t *height);

int ChangeWindowMode(int windowFlag);
int SetWindowModeFlag(int flag);
int ApplyWindowStyle(int centre);
int SetWindowStyleMode(int mode);
int EnableWindowResizing();
int SetWindowScaleFactors(double x, double y);
int GetWindowScaleFactors(double *x, double *y);
int SetWindowPosition(int32_t x, int32_t y);
int GetWindowPosition(int32_t *left, int32_t *top);
int PlaceMainWindow();
int RecordWindowMove(MessageParam position);
// The maximise rule run by WM_SIZE with SIZE_MAXIMIZED (placement follows separately).
void HandleWindowMaximise();
// The aspect-keeping resize of WM_SIZING: edge is a WMSZ_ value, rect the
// proposed outer rectangle, corrected in place.
void HandleWindowSizing(uint32_t edge, PlatformRect *rect);
int SetWindowTitle(const void *text);
int SetWindowTitleWide(const char16_t *text);
int SetWindowIconId();
int SetMouseCursorVisible(int flag);
// Restores the main window from a maximised or minimised state, or maximises it.
// -1 without a window.
int RestoreMainWindow();
int MaximiseMainWindow();
// The client size a window may take on the display that holds the main window
// (the display's usable area, without the desktop's panels). -1 when unknown.
int GetFullScreenClientSize(int32_t *width, int32_t *height);
int ClientToGameScreen(int32_t x, int32_t y, int32_t *outX, int32_t *outY);
int GetMousePositionOnScreen(int32_t *x, int32_t *y);
int SetMousePositionOnScreen(int32_t x, int32_t y);
// Keeps the pointer inside a rectangle in screen coordinates, as far as it
// lies over the main window's client area; null releases it. -1 without a
// window.
int ClipCursor(const PlatformRect *screenRect);
int SetDesktopCompositionEnabled(int flag);
int BringMainWindowToFront(PlatformWindow *window);
int UpdateFullScreenMenu();
PlatformWindow *GetDrawTargetWindow();
// The DPI scale of the display in use (1 when unknown or 96 DPI).
void GetDisplayDpiScale(double *x, double *y);
