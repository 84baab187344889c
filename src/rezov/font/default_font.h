// The default font (handle -2) and its settings, the built-in fallback font,
// image glyphs, the small per-handle setters and the font queries.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

struct FontHandle;

constexpr DxHandleValue kDefaultFontValue = -2;

// The record of a font handle, -2 meaning the default font (made or re-made
// first); null for a bad handle.
FontHandle *GetFontHandleData(DxHandleValue handle);

int SetDefaultFontSettings(const char16_t *faceName, int size, int thickness, int fontType, int charset, int edgeSize,
                           int italic);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontType(int fontType);
int SetDefaultFontNameW(const char16_t *faceName, int charset);
int SetDefaultFontName(const char *faceName, int charset);
int SetDefaultFontSpacing(int spacing);
int SetFontCacheCapacity();

// Makes or re-makes the default font when its settings changed. 0, or -1
// when the built-in character images cannot be had.
int RefreshDefaultFont();
DxHandleValue CreateBuiltinFallbackFont();

DxHandleValue GetDefaultFontHandle();
// Null outputs are skipped; the face name needs 256 units. 0, or -1 without a default font.
int GetDefaultFontSettings(char16_t *faceName, int *size, int *thickness, int *fontType, int *charset, int *edgeSize,
                           int *italic);
int GetDefaultFontSpacing();
int IsFontHandleValid(DxHandleValue handle);
int IsFontCachedInTexture(DxHandleValue handle);
int GetFontHandleSize(DxHandleValue handle);
int DeleteFontHandle(DxHandleValue handle);
int RegisterFontLostFlag(DxHandleValue handle, int *flag);
int SetFontCharSpacing(int spacing, DxHandleValue handle);
int SetFontLineSpacing(int lineSpacing, DxHandleValue handle);
int SetFontCharCodeFormat(int charCode, DxHandleValue handle);
int AddImageGlyphW(DxHandleValue font, const char16_t *text, DxHandleValue graph, int drawX, int drawY, int advance);
int AddImageGlyph(DxHandleValue font, const char *text, DxHandleValue graph);
