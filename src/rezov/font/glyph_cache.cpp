#include "rezov/font/glyph_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "rezov/base/char_code.h"
#include "rezov/base/memory.h"
#include "rezov/base/page_zeroing.h"
#include "rezov/file/archive_lz.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/platform_font.h"
#include "rezov/image/image_ops.h"
#include "rezov/image/pixel_io.h"

// Conversion tables shared by every font; as a global they read as zeros until
// BuildGlyphLevelTables has run.
GlyphLevelTables GlyphLevels;

void BuildGlyphLevelTables() {
    for (int b = 0; b < 256; ++b) {
        GlyphLevels.bitCount[b] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(b)));
        // Maps a byte level 0..255 onto 0..16 by truncation: 128 gives 2048 / 255 = 8, and 255
        // gives 16.
        GlyphLevels.byteTo16[b] = static_cast<uint8_t>(16 * b / 255);
    }
    for (int n = 0; n < 16; ++n) {
        // Nibble 0 stays 0 and 1..15 become 2..16, so the top nibble reaches 16, the 16-level
        // form's full value; no nibble maps to 1.
        GlyphLevels.nibbleTo16[n] = static_cast<uint8_t>(n == 0 ? 0 : n + 1);
        // Scales 0..15 onto 0..64 with truncation: 7 gives 448 / 15 = 29, and 15 gives 64.
        GlyphLevels.nibbleTo64[n] = static_cast<uint8_t>(64 * n / 15);
    }
}

namespace {

// Scratch arrays for CacheStringGlyphs and its batches; every call writes into the same ones, so
// their contents last only until the next call.
constexpr int kTextArrayUnits = 1024;
uint32_t textCodes[kTextArrayUnits];
uint32_t textVariations[kTextArrayUnits];
uint32_t batchCodes[kFontMaxCells];
uint32_t batchVariations[kFontMaxCells];

// The supplementary-plane variation selectors, each of which takes a surrogate pair in UTF-16.
bool IsVariationSelector(uint32_t code) {
    return code >= 0xE0100 && code <= 0xE01EF;
}

// Division that rounds toward negative infinity where C++ truncates toward zero: FloorDiv(-3, 4)
// computes q = 0, sees a nonzero remainder with mixed signs and returns -1.
int FloorDiv(int a, int b) {
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// The matching remainder, which is always in 0..b-1 for a positive b: FloorMod(-3, 4) = -3 - (-1 *
// 4) = 1.
int FloorMod(int a, int b) {
    return a - FloorDiv(a, b) * b;
}

// How a level or a flag becomes a texel of the cache image.
struct TexelRule {
    const ColorFormat *format;
    uint32_t rgb;   // the three colour masks together
    uint32_t full;  // an inked texel
    uint32_t empty; // an empty texel
    bool grey;      // levels go into every channel
};

TexelRule MakeTexelRule(const FontHandle *font) {
    TexelRule rule{};
    rule.format = &font->cacheImage.format;
    rule.rgb = rule.format->redMask | rule.format->greenMask | rule.format->blueMask;
    rule.grey = font->cacheColourMode == 1;
    rule.full = rule.rgb | rule.format->alphaMask;
    // Alpha-mode cells keep the colour channels full and put ink in alpha only, so their empty
    // texel is white with zero alpha. Grey mode (cacheColourMode 1) puts the level into every
    // channel and leaves empty texels at zero.
    rule.empty = rule.grey ? 0 : rule.rgb;
    return rule;
}

// A negative shift moves the value right, so shifting by channelShift + channelBits - k puts a
// k-bit level into a channel's top bits whatever the channel's width.
uint64_t ShiftBy(uint64_t value, int shift) {
    return shift >= 0 ? value << shift : value >> -shift;
}

// A level of k bits' range (N = 2^k, or 255 for k = 8) as a texel.
uint32_t LevelTexel(const TexelRule &rule, uint32_t level, int k) {
    const ColorFormat &f = *rule.format;
    // The 255-level form puts the byte straight into the top 8 bits of alpha, or of every channel
    // in grey mode; level 0 then gives the same value as rule.empty.
    if (k == 8) {
        if (!rule.grey) {
            return static_cast<uint32_t>(ShiftBy(level, f.alphaShift + f.alphaBits - 8)) | rule.rgb;
        }
        return static_cast<uint32_t>(
            ShiftBy(level, f.redShift + f.redBits - 8) | ShiftBy(level, f.greenShift + f.greenBits - 8) |
            ShiftBy(level, f.blueShift + f.blueBits - 8) | ShiftBy(level, f.alphaShift + f.alphaBits - 8));
    }
    if (level == 0) {
        return rule.empty;
    }
    if (!rule.grey) {
        // The wrap of the top level gives every bit: full alpha.
        return static_cast<uint32_t>(ShiftBy(level, f.alphaShift + f.alphaBits - k) - 1) | rule.rgb;
    }
    // In grey mode the full level (16 or 64) would overflow the channels' top bits, so it becomes
    // all ones directly.
    if (level >= (1u << k)) {
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(
        ShiftBy(level, f.redShift + f.redBits - k) | ShiftBy(level, f.greenShift + f.greenBits - k) |
        ShiftBy(level, f.blueShift + f.blueBits - k) | ShiftBy(level, f.alphaShift + f.alphaBits - k));
}

// The 64-level edge conversion: 0, then 4 L - 1, with 64 the full texel.
uint32_t EdgeLevel64Texel(const TexelRule &rule, uint32_t level) {
    if (level == 0) {
        return rule.empty;
    }
    if (level >= 64) {
        return rule.grey ? 0xFFFFFFFFu : rule.full;
    }
    // Maps 1..63 onto 3..251 in 8-bit terms, so level 32 gives 127; each channel is masked so the
    // shifted value cannot spill into its neighbour.
    const uint32_t value = 4 * level - 1;
    const ColorFormat &f = *rule.format;
    if (!rule.grey) {
        return (static_cast<uint32_t>(ShiftBy(value, f.alphaShift + f.alphaBits - 8)) & f.alphaMask) | rule.rgb;
    }
    return static_cast<uint32_t>((ShiftBy(value, f.redShift + f.redBits - 8) & f.redMask) |
                                 (ShiftBy(value, f.greenShift + f.greenBits - 8) & f.greenMask) |
                                 (ShiftBy(value, f.blueShift + f.blueBits - 8) & f.blueMask) |
                                 (ShiftBy(value, f.alphaShift + f.alphaBits - 8) & f.alphaMask));
}

uint8_t *TexelAt(BaseImage &image, int x, int y) {
    return image.pixels + static_cast<ptrdiff_t>(y) * image.pitch +
           static_cast<ptrdiff_t>(x) * image.format.bytesPerPixel;
}

uint32_t LoadTexel(BaseImage &image, int x, int y) {
    const uint8_t *p = TexelAt(image, x, y);
    // Any format other than 2 bytes per pixel is read and written as a 32-bit texel.
    return image.format.bytesPerPixel == 2 ? pixel_io::Load16(p) : pixel_io::Load32(p);
}

void StoreTexel(BaseImage &image, int x, int y, uint32_t value) {
    uint8_t *p = TexelAt(image, x, y);
    if (image.format.bytesPerPixel == 2) {
        pixel_io::Store16(p, value);
    } else {
        pixel_io::Store32(p, value);
    }
}

// The offsets of the edge brush around a body pixel.
std::vector<std::pair<int, int>> EdgeBrush(const FontHandle *font, bool textureForm) {
    const int e = static_cast<int>(font->edgeSize);
    std::vector<std::pair<int, int>> brush;
    // Edge size 1 uses all eight neighbours in the texture form but only the four edge-sharing
    // ones in the memory form.
    if (e == 1) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx != 0 || dy != 0) && (textureForm || dx == 0 || dy == 0)) {
                    brush.emplace_back(dx, dy);
                }
            }
        }
        return brush;
    }
    static const char *const kBrush2[] = {".###.", "#####", "#####", "#####", ".###."};
    static const char *const kBrush3[] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
    static const char *const kBrush4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                                          "#########", "#########", ".#######.", "..#####.."};
    // Sizes 2 to 4 use these fixed (2e + 1)-square masks. Larger sizes read the stamp
    // MakeFontEdgeStamp builds, one byte per pixel, and leave out any position outside the stamp.
    const char *const *mask = e == 2 ? kBrush2 : e == 3 ? kBrush3 : e == 4 ? kBrush4 : nullptr;
    for (int y = 0; y <= 2 * e; ++y) {
        for (int x = 0; x <= 2 * e; ++x) {
            bool part = false;
            if (mask != nullptr) {
                part = mask[y][x] == '#';
            } else if (font->edgeStamp.pixels != nullptr && x < font->edgeStamp.width && y < font->edgeStamp.height) {
                part = font->edgeStamp.pixels[static_cast<ptrdiff_t>(y) * font->edgeStamp.pitch + x] != 0;
            }
            if (part) {
                // Offsets are relative to the body pixel, so the mask centre (e, e) becomes (0,
                // 0): for e = 2, mask cell (1, 0) gives (-1, -2).
                brush.emplace_back(x - e, y - e);
            }
        }
    }
    return brush;
}

// Counts the set bits of f x f blocks of a 1-bit source read as if phase
// empty rows stood above it.
void CountSupersampledBlocks(const uint8_t *bits, int pitch, int width, int height, int f, int phase, int outWidth,
                             int outHeight, uint16_t *counts) {
    // Each output pixel covers source columns from ox * f, clipped to width, and rows from oy * f
    // - phase, skipping rows outside the source. A count can reach f * f, which is 256 at f = 16,
    // so counts are 16-bit.
    for (int oy = 0; oy < outHeight; ++oy) {
        for (int ox = 0; ox < outWidth; ++ox) {
            int count = 0;
            const int x0 = ox * f;
            const int x1 = std::min(x0 + f, width);
            for (int sy = oy * f - phase; sy < (oy + 1) * f - phase; ++sy) {
                if (sy < 0 || sy >= height) {
                    continue;
                }
                const uint8_t *row = bits + static_cast<ptrdiff_t>(sy) * pitch;
                int x = x0;
                while (x < x1) {
                    const int bit = x & 7;
                    const int take = std::min(8 - bit, x1 - x);
                    // Bits are read MSB first: with x = 5 and x1 = 12 the first step takes bits
                    // 5..7 with mask 0x07, and the next, at x = 8, takes four bits with mask 0xF0.
                    const unsigned mask = ((1u << take) - 1u) << (8 - bit - take);
                    count += GlyphLevels.bitCount[row[x >> 3] & mask];
                    x += take;
                }
            }
            counts[static_cast<ptrdiff_t>(oy) * outWidth + ox] = static_cast<uint16_t>(count);
        }
    }
}

// 1-bit rows are read MSB first; the other flag form has one byte per pixel, where any nonzero
// byte is ink.
bool SourceInk(int format, const uint8_t *bits, int pitch, int x, int y) {
    const uint8_t *row = bits + static_cast<ptrdiff_t>(y) * pitch;
    if (format == kGlyphBits1) {
        return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0;
    }
    return row[x] != 0;
}

// Detaches a cell from whichever lookup holds it: its code-table entry is emptied, or its pointer
// is removed from extendedCells with the rest kept in order. A cell that is not in use is left as
// it is.
void UnlinkCell(FontHandle *font, GlyphCell *cell) {
    if (!cell->inUse) {
        return;
    }
    if (cell->tableEntry != nullptr) {
        cell->tableEntry->cached = 0;
        cell->tableEntry->cell = nullptr;
    } else {
        for (int i = 0; i < font->extendedCount; ++i) {
            if (font->extendedCells[i] == cell) {
                std::memmove(&font->extendedCells[i], &font->extendedCells[i + 1],
                             sizeof(GlyphCell *) * static_cast<size_t>(font->extendedCount - i - 1));
                --font->extendedCount;
                break;
            }
        }
    }
    cell->inUse = 0;
    cell->tableEntry = nullptr;
}

// BMP codes without a selector go into the direct table; every other pair is appended to
// extendedCells, so the oldest entry sits at index 0.
void LinkCell(FontHandle *font, GlyphCell *cell) {
    if (cell->code < 0x10000 && cell->variation == 0) {
        CodeTableEntry &entry = font->codeTable[cell->code];
        entry.cached = 1;
        entry.cell = cell;
        cell->tableEntry = &entry;
    } else {
        cell->tableEntry = nullptr;
        // A full list drops its oldest cell, or the next one if the oldest is this same cell. The
        // dropped cell is only marked free and keeps its place in the ring until nextCell reaches
        // it.
        if (font->extendedCount >= kFontExtendedMax) {
            int drop = font->extendedCells[0] == cell && font->extendedCount > 1 ? 1 : 0;
            GlyphCell *dropped = font->extendedCells[drop];
            std::memmove(&font->extendedCells[drop], &font->extendedCells[drop + 1],
                         sizeof(GlyphCell *) * static_cast<size_t>(font->extendedCount - drop - 1));
            --font->extendedCount;
            dropped->inUse = 0;
        }
        font->extendedCells[font->extendedCount++] = cell;
    }
    cell->inUse = 1;
}

// Finds the run of pairs whose first code is the cell's; lower_bound needs kerningPairs sorted by
// first. The cell keeps a pointer into that array rather than a copy.
void FindKerning(FontHandle *font, GlyphCell *cell) {
    cell->kerning = nullptr;
    cell->kerningCount = 0;
    const uint32_t count = font->metrics.kerningPairCount;
    if (font->kerningPairs == nullptr || count == 0) {
        return;
    }
    KerningPair *begin = font->kerningPairs;
    KerningPair *end = begin + count;
    KerningPair *first = std::lower_bound(begin, end, cell->code,
                                          [](const KerningPair &pair, uint32_t code) { return pair.first < code; });
    KerningPair *last = first;
    while (last != end && last->first == cell->code) {
        ++last;
    }
    if (last != first) {
        cell->kerning = first;
        cell->kerningCount = static_cast<int32_t>(last - first);
    }
}

// Whether the cache form can hold a glyph of this (converted) format.
bool FormatFitsFont(const FontHandle *font, int format) {
    // Texture caches take every level form. A memory cache holds only flags for plain fonts and
    // only the 16-level form for anti-aliased ones, which are the forms StoreGlyphInCell converts
    // to for memory.
    if (font->useTexture) {
        return true;
    }
    if (!FontTypeIsAntialiased(font->fontType)) {
        return format == kGlyphBits1 || format == kGlyphBytesInk;
    }
    return format == kGlyphLevels16;
}

// Clears the cell before a glyph is written into it.
void ClearCell(FontHandle *font, const GlyphCell *cell) {
    // A texture cell is the size-square at column * size, row * size. Plain fonts in colour mode 0
    // reset it to white, all others to zero, and edge fonts also clear the twin square where their
    // outline goes.
    const int size = font->metrics.cellSize;
    if (font->useTexture) {
        const int x = cell->column * size;
        const int y = cell->row * size;
        if (!FontTypeHasEdge(font->fontType) && font->cacheColourMode == 0) {
            FillBaseImageRectWhite(&font->cacheImage, x, y, size, size, 255, 255, 255);
        } else {
            ClearBaseImageRect(&font->cacheImage, x, y, size, size);
            if (FontTypeHasEdge(font->fontType)) {
                ClearBaseImageRect(&font->cacheImage, x + font->cacheWidth, y, size, size);
            }
        }
        return;
    }
    // The memory cache places a cell by its row alone: the whole band of size rows from row *
    // size, full pitch wide, is zeroed.
    std::memset(font->memCache + static_cast<ptrdiff_t>(cell->row) * size * font->memCachePitch, 0,
                static_cast<size_t>(size) * font->memCachePitch);
}

} // namespace

int ResetGlyphCache(FontHandle *font) {
    // A megabyte, mostly never read: a font's block lives in the layer's heap.
    ZeroHeapMemory(font->codeTable, sizeof(font->codeTable));
    std::memset(font->cells, 0, sizeof(font->cells));
    const int perColumn = std::max(font->cellsPerColumn, 1);
    const int capacity = std::clamp(font->cellCapacity, 0, kFontMaxCells);
    // Cell i sits at column i / cellsPerColumn and row i % cellsPerColumn: with 16 cells per
    // column, cell 37 is at column 2, row 5.
    for (int i = 0; i < capacity; ++i) {
        font->cells[i].index = i;
        font->cells[i].column = i / perColumn;
        font->cells[i].row = i % perColumn;
    }
    // The cell after the last usable one carries index -1 as the end sign; capacity is clamped to
    // 2024, so cells[2024] is the furthest this writes.
    font->cells[capacity].index = -1;
    font->extendedCount = 0;
    // With both lookups emptied and nextCell back at 0, every glyph has to be stored again.
    font->nextCell = 0;
    return 0;
}

// Stores one glyph into the given cell after evicting what the cell held. originX, topOffset and
// advanceX become drawX, drawY and advance, divided by f for the supersampled formats. Returns 0,
// or -1 for a format the cache cannot take; by then the old glyph has already been unlinked.
int StoreGlyphInCell(FontHandle *font, GlyphCell *cell, uint32_t code, uint32_t variation, int blank, int format,
                     const uint8_t *bits, int width, int height, int pitch, int originX, int topOffset, int advanceX,
                     int addDirty) {
    UnlinkCell(font, cell);
    cell->code = code;
    cell->variation = variation;
    cell->imageGlyph = 0;
    FindKerning(font, cell);

    // f is the supersampling factor: 4, 8 or 16 for the supersampled 1-bit formats and 1 for all
    // others.
    const int f = format == kGlyphBits1x4 ? 4 : format == kGlyphBits1x8 ? 8 : format == kGlyphBits1x16 ? 16 : 1;
    const bool edge = FontTypeHasEdge(font->fontType);
    const int e = edge ? static_cast<int>(font->edgeSize) : 0;
    // Rounds up from three quarters: with f = 4, an advanceX of 30 gives 31 / 4 = 7, while 31
    // gives 32 / 4 = 8.
    cell->advance = static_cast<int16_t>((advanceX + f / 4) / f);

    // A blank glyph keeps zero size but still links its cell, so its code counts as cached and is
    // not rendered again; the edge still widens its advance.
    if (blank || bits == nullptr || width <= 0 || height <= 0) {
        cell->drawX = cell->drawY = 0;
        cell->width = cell->height = 0;
        cell->advance = static_cast<int16_t>(cell->advance + 2 * e);
        LinkCell(font, cell);
        return 0;
    }

    // The top offset splits into whole output rows plus a phase of empty source rows above the
    // glyph: topOffset -5 with f = 4 gives drawY -2 and phase 3, and a 10-row source then spans
    // (10 + 3 + 3) / 4 = 4 output rows.
    const int phase = FloorMod(topOffset, f);
    cell->drawX = static_cast<int16_t>(FloorDiv(originX + f / 4, f));
    cell->drawY = static_cast<int16_t>(FloorDiv(topOffset, f));
    int outWidth = (width + f - 1) / f;
    int outHeight = (height + phase + f - 1) / f;

    // A glyph (with its edge and the texture border) that would not fit is
    // clipped to its cell.
    const int size = font->metrics.cellSize;
    // Texture cells reserve one border pixel and the edge needs e pixels on each side, so size 24
    // with a texture and e = 2 leaves 19.
    const int room = std::max(size - (font->useTexture ? 1 : 0) - 2 * e, 0);
    outWidth = std::min(outWidth, room);
    outHeight = std::min(outHeight, room);
    cell->width = static_cast<uint16_t>(outWidth);
    cell->height = static_cast<uint16_t>(outHeight);

    ClearCell(font, cell);

    // Convert the source into levels in the work buffer.
    const bool texture32 = font->useTexture && font->cacheColourBits == 32;
    int levelFormat = format;
    const uint8_t *levels = nullptr;
    int levelPitch = outWidth;
    std::vector<uint8_t> spill;
    // The font's work buffer is used when it is big enough; otherwise a local vector serves for
    // this call only.
    uint8_t *work = font->workBuffer;
    const size_t workNeeded = static_cast<size_t>(outWidth) * outHeight;
    if (work == nullptr || static_cast<size_t>(font->workBufferSize) < workNeeded) {
        spill.resize(workNeeded);
        work = spill.data();
    }
    if (f > 1) {
        std::vector<uint16_t> counts(workNeeded);
        CountSupersampledBlocks(bits, pitch, width, height, f, phase, outWidth, outHeight, counts.data());
        for (size_t i = 0; i < workNeeded; ++i) {
            const int c = counts[i];
            // 32-bit textures keep 64 levels for f = 4 and 8, where c * 4 and c both reach 64. For
            // f = 16 they keep 255 levels, clamping the count at 255. Every other cache scales to
            // 16 levels as c, c / 4 or c / 16.
            if (texture32) {
                work[i] = static_cast<uint8_t>(f == 4 ? c * 4 : f == 8 ? c : std::min(c, 255));
            } else {
                work[i] = static_cast<uint8_t>(f == 4 ? c : f == 8 ? c / 4 : c / 16);
            }
        }
        levelFormat = texture32 ? (f == 16 ? kGlyphLevels255 : kGlyphLevels64) : kGlyphLevels16;
        levels = work;
    } else if (format == kGlyphNibbles16) {
        for (int y = 0; y < outHeight; ++y) {
            const uint8_t *row = bits + static_cast<ptrdiff_t>(y) * pitch;
            for (int x = 0; x < outWidth; ++x) {
                // The high nibble comes first: an even x reads the top four bits of byte x / 2.
                const int nibble = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
                work[y * outWidth + x] =
                    font->useTexture ? GlyphLevels.nibbleTo64[nibble] : GlyphLevels.nibbleTo16[nibble];
            }
        }
        levelFormat = font->useTexture ? kGlyphLevels64 : kGlyphLevels16;
        levels = work;
    } else if (!font->useTexture && (format == kGlyphLevels64 || format == kGlyphLevels255)) {
        for (int y = 0; y < outHeight; ++y) {
            const uint8_t *row = bits + static_cast<ptrdiff_t>(y) * pitch;
            for (int x = 0; x < outWidth; ++x) {
                // Memory caches take only 16 levels, so 64-level values are divided by 4 and bytes
                // go through byteTo16.
                work[y * outWidth + x] = format == kGlyphLevels64 ? row[x] / 4 : GlyphLevels.byteTo16[row[x]];
            }
        }
        levelFormat = kGlyphLevels16;
        levels = work;
    } else if (format == kGlyphLevels16 || format == kGlyphLevels64 || format == kGlyphLevels255) {
        // A level form the target accepts without conversion is read where it lies, with the
        // source's own pitch.
        levels = bits;
        levelPitch = pitch;
    } else if (format != kGlyphBits1 && format != kGlyphBytesInk) {
        return -1;
    }
    if (!FormatFitsFont(font, levelFormat)) {
        // The cell is taken, but holds no reachable glyph.
        return -1;
    }
    const auto levelAt = [&](int x, int y) -> uint32_t { return levels[static_cast<ptrdiff_t>(y) * levelPitch + x]; };
    const bool flagForm = levelFormat == kGlyphBits1 || levelFormat == kGlyphBytesInk;
    // k is the bit width of the level range and top is its full value: 16 for the 16-level form,
    // 64 (one past 6 bits) for the 64-level form, and 255 for bytes.
    const int k = levelFormat == kGlyphLevels16 ? 4 : levelFormat == kGlyphLevels64 ? 6 : 8;
    const uint32_t top = levelFormat == kGlyphLevels255 ? 255u : (1u << k);

    if (font->useTexture) {
        BaseImage &image = font->cacheImage;
        const TexelRule rule = MakeTexelRule(font);
        // The body starts one pixel in from the cell's corner, which leaves the border ClearCell
        // reset.
        const int bodyX = cell->column * size + 1;
        const int bodyY = cell->row * size + 1;
        if (!edge) {
            for (int y = 0; y < outHeight; ++y) {
                for (int x = 0; x < outWidth; ++x) {
                    uint32_t texel;
                    if (flagForm) {
                        texel = SourceInk(levelFormat, bits, pitch, x, y) ? rule.full : rule.empty;
                    } else {
                        texel = LevelTexel(rule, levelAt(x, y), k);
                    }
                    StoreTexel(image, bodyX + x, bodyY + y, texel);
                }
            }
        } else {
            // Levels first, in the cleared body and edge areas, then texels.
            const int edgeX = bodyX + font->cacheWidth;
            const auto brush = EdgeBrush(font, true);
            for (int y = 0; y < outHeight; ++y) {
                for (int x = 0; x < outWidth; ++x) {
                    const uint32_t level =
                        flagForm ? (SourceInk(levelFormat, bits, pitch, x, y) ? 1u : 0u) : levelAt(x, y);
                    if (level == 0) {
                        continue;
                    }
                    // The body is set e pixels inside the cell so that the brush around it stays
                    // within the cell square.
                    StoreTexel(image, bodyX + e + x, bodyY + e + y, level);
                    for (const auto &[dx, dy] : brush) {
                        const int ex = edgeX + e + x + dx;
                        const int ey = bodyY + e + y + dy;
                        if (flagForm) {
                            StoreTexel(image, ex, ey, 1);
                        } else {
                            const uint32_t old = LoadTexel(image, ex, ey);
                            // Each covering body pixel moves the edge level toward top by its own
                            // share: with k = 4, old 0 and level 8 give 8, and a second level-8
                            // neighbour gives 8 + ((8 * 8) >> 4) = 12.
                            StoreTexel(image, ex, ey, old + (((top - old) * level) >> k));
                        }
                    }
                }
            }
            // A square outWidth + 2e wide covers the body and every brush offset.
            for (int y = 0; y < outHeight + 2 * e; ++y) {
                for (int x = 0; x < outWidth + 2 * e; ++x) {
                    const uint32_t body = LoadTexel(image, bodyX + x, bodyY + y);
                    const uint32_t edgeLevel = LoadTexel(image, edgeX + x, bodyY + y);
                    uint32_t bodyTexel, edgeTexel;
                    if (flagForm) {
                        bodyTexel = body != 0 ? rule.full : rule.empty;
                        // Flag forms draw edge only where there is no body ink, so the body always
                        // shows on top.
                        edgeTexel = body == 0 && edgeLevel != 0 ? rule.full : rule.empty;
                    } else if (levelFormat != kGlyphLevels255 && body >= top) {
                        bodyTexel = rule.full;
                        edgeTexel = rule.empty;
                    } else if (levelFormat == kGlyphLevels64) {
                        bodyTexel = EdgeLevel64Texel(rule, body);
                        edgeTexel = EdgeLevel64Texel(rule, edgeLevel);
                    } else {
                        bodyTexel = LevelTexel(rule, body, k);
                        edgeTexel = LevelTexel(rule, std::min(edgeLevel, top), k);
                    }
                    StoreTexel(image, bodyX + x, bodyY + y, bodyTexel);
                    StoreTexel(image, edgeX + x, bodyY + y, edgeTexel);
                }
            }
        }
    } else {
        // The cell's memory starts at its row's band, and edged glyphs are drawn e pixels in from
        // that.
        uint8_t *base = font->memCache + static_cast<ptrdiff_t>(cell->row) * size * font->memCachePitch;
        const int memPitch = font->memCachePitch;
        if (!edge && !FontTypeIsAntialiased(font->fontType)) {
            for (int y = 0; y < outHeight; ++y) {
                uint8_t *row = base + static_cast<ptrdiff_t>(y) * memPitch;
                for (int x = 0; x < outWidth; ++x) {
                    if (SourceInk(levelFormat, bits, pitch, x, y)) {
                        // One bit per pixel, MSB first, the same layout as the 1-bit source.
                        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    }
                }
            }
        } else if (!edge) {
            for (int y = 0; y < outHeight; ++y) {
                uint8_t *row = base + static_cast<ptrdiff_t>(y) * memPitch;
                for (int x = 0; x < outWidth; ++x) {
                    const uint32_t level = levelAt(x, y);
                    // Stores the 16 levels as 0..15 by subtracting one, so levels 0 and 1 both
                    // store 0.
                    row[x] = static_cast<uint8_t>(level > 0 ? level - 1 : 0);
                }
            }
        } else {
            const auto brush = EdgeBrush(font, false);
            const auto at = [&](int x, int y) -> uint8_t & { return base[static_cast<ptrdiff_t>(y) * memPitch + x]; };
            if (flagForm) {
                for (int y = 0; y < outHeight; ++y) {
                    for (int x = 0; x < outWidth; ++x) {
                        if (SourceInk(levelFormat, bits, pitch, x, y)) {
                            // In the edged memory form, 1 marks body and 2 marks edge; the body is
                            // written first, so the brush pass never turns a body pixel into edge.
                            at(e + x, e + y) = 1;
                        }
                    }
                }
                for (int y = 0; y < outHeight; ++y) {
                    for (int x = 0; x < outWidth; ++x) {
                        if (!SourceInk(levelFormat, bits, pitch, x, y)) {
                            continue;
                        }
                        for (const auto &[dx, dy] : brush) {
                            uint8_t &pixel = at(e + x + dx, e + y + dy);
                            if (pixel != 1) {
                                pixel = 2;
                            }
                        }
                    }
                }
            } else {
                for (int y = 0; y < outHeight; ++y) {
                    for (int x = 0; x < outWidth; ++x) {
                        const uint32_t level = levelAt(x, y);
                        if (level == 0) {
                            continue;
                        }
                        // The low nibble holds the body's level 1..16 as 0..15, and each brush
                        // neighbour's high nibble keeps the largest body level that reaches it.
                        const auto stored = static_cast<uint8_t>(std::min<uint32_t>(level - 1, 15));
                        at(e + x, e + y) |= stored;
                        for (const auto &[dx, dy] : brush) {
                            uint8_t &pixel = at(e + x + dx, e + y + dy);
                            if ((pixel >> 4) < stored) {
                                pixel = static_cast<uint8_t>((pixel & 0x0F) | stored << 4);
                            }
                        }
                    }
                }
            }
        }
    }
    // Edged glyphs grow by 2e in each size and in advance, to cover the outline drawn around the
    // body.
    if (edge) {
        cell->width = static_cast<uint16_t>(cell->width + 2 * e);
        cell->height = static_cast<uint16_t>(cell->height + 2 * e);
        cell->advance = static_cast<int16_t>(cell->advance + 2 * e);
    }
    LinkCell(font, cell);
    // Only texture caches track a dirty area; here it is the cell's whole body square.
    if (font->useTexture && addDirty) {
        const int32_t rect[4] = {cell->column * size, cell->row * size, cell->column * size + size,
                                 cell->row * size + size};
        AddGlyphDirtyRect(font, rect);
    }
    return 0;
}

// Widens the stored rectangle until it holds both: {0, 0, 24, 24} then {48, 24, 72, 48} gives {0,
// 0, 72, 48}. The first rectangle after the flag is cleared is taken as it is.
int AddGlyphDirtyRect(FontHandle *font, const int32_t rect[4]) {
    if (!font->dirtyFlag) {
        std::memcpy(font->dirtyRect, rect, sizeof(font->dirtyRect));
        font->dirtyFlag = 1;
        return 0;
    }
    font->dirtyRect[0] = std::min(font->dirtyRect[0], rect[0]);
    font->dirtyRect[1] = std::min(font->dirtyRect[1], rect[1]);
    font->dirtyRect[2] = std::max(font->dirtyRect[2], rect[2]);
    font->dirtyRect[3] = std::max(font->dirtyRect[3], rect[3]);
    return 0;
}

namespace {

// The font-data glyph of a code, or null.
const GlyphRecord *FindFontDataGlyph(const FontHandle *font, uint32_t code, uint32_t variation) {
    // Font data carries no glyphs with variation selectors. BMP codes use the direct table, whose
    // entries may be null, and larger codes use a linear search of bigGlyphs.
    if (variation != 0) {
        return nullptr;
    }
    if (code < 0x10000) {
        return font->glyphByCode[code];
    }
    for (int i = 0; i < font->bigGlyphCount; ++i) {
        if (font->bigGlyphs[i]->code == code) {
            return font->bigGlyphs[i];
        }
    }
    return nullptr;
}

// Bytes one row of a glyph image needs in the font data's format.
int64_t FontDataRowBytes(const FontHandle *font, int width) {
    // Format 0 packs 8 pixels per byte and format 4 packs 2, so width 13 needs 2, 7 or 13 bytes in
    // formats 0, 4 and 8.
    switch (font->glyphImageFormat) {
    case 0:
        return (width + 7) / 8;
    case 4:
        return (width + 1) / 2;
    default:
        return width;
    }
}

// Stores a font-data glyph; false when its image lies outside the file or
// does not decode to the size its record gives.
bool StoreFontDataGlyph(FontHandle *font, GlyphCell *cell, const GlyphRecord &record) {
    const int64_t rowBytes = FontDataRowBytes(font, record.width);
    const int64_t imageBytes = static_cast<int64_t>(record.pitch) * record.height;
    // imageBytes is sized from the record's pitch, so a pitch shorter than one row's bytes is
    // refused before it sizes anything.
    if (record.width > 0 && record.height > 0 && record.pitch < rowBytes) {
        return false;
    }
    // An empty image leaves bits null, which StoreGlyphInCell stores as a blank glyph.
    const uint8_t *bits = nullptr;
    if (imageBytes > 0) {
        if (record.imageOffset > font->glyphImagesSize) {
            return false;
        }
        const uint8_t *source = font->glyphImages + record.imageOffset;
        const auto available = static_cast<size_t>(font->glyphImagesSize - record.imageOffset);
        if (record.coded) {
            // The first DecodeLz call, given no output, yields the decoded size. That size must
            // cover pitch * height and fit glyphDecodeBuffer before the second call writes into
            // the buffer.
            const int64_t decoded = DecodeLz(source, available, nullptr, 0);
            if (decoded < imageBytes || decoded > font->glyphDecodeBufferSize ||
                DecodeLz(source, available, font->glyphDecodeBuffer, static_cast<size_t>(decoded)) != decoded) {
                return false;
            }
            bits = font->glyphDecodeBuffer;
        } else {
            if (imageBytes > static_cast<int64_t>(available)) {
                return false;
            }
            bits = source;
        }
    }
    // Format 0 is plain 1-bit, 4 is packed nibbles and anything else is byte levels. The record's
    // drawX and drawY go in as the origin and top offset, and the cell joins the dirty area.
    const int format = font->glyphImageFormat == 0   ? kGlyphBits1
                       : font->glyphImageFormat == 4 ? kGlyphNibbles16
                                                     : kGlyphLevels255;
    StoreGlyphInCell(font, cell, record.code, 0, 0, format, bits, record.width, record.height,
                     static_cast<int>(record.pitch), record.drawX, record.drawY, record.advance, 1);
    return true;
}

} // namespace

// Renders codes into cells taken in turn from nextCell and returns the last code's cell. It
// returns null when that code failed or the batch could not start. A texture cache needs the
// device ready, and platform fonts bracket the batch with BeginGlyphRendering and
// EndGlyphRendering.
GlyphCell *RenderGlyphBatch(int count, const uint32_t *codes, const uint32_t *variations, FontHandle *font) {
    if (font->useTexture && !FontCacheDeviceReady()) {
        return nullptr;
    }
    if (!font->fromFontData && BeginGlyphRendering(font) != 0) {
        return nullptr;
    }
    GlyphCell *last = nullptr;
    for (int i = 0; i < count; ++i) {
        GlyphCell *cell = &font->cells[font->nextCell];
        bool stored = false;
        if (font->fromFontData) {
            const GlyphRecord *record = FindFontDataGlyph(font, codes[i], variations[i]);
            stored = record != nullptr && StoreFontDataGlyph(font, cell, *record);
        } else {
            stored = RenderGlyphFromGdi(font, cell, codes[i], variations[i]) == 0;
        }
        // nextCell moves on only after a success, so a failed code leaves its cell for the next
        // code. The index wraps at cellCapacity, which makes the cells a ring that overwrites the
        // oldest stored glyph.
        if (stored && ++font->nextCell >= font->cellCapacity) {
            font->nextCell = 0;
        }
        if (i == count - 1) {
            last = stored ? cell : nullptr;
        }
    }
    // The texture is flushed once per batch, after every stored cell has widened the dirty
    // rectangle.
    FlushGlyphCacheTexture(font);
    if (!font->fromFontData && EndGlyphRendering(font) != 0) {
        return nullptr;
    }
    return last;
}

// Splits text into codes with optional variation selectors and renders each one not yet cached.
// Codes go to codesOut and variationsOut when given, each needing room for length entries, and
// their count to countOut. Returns 0, or -1 when the code arrays cannot be allocated.
int CacheStringGlyphs(FontHandle *font, const char16_t *text, int length, uint32_t *codesOut, uint32_t *variationsOut,
                      int *countOut) {
    if (countOut != nullptr) {
        *countOut = 0;
    }
    if (text == nullptr) {
        return 0;
    }
    // A negative length means the text ends at its first zero unit.
    if (length < 0) {
        length = 0;
        while (text[length] != 0) {
            ++length;
        }
    }
    uint32_t *heapBlock = nullptr;
    uint32_t *codes = textCodes;
    uint32_t *variations = textVariations;
    // Up to 1024 units fit the shared arrays, since a code takes at least one unit; longer text
    // without both caller arrays gets one heap block, codes first and then variations.
    if ((codesOut == nullptr || variationsOut == nullptr) && length > kTextArrayUnits) {
        heapBlock = static_cast<uint32_t *>(DXALLOC(sizeof(uint32_t) * 2 * static_cast<size_t>(length)));
        if (heapBlock == nullptr) {
            return -1;
        }
        codes = heapBlock;
        variations = heapBlock + length;
    }
    if (codesOut != nullptr) {
        codes = codesOut;
    }
    if (variationsOut != nullptr) {
        variations = variationsOut;
    }
    // Units are byte-swapped when the wide code format is big-endian UTF-16.
    const bool bigEndian = WideCharCodeFormat == kCharCodeUtf16BE;
    const auto unit = [&](int i) -> uint32_t {
        const char16_t u = text[i];
        return bigEndian ? static_cast<uint32_t>(static_cast<uint16_t>((u >> 8) | (u << 8))) : u;
    };
    // A character at i, with the units it takes.
    const auto readChar = [&](int i, int *units) -> uint32_t {
        const uint32_t first = unit(i);
        // A high surrogate joins the unit after it: D83D DE00 gives ((0x3D << 10) | 0x200) +
        // 0x10000 = 0x1F600. A high surrogate in the last unit stands alone.
        if (first >= 0xD800 && first <= 0xDBFF && i + 1 < length) {
            *units = 2;
            return (((first & 0x3FF) << 10) | (unit(i + 1) & 0x3FF)) + 0x10000;
        }
        *units = 1;
        return first;
    };
    int n = 0;
    for (int i = 0; i < length;) {
        int units = 0;
        const uint32_t code = readChar(i, &units);
        i += units;
        uint32_t variation = 0;
        // A variation selector right after a character is folded into that character instead of
        // becoming a code of its own.
        if (i < length) {
            const uint32_t next = readChar(i, &units);
            if (IsVariationSelector(next)) {
                variation = next;
                i += units;
            }
        }
        codes[n] = code;
        variations[n] = variation;
        ++n;
    }

    int batch = 0;
    for (int c = 0; c < n; ++c) {
        const uint32_t code = codes[c];
        const uint32_t variation = variations[c];
        bool imageGlyph = false;
        for (int g = 0; g < font->imageGlyphCount && !imageGlyph; ++g) {
            imageGlyph = font->imageGlyphs[g].code == code && font->imageGlyphs[g].variation == variation;
        }
        // Image glyphs come from images and are never rendered. At most cellCapacity codes are
        // queued, because the ring would make later codes of a larger batch overwrite earlier
        // ones.
        if (imageGlyph || batch >= font->cellCapacity) {
            continue;
        }
        if (code < 0x10000 && variation == 0) {
            // The code table's cached flag serves here as a queued mark, so a BMP code repeated in
            // the text is queued only once.
            if (!font->codeTable[code].cached) {
                font->codeTable[code].cached = 1;
                batchCodes[batch] = code;
                batchVariations[batch] = 0;
                ++batch;
            }
            continue;
        }
        // Other pairs are checked against the batch so far and against the extended cells, both by
        // linear search.
        bool known = false;
        for (int b = 0; b < batch && !known; ++b) {
            known = batchCodes[b] == code && batchVariations[b] == variation;
        }
        for (int x = 0; x < font->extendedCount && !known; ++x) {
            known = font->extendedCells[x]->code == code && font->extendedCells[x]->variation == variation;
        }
        if (!known) {
            batchCodes[batch] = code;
            batchVariations[batch] = variation;
            ++batch;
        }
    }
    // The queued marks are cleared before rendering so that only LinkCell sets cached; a code
    // whose glyph fails to store then does not count as cached with no cell.
    for (int b = 0; b < batch; ++b) {
        if (batchCodes[b] < 0x10000 && batchVariations[b] == 0) {
            font->codeTable[batchCodes[b]].cached = 0;
        }
    }
    if (batch > 0) {
        RenderGlyphBatch(batch, batchCodes, batchVariations, font);
    }
    // countOut gets the number of characters after surrogate pairs and selectors are merged, not
    // the number rendered.
    if (countOut != nullptr) {
        *countOut = n;
    }
    if (heapBlock != nullptr) {
        DXFREE(heapBlock);
    }
    return 0;
}
