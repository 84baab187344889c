// The chip-fill command's work on a 500 x 500 map filled whole with an
// autotile: the fill and the pattern rebuild on its border.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "game/interpreter/commands.h"
#include "game/map/game_map.h"

namespace {

void BM_FillWholeMapWithAutotile(benchmark::State &state) {
    Game_Map map;
    map.definition.header.width = 500;
    map.definition.header.height = 500;
    map.definition.ResizeLayers();
    map.tileFlags.assign(64, 0);
    for (auto _ : state) {
        for (auto &column : map.definition.layers[0]) {
            std::fill(column.begin(), column.end(), 0); // base tiles, so every fill changes the layer
        }
        FillMapChips(map, 0, 0, 0, 500, 500, 5);
        benchmark::DoNotOptimize(map.definition.layers[0][250][250]);
    }
    state.SetItemsProcessed(state.iterations() * 500 * 500);
}
BENCHMARK(BM_FillWholeMapWithAutotile)->Unit(benchmark::kMicrosecond);

// The reset alone, to take off the figure above.
void BM_ResetLayerOnly(benchmark::State &state) {
    Game_Map map;
    map.definition.header.width = 500;
    map.definition.header.height = 500;
    map.definition.ResizeLayers();
    for (auto _ : state) {
        for (auto &column : map.definition.layers[0]) {
            std::fill(column.begin(), column.end(), 0);
        }
        benchmark::DoNotOptimize(map.definition.layers[0][250][250]);
    }
}
BENCHMARK(BM_ResetLayerOnly)->Unit(benchmark::kMicrosecond);

} // namespace
