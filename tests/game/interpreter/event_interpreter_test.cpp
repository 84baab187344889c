/*
 * Tests the event interpreter through the Interpreter fixture. A list built with List is started
 * with Start, which takes the command list, a map event id and a common event id, where -1 means
 * none. Frame then advances the list one frame at a time, or Run drives it directly. Results are
 * read back through the fixture's Counter, GlobalVariables, the recorded error boxes and the calls
 * the fake world logs. Some tests change shared globals, such as FrameFactor, GameLanguage or the
 * data version in GameInfo, and the data-version tests put it back to 10000 before they end.
 */
#include "game/interpreter/event_interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/command_dispatch.h"
#include "game/interpreter/location_text.h"
#include "game/interpreter/value_watch.h"
#include "game/shell/debug_text.h"
#include "game/shell/error_box.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/compiled_text.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"
#include "support/fake_interpreter_services.h"

#include "allocation_counter.h"
#include "interpreter_fixture.h"

namespace {

// The codes 103 and 1000 between the three counts do not end the pass: one frame reaches the end
// of the list, which leaves commands null and asks the world for a refresh.
TEST_F(Interpreter, RunsAListToItsEndInOneFrame) {
    std::vector<EventCommand> list = List({{kCount}, {103}, {kCount}, {1000}, {kCount}});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 2);
    Frame(interpreter);
    EXPECT_EQ(Counter, 3);
    EXPECT_EQ(interpreter.commands, nullptr);
    EXPECT_TRUE(world.refreshNeeded);
}

TEST_F(Interpreter, WaitsCountDownByTheFrameFactor) {
    struct Case {
        int32_t factor;
        int32_t wait;
        int framesBefore; // frames after the waiting one before the list goes on
    };
    // Each case gives the number of frames after the waiting one before the count runs. A larger
    // factor shortens the wait: a wait of 3 takes 3 frames at factor 1 but only 1 at factor 3.
    const Case cases[] = {{1, 3, 3}, {2, 5, 3}, {3, 3, 1}};
    for (const Case &c : cases) {
        FrameFactor = c.factor;
        Counter = 0;
        std::vector<EventCommand> list = List({{kWait, c.wait}, {kCount}});
        EventInterpreter interpreter;
        interpreter.Start(&list, -1, 0);
        Frame(interpreter);
        int frames = 0;
        // The cap of 20 frames turns a wait that never ends into a wrong frame count instead of a
        // hung test.
        while (Counter == 0 && frames < 20) {
            Frame(interpreter);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesBefore) << c.factor << " " << c.wait;
    }
}

TEST_F(Interpreter, ChildrenRunFirstAndHandBackTheirValue) {
    // The child waits for a message in its first frame, then ends.
    ChildList = List({{kWaitMessage}, {kCount}});
    // The call's second argument is the return target and its third the return source. When the
    // child ends, the value of 15000310 is copied into 2000001.
    std::vector<EventCommand> list = List({{kCallChild, 2000001, 15000310}, {kCount}});
    EventInterpreter parent;
    parent.Start(&list, 7, -1);
    Frame(parent);
    ASSERT_EQ(parent.children.size(), 1u);
    EXPECT_EQ(Counter, 0); // the parent does not go past its call while the child waits
    EXPECT_EQ(parent.children.front()->caller, &parent);

    // The return source is read only when the child ends, so setting it after the child started
    // still hands back 42.
    GlobalVariables.SetNumber(15000310, 42); // the child's return value
    parent.children.front()->waitMessage = false;
    Frame(parent); // the child ends and the parent goes on in the same frame
    EXPECT_EQ(Counter, 2);
    EXPECT_TRUE(parent.children.empty());
    EXPECT_EQ(GlobalVariables.GetNumber(2000001), 42);

    // A return source among self variables 5 to 9 is copied as a string.
    ChildList = List({});
    GlobalVariables.SetString(15000305, nullptr, "returned");
    std::vector<EventCommand> second = List({{kCallChild, 3000001, 15000305}});
    // Starting the same parent again reuses it for a second list; the empty child list makes the
    // child end in the same frame.
    parent.Start(&second, 7, -1);
    Frame(parent);
    EXPECT_EQ(GlobalVariables.GetString(3000001), "returned");
}

TEST_F(Interpreter, StepGuardShowsItsBoxAgainAfterEachFurtherFiveMillionSteps) {
    std::vector<EventCommand> list = List({{kCount}, {kJump, 0}}); // endless
    EventInterpreter interpreter;
    interpreter.Start(&list, 4, -1);
    Frame(interpreter);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    const RecordedErrorBox box = recorder.ErrorBoxes().front();
    EXPECT_EQ(box.line1, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
    EXPECT_EQ(box.line2, ""); // the frame took no time by the fake clock
    // rfind with start 0 matches only at position 0, so this checks that the location text is a
    // prefix of the third line.
    EXPECT_EQ(box.line3.rfind("処理地点:【マップEv 4 行 ", 0), 0u) << box.line3;
    EXPECT_EQ(interpreter.waitFrames, 3 - 1); // the wait of 3 counts down in the same pass

    // Waiting, then the loop runs into the guard again, and again.
    Frame(interpreter);
    Frame(interpreter);
    EXPECT_EQ(recorder.ErrorBoxes().size(), 1u);
    Frame(interpreter);
    EXPECT_EQ(recorder.ErrorBoxes().size(), 2u);
    Frame(interpreter);
    Frame(interpreter);
    Frame(interpreter);
    EXPECT_EQ(recorder.ErrorBoxes().size(), 3u);
}

TEST_F(Interpreter, StepLoopAllocatesNothing) {
    std::vector<std::vector<int32_t>> lines;
    for (int i = 0; i < 20000; ++i) {
        lines.push_back({kCount});
        lines.push_back({103});
        lines.push_back({1002}); // back through the run loop
    }
    std::vector<EventCommand> list = List(lines);
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 1);
    // The step count is cleared so that steps left by earlier tests cannot trip the guard while
    // allocations are counted.
    GameRuntime.interpreterStepCount = 0;
    AllocationCount = 0;
    // Counting covers only the Run call. The 60000 commands are built beforehand, so any
    // allocation seen comes from stepping.
    CountingAllocations = true;
    interpreter.Run();
    CountingAllocations = false;
    EXPECT_EQ(Counter, 20000);
    EXPECT_EQ(AllocationCount, 0);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(Interpreter, CommandsNotBuiltYetAreReportedAndPassedOver) {
    // A code no command family uses, routed to the not-built handler, so the
    // test does not depend on which families are built.
    SetCommandHandler(9999, CommandNotBuiltYet, CommandResult::kNext);
    std::vector<EventCommand> list = List({{9999, 1}, {kCount}, {9999, 2}, {kCount}});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 0);
    // The not-built handler reports on standard error, which is captured around the one frame.
    testing::internal::CaptureStderr();
    Frame(interpreter);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Counter, 2);
    EXPECT_NE(errors.find("Command 9999 is not built yet"), std::string::npos) << errors;
    // The second search starts just past the first hit. Code 9999 runs twice but must be reported
    // only once.
    EXPECT_EQ(errors.find("Command 9999", errors.find("Command 9999") + 1), std::string::npos); // once per code
}

TEST_F(Interpreter, MainInterpreterPicksItsNextWorkInTheSameFrame) {
    EventInterpreter &main = *GlobalSystemState.mainInterpreter;
    CommonEvents[2].commands = List({{kCount}});
    CommonEvents[4].commands = List({{kCount}, {kCount}});
    // Per the comments, the low bits select automatic start and the bits from 4 up select the kind
    // of comparison.
    CommonEvents[4].trigger = 0x01 | (2 << 4); // automatic start while the value equals 1
    // Self variable 10 of common event 4 lives at 15000000 + 4 × 100 + 10 = 15000410, which is
    // what the test sets below.
    CommonEvents[4].conditionCode = 1600010;   // its own self variable 10
    CommonEvents[4].conditionConstant = 1;
    // Reset(true) collects the automatic-start common events, and event 4 is the only one set up.
    main.Reset(true);
    ASSERT_EQ(main.autoRunEvents.size(), 1u);

    GameRuntime.reservedCommonEvent = 2;
    world.started.push_back({12, List({{kCount}, {kCount}, {kCount}})});
    // Reserved common event 2 adds 1 and started map event 12 adds 3, so Counter reaches 4 in one
    // frame. The reservation is cleared afterwards.
    Frame(main); // the reserved common event, then the started map event
    EXPECT_EQ(Counter, 4);
    EXPECT_EQ(GameRuntime.reservedCommonEvent, -1);
    EXPECT_EQ(main.mapEventId, -1);
    // With an entry for event 12 in the fake services, the next run of event 12 is expected to log
    // RestoreFacing 12.
    services.events[12];
    world.started.push_back({12, List({{kCount}})});
    Frame(main);
    EXPECT_NE(std::find(world.calls.begin(), world.calls.end(), "RestoreFacing 12"), world.calls.end());

    Counter = 0;
    GlobalVariables.SetNumber(15000410, 1);
    Frame(main); // the automatic-start common event runs while its condition holds
    // The check is at least 2, so runs beyond the two counts of common event 4 in this frame are
    // allowed.
    EXPECT_GE(Counter, 2);
    GlobalVariables.SetNumber(15000410, 0);
    Counter = 0;
    Frame(main);
    Frame(main);
    EXPECT_EQ(Counter, 0);
}

// Set by the gone handler so the test can see which interpreter was reported when it was
// destroyed.
EventInterpreter *LastGone = nullptr;

TEST_F(Interpreter, DestroyedInterpretersReleaseWhatNamesThem) {
    AddInterpreterGoneHandler([](EventInterpreter *gone) { LastGone = gone; });
    std::vector<EventCommand> list = List({{kWaitMessage}});
    auto interpreter = std::make_unique<EventInterpreter>();
    EventInterpreter *address = interpreter.get();
    interpreter->Start(&list, -1, 1);
    Frame(*interpreter);
    // The list is waiting for a message, so the interpreter stays the executing one after the
    // frame.
    EXPECT_EQ(ExecutingInterpreter, address);
    interpreter.reset();
    EXPECT_EQ(LastGone, address);
    EXPECT_EQ(ExecutingInterpreter, nullptr);
}

TEST_F(Interpreter, LocationAndCallStackTexts) {
    std::vector<EventCommand> list = List({{kCount}});
    EventInterpreter parent;
    parent.Start(&list, 4, -1);
    parent.line = 10;
    parent.children.push_back(std::make_unique<EventInterpreter>());
    EventInterpreter &child = *parent.children.front();
    child.Start(&list, 4, 5);
    child.caller = &parent;
    child.line = 2;
    ExecutingInterpreter = &child;
    EXPECT_EQ(BuildProcessingLocationText(), "処理地点:【マップEv 4 コモンEv 5 行 2 】       <=[ Ev4  line9 ]");
    EXPECT_EQ(GetProcessingLocationText(), BuildProcessingLocationText()); // installed for every error box
    // With false the stack reads from the caller to the child, joined by "->". With true it reads
    // from the child back, joined by "<-".
    EXPECT_EQ(GetInterpreterCallStackText(&child, false), "Ev4  line9 -> \r\nEv4 Common5 line2");
    EXPECT_EQ(GetInterpreterCallStackText(&child, true), "Ev4 Common5 line2 <- \r\nEv4  line9");
    // Building the caller-first text also stores it in string variable 9900055.
    EXPECT_EQ(GlobalVariables.GetString(9900055), "Ev4  line9 -> \r\nEv4 Common5 line2");

    GameLanguage = kGameLanguageEnglish;
    EventInterpreter common;
    common.Start(&list, -1, 3);
    common.line = 7;
    ExecutingInterpreter = &common;
    EXPECT_EQ(BuildProcessingLocationText(), "Process mark:[CommonEv 3 Line 7] ");
    EXPECT_EQ(GetInterpreterCallStackText(&common, true), "Common3 line7");

    // Without an executing interpreter the last recorded location is used; a
    // destroyed interpreter is never named.
    {
        // Leaving the block destroys the interpreter, which clears ExecutingInterpreter.
        EventInterpreter gone;
        ExecutingInterpreter = &gone;
    }
    EXPECT_EQ(ExecutingInterpreter, nullptr);
    CurrentLocation = {12, -1, 4};
    EXPECT_EQ(BuildProcessingLocationText(), "Process mark:[MapEv 12 Line 4] ");
}

TEST_F(Interpreter, OperandsAreRebasedForTheRunningInterpreter) {
    services.mapNumber = 6;
    std::vector<EventCommand> list = List({});
    EventInterpreter interpreter;
    // The map number is 6 when the interpreter starts. Changing it to 9 later shows which map is
    // used for operands.
    interpreter.Start(&list, 12, 4); // common event 4 started from map event 12 on map 6
    GlobalVariables.oneShotMap = 6;
    // Self variable 3 of map event 12 is 1000000 + 12 × 10 + 3 = 1000123, the cell that operand
    // 1100003 reaches from this interpreter.
    GlobalVariables.SetNumber(1000123, 33);
    GameInfo.numbers[kNumberDataVersion] = 300; // older data: the interpreter's map is used
    services.mapNumber = 9;
    EXPECT_EQ(interpreter.GetOperandNumber(1100003), 33);
    // A number below the variable codes is returned as a literal.
    EXPECT_EQ(interpreter.GetOperandNumber(17), 17);
    // Common self variable 7 of common event 4 is at 15000000 + 4 × 100 + 7 = 15000407.
    interpreter.SetOperandString(1600007, "self two");
    EXPECT_EQ(GlobalVariables.GetString(15000407), "self two");
    EXPECT_EQ(interpreter.GetOperandString(1600007), "self two");
    interpreter.SetOperandNumber(1600010, 8);
    EXPECT_EQ(GlobalVariables.GetNumber(15000410), 8);
    services.events[12].halfX = 10;
    // Operand 9190002 reads the halfX field of the calling map event 12.
    EXPECT_EQ(interpreter.GetOperandNumber(9190002), 10);

    EventInterpreter common;
    common.Start(&list, -1, 3);
    // Without a calling map event, a read of its self variable gives 0, and a write shows the box
    // below.
    EXPECT_EQ(common.GetOperandNumber(1100003), 0);
    common.SetOperandNumber(1100003, 1);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1,
              "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100003");
    GameInfo.numbers[kNumberDataVersion] = 10000;
}

TEST_F(Interpreter, ValueWatchTracesWrites) {
    DebugText.clear();
    ValueWatchList = {2000010};
    // Watch traces are checked with the debug window state at 1.
    world.debugWindowState = 1;
    std::vector<EventCommand> list = List({});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 3);
    CurrentLocation = {-1, 3, 7};
    interpreter.SetOperandNumber(2000010, 5);
    interpreter.SetOperandNumber(2000011, 5); // not watched
    EXPECT_EQ(DebugText, u"# ValWatch=>  2000010 = 5\r\n     -->[ｺﾓﾝ3/7行]\r\n");
    // A compiled literal backslash shows as a plain one.
    DebugText.clear();
    ValueWatchList = {3000004};
    // The three characters form the compiled form of a literal backslash. The watch text shows it
    // as a single plain backslash.
    const std::string literalBackslash{static_cast<char>(kBlockStart), 2, static_cast<char>(kCodeBackslash)};
    interpreter.SetOperandString(3000004, "a" + literalBackslash + "n");
    EXPECT_EQ(DebugText.substr(0, DebugText.find(u" -->")), u"# ValWatch=>  3000004 = a\\n");
    ValueWatchList.clear();
    DebugText.clear();
}

TEST_F(Interpreter, CharacterOperands) {
    // A party of three makes -2, -3 and -4 reach party members 0, 1 and 2. Operands past the
    // party, and unknown event ids, give null.
    services.party.resize(3);
    services.events[0];
    services.events[8];
    std::vector<EventCommand> list = List({});
    EventInterpreter interpreter;
    // As map event 8, operand -1 means its own event. A common event with no map event has no such
    // event, so -1 gives null there.
    interpreter.Start(&list, 8, -1);
    struct Case {
        int32_t operand;
        VariableCharacter *expected;
    };
    const Case cases[] = {
        {-8, nullptr},
        {-7, nullptr}, // follower 5 of a party of two
        {-4, &services.party[2]},
        {-3, &services.party[1]},
        {-2, &services.party[0]},
        {-1, &services.events[8]},
        {0, &services.events[0]},
        {9, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(interpreter.GetCharacterByOperand(c.operand), c.expected) << c.operand;
    }
    EventInterpreter common;
    common.Start(&list, -1, 2);
    EXPECT_EQ(common.GetCharacterByOperand(-1), nullptr);
}

TEST_F(Interpreter, MoveRouteOperandsResolveForTheirCharacter) {
    services.events[4];
    services.mapNumber = 1;
    GlobalVariables.SetNumber(1000043, 43); // self variable 3 of event 4
    GlobalVariables.SetNumber(2000005, 205);
    GlobalSystemState.playTime = 29;
    MoveRoute route;
    route.commands.push_back({1, {1100003, 2000005, 1000010, 9000029, 5}, ""});
    route.commands.push_back({28, {2000005, 2000005}, ""});
    std::vector<EventCommand> list = List({{201, 4}});
    EventInterpreter interpreter;
    interpreter.Start(&list, 7, -1);
    // The resolver reads the route's character from the current command, here command 201 with
    // target event 4.
    interpreter.currentCommand = &list[0];

    GameInfo.numbers[kNumberDataVersion] = 325; // codes that the route reads as it runs stay codes
    MoveRoute resolved = interpreter.ResolveMoveRouteOperands(route);
    // In newer data the self variable code 1100003 is rebased to event 4's cell 1000043, and
    // 9000029 is read at once as the play time of 29. The other codes stay codes.
    EXPECT_EQ(resolved.commands[0].arguments, (std::vector<int32_t>{1000043, 2000005, 1000010, 29, 5}));
    EXPECT_EQ(resolved.commands[1].arguments, (std::vector<int32_t>{2000005, 2000005}));
    // Resolving switches to the route's event for a while, and the interpreter's own map event is
    // 7 again afterwards.
    EXPECT_EQ(interpreter.mapEventId, 7); // restored

    GameInfo.numbers[kNumberDataVersion] = 300; // older data: every code is read now
    resolved = interpreter.ResolveMoveRouteOperands(route);
    EXPECT_EQ(resolved.commands[0].arguments[0], 43);
    EXPECT_EQ(resolved.commands[0].arguments[1], 205);
    EXPECT_EQ(resolved.commands[1].arguments, (std::vector<int32_t>{2000005, 205})); // code 28 keeps its first

    // The hero (-2) has no self variables: the code stays, or reads 0 in older data.
    list[0].arguments = {201, -2};
    EXPECT_EQ(interpreter.ResolveMoveRouteOperands(route).commands[0].arguments[0], 0);
    GameInfo.numbers[kNumberDataVersion] = 325;
    EXPECT_EQ(interpreter.ResolveMoveRouteOperands(route).commands[0].arguments[0], 1100003);
    GameInfo.numbers[kNumberDataVersion] = 10000;
}

TEST_F(Interpreter, StringInputEndsWithTheTypedOrPreparedText) {
    std::vector<EventCommand> list = List({{kCount}});
    EventInterpreter interpreter;
    interpreter.Start(&list, -1, 0);
    interpreter.stringInputHandle = 5;
    interpreter.stringInputTarget = 3000002;
    interpreter.stringInputText = "名前:";
    world.inputState = 0;
    Frame(interpreter);
    EXPECT_EQ(Counter, 0); // still typing
    world.inputState = 1;
    // The stored text is the prepared prefix followed by the typed text, with the typed backslash
    // kept in its compiled form.
    world.inputText = "a\\b";
    Frame(interpreter);
    EXPECT_EQ(GlobalVariables.GetString(3000002), "名前:a\x01\x02\x01"
                                                  "b");
    EXPECT_EQ(GlobalSystemState.stringInputState, 0);
    EXPECT_EQ(Counter, 1);

    std::vector<EventCommand> second = List({{kCount}});
    interpreter.Start(&second, -1, 0);
    interpreter.stringInputHandle = 6;
    interpreter.stringInputText = "prepared";
    world.inputState = 0;
    // Escape before input finishes ends with the prepared text and sets the input state to -1.
    world.escape = true;
    Frame(interpreter);
    EXPECT_EQ(GlobalVariables.GetString(3000002), "prepared");
    EXPECT_EQ(GlobalSystemState.stringInputState, -1);
}

TEST_F(Interpreter, CopiesAreDeepAndKeepTheirOwnChildren) {
    ChildList = List({{kWaitMessage}});
    std::vector<EventCommand> list = List({{kCallChild, 0, 0}});
    EventInterpreter original;
    // The list lives in ownCommands, so the copy must point commands at its own ownCommands rather
    // than at the original's.
    original.ownCommands = list;
    original.Start(&original.ownCommands, 3, -1);
    Frame(original);
    ASSERT_EQ(original.children.size(), 1u);
    EventInterpreter copy;
    copy.CopyFrom(original);
    EXPECT_EQ(copy.commands, &copy.ownCommands);
    ASSERT_EQ(copy.children.size(), 1u);
    EXPECT_NE(copy.children.front().get(), original.children.front().get());
    // The copied child is a new object whose caller is the copy, not the original parent.
    EXPECT_EQ(copy.children.front()->caller, &copy);
}

TEST(InterpreterLimits, ValueLimits) {
    EXPECT_EQ(LimitToTwoBillion(3000000000LL), 2000000000);
    EXPECT_EQ(LimitToTwoBillion(-3000000000LL), -2000000000);
    EXPECT_EQ(LimitToTwoBillion(12), 12);
    // With the first argument true, values are clamped to the range -999999 to 999999. With false,
    // 1000000 passes unchanged.
    EXPECT_EQ(LimitToMillion(true, 1000000), 999999);
    EXPECT_EQ(LimitToMillion(true, -1000000), -999999);
    EXPECT_EQ(LimitToMillion(false, 1000000), 1000000);
}

} // namespace
