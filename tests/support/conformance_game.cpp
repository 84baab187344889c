/*
 * Helpers for conformance tests that build event commands, pages and common events for a demo
 * game, write that game into a folder, run the real player there as a child process and collect
 * its reports. RunGame ties the steps together. It calls WriteDemoGame, then StartPlayerProcess
 * with a frame limit and a private temporary folder, then WaitPlayerProcess with a timeout. It
 * then scans the captured standard error for "[Message] label=value" lines, which fill
 * GameRun::results. The labels a game passes to Report are the labels a test looks up with Value
 * or Values.
 */
#include "support/conformance_game.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/temp_folder.h"

extern char **environ;

namespace conformance {

namespace {

// Added to a variable number n to form the code that names normal variable n in conditions and
// assignments; variable 5 has code 2000005.
constexpr int32_t kNormalVariables = 2000000;
constexpr int32_t kLiteralOperands = 0x0C;
constexpr int32_t kDebugTextCode = 106;
constexpr char kReportPrefix[] = "[Message] ";

} // namespace

EventCommand Command(std::vector<int32_t> arguments, std::vector<std::string> strings) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.strings = std::move(strings);
    return command;
}

EventCommand Report(const std::string &label, const std::string &text) {
    return Command({kDebugTextCode}, {"MessageBox:" + label + "=" + text});
}

// The player expands \v[n] when it prints, so the report carries the variable's value at that
// moment.
EventCommand ReportVariable(const std::string &label, int32_t n) {
    return Report(label, "\\v[" + std::to_string(n) + "]");
}

// Command 121 with the variable's code, the value, a zero and kLiteralOperands; ReportVariable
// reads it back with the same n.
EventCommand SetVariable(int32_t n, int32_t value) {
    return Command({121, kNormalVariables + n, value, 0, kLiteralOperands});
}

EventCommand End() {
    return Command({0});
}

DemoCommonEvent RunOnce(const std::string &name, int32_t onceVariable, std::vector<EventCommand> commands,
                        int32_t delay) {
    DemoCommonEvent event;
    event.name = name;
    event.trigger = 0x20 | 1; // automatic while the variable equals 0
    event.conditionCode = kNormalVariables + onceVariable;
    event.conditionConstant = 0;
    // The variable is set to 1 as the first command, before any wait, so the condition "equals 0"
    // fails from then on and the event does not start again.
    event.commands = {SetVariable(onceVariable, 1)};
    // Command 180 with the delay is added only for a delay above 0, between the set and the given
    // commands.
    if (delay > 0) {
        event.commands.push_back(Command({180, delay}));
    }
    event.commands.insert(event.commands.end(), commands.begin(), commands.end());
    event.commands.push_back(End());
    return event;
}

EventPage Page(std::vector<EventCommand> commands, const std::string &graphic) {
    EventPage page;
    page.graphicName = graphic;
    commands.push_back(End());
    page.commands = std::move(commands);
    // Counted after the end is added, so a page given two commands stores 3.
    page.commandCount = static_cast<int32_t>(page.commands.size());
    return page;
}

MapEventDef MapEvent(int32_t id, int32_t x, int32_t y, std::vector<EventPage> pages) {
    MapEventDef event;
    event.id = id;
    event.name = "Event" + std::to_string(id);
    event.x = x;
    event.y = y;
    event.pages = std::move(pages);
    event.pageCount = static_cast<int32_t>(event.pages.size());
    return event;
}

namespace {

// A common event started by its trigger kind while normal variable n equals value.
DemoCommonEvent WhileVariable(uint8_t trigger, const std::string &name, int32_t n, int32_t value,
                              std::vector<EventCommand> commands) {
    DemoCommonEvent event;
    event.name = name;
    event.trigger = trigger;
    event.conditionCode = kNormalVariables + n;
    event.conditionConstant = value;
    commands.push_back(End());
    event.commands = std::move(commands);
    return event;
}

} // namespace

DemoCommonEvent ParallelWhile(const std::string &name, int32_t n, int32_t value, std::vector<EventCommand> commands) {
    return WhileVariable(0x20 | 2, name, n, value, std::move(commands));
}

DemoCommonEvent AutomaticWhile(const std::string &name, int32_t n, int32_t value, std::vector<EventCommand> commands) {
    return WhileVariable(0x20 | 1, name, n, value, std::move(commands));
}

pid_t StartPlayerProcess(const std::string &playerPath, const std::filesystem::path &folder,
                         const std::vector<std::string> &arguments, const std::vector<std::string> &extraEnvironment,
                         const std::string &errorsPath, uint64_t maximumFileBytes) {
    std::error_code error;
    // The link lets the child run as ./vesk-player from the folder. The error code absorbs
    // failures such as a link of that name already in the folder.
    std::filesystem::create_symlink(playerPath, folder / "vesk-player", error);
    std::vector<std::string> environment = extraEnvironment;
    // Compares the "NAME=" prefix with the '=' included, so "LANG=" does not match "LANGUAGE=...".
    const auto given = [&](const std::string &entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string &extra : extraEnvironment) {
            if (extra.compare(0, name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    // A default is appended only when the caller gave no entry of the same name.
    for (const char *fallback : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "LANG=C", "LC_ALL=C"}) {
        if (!given(fallback)) {
            environment.push_back(fallback);
        }
    }
    // Inherited entries come last and are kept only when no entry already in environment has the
    // same name. LANG and LC_MESSAGES are always dropped, so only the given or default values
    // reach the player.
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        // An entry without '=' gives an empty name, which matches any entry. Since environment
        // always holds at least one entry here, such an entry is dropped.
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = name == "LANG=" || name == "LC_MESSAGES=";
        for (const std::string &extra : environment) {
            replaced = replaced || extra.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            environment.push_back(inherited);
        }
    }
    std::vector<std::string> argv{"./vesk-player"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> args, envs;
    // args points into argv's strings, so argv must stay unchanged until posix_spawn returns.
    for (std::string &a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    for (std::string &e : environment) {
        envs.push_back(e.data());
    }
    envs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's working folder is the run folder, and its descriptor 2 goes to errorsPath, which
    // is truncated on each start.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child inherits the file-size limit and the ignored SIGXFSZ (a write
    // beyond the limit then fails with EFBIG); this process gets its own back.
    rlimit previousLimit{};
    struct sigaction previousAction {};
    if (maximumFileBytes > 0) {
        // The limit is process-wide, so it also binds this test process until the restore below.
        // The hard limit keeps its old value.
        getrlimit(RLIMIT_FSIZE, &previousLimit);
        const rlimit limited{static_cast<rlim_t>(maximumFileBytes), previousLimit.rlim_max};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previousAction);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    pid_t child = -1;
    const int result =
        posix_spawn(&child, (folder / "vesk-player").c_str(), &actions, nullptr, args.data(), envs.data());
    if (maximumFileBytes > 0) {
        setrlimit(RLIMIT_FSIZE, &previousLimit);
        sigaction(SIGXFSZ, &previousAction, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than -1, so any non-zero result becomes -1 here.
    return result == 0 ? child : -1;
}

int WaitPlayerProcess(pid_t child, int timeoutSeconds, bool *timedOut) {
    if (timedOut != nullptr) {
        *timedOut = false;
    }
    if (child < 0) {
        return -1;
    }
    int status = 0;
    // Without a timeout the blocking waitpid below waits as long as the child runs.
    if (timeoutSeconds > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        // Polls every 20 ms; waitpid with WNOHANG returns 0 while the child still runs.
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(child, SIGKILL);
                if (timedOut != nullptr) {
                    *timedOut = true;
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // After SIGKILL a blocking waitpid reaps the child, so its status reads as death by a
        // signal.
        if (timedOut != nullptr && *timedOut && waitpid(child, &status, 0) != child) {
            return -1;
        }
    } else if (waitpid(child, &status, 0) != child) {
        return -1;
    }
    // A player that exits with 3 gives 3; one killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string GameRun::Value(const std::string &label) const {
    for (const auto &[name, value] : results) {
        if (name == label) {
            return value;
        }
    }
    return "<missing>";
}

std::vector<std::string> GameRun::Values(const std::string &label) const {
    std::vector<std::string> values;
    for (const auto &[name, value] : results) {
        if (name == label) {
            values.push_back(value);
        }
    }
    return values;
}

GameRun RunGame(const std::string &playerPath, const std::filesystem::path &folder, const DemoGameOptions &options,
                const RunSettings &settings) {
    GameRun run;
    if (!WriteDemoGame(folder, options)) {
        run.errors = "the game could not be written";
        return run;
    }
    const std::string errorsPath = (folder / "stderr.txt").string();
    const std::string errorLogPath = (folder / "Game_ErrorLog.txt").string();
    // The single-instance lock lives in the run's own folder, so no other
    // player on the machine keeps this one from starting.
    std::vector<std::string> environment{"VESK_FRAME_LIMIT=" + std::to_string(settings.frameLimit),
                                         "TMPDIR=" + folder.string(), "XDG_RUNTIME_DIR=" + folder.string()};
    // Caller entries follow these defaults. StartPlayerProcess lets them take the place of its own
    // headless fallbacks of the same names.
    environment.insert(environment.end(), settings.environment.begin(), settings.environment.end());
    const pid_t child =
        StartPlayerProcess(playerPath, folder, settings.arguments, environment, errorsPath, settings.maximumFileBytes);
    run.status = WaitPlayerProcess(child, settings.timeoutSeconds, &run.timedOut);
    // Read after the wait, so the file holds everything the player wrote.
    run.errors = ReadWholeFile(errorsPath);
    run.errorLog = ReadWholeFile(errorLogPath);
    std::istringstream lines(run.errors);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind from position 0 only tests whether the line starts with the prefix.
        if (line.rfind(kReportPrefix, 0) != 0) {
            continue;
        }
        // sizeof counts the terminating zero, hence the - 1, so exactly the 10 characters of
        // "[Message] " are skipped.
        const std::string report = line.substr(sizeof kReportPrefix - 1);
        // Splits at the first '=', so a value may contain '=' but a label may not. A line without
        // '=' is ignored.
        const size_t equals = report.find('=');
        if (equals != std::string::npos) {
            run.results.emplace_back(report.substr(0, equals), report.substr(equals + 1));
        }
    }
    return run;
}

} // namespace conformance
