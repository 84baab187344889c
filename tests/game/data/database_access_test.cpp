/*
 * Tests Database's bounds-checked reads and writes of numbers and strings, the names of types,
 * items and data, and the calls that resize types, data and entries. Each item's kind code picks a
 * class and a slot: the thousands part says number or string, and the rest indexes the datum's
 * numbers or strings list. A bad type, datum or item either gets a fallback value silently or
 * shows one error box and sets DatabaseAccessErrorFlag, depending on the database kind and the
 * call. The static entry calls act on the global ChangeableDatabase, which the fixture restores.
 */
#include <gtest/gtest.h>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "support/error_box_recorder.h"

namespace {

// Type 0: items hp (number, slot 0), name (string, slot 0), mp (number, slot 1);
// five data; defaults hp 7, mp 9.
DatabaseTypeData HeroType() {
    // Datum d stores d*10 and d*10+1, so datum 3 reads 30 for item 0 and 31 for item 2, and its
    // string is hero followed by d.
    DatabaseTypeData type;
    type.itemKinds = {1000, 2000, 1001};
    // Cleared so the type holds exactly the five data pushed below.
    type.data.clear();
    for (int32_t d = 0; d < 5; ++d) {
        DatabaseEntry entry;
        entry.numbers = {d * 10, d * 10 + 1};
        entry.strings = {"hero" + std::to_string(d)};
        type.data.push_back(entry);
    }
    return type;
}

// Item defaults line up with the items, so new or missing data read 7 for hp and 9 for mp.
DatabaseTypeDef HeroDefinition() {
    DatabaseTypeDef definition;
    definition.name = "heroes";
    definition.itemNames = {"hp", "name", "mp"};
    definition.dataNames = {"d0", "d1", "d2", "d3", "d4"};
    definition.itemDefaults = {7, 0, 9};
    return definition;
}

// Every type gets the same hero data and definition, so types differ only where a test changes
// them.
Database MakeDatabase(DatabaseKind kind, int typeCount = 1) {
    Database database;
    database.kind = kind;
    for (int t = 0; t < typeCount; ++t) {
        database.types.push_back(HeroType());
        database.definitions.push_back(HeroDefinition());
    }
    return database;
}

class DatabaseAccess : public testing::Test {
protected:
    // Member initializers run before this body, so savedLanguage and savedChangeable hold the
    // values from before English is set.
    DatabaseAccess() {
        GameLanguage = kGameLanguageEnglish;
        DatabaseAccessErrorFlag = 0;
    }
    ~DatabaseAccess() override {
        GameLanguage = savedLanguage;
        DatabaseAccessErrorFlag = 0;
        ChangeableDatabase = savedChangeable;
    }

    // The one box shown since the last call, and the error flag it left; then both are reset.
    RecordedErrorBox TakeOnlyBox(int32_t expectedFlag = 1) {
        EXPECT_EQ(recorder.ErrorBoxes().size(), 1u);
        EXPECT_EQ(DatabaseAccessErrorFlag, expectedFlag);
        // Falls back to an empty box when none was shown, so the string checks fail instead of
        // indexing an empty list.
        RecordedErrorBox box = recorder.ErrorBoxes().empty() ? RecordedErrorBox{} : recorder.ErrorBoxes().back();
        recorder.Clear();
        DatabaseAccessErrorFlag = 0;
        return box;
    }
    void ExpectNoBox() {
        EXPECT_TRUE(recorder.ErrorBoxes().empty());
        EXPECT_EQ(DatabaseAccessErrorFlag, 0);
    }

    const int32_t savedLanguage = GameLanguage;
    const Database savedChangeable = ChangeableDatabase;
    ErrorBoxRecorder recorder;
};

// Item 2 maps to numbers[1], so datum 3 reads 31. GetItemKind gives the thousands part of the
// code, 2 for 2000 and 1 for 1001, and the raw slot pointer writes straight into the datum.
TEST_F(DatabaseAccess, ReadsAndWritesReachTheItemsSlot) {
    Database user = MakeDatabase(kUserDatabase);
    EXPECT_EQ(user.GetNumber(0, 3, 0), 30);
    EXPECT_EQ(user.GetNumber(0, 3, 2), 31);
    std::string copy;
    EXPECT_EQ(user.GetText(0, 2, 1, &copy), "hero2");
    EXPECT_EQ(copy, "hero2");
    EXPECT_TRUE(user.SetNumber(0, 4, 2, -5));
    EXPECT_EQ(user.types[0].data[4].numbers[1], -5);
    EXPECT_TRUE(user.SetText(0, 4, 1, "renamed"));
    EXPECT_EQ(user.GetText(0, 4, 1), "renamed");
    int32_t *slot = user.GetNumberSlot(0, 1, 2);
    ASSERT_NE(slot, nullptr);
    *slot = 77;
    EXPECT_EQ(user.GetNumber(0, 1, 2), 77);
    EXPECT_EQ(user.GetDataCount(0), 5);
    EXPECT_EQ(user.GetItemCount(0), 3);
    EXPECT_EQ(user.GetItemKind(0, 1), 2);
    EXPECT_EQ(user.GetItemKind(0, 2), 1);
    ExpectNoBox();
}

// Using the accessor of the other class returns 0, <<ERROR>>, false or null, leaves the out-string
// alone and shows no box.
TEST_F(DatabaseAccess, ItemsOfTheOtherClassAnswerSilently) {
    Database user = MakeDatabase(kUserDatabase);
    std::string copy = "untouched";
    EXPECT_EQ(user.GetNumber(0, 1, 1), 0);
    EXPECT_EQ(user.GetText(0, 1, 0, &copy), "<<ERROR>>");
    EXPECT_EQ(copy, "untouched");
    EXPECT_FALSE(user.SetNumber(0, 1, 1, 5));
    EXPECT_FALSE(user.SetText(0, 1, 0, "x"));
    EXPECT_EQ(user.GetNumberSlot(0, 1, 1), nullptr);
    ExpectNoBox();
}

// A bad type shows one box that names the database by kind, UDB for the user database and SDB for
// the system one, with an empty third line and flush set. A type of -1 is reported the same way.
TEST_F(DatabaseAccess, ABadTypeIsReportedByName) {
    Database user = MakeDatabase(kUserDatabase);
    EXPECT_EQ(user.GetNumber(9, 0, 0), 0);
    RecordedErrorBox box = TakeOnlyBox();
    EXPECT_EQ(box.line1, "[UDB] ERROR: Reading type number 9, which does not exist");
    EXPECT_EQ(box.line3, "");
    EXPECT_TRUE(box.flush);
    EXPECT_EQ(user.GetText(-1, 0, 1), "<<ERROR>>");
    EXPECT_EQ(TakeOnlyBox().line1, "[UDB] ERROR: Reading type number -1, which does not exist");
    Database system = MakeDatabase(kSystemDatabase);
    system.GetNumber(1, 0, 0);
    EXPECT_EQ(TakeOnlyBox().line1, "[SDB] ERROR: Reading type number 1, which does not exist");
}

// The user database reports a missing datum but still returns the item's default, 9 for item 2;
// the text read gives <<ERROR>>.
TEST_F(DatabaseAccess, AMissingDatumReadsTheItemDefault) {
    Database user = MakeDatabase(kUserDatabase);
    EXPECT_EQ(user.GetNumber(0, 7, 2), 9);
    EXPECT_EQ(TakeOnlyBox().line1, "[UDB] ERROR: Type 0 has no data number 7, yet it is being read");
    EXPECT_EQ(user.GetText(0, 7, 1), "<<ERROR>>");
    TakeOnlyBox();

    // The changeable database reads a missing datum silently as a fresh one.
    Database changeable = MakeDatabase(kChangeableDatabase);
    EXPECT_EQ(changeable.GetNumber(0, 7, 2), 9);
    // A negative datum counts as missing too and reads item 0's default of 7.
    EXPECT_EQ(changeable.GetNumber(0, -1, 0), 7);
    EXPECT_EQ(changeable.GetText(0, 7, 1), "");
    // Item 0 is a number item, so the string read still fails.
    EXPECT_EQ(changeable.GetText(0, 7, 0), "<<ERROR>>");
    // An item outside the type reads as absent, never outside the lists.
    EXPECT_EQ(changeable.GetNumber(0, 7, 50), 0);
    EXPECT_EQ(changeable.GetText(0, 7, 50), "");
    ExpectNoBox();
}

TEST_F(DatabaseAccess, ABadItemIsReportedWithTheItemCount) {
    Database user = MakeDatabase(kUserDatabase);
    EXPECT_EQ(user.GetNumber(0, 2, 3), 0);
    RecordedErrorBox box = TakeOnlyBox();
    EXPECT_EQ(box.line1, "ERROR: Reading a field number that does not exist");
    EXPECT_EQ(box.line2, "[UDB] Type 0 Data number2 Field3(Max3)");
    EXPECT_EQ(user.GetText(0, 2, -1), "<<ERROR>>");
    EXPECT_EQ(TakeOnlyBox().line2, "[UDB] Type 0 Data number2 Field-1(Max3)");
}

// Writes whose type, datum or item lies past the lists return false without a box.
TEST_F(DatabaseAccess, WritesOutsideTheListsAreRefused) {
    Database user = MakeDatabase(kUserDatabase);
    EXPECT_FALSE(user.SetNumber(3, 0, 0, 1));
    EXPECT_FALSE(user.SetNumber(0, 5, 0, 1));
    EXPECT_FALSE(user.SetNumber(0, 0, 3, 1));
    EXPECT_FALSE(user.SetText(0, -1, 1, "x"));
    EXPECT_EQ(user.GetNumberSlot(0, 5, 0), nullptr);
    EXPECT_EQ(user.GetNumberSlot(-1, 0, 0), nullptr);
    // A kind code naming a slot the data do not have.
    user.types[0].itemKinds[2] = 1005;
    // 1005 asks for numbers[5] of a datum holding two, so the read gives 0 and the write fails.
    EXPECT_EQ(user.GetNumber(0, 0, 2), 0);
    EXPECT_FALSE(user.SetNumber(0, 0, 2, 1));
    ExpectNoBox();
}

// A changeable database with no types is reported as save data without a CDB, instead of getting
// the bad-type message.
TEST_F(DatabaseAccess, AChangeableDatabaseWithoutTypesIsReportedAsMissing) {
    Database missing;
    missing.kind = kChangeableDatabase;
    missing.types.clear();
    EXPECT_EQ(missing.GetNumber(0, 0, 0), 0);
    RecordedErrorBox box = TakeOnlyBox();
    EXPECT_EQ(box.line1, "[DB Access Error] The target save data holds no CDB!");
    EXPECT_EQ(box.line2, "* Tips: Save data created from nothing with the [Write to Save Data] function holds no CDB");
    EXPECT_EQ(missing.GetText(0, 0, 0), "<<ERROR>>");
    TakeOnlyBox();
    // Kept as specified: the write reports success and stores nothing.
    EXPECT_TRUE(missing.SetNumber(0, 0, 0, 5));
    TakeOnlyBox();
    EXPECT_TRUE(missing.SetText(0, 0, 0, "x"));
    TakeOnlyBox();
    // Both writes showed a box, yet the type list is still empty.
    EXPECT_TRUE(missing.types.empty());
    // The same state in another database is an ordinary bad type.
    missing.kind = kUserDatabase;
    missing.GetNumber(0, 0, 0);
    EXPECT_EQ(TakeOnlyBox().line1, "[UDB] ERROR: Reading type number 0, which does not exist");
}

// Type or item names out of range read xNoData, and an unknown kind code such as 7 gives the
// display name Error DB.
TEST_F(DatabaseAccess, NamesOfTypesAndItems) {
    Database user = MakeDatabase(kUserDatabase);
    EXPECT_EQ(user.GetTypeName(0), "heroes");
    EXPECT_EQ(user.GetTypeName(1), "xNoData");
    EXPECT_EQ(user.GetTypeName(-1), "xNoData");
    EXPECT_EQ(user.GetItemName(0, 2), "mp");
    EXPECT_EQ(user.GetItemName(0, 3), "xNoData");
    EXPECT_EQ(user.GetItemName(2, 0), "xNoData");
    user.kind = 7;
    EXPECT_EQ(user.DisplayName(), "Error DB");
    ExpectNoBox();
}

// Data names depend on each type's dataNameSource. 0 uses the definition's dataNames, 1 the
// datum's first string item, and 2 the nearest type above that does not use 2. 10000, 20000 and
// 30000 plus a type number follow the system, user or changeable database through the links set
// here.
TEST_F(DatabaseAccess, DataNamesFollowTheirSource) {
    Database system = MakeDatabase(kSystemDatabase, 4);
    system.definitions[3].dataNames = {"s0", "s1", "s2"};
    Database user = MakeDatabase(kUserDatabase, 6);
    Database changeable = MakeDatabase(kChangeableDatabase, 2);
    for (Database *database : {&system, &user, &changeable}) {
        database->systemDatabase = &system;
        database->userDatabase = &user;
        database->changeableDatabase = &changeable;
    }
    user.definitions[0].dataNames = {"first", "second"};
    user.types[1].dataNameSource = 1; // the first string item
    user.types[2].dataNameSource = 2; // like the nearest type above not using 2...
    user.types[3].dataNameSource = 2; // ...which for type 3 is type 1
    user.types[4].dataNameSource = 10003;
    user.types[5].dataNameSource = 20005; // itself: not followed
    changeable.types[1].dataNameSource = 20004;

    // Type 0's names were cut to two, so datum 2 has no name.
    EXPECT_EQ(user.GetDataName(0, 1, 0), "second");
    EXPECT_EQ(user.GetDataName(0, 2, 0), "xNoData");
    EXPECT_EQ(user.GetDataName(1, 3, 0), "hero3");
    EXPECT_EQ(user.GetDataName(2, 4, 0), "hero4");
    EXPECT_EQ(user.GetDataName(3, 0, 0), "hero0");
    // 10003 reads system type 3, whose three names end at s2.
    EXPECT_EQ(user.GetDataName(4, 2, 0), "s2");
    EXPECT_EQ(user.GetDataName(4, 3, 0), "xNoData"); // beyond system type 3's names
    // 20005 points at user type 5 itself, which gives xNoData.
    EXPECT_EQ(user.GetDataName(5, 1, 0), "xNoData");
    EXPECT_EQ(changeable.GetDataName(1, 1, 0), "s1"); // changeable -> user type 4 -> system type 3
    EXPECT_EQ(user.GetDataName(-1, 0, 0), "xNoData");

    // A datum of source 1 that does not exist has the name "".
    user.types[1].data.resize(2);
    EXPECT_EQ(user.GetDataName(1, 3, 0), "");
    // Sources not known, and a missing link, read "".
    user.types[0].dataNameSource = 55;
    EXPECT_EQ(user.GetDataName(0, 1, 0), "");
    user.systemDatabase = nullptr;
    EXPECT_EQ(user.GetDataName(4, 2, 0), "");
    ExpectNoBox();
}

// Two types that point at each other never reach a name and end as xLoopError. The third argument
// is the starting level: 50 still reads type 1's own name, while 51 fails at once.
TEST_F(DatabaseAccess, ADataNameChainThatLoopsEndsWithLoopError) {
    Database user = MakeDatabase(kUserDatabase, 2);
    Database changeable = MakeDatabase(kChangeableDatabase, 2);
    for (Database *database : {&user, &changeable}) {
        database->userDatabase = &user;
        database->changeableDatabase = &changeable;
    }
    user.types[0].dataNameSource = 30001;       // -> changeable type 1
    changeable.types[1].dataNameSource = 20000; // -> user type 0
    EXPECT_EQ(user.GetDataName(0, 0, 0), "xLoopError");
    // The limit: level 50 still reads a name, level 51 does not.
    EXPECT_EQ(user.GetDataName(1, 0, 50), "d0");
    EXPECT_EQ(user.GetDataName(1, 0, 51), "xLoopError");
}

// Cutting to 3 trims data and data names together. Growing to 8 keeps the old data and fills the
// new ones from the item defaults, 7 and 9 with an empty string. A negative count gives 0.
TEST_F(DatabaseAccess, SetDataCountCutsAndGrowsWithDefaults) {
    Database user = MakeDatabase(kUserDatabase);
    user.SetDataCount(0, 3);
    EXPECT_EQ(user.GetDataCount(0), 3);
    EXPECT_EQ(user.definitions[0].dataNames.size(), 3u);
    user.SetDataCount(0, 8);
    ASSERT_EQ(user.GetDataCount(0), 8);
    EXPECT_EQ(user.definitions[0].dataNames.size(), 8u);
    EXPECT_EQ(user.GetNumber(0, 2, 0), 20);
    for (int32_t d = 3; d < 8; ++d) {
        EXPECT_EQ(user.types[0].data[static_cast<size_t>(d)].numbers, (std::vector<int32_t>{7, 9})) << d;
        EXPECT_EQ(user.types[0].data[static_cast<size_t>(d)].strings, std::vector<std::string>{""}) << d;
    }
    user.SetDataCount(0, -4);
    EXPECT_EQ(user.GetDataCount(0), 0);
    ExpectNoBox();
}

// These boxes leave DatabaseAccessErrorFlag at 0, hence TakeOnlyBox(0). A database with no types
// gets a different message.
TEST_F(DatabaseAccess, SetDataCountReportsABadTypeWithoutTheFlag) {
    Database user = MakeDatabase(kUserDatabase);
    user.SetDataCount(4, 1);
    EXPECT_EQ(TakeOnlyBox(0).line1, "Type4 does not exist in this DB, please check that the right DB is targeted");
    Database empty;
    empty.types.clear();
    empty.SetDataCount(0, 1);
    EXPECT_EQ(TakeOnlyBox(0).line1.rfind("Type0 does not exist in this DB. The DB information itself", 0), 0u);
}

// New types and definitions are default-constructed, and cutting back keeps type 0 as it was.
TEST_F(DatabaseAccess, SetTypeCountAddsFreshTypesAndCuts) {
    Database user = MakeDatabase(kUserDatabase);
    user.SetTypeCount(3);
    ASSERT_EQ(user.types.size(), 3u);
    ASSERT_EQ(user.definitions.size(), 3u);
    EXPECT_EQ(user.types[2], DatabaseTypeData());
    EXPECT_EQ(user.definitions[2], DatabaseTypeDef());
    user.SetTypeCount(1);
    EXPECT_EQ(user.types.size(), 1u);
    EXPECT_EQ(user.definitions.size(), 1u);
    EXPECT_EQ(user.types[0], HeroType());
    ExpectNoBox();
}

// ResetEntry is static and works on the global ChangeableDatabase: datum 2 gets the defaults,
// while datum 1 keeps 10 and 11.
TEST_F(DatabaseAccess, ResetEntryRestoresTheDefaultsOfTheChangeableDatabase) {
    ChangeableDatabase = MakeDatabase(kChangeableDatabase);
    Database::ResetEntry(0, 2);
    EXPECT_EQ(ChangeableDatabase.types[0].data[2].numbers, (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(ChangeableDatabase.types[0].data[2].strings, std::vector<std::string>{""});
    EXPECT_EQ(ChangeableDatabase.types[0].data[1].numbers, (std::vector<int32_t>{10, 11}));

    // With one type, a negative type and a datum past the end both show nothing.
    Database::ResetEntry(-1, 0);
    Database::ResetEntry(0, 9);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    // With twenty types, ResetEntry(99, -1) shows one box for the type and one for the negative
    // datum, without setting the flag.
    ChangeableDatabase = MakeDatabase(kChangeableDatabase, 20);
    Database::ResetEntry(99, -1);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 2u);
    EXPECT_EQ(recorder.ErrorBoxes()[0].line1, "DB init: the type number 99 to initialize does not exist");
    EXPECT_EQ(recorder.ErrorBoxes()[1].line1, "DB init: the data number -1 to initialize is negative");
    EXPECT_EQ(DatabaseAccessErrorFlag, 0);
}

// Inserting 2 at position 10 of 4 data first grows the type to 10 and then inserts, giving 12,
// while data names grow only to 10. A later insert at 1 shifts the old datum 1 to 2.
TEST_F(DatabaseAccess, InsertEntriesGrowsUpToThePositionAndStaysWithinTenThousand) {
    ChangeableDatabase = MakeDatabase(kChangeableDatabase);
    ChangeableDatabase.SetDataCount(0, 4);
    ASSERT_TRUE(Database::InsertEntries(0, 10, 2));
    ASSERT_EQ(ChangeableDatabase.GetDataCount(0), 12);
    EXPECT_EQ(ChangeableDatabase.types[0].data[10].numbers, (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(ChangeableDatabase.definitions[0].dataNames.size(), 10u);

    ASSERT_TRUE(Database::InsertEntries(0, 1, 1));
    EXPECT_EQ(ChangeableDatabase.types[0].data[2].numbers, (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(ChangeableDatabase.types[0].data[1].numbers, (std::vector<int32_t>{7, 9}));

    // The total may reach 10000 but not pass it: 9995 + 5 fits and 9995 + 6 does not.
    ChangeableDatabase.SetDataCount(0, 9995);
    EXPECT_FALSE(Database::InsertEntries(0, 0, 6));
    EXPECT_TRUE(Database::InsertEntries(0, 0, 5));
    EXPECT_EQ(ChangeableDatabase.GetDataCount(0), 10000);
    // Growing to a far position would pass ten thousand as well.
    ChangeableDatabase.SetDataCount(0, 4);
    // A far position, a negative position and a missing type are all refused, and none of them
    // changes the count of 4.
    EXPECT_FALSE(Database::InsertEntries(0, 2000000000, 1));
    EXPECT_FALSE(Database::InsertEntries(0, -1, 1));
    EXPECT_FALSE(Database::InsertEntries(1, 0, 1));
    EXPECT_EQ(ChangeableDatabase.GetDataCount(0), 4);
}

// Removing 2 from position 1 of five leaves hero3 at 1, while data names keep 5. A count past the
// end removes only what is there, here 1 of 3. A start at the end, a bad type or a negative count
// each return false.
TEST_F(DatabaseAccess, RemoveEntriesRemovesWhatExists) {
    ChangeableDatabase = MakeDatabase(kChangeableDatabase);
    ASSERT_TRUE(Database::RemoveEntries(0, 1, 2));
    ASSERT_EQ(ChangeableDatabase.GetDataCount(0), 3);
    EXPECT_EQ(ChangeableDatabase.GetText(0, 1, 1), "hero3");
    EXPECT_EQ(ChangeableDatabase.definitions[0].dataNames.size(), 5u);
    EXPECT_TRUE(Database::RemoveEntries(0, 2, 100));
    EXPECT_EQ(ChangeableDatabase.GetDataCount(0), 2);
    EXPECT_FALSE(Database::RemoveEntries(0, 2, 1));
    EXPECT_FALSE(Database::RemoveEntries(3, 0, 1));
    EXPECT_FALSE(Database::RemoveEntries(0, 0, -1));
}

} // namespace
