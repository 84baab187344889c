/*
 * Checks how glyph bitmaps become cache cells and how strings are cached glyph by glyph.
 * ManualFont builds a FontHandle by hand, with either a texture image or a plain memory buffer as
 * its cache, so StoreGlyphInCell can be called directly and its output read back with Texel or
 * Byte. The FontTest-based tests instead make real fonts, go through CacheStringGlyphs and look
 * cells up with Cached. GlyphCacheTest builds the level tables before every test, and PixelFont
 * writes tiny font-data files for the cell reuse and extended list tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "font_fixture.h"
#include "platform/font_backend.h"
#include "rezov/base/memory.h"
#include "rezov/font/font_data_file.h"
#include "rezov/font/glyph_cache.h"
#include "rezov/image/pixel_io.h"
#include "support/bitmap_font_writer.h"
#include "support/font_data_writer.h"
#include "support/temp_folder.h"

namespace {

// A font record set up by hand with its cache in a texture image (or in
// memory), so the cell writer can be checked without a graphics device.
struct ManualFont {
    // Allocated with DXCALLOC in the constructor and released, with its cache and work buffer, in
    // the destructor.
    FontHandle *font;
    // Sets every field the cell writer reads, allocates either the texture image or the memory
    // buffer, then the work buffer, and resets the cache last.
    explicit ManualFont(FontType type, int edgeSize, bool texture, int colourMode = 0, int cellSize = 16,
                        int cells = 4) {
        font = static_cast<FontHandle *>(DXCALLOC(sizeof(FontHandle)));
        // The platform pointer targets the record's own platformData, so no separate platform
        // block is allocated.
        font->platform = &font->platformData;
        font->cacheGraph = font->edgeCacheGraph = -1;
        font->fontType = type;
        font->edgeSize = static_cast<uint32_t>(edgeSize);
        font->metrics.cellSize = static_cast<uint16_t>(cellSize);
        // One column of cells: the cache is one cell wide and cells cells tall, so the defaults of
        // 16 and 4 give a 16 x 64 cache.
        font->cellCapacity = font->cellsPerColumn = cells;
        font->cacheWidth = cellSize;
        font->cacheHeight = cells * cellSize;
        font->useTexture = texture ? 1 : 0;
        font->cacheColourMode = colourMode;
        if (texture) {
            // Anti-aliased types get 32-bit texels and the others 16-bit ones; the edge test reads
            // the 16-bit form as A1R5G5B5 white.
            font->cacheColourBits = FontTypeIsAntialiased(type) ? 32 : 16;
            ColorFormat format;
            SetFontCacheColorFormat(&format, font->cacheColourBits, FontTypeIsAntialiased(type));
            // Edge types get an image twice the cell width: the body goes in the left half and the
            // edge in the right half, at an offset of cacheWidth.
            const int width = FontTypeHasEdge(type) ? cellSize * 2 : cellSize;
            EXPECT_EQ(CreateBaseImageWithFormat(width, font->cacheHeight, &format, &font->cacheImage), 0);
        } else {
            // The memory form uses one bit per pixel for the plain type and one byte for the
            // others; with a 16 pixel cell the pitch is (16 + 7) / 8 = 2 bytes or (128 + 7) / 8 =
            // 16 bytes.
            const int bits = type == DX_FONTTYPE_NORMAL ? 1 : 8;
            font->memCachePitch = (cellSize * bits + 7) / 8;
            font->memCache = static_cast<uint8_t *>(
                DXCALLOC(static_cast<size_t>(font->memCachePitch) * static_cast<size_t>(font->cacheHeight)));
        }
        // The work buffer is four pixels larger than the cell in each direction: a 16 pixel cell
        // gives 20 x 20 = 400 bytes.
        font->workBufferSize = (cellSize + 4) * (cellSize + 4);
        font->workBuffer = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(font->workBufferSize)));
        // Called last, once the capacity and cache fields are in place.
        ResetGlyphCache(font);
    }
    ~ManualFont() {
        ReleaseBaseImage(&font->cacheImage);
        DXFREE(font->memCache);
        DXFREE(font->workBuffer);
        DXFREE(font);
    }
    // Reads one texel of the texture form at its byte address, as 16 or 32 bits by the image's
    // bytes per pixel; only valid when the font was made with texture set.
    uint32_t Texel(int x, int y) const {
        const uint8_t *p =
            font->cacheImage.pixels + y * font->cacheImage.pitch + x * font->cacheImage.format.bytesPerPixel;
        return font->cacheImage.format.bytesPerPixel == 2 ? pixel_io::Load16(p) : pixel_io::Load32(p);
    }
    // Reads one raw byte of the memory form; for the plain 1-bit form x counts bytes, not pixels.
    uint8_t Byte(int x, int y) const { return font->memCache[y * font->memCachePitch + x]; }
};

class GlyphCacheTest : public FontTest {
protected:
    // The level tables are built after the base fixture so that StoreGlyphInCell can map coverage
    // to levels in every test.
    void SetUp() override {
        FontTest::SetUp();
        BuildGlyphLevelTables();
    }
};

// An 8 x 8 supersampled block collapses to one output pixel: width and height 1 and an advance of
// 64 / 8 = 8. The texture form writes that pixel one texel in from the cell corner, while the
// memory form writes it at (0, 0).
TEST_F(GlyphCacheTest, SupersampledLevelsInEachCacheForm) {
    // One 8 x 8 block with all 64 bits set.
    const uint8_t block[8 * 4] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0,
                                  0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
    ManualFont texture(DX_FONTTYPE_ANTIALIASING_8X8, 0, true);
    GlyphCell *cell = &texture.font->cells[0];
    // The block is 8 pixels wide and 8 rows tall with a pitch of 4 bytes; only the first byte of
    // each row is inked.
    ASSERT_EQ(StoreGlyphInCell(texture.font, cell, 'X', 0, 0, kGlyphBits1x8, block, 8, 8, 4, 0, 0, 64, 1), 0);
    EXPECT_EQ(cell->width, 1);
    EXPECT_EQ(cell->height, 1);
    EXPECT_EQ(cell->advance, 8);
    EXPECT_EQ(texture.Texel(1, 1), 0xFFFFFFFFu); // level 64: full alpha, one pixel in from the corner
    EXPECT_EQ(texture.Texel(0, 0), 0x00FFFFFFu); // white at alpha 0 around it
    EXPECT_EQ(texture.Texel(2, 1), 0x00FFFFFFu);
    // Writing into the texture image marks the font dirty.
    EXPECT_EQ(texture.font->dirtyFlag, 1);

    ManualFont memory(DX_FONTTYPE_ANTIALIASING_8X8, 0, false);
    cell = &memory.font->cells[0];
    ASSERT_EQ(StoreGlyphInCell(memory.font, cell, 'X', 0, 0, kGlyphBits1x8, block, 8, 8, 4, 0, 0, 64, 1), 0);
    EXPECT_EQ(memory.Byte(0, 0), 15); // level 16, stored as level - 1
    EXPECT_EQ(memory.Byte(1, 0), 0);
    // Storing a cell also points the code table entry for its character at it.
    EXPECT_EQ(memory.font->codeTable['X'].cell, cell);
}

// Each case stores one pixel at the given level and reads it at (1, 1). Colour mode 0 keeps the
// colour white and carries the level in alpha, mode 1 repeats the value in all four channels, so
// level 0 gives 0x00FFFFFF in mode 0 and 0 in mode 1. The 255-level format passes its level
// straight through: 200 becomes 0xC8.
TEST_F(GlyphCacheTest, LevelTexelsInWhiteAndGreyModes) {
    struct Case {
        int mode;
        int format;
        uint8_t level;
        uint32_t texel;
    };
    const Case cases[] = {
        {0, kGlyphLevels64, 1, 0x03FFFFFF},    {0, kGlyphLevels64, 64, 0xFFFFFFFF},
        {0, kGlyphLevels64, 0, 0x00FFFFFF},    {1, kGlyphLevels64, 32, 0x80808080},
        {1, kGlyphLevels64, 64, 0xFFFFFFFF},   {1, kGlyphLevels64, 0, 0},
        {0, kGlyphLevels255, 200, 0xC8FFFFFF}, {1, kGlyphLevels255, 200, 0xC8C8C8C8},
        {0, kGlyphLevels16, 8, 0x7FFFFFFF},    {1, kGlyphLevels16, 16, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        ManualFont font(DX_FONTTYPE_ANTIALIASING, 0, true, c.mode);
        const uint8_t bits[4] = {c.level, 0, 0, 0};
        // One pixel, one row, pitch 4, advance 8; the return value is not checked here.
        StoreGlyphInCell(font.font, &font.font->cells[0], 'L', 0, 0, c.format, bits, 1, 1, 4, 0, 0, 8, 0);
        EXPECT_EQ(font.Texel(1, 1), c.texel) << "mode " << c.mode << " format " << c.format << " level " << +c.level;
    }
}

TEST_F(GlyphCacheTest, SupersamplingPhaseAlignsBlocksWithCellRows) {
    // 4 x 4 supersampling of a 4 x 4 block of ink: a top offset of 5 or -3
    // leaves one empty row above it inside the first cell row.
    const uint8_t ink[4 * 4] = {0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0};
    // The top offset splits into whole output rows and a phase: 5 = 1 x 4 + 1 and -3 = -1 x 4 + 1,
    // so drawY is 1 or -1 and both have a phase of 1. The first output row then holds ink rows 0
    // to 2, 3 x 4 = 12 bits stored as 11, and the second row ink row 3, 4 bits stored as 3.
    for (int topOffset : {5, -3}) {
        ManualFont font(DX_FONTTYPE_ANTIALIASING_4X4, 0, false);
        GlyphCell *cell = &font.font->cells[0];
        StoreGlyphInCell(font.font, cell, 'P', 0, 0, kGlyphBits1x4, ink, 4, 4, 4, 0, topOffset, 16, 0);
        EXPECT_EQ(cell->drawY, topOffset == 5 ? 1 : -1);
        EXPECT_EQ(cell->height, 2);
        EXPECT_EQ(font.Byte(0, 0), 11); // 12 of 16 bits
        EXPECT_EQ(font.Byte(0, 1), 3);  // 4 of 16 bits
    }
}

// The edge widens the cell by the edge size on each side, 2 + 2 x 1 = 4 in both directions, and
// the advance grows from 3 to 5. In the memory form body pixels read 1, edge pixels 2 and the
// untouched corners 0.
TEST_F(GlyphCacheTest, EdgesInTheMemoryForms) {
    // A 2 x 2 body with edge size 1: the edge takes the four orthogonal neighbours.
    const uint8_t body[2 * 4] = {0xC0, 0, 0, 0, 0xC0, 0, 0, 0};
    ManualFont edge(DX_FONTTYPE_EDGE, 1, false);
    GlyphCell *cell = &edge.font->cells[0];
    StoreGlyphInCell(edge.font, cell, 'E', 0, 0, kGlyphBits1, body, 2, 2, 4, 0, 0, 3, 0);
    EXPECT_EQ(cell->width, 4);
    EXPECT_EQ(cell->height, 4);
    EXPECT_EQ(cell->advance, 5);
    const uint8_t expected[4][4] = {{0, 2, 2, 0}, {2, 1, 1, 2}, {2, 1, 1, 2}, {0, 2, 2, 0}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(edge.Byte(x, y), expected[y][x]) << x << "," << y;
        }
    }

    // Anti-aliased with edge: body level in the low nibble, edge in the high one.
    const uint8_t levels[4] = {16, 4, 0, 0};
    // Both nibbles hold their level minus one: 16 becomes 0xF and 4 becomes 0x3, and a pixel
    // touched only by the edge has 0 in its low nibble.
    ManualFont grey(DX_FONTTYPE_ANTIALIASING_EDGE, 1, false);
    StoreGlyphInCell(grey.font, &grey.font->cells[0], 'G', 0, 0, kGlyphLevels16, levels, 2, 1, 4, 0, 0, 3, 0);
    EXPECT_EQ(grey.Byte(1, 1), 0x3F); // body 16 under the edge of its weaker neighbour
    EXPECT_EQ(grey.Byte(2, 1), 0xF3); // body 4, edge of the full neighbour
    EXPECT_EQ(grey.Byte(1, 0), 0xF0);
    EXPECT_EQ(grey.Byte(2, 0), 0x30);
    EXPECT_EQ(grey.Byte(3, 1), 0x30);
    EXPECT_EQ(grey.Byte(0, 0), 0x00);
}

TEST_F(GlyphCacheTest, EdgesInTheTextureForm) {
    // One ink pixel, edge size 1: its body in the left half, the eight
    // neighbours as edge in the right half, never the edge under the body.
    const uint8_t dot[4] = {0x80, 0, 0, 0};
    ManualFont font(DX_FONTTYPE_EDGE, 1, true);
    // The dot lands at (2, 2): one texel of margin plus the edge size of 1.
    StoreGlyphInCell(font.font, &font.font->cells[0], 'D', 0, 0, kGlyphBits1, dot, 1, 1, 4, 0, 0, 2, 1);
    const int half = font.font->cacheWidth;
    const uint32_t full = 0xFFFF, empty = 0x7FFF; // A1R5G5B5 white with and without alpha
    EXPECT_EQ(font.Texel(2, 2), full);
    EXPECT_EQ(font.Texel(half + 2, 2), empty);
    for (int y = 1; y <= 3; ++y) {
        for (int x = 1; x <= 3; ++x) {
            if (x != 2 || y != 2) {
                EXPECT_EQ(font.Texel(x, y), empty);
                EXPECT_EQ(font.Texel(half + x, y), full) << x << "," << y;
            }
        }
    }

    ManualFont grey(DX_FONTTYPE_ANTIALIASING_EDGE, 1, true);
    const uint8_t levels[4] = {64, 32, 0, 0};
    StoreGlyphInCell(grey.font, &grey.font->cells[0], 'G', 0, 0, kGlyphLevels64, levels, 2, 1, 4, 0, 0, 3, 1);
    const int greyHalf = grey.font->cacheWidth;
    EXPECT_EQ(grey.Texel(2, 2), 0xFFFFFFFFu);            // full body
    EXPECT_EQ(grey.Texel(greyHalf + 2, 2), 0x00FFFFFFu); // no edge under it
    EXPECT_EQ(grey.Texel(3, 2), 0x7FFFFFFFu);            // body 32: 4 x 32 - 1
    // The edge over the half-covered pixel: 64 from the full neighbour.
    EXPECT_EQ(grey.Texel(greyHalf + 3, 2), 0xFFFFFFFFu);
    // Right of it only the half pixel's brush: 0 + (64 x 32) >> 6 = 32.
    EXPECT_EQ(grey.Texel(greyHalf + 4, 2), 0x7FFFFFFFu);
}

// Blank characters keep width 0 but still gain twice the edge size of 3 in advance: the
// ideographic space goes from 16 to 22 and the ASCII space from 8 to 14.
TEST_F(GlyphCacheTest, BlankGlyphsOfEdgeFontsAdvanceByTheEdge) {
    const DxHandleValue handle = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_EDGE, 3);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    // A length of -1 reads up to the terminating zero, and the three output pointers can be null.
    ASSERT_EQ(CacheStringGlyphs(font, u"\u3000 ", -1, nullptr, nullptr, nullptr), 0);
    const GlyphCell *ideographic = Cached(font, 0x3000);
    const GlyphCell *space = Cached(font, u' ');
    ASSERT_TRUE(ideographic && space);
    EXPECT_EQ(ideographic->width, 0);
    EXPECT_EQ(ideographic->advance, 16 + 6);
    EXPECT_EQ(space->advance, 8 + 6);
}

// For every anti-aliased type the memory form stores full coverage as 15 in the middle of the
// square and 0 one row past the glyph's height.
TEST_F(GlyphCacheTest, AntialiasedAndEdgedGlyphsOfARealFont) {
    // U+25A0, a black square: its middle is full coverage in every
    // anti-aliased type, and an edge font rings it with edge pixels.
    for (FontType type : {DX_FONTTYPE_ANTIALIASING, DX_FONTTYPE_ANTIALIASING_4X4, DX_FONTTYPE_ANTIALIASING_8X8,
                          DX_FONTTYPE_ANTIALIASING_16X16}) {
        const DxHandleValue handle = MakeFont(u"IPAGothic", 24, type);
        FontHandle *font = Font(handle);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(CacheStringGlyphs(font, u"■", -1, nullptr, nullptr, nullptr), 0);
        const GlyphCell *cell = Cached(font, 0x25A0);
        ASSERT_NE(cell, nullptr);
        // Cells sit one above another in the memory cache, cellSize rows each, so a cell's first
        // byte is at row x cellSize x pitch.
        const uint8_t *base = font->memCache + cell->row * font->metrics.cellSize * font->memCachePitch;
        EXPECT_EQ(base[(cell->height / 2) * font->memCachePitch + cell->width / 2], 15) << type;
        EXPECT_EQ(base[(cell->height + 1) * font->memCachePitch], 0) << type;
        DeleteHandle(handle, 0, 0);
    }
    const DxHandleValue handle = MakeFont(u"IPAGothic", 24, DX_FONTTYPE_ANTIALIASING_EDGE_8X8, 2);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(CacheStringGlyphs(font, u"■", -1, nullptr, nullptr, nullptr), 0);
    const GlyphCell *cell = Cached(font, 0x25A0);
    ASSERT_NE(cell, nullptr);
    // The middle row of the cell, whose low nibble is the body level and high nibble the edge
    // level.
    const uint8_t *row = font->memCache + (cell->row * font->metrics.cellSize + cell->height / 2) * font->memCachePitch;
    EXPECT_EQ(row[cell->width / 2] & 0x0F, 15); // body in the middle
    // The outermost columns are edge only, as strong as the square's border.
    for (int x : {0, cell->width - 1}) {
        EXPECT_EQ(row[x] & 0x0F, 0) << x;
        EXPECT_GE(row[x] >> 4, 8) << x;
    }
}

// A surrogate pair that decodes to a variation selector is not counted as a character: it becomes
// the variation of the code before it, so the text yields two codes, and that pairing gets its own
// cell in the extended list, apart from the plain A.
TEST_F(GlyphCacheTest, CharactersAndSelectorsAreDecodedOnce) {
    const DxHandleValue handle = MakeFont(u"IPAGothic", 16, DX_FONTTYPE_NORMAL);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    uint32_t codes[8], variations[8];
    int count = 0;
    // "A" with a variation selector (U+E0100 as a surrogate pair), then "A".
    const char16_t text[] = {u'A', 0xDB40, 0xDD00, u'A', 0};
    ASSERT_EQ(CacheStringGlyphs(font, text, -1, codes, variations, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(codes[0], u'A');
    EXPECT_EQ(variations[0], 0xE0100u);
    EXPECT_EQ(variations[1], 0u);
    ASSERT_EQ(font->extendedCount, 1);
    EXPECT_EQ(font->extendedCells[0]->variation, 0xE0100u);
    EXPECT_NE(Cached(font, u'A'), nullptr);
    EXPECT_NE(Cached(font, u'A'), font->extendedCells[0]);

    // A lone high surrogate takes the next unit with it.
    const char16_t lone[] = {0xD800, u'A', 0};
    // The high surrogate combines with 'A' as if it were a low surrogate: 0x10000 plus the low ten
    // bits 0x41 give 0x10041, and the count is 1.
    ASSERT_EQ(CacheStringGlyphs(font, lone, -1, codes, variations, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(codes[0], 0x10041u);
}

// A font-data font whose glyphs are single pixels.
std::vector<uint8_t> PixelFont(const std::vector<uint32_t> &codes) {
    // Every glyph is one pixel, the top bit of a single byte, in an 8 pixel cell with advance 8;
    // the result is the whole file in memory.
    FontDataFileSpec spec;
    spec.cellSize = 8;
    spec.height = 8;
    for (uint32_t code : codes) {
        FontDataGlyphSpec glyph;
        glyph.code = code;
        glyph.advance = 8;
        glyph.width = glyph.height = 1;
        glyph.pitch = 1;
        glyph.pixels = {0x80};
        spec.glyphs.push_back(glyph);
    }
    return WriteFontDataFile(spec);
}

// With three cells, caching abcd fills cells 0 to 2 with a, b and c and leaves d uncached. The
// next call puts d in cell 0 and drops a from the code table, and caching a again takes cell 1
// from b, so cells are handed out in turn.
TEST_F(GlyphCacheTest, CellsAreReusedFirstInFirstOut) {
    const std::vector<uint8_t> file = PixelFont({'a', 'b', 'c', 'd'});
    FontCreateSettings settings{};
    settings.cacheCharCount = 3;
    const DxHandleValue handle =
        CreateFontHandleFromFontData(&settings, file.data(), static_cast<int>(file.size()), 0, -1, 0);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->cellCapacity, 3);
    // More distinct characters than cells: only the first three are cached.
    ASSERT_EQ(CacheStringGlyphs(font, u"abcd", -1, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(Cached(font, u'c'), nullptr);
    EXPECT_EQ(Cached(font, u'd'), nullptr);
    // The fourth glyph overwrites cell 0, whatever it held.
    ASSERT_EQ(CacheStringGlyphs(font, u"d", -1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Cached(font, u'd'), &font->cells[0]);
    EXPECT_EQ(font->codeTable[u'a'].cached, 0);
    EXPECT_EQ(font->codeTable[u'a'].cell, nullptr);
    ASSERT_EQ(CacheStringGlyphs(font, u"a", -1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Cached(font, u'a'), &font->cells[1]);
    EXPECT_EQ(Cached(font, u'b'), nullptr);
}

// Each code 0x20000 + i is written as a surrogate pair: for i = 0, 0x10000 >> 10 = 0x40 gives the
// high unit 0xD840 and the low unit 0xDC00. After 1025 codes the list holds 0x20001 to 0x20400,
// and the cell of 0x20000 is marked unused.
TEST_F(GlyphCacheTest, TheExtendedListKeepsTheNewest1024) {
    std::vector<uint32_t> codes;
    std::u16string text;
    for (uint32_t i = 0; i < 1025; ++i) {
        codes.push_back(0x20000 + i);
        text += static_cast<char16_t>(0xD800 + ((0x10000 + i) >> 10));
        text += static_cast<char16_t>(0xDC00 + (i & 0x3FF));
    }
    const std::vector<uint8_t> file = PixelFont(codes);
    FontCreateSettings settings{};
    const DxHandleValue handle =
        CreateFontHandleFromFontData(&settings, file.data(), static_cast<int>(file.size()), 0, -1, 0);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    // Enough cells for every glyph, so the eviction of 0x20000 comes from the 1024 limit of the
    // list, not from cell reuse.
    ASSERT_GE(font->cellCapacity, 1025);
    int count = 0;
    // 2 x 1025 = 2050 code units are passed as an explicit length.
    ASSERT_EQ(CacheStringGlyphs(font, text.c_str(), static_cast<int>(text.size()), nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 1025);
    ASSERT_EQ(font->extendedCount, 1024);
    EXPECT_EQ(font->extendedCells[0]->code, 0x20001u);
    EXPECT_EQ(font->extendedCells[1023]->code, 0x20400u);
    EXPECT_EQ(font->cells[0].code, 0x20000u);
    EXPECT_EQ(font->cells[0].inUse, 0);
}

} // namespace

namespace {

// A face with bitmaps only is drawn through the platform's text output: textOutMode becomes 1 and
// the anti-aliased request falls back to the plain type. In its 1-bit memory form each 8 pixel
// glyph row is one byte, so 0xFF is a full row of the bitmaps WriteBitmapFontFile wrote. The
// private font is removed at the end so later tests do not see it.
TEST_F(GlyphCacheTest, FacesWithoutOutlinesDrawTheirGlyphsAsText) {
    TempFolder folder;
    const std::string path = folder.Write("Private.fnt", WriteBitmapFontFile("VeskTestBitmap"));
    ASSERT_EQ(PlatformAddPrivateFont(path.c_str()), 1);
    const DxHandleValue handle = MakeFont(u"VeskTestBitmap", 8, DX_FONTTYPE_ANTIALIASING);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->platform->textOutMode, 1);
    EXPECT_EQ(font->fontType, DX_FONTTYPE_NORMAL); // text has no grey levels
    ASSERT_EQ(CacheStringGlyphs(font, u"AB", -1, nullptr, nullptr, nullptr), 0);
    const GlyphCell *a = Cached(font, u'A');
    const GlyphCell *b = Cached(font, u'B');
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->advance, 8);
    EXPECT_EQ(a->width, 8);
    const uint8_t *rowsA = font->memCache + a->row * font->metrics.cellSize * font->memCachePitch;
    const uint8_t *rowsB = font->memCache + b->row * font->metrics.cellSize * font->memCachePitch;
    EXPECT_EQ(rowsA[4 * font->memCachePitch], 0xFF);
    EXPECT_EQ(rowsB[0], 0xFF);
    EXPECT_EQ(rowsB[4 * font->memCachePitch], 0x00);
    DeleteHandle(handle, 0, 0);
    PlatformRemovePrivateFonts();
}

} // namespace
