// The tile map's image mode: one image (with stacked animation frames) per
// tile index, drawn at its own offset and size, with a wider visible range for
// zoom and skip links over the columns that hold only empty chips.
#include <algorithm>

#include "game/data/system_state.h"
#include "game/map/game_character.h"
#include "game/map/game_tilemap.h"
#include "game/map/map_draw_calls.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"

namespace {

// Cell values from 100000 to 199999 count as empty for the skip links. DrawImageCell skips only
// these two values outright and maps the rest of that range to image 1.
constexpr int32_t kEmptyChip = 100000;
constexpr int32_t kEmptyChipFull = 104444;
// Neither axis of the visible range may span 150 cells or more, which keeps the 200-cell tables in
// reach.
constexpr int32_t kMaxSpan = 150;

// The visible range's extra offsets into the progress and link tables.
int32_t ColumnOffset = 1;
// The progress and link tables are indexed at (row + RowOffset, column + ColumnOffset).
// ComputeImageModeRange raises these offsets when the range starts further negative, so the first
// visible cell never indexes below 0.
int32_t RowOffset = 2;

// An image index past a shorter list reads as the fallback.
int32_t ListValue(const std::vector<int32_t> &list, size_t j, int32_t fallback) {
    return j < list.size() ? list[j] : fallback;
}

// The end of the visible range along one axis.
int32_t RangeEnd(int32_t pan, int32_t gameSize, int32_t screenSize, int32_t zoom, int32_t tile) {
    // For example, at zoom 50, game size 640, pan 320 and tile 32: (320 x 2 + 320)/32 + 6 = 36.
    // The screen test 640 - 576 + 32 = 96 then adds a + 1 = 3, giving 39. At zoom 200 the same
    // numbers give 15 + 3 = 18 with no addition.
    const int32_t w = std::min(zoom, 100);
    const int32_t a = 100 / w;
    int32_t end = ((gameSize - pan) * 100 / zoom + pan) / tile + 300 / w;
    if (screenSize - tile * zoom * end / 100 + 32 >= 1) {
        end += a + 1;
    }
    return end;
}

} // namespace

void Game_Tilemap::LoadImageModeImages() {
    SystemState &state = GlobalSystemState;
    // There is one slot per named image. Any image that is unnamed or fails to load keeps entry -1
    // and size 0.
    const size_t count = state.imageModeNames.size();
    imageModeEntries.assign(count, -1);
    std::vector<int32_t> &sizes = state.imageModeExtra[1];
    sizes.assign(count, 0);
    for (size_t j = 0; j < count; ++j) {
        const std::string &name = state.imageModeNames[j];
        const int32_t frames = std::max(ListValue(state.imageModeNumbers[2], j, 1), 1);
        if (name.empty() || !LoadGraphic(1, frames, 0, name)) {
            continue;
        }
        const int32_t entry = GraphicCache.nameIndex[name];
        imageModeEntries[j] = entry;
        int32_t w = 0;
        int32_t h = 0;
        map_draw::GraphSize(GraphicCache.groups[static_cast<size_t>(entry)].front(), &w, &h);
        // The size is packed as width x 10000 + height, so 64 x 96 becomes 640096. DrawImageCell
        // unpacks it for zoomed draws.
        sizes[j] = w * 10000 + h;
    }
}

void Game_Tilemap::ComputeImageModeRange() const {
    const Game_Map &map = GameMap;
    const int32_t tile = std::max(TileSize, 1);
    const int32_t z = map.zoom;
    // How many times the map shrinks, at least 1. It is 1 at zoom 100 or above and 2 at zoom 50.
    const int32_t a = 100 / std::min(z, 100);
    const int32_t scale = std::max(PixelScale, 1);
    const int32_t gameWidth = ScreenWidth / scale;
    const int32_t gameHeight = ScreenHeight / scale;
    // For example, at zoom 50, pan 320 and tile 32: (-50 x 320 / 32) / 50 - 2 = -12, so columns
    // left of the origin come into view. Zoom 200 with the same pan gives 4.
    int32_t c = ((z - 100) * map.panX / tile) / z - a;
    int32_t d = RangeEnd(map.panX, gameWidth, ScreenWidth, z, tile);
    // A span that is too wide is recentred to 150 cells around its midpoint.
    if (d - c >= kMaxSpan) {
        const int32_t m = (c + d) / 2;
        c = m - kMaxSpan / 2;
        d = m + kMaxSpan / 2;
    }
    // Rows start ten cells further up than the column formula gives.
    int32_t g = ((z - 100) * map.panY / tile) / z - a - 10;
    int32_t e = RangeEnd(map.panY, gameHeight, ScreenHeight, z, tile);
    if (e - g >= kMaxSpan) {
        const int32_t m = (g + e) / 2;
        g = m - kMaxSpan / 2;
        e = m + kMaxSpan / 2;
    }
    VisibleStartColumn = c;
    VisibleEndColumn = std::min(c + kMaxSpan - 1, d);
    VisibleStartRow = g;
    VisibleEndRow = std::min(g + kMaxSpan - 1, e);
    ColumnOffset = std::max(1, -c);
    RowOffset = std::max(2, -g);
}

void Game_Tilemap::RebuildSkipLinks(int32_t x0, int32_t y0) {
    const Game_Map &map = GameMap;
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    // Links are relative to the window's first map cell (x0, y0), with one table row per visible
    // row.
    std::fill(skipLinks.begin(), skipLinks.end(), 0);
    const int32_t width = VisibleEndColumn - VisibleStartColumn;
    for (int32_t row = VisibleStartRow; row < VisibleEndRow; ++row) {
        const int32_t mapRow = y0 + (row - VisibleStartRow);
        // Rows past the map's bottom keep all-zero links, and the draw steps through them one
        // column at a time.
        if (mapRow >= h) {
            continue;
        }
        int32_t *links = &skipLinks[static_cast<size_t>((row - VisibleStartRow) * kCellGrid)];
        int32_t previous = 0;
        for (int32_t rel = 0; rel < width; ++rel) {
            const int32_t mapColumn = x0 + rel;
            if (mapColumn >= w) {
                break;
            }
            bool holdsSomething = false;
            for (const MapLayer &cells : *layers) {
                const int32_t v = cells[static_cast<size_t>(mapColumn)][static_cast<size_t>(mapRow)];
                // A cell holds something when any layer has a base piece, a negative value or
                // autotile 2 or higher. Autotile 1 counts as empty.
                holdsSomething = holdsSomething || v < kEmptyChip || v >= 2 * kEmptyChip;
            }
            if (holdsSomething) {
                // Each filled column links to the next, and links[0] points to the first. For
                // example, at width 20 with content at 3 and 7, links[0] = 3, links[3] = 7 and
                // links[7] = 21, so the draw visits 0, 3 and 7 and stops.
                links[previous] = rel;
                previous = rel;
            }
        }
        links[previous] = width + 1;
    }
}

void Game_Tilemap::DrawImageMode(int32_t band, int32_t row) {
    Game_Map &map = GameMap;
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    if (map.zoom <= 0 || w <= 0 || h <= 0) {
        return;
    }
    const int32_t tile = std::max(TileSize, 1);
    // Only band 0 applies the shake, clears progress and refreshes the range and links for the
    // frame.
    if (band == 0) {
        originX -= map.shakeOffsetX;
        originY -= map.shakeOffsetY;
        std::fill(cellProgress.begin(), cellProgress.end(), -1);
        if (VisibleStartColumn == kRecomputeVisibleRange) {
            ComputeImageModeRange();
        }
        // The window's first map cell, wrapped. The links are rebuilt only when it moves or images
        // are reloaded.
        const int32_t x0 = WrapCoordinate(originX / tile + VisibleStartColumn, w);
        const int32_t y0 = WrapCoordinate(originY / tile + VisibleStartRow, h);
        if (x0 != lastLinkX || y0 != lastLinkY || linksStale) {
            linksStale = false;
            lastLinkX = x0;
            lastLinkY = y0;
            RebuildSkipLinks(x0, y0);
        }
    }
    animationStep = map.frameCounter / 20;
    map_draw::SetBlend(0, 255);
    plainDraw = PixelScale == 1 && map.zoom == 100;
    // Rows are limited so that r + RowOffset stays within the 200 rows of the tables.
    const int32_t firstRow = std::max(VisibleStartRow, -RowOffset);
    const int32_t lastRow = std::min(VisibleEndRow, kCellGrid - RowOffset);
    const auto drawRow = [&](int32_t r) {
        const int32_t relRow = r - VisibleStartRow;
        if (r < firstRow || r >= lastRow || relRow >= kCellGrid) {
            return;
        }
        const int32_t *links = &skipLinks[static_cast<size_t>(relRow * kCellGrid)];
        const int32_t width = VisibleEndColumn - VisibleStartColumn;
        for (int32_t rel = 0; rel < width && rel < kCellGrid;) {
            const int32_t column = VisibleStartColumn + rel;
            if (column + ColumnOffset >= 0 && column + ColumnOffset < kCellGrid) {
                DrawImageCell(band, r, column, RowOffset, ColumnOffset);
            }
            // The loop follows the link when it points forward and otherwise steps by one. Cell 0
            // is visited first even when it is empty.
            rel = links[rel] > rel ? links[rel] : rel + 1;
        }
    };
    if (band == 1) {
        // Band 1 turns the map row into its place relative to the scrolled top.
        drawRow(row - originY / tile);
        return;
    }
    for (int32_t r = VisibleStartRow; r < VisibleEndRow; ++r) {
        const int32_t mapRow = originY / tile + r;
        if (!map.loopY && (mapRow < 0 || mapRow >= h)) {
            continue;
        }
        drawRow(r);
    }
}

void Game_Tilemap::DrawImageCell(int32_t band, int32_t row, int32_t column, int32_t rowOffset, int32_t columnOffset) {
    const Game_Map &map = GameMap;
    const SystemState &state = GlobalSystemState;
    const int32_t tile = std::max(TileSize, 1);
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    const int32_t cellX = WrapCoordinate(originX / tile + column, w);
    const int32_t cellY = WrapCoordinate(originY / tile + row, h);
    int32_t &progress = cellProgress[static_cast<size_t>((row + rowOffset) * kCellGrid + column + columnOffset)];
    for (int32_t layer = progress + 1; layer <= 2; ++layer) {
        const MapLayer &cells = (*layers)[static_cast<size_t>(layer)];
        if (static_cast<size_t>(cellX) >= cells.size() ||
            static_cast<size_t>(cellY) >= cells[static_cast<size_t>(cellX)].size()) {
            continue;
        }
        const int32_t v = cells[static_cast<size_t>(cellX)][static_cast<size_t>(cellY)];
        if (v == kEmptyChip || v == kEmptyChipFull) {
            continue;
        }
        // A base value v uses image v + 33, and an autotile value uses k = v / 100000. For
        // example, 5 maps to 38 and 300000 maps to 3.
        const int32_t j = v < kEmptyChip ? v + 33 : v / kEmptyChip;
        if (j < 0 || static_cast<size_t>(j) >= imageModeEntries.size() ||
            imageModeEntries[static_cast<size_t>(j)] < 0) {
            continue;
        }
        const size_t band_index = static_cast<size_t>(j) + 1;
        // The image's draw band is read at index j + 1. A later band stops this cell and the
        // layers above it until that band.
        if (band_index < drawBands.size() && drawBands[band_index] > band) {
            break;
        }
        progress = layer;
        const size_t index = static_cast<size_t>(j);
        const std::vector<int32_t> &group = GraphicCache.groups[static_cast<size_t>(imageModeEntries[index])];
        const int32_t frames = std::max(ListValue(state.imageModeNumbers[2], index, 1), 1);
        const int32_t length = std::max(ListValue(state.imageModeExtra[0], index, 1), 1);
        // The frame advances every `length` game frames and cycles through `frames`. For example,
        // counter 250, length 10 and 4 frames give 25 % 4 = 1, which is element 2. Element 0 is
        // used when the frame lies past the group.
        const size_t frame = static_cast<size_t>(map.frameCounter / length % frames) + 1;
        const int32_t graph = frame < group.size() ? group[frame] : group.front();
        const int32_t offsetX = ListValue(state.imageModeNumbers[0], index, 0);
        const int32_t offsetY = ListValue(state.imageModeNumbers[1], index, 0);
        const int32_t px = tile * column - originX % tile;
        const int32_t py = tile * row - originY % tile;
        if (plainDraw) {
            // The image's own offset is added to the cell position, and the image is drawn
            // unscaled.
            map_draw::DrawAt(offsetX + px, offsetY + py, graph);
            continue;
        }
        const int32_t size = ListValue(state.imageModeExtra[1], index, 0);
        const int32_t s = PixelScale;
        const double factor = (map.zoom - 100) / 100.0;
        const auto zoomX = [&](double p) { return p + (p - static_cast<double>(s) * map.panX) * factor; };
        const auto zoomY = [&](double p) { return p + (p - static_cast<double>(s) * map.panY) * factor; };
        // The zoomed draw stretches to the image's packed size, with the offset added before the
        // zoom around the pan point.
        map_draw::DrawStretchedF(static_cast<float>(zoomX(offsetX + s * px)),
                                 static_cast<float>(zoomY(offsetY + s * py)),
                                 static_cast<float>(zoomX(offsetX + s * (px + size / 10000))),
                                 static_cast<float>(zoomY(offsetY + s * (py + size % 10000))), graph);
    }
}
