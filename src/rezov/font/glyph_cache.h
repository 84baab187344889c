// The glyph cache of a font: square cells in a texture (mirrored by an image
// in memory) or in a plain memory image, the code table that finds a cell by
// character, first-in first-out reuse of cells, and the conversion of glyph
// bitmaps (1-bit, grey, supersampled) into cell pixels with edges.
#pragma once

#include <cstdint>

struct FontHandle;
struct CodeTableEntry;

struct KerningPair {
    uint32_t first;
    uint32_t second;
    int32_t amount; // pixels, already divided by the supersampling factor
    uint32_t spare;
};
static_assert(sizeof(KerningPair) == 16);

struct GlyphCell {
    uint32_t code;
    uint32_t variation; // U+E0100..U+E01EF, 0 = none
    uint8_t inUse;
    uint8_t imageGlyph; // 1 in the font's image glyphs
    int16_t drawX;      // from the pen to the glyph's left
    int16_t drawY;      // from the top of the line to the glyph's top
    int16_t advance;
    uint16_t width;
    uint16_t height;
    int32_t index; // the cell number (-1 after the last); an image glyph's Graph
    int32_t column;
    int32_t row;
    KerningPair *kerning; // the font's pairs whose first code is this code
    int32_t kerningCount;
    CodeTableEntry *tableEntry; // null in the extended list
};

struct CodeTableEntry {
    int32_t cached;
    GlyphCell *cell;
};

// Source formats of a glyph bitmap.
constexpr int kGlyphBits1 = 0;     // 1 bit per pixel
constexpr int kGlyphBits1x4 = 1;   // 1 bit at 4 times the size
constexpr int kGlyphBits1x8 = 2;   // 1 bit at 8 times the size
constexpr int kGlyphBits1x16 = 3;  // 1 bit at 16 times the size
constexpr int kGlyphNibbles16 = 4; // 4 bits, levels 0..15
constexpr int kGlyphBytesInk = 5;  // 8 bits, non-zero = ink
constexpr int kGlyphLevels16 = 6;  // 8 bits, levels 0..16
constexpr int kGlyphLevels64 = 7;  // 8 bits, levels 0..64
constexpr int kGlyphLevels255 = 8; // 8 bits, levels 0..255

// The level tables, built once by the font system's start.
struct GlyphLevelTables {
    uint8_t bitCount[256];
    uint8_t nibbleTo16[16];
    uint8_t nibbleTo64[16];
    uint8_t byteTo16[256];
};
extern GlyphLevelTables GlyphLevels;
void BuildGlyphLevelTables();

// Decodes the text (UTF-16 in the wide code) and renders every glyph the
// cache lacks in one batch. Null outputs use internal arrays. 0 or -1.
int CacheStringGlyphs(FontHandle *font, const char16_t *text, int length, uint32_t *codesOut, uint32_t *variationsOut,
                      int *countOut);
// Renders the glyphs into cells; the cell of the last entry when it was stored, else null.
GlyphCell *RenderGlyphBatch(int count, const uint32_t *codes, const uint32_t *variations, FontHandle *font);
// Converts one glyph into the cell (bits: rows of pitch bytes, top row first).
int StoreGlyphInCell(FontHandle *font, GlyphCell *cell, uint32_t code, uint32_t variation, int blank, int format,
                     const uint8_t *bits, int width, int height, int pitch, int originX, int topOffset, int advanceX,
                     int addDirty);
int ResetGlyphCache(FontHandle *font);
int EnsureFontCacheTexture(FontHandle *font, int async);
int AddGlyphDirtyRect(FontHandle *font, const int32_t rect[4]);
int FlushGlyphCacheTexture(FontHandle *font);
// Whether the graphics device can take glyph uploads now.
int FontCacheDeviceReady();
// The layout of a texture cache of 16 or 32 bits, always with alpha.
struct ColorFormat;
int SetFontCacheColorFormat(ColorFormat *format, int colourBits, int antialiased);
