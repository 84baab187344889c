/*
 * Tests the event record readers by writing pages, commands, move routes and map event definitions
 * with the test writers, reading them back through the cursors and comparing them field by field.
 * The globals DataFileUtf8 and GameCharset decide how text is read, so each test that touches them
 * holds an EncodingGuard that puts them back on leaving scope. Damaged counts and every truncation
 * are checked to make Read return false, with the cursor's overrun flag set, instead of reading
 * past the data. CheckPageConditions is driven by a lambda that maps variable codes to values,
 * with event 12 as the current event.
 */
#include "game/data/event_records.h"

#include <gtest/gtest.h>

#include <map>

#include "game/data/text_encoding.h"
#include "support/data_file_writer.h"
#include "support/event_record_writer.h"

namespace {

// Copies both globals when the guard is declared and writes them back in the destructor, so a test
// that sets them, or stops at a failed ASSERT, leaves them as they were for later tests.
struct EncodingGuard {
    int32_t utf8 = DataFileUtf8;
    int32_t charset = GameCharset;
    ~EncodingGuard() {
        DataFileUtf8 = utf8;
        GameCharset = charset;
    }
};

// Same as Command, with an indent as well; both vectors are moved in rather than copied.
EventCommand IndentedCommand(std::vector<int32_t> arguments, uint8_t indent, std::vector<std::string> strings = {}) {
    EventCommand command;
    command.arguments = std::move(arguments);
    command.indent = indent;
    command.strings = std::move(strings);
    return command;
}

MoveRoute SampleRoute(std::string text) {
    MoveRoute route;
    route.moveType = 1;
    route.animationSpeed = 4;
    route.moveSpeed = 5;
    route.moveFrequency = 6;
    route.characterFlags = 0x91;
    route.routeFlags = 0x05;
    // The third step carries 255 arguments, the most the save form keeps, as the save-form test
    // checks.
    route.commands = {{12, {1, -2, 300000}, ""}, {40, {}, std::move(text)}, {255, std::vector<int32_t>(255, 7), "x"}};
    return route;
}

// Every field gets a value other than its default, so a field the reader skips or misreads makes
// the equality check fail. The commands cover a two-line string with an empty one, a command
// carrying its own move route, 127 arguments with three strings, and a final {0} that AsRead turns
// into the end-of-list code.
EventPage SamplePage(const std::string &moveText) {
    EventPage page;
    page.tileGraphic = 1234;
    page.graphicName = "CharaChip/勇者.png";
    page.direction = 8;
    page.pattern = 2;
    page.opacity = 128;
    page.blendMode = 3;
    page.conditions.trigger = 2;
    page.conditions.conditions[0] = 0x11;
    page.conditions.conditions[1] = 0x61;
    page.conditions.left[0] = 2000000;
    page.conditions.right[0] = -5;
    page.conditions.left[3] = 1100003;
    page.conditions.right[3] = 9190001;
    page.moveRoute = SampleRoute(moveText);
    EventCommand withRoute = IndentedCommand({201, 0, -1}, 1);
    withRoute.moveRoutes.push_back(SampleRoute("second"));
    page.commands = {IndentedCommand({101}, 0, {"こんにちは\n二行目", ""}), withRoute,
                     IndentedCommand(std::vector<int32_t>(127, -7), 2, std::vector<std::string>(3, "s")),
                     IndentedCommand({0}, 0)};
    page.options = {1, 2, 3, 4, 5};
    return page;
}

// What reading gives for a written page: the count as stored and the end-of-list code.
EventPage AsRead(EventPage page) {
    // Needs a non-empty list whose last command has at least one argument; SamplePage's final {0}
    // meets this.
    page.commandCount = static_cast<int32_t>(page.commands.size());
    page.commands.back().arguments[0] = kEndOfCommandList;
    return page;
}

TEST(EventPage, ReadsBackFieldByFieldInEveryEncodingAndScrambleMode) {
    EncodingGuard guard;
    GameCharset = 1;
    const struct {
        const char *name;
        bool utf8;
        int scrambleMode; // 0 plain; 1 and 2 over the whole record from offset 20
    } variants[] = {{"UTF-8", true, 0}, {"code page", false, 0}, {"mode 1", true, 1}, {"mode 2", false, 2}};
    for (const auto &variant : variants) {
        SCOPED_TRACE(variant.name);
        // A move-step text stays in the bytes it was stored in, code page or not.
        const EventPage page = SamplePage("\x93\xFA\x96\x7B");
        ByteWriter out;
        // The UTF-8 variants write text with an empty code page and the others with CP932;
        // DataFileUtf8 is set to match before the read.
        out.textCodePage = variant.utf8 ? "" : "CP932";
        // Twenty zero bytes place the page at offset 20, the offset where scrambling starts and
        // where the cursor is set before reading.
        out.Raw(std::vector<uint8_t>(20, 0));
        WriteEventPage(out, page);
        // A marker after the page lets the test check that the reader stops exactly at the page's
        // last byte.
        out.Byte(0xAB);
        const std::array<uint8_t, 3> keys = {0x21, 0x43, 0x65};
        std::vector<uint8_t> file = out.bytes;
        if (variant.scrambleMode == 1) {
            ScrambleMode1(file, 20, file.size(), keys);
        } else if (variant.scrambleMode == 2) {
            ScrambleMode2(file, 20, file.size(), keys);
        }
        // ScrambleDataBlock with the same mode and keys must give back the unscrambled bytes; in
        // mode 0 nothing was scrambled, so it must leave the bytes unchanged.
        ScrambleDataBlock(file, 20, static_cast<int64_t>(file.size()), keys, 0, nullptr, variant.scrambleMode, nullptr);
        EXPECT_EQ(file, out.bytes);

        DataFileCursor cursor;
        cursor.Adopt(file);
        cursor.position = 20;
        DataFileUtf8 = variant.utf8 ? 1 : 0;
        EventPage read;
        ASSERT_TRUE(read.Read(cursor));
        EXPECT_EQ(read, AsRead(page));
        EXPECT_EQ(read.moveRoute.commands[1].text, "\x93\xFA\x96\x7B");
        EXPECT_EQ(cursor.ReadByte(), 0xAB);
        EXPECT_FALSE(cursor.overrun);
    }
}

// Writes the page with no header, so it starts at offset 0 of the result.
std::vector<uint8_t> PageBytes(const EventPage &page) {
    ByteWriter out;
    WriteEventPage(out, page);
    return out.bytes;
}

EventPage ReadPage(const std::vector<uint8_t> &bytes, bool *ok = nullptr, bool *overrun = nullptr) {
    DataFileCursor cursor;
    cursor.Adopt(bytes);
    // Always reads as UTF-8 and leaves the global set that way, so callers hold an EncodingGuard.
    DataFileUtf8 = 1;
    EventPage page;
    const bool result = page.Read(cursor);
    if (ok != nullptr) {
        *ok = result;
    }
    if (overrun != nullptr) {
        *overrun = cursor.overrun;
    }
    return page;
}

TEST(EventPage, EveryCommandListEndsWithCodeMinusOne) {
    EncodingGuard guard;
    EventPage page;
    page.commands = {IndentedCommand({101, 5}, 0, {"a"}), IndentedCommand({150, 9}, 0)};
    // The last line was written with code 150 and comes back with the end code in its place.
    EXPECT_EQ(ReadPage(PageBytes(page)).commands.back().Code(), kEndOfCommandList);

    // A last line without arguments, and a list without lines, still end with it.
    page.commands = {IndentedCommand({}, 0)};
    EXPECT_EQ(ReadPage(PageBytes(page)).commands.back().arguments, std::vector<int32_t>{kEndOfCommandList});
    page.commands.clear();
    const EventPage empty = ReadPage(PageBytes(page));
    // The stored count stays 0 while the list holds one line: the end-of-list line is added by the
    // reader and is not counted.
    EXPECT_EQ(empty.commandCount, 0);
    ASSERT_EQ(empty.commands.size(), 1u);
    EXPECT_EQ(empty.commands[0].Code(), kEndOfCommandList);
}

TEST(EventPage, KeepsAtLeastItsThreeOptionBytes) {
    EncodingGuard guard;
    EventPage page;
    page.options = {9, 8};
    // Fewer than three option bytes are padded with zeros up to three: {9, 8} reads as {9, 8, 0}.
    EXPECT_EQ(ReadPage(PageBytes(page)).options, (std::vector<uint8_t>{9, 8, 0}));
    page.options = {};
    EXPECT_EQ(ReadPage(PageBytes(page)).options, (std::vector<uint8_t>{0, 0, 0}));
}

// The bytes of a page up to and including its route's command count.
ByteWriter PageHead(int32_t routeCount) {
    // The byte values are whatever the page reader accepts before the route; only the route's
    // command count, written last, varies, so callers can append route and page data after it.
    ByteWriter out;
    out.Byte(0).Int32(-1).String("").Byte(2).Byte(1).Byte(255).Byte(0);
    out.Byte(0).Byte(0x20).Byte(0x20).Byte(0x20).Byte(0x20);
    for (int i = 0; i < 8; ++i) {
        out.Int32(0);
    }
    out.Byte(3).Byte(3).Byte(3).Byte(1).Byte(3).Byte(2).Int32(routeCount);
    return out;
}

TEST(MoveRoute, MoreThan65536CommandsAreRefusedAndReadingGoesOn) {
    EncodingGuard guard;
    ByteWriter out = PageHead(65537);
    // Because the refused count consumes no command bytes, this 1 is read as the page's own
    // command count.
    out.Int32(1);
    WriteEventCommand(out, IndentedCommand({101}, 0, {"after the route"}));
    // An option count of 3 with its three bytes, then one more byte.
    out.Int32(3).Byte(1).Byte(1).Byte(1).Byte(0);
    bool ok = false;
    bool overrun = true;
    const EventPage page = ReadPage(out.bytes, &ok, &overrun);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(overrun);
    EXPECT_TRUE(page.moveRoute.commands.empty());
    // The route's fields before its count stay as read even though its commands are refused.
    EXPECT_EQ(page.moveRoute.moveType, 1);
    ASSERT_EQ(page.commands.size(), 1u);
    EXPECT_EQ(page.commands[0].strings, std::vector<std::string>{"after the route"});

    // A route read again (as from save data) keeps the commands it had.
    MoveRoute route = SampleRoute("kept");
    const std::vector<MoveCommand> before = route.commands;
    const std::vector<uint8_t> stored = ByteWriter().Raw(std::vector<uint8_t>(6, 1)).Int32(65537).bytes;
    ByteCursor cursor{stored};
    EXPECT_FALSE(route.Read(cursor));
    EXPECT_FALSE(cursor.overrun);
    // Six bytes of route fields plus the four-byte count: reading stops right after the refused
    // count.
    EXPECT_EQ(cursor.position, 10u);
    EXPECT_EQ(route.commands, before);
    // 65,536 is still allowed (and then must be present).
    const std::vector<uint8_t> exact = ByteWriter().Raw(std::vector<uint8_t>(6, 1)).Int32(65536).bytes;
    ByteCursor exactCursor{exact};
    // The count is accepted, but the data ends there, so reading fails with the overrun flag set.
    EXPECT_FALSE(route.Read(exactCursor));
    EXPECT_TRUE(exactCursor.overrun);
}

TEST(MoveCommand, TextOfLengthZeroIsEmpty) {
    // Code 7, one argument 99, a text length of 0, then a marker byte that must be the next one
    // read.
    const std::vector<uint8_t> bytes = ByteWriter().Byte(7).Byte(1).Int32(99).Byte(0).Byte(0x5A).bytes;
    ByteCursor cursor{bytes};
    MoveCommand command;
    EXPECT_TRUE(command.Read(cursor));
    EXPECT_EQ(command, (MoveCommand{7, {99}, ""}));
    EXPECT_EQ(cursor.ReadByte(), 0x5A);
}

TEST(MoveRoute, SaveFormReadsBackAndCutsWhatItsBytesCannotHold) {
    MoveRoute route = SampleRoute("saved text");
    std::vector<uint8_t> saved;
    route.WriteToSave(saved);
    MoveRoute read;
    ByteCursor cursor{saved};
    ASSERT_TRUE(read.Read(cursor));
    EXPECT_EQ(read, route);
    // Nothing is left over, so the reader takes exactly the bytes the save writer put out.
    EXPECT_EQ(cursor.Remaining(), 0u);

    MoveRoute large;
    large.commands = {{3, std::vector<int32_t>(300, 4), std::string(400, 'q')}};
    saved.clear();
    large.WriteToSave(saved);
    ByteCursor largeCursor{saved};
    ASSERT_TRUE(read.Read(largeCursor));
    // 300 arguments come back as 255, and 400 text characters as 254.
    EXPECT_EQ(read.commands[0].arguments, std::vector<int32_t>(255, 4));
    EXPECT_EQ(read.commands[0].text, std::string(254, 'q'));
    EXPECT_EQ(largeCursor.Remaining(), 0u);
}

// Each entry's name says how the reader meets its bytes. In every case Read must return false with
// overrun set, which shows the count was checked against the data left before anything was read or
// reserved for it.
TEST(EventRecords, DamagedCountsFailWithoutAllocatingOrReadingOutside) {
    EncodingGuard guard;
    DataFileUtf8 = 1;
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } commands[] = {
        {"argument count read as negative", ByteWriter().Byte(0x80).Byte(0).Byte(0).Byte(0).bytes},
        {"argument count beyond the data", ByteWriter().Byte(100).Int32(1).bytes},
        {"string count read as negative", ByteWriter().Byte(1).Int32(101).Byte(0).Byte(0xFF).Byte(0).bytes},
        {"string length beyond the data", ByteWriter().Byte(1).Int32(101).Byte(0).Byte(1).Int32(0x7FFFFFF0).bytes},
        {"route count negative", ByteWriter().Byte(1).Int32(201).Byte(0).Byte(0).Byte(1).Raw("123456").Int32(-2).bytes},
        {"route count beyond the data",
         ByteWriter().Byte(1).Int32(201).Byte(0).Byte(0).Byte(1).Raw("123456").Int32(65536).Byte(1).bytes},
    };
    for (const auto &c : commands) {
        DataFileCursor cursor;
        cursor.Adopt(c.bytes);
        EventCommand command;
        EXPECT_FALSE(command.Read(cursor)) << c.name;
        EXPECT_TRUE(cursor.overrun) << c.name;
    }

    const struct {
        const char *name;
        int32_t commandCount;
        int32_t optionCount;
    } pages[] = {{"command count far beyond the data", 0x7FFFFFFF, 0},
                 {"command count negative", -1, 0},
                 {"option count beyond the data", 0, 1 << 30},
                 {"option count negative", 0, -3}};
    for (const auto &c : pages) {
        ByteWriter out = PageHead(0);
        // Each damaged count follows an empty route, with one spare byte after it.
        out.Int32(c.commandCount).Int32(c.optionCount).Byte(0);
        bool ok = true;
        bool overrun = false;
        ReadPage(out.bytes, &ok, &overrun);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(overrun) << c.name;
    }
}

TEST(EventRecords, EveryTruncationOfAPageOrEventFails) {
    EncodingGuard guard;
    const std::vector<uint8_t> page = PageBytes(SamplePage("t"));
    // Every proper prefix, from empty up to one byte short, must fail; the full bytes are read in
    // the first test.
    for (size_t length = 0; length < page.size(); ++length) {
        bool ok = true;
        ReadPage(std::vector<uint8_t>(page.begin(), page.begin() + length), &ok);
        ASSERT_FALSE(ok) << length;
    }
    MapEventDef event;
    // Non-empty options so the prefixes cut through option bytes as well.
    event.options = {1, 2};
    ByteWriter out;
    WriteMapEventDef(out, event);
    for (size_t length = 0; length < out.Size(); ++length) {
        DataFileCursor cursor;
        cursor.Adopt(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + length));
        MapEventDef read;
        ASSERT_FALSE(read.Read(cursor)) << length;
    }
}

TEST(MapEventDef, FixedPartReadsBackWithItsNameConverted) {
    EncodingGuard guard;
    GameCharset = 1;
    DataFileUtf8 = 0;
    MapEventDef event;
    event.id = 17;
    event.name = "宝箱";
    event.x = 40;
    event.y = -3;
    event.pageCount = 4;
    event.options = {5, 6, 7, 8};
    ByteWriter out;
    // The name is written in CP932 and read with DataFileUtf8 0, so it must come back converted to
    // the same UTF-8 text.
    out.textCodePage = "CP932";
    WriteMapEventDef(out, event);
    out.Byte(0xCD);
    DataFileCursor cursor;
    cursor.Adopt(out.bytes);
    MapEventDef read;
    ASSERT_TRUE(read.Read(cursor));
    // The pages are the map reader's: still the one new page.
    event.pages = {EventPage{}};
    EXPECT_EQ(read, event);
    EXPECT_EQ(cursor.ReadByte(), 0xCD);
}

// Values by code: every code below 1,000,000 is its own value; listed codes have theirs.
VariableNumberReader VariableValues(std::map<int32_t, int32_t> values) {
    // Captures the map by value, so the returned reader stays valid after the argument is gone.
    // Codes below 1,000,000 give themselves back, so plain numbers in the cases act as constants,
    // and unlisted codes give -999, which matches none of them.
    return [values](int32_t code) {
        if (code < 1000000) {
            return code;
        }
        const auto found = values.find(code);
        return found == values.end() ? -999 : found->second;
    };
}

PageConditions Conditions(std::vector<std::tuple<uint8_t, int32_t, int32_t>> list) {
    PageConditions conditions;
    // Fills slots in order from the start; slots past the list keep their defaults.
    for (size_t k = 0; k < list.size(); ++k) {
        std::tie(conditions.conditions[k], conditions.left[k], conditions.right[k]) = list[k];
    }
    return conditions;
}

// In the cases, the low digit of each condition byte turns a slot on (1) or off (0), and the high
// digit picks the comparison named in the case. The left code 1004563 must be looked up as 1000123
// to give 50, and 9190001 as 9100121 to give 8, because no other listed code gives those values.
TEST(CheckPageConditions, WorkedCases) {
    const VariableNumberReader read = VariableValues({
        {1000123, 50}, // self variable 3 of event 12
        {1004563, 70}, // self variable 3 of event 456
        {9100121, 8},  // information 1 of map event 12
        {2000000, 13}, // a normal variable
    });
    const struct {
        const char *name;
        PageConditions conditions;
        bool holds;
    } cases[] = {
        {"nothing in use", Conditions({}), true},
        {"first not in use ends the test", Conditions({{0x20, 1, 2}, {0x01, 1, 2}}), true},
        {"second in use after first not in use", Conditions({{0x00, 1, 1}, {0x41, 5, 1}}), true},
        {"greater", Conditions({{0x01, 3, 2}}), true},
        {"greater fails on equal", Conditions({{0x01, 2, 2}}), false},
        {"at least", Conditions({{0x11, 2, 2}}), true},
        {"equal", Conditions({{0x21, 2, 3}}), false},
        {"at most", Conditions({{0x31, 2, 3}}), true},
        {"less", Conditions({{0x41, 3, 3}}), false},
        {"not equal", Conditions({{0x51, 3, 4}}), true},
        {"all bits: 13 and 5", Conditions({{0x61, 2000000, 5}}), true},
        {"all bits: 13 and 6", Conditions({{0x61, 2000000, 6}}), false},
        {"comparison 7 always fails", Conditions({{0x71, 1, 1}}), false},
        {"left self variable of another event means this one", Conditions({{0x21, 1004563, 50}}), true},
        {"right 1,004,563 reads event 456", Conditions({{0x21, 1004563, 1004563}}), false},
        {"right 1,004,563 keeps event 456", Conditions({{0x21, 70, 1004563}}), true},
        {"right 1,100,003 means this event", Conditions({{0x21, 50, 1100003}}), true},
        {"this event's information", Conditions({{0x21, 9190001, 8}}), true},
        {"right side information", Conditions({{0x21, 8, 9190001}}), true},
        {"all four hold", Conditions({{0x01, 2, 1}, {0x11, 2, 2}, {0x21, 3, 3}, {0x31, 3, 4}}), true},
        {"fourth fails", Conditions({{0x01, 2, 1}, {0x11, 2, 2}, {0x21, 3, 3}, {0x41, 4, 4}}), false},
    };
    for (const auto &c : cases) {
        // Event 12 is the current event whose self variables and information the codes resolve to.
        EXPECT_EQ(CheckPageConditions(c.conditions, 12, read), c.holds) << c.name;
    }
}

} // namespace
