// DXT1-DXT5 block decoding into 32-bit ARGB.
#include "rezov/image/block_compress.h"

#include <algorithm>
#include <limits>

#include "rezov/base/memory.h"
#include "rezov/image/pixel_io.h"

using namespace pixel_io;

namespace {

struct Rgb {
    uint32_t r, g, b;
};

// Widens 5- and 6-bit fields to 0..255 by scaling with 255/31 or 255/63 and rounding down: a 5-bit
// 31 gives 255 and 16 gives 131; a 6-bit 32 gives 129.
Rgb Expand565(uint32_t c) {
    return {(c >> 11 & 31) * 255 / 31, (c >> 5 & 63) * 255 / 63, (c & 31) * 255 / 31};
}

uint32_t Argb(uint32_t a, const Rgb &c) {
    return a << 24 | c.r << 16 | c.g << 8 | c.b;
}

// The four colours of a colour block. DXT1 blocks with c0 <= c1 have a
// three-colour table whose last entry is the average with alpha 0.
void ColourTable(const uint8_t *block, bool dxt1, uint32_t table[4]) {
    // The table kind depends on the raw 16-bit endpoints, not the expanded colours.
    uint32_t raw0 = Load16(block), raw1 = Load16(block + 2);
    Rgb c0 = Expand565(raw0), c1 = Expand565(raw1);
    table[0] = Argb(255, c0);
    table[1] = Argb(255, c1);
    if (!dxt1 || raw0 > raw1) {
        // Thirds between the endpoints: with c0 red 255 and c1 red 0, entry 2 gets red 170 and
        // entry 3 gets red 85.
        table[2] = Argb(255, {(2 * c0.r + c1.r) / 3, (2 * c0.g + c1.g) / 3, (2 * c0.b + c1.b) / 3});
        table[3] = Argb(255, {(c0.r + 2 * c1.r) / 3, (c0.g + 2 * c1.g) / 3, (c0.b + 2 * c1.b) / 3});
    } else {
        // With c0 red 255 and c1 red 0 the midpoint is 127; entry 3 reuses it with alpha 0, so
        // those pixels come out transparent.
        Rgb mid = {(c0.r + c1.r) / 2, (c0.g + c1.g) / 2, (c0.b + c1.b) / 2};
        table[2] = Argb(255, mid);
        table[3] = Argb(0, mid);
    }
}

// The eight alpha values of an interpolated alpha block.
void AlphaTable(uint32_t a0, uint32_t a1, uint32_t table[8]) {
    table[0] = a0;
    table[1] = a1;
    // With a0 > a1 there are six interpolated steps: a0 255 and a1 0 give 218, 182, 145, 109, 72,
    // 36.
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; k++) {
            table[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
        }
    } else {
        // Otherwise there are four steps, then a fixed 0 and 255 in entries 6 and 7: a0 0 and a1
        // 255 give 51, 102, 153, 204.
        for (uint32_t k = 2; k < 6; k++) {
            table[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        }
        table[6] = 0;
        table[7] = 255;
    }
}

uint64_t Load48(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 5; i >= 0; i--) {
        v = v << 8 | p[i];
    }
    return v;
}

// Undoes premultiplied alpha: c x 255 / a, at most 255. Alpha 0 gives black
// when clearZero is set and leaves the colour otherwise.
uint32_t Unpremultiply(uint32_t argb, bool clearZero) {
    uint32_t a = argb >> 24;
    if (a == 0) {
        return clearZero ? 0 : argb;
    }
    // Each channel is scaled by 255/a and capped: alpha 128 turns 64 into 127, and 200 into 255
    // rather than 398.
    auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, c * 255 / a); };
    return a << 24 | channel(argb >> 16 & 0xFF) << 16 | channel(argb >> 8 & 0xFF) << 8 | channel(argb & 0xFF);
}

// Decodes one block into 16 ARGB values, pixel (x, y) at 4y + x.
void DecodeBlock(int kind, const uint8_t *block, uint32_t out[16]) {
    uint32_t colours[4];
    // A DXT1 block is the 8-byte colour block alone; the other kinds put 8 bytes of alpha before
    // it.
    const uint8_t *colourBlock = kind == 1 ? block : block + 8;
    ColourTable(colourBlock, kind == 1, colours);
    // There are sixteen 2-bit table indices, and pixel i is in bits 2i and 2i+1.
    uint32_t indices = Load32(colourBlock + 4);
    for (int i = 0; i < 16; i++) {
        out[i] = colours[indices >> (2 * i) & 3];
    }
    if (kind == 2 || kind == 3) {
        // Explicit alpha: pixel i takes nibble i, and multiplying by 17 maps 15 to 255 and 8 to
        // 136, replacing the table's alpha.
        uint64_t nibbles = static_cast<uint64_t>(Load32(block)) | static_cast<uint64_t>(Load32(block + 4)) << 32;
        for (int i = 0; i < 16; i++) {
            uint32_t alpha = static_cast<uint32_t>(nibbles >> (4 * i) & 15) * 17;
            out[i] = (out[i] & 0xFFFFFF) | alpha << 24;
        }
    } else if (kind == 4 || kind == 5) {
        uint32_t alphas[8];
        AlphaTable(block[0], block[1], alphas);
        uint64_t bits = Load48(block + 2);
        for (int i = 0; i < 16; i++) {
            out[i] = (out[i] & 0xFFFFFF) | alphas[bits >> (3 * i) & 7] << 24;
        }
    }
    // Kinds 2 and 4 hold premultiplied colour; only kind 2 turns fully transparent pixels into
    // all-zero values.
    if (kind == 2 || kind == 4) {
        for (int i = 0; i < 16; i++) {
            out[i] = Unpremultiply(out[i], kind == 2);
        }
    }
}

} // namespace

int DecompressBaseImage(BaseImage *image, int releaseOld) {
    int kind = image->format.blockKind;
    if (kind == 0) {
        return 0;
    }
    if (kind > 5 || image->width <= 0 || image->height <= 0 || image->pixels == nullptr) {
        return -1;
    }
    // Output covers whole 4 x 4 blocks: width 10 and height 6 give 3 blocks across and 2 down, so
    // rows are 48 bytes and a face 384 bytes.
    int64_t across = (static_cast<int64_t>(image->width) + 3) / 4;
    int64_t down = (static_cast<int64_t>(image->height) + 3) / 4;
    int64_t images = image->imageCount == 6 ? 6 : 1; // a count of 0 or 1 is one image
    int64_t pitch = across * 16;
    // The source stride between faces includes every mip level, but only the first level of each
    // face is decoded.
    int64_t faceBytes = GetBlockImageFaceSize(kind, image->width, image->height, image->mipCount);
    int64_t imageBytes = pitch * down * 4;
    // Rejects pitches that image->pitch cannot hold and totals whose product with the face count
    // would overflow size_t.
    if (pitch > std::numeric_limits<int32_t>::max() || faceBytes < 0 ||
        static_cast<uint64_t>(imageBytes) > SIZE_MAX / static_cast<uint64_t>(images)) {
        return -1;
    }
    auto *block = static_cast<uint8_t *>(DXALLOC(static_cast<size_t>(imageBytes * images)));
    if (block == nullptr) {
        return -1;
    }
    int blockBytes = kind == 1 ? 8 : 16;
    uint32_t decoded[16];
    for (int64_t face = 0; face < images; face++) {
        const uint8_t *source = image->pixels + face * faceBytes;
        uint8_t *target = block + face * imageBytes;
        for (int64_t by = 0; by < down; by++) {
            for (int64_t bx = 0; bx < across; bx++) {
                DecodeBlock(kind, source, decoded);
                source += blockBytes;
                for (int y = 0; y < 4; y++) {
                    uint8_t *row = target + (by * 4 + y) * pitch + bx * 16;
                    for (int x = 0; x < 4; x++) {
                        Store32(row + x * 4, decoded[y * 4 + x]);
                    }
                }
            }
        }
    }
    // The new block is complete before the old one is freed, so every failure above leaves the
    // image as it was.
    if (releaseOld != 0) {
        DXFREE(image->pixels);
    }
    image->pixels = block;
    SetColorFormatARGB8(&image->format);
    image->pitch = static_cast<int32_t>(pitch);
    // Width, height and imageCount are kept; the pixels now hold only the largest level, padded
    // out to whole blocks.
    image->mipCount = 1;
    return 0;
}
