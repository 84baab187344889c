/*
 * Creates top-down 8- or 24-bit DIB sections and draws bitmaps into them. DrawDibToSection expands
 * RLE data with DecodeDibRle and reads source rows from the bottom when the height is positive. It
 * writes palette indices into an 8-bit section; for a 24-bit section it writes blue-green-red
 * bytes taken from the palette, copied from 24-bit rows, or scaled out of 16- or 32-bit pixels by
 * MaskField.
 */
#include "platform/dib_section.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The largest int32_t value, so row and image sizes fit the 32-bit header fields and rowBytes.
constexpr int64_t kMaxSectionBytes = 0x7FFFFFFF;

uint32_t LoadLE(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) {
        v = v << 8 | p[i];
    }
    return v;
}

// One mask field widened to 0..255.
struct MaskField {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;

    // Shift is the mask's lowest set bit and max spans the run of ones above it: 0x3E0 gives shift
    // 5 and five bits, so max is 31.
    explicit MaskField(uint32_t m) : mask(m) {
        if (m != 0) {
            shift = std::countr_zero(m);
            int bits = std::countr_one(m >> shift);
            max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        }
    }
    // Scales the field to 0..255: a five-bit value of 16 becomes 16*255/31 = 131. A zero mask
    // always reads 0.
    uint8_t Get(uint32_t pixel) const {
        if (max == 0) {
            return 0;
        }
        uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint8_t>(v > max ? 255 : v * 255 / max);
    }
};

bool PaletteSource(const BitmapInfoHeader &h) {
    return (h.compression == kDibRgb && (h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8)) ||
           (h.compression == kDibRle8 && h.bitCount == 8) || (h.compression == kDibRle4 && h.bitCount == 4);
}

bool DrawableSource(const BitmapInfoHeader &h) {
    if (PaletteSource(h)) {
        return true;
    }
    if (h.compression == kDibRgb) {
        return h.bitCount == 16 || h.bitCount == 24 || h.bitCount == 32;
    }
    return h.compression == kDibBitFields && (h.bitCount == 16 || h.bitCount == 32);
}

// The index of pixel x of a stored palette row.
uint8_t IndexAt(const uint8_t *row, int bitCount, int x) {
    // Bits are packed most significant first: at 1 bit, x = 10 is bit 5 of row[1]; at 4 bits, an
    // even x takes the high nibble.
    switch (bitCount) {
    case 1:
        return row[x >> 3] >> (7 - (x & 7)) & 1;
    case 4:
        return (x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
        return row[x];
    }
}

} // namespace

// Rows are padded to 32 bits: 24 bits at width 5 gives (120+31)/32*4 = 16 bytes.
int64_t DibRowBytes(int bitCount, int64_t width) {
    if (width < 0 || bitCount < 0) {
        return -1;
    }
    int64_t bytes = (static_cast<int64_t>(bitCount) * width + 31) / 32 * 4;
    return bytes > kMaxSectionBytes ? -1 : bytes;
}

DibSection *CreateDibSection(const BitmapInfo *info) {
    const BitmapInfoHeader &h = info->header;
    // INT32_MIN is refused because negating it does not fit int32_t.
    if ((h.bitCount != 8 && h.bitCount != 24) || h.compression != kDibRgb || h.width <= 0 || h.height == 0 ||
        h.height == INT32_MIN) {
        return nullptr;
    }
    int64_t height = h.height < 0 ? -static_cast<int64_t>(h.height) : h.height;
    int64_t rowBytes = DibRowBytes(h.bitCount, h.width);
    // The whole image is capped too, so it fits sizeImage and the calloc count.
    if (rowBytes < 0 || rowBytes * height > kMaxSectionBytes) {
        return nullptr;
    }
    auto *section = new (std::nothrow) DibSection{};
    if (section == nullptr) {
        return nullptr;
    }
    section->bits = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(rowBytes * height), 1));
    if (section->bits == nullptr) {
        delete section;
        return nullptr;
    }
    section->info.header = h;
    section->info.header.size = sizeof(BitmapInfoHeader);
    section->info.header.height = static_cast<int32_t>(-height);
    section->info.header.sizeImage = static_cast<uint32_t>(rowBytes * height);
    if (h.bitCount == 8) {
        // Only an 8-bit section keeps the palette; in a 24-bit section colors stays zeroed.
        std::memcpy(section->info.colors, info->colors, sizeof(info->colors));
    }
    section->rowBytes = static_cast<int32_t>(rowBytes);
    return section;
}

void DeleteDibSection(DibSection *section) {
    if (section != nullptr) {
        std::free(section->bits);
        delete section;
    }
}

// Decodes RLE8 or RLE4 into one index byte per pixel, with rows pitch apart. Pixels past width are
// counted but not stored. Decoding stops at end of image, after height lines, or when fewer than
// two bytes remain.
void DecodeDibRle(const uint8_t *data, size_t size, bool rle4, int width, int height, bool bottomUp, uint8_t *out,
                  int64_t pitch) {
    int64_t x = 0;
    int64_t line = 0; // lines decoded so far, in the order the data stores them
    size_t i = 0;
    auto put = [&](uint8_t value) {
        if (x >= 0 && x < width) {
            int64_t row = bottomUp ? height - 1 - line : line;
            out[row * pitch + x] = value;
        }
        x++;
    };
    while (line < height && i + 2 <= size) {
        uint8_t count = data[i];
        uint8_t value = data[i + 1];
        i += 2;
        if (count != 0) {
            // An encoded run; in RLE4 it alternates high and low nibble, so count 5 with value
            // 0x12 gives 1 2 1 2 1.
            for (int k = 0; k < count && x < width; k++) {
                put(rle4 ? ((k & 1) != 0 ? value & 0x0F : value >> 4) : value);
            }
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            line++;
        } else if (value == 1) { // end of image
            break;
        } else if (value == 2) { // move right and on
            if (i + 2 > size) {
                break;
            }
            // Delta: moves data[i] columns right and data[i+1] lines down, leaving skipped pixels
            // as they were.
            x += data[i];
            line += data[i + 1];
            i += 2;
        } else { // literal run, padded to whole 16-bit words
            // RLE4 packs two pixels per byte, so 5 pixels take 3 bytes, padded to 4; the count is
            // clamped to the bytes left.
            size_t bytes = rle4 ? (value + 1u) / 2 : value;
            if (bytes > size - i) {
                bytes = size - i;
            }
            for (int k = 0; k < value && x < width; k++) {
                size_t at = i + (rle4 ? static_cast<size_t>(k) / 2 : static_cast<size_t>(k));
                if (at >= i + bytes) {
                    break;
                }
                put(rle4 ? ((k & 1) != 0 ? data[at] & 0x0F : data[at] >> 4) : data[at]);
            }
            i += (bytes + 1) & ~static_cast<size_t>(1);
        }
    }
}

// Returns the number of section rows written, or 0 when the source cannot be drawn or its data is
// too short.
int DrawDibToSection(DibSection *section, const BitmapInfo *source, const void *bits, size_t bitsBytes) {
    const BitmapInfoHeader &h = source->header;
    if (section == nullptr || bits == nullptr || !DrawableSource(h) || h.width <= 0 || h.height == 0 ||
        h.height == INT32_MIN) {
        return 0;
    }
    bool toIndex = section->info.header.bitCount == 8;
    if (toIndex && !PaletteSource(h)) {
        return 0;
    }
    const auto *src = static_cast<const uint8_t *>(bits);
    int width = h.width;
    int height = h.height < 0 ? -h.height : h.height;
    bool bottomUp = h.height > 0;

    // Compressed sources are expanded to one index byte per pixel first.
    std::vector<uint8_t> expanded;
    int bitCount = h.bitCount;
    int64_t rowBytes = DibRowBytes(bitCount, width);
    if (h.compression == kDibRle8 || h.compression == kDibRle4) {
        if (rowBytes < 0 || static_cast<uint64_t>(width) * height > static_cast<uint64_t>(kMaxSectionBytes)) {
            return 0;
        }
        try {
            expanded.assign(static_cast<size_t>(width) * height, 0);
        } catch (const std::bad_alloc &) {
            return 0;
        }
        DecodeDibRle(src, bitsBytes, h.compression == kDibRle4, width, height, false, expanded.data(), width);
        // DecodeDibRle stored the data's rows in data order; keep the source's orientation.
        src = expanded.data();
        // From here the expanded buffer reads as an uncompressed 8-bit source with unpadded rows
        // width bytes apart.
        bitCount = 8;
        rowBytes = width;
    } else if (rowBytes < 0 || static_cast<uint64_t>(rowBytes) * height > bitsBytes) {
        return 0;
    }

    // Without bitfields, 16-bit pixels are read as 5-5-5 and 32-bit pixels as 8-8-8.
    uint32_t redMask = 0x7C00, greenMask = 0x3E0, blueMask = 0x1F;
    if (bitCount == 32) {
        redMask = 0xFF0000;
        greenMask = 0xFF00;
        blueMask = 0xFF;
    }
    if (h.compression == kDibBitFields) {
        redMask = source->colors[0];
        greenMask = source->colors[1];
        blueMask = source->colors[2];
    }
    MaskField red(redMask), green(greenMask), blue(blueMask);

    int sectionHeight = -section->info.header.height;
    // Only the overlap is drawn: a larger source is clipped, and a smaller one leaves the rest of
    // the section untouched.
    int rows = height < sectionHeight ? height : sectionHeight;
    int columns = width < section->info.header.width ? width : section->info.header.width;
    for (int y = 0; y < rows; y++) {
        int64_t stored = bottomUp ? height - 1 - y : y;
        const uint8_t *in = src + stored * rowBytes;
        uint8_t *out = section->bits + static_cast<int64_t>(y) * section->rowBytes;
        for (int x = 0; x < columns; x++) {
            if (toIndex) {
                out[x] = IndexAt(in, bitCount, x);
                continue;
            }
            uint8_t *pixel = out + x * 3;
            // Palette entries hold blue in the low byte, then green, then red, and the section
            // pixel takes that same byte order.
            if (bitCount <= 8) {
                uint32_t entry = source->colors[IndexAt(in, bitCount, x)];
                pixel[0] = static_cast<uint8_t>(entry);
                pixel[1] = static_cast<uint8_t>(entry >> 8);
                pixel[2] = static_cast<uint8_t>(entry >> 16);
            } else if (bitCount == 24) {
                std::memcpy(pixel, in + x * 3, 3);
            } else {
                int bytes = bitCount / 8;
                uint32_t v = LoadLE(in + x * bytes, bytes);
                pixel[0] = blue.Get(v);
                pixel[1] = green.Get(v);
                pixel[2] = red.Get(v);
            }
        }
    }
    return rows;
}
