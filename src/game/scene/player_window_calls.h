// The window, mouse, pad and rendering calls of the player's game services,
// over the multimedia layer's window, input and graphics areas.
#pragma once

#include <cstdint>
#include <string>

namespace player_window {

bool HardwareRendering();
bool WindowActive();
void GetMousePosition(int32_t *x, int32_t *y);
void SetMousePosition(int32_t x, int32_t y);
void SetMouseCursorVisible(bool visible);
double WindowScale();
void SetWindowScale(double scale);
void SetWindowStyleMode(int32_t mode);
void RestoreWindow();
void MaximiseWindow();
bool WindowMaximised();
void FullScreenClientSize(int32_t *width, int32_t *height);
void ChangeWindowMode(bool window);
void SetDrawTargetBackScreen();
void KeepWindowOnScreen();
bool PadConnected();
std::string PadName();
int32_t PadKind();

} // namespace player_window
