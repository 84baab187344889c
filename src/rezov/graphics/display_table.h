// The display table: one record per monitor with its display modes, built
// from SDL's displays on first use and dropped when graphics end.
#pragma once

#include <cstdint>
#include <vector>

#include "rezov/graphics/graphics_state.h"

struct DisplayInfo {
    int32_t primary = 0;
    int32_t monitor = 0; // SDL's display index
    float dpiX = 0.0f;   // 0 when unknown
    float dpiY = 0.0f;
    IntRect rect = {}; // in desktop coordinates
    int32_t width = 0, height = 0;
    int32_t desktopWidth = 0, desktopHeight = 0;
    int32_t colourBits = 0; // a 24-bit desktop counts as 32 bits
    int32_t refreshRate = 0;
    char16_t deviceName[128] = {};
    std::vector<ScreenModeRecord> modes; // distinct, 16 bits or more, in SDL's order
};

struct DisplayTable {
    bool built = false;
    std::vector<DisplayInfo> displays;
    int32_t primary = 0;
};

extern DisplayTable Displays;

// Builds the table when it does not exist; 0, or -1 when it cannot be built.
int Graphics_Platform_SetupDisplayInfo();
void ReleaseDisplayTable();

// The number of displays, -1 when the table cannot be built.
int GetDisplayCount();
int GetDisplayModeCount(int display);
// All four values -1 when display or mode is out of range.
int GetDisplayMode(int mode, int display, ScreenModeRecord *record);
// Selects a display by index, or (negative) the one under the mouse pointer.
int SelectDisplay(int index);
// The selected display, else the primary; null without a table.
const DisplayInfo *DisplayInUse();
// The desktop's refresh rate, -1 below 20 Hz or when unknown.
int GetDisplayRefreshRate();
