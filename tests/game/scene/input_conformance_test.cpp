// Conformance game of the player's key input, run in the real player on an X
// desktop (Xvfb) where xdotool presses real keys: the key-input command
// waits for a direction and for decide, and Escape cancels a string input
// that allows it. The script holds each key until the game has reported what
// it read, so a slow machine is waited for, not raced.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/conformance_game.h"
#include "support/desktop_run.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;

constexpr int32_t kVariable = 2000000;
constexpr int32_t kStringVariable = 3000000;
constexpr int32_t kSystemVariable = 9000000;
// Command 123's flags: wait for a new press of decide, cancel or one of the
// four directions.
constexpr int32_t kWaitForBasicKeys = 0x80 | 0x10 | 0x20 | 1;
// Command 122's string input (operation 3) that Escape may cancel.
constexpr int32_t kStringInputEscapeCancels = 3 | 0x1000;

const char kScript[] = R"(
set -u
cd "$1"
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LANG=C LC_ALL=C TMPDIR="$1" XDG_RUNTIME_DIR="$1" VESK_FRAME_LIMIT=3000 ./vesk-player 2>stderr.txt &
pid=$!
window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
xdotool windowfocus --sync "$window" 2>/dev/null || true
# Waits (at most 60 s) until the player has reported a line starting with $1.
until_reported() {
    for _ in $(seq 1 600); do
        grep -q "^\[Message\] $1" stderr.txt && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "gave up waiting for $1" >&2
    return 1
}
# Holds key $1 down until the player has reported $2.
hold_until() { xdotool keydown "$1"; until_reported "$2"; xdotool keyup "$1"; }
until_reported "waiting=direction" && hold_until Down "direction="
until_reported "waiting=decide" && hold_until Return "decide="
until_reported "waiting=text" && hold_until Escape "cancelled state="
wait "$pid"
echo "$?" > status.txt
)";

// The "label=value" reports of standard error.
std::vector<std::pair<std::string, std::string>> Reports(const std::string &errors) {
    std::vector<std::pair<std::string, std::string>> reports;
    std::istringstream lines(errors);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string prefix = "[Message] ";
        const size_t equals = line.find('=');
        if (line.rfind(prefix, 0) == 0 && equals != std::string::npos) {
            reports.emplace_back(line.substr(prefix.size(), equals - prefix.size()), line.substr(equals + 1));
        }
    }
    return reports;
}

std::string Value(const std::vector<std::pair<std::string, std::string>> &reports, const std::string &label) {
    for (const auto &[name, value] : reports) {
        if (name == label) {
            return value;
        }
    }
    return "<missing>";
}

TEST(InputConformance, KeysPressedOnTheDesktopReachTheKeyInputAndEscapeCancelsAStringInput) {
    for (const char *tool : {"xvfb-run", "xauth", "xdotool", "timeout", "bash"}) {
        ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
    TempFolder folder;
    DemoGameOptions options;
    options.title = "Input conformance";
    // Each step waits a little before it asks, so the key of the step before
    // is up again.
    options.extraCommonEvents = {
        RunOnce("Input", 30,
                {Command({180, 20}), Report("waiting", "direction"), Command({123, kVariable + 20, kWaitForBasicKeys}),
                 ReportVariable("direction", 20), Command({180, 20}), Report("waiting", "decide"),
                 Command({123, kVariable + 21, kWaitForBasicKeys}), ReportVariable("decide", 21), Command({180, 20}),
                 Report("waiting", "text"), Command({122, kStringVariable + 2, kStringInputEscapeCancels, 10}),
                 Command({121, kVariable + 22, kSystemVariable + 39, 0, 0x08}), ReportVariable("cancelled state", 22),
                 Command({175})})};
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    std::filesystem::create_symlink(VESK_PLAYER_PATH, folder / "vesk-player");
    const std::string script = folder.Write("run.sh", kScript);
    const int status = RunProgram(
        {"timeout", "150", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "bash", script, folder.Path().string()});
    const std::string errors = ReadWholeFile((folder / "stderr.txt").string());
    ASSERT_EQ(status, 0) << "the desktop run failed (124: it timed out)\n" << errors;
    EXPECT_EQ(ReadWholeFile((folder / "status.txt").string()), "0\n") << errors;
    const auto reports = Reports(errors);
    EXPECT_EQ(Value(reports, "direction"), "2") << errors; // Down
    EXPECT_EQ(Value(reports, "decide"), "10") << errors;   // Enter
    // Escape ends the input as cancelled.
    EXPECT_EQ(Value(reports, "cancelled state"), "-1") << errors;
}

} // namespace
