/*
 * Builds, draws and releases the map scene: a tilemap plus one sprite for the hero, each follower
 * slot and each map event. BuildMapScene must run first, since DrawMapScene returns without a
 * tilemap. DrawMapScene draws the panorama, the lowest pictures, the lower tile layer and the
 * middle pictures. It then asks DrawOrder for one code at a time: an event index, the hero, a
 * follower, or a row code that draws one row of the middle tile layer after the characters
 * bucketed before it. The upper layer and fog come last. Characters and their sprites point at
 * each other, so those links are cleared before sprites are rebuilt or released.
 */
#include "game/map/map_scene.h"

#include <algorithm>
#include <climits>

#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/map/background_layer.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"
#include "game/map/map_draw_calls.h"
#include "game/shell/game_hooks.h"
#include "game/shell/runtime_values.h"

MapSceneHooks MapSceneDrawHooks;
MapScene MapSceneState;

namespace {

// Index of the game setting whose value is the sampling mode set after the lower tile layer draws.
constexpr int32_t kDefaultSamplingSetting = 18;

// Quarter pixels to pixels, rounding up: 5 gives 2, -5 gives -1, -4 gives -1.
int32_t Ceil4(int32_t v) {
    return v >= 0 ? (v + 3) / 4 : -(-v / 4);
}

bool MaskInUse() {
    return ShellHooks.screenMaskInUse != nullptr && ShellHooks.screenMaskInUse();
}

// DrawMapScene reapplies the screen tone before each drawing step and before each code from the
// draw order.
void SetToneBright() {
    GlobalSystemState.ApplyScreenTone(false, false, nullptr);
}

void DrawPictures(int32_t lowest, int32_t highest) {
    if (MapSceneDrawHooks.drawPictures != nullptr) {
        MapSceneDrawHooks.drawPictures(lowest, highest);
    }
}

// The character's screen row in pixels: the bottom of its cell, wrapped into
// the map's height on a vertically looping map.
int32_t ScreenRow(const Game_Character &c) {
    const Game_Map &map = GameMap;
    const int32_t tile = TileSize;
    // Example: tile 16, drawY 100 and scrollY 20 give Ceil4(80) + 16 = 36. On a looping map a
    // negative row moves down by whole map heights, and a row past the map's end less the scroll
    // moves up once.
    int32_t sy = Ceil4(c.drawY - map.scrollY) + tile;
    const int32_t mapHeight = map.GetHeight() * tile;
    if (map.loopY && mapHeight > 0) {
        while (sy < 0) {
            sy += mapHeight;
        }
        if (sy > mapHeight - map.scrollY / 4) {
            sy -= mapHeight;
        }
    }
    return sy;
}

std::unique_ptr<Game_CharacterSprite> MakeSprite(Game_Character *character) {
    return character != nullptr ? std::make_unique<Game_CharacterSprite>(character) : nullptr;
}

// Clears the back links of the characters that exist now; sprites of freed
// characters are then dropped without touching them.
void UnlinkLivingCharacters() {
    // Each living character's sprite pointer is cleared before its sprite is replaced or freed, so
    // no character keeps the address of a freed sprite.
    const auto unlink = [](Game_Character *character) {
        if (character != nullptr) {
            character->sprite = nullptr;
        }
    };
    unlink(HeroCharacter);
    for (Game_Character *follower : FollowerCharacters) {
        unlink(follower);
    }
    for (const auto &event : GameMap.events) {
        unlink(event->Body());
    }
}

void UpdateSprite(const std::unique_ptr<Game_CharacterSprite> &sprite) {
    if (sprite != nullptr) {
        sprite->Update();
    }
}

} // namespace

// A bucket is bucketHeight pixels of screen row. Example: tile 16 and bucketHeight 2 give 8
// buckets per tile row, so a 20-row map gets 8 * 21 = 168, or 16 more when the whole map fits on
// screen. Pass-through events go in list 0, other events in list 1, always-on-top events in list
// 2.
void DrawOrder::Prepare() {
    const Game_Map &map = GameMap;
    const int32_t tile = std::max(TileSize, 1);
    const int32_t u = std::max(bucketHeight, 1);
    const int32_t perRow = std::max(tile / u, 1);
    visibleRows = GameScreenHeight() / tile + 2;
    int32_t buckets = perRow * (map.GetHeight() + 1);
    if (map.GetHeight() <= GameScreenHeight() / tile) {
        buckets += 2 * perRow;
    }
    bucketCount = std::max(buckets, 1);
    bucket = entry = list = 0;
    // Each bucket is cleared before resizing, so no code from the last frame survives.
    for (auto &lst : lists) {
        for (auto &b : lst) {
            b.clear();
        }
        lst.resize(static_cast<size_t>(bucketCount + 1 + bucketOffset));
    }
    for (size_t i = 0; i < map.events.size(); ++i) {
        const Game_Character *body = map.events[i]->Body();
        if (body != nullptr && body->passThrough && !body->alwaysOnTop) {
            Insert(0, static_cast<int32_t>(i), ScreenRow(*body), body->shakeOffsetY, body->frameHeight, false);
        }
    }
    for (size_t i = 0; i < map.events.size(); ++i) {
        const Game_Character *body = map.events[i]->Body();
        if (body != nullptr && !body->passThrough && !body->alwaysOnTop) {
            Insert(1, static_cast<int32_t>(i), ScreenRow(*body), body->shakeOffsetY, body->frameHeight, false);
        }
    }
    if (HeroCharacter != nullptr) {
        const Game_Character &hero = *HeroCharacter;
        const size_t heroList = hero.alwaysOnTop ? 2 : hero.passThrough ? 0 : 1;
        // Followers share the hero's list and go in from last to first, then the hero, so within
        // one bucket the hero comes after its followers.
        for (size_t k = FollowerCharacters.size(); k-- > 0;) {
            const Game_Character *follower = FollowerCharacters[k];
            if (follower != nullptr) {
                Insert(heroList, kDrawFirstFollower - static_cast<int32_t>(k), ScreenRow(*follower),
                       follower->shakeOffsetY, follower->frameHeight, true);
            }
        }
        // The hero is bucketed by its screen Z rather than by ScreenRow and skips Insert's
        // culling; a negative Z lands in bucket 0.
        const int32_t heroBucket = std::max(hero.GetScreenZ() / u, 0) % bucketCount;
        lists[heroList][static_cast<size_t>(bucketOffset + heroBucket)].push_back(kDrawHero);
    }
    for (size_t i = 0; i < map.events.size(); ++i) {
        const Game_Character *body = map.events[i]->Body();
        if (body != nullptr && body->alwaysOnTop) {
            Insert(2, static_cast<int32_t>(i), ScreenRow(*body), body->shakeOffsetY, body->frameHeight, false);
        }
    }
}

void DrawOrder::Insert(size_t listIndex, int32_t code, int32_t sy, int32_t shakeY, int32_t frameHeight, bool follower) {
    const int32_t tile = std::max(TileSize, 1);
    const int32_t u = std::max(bucketHeight, 1);
    // A negative quotient leaves a negative or zero remainder, and negative buckets are dropped
    // while bucketOffset is 0; followers are clamped to row 0 instead. Buckets past the visible
    // rows plus the frame height in tiles are dropped too: tile 16, bucketHeight 2, frame 32 and
    // 17 visible rows allow buckets up to 152.
    int32_t quotient = (sy + shakeY) / u;
    if (follower && quotient < 0) {
        quotient = 0;
    }
    const int32_t inMap = quotient % bucketCount;
    const int32_t b = bucketOffset + inMap;
    if (b < 0 || inMap > (frameHeight / tile + visibleRows) * (tile / u)) {
        return;
    }
    lists[listIndex][static_cast<size_t>(b)].push_back(code);
}

// Turns a finished bucket of list 1 into the map row to draw relative to screenTop, wrapped on a
// looping map; rows still at -1 or below become -2. DrawMapScene recovers the row as kDrawRowBase
// minus the code.
int32_t DrawOrder::RowCode(int32_t finished, int32_t screenTop) const {
    const int32_t tile = std::max(TileSize, 1);
    const int32_t u = std::max(bucketHeight, 1);
    const int32_t s = std::max(tile / u, 1);
    int32_t row = 0;
    if (finished < rowBase) {
        row = (finished - rowBase) / s + screenTop / tile - 1;
    } else if (screenTop < u) {
        row = (finished - rowBase) / s - 1 + (screenTop - u) / tile;
    } else {
        row = (finished - rowBase) / s + (screenTop - u) / tile;
    }
    const int32_t h = GameMap.GetHeight();
    if (GameMap.loopY && h > 0) {
        while (row < 0) {
            row += h;
        }
    }
    if (row <= -1) {
        row = -2;
    }
    return kDrawRowBase - row;
}

// The cursor (list, bucket, entry) persists between calls, and Prepare resets it. List 0 is walked
// through every bucket, then list 1, then list 2; after list 2, kDrawEnd is returned.
int32_t DrawOrder::Next(int32_t screenTop) {
    const int32_t tile = std::max(TileSize, 1);
    const int32_t u = std::max(bucketHeight, 1);
    const int32_t s = std::max(tile / u, 1);
    // Phase lines row codes up with the tile rows under screenTop. Example: tile 16 and
    // bucketHeight 2 give s 8; screenTop 6 is bucket 3, so the phase is 5.
    const int32_t phase = (s - (screenTop / u) % s) % s;
    int32_t rows = visibleRows;
    const int32_t zoom = GameMap.zoom;
    if (GlobalSystemState.loopDraw == 1 && zoom > 0) {
        // A zoomed-out view shows more rows than the normal screen.
        rows = std::max(rows, (GameScreenHeight() * 100 / zoom) / tile + 3000 / zoom);
    }
    const int32_t limit = std::min(static_cast<int32_t>(lists[0].size()), rows * tile / u);
    while (list <= 2) {
        const std::vector<int32_t> &current = lists[static_cast<size_t>(list)][static_cast<size_t>(bucket)];
        if (static_cast<size_t>(entry) < current.size()) {
            return current[static_cast<size_t>(entry++)];
        }
        const int32_t finished = bucket;
        const int32_t finishedList = list;
        ++bucket;
        entry = 0;
        if (bucket >= limit) {
            ++list;
            bucket = 0;
        }
        // A row code follows only a list 1 bucket, after that bucket's codes, so those characters
        // are drawn before that tile row.
        if (finishedList == 1 && finished % s == phase) {
            return RowCode(finished, screenTop);
        }
    }
    return kDrawEnd;
}

void BuildMapScene() {
    MapScene &scene = MapSceneState;
    // The scene is built after the graphic cache was emptied (map change,
    // load, restart, graphics reset): panorama and fog load their images anew.
    ResetBackgroundLayers();
    const int32_t tile = TileSize;
    // Bucket height in pixels: 8 for tile 48, otherwise an eighth of the tile and at least 1, so
    // tile 16 gives 2.
    scene.order.bucketHeight = tile == 48 ? tile / 6 : std::max(tile / 8, 1);
    scene.order.bucketOffset = 0;
    scene.order.rowBase = 0;
    if (scene.tilemap == nullptr) {
        scene.tilemap = std::make_unique<Game_Tilemap>();
    } else {
        scene.tilemap->Reset();
    }
    UnlinkLivingCharacters();
    scene.heroSprite = MakeSprite(HeroCharacter);
    for (size_t k = 0; k < scene.followerSprites.size(); ++k) {
        scene.followerSprites[k] = MakeSprite(FollowerCharacters[k]);
    }
    scene.eventSprites.clear();
    for (const auto &event : GameMap.events) {
        scene.eventSprites.push_back(MakeSprite(event->Body()));
    }
}

void ReleaseMapScene() {
    MapScene &scene = MapSceneState;
    UnlinkLivingCharacters();
    scene.eventSprites.clear();
    scene.heroSprite.reset();
    for (auto &sprite : scene.followerSprites) {
        sprite.reset();
    }
    scene.tilemap.reset();
}

void DrawMapScene() {
    MapScene &scene = MapSceneState;
    Game_Map &map = GameMap;
    // Nothing is drawn until BuildMapScene has made a tilemap, nor while the map number is
    // negative.
    if (scene.tilemap == nullptr || map.mapNumber < 0) {
        return;
    }
    const bool smooth = GlobalSystemState.smoothMapDrawing == 1;
    SetToneBright();
    DrawPanorama();
    DrawPictures(INT32_MIN, -100000);
    if (MaskInUse()) {
        map_draw::SetUseMask(0);
    }
    SetToneBright();
    map_draw::SetSampling(smooth ? 2 : 0);
    VisibleStartColumn = kRecomputeVisibleRange;
    // The tilemap's origin is the quarter-pixel scroll in pixels.
    scene.tilemap->originX = map.scrollX / 4;
    scene.tilemap->originY = map.scrollY / 4;
    scene.tilemap->Draw(0, 0);
    map_draw::SetSampling(GameInfo.Setting(kDefaultSamplingSetting));
    DrawPictures(-99999, -1);
    if (MaskInUse()) {
        map_draw::SetUseMask(0);
    }
    // With smooth drawing on, sampling is 2 for the lower layer and 1 for characters, otherwise 0;
    // the game setting applies in between, for the middle pictures.
    map_draw::SetSampling(smooth ? 1 : 0);
    SetToneBright();

    scene.order.Prepare();
    const int32_t mapHeight = map.GetHeight() * std::max(TileSize, 1);
    // screenTop is the scroll in pixels wrapped into the map's height.
    int32_t screenTop = mapHeight > 0 ? (map.scrollY / 4) % mapHeight : 0;
    if (screenTop < 0) {
        screenTop += mapHeight;
    }
    // In tilemap image mode the raw scroll is kept but moved up by whole map heights until it is
    // no lower than the last screenful of rows. Example: 20 rows of 16 pixels and a 240-pixel
    // screen bound it at 80.
    if (TilemapImageMode() && mapHeight > 0) {
        screenTop = map.scrollY / 4;
        const int32_t tile = std::max(TileSize, 1);
        while (screenTop > (map.GetHeight() - GameScreenHeight() / tile) * tile) {
            screenTop -= mapHeight;
        }
    }
    for (;;) {
        SetToneBright();
        const int32_t code = scene.order.Next(screenTop);
        if (code == kDrawEnd) {
            break;
        }
        // Codes 0 and above are event indexes, kDrawHero is the hero, the five codes from
        // kDrawFirstFollower downward are follower slots, and -20 or below is a row of the middle
        // layer.
        if (code >= 0) {
            if (static_cast<size_t>(code) < scene.eventSprites.size()) {
                UpdateSprite(scene.eventSprites[static_cast<size_t>(code)]);
            }
        } else if (code == kDrawHero) {
            UpdateSprite(scene.heroSprite);
        } else if (code <= kDrawFirstFollower && code > kDrawFirstFollower - 5) {
            UpdateSprite(scene.followerSprites[static_cast<size_t>(kDrawFirstFollower - code)]);
        } else if (code <= -20) {
            scene.tilemap->Draw(1, kDrawRowBase - code);
        }
    }
    // The upper layer and fog are drawn over all characters and middle-layer rows.
    scene.tilemap->Draw(2, 0);
    DrawFog();
}
