// Every benchmark program measures the player as it runs: its service tables
// are installed before the benchmarks start.
#include "game/scene/player_services.h"

namespace {

struct PlayerServicesAtStart {
    PlayerServicesAtStart() { InstallPlayerServices(); }
};
const PlayerServicesAtStart installed;

} // namespace
