// The map's service objects and their installation.
#include "game/map/map_services.h"

#include "game/map/character_effects.h"
#include "game/map/game_player.h"
#include "game/map/map_sound.h"
#include "game/map/map_string_queries.h"

namespace {

MapGameServices MapVariableServices;
MapInterpreterServices MapCommandServices;

} // namespace

void InstallMapServices() {
    MakeMapEvent = MakeGameEvent;
    CharacterWorld.setupMoveRoute = SetupMoveRoute;
    CharacterWorld.updateForcedMoveRoute = UpdateForcedMoveRoute;
    CharacterWorld.heroCameraFollow = [](Game_Character &hero, int32_t dx, int32_t dy) {
        if (auto *player = dynamic_cast<Game_Player *>(&hero)) {
            player->FollowCamera(dx, dy);
        }
    };
    SetGameServices(&MapVariableServices);
    InstallMapSound();
    InstallMapStringQueries();
    InstallCharacterEffects();
    SetInterpreterServices(&MapCommandServices);
}
