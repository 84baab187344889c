// Hashing and comparing framework strings of 8 to 200 bytes, side by side
// with std::string and std::hash<std::string_view>.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <string_view>

#include "rezov/model/framework_support.h"

namespace {

// Returns length copies of 'm' with the final byte replaced by last; length must be at least 1,
// since back() needs a character.
std::string Text(int64_t length, char last) {
    std::string text(static_cast<size_t>(length), 'm');
    text.back() = last;
    return text;
}

void BM_FrameworkStringHash(benchmark::State &state) {
    const std::string text = Text(state.range(0), 'a');
    for (auto _ : state) {
        // The hash covers the string's full length, passed explicitly as an int32_t.
        benchmark::DoNotOptimize(CsmStringHash(text.c_str(), static_cast<int32_t>(text.size())));
    }
}
void BM_StdHashStringView(benchmark::State &state) {
    const std::string text = Text(state.range(0), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::hash<std::string_view>{}(text));
    }
}
void BM_FrameworkStringEqual(benchmark::State &state) {
    // a and b have equal contents, so equality has to compare every byte.
    const D_csmString a(Text(state.range(0), 'a').c_str());
    const D_csmString b(Text(state.range(0), 'a').c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
    }
}
void BM_StdStringEqual(benchmark::State &state) {
    const std::string a = Text(state.range(0), 'a');
    const std::string b = Text(state.range(0), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
    }
}
void BM_FrameworkStringUnequal(benchmark::State &state) {
    const D_csmString a(Text(state.range(0), 'a').c_str());
    // These differ only in their final byte, so a byte-by-byte comparison still scans the whole
    // length before it finds the difference.
    const D_csmString b(Text(state.range(0), 'b').c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
    }
}
void BM_StdStringUnequal(benchmark::State &state) {
    const std::string a = Text(state.range(0), 'a');
    const std::string b = Text(state.range(0), 'b');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
    }
}

// Every case runs at 8, 62 and 200 bytes, giving framework and std results at matching lengths.
BENCHMARK(BM_FrameworkStringHash)->Arg(8)->Arg(62)->Arg(200);
BENCHMARK(BM_StdHashStringView)->Arg(8)->Arg(62)->Arg(200);
BENCHMARK(BM_FrameworkStringEqual)->Arg(8)->Arg(62)->Arg(200);
BENCHMARK(BM_StdStringEqual)->Arg(8)->Arg(62)->Arg(200);
BENCHMARK(BM_FrameworkStringUnequal)->Arg(8)->Arg(62)->Arg(200);
BENCHMARK(BM_StdStringUnequal)->Arg(8)->Arg(62)->Arg(200);

} // namespace
