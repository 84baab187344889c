// Game_MessageText::Render of a four-line message with colour, size, ruby and
// icon codes, in software mode on a 640 x 480 screen: laid out and drawn whole
// (one drawn frame of a message window) and measured only.
#include <benchmark/benchmark.h>

#include <string>

#include "game/data/game_basic_info.h"
#include "game/shell/game_ini.h"
#include "game/text/game_fonts.h"
#include "game/text/message_text.h"
#include "game/text/text_code_expansion.h"
#include "game/text/text_values.h"
#include "rezov/base/char_code.h"
#include "rezov/file/file_handle.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/library_start.h"

namespace {

// Answers text codes with fixed values so the message expands the same way every run; the setters
// and font-store callbacks do nothing.
class BenchValues final : public TextValueSource {
public:
    int32_t GetNumber(int32_t code) override {
        switch (code) {
        case 9000008:
            return 24; // message font size
        case 9000023:
            return 12; // ruby size
        default:
            // Codes below 1,000,000 return themselves (3 gives 3); any other unlisted code gives
            // 7.
            return code < 1000000 ? code : 7;
        }
    }
    std::string GetString(int32_t) override { return kNoStringValue; }
    void SetNumber(int32_t, int32_t) override {}
    void SetMapOverride(int32_t) override {}
    std::string GetPictureName(int32_t) override { return kNoPictureName; }
    bool IsTestPlay() override { return false; }
    void StoreGameFont(int32_t, const std::string &, int32_t) override {}
    void StoreFallbackFontInUse(const std::string &) override {}
    int32_t GameSamplingMode() override { return 1; }
    int32_t GetDataCount(DatabaseKind, int32_t) override { return 16; }
    int32_t GetDatabaseNumber(DatabaseKind, int32_t, int32_t data, int32_t item) override {
        // For example, data 3 and item 2 give (120 + 180) % 256 = 44; for non-negative inputs the
        // result stays within 0..255.
        return (data * 40 + item * 90) % 256;
    }
};

struct RenderSetup {
    BenchValues values;
    bool started = false;
    RenderSetup() {
        SelectUtf8CharCode();
        InitFileAccess();
        InstallFontLayer();
        GraphicsScreen = ScreenSettings{};
        SetScreenSizeValues(640, 480);
        GraphicsScreen.colourBits = 32;
        MemImg_SetDefaultColorType(MemImgColorType32);
        // started records whether InitGraphics returned 0; each benchmark skips when it is false.
        started = InitGraphics() == 0;
        LibraryInitialised = 1;
        SoftModeFlag = 1;
        // The value source is installed before SetupGameFonts and before any message text is
        // expanded.
        SetTextValueSource(&values);
        GameInfo.SetDefaults();
        GameInfo.texts[3] = "IPAGothic";
        GameInfo.settings[14] = 0; // antialiased glyphs
        SetupGameFonts();
    }
    ~RenderSetup() {
        // The global source is cleared first because values is a member destroyed right after this
        // body, which would otherwise leave the pointer dangling.
        SetTextValueSource(nullptr);
        GameFontCache = GameFontCacheData{};
        LibraryInitialised = 0;
        TerminateGraphics();
    }
};

// Expanded once per benchmark, outside the timed loop, through the value source that RenderSetup
// installs.
std::string Message() {
    return ExpandTextCodes(-1, -1, -1, false, false, std::nullopt, std::nullopt, false,
                           "\\c[2]勇者\\c[0]「ようこそ、旅の方。この村は\\f[30]小さい\\f[24]けれど、\n"
                           "温かい人たちが暮らしています。\\r[宿屋,やどや]は\\c[5]広場\\c[0]の北です。\n"
                           "\\E道具屋\\N はその隣。所持金 \\v[1] G \\i[3]\n"
                           "困ったことがあれば、いつでも聞いてくださいね」");
}

void BM_RenderMessageDrawn(benchmark::State &state) {
    RenderSetup setup;
    if (!setup.started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    Game_MessageText text;
    text.sourceText = Message();
    // wholeText is set and the text is measured once before the loop; the measured width and
    // height are not used afterwards.
    text.wholeText = 1;
    int32_t width = 0;
    int32_t height = 0;
    text.Measure(&width, &height);
    text.positionX = 16;
    text.positionY = 320;
    for (auto _ : state) {
        // Each iteration renders the same laid-out message again at the same position.
        text.Render(true, 0.0, 1.0, 1.0);
    }
    // penX is read once after the loop so the rendering is not treated as dead.
    benchmark::DoNotOptimize(text.penX);
}
BENCHMARK(BM_RenderMessageDrawn)->Unit(benchmark::kMicrosecond);

void BM_MeasureMessage(benchmark::State &state) {
    RenderSetup setup;
    if (!setup.started) {
        state.SkipWithError("graphics did not start");
        return;
    }
    Game_MessageText text;
    text.sourceText = Message();
    int32_t width = 0;
    int32_t height = 0;
    for (auto _ : state) {
        // Only measuring is timed; this text has no position, and wholeText is left unset.
        text.Measure(&width, &height);
    }
    benchmark::DoNotOptimize(width);
}
BENCHMARK(BM_MeasureMessage)->Unit(benchmark::kMicrosecond);

} // namespace
