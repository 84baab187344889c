// Map events: a character built from the event's definition that shows the
// highest page whose conditions hold, starts by its page's trigger, moves by
// its page's move type and runs a parallel page in its own interpreter.
#pragma once

#include <memory>
#include <vector>

#include "game/map/character_variables.h"
#include "game/map/game_character.h"
#include "game/map/game_map.h"

class EventInterpreter;

// Set by the game shell for the one map update right after a save was loaded:
// page changes then keep the restored graphic and settings.
extern bool MapUpdateAfterLoad;

class Game_Event : public Game_Character {
public:
    Game_Event(int32_t mapNumber, const MapEventDef &definition);
    ~Game_Event() override;

    void Refresh(bool keepPage) override;
    void Update();
    void RequestStart();
    bool IsWalkableEvent() const;
    void CheckTouchFrom(int32_t cellX, int32_t cellY);
    void UpdateTriggers();

    // Steps with the touch check.
    bool EventStep(int32_t direction, bool turnFirst);
    // Automatic moves.
    void AutoMoveRandom();
    void AutoMoveTowardHero();
    void AutoMoveForward();
    void AutoMoveRandomly();
    void AutoMoveApproach();

    int32_t mapNumber;
    std::vector<std::unique_ptr<EventInterpreter>> interpreters;
    int32_t activePage = -1;
    int32_t appliedPage = -1;
    EventPage page;
    int32_t triggerKind = 0;
    bool startRequested = false;
    MapEventDef definition;
    std::vector<EventCommand> commands;
    int32_t eraseFramesLeft = -1;
    int32_t eraseFrames = -1;
    int32_t eraseStartOpacity = 255;

private:
    bool interpreterRunning_ = false;
    std::vector<std::unique_ptr<EventInterpreter>> retired_;

    int32_t ChoosePage() const;
    // Ends the interpreters; one that is running now is kept alive until its
    // frame's pass returns.
    void RetireInterpreters();
    void ApplyPage(int32_t index, bool keepFacing);
    // Extra half tiles of the trigger area: (to each side, above and below).
    void TriggerReach(int32_t *sides, int32_t *rows) const;
    bool HeroInside(int32_t cellX, int32_t cellY, bool touchFromMove) const;
};

// The map's event object over a Game_Event.
class MapEvent : public MapEventObject {
public:
    MapEvent(int32_t mapNumber, const MapEventDef &definition) : event(mapNumber, definition), view(&event) {}
    void Refresh() override { event.Refresh(false); }
    void Update() override { event.Update(); }
    void WriteSave(SaveCursor &cursor) const override { event.WriteSave(cursor); }
    bool ReadSave(SaveCursor &cursor) override { return event.ReadSave(cursor); }
    bool SkipSave(SaveCursor &cursor) override { return Game_Character::SkipSave(cursor); }
    VariableCharacter *Character() override { return &view; }
    Game_Character *Body() override { return &event; }

    Game_Event event;
    CharacterVariableView view;
};

// The Game_Event behind a map event object, or null.
Game_Event *AsGameEvent(MapEventObject *object);
// Makes the map build Game_Event objects.
std::unique_ptr<MapEventObject> MakeGameEvent(int32_t mapNumber, const MapEventDef *definition);

// Move routes: checks of a route given to a character, and the executors of
// page routes and command routes (one call each).
void SetupMoveRoute(Game_Character &character);
void UpdatePageMoveRoute(Game_Event &event);
void UpdateForcedMoveRoute(Game_Character &character);
