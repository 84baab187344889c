// Text helpers that event commands run on every string operation and the
// debug views run every frame: display columns, cutting to columns, Base64,
// URL form encoding and replace-all over a message-sized mixed text.
#include <benchmark/benchmark.h>

#include <string>

#include "game/shell/text_helpers.h"

namespace {

std::string MessageText() {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        text += "勇者は ｶﾀｶﾅ の剣を手に入れた! Gold +100\\n";
    }
    return text;
}

void BM_CountDisplayColumns(benchmark::State &state) {
    const std::string text = MessageText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CountDisplayColumns(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountDisplayColumns);

void BM_TruncateToDisplayColumns(benchmark::State &state) {
    const std::string text = MessageText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TruncateToDisplayColumns(text, 400, true));
    }
}
BENCHMARK(BM_TruncateToDisplayColumns);

void BM_EncodeBase64(benchmark::State &state) {
    const std::string text = MessageText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeBase64(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodeBase64);

void BM_EncodeUrlForm(benchmark::State &state) {
    const std::string text = MessageText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeUrlForm(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodeUrlForm);

void BM_ReplaceAll(benchmark::State &state) {
    const std::string text = MessageText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReplaceAll(text, "\\n", "\n"));
    }
}
BENCHMARK(BM_ReplaceAll);

} // namespace
