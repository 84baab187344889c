// Platform fonts over FreeType and fontconfig: fonts made by face name, height,
// weight, italic and charset, with the text metrics, glyph bitmaps, kerning
// pairs, glyph indices and family listing that the layer's font code expects of
// a desktop font system. A positive height is the cell height (ascent plus
// descent), as the layer's size arithmetic assumes.
//
// Faces resolve in this order: an installed or private family of exactly that
// name (letter case ignored), a family of our alias table (the Windows face
// names games ask for, mapped to installed fonts), then fontconfig's best match
// for the charset's language. A font always reports the face name it was asked
// for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Windows charset values the callers pass.
constexpr int kPlatformCharsetAnsi = 0;
constexpr int kPlatformCharsetDefault = 1;
constexpr int kPlatformCharsetShiftJis = 128;
constexpr int kPlatformCharsetHangul = 129;
constexpr int kPlatformCharsetGb2312 = 134;
constexpr int kPlatformCharsetBig5 = 136;

struct PlatformFontSpec {
    std::u16string face; // empty: the platform's default face
    int height = 0;      // cell height in pixels; 0 or less: 16
    int weight = 400;    // 100..900; 600 and above is drawn bold when the face has no bold
    int italic = 0;      // slanted when the face has no italic
    int charset = kPlatformCharsetDefault;
    int fixedPitch = 0; // prefer a monospace face among equal matches
};

struct PlatformTextMetrics {
    int height = 0; // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0; // height minus the em size
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int weight = 0;
    int italic = 0;
};

// Glyph bitmap forms, as the glyph-outline call numbers them.
constexpr int kGlyphFormatBitmap = 1;     // 1 bit per pixel, most significant bit first
constexpr int kGlyphFormatGray4 = 5;      // one byte per pixel, levels 0..16
constexpr int kGlyphFormatGray8 = 6;      // one byte per pixel, levels 0..64
constexpr int kGlyphFormatByIndex = 0x80; // added: the code is a glyph index
constexpr uint32_t kGlyphError = 0xFFFFFFFFu;

struct PlatformGlyphMetrics {
    uint32_t blackBoxX = 0; // size of the inked box in pixels
    uint32_t blackBoxY = 0;
    int32_t originX = 0;  // left edge of the box from the pen
    int32_t originY = 0;  // top edge of the box above the baseline
    int32_t cellIncX = 0; // pen advance
    int32_t cellIncY = 0;
};

struct PlatformKerningPair {
    char16_t first;
    char16_t second;
    int32_t amount; // pixels at the font's size
};

struct PlatformUnicodeRange {
    uint32_t first;
    uint32_t count;
};

struct PlatformFont;

// Null when no font at all can be had (no font file, a size FreeType refuses).
PlatformFont *PlatformCreateFont(const PlatformFontSpec &spec);
void PlatformDeleteFont(PlatformFont *font);

// The face name the font was asked for ("" when none was given).
std::u16string PlatformFontFaceName(const PlatformFont *font);
// The family of the font file in use, for logs and tests.
std::u16string PlatformFontFamilyInUse(const PlatformFont *font);
// The font file in use.
std::string PlatformFontFile(const PlatformFont *font);
int PlatformGetTextMetrics(const PlatformFont *font, PlatformTextMetrics *metrics);
// 1 when glyphs come from outlines; 0 for bitmap-only faces, which only draw
// through PlatformTextOut.
int PlatformFontHasOutlines(const PlatformFont *font);

// Fetches one glyph. With a null buffer returns the bytes the bitmap needs
// (rows padded to 4 bytes); with a buffer writes it (at most bufferSize bytes)
// and returns the same size. A glyph without pixels gives 0 and a 0 x 0 box.
// kGlyphError for a bitmap-only face, an unknown format or a failed render.
uint32_t PlatformGetGlyphOutline(PlatformFont *font, uint32_t code, int format, PlatformGlyphMetrics *metrics,
                                 void *buffer, size_t bufferSize);
// The glyph index of a code point, with a variation selector (0 = none);
// 0 when the face has no glyph for it.
uint32_t PlatformGetGlyphIndex(PlatformFont *font, uint32_t code, uint32_t variation);
// The pairs of the face's 'kern' table whose characters are in the BMP.
std::vector<PlatformKerningPair> PlatformGetKerningPairs(PlatformFont *font);
// The code points the face maps, as runs.
std::vector<PlatformUnicodeRange> PlatformGetUnicodeRanges(PlatformFont *font);

// Width of the text (sum of advances) and the cell height. 0 or -1.
int PlatformGetTextExtent(PlatformFont *font, const char16_t *text, int length, int *width, int *height);
// Draws the text at (0, 0) into an 8-bit image of width x height: ink 255,
// everything else 0 (the whole image is cleared first). 0 or -1.
int PlatformTextOut(PlatformFont *font, const char16_t *text, int length, uint8_t *bits, int pitch, int width,
                    int height);

struct PlatformFontFamily {
    std::u16string name;
    int outline = 1;  // scalable
    int japanese = 0; // covers Japanese
};

// Calls visit once per family name of the installed and private fonts that
// cover the charset (kPlatformCharsetDefault: any); with a face filter only
// the families named so (letter case ignored). visit returns false to stop.
// Returns the number of calls made.
int PlatformEnumFontFamilies(int charset, const char16_t *faceFilter,
                             const std::function<bool(const PlatformFontFamily &)> &visit);
// 1 when an installed or private family is named exactly so (letter case ignored).
int PlatformFontFamilyExists(const char16_t *face, int charset);

// Makes a font file usable by this process. 1 when added, 0 when the file is
// no font. Removal is all at once.
int PlatformAddPrivateFont(const char *path);
int PlatformRemovePrivateFonts();

// The alias table: the installed family a Windows face name stands for, or
// "" when the name is not in the table or none of its candidates is installed.
std::u16string PlatformResolveFaceAlias(const char16_t *face);
