// The interpreter's step loop on common events that loop 1,000 times a run:
// - conditions over case markers and branch ends (commands per second);
// - variable arithmetic with a condition and an else arm;
// - database cells and the common event's self variables;
// - database reads, eight a pass beside the two variable operations that choose the datum;
// - a common event that calls another one 1,000 times.
// The last four run as written (argument 0) and precompiled (argument 1),
// and each is paired in the same run with a plain C++ loop doing the same
// arithmetic on the same values: the benchmark fails when the loop does not
// end with the values the interpreter left, and reports `native_ns` (one run
// of the C++ loop) and `x_native` (interpreter time over C++ time), both in
// thread CPU time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "interpreter_loops.h"

namespace {

using namespace interpreter_loops;

constexpr int32_t kRepetitions = 1000;
constexpr int32_t kChangeableCell = 1100000000; // changeable database type 0, datum 0, item 0

// Thread CPU time: on a busy machine wall time would count other programs' turns.
double CpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void StartScene(int32_t commonEvents) {
    SceneIndex = 1;
    SystemDatabase.SetTypeCount(24);
    SystemDatabase.SetDataCount(14, 100);
    ResizeCommonEventList(commonEvents);
    GlobalVariables.Reset();
}

void RunOnce(int32_t k) {
    EventInterpreter interpreter;
    interpreter.Start(&CommonEvents[static_cast<size_t>(k)].commands, -1, k);
    GameRuntime.interpreterStepCount = 0;
    interpreter.Run();
}

// The values a benchmark compares: read through the variable layer, so the
// same codes name the same values in both runs.
std::vector<int32_t> Values(const std::vector<int32_t> &codes) {
    std::vector<int32_t> values;
    for (const int32_t code : codes) {
        values.push_back(GlobalVariables.GetNumber(code));
    }
    return values;
}

void SetValues(const std::vector<int32_t> &codes, const std::vector<int32_t> &values) {
    for (size_t i = 0; i < codes.size(); ++i) {
        GlobalVariables.SetNumber(codes[i], values[i]);
    }
}

// Runs common event k in the benchmark's loop and the C++ loop `native` on
// a copy of the values the codes name, first checking that one run of each
// from the same values ends with the same values.
void TimeAgainstNative(benchmark::State &state, int32_t k, const std::vector<int32_t> &codes,
                       const std::function<void(std::vector<int32_t> &)> &native) {
    if (state.range(0) == 1) {
        PrecompileCommonEvents();
    }
    std::vector<int32_t> values = Values(codes);
    RunOnce(k);
    native(values);
    if (values != Values(codes)) {
        state.SkipWithError("the C++ loop did not end with the interpreter's values");
        return;
    }
    const double start = CpuNs();
    for (auto _ : state) {
        RunOnce(k);
    }
    const double interpreterNs = (CpuNs() - start) / static_cast<double>(state.iterations());
    // The C++ loop: the mean over at least 100 ms, as the interpreter's is a mean.
    int64_t runs = 0;
    const double nativeStart = CpuNs();
    double elapsed = 0;
    do {
        native(values);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
        ++runs;
        elapsed = CpuNs() - nativeStart;
    } while (elapsed < 1e8);
    const double nativeNs = elapsed / static_cast<double>(runs);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRepetitions);
    state.counters["native_ns"] = nativeNs;
    state.counters["x_native"] = interpreterNs / nativeNs;
    SceneIndex = 0;
}

std::vector<EventCommand> ConditionLoopList() {
    std::vector<EventCommand> list;
    list.push_back(Line(0, {179, kRepetitions}));
    for (int i = 0; i < 3; ++i) {
        // 2000000 + i > 5: false, so the arm is skipped to the branch end.
        list.push_back(Line(1, {111, 1, kVar + i, 5, 0x10}));
        list.push_back(Line(1, {401, 1}));
        list.push_back(Line(2, {103}));
        list.push_back(Line(1, {499}));
    }
    list.push_back(Line(0, {498}));
    list.push_back(Line(0, {-1}));
    return list;
}

void BM_CommonEventLoop(benchmark::State &state) {
    StartScene(2);
    CommonEvents[1].commands = ConditionLoopList();
    int64_t steps = 0;
    for (auto _ : state) {
        RunOnce(1);
        steps += GameRuntime.interpreterStepCount;
    }
    state.SetItemsProcessed(steps);
    state.counters["commands_per_run"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
    SceneIndex = 0;
}

BENCHMARK(BM_CommonEventLoop);

// Variable arithmetic, a condition with an else arm and a comment run.
std::vector<EventCommand> VariableLoopList() {
    std::vector<EventCommand> list;
    list.push_back(Line(0, {179, kRepetitions}));
    list.push_back(Line(1, {121, kVar + 1, kVar + 1, 1, 0x0000})); // v1 := v1 + 1
    list.push_back(Line(1, {121, kVar + 2, kVar + 1, 3, 0x1100})); // v2 += v1 - 3
    list.push_back(Line(1, {121, kVar + 3, kVar + 2, 7, 0x4000})); // v3 := v2 % 7
    list.push_back(Line(1, {121, kVar + 6, kVar + 3, 3, 0x2100})); // v6 += v3 * 3
    list.push_back(Line(1, {111, 1, kVar + 3, 3, 0x12}));          // v3 = 3
    list.push_back(Line(1, {401, 1}));
    list.push_back(Line(2, {121, kVar + 4, kVar + 4, 1, 0x0000})); // v4 := v4 + 1
    list.push_back(Line(1, {420, 0}));
    list.push_back(Line(2, {121, kVar + 5, kVar + 5, 1, 0x0000})); // v5 := v5 + 1
    list.push_back(Line(1, {499}));
    list.push_back(Line(1, {103}));
    list.push_back(Line(1, {103}));
    list.push_back(Line(1, {103}));
    list.push_back(Line(0, {498}));
    list.push_back(Line(0, {-1}));
    return list;
}

void VariableLoopNative(std::vector<int32_t> &v) {
    for (int32_t n = 0; n < kRepetitions; ++n) {
        v[1] = Add(v[1], 1);
        v[2] = Add(v[2], Sub(v[1], 3));
        v[3] = v[2] % 7;
        v[6] = Add(v[6], Mul(v[3], 3));
        if (v[3] == 3) {
            v[4] = Add(v[4], 1);
        } else {
            v[5] = Add(v[5], 1);
        }
    }
}

void BM_VariableLoop(benchmark::State &state) {
    StartScene(2);
    CommonEvents[1].commands = VariableLoopList();
    std::vector<int32_t> codes;
    for (int32_t n = 0; n < 7; ++n) {
        codes.push_back(kVar + n);
    }
    TimeAgainstNative(state, 1, codes, VariableLoopNative);
}

BENCHMARK(BM_VariableLoop)->Arg(0)->Arg(1);

// Self variables of the common event and cells of type 0 of the user and the
// changeable database (eight data of two number items each): a read and a
// write through the database command (which writes the changeable database),
// a cell as a variable target and as a condition's left operand against a
// self variable.
std::vector<EventCommand> DatabaseLoopList() {
    std::vector<EventCommand> list;
    list.push_back(Line(0, {179, kRepetitions}));
    list.push_back(Line(1, {121, kSelf, kSelf, 1, 0x0000}));                               // s0 := s0 + 1
    list.push_back(Line(1, {121, kSelf + 1, kSelf, 8, 0x4000}));                           // s1 := s0 % 8
    list.push_back(Line(1, {250, 0, kSelf + 1, 0, kUserDatabaseBits | kRead, kSelf + 2})); // s2 := cell(s1, 0)
    list.push_back(Line(1, {121, kSelf + 2, kSelf, 0, 0x0100}));                           // s2 += s0
    list.push_back(Line(1, {250, 0, kSelf + 1, 1, 1 << 4, kSelf + 2}));                    // changeable(s1, 1) += s2
    list.push_back(Line(1, {121, kUserCell + 300, kSelf + 1, 0, 0x0100}));                 // cell(3, 0) += s1
    list.push_back(Line(1, {111, 1, kUserCell + 300, kSelf, 0x00}));                       // cell(3, 0) > s0
    list.push_back(Line(1, {401, 1}));
    list.push_back(Line(2, {121, kSelf + 3, kSelf + 3, 1, 0x0000})); // s3 := s3 + 1
    list.push_back(Line(1, {420, 0}));
    list.push_back(Line(2, {121, kSelf + 4, kSelf + 4, 1, 0x0000})); // s4 := s4 + 1
    list.push_back(Line(1, {499}));
    list.push_back(Line(0, {498}));
    list.push_back(Line(0, {-1}));
    return list;
}

// values: s0-s4, then the user cells (d, i) at 5 + 2d + i, then the changeable ones at 21 + 2d + i.
void DatabaseLoopNative(std::vector<int32_t> &v) {
    int32_t *self = v.data();
    int32_t *cell = v.data() + 5;
    int32_t *changeable = v.data() + 21;
    for (int32_t n = 0; n < kRepetitions; ++n) {
        self[0] = Add(self[0], 1);
        self[1] = self[0] % 8;
        self[2] = cell[2 * self[1]];
        self[2] = Add(self[2], self[0]);
        changeable[2 * self[1] + 1] = Add(changeable[2 * self[1] + 1], self[2]);
        cell[6] = Add(cell[6], self[1]);
        if (cell[6] > self[0]) {
            self[3] = Add(self[3], 1);
        } else {
            self[4] = Add(self[4], 1);
        }
    }
}

void BM_DatabaseAndSelfLoop(benchmark::State &state) {
    StartScene(2);
    UserDatabase.SetTypeCount(1);
    UserDatabase.types[0].itemKinds = {kNumberItemKind, kNumberItemKind + 1};
    UserDatabase.definitions[0].itemDefaults = {0, 0};
    UserDatabase.SetDataCount(0, 0);
    UserDatabase.SetDataCount(0, 8);
    const Database savedChangeable = ChangeableDatabase;
    ChangeableDatabase.SetTypeCount(1);
    ChangeableDatabase.types[0].itemKinds = {kNumberItemKind, kNumberItemKind + 1};
    ChangeableDatabase.definitions[0].itemDefaults = {0, 0};
    ChangeableDatabase.SetDataCount(0, 0);
    ChangeableDatabase.SetDataCount(0, 8);
    CommonEvents[1].commands = DatabaseLoopList();
    std::vector<int32_t> codes;
    for (int32_t s = 0; s < 5; ++s) {
        codes.push_back(15000100 + s);
    }
    for (int32_t d = 0; d < 8; ++d) {
        for (int32_t i = 0; i < 2; ++i) {
            codes.push_back(kUserCell + 100 * d + i);
        }
    }
    for (int32_t d = 0; d < 8; ++d) {
        for (int32_t i = 0; i < 2; ++i) {
            codes.push_back(kChangeableCell + 100 * d + i);
        }
    }
    // s0 counts up from 0, so s0 % 8 stays a datum that exists.
    SetValues(codes, std::vector<int32_t>(codes.size(), 0));
    TimeAgainstNative(state, 1, codes, DatabaseLoopNative);
    UserDatabase.SetTypeCount(0);
    ChangeableDatabase = savedChangeable;
}

BENCHMARK(BM_DatabaseAndSelfLoop)->Arg(0)->Arg(1);

// Database reads: each pass reads eight cells of a datum of the user database
// into a self variable, paired with the same reads from a plain indexed array.
std::vector<EventCommand> DatabaseReadList() {
    std::vector<EventCommand> list = CountedLoop(kRepetitions, ReadPass());
    list.push_back(Line(0, {-1}));
    return list;
}

void DatabaseReadNative(std::vector<int32_t> &v) {
    ReadPasses(v, kRepetitions);
}

void BM_DatabaseReads(benchmark::State &state) {
    StartScene(2);
    UserDatabase.SetTypeCount(1);
    UserDatabase.types[0].itemKinds.clear();
    for (int32_t item = 0; item < kReadItems; ++item) {
        UserDatabase.types[0].itemKinds.push_back(kNumberItemKind + item);
    }
    UserDatabase.definitions[0].itemDefaults.assign(kReadItems, 0);
    UserDatabase.SetDataCount(0, 0);
    UserDatabase.SetDataCount(0, kReadData);
    CommonEvents[1].commands = DatabaseReadList();
    std::vector<int32_t> codes = {15000100, 15000101, 15000102};
    std::vector<int32_t> values = {0, 0, 0};
    for (int32_t d = 0; d < kReadData; ++d) {
        for (int32_t item = 0; item < kReadItems; ++item) {
            codes.push_back(kUserCell + 100 * d + item);
            values.push_back(ReadCellValue(d, item));
        }
    }
    SetValues(codes, values);
    TimeAgainstNative(state, 1, codes, DatabaseReadNative);
    UserDatabase.SetTypeCount(0);
}

BENCHMARK(BM_DatabaseReads)->Arg(0)->Arg(1);

// Common event 1 calls common event 2 1,000 times with v1 as its argument and
// takes its return value (self variable 1, twice the argument) into v2.
std::vector<EventCommand> CallerList() {
    std::vector<EventCommand> list = CountedLoop(kRepetitions, CallPass(2));
    list.push_back(Line(0, {-1}));
    return list;
}

void CallLoopNative(std::vector<int32_t> &v) {
    CallPasses(v, kRepetitions);
}

void BM_CommonEventCalls(benchmark::State &state) {
    StartScene(3);
    CommonEvents[1].commands = CallerList();
    CommonEvents[2].commands = CalleeList();
    CommonEvents[2].extraNumber2 = kCalleeReturn;
    TimeAgainstNative(state, 1, {kVar + 1, kVar + 2, kVar + 3, 15000200, 15000201}, CallLoopNative);
}

BENCHMARK(BM_CommonEventCalls)->Arg(0)->Arg(1);

} // namespace
