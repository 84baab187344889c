/*
 * These tests cover starting and ending the library under WindowTest, which fakes every layer,
 * records each call by name and captures the log. They check the order of start and end steps and
 * of log lines, and refusal when the instance lock is held in this process or by a second process.
 * They also check the graphics, model and 24-bit failure paths, video started ahead of the
 * library, and the full-screen display-mode check. Each test leaves cleanup to the fixture's
 * TearDown, which runs EndLibrary.
 */
#include "rezov/window/library_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/sdl_window.h"
#include "rezov/window/window_mode.h"
#include "window_fixture.h"

// Needed to copy this process's environment into the spawned child.
extern char **environ;

namespace {

using window_test::calls;
using window_test::WindowTest;

// Positions of each needle in the text, in the order given; fails the test
// when one is missing or out of order.
void ExpectInOrder(const std::string &text, const std::vector<std::string> &needles) {
    // Each search starts just past the previous match, so the needles must appear in the given
    // order. For example, text "ab" with needles {"b","a"} finds "b" at 1, then searches for "a"
    // from 2 and fails.
    size_t from = 0;
    for (const std::string &needle : needles) {
        const size_t at = text.find(needle, from);
        // A fatal assertion here only returns from this helper; the calling test goes on.
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << needle << "\nlog:\n" << text;
        from = at + needle.size();
    }
}

TEST_F(WindowTest, StartsAndEndsHeadlessWithItsLogLinesAndSteps) {
    // The end sequence is expected to restore the working folder, so the folder is saved here and
    // changed below to prove the restore.
    const auto folderBefore = std::filesystem::current_path();
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(LibraryInitialised, 1);
    EXPECT_EQ(LibraryStarting, 0);
    EXPECT_NE(GetMainWindowHandle(), nullptr);
    EXPECT_EQ(GetPlatformWindowTitle(GetMainWindowHandle()), u"ReZov");
    EXPECT_EQ(calls,
              (std::vector<std::string>{"InitializeInput", "InitSoundDecoders", "InitSoundSystem",
                                        "InitBaseImageSystem", "InitSoftImages", "InitMovieSystem", "InitGraphics",
                                        "InitializeCharInputBuffer", "InitializeModelSystem", "InitializeDuze2D"}));
    // The "|" separator comes before each log entry, so every needle that starts with "|" can only
    // match at the beginning of a line.
    const std::string started = log_.Text("|");
    ExpectInOrder(started, {
                               "|DIduzirの初期化処理開始\n",
                               "|\tシステムの情報を出力します\n",
                               "|\t\tDIduzir Ver3.24e\n",
                               "|\t\t論理プロセッサの数 : ",
                               "|\t\tＯＳ  ",
                               "|\tＣＯＭの初期化... 成功\n",
                               "|\tメモリ総量:",
                               "|\tソフトの二重起動検査... 二重起動はされていませんでした\n",
                               "|\tウインドウクラスを登録します... 登録に成功しました\n",
                               "|\tウインドウモード起動用のウインドウを作成します\n",
                               "|\tウインドウ矩形 ( ",
                               "|\tウインドウの作成に成功しました\n",
                               "|\tウインドウを表示します\n",
                               "|\tＩＭＥを無効にしました\n",
                               "|DIduzirの初期化処理終了\n",
                           });

    // Start-up calls are cleared so only the end sequence's calls remain for the order check.
    calls.clear();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(LibraryInitialised, 0);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    EXPECT_EQ(std::filesystem::current_path(), folderBefore);
    std::vector<std::string> endSteps;
    for (const std::string &call : calls) {
        // rfind with position 0 is a prefix test. Filtering keeps any other recorded calls, such
        // as pauses, out of the compared order.
        if (call.rfind("Terminate", 0) == 0 || call == "DeleteAllSoftImages" || call == "ReleaseCurrentMusic") {
            endSteps.push_back(call);
        }
    }
    EXPECT_EQ(endSteps, (std::vector<std::string>{"DeleteAllSoftImages", "TerminateDuze2D", "ReleaseCurrentMusic",
                                                  "TerminateModelSystem", "TerminateGraphics",
                                                  "TerminateBaseImageSystem", "TerminateSoftImages",
                                                  "TerminateMovieSystem", "TerminateInput", "TerminateImeUiElementSink",
                                                  "TerminateSoundSystem", "TerminateSoundDecoders"}));
    // The log still holds the start lines, so the end lines must follow the start's last line.
    ExpectInOrder(log_.Text("|"),
                  {"|DIduzirの初期化処理終了\n", "|ウィンドウ関連の終了処理... ", "ウインドウを閉じようとしています\n",
                   "ソフトを終了する準備が整いました\n", "完了\n", "|ＣＯＭを終了... 完了\n"});
}

TEST_F(WindowTest, SecondInitRunsNothingAndEndBeforeStartIsHarmless) {
    // An end before any start returns 0.
    EXPECT_EQ(EndLibrary(), 0);
    ASSERT_EQ(InitLibrary(), 0);
    calls.clear();
    EXPECT_EQ(InitLibrary(), 0);
    // A second start while the library is already initialised makes no layer calls at all.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(EndLibrary(), 0);
    // The layer starts again after an end.
    EXPECT_EQ(InitLibrary(), 0);
    EXPECT_NE(GetMainWindowHandle(), nullptr);
}

TEST_F(WindowTest, StartIsRefusedWhileAnotherProgramHoldsTheInstanceLock) {
    // flock locks belong to an open file description, so this separate open conflicts with the
    // library's own lock even inside the same process. That lets it stand in for another program.
    const std::string path = InstanceLockPath(u"E710555F");
    const int holder = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_EQ(LibraryInitialised, 0);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    EXPECT_EQ(MainWindow.run.windowEnd, 1);
    ExpectInOrder(log_.Text("|"), {"|\tソフトの二重起動検査... 二重起動されています、ソフトを終了します\n",
                                   "|DIduzirの初期化処理失敗\n"});
    // Closing the descriptor releases the flock.
    close(holder);
    // Once the other program is gone the start goes through.
    EXPECT_EQ(InitLibrary(), 0);
}

TEST_F(WindowTest, SecondProcessIsRefusedWhileTheFirstRuns) {
    ASSERT_EQ(InitLibrary(), 0);
    // /proc/self/exe re-runs this same test binary, filtered down to the child test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> arguments = {self, "--gtest_filter=WindowChild.StartIsRefused"};
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The inherited entries include XDG_RUNTIME_DIR as set by the fixture, so the child resolves
    // the same lock folder as this process.
    std::vector<std::string> environment = {"VESK_TEST_CHILD=1"};
    for (char **entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char *> envp;
    for (std::string &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child's exit code is 0 only when its expectations passed, that is, when its start was
    // refused.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the second process was not refused";
    EXPECT_EQ(ProcessWindowMessages(), 0);
}

// Runs only as the child of the test above: the start must fail.
TEST(WindowChild, StartIsRefused) {
    // This is a plain TEST, not the fixture, so XDG_RUNTIME_DIR stays as inherited from the parent
    // and the lock path matches the parent's held lock.
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_EQ(MainWindow.run.windowEnd, 1);
}

TEST_F(WindowTest, GraphicsStartFailureFailsTheStart) {
    // This makes the fake InitGraphics return -1.
    window_test::graphicsStartResult = -1;
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_EQ(LibraryInitialised, 0);
    EXPECT_EQ(LibraryStarting, 0);
    // InitGraphics being the last call shows that no later start step and no end step ran after
    // the failure.
    EXPECT_EQ(calls.back(), "InitGraphics");
    ExpectInOrder(log_.Text("|"), {"|\tウインドウの作成に成功しました\n", "|DIduzirの初期化処理失敗\n"});
    // A failed start leaves its steps in place for the caller to end the
    // process; this test process goes on, so it runs the end sequence itself.
    EXPECT_NE(GetMainWindowHandle(), nullptr);
    // Forcing the flag makes EndLibrary treat the layer as started, so it tears down the window
    // the failed start left behind.
    LibraryInitialised = 1;
    EndLibrary();
}

TEST_F(WindowTest, ModelStartFailureRunsTheWholeEndSequence) {
    window_test::modelStartResult = -1;
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_EQ(LibraryInitialised, 0);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    // After the model start fails, the end sequence runs through to its final step,
    // TerminateSoundDecoders.
    EXPECT_EQ(window_test::CallsMatching({"InitializeModelSystem", "TerminateModelSystem", "TerminateSoundDecoders"}),
              (std::vector<std::string>{"InitializeModelSystem", "TerminateModelSystem", "TerminateSoundDecoders"}));
    // The end sequence closed the log; the failure line starts it anew.
    EXPECT_EQ(log_.Text("|"), "|DIduzirの初期化処理失敗\n");
}

TEST_F(WindowTest, A24BitRequestFailsWithItsMessage) {
    // This override replaces the fixture's fake after InstallRecordingServices. The empty calls
    // list below shows the refusal comes before any layer starts.
    GraphicsLayer.GetScreenColourBits = [] { return 24; };
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_EQ(LibraryStarting, 0);
    EXPECT_TRUE(calls.empty());
    ExpectInOrder(log_.Text("|"),
                  {"|DIduzirの初期化処理開始\n", "|\tDIduzirは２４ビットカラーモードに対応していません\n",
                   "|DIduzirの初期化処理失敗\n"});
}

// Video started ahead of the library serves the display queries before the
// start without being started again for each, is taken over by the library,
// and ends with its end, or at once when the start fails.
TEST_F(WindowTest, VideoStartedAheadIsSharedWithTheLibraryAndEndsWithIt) {
    ASSERT_FALSE(IsPlatformVideoStarted());
    ASSERT_EQ(StartLibraryVideoAhead(), 0);
    EXPECT_TRUE(IsPlatformVideoStarted());
    { const PlatformVideoScope query; }
    EXPECT_TRUE(IsPlatformVideoStarted());
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(StartLibraryVideoAhead(), 0); // the library runs: nothing changes
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_FALSE(IsPlatformVideoStarted());

    // The second half checks that a failed start also stops the video that was started ahead.
    GraphicsLayer.GetScreenColourBits = [] { return 24; };
    ASSERT_EQ(StartLibraryVideoAhead(), 0);
    EXPECT_EQ(InitLibrary(), -1);
    EXPECT_FALSE(IsPlatformVideoStarted());
}

// Full screen with a display-mode kind checks the requested mode first.
struct ModeCheck {
    // The value that IsHardwareRendering returns for this case.
    int hardware;
    // The requested screen size and the colour depth reported before any request.
    int32_t width, height, bits;
    // The SetScreenSizeAndDepth requests the case expects, each written as "WxHxB".
    std::vector<std::string> expectedRequests;
};

class FullScreenModeCheck : public WindowTest, public testing::WithParamInterface<ModeCheck> {};

TEST_P(FullScreenModeCheck, FallsBackFrom16BitsOnlyUnderHardwareRendering) {
    // The service lambdas have no captures and reach this state only through statics, so it is
    // reset for each parameter.
    static std::vector<std::string> requests;
    static ModeCheck check;
    requests.clear();
    check = GetParam();
    GraphicsLayer.GetFullScreenKind = [] { return 2; };
    GraphicsLayer.IsHardwareRendering = [] { return check.hardware; };
    GraphicsLayer.GetScreenColourBits = [] { return check.bits; };
    GraphicsLayer.GetScreenSizeSetting = [](int32_t *width, int32_t *height) {
        *width = check.width;
        *height = check.height;
        return 0;
    };
    GraphicsLayer.SetScreenSizeAndDepth = [](int32_t width, int32_t height, int32_t bits, int32_t) {
        requests.push_back(std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bits));
        // A request updates the reported depth, so later reads of the colour bits see the new
        // value.
        check.bits = bits;
        return 0;
    };
    GraphicsLayer.GetDisplayModeCount = [](int) { return 2; };
    // Only two modes are listed: 640x480 and 800x600, both 32-bit.
    GraphicsLayer.GetDisplayMode = [](int mode, int, DisplayModeRecord *record) {
        *record = mode == 0 ? DisplayModeRecord{640, 480, 32, 60} : DisplayModeRecord{800, 600, 32, 60};
        return 0;
    };
    MainWindow.settings.windowMode = 0;
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(requests, check.expectedRequests);
    const std::string text = log_.Text();
    // Only the 800x600 case matches a listed mode straight away, so the "no supported mode" line
    // is missing from the log only for that case.
    const bool listedAtOnce = check.width == 800;
    EXPECT_EQ(text.find("対応している画面モードなし") == std::string::npos, listedAtOnce) << text;
}

// Traced cases: 640x480 at 16 bits under hardware rendering matches no mode and falls back to a
// 640x480x32 request. The same size under software rendering makes no request. 800x600x32 matches
// a mode and needs none. 1024x768 matches no mode and gets no request.
INSTANTIATE_TEST_SUITE_P(Requests, FullScreenModeCheck,
                         testing::Values(ModeCheck{1, 640, 480, 16, {"640x480x32"}}, ModeCheck{0, 640, 480, 16, {}},
                                         ModeCheck{1, 800, 600, 32, {}}, ModeCheck{1, 1024, 768, 16, {}}));

} // namespace
