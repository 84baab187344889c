// The map drawing in software mode: a generated map drawn whole against golden
// images (VESK_WRITE_GOLDEN=1 rewrites them), the tile bands, autotiles, the
// character frame choice, bush and opacity, overlays, panorama and fog
// movement, and the draw order of characters and band-1 rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "character_fixture.h"
#include "game/data/database.h"
#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands_pictures.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/background_layer.h"
#include "game/map/character_effects.h"
#include "game/map/character_sprite.h"
#include "game/map/game_map.h"
#include "game/map/game_tilemap.h"
#include "game/map/map_scene.h"
#include "game/map/map_services.h"
#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"
#include "support/argb_png_writer.h"
#include "support/error_box_recorder.h"
#include "support/neutral_services.h"
#include "support/temp_folder.h"
#include "support/text_layer.h"

namespace {

// Tile edge in pixels; the map is 24 × 18 cells and kClear is fully transparent.
constexpr int32_t kTile = 16;
constexpr int32_t kMapWidth = 24;
constexpr int32_t kMapHeight = 18;
constexpr uint32_t kClear = 0x00000000;

// Base tiles: 0 grass, 1 path, 2 stone (layer 1), 3 tree top (band 1), 4 roof
// (band 2), 5 both flags (band 2).
constexpr int32_t kGrass = 0;
constexpr int32_t kPath = 1;
constexpr int32_t kStone = 2;
constexpr int32_t kTreeTop = 3;
constexpr int32_t kRoof = 4;
constexpr int32_t kBothFlags = 5;
constexpr int32_t kWater = 200000; // autotile 0

// Builds an opaque ARGB colour; the tests compare screen pixels against it masked with 0xFFFFFF,
// since the screen reads back without the alpha byte.
uint32_t Rgb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// Paints tile n procedurally; stone and tree top are transparent outside a circle so the layer
// below shows through, and any other n gets a flat colour from its number.
uint32_t BaseTilePixel(int n, int x, int y) {
    const bool edge = x == 0 || y == 0;
    switch (n) {
    case kGrass:
        return (x + y) % 5 == 0 ? Rgb(40, 150, 40) : Rgb(60, 170, 60);
    case kPath:
        return edge ? Rgb(150, 120, 80) : Rgb(190, 160, 110);
    case kStone:
        return (x - 8) * (x - 8) + (y - 8) * (y - 8) < 30 ? Rgb(120, 120, 130) : kClear;
    case kTreeTop:
        return (x - 8) * (x - 8) + (y - 10) * (y - 10) < 50 ? Rgb(20, 90 + y * 4, 30) : kClear;
    case kRoof:
        return edge ? Rgb(120, 30, 30) : Rgb(180, 50, 40 + 8 * y);
    case kBothFlags:
        return Rgb(200, 200, 40);
    default:
        return Rgb(n * 20 % 256, 80, 200 - n * 5 % 200);
    }
}

// A 3-frame autotile: each frame a blue shade, each digit row brighter.
uint32_t WaterPixel(int x, int y) {
    // The image is 3 frames wide and 5 digit rows tall, 16 pixels each; the wave term varies
    // pixels inside a frame.
    const int frame = x / kTile;
    const int digit = y / kTile;
    const int wave = ((x + y + frame * 3) % 6 == 0) ? 60 : 0;
    return Rgb(20 + digit * 25, 60 + frame * 40 + wave, 150 + digit * 20);
}

// A 3-pattern sheet: 16 x 24 frames, body colour by row, a stripe by column.
uint32_t SheetPixel(int x, int y, int hue) {
    // In-frame coordinates and the frame's column and row on the sheet; a 48 × 96 image holds 3
    // columns and 4 rows of 16 × 24 frames.
    const int fx = x % 16;
    const int fy = y % 24;
    const int column = x / 16;
    const int row = y / 24;
    // Three-pixel side margins and the top four rows stay transparent, which the overlay and
    // shadow tests rely on for pixels the body leaves free.
    if (fx < 3 || fx > 12 || fy < 4) {
        return kClear;
    }
    if (fy < 10) {
        return Rgb(240, 200, 160); // head
    }
    // A white row whose height marks the column: row 14 in column 0, 16 in column 1, 18 in column
    // 2.
    if (fy == 14 + column * 2) {
        return Rgb(255, 255, 255);
    }
    // Body colour by sheet row; column 0, row 0 and hue 200 give Rgb(200, 60, 55), the kBody of
    // the effect tests.
    return Rgb((hue + row * 40) % 256, 60 + row * 30, 255 - hue);
}

// A 16 × 8 ellipse of half-transparent black per frame, so the 48 × 32 shadow image holds 3 × 4
// frames.
uint32_t ShadowPixel(int x, int y) {
    const int fx = x % 16 - 8;
    const int fy = y % 8 - 4;
    return fx * fx + 4 * fy * fy < 50 ? 0x80000000u : kClear;
}

// Two opaque colours in an 8-pixel checkerboard, so no pixel of the fog image is black.
uint32_t FogPixel(int x, int y) {
    return ((x / 8 + y / 8) % 2 == 0) ? 0xFFE0E0F0u : 0xFF8090B0u;
}

class MapDrawTest : public testing::Test {
protected:
    // Must run before anything draws; the scale multiplies a 320 × 240 screen.
    void Start(int32_t pixelScale) {
        scale = pixelScale;
        screenWidth = 320 * scale;
        screenHeight = 240 * scale;
        ASSERT_TRUE(text_layer::StartSoftwareGraphics(screenWidth, screenHeight));
        started = true;
        ScreenWidth = screenWidth;
        ScreenHeight = screenHeight;
        PixelScale = scale;
        TileSize = kTile;
        FrameFactor = 1;
        SoftModeFlag = 1;
        GameFolder = folder.Path().string() + "/";
        GameInfo.SetDefaults();
        GameInfo.settings[5] = 1; // shadows on
        GameInfo.settings[7] = 3; // three patterns
        GameInfo.settings[1] = 4; // four-direction sheets
        // Only the SystemStateFields part of the global is reset.
        static_cast<SystemStateFields &>(GlobalSystemState) = SystemStateFields{};
        PanoramaTextChanged = FogTextChanged = LayerTextChange::None;
        // Type 9 of the system database gets one string entry naming the shadow image.
        SystemDatabase.SetTypeCount(14);
        DatabaseTypeData &shadows = SystemDatabase.types[9];
        shadows.itemKinds = {kStringItemKind};
        shadows.data.assign(1, DatabaseEntry{});
        shadows.data[0].strings = {"Chara/shadow.png"};
        // Images are written before the map is built so every later load finds them.
        WriteImages();
        MakeMap();
        hero.isHero = true;
        hero.id = -2;
        hero.diagonalFrames = false;
        // The hero is published through HeroCharacter; TearDown clears it before the fixture's
        // hero is destroyed.
        HeroCharacter = &hero;
    }

    // The saved members were filled when the fixture was constructed, before Start changed the
    // globals, so this puts back the values from outside the test.
    void TearDown() override {
        ReleaseMapScene();
        ResetBackgroundLayers();
        Panorama = Fog = BackgroundLayer{};
        HeroCharacter = nullptr;
        FollowerCharacters.fill(nullptr);
        GameMap = Game_Map();
        // Graphics are ended only if Start got that far; the scale-2 tile test clears the flag
        // while it restarts them.
        if (started) {
            ReleaseAllGraphics();
            text_layer::EndGraphics();
        }
        SystemDatabase.SetTypeCount(0);
        static_cast<SystemStateFields &>(GlobalSystemState) = SystemStateFields{};
        GameInfo = savedInfo;
        GameFolder = savedFolder;
        TileSize = savedTileSize;
        ScreenWidth = savedWidth;
        ScreenHeight = savedHeight;
        PixelScale = savedScale;
        FrameFactor = savedFrameFactor;
        SoftModeFlag = savedSoftMode;
        GameRuntime.spriteRefresh = false;
        GameRuntime.screenFade = 0;
    }

    // Paths inside the test's temporary folder, where the images are written and GameFolder
    // points.
    std::string Path(const std::string &name) const { return (folder.Path() / name).string(); }

    void WriteImages() {
        // base.png is 8 × 2 tiles, so base tile numbers run 0 to 15 in rows of eight.
        argb_png::Write(Path("Tiles/base.png"), 8 * kTile, 2 * kTile,
                        [](int x, int y) { return BaseTilePixel(x / kTile + 8 * (y / kTile), x % kTile, y % kTile); });
        argb_png::Write(Path("Tiles/water.png"), 3 * kTile, 5 * kTile, WaterPixel);
        argb_png::Write(Path("Chara/hero.png"), 48, 96, [](int x, int y) { return SheetPixel(x, y, 200); });
        argb_png::Write(Path("Chara/villager.png"), 48, 96, [](int x, int y) { return SheetPixel(x, y, 90); });
        argb_png::Write(Path("Chara/shadow.png"), 48, 32, ShadowPixel);
        argb_png::Write(Path("Fog/fog.png"), 320, 240, FogPixel);
    }

    // Column 6 and row 9 become path and the rest grass; a 6 × 5 water block fills x 12 to 17, y 2
    // to 6.
    void MakeMap() {
        GameMap = Game_Map();
        Game_Map &map = GameMap;
        map.mapNumber = 1;
        map.definition.header.width = kMapWidth;
        map.definition.header.height = kMapHeight;
        map.definition.ResizeLayers();
        map.baseTileImage = "Tiles/base.png";
        map.autotileImages[0] = "Tiles/water.png";
        // Flags for base tile n sit at index 32 + n: tree top gets 0x100 (band 1), roof 0x10 (band
        // 2), and the both-flags tile 0x110, which the band test shows drawing in band 2.
        map.tileFlags.assign(48, 0);
        map.tileFlags[32 + kTreeTop] = 0x100;
        map.tileFlags[32 + kRoof] = 0x10;
        map.tileFlags[32 + kBothFlags] = 0x110;
        for (int32_t x = 0; x < kMapWidth; ++x) {
            for (int32_t y = 0; y < kMapHeight; ++y) {
                Set(0, x, y, x == 6 || y == 9 ? kPath : kGrass);
            }
        }
        for (int32_t x = 12; x < 18; ++x) {
            for (int32_t y = 2; y < 7; ++y) {
                Set(0, x, y, kWater);
            }
        }
        // Patterns are updated in a second pass, after every water cell is set, so each update
        // sees the whole block.
        for (int32_t x = 12; x < 18; ++x) {
            for (int32_t y = 2; y < 7; ++y) {
                map.UpdateAutotilePattern(0, x, y);
            }
        }
        Set(1, 3, 3, kStone);
        Set(1, 9, 12, kStone);
        // A row of tree tops at y 11 and of roofs at y 14, three cells wide.
        for (int32_t x = 2; x < 5; ++x) {
            Set(1, x, 11, kTreeTop);
            Set(2, x, 14, kRoof);
        }
    }

    void Set(int32_t layer, int32_t x, int32_t y, int32_t value) {
        // Layers are indexed [layer][x][y].
        GameMap.definition.layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)] = value;
    }

    Game_Character &AddEvent(int32_t tileX, int32_t tileY, const std::string &graphic) {
        auto event = std::make_unique<CharacterEvent>();
        // Ids follow the list index, so the draw-order codes 0, 1, 2 and on name the events in the
        // order they were added.
        event->body.id = static_cast<int32_t>(GameMap.events.size());
        event->body.graphicName = graphic;
        event->body.SetPosition(tileX, tileY, false);
        // The reference points into the heap-held event, so it stays valid as GameMap.events
        // grows.
        Game_Character &body = event->body;
        GameMap.events.push_back(std::move(event));
        return body;
    }

    void PlaceHero(int32_t tileX, int32_t tileY) {
        hero.graphicName = "Chara/hero.png";
        hero.SetPosition(tileX, tileY, false);
    }

    // The pixels that differ from the golden image, which VESK_WRITE_GOLDEN=1
    // writes instead (the test then skips).
    int CompareWithGolden(const std::string &name) {
        return text_layer::CountDifferencesFromGolden(
            std::string(VESK_TEST_SOURCE_DIR) + "/tests/game/map/golden/" + name, screenWidth, screenHeight);
    }

    // The scene drawn over a black screen.
    void DrawScene() {
        text_layer::FillScreen(0, 0, 0);
        DrawMapScene();
    }

    // Reads a screen pixel at logical 320 × 240 coordinates, scaled to the current pixel scale.
    uint32_t Pixel(int x, int y) { return text_layer::ScreenPixel(x * scale, y * scale); }

    TempFolder folder;
    // Collects the error boxes raised during the test so they can be counted and read.
    ErrorBoxRecorder boxes;
    Game_Character hero;
    bool started = false;
    int32_t scale = 1;
    int screenWidth = 320;
    int screenHeight = 240;

private:
    // Initialised at construction, before Start runs, so they hold the globals as they were
    // outside the test.
    const GameBasicInfo savedInfo = GameInfo;
    const std::string savedFolder = GameFolder;
    const int32_t savedTileSize = TileSize;
    const int32_t savedWidth = ScreenWidth;
    const int32_t savedHeight = ScreenHeight;
    const int32_t savedScale = PixelScale;
    const int32_t savedFrameFactor = FrameFactor;
    const int32_t savedSoftMode = SoftModeFlag;
};

// The golden scene: tiles of three layers, animated water, a hero between a
// tree-top row and a roof row, villagers with shadows (one in the tree row,
// one on top, one passing through), and a translucent fog.
class MapSceneGolden : public MapDrawTest, public testing::WithParamInterface<int32_t> {};

TEST_P(MapSceneGolden, DrawsTheGeneratedMapAsTheGoldenImage) {
    Start(GetParam());
    PlaceHero(3, 11);
    hero.direction = 4;
    AddEvent(2, 10, "Chara/villager.png").direction = 2;
    Game_Character &onTop = AddEvent(4, 12, "Chara/villager.png");
    onTop.alwaysOnTop = true;
    onTop.direction = 8;
    Game_Character &through = AddEvent(2, 11, "Chara/villager.png");
    through.passThrough = true;
    through.direction = 6;
    AddEvent(15, 4, "Chara/villager.png").heightOffset = 8; // raised over the water: a smaller shadow
    GlobalSystemState.fog = {-2, 0, 0};
    GlobalSystemState.fogFileName = "Fog/fog.png";
    GlobalSystemState.fogDraw = {0, 64};
    GameMap.frameCounter = 25; // second water frame
    BuildMapScene();
    DrawScene();
    EXPECT_TRUE(boxes.ErrorBoxes().empty()) << boxes.ErrorBoxes().front().line1;
    // The golden file is chosen by scale, so each parameter has its own image.
    const int differing = CompareWithGolden("map_scene_scale" + std::to_string(GetParam()) + ".png");
    EXPECT_EQ(differing, 0);
}

// Runs the golden scene at pixel scales 1 and 2.
INSTANTIATE_TEST_SUITE_P(PixelScales, MapSceneGolden, testing::Values(1, 2));

} // namespace

namespace {

// The tile value that draws nothing; the band cases show a value above it, such as kEmptyChip +
// 1234, drawing nothing too.
constexpr int32_t kEmptyChip = 100000;

class TileDrawTest : public MapDrawTest {
protected:
    // Every cell of every layer starts empty so only the cells a test sets will draw, and each
    // test gets a fresh tilemap.
    void SetUp() override {
        Start(1);
        for (auto &layer : GameMap.definition.layers) {
            for (auto &column : layer) {
                std::fill(column.begin(), column.end(), kEmptyChip);
            }
        }
        tilemap = std::make_unique<Game_Tilemap>();
        text_layer::FillScreen(0, 0, 0);
    }

    // Band 0 (with a new visible range), band 1 for map row `row` or band 2.
    void DrawBand(int32_t band, int32_t row = 0) {
        // Band 0 starts a frame: it forces the visible range to be recomputed and sets the origin
        // from the scroll, which is kept in quarter pixels.
        if (band == 0) {
            VisibleStartColumn = kRecomputeVisibleRange;
            tilemap->originX = GameMap.scrollX / 4;
            tilemap->originY = GameMap.scrollY / 4;
        }
        // Band 1 draws only map row `row`, as BandOneDrawsOnlyItsRow checks.
        tilemap->Draw(band, row);
    }

    // The centre pixel of the map cell (x, y) with no scroll.
    uint32_t CellCentre(int32_t x, int32_t y) { return text_layer::ScreenPixel(x * kTile + 8, y * kTile + 8); }

    std::unique_ptr<Game_Tilemap> tilemap;
};

// The centre colour of base tile n without alpha, as the screen reads it back.
uint32_t TileCentre(int32_t tile) {
    return BaseTilePixel(tile, 8, 8) & 0xFFFFFF;
}

struct BandCase {
    const char *name;
    int32_t layer0;
    int32_t layer1;
    std::array<uint32_t, 3> afterBand; // the cell's centre after bands 0, 1 and 2
};

TEST_F(TileDrawTest, CellsWaitForTheBandOfTheirFirstHigherTile) {
    const uint32_t black = 0;
    const uint32_t path = TileCentre(kPath);
    const uint32_t tree = TileCentre(kTreeTop);
    const uint32_t both = TileCentre(kBothFlags);
    // Each case sets cell (2, 3) on layers 0 and 1 and reads its centre after each band, with band
    // 1 drawn for row 3, the cell's own row; 99 lies past base.png's sixteen tiles.
    const BandCase cases[] = {
        {"plain ground then a path", kGrass, kPath, {path, path, path}},
        // Layer 0 belongs to band 1, so layer 1 waits and is drawn over it there.
        {"band-1 tile holds back the layer above", kTreeTop, kEmptyChip, {black, tree, tree}},
        {"band-1 tile then a path", kTreeTop, kPath, {black, path, path}},
        {"both flags belong to band 2", kBothFlags, kEmptyChip, {black, black, both}},
        {"the empty chip draws nothing", kEmptyChip + 1234, kEmptyChip, {black, black, black}},
        {"values past the last autotile are skipped", 3400000, kPath, {path, path, path}},
        {"base tiles past the image are skipped", 99, kPath, {path, path, path}},
        {"an autotile without an image is skipped", 500000, kPath, {path, path, path}},
    };
    // Empties autotile slot 3, the slot that the value 500000 names in the last case.
    GameMap.autotileImages[3] = "";
    for (const BandCase &c : cases) {
        SCOPED_TRACE(c.name);
        text_layer::FillScreen(0, 0, 0);
        Set(0, 2, 3, c.layer0);
        Set(1, 2, 3, c.layer1);
        for (int32_t band = 0; band < 3; ++band) {
            DrawBand(band, 3);
            EXPECT_EQ(CellCentre(2, 3), c.afterBand[static_cast<size_t>(band)]) << "band " << band;
        }
    }
    EXPECT_TRUE(boxes.ErrorBoxes().empty());
}

TEST_F(TileDrawTest, BandOneDrawsOnlyItsRow) {
    // Both cells hold band-1 tiles, but band 1 is drawn only for row 4, so the cell in row 3 stays
    // black.
    Set(0, 2, 3, kTreeTop);
    Set(0, 2, 4, kTreeTop);
    DrawBand(0);
    DrawBand(1, 4);
    EXPECT_EQ(CellCentre(2, 3), 0u);
    EXPECT_EQ(CellCentre(2, 4), TileCentre(kTreeTop));
}

TEST_F(TileDrawTest, NegativeTileValuesShowOneBoxAndDrawNothing) {
    // Two negative values, with band 0 drawn twice, still give a single box, and it names the
    // first value, -5.
    Set(0, 1, 1, -5);
    Set(0, 2, 1, -7);
    Set(1, 1, 1, kPath);
    DrawBand(0);
    DrawBand(0);
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes.ErrorBoxes()[0].line3.find("-5"), std::string::npos) << boxes.ErrorBoxes()[0].line3;
    EXPECT_EQ(CellCentre(1, 1), TileCentre(kPath)); // the layer above still draws
    EXPECT_EQ(CellCentre(2, 1), 0u);
}

TEST_F(TileDrawTest, ScrollShiftsTheTilesByPixels) {
    Set(0, 3, 2, kPath);
    // Five pixels right and 16 + 3 pixels down: cell (3, 2) moves up a row and its centre lands at
    // (51, 21).
    GameMap.scrollX = 4 * 5; // five pixels
    GameMap.scrollY = 4 * 16 + 4 * 3;
    DrawBand(0);
    EXPECT_EQ(text_layer::ScreenPixel(3 * kTile + 8 - 5, 1 * kTile + 8 - 3), TileCentre(kPath));
}

TEST_F(TileDrawTest, ThreeFrameAutotileAnimatesEveryTwentyFrames) {
    Set(0, 5, 5, kWater + 1111); // one pattern digit per quarter: 1, 1, 1, 1
    std::vector<uint32_t> centres;
    // The animation step is frameCounter / 20 % 3 + 1, giving 1, 2, 3 and 1 again at 60, so the
    // first and last centres match.
    for (int32_t frameCounter : {0, 20, 40, 60}) {
        GameMap.frameCounter = frameCounter;
        DrawBand(0);
        centres.push_back(CellCentre(5, 5));
        EXPECT_EQ(tilemap->GetAutotileInfo(1, -1, 10, 10, 0, false), frameCounter / 20 % 3 + 1);
    }
    EXPECT_NE(centres[0], centres[1]);
    EXPECT_NE(centres[1], centres[2]);
    EXPECT_EQ(centres[0], centres[3]);
    // The bottom-right quarter of frame 0 with digit 1: quarter column 1, row 3.
    GameMap.frameCounter = 0;
    DrawBand(0);
    EXPECT_EQ(text_layer::ScreenPixel(5 * kTile + 12, 5 * kTile + 12), WaterPixel(12, 16 + 12) & 0xFFFFFF);
}

TEST_F(TileDrawTest, AutotileQueryAnswersEachKind) {
    // Layer 1 at cell (4, 6), whose quarters the query addresses at half-tile coordinates (8, 12)
    // to (9, 13).
    Set(1, 4, 6, kWater + 2013);
    GameMap.frameCounter = 45; // step 2
    DrawBand(0);
    struct Case {
        int32_t kind;
        int32_t x, y;
        bool quarter;
        int32_t expected;
    } cases[] = {
        {0, 8, 12, false, 2013 + 1111},
        {0, 8, 12, true, 3},
        {0, 9, 12, true, 1},
        {0, 9, 13, true, 4},
        {1, 8, 12, false, 3},
        {2, 8, 12, false, 3},
        {4, 8, 12, false, 60},
        {5, 8, 12, false, 77},
        {3, 8, 12, false, -1},
        // Frame 2, bottom-right quarter, digit 3: column 5, row 7 of a 6-wide grid.
        {3, 9, 13, true, 7 * 6 + 5 + 1},
    };
    // Kind 0 returns the pattern digits each raised by one (2013 becomes 3124) or, for a quarter,
    // one of them: (8, 12) the first, (9, 12) the second, (9, 13) the fourth. Kinds 1 and 2 give 3
    // here, kind 5 returns the 77 passed in, and kind 3 without a quarter gives -1.
    for (const Case &c : cases) {
        EXPECT_EQ(tilemap->GetAutotileInfo(c.kind, 77, c.x, c.y, 1, c.quarter), c.expected)
            << "kind " << c.kind << " at " << c.x << "," << c.y;
    }
}

TEST_F(TileDrawTest, PixelScaleTwoAtZoomHundredStretchesEachTile) {
    // Restarts the graphics at scale 2; Start also rebuilds the map, so the layers are emptied
    // again and a new tilemap made.
    ReleaseAllGraphics();
    text_layer::EndGraphics();
    started = false;
    Start(2);
    for (auto &layer : GameMap.definition.layers) {
        for (auto &column : layer) {
            std::fill(column.begin(), column.end(), kEmptyChip);
        }
    }
    Set(0, 1, 1, kPath);
    tilemap = std::make_unique<Game_Tilemap>();
    text_layer::FillScreen(0, 0, 0);
    DrawBand(0);
    // The tile covers 32 x 32 screen pixels, its edge row two pixels thick.
    EXPECT_EQ(text_layer::ScreenPixel(32 + 20, 32 + 20), TileCentre(kPath));
    // Tile pixel (10, 0), the edge row, at screen row 33, the second of the two rows that tile row
    // 0 covers.
    EXPECT_EQ(text_layer::ScreenPixel(32 + 20, 33), BaseTilePixel(kPath, 10, 0) & 0xFFFFFF);
    // Rows 31 and 64 lie just outside the 32 to 63 span of cell (1, 1).
    EXPECT_EQ(text_layer::ScreenPixel(32 + 20, 31), 0u);
    EXPECT_EQ(text_layer::ScreenPixel(32 + 20, 64), 0u);
}

TEST_F(TileDrawTest, ZoomScalesAboutThePanPoint) {
    Set(0, 2, 2, kPath);
    // 200 against the normal 100 doubles every cell, with the pan point at the screen's top-left
    // corner.
    GameMap.zoom = 200;
    GameMap.panX = 0;
    GameMap.panY = 0;
    DrawBand(0);
    // Cell (2, 2) covers 64..96 at twice the size.
    EXPECT_EQ(text_layer::ScreenPixel(80, 80), TileCentre(kPath));
    // Where cell (2, 2) lay unzoomed, (40, 40), is now empty.
    EXPECT_EQ(text_layer::ScreenPixel(40, 40), 0u);
}

} // namespace

namespace {

class SpriteTest : public MapDrawTest {
protected:
    void SetUp() override {
        Start(1);
        text_layer::FillScreen(0, 0, 0);
    }
};

struct FrameCase {
    const char *name;
    int patterns;
    int16_t kind;
    bool diagonal;
    int16_t direction;
    int16_t pattern;
    bool busy;
    int32_t columns;
    int32_t frame;
};

TEST_F(SpriteTest, FrameFollowsSheetKindFacingAndPattern) {
    // A 120-pixel-wide sheet, so frameWidth shows how many columns each case cuts it into.
    argb_png::Write(Path("Chara/wide.png"), 120, 96, [](int x, int y) { return SheetPixel(x, y, 30); });
    argb_png::Write(Path("Chara/$single.png"), 20, 30, [](int, int) { return Rgb(9, 9, 9); });
    // Frames are numbered row × columns + column: up with five patterns is 3 × 5 + 4 = 19, and
    // diagonal up-right is 3 × 6 + 4 = 22.
    const FrameCase cases[] = {
        {"five patterns, plain sheet, down", 5, 0, false, 2, 0, false, 5, 1},
        {"five patterns, plain sheet, up", 5, 0, false, 8, 3, false, 5, 19},
        {"T sheet standing shows column 1", 3, 1, false, 4, 1, false, 4, 5},
        {"T sheet moving starts at column 2", 3, 1, false, 4, 1, true, 4, 7},
        {"TX sheet standing half", 3, 2, false, 2, 0, false, 6, 1},
        {"TX sheet walking half", 3, 2, false, 2, 0, true, 6, 4},
        {"diagonal down-left in the right half", 3, 0, true, 1, 1, false, 6, 5},
        {"diagonal up-right", 3, 0, true, 9, 0, false, 6, 22},
        {"diagonal sheet facing straight", 3, 0, true, 6, 2, false, 6, 2 * 6 + 3},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern count comes from settings[7], and the graphic cache is emptied before each
        // case.
        GameInfo.settings[7] = static_cast<uint8_t>(c.patterns);
        ReleaseAllGraphics();
        Game_Character character;
        character.graphicName = "Chara/wide.png";
        character.sheetKind = c.kind;
        character.diagonalFrames = c.diagonal;
        character.direction = c.direction;
        character.pattern = c.pattern;
        character.animationMode = c.busy ? 1 : 0;
        Game_CharacterSprite sprite(&character);
        EXPECT_EQ(sprite.columns, c.columns);
        EXPECT_EQ(sprite.frame, c.frame);
        // Building the sprite links it into the character and stores the frame width there.
        EXPECT_EQ(character.sprite, &sprite);
        EXPECT_EQ(character.frameWidth, 120 / c.columns);
    }
    Game_Character single;
    // A sheetKind of -1 with this image makes the whole 20 × 30 image one frame, numbered 1 in
    // every direction.
    single.graphicName = "Chara/$single.png";
    single.sheetKind = -1;
    for (int16_t direction : {2, 4, 6, 8}) {
        single.direction = direction;
        Game_CharacterSprite sprite(&single);
        EXPECT_EQ(sprite.frame, 1);
        EXPECT_EQ(sprite.frameWidth, 20);
        EXPECT_EQ(sprite.frameHeight, 30);
    }
    Game_Character fixed;
    fixed.graphicName = "Chara/hero.png";
    // fixedFrame overrides the frame that the direction and pattern would pick.
    fixed.fixedFrame = 3;
    Game_CharacterSprite fixedSprite(&fixed);
    EXPECT_EQ(fixedSprite.frame, 3);
}

TEST_F(SpriteTest, TranslucentCharacterInABushDrawsItsLowestRowsFainter) {
    // Marks path tiles with 0x40, the flag this test treats as bush; column 6, where the character
    // stands, is path.
    GameMap.tileFlags[32 + kPath] = 0x40;
    Game_Character character;
    character.graphicName = "Chara/hero.png";
    character.rangeBytes = {255}; // no shadow
    character.SetPosition(6, 4, false);
    character.opacity = 128;
    Game_CharacterSprite sprite(&character);
    // screenX is the frame's horizontal centre and screenY its bottom, so the 16 × 24 frame starts
    // 8 left and 24 up.
    const int32_t left = sprite.screenX - 8;
    const int32_t top = sprite.screenY - 24;
    // Body rows 12 (above the bush) and 20 (in the lowest eight rows), column 6.
    const uint32_t body = SheetPixel(6, 12, 200) & 0xFFFFFF;
    const auto channel = [](uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); };
    const uint32_t upper = text_layer::ScreenPixel(left + 6, top + 12);
    const uint32_t lower = text_layer::ScreenPixel(left + 6, top + 20);
    for (int shift : {0, 8, 16}) {
        // Opacity 128 over black scales each channel by 128/255 above the bush; the lowest rows
        // come out at 42/255, about a third of that.
        EXPECT_NEAR(channel(upper, shift), channel(body, shift) * 128 / 255, 2) << "shift " << shift;
        EXPECT_NEAR(channel(lower, shift), channel(body, shift) * 42 / 255, 2) << "shift " << shift;
    }
}

TEST_F(SpriteTest, OpacityTweenOfMinus255HidesTheCharacter) {
    Game_Character character;
    character.graphicName = "Chara/hero.png";
    character.SetPosition(6, 4, false);
    // A tween whose start and target are both -255, halfway through, gives a drawn opacity of 0.
    character.opacityTarget = -255;
    character.opacityStart = -255;
    character.opacityTweenFrames = 10;
    character.opacityTweenLeft = 5;
    Game_CharacterSprite sprite(&character);
    EXPECT_EQ(sprite.drawOpacity, 0);
    // Every third row of the band x 80 to 119, which holds the character's cell, stays black.
    for (int y = 0; y < 240; y += 3) {
        for (int x = 80; x < 120; ++x) {
            ASSERT_EQ(text_layer::ScreenPixel(x, y), 0u) << x << "," << y;
        }
    }
    // With both ends at 0 the next Update draws the head colour at frame pixel (6, 8).
    character.opacityTarget = character.opacityStart = 0;
    sprite.Update();
    EXPECT_EQ(text_layer::ScreenPixel(sprite.screenX - 2, sprite.screenY - 16), SheetPixel(6, 8, 200) & 0xFFFFFF);
}

TEST_F(SpriteTest, OverlayOfAnotherSizeIsRejected) {
    // hat.png matches the 48 × 96 sheet and paints only frame pixels 5 to 10 of the top four rows,
    // where the body is transparent.
    argb_png::Write(Path("Chara/hat.png"), 48, 96,
                    [](int x, int y) { return x % 16 >= 5 && x % 16 <= 10 && y % 24 < 4 ? Rgb(250, 10, 10) : kClear; });
    argb_png::Write(Path("Chara/big.png"), 64, 96, [](int, int) { return Rgb(1, 2, 3); });
    Game_Character character;
    character.graphicName = "Chara/hero.png";
    character.SetPosition(6, 4, false);
    // The sprite clears overlaysChanged once it has taken the names.
    character.overlayNames = {"Chara/hat.png", "Chara/big.png"};
    character.overlaysChanged = 1;
    Game_CharacterSprite sprite(&character);
    ASSERT_EQ(sprite.overlayGraphics.size(), 2u);
    EXPECT_NE(sprite.overlayGraphics[0], -1);
    // The 64-pixel-wide overlay gets -1 and a single box naming that width; the matching hat keeps
    // its entry.
    EXPECT_EQ(sprite.overlayGraphics[1], -1);
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    EXPECT_NE(boxes.ErrorBoxes()[0].line1.find("64"), std::string::npos) << boxes.ErrorBoxes()[0].line1;
    EXPECT_EQ(character.overlaysChanged, 0);
    // The hat is drawn over the head of the same frame.
    EXPECT_EQ(text_layer::ScreenPixel(sprite.screenX - 8 + 6, sprite.screenY - 24 + 1), 0xFA0A0Au);
}

TEST_F(SpriteTest, MissingSheetShowsOneBoxAndDrawsNothing) {
    Game_Character character;
    character.graphicName = "Chara/none.png";
    Game_CharacterSprite sprite(&character);
    // Two updates after the failed load still give one box, and loadFailed stays set.
    sprite.Update();
    sprite.Update();
    EXPECT_TRUE(sprite.loadFailed);
    EXPECT_EQ(boxes.ErrorBoxes().size(), 1u);
}

TEST_F(SpriteTest, ShadowStaysOnTheGroundAndNarrowsWhenRaised) {
    const auto grey = [](uint32_t c) { return static_cast<int>(c & 0xFF); };
    // On the ground the shadow covers frame-relative (-7, -4) at half black; raised by 16 it
    // narrows, leaving that pixel white while (-3, -4) is still shaded.
    for (int32_t raise : {0, 16}) {
        SCOPED_TRACE(raise);
        text_layer::FillScreen(255, 255, 255);
        Game_Character character;
        character.graphicName = "Chara/hero.png";
        character.SetPosition(3, 3, false);
        character.heightOffset = raise;
        Game_CharacterSprite sprite(&character);
        ASSERT_NE(sprite.shadowGraphic, -1);
        // The shadow frames are 16 × 8, as in shadow.png's 48 × 32 grid.
        EXPECT_EQ(sprite.shadowHalfWidth, 8);
        EXPECT_EQ(sprite.shadowFrameHeight, 8);
        // The shadow is measured from screenZ, the sprite's ground line.
        const int32_t c = sprite.screenX;
        const int32_t g = sprite.screenZ;
        // Half-black shadow over white, at pixels the body leaves free.
        EXPECT_NEAR(grey(text_layer::ScreenPixel(c - 7, g - 4)), raise == 0 ? 127 : 255, 2);
        if (raise > 0) {
            EXPECT_NEAR(grey(text_layer::ScreenPixel(c - 3, g - 4)), 127, 2);
        }
        if (raise > 0) {
            EXPECT_EQ(text_layer::ScreenPixel(c, g - 1), 0xFFFFFFu); // flattened: it ends above the ground line
        }
    }
}

} // namespace

namespace {

class BackgroundTest : public MapDrawTest {
protected:
    void SetUp() override { Start(1); }

    // A panorama from the settings text, with its speeds and divisor set.
    void UsePanorama(int32_t speedX, int32_t speedY, int32_t divisor) {
        SystemState &state = GlobalSystemState;
        state.panoramaFileName = "Fog/fog.png";
        // Elements 1 and 2 are the X and Y speeds and fiveValues[1] is the divisor, as the
        // settings-text test reads them back.
        state.panorama = {-2, speedX, speedY};
        state.fiveValues[1] = divisor;
        LoadPanorama();
        ASSERT_NE(Panorama.imageEntry, -1);
    }
};

TEST_F(BackgroundTest, SettingsTextOfFourLinesSetsSpeedsAndClampedDivisor) {
    SystemState &state = GlobalSystemState;
    // Four lines: file, speed X, speed Y, divisor; the divisor 5000 is clamped to 999.
    state.panoramaFileName = "Fog/fog.png\r\n3\r\n0\r\n5000";
    // Written marks the text as freshly set; the draw parses it and puts the mark back to None.
    PanoramaTextChanged = LayerTextChange::Written;
    DrawPanorama();
    EXPECT_EQ(PanoramaTextChanged, LayerTextChange::None);
    EXPECT_EQ(state.panorama[0], -2);
    EXPECT_EQ(state.panorama[1], 3);
    EXPECT_EQ(state.panorama[2], 0);
    EXPECT_EQ(state.fiveValues[1], 999);
    EXPECT_NE(Panorama.imageEntry, -1);
    EXPECT_TRUE(boxes.ErrorBoxes().empty());

    // A missing fog image sets fog[0] to -1, leaves no image entry and raises an error box.
    state.fogFileName = "Fog/missing.png";
    FogTextChanged = LayerTextChange::Written;
    DrawFog();
    EXPECT_EQ(state.fog[0], -1);
    EXPECT_EQ(Fog.imageEntry, -1);
    EXPECT_FALSE(boxes.ErrorBoxes().empty());
}

// A layer loaded from a text with speed lines keeps the file alone as its
// name: the reload after the graphic cache was emptied (map change, load,
// graphics reset) finds the image again and keeps the speeds. A whole text
// restored by a load (saved before its first draw) names its file on line 1.
TEST_F(BackgroundTest, LayerFromTextComesBackAfterAResetWithItsSpeeds) {
    SystemState &state = GlobalSystemState;
    // The panorama uses bare \n line ends and the fog \r\n; both parse, and the fog's divisor goes
    // to fiveValues[2].
    state.panoramaFileName = "Fog/fog.png\n4\n3\n1";
    state.fogFileName = "Fog/fog.png\r\n1\r\n0\r\n2";
    PanoramaTextChanged = FogTextChanged = LayerTextChange::Written;
    DrawPanorama();
    DrawFog();
    const auto expectLoaded = [&](const char *when) {
        EXPECT_NE(Panorama.imageEntry, -1) << when;
        EXPECT_NE(Fog.imageEntry, -1) << when;
        EXPECT_EQ(state.panoramaFileName, "Fog/fog.png") << when;
        EXPECT_EQ(state.fogFileName, "Fog/fog.png") << when;
        EXPECT_EQ(state.panorama, (std::array<int32_t, 3>{-2, 4, 3})) << when;
        EXPECT_EQ(state.fog, (std::array<int32_t, 3>{-2, 1, 0})) << when;
        EXPECT_EQ(state.fiveValues[1], 1) << when;
        EXPECT_EQ(state.fiveValues[2], 2) << when;
    };
    expectLoaded("first draw");
    // Emptying the layers makes the next draws reload from the stored names.
    ResetBackgroundLayers();
    ASSERT_EQ(Fog.imageEntry, -1);
    DrawPanorama();
    DrawFog();
    expectLoaded("after a reset");

    state.fogFileName = "Fog/fog.png\n1\n0\n2";
    ResetBackgroundLayers();
    DrawPanorama();
    DrawFog();
    expectLoaded("whole text restored");
    EXPECT_TRUE(boxes.ErrorBoxes().empty()) << boxes.ErrorBoxes()[0].line2;
}

// A map's own panorama text was read into the settings by the map load (the
// name alone, the speeds from its other lines); the draw that loads it keeps
// those speeds. A one-line text written to the system string sets speed X
// from its start.
TEST_F(BackgroundTest, MapPanoramaKeepsItsSpeedsAndAWrittenOneLineTextSetsSpeedX) {
    const struct {
        LayerTextChange change;
        std::array<int32_t, 3> settings;
    } cases[] = {{LayerTextChange::MapPanorama, {-2, 4, 3}}, {LayerTextChange::Written, {-2, 0, 3}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.change));
        SystemState &state = GlobalSystemState;
        state.panoramaFileName = "Fog/fog.png";
        state.panorama = {-2, 4, 3};
        state.fiveValues[1] = 1;
        PanoramaTextChanged = c.change;
        DrawPanorama();
        EXPECT_NE(Panorama.imageEntry, -1);
        EXPECT_EQ(state.panorama, c.settings);
        EXPECT_EQ(state.fiveValues[1], 1);
    }
    EXPECT_TRUE(boxes.ErrorBoxes().empty());
}

TEST_F(BackgroundTest, DivisorSetsHowTheLayerFollowsTheMapScroll) {
    struct Case {
        int32_t divisor;
        int32_t eighthsPerPixelScrolled; // change of the offset per map pixel scrolled right
    } cases[] = {{0, 0}, {1, -8}, {2, -4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.divisor);
        GameMap.scrollX = 0;
        UsePanorama(0, 0, c.divisor);
        const int32_t before = Panorama.offsetX;
        // 40 scroll units is ten pixels.
        GameMap.scrollX = 4 * 10; // ten pixels
        UpdatePanoramaScroll();
        const int32_t w8 = Panorama.width * 8;
        // Both sides are compared modulo the image width in eighths; adding w8 before the second %
        // keeps the result non-negative, as C++'s % keeps the sign of a negative left side.
        EXPECT_EQ(((Panorama.offsetX - before) % w8 + w8) % w8, (c.eighthsPerPixelScrolled * 10 % w8 + w8) % w8);
    }
}

TEST_F(BackgroundTest, FrameFactorSpeedsThePanoramaAndSlowsTheFog) {
    // With FrameFactor 2 the panorama at speed 1 moves 2 per update and the fog at speed 1 not at
    // all.
    FrameFactor = 2;
    UsePanorama(1, 0, 0);
    SystemState &state = GlobalSystemState;
    state.fogFileName = "Fog/fog.png";
    state.fog = {-2, 1, 0};
    LoadFog();
    const int32_t panoramaBefore = Panorama.offsetX;
    const int32_t fogBefore = Fog.offsetX;
    UpdatePanoramaScroll();
    UpdateFogScroll();
    EXPECT_EQ(Panorama.offsetX - panoramaBefore, 2);
    EXPECT_EQ(Fog.offsetX - fogBefore, 0);
}

TEST_F(BackgroundTest, ScreenSizedImageWrapsWithoutGaps) {
    SoftModeFlag = 0; // drawn without blending
    UsePanorama(0, 0, 0);
    // Offsets in eighths: 37 and 101 pixels.
    Panorama.offsetX = 8 * 37;
    Panorama.offsetY = 8 * 101;
    text_layer::FillScreen(0, 0, 0);
    DrawPanorama();
    // FogPixel is never black, so any black pixel would be a gap in the wrap.
    int black = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            black += text_layer::ScreenPixel(x, y) == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(black, 0);
    // Image pixel (0, 0) lands at the offset; the part left of it comes from the right edge.
    EXPECT_EQ(text_layer::ScreenPixel(37, 101), FogPixel(0, 0) & 0xFFFFFF);
    EXPECT_EQ(text_layer::ScreenPixel(36, 101), FogPixel(319, 0) & 0xFFFFFF);
}

// The draw order of one frame as a list of codes.
std::vector<int32_t> DrawSequence() {
    // Prepare starts a frame's order; Next hands out one code per call until kDrawEnd, which is
    // kept as the last element.
    DrawOrder &order = MapSceneState.order;
    order.Prepare();
    std::vector<int32_t> codes;
    // The loop is bounded at 10000 codes in case kDrawEnd is not returned.
    for (int guard = 0; guard < 10000; ++guard) {
        const int32_t code = order.Next(0);
        codes.push_back(code);
        if (code == kDrawEnd) {
            break;
        }
    }
    return codes;
}

TEST_F(BackgroundTest, DrawOrderPutsCharactersBetweenTheBandOneRows) {
    Game_Character follower;
    follower.graphicName = "Chara/hero.png";
    follower.SetPosition(5, 5, false);
    // A stack follower, removed from FollowerCharacters at the end of the test before it goes out
    // of scope.
    FollowerCharacters[0] = &follower;
    PlaceHero(4, 5);
    AddEvent(2, 5, "Chara/villager.png");                    // 0
    AddEvent(3, 5, "Chara/villager.png");                    // 1: same row, after event 0
    AddEvent(2, 8, "Chara/villager.png").passThrough = true; // 2
    AddEvent(2, 2, "Chara/villager.png").alwaysOnTop = true; // 3
    AddEvent(2, 10, "Chara/villager.png");                   // 4
    BuildMapScene();
    const std::vector<int32_t> codes = DrawSequence();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), kDrawEnd);
    const auto at = [&](int32_t code) {
        const auto found = std::find(codes.begin(), codes.end(), code);
        EXPECT_NE(found, codes.end()) << "code " << code;
        return found - codes.begin();
    };
    // Band-1 row r is handed out as kDrawRowBase - r; codes of -20 and below are rows.
    const auto row = [](int32_t r) { return kDrawRowBase - r; };
    EXPECT_EQ(at(2), 0); // pass-through first, below every band-1 row
    // Everything standing in row 5 comes after band-1 row 4 and before row 5, the events ahead of
    // the follower and the follower ahead of the hero.
    EXPECT_LT(at(row(4)), at(0));
    EXPECT_LT(at(0), at(1));
    EXPECT_LT(at(1), at(kDrawFirstFollower));
    EXPECT_LT(at(kDrawFirstFollower), at(kDrawHero));
    EXPECT_LT(at(kDrawHero), at(row(5)));
    // Event 4, in row 10, falls between rows 5 and 10.
    EXPECT_LT(at(row(5)), at(4));
    EXPECT_LT(at(4), at(row(10)));
    // Every visible row is produced once, with or without characters near it.
    for (int32_t r = 0; r < 15; ++r) {
        EXPECT_EQ(std::count(codes.begin(), codes.end(), row(r)), 1) << "row " << r;
    }
    // On-top characters come after every band-1 row.
    const auto lastRow = std::find_if(codes.rbegin(), codes.rend(), [](int32_t c) { return c <= -20; });
    // rend() - lastRow - 1 turns the reverse iterator into the forward index of the last row code.
    EXPECT_GT(at(3), codes.rend() - lastRow - 1);
    FollowerCharacters[0] = nullptr;
}

// The band-1 rows the draw order hands out in one frame.
std::set<int32_t> BandOneRows() {
    std::set<int32_t> rows;
    for (const int32_t code : DrawSequence()) {
        if (code <= -20) {
            // Converts each row code back to its row number.
            rows.insert(kDrawRowBase - code);
        }
    }
    return rows;
}

TEST_F(BackgroundTest, ZoomedOutImageModeDrawsTheBandOneRowsBelowTheNormalScreen) {
    PlaceHero(4, 5);
    BuildMapScene();
    // 240 pixels show rows 0 to 15 of the 18; the rest lie below the screen.
    EXPECT_EQ(BandOneRows().count(16), 0u);
    SystemState &state = GlobalSystemState;
    // Image mode at zoom 50: the band-0 draw sets loopDraw, and rows 16 and 17, below the normal
    // screen, join the order.
    state.mapImageMode = 1;
    GameMap.zoom = 50;
    // The visible range is recomputed before each band-0 draw so the new zoom and mode take
    // effect.
    VisibleStartColumn = kRecomputeVisibleRange;
    MapSceneState.tilemap->Draw(0, 0);
    EXPECT_EQ(state.loopDraw, 1);
    const std::set<int32_t> zoomed = BandOneRows();
    EXPECT_EQ(zoomed.count(16), 1u);
    EXPECT_EQ(zoomed.count(17), 1u);
    // The normal mode's drawing clears the mark.
    state.mapImageMode = 0;
    GameMap.zoom = 100;
    VisibleStartColumn = kRecomputeVisibleRange;
    MapSceneState.tilemap->Draw(0, 0);
    EXPECT_EQ(state.loopDraw, 0);
}

} // namespace

namespace {

TEST_F(BackgroundTest, SceneRebuildsAfterTheMapFreedItsEvents) {
    PlaceHero(4, 5);
    AddEvent(2, 5, "Chara/villager.png");
    BuildMapScene();
    ASSERT_EQ(MapSceneState.eventSprites.size(), 1u);
    GameMap.events.clear(); // a map change frees the old events first
    AddEvent(3, 6, "Chara/hero.png");
    BuildMapScene();
    ASSERT_EQ(MapSceneState.eventSprites.size(), 1u);
    // The rebuilt scene links the new event and the hero to its own sprites.
    EXPECT_EQ(GameMap.events[0]->Body()->sprite, MapSceneState.eventSprites[0].get());
    EXPECT_EQ(hero.sprite, MapSceneState.heroSprite.get());
    ReleaseMapScene();
    // Releasing the scene unlinks the hero's sprite.
    EXPECT_EQ(hero.sprite, nullptr);
}

} // namespace

namespace {

TEST_F(TileDrawTest, ImageModeDrawsOneImagePerTileIndexWithItsFramesAndBand) {
    // rock.png stacks two 16 × 16 frames, red above blue; roof.png is one green tile.
    argb_png::Write(Path("Img/rock.png"), 16, 32, [](int, int y) { return y < 16 ? Rgb(250, 0, 0) : Rgb(0, 0, 250); });
    argb_png::Write(Path("Img/roof.png"), 16, 16, [](int, int) { return Rgb(0, 250, 0); });
    SystemState &state = GlobalSystemState;
    state.mapImageMode = 1;
    state.imageModeNames.assign(35, "");
    state.imageModeNames[33] = "Img/rock.png"; // base value 0
    state.imageModeNames[34] = "Img/roof.png"; // base value 1
    // Each list has 35 entries, so index 34 is in range.
    state.imageModeNumbers[0].assign(35, 0);
    state.imageModeNumbers[1].assign(35, 0);
    state.imageModeNumbers[2].assign(35, 1);
    state.imageModeExtra[0].assign(35, 1);
    // The expectations below show the rock drawn 2 right and 4 up from its cell, and switching to
    // its blue frame at frame 10 only, out of 0, 10 and 20.
    state.imageModeNumbers[0][33] = 2;
    state.imageModeNumbers[1][33] = -4;
    state.imageModeNumbers[2][33] = 2;
    state.imageModeExtra[0][33] = 10;
    GameMap.tileFlags[35] = 0x10; // image 34 (the roof) takes the band of entry 35
    // Rock on layer 1 at cell (3, 2) and on layer 0 at (19, 14), the last cell of a 20 × 15
    // screen; roof at (8, 8).
    Set(1, 3, 2, 0);
    Set(0, 19, 14, 0); // the far corner, reached through the skip links
    Set(0, 8, 8, 1);
    // Reset fills imageModeExtra[1] from the loaded images: 16 × 10000 + 32 = 160032 for the 16 ×
    // 32 rock, and 0 for the unnamed entry 0.
    tilemap->Reset();
    ASSERT_EQ(state.imageModeExtra[1].size(), 35u);
    EXPECT_EQ(state.imageModeExtra[1][33], 16 * 10000 + 32);
    EXPECT_EQ(state.imageModeExtra[1][0], 0);
    for (int32_t frameCounter : {0, 10, 20}) {
        SCOPED_TRACE(frameCounter);
        GameMap.frameCounter = frameCounter;
        text_layer::FillScreen(0, 0, 0);
        DrawBand(0);
        const uint32_t expected = frameCounter == 10 ? 0x0000FAu : 0xFA0000u;
        EXPECT_EQ(text_layer::ScreenPixel(3 * kTile + 2 + 1, 2 * kTile - 4 + 1), expected);
        EXPECT_EQ(text_layer::ScreenPixel(3 * kTile + 1, 2 * kTile - 4 + 1), 0u); // moved by its offset
        EXPECT_EQ(text_layer::ScreenPixel(19 * kTile + 8, 14 * kTile + 4), expected);
        // The roof waits for band 2: black after bands 0 and 1, green after band 2.
        EXPECT_EQ(CellCentre(8, 8), 0u);
        DrawBand(1, 8);
        EXPECT_EQ(CellCentre(8, 8), 0u);
        DrawBand(2);
        EXPECT_EQ(CellCentre(8, 8), 0x00FA00u);
    }
    state.mapImageMode = 0;
}

} // namespace

namespace {

// Command 290 run by an interpreter over the drawn map: the hero's shake and
// flash and the map view's zoom show in the drawn pixels.
class EffectCommandDrawTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        // SetGameServices installs the neutral answers held in `services`; TearDown reinstalls the
        // neutral game services and restores the scene index.
        InstallEventInterpreter();
        InstallCharacterEffects();
        SetGameServices(&services);
        SceneIndex = 1;
        PlaceHero(6, 4);
        hero.rangeBytes = {255}; // no shadow
    }
    void TearDown() override {
        PictureEffects = PictureEffectHooks{};
        InstallNeutralGameServices();
        ExecutingInterpreter = nullptr;
        SceneIndex = savedScene;
        SpriteTest::TearDown();
    }

    // Runs one command to completion in a fresh interpreter whose list holds the command and the
    // end marker.
    void RunCommand(std::vector<int32_t> arguments) {
        EventCommand command;
        command.arguments = std::move(arguments);
        EventCommand end;
        end.arguments = {kEndOfCommandList};
        std::vector<EventCommand> list{command, end};
        EventInterpreter interpreter;
        interpreter.Start(&list, -1, -1);
        // The step count is zeroed before each Run.
        GameRuntime.interpreterStepCount = 0;
        interpreter.Run();
    }

    // The hero's body pixel (frame column 6, row 12) at the drawn frame's top-left (left, top).
    static constexpr uint32_t kBody = 0xC83C37u; // SheetPixel(6, 12, 200)

    NeutralGameAnswers<MapGameServices> services;
    const int32_t savedScene = SceneIndex;
};

TEST_F(EffectCommandDrawTest, HeroShakeMovesTheDrawnFrame) {
    // Confirms kBody against SheetPixel: row 0 and hue 200 give red 200, green 60, blue 55.
    ASSERT_EQ(SheetPixel(6, 12, 200) & 0xFFFFFF, kBody);
    Game_CharacterSprite sprite(&hero);
    const int32_t left = sprite.screenX - 8;
    const int32_t top = sprite.screenY - 24;
    ASSERT_EQ(text_layer::ScreenPixel(left + 6, top + 12), kBody);
    // Amplitude 6 across, period 2: the third frame stands 6 pixels right.
    RunCommand({290, 1 | 1 << 4, 2, -2, 0, 6, 0, 1});
    for (int i = 0; i < 3; ++i) {
        // Three movement updates bring the shake to its third frame.
        hero.UpdateMovement();
    }
    text_layer::FillScreen(0, 0, 0);
    sprite.Update();
    EXPECT_EQ(sprite.screenX - 8, left + 6);
    EXPECT_EQ(text_layer::ScreenPixel(left + 12, top + 12), kBody);
    // Frame column 3 now lies left of the shifted frame, so it is black.
    EXPECT_EQ(text_layer::ScreenPixel(left + 3, top + 12), 0u);
    // The map's shake adds to the character's own.
    GameMap.shakeOffsetX = 4;
    sprite.Update();
    EXPECT_EQ(sprite.screenX - 8, left + 6 + 4);
}

TEST_F(EffectCommandDrawTest, HeroFlashBrightensTheFrame) {
    RunCommand({290, 1 | 0 << 4, 10, -2, 0, 100, 100, 100});
    Game_CharacterSprite sprite(&hero);
    const uint32_t p = text_layer::ScreenPixel(sprite.screenX - 8 + 6, sprite.screenY - 24 + 12);
    // The full flash adds the frame once more: 200, 60, 55 become 255, 120, 110.
    EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 255, 2);
    EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 120, 2);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 110, 2);
}

TEST_F(EffectCommandDrawTest, MapZoomDrawsTilesAndCharactersAboutThePanPoint) {
    // Zoom 200 about (0, 0) at once.
    RunCommand({290, 2, 0, 1, 0, 0, 0, 200});
    // GameMap.Update applies the zoom set by the command.
    GameMap.Update();
    ASSERT_EQ(GameMap.zoom, 200);
    BuildMapScene();
    DrawScene();
    // The hero's frame (16 x 24 from 96, 56) now covers 192..224, 112..160.
    EXPECT_EQ(Pixel(192 + 2 * 6 + 1, 112 + 2 * 12 + 1), kBody);
    // The unzoomed position of the same body pixel no longer holds it.
    EXPECT_NE(Pixel(96 + 6, 56 + 12), kBody);
    // Path column 6 (96..112 unzoomed) now lies at 192..224.
    EXPECT_EQ(Pixel(200, 8), BaseTilePixel(kPath, 4, 4) & 0xFFFFFF);
}

} // namespace
