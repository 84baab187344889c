// Map files: one map's header (name, tile set, size, event count), three
// layers of tile values and the map's events with their pages. The body may be
// stored plain or as one LZ4 block.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/data_file.h"
#include "game/data/event_records.h"

// The value of every cell of a new or cleared map.
constexpr int32_t kEmptyMapCell = 100000;
constexpr size_t kMapLayerCount = 3;
// Format number of a map whose body is one LZ4 block.
constexpr int32_t kCompressedMapFormat = 101;
// The largest map sides and cell count a file may give, and the largest
// decompressed body: sizes beyond them are damage, never an allocation.
constexpr int32_t kMaximumMapSide = 65535;
constexpr int64_t kMaximumMapCells = 4096 * 4096;
constexpr int64_t kMaximumMapBodyBytes = 256 << 20;

struct MapHeader {
    std::string name; // the catalogue text of "なし" until read
    int32_t tileSet = 0;
    int32_t width = 20;
    int32_t height = 15;
    int32_t eventCount = 0;

    MapHeader();
    // Name, tile set, width, height, event count.
    bool Read(DataFileCursor &cursor);
    friend bool operator==(const MapHeader &, const MapHeader &) = default;
};

// One layer: `width` columns of `height` tile values, so a cell is [x][y].
using MapLayer = std::vector<std::vector<int32_t>>;

struct MapFileData {
    MapHeader header;
    std::array<MapLayer, kMapLayerCount> layers;
    // Kept in ascending order of id; equal ids in file order.
    std::vector<MapEventDef> events;

    // The default header, 20 x 15 empty cells per layer, no events.
    MapFileData();

    // Reads the map file `name` (as the system database names it, relative to
    // the game folder, UTF-8). False after a message box: for a name or file
    // that cannot be opened (the map is unchanged), and for a file that is no
    // map file or is damaged (the map is left cleared). A checksum mismatch
    // runs the damaged-file procedure.
    bool Load(const std::string &name);

    // The position of the first event with that id, or -1.
    int32_t FindEventIndex(int32_t id) const;
    void Clear();
    // Re-makes the layers for the header's width and height, every cell empty
    // (a negative side counts as 0).
    void ResizeLayers();

    friend bool operator==(const MapFileData &, const MapFileData &) = default;
};
