// A fixture for character tests: the running map replaced by an open map of
// plain ground, map events that are bare characters, a hero, and the Game.dat
// settings, tile size and frame factor restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "game/data/game_basic_info.h"
#include "game/data/system_state.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"
#include "game/shell/runtime_values.h"
#include "support/error_box_recorder.h"
#include "support/fake_game_services.h"

// A map event that is only its character.
class CharacterEvent : public MapEventObject {
public:
    void Refresh() override {}
    void Update() override {}
    void WriteSave(SaveCursor &cursor) const override { body.WriteSave(cursor); }
    bool ReadSave(SaveCursor &cursor) override { return body.ReadSave(cursor); }
    bool SkipSave(SaveCursor &cursor) override { return Game_Character::SkipSave(cursor); }
    VariableCharacter *Character() override { return nullptr; }
    Game_Character *Body() override { return &body; }
    Game_Character body;
};

class CharacterTest : public testing::Test {
protected:
    CharacterTest() {
        TileSize = 32;
        ScreenWidth = 640;
        ScreenHeight = 480;
        FrameFactor = 1;
        GameInfo.SetDefaults();
        static_cast<SystemStateFields &>(GlobalSystemState) = SystemStateFields{};
        AnimationWaits = {0, 6, 10, 16, 24, 60, 84};
        AnimationWaitsAdjusted = false;
        MakeOpenMap(20, 15);
        hero.isHero = true;
        hero.id = -2;
        HeroCharacter = &hero;
    }
    ~CharacterTest() override {
        GameMap = std::move(savedMap);
        GameInfo = savedInfo;
        TileSize = savedTileSize;
        ScreenWidth = savedScreenWidth;
        ScreenHeight = savedScreenHeight;
        FrameFactor = savedFrameFactor;
        static_cast<SystemStateFields &>(GlobalSystemState) = savedState;
        HeroCharacter = nullptr;
        CharacterWorld = savedHooks;
        MakeMapEvent = savedMaker;
        AnimationWaits = {0, 6, 10, 16, 24, 60, 84};
        AnimationWaitsAdjusted = false;
    }

    // An open map of plain ground (every flag 0).
    void MakeOpenMap(int32_t width, int32_t height) {
        GameMap = Game_Map();
        GameMap.mapNumber = 1;
        GameMap.definition.header.width = width;
        GameMap.definition.header.height = height;
        GameMap.definition.ResizeLayers();
        for (auto &column : GameMap.definition.layers[0]) {
            std::fill(column.begin(), column.end(), 0); // base tile 0: index 32
        }
        GameMap.tileFlags.assign(40, 0);
        GameMap.tileFlags[33] = 0x0F;
    }

    // A wall on layer 1 at tile (x, y).
    void Wall(int32_t x, int32_t y) {
        GameMap.definition.layers[1][static_cast<size_t>(x)][static_cast<size_t>(y)] = 1;
    }

    // A map event at (x, y) half tiles.
    Game_Character &AddEvent(int32_t id, int32_t x, int32_t y, const std::string &graphic) {
        auto event = std::make_unique<CharacterEvent>();
        event->body.id = id;
        event->body.x = x;
        event->body.y = y;
        event->body.graphicName = graphic;
        MapEventDef definition;
        definition.id = id;
        GameMap.definition.events.push_back(definition);
        Game_Character &body = event->body;
        GameMap.events.push_back(std::move(event));
        return body;
    }

    Game_Character hero;
    FakeGameServices services;
    ErrorBoxRecorder recorder;

private:
    Game_Map savedMap = std::move(GameMap);
    GameBasicInfo savedInfo = GameInfo;
    const int32_t savedTileSize = TileSize;
    const int32_t savedScreenWidth = ScreenWidth;
    const int32_t savedScreenHeight = ScreenHeight;
    const int32_t savedFrameFactor = FrameFactor;
    SystemStateFields savedState = GlobalSystemState;
    const CharacterHooks savedHooks = CharacterWorld;
    const MapEventMaker savedMaker = MakeMapEvent;
};
