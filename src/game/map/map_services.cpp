// The map's answers in the variables' and the interpreter's service tables.
#include "game/data/game_services.h"
#include "game/interpreter/interpreter_services.h"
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
        return GameMap.events[static_cast<size_t>(index)]->Character();
    }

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
