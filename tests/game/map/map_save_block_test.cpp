/*
 * Tests the map's save block by loading a map from a written map file, changing its saved fields,
 * writing it to a SaveCursor and reading it back into a fresh map. Further tests use a field table
 * that fills every saved field, and write blocks that leave the layers out. Others cover event
 * counts that changed since saving, truncated or oversized blocks, and hand-built blocks in older
 * version layouts. The last tests check that SkipSave accepts, refuses and stops exactly where
 * ReadSave does. The fixture gives every fresh map two tile sets; the second has flag 0x0F at
 * index 40 and zero everywhere else.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/map/game_event.h"
#include "game/map/game_map.h"
#include "map_fixture.h"
#include "support/save_damage.h"
#include "support/save_field_table.h"

namespace {

// Builds a 4 x 3 map on tile set 1 with one event per id, in the order given, each named "e"
// followed by its id.
MapContents ContentsWithEvents(std::vector<int32_t> ids) {
    MapContents contents;
    contents.tileSet = 1;
    contents.width = 4;
    contents.height = 3;
    for (int32_t id : ids) {
        MapEventDef event;
        event.id = id;
        event.name = "e" + std::to_string(id);
        contents.events.push_back(event);
    }
    return contents;
}

class MapSaveBlockTest : public MapTest {
protected:
    MapSaveBlockTest() {
        // A single non-zero flag, at index 40, lets flags taken from the tile set be told apart
        // from flags read out of a block.
        std::vector<int32_t> flags(48, 0);
        flags[40] = 0x0F;
        tileSets = {TileSetDef{}, TileSetWithFlags(flags)};
        // Layers are saved by default; the test that drops them sets this flag itself and clears
        // it again.
        GlobalSystemState.mapTileNotSaved = 0;
    }

    Game_Map Fresh() const {
        // Every map gets the same tile sets, since blocks older than version 115 take their flags
        // from tile set 1.
        Game_Map map;
        map.tileSets = tileSets;
        return map;
    }

    // A loaded map with changed state in every saved field.
    Game_Map Saved() {
        Game_Map map = Fresh();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failed load is still reported.
        EXPECT_TRUE(map.Load(1));
        map.scrollX = 123;
        map.scrollY = -45;
        // This is the last cell of layer 2: x 3 and y 2 on the 4 x 3 map.
        map.definition.layers[2][3][2] = 200123;
        map.autotileImages[30] = "MapChip/last.png";
        map.tileFlags[33] = 0x210;
        for (size_t i = 0; i < map.events.size(); ++i) {
            // The events get values 100, 101, 102 by index; the event-count test relies on 102 for
            // the third event.
            EventAt(map, i).value = 100 + static_cast<int32_t>(i);
        }
        map.panTargetX = 1;
        map.panStartX = 2;
        map.panTargetY = 3;
        map.panStartY = 4;
        map.zoomTarget = 150;
        map.zoomStart = 120;
        map.zoomFrames = 30;
        map.zoomRemaining = 7;
        map.panX = 9;
        map.panY = 10;
        map.zoom = 131;
        map.spareList = {5, -6};
        return map;
    }

    // The cursor is rewound after writing so that the reader starts at the block's first byte.
    static SaveCursor Written(const Game_Map &map) {
        SaveCursor cursor;
        EXPECT_TRUE(map.WriteSave(cursor));
        cursor.position = 0;
        return cursor;
    }

    std::vector<TileSetDef> tileSets;
};

void ExpectSameState(Game_Map &read, Game_Map &saved) {
    EXPECT_EQ(read.mapNumber, saved.mapNumber);
    EXPECT_EQ(read.scrollX, saved.scrollX);
    EXPECT_EQ(read.scrollY, saved.scrollY);
    EXPECT_EQ(read.definition.layers, saved.definition.layers);
    EXPECT_EQ(read.baseTileImage, saved.baseTileImage);
    EXPECT_EQ(read.autotileImages, saved.autotileImages);
    EXPECT_EQ(read.tileFlags, saved.tileFlags);
    // ASSERT stops the test here, so the loop below never indexes past the shorter event list.
    ASSERT_EQ(read.events.size(), saved.events.size());
    for (size_t i = 0; i < read.events.size(); ++i) {
        EXPECT_EQ(static_cast<FakeMapEvent &>(*read.events[i]).id, static_cast<FakeMapEvent &>(*saved.events[i]).id);
        EXPECT_EQ(static_cast<FakeMapEvent &>(*read.events[i]).value,
                  static_cast<FakeMapEvent &>(*saved.events[i]).value);
    }
    // The eleven pan and zoom fields are compared as one vector, so a failure shows all of them
    // side by side.
    EXPECT_EQ(
        std::vector<int32_t>({read.panTargetX, read.panStartX, read.panTargetY, read.panStartY, read.zoomTarget,
                              read.zoomStart, read.zoomFrames, read.zoomRemaining, read.panX, read.panY, read.zoom}),
        std::vector<int32_t>({saved.panTargetX, saved.panStartX, saved.panTargetY, saved.panStartY, saved.zoomTarget,
                              saved.zoomStart, saved.zoomFrames, saved.zoomRemaining, saved.panX, saved.panY,
                              saved.zoom}));
    EXPECT_EQ(read.spareList, saved.spareList);
}

TEST_F(MapSaveBlockTest, RoundTripsWithAndWithoutReloadingTheMap) {
    AddMap(1, ContentsWithEvents({3, 1, 2}));
    Game_Map saved = Saved();
    // Each pass writes the same map again and reads it with the reload argument off, then on. Both
    // passes must restore the same state, use up the whole buffer and raise no error box.
    for (bool reload : {false, true}) {
        SaveCursor cursor = Written(saved);
        Game_Map read = Fresh();
        ASSERT_TRUE(read.ReadSave(cursor, reload)) << reload;
        EXPECT_EQ(cursor.position, cursor.buffer.size());
        ExpectSameState(read, saved);
        EXPECT_TRUE(recorder.ErrorBoxes().empty());
    }
}

// Every field of the map block, filled away from its default.
SaveFieldTable<Game_Map> MapSaveFields() {
    SaveFieldTable<Game_Map> table;
    // Add returns the table, so calls can be chained.
    table.Add("mapNumber", &Game_Map::mapNumber).Add("scrollX", &Game_Map::scrollX);
    table.Add("scrollY", &Game_Map::scrollY);
    table.Add(
        "size and layers",
        [](Game_Map &map, int32_t &seed) {
            // Width and height are set together with the layers because the comparison below
            // checks all three. Each layer is sized as 4 columns of 3 cells before FillValue
            // writes seed-based values into it.
            map.definition.header.width = 4;
            map.definition.header.height = 3;
            for (MapLayer &cells : map.definition.layers) {
                cells.assign(4, std::vector<int32_t>(3, 0));
                save_fields::FillValue(cells, seed);
            }
        },
        [](const Game_Map &a, const Game_Map &b) {
            return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
                   a.definition.layers == b.definition.layers;
        });
    table.Add("baseTileImage", &Game_Map::baseTileImage).Add("autotileImages", &Game_Map::autotileImages);
    table.Add("tileFlags", &Game_Map::tileFlags);
    table.Add(
        "events",
        [](Game_Map &map, int32_t &seed) {
            // Makes three fake events, each taking two seed values. Starting at seed s, the ids
            // are s, s+2, s+4 and the values s+1, s+3, s+5.
            for (int i = 0; i < 3; ++i) {
                auto event = std::make_unique<FakeMapEvent>(seed++);
                event->value = seed++;
                map.events.push_back(std::move(event));
            }
        },
        [](const Game_Map &a, const Game_Map &b) {
            const auto records = [](const Game_Map &map) {
                std::vector<std::pair<int32_t, int32_t>> list;
                for (const auto &event : map.events) {
                    const auto &fake = static_cast<const FakeMapEvent &>(*event);
                    list.emplace_back(fake.id, fake.value);
                }
                return list;
            };
            return records(a) == records(b);
        });
    table.Add("panTargetX", &Game_Map::panTargetX).Add("panStartX", &Game_Map::panStartX);
    table.Add("panTargetY", &Game_Map::panTargetY).Add("panStartY", &Game_Map::panStartY);
    table.Add("zoomTarget", &Game_Map::zoomTarget).Add("zoomStart", &Game_Map::zoomStart);
    table.Add("zoomFrames", &Game_Map::zoomFrames).Add("zoomRemaining", &Game_Map::zoomRemaining);
    table.Add("panX", &Game_Map::panX).Add("panY", &Game_Map::panY).Add("zoom", &Game_Map::zoom);
    table.Add("spareList", &Game_Map::spareList);
    return table;
}

TEST_F(MapSaveBlockTest, EveryFieldOfTheBlockSurvivesItsSaveForm) {
    const SaveFieldTable<Game_Map> table = MapSaveFields();
    Game_Map filled = Fresh();
    int32_t seed = 1000;
    table.FillAll(filled, seed);
    // Unchanged lists the fields that filling left equal to a fresh map's. The list must be empty,
    // or the round trip could pass without really testing those fields.
    EXPECT_EQ(table.Unchanged(filled, Fresh()), std::vector<std::string>{});
    SaveCursor cursor = Written(filled);
    Game_Map read = Fresh();
    ASSERT_TRUE(read.ReadSave(cursor, false));
    EXPECT_EQ(cursor.position, cursor.buffer.size());
    // Differences lists every field that came back unlike the filled map.
    EXPECT_EQ(table.Differences(filled, read), std::vector<std::string>{});
}

TEST_F(MapSaveBlockTest, LayersLeftOutOfTheSaveAskForAReload) {
    AddMap(1, ContentsWithEvents({1}));
    Game_Map saved = Saved();
    // With this flag set the block is written without its layers, which makes it shorter than a
    // block written with the flag cleared.
    GlobalSystemState.mapTileNotSaved = 1;
    SaveCursor cursor = Written(saved);
    GlobalSystemState.mapTileNotSaved = 0;
    EXPECT_LT(cursor.buffer.size(), Written(saved).buffer.size());
    Game_Map read = Fresh();
    ASSERT_TRUE(read.ReadSave(cursor, false));
    // Reading a layerless block raises the runtime reload flag and leaves layer 2 as a zeroed 4 x
    // 3 layer. Fields written after the layers, such as spareList, are still read.
    EXPECT_TRUE(GameRuntime.mapDefinitionReload);
    EXPECT_EQ(read.definition.layers[2], MapLayer(4, std::vector<int32_t>(3, 0)));
    EXPECT_EQ(read.spareList, saved.spareList);

    // Reading a full block into the same map must clear the flag again.
    cursor = Written(saved);
    ASSERT_TRUE(read.ReadSave(cursor, false));
    EXPECT_FALSE(GameRuntime.mapDefinitionReload);
}

TEST_F(MapSaveBlockTest, EventCountChangesSinceSaving) {
    AddMap(1, ContentsWithEvents({1, 2, 3}));
    Game_Map saved = Saved();
    const SaveCursor written = Written(saved);

    // The map lost events: default events fill the gap and a warning shows.
    AddMap(1, ContentsWithEvents({1}));
    // Each read starts from a copy of the same written bytes.
    SaveCursor cursor = written;
    Game_Map fewer = Fresh();
    // Here the file holds one event while the block holds three. The map still ends up with three
    // events, the third carries its saved value 102, and exactly one error box is shown, with its
    // first and third lines filled.
    ASSERT_TRUE(fewer.ReadSave(cursor, true));
    ASSERT_EQ(fewer.events.size(), 3u);
    EXPECT_EQ(EventAt(fewer, 2).value, 102);
    ASSERT_EQ(recorder.ErrorBoxes().size(), 1u);
    EXPECT_FALSE(recorder.ErrorBoxes()[0].line1.empty());
    EXPECT_FALSE(recorder.ErrorBoxes()[0].line3.empty());

    // The map gained events: the extra ones stay as loaded.
    recorder.Clear();
    AddMap(1, ContentsWithEvents({1, 2, 3, 4}));
    cursor = written;
    Game_Map more = Fresh();
    ASSERT_TRUE(more.ReadSave(cursor, true));
    ASSERT_EQ(more.events.size(), 4u);
    EXPECT_EQ(EventAt(more, 2).value, 102);
    // The fourth event has no record in the block, so it keeps the file's id 4 and value 0.
    EXPECT_EQ(EventAt(more, 3).id, 4);
    EXPECT_EQ(EventAt(more, 3).value, 0);
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(MapSaveBlockTest, RefusesEveryTruncatedBlock) {
    AddMap(1, ContentsWithEvents({1, 2}));
    Game_Map saved = Saved();
    const SaveCursor full = Written(saved);
    // Every prefix, from the empty one up to one byte short, must be refused with overflow set.
    for (size_t length = 0; length < full.buffer.size(); ++length) {
        SaveCursor cursor;
        cursor.buffer.assign(full.buffer.begin(), full.buffer.begin() + static_cast<std::ptrdiff_t>(length));
        Game_Map read = Fresh();
        EXPECT_FALSE(read.ReadSave(cursor, false)) << length;
        EXPECT_TRUE(cursor.overflow) << length;
    }
}

// Each case is a raw word list: map number, the two scroll values, width, height, and then
// whatever words the case needs. Every case must be refused with overflow set.
TEST_F(MapSaveBlockTest, RefusesSizesAndCountsThatCannotFit) {
    const struct {
        const char *what;
        std::vector<int32_t> words;
    } cases[] = {
        {"negative width", {1, 0, 0, -4, 3}},
        {"side beyond any map", {1, 0, 0, 70000, 1}},
        {"layers beyond the data", {1, 0, 0, 4000, 4000, 5}},
        {"missing layers of a map too large", {1, 0, 0, 65535, 65535, -1}},
    };
    for (const auto &c : cases) {
        SaveCursor cursor;
        for (int32_t word : c.words) {
            cursor.WriteInt32(word);
        }
        cursor.position = 0;
        Game_Map read = Fresh();
        EXPECT_FALSE(read.ReadSave(cursor, false)) << c.what;
        EXPECT_TRUE(cursor.overflow) << c.what;
    }
}

// A block as an older version wrote it: map 1, a 2 x 1 map (from 105), one
// event, the zoom values (from 114).
SaveCursor OlderBlock(int32_t version, size_t names, const std::vector<int32_t> &flags) {
    // Word order here is map number 1, scroll x 8, then scroll y 12.
    SaveCursor cursor;
    cursor.WriteInt32(1);
    cursor.WriteInt32(8);
    cursor.WriteInt32(12);
    // From version 105 the block carries a 2 x 1 size and six values: two cells for each of three
    // layers, so layer 2 reads 5 and 6.
    if (version >= 105) {
        cursor.WriteInt32(2);
        cursor.WriteInt32(1);
        for (int32_t value = 1; value <= 6; ++value) {
            cursor.WriteInt32(value);
        }
    }
    cursor.WriteText32("base.png");
    for (size_t i = 0; i < names; ++i) {
        cursor.WriteText32("auto" + std::to_string(i));
    }
    // A flag count comes first, then the flags: one byte each up to version 99, 32-bit words after
    // that.
    cursor.WriteInt32(static_cast<int32_t>(flags.size()));
    for (int32_t value : flags) {
        if (version <= 99) {
            cursor.WriteByte(static_cast<uint8_t>(value));
        } else {
            cursor.WriteInt32(value);
        }
    }
    // This is one event record: the count 1, then id 5 and value 6, as FakeMapEvent writes them.
    cursor.WriteInt32(1);
    cursor.WriteInt32(5);
    cursor.WriteInt32(6);
    // From version 114 come eleven pan and zoom words, 20 to 30, in the order the map writes them;
    // zoom is the last, so it reads 30.
    if (version >= 114) {
        for (int32_t value = 20; value < 31; ++value) {
            cursor.WriteInt32(value);
        }
    }
    // An empty spareList, written as count 0.
    cursor.WriteInt32(0);
    cursor.position = 0;
    // The version is set last, so the reader parses the layout of that version.
    cursor.version = version;
    return cursor;
}

TEST_F(MapSaveBlockTest, ReadsTheBlocksOfOlderVersions) {
    // Flags 1 to 20.
    std::vector<int32_t> flags(20);
    for (size_t i = 0; i < flags.size(); ++i) {
        flags[i] = static_cast<int32_t>(i + 1);
    }
    std::vector<int32_t> widened = flags;
    // Sixteen zeros are inserted after the first 16 flags, giving 36 entries: 1 to 16, sixteen
    // zeros, then 17 to 20.
    widened.insert(widened.begin() + 16, 16, 0);
    const struct {
        int32_t version;
        size_t names;
        bool layers, zoom;
        std::vector<int32_t> expectedFlags;
    } cases[] = {
        {99, 7, false, false, tileSets[1].attributes},  // byte flags, replaced from the tile set
        {104, 7, false, false, tileSets[1].attributes}, // no layers yet
        {114, 7, true, true, tileSets[1].attributes},   // zoom values
        {115, 15, true, true, widened},                 // flags kept, 16 autotile slots widened
        {137, 15, true, true, widened},
        {138, 31, true, true, flags},
    };
    for (const auto &c : cases) {
        SaveCursor cursor = OlderBlock(c.version, c.names, flags);
        Game_Map read = Fresh();
        // Tile set 1 is the source of the flags for blocks older than version 115.
        read.definition.header.tileSet = 1;
        // "kept" marks the slots the block has no name for; only the first `names` slots are
        // overwritten.
        read.autotileImages.fill("kept");
        ASSERT_TRUE(read.ReadSave(cursor, false)) << c.version;
        EXPECT_EQ(cursor.position, cursor.buffer.size()) << c.version;
        EXPECT_EQ(read.scrollY, 12);
        EXPECT_EQ(read.autotileImages[c.names - 1], "auto" + std::to_string(c.names - 1)) << c.version;
        if (c.names < kAutotileImageCount) {
            EXPECT_EQ(read.autotileImages[c.names], "kept") << c.version;
        }
        EXPECT_EQ(read.tileFlags, c.expectedFlags) << c.version;
        if (c.layers) {
            EXPECT_EQ(read.GetWidth(), 2);
            EXPECT_EQ(read.definition.layers[2], MapLayer({{5}, {6}})) << c.version;
        } else {
            EXPECT_EQ(read.GetWidth(), 20) << c.version;
        }
        // Blocks older than version 114 carry no zoom values, so zoom stays at 100.
        EXPECT_EQ(read.zoom, c.zoom ? 30 : 100) << c.version;
        ASSERT_EQ(read.events.size(), 1u);
        EXPECT_EQ(EventAt(read, 0).value, 6);
    }
}

} // namespace

namespace {

TEST_F(MapSaveBlockTest, MapEventsKeepTheirCharacterRecordsThroughASave) {
    // Real game events replace the fakes in this test; the fixture's destructor restores the maker
    // afterwards.
    MakeMapEvent = MakeGameEvent;
    MapContents contents = ContentsWithEvents({2, 5});
    contents.events[0].x = 1;
    contents.events[0].y = 2;
    contents.events[0].pages[0].graphicName = "guard.png";
    AddMap(1, contents);
    Game_Map saved = Fresh();
    ASSERT_TRUE(saved.Load(1));
    Game_Character *guard = saved.events[0]->Body();
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->x, 2);
    EXPECT_EQ(guard->graphicName, "guard.png");
    // These changes are made after loading, so only the save can bring them back, even when
    // reading reloads the map file.
    guard->x = 5;
    guard->direction = 8;
    SaveCursor cursor = Written(saved);
    Game_Map read = Fresh();
    ASSERT_TRUE(read.ReadSave(cursor, true));
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[0]->Body()->x, 5);
    EXPECT_EQ(read.events[0]->Body()->direction, 8);
    EXPECT_EQ(read.events[1]->Body()->id, 5);
}

// Passing a block over (what a load kept as bytes does) must accept and
// refuse exactly what reading it into a fresh map does, and end at the same
// place: whole blocks, every truncation, every byte damaged, older versions.
TEST_F(MapSaveBlockTest, PassingABlockOverChecksItAsReadingDoes) {
    // The older blocks hold fake event records of an id and a value, so they are read with the
    // fake maker kept here.
    const MapEventMaker fakeMaker = MakeMapEvent;
    MakeMapEvent = MakeGameEvent;
    MapContents contents = ContentsWithEvents({2, 5, 7});
    contents.events[0].pages[0].graphicName = "guard.png";
    AddMap(1, contents);
    Game_Map saved = Fresh();
    ASSERT_TRUE(saved.Load(1));
    // An empty overlay name and a list of extra values give the character records variable-length
    // parts to pass over.
    saved.events[1]->Body()->overlayNames = {"hat.png", "", "cape.png"};
    saved.events[2]->Body()->extraValues = {4, 5, 6};
    saved.spareList = {5, -6};
    struct Block {
        SaveCursor cursor;
        MapEventMaker maker;
    };
    std::vector<Block> blocks;
    blocks.push_back({Written(saved), MakeGameEvent});
    SaveCursor withoutLayers;
    // The second form is written with false as the second argument, the layerless block its name
    // refers to.
    saved.WriteSave(withoutLayers, false);
    withoutLayers.position = 0;
    blocks.push_back({withoutLayers, MakeGameEvent});
    for (const int32_t version : {104, 115, 137, 138}) {
        // The name counts are 7 before version 115, 15 before 138, and 31 from 138 on, as in the
        // older-version test.
        const size_t names = version < 115 ? 7 : version < 138 ? 15 : 31;
        blocks.push_back({OlderBlock(version, names, std::vector<int32_t>(20, 3)), fakeMaker});
    }

    const auto expectSame = [](const SaveCursor &bytes, const std::string &what) {
        SaveCursor reading = bytes;
        SaveCursor passing = bytes;
        Game_Map read;
        // Each side works on its own copy, so both start from the same position.
        const bool readOk = read.ReadSave(reading, false);
        const bool passOk = Game_Map::SkipSave(passing);
        EXPECT_EQ(passOk, readOk) << what;
        EXPECT_EQ(passing.overflow, reading.overflow) << what;
        EXPECT_EQ(passing.position, reading.position) << what;
        return passOk;
    };
    for (size_t b = 0; b < blocks.size(); ++b) {
        // The maker must match the records in the block, because reading builds the events through
        // MakeMapEvent.
        MakeMapEvent = blocks[b].maker;
        const SaveCursor &full = blocks[b].cursor;
        EXPECT_TRUE(expectSame(full, "whole block " + std::to_string(b)));
        // Truncated forms go to the first callback, which requires both sides to refuse. Forms
        // with bytes damaged to 0x7F or 0xFF go to expectSame, which only requires the two sides
        // to agree.
        ForEachCutAndDamagedForm(
            full, "block " + std::to_string(b), {0x7F, 0xFF},
            [&](const SaveCursor &cut, const std::string &what) { EXPECT_FALSE(expectSame(cut, what)); }, expectSame);
    }
}

} // namespace
