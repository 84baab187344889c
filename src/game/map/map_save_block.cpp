// The map's block of save data: map number, scroll, the tile layers (unless
// the game keeps them out of saves), tile images and flags, the events'
// character records, zoom and pan, and the spare list.
#include <algorithm>

#include "game/catalogue/catalogue.h"
#include "game/data/system_state.h"
#include "game/map/game_map.h"
#include "game/shell/error_box.h"
#include "game/shell/game_runtime.h"

namespace {

// Format versions at which the block gained fields.
constexpr int32_t kVersionWithZoom = 114;
// Versions at which the 32 autotile slots and 4-byte flags began; before version 100 each flag is
// stored as one byte.
constexpr int32_t kVersionWith32Autotiles = 138;
constexpr int32_t kVersionWithWideFlags = 100;
constexpr size_t kOldAutotileSlots = 16;

// The number of autotile image names a save of this version holds: 7 before tile flags were saved,
// 15 before the 32-slot version, and the full count after that.
size_t SavedAutotileNames(int32_t version) {
    if (version < kSaveVersionWithTileFlags) {
        return 7;
    }
    return version < kVersionWith32Autotiles ? 15 : kAutotileImageCount;
}

// Reads the map sides and the mark of missing tile layers that open the layer
// part of a block, and checks that the layers the sides call for fit in what
// is left. Sides no map file may give are damage, never an allocation.
bool ReadTileLayerHead(SaveCursor &cursor, int32_t *width, int32_t *height, bool *layersMissing) {
    *width = cursor.ReadInt32();
    *height = cursor.ReadInt32();
    // A block too short to hold the sides stops the read here.
    if (cursor.overflow) {
        return false;
    }
    // Sides outside the map limits mark the cursor as overflowed, so the caller fails as it would
    // on a short block instead of allocating width * height cells.
    if (*width < 0 || *height < 0 || *width > kMaximumMapSide || *height > kMaximumMapSide ||
        int64_t{*width} * *height > kMaximumMapCells) {
        cursor.overflow = true;
        return false;
    }
    // A -1 right after the sides means the layers are absent. Otherwise the peeked word is layer
    // data, so the cursor is rewound and any overflow from peeking at the block's end is cleared;
    // the size check then decides. Example: a 20 x 15 map needs 300 words per layer.
    const size_t mark = cursor.position;
    *layersMissing = cursor.ReadInt32() == -1 && !cursor.overflow;
    if (!*layersMissing) {
        cursor.position = mark;
        cursor.overflow = false;
        return cursor.CountFits(int64_t{*width} * *height * static_cast<int64_t>(kMapLayerCount), 4);
    }
    return true;
}

} // namespace

bool Game_Map::WriteSave(SaveCursor &cursor) const {
    // Layers go into the save only while the system state's mapTileNotSaved is 0.
    return WriteSave(cursor, GlobalSystemState.mapTileNotSaved == 0);
}

bool Game_Map::WriteSave(SaveCursor &cursor, bool withLayers) const {
    // Fields are written in the order ReadSave and SkipSave consume them; any change here needs
    // the same change in both.
    cursor.WriteInt32(mapNumber);
    cursor.WriteInt32(scrollX);
    cursor.WriteInt32(scrollY);
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    cursor.WriteInt32(width);
    cursor.WriteInt32(height);
    if (!withLayers) {
        // The -1 takes the place of all layer data; ReadTileLayerHead recognises it and no cells
        // are read.
        cursor.WriteInt32(-1);
    } else {
        // Each layer is written column by column, height words per column, matching the reader's
        // column vectors; a negative height writes no cells.
        const size_t columnLength = static_cast<size_t>(std::max(height, 0));
        for (const MapLayer &cells : definition.layers) {
            for (int32_t x = 0; x < width; ++x) {
                // Layers always match the header (a column at a time); a
                // missing cell would be written empty.
                const size_t cx = static_cast<size_t>(x);
                // A short or missing column is padded cell by cell, so the word count still equals
                // width * height per layer.
                if (cx < cells.size() && cells[cx].size() >= columnLength) {
                    cursor.WriteInt32Array(cells[cx].data(), columnLength);
                    continue;
                }
                for (size_t cy = 0; cy < columnLength; ++cy) {
                    cursor.WriteInt32(cx < cells.size() && cy < cells[cx].size() ? cells[cx][cy] : kEmptyMapCell);
                }
            }
        }
    }
    cursor.WriteText32(baseTileImage);
    // Every autotile name is written; only the newest layout's readers take them all back.
    for (const std::string &name : autotileImages) {
        cursor.WriteText32(name);
    }
    cursor.WriteInt32(static_cast<int32_t>(tileFlags.size()));
    cursor.WriteInt32Array(tileFlags.data(), tileFlags.size());
    cursor.WriteInt32(static_cast<int32_t>(events.size()));
    for (const auto &event : events) {
        event->WriteSave(cursor);
    }
    // Eleven zoom and pan values; SkipSave steps over them as 11 * 4 bytes, so the list must stay
    // that length.
    for (int32_t value : {panTargetX, panStartX, panTargetY, panStartY, zoomTarget, zoomStart, zoomFrames,
                          zoomRemaining, panX, panY, zoom}) {
        cursor.WriteInt32(value);
    }
    cursor.WriteInt32(static_cast<int32_t>(spareList.size()));
    cursor.WriteInt32Array(spareList.data(), spareList.size());
    return true;
}

bool Game_Map::ReadSave(SaveCursor &cursor, bool reload) {
    const int32_t version = cursor.version;
    mapNumber = cursor.ReadInt32();
    if (cursor.overflow) {
        return false;
    }
    // With reload, the map file for the saved number is loaded first and the saved state then
    // overwrites it; without reload, the current definition is updated in place.
    if (reload) {
        Load(mapNumber);
    }
    scrollX = cursor.ReadInt32();
    scrollY = cursor.ReadInt32();
    // Saves before the layer version carry no layers, so the layers already in memory stay.
    if (version >= kSaveVersionWithTileLayers) {
        int32_t width = 0;
        int32_t height = 0;
        bool layersMissing = false;
        if (!ReadTileLayerHead(cursor, &width, &height, &layersMissing)) {
            return false;
        }
        definition.header.width = width;
        definition.header.height = height;
        // Absent layers are reported to the runtime and left zero-filled at the saved size.
        GameRuntime.mapDefinitionReload = layersMissing;
        for (MapLayer &cells : definition.layers) {
            cells.assign(static_cast<size_t>(width), std::vector<int32_t>(static_cast<size_t>(height), 0));
            if (layersMissing) {
                continue;
            }
            for (auto &column : cells) {
                cursor.ReadInt32Array(column.data(), column.size());
            }
        }
    }
    baseTileImage = cursor.ReadText32();
    // Older saves hold fewer names; slots past their count keep their current names.
    const size_t names = SavedAutotileNames(version);
    for (size_t i = 0; i < names; ++i) {
        autotileImages[i] = cursor.ReadText32();
    }
    if (cursor.overflow) {
        return false;
    }

    // Before version 100 each flag is one byte, so the size check uses 1 byte per entry instead of
    // 4.
    const int32_t flagCount = cursor.ReadInt32();
    const bool wide = version >= kVersionWithWideFlags;
    if (cursor.overflow || !cursor.CountFits(flagCount, wide ? 4 : 1)) {
        return false;
    }
    tileFlags.resize(static_cast<size_t>(flagCount));
    if (wide) {
        cursor.ReadInt32Array(tileFlags.data(), tileFlags.size());
    } else {
        for (int32_t &flags : tileFlags) {
            flags = cursor.ReadByte();
        }
    }
    // Sixteen empty entries go in after the first 16, moving the old flags up. Example: 40 flags
    // read become 56, and old entry 16 is now at 32.
    if (flagCount > static_cast<int32_t>(kOldAutotileSlots) && version < kVersionWith32Autotiles) {
        // The autotile slots grew from 16 to 32.
        tileFlags.insert(tileFlags.begin() + kOldAutotileSlots, kOldAutotileSlots, 0);
    }

    const int32_t eventCount = cursor.ReadInt32();
    // Each record takes at least one byte, so the count is checked against that before any event
    // is created.
    if (cursor.overflow || !cursor.CountFits(eventCount, 1)) {
        return false;
    }
    // Missing events are created blank; events beyond the saved count are kept and not read.
    if (events.size() < static_cast<size_t>(eventCount)) {
        if (MakeMapEvent == nullptr) {
            // Nothing can read the saved character records.
            cursor.overflow = true;
            return false;
        }
        while (events.size() < static_cast<size_t>(eventCount)) {
            events.push_back(MakeMapEvent(mapNumber, nullptr));
        }
        // On reload this means the map file now has fewer events than the save had, and an error
        // box is shown.
        if (reload) {
            ShowErrorBox(true,
                         GetLocalizedText(u"【警告】エディットにより、これから表示しようとしているマップのイベント数"
                                          u"が、セーブ時より少なくなっています！"),
                         GetLocalizedText(u"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行って"
                                          u"ください。"),
                         GetLocalizedText(u"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があ"
                                          u"ります"));
        }
    }
    // Records fill events 0 to eventCount - 1 in order; a failed record marks the cursor as
    // overflowed.
    for (int32_t i = 0; i < eventCount; ++i) {
        if (!events[static_cast<size_t>(i)]->ReadSave(cursor) || cursor.overflow) {
            cursor.overflow = true;
            return false;
        }
    }

    // Saves before this version keep the current zoom and pan.
    if (version >= kVersionWithZoom) {
        for (int32_t *value : {&panTargetX, &panStartX, &panTargetY, &panStartY, &zoomTarget, &zoomStart, &zoomFrames,
                               &zoomRemaining, &panX, &panY, &zoom}) {
            *value = cursor.ReadInt32();
        }
    }
    const int32_t spareCount = cursor.ReadInt32();
    if (cursor.overflow || !cursor.CountFits(spareCount, 4)) {
        return false;
    }
    spareList.resize(static_cast<size_t>(spareCount));
    cursor.ReadInt32Array(spareList.data(), spareList.size());
    // For these versions the flags read above are replaced by the tile set's attributes.
    if (version < kSaveVersionWithTileFlags) {
        // Older saves carry no usable flags.
        TakeTileSet();
        tileFlags = tileSet.attributes;
    }
    return !cursor.overflow;
}

// Passes over one block without changing this map, leaving the cursor where ReadSave would.
bool Game_Map::SkipSave(SaveCursor &cursor) {
    const int32_t version = cursor.version;
    if (version < kSaveVersionWithTileFlags) {
        // Old layouts are read in full into a throwaway map, without loading a map file.
        Game_Map scratch;
        return scratch.ReadSave(cursor, false);
    }
    // The steps of ReadSave for these versions, each check in the same order.
    const int32_t number = cursor.ReadInt32();
    if (cursor.overflow) {
        return false;
    }
    cursor.ReadInt32(); // scroll
    cursor.ReadInt32();
    int32_t width = 0;
    int32_t height = 0;
    bool layersMissing = false;
    if (!ReadTileLayerHead(cursor, &width, &height, &layersMissing)) {
        return false;
    }
    // ReadTileLayerHead already checked that the layer words fit, so they are stepped over unread.
    if (!layersMissing) {
        cursor.position += static_cast<size_t>(width) * static_cast<size_t>(height) * kMapLayerCount * 4;
    }
    cursor.SkipText32();
    const size_t names = SavedAutotileNames(version);
    for (size_t i = 0; i < names; ++i) {
        cursor.SkipText32();
    }
    if (cursor.overflow) {
        return false;
    }

    const int32_t flagCount = cursor.ReadInt32();
    if (cursor.overflow || !cursor.CountFits(flagCount, 4)) {
        return false;
    }
    cursor.position += static_cast<size_t>(flagCount) * 4;

    const int32_t eventCount = cursor.ReadInt32();
    if (cursor.overflow || !cursor.CountFits(eventCount, 1)) {
        return false;
    }
    // An empty event list needs no event object, so MakeMapEvent is required only when records
    // exist.
    if (eventCount > 0) {
        if (MakeMapEvent == nullptr) {
            cursor.overflow = true;
            return false;
        }
        // Reading a character record depends on its bytes alone, so one
        // event object passes over every record in turn.
        const std::unique_ptr<MapEventObject> event = MakeMapEvent(number, nullptr);
        for (int32_t i = 0; i < eventCount; ++i) {
            if (!event->SkipSave(cursor) || cursor.overflow) {
                cursor.overflow = true;
                return false;
            }
        }
    }

    if (version >= kVersionWithZoom) {
        cursor.Skip(11 * 4);
    }
    const int32_t spareCount = cursor.ReadInt32();
    if (cursor.overflow || !cursor.CountFits(spareCount, 4)) {
        return false;
    }
    cursor.position += static_cast<size_t>(spareCount) * 4;
    return !cursor.overflow;
}
