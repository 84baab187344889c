// The window title and its information line.
#include "game/scene/window_title.h"

#include <algorithm>
#include <cstdio>

#include "game/catalogue/catalogue.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/scene/game_scene.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_input.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/shell/text_helpers.h"
#include "rezov/window/library_start.h"
#include "rezov/window/window_mode.h"

std::string CurrentWindowTitle;

namespace {

struct TitleInfoState {
    int32_t lastMode = -100;
    int32_t lastDrawnRate = -1;
    int32_t lastMeasuredRate = -1;
    int32_t lastSkipLevel = -1;
    int32_t drawnCounter = 0;
    int32_t drawnRate = 0;
    int32_t secondStart = 0;
    int32_t testPlaySum = 0;
    int32_t testPlayFrames = 0;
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

std::string Printf(const std::string &format, auto... values) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format.c_str(), values...);
    return buffer;
}

std::string PlainLine() {
    return Printf(Text("%s%s 　%s　 F4:画面変更 / F8:情報変更"), GameInfo.Text(0).c_str(), GameInfo.Text(8).c_str(),
                  SoftMark().c_str());
}

} // namespace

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
    if (stage >= 0 && LibraryInitialised != 0) {
        ProcessWindowMessages();
    }
}

std::string ComposeTitleInfoLine(int32_t drawnRate, int32_t measuredRate, int32_t frameSkipLevel) {
    static const char *const kSkipTexts[3] = {"高スペック用/なめらか", "中スペック用/ノーマル",
                                              "低スペック用/ガクガク"};
    const std::string skip = Text(kSkipTexts[std::clamp(frameSkipLevel, 0, 2)]);
    const std::string f5 = GameInfo.Setting(23) >= 1 ? Text("(F5で変更)") : std::string();
    return Printf(Text("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更"), drawnRate, measuredRate, skip.c_str(),
                  f5.c_str());
}

void UpdateWindowTitleInfo() {
    ++info.drawnCounter;
    const int32_t now = CurrentFrameClock().milliseconds();
    if (now - info.secondStart >= 1000) {
        info.drawnRate = info.drawnCounter;
        info.drawnCounter = 0;
        info.secondStart = now;
    }
    int32_t &mode = GameRuntime.titleLineMode;
    if (mode == -10 || (mode == 0 && info.lastMode != 0)) {
        SetTitle(PlainLine());
        mode = 0;
    } else if ((mode == 1 || mode == -11) && TestPlay == 0) {
        const int32_t measured = CountFrameRate(false);
        if (mode != info.lastMode || info.drawnRate != info.lastDrawnRate || measured != info.lastMeasuredRate ||
            FrameSkipLevel != info.lastSkipLevel) {
            SetTitle(ComposeTitleInfoLine(info.drawnRate, measured, FrameSkipLevel));
            info.lastDrawnRate = info.drawnRate;
            info.lastMeasuredRate = measured;
            info.lastSkipLevel = FrameSkipLevel;
        }
    } else if (mode == 1 || mode == -11) {
        info.testPlaySum += GameRuntime.perFrameCounter;
        mode = 1;
        if (++info.testPlayFrames % 5 == 0) {
            const int64_t slowest = *std::max_element(GameRuntime.updateTimes.begin(), GameRuntime.updateTimes.end());
            const int64_t draw = GameRuntime.drawTime;
            const char *skip[3] = {"NoSkip", "Skipx2", "Skipx3"};
            SetTitle(Printf(std::string("FPS[描画%d=%lld.%lldms<%lld.%lldms>/内部%d]ﾏｳｽX%d Y%d [(%d.%dk)Ev処理]=%s"),
                            info.drawnRate, static_cast<long long>(draw / 1000),
                            static_cast<long long>(draw / 100 % 10), static_cast<long long>(slowest / 1000),
                            static_cast<long long>(slowest / 100 % 10), CountFrameRate(false),
                            GameInput.mouseX / std::max(1, PixelScale), GameInput.mouseY / std::max(1, PixelScale),
                            info.testPlaySum / 1000, info.testPlaySum / 100 % 10,
                            skip[std::clamp(FrameSkipLevel, 0, 2)]));
            info.testPlaySum = 0;
        }
    }
    info.lastMode = mode;
}
