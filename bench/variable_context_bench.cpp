// VariableContext get and set per code range: the interpreter's hottest call.
#include <benchmark/benchmark.h>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/data/game_services.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/map/game_map.h"

namespace {

// Fills the global databases and map state that variable codes look up, then seeds one number and
// one string so the get benchmarks read stored values.
struct Setup {
    Setup() {
        // A current map, so that map-event self variables have a home.
        GameMap.mapNumber = 2;
        SystemDatabase.SetTypeCount(24);
        SystemDatabase.SetDataCount(14, 10000);
        SystemDatabase.SetDataCount(15, 1000);
        UserDatabase.kind = kUserDatabase;
        UserDatabase.SetTypeCount(2);
        UserDatabase.types[1].itemKinds = {1000};
        UserDatabase.definitions[1].itemDefaults = {0};
        UserDatabase.SetDataCount(1, 100);
        ResizeCommonEventList(50);
        // The reset runs before seeding, so the seeded values are the only ones set.
        variables.Reset();
        variables.SetNumber(1000123, 1);
        variables.SetString(3000010, nullptr, "text");
    }
    SystemState state;
    // state is declared before variables, so it is built first and its address is valid when the
    // context takes it.
    VariableContext variables{&state};
};

// Built once on first use and shared by every benchmark, so values written by the set benchmarks
// stay for later runs.
Setup &Shared() {
    static Setup setup;
    return setup;
}

void BM_GetNumber(benchmark::State &state) {
    VariableContext &variables = Shared().variables;
    const int32_t code = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(variables.GetNumber(code));
    }
}

void BM_SetNumber(benchmark::State &state) {
    VariableContext &variables = Shared().variables;
    const int32_t code = static_cast<int32_t>(state.range(0));
    // Each iteration stores a new value, not the same one again.
    int32_t value = 0;
    for (auto _ : state) {
        variables.SetNumber(code, ++value);
    }
}

void BM_GetString(benchmark::State &state) {
    VariableContext &variables = Shared().variables;
    for (auto _ : state) {
        benchmark::DoNotOptimize(variables.GetString(3000010));
    }
}

void BM_SetString(benchmark::State &state) {
    VariableContext &variables = Shared().variables;
    const std::string text = "text";
    for (auto _ : state) {
        variables.SetString(3000010, nullptr, text);
    }
}

// Literal, map-event self variable, normal variable, spare variable, common-event
// self variable, random, system variable, user database cell.
#define RANGES                                                                                                         \
    Arg(5)->Arg(1000123)->Arg(2000042)->Arg(2100007)->Arg(15000210)->Arg(8000099)->Arg(9000029)->Arg(1001000500)

BENCHMARK(BM_GetNumber)->RANGES;
// The codes from RANGES without the literal and the random code.
BENCHMARK(BM_SetNumber)->Arg(1000123)->Arg(2000042)->Arg(2100007)->Arg(15000210)->Arg(9000029)->Arg(1001000500);
BENCHMARK(BM_GetString);
BENCHMARK(BM_SetString);

} // namespace
