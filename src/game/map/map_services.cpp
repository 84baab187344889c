// The map's service objects and their installation.
#include "game/map/map_services.h"

#include "game/data/system_state.h"
#include "game/map/background_layer.h"
#include "game/map/character_effects.h"
#include "game/map/game_player.h"
#include "game/map/map_readings.h"
#include "game/map/map_sound.h"
#include "game/map/map_string_queries.h"

namespace {

// The map's event with an id, or null.
Game_Event *MapEventById(int32_t id) {
    // A negative index, or one past the live event list, gives null instead of reading outside the
    // list.
    const int32_t index = GameMap.definition.FindEventIndex(id);
    if (index < 0 || static_cast<size_t>(index) >= GameMap.events.size()) {
        return nullptr;
    }
    return AsGameEvent(GameMap.events[static_cast<size_t>(index)].get());
}

} // namespace

void MapGameServices::ReloadFog() {
    // Only a loaded map (map number not negative) reloads its fog; otherwise nothing happens.
    if (GameMap.mapNumber >= 0) {
        LoadFog();
    }
}

void MapGameServices::ReloadPanorama() {
    if (GameMap.mapNumber >= 0) {
        LoadPanorama();
    }
}

// A page at or past the page count fails. A non-negative page copies that page's commands. A
// negative page copies the event's current commands, after refreshing the event first when asked.
bool MapInterpreterServices::MapEventPageList(int32_t id, int32_t page, bool refresh, std::vector<EventCommand> *list) {
    Game_Event *event = MapEventById(id);
    if (event == nullptr || page >= static_cast<int32_t>(event->definition.pages.size())) {
        return false;
    }
    if (page >= 0) {
        *list = event->definition.pages[static_cast<size_t>(page)].commands;
        return true;
    }
    if (refresh) {
        event->Refresh(false);
    }
    *list = event->commands;
    return true;
}

void MapInterpreterServices::RequestMapEventStart(int32_t id) {
    if (Game_Event *event = MapEventById(id)) {
        event->RequestStart();
    }
}

bool MapInterpreterServices::EraseMapEvent(int32_t id, int32_t frames) {
    Game_Event *event = MapEventById(id);
    if (event == nullptr) {
        return false;
    }
    // The countdown and the starting opacity are recorded together, so the fade starts from the
    // opacity the event has now. Zero frames hides the event at once.
    event->eraseStartOpacity = event->opacity;
    event->eraseFramesLeft = frames;
    event->eraseFrames = frames;
    if (frames == 0) {
        event->opacity = 0;
    }
    return true;
}

int32_t MapInterpreterServices::CharacterInformation(VariableCharacter *character, int32_t id, int32_t n) {
    Game_Character *body = MapCharacterOf(character, id);
    // -1 when the character code names no body on the map.
    return body != nullptr ? ReadCharacterInformation(*body, n) : -1;
}

int32_t MapInterpreterServices::MapPositionInformation(int32_t n, int32_t x, int32_t y, bool halfTile) {
    // With no map loaded, every question reads 0.
    return GameMap.mapNumber >= 0 ? ReadMapPositionInformation(n, x, y, halfTile) : 0;
}

void InstallMapServices() {
    // The hero camera hook moves the camera only when the hero is a Game_Player; for any other
    // character it does nothing.
    MakeMapEvent = MakeGameEvent;
    CharacterWorld.setupMoveRoute = SetupMoveRoute;
    CharacterWorld.updateForcedMoveRoute = UpdateForcedMoveRoute;
    CharacterWorld.heroCameraFollow = [](Game_Character &hero, int32_t dx, int32_t dy) {
        if (auto *player = dynamic_cast<Game_Player *>(&hero)) {
            player->FollowCamera(dx, dy);
        }
    };
    InstallMapSound();
    InstallMapStringQueries();
    InstallCharacterEffects();
}
