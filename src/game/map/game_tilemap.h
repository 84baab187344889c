// The tile-map renderer: the three tile layers of the current map drawn from
// the tile set's base image and autotile images, in three bands so that the
// characters can be drawn between them, with autotile animation, scroll,
// loops, shake and zoom; and the autotile query of the variable commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/map_file.h"
#include "game/map/game_map.h"

// The visible range shared by the three bands of one frame. The map scene sets
// the start column to kRecomputeVisibleRange before band 0, which makes band 0
// compute it anew. The start row is VisibleStartRow (game_character.h).
constexpr int32_t kRecomputeVisibleRange = -99999;
extern int32_t VisibleStartColumn;
extern int32_t VisibleEndColumn;
extern int32_t VisibleEndRow;

// The image mode (system state's map image mode 1) draws one whole image per
// tile index in place of the tile set. Its lists in the system state, per image
// index j: imageModeNames[j] the file, imageModeNumbers[0][j] and [1][j] the draw
// offset, imageModeNumbers[2][j] the frame count, imageModeExtra[0][j] the frame
// length in frames, and imageModeExtra[1][j] the size (width x 10,000 + height)
// that loading fills.
bool TilemapImageMode();

class Game_Tilemap {
public:
    static constexpr int32_t kCellGrid = 200;

    // Bound to the current map; loads its images.
    Game_Tilemap();

    // Loads the images and refills the draw bands from the tile flags.
    void Reset();
    // Loads the base and autotile images named by the current map.
    void LoadTilesetImages();
    // Band 0 or 2: every visible row; band 1: the one map row `row`.
    void Draw(int32_t band, int32_t row);
    // The autotile query on the half-tile cell (x, y) of `layer`.
    int32_t GetAutotileInfo(int32_t kind, int32_t fallback, int32_t x, int32_t y, int32_t layer,
                            bool quarterMode) const;

    std::array<MapLayer, kMapLayerCount> *layers;
    std::string baseTileImage;
    std::array<std::string, kAutotileImageCount> autotileImages;
    int32_t baseImageEntry = -1;
    std::array<int32_t, kAutotileImageCount> autotileEntries{};
    std::array<int32_t, kAutotileImageCount> autotileFrames{};
    std::vector<uint8_t> drawBands;
    std::array<bool, kAutotileImageCount> autotilePresent{};
    int32_t animationStep = 0;
    std::vector<int32_t> cellProgress = std::vector<int32_t>(kCellGrid * kCellGrid, -1);
    // The map position of the screen's top-left corner in pixels; the frame
    // loop sets it to the scroll position before band 0.
    int32_t originX = 0;
    int32_t originY = 0;
    // Image mode: per image index the cache entry of its frames (-1 none).
    std::vector<int32_t> imageModeEntries;
    // Image mode: per visited cell the next column holding anything but empty
    // chips (0: none); rebuilt when the window's first map cell moves or the
    // links are marked stale.
    std::vector<int32_t> skipLinks = std::vector<int32_t>(kCellGrid * kCellGrid, 0);
    bool linksStale = true;

private:
    void LoadImageModeImages();
    void DrawImageMode(int32_t band, int32_t row);
    void ComputeImageModeRange() const;
    void RebuildSkipLinks(int32_t x0, int32_t y0);
    void DrawImageCell(int32_t band, int32_t row, int32_t column, int32_t rowOffset, int32_t columnOffset);
    void ComputeVisibleRange() const;
    void DrawRow(int32_t band, int32_t r);
    // Draws one rectangle of a piece, zoomed when needed; (x, y, w, h) in game pixels.
    void DrawPiece(int32_t graph, int32_t x, int32_t y, int32_t w, int32_t h) const;
    void DrawAutotile(int32_t k, int32_t value, int32_t x, int32_t y) const;
    void ReportNegativeTile(int32_t value, int32_t layer, int32_t c, int32_t r);
    int32_t &Progress(int32_t r, int32_t c) { return cellProgress[static_cast<size_t>((r + 2) * kCellGrid + c + 1)]; }

    bool negativeReported = false;
    int32_t lastLinkX = -1;
    int32_t lastLinkY = -1;
    // The pixel scale and zoom in use for this band.
    bool plainDraw = true;
};
