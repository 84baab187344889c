// Default services: neutral answers, and the window and mouse through the
// layer's window area.
#include "game/data/game_services.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "game/shell/game_replay.h"
#include "game/shell/game_runtime.h"
#include "game/shell/game_sound.h"
#include "game/shell/key_config.h"
#include "platform/sdl_window.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/input/input_state.h"
#include "rezov/input/pads.h"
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

int32_t GameServices::GetKeyConfig(int32_t slot, bool keyboard) {
    return ::GetKeyConfig(slot, keyboard);
}

void GameServices::SetKeyConfig(int32_t code, int32_t slot, bool keyboard) {
    ::SetKeyConfig(code, slot, keyboard);
}

std::string GameServices::GetKeyConfigName(int32_t slot, bool keyboard) {
    return ::GetKeyConfigName(slot, keyboard);
}

bool GameServices::PadConnected() {
    return GetPadCount() > 0;
}

std::string GameServices::PadName() {
    std::array<char, 1024> name{};
    if (GetPadName(name.data(), static_cast<int>(name.size()), nullptr, 0) != 0) {
        return {};
    }
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

int32_t GameServices::PadKind() {
    return GetPadType();
}

uint32_t GameServices::NextRandom() {
    return GameRandom(0, 0);
}

int32_t GameServices::RandomState() {
    return static_cast<int32_t>(GameRandom(1, 0));
}

void GameServices::SetRandomState(int32_t state) {
    GameRandom(2, static_cast<uint32_t>(state));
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

bool GameServices::WindowMaximised() {
    PlatformWindow *window = GetDrawTargetWindow();
    return window != nullptr && IsPlatformWindowMaximised(window);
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

void GameServices::FadeBgm(int32_t volume) {
    GameSound.FadeBgmTo(volume);
}

void GameServices::FadeBgs(int32_t volume) {
    GameSound.FadeBgsTo(volume);
}

void GameServices::SetBgmTempo(int32_t tempo) {
    GameSound.SetBgmTempo(tempo);
}

void GameServices::SetBgsFrequency(int32_t percent) {
    GameSound.SetBgsFrequency(percent);
}
