// The handle check runs on every call that takes a handle; creation and
// deletion run for every loaded resource.
#include <benchmark/benchmark.h>

#include <vector>

#include "rezov/base/handle.h"

namespace {

struct BenchBlock {
    HandleHeader header;
    int value;
};

constexpr int kBenchType = 31;

void BM_CheckHandle(benchmark::State &state) {
    InitHandleType(kBenchType, sizeof(BenchBlock), 4096, nullptr, nullptr, nullptr, u"Bench");
    std::vector<DxHandleValue> handles;
    for (int i = 0; i < 1024; ++i) {
        handles.push_back(AddHandle(kBenchType, 0, -1));
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CheckHandle(kBenchType, handles[i++ & 1023]));
    }
    TermHandleType(kBenchType);
}
BENCHMARK(BM_CheckHandle);

void BM_AddAndDeleteHandle(benchmark::State &state) {
    InitHandleType(kBenchType, sizeof(BenchBlock), 4096, nullptr, nullptr, nullptr, u"Bench");
    // A table that already holds handles, so slots come from the highest/lowest rule.
    std::vector<DxHandleValue> handles;
    for (int i = 0; i < 1024; ++i) {
        handles.push_back(AddHandle(kBenchType, 0, -1));
    }
    for (auto _ : state) {
        DxHandleValue handle = AddHandle(kBenchType, 0, -1);
        DeleteHandle(handle, 0, 0);
    }
    TermHandleType(kBenchType);
}
BENCHMARK(BM_AddAndDeleteHandle);

void BM_DeferredDeletePass(benchmark::State &state) {
    InitHandleType(kBenchType, sizeof(BenchBlock), 4096, nullptr, nullptr, nullptr, u"Bench");
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            DeleteHandle(AddHandle(kBenchType, 0, -1), 1, 0);
        }
        ProcessDeferredHandleDeletes(1);
    }
    TermHandleType(kBenchType);
}
BENCHMARK(BM_DeferredDeletePass);

} // namespace
