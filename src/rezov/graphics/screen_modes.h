// Full-screen modes: which display mode full screen uses for each kind, the
// letterbox rectangle of the screen image on the display, and the mapping of
// points between the display and the screen image.
#pragma once

#include <cstdint>

#include "rezov/graphics/display_table.h"

struct FullScreenChoice {
    ScreenModeRecord mode;
    int32_t kind; // the kind in force
};

// The mode for a screen of the given size and bits on a display (null: no
// display table, the screen size stands in for the desktop).
FullScreenChoice ChooseFullScreenModeFor(const DisplayInfo *display, int screenWidth, int screenHeight, int colourBits,
                                         int refreshRate, int kindRequested);
// The screen image scaled to fit the display, centred.
IntRect ComputeFullScreenViewRectFor(int displayWidth, int displayHeight, int screenWidth, int screenHeight);

// The same over the graphics core's settings and display table.
int ChooseFullScreenMode();
int ComputeFullScreenViewRect();
int DisplayToScreenPoint(int32_t x, int32_t y, int32_t *screenX, int32_t *screenY);
int ScreenToDisplayPoint(int32_t x, int32_t y, int32_t *displayX, int32_t *displayY);
