// The player on the demo game: start to the first presented frame (the whole
// program, started as a user starts it, until its orderly exit), the
// processor time of a frame in each graphics mode, and the time
// of one update-and-draw pass of the demo map in software rendering, as the
// frame loop measures it (the pacing's waits and the paced present excluded).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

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

} // namespace
