// The player on the demo game: start to the first presented frame (the whole
// program, started as a user starts it, until its orderly exit), the
// processor time of a frame in each graphics mode, and the time
// of one update-and-draw pass of the demo map in software rendering, as the
// frame loop measures it (the pacing's waits and the paced present excluded).
// Also the interpreter as the player runs it: common-event calls and database
// reads in a common event, each paired with the same work in plain C++.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/scene/game_scene.h"
#include "game/scene/game_start.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "interpreter_loops.h"
#include "rezov/window/library_start.h"
#include "support/conformance_game.h"
#include "support/demo_game_writer.h"
#include "support/player_lock.h"

namespace {

std::filesystem::path DemoFolder(const char *name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WriteDemoGame(folder);
    return folder;
}

// The graphics modes the player runs in on this machine: the mode it chooses
// by itself (on a processor-only OpenGL that is software rendering, after
// asking the renderer's name), the Direct3D 11 back end kept on the OpenGL
// rasteriser, and software rendering asked for in Game.ini.
struct Mode {
    const char *name;
    std::vector<std::string> settings;
    const char *gameIni;
};
const Mode kModes[] = {
    {"chosen", {"VESK_FORCE_HARDWARE_RENDERER=0"}, nullptr},
    {"direct3d11", {"VESK_FORCE_HARDWARE_RENDERER=1"}, nullptr},
    {"software", {"VESK_FORCE_HARDWARE_RENDERER=0"}, "[DEFAULT]\r\nSoftModeFlag=1\r\n"},
};

// Game.ini is written back by every run; each run starts from the mode's own.
void WriteModeIni(const std::filesystem::path &folder, const Mode &mode) {
    std::filesystem::remove(folder / "Game.ini");
    if (mode.gameIni != nullptr) {
        std::FILE *ini = std::fopen((folder / "Game.ini").c_str(), "wb");
        if (ini != nullptr) {
            std::fputs(mode.gameIni, ini);
            std::fclose(ini);
        }
    }
}

// The player measured: the one built with this benchmark, or the one
// VESK_BENCH_PLAYER names (to compare two builds on the same machine).
std::string PlayerPath() {
    const char *other = std::getenv("VESK_BENCH_PLAYER");
    return other != nullptr && other[0] != '\0' ? other : VESK_PLAYER_PATH;
}

// Runs the player on the demo game in `folder` for `frames` frames with the
// extra environment settings, started as the conformance tests start it: its
// processor time in seconds (user and system, its own threads included), -1
// when it could not run.
double PlayerProcessorSeconds(const std::filesystem::path &folder, int frames,
                              const std::vector<std::string> &settings) {
    std::vector<std::string> environment = settings;
    environment.push_back("VESK_FRAME_LIMIT=" + std::to_string(frames));
    const pid_t child =
        conformance::StartPlayerProcess(PlayerPath(), folder, {}, environment, (folder / "stderr.txt").string());
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Start, one frame presented, orderly exit: the player process as a whole in
// each graphics mode. The wall time is the iteration time; cpu_ms is the
// player's processor time.
void BM_PlayerStartToFirstFrame(benchmark::State &state) {
    const Mode &mode = kModes[state.range(0)];
    state.SetLabel(mode.name);
    // Players of the same game refuse to run side by side: the runs take
    // turns with the tests that start the player.
    const PlayerLock turn;
    const std::filesystem::path folder = DemoFolder("vesk-bench-start");
    double processorSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteModeIni(folder, mode);
        state.ResumeTiming();
        const double seconds = PlayerProcessorSeconds(folder, 1, mode.settings);
        if (seconds < 0) {
            state.SkipWithError("the player failed");
            break;
        }
        processorSeconds += seconds;
    }
    state.counters["cpu_ms"] =
        processorSeconds * 1000.0 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlayerStartToFirstFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The processor time of one frame of the demo game in each graphics mode,
// the player run as a user runs it for a fixed number of frames (paced at 60
// per second) less a run of one frame (the start and the end).
void BM_PlayerFrameByMode(benchmark::State &state) {
    const Mode &mode = kModes[state.range(0)];
    state.SetLabel(mode.name);
    const PlayerLock turn;
    const std::filesystem::path folder = DemoFolder("vesk-bench-frames");
    constexpr int kFrames = 600;
    double perFrame = 0;
    for (auto _ : state) {
        WriteModeIni(folder, mode);
        const double one = PlayerProcessorSeconds(folder, 1, mode.settings);
        WriteModeIni(folder, mode);
        const double many = PlayerProcessorSeconds(folder, kFrames, mode.settings);
        if (one < 0 || many < 0) {
            state.SkipWithError("the player failed");
            break;
        }
        perFrame = (many - one) / (kFrames - 1);
    }
    state.counters["cpu_ms_per_frame"] = perFrame * 1000.0;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlayerFrameByMode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A clock whose waits return at once: the loop runs its passes back to back.
int64_t skippedMicroseconds = 0;
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() +
           skippedMicroseconds;
}
int32_t NowMs() {
    return static_cast<int32_t>(NowUs() / 1000);
}
// The update and draw times of the pass before each wait.
int64_t updateDrawSum = 0;
int64_t drawSum = 0;
int64_t passesSeen = 0;
void SkipWait(int32_t ms) {
    if (GameRuntime.updateTimes[0] > 0 && GameRuntime.updateTimes[0] < 1000000) {
        updateDrawSum += GameRuntime.updateTimes[0] + GameRuntime.drawTime;
        drawSum += GameRuntime.drawTime;
        ++passesSeen;
    }
    skippedMicroseconds += int64_t{ms} * 1000 + 1000;
}

void BM_DemoMapFramePass(benchmark::State &state) {
    const std::filesystem::path folder = DemoFolder("vesk-bench-pass");
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetExeFolder(folder.string() + "/");
    InstallGameAreas();
    const FrameClock clock{NowMs, NowUs, SkipWait};
    SetFrameClock(&clock);
    constexpr int64_t kFrames = 300;
    FrameLimit = kFrames;
    for (auto _ : state) {
        GameMain("");
    }
    EndLibrary();
    state.counters["update_draw_us"] =
        static_cast<double>(updateDrawSum) / static_cast<double>(std::max<int64_t>(passesSeen, 1));
    state.counters["draw_us"] = static_cast<double>(drawSum) / static_cast<double>(std::max<int64_t>(passesSeen, 1));
    state.counters["passes"] = static_cast<double>(passesSeen);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DemoMapFramePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- The interpreter in the player. An automatic common event runs `passes`
// passes of a loop body in each of kLoopFrames frames (waiting a frame
// between); the player's processor time less that of the same game with no
// passes, over the passes, is the time of one pass. The same passes in plain
// C++ run in this process, timed by the thread's processor time.

// Enough passes that the processor time of starting the player and of other
// programs on the machine stays small beside theirs.
constexpr int32_t kLoopFrames = 30;
constexpr int32_t kPassesPerFrame = 200000;
// The frames of a run: the common event's start, its loop, and some to spare.
constexpr int kLoopRunFrames = kLoopFrames + 20;

double ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// The demo game with common event 2 looping `passes` passes of `pass` a frame,
// or with `inMapEvent` an automatic map event that does so and then erases
// itself; common event 3 the callee of the call passes.
DemoGameOptions LoopGame(const std::vector<EventCommand> &pass, int32_t passes, bool inMapEvent) {
    using namespace interpreter_loops;
    DemoGameOptions options;
    options.title = "Vesk Interpreter Bench";
    std::vector<EventCommand> frame = CountedLoop(passes, pass);
    frame.push_back(Line(0, {180, 1}));
    if (inMapEvent) {
        std::vector<EventCommand> commands = CountedLoop(kLoopFrames, frame);
        commands.push_back(Line(0, {173, -1, 0}));
        EventPage page = conformance::Page(commands);
        page.conditions.trigger = 1; // automatic
        options.extraMapEvents.push_back(conformance::MapEvent(1, 1, 1, {page}));
    } else {
        options.extraCommonEvents.push_back(conformance::RunOnce("Loop", 90, CountedLoop(kLoopFrames, frame)));
    }
    DemoCommonEvent callee;
    callee.name = "Callee";
    callee.trigger = 0x20; // called only
    callee.returnSelf = kCalleeReturn;
    callee.commands = CalleeList();
    options.extraCommonEvents.push_back(callee);
    for (int32_t d = 0; d < kReadData; ++d) {
        std::vector<int32_t> row;
        for (int32_t item = 0; item < kReadItems; ++item) {
            row.push_back(ReadCellValue(d, item));
        }
        options.userDatabaseRows.push_back(row);
    }
    return options;
}

// The player's processor seconds on the loop game, -1 when it failed.
double LoopGameSeconds(const std::filesystem::path &folder, const std::vector<EventCommand> &pass, int32_t passes,
                       bool inMapEvent) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (!WriteDemoGame(folder, LoopGame(pass, passes, inMapEvent))) {
        return -1;
    }
    return PlayerProcessorSeconds(folder, kLoopRunFrames, {"VESK_FORCE_HARDWARE_RENDERER=0"});
}

// Argument 0: calls (v2 := call 3 (v1), v1 += 1, v3 += v2); 1: database
// reads (two variable operations and eight reads of the user database); 2:
// the same reads in a map event, whose commands run as written, on its own
// self variables.
void BM_PlayerInterpreterPasses(benchmark::State &state) {
    using namespace interpreter_loops;
    const bool calls = state.range(0) == 0;
    const bool inMapEvent = state.range(0) == 2;
    state.SetLabel(calls ? "calls" : inMapEvent ? "database reads in a map event" : "database reads");
    const std::vector<EventCommand> pass = calls ? CallPass(3) : ReadPass(inMapEvent ? kMapEventSelf : kSelf);
    const PlayerLock turn;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vesk-bench-interpreter";
    std::vector<double> passNs;
    for (auto _ : state) {
        const double none = LoopGameSeconds(folder, pass, 0, inMapEvent);
        const double many = LoopGameSeconds(folder, pass, kPassesPerFrame, inMapEvent);
        if (none < 0 || many < 0) {
            state.SkipWithError("the player failed");
            break;
        }
        passNs.push_back((many - none) * 1e9 / (static_cast<double>(kLoopFrames) * kPassesPerFrame));
    }
    // The median of the iterations: a busy machine makes single runs stray.
    std::sort(passNs.begin(), passNs.end());
    const double medianNs = passNs.empty() ? 0 : passNs[passNs.size() / 2];
    // The C++ passes: the mean over at least 100 ms.
    std::vector<int32_t> values(calls ? 5 : 3 + kReadData * kReadItems, 0);
    for (int32_t d = 0; !calls && d < kReadData; ++d) {
        for (int32_t item = 0; item < kReadItems; ++item) {
            values[static_cast<size_t>(3 + kReadItems * d + item)] = ReadCellValue(d, item);
        }
    }
    int64_t runs = 0;
    const double start = ThreadCpuNs();
    double elapsed = 0;
    do {
        if (calls) {
            CallPasses(values, kPassesPerFrame);
        } else {
            ReadPasses(values, kPassesPerFrame);
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
        ++runs;
        elapsed = ThreadCpuNs() - start;
    } while (elapsed < 1e8);
    const double nativeNs = elapsed / (static_cast<double>(runs) * kPassesPerFrame);
    state.counters["pass_ns"] = medianNs;
    state.counters["native_ns"] = nativeNs;
    state.counters["x_native"] = medianNs / nativeNs;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlayerInterpreterPasses)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
