/*
 * Runs the layer's single main window: its creation and teardown, the window procedure, and how
 * activation is handled. CreateMainWindow clears the runtime state, checks for another instance,
 * chooses the time source, builds a window-mode or full-screen window and starts the loader
 * threads. TerminateMainWindow posts a close and pumps messages until WM_DESTROY marks the window
 * gone, then releases what creation acquired. MainWindowProc offers each message to an optional
 * hook before routing it. Activation changes pass through QueueActivationChange, which may defer
 * them in a ring buffer; otherwise HandleActivationChange pauses or resumes output and switches
 * full screen. All state lives in the global MainWindow: its settings survive creation, and its
 * run part is cleared by it.
 */
#include "rezov/window/main_window.h"

#include <algorithm>

#include "platform/instance_lock.h"
#include "platform/sdl_window.h"
#include "platform/system_info.h"
#include "platform/winapi_table.h"
#include "rezov/base/async_load.h"
#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/system_flags.h"
#include "rezov/base/thread.h"
#include "rezov/file/file_handle.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/message_pump.h"
#include "rezov/window/window_mode.h"

// Shared by every function here and by the window_mode placement code. Only run is reset on window
// creation; settings and lock keep their values.
MainWindowState MainWindow;

namespace {

const char16_t kDefaultClassName[] = u"E710555F";
const char16_t kDefaultTitle[] = u"ReZov";
// Milliseconds within which a second identical character code is treated as a repeat and dropped
// (see SameCharTooSoon).
constexpr int kCharRepeatGuardMs = 40;
// Compared with WindowsVersionCode. The repeat guard and the IME-composition checks apply only at
// this value or above.
constexpr int32_t kWindows10 = 268;

// Set by a message hook through SetMessageHookHandled. MainWindowProc clears it before each hook
// call and skips its own handling when the hook set it.
int32_t messageHookHandled = 0;

// Copies at most kTitleUnits - 1 units and always writes a terminator, so a longer source is cut
// at 255 units. The source must itself be terminated or be at least that long.
void CopyTitle(char16_t *destination, const char16_t *source) {
    int length = 0;
    while (source[length] != 0 && length < kTitleUnits - 1) {
        destination[length] = source[length];
        ++length;
    }
    destination[length] = 0;
}

void LogMemoryStatus() {
    uint64_t total = 0, available = 0;
    if (!GetPhysicalMemory(&total, &available)) {
        return;
    }
    // Bytes are divided by 1048576 to log megabytes. For example, 8589934592 bytes logs as
    // 8192.00.
    PrintLogUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", static_cast<double>(total) / 1048576.0,
                  static_cast<double>(available) / 1048576.0);
}

// Chooses the layer's time source: the counter unless the millisecond timer
// proves the finer clock.
void ChooseTimeSource() {
    MainWindowRuntime &run = MainWindow.run;
    // A zero frequency means there is no counter, so the layer is told to use the millisecond
    // timer and the test is skipped.
    run.counterFrequency = ReadCounterFrequency();
    run.counterAvailable = run.counterFrequency != 0 ? 1 : 0;
    if (run.counterAvailable == 0) {
        SetPerformanceCounter(0, 0);
        return;
    }
    WriteLogUtf16(u"タイマーの精度を検査します\n");
    int32_t timerChanges = 0, counterChanges = 0;
    const int64_t timerStart = ReadMillisecondTimer();
    int64_t lastTimer = timerStart;
    int64_t lastCounter = ReadCounterTicks();
    // Samples both clocks until one has changed value 60 times or one second has passed on the
    // timer. This counts how many distinct readings each gives in that time.
    while (timerChanges < 60 && counterChanges < 60) {
        const int64_t timer = ReadMillisecondTimer();
        const int64_t counter = ReadCounterTicks();
        if (timer != lastTimer) {
            ++timerChanges;
            lastTimer = timer;
        }
        if (counter != lastCounter) {
            ++counterChanges;
            lastCounter = counter;
        }
        if (timer - timerStart >= 1000) {
            break;
        }
    }
    PrintLogUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerChanges,
                  counterChanges);
    // The clock that produced more distinct readings wins; a tie keeps the counter. For example,
    // counter 60 changes against timer 3 keeps the counter, and only a timer that out-ticks the
    // counter switches to it.
    if (timerChanges > counterChanges) {
        PrintLogUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", 1);
        run.counterAvailable = 0;
    } else {
        PrintLogUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                      static_cast<double>(run.counterFrequency) / 1000.0);
    }
    // Runs on both outcomes, so the choice is passed on even when the timer won and
    // counterAvailable was set back to 0.
    SetPerformanceCounter(run.counterAvailable, run.counterFrequency);
}

// Marks the window as ended and raises the library end flag, so the layer stops instead of running
// without a window.
void FailCreation() {
    MainWindow.run.windowEnd = 1;
    SetLibraryEndFlag();
}

// Client size of window mode at creation: base size times the scale, the
// scale coming from the user size when set, else the stored scale times the
// display's DPI scale while no scale was ever set.
void CreationClientSize(int32_t *width, int32_t *height) {
    MainWindowSettings &settings = MainWindow.settings;
    int32_t baseWidth = 0, baseHeight = 0;
    GetWindowBaseSize(&baseWidth, &baseHeight);
    // A user size overrides the scale. For example, base 640x480 with a user size of 1280x960
    // gives scale 2.0 on each axis. Without a user size and with DPI scaling allowed, a stored
    // scale of 1.0 on a 1.5 DPI display gives 960x720.
    if (settings.userSizeSet != 0 && baseWidth > 0 && baseHeight > 0) {
        settings.scaleX = static_cast<double>(settings.userWidth) / baseWidth;
        settings.scaleY = static_cast<double>(settings.userHeight) / baseHeight;
    } else if (settings.dpiScaleOff == 0) {
        double dpiX = 1.0, dpiY = 1.0;
        GetDisplayDpiScale(&dpiX, &dpiY);
        settings.scaleX *= dpiX;
        settings.scaleY *= dpiY;
    }
    *width = static_cast<int32_t>(baseWidth * settings.scaleX);
    *height = static_cast<int32_t>(baseHeight * settings.scaleY);
}

PlatformWindow *CreateWindowModeWindow() {
    MainWindowSettings &settings = MainWindow.settings;
    MainWindowRuntime &run = MainWindow.run;
    WriteLogUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
    const WindowStyle mode = GetWindowModeStyle(settings.styleMode);
    // A resizable window adds the thick frame to the mode's style, and the frame size below is
    // measured for that combined style.
    const uint32_t style = mode.style | (settings.resizable != 0 ? WS_THICKFRAME : 0);
    run.cursorWish = 1;
    int32_t width = 0, height = 0;
    CreationClientSize(&width, &height);
    const PlatformRect frame = GetPlatformFrameSize(nullptr, style);
    run.frame = frame;
    run.clientTopOffset = frame.top;
    // The frame thicknesses are placed around a client area whose top-left corner is at 0,0.
    PlatformRect rect{-frame.left, -frame.top, width + frame.right, height + frame.bottom};
    DisplayRecord display;
    GraphicsLayer.GetDisplayInUse(&display);
    // Centres the framed rectangle on the display in use. For example, a 1920x1080 display at 0,0
    // with a 1280x720 client and frame 8/31/8/8 gives a 1296x759 rectangle. The offsets are 312
    // and 160, so the result is (304,129)-(1600,888).
    const int32_t offsetX = display.rect.left + (RectWidth(display.rect) - RectWidth(rect)) / 2;
    const int32_t offsetY = display.rect.top + (RectHeight(display.rect) - RectHeight(rect)) / 2;
    rect = {rect.left + offsetX, rect.top + offsetY, rect.right + offsetX, rect.bottom + offsetY};
    PrintLogUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", rect.left, rect.top, rect.right, rect.bottom);
    // An explicit position replaces only the top-left corner; the centred size is kept.
    if (settings.positionRequested != 0) {
        rect = {settings.requestedX, settings.requestedY, settings.requestedX + RectWidth(rect),
                settings.requestedY + RectHeight(rect)};
    }
    PlatformWindowCreate create;
    create.className = settings.className;
    create.title = settings.title;
    create.style = style;
    create.exStyle = mode.exStyle;
    create.left = rect.left;
    create.top = rect.top;
    create.width = RectWidth(rect);
    create.height = RectHeight(rect);
    // Software rendering presents through SDL's processor renderer: no OpenGL to load.
    create.openGl = GraphicsLayer.MainWindowNeedsOpenGl() != 0;
    return CreatePlatformWindow(create);
}

PlatformWindow *CreateFullScreenWindow() {
    MainWindowSettings &settings = MainWindow.settings;
    MainWindowRuntime &run = MainWindow.run;
    WriteLogUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
    GraphicsLayer.SetupDisplayInfo();
    DisplayRecord display;
    GraphicsLayer.GetDisplayInUse(&display);
    // Full screen applies the display's DPI scale unless scaling was turned off, but never a user
    // size.
    if (settings.dpiScaleOff == 0) {
        double dpiX = 1.0, dpiY = 1.0;
        GetDisplayDpiScale(&dpiX, &dpiY);
        settings.scaleX *= dpiX;
        settings.scaleY *= dpiY;
    }
    run.cursorWish = 0;
    int32_t baseWidth = 0, baseHeight = 0;
    GetWindowBaseSize(&baseWidth, &baseHeight);
    PlatformWindowCreate create;
    create.className = settings.className;
    create.title = settings.title;
    create.style = WS_POPUP;
    create.exStyle = WS_EX_TOPMOST;
    create.left = display.rect.left;
    create.top = display.rect.top;
    create.width = baseWidth;
    create.height = baseHeight;
    // The window rectangle starts as the whole display. Full-screen kinds 2 and 3 shrink it to the
    // base size at the display's top-left corner.
    run.windowRect = display.rect;
    const int kind = GraphicsLayer.GetFullScreenKind();
    if (kind == 2 || kind == 3) {
        run.windowRect.right = display.rect.left + baseWidth;
        run.windowRect.bottom = display.rect.top + baseHeight;
    }
    create.openGl = GraphicsLayer.MainWindowNeedsOpenGl() != 0;
    PlatformWindow *window = CreatePlatformWindow(create);
    // Full screen is switched on only after the window exists; a failed creation returns null and
    // skips it.
    if (window != nullptr) {
        SetPlatformWindowFullscreen(window, 1);
    }
    return window;
}

// The cursor rule after every mouse message and WM_SETCURSOR.
void ApplyCursorRule(PlatformWindow *window) {
    MainWindowRuntime &run = MainWindow.run;
    bool hide = false;
    // The cursor is hidden only when the layer does not want it shown, and then always in full
    // screen but in window mode only while it is over the client area.
    if (run.cursorShown == 0) {
        hide = MainWindow.settings.windowMode == 0 || IsPlatformCursorInClient(window);
    }
    if (hide) {
        // The show call returns a display count, so these loops repeat until the count drops below
        // zero (hidden) or reaches zero or more (shown), whatever the count was before.
        while (ShowPlatformCursor(false) >= 0) {
        }
    } else {
        while (ShowPlatformCursor(true) < 0) {
        }
    }
}

bool SameCharTooSoon(uint32_t code, bool inclusive) {
    const MainWindowRuntime &run = MainWindow.run;
    // The guard applies only from kWindows10 on, only after a character was recorded, and only to
    // the same code.
    if (WindowsVersionCode < kWindows10 || run.lastCharSet == 0 || run.lastChar != code) {
        return false;
    }
    const int32_t elapsed = GetMillisecondCount() - run.lastCharTime;
    // Key-down uses an inclusive bound and character messages a strict one. For example, with the
    // same code 40 ms after the last, a key-down is dropped but a character message is accepted.
    return inclusive ? elapsed <= kCharRepeatGuardMs : elapsed < kCharRepeatGuardMs;
}

void PutChar(uint32_t code) {
    MainWindowRuntime &run = MainWindow.run;
    // Records the code and time so that the next call to SameCharTooSoon compares against this
    // character.
    InputLayer.PutCharInput(static_cast<char16_t>(code));
    run.lastChar = code;
    run.lastCharTime = GetMillisecondCount();
    run.lastCharSet = 1;
}

// Control code an editing key puts into the character buffer; 0 for other keys.
uint32_t EditingKeyCode(WindowParam key) {
    switch (key) {
    case VK_DELETE:
        return 0x10;
    case VK_LEFT:
        return 0x1D;
    case VK_RIGHT:
        return 0x1C;
    case VK_UP:
        return 0x1E;
    case VK_DOWN:
        return 0x1F;
    case VK_HOME:
        return 0x1A;
    case VK_END:
        return 0x19;
    case VK_PRIOR:
        return 0x17;
    case VK_NEXT:
        return 0x15;
    default:
        return 0;
    }
}

void HandleKeyDown(WindowParam key) {
    // Nothing is put while the character buffer is full or, from kWindows10 on, while an IME
    // composition is in progress.
    if (InputLayer.IsCharInputBufferFull() != 0) {
        return;
    }
    if (WindowsVersionCode >= kWindows10 && InputLayer.IsImeComposing() != 0) {
        return;
    }
    const uint32_t code = EditingKeyCode(key);
    if (code != 0 && !SameCharTooSoon(code, true)) {
        PutChar(code);
    }
}

void HandleChar(WindowParam wParam) {
    uint32_t code = static_cast<uint32_t>(wParam & 0xFFFF);
    if (WindowsVersionCode >= kWindows10 && InputLayer.IsImeComposing() != 0) {
        return;
    }
    // While the IME candidate list is shown, printable codes above 32 come from the IME and are
    // ignored here.
    if (code > 32 && InputLayer.IsImeUseFlag() != 0 && InputLayer.IsImeCandidateShown() != 0) {
        return;
    }
    // A line feed is stored as a carriage return, and the repeat guard below compares the mapped
    // code.
    if (code == 10) {
        code = 13;
    }
    if (SameCharTooSoon(code, false)) {
        return;
    }
    // Below 32 only the listed control codes are kept; every other control code is dropped, and
    // all codes from 32 up are put.
    switch (code) {
    case 1:
    case 3:
    case 8:
    case 9:
    case 13:
    case 16:
    case 22:
    case 24:
    case 27:
        PutChar(code);
        return;
    default:
        if (code >= 32) {
            PutChar(code);
        }
        return;
    }
}

// Wheel deltas: a turn against the running direction starts the sum again.
void AccumulateWheel(int32_t *accumulator, WindowParam wParam) {
    const int32_t delta = HighWordSigned(wParam);
    // A delta that reverses the sign of the sum replaces it instead of being added. For example, a
    // sum of 240 followed by a delta of -120 becomes -120, and a further -120 makes -240.
    if ((delta < 0 && *accumulator > 0) || (delta > 0 && *accumulator < 0)) {
        *accumulator = delta;
    } else {
        *accumulator += delta;
    }
}

void EnterSystemLoop() {
    MainWindowRuntime &run = MainWindow.run;
    // Only in window or desktop mode and only once per loop. Entering deactivates at once, while
    // leaving is queued, so outputs pause during menus and moves.
    if (IsWindowOrDesktopMode() && run.inSystemLoop == 0) {
        run.inSystemLoop = 1;
        HandleActivationChange(0);
    }
}

void ExitSystemLoop() {
    MainWindowRuntime &run = MainWindow.run;
    if (run.inSystemLoop != 0) {
        run.inSystemLoop = 0;
        QueueActivationChange(1);
    }
}

void HandleDisplayChange(WindowParam bits) {
    MainWindowRuntime &run = MainWindow.run;
    // Changes are ignored in exclusive full screen and while the layer is changing mode itself.
    if (!IsWindowOrDesktopMode() || run.modeChanging != 0) {
        return;
    }
    int32_t width = 0, height = 0, screenBits = 0;
    GraphicsLayer.GetScreenSizeAndColourBits(&width, &height, &screenBits);
    // wParam carries the new colour depth; when it equals the current depth nothing is done.
    if (static_cast<int32_t>(bits) == screenBits) {
        return;
    }
    // Without a restore callback, or on a switch to 24 or 8 bits, the window is closed once
    // through a posted close. Otherwise movies are resumed.
    if (GraphicsLayer.IsRestoreCallbackSet() == 0 || bits == 24 || bits == 8) {
        WriteLogUtf16(u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了しま"
                      u"す\n");
        if (run.quitPosted == 0) {
            run.quitPosted = 1;
            PostPlatformMessage(run.window, WM_CLOSE, 0, 0);
        }
    } else {
        MovieLayer.ResumeAllMovies();
    }
}

// Undoes PauseOutput: movies, sounds and soft sound players together.
void ResumeOutput() {
    MovieLayer.ResumeAllMovies();
    SoundLayer.PauseAllSounds(0);
    SoundLayer.PauseAllSoftSoundPlayers(0);
}

void PauseOutput() {
    MovieLayer.PauseAllMovies();
    SoundLayer.PauseAllSounds(1);
    SoundLayer.PauseAllSoftSoundPlayers(1);
}

} // namespace

int InitializeCom() {
    MainWindowRuntime &run = MainWindow.run;
    // Returns -1 on a second start; on Linux there is nothing to start, so only the flag and log
    // change.
    if (run.comInitialised != 0) {
        return -1;
    }
    // There is no component system to start on Linux; the step always succeeds.
    WriteLogUtf16(u"ＣＯＭの初期化... ");
    WriteLogUtf16(u"成功\n");
    run.comInitialised = 1;
    return 0;
}

int TerminateCom() {
    MainWindowRuntime &run = MainWindow.run;
    // Returns -1 when not started, so a repeated end changes nothing.
    if (run.comInitialised == 0) {
        return -1;
    }
    WriteLogUtf16(u"ＣＯＭを終了... 完了\n");
    run.comInitialised = 0;
    return 0;
}

int CreateMainWindow() {
    MainWindowSettings &settings = MainWindow.settings;
    // COM starts just before the window; its flag must outlive the clearing.
    const int32_t comInitialised = MainWindow.run.comInitialised;
    MainWindow.run = MainWindowRuntime{};
    MainWindowRuntime &run = MainWindow.run;
    run.comInitialised = comInitialised;

    run.mainThreadId = CurrentThreadId();
    InitAsyncLoad(run.mainThreadId);
    InitFileAccess();

    if (settings.className[0] == 0) {
        // A set title becomes the class name; otherwise the fixed default is used. This happens
        // before the default title is filled in below.
        CopyTitle(settings.className, settings.titleSet != 0 ? settings.title : kDefaultClassName);
    }
    LogMemoryStatus();
    ChooseTimeSource();
    SetPlatformScreenSaverEnabled(false);

    WriteLogUtf16(u"ソフトの二重起動検査... ");
    // Another instance counts as found when a window with this class name exists or the instance
    // lock reports 1.
    if (FindPlatformWindow(settings.className) != nullptr || AcquireInstanceLock(settings.className) == 1) {
        WriteLogWithCode(kErrorAnotherInstance, u"二重起動されています、ソフトを終了します\n");
        FailCreation();
        return -1;
    }
    WriteLogUtf16(u"二重起動はされていませんでした\n");

    // While creating is set, activation messages only record the active state, and
    // QueueActivationChange does not queue.
    run.creating = 1;
    WriteLogUtf16(u"ウインドウクラスを登録します... ");
    if (!IsPlatformVideoStarted() || RegisterPlatformWindowClass(settings.className, MainWindowProc) != 0) {
        FailCreation();
    } else {
        WriteLogUtf16(u"登録に成功しました\n");
    }
    if (settings.titleSet == 0) {
        CopyTitle(settings.title, kDefaultTitle);
    }

    PlatformWindow *window = settings.windowMode != 0 ? CreateWindowModeWindow() : CreateFullScreenWindow();
    // On failure, what was acquired so far is given back: the class registration and the instance
    // lock.
    if (window == nullptr) {
        run.creating = 0;
        FailCreation();
        WriteLogWithCode(kErrorWindowCreation, u"ウインドウの作成に失敗しました\n");
        UnregisterPlatformWindowClass(settings.className);
        ReleaseInstanceLock();
        return -1;
    }
    run.window = window;
    WriteLogUtf16(u"ウインドウの作成に成功しました\n");
    WriteLogUtf16(u"ウインドウを表示します\n");
    ShowPlatformWindow(window, settings.windowMode != 0 ? GetWindowModeStyle(settings.styleMode).showCommand : SW_SHOW);

    run.quitPosted = 0;
    run.windowDestroyed = 0;
    run.active = 1;
    // In exclusive full screen the cursor is hidden from the start, looping until its display
    // count is below zero.
    if (!IsWindowOrDesktopMode()) {
        WriteLogUtf16(u"カーソルを不可視にしました\n");
        while (ShowPlatformCursor(false) >= 0) {
        }
    }
    WriteLogUtf16(u"ＩＭＥを無効にしました\n");
    // The window's IME follows the layer's IME-use flag.
    InputLayer.EnableImeForWindow(window, InputLayer.IsImeUseFlag() != 0 ? 1 : 0);

    if (IsWindowOrDesktopMode()) {
        PlatformRect client;
        int32_t x = 0, y = 0;
        GetPlatformClientRect(window, &client);
        GetPlatformClientOrigin(window, &x, &y);
        // In window or desktop mode the recorded rectangle is the client area in screen
        // coordinates, from the client size and origin.
        run.windowRect = {x, y, x + RectWidth(client), y + RectHeight(client)};
    }
    SetMouseCursorVisible(-1);
    run.ending = 0;
    RaisePlatformWindow(window);
    PlaceMainWindow();
    // Cleared only after placement, so activation messages sent during showing and raising do not
    // run the full handling.
    run.creating = 0;
    // A requested position is used for one creation only.
    settings.positionRequested = 0;

    if (StartAsyncLoadThreadsOnFirstRequest(settings.processorCount) != 0) {
        WriteLogWithCode(kErrorLoaderThreads, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        FailCreation();
        return -1;
    }
    return 0;
}

int TerminateMainWindow() {
    MainWindowRuntime &run = MainWindow.run;
    // A window closed by the user is gone already, but what it started is not.
    if (run.window == nullptr && run.windowDestroyed == 0) {
        return 0;
    }
    WriteLogUtf16(u"ウィンドウ関連の終了処理... ");
    // A lost display took the window and the desktop's settings with it.
    if (!IsDisplayLost()) {
        SetPlatformScreenSaverEnabled(true);
        if (run.window != nullptr) {
            InputLayer.EnableImeForWindow(run.window, 1);
        }
        SetMouseCursorVisible(1);
        if (run.quitPosted == 0 && run.window != nullptr) {
            run.quitPosted = 1;
            PostPlatformMessage(run.window, WM_CLOSE, 0, 0);
        }
        // Pumps until WM_DESTROY sets windowDestroyed, or until the pump returns non-zero.
        while (run.windowDestroyed == 0 && RunMessagePump() == 0) {
        }
    }
    UnregisterPlatformWindowClass(MainWindow.settings.className);
    ReleaseInstanceLock();
    InputLayer.DeleteAllKeyInputHandles();
    TermFileAccess();
    // File access and the loader threads are ended after the window is gone.
    StopAsyncLoadThreads();
    TermAsyncLoad();
    WriteLogUtf16(u"完了\n");
    return 0;
}

void SetWindowMessageHook(WindowMessageHook hook) {
    MainWindow.settings.messageHook = hook;
}

int DestroyMainWindow() {
    MainWindowRuntime &run = MainWindow.run;
    // Returns -1 when there is no window.
    if (run.window == nullptr) {
        return -1;
    }
    WriteLogUtf16(u"ウインドウを閉じようとしています\n");
    DestroyPlatformWindow(run.window);
    // A library end already in progress (1) is kept; only a running state is changed to 4.
    if (run.ending == 0) {
        run.ending = 4;
    }
    return 0;
}

void ClearMessageHookHandled() {
    messageHookHandled = 0;
}

void SetMessageHookHandled() {
    messageHookHandled = 1;
}

MessageResult MainWindowProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    // Runs first in every message, before the hook or any handler uses the table.
    EnsureWinApiTable();
    MainWindowRuntime &run = MainWindow.run;
    // The hook sees every message first. It returns 0 without any handling here only if it called
    // SetMessageHookHandled.
    if (WindowMessageHook hook = MainWindow.settings.messageHook) {
        messageHookHandled = 0;
        hook(window, message, wParam, lParam);
        if (messageHookHandled != 0) {
            return 0;
        }
    }
    switch (message) {
    case WM_DESTROY:
        WriteLogUtf16(u"ウインドウが破棄されようとしています\n");
        run.windowDestroyed = 1;
        PostPlatformQuitMessage(0);
        run.windowEnd = 1;
        SetLibraryEndFlag();
        // Only the main window's handle is cleared, so destroying another window routed here
        // leaves it in place.
        if (window == run.window) {
            run.window = nullptr;
        }
        WriteLogUtf16(u"ソフトを終了する準備が整いました\n");
        break;
    case WM_MOVE:
        if (IsWindowOrDesktopMode() && run.modeChanging == 0) {
            RecordWindowMove(lParam);
        }
        break;
    case WM_SIZE:
        // Maximising goes to the placement code. Any other size clears the maximised flag and
        // records minimised, then the window is placed again.
        if (wParam == SIZE_MAXIMIZED) {
            HandleWindowMaximise();
        } else {
            run.maximised = 0;
            run.minimised = wParam == SIZE_MINIMIZED ? 1 : 0;
        }
        PlaceMainWindow();
        break;
    case WM_ACTIVATE:
        QueueActivationChange(static_cast<uint32_t>(wParam));
        break;
    case WM_ACTIVATEAPP:
        // Only deactivation is taken from this message; activation comes from WM_ACTIVATE.
        if (wParam == 0) {
            QueueActivationChange(0);
        }
        break;
    case WM_PAINT:
        if (IsWindowOrDesktopMode()) {
            PlatformRect paintRect;
            GetPlatformClientRect(window, &paintRect);
            // The painting flag is set only for the duration of PaintMainWindow.
            run.painting = 1;
            PaintMainWindow(paintRect);
            run.painting = 0;
        }
        break;
    case WM_CLOSE:
        WriteLogUtf16(u"ウインドウを閉じようとしています\n");
        // The window is destroyed here and 0 is returned, so the default procedure never sees the
        // close.
        DestroyPlatformWindow(window);
        if (run.ending == 0) {
            run.ending = 4;
        }
        return 0;
    case WM_SETCURSOR:
        // The cursor message also ends any system loop, queueing reactivation as ExitSystemLoop
        // does.
        if (run.inSystemLoop != 0) {
            run.inSystemLoop = 0;
            QueueActivationChange(1);
        }
        ApplyCursorRule(window);
        break;
    case WM_DISPLAYCHANGE:
        HandleDisplayChange(wParam);
        break;
    case WM_NCHITTEST:
        // In exclusive full screen with the dialog mode on, the top 8 pixel rows report a menu
        // hit.
        if (!IsWindowOrDesktopMode() && GraphicsLayer.settings.dialogMode != 0 && HighWordSigned(lParam) < 8) {
            return HTMENU;
        }
        break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        EnterSystemLoop();
        break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        ExitSystemLoop();
        break;
    case WM_KEYDOWN:
        HandleKeyDown(wParam);
        break;
    case WM_CHAR:
        HandleChar(wParam);
        break;
    case WM_SYSCHAR:
        // The code is only stored, and returning 0 keeps it from the default procedure.
        run.lastSystemChar = static_cast<uint32_t>(wParam);
        return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
        return InputLayer.HandleImeMessage(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before the command is compared.
        switch (wParam & 0xFFF0) {
        case SC_MOVE:
            EnterSystemLoop();
            break;
        case SC_MONITORPOWER:
        case SC_SCREENSAVE:
            // Monitor power-off and the screen saver return 1 without reaching the default
            // procedure.
            return 1;
        default:
            break;
        }
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        ApplyCursorRule(window);
        break;
    case WM_MOUSEWHEEL:
        AccumulateWheel(&run.wheel, wParam);
        break;
    case WM_MOUSEHWHEEL:
        AccumulateWheel(&run.horizontalWheel, wParam);
        break;
    case WM_SIZING:
        HandleWindowSizing(static_cast<uint32_t>(wParam), reinterpret_cast<PlatformRect *>(lParam));
        break;
    case WM_MOVING:
        // In exclusive full screen, the proposed rectangle is overwritten with the current one, so
        // dragging does not move the window.
        if (!IsWindowOrDesktopMode() && lParam != 0) {
            GetPlatformWindowRect(window, reinterpret_cast<PlatformRect *>(lParam));
        }
        break;
    case WM_DEVICECHANGE:
        // Only a change in the device tree sets the flag; other device events are passed on.
        if (wParam == DBT_DEVNODES_CHANGED) {
            run.deviceChanged = 1;
        }
        break;
    case WM_TOUCH:
        InputLayer.HandleTouchInput(static_cast<int>(wParam));
        break;
    case MM_MCINOTIFY:
        SoundLayer.OnMidiPlayEnd();
        break;
    case WM_SOCKET_NOTIFY:
        return BaseLayer.HandleSocketMessage(wParam, lParam);
    default:
        break;
    }
    return DefaultPlatformWindowProc(window, message == WM_CLOSE ? 0 : message, wParam, lParam);
}

void QueueActivationChange(uint32_t activation) {
    MainWindowRuntime &run = MainWindow.run;
    ActivationQueue &queue = run.activations;
    // Queues only while deferral is on, outside creation and with room in the 512-slot ring. A
    // full queue or no deferral handles the change at once.
    if (run.activationDeferral != 0 && run.creating == 0 && queue.count < kActivationQueueSize) {
        queue.values[queue.writeIndex] = activation;
        // The write index wraps to 0 after slot 511.
        queue.writeIndex = (queue.writeIndex + 1) % kActivationQueueSize;
        ++queue.count;
        return;
    }
    HandleActivationChange(activation);
}

int HandleActivationChange(uint32_t activation) {
    MainWindowRuntime &run = MainWindow.run;
    if (run.creating != 0) {
        // During creation only the low word is checked, and nothing else happens.
        run.active = LowWord(activation) != 0 ? 1 : 0;
        return 0;
    }
    // Only values 1 to 65535 count as active. For example, 2 is active, while 0x10002 counts as
    // inactive because a high word is set.
    const int32_t active = activation >= 1 && activation <= 65535 ? 1 : 0;
    // A repeated state returns 0 without pausing, resuming or switching anything.
    if (active == run.active) {
        return 0;
    }
    run.active = active;
    const bool exclusive = !IsWindowOrDesktopMode();
    const bool desktopFullScreen = MainWindow.settings.windowMode == 0 && GraphicsLayer.GetFullScreenKind() == 0;
    if (active != 0) {
        if (InputLayer.IsImeUseFlag() != 0 && InputLayer.IsImeCandidateShown() != 0) {
            InputLayer.SetImeRestoreFlag();
        }
        if (!exclusive) {
            GraphicsLayer.CheckDeviceLost();
        }
        // Exclusive full screen regains full screen only once the library has started, then
        // rebuilds or switches the screen and resumes output.
        if (exclusive && LibraryInitialised != 0) {
            SetPlatformWindowFullscreen(run.window, 1);
            if (GraphicsLayer.IsDirect3D11() != 0) {
                GraphicsLayer.SetFullscreenStateD3D11(1);
            } else {
                GraphicsLayer.RebuildScreen();
            }
            ResumeOutput();
        } else {
            // Outside exclusive mode, output resumes only when it was paused, that is, when
            // background running is off.
            if (MainWindow.settings.runInBackground == 0) {
                ResumeOutput();
            }
            if (desktopFullScreen) {
                // Desktop full screen is put back on top when activated and taken off top when
                // deactivated.
                PlacePlatformWindow(run.window, 0, 0, 0, 0, kPlaceNoMove | kPlaceNoSize | kPlaceTopmost);
            }
        }
        InputLayer.ReacquireInputDevices();
    } else {
        if (exclusive) {
            if (GraphicsLayer.IsDirect3D11() != 0) {
                GraphicsLayer.SetFullscreenStateD3D11(0);
            } else {
                GraphicsLayer.ReleaseAll();
            }
            // Leave the desktop to the other program: back to the desktop mode, minimised.
            SetPlatformWindowFullscreen(run.window, 0);
            ShowPlatformWindow(run.window, SW_MINIMIZE);
            if (GraphicsLayer.IsScaledFullScreen() != 0 && GraphicsLayer.HasDirectDraw() != 0) {
                SetDesktopCompositionEnabled(1);
            }
            // Without a restore callback the window is closed, and -1 returns before devices are
            // reacquired and before the input layer is told.
            if (GraphicsLayer.IsRestoreCallbackSet() != 0) {
                PauseOutput();
            } else {
                WriteLogUtf16(u"復元関数が登録されていないため終了します\n");
                if (run.quitPosted == 0) {
                    run.quitPosted = 1;
                    PostPlatformMessage(run.window, WM_CLOSE, 0, 0);
                }
                return -1;
            }
        } else if (MainWindow.settings.runInBackground == 0) {
            PauseOutput();
        }
        InputLayer.ReacquireInputDevices();
        if (desktopFullScreen) {
            PlacePlatformWindow(run.window, 0, 0, 0, 0, kPlaceNoMove | kPlaceNoSize | kPlaceNotTopmost);
        }
    }
    InputLayer.OnActivationChange(active);
    return 0;
}

void PaintMainWindow(const PlatformRect &paintRect) {
    MainWindowRuntime &run = MainWindow.run;
    run.repainted = 1;
    // Before the library has started, the area is filled with the set background colour or with
    // black.
    if (LibraryInitialised == 0) {
        const GraphicsWindowSettings &graphics = GraphicsLayer.settings;
        if (graphics.backgroundSet != 0) {
            FillPlatformWindowRect(run.window, paintRect, graphics.backgroundRed, graphics.backgroundGreen,
                                   graphics.backgroundBlue);
        } else {
            FillPlatformWindowRect(run.window, paintRect, 0, 0, 0);
        }
        return;
    }
    // Refreshes only when the graphics layer reports draw target -2.
    if (GraphicsLayer.GetDrawTarget2() != -2) {
        return;
    }
    const int vsync = GraphicsLayer.GetVSyncWait();
    // The refresh runs without waiting for vertical sync, and the previous wait setting is
    // restored afterwards.
    GraphicsLayer.SetVSyncWait(0);
    PlatformRect client;
    GetPlatformClientRect(GetDrawTargetWindow(), &client);
    const int32_t now = GetMillisecondCount();
    // A paint of the whole client area refreshes at once. A partial paint first only marks a
    // pending paint. Later partial paints refresh when more than 64 ms have passed since the
    // stamp: with a stamp of 1000, a paint at 1050 does nothing and one at 1070 refreshes and
    // restamps.
    if (paintRect.left == client.left && paintRect.top == client.top && paintRect.right == client.right &&
        paintRect.bottom == client.bottom) {
        GraphicsLayer.RefreshFrontScreen();
    } else if (run.paintPending != 0) {
        if (now - run.paintStamp > 64) {
            GraphicsLayer.RefreshFrontScreen();
            run.paintStamp = now;
        }
    } else {
        run.paintPending = 1;
        run.paintStamp = now;
    }
    GraphicsLayer.SetVSyncWait(vsync);
}

PlatformWindow *GetMainWindowHandle() {
    return MainWindow.run.window;
}

int IsWindowActive() {
    return MainWindow.run.active;
}

int IsLayeredWindowMode() {
    // Returns 1 if either layered flag is set.
    return MainWindow.run.layeredWindow != 0 || MainWindow.run.layeredWindowAlpha != 0 ? 1 : 0;
}

int UpdateLayeredWindowFromImage(const void *, int, int, int) {
    // The log line is written on the first call only; every call returns -1.
    static bool said = false;
    if (!said) {
        said = true;
        WriteLogUtf16(u"layered window presentation is not available on this platform\n");
    }
    return -1;
}

int IsWindowedMode() {
    return MainWindow.settings.windowMode;
}

int IsQuitPosted() {
    return MainWindow.run.quitPosted;
}

int IsBackgroundRunEnabled() {
    return MainWindow.settings.runInBackground;
}

int SetBackgroundRunEnabled(int flag) {
    // Any non-zero flag is stored as 1.
    MainWindow.settings.runInBackground = flag != 0 ? 1 : 0;
    return 0;
}

int IsMouseCursorWanted() {
    return MainWindow.run.cursorWish;
}
