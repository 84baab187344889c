/*
 * Runs the per-frame function-key checks. Each key acts only when the input poll set its press
 * flag and its GameInfo setting or test play allows it; the key then calls window, screen and
 * runtime services. F4 steps the window through integer scales or maximises it. F11 either fills
 * the screen or, in test play without Shift, reloads edited data. F12 returns to the title. The
 * screenshot key saves a PNG, shows a notice and polls input until it is answered.
 * HandleSystemKeys is installed as the shell's hook and is re-entered from the screenshot wait
 * when F11 or F12 is held.
 */
#include "game/scene/system_keys.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/map/game_map.h"
#include "game/scene/game_scene.h"
#include "game/scene/screenshot_file.h"
#include "game/screen/picture_list.h"
#include "game/shell/clipboard_text.h"
#include "game/shell/game_hooks.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_input.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"
#include "game/text/compiled_text.h"
#include "game/text/game_fonts.h"
#include "game/text/graphic_cache.h"
#include "rezov/base/clock.h"
#include "rezov/window/library_start.h"
#include "rezov/window/window_mode.h"

int32_t TitleReturnReason = 0;

namespace {

// localtime_r fills a zero-initialised tm from the current time. This is the default
// ScreenshotClock.
std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// 1 from a press of the Windows key until the full-screen game is active again.
int32_t windowsKeyFlag = 0;

// Index of F2..F12 in the poll's function-key arrays.
bool Pressed(int fkey) {
    // Valid for fkey 2..12 only: F2 maps to index 0 and F12 to index 10.
    return GameInput.functionKeysPressed[static_cast<size_t>(fkey - 2)] != 0;
}
bool Held(int fkey) {
    return GameInput.functionKeys[static_cast<size_t>(fkey - 2)] != 0;
}

std::string Text(const char *key) {
    return GetLocalizedText(std::string_view(key));
}

void FixWindowTop() {
    Services().KeepWindowOnScreen();
}

// The framed window at scale 1.0 (the 1.001 step makes the size change even
// when the scale already reads 1).
void FramedWindowSequence(double first, double second) {
    auto &s = Services();
    s.SetWindowStyleMode(7);
    s.SetWindowScale(first);
    s.SetWindowStyleMode(7);
    s.SetWindowScale(second);
}

bool WindowMaximised() {
    return Services().WindowMaximised();
}

void StepWindowSize() {
    auto &s = Services();
    if (WindowModeFlag == 1) {
        int32_t cx = 0;
        int32_t cy = 0;
        s.FullScreenClientSize(&cx, &cy);
        // k is the current scale, truncated after adding 0.01 so that a reported 1.999 counts as
        // 2. Example: a 640x480 game on a 1920x1080 client area at k=1 needs 1286.4 x 964.8, so it
        // steps to scale 2. At k=2 it would need 1926.4 wide, which doesn't fit, so the window
        // maximises instead.
        const int32_t k = static_cast<int32_t>(s.WindowScale() + 0.01);
        if (WindowMaximised()) {
            s.RestoreWindow();
            // From maximised, the window goes back to framed scale 1.0 when the full-screen client
            // area is larger than the game screen in either direction, else to 0.5.
            FramedWindowSequence(1.001, cx > ScreenWidth || cy > ScreenHeight ? 1.0 : 0.5);
            SetWindowIconId();
            FixWindowTop();
        } else if (cx >= ScreenWidth * (k + 1.01) && cy >= ScreenHeight * (k + 1.01)) {
            s.RestoreWindow();
            FramedWindowSequence(k + 1.001, k + 1.0);
            SetWindowIconId();
            FixWindowTop();
        } else {
            // When the next scale would not fit, the window is maximised with style mode 2.
            // Repeated F4 presses therefore cycle through growing scales, then maximised, then
            // back to the smallest framed size.
            s.SetWindowStyleMode(2);
            s.MaximiseWindow();
        }
        s.SetMouseCursorVisible(CurrentInputSettings().mouseCursorShown != 0);
    } else {
        // Outside window mode only the scale is reset to 1.0.
        s.SetWindowScale(1.0);
        FixWindowTop();
    }
    GameRuntime.ClipMouse(-1);
}

// From full screen (WindowModeFlag below 1), switches to window mode, retargets the back screen
// and reloads graphics before framing at scale 1.0. A framed window is maximised and returns
// early. A maximised one is restored and framed at 1.0. WindowModeFlag ends at 1 on every path.
void ScreenFillingWindow() {
    auto &s = Services();
    if (WindowModeFlag < 1) {
        s.ChangeWindowMode(true);
        s.SetDrawTargetBackScreen();
        s.ReloadGraphics();
        s.SetMouseCursorVisible(CurrentInputSettings().mouseCursorShown != 0);
    } else if (!WindowMaximised()) {
        s.SetWindowStyleMode(2);
        s.MaximiseWindow();
        WindowModeFlag = 1;
        return;
    } else {
        s.RestoreWindow();
    }
    FramedWindowSequence(1.001, 1.0);
    WindowModeFlag = 1;
    SetWindowIconId();
}

int32_t GameFontSize() {
    return GlobalSystemState.baseFontSize;
}

// Darkens the whole screen at blend 180 and draws the fixed notice lines at x 50 in light blue.
// The screen is presented before ReloadTestPlayData, so the notice is on screen while the reload
// runs. The restart flag and clear request are set afterwards.
void ReloadEditedData() {
    auto &screen = Screen();
    screen.SetDrawBlendMode(1, 180);
    screen.SetDefaultFontSize(10);
    screen.DrawColourBox(0, 0, ScreenWidth, ScreenHeight, 0, 0, 0);
    screen.SetDrawBlendMode(1, 255);
    static const std::pair<int32_t, const char *> kLines[] = {
        {150,
         "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化"
         "です！）"},
        {168, "・マップファイル"},
        {186, "・タイルセット設定"},
        {204, "・ユーザデータベース・システムデータベース"},
        {222, "・コモンイベント"},
        {249, "以上のファイルを最新版に更新しています。"},
        {294, "※可変データベースは更新されませんのでご注意下さい。"},
    };
    screen.SetDrawBrightRGB(200, 200, 255);
    for (const auto &[y, text] : kLines) {
        screen.DrawTextDefault(50, y, Text(text));
    }
    screen.SetDrawBrightRGB(255, 255, 255);
    screen.PresentScreen();
    ReloadTestPlayData();
    GameRuntime.restartFlag = true;
    GameRuntime.clearScreenRequest = 1;
    // The default font size was lowered to 10 for the notice; here it goes back to the game's base
    // size.
    screen.SetDefaultFontSize(GameFontSize());
}

// A black frame is presented first, so the screen is black while downloads, graphics, the font
// cache and all live pictures are released. Text icons are then reloaded, scene 0 is set and the
// restart flag is raised.
void ReturnToTitle() {
    TitleReturnReason = 1;
    auto &screen = Screen();
    screen.DrawColourBox(0, 0, ScreenWidth, ScreenHeight, 0, 0, 0);
    screen.PresentScreen();
    Services().AbortDownload();
    ReleaseAllGraphics();
    ResetGameFontCache();
    LivePictures.Clear(true);
    LoadTextIcons();
    GameRuntime.sceneIndex = 0;
    GameRuntime.restartFlag = true;
}

// The quit path of the screenshot wait (the window closed, or the run reached
// its frame limit): stops the running events and the loop.
void Quit() {
    GameRuntime.interpreterStepCount = kInterpreterStepLimit;
    GameRuntime.sceneIndex = -1;
}

// The first pump's result is ignored; only the second decides whether the window reports closed.
bool PumpTwiceClosed() {
    ProcessWindowMessages();
    return ProcessWindowMessages() != 0;
}

const char kScreenshotTaken[] = "スクリーンショットを撮影しました";

void ShowScreenshotNotice(const std::string &name) {
    auto &screen = Screen();
    const std::string t1 = Text(kScreenshotTaken);
    screen.SetDefaultFontSize(12);
    const int32_t w1 = screen.MeasureTextWidth(t1);
    const int32_t w2 = screen.MeasureTextWidth(name);
    // Positions use the screen divided by PixelScale (at least 1) and then multiplied back, so the
    // band and text sit on whole pixel-scale multiples. For 640x480 at scale 2: wg 320, hg 240,
    // and the band runs from y 192 to 288.
    const int32_t scale = std::max(1, PixelScale);
    const int32_t wg = ScreenWidth / scale;
    const int32_t hg = ScreenHeight / scale;
    screen.SetDrawBlendMode(1, 180);
    screen.DrawColourBox(0, static_cast<int32_t>(0.4 * hg * scale), wg * scale, static_cast<int32_t>(0.6 * hg * scale),
                         0, 90, 0);
    screen.SetDrawBlendMode(0, 255);
    // With 16-pixel tiles the text is raised 10 pixels at scale 1 and 20 pixels at scale 2. Every
    // other case has no shift.
    const int32_t dy = TileSize == 16 ? (scale == 1 ? -10 : scale == 2 ? -20 : 0) : 0;
    screen.DrawTextDefault(wg / 2 * scale - w1 / 2, dy + static_cast<int32_t>(hg / 2.1) * scale, t1);
    screen.DrawTextDefault(wg / 2 * scale - w2 / 2, dy + static_cast<int32_t>(hg / 1.9) * scale, name);
    screen.SetDefaultFontSize(GameFontSize());
    screen.PresentScreen();
}

bool PrintScreenDown() {
    int count = 0;
    const Uint8 *state = SDL_GetKeyboardState(&count);
    // Reads SDL's keyboard state directly. The scancode is checked against the array length before
    // indexing.
    return state != nullptr && SDL_SCANCODE_PRINTSCREEN < count && state[SDL_SCANCODE_PRINTSCREEN] != 0;
}

void TakeScreenshot() {
    SetWindowTitle(Text("スクリーンショット撮影中です、しばらくお待ち下さい").c_str());
    const std::string name = ScreenshotFileName(ScreenshotClock());
    SaveScreenshotFile(name, ScreenWidth, ScreenHeight); // a failed save still shows the notice
    if (!Screen().CanAnswerBox()) {
        // Nobody can answer the notice: its text goes to standard error and the game goes on.
        std::fprintf(stderr, "%s\n%s\n", Text(kScreenshotTaken).c_str(), name.c_str());
        // -10 makes the title-line code put back the plain line. -11 in test play makes it resume
        // the test-play figures.
        GameRuntime.titleLineMode = TestPlay != 0 ? -11 : -10;
        return;
    }
    ShowScreenshotNotice(name);
    // Pumping messages right after the notice catches a window that was closed while the file was
    // being saved.
    if (PumpTwiceClosed()) {
        Quit();
        return;
    }
    // Waits about 16 ms per pass until something answers. Held F11 or F12 re-enters
    // HandleSystemKeys so that key acts. Decide, Esc or a mouse button resumes play and resets the
    // title line. The frame limit or a closed window quits.
    for (;;) {
        GameInput.Poll();
        if (Held(12) || Held(11)) {
            HandleSystemKeys();
            return;
        }
        if (GameInput.decidePressed != 0 || GameInput.escPressed != 0 || GameInput.mouseLeftPressed != 0 ||
            GameInput.mouseRightPressed != 0) {
            GameRuntime.titleLineMode = TestPlay != 0 ? -11 : -10;
            return;
        }
        CurrentFrameClock().wait(16);
        if (HeldPassReachesFrameLimit() || PumpTwiceClosed()) {
            Quit();
            return;
        }
    }
}

} // namespace

std::tm (*ScreenshotClock)() = LocalNow;

// A 64-byte buffer holds the name. The year is tm_year+1900 and the month tm_mon+1; every other
// field is zero-padded to two digits.
std::string ScreenshotFileName(const std::tm &local) {
    char name[64];
    std::snprintf(name, sizeof name, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

// Both settings must be at least 1. A selected choice 0..9 is copied first. Otherwise live
// pictures are searched from the back, and the first text picture with drawn opacity and current
// value 8 of at least 1 is taken. Nothing is copied when none matches, and text codes are stripped
// before the clipboard.
void CopyTextToClipboard() {
    if (SelectedText_to_ClipBoard_F2 < 1 || ClipBoard_Use < 1) {
        return;
    }
    std::string text;
    const int32_t selected = GameRuntime.choiceSelected;
    if (selected >= 0 && selected <= 9) {
        text = GameRuntime.choiceTexts[static_cast<size_t>(selected)];
    } else {
        auto &pictures = LivePictures.pictures;
        bool found = false;
        for (auto it = pictures.rbegin(); it != pictures.rend() && !found; ++it) {
            if (it->isText != 0 && it->drawnOpacity >= 1 && it->GetCurrentValue(8) >= 1) {
                text = it->text.sourceText;
                found = true;
            }
        }
        if (!found) {
            return;
        }
    }
    PutTextOnClipboard(StripTextCodes(text));
}

void HandleSystemKeys() {
    auto &s = Services();
    const bool testPlay = TestPlay != 0;
    // F2 needs the setting to be exactly 1 here, while CopyTextToClipboard itself accepts any
    // value from 1 up.
    if (SelectedText_to_ClipBoard_F2 == 1 && Pressed(2)) {
        CopyTextToClipboard();
    }
    if (testPlay && Pressed(3) && ShellHooks.toggleDebugWindow != nullptr) {
        ShellHooks.toggleDebugWindow();
    }
    if (Pressed(4) && GameInfo.Setting(22) != 0) {
        StepWindowSize();
    }
    if (Pressed(5) && GameInfo.Setting(23) != 0) {
        // Frame skip cycles 0, 1, 2, then back to 0.
        SetFrameSkipLevel((FrameSkipLevel + 1) % 3);
    }
    if (Pressed(8) && GameInfo.Setting(24) != 0) {
        GameRuntime.titleLineMode = (GameRuntime.titleLineMode + 1) % 2;
    }
    if (testPlay && Pressed(7) && ShellHooks.showPictureListView != nullptr) {
        ShellHooks.showPictureListView();
    }
    // F9 flips mouse confinement between options 0 and 1. It sets mode -10 so the title line is
    // rewritten with the new lock state. In test play the same press also opens the variable list
    // below.
    if (Pressed(9) && GameRuntime.mouseClipActive != 0) {
        GameRuntime.ClipMouse(1 - GameRuntime.mouseClipOption);
        GameRuntime.titleLineMode = -10;
    }
    if (testPlay && Pressed(9) && ShellHooks.showVariableListView != nullptr) {
        ShellHooks.showVariableListView();
    }
    // Outside test play F11 needs setting 25. In test play it needs Shift; without Shift the press
    // reloads the edited data instead.
    if (Pressed(11) && ((!testPlay && GameInfo.Setting(25) != 0) || (testPlay && GameInput.shift != 0))) {
        ScreenFillingWindow();
    }
    if (testPlay && Pressed(11) && GameInput.shift == 0) {
        ReloadEditedData();
    }
    if (Pressed(12) && F12_Reset != 0 && GameInfo.Setting(26) != 0) {
        ReturnToTitle();
    }
    // After a Windows key press in full screen, the first frame with the window active again
    // resets the scale, reloads graphics and restores the cursor. The flag is set only after this
    // check, so a press acts on a later frame.
    if (windowsKeyFlag == 1 && s.WindowActive() && WindowModeFlag == 0) {
        s.SetWindowScale(1.0);
        s.ReloadGraphics();
        s.SetMouseCursorVisible(CurrentInputSettings().mouseCursorShown != 0);
        windowsKeyFlag = 0;
    }
    if (GameInput.windowsKeyPressed != 0) {
        windowsKeyFlag = 1;
    }
    // A screenshot needs an active window, ScreenShotFlag and setting 27. It is then triggered by
    // the mapped screenshot key, or by Print Screen held while keyEnabled entry 0xB7 is set.
    if (s.WindowActive() && ScreenShotFlag != 0 && GameInfo.Setting(27) != 0 &&
        (GameInput.screenshotKey != 0 || (PrintScreenDown() && GameInput.keyEnabled[0xB7] != 0))) {
        TakeScreenshot();
    }
}

void InstallSystemKeys() {
    ShellHooks.handleSystemKeys = HandleSystemKeys;
}
