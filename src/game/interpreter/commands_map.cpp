// Map and tile commands: a tile index's flag word, the map's tile set, and a
// rectangle of one layer filled with a chip, its autotile patterns rebuilt.
#include <algorithm>

#include "game/data/system_state.h"
#include "game/data/tile_set.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/game_map.h"
#include "game/shell/game_runtime.h"

namespace {

// A chip argument equal to kRestoreAllFlags restores the whole flag table instead of setting one
// entry. Arguments from kVariableCodeStart upward are read through a variable in ChipIndex.
constexpr int32_t kRestoreAllFlags = -1000000;
constexpr int32_t kVariableCodeStart = 1000000;
constexpr int32_t kAutotileUnit = 100000;
constexpr int32_t kFirstBaseTile = 32;

int32_t Argument(const EventCommand &command, size_t k) {
    return k < command.arguments.size() ? command.arguments[k] : 0;
}

// The tile index of a chip argument: a literal chip number, or a tile number
// read from a variable.
int32_t ChipIndex(EventInterpreter &interpreter, int32_t argument) {
    const int32_t value = interpreter.GetOperandNumber(argument);
    return argument >= kVariableCodeStart ? ConvertTileNumber(value, 1) : ConvertTileChipNumber(value);
}

} // namespace

bool CmdChangeChipSetting(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t chip = Argument(command, 1);
    if (chip == kRestoreAllFlags) {
        GameMap.tileFlags = GameMap.originalTileFlags;
    } else {
        int32_t index = ChipIndex(interpreter, chip);
        // With mapImageMode 1, the flag entry set is one past the converted index.
        if (GlobalSystemState.mapImageMode == 1) {
            ++index;
        }
        // An index outside the table is ignored, yet the tilemap reload is still requested.
        if (index >= 0 && static_cast<size_t>(index) < GameMap.tileFlags.size()) {
            GameMap.tileFlags[static_cast<size_t>(index)] = Argument(command, 2);
        }
    }
    GameRuntime.tilemapReload = true;
    return true;
}

bool CmdChangeTileSet(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t number = interpreter.GetOperandNumber(Argument(command, 1));
    Game_Map &map = GameMap;
    // An unknown tile set number changes nothing and requests no refresh.
    if (number < 0 || static_cast<size_t>(number) >= map.tileSets.size()) {
        return true;
    }
    map.tileSet = map.tileSets[static_cast<size_t>(number)];
    const std::vector<std::string> &images = map.tileSet.imageFiles;
    // The first image holds the base tiles and the next kAutotileImageCount images the autotiles.
    // Slots with no image get empty names.
    map.baseTileImage = images.empty() ? std::string() : images[0];
    for (size_t i = 0; i < kAutotileImageCount; ++i) {
        map.autotileImages[i] = i + 1 < images.size() ? images[i + 1] : std::string();
    }
    map.tileFlags = map.tileSet.attributes;
    // Resetting originalTileFlags as well makes a later restore of all flags return to this tile
    // set's attributes, not the previous set's.
    map.originalTileFlags = map.tileFlags;
    map.tileTags = map.tileSet.tags;
    GameRuntime.spriteRefresh = true;
    GameRuntime.tilemapReload = true;
    return true;
}

void FillMapChips(Game_Map &map, int32_t layer, int32_t x, int32_t y, int32_t w, int32_t h, int32_t chip) {
    const int32_t width = map.GetWidth();
    const int32_t height = map.GetHeight();
    // Rejects a layer outside 0 to 2, a chip without a flag entry, a top-left corner off the map
    // and a non-positive size. A rectangle running past the right or bottom edge is clipped
    // instead of rejected.
    if (layer < 0 || layer > 2 || chip < 0 || static_cast<size_t>(chip) >= map.tileFlags.size() || x < 0 ||
        x >= width || y < 0 || y >= height || w <= 0 || h <= 0) {
        return;
    }
    MapLayer &cells = map.definition.layers[static_cast<size_t>(layer)];
    // Cells are indexed by column first, then by row.
    if (cells.size() < static_cast<size_t>(width)) {
        return; // a layer that does not match the map's size is left alone
    }
    // Example: width 20, x 18 and w 5 give w 2.
    w = std::min(w, width - x);
    h = std::min(h, height - y);
    // Chips below kFirstBaseTile are stored as chip * kAutotileUnit + 104444, so chip 3 becomes
    // 404444, while chip 40 becomes 8.
    const int32_t value = chip < kFirstBaseTile ? chip * kAutotileUnit + 104444 : chip - kFirstBaseTile;
    for (int32_t cx = x; cx < x + w; ++cx) {
        std::vector<int32_t> &column = cells[static_cast<size_t>(cx)];
        // A column too short for the rectangle is skipped whole, not partly filled.
        if (column.size() < static_cast<size_t>(y + h)) {
            continue;
        }
        std::fill(column.begin() + y, column.begin() + y + h, value);
    }
    // The patterns change only where a cell has a neighbour outside the fill:
    // the rectangle's border and the ring around it.
    const int32_t left = std::max(0, x - 1);
    const int32_t top = std::max(0, y - 1);
    const int32_t right = std::min(width - 1, x + w);
    const int32_t bottom = std::min(height - 1, y + h);
    for (int32_t cy = top; cy <= bottom; ++cy) {
        for (int32_t cx = left; cx <= right; ++cx) {
            // Example: x 2, y 2, w 4 and h 3 visit columns 1 to 6 and rows 1 to 5, skipping only
            // the cells at columns 3 and 4 of row 3.
            const bool inner = cx > x && cx < x + w - 1 && cy > y && cy < y + h - 1;
            if (!inner) {
                map.UpdateAutotilePattern(static_cast<size_t>(layer), cx, cy);
            }
        }
    }
}

bool CmdChangeMapChips(EventInterpreter &interpreter, const EventCommand &command) {
    // The layer operand counts from 1, so its valid values are 1 to 3.
    const int32_t layer = interpreter.GetOperandNumber(Argument(command, 1)) - 1;
    const int32_t x = interpreter.GetOperandNumber(Argument(command, 2));
    const int32_t y = interpreter.GetOperandNumber(Argument(command, 3));
    const int32_t w = interpreter.GetOperandNumber(Argument(command, 4));
    const int32_t h = interpreter.GetOperandNumber(Argument(command, 5));
    const int32_t chip = ChipIndex(interpreter, Argument(command, 6));
    FillMapChips(GameMap, layer, x, y, w, h, chip);
    // The reload is requested even when FillMapChips rejects the arguments.
    GameRuntime.tilemapReload = true;
    return true;
}
