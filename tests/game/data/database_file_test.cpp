/*
 * Tests Database::Load, LoadDatabases, BuildDatabaseNameIndex and ShiftCachedDataNumbers against
 * value (.dat) and definition (.project) files made by the test writers BuildDatabaseDat and
 * BuildDatabaseProject. Each test writes both files under a stem such as "BasicData/DataBase" and
 * passes that stem to Load, which returns 1 on success and 0 on a rejected or damaged file. The
 * DatabaseFiles fixture copies the three global databases, the file version and the initial
 * per-type lists when it is built and puts them back when it is destroyed, so loads into the
 * globals do not reach later tests. Cases that end the program run in a child process through
 * EXPECT_EXIT and are checked by exit code and by the files they leave.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "game/data/database.h"
#include "loader_fixture.h"
#include "support/database_writer.h"

namespace {

namespace fs = std::filesystem;

// Moves both lists into the entry, so a caller's temporaries become the datum's numbers and
// strings unchanged.
DatabaseEntry Entry(std::vector<int32_t> numbers, std::vector<std::string> strings) {
    DatabaseEntry entry;
    entry.numbers = std::move(numbers);
    entry.strings = std::move(strings);
    return entry;
}

// The worked example: kinds 1000, 2000, 1001 give two numbers and one string per datum.
DatabaseTypeRecord MixedType() {
    DatabaseTypeRecord type;
    type.itemKinds = {1000, 2000, 1001};
    type.data = {Entry({1, -2}, {"剣"}), Entry({300000, 4}, {""}), Entry({5, 6}, {"盾"})};
    return type;
}

// Every per-item list is sized to the item count, and the memo is the name followed by " memo". A
// definition built here can therefore be compared whole with one read back, because the reader is
// expected to cut or fill lists to that same count.
DatabaseTypeDef Definition(const std::string &name, std::vector<std::string> items, std::vector<std::string> data) {
    DatabaseTypeDef definition;
    definition.name = name;
    definition.memo = name + " memo";
    const size_t itemCount = items.size();
    definition.itemNames = std::move(items);
    definition.dataNames = std::move(data);
    definition.itemSpecialStrings.assign(itemCount, "");
    definition.itemChoiceTexts.assign(itemCount, {});
    definition.itemChoiceValues.assign(itemCount, {});
    definition.itemDefaults.assign(itemCount, 0);
    return definition;
}

// Keeps the database globals that a test changes.
class DatabaseFiles : public LoaderTest {
protected:
    // The access error flag is set to 0 rather than restored, because the fixture never saves it;
    // every other global goes back to its value from before the test.
    ~DatabaseFiles() override {
        SystemDatabase = savedSystem;
        UserDatabase = savedUser;
        ChangeableDatabase = savedChangeable;
        DatabaseFileVersion = savedVersion;
        DatabaseAccessErrorFlag = 0;
        InitialDataCounts = savedCounts;
        InitialItemClasses = savedClasses;
        InitialItemDefaults = savedDefaults;
    }

    // The same stem names both files, which is the single argument Load later receives.
    void WriteFiles(const std::string &stem, const std::vector<uint8_t> &dat, const std::vector<uint8_t> &project) {
        Write(stem + ".dat", dat);
        Write(stem + ".project", project);
    }

    // These initializers run when the fixture is constructed, before the test body changes any
    // global.
    const Database savedSystem = SystemDatabase;
    const Database savedUser = UserDatabase;
    const Database savedChangeable = ChangeableDatabase;
    const int32_t savedVersion = DatabaseFileVersion;
    const std::vector<int32_t> savedCounts = InitialDataCounts;
    const std::vector<std::vector<int32_t>> savedClasses = InitialItemClasses;
    const std::vector<std::vector<int32_t>> savedDefaults = InitialItemDefaults;
};

// Constructing a Database sets the global file version, so the test clears it first to see the
// constructor write 0xC1. A fresh type holds one string item and one datum with a single empty
// string, and a fresh definition holds 100 special settings.
TEST(DatabaseRecords, NewRecordsHoldTheirDefaults) {
    DatabaseFileVersion = 0;
    Database database;
    EXPECT_EQ(DatabaseFileVersion, 0xC1);
    EXPECT_EQ(database.kind, kChangeableDatabase);
    EXPECT_EQ(database.systemDatabase, nullptr);
    const DatabaseTypeData type;
    EXPECT_EQ(type.itemKinds, std::vector<int32_t>{2000});
    ASSERT_EQ(type.data.size(), 1u);
    EXPECT_TRUE(type.data[0].numbers.empty());
    EXPECT_EQ(type.data[0].strings, std::vector<std::string>{""});
    EXPECT_EQ(type.layoutCode, -2);
    const DatabaseTypeDef definition;
    EXPECT_EQ(definition.itemSpecialSettings.size(), 100u);
    EXPECT_EQ(definition.itemDefaults, std::vector<int32_t>{0});
    EXPECT_EQ(definition.itemNames, std::vector<std::string>{""});
}

TEST_F(DatabaseFiles, ValuesAndDefinitionsReadBack) {
    // Two container variants that differ in every option; the utf8 option is also passed to the
    // project writer, so both files share one encoding.
    const ContainerOptions variants[] = {{{0, 0, 0}, false, true}, {{0x71, 0x72, 0x73}, true, false}};
    for (const ContainerOptions &container : variants) {
        SCOPED_TRACE(container.utf8);
        // The record's lead becomes the type's layoutCode when it is read. With -1 the data name
        // source reads back as 0, while with -3 the stored 10003 is kept; MixedType's own lead
        // reads back as -2.
        DatabaseTypeRecord leadMinusOne = MixedType();
        leadMinusOne.lead = -1;
        DatabaseTypeRecord withSource = MixedType();
        withSource.lead = -3;
        withSource.dataNameSource = 10003;
        DatabaseTypeDef full = Definition("武器", {"攻撃", "名前", "重さ"}, {"銅の剣", "", "鉄の盾"});
        full.itemSpecialSettings[0] = 7;
        full.itemSpecialSettings[2] = 9;
        full.itemSpecialStrings = {"a", "b", "c"};
        full.itemChoiceTexts = {{"弱", "強"}, {}, {"x"}};
        full.itemChoiceValues = {{0, 1}, {}, {-5}};
        full.itemDefaults = {10, 0, 30};
        // The second option is the version byte, which the load copies into DatabaseFileVersion,
        // and the third is the closing byte checked by later tests.
        WriteFiles("BasicData/DataBase",
                   BuildDatabaseDat({MixedType(), leadMinusOne, withSource}, {container, 0xC3, 0xC0, {}}),
                   BuildDatabaseProject({full}, false, container.utf8));
        Database database;
        ASSERT_EQ(database.Load("BasicData/DataBase"), 1);
        EXPECT_EQ(DatabaseFileVersion, 0xC3);
        ASSERT_EQ(database.types.size(), 3u);
        for (const DatabaseTypeData &type : database.types) {
            EXPECT_EQ(type.itemKinds, (std::vector<int32_t>{1000, 2000, 1001}));
            EXPECT_EQ(type.data, MixedType().data);
        }
        EXPECT_EQ(database.types[0].layoutCode, -2);
        EXPECT_EQ(database.types[1].layoutCode, -1);
        EXPECT_EQ(database.types[1].dataNameSource, 0);
        EXPECT_EQ(database.types[2].layoutCode, -3);
        EXPECT_EQ(database.types[2].dataNameSource, 10003);
        ASSERT_EQ(database.definitions.size(), 1u);
        // Equality covers every list of the definition, including the special settings, choice
        // texts and values, and defaults set above.
        EXPECT_EQ(database.definitions[0], full);
        EXPECT_TRUE(recorder.MessageBoxes().empty());
    }
}

// A project written in the older layout carries only names, so each definition matches one built
// by Definition, and all 100 special settings read as 0. The project holds two definitions for a
// single type, and both are kept.
TEST_F(DatabaseFiles, VersionC0DefinitionsCarryNamesOnly) {
    DatabaseTypeDef names = Definition("種類", {"一", "二"}, {"d0", "d1", "d2"});
    WriteFiles("BasicData/DataBase", BuildDatabaseDat({MixedType()}, {{}, 0xC0, 0xC2, {}}),
               BuildDatabaseProject({names, names}, true));
    Database database;
    ASSERT_EQ(database.Load("BasicData/DataBase"), 1);
    ASSERT_EQ(database.definitions.size(), 2u);
    for (const DatabaseTypeDef &definition : database.definitions) {
        EXPECT_EQ(definition, names);
        EXPECT_EQ(definition.itemSpecialSettings, std::vector<uint8_t>(100, 0));
    }
}

// The longer lists must still be read in full, or the following definition would start at the
// wrong byte; the equality check on "next" proves they were. After reading, each list is cut to
// the two items, and the special settings are cut to 100.
TEST_F(DatabaseFiles, PerItemListsLongerThanTheItemsAreReadAndCut) {
    DatabaseTypeDef overlong = Definition("long", {"a", "b"}, {"x"});
    overlong.itemSpecialSettings = std::vector<uint8_t>(130, 4);
    overlong.itemSpecialStrings = {"s0", "s1", "s2", "s3"};
    overlong.itemChoiceTexts = {{"t"}, {}, {"u", "v"}};
    overlong.itemChoiceValues = {{1}, {2}, {3}};
    overlong.itemDefaults = {5, 6, 7, 8};
    const DatabaseTypeDef next = Definition("next", {"n"}, {"m"});
    WriteFiles("BasicData/DataBase", BuildDatabaseDat({MixedType()}), BuildDatabaseProject({overlong, next}));
    Database database;
    ASSERT_EQ(database.Load("BasicData/DataBase"), 1);
    const DatabaseTypeDef &read = database.definitions[0];
    EXPECT_EQ(read.itemSpecialSettings, std::vector<uint8_t>(100, 4));
    EXPECT_EQ(read.itemSpecialStrings, (std::vector<std::string>{"s0", "s1"}));
    EXPECT_EQ(read.itemChoiceTexts, (std::vector<std::vector<std::string>>{{"t"}, {}}));
    EXPECT_EQ(read.itemChoiceValues, (std::vector<std::vector<int32_t>>{{1}, {2}}));
    EXPECT_EQ(read.itemDefaults, (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(database.definitions[1], next);
}

// A version byte the reader does not know makes Load return 0 before it touches the types, and it
// shows no box. The version global reads 0xC0 afterwards, which is neither the constructor's 0xC1
// nor the byte in the file.
TEST_F(DatabaseFiles, AnUnknownVersionByteReturnsZeroAndChangesNothing) {
    WriteFiles("BasicData/DataBase", BuildDatabaseDat({MixedType()}, {{}, 0xC4, 0xC2, {}}), BuildDatabaseProject({}));
    Database database;
    database.types.resize(4);
    EXPECT_EQ(database.Load("BasicData/DataBase"), 0);
    EXPECT_EQ(database.types.size(), 4u);
    EXPECT_EQ(DatabaseFileVersion, 0xC0);
    EXPECT_TRUE(recorder.MessageBoxes().empty());
}

// The types before the closing byte stay loaded, but the definitions are not read. The single box
// names the stem that was passed in, without a file extension.
TEST_F(DatabaseFiles, ABadClosingByteNamesTheStemAndKeepsTheTypesRead) {
    WriteFiles("BasicData/DataBase", BuildDatabaseDat({MixedType(), MixedType()}, {{}, 0xC2, 0xC7, {}}),
               BuildDatabaseProject({Definition("t", {"a"}, {"b"})}));
    Database database;
    EXPECT_EQ(database.Load("BasicData/DataBase"), 0);
    EXPECT_EQ(database.types.size(), 2u);
    EXPECT_TRUE(database.definitions.empty());
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].caption, "MsgBox");
    EXPECT_EQ(recorder.MessageBoxes()[0].text,
              "Database file\nBasicData/DataBase\nmay be damaged, or its version may be too old.");
}

// Each damaged case claims more items, data or types than the file's bytes can hold, or ends
// early. All of these return 0 and show one box, as a bad closing byte does. A type without items
// needs no bytes for its data, yet 100000000 data are still rejected while 1000 are accepted.
TEST_F(DatabaseFiles, DamagedFilesAreReportedLikeABadClosingByte) {
    DatabaseTypeRecord manyItems = MixedType();
    manyItems.itemCount = 1 << 29;
    DatabaseTypeRecord manyData = MixedType();
    manyData.dataCount = 1 << 29;
    DatabaseTypeRecord emptyItemsManyData;
    emptyItemsManyData.dataCount = 100000000;
    DatabaseTypeRecord emptyItemsSomeData;
    emptyItemsSomeData.dataCount = 1000;
    const std::vector<uint8_t> full = BuildDatabaseDat({MixedType(), MixedType()});
    std::vector<uint8_t> projectCut = BuildDatabaseProject({Definition("a", {"b"}, {"c"})});
    // Dropping the last three bytes makes the definitions end partway through a record.
    projectCut.resize(projectCut.size() - 3);
    struct Case {
        const char *name;
        std::vector<uint8_t> dat;
        std::vector<uint8_t> project;
        int result;
    };
    const Case cases[] = {
        {"more items than bytes", BuildDatabaseDat({manyItems}), BuildDatabaseProject({}), 0},
        {"more data than bytes", BuildDatabaseDat({manyData}), BuildDatabaseProject({}), 0},
        {"empty data beyond the limit", BuildDatabaseDat({emptyItemsManyData}), BuildDatabaseProject({}), 0},
        {"more types than bytes", BuildDatabaseDat({}, {{}, 0xC2, 0xC2, 1 << 28}), BuildDatabaseProject({}), 0},
        {"values cut short", std::vector<uint8_t>(full.begin(), full.end() - 6), BuildDatabaseProject({}), 0},
        {"header cut short", std::vector<uint8_t>(full.begin(), full.begin() + 5), BuildDatabaseProject({}), 0},
        {"empty values", {}, BuildDatabaseProject({}), 0},
        // Ends before the version byte: damaged, not of another version.
        {"header only", std::vector<uint8_t>(full.begin(), full.begin() + 10), BuildDatabaseProject({}), 0},
        {"definitions cut short", full, projectCut, 0},
        {"empty project", full, {}, 0},
        // Data of a type without items take no bytes: a modest count is sound.
        {"empty data within the limit", BuildDatabaseDat({emptyItemsSomeData}), BuildDatabaseProject({}), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The box list is cleared for each case, so the expected count of 0 or 1 belongs to that
        // case alone.
        recorder.Clear();
        WriteFiles("BasicData/DataBase", c.dat, c.project);
        Database database;
        EXPECT_EQ(database.Load("BasicData/DataBase"), c.result);
        EXPECT_EQ(recorder.MessageBoxes().size(), c.result == 0 ? 1u : 0u);
    }
}

// The system database's type 0 keeps its 2 data, while types 1 to 3 grow to 12. The added data
// take the definition defaults 70 and 80, and the data name lists grow with them. The initial
// lists come from the changeable database: one data count per type (3 and 2), class 1 for number
// kinds and 2 for the string kind (1000, 2000, 1001 give 1, 2, 1), and defaults from its
// definitions.
TEST_F(DatabaseFiles, LoadDatabasesReadsAllThreeAndAddsSpareSoundData) {
    DatabaseTypeRecord numbers;
    numbers.itemKinds = {1000, 1001};
    numbers.data = {Entry({1, 2}, {}), Entry({3, 4}, {})};
    DatabaseTypeDef numbersDefinition = Definition("numbers", {"n0", "n1"}, {"a", "b"});
    numbersDefinition.itemDefaults = {70, 80};
    WriteFiles("BasicData/SysDataBase", BuildDatabaseDat({numbers, numbers, numbers, numbers}),
               BuildDatabaseProject({numbersDefinition, numbersDefinition, numbersDefinition, numbersDefinition}));
    WriteFiles("BasicData/DataBase", BuildDatabaseDat({MixedType()}), BuildDatabaseProject({}));
    DatabaseTypeDef c0 = Definition("c0", {"i0", "i1", "i2"}, {});
    c0.itemDefaults = {11, 22, 33};
    WriteFiles("BasicData/CDataBase", BuildDatabaseDat({MixedType(), numbers}),
               BuildDatabaseProject({c0, numbersDefinition}));

    LoadDatabases(false);
    EXPECT_EQ(SystemDatabase.kind, kSystemDatabase);
    EXPECT_EQ(UserDatabase.kind, kUserDatabase);
    EXPECT_EQ(ChangeableDatabase.kind, kChangeableDatabase);
    EXPECT_EQ(SystemDatabase.GetDataCount(0), 2);
    for (int32_t type = 1; type <= 3; ++type) {
        ASSERT_EQ(SystemDatabase.GetDataCount(type), 12) << type;
        EXPECT_EQ(SystemDatabase.types[static_cast<size_t>(type)].data[11].numbers, (std::vector<int32_t>{70, 80}));
        EXPECT_EQ(SystemDatabase.definitions[static_cast<size_t>(type)].dataNames.size(), 12u);
    }
    EXPECT_EQ(UserDatabase.types.size(), 1u);
    EXPECT_EQ(InitialDataCounts, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(InitialItemClasses, (std::vector<std::vector<int32_t>>{{1, 2, 1}, {1, 1}}));
    EXPECT_EQ(InitialItemDefaults, (std::vector<std::vector<int32_t>>{{11, 22, 33}, {70, 80}}));
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    // Skipping the changeable database leaves it and the initial lists alone.
    ChangeableDatabase.types.resize(7);
    LoadDatabases(true);
    EXPECT_EQ(ChangeableDatabase.types.size(), 7u);
    EXPECT_EQ(InitialDataCounts.size(), 2u);
}

// With only two system types, type 1 still gains ten data (3 becomes 13, as 2 became 12 above).
// The missing types 2 and 3 each give one error box, and the access error flag stays 0.
TEST_F(DatabaseFiles, ASystemDatabaseWithoutSoundTypesReportsTheMissingType) {
    WriteFiles("BasicData/SysDataBase", BuildDatabaseDat({MixedType(), MixedType()}), BuildDatabaseProject({}));
    WriteFiles("BasicData/DataBase", BuildDatabaseDat({}), BuildDatabaseProject({}));
    WriteFiles("BasicData/CDataBase", BuildDatabaseDat({}), BuildDatabaseProject({}));
    LoadDatabases(true);
    EXPECT_EQ(SystemDatabase.GetDataCount(1), 13);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 2u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1,
              "Type2 does not exist in this DB, please check that the right DB is targeted");
    EXPECT_EQ(recorder.ErrorBoxes()[1].line1,
              "Type3 does not exist in this DB, please check that the right DB is targeted");
    EXPECT_EQ(DatabaseAccessErrorFlag, 0);
}

// The user database's names sit at index 2, the changeable database's at 0 and the system
// database's at 1. A name that occurs more than once maps to its lowest number: "shared" at 4 and
// 7 gives 4, and data "d" at 0 and 2 gives 0. Types 8 and 9 have no definition, so both are
// indexed as "xNoData", and type 8, the lower, wins.
TEST_F(DatabaseFiles, TheNameIndexMapsNamesToTheLowestNumbers) {
    WriteFiles("BasicData/SysDataBase", BuildDatabaseDat({}), BuildDatabaseProject({}));
    std::vector<DatabaseTypeRecord> types(10, MixedType());
    std::vector<DatabaseTypeDef> definitions(10, Definition("other", {"i", "i", "k"}, {"d", "e", "d"}));
    definitions[4].name = "shared";
    definitions[7].name = "shared";
    definitions.resize(8); // types 8 and 9 have no definition
    WriteFiles("BasicData/DataBase", BuildDatabaseDat(types), BuildDatabaseProject(definitions));
    WriteFiles("BasicData/CDataBase", BuildDatabaseDat({MixedType()}),
               BuildDatabaseProject({Definition("c", {"x"}, {"y"})}));
    LoadDatabases(false);
    BuildDatabaseNameIndex();
    // Loading links the user database to the system database and the changeable database to the
    // user database.
    EXPECT_EQ(UserDatabase.systemDatabase, &SystemDatabase);
    EXPECT_EQ(ChangeableDatabase.userDatabase, &UserDatabase);
    const DatabaseNames &user = DatabaseNameIndex[2];
    EXPECT_EQ(user.typeNumbers.at("shared"), 4);
    EXPECT_EQ(user.typeNumbers.at("other"), 0);
    EXPECT_EQ(user.typeNumbers.at("xNoData"), 8);
    ASSERT_EQ(user.dataNumbers.size(), 10u);
    EXPECT_EQ(user.dataNumbers[0].at("d"), 0);
    EXPECT_EQ(user.dataNumbers[0].at("e"), 1);
    EXPECT_EQ(user.itemNumbers[0].at("i"), 0);
    EXPECT_EQ(user.itemNumbers[0].at("k"), 2);
    EXPECT_EQ(user.itemNumbers[9].at("xNoData"), 0);
    EXPECT_EQ(DatabaseNameIndex[0].typeNumbers.at("c"), 0);
    EXPECT_TRUE(DatabaseNameIndex[1].typeNumbers.empty());
}

// The arguments are database index, type, first data number and change. A change of -3 at 5
// removes 5, 6 and 7, so their names map to -1, 9 moves to 6, and 4, being below the start, stays.
// A change of +2 at 4 then moves 4 to 6 and 6 to 8, while -1 stays -1.
TEST_F(DatabaseFiles, ShiftedDataNumbersFollowInsertionsAndRemovals) {
    DatabaseNameIndex[0].dataNumbers.assign(2, {});
    auto &names = DatabaseNameIndex[0].dataNumbers[1];
    names = {{"four", 4}, {"five", 5}, {"six", 6}, {"seven", 7}, {"nine", 9}};
    ShiftCachedDataNumbers(0, 1, 5, -3);
    EXPECT_EQ(names.at("four"), 4);
    EXPECT_EQ(names.at("five"), -1);
    EXPECT_EQ(names.at("six"), -1);
    EXPECT_EQ(names.at("seven"), -1);
    EXPECT_EQ(names.at("nine"), 6);
    ShiftCachedDataNumbers(0, 1, 4, 2);
    EXPECT_EQ(names.at("four"), 6);
    EXPECT_EQ(names.at("five"), -1);
    EXPECT_EQ(names.at("nine"), 8);
    // Type 7 lies beyond the two cached types and database 5 beyond the index, so neither call
    // changes any entry.
    ShiftCachedDataNumbers(0, 7, 0, 1); // no such type: nothing happens
    ShiftCachedDataNumbers(5, 1, 0, 1);
    EXPECT_EQ(names.at("nine"), 8);
}

// Suites whose names end in DeathTest are run by gtest before the others, so these fork while
// fewer threads exist.
class DatabaseFileDeathTest : public DatabaseFiles {};

// The CDataBase stem has no files at all, and DataBase has a .dat but no .project; in each case
// Load ends the child process with code 1.
TEST_F(DatabaseFileDeathTest, AMissingFileEndsTheProgram) {
    Write("BasicData/DataBase.dat", BuildDatabaseDat({MixedType()}));
    EXPECT_EXIT(
        {
            Database database;
            database.Load("BasicData/CDataBase");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            Database database;
            database.Load("BasicData/DataBase");
        },
        testing::ExitedWithCode(1), "");
}

// With the check option on, flipping one bit in the third byte makes the stored check disagree
// with the data. The load ends the process with code 1 and leaves the values file renamed with
// ".broken" appended.
TEST_F(DatabaseFileDeathTest, AChecksumMismatchRenamesTheValuesFileAndExits) {
    std::vector<uint8_t> dat = BuildDatabaseDat({MixedType()}, {{{5, 6, 7}, true, true}, 0xC2, 0xC2, {}});
    dat[2] ^= 0x80;
    WriteFiles("BasicData/DataBase", dat, BuildDatabaseProject({}));
    EXPECT_EXIT(
        {
            Database database;
            database.Load("BasicData/DataBase");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_TRUE(fs::exists(folder / "BasicData/DataBase.dat.broken"));
}

} // namespace
