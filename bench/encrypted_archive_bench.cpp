// Encrypted archive images: the body-table pass runs over whole archives at
// start-up, the AES passes over their table blocks, and the reader asks for
// an archive's tables at every file open.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rezov/file/aes128.h"
#include "rezov/file/encrypted_archive.h"

namespace {

// This fixed key material is passed to both table derivations in this file.
const uint8_t kMaterial[kArchiveKeyMaterialSize] = {41, 138, 235, 76, 173, 14, 111, 208,
                                                    49, 146, 243, 84, 181, 22, 119};
const uint8_t kNoAdjustment[3] = {};

void BM_ApplyArchiveKeyTables(benchmark::State &state) {
    ArchiveKeyTables tables;
    DeriveArchiveBodyTables(kMaterial, "bench", &tables);
    std::vector<uint8_t> data(16 << 20, 0x5A);
    // Argument 0 runs with vectorRuns off and argument 1 with it on.
    const bool vectorRuns = state.range(0) != 0;
    for (auto _ : state) {
        // The same 16 MiB buffer of 0x5A is passed to every iteration.
        ApplyArchiveKeyTablesWith(data.data(), tables, 64, data.size() - 64, 0, vectorRuns);
        benchmark::DoNotOptimize(data.data());
    }
    // Counts 64 bytes fewer at each end: 16,777,216 - 128 = 16,777,088 bytes per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size() - 128));
}
BENCHMARK(BM_ApplyArchiveKeyTables)->Arg(0)->Arg(1);

void BM_AesCtrCrypt(benchmark::State &state) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t counter[16] = {};
    AesCtrContext context;
    // The context is set up once outside the loop, so only the crypt calls are timed over 1 MiB
    // per iteration.
    AesCtrInit(&context, key, counter);
    std::vector<uint8_t> data(1 << 20, 0);
    for (auto _ : state) {
        AesCtrCrypt(&context, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_AesCtrCrypt);

void BM_TableOnlyCachedLookup(benchmark::State &state) {
    const ArchiveKeyTables *tables = nullptr;
    for (auto _ : state) {
        // Every iteration passes identical arguments, and only the table pointer written back is
        // kept.
        DeriveArchiveKeyTables(kArchiveTablesTableOnly, kEncryptedArchiveVersion, kMaterial, kNoAdjustment, nullptr, 0,
                               0, nullptr, &tables);
        benchmark::DoNotOptimize(tables);
    }
}
BENCHMARK(BM_TableOnlyCachedLookup);

void BM_DeriveBodyTables(benchmark::State &state) {
    ArchiveKeyTables tables;
    for (auto _ : state) {
        DeriveArchiveBodyTables(kMaterial, "bench key text", &tables);
        // Keeping one entry of the result stops the derivation from being optimized away.
        benchmark::DoNotOptimize(tables.t0[0]);
    }
}
BENCHMARK(BM_DeriveBodyTables);

} // namespace
