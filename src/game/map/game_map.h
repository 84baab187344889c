// The map and its characters: the current map with its tile layers, tile set
// and passability, its events, scroll, shake and zoom. It may call the
// interpreter, game/data, game/shell, game/catalogue and the multimedia layer;
// the interpreter and the variables reach it through the service tables whose
// map part map_services.h holds.
//
// This header holds the current map.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/data/common_event.h"
#include "game/data/map_file.h"
#include "game/data/save_cursor.h"
#include "game/data/tile_set.h"

class EventInterpreter;
class Game_Character;
class VariableCharacter;

constexpr size_t kAutotileImageCount = 31;
constexpr int32_t kFrameCounterPeriod = 2400000;
// Shake frame counts from this on never run out.
constexpr int32_t kEndlessShakeFrames = 100000;
// The save format versions from which the map block holds the map's size and
// tile layers, and the tile flags; older saves take them from the map file and
// its tile set.
constexpr int32_t kSaveVersionWithTileLayers = 105;
constexpr int32_t kSaveVersionWithTileFlags = 115;

// One event object of the current map, as the map drives it: page choice,
// per-frame update and its character record in save data.
class MapEventObject {
public:
    virtual ~MapEventObject() = default;
    // Chooses the page whose conditions hold.
    virtual void Refresh() = 0;
    // One frame: movement, triggers and the event's own interpreter.
    virtual void Update() = 0;
    virtual void WriteSave(SaveCursor &cursor) const = 0;
    virtual bool ReadSave(SaveCursor &cursor) = 0;
    // Passes over a character record as ReadSave reads it (the same result,
    // position and overflow flag) without keeping it; an event may read it
    // into itself to do so.
    virtual bool SkipSave(SaveCursor &cursor) = 0;
    // The event as variable codes and commands see it (null when it has none).
    virtual VariableCharacter *Character() = 0;
    // The event's character on the map (null when it has none).
    virtual Game_Character *Body() = 0;
};

// Builds the map's event objects: from a definition, or a default event when
// `definition` is null (a save that holds more events than the map). Map
// events (Game_Event) by default; while it is empty the map holds none.
using MapEventMaker = std::unique_ptr<MapEventObject> (*)(int32_t mapNumber, const MapEventDef *definition);
extern MapEventMaker MakeMapEvent;

// The sound front as the map starts its music: kind 0 BGM, 1 BGS. The player
// installs the game's sound front (InstallMapSound); tests install their own.
class MapSoundServices {
public:
    virtual ~MapSoundServices() = default;
    // Plays a file by name; the result is -10 when nothing was started, and
    // `volume` receives the piece volume the file play reports.
    virtual int32_t PlayByFileName(int32_t kind, int32_t fade, int32_t loop, int32_t volume, int32_t tempo,
                                   int32_t start, const std::string &name, int32_t *reportedVolume) = 0;
    virtual void Play(int32_t kind, int32_t number, int32_t fade, int32_t start, int32_t tag) = 0;
    // The number now playing (-3 for a file played by name).
    virtual int32_t CurrentNumber(int32_t kind) = 0;
    // The current piece volume of the kind in percent.
    virtual int32_t PieceVolume(int32_t kind) = 0;
    // Restarts the effective volume from the piece volume `volume`: master x
    // volume / 100, with the previous effective volume as the start.
    virtual void RestartVolume(int32_t kind, int32_t volume) = 0;
    virtual void Reset() = 0;
};
// The sound front in use. Using it before one is installed is a fault of the
// program: it is reported and the program ends.
MapSoundServices &MapSound();
// Installs the sound front (not owned); null uninstalls it.
void SetMapSoundServices(MapSoundServices *services);

class Game_Map {
public:
    using ParallelSlot = ParallelCommonEventSlot<EventInterpreter>;

    Game_Map();
    ~Game_Map();
    Game_Map(Game_Map &&) noexcept;
    Game_Map &operator=(Game_Map &&) noexcept;

    void Clear();
    // False when the map file could not be read: the scene index becomes -1.
    bool Load(int32_t number);
    bool ReloadDefinition(int32_t number);
    void Start();
    void Update();
    int32_t GetWidth() const { return definition.header.width; }
    int32_t GetHeight() const { return definition.header.height; }

    // ---- Scroll (quarter pixels), shake and zoom.
    void ScrollRight(int32_t distance);
    void ScrollLeft(int32_t distance);
    void ScrollDown(int32_t distance);
    void ScrollUp(int32_t distance);
    void StartScroll(int32_t dx, int32_t dy, int32_t speed);
    // `axis` 1 horizontal, 0 vertical; amplitude 2^a, speed 2^b, c + 1 frames.
    void StartShake(int32_t a, int32_t b, int32_t axis, int32_t c);
    void UpdateShake();
    void StartZoom(int32_t x, int32_t y, int32_t zoomPercent, int32_t frames);
    bool Scrolling() const { return scrollRemainingX > 0 || scrollRemainingY > 0; }

    // ---- Tiles and passability; positions on the half-tile grid.
    int32_t GetTileId(int32_t x, int32_t y, int32_t layer) const;
    bool IsInsideMap(int32_t x, int32_t y, bool allowTop) const;
    bool IsPassable(int32_t x, int32_t y, int32_t direction, int32_t spare, int32_t stepSize, bool allowTop) const;
    bool IsCellPassable(int32_t x, int32_t y) const;
    bool IsBushAt(int32_t x, int32_t y) const;
    bool IsCounterAt(int32_t x, int32_t y) const;
    uint8_t GetTileTag(int32_t x, int32_t y) const;
    // Recomputes the quarter pattern of an autotile cell of `layer` (tile x, y)
    // from its eight neighbours.
    void UpdateAutotilePattern(size_t layer, int32_t x, int32_t y);

    // ---- Save block. The tile layers are written unless the game keeps them
    // out of saves; `withLayers` false writes the marker that they are absent.
    bool WriteSave(SaveCursor &cursor) const;
    bool WriteSave(SaveCursor &cursor, bool withLayers) const;
    bool ReadSave(SaveCursor &cursor, bool reload);
    // Moves the cursor past a map block with the same checks and the same
    // result as ReadSave into a fresh map, building no map: for a holder that
    // keeps the block as bytes. Blocks older than the tile flags are read
    // into a fresh map, which is what their checks need.
    static bool SkipSave(SaveCursor &cursor);

    TileSetDef tileSet;
    MapFileData definition;
    int32_t mapNumber = -1;
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t scrollDirectionX = 0;
    int32_t scrollDirectionY = 0;
    int32_t scrollRemainingX = 0;
    int32_t scrollRemainingY = 0;
    int32_t scrollStepX = 4;
    int32_t scrollStepY = 4;
    std::string baseTileImage;
    std::array<std::string, kAutotileImageCount> autotileImages;
    bool refreshRequested = false;
    std::vector<uint8_t> tileTags;
    std::vector<int32_t> tileFlags;
    std::vector<int32_t> originalTileFlags;
    std::vector<std::unique_ptr<MapEventObject>> events;
    std::vector<ParallelSlot> parallelCommonEvents;
    int32_t frameCounter = 0;
    bool loopX = false;
    bool loopY = false;
    int32_t shakeOffsetX = 0;
    int32_t shakeOffsetY = 0;
    int32_t shakeAmplitudeX = 0;
    int32_t shakeSpeedX = 0;
    int32_t shakeAmplitudeY = 0;
    int32_t shakeSpeedY = 0;
    int32_t shakeFramesX = 0;
    int32_t shakeFramesY = 0;
    int32_t shakePhaseX = 0;
    int32_t shakePhaseY = 0;
    int32_t shakeDirectionX = 0;
    int32_t shakeDirectionY = 0;
    std::vector<int32_t> spareList;
    std::vector<TileSetDef> tileSets;
    int32_t panTargetX = 0;
    int32_t panStartX = 0;
    int32_t panTargetY = 0;
    int32_t panStartY = 0;
    int32_t zoomTarget = 100;
    int32_t zoomStart = 100;
    int32_t zoomFrames = 0;
    int32_t zoomRemaining = 0;
    int32_t panX = 0;
    int32_t panY = 0;
    int32_t zoom = 100;
    std::map<std::string, int32_t> eventNumbers;

private:
    void TakeTileSet();
    void LoadPanorama(int32_t number);
    void UpdateScroll();
    void UpdateZoom();
    // The tile index of the topmost non-empty layer at or below `layer` at
    // cell (x, y); `foundLayer` receives its layer.
    int32_t DecidingTile(int32_t x, int32_t y, int32_t layer, int32_t *foundLayer) const;
    bool IsColumnPassable(int32_t column, int32_t x, int32_t y, int32_t direction, int32_t stepSize) const;
    // The flag word of an index, or -1 for an index outside the list.
    int32_t FlagsOf(int32_t index) const;
};

// The running game's map.
extern Game_Map GameMap;

// Starts the current map's BGM and BGS.
void PlayMapSounds();
// The test-play reload: common events, databases and tile sets read again,
// the map loaded anew at the same scroll position.
void ReloadTestPlayData();

// The tile index a tile value names: base tile n is n + 32, autotile value k x
// 100,000 + pattern is k - 1.
int32_t TileIndexOfValue(int32_t value);
// A quarter's digit from its vertical, horizontal and diagonal neighbours.
int32_t AutotileQuarterPattern(bool vertical, bool horizontal, bool diagonal);
// The pattern of nine "same autotile" flags in rows top to bottom.
int32_t ComputeAutotilePattern(const std::array<bool, 9> &same);
// Wraps c over a length: always in [0, length) for length > 0.
int32_t WrapCoordinate(int32_t c, int32_t length);

// Wires the map's hooks (event maker, move routes, camera, sound, string
// queries, character effects). The player's service tables, whose map part
// map_services.h holds, are installed by the scene.
void InstallMapServices();
