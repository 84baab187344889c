// Pixel layouts, packing and unpacking of colours, allocation, single-pixel
// access and filling of BaseImage records.
#include "rezov/image/base_image.h"

#include <cstring>
#include <limits>

#include "rezov/base/memory.h"
#include "rezov/image/block_compress.h"
#include "rezov/image/pixel_io.h"

using namespace pixel_io;

namespace {

// Shift and width of the first run of one bits in a mask.
void MaskRun(uint32_t mask, uint8_t *shift, uint8_t *bits) {
    // countr_zero of 0 would give 32, so an empty mask is given shift 0 and width 0. Example:
    // 0x7E0 gives shift 5 and width 6.
    if (mask == 0) {
        *shift = 0;
        *bits = 0;
        return;
    }
    int s = std::countr_zero(mask);
    *shift = static_cast<uint8_t>(s);
    *bits = static_cast<uint8_t>(std::countr_one(mask >> s));
}

// Leaves the palette and the spare fields as they are; callers that need other spare values set
// them afterwards.
void ClearFormatExceptPalette(ColorFormat *f) {
    f->blockKind = 0;
    f->channelCount = 0;
    f->channelBits = 0;
    f->floatChannels = 0;
}

// The common 8-8-8 layouts; alphaMask 0 means none.
void SetEightBitFields(ColorFormat *f, int bytes, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    ClearFormatExceptPalette(f);
    f->bytesPerPixel = static_cast<uint8_t>(bytes);
    f->bitsPerPixel = static_cast<uint8_t>(bytes * 8);
    f->redMask = red;
    f->greenMask = green;
    f->blueMask = blue;
    f->alphaMask = alpha;
    MaskRun(red, &f->redShift, &f->redBits);
    MaskRun(green, &f->greenShift, &f->greenBits);
    MaskRun(blue, &f->blueShift, &f->blueBits);
    MaskRun(alpha, &f->alphaShift, &f->alphaBits);
    f->paletteMaxIndex = 0;
}

void SetSixteenBitFields(ColorFormat *f, uint32_t red, uint32_t green, uint32_t blue, uint32_t spare) {
    SetEightBitFields(f, 2, red, green, blue, 0);
    f->spareMask = spare;
}

// 8-bit palette layouts: the fields describe the palette entry.
void SetPaletteFields(ColorFormat *f, bool alpha) {
    // For 8-bit layouts the masks describe the 32-bit palette entry, not the 1-byte pixel. Alpha
    // sits in the entry's top byte, or that byte is spare.
    SetEightBitFields(f, 1, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0);
    f->bitsPerPixel = 8;
    f->spareMask = alpha ? 0 : 0xFF000000;
    f->paletteMaxIndex = 255;
}

// (width x bytes + 3) / 4 x 4, or -1 when it does not fit.
int64_t PaddedPitch(int width, int bytes) {
    // Rows are padded to 4 bytes. Example: width 5 at 3 bytes gives 15 + 3 = 18, / 4 = 4, × 4 =
    // 16.
    int64_t pitch = (static_cast<int64_t>(width) * bytes + 3) / 4 * 4;
    return pitch > std::numeric_limits<int32_t>::max() ? -1 : pitch;
}

int AllocatePixels(int width, int height, BaseImage *image, std::source_location where) {
    image->width = width;
    image->height = height;
    image->mipCount = 0;
    image->imageCount = 0;
    image->pixels = nullptr;
    // A negative width or height gives pitch -1 and fails below.
    int64_t pitch = width < 0 || height < 0 ? -1 : PaddedPitch(width, image->format.bytesPerPixel);
    // Rejects a pitch × height that would exceed size_t. On failure pitch is 0 and pixels stays
    // null.
    if (pitch < 0 || (height != 0 && static_cast<uint64_t>(pitch) > SIZE_MAX / static_cast<uint64_t>(height))) {
        image->pitch = 0;
        return -1;
    }
    image->pitch = static_cast<int32_t>(pitch);
    size_t size = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    image->pixels = static_cast<uint8_t *>(MemAlloc(size, where.file_name(), static_cast<int>(where.line())));
    return image->pixels == nullptr ? -1 : 0;
}

// Widens a field of the given width to 0..255 (0 for an empty field).
uint32_t WidenTo255(uint32_t value, int bits) {
    uint32_t max = FieldMax(bits);
    // Scales to the full 8-bit range. With 5 bits, 31 becomes 255 and 16 becomes 16 × 255 / 31 =
    // 131.
    return max == 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(value) * 255 / max);
}

// Narrows an 8-bit value to a field of the given width (widths above 8 widen by shifting).
uint32_t NarrowFrom8(int value, int bits, int shift) {
    uint32_t v = static_cast<uint32_t>(value) & 0xFF;
    // Keeps the top bits. Example: 200 into a 5-bit field at shift 11 is 200 >> 3 = 25, placed at
    // bit 11.
    uint32_t field = bits <= 8 ? v >> (8 - bits) : v << (bits - 8);
    return shift >= 32 ? 0 : field << shift;
}

struct ScreenColorModeState {
    int hardware;
    int colourBits;
};
// The software mode with 32-bit colour is the default until SetScreenColorMode changes it.
ScreenColorModeState screenColorMode = {0, 32};

} // namespace

FloatColor MakeFloatColor(float red, float green, float blue, float alpha) {
    return {red, green, blue, alpha};
}

int SetColorFormatXRGB8(ColorFormat *format) {
    SetEightBitFields(format, 4, 0xFF0000, 0xFF00, 0xFF, 0);
    // The top byte is unused, so pack fills it through the spare mask.
    format->spareMask = 0xFF000000;
    format->spareShift = 24;
    format->spareBits = 8;
    return 0;
}

int SetColorFormatARGB8(ColorFormat *format) {
    SetEightBitFields(format, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    format->spareMask = 0;
    format->spareShift = 0;
    format->spareBits = 0;
    return 0;
}

int SetColorFormatABGR8(ColorFormat *format) {
    SetEightBitFields(format, 4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    format->spareMask = 0;
    format->spareShift = 0;
    format->spareBits = 0;
    return 0;
}

int SetColorFormatBGR8Packed(ColorFormat *format) {
    SetEightBitFields(format, 3, 0xFF, 0xFF00, 0xFF0000, 0);
    format->spareMask = 0;
    format->spareShift = 0;
    format->spareBits = 0;
    return 0;
}

int SetColorFormatRGB8(ColorFormat *format) {
    SetEightBitFields(format, 3, 0xFF0000, 0xFF00, 0xFF, 0);
    format->spareMask = 0;
    return 0;
}

int SetColorFormatX1R5G5B5(ColorFormat *format) {
    SetSixteenBitFields(format, 0x7C00, 0x3E0, 0x1F, 0x8000);
    return 0;
}

int SetColorFormatR5G6B5(ColorFormat *format) {
    SetSixteenBitFields(format, 0xF800, 0x7E0, 0x1F, 0);
    return 0;
}

int SetColorFormatIndexed8(ColorFormat *format) {
    SetPaletteFields(format, false);
    return 0;
}

int SetColorFormatGray8(ColorFormat *format) {
    SetPaletteFields(format, false);
    // Entry i is grey (i, i, i) with an empty top byte.
    for (uint32_t i = 0; i < 256; i++) {
        format->palette[i] = i << 16 | i << 8 | i;
    }
    return 0;
}

int SetColorFormatPalette8(ColorFormat *format, int alpha) {
    SetPaletteFields(format, alpha != 0);
    uint32_t alphaByte = alpha != 0 ? 0xFF000000u : 0;
    for (uint32_t i = 0; i < 256; i++) {
        // The index holds red in bits 0 to 2, green in bits 3 to 5 and blue in bits 6 and 7.
        // Example: 0xFF gives red 7 × 255 / 7 = 255, green 255 and blue 3 × 85 = 255.
        uint32_t red = (i & 7) * 255 / 7;
        uint32_t green = ((i >> 3) & 7) * 255 / 7;
        uint32_t blue = ((i >> 6) & 3) * 85;
        format->palette[i] = alphaByte | red << 16 | green << 8 | blue;
    }
    return 0;
}

int SetColorFormatFloat4(ColorFormat *format) {
    // Unlike the mask setters, this also clears the palette and every mask.
    std::memset(format, 0, sizeof(*format));
    format->channelCount = 4;
    format->channelBits = 32;
    format->floatChannels = 1;
    format->bytesPerPixel = 16;
    return 0;
}

int SetColorFormatFromMasks(ColorFormat *format, int bitsPerPixel, uint32_t redMask, uint32_t greenMask,
                            uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits,
                            int floatChannels) {
    std::memset(format, 0, sizeof(*format));
    // A per-channel layout leaves every mask at zero. Bytes per pixel are count × bits / 8, so
    // four 16-bit channels give 8.
    if (channelCount != 0 && channelBits != 0) {
        format->channelCount = static_cast<uint8_t>(channelCount);
        format->channelBits = static_cast<uint8_t>(channelBits);
        format->floatChannels = static_cast<uint8_t>(floatChannels);
        format->bytesPerPixel = static_cast<uint8_t>(channelCount * channelBits / 8);
        return 0;
    }
    format->bitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
    format->bytesPerPixel = static_cast<uint8_t>(bitsPerPixel / 8);
    format->redMask = redMask;
    format->greenMask = greenMask;
    format->blueMask = blueMask;
    format->alphaMask = alphaMask;
    // Any bit inside bitsPerPixel that no colour mask claims becomes spare. For 32 bits with RGB
    // 0xFFFFFF the spare mask is 0xFF000000, at shift 24 with 8 bits.
    uint32_t all = bitsPerPixel <= 0 ? 0 : FieldMax(bitsPerPixel);
    format->spareMask = all & ~(redMask | greenMask | blueMask | alphaMask);
    MaskRun(redMask, &format->redShift, &format->redBits);
    MaskRun(greenMask, &format->greenShift, &format->greenBits);
    MaskRun(blueMask, &format->blueShift, &format->blueBits);
    MaskRun(alphaMask, &format->alphaShift, &format->alphaBits);
    MaskRun(format->spareMask, &format->spareShift, &format->spareBits);
    return 0;
}

int FixColorFormatSpareMask(ColorFormat *format) {
    int used = format->redBits + format->greenBits + format->blueBits + format->alphaBits;
    // When the field widths fill the pixel there is nothing spare; otherwise spare is every bit of
    // the pixel outside the four masks.
    if (used == format->bitsPerPixel) {
        format->spareMask = 0;
    } else {
        format->spareMask = FieldMax(format->bitsPerPixel) &
                            ~(format->redMask | format->greenMask | format->blueMask | format->alphaMask);
    }
    return 0;
}

uint32_t ColorFormatPack(const ColorFormat *format, int red, int green, int blue, int alpha) {
    // Per-channel layouts pack only 8-bit channels, red in the lowest byte and following channels
    // in higher bytes. Other channel widths give 0.
    if (format->channelCount != 0) {
        if (format->channelBits != 8) {
            return 0;
        }
        uint32_t r = static_cast<uint32_t>(red), g = static_cast<uint32_t>(green);
        uint32_t b = static_cast<uint32_t>(blue), a = static_cast<uint32_t>(alpha);
        switch (format->channelCount) {
        case 1:
            return r;
        case 2:
            return r | g << 8;
        case 3:
            return r | g << 8 | b << 16;
        default:
            return r | g << 8 | b << 16 | a << 24;
        }
    }
    // An 8-bit layout returns the palette index nearest by squared RGB distance, ignoring alpha.
    // Ties keep the lowest index. For inputs in 0..255 the largest distance is 195075, below the
    // 0xFFFFFF start, so some entry is always chosen.
    if (format->bytesPerPixel == 1) {
        int64_t best = 0xFFFFFF;
        uint32_t index = 0;
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t e = format->palette[i];
            int64_t dr = static_cast<int64_t>(EntryRed(e)) - red;
            int64_t dg = static_cast<int64_t>(EntryGreen(e)) - green;
            int64_t db = static_cast<int64_t>(EntryBlue(e)) - blue;
            int64_t distance = dr * dr + dg * dg + db * db;
            if (distance < best) {
                best = distance;
                index = i;
            }
        }
        return index;
    }
    // The fields are added, not ORed. Alpha is dropped when the layout has no alpha field.
    uint32_t pixel = NarrowFrom8(red, format->redBits, format->redShift) +
                     NarrowFrom8(green, format->greenBits, format->greenShift) +
                     NarrowFrom8(blue, format->blueBits, format->blueShift);
    if (format->alphaBits != 0) {
        pixel += NarrowFrom8(alpha, format->alphaBits, format->alphaShift);
    }
    // Spare bits are set to ones, so XRGB8 white packs to 0xFFFFFFFF.
    return pixel + format->spareMask;
}

int ColorFormatUnpack(const ColorFormat *format, uint32_t pixel, int *red, int *green, int *blue, int *alpha) {
    const ColorFormat &f = *format;
    // When all three colour fields are 8 bits wide they are returned raw; narrower fields are
    // widened to 0..255.
    bool plain = f.redBits == 8 && f.greenBits == 8 && f.blueBits == 8;
    auto field = [pixel](uint32_t mask, int shift) { return shift >= 32 ? 0 : (pixel & mask) >> shift; };
    auto colour = [&](uint32_t mask, int shift, int bits) {
        uint32_t v = field(mask, shift);
        return static_cast<int>(plain ? v : WidenTo255(v, bits));
    };
    if (red != nullptr) {
        *red = colour(f.redMask, f.redShift, f.redBits);
    }
    if (green != nullptr) {
        *green = colour(f.greenMask, f.greenShift, f.greenBits);
    }
    if (blue != nullptr) {
        *blue = colour(f.blueMask, f.blueShift, f.blueBits);
    }
    if (alpha != nullptr) {
        // A layout with no alpha field reports alpha as 0.
        if (f.alphaBits == 0) {
            *alpha = 0;
        } else {
            uint32_t v = field(f.alphaMask, f.alphaShift);
            *alpha = static_cast<int>(f.alphaBits == 8 ? v : WidenTo255(v, f.alphaBits));
        }
    }
    return 0;
}

int CreateBaseImageARGB8(int width, int height, BaseImage *image, std::source_location where) {
    SetColorFormatARGB8(&image->format);
    return AllocatePixels(width, height, image, where);
}

int CreateBaseImageXRGB8(int width, int height, BaseImage *image, std::source_location where) {
    SetColorFormatXRGB8(&image->format);
    return AllocatePixels(width, height, image, where);
}

int CreateBaseImageRGB8(int width, int height, BaseImage *image, std::source_location where) {
    SetColorFormatRGB8(&image->format);
    return AllocatePixels(width, height, image, where);
}

int CreateBaseImagePalette8(int width, int height, BaseImage *image, std::source_location where) {
    SetColorFormatPalette8(&image->format, 0);
    return AllocatePixels(width, height, image, where);
}

int CreateBaseImageWithFormat(int width, int height, const ColorFormat *format, BaseImage *image,
                              std::source_location where) {
    // Copying a record onto itself is skipped, since memcpy must not get overlapping ranges.
    if (format != &image->format) {
        std::memcpy(&image->format, format, sizeof(ColorFormat));
    }
    return AllocatePixels(width, height, image, where);
}

int CreateBaseImageFloat4x4(BaseImage *image, std::source_location where) {
    SetColorFormatFloat4(&image->format);
    return AllocatePixels(4, 4, image, where);
}

int64_t GetBlockImageFaceSize(int blockKind, int width, int height, int mipCount) {
    // Only kinds 1 to 7 are sized. Kind 1 uses 8-byte 4×4 blocks, the rest 16-byte ones.
    if (blockKind < 1 || blockKind > 7) {
        return -1;
    }
    int64_t blockBytes = blockKind == 1 ? 8 : 16;
    int64_t w = width < 0 ? 0 : width;
    int64_t h = height < 0 ? 0 : height;
    if (mipCount < 2) {
        // Partial blocks round up. Example: 10×6 at 16 bytes is 3 × 2 × 16 = 96.
        return (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
    }
    // Example: kind 1, 8×8, four levels gives 32, then 8 at 4×4, 8 at 2×2 and 8 at 1×1, for 56 in
    // all.
    w = (w + 3) / 4 * 4;
    h = (h + 3) / 4 * 4;
    int64_t total = 0;
    for (int level = 0; level < mipCount; level++) {
        total += (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
        if (w == 1 && h == 1) {
            // Every further level is a single block.
            total += static_cast<int64_t>(mipCount - level - 1) * blockBytes;
            break;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

int64_t GetBaseImageDataSize(const BaseImage *image) {
    const ColorFormat &f = image->format;
    if (f.blockKind != 0) {
        return GetBlockImageFaceSize(f.blockKind, image->width, image->height, image->mipCount);
    }
    // Each further level is a quarter of the one before, with a floor of 8 bytes. Example: pitch
    // 16, height 4, three levels gives 64 + 16 + 8 = 88.
    int64_t level = static_cast<int64_t>(image->pitch) * image->height;
    if (image->mipCount < 2) {
        return level;
    }
    int64_t total = 0;
    for (int i = 0; i < image->mipCount; i++) {
        total += level;
        if (level <= 8) {
            // Every further level counts 8 bytes.
            total += static_cast<int64_t>(image->mipCount - i - 1) * 8;
            break;
        }
        level = level / 4 < 8 ? 8 : level / 4;
    }
    return total;
}

int ReleaseBaseImage(BaseImage *image) {
    if (image->pixels != nullptr) {
        MemFree(image->pixels);
    }
    // The whole record, format included, is zeroed, so the image must be created again before use.
    std::memset(image, 0, sizeof(*image));
    return 0;
}

int ReleaseBaseImageEntry(BaseImage *image) {
    return ReleaseBaseImage(image);
}

int FillBaseImage(BaseImage *image, int red, int green, int blue, int alpha) {
    // The fill writes plain pixels; a block image is expanded first.
    if (image->format.blockKind != 0 && DecompressBaseImage(image, 1) < 0) {
        return -1;
    }
    int bytes = image->format.bytesPerPixel;
    // Only 1- to 4-byte pixels are filled. Other sizes, such as float layouts, are left untouched
    // and still return 0.
    if (bytes < 1 || bytes > 4) {
        return 0;
    }
    // A 1-byte image takes red as the raw palette index and does no nearest-colour search.
    uint32_t value = bytes == 1 ? static_cast<uint32_t>(red) : ColorFormatPack(&image->format, red, green, blue, alpha);
    for (int y = 0; y < image->height; y++) {
        uint8_t *row = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        if (bytes == 1) {
            std::memset(row, static_cast<uint8_t>(value), static_cast<size_t>(image->width));
            continue;
        }
        for (int x = 0; x < image->width; x++) {
            StorePixel(row + static_cast<ptrdiff_t>(x) * bytes, bytes, value);
        }
    }
    return 0;
}

namespace {

// The address of pixel (x, y), or null when it lies outside the image. Expands
// a block image first.
uint8_t *PixelAddress(BaseImage *image, int x, int y, bool *failed) {
    *failed = false;
    if (image->format.blockKind != 0 && DecompressBaseImage(image, 1) < 0) {
        *failed = true;
        return nullptr;
    }
    // The unsigned casts turn negative coordinates into large values, so one test rejects both
    // sides.
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(image->width) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(image->height)) {
        *failed = true;
        return nullptr;
    }
    return image->pixels + static_cast<ptrdiff_t>(y) * image->pitch +
           static_cast<ptrdiff_t>(x) * image->format.bytesPerPixel;
}

// Float channels are handled only at 16 or 32 bits.
bool FloatChannelSizeValid(const ColorFormat &f) {
    return f.channelBits == 16 || f.channelBits == 32;
}

} // namespace

int SetBaseImagePixel(BaseImage *image, int x, int y, int red, int green, int blue, int alpha) {
    bool failed;
    uint8_t *p = PixelAddress(image, x, y, &failed);
    if (failed) {
        return -1;
    }
    const ColorFormat &f = image->format;
    if (f.floatChannels != 0) {
        if (!FloatChannelSizeValid(f)) {
            return -1;
        }
        const int values[4] = {red, green, blue, alpha};
        for (int c = 0; c < f.channelCount && c < 4; c++) {
            // Maps 0..255 onto 0..1, so 255 becomes 1.0 and 128 about 0.502. Channels past
            // channelCount, or past the fourth, are not written.
            float v = static_cast<float>(values[c]) / 255.0f;
            if (f.channelBits == 16) {
                Store16(p + c * 2, FloatToHalf(v));
            } else {
                StoreFloat(p + c * 4, v);
            }
        }
        return 0;
    }
    // An 8-bit image stores the nearest palette index found by pack.
    StorePixel(p, f.bytesPerPixel, ColorFormatPack(&f, red, green, blue, alpha));
    return 0;
}

int GetBaseImagePixel(BaseImage *image, int x, int y, int *red, int *green, int *blue, int *alpha) {
    bool failed;
    uint8_t *p = PixelAddress(image, x, y, &failed);
    if (failed) {
        return -1;
    }
    const ColorFormat &f = image->format;
    if (f.floatChannels != 0) {
        if (!FloatChannelSizeValid(f)) {
            return -1;
        }
        int *outputs[4] = {red, green, blue, alpha};
        for (int c = 0; c < f.channelCount && c < 4; c++) {
            float v =
                f.channelBits == 16 ? HalfToFloat(static_cast<uint16_t>(Load16(p + c * 2))) : LoadFloat(p + c * 4);
            if (outputs[c] != nullptr) {
                *outputs[c] = SaturateToInt32(static_cast<double>(v * 255.0f));
            }
        }
        return 0;
    }
    switch (f.bytesPerPixel) {
    case 1: {
        // The pixel byte indexes the palette, and the colours come from that entry.
        uint32_t e = f.palette[p[0]];
        if (red != nullptr) {
            *red = static_cast<int>(EntryRed(e));
        }
        if (green != nullptr) {
            *green = static_cast<int>(EntryGreen(e));
        }
        if (blue != nullptr) {
            *blue = static_cast<int>(EntryBlue(e));
        }
        if (alpha != nullptr) {
            *alpha = static_cast<int>(EntryAlpha(e));
        }
        return 0;
    }
    case 2:
    case 3:
    case 4:
        return ColorFormatUnpack(&f, LoadPixel(p, f.bytesPerPixel), red, green, blue, alpha);
    // Pixels wider than 4 bytes without float channels are not read.
    default:
        return -1;
    }
}

int GetPaletteMaxIndex(const BaseImage *image) {
    // Only plain 8-bit images qualify. The scan stops early at 255, and an empty image gives 0.
    if (image->format.blockKind != 0 || image->format.bytesPerPixel != 1) {
        return -1;
    }
    int max = 0;
    for (int y = 0; y < image->height; y++) {
        const uint8_t *row = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        for (int x = 0; x < image->width; x++) {
            if (row[x] > max) {
                max = row[x];
                if (max == 255) {
                    return 255;
                }
            }
        }
    }
    return max;
}

// Sets the mode that the two screen-colour calls below convert by.
void SetScreenColorMode(int hardware, int colourBits) {
    screenColorMode = {hardware, colourBits};
}

namespace {

// The software screen's layout: R5G6B5 at 16 bits, else XRGB8.
ColorFormat ScreenFormat() {
    ColorFormat f{};
    if (screenColorMode.colourBits == 16) {
        SetColorFormatR5G6B5(&f);
    } else {
        SetColorFormatXRGB8(&f);
    }
    return f;
}

} // namespace

uint32_t GetScreenColor(int red, int green, int blue) {
    // Hardware mode packs opaque ARGB, keeping the low 8 bits of each component.
    if (screenColorMode.hardware != 0) {
        return 0xFF000000u | (static_cast<uint32_t>(red) & 0xFF) << 16 | (static_cast<uint32_t>(green) & 0xFF) << 8 |
               (static_cast<uint32_t>(blue) & 0xFF);
    }
    ColorFormat f = ScreenFormat();
    // Software mode narrows into the screen layout. At 16 bits red 255 gives 0xF800; at 32 bits
    // the spare top byte adds 0xFF000000.
    return NarrowFrom8(blue, f.blueBits, f.blueShift) + NarrowFrom8(green, f.greenBits, f.greenShift) +
           NarrowFrom8(red, f.redBits, f.redShift) + f.spareMask;
}

int GetScreenColorRGB(uint32_t colour, int *red, int *green, int *blue) {
    // Hardware mode ignores the top byte.
    if (screenColorMode.hardware != 0) {
        *red = static_cast<int>(colour >> 16 & 0xFF);
        *green = static_cast<int>(colour >> 8 & 0xFF);
        *blue = static_cast<int>(colour & 0xFF);
        return 0;
    }
    // Software mode widens each field back to 0..255, so R5G6B5 red 31 returns 255.
    ColorFormat f = ScreenFormat();
    *red = static_cast<int>(WidenTo255((colour & f.redMask) >> f.redShift, f.redBits));
    *green = static_cast<int>(WidenTo255((colour & f.greenMask) >> f.greenShift, f.greenBits));
    *blue = static_cast<int>(WidenTo255((colour & f.blueMask) >> f.blueShift, f.blueBits));
    return 0;
}
