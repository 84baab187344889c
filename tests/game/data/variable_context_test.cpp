/*
 * Checks VariableContext, which maps an integer code to a place to read or write: literals, map
 * self variables, number blocks, string variables, common-event self slots, character fields,
 * system values and database cells, each chosen by the code's range. The VariableTest fixture
 * gives fake services, a system state, an error-box recorder and a system database that sizes
 * block 0 at 100 entries, spare block 1 at 0 and spare block 2 at 20. Each test drives SetNumber,
 * SetString, GetNumber and GetString, then checks the stores, the fake characters or the recorded
 * boxes. TakeOnlyBox demands exactly one box per fault and clears the record for the next step.
 */
#include "game/data/variable_context.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "game/shell/game_runtime.h"
#include "variable_fixture.h"

namespace {

using Variables = VariableTest;

// A character that gives every member of the table but Refresh.
class CharacterWithoutRefresh : public VariableCharacter {
public:
    // These members are declared and never defined, because the class is only inspected by a type
    // trait and never built; Refresh is left out so that it stays pure virtual.
    int32_t HalfTileX() const override;
    int32_t HalfTileY() const override;
    void SetHalfTileX(int32_t value) override;
    void SetHalfTileY(int32_t value) override;
    int32_t Height() const override;
    void SetHeight(int32_t value) override;
    bool GetShadow(uint8_t *shadow) const override;
    void SetShadow(uint8_t shadow) override;
    int32_t Direction() const override;
    void SetDirection(int16_t direction) override;
    bool HasDiagonalFrames() const override;
    int32_t PixelOffsetX() const override;
    int32_t PixelOffsetY() const override;
    void MoveByPixels(int32_t dx, int32_t dy) override;
    std::string GraphicName() const override;
    void SetGraphicName(const std::string &name) override;
};

// The character table has no silent defaults: an implementation that does
// not say what Refresh does cannot be made.
TEST(VariableCharacterTable, EveryMemberIsTheImplementationsToGive) {
    // Being abstract with every other listed member overridden shows that Refresh has no default
    // body in VariableCharacter.
    EXPECT_TRUE(std::is_abstract_v<CharacterWithoutRefresh>);
}

TEST_F(Variables, NumberReadsOfEachRange) {
    variables.SetNumber(1000123, 77);
    variables.SetNumber(2000005, 55);
    variables.SetNumber(2200019, 219);
    variables.SetNumber(15000310, 310);
    services.events[4].halfX = 7;
    state.spareNumber = 9;
    // The writes above may not raise boxes, but clearing here makes the final check cover only the
    // reads in the table.
    recorder.Clear();
    struct Case {
        int32_t code;
        int32_t expected;
    };
    // The expected values come from the writes above, for example 9100040 reads event 4's
    // half-tile x of 7 and halves it to 3, and 9000000 reads state.spareNumber.
    const Case cases[] = {
        {-5, -5},         // literal
        {999999, 999999}, // literal
        {1000123, 77},    // self variable 3 of event 12
        {1000124, 0},     // a value never written
        {1000000, 0},     // self variable 0 of event 0
        {1600001, 0},     // this common event's range names nothing here
        {2000005, 55},    // normal variable 5
        {2000100, 0},     // beyond the normal block
        {2200019, 219},   // spare variable 2, index 19
        {4000000, 0},     // names nothing
        {8000000, 0},     // random 0..0
        {9000000, 9},     // system variable 0
        {9100040, 3},     // event 4, map x: half tile 7 / 2
        {9100042, 7},     // event 4, precise x
        {9100050, 0},     // no event 5
        {9190000, 0},     // this event's fields name nothing here
        {9900001, 0},     // a system string read as a number
        {15000310, 310},  // common event 3, self variable 10
        {15000305, 0},    // a self string slot read as a number
        {15900010, 0},    // common event 9000 does not exist
        {1200000000, 0},  // no database in this range
    };
    for (const Case &c : cases) {
        EXPECT_EQ(variables.GetNumber(c.code), c.expected) << c.code;
    }
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

// Code 8000009 asks for a random number from 0 to 9; 200 draws check that no draw falls outside
// that range.
TEST_F(Variables, RandomCodeStaysInItsRange) {
    for (int i = 0; i < 200; ++i) {
        const int32_t value = variables.GetNumber(8000009);
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 9);
    }
}

// Writing self variable 3 of event 12 on map 3 sizes each level just far enough for it: 4 maps (0
// to 3), 13 events (0 to 12) and 4 slots (0 to 3).
TEST_F(Variables, SelfVariableWriteGrowsEachLevel) {
    services.mapNumber = 3;
    variables.SetNumber(1000123, 41);
    ASSERT_EQ(variables.mapSelfVariables.size(), 4u);
    ASSERT_EQ(variables.mapSelfVariables[3].size(), 13u);
    EXPECT_EQ(variables.mapSelfVariables[3][12].size(), 4u);
    EXPECT_EQ(variables.GetNumber(1000123), 41);
    EXPECT_EQ(variables.GetNumber(1000124), 0);
    services.mapNumber = 2;
    // Self variables are kept per map, so the same code on map 2 reads a different, unwritten
    // slot.
    EXPECT_EQ(variables.GetNumber(1000123), 0);
}

TEST_F(Variables, OneShotMapServesOnlyTheNextNumberAccess) {
    services.mapNumber = 1;
    variables.SetNumber(1000010, 5); // map 1
    // oneShotMap redirects only the next map self-variable access to map 7; afterwards codes
    // resolve against services.mapNumber again.
    variables.oneShotMap = 7;
    variables.SetNumber(1000010, 70); // map 7
    variables.oneShotMap = 7;
    EXPECT_EQ(variables.GetNumber(1000010), 70);
    // The earlier read used map 7 and cleared the redirect, so this read returns map 1's 5.
    EXPECT_EQ(variables.GetNumber(1000010), 5);
    // A system-variable read in between also clears it.
    variables.oneShotMap = 7;
    variables.GetNumber(9000000);
    EXPECT_EQ(variables.GetNumber(1000010), 5);
    // A string read leaves it; a string write clears it.
    variables.oneShotMap = 7;
    variables.GetString(3000000);
    EXPECT_EQ(variables.oneShotMap, 7);
    variables.SetString(3000000, nullptr, "x");
    // A value of -1 means no redirect is pending.
    EXPECT_EQ(variables.oneShotMap, -1);
}

TEST_F(Variables, NumberBlockBoundsShowTheSizeMessage) {
    // Block 0 holds 100 entries from the fixture, so index 99 is the last that can be written
    // without a box.
    variables.SetNumber(2000099, 1);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
    variables.SetNumber(2000100, 1);
    RecordedErrorBox box = TakeOnlyBox();
    EXPECT_EQ(box.line1, kLocation);
    // The message asks for 101 entries, one more than the failing index 100 needs.
    EXPECT_EQ(box.line2, "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを101個に増やしてください");
    EXPECT_EQ(box.line3, "2000100");
    EXPECT_TRUE(box.flush);
    EXPECT_EQ(variables.GetNumber(2000100), 0);
    // A failed write leaves the block at its sized length instead of growing it.
    EXPECT_EQ(variables.numberBlocks[0].size(), 100u);

    variables.SetNumber(2100000, 1); // spare block 1 has no entries
    box = TakeOnlyBox();
    EXPECT_EQ(box.line2, "エラー：以下の変数の保存領域が確保されていません、予備変数1のサイズを1個に増やしてください");
    EXPECT_EQ(box.line3, "2100000");
}

TEST_F(Variables, StringVariables) {
    // Reading a string code as a number raises a box and yields -1.
    EXPECT_EQ(variables.GetNumber(3000005), -1);
    RecordedErrorBox box = TakeOnlyBox();
    EXPECT_EQ(box.line1, "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000005");
    EXPECT_EQ(box.line2, kLocation);
    // An unwritten string variable reads as empty without raising a box.
    EXPECT_EQ(variables.GetString(3000005), "");
    variables.SetString(3000005, nullptr, "名前");
    // Writing index 5 grows the list to 6 entries.
    EXPECT_EQ(variables.stringVariables.size(), 6u);
    EXPECT_EQ(variables.GetString(3000005), "名前");
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(Variables, CommonEventSelfSlots) {
    // Within a common event's self slots, these tests treat slots 5 to 9 as strings and slots 0 to
    // 4 and 10 upward as numbers.
    variables.SetString(15000305, nullptr, "self five");
    EXPECT_EQ(variables.GetNumber(15000305), 0);
    EXPECT_EQ(variables.GetString(15000305), "self five");
    EXPECT_EQ(variables.GetString(15000309), "");
    variables.SetNumber(15000310, 12);
    EXPECT_EQ(variables.GetNumber(15000310), 12);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    variables.SetString(15000303, nullptr, "x");
    RecordedErrorBox box = TakeOnlyBox();
    EXPECT_EQ(box.line1, "文字列をコモンセルフの整数域に代入しようとしました");
    EXPECT_EQ(box.line3, "格納先 15000303");

    variables.SetNumber(15000306, 1);
    box = TakeOnlyBox();
    EXPECT_EQ(box.line1, "整数をコモンセルフの文字列域に代入しようとしました");
    EXPECT_EQ(box.line3, "15000306");

    // A string write beyond the loaded common events creates its entry; a number write does not.
    variables.SetString(15000705, nullptr, "late");
    // Writing common event 7 grows the string list to 8 entries (events 0 to 7), while the number
    // write to the same event leaves the number list at the fixture's 5 events.
    EXPECT_EQ(variables.commonSelfStrings.size(), 8u);
    variables.SetNumber(15000710, 1);
    EXPECT_EQ(variables.commonSelfNumbers.size(), 5u);
}

TEST_F(Variables, OldCommonSelfRangeIsRefused) {
    EXPECT_EQ(variables.GetNumber(1500000), 0);
    EXPECT_EQ(TakeOnlyBox().line1, "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません");
    // A string read in the old range gives the error text and also raises one box, which the next
    // line clears.
    EXPECT_EQ(variables.GetString(1599999), "<<ERROR>>");
    TakeOnlyBox();
    variables.SetString(1500001, nullptr, "x");
    EXPECT_EQ(TakeOnlyBox().line1, "格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません");
    // A number write to the old range differs from the string write: it neither stores nor
    // reports.
    variables.SetNumber(1500001, 1); // ignored silently
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(Variables, StringIntoANumberPlaceIsReported) {
    variables.SetString(2000001, nullptr, "abc");
    const RecordedErrorBox box = TakeOnlyBox();
    EXPECT_EQ(box.line1,
              "格納先 2000001 代入値「abc」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました");
    EXPECT_EQ(box.line2, kLocation);
    // After the report, literal 5 and the normal variable 2000001 both read as the error text when
    // asked for as strings.
    EXPECT_EQ(variables.GetString(5), "<<ERROR>>");
    EXPECT_EQ(variables.GetString(2000001), "<<ERROR>>");
}

TEST_F(Variables, DatabaseCells) {
    // User database type 2: number item 0, string item 1, three data.
    const Database saved = [] {
        Database copy;
        copy.kind = UserDatabase.kind;
        copy.types = UserDatabase.types;
        copy.definitions = UserDatabase.definitions;
        return copy;
    }();
    UserDatabase.kind = kUserDatabase;
    UserDatabase.SetTypeCount(3);
    UserDatabase.types[2].itemKinds = {1000, 2000};
    UserDatabase.definitions[2].itemDefaults = {0, 0};
    UserDatabase.SetDataCount(2, 3);

    // Code 1002000201 below follows the same layout: type 2, data 2, item 1.
    variables.SetNumber(1002000100, 64); // type 2, data 1, item 0
    EXPECT_EQ(variables.GetNumber(1002000100), 64);
    variables.SetString(1002000201, nullptr, "text");
    EXPECT_EQ(variables.GetString(1002000201), "text");
    EXPECT_TRUE(IsNumberVariableCode(1002000100));
    EXPECT_FALSE(IsNumberVariableCode(1002000101));
    EXPECT_NE(variables.GetNumberSlot(1002000100, -1), nullptr);
    // A write beyond the data count grows the type.
    variables.SetNumber(1002000900, 9);
    EXPECT_EQ(UserDatabase.GetDataCount(2), 10);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());

    variables.SetNumber(1002000101, 5);
    RecordedErrorBox box = TakeOnlyBox();
    EXPECT_EQ(box.line1, "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
    EXPECT_EQ(box.line3, "格納先 1002000101");
    variables.SetString(1002000100, nullptr, "x");
    EXPECT_EQ(TakeOnlyBox().line1, "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました");

    // Codes of 1200000000 and above name no database, so the write is refused with a box.
    variables.SetNumber(1200000000, 3);
    box = TakeOnlyBox();
    EXPECT_EQ(box.line1, "格納先 1200000000 代入値 3  変数処理:エラー、代入できません");

    UserDatabase.types = saved.types;
    UserDatabase.definitions = saved.definitions;
    UserDatabase.kind = saved.kind;
}

TEST_F(Variables, CharacterFields) {
    FakeCharacter &event = services.events[5];
    event.halfX = -3;
    event.shadows = {4};
    event.offsetX = 3;
    // Party index 0 is the hero; followers are reached through codes 9180010, 9180020 and 9180030,
    // where the tens digit picks the member.
    services.party.resize(3); // the hero and two followers
    services.party[1].halfX = 9;
    // Field 0 of event 5 turns the half-tile x into whole tiles by integer division.
    EXPECT_EQ(variables.GetNumber(9100050), -1); // -3 / 2 rounds toward zero
    EXPECT_EQ(variables.GetNumber(9100055), 4);
    EXPECT_EQ(variables.GetNumber(9180010), 4);  // follower 1 map x
    EXPECT_EQ(variables.GetNumber(9180020), 0);  // follower 2 stands at 0
    EXPECT_EQ(variables.GetNumber(9180030), -1); // follower 3 is beyond a party of two
    event.shadows.clear();
    // With no shadow given, GetShadow fails and the field reads as 0.
    EXPECT_EQ(variables.GetNumber(9100055), 0);

    variables.SetNumber(9100050, 6); // x in tiles
    // The reverse of the read: 6 tiles are stored as 12 half tiles.
    EXPECT_EQ(event.halfX, 12);
    variables.SetNumber(9100057, 10); // pixel offset x from 3 to 10
    EXPECT_EQ(event.offsetX, 10);
    variables.SetNumber(9180005, 300); // hero shadow: low 8 bits, kept in the system state
    // 300 keeps only its low 8 bits in the character, 300 - 256 = 44, while the system state keeps
    // the whole 300.
    EXPECT_EQ(services.party[0].shadows[0], 44);
    EXPECT_EQ(state.heroShadow, 300);
    variables.SetNumber(9180025, 6);
    // Follower 2's shadow is kept at index 1 of followerShadows.
    EXPECT_EQ(state.followerShadows[1], 6);

    variables.SetString(9100059, nullptr, "img/ev.png");
    EXPECT_EQ(event.graphic, "img/ev.png");
    EXPECT_TRUE(GameRuntime.spriteRefresh);
    // The flag is a global, so it is reset here to keep other tests from seeing it set.
    GameRuntime.spriteRefresh = false;
    EXPECT_EQ(variables.GetString(9180009), "");
    EXPECT_EQ(variables.GetString(9100099), "<<ERROR>>"); // no event 9
}

TEST_F(Variables, DirectionWritesFollowTheGraphic) {
    struct Case {
        int32_t code;
        bool diagonal;
        int32_t value;
        int32_t expected;
    };
    services.events[5];
    const Case cases[] = {
        {9180006, false, 7, 8}, // hero without diagonal frames
        {9180006, false, 3, 2}, {9180006, false, 5, 2}, {9180006, true, 7, 7},  {9180006, true, 5, 2},
        {9180006, true, 12, 9}, {9180006, true, -4, 1}, {9100056, false, 7, 2}, // a map event turns 7 and 9 to 2
        {9100056, true, 7, 7},  {9100056, true, 5, 2},
    };
    for (const Case &c : cases) {
        // Codes from 9180000 upward address the party and here pick the hero; lower codes pick map
        // event 5.
        FakeCharacter &character = c.code >= 9180000 ? services.party[0] : services.events[5];
        character.diagonal = c.diagonal;
        variables.SetNumber(c.code, c.value);
        // In these cases a hero without diagonal frames turns 7 into 8 and 3 into 2, a map event
        // turns 7 into 2, and with diagonal frames 12 becomes 9 and -4 becomes 1.
        EXPECT_EQ(character.direction, c.expected) << c.code << " " << c.value;
    }
    // Three cases address the map event, and each of their writes calls Refresh once.
    EXPECT_EQ(services.events[5].refreshes, 3); // a map event chooses its page first
}

TEST_F(Variables, IsNumberVariableCodeTable) {
    const std::pair<int32_t, bool> cases[] = {
        {0, true},         {-7, true},       {1600004, true},  {1600007, false},   {3000000, false},
        {3999999, false},  {9100009, false}, {9180019, false}, {9100008, true},    {9900000, false},
        {15000305, false}, {15000310, true}, {9000010, true},  {1250000000, true},
    };
    // The table mixes literals, common-event self slots, character fields and system strings, and
    // codes past the database range count as numbers.
    for (const auto &[code, expected] : cases) {
        EXPECT_EQ(IsNumberVariableCode(code), expected) << code;
    }
}

TEST_F(Variables, NumberSlotsPointAtTheStore) {
    // The returned pointer is the stored integer itself, so writing through it changes what
    // GetNumber reads.
    int32_t *block = variables.GetNumberSlot(2000042, -1);
    ASSERT_NE(block, nullptr);
    *block = 8;
    EXPECT_EQ(variables.GetNumber(2000042), 8);
    EXPECT_EQ(variables.GetNumberSlot(2000100, -1), nullptr);
    // Code 1600010 is relative to a running common event; with -1 there is none, and with 2 it
    // resolves to event 2's slot 10.
    EXPECT_EQ(variables.GetNumberSlot(1600010, -1), nullptr);
    EXPECT_EQ(variables.GetNumberSlot(1600010, 2), &variables.commonSelfNumbers[2][10]);
    EXPECT_EQ(variables.GetNumberSlot(1600006, 2), nullptr);
    // The absolute form names common event 4 and ignores the passed event number.
    EXPECT_EQ(variables.GetNumberSlot(15000410, 0), &variables.commonSelfNumbers[4][10]);
    EXPECT_EQ(variables.GetNumberSlot(1000001, 0), nullptr);
    EXPECT_EQ(variables.GetNumberSlot(9000001, 0), nullptr);
}

TEST_F(Variables, ReaderForConditionsReadsThroughTheContext) {
    variables.SetNumber(2000003, 12);
    // The reader calls back into the context on each read, so the later write to 13 is seen by the
    // second condition check.
    const VariableNumberReader read = NumberReaderOf(variables);
    EXPECT_EQ(read(2000003), 12);
    CommonEvents[1].trigger = 0x02 | (2 << 4); // parallel while equal
    CommonEvents[1].conditionCode = 2000003;
    CommonEvents[1].conditionConstant = 12;
    EXPECT_TRUE(CommonEvents[1].CheckRunCondition(1, read));
    variables.SetNumber(2000003, 13);
    EXPECT_FALSE(CommonEvents[1].CheckRunCondition(1, read));
}

} // namespace
