/*
 * Runs the test-play debug window as a sizable dialog whose text box shows the tail of DebugText.
 * OpenDebugWindow places it to the right of the main window, limited by the monitor that
 * RememberStartupMonitor recorded. DebugWindowProc handles resizing, restoring the saved size,
 * closing and the save button. RefreshDebugWindow copies the text in while keeping the scroll
 * place. InstallDebugWindow hands the refresh, the toggle and the close to the shell and restart
 * hooks.
 */
#include "game/shell/debug_window.h"

#include <algorithm>
#include <string>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/text_file.h"
#include "game/shell/debug_text.h"
#include "game/shell/error_box.h"
#include "game/shell/game_hooks.h"
#include "game/shell/game_ini.h"
#include "game/shell/program_restart.h"
#include "rezov/base/utf8_text.h"
#include "rezov/window/dialog_window.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"

DebugWindowRecord DebugWindow;
PlatformRect StartupMonitorRect;

namespace {

constexpr char kDebugLogName[] = "DebugLog.txt";

DialogTemplate DebugDialogTemplate() {
    DialogTemplate dialog;
    dialog.title = u"デバッグウィンドウ";
    dialog.fontFace = u"MS UI Gothic";
    dialog.fontPoints = 9;
    dialog.width = 132;
    dialog.height = 295;
    dialog.sizable = true;
    dialog.items = {
        {kDebugTextBoxId, DialogItemKind::kTextBox, u"", 0, 0, 132, 270},
        {kDebugStatusLineId, DialogItemKind::kStatic, u" F3:デバッグウィンドウ切換", 0, 273, 94, 17},
        {kDebugSaveButtonId, DialogItemKind::kButton, u"ログ保存", 94, 274, 37, 18},
    };
    return dialog;
}

void LayOutControls(PlatformWindow *window, int32_t width, int32_t height) {
    // For example, a 400 by 300 client area gives a 400 by 255 text box, a status line at y 260
    // that is 330 wide, and the button at x 335.
    MoveDialogItem(window, kDebugTextBoxId, 0, 0, width, height - 45);
    MoveDialogItem(window, kDebugStatusLineId, 0, height - 40, width - 70, 36);
    MoveDialogItem(window, kDebugSaveButtonId, width - 65, height - 40, 55, 32);
}

void OnSize(PlatformWindow *window, int32_t width, int32_t height) {
    // Set when the window was shown at a saved outer size; the first resize afterwards reports the
    // client size, and the difference is the frame. For example, a saved width of 300 with a
    // client width of 284 gives frameWidth 16.
    if (DebugWindow.restorePending != 0) {
        if (width < DebugWindowWidth) {
            DebugWindow.frameWidth = DebugWindowWidth - width;
        }
        if (height < DebugWindowHeight) {
            DebugWindow.frameHeight = DebugWindowHeight - height;
        }
        DebugWindow.restorePending = 0;
    }
    LayOutControls(window, width, height);
    // The saved values follow the outer size.
    DebugWindowWidth = width + DebugWindow.frameWidth;
    DebugWindowHeight = height + DebugWindow.frameHeight;
}

void OnSaveButton(PlatformWindow *window) {
    // Background running is turned on while the log is saved, then restored from game setting 19.
    // Focus then returns to the debug window and after it to the main window.
    SetBackgroundRunEnabled(1);
    SaveDebugLog();
    SetBackgroundRunEnabled(GameInfo.Setting(19));
    FocusLayerWindow(window);
    FocusLayerWindow(DebugWindow.mainWindow);
}

} // namespace

MessageResult DebugWindowProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    switch (message) {
    case WM_SIZE:
        // The low and high words of lParam are the new client width and height.
        OnSize(window, LowWordSigned(static_cast<uintptr_t>(lParam)), HighWordSigned(static_cast<uintptr_t>(lParam)));
        return 1;
    case WM_SHOWWINDOW:
        // Only a show with a saved size applies it, resized without moving; restorePending makes
        // the next WM_SIZE learn the frame.
        if (wParam != 0 && DebugWindowWidth > 0 && DebugWindowHeight > 0) {
            DebugWindow.restorePending = 1;
            PlaceLayerWindow(window, 0, 0, DebugWindowWidth, DebugWindowHeight, kLayerPlaceNoMove);
        }
        return 1;
    case WM_GETMINMAXINFO:
        if (lParam != 0) {
            auto *limits = reinterpret_cast<DialogMinMaxInfo *>(lParam);
            limits->minTrackWidth = 100;
            limits->minTrackHeight = 150;
        }
        return 1;
    case WM_CLOSE:
        CloseDebugWindow();
        return 1;
    case WM_COMMAND:
        // Only the save button is handled; other commands return 0 so the default handling
        // applies.
        if (LowWord(wParam) == static_cast<uint32_t>(kDebugSaveButtonId)) {
            OnSaveButton(window);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void OpenDebugWindow() {
    DebugWindow.mainWindow = GetMainWindowHandle();
    // An existing window is closed first, so at most one debug window exists.
    if (DebugWindow.window != nullptr) {
        CloseDebugWindow();
    }
    PlatformWindow *window = CreateDialogWindow(DebugDialogTemplate(), DebugWindowProc);
    // When creation fails, the record is unchanged and open stays 0.
    if (window == nullptr) {
        return;
    }
    DebugWindow.window = window;
    SetDialogWindowForMessages(window);
    PlatformRect mainRect;
    if (GetLayerWindowRect(DebugWindow.mainWindow, &mainRect) == 0) {
        // The window sits 2 pixels right of the main window, but no further right than 200 pixels
        // inside the startup monitor. For example, main right 1282 on a monitor ending at 1366
        // gives min(1284, 1166) = 1166.
        const int32_t left = std::min(mainRect.right + 2, StartupMonitorRect.right - 200);
        PlaceLayerWindow(window, left, mainRect.top, 0, 0, kLayerPlaceNoSize);
    }
    ShowDialogWindow(window);
    FocusLayerWindow(DebugWindow.mainWindow);
    // The changed flag makes the next refresh fill the now empty box.
    DebugText.clear();
    DebugTextChanged = true;
    DebugWindow.open = 1;
}

void CloseDebugWindow() {
    // The record is cleared and message routing is detached before the window is destroyed.
    DebugWindow.open = 0;
    PlatformWindow *window = DebugWindow.window;
    DebugWindow.window = nullptr;
    if (window != nullptr) {
        SetDialogWindowForMessages(nullptr);
        DestroyDialogWindow(window);
    }
}

void RefreshDebugWindow() {
    PlatformWindow *window = DebugWindow.window;
    if (window != nullptr && DebugWindow.open == 1) {
        // The scroll position is read before the text is replaced and used when scrolling
        // afterwards; drawing of the box is suspended meanwhile.
        int32_t position = 0;
        GetDialogTextScroll(window, kDebugTextBoxId, &position, nullptr);
        SetDialogItemRedraw(window, kDebugTextBoxId, false);
        const size_t size = DebugText.size();
        // For example, a text of 2500 units is shown from unit 500, so the last 2000 units appear.
        const size_t from = size > kDebugWindowTextUnits ? size - kDebugWindowTextUnits : 0;
        SetDialogItemText(window, kDebugTextBoxId, std::u16string_view(DebugText).substr(from));
        ScrollDialogText(window, kDebugTextBoxId, position / 6, 65535);
        SetDialogItemRedraw(window, kDebugTextBoxId, true);
    }
    DebugTextChanged = false;
}

void SaveDebugLog() {
    std::u16string text = DebugText;
    std::u16string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // For example, "a\r\nb" becomes "a\nb"; a lone CR is kept.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue; // CR LF becomes LF; the file writer turns every LF into CR LF
        }
        lines += text[i];
    }
    WriteTextFile(Utf16ToUtf8Text(lines).c_str(), kDebugLogName);
    OpenWithDefaultProgram(kDebugLogName);
    ShowErrorBox(true, GetLocalizedText(std::string_view("デバッグウィンドウの内容をDebugLog.txtにセーブしました")), "",
                 "");
}

bool CollectMonitorRect(const PlatformRect &rect, void *list) {
    auto *monitors = static_cast<MonitorRectList *>(list);
    // Displays beyond the 32nd are ignored, and returning true keeps the enumeration going.
    if (monitors->rects.size() < kMaxMonitorRects) {
        monitors->rects.push_back(rect);
    }
    return true;
}

void RememberStartupMonitor() {
    MonitorRectList monitors;
    EnumerateDisplayRects(CollectMonitorRect, &monitors);
    // Reset first, so a failed pointer read or a pointer on no listed display leaves all zeros.
    StartupMonitorRect = {};
    int32_t x = 0;
    int32_t y = 0;
    if (GetPointerScreenPosition(&x, &y) != 0) {
        return;
    }
    for (const PlatformRect &rect : monitors.rects) {
        // Right and bottom edges are exclusive, and the first matching display wins.
        if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
            StartupMonitorRect = rect;
            return;
        }
    }
}

void ToggleDebugWindow() {
    if (DebugWindow.open == 0) {
        OpenDebugWindow();
    } else {
        CloseDebugWindow();
    }
}

void InstallDebugWindow() {
    ShellHooks.refreshDebugWindow = RefreshDebugWindow;
    ShellHooks.toggleDebugWindow = ToggleDebugWindow;
    RestartHooks.closeDebugWindow = CloseDebugWindow;
}
