// Decoding speed of the archives' LZ and Huffman layers against zlib's
// inflate, on the same few-MB payload of game-like data: text, bitmaps and
// map tables.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rezov/file/archive_lz.h"
#include "rezov/file/huffman.h"
#include "support/archive_writer.h"

namespace {

// Builds a payload of about 4.2 MB in three sections, appended in order. Text is picked at random
// from the word list. Then come eight BGRA images of 256 * 256 * 4 = 262,144 bytes each, 2,097,152
// bytes in all. Last come 16-bit tile runs. The generator has a fixed seed, so every run and every
// benchmark gets the same bytes.
std::vector<uint8_t> MakePayload() {
    std::mt19937 random(20240601);
    std::vector<uint8_t> out;
    // Message texts: ASCII and two-byte Shift-JIS words in sentences.
    const std::vector<std::string> words = {"\x82\xa0\x82\xe8\x82\xaa\x82\xc6\x82\xa4",
                                            "\x96\x82\x96\x40",
                                            "\x8c\x95",
                                            "Hero",
                                            "potion",
                                            "\x81\x42",
                                            "\\C[2]",
                                            "\\N[1]",
                                            "\x82\xcd",
                                            "\x82\xf0",
                                            "\x83\x58\x83\x89\x83\x43\x83\x80",
                                            "gold",
                                            " ",
                                            "\r\n"};
    // The size is checked before each word is appended, so the text section ends at 1,500,000
    // bytes plus at most one word's length.
    while (out.size() < 1500000) {
        const std::string &w = words[random() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
    }
    // Bitmaps: 256 x 256 BGRA images with gradients, flat areas and a little noise.
    for (int image = 0; image < 8; ++image) {
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                // One 32 x 32 cell in three along each diagonal is a flat colour, and the image
                // number moves which cells those are. For example, x = 70 and y = 40 give (2 + 1 +
                // 0) % 3 = 0, so that pixel is flat in image 0.
                const bool flat = ((x / 32) + (y / 32) + image) % 3 == 0;
                const uint8_t noise = static_cast<uint8_t>(random() % 4);
                // The uint8_t cast wraps the gradient: x = 255 with noise 2 stores 1.
                out.push_back(flat ? 40 : static_cast<uint8_t>(x + noise));
                out.push_back(flat ? 80 : static_cast<uint8_t>(y + image * 16));
                out.push_back(flat ? 120 : static_cast<uint8_t>((x ^ y) + noise));
                out.push_back(255);
            }
        }
    }
    // Map tables: 16-bit tile numbers in runs.
    while (out.size() < 4200000) {
        // Tile numbers run from 0 to 399 and are written low byte first. For example, tile 300 is
        // stored as 44 then 1.
        const uint16_t tile = static_cast<uint16_t>(random() % 400);
        // Runs are 1 to 12 tiles long, so the last run can pass 4,200,000 by up to 24 bytes.
        const size_t run = 1 + random() % 12;
        for (size_t i = 0; i < run; ++i) {
            out.push_back(static_cast<uint8_t>(tile));
            out.push_back(static_cast<uint8_t>(tile >> 8));
        }
    }
    return out;
}

// The function-local static is built on the first call and shared by every benchmark. The first
// call is made before each timed loop, so building the payload is never timed.
const std::vector<uint8_t> &Payload() {
    static const std::vector<uint8_t> payload = MakePayload();
    return payload;
}

void BM_DecodeLz(benchmark::State &state) {
    // Encoding happens once, outside the timed loop, and is reused by every repetition.
    static const std::vector<uint8_t> coded = EncodeLzForTest(Payload());
    std::vector<uint8_t> out(Payload().size());
    for (auto _ : state) {
        // DoNotOptimize keeps the decoder's return value alive, so the call cannot be dropped. The
        // return value itself is not checked.
        benchmark::DoNotOptimize(DecodeLz(coded.data(), coded.size(), out.data(), out.size()));
    }
    // Throughput counts decoded bytes, so every benchmark in this file reports against the same
    // payload size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    // The ratio is coded size over original size, so lower means smaller output. For example,
    // 1,050,000 coded bytes over 4,200,000 gives 0.25.
    state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_DecodeLz);

void BM_DecodeHuffman(benchmark::State &state) {
    static const std::vector<uint8_t> coded = EncodeHuffmanForTest(Payload());
    std::vector<uint8_t> out(Payload().size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeHuffman(coded.data(), coded.size(), out.data(), out.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_DecodeHuffman);

// Both layers, as archives store file data: Huffman over the LZ block.
void BM_DecodeHuffmanThenLz(benchmark::State &state) {
    static const std::vector<uint8_t> lz = EncodeLzForTest(Payload());
    // Huffman is applied to the LZ output, so decoding must run in the reverse order: Huffman into
    // the middle buffer first, then LZ from there.
    static const std::vector<uint8_t> coded = EncodeHuffmanForTest(lz);
    // The middle buffer is sized exactly to the LZ block that the Huffman layer encoded.
    std::vector<uint8_t> middle(lz.size());
    std::vector<uint8_t> out(Payload().size());
    for (auto _ : state) {
        // Its output is read by DecodeLz on the next line.
        DecodeHuffman(coded.data(), coded.size(), middle.data(), middle.size());
        benchmark::DoNotOptimize(DecodeLz(middle.data(), middle.size(), out.data(), out.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    // The ratio is measured against the original payload, not the LZ block, so it shows the
    // combined effect of both layers.
    state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_DecodeHuffmanThenLz);

void BM_ZlibInflate(benchmark::State &state) {
    static const std::vector<uint8_t> coded = [] {
        // compressBound gives zlib's worst-case output size. compress2 then writes the real length
        // back into size, and the resize trims the buffer to it.
        uLongf size = compressBound(static_cast<uLong>(Payload().size()));
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, Payload().data(), static_cast<uLong>(Payload().size()), Z_DEFAULT_COMPRESSION);
        out.resize(size);
        return out;
    }();
    std::vector<uint8_t> out(Payload().size());
    for (auto _ : state) {
        // The size is reset on every iteration because uncompress takes it as the capacity and
        // overwrites it with the length written.
        uLongf size = static_cast<uLongf>(out.size());
        // uncompress returns zlib's status code, and this is kept only so the call is not
        // optimised away.
        benchmark::DoNotOptimize(uncompress(out.data(), &size, coded.data(), static_cast<uLong>(coded.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
    state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_ZlibInflate);

} // namespace
