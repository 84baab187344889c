/*
 * Reads font data files into font handles. ReadFontDataIntoHandle checks the file's head and
 * decodes its LZ-coded header. It lays out the file, the header, a code table, a table of glyphs
 * beyond 16 bits and a glyph decode buffer in one zeroed block owned by the font record.
 * CreateFontFromFontDataBody fills a handle from that block and builds its platform and drawing
 * parts. CreateFontHandleFromFontData makes the handle and runs the body at once, or packs its
 * arguments for FontFromDataAsyncBody on the async loader.
 */
#include "rezov/font/font_data_file.h"

#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/base/char_code.h"
#include "rezov/base/memory.h"
#include "rezov/base/string_functions.h"
#include "rezov/file/archive_lz.h"
#include "rezov/font/font_handle.h"
#include "rezov/font/platform_font.h"
#include "rezov/window/message_pump.h"

// "FNTF", version 1, no glyphs; the description names the face "Builtin" with
// size and height 16 and cell 8, for the 8 x 16 built-in character images.
const uint8_t BuiltinFontData[] = {'F', 'N', 'T', 'F', 0x01, 0x00, 0x00, 0x00, // signature, version, unread
                                   0x4B, 0x00, 0x00, 0x00,                     // image area at the end of the file
                                   0x00, 0x00, 0x00, 0x00,                     // largest glyph image
                                   0x00, 0x00, 0x00, 0x00,                     // glyph count
                                   0x00, 0x00, 0x00, 0x00,                     // glyphs beyond the BMP
                                   // LZ head: 388 bytes decoded, 51 coded, escape 0xFE.
                                   0x84, 0x01, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00, 0xFE,
                                   // Face name, then 242 zero bytes copied from the last one.
                                   'B', 0x00, 'u', 0x00, 'i', 0x00, 'l', 0x00, 't', 0x00, 'i', 0x00, 'n', 0x00, 0xFE,
                                   0x74, 0x07, 0x00,
                                   // Metrics: thickness 6, size 16, height 16, compensation 0, italic 0,
                                   // cell 8, charset 0, no code page, ascent 13; then 112 zero bytes.
                                   0x06, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
                                   0xFF, 0xFF, 0x0D, 0x00, 0x00, 0x00, 0xFE, 0x64, 0x03, 0x00};
const int BuiltinFontDataSize = sizeof(BuiltinFontData);
// The array's length must equal the image-area offset in its head, so its image area is empty.
static_assert(sizeof(BuiltinFontData) == 0x4B);

namespace {

uint32_t LoadU32(const uint8_t *p) {
    // Little-endian; the top byte is widened before its shift so it cannot land in an int's sign
    // bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

size_t Align8(size_t value) {
    // Rounds up to a multiple of 8: 75 gives 80, and 80 stays 80.
    return (value + 7) & ~static_cast<size_t>(7);
}

void FontFromDataAsyncBody(AsyncLoadRequest *request) {
    int position = 0;
    // The parameters are unpacked in the order CreateFontHandleFromFontData packs them.
    const auto *settings =
        static_cast<const FontCreateSettings *>(UnpackAsyncBytes(request->parameters, &position, nullptr));
    FontCreateSettings copy;
    std::memcpy(&copy, settings, sizeof(copy));
    const DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    const auto *data = reinterpret_cast<const void *>(UnpackAsyncInt64(request->parameters, &position));
    const int size = UnpackAsyncInt(request->parameters, &position);
    const int edgeSize = UnpackAsyncInt(request->parameters, &position);
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    const int result = CreateFontFromFontDataBody(&copy, handle, data, size, edgeSize, 1);
    if (HandleHeader *block = GetHandleData(handle)) {
        block->asyncLoadResult = result;
    }
    EndHandleAsyncLoad(handle);
    if (result < 0) {
        DeleteHandle(handle, 0, 0);
    }
}

} // namespace

int ReadFontDataIntoHandle(FontHandle *font, const void *data, int size, int edgeSize) {
    const auto *file = static_cast<const uint8_t *>(data);
    // The head must be whole and start with the signature; only versions 0 and 1 are read.
    if (file == nullptr || size < kFontDataFileHeadSize || std::memcmp(file, "FNTF", 4) != 0) {
        return -1;
    }
    const int version = file[4] | file[5] << 8;
    if (version > 1) {
        return -1;
    }
    const uint32_t imageOffset = LoadU32(file + 8);
    const uint32_t largestGlyph = LoadU32(file + 12);
    const uint32_t glyphCount = LoadU32(file + 16);
    // The image offset must lie inside the file, and the largest glyph within
    // kFontDataMaxGlyphBytes.
    if (imageOffset > static_cast<uint32_t>(size) || largestGlyph > kFontDataMaxGlyphBytes) {
        return -1;
    }
    // The decode buffer only ever holds a coded glyph image of the image area.
    const int64_t imageAreaBytes = static_cast<int64_t>(size) - imageOffset;
    if (static_cast<int64_t>(largestGlyph) > imageAreaBytes * kLzMaximumExpansion) {
        return -1;
    }
    const size_t codedSize = static_cast<size_t>(size) - kFontDataFileHeadSize;
    // A first decode with no output measures the header; that measure may not exceed what
    // kLzMaximumExpansion allows for the coded bytes.
    const int64_t decodedSize = DecodeLz(file + kFontDataFileHeadSize, codedSize, nullptr, 0);
    if (decodedSize < 0 || decodedSize > static_cast<int64_t>(codedSize) * kLzMaximumExpansion) {
        return -1;
    }
    // Version 0 headers lack kFontDataVersion0Gap bytes, which are opened up below. The header
    // must still hold the fixed part and every glyph record.
    const int gap = version == 0 ? kFontDataVersion0Gap : 0;
    const int64_t headerSize = kFontDataFileHeadSize + decodedSize + gap;
    if (headerSize <
        kFontDataHeaderSize + static_cast<int64_t>(glyphCount) * static_cast<int64_t>(sizeof(GlyphRecord))) {
        return -1;
    }

    // Each part of the block starts on 8 bytes: file copy, header, 65536 code-table pointers, one
    // big-glyph pointer per glyph, then the decode buffer. A 75-byte file puts the header at 80. A
    // 420-byte header with 8-byte pointers then puts the table at 504 and the big-glyph table at
    // 504 + 524288 = 524792.
    const size_t headerAt = Align8(static_cast<size_t>(size));
    const size_t tableAt = headerAt + Align8(static_cast<size_t>(headerSize));
    const size_t bigAt = tableAt + 65536 * sizeof(GlyphRecord *);
    const size_t bufferAt = bigAt + Align8(glyphCount * sizeof(GlyphRecord *));
    const size_t total = bufferAt + largestGlyph;
    // The total must fit the int32 fontDataSize field.
    if (total > 0x7FFFFFFF) {
        return -1;
    }
    // Zeroed, so code-table entries without a glyph are null.
    auto *block = static_cast<uint8_t *>(DXCALLOC(total));
    if (block == nullptr) {
        return -1;
    }
    std::memcpy(block, file, static_cast<size_t>(size));
    uint8_t *header = block + headerAt;
    // The real decode must give exactly the measured size, or the block is freed.
    if (DecodeLz(file + kFontDataFileHeadSize, codedSize, header + kFontDataFileHeadSize,
                 static_cast<size_t>(decodedSize)) != decodedSize) {
        DXFREE(block);
        return -1;
    }
    // The decoded bytes start after the head, which is filled from the file here.
    std::memcpy(header, file, kFontDataFileHeadSize);
    if (version == 0) {
        // For version 0, everything from header offset 300 on moves up by the gap and the gap is
        // zeroed, so the reads below use the same offsets as for version 1.
        std::memmove(header + 300 + gap, header + 300, static_cast<size_t>(kFontDataFileHeadSize + decodedSize - 300));
        std::memset(header + 300, 0, static_cast<size_t>(gap));
    }
    const uint32_t kerningCount = LoadU32(header + 300);
    const int imageFormat = header[344];
    const int64_t directoryEnd =
        kFontDataHeaderSize + static_cast<int64_t>(glyphCount) * static_cast<int64_t>(sizeof(GlyphRecord));
    // The format indexes the three-entry tables below, and the kerning pairs must fit after the
    // glyph directory inside the header.
    if (imageFormat > 2 ||
        directoryEnd + static_cast<int64_t>(kerningCount) * static_cast<int64_t>(sizeof(KerningPair)) > headerSize) {
        DXFREE(block);
        return -1;
    }

    font->fromFontData = 1;
    font->fontData = block;
    font->fontDataSize = static_cast<int32_t>(total);
    font->fontFileSize = size;
    font->fontDataHeader = header;
    font->glyphDirectory = reinterpret_cast<GlyphRecord *>(header + kFontDataHeaderSize);
    font->glyphCount = static_cast<int32_t>(glyphCount);
    // The kerning pairs follow the glyph directory; a count of 0 gives null.
    font->kerningPairs = kerningCount != 0 ? reinterpret_cast<KerningPair *>(header + directoryEnd) : nullptr;
    font->glyphImages = block + imageOffset;
    font->glyphImagesSize = size - static_cast<int64_t>(imageOffset);
    font->glyphByCode = reinterpret_cast<GlyphRecord **>(block + tableAt);
    font->bigGlyphs = reinterpret_cast<GlyphRecord **>(block + bigAt);
    font->bigGlyphCount = 0;
    font->glyphDecodeBuffer = block + bufferAt;
    font->glyphDecodeBufferSize = static_cast<int32_t>(largestGlyph);

    const bool edge = edgeSize > 0;
    static constexpr int kBitsPerPixel[] = {0, 4, 8};
    static constexpr FontType kTypes[] = {DX_FONTTYPE_NORMAL, DX_FONTTYPE_ANTIALIASING_4X4,
                                          DX_FONTTYPE_ANTIALIASING_8X8};
    font->glyphImageFormat = kBitsPerPixel[imageFormat];
    // An edge size above 0 sets bit 0 of the type.
    font->fontType = kTypes[imageFormat] | (edge ? 1u : 0u);

    for (uint32_t i = 0; i < glyphCount; ++i) {
        GlyphRecord *record = &font->glyphDirectory[i];
        // Codes below 0x10000 index the code table, a later record with the same code replacing an
        // earlier one. Other codes go to the big-glyph table, which has one slot per glyph and so
        // cannot overflow.
        if (record->code < 0x10000) {
            font->glyphByCode[record->code] = record;
        } else {
            font->bigGlyphs[font->bigGlyphCount++] = record;
        }
    }

    std::memcpy(&font->metrics, header + 280, sizeof(FontMetricsBlock));
    font->edgeSize = static_cast<uint32_t>(edge ? edgeSize : 0);
    font->spacing = 0;
    font->lineSpacingSet = 0;
    font->lineSpacing = 0;
    font->charCodeFormat = -1;
    font->lostFlag = nullptr;
    std::memset(font->faceName, 0, sizeof(font->faceName));
    // One unit fewer than the field is copied onto the cleared name, so it keeps a zero at its
    // end.
    std::memcpy(font->faceName, header + kFontDataFileHeadSize, (kFontNameUnits - 1) * sizeof(char16_t));
    std::memcpy(font->requestedFaceName, font->faceName, sizeof(font->faceName));
    SetDefaultCharCodes();
    std::memset(font->faceNameInCode, 0, sizeof(font->faceNameInCode));
    ConvertStringCharCode(font->faceName, -1, kCharCodeUtf16LE, font->faceNameInCode, sizeof(font->faceNameInCode),
                          CurrentCharCodeFormat);
    return 0;
}

int CreateFontFromFontDataBody(const FontCreateSettings *settings, DxHandleValue handle, const void *data, int size,
                               int edgeSize, int async) {
    auto *font = reinterpret_cast<FontHandle *>(CheckHandleNoWait(kHandleTypeFont, handle));
    if (font == nullptr) {
        return -1;
    }
    if (!async) {
        // A synchronous call first waits for any background load still running on the handle.
        WaitHandleAsyncLoad(handle);
    }
    // A negative edge size is read as no edge.
    if (ReadFontDataIntoHandle(font, data, size, edgeSize < 0 ? 0 : edgeSize) != 0) {
        return -1;
    }
    // An edge stamp is made only for edges wider than 4. On any failure the platform font and the
    // block are released and the record's pointers into it cleared; deleting the handle is left to
    // the caller.
    if ((font->edgeSize > 4 && MakeFontEdgeStamp(font) != 0) || CreateGdiFontForHandle(settings, font, 0) != 0 ||
        CreateFontToHandle(settings, font, async) != 0) {
        ReleaseGdiFont(font);
        DXFREE(font->fontData);
        font->fontData = nullptr;
        font->fromFontData = 0;
        font->kerningPairs = nullptr;
        return -1;
    }
    return 0;
}

int CreateFontHandleFromFontData(const FontCreateSettings *settings, const void *data, int size, int edgeSize,
                                 DxHandleValue handleToReuse, int async) {
    WaitWhileInactive();
    const DxHandleValue handle = AddHandle(kHandleTypeFont, 0, handleToReuse);
    if (handle == -1) {
        return -1;
    }
    if (async) {
        // The arguments are packed twice: first with no buffer to count the bytes, then into the
        // request. Only the data pointer is packed, not the bytes, so the caller's data must stay
        // valid until the load has run.
        int bytes = 0;
        PackAsyncBytes(nullptr, &bytes, settings, sizeof(*settings));
        PackAsyncInt(nullptr, &bytes, handle);
        PackAsyncInt64(nullptr, &bytes, 0);
        PackAsyncInt(nullptr, &bytes, size);
        PackAsyncInt(nullptr, &bytes, edgeSize);
        AsyncLoadRequest *request = AllocAsyncLoadRequest(bytes);
        if (request != nullptr) {
            int position = 0;
            PackAsyncBytes(request->parameters, &position, settings, sizeof(*settings));
            PackAsyncInt(request->parameters, &position, handle);
            PackAsyncInt64(request->parameters, &position, reinterpret_cast<int64_t>(data));
            PackAsyncInt(request->parameters, &position, size);
            PackAsyncInt(request->parameters, &position, edgeSize);
            request->body = FontFromDataAsyncBody;
            if (AddAsyncLoadRequest(request) == 0) {
                BeginHandleAsyncLoad(handle, request->slot);
                return handle;
            }
            FreeAsyncLoadRequest(request);
        }
        // A request that cannot be made or queued deletes the new handle and gives -1.
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    if (CreateFontFromFontDataBody(settings, handle, data, size, edgeSize, 0) != 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}
