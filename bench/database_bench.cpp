// Database reads by (type, data, item): events read cells, names and texts
// many times a frame through these calls.
#include <benchmark/benchmark.h>

#include "game/data/database.h"

namespace {

// Builds 20 identical types, each with 500 data of 15 numbers and 5 texts; every benchmark reads
// from this one shared layout.
Database SampleDatabase() {
    Database database;
    database.kind = kUserDatabase;
    for (int t = 0; t < 20; ++t) {
        DatabaseTypeData type;
        type.itemKinds.clear();
        for (int i = 0; i < 20; ++i) {
            // Every fourth item is a text item and the others are number items, each kind counted
            // from 0: i = 0 gives text 0, i = 1, 2, 3 give number 0, 1, 2, i = 4 gives text 1, and
            // i = 5 gives number 3 (5 - 1 - 1). That makes 5 text and 15 number items, which
            // matches the sizes assigned to each entry below.
            type.itemKinds.push_back(i % 4 == 0 ? kStringItemKind + i / 4 : kNumberItemKind + i - i / 4 - 1);
        }
        type.data.assign(500, DatabaseEntry{});
        for (DatabaseEntry &entry : type.data) {
            entry.numbers.assign(15, 42);
            entry.strings.assign(5, "name of the datum");
        }
        DatabaseTypeDef definition;
        definition.dataNames.assign(500, "datum");
        definition.itemNames.assign(20, "item");
        definition.itemDefaults.assign(20, 0);
        database.types.push_back(type);
        database.definitions.push_back(definition);
    }
    // Only type 3 gets dataNameSource 1, and that is the type the data-name benchmark reads.
    database.types[3].dataNameSource = 1;
    return database;
}

void BM_DatabaseGetNumber(benchmark::State &state) {
    const Database database = SampleDatabase();
    int32_t data = 0;
    for (auto _ : state) {
        // By the kinds set above, item 5 (5 % 4 != 0) is a number item.
        benchmark::DoNotOptimize(database.GetNumber(7, data, 5));
        // 37 and 500 share no factor, so the index visits all 500 data before it repeats (0, 37,
        // 74, ...).
        data = (data + 37) % 500;
    }
}
BENCHMARK(BM_DatabaseGetNumber);

void BM_DatabaseGetText(benchmark::State &state) {
    const Database database = SampleDatabase();
    int32_t data = 0;
    for (auto _ : state) {
        // Item 4 (4 % 4 == 0) is a text item.
        benchmark::DoNotOptimize(database.GetText(7, data, 4));
        data = (data + 37) % 500;
    }
}
BENCHMARK(BM_DatabaseGetText);

void BM_DatabaseGetDataNameFromStrings(benchmark::State &state) {
    const Database database = SampleDatabase();
    int32_t data = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(database.GetDataName(3, data, 0));
        data = (data + 37) % 500;
    }
}
BENCHMARK(BM_DatabaseGetDataNameFromStrings);

} // namespace
