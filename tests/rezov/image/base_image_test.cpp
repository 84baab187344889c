/*
 * Checks colour layouts, image records and pixel access against worked numbers. The layout
 * builders fill a ColorFormat. ColorFormatPack and ColorFormatUnpack convert between 8-bit
 * channels and stored pixel values. The CreateBaseImage functions size and allocate a record from
 * a layout, and the fill, set and get calls go through the same pack and unpack rules. OwnedImage
 * and the MakeFormat, MaskFormat and ChannelFormat helpers come from the fixtures header; judging
 * by the results, MaskFormat takes the pixel width first and then the alpha, red, green and blue
 * masks. Screen colours rely on a global mode, so that test resets it when it finishes.
 */
#include "rezov/image/base_image.h"

#include <gtest/gtest.h>

#include <climits>

#include "image_fixtures.h"
#include "rezov/base/memory.h"

namespace {

// Each row lists the fields one fixed builder must set. Indexed8 carries the same masks as XRGB8;
// only its one-byte size and its palette limit of 255 tell the two apart.
TEST(ColorFormat, FixedLayoutsHaveTheirFieldsAndSpareBits) {
    struct Row {
        const char *name;
        int (*builder)(ColorFormat *);
        int bytes, bits;
        uint32_t red, green, blue, alpha, spare;
        int redShift, greenBits, alphaShift;
    };
    const Row rows[] = {
        {"XRGB8", SetColorFormatXRGB8, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 16, 8, 0},
        {"ARGB8", SetColorFormatARGB8, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 16, 8, 24},
        {"ABGR8", SetColorFormatABGR8, 4, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 8, 24},
        {"BGR8Packed", SetColorFormatBGR8Packed, 3, 24, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 8, 0},
        {"RGB8", SetColorFormatRGB8, 3, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 16, 8, 0},
        {"X1R5G5B5", SetColorFormatX1R5G5B5, 2, 16, 0x7C00, 0x3E0, 0x1F, 0, 0x8000, 10, 5, 0},
        {"R5G6B5", SetColorFormatR5G6B5, 2, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 11, 6, 0},
        {"Indexed8", SetColorFormatIndexed8, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 16, 8, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ColorFormat f;
        // Filling the record with 0x5A first makes any field the builder failed to write show up
        // as a mismatch, not as a lucky zero.
        std::memset(&f, 0x5A, sizeof(f));
        EXPECT_EQ(row.builder(&f), 0);
        EXPECT_EQ(f.blockKind, 0);
        EXPECT_EQ(f.channelCount, 0);
        EXPECT_EQ(f.bytesPerPixel, row.bytes);
        EXPECT_EQ(f.bitsPerPixel, row.bits);
        EXPECT_EQ(f.redMask, row.red);
        EXPECT_EQ(f.greenMask, row.green);
        EXPECT_EQ(f.blueMask, row.blue);
        EXPECT_EQ(f.alphaMask, row.alpha);
        EXPECT_EQ(f.spareMask, row.spare);
        EXPECT_EQ(f.redShift, row.redShift);
        EXPECT_EQ(f.greenBits, row.greenBits);
        EXPECT_EQ(f.alphaShift, row.alphaShift);
        // Only ARGB8 and ABGR8 have an alpha mask, and both use a full 8-bit alpha field.
        EXPECT_EQ(f.alphaBits, row.alpha == 0 ? 0 : 8);
        EXPECT_EQ(f.paletteMaxIndex, row.bytes == 1 ? 255 : 0);
        // The palette is left as it was.
        EXPECT_EQ(f.palette[7], 0x5A5A5A5Au);
    }
}

// The grey palette repeats the index in all three colour bytes, so 0x80 gives 0x808080. The cube
// palette with flag 1 stores opaque entries under an alpha mask.
TEST(ColorFormat, PaletteBuildersFillTheirPalettes) {
    ColorFormat grey = MakeFormat(SetColorFormatGray8);
    EXPECT_EQ(grey.palette[0], 0u);
    EXPECT_EQ(grey.palette[0x80], 0x808080u);
    EXPECT_EQ(grey.palette[255], 0xFFFFFFu);

    ColorFormat cube{};
    SetColorFormatPalette8(&cube, 1);
    EXPECT_EQ(cube.alphaMask, 0xFF000000u);
    EXPECT_EQ(cube.spareMask, 0u);
    EXPECT_EQ(cube.palette[0], 0xFF000000u);
    EXPECT_EQ(cube.palette[255], 0xFFFFFFFFu);
    // Index 0x4B: red 3 -> 109, green 1 -> 36, blue 1 -> 85.
    EXPECT_EQ(cube.palette[0x4B], 0xFF000000u | 109u << 16 | 36u << 8 | 85u);
    // With flag 0 the top byte becomes spare and every entry loses its alpha, so white is
    // 0x00FFFFFF.
    SetColorFormatPalette8(&cube, 0);
    EXPECT_EQ(cube.spareMask, 0xFF000000u);
    EXPECT_EQ(cube.palette[255], 0x00FFFFFFu);
}

// The spare field holds the bits that no channel covers. In 32-bit XRGB that is the top byte:
// shift 24, width 8. In 1-5-5-5 the alpha bit fills the pixel, so there are no spare bits.
TEST(ColorFormat, FromMasksFindsShiftsWidthsAndSpareBits) {
    ColorFormat f = MaskFormat(32, 0, 0xFF0000, 0xFF00, 0xFF);
    EXPECT_EQ(f.spareMask, 0xFF000000u);
    EXPECT_EQ(f.spareShift, 24);
    EXPECT_EQ(f.spareBits, 8);
    EXPECT_EQ(f.bytesPerPixel, 4);

    ColorFormat a1 = MaskFormat(16, 0x8000, 0x7C00, 0x3E0, 0x1F);
    EXPECT_EQ(a1.alphaShift, 15);
    EXPECT_EQ(a1.alphaBits, 1);
    EXPECT_EQ(a1.spareMask, 0u);
    EXPECT_EQ(a1.spareBits, 0);
    EXPECT_EQ(a1.greenShift, 5);
    EXPECT_EQ(a1.greenBits, 5);

    // Four 16-bit float channels take 4 x 16 / 8 = 8 bytes. These layouts report no bit count and
    // no masks.
    ColorFormat channels = ChannelFormat(4, 16, 1);
    EXPECT_EQ(channels.bytesPerPixel, 8);
    EXPECT_EQ(channels.bitsPerPixel, 0);
    EXPECT_EQ(channels.floatChannels, 1);
    EXPECT_EQ(channels.redMask, 0u);
}

// The spare mask is recomputed from the other masks. When alpha and colour cover all 16 bits, a
// stale 0x1234 is cleared. When no alpha is set, the free top bit 0x8000 becomes spare.
TEST(ColorFormat, FixSpareMaskClearsOnlyWhenFieldsFillThePixel) {
    ColorFormat f = MaskFormat(16, 0x8000, 0x7C00, 0x3E0, 0x1F);
    f.spareMask = 0x1234;
    FixColorFormatSpareMask(&f);
    EXPECT_EQ(f.spareMask, 0u);
    f = MaskFormat(16, 0, 0x7C00, 0x3E0, 0x1F);
    f.spareMask = 0;
    FixColorFormatSpareMask(&f);
    EXPECT_EQ(f.spareMask, 0x8000u);
}

// Packing keeps the top bits of each channel. 565 from (0x12, 0x34, 0x56): red 18 >> 3 = 2 gives
// 0x1000, green 52 >> 2 = 13 gives 0x1A0, blue 86 >> 3 = 10 gives 0xA, and the sum is 0x11AA.
// Spare bits come out set, so white fills all 16 or 32 bits even with alpha 0.
TEST(ColorFormatPack, PacksIntoEachKindOfLayout) {
    ColorFormat x555 = MakeFormat(SetColorFormatX1R5G5B5);
    ColorFormat r565 = MakeFormat(SetColorFormatR5G6B5);
    ColorFormat xrgb = MakeFormat(SetColorFormatXRGB8);
    ColorFormat argb = MakeFormat(SetColorFormatARGB8);
    EXPECT_EQ(ColorFormatPack(&x555, 255, 255, 255, 0), 0xFFFFu);
    EXPECT_EQ(ColorFormatPack(&r565, 255, 255, 255, 0), 0xFFFFu);
    EXPECT_EQ(ColorFormatPack(&xrgb, 255, 255, 255, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ColorFormatPack(&argb, 0x12, 0x34, 0x56, 0x78), 0x78123456u);
    EXPECT_EQ(ColorFormatPack(&r565, 0x12, 0x34, 0x56, 0), 0x11AAu);

    // In an 8-bit two-channel layout, red takes the low byte and green the next one. Blue and
    // alpha have nowhere to go.
    ColorFormat two = ChannelFormat(2, 8, 0);
    EXPECT_EQ(ColorFormatPack(&two, 0x12, 0x34, 0x56, 0x78), 0x3412u);
    // A 16-bit four-channel layout packs to 0, even for all-255 input.
    ColorFormat wide = ChannelFormat(4, 16, 0);
    EXPECT_EQ(ColorFormatPack(&wide, 255, 255, 255, 255), 0u);
}

TEST(ColorFormatPack, PaletteLayoutsGiveTheNearestEntry) {
    ColorFormat cube{};
    SetColorFormatPalette8(&cube, 0);
    EXPECT_EQ(ColorFormatPack(&cube, 0, 0, 0, 0), 0u);
    EXPECT_EQ(ColorFormatPack(&cube, 255, 255, 255, 0), 255u);
    // Entries 0 (red 0) and 1 (red 36) are equally near to red 18: the lower wins.
    EXPECT_EQ(ColorFormatPack(&cube, 18, 0, 0, 0), 0u);
    // Red 19 is 19 away from entry 0 and 17 away from entry 1 (red 36), so entry 1 wins.
    EXPECT_EQ(ColorFormatPack(&cube, 19, 0, 0, 0), 1u);
}

// Unpacking widens a field as value x 255 / max, truncated. Blue 0x10 is 16 x 255 / 31 = 131.6,
// which gives 131. A layout with no alpha field reports alpha 0, and a null output pointer is
// skipped.
TEST(ColorFormatUnpack, WidensFieldsByScaling) {
    ColorFormat r565 = MakeFormat(SetColorFormatR5G6B5);
    int r = -1, g = -1, b = -1, a = -1;
    ColorFormatUnpack(&r565, 0x001F, &r, &g, &b, &a);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(a, 0);
    ColorFormatUnpack(&r565, 0x0010, &r, &g, &b, &a);
    EXPECT_EQ(b, 131);
    // In 0x8410 red is 16, giving 131 again. Green is (0x8410 >> 5) & 0x3F = 32, and 32 x 255 / 63
    // = 129.5, which gives 129.
    ColorFormatUnpack(&r565, 0x8410, &r, &g, &b, nullptr);
    EXPECT_EQ(r, 131);
    EXPECT_EQ(g, 129);

    // A 1-bit alpha widens to 255.
    ColorFormat a1 = MaskFormat(16, 0x8000, 0x7C00, 0x3E0, 0x1F);
    ColorFormatUnpack(&a1, 0x8000, &r, nullptr, nullptr, &a);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(r, 0);

    ColorFormat argb = MakeFormat(SetColorFormatARGB8);
    ColorFormatUnpack(&argb, 0x80123456, &r, &g, &b, &a);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x56);
    EXPECT_EQ(a, 0x80);
    // XRGB8 reports alpha 0 even though its spare byte holds 0x80.
    ColorFormat xrgb = MakeFormat(SetColorFormatXRGB8);
    a = -1;
    ColorFormatUnpack(&xrgb, 0x80123456, nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, 0);
}

// In layouts with 8-bit fields, packing and unpacking lose nothing. Every value from 0 to 255 is
// tried in each channel position.
TEST(ColorFormatPack, PackThenUnpackRoundTripsEveryByteIn8BitLayouts) {
    const ColorFormat formats[] = {MakeFormat(SetColorFormatARGB8), MakeFormat(SetColorFormatABGR8),
                                   MakeFormat(SetColorFormatRGB8)};
    for (const ColorFormat &f : formats) {
        for (int v = 0; v < 256; v++) {
            int r, g, b;
            ColorFormatUnpack(&f, ColorFormatPack(&f, v, 255 - v, v / 2, 255), &r, &g, &b, nullptr);
            ASSERT_EQ(r, v);
            ASSERT_EQ(g, 255 - v);
            ASSERT_EQ(b, v / 2);
        }
    }
}

// The pitch is rounded up to a multiple of 4 bytes. Three RGB8 pixels take 9 bytes and become 12.
// One palette pixel becomes 4. Five 565 pixels take 10 bytes and become 12. A float 4 x 4 image
// has 16-byte pixels, giving a pitch of 64.
TEST(BaseImageAllocation, SetsLayoutSizeAndPaddedPitch) {
    OwnedImage rgb;
    ASSERT_EQ(CreateBaseImageRGB8(3, 1, rgb.get()), 0);
    EXPECT_EQ(rgb->pitch, 12);
    EXPECT_EQ(rgb->format.bytesPerPixel, 3);
    EXPECT_NE(rgb->pixels, nullptr);

    OwnedImage palette;
    ASSERT_EQ(CreateBaseImagePalette8(1, 1, palette.get()), 0);
    EXPECT_EQ(palette->pitch, 4);
    // The palette creator uses the cube palette without alpha, so white has a zero top byte.
    EXPECT_EQ(palette->format.palette[255], 0x00FFFFFFu);

    OwnedImage floats;
    ASSERT_EQ(CreateBaseImageFloat4x4(floats.get()), 0);
    EXPECT_EQ(floats->width, 4);
    EXPECT_EQ(floats->pitch, 64);

    ColorFormat r565 = MakeFormat(SetColorFormatR5G6B5);
    OwnedImage custom;
    ASSERT_EQ(CreateBaseImageWithFormat(5, 2, &r565, custom.get()), 0);
    EXPECT_EQ(custom->pitch, 12);
    EXPECT_EQ(custom->format.greenBits, 6);
    EXPECT_EQ(custom->mipCount, 0);
    EXPECT_EQ(custom->imageCount, 0);
}

// A failed create leaves the pixel pointer null, so nothing needs to be released afterwards.
TEST(BaseImageAllocation, RefusesNegativeAndOverflowingSizes) {
    OwnedImage image;
    EXPECT_EQ(CreateBaseImageARGB8(-1, 4, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
    // The pitch of INT_MAX pixels of 4 bytes does not fit in 32 bits.
    EXPECT_EQ(CreateBaseImageARGB8(INT_MAX, 1, image.get()), -1);
    EXPECT_EQ(image->pixels, nullptr);
}

// ReleaseBaseImage zeroes the whole record, format included. Releasing the entry again after that
// still returns 0.
TEST(BaseImageAllocation, ReleaseClearsTheRecord) {
    BaseImage image{};
    ASSERT_EQ(CreateBaseImageXRGB8(2, 2, &image), 0);
    EXPECT_EQ(ReleaseBaseImage(&image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.format.bitsPerPixel, 0);
    EXPECT_EQ(ReleaseBaseImageEntry(&image), 0);
}

// Kind 0 is unblocked and each level is pitch x height. Kind 1 uses 8-byte blocks; kinds 3 and 5
// use 16-byte blocks. A mip count of 0 counts as one level. An unknown kind gives -1. For 18 x 18
// the width is rounded to 20 before halving: plain halving would give 9 and then 4, so the third
// level would be one block instead of four.
TEST(BaseImageDataSize, CountsLevelsAndWholeBlocks) {
    struct Row {
        int kind, width, height, pitch, mips;
        int64_t expected;
    };
    const Row rows[] = {
        {1, 4, 4, 0, 3, 24}, // 8 + 8 + 8
        {0, 256, 256, 1024, 2, 262144 + 65536},
        {0, 2, 2, 8, 3, 16 + 8 + 8}, // levels never below 8 bytes
        {1, 6, 6, 0, 1, 4 * 8},      // whole blocks
        {5, 6, 6, 0, 0, 4 * 16},
        {1, 18, 18, 0, 4, (25 + 9 + 4 + 1) * 8}, // 20, 10, 5, 2 after rounding up to whole blocks
        {3, 4, 4, 0, 3, 3 * 16},                 // the smallest DXT3 level still holds a 16-byte block
        {9, 4, 4, 0, 1, -1},
    };
    for (const Row &row : rows) {
        BaseImage image{};
        image.format.blockKind = static_cast<uint8_t>(row.kind);
        image.width = row.width;
        image.height = row.height;
        image.pitch = row.pitch;
        image.mipCount = row.mips;
        EXPECT_EQ(GetBaseImageDataSize(&image), row.expected) << "kind " << row.kind << " size " << row.width;
    }
}

// The colour is packed once and written to each of the width pixels. The two padding bytes at
// offsets 6 and 7 of each 8-byte row stay 0xEE.
TEST(FillBaseImage, WritesThePackedColourAndLeavesRowPaddingAlone) {
    OwnedImage image;
    ColorFormat r565 = MakeFormat(SetColorFormatR5G6B5);
    ASSERT_EQ(CreateBaseImageWithFormat(3, 2, &r565, image.get()), 0);
    std::memset(image->pixels, 0xEE, static_cast<size_t>(image->pitch) * 2);
    EXPECT_EQ(FillBaseImage(image.get(), 0x12, 0x34, 0x56, 0), 0);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(image.Pixel16(x, y), 0x11AAu);
        }
        EXPECT_EQ(image.Row(y)[6], 0xEE);
        EXPECT_EQ(image.Row(y)[7], 0xEE);
    }

    OwnedImage palette;
    ASSERT_EQ(CreateBaseImagePalette8(5, 1, palette.get()), 0);
    // For a one-byte layout the stored byte is 7, the red argument. Matching (7, 255, 255) against
    // the cube palette would not give 7.
    FillBaseImage(palette.get(), 7, 255, 255, 255);
    for (int x = 0; x < 5; x++) {
        EXPECT_EQ(palette.Row(0)[x], 7);
    }
}

TEST(BaseImagePixel, SetAndGetRoundTripInMaskLayouts) {
    OwnedImage argb;
    ASSERT_EQ(CreateBaseImageARGB8(4, 3, argb.get()), 0);
    // 10, 20, 30, 40 are 0x0A, 0x14, 0x1E, 0x28, which ARGB8 stores as 0x280A141E.
    EXPECT_EQ(SetBaseImagePixel(argb.get(), 3, 2, 10, 20, 30, 40), 0);
    EXPECT_EQ(argb.Pixel32(3, 2), 0x280A141Eu);
    int r, g, b, a;
    EXPECT_EQ(GetBaseImagePixel(argb.get(), 3, 2, &r, &g, &b, &a), 0);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(a, 40);

    OwnedImage r565;
    ColorFormat f = MakeFormat(SetColorFormatR5G6B5);
    ASSERT_EQ(CreateBaseImageWithFormat(2, 2, &f, r565.get()), 0);
    SetBaseImagePixel(r565.get(), 1, 1, 255, 0, 255, 0);
    EXPECT_EQ(r565.Pixel16(1, 1), 0xF81Fu);
    GetBaseImagePixel(r565.get(), 1, 1, &r, &g, &b, nullptr);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);

    OwnedImage palette;
    ASSERT_EQ(CreateBaseImagePalette8(2, 1, palette.get()), 0);
    // Setting a palette pixel stores the nearest entry, 255 for white. Reading it back gives alpha
    // 0 because that palette carries no alpha.
    SetBaseImagePixel(palette.get(), 0, 0, 255, 255, 255, 0);
    EXPECT_EQ(palette.Row(0)[0], 255);
    GetBaseImagePixel(palette.get(), 0, 0, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(a, 0);
}

// Column 2 and row 2 are already outside a 2 x 2 image. Each refused call returns -1 and leaves
// all 16 bytes zero.
TEST(BaseImagePixel, OutsideTheImageFailsWithoutWriting) {
    OwnedImage image;
    ASSERT_EQ(CreateBaseImageXRGB8(2, 2, image.get()), 0);
    std::memset(image->pixels, 0, 16);
    int r = 0;
    EXPECT_EQ(SetBaseImagePixel(image.get(), -1, 0, 255, 255, 255, 255), -1);
    EXPECT_EQ(SetBaseImagePixel(image.get(), 2, 0, 255, 255, 255, 255), -1);
    EXPECT_EQ(SetBaseImagePixel(image.get(), 0, 2, 255, 255, 255, 255), -1);
    EXPECT_EQ(GetBaseImagePixel(image.get(), 0, -5, &r, nullptr, nullptr, nullptr), -1);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(image->pixels[i], 0);
    }
}

// Float channels store value / 255. At pixel 3 of row 3 (byte 48 with 16-byte pixels), red 255
// becomes 1.0. Reading multiplies by 255, so the stored 2.0 comes back as 510.
TEST(BaseImagePixel, FloatChannelsStoreValueOver255) {
    OwnedImage floats;
    ASSERT_EQ(CreateBaseImageFloat4x4(floats.get()), 0);
    SetBaseImagePixel(floats.get(), 3, 3, 255, 0, 51, 255);
    EXPECT_EQ(pixel_io::LoadFloat(floats.Row(3) + 48), 1.0f);
    int r, g, b, a;
    GetBaseImagePixel(floats.get(), 3, 3, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 51);
    // Reading does not clamp.
    pixel_io::StoreFloat(floats.Row(0), 2.0f);
    GetBaseImagePixel(floats.get(), 0, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 510);

    // Half floats, two channels: each pixel takes 4 bytes.
    OwnedImage halves;
    ColorFormat f = ChannelFormat(2, 16, 1);
    ASSERT_EQ(CreateBaseImageWithFormat(2, 1, &f, halves.get()), 0);
    std::memset(halves->pixels, 0, 8);
    SetBaseImagePixel(halves.get(), 1, 0, 255, 0, 0, 0);
    // Pixel 1 starts at byte 4, which is 16-bit slot 2. 0x3C00 is half-precision 1.0. Pixel 0
    // stays zero.
    EXPECT_EQ(halves.Pixel16(2, 0), 0x3C00u);
    EXPECT_EQ(halves.Pixel16(0, 0), 0u);
    GetBaseImagePixel(halves.get(), 1, 0, &r, &g, nullptr, nullptr);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
}

// Reading a pixel from a block image first expands the whole image in place. Afterwards the kind
// is 0 and the layout is ARGB with an alpha mask.
TEST(BaseImagePixel, BlockImagesAreExpandedFirst) {
    OwnedImage image;
    image->format.blockKind = 1;
    image->width = 4;
    image->height = 4;
    image->pixels = static_cast<uint8_t *>(MemAlloc(8, __FILE__, __LINE__));
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}; // solid red
    std::memcpy(image->pixels, block, 8);
    int r, g, b, a;
    ASSERT_EQ(GetBaseImagePixel(image.get(), 2, 2, &r, &g, &b, &a), 0);
    EXPECT_EQ(image->format.blockKind, 0);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(a, 255);
}

// Only the width bytes of each row are scanned, so 200 in the padding byte at offset 3 is ignored.
// A non-palette layout returns -1.
TEST(GetPaletteMaxIndex, FindsTheLargestByte) {
    OwnedImage image;
    ASSERT_EQ(CreateBaseImagePalette8(3, 2, image.get()), 0);
    std::memset(image->pixels, 0, static_cast<size_t>(image->pitch) * 2);
    EXPECT_EQ(GetPaletteMaxIndex(image.get()), 0);
    image.Row(1)[3] = 200; // row padding is not counted
    EXPECT_EQ(GetPaletteMaxIndex(image.get()), 0);
    image.Row(1)[2] = 17;
    EXPECT_EQ(GetPaletteMaxIndex(image.get()), 17);
    image.Row(0)[1] = 255;
    EXPECT_EQ(GetPaletteMaxIndex(image.get()), 255);

    OwnedImage rgb;
    ASSERT_EQ(CreateBaseImageRGB8(1, 1, rgb.get()), 0);
    EXPECT_EQ(GetPaletteMaxIndex(rgb.get()), -1);
}

// In 16-bit software mode the colour is packed as 565. 0x11AA unpacks to 2 x 255 / 31 = 16, 13 x
// 255 / 63 = 52 and 10 x 255 / 31 = 82. In 32-bit mode, and in hardware mode whatever the depth,
// the colour is 0xFF plus RGB.
TEST(GetScreenColor, FollowsTheScreenMode) {
    struct Row {
        int hardware, bits;
        uint32_t expected;
        int r, g, b;
    };
    const Row rows[] = {
        {0, 16, 0x11AA, 16, 52, 82},
        {0, 32, 0xFF123456, 0x12, 0x34, 0x56},
        {1, 16, 0xFF123456, 0x12, 0x34, 0x56},
    };
    for (const Row &row : rows) {
        SetScreenColorMode(row.hardware, row.bits);
        uint32_t colour = GetScreenColor(0x12, 0x34, 0x56);
        EXPECT_EQ(colour, row.expected);
        int r, g, b;
        GetScreenColorRGB(colour, &r, &g, &b);
        EXPECT_EQ(r, row.r);
        EXPECT_EQ(g, row.g);
        EXPECT_EQ(b, row.b);
    }
    // The screen mode is global and outlives this test, so it is put back to 0, 32 for the tests
    // that follow.
    SetScreenColorMode(0, 32);
}

} // namespace
