/*
 * Creates fonts from installed platform faces and checks their metrics, glyph cells, settings and
 * life cycle. The cases cover line height and leading compensation by size and type, defaults and
 * code pages filled in at creation, asynchronous creation, face-name aliases and lookups,
 * antialiasing dropped on 8-bit screens, the cache geometry helpers, and what restore and reset
 * keep. Each test gets a started font system from FontTest, creates fonts through MakeFont or
 * CreateFontHandleEx, caches text with CacheStringGlyphs and reads cells back with Cached. The
 * expected numbers follow IPAGothic's metrics, so these tests need that face installed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "font_fixture.h"
#include "rezov/base/handle.h"
#include "rezov/font/glyph_cache.h"
#include "rezov/font/platform_font.h"
#include "support/async_loader.h"

namespace {

// The ten font types, plain and edged at each antialiasing level, so every check below runs once
// per type.
constexpr FontType kAllTypes[] = {
    DX_FONTTYPE_NORMAL,
    DX_FONTTYPE_EDGE,
    DX_FONTTYPE_ANTIALIASING,
    DX_FONTTYPE_ANTIALIASING_EDGE,
    DX_FONTTYPE_ANTIALIASING_4X4,
    DX_FONTTYPE_ANTIALIASING_EDGE_4X4,
    DX_FONTTYPE_ANTIALIASING_8X8,
    DX_FONTTYPE_ANTIALIASING_EDGE_8X8,
    DX_FONTTYPE_ANTIALIASING_16X16,
    DX_FONTTYPE_ANTIALIASING_EDGE_16X16,
};

TEST_F(FontTest, JapaneseAndLatinGlyphsLandInTheCacheAtTheirSize) {
    // IPAGothic is half width for Latin and full width for kanji, so with the
    // leading compensation the advances are size / 2 and size, plus the edge.
    for (int size : {12, 16, 24, 32}) {
        for (FontType type : kAllTypes) {
            SCOPED_TRACE(testing::Message() << "size " << size << " type " << type);
            // Edge 2 is asked for every type, but only the edged types keep it; the others get 0.
            const DxHandleValue handle = MakeFont(u"IPAGothic", size, type, 2);
            FontHandle *font = Font(handle);
            ASSERT_NE(font, nullptr);
            const int edge = FontTypeHasEdge(type) ? 2 : 0;
            EXPECT_EQ(font->edgeSize, static_cast<uint32_t>(edge));
            // The cell is a multiple of 8 that covers the line height, and the height is even.
            EXPECT_EQ(font->metrics.cellSize % 8, 0);
            EXPECT_GE(font->metrics.cellSize, font->metrics.height);
            EXPECT_EQ(font->metrics.height % 2, 0);
            // The repeated "A" must reuse its first cell rather than take another.
            ASSERT_EQ(CacheStringGlyphs(font, u"A漢g A", -1, nullptr, nullptr, nullptr), 0);
            const GlyphCell *a = Cached(font, u'A');
            const GlyphCell *kanji = Cached(font, u'漢');
            const GlyphCell *g = Cached(font, u'g');
            const GlyphCell *space = Cached(font, u' ');
            ASSERT_TRUE(a && kanji && g && space);
            // Each advance adds the edge on both sides; at size 16 with edge 2, the Latin "A" is 8
            // + 4 = 12 and the kanji 16 + 4 = 20.
            EXPECT_EQ(a->advance, size / 2 + 2 * edge);
            EXPECT_EQ(kanji->advance, size + 2 * edge);
            EXPECT_EQ(space->advance, size / 2 + 2 * edge);
            EXPECT_EQ(space->width, 0);
            // The kanji fills nearly the em; the capital sits lower than it and
            // the descender of g reaches below the capital's foot.
            EXPECT_GE(kanji->width, size * 7 / 8 - 1 + 2 * edge);
            EXPECT_LE(kanji->width, size + 2 * edge);
            EXPECT_LE(kanji->drawY, 1);
            EXPECT_GT(a->drawY, kanji->drawY);
            EXPECT_GT(g->drawY + g->height, a->drawY + a->height);
            EXPECT_LE(a->height + a->drawY, font->metrics.height);
            // Four characters, three distinct glyphs and a space: four cells.
            EXPECT_EQ(font->nextCell, 4);
            DeleteHandle(handle, 0, 0);
        }
    }
}

TEST_F(FontTest, LineHeightAndCompensationFollowThePlatformMetrics) {
    struct Case {
        int size;
        FontType type;
        int height, compensation, cellSize;
    };
    // Cell heights of IPAGothic: 17 for size 16 (em 16), 13 for size 12, and so on.
    const Case cases[] = {
        {12, DX_FONTTYPE_NORMAL, 14, 1, 16},
        {16, DX_FONTTYPE_NORMAL, 18, 1, 24},
        {24, DX_FONTTYPE_NORMAL, 28, 2, 32},
        {32, DX_FONTTYPE_NORMAL, 36, 2, 40},
        {16, DX_FONTTYPE_EDGE, 20, 1, 24},
        {16, DX_FONTTYPE_ANTIALIASING_8X8, 18, 1, 24},
        {32, DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 38, 2, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " type " << c.type);
        const DxHandleValue handle = MakeFont(u"IPAGothic", c.size, c.type);
        FontHandle *font = Font(handle);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->metrics.height, c.height);
        EXPECT_EQ(font->metrics.heightCompensation, c.compensation);
        EXPECT_EQ(font->metrics.cellSize, c.cellSize);
        DeleteHandle(handle, 0, 0);
    }
}

TEST_F(FontTest, CreationDefaultsAndCharsets) {
    FontCreateSettings settings{};
    // Size and thickness of -1 take the defaults 16 and 6. The plain type keeps no edge, and with
    // 9 as the sixth argument the font gets the current charset index and no code page.
    DxHandleValue handle = CreateFontHandleEx(&settings, u"IPAGothic", -1, -1, DX_FONTTYPE_NORMAL, 9, 3, 0, -1, 0);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->metrics.size, 16);
    EXPECT_EQ(font->metrics.thickness, 6);
    EXPECT_EQ(font->edgeSize, 0u); // no edge bit: no edge, whatever was passed
    EXPECT_EQ(font->metrics.charset, GetCharSetIndex());
    EXPECT_EQ(font->metrics.codePage, kNoCodePage);
    EXPECT_EQ(GetFontCharCodeFormat(handle), CurrentCharCodeFormat);
    // A format set on the font takes precedence over the global CurrentCharCodeFormat.
    font->charCodeFormat = 65001;
    EXPECT_EQ(GetFontCharCodeFormat(handle), 65001);
    DeleteHandle(handle, 0, 0);

    // An edge of -1 on an edge type gives 1, and a sixth argument of 1 gives code page 932, which
    // the font also reports as its char code format.
    handle = CreateFontHandleEx(&settings, u"IPAGothic", 16, 4, DX_FONTTYPE_EDGE, 1, -1, 0, -1, 0);
    font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->edgeSize, 1u);
    EXPECT_EQ(font->metrics.codePage, 932);
    EXPECT_EQ(GetFontCharCodeFormat(handle), 932);
    DeleteHandle(handle, 0, 0);
    // Once deleted, the handle no longer resolves and the query returns -1.
    EXPECT_EQ(GetFontCharCodeFormat(handle), -1);
}

// With the loader on, the creation returns at once and the loader thread's
// work ends the load: the handle becomes ready and is a font of the asked size.
TEST_F(FontTest, AsyncCreationFinishesAndGivesAUsableFont) {
    FontCreateSettings settings;
    GetFontCreateSettings(&settings);
    DxHandleValue handle = -1;
    {
        // The wait happens inside this block, while the loader object that started the loader
        // thread is still alive.
        AsyncLoaderOn loader;
        ASSERT_TRUE(loader.started());
        // The last argument of 1 asks for asynchronous creation, so a positive handle comes back
        // before the font is built.
        handle = CreateFontHandleEx(&settings, u"IPAGothic", 20, 4, DX_FONTTYPE_NORMAL, 1, 0, 0, -1, 1);
        ASSERT_GT(handle, 0);
        ASSERT_TRUE(AsyncLoaderOn::WaitUntilLoaded(handle)) << "the font handle never finished loading";
    }
    EXPECT_EQ(IsHandleAsyncLoading(handle), 0);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->header.asyncLoadResult, 0);
    EXPECT_EQ(font->metrics.size, 20);
    EXPECT_EQ(GetFontCharCodeFormat(handle), 932);
    EXPECT_EQ(DeleteHandle(handle, 0, 0), 0);
}

TEST_F(FontTest, FaceNamesReportedAsRequested) {
    struct Case {
        const char16_t *requested;
        const char16_t *reported;
    };
    // The reported face follows the request, even for a missing face or an alias, except that an
    // empty request reports the platform default.
    const Case cases[] = {
        {u"IPAGothic", u"IPAGothic"},
        {u"ＭＳ ゴシック", u"ＭＳ ゴシック"}, // an alias
        {u"NoSuchFace", u"NoSuchFace"},       // missing: another font draws it
        {u"", u"ＭＳ ゴシック"},              // none given: the platform default
    };
    for (const Case &c : cases) {
        const DxHandleValue handle = MakeFont(c.requested, 16, DX_FONTTYPE_NORMAL);
        FontHandle *font = Font(handle);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(std::u16string(font->faceName), c.reported);
        EXPECT_EQ(std::u16string(font->requestedFaceName), c.requested);
        ASSERT_EQ(CacheStringGlyphs(font, u"あ", -1, nullptr, nullptr, nullptr), 0);
        const GlyphCell *cell = Cached(font, u'あ');
        ASSERT_NE(cell, nullptr);
        // A width over 8 shows a real kana glyph was drawn, even for a face that does not exist.
        EXPECT_GT(cell->width, 8);
        DeleteHandle(handle, 0, 0);
    }
    // IPAGothic is found with any charset (-1) but not with charset 2. The Latin name "MS Gothic"
    // is not found, although the other alias worked for creation.
    EXPECT_EQ(CheckFontNameInstalled("IPAGothic", -1), 1);
    EXPECT_EQ(CheckFontNameInstalled("IPAGothic", 2), 0); // not a Korean face
    EXPECT_EQ(CheckFontNameInstalled("MS Gothic", -1), 0);
    EXPECT_EQ(CheckFontNameInstalled("NoSuchFace", 7), 0);
    // Room for four face names of kFontFaceNameUnits units each. Filtering by "IPAGothic" yields
    // exactly one.
    char16_t names[4 * kFontFaceNameUnits] = {};
    EXPECT_EQ(EnumFontFaces(names, 4, 0, 1, 1, u"IPAGothic", 0), 1);
    EXPECT_EQ(std::u16string(names), u"IPAGothic");
    // With no buffer the call only counts, and both IPA Gothic faces are expected to count.
    EXPECT_GE(EnumFontFaces(nullptr, 0, 1, 0, -1, nullptr, 0), 2); // IPAGothic and IPAPGothic at least
}

TEST_F(FontTest, EightBitScreensDropAntialiasing) {
    // On an 8-bit screen the antialiasing part of each type is dropped and the edge part kept.
    GraphicsScreen.colourBits = 8;
    DxHandleValue edge = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_ANTIALIASING_EDGE_4X4);
    DxHandleValue plain = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_ANTIALIASING);
    ASSERT_NE(Font(edge), nullptr);
    ASSERT_NE(Font(plain), nullptr);
    EXPECT_EQ(Font(edge)->fontType, DX_FONTTYPE_EDGE);
    EXPECT_EQ(Font(plain)->fontType, DX_FONTTYPE_NORMAL);
}

TEST_F(FontTest, TypeNamesAndDump) {
    EXPECT_STREQ(FontTypeName(DX_FONTTYPE_ANTIALIASING_EDGE_16X16), "DX_FONTTYPE_ANTIALIASING_EDGE_16X16");
    // 5 is not one of the font type values, so its name is "Null".
    EXPECT_STREQ(FontTypeName(5), "Null");
    const DxHandleValue handle = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    ASSERT_NE(Font(handle), nullptr);
    EXPECT_GE(DumpFontHandle(&Font(handle)->header), 0);
}

TEST_F(FontTest, CacheGeometry) {
    int width = 0, height = 0;
    // 24-pixel cells in a 512 by 256 texture give 21 by 10, which is 210 cells.
    EXPECT_EQ(ComputeFontTextureSize(24, 170, 8192, 8192, 1 << 30, &width, &height), 210);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 256);
    // No count given: grow to 85 % of the screen's pixels (640 x 480 here).
    EXPECT_EQ(ComputeFontTextureSize(16, 0, 8192, 8192, 640 * 480 * 85 / 100, &width, &height), 1024);
    // 16-pixel cells in 512 by 512 give 32 by 32, which is 1024 cells.
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    // A cell larger than the largest texture gives no cells.
    EXPECT_EQ(ComputeFontTextureSize(300, 0, 256, 256, 1 << 30, &width, &height), 0);
    // With a count of 0 the memory cache chooses the number of cells itself, fewer for larger
    // cells. A count given (170) is used as is.
    EXPECT_EQ(ComputeFontMemoryCellCount(8, 0), 2024);
    EXPECT_EQ(ComputeFontMemoryCellCount(200, 0), 20);
    EXPECT_EQ(ComputeFontMemoryCellCount(24, 170), 170);
}

TEST_F(FontTest, RestoreKeepsHandlesAndSettings) {
    const DxHandleValue handle = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_EDGE, 2);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    font->spacing = 3;
    font->lineSpacingSet = 1;
    font->lineSpacing = 21;
    font->charCodeFormat = 65001;
    // The default font's handle value must also come through restore unchanged.
    const DxHandleValue defaultFont = DefaultFontHandle;
    ASSERT_GT(defaultFont, 0);
    ASSERT_EQ(RestoreFontHandles(), 0);
    font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fontType, DX_FONTTYPE_EDGE);
    EXPECT_EQ(font->edgeSize, 2u);
    EXPECT_EQ(font->spacing, 3);
    EXPECT_EQ(font->lineSpacing, 21);
    EXPECT_EQ(font->charCodeFormat, 65001);
    EXPECT_EQ(std::u16string(font->faceName), u"IPAGothic");
    EXPECT_EQ(DefaultFontHandle, defaultFont);
    EXPECT_NE(Font(DefaultFontHandle), nullptr);
}

TEST_F(FontTest, InitializeRemakesOnlyTheDefaultFont) {
    const DxHandleValue handle = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    ASSERT_NE(Font(handle), nullptr);
    // Reset deletes fonts made by the caller and rebuilds only the default font, at size 16.
    ASSERT_EQ(ResetFonts(), 0);
    EXPECT_EQ(Font(handle), nullptr);
    EXPECT_NE(Font(DefaultFontHandle), nullptr);
    EXPECT_EQ(Font(DefaultFontHandle)->metrics.size, 16);
}

} // namespace
