// Conformance game of the player's key and mouse input, run in the real player
// on an X desktop (Xvfb) where xdotool presses real keys and buttons: the
// key-input command waits for a direction, decide, a key by its code, sub, a
// mouse button and the wheel, and Escape cancels a string input that allows
// it. The script holds each key and button until the game has reported what
// it read, so a slow machine is waited for, not raced; one key and one button
// are tapped (down and up at once), which the game must not miss either.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/desktop_run.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;

using scene_commands::kStringVariable;
using scene_commands::kSystemVariable;
using scene_commands::kVariable;
// Command 123's flags: wait for a new press of decide, cancel or one of the
// four directions.
constexpr int32_t kWaitForBasicKeys = 0x80 | 0x10 | 0x20 | 1;
// Frames each step waits before it asks: the script needs this long to see
// the step before reported and let its key go, and a key still held when a
// step asks would count there through its key repeat (16 frames).
constexpr int32_t kStepPause = 60;
// Command 123 waiting for a new press of any key, by its key code.
constexpr int32_t kWaitForKeyCode = 0x80 | (1 << 8);
// Command 123 waiting for sub (Shift among others).
constexpr int32_t kWaitForSub = 0x80 | 0x40;
// Command 123 waiting for a mouse button (item 0: left 20, right 21, middle
// 22) and for the wheel (item 3: notches, down negative).
constexpr int32_t kWaitForMouseButton = 0x80 | (3 << 8) | 0x10 | 0x20 | 0x40;
constexpr int32_t kWaitForWheel = 0x80 | (3 << 8) | 3;
// Command 122's string input (operation 3) that Escape may cancel.
constexpr int32_t kStringInputEscapeCancels = 3 | 0x1000;

const char kInputScript[] = R"(
set -u
cd "$1"
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LANG=C LC_ALL=C TMPDIR="$1" XDG_RUNTIME_DIR="$1" VESK_FRAME_LIMIT=3000 ./vesk-player 2>stderr.txt &
pid=$!
window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
xdotool windowfocus --sync "$window" 2>/dev/null || true
# Waits until the player has reported a line starting with $1, polling at
# most $2 times every 0.1 s.
until_reported() {
    for _ in $(seq 1 "$2"); do
        grep -q "^\[Message\] $1" stderr.txt && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "gave up waiting for $1" >&2
    return 1
}
# Holds key $1 down until the player has reported $2 (polling at most $3 times).
hold_until() {
    xdotool keydown "$1"
    until_reported "$2" "$3"
    result=$?
    xdotool keyup "$1"
    return $result
}
until_reported "waiting=direction" 600 && hold_until Down "direction=" 600
until_reported "waiting=decide" 600 && hold_until Return "decide=" 600
# Escape ends a string input that allows it ...
until_reported "waiting=cancellable" 600 && hold_until Escape "cancellable state=" 600
# ... and one that does not only in games of data version 202 or less: when
# three seconds of Escape did not end it, Enter does.
until_reported "waiting=locked" 600 && { hold_until Escape "locked state=" 30 || hold_until Return "locked state=" 600; }
# A tap: Enter down and up at once, so both reach the player between two of
# its input polls. It still counts as decide.
until_reported "waiting=tap" 600 && xdotool key Return && until_reported "tap=" 50
# Keys as the keyboard reads them: semicolon by its own code, right Shift as sub.
until_reported "waiting=semicolon" 600 && hold_until semicolon "semicolon=" 600
until_reported "waiting=sub" 600 && hold_until Shift_R "sub=" 600
# The mouse over the game screen: the right button held, then a left click
# (down and up at once), then the wheel turned down a notch until it is seen.
xdotool mousemove --window "$window" 100 100
until_reported "waiting=button" 600 && { xdotool mousedown 3; until_reported "button=" 600; xdotool mouseup 3; }
until_reported "waiting=click" 600 && xdotool click 1 && until_reported "click=" 50
if until_reported "waiting=wheel" 600; then
    for _ in 1 2 3 4 5; do
        xdotool click 5
        until_reported "wheel=" 20 && break
    done
fi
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

struct DesktopRun {
    int status = -1;
    std::string errors;
    std::vector<std::pair<std::string, std::string>> reports;
};

// Runs the input game of data version `dataVersion` on an Xvfb desktop.
DesktopRun RunInputGame(int16_t dataVersion) {
    TempFolder folder;
    DemoGameOptions options;
    options.title = "Input conformance";
    options.dataVersion = dataVersion;
    const auto stringInput = [](int32_t flags, const std::string &label) {
        return std::vector<EventCommand>{
            Command({180, kStepPause}), Report("waiting", label), Command({122, kStringVariable + 2, flags, 10}),
            Command({121, kVariable + 22, kSystemVariable + 39, 0, 0x08}), ReportVariable(label + " state", 22)};
    };
    // Each step waits before it asks, so the key of the step before is up
    // again.
    std::vector<EventCommand> commands = {Command({180, kStepPause}),
                                          Report("waiting", "direction"),
                                          Command({123, kVariable + 20, kWaitForBasicKeys}),
                                          ReportVariable("direction", 20),
                                          Command({180, kStepPause}),
                                          Report("waiting", "decide"),
                                          Command({123, kVariable + 21, kWaitForBasicKeys}),
                                          ReportVariable("decide", 21)};
    for (const auto &part : {stringInput(kStringInputEscapeCancels, "cancellable"), stringInput(3, "locked")}) {
        commands.insert(commands.end(), part.begin(), part.end());
    }
    const auto step = [&commands](const std::string &label, int32_t flags, int32_t variable) {
        commands.insert(commands.end(), {Command({180, kStepPause}), Report("waiting", label),
                                         Command({123, kVariable + variable, flags}), ReportVariable(label, variable)});
    };
    step("tap", kWaitForBasicKeys, 23);
    step("semicolon", kWaitForKeyCode, 24);
    step("sub", kWaitForSub, 25);
    step("button", kWaitForMouseButton, 26);
    step("click", kWaitForMouseButton, 27);
    step("wheel", kWaitForWheel, 28);
    commands.push_back(Command({175}));
    options.extraCommonEvents = {RunOnce("Input", 30, commands)};
    DesktopRun run;
    if (!WriteDemoGame(folder.Path(), options)) {
        return run;
    }
    std::filesystem::create_symlink(VESK_PLAYER_PATH, folder / "vesk-player");
    const std::string script = folder.Write("run.sh", kInputScript);
    const TempFolder fonts;
    run.status =
        RunProgram({"timeout", "150", "xvfb-run", "-a", "-s", XvfbServerArguments("1024x768x24", fonts.Path().string()),
                    "bash", script, folder.Path().string()});
    run.errors = ReadWholeFile((folder / "stderr.txt").string());
    if (ReadWholeFile((folder / "status.txt").string()) != "0\n") {
        run.status = -2;
    }
    run.reports = Reports(run.errors);
    return run;
}

// A direction and decide reach the key-input command; Escape cancels a string
// input that allows it (state -1), and one that does not only in games of
// data version 202 or less, where Enter confirms it otherwise (state 0). Enter
// pressed and released at once still reaches the key-input command. A key is
// read by its own code, right Shift is sub, and the mouse gives a held button,
// a click and a wheel notch.
TEST(InputConformance, KeysAndMouseOnTheDesktopReachTheKeyInputAndEscapeEndsStringInputs) {
    for (const char *tool : {"xvfb-run", "xauth", "xdotool", "timeout", "bash"}) {
        ASSERT_TRUE(OnPath(tool)) << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
    for (const auto &[version, locked] : {std::pair<int16_t, const char *>{331, "0"}, {202, "-1"}}) {
        const DesktopRun run = RunInputGame(version);
        ASSERT_EQ(run.status, 0) << "the desktop run failed (124: it timed out)\n" << run.errors;
        EXPECT_EQ(Value(run.reports, "direction"), "2") << run.errors; // Down
        EXPECT_EQ(Value(run.reports, "decide"), "10") << run.errors;   // Enter
        EXPECT_EQ(Value(run.reports, "cancellable state"), "-1") << run.errors;
        EXPECT_EQ(Value(run.reports, "locked state"), locked) << "data version " << version << "\n" << run.errors;
        EXPECT_EQ(Value(run.reports, "tap"), "10") << run.errors;
        // The keyboard device's own code (100 + 0x27), not the key state's
        // reading of the US semicolon key as the Japanese colon (100 + 0x92).
        EXPECT_EQ(Value(run.reports, "semicolon"), "139") << run.errors;
        EXPECT_EQ(Value(run.reports, "sub"), "12") << run.errors;    // right Shift
        EXPECT_EQ(Value(run.reports, "button"), "21") << run.errors; // right button held
        EXPECT_EQ(Value(run.reports, "click"), "20") << run.errors;  // left button tapped
        EXPECT_EQ(Value(run.reports, "wheel"), "-1") << run.errors;  // one notch down
    }
}

} // namespace
