/*
 * Runs the system-operation command (code 10001) directly through CmdSpecial, without a frame, on
 * a fresh temporary game folder. The operations covered are image-mode map settings (20), folder
 * creation (16), operation 17 with a file name, and file copy (18). The fixture points the exe
 * folder at the temporary folder and clears the image-mode lists and the tilemap reload flag both
 * before and after each test, so no test sees another's entries. Escaping paths are checked for
 * the exact error box text.
 */
#include <filesystem>
#include <fstream>

#include "game/interpreter/commands.h"
#include "game/shell/path_helpers.h"
#include "interpreter_fixture.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

void WriteWhole(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class SystemOpsCommand : public Interpreter {
protected:
    SystemOpsCommand() {
        // Kept so the destructor can point the exe folder back.
        previous_ = GetExeFolder();
        SetExeFolder(folder_.string());
        ClearLists();
        GameRuntime.tilemapReload = false;
    }
    ~SystemOpsCommand() override {
        ClearLists();
        GameRuntime.tilemapReload = false;
        SetExeFolder(previous_);
    }
    // Empties the name list and every list in both the number and extra arrays.
    static void ClearLists() {
        GlobalSystemState.imageModeNames.clear();
        for (auto &list : GlobalSystemState.imageModeNumbers)
            list.clear();
        for (auto &list : GlobalSystemState.imageModeExtra)
            list.clear();
    }
    // Returns CmdSpecial's result, which the tests expect to be true even when a box is shown.
    bool Run(int32_t operation, const std::string &text) {
        EventCommand command;
        command.arguments = {10001, operation};
        command.strings = {text};
        EventInterpreter interpreter;
        return CmdSpecial(interpreter, command);
    }
    TempFolder temp_;
    // Needs temp_ to be constructed first, which the declaration order above guarantees.
    fs::path folder_ = temp_.Path();
    std::string previous_;
};

// Entry n is stored at index n + 1: "Water=>3,…" lands at 4 and grows every list to 5, with gaps
// holding "" and 0. "Water=>5" lands at 6. In "Lava=>1,0,0/0,-3", frames 0 and length -3 both
// become 1. Entries 0 and -2 change nothing and show no box. Only the exact text "RESET" empties
// the lists; other spellings fail the "=>" search.
TEST_F(SystemOpsCommand, ImageModeEntriesAreParsedWithTheirDefaults) {
    const SystemState &s = GlobalSystemState;
    EXPECT_TRUE(Run(20, "Water=>3,10,20/4,8"));
    ASSERT_EQ(s.imageModeNames.size(), 5u);
    EXPECT_EQ(s.imageModeNames[4], "Water");
    EXPECT_EQ(s.imageModeNumbers[0][4], 10);
    EXPECT_EQ(s.imageModeNumbers[1][4], 20);
    EXPECT_EQ(s.imageModeNumbers[2][4], 4);
    EXPECT_EQ(s.imageModeExtra[0][4], 8);
    EXPECT_EQ(s.imageModeNames[2], "");
    EXPECT_EQ(s.imageModeNumbers[0][2], 0);
    EXPECT_TRUE(GameRuntime.tilemapReload);

    // Only the entry: it is read again for x and y; frames and length become 1.
    EXPECT_TRUE(Run(20, "Water=>5"));
    ASSERT_EQ(s.imageModeNames.size(), 7u);
    EXPECT_EQ(s.imageModeNumbers[0][6], 5);
    EXPECT_EQ(s.imageModeNumbers[1][6], 5);
    EXPECT_EQ(s.imageModeNumbers[2][6], 1);
    EXPECT_EQ(s.imageModeExtra[0][6], 1);
    EXPECT_EQ(s.imageModeNames[4], "Water") << "earlier entries stay";

    Run(20, "Lava=>1,0,0/0,-3");
    EXPECT_EQ(s.imageModeNumbers[2][2], 1);
    EXPECT_EQ(s.imageModeExtra[0][2], 1);

    for (const char *nothing : {"Sea=>0,1,1/1,1", "Sea=>-2,1,1/1,1"}) {
        auto before = s.imageModeNames;
        EXPECT_TRUE(Run(20, nothing));
        EXPECT_EQ(s.imageModeNames, before) << nothing;
    }
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    for (const char *notReset : {"reset", " RESET"}) {
        recorder.Clear();
        Run(20, notReset);
        ASSERT_EQ(recorder.ErrorBoxes().size(), 1u) << notReset;
        EXPECT_EQ(recorder.ErrorBoxes()[0].line1, "[MapSetting Error] Not found \"=>\"");
        EXPECT_EQ(s.imageModeNames.size(), 7u);
    }
    Run(20, "RESET");
    EXPECT_TRUE(s.imageModeNames.empty());
    EXPECT_TRUE(s.imageModeNumbers[0].empty());
    EXPECT_TRUE(s.imageModeExtra[0].empty());
}

// When the source is missing, B.txt keeps its content, no box is shown and the folder still holds
// only its two files. A text without ">>" gives the copy error box.
TEST_F(SystemOpsCommand, CopyReplacesTheDestinationOnlyAfterASuccessfulCopy) {
    WriteWhole(folder_ / "A.txt", "new");
    WriteWhole(folder_ / "B.txt", "old");
    EXPECT_TRUE(Run(18, "A.txt>>B.txt"));
    EXPECT_EQ(ReadWholeFile((folder_ / "B.txt").string()), "new");

    WriteWhole(folder_ / "B.txt", "kept");
    EXPECT_TRUE(Run(18, "missing.txt>>B.txt"));
    EXPECT_EQ(ReadWholeFile((folder_ / "B.txt").string()), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2) << "no temporary left";
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    Run(18, "A.txt B.txt");
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1, "[Copy Error] Not found \">>\"");
}

TEST_F(SystemOpsCommand, PathsOutsideTheGameFolderShowTheFolderErrorAndChangeNothing) {
    WriteWhole(folder_ / "A.txt", "data");
    // The absolute name points beside the game folder too.
    const std::string escaped = (folder_.parent_path() / "escaped").string();
    struct Case {
        int32_t operation;
        std::string text, shown;
    } cases[] = {
        {16, "../escaped", "../escaped"},
        {16, escaped, escaped},
        {17, "..\\shot.jpg", "..\\shot.jpg"},
        {18, "A.txt>>../B.txt", "../B.txt"},
        {18, "/etc/hostname>>B.txt", "/etc/hostname"},
    };
    for (const Case &c : cases) {
        recorder.Clear();
        EXPECT_TRUE(Run(c.operation, c.text));
        ASSERT_EQ(recorder.ErrorBoxes().size(), 1u) << c.text;
        EXPECT_EQ(recorder.ErrorBoxes()[0].line1,
                  "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
        EXPECT_EQ(recorder.ErrorBoxes()[0].line2, c.shown);
    }
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "B.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "B.txt"));
}

// The folder is made under the literal name "v[1]" although variable 1 is 42. Operations 15, 19,
// 21 and 99 return true, copy nothing and show no box.
TEST_F(SystemOpsCommand, FolderNamesKeepTextCodesAndOtherNumbersDoNothing) {
    GlobalVariables.SetNumber(1, 42);
    fs::create_directories(folder_ / "Made");
    EXPECT_TRUE(Run(16, "Made\\v[1]"));
    EXPECT_TRUE(fs::is_directory(folder_ / "Made/v[1]"));
    EXPECT_FALSE(fs::exists(folder_ / "Made/42"));
    for (int32_t nothing : {15, 19, 21, 99}) {
        EXPECT_TRUE(Run(nothing, "A.txt>>C.txt"));
    }
    EXPECT_FALSE(fs::exists(folder_ / "C.txt"));
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

} // namespace
