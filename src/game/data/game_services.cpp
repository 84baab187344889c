// Installation of the game services.
#include "game/data/game_services.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Not owned. It is null until SetGameServices installs services, and null again after it is given
// null.
GameServices *InstalledServices = nullptr;

} // namespace

// Aborts rather than dereferencing null, so callers use the result without checking.
GameServices &Services() {
    if (InstalledServices == nullptr) {
        std::fputs("the game services are used before they were installed\n", stderr);
        std::abort();
    }
    return *InstalledServices;
}

void SetGameServices(GameServices *services) {
    InstalledServices = services;
}

InterpreterReadings InterpreterReadingHooks;
