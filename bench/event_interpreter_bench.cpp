// The interpreter's step loop: a common event whose counted loop runs 1,000
// times over a body of ten commands that read variables (number conditions,
// case markers, branch ends), 10,000 body commands per run. Reports commands
// (steps of the run loop and the dispatcher) per second.
#include <benchmark/benchmark.h>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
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

} // namespace
