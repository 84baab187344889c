/*
 * Checks the VariableContext save block: WriteSaveBlock fills a SaveCursor and ReadSaveBlock
 * restores it, with a flag that says whether the saved random state comes back too. Written gives
 * a cursor rewound for reading, ListsOf snapshots every store so a whole read can be compared at
 * once, and Fill puts a value in each store, including a 40,000-character string. The tests cover
 * the round trip, a measure-only pass, resizing against the current database sizes, refusal of
 * truncated or badly counted blocks with nothing changed, and the older 16-bit string record
 * decoded through the game's code page.
 */
#include <gtest/gtest.h>

#include "game/data/text_encoding.h"
#include "variable_fixture.h"

namespace {

using VariableSaveBlock = VariableTest;

SaveCursor Written(const VariableContext &context) {
    SaveCursor cursor;
    context.WriteSaveBlock(cursor);
    // The write leaves position at the end, so it is rewound for reading.
    cursor.position = 0;
    return cursor;
}

// Every list of the context, for before-and-after comparisons.
struct Lists {
    std::vector<std::vector<std::vector<int32_t>>> selfVariables;
    std::vector<std::vector<int32_t>> blocks;
    std::vector<std::string> strings;
    std::vector<std::vector<int32_t>> selfNumbers;
    std::vector<std::vector<std::string>> selfStrings;
    bool operator==(const Lists &) const = default;
};

Lists ListsOf(const VariableContext &c) {
    return {c.mapSelfVariables, c.numberBlocks, c.stringVariables, c.commonSelfNumbers, c.commonSelfStrings};
}

void Fill(VariableContext &context) {
    context.SetNumber(1000123, 5);
    context.SetNumber(2000007, -70);
    context.SetNumber(2200019, 219);
    context.SetString(3000002, nullptr, "二番");
    context.SetString(3000003, nullptr, std::string(40000, 'w'));
    context.SetNumber(15000499, 499);
    context.SetString(15000109, nullptr, "self");
}

TEST_F(VariableSaveBlock, RoundTripsAndRestoresTheRandomState) {
    Fill(variables);
    services.randomState = 4242;
    SaveCursor cursor = Written(variables);
    const size_t size = cursor.buffer.size();

    SaveCursor measure;
    // In measure-only mode the cursor only counts bytes: its final position must equal the real
    // block's size while its buffer stays empty.
    measure.measureOnly = true;
    variables.WriteSaveBlock(measure);
    EXPECT_EQ(measure.position, size);
    EXPECT_TRUE(measure.buffer.empty());

    services.randomState = 1;
    VariableContext copy(&state);
    ASSERT_TRUE(copy.ReadSaveBlock(cursor, false));
    // With the flag false the saved random state of 4242 is not applied, so the current value of 1
    // stays.
    EXPECT_EQ(services.randomState, 1u);
    EXPECT_EQ(ListsOf(copy), ListsOf(variables));
    EXPECT_EQ(copy.GetString(3000003).size(), 40000u);
    // The read must use every byte of the block and no more.
    EXPECT_EQ(cursor.position, size);

    cursor.position = 0;
    ASSERT_TRUE(copy.ReadSaveBlock(cursor, true));
    EXPECT_EQ(services.randomState, 4242u);
}

TEST_F(VariableSaveBlock, EmptySelfVariablesEmptyTheStore) {
    VariableContext empty(&state);
    SaveCursor cursor = Written(empty);
    Fill(variables);
    ASSERT_TRUE(variables.ReadSaveBlock(cursor, false));
    EXPECT_TRUE(variables.mapSelfVariables.empty());
}

TEST_F(VariableSaveBlock, ListsKeepOrGrowToTheirSizes) {
    // A save made with block 0 of 50 and 300 values, 4 strings and 3 common events.
    SystemDatabase.SetDataCount(14, 50);
    ResizeCommonEventList(3);
    VariableContext small(&state);
    small.SetNumber(2000049, 49);
    small.SetString(3000003, nullptr, "four");
    small.SetNumber(15000210, 210);
    SaveCursor smallSave = Written(small);
    SystemDatabase.SetDataCount(14, 300);
    VariableContext large(&state);
    large.SetNumber(2000299, 299);
    SaveCursor largeSave = Written(large);

    SystemDatabase.SetDataCount(14, 200);
    ResizeCommonEventList(5);
    VariableContext target(&state);
    target.SetString(3000009, nullptr, "ten");
    target.SetNumber(15000410, 410);
    target.SetString(15000305, nullptr, "kept");
    ASSERT_TRUE(target.ReadSaveBlock(smallSave, false));
    // Block 0 keeps the current size of 200 when the save holds only 50, and grows to 300 for the
    // larger save.
    EXPECT_EQ(target.numberBlocks[0].size(), 200u);
    EXPECT_EQ(target.GetNumber(2000049), 49);
    EXPECT_EQ(target.stringVariables.size(), 10u);
    EXPECT_EQ(target.GetString(3000003), "four");
    // The target's tenth string lies beyond the save's four, so the list keeps its length of 10
    // but that entry is emptied.
    EXPECT_EQ(target.GetString(3000009), "");
    EXPECT_EQ(target.commonSelfNumbers.size(), 5u);
    EXPECT_EQ(target.GetNumber(15000210), 210);
    // Common events 3 and 4, which the 3-event save does not hold, keep their values.
    EXPECT_EQ(target.GetNumber(15000410), 410);
    EXPECT_EQ(target.GetString(15000305), "kept");

    ASSERT_TRUE(target.ReadSaveBlock(largeSave, false));
    EXPECT_EQ(target.numberBlocks[0].size(), 300u);
    EXPECT_EQ(target.GetNumber(2000299), 299);
    // The large save's block replaces the whole block, so the 49 written by the earlier read is
    // gone.
    EXPECT_EQ(target.GetNumber(2000049), 0);
}

TEST_F(VariableSaveBlock, EveryTruncationIsRefusedAndChangesNothing) {
    Fill(variables);
    services.randomState = 99;
    const SaveCursor whole = Written(variables);
    VariableContext target(&state);
    target.SetNumber(2000001, 1);
    const Lists before = ListsOf(target);
    // Every cut of the block, the 40,000-byte text included (in steps there).
    for (size_t length = 0; length < whole.buffer.size(); length += length < 200 ? 1 : 997) {
        SaveCursor cut;
        cut.buffer.assign(whole.buffer.begin(), whole.buffer.begin() + static_cast<std::ptrdiff_t>(length));
        services.randomState = 7;
        EXPECT_FALSE(target.ReadSaveBlock(cut, true)) << length;
        EXPECT_TRUE(cut.overflow) << length;
        // A refused read must not touch the random state even when restoring it is asked for.
        EXPECT_EQ(services.randomState, 7u) << length;
        // ASSERT stops at the first length that changes the target, since every later check would
        // then compare against a changed store.
        ASSERT_EQ(ListsOf(target), before) << length;
    }
}

TEST_F(VariableSaveBlock, BadCountsAreRefusedBeforeAnythingIsSized) {
    struct Case {
        const char *what;
        std::vector<int32_t> numbers;
    };
    // Each list is laid out as the block is read: the random state, the map count, the block
    // count, a block's length, the string count and the common-event count.
    const Case cases[] = {
        {"negative map count", {0, -1}},
        {"huge map count", {0, 0x7FFFFFFF}},
        {"block count above 9,999", {0, 0, 10000}},
        {"block length beyond the data", {0, 0, 1, 1000000}},
        {"negative string count", {0, 0, 0, -3}},
        {"common events above 10,000", {0, 0, 0, 0, 10001}},
    };
    for (const Case &c : cases) {
        SaveCursor cursor;
        for (const int32_t n : c.numbers) {
            cursor.WriteInt32(n);
        }
        cursor.position = 0;
        const Lists before = ListsOf(variables);
        EXPECT_FALSE(variables.ReadSaveBlock(cursor, false)) << c.what;
        EXPECT_TRUE(cursor.overflow) << c.what;
        // A refused count must be caught before any store is resized.
        EXPECT_EQ(ListsOf(variables), before) << c.what;
    }
}

TEST_F(VariableSaveBlock, OlderStringRecordsAndCodePages) {
    // Format 110: 16-bit string lengths; the text in the game's code page.
    SaveCursor cursor;
    cursor.version = 110;
    cursor.utf8 = false;
    cursor.WriteInt32(5);                              // random state
    cursor.WriteInt32(0);                              // maps
    cursor.WriteInt32(0);                              // blocks
    cursor.WriteInt32(1);                              // one string
    const std::string shiftJis("\x93\xfa\x96\x7b", 4); // 日本
    // In this format a string's 16-bit length counts its terminating zero byte, hence size + 1.
    cursor.WriteInt16(static_cast<int16_t>(shiftJis.size() + 1));
    cursor.WriteBytes(shiftJis.data(), shiftJis.size());
    cursor.WriteByte(0);
    cursor.WriteInt32(0); // common-event numbers
    cursor.WriteInt32(0); // common-event strings
    cursor.position = 0;
    const int32_t savedCharset = GameCharset;
    // Charset 1 selects the code page the text is converted from, and it is set only around the
    // read.
    GameCharset = 1;
    ASSERT_TRUE(variables.ReadSaveBlock(cursor, false));
    GameCharset = savedCharset;
    EXPECT_EQ(variables.GetString(3000000), "日本");
    // The whole hand-built block must be consumed, including both common-event counts.
    EXPECT_EQ(cursor.position, cursor.buffer.size());
}

} // namespace
