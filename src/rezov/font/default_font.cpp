/*
 * Keeps the default font in step with its settings. Each setter stores its values; once the font
 * system has started, it also drops a default font that no longer matches. The next lookup of
 * handle -2, through GetFontHandleData or GetDefaultFontHandle, then makes the font again. When no
 * font can be made from the settings, a fallback is built from the built-in font data and given
 * image glyphs cut from the built-in character sheet. The remaining functions read or set fields
 * of a font's record, resolving -2 to the default font first.
 */
#include "rezov/font/default_font.h"

#include <cstring>
#include <vector>

#include "rezov/base/async_load.h"
#include "rezov/base/char_code.h"
#include "rezov/base/memory.h"
#include "rezov/base/string_functions.h"
#include "rezov/file/archive_lz.h"
#include "rezov/font/builtin_characters.h"
#include "rezov/font/font_data_file.h"
#include "rezov/font/font_handle.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"

namespace {

// Converts text of a char code into UTF-16; empty on failure.
std::vector<char16_t> ToWide(const char *text, CharCodeFormat code) {
    std::vector<char16_t> wide;
    // The first conversion, with no output, only measures. The buffer then gets one unit more than
    // the measured bytes, zero-filled, so the text ends with a zero. A failed measure leaves the
    // vector empty, which callers take as failure.
    const int bytes = ConvertStringCharCode(text, -1, code, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    if (bytes > 0) {
        wide.assign(static_cast<size_t>(bytes) / 2 + 1, 0);
        ConvertStringCharCode(text, -1, code, wide.data(), wide.size() * 2, kCharCodeUtf16LE);
    }
    return wide;
}

void StoreCharset(int charset) {
    // DefaultFontMatches does not compare the charset with the font's, so a changed charset is
    // remembered here and cleared only when RefreshDefaultFont next makes a font.
    if (DefaultFont.charset != charset) {
        DefaultFont.charsetChanged = 1;
    }
    DefaultFont.charset = charset;
}

bool DefaultFontMatches(const FontHandle *font);

// Whether the default font must be made again: it no longer matches the
// settings, or it is the built-in fallback and its character images are
// still to be made.
bool DefaultFontStale(const FontHandle *font) {
    if (DefaultFont.fallback) {
        // A settings change never makes a fallback font stale; it is made again only when its
        // images are gone while the sheet's file still exists.
        return DefaultFont.builtinImages[0] <= 0 && DefaultFont.builtinImageFile != nullptr;
    }
    return !DefaultFontMatches(font);
}

// A changed setting drops a default font that no longer matches; the next
// use of the default font makes it (a game that sets several settings in a
// row, or never draws with the default font, makes it once or not at all).
int AfterSetting() {
    // Before start, or while no default font exists, the setting is only stored.
    if (!FontSystem.started || DefaultFontHandle <= 0) {
        return 0;
    }
    const FontHandle *current = CheckFontHandle(DefaultFontHandle);
    if (current != nullptr && DefaultFontStale(current)) {
        DeleteHandle(DefaultFontHandle, 0, 0);
        // -1 marks that no default font exists, so the next refresh makes one without checking a
        // record.
        DefaultFontHandle = -1;
    }
    return 0;
}

// Whether the default font still matches the settings.
bool DefaultFontMatches(const FontHandle *font) {
    const DefaultFontState &d = DefaultFont;
    // A stored type of -1 is made as a plain font, so it is kept as one.
    FontType type = d.fontType < 0 ? DX_FONTTYPE_NORMAL : static_cast<FontType>(d.fontType);
    // Negative values compare as the defaults the setters store: size -1 as 16, thickness -1 as 6,
    // edge size -1 as 1.
    const int edgeSize = d.edgeSize < 0 ? 1 : d.edgeSize;
    // An edged type with an edge wider than 1 is compared with bit 0 set, as
    // SetDefaultFontSettings also stores it.
    if (FontTypeHasEdge(type) && edgeSize > 1) {
        type |= 1;
    }
    const int size = d.size < 0 ? 16 : d.size;
    const int thickness = d.thickness < 0 ? 6 : d.thickness;
    // The name asked for at creation is compared, not the face the platform
    // chose, so a substituted face does not make the font again every time.
    if (d.faceName[0] != 0 && WStrCmp(d.faceName, font->requestedFaceName) != 0) {
        return false;
    }
    if (type != font->fontType || size != font->metrics.size || thickness != font->metrics.thickness ||
        d.charsetChanged) {
        return false;
    }
    // The edge size counts only for edged types, so changing it while the type is plain keeps the
    // font.
    if (FontTypeHasEdge(type) && static_cast<uint32_t>(edgeSize) != font->edgeSize) {
        return false;
    }
    // Italic is compared only as set or not, so 1 and 2 match each other.
    return (d.italic != 0) == (font->metrics.italic != 0);
}

// Makes the built-in character images ready: the sheet's image file once per
// run, then its 128 cells as Graphs that delete-all leaves alone, magenta
// transparent. -1 when the file's block cannot be had.
int PrepareBuiltinCharacterImages() {
    if (DefaultFont.builtinImageFile == nullptr) {
        const size_t size = MakeBuiltinCharacterSheet(nullptr);
        auto *file = static_cast<uint8_t *>(DXALLOC(size));
        if (file == nullptr) {
            return -1;
        }
        MakeBuiltinCharacterSheet(file);
        DefaultFont.builtinImageFile = file;
    }
    if (DefaultFont.builtinImages[0] <= 0) {
        // The deletable flag and the transparent colour are global creation settings, so they are
        // saved here and restored after the sheet is cut. If no colour could be read, magenta
        // stays set.
        const int deletable = GetNewGraphsDeletable();
        int red = 0;
        int green = 0;
        int blue = 0;
        const bool hadColour = GetTransparentColour(&red, &green, &blue) == 0;
        SetTransparentColour(255, 0, 255);
        SetNewGraphsDeletable(0);
        const int64_t size = static_cast<int64_t>(MakeBuiltinCharacterSheet(nullptr));
        // A failed cut zeroes every slot, so builtinImages[0] <= 0 means no images and a later
        // call tries again.
        if (CreateGraphFromMemoryFixed(DefaultFont.builtinImageFile, size, DefaultFont.builtinImages) != 0) {
            std::memset(DefaultFont.builtinImages, 0, sizeof DefaultFont.builtinImages);
        }
        if (hadColour) {
            SetTransparentColour(red, green, blue);
        }
        if (DefaultFont.builtinImages[0] > 0) {
            for (DxHandleValue &image : DefaultFont.builtinImages) {
                SetHandleLostFlag(image, &image);
            }
        }
        SetNewGraphsDeletable(deletable);
    }
    return 0;
}

} // namespace

FontHandle *GetFontHandleData(DxHandleValue handle) {
    // Handle -2 is resolved only after any needed remake, so callers get the current default
    // font's record.
    if (handle == kDefaultFontValue) {
        RefreshDefaultFont();
        handle = DefaultFontHandle;
    }
    return CheckFontHandle(handle);
}

int RefreshDefaultFont() {
    if (!FontSystem.started) {
        return 0;
    }
    FontHandle *current = DefaultFontHandle > 0 ? CheckFontHandle(DefaultFontHandle) : nullptr;
    if (current != nullptr) {
        // A matching font is kept; a stale one is deleted before its replacement is made.
        if (!DefaultFontStale(current)) {
            return 0;
        }
        DeleteHandle(DefaultFontHandle, 0, 0);
    }
    FontCreateSettings settings;
    GetFontCreateSettings(&settings);
    const DefaultFontState &d = DefaultFont;
    // An edge size is passed only for edged types; -1 is passed otherwise.
    const bool edge = d.fontType < 0 ? false : FontTypeHasEdge(static_cast<FontType>(d.fontType));
    DefaultFontHandle = CreateFontHandleEx(&settings, d.faceName, d.size, d.thickness, d.fontType, d.charset,
                                           edge ? d.edgeSize : -1, d.italic, -1, 0);
    // Cleared after any attempt, so one charset change causes one remake.
    DefaultFont.charsetChanged = 0;
    int result = 0;
    // When creation fails, the built-in font stands in. Its glyphs are the sheet images, one per
    // code from 0 to kBuiltinCharacterCount - 1, each added as a one-character string. The result
    // is then that of preparing the images.
    if (DefaultFontHandle == -1) {
        DefaultFontHandle = CreateBuiltinFallbackFont();
        result = PrepareBuiltinCharacterImages();
        if (DefaultFont.builtinImages[0] > 0) {
            for (int c = 0; c < kBuiltinCharacterCount; ++c) {
                const char text[2] = {static_cast<char>(c), 0};
                AddImageGlyph(DefaultFontHandle, text, DefaultFont.builtinImages[c]);
            }
        }
        DefaultFont.fallback = 1;
    } else {
        DefaultFont.fallback = 0;
        // The stored spacing is applied only to a font made from the settings; the fallback does
        // not get it.
        SetFontCharSpacing(DefaultFont.spacing, DefaultFontHandle);
    }
    if (DefaultFontHandle != -1) {
        SetHandleLostFlag(DefaultFontHandle, &DefaultFontHandle);
    }
    return result;
}

DxHandleValue CreateBuiltinFallbackFont() {
    FontCreateSettings settings;
    GetFontCreateSettings(&settings);
    // The fallback has no edge and takes a new handle, and it loads in the background when the
    // async flag is on.
    return CreateFontHandleFromFontData(&settings, BuiltinFontData, BuiltinFontDataSize, 0, -1, GetAsyncLoadFlag());
}

int SetDefaultFontSettings(const char16_t *faceName, int size, int thickness, int fontType, int charset, int edgeSize,
                           int italic) {
    DefaultFontState &d = DefaultFont;
    // The name is cleared first, so a null name leaves it empty, which DefaultFontMatches accepts
    // for any face.
    std::memset(d.faceName, 0, sizeof(d.faceName));
    if (faceName != nullptr) {
        WStrNCopyS(d.faceName, sizeof(d.faceName), faceName, kFontNameUnits - 1);
    }
    // Negative size, thickness and type become the defaults, and an edge wider than 1 sets bit 0
    // of the type. SetDefaultFontSettings(nullptr, -1, -1, -1, 0, 2, 0) stores size 16, thickness
    // 6, edge size 2 and DX_FONTTYPE_NORMAL | 1.
    d.edgeSize = edgeSize < 0 ? 1 : edgeSize;
    d.fontType = fontType < 0 ? static_cast<int>(DX_FONTTYPE_NORMAL) : fontType;
    if (d.edgeSize > 1) {
        d.fontType |= 1;
    }
    d.size = size < 0 ? 16 : size;
    d.thickness = thickness < 0 ? 6 : thickness;
    StoreCharset(charset);
    d.italic = italic;
    // Before the font system starts, every setting is marked as set early.
    if (!FontSystem.started) {
        d.faceNameSetEarly = d.sizeSetEarly = d.thicknessSetEarly = d.fontTypeSetEarly = d.charsetSetEarly =
            d.edgeSizeSetEarly = d.italicSetEarly = 1;
    }
    return AfterSetting();
}

int SetDefaultFontSize(int size) {
    // Only -1 becomes 16 here; other negatives are stored as they are. Once set, the early flag
    // stays set.
    DefaultFont.size = size == -1 ? 16 : size;
    DefaultFont.sizeSetEarly |= FontSystem.started ? 0 : 1;
    return AfterSetting();
}

int SetDefaultFontThickness(int thickness) {
    DefaultFont.thickness = thickness == -1 ? 6 : thickness;
    DefaultFont.thicknessSetEarly |= FontSystem.started ? 0 : 1;
    return AfterSetting();
}

int SetDefaultFontType(int fontType) {
    // The type is stored as given; a negative type is read as plain when compared.
    DefaultFont.fontType = fontType;
    DefaultFont.fontTypeSetEarly |= FontSystem.started ? 0 : 1;
    return AfterSetting();
}

int SetDefaultFontNameW(const char16_t *faceName, int charset) {
    std::memset(DefaultFont.faceName, 0, sizeof(DefaultFont.faceName));
    if (faceName != nullptr) {
        WStrNCopyS(DefaultFont.faceName, sizeof(DefaultFont.faceName), faceName, kFontNameUnits - 1);
    }
    StoreCharset(charset);
    if (!FontSystem.started) {
        DefaultFont.faceNameSetEarly = DefaultFont.charsetSetEarly = 1;
    }
    return AfterSetting();
}

int SetDefaultFontName(const char *faceName, int charset) {
    if (faceName == nullptr) {
        return SetDefaultFontNameW(nullptr, charset);
    }
    // The current character code is made ready before the name is converted from it. A failed
    // conversion returns -1 and leaves the settings untouched.
    SetDefaultCharCodes();
    const std::vector<char16_t> wide = ToWide(faceName, CurrentCharCodeFormat);
    if (wide.empty()) {
        return -1;
    }
    return SetDefaultFontNameW(wide.data(), charset);
}

int SetDefaultFontSpacing(int spacing) {
    // Before start the spacing is only stored. After start, the default font is made or refreshed
    // first, so the spacing lands on the current handle.
    if (!FontSystem.started) {
        DefaultFont.spacing = spacing;
        DefaultFont.spacingSetEarly = 1;
        return 0;
    }
    RefreshDefaultFont();
    DefaultFont.spacing = spacing;
    SetFontCharSpacing(spacing, DefaultFontHandle);
    return 0;
}

int SetFontCacheCapacity() {
    FontSystem.createSettings.cacheCharCount = 170;
    return 0;
}

DxHandleValue GetDefaultFontHandle() {
    RefreshDefaultFont();
    return DefaultFontHandle;
}

int GetDefaultFontSettings(char16_t *faceName, int *size, int *thickness, int *fontType, int *charset, int *edgeSize,
                           int *italic) {
    // The values come from the font actually made, not from the stored settings, so after a
    // fallback they are those of the built-in font.
    const FontHandle *font = GetFontHandleData(kDefaultFontValue);
    if (font == nullptr) {
        return -1;
    }
    if (faceName != nullptr) {
        std::memcpy(faceName, font->faceName, sizeof(font->faceName));
    }
    if (size != nullptr) {
        *size = font->metrics.size;
    }
    if (thickness != nullptr) {
        *thickness = font->metrics.thickness;
    }
    if (fontType != nullptr) {
        *fontType = static_cast<int>(font->fontType);
    }
    if (charset != nullptr) {
        *charset = font->metrics.charset;
    }
    if (edgeSize != nullptr) {
        *edgeSize = static_cast<int>(font->edgeSize);
    }
    if (italic != nullptr) {
        *italic = font->metrics.italic;
    }
    return 0;
}

int GetDefaultFontSpacing() {
    const FontHandle *font = GetFontHandleData(kDefaultFontValue);
    return font != nullptr ? font->spacing : -1;
}

int IsFontHandleValid(DxHandleValue handle) {
    return GetFontHandleData(handle) != nullptr ? 1 : 0;
}

int IsFontCachedInTexture(DxHandleValue handle) {
    const FontHandle *font = GetFontHandleData(handle);
    return font != nullptr ? font->useTexture : -1;
}

int GetFontHandleSize(DxHandleValue handle) {
    const FontHandle *font = GetFontHandleData(handle);
    return font != nullptr ? font->metrics.size : -1;
}

int DeleteFontHandle(DxHandleValue handle) {
    return DeleteHandle(handle, GetAsyncLoadFlag(), 0);
}

int RegisterFontLostFlag(DxHandleValue handle, int *flag) {
    FontHandle *font = GetFontHandleData(handle);
    if (font == nullptr) {
        return -1;
    }
    font->lostFlag = flag;
    if (flag != nullptr) {
        *flag = 0;
    }
    return 0;
}

int SetFontCharSpacing(int spacing, DxHandleValue handle) {
    FontHandle *font = GetFontHandleData(handle);
    if (font == nullptr) {
        return -1;
    }
    font->spacing = spacing;
    return 0;
}

int SetFontLineSpacing(int lineSpacing, DxHandleValue handle) {
    FontHandle *font = GetFontHandleData(handle);
    if (font == nullptr) {
        return -1;
    }
    font->lineSpacing = lineSpacing;
    font->lineSpacingSet = 1;
    return 0;
}

int SetFontCharCodeFormat(int charCode, DxHandleValue handle) {
    FontHandle *font = GetFontHandleData(handle);
    if (font == nullptr) {
        return -1;
    }
    font->charCodeFormat = charCode;
    return 0;
}

int AddImageGlyphW(DxHandleValue fontHandle, const char16_t *text, DxHandleValue graph, int drawX, int drawY,
                   int advance) {
    FontHandle *font = GetFontHandleData(fontHandle);
    if (font == nullptr) {
        return -1;
    }
    int bytes = 0;
    const uint32_t code = text != nullptr ? ReadCharCode(text, WideCharCodeFormat, &bytes) : 0;
    GlyphCell *entry = nullptr;
    // A glyph with the same code is replaced in place; a new one takes the next slot, and -1 comes
    // back once kFontImageGlyphMax slots are used. A null text gives code 0.
    for (int i = 0; i < font->imageGlyphCount && entry == nullptr; ++i) {
        if (font->imageGlyphs[i].code == code) {
            entry = &font->imageGlyphs[i];
        }
    }
    if (entry == nullptr) {
        if (font->imageGlyphCount >= kFontImageGlyphMax) {
            return -1;
        }
        entry = &font->imageGlyphs[font->imageGlyphCount++];
    }
    int width = 0, height = 0;
    GetGraphSize(graph, &width, &height);
    *entry = GlyphCell{};
    entry->code = code;
    entry->inUse = 1;
    entry->imageGlyph = 1;
    entry->drawX = static_cast<int16_t>(drawX);
    entry->drawY = static_cast<int16_t>(drawY);
    entry->advance = static_cast<int16_t>(advance);
    entry->width = static_cast<uint16_t>(width);
    entry->height = static_cast<uint16_t>(height);
    entry->index = graph;
    return 0;
}

int AddImageGlyph(DxHandleValue fontHandle, const char *text, DxHandleValue graph) {
    // The text is read in the font's own character code; for -2 the default font is made first, so
    // there is a code to read.
    const int code = GetFontCharCodeFormat(fontHandle == kDefaultFontValue ? GetDefaultFontHandle() : fontHandle);
    if (code < 0) {
        return -1;
    }
    std::vector<char16_t> wide = ToWide(text != nullptr ? text : "", code);
    // A failed conversion becomes a single zero unit, so the glyph is added for code 0.
    if (wide.empty()) {
        wide.push_back(0);
    }
    // Glyphs added this way draw at offset 0, 0 and advance 8 pixels.
    return AddImageGlyphW(fontHandle, wide.data(), graph, 0, 0, 8);
}
