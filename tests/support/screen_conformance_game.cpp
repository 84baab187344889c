#include "support/screen_conformance_game.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "support/player_lock.h"
#include "support/temp_folder.h"

extern char **environ;

namespace screen_conformance {

namespace {

constexpr char kReportPrefix[] = "[Message] ";

// The inherited environment with `extra` in place of entries of the same name.
std::vector<std::string> Environment(const std::vector<std::string> &extra) {
    std::vector<std::string> environment = extra;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string inherited = *entry;
        const std::string name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string &e : extra) {
            replaced = replaced || e.compare(0, name.size(), name) == 0;
        }
        if (!replaced) {
            environment.push_back(inherited);
        }
    }
    return environment;
}

std::vector<char *> Pointers(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<std::string> ReportsIn(const std::string &errors) {
    std::vector<std::string> reports;
    std::istringstream lines(errors);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(kReportPrefix, 0) == 0) {
            reports.push_back(line.substr(sizeof(kReportPrefix) - 1));
        }
    }
    return reports;
}

} // namespace

std::string GameRun::Report(const std::string &prefix) const {
    for (const std::string &report : reports) {
        if (report.rfind(prefix, 0) == 0) {
            return report;
        }
    }
    return "";
}

EventCommand Command(std::vector<int32_t> arguments, std::vector<std::string> strings) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.strings = std::move(strings);
    return command;
}

EventCommand Report(const std::string &text) {
    return Command({106}, {"MessageBox:" + text});
}

EventCommand Wait(int32_t frames) {
    return Command({180, frames});
}

EventCommand SaveScreenshot(const std::string &name) {
    return Command({10001, 17}, {name});
}

GameRun RunGame(const std::string &player, const std::filesystem::path &folder, int frames) {
    PlayerLock lock;
    std::error_code error;
    // Started through a link in the game folder, the folder is the executable's folder.
    std::filesystem::create_symlink(player, folder / "vesk-player", error);
    std::vector<std::string> environment = Environment({"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "LANG=C",
                                                        "LC_ALL=C", "VESK_FRAME_LIMIT=" + std::to_string(frames)});
    std::vector<std::string> arguments{"./vesk-player", "Test_Of_Main"};
    std::vector<char *> args = Pointers(arguments);
    std::vector<char *> envs = Pointers(environment);
    const std::string errorsPath = (folder / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    const int started =
        posix_spawn(&child, (folder / "vesk-player").c_str(), &actions, nullptr, args.data(), envs.data());
    posix_spawn_file_actions_destroy(&actions);
    GameRun run;
    int status = 0;
    if (started == 0 && waitpid(child, &status, 0) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    run.errors = ReadWholeFile(errorsPath);
    run.reports = ReportsIn(run.errors);
    return run;
}

bool ReadShot(const std::filesystem::path &jpeg, Screenshot *shot) {
    const std::string ppm = jpeg.string() + ".ppm";
    return RunProgram({"convert", jpeg.string(), "ppm:" + ppm}) == 0 && ReadPpm(ppm, shot);
}

int PerMilleNear(const Screenshot &shot, uint32_t colour, int tolerance, int left, int top, int width, int height) {
    int near = 0;
    int total = 0;
    for (int y = std::max(top, 0); y < std::min(top + height, shot.height); ++y) {
        for (int x = std::max(left, 0); x < std::min(left + width, shot.width); ++x) {
            const uint8_t *p = shot.At(x, y);
            bool close = true;
            for (int c = 0; c < 3; ++c) {
                close = close && std::abs(p[c] - static_cast<int>(colour >> (16 - 8 * c) & 0xFF)) <= tolerance;
            }
            near += close ? 1 : 0;
            ++total;
        }
    }
    return total == 0 ? 0 : static_cast<int>(int64_t{near} * 1000 / total);
}

} // namespace screen_conformance
