/*
 * Starts and ends the library and wraps both in the library lock. InitializeLibraryCore runs its
 * steps in order: base tables and the archive layer, the log, video, display checks, the main
 * window and input, then sound, images, movies, graphics, and last the model system. Any failure
 * calls FailStart, which tears down whatever is already running. TerminateLibraryCore first waits
 * for the asynchronous loads to drain, then ends the layers. After that it pumps messages until
 * the main window is gone, then restores the working folder saved at start. The public entry
 * points take the lock around these steps; StartLibraryVideoAhead can start video before them.
 */
#include "rezov/window/library_start.h"

#include <string>

#include "platform/sdl_window.h"
#include "platform/system_info.h"
#include "platform/winapi_table.h"
#include "rezov/base/async_load.h"
#include "rezov/base/base_math.h"
#include "rezov/base/char_code.h"
#include "rezov/base/clock.h"
#include "rezov/base/handle.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/system_flags.h"
#include "rezov/base/thread.h"
#include "rezov/file/stream_table.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_lock.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"
#include "rezov/window/window_mode.h"

// LogSystemInformation sets this to the same value again.
int32_t WindowsVersionCode = 268;
int32_t LibraryInitialised = 0;
int32_t LibraryStarting = 0;

namespace {

constexpr size_t kSavedFolderBytes = 3072;
// Working folder captured at start and restored at the end; 3072 bytes hold 1536 UTF-16 units.
char16_t savedFolder[kSavedFolderBytes / sizeof(char16_t)] = {};
// SDL's video subsystem, started for the layer's window and displays.
bool videoStarted = false;

// Idempotent: the flag is set only when starting succeeds, so a failed start can be retried later.
void StartVideo() {
    if (!videoStarted && StartPlatformVideo() == 0) {
        videoStarted = true;
    }
}

void EndVideo() {
    if (videoStarted) {
        videoStarted = false;
        EndPlatformVideo();
    }
}

// One UTF-16 unit per UTF-8 byte, plus one for the terminator, is always enough room: a 4-byte
// sequence needs only 2 units. The result is then cut at the first null.
std::u16string ToUtf16(const std::string &text) {
    std::u16string wide(text.size() + 1, u'\0');
    ConvertStringCharCode(text.c_str(), -1, kCharCodeUtf8, wide.data(), wide.size() * sizeof(char16_t),
                          kCharCodeUtf16LE);
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

// True when the display in use lists a mode of the requested size and bits
// (or 32 bits while the 32-bit allowance is on).
bool DisplayHasMode(int32_t width, int32_t height, int32_t bits, bool allow32) {
    GraphicsLayer.SetupDisplayInfo();
    DisplayRecord inUse;
    GraphicsLayer.GetDisplayInUse(&inUse);
    const int display = inUse.index;
    const int count = GraphicsLayer.GetDisplayModeCount(display);
    for (int index = 0; index < count; ++index) {
        DisplayModeRecord mode;
        if (GraphicsLayer.GetDisplayMode(index, display, &mode) != 0) {
            continue;
        }
        if (mode.width == width && mode.height == height &&
            (mode.colourBits == bits || (allow32 && mode.colourBits == 32))) {
            return true;
        }
    }
    return false;
}

// Full screen with a real display mode: falls back from 640 x 480 x 16 when
// the display does not list it.
void CheckFullScreenMode() {
    // Runs at most twice. If 640 x 480 x 16 is missing under software rendering, the second pass
    // also accepts 32-bit modes and then stops. Under hardware rendering the setting becomes 32
    // bits, so the second pass no longer matches 640 x 480 x 16 and returns after its check.
    bool allow32 = false;
    for (;;) {
        const int32_t bits = GraphicsLayer.GetScreenColourBits();
        int32_t width = 0, height = 0;
        GraphicsLayer.GetScreenSizeSetting(&width, &height);
        PrintLogUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
        if (DisplayHasMode(width, height, bits, allow32)) {
            return;
        }
        PrintLogUtf16(u"対応している画面モードなし");
        if (width != 640 || height != 480 || bits != 16 || allow32) {
            return;
        }
        if (GraphicsLayer.IsHardwareRendering() == 0) {
            allow32 = true;
        } else {
            GraphicsLayer.SetScreenSizeAndDepth(640, 480, 32, -1);
        }
    }
}

// TerminateLibraryCore does nothing unless LibraryInitialised is set, so a failure before graphics
// starts skips the teardown. Video is ended here only when no main window exists.
int FailStart() {
    TerminateLibraryCore();
    DecreaseLogIndent();
    PrintLogUtf16(u"DIduzirの初期化処理失敗");
    LibraryStarting = 0;
    if (MainWindow.run.window == nullptr) {
        EndVideo();
    }
    return -1;
}

} // namespace

// Also stores the processor count in the main window settings.
int LogSystemInformation() {
    WriteLogUtf16(u"システムの情報を出力します\n");
    IncreaseLogIndent();
    WriteLogUtf16(u"DIduzir Ver3.24e\n");
    const int processors = GetLogicalProcessorCount();
    MainWindow.settings.processorCount = processors;
    PrintLogUtf16(u"論理プロセッサの数 : %d", processors);
    WriteLogUtf16(u"ＯＳ  ");
    // The layer's behaviour follows Windows 10; the log names the real system.
    WindowsVersionCode = 268;
    const SystemVersionInfo version = GetSystemVersionInfo();
    const std::u16string name = ToUtf16(version.name + " " + version.release);
    PrintLogUtf16(u"%s", name.c_str());
    DecreaseLogIndent();
    return 0;
}

int InitializeLibraryCore() {
    if (LibraryInitialised != 0) {
        return 0;
    }
    PrintLogUtf16(u"DIduzirの初期化処理開始");
    IncreaseLogIndent();
    LibraryStarting = 1;
    // Clears the end flags left by an earlier run and installs the error exit and message pump
    // hooks before anything can fail.
    MainWindow.run.windowEnd = 0;
    ClearLibraryEndFlag();
    SetFatalErrorExitHook(LibraryErrorExitWide);
    SetMessagePumpHook(RunMessagePump);

    InitCharCode();
    InitSinTable();
    SetDefaultCharCodes();
    BaseLayer.InitArchiveLayer();
    InstallStreamFunctions();
    // The folder is saved before the log file opens, so the end of the library can return to it.
    StreamGetCurrentDirectory(savedFolder, sizeof savedFolder);
    OpenLogFile();
    StartVideo();

    const bool fullScreenMode = MainWindow.settings.windowMode == 0 && GraphicsLayer.GetFullScreenKind() != 0;
    if (fullScreenMode) {
        CheckFullScreenMode();
    }
    DisplayRecord display;
    GraphicsLayer.GetDisplayInUse(&display);
    // Returns here directly instead of through FailStart, because only video has been started so
    // far.
    if ((display.colourBits == 24 && IsWindowOrDesktopMode()) || GraphicsLayer.GetScreenColourBits() == 24) {
        WriteLogUtf16(u"DIduzirは２４ビットカラーモードに対応していません\n");
        DecreaseLogIndent();
        PrintLogWithCode(kErrorColourDepth24, u"DIduzirの初期化処理失敗");
        LibraryStarting = 0;
        EndVideo();
        return -1;
    }
    const int64_t frequency = ReadCounterFrequency();
    // A frequency of 0 turns the performance counter off.
    SetPerformanceCounter(frequency != 0 ? 1 : 0, frequency);
    LogSystemInformation();
    GraphicsLayer.SetGraphicsRestoreCallback(nullptr);
    InitializeCom();

    if (CreateMainWindow() == -1 || InputLayer.InitializeInput() == -1) {
        return FailStart();
    }
    SoundLayer.InitSoundDecoders();
    SoundLayer.InitSoundSystem();
    ImageLayer.InitBaseImageSystem();
    GraphicsLayer.InitSoftImages();
    MovieLayer.InitMovieSystem();
    if (GraphicsLayer.InitGraphics() < 0) {
        return FailStart();
    }
    InputLayer.InitializeCharInputBuffer();
    // Set before the model system starts, so a model failure makes FailStart run the full
    // teardown.
    LibraryInitialised = 1;
    if (fullScreenMode) {
        BringMainWindowToFront(MainWindow.run.window);
    }
    BaseLayer.StartOnScreenLog();
    GraphicsLayer.SetDrawTarget(-2);
    GraphicsLayer.SetDrawTarget(-4);
    if (ModelLayer.InitializeModelSystem() < 0) {
        return FailStart();
    }
    ModelLayer.InitializeDuze2D();
    LibraryStarting = 0;
    // A user-size reset deferred during start-up takes effect only now.
    if (MainWindow.run.deferredUserSizeReset != 0) {
        MainWindow.run.deferredUserSizeReset = 0;
        MainWindow.settings.userSizeSet = 0;
    }
    DecreaseLogIndent();
    PrintLogUtf16(u"DIduzirの初期化処理終了");
    return 0;
}

int TerminateLibraryCore() {
    if (LibraryInitialised == 0) {
        return 0;
    }
    MainWindowRuntime &run = MainWindow.run;
    // After the display is lost nothing may talk to it: the graphics device
    // and its users, the window and the video are left to the process's end,
    // and only the steps without them run (those that stop the threads too).
    const bool display = !IsDisplayLost();
    // New asynchronous loads are turned off, then the pending requests are served every
    // millisecond until none remain, before the final deferred deletes.
    SetAsyncLoadFlag(0);
    while (GetAsyncLoadRequestCount() > 0) {
        ProcessDeferredHandleDeletes(0);
        ProcessAsyncLoadMainRequests();
        SleepMs(1);
    }
    ProcessDeferredHandleDeletes(1);
    run.ending = 1;

    GraphicsLayer.DeleteAllSoftImages();
    BaseLayer.EndOnScreenLog();
    BaseLayer.TerminateNetwork();
    if (display) {
        ModelLayer.TerminateDuze2D();
    }
    SoundLayer.ReleaseCurrentMusic();
    if (display) {
        ModelLayer.TerminateModelSystem();
        GraphicsLayer.TerminateGraphics();
    }
    ImageLayer.TerminateBaseImageSystem();
    GraphicsLayer.TerminateSoftImages();
    MovieLayer.TerminateMovieSystem();
    InputLayer.TerminateInput();
    InputLayer.TerminateImeUiElementSink();
    SoundLayer.TerminateSoundSystem();
    SoundLayer.TerminateSoundDecoders();
    TerminateMainWindow();
    TerminateCom();
    // Cleared before the pump below, so messages handled there see the library as ended.
    LibraryInitialised = 0;

    // Pumps until the pump returns nonzero or the main window reports its end or destruction.
    while (display && run.window != nullptr && RunMessagePump() == 0 && run.windowEnd == 0 &&
           run.windowDestroyed == 0) {
    }
    const char16_t *className = MainWindow.settings.className;
    // Each window found under the class is destroyed only while it is the main window, with 100 ms
    // between attempts.
    UnregisterPlatformWindowClass(className);
    if (display) {
        for (PlatformWindow *window = FindPlatformWindow(className); window != nullptr && window == run.window;
             window = FindPlatformWindow(className)) {
            DestroyPlatformWindow(window);
            SleepMs(100);
        }
        EndVideo();
    }
    StreamChangeDirectory(savedFolder);
    BaseLayer.TermArchiveLayer();
    DumpMemAlloc();
    TermMemAlloc();
    CloseLog();
    ReleaseWinApiTable();
    return 0;
}

// Checks the flag before taking the lock so repeated calls return at once; InitializeLibraryCore
// checks it again under the lock.
int InitLibrary() {
    EnsureWinApiTable();
    if (LibraryInitialised != 0) {
        return 0;
    }
    EnterLibraryLock();
    const int result = InitializeLibraryCore();
    LeaveLibraryLock();
    return result;
}

// The lock's wait state is dropped only after the lock has been left.
int EndLibrary() {
    EnsureWinApiTable();
    if (LibraryInitialised == 0) {
        return 0;
    }
    EnterLibraryLock();
    TerminateLibraryCore();
    LeaveLibraryLock();
    EnsureWinApiTable();
    if (MainWindow.lock.eventsCreated != 0) {
        CloseLibraryLock();
    }
    return 0;
}

// Lets video start before InitLibrary; the later StartVideo call during start-up then does
// nothing.
int StartLibraryVideoAhead() {
    if (LibraryInitialised == 0) {
        StartVideo();
    }
    return videoStarted ? 0 : -1;
}

int ProcessWindowMessages() {
    EnsureWinApiTable();
    EnterLibraryLock();
    const int result = RunMessagePump();
    LeaveLibraryLock();
    return result;
}
