// The map scene: panorama, the pictures behind the map, the tile bands, the
// characters interleaved with the band-1 tile rows in drawing order, the tiles
// above everything and the fog. The frame loop builds the scene for each map,
// draws it once per drawn frame and restores it after a graphics reset.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/map/character_sprite.h"
#include "game/map/game_tilemap.h"

// Character codes handed out by DrawOrder::Next.
constexpr int32_t kDrawHero = -10;
constexpr int32_t kDrawFirstFollower = -11; // -11 - i: follower i
constexpr int32_t kDrawRowBase = -1000;     // code -1000 - row: band-1 tile row
constexpr int32_t kDrawEnd = -1;

// Sorts the characters of a frame into rows of a few pixels and hands them
// out together with the band-1 tile rows, in drawing order.
class DrawOrder {
public:
    // Sorts the current map's events, the hero and the followers.
    void Prepare();
    // The next thing to draw; screenTop is the scroll position in pixels
    // wrapped into the map's height.
    int32_t Next(int32_t screenTop);

    // 0 pass-through characters, 1 the others, 2 characters on top.
    std::array<std::vector<std::vector<int32_t>>, 3> lists;
    int32_t bucket = 0;
    int32_t entry = 0;
    int32_t list = 0;
    int32_t bucketHeight = 4;
    int32_t bucketOffset = 0;
    int32_t rowBase = 0;

private:
    // Puts a character into a list by its screen row (in pixels); false when culled.
    void Insert(size_t listIndex, int32_t code, int32_t sy, int32_t shakeY, int32_t frameHeight, bool follower);
    int32_t RowCode(int32_t finished, int32_t screenTop) const;
    int32_t bucketCount = 0;
    int32_t visibleRows = 0;
};

// Draws pictures with IDs in [lowest, highest] in the picture list's order;
// the picture area installs it at start-up.
struct MapSceneHooks {
    void (*drawPictures)(int32_t lowest, int32_t highest) = nullptr;
};
extern MapSceneHooks MapSceneDrawHooks;

struct MapScene {
    std::unique_ptr<Game_Tilemap> tilemap;
    std::unique_ptr<Game_CharacterSprite> heroSprite;
    std::array<std::unique_ptr<Game_CharacterSprite>, 5> followerSprites;
    // One per map event, in event order (null for an event without a body).
    std::vector<std::unique_ptr<Game_CharacterSprite>> eventSprites;
    DrawOrder order;
};
extern MapScene MapSceneState;

// After a map was loaded (start, map change, loaded save), a graphics reset
// that emptied the graphic cache, or a tile-set change: the tile map bound to
// the current map, panorama and fog loaded again at their next draw, and the
// sprites built anew for the hero, the followers and the map's events.
void BuildMapScene();
// Drops the sprites and the tile map (restart to the title, end).
void ReleaseMapScene();
// Draws the map scene; the frame loop calls it once per drawn frame after the
// screen effect, clear and tint.
void DrawMapScene();
