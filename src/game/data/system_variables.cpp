// System variables 0-148 and the system strings: most are SystemState fields,
// some are readings taken on the spot, and some writes act on the running game.
#include <algorithm>
#include <ctime>

#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/shell/error_box.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"

namespace {

// Highest number SetSystemVariable accepts; a write to a number below 0 or above it returns before
// anything changes.
constexpr int32_t kLastSystemVariable = 148;
// Writes to choice margins 26 and 27 are dropped while the Game.dat data version is below this;
// reads still return the stored values.
constexpr int32_t kChoiceMarginDataVersion = 230;
// Camera offsets 131 and 132 are clamped to this magnitude in both directions.
constexpr int32_t kScrollClamp = 99999;

// The pixel scale is floored at 1 so that the divisions by it (screen size, mouse position,
// default choice window y) cannot divide by zero, e.g. PixelScale 0 gives 1.
int32_t Scale() {
    return std::max(PixelScale, 1);
}

// The clock fields 76-82 in local time (75 and 83 stay 0: no UTC base, no offset).
int32_t ClockField(int32_t n) {
    // The clock is read again on every call, so fields read one after another may come from
    // different seconds; the default branch serves 82 (seconds) and any other n.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    switch (n) {
    case 76:
        // Only a positive tm_isdst counts: a negative value, meaning unknown, reads as 0.
        return parts.tm_isdst > 0 ? 1 : 0;
    case 77:
        return parts.tm_year + 1900;
    case 78:
        return parts.tm_mon + 1;
    case 79:
        return parts.tm_mday;
    case 80:
        return parts.tm_hour;
    case 81:
        return parts.tm_min;
    default:
        return parts.tm_sec;
    }
}

// Compares the logical size, the screen size divided by the scale: 1280x960 at scale 2 is 640x480
// and gives 1; any size not listed gives -1.
int32_t ScreenSizeCode() {
    const int32_t width = ScreenWidth / Scale();
    const int32_t height = ScreenHeight / Scale();
    if (width == 320 && height == 240) {
        return 0;
    }
    if (width == 640 && height == 480) {
        return 1;
    }
    if (width == 800 && height == 600) {
        return 2;
    }
    return -1;
}

// The scroll folded into the map, in pixels.
int32_t FoldedScroll(bool horizontal) {
    // The stored scroll is four times the pixel value. The pixel position is taken modulo the map
    // length, made non-negative, then moved down by whole lengths while above the limit. For a
    // 50-tile-wide map with 16-pixel tiles (length 800, limit 640), scrollX 2800 becomes 700 and
    // then -100.
    const MapScrollState map = Services().MapScroll();
    if (!map.loaded) {
        return 0;
    }
    // Widened to 64 bits so that map size times tile size cannot overflow.
    const int64_t length = static_cast<int64_t>(horizontal ? map.width : map.height) * TileSize;
    if (length <= 0) {
        return 0;
    }
    int64_t position = (horizontal ? map.scrollX : map.scrollY) / 4;
    position %= length;
    // C++ remainder keeps the dividend's sign, so a negative scroll needs one length added back.
    if (position < 0) {
        position += length;
    }
    const double limit = horizontal ? (map.width - 10.0) * TileSize : (map.height - 7.5) * TileSize;
    while (position > limit) {
        position -= length;
    }
    return static_cast<int32_t>(position);
}

// Clamps a pixel scroll into a range set by looping, then stores it times four. A non-looping
// 30-tile-wide map with 16-pixel tiles has high 160, so value 500 stores 640; only the given axis
// changes.
void SetScroll(bool horizontal, int32_t value) {
    const MapScrollState map = Services().MapScroll();
    if (!map.loaded) {
        return;
    }
    const int32_t t = TileSize;
    int32_t low = 0;
    int32_t high = 0;
    if (horizontal) {
        if (map.loopX) {
            low = 1 - 10 * t;
            high = (map.width - 10) * t;
        } else {
            high = std::max((map.width - 20) * t, 0);
        }
    } else if (map.loopY) {
        // A looping axis allows negative scrolls, down to 1 - 10 tiles across or 7.5 tiles plus
        // one pixel below zero down.
        low = -static_cast<int32_t>(7.5 * t) - 1;
        high = static_cast<int32_t>((map.height - 7.5) * t + 1);
    } else {
        high = (map.height - 15) * t + 1;
    }
    // std::clamp needs low <= high; a non-looping map under 15 tiles high gives a negative high
    // (height 10, tile 16: -79), so the low bound, 0, is used.
    const int32_t pixels = high < low ? low : std::clamp(value, low, high);
    if (horizontal) {
        Services().SetMapScroll(pixels * 4, map.scrollY);
    } else {
        Services().SetMapScroll(map.scrollX, pixels * 4);
    }
}

// 0 windowed, 1 virtual full screen, 2 real full screen; any WindowModeFlag other than 1 counts as
// full screen.
int32_t ScreenMode() {
    if (WindowModeFlag != 1) {
        return 2;
    }
    return VirtualFullScreen ? 1 : 0;
}

// Variables 136 (tenths of a percent) and 137 (percent): a new window scale,
// no larger than the desktop allows.
void ResizeWindow(bool tenths, int32_t value) {
    // Only acts in windowed mode; in either full-screen mode the write is ignored.
    if (WindowModeFlag != 1) {
        return;
    }
    GameServices &services = Services();
    int32_t fullWidth = 0;
    int32_t fullHeight = 0;
    services.FullScreenClientSize(&fullWidth, &fullHeight);
    const int32_t unit = tenths ? 1000 : 100;
    // The largest scale, in the caller's units, at which the screen still fits the full-screen
    // client area in each direction.
    const int32_t fx = fullWidth * unit / std::max(ScreenWidth, 1);
    const int32_t fy = fullHeight * unit / std::max(ScreenHeight, 1);
    // The request is raised to at least 100 tenths or 25 percent, then capped by both fits: a
    // 1920x1080 area over a 640x480 screen gives percent fits 300 and 225, so 400 becomes 225.
    const int32_t units = std::min({std::max(value, tenths ? 100 : 25), fx, fy});
    services.RestoreWindow();
    services.SetWindowStyleMode(7);
    if (tenths) {
        services.SetWindowScale(units / 1000.0);
    } else {
        // The percent path sets the scale 0.01 above the target and then the target, with the
        // style mode set before each, as SwitchScreenMode's mode 0 does.
        services.SetWindowScale(units / 100.0 + 0.01);
        services.SetWindowStyleMode(7);
        services.SetWindowScale(units / 100.0);
    }
}

// Mode 0 windowed, 1 virtual full screen, 2 real full screen; other values do nothing. Each mode
// ends by setting WindowModeFlag and VirtualFullScreen, which ScreenMode and ResizeWindow read,
// and reapplies pointer visibility from variable 74's field.
void SwitchScreenMode(const SystemState &state, int32_t mode) {
    GameServices &services = Services();
    const bool wasFull = WindowModeFlag != 1;
    const bool wasVirtual = !wasFull && VirtualFullScreen;
    const bool pointer = state.mouseCursorShown != 0;
    switch (mode) {
    case 0: {
        double keep = services.WindowScale();
        // The current window scale is kept only when leaving an ordinary window; after either
        // full-screen state, or at a scale of 0.01 or below, the window returns at scale 1.
        if (keep <= 0.01 || wasFull || wasVirtual) {
            keep = 1.0;
        }
        services.ChangeWindowMode(true);
        services.SetDrawTargetBackScreen();
        services.RestoreWindow();
        services.SetMouseCursorVisible(pointer);
        // Graphics are reloaded only when leaving real full screen; mode 2 reloads them on every
        // switch.
        if (wasFull) {
            services.ReloadGraphics();
        }
        services.SetWindowStyleMode(7);
        services.SetWindowScale(keep + 0.01);
        services.SetWindowStyleMode(7);
        services.SetWindowScale(keep);
        services.KeepWindowOnScreen();
        WindowModeFlag = 1;
        VirtualFullScreen = false;
        break;
    }
    case 1:
        services.ChangeWindowMode(true);
        services.SetDrawTargetBackScreen();
        services.SetWindowStyleMode(2);
        services.MaximiseWindow();
        services.SetMouseCursorVisible(pointer);
        if (wasFull) {
            services.ReloadGraphics();
        }
        WindowModeFlag = 1;
        VirtualFullScreen = true;
        break;
    case 2:
        services.ChangeWindowMode(false);
        services.SetDrawTargetBackScreen();
        services.ReloadGraphics();
        services.SetMouseCursorVisible(pointer);
        WindowModeFlag = 0;
        VirtualFullScreen = false;
        break;
    default:
        break;
    }
}

// The compiled-text backslash escape and doubled slashes become single "/".
std::string NormaliseGraphicName(std::string name) {
    // Each occurrence of this three-byte sequence becomes one slash; the second loop searches from
    // the start after every replacement, so "a///b" becomes "a//b" and then "a/b".
    const std::string escape("\x01\x02\x01", 3);
    for (size_t at; (at = name.find(escape)) != std::string::npos;) {
        name.replace(at, escape.size(), "/");
    }
    for (size_t at; (at = name.find("//")) != std::string::npos;) {
        name.replace(at, 2, "/");
    }
    return name;
}

const char *const kPadKindNames[] = {"UNKNOWN",         "XBOX_360",       "XBOX_ONE",         "PS_DUAL_SHOCK_3",
                                     "PS_DUAL_SHOCK_4", "PS_DUAL_SENSE",  "SWITCH_JOY_CON_L", "SWITCH_JOY_CON_R",
                                     "SWITCH_PRO_CON",  "SWITCH_HORI_PAD"};

} // namespace

// With no state every number reads 0. Most numbers read stored fields, some ask the services or
// globals at the time of the call, several return 0 outright, and numbers without an entry return
// -1.
int32_t VariableContext::GetSystemVariable(int32_t n) {
    if (systemState == nullptr) {
        return 0;
    }
    const SystemState &s = *systemState;
    GameServices &services = Services();
    int32_t x = 0;
    int32_t y = 0;
    switch (n) {
    case 0:
        return s.spareNumber;
    case 1:
    case 2:
    case 3:
    case 4:
        // Numbers 1-4 use entries 0-3; numbers 17-19 use entries 4-6 through n - 13, so 17 reads
        // entry 4.
        return s.windowPositionsAndSounds[static_cast<size_t>(n - 1)];
    case 5:
    case 6:
        return s.pauseCursor[static_cast<size_t>(n - 5)];
    case 7:
        return s.firstChoice;
    case 8:
        return s.baseFontSize;
    case 9:
        return s.messageSpeeds[0];
    case 10:
        return s.messageSpeeds[2];
    case 11:
        return s.messageSpeeds[1];
    case 12:
        return services.MessageShown() ? 1 : 0;
    case 13:
        return services.MainInterpreterRunning() ? 1 : 0;
    case 14:
        // Read as signed, so a write of -1, stored as byte 255, reads back as -1.
        return static_cast<int8_t>(s.choiceWindowShown);
    case 15:
    case 16:
        return s.keyRepeat[static_cast<size_t>(n - 15)];
    case 17:
    case 18:
    case 19:
        return s.windowPositionsAndSounds[static_cast<size_t>(n - 13)];
    case 20:
        return services.ChoiceCursor();
    case 21:
        return s.textShadow;
    case 22:
        return s.fiveValues[0];
    case 23:
        return s.rubyFontSize;
    case 24:
        return s.holdsSaveData;
    case 25:
        return s.currentSaveNumber;
    case 26:
    case 27:
        return s.choiceMargins[static_cast<size_t>(n - 26)];
    case 28:
        return s.elapsedFrames;
    case 29:
        return s.playTime;
    case 30:
        // Capped at 1999 whatever the service reports.
        return std::min(services.MillisecondsIntoPlaySecond(), 1999);
    case 31:
        return s.measuredFrameRate;
    case 32:
        return s.titleLineFrameRate;
    case 33:
        return s.frameSkipLevel;
    case 35:
        return services.HeroMoving() ? 1 : 0;
    case 36:
        return s.heroShadow;
    case 37:
        return s.followerSpacing;
    case 39:
        return s.stringInputState;
    case 40:
    case 41:
        return s.inputBoxPosition[static_cast<size_t>(n - 40)];
    case 42:
        return s.stringInputSmoothing;
    case 43:
        return services.Download().received;
    case 44:
        return services.Download().expected;
    case 45:
        return services.Download().speed;
    case 46:
        return services.Download().secondsConnected;
    case 47:
        return services.Download().secondsRemaining;
    case 48:
        return services.Download().state;
    case 49:
        return s.characterOffsetY;
    case 50:
        return s.instantRoute;
    case 51:
        return services.Download().httpStatus;
    case 52:
    case 53:
    case 54:
        // Numbers 52-54 and 55-57 both address slots 0-2, told apart by the boolean passed to the
        // key-config service.
        return services.GetKeyConfig(n - 52, false);
    case 55:
    case 56:
    case 57:
        return services.GetKeyConfig(n - 55, true);
    case 59:
    case 60:
        // 59 reads entry 3 and 60 entry 4; entries 1 and 2 are not reachable by number.
        return s.fiveValues[static_cast<size_t>(n - 56)];
    case 61:
    case 62:
    case 63:
        return s.fog[static_cast<size_t>(n - 61)];
    case 64:
    case 65:
        return s.fogDraw[static_cast<size_t>(n - 64)];
    case 66:
    case 67:
    case 68:
        return s.panorama[static_cast<size_t>(n - 66)];
    case 69:
    case 70:
        return 0;
    case 71:
    case 72:
        services.GetMousePosition(&x, &y);
        // The mouse position in logical pixels: window pixels divided by the scale.
        return (n == 71 ? x : y) / Scale();
    case 73:
        return s.mouseInput;
    case 74:
        return s.mouseCursorShown != 0 ? 1 : 0;
    case 75:
    case 83:
        return 0;
    case 76:
    case 77:
    case 78:
    case 79:
    case 80:
    case 81:
    case 82:
        return ClockField(n);
    case 84:
        return ScreenSizeCode();
    case 85:
        return services.HardwareRendering() ? 0 : 1;
    case 87:
    case 88:
    case 89:
    case 90:
    case 91: {
        const size_t entry = static_cast<size_t>(n - 87);
        // Reads past the vector's end give -1, since a loaded state may hold fewer than five
        // entries.
        return entry < s.followerShadows.size() ? s.followerShadows[entry] : -1;
    }
    case 95:
        return s.bgmSettings[0];
    case 96:
        return s.bgmSettings[1];
    case 97:
        return s.bgsSettings[0];
    case 98:
        return s.bgsSettings[1];
    case 100:
    case 101:
    case 102:
        return s.volumeCorrections[static_cast<size_t>(n - 100)];
    case 104:
        return FoldedScroll(true);
    case 105:
        return FoldedScroll(false);
    case 108:
        return GameRuntime.interpreterStepCount;
    case 110:
        return services.RandomState();
    case 111:
        return services.WindowActive() ? 1 : 0;
    case 112:
        return TestPlay;
    case 113:
    case 114:
    case 143:
        return 0;
    case 115:
        return RuntimeVersion;
    case 116:
        return ScreenWidth / Scale();
    case 117:
        return ScreenHeight / Scale();
    case 118:
        return GameInfo.Setting(kSettingTileSize);
    case 119:
        return PixelScale;
    case 120:
        return LastResetKind;
    case 121:
        return s.mapImageMode;
    case 122:
        return s.smoothMapDrawing;
    case 123:
        return s.sharpPictureScaling;
    case 125:
        return s.fontThickness;
    case 127:
        return s.mapTileNotSaved;
    case 129:
    case 130:
        return s.diagonalSpeed[static_cast<size_t>(n - 129)];
    case 131:
    case 132:
        return s.cameraOffset[static_cast<size_t>(n - 131)];
    case 134:
    case 135:
        return s.directionInput[static_cast<size_t>(n - 134)];
    case 136:
        // A small bias before truncation keeps a scale stored just under 1.5 reading as 1500, not
        // 1499.
        return static_cast<int32_t>((services.WindowScale() + 0.0001) * 1000);
    case 137:
        return static_cast<int32_t>((services.WindowScale() + 0.001) * 100);
    case 138:
        return ScreenMode();
    case 146:
        return s.padButtonLayout;
    case 148:
        return NextStartWindowScale;
    default:
        return -1;
    }
}

// `running` is true only for the global variable context; BGM and BGS fades from the corrections
// and scroll writes act only there, while writes such as 33, 95 or 138 act on the running game
// from any context.
void VariableContext::SetSystemVariable(int32_t n, int32_t value) {
    if (systemState == nullptr || n < 0 || n > kLastSystemVariable) {
        return;
    }
    SystemState &s = *systemState;
    GameServices &services = Services();
    const bool running = this == &GlobalVariables;
    const int32_t t = TileSize;
    int32_t x = 0;
    int32_t y = 0;
    switch (n) {
    case 0:
        s.spareNumber = value;
        break;
    case 1:
        // -1 picks a default from the tile size: with 16-pixel tiles, 8 here, 152 for y and 160
        // for the choice x; the choice y is 170 divided by the scale.
        s.windowPositionsAndSounds[0] = value == -1 ? t / 2 : value;
        break;
    case 2:
        s.windowPositionsAndSounds[1] = value == -1 ? static_cast<int32_t>(t * 9.5) : value;
        break;
    case 3:
        s.windowPositionsAndSounds[2] = value == -1 ? t * 10 : value;
        break;
    case 4:
        s.windowPositionsAndSounds[3] = value == -1 ? 170 / Scale() : value;
        break;
    case 5:
    case 6:
        // Truncated to 16 bits, as are 36, 37, 40 and 41.
        s.pauseCursor[static_cast<size_t>(n - 5)] = static_cast<int16_t>(value);
        break;
    case 7:
        s.firstChoice = value;
        break;
    case 8:
        s.baseFontSize = value;
        break;
    case 9:
        s.messageSpeeds[0] = value;
        break;
    case 10:
        s.messageSpeeds[2] = value;
        break;
    case 11:
        s.messageSpeeds[1] = value;
        break;
    case 14:
        s.choiceWindowShown = static_cast<uint8_t>(value);
        break;
    case 15:
    case 16:
        // Key repeat values below 1 become 1.
        s.keyRepeat[static_cast<size_t>(n - 15)] = std::max(value, 1);
        break;
    case 17:
    case 18:
    case 19:
        s.windowPositionsAndSounds[static_cast<size_t>(n - 13)] = value;
        break;
    case 21:
        s.textShadow = value;
        break;
    case 22:
        s.fiveValues[0] = std::clamp(value, 0, 3);
        break;
    case 23:
        s.rubyFontSize = std::max(value, 0);
        break;
    case 25:
        s.currentSaveNumber = value;
        break;
    case 26:
    case 27:
        if (GameInfo.Number(kNumberDataVersion) >= kChoiceMarginDataVersion) {
            s.choiceMargins[static_cast<size_t>(n - 26)] = value;
        }
        break;
    case 28:
        s.elapsedFrames = value;
        break;
    case 29:
        s.playTime = value;
        break;
    case 30:
        s.playSecondRemainder = value;
        break;
    case 33:
        s.frameSkipLevel = value;
        // Stored and applied to the frame skip at once.
        services.SetFrameSkipLevel(value);
        break;
    case 36:
        s.heroShadow = static_cast<int16_t>(value);
        break;
    case 37:
        s.followerSpacing = static_cast<int16_t>(value);
        break;
    case 40:
    case 41:
        s.inputBoxPosition[static_cast<size_t>(n - 40)] = static_cast<int16_t>(value);
        break;
    case 42:
        s.stringInputSmoothing = std::clamp(value, 0, 3);
        break;
    case 48:
        // Only -1 acts, aborting the download; the state itself is always read back from the
        // download service.
        if (value == -1) {
            services.AbortDownload();
        }
        break;
    case 52:
    case 53:
    case 54:
        services.SetKeyConfig(value, n - 52, false);
        break;
    case 55:
    case 56:
    case 57:
        services.SetKeyConfig(value, n - 55, true);
        break;
    case 59:
    case 60:
        s.fiveValues[static_cast<size_t>(n - 56)] = value;
        break;
    case 61:
        s.fog[0] = value;
        // Only the graphic number triggers a reload; 62 and 63 are only stored, as are 67 and 68
        // for the panorama.
        services.ReloadFog();
        break;
    case 62:
    case 63:
        s.fog[static_cast<size_t>(n - 61)] = value;
        break;
    case 64:
    case 65:
        s.fogDraw[static_cast<size_t>(n - 64)] = value;
        break;
    case 66:
        s.panorama[0] = value;
        services.ReloadPanorama();
        break;
    case 67:
    case 68:
        s.panorama[static_cast<size_t>(n - 66)] = value;
        break;
    case 71:
    case 72:
        services.GetMousePosition(&x, &y);
        if (n == 71) {
            // The logical value is scaled back to window pixels; the other coordinate keeps its
            // current value.
            services.SetMousePosition(value * Scale(), y);
        } else {
            services.SetMousePosition(x, value * Scale());
        }
        break;
    case 73:
        s.mouseInput = value;
        break;
    case 74:
        s.mouseCursorShown = value != 0 ? 1 : 0;
        // While the window is inactive the pointer stays shown.
        services.SetMouseCursorVisible(s.mouseCursorShown != 0 || !services.WindowActive());
        break;
    case 87:
    case 88:
    case 89:
    case 90:
    case 91: {
        const size_t entry = static_cast<size_t>(n - 87);
        if (s.followerShadows.size() <= entry) {
            // Grows the vector, filling with -1, when a loaded state holds fewer entries than the
            // number needs.
            s.followerShadows.resize(entry + 1, -1);
        }
        s.followerShadows[entry] = value;
        break;
    }
    case 95:
        s.bgmSettings[0] = value;
        // The volume passed on is scaled by the correction in percent with integer division: 80 at
        // correction 50 fades to 40.
        services.FadeBgm(value * s.volumeCorrections[0] / 100);
        break;
    case 96:
        s.bgmSettings[1] = value;
        services.SetBgmTempo(value);
        break;
    case 97:
        s.bgsSettings[0] = value;
        services.FadeBgs(value * s.volumeCorrections[1] / 100);
        break;
    case 98:
        s.bgsSettings[1] = value;
        services.SetBgsFrequency(value);
        break;
    case 100:
    case 101:
    case 102: {
        // Negative corrections become 0; correction 102 is only stored.
        const int32_t correction = std::max(value, 0);
        s.volumeCorrections[static_cast<size_t>(n - 100)] = correction;
        if (running && n == 100) {
            services.FadeBgm(s.bgmSettings[0] * correction / 100);
        } else if (running && n == 101) {
            services.FadeBgs(s.bgsSettings[0] * correction / 100);
        }
        break;
    }
    case 104:
    case 105:
        if (running) {
            // Applied only to the running game; other contexts ignore scroll writes.
            SetScroll(n == 104, value);
        }
        break;
    case 110:
        services.SetRandomState(value);
        break;
    case 120:
        // 0 none, 1 reset key, 2 command; other values are clamped into that range.
        LastResetKind = std::clamp(value, 0, 2);
        break;
    case 122:
        s.smoothMapDrawing = std::clamp(value, 0, 1);
        break;
    case 123:
        s.sharpPictureScaling = std::clamp(value, 0, 1);
        break;
    case 125: {
        const int32_t before = s.fontThickness;
        s.fontThickness = std::clamp(value, 1, 10);
        // Compares the requested value, not the clamped one, so asking for 20 when 10 is stored
        // keeps 10 and still resets the font cache.
        if (value != before) {
            services.ResetGameFontCache();
        }
        break;
    }
    case 127:
        s.mapTileNotSaved = std::clamp(value, 0, 1);
        break;
    case 129:
    case 130:
        s.diagonalSpeed[static_cast<size_t>(n - 129)] = std::clamp(value, 0, 10000);
        break;
    case 131:
    case 132:
        s.cameraOffset[static_cast<size_t>(n - 131)] = std::clamp(value, -kScrollClamp, kScrollClamp);
        break;
    case 134:
    case 135:
        s.directionInput[static_cast<size_t>(n - 134)] = static_cast<uint8_t>(std::clamp(value, 0, 1));
        break;
    case 136:
    case 137:
        ResizeWindow(n == 136, value);
        break;
    case 138:
        SwitchScreenMode(s, value);
        break;
    case 146:
        s.padButtonLayout = std::clamp(value, 0, 1);
        break;
    case 148:
        // -1 leaves it unset; values run up to 5000 tenths of a percent.
        NextStartWindowScale = std::clamp(value, -1, 5000);
        break;
    default:
        // Read-only readings, reserved numbers and numbers without an entry.
        break;
    }
}

// Key names, party graphics, proxy, folder, error, call stack, pad and choice texts are answered
// without a state; the message prefix and suffix and the panorama and fog texts need one, and
// anything else reads empty.
std::string VariableContext::GetSystemString(int32_t n) {
    GameServices &services = Services();
    switch (n) {
    case 1:
    case 2:
    case 3:
        return services.GetKeyConfigName(n - 1, false);
    case 4:
    case 5:
    case 6:
        return services.GetKeyConfigName(n - 4, true);
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: {
        const int32_t k = n - 10;
        // Numbers 10-15 are party positions 0-5; a position past the follower count reads empty
        // without asking for the member.
        const VariableCharacter *member = k <= services.FollowerCount() ? services.PartyMember(k) : nullptr;
        return member != nullptr ? member->GraphicName() : std::string();
    }
    case 20:
        return ProxyHost;
    case 21:
        return ProxyPort;
    case 25:
        return services.MessageText();
    case 33:
        return systemState != nullptr ? systemState->bgmFileName : std::string();
    case 34:
        return systemState != nullptr ? systemState->bgsFileName : std::string();
    case 52:
        return DataFolder;
    case 54:
        return LastErrorText;
    case 55:
        return services.CallStackText();
    case 70:
        return services.PadConnected() ? services.PadName() : std::string();
    case 71: {
        if (!services.PadConnected()) {
            return std::string();
        }
        const int32_t kind = services.PadKind();
        return kind >= 0 && kind < static_cast<int32_t>(std::size(kPadKindNames)) ? kPadKindNames[kind] : "?????";
    }
    default:
        break;
    }
    // Numbers 40-49 are choice texts 0-9.
    if (n >= 40 && n <= 49) {
        return GameRuntime.choiceTexts[static_cast<size_t>(n - 40)];
    }
    if (systemState == nullptr) {
        return std::string();
    }
    switch (n) {
    case 26:
        return systemState->messagePrefix;
    case 27:
        return systemState->messageSuffix;
    case 30:
        return systemState->panoramaFileName;
    case 31:
        return systemState->fogFileName;
    default:
        return std::string();
    }
}

// Returns the value it was given on every path. Party graphics and the proxy host and port are set
// even with no state.
std::string VariableContext::SetSystemString(int32_t n, const std::string &value) {
    GameServices &services = Services();
    if (n >= 10 && n <= 15) {
        const int32_t k = n - 10;
        VariableCharacter *member = k <= services.FollowerCount() ? services.PartyMember(k) : nullptr;
        if (member != nullptr) {
            // The member receives the normalised name, but the function returns the raw value.
            member->SetGraphicName(NormaliseGraphicName(value));
        }
        return value;
    }
    if (n == 20) {
        ProxyHost = value;
    } else if (n == 21) {
        ProxyPort = value;
    }
    if (systemState == nullptr) {
        return value;
    }
    switch (n) {
    case 26:
        systemState->messagePrefix = value;
        break;
    case 27:
        systemState->messageSuffix = value;
        break;
    case 30:
        systemState->panoramaFileName = value;
        // Marks the text as written so the next panorama draw reads the file from the first line
        // and the speeds and divisor from the following lines.
        PanoramaTextChanged = LayerTextChange::Written;
        break;
    case 31:
        systemState->fogFileName = value;
        FogTextChanged = LayerTextChange::Written;
        break;
    default:
        break;
    }
    return value;
}
