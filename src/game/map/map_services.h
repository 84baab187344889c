// The map's answers in the variables' and the interpreter's service tables:
// map events, the hero and followers as variable codes see them, the map's
// scroll and refresh, started events and route waits. InstallMapServices
// installs them; a combined services class may derive from them instead.
#pragma once

#include <algorithm>
#include <array>

#include "game/data/game_services.h"
#include "game/data/layer_drawing.h"
#include "game/interpreter/interpreter_services.h"
#include "game/map/character_variables.h"
#include "game/map/game_event.h"
#include "game/map/game_map.h"
#include "game/shell/download.h"

// Answers the variable service questions from the global map state. Returned VariableCharacter
// pointers point into this object's views, so an answer lives only until its view slot is attached
// again.
class MapGameServices : public GameServices {
public:
    int32_t CurrentMapNumber() override { return GameMap.mapNumber; }
    DownloadReadings Download() override { return GetDownloadReadings(); }
    void AbortDownload() override { ::AbortDownload(); }

    // An event that has its own Character() is returned as it is. Otherwise the ring moves to the
    // next of its eight slots and attaches it to the event's body, so an answer survives seven
    // more such calls. The slot advances even when the body is null and null is returned.
    VariableCharacter *FindMapEvent(int32_t id) override {
        const int32_t index = GameMap.definition.FindEventIndex(id);
        if (index < 0 || static_cast<size_t>(index) >= GameMap.events.size()) {
            return nullptr;
        }
        MapEventObject &event = *GameMap.events[static_cast<size_t>(index)];
        if (VariableCharacter *character = event.Character()) {
            return character;
        }
        nextEventView = (nextEventView + 1) % eventViews.size();
        return View(eventViews[nextEventView], event.Body());
    }

    // k 0 is the hero; k 1 and up reads follower slot k-1, so k 1 is slot 0. Any other k gives
    // null, and so does an empty slot.
    VariableCharacter *PartyMember(int32_t k) override {
        if (k == 0) {
            return View(heroView, HeroCharacter);
        }
        if (k >= 1 && static_cast<size_t>(k) <= FollowerCharacters.size()) {
            return View(followerViews[static_cast<size_t>(k) - 1], FollowerCharacters[static_cast<size_t>(k) - 1]);
        }
        return nullptr;
    }

    // Counts only the occupied follower slots, not the size of the follower array.
    int32_t FollowerCount() override {
        return static_cast<int32_t>(
            std::count_if(FollowerCharacters.begin(), FollowerCharacters.end(), [](auto *c) { return c != nullptr; }));
    }

    bool HeroMoving() override { return HeroCharacter != nullptr && HeroCharacter->IsMoving(); }

    MapScrollState MapScroll() override {
        MapScrollState state;
        // With no map loaded, loaded is false, but the size, loop and scroll fields are still
        // filled in from GameMap.
        state.loaded = GameMap.mapNumber >= 0;
        state.width = GameMap.GetWidth();
        state.height = GameMap.GetHeight();
        state.loopX = GameMap.loopX;
        state.loopY = GameMap.loopY;
        state.scrollX = GameMap.scrollX;
        state.scrollY = GameMap.scrollY;
        return state;
    }

    void SetMapScroll(int32_t x, int32_t y) override {
        GameMap.scrollX = x;
        GameMap.scrollY = y;
    }

    // The screen effects filter the effect graph in place.
    void FilterHsb(int32_t graph, int32_t hueMode, int32_t hue, int32_t saturation, int32_t brightness) override {
        layer_drawing::FilterGraphHsb(graph, hueMode, hue, saturation, brightness);
    }
    void FilterBlur(int32_t graph, int32_t width, int32_t strength) override {
        layer_drawing::FilterGraphBlur(graph, width, strength);
    }

private:
    // A view over the character, or null without one. Event views come from a
    // ring, so an answer stays valid through the next seven event questions.
    static VariableCharacter *View(CharacterVariableView &view, Game_Character *character) {
        if (character == nullptr) {
            return nullptr;
        }
        view.Attach(character);
        return &view;
    }

    std::array<CharacterVariableView, 8> eventViews;
    size_t nextEventView = 0;
    CharacterVariableView heroView;
    std::array<CharacterVariableView, 5> followerViews;
};

// Answers the interpreter's questions about map refresh, started events, facing and route waits
// from GameMap and the hero and follower characters.
class MapInterpreterServices : public InterpreterServices {
public:
    void SetMapRefreshNeeded() override { GameMap.refreshRequested = true; }

    void RefreshMapIfNeeded() override {
        // Start runs only after SetMapRefreshNeeded, or a route command, has set the request.
        if (GameMap.refreshRequested) {
            GameMap.Start();
        }
    }

    bool MapScrolling() override { return GameMap.Scrolling(); }

    // Events are scanned in list order, and the first one is taken that has a start requested and
    // eraseFrames of -1. For a trigger kind other than 1 the request is cleared, and the event
    // turns toward the hero once while its old facing is saved. With kind 1 the request stays set,
    // so the same event comes back on the next call.
    bool TakeStartedMapEvent(int32_t *eventId, std::vector<EventCommand> *list) override {
        for (auto &object : GameMap.events) {
            Game_Event *event = AsGameEvent(object.get());
            if (event == nullptr || !event->startRequested || event->eraseFrames != -1) {
                continue;
            }
            if (event->triggerKind != 1) {
                event->startRequested = false;
                if (!event->facingSaved) {
                    event->savedFacing = event->direction;
                    event->TurnTowardHero();
                    event->facingSaved = true;
                }
            }
            *eventId = event->id;
            *list = event->commands;
            return true;
        }
        return false;
    }

    void RestoreMapEventFacing(int32_t id) override {
        const int32_t index = GameMap.definition.FindEventIndex(id);
        if (index < 0 || static_cast<size_t>(index) >= GameMap.events.size()) {
            return;
        }
        Game_Character *event = GameMap.events[static_cast<size_t>(index)]->Body();
        // The flag is cleared even when the direction is left alone (direction fixed, or saved
        // facing 0), so a second call does nothing.
        if (event == nullptr || !event->facingSaved) {
            return;
        }
        event->facingSaved = false;
        if (!event->directionFixed && event->savedFacing != 0) {
            event->direction = static_cast<int16_t>(event->savedFacing);
        }
    }

    bool ForcedRouteRunning(VariableCharacter *character) override {
        // Only CharacterVariableView answers can be checked; any other VariableCharacter, or a
        // detached view, reads as not running.
        const auto *view = dynamic_cast<CharacterVariableView *>(character);
        return view != nullptr && view->Attached() != nullptr && view->Attached()->routeRunning;
    }

    bool AnyForcedRouteRunning() override {
        // Checks the events first, then the hero, then the followers, and stops at the first
        // running route.
        for (auto &object : GameMap.events) {
            const Game_Character *body = object->Body();
            if (body != nullptr && body->routeRunning) {
                return true;
            }
        }
        if (HeroCharacter != nullptr && HeroCharacter->routeRunning) {
            return true;
        }
        return std::any_of(FollowerCharacters.begin(), FollowerCharacters.end(),
                           [](const Game_Character *c) { return c != nullptr && c->routeRunning; });
    }
};
