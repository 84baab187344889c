// The current map: loading and starting, the per-frame update, scroll, shake,
// zoom, the map's music and the test-play reload.
#include "game/map/game_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/game_event.h"
#include "game/shell/error_log.h"
#include "game/shell/format_text.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"

// The single map object that the free functions below (PlayMapSounds, ReloadTestPlayData) read and
// change.
Game_Map GameMap;
// Load builds one map event object through this maker for each event in the definition; when it is
// null, Load leaves the event list empty.
MapEventMaker MakeMapEvent = MakeGameEvent;

namespace {

// Stays null until SetMapSoundServices is called; MapSound aborts the process rather than return
// through a null pointer.
MapSoundServices *InstalledSound = nullptr;

// System database type 0 holds one datum per map: item 0 file name, 1 BGM,
// 2 BGS, 3 loop kind, 4 panorama, 5 BGM file, 6 BGS file, 7 panorama text.
constexpr int32_t kMapType = 0;

// Number of items each map datum holds; Load reads the panorama only when it is at least 5, and
// the text form of the panorama needs 8.
int32_t MapItemCount() {
    return SystemDatabase.GetItemCount(kMapType);
}

// Factory handed to UpdateParallelCommonEventSlot: a reset interpreter marked parallel with no
// command list of its own.
std::unique_ptr<EventInterpreter> MakeParallelInterpreter() {
    auto interpreter = std::make_unique<EventInterpreter>();
    interpreter->Reset(false);
    interpreter->commands = nullptr;
    interpreter->isParallel = 1;
    return interpreter;
}

// Reads a decimal integer from `text` at `position`: white space skipped, an
// optional sign, digits until the first other character.
int32_t ReadIntegerAt(const std::string &text, size_t position) {
    // A position past the end is clamped to the text's length, so it reads an empty string and
    // yields 0; at a line break, strtol skips the break as white space, so reading "a\n12" from
    // position 1 gives 12.
    return static_cast<int32_t>(std::strtol(text.c_str() + std::min(position, text.size()), nullptr, 10));
}

} // namespace

MapSoundServices &MapSound() {
    if (InstalledSound == nullptr) {
        std::fputs("the map's sound front is used before it was installed\n", stderr);
        std::abort();
    }
    return *InstalledSound;
}

void SetMapSoundServices(MapSoundServices *services) {
    InstalledSound = services;
}

// The tile set list is set up before Clear, and Clear leaves it alone, so a later Load can pick a
// tile set from it.
Game_Map::Game_Map() {
    InitTileSetVector(tileSets);
    Clear();
}

Game_Map::~Game_Map() = default;
Game_Map::Game_Map(Game_Map &&) noexcept = default;
Game_Map &Game_Map::operator=(Game_Map &&) noexcept = default;

// Puts the map in its unloaded state: no map number (-1), no scroll, pan or shake, and zoom at 100
// percent.
void Game_Map::Clear() {
    mapNumber = -1;
    scrollX = scrollY = 0;
    panTargetX = panStartX = panTargetY = panStartY = 0;
    zoomTarget = zoomStart = 100;
    zoomFrames = zoomRemaining = 0;
    panX = panY = 0;
    zoom = 100;
    refreshRequested = false;
    frameCounter = 0;
    shakeAmplitudeX = shakeSpeedX = shakeAmplitudeY = shakeSpeedY = 0;
    shakeFramesX = shakeFramesY = shakePhaseX = shakePhaseY = 0;
    shakeDirectionX = shakeDirectionY = 0;
    events.clear();
    parallelCommonEvents.clear();
    spareList.clear();
}

// A negative number or one at or past the list's size falls to the else branch.
void Game_Map::TakeTileSet() {
    const int32_t number = definition.header.tileSet;
    if (number >= 0 && static_cast<size_t>(number) < tileSets.size()) {
        tileSet = tileSets[static_cast<size_t>(number)];
    } else {
        // A tile set the list does not hold: every tile of the map stays blocked.
        AppendErrorLog(FormatText("Map %d names tile set %d, which TileSetData.dat does not hold; an empty tile "
                                  "set is used",
                                  mapNumber, number));
        tileSet = TileSetDef{};
    }
}

// The map number is stored before loading, so a failed load still leaves it set. On failure the
// scene index becomes -1 and tiles, events and scroll keep their old state.
bool Game_Map::Load(int32_t number) {
    mapNumber = number;
    if (!definition.Load(SystemDatabase.GetText(kMapType, number, 0))) {
        SceneIndex = -1;
        return false;
    }
    TakeTileSet();
    // Image 0 of the tile set is the base tile image and images 1 to kAutotileImageCount are the
    // autotiles; any the tile set lacks become empty names.
    baseTileImage = tileSet.imageFiles.empty() ? std::string() : tileSet.imageFiles[0];
    for (size_t i = 0; i < kAutotileImageCount; ++i) {
        autotileImages[i] = i + 1 < tileSet.imageFiles.size() ? tileSet.imageFiles[i + 1] : std::string();
    }
    tileFlags = tileSet.attributes;
    // The untouched copy of the flags is kept beside tileFlags, so flags changed later can be
    // compared with or restored from the tile set's own.
    originalTileFlags = tileFlags;
    tileTags = tileSet.tags;
    scrollX = scrollY = 0;
    refreshRequested = false;

    // Report the first cell whose tile the tile set does not hold, once per
    // load; the passability queries treat such cells as blocked.
    bool reported = false;
    // The break ends only the row loop; the !reported tests stop the two outer loops, so at most
    // one cell is logged per load.
    for (size_t layer = 0; layer < kMapLayerCount && !reported; ++layer) {
        const MapLayer &cells = definition.layers[layer];
        for (size_t x = 0; x < cells.size() && !reported; ++x) {
            for (size_t y = 0; y < cells[x].size(); ++y) {
                const int32_t index = TileIndexOfValue(cells[x][y]);
                if (index < 0 || static_cast<size_t>(index) >= tileFlags.size()) {
                    AppendErrorLog(FormatText("Map %d: tile value %d at layer %zu, tile (%zu, %zu) is outside "
                                              "the tile set; such cells are impassable",
                                              mapNumber, cells[x][y], layer, x, y));
                    reported = true;
                    break;
                }
            }
        }
    }

    events.clear();
    if (MakeMapEvent != nullptr) {
        for (const MapEventDef &event : definition.events) {
            events.push_back(MakeMapEvent(mapNumber, &event));
        }
    }
    // Slots are built only when the list is empty, so loading another map keeps the running
    // parallel common events. ReloadTestPlayData clears the list first to force a rebuild.
    if (parallelCommonEvents.empty()) {
        for (size_t i = 0; i < CommonEvents.size(); ++i) {
            const uint8_t kind = CommonEvents[i].RunKind();
            if (kind == kCommonEventParallel || kind == kCommonEventParallelAlways) {
                ParallelSlot &slot = parallelCommonEvents.emplace_back();
                slot.commonEvent = static_cast<int32_t>(i);
                UpdateParallelCommonEventSlot(slot, NumberReaderOf(GlobalVariables), MakeParallelInterpreter);
            }
        }
    }
    // Pending scrolls are dropped and the step goes back to 4 per frame on each axis.
    scrollDirectionX = scrollDirectionY = 0;
    scrollRemainingX = scrollRemainingY = 0;
    scrollStepX = scrollStepY = 4;
    if (MapItemCount() >= 5) {
        LoadPanorama(number);
    }
    // Loop kind 1 wraps horizontally, 2 vertically, 3 both; any other value wraps neither axis.
    const int32_t loopKind = SystemDatabase.GetNumber(kMapType, number, 3);
    loopX = loopKind == 1 || loopKind == 3;
    loopY = loopKind == 2 || loopKind == 3;
    // Maps event names to ids; when two events share a name, the later one in the definition wins.
    eventNumbers.clear();
    for (const MapEventDef &event : definition.events) {
        eventNumbers[event.name] = event.id;
    }
    return true;
}

// Values of -1 and above are stored as they are. -3 with at least 8 items reads the text form. Any
// other value leaves the panorama state unchanged.
void Game_Map::LoadPanorama(int32_t number) {
    SystemState &state = GlobalSystemState;
    const int32_t value = SystemDatabase.GetNumber(kMapType, number, 4);
    if (value >= -1) {
        state.panorama[0] = value;
        return;
    }
    if (value != -3 || MapItemCount() < 8) {
        return;
    }
    state.panorama[0] = -2;
    std::string text = SystemDatabase.GetText(kMapType, number, 7);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    // The text holds a file name line, then three number lines. For "sky\n10\n20\n30" the breaks
    // sit at 3, 6 and 9, giving 10, 20 and 30. For "5" with no break, the file name is "5" and all
    // three numbers read 5.
    const size_t end1 = text.find('\n');
    state.panoramaFileName = text.substr(0, end1);
    // Each number is read from the line break that ends the line before it;
    // a missing break reads from the start of the text.
    const size_t end2 = end1 == std::string::npos ? std::string::npos : text.find('\n', end1 + 1);
    const size_t end3 = end2 == std::string::npos ? std::string::npos : text.find('\n', end2 + 1);
    const auto from = [](size_t breakPosition) { return breakPosition == std::string::npos ? 0 : breakPosition; };
    if (text.empty()) {
        state.panoramaFileName.clear();
        state.panorama[1] = state.panorama[2] = state.fiveValues[1] = 0;
    } else {
        state.panorama[1] = ReadIntegerAt(text, from(end1));
        state.panorama[2] = ReadIntegerAt(text, from(end2));
        state.fiveValues[1] = ReadIntegerAt(text, from(end3));
    }
    // An empty file name turns the text form off: the panorama goes back to -1 and no layer text
    // change is signalled.
    if (!state.panoramaFileName.empty()) {
        PanoramaTextChanged = LayerTextChange::MapPanorama;
    } else {
        PanoramaTextChanged = LayerTextChange::None;
        state.panorama[0] = -1;
    }
}

// Replaces only the tile layers; events, tile set and tile flags keep what the last Load set.
bool Game_Map::ReloadDefinition(int32_t number) {
    mapNumber = number;
    MapFileData loaded;
    if (!loaded.Load(SystemDatabase.GetText(kMapType, number, 0))) {
        SceneIndex = -1;
        return false;
    }
    definition.layers = std::move(loaded.layers);
    return true;
}

// Refreshes every event's page and re-checks each parallel common event slot against the current
// global variables; with no map loaded, only the pending request is cleared.
void Game_Map::Start() {
    if (mapNumber < 0) {
        refreshRequested = false;
        return;
    }
    for (auto &event : events) {
        event->Refresh();
    }
    const VariableNumberReader reader = NumberReaderOf(GlobalVariables);
    for (ParallelSlot &slot : parallelCommonEvents) {
        UpdateParallelCommonEventSlot(slot, reader, MakeParallelInterpreter);
    }
    refreshRequested = false;
}

// The interpreter step count restarts each frame. A requested refresh runs before anything moves,
// so events update with their new pages.
void Game_Map::Update() {
    GameRuntime.interpreterStepCount = 0;
    if (refreshRequested) {
        Start();
    }
    UpdateScroll();
    UpdateShake();
    // The shake phase is scaled down to pixels of tile size: with TileSize 16 and phase 256, the
    // offset is 16 * 256 / 2048 = 2.
    shakeOffsetX = TileSize * shakePhaseX / 2048;
    shakeOffsetY = TileSize * shakePhaseY / 2048;
    UpdateZoom();
    for (auto &event : events) {
        event->Update();
        // A save loaded inside an event's update ends the frame at once: later events are not
        // updated and the frame counter does not advance.
        if (SaveLoadedThisFrame) {
            return;
        }
    }
    frameCounter = (frameCounter + 1) % kFrameCounterPeriod;
}

// Each frame moves by the step, but never past what remains. With 10 left and a step of 4, the
// moves are 4, 4 and 2. Directions 4 and 6 are left and right, 8 and 2 up and down.
void Game_Map::UpdateScroll() {
    if (scrollRemainingX > 0) {
        const int32_t d = std::clamp(scrollStepX, -scrollRemainingX, scrollRemainingX);
        if (scrollDirectionX == 4) {
            ScrollLeft(d);
        } else if (scrollDirectionX == 6) {
            ScrollRight(d);
        }
        scrollRemainingX = std::max(0, scrollRemainingX - scrollStepX);
    }
    if (scrollRemainingY > 0) {
        const int32_t d = std::clamp(scrollStepY, -scrollRemainingY, scrollRemainingY);
        if (scrollDirectionY == 8) {
            ScrollUp(d);
        } else if (scrollDirectionY == 2) {
            ScrollDown(d);
        }
        scrollRemainingY = std::max(0, scrollRemainingY - scrollStepY);
    }
}

// Once no frames remain, pan and zoom snap to their targets. Otherwise each value moves in a
// straight line from start to target. From zoom 100 to 200 over 4 frames, the first update leaves
// r = 3 and gives 200 - 100 * 3 / 4 = 125.
void Game_Map::UpdateZoom() {
    if (zoomRemaining <= 0) {
        panX = panTargetX;
        panY = panTargetY;
        zoom = zoomTarget;
        return;
    }
    --zoomRemaining;
    if (zoomRemaining == 0) {
        zoomStart = zoomTarget;
    }
    // A save may carry zero frames with frames still to run.
    const int64_t frames = std::max(zoomFrames, 1);
    const int64_t r = zoomRemaining;
    panX = static_cast<int32_t>(panTargetX - (int64_t{panTargetX} - panStartX) * r / frames);
    panY = static_cast<int32_t>(panTargetY - (int64_t{panTargetY} - panStartY) * r / frames);
    zoom = static_cast<int32_t>(zoomTarget - (int64_t{zoomTarget} - zoomStart) * r / frames);
}

// The limit is the map width in TileSize units, less the screen width, times 4. When the map is
// narrower than the screen, the limit is negative and the outer max pins scrollX at 0.
void Game_Map::ScrollRight(int32_t distance) {
    scrollX += distance;
    if (!loopX) {
        const int32_t limit = (GetWidth() * TileSize - GameScreenWidth()) * 4;
        scrollX = std::max(std::min(scrollX, limit), 0);
    }
}

// Without looping, the scroll stops at 0; with looping, it wraps over a period of four times the
// map width in TileSize units.
void Game_Map::ScrollLeft(int32_t distance) {
    scrollX -= distance;
    if (!loopX) {
        scrollX = std::max(scrollX, 0);
    } else {
        scrollX = WrapCoordinate(scrollX, GetWidth() * TileSize * 4);
    }
}

void Game_Map::ScrollDown(int32_t distance) {
    scrollY += distance;
    if (!loopY) {
        const int32_t limit = (GetHeight() * TileSize - GameScreenHeight()) * 4;
        scrollY = std::max(std::min(scrollY, limit), 0);
    }
}

void Game_Map::ScrollUp(int32_t distance) {
    scrollY -= distance;
    if (!loopY) {
        scrollY = std::max(scrollY, 0);
    } else {
        scrollY = WrapCoordinate(scrollY, GetHeight() * TileSize * 4);
    }
}

// A zero dx or dy still picks a direction (left or up), but that axis has nothing remaining, so it
// never moves. llabs on a 64-bit value keeps INT32_MIN from overflowing before the cap.
void Game_Map::StartScroll(int32_t dx, int32_t dy, int32_t speed) {
    scrollDirectionX = dx > 0 ? 6 : 4;
    scrollDirectionY = dy > 0 ? 2 : 8;
    const int64_t ax = std::llabs(int64_t{dx});
    const int64_t ay = std::llabs(int64_t{dy});
    scrollRemainingX = static_cast<int32_t>(std::min<int64_t>(ax, INT32_MAX));
    scrollRemainingY = static_cast<int32_t>(std::min<int64_t>(ay, INT32_MAX));
    const double distance = std::sqrt(double(dx) * dx + double(dy) * dy);
    // Each axis gets a share of the base step in proportion to its distance, so both axes finish
    // together along a straight line. With speed 3 (base 16), dx 30 and dy 40, distance is 50,
    // giving steps of 9 and 12. Each step is at least 1, even for zero distance.
    const auto step = [&](int64_t a) {
        double base;
        // Speed 8 bases the step on twice the tile size times the axis distance, with the distance
        // capped so the product stays below 2000000000.
        if (speed == 8) {
            const int64_t tile = std::max(TileSize, 1);
            base = double(std::min<int64_t>(2000000000 / (2 * tile), a) * tile * 2);
        } else {
            base = std::ldexp(1.0, std::clamp(speed < 9 ? speed + 1 : speed, -64, 64));
        }
        const double value = distance > 0 ? base * double(a) / distance : 0.0;
        const int32_t result = value >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(value);
        return std::max(result, 1);
    };
    scrollStepX = step(ax);
    scrollStepY = step(ay);
}

// Amplitude and speed are powers of two of a and b, capped at INT32_MAX. The shake lasts c + 1
// frames. Axis 1 shakes X, axis 0 shakes Y, and any other axis is ignored.
void Game_Map::StartShake(int32_t a, int32_t b, int32_t axis, int32_t c) {
    const auto power = [](int32_t n) {
        const double value = std::ldexp(1.0, std::clamp(n, -64, 64));
        return value >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(value);
    };
    const int32_t frames = c >= INT32_MAX ? INT32_MAX : c + 1;
    if (axis == 1) {
        shakeAmplitudeX = power(a);
        shakeSpeedX = power(b);
        shakeFramesX = frames;
        shakeDirectionX = 1;
    } else if (axis == 0) {
        shakeAmplitudeY = power(a);
        shakeSpeedY = power(b);
        shakeFramesY = frames;
        shakeDirectionY = 1;
    }
}

namespace {

// An axis with no frames left and the phase at rest is skipped. While more than one frame remains,
// the phase keeps moving. On the last frame and after, it moves on only while the step keeps its
// sign, and snaps to 0 once it would cross zero, so the shake ends at rest.
void UpdateShakeAxis(int32_t amplitude, int32_t speed, int32_t &frames, int32_t &phase, int32_t &direction) {
    if (frames <= 0 && phase == 0) {
        return;
    }
    const int64_t factor = std::max(FrameFactor, 1);
    const int64_t step = (int64_t{amplitude} * speed * direction * 64 / factor) / 10;
    int64_t p = phase;
    if (frames > 1) {
        p += step;
    } else if ((p + step) * p > 0) {
        p += step;
    } else {
        p = 0;
    }
    phase = static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
    // The phase turns back once it passes 128 times the amplitude on either side.
    const int64_t bound = int64_t{amplitude} * 128;
    if (phase > bound) {
        direction = -1;
    } else if (phase < -bound) {
        direction = 1;
    }
    // Counts down only from 1 to kEndlessShakeFrames - 1 frames; larger counts never decrease, so
    // such a shake runs until another StartShake.
    if (frames - 1 >= 0 && frames - 1 <= kEndlessShakeFrames - 2) {
        --frames;
    }
}

} // namespace

void Game_Map::UpdateShake() {
    UpdateShakeAxis(shakeAmplitudeX, shakeSpeedX, shakeFramesX, shakePhaseX, shakeDirectionX);
    UpdateShakeAxis(shakeAmplitudeY, shakeSpeedY, shakeFramesY, shakePhaseY, shakeDirectionY);
}

// The new zoom starts from the current in-between zoom, so a zoom started during another one does
// not jump. When that zoom is 100 percent, the pan starts at the new point; otherwise it starts
// from the current in-between pan. Zero frames snaps on the next update.
void Game_Map::StartZoom(int32_t x, int32_t y, int32_t zoomPercent, int32_t frames) {
    const int64_t f = std::max(zoomFrames, 1);
    const int64_t r = zoomRemaining;
    zoomStart = static_cast<int32_t>(zoomTarget - (int64_t{zoomTarget} - zoomStart) * r / f);
    if (zoomStart == 100) {
        panStartX = x;
        panStartY = y;
    } else {
        panStartX = static_cast<int32_t>(panTargetX - (int64_t{panTargetX} - panStartX) * r / f);
        panStartY = static_cast<int32_t>(panTargetY - (int64_t{panTargetY} - panStartY) * r / f);
    }
    panTargetX = x;
    panTargetY = y;
    zoomTarget = zoomPercent;
    zoomRemaining = frames;
    zoomFrames = frames;
}

void PlayMapSounds() {
    const int32_t number = GameMap.mapNumber;
    const int32_t items = SystemDatabase.GetItemCount(kMapType);
    MapSoundServices &sound = MapSound();
    // kind 0: BGM from items 1 and 5; kind 1: BGS from items 2 and 6.
    for (int32_t kind = 0; kind < 2; ++kind) {
        const int32_t value = SystemDatabase.GetNumber(kMapType, number, 1 + kind);
        int32_t volume = sound.PieceVolume(kind);
        if (value == -3 && items >= 6 + kind) {
            const std::string name = SystemDatabase.GetText(kMapType, number, 5 + kind);
            int32_t reported = volume;
            const int32_t result = sound.PlayByFileName(kind, 5, 0, 100, 100, 0, name, &reported);
            volume = reported;
            // For BGM, a result of -10 skips playing; for BGS, it skips only while the current BGS
            // number is -3. The volume reported by PlayByFileName replaces the piece volume that
            // is restarted below.
            const bool skip = kind == 0 ? result == -10 : (result == -10 && sound.CurrentNumber(1) == -3);
            if (!skip) {
                sound.Play(kind, result, 5, 0, -1);
            }
        } else if (value >= -1) {
            sound.Play(kind, value, 5, 0, -1);
        }
        sound.RestartVolume(kind, volume);
    }
}

// The scroll is saved because Load resets it to 0, and it is restored even when Load fails.
void ReloadTestPlayData() {
    const int32_t savedX = GameMap.scrollX;
    const int32_t savedY = GameMap.scrollY;
    if (CommonEvents.empty()) {
        ResizeCommonEventList(1);
    }
    LoadCommonEventFile("BasicData/CommonEvent.dat");
    ResetCommonEventLookups();
    GlobalSystemState.panorama[0] = -1;
    LoadDatabases(true);
    BuildDatabaseNameIndex();
    PrecompileCommonEvents();
    // Tile sets are reloaded before Load, so TakeTileSet picks from the new list.
    LoadTileSetFile(GameMap.tileSets);
    MapSound().Reset();
    // Load builds parallel common event slots only into an empty list, so clearing it here makes
    // them follow the reloaded common events.
    GameMap.parallelCommonEvents.clear();
    if (GlobalSystemState.mainInterpreter != nullptr) {
        GlobalSystemState.mainInterpreter->Reset(true);
    }
    if (GameMap.Load(GameMap.mapNumber)) {
        PlayMapSounds();
    }
    GameMap.scrollX = savedX;
    GameMap.scrollY = savedY;
}
