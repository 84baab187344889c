// Font data files: the layer's own format of pre-rendered glyphs ("FNTF"),
// read from memory into a "Font" handle, and the glyphless built-in fallback
// font in that format.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

struct FontHandle;
struct FontCreateSettings;

constexpr int kFontDataFileHeadSize = 24;       // the plain part of the header
constexpr int kFontDataHeaderSize = 412;        // the joined header up to the glyph directory
constexpr int kFontDataVersion0Gap = 44;        // the bytes version 0 lacks at offset 300
constexpr int kFontDataMaxGlyphBytes = 1 << 24; // largest glyph image a file may ask a buffer for
// The largest cell and line height a font data file may declare: the glyph
// cache is sized by them, so a damaged header must not ask for gigabytes.
constexpr int kFontDataMaxCellSize = 1024;
// One LZ token of four coded bytes yields at most 8,195 decoded bytes.
constexpr int64_t kLzMaximumExpansion = 2100;

// The built-in fallback font: a font data file without glyphs.
extern const uint8_t BuiltinFontData[];
extern const int BuiltinFontDataSize;

int CreateFontHandleFromFontData(const FontCreateSettings *settings, const void *data, int size, int edgeSize,
                                 DxHandleValue handleToReuse, int async);
int CreateFontFromFontDataBody(const FontCreateSettings *settings, DxHandleValue handle, const void *data, int size,
                               int edgeSize, int async);

// Checks a font data file and fills the font's font-data view, metrics, type,
// edge size and names from it (the steps before the glyph cache is made).
// 0, or -1 with nothing left allocated when the file is refused.
int ReadFontDataIntoHandle(FontHandle *font, const void *data, int size, int edgeSize);
