// A fixture for the variable and system-state tests: fake services, recorded
// error boxes, a fixed location line, a system database that sizes the
// variable blocks, five common events, and the globals restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/shell/error_box.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"

constexpr char kLocation[] = "[location]";

class VariableTest : public testing::Test {
protected:
    VariableTest() {
        GameLanguage = kGameLanguageJapanese;
        SetProcessingLocationSource([] { return std::string(kLocation); });
        SystemDatabase.SetTypeCount(24);
        SystemDatabase.SetDataCount(14, 100); // normal variables
        SystemDatabase.SetDataCount(15, 0);   // spare variables 1
        SystemDatabase.SetDataCount(16, 20);  // spare variables 2
        ResizeCommonEventList(5);
        variables.Reset();
    }
    ~VariableTest() override {
        SetProcessingLocationSource(nullptr);
        GameLanguage = savedLanguage;
        SystemDatabase.SetTypeCount(0);
        ResizeCommonEventList(0);
        PixelScale = savedScale;
        ScreenWidth = savedWidth;
        ScreenHeight = savedHeight;
        TileSize = savedTile;
        WindowModeFlag = savedWindowMode;
        VirtualFullScreen = false;
        GameInfo.numbers = savedNumbers;
    }

    // The only box shown since the last call; then the record is cleared.
    RecordedErrorBox TakeOnlyBox() {
        EXPECT_EQ(recorder.ErrorBoxes().size(), 1u);
        RecordedErrorBox box = recorder.ErrorBoxes().empty() ? RecordedErrorBox{} : recorder.ErrorBoxes().back();
        recorder.Clear();
        return box;
    }

    FakeGameServices services;
    ErrorBoxRecorder recorder;
    SystemState state;
    VariableContext variables{&state};

private:
    int32_t savedLanguage = GameLanguage;
    int32_t savedScale = PixelScale;
    int32_t savedWidth = ScreenWidth;
    int32_t savedHeight = ScreenHeight;
    int32_t savedTile = TileSize;
    int32_t savedWindowMode = WindowModeFlag;
    std::vector<int16_t> savedNumbers = GameInfo.numbers;
};
