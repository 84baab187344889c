#include "support/screen_conformance_game.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "support/conformance_game.h"
#include "support/temp_folder.h"

namespace screen_conformance {

namespace {

constexpr char kReportPrefix[] = "[Message] ";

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

GameRun RunGame(const std::string &player, const std::filesystem::path &folder, int frames,
                const std::vector<std::string> &environment) {
    // The single-instance lock lives in the run's own folder, so no other
    // player on the machine keeps this one from starting.
    const std::string errorsPath = (folder / "stderr.txt").string();
    std::vector<std::string> variables = {"VESK_FRAME_LIMIT=" + std::to_string(frames), "TMPDIR=" + folder.string(),
                                          "XDG_RUNTIME_DIR=" + folder.string()};
    variables.insert(variables.end(), environment.begin(), environment.end());
    const pid_t child = conformance::StartPlayerProcess(player, folder, {"Test_Of_Main"}, variables, errorsPath);
    GameRun run;
    run.status = conformance::WaitPlayerProcess(child, 120);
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
