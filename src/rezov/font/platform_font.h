// The platform side of a font: the platform font behind a "Font" handle with
// the cell size and line height derived from its metrics, its kerning pairs,
// glyph fetching into the cache, and the listing of installed faces.
#pragma once

#include <cstdint>

struct FontHandle;
struct FontCreateSettings;
struct GlyphCell;

constexpr int kFontFaceNameUnits = 64; // one entry of a face-name list

int CreateGdiFontForHandle(const FontCreateSettings *settings, FontHandle *font, int charsetDefaulted);
int CreateFontCacheDib(FontHandle *font);
int ReleaseGdiFont(FontHandle *font);
int ReleaseFontPlatformData(FontHandle *font);
int BeginGlyphRendering(FontHandle *font);
int EndGlyphRendering(FontHandle *font);
int RenderGlyphFromGdi(FontHandle *font, GlyphCell *cell, uint32_t code, uint32_t variation);

// names: entries of 64 UTF-16 units, or null. The number of families
// collected, or in exists mode 1 when one matched; -1 on failure.
int EnumFontFaces(char16_t *names, int maximum, int japaneseOnly, int useCharset, int charsetIndex,
                  const char16_t *faceFilter, int existsMode);
// The same with the filter and the names (64 bytes each) in the current char code.
int EnumFontFaceNames(char *namesOut, int maximum, int japaneseOnly, int useCharset, int charsetIndex,
                      const char *faceFilter, int existsMode);
int CountFontFacesForCharset(char16_t *names, int maximum, const char16_t *faceName, int charsetIndex);
// 1 when a family of that face (in the current char code) exists in the charset.
int CheckFontNameInstalled(const char *faceName, int charsetIndex);
