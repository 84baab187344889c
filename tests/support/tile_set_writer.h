// Builds TileSetData.dat in code for tests, at any of its four levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/data_file_writer.h"

struct TileSetRecord {
    std::string name;
    // As many as the level stores are written (8, 16 or 32); missing ones as "".
    std::vector<std::string> imageFiles;
    uint8_t checkByte = 0xFF;
    std::vector<uint8_t> tags;
    // Written as one byte each at level 1, as 32-bit words above.
    std::vector<int32_t> attributes;
    // Stored in place of the real counts when set (damaged files).
    std::optional<int32_t> tagCount;
    std::optional<int32_t> attributeCount;
};

struct TileSetFileOptions {
    ContainerOptions container;
    int level = 4;
    std::optional<uint8_t> version; // in place of the level's own version byte
    uint8_t trailer = 0xCF;
    std::optional<int32_t> count;
};

std::vector<uint8_t> BuildTileSetFile(const std::vector<TileSetRecord> &records,
                                      const TileSetFileOptions &options = {});
