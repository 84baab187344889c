// The layer calls behind the window, mouse, pad and rendering methods of the
// player's game services.
#include "game/scene/player_window_calls.h"

#include <array>
#include <cstring>

#include "platform/sdl_window.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/input/input_state.h"
#include "rezov/input/pads.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace player_window {

bool HardwareRendering() {
    return IsHardwareInUse();
}

bool WindowActive() {
    return MainWindow.run.active != 0;
}

// When the layer reports failure (nonzero), both outputs are set to 0, so callers read 0,0 rather
// than whatever the failed call left behind.
void GetMousePosition(int32_t *x, int32_t *y) {
    if (GetMouseClientPosition(x, y) != 0) {
        *x = 0;
        *y = 0;
    }
}

void SetMousePosition(int32_t x, int32_t y) {
    SetMouseClientPosition(x, y);
}

void SetMouseCursorVisible(bool visible) {
    ::SetMouseCursorVisible(visible ? 1 : 0);
}

// Both factors start at 1.0, which is the value returned if the call does not write them. Only the
// horizontal factor is returned.
double WindowScale() {
    double x = 1.0;
    double y = 1.0;
    GetWindowScaleFactors(&x, &y);
    return x;
}

// Only the horizontal factor comes from scale; the vertical one is passed as -1.0.
void SetWindowScale(double scale) {
    SetWindowScaleFactors(scale, -1.0);
}

void SetWindowStyleMode(int32_t mode) {
    ::SetWindowStyleMode(mode);
}

void RestoreWindow() {
    RestoreMainWindow();
}

void MaximiseWindow() {
    MaximiseMainWindow();
}

bool WindowMaximised() {
    // A missing draw-target window counts as not maximised instead of being passed on as null.
    PlatformWindow *window = GetDrawTargetWindow();
    return window != nullptr && IsPlatformWindowMaximised(window);
}

void FullScreenClientSize(int32_t *width, int32_t *height) {
    // As with the mouse position, a failed query yields 0 x 0 rather than leaving the outputs
    // unset.
    if (GetFullScreenClientSize(width, height) != 0) {
        *width = 0;
        *height = 0;
    }
}

void ChangeWindowMode(bool window) {
    ::ChangeWindowMode(window ? 1 : 0);
}

void SetDrawTargetBackScreen() {
    SetDrawTarget(kBackScreen);
}

// Only a window whose top edge is above the screen is moved, and its left edge is kept. For
// example (120, -30) becomes (120, 0). Nothing moves when the position can't be read.
void KeepWindowOnScreen() {
    int32_t left = 0;
    int32_t top = 0;
    if (GetWindowPosition(&left, &top) == 0 && top < 0) {
        SetWindowPosition(left, 0);
    }
}

bool PadConnected() {
    return GetPadCount() > 0;
}

// The name is read into a zero-filled 1024-byte buffer. strnlen bounds the length by the buffer,
// so even an unterminated name stops at 1024 bytes. An error gives an empty string.
std::string PadName() {
    std::array<char, 1024> name{};
    if (GetPadName(name.data(), static_cast<int>(name.size()), nullptr, 0) != 0) {
        return {};
    }
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

int32_t PadKind() {
    return GetPadType();
}

} // namespace player_window
