// Test fixtures of the map area: a fresh game folder with a system database
// whose type 0 describes maps, a tile set list, fake map events that log what
// the map asks of them, and the globals that the map changes restored.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/text_encoding.h"
#include "game/interpreter/event_interpreter.h"
#include "game/map/game_map.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "support/data_file_writer.h"
#include "support/error_box_recorder.h"
#include "support/map_file_writer.h"
#include "support/temp_folder.h"

// An event that logs the map's calls; its save record is its id and a value.
class FakeMapEvent : public MapEventObject {
public:
    explicit FakeMapEvent(int32_t eventId) : id(eventId) {}
    void Refresh() override { log->push_back("refresh " + std::to_string(id)); }
    void Update() override {
        log->push_back("update " + std::to_string(id));
        if (loadOnUpdate) {
            SaveLoadedThisFrame = true;
        }
    }
    void WriteSave(SaveCursor &cursor) const override {
        cursor.WriteInt32(id);
        cursor.WriteInt32(value);
    }
    bool ReadSave(SaveCursor &cursor) override {
        id = cursor.ReadInt32();
        value = cursor.ReadInt32();
        return !cursor.overflow;
    }
    bool SkipSave(SaveCursor &cursor) override { return ReadSave(cursor); }
    // It stands for an event without a character.
    VariableCharacter *Character() override { return nullptr; }
    Game_Character *Body() override { return nullptr; }

    int32_t id;
    int32_t value = 0;
    bool loadOnUpdate = false;
    std::vector<std::string> *log = &SharedLog();
    static std::vector<std::string> &SharedLog();
};

// One datum of system database type 0 (a map's entry).
struct MapEntry {
    std::string file;
    int32_t bgm = -2;
    int32_t bgs = -2;
    int32_t loopKind = 0;
    int32_t panorama = -2;
    std::string bgmFile;
    std::string bgsFile;
    std::string panoramaText;

    MapEntry &File(std::string value) { return file = std::move(value), *this; }
    MapEntry &Bgm(int32_t value) { return bgm = value, *this; }
    MapEntry &Bgs(int32_t value) { return bgs = value, *this; }
    MapEntry &Loop(int32_t value) { return loopKind = value, *this; }
    MapEntry &Panorama(int32_t value) { return panorama = value, *this; }
    MapEntry &BgmFile(std::string value) { return bgmFile = std::move(value), *this; }
    MapEntry &BgsFile(std::string value) { return bgsFile = std::move(value), *this; }
    MapEntry &PanoramaText(std::string value) { return panoramaText = std::move(value), *this; }
};

class MapTest : public testing::Test {
protected:
    MapTest();
    ~MapTest() override;

    // Writes `bytes` under the game folder (folders created).
    void Write(const std::string &name, const std::vector<uint8_t> &bytes);
    // System database type 0 with one datum per entry (datum n describes map n).
    void SetMapEntries(const std::vector<MapEntry> &entries);
    // A map file at "MapData/<name>" and its entry as map `number`.
    void AddMap(int32_t number, const MapContents &contents, const MapFileOptions &options = {}, MapEntry entry = {});
    FakeMapEvent &EventAt(Game_Map &map, size_t index) { return static_cast<FakeMapEvent &>(*map.events[index]); }

    TempFolder folder;
    ErrorBoxRecorder recorder;
    std::vector<MapEntry> entries;

private:
    const std::string savedDataFolder = DataFolder;
    const std::string savedGameFolder = GameFolder;
    const int32_t savedUtf8 = DataFileUtf8;
    const int32_t savedLanguage = GameLanguage;
    const int32_t savedScene = SceneIndex;
    const int32_t savedTileSize = TileSize;
    const int32_t savedScreenWidth = ScreenWidth;
    const int32_t savedScreenHeight = ScreenHeight;
    const int32_t savedFrameFactor = FrameFactor;
    std::vector<DatabaseTypeData> savedTypes = SystemDatabase.types;
    std::vector<DatabaseTypeDef> savedDefinitions = SystemDatabase.definitions;
    SystemStateFields savedState = GlobalSystemState;
    const MapEventMaker savedMaker = MakeMapEvent;
};

// Tile sets whose flag list is given; index 0 the empty chip.
TileSetDef TileSetWithFlags(std::vector<int32_t> flags, std::vector<uint8_t> tags = {});
