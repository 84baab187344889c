// Character sprites: one Game_Character drawn from its sheet (or a tile of the
// tile set) with its shadow and overlays, the frame chosen by facing and
// pattern, with opacity, blend, flash and blink, the map zoom and the
// half-hidden look in bush cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Game_Character;

class Game_CharacterSprite {
public:
    // Links with the character both ways and loads its graphic at once.
    explicit Game_CharacterSprite(Game_Character *character);
    // Leaves the character alone: it may be gone already (a map change frees
    // the events before the scene is rebuilt). The scene unlinks the living
    // characters before it drops their sprites.
    ~Game_CharacterSprite() = default;
    Game_CharacterSprite(const Game_CharacterSprite &) = delete;
    Game_CharacterSprite &operator=(const Game_CharacterSprite &) = delete;

    // Reloads the sheet, shadow and overlays where they changed.
    void RefreshGraphic();
    // Refreshes and draws the character (nothing while no map is loaded).
    void Update();

    // Cache entries of the loaded sheets (-1 none): frame k is element k.
    int32_t graphic = -1;
    int32_t frame = 0;
    int32_t shadowFrame = 0;
    int32_t shadowGraphic = -1;
    Game_Character *character = nullptr;
    int32_t screenX = 0;
    int32_t screenY = 0;
    int32_t onTop = 0;
    int32_t screenZ = 0;
    int32_t drawOpacity = 255;
    int32_t drawBlend = 0;
    int32_t shownTileGraphic = -1;
    int32_t halfWidth = 0;
    int32_t frameHeight = 0;
    int32_t shadowHalfWidth = 0;
    int32_t shadowFrameHeight = 0;
    std::string shownName;
    bool loadFailed = false;
    int32_t frameWidth = 0;
    int32_t shownKind = 0;
    int32_t columns = 6;
    int32_t shadowColumns = 6;
    std::vector<int32_t> overlayGraphics;
    std::vector<std::string> overlayNames;
    std::vector<int32_t> overlayHalfWidths;
    std::vector<int32_t> overlayFrameHeights;
    std::vector<int32_t> overlayWidths;
    std::vector<int32_t> overlayHeights;

private:
    void RefreshShadow(bool sheetLoaded);
    void RefreshOverlays();
    void ChooseFrame();
    // The graph of frame k of a cache entry, -1 when there is none.
    static int32_t FrameGraph(int32_t entry, int32_t k);
    static int32_t FrameCount(int32_t entry);
};

// The game's setting of animation patterns per direction (3 or 5).
int32_t CharacterPatternCount();
