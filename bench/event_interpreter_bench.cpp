// The interpreter's step loop: a common event whose counted loop runs 1,000
// times over a body of ten commands that read variables (number conditions,
// case markers, branch ends), 10,000 body commands per run. Reports commands
// (steps of the run loop and the dispatcher) per second.
#include <benchmark/benchmark.h>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"

namespace {

EventCommand Line(uint8_t indent, std::vector<int32_t> arguments) {
    EventCommand command;
    command.indent = indent;
    command.arguments = std::move(arguments);
    return command;
}

std::vector<EventCommand> LoopList() {
    std::vector<EventCommand> list;
    list.push_back(Line(0, {179, 1000}));
    for (int i = 0; i < 3; ++i) {
        // 2000000 + i > 5: false, so the arm is skipped to the branch end.
        list.push_back(Line(1, {111, 1, 2000000 + i, 5, 0x10}));
        list.push_back(Line(1, {401, 1}));
        list.push_back(Line(2, {103}));
        list.push_back(Line(1, {499}));
    }
    list.push_back(Line(0, {498}));
    list.push_back(Line(0, {-1}));
    return list;
}

void BM_CommonEventLoop(benchmark::State &state) {
    SceneIndex = 1;
    SystemDatabase.SetTypeCount(24);
    SystemDatabase.SetDataCount(14, 100);
    ResizeCommonEventList(2);
    GlobalVariables.Reset();
    CommonEvents[1].commands = LoopList();
    int64_t steps = 0;
    for (auto _ : state) {
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[1].commands, -1, 1);
        GameRuntime.interpreterStepCount = 0;
        interpreter.Run();
        steps += GameRuntime.interpreterStepCount;
    }
    state.SetItemsProcessed(steps);
    state.counters["commands_per_run"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
    SceneIndex = 0;
}

BENCHMARK(BM_CommonEventLoop);

// The same kind of loop with variable operations and a comment run in its
// body, run as written (argument 0) and precompiled (argument 1). Time per
// run compares the two; the runs do the same work.
std::vector<EventCommand> VariableLoopList() {
    std::vector<EventCommand> list;
    list.push_back(Line(0, {179, 1000}));
    list.push_back(Line(1, {121, 2000001, 2000001, 1, 0x0000})); // v1 := v1 + 1
    list.push_back(Line(1, {121, 2000002, 2000001, 3, 0x1100})); // v2 += v1 - 3
    list.push_back(Line(1, {121, 2000003, 2000002, 7, 0x4000})); // v3 := v2 % 7
    list.push_back(Line(1, {111, 1, 2000003, 3, 0x12}));         // v3 = 3
    list.push_back(Line(1, {401, 1}));
    list.push_back(Line(2, {121, 2000004, 2000004, 1, 0x0000})); // v4 := v4 + 1
    list.push_back(Line(1, {420, 0}));
    list.push_back(Line(2, {121, 2000005, 2000005, 1, 0x0000}));
    list.push_back(Line(1, {499}));
    list.push_back(Line(1, {103}));
    list.push_back(Line(1, {103}));
    list.push_back(Line(1, {103}));
    list.push_back(Line(0, {498}));
    list.push_back(Line(0, {-1}));
    return list;
}

void BM_VariableLoop(benchmark::State &state) {
    SceneIndex = 1;
    SystemDatabase.SetTypeCount(24);
    SystemDatabase.SetDataCount(14, 100);
    ResizeCommonEventList(2);
    GlobalVariables.Reset();
    CommonEvents[1].commands = VariableLoopList();
    if (state.range(0) == 1) {
        PrecompileCommonEvents();
    }
    for (auto _ : state) {
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[1].commands, -1, 1);
        GameRuntime.interpreterStepCount = 0;
        interpreter.Run();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000); // loop repetitions
    SceneIndex = 0;
}

BENCHMARK(BM_VariableLoop)->Arg(0)->Arg(1);

} // namespace
