// Default services: neutral answers, and the window and mouse through the
// layer's window area.
#include "game/data/game_services.h"

#include <algorithm>
#include <chrono>

#include "game/shell/game_runtime.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/input/input_state.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

GameServices DefaultServices;
GameServices *InstalledServices = &DefaultServices;

} // namespace

GameServices &Services() {
    return *InstalledServices;
}

void SetGameServices(GameServices *services) {
    InstalledServices = services != nullptr ? services : &DefaultServices;
}

InterpreterReadings InterpreterReadingHooks;

bool GameServices::MainInterpreterRunning() {
    return InterpreterReadingHooks.mainInterpreterRunning != nullptr &&
           InterpreterReadingHooks.mainInterpreterRunning();
}

std::string GameServices::CallStackText() {
    return InterpreterReadingHooks.callStackText != nullptr ? InterpreterReadingHooks.callStackText() : std::string();
}

bool GameServices::MessageShown() {
    return GameRuntime.messageWindowOpen;
}

int32_t GameServices::ChoiceCursor() {
    return GameRuntime.choiceSelected;
}

std::string GameServices::MessageText() {
    return GameRuntime.lastMessageText;
}

int32_t GameServices::MillisecondsIntoPlaySecond() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    return std::clamp(ms - GameRuntime.secondMark, 0, 1999);
}

bool GameServices::HardwareRendering() {
    return IsHardwareInUse();
}

bool GameServices::WindowActive() {
    return MainWindow.run.active != 0;
}

void GameServices::GetMousePosition(int32_t *x, int32_t *y) {
    if (GetMouseClientPosition(x, y) != 0) {
        *x = 0;
        *y = 0;
    }
}

void GameServices::SetMousePosition(int32_t x, int32_t y) {
    SetMouseClientPosition(x, y);
}

void GameServices::SetMouseCursorVisible(bool visible) {
    ::SetMouseCursorVisible(visible ? 1 : 0);
}

double GameServices::WindowScale() {
    double x = 1.0;
    double y = 1.0;
    GetWindowScaleFactors(&x, &y);
    return x;
}

void GameServices::SetWindowScale(double scale) {
    SetWindowScaleFactors(scale, -1.0);
}

void GameServices::SetWindowStyleMode(int32_t mode) {
    ::SetWindowStyleMode(mode);
}

void GameServices::RestoreWindow() {
    RestoreMainWindow();
}

void GameServices::MaximiseWindow() {
    MaximiseMainWindow();
}

void GameServices::FullScreenClientSize(int32_t *width, int32_t *height) {
    if (GetFullScreenClientSize(width, height) != 0) {
        *width = 0;
        *height = 0;
    }
}

void GameServices::ChangeWindowMode(bool window) {
    ::ChangeWindowMode(window ? 1 : 0);
}

void GameServices::SetDrawTargetBackScreen() {
    SetDrawTarget(kBackScreen);
}

void GameServices::KeepWindowOnScreen() {
    int32_t left = 0;
    int32_t top = 0;
    if (GetWindowPosition(&left, &top) == 0 && top < 0) {
        SetWindowPosition(left, 0);
    }
}
