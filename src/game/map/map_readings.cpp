// Readings of the extended variable command that the map and its characters own.
#include "game/map/map_readings.h"

#include <algorithm>

#include "game/data/game_basic_info.h"
#include "game/interpreter/commands.h"
#include "game/map/character_sprite.h"
#include "game/map/game_event.h"
#include "game/map/game_map.h"
#include "game/map/game_tilemap.h"
#include "game/map/map_scene.h"
#include "game/shell/runtime_values.h"

namespace {

// Data versions that change readings: from 321 an erased event reads -1 for items 12, 13, 16 and
// 20; from 230 an event with no active page reads trigger -1; a half-tile cell tag scans the
// layers from 318 on or at 202 and below, and takes the map's own tag in between.
constexpr int32_t kErasedEventDataVersion = 321;
constexpr int32_t kNoPageTriggerDataVersion = 230;
constexpr int32_t kLayerTagDataVersion = 318;
constexpr int32_t kOldLayerTagDataVersion = 202;
// Index of the game setting that picks CellBlocked's test: 1 tests two half cells, 0 tests one,
// and any other value counts the cell as blocked.
constexpr size_t kTallCollisionSetting = 9;

int32_t DataVersion() {
    return GameInfo.Number(kNumberDataVersion);
}

// Any index outside the tag table, including a negative tile index, reads tag 0.
int32_t TagOf(int32_t index) {
    const auto &tags = GameMap.tileTags;
    return index >= 0 && static_cast<size_t>(index) < tags.size() ? tags[static_cast<size_t>(index)] : 0;
}

// The tile index of a layer at a half-tile cell (0 empty).
int32_t TileAt(int32_t layer, int32_t hx, int32_t hy) {
    return GameMap.GetTileId(hx, hy, layer);
}

// A whole tile spans a 2x2 block of half cells; only its lower row is read, and the larger tag
// wins. Example: tile (3, 4) reads half cells (6, 9) and (7, 9).
int32_t LayerTag(int32_t layer, int32_t x, int32_t y, bool halfTile) {
    if (halfTile) {
        return TagOf(TileAt(layer, x, y));
    }
    return std::max(TagOf(TileAt(layer, 2 * x, 2 * y + 1)), TagOf(TileAt(layer, 2 * x + 1, 2 * y + 1)));
}

// On the whole-tile grid this is the map's tag of the block's top-left half cell. On the half-tile
// grid the version picks either the map's tag or the first nonzero tag from layer 2 down to 0, so
// an upper tile's tag hides a lower one.
int32_t CellTag(int32_t x, int32_t y, bool halfTile) {
    if (!halfTile) {
        return GameMap.GetTileTag(2 * x, 2 * y);
    }
    const int32_t version = DataVersion();
    if (version >= kLayerTagDataVersion || version <= kOldLayerTagDataVersion) {
        for (int32_t layer = 2; layer >= 0; --layer) {
            if (const int32_t tag = TagOf(TileAt(layer, x, y)); tag != 0) {
                return tag;
            }
        }
        return 0;
    }
    return GameMap.GetTileTag(x, y);
}

// Event coordinates are half cells, so the whole-tile grid halves them. An event whose eraseFrames
// is not -1 is passed over unless it is erased. The first match in list order is returned, not the
// smallest id; -1 means none.
int32_t EventOnCell(int32_t x, int32_t y, bool halfTile) {
    for (auto &object : GameMap.events) {
        const Game_Event *event = AsGameEvent(object.get());
        if (event == nullptr || (event->eraseFrames != -1 && !event->erased)) {
            continue;
        }
        const int32_t ex = halfTile ? event->x : event->x / 2;
        const int32_t ey = halfTile ? event->y : event->y / 2;
        if (ex == x && ey == y) {
            return event->id;
        }
    }
    return -1;
}

// With setting 1 a whole tile needs its top-left half cell and the half cell above it both
// passable; with 0 only the top-left one is tested. Example: tile (2, 5) tests half cells (4, 10)
// and (4, 9).
bool CellBlocked(int32_t x, int32_t y, bool halfTile) {
    if (halfTile) {
        return !GameMap.IsCellPassable(x, y);
    }
    const uint8_t tall = GameInfo.Setting(kTallCollisionSetting);
    if (tall == 1) {
        return !(GameMap.IsPassable(2 * x, 2 * y, 0, 0, 2, true) &&
                 GameMap.IsPassable(2 * x, 2 * y - 1, 0, 0, 2, true));
    }
    if (tall == 0) {
        return !GameMap.IsPassable(2 * x, 2 * y, 0, 0, 2, false);
    }
    return true;
}

// Flags 0x10, 0x100, 0x200, 0x40 and 0x80 of a tile as bits 0 to 4.
int32_t PackedFlags(int32_t index) {
    // An index outside the flag table reads -1 instead of packed bits. Example: flags 0x110 pack
    // to 1 | 2 = 3.
    const auto &flags = GameMap.tileFlags;
    if (index < 0 || static_cast<size_t>(index) >= flags.size()) {
        return -1;
    }
    const int32_t f = flags[static_cast<size_t>(index)];
    return ((f & 0x10) ? 1 : 0) | ((f & 0x100) ? 2 : 0) | ((f & 0x200) ? 4 : 0) | ((f & 0x40) ? 8 : 0) |
           ((f & 0x80) ? 16 : 0);
}

int32_t AutotileReading(int32_t kind, int32_t x, int32_t y, bool halfTile) {
    const Game_Tilemap *tilemap = MapSceneState.tilemap.get();
    // Without a built scene there is no tilemap, and every autotile reading is -1.
    if (tilemap == nullptr) {
        return -1;
    }
    const int32_t hx = halfTile ? x : 2 * x;
    const int32_t hy = halfTile ? y : 2 * y;
    // Only tile indexes 1 to 31 count as autotiles. The topmost layer holding one answers even
    // when a higher layer holds another tile, and kind 5 comes back as a converted tile number.
    for (int32_t layer = 2; layer >= 0; --layer) {
        const int32_t tile = TileAt(layer, hx, hy);
        if (tile >= 1 && tile <= 31) {
            const int32_t value = tilemap->GetAutotileInfo(kind, tile, x, y, layer, halfTile);
            return kind == 5 ? ConvertTileNumber(value, -1) : value;
        }
    }
    return -1;
}

bool IsMapEvent(const Game_Character &character) {
    return !character.isHero && !character.isFollower;
}

int32_t AnimationPattern(const Game_Character &c) {
    // IsBusy needs a non-const character, hence the cast. Kind 1 reads pattern + 1 only while busy
    // and 0 otherwise; kind 2 adds the pattern count while busy.
    const bool busy = const_cast<Game_Character &>(c).IsBusy();
    switch (c.sheetKind) {
    case -1:
        return 0;
    case 1:
        return busy ? c.pattern + 1 : 0;
    case 2:
        return busy ? c.pattern + CharacterPatternCount() : c.pattern;
    default:
        return c.pattern;
    }
}

int32_t SpriteReading(Game_Character &c, int32_t n) {
    Game_CharacterSprite *sprite = c.sprite;
    if (sprite == nullptr) {
        return 0;
    }
    // Items 18 to 20 refresh the graphic first, so the column count and frame match the current
    // image.
    if (n >= 18 && n <= 20) {
        sprite->RefreshGraphic();
    }
    // A tile graphic reads as a single cell: one column, one row, and the tile index + 1 as its
    // frame.
    const bool tile = c.tileGraphic != -1;
    switch (n) {
    case 18:
        return tile ? 1 : sprite->columns;
    case 19:
        return tile ? 1 : 4;
    case 20:
        return tile ? c.tileGraphic + 1 : sprite->frame;
    case 21:
        return c.remX;
    default:
        return c.remY;
    }
}

} // namespace

int32_t ReadCharacterInformation(Game_Character &c, int32_t n) {
    // Only characters that are neither hero nor follower and really are events get page, trigger
    // and option readings; every other character reads 0 for those items.
    Game_Event *event = IsMapEvent(c) ? dynamic_cast<Game_Event *>(&c) : nullptr;
    const bool noPage = event != nullptr && event->activePage < 0;
    if (event != nullptr && event->erased && DataVersion() >= kErasedEventDataVersion &&
        (n == 12 || n == 13 || n == 16 || n == 20)) {
        return -1;
    }
    const int32_t width = GameMap.GetWidth();
    const int32_t height = GameMap.GetHeight();
    const int32_t p = TileSize;
    switch (n) {
    case 6:
        return c.GetScreenX(true);
    case 7:
        return c.GetScreenY(true);
    case 9:
        return GameMap.GetTileTag(c.x, c.y);
    case 11: {
        // On screen means within one tile left of and above the screen's game-pixel area and two
        // tiles below it, after wrapping into the map's pixel size. Example: tile 16, screen width
        // 320 and scale 1 accept x from -15 to 335.
        const int32_t s = std::max(PixelScale, 1);
        const int32_t sx = width * p > 0 ? c.GetScreenX(true) % (width * p) : c.GetScreenX(true);
        const int32_t sy = height * p > 0 ? c.GetScreenY(true) % (height * p) : c.GetScreenY(true);
        return sx > -p && sx < p + ScreenWidth / s && sy > -p && sy < 2 * p + ScreenHeight / s ? 1 : 0;
    }
    case 12:
        if (event == nullptr) {
            return 0;
        }
        // Refresh chooses the page anew before it is read; appliedPage -1 then reads 0.
        event->Refresh(true);
        return event->appliedPage + 1;
    case 13:
        if (event == nullptr) {
            return 0;
        }
        return noPage && DataVersion() >= kNoPageTriggerDataVersion ? -1 : event->triggerKind;
    case 14:
    case 15:
        // Items 14 and 15 read page options 1 and 2, so the page needs at least three options.
        if (event == nullptr || noPage || event->page.options.size() < 3) {
            return 0;
        }
        return event->page.options[static_cast<size_t>(n - 13)];
    case 16:
        return noPage ? 0 : AnimationPattern(c);
    case 17:
        if (noPage) {
            return 0;
        }
        // The hero also counts its jump; others their step and jump.
        return c.isHero ? (c.IsBusy() || c.IsMoving() ? 1 : 0) : (c.IsMoving() || c.jumpFramesLeft > 0 ? 1 : 0);
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
        return SpriteReading(c, n);
    case 23:
        return c.moveSpeed;
    case 24:
        return c.moveFrequency;
    case 25:
        return c.animSpeed;
    case 26:
        return c.opacity;
    default:
        return 0;
    }
}

int32_t ReadMapPositionInformation(int32_t n, int32_t x, int32_t y, bool halfTile) {
    // Half-tile coordinates are used as given; tile coordinates map to the top-left half cell of
    // their 2x2 block.
    const int32_t hx = halfTile ? x : 2 * x;
    const int32_t hy = halfTile ? y : 2 * y;
    switch (n) {
    case 0:
        return CellTag(x, y, halfTile);
    case 1:
        return EventOnCell(x, y, halfTile);
    case 2:
        return CellBlocked(x, y, halfTile) ? 1 : 0;
    case 3:
        // Item 3 also reports a passable cell that an event occupies, tested on the half cell.
        return CellBlocked(x, y, halfTile) || !IsCellClearOfEvents(hx, hy) ? 1 : 0;
    case 4:
        // The first nonzero tile from layer 2 down to 0 wins; a cell empty on every layer converts
        // layer 0's empty tile.
        for (int32_t layer = 2; layer >= 0; --layer) {
            if (const int32_t tile = TileAt(layer, hx, hy); tile != 0) {
                return ConvertTileNumber(tile, -1);
            }
        }
        return ConvertTileNumber(TileAt(0, hx, hy), -1);
    // Items 5 to 7 read layers 0 to 2, items 8 to 10 their tags, items 11 to 16 autotile kinds 0
    // to 5, and items 17 to 19 the layers' packed flags.
    case 5:
    case 6:
    case 7:
        return ConvertTileNumber(TileAt(n - 5, hx, hy), -1);
    case 8:
    case 9:
    case 10:
        return LayerTag(n - 8, x, y, halfTile);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
        return AutotileReading(n - 11, x, y, halfTile);
    case 17:
    case 18:
    case 19:
        return PackedFlags(TileAt(n - 17, hx, hy));
    default:
        return 0;
    }
}

int32_t ReadEventUnderMouse(int32_t mouseX, int32_t mouseY) {
    const int32_t p = TileSize;
    const int32_t mapWidth = GameMap.GetWidth() * p;
    const int32_t mapHeight = GameMap.GetHeight() * p;
    // Scroll is held in quarter pixels. The mouse is shifted into map pixels and wrapped into the
    // map's size; the max keeps the modulus nonzero on an empty map.
    const int32_t mx = WrapCoordinate(mouseX + GameMap.scrollX / 4, std::max(mapWidth, 1));
    const int32_t my = WrapCoordinate(mouseY + GameMap.scrollY / 4, std::max(mapHeight, 1));
    int32_t found = -1;
    for (auto &object : GameMap.events) {
        const Game_Event *event = AsGameEvent(object.get());
        if (event == nullptr) {
            continue;
        }
        // The drawn position is kept in quarter pixels.
        const int32_t dx = event->drawX / 4;
        const int32_t dy = event->drawY / 4;
        // A short event is hit only in the lower half of its tile, a tall one in the whole tile.
        // Example: with tile 16 and dy 32, a tall event covers rows 32 to 47 and a short one rows
        // 40 to 47.
        const int32_t top = event->tall ? dy : dy + p / 2;
        // Overlapping events resolve to the smallest id, whatever their list order.
        if (mx >= dx && mx < dx + p && my >= top && my < dy + p && (found == -1 || event->id < found)) {
            found = event->id;
        }
    }
    return found;
}
