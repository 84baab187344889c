/*
 * Tests the functions that build the window title from process-wide globals: the game info texts,
 * the game language and the soft mode flag. They cover the plain title with its key hints, the
 * start-up gauge, the information line, the update time bar, the test play line and the countdown
 * of the scale change hint. The fixture writes a known title into text 0 and empties text 8, and
 * it saves the language so each test may switch it freely. Tear-down restores the language and
 * clears the soft mode flag, because these globals outlive the test and later tests read them.
 */
#include "game/scene/window_title.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/catalogue/game_language.h"
#include "game/data/game_basic_info.h"
#include "game/shell/game_ini.h"

namespace {

class WindowTitleTest : public testing::Test {
protected:
    void SetUp() override {
        saved = GameLanguage;
        // Defaults are restored before the two texts are written, so a field changed by an earlier
        // test does not reach the composed strings.
        GameInfo.SetDefaults();
        GameInfo.texts[0] = "Quest";
        GameInfo.texts[8] = "";
        SoftModeFlag = 0;
    }
    void TearDown() override {
        GameLanguage = saved;
        SoftModeFlag = 0;
    }
    int32_t saved = 0;
};

TEST_F(WindowTitleTest, PlainTitleKeepsTheSpacesAroundAnEmptySoftMark) {
    GameLanguage = kGameLanguageJapanese;
    // An argument of -1 asks for the plain title rather than a start-up stage. Text 8 is appended
    // straight after text 0, so the leading space in " Ver.2" is what separates them.
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest　 　 F4:画面変更 / F8:情報変更");
    GameInfo.texts[8] = " Ver.2";
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest Ver.2　 　 F4:画面変更 / F8:情報変更");
    GameLanguage = kGameLanguageEnglish;
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest Ver.2      F4:Change Display / F8:Change Info");
}

TEST_F(WindowTitleTest, StartUpGaugeFillsOneBoxPerStage) {
    GameLanguage = kGameLanguageJapanese;
    // The argument is the number of filled boxes out of four: stage 0 leaves all four empty and
    // stage 2 fills the first two. The soft mode flag appends its mark after the trailing spaces.
    EXPECT_EQ(ComposeWindowTitle(0), "起動中です、初期化処理を行っています □ □ □ □   ");
    EXPECT_EQ(ComposeWindowTitle(2), "起動中です、初期化処理を行っています ■ ■ □ □   ");
    SoftModeFlag = 1;
    EXPECT_EQ(ComposeWindowTitle(4), "起動中です、初期化処理を行っています ■ ■ ■ ■   【ソフトウェアモード】");
}

TEST_F(WindowTitleTest, InformationLineNamesRatesAndSkipLevel) {
    GameInfo.settings[23] = 0;
    GameLanguage = kGameLanguageEnglish;
    // The third argument is the frame skip level; levels 0, 1 and 7 each map to their own pair of
    // labels in the chosen language.
    EXPECT_EQ(ComposeTitleInfoLine(58, 60, 0), "[Draw FPS58/Internal FPS60] [High spec/Smooth]  F8:Change Info");
    GameLanguage = kGameLanguageJapanese;
    EXPECT_EQ(ComposeTitleInfoLine(30, 59, 1), "[描画FPS30/内部FPS59] [中スペック用/ノーマル]　 F8:情報変更");
    GameInfo.settings[23] = 1;
    EXPECT_EQ(ComposeTitleInfoLine(15, 60, 7), "[描画FPS15/内部FPS60] [低スペック用/ガクガク(F5で変更)]　 F8:情報変更");
}

TEST_F(WindowTitleTest, InformationLineTakesTheCursorLockForm) {
    GameInfo.settings[23] = 0;
    GameLanguage = kGameLanguageEnglish;
    // An optional fourth argument appends the cursor lock hint, with its state in brackets, after
    // the F8 hint.
    EXPECT_EQ(ComposeTitleInfoLine(60, 60, 0, "ON"),
              "[Draw FPS60/Internal FPS60] [High spec/Smooth]  F8:Change Info / F9:Cursor Lock[ON]");
}

TEST_F(WindowTitleTest, UpdateTimeBarMarksTenThenEveryThirdThenEveryFifthMillisecond) {
    // Worked from the cases: each of the first 10 ms gives one bar. Ms 11 to 25 give one square
    // per 3 ms rounded up (11 gives 1, 25 gives 5). From 26 ms on, each 5 ms rounded up gives a
    // star (26 gives 1, 40 gives 3), and 500 ms stops at six stars.
    const std::pair<int64_t, const char *> cases[] = {
        {0, ""},
        {3, "|||"},
        {10, "||||||||||"},
        {11, "||||||||||■"},
        {25, "||||||||||■■■■■"},
        {26, "||||||||||■■■■■★"},
        {40, "||||||||||■■■■■★★★"},
        {500, "||||||||||■■■■■★★★★★★"},
    };
    for (const auto &[ms, bar] : cases) {
        EXPECT_EQ(UpdateTimeBar(ms), bar) << ms;
    }
}

TEST_F(WindowTitleTest, TestPlayLineShowsSpritesTheBarAndTheLargestStepCount) {
    GameLanguage = kGameLanguageJapanese;
    TestPlayFigures figures;
    figures.drawnRate = 60;
    figures.drawUs = 2345;
    figures.slowestUpdateUs = 12345;
    figures.measuredRate = 59;
    figures.mouseX = 10;
    figures.mouseY = 20;
    figures.sprites = 33;
    figures.steps = 4567;
    figures.frameSkipLevel = 1;
    // Expected: drawUs 2345 shows as 2.3 ms and slowestUpdateUs 12345 as 12.3 ms, followed by the
    // time bar for 12 ms (ten bars and one square). The 4567 steps show truncated as 4.5k, and
    // skip level 1 shows as x2.
    EXPECT_EQ(ComposeTestPlayLine(figures),
              "FPS[描画60=2.3ms<12.3ms||||||||||■>/内部59]ﾏｳｽX10 Y20/ｽﾌﾟﾗｲﾄ33枚 [(4.5k)Ev処理]=Skipx2");
}

// A new window scale shows the hint for 3.5 seconds, counting 3, 2, 1, and
// then gives the title back to the line of the mode; scale 1.0 shows none.
TEST_F(WindowTitleTest, ScaleChangeHintCountsDownAndGivesTheTitleBack) {
    GameLanguage = kGameLanguageEnglish;
    ScaleChangeHint hint;
    int32_t lastMode = 0;
    std::string title;
    std::vector<std::string> shown;
    int32_t now = 1000;
    int32_t framesHeld = 0;
    // Calls come every 100 ms from 1000. The third argument tells Step whether lastMode is still
    // 0, and the loop ends once Step writes -1 into it.
    for (; now < 6000; now += 100) {
        title.clear();
        framesHeld += hint.Step(2.0, now, lastMode == 0, &lastMode, &title) ? 1 : 0;
        if (!title.empty()) {
            shown.push_back(title);
        }
        if (lastMode == -1) {
            break;
        }
    }
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].find("[3 s"), std::string::npos) << shown[0];
    EXPECT_NE(shown[1].find("[2 s"), std::string::npos) << shown[1];
    EXPECT_NE(shown[2].find("[1 s"), std::string::npos) << shown[2];
    // Step returns true for each call from 1000 to 3500, which is 26 calls, and it shows one hint
    // for each whole second left of the 3.5 seconds.
    EXPECT_EQ(framesHeld, 26);
    EXPECT_EQ(now, 3600); // no whole second left: the line of the mode returns

    ScaleChangeHint atOne;
    lastMode = 0;
    title.clear();
    EXPECT_FALSE(atOne.Step(1.0, 1000, true, &lastMode, &title));
    EXPECT_TRUE(title.empty());
    // A changed mode drops the hint at once.
    ScaleChangeHint dropped;
    // The first call passes false for an unchanged mode, so the hint is dropped at once; the next
    // call with the mode unchanged does not bring it back.
    EXPECT_FALSE(dropped.Step(1.5, 1000, false, &lastMode, &title));
    EXPECT_FALSE(dropped.Step(1.5, 1100, true, &lastMode, &title));
    EXPECT_TRUE(title.empty());
}

} // namespace
