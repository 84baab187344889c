/*
 * Tests how a Database writes itself into a save block through a SaveCursor and how ReadSaveBlock
 * rebuilds it. The definitions are taken from the changeable database's project file, and an older
 * save is widened with the game's initial item classes and defaults. A write with measureOnly set
 * only advances the position, which the real write must match. After a write, the position must be
 * reset to 0 before the same cursor is read. The fixture restores the two initial lists that the
 * tests overwrite.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "game/data/database.h"
#include "game/data/save_cursor.h"
#include "loader_fixture.h"
#include "support/database_writer.h"

namespace {

// Gives every item the name "item" and the single data name "d0". The defaults are padded with
// zeros, or cut, to the item count.
DatabaseTypeDef BlockDefinition(const std::string &name, size_t items, std::vector<int32_t> defaults = {}) {
    DatabaseTypeDef definition;
    definition.name = name;
    definition.itemNames.assign(items, "item");
    definition.dataNames = {"d0"};
    definition.itemSpecialStrings.assign(items, "");
    definition.itemChoiceTexts.assign(items, {});
    definition.itemChoiceValues.assign(items, {});
    defaults.resize(items, 0);
    definition.itemDefaults = std::move(defaults);
    return definition;
}

DatabaseTypeData Type(std::vector<int32_t> kinds, std::vector<DatabaseEntry> data) {
    DatabaseTypeData type;
    type.itemKinds = std::move(kinds);
    type.data = std::move(data);
    return type;
}

class DatabaseSaveBlock : public LoaderTest {
protected:
    // Puts back the initial item lists that OlderSaveGainsTheGamesNewTypesAndItems replaces.
    ~DatabaseSaveBlock() override {
        InitialItemClasses = savedClasses;
        InitialItemDefaults = savedDefaults;
    }
    // The game's changeable database definitions on disk.
    void WriteDefinitions(const std::vector<DatabaseTypeDef> &definitions) {
        Write("BasicData/CDataBase.project", BuildDatabaseProject(definitions));
    }
    const std::vector<std::vector<int32_t>> savedClasses = InitialItemClasses;
    const std::vector<std::vector<int32_t>> savedDefaults = InitialItemDefaults;
};

TEST_F(DatabaseSaveBlock, RoundTripsValuesAndLeadsEachTypeWithMinusTwo) {
    WriteDefinitions({BlockDefinition("A", 3), BlockDefinition("B", 1)});
    Database saved;
    saved.types = {Type({1000, 2000, 1001}, {DatabaseEntry{{1, -2}, {"剣"}}, DatabaseEntry{{300000, 4}, {""}}}),
                   Type({2000}, {DatabaseEntry{{}, {"x"}}})};
    saved.types[1].dataNameSource = 1;
    saved.types[0].layoutCode = -1;

    // A measure pass writes no bytes, but its position must equal the size of the real block.
    SaveCursor measure;
    measure.measureOnly = true;
    saved.WriteSaveBlock(measure);
    SaveCursor cursor;
    saved.WriteSaveBlock(cursor);
    EXPECT_EQ(measure.position, cursor.buffer.size());
    EXPECT_EQ(cursor.buffer[0], 111);
    // Writing replaces type 0's layoutCode of -1 with -2 in the database being saved, not only in
    // the block.
    EXPECT_EQ(saved.types[0].layoutCode, -2);

    cursor.position = 0;
    Database read;
    // The read consumes exactly the bytes written, with no overflow. The definitions come from the
    // file, not the block, which is why "B" is found.
    ASSERT_TRUE(read.ReadSaveBlock(cursor, true));
    EXPECT_FALSE(cursor.overflow);
    EXPECT_EQ(cursor.position, cursor.buffer.size());
    EXPECT_EQ(read.types, saved.types);
    EXPECT_EQ(read.definitions.size(), 2u);
    EXPECT_EQ(read.definitions[1].name, "B");
}

// Reads of save blocks keep the definitions between them, but never past a
// change of the file: each read sees the file as it is.
TEST_F(DatabaseSaveBlock, EachReadTakesTheDefinitionsAsTheFileNowHasThem) {
    Database saved;
    saved.types = {Type({1000}, {DatabaseEntry{{7}, {}}})};
    SaveCursor block;
    saved.WriteSaveBlock(block);
    // Each call copies the block and reads it from position 0, so every read sees the same bytes;
    // only the file changes between calls.
    const auto readNames = [&] {
        SaveCursor cursor = block;
        cursor.position = 0;
        Database read;
        EXPECT_TRUE(read.ReadSaveBlock(cursor, true));
        std::vector<std::string> names;
        for (const DatabaseTypeDef &definition : read.definitions) {
            names.push_back(definition.name);
        }
        return names;
    };
    WriteDefinitions({BlockDefinition("A", 3), BlockDefinition("B", 1)});
    const std::vector<std::string> first = readNames();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "A");
    EXPECT_EQ(first[1], "B");
    EXPECT_EQ(readNames(), first);
    // After the file changes, the next read drops the old names instead of keeping what an earlier
    // read found.
    WriteDefinitions({BlockDefinition("Changed", 2)});
    const std::vector<std::string> changed = readNames();
    ASSERT_GE(changed.size(), 1u);
    EXPECT_EQ(changed[0], "Changed");
    EXPECT_EQ(std::count(changed.begin(), changed.end(), "B"), 0);
    EXPECT_EQ(readNames(), changed);
}

TEST_F(DatabaseSaveBlock, OlderSaveGainsTheGamesNewTypesAndItems) {
    // The save holds 3 types; the game now has 5, and type 1 grew from 4 to 6
    // items (a number with default 9 and a string).
    WriteDefinitions({BlockDefinition("T0", 1), BlockDefinition("T1", 6, {0, 0, 0, 0, 9, 0}), BlockDefinition("T2", 1),
                      BlockDefinition("T3", 1), BlockDefinition("T4", 1)});
    // Class 1 marks a number item and class 2 a string item. The saved type 1 has three numbers
    // and one string, so the two new items add number kind 1003 with default 9 and string kind
    // 2001 to each datum. Types 3 and 4 are added with one datum each.
    InitialItemClasses = {{2}, {1, 1, 2, 1, 1, 2}, {2}, {2}, {2}};
    InitialItemDefaults = {{0}, {0, 0, 0, 0, 9, 0}, {0}, {0}, {0}};
    Database saved;
    saved.types = {Type({2000}, {DatabaseEntry{{}, {"a"}}}),
                   Type({1000, 1001, 2000, 1002}, {DatabaseEntry{{1, 2, 3}, {"s0"}}, DatabaseEntry{{4, 5, 6}, {"s1"}}}),
                   Type({2000}, {DatabaseEntry{{}, {"c"}}})};
    SaveCursor cursor;
    saved.WriteSaveBlock(cursor);
    cursor.position = 0;

    Database read;
    ASSERT_TRUE(read.ReadSaveBlock(cursor, true));
    ASSERT_EQ(read.types.size(), 5u);
    EXPECT_EQ(read.definitions[3].name, "T3");
    EXPECT_EQ(read.types[4].data.size(), 1u);
    EXPECT_EQ(read.types[1].itemKinds, (std::vector<int32_t>{1000, 1001, 2000, 1002, 1003, 2001}));
    for (size_t d = 0; d < 2; ++d) {
        EXPECT_EQ(read.types[1].data[d].numbers.size(), 4u);
        EXPECT_EQ(read.types[1].data[d].numbers[3], 9);
        EXPECT_EQ(read.types[1].data[d].strings.size(), 2u);
    }
    EXPECT_EQ(read.types[1].data[1].numbers[0], 4);
    EXPECT_EQ(read.types[1].data[1].strings[0], "s1");
}

TEST_F(DatabaseSaveBlock, ExtendingWithAShortDefaultsListGivesZero) {
    Database database;
    database.types = {Type({1000}, {DatabaseEntry{{7}, {}}})};
    database.definitions = {BlockDefinition("T", 1)};
    // The defaults list holds only index 0, which belongs to the existing item. Items 1 and 2 find
    // no default and take 0, while the stored 7 stays.
    database.ExtendTypeItems(0, {1, 1, 1}, 3, {5});
    EXPECT_EQ(database.types[0].data[0].numbers, (std::vector<int32_t>{7, 0, 0}));
    EXPECT_EQ(database.definitions[0].itemNames.size(), 3u);
}

TEST_F(DatabaseSaveBlock, ShortOrEmptyBlocksAreReported) {
    WriteDefinitions({BlockDefinition("A", 1)});
    Database saved;
    saved.types = {Type({1000, 2000}, {DatabaseEntry{{1}, {"abc"}}, DatabaseEntry{{2}, {"def"}}})};
    SaveCursor full;
    saved.WriteSaveBlock(full);
    // Every prefix shorter than the whole block sets overflow. The read still returns true once at
    // least 5 bytes are present, and no report is asked for.
    for (size_t length = 0; length < full.buffer.size(); ++length) {
        SaveCursor cursor;
        cursor.buffer.assign(full.buffer.begin(), full.buffer.begin() + static_cast<std::ptrdiff_t>(length));
        Database read;
        const bool result = read.ReadSaveBlock(cursor, false);
        EXPECT_TRUE(cursor.overflow) << length;
        EXPECT_EQ(result, length >= 5) << length;
    }
    // A block without types: with the report asked for, a box and false; the
    // database keeps what it had.
    SaveCursor empty;
    Database().WriteSaveBlock(empty);
    empty.position = 0;
    Database kept;
    kept.types = saved.types;
    // With the report asked for, an empty block gives false and one error box, and the types
    // already held stay as they were.
    EXPECT_FALSE(kept.ReadSaveBlock(empty, true));
    EXPECT_EQ(kept.types, saved.types);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
}

} // namespace
