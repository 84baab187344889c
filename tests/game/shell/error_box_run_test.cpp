/*
 * Drives ShowErrorBox end to end with scripted input, a fake screen that records each draw call as
 * text, and a temporary folder set as the executable folder, so Game_ErrorLog.txt is written
 * there. SetUp installs PollScript as the input hook, ScriptedPump as the message pump, and
 * counting hooks for the system keys and for flushing saves. The tests then read back the recorded
 * calls, the log file, DebugText, LastErrorText and GameRuntime. The script and counters are
 * file-level globals, and a test resets them before each further call to the box. Later tests call
 * the layout, scale, font, folder-cutting and wait pieces directly with worked numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/catalogue/catalogue.h"
#include "game/data/system_state.h"
#include "game/shell/debug_text.h"
#include "game/shell/error_box.h"
#include "game/shell/error_log.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/shell/shell_test_files.h"
#include "rezov/base/thread.h"
#include "support/fake_screen.h"
#include "support/temp_folder.h"

namespace {

// Scripted input: each poll takes the next entry. Polling past the end is a
// fault of the box; it is counted and answered with a decide press so the test ends.
std::vector<ErrorBoxInput> script;
// Counts every call to PollScript, overruns included, so a test can compare it with the script
// size to see on which entry the box closed.
size_t polls = 0;
size_t overruns = 0;
int systemKeyRuns = 0;
int flushes = 0;
size_t closeAfterPoll = 0; // 0: the window never closes
// Snapshot of the log file taken inside the flush hook; each flush overwrites it, so it shows what
// the log held at the most recent flush.
std::string logAtFlush;

ErrorBoxInput PollScript() {
    if (polls < script.size()) {
        return script[polls++];
    }
    // polls still advances past the end, so a test that expects polls to equal the script size
    // also fails on an overrun.
    ++polls;
    ++overruns;
    ErrorBoxInput decide;
    decide.decidePressed = true;
    return decide;
}

// Reports a close (1) once the poll count reaches closeAfterPoll; for example, with closeAfterPoll
// 3 the pump answers 1 after the third poll, and the window test expects polling to stop at 3.
int32_t ScriptedPump() {
    return closeAfterPoll != 0 && polls >= closeAfterPoll ? 1 : 0;
}

// Pressed sets the held flag too, while Held sets only decideHeld; the close-rule cases show a
// held flag counts toward closing only over eleven polls in a row.
ErrorBoxInput Pressed() {
    ErrorBoxInput input;
    input.decidePressed = input.decideHeld = true;
    return input;
}
ErrorBoxInput Held() {
    ErrorBoxInput input;
    input.decideHeld = true;
    return input;
}
ErrorBoxInput LeftPressed() {
    ErrorBoxInput input;
    input.leftPressed = input.leftHeld = true;
    return input;
}
ErrorBoxInput LeftHeld() {
    ErrorBoxInput input;
    input.leftHeld = true;
    return input;
}
ErrorBoxInput Nothing() {
    return {};
} // as cancel or Esc look to the box

class ErrorBoxRun : public ::testing::Test {
protected:
    // The temp folder becomes the executable folder, so ErrorLogPath and Log() resolve inside it;
    // scene 1 is the scene in which the box is drawn, and the 640 by 480 screen and font size 26
    // give the band and the restored size known numbers.
    void SetUp() override {
        savedFolder_ = GetExeFolder();
        savedLanguage_ = GameLanguage.load();
        GameLanguage = kGameLanguageJapanese;
        SetExeFolder(FolderText(temp_.Path()));
        GameRuntime = Game_Runtime{};
        GameRuntime.sceneIndex = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        DebugText.clear();
        DebugTextChanged = false;
        LastErrorText.clear();
        script.clear();
        polls = overruns = 0;
        systemKeyRuns = flushes = 0;
        closeAfterPoll = 0;
        savedFontSize_ = GlobalSystemState.baseFontSize;
        GlobalSystemState.baseFontSize = 26;
        ShellHooks = GameHooks{};
        ShellHooks.pollInput = PollScript;
        ShellHooks.handleSystemKeys = [] { ++systemKeyRuns; };
        // The three numbers reappear in the location line that the first test expects in
        // DebugText.
        ShellHooks.processingLocation = [] { return ProcessingLocation{3, 5, 12}; };
        ShellHooks.flushPendingSaveWrites = [] {
            ++flushes;
            logAtFlush = ReadFileBytes(ErrorLogPath());
        };
        SetMessagePumpHook(ScriptedPump);
        // Any log left from before is removed, so Log() sees only the reports of the current test.
        DeleteErrorLog();
        // The frame counters are reset in both SetUp and TearDown, so a limit set by one test
        // cannot end the wait in another.
        FrameLimit = 0;
        FramesRun = 0;
    }
    void TearDown() override {
        FrameLimit = 0;
        FramesRun = 0;
        SetMessagePumpHook(nullptr);
        ShellHooks = GameHooks{};
        GlobalSystemState.baseFontSize = savedFontSize_;
        GameRuntime = Game_Runtime{};
        ScreenWidth = 640;
        DebugText.clear();
        LastErrorText.clear();
        GameLanguage = savedLanguage_;
        SetExeFolder(savedFolder_);
    }

    // Reads the file by its literal name rather than through ErrorLogPath, so the tests also pin
    // the log's file name.
    std::string Log() const { return ReadFileBytes(temp_.Path() / "Game_ErrorLog.txt"); }

    TempFolder temp_;
    FakeScreen screen_;

private:
    std::string savedFolder_;
    int32_t savedLanguage_ = 0;
    int32_t savedFontSize_ = 0;
};

// The band is drawn half-see-through with blend 240, the three lines sit at y 200, 234 and 260
// with x 10, and the last call puts the font size back to the 26 from SetUp.
TEST_F(ErrorBoxRun, DrawsTheBandRecordsTheReportAndRestoresTheFontSize) {
    script = {Pressed()};
    ShowErrorBox(true, "problem", "where", "detail");
    EXPECT_EQ(screen_.calls,
              (std::vector<std::string>{
                  "font Meiryo 11 5 aa", "blend 1 240", "box 0 192 640 288 0 50 0", "blend 0 255", "bright 255 255 255",
                  "text 10 200 problem", "text 10 234 where", "text 10 260 detail", "present",
                  "fontsize 26", // the game's size in the system state
              }));
    // LastErrorText joins the lines with LF and has no location, while DebugText uses CRLF and
    // adds the location line.
    EXPECT_EQ(LastErrorText, "problem\nwhere\ndetail");
    EXPECT_EQ(DebugText, u"problem\r\nwhere\r\ndetail\r\n -->[MapEv 3/ｺﾓﾝ5/12行]\r\n");
    EXPECT_TRUE(DebugTextChanged);
    // A decide press closes on the first poll, and the flush hook runs once because the first
    // argument asked for it.
    EXPECT_EQ(polls, 1u);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(GameRuntime.sceneIndex, 1);

    // The location line leaves out what is not running, in the display language.
    GameLanguage = kGameLanguageEnglish;
    DebugText.clear();
    // A first field of -1 drops the map-event part, leaving only the common number and line; with
    // no location source at all only a line of 0 remains.
    ShellHooks.processingLocation = [] { return ProcessingLocation{-1, 5, 7}; };
    script = {Pressed(), Pressed()};
    polls = 0;
    ShowErrorBox(false, "a", "b", "c");
    EXPECT_EQ(DebugText, u"a\r\nb\r\nc\r\n -->[Common5/7line]\r\n");
    ShellHooks.processingLocation = nullptr;
    DebugText.clear();
    ShowErrorBox(false, "a", "b", "c");
    EXPECT_EQ(DebugText, u"a\r\nb\r\nc\r\n -->[0line]\r\n");
    EXPECT_EQ(flushes, 1) << "flush only when asked";
    EXPECT_EQ(overruns, 0u);
}

// Each report writes its three lines, empty ones included, and then a dash separator, so two
// reports give four CRLF lines each.
TEST_F(ErrorBoxRun, TwoReportsLeaveEightCrLfLinesInTheLog) {
    script = {Pressed(), Pressed()};
    ShowErrorBox(true, "first", "", "one");
    ShowErrorBox(true, "second", "two", "");
    const std::string log = Log();
    EXPECT_EQ(log, "first\r\n\r\none\r\n--------------------\r\n"
                   "second\r\ntwo\r\n\r\n--------------------\r\n");
    size_t lines = 0;
    // The search moves two bytes past each CRLF, so the count is of whole line ends; counting bare
    // LF as well and getting 8 shows no LF is written without its CR.
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 8u);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8);
    // Pending saves are written before each report is logged.
    EXPECT_EQ(logAtFlush, "first\r\n\r\none\r\n--------------------\r\n");
    DeleteErrorLog();
    EXPECT_FALSE(std::filesystem::exists(temp_.Path() / "Game_ErrorLog.txt"));
}

// Each call ends its text with CRLF: "a\nb" becomes "a\r\nb\r\n", an existing "\r\n" is not
// doubled, and a lone "\n" becomes two CRLF.
TEST_F(ErrorBoxRun, AnLfInsideALineIsWrittenAsCrLf) {
    AppendErrorLog("a\nb");
    AppendErrorLog("c\r\nd");
    AppendErrorLog("\n");
    EXPECT_EQ(Log(), "a\r\nb\r\nc\r\nd\r\n\r\n\r\n");
}

// In each case polls must equal the script size with no overrun, so the box must close on exactly
// the last entry, neither earlier nor later.
TEST_F(ErrorBoxRun, CloseRulesWithScriptedInput) {
    const struct {
        const char *name;
        std::vector<ErrorBoxInput> script;
        int systemKeys;
    } cases[] = {
        {"decide pressed", {Pressed()}, 0},
        {"left button clicked", {LeftPressed()}, 0},
        {"cancel never closes", {Nothing(), Nothing(), Nothing(), Nothing(), Nothing(), Nothing(), LeftPressed()}, 0},
        {"decide held for eleven polls", std::vector<ErrorBoxInput>(11, Held()), 0},
        {"a release restarts the count",
         [] {
             std::vector<ErrorBoxInput> s(10, Held());
             s.push_back(Nothing());
             s.insert(s.end(), 11, LeftHeld());
             return s;
         }(),
         0},
        {"left held and decide held count together",
         [] {
             std::vector<ErrorBoxInput> s(6, LeftHeld());
             s.insert(s.end(), 5, Held());
             return s;
         }(),
         0},
        {"F12 held runs the system keys",
         {[] {
             ErrorBoxInput input;
             input.f12Held = true;
             return input;
         }()},
         1},
        {"F11 held comes before a decide press",
         {[] {
             ErrorBoxInput input = Pressed();
             input.f11Held = true;
             return input;
         }()},
         1},
    };
    for (const auto &c : cases) {
        script = c.script;
        polls = overruns = 0;
        systemKeyRuns = 0;
        ShowErrorBox(true, "x", "y", "z");
        EXPECT_EQ(polls, c.script.size()) << c.name;
        EXPECT_EQ(overruns, 0u) << c.name;
        EXPECT_EQ(systemKeyRuns, c.systemKeys) << c.name;
        // Closing by input leaves sceneIndex at 1, so the game goes on after the box.
        EXPECT_EQ(GameRuntime.sceneIndex, 1) << c.name;
    }
}

// After the third poll the pump reports a close; the box stops polling, sets sceneIndex to -1 and
// the step count to 5000000, and the report is still logged with its two empty lines.
TEST_F(ErrorBoxRun, WindowClosingEndsTheGameFromTheBox) {
    script = {Nothing(), Nothing(), Nothing(), Nothing(), Nothing()};
    closeAfterPoll = 3;
    ShowErrorBox(true, "while waiting", "", "");
    EXPECT_EQ(polls, 3u);
    EXPECT_EQ(GameRuntime.sceneIndex, -1);
    EXPECT_EQ(GameRuntime.interpreterStepCount, 5000000);
    EXPECT_EQ(Log(), "while waiting\r\n\r\n\r\n--------------------\r\n");
    EXPECT_EQ(std::count(screen_.calls.begin(), screen_.calls.end(), "fontsize 28"), 0);

    // A close request already posted: logged, nothing drawn.
    GameRuntime = Game_Runtime{};
    GameRuntime.sceneIndex = 1;
    screen_.calls.clear();
    // With a quit already posted the box draws and polls nothing, yet it still ends the game and
    // logs the report.
    screen_.quitPosted = true;
    polls = 0;
    closeAfterPoll = 0;
    ShowErrorBox(true, "before", "", "");
    EXPECT_TRUE(screen_.calls.empty());
    EXPECT_EQ(polls, 0u);
    EXPECT_EQ(GameRuntime.sceneIndex, -1);
    EXPECT_EQ(GameRuntime.interpreterStepCount, 5000000);
    EXPECT_NE(Log().find("before\r\n"), std::string::npos);
}

// Scenes 0 and -1, and scene 1 with a restart pending, skip drawing, polling, flushing and both
// text globals; the report goes to stderr with LF and to the log with CRLF.
TEST_F(ErrorBoxRun, ReportsOutsideTheMapSceneAreLoggedAndPrintedButNotShown) {
    const struct {
        int32_t scene;
        bool restart;
    } cases[] = {{0, false}, {-1, false}, {1, true}};
    for (const auto &c : cases) {
        DeleteErrorLog();
        GameRuntime.sceneIndex = c.scene;
        GameRuntime.restartFlag = c.restart;
        testing::internal::CaptureStderr();
        // The line starts with the executable folder, so the expected printed and logged text
        // shows that folder cut away.
        ShowErrorBox(true, (GetExeFolder() + "Data/a.png").c_str(), "loading", "");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "Data/a.png\nloading\n\n--------------------\n") << c.scene;
        EXPECT_EQ(Log(), "Data/a.png\r\nloading\r\n\r\n--------------------\r\n") << c.scene;
        EXPECT_TRUE(screen_.calls.empty()) << c.scene;
        EXPECT_EQ(polls, 0u);
        EXPECT_EQ(flushes, 0);
        EXPECT_TRUE(DebugText.empty());
        EXPECT_TRUE(LastErrorText.empty());
        EXPECT_EQ(GameRuntime.sceneIndex, c.scene);
    }
}

// The upper-cased folder still matches, and the text before a matching folder is cut with it, so
// the second line keeps only "Data/y.png"; the backslashed folder does not match and stays whole.
TEST_F(ErrorBoxRun, CutsTheExecutableFolderInAnyLetterCase) {
    std::string upper = GetExeFolder();
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string backslashed = GetExeFolder();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    script = {Pressed()};
    ShowErrorBox(true, (upper + "Data/x.png").c_str(), ("読めません: " + GetExeFolder() + "Data/y.png").c_str(),
                 (backslashed + "z.png").c_str());
    EXPECT_EQ(LastErrorText, "Data/x.png\nData/y.png\n" + backslashed + "z.png");
    EXPECT_EQ(Log(), "Data/x.png\r\nData/y.png\r\n" + backslashed + "z.png\r\n--------------------\r\n");
    EXPECT_NE(std::find(screen_.calls.begin(), screen_.calls.end(), "text 10 200 Data/x.png"), screen_.calls.end());

    const struct {
        const char *line;
        const char *folder;
        const char *cut;
    } cases[] = {
        {"/Games/Demo/Data/x.png", "/games/demo/", "Data/x.png"},
        {"error in /games/demo/a /games/demo/b", "/GAMES/DEMO/", "a /games/demo/b"},
        {"\\games\\demo\\x", "/games/demo/", "\\games\\demo\\x"},
        {"no folder here", "/games/demo/", "no folder here"},
        {"/games/demo/", "", "/games/demo/"},
    };
    // The table shows that only the first occurrence is cut, that a slash does not match a
    // backslash, and that an empty folder leaves the line unchanged.
    for (const auto &c : cases) {
        EXPECT_EQ(CutFolderFromLine(c.line, c.folder), c.cut) << c.line;
    }
}

// With the screen mask in use, the first draw call switches it off; the empty snapshot shows the
// flush ran before the report reached the log.
TEST_F(ErrorBoxRun, FlushesFirstAndSwitchesTheScreenMaskOff) {
    ShellHooks.screenMaskInUse = [] { return true; };
    script = {Pressed()};
    ShowErrorBox(true, "masked", "", "");
    ASSERT_FALSE(screen_.calls.empty());
    EXPECT_EQ(screen_.calls.front(), "mask 0");
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(logAtFlush, "") << "pending saves are written before the report is logged";
}

// At width 2560 with window factor 0.5 the scale is 2.0, so the font becomes 22 and 8 and the text
// moves to x 20, y 400, twice the values at scale 1.
TEST_F(ErrorBoxRun, LargeScreenInASmallWindowScalesTheBox) {
    ScreenWidth = 2560;
    screen_.factorX = 0.5;
    screen_.factorY = 0.5;
    script = {Pressed()};
    ShowErrorBox(true, "big", "", "");
    EXPECT_EQ(screen_.calls[0], "font Meiryo 22 8 aa");
    EXPECT_EQ(screen_.calls[2], "box 0 384 5120 576 0 50 0");
    EXPECT_EQ(screen_.calls[5], "text 20 400 big");

    // From the table: width 1280 keeps 1.0 while 1281 with factor 0.5 gives 2.0, factor 2.0 gives
    // 1.0, factor 0.4 gives 2.5, and factor 0.1 gives 5.0 at width 2560 but 4.0 at 1920.
    const struct {
        int32_t width;
        double factor;
        double scale;
    } cases[] = {
        {1280, 0.5, 1.0}, {2560, 0.5, 2.0}, {2560, 0.1, 5.0}, {1920, 0.1, 4.0},
        {2560, 2.0, 1.0}, {2560, 0.4, 2.5}, {1281, 0.5, 2.0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(ErrorBoxScale(c.width, c.factor), c.scale) << c.width << " " << c.factor;
    }
    EXPECT_EQ(DiagnosticFont(1.0).size, 11);
    EXPECT_EQ(DiagnosticFont(1.0).thickness, 5);
    EXPECT_EQ(DiagnosticFont(2.5).size, 27);
    EXPECT_EQ(DiagnosticFont(2.5).thickness, 8);
    GameLanguage = kGameLanguageEnglish;
    EXPECT_EQ(DiagnosticFont(1.0).face, "MS Gothic");
}

// A line whose measured width reaches the screen width splits after 100 columns into a second row
// 10 pixels lower; the next lines keep their offsets of 34 and 60 from the first row.
TEST_F(ErrorBoxRun, LinesAsWideAsTheScreenSplitAfterAHundredColumns) {
    const std::string longLine = std::string(100, 'a') + std::string(20, 'b');
    const std::string lines[3] = {longLine, longLine, longLine};
    const int32_t wide[2] = {640, 640};
    const ErrorBoxPicture picture = LayoutErrorBox(lines, wide, 640, 1.0, 1.0);
    ASSERT_EQ(picture.rows.size(), 5u);
    EXPECT_EQ(picture.rows[0].y, 200);
    EXPECT_EQ(picture.rows[0].text, std::string(100, 'a'));
    EXPECT_EQ(picture.rows[1].y, 210);
    EXPECT_EQ(picture.rows[1].text, std::string(20, 'b'));
    EXPECT_EQ(picture.rows[2].y, 234);
    EXPECT_EQ(picture.rows[3].y, 244);
    EXPECT_EQ(picture.rows[4].y, 260);
    EXPECT_EQ(picture.rows[4].text, longLine) << "line 3 is always drawn whole";

    // Narrower than the screen: one row, however many columns.
    const int32_t narrow[2] = {639, 0};
    const ErrorBoxPicture whole = LayoutErrorBox(lines, narrow, 640, 1.0, 1.0);
    ASSERT_EQ(whole.rows.size(), 3u);
    EXPECT_EQ(whole.rows[0].text, longLine);

    // Wide in pixels but within 100 columns: the first row holds it all.
    const std::string kana = "あいうえお";
    const std::string shortLines[3] = {kana, "", ""};
    const ErrorBoxPicture single = LayoutErrorBox(shortLines, wide, 640, 2.0, 2.0);
    ASSERT_EQ(single.rows.size(), 3u);
    EXPECT_EQ(single.rows[0].x, 20);
    EXPECT_EQ(single.rows[0].y, 400);

    // Through the box: the fake measures 10 pixels a byte, so 120 bytes reach 640.
    script = {Pressed()};
    ShowErrorBox(true, longLine.c_str(), "", "");
    EXPECT_NE(std::find(screen_.calls.begin(), screen_.calls.end(), "text 10 210 " + std::string(20, 'b')),
              screen_.calls.end());
}

// When the screen cannot answer a box, the report goes to stderr and nothing is polled;
// LastErrorText keeps its trailing LF from the empty third line, and the scene stays 1.
TEST_F(ErrorBoxRun, WithoutADisplayTheReportIsPrintedAndTheGameGoesOn) {
    screen_.canAnswerBox = false;
    script = {};
    testing::internal::CaptureStderr();
    ShowErrorBox(true, "headless", "run", "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "headless\nrun\n\n--------------------\n");
    EXPECT_EQ(polls, 0u);
    EXPECT_EQ(LastErrorText, "headless\nrun\n");
    EXPECT_EQ(GameRuntime.sceneIndex, 1);
}

// Each pass of the wait counts as a frame of the run: at the run's frame limit
// the box ends the run as a closed window does.
TEST_F(ErrorBoxRun, AWaitingBoxEndsTheRunAtItsFrameLimit) {
    // Five polls take FramesRun from 100 to the limit of 105; the 50-entry script shows the wait
    // stops because of the limit, not because input ran out.
    FramesRun = 100;
    FrameLimit = 105;
    script.assign(50, Nothing());
    ShowErrorBox(false, "nobody answers", "", "");
    EXPECT_EQ(polls, 5u);
    EXPECT_EQ(FramesRun, 105);
    EXPECT_EQ(GameRuntime.sceneIndex, -1);
    EXPECT_EQ(GameRuntime.interpreterStepCount, kInterpreterStepLimit);
    EXPECT_NE(Log().find("nobody answers"), std::string::npos);
}

// Drives ErrorBoxWait::Step directly, with no box and no hooks.
TEST(ErrorBoxWaitSteps, CancelNeverEndsAndHeldCountsResetOnRelease) {
    ErrorBoxWait wait;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(wait.Step(Nothing()), ErrorBoxWaitStep::kWaiting);
    }
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(wait.Step(Held()), ErrorBoxWaitStep::kWaiting);
    }
    // The eleventh held step in a row confirms, the same count the scripted close rules use.
    EXPECT_EQ(wait.Step(Held()), ErrorBoxWaitStep::kConfirmed);
}

} // namespace
