// The map's answers in the variables' and the interpreter's service tables.
#include <algorithm>

#include "game/data/game_services.h"
#include "game/interpreter/interpreter_services.h"
#include "game/map/character_variables.h"
#include "game/map/game_map.h"

namespace {

class MapGameServices : public GameServices {
public:
    int32_t CurrentMapNumber() override { return GameMap.mapNumber; }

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

    VariableCharacter *PartyMember(int32_t k) override {
        if (k == 0) {
            return View(heroView, HeroCharacter);
        }
        if (k >= 1 && static_cast<size_t>(k) <= FollowerCharacters.size()) {
            return View(followerViews[static_cast<size_t>(k) - 1], FollowerCharacters[static_cast<size_t>(k) - 1]);
        }
        return nullptr;
    }

    int32_t FollowerCount() override {
        return static_cast<int32_t>(
            std::count_if(FollowerCharacters.begin(), FollowerCharacters.end(), [](auto *c) { return c != nullptr; }));
    }

    bool HeroMoving() override { return HeroCharacter != nullptr && HeroCharacter->IsMoving(); }

    MapScrollState MapScroll() override {
        MapScrollState state;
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

class MapInterpreterServices : public InterpreterServices {
public:
    void SetMapRefreshNeeded() override { GameMap.refreshRequested = true; }

    void RefreshMapIfNeeded() override {
        if (GameMap.refreshRequested) {
            GameMap.Start();
        }
    }

    bool MapScrolling() override { return GameMap.Scrolling(); }
};

MapGameServices MapVariableServices;
MapInterpreterServices MapCommandServices;

} // namespace

void InstallMapServices() {
    SetGameServices(&MapVariableServices);
    SetInterpreterServices(&MapCommandServices);
}
