// Samples of 4 KiB pushed from a test source through a transform doubling
// every byte into a test sink, with the framework's allocators, beside the
// same work over a pool of vectors and a condition-variable queue between a
// producer and a consumer thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "support/test_filters.h"

using namespace test_filters;

namespace {

// 100,000 samples × 4,096 bytes = 409,600,000 bytes moved per iteration.
constexpr int kSamples = 100000;
constexpr int32_t kSize = 4096;

// The chain is built, run and torn down inside each iteration, so set-up and teardown are part of
// the measured time.
void BM_FrameworkTransformChain(benchmark::State &state) {
    for (auto _ : state) {
        TestFilter source;
        TestSourcePin *out = source.AddSource(u"Out");
        // The first GUID of the proposed type equals acceptedMajor below, so the transform accepts
        // the source's offer.
        out->proposed = {OwnedMediaType(TestGuid(1), TestGuid(2), TestGuid(3), {1})};
        DoublingTransform transform;
        transform.acceptedMajor = TestGuid(1);
        transform.PinAt(0);
        TestFilter sink;
        TestInputPin *in = sink.AddInput(u"In");
        uint64_t sum = 0;
        // The sink adds the last byte of each sample, making it read the end of every transformed
        // buffer.
        in->onSample = [&sum](D_IMediaSample *sample) {
            uint8_t *data = nullptr;
            sample->GetPointer(&data);
            sum += data[kSize - 1];
        };
        // The three filters run in the order sink, transform, source, downstream first; a failure
        // anywhere skips the benchmark.
        if (out->Connect(transform.InputPin(), nullptr) != S_OK ||
            transform.OutputPin()->Connect(in, nullptr) != S_OK || sink.Run(0) != S_OK || transform.Run(0) != S_OK ||
            source.Run(0) != S_OK) {
            state.SkipWithError("set-up failed");
            break;
        }
        HRESULT streamed = E_FAIL;
        // Streaming runs on a new thread that is joined at once, so thread start-up is timed along
        // with the samples; streamed carries the result back.
        std::thread worker([&] { streamed = out->Stream(kSamples, kSize); });
        worker.join();
        // Both the status and the count of samples the sink saw are checked, since a short run
        // would inflate the rates.
        if (streamed != S_OK || in->received != kSamples) {
            state.SkipWithError("streaming failed");
        }
        benchmark::DoNotOptimize(sum);
        source.Stop();
        transform.Stop();
        sink.Stop();
        out->Disconnect();
        transform.InputPin()->Disconnect();
        transform.OutputPin()->Disconnect();
        in->Disconnect();
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetBytesProcessed(state.iterations() * kSamples * int64_t{kSize});
}
BENCHMARK(BM_FrameworkTransformChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pool of buffers and a queue, each guarded by a mutex and a condition variable.
struct BufferQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t> *> items;

    // notify_one comes after the lock is released, so the woken thread can take the mutex at once.
    void Push(std::vector<uint8_t> *item) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            items.push_back(item);
        }
        changed.notify_one();
    }
    std::vector<uint8_t> *Pop() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate form blocks until an item exists and also handles spurious wake-ups.
        changed.wait(lock, [this] { return !items.empty(); });
        std::vector<uint8_t> *item = items.front();
        items.pop_front();
        return item;
    }
};

void BM_VectorPoolQueueChain(benchmark::State &state) {
    for (auto _ : state) {
        // Only four buffers circulate, so the producer can be at most four samples ahead of the
        // consumer before pool.Pop blocks.
        std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(kSize));
        std::vector<uint8_t> output(kSize);
        BufferQueue pool;
        BufferQueue filled;
        for (auto &buffer : buffers) {
            pool.Push(&buffer);
        }
        uint64_t sum = 0;
        // The consumer doubles each byte into the one output vector and returns the buffer to the
        // pool for reuse.
        std::thread consumer([&] {
            for (int n = 0; n < kSamples; ++n) {
                std::vector<uint8_t> *buffer = filled.Pop();
                for (int32_t i = 0; i < kSize; ++i) {
                    output[i] = static_cast<uint8_t>((*buffer)[i] * 2);
                }
                sum += output[kSize - 1];
                pool.Push(buffer);
            }
        });
        for (int n = 0; n < kSamples; ++n) {
            std::vector<uint8_t> *buffer = pool.Pop();
            for (int32_t i = 0; i < kSize; ++i) {
                (*buffer)[i] = static_cast<uint8_t>(n + i);
            }
            filled.Push(buffer);
        }
        // The join makes sum complete before it is read.
        consumer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetBytesProcessed(state.iterations() * kSamples * int64_t{kSize});
}
BENCHMARK(BM_VectorPoolQueueChain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
