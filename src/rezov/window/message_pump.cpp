/*
 * Runs the layer's message loop. RunMessagePump drains platform messages, offering each one to the
 * registered dialog first, and then runs the per-pass upkeep of sound, graphics, input, network
 * and deferred work. While the window is inactive or minimised and background running is off, each
 * pump call keeps looping with short sleeps and a lighter upkeep until a break condition holds,
 * and WaitWhileInactive repeats the pump while that pause lasts. The file-level pumpReentryGuard,
 * pauseCheck and pauseEnded are shared state: the guard stops a nested pump, and pauseEnded stays
 * set until SetInactivePauseCheck clears it. The same file holds the logging error exit and the
 * UTF-16 clipboard calls.
 */
#include "rezov/window/message_pump.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display_loss.h"
#include "platform/sdl_window.h"
#include "platform/winapi_table.h"
#include "rezov/base/async_load.h"
#include "rezov/base/char_code.h"
#include "rezov/base/clock.h"
#include "rezov/base/handle.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/process_end.h"
#include "rezov/base/system_flags.h"
#include "rezov/base/thread.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_lock.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

// Set to 1 only around UpdateActiveKeyInput in UpkeepPerPass. While it is set, RunMessagePump
// returns 0 at once, so a pump reached from key input does not nest.
int32_t pumpReentryGuard = 0;

// Each pass of the inactive pause sleeps about 2 ms: 8 passes are asked as one.
constexpr int32_t kPausePassesPerCheck = 8;
InactivePauseCheck pauseCheck = nullptr;
bool pauseEnded = false;

// Whether the inactive window holds the program now.
bool Paused() {
    // False for good once pauseEnded is set, even while the window stays inactive.
    const MainWindowRuntime &run = MainWindow.run;
    return !pauseEnded && (run.active == 0 || run.minimised != 0) && MainWindow.settings.runInBackground == 0;
}

// After every kPausePassesPerCheck passes of the pause, asks the check; true
// once the pause has ended for good.
bool PauseEnds(int32_t passes) {
    // With kPausePassesPerCheck at 8, passes 8, 16 and 24 ask the check, and passes 7 and 9 do
    // not. After a true answer the check is not asked again until SetInactivePauseCheck clears
    // pauseEnded.
    if (!pauseEnded && passes % kPausePassesPerCheck == 0 && pauseCheck != nullptr && pauseCheck()) {
        pauseEnded = true;
    }
    return pauseEnded;
}

// Updates the stream, soft-player, 3D and plain playing sound lists in that order. The pump calls
// it only when processorCount is at most 1.
void RefillSounds() {
    SoundLayer.UpdateStreamSounds();
    SoundLayer.UpdateSoftSoundPlayers();
    SoundLayer.Update3DPlayingSoundList();
    SoundLayer.UpdatePlayingSoundList();
}

bool SingleProcessor() {
    return MainWindow.settings.processorCount <= 1;
}

// Runs on each pass of the inactive wait. Its final 1 ms sleep, together with the 1 ms sleep at
// the top of the pump loop, gives the roughly 2 ms per pass that kPausePassesPerCheck counts.
void UpkeepWhileInactive() {
    UpdateMemAllocTime();
    BaseLayer.ProcessNetworkUpkeep();
    if (SingleProcessor()) {
        RefillSounds();
    }
    SoundLayer.DeletePlayEndedSounds();
    GraphicsLayer.ReleaseIdleTextures();
    GraphicsLayer.ServeFrontScreenTimer();
    ProcessDeferredHandleDeletes(0);
    ProcessAsyncLoadMainRequests();
    SleepMs(1);
}

void UpkeepPerPass() {
    MainWindowRuntime &run = MainWindow.run;
    if (SingleProcessor()) {
        RefillSounds();
    }
    SoundLayer.DeletePlayEndedSounds();
    GraphicsLayer.ReleaseIdleTextures();
    GraphicsLayer.ServeFrontScreenTimer();
    // Deferred handle deletes and async load requests are served only while the window has not
    // ended.
    if (run.windowEnd == 0) {
        ProcessDeferredHandleDeletes(0);
        ProcessAsyncLoadMainRequests();
    }
    SoundLayer.UpdateMusicHandles();
    // deviceChanged is a one-shot flag: it is cleared even when the joypad setup is skipped
    // because the window has ended.
    if (run.deviceChanged != 0) {
        run.deviceChanged = 0;
        if (run.windowEnd == 0) {
            InputLayer.SetupJoypadsAgain();
        }
    }
    InputLayer.UpdateKeyboardState(0);
    InputLayer.UpdatePadVibrationTimers();
    BaseLayer.ProcessNetworkUpkeep();
    UpdateMemAllocTime();
    SoundLayer.ReopenSoundDevice();
    // Any RunMessagePump call reached from inside UpdateActiveKeyInput sees the guard and returns
    // 0 without pumping.
    pumpReentryGuard = 1;
    InputLayer.UpdateActiveKeyInput();
    pumpReentryGuard = 0;
}

// Takes every waiting message; false when the message loop must end.
bool DrainMessages(int32_t *idle) {
    // Peeks until the queue is empty. A message the dialog handles is not dispatched. WM_QUIT sets
    // windowEnd and the library end flag instead of being dispatched, and the next message taken
    // after that makes the function return false. Every taken message clears *idle so the pump
    // goes round again.
    MainWindowRuntime &run = MainWindow.run;
    PlatformMessage message;
    for (;;) {
        const bool taken = PeekPlatformMessage(&message);
        if (taken && !HandlePlatformDialogMessage(run.dialogWindow, message)) {
            // run.active is read from the message before the windowEnd check, so activation still
            // updates on the final message.
            if (message.message == WM_ACTIVATEAPP && IsWindowOrDesktopMode()) {
                run.active = LowWord(message.wParam) != 0 ? 1 : 0;
            }
            if (run.windowEnd != 0) {
                return false;
            }
            if (message.message == WM_QUIT) {
                run.windowEnd = 1;
                SetLibraryEndFlag();
            } else {
                DispatchPlatformMessage(message);
            }
            *idle = 0;
        }
        // One waiting message of the dialog goes to it after every attempt.
        PlatformMessage dialogMessage;
        // The dialog is also polled on the pass that found the main queue empty.
        if (run.dialogWindow != nullptr && PeekPlatformWindowMessage(run.dialogWindow, &dialogMessage)) {
            HandlePlatformDialogMessage(run.dialogWindow, dialogMessage);
        }
        if (!taken) {
            return true;
        }
    }
}

void HandQueuedActivations() {
    ActivationQueue &queue = MainWindow.run.activations;
    // Empties the ring of deferred activation values in arrival order. When readIndex is at the
    // last slot, the modulo wraps the next read to slot 0.
    while (queue.count > 0) {
        const uint32_t value = queue.values[queue.readIndex];
        queue.readIndex = (queue.readIndex + 1) % kActivationQueueSize;
        --queue.count;
        HandleActivationChange(value);
    }
}

} // namespace

int SetDialogWindowForMessages(PlatformWindow *dialog) {
    // Always returns 0. DrainMessages reads this window afresh on every pass.
    MainWindow.run.dialogWindow = dialog;
    return 0;
}

void SetInactivePauseCheck(InactivePauseCheck check) {
    // Setting a new check, or null, also clears pauseEnded, so a pause ended by the previous check
    // can hold again.
    pauseCheck = check;
    pauseEnded = false;
}

int RunMessagePump() {
    if (pumpReentryGuard != 0) {
        // A nested call from key input returns 0 without pumping or upkeep.
        return 0;
    }
    EnsureWinApiTable();
    MainWindowRuntime &run = MainWindow.run;
    // activationDeferral stays 1 for the whole pump and is cleared before either return.
    run.activationDeferral = 1;
    // Without a window there is nothing to pump. The result is -1 only if the window has ended.
    if (run.window == nullptr) {
        run.activationDeferral = 0;
        return run.windowEnd != 0 ? -1 : 0;
    }
    // waiting is fixed for the whole call, and mainThread is fixed with it. Off the main thread
    // the loop always breaks after its first pass, and the full-screen menu is not updated.
    const bool waiting = Paused();
    const bool mainThread = CurrentThreadId() == run.mainThreadId;
    int32_t cycle = 0, idle = 0, pausePasses = 0;
    for (;;) {
        // When not waiting, or when a quit is posted or activations are queued, the loop ends at
        // the first pass after one that took no message. Example: pass 1 drains two messages, pass
        // 2 drains none, and pass 3 breaks here. While plainly waiting, only the later checks end
        // the loop.
        if (!waiting || run.quitPosted != 0 || run.activations.count > 0) {
            if (idle != 0 || run.windowEnd != 0) {
                break;
            }
        }
        idle = 1;
        if (waiting) {
            SleepMs(1);
            const int32_t now = GetMillisecondCount();
            // While waiting, a pending repaint is done at most once per 64 ms of the millisecond
            // count.
            if (run.paintPending != 0 && now - run.paintStamp > 64) {
                GraphicsLayer.RefreshFrontScreen();
                run.paintStamp = now;
                run.paintPending = 0;
            }
        }
        if (!DrainMessages(&idle)) {
            break;
        }
        if (waiting) {
            UpkeepWhileInactive();
        }
        // ++pausePasses is evaluated only when waiting, so it counts waiting passes for PauseEnds.
        if (run.windowEnd != 0 || !mainThread || (waiting && PauseEnds(++pausePasses))) {
            break;
        }
        ++cycle;
        // Once run.ending is set, the loop stops after 10 passes even if messages keep arriving.
        if (run.ending != 0 && cycle >= 10) {
            break;
        }
    }
    if (mainThread) {
        UpdateFullScreenMenu();
    }
    // While a quit is posted, queued activations are left in the ring.
    if (run.quitPosted == 0) {
        HandQueuedActivations();
    }
    // Upkeep runs on every call that had a window, including one that ended with the window.
    UpkeepPerPass();
    run.activationDeferral = 0;
    return run.windowEnd != 0 ? -1 : 0;
}

int WaitWhileInactive() {
    const MainWindowRuntime &run = MainWindow.run;
    // No wait is needed while the graphics device is being set up, while painting, or when not
    // paused: the result is 0.
    if (GraphicsLayer.settings.deviceSetupInProgress != 0 || run.painting != 0 || !Paused()) {
        return 0;
    }
    // Paused, but the window is gone or has ended: the result is 1, not a pump result.
    if (run.windowEnd != 0 || run.window == nullptr) {
        return 1;
    }
    int result = 0;
    // Stops on -1 or when the pause no longer holds, for example after activation or after the
    // pause check ends it.
    do {
        result = RunMessagePump();
    } while (result == 0 && Paused());
    return result;
}

void LibraryErrorExit(const void *text) {
    // Null or already UTF-16 text goes straight to the wide exit, which does not return, so the
    // conversion below runs only for other formats.
    if (text == nullptr || CurrentCharCodeFormat == kCharCodeUtf16LE) {
        LibraryErrorExitWide(static_cast<const char16_t *>(text));
    }
    // The first call, with a null buffer, gives the converted size, which is used as bytes. The
    // buffer holds needed / 2 units plus 16 zeroed spare units, so needed 20 gives 26 units. A
    // size of 0 or less leaves 16 zero units, and an empty line is logged.
    const int needed = ConvertStringCharCode(text, -1, CurrentCharCodeFormat, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    std::vector<char16_t> wide(static_cast<size_t>(needed > 0 ? needed : 0) / 2 + 16, 0);
    if (needed > 0) {
        ConvertStringCharCode(text, -1, CurrentCharCodeFormat, wide.data(), wide.size() * 2, kCharCodeUtf16LE);
    }
    LibraryErrorExitWide(wide.data());
}

void LibraryErrorExitWide(const char16_t *text) {
    // Null text is logged as empty text. The library core is ended before the lock is closed and
    // the process exits with -1.
    WriteLogUtf16(text != nullptr ? text : u"");
    WriteLogUtf16(u"\n");
    TerminateLibraryCore();
    EnsureWinApiTable();
    CloseLibraryLock();
    EndProcess(-1);
}

void InstallDisplayLostExit() {
    // The hook ends the process with code 1 directly, without the logging and teardown of
    // LibraryErrorExitWide.
    SetPlatformDisplayLostHook([] { EndProcess(1); });
}

bool IsDisplayLost() {
    return IsPlatformDisplayLost();
}

int ReadClipboardUnicode(char16_t *buffer, int size) {
    std::u16string text;
    // Any failure to read the clipboard gives -1, even for a size query.
    if (GetPlatformClipboardText(&text) != 0) {
        return -1;
    }
    // The size includes the terminator: 5 units of text give (5 + 1) * 2 = 12 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    if (buffer == nullptr) {
        return static_cast<int>(bytes);
    }
    if (size < 0) {
        return -1;
    }
    // size is in bytes and is rounded down to whole units. A size of 1 gives 0 units, and the
    // function returns 0 without writing.
    const size_t units = static_cast<size_t>(size) / sizeof(char16_t);
    if (units == 0) {
        return 0;
    }
    // Longer text is cut to leave room for the terminator: size 8 gives 4 units, so at most 3 are
    // copied plus a zero.
    const size_t copied = std::min(text.size(), units - 1);
    text.copy(buffer, copied);
    buffer[copied] = 0;
    return 0;
}

int WriteClipboardUnicode(const char16_t *text) {
    // Null text is written as an empty clipboard text.
    return SetPlatformClipboardText(text != nullptr ? text : u"") == 0 ? 0 : -1;
}

int GetClipboardText(char16_t *buffer, int byteSize) {
    // byteSize is passed on unchanged, so the same byte rules and size query apply.
    return ReadClipboardUnicode(buffer, byteSize);
}

int SetClipboardText(const char16_t *text) {
    return WriteClipboardUnicode(text);
}
