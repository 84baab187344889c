// Streaming through the ring in pieces that do not divide its capacity, as the
// sound stream players do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rezov/base/ring_buffer.h"

static void BM_RingBufferStream(benchmark::State &state) {
    const auto piece = static_cast<int32_t>(state.range(0));
    std::vector<uint8_t> in(static_cast<size_t>(piece), 0x5A);
    std::vector<uint8_t> out(static_cast<size_t>(piece));
    RingBuffer ring;
    InitRingBuffer(&ring);
    WriteRingBuffer(&ring, in.data(), piece / 3); // keep reads and writes out of step
    for (auto _ : state) {
        WriteRingBuffer(&ring, in.data(), piece);
        ReadRingBuffer(&ring, out.data(), piece, 0);
        benchmark::DoNotOptimize(out.data());
    }
    TermRingBuffer(&ring);
    state.SetBytesProcessed(state.iterations() * piece);
}
BENCHMARK(BM_RingBufferStream)->Arg(1000)->Arg(4096)->Arg(65536);
