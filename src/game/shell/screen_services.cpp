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

void SetScreenServices(ScreenServices *services) {
    installed.store(services);
}

ScreenServices &Screen() {
    ScreenServices *services = installed.load();
    return services != nullptr ? *services : noDisplay;
}
