// The database commands run through the interpreter on databases loaded from
// files: single values (250), CSV files of a type (251) and inserting,
// removing and copying data (252).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <tuple>

#include "game/data/common_event.h"
#include "game/data/database.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/value_watch.h"
#include "game/shell/debug_text.h"
#include "game/shell/path_helpers.h"
#include "interpreter_fixture.h"
#include "support/data_file_writer.h"
#include "support/database_writer.h"
#include "support/temp_folder.h"

namespace {

constexpr int32_t kUserCell = 1000000000;

int32_t DatabaseFlags(int32_t kind, int32_t op, int32_t database, int32_t mode, int32_t names = 0) {
    return kind | (op << 4) | (database << 8) | (mode << 12) | (names << 16);
}

DatabaseEntry Entry(std::vector<int32_t> numbers, std::vector<std::string> strings) {
    DatabaseEntry entry;
    entry.numbers = std::move(numbers);
    entry.strings = std::move(strings);
    return entry;
}

DatabaseTypeDef Definition(const std::string &name, std::vector<std::string> items, std::vector<std::string> data,
                           std::vector<int32_t> defaults) {
    DatabaseTypeDef definition;
    definition.name = name;
    const size_t itemCount = items.size();
    definition.itemNames = std::move(items);
    definition.dataNames = std::move(data);
    definition.itemSpecialStrings.assign(itemCount, "");
    definition.itemChoiceTexts.assign(itemCount, {});
    definition.itemChoiceValues.assign(itemCount, {});
    definition.itemDefaults = std::move(defaults);
    return definition;
}

// A type of a number and a string item: datum d holds d * step and prefix + d.
DatabaseTypeRecord NumberAndText(int32_t count, int32_t step, const std::string &prefix) {
    DatabaseTypeRecord type;
    type.itemKinds = {kNumberItemKind, kStringItemKind};
    for (int32_t d = 0; d < count; ++d) {
        type.data.push_back(Entry({d * step}, {prefix + std::to_string(d)}));
    }
    return type;
}

// The changeable database: type 0 "Items" (5 data named d0-d4, items "A\d[1]"
// and "text", number default 7) and type 1 "Table" (60 data); the system
// database with 5 data in type 2; the user database with one type of 3 data.
class DatabaseCommands : public Interpreter {
protected:
    DatabaseCommands() {
        DataFolder = folder.Path().string() + "/";
        SetExeFolder(folder.Path().string());
        const std::vector<std::string> dataNames = {"d0", "d1", "d2", "d3", "d4"};
        Write("BasicData/CDataBase", BuildDatabaseDat({NumberAndText(5, 10, "t"), NumberAndText(60, 1, "s")}),
              BuildDatabaseProject({Definition("Items", {"A\\d[1]", "text"}, dataNames, {7, 0}),
                                    Definition("Table", {"num", "str"}, {}, {0, 0})}));
        const DatabaseTypeRecord sound = NumberAndText(5, 1, "se");
        const DatabaseTypeDef soundDefinition = Definition("Sound", {"n", "file"}, {}, {0, 0});
        Write("BasicData/SysDataBase", BuildDatabaseDat({sound, sound, sound, sound}),
              BuildDatabaseProject({soundDefinition, soundDefinition, soundDefinition, soundDefinition}));
        Write("BasicData/DataBase", BuildDatabaseDat({NumberAndText(3, 100, "u")}),
              BuildDatabaseProject({Definition("User", {"n", "s"}, {"u0", "u1", "u2"}, {0, 0})}));
        LoadDatabases(false);
        BuildDatabaseNameIndex();
        recorder.Clear();
    }
    ~DatabaseCommands() override {
        SystemDatabase = savedSystem;
        UserDatabase = savedUser;
        ChangeableDatabase = savedChangeable;
        InitialDataCounts = savedCounts;
        InitialItemClasses = savedClasses;
        InitialItemDefaults = savedDefaults;
        BuildDatabaseNameIndex();
        DataFolder = savedDataFolder;
        SetExeFolder(savedExeFolder);
        // Writing files makes the game folder current; it is removed after the test.
        std::error_code error;
        std::filesystem::current_path(savedCurrentFolder, error);
    }

    void Write(const std::string &stem, const std::vector<uint8_t> &dat, const std::vector<uint8_t> &project) {
        std::filesystem::create_directories(folder / "BasicData");
        WriteBinaryFile(folder / (stem + ".dat"), dat);
        WriteBinaryFile(folder / (stem + ".project"), project);
    }

    // Runs one command as common event 1 for one frame.
    void Run(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
        EventCommand command;
        command.arguments = std::move(arguments);
        command.strings = std::move(strings);
        CommonEvents[1].commands = {command, Command({kEndOfCommandList})};
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[1].commands, -1, 1);
        RunFrame(interpreter);
    }
    int32_t Var(int32_t n) { return GlobalVariables.GetNumber(kVar + n); }
    std::string Str(int32_t n) { return GlobalVariables.GetString(kStr + n); }
    size_t Boxes() const { return recorder.ErrorBoxes().size(); }
    std::string Line1(size_t n) const { return recorder.ErrorBoxes().at(n).line1; }

    const Database savedSystem = SystemDatabase;
    const Database savedUser = UserDatabase;
    const Database savedChangeable = ChangeableDatabase;
    const std::vector<int32_t> savedCounts = InitialDataCounts;
    const std::vector<std::vector<int32_t>> savedClasses = InitialItemClasses;
    const std::vector<std::vector<int32_t>> savedDefaults = InitialItemDefaults;
    const std::string savedDataFolder = DataFolder;
    const std::string savedExeFolder = GetExeFolder();
    const std::filesystem::path savedCurrentFolder = std::filesystem::current_path();
    TempFolder folder;
};

// ---- Command 250

TEST_F(DatabaseCommands, NumberOperatorsWriteTheChangeableDatabaseWhateverTheDatabaseBits) {
    struct Case {
        int32_t op, current, value, expected;
    };
    const Case cases[] = {
        {0, 5, 9, 9},
        {1, 5, 9, 14},
        {2, 5, 9, -4},
        {3, 5, 9, 45},
        {4, 47, 5, 9},
        {4, 47, 0, 47}, // x /= 0 leaves x
        {5, 47, 5, 2},
        {5, -47, 5, -2}, // the remainder keeps the sign of x
        {5, 47, 0, 0},   // x %= 0 gives 0
        {6, 5, 9, 9},
        {7, 5, 9, 5},
        {8, 5, 9, 5},                        // operators 8-15 write nothing
        {1, 2147483647, 1, -2147483647 - 1}, // wrapping
        {4, -2147483647 - 1, -1, -2147483647 - 1},
    };
    for (const Case &c : cases) {
        ChangeableDatabase.SetNumber(0, 2, 0, c.current);
        GlobalVariables.SetNumber(kVar, c.value);
        // Bits 8-11 = 2 (user) still write the changeable database in this form.
        Run({250, 0, 2, 0, DatabaseFlags(1, c.op, 2, 0), kVar});
        EXPECT_EQ(ChangeableDatabase.GetNumber(0, 2, 0), c.expected) << c.op << " " << c.current << " " << c.value;
    }
    EXPECT_EQ(UserDatabase.GetNumber(0, 2, 0), 200);
    // A literal value and a datum beyond the type, which grows it.
    Run({250, 0, 8, 0, DatabaseFlags(0, 0, 0, 0), 321});
    EXPECT_EQ(ChangeableDatabase.GetDataCount(0), 9);
    EXPECT_EQ(ChangeableDatabase.GetNumber(0, 8, 0), 321);
    EXPECT_EQ(Boxes(), 0u);
}

TEST_F(DatabaseCommands, TextsAreAssignedAppendedAndMismatchesRefused) {
    Run({250, 0, 1, 1, DatabaseFlags(2, 0, 0, 0), 0}, {"new"});
    EXPECT_EQ(ChangeableDatabase.GetText(0, 1, 1), "new");
    Run({250, 0, 1, 1, DatabaseFlags(2, 1, 0, 0), 0}, {"+more"});
    EXPECT_EQ(ChangeableDatabase.GetText(0, 1, 1), "new+more");
    GlobalVariables.SetString(kStr + 2, nullptr, "from var");
    Run({250, 0, 1, 1, DatabaseFlags(0, 0, 0, 0), kStr + 2});
    EXPECT_EQ(ChangeableDatabase.GetText(0, 1, 1), "from var");
    Run({250, 0, 1, 1, DatabaseFlags(0, 9, 0, 0), kStr + 2}); // no such text operator
    EXPECT_EQ(ChangeableDatabase.GetText(0, 1, 1), "from var");
    EXPECT_EQ(Boxes(), 0u);

    struct Case {
        std::vector<int32_t> arguments;
        const char *message;
    };
    const Case cases[] = {
        {{250, 0, 1, 0, DatabaseFlags(0, 0, 0, 0), kStr}, "DB書込 ERROR1"},
        {{250, 0, 1, 1, DatabaseFlags(0, 0, 0, 0), kVar}, "DB書込 ERROR2"},
        {{250, 0, 1, 0, DatabaseFlags(1, 0, 0, 0), kVar + 3}, "DB書込 ERROR3.5"}, // variable 3 holds a string code
        {{250, 0, 1, 1, DatabaseFlags(1, 0, 0, 0), kVar + 4}, "DB書込 ERROR4"},   // variable 4 holds a number code
        {{250, 0, 1, 0, DatabaseFlags(2, 0, 0, 0), 0}, "DB書込 ERROR5"},
    };
    GlobalVariables.SetNumber(kVar + 3, kStr);
    GlobalVariables.SetNumber(kVar + 4, kVar);
    for (const Case &c : cases) {
        recorder.Clear();
        Run(c.arguments, {"text"});
        ASSERT_EQ(Boxes(), 1u) << c.message;
        EXPECT_EQ(Line1(0).rfind(c.message, 0), 0u) << Line1(0);
    }
    EXPECT_EQ(ChangeableDatabase.GetNumber(0, 1, 0), 10);
    EXPECT_EQ(ChangeableDatabase.GetText(0, 1, 1), "from var");
}

TEST_F(DatabaseCommands, NegativeNumbersShowTheirBoxesAndChangeNothing) {
    const Database before = ChangeableDatabase;
    Run({250, -1, -1, -1, DatabaseFlags(0, 0, 0, 0), 5});
    ASSERT_EQ(Boxes(), 3u);
    EXPECT_EQ(Line1(0), "DB操作：タイプ番号がマイナスです！");
    EXPECT_EQ(recorder.ErrorBoxes()[0].line2, "-1");
    EXPECT_EQ(Line1(1), "DB操作：データ番号がマイナスです！ => データ -1");
    EXPECT_EQ(Line1(2), "DB操作：内容番号がマイナスです！");
    // Numbers a cell code cannot hold are refused the same way.
    Run({250, 0, 10000, 0, DatabaseFlags(0, 0, 0, 0), 5});
    EXPECT_EQ(Boxes(), 4u);
    EXPECT_EQ(ChangeableDatabase.types, before.types);
}

TEST_F(DatabaseCommands, ResetsReturnADatumOrAWholeTypeToItsStartUpData) {
    ChangeableDatabase.SetNumber(0, 3, 0, 99);
    ChangeableDatabase.SetText(0, 3, 1, "changed");
    ChangeableDatabase.SetNumber(0, 4, 0, 98);
    Run({250, 0, 3, -2, DatabaseFlags(0, 0, 0, 0), 0});
    EXPECT_EQ(ChangeableDatabase.GetNumber(0, 3, 0), 7); // the item's default
    EXPECT_EQ(ChangeableDatabase.GetText(0, 3, 1), "");
    EXPECT_EQ(ChangeableDatabase.GetNumber(0, 4, 0), 98);

    ChangeableDatabase.SetDataCount(0, 9);
    Run({250, 0, -2, 0, DatabaseFlags(0, 0, 0, 0), 0});
    EXPECT_EQ(ChangeableDatabase.GetDataCount(0), 5);
    for (int32_t d = 0; d < 5; ++d) {
        EXPECT_EQ(ChangeableDatabase.GetNumber(0, d, 0), 7) << d;
    }
    // A type without a start-up count is left alone.
    Run({250, 7, -2, 0, DatabaseFlags(0, 0, 0, 0), 0});
    Run({250, -1, -2, 0, DatabaseFlags(0, 0, 0, 0), 0});
    EXPECT_EQ(Boxes(), 0u);
}

TEST_F(DatabaseCommands, ReadsCopyCellsNamesAndCountsIntoVariables) {
    GlobalVariables.SetNumber(kVar, 1);
    Run({250, 0, 2, 0, DatabaseFlags(0, 1, 2, 1), kVar}); // user cell 200, added
    EXPECT_EQ(Var(0), 201);
    Run({250, 0, 3, 0, DatabaseFlags(0, 0, 0, 1), kVar}); // changeable cell
    EXPECT_EQ(Var(0), 30);
    GlobalVariables.SetNumber(kVar + 1, kStr + 1); // indirect target
    Run({250, 0, 4, 1, DatabaseFlags(1, 0, 0, 1), kVar + 1});
    EXPECT_EQ(Str(1), "t4");
    Run({250, 0, 1, 1, DatabaseFlags(0, 1, 2, 1), kStr + 1});
    EXPECT_EQ(Str(1), "t4u1");

    // Type, data and item names; with operator 1 the name is appended.
    Run({250, 1, -3, -3, DatabaseFlags(0, 0, 0, 1), kStr + 2});
    EXPECT_EQ(Str(2), "Table");
    Run({250, 0, -3, -3, DatabaseFlags(0, 1, 0, 1), kStr + 2});
    EXPECT_EQ(Str(2), "TableItems");
    Run({250, 0, 3, -3, DatabaseFlags(0, 0, 0, 1), kStr + 2});
    EXPECT_EQ(Str(2), "d3");
    Run({250, 0, -3, 0, DatabaseFlags(0, 0, 0, 1), kStr + 2});
    EXPECT_EQ(Str(2), "A1"); // "A\d[1]" with item 0
    ChangeableDatabase.definitions[0].itemNames.resize(5);
    ChangeableDatabase.definitions[0].itemNames[4] = "A\\d[1]";
    Run({250, 0, -3, 4, DatabaseFlags(0, 0, 0, 1), kStr + 2});
    EXPECT_EQ(Str(2), "A5");
    ChangeableDatabase.definitions[0].itemNames[4] = "x\\d[2]y\\d[";
    Run({250, 0, -3, 4, DatabaseFlags(0, 0, 0, 1), kStr + 2});
    EXPECT_EQ(Str(2), "x6y"); // an unclosed code loses its bytes up to the end
    Run({250, 0, -3, 4, DatabaseFlags(0, 0, 0, 1), kVar});
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(Line1(0), "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を2000000に)");

    // Counts: system type 2 holds 5 data and the 10 spare ones.
    Run({250, 2, -1, 0, DatabaseFlags(0, 0, 1, 1), kVar + 2});
    EXPECT_EQ(Var(2), 5);
    Run({250, 1, 0, -1, DatabaseFlags(0, 0, 0, 1), kVar + 2});
    EXPECT_EQ(Var(2), 2);
    Run({250, 1, -1, 0, DatabaseFlags(0, 1, 0, 1), kVar + 2});
    EXPECT_EQ(Var(2), 62);
    Run({250, 9, -1, 0, DatabaseFlags(0, 0, 2, 1), kVar + 2});
    ASSERT_EQ(Boxes(), 2u);
    EXPECT_EQ(recorder.ErrorBoxes()[1].line2, "ユーザDB タイプ9");
    EXPECT_EQ(Var(2), 62);

    // A number cell into a string variable, and bits 8-11 of 3 doing nothing.
    Run({250, 0, 1, 0, DatabaseFlags(0, 0, 0, 1), kStr + 3});
    ASSERT_EQ(Boxes(), 3u);
    EXPECT_EQ(Line1(2), "DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました");
    Run({250, 0, 1, 0, DatabaseFlags(0, 0, 3, 1), kVar + 2});
    Run({250, 0, 1, 0, DatabaseFlags(0, 0, 3, 1, 7), kVar + 2}, {"", "Items", "d1", "text"});
    EXPECT_EQ(Var(2), 62);
    EXPECT_EQ(Boxes(), 3u);
}

TEST_F(DatabaseCommands, NamesSelectTypesDataAndItems) {
    const std::vector<std::string> names = {"", "Items", "d3", "text"};
    Run({250, 99, 99, 99, DatabaseFlags(0, 0, 0, 1, 7), kStr + 1}, names);
    EXPECT_EQ(Str(1), "t3");
    // The type query by name gives the type's number.
    Run({250, 99, -3, -3, DatabaseFlags(0, 0, 0, 1, 1), kVar}, {"", "Table", "", ""});
    EXPECT_EQ(Var(0), 1);
    // With only three strings the names are not looked up.
    Run({250, 0, 2, 0, DatabaseFlags(0, 0, 0, 1, 7), kVar}, {"", "Table", "x"});
    EXPECT_EQ(Var(0), 20);
    EXPECT_EQ(Boxes(), 0u);

    struct Case {
        std::vector<std::string> strings;
        std::string line1, line2;
    };
    const Case cases[] = {
        {{"", "Nope", "d3", "text"}, "【DB操作】 以下のタイプ名は存在しません", "Nope"},
        {{"", "Items", "d9", "text"}, "【DB操作】 タイプ0  には以下のデータ名は存在しません", "d9"},
        {{"", "Items", "d3", "nope"}, "【DB操作】 タイプ0 データ3 には以下の項目名は存在しません", "nope"},
    };
    for (const Case &c : cases) {
        recorder.Clear();
        Run({250, 0, 0, 0, DatabaseFlags(0, 0, 0, 0, 7), 55}, c.strings);
        ASSERT_EQ(Boxes(), 1u) << c.line1;
        EXPECT_EQ(Line1(0), c.line1);
        EXPECT_EQ(recorder.ErrorBoxes()[0].line2, c.line2);
    }
    EXPECT_EQ(ChangeableDatabase.GetNumber(0, 0, 0), 0);
}

// ---- Command 251

TEST_F(DatabaseCommands, ExportWritesTheDataThatExist) {
    Run({251, 1, 40, 0, DatabaseFlags(0, 0, 0, 1), 50}, {"out\\table.csv"});
    const std::string written = ReadWholeFile((folder / "out/table.csv").string());
    EXPECT_EQ(written, ChangeableDatabase.BuildCsvText(1, 40, 20));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 21); // the header and 20 data
    EXPECT_NE(written.find("\r\n40,\"s40\",\r\n"), std::string::npos);

    // A folder and a file that exist in another letter case are used (the file replaced).
    Run({251, 1, 0, 0, DatabaseFlags(0, 0, 0, 1), 1}, {"OUT/Table.csv"});
    EXPECT_EQ(ReadWholeFile((folder / "out/table.csv").string()), ChangeableDatabase.BuildCsvText(1, 0, 1));
    EXPECT_FALSE(std::filesystem::exists(folder / "OUT"));
    // A type that does not exist: the signature and an empty header line.
    Run({251, 8, 0, 0, DatabaseFlags(0, 0, 0, 1), 5}, {"none.csv"});
    EXPECT_EQ(ReadWholeFile((folder / "none.csv").string()), "\xEF\xBB\xBF\r\n");
    // The system and user databases are written as well.
    Run({251, 0, 0, 0, DatabaseFlags(0, 0, 2, 1), 3}, {"user.csv"});
    EXPECT_EQ(ReadWholeFile((folder / "user.csv").string()), UserDatabase.BuildCsvText(0, 0, 3));
    EXPECT_EQ(Boxes(), 0u);
}

// An export that cannot be written keeps what was there and is reported with
// the file's name.
TEST_F(DatabaseCommands, AnExportThatCannotBeWrittenIsReported) {
    const std::string expected = "%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。";
    const auto reported = [&](const std::string &name) {
        return std::string(expected).replace(expected.find("%s"), 2, name);
    };
    // A folder where the file would go: nothing can replace it.
    std::filesystem::create_directories(folder / "blocked.csv");
    Run({251, 1, 0, 0, DatabaseFlags(0, 0, 0, 1), 5}, {"blocked.csv"});
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(Line1(0), reported("blocked.csv"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "blocked.csv"));

    // A disk that fills: the earlier file stays as it was.
    recorder.Clear();
    folder.Write("out/kept.csv", "earlier");
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &limited);
    Run({251, 1, 0, 0, DatabaseFlags(0, 0, 0, 1), 50}, {"out\\kept.csv"});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(Line1(0), reported("out\\kept.csv"));
    EXPECT_EQ(ReadWholeFile((folder / "out/kept.csv").string()), "earlier");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "out"), {}), 1);
}

TEST_F(DatabaseCommands, ImportGrowsTheTypeFirstAndStoresTheRows) {
    ChangeableDatabase.SetDataCount(1, 10);
    std::string text = "\xEF\xBB\xBF\"num\",\"str\",\r\n";
    for (int32_t r = 0; r < 8; ++r) {
        text += std::to_string(100 + r) + ",\"row" + std::to_string(r) + "\",\r\n";
    }
    folder.Write("in.csv", text);
    Run({251, 1, 5, 0, DatabaseFlags(0, 0, 0, 0), 8}, {"in.csv"});
    ASSERT_EQ(ChangeableDatabase.GetDataCount(1), 13);
    for (int32_t r = 0; r < 8; ++r) {
        EXPECT_EQ(ChangeableDatabase.GetNumber(1, 5 + r, 0), 100 + r);
        EXPECT_EQ(ChangeableDatabase.GetText(1, 5 + r, 1), "row" + std::to_string(r));
    }
    EXPECT_EQ(ChangeableDatabase.GetNumber(1, 4, 0), 4);
    EXPECT_EQ(Boxes(), 0u);

    // Data that all exist are read without the counting call: a missing file is reported once.
    Run({251, 1, 0, 0, DatabaseFlags(0, 0, 0, 0), 3}, {"missing.csv"});
    EXPECT_EQ(Boxes(), 1u);
    Run({251, 1, 12, 0, DatabaseFlags(0, 0, 0, 0), 3}, {"missing.csv"});
    EXPECT_EQ(Boxes(), 3u);
    EXPECT_EQ(Line1(0), "読み込みエラー");
}

TEST_F(DatabaseCommands, CsvNamesOutsideTheFolderAndTheGamesOwnFilesAreRefused) {
    const std::string project = ReadWholeFile((folder / "BasicData/CDataBase.project").string());
    // The absolute name points beside the game folder too.
    const std::string outside = (folder.Path().parent_path() / "out.csv").string();
    for (const std::string &name : {std::string("../out.csv"), outside, std::string("\\out.csv"),
                                    std::string("a/../../out.csv"), std::string("./out.csv")}) {
        recorder.Clear();
        Run({251, 1, 0, 0, DatabaseFlags(0, 0, 0, 1), 5}, {name});
        ASSERT_EQ(Boxes(), 1u) << name;
        EXPECT_EQ(Line1(0), "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
        EXPECT_EQ(recorder.ErrorBoxes()[0].line2, name);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "out.csv"));
    for (const char *name : {"BasicData/CDataBase.project", "basicdata\\cdatabase.DAT", "x/BASICDATA/new.dat"}) {
        recorder.Clear();
        Run({251, 1, 0, 0, DatabaseFlags(0, 0, 0, 1), 5}, {name});
        ASSERT_EQ(Boxes(), 1u) << name;
        EXPECT_NE(Line1(0).find("Basicdata"), std::string::npos);
    }
    EXPECT_EQ(ReadWholeFile((folder / "BasicData/CDataBase.project").string()), project);
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
    // A text file in that folder is fine, and so is reading the game's files.
    recorder.Clear();
    Run({251, 1, 0, 0, DatabaseFlags(0, 0, 0, 1), 1}, {"BasicData/table.csv"});
    EXPECT_TRUE(std::filesystem::exists(folder / "BasicData/table.csv"));
    // Bits 8-11 of 3 name no database.
    Run({251, 1, 0, 0, DatabaseFlags(0, 0, 3, 1), 1}, {"x.csv"});
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(Line1(0), "DB操作：CSV読み書き　データベース指定がおかしいです");
}

// ---- Command 252

TEST_F(DatabaseCommands, InsertionMovesDataAndTheirCachedNames) {
    Run({252, 0, 2, 0, DatabaseFlags(0, 0, 0, 0), 3});
    ASSERT_EQ(ChangeableDatabase.GetDataCount(0), 8);
    const int32_t expected[] = {0, 10, 7, 7, 7, 20, 30, 40};
    for (int32_t d = 0; d < 8; ++d) {
        EXPECT_EQ(ChangeableDatabase.GetNumber(0, d, 0), expected[d]) << d;
    }
    EXPECT_EQ(DatabaseNameIndex[0].dataNumbers[0].at("d3"), 6);
    EXPECT_EQ(DatabaseNameIndex[0].dataNumbers[0].at("d1"), 1);
    // The moved name now reads the moved datum.
    Run({250, 0, 0, 0, DatabaseFlags(0, 0, 0, 1, 7), kVar}, {"", "Items", "d3", "A\\d[1]"});
    EXPECT_EQ(Var(0), 30);

    // Never beyond 10,000 data.
    ChangeableDatabase.SetDataCount(1, 9990);
    Run({252, 1, 0, 0, DatabaseFlags(0, 0, 0, 0), 20});
    EXPECT_EQ(ChangeableDatabase.GetDataCount(1), 10000);
    Run({252, 1, 0, 0, DatabaseFlags(0, 0, 0, 0), 20});
    EXPECT_EQ(ChangeableDatabase.GetDataCount(1), 10000);
    EXPECT_EQ(Boxes(), 0u);
}

TEST_F(DatabaseCommands, RemovalAndCopyKeepToTheDataThatExist) {
    ChangeableDatabase.SetDataCount(0, 12);
    Run({252, 0, 3, 0, DatabaseFlags(0, 0, 0, 1), 10}); // removes 3 .. 11
    EXPECT_EQ(ChangeableDatabase.GetDataCount(0), 3);
    EXPECT_EQ(DatabaseNameIndex[0].dataNumbers[0].at("d3"), -1);
    EXPECT_EQ(DatabaseNameIndex[0].dataNumbers[0].at("d2"), 2);

    ChangeableDatabase.SetDataCount(1, 12);
    Run({252, 1, 8, 0, DatabaseFlags(0, 0, 0, 1), 10});
    EXPECT_EQ(ChangeableDatabase.GetDataCount(1), 8);

    ChangeableDatabase.SetDataCount(1, 10);
    Run({252, 1, 20, 0, DatabaseFlags(0, 0, 0, 2), 7});
    ASSERT_EQ(ChangeableDatabase.GetDataCount(1), 21);
    EXPECT_EQ(ChangeableDatabase.types[1].data[20], ChangeableDatabase.types[1].data[7]);
    EXPECT_EQ(Boxes(), 0u);

    const Database before = ChangeableDatabase;
    struct Case {
        std::vector<int32_t> arguments;
        const char *message;
    };
    const Case cases[] = {
        {{252, 1, 2, 0, DatabaseFlags(0, 0, 0, 2), 30}, "「このイベント」のID番号のイベントが見つかりません。"},
        {{252, 1, 10000, 0, DatabaseFlags(0, 0, 0, 2), 1}, "「このイベント」のID番号のイベントが見つかりません。"},
        {{252, 9, 2, 0, DatabaseFlags(0, 0, 0, 2), 1}, "「このイベント」のID番号のイベントが見つかりません。"},
        {{252, 1, 2, 0, DatabaseFlags(0, 0, 1, 0), 3},
         "DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"},
        {{252, 1, -2, 0, DatabaseFlags(0, 0, 0, 0), 3}, "DB操作：データ番号がマイナスです！ => データ -2"},
    };
    for (const Case &c : cases) {
        recorder.Clear();
        Run(c.arguments);
        ASSERT_EQ(Boxes(), 1u) << c.message;
        EXPECT_EQ(Line1(0), c.message);
    }
    EXPECT_EQ(ChangeableDatabase.types, before.types);
}

// ---- The fast codes

TEST_F(DatabaseCommands, FastCodesKeepTheirOwnRules) {
    CommonEvents[1].commands = {
        Command({250, 0, 1, 0, DatabaseFlags(0, 5, 2, 0), 0}),        // user cell %= 0: 1
        Command({250, 0, 2, 0, DatabaseFlags(0, 4, 2, 0), 0}),        // user cell /= 0: kept
        Command({250, 0, 7, 0, DatabaseFlags(0, 0, 0, 1), kVar}),     // a datum that does not exist: the default
        Command({250, 0, kVar + 1, 0, DatabaseFlags(0, 1, 0, 0), 5}), // a negative datum from a variable
        Command({kEndOfCommandList}),
    };
    PrecompileCommonEvents();
    const auto &list = CommonEvents[1].commands;
    EXPECT_EQ(list[0].Code(), 250100);
    EXPECT_EQ(list[2].Code(), 250101);
    EXPECT_EQ(list[3].Code(), 250100);
    GlobalVariables.SetNumber(kVar + 1, -4);
    EventInterpreter interpreter;
    interpreter.Start(&CommonEvents[1].commands, -1, 1);
    RunFrame(interpreter);
    EXPECT_EQ(UserDatabase.GetNumber(0, 1, 0), 1);
    EXPECT_EQ(UserDatabase.GetNumber(0, 2, 0), 200);
    EXPECT_EQ(Var(0), 7);
    EXPECT_EQ(ChangeableDatabase.GetDataCount(0), 5);
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(Line1(0), "DB操作：データ番号がマイナスです！ => データ -4");
}

TEST_F(DatabaseCommands, KeptCellsFollowDataThatCommand252ReplacesOrMoves) {
    // Kept between runs: a variable form that adds 1 to changeable cell (0, 2,
    // 0) and a database form that reads cell (0, v1, 0) into v2.
    constexpr int32_t kChangeableCell = 1100000000;
    CommonEvents[2].commands = {Command({121, kChangeableCell + 200, 1, 0, 0x0100}),
                                Command({250, 0, kVar + 1, 0, DatabaseFlags(0, 0, 0, 1), kVar + 2}),
                                Command({kEndOfCommandList})};
    PrecompileCommonEvents();
    ASSERT_GE(CommonEvents[2].commands[0].Code(), 210000);
    ASSERT_EQ(CommonEvents[2].commands[1].Code(), 250101);
    GlobalVariables.SetNumber(kVar + 1, 2);
    auto runKept = [&] {
        EventInterpreter interpreter;
        interpreter.Start(&CommonEvents[2].commands, -1, 2);
        RunFrame(interpreter);
        return std::pair{ChangeableDatabase.GetNumber(0, 2, 0), Var(2)};
    };
    using Cells = std::pair<int32_t, int32_t>;
    EXPECT_EQ(runKept(), (Cells{21, 21}));
    Run({252, 0, 2, 0, DatabaseFlags(0, 0, 0, 2), 4}); // datum 2 := a copy of datum 4 (40)
    EXPECT_EQ(runKept(), (Cells{41, 41}));
    Run({252, 0, 0, 0, DatabaseFlags(0, 0, 0, 0), 1}); // one datum inserted first: datum 2 is the old datum 1
    EXPECT_EQ(runKept(), (Cells{11, 11}));
    Run({252, 0, 0, 0, DatabaseFlags(0, 0, 0, 1), 1}); // and removed again
    EXPECT_EQ(runKept(), (Cells{42, 42}));
    ChangeableDatabase.SetDataCount(0, 3000); // the type grows, which moves its data
    EXPECT_EQ(runKept(), (Cells{43, 43}));
    EXPECT_EQ(Boxes(), 0u);
}

TEST_F(DatabaseCommands, PlainReadsFollowMovedStorageAndTheCommonEventThatRunsThem) {
    // Run as written, the same list for two common events: changeable cell
    // (0, s1, 0) added to s2, user cell (0, v1, 0) into v2.
    const std::vector<EventCommand> list = {
        Command({250, 0, 1600001, 0, DatabaseFlags(0, 1, 0, 1), 1600002}),
        Command({250, 0, kVar + 1, 0, DatabaseFlags(0, 0, 2, 1), kVar + 2}),
        Command({kEndOfCommandList}),
    };
    std::vector<EventCommand> running = list;
    auto run = [&](int32_t k) {
        EventInterpreter interpreter;
        interpreter.Start(&running, -1, k);
        RunFrame(interpreter);
        return std::pair{GlobalVariables.GetNumber(15000002 + 100 * k), Var(2)};
    };
    using Cells = std::pair<int32_t, int32_t>;
    GlobalVariables.SetNumber(15000101, 2); // s1 of common event 1
    GlobalVariables.SetNumber(15000201, 4); // s1 of common event 2
    GlobalVariables.SetNumber(kVar + 1, 1);
    EXPECT_EQ(run(1), (Cells{20, 100}));
    EXPECT_EQ(run(1), (Cells{40, 100}));
    EXPECT_EQ(run(2), (Cells{40, 100})); // its own self variables
    EXPECT_EQ(run(2), (Cells{80, 100}));
    EXPECT_EQ(GlobalVariables.GetNumber(15000102), 40);
    Run({252, 0, 2, 0, DatabaseFlags(0, 0, 0, 2), 4}); // datum 2 := a copy of datum 4 (40)
    EXPECT_EQ(run(1), (Cells{80, 100}));
    ChangeableDatabase.SetDataCount(0, 3000); // the type grows, which moves its data
    ChangeableDatabase.SetNumber(0, 2, 0, 1);
    GlobalVariables.SetNumber(kVar + 1, 2);
    EXPECT_EQ(run(1), (Cells{81, 200}));
    EXPECT_EQ(Boxes(), 0u);
    // Data that no longer exist: the changeable database's default, a box for the user database's.
    ChangeableDatabase.SetDataCount(0, 2);
    UserDatabase.SetDataCount(0, 2);
    EXPECT_EQ(run(1), (Cells{88, 0}));
    ASSERT_EQ(Boxes(), 2u);
    EXPECT_EQ(Line1(0), "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 2 を読みに行っています");
    EXPECT_NE(Line1(1).find("DBの存在しない部分を読みに行こうとしました"), std::string::npos);
    // A copy of the list finds its cells for itself.
    running = list;
    GlobalVariables.SetNumber(kVar + 1, 0);
    EXPECT_EQ(run(2), (Cells{87, 0}));
    EXPECT_EQ(Boxes(), 2u);
}

TEST_F(DatabaseCommands, PlainReadsOfAMapEventReachItsSelfVariablesAndTheValueWatch) {
    // A map event: its self variable 2 := changeable cell (0, self 1, 0); v2 += table cell (1, v1, 0).
    std::vector<EventCommand> list = {
        Command({250, 0, 1100001, 0, DatabaseFlags(0, 0, 0, 1), 1100002}),
        Command({250, 1, kVar + 1, 0, DatabaseFlags(0, 1, 0, 1), kVar + 2}),
        Command({kEndOfCommandList}),
    };
    auto run = [&](int32_t event) {
        EventInterpreter interpreter;
        interpreter.Start(&list, event, -1);
        RunFrame(interpreter);
    };
    // Self variables 1 and 2 of events 4 and 5 on map 1, of event 4 on map 2.
    auto self = [&](int32_t map, int32_t event, int32_t n) -> int32_t & {
        return GlobalVariables.mapSelfVariables.at(map).at(event).at(n);
    };
    for (const auto &[map, event, value] : {std::tuple{1, 4, 3}, {1, 5, 4}, {2, 4, 2}}) {
        services.mapNumber = map;
        GlobalVariables.SetNumber(1000000 + 10 * event + 2, 0);
        GlobalVariables.SetNumber(1000000 + 10 * event + 1, value);
    }
    services.mapNumber = 1;
    GlobalVariables.SetNumber(kVar + 1, 50);
    DebugText.clear();
    ValueWatchList = {kVar + 2};
    world.debugWindowState = 1;
    run(4);
    run(4);
    EXPECT_EQ(self(1, 4, 2), 30);
    EXPECT_EQ(Var(2), 100);
    EXPECT_EQ(DebugText, u"# ValWatch=>  2000002 = 50\r\n     -->[MapEv4/1行]\r\n"
                         u"# ValWatch=>  2000002 = 100\r\n     -->[MapEv4/1行]\r\n");
    ValueWatchList.clear();
    DebugText.clear();
    self(1, 4, 1) = 1;
    run(4);
    EXPECT_EQ(self(1, 4, 2), 10);
    EXPECT_EQ(Var(2), 150);
    EXPECT_TRUE(DebugText.empty());
    // Another event, and the same event started on another map, reach their own.
    run(5);
    EXPECT_EQ(self(1, 5, 2), 40);
    run(4);
    services.mapNumber = 2;
    run(4);
    EXPECT_EQ(self(2, 4, 2), 20);
    EXPECT_EQ(self(1, 4, 2), 10);
    // A self variable written for the first time, and self variables that grow.
    GlobalVariables.SetNumber(1000061, 2);
    run(6);
    EXPECT_EQ(self(2, 6, 2), 20);
    run(4);
    GlobalVariables.SetNumber(1000049, 9);
    self(2, 4, 1) = 4;
    run(4);
    EXPECT_EQ(self(2, 4, 2), 40);
    EXPECT_EQ(Var(2), 450);
    EXPECT_EQ(Boxes(), 0u);
}

TEST_F(DatabaseCommands, ThePrecompilerLooksNamesUpOnce) {
    EventCommand command = Command({250, 0, 0, 0, DatabaseFlags(0, 0, 2, 1, 7), kVar});
    command.strings = {"", "User", "u2", "n"};
    CommonEvents[1].commands = {command, Command({kEndOfCommandList})};
    PrecompileCommonEvents();
    const EventCommand &fast = CommonEvents[1].commands[0];
    EXPECT_EQ(fast.Code(), 250101);
    EXPECT_EQ((std::vector<int32_t>(fast.arguments.begin() + 1, fast.arguments.begin() + 4)),
              (std::vector<int32_t>{0, 2, 0}));
    EXPECT_EQ(fast.arguments[4] & (7 << 16), 0);
    EventInterpreter interpreter;
    interpreter.Start(&CommonEvents[1].commands, -1, 1);
    RunFrame(interpreter);
    EXPECT_EQ(Var(0), 200);
    // A text item or a variable database type stays plain.
    CommonEvents[1].commands = {Command({250, 0, 0, 1, DatabaseFlags(0, 0, 0, 1), kVar}),
                                Command({250, kVar, 0, 0, DatabaseFlags(0, 0, 0, 1), kVar}),
                                Command({kEndOfCommandList})};
    PrecompileCommonEvents();
    EXPECT_EQ(CommonEvents[1].commands[0].Code(), 250);
    EXPECT_EQ(CommonEvents[1].commands[1].Code(), 250);
}

} // namespace
