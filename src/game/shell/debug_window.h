// The debug window of test play: a dialog beside the main window that shows
// the end of the debug text, a status line and a button that saves the debug
// text to DebugLog.txt and opens it. Also the display list that places it.
#pragma once

#include <cstdint>
#include <vector>

#include "rezov/window/dialog_window.h"

// The dialog's controls.
constexpr int32_t kDebugTextBoxId = 1001;
constexpr int32_t kDebugStatusLineId = 1003;
constexpr int32_t kDebugSaveButtonId = 1005;
// The text box shows at most this many UTF-16 units of the end of the text.
constexpr size_t kDebugWindowTextUnits = 2000;

struct DebugWindowRecord {
    PlatformWindow *window = nullptr; // null when not made
    int32_t open = 0;                 // 1 while shown
    PlatformWindow *mainWindow = nullptr;
    int32_t restorePending = 0;
    // Outer size minus client size, learned on the first resize after a restore.
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
};
extern DebugWindowRecord DebugWindow;

// Creates and shows the window beside the main window and starts an empty
// debug text.
void OpenDebugWindow();
void CloseDebugWindow();
// Shows the end of the debug text, scrolled to its last line; the changed
// flag is cleared whether or not the window is open.
void RefreshDebugWindow();
// Writes the debug text to DebugLog.txt (UTF-8, CR LF lines), opens it with
// the desktop's program and reports it in the error box.
void SaveDebugLog();
MessageResult DebugWindowProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam);

// Display rectangles as collected at start-up: at most 32.
constexpr size_t kMaxMonitorRects = 32;
struct MonitorRectList {
    std::vector<PlatformRect> rects;
};
// The display callback: appends the rectangle while the list holds fewer than
// 32 and always asks for the next display.
bool CollectMonitorRect(const PlatformRect &rect, void *list);
// Collects the displays and remembers the one under the pointer (all 0 when
// it is not among them); the debug window keeps to its right edge.
void RememberStartupMonitor();
extern PlatformRect StartupMonitorRect;

// F3 of test play: opens the window when it is not open, else closes it.
void ToggleDebugWindow();
// Installs the refresh, the toggle and the restart's close as the shell's hooks.
void InstallDebugWindow();
