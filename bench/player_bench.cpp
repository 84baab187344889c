// The player on the demo game: start to the first presented frame (the whole
// program, started as a user starts it, until its orderly exit), and the time
// of one update-and-draw pass of the demo map in software rendering, as the
// frame loop measures it (the pacing's waits and the paced present excluded).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/scene/game_scene.h"
#include "game/scene/game_start.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "rezov/window/library_start.h"
#include "support/demo_game_writer.h"

extern char **environ;

namespace {

std::filesystem::path DemoFolder(const char *name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WriteDemoGame(folder);
    return folder;
}

// Start, one frame presented, orderly exit: the player process as a whole.
void BM_PlayerStartToFirstFrame(benchmark::State &state) {
    const std::filesystem::path folder = DemoFolder("vesk-bench-start");
    std::filesystem::create_symlink(VESK_PLAYER_PATH, folder / "vesk-player");
    setenv("VESK_FRAME_LIMIT", "1", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string player = (folder / "vesk-player").string();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        char arg0[] = "./vesk-player";
        char *argv[] = {arg0, nullptr};
        pid_t child = -1;
        if (posix_spawn(&child, player.c_str(), &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start the player");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the player failed");
            break;
        }
    }
    unsetenv("VESK_FRAME_LIMIT");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlayerStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
