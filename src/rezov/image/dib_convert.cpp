// Conversions between DIBs and BaseImage records, and DIB sections made from
// DIBs and image files.
#include <cstdlib>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/image/decoder_support.h"
#include "rezov/image/image_load.h"
#include "rezov/image/pixel_convert.h"

using namespace decoder_support;

namespace {

// Bytes of the DIB's pixels as its header describes them (compressed data by its stored size).
size_t DibSourceBytes(const BitmapInfoHeader &h) {
    // Run-length data has no fixed row layout, so the byte count stored in the header is taken as
    // the source size. Other data is sized as row bytes times the absolute height.
    if (h.compression == kDibRle8 || h.compression == kDibRle4) {
        return h.sizeImage;
    }
    // A negative row size yields 0. The height is widened to 64 bits before abs, so a height of
    // INT32_MIN stays positive.
    int64_t row = DibRowBytes(h.bitCount, h.width);
    int64_t height = std::abs(static_cast<int64_t>(h.height));
    return row < 0 ? 0 : static_cast<size_t>(row * height);
}

// Builds a zeroed header for a top-down section: the height is stored negated, so the first row in
// memory is the top row. Compression and colours stay zero unless the caller fills them.
BitmapInfo SectionHeader(int width, int height, int bitCount) {
    BitmapInfo info{};
    info.header.size = sizeof(BitmapInfoHeader);
    info.header.width = width;
    info.header.height = -height;
    info.header.planes = 1;
    info.header.bitCount = static_cast<uint16_t>(bitCount);
    return info;
}

} // namespace

DibSection *CreateDIBGraph(const BitmapInfo *header, const void *bits) {
    const BitmapInfoHeader &h = header->header;
    int height = h.height < 0 ? -h.height : h.height;
    // Sources of up to 8 bits become an 8-bit section with their colour table copied in. Deeper
    // sources become 24-bit, and the drawing step converts their pixels to that layout.
    BitmapInfo info = SectionHeader(h.width, height, h.bitCount <= 8 ? 8 : 24);
    if (h.bitCount <= 8) {
        std::memcpy(info.colors, header->colors, sizeof(info.colors));
    }
    // A height of INT32_MIN gets no section and takes the logged failure path.
    DibSection *section = h.height == INT32_MIN ? nullptr : CreateDibSection(&info);
    if (section == nullptr) {
        WriteLogUtf8("ＤＩＢの作成に失敗しました3\n");
        return nullptr;
    }
    // A drawing result of 0 means nothing was drawn, so the new section is deleted instead of
    // being returned unfilled.
    if (DrawDibToSection(section, header, bits, DibSourceBytes(h)) == 0) {
        DeleteDibSection(section);
        return nullptr;
    }
    return section;
}

DibSection *CreateDIBFromImageFile(const char16_t *path) {
    BitmapInfo *header = nullptr;
    void *bits = nullptr;
    // Asks the loader for DIB output from the file at path. Header and bits are the loader's
    // allocations and are freed here once the section has been drawn from them.
    if (LoadBaseImage(path, nullptr, 0, 0, 1, nullptr, &header, &bits) < 0) {
        return nullptr;
    }
    DibSection *section = CreateDIBGraph(header, bits);
    MemFree(bits);
    MemFree(header);
    return section;
}

DibSection *CreateDIBFromImageFileEntry(const char16_t *path) {
    return CreateDIBFromImageFile(path);
}

int ConvertDIBToBaseImage(const BitmapInfo *header, const void *bits, BaseImage *outImage) {
    // The record is zeroed first, so every -1 return leaves an empty image.
    std::memset(outImage, 0, sizeof(*outImage));
    const BitmapInfoHeader &h = header->header;
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || bits == nullptr) {
        return -1;
    }
    const int width = h.width;
    const int height = h.height < 0 ? -h.height : h.height;
    ColorFormat &format = outImage->format;
    const bool topDown = h.height < 0;
    const int bitCount = h.bitCount;
    bool direct = false;
    // Only top-down 16/24/32-bit data with bit-field masks or plain RGB is copied as is.
    // Bottom-up, paletted and other data take the section path below, which redraws it top-down at
    // 24 bits.
    if (topDown && (bitCount == 16 || bitCount == 24 || bitCount == 32)) {
        if (h.compression == kDibBitFields) {
            // Bit-field DIBs keep their channel masks in the first three colour entries.
            SetColorFormatFromMasks(&format, bitCount, header->colors[0], header->colors[1], header->colors[2], 0, 0, 0,
                                    0);
            FixColorFormatSpareMask(&format);
            direct = true;
        } else if (h.compression == kDibRgb) {
            // Uncompressed 32-bit input is refused instead of being converted.
            if (bitCount == 32) {
                return -1;
            }
            if (bitCount == 16) {
                SetColorFormatX1R5G5B5(&format);
            } else {
                SetColorFormatRGB8(&format);
            }
            direct = true;
        }
    }
    if (direct) {
        // The copy keeps the DIB's own row size as the image pitch. BlockSize rejects an
        // overflowing total or one above kMaxPixelBlock before anything is allocated.
        const int64_t pitch = DibRowBytes(bitCount, width);
        uint64_t bytes = 0;
        PixelBlock block;
        if (pitch < 0 || !BlockSize(static_cast<uint64_t>(pitch), static_cast<uint64_t>(height), 1, &bytes) ||
            !block.Allocate(bytes)) {
            WriteLogUtf8("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
            std::memset(outImage, 0, sizeof(*outImage));
            return -1;
        }
        std::memcpy(block.Get(), bits, static_cast<size_t>(bytes));
        FinishImage(outImage, width, height, pitch, &block);
        return 1;
    }

    BitmapInfo target = SectionHeader(width, height, 24);
    DibSection *section = CreateDibSection(&target);
    if (section == nullptr) {
        WriteLogUtf8("ＤＩＢの作成に失敗しました3\n");
        return -1;
    }
    int drawn = DrawDibToSection(section, header, bits, DibSourceBytes(h));
    PixelBlock block;
    const int64_t pitch = section->rowBytes;
    // The section's rowBytes becomes the pitch. Allocation is tried only when drawing succeeded,
    // so the log line marks an allocation failure alone.
    bool copied = drawn > 0 && block.Allocate(static_cast<uint64_t>(pitch) * height);
    if (copied) {
        std::memcpy(block.Get(), section->bits, static_cast<size_t>(pitch) * height);
    } else if (drawn > 0) {
        WriteLogUtf8("２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    }
    // The section is deleted on both outcomes, because its pixels have already been copied out
    // when the copy succeeded.
    DeleteDibSection(section);
    if (!copied) {
        return -1;
    }
    SetColorFormatRGB8(&format);
    FinishImage(outImage, width, height, pitch, &block);
    return 1;
}

int ConvertBaseImageToDIB(const BaseImage *image, BitmapInfo *outHeader, void **outBits) {
    // The header is cleared before validation, so a rejected image leaves no stale fields.
    std::memset(outHeader, 0, 44);
    const ColorFormat &f = image->format;
    if (image->width <= 0 || image->height <= 0 || image->pixels == nullptr || f.blockKind != 0) {
        return -1;
    }
    BitmapInfoHeader &h = outHeader->header;
    h.size = sizeof(BitmapInfoHeader);
    h.width = image->width;
    h.height = -image->height;
    h.planes = 1;
    const int width = image->width, height = image->height;
    // An 8-bit format without channels is taken as paletted and keeps 8 bits with its palette;
    // every other format is written as 24-bit RGB.
    const bool palette = f.bytesPerPixel == 1 && f.channelCount == 0;
    const int bytes = palette ? 1 : 3;
    h.bitCount = static_cast<uint16_t>(bytes * 8);
    h.compression = kDibRgb;
    // Rows are padded up to a multiple of 4 bytes: width 5 at 3 bytes gives (15 + 3) / 4 * 4 = 16.
    const int64_t row = (static_cast<int64_t>(width) * bytes + 3) / 4 * 4;
    if (palette) {
        std::memcpy(outHeader->colors, f.palette, sizeof(outHeader->colors));
    }
    const bool plainRgb = palette || (f.bytesPerPixel == 3 && f.channelCount == 0 && f.redMask == 0xFF0000 &&
                                      f.greenMask == 0xFF00 && f.blueMask == 0xFF);
    // When the layout already matches, nothing is copied. The result 0 tells the caller that
    // outBits is image->pixels itself, so the image must not be released while the bits are in
    // use.
    if (plainRgb && row == image->pitch) {
        *outBits = image->pixels;
        return 0;
    }
    PixelBlock block;
    uint64_t total = 0;
    if (!BlockSize(static_cast<uint64_t>(row), static_cast<uint64_t>(height), 1, &total) || !block.Allocate(total)) {
        return -1;
    }
    // With the same pixel layout but a different pitch, rows are copied one at a time and the
    // padding bytes are left as allocated.
    if (plainRgb) {
        for (int y = 0; y < height; y++) {
            std::memcpy(block.Get() + y * row, image->pixels + static_cast<int64_t>(y) * image->pitch,
                        static_cast<size_t>(width) * bytes);
        }
    } else {
        ColorFormat rgb{};
        SetColorFormatRGB8(&rgb);
        ImageRect rect{0, 0, width, height};
        // Other formats are converted over the whole image into 24-bit RGB at the padded row size.
        // On failure the block is freed by its destructor.
        if (ConvertImagePixels(block.Get(), static_cast<int>(row), &rgb, image->pixels, image->pitch, &f, nullptr, 0,
                               nullptr, &rect, 0, 0, 0, 0, 0, 0, 0) < 0) {
            return -1;
        }
    }
    *outBits = block.Release();
    // Result 1 means outBits is a new block that the caller owns.
    return 1;
}
