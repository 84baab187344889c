/*
 * Exercises Game_Map's tile queries on small maps built by MakeMap. Covered are decoding tile
 * values into indices, wrapping coordinates, passability by direction and step size, the
 * inside-map test with the top row and looping, single-cell passability, the bush, counter and tag
 * lookups, and autotile quarter patterns. Positions are half-tile cells, two per tile, while Cell
 * and the layer arrays use tiles, so a non-negative cell (x, y) lies in tile (x / 2, y / 2). Every
 * map gets the flag list from TestFlags, so each case picks its behaviour by the tile index it
 * writes.
 */
#include <gtest/gtest.h>

#include "game/data/game_basic_info.h"
#include "game/map/game_map.h"

namespace {

// Tile indices of the test flag list.
constexpr int32_t kEmpty = 0;
// Indices 32 and up are base tiles and indices below 32 are autotiles, matching how ValueOf
// encodes them; index 0 is the empty chip.
constexpr int32_t kGround = 32;
constexpr int32_t kWall = 33;
constexpr int32_t kRightBlocked = 34;
constexpr int32_t kQuarterTopLeft = 35;
constexpr int32_t kSeeBelow = 36;
constexpr int32_t kDrawnAbove = 37;
constexpr int32_t kLeftBlocked = 38;
constexpr int32_t kBottomBlocked = 39;
constexpr int32_t kTopBlocked = 40;
constexpr int32_t kBush = 41;
constexpr int32_t kCounter = 42;

// Has 43 entries, reaching kCounter. Every index without a constant, including the empty chip 0,
// has flags 0 until a test changes it.
std::vector<int32_t> TestFlags() {
    std::vector<int32_t> flags(43, 0);
    flags[kWall] = 0x0F;
    flags[kRightBlocked] = 0x04;
    flags[kQuarterTopLeft] = 0x20 | 0x08;
    flags[kSeeBelow] = 0x200;
    flags[kDrawnAbove] = 0x10;
    flags[kLeftBlocked] = 0x02;
    flags[kBottomBlocked] = 0x01;
    flags[kTopBlocked] = 0x08;
    flags[kBush] = 0x40;
    flags[kCounter] = 0x80;
    return flags;
}

// The tile value that names a tile index.
int32_t ValueOf(int32_t index) {
    // Inverse of TileIndexOfValue. Base tiles and negative indices become index - 32, and
    // autotiles become (index + 1) * 100000 with zero lower digits. For example, index 32 gives 0,
    // index -1 gives -33, and index 0 gives 100000.
    return index >= 32 || index < 0 ? index - 32 : (index + 1) * 100000;
}

// One tile to overwrite: the layer, tile coordinates, and a tile index that ValueOf turns into a
// value.
struct Cell {
    size_t layer;
    int32_t x, y; // tiles
    int32_t index;
};

// A map of width x height tiles: layer 0 ground, layers 1 and 2 the empty chip.
Game_Map MakeMap(int32_t width, int32_t height, const std::vector<Cell> &cells = {}) {
    Game_Map map;
    // A real map number matters: with mapNumber -1, the bush and tag queries answer false and 0.
    map.mapNumber = 1;
    map.definition.header.width = width;
    map.definition.header.height = height;
    map.definition.ResizeLayers();
    for (auto &column : map.definition.layers[0]) {
        std::fill(column.begin(), column.end(), ValueOf(kGround));
    }
    // Cells are written after the ground fill, so a layer-0 cell replaces the ground there.
    for (const Cell &cell : cells) {
        map.definition.layers[cell.layer][static_cast<size_t>(cell.x)][static_cast<size_t>(cell.y)] =
            ValueOf(cell.index);
    }
    map.tileFlags = TestFlags();
    return map;
}

// Values below 100000 give value + 32, so 99999 gives 100031. From 100000 up they give value /
// 100000 - 1 and ignore the lower digits, so 3204444 gives 31. INT32_MIN comes back as INT32_MIN +
// 32.
TEST(TileValue, NamesBaseTilesAutotilesAndInvalidIndices) {
    const struct {
        int32_t value, index;
    } cases[] = {
        {0, 32},     {5, 37},     {-33, -1},   {-40, -8},     {99999, 100031}, {100000, 0},
        {104444, 0}, {200000, 1}, {234123, 1}, {3200000, 31}, {3204444, 31},   {INT32_MIN, INT32_MIN + 32},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TileIndexOfValue(c.value), c.index) << c.value;
    }
}

// The result is taken modulo the length and moved into 0 to length - 1, so -9 with length 8 gives
// 7; a length of 0 gives 0.
TEST(TileValue, WrappingAlwaysLandsInsideTheLength) {
    EXPECT_EQ(WrapCoordinate(-1, 8), 7);
    EXPECT_EQ(WrapCoordinate(-9, 8), 7);
    EXPECT_EQ(WrapCoordinate(8, 8), 0);
    EXPECT_EQ(WrapCoordinate(3, 8), 3);
    EXPECT_EQ(WrapCoordinate(5, 0), 0);
}

TEST(TilePassability, EmptyColumnIsGovernedByTheEmptyChipFlags) {
    Game_Map map = MakeMap(4, 3, {{0, 1, 1, kEmpty}});
    // Cell (2, 1) moving down probes row 2, inside tile (1, 1), where all three layers hold index
    // 0. So flags[0] alone decides: 0 passes and 0x0F blocks.
    EXPECT_TRUE(map.IsPassable(2, 1, 2, 0, 2, false));
    map.tileFlags[0] = 0x0F;
    EXPECT_FALSE(map.IsPassable(2, 1, 2, 0, 2, false));
    EXPECT_FALSE(map.IsCellPassable(2, 2));
}

// Movement cases on a 4 x 3 map; the tile under test lies at tile (1, 1),
// half-tile cells x 2-3, y 2-3. A character at (x, y) probes row y + 1.
TEST(TilePassability, IsPassableFollowsTileDirectionAndStepSize) {
    // On width 4 a position x may go up to 2W - 2 = 6, because the character covers x and x + 1,
    // and cell 8 is past the map. Index -1 and index 500, past the 43 flags, both block.
    const struct {
        const char *what;
        std::vector<Cell> cells;
        int32_t x, y, direction, step;
        bool passable;
    } cases[] = {
        {"plain ground", {}, 2, 2, 6, 2, true},
        {"wall blocks every direction", {{1, 1, 1, kWall}}, 2, 2, 0, 1, false},
        {"0x200 on layer 2 lets the wall below block", {{1, 1, 1, kWall}, {2, 1, 1, kSeeBelow}}, 2, 2, 2, 2, false},
        {"a tile without 0x200 over a wall decides alone", {{1, 1, 1, kWall}, {2, 1, 1, kGround}}, 2, 2, 2, 2, true},
        {"quarter: half step into the top-left quarter", {{1, 1, 1, kQuarterTopLeft}}, 1, 1, 6, 1, false},
        {"quarter: half step in the bottom quarters", {{1, 1, 1, kQuarterTopLeft}}, 2, 2, 6, 1, true},
        {"quarter: half step in the top-right quarter", {{1, 1, 1, kQuarterTopLeft}}, 3, 1, 6, 1, true},
        {"quarter: whole step is blocked on the whole tile", {{1, 1, 1, kQuarterTopLeft}}, 2, 2, 6, 2, false},
        {"right side: whole step cannot leave right", {{1, 1, 1, kRightBlocked}}, 2, 2, 6, 2, false},
        {"right side: whole step may leave left", {{1, 1, 1, kRightBlocked}}, 2, 2, 4, 2, true},
        {"right side: half step, x even, cannot step right", {{1, 1, 1, kRightBlocked}}, 2, 2, 6, 1, false},
        {"right side: half step, x odd on its right half", {{1, 1, 1, kRightBlocked}}, 3, 2, 6, 1, false},
        {"right side: half step with the tile in column 1", {{1, 1, 1, kRightBlocked}}, 1, 2, 6, 1, true},
        {"left side: half step, x odd, tile in column 1", {{1, 1, 1, kLeftBlocked}}, 1, 2, 4, 1, false},
        {"left side: half step, x even, tile in column 0", {{1, 1, 1, kLeftBlocked}}, 2, 2, 4, 1, false},
        {"left side: half step from its right half", {{1, 1, 1, kLeftBlocked}}, 3, 2, 4, 1, true},
        {"bottom side: half step leaving the tile", {{1, 1, 1, kBottomBlocked}}, 2, 2, 2, 1, false},
        {"bottom side: half step inside the tile", {{1, 1, 1, kBottomBlocked}}, 2, 1, 2, 1, true},
        {"top side: half step leaving the tile upward", {{1, 1, 1, kTopBlocked}}, 2, 1, 8, 1, false},
        {"top side: half step inside the tile", {{1, 1, 1, kTopBlocked}}, 2, 2, 8, 1, true},
        {"direction 0 has no side bit", {{1, 1, 1, kRightBlocked}}, 2, 2, 0, 2, true},
        {"tile value -33 (index -1)", {{2, 1, 1, -1}}, 2, 2, 0, 2, false},
        {"tile index beyond the flag list", {{2, 1, 1, 500}}, 2, 2, 0, 2, false},
        {"right edge: x 2W - 2 is inside", {}, 6, 2, 6, 2, true},
        {"right edge: x 2W - 1 is outside", {}, 7, 2, 6, 2, false},
        {"top row -1 without allowTop", {}, 2, -1, 8, 2, false},
    };
    // A new map for each row, so one row's cells never reach the next.
    for (const auto &c : cases) {
        Game_Map map = MakeMap(4, 3, c.cells);
        EXPECT_EQ(map.IsPassable(c.x, c.y, c.direction, 0, c.step, false), c.passable) << c.what;
    }
}

TEST(TilePassability, IsInsideMapHonoursAllowTopAndLoops) {
    // Height 3 allows rows up to 2 * 3 - 2 = 4, and width 4 allows columns up to 6. allowTop
    // admits row -1 only. loopX accepts any x but leaves y checked until loopY is set.
    Game_Map map = MakeMap(4, 3);
    EXPECT_TRUE(map.IsInsideMap(0, -1, true));
    EXPECT_FALSE(map.IsInsideMap(0, -1, false));
    EXPECT_FALSE(map.IsInsideMap(0, -2, true));
    EXPECT_TRUE(map.IsInsideMap(6, 4, false));
    EXPECT_FALSE(map.IsInsideMap(6, 5, false));
    EXPECT_FALSE(map.IsInsideMap(-1, 0, false));
    map.loopX = true;
    EXPECT_TRUE(map.IsInsideMap(-1, 0, false));
    EXPECT_TRUE(map.IsInsideMap(100, 0, false));
    EXPECT_FALSE(map.IsInsideMap(0, 5, false));
    map.loopY = true;
    EXPECT_TRUE(map.IsInsideMap(0, -7, false));
}

TEST(TilePassability, LoopingMapsReadTheOppositeSide) {
    // A wall in the last column and in the last row.
    Game_Map map = MakeMap(4, 3, {{1, 3, 1, kWall}, {1, 1, 2, kWall}});
    map.loopX = true;
    map.loopY = true;
    // Cell -1 wraps to 7, and cell 7 lies in tile 3, so both read the wall. Cell 8 wraps to 0,
    // where layer 1 holds the empty chip.
    EXPECT_EQ(map.GetTileId(-1, 2, 1), kWall);
    EXPECT_EQ(map.GetTileId(7, 2, 1), kWall);
    EXPECT_EQ(map.GetTileId(8, 2, 1), kEmpty);
    EXPECT_FALSE(map.IsPassable(-1, 2, 6, 0, 2, false)) << "column -1 reads the last column";
    EXPECT_TRUE(map.IsPassable(-2, 0, 6, 0, 2, false));
    // Moving down from row -3 probes row -2, which wraps to 4, tile row 2, where tile (1, 2) is
    // the wall.
    EXPECT_FALSE(map.IsPassable(2, -3, 2, 0, 2, false)) << "row -2 reads the last row";
    EXPECT_FALSE(map.IsCellPassable(-1, 2));
    // Cell -3 wraps to 5, tile column 2, which is plain ground.
    EXPECT_TRUE(map.IsCellPassable(-3, 2));
    // The last column passes a two-wide character over the seam.
    map.definition.layers[1][3][1] = ValueOf(kEmpty);
    // With the wall gone, a character at cell 7 covers cells 7 and 0 across the seam, and both are
    // open.
    EXPECT_TRUE(map.IsPassable(7, 2, 6, 0, 2, false));
}

// Unlike IsPassable, this checks one cell with no direction, so a quarter tile blocks only its
// top-left cell and side tiles pass unless all four sides are set.
TEST(TilePassability, IsCellPassableTestsOneHalfTileCell) {
    const struct {
        const char *what;
        std::vector<Cell> cells;
        int32_t x, y;
        bool passable;
    } cases[] = {
        {"ground", {}, 2, 2, true},
        {"wall", {{1, 1, 1, kWall}}, 3, 3, false},
        {"quarter: its blocked top-left cell", {{1, 1, 1, kQuarterTopLeft}}, 2, 2, false},
        {"quarter: top-right cell", {{1, 1, 1, kQuarterTopLeft}}, 3, 2, true},
        {"quarter: bottom-left cell", {{1, 1, 1, kQuarterTopLeft}}, 2, 3, true},
        {"side tiles block only when all four sides are", {{1, 1, 1, kRightBlocked}}, 2, 2, true},
        {"drawn-above tile lets a wall below decide", {{1, 1, 1, kWall}, {2, 1, 1, kDrawnAbove}}, 2, 2, false},
        {"drawn-above tile over ground", {{2, 1, 1, kDrawnAbove}}, 2, 2, true},
        {"0x200 over a wall", {{1, 1, 1, kWall}, {2, 1, 1, kSeeBelow}}, 2, 2, false},
        {"outside to the right", {}, 8, 0, false},
        {"outside above", {}, 0, -1, false},
        {"index -1", {{2, 1, 1, -1}}, 2, 2, false},
        {"index beyond the flags", {{2, 1, 1, 900}}, 2, 2, false},
    };
    for (const auto &c : cases) {
        Game_Map map = MakeMap(4, 3, c.cells);
        EXPECT_EQ(map.IsCellPassable(c.x, c.y), c.passable) << c.what;
    }
}

TEST(TileQueries, BushNeedsBothLowerCellsOnBushTilesOfOneLayer) {
    Game_Map map = MakeMap(4, 3, {{0, 1, 1, kBush}, {1, 2, 1, kBush}});
    EXPECT_TRUE(map.IsBushAt(2, 1));  // cells (2, 2) and (3, 2): tile (1, 1) twice
    EXPECT_FALSE(map.IsBushAt(3, 1)); // tile (1, 1) on layer 0, tile (2, 1) on layer 1
    // Cell (3, 2) lies in tile (1, 1) and cell (4, 2) in tile (2, 1). Giving layer 0 a bush at (2,
    // 1) too puts both cells on one layer.
    map.definition.layers[0][2][1] = ValueOf(kBush);
    EXPECT_TRUE(map.IsBushAt(3, 1));
    // An index beyond the list reads the last entry.
    Game_Map beyond = MakeMap(4, 3, {{0, 1, 1, 700}});
    beyond.tileFlags.back() = 0x40;
    EXPECT_TRUE(beyond.IsBushAt(2, 1));
    beyond.mapNumber = -1;
    EXPECT_FALSE(beyond.IsBushAt(2, 1));
}

TEST(TileQueries, CounterLooksAtOneCellForWholeStepsAndSixForHalfSteps) {
    // Setting 8 is global, so it is saved and restored: 1 makes the query read one cell, 0 makes
    // it read six.
    const uint8_t saved = GameInfo.settings[8];
    // The counter tile (2, 1) covers cells x 4-5, y 2-3.
    Game_Map map = MakeMap(4, 3, {{1, 2, 1, kCounter}});
    GameInfo.settings[8] = 1;
    EXPECT_TRUE(map.IsCounterAt(4, 2));
    EXPECT_FALSE(map.IsCounterAt(3, 2));
    GameInfo.settings[8] = 0;
    EXPECT_TRUE(map.IsCounterAt(3, 2)); // (4, 2) is among the six
    EXPECT_TRUE(map.IsCounterAt(5, 1)); // (4, 2) is a lower cell
    EXPECT_FALSE(map.IsCounterAt(1, 2));
    // A layer with an invalid cell among the six is skipped.
    map.definition.layers[1][1][1] = ValueOf(-1);
    EXPECT_FALSE(map.IsCounterAt(3, 2));
    GameInfo.settings[8] = saved;
}

TEST(TileQueries, TagIsTheLargerOfTheTopmostTaggedLayer) {
    // GetTileTag(1, 1) reads cells (1, 2) and (2, 2), which are tiles (0, 1) and (1, 1). Layer 2
    // holds indices 32 and 33 with tags 3 and 7, giving 7. Once both are zero, the search drops to
    // layer 1, index 34, tag 5.
    Game_Map map = MakeMap(4, 3, {{2, 0, 1, 32}, {2, 1, 1, 33}, {1, 0, 1, 34}});
    map.tileTags.assign(40, 0);
    map.tileTags[32] = 3;
    map.tileTags[33] = 7;
    map.tileTags[34] = 5;
    EXPECT_EQ(map.GetTileTag(1, 1), 7); // cells (1, 2) and (2, 2)
    map.tileTags[32] = map.tileTags[33] = 0;
    EXPECT_EQ(map.GetTileTag(1, 1), 5);
    // Index 300 is past the 40 tags and counts as 0, and layer 1's tag is zeroed next, so nothing
    // tagged remains.
    map.definition.layers[2][0][1] = ValueOf(300); // outside the tag list: 0
    map.tileTags[34] = 0;
    EXPECT_EQ(map.GetTileTag(1, 1), 0);
    map.tileTags[34] = 9;
    map.mapNumber = -1;
    EXPECT_EQ(map.GetTileTag(1, 1), 0);
}

TEST(Autotile, QuarterDigitsFollowTheNeighbours) {
    EXPECT_EQ(AutotileQuarterPattern(true, true, true), 4);
    EXPECT_EQ(AutotileQuarterPattern(true, true, false), 3);
    EXPECT_EQ(AutotileQuarterPattern(true, false, true), 1);
    EXPECT_EQ(AutotileQuarterPattern(false, true, true), 2);
    EXPECT_EQ(AutotileQuarterPattern(false, false, true), 0);
}

TEST(Autotile, CellPatternsCountTheOutsideAsTheSameAutotile) {
    // Puts value 300000 (autotile index 2, lower digits 0000) on the chosen cells of layer 1, then
    // recomputes the pattern of every cell of that layer.
    const auto layerOf = [](int32_t width, int32_t height, const std::vector<std::pair<int32_t, int32_t>> &cells) {
        Game_Map map = MakeMap(width, height);
        for (const auto &[x, y] : cells) {
            map.definition.layers[1][static_cast<size_t>(x)][static_cast<size_t>(y)] = 300000;
        }
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t y = 0; y < height; ++y) {
                map.UpdateAutotilePattern(1, x, y);
            }
        }
        return map;
    };
    Game_Map filled = layerOf(3, 3, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}});
    for (const auto &column : filled.definition.layers[1]) {
        for (int32_t value : column) {
            EXPECT_EQ(value, 304444);
        }
    }
    Game_Map single = layerOf(3, 3, {{1, 1}});
    EXPECT_EQ(single.definition.layers[1][1][1], 300000);
    EXPECT_EQ(single.definition.layers[1][0][0], 100000) << "the empty chip is left alone";
    Game_Map row = layerOf(5, 3, {{1, 1}, {2, 1}, {3, 1}});
    EXPECT_EQ(row.definition.layers[1][1][1], 300202);
    EXPECT_EQ(row.definition.layers[1][2][1], 302222);
    EXPECT_EQ(row.definition.layers[1][3][1], 302020);
    Game_Map block = layerOf(4, 4, {{1, 1}, {2, 1}, {1, 2}, {2, 2}});
    EXPECT_EQ(block.definition.layers[1][1][1], 300214);
    EXPECT_EQ(block.definition.layers[1][2][2], 304120);
    // Another autotile next to it is not the same.
    Game_Map mixed = layerOf(3, 1, {{0, 0}, {1, 0}});
    // 400000 is autotile index 3, a different autotile, so each of the two cells counts the other
    // as unlike: 4141 and 1414 instead of 4444.
    mixed.definition.layers[1][2][0] = 400000;
    mixed.UpdateAutotilePattern(1, 1, 0);
    mixed.UpdateAutotilePattern(1, 2, 0);
    EXPECT_EQ(mixed.definition.layers[1][1][0], 304141);
    EXPECT_EQ(mixed.definition.layers[1][2][0], 401414);
}

} // namespace
