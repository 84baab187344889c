/*
 * Builds and serves a table of monitors, each with its bounds, DPI, colour depth, refresh rate,
 * name and distinct display modes, read from the platform layer. The table is built once, lazily:
 * each query goes through Ready(), which builds it on first use. It stays until
 * ReleaseDisplayTable resets it. Selection state lives in GraphicsScreen. DisplayInUse and the
 * refresh-rate query read that selection and fall back to the table's primary index when it is
 * missing or out of range.
 */
#include "rezov/graphics/display_table.h"

#include <algorithm>

#include "platform/sdl_display_modes.h"
#include "platform/sdl_window.h"
#include "rezov/base/log.h"

DisplayTable Displays;

namespace {

// Reads one monitor into a fresh record. Fields stay at their zero defaults when the platform call
// fails. Index 0 is always marked primary.
DisplayInfo ReadDisplay(int index) {
    DisplayInfo info;
    info.monitor = index;
    info.primary = index == 0 ? 1 : 0;
    PlatformDisplayInfo platform;
    if (GetPlatformDisplayInfo(index, &platform) == 0) {
        info.rect = {platform.bounds.left, platform.bounds.top, platform.bounds.right, platform.bounds.bottom};
        info.dpiX = platform.dpiX;
        info.dpiY = platform.dpiY;
        info.colourBits = platform.colourBits;
        info.refreshRate = platform.refreshRate;
        // At most 127 name units are copied, so the last of the 128 zero-initialised units stays a
        // terminator.
        const size_t units = std::min<size_t>(platform.name.size(), 127);
        std::copy_n(platform.name.begin(), units, info.deviceName);
    }
    PlatformDisplayMode desktop;
    // The desktop mode's colour depth and refresh rate override the values read from the display
    // info just above. Without a desktop mode, the size falls back to the bounds, e.g. left 0,
    // right 1920 gives width 1920.
    if (GetPlatformDesktopMode(index, &desktop) == 0) {
        info.width = desktop.width;
        info.height = desktop.height;
        info.colourBits = desktop.colourBits;
        info.refreshRate = desktop.refreshRate;
    } else {
        info.width = info.rect.right - info.rect.left;
        info.height = info.rect.bottom - info.rect.top;
    }
    info.desktopWidth = info.width;
    info.desktopHeight = info.height;
    if (info.dpiX > 0.0f || info.dpiY > 0.0f) {
        PrintLogUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", index, info.deviceName, info.desktopWidth,
                      info.desktopHeight, info.colourBits, info.refreshRate, static_cast<int>(info.dpiX),
                      static_cast<int>(info.dpiY));
    } else {
        PrintLogUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", index, info.deviceName, info.desktopWidth,
                      info.desktopHeight, info.colourBits, info.refreshRate);
    }
    // Modes below 16 bits are dropped, and exact duplicates in all four fields are kept once. The
    // first occurrence keeps its place in the platform's order.
    std::vector<PlatformDisplayMode> modes;
    GetPlatformDisplayModes(index, &modes);
    for (const PlatformDisplayMode &mode : modes) {
        if (mode.colourBits < 16) {
            continue;
        }
        const ScreenModeRecord record = {mode.width, mode.height, mode.colourBits, mode.refreshRate};
        const bool known = std::any_of(info.modes.begin(), info.modes.end(), [&](const ScreenModeRecord &m) {
            return m.width == record.width && m.height == record.height && m.colourBits == record.colourBits &&
                   m.refreshRate == record.refreshRate;
        });
        if (!known) {
            info.modes.push_back(record);
        }
    }
    return info;
}

// Short-circuits, so the setup runs only while the table is not yet built.
bool Ready() {
    return Displays.built || Graphics_Platform_SetupDisplayInfo() == 0;
}

} // namespace

int Graphics_Platform_SetupDisplayInfo() {
    if (Displays.built) {
        return 0;
    }
    // Before the library starts nothing else holds video: the table is read
    // under a start of its own.
    const PlatformVideoScope video;
    WriteLogUtf16(u"ディスプレイ情報のセットアップ開始\n");
    IncreaseLogIndent();
    const int count = GetPlatformDisplayCount();
    PrintLogUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", count, count);
    // Clearing first means a build that follows a release starts from an empty list.
    Displays.displays.clear();
    Displays.primary = 0;
    for (int index = 0; index < count; ++index) {
        Displays.displays.push_back(ReadDisplay(index));
    }
    Displays.built = true;
    DecreaseLogIndent();
    WriteLogUtf16(u"ディスプレイ情報のセットアップ完了\n");
    return 0;
}

void ReleaseDisplayTable() {
    Displays = DisplayTable{};
}

int GetDisplayCount() {
    return Ready() ? static_cast<int>(Displays.displays.size()) : -1;
}

int GetDisplayModeCount(int display) {
    if (!Ready() || display < 0 || display >= static_cast<int>(Displays.displays.size())) {
        return -1;
    }
    return static_cast<int>(Displays.displays[static_cast<size_t>(display)].modes.size());
}

int GetDisplayMode(int mode, int display, ScreenModeRecord *record) {
    *record = {-1, -1, -1, -1};
    const int count = GetDisplayModeCount(display);
    if (count < 0 || mode < 0 || mode >= count) {
        return -1;
    }
    *record = Displays.displays[static_cast<size_t>(display)].modes[static_cast<size_t>(mode)];
    return 0;
}

int SelectDisplay(int index) {
    if (!Ready()) {
        return -1;
    }
    const int count = static_cast<int>(Displays.displays.size());
    // A negative index picks the monitor whose bounds contain the pointer. The test is half-open,
    // so a pointer on a shared edge belongs to the right or lower monitor. When no monitor
    // contains it, the call fails.
    if (index < 0) {
        const PlatformVideoScope video;
        int32_t x = 0;
        int32_t y = 0;
        GetPlatformCursorPosition(&x, &y);
        index = -1;
        for (int i = 0; i < count; ++i) {
            const IntRect &r = Displays.displays[static_cast<size_t>(i)].rect;
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                index = i;
                break;
            }
        }
    }
    if (index < 0 || index >= count) {
        return -1;
    }
    GraphicsScreen.selectedDisplay = index;
    GraphicsScreen.displaySelected = 1;
    return 0;
}

const DisplayInfo *DisplayInUse() {
    if (!Ready() || Displays.displays.empty()) {
        return nullptr;
    }
    size_t index = static_cast<size_t>(Displays.primary);
    // An out-of-range selection is ignored rather than rejected, and the table's primary index is
    // used instead.
    if (GraphicsScreen.displaySelected && GraphicsScreen.selectedDisplay >= 0 &&
        static_cast<size_t>(GraphicsScreen.selectedDisplay) < Displays.displays.size()) {
        index = static_cast<size_t>(GraphicsScreen.selectedDisplay);
    }
    return &Displays.displays[index];
}

int GetDisplayRefreshRate() {
    PlatformDisplayMode desktop;
    const DisplayInfo *display = DisplayInUse();
    // Without a table, monitor 0 is asked. A rate under 20 is reported as -1, the same as a failed
    // query.
    if (GetPlatformDesktopMode(display != nullptr ? display->monitor : 0, &desktop) != 0 || desktop.refreshRate < 20) {
        return -1;
    }
    return desktop.refreshRate;
}
