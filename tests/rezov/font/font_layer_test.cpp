// The font system carried by graphics start, end, restore and mode change.
#include <gtest/gtest.h>

#include <filesystem>

#include "rezov/base/char_code.h"
#include "rezov/font/builtin_characters.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/text_draw.h"
#include "rezov/graphics/font_layer_calls.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_restore.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/library_start.h"
#include "support/desktop_run.h"
#include "support/temp_folder.h"

namespace {

// Installs the font layer before graphics start so that starting graphics also starts fonts.
// Teardown clears the layer calls, the default font state and the creation settings so the next
// test begins from nothing.
class FontLayerTest : public graphics_test::StartedGraphics {
protected:
    void SetUp() override {
        SetDefaultCharCodes();
        InstallFontLayer();
        StartedGraphics::SetUp();
    }
    void TearDown() override {
        StartedGraphics::TearDown();
        FontLayer = FontLayerCalls{};
        DefaultFont = DefaultFontState{};
        FontSystem.createSettings = FontCreateSettings{};
    }
    // Counts non-black pixels on the software back screen; the tests clear it to 0 before drawing.
    static int InkPixels() {
        int count = 0;
        for (int y = 0; y < ScreenHeight(); ++y) {
            for (int x = 0; x < ScreenWidth(); ++x) {
                count += graphics_test::Rgb(&SoftwareScreens.back, x, y) != 0 ? 1 : 0;
            }
        }
        return count;
    }
};

// Graphics start gives a default font that measures and draws text. Graphics end stops the font
// system and invalidates the default font's handle.
TEST_F(FontLayerTest, GraphicsStartMakesTheDefaultFontUsableAndEndEndsIt) {
    ASSERT_EQ(FontSystem.started, 1);
    EXPECT_NE(GetDefaultFontHandle(), -1);
    EXPECT_GT(MeasureTextWidth("Ab", -1), 0);
    MemImg_FillRawRect(&SoftwareScreens.back, nullptr, 0);
    ASSERT_EQ(DrawTextDefault(2, 2, "Ab", 0xFFFFFF, 0), 0);
    EXPECT_GT(InkPixels(), 0);

    ASSERT_EQ(TerminateGraphics(), 0);
    EXPECT_EQ(FontSystem.started, 0);
    EXPECT_EQ(IsFontHandleValid(DefaultFontHandle), 0);
}

TEST_F(FontLayerTest, GraphicsEndEndsFontsAlsoWhenGraphicsNeverStarted) {
    ASSERT_EQ(TerminateGraphics(), 0);
    // The font system is started alone, with graphics already ended; ending graphics again must
    // still stop it.
    ASSERT_EQ(InitFontSystem(), 0);
    ASSERT_EQ(TerminateGraphics(), 0);
    EXPECT_EQ(FontSystem.started, 0);
}

TEST_F(FontLayerTest, DeviceRestoreRebuildsFontsUnderTheSameHandle) {
    FontCreateSettings settings;
    GetFontCreateSettings(&settings);
    const DxHandleValue font = CreateFontHandleEx(&settings, u"IPAGothic", 12, 4, 0, 1, 1, 0, -1, 0);
    ASSERT_NE(font, -1);
    ASSERT_EQ(DrawTextWithFont(0, 0, "A", 0xFFFFFF, font, 0), 0);
    ASSERT_TRUE(CheckFontHandle(font)->codeTable[u'A'].cached);

    // Restore keeps the same handle and size but empties the glyph cache, so 'A' has to be cached
    // again.
    ASSERT_EQ(RunGraphicsRestoreCallback(), 0);
    ASSERT_EQ(IsFontHandleValid(font), 1);
    EXPECT_FALSE(CheckFontHandle(font)->codeTable[u'A'].cached);
    EXPECT_EQ(CheckFontHandle(font)->metrics.size, 12);
}

TEST_F(FontLayerTest, ScreenModeChangeKeepsTheDefaultFontSettings) {
    ASSERT_EQ(SetDefaultFontSettings(nullptr, 20, 3, DX_FONTTYPE_NORMAL, -1, 2, 0), 0);
    ASSERT_EQ(SetDefaultFontSpacing(3), 0);
    // The flag is cleared right after the mode change and before any ASSERT can return, so a
    // failure does not leave it set for later tests.
    LibraryStarting = 1;
    const int result = ChangeScreenMode(80, 60, 32, 0, -1, 0);
    LibraryStarting = 0;
    ASSERT_EQ(result, 0);
    EXPECT_EQ(ScreenWidth(), 80);
    ASSERT_EQ(FontSystem.started, 1);
    int size = 0, thickness = 0, type = 0, edge = 0;
    ASSERT_EQ(GetDefaultFontSettings(nullptr, &size, &thickness, &type, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(thickness, 3);
    EXPECT_EQ(type, static_cast<int>(DX_FONTTYPE_EDGE)); // edge size 2 makes an edge font
    EXPECT_EQ(edge, 2);
    EXPECT_EQ(GetDefaultFontSpacing(), 3);
}

// With no usable font installed the default font is the built-in fallback
// font. fontconfig reads its configuration once per process, so a child of
// this program runs with an empty one.
TEST(BuiltinFallbackFont, TextDrawsWithNoFontInstalled) {
    TempFolder folder;
    const std::string config = folder.Write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    // This program's own path, so the child is this same test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter runs only the child test. XDG_CACHE_HOME also points into the temp folder, so the
    // child's font cache is written there.
    EXPECT_EQ(RunProgram({self, "--gtest_filter=FallbackFontChild.*"},
                         {"VESK_TEST_CHILD=1", "FONTCONFIG_FILE=" + config, "FONTCONFIG_PATH=" + folder.Path().string(),
                          "XDG_CACHE_HOME=" + folder.Path().string()}),
              0);
}

using FallbackFontChild = FontLayerTest;

// Runs only as the child of the test above.
TEST_F(FallbackFontChild, DefaultTextIsDrawnFromTheBuiltinCharacterImages) {
    ASSERT_NE(GetDefaultFontHandle(), -1);
    ASSERT_EQ(DefaultFont.fallback, 1);
    ASSERT_GT(DefaultFont.builtinImages[0], 0);
    MemImg_FillRawRect(&SoftwareScreens.back, nullptr, 0);
    const char text[] = "Ag?";
    const int x0 = 3;
    const int y0 = 5;
    // Cleared again before the ASSERT below, so a failed draw does not leave the library marked as
    // started.
    LibraryInitialised = 1; // graph draws need a started library
    const int drawn = DrawTextDefault(x0, y0, text, 0xFFFFFF, 0);
    LibraryInitialised = 0;
    ASSERT_EQ(drawn, 0);
    // Each built-in character is 8 pixels wide, so three characters measure 24.
    EXPECT_EQ(MeasureTextWidth(text, -1), 8 * 3);
    // Every pixel of every cell is ink where the character's rows say so and
    // background elsewhere (magenta is transparent).
    int ink = 0;
    for (int i = 0; text[i] != 0; ++i) {
        uint8_t rows[kBuiltinCellHeight];
        GetBuiltinCharacterRows(text[i], rows);
        for (int y = 0; y < kBuiltinCellHeight; ++y) {
            for (int x = 0; x < kBuiltinCellWidth; ++x) {
                // The leftmost pixel of a row is its high bit, so pixel x tests bit 0x80 shifted
                // right by x.
                const bool expected = (rows[y] & (0x80u >> x)) != 0;
                ink += expected ? 1 : 0;
                ASSERT_EQ(graphics_test::Rgb(&SoftwareScreens.back, x0 + 8 * i + x, y0 + y), expected ? 0xFFFFFFu : 0u)
                    << "character " << text[i] << " at " << x << ", " << y;
            }
        }
    }
    // An equal total means no ink was drawn outside the three cells.
    EXPECT_EQ(InkPixels(), ink);
    // More than 30 ink pixels rules out an empty or blank drawing matching by chance.
    EXPECT_GT(ink, 30);
}

} // namespace
