// The picture list search against std::lower_bound over the same IDs, and a
// save and a read of 1,000 pictures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "game/data/save_cursor.h"
#include "game/screen/picture_list.h"

namespace {

// Ten thousand pictures give IDs from 1 up to 29998, in steps of 3.
constexpr int kPictures = 10000;

// IDs 1, 4, 7, ... and keys drawn over the whole range and a little beyond.
struct SearchSet {
    // The list and `ids` hold the same IDs in the same ascending order, so both searches work over
    // identical data.
    Game_PictureList list;
    std::vector<int32_t> ids;
    std::vector<int32_t> keys;
    SearchSet() {
        for (int i = 0; i < kPictures; ++i) {
            // For example, i = 2 gives ID 7, so two keys in three fall between IDs.
            ids.push_back(i * 3 + 1);
            list.pictures.emplace_back().id = ids.back();
        }
        // Called only once every picture has its ID and before any search.
        list.RebuildIndex();
        // The fixed seed gives both benchmarks the same keys in the same order on every run.
        std::mt19937 random(12345);
        // The range -10 to 30010 also makes keys below the first ID and above the last.
        std::uniform_int_distribution<int32_t> pick(-10, kPictures * 3 + 10);
        for (int i = 0; i < 4096; ++i) {
            keys.push_back(pick(random));
        }
    }
};

const SearchSet &Searches() {
    static const SearchSet set;
    return set;
}

void PictureListLowerBound(benchmark::State &state) {
    const SearchSet &set = Searches();
    size_t k = 0;
    for (auto _ : state) {
        // Masking with 4095 cycles through the 4096 keys; for example, k = 4096 picks key 0.
        benchmark::DoNotOptimize(set.list.LowerBound(set.keys[k++ & 4095]));
    }
}
BENCHMARK(PictureListLowerBound);

void StdLowerBoundOnIds(benchmark::State &state) {
    const SearchSet &set = Searches();
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::lower_bound(set.ids.begin(), set.ids.end(), set.keys[k++ & 4095]));
    }
}
BENCHMARK(StdLowerBoundOnIds);

Game_PictureList ThousandPictures() {
    Game_PictureList list;
    for (int i = 0; i < 1000; ++i) {
        Game_Picture &p = list.pictures.emplace_back();
        p.id = i + 1;
        p.fileName = "picture/image_" + std::to_string(i) + ".png";
        p.x = i * 1.5;
        p.opacity = 255;
        p.filterOps = {{2, 10, 0, 0, 0}};
    }
    list.RebuildIndex();
    return list;
}

void PictureListSave1000(benchmark::State &state) {
    // The list is built once, outside the timed loop.
    const Game_PictureList list = ThousandPictures();
    for (auto _ : state) {
        SaveCursor measure;
        measure.measureOnly = true;
        // This measure-only pass leaves `position` at the size that is then reserved, so the real
        // write into `cursor` need not regrow its buffer.
        list.WriteSave(measure);
        SaveCursor cursor;
        cursor.buffer.reserve(measure.position);
        list.WriteSave(cursor);
        benchmark::DoNotOptimize(cursor.buffer.data());
    }
}
BENCHMARK(PictureListSave1000)->Unit(benchmark::kMicrosecond);

void PictureListRead1000(benchmark::State &state) {
    SaveCursor written;
    // The bytes are written once; each iteration reads a fresh copy through a new cursor.
    ThousandPictures().WriteSave(written);
    for (auto _ : state) {
        SaveCursor cursor;
        cursor.buffer = written.buffer;
        Game_PictureList list;
        benchmark::DoNotOptimize(list.ReadSave(cursor, false));
    }
}
BENCHMARK(PictureListRead1000)->Unit(benchmark::kMicrosecond);

} // namespace
