// Windows bitmap files: palette, RLE, 16/24/32-bit and bit-field layouts;
// whatever has no direct layout is drawn into 24 bits by the DIB stand-in.
#include <cstdlib>
#include <cstring>

#include "platform/dib_section.h"
#include "rezov/base/log.h"
#include "rezov/image/decoder_support.h"
#include "rezov/image/image_decoders.h"

using namespace decoder_support;

namespace {

// The palette of the header as 8-bit palette entries with alpha 0.
void SetPaletteFromHeader(ColorFormat *format, const BitmapInfo &info, int entries) {
    for (int i = 0; i < 256; i++) {
        // Entries past the count are zeroed and the top byte of each colour is masked off, so
        // every entry has alpha 0.
        format->palette[i] = i < entries ? info.colors[i] & 0x00FFFFFF : 0;
    }
}

// Copies height rows of rowBytes into a new block in top-down order.
bool CopyRowsTopDown(const uint8_t *rows, int64_t rowBytes, int height, bool bottomUp, PixelBlock *out) {
    // The block holds exactly height rows of rowBytes, so the caller's pitch is rowBytes.
    if (!out->Allocate(static_cast<uint64_t>(rowBytes) * height)) {
        return false;
    }
    for (int y = 0; y < height; y++) {
        // Bottom-up files store the last row first: with height 3, output row 0 comes from stored
        // row 2.
        int64_t stored = bottomUp ? height - 1 - y : y;
        std::memcpy(out->Get() + y * rowBytes, rows + stored * rowBytes, static_cast<size_t>(rowBytes));
    }
    return true;
}

// The layouts that bit fields map to directly, or false.
bool DirectBitFieldLayout(int bits, uint32_t red, uint32_t green, uint32_t blue, ColorFormat *format) {
    // A 32-bit file with red in the top byte becomes a mask layout without alpha; red in the third
    // byte maps to XRGB8.
    if (bits == 32 && red == 0xFF000000 && green == 0xFF0000 && blue == 0xFF00) {
        SetColorFormatFromMasks(format, 32, red, green, blue, 0, 0, 0, 0);
        return true;
    }
    if (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
        SetColorFormatXRGB8(format);
        return true;
    }
    if (bits == 16 && red == 0xF800 && green == 0x7E0 && blue == 0x1F) {
        SetColorFormatR5G6B5(format);
        return true;
    }
    if (bits == 16 && red == 0x7C00 && green == 0x3E0 && blue == 0x1F) {
        SetColorFormatX1R5G5B5(format);
        return true;
    }
    return false;
}

// Draws the DIB into a 24-bit section and copies its rows out.
int DecodeThroughDibSection(const BitmapInfo &info, const uint8_t *pixels, size_t pixelBytes, int width, int height,
                            BaseImage *image, int infoOnly) {
    // Both paths end as 24-bit RGB8, whatever the file's own layout.
    SetColorFormatRGB8(&image->format);
    if (infoOnly) {
        FinishImage(image, width, height, 0, nullptr);
        return 0;
    }
    BitmapInfo target{};
    target.header.size = sizeof(BitmapInfoHeader);
    target.header.width = width;
    // A negative height asks for a top-down section, which is why its rows are copied unflipped
    // below.
    target.header.height = -height;
    target.header.planes = 1;
    target.header.bitCount = 24;
    DibSection *section = CreateDibSection(&target);
    if (section == nullptr) {
        WriteLogUtf8("ＤＩＢの作成に失敗しました3\n");
        return -1;
    }
    // A result of 0 or less means nothing was drawn, and then no block is allocated.
    int drawn = DrawDibToSection(section, &info, pixels, pixelBytes);
    PixelBlock block;
    bool copied = drawn > 0 && CopyRowsTopDown(section->bits, section->rowBytes, height, false, &block);
    int64_t pitch = section->rowBytes;
    // The section is deleted before either outcome is acted on, so it is freed on success and
    // failure alike.
    DeleteDibSection(section);
    // Only a failed copy after a successful draw is logged; a failed draw returns -1 silently.
    if (drawn > 0 && !copied) {
        WriteLogUtf8("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    }
    if (!copied) {
        return -1;
    }
    FinishImage(image, width, height, pitch, &block);
    return 0;
}

} // namespace

int DecodeBmpImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly) {
    ByteReader in(data, size);
    // The 14-byte file header must begin with BM; its bytes 10-13 give the offset of the pixel
    // data.
    const uint8_t *fileHeader = in.Take(14);
    if (fileHeader == nullptr || fileHeader[0] != 'B' || fileHeader[1] != 'M') {
        return -1;
    }
    uint32_t dataOffset = U32LE(fileHeader + 10);
    // The 40-byte header and the first bit-field mask (the masks sit at the
    // same offsets whatever the header size).
    BitmapInfo info{};
    // The 44 bytes are the 40-byte header plus colors[0], which bit-field files use as the red
    // mask.
    if (!in.Read(&info, 44)) {
        return -1;
    }
    const BitmapInfoHeader &h = info.header;
    const int bits = h.bitCount;
    const uint32_t comp = h.compression;
    // INT32_MIN is rejected because std::abs could not negate it.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) {
        return -1;
    }
    const int width = h.width;
    const int height = std::abs(h.height);
    const bool bottomUp = h.height > 0;
    if (bits <= 8) {
        // 2^bits palette entries follow the header, whatever the colours-used
        // field says; bytes past the end of the file read as zero.
        uint64_t paletteAt = 14 + static_cast<uint64_t>(h.size > 40 ? h.size : 40);
        // For 4 bits, 16 entries (64 bytes) are wanted; a palette cut short by the end of the file
        // leaves the rest zero.
        size_t want = (size_t{1} << bits) * 4;
        size_t have = paletteAt < size ? size - static_cast<size_t>(paletteAt) : 0;
        std::memset(info.colors, 0, sizeof(info.colors));
        std::memcpy(info.colors, data + (have != 0 ? paletteAt : 0), have < want ? have : want);
    } else if (comp == kDibBitFields && !in.Read(reinterpret_cast<uint8_t *>(&info) + 44, 8)) {
        return -1;
    }

    const uint8_t *pixels = nullptr;
    size_t pixelBytes = 0;
    // With infoOnly the pixel data is never located, so the data offset is not checked against the
    // size.
    if (!infoOnly) {
        if (dataOffset > size) {
            return -1;
        }
        pixels = data + dataOffset;
        pixelBytes = size - dataOffset;
    }
    const int64_t fileRow = DibRowBytes(bits, width);
    uint64_t fileBytes = 0;
    // fileBytes is what the uncompressed rows need in the file; a negative row size or a BlockSize
    // failure rejects the file.
    if (fileRow < 0 || !BlockSize(static_cast<uint64_t>(fileRow), static_cast<uint64_t>(height), 1, &fileBytes)) {
        return -1;
    }
    ColorFormat &format = image->format;

    if ((comp == kDibRle8 && bits == 8) || (comp == kDibRle4 && bits == 4)) {
        // The output is one byte per pixel with rows padded to 4 bytes: width 10 gives a 12-byte
        // pitch.
        const int64_t pitch = (static_cast<int64_t>(width) + 3) / 4 * 4;
        uint64_t bytes = 0;
        if (!BlockSize(static_cast<uint64_t>(pitch), static_cast<uint64_t>(height), 1, &bytes)) {
            return -1;
        }
        SetColorFormatIndexed8(&format);
        SetPaletteFromHeader(&format, info, 1 << bits);
        if (infoOnly) {
            FinishImage(image, width, height, pitch, nullptr);
            return 0;
        }
        PixelBlock block(bytes, true);
        if (!block) {
            return -1;
        }
        // RLE data is shorter than its expanded rows, so fileBytes is not compared here; the
        // decoder gets whatever bytes follow the offset.
        DecodeDibRle(pixels, pixelBytes, comp == kDibRle4, width, height, bottomUp, block.Get(), pitch);
        FinishImage(image, width, height, pitch, &block);
        return 0;
    }

    if (comp == kDibRgb && (bits == 1 || bits == 4)) {
        const int64_t pitch = (static_cast<int64_t>(width) + 3) / 4 * 4;
        uint64_t bytes = 0;
        if (!BlockSize(static_cast<uint64_t>(pitch), static_cast<uint64_t>(height), 1, &bytes)) {
            return -1;
        }
        SetColorFormatIndexed8(&format);
        // This is set before SetPaletteFromHeader, which writes only palette entries; a 1-bit file
        // still gets a maximum index of 15.
        format.paletteMaxIndex = 15;
        SetPaletteFromHeader(&format, info, 1 << bits);
        if (infoOnly) {
            FinishImage(image, width, height, pitch, nullptr);
            return 0;
        }
        PixelBlock block;
        // Uncompressed files must hold every row in full, otherwise they are rejected.
        if (fileBytes > pixelBytes || !block.Allocate(bytes)) {
            return -1;
        }
        for (int y = 0; y < height; y++) {
            const uint8_t *in = pixels + (bottomUp ? height - 1 - y : y) * fileRow;
            uint8_t *out = block.Get() + y * pitch;
            std::memset(out, 0, static_cast<size_t>(pitch));
            for (int x = 0; x < width; x++) {
                // 1-bit pixels are read from the high bit down, so x 9 is bit 6 of byte 1; 4-bit
                // pixels take the high nibble at even x, so x 3 is the low nibble of byte 1.
                out[x] =
                    bits == 1 ? in[x >> 3] >> (7 - (x & 7)) & 1 : ((x & 1) != 0 ? in[x >> 1] & 0x0F : in[x >> 1] >> 4);
            }
        }
        FinishImage(image, width, height, pitch, &block);
        return 0;
    }

    bool direct = false;
    if (comp == kDibRgb) {
        direct = true;
        switch (bits) {
        case 8:
            SetColorFormatIndexed8(&format);
            SetPaletteFromHeader(&format, info, 256);
            break;
        case 16:
            // Plain 16-bit files are read as 5-5-5 with the top bit unused; 32-bit ones are read
            // as ARGB8, not XRGB8.
            SetColorFormatX1R5G5B5(&format);
            break;
        case 24:
            SetColorFormatRGB8(&format);
            break;
        case 32:
            SetColorFormatARGB8(&format);
            break;
        default:
            // Any other depth with plain RGB compression is drawn through the DIB section.
            direct = false;
            break;
        }
    } else if (comp == kDibBitFields) {
        // Only masks whose layout has the file's own pixel size are taken as they are.
        direct = DirectBitFieldLayout(bits, info.colors[0], info.colors[1], info.colors[2], &format);
    }
    if (!direct) {
        // Also reached for other compression codes, and for RLE whose bit depth does not match.
        return DecodeThroughDibSection(info, pixels, pixelBytes, width, height, image, infoOnly);
    }
    if (infoOnly) {
        // Direct layouts keep the file's own row stride as the pitch, with no repacking.
        FinishImage(image, width, height, fileRow, nullptr);
        return 0;
    }
    PixelBlock block;
    if (fileBytes > pixelBytes || !CopyRowsTopDown(pixels, fileRow, height, bottomUp, &block)) {
        return -1;
    }
    FinishImage(image, width, height, fileRow, &block);
    return 0;
}

int LoadBmpImage(LoaderStream *stream, BaseImage *image, int infoOnly) {
    return DecodeWholeStream(stream, image, infoOnly, DecodeBmpImage);
}
