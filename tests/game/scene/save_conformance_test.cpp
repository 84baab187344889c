// Conformance game of saving and loading, run in the real player: a save
// to a numbered slot and to a named file, a variable written into a save
// file and read back, a value read out of a save, the load that brings the
// saved state back, a save name outside the game folder refused, the
// temporary files of a save cut short removed (and nothing else), a save that
// fails on a full disk leaving the slot as its file holds it, the saves of a
// game folder from Windows (letter case of its own) used where they lie, and
// a damaged save that may not be renamed reported as such.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/temp_folder.h"
#include "support/unchangeable_folder.h"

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

// Runs the game written with `options` in `folder` for `frames` frames.
conformance::GameRun RunFor(const std::filesystem::path &folder, const DemoGameOptions &options, int frames,
                            const std::vector<std::string> &environment = {}) {
    conformance::RunSettings settings;
    settings.frameLimit = frames;
    settings.timeoutSeconds = 40;
    settings.environment = environment;
    return conformance::RunGame(VESK_PLAYER_PATH, folder, options, settings);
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
    const conformance::GameRun run = RunFor(folder, options, 120);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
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
    // Its box printed, the game went on.
    EXPECT_EQ(run.Value("after refused save"), "ran") << run.errors;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outer.Path()), {}), 1);
}

// A run that ended while it saved leaves the writer's temporary file behind:
// the next start removes those of the save folder, and the next write of a
// file those of that file. Other files stay.
TEST(SaveConformance, TemporaryFilesOfAnEndedSaveAreRemovedInTheRealPlayer) {
    TempFolder folder;
    const char *stale[] = {"save/savedata01.sav.tmpAbC123", "save/savedata07.sav.tmpZZZZZZ",
                           "other/slot.sav.tmpQwErTy"};
    // A name like a temporary's of a file the player does not write stays too.
    const char *kept[] = {"save/savedata01.sav.tmp", "save/notes.txt", "save/notes.txt.tmpAb12Cd",
                          "other/keep.sav.tmpQwErTy"};
    for (const char *name : stale) {
        folder.Write(name, "partial");
    }
    for (const char *name : kept) {
        folder.Write(name, "kept");
    }
    DemoGameOptions options;
    options.extraCommonEvents = {
        RunOnce("Save", 30, {SetString(5, "Other/Slot.sav"), Save(kStringVariable + 5), Report("saved", "ran")})};
    const conformance::GameRun run = RunFor(folder.Path(), options, 90);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Value("saved"), "ran") << run.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "other/slot.sav"));
    for (const char *name : stale) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    for (const char *name : kept) {
        EXPECT_EQ(ReadWholeFile((folder / name).string()), "kept") << name;
    }
}

// Runs a game that saves slot 5 with normal variable 20 at 77 into `folder`
// (save/savedata05.sav).
void MakeSaveOfSlotFive(const std::filesystem::path &folder) {
    DemoGameOptions options;
    options.extraCommonEvents = {RunOnce("Make", 31, {SetVariable(20, 77), Save(5), Report("made", "ran")})};
    const conformance::GameRun run = RunFor(folder, options, 60);
    ASSERT_EQ(run.Value("made"), "ran") << run.errors;
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "save/savedata05.sav"));
}

// The file cut short by 5 bytes: a save too short for its packed size.
void WriteCutSave(const std::filesystem::path &from, const std::filesystem::path &to) {
    const std::string whole = ReadWholeFile(from.string());
    std::ofstream(to, std::ios::binary) << whole.substr(0, whole.size() - 5);
}

// A game folder copied from Windows names its saves as the kit does,
// "Save/SaveData05.sav". The player finds them there for the per-file read
// and write, a save and a load, the ".broken" rename and the start-up
// clean-up, and makes a new file of a new slot in that folder, not in a new
// lower-case one.
TEST(SaveConformance, SavesOfAGameFolderFromWindowsAreUsedWhereTheyLieInTheRealPlayer) {
    TempFolder folder;
    MakeSaveOfSlotFive(folder.Path());
    std::filesystem::rename(folder / "save", folder / "Save");
    std::filesystem::rename(folder / "Save/savedata05.sav", folder / "Save/SaveData05.sav");
    WriteCutSave(folder / "Save/SaveData05.sav", folder / "Save/SaveData07.sav");
    folder.Write("Save/SaveData09.sav.tmpAbC123", "partial");
    folder.Write("Save/notes.txt.tmpAb12Cd", "kept");

    DemoGameOptions options;
    options.extraCommonEvents = {
        // Variable 40 is the phase: 1 in the save, 2 after it; the load
        // brings back 1, so the second event runs only after a real load.
        RunOnce("Windows", 31,
                {ReadSaveVariable(kVariable + 23, 5, kVariable + 20), ReportVariable("read", 23),
                 ReadSaveVariable(kVariable + 24, 7, kVariable + 20), ReportVariable("damaged read", 24),
                 SetVariable(20, 66), SetVariable(40, 1), Save(5), SetVariable(40, 2), SetVariable(20, 5),
                 SetVariable(21, 88), WriteSaveVariable(kVariable + 21, 5, kVariable + 22), Save(6), Load(5)}),
        AutomaticWhile(
            "Loaded", 40, 1,
            {SetVariable(40, 3), ReportVariable("loaded value", 20), ReportVariable("loaded save variable", 22)}),
    };
    const conformance::GameRun run = RunFor(folder.Path(), options, 120);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::pair<const char *, const char *> expected[] = {
        {"read", "77"}, {"damaged read", "0"}, {"loaded value", "66"}, {"loaded save variable", "88"}};
    for (const auto &[label, value] : expected) {
        EXPECT_EQ(run.Value(label), value) << label << "\n" << run.errors;
    }
    // One save folder, holding the files in their own letter case; the new
    // slot's file is made as the player names it.
    std::vector<std::string> entries;
    for (const auto &entry : std::filesystem::directory_iterator(folder.Path())) {
        const std::string name = entry.path().filename().string();
        if (name == "save" || name == "Save") {
            entries.push_back(name);
        }
    }
    EXPECT_EQ(entries, std::vector<std::string>{"Save"});
    std::vector<std::string> saves;
    for (const auto &entry : std::filesystem::directory_iterator(folder / "Save")) {
        saves.push_back(entry.path().filename().string());
    }
    std::sort(saves.begin(), saves.end());
    EXPECT_EQ(saves, (std::vector<std::string>{"SaveData05.sav", "SaveData07.sav.broken", "notes.txt.tmpAb12Cd",
                                               "savedata06.sav"}));
    EXPECT_NE(run.errors.find("it was replaced with a .broken file\nSave/SaveData07.sav.broken\n"), std::string::npos)
        << run.errors;
}

// A damaged save in a save folder that may not change cannot get its
// ".broken" name: the box says so and names the file, which stays as it is,
// and the game goes on.
TEST(SaveConformance, ADamagedSaveThatCannotBeRenamedIsReportedAsSuchInTheRealPlayer) {
    TempFolder folder;
    MakeSaveOfSlotFive(folder.Path());
    const std::filesystem::path save = folder / "save/savedata05.sav";
    WriteCutSave(save, save);
    const std::string damaged = ReadWholeFile(save.string());
    const UnchangeableFolder locked(folder / "save");
    DemoGameOptions options;
    options.extraCommonEvents = {RunOnce(
        "Read", 31,
        {ReadSaveVariable(kVariable + 23, 5, kVariable + 20), ReportVariable("read", 23), Report("went on", "ran")})};
    const conformance::GameRun run = RunFor(folder.Path(), options, 90, locked.ChildEnvironment());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Value("read"), "0") << run.errors;
    EXPECT_EQ(run.Value("went on"), "ran") << run.errors;
    EXPECT_NE(run.errors.find("The save data is damaged, but it could not be replaced with a .broken file"),
              std::string::npos)
        << run.errors;
    // The box names the file below the game folder.
    EXPECT_NE(run.errors.find("could not be replaced with a .broken file\nsave/savedata05.sav\n"), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("it was replaced with a .broken file"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadWholeFile(save.string()), damaged);
    EXPECT_FALSE(std::filesystem::exists(save.string() + ".broken"));
}

// A save that fails on a full disk leaves the file as it was, and the game's
// copy of the slot with it: a read of the slot gives the saved value, and a
// later write into the slot keeps the saved state instead of writing the
// state that could not be saved.
TEST(SaveConformance, AFailedSaveLeavesTheSlotAsItsFileHoldsItInTheRealPlayer) {
    TempFolder folder;
    // 96 KiB of letters and digits in no order: a save holding them does not
    // fit in 32 KiB, packed or not.
    std::mt19937 random(7);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string large(96 * 1024, ' ');
    for (char &c : large) {
        c = alphabet[random() % alphabet.size()];
    }
    folder.Write("large.txt", large);
    DemoGameOptions options;
    options.extraCommonEvents = {
        RunOnce("Save", 30,
                {SetVariable(20, 1234), Save(1), Report("saved", "\\v[20]"),
                 // The text makes the second save too large for the disk.
                 Command({122, kStringVariable + 5, 5 << 8, 0}, {"large.txt"}), SetVariable(20, 9999), Save(1),
                 ReadSaveVariable(kVariable + 23, 1, kVariable + 20), ReportVariable("read after the failed save", 23),
                 SetVariable(21, 55), WriteSaveVariable(kVariable + 21, 1, kVariable + 22), Command({180, 5}),
                 Report("done", "ran"), Command({175})})};
    // Files limited to 32 KiB, so a save that large fails as on a full disk.
    // Headless, the failure's box prints and the game goes on to its end.
    conformance::RunSettings limited;
    limited.frameLimit = 600;
    limited.timeoutSeconds = 60;
    limited.maximumFileBytes = 32 * 1024;
    const conformance::GameRun failed = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, limited);
    ASSERT_FALSE(failed.timedOut) << failed.errors;
    ASSERT_EQ(failed.status, 0) << failed.errors;
    EXPECT_EQ(failed.Values("saved"), std::vector<std::string>{"1234"}) << failed.errors;
    EXPECT_EQ(failed.Values("read after the failed save"), std::vector<std::string>{"1234"}) << failed.errors;
    EXPECT_EQ(failed.Values("done"), std::vector<std::string>{"ran"}) << failed.errors;
    // The failed save was reported, and nothing failed after it.
    const std::string failure = "ERROR: Could not write the save data";
    EXPECT_NE(failed.errorLog.find(failure), std::string::npos) << failed.errorLog;
    EXPECT_EQ(failed.errorLog.find(failure, failed.errorLog.find(failure) + 1), std::string::npos) << failed.errorLog;
    EXPECT_NE(failed.errors.find(failure), std::string::npos) << failed.errors;

    // A later run reads the slot: the first save with the variable written later.
    options.extraCommonEvents = {RunOnce("Read", 31,
                                         {ReadSaveVariable(kVariable + 23, 1, kVariable + 20),
                                          ReadSaveVariable(kVariable + 24, 1, kVariable + 22),
                                          ReportVariable("saved value", 23), ReportVariable("written later", 24)})};
    const conformance::GameRun run = RunFor(folder.Path(), options, 90);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Value("saved value"), "1234") << run.errors;
    EXPECT_EQ(run.Value("written later"), "55") << run.errors;
}

} // namespace
