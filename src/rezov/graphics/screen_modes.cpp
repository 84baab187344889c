/*
 * Picks the display mode full screen runs in and the letterbox rectangle the screen image fills on
 * it, then maps points through that rectangle. The ...For functions work only on a display table
 * and sizes. ChooseFullScreenMode and ComputeFullScreenViewRect feed them GraphicsScreen and
 * DisplayInUse(), and write the choice and the letterbox back into GraphicsScreen. The point
 * mappings recompute the letterbox on each call, so they follow the last stored kind and mode.
 */
#include "rezov/graphics/screen_modes.h"

#include <climits>

#include "rezov/graphics/graphics_start.h"

namespace {

// With no display table, the screen's own size and bits stand in for the desktop, with a refresh
// rate of 0.
ScreenModeRecord DesktopMode(const DisplayInfo *display, int screenWidth, int screenHeight, int colourBits) {
    if (display == nullptr) {
        return {screenWidth, screenHeight, colourBits, 0};
    }
    return {display->desktopWidth, display->desktopHeight, display->colourBits, display->refreshRate};
}

// The whole multiple of the screen size a mode is, 0 when it is none.
int FactorOf(const ScreenModeRecord &mode, int screenWidth, int screenHeight) {
    // Both axes must divide evenly and give the same factor. 1920x1080 for a 640x360 screen is 3.
    // 1920x1200 for 640x480 is 0, since 1200 % 480 is 240. 1280x480 for 640x480 divides but gives
    // 2 and 1, so it is also 0.
    if (screenWidth <= 0 || screenHeight <= 0 || mode.width % screenWidth != 0 || mode.height % screenHeight != 0) {
        return 0;
    }
    const int factor = mode.width / screenWidth;
    return factor >= 1 && factor == mode.height / screenHeight ? factor : 0;
}

// The qualifying mode of the smallest factor that passes the filter; the
// search stops at factor 1.
template <typename Filter>
const ScreenModeRecord *SmallestMultiple(const DisplayInfo *display, int screenWidth, int screenHeight, int *factor,
                                         Filter filter) {
    // Ties keep the earliest mode, since an equal factor is skipped. With no match the factor
    // stays INT_MAX and null is returned. The display must not be null.
    const ScreenModeRecord *best = nullptr;
    int bestFactor = INT_MAX;
    for (const ScreenModeRecord &mode : display->modes) {
        const int f = FactorOf(mode, screenWidth, screenHeight);
        if (f == 0 || !filter(mode) || f >= bestFactor) {
            continue;
        }
        best = &mode;
        bestFactor = f;
        if (f == 1) {
            break;
        }
    }
    *factor = bestFactor;
    return best;
}

int64_t Area(const ScreenModeRecord &mode) {
    return int64_t{mode.width} * mode.height;
}

// The kind is 3 in every case. A mode with the wanted bits wins only when its area equals that of
// the largest mode overall, so a larger mode of other bits beats it; among equal areas the earlier
// mode is kept.
FullScreenChoice LargestMode(const DisplayInfo *display, const ScreenModeRecord &desktop, int colourBits) {
    if (display == nullptr || display->modes.empty()) {
        return {desktop, 3};
    }
    const ScreenModeRecord *largest = nullptr;
    const ScreenModeRecord *largestMatching = nullptr;
    for (const ScreenModeRecord &mode : display->modes) {
        if (largest == nullptr || Area(mode) > Area(*largest)) {
            largest = &mode;
        }
        if (mode.colourBits == colourBits && (largestMatching == nullptr || Area(mode) > Area(*largestMatching))) {
            largestMatching = &mode;
        }
    }
    if (largestMatching != nullptr && Area(*largestMatching) >= Area(*largest)) {
        return {*largestMatching, 3};
    }
    return {*largest, 3};
}

} // namespace

// Kind 2 looks for a whole multiple of the screen, first with matching bits and refresh rate
// (refresh 0 takes any), then with matching bits only, then any mode. Only a factor-1 hit in the
// first pass keeps kind 2; every other hit becomes kind 3. With no display or no multiple, the
// request is handled as kind 1.
FullScreenChoice ChooseFullScreenModeFor(const DisplayInfo *display, int screenWidth, int screenHeight, int colourBits,
                                         int refreshRate, int kindRequested) {
    const ScreenModeRecord desktop = DesktopMode(display, screenWidth, screenHeight, colourBits);
    int kind = kindRequested;
    if (kind == 2) {
        if (display != nullptr) {
            int factor = 0;
            const ScreenModeRecord *mode =
                SmallestMultiple(display, screenWidth, screenHeight, &factor, [&](const ScreenModeRecord &m) {
                    return m.colourBits == colourBits && (refreshRate == 0 || m.refreshRate == refreshRate);
                });
            if (mode != nullptr) {
                return {*mode, factor == 1 ? 2 : 3};
            }
            mode = SmallestMultiple(display, screenWidth, screenHeight, &factor,
                                    [&](const ScreenModeRecord &m) { return m.colourBits == colourBits; });
            if (mode == nullptr) {
                mode = SmallestMultiple(display, screenWidth, screenHeight, &factor,
                                        [](const ScreenModeRecord &) { return true; });
            }
            if (mode != nullptr) {
                return {*mode, 3};
            }
        }
        kind = 1;
    }
    // Kind 1 uses the desktop only when it holds the whole screen, otherwise the largest mode.
    // Kinds other than 0, 1 and 3 come back unchanged with an empty mode.
    switch (kind) {
    case 0:
        return {desktop, 0};
    case 1:
        if (desktop.width >= screenWidth && desktop.height >= screenHeight) {
            return {desktop, 1};
        }
        return LargestMode(display, desktop, colourBits);
    case 3:
        return LargestMode(display, desktop, colourBits);
    default:
        return {ScreenModeRecord{}, kind};
    }
}

// Fits the screen's aspect into the display and centres it. Display 1920x1080 with screen 640x480
// gives width 1080*640/480 = 1440, which fits, so the result is {240, 0, 1680, 1080}. Display
// 1280x1024 with screen 640x360 gives width 1820, which is too wide, so width 1280, height 720 and
// {0, 152, 1280, 872}.
IntRect ComputeFullScreenViewRectFor(int displayWidth, int displayHeight, int screenWidth, int screenHeight) {
    if (screenWidth <= 0 || screenHeight <= 0) {
        return {0, 0, displayWidth, displayHeight};
    }
    int64_t width = int64_t{displayHeight} * screenWidth / screenHeight;
    int64_t height = displayHeight;
    if (displayWidth <= width) {
        width = displayWidth;
        height = int64_t{displayWidth} * screenHeight / screenWidth;
    }
    const auto left = static_cast<int32_t>((displayWidth - width) / 2);
    const auto top = static_cast<int32_t>((displayHeight - height) / 2);
    return {left, top, left + static_cast<int32_t>(width), top + static_cast<int32_t>(height)};
}

int ChooseFullScreenMode() {
    // Unset sizes default to 640x480 and unset bits to 16, and these defaults stay in
    // GraphicsScreen.
    if (GraphicsScreen.width <= 0 || GraphicsScreen.height <= 0) {
        SetScreenSizeValues(640, 480);
    }
    if (GraphicsScreen.colourBits == 0) {
        GraphicsScreen.colourBits = 16;
    }
    const FullScreenChoice choice =
        ChooseFullScreenModeFor(DisplayInUse(), GraphicsScreen.width, GraphicsScreen.height, GraphicsScreen.colourBits,
                                GraphicsScreen.refreshRate, GraphicsScreen.fullScreenKindRequested);
    // A kind above 3 changes nothing.
    if (choice.kind <= 3) {
        GraphicsScreen.fullScreenMode = choice.mode;
        GraphicsScreen.fullScreenKind = choice.kind;
    }
    return 0;
}

int ComputeFullScreenViewRect() {
    if (GraphicsScreen.width <= 0 || GraphicsScreen.height <= 0) {
        SetScreenSizeValues(640, 480);
    }
    int displayWidth = 0;
    int displayHeight = 0;
    // Kind 2 and any unlisted kind return 0 with the letterbox left as it was.
    switch (GraphicsScreen.fullScreenKind) {
    case 0:
    case 1: {
        const DisplayInfo *display = DisplayInUse();
        displayWidth = display != nullptr ? display->desktopWidth : GraphicsScreen.width;
        displayHeight = display != nullptr ? display->desktopHeight : GraphicsScreen.height;
        break;
    }
    case 3:
        displayWidth = GraphicsScreen.fullScreenMode.width;
        displayHeight = GraphicsScreen.fullScreenMode.height;
        break;
    default:
        return 0;
    }
    GraphicsScreen.letterbox =
        ComputeFullScreenViewRectFor(displayWidth, displayHeight, GraphicsScreen.width, GraphicsScreen.height);
    return 0;
}

// The point is made relative to the monitor origin, then, except for kind 2, scaled out of the
// letterbox. For example, x 960 in a letterbox from 240 to 1680 with ScreenWidth() 640 gives (960
// - 240) * 640 / 1440 = 320. An empty letterbox leaves the point only shifted.
int DisplayToScreenPoint(int32_t x, int32_t y, int32_t *screenX, int32_t *screenY) {
    x -= GraphicsScreen.monitorX;
    y -= GraphicsScreen.monitorY;
    if (GraphicsScreen.fullScreenKind != 2) {
        ComputeFullScreenViewRect();
        const IntRect &r = GraphicsScreen.letterbox;
        if (r.right > r.left && r.bottom > r.top) {
            x = static_cast<int32_t>(int64_t{x - r.left} * ScreenWidth() / (r.right - r.left));
            y = static_cast<int32_t>(int64_t{y - r.top} * ScreenHeight() / (r.bottom - r.top));
        }
    }
    *screenX = x;
    *screenY = y;
    return 0;
}

// This is the scaling of DisplayToScreenPoint reversed: screen x 320 in the same letterbox gives
// 320 * 1440 / 640 + 240 = 960.
int ScreenToDisplayPoint(int32_t x, int32_t y, int32_t *displayX, int32_t *displayY) {
    if (GraphicsScreen.fullScreenKind != 2) {
        ComputeFullScreenViewRect();
        const IntRect &r = GraphicsScreen.letterbox;
        x = static_cast<int32_t>(int64_t{x} * (r.right - r.left) / ScreenWidth() + r.left);
        y = static_cast<int32_t>(int64_t{y} * (r.bottom - r.top) / ScreenHeight() + r.top);
    }
    *displayX = x;
    *displayY = y;
    return 0;
}
