/*
 * Tests reading common events. LoadCommonEventFile reads the main container into the global
 * CommonEvents list, numbers entries by position, shows failures in message boxes that the
 * fixture's recorder captures, and returns 1 or 0. LoadExtraCommonEventFile places the records of
 * a .common file from a given index, growing and renumbering the list, and returns the record
 * count, or -1 without any message. The writer helpers build files whose records may end after any
 * section from 0 to 4. Further tests cover CheckRunCondition's trigger comparisons and how
 * UpdateParallelCommonEventSlot gains and drops an interpreter.
 */
#include "game/data/common_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "event_command_builder.h"
#include "game/data/game_basic_info.h"
#include "loader_fixture.h"
#include "support/common_event_writer.h"
#include "support/event_record_writer.h"

namespace {

namespace fs = std::filesystem;

// Used both to write the file and to load it, so the loader reads exactly the bytes Write stored.
// Error messages quote this file name.
constexpr char kFileName[] = "BasicData/CommonEvent.dat";

// A record with every section filled, as it reads back (its last command -1).
CommonEvent FullEvent(const std::string &name) {
    CommonEvent event;
    event.name = name;
    event.trigger = 0x52;
    event.conditionCode = 2000012;
    event.conditionConstant = -7;
    event.numberArgumentCount = 2;
    event.stringArgumentCount = 1;
    // The last command starts with kEndOfCommandList because the loader forces that value on read,
    // and whole events are compared.
    event.commands = {Command({101, 0}, {"宝箱を開けた"}), Command({121, 1, 2, 3}), Command({kEndOfCommandList})};
    event.options = {4, 5, 6};
    event.note = "メモ";
    // These lengths (12 names, 10 kinds, 6 defaults) go into the file and must come back the same,
    // because tests compare whole events.
    event.argumentNames = {"数", "名前", "", "", "", "", "", "", "", "", "", "extra"};
    event.argumentKinds = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    event.argumentChoiceTexts = {{"はい", "いいえ"}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    event.argumentChoiceValues = {{1, 0}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    event.argumentDefaults = {10, 20, 0, 0, 0, 0};
    // A later test reads selfVariableNames[99] as "self99", so the array has at least 100 entries.
    for (size_t i = 0; i < event.selfVariableNames.size(); ++i) {
        event.selfVariableNames[i] = "self" + std::to_string(i);
    }
    // The extras live in the last sections: extraText1 needs section 3 and extraNumber2 section 4.
    event.extraNumber1 = 11;
    event.extraText1 = "first extra";
    event.extraNumber2 = 22;
    event.extraText2 = "second extra";
    return event;
}

// lastSection 4 writes every section. Lower values end the record sooner: 1 adds argumentDefaults,
// 2 self names, 3 extraText1 and 4 extraNumber2.
CommonEventRecord Record(CommonEvent event, int lastSection = 4) {
    CommonEventRecord record;
    record.event = std::move(event);
    record.lastSection = lastSection;
    return record;
}

// CommonEvents is global, so it is cleared both before and after each test. savedDataId is set
// before the constructor body runs and is restored in the destructor because some tests change
// GameDataId.
class CommonEventLoad : public LoaderTest {
protected:
    CommonEventLoad() { CommonEvents.clear(); }
    ~CommonEventLoad() override {
        CommonEvents.clear();
        GameDataId = savedDataId;
    }

    // Writes the bytes under kFileName and returns the loader's result.
    int Load(const std::vector<uint8_t> &file) {
        Write(kFileName, file);
        return LoadCommonEventFile(kFileName);
    }

    const int32_t savedDataId = GameDataId;
};

TEST_F(CommonEventLoad, FullRecordsReadBackNumberedByPosition) {
    // Two container variants that differ in their first three bytes and two flags, one of them
    // utf8. Both must give the same events.
    const ContainerOptions variants[] = {{{0, 0, 0}, false, true}, {{0x31, 0x41, 0x59}, true, false}};
    for (const ContainerOptions &container : variants) {
        SCOPED_TRACE(container.utf8);
        CommonEvents.clear();
        std::vector<CommonEventRecord> records = {Record(FullEvent("回復")), Record(FullEvent("宝箱"))};
        // The stored id 5 is ignored: entry 1 expects id 1, taken from its position.
        records[1].storedId = 5;
        // From the failure cases, the option after the container is the version byte, then the
        // trailer byte, then an optional record count that overrides the real one.
        ASSERT_EQ(Load(BuildCommonEventDat(records, {container, 0xCA, 0x91, {}})), 1);
        ASSERT_EQ(CommonEvents.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            CommonEvent expected = records[i].event;
            expected.id = static_cast<int32_t>(i);
            EXPECT_EQ(CommonEvents[i], expected) << i;
        }
        EXPECT_TRUE(recorder.MessageBoxes().empty());
    }
}

// The record ends after section 0. The loader overwrites the first argument of the final command,
// so {0, 5} reads back as {kEndOfCommandList, 5}.
TEST_F(CommonEventLoad, TheLastCommandEndsTheListWhateverTheFileSays) {
    CommonEvent event;
    event.commands = {Command({101}), Command({0, 5})};
    ASSERT_EQ(Load(BuildCommonEventDat({Record(event, 0)})), 1);
    ASSERT_EQ(CommonEvents[0].commands.size(), 2u);
    EXPECT_EQ(CommonEvents[0].commands[1].arguments, (std::vector<int32_t>{kEndOfCommandList, 5}));
}

TEST_F(CommonEventLoad, ARecordEndingAfterItsBaseResetsArgumentsAndKeepsTheRestOfAnEntry) {
    CommonEvent base;
    base.name = "base only";
    base.options = {};
    base.commands = {Command({kEndOfCommandList})};

    // Into a newly added entry: every field the record does not store has its default.
    ASSERT_EQ(Load(BuildCommonEventDat({Record(base, 0)})), 1);
    // With no option bytes stored, a new entry keeps its default options, which compare equal to
    // {0}.
    CommonEvent expected = base;
    expected.options = {0};
    EXPECT_EQ(CommonEvents[0], expected);

    // Into an entry that already exists (a reload): the argument data are reset,
    // option bytes beyond the stored count, the note, self names and extras stay.
    CommonEvents[0] = FullEvent("earlier");
    CommonEvent oneOption = base;
    oneOption.options = {9};
    oneOption.note = "";
    std::vector<uint8_t> file = BuildCommonEventDat({Record(base, 0)});
    ASSERT_EQ(Load(file), 1);
    const CommonEvent &reloaded = CommonEvents[0];
    const CommonEvent earlier = FullEvent("earlier");
    EXPECT_EQ(reloaded.name, "base only");
    EXPECT_EQ(reloaded.options, earlier.options);
    EXPECT_EQ(reloaded.note, earlier.note);
    EXPECT_EQ(reloaded.selfVariableNames, earlier.selfVariableNames);
    EXPECT_EQ(reloaded.extraNumber1, 11);
    EXPECT_EQ(reloaded.extraText2, "second extra");
    // The argument vectors are replaced, not cleared in place: 11 names, 10 kinds, 10 choice lists
    // and 5 defaults, unlike the 12, 10, 10 and 6 that FullEvent holds.
    EXPECT_EQ(reloaded.argumentNames, std::vector<std::string>(11));
    EXPECT_EQ(reloaded.argumentKinds, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(reloaded.argumentChoiceTexts, std::vector<std::vector<std::string>>(10));
    EXPECT_EQ(reloaded.argumentDefaults, std::vector<int32_t>(5, 0));

    // One stored option byte replaces the first and keeps the others; the note follows it.
    ASSERT_EQ(Load(BuildCommonEventDat({Record(oneOption, 0)})), 1);
    // With {4, 5, 6} stored in the entry, the single byte 9 gives {9, 5, 6}.
    EXPECT_EQ(CommonEvents[0].options, (std::vector<uint8_t>{9, 5, 6}));
    EXPECT_EQ(CommonEvents[0].note, "");
}

// Sections after last keep a fresh event's values. For extraNumber2 the test expects -1 then. A
// full record "next" follows each time, so the reader must find the next record after a short one,
// and no message may appear.
TEST_F(CommonEventLoad, EachSectionCanEndTheRecord) {
    for (int last = 0; last <= 4; ++last) {
        SCOPED_TRACE(last);
        CommonEvents.clear();
        const CommonEvent full = FullEvent("sections");
        ASSERT_EQ(Load(BuildCommonEventDat({Record(full, last), Record(FullEvent("next"))})), 1);
        const CommonEvent &read = CommonEvents[0];
        const CommonEvent fresh;
        EXPECT_EQ(read.argumentDefaults, last >= 1 ? full.argumentDefaults : fresh.argumentDefaults);
        EXPECT_EQ(read.selfVariableNames, last >= 2 ? full.selfVariableNames : fresh.selfVariableNames);
        EXPECT_EQ(read.extraText1, last >= 3 ? full.extraText1 : fresh.extraText1);
        EXPECT_EQ(read.extraNumber2, last >= 4 ? full.extraNumber2 : -1);
        EXPECT_EQ(CommonEvents[1].name, "next");
        EXPECT_TRUE(recorder.MessageBoxes().empty());
    }
}

// sectionBytes holds one marker byte per section, indexed 1 to 5. An odd byte makes exactly one
// "Read Failed" box, but loading still returns 1 and goes on to the next record.
TEST_F(CommonEventLoad, UnknownSectionBytesShowTheVersionMessage) {
    struct Case {
        const char *name;
        size_t byte;
        uint8_t value;
        bool argumentsRead;
        bool selfNamesRead;
    };
    // Byte 1: section 1 is read all the same; bytes 2-5: the record ends there.
    const Case cases[] = {
        {"byte 1 0x8D", 1, 0x8D, true, false},
        {"byte 2 0x93", 2, 0x93, true, false},
        {"byte 5 0x00", 5, 0x00, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommonEvents.clear();
        recorder.Clear();
        CommonEventRecord record = Record(FullEvent("odd"));
        record.sectionBytes[c.byte] = c.value;
        // The odd byte is the last one written: section 1 follows byte 1 all the same.
        record.lastSection = std::max(1, static_cast<int>(c.byte) - 1);
        ASSERT_EQ(Load(BuildCommonEventDat({record, Record(FullEvent("next"))})), 1);
        ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
        EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Read Failed");
        EXPECT_EQ(CommonEvents[0].argumentDefaults == FullEvent("").argumentDefaults, c.argumentsRead);
        EXPECT_EQ(CommonEvents[0].selfVariableNames == FullEvent("").selfVariableNames, c.selfNamesRead);
        EXPECT_EQ(CommonEvents[1].name, "next");
    }
}

TEST_F(CommonEventLoad, FileFailuresReturnZeroWithTheirMessage) {
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
        const char *caption;
        const char *text;
    };
    // Each broken record differs from a good one in one field: a zero start byte, a zero marker,
    // no commands at all, or a command count larger than the file.
    CommonEventRecord zeroStart = Record(FullEvent("bad"));
    zeroStart.startByte = 0;
    CommonEventRecord zeroSection = Record(FullEvent("bad"));
    zeroSection.sectionBytes[3] = 0;
    CommonEventRecord noCommands = Record(FullEvent("bad"));
    noCommands.event.commands.clear();
    CommonEventRecord tooManyCommands = Record(FullEvent("bad"));
    tooManyCommands.commandCount = 100000000;
    const std::vector<uint8_t> good = BuildCommonEventDat({Record(FullEvent("a")), Record(FullEvent("b"))});
    // Every case must return 0 with a single "Error" box whose text contains the given part.
    const Case cases[] = {
        {"version byte", BuildCommonEventDat({}, {{}, 0x92, 0x91, {}}), "Error", "CommonEvent.dat\" is broken"},
        {"trailer byte", BuildCommonEventDat({Record(FullEvent("a"))}, {{}, 0xCA, 0xC0, {}}), "Error", "broken"},
        {"zero start byte", BuildCommonEventDat({Record(FullEvent("a")), zeroStart}), "Error", "broken"},
        {"zero section byte", BuildCommonEventDat({zeroSection}), "Error", "broken"},
        {"no commands", BuildCommonEventDat({noCommands}), "Error", "broken"},
        {"more commands than bytes", BuildCommonEventDat({tooManyCommands}), "Error", "broken"},
        {"more records than bytes", BuildCommonEventDat({}, {{}, 0xCA, 0x91, 50000000}), "Error", "broken"},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 30), "Error", "broken"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        EXPECT_EQ(Load(c.file), 0);
        ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
        EXPECT_EQ(recorder.MessageBoxes()[0].caption, c.caption);
        EXPECT_NE(recorder.MessageBoxes()[0].text.find(c.text), std::string::npos) << recorder.MessageBoxes()[0].text;
    }
}

// The list is first sized 4 with "older" at 2. After a load that fails at the second record, it
// has three entries, one per record in the file. Entry 0 holds "a" and entry 2 keeps "older", so
// entries past the damage are left untouched.
TEST_F(CommonEventLoad, ADamagedRecordLeavesTheRecordsReadBeforeIt) {
    CommonEvents.resize(4);
    CommonEvents[2].name = "older";
    CommonEventRecord bad = Record(FullEvent("bad"));
    bad.startByte = 0;
    EXPECT_EQ(Load(BuildCommonEventDat({Record(FullEvent("a")), bad, Record(FullEvent("c"))})), 0);
    ASSERT_EQ(CommonEvents.size(), 3u);
    EXPECT_EQ(CommonEvents[0].name, "a");
    EXPECT_EQ(CommonEvents[2].name, "older");
}

// A missing file returns 0 with a message of its own.
TEST_F(CommonEventLoad, AMissingFileIsReported) {
    EXPECT_EQ(LoadCommonEventFile("BasicData/None.dat"), 0);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].text, "Failed to read the common event data");
}

// With GameDataId 21000, version 0x90 fails with an "Error" box, while 0xC9 and 0xCA load. At
// 24400 all three load, even with trailer 0x8F. The map visits the versions in ascending order.
TEST_F(CommonEventLoad, DataIdsOfTheNewerEditorNeedTheNewerVersionBytes) {
    for (const auto &[version, loads] : std::map<uint8_t, bool>{{0x90, false}, {0xC9, true}, {0xCA, true}}) {
        SCOPED_TRACE(static_cast<int>(version));
        recorder.Clear();
        GameDataId = 21000;
        EXPECT_EQ(Load(BuildCommonEventDat({Record(FullEvent("a"))}, {{}, version, 0x91, {}})), loads ? 1 : 0);
        EXPECT_EQ(recorder.MessageBoxes().size(), loads ? 0u : 1u);
        if (!loads) {
            EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Error");
        }
        // Outside 20,000 - 24,399 every known version byte loads.
        GameDataId = 24400;
        EXPECT_EQ(Load(BuildCommonEventDat({Record(FullEvent("a"))}, {{}, version, 0x8F, {}})), 1);
    }
}

TEST_F(CommonEventLoad, CommonFilesGrowTheListAndRenumberIt) {
    // Loaded at index 10 into five entries, three records give 10 + 3 = 13 entries. Entries 5 to 9
    // are added as defaults (empty name, one command), every id equals its position, and entry 4
    // is kept.
    ResizeCommonEventList(5);
    CommonEvents[4].name = "kept";
    const std::vector<uint8_t> file =
        BuildCommonFile({Record(FullEvent("x")), Record(FullEvent("y")), Record(FullEvent("z"))}, false);
    const std::string path = Write("Extra/more.common", file);
    EXPECT_EQ(LoadExtraCommonEventFile(path, 10), 3);
    // DataFileUtf8 follows the utf8 flag of the extra file loaded last: false gives 0 here, and
    // the default gives 1 below.
    EXPECT_EQ(DataFileUtf8, 0);
    ASSERT_EQ(CommonEvents.size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(CommonEvents[i].id, static_cast<int32_t>(i));
    }
    EXPECT_EQ(CommonEvents[4].name, "kept");
    EXPECT_EQ(CommonEvents[7].name, "");
    EXPECT_EQ(CommonEvents[7].commands.size(), 1u);
    EXPECT_EQ(CommonEvents[10].name, "x");
    EXPECT_EQ(CommonEvents[12].name, "z");
    EXPECT_EQ(CommonEvents[12].selfVariableNames[99], "self99");

    // Loaded again at 1: the list does not shrink; entries 1-3 are replaced.
    EXPECT_EQ(LoadExtraCommonEventFile(Write("again.common", BuildCommonFile({Record(FullEvent("w"))})), 1), 1);
    EXPECT_EQ(DataFileUtf8, 1);
    EXPECT_EQ(CommonEvents.size(), 13u);
    EXPECT_EQ(CommonEvents[1].name, "w");
    EXPECT_EQ(CommonEvents[1].id, 1);
}

// Unlike the main file, a failed extra load returns -1, shows no message, and leaves the list's
// size and entries as they were.
TEST_F(CommonEventLoad, CommonFilesThatCannotBeReadChangeNothing) {
    ResizeCommonEventList(2);
    CommonEvents[1].name = "kept";
    const std::vector<uint8_t> good = BuildCommonFile({Record(FullEvent("x")), Record(FullEvent("y"))});
    CommonEventRecord noCommands = Record(FullEvent("bad"));
    noCommands.event.commands.clear();
    const std::pair<const char *, std::vector<uint8_t>> cases[] = {
        {"wrong magic", BuildCommonFile({Record(FullEvent("x"))}, true, 0x030C386E)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"no commands", BuildCommonFile({Record(FullEvent("x")), noCommands})},
        {"empty", {}},
    };
    for (const auto &[name, file] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadExtraCommonEventFile(Write("bad.common", file), 1), -1);
        ASSERT_EQ(CommonEvents.size(), 2u);
        EXPECT_EQ(CommonEvents[1].name, "kept");
    }
    // A missing file and a negative start index also return -1, the latter even for a good file.
    EXPECT_EQ(LoadExtraCommonEventFile((folder / "missing.common").string(), 0), -1);
    EXPECT_EQ(LoadExtraCommonEventFile(Write("good.common", good), -1), -1);
    EXPECT_TRUE(recorder.MessageBoxes().empty());
}

// The DeathTest suffix lets gtest order these tests before the others.
class CommonEventDeathTest : public CommonEventLoad {};

// With checksum bytes {7, 0, 0} and both flags set, flipping one bit of byte 2 makes the loader
// rename the file with ".broken" and exit with code 1. EXPECT_EXIT runs the load in a child
// process, so the renamed file can be checked afterwards.
TEST_F(CommonEventDeathTest, AChecksumMismatchRenamesTheFileAndExits) {
    std::vector<uint8_t> file =
        BuildCommonEventDat({Record(FullEvent("a"))}, {{{7, 0, 0}, true, true}, 0xCA, 0x91, {}});
    file[2] ^= 0x10;
    const std::string path = Write(kFileName, file);
    EXPECT_EXIT(LoadCommonEventFile(kFileName), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(fs::exists(path + ".broken"));
}

// ---- Run conditions of parallel common events

TEST(CommonEventRunCondition, KindsAndComparisons) {
    // From the rows: low nibble 3 always runs, and 0, 1 and 4 do not. With low nibble 2, high
    // nibble 0 runs when the value exceeds the constant (5 against 4), 1 when at least, 2 when
    // equal, 3 when at most, and 4 when less. Nibbles 5, 6 and 7 are fixed only by their rows, for
    // example 0x62 runs for 7 against 5 but not for 13 against 6.
    struct Case {
        uint8_t trigger;
        int32_t value;
        int32_t constant;
        bool runs;
    };
    const Case cases[] = {
        {0x03, 0, 99, true}, {0x00, 5, 0, false},  {0x01, 5, 0, false}, {0x02, 5, 4, true},  {0x02, 4, 4, false},
        {0x12, 4, 4, true},  {0x12, 3, 4, false},  {0x22, 4, 4, true},  {0x22, 5, 4, false}, {0x32, 4, 4, true},
        {0x32, 5, 4, false}, {0x42, 3, 4, true},   {0x42, 4, 4, false}, {0x52, 3, 4, true},  {0x52, 4, 4, false},
        {0x62, 7, 5, true},  {0x62, 13, 6, false}, {0x72, 4, 4, false}, {0x04, 1, 0, false},
    };
    for (const Case &c : cases) {
        CommonEvent event;
        event.trigger = c.trigger;
        event.conditionCode = 2000005;
        event.conditionConstant = c.constant;
        // The reader gives the case's value only for the condition code and -99 for any other, so
        // reading the wrong code changes the result.
        const bool runs = event.CheckRunCondition(0, [&](int32_t code) { return code == 2000005 ? c.value : -99; });
        EXPECT_EQ(runs, c.runs) << std::hex << "trigger 0x" << static_cast<int>(c.trigger) << std::dec << " value "
                                << c.value << " constant " << c.constant;
    }
}

// For common event 7, the self-variable code 1600003 is read as 15000703, and that is the only
// code read.
TEST(CommonEventRunCondition, SelfVariableCodesReadTheCommonEventsOwn) {
    CommonEvent event;
    event.trigger = 0x22;
    event.conditionCode = 1600003;
    event.conditionConstant = 1;
    std::vector<int32_t> read;
    EXPECT_TRUE(event.CheckRunCondition(7, [&](int32_t code) {
        read.push_back(code);
        return 1;
    }));
    EXPECT_EQ(read, std::vector<int32_t>{15000703});
}

// Interpreter type for the slot template. serial records which call to make created it.
struct FakeInterpreter {
    int serial = 0;
};

// The slot creates an interpreter when the condition first holds, keeps the same one while it
// holds (made stays 1), and releases it once the value leaves 1.
TEST(ParallelCommonEventSlot, GainsKeepsAndLosesItsInterpreterWithTheCondition) {
    CommonEvents.clear();
    ResizeCommonEventList(3);
    CommonEvents[2].trigger = 0x22; // runs while the value equals 1
    CommonEvents[2].conditionConstant = 1;
    int value = 1;
    int made = 0;
    const VariableNumberReader read = [&](int32_t) { return value; };
    auto make = [&] { return std::make_unique<FakeInterpreter>(FakeInterpreter{++made}); };

    ParallelCommonEventSlot<FakeInterpreter> slot;
    slot.commonEvent = 2;
    EXPECT_TRUE(UpdateParallelCommonEventSlot(slot, read, make));
    ASSERT_NE(slot.interpreter, nullptr);
    const FakeInterpreter *first = slot.interpreter.get();
    EXPECT_TRUE(UpdateParallelCommonEventSlot(slot, read, make));
    EXPECT_EQ(slot.interpreter.get(), first);
    EXPECT_EQ(made, 1);
    value = 0;
    EXPECT_FALSE(UpdateParallelCommonEventSlot(slot, read, make));
    EXPECT_EQ(slot.interpreter, nullptr);

    // Index 3 is past the three entries, so the update returns false and creates nothing even
    // though the value would match.
    slot.commonEvent = 3; // beyond the list
    value = 1;
    EXPECT_FALSE(UpdateParallelCommonEventSlot(slot, read, make));
    EXPECT_EQ(slot.interpreter, nullptr);
    // A plain TEST has no fixture to clean up, so the global list is cleared here.
    CommonEvents.clear();
}

} // namespace
