/*
 * Runs message (101), choice (102) and close (104, 105) commands through an event interpreter and
 * checks the shared Handshake that the windows read. A message or choice command fills pendingText
 * or pendingChoices, names its interpreter as waiter and sets waitMessage. The tests play the
 * windows with CloseMessage and CloseChoice, which call ReleaseMessageWaiter or DeliverChoice and
 * then clear the pending text. A kCount line registered by the fixture raises Counter, showing how
 * far a list got in each frame. The fixture resets the handshake and the globals around each test,
 * including the clipboard settings and the message prefix and suffix.
 */
#include "game/interpreter/commands_messages.h"

#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/command_dispatch.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/message_session.h"
#include "game/shell/clipboard_text.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/text_values.h"
#include "interpreter_fixture.h"
#include "platform/sdl_window.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/fake_interpreter_services.h"

namespace {

// Builds one command line. The indent is the nesting level, which the choice tests find again as
// the branch slot, e.g. indent 2 gives choiceSlot 2 and branchStates[2].
EventCommand MessageLine(std::vector<int32_t> arguments, std::vector<std::string> strings = {}, uint8_t indent = 0) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.strings = std::move(strings);
    command.indent = indent;
    return command;
}

std::vector<EventCommand> MessageList(std::vector<EventCommand> lines) {
    // Appends the end-of-list line, so a list of three commands ends at index 3.
    lines.push_back(MessageLine({kEndOfCommandList}));
    return lines;
}

// The choice command's settings: count, cancel setting, option bits.
int32_t ChoiceSettings(int32_t count, int32_t cancel, int32_t options = 0) {
    // Count takes bits 0-3, cancel bits 4-7 and options bit 8 up. For example, ChoiceSettings(3,
    // 15, 5) is 3 | 240 | 1280 = 1523. A count or cancel above 15 would spill into the next field.
    return count | cancel << 4 | options << 8;
}

class MessageCommands : public testing::Test {
protected:
    // Frame factor 1 and a zero step count give each test a known start. kCount is registered to
    // go on to the next line, so Counter counts the kCount lines reached.
    MessageCommands() {
        GameLanguage = kGameLanguageJapanese;
        SceneIndex = 1;
        FrameFactor = 1;
        GameRuntime.interpreterStepCount = 0;
        SystemDatabase.SetTypeCount(24);
        SystemDatabase.SetDataCount(14, 100);
        GlobalVariables.Reset();
        InstallEventInterpreter();
        InstallGameTextValues();
        SetCommandHandler(kCount, CountCommand, CommandResult::kNext);
        Handshake = MessageHandshake{};
        GameRuntime.lastMessageText.clear();
        GameRuntime.choiceTexts = {};
        Counter = 0;
    }
    // The handshake is cleared before the other globals, so no pending text or waiter from this
    // test reaches the next. The clipboard settings go back to 1 and 0, the two values the
    // clipboard test changes.
    ~MessageCommands() override {
        Handshake = MessageHandshake{};
        SetTextValueSource(nullptr);
        GlobalSystemState.mainInterpreter.reset();
        GlobalSystemState.messagePrefix.clear();
        GlobalSystemState.messageSuffix.clear();
        ExecutingInterpreter = nullptr;
        SceneIndex = 0;
        SystemDatabase.SetTypeCount(0);
        GlobalVariables.Reset();
        GameLanguage = savedLanguage;
        ClipBoard_Use = 1;
        MainText_to_ClipBoard = 0;
    }

    void Frame(EventInterpreter &interpreter) {
        // Zeroing the step count before each Run keeps one frame's steps from counting against the
        // next.
        GameRuntime.interpreterStepCount = 0;
        interpreter.Run();
    }
    // What the windows do when the player closes them.
    static void CloseMessage() {
        ReleaseMessageWaiter();
        // Clearing the pending text matters: while it is non-empty, further message and choice
        // commands wait on their line, as the next test shows.
        Handshake.message.pendingText.clear();
    }
    static void CloseChoice(int32_t selected) {
        // DeliverChoice passes the selected index to the waiter, and the pending choices are then
        // cleared for the same reason as the message text.
        DeliverChoice(selected);
        Handshake.choice.pendingChoices.clear();
    }

    FakeGameServices services;
    FakeInterpreterServices world;
    ErrorBoxRecorder recorder;

private:
    int32_t savedLanguage = GameLanguage;
};

TEST_F(MessageCommands, MessageExpandsItsTextWaitsForTheWindowAndGoesOnWhenReleased) {
    GlobalVariables.SetNumber(2000001, 42);
    GlobalSystemState.messagePrefix = "[";
    GlobalSystemState.messageSuffix = "]";
    GlobalSystemState.messageSpeeds[2] = 20; // open delay
    std::vector<EventCommand> list =
        MessageList({MessageLine({101}, {"Hello \\v[1]"}), MessageLine({kCount}), MessageLine({101}, {"next"})});
    EventInterpreter interpreter;
    interpreter.Start(&list, 3, -1);
    Frame(interpreter);

    // The prefix and suffix wrap the expanded text, where \v[1] gives 42 from variable 2000001.
    // The same wrapped text goes to string 9900025.
    EXPECT_EQ(Handshake.message.pendingText, "[Hello 42]");
    EXPECT_TRUE(interpreter.waitMessage);
    EXPECT_EQ(Handshake.message.waiter, &interpreter);
    EXPECT_EQ(Handshake.message.waiterKind, 1);
    EXPECT_EQ(Handshake.message.openDelay, 20);
    EXPECT_EQ(GlobalVariables.GetString(9900025), "[Hello 42]");
    EXPECT_EQ(Handshake.message.location.mapEvent, 3);
    EXPECT_EQ(Handshake.message.location.line, 0);
    EXPECT_EQ(Counter, 0);

    // A later change of the setting does not change the captured delay.
    GlobalSystemState.messageSpeeds[2] = 5;
    // A frame while waiting runs nothing, so kCount has still not run.
    Frame(interpreter);
    EXPECT_EQ(Counter, 0);
    EXPECT_EQ(Handshake.message.openDelay, 20);

    // The release clears waitMessage at once. The next Frame runs kCount and stops at the second
    // message, which then becomes pending.
    CloseMessage();
    EXPECT_FALSE(interpreter.waitMessage);
    Frame(interpreter);
    EXPECT_EQ(Counter, 1);
    EXPECT_EQ(Handshake.message.pendingText, "[next]");
    EXPECT_EQ(interpreter.line, 3); // the run loop stepped past the message and stopped
}

TEST_F(MessageCommands, AMessageOrChoiceStillShownMakesBothCommandsWaitOnTheirLine) {
    // Both codes get the same settings operand. With choices still pending from elsewhere, neither
    // fills the handshake nor sets waitMessage, and the line stays at 0, so the next frame starts
    // at the same command.
    for (const int32_t code : {101, 102}) {
        Handshake = MessageHandshake{};
        Handshake.choice.pendingChoices = "other\n";
        std::vector<EventCommand> list =
            MessageList({MessageLine({code, ChoiceSettings(1, 0)}, {"text"}), MessageLine({kCount})});
        EventInterpreter interpreter;
        interpreter.Start(&list, -1, 1);
        Frame(interpreter);
        EXPECT_EQ(interpreter.line, 0) << code;
        EXPECT_FALSE(interpreter.waitMessage) << code;
        EXPECT_EQ(Handshake.choice.pendingChoices, "other\n") << code;
        EXPECT_TRUE(Handshake.message.pendingText.empty()) << code;
    }
}

TEST_F(MessageCommands, AnEmptyMessageShowsOneSpaceAndLeavesTheLastMessageTextEmpty) {
    GameRuntime.lastMessageText = "earlier";
    // String 3000001 is empty, so \s[1] expands to nothing. The pending text becomes one space,
    // while string 9900025 is empty rather than the earlier text.
    GlobalVariables.SetString(3000001, nullptr, "");
    std::vector<EventCommand> list = MessageList({MessageLine({101}, {"@7\n\\s[1]"})});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 0);
    Frame(interpreter);
    EXPECT_EQ(GlobalVariables.GetSystemVariable(0), 7); // the at-line went into system variable 0
    EXPECT_EQ(Handshake.message.pendingText, " ");
    EXPECT_TRUE(interpreter.waitMessage);
    EXPECT_EQ(GlobalVariables.GetString(9900025), "");
}

TEST_F(MessageCommands, AMessageTakesTheChoiceThatFollowsItAndResumesAfterItWithTheBranchValue) {
    // A message followed by a choice, both at indent 2. One frame fills both, marks choiceFollows
    // and moves past the choice.
    std::vector<EventCommand> list =
        MessageList({MessageLine({101}, {"Which?"}, 2), MessageLine({102, ChoiceSettings(2, 1)}, {"Yes", "No"}, 2),
                     MessageLine({kCount}, {}, 2)});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 0);
    Frame(interpreter);
    EXPECT_EQ(Handshake.message.pendingText, "Which?");
    EXPECT_EQ(Handshake.choice.pendingChoices, "Yes\nNo\n");
    EXPECT_TRUE(Handshake.message.choiceFollows);
    EXPECT_EQ(Handshake.choice.choiceCount, 2);
    EXPECT_EQ(Handshake.choice.choiceSlot, 2);
    EXPECT_EQ(Handshake.choice.choiceWaiter, &interpreter);
    // The texts are also kept in choiceTexts and in the system strings, where 9900041 holds the
    // second text.
    EXPECT_EQ(GameRuntime.choiceTexts[0], "Yes");
    EXPECT_EQ(GameRuntime.choiceTexts[1], "No");
    EXPECT_EQ(GlobalVariables.GetString(9900041), "No");
    EXPECT_EQ(interpreter.line, 2); // already past the choice command

    // The delivered index 1 becomes branch value 3 in slot 2. Across the cancel cases below, the
    // value is always the index plus 2. Delivery clears waitMessage and the slot, but CloseMessage
    // still clears the message's own pending text.
    CloseChoice(1);
    EXPECT_EQ(interpreter.branchStates[2], 3);
    EXPECT_FALSE(interpreter.waitMessage);
    EXPECT_EQ(Handshake.choice.choiceSlot, -1);
    CloseMessage();
    Frame(interpreter);
    EXPECT_EQ(Counter, 1); // the line after the choice, and the choice command was not run again
    EXPECT_EQ(interpreter.commands, nullptr);
}

TEST_F(MessageCommands, TheChoiceSettingsGiveTheCancelValueAndTheSpecialCases) {
    struct Case {
        int32_t cancel;
        int32_t options;
        int32_t cancelIndex;
    };
    // Cancel setting 1 turns cancel off (-1); 0 delivers 0 (index -2); 3 the second text.
    const Case cases[] = {{1, 0, -1}, {0, 0, -2}, {3, 0, 1}, {2, 15, 0}, {15, 5, 13}};
    for (const Case &c : cases) {
        Handshake = MessageHandshake{};
        std::vector<EventCommand> list =
            MessageList({MessageLine({102, ChoiceSettings(3, c.cancel, c.options)}, {"a", "b", "c"})});
        EventInterpreter interpreter;
        interpreter.Start(&list, -1, 0);
        Frame(interpreter);
        EXPECT_EQ(Handshake.choice.cancelIndex, c.cancelIndex) << c.cancel;
        EXPECT_EQ(Handshake.choice.choiceOptions, c.options) << c.cancel;
        EXPECT_EQ(Handshake.choice.choiceCount, 3);
        EXPECT_TRUE(interpreter.waitMessage);
        // The cancel key's value reaches the branch state as the cancel setting.
        if (c.cancelIndex != -1) {
            // Delivering the cancel index gives back the cancel setting, e.g. index 13 plus 2
            // gives 15, and index -2 gives 0.
            CloseChoice(Handshake.choice.cancelIndex);
            EXPECT_EQ(interpreter.branchStates[0], c.cancel) << c.cancel;
        }
    }
}

TEST_F(MessageCommands, ChoicesThatAllExpandToNothingOpenNoWindowAndTakeTheCancelSettingAtOnce) {
    // \s[2] reads the empty string 3000002, so both choice texts expand to nothing.
    GlobalVariables.SetString(3000002, nullptr, "");
    // Alone, and after a message of the same command: neither waits.
    for (const bool withMessage : {false, true}) {
        Handshake = MessageHandshake{};
        Counter = 0;
        std::vector<EventCommand> lines;
        if (withMessage) {
            lines.push_back(MessageLine({101}, {"Shown anyway"}, 1));
        }
        lines.push_back(MessageLine({102, ChoiceSettings(2, 5)}, {"\\s[2]", ""}, 1));
        lines.push_back(MessageLine({kCount}, {}, 1));
        std::vector<EventCommand> list = MessageList(lines);
        EventInterpreter interpreter;
        interpreter.Start(&list, -1, 0);
        // One frame reaches kCount: no window opens, slot 1 gets cancel setting 5 and a choice
        // close request is raised. A message from the same list stays pending but does not wait.
        Frame(interpreter);
        EXPECT_EQ(Counter, 1) << withMessage;
        EXPECT_FALSE(interpreter.waitMessage) << withMessage;
        EXPECT_EQ(interpreter.branchStates[1], 5) << withMessage;
        EXPECT_TRUE(Handshake.choice.pendingChoices.empty());
        EXPECT_TRUE(Handshake.choice.choiceCloseRequest);
        EXPECT_FALSE(Handshake.message.choiceFollows);
        EXPECT_EQ(Handshake.message.pendingText, withMessage ? "Shown anyway" : "");
    }
}

TEST_F(MessageCommands, CloseCommandsSetTheirFlagsAndTheNextMessageClearsItsFlag) {
    // Codes 105 and 104 between them raise both close flags, and the list goes on to kCount in the
    // same frame.
    std::vector<EventCommand> list = MessageList({MessageLine({105}), MessageLine({104}), MessageLine({kCount})});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 0);
    Frame(interpreter);
    EXPECT_EQ(Counter, 1);
    EXPECT_TRUE(Handshake.message.closeRequest);
    EXPECT_TRUE(Handshake.choice.choiceCloseRequest);

    // With no message open the message flag stays until the next message command.
    Frame(interpreter);
    EXPECT_TRUE(Handshake.message.closeRequest);
    std::vector<EventCommand> message = MessageList({MessageLine({101}, {"hi"})});
    // A new list on the same interpreter. Its message command clears the message close flag but
    // leaves the choice flag set.
    interpreter.Start(&message, -1, 0);
    Frame(interpreter);
    EXPECT_FALSE(Handshake.message.closeRequest);
    EXPECT_TRUE(Handshake.choice.choiceCloseRequest);
}

TEST_F(MessageCommands, MessagesGoToTheClipboardOnlyWhenBothSettingsAllowIt) {
    // The clipboard needs the platform video started, and the video is ended after the loop.
    ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
    struct Case {
        int32_t use;
        int32_t mainText;
        std::u16string expected;
    };
    // The pair 2, 3 shows that any two non-zero settings allow the copy, while a zero in either
    // leaves "before". The copied text has its \c codes removed.
    const Case cases[] = {{1, 1, u"赤い words"}, {0, 1, u"before"}, {1, 0, u"before"}, {2, 3, u"赤い words"}};
    for (const Case &c : cases) {
        Handshake = MessageHandshake{};
        ASSERT_TRUE(PutTextOnClipboard("before"));
        ClipBoard_Use = c.use;
        MainText_to_ClipBoard = c.mainText;
        std::vector<EventCommand> list = MessageList({MessageLine({101}, {"\\c[2]赤い\\c[0] words"})});
        EventInterpreter interpreter;
        interpreter.Start(&list, -1, 0);
        Frame(interpreter);
        EXPECT_EQ(ReadClipboardText(), c.expected) << c.use << " " << c.mainText;
    }
    EndPlatformVideo();
}

TEST_F(MessageCommands, AnInterpreterThatIsDestroyedEndsTheSessionsThatNameIt) {
    // Held on the heap so that reset destroys the interpreter while the handshake still names it
    // as both waiters.
    auto interpreter = std::make_unique<EventInterpreter>();
    std::vector<EventCommand> list =
        MessageList({MessageLine({101}, {"Pick"}), MessageLine({102, ChoiceSettings(2, 0)}, {"a", "b"}, 3)});
    interpreter->Start(&list, -1, 0);
    Frame(*interpreter);
    ASSERT_EQ(Handshake.message.waiter, interpreter.get());
    ASSERT_EQ(Handshake.choice.choiceWaiter, interpreter.get());
    interpreter.reset();
    EXPECT_EQ(Handshake.message.waiter, nullptr);
    EXPECT_EQ(Handshake.message.waiterKind, -1);
    EXPECT_TRUE(Handshake.message.pendingText.empty());
    EXPECT_EQ(Handshake.choice.choiceWaiter, nullptr);
    EXPECT_EQ(Handshake.choice.choiceSlot, -1);
    EXPECT_TRUE(Handshake.choice.pendingChoices.empty());
    // The windows closing afterwards write nowhere.
    DeliverChoice(0);
    ReleaseMessageWaiter();
}

TEST_F(MessageCommands, AWaiterClearedWhileItsChoiceIsShownReceivesNoBranchValue) {
    std::vector<EventCommand> list = MessageList({MessageLine({102, ChoiceSettings(2, 0)}, {"a", "b"}, 1)});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 0);
    Frame(interpreter);
    ASSERT_TRUE(interpreter.waitMessage);
    std::vector<EventCommand> other = MessageList({MessageLine({kCount})});
    // Restarting on another list ends its part in the choice, so a later delivery writes nothing
    // into it.
    interpreter.Start(&other, -1, 0); // e.g. its page changed
    // The slot is preset to -100 so that any later write into it would show.
    interpreter.BranchStateAt(1) = -100;
    DeliverChoice(0);
    EXPECT_EQ(interpreter.branchStates[1], -100);
    EXPECT_EQ(Handshake.choice.choiceWaiter, nullptr);
}

TEST_F(MessageCommands, OnlyTenChoiceTextsAreKeptForTheSystemStrings) {
    std::vector<std::string> texts;
    // Twelve texts t0-t11 with count 12, which still fits the 4-bit count field.
    for (int i = 0; i < 12; ++i) {
        texts.push_back("t" + std::to_string(i));
    }
    std::vector<EventCommand> list = MessageList({MessageLine({102, ChoiceSettings(12, 0)}, texts)});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 0);
    Frame(interpreter);
    // Only the first ten texts reach the system strings, so 9900049 holds t9, while the window
    // gets all twelve lines.
    EXPECT_EQ(GlobalVariables.GetString(9900049), "t9");
    EXPECT_EQ(Handshake.choice.pendingChoices, "t0\nt1\nt2\nt3\nt4\nt5\nt6\nt7\nt8\nt9\nt10\nt11\n");
}

} // namespace
