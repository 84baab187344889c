/*
 * Tests the choice window driven by an event interpreter through the WindowTest fixture. Each test
 * starts a command list whose choice command (code 102) opens the window, then feeds one frame of
 * key or mouse input at a time. It then checks the branch the window delivers at indent 1, the
 * cursor, the sounds played and the shared message handshake. System variables set before opening
 * are read by the window for the first choice, the sounds, the open delay and mouse use. The
 * blink, cursor image, frame placement and golden image checks drive the window object directly.
 */
#include "game/screen/choice_window.h"

#include <gtest/gtest.h>

#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/message_session.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "support/text_layer.h"
#include "window_fixture.h"

namespace window_test {
namespace {

// Builds an input with only the key named by the member pointer pressed, so each test line reads
// as the key it presses.
WindowInput Pressing(bool WindowInput::*key) {
    WindowInput input;
    input.*key = true;
    return input;
}

class ChoiceWindowTest : public WindowTest {
protected:
    // Starts a choice command at indent 1, then a counting line; runs until the window takes input.
    void OpenChoices(int32_t settings, std::vector<std::string> texts) {
        // Both lines sit at indent 1, so the chosen branch lands in branchStates[1], and the
        // counting line runs only once the interpreter passes the choice.
        Start(List({Line({102, settings}, std::move(texts), 1), Line({kCount}, {}, 1)}));
        Frame();
        // Keys count only once the window is active and its open delay is spent; the frame after
        // that is the first one that reads input.
        ASSERT_TRUE(FramesUntil([this] { return choice->active != 0 && choice->openDelay <= 0; }));
        Frame(); // the first frame that takes input
    }
    int32_t Branch() const { return interpreter->branchStates[1]; }
};

TEST_F(ChoiceWindowTest, DecideDeliversTheCursorChoiceAndTheInterpreterGoesOn) {
    // Variables 17 and 18 choose the sounds played: moving the cursor plays 6 and deciding plays
    // 5, in that order.
    SetSystemVariable(17, 5);
    SetSystemVariable(18, 6);
    OpenChoices(Settings(3, 0), {"one", "two", "three"});
    EXPECT_TRUE(interpreter->waitMessage);
    EXPECT_TRUE(Handshake.windowBusy);
    EXPECT_EQ(SystemVariable(20), 0);
    Frame(Pressing(&WindowInput::down));
    // System variable 20 follows the cursor while the window is open and reads -1 once it has
    // closed.
    EXPECT_EQ(SystemVariable(20), 1);
    Frame(Pressing(&WindowInput::decide));
    EXPECT_EQ(Branch(), 3);
    EXPECT_FALSE(interpreter->waitMessage);
    EXPECT_EQ(choice->active, 0);
    EXPECT_EQ(SoundsPlayed, (std::vector<int32_t>{6, 5}));
    Frame();
    EXPECT_EQ(Counter, 1);
    EXPECT_EQ(SystemVariable(20), -1);
    EXPECT_FALSE(Handshake.windowBusy);
}

TEST_F(ChoiceWindowTest, CancelFollowsTheCancelSetting) {
    struct Case {
        int32_t cancel;
        int32_t branch; // -1: cancel does nothing
    };
    // Each pair is a cancel setting and the branch cancel delivers. Setting 1 ignores cancel, so
    // the window stays open and the branch keeps the -1 planted before the frame.
    const Case cases[] = {{3, 3}, {1, -1}, {0, 0}, {2, 2}};
    for (const Case &c : cases) {
        // A fresh interpreter and a cleared window for each case keep one case's open window and
        // branch from reaching the next.
        interpreter = std::make_unique<EventInterpreter>();
        choice->Clear();
        OpenChoices(Settings(2, c.cancel), {"a", "b"});
        // Planting -1 lets a case where cancel does nothing be told apart from one that delivers
        // branch 0.
        interpreter->BranchStateAt(1) = -1;
        Frame(Pressing(&WindowInput::cancel));
        EXPECT_EQ(Branch(), c.branch) << c.cancel;
        EXPECT_EQ(choice->active == 0, c.branch != -1) << c.cancel;
    }
}

TEST_F(ChoiceWindowTest, SpecialCasesAndTheCloseRequestDeliverTheirValues) {
    struct Case {
        int32_t options;
        WindowInput input;
        bool closeRequest;
        int32_t branch;
    };
    // Option bit 1 enables the left key (branch 100), bit 2 the right key (101) and bit 4 the
    // close request (102). With no option bits, left does nothing, and the close request delivers
    // the current cursor choice instead.
    const Case cases[] = {
        {1, Pressing(&WindowInput::left), false, 100},
        {2, Pressing(&WindowInput::right), false, 101},
        {0, Pressing(&WindowInput::left), false, -1}, // without its bit the left key does nothing
        {4, {}, true, 102},
        {0, {}, true, 3}, // the current cursor choice
    };
    for (const Case &c : cases) {
        interpreter = std::make_unique<EventInterpreter>();
        choice->Clear();
        // Variable 7 starts the cursor on the second choice; this choice delivers branch 3, as a
        // decide on it does in the first test.
        SetSystemVariable(7, 1);
        OpenChoices(Settings(2, 1, c.options), {"a", "b"});
        interpreter->BranchStateAt(1) = -1;
        Handshake.choice.choiceCloseRequest = c.closeRequest;
        Frame(c.input);
        EXPECT_EQ(Branch(), c.branch) << c.options;
    }
}

TEST_F(ChoiceWindowTest, TheCursorWrapsAndSkipsEmptyChoices) {
    OpenChoices(Settings(3, 0), {"first", "second", "third"});
    ASSERT_GE(choice->text.lineHeights.size(), 3u);
    // Zeroing the middle line's height makes it unselectable. So down from 0 skips to 2, down from
    // 2 wraps to 0, and up walks the same path backwards.
    choice->text.lineHeights[1] = 0; // a line without height cannot be chosen
    Frame(Pressing(&WindowInput::down));
    EXPECT_EQ(choice->selected, 2);
    Frame(Pressing(&WindowInput::down));
    EXPECT_EQ(choice->selected, 0);
    Frame(Pressing(&WindowInput::up));
    EXPECT_EQ(choice->selected, 2);
    Frame(Pressing(&WindowInput::up));
    EXPECT_EQ(choice->selected, 0);
}

TEST_F(ChoiceWindowTest, TheFirstChoiceSettingIsClampedAndUsedOnce) {
    // A first choice of 5 with three choices is clamped to the last index, 2. The variable is then
    // reset to 0, so the setting is used only once.
    SetSystemVariable(7, 5);
    OpenChoices(Settings(3, 0), {"a", "b", "c"});
    EXPECT_EQ(choice->selected, 2);
    EXPECT_EQ(SystemVariable(7), 0);
}

TEST_F(ChoiceWindowTest, TheMouseSelectsTheChoiceUnderItAndClicksDecideOrCancel) {
    // Variable 73 turns on mouse operation; with cancel setting 4 a right click delivers branch 4.
    SetSystemVariable(73, 1);
    OpenChoices(Settings(3, 4), {"one", "two", "three"});
    const ChoiceRect second = choice->CursorRect(1);
    WindowInput hover;
    hover.mouseX = (second.left + second.right) / 2;
    hover.mouseY = (second.top + second.bottom) / 2;
    Frame(hover);
    EXPECT_EQ(choice->selected, 1);
    // On the edge of a rectangle the mouse selects nothing.
    WindowInput edge = hover;
    // The top edge of the third rectangle lies in no rectangle, so the selection stays at 1.
    edge.mouseY = choice->CursorRect(2).top;
    Frame(edge);
    EXPECT_EQ(choice->selected, 1);
    WindowInput click = hover;
    click.mouseLeft = true;
    Frame(click);
    // A left click on the hovered second choice decides it, giving the same branch 3 as the decide
    // key.
    EXPECT_EQ(Branch(), 3);

    interpreter = std::make_unique<EventInterpreter>();
    OpenChoices(Settings(3, 4), {"one", "two", "three"});
    WindowInput right = hover;
    right.mouseRight = true;
    Frame(right);
    EXPECT_EQ(Branch(), 4);
}

TEST_F(ChoiceWindowTest, AChoiceAfterAMessageOpensWithItAndClosesItWhenChosen) {
    // Variable 10 sets the message open delay, which a choice opened together with a message takes
    // as its own delay.
    SetSystemVariable(10, 3);
    Start(List({Line({101}, {"Question"}, 1), Line({102, Settings(2, 1)}, {"yes", "no"}, 1), Line({kCount}, {}, 1)}));
    Frame();
    EXPECT_TRUE(message->open);
    ASSERT_TRUE(FramesUntil([this] { return choice->active != 0; }));
    EXPECT_TRUE(message->open);      // both at once
    EXPECT_EQ(choice->openDelay, 3); // after a message, the message open delay
    // Cancel is pressed ten times. Cancel setting 1 makes the choice ignore it, and the message,
    // whose prompt is hidden while the choice is open, does not close either.
    for (int k = 0; k < 10; ++k) {
        Frame(Pressing(&WindowInput::cancel)); // does not close the message, the choice takes no cancel
    }
    EXPECT_TRUE(message->open);
    EXPECT_FALSE(message->promptVisible);
    EXPECT_NE(choice->active, 0);
    Frame(Pressing(&WindowInput::decide));
    EXPECT_EQ(choice->active, 0);
    EXPECT_EQ(interpreter->branchStates[1], 2);
    EXPECT_FALSE(message->open); // closed on its update of the same frame, after the choice's
    EXPECT_TRUE(Handshake.message.pendingText.empty());
    Frame();
    EXPECT_EQ(Counter, 1);
}

TEST_F(ChoiceWindowTest, ChoicesThatAllExpandToNothingOpenNoWindow) {
    // Both texts expand to nothing, so no window opens; the interpreter takes cancel setting 6 as
    // the branch and runs the counting line.
    Start(List({Line({102, Settings(2, 6)}, {"", "\\s[9]"}, 1), Line({kCount}, {}, 1)}));
    for (int k = 0; k < 10; ++k) {
        Frame();
        EXPECT_EQ(choice->active, 0);
    }
    EXPECT_EQ(Branch(), 6);
    EXPECT_EQ(Counter, 1);
}

TEST_F(ChoiceWindowTest, TheCursorBlinksBetween185And255) {
    struct Case {
        int32_t phaseBefore;
        int32_t alpha;
    };
    // Each case sets the phase before one Update: phase 67 lands on the low end 185, phase 137 on
    // the top 255, and phase 136 one step short at 254.
    const Case cases[] = {{67, 185}, {137, 255}, {136, 254}};
    for (const Case &c : cases) {
        choice->blinkPhase = c.phaseBefore;
        choice->Update();
        EXPECT_EQ(choice->cursorAlpha, c.alpha) << c.phaseBefore;
    }
}

TEST_F(ChoiceWindowTest, ACursorImageTooLowForItsFramesShowsTheBox) {
    // The cursor image is split into 5 rows, which is too many for its height. The image still
    // loads, but the cell height stays 0 and one error box is recorded.
    SetWindowImages("System/prompt.png", 1, "System/frame.png", "System/cursor.png", 5);
    choice->Setup();
    EXPECT_TRUE(choice->cursorLoaded);
    EXPECT_EQ(choice->cursorCellHeight, 0);
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    const RecordedErrorBox &box = boxes.ErrorBoxes().front();
    EXPECT_EQ(box.line1, "システムデータベース タイプ10「ウィンドウ画像」、データ2の");
    EXPECT_EQ(box.line2, "選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！");
    EXPECT_EQ(box.line3, "「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。");
}

TEST_F(ChoiceWindowTest, OlderDataPlaceTheFrameByTileSize) {
    // Worked for data version 228 and tile size 32: the right edge is 100 + 60 + 3 = 163 and the
    // bottom is 50 + 40 + 2 = 92. With version 227, tile size 40 keeps the same bottom, and tile
    // size 16 moves the left edge to 99.
    GameInfo.numbers[kNumberDataVersion] = 228;
    TileSize = 32;
    choice->x = 100;
    choice->y = 50;
    choice->width = 60;
    choice->height = 40;
    const ChoiceRect frame = choice->FrameRect();
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.right, 163);
    EXPECT_EQ(frame.bottom, 92);
    GameInfo.numbers[kNumberDataVersion] = 227;
    TileSize = 40;
    EXPECT_EQ(choice->FrameRect().bottom, 92);
    TileSize = 16;
    EXPECT_EQ(choice->FrameRect().left, 99);
}

TEST_F(ChoiceWindowTest, AChoiceWindowMatchesTheGoldenImage) {
    SetSystemVariable(7, 1);
    OpenChoices(Settings(3, 0), {"Attack", "\\c[2]Defend", "逃げる"});
    for (int k = 0; k < 4; ++k) {
        Frame(); // the frame fades in fully
    }
    ASSERT_EQ(choice->frameAlpha, 255);
    // Phase and alpha are pinned so the drawn cursor does not depend on how many frames ran before
    // the image is taken.
    choice->blinkPhase = 0;
    choice->cursorAlpha = 255;
    DrawWindows();
    const int differing = CompareWithGolden("choice_window.png");
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace window_test
