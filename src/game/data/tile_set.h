// Tile sets: the images a map is drawn from and every tile's tag and
// attribute word, read from TileSetData.dat at any of its four levels (older
// levels are converted on reading), and the chip numbers of map commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/data_file.h"

constexpr size_t kTileSetImageSlots = 32;

struct TileSetDef {
    std::string name;
    std::vector<std::string> imageFiles = std::vector<std::string>(kTileSetImageSlots);
    // Per tile: the 32 image slots first, then the tiles of the base image.
    std::vector<uint8_t> tags = DefaultTags();
    std::vector<int32_t> attributes = std::vector<int32_t>(kTileSetImageSlots, 0);

    // One tile set at the level of the file being read (TileSetFileLevel),
    // converted to level 4. A wrong check byte is reported and reading goes
    // on. False when the data ends early or a count cannot fit.
    bool Read(DataFileCursor &cursor);

    static std::vector<uint8_t> DefaultTags();
    friend bool operator==(const TileSetDef &, const TileSetDef &) = default;
};

// The level (1-4) of the last TileSetData.dat read; 4 before any.
extern int32_t TileSetFileLevel;

// The list with one default tile set.
void InitTileSetVector(std::vector<TileSetDef> &tileSets);

// Reads the game folder's "BasicData/TileSetData.dat" into `tileSets`. 1 when
// loaded; 0 when the file is missing (a message box names it) or its version
// byte is not known (the list keeps its contents), or after the message box
// of a wrong trailer byte or damaged data (the list holds what was read). A
// checksum mismatch runs the damaged-file procedure.
int LoadTileSetFile(std::vector<TileSetDef> &tileSets);

// The tile-set slot or tile index of a map command's chip number: 8 and up a
// tile of the base image (n + 24), 0-7 slots 0-7, -11 to -34 slots 8-31. Any
// other number shows an error box and gives 0.
int32_t ConvertTileChipNumber(int32_t chipNumber);
