// The window title and its information line.
#include "game/scene/window_title.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/scene/game_scene.h"
#include "game/screen/picture_layer.h"
#include "game/shell/format_text.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_input.h"
#include "game/shell/game_replay.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"
#include "game/shell/text_helpers.h"
#include "rezov/window/library_start.h"
#include "rezov/window/window_mode.h"

// Mirrors the last title that SetTitle passed to SetWindowTitle.
std::string CurrentWindowTitle;

namespace {

// Kept across frames. lastMode and the last* figures decide when the title text must be rewritten.
// drawnCounter counts frames since secondStart to produce drawnRate once per second.
struct TitleInfoState {
    int32_t lastMode = -100;
    int32_t lastDrawnRate = -1;
    int32_t lastMeasuredRate = -1;
    int32_t lastSkipLevel = -1;
    int32_t drawnCounter = 0;
    int32_t drawnRate = 0;
    int32_t secondStart = 0;
    int32_t testPlayFrames = 0;
    std::array<int32_t, 5> stepHistory{}; // interpreter steps of the last five drawn frames
    ScaleChangeHint hint;
} info;

std::string Text(const char *key) {
    return GetLocalizedText(std::string_view(key));
}

std::string SoftMark() {
    return SoftModeFlag >= 1 ? Text("【ソフトウェアモード】") : std::string();
}

void SetTitle(const std::string &title) {
    CurrentWindowTitle = title;
    SetWindowTitle(title.c_str());
}

// Formats into a 1024-byte buffer, and snprintf cuts longer text short. The format comes from
// localized text, so its specifiers must match the values passed.
std::string Printf(const std::string &format, auto... values) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format.c_str(), values...);
    return buffer;
}

// "ON" or "OFF" for the F9 forms of the lines, empty while the mouse is not confined.
std::string MouseLockState() {
    if (GameRuntime.mouseClipActive == 0) {
        return {};
    }
    return GameRuntime.mouseClipOption == 1 ? "ON" : "OFF";
}

std::string PlainLine() {
    const std::string lock = MouseLockState();
    if (!lock.empty()) {
        return Printf(Text("%s%s 　%s　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]"), GameInfo.Text(0).c_str(),
                      GameInfo.Text(8).c_str(), SoftMark().c_str(), lock.c_str());
    }
    return Printf(Text("%s%s 　%s　 F4:画面変更 / F8:情報変更"), GameInfo.Text(0).c_str(), GameInfo.Text(8).c_str(),
                  SoftMark().c_str());
}

// The replay's time in its corner while a replay plays.
void DrawReplayTime() {
    // Counts 60 frames per second. For example, 7384 frames give 123 s, shown as 00:02:03.
    const int32_t seconds = GameReplay.framesPlayed / 60;
    Screen().DrawColourText(530, 460,
                            Printf(std::string("%.2i:%.2i:%.2i"), seconds / 3600, seconds / 60 % 60, seconds % 60), 235,
                            235, 255);
}

// The line of test play, every fifth drawn frame.
void SetTestPlayLine() {
    TestPlayFigures figures;
    figures.drawnRate = info.drawnRate;
    figures.drawUs = GameRuntime.drawTime;
    // The slowest recorded update time and the largest step count of the last five frames are
    // shown, not averages.
    figures.slowestUpdateUs = *std::max_element(GameRuntime.updateTimes.begin(), GameRuntime.updateTimes.end());
    figures.measuredRate = CountFrameRate(false);
    figures.mouseX = GameInput.mouseX / std::max(1, PixelScale);
    figures.mouseY = GameInput.mouseY / std::max(1, PixelScale);
    figures.sprites = picture_layer::GraphHandleCount();
    figures.steps = *std::max_element(info.stepHistory.begin(), info.stepHistory.end());
    figures.frameSkipLevel = FrameSkipLevel;
    SetTitle(ComposeTestPlayLine(figures));
}

// The per-frame title apart from the scale hint: the drawn rate, the replay
// time and the line of the mode.
void UpdateTitleLine(int32_t now, int32_t &mode) {
    // Once at least 1000 ms have passed since secondStart, the frames counted become the drawn
    // rate and counting restarts.
    if (now - info.secondStart >= 1000) {
        info.drawnRate = info.drawnCounter;
        info.drawnCounter = 0;
        info.secondStart = now;
    }
    if (ReplayPlayback != 0) {
        DrawReplayTime();
    }
    // -10 forces the plain line. 0 rewrites it only when the previous frame's mode differed, so a
    // steady 0 leaves the title alone. Either way mode ends at 0.
    if (mode == -10 || (mode == 0 && info.lastMode != 0)) {
        SetTitle(PlainLine());
        mode = 0;
    } else if ((mode == 1 || mode == -11) && TestPlay == 0) {
        // Outside test play, modes 1 and -11 show the info line. It is rebuilt only when the mode,
        // drawn rate, measured rate or skip level changed since the last write.
        const int32_t measured = CountFrameRate(false);
        if (mode != info.lastMode || info.drawnRate != info.lastDrawnRate || measured != info.lastMeasuredRate ||
            FrameSkipLevel != info.lastSkipLevel) {
            SetTitle(ComposeTitleInfoLine(info.drawnRate, measured, FrameSkipLevel, MouseLockState()));
            info.lastDrawnRate = info.drawnRate;
            info.lastMeasuredRate = measured;
            info.lastSkipLevel = FrameSkipLevel;
        }
    } else if (mode == 1 || mode == -11) {
        // In test play -11 becomes 1. The step history shifts right by one with the newest count
        // at index 0, and the line is rewritten every fifth such frame.
        mode = 1;
        std::copy_backward(info.stepHistory.begin(), info.stepHistory.end() - 1, info.stepHistory.end());
        info.stepHistory[0] = GameRuntime.interpreterStepCount;
        if (++info.testPlayFrames % 5 == 0) {
            SetTestPlayLine();
        }
    }
}

} // namespace

// A negative stage gives the running title with <SOFT> removed. Stages 0..4 give the start-up text
// with a four-cell gauge plus the software-mode mark; stage 2, for example, fills two of the four
// cells.
std::string ComposeWindowTitle(int32_t stage) {
    if (stage < 0) {
        std::string title = Text("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
        title = ReplaceAll(title, "<TITLE>", GameInfo.Text(0));
        title = ReplaceAll(title, "<TITLE_PLUS>", GameInfo.Text(8));
        return ReplaceAll(title, "<SOFT>", "");
    }
    std::string gauge;
    for (int32_t i = 0; i < 4; ++i) {
        gauge += Text(i < stage ? "■ " : "□ ");
    }
    std::string title = Text("起動中です、初期化処理を行っています") + " <GUAGE>" + "  <SOFT>";
    title = ReplaceAll(title, "<GUAGE>", gauge);
    return ReplaceAll(title, "<SOFT>", SoftMark());
}

void UpdateWindowTitle(int32_t stage) {
    SetTitle(ComposeWindowTitle(stage));
    // Messages are pumped only for start-up stages and only once the library is initialised, so
    // the new title is processed while start-up goes on.
    if (stage >= 0 && LibraryInitialised != 0) {
        ProcessWindowMessages();
    }
}

std::string ComposeTitleInfoLine(int32_t drawnRate, int32_t measuredRate, int32_t frameSkipLevel,
                                 const std::string &mouseLock) {
    static const char *const kSkipTexts[3] = {"高スペック用/なめらか", "中スペック用/ノーマル",
                                              "低スペック用/ガクガク"};
    // The skip level is clamped to 0..2 before indexing, so an out-of-range level shows the
    // nearest text.
    const std::string skip = Text(kSkipTexts[std::clamp(frameSkipLevel, 0, 2)]);
    const std::string f5 = GameInfo.Setting(23) >= 1 ? Text("(F5で変更)") : std::string();
    if (!mouseLock.empty()) {
        return Printf(Text("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]"), drawnRate,
                      measuredRate, skip.c_str(), f5.c_str(), mouseLock.c_str());
    }
    return Printf(Text("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更"), drawnRate, measuredRate, skip.c_str(),
                  f5.c_str());
}

std::string UpdateTimeBar(int64_t milliseconds) {
    std::string bar;
    int32_t marks = 0;
    // Builds at most 21 marks from the millisecond count: a bar per ms for 0..9, a square every 3
    // ms for 10..24 and a star every 5 ms from 25. For example, 32 ms gives 10 bars, 5 squares
    // (10, 13, 16, 19, 22) and 2 stars (25, 30).
    for (int64_t i = 0; i < milliseconds && marks < 21; ++i) {
        const char *mark = nullptr;
        if (i < 10) {
            mark = "|";
        } else if (i < 25) {
            mark = (i - 10) % 3 == 0 ? "■" : nullptr;
        } else {
            mark = (i - 25) % 5 == 0 ? "★" : nullptr;
        }
        if (mark != nullptr) {
            bar += mark;
            ++marks;
        }
    }
    return bar;
}

std::string ComposeTestPlayLine(const TestPlayFigures &figures) {
    static const char *const kSkipTexts[3] = {"NoSkip", "Skipx2", "Skipx3"};
    std::string format = Text("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s");
    // Each %I64d in the localized format becomes %lld. The search resumes at the same position,
    // after the shorter replacement.
    for (size_t at = format.find("%I64d"); at != std::string::npos; at = format.find("%I64d", at)) {
        format.replace(at, 5, "%lld");
    }
    // Microseconds become whole milliseconds plus one tenth digit: 12345 us gives 12.3ms.
    const int64_t slowestMs = figures.slowestUpdateUs / 1000;
    const std::string update = FormatText("%lld.%lld", static_cast<long long>(slowestMs),
                                          static_cast<long long>(figures.slowestUpdateUs / 100 % 10)) +
                               "ms" + UpdateTimeBar(slowestMs);
    return Printf(format, figures.drawnRate, static_cast<long long>(figures.drawUs / 1000),
                  static_cast<long long>(figures.drawUs / 100 % 10), update.c_str(), figures.measuredRate,
                  figures.mouseX, figures.mouseY, figures.sprites, figures.steps / 1000, figures.steps / 100 % 10,
                  kSkipTexts[std::clamp(figures.frameSkipLevel, 0, 2)]);
}

// Each change of scale starts a 3500 ms window. While it runs and the scale isn't 1.0, the hint
// counts down whole seconds (3, 2, 1) and is rewritten only when the second changes; a mode change
// cancels it. When the count reaches 0 or the window ends, lastMode is set to -1. The caller's
// comparison then differs and the normal line is redrawn. Returns true while the hint is shown.
bool ScaleChangeHint::Step(double scale, int32_t now, bool modeUnchanged, int32_t *lastMode, std::string *title) {
    if (scale != lastScale) {
        deadline = now + 3500;
        lastScale = scale;
    }
    if (now < deadline && scale != 1.0) {
        if (!modeUnchanged) {
            deadline = now;
            seconds = -1;
            return false;
        }
        const int32_t left = (deadline - now) / 1000;
        if (left != seconds) {
            seconds = left;
            if (left >= 1) {
                *title =
                    FormatText(Text("画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてくだ"
                                    "さい。[消去まで %d 秒]")
                                   .c_str(),
                               left);
            } else {
                *lastMode = -1;
            }
        }
        return left >= 1;
    }
    if (seconds != -1) {
        seconds = -1;
        *lastMode = -1;
    }
    return false;
}

// Called once per drawn frame: counts the frame and lets the scale hint take the title. Only when
// no hint is shown does it update the normal line. lastMode then records this frame's mode for the
// next comparison.
void UpdateWindowTitleInfo() {
    ++info.drawnCounter;
    const int32_t now = CurrentFrameClock().milliseconds();
    int32_t &mode = GameRuntime.titleLineMode;
    double scaleX = 1.0;
    double scaleY = 1.0;
    Screen().GetWindowScaleFactors(&scaleX, &scaleY);
    std::string hint;
    const bool hintShown = info.hint.Step(scaleX, now, mode == info.lastMode, &info.lastMode, &hint);
    if (!hint.empty()) {
        SetTitle(hint);
    }
    if (!hintShown) {
        UpdateTitleLine(now, mode);
    }
    info.lastMode = mode;
}
