/*
 * Reports an error given as three text lines: each line loses the executable's folder, goes to the
 * error log with a separator and, in the map scene, is drawn as a band over the screen, copied
 * into the debug text and LastErrorText, and then holds the game until the player confirms. A
 * handler set with SetErrorBoxHandler takes over both ShowErrorBox and LogErrorReport, so none of
 * the built-in steps run. Outside the map scene, or while a restart is flagged, the lines go only
 * to the log and standard error. A closing window or a reached frame limit ends in QuitFromBox.
 * Scaling, layout and the hold-to-confirm counter are separate functions that take plain values,
 * so they can be worked out without drawing.
 */
#include "game/shell/error_box.h"

#include <atomic>
#include <cstdio>

#include "game/catalogue/catalogue.h"
#include "game/data/system_state.h"
#include "game/shell/debug_text.h"
#include "game/shell/error_log.h"
#include "game/shell/format_text.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/shell/text_helpers.h"
#include "rezov/base/thread.h"
#include "rezov/file/path_resolve.h"

// Only RecordReport sets this: the three lines joined with "\n", without the location suffix.
std::string LastErrorText;

namespace {

// Null means the built-in box runs; a stored handler replaces it in both ShowErrorBox and
// LogErrorReport.
std::atomic<ErrorBoxHandler> errorBoxHandler{nullptr};
std::atomic<ProcessingLocationSource> locationSource{nullptr};

constexpr char kLogSeparator[] = "--------------------";
// A decide or left button held through 11 polls in a row confirms, roughly 11 × 16 ms plus pump
// time.
constexpr int kHeldPollsToConfirm = 11;
constexpr int kPollIntervalMs = 16;

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Used for case-insensitive matching; only 'a' to 'z' change, so bytes of multibyte UTF-8 text
// stay as they are.
std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char &c : upper) {
        c = UpperAscii(c);
    }
    return upper;
}

void LogReport(const std::string (&lines)[3]) {
    for (const std::string &line : lines) {
        AppendErrorLog(line);
    }
    AppendErrorLog(kLogSeparator);
}

void PrintToStandardError(const std::string (&lines)[3]) {
    std::fprintf(stderr, "%s\n%s\n%s\n%s\n", lines[0].c_str(), lines[1].c_str(), lines[2].c_str(), kLogSeparator);
}

// The lines into the debug text with the interpreter's location, and into LastErrorText.
void RecordReport(const std::string (&lines)[3]) {
    for (const std::string &line : lines) {
        const std::string plain =
            ShellHooks.unescapeBackslashes != nullptr ? ShellHooks.unescapeBackslashes(line) : line;
        AppendDebugText(Utf8ToUtf16(plain) + u"\r\n");
    }
    LastErrorText = lines[0] + "\n" + lines[1] + "\n" + lines[2];
    const ProcessingLocation location =
        ShellHooks.processingLocation != nullptr ? ShellHooks.processingLocation() : ProcessingLocation{};
    std::string where = " -->[";
    if (location.mapEvent != -1) {
        where += FormatText("MapEv %d/", location.mapEvent);
    }
    if (location.commonEvent != -1) {
        where += FormatText(GetLocalizedText(u"ｺﾓﾝ%d/"), location.commonEvent);
    }
    where += FormatText(GetLocalizedText(u"%d行]"), location.line);
    where += "\r\n";
    AppendDebugText(Utf8ToUtf16(where));
    if (ShellHooks.refreshDebugWindow != nullptr) {
        ShellHooks.refreshDebugWindow();
    }
}

// The window is closing (or the run reached its frame limit): the running
// command pass ends at once and the main loop ends the game.
void QuitFromBox() {
    GameRuntime.interpreterStepCount = kInterpreterStepLimit;
    GameRuntime.sceneIndex = -1;
}

void DrawBox(const std::string (&lines)[3]) {
    ScreenServices &screen = Screen();
    double scaleX = 1.0;
    double scaleY = 1.0;
    // ErrorBoxScale returns 1.0 up to 1280 anyway, so the window factors are only asked for above
    // that width.
    if (ScreenWidth > 1280) {
        double factorX = 1.0;
        double factorY = 1.0;
        screen.GetWindowScaleFactors(&factorX, &factorY);
        scaleX = ErrorBoxScale(ScreenWidth, factorX);
        scaleY = ErrorBoxScale(ScreenWidth, factorY);
    }
    SetDiagnosticFont(scaleX);
    screen.SetDrawBlendMode(1, 240);
    // Only the first two lines are measured, because LayoutErrorBox never wraps the third.
    const int32_t widths[2] = {screen.MeasureTextWidth(lines[0]), screen.MeasureTextWidth(lines[1])};
    const ErrorBoxPicture picture = LayoutErrorBox(lines, widths, ScreenWidth, scaleX, scaleY);
    screen.DrawColourBox(0, picture.bandTop, picture.bandRight, picture.bandBottom, 0, 50, 0);
    screen.SetDrawBlendMode(0, 255);
    screen.SetDrawBrightRGB(255, 255, 255);
    for (const ErrorBoxRow &row : picture.rows) {
        screen.DrawTextDefault(row.x, row.y, row.text);
    }
    screen.PresentScreen();
}

// Holds the game until the player answers; false when the window closes
// meanwhile, or when the run reaches its frame limit (each pass of the wait
// counts as a frame).
bool WaitForAnswer() {
    // A close that is already pending ends the wait before any input is polled.
    if (RunMessagePumpOnce() != 0) {
        return false;
    }
    ErrorBoxWait wait;
    for (;;) {
        const ErrorBoxWaitStep step = wait.Step(ShellHooks.pollInput());
        if (step == ErrorBoxWaitStep::kSystemKeys) {
            if (ShellHooks.handleSystemKeys != nullptr) {
                ShellHooks.handleSystemKeys();
            }
            return true;
        }
        if (step == ErrorBoxWaitStep::kConfirmed) {
            return true;
        }
        WaitMilliseconds(kPollIntervalMs);
        // Each pass of the wait counts toward the frame limit, so a held box cannot outlast it.
        if (HeldPassReachesFrameLimit() || RunMessagePumpOnce() != 0) {
            return false;
        }
    }
}

void RunErrorBox(bool flushSaveWrites, const char *line1, const char *line2, const char *line3) {
    std::string lines[3] = {line1, line2, line3};
    const std::string folder = GetExeFolder();
    // This early path ignores flushSaveWrites and skips RecordReport, so LastErrorText and the
    // debug text keep their old contents.
    if (GameRuntime.restartFlag || GameRuntime.sceneIndex <= 0) {
        // No box outside the map scene, but the report is kept.
        for (std::string &line : lines) {
            line = CutFolderFromLine(line, folder);
        }
        LogReport(lines);
        PrintToStandardError(lines);
        return;
    }
    ScreenServices &screen = Screen();
    if (ShellHooks.screenMaskInUse != nullptr && ShellHooks.screenMaskInUse()) {
        screen.SetUseMaskFlag(false);
    }
    if (flushSaveWrites && ShellHooks.flushPendingSaveWrites != nullptr) {
        ShellHooks.flushPendingSaveWrites();
    }
    for (std::string &line : lines) {
        line = CutFolderFromLine(line, folder);
    }
    LogReport(lines);
    // The report is already logged here, so it survives even when the box is skipped because the
    // game is ending.
    if (screen.IsQuitPosted() || GameRuntime.sceneIndex == -1) {
        QuitFromBox();
        return;
    }
    DrawBox(lines);
    RecordReport(lines);
    if (!screen.CanAnswerBox() || ShellHooks.pollInput == nullptr) {
        // Nobody can answer: the report goes where it can be read, and the game
        // goes on. The box still takes a frame's pass, so a game that raises
        // boxes in a loop ends at its frame limit and hears a close or a
        // termination signal.
        PrintToStandardError(lines);
        if (HeldPassReachesFrameLimit() || RunMessagePumpOnce() != 0) {
            QuitFromBox();
            return;
        }
    } else if (!WaitForAnswer()) {
        QuitFromBox();
        return;
    }
    // DrawBox switched to the diagnostic font; only the size is set back here, from the system
    // state.
    screen.SetDefaultFontSize(GlobalSystemState.baseFontSize);
}

} // namespace

void SetErrorBoxHandler(ErrorBoxHandler handler) {
    errorBoxHandler.store(handler);
}

void ShowErrorBox(bool flushSaveWrites, const char *line1, const char *line2, const char *line3) {
    // Null lines become empty strings, so neither the handler nor the std::string arrays below
    // ever see a null pointer.
    line1 = line1 != nullptr ? line1 : "";
    line2 = line2 != nullptr ? line2 : "";
    line3 = line3 != nullptr ? line3 : "";
    if (ErrorBoxHandler handler = errorBoxHandler.load()) {
        handler(flushSaveWrites, line1, line2, line3);
        return;
    }
    RunErrorBox(flushSaveWrites, line1, line2, line3);
}

void LogErrorReport(const char *line1, const char *line2, const char *line3) {
    line1 = line1 != nullptr ? line1 : "";
    line2 = line2 != nullptr ? line2 : "";
    line3 = line3 != nullptr ? line3 : "";
    // The handler gets false for flushSaveWrites; without one, the report is logged and recorded
    // without drawing, waiting or any scene check.
    if (ErrorBoxHandler handler = errorBoxHandler.load()) {
        handler(false, line1, line2, line3);
        return;
    }
    std::string lines[3] = {line1, line2, line3};
    const std::string folder = GetExeFolder();
    for (std::string &line : lines) {
        line = CutFolderFromLine(line, folder);
    }
    LogReport(lines);
    RecordReport(lines);
}

bool IsErrorBoxDrawn() {
    return SceneIndex >= 1 && !RestartPending;
}

void SetProcessingLocationSource(ProcessingLocationSource source) {
    locationSource.store(source);
}

std::string GetProcessingLocationText() {
    ProcessingLocationSource source = locationSource.load();
    return source != nullptr ? source() : std::string();
}

// Returns only what follows the first match, so text before the folder is dropped too; for example
// "Error C:\Game\data\a.png" with folder "c:\game\" gives "data\a.png". An empty folder or no
// match returns the line unchanged.
std::string CutFolderFromLine(std::string_view line, std::string_view folder) {
    if (folder.empty()) {
        return std::string(line);
    }
    const size_t found = UpperAscii(line).find(UpperAscii(folder));
    if (found == std::string::npos) {
        return std::string(line);
    }
    return std::string(line.substr(found + folder.size()));
}

DefaultFontSpec DiagnosticFont(double scale) {
    DefaultFontSpec font;
    font.face = GetLocalizedText(u"Meiryo");
    // The size is truncated, so scale 1.5 gives 16; the thickness is 5 only at exactly 1.0 and 8
    // at any other scale.
    font.size = static_cast<int32_t>(11 * scale);
    font.thickness = scale == 1.0 ? 5 : 8;
    font.antialiased = true;
    return font;
}

void SetDiagnosticFont(double scale) {
    Screen().SetDefaultFont(DiagnosticFont(scale));
}

// The scale is the inverse of the window factor, kept between 1 and screenWidth / 480 (integer
// division). At width 1920 the cap is 4: factor 0.5 gives 2, factor 0.2 gives 5 clamped to 4, and
// factor 2 gives 0.5 raised to 1. A factor of zero or below gives 1.
double ErrorBoxScale(int32_t screenWidth, double windowFactor) {
    if (screenWidth <= 1280) {
        return 1.0;
    }
    const int32_t limit = screenWidth / 480;
    double scale = windowFactor > 0 ? 1.0 / windowFactor : 1.0;
    if (scale < 1.0) {
        scale = 1.0;
    }
    if (scale > limit) {
        scale = limit;
    }
    return scale;
}

// The band runs across the full scaled width from 192 to 288, and the rows sit at 200, 234 and
// 260, all multiplied by scaleY. A first or second line measured at least as wide as the screen is
// cut at 100 display columns, and any rest goes on an extra row 10 × scaleY lower. With scaleY 2
// the band spans 384 to 576 and the rows sit at 400, 468 and 520, with the extra row at 420.
ErrorBoxPicture LayoutErrorBox(const std::string (&lines)[3], const int32_t (&widths)[2], int32_t screenWidth,
                               double scaleX, double scaleY) {
    ErrorBoxPicture picture;
    picture.scaleX = scaleX;
    picture.scaleY = scaleY;
    picture.bandTop = static_cast<int32_t>(192 * scaleY);
    picture.bandRight = static_cast<int32_t>(screenWidth * scaleX);
    picture.bandBottom = static_cast<int32_t>(288 * scaleY);
    const int32_t x = static_cast<int32_t>(10 * scaleX);
    const double rowY[3] = {200 * scaleY, 234 * scaleY, 260 * scaleY};
    for (int i = 0; i < 3; ++i) {
        if (i < 2 && widths[i] >= screenWidth) {
            std::string head = TruncateToDisplayColumns(lines[i], 100, false);
            const size_t headBytes = head.size();
            picture.rows.push_back({x, static_cast<int32_t>(rowY[i]), std::move(head)});
            if (headBytes < lines[i].size()) {
                picture.rows.push_back({x, static_cast<int32_t>(rowY[i] + 10 * scaleY), lines[i].substr(headBytes)});
            }
        } else {
            picture.rows.push_back({x, static_cast<int32_t>(rowY[i]), lines[i]});
        }
    }
    return picture;
}

// F11 or F12 takes priority over confirming. A press confirms at once, while a hold has to last 11
// polls, and any poll without a hold resets the count.
ErrorBoxWaitStep ErrorBoxWait::Step(const ErrorBoxInput &input) {
    if (input.f11Held || input.f12Held) {
        return ErrorBoxWaitStep::kSystemKeys;
    }
    if (input.decidePressed || input.leftPressed) {
        return ErrorBoxWaitStep::kConfirmed;
    }
    if (input.decideHeld || input.leftHeld) {
        if (++heldPolls_ >= kHeldPollsToConfirm) {
            return ErrorBoxWaitStep::kConfirmed;
        }
    } else {
        heldPolls_ = 0;
    }
    return ErrorBoxWaitStep::kWaiting;
}
