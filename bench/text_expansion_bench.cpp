// Text-code expansion of a 400-character message with 20 codes (variables,
// strings, colours, sizes, icons, ruby, waits), as the message command runs
// it once per message.
#include <benchmark/benchmark.h>

#include <string>

#include "game/text/compiled_text.h"
#include "game/text/text_code_expansion.h"
#include "game/text/text_values.h"

namespace {

// Answers every query with a fixed value: numbers are the code modulo 1000 (1234 gives 234),
// strings are "name" plus the code's last digit (25 gives "name5"), and every store is ignored.
class BenchValues final : public TextValueSource {
public:
    int32_t GetNumber(int32_t code) override { return code % 1000; }
    std::string GetString(int32_t code) override { return "name" + std::to_string(code % 10); }
    void SetNumber(int32_t, int32_t) override {}
    void SetMapOverride(int32_t) override {}
    std::string GetPictureName(int32_t) override { return kNoPictureName; }
    bool IsTestPlay() override { return false; }
    void StoreGameFont(int32_t, const std::string &, int32_t) override {}
    void StoreFallbackFontInUse(const std::string &) override {}
    int32_t GameSamplingMode() override { return 1; }
};

// Each code is followed by 20 bytes of filler, and resize then fixes the result at 400 bytes,
// cutting it or padding it with dots.
std::string Message() {
    const char *codes[] = {"\\v[1]",   "\\c[2]",  "\\s[3]", "\\f[24]",          "\\v[\\v[5]]", "\\i[12]",  "\\E",
                           "\\sp[20]", "\\s[7]",  "\\c[0]", "\\r[漢字,かんじ]", "\\.",         "\\v2[10]", "\\N",
                           "\\sys[9]", "\\mx[4]", "\\!",    "\\f[0]",           "<C>",         "\\self[1]"};
    std::string text;
    for (const char *code : codes) {
        text += code;
        text += "The quick brown fox ";
    }
    text.resize(400, '.');
    return text;
}

void BM_ExpandMessage(benchmark::State &state) {
    BenchValues values;
    // The source points at a local object, so it is cleared again before the function returns.
    SetTextValueSource(&values);
    const std::string message = Message();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string compiled = ExpandTextCodes(3, -1, 1, false, false, std::nullopt, std::nullopt, false, message);
        // Summing output sizes keeps each expansion's result in use.
        bytes += compiled.size();
        benchmark::DoNotOptimize(compiled);
    }
    SetTextValueSource(nullptr);
    // One item is one message expanded.
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ExpandMessage)->Unit(benchmark::kMicrosecond);

void BM_StripAndRestoreMessage(benchmark::State &state) {
    BenchValues values;
    SetTextValueSource(&values);
    // Expansion runs once outside the loop, so only stripping and restoring are timed; no value
    // source is installed while they run.
    const std::string compiled = ExpandTextCodes(3, -1, 1, false, false, std::nullopt, std::nullopt, false, Message());
    SetTextValueSource(nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StripTextCodes(compiled));
        benchmark::DoNotOptimize(RestoreTextCodes(compiled));
    }
}
BENCHMARK(BM_StripAndRestoreMessage)->Unit(benchmark::kMicrosecond);

} // namespace
