/*
 * Makes the platform font behind a font handle and fetches glyph bitmaps from it for the cache.
 * CreateGdiFontForHandle creates the font, filling the handle's metrics, Unicode ranges and sorted
 * kerning pairs. When the font gives no bitmap outline, CreateFontCacheDib prepares a drawing
 * buffer for text-out mode. BeginGlyphRendering records the font and its text metrics in the
 * file-wide rendering state, and RenderGlyphFromGdi reads the ascent from that state, so it needs
 * that call first. The enumeration functions list face families in UTF-16 or in the current
 * character code.
 */
#include "rezov/font/platform_font.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/font_backend.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/string_functions.h"
#include "rezov/font/font_handle.h"
#include "rezov/window/main_window.h"

namespace {

// The face used when a font names none.
constexpr char16_t kDefaultFace[] = u"ＭＳ ゴシック";

// What the glyph fetching of one batch shares: the metrics of the font in use.
struct GlyphRenderingState {
    // Set by BeginGlyphRendering; EndGlyphRendering clears it only when the same font ends.
    FontHandle *font = nullptr;
    PlatformTextMetrics metrics;
};
GlyphRenderingState rendering;

// Logs the text and returns -1, so failure paths can end with return LogFail(...).
int LogFail(const char *text) {
    WriteLogUtf8(text);
    return -1;
}

// Every request asks for fixed pitch; a null face is passed as an empty name.
PlatformFont *MakePlatformFont(const char16_t *face, int height, int weight, int italic, int charset) {
    PlatformFontSpec spec;
    spec.face = face != nullptr ? face : u"";
    spec.height = height;
    spec.weight = weight;
    spec.italic = italic;
    spec.charset = charset;
    spec.fixedPitch = 1;
    return PlatformCreateFont(spec);
}

// Frees what font creation allocated but keeps the platform struct itself. Kerning pairs are freed
// only when the font does not come from font data.
void ReleasePlatformObjects(FontHandle *font) {
    FontPlatformData *p = font->platform;
    if (font->kerningPairs != nullptr && !font->fromFontData) {
        DXFREE(font->kerningPairs);
        font->kerningPairs = nullptr;
    }
    PlatformDeleteFont(p->gdiFont);
    p->gdiFont = nullptr;
    DXFREE(p->dibBits);
    p->dibBits = nullptr;
    DXFREE(p->glyphBuffer);
    p->glyphBuffer = nullptr;
    p->glyphBufferSize = 0;
    DXFREE(p->unicodeRanges);
    p->unicodeRanges = nullptr;
    p->unicodeRangeCount = 0;
}

// The families of a face in a charset, as full names; true when one equals it.
bool FaceExistsInCharset(const char16_t *face, int charsetIndex) {
    // First asks for at most 16 names. A count of 16 may mean the list was cut short, so it counts
    // all matches with a null buffer and fetches again at exact size; for example, 40 faces gives
    // 16, then 40.
    std::vector<char16_t> names(16 * kFontFaceNameUnits);
    int count = CountFontFacesForCharset(names.data(), 16, face, charsetIndex);
    if (count >= 16) {
        count = CountFontFacesForCharset(nullptr, 0, face, charsetIndex);
        names.assign(static_cast<size_t>(count) * kFontFaceNameUnits, 0);
        count = CountFontFacesForCharset(names.data(), count, face, charsetIndex);
    }
    for (int i = 0; i < count; ++i) {
        if (WStrCmp(names.data() + static_cast<ptrdiff_t>(i) * kFontFaceNameUnits, face) == 0) {
            return true;
        }
    }
    return false;
}

// Encodes a code point (and a variation selector) as UTF-16.
int EncodeUtf16(uint32_t code, char16_t *out) {
    if (code >= 0x10000) {
        out[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        return 2;
    }
    out[0] = static_cast<char16_t>(code);
    return 1;
}

} // namespace

// Returns -1 once the main window is destroyed, and 0 without work for fonts built from font data.
int CreateGdiFontForHandle(const FontCreateSettings *settings, FontHandle *font, int charsetDefaulted) {
    if (MainWindow.run.windowDestroyed) {
        return -1;
    }
    if (font->fromFontData) {
        return 0;
    }
    FontPlatformData *p = font->platform;
    const int f = FontTypeSupersampling(font->fontType);
    // The requested height is size times the supersampling factor; size 16 with factor 4 asks for
    // 64.
    const int base = font->metrics.size * f;
    int extra = 0;
    int firstHeight = 0;
    bool enlarged = false;
    int charset = font->metrics.charset;
    PlatformTextMetrics tm;
    for (int pass = 0; pass < 2; ++pass) {
        PlatformDeleteFont(p->gdiFont);
        p->gdiFont = nullptr;
        // When the charset was defaulted and the face (without a leading '@') is absent from it,
        // charset index 0 is used instead.
        if (charsetDefaulted && font->faceName[0] != 0) {
            const char16_t *face = font->faceName[0] == u'@' ? font->faceName + 1 : font->faceName;
            if (!FaceExistsInCharset(face, charset)) {
                charset = 0;
            }
        }
        const int weight = font->metrics.thickness * 100;
        const int italic = font->metrics.italic;
        if (font->faceName[0] != 0) {
            // Tries the requested charset, then the default charset, then the Shift-JIS constant.
            p->gdiFont =
                MakePlatformFont(font->faceName, base + extra, weight, italic, FontCharsetWindowsValue(charset));
            if (p->gdiFont == nullptr) {
                p->gdiFont = MakePlatformFont(font->faceName, base + extra, weight, italic, kPlatformCharsetDefault);
            }
            if (p->gdiFont == nullptr) {
                p->gdiFont = MakePlatformFont(font->faceName, base + extra, weight, italic, kPlatformCharsetShiftJis);
            }
            if (p->gdiFont == nullptr) {
                ReleasePlatformObjects(font);
                return LogFail("指定のフォントの作成に失敗しました\n");
            }
        } else {
            // With no face name, tries the default face with the requested charset, then without
            // italic in the default charset, then with no face at all.
            p->gdiFont = MakePlatformFont(kDefaultFace, base + extra, weight, italic, FontCharsetWindowsValue(charset));
            if (p->gdiFont == nullptr) {
                p->gdiFont = MakePlatformFont(kDefaultFace, base + extra, weight, 0, kPlatformCharsetDefault);
            }
            if (p->gdiFont == nullptr) {
                p->gdiFont = MakePlatformFont(nullptr, base + extra, weight, 0, kPlatformCharsetDefault);
            }
            if (p->gdiFont == nullptr) {
                ReleasePlatformObjects(font);
                return LogFail("フォントの作成に失敗しました\n");
            }
        }
        // The handle's face name is overwritten with the name the platform reports.
        const std::u16string reported = PlatformFontFaceName(p->gdiFont);
        WStrNCopyS(font->faceName, sizeof(font->faceName), reported.c_str(), kFontNameUnits - 1);
        PlatformGetTextMetrics(p->gdiFont, &tm);
        const int leading = tm.internalLeading + tm.externalLeading;
        // A second pass enlarges the font so that its characters reach the
        // size; a leading as large as the whole height cannot be cancelled.
        if (pass == 0 && !settings->keepInternalLeading && leading > 0 && leading < tm.height) {
            // Example: height 80 with leading 16 gives scale 0.8. The 64 base becomes 80, so extra
            // is 16 and the second pass asks for 80.
            const float scale = 1.0f - static_cast<float>(leading) / static_cast<float>(tm.height);
            extra = static_cast<int>(static_cast<float>(base) / scale) - base;
            firstHeight = tm.height;
            enlarged = true;
            continue;
        }
        break;
    }
    // The height gained by enlarging, in unsupersampled pixels: 80 then 100 with factor 4 gives 5.
    font->metrics.heightCompensation = static_cast<uint16_t>(enlarged ? (tm.height - firstHeight) / f : 0);
    // Italic cells are widened by 35% plus 5.4 pixels; otherwise 4 pixels are added. maxCharWidth
    // 64 with factor 4 gives 27 italic, 20 upright.
    const int cell = font->metrics.italic ? (tm.maxCharWidth * 135 / f + 540) / 100 : tm.maxCharWidth / f + 4;
    font->metrics.cellSize = static_cast<uint16_t>(std::clamp(cell, 0, 0xFFFF));
    font->metrics.height = static_cast<uint16_t>(std::clamp(tm.height / f + 1, 0, 0xFFFF));
    font->metrics.ascent = static_cast<int16_t>(std::clamp(tm.ascent / f, -32768, 32767));

    PlatformGlyphMetrics space;
    // Text-out mode is chosen when even the space's bitmap outline returns kGlyphError.
    p->textOutMode = PlatformGetGlyphOutline(p->gdiFont, u' ', kGlyphFormatBitmap, &space, nullptr, 0) == kGlyphError;

    const std::vector<PlatformUnicodeRange> ranges = PlatformGetUnicodeRanges(p->gdiFont);
    if (!ranges.empty()) {
        // Ranges are stored flat as (first, count) pairs.
        p->unicodeRanges = static_cast<uint32_t *>(DXALLOC(ranges.size() * 2 * sizeof(uint32_t)));
        if (p->unicodeRanges == nullptr) {
            ReleasePlatformObjects(font);
            return LogFail("フォントが持つ文字の情報を格納するメモリの確保に失敗しました");
        }
        for (size_t i = 0; i < ranges.size(); ++i) {
            p->unicodeRanges[2 * i] = ranges[i].first;
            p->unicodeRanges[2 * i + 1] = ranges[i].count;
        }
        p->unicodeRangeCount = static_cast<int32_t>(ranges.size());
    }

    std::vector<PlatformKerningPair> pairs = PlatformGetKerningPairs(p->gdiFont);
    // The count is written before the allocation is tried.
    font->metrics.kerningPairCount = static_cast<uint32_t>(pairs.size());
    if (!pairs.empty()) {
        font->kerningPairs = static_cast<KerningPair *>(DXCALLOC(pairs.size() * sizeof(KerningPair)));
        if (font->kerningPairs == nullptr) {
            ReleasePlatformObjects(font);
            return LogFail("カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
        }
        // Each pair goes before the first one not smaller than it: sorted by
        // (first, second), later pairs of the same key first.
        std::reverse(pairs.begin(), pairs.end());
        std::stable_sort(pairs.begin(), pairs.end(), [](const PlatformKerningPair &a, const PlatformKerningPair &b) {
            return (static_cast<uint32_t>(a.first) << 16 | a.second) <
                   (static_cast<uint32_t>(b.first) << 16 | b.second);
        });
        for (size_t i = 0; i < pairs.size(); ++i) {
            font->kerningPairs[i].first = pairs[i].first;
            font->kerningPairs[i].second = pairs[i].second;
            // Scales amounts down with an added quarter of the factor before dividing. With factor
            // 4, 10 gives 2 and -6 gives -1 (integer division truncates); factor 1 leaves amounts
            // unchanged.
            font->kerningPairs[i].amount = (pairs[i].amount + f / 4) / f;
        }
    }
    return 0;
}

// Works only in text-out mode. Drawn text has no grey levels, so antialiased types drop to the
// plain or edge type. Pitch rounds cellSize up to 4 bytes (27 gives 28), and the buffer has at
// least one row.
int CreateFontCacheDib(FontHandle *font) {
    FontPlatformData *p = font->platform;
    if (!p->textOutMode) {
        return 0;
    }
    // Glyphs drawn as text have no grey levels.
    if (FontTypeIsAntialiased(font->fontType)) {
        font->fontType = FontTypeHasEdge(font->fontType) ? DX_FONTTYPE_EDGE : DX_FONTTYPE_NORMAL;
    }
    const int size = font->metrics.cellSize;
    p->dibPitch = (size + 3) & ~3;
    p->dibBits = static_cast<uint8_t *>(DXCALLOC(static_cast<size_t>(p->dibPitch) * std::max(size, 1)));
    if (p->dibBits == nullptr) {
        ReleasePlatformObjects(font);
        return LogFail("フォントキャッシュ用の DIB の作成に失敗しました in CFont");
    }
    return 0;
}

int ReleaseGdiFont(FontHandle *font) {
    PlatformDeleteFont(font->platform->gdiFont);
    font->platform->gdiFont = nullptr;
    return 0;
}

// Accepts a null platform pointer; after freeing, the whole struct is zeroed.
int ReleaseFontPlatformData(FontHandle *font) {
    FontPlatformData *p = font->platform;
    if (p == nullptr) {
        return 0;
    }
    DXFREE(p->glyphBuffer);
    PlatformDeleteFont(p->gdiFont);
    DXFREE(p->dibBits);
    DXFREE(p->unicodeRanges);
    std::memset(p, 0, sizeof(*p));
    return 0;
}

// Saves the font's text metrics for RenderGlyphFromGdi to read the ascent during the batch.
int BeginGlyphRendering(FontHandle *font) {
    if (font->platform->gdiFont == nullptr) {
        return LogFail("テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
    }
    rendering.font = font;
    PlatformGetTextMetrics(font->platform->gdiFont, &rendering.metrics);
    return 0;
}

int EndGlyphRendering(FontHandle *font) {
    if (rendering.font == font) {
        rendering.font = nullptr;
    }
    return 0;
}

int RenderGlyphFromGdi(FontHandle *font, GlyphCell *cell, uint32_t code, uint32_t variation) {
    FontPlatformData *p = font->platform;
    // Spaces and the default character are stored as blanks.
    const int blank = code == 0x20 || code == FontSystem.defaultCharacter ? 1 : 0;
    char16_t text[4];
    int length = EncodeUtf16(code, text);
    if (variation != 0) {
        length += EncodeUtf16(variation, text + length);
    }
    // Text-out mode measures the text and draws it into the cell-sized buffer. It stores the
    // result as byte ink clipped to the cell, with the full measured width as advance.
    if (p->textOutMode) {
        int width = 0, height = 0;
        if (PlatformGetTextExtent(p->gdiFont, text, length, &width, &height) != 0) {
            return -1;
        }
        const int size = font->metrics.cellSize;
        PlatformTextOut(p->gdiFont, text, length, p->dibBits, p->dibPitch, size, size);
        StoreGlyphInCell(font, cell, code, variation, blank, kGlyphBytesInk, p->dibBits, std::min(width, size),
                         std::min(height, size), p->dibPitch, 0, 0, width, 1);
        return 0;
    }
    int request = kGlyphFormatBitmap;
    int format = kGlyphBits1;
    // NxN supersampled types fetch 1-bit bitmaps at that scale. Plain antialiasing fetches grey:
    // 64 levels for a 32-bit texture, else 16 levels.
    switch (font->fontType) {
    case DX_FONTTYPE_ANTIALIASING_4X4:
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4:
        format = kGlyphBits1x4;
        break;
    case DX_FONTTYPE_ANTIALIASING_8X8:
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8:
        format = kGlyphBits1x8;
        break;
    case DX_FONTTYPE_ANTIALIASING_16X16:
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16:
        format = kGlyphBits1x16;
        break;
    case DX_FONTTYPE_ANTIALIASING:
    case DX_FONTTYPE_ANTIALIASING_EDGE:
        if (font->useTexture && font->cacheColourBits == 32) {
            request = kGlyphFormatGray8;
            format = kGlyphLevels64;
        } else {
            request = kGlyphFormatGray4;
            format = kGlyphLevels16;
        }
        break;
    default:
        break;
    }
    uint32_t glyph = code;
    // Codes above 0xFFFF and codes with a variation are fetched by glyph index. A variation the
    // font lacks falls back to the plain glyph.
    if (code > 0xFFFF || variation != 0) {
        glyph = PlatformGetGlyphIndex(p->gdiFont, code, variation);
        if (glyph == 0 && variation != 0) {
            glyph = PlatformGetGlyphIndex(p->gdiFont, code, 0);
        }
        request |= kGlyphFormatByIndex;
    }
    PlatformGlyphMetrics gm;
    // A null buffer returns only the size the bitmap needs.
    const uint32_t size = PlatformGetGlyphOutline(p->gdiFont, glyph, request, &gm, nullptr, 0);
    if (size == kGlyphError) {
        return LogFail("Win32API GetGlyphOutline が失敗しました\n");
    }
    // Blanks and empty bitmaps store only the advance.
    if (blank || size == 0) {
        StoreGlyphInCell(font, cell, code, variation, blank, format, nullptr, 0, 0, 0, 0, 0, gm.cellIncX, 0);
        return 0;
    }
    const bool grey = (request & ~kGlyphFormatByIndex) != kGlyphFormatBitmap;
    // Grey rows use a byte per pixel, bitmap rows a bit, each rounded up to 4 bytes. blackBoxX 13
    // gives pitch 4 as bits, 16 as grey.
    const int pitch = ((grey ? static_cast<int>(gm.blackBoxX) : (static_cast<int>(gm.blackBoxX) + 7) / 8) + 3) & ~3;
    const int rows = static_cast<int>(size) / pitch;
    // The bitmap is placed after rows+1 zeroed rows, with one spare zeroed row after it.
    const int64_t needed = static_cast<int64_t>(size) + static_cast<int64_t>(rows + 2) * pitch;
    if (needed > 0x7FFFFFFF) {
        return LogFail("アンチエイリアス文字取得用バッファの確保に失敗しました");
    }
    // The buffer only grows and is reused for later glyphs.
    if (p->glyphBufferSize < needed) {
        DXFREE(p->glyphBuffer);
        p->glyphBufferSize = 0;
        p->glyphBuffer = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(needed)));
        if (p->glyphBuffer == nullptr) {
            return LogFail("アンチエイリアス文字取得用バッファの確保に失敗しました");
        }
        p->glyphBufferSize = static_cast<int32_t>(needed);
    }
    std::memset(p->glyphBuffer, 0, static_cast<size_t>(needed));
    uint8_t *bits = p->glyphBuffer + static_cast<ptrdiff_t>(rows + 1) * pitch;
    if (PlatformGetGlyphOutline(p->gdiFont, glyph, request, &gm, bits, size) == kGlyphError) {
        return LogFail("アンチエイリアス文字取得用バッファの確保に失敗しました");
    }
    // The top offset is the batch's ascent minus the glyph origin's y.
    StoreGlyphInCell(font, cell, code, variation, 0, format, bits, static_cast<int>(gm.blackBoxX), rows, pitch,
                     gm.originX, rendering.metrics.ascent - gm.originY, gm.cellIncX, 1);
    return 0;
}

int EnumFontFaces(char16_t *names, int maximum, int japaneseOnly, int useCharset, int charsetIndex,
                  const char16_t *faceFilter, int existsMode) {
    // A charset index is honoured only with useCharset and when it is not negative.
    const int charset =
        useCharset && charsetIndex >= 0 ? FontCharsetWindowsValue(charsetIndex) : kPlatformCharsetDefault;
    // The filter is a face name of at most 31 units.
    std::u16string filter;
    if (faceFilter != nullptr) {
        for (int i = 0; i < 31 && faceFilter[i] != 0; ++i) {
            filter += faceFilter[i];
        }
    }
    // The Japanese filter applies only without a charset, and keeps outline families marked
    // Japanese.
    const bool japanese = japaneseOnly == 1 && !useCharset;
    std::vector<std::u16string> collected;
    bool found = false;
    // Returning false stops the walk. Names starting with '@' and repeated names are skipped.
    // Exists mode stops at the first match; otherwise the walk stops once maximum names are held,
    // if a buffer was given.
    PlatformEnumFontFamilies(charset, filter.empty() ? nullptr : filter.c_str(), [&](const PlatformFontFamily &family) {
        if (!family.name.empty() && family.name[0] == u'@') {
            return true;
        }
        if (japanese && !(family.outline && family.japanese)) {
            return true;
        }
        found = true;
        if (existsMode) {
            return false;
        }
        if (std::find(collected.begin(), collected.end(), family.name) != collected.end()) {
            return true;
        }
        collected.push_back(family.name);
        return !(names != nullptr && maximum > 0 && static_cast<int>(collected.size()) >= maximum);
    });
    if (existsMode) {
        return found ? 1 : 0;
    }
    // Each entry spans kFontFaceNameUnits units, zeroed and then given at most one less.
    if (names != nullptr) {
        for (size_t i = 0; i < collected.size(); ++i) {
            char16_t *entry = names + i * kFontFaceNameUnits;
            std::memset(entry, 0, kFontFaceNameUnits * sizeof(char16_t));
            WStrNCopyS(entry, kFontFaceNameUnits * sizeof(char16_t), collected[i].c_str(), kFontFaceNameUnits - 1);
        }
    }
    return static_cast<int>(collected.size());
}

int EnumFontFaceNames(char *namesOut, int maximum, int japaneseOnly, int useCharset, int charsetIndex,
                      const char *faceFilter, int existsMode) {
    SetDefaultCharCodes();
    std::vector<char16_t> filter;
    if (faceFilter != nullptr) {
        // Sizes the UTF-16 filter in bytes first, then converts into bytes/2 + 1 units.
        const int bytes =
            ConvertStringCharCode(faceFilter, -1, CurrentCharCodeFormat, nullptr, SIZE_MAX, kCharCodeUtf16LE);
        if (bytes <= 0) {
            return -1;
        }
        filter.resize(static_cast<size_t>(bytes) / 2 + 1);
        ConvertStringCharCode(faceFilter, -1, CurrentCharCodeFormat, filter.data(), filter.size() * 2,
                              kCharCodeUtf16LE);
    }
    const char16_t *wideFilter = faceFilter != nullptr ? filter.data() : nullptr;
    if (namesOut == nullptr) {
        return EnumFontFaces(nullptr, maximum, japaneseOnly, useCharset, charsetIndex, wideFilter, existsMode);
    }
    // Counts every match, then collects at most min(maximum, count) into a UTF-16 buffer. Each
    // entry is converted into kFontFaceNameUnits bytes of the output.
    const int count = EnumFontFaces(nullptr, 0, japaneseOnly, useCharset, charsetIndex, wideFilter, 0);
    std::vector<char16_t> names(static_cast<size_t>(std::max(count, 1)) * kFontFaceNameUnits);
    const int collected = EnumFontFaces(names.data(), maximum > 0 ? std::min(maximum, count) : count, japaneseOnly,
                                        useCharset, charsetIndex, wideFilter, existsMode);
    for (int i = 0; i < collected && !existsMode; ++i) {
        char *entry = namesOut + static_cast<ptrdiff_t>(i) * kFontFaceNameUnits;
        std::memset(entry, 0, kFontFaceNameUnits);
        ConvertStringCharCode(names.data() + static_cast<ptrdiff_t>(i) * kFontFaceNameUnits, -1, kCharCodeUtf16LE,
                              entry, kFontFaceNameUnits, CurrentCharCodeFormat);
    }
    return collected;
}

// Always filters by the given charset and face name.
int CountFontFacesForCharset(char16_t *names, int maximum, const char16_t *faceName, int charsetIndex) {
    return EnumFontFaces(names, maximum, 0, 1, charsetIndex, faceName, 0);
}

// Exists mode returns 1 as soon as any family matches.
int CheckFontNameInstalled(const char *faceName, int charsetIndex) {
    return EnumFontFaceNames(nullptr, 0, 0, 1, charsetIndex, faceName, 1) == 1 ? 1 : 0;
}
