#include "game/shell/screen_services.h"

#include <atomic>

namespace {

ScreenServices noDisplay;
std::atomic<ScreenServices *> installed{nullptr};

} // namespace

void SetScreenServices(ScreenServices *services) {
    installed.store(services);
}

ScreenServices &Screen() {
    ScreenServices *services = installed.load();
    return services != nullptr ? *services : noDisplay;
}
