// "Font" handles: the record of one font, its types and charsets, creation
// (from a platform font or from font data), the glyph-cache geometry, the
// rebuild after a device reset and the start and end of the font system.
//
// The font area (rezov/font) keeps fonts, their glyph caches, the default
// font, text layout, drawing and measuring. It may call the runtime base
// (rezov/base), the file layer (rezov/file), the image area (rezov/image), the
// software renderer (rezov/soft), the graphics core (rezov/graphics), the
// window area (rezov/window) and the platform fonts of src/platform.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/font/glyph_cache.h"
#include "rezov/image/base_image.h"

struct PlatformFont;

// Font types: bit 0 edge, bit 1 anti-aliased, bits 4-5 the supersampling code.
using FontType = uint32_t;
constexpr FontType DX_FONTTYPE_NORMAL = 0;
constexpr FontType DX_FONTTYPE_EDGE = 1;
constexpr FontType DX_FONTTYPE_ANTIALIASING = 2;
constexpr FontType DX_FONTTYPE_ANTIALIASING_EDGE = 3;
constexpr FontType DX_FONTTYPE_ANTIALIASING_4X4 = 18;
constexpr FontType DX_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19;
constexpr FontType DX_FONTTYPE_ANTIALIASING_8X8 = 34;
constexpr FontType DX_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35;
constexpr FontType DX_FONTTYPE_ANTIALIASING_16X16 = 50;
constexpr FontType DX_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51;

constexpr bool FontTypeHasEdge(FontType type) {
    return (type & 1) != 0;
}
constexpr bool FontTypeIsAntialiased(FontType type) {
    return (type & 2) != 0;
}
// 1, or 4, 8, 16 for the supersampled types.
constexpr int FontTypeSupersampling(FontType type) {
    switch ((type >> 4) & 3) {
    case 1:
        return 4;
    case 2:
        return 8;
    case 3:
        return 16;
    default:
        return 1;
    }
}
// The name the handle dump prints; "Null" for a value outside the ten.
const char *FontTypeName(FontType type);

// Charset indices 0..7 and what they stand for.
constexpr int kFontCharsetCount = 8;
constexpr uint16_t kNoCodePage = 0xFFFF;
int FontCharsetWindowsValue(int charset); // the platform charset
uint16_t FontCharsetCodePage(int charset);

struct FontCreateSettings {
    int32_t noTextureCache;
    int32_t sixteenBitCache;
    int32_t cacheCharCount;
    int32_t greyCacheColours;
    int32_t keepInternalLeading;
};

// The metrics block, laid out as the font data files store it.
struct FontMetricsBlock {
    uint16_t thickness;
    uint16_t size;
    uint16_t height;
    uint16_t heightCompensation;
    uint8_t italic;
    uint8_t spare1;
    uint16_t cellSize;
    uint16_t charset;
    uint16_t codePage;
    int16_t ascent;
    uint16_t spare2;
    uint32_t kerningPairCount;
    uint8_t spare3[40];
};
static_assert(sizeof(FontMetricsBlock) == 64);

// A glyph of a font data file (32 bytes, little-endian in the file).
struct GlyphRecord {
    uint32_t code;
    uint8_t coded;
    uint8_t spare1;
    int16_t drawX;
    int16_t drawY;
    int16_t advance;
    uint16_t width;
    uint16_t height;
    uint32_t imageOffset;
    uint32_t pitch;
    uint8_t spare2[8];
};
static_assert(sizeof(GlyphRecord) == 32);

struct FontSubstitute {
    DxHandleValue font;
    int32_t value1;
    int32_t value2;
};

// The platform side of a font.
struct FontPlatformData {
    int32_t textOutMode; // glyphs drawn as text into dibBits
    uint8_t *dibBits;    // 8-bit image of one cell, text-out mode only
    int32_t dibPitch;
    PlatformFont *gdiFont;
    uint32_t *unicodeRanges; // pairs of (first code, count); owned
    int32_t unicodeRangeCount;
    uint8_t *glyphBuffer; // receives glyph bitmaps; only grows
    int32_t glyphBufferSize;
};

constexpr int kFontCellCount = 2025; // the last one carries the end sign
constexpr int kFontMaxCells = 2024;
constexpr int kFontExtendedMax = 1024;
constexpr int kFontImageGlyphMax = 256;
constexpr int kFontNameUnits = 256;

// The data block of a "Font" handle. Its fields are plain data: the handle
// system allocates it zeroed and never runs a constructor.
struct FontHandle {
    HandleHeader header;
    FontPlatformData *platform;
    int32_t *lostFlag;

    // The font-data view; every pointer points into fontData.
    int32_t fromFontData;
    uint8_t *fontData;
    int32_t fontDataSize;
    int32_t fontFileSize; // bytes of the file image at the start of fontData
    uint8_t *fontDataHeader;
    GlyphRecord *glyphDirectory;
    int32_t glyphCount;
    uint8_t *glyphImages;
    int64_t glyphImagesSize;
    int32_t glyphImageFormat; // 0, 4 or 8 bits per pixel
    GlyphRecord **glyphByCode;
    GlyphRecord **bigGlyphs;
    int32_t bigGlyphCount;
    uint8_t *glyphDecodeBuffer;
    int32_t glyphDecodeBufferSize;

    GlyphCell cells[kFontCellCount];
    CodeTableEntry codeTable[65536];
    int32_t extendedCount;
    GlyphCell *extendedCells[kFontExtendedMax];
    int32_t nextCell;
    int32_t cellCapacity;
    uint8_t *memCache;
    int32_t memCachePitch;
    KerningPair *kerningPairs;
    int32_t imageGlyphCount;
    GlyphCell imageGlyphs[kFontImageGlyphMax];
    int32_t substituteCount;
    FontSubstitute substitutes[16];

    char faceNameInCode[kFontNameUnits];
    char16_t faceName[kFontNameUnits];
    char16_t requestedFaceName[kFontNameUnits]; // as the creator asked for it
    FontMetricsBlock metrics;

    int32_t charCodeFormat; // -1: the charset's code page
    int32_t spacing;
    int32_t lineSpacingSet;
    int32_t lineSpacing;
    FontType fontType;
    uint32_t edgeSize;
    BaseImage edgeStamp;

    int32_t cacheWidth;
    int32_t cacheHeight;
    int32_t cellsPerColumn;
    uint8_t *workBuffer;
    int32_t workBufferSize;
    DxHandleValue cacheGraph;
    DxHandleValue edgeCacheGraph;
    int32_t textureLost;
    BaseImage cacheImage;
    int32_t cacheColourBits;
    int32_t cacheColourMode;
    int32_t textureWidth;
    int32_t textureHeight;
    float textureWidthInverse;
    float textureHeightInverse;
    int32_t dirtyFlag;
    int32_t dirtyRect[4]; // left, top, right, bottom
    int32_t useTexture;

    FontPlatformData platformData;
};

// The font system's globals.
struct FontSystemState {
    int32_t started;
    FontCreateSettings createSettings;
    char16_t defaultCharacter; // U+3000 in the wide code
};
extern FontSystemState FontSystem;

constexpr int kBuiltinCharacterCount = 128;

// The settings the default font is made from, with a flag per setting that a
// setter raises when it runs before the font system has started.
struct DefaultFontState {
    char16_t faceName[kFontNameUnits];
    int32_t size, thickness, fontType, charset, edgeSize, italic, spacing, lineSpacing;
    int32_t lineSpacingSet;
    int32_t faceNameSetEarly, sizeSetEarly, thicknessSetEarly, fontTypeSetEarly, charsetSetEarly, edgeSizeSetEarly,
        italicSetEarly, spacingSetEarly, lineSpacingSetEarly;
    int32_t charsetChanged; // forces the default font to be made again
    int32_t fallback;       // the default font is the built-in fallback font
    DxHandleValue builtinImages[kBuiltinCharacterCount];
    uint8_t *builtinImageFile; // the decoded image file of the built-in characters
};
extern DefaultFontState DefaultFont;

int InitFontSystem();
int TerminateFontSystem();
int InitializeFontHandles(int ending);
int ResetFonts();
int RestoreFontHandles();

int CreateFontHandle(const char *faceName, int size, int thickness, int fontType, int charset, int edgeSize);
int CreateFontHandleW(const char16_t *faceName, int size, int thickness, int fontType, int charset, int edgeSize);
int CreateFontHandleEx(const FontCreateSettings *settings, const char16_t *faceName, int size, int thickness,
                       int fontType, int charset, int edgeSize, int italic, DxHandleValue handleToReuse, int async);
int CreateFontHandleBody(const FontCreateSettings *settings, DxHandleValue handle, const char16_t *faceName, int size,
                         int thickness, int fontType, int charset, int edgeSize, int italic, int async);
int CreateFontToHandle(const FontCreateSettings *settings, FontHandle *font, int async);
int GetFontCreateSettings(FontCreateSettings *out);
int GetFontCharCodeFormat(DxHandleValue handle);

// The texture-cache geometry: grows from 8 x 8 by doubling until the cells
// suffice. Writes the size and returns the number of cells (at most 2024).
int ComputeFontTextureSize(int cellSize, int cacheCharCount, int widthLimit, int heightLimit, int screenPixels,
                           int *width, int *height);
// The memory-cache cell count for a cell size and requested count.
int ComputeFontMemoryCellCount(int cellSize, int cacheCharCount);

// The "Font" handle check (waits for a pending load); null for a bad handle.
FontHandle *CheckFontHandle(DxHandleValue handle);
// The edge brush of edge sizes above 4: a filled circle. 0 or -1.
int MakeFontEdgeStamp(FontHandle *font);

int InitFontHandleData(HandleHeader *block);
int TermFontHandleData(HandleHeader *block);
int DumpFontHandle(HandleHeader *block);

// The default font handle (-1 when none).
extern DxHandleValue DefaultFontHandle;
