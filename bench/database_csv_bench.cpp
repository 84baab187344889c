// CSV export and import of a 10,000-datum type of 20 items (10 numbers, 10
// texts), against writing and reading the same cells one by one through the
// database's own calls: the floor a CSV transfer is measured against.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/data/database.h"

namespace {

constexpr int32_t kData = 10000;
constexpr int32_t kItems = 20;

Database SampleDatabase() {
    Database database;
    database.kind = kChangeableDatabase;
    // Creates types[0] and definitions[0], which the two references below need.
    database.SetTypeCount(1);
    DatabaseTypeData &type = database.types[0];
    DatabaseTypeDef &definition = database.definitions[0];
    type.itemKinds.clear();
    definition.itemNames.clear();
    for (int32_t i = 0; i < kItems; ++i) {
        // Even items are number items and odd items are text items, each kind counted by i / 2: i
        // = 0 gives number 0, i = 1 gives text 0, and i = 2 gives number 1. That makes ten items
        // of each kind.
        type.itemKinds.push_back(i % 2 == 0 ? kNumberItemKind + i / 2 : kStringItemKind + i / 2);
        definition.itemNames.push_back("item " + std::to_string(i));
    }
    definition.itemDefaults.assign(kItems, 0);
    // The 10,000 data are sized only after the item kinds, names and defaults exist.
    database.SetDataCount(0, kData);
    for (int32_t d = 0; d < kData; ++d) {
        for (int32_t i = 0; i < kItems; ++i) {
            if (i % 2 == 0) {
                // Values go negative: d = 2, i = 4 gives 74 - 4004 = -3930.
                database.SetNumber(0, d, i, d * 37 - i * 1001);
            } else {
                // For example, d = 2, i = 3 gives "text of datum 2, item 3".
                database.SetText(0, d, i, "text of datum " + std::to_string(d) + ", item " + std::to_string(i));
            }
        }
    }
    return database;
}

const Database &Sample() {
    // A function-local static is built once on the first call and shared by every benchmark. The
    // benchmarks that write make their own copy, so this one stays as built.
    static const Database database = SampleDatabase();
    return database;
}

std::string CsvPath() {
    // Every export and import in this file uses this one fixed file name in the temp folder, so
    // each run overwrites it.
    return (std::filesystem::temp_directory_path() / "vesk_database_csv_bench.csv").string();
}

void BM_CsvExport(benchmark::State &state) {
    const Database &database = Sample();
    const std::string path = CsvPath();
    for (auto _ : state) {
        benchmark::DoNotOptimize(database.ExportCsv(path, 0, 0, kData));
    }
    // Counts cells: 10,000 data × 20 items = 200,000 per iteration.
    state.SetItemsProcessed(state.iterations() * kData * kItems);
}
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond);

void BM_CsvImport(benchmark::State &state) {
    // The database is copied because the import writes into it.
    Database database = Sample();
    const std::string path = CsvPath();
    // The export runs once before the loop so that the file exists; each iteration then imports
    // the same text.
    database.ExportCsv(path, 0, 0, kData);
    for (auto _ : state) {
        benchmark::DoNotOptimize(database.ImportCsv(path, 0, 0, kData, true));
    }
    state.SetItemsProcessed(state.iterations() * kData * kItems);
}
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond);

// The parse alone, on the text in memory.
void BM_CsvParse(benchmark::State &state) {
    Database database = Sample();
    // The text is built outside the loop, so only parsing is timed.
    const std::string text = database.BuildCsvText(0, 0, kData);
    for (auto _ : state) {
        benchmark::DoNotOptimize(database.ParseCsvText(text, 0, 0, kData, true));
    }
    state.SetItemsProcessed(state.iterations() * kData * kItems);
}
BENCHMARK(BM_CsvParse)->Unit(benchmark::kMillisecond);

// The same cells written with SetNumber and SetText, from values already at hand.
void BM_DirectWrites(benchmark::State &state) {
    Database database = Sample();
    // The texts are gathered once, in the order the loop writes the odd items (10 per datum,
    // 100,000 in all), so that building strings stays out of the timing.
    std::vector<std::string> texts;
    for (int32_t d = 0; d < kData; ++d) {
        for (int32_t i = 1; i < kItems; i += 2) {
            texts.push_back(database.GetText(0, d, i));
        }
    }
    for (auto _ : state) {
        // Reset on every iteration, so texts[t] always pairs with the same datum and item.
        size_t t = 0;
        for (int32_t d = 0; d < kData; ++d) {
            for (int32_t i = 0; i < kItems; ++i) {
                if (i % 2 == 0) {
                    database.SetNumber(0, d, i, d * 37 - i * 1001);
                } else {
                    database.SetText(0, d, i, texts[t++]);
                }
            }
        }
        // Makes the writes count as visible, so that they cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kData * kItems);
}
BENCHMARK(BM_DirectWrites)->Unit(benchmark::kMillisecond);

// The same cells read with GetNumber and GetText.
void BM_DirectReads(benchmark::State &state) {
    // A reference with no copy, since this benchmark only reads.
    const Database &database = Sample();
    for (auto _ : state) {
        int64_t sum = 0;
        size_t bytes = 0;
        for (int32_t d = 0; d < kData; ++d) {
            for (int32_t i = 0; i < kItems; ++i) {
                if (i % 2 == 0) {
                    sum += database.GetNumber(0, d, i);
                } else {
                    bytes += database.GetText(0, d, i).size();
                }
            }
        }
        // Passing the totals on keeps the reads from being optimized away.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kData * kItems);
}
BENCHMARK(BM_DirectReads)->Unit(benchmark::kMillisecond);

} // namespace
