// Allocation throughput of the traced heap against the C library's malloc on
// the same random alloc/free sequences, first on one thread, then while a
// second thread lives (as the player's loader and sound threads always do).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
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

// A thread that allocates once through both allocators and then waits, alive,
// until the program ends. Once it has come, neither allocator can take the
// short ways of a process with one thread.
class SecondThread {
public:
    static void Start() { static SecondThread thread; }

private:
    SecondThread()
        : thread([this] {
              MemFree(MemAlloc(64, __FILE__, __LINE__));
              std::free(std::malloc(64));
              std::unique_lock<std::mutex> hold(lock);
              started = true;
              wake.notify_all();
              wake.wait(hold, [this] { return stopping; });
          }) {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return started; });
    }
    ~SecondThread() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    std::mutex lock;
    std::condition_variable wake;
    bool started = false;
    bool stopping = false;
    std::thread thread;
};

template <void (*Run)(benchmark::State &)> void WithSecondThread(benchmark::State &state) {
    SecondThread::Start();
    Run(state);
}

BENCHMARK_TEMPLATE(SmallBlocks, TracedAllocator);
BENCHMARK_TEMPLATE(SmallBlocks, MallocAllocator);
BENCHMARK_TEMPLATE(MixedBlocks, TracedAllocator);
BENCHMARK_TEMPLATE(MixedBlocks, MallocAllocator);
BENCHMARK_TEMPLATE(GrowingBuffer, TracedAllocator);
BENCHMARK_TEMPLATE(GrowingBuffer, MallocAllocator);
// These run last: the second thread stays until the program ends.
BENCHMARK_TEMPLATE(WithSecondThread, SmallBlocks<TracedAllocator>)->Name("SmallBlocksSecondThread<TracedAllocator>");
BENCHMARK_TEMPLATE(WithSecondThread, SmallBlocks<MallocAllocator>)->Name("SmallBlocksSecondThread<MallocAllocator>");
BENCHMARK_TEMPLATE(WithSecondThread, MixedBlocks<TracedAllocator>)->Name("MixedBlocksSecondThread<TracedAllocator>");
BENCHMARK_TEMPLATE(WithSecondThread, MixedBlocks<MallocAllocator>)->Name("MixedBlocksSecondThread<MallocAllocator>");
BENCHMARK_TEMPLATE(WithSecondThread, GrowingBuffer<TracedAllocator>)
    ->Name("GrowingBufferSecondThread<TracedAllocator>");
BENCHMARK_TEMPLATE(WithSecondThread, GrowingBuffer<MallocAllocator>)
    ->Name("GrowingBufferSecondThread<MallocAllocator>");

} // namespace
