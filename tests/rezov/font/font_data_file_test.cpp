/*
 * Reads font data files into font handles and checks the result. The files cover the built-in font
 * as a glyphless file, glyphs in plain, LZ-coded, four-bit and eight-bit form, kerning pairs, the
 * version 0 layout, and damaged or oversized files. Each file is built by WriteFontDataFile from a
 * FontDataFileSpec. It is then either read straight into a bare FontHandle record with
 * ReadFontDataIntoHandle or made into a full handle through Load, whose glyphs are cached with
 * CacheStringGlyphs and looked up with Cached. Later tests check that every allocated block is
 * given back and that restoring fonts rebuilds data fonts under their old handles.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "font_fixture.h"
#include "rezov/base/memory.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_data_file.h"
#include "rezov/font/glyph_cache.h"
#include "support/font_data_writer.h"
#include "support/log_capture.h"

namespace {

// A record to read files into without a handle.
struct BareFont {
    // Zero-filled, so every pointer in the record starts null. The destructor frees the attached
    // font data before the record, because the record holds that pointer.
    FontHandle *font = static_cast<FontHandle *>(DXCALLOC(sizeof(FontHandle)));
    ~BareFont() {
        DXFREE(font->fontData);
        DXFREE(font);
    }
};

class FontDataTest : public FontTest {
protected:
    // Builds a handle from the file bytes with default creation settings and the given edge size.
    // The tests treat a result of -1 as refusal.
    DxHandleValue Load(const std::vector<uint8_t> &file, int edgeSize = 0) {
        FontCreateSettings settings{};
        return CreateFontHandleFromFontData(&settings, file.data(), static_cast<int>(file.size()), edgeSize, -1, 0);
    }
};

// Every glyph gets the same placement (1, 2) and advance 9, so the cached cell can be checked
// against these fixed numbers.
FontDataGlyphSpec Glyph(uint32_t code, uint16_t width, uint16_t height, uint32_t pitch, std::vector<uint8_t> pixels) {
    FontDataGlyphSpec glyph;
    glyph.code = code;
    glyph.drawX = 1;
    glyph.drawY = 2;
    glyph.advance = 9;
    glyph.width = width;
    glyph.height = height;
    glyph.pitch = pitch;
    glyph.pixels = std::move(pixels);
    return glyph;
}

// The built-in font is a 16-pixel font with an 8-pixel cell and no glyphs. As a full handle its
// cell grows to the height of 16, and caching "A" succeeds while using no cell.
TEST_F(FontDataTest, BuiltinFontReadsAsAGlyphlessFont) {
    BareFont bare;
    ASSERT_EQ(ReadFontDataIntoHandle(bare.font, BuiltinFontData, BuiltinFontDataSize, 0), 0);
    EXPECT_EQ(std::u16string(bare.font->faceName), u"Builtin");
    EXPECT_EQ(bare.font->metrics.size, 16);
    EXPECT_EQ(bare.font->metrics.height, 16);
    EXPECT_EQ(bare.font->metrics.cellSize, 8);
    EXPECT_EQ(bare.font->glyphCount, 0);
    EXPECT_EQ(bare.font->fontType, DX_FONTTYPE_NORMAL);
    EXPECT_EQ(bare.font->kerningPairs, nullptr);

    const DxHandleValue handle =
        CreateFontHandleFromFontData(&FontSystem.createSettings, BuiltinFontData, BuiltinFontDataSize, 0, -1, 0);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fromFontData, 1);
    EXPECT_EQ(font->metrics.cellSize, 16); // raised to the height
    ASSERT_EQ(CacheStringGlyphs(font, u"A", -1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Cached(font, u'A'), nullptr); // no glyphs: nothing cached
    EXPECT_EQ(font->nextCell, 0);
}

// One glyph of each kind: plain 'A', LZ-coded 'B', and U+20000 outside the 16-bit code range. That
// last one is counted in bigGlyphCount and kept in extendedCells rather than the code table.
TEST_F(FontDataTest, GlyphsComeFromTheFileInEveryFormat) {
    FontDataFileSpec spec;
    spec.glyphs.push_back(Glyph('A', 3, 2, 1, {0xA0, 0x40}));
    FontDataGlyphSpec coded = Glyph('B', 8, 2, 1, {0xFF, 0x81});
    coded.coded = true;
    spec.glyphs.push_back(coded);
    spec.glyphs.push_back(Glyph(0x20000, 1, 1, 1, {0x80}));
    spec.kerning = {{'A', 'B', -2}, {'A', 'C', 1}, {'B', 'A', 3}};
    const DxHandleValue handle = Load(WriteFontDataFile(spec));
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->bigGlyphCount, 1);
    // 0xD840 0xDC00 is the UTF-16 surrogate pair for U+20000.
    const char16_t text[] = {u'A', u'B', 0xD840, 0xDC00, 0}; // A, B, U+20000
    ASSERT_EQ(CacheStringGlyphs(font, text, -1, nullptr, nullptr, nullptr), 0);
    const GlyphCell *a = Cached(font, u'A');
    const GlyphCell *b = Cached(font, u'B');
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->drawX, 1);
    EXPECT_EQ(a->drawY, 2);
    EXPECT_EQ(a->advance, 9);
    // Only the two pairs whose first character is 'A' belong to its cell; the first of them is the
    // pair with 'B'.
    EXPECT_EQ(a->kerningCount, 2);
    EXPECT_EQ(a->kerning[0].second, u'B');
    EXPECT_EQ(a->kerning[0].amount, -2);
    // A cell's image starts row * cellSize lines into the memory cache, each line memCachePitch
    // bytes. The two one-byte image rows land on consecutive lines unchanged.
    const uint8_t *cacheA = font->memCache + a->row * font->metrics.cellSize * font->memCachePitch;
    EXPECT_EQ(cacheA[0], 0xA0);
    EXPECT_EQ(cacheA[font->memCachePitch], 0x40);
    const uint8_t *cacheB = font->memCache + b->row * font->metrics.cellSize * font->memCachePitch;
    EXPECT_EQ(cacheB[0], 0xFF); // decoded from its LZ block
    EXPECT_EQ(cacheB[font->memCachePitch], 0x81);
    ASSERT_EQ(font->extendedCount, 1);
    EXPECT_EQ(font->extendedCells[0]->code, 0x20000u);
}

TEST_F(FontDataTest, FourBitFilesWithEdgeBecomeEdged4x4Fonts) {
    FontDataFileSpec spec;
    spec.imageFormat = 1;
    spec.glyphs.push_back(Glyph('N', 2, 1, 1, {0xF7}));
    // Image format 1 is four bits per pixel; with edge 2 the font becomes the edged 4x4 type.
    const DxHandleValue handle = Load(WriteFontDataFile(spec), 2);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fontType, DX_FONTTYPE_ANTIALIASING_EDGE_4X4);
    EXPECT_EQ(font->edgeSize, 2u);
    ASSERT_EQ(CacheStringGlyphs(font, u"N", -1, nullptr, nullptr, nullptr), 0);
    const GlyphCell *n = Cached(font, u'N');
    ASSERT_NE(n, nullptr);
    // 16 levels in memory: nibble 15 becomes 16 (stored 15), nibble 7 becomes 8 (stored 7).
    const uint8_t *row = font->memCache + (n->row * font->metrics.cellSize + 2) * font->memCachePitch;
    EXPECT_EQ(row[2] & 0x0F, 15);
    EXPECT_EQ(row[3] & 0x0F, 7);
    EXPECT_EQ(row[4] >> 4, 15); // the edge beside the body
    // The width is the body width of 2 plus an edge of 2 on each side.
    EXPECT_EQ(n->width, 2 + 4);
}

TEST_F(FontDataTest, VersionsAndTheVersion0Layout) {
    FontDataFileSpec spec;
    spec.glyphs.push_back(Glyph('A', 1, 1, 1, {0x80}));
    spec.version = 2;
    BareFont refused;
    std::vector<uint8_t> file = WriteFontDataFile(spec);
    // Version 2 is refused outright.
    EXPECT_EQ(ReadFontDataIntoHandle(refused.font, file.data(), static_cast<int>(file.size()), 0), -1);

    // The version 0 layout has no kerning table. Image format 2 reads as eight-bit images and
    // makes an 8x8 antialiased font.
    spec.version = 0;
    spec.version0Filler = 0xAB;
    spec.imageFormat = 2;
    file = WriteFontDataFile(spec);
    BareFont old;
    ASSERT_EQ(ReadFontDataIntoHandle(old.font, file.data(), static_cast<int>(file.size()), 0), 0);
    EXPECT_EQ(old.font->metrics.kerningPairCount, 0u);
    EXPECT_EQ(old.font->kerningPairs, nullptr);
    EXPECT_EQ(old.font->glyphImageFormat, 8);
    EXPECT_EQ(old.font->fontType, DX_FONTTYPE_ANTIALIASING_8X8);
    ASSERT_NE(old.font->glyphByCode['A'], nullptr);
}

TEST_F(FontDataTest, DamagedFilesAreRefusedAndBadGlyphsSkipped) {
    FontDataFileSpec spec;
    spec.glyphs.push_back(Glyph('A', 8, 2, 1, {0xFF, 0xFF}));
    spec.glyphs.push_back(Glyph('B', 8, 2, 1, {0xFF, 0xFF}));
    spec.kerning = {{'A', 'B', 1}};
    const std::vector<uint8_t> good = WriteFontDataFile(spec);
    // Every cut of the file is refused or read without touching bytes past it.
    for (size_t size = 0; size < good.size(); ++size) {
        // Each cut gets its own vector, so a read past its end falls outside that allocation
        // instead of into the rest of the good file.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
        BareFont bare;
        if (ReadFontDataIntoHandle(bare.font, cut.data(), static_cast<int>(cut.size()), 0) == 0) {
            EXPECT_GE(size, good.size() - 4) << "only the glyph images may be missing";
        }
    }
    // Copies the good file and overwrites four bytes at the given offset with the value in host
    // byte order.
    const auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> file = good;
        std::memcpy(file.data() + at, &value, 4);
        return file;
    };
    for (const std::vector<uint8_t> &bad : {patched(16, 0x08000000),    // glyph count beyond the header
                                            patched(8, 0xFFFFFF00),     // image area past the end
                                            patched(12, 0x7FFFFFFF)}) { // absurd glyph buffer
        BareFont bare;
        EXPECT_EQ(ReadFontDataIntoHandle(bare.font, bad.data(), static_cast<int>(bad.size()), 0), -1);
    }
    // A glyph whose image lies outside the file stays uncached; the rest draws.
    const DxHandleValue handle = Load(good);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    // 'A' points its image far outside the file, and 'B' gets a pitch too small for its 8-pixel
    // width. Both are skipped, and nextCell staying 0 shows neither used up a cell.
    font->glyphByCode['A']->imageOffset = 0x7FFFFFF0;
    font->glyphByCode['B']->pitch = 0; // too small for its width
    ASSERT_EQ(CacheStringGlyphs(font, u"AB", -1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Cached(font, u'A'), nullptr);
    EXPECT_EQ(Cached(font, u'B'), nullptr);
    EXPECT_EQ(font->nextCell, 0);
    BareFont bare;
    // A null buffer is refused whatever size is passed with it.
    EXPECT_EQ(ReadFontDataIntoHandle(bare.font, nullptr, 100, 0), -1);
}

size_t Occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    // Each search restarts after the end of the last match, so matches are counted without
    // overlap: "aaaa" with "aa" gives 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A header that declares sizes its few bytes cannot back is refused before the
// glyph cache is sized from it, with the cache-creation line in the log.
TEST_F(FontDataTest, DeclaredSizesBeyondTheFileAreRefusedBeforeTheCacheIsMade) {
    LogCapture log;
    const char kCacheFailure[] = "フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle";
    // Cell sizes or heights that are too large are refused, and only the largest allowed size is
    // accepted.
    const struct {
        uint16_t cellSize, height;
        bool accepted;
    } cases[] = {
        {4096, 16, false},
        {8, 4096, false},
        {0xFFF0, 0xFFF0, false},
        {kFontDataMaxCellSize, kFontDataMaxCellSize, true},
    };
    size_t refusals = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cellSize);
        FontDataFileSpec spec;
        spec.cellSize = c.cellSize;
        spec.height = c.height;
        std::vector<uint8_t> file = WriteFontDataFile(spec);
        // Each file is padded with zeros to the same 200 bytes, far too few to back the sizes its
        // header declares.
        file.resize(200, 0);
        const DxHandleValue handle = Load(file);
        EXPECT_EQ(handle != -1, c.accepted);
        if (handle != -1) {
            DeleteFontHandle(handle);
        }
        refusals += c.accepted ? 0 : 1;
        // The running total shows each refused case adds exactly one cache-failure line and the
        // accepted case adds none.
        EXPECT_EQ(Occurrences(log.Text(), kCacheFailure), refusals);
    }

    // A decode buffer larger than any glyph the image area could decode to.
    FontDataFileSpec spec;
    spec.glyphs.push_back(Glyph('A', 8, 2, 1, {0xFF, 0xFF}));
    std::vector<uint8_t> file = WriteFontDataFile(spec);
    // The value stays under kFontDataMaxGlyphBytes, so the refusal comes from the image area being
    // too small to decode into that much.
    const uint32_t largest = kFontDataMaxGlyphBytes - 1;
    std::memcpy(file.data() + 12, &largest, 4);
    BareFont bare;
    EXPECT_EQ(ReadFontDataIntoHandle(bare.font, file.data(), static_cast<int>(file.size()), 0), -1);
}

// Cuts every seventh byte, each loaded with edge 0 and edge 2. After each load, caching and
// deletion, the count of live allocations must be back where it started.
TEST_F(FontDataTest, DeletedOrRefusedHandlesGiveBackEveryBlock) {
    FontDataFileSpec spec;
    spec.imageFormat = 2;
    spec.glyphs.push_back(Glyph('A', 8, 2, 8, std::vector<uint8_t>(16, 0x40)));
    spec.glyphs.back().coded = true;
    spec.glyphs.push_back(Glyph('B', 4, 4, 4, std::vector<uint8_t>(16, 0x20)));
    const std::vector<uint8_t> good = WriteFontDataFile(spec);
    std::vector<std::vector<uint8_t>> files = {good};
    for (size_t size = 0; size < good.size(); size += 7) {
        files.emplace_back(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
    }
    // The first handle may set up tables that stay; every later one must not.
    DeleteFontHandle(Load(good));
    const int blocks = GetMemAllocCount();
    for (const std::vector<uint8_t> &file : files) {
        for (int edge : {0, 2}) {
            const DxHandleValue handle = Load(file, edge);
            if (handle != -1) {
                ASSERT_EQ(CacheStringGlyphs(Font(handle), u"AB", -1, nullptr, nullptr, nullptr), 0);
                DeleteFontHandle(handle);
            }
            ASSERT_EQ(GetMemAllocCount(), blocks) << "file of " << file.size() << " bytes, edge " << edge;
        }
    }
}

TEST_F(FontDataTest, CellSizeRoundingWithEdges) {
    // Cell 15 with edge 1 becomes 17, raised to 24; a height of 23 + 2 = 25
    // rounds to 26 and raises the cell to 26.
    FontDataFileSpec spec;
    spec.cellSize = 15;
    spec.height = 16;
    DxHandleValue handle = Load(WriteFontDataFile(spec), 1);
    ASSERT_NE(Font(handle), nullptr);
    EXPECT_EQ(Font(handle)->metrics.cellSize, 24);
    // A height of 16 plus an edge of 1 on each side gives 18. That is even, and the cell of 24
    // already covers it.
    EXPECT_EQ(Font(handle)->metrics.height, 18);
    spec.height = 23;
    handle = Load(WriteFontDataFile(spec), 1);
    ASSERT_NE(Font(handle), nullptr);
    EXPECT_EQ(Font(handle)->metrics.cellSize, 26);
    EXPECT_EQ(Font(handle)->metrics.height, 26);
}

TEST_F(FontDataTest, RestoreRemakesFontDataFontsUnderTheirHandles) {
    FontDataFileSpec spec;
    spec.glyphs.push_back(Glyph('A', 1, 1, 1, {0x80}));
    std::vector<uint8_t> file = WriteFontDataFile(spec);
    const DxHandleValue handle = Load(file, 2);
    ASSERT_NE(Font(handle), nullptr);
    Font(handle)->spacing = 5;
    // Zeroing the caller's bytes means the rebuild must use data the font keeps itself. Edge,
    // spacing and glyphs must all come back under the same handle.
    std::fill(file.begin(), file.end(), 0); // the creator's copy is gone
    ASSERT_EQ(RestoreFontHandles(), 0);
    FontHandle *font = Font(handle);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fromFontData, 1);
    EXPECT_EQ(font->edgeSize, 2u);
    EXPECT_EQ(font->spacing, 5);
    EXPECT_NE(font->glyphByCode['A'], nullptr);
}

} // namespace
