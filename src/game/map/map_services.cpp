// The map's service objects and their installation.
#include "game/map/map_services.h"

namespace {

MapGameServices MapVariableServices;
MapInterpreterServices MapCommandServices;

} // namespace

void InstallMapServices() {
    MakeMapEvent = MakeGameEvent;
    CharacterWorld.setupMoveRoute = SetupMoveRoute;
    CharacterWorld.updateForcedMoveRoute = UpdateForcedMoveRoute;
    SetGameServices(&MapVariableServices);
    SetInterpreterServices(&MapCommandServices);
}
