// Text layout and drawing in software mode on a 640 x 480 XRGB8888 screen:
// a 40-character Japanese line and a 4-line message, cold (the glyph cache
// emptied before every draw, so each glyph is rasterised again) and warm.
#include <benchmark/benchmark.h>

#include "rezov/base/char_code.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/glyph_cache.h"
#include "rezov/font/text_draw.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/soft/mem_image.h"

namespace {

constexpr char16_t kLine[] = u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめ";
constexpr char16_t kMessage[] = u"「ようこそ、旅の方。この村は小さいけれど、\n"
                                u"温かい人たちが暮らしています。Inn is open.\n"
                                u"宿屋は広場の北、道具屋はその隣にあります。\n"
                                u"困ったことがあれば、いつでも聞いてくださいね」";

// Sets up a 640 x 480 32-bit software screen and one font handle for the benchmark's lifetime; the
// destructor ends the font system before releasing the screens.
struct SoftwareText {
    DxHandleValue font = -1;
    explicit SoftwareText(FontType type) {
        SetDefaultCharCodes();
        // The globals are reset from default records first, so nothing left by an earlier run of
        // another argument set carries over.
        GraphicsScreen = ScreenSettings{};
        GraphicsScreen.width = 640;
        GraphicsScreen.height = 480;
        GraphicsScreen.colourBits = 32;
        DrawSettings = DrawSettingsRecord{};
        // White brightness and blend parameter 255 are also given to the MemImg layer below, so
        // both layers agree.
        DrawSettings.blendGraph = -1;
        DrawSettings.bright = 0xFFFFFF;
        DrawSettings.blendParam = 255;
        DrawSettings.drawArea = IntRect{0, 0, 640, 480};
        MemImg_InitTables();
        MemImg_SetDefaultColorType(MemImgColorType32);
        MemImg_SetDrawArea(&DrawSettings.drawArea);
        MemImg_SetBright(0xFFFFFF);
        MemImg_SetBlendMode(0, 255);
        CreateSoftwareScreens();
        InitFontSystem();
        FontCreateSettings settings;
        GetFontCreateSettings(&settings);
        // The font type is the benchmark's first argument, cast back to int.
        font = CreateFontHandleEx(&settings, u"IPAGothic", 22, 6, static_cast<int>(type), 1, 2, 0, -1, 0);
    }
    ~SoftwareText() {
        TerminateFontSystem();
        ReleaseSoftwareScreens();
    }
};

// Arguments: font type; 0 cold, 1 warm; 0 the line, 1 the message.
void BM_DrawText(benchmark::State &state) {
    // Screen and font setup happen once per argument set, outside the timed loop.
    SoftwareText text(static_cast<FontType>(state.range(0)));
    FontHandle *font = CheckFontHandle(text.font);
    const bool warm = state.range(1) != 0;
    const char16_t *string = state.range(2) == 0 ? kLine : kMessage;
    // The setup runs even when the handle is invalid; only then is the run skipped.
    if (font == nullptr) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        if (!warm) {
            // Cold runs empty the cache each iteration, so every glyph is rasterised again.
            ResetGlyphCache(font);
        }
        DrawTextWithFontW(8, 8, string, -1, 0xFFFFFF, text.font, 0x000080);
        // Touching a back-buffer pixel keeps the draw from being optimised away.
        benchmark::DoNotOptimize(SoftwareScreens.back.Pixels[0]);
    }
}

void BM_MeasureText(benchmark::State &state) {
    SoftwareText text(DX_FONTTYPE_ANTIALIASING_EDGE_8X8);
    int width = 0;
    for (auto _ : state) {
        // Widths are summed and the sum kept, so no call can be dropped.
        width += MeasureTextWidthWithFontW(kMessage, -1, text.font);
    }
    benchmark::DoNotOptimize(width);
}

} // namespace

// The product gives 2 font types by cold or warm by line or message, 8 runs.
BENCHMARK(BM_DrawText)
    ->ArgNames({"type", "warm", "message"})
    ->ArgsProduct({{DX_FONTTYPE_NORMAL, DX_FONTTYPE_ANTIALIASING_EDGE_8X8}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureText)->Unit(benchmark::kMicrosecond);
