// The map's per-step and per-frame paths: the movement passability test over
// three layers, the frame update of a map with a running scroll, shake and
// zoom (without and with events), and a character's step and movement update.
#include <benchmark/benchmark.h>

#include "game/map/game_character.h"
#include "game/map/game_event.h"
#include "game/map/game_map.h"

namespace {

Game_Map BenchMap() {
    Game_Map map;
    map.mapNumber = 1;
    map.definition.header.width = 100;
    map.definition.header.height = 100;
    map.definition.ResizeLayers();
    for (int32_t x = 0; x < 100; ++x) {
        for (int32_t y = 0; y < 100; ++y) {
            map.definition.layers[0][static_cast<size_t>(x)][static_cast<size_t>(y)] = (x * 7 + y) % 40;
            if ((x + y) % 5 == 0) {
                map.definition.layers[2][static_cast<size_t>(x)][static_cast<size_t>(y)] = 40;
            }
        }
    }
    map.tileFlags.assign(80, 0);
    for (size_t i = 32; i < map.tileFlags.size(); i += 3) {
        map.tileFlags[i] = 0x04;
    }
    map.tileFlags[72] = 0x200;
    map.tileFlags[35] = 0x28;
    return map;
}

void IsPassable(benchmark::State &state) {
    const Game_Map map = BenchMap();
    const int32_t directions[] = {2, 4, 6, 8};
    int32_t i = 0;
    for (auto _ : state) {
        const int32_t x = i % 198;
        const int32_t y = (i / 198) % 198;
        const int32_t d = directions[i & 3];
        benchmark::DoNotOptimize(map.IsPassable(x, y, d, 0, 1 + (i & 1), false));
        ++i;
    }
}
BENCHMARK(IsPassable);

void MapFrameUpdate(benchmark::State &state) {
    Game_Map map = BenchMap();
    map.StartShake(2, 2, 1, 99999);
    for (auto _ : state) {
        if (!map.Scrolling()) {
            map.scrollX = 0;
            map.StartScroll(4000, 2000, 3);
        }
        if (map.zoomRemaining == 0) {
            map.StartZoom(10, 20, map.zoom == 100 ? 200 : 100, 60);
        }
        map.Update();
        benchmark::DoNotOptimize(map.scrollX);
    }
}
BENCHMARK(MapFrameUpdate);

// A frame of a map with 50 map events standing on their pages (no
// interpreters): the events' update, triggers and movement.
void MapFrameUpdateWithEvents(benchmark::State &state) {
    Game_Map saved = std::move(GameMap);
    GameMap = BenchMap();
    for (int32_t i = 0; i < 50; ++i) {
        MapEventDef definition;
        definition.id = i;
        definition.x = (i * 7) % 100;
        definition.y = (i * 13) % 100;
        definition.pages[0].graphicName = "e.png";
        definition.pages[0].moveRoute.moveType = 0;
        GameMap.definition.events.push_back(definition);
        GameMap.events.push_back(MakeGameEvent(1, &definition));
    }
    for (auto _ : state) {
        GameMap.Update();
    }
    GameMap = std::move(saved);
}
BENCHMARK(MapFrameUpdateWithEvents);

// One step attempt and one movement update of a character walking to and fro
// on the map above (no events).
void CharacterStepAndUpdate(benchmark::State &state) {
    Game_Map saved = std::move(GameMap);
    GameMap = BenchMap();
    Game_Character walker;
    walker.id = 1;
    walker.moveSpeed = 6;
    walker.SetPosition(20, 20, true);
    int32_t i = 0;
    for (auto _ : state) {
        if (!walker.IsMoving()) {
            walker.MoveInDirection((i++ & 4) != 0 ? 4 : 6, true);
        }
        walker.UpdateMovement();
        benchmark::DoNotOptimize(walker.drawX);
    }
    GameMap = std::move(saved);
}
BENCHMARK(CharacterStepAndUpdate);

} // namespace
