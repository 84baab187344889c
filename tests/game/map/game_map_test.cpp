/*
 * Tests Game_Map loading, per-frame update, scrolling, shaking, zooming, panorama and sound setup
 * and the map services, using the MapTest fixture to write map files and map-list entries. Tests
 * that load call AddMap or SetMapEntries first, then Load, and check the events, tile set, loop
 * flags and passability the loader derived. FieldContents gives layer 0 a repeating (x + y) % 4
 * pattern, upper layers of 100000 and three unsorted events. Tests that change globals such as
 * CommonEvents, variable block 0, GameMap, PixelScale or the sound and map services put them back
 * before returning.
 */
#include "game/map/game_map.h"

#include <gtest/gtest.h>

#include "game/data/common_event.h"
#include "game/data/game_services.h"
#include "game/data/variable_context.h"
#include "game/interpreter/event_interpreter.h"
#include "game/interpreter/interpreter_services.h"
#include "game/scene/player_services.h"
#include "game/shell/error_log.h"
#include "map_fixture.h"
#include "support/demo_game_writer.h"
#include "support/neutral_services.h"
#include "support/temp_folder.h"

namespace {

// Places event id at column id, row 1, with one page whose list is just the end marker, so the
// events differ only in id and name.
MapEventDef Event(int32_t id, const std::string &name) {
    MapEventDef event;
    event.id = id;
    event.name = name;
    event.x = id;
    event.y = 1;
    event.pages[0].commands.assign(1, EventCommand());
    event.pages[0].commands[0].arguments = {kEndOfCommandList};
    event.pages[0].commandCount = 1;
    return event;
}

// Three events stored out of order, two of them named alike.
MapContents FieldContents() {
    MapContents contents;
    contents.tileSet = 1;
    contents.width = 25;
    contents.height = 20;
    // Layer 0 cycles through cell values 0 to 3 along diagonals; the 100000 on upper layers does
    // not block passage in the tests below.
    contents.cell = [](size_t layer, int32_t x, int32_t y) { return layer == 0 ? (x + y) % 4 : 100000; };
    contents.events = {Event(7, "guard"), Event(2, "chest"), Event(4, "guard")};
    return contents;
}

class GameMapTest : public MapTest {
protected:
    GameMapTest() {
        // Tile set 1 has 40 zero flags and 40 tags of 9; index 0 stays a default set, so only maps
        // naming set 1 get these.
        map.tileSets = {TileSetDef{}, TileSetWithFlags(std::vector<int32_t>(40, 0), std::vector<uint8_t>(40, 9))};
        // Tile index 33 is the one blocked entry, with flags 0x0F.
        map.tileSets[1].attributes[33] = 0x0F;
    }
    Game_Map map;
};

TEST_F(GameMapTest, LoadsPlainAndCompressedMapsWithTheirEventsAndTileSet) {
    // Plain and compressed storage must give identical results, so every check runs once per form.
    for (bool compressed : {false, true}) {
        AddMap(3, FieldContents(), {{}, compressed, {}, {}}, MapEntry().Loop(3));
        ASSERT_TRUE(map.Load(3)) << compressed;
        EXPECT_EQ(map.mapNumber, 3);
        EXPECT_EQ(map.GetWidth(), 25);
        EXPECT_EQ(map.GetHeight(), 20);
        // Events are stored as 7, 2, 4 but come back sorted by id.
        ASSERT_EQ(map.events.size(), 3u);
        EXPECT_EQ(EventAt(map, 0).id, 2);
        EXPECT_EQ(EventAt(map, 1).id, 4);
        EXPECT_EQ(EventAt(map, 2).id, 7);
        EXPECT_EQ(map.eventNumbers.at("guard"), 7) << "the later definition wins";
        EXPECT_EQ(map.eventNumbers.at("chest"), 2);
        EXPECT_EQ(map.baseTileImage, "MapChip/base.png");
        EXPECT_EQ(map.autotileImages[0], "MapChip/water.png");
        EXPECT_EQ(map.tileFlags[33], 0x0F);
        EXPECT_EQ(map.originalTileFlags, map.tileFlags);
        EXPECT_EQ(map.tileTags[5], 9);
        EXPECT_TRUE(map.loopX);
        EXPECT_TRUE(map.loopY);
        // With x 2 read as column 1, (1 + 0) % 4 gives cell value 1; x 0 holds cell value 0, whose
        // tile has zero flags.
        EXPECT_FALSE(map.IsCellPassable(2, 0)) << "cell value 1 is tile index 33";
        EXPECT_TRUE(map.IsCellPassable(0, 0));
    }
    // Loop kind 1 loops x, 2 loops y and 3 loops both; 0 and the out-of-range 4 loop neither.
    for (const auto &[kind, x, y] : std::vector<std::tuple<int32_t, bool, bool>>{
             {0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, false, false}}) {
        AddMap(3, FieldContents(), {}, MapEntry().Loop(kind));
        ASSERT_TRUE(map.Load(3));
        EXPECT_EQ(map.loopX, x) << kind;
        EXPECT_EQ(map.loopY, y) << kind;
    }
}

TEST_F(GameMapTest, MissingOrDamagedMapEndsTheGameAfterTheLoaderReport) {
    // A map-list entry naming an absent file makes Load fail, end the game by setting SceneIndex
    // to -1 and show at least one message or error box.
    SetMapEntries({MapEntry().File("MapData/Gone.mps")});
    EXPECT_FALSE(map.Load(0));
    EXPECT_EQ(SceneIndex, -1);
    EXPECT_FALSE(recorder.MessageBoxes().empty() && recorder.ErrorBoxes().empty());

    // Resets the scene and the recorded boxes, so the truncated-file case is judged on its own.
    SceneIndex = 1;
    recorder.Clear();
    std::vector<uint8_t> bytes = BuildMapFileBytes(FieldContents());
    // Half of a valid map file must fail the same way as a missing one.
    bytes.resize(bytes.size() / 2);
    Write("MapData/Cut.mps", bytes);
    SetMapEntries({MapEntry().File("MapData/Cut.mps")});
    EXPECT_FALSE(map.Load(0));
    EXPECT_EQ(SceneIndex, -1);
    EXPECT_FALSE(recorder.MessageBoxes().empty() && recorder.ErrorBoxes().empty());
}

TEST_F(GameMapTest, TileValuesOutsideTheTileSetAreReportedOnceAndBlocked) {
    MapContents contents = FieldContents();
    // Layer 1 holds 5000 in columns 0 to 2 of every row, sixty bad cells in all, yet the log must
    // gain a single report.
    contents.cell = [](size_t layer, int32_t x, int32_t) { return layer == 1 && x < 3 ? 5000 : 100000; };
    AddMap(1, contents);
    const std::string before = ReadWholeFile(ErrorLogPath());
    ASSERT_TRUE(map.Load(1));
    // Only text added during this Load is searched, so earlier log entries do not count.
    const std::string added = ReadWholeFile(ErrorLogPath()).substr(before.size());
    size_t count = 0;
    for (size_t at = added.find("outside the tile set"); at != std::string::npos;
         at = added.find("outside the tile set", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << added;
    // An out-of-set cell blocks both the cell check and the passability query at 0, 0, while x 8
    // is unaffected.
    EXPECT_FALSE(map.IsCellPassable(0, 0));
    EXPECT_FALSE(map.IsPassable(0, 0, 2, 0, 2, false));
    EXPECT_TRUE(map.IsCellPassable(8, 0));
}

TEST_F(GameMapTest, TileSetNumberOutsideTheListGivesAnEmptyTileSet) {
    MapContents contents = FieldContents();
    // Only tile sets 0 and 1 exist, so 40 falls back to an empty set and even the layer 0 tiles
    // block.
    contents.tileSet = 40;
    AddMap(1, contents);
    ASSERT_TRUE(map.Load(1));
    EXPECT_EQ(map.tileFlags, TileSetDef{}.attributes);
    EXPECT_FALSE(map.IsCellPassable(0, 0)) << "base tiles lie beyond the empty tile set";
}

TEST_F(GameMapTest, LoadBuildsParallelCommonEventSlotsOnceAndStartRechecksThem) {
    const std::deque<CommonEvent> saved = CommonEvents;
    const std::vector<int32_t> savedBlock = GlobalVariables.numberBlocks[0];
    // Four entries are made; 1 to 3 get triggers below and entry 0 keeps its default.
    ResizeCommonEventList(4);
    CommonEvents[1].trigger = 0x23; // parallel always
    CommonEvents[2].trigger = 0x22; // parallel while variable 0 = 5
    CommonEvents[2].conditionCode = 2000000;
    CommonEvents[2].conditionConstant = 5;
    CommonEvents[3].trigger = 0x21; // automatic: no slot
    GlobalVariables.numberBlocks[0].assign(10, 0);
    AddMap(1, FieldContents());
    ASSERT_TRUE(map.Load(1));
    // Only the two parallel events get slots; the always-parallel one starts with an idle parallel
    // interpreter, while the one whose condition fails at variable 0 = 0 has none yet.
    ASSERT_EQ(map.parallelCommonEvents.size(), 2u);
    EXPECT_EQ(map.parallelCommonEvents[0].commonEvent, 1);
    ASSERT_NE(map.parallelCommonEvents[0].interpreter, nullptr);
    EXPECT_EQ(map.parallelCommonEvents[0].interpreter->commands, nullptr);
    EXPECT_EQ(map.parallelCommonEvents[0].interpreter->isParallel, 1);
    EXPECT_EQ(map.parallelCommonEvents[1].interpreter, nullptr);

    EventInterpreter *kept = map.parallelCommonEvents[0].interpreter.get();
    GlobalVariables.numberBlocks[0][0] = 5;
    // With variable 0 now 5 and a refresh requested, Update refreshes every event in id order
    // before updating them, clears the flag and gives slot 1 its interpreter.
    map.refreshRequested = true;
    map.Update();
    EXPECT_FALSE(map.refreshRequested);
    EXPECT_EQ(map.parallelCommonEvents[0].interpreter.get(), kept) << "a running slot keeps its interpreter";
    EXPECT_NE(map.parallelCommonEvents[1].interpreter, nullptr);
    EXPECT_EQ(FakeMapEvent::SharedLog(),
              (std::vector<std::string>{"refresh 2", "refresh 4", "refresh 7", "update 2", "update 4", "update 7"}));

    GlobalVariables.numberBlocks[0][0] = 4;
    // Start rechecks the conditions: 4 no longer equals 5, so slot 1 loses its interpreter.
    map.Start();
    EXPECT_EQ(map.parallelCommonEvents[1].interpreter, nullptr);
    // A second load keeps the slots.
    ASSERT_TRUE(map.Load(1));
    EXPECT_EQ(map.parallelCommonEvents[0].interpreter.get(), kept);
    map.Clear();
    EXPECT_TRUE(map.parallelCommonEvents.empty());
    EXPECT_EQ(map.mapNumber, -1);
    // Puts the common events and variable block back as they were before this test.
    CommonEvents = saved;
    GlobalVariables.numberBlocks[0] = savedBlock;
}

TEST_F(GameMapTest, UpdateCountsFramesResetsStepsAndStopsAfterALoad) {
    AddMap(1, FieldContents());
    ASSERT_TRUE(map.Load(1));
    // One frame before the period the counter wraps to 0, and the same Update zeroes the
    // interpreter step count.
    map.frameCounter = kFrameCounterPeriod - 1;
    GameRuntime.interpreterStepCount = 1234;
    map.Update();
    EXPECT_EQ(map.frameCounter, 0);
    EXPECT_EQ(GameRuntime.interpreterStepCount, 0);

    FakeMapEvent::SharedLog().clear();
    // An event asking for a map load during its update stops the loop: events 4 and 7 are skipped
    // and the frame counter is left alone.
    EventAt(map, 0).loadOnUpdate = true;
    map.Update();
    EXPECT_EQ(FakeMapEvent::SharedLog(), std::vector<std::string>{"update 2"});
    EXPECT_EQ(map.frameCounter, 0) << "the frame counter does not advance after a load";
}

TEST_F(GameMapTest, ScrollHelpersClampOrWrap) {
    map.definition.header.width = 30; // 960 pixels wide, limit (960 - 640) x 4
    map.definition.header.height = 20;
    map.ScrollRight(5000);
    EXPECT_EQ(map.scrollX, 1280);
    // From 1280, scrolling left by 2000 clamps at 0 instead of going negative.
    map.ScrollLeft(2000);
    EXPECT_EQ(map.scrollX, 0);
    // Twenty rows are 640 pixels against a 480-pixel screen, so the limit is 160 x 4 = 640.
    map.ScrollDown(100000);
    EXPECT_EQ(map.scrollY, (640 - 480) * 4);
    map.loopX = true;
    map.loopY = true;
    map.scrollX = 10;
    // On a looping map, scrolling left from 10 by 20 wraps to the map width 30 x 32 x 4 = 3840
    // minus 10.
    map.ScrollLeft(20);
    EXPECT_EQ(map.scrollX, 30 * 32 * 4 - 10);
    map.ScrollRight(100);
    EXPECT_EQ(map.scrollX, 30 * 32 * 4 + 90) << "scrolling right on a looping map does not wrap";
    map.scrollY = 0;
    // Vertical looping wraps upward the same way: 0 - 4 becomes 2560 - 4.
    map.ScrollUp(4);
    EXPECT_EQ(map.scrollY, 20 * 32 * 4 - 4);
}

TEST_F(GameMapTest, ScrollLimitsCountTheGameScreenNotTheWindow) {
    // A 320 x 240 game drawn at pixel scale 2 in a 640 x 480 window.
    PixelScale = 2;
    map.definition.header.width = 20; // 640 x 480 pixels
    map.definition.header.height = 15;
    map.ScrollRight(5000);
    map.ScrollDown(5000);
    // PixelScale goes back to 1 before the checks, so a failed check does not leave it set for
    // later tests.
    PixelScale = 1;
    // A 640 x 480 map on a 320 x 240 game screen leaves 320 and 240 pixels to scroll, at 4
    // sub-units each.
    EXPECT_EQ(map.scrollX, (640 - 320) * 4);
    EXPECT_EQ(map.scrollY, (480 - 240) * 4);
}

TEST_F(GameMapTest, StartedScrollsRunFromTheUpdate) {
    map.definition.header.width = 100;
    map.definition.header.height = 100;
    map.StartScroll(64, 0, 4); // 2^5 per frame
    // The step on the axis with no distance stays at 1.
    EXPECT_EQ(map.scrollStepX, 32);
    EXPECT_EQ(map.scrollStepY, 1);
    map.Update();
    // Each Update advances by one step until the target of 64 is met.
    EXPECT_EQ(map.scrollX, 32);
    EXPECT_TRUE(map.Scrolling());
    map.Update();
    EXPECT_EQ(map.scrollX, 64);
    EXPECT_FALSE(map.Scrolling());

    // From 64, the -3000 move clamps at 0 on this 100-tile map, while y reaches 5000.
    map.StartScroll(-3000, 5000, 8); // the whole distance in one frame
    map.Update();
    EXPECT_EQ(map.scrollX, 0);
    EXPECT_EQ(map.scrollY, 5000);
    EXPECT_FALSE(map.Scrolling());

    // A zero-distance scroll never reports scrolling, and Update leaves the position where it was.
    map.StartScroll(0, 0, 3);
    EXPECT_EQ(map.scrollStepX, 1);
    EXPECT_EQ(map.scrollStepY, 1);
    EXPECT_FALSE(map.Scrolling());
    map.Update();
    EXPECT_EQ(map.scrollY, 5000);
}

TEST_F(GameMapTest, ShakesRunOutOrLastAndStopAtRest) {
    map.StartShake(1, 1, 1, 99999); // 100,000 frames: never runs out
    for (int i = 0; i < 50; ++i) {
        map.UpdateShake();
    }
    // The endless count is kept as kEndlessShakeFrames while the phase keeps moving.
    EXPECT_EQ(map.shakeFramesX, kEndlessShakeFrames);
    EXPECT_NE(map.shakePhaseX, 0);

    map.StartShake(1, 1, 0, 99998);
    map.UpdateShake();
    EXPECT_EQ(map.shakeFramesY, 99998);

    // amplitude 2, speed 2: step 2 x 2 x 64 / 10 = 25; bound 256.
    map.StartShake(1, 1, 0, 2);
    map.shakePhaseY = 0;
    map.UpdateShake();
    map.UpdateShake();
    EXPECT_EQ(map.shakePhaseY, 50);
    EXPECT_EQ(map.shakeFramesY, 1);
    int frames = 0;
    // Once the frames run out, the phase returns to 0 within 100 frames without changing sign, and
    // then stays at rest.
    for (; map.shakePhaseY != 0 && frames < 100; ++frames) {
        const int32_t before = map.shakePhaseY;
        map.UpdateShake();
        EXPECT_TRUE(map.shakePhaseY == 0 || (map.shakePhaseY > 0) == (before > 0)) << "never crosses rest";
    }
    EXPECT_EQ(map.shakePhaseY, 0);
    map.UpdateShake();
    EXPECT_EQ(map.shakePhaseY, 0);
    // Y is at rest, so its offset is 0; x still shakes, and its pixel offset is TileSize x phase /
    // 2048.
    map.Update();
    EXPECT_EQ(map.shakeOffsetY, 0);
    EXPECT_EQ(map.shakeOffsetX, TileSize * map.shakePhaseX / 2048);
}

TEST_F(GameMapTest, ZoomInterpolatesAndSurvivesZeroFramesFromASave) {
    // Zoom starts at 100; after one of four frames it has covered a quarter of the way to 200,
    // that is 200 - 100 x 3 / 4 = 125.
    map.StartZoom(40, 60, 200, 4);
    EXPECT_EQ(map.panStartX, 40) << "an unzoomed view jumps to the new pan";
    map.Update();
    EXPECT_EQ(map.zoom, 200 - 100 * 3 / 4);
    map.Update();
    map.Update();
    map.Update();
    EXPECT_EQ(map.zoom, 200);
    EXPECT_EQ(map.zoomStart, 200);
    // Zooming back from 200 to 100 over two frames gives 150 after one, and the pan halfway from
    // 40 to 0 is 20.
    map.StartZoom(0, 0, 100, 2);
    EXPECT_EQ(map.panStartX, 40) << "a zoomed view starts from its current pan";
    map.Update();
    EXPECT_EQ(map.zoom, 150);
    EXPECT_EQ(map.panX, 20);

    // Zero total frames with frames still remaining, as a save can hold, must still count down on
    // Update, and a zero-frame StartZoom must not fail.
    map.zoomFrames = 0;
    map.zoomRemaining = 3;
    map.Update();
    EXPECT_EQ(map.zoomRemaining, 2);
    map.StartZoom(0, 0, 100, 0);
}

TEST_F(GameMapTest, MapPanoramaTextSetsNameSpeedsAndDivisor) {
    const struct {
        const char *what;
        MapEntry entry;
        int32_t number;
        std::string name;
        int32_t speedX, speedY, divisor;
        bool changed;
    } cases[] = {
        {"numbered", MapEntry().Panorama(4), 4, "", 0, 0, 0, false},
        {"four lines", MapEntry().Panorama(-3).PanoramaText("Pano/sky.png\r\n3\r\n-2\r\n5"), -2, "Pano/sky.png", 3, -2,
         5, true},
        {"one line", MapEntry().Panorama(-3).PanoramaText("12sky.png"), -2, "12sky.png", 12, 12, 12, true},
        {"empty text", MapEntry().Panorama(-3), -1, "", 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        // Every field starts at 7 or old, so a value the loader did not set stays visible.
        GlobalSystemState.panorama = {7, 7, 7};
        GlobalSystemState.fiveValues[1] = 7;
        GlobalSystemState.panoramaFileName = "old";
        // The flag is preset to the opposite of the expected result, which shows the loader writes
        // MapPanorama after reading text and None otherwise.
        PanoramaTextChanged = c.changed ? LayerTextChange::None : LayerTextChange::Written;
        AddMap(1, FieldContents(), {}, c.entry);
        ASSERT_TRUE(map.Load(1)) << c.what;
        EXPECT_EQ(GlobalSystemState.panorama[0], c.number) << c.what;
        if (c.entry.panorama == -3) {
            EXPECT_EQ(GlobalSystemState.panoramaFileName, c.name) << c.what;
            EXPECT_EQ(GlobalSystemState.panorama[1], c.speedX) << c.what;
            EXPECT_EQ(GlobalSystemState.panorama[2], c.speedY) << c.what;
            EXPECT_EQ(GlobalSystemState.fiveValues[1], c.divisor) << c.what;
            EXPECT_EQ(PanoramaTextChanged, c.changed ? LayerTextChange::MapPanorama : LayerTextChange::None) << c.what;
        }
    }
    PanoramaTextChanged = LayerTextChange::None;
}

// Records each sound call as text; file plays report volume 80 and return fileResult, the current
// number is always -3 and the piece volume 100.
class RecordingSound : public SilentMapSound {
public:
    // Registers itself on construction and puts the silent sound back on destruction.
    RecordingSound() { SetMapSoundServices(this); }
    ~RecordingSound() override { InstallSilentMapSound(); }
    int32_t PlayByFileName(int32_t kind, int32_t, int32_t, int32_t, int32_t, int32_t, const std::string &name,
                           int32_t *volume) override {
        calls.push_back("file " + std::to_string(kind) + " " + name);
        *volume = 80;
        return fileResult;
    }
    void Play(int32_t kind, int32_t number, int32_t, int32_t, int32_t) override {
        calls.push_back("play " + std::to_string(kind) + " " + std::to_string(number));
    }
    int32_t CurrentNumber(int32_t) override { return -3; }
    int32_t PieceVolume(int32_t) override { return 100; }
    void RestartVolume(int32_t kind, int32_t volume) override {
        calls.push_back("volume " + std::to_string(kind) + " " + std::to_string(volume));
    }
    void Reset() override { calls.push_back("reset"); }
    int32_t fileResult = -3;
    std::vector<std::string> calls;
};

TEST_F(GameMapTest, MapSoundsPlayByNumberOrByFileName) {
    RecordingSound sound;
    SetMapEntries({MapEntry().Bgm(4).Bgs(-3).BgsFile("BGS/rain.ogg")});
    GameMap.mapNumber = 0;
    // BGM 4 plays by number at piece volume 100; BGS -3 plays by file name, and the returned -3 is
    // then passed to Play at the file's volume 80.
    PlayMapSounds();
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"play 0 4", "volume 0 100", "file 1 BGS/rain.ogg", "play 1 -3",
                                                     "volume 1 80"}));
    sound.calls.clear();
    // When the file play returns -10, no Play call follows it.
    sound.fileResult = -10;
    SetMapEntries({MapEntry().Bgm(-3).Bgs(-3).BgmFile("BGM/town.ogg").BgsFile("BGS/rain.ogg")});
    PlayMapSounds();
    EXPECT_EQ(sound.calls,
              (std::vector<std::string>{"file 0 BGM/town.ogg", "volume 0 80", "file 1 BGS/rain.ogg", "volume 1 80"}));
    sound.calls.clear();
    // BGM -2 only restarts the volume, while BGS -1 is still passed to Play.
    SetMapEntries({MapEntry().Bgm(-2).Bgs(-1)});
    PlayMapSounds();
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"volume 0 100", "play 1 -1", "volume 1 100"}));
    GameMap.mapNumber = -1;
}

TEST_F(GameMapTest, ReloadDefinitionReplacesOnlyTheLayers) {
    AddMap(1, FieldContents());
    ASSERT_TRUE(map.Load(1));
    // Zeroes layer 0 and drops the events, so the reload can be seen restoring only the layers.
    for (auto &column : map.definition.layers[0]) {
        std::fill(column.begin(), column.end(), 0);
    }
    map.definition.events.clear();
    ASSERT_TRUE(map.ReloadDefinition(1));
    // Column 1, row 2 of layer 0 is (1 + 2) % 4 = 3 again.
    EXPECT_EQ(map.definition.layers[0][1][2], 3);
    EXPECT_TRUE(map.definition.events.empty());
    // With both entries naming an absent file, map 1 cannot be reloaded and the game ends.
    SetMapEntries({MapEntry().File("MapData/None.mps"), MapEntry().File("MapData/None.mps")});
    EXPECT_FALSE(map.ReloadDefinition(1));
    EXPECT_EQ(SceneIndex, -1);
}

TEST_F(GameMapTest, MapServicesAnswerFromTheCurrentMap) {
    InstallMapServices();
    InstallPlayerServices();
    AddMap(2, FieldContents(), {}, MapEntry().Loop(1));
    ASSERT_TRUE(GameMap.Load(2));
    // Services and the interpreter world read and write the global GameMap, not the fixture's own
    // map.
    EXPECT_EQ(Services().CurrentMapNumber(), 2);
    const MapScrollState scroll = Services().MapScroll();
    EXPECT_TRUE(scroll.loaded);
    EXPECT_EQ(scroll.width, 25);
    EXPECT_TRUE(scroll.loopX);
    EXPECT_FALSE(scroll.loopY);
    Services().SetMapScroll(12, 34);
    EXPECT_EQ(GameMap.scrollX, 12);
    EXPECT_EQ(GameMap.scrollY, 34);
    InterpreterWorld().SetMapRefreshNeeded();
    EXPECT_TRUE(GameMap.refreshRequested);
    InterpreterWorld().RefreshMapIfNeeded();
    EXPECT_FALSE(GameMap.refreshRequested);
    GameMap.StartScroll(100, 0, 1);
    EXPECT_TRUE(InterpreterWorld().MapScrolling());
    // Puts the neutral services back and resets GameMap, so later tests start from an empty map.
    InstallNeutralGameServices();
    InstallNeutralInterpreterServices();
    GameMap = Game_Map();
}

// The test-play reload reads the common events again and gives them their
// fast forms, as the start does: a run of comments is jumped over at once.
TEST_F(MapTest, TheTestPlayReloadPrecompilesTheCommonEventsItReads) {
    const std::deque<CommonEvent> savedEvents = CommonEvents;
    const Database savedUser = UserDatabase;
    const Database savedChangeable = ChangeableDatabase;
    DemoGameOptions options;
    DemoCommonEvent notes;
    notes.name = "Notes";
    notes.trigger = 0x20;
    EventCommand comment;
    // Argument 103 marks a comment, which Code() reports as 103000.
    comment.arguments = {103};
    comment.strings = {"a note"};
    notes.commands = {comment, comment, EventCommand{}};
    options.extraCommonEvents = {notes};
    ASSERT_TRUE(WriteDemoGame(folder.Path(), options));
    // Points the data and game folders at the written demo game, so the reload reads it.
    DataFolder = (folder / "Data").string() + "/";
    GameFolder = DataFolder;
    GameMap.mapNumber = 0;

    ReloadTestPlayData();
    // Notes, added last, is entry 2 of three.
    ASSERT_EQ(CommonEvents.size(), 3u);
    EXPECT_EQ(CommonEvents[2].name, "Notes");
    EXPECT_EQ(CommonEvents[2].commands[0].Code(), 103000);
    EXPECT_NE(CommonEvents[2].commands[0].fast.handler, 0);

    // Restores the map, common events and both databases the reload replaced.
    GameMap = Game_Map();
    CommonEvents = savedEvents;
    UserDatabase = savedUser;
    ChangeableDatabase = savedChangeable;
}

} // namespace
