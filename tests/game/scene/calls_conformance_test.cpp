// Conformance game of common-event calls with a ".common" file, run in the
// real player: the file's common event is loaded by command 300 and runs,
// is found by its name afterwards, and the game's own common event (comment
// runs, a counted loop, variable runs and a database read, all with fast
// forms) gives the same results before and after the load, which compiles
// the fast forms of every common event again. The file's own event runs
// compiled too: a loop of comment lines stays within one frame's steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/common_event_writer.h"
#include "support/conformance_game.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::End;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;
using conformance::SetVariable;

using scene_commands::kVariable;
// Common event 2: the first one after the demo's two.
constexpr int32_t kWorkCall = 500002;

EventCommand Indented(EventCommand command, uint8_t indent) {
    command.indent = indent;
    return command;
}
// Variable n += the value of a variable code (or a literal).
EventCommand Add(int32_t n, int32_t code, bool literal) {
    return Command({121, kVariable + n, code, 0, (literal ? 0x0C : 0x08) | (1 << 8)});
}

// The game's own common event: 70 := 1 + 2 + 3 + 4 through a counted loop,
// 71 the loop's counter, 72 := changeable database cell (0, 0, 0).
DemoCommonEvent Work() {
    DemoCommonEvent event;
    event.name = "Work";
    event.trigger = 0x20; // called only
    event.commands = {Command({103}, {"Sums 1 to 4"}),
                      Command({103}, {"in a counted loop"}),
                      SetVariable(70, 0),
                      SetVariable(71, 0),
                      Command({179, 4}),
                      Indented(Command({103}, {"the counter first"}), 1),
                      Indented(Add(71, 1, true), 1),
                      Indented(Add(70, kVariable + 71, false), 1),
                      Command({498}),
                      Command({250, 0, 0, 0, 1 << 12, kVariable + 72}),
                      End()};
    return event;
}

std::vector<EventCommand> CallWorkAndReport(const std::string &when) {
    return {Command({210, kWorkCall, 0}), ReportVariable(when + " sum", 70), ReportVariable(when + " counter", 71),
            ReportVariable(when + " database", 72)};
}

TEST(CallsConformance, ACommonFileLoadsRunsAndLeavesTheGamesCommonEventsWorking) {
    TempFolder folder;
    CommonEventRecord extra;
    extra.event.name = "Extra";
    // Its loop runs 6,200,000 commands without fast forms, more than one
    // frame may take (5,000,000); with its comment runs compiled into jumps it
    // needs about 300,000.
    extra.event.commands = {Command({103}, {"from the file"}), Add(60, 99, true), SetVariable(61, 0),
                            Command({179, 100000})};
    for (int line = 0; line < 60; ++line) {
        extra.event.commands.push_back(Indented(Command({103}, {"comment " + std::to_string(line)}), 1));
    }
    extra.event.commands.insert(extra.event.commands.end(), {Indented(Add(61, 1, true), 1), Command({498}), End()});
    folder.Write("Data/Extra.common", [&] {
        const std::vector<uint8_t> bytes = BuildCommonFile({extra});
        return std::string(bytes.begin(), bytes.end());
    }());
    DemoGameOptions options;
    std::vector<EventCommand> commands = {Command({250, 0, 0, 0, 0, 5})};
    for (const auto &part :
         {CallWorkAndReport("before"),
          std::vector<EventCommand>{Command({300, 0, 0}, {"Extra.common"}), ReportVariable("file event", 60),
                                    ReportVariable("file loop", 61), Command({300, 0, 0}, {"Extra"}),
                                    ReportVariable("by name", 60), Command({300, 0, 0}, {"Extra.common"}),
                                    ReportVariable("loaded once", 60)},
          CallWorkAndReport("after")}) {
        commands.insert(commands.end(), part.begin(), part.end());
    }
    options.extraCommonEvents = {Work(), RunOnce("Calls", 30, commands)};
    conformance::RunSettings settings;
    settings.frameLimit = 90;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.errorLog.empty()) << run.errorLog;
    const std::pair<const char *, const char *> expected[] = {
        {"before sum", "10"},    {"before counter", "4"}, {"before database", "5"}, {"file event", "99"},
        {"file loop", "100000"}, {"by name", "198"},      {"loaded once", "297"},   {"after sum", "10"},
        {"after counter", "4"},  {"after database", "5"},
    };
    for (const auto &[label, value] : expected) {
        EXPECT_EQ(run.Value(label), value) << label << "\n" << run.errors;
    }
}

} // namespace
