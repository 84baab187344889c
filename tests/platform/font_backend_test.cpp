/*
 * Tests the font layer against the installed IPA and DejaVu faces. It covers which family names
 * count as present, how Windows face names map to installed families, and cell metrics. It also
 * checks glyph bitmaps in three formats, advances, synthesised bold, kerning, glyph lookup, family
 * enumeration, failing requests and private bitmap fonts. MakeFont builds a fixed-pitch spec, and
 * FontPtr frees each font through PlatformDeleteFont when it goes out of scope.
 */
#include "platform/font_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/bitmap_font_writer.h"
#include "support/temp_folder.h"

namespace {

struct FontDeleter {
    void operator()(PlatformFont *font) const { PlatformDeleteFont(font); }
};
using FontPtr = std::unique_ptr<PlatformFont, FontDeleter>;

// Shift-JIS is the default charset, which is what sends a missing face to a Japanese fallback
// below.
FontPtr MakeFont(const char16_t *face, int height, int weight = 400, int charset = kPlatformCharsetShiftJis,
                 int italic = 0) {
    PlatformFontSpec spec;
    spec.face = face;
    spec.height = height;
    spec.weight = weight;
    spec.charset = charset;
    spec.italic = italic;
    spec.fixedPitch = 1;
    return FontPtr(PlatformCreateFont(spec));
}

// Only the end of the path is compared, not the folder the font file lies in.
bool FileEndsWith(const PlatformFont *font, const std::string &tail) {
    const std::string file = PlatformFontFile(font);
    return file.size() >= tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0;
}

// A face exists only for a whole family name, in any letter case, that supports the requested
// charset; prefixes and aliases do not count.
TEST(FontBackend, FaceExistsOnlyForExactFamilyNames) {
    struct Case {
        const char16_t *face;
        int charset;
        int exists;
    };
    const Case cases[] = {
        {u"IPAGothic", kPlatformCharsetDefault, 1},
        {u"ipagothic", kPlatformCharsetDefault, 1},    // letter case does not matter
        {u"IPAゴシック", kPlatformCharsetShiftJis, 1}, // the Japanese family name
        {u"IPAGothic", kPlatformCharsetHangul, 0},     // no Korean in it
        {u"IPAGoth", kPlatformCharsetDefault, 0},      // no prefix matches
        {u"MS Gothic", kPlatformCharsetDefault, 0},    // an alias is not an installed face
        {u"NoSuchFace", kPlatformCharsetDefault, 0},
        {u"", kPlatformCharsetDefault, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(PlatformFontFamilyExists(cases[i].face, cases[i].charset), cases[i].exists) << "case " << i;
    }
}

// Full-width and ASCII spellings of a Windows face resolve to the same family. Mincho may resolve
// to the gothic, and an unknown name gives an empty string.
TEST(FontBackend, WindowsFaceNamesResolveThroughTheAliasTable) {
    EXPECT_EQ(PlatformResolveFaceAlias(u"ＭＳ ゴシック"), u"IPAGothic");
    EXPECT_EQ(PlatformResolveFaceAlias(u"ms gothic"), u"IPAGothic");
    EXPECT_EQ(PlatformResolveFaceAlias(u"ＭＳ Ｐゴシック"), u"IPAPGothic");
    EXPECT_EQ(PlatformResolveFaceAlias(u"Meiryo"), u"IPAPGothic");
    // No mincho is installed on the test machines: the gothic stands in.
    const std::u16string mincho = PlatformResolveFaceAlias(u"ＭＳ 明朝");
    EXPECT_TRUE(mincho == u"IPAMincho" || mincho == u"IPAGothic");
    EXPECT_EQ(PlatformResolveFaceAlias(u"Arial"), u"");
}

// The font reports the face name asked for while using the resolved family and file.
TEST(FontBackend, FontReportsTheRequestedFaceAndUsesTheResolvedFile) {
    FontPtr alias = MakeFont(u"ＭＳ ゴシック", 16);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(PlatformFontFaceName(alias.get()), u"ＭＳ ゴシック");
    EXPECT_EQ(PlatformFontFamilyInUse(alias.get()), u"IPAGothic");

    FontPtr proportional = MakeFont(u"IPAPGothic", 16);
    ASSERT_NE(proportional, nullptr);
    EXPECT_TRUE(FileEndsWith(proportional.get(), "ipagp.ttf")) << PlatformFontFile(proportional.get());

    // A missing face with the Japanese charset falls back to a Japanese font.
    FontPtr missing = MakeFont(u"NoSuchFace", 16);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(PlatformFontFaceName(missing.get()), u"NoSuchFace");
    EXPECT_NE(PlatformGetGlyphIndex(missing.get(), U'あ', 0), 0u);
}

// The requested height is the whole cell. With the stated metrics, a 16-pixel cell has ascent 16 ×
// 1802 / 2203 ≈ 13.1, giving 13. Its em is 16 × 2048 / 2203 ≈ 14.9, giving 15, so the internal
// leading is 16 − 15 = 1.
TEST(FontBackend, CellHeightIsTheRequestedHeight) {
    // IPAGothic: 2048 units per em, Windows ascent 1802 and descent 401.
    struct Case {
        int height;
        int ascent;
        int internalLeading;
    };
    const Case cases[] = {{16, 13, 1}, {17, 14, 1}, {32, 26, 2}, {64, 52, 4}};
    for (const Case &c : cases) {
        FontPtr font = MakeFont(u"IPAGothic", c.height);
        ASSERT_NE(font, nullptr);
        PlatformTextMetrics m;
        ASSERT_EQ(PlatformGetTextMetrics(font.get(), &m), 0);
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.ascent, c.ascent) << c.height;
        EXPECT_EQ(m.descent, c.height - c.ascent);
        EXPECT_EQ(m.internalLeading, c.internalLeading) << c.height;
        EXPECT_EQ(m.externalLeading, 0);
        EXPECT_GT(m.maxCharWidth, m.aveCharWidth);
    }
}

// Each format's rows are padded to four bytes. The middle of the black square, and the brightest
// pixel anywhere, must reach that format's top level: 1, 16 or 64.
TEST(FontBackend, GlyphBitmapsHavePaddedRowsAndLevelRanges) {
    FontPtr font = MakeFont(u"IPAGothic", 32);
    ASSERT_NE(font, nullptr);
    struct Case {
        int format;
        int maxLevel;
    };
    for (const Case c : {Case{kGlyphFormatBitmap, 1}, Case{kGlyphFormatGray4, 16}, Case{kGlyphFormatGray8, 64}}) {
        PlatformGlyphMetrics gm;
        // U+25A0, a black square: solid in the middle.
        const uint32_t size = PlatformGetGlyphOutline(font.get(), 0x25A0, c.format, &gm, nullptr, 0);
        ASSERT_NE(size, kGlyphError);
        ASSERT_GT(gm.blackBoxX, 4u);
        // Bitmap rows hold one bit per pixel, rounded up to whole bytes: 20 pixels need 3 bytes,
        // padded to 4.
        const uint32_t rowBytes = c.format == kGlyphFormatBitmap ? (gm.blackBoxX + 7) / 8 : gm.blackBoxX;
        const uint32_t pitch = (rowBytes + 3) & ~3u;
        EXPECT_EQ(size, pitch * gm.blackBoxY);
        std::vector<uint8_t> bits(size);
        ASSERT_EQ(PlatformGetGlyphOutline(font.get(), 0x25A0, c.format, &gm, bits.data(), bits.size()), size);
        const uint32_t midX = gm.blackBoxX / 2, midY = gm.blackBoxY / 2;
        int level = 0, highest = 0;
        for (uint32_t y = 0; y < gm.blackBoxY; ++y) {
            for (uint32_t x = 0; x < gm.blackBoxX; ++x) {
                // Bitmap pixels are read most significant bit first.
                const int v =
                    c.format == kGlyphFormatBitmap ? (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1 : bits[y * pitch + x];
                highest = std::max(highest, v);
                if (x == midX && y == midY) {
                    level = v;
                }
            }
        }
        EXPECT_EQ(level, c.maxLevel) << c.format;
        EXPECT_EQ(highest, c.maxLevel) << c.format;
    }
}

// A takes half the em and the kanji a full em. A space has no bitmap, so its size is 0, yet it
// still advances 8.
TEST(FontBackend, HalfAndFullWidthAdvancesAtEmSize) {
    // At 17 pixels of cell the em is 16 pixels.
    FontPtr font = MakeFont(u"IPAGothic", 17);
    ASSERT_NE(font, nullptr);
    PlatformGlyphMetrics a, kanji, space;
    EXPECT_NE(PlatformGetGlyphOutline(font.get(), 'A', kGlyphFormatBitmap, &a, nullptr, 0), kGlyphError);
    EXPECT_NE(PlatformGetGlyphOutline(font.get(), U'漢', kGlyphFormatBitmap, &kanji, nullptr, 0), kGlyphError);
    EXPECT_EQ(PlatformGetGlyphOutline(font.get(), ' ', kGlyphFormatBitmap, &space, nullptr, 0), 0u);
    EXPECT_EQ(a.cellIncX, 8);
    EXPECT_EQ(kanji.cellIncX, 16);
    EXPECT_EQ(space.cellIncX, 8);
    EXPECT_EQ(space.blackBoxX, 0u);
}

// Asking weight 700 of a regular-only face widens the glyph's box and adds one pixel of advance.
TEST(FontBackend, BoldIsSynthesisedForARegularFace) {
    FontPtr regular = MakeFont(u"IPAGothic", 32, 400);
    FontPtr bold = MakeFont(u"IPAGothic", 32, 700);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    PlatformGlyphMetrics r, b;
    PlatformGetGlyphOutline(regular.get(), U'漢', kGlyphFormatBitmap, &r, nullptr, 0);
    PlatformGetGlyphOutline(bold.get(), U'漢', kGlyphFormatBitmap, &b, nullptr, 0);
    EXPECT_EQ(b.cellIncX, r.cellIncX + 1);
    EXPECT_GT(b.blackBoxX, r.blackBoxX);
}

// DejaVu Sans yields pairs including a negative A-V amount; IPAGothic yields none.
TEST(FontBackend, KerningPairsComeFromTheKernTable) {
    FontPtr dejavu = MakeFont(u"DejaVu Sans", 32, 400, kPlatformCharsetAnsi);
    ASSERT_NE(dejavu, nullptr);
    const std::vector<PlatformKerningPair> pairs = PlatformGetKerningPairs(dejavu.get());
    ASSERT_FALSE(pairs.empty());
    bool foundAV = false;
    for (const PlatformKerningPair &pair : pairs) {
        if (pair.first == u'A' && pair.second == u'V') {
            foundAV = true;
            EXPECT_LT(pair.amount, 0);
        }
    }
    EXPECT_TRUE(foundAV);
    FontPtr ipa = MakeFont(u"IPAGothic", 32);
    EXPECT_TRUE(PlatformGetKerningPairs(ipa.get()).empty());
}

// Index 0 means no glyph: a variation selector the face lacks and an emoji both give 0. The face's
// first range starts at U+0020.
TEST(FontBackend, VariationSelectorsAndUnknownCharacters) {
    FontPtr font = MakeFont(u"IPAGothic", 16);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(PlatformGetGlyphIndex(font.get(), U'漢', 0), 0u);
    EXPECT_EQ(PlatformGetGlyphIndex(font.get(), U'漢', 0xE0100), 0u); // no variants in this face
    EXPECT_EQ(PlatformGetGlyphIndex(font.get(), 0x1F600, 0), 0u);
    const std::vector<PlatformUnicodeRange> ranges = PlatformGetUnicodeRanges(font.get());
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(ranges.front().first, 0x20u);
}

// The returned count must equal the names gathered. Every family reported must be marked Japanese,
// and DejaVu Sans must not appear.
TEST(FontBackend, EnumerationListsJapaneseFamiliesForTheCharset) {
    std::vector<std::u16string> names;
    const int calls = PlatformEnumFontFamilies(kPlatformCharsetShiftJis, nullptr, [&](const PlatformFontFamily &f) {
        names.push_back(f.name);
        EXPECT_TRUE(f.japanese);
        return true;
    });
    EXPECT_EQ(calls, static_cast<int>(names.size()));
    EXPECT_NE(std::find(names.begin(), names.end(), u"IPAGothic"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"DejaVu Sans"), names.end());
}

// A null font, format 3, a one-byte buffer, a missing file and an oversized height each give
// kGlyphError, 0 or null.
TEST(FontBackend, BadRequestsFailCleanly) {
    PlatformGlyphMetrics gm;
    EXPECT_EQ(PlatformGetGlyphOutline(nullptr, 'A', kGlyphFormatBitmap, &gm, nullptr, 0), kGlyphError);
    FontPtr font = MakeFont(u"IPAGothic", 16);
    EXPECT_EQ(PlatformGetGlyphOutline(font.get(), 'A', 3, &gm, nullptr, 0), kGlyphError);
    uint8_t tiny[1];
    EXPECT_EQ(PlatformGetGlyphOutline(font.get(), U'漢', kGlyphFormatGray8, &gm, tiny, sizeof(tiny)), kGlyphError);
    EXPECT_EQ(PlatformAddPrivateFont("/nonexistent/font.ttf"), 0);
    EXPECT_EQ(MakeFont(u"IPAGothic", 0x7FFFFFFF), nullptr);
}

} // namespace

namespace {

// Adding the .fnt file makes its family exist until PlatformRemovePrivateFonts. The font has no
// outlines, so even the space's outline call fails. Text is drawn instead into an 8-bit buffer 16
// pixels wide and 8 high, two 8-pixel glyphs side by side.
TEST(FontBackend, PrivateBitmapFontsAreFoundAndDrawnAsText) {
    TempFolder folder;
    const std::string path = folder.Write("Private.fnt", WriteBitmapFontFile("VeskTestBitmap"));
    EXPECT_EQ(PlatformFontFamilyExists(u"VeskTestBitmap", kPlatformCharsetDefault), 0);
    ASSERT_EQ(PlatformAddPrivateFont(path.c_str()), 1);
    EXPECT_EQ(PlatformFontFamilyExists(u"VeskTestBitmap", kPlatformCharsetDefault), 1);

    FontPtr font = MakeFont(u"VeskTestBitmap", 8, 400, kPlatformCharsetDefault);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(PlatformFontFile(font.get()), path);
    EXPECT_EQ(PlatformFontHasOutlines(font.get()), 0);
    PlatformGlyphMetrics gm;
    EXPECT_EQ(PlatformGetGlyphOutline(font.get(), ' ', kGlyphFormatBitmap, &gm, nullptr, 0), kGlyphError);
    int width = 0, height = 0;
    ASSERT_EQ(PlatformGetTextExtent(font.get(), u"AB", 2, &width, &height), 0);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 8);
    uint8_t bits[8 * 16];
    ASSERT_EQ(PlatformTextOut(font.get(), u"AB", 2, bits, 16, 16, 8), 0);
    EXPECT_EQ(bits[4 * 16 + 3], 255);  // inside the A
    EXPECT_EQ(bits[0 * 16 + 12], 255); // the top row of the B
    EXPECT_EQ(bits[4 * 16 + 12], 0);

    PlatformRemovePrivateFonts();
    EXPECT_EQ(PlatformFontFamilyExists(u"VeskTestBitmap", kPlatformCharsetDefault), 0);
}

} // namespace
