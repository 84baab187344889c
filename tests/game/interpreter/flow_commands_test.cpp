// Branches, loops, labels and jumps, common-event calls and the flow commands,
// run as command lists through the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "game/interpreter/commands.h"
#include "game/interpreter/message_session.h"
#include "interpreter_fixture.h"
#include "support/common_event_writer.h"
#include "support/temp_folder.h"

namespace {

struct Line {
    uint8_t indent;
    std::vector<int32_t> arguments;
    std::vector<std::string> strings = {};
};

std::vector<EventCommand> Build(const std::vector<Line> &lines) {
    std::vector<EventCommand> list;
    for (const Line &line : lines) {
        EventCommand command;
        command.indent = line.indent;
        command.arguments = line.arguments;
        command.strings = line.strings;
        list.push_back(command);
    }
    EventCommand end;
    end.arguments = {kEndOfCommandList};
    list.push_back(end);
    return list;
}

using Flow = Interpreter;

// Runs a list as common event 1 for one frame and returns the trace.
std::vector<int32_t> RunOnce(Flow &test, std::vector<EventCommand> list, EventInterpreter *keep = nullptr) {
    EventInterpreter local;
    EventInterpreter &interpreter = keep != nullptr ? *keep : local;
    CommonEvents[1].commands = std::move(list);
    interpreter.Start(&CommonEvents[1].commands, -1, 1);
    test.RunFrame(interpreter);
    return Trace;
}

// A number block of one condition per entry: (left, right, kind) with literal right operands.
std::vector<int32_t> Condition(std::vector<std::array<int32_t, 3>> conditions) {
    std::vector<int32_t> arguments = {111, static_cast<int32_t>(conditions.size())};
    for (const auto &[left, right, kind] : conditions) {
        arguments.insert(arguments.end(), {left, right, kind | 0x10});
    }
    return arguments;
}

TEST_F(Flow, NumberConditionsEnterTheArmOfTheFirstThatHolds) {
    GlobalVariables.SetNumber(2000000, 5);
    struct Case {
        std::vector<std::array<int32_t, 3>> conditions;
        bool elseArm; // a marker with argument 0
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        // Second and third hold: the arm of the second.
        {{{2000000, 9, 0}, {2000000, 5, 2}, {2000000, 1, 0}}, false, {2, 99}},
        // None holds: the marker with argument 0.
        {{{2000000, 9, 0}}, true, {0, 99}},
        // None holds and there is no such marker: through to the branch end.
        {{{2000000, 9, 0}}, false, {99}},
        // Every comparison kind.
        {{{2000000, 5, 1}}, false, {1, 99}},
        {{{2000000, 5, 3}}, false, {1, 99}},
        {{{2000000, 6, 4}}, false, {1, 99}},
        {{{2000000, 6, 5}}, false, {1, 99}},
        {{{2000000, 4, 6}}, false, {1, 99}}, // 5 AND 4 = 4
        {{{2000000, 2, 6}}, true, {0, 99}},
        {{{2000000, 5, 7}}, true, {0, 99}}, // an unknown kind never holds
    };
    for (const Case &c : cases) {
        Trace.clear();
        std::vector<Line> lines = {{0, Condition(c.conditions)}};
        for (int32_t arm = 1; arm <= 3; ++arm) {
            lines.push_back({0, {401, arm}});
            lines.push_back({1, {kRecord, arm}});
        }
        if (c.elseArm) {
            lines.push_back({0, {420, 0}});
            lines.push_back({1, {kRecord, 0}});
        }
        lines.push_back({0, {499}});
        lines.push_back({0, {kRecord, 99}});
        EventInterpreter interpreter;
        EXPECT_EQ(RunOnce(*this, Build(lines), &interpreter), c.expected) << c.conditions.size();
        EXPECT_EQ(interpreter.branchStates[0], -100);
    }
}

TEST_F(Flow, NestedBlocksKeepTheirOwnStates) {
    const std::vector<int32_t> trace = RunOnce(*this, Build({
                                                          {0, Condition({{1, 1, 2}})},
                                                          {0, {401, 1}},
                                                          {1, Condition({{1, 2, 2}})},
                                                          {1, {401, 1}},
                                                          {2, {kRecord, 11}},
                                                          {1, {420, 0}},
                                                          {2, {kRecord, 10}},
                                                          {1, {499}},
                                                          {1, {kRecord, 1}},
                                                          {0, {420, 0}},
                                                          {1, {kRecord, 0}},
                                                          {0, {499}},
                                                      }));
    EXPECT_EQ(trace, (std::vector<int32_t>{10, 1}));
}

TEST_F(Flow, StringConditions) {
    GlobalVariables.SetString(3000000, nullptr, "abc");
    GlobalVariables.SetString(3000001, nullptr, "bc");
    struct Case {
        uint32_t kind;
        std::string right;
        bool fromVariable;
        bool holds;
    };
    const Case cases[] = {
        {0, "abc", false, true}, {0, "ab", false, false},  {1, "ab", false, true},  {2, "bc", false, true},
        {2, "x", false, false},  {3, "ab", false, true},   {3, "bc", false, false}, {3, "", true, false},
        {2, "", true, true},     {4, "abc", false, false},
    };
    for (const Case &c : cases) {
        Trace.clear();
        const uint32_t word = (c.kind << 28) | (c.fromVariable ? 1u << 24 : 0u) | 3000000u;
        const std::vector<int32_t> trace =
            RunOnce(*this, Build({{0, {112, 1, static_cast<int32_t>(word), 3000001}, {c.right}},
                                  {0, {401, 1}},
                                  {1, {kRecord, 1}},
                                  {0, {499}}}));
        EXPECT_EQ(trace.size(), c.holds ? 1u : 0u) << c.kind << " " << c.right;
    }
}

TEST_F(Flow, CountedLoopsRunTheirCount) {
    const std::pair<int32_t, size_t> cases[] = {{3, 3}, {1, 1}, {0, 0}, {-2, 0}};
    for (const auto &[count, runs] : cases) {
        Trace.clear();
        GlobalVariables.SetNumber(2000010, count);
        EventInterpreter interpreter;
        const std::vector<int32_t> trace = RunOnce(
            *this, Build({{0, {179, 2000010}}, {1, {kRecord, 1}}, {0, {498}}, {0, {kRecord, 2}}}), &interpreter);
        EXPECT_EQ(std::count(trace.begin(), trace.end(), 1), static_cast<long>(runs)) << count;
        EXPECT_EQ(trace.back(), 2) << count;
        EXPECT_TRUE(interpreter.loopIndents.empty()) << count;
        EXPECT_TRUE(interpreter.loopCounts.empty()) << count;
    }
}

TEST_F(Flow, BreakAndContinue) {
    std::vector<int32_t> trace = RunOnce(*this, Build({
                                                    {0, {170}},
                                                    {1, {kRecord, 1}},
                                                    {1, {171}},
                                                    {1, {kRecord, 9}},
                                                    {0, {498}},
                                                    {0, {kRecord, 2}},
                                                }));
    EXPECT_EQ(trace, (std::vector<int32_t>{1, 2}));

    // A continue in the last repetition of a counted loop leaves the loop.
    Trace.clear();
    trace = RunOnce(*this, Build({
                               {0, {179, 2}},
                               {1, {kRecord, 1}},
                               {1, {176}},
                               {1, {kRecord, 9}},
                               {0, {498}},
                               {0, {kRecord, 2}},
                           }));
    EXPECT_EQ(trace, (std::vector<int32_t>{1, 1, 2}));

    // A break outside any loop, or without a loop end further on, does nothing.
    Trace.clear();
    trace = RunOnce(*this, Build({{0, {171}}, {0, {kRecord, 1}}, {0, {170}}, {1, {171}}, {1, {kRecord, 2}}}));
    EXPECT_EQ(trace, (std::vector<int32_t>{1, 2}));
}

TEST_F(Flow, JumpsGoToTheFirstLabelAndRepairTheLoopStack) {
    // Backwards out of two nested loops to a label before them: both are popped.
    EventInterpreter back;
    RunOnce(*this,
            Build({
                {0, {212}, {"top"}},
                {0, {kWaitMessage, 1}},
                {0, {179, 2}},
                {1, {170}},
                {2, {kCount}},
                {2, {213}, {"top"}},
                {1, {498}},
                {0, {498}},
            }),
            &back);
    EXPECT_TRUE(back.waitMessage);
    EXPECT_EQ(back.line, 2); // waiting after the line that follows the label
    EXPECT_TRUE(back.loopIndents.empty());
    EXPECT_TRUE(back.loopCounts.empty());

    // Forward into the body of an endless loop: it is entered with the endless count.
    EventInterpreter forward;
    RunOnce(*this,
            Build({
                {0, {213}, {"in"}},
                {0, {kRecord, 9}},
                {0, {170}},
                {1, {212}, {"in"}},
                {1, {kWaitMessage}},
                {0, {498}},
            }),
            &forward);
    EXPECT_EQ(forward.loopIndents, std::vector<int32_t>{0});
    EXPECT_EQ(forward.loopCounts, std::vector<int32_t>{kEndlessLoopCount});
    EXPECT_TRUE(Trace.empty());

    // Two labels of one name: the first in the list, wherever the jump stands.
    Trace.clear();
    EventInterpreter twice;
    RunOnce(*this,
            Build({
                {0, {212}, {"a"}},
                {0, {kWaitMessage, 2}},
                {0, {kCount}},
                {0, {213}, {"a"}},
                {0, {212}, {"a"}},
                {0, {kRecord, 1}},
            }),
            &twice);
    EXPECT_EQ(twice.line, 2);
    EXPECT_TRUE(Trace.empty());

    // A jump to a name that no label has does nothing.
    Trace.clear();
    EXPECT_EQ(RunOnce(*this, Build({{0, {213}, {"none"}}, {0, {kRecord, 1}}})), std::vector<int32_t>{1});
}

TEST_F(Flow, CallsPassArgumentsAndTakeTheReturnValue) {
    // Common event 3 returns its self variable 3, set from its first argument.
    CommonEvents[3].extraNumber2 = 3;
    CommonEvents[3].commands = Build({{0, {kRecord, 3}}});
    GlobalVariables.SetNumber(15000303, 77);
    const int32_t settings = 2 | (1 << 4) | (1 << 12) | (1 << 24); // two numbers, one text as written, a return
    const std::vector<int32_t> trace = RunOnce(
        *this, Build({{0, {210, 500003, settings, 7, 8, 0, 2000005}, {"", "text argument"}}, {0, {kRecord, 1}}}));
    EXPECT_EQ(trace, (std::vector<int32_t>{3, 1})); // the callee runs first, in the same frame
    EXPECT_EQ(GlobalVariables.GetNumber(15000300), 7);
    EXPECT_EQ(GlobalVariables.GetNumber(15000301), 8);
    EXPECT_EQ(GlobalVariables.GetString(15000305), "text argument");
    EXPECT_EQ(GlobalVariables.GetNumber(2000005), 77);

    // A text argument from a variable, and a call by name.
    GlobalVariables.SetString(3000004, nullptr, "from a variable");
    CommonEvents[3].name = "helper";
    BuildCommonEventNameIndex();
    Trace.clear();
    RunOnce(*this, Build({{0, {300, 0, (1 << 4), 3000004}, {"helper"}}}));
    EXPECT_EQ(Trace, std::vector<int32_t>{3});
    EXPECT_EQ(GlobalVariables.GetString(15000305), "from a variable");
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(Flow, SelfCallsStopAtDepth501) {
    // Common event 1 calls itself (600,100 is the caller itself), then records.
    std::vector<EventCommand> list = Build({{0, {210, 600100, 0}}, {0, {kRecord, 1}}});
    const std::vector<int32_t> trace = RunOnce(*this, list);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    const RecordedErrorBox &box = recorder.ErrorBoxes()[0];
    EXPECT_EQ(box.line1,
              "【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。");
    EXPECT_EQ(box.line2, "コモンイベント 1 []");
    EXPECT_EQ(box.line3.rfind("処理地点:【コモンEv 1 行 0 】", 0), 0u) << box.line3;
    EXPECT_EQ(trace.size(), 502u); // depths 0 to 501 each go on after their call

    // The call by name is refused past the same depth.
    recorder.Clear();
    Trace.clear();
    CommonEvents[1].name = "self";
    BuildCommonEventNameIndex();
    RunOnce(*this, Build({{0, {300, 0}, {"self"}}, {0, {kRecord, 1}}}));
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1,
              "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
    EXPECT_EQ(Trace.size(), 502u);
}

// Test commands of the reuse tests: a copy of the running interpreter as its
// first command sees it; state a use leaves behind; a message wait.
constexpr int32_t kSee = 9100;
constexpr int32_t kDirty = 9101;
constexpr int32_t kShowMessage = 9102;
std::vector<std::unique_ptr<EventInterpreter>> Seen;
std::vector<const EventInterpreter *> SeenAt;
// Interpreters the gone handler was told of while the test watched; plain
// data, since the handler stays installed until the program's end.
bool WatchingGone = false;
EventInterpreter *Gone[4] = {};
size_t GoneCount = 0;

bool SeeCommand(EventInterpreter &interpreter, const EventCommand &) {
    Seen.push_back(std::make_unique<EventInterpreter>());
    Seen.back()->CopyFrom(interpreter);
    SeenAt.push_back(&interpreter);
    return true;
}

bool DirtyCommand(EventInterpreter &interpreter, const EventCommand &) {
    interpreter.keyInputCounter = 5;
    interpreter.keyInputLimit = 7;
    interpreter.stringInputText = "typed";
    interpreter.stringInputEscapeLock = 1;
    interpreter.ownCommands.resize(3);
    interpreter.autoRunEvents.resize(2);
    interpreter.waitDownload->store(1);
    interpreter.waitDownload->store(0);
    return true;
}

bool ShowMessageCommand(EventInterpreter &interpreter, const EventCommand &) {
    interpreter.ShowMessageAndWait("hello");
    return true;
}

// Every field of two interpreters, their children's counts and their lists by address.
void ExpectSameState(const EventInterpreter &a, const EventInterpreter &b) {
    EXPECT_EQ(a.isMain, b.isMain);
    EXPECT_EQ(a.callDepth, b.callDepth);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.waitMessage, b.waitMessage);
    EXPECT_EQ(a.waitAllMoveRoutes, b.waitAllMoveRoutes);
    EXPECT_EQ(a.waitKey, b.waitKey);
    EXPECT_EQ(a.startMap, b.startMap);
    EXPECT_EQ(a.mapEventId, b.mapEventId);
    EXPECT_EQ(a.commonEventId, b.commonEventId);
    EXPECT_EQ(a.waitFrames, b.waitFrames);
    EXPECT_EQ(a.keyInputCounter, b.keyInputCounter);
    EXPECT_EQ(a.children.size(), b.children.size());
    EXPECT_EQ(a.caller, b.caller);
    EXPECT_EQ(a.branchStates, b.branchStates);
    EXPECT_EQ(a.branchStatesInUse, b.branchStatesInUse);
    EXPECT_EQ(a.commands, b.commands);
    EXPECT_EQ(a.ownCommands, b.ownCommands);
    EXPECT_EQ(a.autoRunEvents.size(), b.autoRunEvents.size());
    EXPECT_EQ(a.loopIndents, b.loopIndents);
    EXPECT_EQ(a.loopCounts, b.loopCounts);
    EXPECT_EQ(a.keyInputState, b.keyInputState);
    EXPECT_EQ(a.stringInputHandle, b.stringInputHandle);
    EXPECT_EQ(a.stringInputTarget, b.stringInputTarget);
    EXPECT_EQ(a.stringInputText, b.stringInputText);
    EXPECT_EQ(a.stringInputEscapeLock, b.stringInputEscapeLock);
    EXPECT_EQ(a.keyInputLimit, b.keyInputLimit);
    EXPECT_EQ(a.waitDownload->load(), b.waitDownload->load());
    EXPECT_EQ(a.waitRouteCharacter, b.waitRouteCharacter);
    EXPECT_EQ(a.isParallel, b.isParallel);
    EXPECT_EQ(a.currentCommand, b.currentCommand);
    EXPECT_EQ(a.returnTarget, b.returnTarget);
    EXPECT_EQ(a.returnSource, b.returnSource);
    EXPECT_EQ(a.waitMapScroll, b.waitMapScroll);
}

TEST_F(Flow, EndedCalleesAreReusedInTheStateOfNewInterpreters) {
    SetCommandHandler(kSee, SeeCommand, CommandResult::kNext);
    SetCommandHandler(kDirty, DirtyCommand, CommandResult::kNext);
    SetCommandHandler(kShowMessage, ShowMessageCommand, CommandResult::kHandler);
    AddInterpreterGoneHandler([](EventInterpreter *gone) {
        if (WatchingGone && GoneCount < std::size(Gone)) {
            Gone[GoneCount++] = gone;
        }
    });
    Seen.clear();
    SeenAt.clear();
    // The callee leaves state behind: a block at a deep indent, fields that
    // Start does not set, and a message wait whose session names it.
    CommonEvents[3].commands = Build({{0, {kSee}},
                                      {0, {179, 2}},
                                      {70, {111, 1, 2000009, 0, 0x11}},
                                      {70, {401, 1}},
                                      {70, {499}},
                                      {0, {498}},
                                      {0, {kDirty}},
                                      {0, {kShowMessage}}});
    for (const bool precompiled : {false, true}) {
        SCOPED_TRACE(precompiled);
        if (precompiled) {
            PrecompileCommonEvents();
        }
        Seen.clear();
        SeenAt.clear();
        Trace.clear();
        EventInterpreter parent;
        CommonEvents[1].commands = Build({{0, {210, 500003, 0}}, {0, {210, 500003, 0}}, {0, {kRecord, 1}}});
        parent.Start(&CommonEvents[1].commands, 4, 1);
        RunFrame(parent); // the first callee waits for its message
        ASSERT_EQ(parent.children.size(), 1u);
        EventInterpreter *first = parent.children.front().get();
        EXPECT_EQ(Handshake.message.waiter, first);
        EXPECT_EQ(first->branchStates[70], -100);

        // The wait ends while the session still names the callee, which then ends.
        first->waitMessage = false;
        GoneCount = 0;
        WatchingGone = true;
        RunFrame(parent);
        WatchingGone = false;
        ASSERT_EQ(GoneCount, 1u);
        EXPECT_EQ(Gone[0], first); // told as if it had been destroyed
        ASSERT_EQ(parent.children.size(), 1u);
        EXPECT_EQ(parent.children.front().get(), first); // the second call reuses it
        EXPECT_EQ(Handshake.message.waiter, first);      // named again by its new use only

        // The second use began in exactly the state of the first, which began new.
        ASSERT_EQ(Seen.size(), 2u);
        EXPECT_EQ(SeenAt[0], SeenAt[1]);
        ExpectSameState(*Seen[0], *Seen[1]);

        first->waitMessage = false;
        RunFrame(parent);
        EXPECT_EQ(Trace, std::vector<int32_t>{1});
        EXPECT_TRUE(parent.children.empty());
        Handshake = MessageHandshake{};
    }
}

TEST_F(Flow, CalleesReusedAfterCallsThatOnlySetVariablesBeginAsNewOnes) {
    SetCommandHandler(kSee, SeeCommand, CommandResult::kNext);
    Seen.clear();
    SeenAt.clear();
    // Common event 3 runs fast forms only and leaves a branch state at a deep
    // indent; common event 4 looks at the interpreter it runs in.
    CommonEvents[3].commands = Build({{0, {121, 1600001, 1600000, 2, 0x2000}},
                                      {70, {111, 1, 1600001, 0, 0x12}},
                                      {70, {401, 1}},
                                      {71, {121, 1600002, 1600002, 1, 0}},
                                      {70, {499}}});
    CommonEvents[4].commands = Build({{0, {kSee}}});
    PrecompileCommonEvents();
    EventInterpreter parent;
    // First use of a new callee, then a use of common event 3 before the next use.
    CommonEvents[1].commands = Build({{0, {210, 500004, 0}}});
    parent.Start(&CommonEvents[1].commands, 4, 1);
    RunFrame(parent);
    CommonEvents[2].commands = Build({{0, {210, 500003, 0}}, {0, {210, 500004, 0}}});
    parent.Start(&CommonEvents[2].commands, 4, 1);
    RunFrame(parent);
    EXPECT_EQ(GlobalVariables.GetNumber(15000302), 1); // common event 3 ran its arm
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(SeenAt[0], SeenAt[1]);
    ExpectSameState(*Seen[0], *Seen[1]);
    EXPECT_TRUE(parent.children.empty());
}

TEST_F(Flow, ReusedCalleesKeepTheDepthLimitAndReturnValues) {
    // The same self-calling chain twice with one top interpreter: the second
    // run reuses the 501 callees the first one kept, and stops where it did.
    EventInterpreter top;
    for (int run = 0; run < 2; ++run) {
        recorder.Clear();
        Trace.clear();
        RunOnce(*this, Build({{0, {210, 600100, 0}}, {0, {kRecord, 1}}}), &top);
        ASSERT_EQ(recorder.ErrorBoxes().size(), 1u) << run;
        EXPECT_EQ(recorder.ErrorBoxes()[0].line2, "コモンイベント 1 []");
        EXPECT_EQ(Trace.size(), 502u) << run;
        EXPECT_TRUE(top.children.empty());
    }

    // A callee called again and again hands back each call's own value:
    // v1 := call 3 (v0) returning its self variable 1 = 2 x s0, then v2 += v1.
    CommonEvents[3].extraNumber2 = 1;
    CommonEvents[3].commands = Build({{0, {121, 1600001, 1600000, 2, 0x2000}}});
    for (const bool precompiled : {false, true}) {
        if (precompiled) {
            PrecompileCommonEvents();
        }
        GlobalVariables.SetNumber(2000000, 0);
        GlobalVariables.SetNumber(2000002, 0);
        RunOnce(*this,
                Build({{0, {179, 10}},
                       {1, {210, 500003, 1 | (1 << 24), 2000000, 2000001}},
                       {1, {121, 2000002, 2000001, 0, 0x0100}},
                       {1, {121, 2000000, 2000000, 1, 0x0000}},
                       {0, {498}}}),
                &top);
        EXPECT_EQ(GlobalVariables.GetNumber(2000001), 18) << precompiled; // the last call's value, 2 x 9
        EXPECT_EQ(GlobalVariables.GetNumber(2000002), 90) << precompiled; // 2 x (0 + 1 + ... + 9)
    }
}

TEST_F(Flow, CallsThatOnlySetVariablesStopWhereOtherCallsStop) {
    // A loop of calls of common event 3 (s1 := 2 x s0, and a second call of
    // common event 4 that waits a frame once its s0 reaches 7), once as calls
    // that only set variables and once with a text argument, which calls out
    // to expand it. Started ever closer to the step limit, both stop at the
    // same command, with the same box and the same state, and end alike.
    CommonEvents[3].extraNumber2 = 1;
    CommonEvents[3].commands =
        Build({{0, {121, 1600001, 1600000, 2, 0x2000}}, {0, {210, 500004, 1 | (1 << 24), 1600000, 1600002}}});
    CommonEvents[4].commands = Build({{0, {121, 1600001, 1600000, 1, 0}},
                                      {0, {111, 1, 1600000, 7, 0x12}},
                                      {0, {401, 1}},
                                      {1, {180, 1}},
                                      {0, {499}}});
    auto loop = [](bool textArgument) {
        const int32_t settings = 1 | (1 << 24) | (textArgument ? (1 << 4) | (1 << 12) : 0);
        std::vector<int32_t> call = {210, 500003, settings, 2000000};
        if (textArgument) {
            call.push_back(0);
        }
        call.push_back(2000001);
        return Build({{0, {179, 30}},
                      {1, call, {"", "text"}},
                      {1, {121, 2000002, 2000001, 0, 0x0100}},
                      {1, {121, 2000000, 2000000, 1, 0}},
                      {0, {498}}});
    };
    CommonEvents[1].commands = loop(false);
    CommonEvents[2].commands = loop(true);
    PrecompileCommonEvents();
    // The state after each of ten frames, the first started `stepsLeft`
    // steps before the limit.
    auto run = [&](int32_t k, int32_t stepsLeft) {
        GlobalVariables.Reset();
        recorder.Clear();
        std::vector<std::string> frames;
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[static_cast<size_t>(k)].commands, -1, k);
        for (int32_t frame = 0; frame < 10; ++frame) {
            GameRuntime.interpreterStepCount = frame == 0 ? kInterpreterStepLimit - stepsLeft : 0;
            interpreter.Run();
            std::string state = "steps " + std::to_string(GameRuntime.interpreterStepCount);
            for (const int32_t value :
                 {interpreter.line, interpreter.waitFrames, static_cast<int32_t>(interpreter.children.size()),
                  GlobalVariables.GetNumber(2000000), GlobalVariables.GetNumber(2000002),
                  GlobalVariables.GetNumber(15000300), GlobalVariables.GetNumber(15000301),
                  GlobalVariables.GetNumber(15000400), GlobalVariables.GetNumber(15000401), CurrentLocation.line}) {
                state += " " + std::to_string(value);
            }
            for (const RecordedErrorBox &box : recorder.ErrorBoxes()) {
                state += " [" + box.line1 + "]";
            }
            recorder.Clear();
            frames.push_back(state);
        }
        return frames;
    };
    // The steps of the first frame, which ends where common event 4 waits.
    GlobalVariables.Reset();
    GameRuntime.interpreterStepCount = 0;
    EventInterpreter probe;
    probe.Start(&CommonEvents[1].commands, -1, 1);
    probe.Run();
    const int32_t firstFrame = GameRuntime.interpreterStepCount;
    ASSERT_GT(firstFrame, 60);
    int32_t limitBoxes = 0;
    for (int32_t stepsLeft = 0; stepsLeft <= firstFrame + 1; ++stepsLeft) {
        const std::vector<std::string> quiet = run(1, stepsLeft);
        ASSERT_EQ(quiet, run(2, stepsLeft)) << "steps left " << stepsLeft;
        limitBoxes += quiet.front().find('[') != std::string::npos ? 1 : 0;
        EXPECT_EQ(GlobalVariables.GetNumber(2000000), 30) << stepsLeft; // and the loop ends
    }
    EXPECT_EQ(limitBoxes, firstFrame); // the limit was met at every step of the first frame
}

TEST_F(Flow, CallsThatKeepTheirCellsFollowStorageCallersAndCallees) {
    // Common event 3 returns s1 := 2 x s0. The call passes the caller's self
    // variable 0 and takes the return value into its self variable 2, codes
    // that name other cells for another caller.
    CommonEvents[3].extraNumber2 = 1;
    CommonEvents[3].commands = Build({{0, {121, 1600001, 1600000, 2, 0x2000}}});
    CommonEvents[1].commands = Build({{0, {210, 500003, 1 | (1 << 24), 1600000, 1600002}}});
    PrecompileCommonEvents();
    auto call = [&](int32_t caller, int32_t argument) {
        GlobalVariables.SetNumber(15000000 + caller * 100, argument);
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[1].commands, -1, caller);
        RunFrame(interpreter);
        return GlobalVariables.GetNumber(15000000 + caller * 100 + 2);
    };
    EXPECT_EQ(call(1, 5), 10);
    ASSERT_NE(CommonEvents[1].commands[0].fast.call.cells, nullptr); // the call kept its cells
    // The variables move to new storage (as a load replaces them).
    VariableContext copy = GlobalVariables;
    GlobalVariables = std::move(copy);
    EXPECT_EQ(call(1, 6), 12);
    EXPECT_EQ(GlobalVariables.GetNumber(15000300), 6);
    // The same command run for common event 2 re-bases its codes there.
    EXPECT_EQ(call(2, 7), 14);
    EXPECT_EQ(GlobalVariables.GetNumber(15000102), 12);
    // The callee now returns its self variable 0, the argument itself.
    CommonEvents[3].extraNumber2 = 0;
    EXPECT_EQ(call(2, 9), 9);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(Flow, CommonFilesLoadInsideTheGameFolderWithoutMovingRunningLists) {
    TempFolder folder;
    const std::string savedData = DataFolder;
    DataFolder = folder.Path().string() + "/";
    CommonEventRecord record;
    record.event.name = "loaded";
    // A loop left by its break: the loaded event gets its fast forms as well.
    record.event.commands = Build({{0, {170}}, {1, {171}}, {0, {498}}, {0, {kRecord, 42}}});
    const std::vector<uint8_t> bytes = BuildCommonFile({record});
    folder.Write("Extra/more.common", std::string(bytes.begin(), bytes.end()));

    GlobalSystemState.mainInterpreter->Reset(true);
    EventInterpreter &main = *GlobalSystemState.mainInterpreter;
    CommonEvents[1].commands = Build({{0, {300, 0}, {"Extra/more.common"}}, {0, {kRecord, 1}}});
    const EventCommand *running = CommonEvents[1].commands.data();
    main.Start(&CommonEvents[1].commands, -1, 1);
    RunFrame(main);
    EXPECT_EQ(Trace, (std::vector<int32_t>{42, 1}));
    EXPECT_EQ(CommonEvents.size(), 6u);
    EXPECT_EQ(CommonEvents[1].commands.data(), running);
    EXPECT_EQ(GlobalVariables.commonSelfNumbers.size(), 6u);
    EXPECT_EQ(CommonEvents[5].commands[1].jumpTargets, std::vector<int32_t>{2}); // the break knows its loop end

    // Names from game data that leave the game folder are refused before anything is opened.
    Trace.clear();
    for (const char *name : {"../outside.common", "/etc/x.common", "a\\..\\..\\b.common"}) {
        CommonEvents[1].commands = Build({{0, {300, 0}, {name}}, {0, {kRecord, 1}}});
        main.Start(&CommonEvents[1].commands, -1, 1);
        RunFrame(main);
    }
    EXPECT_EQ(Trace, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(CommonEvents.size(), 6u);
    DataFolder = savedData;
}

TEST_F(Flow, ReserveAndPageCalls) {
    RunOnce(*this, Build({{0, {211, 500004}}, {0, {211, 500004}}, {0, {211, 7}}}));
    EXPECT_EQ(GameRuntime.reservedCommonEvent, 4);
    EXPECT_EQ(world.calls.back(), "RequestStart 7");

    world.pageEvent = 6;
    world.pages = {Build({{0, {kRecord, 10}}}), Build({{0, {kRecord, 11}}})};
    world.currentPage = 1;
    Trace.clear();
    GameInfo.numbers[kNumberDataVersion] = 323;
    RunOnce(*this, Build({{0, {210, 6, 0}}, {0, {210, 6, -1}}, {0, {210, 6, 5}}}));
    EXPECT_EQ(Trace, (std::vector<int32_t>{10, 11})); // page 5 does not exist
    EXPECT_NE(std::find(world.calls.begin(), world.calls.end(), "PageList 6 -1 refresh"), world.calls.end());
    GameInfo.numbers[kNumberDataVersion] = 10000;
}

TEST_F(Flow, FlowCommands) {
    // A wait of -5 waits nothing; a wait of 2 ends the pass.
    std::vector<int32_t> trace =
        RunOnce(*this, Build({{0, {180, -5}}, {0, {kRecord, 1}}, {0, {180, 2}}, {0, {kRecord, 2}}}));
    EXPECT_EQ(trace, std::vector<int32_t>{1});

    // Abort ends the list at once.
    Trace.clear();
    EventInterpreter aborted;
    RunOnce(*this, Build({{0, {kRecord, 1}}, {0, {172}}, {0, {kRecord, 2}}}), &aborted);
    EXPECT_EQ(Trace, std::vector<int32_t>{1});
    EXPECT_EQ(aborted.commands, nullptr);

    // Hide and show the screen.
    RunOnce(*this, Build({{0, {177}}}));
    EXPECT_EQ(GlobalSystemState.screenShown, 0);
    EXPECT_EQ(world.calls.back(), "CaptureHeldScreen");
    RunOnce(*this, Build({{0, {178}}}));
    EXPECT_EQ(GlobalSystemState.screenShown, 1);

    // Erasing another event goes on with the next command in the next frame.
    Trace.clear();
    EventInterpreter eraser;
    RunOnce(*this, Build({{0, {173, 3, 10}}, {0, {kRecord, 1}}}), &eraser);
    EXPECT_EQ(world.calls.back(), "Erase 3 10");
    EXPECT_TRUE(Trace.empty());
    RunFrame(eraser);
    EXPECT_EQ(Trace, std::vector<int32_t>{1});

    // Erasing itself from a common event without a map event is an error, once.
    Trace.clear();
    EventInterpreter common;
    RunOnce(*this, Build({{0, {173, -1, 0}}, {0, {kRecord, 1}}}), &common);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1,
              "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。");
    RunFrame(common);
    EXPECT_EQ(Trace, std::vector<int32_t>{1});
    EXPECT_EQ(recorder.ErrorBoxes().size(), 1u);

    // A map event erasing itself ends its list.
    Trace.clear();
    std::vector<EventCommand> own = Build({{0, {173, -1, 0}}, {0, {kRecord, 1}}});
    EventInterpreter self;
    self.Start(&own, 5, -1);
    RunFrame(self);
    RunFrame(self);
    EXPECT_EQ(world.calls.back(), "Erase 5 0");
    EXPECT_TRUE(Trace.empty());
    EXPECT_EQ(self.commands, nullptr);

    // Return to the title.
    RunOnce(*this, Build({{0, {174}}}));
    EXPECT_EQ(SceneIndex, 0);
    EXPECT_EQ(GlobalVariables.GetNumber(9000120), 2);
    LastResetKind = 0;
}

} // namespace
