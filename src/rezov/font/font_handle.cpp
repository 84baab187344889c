/*
 * Creates font handles, sizes their glyph caches, and deletes or rebuilds them when the font
 * system starts, stops or restores its handles. A request passes from CreateFontHandle or
 * CreateFontHandleW to CreateFontHandleEx, which reserves a handle and then either runs
 * CreateFontHandleBody at once or packs the arguments for FontCreateAsyncBody to unpack and run
 * later. CreateFontHandleBody defaults and stores the metrics, names and type, makes the edge
 * stamp and the platform font, and then calls CreateFontToHandle. CreateFontToHandle rounds the
 * cell size and builds a texture cache or a system-memory cache plus a work buffer. FontSystem,
 * DefaultFont and DefaultFontHandle hold the shared settings and the default font.
 */
#include "rezov/font/font_handle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rezov/base/async_load.h"
#include "rezov/base/char_code.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/string_functions.h"
#include "rezov/font/default_font.h"
#include "rezov/font/font_data_file.h"
#include "rezov/font/platform_font.h"
#include "rezov/graphics/font_layer_calls.h"
#include "rezov/graphics/graph_format.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/image/image_ops.h"
#include "rezov/window/message_pump.h"

// Holds the started flag, the creation settings that GetFontCreateSettings copies out, and the
// default character set by InitFontSystem.
FontSystemState FontSystem;
// Values for the default font; a value whose SetEarly flag is raised survives InitFontSystem, and
// every other value is reset there.
DefaultFontState DefaultFont;
// -1 whenever no default font handle exists; InitializeFontHandles and RestoreFontHandles keep it
// current.
DxHandleValue DefaultFontHandle = -1;

namespace {

// One row per charset index of this layer: the value that FontCharsetWindowsValue returns and the
// code page that FontCharsetCodePage returns.
struct CharsetInfo {
    int windowsCharset;
    uint16_t codePage;
};

constexpr CharsetInfo kCharsets[kFontCharsetCount] = {
    {1, kNoCodePage}, {128, 932}, {129, 949}, {136, 950}, {134, 936}, {0, 1252}, {0, 32764}, {1, 65001},
};

// Returns -1 so that a failure path can log and return in one statement.
int LogFail(const char *text) {
    WriteLogUtf8(text);
    return -1;
}

// Clears each pointer after freeing it because TermFontHandleData frees the same fields again when
// the handle is deleted.
void ReleaseFontCache(FontHandle *font) {
    DXFREE(font->memCache);
    font->memCache = nullptr;
    DXFREE(font->workBuffer);
    font->workBuffer = nullptr;
    ReleaseBaseImage(&font->cacheImage);
}

// Unpacks the fields in exactly the order that the pack lambda in CreateFontHandleEx wrote them,
// so any change to one must be made to the other.
void FontCreateAsyncBody(AsyncLoadRequest *request) {
    int position = 0;
    FontCreateSettings settings;
    std::memcpy(&settings, UnpackAsyncBytes(request->parameters, &position, nullptr), sizeof(settings));
    const DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    const char16_t *face = UnpackAsyncWideString(request->parameters, &position);
    const int size = UnpackAsyncInt(request->parameters, &position);
    const int thickness = UnpackAsyncInt(request->parameters, &position);
    const int fontType = UnpackAsyncInt(request->parameters, &position);
    const int charset = UnpackAsyncInt(request->parameters, &position);
    const int edgeSize = UnpackAsyncInt(request->parameters, &position);
    const int italic = UnpackAsyncInt(request->parameters, &position);
    // When WaitForLoadBegun reports false, the handle is left untouched.
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    // Passes async as 1 so that CreateFontHandleBody skips WaitHandleAsyncLoad on this handle,
    // whose load is this call.
    const int result =
        CreateFontHandleBody(&settings, handle, face, size, thickness, fontType, charset, edgeSize, italic, 1);
    // The result is stored before EndHandleAsyncLoad, and a failed handle is deleted only after
    // the load has ended.
    if (HandleHeader *block = GetHandleData(handle)) {
        block->asyncLoadResult = result;
    }
    EndHandleAsyncLoad(handle);
    if (result < 0) {
        DeleteHandle(handle, 0, 0);
    }
}

// Builds the texture form; false when the texture cannot be had, the cell
// being larger than the largest texture among them.
bool CreateTextureCache(FontHandle *font, const FontCreateSettings *settings, int async) {
    const bool edge = FontTypeHasEdge(font->fontType);
    // Capped at 8192 even when the device allows larger textures.
    const int maxTexture = std::min<int>(DeviceCaps.maxTextureSize, 8192);
    // An edge font's cache image is twice the planned width (see the CreateBaseImageWithFormat
    // call), so its width limit is halved to keep the doubled image within maxTexture; for
    // example, 4096 gives a plan 2048 wide and an image 4096 wide.
    const int widthLimit = edge ? maxTexture / 2 : maxTexture;
    int width = 0, height = 0;
    // The area target used when no cache character count is set, computed in 64 bits before the
    // division; for example, 1920x1080 gives 2,073,600 × 85 / 100 = 1,762,560 pixels.
    const int screenPixels = static_cast<int>(static_cast<int64_t>(ScreenWidth()) * ScreenHeight() * 85 / 100);
    const int cells = ComputeFontTextureSize(font->metrics.cellSize, settings->cacheCharCount, widthLimit, maxTexture,
                                             screenPixels, &width, &height);
    if (cells <= 0) {
        LogFail("テクスチャ文字キャッシュの作成に失敗しました\n");
        return false;
    }
    font->cellCapacity = cells;
    font->cacheWidth = width;
    font->cacheHeight = height;
    // Cells are counted per column from the real height; the width may hold more columns.
    font->cellsPerColumn = height / font->metrics.cellSize;
    // 16 or 32 bits, always with alpha: a channel for grey glyphs, a test bit for plain ones.
    const bool antialiased = FontTypeIsAntialiased(font->fontType);
    font->cacheImage.format = *GetColorFormatForBits(antialiased, !antialiased, font->cacheColourBits == 32);
    const ColorFormat format = font->cacheImage.format;
    if (CreateBaseImageWithFormat(edge ? width * 2 : width, height, &format, &font->cacheImage) != 0) {
        LogFail("文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
        return false;
    }
    // Colour mode 1 starts the image at all-zero bytes; any other mode fills it with white.
    if (font->cacheColourMode == 1) {
        std::memset(font->cacheImage.pixels, 0,
                    static_cast<size_t>(font->cacheImage.pitch) * static_cast<size_t>(font->cacheImage.height));
    } else {
        FillBaseImageRectWhite(&font->cacheImage, 0, 0, font->cacheImage.width, font->cacheImage.height, 255, 255, 255);
    }
    // The flag is raised before EnsureFontCacheTexture and lowered again, with the image released,
    // when that call fails, so a refused texture leaves neither behind.
    font->textureLost = 1;
    if (EnsureFontCacheTexture(font, async) != 0) {
        LogFail("テクスチャ文字キャッシュの作成に失敗しました\n");
        ReleaseBaseImage(&font->cacheImage);
        font->textureLost = 0;
        return false;
    }
    return true;
}

} // namespace

// Used by DumpFontHandle; any value outside the listed types gives "Null".
const char *FontTypeName(FontType type) {
    switch (type) {
    case DX_FONTTYPE_NORMAL:
        return "DX_FONTTYPE_NORMAL";
    case DX_FONTTYPE_EDGE:
        return "DX_FONTTYPE_EDGE";
    case DX_FONTTYPE_ANTIALIASING:
        return "DX_FONTTYPE_ANTIALIASING";
    case DX_FONTTYPE_ANTIALIASING_EDGE:
        return "DX_FONTTYPE_ANTIALIASING_EDGE";
    case DX_FONTTYPE_ANTIALIASING_4X4:
        return "DX_FONTTYPE_ANTIALIASING_4X4";
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4:
        return "DX_FONTTYPE_ANTIALIASING_EDGE_4X4";
    case DX_FONTTYPE_ANTIALIASING_8X8:
        return "DX_FONTTYPE_ANTIALIASING_8X8";
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8:
        return "DX_FONTTYPE_ANTIALIASING_EDGE_8X8";
    case DX_FONTTYPE_ANTIALIASING_16X16:
        return "DX_FONTTYPE_ANTIALIASING_16X16";
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16:
        return "DX_FONTTYPE_ANTIALIASING_EDGE_16X16";
    default:
        return "Null";
    }
}

// An out-of-range index gives 1, the same value as index 0.
int FontCharsetWindowsValue(int charset) {
    return charset >= 0 && charset < kFontCharsetCount ? kCharsets[charset].windowsCharset : 1;
}

// An out-of-range index gives kNoCodePage, which GetFontCharCodeFormat treats as having no code
// page.
uint16_t FontCharsetCodePage(int charset) {
    return charset >= 0 && charset < kFontCharsetCount ? kCharsets[charset].codePage : kNoCodePage;
}

// Doubles a texture from 8x8, growing the width when the height has caught up with it and the
// height otherwise, so the width leads. It stops once it has enough cells for cacheCharCount, or
// in automatic mode (count 0) once the area reaches screenPixels with at least 10 cells, or at
// kFontMaxCells, or when both limits are reached. For cell 24 and count 20 with large limits:
// 32x32 holds 1 cell, 64x64 holds 4, 128x64 holds 10, and 128x128 holds 25, so the result is 25
// cells at 128x128.
int ComputeFontTextureSize(int cellSize, int cacheCharCount, int widthLimit, int heightLimit, int screenPixels,
                           int *width, int *height) {
    int w = 8, h = 8;
    // A cell size of 0 or less counts no cells at all, so the loop grows the texture to both
    // limits and returns 0.
    const auto countCells = [&] { return cellSize > 0 ? (h / cellSize) * (w / cellSize) : 0; };
    int cells = countCells();
    while (cells < kFontMaxCells) {
        if (cacheCharCount > 0 && cells >= cacheCharCount) {
            break;
        }
        if (cacheCharCount == 0 && static_cast<int64_t>(w) * h >= screenPixels && cells >= 10) {
            break;
        }
        if (w < widthLimit) {
            if (h < heightLimit && h < w) {
                h *= 2;
            } else {
                w *= 2;
            }
        } else if (h < heightLimit) {
            h *= 2;
        } else {
            break;
        }
        cells = countCells();
    }
    *width = w;
    *height = h;
    // Doubling can overshoot kFontMaxCells, so the count is capped; width and height still
    // describe the larger texture.
    return std::min(cells, kFontMaxCells);
}

// An explicit count is used as given. Count 0 gives 327680 / cell² cells with a floor of 20, for
// example 320 for cell 32 and 20 for cell 128. Either result is capped at kFontMaxCells.
int ComputeFontMemoryCellCount(int cellSize, int cacheCharCount) {
    int count = cacheCharCount;
    if (count == 0) {
        count = cellSize > 0 ? static_cast<int>(327680 / (static_cast<int64_t>(cellSize) * cellSize)) : kFontMaxCells;
        count = std::max(count, 20);
    }
    return std::min(count, kFontMaxCells);
}

// Builds a (2e+1)-square 8-bit palette image with edge size e, for example 11x11 for e 5. All
// pixels are cleared and all palette entries are zero except entry 1, which is white. A filled
// circle of radius e is then drawn at its centre. It is only made for edge sizes above 4.
int MakeFontEdgeStamp(FontHandle *font) {
    const int e = static_cast<int>(font->edgeSize);
    if (CreateBaseImagePalette8(2 * e + 1, 2 * e + 1, &font->edgeStamp) != 0) {
        return -1;
    }
    std::memset(font->edgeStamp.format.palette, 0, sizeof(font->edgeStamp.format.palette));
    font->edgeStamp.format.palette[1] = 0x00FFFFFF;
    std::memset(font->edgeStamp.pixels, 0,
                static_cast<size_t>(font->edgeStamp.pitch) * static_cast<size_t>(font->edgeStamp.height));
    DrawFilledCircleToBaseImage(&font->edgeStamp, e, e, e);
    return 0;
}

int GetFontCreateSettings(FontCreateSettings *out) {
    *out = FontSystem.createSettings;
    return 0;
}

FontHandle *CheckFontHandle(DxHandleValue handle) {
    return reinterpret_cast<FontHandle *>(CheckHandle(kHandleTypeFont, handle));
}

// A per-handle format of 0 or more wins, then the font's code page, then the current default
// format; CreateFontHandleBody sets -1 to mean unset.
int GetFontCharCodeFormat(DxHandleValue handle) {
    FontHandle *font = CheckFontHandle(handle);
    if (font == nullptr) {
        return -1;
    }
    if (font->charCodeFormat >= 0) {
        return font->charCodeFormat;
    }
    if (font->metrics.codePage != kNoCodePage) {
        return font->metrics.codePage;
    }
    SetDefaultCharCodes();
    return CurrentCharCodeFormat;
}

// Rounds the cell size (with edges) up to a multiple of 8 and the height up to an even number,
// then raises the cell to at least the height. For example, an edge font with cell 20, height 21
// and edge 2 gives 24 and 25, which round to 24 and 26, so the cell becomes 26. Both values must
// fit the 16-bit metric fields.
int CreateFontToHandle(const FontCreateSettings *settings, FontHandle *font, int async) {
    FontMetricsBlock &m = font->metrics;
    // Sizes read from a font data file are bounded far lower than those a
    // caller asks for: the cache below is allocated from them.
    if (font->fromFontData && (m.cellSize > kFontDataMaxCellSize || m.height > kFontDataMaxCellSize)) {
        return LogFail("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    }
    int cellSize = m.cellSize;
    int height = m.height;
    if (FontTypeHasEdge(font->fontType)) {
        cellSize += 2 * static_cast<int>(font->edgeSize);
        height += 2 * static_cast<int>(font->edgeSize);
    }
    cellSize = (cellSize + 7) & ~7;
    height = (height + 1) & ~1;
    cellSize = std::max(cellSize, height);
    if (cellSize <= 0 || cellSize > 0xFFFF || height > 0xFFFF) {
        return LogFail("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    }
    // The metrics now hold the padded and rounded sizes, which every cache computation below uses.
    m.cellSize = static_cast<uint16_t>(cellSize);
    m.height = static_cast<uint16_t>(height);

    const bool antialiased = FontTypeIsAntialiased(font->fontType);
    // A texture cache is used only when hardware is in use and the settings do not forbid it;
    // 32-bit colour also requires antialiasing and no 16-bit request.
    font->useTexture = IsHardwareInUse() && settings->noTextureCache == 0 ? 1 : 0;
    font->cacheColourBits = font->useTexture && antialiased && settings->sixteenBitCache == 0 ? 32 : 16;
    font->cacheColourMode = settings->greyCacheColours;
    font->dirtyFlag = 0;
    std::memset(font->dirtyRect, 0, sizeof(font->dirtyRect));

    // A texture failure is not an error: the font falls back to the memory cache at 16 bits.
    if (font->useTexture && !CreateTextureCache(font, settings, async)) {
        font->useTexture = 0;
        font->cacheColourBits = 16;
    }
    if (!font->useTexture) {
        // DX_FONTTYPE_NORMAL stores 1 bit per pixel and every other type stores 8, in a single
        // column of count cells.
        const int bits = font->fontType == DX_FONTTYPE_NORMAL ? 1 : 8;
        const int count = ComputeFontMemoryCellCount(cellSize, settings->cacheCharCount);
        font->cacheWidth = cellSize;
        font->cacheHeight = count * cellSize;
        font->cellCapacity = count;
        font->cellsPerColumn = count;
        // Row pitch in whole bytes; for example, cell 26 at 1 bit gives (26 + 7) / 8 = 4 bytes.
        font->memCachePitch = (cellSize * bits + 7) / 8;
        const int64_t bytes = static_cast<int64_t>(font->memCachePitch) * font->cacheHeight;
        // Sizes above 0x7FFFFFFF bytes are refused instead of allocated.
        font->memCache = bytes <= 0x7FFFFFFF ? static_cast<uint8_t *>(DXCALLOC(static_cast<size_t>(bytes))) : nullptr;
        if (font->memCache == nullptr) {
            return LogFail("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
        }
    }
    // (cell + 4)² bytes, for example 900 for cell 26, clamped to the int32 range.
    const int64_t work = static_cast<int64_t>(cellSize + 4) * (cellSize + 4);
    font->workBufferSize = static_cast<int32_t>(std::min<int64_t>(work, 0x7FFFFFFF));
    font->workBuffer = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(font->workBufferSize)));
    if (font->workBuffer == nullptr) {
        ReleaseFontCache(font);
        return LogFail("フォントの作業用バッファの作成に失敗しました\n");
    }
    if (CreateFontCacheDib(font) != 0) {
        ReleaseFontCache(font);
        return -1;
    }
    // Reached only after every buffer and the DIB exist.
    ResetGlyphCache(font);
    return 0;
}

// Defaults a negative type to normal, size to 16, thickness to 6 and edge to 1. An out-of-range
// charset takes the current default index with no code page, and CreateGdiFontForHandle is told
// that the charset was defaulted. Returns 0 or -1; the caller deletes the handle on failure.
int CreateFontHandleBody(const FontCreateSettings *settings, DxHandleValue handle, const char16_t *faceName, int size,
                         int thickness, int fontType, int charset, int edgeSize, int italic, int async) {
    auto *font = reinterpret_cast<FontHandle *>(CheckHandleNoWait(kHandleTypeFont, handle));
    if (font == nullptr) {
        return -1;
    }
    if (fontType < 0) {
        fontType = DX_FONTTYPE_NORMAL;
    }
    size = size < 0 ? 16 : size;
    thickness = thickness < 0 ? 6 : thickness;
    edgeSize = edgeSize < 0 ? 1 : edgeSize;
    int charsetDefaulted = 0;
    uint16_t codePage;
    if (charset < 0 || charset >= kFontCharsetCount) {
        SetDefaultCharCodes();
        charset = GetCharSetIndex();
        codePage = kNoCodePage;
        charsetDefaulted = 1;
    } else {
        codePage = FontCharsetCodePage(charset);
    }
    // A synchronous call first waits for any async load still pending on this handle.
    if (!async) {
        WaitHandleAsyncLoad(handle);
    }
    auto type = static_cast<FontType>(fontType);
    // On 8-bit screens antialiased types are demoted to plain ones, keeping whether they have an
    // edge.
    if (ScreenColourBits() == 8 && FontTypeIsAntialiased(type)) {
        type = FontTypeHasEdge(type) ? DX_FONTTYPE_EDGE : DX_FONTTYPE_NORMAL;
    }
    // Clamped so that the 16-bit fields cannot wrap.
    font->metrics.size = static_cast<uint16_t>(std::min(size, 0xFFFF));
    font->metrics.thickness = static_cast<uint16_t>(std::min(thickness, 0xFFFF));
    font->metrics.italic = italic ? 1 : 0;
    font->metrics.charset = static_cast<uint16_t>(charset);
    font->metrics.codePage = codePage;
    font->fontType = type;
    // Types without an edge store 0, so the edge padding in CreateFontToHandle adds nothing and a
    // restore passes 0 back.
    font->edgeSize = FontTypeHasEdge(type) ? static_cast<uint32_t>(edgeSize) : 0;
    font->spacing = 0;
    font->lineSpacingSet = 0;
    font->lineSpacing = 0;
    font->charCodeFormat = -1;
    font->lostFlag = nullptr;
    font->fromFontData = 0;
    std::memset(font->faceName, 0, sizeof(font->faceName));
    if (faceName != nullptr) {
        // The buffer is zeroed first and at most kFontNameUnits-1 units are copied, so the name
        // always ends in a zero.
        WStrNCopyS(font->faceName, sizeof(font->faceName), faceName, kFontNameUnits - 1);
    }
    // RestoreFontHandles and InitializeFontHandles recreate fonts from this copy, not from
    // faceName.
    std::memcpy(font->requestedFaceName, font->faceName, sizeof(font->faceName));
    if (font->edgeSize > 4 && MakeFontEdgeStamp(font) != 0) {
        return -1;
    }
    if (CreateGdiFontForHandle(settings, font, charsetDefaulted) != 0) {
        return -1;
    }
    SetDefaultCharCodes();
    std::memset(font->faceNameInCode, 0, sizeof(font->faceNameInCode));
    ConvertStringCharCode(font->faceName, -1, kCharCodeUtf16LE, font->faceNameInCode, sizeof(font->faceNameInCode),
                          CurrentCharCodeFormat);
    // Only the platform font is released here; the handle itself is deleted by the caller.
    if (CreateFontToHandle(settings, font, async) != 0) {
        ReleaseGdiFont(font);
        return -1;
    }
    return 0;
}

// Reserves a handle (reusing handleToReuse unless it is -1) and returns it, or -1 with the handle
// deleted. In async mode the handle is returned before the font exists. The pack lambda runs once
// without a block to get the size for AllocAsyncLoadRequest, then again to write the fields, in
// the order FontCreateAsyncBody reads them.
int CreateFontHandleEx(const FontCreateSettings *settings, const char16_t *faceName, int size, int thickness,
                       int fontType, int charset, int edgeSize, int italic, DxHandleValue handleToReuse, int async) {
    WaitWhileInactive();
    const DxHandleValue handle = AddHandle(kHandleTypeFont, 0, handleToReuse);
    if (handle == -1) {
        return -1;
    }
    if (async) {
        const auto pack = [&](void *block) {
            int position = 0;
            PackAsyncBytes(block, &position, settings, sizeof(*settings));
            PackAsyncInt(block, &position, handle);
            PackAsyncWideString(block, &position, faceName);
            for (int value : {size, thickness, fontType, charset, edgeSize, italic}) {
                PackAsyncInt(block, &position, value);
            }
            return position;
        };
        AsyncLoadRequest *request = AllocAsyncLoadRequest(pack(nullptr));
        if (request != nullptr) {
            pack(request->parameters);
            request->body = FontCreateAsyncBody;
            if (AddAsyncLoadRequest(request) == 0) {
                BeginHandleAsyncLoad(handle, request->slot);
                return handle;
            }
            FreeAsyncLoadRequest(request);
        }
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    if (CreateFontHandleBody(settings, handle, faceName, size, thickness, fontType, charset, edgeSize, italic, 0) !=
        0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

// Takes the current global settings, with no italic, a fresh handle and the current async flag.
int CreateFontHandleW(const char16_t *faceName, int size, int thickness, int fontType, int charset, int edgeSize) {
    FontCreateSettings settings;
    GetFontCreateSettings(&settings);
    return CreateFontHandleEx(&settings, faceName, size, thickness, fontType, charset, edgeSize, 0, -1,
                              GetAsyncLoadFlag());
}

// Converts the name from the current character code format to UTF-16LE. The first call, with no
// destination, measures the bytes, and the zeroed buffer of bytes/2 + 1 units always ends in a
// terminator; for example, 10 bytes give 6 units.
int CreateFontHandle(const char *faceName, int size, int thickness, int fontType, int charset, int edgeSize) {
    if (faceName == nullptr) {
        return CreateFontHandleW(nullptr, size, thickness, fontType, charset, edgeSize);
    }
    SetDefaultCharCodes();
    const int bytes = ConvertStringCharCode(faceName, -1, CurrentCharCodeFormat, nullptr, SIZE_MAX, kCharCodeUtf16LE);
    if (bytes <= 0) {
        return -1;
    }
    std::vector<char16_t> wide(static_cast<size_t>(bytes) / 2 + 1, 0);
    ConvertStringCharCode(faceName, -1, CurrentCharCodeFormat, wide.data(), wide.size() * 2, kCharCodeUtf16LE);
    return CreateFontHandleW(wide.data(), size, thickness, fontType, charset, edgeSize);
}

// -1 in the cache graph fields tells TermFontHandleData that no graphs exist yet.
int InitFontHandleData(HandleHeader *block) {
    auto *font = reinterpret_cast<FontHandle *>(block);
    font->cacheGraph = -1;
    font->edgeCacheGraph = -1;
    font->platform = &font->platformData;
    return 0;
}

// Frees everything the creation steps made. The edge cache graph is deleted only when the main
// cache graph exists. Kerning pairs are freed only for fonts not read from a font data file, but
// the pointer is cleared either way. A registered lost flag is set to 1.
int TermFontHandleData(HandleHeader *block) {
    auto *font = reinterpret_cast<FontHandle *>(block);
    ReleaseFontPlatformData(font);
    DXFREE(font->memCache);
    font->memCache = nullptr;
    DXFREE(font->workBuffer);
    font->workBuffer = nullptr;
    if (font->cacheGraph != -1) {
        // The fields are cleared before DeleteGraph runs, so the font no longer refers to graphs
        // being deleted.
        const DxHandleValue cache = font->cacheGraph;
        const DxHandleValue edge = font->edgeCacheGraph;
        font->cacheGraph = -1;
        font->edgeCacheGraph = -1;
        DeleteGraph(cache);
        if (edge != -1) {
            DeleteGraph(edge);
        }
    }
    ReleaseBaseImage(&font->cacheImage);
    if (!font->fromFontData) {
        DXFREE(font->kerningPairs);
    }
    font->kerningPairs = nullptr;
    DXFREE(font->fontData);
    font->fontData = nullptr;
    ReleaseBaseImage(&font->edgeStamp);
    if (font->lostFlag != nullptr) {
        *font->lostFlag = 1;
    }
    return 0;
}

// Widens the ASCII type name, up to 39 characters, into UTF-16 so that the wide log format can
// print it.
int DumpFontHandle(HandleHeader *block) {
    auto *font = reinterpret_cast<FontHandle *>(block);
    char16_t typeName[40] = {};
    const char *name = FontTypeName(font->fontType);
    for (int i = 0; name[i] != 0 && i < 39; ++i) {
        typeName[i] = static_cast<char16_t>(name[i]);
    }
    if (font->fromFontData) {
        return PrintLogWide(u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                            font->header.handle, font->faceName, typeName, font->metrics.size, font->metrics.thickness,
                            font->metrics.height);
    }
    return PrintLogWide(u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                        font->header.handle, font->faceName, typeName, font->metrics.size, font->metrics.thickness,
                        font->metrics.height);
}

// Captures the default font's parameters from the live default handle if one exists, or from
// DefaultFont otherwise. It then deletes every font handle and, unless ending, recreates the
// default font synchronously. The recreated font uses the requested face name, not the resolved
// one.
int InitializeFontHandles(int ending) {
    WriteLogUtf8("フォントの初期化を行います\n");
    IncreaseLogIndent();
    char16_t face[kFontNameUnits] = {};
    int size = DefaultFont.size, thickness = DefaultFont.thickness, type = DefaultFont.fontType;
    int charset = DefaultFont.charset, edgeSize = DefaultFont.edgeSize, italic = DefaultFont.italic;
    std::memcpy(face, DefaultFont.faceName, sizeof(face));
    if (FontHandle *font = reinterpret_cast<FontHandle *>(GetHandleData(DefaultFontHandle));
        DefaultFontHandle > 0 && font != nullptr) {
        std::memcpy(face, font->requestedFaceName, sizeof(face));
        size = font->metrics.size;
        thickness = font->metrics.thickness;
        type = static_cast<int>(font->fontType);
        charset = font->metrics.charset;
        edgeSize = static_cast<int>(font->edgeSize);
        italic = font->metrics.italic;
    }
    DeleteAllHandlesOfType(kHandleTypeFont, nullptr);
    DefaultFontHandle = -1;
    if (!ending) {
        FontCreateSettings settings;
        GetFontCreateSettings(&settings);
        DefaultFontHandle =
            CreateFontHandleEx(&settings, face, size, thickness, type, charset, edgeSize, italic, -1, 0);
        if (DefaultFontHandle != -1) {
            SetHandleLostFlag(DefaultFontHandle, &DefaultFontHandle);
        }
    }
    DecreaseLogIndent();
    WriteLogUtf8("フォントの初期化は正常に終了しました\n");
    return 0;
}

int ResetFonts() {
    return InitializeFontHandles(0);
}

// Returns -1 when already started. Registers the font handle type with its init, term and dump
// callbacks. It stores the first unit of U+3000 (ideographic space), converted to the wide
// character format, as the default character.
int InitFontSystem() {
    if (FontSystem.started) {
        return -1;
    }
    FontSystem.started = 1;
    InitHandleType(kHandleTypeFont, sizeof(FontHandle), 256, InitFontHandleData, TermFontHandleData, DumpFontHandle,
                   u"Font");
    SetDefaultCharCodes();
    char16_t space[2] = {0x3000, 0};
    char16_t converted[4] = {};
    ConvertStringCharCode(space, -1, kCharCodeUtf16LE, converted, sizeof(converted), WideCharCodeFormat);
    FontSystem.defaultCharacter = converted[0];

    DefaultFontState &d = DefaultFont;
    // Values set before start-up are kept; after that, every SetEarly flag is cleared so that a
    // later start after TerminateFontSystem resets all the defaults.
    if (!d.faceNameSetEarly) {
        std::memset(d.faceName, 0, sizeof(d.faceName));
    }
    if (!d.fontTypeSetEarly) {
        d.fontType = DX_FONTTYPE_NORMAL;
    }
    if (!d.sizeSetEarly) {
        d.size = 16;
    }
    if (!d.thicknessSetEarly) {
        d.thickness = 6;
    }
    if (!d.charsetSetEarly) {
        d.charset = GetCharSetIndex();
        d.charsetChanged = 1;
    }
    if (!d.edgeSizeSetEarly) {
        d.edgeSize = 1;
    }
    if (!d.italicSetEarly) {
        d.italic = 0;
    }
    if (!d.spacingSetEarly) {
        d.spacing = 0;
    }
    if (!d.lineSpacingSetEarly) {
        d.lineSpacingSet = 0;
        d.lineSpacing = 0;
    }
    d.faceNameSetEarly = d.sizeSetEarly = d.thicknessSetEarly = d.fontTypeSetEarly = d.charsetSetEarly =
        d.edgeSizeSetEarly = d.italicSetEarly = d.spacingSetEarly = d.lineSpacingSetEarly = 0;
    // The glyph level tables are built before the first font is created just below.
    BuildGlyphLevelTables();
    InitializeFontHandles(0);
    return 0;
}

// Returns -1 when not started. Deletes every font without recreating any, unregisters the type,
// and deletes the built-in images only when the first one is a valid handle above zero.
int TerminateFontSystem() {
    if (!FontSystem.started) {
        return -1;
    }
    InitializeFontHandles(1);
    TermHandleType(kHandleTypeFont);
    DXFREE(DefaultFont.builtinImageFile);
    DefaultFont.builtinImageFile = nullptr;
    if (DefaultFont.builtinImages[0] > 0) {
        for (DxHandleValue &image : DefaultFont.builtinImages) {
            DeleteGraph(image);
            image = 0;
        }
    }
    DefaultFont.fallback = 0;
    DefaultFontHandle = -1;
    FontSystem.started = 0;
    return 0;
}

// Recreates every live font under its own handle value, from its creation parameters or from a
// copy of its font data. It then restores the spacing, the line spacing (only when one was set)
// and the character code format, and re-points DefaultFontHandle. A font that cannot be recreated
// stays deleted and is skipped.
int RestoreFontHandles() {
    if (!FontSystem.started) {
        return -1;
    }
    HandleTypeTable *table = GetHandleTypeTable(kHandleTypeFont);
    if (table == nullptr || !table->registered) {
        return 0;
    }
    FontCreateSettings settings;
    GetFontCreateSettings(&settings);
    const int lowest = table->lowestSlot;
    const int highest = table->highestSlot;
    for (int slot = lowest; slot <= highest; ++slot) {
        auto *font = reinterpret_cast<FontHandle *>(table->slots[slot]);
        if (font == nullptr) {
            continue;
        }
        const DxHandleValue handle = font->header.handle;
        const int edgeSize = static_cast<int>(font->edgeSize);
        const int spacing = font->spacing;
        const int lineSpacingSet = font->lineSpacingSet;
        const int lineSpacing = font->lineSpacing;
        const int charCode = font->charCodeFormat;
        const bool wasDefault = handle == DefaultFontHandle;
        DxHandleValue remade = -1;
        if (!font->fromFontData) {
            char16_t face[kFontNameUnits];
            std::memcpy(face, font->requestedFaceName, sizeof(face));
            const int size = font->metrics.size, charset = font->metrics.charset, italic = font->metrics.italic;
            const int thickness = font->metrics.thickness, type = static_cast<int>(font->fontType);
            DeleteHandle(handle, 0, 0);
            remade = CreateFontHandleEx(&settings, face, size, thickness, type, charset, edgeSize, italic, handle, 0);
        } else {
            const int size = font->fontFileSize;
            // A copy is needed because DeleteHandle runs TermFontHandleData, which frees fontData;
            // if the copy cannot be allocated, the font is left as it was.
            auto *copy = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(size)));
            if (copy == nullptr) {
                WriteLogUtf8("フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
                continue;
            }
            std::memcpy(copy, font->fontData, static_cast<size_t>(size));
            DeleteHandle(handle, 0, 0);
            remade = CreateFontHandleFromFontData(&settings, copy, size, edgeSize, handle, 0);
            DXFREE(copy);
        }
        // A recreation can fail; that slot then gets no restored settings.
        FontHandle *made = remade != -1 ? CheckFontHandle(remade) : nullptr;
        if (made == nullptr) {
            continue;
        }
        made->spacing = spacing;
        if (lineSpacingSet) {
            made->lineSpacingSet = 1;
            made->lineSpacing = lineSpacing;
        }
        made->charCodeFormat = charCode;
        if (wasDefault) {
            DefaultFontHandle = remade;
            SetHandleLostFlag(remade, &DefaultFontHandle);
        }
    }
    return 0;
}

// Puts this layer's entry points into the FontLayer table that the graphics code calls through.
void InstallFontLayer() {
    FontLayerCalls &f = FontLayer;
    f.InitFontSystem = InitFontSystem;
    f.TerminateFontSystem = TerminateFontSystem;
    f.RestoreFontHandles = RestoreFontHandles;
    f.GetDefaultFontSettings = GetDefaultFontSettings;
    f.GetDefaultFontSpacing = GetDefaultFontSpacing;
    f.SetDefaultFontSettings = SetDefaultFontSettings;
    f.SetDefaultFontSpacing = SetDefaultFontSpacing;
}
