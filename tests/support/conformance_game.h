// Conformance games: small games written with the project's own writers that
// run in the real player, headless, and report their results through the
// debug-text command's "MessageBox:" form, which a headless player prints to
// standard error as "[Message] <text>". A game reports "label=value" lines;
// the test compares them with what the player must give.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game/data/event_records.h"
#include "support/demo_game_writer.h"

namespace conformance {

// A command line of an event.
EventCommand Command(std::vector<int32_t> arguments, std::vector<std::string> strings = {});
// Reports "label=<text>" (text codes such as \v[n] are expanded by the player).
EventCommand Report(const std::string &label, const std::string &text);
// Reports normal variable n as "label=<value>".
EventCommand ReportVariable(const std::string &label, int32_t n);
// Normal variable n := value.
EventCommand SetVariable(int32_t n, int32_t value);
// The end of a command list.
EventCommand End();

// An automatic common event that runs once at the start: it waits `delay`
// frames, sets normal variable `onceVariable` (which must start at 0) and runs
// `commands`.
DemoCommonEvent RunOnce(const std::string &name, int32_t onceVariable, std::vector<EventCommand> commands,
                        int32_t delay = 1);

// An event page with this graphic that runs `commands` (an end is added).
EventPage Page(std::vector<EventCommand> commands, const std::string &graphic = "CharaChip/villager.png");
// A map event with its id, tile position and pages.
MapEventDef MapEvent(int32_t id, int32_t x, int32_t y, std::vector<EventPage> pages);
// A common event that runs in parallel while normal variable n equals value.
DemoCommonEvent ParallelWhile(const std::string &name, int32_t n, int32_t value, std::vector<EventCommand> commands);
// A common event that runs automatically while normal variable n equals value.
DemoCommonEvent AutomaticWhile(const std::string &name, int32_t n, int32_t value, std::vector<EventCommand> commands);

// Starts the player at `playerPath` in `folder` (the folder is the
// executable's folder), standard error to `errorsPath`. -1 when it could not
// start. It runs headless (offscreen video, the dummy sound driver) unless
// `extraEnvironment` names another driver.
// With `maximumFileBytes` above 0 the player cannot write a file beyond that
// size: the write fails (as on a full disk) instead of ending the process.
pid_t StartPlayerProcess(const std::string &playerPath, const std::filesystem::path &folder,
                         const std::vector<std::string> &arguments, const std::vector<std::string> &extraEnvironment,
                         const std::string &errorsPath, uint64_t maximumFileBytes = 0);
// Waits for the player's end: its exit status, 128 + signal, or -1. A player
// still running after `timeoutSeconds` is killed (a run that should have
// ended at its frame limit), and `timedOut` tells.
int WaitPlayerProcess(pid_t child, int timeoutSeconds = 0, bool *timedOut = nullptr);

struct GameRun {
    int status = -1;
    bool timedOut = false;
    std::string errors;   // standard error
    std::string errorLog; // Game_ErrorLog.txt, empty when none was written
    // The reported "label=value" lines, in order; a label reported twice keeps both.
    std::vector<std::pair<std::string, std::string>> results;
    // The value of the first report of a label ("<missing>" when none).
    std::string Value(const std::string &label) const;
    // Every report of a label.
    std::vector<std::string> Values(const std::string &label) const;
};

struct RunSettings {
    std::vector<std::string> arguments; // the player's command line
    int frameLimit = 120;
    int timeoutSeconds = 60;
    // Further "NAME=value" entries of the player's environment; they take
    // the place of the headless defaults of the same names.
    std::vector<std::string> environment;
    // Above 0: no file the player writes may grow beyond this (a full disk).
    uint64_t maximumFileBytes = 0;
};

// Writes the demo game with `options` into `folder` and runs it.
GameRun RunGame(const std::string &playerPath, const std::filesystem::path &folder, const DemoGameOptions &options,
                const RunSettings &settings = {});

} // namespace conformance
