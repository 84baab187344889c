// The file, folder and query operations of the string command, on a game
// folder made per test (with a data archive for the archive lookups).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/interpreter/commands.h"
#include "game/shell/path_helpers.h"
#include "game/text/text_values.h"
#include "interpreter_fixture.h"
#include "rezov/base/char_code.h"
#include "rezov/file/archive_stream_functions.h"
#include "rezov/file/archive_switches.h"
#include "rezov/file/file_handle.h"
#include "rezov/file/path_resolve.h"
#include "support/archive_writer.h"
#include "support/temp_folder.h"

namespace {

// Picture-name source for the query test: id 3 gives a file name and every other id gives
// "<<NotFound>>", so both answers of GET_FILENAME_FROM_PICTURE can be checked.
std::string PictureName(int32_t id) {
    return id == 3 ? "Picture/face.png" : "<<NotFound>>";
}

class StringFiles : public Interpreter {
protected:
    // Character code, stream functions and file access are set up before any file work. The
    // working directory and exe folder both move to the per-test folder, so relative names resolve
    // inside it. TestPlay = 1 makes each refusal show an error box.
    StringFiles() {
        SelectUtf8CharCode();
        InstallStreamFunctions();
        InitFileAccess();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Path());
        SetExeFolder(folder_.Path().string());
        TestPlay = 1;
        GameInfo.utf8 = 1;
    }
    // Undoes the constructor: file access and the archive layer end, and the previous directory
    // and exe folder come back. The picture and text sources the query test installs are cleared,
    // and TestPlay is reset so later tests see no boxes.
    ~StringFiles() override {
        TermFileAccess();
        TermArchiveLayer();
        std::filesystem::current_path(previous_);
        SetExeFolder(previous_.string());
        SetPictureNameSource(nullptr);
        SetTextValueSource(nullptr);
        TestPlay = 0;
    }

    // Parent folders are made first so nested names such as "Data/BasicData/notes.txt" can be
    // written. Binary mode keeps "\r\n" and byte-order-mark bytes exactly as given.
    void Write(const std::string &relative, const std::string &bytes) {
        const auto path = folder_.Path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Binary read, so the CR LF pairs and mark a write produced compare byte for byte.
    std::string ReadNative(const std::string &relative) {
        std::ifstream in(folder_.Path() / relative, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Runs the string command on string variable 1 with a literal source.
    std::string Run(int32_t op, const std::string &source, std::vector<int32_t> extra = {}) {
        EventCommand command;
        // Code 122 is the string command, with string variable 1 as target. Values in extra follow
        // these four; the write test passes {1} to get a leading byte-order mark.
        command.arguments = {122, kStr + 1, StringFlags(0, op), 0};
        command.arguments.insert(command.arguments.end(), extra.begin(), extra.end());
        command.strings = {source};
        // The list must end with kEndOfCommandList. The result is read back from string variable
        // 1, so a refused command returns whatever SetTarget stored.
        CommonEvents[1].commands = {command, Command({kEndOfCommandList})};
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[1].commands, -1, 1);
        RunFrame(interpreter);
        return GlobalVariables.GetString(kStr + 1);
    }
    void SetTarget(const std::string &text) { GlobalVariables.SetString(kStr + 1, nullptr, text); }

    TempFolder folder_;
    std::filesystem::path previous_;
};

// Reading converts CR LF to LF and drops a leading UTF-8 mark. A backslash works as separator, and
// a missing file gives "<NoFile>".
TEST_F(StringFiles, ReadsTextFilesWithLineBreaksAndMarkDropped) {
    Write("Save/two.txt", "first\r\nsecond");
    Write("Save/bom.txt", "\xEF\xBB\xBFwith mark");
    EXPECT_EQ(Run(5, "Save/two.txt"), "first\nsecond");
    EXPECT_EQ(Run(5, "Save\\bom.txt"), "with mark");
    EXPECT_EQ(Run(5, "Save/missing.txt"), "<NoFile>");
    // A "<<" text that names no query is a file name.
    EXPECT_EQ(Run(5, "<<NO_SUCH_QUERY>>x"), "<NoFile>");
}

// Each name leaves the folder by a parent step, a root, a drive letter or a backslash root.
// Reading (5) and base64 (14) keep the target and show exactly one box; writing (6) creates
// nothing.
TEST_F(StringFiles, PathsOutsideTheGameFolderChangeNothing) {
    Write("inside.txt", "secret");
    for (const char *path : {"../x", "/etc/passwd", "Save/../inside.txt", "C:/x.txt", "\\etc\\passwd"}) {
        for (int32_t op : {5, 14}) {
            SetTarget("kept");
            recorder.Clear();
            EXPECT_EQ(Run(op, path), "kept") << path << " op " << op;
            ASSERT_EQ(recorder.ErrorBoxes().size(), 1u) << path;
        }
        SetTarget("written");
        Run(6, path);
        EXPECT_FALSE(std::filesystem::exists("/etc/passwd-x"));
    }
    // Nothing was written outside: the parent of the game folder holds no x.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path().parent_path() / "x"));
    // Outside test play the refusal shows no box.
    TestPlay = 0;
    recorder.Clear();
    SetTarget("kept");
    EXPECT_EQ(Run(5, "../x"), "kept");
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

// A write turns LF into CR LF. Names ending .dat or .Project under Data/BasicData are refused in
// any letter case with one box each, while other names there are written.
TEST_F(StringFiles, WritesWithCrLfAndRefusesDataFilesBelowBasicData) {
    SetTarget("a\nb");
    Run(6, "Out/new/file.txt");
    EXPECT_EQ(ReadNative("Out/new/file.txt"), "a\r\nb");
    // The target is not changed by a write.
    EXPECT_EQ(GlobalVariables.GetString(kStr + 1), "a\nb");
    Run(6, "Out/mark.txt", {1});
    EXPECT_EQ(ReadNative("Out/mark.txt"), "\xEF\xBB\xBF"
                                          "a\r\nb");
    for (const char *name : {"Data/BasicData/x.dat", "data/basicdata/X.DAT", "Data/BASICDATA/y.Project"}) {
        recorder.Clear();
        Run(6, name);
        EXPECT_FALSE(std::filesystem::exists(folder_.Path() / name)) << name;
        EXPECT_EQ(recorder.ErrorBoxes().size(), 1u) << name;
    }
    Run(6, "Data/BasicData/notes.txt");
    EXPECT_EQ(ReadNative("Data/BasicData/notes.txt"), "a\r\nb");
    // Folders that exist in another letter case are written into.
    Run(6, "data\\basicdata\\more.txt");
    EXPECT_EQ(ReadNative("Data/BasicData/more.txt"), "a\r\nb");
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "data"));
}

// Entries are sorted ignoring case, so "A.sav" precedes "b.sav", and the folder "Sub" is listed
// among the files. A trailing slash or a lower-case name gives the same list; a missing folder or
// "../" gives "<<ERROR>>".
TEST_F(StringFiles, ListsFoldersSortedWithoutLetterCase) {
    Write("Save/b.sav", "1");
    Write("Save/A.sav", "2");
    Write("Save/c.txt", "3");
    std::filesystem::create_directories(folder_.Path() / "Save/Sub");
    EXPECT_EQ(Run(7, "Save"), "A.sav\nb.sav\nc.txt\nSub");
    EXPECT_EQ(Run(7, "save/"), "A.sav\nb.sav\nc.txt\nSub");
    EXPECT_EQ(Run(7, "Nothing"), "<<ERROR>>");
    EXPECT_EQ(Run(7, "/Save"), "");
    EXPECT_EQ(Run(7, "../"), "<<ERROR>>");
}

TEST_F(StringFiles, Base64OfAFileAndItsRefusals) {
    Write("Data/bytes.bin", std::string("\x00\xFF\x10M", 4));
    // Bytes 00 FF 10 4D: the first three give "AP8Q", and the fourth alone gives "TQ" plus "=="
    // padding.
    EXPECT_EQ(Run(14, "Data/bytes.bin"), "AP8QTQ==");
    EXPECT_EQ(Run(14, "Data/none.bin"), "<NoFile>");
    Write("Data/BasicData/DataBase.dat", "x");
    SetTarget("kept");
    recorder.Clear();
    // DataBase.dat under BasicData is refused for base64 as for writing: target kept, one box.
    EXPECT_EQ(Run(14, "Data/BasicData/DataBase.dat"), "kept");
    EXPECT_EQ(recorder.ErrorBoxes().size(), 1u);
}

TEST_F(StringFiles, QueriesOfFilesPicturesAndWidths) {
    ArchiveWriterOptions options;
    options.charCode = kCharCodeUtf8;
    ArchiveWriter writer(options);
    writer.AddFile("in_archive.png", std::string("png"));
    std::filesystem::create_directories(folder_.Path() / "Data");
    // The archive Data/Picture.RZA makes "Data/Picture/in_archive.png" readable though no such
    // loose file exists; the rest of the test relies on it.
    ASSERT_TRUE(writer.WriteTo((folder_.Path() / "Data" / "Picture.RZA").string()));
    Write("Data/Loose/a.txt", "x");
    EXPECT_EQ(Run(5, "Data/Picture/in_archive.png"), "png");
    InstallGameTextValues();
    SetPictureNameSource(PictureName);
    // Width counts one per ASCII character and two per kana or kanji shown: "ab日本" is 1+1+2+2 = 6.
    // Cutting at 4 keeps "日本"; cutting at 3 keeps "ab", since adding 日 would reach 4. Without ">>"
    // the text stays as written.
    struct Case {
        const char *source;
        const char *expected;
    } cases[] = {
        {"<<GET_FILE_EXIST>>Data/Picture/in_archive.png", "1"},
        {"<<GET_FILE_EXIST>>Data/Loose/a.txt", "1"},
        {"<<GET_FILE_EXIST>>Data/Loose/b.txt", "0"},
        {"<<GET_DIRECTORY_EXIST>>Data/Loose/", "1"},
        {"<<GET_DIRECTORY_EXIST>>Data/Loose/a.txt", "0"},
        {"<<GET_FILENAME_FROM_PICTURE>>3", "Picture/face.png"},
        {"<<GET_FILENAME_FROM_PICTURE>>4", "<<NotFound>>"},
        {"<<GET_STRING_WIDTH_COUNT>>ab日本", "6"},
        {"<<CUT_STRING_WIDTH_COUNT=4>>日本語", "日本"},
        {"<<CUT_STRING_WIDTH_COUNT=3>>ab日本", "ab"},
        {"<<CUT_STRING_WIDTH_COUNT=4 no end", "<<CUT_STRING_WIDTH_COUNT=4 no end"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>x", "-1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>1", "<<NotFound>>"},
        {"<<GET_SOUNDTIME>>Data/none.wav", "\xFF"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(5, c.source), c.expected) << c.source;
    }
}

} // namespace
