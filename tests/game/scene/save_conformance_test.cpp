// Conformance game of saving and loading, run in the real player: a save
// to a numbered slot and to a named file, a variable written into a save
// file and read back, a value read out of a save, the load that brings the
// saved state back, and a save name outside the game folder refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/temp_folder.h"

namespace {

using conformance::AutomaticWhile;
using conformance::Command;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;
using conformance::SetVariable;

using scene_commands::kStringVariable;
using scene_commands::kVariable;
using scene_commands::Load;
using scene_commands::Save;

EventCommand SetString(int32_t n, const std::string &text) {
    return Command({122, kStringVariable + n, 0, 0}, {text});
}
// Command 222: `source`'s value into variable `code` of save slot `slot`;
// command 221 reads it back into `target`.
EventCommand WriteSaveVariable(int32_t source, int32_t slot, int32_t code) {
    return Command({222, source, slot, code});
}
EventCommand ReadSaveVariable(int32_t target, int32_t slot, int32_t code) {
    return Command({221, target, slot, code});
}

TEST(SaveConformance, SaveWriteReadAndLoadInTheRealPlayer) {
    // The game lives one level down, so the folder above it is the test's own.
    TempFolder outer;
    const std::filesystem::path folder = outer / "game";
    std::filesystem::create_directories(folder);
    DemoGameOptions options;
    options.extraCommonEvents = {
        // Variable 40 is the phase: 1 when saved, 2 after the save; the load
        // brings back 1, so the second event runs only after a real load.
        RunOnce("Save", 30,
                {SetVariable(20, 77), SetString(3, "kept"), SetVariable(40, 1), Save(1), SetString(5, "Save/Named.sav"),
                 Save(kStringVariable + 5), SetVariable(40, 2), SetVariable(20, 5), SetString(3, "changed"),
                 // A save variable written into slot 1, then read back; the
                 // saved values read out of the file, not the live ones.
                 SetVariable(21, 88), WriteSaveVariable(kVariable + 21, 1, kVariable + 22),
                 ReadSaveVariable(kVariable + 23, 1, kVariable + 22),
                 ReadSaveVariable(kVariable + 24, 1, kVariable + 20),
                 ReadSaveVariable(kStringVariable + 4, 1, kStringVariable + 3), ReportVariable("written and read", 23),
                 ReportVariable("saved value", 24), Report("saved string", "\\s[4]"), ReportVariable("live value", 20),
                 Load(1), Report("after load in the same event", "ran")}),
        AutomaticWhile("Loaded", 40, 1,
                       {SetVariable(40, 3), ReportVariable("loaded value", 20), Report("loaded string", "\\s[3]"),
                        // The variable written into the file after the save is there
                        // once loaded.
                        ReportVariable("loaded save variable", 22),
                        // The last: a save name that leaves the game folder.
                        SetString(6, "../Outside"), Save(kStringVariable + 6), Report("after refused save", "ran")}),
    };
    conformance::RunSettings settings;
    settings.frameLimit = 120;
    settings.timeoutSeconds = 40;
    settings.stopWhenErrorLogHas = "../Outside";
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder, options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    const std::pair<const char *, const char *> expected[] = {
        {"written and read", "88"}, {"saved value", "77"},     {"saved string", "kept"},       {"live value", "5"},
        {"loaded value", "77"},     {"loaded string", "kept"}, {"loaded save variable", "88"},
    };
    for (const auto &[label, value] : expected) {
        EXPECT_EQ(run.Value(label), value) << label << "\n" << run.errors;
    }
    // The load ends the event that asked for it.
    EXPECT_EQ(run.Value("after load in the same event"), "<missing>");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "save/savedata01.sav"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "save/named.sav"));
    // The refused name is reported, and nothing is written beside the game folder.
    EXPECT_NE(run.errorLog.find("../Outside"), std::string::npos) << run.errorLog;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outer.Path()), {}), 1);
}

} // namespace
