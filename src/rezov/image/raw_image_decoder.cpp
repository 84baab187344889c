// The layer's own raw image files: "BGRA" (8 or 16 bits per channel) and the
// "DBIM" dump of a BaseImage with its layout.
#include <algorithm>
#include <bit>
#include <cstring>

#include "rezov/image/decoder_support.h"
#include "rezov/image/image_decoders.h"

using namespace decoder_support;

namespace {

// Four equal bytes, one bit depth per channel: 8 or 16 bits.
constexpr uint32_t kBgraDepth8 = 0x08080808;
constexpr uint32_t kBgraDepth16 = 0x10101010;

// A field of a mask layout must lie inside the pixel, so shifts stay defined.
bool FieldFits(int shift, int bits, int pixelBits) {
    // An empty field always fits. Otherwise, shift 24 with 8 bits fits in 32 bits, while shift 28
    // with 8 bits ends at bit 36 and is refused.
    return bits == 0 || (shift < 32 && shift + bits <= pixelBits);
}

// Whether a layout read from a file is one the image code can step through.
bool ValidDumpLayout(const ColorFormat &f) {
    // For a block layout only the kind is checked: 1 to 7.
    if (f.blockKind != 0) {
        return f.blockKind <= 7;
    }
    // A channel layout allows at most 4 channels of 8, 16 or 32 bits, no 8-bit floats, and a byte
    // size that matches: 4 × 16 bits must be 8 bytes.
    if (f.channelCount != 0 && f.channelBits != 0) {
        bool bits = f.channelBits == 8 || f.channelBits == 16 || f.channelBits == 32;
        return f.channelCount <= 4 && bits && (f.floatChannels == 0 || f.channelBits != 8) &&
               f.bytesPerPixel == f.channelCount * f.channelBits / 8;
    }
    int bits = f.bitsPerPixel;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || f.bytesPerPixel != bits / 8) {
        return false;
    }
    // The fields of an 8-bit palette layout describe its 32-bit palette entries.
    bits = bits == 8 ? 32 : bits;
    return FieldFits(f.redShift, f.redBits, bits) && FieldFits(f.greenShift, f.greenBits, bits) &&
           FieldFits(f.blueShift, f.blueBits, bits) && FieldFits(f.alphaShift, f.alphaBits, bits) &&
           FieldFits(f.spareShift, f.spareBits, bits) && f.paletteMaxIndex >= 0 && f.paletteMaxIndex <= 255;
}

} // namespace

int DecodeBgraImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly) {
    ByteReader in(data, size);
    // The 16-byte header holds the tag, the depth word, then width and height as little-endian
    // 32-bit values.
    const uint8_t *h = in.Take(16);
    if (h == nullptr || std::memcmp(h, "BGRA", 4) != 0) {
        return -1;
    }
    const uint32_t depth = U32LE(h + 4);
    // Values of 2^31 and up turn negative in this cast and are refused by the checks below.
    const int32_t width = static_cast<int32_t>(U32LE(h + 8));
    const int32_t height = static_cast<int32_t>(U32LE(h + 12));
    uint64_t bytes = 0;
    if ((depth != kBgraDepth8 && depth != kBgraDepth16) || width <= 0 || height <= 0 ||
        !BlockSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 4, &bytes)) {
        return -1;
    }
    SetColorFormatARGB8(&image->format);
    const int64_t pitch = static_cast<int64_t>(width) * 4;
    if (infoOnly) {
        FinishImage(image, width, height, pitch, nullptr);
        return 0;
    }
    PixelBlock block;
    // 16-bit data takes twice bytes in the file; the length is checked before anything is
    // allocated.
    if (bytes * (depth == kBgraDepth16 ? 2 : 1) > in.Remaining() || !block.Allocate(bytes)) {
        return -1;
    }
    if (depth == kBgraDepth8) {
        in.Read(block.Get(), bytes);
    } else {
        // Four little-endian 16-bit channels per pixel; the high byte of each is kept.
        const uint8_t *from = in.Take(bytes * 2);
        for (uint64_t i = 0; i < bytes; i++) {
            // Each channel is stored low byte first, so its high byte sits at the odd offset:
            // 0xABCD stored as CD AB gives AB.
            block.Get()[i] = from[i * 2 + 1];
        }
    }
    FinishImage(image, width, height, pitch, &block);
    return 0;
}

int DecodeDbimImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly) {
    ByteReader in(data, size);
    // The 41-byte header holds the tag, then width, height, pitch, mip count, image count, data
    // offset and a 64-bit data size, followed by five layout bytes at offsets 36 to 40.
    const uint8_t *h = in.Take(41);
    if (h == nullptr || std::memcmp(h, "DBIM", 4) != 0) {
        return -1;
    }
    const int32_t width = static_cast<int32_t>(U32LE(h + 4));
    const int32_t height = static_cast<int32_t>(U32LE(h + 8));
    const int32_t pitch = static_cast<int32_t>(U32LE(h + 12));
    const int32_t mipCount = static_cast<int32_t>(U32LE(h + 16));
    const int32_t imageCount = static_cast<int32_t>(U32LE(h + 20));
    const uint32_t dataOffset = U32LE(h + 24);
    const uint32_t dataSize = static_cast<uint32_t>(U64LE(h + 28)); // only the low 32 bits count
    ColorFormat &f = image->format;
    // Zeroing first leaves every field the file does not supply at 0.
    std::memset(&f, 0, sizeof(f));
    f.blockKind = h[36];
    f.channelCount = h[37];
    f.channelBits = h[38];
    f.floatChannels = h[39];
    f.bytesPerPixel = h[40];
    // A mask layout follows in 31 bytes: bit counts and shifts, then five 32-bit masks.
    if (f.blockKind == 0 && (f.channelCount == 0 || f.channelBits == 0)) {
        const uint8_t *m = in.Take(31);
        if (m == nullptr) {
            return -1;
        }
        f.bitsPerPixel = m[0];
        f.spareShift = m[1];
        f.spareBits = m[2];
        f.redBits = m[3];
        f.greenBits = m[4];
        f.blueBits = m[5];
        f.alphaBits = m[6];
        f.redShift = m[7];
        f.greenShift = m[8];
        f.blueShift = m[9];
        f.alphaShift = m[10];
        f.redMask = U32LE(m + 11);
        f.greenMask = U32LE(m + 15);
        f.blueMask = U32LE(m + 19);
        f.alphaMask = U32LE(m + 23);
        f.spareMask = U32LE(m + 27);
        // A palette layout goes on with paletteMaxIndex and 2^bitsPerPixel entries of 4 bytes
        // each, so 8 bits take 1024 bytes.
        if (f.bitsPerPixel <= 8) {
            const uint8_t *p = in.Take(4);
            if (p == nullptr) {
                return -1;
            }
            f.paletteMaxIndex = static_cast<int32_t>(U32LE(p));
            const uint64_t entries = uint64_t{1} << f.bitsPerPixel;
            const uint8_t *palette = in.Take(entries * 4);
            if (palette == nullptr) {
                return -1;
            }
            for (uint64_t i = 0; i < entries && i < 256; i++) {
                f.palette[i] = U32LE(palette + i * 4);
            }
        }
    }
    // The longest mip chain for the larger side: 256 gives 9 levels, from 256 down to 1.
    const int32_t fullChain = std::bit_width(static_cast<uint32_t>(std::max(width, height)));
    if (width <= 0 || height <= 0 || mipCount < 0 || mipCount > fullChain ||
        (imageCount != 0 && imageCount != 1 && imageCount != 6) || !ValidDumpLayout(f)) {
        return -1;
    }
    // Only non-block layouts need a positive pitch that holds a full row.
    if (f.blockKind == 0 &&
        (pitch <= 0 || static_cast<int64_t>(pitch) < static_cast<int64_t>(width) * f.bytesPerPixel)) {
        return -1;
    }
    // The fields are set before the infoOnly return, so callers asking only for information still
    // see them.
    image->width = width;
    image->height = height;
    image->pitch = pitch;
    image->mipCount = mipCount;
    image->imageCount = imageCount;
    if (infoOnly) {
        return 0;
    }
    // The data must hold every level of every image the record describes.
    int64_t perImage = GetBaseImageDataSize(image);
    uint64_t needed = 0;
    if (perImage <= 0 || !BlockSize(static_cast<uint64_t>(perImage), imageCount == 6 ? 6 : 1, 1, &needed) ||
        dataSize < needed || !in.Seek(dataOffset) || dataSize > in.Remaining()) {
        return -1;
    }
    PixelBlock block(dataSize);
    if (!block) {
        return -1;
    }
    in.Read(block.Get(), dataSize);
    // Release hands the block's ownership to the image.
    image->pixels = block.Release();
    return 0;
}

int LoadBgraImage(LoaderStream *stream, BaseImage *image, int infoOnly) {
    // The whole stream is passed to DecodeBgraImage as one buffer.
    return DecodeWholeStream(stream, image, infoOnly, DecodeBgraImage);
}

int LoadDbimImage(LoaderStream *stream, BaseImage *image, int infoOnly) {
    return DecodeWholeStream(stream, image, infoOnly, DecodeDbimImage);
}
