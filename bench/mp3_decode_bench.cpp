// A 60 s 128 kbit/s stereo MP3 (made by lame) decoded through the sound
// converter and the codec table, through the decoding graph (whole at setup)
// and through the source reader over the byte stream, against a bare mpg123
// feed-and-read loop over the same memory image (alone, and keeping its PCM in
// one block as the graph does), all in wall time as the graph decodes on a
// thread of its own; and the MP3 setup's frame scan per byte.
#include <benchmark/benchmark.h>

#include <mpg123.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "rezov/file/memory_stream.h"
#include "rezov/file/stream_table.h"
#include "rezov/sound/platform_decoders.h"
#include "rezov/sound/sound_converter.h"
#include "support/sound_tools.h"

namespace {

const std::vector<uint8_t> &Mp3() {
    static const std::vector<uint8_t> file = EncodeMp3(SweepPcm(44100 * 60, 2, 44100), 2, 44100, 128);
    return file;
}

// The whole decode through the converter with the given decoder mask.
void DecodeThroughConverter(benchmark::State &state, int mask) {
    const std::vector<uint8_t> &mp3 = Mp3();
    if (mp3.empty() || LoadAcmFunctions() != 0) {
        state.SkipWithError("no lame or codec table");
        return;
    }
    std::vector<uint8_t> out(65536);
    for (auto _ : state) {
        MemoryStream *stream = CreateMemoryStream(mp3.data(), mp3.size());
        SoundConverter converter{};
        if (SetupSoundConverter(&converter, GetMemStreamFunctions(), reinterpret_cast<uintptr_t>(stream), mask, 2, 0) !=
            0) {
            state.SkipWithError("refused");
            DeleteMemoryStream(stream);
            break;
        }
        while (ReadSoundConverter(&converter, out.data(), static_cast<uint32_t>(out.size())) > 0) {
            benchmark::DoNotOptimize(out.data());
        }
        TerminateSoundConverter(&converter);
        DeleteMemoryStream(stream);
    }
    ReleaseAcmFunctions();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mp3.size()));
}

void BM_Mp3ThroughConverter(benchmark::State &state) {
    DecodeThroughConverter(state, 0);
}
BENCHMARK(BM_Mp3ThroughConverter)->UseRealTime()->Unit(benchmark::kMillisecond);

// Kind 4 alone: the decoding graph at setup, then fills from memory.
void BM_Mp3ThroughDecodingGraph(benchmark::State &state) {
    DecodeThroughConverter(state, -33);
}
BENCHMARK(BM_Mp3ThroughDecodingGraph)->UseRealTime()->Unit(benchmark::kMillisecond);

// Kind 5 alone: reads through the source reader and the byte stream.
void BM_Mp3ThroughSourceReader(benchmark::State &state) {
    DecodeThroughConverter(state, -65);
}
BENCHMARK(BM_Mp3ThroughSourceReader)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Mp3BareMpg123(benchmark::State &state) {
    const std::vector<uint8_t> &mp3 = Mp3();
    if (mp3.empty()) {
        state.SkipWithError("no lame");
        return;
    }
    std::vector<uint8_t> out(65536);
    for (auto _ : state) {
        mpg123_handle *h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_format_none(h);
        mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(h);
        mpg123_feed(h, mp3.data(), mp3.size());
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(h, out.data(), out.size(), &done);
            benchmark::DoNotOptimize(out.data());
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
                break;
            }
        }
        mpg123_delete(h);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mp3.size()));
}
BENCHMARK(BM_Mp3BareMpg123)->UseRealTime()->Unit(benchmark::kMillisecond);

// The bare loop keeping every PCM byte in one block allocated per decode, as
// the decoding graph does (the graph's whole-file decode against the same
// work).
void BM_Mp3BareMpg123IntoBlock(benchmark::State &state) {
    const std::vector<uint8_t> &mp3 = Mp3();
    if (mp3.empty()) {
        state.SkipWithError("no lame");
        return;
    }
    for (auto _ : state) {
        mpg123_handle *h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_format_none(h);
        mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(h);
        mpg123_feed(h, mp3.data(), mp3.size());
        size_t capacity = mp3.size() * 12, used = 0;
        auto *block = static_cast<uint8_t *>(std::malloc(capacity));
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(h, block + used, std::min<size_t>(capacity - used, 36864), &done);
            used += done;
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
                break;
            }
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
        mpg123_delete(h);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mp3.size()));
}
BENCHMARK(BM_Mp3BareMpg123IntoBlock)->UseRealTime()->Unit(benchmark::kMillisecond);

// The setup walks every frame twice, a byte at a time between frames.
void BM_Mp3FrameScan(benchmark::State &state) {
    const std::vector<uint8_t> &mp3 = Mp3();
    if (mp3.empty() || LoadAcmFunctions() != 0) {
        state.SkipWithError("no lame or codec table");
        return;
    }
    for (auto _ : state) {
        MemoryStream *stream = CreateMemoryStream(mp3.data(), mp3.size());
        SoundConverter converter{};
        converter.Stream = *GetMemStreamFunctions();
        converter.StreamData = reinterpret_cast<uintptr_t>(stream);
        if (SetupAcmMp3Decoder(&converter) == 0) {
            TerminateAcmDecoder(&converter);
        }
        DeleteMemoryStream(stream);
    }
    ReleaseAcmFunctions();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mp3.size()));
}
BENCHMARK(BM_Mp3FrameScan)->Unit(benchmark::kMicrosecond);

} // namespace
