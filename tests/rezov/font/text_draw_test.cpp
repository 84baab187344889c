/*
 * Checks measuring and drawing text with font handles on the software screen of the TextScreenTest
 * fixture, whose helpers clear the screen, read pixels and take the ink box against a background
 * colour. The tests cover the measuring rules, where drawn text lands against its measured box,
 * the default font and its settings, image glyphs and lost flags, blend and bright handling, and
 * whether drawing one character straight into the screen matches the text-screen path. Rotated and
 * scaled drawing, narrow text in a font's char code and a golden image follow. Some tests change
 * global draw or default font settings and set them back before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "rezov/font/default_font.h"
#include "rezov/font/text_draw.h"
#include "rezov/font/text_layout.h"
#include "text_screen_fixture.h"

namespace {

// Mixes ideographs, kana, Latin letters, an ideographic comma and ASCII punctuation on one line.
constexpr char16_t kMixedLine[] = u"漢字とLatinの混在、Mixed text!";

// Runs a layout with only sizeOut set and returns its second element, the height.
int MeasureHeight(DxHandleValue handle, const char16_t *text) {
    int size[2] = {0, 0};
    TextLayoutRequest r;
    r.text = text;
    r.font = CheckFontHandle(handle);
    r.sizeOut = size;
    LayoutFontText(r);
    return size[1];
}

// For each type the ink must fall inside the box given by the measured width and layout height,
// starting at x 10 and at the raised top, with a few pixels of slack on each side.
TEST_F(TextScreenTest, MixedLineDrawnWhereItWasMeasured) {
    for (FontType type :
         {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING_4X4, DX_FONTTYPE_ANTIALIASING_EDGE_8X8}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const DxHandleValue font = MakeFont(u"IPAGothic", 16, type);
        ASSERT_NE(Font(font), nullptr);
        const int width = MeasureTextWidthWithFontW(kMixedLine, -1, font);
        const int height = MeasureHeight(font, kMixedLine);
        const int compensation = Font(font)->metrics.heightCompensation;
        ASSERT_GT(width, 200);
        Clear(0);
        // The last argument is the edge colour, used here by the edged types.
        ASSERT_EQ(DrawTextWithFontW(10, 30, kMixedLine, -1, 0xFFFFFF, font, 0xFF0000), 0);
        const IntRect ink = InkBox(0);
        // The text is raised by half the height compensation.
        const int top = 30 - compensation / 2;
        EXPECT_GE(ink.left, 10);
        EXPECT_LE(ink.left, 12);
        EXPECT_LE(ink.right, 10 + width);
        EXPECT_GE(ink.right, 10 + width - 8); // the "!" leaves room on its right
        EXPECT_GE(ink.top, top);
        EXPECT_LE(ink.top, top + 3);
        EXPECT_LE(ink.bottom, top + height);
        EXPECT_GE(ink.bottom, top + height - 5);
        DeleteFontHandle(font);
    }
}

// At size 16 a half-width character advances 8 and a full-width one 16. Length 2 stops after AB
// (16), a length past the end stops at the terminator (24), and two newlines measure three line
// heights but no width.
TEST_F(TextScreenTest, MeasuringRules) {
    const DxHandleValue font = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    FontHandle *f = Font(font);
    ASSERT_NE(f, nullptr);
    const int lineHeight = f->metrics.height - f->metrics.heightCompensation;
    EXPECT_EQ(MeasureTextWidthWithFontW(nullptr, -1, font), 0);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"", -1, font), 0);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"AB", 0, font), 0);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"ABC", 2, font), 16);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"ABC", 50, font), 24);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"A A", -1, font), 24); // spaces advance
    EXPECT_EQ(MeasureHeight(font, u"\n\n"), lineHeight * 3);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"\n\n", -1, font), 0);
    // The widest line counts, not the last.
    EXPECT_EQ(MeasureTextWidthWithFontW(u"漢字漢字\nAB", -1, font), 64);
    // Char spacing is added after every character, the last one too: 2 x (8 + 2) = 20.
    SetFontCharSpacing(2, font);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"AB", -1, font), 20);
    // Line spacing 0 gives each line no extra height, so two lines measure as one line height.
    SetFontLineSpacing(0, font);
    EXPECT_EQ(MeasureHeight(font, u"A\nB"), lineHeight);
    // The narrow form takes the text in the font's char code.
    SetFontCharCodeFormat(65001, font);
    EXPECT_EQ(MeasureTextWidthWithFont("漢A", -1, font), 16 + 8 + 4);
    EXPECT_EQ(MeasureTextWidthWithFont("漢A", 3, font), 16 + 2); // the first three bytes: one character
    EXPECT_EQ(MeasureTextWidthWithFontW(u"A", -1, 12345), -1);
    // A texture cache without a usable device cannot even be measured.
    f->useTexture = 1;
    EXPECT_EQ(MeasureTextWidthWithFontW(u"A", -1, font), -1);
    f->useTexture = 0;
}

// Kerning needs a font with pairs. It applies only between two characters on one line, so a
// newline between A and V gives the wider of the two, and cutting VA to one character leaves V's
// own width.
TEST_F(TextScreenTest, KerningBetweenNeighboursOnly) {
    const DxHandleValue font = MakeFont(u"DejaVu Sans", 32, DX_FONTTYPE_NORMAL);
    ASSERT_NE(Font(font), nullptr);
    ASSERT_GT(Font(font)->metrics.kerningPairCount, 0u);
    const int a = MeasureTextWidthWithFontW(u"A", -1, font);
    const int v = MeasureTextWidthWithFontW(u"V", -1, font);
    EXPECT_LT(MeasureTextWidthWithFontW(u"AV", -1, font), a + v);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"A\nV", -1, font), std::max(a, v));
    EXPECT_EQ(MeasureTextWidthWithFontW(u"VA", 1, font), v); // never after the last character
}

// Changing a default setting deletes the current default font and sets DefaultFontHandle to -1;
// the font is made again from all the settings only when next used, here through
// kDefaultFontValue. The last call puts the settings back, -1 standing for the default of each.
TEST_F(TextScreenTest, SettingsInARowMakeTheDefaultFontOnceOnItsFirstUse) {
    const DxHandleValue first = GetDefaultFontHandle();
    ASSERT_GT(first, 0);
    // A setting the font already has keeps it.
    SetDefaultFontSize(16);
    EXPECT_EQ(DefaultFontHandle, first);
    // Changed settings drop it; none is made until the font is used.
    SetDefaultFontSize(20);
    EXPECT_EQ(IsFontHandleValid(first), 0);
    EXPECT_EQ(DefaultFontHandle, -1);
    SetDefaultFontThickness(3);
    SetDefaultFontType(DX_FONTTYPE_ANTIALIASING_8X8);
    EXPECT_EQ(DefaultFontHandle, -1);
    // The use makes it with every setting.
    EXPECT_GT(MeasureTextWidthWithFontW(u"AB", -1, kDefaultFontValue), 0);
    const FontHandle *font = CheckFontHandle(DefaultFontHandle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->metrics.size, 20);
    EXPECT_EQ(font->metrics.thickness, 3);
    EXPECT_EQ(font->fontType, DX_FONTTYPE_ANTIALIASING_8X8);
    EXPECT_EQ(GetDefaultFontHandle(), DefaultFontHandle);
    SetDefaultFontSettings(nullptr, -1, -1, -1, DefaultFont.charset, -1, 0);
}

TEST_F(TextScreenTest, DefaultFontIsKeptUntilASettingChanges) {
    const DxHandleValue first = GetDefaultFontHandle();
    ASSERT_GT(first, 0);
    EXPECT_EQ(GetDefaultFontHandle(), first);
    EXPECT_EQ(GetFontHandleSize(kDefaultFontValue), 16);
    // Each new size invalidates the handle made for the previous one, and -1 returns to the size
    // of 16.
    SetDefaultFontSize(24);
    const DxHandleValue larger = GetDefaultFontHandle();
    EXPECT_EQ(GetFontHandleSize(kDefaultFontValue), 24);
    EXPECT_EQ(IsFontHandleValid(first), 0);
    SetDefaultFontSize(-1);
    EXPECT_EQ(GetFontHandleSize(kDefaultFontValue), 16);
    EXPECT_EQ(IsFontHandleValid(larger), 0);

    // The same charset again keeps the font; another one makes it once.
    const DxHandleValue before = GetDefaultFontHandle();
    SetDefaultFontNameW(u"", DefaultFont.charset);
    EXPECT_EQ(GetDefaultFontHandle(), before);
    SetDefaultFontNameW(u"", 1);
    const DxHandleValue japanese = GetDefaultFontHandle();
    EXPECT_EQ(GetDefaultFontHandle(), japanese);

    // A face drawn by another font is not made again on every use.
    SetDefaultFontNameW(u"NoSuchFace", 1);
    const DxHandleValue substituted = GetDefaultFontHandle();
    EXPECT_EQ(GetDefaultFontHandle(), substituted);
    char16_t face[256] = {};
    int size = 0, type = -1, edge = -1;
    ASSERT_EQ(GetDefaultFontSettings(face, &size, nullptr, &type, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(std::u16string(face), u"NoSuchFace");

    // Plain type with edge size 2 makes an edge font.
    SetDefaultFontSettings(u"IPAGothic", 16, 4, DX_FONTTYPE_NORMAL, 1, 2, 0);
    ASSERT_EQ(GetDefaultFontSettings(nullptr, &size, nullptr, &type, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(type, static_cast<int>(DX_FONTTYPE_EDGE));
    EXPECT_EQ(edge, 2);
    // Type -1 goes back to the plain type.
    SetDefaultFontType(-1);
    ASSERT_EQ(GetDefaultFontSettings(nullptr, nullptr, nullptr, &type, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(type, static_cast<int>(DX_FONTTYPE_NORMAL));
    const DxHandleValue plain = GetDefaultFontHandle();
    EXPECT_EQ(GetDefaultFontHandle(), plain);

    // Deleted by the caller: the next use makes a new one.
    SetDefaultFontSpacing(3);
    EXPECT_EQ(GetDefaultFontSpacing(), 3);
    EXPECT_EQ(DeleteFontHandle(GetDefaultFontHandle()), 0);
    EXPECT_EQ(DefaultFontHandle, -1);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"AB", -1, kDefaultFontValue), 16 + 2 * 3);
    EXPECT_GT(DefaultFontHandle, 0);
}

// Settings made while the font system is shut down are kept through InitFontSystem; a thickness of
// -1 reads back as 6 and the type stays plain. The size is reset to 16 at the end for the tests
// that follow.
TEST_F(TextScreenTest, SettersBeforeStartSurviveTheStart) {
    TerminateFontSystem();
    SetDefaultFontSize(20);
    SetDefaultFontThickness(-1);
    ASSERT_EQ(InitFontSystem(), 0);
    int size = 0, thickness = 0, type = -1;
    ASSERT_EQ(GetDefaultFontSettings(nullptr, &size, &thickness, &type, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(thickness, 6);
    EXPECT_EQ(type, static_cast<int>(DX_FONTTYPE_NORMAL));
    SetDefaultFontSize(16);
}

// Image glyphs map a character to an image index, and their last argument is the advance used when
// measuring, so A at 12 plus B at 8 gives 20. Adding a code already present replaces its entry, so
// the count stays 2.
TEST_F(TextScreenTest, ImageGlyphsAndLostFlags) {
    const DxHandleValue font = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    FontHandle *f = Font(font);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(AddImageGlyphW(font, u"A", 77, 1, 2, 10), 0);
    EXPECT_EQ(AddImageGlyph(font, "", 78), 0); // an empty text stands for code 0
    ASSERT_EQ(f->imageGlyphCount, 2);
    EXPECT_EQ(f->imageGlyphs[1].code, 0u);
    EXPECT_EQ(AddImageGlyphW(font, u"A", 79, 0, 0, 12), 0); // replaced in place
    EXPECT_EQ(f->imageGlyphCount, 2);
    EXPECT_EQ(f->imageGlyphs[0].index, 79);
    EXPECT_EQ(MeasureTextWidthWithFontW(u"AB", -1, font), 12 + 8);
    // Distinct ideographs from U+4E01 on fill the table to kFontImageGlyphMax, so one more add
    // fails with -1.
    for (int code = 1; f->imageGlyphCount < kFontImageGlyphMax; ++code) {
        const char16_t text[2] = {static_cast<char16_t>(0x4E00 + code), 0};
        ASSERT_EQ(AddImageGlyphW(font, text, 80, 0, 0, 8), 0);
    }
    EXPECT_EQ(AddImageGlyphW(font, u"Z", 81, 0, 0, 8), -1);
    int lost = -5;
    // Registering a lost flag clears it to 0 and deleting the font sets it to 1;
    // IsFontCachedInTexture gives 0 for this memory-cached font and -1 once the handle is gone.
    EXPECT_EQ(RegisterFontLostFlag(font, &lost), 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(IsFontCachedInTexture(font), 0);
    DeleteFontHandle(font);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(IsFontCachedInTexture(font), -1);
}

TEST_F(TextScreenTest, BlendedTextGoesThroughTheTextScreenWithoutLosingPixels) {
    // Black text at half blend over white: the colour key of the text screen
    // starts at black and must move away from it.
    const DxHandleValue font = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    Clear(0xFFFFFF);
    SetBlend(1, 128);
    ASSERT_EQ(DrawTextWithFontW(4, 4, u"■", -1, 0x000000, font, 0), 0);
    const IntRect ink = InkBox(0xFFFFFF);
    ASSERT_LT(ink.left, ink.right);
    // Half blend of black over white gives 0xFF x 127 / 255 = 0x7F in each channel, which needs
    // every text pixel to pass the colour key.
    EXPECT_EQ(Pixel((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2), 0x7F7F7Fu);
}

// White text under bright 0x80 gives 0x80. Through the text screen at half blend over black, 0x80
// x 128 / 255 rounds down to 0x40, so bright is applied only once; afterwards both bright settings
// must hold the caller's value again.
TEST_F(TextScreenTest, BrightColourMultipliesOnce) {
    const DxHandleValue font = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    SetBright(0x808080);
    ASSERT_EQ(DrawTextWithFontW(4, 4, u"■", -1, 0xFFFFFF, font, 0), 0);
    IntRect ink = InkBox(0);
    EXPECT_EQ(Pixel((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2), 0x808080u);
    // The same through the text screen (an edge font at half blend).
    const DxHandleValue edged = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_EDGE);
    Clear(0);
    SetBlend(1, 128);
    ASSERT_EQ(DrawTextWithFontW(4, 4, u"■", -1, 0xFFFFFF, edged, 0x000000), 0);
    ink = InkBox(0);
    EXPECT_EQ(Pixel((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2), 0x404040u);
    EXPECT_EQ(DrawSettings.bright, 0x808080u); // borrowed and given back
    EXPECT_EQ(MemImgDrawState.Bright & 0xFFFFFF, 0x808080u);
}

// The square's middle is full body in the text colour, and the left ink column is edge only: the
// blue edge colour with no red or green and at least half coverage.
TEST_F(TextScreenTest, AntialiasedAndEdgedPixels) {
    const DxHandleValue font = MakeFont(u"IPAGothic", 24, DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 2);
    ASSERT_EQ(DrawTextWithFontW(4, 4, u"■", -1, 0xFFFFFF, font, 0x0000FF), 0);
    const IntRect ink = InkBox(0);
    const int midY = (ink.top + ink.bottom) / 2;
    // Full body: white at alpha 255; the outermost edge column: blue at its coverage.
    EXPECT_EQ(Pixel((ink.left + ink.right) / 2, midY), 0xFFFFFFu);
    const uint32_t outer = Pixel(ink.left, midY);
    EXPECT_EQ(outer & 0xFFFF00, 0u);
    EXPECT_GE(outer & 0xFF, 0x80u);
}

// One anti-aliased character is blended straight into the screen: the same
// pixels as through the text screen, over a patterned background, under every
// blend mode, with edges, italics, a clipped draw area and the screen's edges.
TEST_F(TextScreenTest, OneCharacterDrawnStraightGivesTheTextScreenPixels) {
    // Places cover a draw off the left screen edge, one above the top near the right edge and one
    // inside a small draw area. Blend and area are restored before each snapshot, so the two runs
    // differ only in the path the character took.
    const DxHandleValue fonts[] = {MakeFont(u"IPAGothic", 24, DX_FONTTYPE_ANTIALIASING_4X4),
                                   MakeFont(u"IPAGothic", 20, DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 2),
                                   MakeFont(u"IPAGothic", 22, DX_FONTTYPE_ANTIALIASING_8X8, 1, 1)};
    const char16_t *characters[] = {u"■", u"g", u"漢", u"W", u"𠀋"};
    struct Place {
        int x, y;
        IntRect area;
    };
    const Place places[] = {{10, 10, {0, 0, kWidth, kHeight}},
                            {-7, 80, {0, 0, kWidth, kHeight}},
                            {305, -9, {0, 0, kWidth, kHeight}},
                            {40, 20, {46, 25, 58, 38}}};
    const MEMIMG &back = SoftwareScreens.back;
    // The size counts whole pitch-wide rows, padding included.
    const size_t bytes = static_cast<size_t>(back.Base->Pitch) * kHeight;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Red, green and blue follow x, y and x + y at different steps, so neighbouring pixels
            // differ and a misplaced blend shows.
            const uint32_t value = static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                                   static_cast<uint32_t>((y * 11) & 0xFF) << 8 | ((x + y) * 5 & 0xFF);
            pixel_io::Store32(back.Pixels + y * back.Base->Pitch + x * 4, value);
        }
    }
    const std::vector<uint8_t> pattern(back.Pixels, back.Pixels + bytes);
    // Restores the pattern before each draw so both paths start from the same pixels.
    const auto paint = [&] { std::copy(pattern.begin(), pattern.end(), back.Pixels); };
    std::vector<uint8_t> drawn[2];
    for (int mode = 0; mode <= 12; ++mode) {
        for (const int param : {255, 128, 0}) {
            for (const DxHandleValue font : fonts) {
                for (const char16_t *character : characters) {
                    for (const Place &place : places) {
                        for (int straight = 0; straight < 2; ++straight) {
                            SetStraightCharacterDraws(straight == 1);
                            paint();
                            SetArea(place.area);
                            SetBlend(mode, param);
                            DrawTextWithFontW(place.x, place.y, character, -1, 0x40C0FF, font, 0xFF2010);
                            SetBlend(0, 255);
                            SetArea(IntRect{0, 0, kWidth, kHeight});
                            drawn[straight].assign(back.Pixels, back.Pixels + bytes);
                        }
                        // Straight draws stay on between pairs.
                        SetStraightCharacterDraws(true);
                        ASSERT_TRUE(drawn[0] == drawn[1]) << "mode " << mode << " param " << param << " font " << font
                                                          << " at " << place.x << "," << place.y;
                    }
                }
            }
        }
    }
}

// With angle 0, scale 1 and centre (10, 6), drawing at (50, 36) lands where a plain draw at (40,
// 30) does. Scale 2 doubles the ink box within 3 pixels, and a quarter turn about (12, 8) swaps
// its width and height within 2.
TEST_F(TextScreenTest, RotatedAndScaledTextInSoftware) {
    const DxHandleValue font = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    ASSERT_EQ(DrawTextWithFontW(40, 30, u"Aあ", -1, 0xFFFFFF, font, 0), 0);
    const IntRect plain = InkBox(0);
    Clear(0);
    // No turn and no scale: drawn at (x - centre x, y - centre y).
    ASSERT_EQ(DrawTextRotatedWithFontW(50, 36, 1.0, 1.0, 10.0, 6.0, 0.0, u"Aあ", -1, 0xFFFFFF, font, 0), 0);
    const IntRect rotated = InkBox(0);
    EXPECT_EQ(rotated.left, plain.left);
    EXPECT_EQ(rotated.top, plain.top);
    EXPECT_EQ(rotated.right, plain.right);
    Clear(0);
    ASSERT_EQ(DrawTextScaledWithFontW(40.0f, 30.0f, 2.0, 2.0, u"Aあ", -1, 0xFFFFFF, font, 0), 0);
    const IntRect scaled = InkBox(0);
    EXPECT_NEAR(scaled.right - scaled.left, 2 * (plain.right - plain.left), 3);
    EXPECT_NEAR(scaled.bottom - scaled.top, 2 * (plain.bottom - plain.top), 3);
    Clear(0);
    ASSERT_EQ(
        DrawTextRotatedWithFontW(100, 48, 1.0, 1.0, 12.0, 8.0, 3.14159265358979 / 2, u"Aあ", -1, 0xFFFFFF, font, 0), 0);
    const IntRect turned = InkBox(0);
    EXPECT_NEAR(turned.right - turned.left, plain.bottom - plain.top, 2);
    EXPECT_NEAR(turned.bottom - turned.top, plain.right - plain.left, 2);
}

// Zero length and null text draw nothing and still return 0, while a bad handle returns -1 in both
// the wide and narrow forms. An area whose left equals its right accepts the draw, but nothing
// reaches the screen.
TEST_F(TextScreenTest, NothingToDrawAndBadHandles) {
    const DxHandleValue font = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    EXPECT_EQ(DrawTextWithFontW(0, 0, u"A", 0, 0xFFFFFF, font, 0), 0);
    EXPECT_EQ(DrawTextWithFontW(0, 0, nullptr, -1, 0xFFFFFF, font, 0), 0);
    EXPECT_EQ(DrawTextWithFontW(0, 0, u"A", -1, 0xFFFFFF, 12345, 0), -1);
    EXPECT_EQ(DrawTextWithFont(0, 0, "A", 0xFFFFFF, 12345, 0), -1);
    SetArea(IntRect{10, 10, 10, 40});
    EXPECT_EQ(DrawTextWithFontW(0, 0, u"A", -1, 0xFFFFFF, font, 0), 0);
    SetArea(IntRect{0, 0, kWidth, kHeight});
    EXPECT_EQ(InkBox(0).right, 0);
    // Text cut by the draw area.
    SetArea(IntRect{0, 0, 20, kHeight});
    ASSERT_EQ(DrawTextWithFontW(4, 4, u"漢字漢字", -1, 0xFFFFFF, font, 0), 0);
    EXPECT_LE(InkBox(0).right, 20);
}

// Fonts whose character set reads narrow text in a code without a direct
// converter to UTF-16 draw and measure it as the same text given wide.
TEST_F(TextScreenTest, NarrowTextInTheFontsCharSetCodeDrawsLikeTheWideText) {
    // Each case pairs narrow bytes with the wide text they stand for and the char code its charset
    // selects. The narrow form must measure the same width and draw every pixel as the wide form,
    // and the ink check shows the narrow draw did not stop early.
    struct CharSetText {
        int charset; // index of the font's character set
        CharCodeFormat code;
        const char *text;
        const char16_t *wide;
    };
    const CharSetText cases[] = {
        {4, 936, "\xD6\xD0\xCE\xC4\x41", u"中文A"}, // GBK
        {3, 950, "\xA4\xA4\xA4\xE5\x41", u"中文A"}, // Big5
        {2, 949, "\xC7\xD1\xB1\xDB\x41", u"한글A"}, // UHC
        {5, 1252, "\xE9\x80\x41", u"é€A"},          // Windows-1252
    };
    for (const CharSetText &c : cases) {
        SCOPED_TRACE(testing::Message() << "charset " << c.charset);
        FontCreateSettings settings;
        GetFontCreateSettings(&settings);
        const DxHandleValue font =
            CreateFontHandleEx(&settings, u"IPAGothic", 16, 4, DX_FONTTYPE_NORMAL, c.charset, 1, 0, -1, 0);
        ASSERT_NE(Font(font), nullptr);
        ASSERT_EQ(GetFontCharCodeFormat(font), c.code);
        const int wideWidth = MeasureTextWidthWithFontW(c.wide, -1, font);
        ASSERT_GT(wideWidth, 0);
        EXPECT_EQ(MeasureTextWidthWithFont(c.text, -1, font), wideWidth);
        Clear(0);
        ASSERT_EQ(DrawTextWithFontW(4, 4, c.wide, -1, 0xFFFFFF, font, 0), 0);
        std::vector<uint32_t> wideScreen;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                wideScreen.push_back(Pixel(x, y));
            }
        }
        Clear(0);
        ASSERT_EQ(DrawTextWithFont(4, 4, c.text, 0xFFFFFF, font, 0), 0);
        EXPECT_GT(InkBox(0).right, 4 + wideWidth / 2);
        size_t differing = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                differing += Pixel(x, y) != wideScreen[static_cast<size_t>(y * kWidth + x)] ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0u);
        DeleteFontHandle(font);
    }
}

// The formatted draw of 42 and x must match the plain draw of 42x pixel for pixel. The draw over
// green is wiped by the next Clear, so only the draw over black is compared.
TEST_F(TextScreenTest, FormattedTextUsesTheDefaultFont) {
    SetDefaultFontSettings(u"IPAGothic", 16, 4, DX_FONTTYPE_EDGE, 1, 1, 0);
    ASSERT_EQ(DrawFormattedTextDefault(4, 4, 0xFFFFFF, "%d%s", 42, "x"), 0);
    std::vector<uint32_t> formatted;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            formatted.push_back(Pixel(x, y));
        }
    }
    Clear(0x00FF00);
    ASSERT_EQ(DrawTextDefault(4, 4, "42x", 0xFFFFFF, 0x000000), 0);
    Clear(0);
    ASSERT_EQ(DrawTextDefault(4, 4, "42x", 0xFFFFFF, 0x000000), 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(Pixel(x, y), formatted[static_cast<size_t>(y * kWidth + x)]) << x << "," << y;
        }
    }
}

// A small scene of every memory form, compared with an image made by this
// code once and checked by eye. VESK_UPDATE_GOLDEN=1 writes it again.
TEST_F(TextScreenTest, GoldenImageOfAShortText) {
    // The scene is written as a binary PPM: a P6 header with width, height and maximum 255, then
    // red, green and blue bytes taken from bits 16, 8 and 0 of each pixel. Lines are 23 pixels
    // apart from y 2. With VESK_UPDATE_GOLDEN set the file is rewritten before it is read, so that
    // run compares the image with itself; the size is checked first so a missing or short file
    // fails with its path.
    struct Line {
        FontType type;
        int edge;
        uint32_t colour, edgeColour;
    };
    const Line lines[] = {
        {DX_FONTTYPE_NORMAL, 0, 0xFFFFFF, 0},
        {DX_FONTTYPE_EDGE, 1, 0xFFFF00, 0xFF0000},
        {DX_FONTTYPE_ANTIALIASING_4X4, 0, 0xFFFFFF, 0},
        {DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 2, 0xFFFFFF, 0x0000FF},
    };
    Clear(0x203040);
    int y = 2;
    for (const Line &line : lines) {
        const DxHandleValue font = MakeFont(u"IPAGothic", 16, line.type, line.edge);
        ASSERT_EQ(DrawTextWithFontW(4, y, u"Aあ漢g 混在Text!", -1, line.colour, font, line.edgeColour), 0);
        y += 23;
    }
    std::string image = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            const uint32_t p = Pixel(px, py);
            image += static_cast<char>(p >> 16);
            image += static_cast<char>(p >> 8);
            image += static_cast<char>(p);
        }
    }
    const std::string path = std::string(VESK_TEST_SOURCE_DIR) + "/tests/rezov/font/golden/text_lines.ppm";
    if (std::getenv("VESK_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << image;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(golden.size(), image.size()) << path;
    EXPECT_TRUE(golden == image) << "the drawn text differs from " << path;
}

} // namespace
