// A 16 MiB block pulled through memory reader -> pass-through -> sample
// grabber in 64 KiB samples, beside one memcpy of the block and beside
// std::ifstream reads of a file of that size in 64 KiB pieces.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "rezov/media/mem_reader.h"
#include "rezov/media/sample_grabber.h"
#include "support/test_filters.h"
#include "support/wave_pass_through_filter.h"
#include "support/wave_writer.h"

namespace {

// 16 << 20 = 16,777,216 bytes per block and 64 << 10 = 65,536 bytes per sample, so one block fills
// 256 samples.
constexpr int64_t kBlockBytes = 16 << 20;
constexpr int32_t kSampleBytes = 64 << 10;

// Byte i is (i × 31 + i / 4096) truncated to 8 bits; the i >> 12 term shifts the pattern every
// 4,096 bytes. Example: i = 4097 gives 127,007 + 1 = 127,008, which mod 256 is 32.
std::vector<uint8_t> MakeBlock() {
    std::vector<uint8_t> data(kBlockBytes);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    }
    return data;
}

// Adds the sample's data length plus its first byte to the int64_t whose address arrives in user;
// reading buffer[0] makes the handler touch the delivered memory.
HRESULT CountBytes(D_IMediaSample *sample, ReferenceTime *, ReferenceTime *, int32_t, uintptr_t user) {
    uint8_t *buffer = nullptr;
    sample->GetPointer(&buffer);
    // Touch the data as a consumer would.
    *reinterpret_cast<int64_t *>(user) += sample->GetActualDataLength() + buffer[0];
    return S_OK;
}

void PullChain(benchmark::State &state) {
    WaveSpec spec;
    // The block is wrapped by MakeWave with a default WaveSpec and then served from memory, so the
    // reader's worker reads no file.
    const std::vector<uint8_t> wave = MakeWave(spec, MakeBlock());
    D_CMemStream *stream = CreateMemStream(wave.data(), static_cast<int64_t>(wave.size()));
    test_filters::OwnedMediaType streamType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio, test_filters::TestGuid(0x60));
    D_CMemReader *reader = CreateMemReader(stream, streamType.get(), nullptr);
    test_filters::WavePassThroughFilter decoder;
    // Setting sampleSize on the pass-through's output fixes the 64 KiB piece size the grabber
    // receives.
    decoder.output.sampleSize = kSampleBytes;
    test_filters::TestGraph graph;
    D_CSampleGrabber *grabber = CreateSampleGrabber(nullptr, nullptr);
    grabber->JoinFilterGraph(&graph, kSampleGrabberFilterName);
    test_filters::OwnedMediaType accepted(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    grabber->RestrictInputType(accepted.get());
    int64_t seen = 0;
    // The address of seen is passed as the user value, which is how CountBytes finds its total.
    grabber->InstallSampleHandler(CountBytes, reinterpret_cast<uintptr_t>(&seen));
    test_filters::TestFilter sink;
    test_filters::TestInputPin *nullSink = sink.AddInput(u"In");
    // The links are made from upstream down: reader to pass-through, pass-through to grabber pin
    // 0, then grabber pin 1 to a test input pin that ends the chain. The || chain leaves later
    // links unmade after a failure.
    if (reader->OutputPin()->Connect(decoder.input.AsPin(), streamType.get()) != S_OK ||
        decoder.output.Connect(grabber->PinAt(0)->AsPin(), nullptr) != S_OK ||
        grabber->PinAt(1)->Connect(nullSink->AsPin(), nullptr) != S_OK) {
        state.SkipWithError("chain did not connect");
        return;
    }
    // Filters are paused downstream first, so each receiving filter is paused before the one
    // feeding it.
    sink.Pause();
    grabber->Pause();
    decoder.Pause();
    reader->Pause();
    for (auto _ : state) {
        // The byte rate below counts one full block for every successful Pump.
        if (decoder.Pump() != S_OK) {
            state.SkipWithError("pump failed");
            break;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
    // Teardown runs in reverse: the reader stops first, every pin on both ends is disconnected,
    // and the grabber leaves the graph before it is deleted.
    reader->Stop();
    decoder.Stop();
    grabber->Stop();
    sink.Stop();
    reader->OutputPin()->Disconnect();
    decoder.input.Disconnect();
    decoder.output.Disconnect();
    grabber->PinAt(0)->Disconnect();
    grabber->PinAt(1)->Disconnect();
    nullSink->Disconnect();
    grabber->JoinFilterGraph(nullptr, nullptr);
    DeleteFilterObject(grabber);
    DeleteFilterObject(reader);
    DeleteMemStream(stream);
}
// Wall time: the reads run on the reader's worker thread.
BENCHMARK(PullChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void OneMemcpy(benchmark::State &state) {
    const std::vector<uint8_t> data = MakeBlock();
    std::vector<uint8_t> target(kBlockBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), data.data(), kBlockBytes);
        benchmark::DoNotOptimize(target.data());
        // ClobberMemory makes the copied bytes count as observed, so the copy is kept in every
        // iteration.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(OneMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void IfstreamReads(benchmark::State &state) {
    // The process id in the name keeps concurrent runs from sharing one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("filter_pull_chain_" + std::to_string(getpid()) + ".bin");
    {
        const std::vector<uint8_t> data = MakeBlock();
        // This ofstream lives in its own block, so the file is closed and flushed before the timed
        // reads open it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char *>(data.data()), kBlockBytes);
    }
    std::vector<char> buffer(kSampleBytes);
    for (auto _ : state) {
        std::ifstream file(path, std::ios::binary);
        int64_t total = 0;
        // The loop continues while a full 64 KiB read succeeds or a short last read got bytes.
        // Since 16 MiB is exactly 256 pieces, the 257th read gets nothing and ends it.
        while (file.read(buffer.data(), kSampleBytes) || file.gcount() > 0) {
            // Adds the count plus the first byte, matching what CountBytes does per sample.
            total += file.gcount() + buffer[0];
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
    std::filesystem::remove(path);
}
BENCHMARK(IfstreamReads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
