// Tile values and passability: which tile a cell names, and the movement,
// single-cell, bush, counter and tag queries over the three layers; the
// autotile quarter-pattern rule.
#include <algorithm>

#include "game/data/game_basic_info.h"
#include "game/map/game_map.h"

namespace {

// A cell value below 100000 names base tile value+32. At or above it, the value names autotile k =
// value/100000, with the pattern in the lower digits: 5 gives 37, and 301234 gives 2.
constexpr int32_t kAutotileUnit = 100000;
constexpr int32_t kBaseTileFirstIndex = 32;

// Flag word bits.
constexpr int32_t kBlockBottom = 0x01;
// The four side bits also serve as the quarter bits of quarter tiles.
constexpr int32_t kBlockLeft = 0x02;
constexpr int32_t kBlockRight = 0x04;
constexpr int32_t kBlockTop = 0x08;
constexpr int32_t kBlockAll = 0x0F;
constexpr int32_t kDrawnAbove = 0x10;
constexpr int32_t kQuarterTile = 0x20;
constexpr int32_t kBush = 0x40;
constexpr int32_t kCounter = 0x80;
// The tile's decision is passed on to the layer below.
constexpr int32_t kTestLayerBelow = 0x200;

// Diagonal and unknown directions test no side.
int32_t SideBit(int32_t direction) {
    switch (direction) {
    case 2:
        return kBlockBottom;
    case 4:
        return kBlockLeft;
    case 6:
        return kBlockRight;
    case 8:
        return kBlockTop;
    default:
        return 0;
    }
}

bool Odd(int32_t value) {
    // With %, a negative odd value is not counted as odd (-3 % 2 is -1), while Even tests the low
    // bit.
    return value % 2 == 1;
}

bool Even(int32_t value) {
    return (value & 1) == 0;
}

} // namespace

// length 10: -3 gives (10 - 3) % 10 = 7, and 23 gives (10 + 3) % 10 = 3. A zero or negative length
// gives 0.
int32_t WrapCoordinate(int32_t c, int32_t length) {
    if (length <= 0) {
        return 0;
    }
    return (length + c % length) % length;
}

int32_t TileIndexOfValue(int32_t value) {
    if (value < kAutotileUnit) {
        return value + kBaseTileFirstIndex; // cannot overflow: value is below 100,000
    }
    return value / kAutotileUnit - 1;
}

int32_t Game_Map::GetTileId(int32_t x, int32_t y, int32_t layer) const {
    // x and y are half-tile coordinates: they wrap over twice the map size and are then halved, so
    // x 5 reads tile column 2.
    if (layer < 0 || static_cast<size_t>(layer) >= kMapLayerCount) {
        return -1;
    }
    const MapLayer &cells = definition.layers[static_cast<size_t>(layer)];
    // Coordinates inside the map need no wrapping (the common case, and a
    // division less per axis).
    const int32_t spanX = GetWidth() * 2;
    const int32_t spanY = GetHeight() * 2;
    const size_t tileX = static_cast<size_t>((x >= 0 && x < spanX ? x : WrapCoordinate(x, spanX)) >> 1);
    const size_t tileY = static_cast<size_t>((y >= 0 && y < spanY ? y : WrapCoordinate(y, spanY)) >> 1);
    // Layers that do not match the map's size (an empty map) name no tile.
    if (tileX >= cells.size() || tileY >= cells[tileX].size()) {
        return -1;
    }
    return TileIndexOfValue(cells[tileX][tileY]);
}

int32_t Game_Map::FlagsOf(int32_t index) const {
    // -1 for any index outside the flag list, including the -1 GetTileId gives for no tile.
    if (index < 0 || static_cast<size_t>(index) >= tileFlags.size()) {
        return -1;
    }
    return tileFlags[static_cast<size_t>(index)];
}

int32_t Game_Map::DecidingTile(int32_t x, int32_t y, int32_t layer, int32_t *foundLayer) const {
    // A tile index of 0 on a layer above 0 lets the layer below decide. For example, index 0 on
    // layer 2 and 45 on layer 1 gives 45 with foundLayer 1.
    int32_t index = GetTileId(x, y, layer);
    while (index == 0 && layer > 0) {
        --layer;
        index = GetTileId(x, y, layer);
    }
    *foundLayer = layer;
    return index;
}

bool Game_Map::IsInsideMap(int32_t x, int32_t y, bool allowTop) const {
    // On a non-looping axis, the last half column or row is outside, since a character also probes
    // x+1. allowTop also admits row -1.
    const int32_t top = allowTop ? -1 : 0;
    return (loopX || (x >= 0 && x < GetWidth() * 2 - 1)) && (loopY || (y >= top && y < GetHeight() * 2 - 1));
}

bool Game_Map::IsColumnPassable(int32_t column, int32_t x, int32_t y, int32_t direction, int32_t stepSize) const {
    // Layers are walked from 2 downward, and a probe with no flags blocks. Quarter tiles block on
    // any side bit for whole-tile steps; otherwise they test the quarter the probe falls in.
    const int32_t probeX = x + column;
    const int32_t probeY = y + 1;
    int32_t layer = 2;
    while (true) {
        int32_t found = 0;
        const int32_t flags = FlagsOf(DecidingTile(probeX, probeY, layer, &found));
        if (flags == -1) {
            return false;
        }
        if (flags & kQuarterTile) {
            if (stepSize == 2 && (flags & kBlockAll)) {
                return false;
            }
            const int32_t columnHalf = probeX % 2; // -1 (a negative odd column) tests no quarter
            const int32_t rowHalf = probeY % 2;
            int32_t bit = 0;
            if (columnHalf == 0 && rowHalf == 0) {
                bit = 0x08;
            } else if (columnHalf == 1 && rowHalf == 0) {
                bit = 0x04;
            } else if (columnHalf == 0 && rowHalf == 1) {
                bit = 0x02;
            } else if (columnHalf == 1 && rowHalf == 1) {
                bit = 0x01;
            }
            if (flags & bit) {
                return false;
            }
        } else {
            const int32_t side = SideBit(direction);
            // On an odd x, a right-edge block on column 0 stops a move right, and a left-edge
            // block on column 1 stops a move left, whatever the step size.
            if (direction == 6 && column == 0 && (flags & kBlockRight) && Odd(x)) {
                return false;
            }
            if (direction == 4 && column == 1 && (flags & kBlockLeft) && Odd(x)) {
                return false;
            }
            // Half steps block only at tile borders. For example, moving down, y 4 blocks and y 5
            // passes this test; moving up, odd y blocks.
            if (stepSize == 1 && (flags & side)) {
                if ((direction == 6 || direction == 4) && column == 0 && Even(x)) {
                    return false;
                }
                if ((direction == 2 && Even(y)) || (direction == 8 && Odd(y))) {
                    return false;
                }
            }
            if (stepSize == 2 && (flags & side)) {
                return false;
            }
            // A tile blocked on all four sides stops every direction.
            if ((flags & kBlockAll) == kBlockAll) {
                return false;
            }
        }
        if (!(flags & kTestLayerBelow)) {
            return true;
        }
        layer = found - 1;
        if (layer < 0) {
            return true;
        }
    }
}

// The unnamed argument is not used; both half columns must pass.
bool Game_Map::IsPassable(int32_t x, int32_t y, int32_t direction, int32_t, int32_t stepSize, bool allowTop) const {
    if (!IsInsideMap(x, y, allowTop)) {
        return false;
    }
    return IsColumnPassable(0, x, y, direction, stepSize) && IsColumnPassable(1, x, y, direction, stepSize);
}

bool Game_Map::IsCellPassable(int32_t x, int32_t y) const {
    // Off-map cells fail on non-looping axes only.
    if ((!loopX && (x < 0 || x >= GetWidth() * 2)) || (!loopY && (y < 0 || y >= GetHeight() * 2))) {
        return false;
    }
    int32_t layer = 2;
    while (true) {
        int32_t found = 0;
        const int32_t flags = FlagsOf(DecidingTile(x, y, layer, &found));
        if (flags == -1 || (flags & kBlockAll) == kBlockAll) {
            return false;
        }
        // Layer-below tiles, and non-quarter tiles drawn above, are looked through. A lowest layer
        // that hands on its decision passes.
        if ((flags & kTestLayerBelow) || (!(flags & kQuarterTile) && (flags & kDrawnAbove))) {
            layer = found - 1;
            if (layer < 0) {
                return true;
            }
            continue;
        }
        if (flags & kQuarterTile) {
            // The cell's quarter is chosen from x and y parity. On a looping map a negative odd x
            // has x % 2 of -1, matches neither branch and passes.
            if (x % 2 == 0) {
                return !((Odd(y) && (flags & 0x02)) || (Even(y) && (flags & 0x08)));
            }
            if (x % 2 == 1) {
                return !((Even(y) && (flags & 0x04)) || (Odd(y) && (flags & 0x01)));
            }
        }
        return true;
    }
}

bool Game_Map::IsBushAt(int32_t x, int32_t y) const {
    if (mapNumber == -1 || tileFlags.empty()) {
        return false;
    }
    // An index the list does not hold reads its last entry.
    const auto flagsAt = [&](int32_t cellX, int32_t layer) {
        // Bush needs both half columns x and x+1 on row y+1 to carry the bush flag on the same
        // layer, checked from the top layer down.
        const int32_t flags = FlagsOf(GetTileId(cellX, y + 1, layer));
        return flags == -1 ? tileFlags.back() : flags;
    };
    for (int32_t layer = 2; layer >= 0; --layer) {
        if ((flagsAt(x, layer) & kBush) && (flagsAt(x + 1, layer) & kBush)) {
            return true;
        }
    }
    return false;
}

bool Game_Map::IsCounterAt(int32_t x, int32_t y) const {
    if (mapNumber == -1) {
        return false;
    }
    // An index beyond the list has no flag.
    const auto counter = [&](int32_t index) {
        const int32_t flags = FlagsOf(index);
        return flags != -1 && (flags & kCounter) != 0;
    };
    // With setting 8 at 1, only the cell itself is tested. Otherwise a layer counts when any cell
    // from x-1 to x+1 and y to y+1 is a counter, but one missing tile anywhere in that area
    // disqualifies the whole layer.
    const bool wholeTileSteps = GameInfo.settings.size() > 8 && GameInfo.settings[8] == 1;
    for (int32_t layer = 2; layer >= 0; --layer) {
        if (wholeTileSteps) {
            const int32_t index = GetTileId(x, y, layer);
            if (index != -1 && counter(index)) {
                return true;
            }
            continue;
        }
        bool invalid = false;
        bool any = false;
        for (int32_t dy = 0; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t index = GetTileId(x + dx, y + dy, layer);
                invalid = invalid || index == -1;
                any = any || counter(index);
            }
        }
        if (!invalid && any) {
            return true;
        }
    }
    return false;
}

uint8_t Game_Map::GetTileTag(int32_t x, int32_t y) const {
    if (mapNumber == -1) {
        return 0;
    }
    const auto tagOf = [&](int32_t index) -> uint8_t {
        return index >= 0 && static_cast<size_t>(index) < tileTags.size() ? tileTags[static_cast<size_t>(index)] : 0;
    };
    for (int32_t layer = 2; layer >= 0; --layer) {
        // The top-most layer where either half column has a non-zero tag decides, and the larger
        // of the two tags wins.
        const uint8_t t0 = tagOf(GetTileId(x, y + 1, layer));
        const uint8_t t1 = tagOf(GetTileId(x + 1, y + 1, layer));
        if (t0 != 0 || t1 != 0) {
            return std::max(t0, t1);
        }
    }
    return 0;
}

int32_t AutotileQuarterPattern(bool vertical, bool horizontal, bool diagonal) {
    // Both sides matching gives 4 when the diagonal also matches, else 3. Vertical only gives 1,
    // horizontal only gives 2, and neither gives 0.
    if (vertical && horizontal) {
        return diagonal ? 4 : 3;
    }
    if (vertical) {
        return 1;
    }
    return horizontal ? 2 : 0;
}

int32_t ComputeAutotilePattern(const std::array<bool, 9> &same) {
    // 0 top-left, 1 top, 2 top-right, 3 left, 4 centre, 5 right, 6 bottom-left, 7 bottom, 8 bottom-right.
    const int32_t topLeft = AutotileQuarterPattern(same[1], same[3], same[0]);
    const int32_t topRight = AutotileQuarterPattern(same[1], same[5], same[2]);
    const int32_t bottomLeft = AutotileQuarterPattern(same[7], same[3], same[6]);
    const int32_t bottomRight = AutotileQuarterPattern(same[7], same[5], same[8]);
    // One decimal digit per quarter: all neighbours the same gives 4444, none the same gives 0.
    return 1000 * topLeft + 100 * topRight + 10 * bottomLeft + bottomRight;
}

void Game_Map::UpdateAutotilePattern(size_t layer, int32_t x, int32_t y) {
    if (layer >= kMapLayerCount) {
        return;
    }
    MapLayer &cells = definition.layers[layer];
    const auto inside = [&](int32_t cx, int32_t cy) {
        return cx >= 0 && cy >= 0 && static_cast<size_t>(cx) < cells.size() &&
               static_cast<size_t>(cy) < cells[static_cast<size_t>(cx)].size();
    };
    if (!inside(x, y)) {
        return;
    }
    const int32_t k = cells[static_cast<size_t>(x)][static_cast<size_t>(y)] / kAutotileUnit;
    // Values below 200000 are left untouched.
    if (k < 2) {
        return;
    }
    const int64_t low = int64_t{k} * kAutotileUnit;
    std::array<bool, 9> same{};
    size_t i = 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx, ++i) {
            // Neighbours outside the layer count as matching; inside, a neighbour matches when it
            // lies in the same 100000 band.
            if (!inside(x + dx, y + dy)) {
                same[i] = true;
                continue;
            }
            const int64_t value = cells[static_cast<size_t>(x + dx)][static_cast<size_t>(y + dy)];
            same[i] = value >= low && value < low + kAutotileUnit;
        }
    }
    // Only this cell is rewritten. For example, 300000 with only the cell above matching gives
    // 1100, and the cell becomes 301100.
    cells[static_cast<size_t>(x)][static_cast<size_t>(y)] = k * kAutotileUnit + ComputeAutotilePattern(same);
}
