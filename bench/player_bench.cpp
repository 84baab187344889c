// The player on the demo game: start to the first presented frame (the whole
// program, started as a user starts it, until its orderly exit; headless and
// on an X desktop, against the headless software start, with the shared
// objects, relocations and page faults of the start), what each library the
// player opens on first use would add to the start, the
// processor time of a frame in each graphics mode, and the time
// of one update-and-draw pass of the demo map in software rendering, as the
// frame loop measures it (the pacing's waits and the paced present excluded).
// Also the interpreter as the player runs it: common-event calls and database
// reads in a common event, each paired with the same work in plain C++.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/scene/game_scene.h"
#include "game/scene/game_start.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "interpreter_loops.h"
#include "rezov/window/library_start.h"
#include "support/conformance_game.h"
#include "support/demo_game_writer.h"
#include "support/desktop_run.h"
#include "support/player_lock.h"
#include "support/temp_folder.h"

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

// What one run of the player cost: its processor time in seconds (user and
// system, its own threads included; -1 when it could not run) and its minor
// page faults.
struct PlayerRun {
    double seconds = -1;
    long minorFaults = 0;
};

// Runs the player on the demo game in `folder` for `frames` frames with the
// extra environment settings, started as the conformance tests start it.
PlayerRun RunPlayer(const std::filesystem::path &folder, int frames, const std::vector<std::string> &settings) {
    std::vector<std::string> environment = settings;
    environment.push_back("VESK_FRAME_LIMIT=" + std::to_string(frames));
    const pid_t child =
        conformance::StartPlayerProcess(PlayerPath(), folder, {}, environment, (folder / "stderr.txt").string());
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt};
}

double PlayerProcessorSeconds(const std::filesystem::path &folder, int frames,
                              const std::vector<std::string> &settings) {
    return RunPlayer(folder, frames, settings).seconds;
}

// What the dynamic linker did in one run of one frame, from its own
// statistics: the shared objects it loaded (at start and later) and the
// symbol relocations it processed; zero when the run failed.
struct LinkerFigures {
    int objects = 0;
    long relocations = 0;
};

LinkerFigures PlayerLinkerFigures(const std::filesystem::path &folder, const std::vector<std::string> &settings) {
    const std::filesystem::path output = folder / "linker";
    std::vector<std::string> traced = settings;
    traced.push_back("LD_DEBUG=files,statistics");
    traced.push_back("LD_DEBUG_OUTPUT=" + output.string());
    LinkerFigures figures;
    const bool ran = RunPlayer(folder, 1, traced).seconds >= 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("linker.", 0) != 0) {
            continue;
        }
        const std::string text = ReadWholeFile(entry.path().string());
        for (size_t at = text.find("generating link map"); ran && at != std::string::npos;
             at = text.find("generating link map", at + 1)) {
            ++figures.objects;
        }
        const std::string total = "final number of relocations: ";
        if (const size_t at = text.find(total); ran && at != std::string::npos) {
            figures.relocations = std::strtol(text.c_str() + at + total.size(), nullptr, 10);
        }
        std::filesystem::remove(entry.path());
    }
    return figures;
}

// The benchmark's X server, started anew when the one before has gone (an X
// server of this machine's other users may end it).
const std::string &DesktopDisplay() {
    static std::unique_ptr<OwnXServer> server;
    if (server == nullptr || !server->Running()) {
        server.reset();
        server = std::make_unique<OwnXServer>("1280x720x24");
    }
    return server->Display();
}

// Where the player runs: headless (SDL's offscreen driver) or on an X desktop
// without a GPU (the benchmark's own Xvfb).
const char *const kPlaces[] = {"headless", "desktop"};

std::vector<std::string> PlaceSettings(int place, const std::vector<std::string> &modeSettings) {
    std::vector<std::string> settings = modeSettings;
    if (place == 1) {
        settings.push_back("SDL_VIDEODRIVER=x11");
        settings.push_back("DISPLAY=" + DesktopDisplay());
    }
    return settings;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Start, one frame presented, orderly exit: the player process as a whole in
// each graphics mode, headless and on an X desktop, its processor time as
// getrusage gives it. Each iteration runs the anchor too, the same game
// headless in software rendering (the cheapest start there is), right before
// the measured run, so that both see the same load on the machine: cpu_ms and
// anchor_cpu_ms are the medians of the two, vs_anchor their ratio. The wall
// time is the iteration time (both runs). Beside them the figures that do not
// depend on the machine's load: minor page faults (median), and the shared
// objects loaded and symbol relocations processed in one more run.
void BM_PlayerStartToFirstFrame(benchmark::State &state) {
    const int place = static_cast<int>(state.range(0));
    const Mode &mode = kModes[state.range(1)];
    state.SetLabel(std::string(kPlaces[place]) + " " + mode.name);
    if (place == 1 && DesktopDisplay().empty()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    // Players of the same game refuse to run side by side: the runs take
    // turns with the tests that start the player.
    const PlayerLock turn;
    const std::filesystem::path folder = DemoFolder("vesk-bench-start");
    const Mode &anchor = kModes[2];
    std::vector<double> measured, anchored, faults;
    for (auto _ : state) {
        WriteModeIni(folder, anchor);
        const PlayerRun anchorRun = RunPlayer(folder, 1, anchor.settings);
        WriteModeIni(folder, mode);
        const PlayerRun run = RunPlayer(folder, 1, PlaceSettings(place, mode.settings));
        if (run.seconds < 0 || anchorRun.seconds < 0) {
            const std::string errors = "the player failed: " + ReadWholeFile((folder / "stderr.txt").string());
            state.SkipWithError(errors.c_str());
            break;
        }
        measured.push_back(run.seconds * 1000.0);
        anchored.push_back(anchorRun.seconds * 1000.0);
        faults.push_back(static_cast<double>(run.minorFaults));
    }
    state.counters["cpu_ms"] = Median(measured);
    state.counters["anchor_cpu_ms"] = Median(anchored);
    state.counters["vs_anchor"] = Median(anchored) > 0 ? Median(measured) / Median(anchored) : 0;
    state.counters["minor_faults"] = Median(faults);
    WriteModeIni(folder, mode);
    const LinkerFigures linker = PlayerLinkerFigures(folder, PlaceSettings(place, mode.settings));
    state.counters["objects"] = linker.objects;
    state.counters["relocations"] = static_cast<double>(linker.relocations);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlayerStartToFirstFrame)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(9);

// The libraries the player opens only when a game first uses them (Debian's
// sonames, as the player opens them), and the sound decoding libraries it
// links.
struct LibraryGroup {
    const char *name;
    const char *sonames; // as LD_PRELOAD takes them
};
const LibraryGroup kLibraryGroups[] = {
    {"FluidSynth", "libfluidsynth.so.3"},
    {"Theora", "libtheoradec.so.1"},
    {"TIFF", "libtiff.so.6"},
    {"Bullet", "libBulletDynamics.so.3.24 libBulletCollision.so.3.24 libLinearMath.so.3.24"},
    {"libcurl", "libcurl.so.4"},
    {"FFmpeg", "libavformat.so.59 libavcodec.so.59 libswscale.so.6 libswresample.so.4 libavutil.so.57"},
    {"mpg123", "libmpg123.so.0"},
    {"Vorbis", "libvorbisfile.so.3 libvorbis.so.0"},
    {"Opus", "libopusfile.so.0 libopus.so.0"},
};

// What one group of libraries adds to the headless software start when the
// dynamic linker loads it with the program (LD_PRELOAD), as it did when the
// player linked it: each iteration runs the plain start and the start with
// the group, one after the other. extra_cpu_ms is the median of the paired
// differences; extra_objects, extra_relocations and extra_minor_faults do not
// depend on the machine's load. A library the start loads anyway adds
// nothing.
void BM_PlayerStartWithLibrary(benchmark::State &state) {
    const LibraryGroup &group = kLibraryGroups[state.range(0)];
    state.SetLabel(group.name);
    const PlayerLock turn;
    const std::filesystem::path folder = DemoFolder("vesk-bench-library");
    const Mode &mode = kModes[2];
    std::vector<std::string> preloaded = mode.settings;
    preloaded.push_back(std::string("LD_PRELOAD=") + group.sonames);
    std::vector<double> extra, faults, anchored;
    for (auto _ : state) {
        WriteModeIni(folder, mode);
        const PlayerRun plain = RunPlayer(folder, 1, mode.settings);
        WriteModeIni(folder, mode);
        const PlayerRun with = RunPlayer(folder, 1, preloaded);
        if (plain.seconds < 0 || with.seconds < 0) {
            const std::string errors = "the player failed: " + ReadWholeFile((folder / "stderr.txt").string());
            state.SkipWithError(errors.c_str());
            break;
        }
        extra.push_back((with.seconds - plain.seconds) * 1000.0);
        faults.push_back(static_cast<double>(with.minorFaults - plain.minorFaults));
        anchored.push_back(plain.seconds * 1000.0);
    }
    state.counters["extra_cpu_ms"] = Median(extra);
    state.counters["anchor_cpu_ms"] = Median(anchored);
    state.counters["extra_minor_faults"] = Median(faults);
    WriteModeIni(folder, mode);
    const LinkerFigures plain = PlayerLinkerFigures(folder, mode.settings);
    WriteModeIni(folder, mode);
    const LinkerFigures with = PlayerLinkerFigures(folder, preloaded);
    state.counters["extra_objects"] = with.objects - plain.objects;
    state.counters["extra_relocations"] = static_cast<double>(with.relocations - plain.relocations);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlayerStartWithLibrary)
    ->DenseRange(0, static_cast<int>(std::size(kLibraryGroups)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);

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
