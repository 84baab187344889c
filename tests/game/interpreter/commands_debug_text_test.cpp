/*
 * Runs the debug-text commands (code 106 writes, 107 clears) through one interpreter per call and
 * checks the shared debug text, the changed flag, the value and picture watch lists and the
 * recorded error boxes. The fixture sets the language, scene, database sizes and text values
 * before each test and clears the same globals afterwards, so no test sees another's watches or
 * text. The fake interpreter services supply the debug window state. Tests that leave it unset
 * expect nothing written, and tests set it to 1 where output must appear.
 */
#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands_messages.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/value_watch.h"
#include "game/shell/debug_text.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/text_values.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/fake_interpreter_services.h"

namespace {

class DebugTextCommands : public testing::Test {
protected:
    // Type 14 gets 100 data, and the interpreter and text-value hooks are installed before any
    // command runs. The watch lists and changed flag start empty, so each expectation counts only
    // this test's commands.
    DebugTextCommands() {
        GameLanguage = kGameLanguageJapanese;
        SceneIndex = 1;
        SystemDatabase.SetTypeCount(24);
        SystemDatabase.SetDataCount(14, 100);
        GlobalVariables.Reset();
        InstallEventInterpreter();
        InstallGameTextValues();
        DebugText.clear();
        DebugTextChanged = false;
        ValueWatchList.clear();
        PictureWatchList.clear();
    }
    // Undoes the constructor's global changes, dropping the text source and the main interpreter
    // first, and restores the language captured in savedLanguage.
    ~DebugTextCommands() override {
        SetTextValueSource(nullptr);
        GlobalSystemState.mainInterpreter.reset();
        ExecutingInterpreter = nullptr;
        SceneIndex = 0;
        SystemDatabase.SetTypeCount(0);
        GlobalVariables.Reset();
        GameLanguage = savedLanguage;
        DebugText.clear();
        DebugTextChanged = false;
        ValueWatchList.clear();
        PictureWatchList.clear();
    }

    // Runs one debug-text command of interpreter (map event, common event) at line 5.
    void Run(const std::string &text, int32_t mapEvent = -1, int32_t commonEvent = -1, int32_t code = 106) {
        EventCommand command;
        command.arguments = {code};
        command.strings = {text};
        EventInterpreter interpreter;
        interpreter.mapEventId = mapEvent;
        interpreter.commonEventId = commonEvent;
        interpreter.line = 5;
        CurrentLocation = {mapEvent, commonEvent, 5};
        EXPECT_TRUE(code == 106 ? CmdDebugText(interpreter, command) : CmdClearDebugText(interpreter, command));
    }

    FakeGameServices services;
    FakeInterpreterServices world;
    ErrorBoxRecorder recorder;

private:
    // Member initializers run before the constructor body, so this holds the language from before
    // the body sets Japanese.
    int32_t savedLanguage = GameLanguage;
};

TEST_F(DebugTextCommands, ValueWatchTurnsRelativeCodesIntoAbsoluteOnes) {
    world.debugWindowState = 1;
    ValueWatchList = {1000041, 77};
    struct Case {
        std::string text;
        int32_t mapEvent, commonEvent;
        std::unordered_set<int32_t> after;
        std::u16string line;
    };
    // The cases share one list and run in order. The ON from common event 12 adds 15001203, and
    // the plain 1100001 from map event 4 removes 1000041. The ON of 9190002 from map event 6 adds
    // 9100062. Each line written shows the absolute code.
    const Case cases[] = {
        {"ValWatch:ON=1600003", -1, 12, {1000041, 77, 15001203}, u"# 開始 変数監視=> 15001203\r\n"},
        {"ValWatch:1100001", 4, -1, {77, 15001203}, u"# 停止 変数監視=> 1000041\r\n"},
        {"ValWatch:ON=9190002", 6, -1, {77, 15001203, 9100062}, u"# 開始 変数監視=> 9100062\r\n"},
        // A space before the mode makes it an off request, for 0: no digit follows.
        {"ValWatch: ON=77", -1, -1, {77, 15001203, 9100062}, u"# 停止 変数監視=> 0\r\n"},
    };
    for (const Case &c : cases) {
        DebugText.clear();
        Run(c.text, c.mapEvent, c.commonEvent);
        EXPECT_EQ(ValueWatchList, c.after) << c.text;
        EXPECT_EQ(DebugText, c.line) << c.text;
    }
    // No case raises an error box, including the off request for 0 that matches no watch.
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(DebugTextCommands, ValueWatchOfAMapSelfVariableWithoutAMapEventShowsTheErrorAndChangesNothing) {
    world.debugWindowState = 1;
    // A map self-variable code with no map event (-1), run from common event 3.
    Run("ValWatch:ON=1100000", -1, 3);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    const RecordedErrorBox &box = recorder.ErrorBoxes().front();
    EXPECT_TRUE(box.flush);
    EXPECT_EQ(box.line1, "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100000");
    // rfind at position 0 checks that the second line starts with the location marker.
    EXPECT_EQ(box.line2.rfind("処理地点:【", 0), 0u) << box.line2;
    EXPECT_TRUE(ValueWatchList.empty());
    EXPECT_FALSE(DebugTextChanged);
    EXPECT_TRUE(DebugText.empty());
}

TEST_F(DebugTextCommands, PictureWatchReadsItsNumberThroughTheTextCodes) {
    GlobalVariables.SetNumber(2000001, 7);
    Run("PictureWatch:ON=7");
    Run("PictureWatch:ON=9");
    EXPECT_EQ(PictureWatchList, (std::set<int32_t>{7, 9}));
    // Off the debug window, the message is not written but the changed flag is raised.
    EXPECT_TRUE(DebugText.empty());
    EXPECT_TRUE(DebugTextChanged);

    world.debugWindowState = 1;
    // \v[1] reads variable 2000001, set to 7 above, so this OFF removes picture 7 and leaves 9.
    Run("PictureWatch:OFF=\\v[1]");
    EXPECT_EQ(PictureWatchList, (std::set<int32_t>{9}));
    EXPECT_EQ(DebugText, u"# 終了 ﾋﾟｸﾁｬ番号監視 7\r\n");
}

TEST_F(DebugTextCommands, PlainLinesGoToTheDebugTextWithTheirLocationOnlyWhileTheWindowIsOn) {
    Run("hidden");
    EXPECT_TRUE(DebugText.empty());
    EXPECT_FALSE(DebugTextChanged);

    world.debugWindowState = 1;
    GlobalVariables.SetNumber(2000002, 15);
    // \c[2] leaves nothing and \v[2] gives 15 from variable 2000002. The newline becomes \r\n and
    // the doubled backslash gives one. The location is added once, after the last line.
    Run("a\\c[2]b\\v[2]\nline two\\\\", 3, 12);
    EXPECT_EQ(DebugText, u"ab15\r\nline two\\ -->[MapEv3/ｺﾓﾝ12/5行]\r\n");
    EXPECT_TRUE(DebugTextChanged);

    // A state other than exactly 1 writes nothing.
    DebugText.clear();
    world.debugWindowState = 2;
    Run("also hidden");
    EXPECT_TRUE(DebugText.empty());
}

TEST_F(DebugTextCommands, MessageBoxShowsTheExpandedRestAndTheWholeTextGoesOnToTheDebugText) {
    GlobalVariables.SetNumber(2000001, 3);
    // The box is shown even with the window off. Its text is the expanded part after the prefix,
    // while the debug text later gets the whole expanded line, prefix included.
    Run("MessageBox:count \\v[1]");
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Message");
    EXPECT_EQ(recorder.MessageBoxes()[0].text, "count 3");
    EXPECT_TRUE(DebugText.empty());

    world.debugWindowState = 1;
    Run("MessageBox:count \\v[1]", -1, 2);
    EXPECT_EQ(recorder.MessageBoxes().size(), 2u);
    EXPECT_EQ(DebugText, u"MessageBox:count 3 -->[ｺﾓﾝ2/5行]\r\n");
}

TEST_F(DebugTextCommands, ClearEmptiesTheDebugTextOnlyWhileTheWindowIsOn) {
    DebugText = u"kept\r\n";
    // Code 107 with the window off leaves both the text and the changed flag untouched.
    Run("", -1, -1, 107);
    EXPECT_EQ(DebugText, u"kept\r\n");
    EXPECT_FALSE(DebugTextChanged);
    world.debugWindowState = 1;
    Run("", -1, -1, 107);
    EXPECT_TRUE(DebugText.empty());
    EXPECT_TRUE(DebugTextChanged);
}

} // namespace
