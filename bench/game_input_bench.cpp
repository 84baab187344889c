// One poll of the game input per frame, with no pad and with sixteen pads
// attached (the first of them is read).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "game/shell/game_input.h"
#include "platform/sdl_input.h"
#include "rezov/base/clock.h"
#include "rezov/input/input_state.h"
#include "rezov/input/pads.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"

namespace {

int64_t benchClock = 1;

int64_t BenchClock() {
    return benchClock;
}

void BM_GameInputPoll(benchmark::State &state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vesk-game-input-bench";
    std::filesystem::create_directories(folder);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    SetMillisecondTimerSource(BenchClock);
    Input = InputState{};
    InstallInputLayer();
    if (InitLibrary() != 0) {
        state.SkipWithError("the library did not start");
        return;
    }
    const int pads = static_cast<int>(state.range(0));
    for (int pad = 0; pad < pads; ++pad) {
        PlatformVirtualPad record;
        record.vendor = 0x045E;
        record.product = pad == 0 ? 0x028E : 0x1234;
        record.name = "Bench pad";
        AttachPlatformVirtualPad(record);
    }
    ++benchClock;
    RunMessagePump();
    if (GetPadCount() != pads) {
        state.SkipWithError("the pads were not listed");
    }
    MainWindow.settings.runInBackground = 1;
    MainWindow.run.active = 1;
    GameInput = Game_Input();
    for (auto _ : state) {
        // Every poll falls on a new millisecond, so the devices are read afresh.
        ++benchClock;
        GameInput.Poll();
        benchmark::DoNotOptimize(GameInput.direction8);
    }
    EndLibrary();
    Input = InputState{};
    SetMillisecondTimerSource(nullptr);
}
BENCHMARK(BM_GameInputPoll)->Arg(0)->Arg(1)->Arg(16)->ArgName("pads")->Unit(benchmark::kMicrosecond);

} // namespace
