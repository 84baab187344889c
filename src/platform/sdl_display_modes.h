// The display modes SDL lists for each display. A 24-bit mode counts as 32 bits.
#pragma once

#include <cstdint>
#include <vector>

struct PlatformDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t colourBits = 0;
    int32_t refreshRate = 0; // 0 when unknown
};

// Every mode of the display in the order SDL lists them; -1 for a display
// that does not exist (or when video has not started).
int GetPlatformDisplayModes(int index, std::vector<PlatformDisplayMode> *modes);
// The desktop's current mode on the display; -1 when unknown.
int GetPlatformDesktopMode(int index, PlatformDisplayMode *mode);
