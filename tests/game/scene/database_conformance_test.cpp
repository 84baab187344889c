// Conformance game of the database commands, run in the real player: a cell
// of the changeable database written, changed and read back, the counts and
// names a game asks for, a type exported to CSV and imported again (also
// from a file that adds data), a CSV name outside the game folder refused, and
// an export that cannot be written reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "scene_commands.h"
#include "support/conformance_game.h"
#include "support/temp_folder.h"

namespace {

using conformance::Command;
using conformance::Report;
using conformance::ReportVariable;
using conformance::RunOnce;

using scene_commands::kStringVariable;
using scene_commands::kVariable;
constexpr int32_t kReadMode = 1 << 12;
constexpr int32_t kAdd = 1 << 4;
constexpr int32_t kUserDatabase = 2 << 8;

// Command 250: a write of `value` into the changeable database's cell.
EventCommand WriteCell(int32_t type, int32_t data, int32_t item, int32_t value, int32_t flags = 0) {
    return Command({250, type, data, item, flags, value});
}
// Command 250: a read into `target` (-1 as data: the data count; -3 as data
// and item: the type's name).
EventCommand ReadCell(int32_t type, int32_t data, int32_t item, int32_t target, int32_t flags = 0) {
    return Command({250, type, data, item, kReadMode | flags, target});
}
// Command 251: `count` data of a type from `first` on, exported to or
// imported from the CSV file `name`.
EventCommand ExportCsv(int32_t type, int32_t first, int32_t count, const std::string &name) {
    return Command({251, type, first, 0, 1 << 12, count}, {name});
}
EventCommand ImportCsv(int32_t type, int32_t first, int32_t count, const std::string &name) {
    return Command({251, type, first, 0, 0, count}, {name});
}

TEST(DatabaseConformance, CellsCountsNamesAndCsvInTheRealPlayer) {
    // The game lives one level down, so the folder above it is the test's own.
    TempFolder outer;
    const std::filesystem::path folder = outer / "game";
    // Two rows of the changeable database's type 0 (one number item each).
    outer.Write("game/CSV/in.csv", "\xEF\xBB\xBF\"party\"\r\n456,\r\n789,\r\n");
    DemoGameOptions options;
    options.extraCommonEvents = {
        RunOnce("Database", 30,
                {WriteCell(0, 0, 0, 123), WriteCell(0, 0, 0, 7, kAdd), ReadCell(0, 0, 0, kVariable + 50),
                 // The cell's variable code reads the same value.
                 Command({121, kVariable + 51, 1100000000, 0, 0x08}), ReadCell(0, -1, 0, kVariable + 52),
                 ReadCell(0, -3, -3, kStringVariable + 1), ReadCell(0, 0, 0, kVariable + 53, kUserDatabase),
                 ReportVariable("written", 50), ReportVariable("cell code", 51), ReportVariable("data count", 52),
                 Report("type name", "\\s[1]"), ReportVariable("user database", 53),
                 // Exported, overwritten, imported back.
                 ExportCsv(0, 0, 1, "CSV/party.csv"), WriteCell(0, 0, 0, 999), ImportCsv(0, 0, 1, "CSV/party.csv"),
                 ReadCell(0, 0, 0, kVariable + 54), ReportVariable("imported back", 54),
                 // A file of two rows adds the second data.
                 ImportCsv(0, 0, 2, "CSV/in.csv"), ReadCell(0, 0, 0, kVariable + 55), ReadCell(0, 1, 0, kVariable + 56),
                 ReadCell(0, -1, 0, kVariable + 57), ReportVariable("imported 0", 55), ReportVariable("imported 1", 56),
                 ReportVariable("count after import", 57),
                 // The last: an export that would leave the game folder.
                 ExportCsv(0, 0, 1, "../outside.csv"), Report("after refused export", "ran")}),
    };
    conformance::RunSettings settings;
    settings.frameLimit = 120;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder, options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    const std::pair<const char *, const char *> expected[] = {
        {"written", "130"},     {"cell code", "130"},   {"data count", "1"},
        {"type name", "party"}, {"user database", "0"}, {"imported back", "130"},
        {"imported 0", "456"},  {"imported 1", "789"},  {"count after import", "2"},
    };
    for (const auto &[label, value] : expected) {
        EXPECT_EQ(run.Value(label), value) << label << "\n" << run.errors;
    }
    const std::string exported = ReadWholeFile((folder / "CSV/party.csv").string());
    EXPECT_NE(exported.find("\r\n130,\r\n"), std::string::npos) << exported;
    EXPECT_NE(run.errorLog.find("../outside.csv"), std::string::npos) << run.errorLog;
    // Its box printed, the game went on.
    EXPECT_EQ(run.Value("after refused export"), "ran") << run.errors;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outer.Path()), {}), 1);
}

// An export that cannot be written is reported with the file's name, as a
// failed save is; an earlier export elsewhere is untouched.
TEST(DatabaseConformance, AnExportThatCannotBeWrittenIsReportedInTheRealPlayer) {
    TempFolder folder;
    // A folder where the file would go: no write can replace it.
    std::filesystem::create_directories(folder / "CSV/blocked.csv");
    DemoGameOptions options;
    options.extraCommonEvents = {
        RunOnce("Export", 30,
                {ExportCsv(0, 0, 1, "CSV/written.csv"), Report("first export", "ran"),
                 ExportCsv(0, 0, 1, "CSV/blocked.csv"), Report("after failed export", "ran")})};
    conformance::RunSettings settings;
    settings.frameLimit = 120;
    settings.timeoutSeconds = 40;
    const conformance::GameRun run = conformance::RunGame(VESK_PLAYER_PATH, folder.Path(), options, settings);
    EXPECT_FALSE(run.timedOut) << run.errors;
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.Value("first export"), "ran") << run.errors;
    EXPECT_NE(run.errorLog.find("Could not write to CSV/blocked.csv."), std::string::npos) << run.errorLog << "\n"
                                                                                           << run.errors;
    EXPECT_EQ(run.Value("after failed export"), "ran") << run.errors;
    EXPECT_TRUE(std::filesystem::is_directory(folder / "CSV/blocked.csv"));
    EXPECT_EQ(ReadWholeFile((folder / "CSV/written.csv").string()).rfind("\xEF\xBB\xBF", 0), 0u);
}

} // namespace
