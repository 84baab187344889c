// The filter framework's pin hand-offs: connecting and disconnecting two
// pins, and passing empty samples from an output pin to an input pin's
// Receive, beside a plain mutex-guarded queue passing the same count.
#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

#include "support/test_filters.h"

using namespace test_filters;

namespace {

// Each timed iteration passes this many samples, so the items-per-second figure is iterations ×
// kSamples.
constexpr int kSamples = 1000;

// Three GUIDs from distinct seeds, used in the same order as the three GUID arguments of each
// OwnedMediaType below.
const GUID kVideo = TestGuid(0x10);
const GUID kRgb = TestGuid(0x20);
const GUID kFormat = TestGuid(0x30);

void BM_ConnectDisconnect(benchmark::State &state) {
    TestFilter source;
    TestFilter sink;
    TestOutputPin *out = source.AddOutput(u"Out");
    TestInputPin *in = sink.AddInput(u"In");
    // The type, with an 88-byte format block of ones, is built once outside the loop, so each
    // iteration times only Connect and the two Disconnects.
    OwnedMediaType type(kVideo, kRgb, kFormat, std::vector<uint8_t>(88, 1));
    for (auto _ : state) {
        // On a failed Connect the run stops with an error instead of timing Disconnect on pins
        // that never connected.
        if (out->Connect(in, type.get()) != S_OK) {
            state.SkipWithError("connect failed");
            break;
        }
        // Each end is disconnected on its own call, output first, so both pins are free before the
        // next Connect.
        out->Disconnect();
        in->Disconnect();
    }
}
BENCHMARK(BM_ConnectDisconnect);

void BM_ReceiveHandOff(benchmark::State &state) {
    TestFilter source;
    TestFilter sink;
    TestOutputPin *out = source.AddOutput(u"Out");
    TestInputPin *in = sink.AddInput(u"In");
    OwnedMediaType type(kVideo, kRgb, kFormat, {1});
    TestAllocator allocator;
    // The || chain stops at the first failure, so a failed Connect never reaches NotifyAllocator
    // or Pause, and the benchmark is skipped before any timing.
    if (out->Connect(in, type.get()) != S_OK || in->NotifyAllocator(&allocator, 0) != S_OK || sink.Pause() != S_OK) {
        state.SkipWithError("set-up failed");
        return;
    }
    // One sample with no data set on it is delivered over and over, so each Deliver measures only
    // the hand-off to Receive.
    TestSample sample;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            benchmark::DoNotOptimize(out->Deliver(&sample));
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    // The sink is stopped before the pins are disconnected, reversing the set-up order.
    sink.Stop();
    out->Disconnect();
    in->Disconnect();
}
BENCHMARK(BM_ReceiveHandOff);

// Baseline on one thread: each sample costs two lock and unlock pairs, one for the push and one
// for the pop.
void BM_MutexQueueHandOff(benchmark::State &state) {
    std::mutex mutex;
    std::deque<D_IMediaSample *> queue;
    TestSample sample;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; ++i) {
            {
                // The enclosing block releases this lock before the second lock_guard takes the
                // same mutex; without it the thread would lock a std::mutex it already holds.
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(&sample);
            }
            std::lock_guard<std::mutex> lock(mutex);
            benchmark::DoNotOptimize(queue.front());
            queue.pop_front();
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_MutexQueueHandOff);

} // namespace
