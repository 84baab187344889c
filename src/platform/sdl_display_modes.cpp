/*
 * Lists SDL's modes for a display, or its desktop mode, as PlatformDisplayMode values, reporting
 * 24-bit formats as 32 colour bits.
 */
#include "platform/sdl_display_modes.h"

#include <SDL.h>

namespace {

PlatformDisplayMode FromSdl(const SDL_DisplayMode &mode) {
    const int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    // A 24-bit format becomes 32 colour bits; every other depth passes through as SDL gives it.
    return PlatformDisplayMode{mode.w, mode.h, bits == 24 ? 32 : bits, mode.refresh_rate};
}

} // namespace

int GetPlatformDisplayModes(int index, std::vector<PlatformDisplayMode> *modes) {
    modes->clear();
    const int count = SDL_GetNumDisplayModes(index);
    if (count < 0) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        // A mode SDL fails to return is skipped, so the list can be shorter than the count.
        if (SDL_GetDisplayMode(index, i, &mode) == 0) {
            modes->push_back(FromSdl(mode));
        }
    }
    return 0;
}

int GetPlatformDesktopMode(int index, PlatformDisplayMode *mode) {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(index, &desktop) != 0) {
        return -1;
    }
    *mode = FromSdl(desktop);
    return 0;
}
