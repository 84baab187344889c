#include "game/shell/screen_services.h"

#include <atomic>

#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

ScreenServices noDisplay;
std::atomic<ScreenServices *> installed{nullptr};

} // namespace

bool ScreenServices::HasDisplay() {
    return GetMainWindowHandle() != nullptr;
}
bool ScreenServices::IsMainWindowActive() {
    return IsWindowActive() != 0;
}
bool ScreenServices::IsQuitPosted() {
    return ::IsQuitPosted() != 0;
}
void ScreenServices::GetWindowScaleFactors(double *x, double *y) {
    *x = *y = 1.0;
    ::GetWindowScaleFactors(x, y);
}

void ScreenServices::ConfineMouse(bool on, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!on) {
        ::ClipCursor(nullptr);
        return;
    }
    // The client area's top-left corner in screen coordinates.
    const int32_t originX = MainWindow.run.windowRect.left;
    const int32_t originY = MainWindow.run.windowRect.top;
    const PlatformRect area{originX + x, originY + y, originX + x + width, originY + y + height};
    ::ClipCursor(&area);
}

void SetScreenServices(ScreenServices *services) {
    installed.store(services);
}

ScreenServices &Screen() {
    ScreenServices *services = installed.load();
    return services != nullptr ? *services : noDisplay;
}
