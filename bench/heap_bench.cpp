// Allocation throughput of the traced heap against the C library's malloc on
// the same random alloc/free sequences.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "rezov/base/memory.h"

namespace {

// A block that lives through the whole run, as some block always does in the
// program: a heap returns a chunk as soon as its last block is freed.
void *const heapAnchor = MemAlloc(16, __FILE__, __LINE__);

struct TracedAllocator {
    static void *Allocate(size_t size) { return MemAlloc(size, __FILE__, __LINE__); }
    static void *Reallocate(void *block, size_t size) { return MemRealloc(block, size, __FILE__, __LINE__); }
    static void Free(void *block) { MemFree(block); }
};

struct MallocAllocator {
    static void *Allocate(size_t size) { return std::malloc(size); }
    static void *Reallocate(void *block, size_t size) { return std::realloc(block, size); }
    static void Free(void *block) { std::free(block); }
};

struct Step {
    uint32_t slot;
    uint32_t size;
};

// A replayable sequence: each step frees what a slot holds and puts a new
// block there. One step in largeEvery (0: none) asks for 64 KiB to 1 MiB.
std::vector<Step> MakeSteps(uint32_t slots, uint32_t smallMax, uint32_t largeEvery) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<uint32_t> slot(0, slots - 1);
    std::uniform_int_distribution<uint32_t> small(1, smallMax);
    std::uniform_int_distribution<uint32_t> large(65536, 1048576);
    std::vector<Step> steps(1 << 16);
    for (size_t i = 0; i < steps.size(); ++i) {
        bool isLarge = largeEvery != 0 && random() % largeEvery == 0;
        steps[i] = {slot(random), isLarge ? large(random) : small(random)};
    }
    return steps;
}

template <typename Allocator> void RunSteps(benchmark::State &state, const std::vector<Step> &steps, uint32_t slots) {
    std::vector<void *> held(slots, nullptr);
    size_t next = 0;
    for (auto _ : state) {
        const Step &step = steps[next];
        next = (next + 1) & (steps.size() - 1);
        Allocator::Free(held[step.slot]);
        auto *block = static_cast<unsigned char *>(Allocator::Allocate(step.size));
        block[0] = 1;
        held[step.slot] = block;
        benchmark::DoNotOptimize(block);
    }
    for (void *block : held) {
        Allocator::Free(block);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Allocator> void SmallBlocks(benchmark::State &state) {
    static const std::vector<Step> steps = MakeSteps(4096, 512, 0);
    RunSteps<Allocator>(state, steps, 4096);
}

template <typename Allocator> void MixedBlocks(benchmark::State &state) {
    static const std::vector<Step> steps = MakeSteps(1024, 4096, 32);
    RunSteps<Allocator>(state, steps, 1024);
}

// A buffer grown step by step to 256 KiB, as text and list builders do.
template <typename Allocator> void GrowingBuffer(benchmark::State &state) {
    for (auto _ : state) {
        void *block = nullptr;
        for (size_t size = 64; size <= 262144; size += size / 2) {
            block = Allocator::Reallocate(block, size);
            static_cast<unsigned char *>(block)[size - 1] = 1;
        }
        benchmark::DoNotOptimize(block);
        Allocator::Free(block);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(SmallBlocks, TracedAllocator);
BENCHMARK_TEMPLATE(SmallBlocks, MallocAllocator);
BENCHMARK_TEMPLATE(MixedBlocks, TracedAllocator);
BENCHMARK_TEMPLATE(MixedBlocks, MallocAllocator);
BENCHMARK_TEMPLATE(GrowingBuffer, TracedAllocator);
BENCHMARK_TEMPLATE(GrowingBuffer, MallocAllocator);

} // namespace
