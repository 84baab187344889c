/*
 * These tests drive MainWindowProc directly and the message pump through posted messages, with the
 * fixture's fake layers and its settable clock. Results are read from MainWindow.run, from the
 * recorded calls and from the typed buffer. They cover wheel accumulation, the repeat guard for
 * typing, control-code mapping, holding input back during composition, hooks, and the activation
 * queue with its pause and resume. They also cover close handling, routing to a dialog, upkeep
 * order and inactive waiting, then the clipboard and the fatal-error exit.
 */
#include "rezov/window/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/message_box.h"
#include "platform/sdl_window.h"
#include "rezov/base/system_flags.h"
#include "rezov/window/library_start.h"
#include "rezov/window/message_pump.h"
#include "window_fixture.h"

namespace {

using window_test::calls;
using window_test::typed;
using window_test::WindowTest;

// Calls the procedure directly rather than posting, so every effect is visible as soon as it
// returns.
MessageResult Send(uint32_t message, WindowParam wParam, MessageParam lParam = 0) {
    return MainWindowProc(GetMainWindowHandle(), message, wParam, lParam);
}

// Builds a wheel parameter by packing delta with a zero word through PackWords.
WindowParam WheelDelta(int delta) {
    return static_cast<WindowParam>(PackWords(0, delta));
}

// Same-direction deltas add up, for example 120 + 120 = 240. A reversal restarts from the new
// delta (-120), not from 240 - 120. The horizontal total is kept apart from the vertical one.
TEST_F(WindowTest, WheelDeltasAccumulateAndRestartOnAReversal) {
    Start();
    Send(WM_MOUSEWHEEL, WheelDelta(120));
    Send(WM_MOUSEWHEEL, WheelDelta(120));
    EXPECT_EQ(MainWindow.run.wheel, 240);
    Send(WM_MOUSEWHEEL, WheelDelta(-120));
    EXPECT_EQ(MainWindow.run.wheel, -120);
    Send(WM_MOUSEWHEEL, WheelDelta(-120));
    EXPECT_EQ(MainWindow.run.wheel, -240);
    Send(WM_MOUSEHWHEEL, WheelDelta(60));
    Send(WM_MOUSEHWHEEL, WheelDelta(-30));
    EXPECT_EQ(MainWindow.run.horizontalWheel, -30);
    EXPECT_EQ(MainWindow.run.wheel, -240);
}

TEST_F(WindowTest, SameCharacterWithin40MsIsDroppedOnce40MsPassedItIsTyped) {
    Start();
    Send(WM_CHAR, 'a');
    // 39 ms after the accepted 'a' falls inside the guard, so the repeat is dropped.
    window_test::clockMs += 39;
    Send(WM_CHAR, 'a');
    EXPECT_EQ(typed, u"a");
    // This is 79 ms after the last accepted 'a', so the repeat is typed. The guard counts from the
    // last accepted key, not the dropped one, which would be only 40 ms ago.
    window_test::clockMs += 40;
    Send(WM_CHAR, 'a');
    EXPECT_EQ(typed, u"aa");
    Send(WM_CHAR, 'b'); // another character is never held back
    EXPECT_EQ(typed, u"aab");

    // Editing keys use the same guard, inclusive of 40 ms.
    typed.clear();
    Send(WM_KEYDOWN, VK_LEFT);
    window_test::clockMs += 40;
    Send(WM_KEYDOWN, VK_LEFT);
    window_test::clockMs += 1;
    // 40 ms after the first left arrow the repeat was dropped; at 41 ms it passes, giving two 0x1D
    // codes.
    Send(WM_KEYDOWN, VK_LEFT);
    EXPECT_EQ(typed, u"\x1D\x1D");
}

TEST_F(WindowTest, OlderWindowsVersionsTypeEveryRepeat) {
    Start();
    // With this version code the repeat guard is off. The value is set back before the assertion
    // because the fixture does not reset it.
    WindowsVersionCode = 267;
    Send(WM_CHAR, 'a');
    Send(WM_CHAR, 'a');
    WindowsVersionCode = 268;
    EXPECT_EQ(typed, u"aa");
}

TEST_F(WindowTest, CharactersAndEditingKeysReachTheBufferAsControlCodes) {
    Start();
    // Newline maps to carriage return; codes 2 and 31 are dropped while 1 is kept. A plain letter
    // key-down types nothing.
    const struct {
        uint32_t message;
        WindowParam key;
        const char16_t *expected;
    } cases[] = {
        {WM_CHAR, 10, u"\r"},
        {WM_CHAR, 27, u"\x1B"},
        {WM_CHAR, 22, u"\x16"},
        {WM_CHAR, 2, u""},
        {WM_CHAR, 1, u"\x01"},
        {WM_CHAR, 31, u""},
        {WM_CHAR, 0x3042, u"あ"},
        {WM_KEYDOWN, VK_DELETE, u"\x10"},
        {WM_KEYDOWN, VK_HOME, u"\x1A"},
        {WM_KEYDOWN, VK_END, u"\x19"},
        {WM_KEYDOWN, VK_PRIOR, u"\x17"},
        {WM_KEYDOWN, VK_NEXT, u"\x15"},
        {WM_KEYDOWN, VK_UP, u"\x1E"},
        {WM_KEYDOWN, VK_DOWN, u"\x1F"},
        {WM_KEYDOWN, VK_RIGHT, u"\x1C"},
        {WM_KEYDOWN, 'A', u""},
    };
    for (const auto &c : cases) {
        typed.clear();
        // Moving the clock 100 ms between cases keeps the 40 ms repeat guard from dropping any of
        // them.
        window_test::clockMs += 100;
        Send(c.message, c.key);
        EXPECT_EQ(typed, c.expected) << "message " << c.message << " key " << c.key;
    }
}

TEST_F(WindowTest, CompositionHoldsBackCharactersAndAFullBufferHoldsBackKeys) {
    Start();
    // During composition both characters and editing keys are held back; afterwards a full buffer
    // still holds back keys.
    InputLayer.IsImeComposing = [] { return 1; };
    Send(WM_CHAR, 'x');
    Send(WM_KEYDOWN, VK_LEFT);
    InputLayer.IsImeComposing = [] { return 0; };
    InputLayer.IsCharInputBufferFull = [] { return 1; };
    Send(WM_KEYDOWN, VK_LEFT);
    EXPECT_EQ(typed, u"");
}

TEST_F(WindowTest, HookThatConsumesAMessageKeepsItFromTheProcedure) {
    Start();
    // The hook marks only WM_CHAR as handled, so the wheel message still reaches the procedure.
    // The hook is cleared before the checks so later sends are unaffected.
    SetWindowMessageHook([](PlatformWindow *, uint32_t message, WindowParam, MessageParam) -> MessageResult {
        if (message == WM_CHAR) {
            SetMessageHookHandled();
        }
        return 0;
    });
    Send(WM_CHAR, 'q');
    Send(WM_MOUSEWHEEL, WheelDelta(120));
    SetWindowMessageHook(nullptr);
    EXPECT_EQ(typed, u"");
    EXPECT_EQ(MainWindow.run.wheel, 120);
}

TEST_F(WindowTest, ActivationQueueHolds512AndHandlesTheRestAtOnce) {
    Start();
    // Static because the captureless fake can only reach statics.
    static int handledWhileQueueFull;
    handledWhileQueueFull = 0;
    SoundLayer.PauseAllSounds = [](int) {
        // Counts only the pauses run while the queue is full at its 512 entries.
        if (MainWindow.run.activations.count == kActivationQueueSize) {
            ++handledWhileQueueFull;
        }
        window_test::calls.push_back("PauseAllSounds");
        return 0;
    };
    // 600 changes alternating off, on, off, ... while the pump dispatches.
    for (int i = 0; i < 600; ++i) {
        // Alternating states make every message a real change, so each one reaches PauseAllSounds.
        PostPlatformMessage(GetMainWindowHandle(), WM_ACTIVATE, i % 2 == 0 ? WA_INACTIVE : WA_ACTIVE, 0);
    }
    calls.clear();
    EXPECT_EQ(ProcessWindowMessages(), 0);
    // 88 were handled during the dispatch, 512 after it; each one was a change.
    EXPECT_EQ(handledWhileQueueFull, 88);
    EXPECT_EQ(window_test::CallsMatching({"PauseAllSounds"}).size(), 600u);
    EXPECT_EQ(MainWindow.run.activations.count, 0);
    // Message 599 is odd, hence WA_ACTIVE, so the window ends up active.
    EXPECT_EQ(IsWindowActive(), 1);
}

TEST_F(WindowTest, DeactivationPausesOutputAndActivationResumesIt) {
    Start();
    EXPECT_EQ(HandleActivationChange(WA_INACTIVE), 0);
    EXPECT_EQ(IsWindowActive(), 0);
    // A nonzero high word marks the activation as minimised, and the window stays inactive.
    EXPECT_EQ(HandleActivationChange(WA_ACTIVE | (1u << 16)), 0); // minimised: still inactive
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(HandleActivationChange(WA_ACTIVE), 0);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_EQ(window_test::CallsMatching({"PauseAllMovies", "PauseAllSounds(1)", "PauseAllSoftSoundPlayers(1)",
                                          "ResumeAllMovies", "PauseAllSounds(0)", "PauseAllSoftSoundPlayers(0)"}),
              (std::vector<std::string>{"PauseAllMovies", "PauseAllSounds(1)", "PauseAllSoftSoundPlayers(1)",
                                        "ResumeAllMovies", "PauseAllSounds(0)", "PauseAllSoftSoundPlayers(0)"}));

    // Running in background keeps output going.
    calls.clear();
    // With background running on, neither the inactivation nor the activation pauses or resumes
    // sounds.
    SetBackgroundRunEnabled(1);
    HandleActivationChange(WA_INACTIVE);
    HandleActivationChange(WA_ACTIVE);
    SetBackgroundRunEnabled(0);
    EXPECT_TRUE(window_test::CallsMatching({"PauseAllSounds(1)", "PauseAllSounds(0)"}).empty());
}

TEST_F(WindowTest, CloseRequestDestroysTheWindowAndThePumpReportsTheEnd) {
    Start();
    PostPlatformMessage(GetMainWindowHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(ProcessWindowMessages(), -1);
    EXPECT_EQ(MainWindow.run.ending, 4);
    EXPECT_EQ(MainWindow.run.windowDestroyed, 1);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    // Once the window is gone, every later pass still reports the end.
    EXPECT_EQ(ProcessWindowMessages(), -1);
    const std::string text = log_.Text();
    EXPECT_NE(text.find("ウインドウを閉じようとしています\n"), std::string::npos);
    EXPECT_NE(text.find("ソフトを終了する準備が整いました\n"), std::string::npos);
    EXPECT_EQ(EndLibrary(), 0);
}

std::vector<uint32_t> dialogMessages;

MessageResult RecordingDialogProc(PlatformWindow *, uint32_t message, WindowParam, MessageParam) {
    dialogMessages.push_back(message);
    return 0;
}

TEST_F(WindowTest, RegisteredDialogTakesItsMessagesBeforeThePump) {
    Start();
    ASSERT_EQ(RegisterPlatformWindowClass(u"VeskTestDialog", RecordingDialogProc), 0);
    PlatformWindowCreate create;
    create.className = u"VeskTestDialog";
    create.width = 40;
    create.height = 30;
    PlatformWindow *dialog = CreatePlatformWindow(create);
    ASSERT_NE(dialog, nullptr);
    dialogMessages.clear();
    // The window starts out active, so a change to inactive later is observable.
    ASSERT_EQ(MainWindow.run.active, 1);

    // Handled by the dialog: a deactivation addressed to it does not reach the pump's own handling.
    ASSERT_EQ(SetDialogWindowForMessages(dialog), 0);
    EXPECT_EQ(MainWindow.run.dialogWindow, dialog);
    // A private message number in the WM_USER range, which the dialog procedure just records.
    constexpr uint32_t kPing = 0x0400 + 7;
    PostPlatformMessage(dialog, kPing, 1, 2);
    PostPlatformMessage(dialog, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(dialogMessages, (std::vector<uint32_t>{kPing, WM_ACTIVATEAPP}));
    EXPECT_EQ(MainWindow.run.active, 1);
    // Both posted messages went to the dialog procedure, leaving the queue empty.
    EXPECT_EQ(PlatformQueuedMessageCount(), 0);

    // Without a dialog the same message is the pump's: the layer becomes inactive.
    ASSERT_EQ(SetDialogWindowForMessages(nullptr), 0);
    dialogMessages.clear();
    PostPlatformMessage(dialog, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    // Without a registered dialog the message still reaches the dialog's own procedure, but the
    // pump also acts on it and the window turns inactive.
    EXPECT_EQ(dialogMessages, std::vector<uint32_t>{WM_ACTIVATEAPP});
    EXPECT_EQ(MainWindow.run.active, 0);
    // Set back by hand so the end of the test runs with an active window.
    MainWindow.run.active = 1;
    DestroyPlatformWindow(dialog);
    UnregisterPlatformWindowClass(u"VeskTestDialog");
}

TEST_F(WindowTest, PumpPassRunsTheUpkeepInItsOrder) {
    Start();
    // A pending device change adds the ReopenSoundDevice step to the pass, which then clears the
    // flag.
    MainWindow.run.deviceChanged = 1;
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"DeletePlayEndedSounds", "ReleaseIdleTextures", "UpdateMusicHandles",
                                        "SetupJoypadsAgain", "UpdateKeyboardState(0)", "UpdatePadVibrationTimers",
                                        "ProcessNetworkUpkeep", "ReopenSoundDevice", "UpdateActiveKeyInput"}));
    EXPECT_EQ(MainWindow.run.deviceChanged, 0);
}

TEST_F(WindowTest, InactiveWindowHoldsThePumpUntilItIsActivatedAgain) {
    Start();
    HandleActivationChange(WA_INACTIVE);
    std::atomic<bool> pumpReturned{false};
    std::thread activator([&] {
        // After 60 ms the pump must still be held by the inactive wait; the posted activation then
        // releases it.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_FALSE(pumpReturned.load());
        PostPlatformMessage(GetMainWindowHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
    });
    calls.clear();
    EXPECT_EQ(ProcessWindowMessages(), 0);
    pumpReturned = true;
    activator.join();
    EXPECT_EQ(IsWindowActive(), 1);
    // The wait did the inactive upkeep before the activation resumed the sounds.
    const auto seen = window_test::CallsMatching({"ProcessNetworkUpkeep", "PauseAllSounds(0)"});
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), "ProcessNetworkUpkeep");
    // The activation resumes sounds exactly once, after the inactive upkeep has run.
    EXPECT_EQ(window_test::CallsMatching({"PauseAllSounds(0)"}).size(), 1u);
}

// The pause asks its check as it holds the program; once the check answers
// true the pause ends for good, as if the program ran in the background.
TEST_F(WindowTest, InactivePauseEndsForGoodWhenItsCheckSaysSo) {
    Start();
    HandleActivationChange(WA_INACTIVE);
    static std::atomic<int> asked;
    asked = 0;
    // The check answers true on its third call.
    SetInactivePauseCheck([] { return ++asked == 3; });
    std::atomic<bool> done{false};
    // Should the check not end the pause, an activation does after 3 s.
    std::thread activator([&] {
        // Polls for up to 300 × 10 ms, about 3 s, and gives up early once the main thread sets
        // done.
        for (int i = 0; i < 300 && !done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!done.load()) {
            PostPlatformMessage(GetMainWindowHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
        }
    });
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(asked.load(), 3);
    EXPECT_EQ(IsWindowActive(), 0);
    // Nothing holds the program any more.
    EXPECT_EQ(ProcessWindowMessages(), 0);
    // Neither a pump pass nor a direct wait asks the check again after it ended the pause.
    EXPECT_EQ(WaitWhileInactive(), 0);
    EXPECT_EQ(asked.load(), 3);
    done = true;
    activator.join();
    SetInactivePauseCheck(nullptr);
    HandleActivationChange(WA_ACTIVE);
}

// Headless (the offscreen or dummy video driver) the window gets no focus
// loss and cannot be minimised, so the inactive pause, which only a person
// could end, never holds a run there.
TEST_F(WindowTest, AHeadlessWindowNeverBecomesInactive) {
    ASSERT_FALSE(CanAnswerMessageBoxes()) << "the window tests run headless (SDL_VIDEODRIVER=offscreen)";
    Start();
    // None of these show states deactivates or minimises a headless window, and none makes the
    // wait block.
    for (int show : {SW_MINIMIZE, SW_HIDE, SW_SHOW, SW_MINIMIZE}) {
        ShowPlatformWindow(GetMainWindowHandle(), show);
        EXPECT_EQ(ProcessWindowMessages(), 0) << show;
        EXPECT_EQ(IsWindowActive(), 1) << show;
        EXPECT_EQ(MainWindow.run.minimised, 0) << show;
        EXPECT_EQ(WaitWhileInactive(), 0) << show;
    }
    ShowPlatformWindow(GetMainWindowHandle(), SW_SHOW);
}

TEST_F(WindowTest, InactiveWindowDoesNotWaitWhenRunningInBackgroundOrEnding) {
    Start();
    HandleActivationChange(WA_INACTIVE);
    SetBackgroundRunEnabled(1);
    EXPECT_EQ(ProcessWindowMessages(), 0);
    SetBackgroundRunEnabled(0);
    // While the library ends, the wait gives up after ten cycles.
    MainWindow.run.ending = 1;
    calls.clear();
    EXPECT_EQ(ProcessWindowMessages(), 0);
    EXPECT_EQ(window_test::CallsMatching({"ProcessNetworkUpkeep"}).size(), 11u); // 10 waits + the pass
    MainWindow.run.ending = 0;
    HandleActivationChange(WA_ACTIVE);
}

TEST_F(WindowTest, DeviceChangeAndSystemLoopMessages) {
    Start();
    Send(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
    EXPECT_EQ(MainWindow.run.deviceChanged, 1);
    // Screensaver and monitor-power commands return 1, so they are not passed on.
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_SCREENSAVE), 1);
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_MONITORPOWER), 1);
    Send(WM_ENTERSIZEMOVE, 0);
    // Entering the size/move loop counts as inactive until the loop is left.
    EXPECT_EQ(IsWindowActive(), 0);
    EXPECT_EQ(MainWindow.run.inSystemLoop, 1);
    Send(WM_EXITSIZEMOVE, 0);
    EXPECT_EQ(IsWindowActive(), 1);
    EXPECT_EQ(Send(WM_SYSCHAR, 'f'), 0);
    EXPECT_EQ(MainWindow.run.lastSystemChar, static_cast<uint32_t>('f'));
}

} // namespace

namespace {

TEST_F(WindowTest, ClipboardReadsItsByteSizeAndCopiesBounded) {
    Start();
    ASSERT_EQ(WriteClipboardUnicode(u"クリップ board"), 0);
    // The size is in bytes: 10 UTF-16 units plus the terminator, times 2, gives 22.
    EXPECT_EQ(ReadClipboardUnicode(nullptr, 0), (10 + 1) * 2); // ten units and the terminator
    char16_t buffer[32] = {};
    // sizeof buffer is 64 bytes, room for the full text.
    EXPECT_EQ(ReadClipboardUnicode(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::u16string(buffer), u"クリップ board");
    char16_t small[5] = {u'x', u'x', u'x', u'x', u'x'};
    // 8 bytes hold 4 units: three characters plus the terminator. small[4] stays untouched, which
    // shows the copy stays within the given size.
    EXPECT_EQ(ReadClipboardUnicode(small, 8), 0);
    EXPECT_EQ(std::u16string(small), u"クリッ");
    EXPECT_EQ(small[4], u'x');
    // A negative size is refused with -1.
    EXPECT_EQ(ReadClipboardUnicode(small, -1), -1);
}

TEST(Clipboard, AWriteThatCannotReachTheClipboardFails) {
    // A plain test starts nothing, so there is no video and no clipboard to write to.
    ASSERT_FALSE(IsPlatformVideoStarted()); // no window system: no clipboard
    EXPECT_EQ(WriteClipboardUnicode(u"text"), -1);
    EXPECT_EQ(SetClipboardText(u"text"), -1);
}

// The folders are made outside the exiting process, which never removes them.
TEST(LibraryErrorExit, LogsTheTextEndsTheLayerAndExitsWithMinusOne) {
    TempFolder folder;
    LogCapture log;
    // The statement runs in a forked child. Exit code 255 is what -1 becomes as an exit status,
    // and the text must appear on the child's standard error.
    EXPECT_EXIT(
        {
            setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
            ResetLayerServices();
            InitLibrary();
            LibraryErrorExitWide(u"致命的なエラー");
        },
        testing::ExitedWithCode(255), "致命的なエラー");
}

TEST(LibraryErrorExit, FatalErrorsOfTheRuntimeBaseGoThroughIt) {
    TempFolder folder;
    EXPECT_EXIT(
        {
            setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
            ResetLayerServices();
            InitLibrary();
            FatalErrorPrintf(u"heap broken %d", 7);
        },
        testing::ExitedWithCode(255), "heap broken 7");
}

} // namespace
