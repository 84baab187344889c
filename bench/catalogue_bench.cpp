// Lookups of the message catalogue: every text the game shows passes through them, many per frame.
#include <benchmark/benchmark.h>

#include "game/catalogue/catalogue.h"

namespace {

void BM_GetLocalizedText(benchmark::State &state) {
    GameLanguage = kGameLanguageEnglish;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetLocalizedText(u"【ピクチャ表示】ファイル読み込みエラー"));
    }
}
BENCHMARK(BM_GetLocalizedText);

void BM_GetLocalizedTextUtf8Key(benchmark::State &state) {
    GameLanguage = kGameLanguageEnglish;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetLocalizedText("【ピクチャ表示】ファイル読み込みエラー"));
    }
}
BENCHMARK(BM_GetLocalizedTextUtf8Key);

void BM_GetLocalizedTextW(benchmark::State &state) {
    GameLanguage = kGameLanguageEnglish;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetLocalizedTextW(u"【ピクチャ表示】ファイル読み込みエラー"));
    }
}
BENCHMARK(BM_GetLocalizedTextW);

void BM_GetLocalizedTextMiss(benchmark::State &state) {
    GameLanguage = kGameLanguageEnglish;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetLocalizedText(u"not a key of the table"));
    }
}
BENCHMARK(BM_GetLocalizedTextMiss);

// Worst case: the language changes before every call, so each call rebuilds the map.
void BM_GetLocalizedTextAfterLanguageChange(benchmark::State &state) {
    int32_t language = kGameLanguageJapanese;
    for (auto _ : state) {
        language = 1 - language;
        GameLanguage = language;
        benchmark::DoNotOptimize(GetLocalizedText(u"エラー"));
    }
    GameLanguage = kGameLanguageEnglish;
}
BENCHMARK(BM_GetLocalizedTextAfterLanguageChange);

} // namespace
