/*
 * Implements the platform font layer on FreeType and fontconfig. A request's face name is resolved
 * to a font file by trying, in order, an exact installed or private family, then a table of
 * Japanese face aliases, then fontconfig's best match. That file is opened as an FT_Face and sized
 * so that its whole cell equals the requested pixel height. The resulting PlatformFont caches
 * metrics plus synthetic bold and oblique settings, which the later glyph, extent, text-drawing
 * and kerning calls apply. Private fonts added at run time are handed to fontconfig and also kept
 * in a local list, so lookup and enumeration can still find faces fontconfig refuses. Every entry
 * point that touches FreeType or fontconfig state takes the one backend mutex, and both libraries
 * are initialised lazily on first use.
 */
#include "platform/font_backend.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fcfreetype.h>
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/utf8_text.h"

// One opened face with its cached metrics. PlatformCreateFont creates it and PlatformDeleteFont
// frees it, closing the FT_Face under the backend lock.
struct PlatformFont {
    FT_Face face = nullptr;
    // The face name exactly as the caller asked for it, which PlatformFontFaceName returns even
    // when a different family was used.
    std::u16string requestedFace;
    // The family actually used, which may be an alias candidate or fontconfig's substitute, and
    // may be empty if fontconfig reported no family name.
    std::u16string family;
    std::string file;
    PlatformTextMetrics metrics;
    // 1 when FreeType reports the face scalable. Bitmap-only faces refuse glyph outlines and
    // kerning, and never get synthesised bold or italic.
    int scalable = 1;
    int emboldenPixels = 0; // synthesised bold: extra stroke width and advance
    int oblique = 0;        // synthesised italic
};

namespace {

// FreeType's library object and fontconfig's current configuration are shared
// by every font; one lock keeps creation on a loader thread apart from the
// main thread's work.
std::mutex &BackendLock() {
    static std::mutex lock;
    return lock;
}

// Created once on first call; C++ runs the initialising lambda only once even if several threads
// call at the same time. A failed FreeType init leaves the library null for the rest of the
// process, and each creator checks for that. fontconfig is initialised in the same step either
// way.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) {
            made = nullptr;
        }
        FcInit();
        return made;
    }();
    return library;
}

// Decodes UTF-8 into UTF-16 by hand. The lead byte's high bits give the number of continuation
// bytes and are masked off, each continuation byte adds six bits, and code points at or above
// 0x10000 are split into a surrogate pair. E.g. F0 9F 98 80 gives 0x1F600, emitted as 0xD83D
// 0xDE00.
std::u16string FromUtf8(const char *text) {
    std::u16string out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        uint32_t c = *p;
        int extra = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        }
        ++p;
        // Stops early at a byte that is not a continuation byte, so that byte starts the next
        // character instead of being swallowed.
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) {
            c = (c << 6) | (*p & 0x3F);
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Only ASCII and full-width Latin capitals are folded; e.g. 0xFF21 + 32 is 0xFF41, the full-width
// small letter. Every other character compares exactly.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') {
        return static_cast<char16_t>(c + 32);
    }
    if (c >= 0xFF21 && c <= 0xFF3A) { // full-width capitals
        return static_cast<char16_t>(c + 32);
    }
    return c;
}

// Case-insensitive comparison, one UTF-16 unit at a time. Folding never changes length, so unequal
// lengths can be rejected first.
bool SameFaceName(const std::u16string &a, const std::u16string &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// Maps a charset to the fontconfig language tag used to filter or bias font choice. Null means no
// language constraint, which callers treat as "any font".
const char *CharsetLanguage(int charset) {
    switch (charset) {
    case kPlatformCharsetShiftJis:
        return "ja";
    case kPlatformCharsetHangul:
        return "ko";
    case kPlatformCharsetBig5:
        return "zh-tw";
    case kPlatformCharsetGb2312:
        return "zh-cn";
    case kPlatformCharsetAnsi:
        return "en";
    default:
        return nullptr;
    }
}

// A private font file that fontconfig may have refused (bitmap faces are
// rejected by the usual configuration), kept so it can still be found by name.
struct PrivateFace {
    std::string file;
    // Face index within the file, needed for collections that hold several faces.
    int index;
    // The FreeType family name first, then any further names fontconfig reads from the face, with
    // no duplicates.
    std::vector<std::u16string> families;
    int scalable;
    std::vector<int> charsets; // the charsets whose sample character the face maps
};

// The charsets each private face is tested against when it is added. FaceCoversCharset decides
// each one with a single sample character.
constexpr int kLanguageCharsets[] = {kPlatformCharsetAnsi, kPlatformCharsetShiftJis, kPlatformCharsetHangul,
                                     kPlatformCharsetGb2312, kPlatformCharsetBig5};

// Filled by PlatformAddPrivateFont and emptied by PlatformRemovePrivateFonts. Every reader and
// writer in this file holds BackendLock.
std::vector<PrivateFace> &PrivateFaces() {
    static std::vector<PrivateFace> faces;
    return faces;
}

// The Unicode map of the face; raster faces without one map their code page's
// bytes, which agree with Unicode for ASCII and Latin-1.
void SelectCharmap(FT_Face face) {
    // Without a Unicode map the first charmap is used as it is. A face with no charmaps at all
    // keeps whatever FreeType selected.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0) {
        FT_Set_Charmap(face, face->charmaps[0]);
    }
}

// Charsets without a language count as covered by every face. Otherwise the face covers the
// charset when its current charmap maps the sample code, so SelectCharmap must run first. The
// Latin case uses 'A'.
bool FaceCoversCharset(FT_Face face, int charset) {
    const char *language = CharsetLanguage(charset);
    if (language == nullptr) {
        return true;
    }
    // A sample character of the language stands for its charset.
    uint32_t sample = 'A';
    switch (charset) {
    case kPlatformCharsetShiftJis:
        sample = 0x3042; // hiragana a
        break;
    case kPlatformCharsetHangul:
        sample = 0xAC00;
        break;
    case kPlatformCharsetBig5:
    case kPlatformCharsetGb2312:
        sample = 0x4E2D;
        break;
    default:
        break;
    }
    return FT_Get_Char_Index(face, sample) != 0;
}

// Visits every family name of the fonts fontconfig lists, then of the private
// faces. Returns false when visit stopped the walk.
bool VisitFamilies(int charset,
                   const std::function<bool(const PlatformFontFamily &, const std::string &, int)> &visit) {
    // The pattern holds only the language, when the charset has one, so fontconfig lists every
    // font supporting that language; a charset without a language lists all fonts.
    FcPattern *pattern = FcPatternCreate();
    if (const char *language = CharsetLanguage(charset)) {
        FcLangSet *languages = FcLangSetCreate();
        FcLangSetAdd(languages, reinterpret_cast<const FcChar8 *>(language));
        FcPatternAddLangSet(pattern, FC_LANG, languages);
        FcLangSetDestroy(languages);
    }
    // Only these properties are returned for each listed font.
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, FC_LANG, FC_FILE, FC_INDEX, nullptr);
    FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    bool going = true;
    if (fonts != nullptr) {
        for (int i = 0; going && i < fonts->nfont; ++i) {
            FcPattern *font = fonts->fonts[i];
            PlatformFontFamily family;
            // A font that does not state FC_OUTLINE is taken to be an outline font.
            FcBool outline = FcTrue;
            FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
            family.outline = outline ? 1 : 0;
            FcLangSet *languages = nullptr;
            // When the font lists no languages, japanese is left as the default-constructed family
            // has it.
            if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch) {
                family.japanese =
                    FcLangSetHasLang(languages, reinterpret_cast<const FcChar8 *>("ja")) == FcLangEqual ? 1 : 0;
            }
            FcChar8 *file = nullptr;
            FcPatternGetString(font, FC_FILE, 0, &file);
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            FcChar8 *name = nullptr;
            // A font can carry several family names. visit is called once per name with the same
            // file and index, and a false return ends both loops.
            for (int n = 0; going && FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
                family.name = FromUtf8(reinterpret_cast<const char *>(name));
                going = visit(family, file != nullptr ? reinterpret_cast<const char *>(file) : "", index);
            }
        }
        FcFontSetDestroy(fonts);
    }
    // Private faces come after fontconfig's list. Since PlatformAddPrivateFont also gives the file
    // to fontconfig, one face can be visited once from each source.
    for (size_t i = 0; going && i < PrivateFaces().size(); ++i) {
        const PrivateFace &face = PrivateFaces()[i];
        const auto covers = [&face](int wanted) {
            return std::find(face.charsets.begin(), face.charsets.end(), wanted) != face.charsets.end();
        };
        // With a language-bearing charset, a private face is skipped unless it passed that
        // charset's sample test when it was added.
        if (CharsetLanguage(charset) != nullptr && !covers(charset)) {
            continue;
        }
        PlatformFontFamily family;
        family.outline = face.scalable;
        family.japanese = covers(kPlatformCharsetShiftJis) ? 1 : 0;
        for (size_t n = 0; going && n < face.families.size(); ++n) {
            family.name = face.families[n];
            going = visit(family, face.file, face.index);
        }
    }
    return going;
}

// The file of an installed or private family named exactly so.
bool FindExactFamily(const std::u16string &face, std::u16string *family, std::string *file, int *index) {
    // Walks every family with no language filter and stops at the first whose name matches,
    // ignoring ASCII and full-width case. The outputs are written only on a match.
    bool found = false;
    VisitFamilies(kPlatformCharsetDefault, [&](const PlatformFontFamily &entry, const std::string &path, int i) {
        if (!SameFaceName(entry.name, face)) {
            return true;
        }
        found = true;
        *family = entry.name;
        *file = path;
        *index = i;
        return false;
    });
    return found;
}

// Two null-terminated arrays: the face names that trigger the entry, and the installed families to
// try in order.
struct AliasEntry {
    const char16_t *const *names;
    const char16_t *const *candidates;
};

// Each names list and each candidates list ends with nullptr, which the loops in ResolveAlias rely
// on to stop.
constexpr const char16_t *kGothicNames[] = {u"ＭＳ ゴシック", u"MS Gothic", u"ＭＳ ＵＩゴシック", nullptr};
constexpr const char16_t *kGothicCandidates[] = {u"IPAGothic",  u"IPAexGothic", u"Noto Sans Mono CJK JP",
                                                 u"VL Gothic",  u"TakaoGothic", u"Noto Sans CJK JP",
                                                 u"IPAPGothic", nullptr};
constexpr const char16_t *kPGothicNames[] = {u"ＭＳ Ｐゴシック", u"MS PGothic", u"MS UI Gothic", u"メイリオ",
                                             u"Meiryo",          u"Meiryo UI",  u"游ゴシック",   u"Yu Gothic",
                                             u"Yu Gothic UI",    nullptr};
constexpr const char16_t *kPGothicCandidates[] = {
    u"IPAPGothic", u"IPAexGothic", u"Noto Sans CJK JP", u"VL PGothic", u"TakaoPGothic", u"IPAGothic", nullptr};
constexpr const char16_t *kMinchoNames[] = {u"ＭＳ 明朝", u"MS Mincho", nullptr};
constexpr const char16_t *kMinchoCandidates[] = {u"IPAMincho", u"IPAexMincho", u"Noto Serif CJK JP",     u"TakaoMincho",
                                                 u"IPAGothic", u"IPAexGothic", u"Noto Sans Mono CJK JP", u"VL Gothic",
                                                 nullptr};
constexpr const char16_t *kPMinchoNames[] = {u"ＭＳ Ｐ明朝", u"MS PMincho", u"游明朝", u"Yu Mincho", nullptr};
constexpr const char16_t *kPMinchoCandidates[] = {u"IPAPMincho",       u"IPAexMincho", u"Noto Serif CJK JP",
                                                  u"TakaoPMincho",     u"IPAPGothic",  u"IPAexGothic",
                                                  u"Noto Sans CJK JP", u"IPAGothic",   nullptr};

// Searched in order, and only the first entry whose names include the face is used.
constexpr AliasEntry kAliases[] = {
    {kGothicNames, kGothicCandidates},
    {kPGothicNames, kPGothicCandidates},
    {kMinchoNames, kMinchoCandidates},
    {kPMinchoNames, kPMinchoCandidates},
};

// Returns the first candidate family actually present, with its file and index. The result is
// empty when the face is in no alias list or when none of that entry's candidates exists. A face
// named by an entry never reaches later entries, because the entry's branch returns either way.
std::u16string ResolveAlias(const std::u16string &face, std::string *file, int *index) {
    for (const AliasEntry &alias : kAliases) {
        bool named = false;
        for (const char16_t *const *name = alias.names; *name != nullptr; ++name) {
            // named accumulates over all names, and the || skips further comparisons once it is
            // set.
            named = named || SameFaceName(face, *name);
        }
        if (!named) {
            continue;
        }
        for (const char16_t *const *candidate = alias.candidates; *candidate != nullptr; ++candidate) {
            std::u16string family;
            if (FindExactFamily(*candidate, &family, file, index)) {
                return family;
            }
        }
        return u"";
    }
    return u"";
}

// Weights are clamped to 1..1000 before conversion. A zero or negative request therefore reaches
// fontconfig as 1, and anything above 1000 as 1000.
int FontConfigWeight(int weight) {
    return FcWeightFromOpenType(std::clamp(weight, 1, 1000));
}

// fontconfig's best match for the request: the file of the face to use.
bool MatchFont(const std::u16string &family, const PlatformFontSpec &spec, std::string *file, int *index,
               std::u16string *familyInUse) {
    FcPattern *pattern = FcPatternCreate();
    // An empty family adds no FC_FAMILY, which leaves the choice to language, weight, slant and
    // spacing alone.
    if (!family.empty()) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(Utf16ToUtf8Text(family).c_str()));
    }
    // Faces that are not installed fall back to a font of the charset's
    // language; without a charset to a Japanese one, the games' own language.
    const char *language = CharsetLanguage(spec.charset);
    FcLangSet *languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8 *>(language != nullptr ? language : "ja"));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
    FcPatternAddInteger(pattern, FC_WEIGHT, FontConfigWeight(spec.weight));
    FcPatternAddInteger(pattern, FC_SLANT, spec.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (spec.fixedPitch) {
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    }
    // Configuration substitutions and defaults must fill the pattern before FcFontMatch compares
    // fonts against it.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    // A failed match, or a match without a file path, gives false. In both cases file, index and
    // familyInUse are left unchanged.
    if (match == nullptr) {
        return false;
    }
    FcChar8 *path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    if (found) {
        *file = reinterpret_cast<const char *>(path);
        *index = 0;
        // index stays 0 when the match carries no FC_INDEX.
        FcPatternGetInteger(match, FC_INDEX, 0, index);
        FcChar8 *name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
            *familyInUse = FromUtf8(reinterpret_cast<const char *>(name));
        }
    }
    FcPatternDestroy(match);
    return found;
}

// Rounds a 26.6 fixed-point value to whole pixels by adding half a pixel (32/64) and shifting.
// E.g. 100 (1.5625 px) becomes 2, and 95 becomes 1.
int RoundFixed(FT_Pos value) {
    return static_cast<int>((value + 32) >> 6);
}

// The face's vertical cell in font units: the Windows ascent and descent of
// the OS/2 table, else the horizontal header's.
void CellUnits(FT_Face face, int *ascentUnits, int *cellUnits, int *lineGapUnits) {
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    int ascent = face->ascender;
    int descent = -face->descender;
    // The OS/2 ascent and descent replace FreeType's ascender and descender only when the table is
    // present and their sum is positive.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    // A face with no positive cell falls back to one em above the baseline and nothing below. This
    // keeps the later division by cellUnits non-zero whenever units_per_EM is.
    if (ascent + descent <= 0) {
        ascent = face->units_per_EM;
        descent = 0;
    }
    *ascentUnits = ascent;
    *cellUnits = ascent + descent;
    // E.g. cell 900+300 = 1200, hhea ascender 800, descender −200 and line gap 100: 100 − (1200 −
    // 1000) = −100, clamped to 0.
    int gap = 0;
    if (hhea != nullptr) {
        // The part of the line gap that the Windows cell does not already hold.
        gap = hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender));
    }
    *lineGapUnits = std::max(gap, 0);
}

bool SetScalableSize(PlatformFont *font, int height) {
    FT_Face face = font->face;
    int ascentUnits = 0, cellUnits = 0, gapUnits = 0;
    CellUnits(face, &ascentUnits, &cellUnits, &gapUnits);
    const double ppem = static_cast<double>(height) * face->units_per_EM / cellUnits;
    const double size26 = std::round(ppem * 64.0);
    // Sizes below one 26.6 unit or beyond FreeType's 16-bit pixel range are rejected, and the
    // caller then discards the font.
    if (size26 < 1.0 || size26 > 0xFFFF * 64.0) {
        return false;
    }
    // At 72 dpi one point is one pixel, so the 26.6 value is used directly as the pixel size.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size26), 72, 72) != 0) {
        return false;
    }
    const FT_Size_Metrics &size = face->size->metrics;
    PlatformTextMetrics &m = font->metrics;
    // Ascent is the cell's ascent share scaled to the height, and descent takes the remainder, so
    // ascent plus descent equals height exactly. E.g. ascent 900 of a 1200-unit cell at height 16
    // gives ascent 12 and descent 4.
    m.height = height;
    m.ascent = static_cast<int>(std::lround(static_cast<double>(ascentUnits) * height / cellUnits));
    m.descent = height - m.ascent;
    // Internal leading is the part of the height the em does not cover; height 16 with y_ppem 13
    // gives 3.
    m.internalLeading = std::max(height - static_cast<int>(size.y_ppem), 0);
    m.externalLeading = static_cast<int>(std::lround(static_cast<double>(gapUnits) * height / cellUnits));
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const FT_Long maxAdvance = hhea != nullptr ? hhea->advance_Width_Max : face->max_advance_width;
    m.maxCharWidth = RoundFixed(FT_MulFix(maxAdvance, size.x_scale));
    // The average width comes from OS/2 xAvgCharWidth scaled by x_scale. Without it, half the
    // maximum width is used, never less than 1.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0) {
        m.aveCharWidth = RoundFixed(FT_MulFix(os2->xAvgCharWidth, size.x_scale));
    } else {
        m.aveCharWidth = std::max(m.maxCharWidth / 2, 1);
    }
    return true;
}

// Picks the fixed strike whose nominal height is closest to the request. On a tie the earlier
// strike wins, because the comparison is strict.
bool SetBitmapSize(PlatformFont *font, int height) {
    FT_Face face = font->face;
    if (face->num_fixed_sizes <= 0) {
        return false;
    }
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        if (std::abs(face->available_sizes[i].height - height) <
            std::abs(face->available_sizes[best].height - height)) {
            best = i;
        }
    }
    if (FT_Select_Size(face, best) != 0) {
        return false;
    }
    const FT_Size_Metrics &size = face->size->metrics;
    PlatformTextMetrics &m = font->metrics;
    // The larger of the strike's line height and its nominal height, so the cell never comes out
    // shorter than the strike.
    m.height = std::max<int>(RoundFixed(size.height), face->available_sizes[best].height);
    m.ascent = RoundFixed(size.ascender);
    m.descent = m.height - m.ascent;
    m.maxCharWidth = RoundFixed(size.max_advance);
    // The average width defaults to the maximum advance and is replaced by the advance of 'x' when
    // that glyph loads.
    m.aveCharWidth = m.maxCharWidth;
    if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0) {
        m.aveCharWidth = RoundFixed(face->glyph->advance.x);
    }
    return true;
}

// Converts FreeType's mono or gray bitmap into rows of pitch bytes. kGlyphFormatBitmap gets 1-bit
// packed pixels, leftmost pixel in the high bit; the gray formats get one byte per pixel holding a
// level from 0..16 or 0..64. In the 1-bit case bits are only ever set, so out must be zeroed
// beforehand.
void StoreBitmap(const FT_Bitmap &bitmap, int format, uint8_t *out, int pitch) {
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const uint8_t *row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t *dst = out + static_cast<size_t>(y) * pitch;
        for (unsigned x = 0; x < bitmap.width; ++x) {
            int coverage = 0; // 0..255
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                coverage = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                // Gray values are scaled to 0..255 from num_grays levels, and the max with 1
                // avoids dividing by zero.
                coverage = row[x] * 255 / std::max<int>(bitmap.num_grays - 1, 1);
            }
            if (format == kGlyphFormatBitmap) {
                // A pixel is set when its coverage is half or more.
                if (coverage >= 128) {
                    dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
            } else {
                const int levels = format == kGlyphFormatGray4 ? 16 : 64;
                // Rounds to the nearest level; e.g. coverage 200 with 16 levels gives (3200 + 127)
                // / 255 = 13.
                dst[x] = static_cast<uint8_t>((coverage * levels + 127) / 255);
            }
        }
    }
}

// Loads and renders one glyph into the face's slot; false when it cannot.
bool RenderSlot(PlatformFont *font, uint32_t index, int format) {
    FT_Face face = font->face;
    const bool mono = format == kGlyphFormatBitmap;
    FT_Int32 flags = mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    // Synthesised styles need an outline to transform, so embedded bitmaps are skipped for them.
    if (font->emboldenPixels > 0 || font->oblique) {
        flags |= FT_LOAD_NO_BITMAP;
    }
    if (FT_Load_Glyph(face, index, flags) != 0) {
        return false;
    }
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (font->oblique) {
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000}; // about 12 degrees
            FT_Outline_Transform(&slot->outline, &shear);
        }
        if (font->emboldenPixels > 0) {
            const FT_Pos strength = font->emboldenPixels * 64;
            // Strength is in 26.6 units: emboldenPixels 1 widens strokes horizontally by 64 units,
            // one pixel. The advance grows by the same amount so the following glyph moves over.
            FT_Outline_EmboldenXY(&slot->outline, strength, 0);
            slot->advance.x += strength;
        }
        if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
            return false;
        }
    }
    // A glyph that loaded straight into bitmap format, such as an embedded strike, passes without
    // rendering. Any other slot format reports false.
    return slot->format == FT_GLYPH_FORMAT_BITMAP;
}

// True when any byte within the bitmap's used width is non-zero. Row padding beyond that width is
// never read.
bool HasInk(const FT_Bitmap &bitmap) {
    const unsigned bytes = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (bitmap.width + 7) / 8 : bitmap.width;
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const uint8_t *row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (unsigned x = 0; x < bytes; ++x) {
            if (row[x] != 0) {
                return true;
            }
        }
    }
    return false;
}

// Row bytes rounded up to a multiple of four. E.g. a 13-pixel-wide glyph needs 2 bytes, padded to
// 4, in 1-bit format, and 13 bytes, padded to 16, in gray.
int BitmapPitch(int width, int format) {
    const int bytes = format == kGlyphFormatBitmap ? (width + 7) / 8 : width;
    return (bytes + 3) & ~3;
}

// These big-endian readers return the advanced pointer, or null when too few bytes remain or p is
// already null. Chaining them lets one check of the final pointer cover a whole run of reads.
const uint8_t *ReadU16(const uint8_t *p, const uint8_t *end, uint32_t *value) {
    if (p == nullptr || end - p < 2) {
        return nullptr;
    }
    *value = static_cast<uint32_t>(p[0] << 8 | p[1]);
    return p + 2;
}

const uint8_t *ReadU32(const uint8_t *p, const uint8_t *end, uint32_t *value) {
    if (p == nullptr || end - p < 4) {
        return nullptr;
    }
    *value = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
    return p + 4;
}

// One kerning entry between two glyph indices, with a signed value in font units.
struct GlyphPair {
    uint32_t left, right;
    int value;
};

// The horizontal format-0 subtables of a 'kern' table (the Windows layout or
// the older Apple one).
std::vector<GlyphPair> ReadKernTable(const std::vector<uint8_t> &table) {
    std::vector<GlyphPair> pairs;
    const uint8_t *p = table.data();
    const uint8_t *end = p + table.size();
    uint32_t version = 0, count = 0;
    if (ReadU16(p, end, &version) == nullptr) {
        return pairs;
    }
    // The first 16 bits tell the layouts apart. A value of 1 means a 32-bit version and 32-bit
    // count, re-read from the start of the table; otherwise a 16-bit version and 16-bit count are
    // read from the start.
    const bool apple = version == 1;
    if (apple) {
        p = ReadU32(p, end, &version);
        p = ReadU32(p, end, &count);
    } else {
        p = ReadU16(p, end, &version);
        p = ReadU16(p, end, &count);
    }
    for (uint32_t t = 0; p != nullptr && t < count; ++t) {
        // start marks the beginning of the subtable, because its length is counted from there.
        const uint8_t *start = p;
        uint32_t length = 0, coverage = 0, skip = 0, format = 0;
        bool horizontal = false;
        if (apple) {
            p = ReadU32(p, end, &length);
            p = ReadU16(p, end, &coverage);
            p = ReadU16(p, end, &skip);
            // Here format is the low byte of coverage, and a subtable counts as horizontal only
            // when the two top coverage bits are clear.
            format = coverage & 0xFF;
            horizontal = (coverage & 0xC000) == 0;
        } else {
            p = ReadU16(p, end, &skip);
            p = ReadU16(p, end, &length);
            p = ReadU16(p, end, &coverage);
            // Here format is the high byte of coverage, and horizontal needs bit 0 set and bit 2
            // clear.
            format = coverage >> 8;
            horizontal = (coverage & 0x01) != 0 && (coverage & 0x04) == 0;
        }
        if (p == nullptr || length < 6 || static_cast<size_t>(end - start) < length) {
            // The Windows header's 16-bit length overflows in large tables:
            // the last subtable then runs to the end of the table.
            if (p == nullptr || t + 1 != count) {
                break;
            }
            length = static_cast<uint32_t>(end - start);
        }
        // subEnd is where the next subtable begins, whether or not this one is read.
        const uint8_t *subEnd = start + length;
        if (format == 0 && horizontal) {
            uint32_t pairCount = 0;
            const uint8_t *q = ReadU16(p, subEnd, &pairCount);
            // Skips the three 16-bit fields after the pair count. Each following pair is 6 bytes:
            // left glyph, right glyph and signed value.
            q = q != nullptr && subEnd - q >= 6 ? q + 6 : nullptr;
            // Pairs are read only while a whole 6-byte record fits before subEnd, so a pair count
            // larger than the data is cut short.
            for (uint32_t i = 0; q != nullptr && i < pairCount && subEnd - q >= 6; ++i, q += 6) {
                GlyphPair pair{static_cast<uint32_t>(q[0] << 8 | q[1]), static_cast<uint32_t>(q[2] << 8 | q[3]),
                               static_cast<int16_t>(q[4] << 8 | q[5])};
                pairs.push_back(pair);
            }
        }
        p = subEnd;
    }
    return pairs;
}

} // namespace

// The whole creation runs under the backend lock. The face is looked up, opened, given a Unicode
// charmap and sized. Bold and oblique are then synthesised when the request asks for them and the
// face's own style lacks them. Any failure returns null with nothing left open.
PlatformFont *PlatformCreateFont(const PlatformFontSpec &spec) {
    std::lock_guard<std::mutex> guard(BackendLock());
    FT_Library library = Library();
    if (library == nullptr) {
        return nullptr;
    }
    std::u16string family;
    std::string file;
    int index = 0;
    bool found = false;
    if (!spec.face.empty()) {
        found = FindExactFamily(spec.face, &family, &file, &index);
        if (!found) {
            // ResolveAlias also fills file and index for the candidate it picks.
            family = ResolveAlias(spec.face, &file, &index);
            found = !family.empty();
        }
    }
    // An installed family is matched again with weight and slant, so that its
    // bold or italic member is taken when it has one; a private face stays.
    bool privateFace = false;
    // A found family whose file belongs to a private face keeps the file and index already found
    // and does not go through fontconfig.
    for (const PrivateFace &face : PrivateFaces()) {
        privateFace = privateFace || (found && face.file == file);
    }
    if (!privateFace) {
        std::u16string matched;
        // When nothing was found, the requested name itself goes to fontconfig, which can
        // substitute a font of the charset's language. family then reports fontconfig's choice.
        if (!MatchFont(found ? family : spec.face, spec, &file, &index, &matched)) {
            return nullptr;
        }
        family = matched;
    }
    auto *font = new PlatformFont;
    if (FT_New_Face(library, file.c_str(), index, &font->face) != 0) {
        delete font;
        return nullptr;
    }
    font->requestedFace = spec.face;
    font->family = family;
    font->file = file;
    font->scalable = FT_IS_SCALABLE(font->face) ? 1 : 0;
    SelectCharmap(font->face);
    // A non-positive height means 16 pixels.
    const int height = spec.height > 0 ? spec.height : 16;
    if (!(font->scalable ? SetScalableSize(font, height) : SetBitmapSize(font, height))) {
        FT_Done_Face(font->face);
        delete font;
        return nullptr;
    }
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(font->face, FT_SFNT_OS2));
    // The face's own weight is usWeightClass when the OS/2 table is present, otherwise 700 or 400
    // from FreeType's bold style flag.
    const int faceWeight = os2 != nullptr && os2->version != 0xFFFF         ? os2->usWeightClass
                           : (font->face->style_flags & FT_STYLE_FLAG_BOLD) ? 700
                                                                            : 400;
    const bool faceItalic = (font->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    PlatformTextMetrics &m = font->metrics;
    // The reported weight and italic reflect the request, not the face.
    m.weight = std::clamp(spec.weight, 1, 1000);
    m.italic = spec.italic ? 1 : 0;
    // Bold is synthesised only for a scalable face asked for 600 or more whose own weight is below
    // 600. Strokes widen by one pixel per 24 ppem, at least one: y_ppem 13 gives 1 and 50 gives 2.
    // The widths grow by the same amount, matching the advance RenderSlot and
    // PlatformGetTextExtent add.
    if (font->scalable && spec.weight >= 600 && faceWeight < 600) {
        font->emboldenPixels = std::max(1, static_cast<int>(font->face->size->metrics.y_ppem) / 24);
        m.maxCharWidth += font->emboldenPixels;
        m.aveCharWidth += font->emboldenPixels;
    }
    // Oblique is applied only to a scalable face asked for italic whose style flags lack italic.
    font->oblique = font->scalable && spec.italic && !faceItalic ? 1 : 0;
    return font;
}

void PlatformDeleteFont(PlatformFont *font) {
    if (font == nullptr) {
        return;
    }
    // Closing the face touches the shared FreeType library, so it is done under the same lock as
    // creation.
    std::lock_guard<std::mutex> guard(BackendLock());
    FT_Done_Face(font->face);
    delete font;
}

// The accessors return the stored value, or an empty or zero value for a null font.
std::u16string PlatformFontFaceName(const PlatformFont *font) {
    return font != nullptr ? font->requestedFace : u"";
}

std::u16string PlatformFontFamilyInUse(const PlatformFont *font) {
    return font != nullptr ? font->family : u"";
}

std::string PlatformFontFile(const PlatformFont *font) {
    return font != nullptr ? font->file : "";
}

// Copies the cached metrics. Returns −1 on a null argument and 0 on success.
int PlatformGetTextMetrics(const PlatformFont *font, PlatformTextMetrics *metrics) {
    if (font == nullptr || metrics == nullptr) {
        return -1;
    }
    *metrics = font->metrics;
    return 0;
}

int PlatformFontHasOutlines(const PlatformFont *font) {
    return font != nullptr ? font->scalable : 0;
}

// Renders one glyph and returns the byte size of its bitmap in the requested format. buffer is
// filled only when it is non-null and large enough, so a null buffer just queries the size. A
// glyph without ink returns 0 with only cellIncX set. kGlyphError covers bitmap-only fonts,
// unknown formats, render failures, oversized bitmaps and a too-small buffer.
uint32_t PlatformGetGlyphOutline(PlatformFont *font, uint32_t code, int format, PlatformGlyphMetrics *metrics,
                                 void *buffer, size_t bufferSize) {
    if (font == nullptr || metrics == nullptr || !font->scalable) {
        return kGlyphError;
    }
    // kGlyphFormatByIndex is a flag on top of the format; when it is set, code is already a glyph
    // index.
    const int kind = format & ~kGlyphFormatByIndex;
    if (kind != kGlyphFormatBitmap && kind != kGlyphFormatGray4 && kind != kGlyphFormatGray8) {
        return kGlyphError;
    }
    std::lock_guard<std::mutex> guard(BackendLock());
    // A character the face lacks draws the face's missing-glyph box.
    const uint32_t index = (format & kGlyphFormatByIndex) != 0 ? code : FT_Get_Char_Index(font->face, code);
    if (!RenderSlot(font, index, kind)) {
        return kGlyphError;
    }
    const FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap &bitmap = slot->bitmap;
    *metrics = PlatformGlyphMetrics{};
    metrics->cellIncX = RoundFixed(slot->advance.x);
    // An empty or blank bitmap reports only the advance and a size of 0.
    if (bitmap.width == 0 || bitmap.rows == 0 || !HasInk(bitmap)) {
        return 0;
    }
    metrics->blackBoxX = bitmap.width;
    metrics->blackBoxY = bitmap.rows;
    metrics->originX = slot->bitmap_left;
    // originY is the distance from the baseline up to the bitmap's top row.
    metrics->originY = slot->bitmap_top;
    const int pitch = BitmapPitch(static_cast<int>(bitmap.width), kind);
    const size_t size = static_cast<size_t>(pitch) * bitmap.rows;
    // Sizes above the signed 32-bit range are refused, so the returned count never reaches
    // kGlyphError's range through overflow.
    if (size > 0x7FFFFFFF) {
        return kGlyphError;
    }
    if (buffer != nullptr) {
        if (bufferSize < size) {
            return kGlyphError;
        }
        // The buffer is zeroed first because StoreBitmap only sets bits and never touches the row
        // padding.
        std::memset(buffer, 0, size);
        StoreBitmap(bitmap, kind, static_cast<uint8_t *>(buffer), pitch);
    }
    return static_cast<uint32_t>(size);
}

uint32_t PlatformGetGlyphIndex(PlatformFont *font, uint32_t code, uint32_t variation) {
    if (font == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(BackendLock());
    // A non-zero variation looks up the glyph for code followed by that variation selector. Both
    // lookups give 0 when nothing is mapped.
    if (variation != 0) {
        return FT_Face_GetCharVariantIndex(font->face, code, variation);
    }
    return FT_Get_Char_Index(font->face, code);
}

// Reads the raw kern table, scales each pair's value by the current x_scale to whole pixels, and
// maps glyph indices back to characters. Pairs that round to 0 pixels are dropped, and a glyph
// reached from several characters yields one pair per combination. E.g. −80 units at 16 ppem for a
// 1000-unit em is −81.92 in 26.6, rounded to −82, then RoundFixed gives −1 pixel.
std::vector<PlatformKerningPair> PlatformGetKerningPairs(PlatformFont *font) {
    std::vector<PlatformKerningPair> result;
    if (font == nullptr || !font->scalable) {
        return result;
    }
    std::lock_guard<std::mutex> guard(BackendLock());
    FT_Face face = font->face;
    FT_ULong length = 0;
    // The first call passes a null buffer and only asks for the table length.
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length == 0) {
        return result;
    }
    std::vector<uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0) {
        return result;
    }
    const std::vector<GlyphPair> pairs = ReadKernTable(table);
    if (pairs.empty()) {
        return result;
    }
    // Glyphs back to the BMP characters that map to them.
    std::multimap<uint32_t, char16_t> characters;
    FT_UInt glyph = 0;
    // FreeType walks codes in increasing order, so stopping at the first code above 0xFFFF drops
    // only supplementary characters.
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0 && c <= 0xFFFF;
         c = FT_Get_Next_Char(face, c, &glyph)) {
        characters.emplace(glyph, static_cast<char16_t>(c));
    }
    for (const GlyphPair &pair : pairs) {
        const int amount = RoundFixed(FT_MulFix(pair.value, face->size->metrics.x_scale));
        if (amount == 0) {
            continue;
        }
        auto [leftBegin, leftEnd] = characters.equal_range(pair.left);
        for (auto l = leftBegin; l != leftEnd; ++l) {
            auto [rightBegin, rightEnd] = characters.equal_range(pair.right);
            for (auto r = rightBegin; r != rightEnd; ++r) {
                result.push_back(PlatformKerningPair{l->second, r->second, amount});
            }
        }
    }
    return result;
}

// Groups the face's mapped codes into runs of consecutive codes, relying on the ascending order of
// the charmap walk. E.g. codes 0x20..0x7E give the single range {0x20, 95}.
std::vector<PlatformUnicodeRange> PlatformGetUnicodeRanges(PlatformFont *font) {
    std::vector<PlatformUnicodeRange> ranges;
    if (font == nullptr) {
        return ranges;
    }
    std::lock_guard<std::mutex> guard(BackendLock());
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(font->face, &glyph); glyph != 0; c = FT_Get_Next_Char(font->face, c, &glyph)) {
        if (!ranges.empty() && ranges.back().first + ranges.back().count == c) {
            ++ranges.back().count;
        } else {
            ranges.push_back(PlatformUnicodeRange{static_cast<uint32_t>(c), 1});
        }
    }
    return ranges;
}

// Sums each character's rounded advance plus the embolden width; characters that fail to load add
// nothing. The height is always the font's cell height, whatever the text.
int PlatformGetTextExtent(PlatformFont *font, const char16_t *text, int length, int *width, int *height) {
    if (font == nullptr || text == nullptr || length < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(BackendLock());
    int total = 0;
    for (int i = 0; i < length; ++i) {
        // Loading without rendering is enough, because only the advance is read.
        if (FT_Load_Char(font->face, text[i], FT_LOAD_TARGET_MONO) == 0) {
            total += RoundFixed(font->face->glyph->advance.x) + font->emboldenPixels;
        }
    }
    if (width != nullptr) {
        *width = total;
    }
    if (height != nullptr) {
        *height = font->metrics.height;
    }
    return 0;
}

// Draws one line of text into an 8-bit-per-pixel canvas of width × height, with rows pitch bytes
// apart. Inked pixels become 255 and all others 0. The baseline sits ascent rows below the top,
// and pixels outside the canvas are clipped.
int PlatformTextOut(PlatformFont *font, const char16_t *text, int length, uint8_t *bits, int pitch, int width,
                    int height) {
    if (font == nullptr || text == nullptr || bits == nullptr || length < 0 || width < 0 || height < 0 ||
        pitch < width) {
        return -1;
    }
    // The canvas belongs to the caller, so it is cleared before the lock is taken.
    std::memset(bits, 0, static_cast<size_t>(pitch) * height);
    std::lock_guard<std::mutex> guard(BackendLock());
    int penX = 0;
    for (int i = 0; i < length; ++i) {
        // A character that fails to load is skipped without moving the pen.
        if (FT_Load_Char(font->face, text[i], FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            continue;
        }
        const FT_GlyphSlot slot = font->face->glyph;
        const FT_Bitmap &bitmap = slot->bitmap;
        const int left = penX + slot->bitmap_left;
        const int top = font->metrics.ascent - slot->bitmap_top;
        for (int y = 0; y < static_cast<int>(bitmap.rows); ++y) {
            if (top + y < 0 || top + y >= height) {
                continue;
            }
            const uint8_t *row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
            for (int x = 0; x < static_cast<int>(bitmap.width); ++x) {
                if (left + x < 0 || left + x >= width) {
                    continue;
                }
                const bool ink =
                    bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 : row[x] >= 128;
                if (ink) {
                    bits[static_cast<size_t>(top + y) * pitch + left + x] = 255;
                }
            }
        }
        penX += RoundFixed(slot->advance.x);
    }
    return 0;
}

// Calls visit for each listed family name, optionally only those equal to faceFilter ignoring
// case. Returns how many times visit was called, including the call that stopped the walk. The
// same name can be reported more than once when several fonts or the private list share it.
int PlatformEnumFontFamilies(int charset, const char16_t *faceFilter,
                             const std::function<bool(const PlatformFontFamily &)> &visit) {
    std::lock_guard<std::mutex> guard(BackendLock());
    // Library() makes sure fontconfig is initialised before the list is taken.
    Library();
    const std::u16string filter = faceFilter != nullptr ? faceFilter : u"";
    int calls = 0;
    VisitFamilies(charset, [&](const PlatformFontFamily &family, const std::string &, int) {
        if (!filter.empty() && !SameFaceName(family.name, filter)) {
            return true;
        }
        ++calls;
        return visit(family);
    });
    return calls;
}

// Stops the enumeration at the first family whose name matches. A null or empty name is never
// found.
int PlatformFontFamilyExists(const char16_t *face, int charset) {
    if (face == nullptr || face[0] == 0) {
        return 0;
    }
    int found = 0;
    PlatformEnumFontFamilies(charset, face, [&](const PlatformFontFamily &) {
        found = 1;
        return false;
    });
    return found;
}

// Registers every face in the file: fontconfig gets the file, and each face that opens is recorded
// with its index, scalability, covered charsets and family names. Returns 1 once face 0 opens,
// even if later faces fail. Returns 0 for a null path, a missing FreeType library or an unreadable
// file. Adding the same path twice records its faces twice.
int PlatformAddPrivateFont(const char *path) {
    if (path == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(BackendLock());
    FT_Library library = Library();
    if (library == nullptr) {
        return 0;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) {
        return 0;
    }
    // Face 0 is opened only to learn how many faces the file holds.
    const long faceCount = face->num_faces;
    FT_Done_Face(face);
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(path));
    for (long i = 0; i < faceCount; ++i) {
        if (FT_New_Face(library, path, i, &face) != 0) {
            continue;
        }
        PrivateFace entry{path, static_cast<int>(i), {}, FT_IS_SCALABLE(face) ? 1 : 0, {}};
        // The charset tests below depend on the charmap selected here.
        SelectCharmap(face);
        for (int charset : kLanguageCharsets) {
            if (FaceCoversCharset(face, charset)) {
                entry.charsets.push_back(charset);
            }
        }
        if (face->family_name != nullptr) {
            entry.families.push_back(FromUtf8(face->family_name));
        }
        // The family names the face gives in other languages.
        FcPattern *pattern =
            FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8 *>(path), static_cast<unsigned>(i), nullptr);
        if (pattern != nullptr) {
            FcChar8 *name = nullptr;
            for (int n = 0; FcPatternGetString(pattern, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
                const std::u16string family = FromUtf8(reinterpret_cast<const char *>(name));
                if (std::find(entry.families.begin(), entry.families.end(), family) == entry.families.end()) {
                    entry.families.push_back(family);
                }
            }
            FcPatternDestroy(pattern);
        }
        FT_Done_Face(face);
        PrivateFaces().push_back(std::move(entry));
    }
    return 1;
}

// Clears both fontconfig's application fonts and the private list. Fonts already created keep
// their open faces.
int PlatformRemovePrivateFonts() {
    std::lock_guard<std::mutex> guard(BackendLock());
    Library();
    FcConfigAppFontClear(nullptr);
    PrivateFaces().clear();
    return 0;
}

// Runs the alias table under the lock and discards the file and index it finds. Returns empty for
// a null face or when no alias applies.
std::u16string PlatformResolveFaceAlias(const char16_t *face) {
    if (face == nullptr) {
        return u"";
    }
    std::lock_guard<std::mutex> guard(BackendLock());
    Library();
    std::string file;
    int index = 0;
    return ResolveAlias(face, &file, &index);
}
