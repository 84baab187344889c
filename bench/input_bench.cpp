// The reads the game makes every frame: the keyboard by key code (through the
// key state and through the keyboard device) and the first pad.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "platform/sdl_input.h"
#include "rezov/base/clock.h"
#include "rezov/input/input_state.h"
#include "rezov/input/pads.h"
#include "rezov/window/library_start.h"
#include "rezov/window/message_pump.h"

namespace {

// The millisecond source installed for the benchmarks. It starts at 1 and changes only where a
// benchmark increments it.
int64_t benchClock = 1;

int64_t BenchClock() {
    return benchClock;
}

bool StartHeadless(bool device) {
    // An SDL_VIDEODRIVER already set is kept (overwrite 0). XDG_RUNTIME_DIR is always replaced
    // with a temporary folder that is created first.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vesk-input-bench";
    std::filesystem::create_directories(folder);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    SetMillisecondTimerSource(BenchClock);
    // Input is reset and the device chosen before InstallInputLayer and InitLibrary, so a previous
    // run's state does not carry over. Returns true only when InitLibrary returns 0.
    Input = InputState{};
    if (device) {
        EnableDirectInput();
    }
    InstallInputLayer();
    return InitLibrary() == 0;
}

void Stop() {
    // Runs in reverse of StartHeadless: the library ends before Input is cleared and the clock
    // source removed.
    EndLibrary();
    Input = InputState{};
    SetMillisecondTimerSource(nullptr);
}

// Every read falls on a new millisecond, so none is skipped.
void BM_AllKeyStates(benchmark::State &state) {
    if (!StartHeadless(state.range(0) != 0)) {
        state.SkipWithError("the library did not start");
        return;
    }
    uint8_t keys[256];
    for (auto _ : state) {
        ++benchClock;
        benchmark::DoNotOptimize(GetAllKeyStates(keys));
    }
    Stop();
}
BENCHMARK(BM_AllKeyStates)->Arg(0)->Arg(1)->ArgName("device");

void BM_FirstPadButtons(benchmark::State &state) {
    if (!StartHeadless(false)) {
        state.SkipWithError("the library did not start");
        return;
    }
    PlatformVirtualPad pad;
    pad.vendor = 0x045E;
    // The two runs differ only in the product id, under the same vendor id.
    pad.product = state.range(0) != 0 ? 0x028E : 0x1234;
    pad.name = "Bench pad";
    AttachPlatformVirtualPad(pad);
    // The clock is advanced and messages pumped so that the attached pad is listed before it is
    // counted. Any count other than exactly 1 skips the run.
    ++benchClock;
    RunMessagePump();
    if (GetPadCount() != 1) {
        state.SkipWithError("the pad was not listed");
        Stop();
        return;
    }
    for (auto _ : state) {
        ++benchClock;
        benchmark::DoNotOptimize(GetPadButtonBits());
    }
    Stop();
}
BENCHMARK(BM_FirstPadButtons)->Arg(1)->Arg(0)->ArgName("xinput");

} // namespace
