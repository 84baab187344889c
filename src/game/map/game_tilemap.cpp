/*
 * Draws the current map's three tile layers from the tile set's base image and autotile images.
 * Reset loads the images and gives each tile flag entry a draw band. Draw is called per frame in
 * band order. Band 0 wraps the vertical scroll, applies the shake, clears cellProgress and
 * recomputes the visible range when asked. Bands 0 and 2 then draw every visible row, while band 1
 * draws one map row at a time. Each cell resumes after the last layer an earlier band drew, so a
 * tile whose band is higher waits, with every layer above it, for that band. Image mode hands
 * drawing to the image-mode functions, and GetAutotileInfo reads the same pattern digits for
 * half-tile queries.
 */
#include "game/map/game_tilemap.h"

#include <algorithm>
#include <cmath>

#include "game/catalogue/catalogue.h"
#include "game/data/system_state.h"
#include "game/map/game_character.h"
#include "game/map/map_draw_calls.h"
#include "game/shell/error_box.h"
#include "game/shell/format_text.h"
#include "game/shell/game_hooks.h"
#include "game/shell/runtime_values.h"
#include "game/text/graphic_cache.h"

// The start of -1 draws the column partly scrolled in on the left. Progress adds 1 to the column
// and 2 to the row, so these negative indices still land inside cellProgress.
int32_t VisibleStartColumn = -1;
int32_t VisibleEndColumn = 0;
int32_t VisibleEndRow = 0;

namespace {

// A cell value of k x 100000 plus a pattern is autotile k, and a smaller non-negative value is a
// piece of the base image. For example, 2031234 is autotile 20 with pattern 1234, since only the
// last four digits are read as the pattern.
constexpr int32_t kAutotileUnit = 100000;
// Values above this, autotile 33 and beyond, are skipped without drawing.
constexpr int32_t kHighestAutotileValue = 3300000;
// Base piece v reads its draw band at index v + 32, while autotile k reads its band at index k -
// 1.
constexpr int32_t kBaseFlagsOffset = 32;

const char *Text(const char16_t *key) {
    return GetLocalizedText(key);
}

// Returns the graphic cache group for an entry, or null for -1 or any index past the cache.
const std::vector<int32_t> *Entry(int32_t entry) {
    if (entry < 0 || static_cast<size_t>(entry) >= GraphicCache.groups.size()) {
        return nullptr;
    }
    return &GraphicCache.groups[static_cast<size_t>(entry)];
}

// Returns -1 for a name that was never loaded into the cache.
int32_t CacheEntryOf(const std::string &name) {
    const auto found = GraphicCache.nameIndex.find(name);
    return found == GraphicCache.nameIndex.end() ? -1 : found->second;
}

// The end row (or column) of the visible range for a screen size in game pixels.
int32_t VisibleEnd(int32_t size, int32_t tile) {
    // Counts one row per whole tile, one more for a partial tile and one past the end, then adds
    // another while the range still ends within 32 pixels of the screen. At size 640 and tile 32
    // this gives 21, since 640 - 672 + 32 = 0. At tile 16 it gives 41 and then 42, since 640 - 656
    // + 32 = 16.
    const int32_t q = size / tile;
    int32_t end = size % tile > 0 ? q + 2 : q + 1;
    if (size - end * tile + 32 >= 1) {
        ++end;
    }
    return end;
}

} // namespace

// The layers are read through a pointer into the map definition, so edits to the map's cells show
// on the next draw.
Game_Tilemap::Game_Tilemap() : layers(&GameMap.definition.layers) {
    autotileEntries.fill(-1);
    Reset();
}

void Game_Tilemap::Reset() {
    LoadTilesetImages();
    const std::vector<int32_t> &flags = GameMap.tileFlags;
    // The list never shrinks, and entries past the current flags are reset to band 0.
    drawBands.assign(std::max(drawBands.size(), flags.size()), 0);
    for (size_t i = 0; i < flags.size(); ++i) {
        // Flag 0x10 puts the tile in band 2, otherwise 0x100 puts it in band 1, otherwise band 0.
        // A tile with both flags goes to band 2.
        drawBands[i] = (flags[i] & 0x10) != 0 ? 2 : (flags[i] & 0x100) != 0 ? 1 : 0;
    }
    // Lets a newly loaded tile set report one negative tile again.
    negativeReported = false;
}

bool TilemapImageMode() {
    return GlobalSystemState.mapImageMode == 1;
}

void Game_Tilemap::LoadTilesetImages() {
    // Image-mode skip links depend on the loaded images, so the next band 0 rebuilds them.
    linksStale = true;
    if (TilemapImageMode()) {
        LoadImageModeImages();
        return;
    }
    const int32_t tile = TileSize;
    // Keeping the name lets Draw notice when the map names another base image and reload
    // everything.
    baseTileImage = GameMap.baseTileImage;
    autotileImages = GameMap.autotileImages;
    baseImageEntry = -1;
    if (!baseTileImage.empty() && LoadGraphic(tile, tile, 1, baseTileImage)) {
        baseImageEntry = CacheEntryOf(baseTileImage);
        int32_t w = 0;
        int32_t h = 0;
        map_draw::GraphSize(Entry(baseImageEntry)->front(), &w, &h);
        // The base image must be exactly 8 tiles wide. A mismatch only shows an error box, and
        // loading goes on.
        if (w != 8 * tile) {
            ShowErrorBox(true,
                         FormatText(Text(u"基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
                                    8 * tile, w)
                             .c_str(),
                         Text(u"このままでは強制終了の可能性があります。"),
                         Text(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
        }
        // Every base piece, 8 per tile row, needs a flag entry after the autotile slots. For
        // example, a height of 512 at tile 32 gives 16 rows, so 128 entries plus
        // kAutotileImageCount.
        const size_t needed = static_cast<size_t>(h / tile) * 8 + kAutotileImageCount;
        if (GameMap.tileFlags.size() < needed) {
            // The flag list only grows, padded with 0. Reset fills the draw bands after this call,
            // so the padding reads as band 0.
            GameMap.tileFlags.resize(needed, 0);
        }
    }
    for (size_t k = 0; k < kAutotileImageCount; ++k) {
        const std::string &name = autotileImages[k];
        autotileEntries[k] = -1;
        autotileFrames[k] = 0;
        // An autotile counts as present when it is named, even if loading then fails. DrawAutotile
        // still draws nothing in that case, because the entry stays -1 or the frame count stays 0.
        autotilePresent[k] = !name.empty();
        if (name.empty() || !LoadGraphic(tile / 2, tile / 2, 1, name)) {
            continue;
        }
        autotileEntries[k] = CacheEntryOf(name);
        int32_t w = 0;
        int32_t h = 0;
        map_draw::GraphSize(Entry(autotileEntries[k])->front(), &w, &h);
        // Each animation frame is one tile wide, so a 96-pixel image at tile 32 has 3 frames. An
        // image narrower than one tile gets 0 frames and is never drawn.
        autotileFrames[k] = w / tile;
        // At least one frame and five tile rows, for pattern digits 0 to 4, are expected. A
        // smaller image only shows a warning.
        if (w < tile || h < 5 * tile) {
            ShowErrorBox(
                true,
                FormatText(
                    Text(u"オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
                    name.c_str(), w, h, tile, 5 * tile)
                    .c_str(),
                Text(u"このままでは強制終了の可能性があります。"),
                Text(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
        }
    }
}

void Game_Tilemap::ComputeVisibleRange() const {
    // TileSize is raised to at least 1 so that VisibleEnd never divides by zero.
    const int32_t tile = std::max(TileSize, 1);
    VisibleStartColumn = -1;
    VisibleStartRow = -1;
    // The columns and rows must stay inside the progress grid.
    VisibleEndRow = std::min(VisibleEnd(GameScreenHeight(), tile), kCellGrid - 3);
    VisibleEndColumn = std::min(VisibleEnd(GameScreenWidth(), tile), kCellGrid - 2);
}

void Game_Tilemap::Draw(int32_t band, int32_t row) {
    Game_Map &map = GameMap;
    // The mask is only switched while the hook reports it in use. Map mask 1 turns it on, -1 or 0
    // turns it off, and any other value leaves it as it was.
    if (ShellHooks.screenMaskInUse != nullptr && ShellHooks.screenMaskInUse()) {
        const int32_t effect = GlobalSystemState.mapMask;
        if (effect == 1) {
            map_draw::SetUseMask(1);
        } else if (effect == -1 || effect == 0) {
            map_draw::SetUseMask(0);
        }
    }
    if (band == 0) {
        // The zoomed image mode draws rows beyond the normal screen; while
        // this is 1 the characters' positions and the draw order reach them.
        GlobalSystemState.loopDraw = TilemapImageMode() && map.zoom != 100 ? 1 : 0;
    }
    if (TilemapImageMode()) {
        DrawImageMode(band, row);
        return;
    }
    // A changed base image name on the map reloads the images and the bands before drawing.
    if (baseTileImage != map.baseTileImage) {
        Reset();
    }
    if (map.zoom <= 0 || map.GetWidth() <= 0 || map.GetHeight() <= 0) {
        return;
    }
    const int32_t tile = std::max(TileSize, 1);
    const int32_t mapHeightPixels = map.GetHeight() * tile;
    if (band == 0) {
        // The vertical scroll is wrapped into the map height, and the shake is subtracted after
        // the wrap. For example, with 20 rows at tile 32, an originY of -40 becomes 600.
        if (originY < 0) {
            originY += mapHeightPixels;
        }
        originY %= mapHeightPixels;
        originX -= map.shakeOffsetX;
        originY -= map.shakeOffsetY;
        // Only band 0 clears progress, so bands 1 and 2 continue each cell above the layers
        // already drawn this frame.
        std::fill(cellProgress.begin(), cellProgress.end(), -1);
    }
    // Autotile animation advances one frame every 20 game frames.
    animationStep = map.frameCounter / 20;
    map_draw::SetBlend(0, 255);
    // At pixel scale 1 and zoom 100, DrawPiece uses the single-point draw without stretching.
    plainDraw = PixelScale == 1 && map.zoom == 100;
    if (band == 0 && VisibleStartColumn == kRecomputeVisibleRange) {
        ComputeVisibleRange();
    }
    if (band == 1) {
        // The shake is added back so the row is matched against the unshaken scroll. For example,
        // top 96, tile 32 and map row 10 give screen row 7.
        int32_t top = originY + map.shakeOffsetY;
        if (top < 0) {
            top += mapHeightPixels;
        }
        const int32_t r = row - top / tile;
        if (r > VisibleEndRow) {
            return;
        }
        if (!map.loopY && (row < 0 || row >= map.GetHeight())) {
            return;
        }
        DrawRow(band, r);
        return;
    }
    for (int32_t r = VisibleStartRow; r < VisibleEndRow; ++r) {
        DrawRow(band, r);
    }
}

void Game_Tilemap::DrawRow(int32_t band, int32_t r) {
    const Game_Map &map = GameMap;
    // Keeps r + 2 inside the 200 rows of cellProgress.
    if (r < -2 || r >= kCellGrid - 2) {
        return;
    }
    const int32_t tile = std::max(TileSize, 1);
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    const int32_t mapRow = originY / tile + r;
    if (!map.loopY && (mapRow < 0 || mapRow >= h)) {
        return;
    }
    // Every row is shifted up by the sub-tile part of the scroll, originY mod tile.
    const int32_t y = r * tile - originY % tile;
    const int32_t cellY = WrapCoordinate(mapRow, h);
    const std::vector<int32_t> *base = Entry(baseImageEntry);
    // Element 0 of a cache group is the one GraphSize measures, and the pieces start at index 1.
    // Base values 0 to size - 2 are therefore drawable.
    const int32_t basePieces = base == nullptr ? 0 : static_cast<int32_t>(base->size()) - 1;
    for (int32_t c = VisibleStartColumn; c < VisibleEndColumn; ++c) {
        const int32_t mapColumn = originX / tile + c;
        if (!map.loopX && (mapColumn < 0 || mapColumn >= w)) {
            continue;
        }
        const int32_t cellX = WrapCoordinate(mapColumn, w);
        const int32_t x = c * tile - originX % tile;
        int32_t &progress = Progress(r, c);
        // Starts at the layer after the last one drawn this frame, or at layer 0 while progress is
        // -1.
        for (int32_t layer = progress + 1; layer <= 2; ++layer) {
            const MapLayer &cells = (*layers)[static_cast<size_t>(layer)];
            if (static_cast<size_t>(cellX) >= cells.size() || static_cast<size_t>(cellY) >= cells[cellX].size()) {
                continue;
            }
            const int32_t v = cells[static_cast<size_t>(cellX)][static_cast<size_t>(cellY)];
            if (v >= kAutotileUnit) {
                // The range is tested before any table is read.
                if (v > kHighestAutotileValue) {
                    continue;
                }
                const int32_t k = v / kAutotileUnit;
                // A tile whose band comes later ends this cell for now. Progress stays below it,
                // so this layer and every layer above wait for that band.
                if (static_cast<size_t>(k - 1) < drawBands.size() && drawBands[static_cast<size_t>(k - 1)] > band) {
                    break;
                }
                // Autotile 1 and autotiles without an image are passed over without being counted
                // as drawn.
                if (k == 1 || !autotilePresent[static_cast<size_t>(k - 2)]) {
                    continue;
                }
                progress = layer;
                DrawAutotile(k, v, x, y);
            } else if (v >= 0) {
                if (v >= basePieces) {
                    continue;
                }
                const size_t index = static_cast<size_t>(v) + kBaseFlagsOffset;
                if (index < drawBands.size() && drawBands[index] > band) {
                    break;
                }
                progress = layer;
                DrawPiece((*base)[static_cast<size_t>(v) + 1], x, y, tile, tile);
            } else {
                // A negative value draws nothing and is reported once.
                ReportNegativeTile(v, layer, mapColumn, mapRow);
            }
        }
    }
}

void Game_Tilemap::DrawAutotile(int32_t k, int32_t value, int32_t x, int32_t y) const {
    const std::vector<int32_t> *pieces = Entry(autotileEntries[static_cast<size_t>(k - 2)]);
    const int32_t frames = autotileFrames[static_cast<size_t>(k - 2)];
    if (pieces == nullptr || frames <= 0) {
        return;
    }
    const int32_t tile = std::max(TileSize, 1);
    const int32_t half = tile / 2;
    const int32_t f = animationStep % frames;
    // Each tile is drawn as four half-tile quarters: q = 0 top-left, 1 top-right, 2 bottom-left, 3
    // bottom-right. Quarter q takes pattern digit q, counted from the thousands place down. That
    // digit picks a block of two half-tile rows, and the animation frame picks a pair of half-tile
    // columns.
    const int32_t pattern = value % 10000;
    const int32_t digits[4] = {pattern / 1000 % 10, pattern / 100 % 10, pattern / 10 % 10, pattern % 10};
    const int32_t across = 2 * frames;
    for (int32_t q = 0; q < 4; ++q) {
        const int32_t column = 2 * f + (q & 1);
        const int32_t row = 2 * digits[q] + (q >> 1);
        // For example, with 3 frames, frame 1, quarter 3 and digit 4, the column is 3 and the row
        // is 9. The piece is then 9 x 6 + 3 + 1 = 58, past element 0 of the group.
        const size_t piece = static_cast<size_t>(row * across + column) + 1;
        // A digit beyond the image's rows gives a piece past the group, and that quarter is
        // skipped.
        if (piece >= pieces->size()) {
            continue;
        }
        DrawPiece((*pieces)[piece], x + (q & 1) * half, y + (q >> 1) * half, half, half);
    }
}

void Game_Tilemap::DrawPiece(int32_t graph, int32_t x, int32_t y, int32_t w, int32_t h) const {
    if (plainDraw) {
        map_draw::DrawAt(x, y, graph);
        return;
    }
    const Game_Map &map = GameMap;
    const int32_t s = PixelScale;
    const double factor = (map.zoom - 100) / 100.0;
    // Zoom scales each point around the pan point in screen pixels: p + (p - pan x s) x (zoom/100
    // - 1). For example, with s 1, pan 160 and zoom 200, p 200 becomes 240 while p 160 stays put.
    const auto zoomX = [&](double p) { return p + (p - static_cast<double>(map.panX) * s) * factor; };
    const auto zoomY = [&](double p) { return p + (p - static_cast<double>(map.panY) * s) * factor; };
    const double x1 = zoomX(static_cast<double>(x) * s);
    const double y1 = zoomY(static_cast<double>(y) * s);
    const double x2 = zoomX(static_cast<double>(x + w) * s);
    const double y2 = zoomY(static_cast<double>(y + h) * s);
    // Smooth drawing keeps fractional edges and lengthens the bottom edge by half a zoomed pixel.
    // Otherwise the zoomed edges are truncated to integers.
    if (GlobalSystemState.smoothMapDrawing == 1) {
        map_draw::DrawStretchedF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                 static_cast<float>(y2 + s * map.zoom / 100.0 * 0.5), graph);
    } else {
        map_draw::DrawStretched(static_cast<int32_t>(x1), static_cast<int32_t>(y1), static_cast<int32_t>(x2),
                                static_cast<int32_t>(y2), graph);
    }
}

void Game_Tilemap::ReportNegativeTile(int32_t value, int32_t layer, int32_t c, int32_t r) {
    // A bad cell is drawn as empty; the box is shown once per tile set.
    if (negativeReported) {
        return;
    }
    negativeReported = true;
    // The layer is shown one-based.
    ShowErrorBox(true, Text(u"【エラー】"),
                 Text(u"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                 FormatText(Text(u"　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"), value, layer + 1, c, r).c_str());
}

int32_t Game_Tilemap::GetAutotileInfo(int32_t kind, int32_t fallback, int32_t x, int32_t y, int32_t layer,
                                      bool quarterMode) const {
    // Kind 5, and any cell or layer out of range, returns the fallback unchanged.
    if (kind == 5) {
        return fallback;
    }
    if (layer < 0 || layer > 2 || x < 0 || y < 0) {
        return fallback;
    }
    const MapLayer &cells = (*layers)[static_cast<size_t>(layer)];
    // The coordinates count half tiles. The tile is (x/2, y/2) and the parities pick the quarter;
    // for example, (5, 2) is tile (2, 1), quarter 1.
    const size_t tx = static_cast<size_t>(x / 2);
    const size_t ty = static_cast<size_t>(y / 2);
    if (tx >= cells.size() || ty >= cells[tx].size()) {
        return fallback;
    }
    const int32_t v = cells[tx][ty];
    const int32_t k = v / kAutotileUnit;
    // A cell that is not an autotile, or lies beyond the image slots, gets 0 frames, which the
    // cases below treat as one frame.
    const int32_t frames =
        k >= 2 && k - 2 < static_cast<int32_t>(kAutotileImageCount) ? autotileFrames[static_cast<size_t>(k - 2)] : 0;
    const int32_t q = x % 2 + 2 * (y % 2);
    const int32_t pattern = v % 10000;
    const int32_t digit = q == 0   ? pattern / 1000 % 10
                          : q == 1 ? pattern / 100 % 10
                          : q == 2 ? pattern / 10 % 10
                                   : pattern % 10;
    // Kind 0 returns the quarter's digit + 1, or else the pattern with every digit raised by one
    // (1234 becomes 2345). Kind 1 returns the current frame, 1-based. Kind 2 returns the frame
    // count. Kind 3 returns the quarter's piece index as DrawAutotile computes it, or -1 outside
    // quarter mode. Kind 4 returns one animation cycle in game frames.
    switch (kind) {
    case 0:
        return quarterMode ? digit + 1 : pattern + 1111;
    case 1:
        return animationStep % std::max(frames, 1) + 1;
    case 2:
        return frames;
    case 3: {
        if (!quarterMode) {
            return -1;
        }
        const int32_t f = animationStep % std::max(frames, 1);
        const int32_t column = 2 * f + (q & 1);
        const int32_t row = 2 * digit + (q >> 1);
        return row * 2 * std::max(frames, 1) + column + 1;
    }
    case 4:
        return frames * 20;
    default:
        return fallback;
    }
}
