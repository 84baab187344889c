// The map's part of the player's service tables.
#include <gtest/gtest.h>

#include "game/data/system_state.h"
#include "game/map/background_layer.h"
#include "game/map/game_map.h"
#include "game/map/map_services.h"
#include "support/neutral_services.h"

namespace {

// A write of the fog or panorama number reloads the layer at once while a map
// is loaded, also when the number stays the same (the draw reloads only on a
// change); without a map there is no layer to reload.
TEST(MapServices, FogAndPanoramaWritesReloadWhileAMapIsLoaded) {
    NeutralGameAnswers<MapGameServices> services;
    const auto savedFog = GlobalSystemState.fog;
    const auto savedPanorama = GlobalSystemState.panorama;
    GameMap = Game_Map();
    GlobalSystemState.fog[0] = -1;
    GlobalSystemState.panorama[0] = -1;
    for (BackgroundLayer *layer : {&Fog, &Panorama}) {
        layer->number = -1;
        layer->travelX = 99;
    }
    services.ReloadFog();
    services.ReloadPanorama();
    EXPECT_EQ(Fog.travelX, 99);
    EXPECT_EQ(Panorama.travelX, 99);

    GameMap.mapNumber = 1;
    services.ReloadFog();
    EXPECT_EQ(Fog.travelX, 0);
    EXPECT_EQ(Panorama.travelX, 99);
    services.ReloadPanorama();
    EXPECT_EQ(Panorama.travelX, 0);
    EXPECT_EQ(Fog.number, -1);

    GameMap = Game_Map();
    GlobalSystemState.fog = savedFog;
    GlobalSystemState.panorama = savedPanorama;
}

} // namespace
