// Conversion speed of the pairs the player uses for every text: UTF-8 <-> UTF-16
// and Shift-JIS -> UTF-16 (table built before timing).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rezov/base/char_code.h"

namespace {

// About 64 KiB of mixed Japanese and ASCII UTF-8 text.
std::string MixedUtf8() {
    // The text is a UTF-8 line mixing multi-byte sequences with ASCII. It is repeated until the
    // text reaches 64 KiB, overshooting by less than one line.
    const std::string line = "\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x83\xA4\xE3\x83\xBC HP 120/120 "
                             "\xE3\x81\xAF\xE3\x81\x98\xE3\x81\xBE\xE3\x82\x8A\xE3\x81\xAE\xE6\x9D\x91 "
                             "Lv.12 \xE3\x82\xB4\xE3\x83\xBC\xE3\x83\xAB\xE3\x83\x89: 3500\n";
    std::string text;
    while (text.size() < 64 * 1024) {
        text += line;
    }
    return text;
}

void Utf8ToUtf16(benchmark::State &state) {
    const std::string text = MixedUtf8();
    // Each UTF-8 byte yields at most one UTF-16 unit, so text.size() + 1 units cover the whole
    // text plus a terminator.
    std::vector<char16_t> out(text.size() + 1);
    for (auto _ : state) {
        // The destination size is given in bytes, hence out.size() * 2 for char16_t units.
        int bytes =
            ConvertStringCharCode(text.c_str(), -1, kCharCodeUtf8, out.data(), out.size() * 2, kCharCodeUtf16LE);
        benchmark::DoNotOptimize(bytes);
    }
    // Throughput is counted in UTF-8 input bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(Utf8ToUtf16);

void Utf16ToUtf8(benchmark::State &state) {
    const std::string text = MixedUtf8();
    std::vector<char16_t> wide(text.size() + 1);
    // The UTF-16 source is made once before timing, so the loop times only the conversion back.
    ConvertStringCharCode(text.c_str(), -1, kCharCodeUtf8, wide.data(), wide.size() * 2, kCharCodeUtf16LE);
    // Converting back reproduces the original UTF-8, so the original size plus a terminator is
    // enough room.
    std::vector<char> out(text.size() + 1);
    for (auto _ : state) {
        int bytes = ConvertStringCharCode(wide.data(), -1, kCharCodeUtf16LE, out.data(), out.size(), kCharCodeUtf8);
        benchmark::DoNotOptimize(bytes);
    }
    // This counts the same UTF-8 size as Utf8ToUtf16, so both directions report the same volume.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(Utf16ToUtf8);

void ShiftJisToUtf16(benchmark::State &state) {
    const std::string utf8 = MixedUtf8();
    std::vector<char> sjis(utf8.size() + 1);
    // The Shift-JIS input is converted from the same text before timing.
    ConvertStringCharCode(utf8.c_str(), -1, kCharCodeUtf8, sjis.data(), sjis.size(), kCharCodeShiftJis);
    std::vector<char16_t> out(sjis.size() + 1);
    for (auto _ : state) {
        int bytes =
            ConvertStringCharCode(sjis.data(), -1, kCharCodeShiftJis, out.data(), out.size() * 2, kCharCodeUtf16LE);
        benchmark::DoNotOptimize(bytes);
    }
    // Throughput is counted over the Shift-JIS buffer's size, which is utf8.size() + 1.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sjis.size()));
}
BENCHMARK(ShiftJisToUtf16);

} // namespace
