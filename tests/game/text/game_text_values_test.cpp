/*
 * Checks that the installed game text values read and write the live global variables, system
 * state and game info, and that picture names come from whichever source was installed last. The
 * constructor sizes the database, clears the globals and installs the values. The destructor
 * uninstalls both sources and restores game info and system state, so each test starts from the
 * same globals. Expand passes every context argument of ExpandTextCodes as unset, so only the text
 * codes decide the output.
 */
#include <gtest/gtest.h>

#include <optional>

#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/shell/runtime_values.h"
#include "game/text/text_code_expansion.h"
#include "game/text/text_values.h"
#include "support/fake_game_services.h"

namespace {

class GameTextValuesTest : public testing::Test {
protected:
    GameTextValuesTest() {
        SystemDatabase.SetTypeCount(24);
        SystemDatabase.SetDataCount(14, 100);
        SystemDatabase.SetDataCount(15, 100);
        GlobalVariables.Reset();
        InstallGameTextValues();
    }
    ~GameTextValuesTest() override {
        SetTextValueSource(nullptr);
        SetPictureNameSource(nullptr);
        SystemDatabase.SetTypeCount(0);
        GlobalVariables.Reset();
        GameInfo = savedInfo;
        SystemStateFields &fields = GlobalSystemState;
        fields = SystemStateFields{};
    }
    static std::string Expand(const std::string &text) {
        return ExpandTextCodes(-1, -1, -1, false, false, std::nullopt, std::nullopt, false, text);
    }
    FakeGameServices services;
    GameBasicInfo savedInfo = GameInfo;
};

TEST_F(GameTextValuesTest, TextCodesReadAndWriteTheRunningGamesVariablesAndSystemState) {
    // \v and \s read these ranges by offset: \v[3] reads 2000003 and \s[2] reads 3000002.
    GlobalVariables.SetNumber(2000003, 314);
    GlobalVariables.SetString(3000002, nullptr, "name");
    GlobalSystemState.messageSpeeds[0] = 77; // system variable 9
    EXPECT_EQ(Expand("\\v[3]/\\s[2]/\\sys[9]"), "314/name/77");

    TextValueSource &values = GetTextValueSource();
    EXPECT_EQ(values.GetNumber(12), 12); // a literal
    // Ids from 9000000 up write system state rather than variables; 9000007 lands in firstChoice.
    values.SetNumber(9000007, 2);
    EXPECT_EQ(GlobalSystemState.firstChoice, 2);
    values.SetMapOverride(5);
    EXPECT_EQ(GlobalVariables.oneShotMap, 5);

    values.StoreGameFont(2, "Some Face", -1);
    values.StoreFallbackFontInUse("Fallback");
    EXPECT_EQ(GlobalSystemState.gameFontNames[2], "Some Face");
    EXPECT_EQ(GlobalSystemState.fontFound[2], -1);
    EXPECT_EQ(GlobalSystemState.currentFontName, "Fallback");
    // Slot 9 is past the font arrays, so the call must leave them alone rather than write out of
    // bounds.
    values.StoreGameFont(9, "out of range", 1); // ignored

    // IsTestPlay and GameSamplingMode read TestPlay and settings[18] at call time, so each change
    // shows at once.
    TestPlay = 1;
    EXPECT_TRUE(values.IsTestPlay());
    TestPlay = 0;
    EXPECT_FALSE(values.IsTestPlay());
    // settings may be shorter than 19 entries, so it is grown before index 18 is written.
    GameInfo.settings.resize(32);
    GameInfo.settings[18] = 2;
    EXPECT_EQ(values.GameSamplingMode(), 2);
    GameInfo.settings[18] = 0;
}

TEST_F(GameTextValuesTest, PictureNamesComeFromTheInstalledSourceOnceThereIsOne) {
    // Before any SetPictureNameSource call, every id answers kNoPictureName.
    EXPECT_EQ(GetTextValueSource().GetPictureName(4), kNoPictureName);
    SetPictureNameSource([](int32_t id) { return id == 4 ? std::string("pic.png") : std::string(kNoPictureName); });
    EXPECT_EQ(GetTextValueSource().GetPictureName(4), "pic.png");
    EXPECT_EQ(GetTextValueSource().GetPictureName(5), kNoPictureName);
}

} // namespace
