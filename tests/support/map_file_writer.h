// Builds map files in code for tests: the body records (header record, layers,
// events with their pages), plain or as one LZ4 block, in the map container.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/data/map_file.h"
#include "support/data_file_writer.h"

struct MapContents {
    std::string name = "Field";
    int32_t tileSet = 2;
    int32_t width = 3;
    int32_t height = 2;
    // Stored in place of events.size() when set (damaged files).
    std::optional<int32_t> eventCount;
    // Store the -1 that stands for layers of empty cells.
    bool emptyLayers = false;
    // Cell (layer, x, y) holds this value; the default gives every cell its own.
    int32_t (*cell)(size_t layer, int32_t x, int32_t y) = [](size_t layer, int32_t x, int32_t y) {
        return static_cast<int32_t>(layer * 1000 + static_cast<size_t>(x) * 10 + static_cast<size_t>(y));
    };
    // Each event is written with its fixed part and all its pages (pageCount
    // is written as stored in the event).
    std::vector<MapEventDef> events;
    int32_t formatNumber = 100;
    uint8_t formatByte = 'f';
};

// The records from offset 25 on (uncompressed): header record, layers, events, closing byte.
std::vector<uint8_t> BuildMapRecords(const MapContents &contents, const std::string &textCodePage = "");

struct MapFileOptions {
    ContainerOptions container;
    bool compressed = false; // format 101 with the records as one LZ4 block
    // Stored in place of the real sizes when set (damaged files).
    std::optional<int32_t> statedBodySize;
    std::optional<int32_t> statedCompressedSize;
};

// The whole file: 20-byte header, format number and byte, then the records
// (or the two sizes and the block). The checksum covers the uncompressed image.
std::vector<uint8_t> BuildMapFileBytes(const MapContents &contents, const MapFileOptions &options = {});
