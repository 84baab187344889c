#include "game/scene/window_title.h"

#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "game/data/game_basic_info.h"
#include "game/shell/game_ini.h"

namespace {

class WindowTitleTest : public testing::Test {
protected:
    void SetUp() override {
        saved = GameLanguage;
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
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest　 　 F4:画面変更 / F8:情報変更");
    GameInfo.texts[8] = " Ver.2";
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest Ver.2　 　 F4:画面変更 / F8:情報変更");
    GameLanguage = kGameLanguageEnglish;
    EXPECT_EQ(ComposeWindowTitle(-1), "Quest Ver.2      F4:Change Display / F8:Change Info");
}

TEST_F(WindowTitleTest, StartUpGaugeFillsOneBoxPerStage) {
    GameLanguage = kGameLanguageJapanese;
    EXPECT_EQ(ComposeWindowTitle(0), "起動中です、初期化処理を行っています □ □ □ □   ");
    EXPECT_EQ(ComposeWindowTitle(2), "起動中です、初期化処理を行っています ■ ■ □ □   ");
    SoftModeFlag = 1;
    EXPECT_EQ(ComposeWindowTitle(4), "起動中です、初期化処理を行っています ■ ■ ■ ■   【ソフトウェアモード】");
}

TEST_F(WindowTitleTest, InformationLineNamesRatesAndSkipLevel) {
    GameInfo.settings[23] = 0;
    GameLanguage = kGameLanguageEnglish;
    EXPECT_EQ(ComposeTitleInfoLine(58, 60, 0), "[Draw FPS58/Internal FPS60] [High spec/Smooth]  F8:Change Info");
    GameLanguage = kGameLanguageJapanese;
    EXPECT_EQ(ComposeTitleInfoLine(30, 59, 1), "[描画FPS30/内部FPS59] [中スペック用/ノーマル]　 F8:情報変更");
    GameInfo.settings[23] = 1;
    EXPECT_EQ(ComposeTitleInfoLine(15, 60, 7), "[描画FPS15/内部FPS60] [低スペック用/ガクガク(F5で変更)]　 F8:情報変更");
}

} // namespace
