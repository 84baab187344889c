/*
 * Tests MapFileData loading. Each test builds map file bytes from a MapContents description with
 * the writer helpers, writes them into the fixture's temporary game folder with Write, and loads
 * them by the same relative name through MapFileData::Load. Successful loads are compared field by
 * field with the description. Failing loads are checked against the recorded message boxes, and
 * against whether the map was left as it was or reset to the defaults. The message recorder is
 * shared by the whole fixture, so loops clear it before each case.
 */
#include "game/data/map_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "event_command_builder.h"
#include "loader_fixture.h"
#include "support/event_record_writer.h"
#include "support/map_file_writer.h"

namespace {

namespace fs = std::filesystem;

// An event as it reads back: the last command of each page carries code -1.
MapEventDef Event(int32_t id, const std::string &name, int pages = 1) {
    // Position fields come from the id so that events differ, e.g. Event(3, "門番", 2) gives x 6, y
    // 4, and two pages with triggers 0 and 1.
    MapEventDef event;
    event.id = id;
    event.name = name;
    event.x = id * 2;
    event.y = id + 1;
    event.pageCount = pages;
    event.options = {1, 2};
    // A new MapEventDef can hold a default page (see the page-count-zero test), so it is cleared
    // to leave exactly `pages` entries.
    event.pages.clear();
    for (int p = 0; p < pages; ++p) {
        EventPage page;
        page.graphicName = name + "_" + std::to_string(p) + ".png";
        page.conditions.trigger = static_cast<uint8_t>(p);
        // commandCount 2 includes the closing kEndOfCommandList command, matching what a load
        // reads back.
        page.commands = {Command({101, p}, {"こんにちは"}), Command({kEndOfCommandList})};
        page.commandCount = 2;
        event.pages.push_back(page);
    }
    return event;
}

// Layers are indexed column first: layers[layer][x] is a column of height cells, which is why the
// size checks below expect width outer and height inner.
int32_t CellOf(const MapFileData &map, size_t layer, int32_t x, int32_t y) {
    return map.layers[layer][static_cast<size_t>(x)][static_cast<size_t>(y)];
}

class MapFileLoad : public LoaderTest {
protected:
    MapFileData map;

    // The file must be written before loading, because Load opens it by the name relative to the
    // game folder.
    bool Load(const std::vector<uint8_t> &file, const std::string &name = "MapData/Map001.mps") {
        Write(name, file);
        return map.Load(name);
    }
};

// Clear must restore the 20 by 15 default grid of kEmptyMapCell even after the width was changed
// and an event added.
TEST(MapFileData, NewAndClearedMapsHoldTheDefaults) {
    MapFileData map;
    map.header.width = 7;
    map.events.push_back(Event(1, "x"));
    map.Clear();
    EXPECT_EQ(map.header.tileSet, 0);
    EXPECT_EQ(map.header.width, 20);
    EXPECT_EQ(map.header.height, 15);
    EXPECT_EQ(map.header.eventCount, 0);
    EXPECT_TRUE(map.events.empty());
    for (const MapLayer &layer : map.layers) {
        ASSERT_EQ(layer.size(), 20u);
        for (const std::vector<int32_t> &column : layer) {
            ASSERT_EQ(column, std::vector<int32_t>(15, kEmptyMapCell));
        }
    }
}

TEST_F(MapFileLoad, EveryFormReadsBackHeaderLayersAndEvents) {
    struct Variant {
        const char *name;
        MapFileOptions options;
    };
    // Each options value is the container (three keys, scrambled flag, UTF-8 flag), then the
    // compressed flag, then optional overrides for the stated body size and block size.
    const Variant variants[] = {
        {"plain, UTF-8, no keys", {{{0, 0, 0}, false, true}, false, {}, {}}},
        {"scrambled, code page", {{{0x21, 0x43, 0x65}, true, false}, false, {}, {}}},
        {"compressed, plain", {{{0, 0, 0}, false, true}, true, {}, {}}},
        {"compressed, scrambled, keys", {{{0x9A, 0x00, 0x07}, true, true}, true, {}, {}}},
    };
    MapContents contents;
    contents.name = "草原の村";
    contents.width = 5;
    contents.height = 4;
    contents.events = {Event(3, "門番", 2), Event(7, "宝箱")};
    for (const Variant &variant : variants) {
        SCOPED_TRACE(variant.name);
        // The map is reset for each variant so that values left by an earlier variant cannot pass
        // the checks.
        map = MapFileData();
        ASSERT_TRUE(Load(BuildMapFileBytes(contents, variant.options)));
        EXPECT_EQ(map.header.name, "草原の村");
        EXPECT_EQ(map.header.tileSet, 2);
        EXPECT_EQ(map.header.width, 5);
        EXPECT_EQ(map.header.height, 4);
        EXPECT_EQ(map.header.eventCount, 2);
        for (size_t layer = 0; layer < kMapLayerCount; ++layer) {
            ASSERT_EQ(map.layers[layer].size(), 5u);
            for (int32_t x = 0; x < 5; ++x) {
                ASSERT_EQ(map.layers[layer][static_cast<size_t>(x)].size(), 4u);
                for (int32_t y = 0; y < 4; ++y) {
                    EXPECT_EQ(CellOf(map, layer, x, y), contents.cell(layer, x, y)) << layer << " " << x << " " << y;
                }
            }
        }
        EXPECT_EQ(map.events, contents.events);
        // The load sets DataFileUtf8 from the container flag, and the fixture restores it
        // afterwards.
        EXPECT_EQ(DataFileUtf8, variant.options.container.utf8 ? 1 : 0);
        EXPECT_TRUE(recorder.MessageBoxes().empty());
    }
}

// Events with the same id keep file order, so "first two" stays before "second two".
TEST_F(MapFileLoad, EventsAreSortedByIdKeepingEqualIdsInFileOrder) {
    MapContents contents;
    contents.events = {Event(5, "five"), Event(2, "first two"), Event(9, "nine"), Event(2, "second two")};
    ASSERT_TRUE(Load(BuildMapFileBytes(contents)));
    ASSERT_EQ(map.events.size(), 4u);
    std::vector<std::string> names;
    for (const MapEventDef &event : map.events) {
        names.push_back(event.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"first two", "second two", "five", "nine"}));
    // FindEventIndex gives the first index holding the id (0 for id 2, which fills indexes 0 and
    // 1) and -1 when no event has it.
    EXPECT_EQ(map.FindEventIndex(2), 0);
    EXPECT_EQ(map.FindEventIndex(5), 2);
    EXPECT_EQ(map.FindEventIndex(9), 3);
    EXPECT_EQ(map.FindEventIndex(4), -1);
}

// With emptyLayers every layer is written as the -1 mark instead of cells, yet each still expands
// to width columns of height empty cells.
TEST_F(MapFileLoad, LayersMarkedMinusOneAreEmptyAndTheEventsFollowTheMark) {
    MapContents contents;
    contents.width = 6;
    contents.height = 3;
    contents.emptyLayers = true;
    contents.events = {Event(1, "after the mark")};
    ASSERT_TRUE(Load(BuildMapFileBytes(contents)));
    for (const MapLayer &layer : map.layers) {
        ASSERT_EQ(layer.size(), 6u);
        for (const std::vector<int32_t> &column : layer) {
            EXPECT_EQ(column, std::vector<int32_t>(3, kEmptyMapCell));
        }
    }
    EXPECT_EQ(map.events, contents.events);
}

// Only the format byte decides the reading, so a different format number after 'e' still reads as
// uncompressed.
TEST_F(MapFileLoad, FormatByteEWithAnotherNumberIsReadUncompressed) {
    MapContents contents;
    contents.formatByte = 'e';
    contents.formatNumber = 102;
    ASSERT_TRUE(Load(BuildMapFileBytes(contents)));
    EXPECT_EQ(CellOf(map, 2, 2, 1), contents.cell(2, 2, 1));
}

// A page count of zero reads no pages, leaving exactly one default-constructed EventPage.
TEST_F(MapFileLoad, PageCountZeroKeepsTheEventsDefaultPage) {
    MapContents contents;
    MapEventDef event = Event(4, "pageless", 0);
    contents.events = {event};
    ASSERT_TRUE(Load(BuildMapFileBytes(contents)));
    ASSERT_EQ(map.events.size(), 1u);
    EXPECT_EQ(map.events[0].pageCount, 0);
    EXPECT_EQ(map.events[0].pages, std::vector<EventPage>{EventPage{}});
}

// With all keys zero a changed byte 2 still loads, unlike the keyed file in the death test.
TEST_F(MapFileLoad, ZeroKeysSkipTheChecksumWhateverByteTwoHolds) {
    std::vector<uint8_t> file = BuildMapFileBytes(MapContents{});
    file[2] ^= 0x5A;
    EXPECT_TRUE(Load(file));
}

TEST_F(MapFileLoad, NamesThatCannotBeOpenedShowTheirMessageAndKeepTheMap) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"", "Tried to move to a map that has no map file name set."},
        {"<<ERROR>>", "Tried to move to a map that has no map file name set.\r\n* TIPS: You may have loaded data"},
        {"MapData/Missing.mps", "Map file " + folder.Path().string() + "/MapData/Missing.mps does not exist"},
        // Names that would leave the game folder are never opened.
        {"../outside.mps", "Map file "},
        {"/etc/hostname", "Map file "},
        {"MapData\\..\\..\\outside.mps", "Map file "},
    };
    // A real map file outside the game folder, reachable by ".." if it were allowed.
    WriteBinaryFile(folder.Path().parent_path() / "outside.mps", BuildMapFileBytes(MapContents{}));
    // The name is a marker: a load that fails before opening anything must leave the map as it
    // was.
    map.header.name = "kept";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        EXPECT_FALSE(map.Load(c.name));
        ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
        EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Read Error");
        // rfind at position 0 checks that the text starts with the expected message, so longer
        // texts still match.
        EXPECT_EQ(recorder.MessageBoxes()[0].text.rfind(c.expected, 0), 0u) << recorder.MessageBoxes()[0].text;
        EXPECT_EQ(map.header.name, "kept");
    }
    // The outside file sits in the parent of the temporary folder, so it is removed here.
    fs::remove(folder.Path().parent_path() / "outside.mps");
}

// Unlike an open failure, a bad format byte resets the map to its defaults (width 20, no events)
// and uses the caption "Map Move Error".
TEST_F(MapFileLoad, AWrongFormatByteIsReportedAndLeavesTheMapCleared) {
    MapContents contents;
    contents.formatByte = 'h';
    map.events.push_back(Event(1, "old"));
    EXPECT_FALSE(Load(BuildMapFileBytes(contents)));
    EXPECT_TRUE(map.events.empty());
    EXPECT_EQ(map.header.width, 20);
    ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Map Move Error");
    EXPECT_NE(recorder.MessageBoxes()[0].text.find("MapData/Map001.mps"), std::string::npos);
}

// Damaged files: reported like a wrong format byte, never read outside the data.
TEST_F(MapFileLoad, DamagedFilesAreReportedAsUnreadable) {
    struct Case {
        const char *name;
        std::vector<uint8_t> file;
    };
    MapContents withEvents;
    withEvents.events = {Event(1, "a", 2), Event(2, "b")};
    MapContents negativeWidth;
    negativeWidth.width = -3;
    negativeWidth.emptyLayers = true;
    MapContents hugeEmpty;
    hugeEmpty.width = 60000;
    hugeEmpty.height = 60000;
    hugeEmpty.emptyLayers = true;
    MapContents wideNoRows;
    // A height of 0 gives no cells at all, so only the limit on a single side can refuse this
    // width.
    wideNoRows.width = 2000000000;
    wideNoRows.height = 0;
    MapContents manyEvents;
    manyEvents.eventCount = 1000000;
    MapContents manyPages;
    MapEventDef bigEvent = Event(1, "pages");
    bigEvent.pageCount = 100000000;
    manyPages.events = {bigEvent};
    const std::vector<uint8_t> full = BuildMapFileBytes(withEvents);
    // bodySize is the length of the uncompressed records, so stating bodySize plus or minus 1
    // gives a body that disagrees with its header.
    const auto bodySize = static_cast<int32_t>(BuildMapRecords(withEvents).size());
    const Case cases[] = {
        {"shorter than its header", std::vector<uint8_t>(full.begin(), full.begin() + 19)},
        {"no format fields", std::vector<uint8_t>(full.begin(), full.begin() + 22)},
        {"cut in the layers", std::vector<uint8_t>(full.begin(), full.begin() + 60)},
        {"cut in an event", std::vector<uint8_t>(full.begin(), full.end() - 40)},
        {"no closing byte", std::vector<uint8_t>(full.begin(), full.end() - 1)},
        {"negative width", BuildMapFileBytes(negativeWidth)},
        {"empty layers beyond the cell limit", BuildMapFileBytes(hugeEmpty)},
        {"a side beyond the limit", BuildMapFileBytes(wideNoRows)},
        {"more events than bytes", BuildMapFileBytes(manyEvents)},
        {"more pages than bytes", BuildMapFileBytes(manyPages)},
        {"body smaller than stated", BuildMapFileBytes(withEvents, {{}, true, bodySize + 1, {}})},
        {"body larger than stated", BuildMapFileBytes(withEvents, {{}, true, bodySize - 1, {}})},
        {"negative body size", BuildMapFileBytes(withEvents, {{}, true, -1, {}})},
        {"body beyond any ratio", BuildMapFileBytes(withEvents, {{}, true, 0x7FFFFFFF, {}})},
        {"block beyond the file", BuildMapFileBytes(withEvents, {{}, true, {}, 1 << 20})},
        {"negative block size", BuildMapFileBytes(withEvents, {{}, true, {}, -5})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        // An old event is added each time so the equality below shows that this failed load
        // cleared the map again.
        map.events.push_back(Event(1, "old"));
        EXPECT_FALSE(Load(c.file));
        EXPECT_EQ(map, MapFileData());
        ASSERT_EQ(recorder.MessageBoxes().size(), 1u);
        EXPECT_EQ(recorder.MessageBoxes()[0].caption, "Map Move Error");
    }
}

// Every prefix from 0 bytes to one short of the full file must be refused, in both the plain and
// the compressed layout, while the full file loads.
TEST_F(MapFileLoad, EveryTruncationOfAMapFailsCleanly) {
    MapContents contents;
    contents.events = {Event(1, "a", 2), Event(2, "b")};
    for (bool compressed : {false, true}) {
        const std::vector<uint8_t> full = BuildMapFileBytes(contents, {{}, compressed, {}, {}});
        for (size_t length = 0; length < full.size(); ++length) {
            ASSERT_FALSE(Load(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(length))))
                << "compressed " << compressed << " length " << length;
        }
        EXPECT_TRUE(Load(full));
    }
}

class MapFileDeathTest : public MapFileLoad {};

// With nonzero keys byte 2 is checked, so flipping one bit ends the process with code 1 after the
// file is renamed to ".broken".
TEST_F(MapFileDeathTest, AChecksumMismatchRenamesTheMapAndExits) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        std::vector<uint8_t> file = BuildMapFileBytes(MapContents{}, {{{1, 2, 3}, true, true}, compressed, {}, {}});
        file[2] ^= 0x01;
        const std::string path = Write("MapData/Map002.mps", file);
        // EXPECT_EXIT runs the load in a child process, so the rename is seen on disk afterwards
        // while this process keeps running.
        EXPECT_EXIT(map.Load("MapData/Map002.mps"), testing::ExitedWithCode(1), "");
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::exists(path + ".broken"));
        fs::remove(path + ".broken");
    }
}

} // namespace
