/*
 * Tests the pixel converter across single pixels, rows and rectangles, and the blits built on it.
 * Each test takes its formats from the fixture's Layouts member L: 32-, 24- and 16-bit mask
 * layouts, an 8-bit palette and 8-bit grey. ConvertPixel and ConvertRow from the fixtures run one
 * pixel or one row, with options for a transparent key, a separate alpha image, palette remapping
 * and single-channel output. Several tests pin down when a dedicated loop is used. An unused alpha
 * image pushes the same pair down the general path, so the two paths can be compared on every
 * 16-bit value.
 */
#include "rezov/image/pixel_convert.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "rezov/base/memory.h"

namespace {

// The arguments of MaskFormat are bits per pixel, then the alpha, red, green and blue masks. So in
// xbgr red sits in the low byte, and in r5551x the lowest bit belongs to no field.
struct Layouts {
    ColorFormat argb = MakeFormat(SetColorFormatARGB8);
    ColorFormat xrgb = MakeFormat(SetColorFormatXRGB8);
    ColorFormat abgr = MakeFormat(SetColorFormatABGR8);
    ColorFormat xbgr = MaskFormat(32, 0, 0xFF, 0xFF00, 0xFF0000);
    ColorFormat rgb24 = MakeFormat(SetColorFormatRGB8);
    ColorFormat bgr24 = MakeFormat(SetColorFormatBGR8Packed);
    ColorFormat r565 = MakeFormat(SetColorFormatR5G6B5);
    ColorFormat x555 = MakeFormat(SetColorFormatX1R5G5B5);
    ColorFormat a1555 = MaskFormat(16, 0x8000, 0x7C00, 0x3E0, 0x1F);
    ColorFormat r5551x = MaskFormat(16, 0, 0xF800, 0x7C0, 0x3E);
    ColorFormat a4444 = MaskFormat(16, 0xF000, 0xF00, 0xF0, 0xF);
    // The palette built here lays out its 256 entries so that index = red level | green level << 3
    // | blue level << 6, as the nearest-entry tests below work out.
    ColorFormat cube = [] {
        ColorFormat f{};
        SetColorFormatPalette8(&f, 0);
        return f;
    }();
    ColorFormat grey = MakeFormat(SetColorFormatGray8);
};

class PixelConvert : public ::testing::Test {
protected:
    Layouts L;
};

// Narrow fields widen in two ways. When alpha is involved they scale as floor(v * 255 / max): the
// 565 value 0x8410 has red 16, giving 131 (0x83), and green 32, giving 129 (0x81). Otherwise they
// shift: red 31 gives 0xF8 and green 63 gives 0xFC.
TEST_F(PixelConvert, SinglePixelsConvertAsTheTablesSay) {
    struct Row {
        const char *what;
        const ColorFormat *src;
        uint32_t value;
        const ColorFormat *dst;
        uint32_t expected;
    };
    // X555 to 565 widens green as g << 1 | (g & 1), so green 17 gives 35 (0x0460). 5551X to 565
    // gives its green 17 → 34 (0x0440), with a low bit of 0. A 4444 nibble widens by times 17, so
    // 0x8 gives 0x88.
    const Row rows[] = {
        {"565 white to ARGB8 scales", &L.r565, 0xFFFF, &L.argb, 0xFFFFFFFF},
        {"565 to XRGB8 shifts, spare 0", &L.r565, 0xFFFF, &L.xrgb, 0x00F8FCF8},
        {"565 to ABGR8 shifts", &L.r565, 0xFFFF, &L.abgr, 0xFFF8FCF8},
        {"565 0x8410 to ARGB8", &L.r565, 0x8410, &L.argb, 0xFF838183},
        {"565 to RGB24 shifts", &L.r565, 0xF800, &L.rgb24, 0xF80000},
        {"565 to 1555 sets alpha", &L.r565, 0x0000, &L.a1555, 0x8000},
        {"565 to X555 spare 0", &L.r565, 0xFFFF, &L.x555, 0x7FFF},
        {"565 to 4444 narrows", &L.r565, 0x8410, &L.a4444, 0xF888},
        {"ARGB8 alpha lands in XRGB8 spare", &L.argb, 0x80123456, &L.xrgb, 0x80123456},
        {"XRGB8 to ARGB8 full alpha", &L.xrgb, 0x00123456, &L.argb, 0xFF123456},
        {"XRGB8 to X555 spare 0", &L.xrgb, 0xFFFFFFFF, &L.x555, 0x7FFF},
        {"XBGR8 to X555 spare 0", &L.xbgr, 0x00FF0000, &L.x555, 0x001F},
        {"RGB24 to X555 spare 0", &L.rgb24, 0xFFFFFF, &L.x555, 0x7FFF},
        {"ARGB8 to X555 keeps spare", &L.argb, 0xFFFFFFFF, &L.x555, 0xFFFF},
        {"ARGB8 to ABGR8 swaps", &L.argb, 0x80123456, &L.abgr, 0x80563412},
        {"X555 to ARGB8 shifts", &L.x555, 0x7FFF, &L.argb, 0xFFF8F8F8},
        {"X555 to ABGR8 shifts", &L.x555, 0x7C00, &L.abgr, 0xFF0000F8},
        {"X555 to XRGB8 scales", &L.x555, 0x7FFF, &L.xrgb, 0xFFFFFFFF},
        {"X555 to 565 repeats green low bit", &L.x555, 0x0220, &L.r565, 0x0460},
        {"X555 to 565 green 16", &L.x555, 0x0200, &L.r565, 0x0400},
        {"X555 to 4444", &L.x555, 0x4210, &L.a4444, 0xF888},
        {"1555 clear alpha to ABGR8", &L.a1555, 0x7FFF, &L.abgr, 0x00F8F8F8},
        {"1555 set alpha to ABGR8", &L.a1555, 0xFFFF, &L.abgr, 0xFFF8F8F8},
        {"1555 to ARGB8 scales", &L.a1555, 0xFFFF, &L.argb, 0xFFFFFFFF},
        {"5551X to 565 green low bit 0", &L.r5551x, 0x0440, &L.r565, 0x0440},
        {"5551X to ARGB8 shifts", &L.r5551x, 0xFFFE, &L.argb, 0xFFF8F8F8},
        {"4444 to ARGB8 scales", &L.a4444, 0x8F1E, &L.argb, 0x88FF11EE},
        {"BGR24 to RGB24", &L.bgr24, 0x563412, &L.rgb24, 0x123456},
    };
    // The message names the failing row, so one bad row does not hide the others.
    for (const Row &row : rows) {
        EXPECT_EQ(ConvertPixel(*row.src, row.value, *row.dst), row.expected) << row.what;
    }
}

// ChannelFormat takes channel count, bits per channel and a float flag. Channels are stored red,
// green, blue, alpha, and 8-bit values widen by times 257, so 0x40 gives 16448 and 0x80 gives
// 32896.
TEST_F(PixelConvert, WideChannelLayoutsConvertToAndFromMaskLayouts) {
    ColorFormat u16x4 = ChannelFormat(4, 16, 0);
    std::vector<uint8_t> out = ConvertRow(L.argb, ValueBytes(0x80FF4001, 4), 1, u16x4, 8);
    EXPECT_EQ(BytesValue(out, 0, 2), 65535u);
    EXPECT_EQ(BytesValue(out, 2, 2), 16448u);
    EXPECT_EQ(BytesValue(out, 4, 2), 257u);
    EXPECT_EQ(BytesValue(out, 6, 2), 32896u);
    // And back: the top byte of each channel.
    EXPECT_EQ(BytesValue(ConvertRow(u16x4, out, 1, L.argb, 4), 0, 4), 0x80FF4001u);

    ColorFormat f32x4 = ChannelFormat(4, 32, 1);
    std::vector<uint8_t> floats(16);
    const float values[4] = {1.0f, 0.5f, -0.2f, 2.0f};
    std::memcpy(floats.data(), values, 16);
    // Float channels clamp to 0..1 and then scale to 255 with truncation. Here 2.0 becomes 0xFF,
    // 0.5 becomes 0x7F and -0.2 becomes 0.
    EXPECT_EQ(BytesValue(ConvertRow(f32x4, floats, 1, L.argb, 4), 0, 4), 0xFFFF7F00u);

    ColorFormat f16x4 = ChannelFormat(4, 16, 1);
    std::vector<uint8_t> halves = {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3C};
    // These are the same four values as little-endian half floats (1.0, 0.5, 0, 1.0), so the
    // result matches the 32-bit float case.
    EXPECT_EQ(BytesValue(ConvertRow(f16x4, halves, 1, L.argb, 4), 0, 4), 0xFFFF7F00u);

    // A missing channel reads as full.
    ColorFormat u16x1 = ChannelFormat(1, 16, 0);
    // The single 16-bit value 0x8000 is stored as bytes 00 80. Its top byte 0x80 becomes red, and
    // green, blue and alpha are all 0xFF.
    EXPECT_EQ(BytesValue(ConvertRow(u16x1, {0x00, 0x80}, 1, L.argb, 4), 0, 4), 0xFF80FFFFu);

    // Mask sources into floats: field / maximum, a missing alpha 1.0.
    std::vector<uint8_t> asFloats = ConvertRow(L.r565, ValueBytes(0xF800, 2), 1, f32x4, 16);
    float got[4];
    std::memcpy(got, asFloats.data(), 16);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 0.0f);
    EXPECT_EQ(got[3], 1.0f);

    ColorFormat f16x2 = ChannelFormat(2, 16, 1);
    // With two half-float channels only red (0x3C00, 1.0) and green (0) are written.
    std::vector<uint8_t> asHalves = ConvertRow(L.r565, ValueBytes(0xF800, 2), 1, f16x2, 4);
    EXPECT_EQ(BytesValue(asHalves, 0, 2), 0x3C00u);
    EXPECT_EQ(BytesValue(asHalves, 2, 2), 0u);
}

TEST_F(PixelConvert, IdenticalWideLayoutsAreCopiedAndOthersConverted) {
    ColorFormat f32x4 = ChannelFormat(4, 32, 1);
    ColorFormat f32x2 = ChannelFormat(2, 32, 1);
    std::vector<uint8_t> floats(32);
    const float values[8] = {0.25f, -3.0f, 7.5f, 1.0f, 0.0f, 1e9f, 0.5f, 0.125f};
    std::memcpy(floats.data(), values, 32);
    // The same float layout on both sides copies the row byte for byte.
    EXPECT_EQ(ConvertRow(f32x4, floats, 2, f32x4, 16), floats);
    // Floats pass unchanged into fewer channels.
    std::vector<uint8_t> two = ConvertRow(f32x4, floats, 2, f32x2, 8);
    float got[4];
    std::memcpy(got, two.data(), 16);
    EXPECT_EQ(got[0], 0.25f);
    EXPECT_EQ(got[1], -3.0f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], 1e9f);
}

// With a key set, a source pixel whose colour fields match transColor gets alpha 0 in the
// destination, and any other pixel gets full alpha.
TEST_F(PixelConvert, TransparentColourTurnsMatchingPixelsClear) {
    ConvertOptions key;
    key.transparent = 1;
    key.transColor = 0x123456;
    // Same colour fields: the pixel's own top byte plays no part.
    EXPECT_EQ(ConvertPixel(L.xrgb, 0xAB123456, L.argb, key), 0x00123456u);
    EXPECT_EQ(ConvertPixel(L.xrgb, 0xAB123457, L.argb, key), 0xFF123457u);

    // X555 to 1555: the spare bit is not compared.
    key.transColor = 0xF8F8F8;
    // The key 0xF8F8F8 matches X555 0x7FFF, whose fields shift-widen to F8. The blue field 30 of
    // 0x7FFE does not match, so that pixel keeps the alpha bit.
    EXPECT_EQ(ConvertPixel(L.x555, 0x7FFF, L.a1555, key), 0x7FFFu);
    EXPECT_EQ(ConvertPixel(L.x555, 0xFFFF, L.a1555, key), 0x7FFFu);
    EXPECT_EQ(ConvertPixel(L.x555, 0x7FFE, L.a1555, key), 0xFFFEu);

    // 565 to ARGB8 with a key: shift widening, alpha 0 or 255.
    key.transColor = 0xFF0000;
    // The red 0xF800 matches the key 0xFF0000 even though the red written out is 0xF8.
    EXPECT_EQ(ConvertPixel(L.r565, 0xF800, L.argb, key), 0x00F80000u);
    EXPECT_EQ(ConvertPixel(L.r565, 0x001F, L.argb, key), 0xFF0000F8u);
    // 565 to 4444 takes the general path.
    EXPECT_EQ(ConvertPixel(L.r565, 0xF800, L.a4444, key), 0x0F00u);
    // In 4444 the opaque green pixel becomes alpha F, red 0, green F, blue 0.
    EXPECT_EQ(ConvertPixel(L.r565, 0x07E0, L.a4444, key), 0xF0F0u);

    // Without alpha in the destination the key does nothing.
    EXPECT_EQ(ConvertPixel(L.r565, 0xF800, L.xrgb, key), 0x00F80000u);
}

// The dedicated palette-to-ARGB8 loop compares the whole 32-bit entry with transColor, top byte
// included. Only entry 3 (0x00FF00FF) matches; entry 4 has the same colour but a different top
// byte, so it stays opaque.
TEST_F(PixelConvert, PaletteKeyMatchesWholeEntriesInTheDedicatedLoops) {
    ColorFormat palette = L.cube;
    palette.palette[3] = 0x00FF00FF;
    palette.palette[4] = 0xFFFF00FF;
    palette.palette[5] = 0x00FF00FE;
    ConvertOptions key;
    key.transparent = 1;
    key.transColor = 0xFF00FF;
    std::vector<uint8_t> indices = {3, 4, 5};
    std::vector<uint8_t> argb = ConvertRow(palette, indices, 3, L.argb, 4, key);
    EXPECT_EQ(BytesValue(argb, 0, 4), 0x00FF00FFu);
    EXPECT_EQ(BytesValue(argb, 4, 4), 0xFFFF00FFu);
    EXPECT_EQ(BytesValue(argb, 8, 4), 0xFFFF00FEu);
    // The general path matches every entry of the nearest entry's colour.
    std::vector<uint8_t> a4444 = ConvertRow(palette, indices, 3, L.a4444, 2, key);
    EXPECT_EQ(BytesValue(a4444, 0, 2), 0x0F0Fu);
    EXPECT_EQ(BytesValue(a4444, 2, 2), 0x0F0Fu);
    EXPECT_EQ(BytesValue(a4444, 4, 2), 0xFF0Fu);
}

// alphaFormat and alphaPixels give a second image whose red value becomes the destination alpha,
// used only when the source format has no alpha.
TEST_F(PixelConvert, AlphaComesFromASeparateImageOnlyWhenTheSourceHasNone) {
    ConvertOptions options;
    std::vector<uint8_t> alphaBytes = {0x80, 0x00};
    options.alphaFormat = &L.grey;
    options.alphaPixels = alphaBytes.data();
    EXPECT_EQ(ConvertPixel(L.xrgb, 0x00123456, L.argb, options), 0x80123456u);

    // A 5-bit red field widens to 8 bits.
    std::vector<uint8_t> alpha565 = {0x00, 0x80};
    options.alphaFormat = &L.r565;
    options.alphaPixels = alpha565.data();
    // The bytes 00 80 read as 565 value 0x8000, whose red field 16 scales to floor(16 * 255 / 31)
    // = 131 = 0x83.
    EXPECT_EQ(ConvertPixel(L.xrgb, 0x00123456, L.argb, options), 0x83123456u);

    // A source with its own alpha ignores both the alpha image and the key.
    options.transparent = 1;
    options.transColor = 0x123456;
    EXPECT_EQ(ConvertPixel(L.argb, 0x40123456, L.abgr, options), 0x40563412u);
}

// The single 8-bit target has all four masks set to 0xFF, so red, green, blue and alpha land on
// the same byte.
TEST_F(PixelConvert, SingleChannelTargetsReceiveTheRedValue) {
    ColorFormat single = MaskFormat(8, 0xFF, 0xFF, 0xFF, 0xFF);
    ConvertOptions options;
    options.colourToZero = 1;
    options.redToAlpha = 1;
    EXPECT_EQ(ConvertPixel(L.xrgb, 0x00AB1234, single, options), 0xABu);
    // The 565 red field is written raw as 31, without widening to 8 bits.
    EXPECT_EQ(ConvertPixel(L.r565, 0xF800, single, options), 31u);
    EXPECT_EQ(ConvertPixel(L.grey, 0x42, single, options), 0x42u);

    ConvertOptions zero;
    zero.colourToZero = 1;
    // colourToZero alone clears the colour fields of an opaque destination and keeps alpha full.
    EXPECT_EQ(ConvertPixel(L.xrgb, 0x00123456, L.argb, zero), 0xFF000000u);
}

// Pixels of 8-bit channels spread their bytes into the wider layout. A one-channel 0x5A fills all
// four ARGB8 bytes, and the pair 12 34 is written twice as 12 34 12 34.
TEST_F(PixelConvert, ByteChannelLoopsRepeatTheirValues) {
    ColorFormat one = ChannelFormat(1, 8, 0);
    ColorFormat two = ChannelFormat(2, 8, 0);
    std::vector<uint8_t> values;
    // Thirteen values are enough for the loops to handle a count that is not a multiple of any
    // small block size.
    for (int i = 0; i < 13; i++) {
        values.push_back(static_cast<uint8_t>(i * 19 + 1));
    }
    std::vector<uint8_t> pairs = ConvertRow(one, values, 13, two, 2);
    for (size_t i = 0; i < 13; i++) {
        EXPECT_EQ(pairs[i * 2], values[i]);
        EXPECT_EQ(pairs[i * 2 + 1], values[i]);
    }
    EXPECT_EQ(ConvertRow(one, values, 13, one, 1), values);
    EXPECT_EQ(BytesValue(ConvertRow(one, {0x5A}, 1, L.argb, 4), 0, 4), 0x5A5A5A5Au);
    EXPECT_EQ(BytesValue(ConvertRow(two, {0x12, 0x34}, 1, L.xrgb, 4), 0, 4), 0x34123412u);

    // Pairs the loops do not cover are refused and nothing is written.
    int result = 0;
    std::vector<uint8_t> refused = ConvertRow(one, {0x5A}, 1, L.r565, 2, {}, &result);
    EXPECT_EQ(result, -1);
    // The 0xCD bytes that the output buffer starts with are left as they were.
    EXPECT_EQ(refused, (std::vector<uint8_t>{0xCD, 0xCD}));
}

TEST_F(PixelConvert, FourBitTargetsPackPixelPairs) {
    ColorFormat nibbles{};
    // A 4-bit destination with every mask 0 takes palette indices, two pixels per byte.
    SetColorFormatFromMasks(&nibbles, 4, 0, 0, 0, 0, 0, 0, 0);
    std::vector<uint8_t> out(4, 0xCD);
    std::vector<uint8_t> src = {1, 2, 3, 4, 5};
    ImageRect rect{0, 0, 5, 1};
    EXPECT_EQ(ConvertImagePixels(out.data(), 4, &nibbles, src.data(), 5, &L.cube, nullptr, 0, nullptr, &rect, 0, 0, 0,
                                 0, 0, 0, 0),
              0);
    // The first pixel of each pair goes in the low nibble, giving 0x21 and 0x43. The odd fifth
    // pixel leaves a high nibble of 0, and the fourth byte is not touched.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x21, 0x43, 0x05, 0xCD}));
    // Odd destination x and non-8-bit sources are refused.
    EXPECT_EQ(ConvertImagePixels(out.data(), 4, &nibbles, src.data(), 5, &L.cube, nullptr, 0, nullptr, &rect, 0, 0, 0,
                                 0, 0, 1, 0),
              -1);
    EXPECT_EQ(ConvertImagePixels(out.data(), 4, &nibbles, src.data(), 5, &L.r565, nullptr, 0, nullptr, &rect, 0, 0, 0,
                                 0, 0, 0, 0),
              -1);
}

// Copying palette indices returns the largest index copied: the first three indices are 3, 9 and
// 2, so the result is 9.
TEST_F(PixelConvert, PaletteCopiesReturnTheLargestIndexAndRemapByColour) {
    std::vector<uint8_t> indices = {3, 9, 2, 128, 255, 0};
    int result = 0;
    std::vector<uint8_t> copied = ConvertRow(L.cube, indices, 3, L.cube, 1, {}, &result);
    EXPECT_EQ(result, 9);
    EXPECT_EQ(copied, (std::vector<uint8_t>{3, 9, 2}));

    // Different palettes without the remap switch keep the indices.
    copied = ConvertRow(L.grey, indices, 6, L.cube, 1, {}, &result);
    EXPECT_EQ(copied, indices);
    EXPECT_EQ(result, 255);

    ConvertOptions remap;
    remap.paletteRemap = 1;
    // With remapping each grey entry is looked up by colour in the target palette. In that case
    // the call returns 0, not the largest index.
    std::vector<uint8_t> remapped = ConvertRow(L.grey, indices, 6, L.cube, 1, remap, &result);
    EXPECT_EQ(result, 0);
    // Grey 128 is nearest to red 145, green 145, blue 170: index 4 | 4 << 3 | 2 << 6.
    EXPECT_EQ(remapped[3], 164);
    EXPECT_EQ(remapped[4], 255);
    EXPECT_EQ(remapped[5], 0);
    // Equal palettes with the switch on are copied.
    EXPECT_EQ(ConvertRow(L.cube, indices, 6, L.cube, 1, remap, &result), indices);
    EXPECT_EQ(result, 255);
}

TEST_F(PixelConvert, PaletteTargetsTakeTheNearestEntry) {
    // The XRGB8 spare byte 0xFF plays no part: the pixel counts as black and maps to index 0.
    EXPECT_EQ(ConvertPixel(L.xrgb, 0x00FFFFFF, L.cube), 255u);
    EXPECT_EQ(ConvertPixel(L.xrgb, 0xFF000000, L.cube), 0u);
    EXPECT_EQ(ConvertPixel(L.xrgb, 0x00808080, L.cube), 164u);
    // Narrow fields are widened before the search.
    EXPECT_EQ(ConvertPixel(L.r565, 0xFFFF, L.cube), 255u);
    // 565 value 0x8410 widens to about 0x83/0x81/0x83, close to the grey 0x80 above, so it takes
    // the same index 164.
    EXPECT_EQ(ConvertPixel(L.r565, 0x8410, L.cube), 164u);
    // Many colours through the cache give what a direct search gives.
    std::vector<uint8_t> src;
    for (uint32_t i = 0; i < 3000; i++) {
        // A multiplicative spread of i scatters the 3000 colours so they hit many cache slots.
        uint32_t v = i * 2654435761u;
        for (int b = 0; b < 4; b++) {
            src.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
    }
    // A palette of few, repeated colours has many ties: the lower index wins.
    ColorFormat coarse = L.cube;
    for (uint32_t i = 0; i < 256; i++) {
        // Taking each index modulo 23 gives only 23 distinct colours, each repeated across many
        // entries.
        uint32_t h = (i * 7919u) % 23u;
        coarse.palette[i] = (h * 37u % 256u) << 16 | (h * 91u % 256u) << 8 | (h * 53u % 256u);
    }
    const ColorFormat *palettes[] = {&L.cube, &L.grey, &coarse};
    for (const ColorFormat *palette : palettes) {
        std::vector<uint8_t> out = ConvertRow(L.xrgb, src, 3000, *palette, 1);
        for (size_t i = 0; i < 3000; i++) {
            uint32_t v = BytesValue(src, i * 4, 4);
            // ColorFormatPack, a direct search, gives the expected index for each pixel.
            ASSERT_EQ(out[i], ColorFormatPack(palette, v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF, 0)) << i;
        }
    }
}

// ImageRect is left, top, right, bottom with the right and bottom edges exclusive. Zero width or
// zero height makes the call return -1.
TEST_F(PixelConvert, EmptyRectanglesAreRefused) {
    uint8_t buffer[16] = {};
    ImageRect empty{2, 0, 2, 4};
    EXPECT_EQ(
        ConvertImagePixels(buffer, 4, &L.argb, buffer, 4, &L.argb, nullptr, 0, nullptr, &empty, 0, 0, 0, 0, 0, 0, 0),
        -1);
    ImageRect flat{0, 1, 1, 1};
    EXPECT_EQ(
        ConvertImagePixels(buffer, 4, &L.argb, buffer, 4, &L.argb, nullptr, 0, nullptr, &flat, 0, 0, 0, 0, 0, 0, 0),
        -1);
}

// The dedicated loops give what the general path gives for pairs without a
// listed deviation. An alpha image that the conversion does not use (the
// source has alpha, or the destination has none) sends it down the general path.
TEST_F(PixelConvert, DedicatedLoopsMatchTheGeneralPath) {
    // The first part of each pair's name is the source layout and the second part is the
    // destination layout.
    struct Pair {
        const char *what;
        const ColorFormat *src;
        const ColorFormat *dst;
    };
    const Pair pairs[] = {
        {"XRGB8 to 565", &L.xrgb, &L.r565},     {"ARGB8 to 565", &L.argb, &L.r565},
        {"ARGB8 to ABGR8", &L.argb, &L.abgr},   {"ARGB8 to 4444", &L.argb, &L.a4444},
        {"4444 to ARGB8", &L.a4444, &L.argb},   {"1555 to ARGB8", &L.a1555, &L.argb},
        {"X555 to XRGB8", &L.x555, &L.xrgb},    {"RGB24 to 565", &L.rgb24, &L.r565},
        {"palette to XRGB8", &L.cube, &L.xrgb}, {"palette to 565", &L.cube, &L.r565},
        {"4444 to 565", &L.a4444, &L.r565},     {"1555 to 4444", &L.a1555, &L.a4444},
        {"ARGB8 to RGB24", &L.argb, &L.rgb24},  {"565 to BGR24", &L.r565, &L.bgr24},
        {"XBGR8 to XRGB8", &L.xbgr, &L.xrgb},
    };
    // One 0x77 alpha byte per source pixel covers the largest count, 65536. The source formats
    // with alpha ignore this image, but its presence still selects the general path.
    std::vector<uint8_t> alpha(1 << 16, 0x77);
    ConvertOptions general;
    general.alphaFormat = &L.grey;
    general.alphaPixels = alpha.data();
    for (const Pair &pair : pairs) {
        int bytes = pair.src->bytesPerPixel;
        // One- and two-byte sources cover every possible value. Wider sources take 20000 spread
        // values.
        int count = bytes == 1 ? 256 : bytes == 2 ? 65536 : 20000;
        std::vector<uint8_t> src;
        for (uint32_t i = 0; i < static_cast<uint32_t>(count); i++) {
            uint32_t v = bytes <= 2 ? i : i * 2654435761u;
            std::vector<uint8_t> b = ValueBytes(v, bytes);
            src.insert(src.end(), b.begin(), b.end());
        }
        std::vector<uint8_t> fast = ConvertRow(*pair.src, src, count, *pair.dst, pair.dst->bytesPerPixel);
        std::vector<uint8_t> slow = ConvertRow(*pair.src, src, count, *pair.dst, pair.dst->bytesPerPixel, general);
        EXPECT_EQ(fast, slow) << pair.what;
    }
}

// Masks read from files need not be contiguous; such fields are wider than
// their width says and must not index the loops' tables.
TEST_F(PixelConvert, NonContiguousMasksTakeTheGeneralPath) {
    // The red mask 0x0F0F has a gap, so the field spans 12 bits but holds only 8.
    ColorFormat odd = MaskFormat(16, 0, 0x0F0F, 0x00F0, 0xF000);
    std::vector<uint8_t> src;
    for (uint32_t v = 0; v < 65536; v += 7) {
        std::vector<uint8_t> b = ValueBytes(v, 2);
        src.insert(src.end(), b.begin(), b.end());
    }
    int count = static_cast<int>(src.size() / 2);
    std::vector<uint8_t> alpha(static_cast<size_t>(count), 0);
    ConvertOptions general;
    general.alphaFormat = &L.grey;
    general.alphaPixels = alpha.data();
    EXPECT_EQ(ConvertRow(odd, src, count, L.xrgb, 4), ConvertRow(odd, src, count, L.xrgb, 4, general));
    int result = -1;
    // A palette target reached through a non-contiguous mask still returns 0.
    ConvertRow(odd, src, count, L.cube, 1, {}, &result);
    EXPECT_EQ(result, 0);
}

TEST_F(PixelConvert, ConversionsRoundTripWhereTheLayoutsAllow) {
    for (uint32_t v = 0; v < 65536; v++) {
        // Widening by scaling and narrowing back by truncation recover every 565, 1555 and 4444
        // value.
        ASSERT_EQ(ConvertPixel(L.argb, ConvertPixel(L.r565, v, L.argb), L.r565), v);
        ASSERT_EQ(ConvertPixel(L.xrgb, ConvertPixel(L.r565, v, L.xrgb), L.r565), v);
        ASSERT_EQ(ConvertPixel(L.argb, ConvertPixel(L.a1555, v, L.argb), L.a1555), v);
        ASSERT_EQ(ConvertPixel(L.argb, ConvertPixel(L.a4444, v, L.argb), L.a4444), v);
        // X555 comes back with its spare bit set, because the full ARGB8 alpha lands in it.
        ASSERT_EQ(ConvertPixel(L.argb, ConvertPixel(L.x555, v, L.argb), L.x555), v | 0x8000);
    }
    for (uint32_t i = 0; i < 4096; i++) {
        uint32_t v = i * 2654435761u;
        ASSERT_EQ(ConvertPixel(L.abgr, ConvertPixel(L.argb, v, L.abgr), L.argb), v);
        // RGB24 has no alpha, so XRGB8 reads back with its spare byte 0xFF.
        ASSERT_EQ(ConvertPixel(L.rgb24, ConvertPixel(L.xrgb, v, L.rgb24), L.xrgb), v | 0xFF000000);
        // Going ARGB8 to BGR24 and then BGR24 to RGB24 only drops alpha.
        ASSERT_EQ(ConvertPixel(L.bgr24, ConvertPixel(L.argb, v, L.bgr24), L.rgb24), v & 0xFFFFFF);
    }
    for (uint32_t i = 0; i < 256; i++) {
        ASSERT_EQ(ConvertPixel(L.argb, ConvertPixel(L.cube, i, L.argb), L.cube), i);
    }
    ColorFormat u16x4 = ChannelFormat(4, 16, 0);
    for (uint32_t i = 0; i < 4096; i++) {
        uint32_t v = i * 2654435761u;
        std::vector<uint8_t> wide = ConvertRow(L.argb, ValueBytes(v, 4), 1, u16x4, 8);
        // Times 257 followed by taking the top byte returns each 8-bit channel unchanged.
        ASSERT_EQ(BytesValue(ConvertRow(u16x4, wide, 1, L.argb, 4), 0, 4), v);
    }
}

TEST_F(PixelConvert, RectanglesAreReadAndWrittenAtTheirPositions) {
    // A 4 x 3 XRGB8 source; its rectangle (1, 1)-(3, 3) goes to (2, 0) of a
    // 5 x 2 ARGB8 destination.
    std::vector<uint8_t> src(4 * 4 * 3);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 4; x++) {
            // Each source pixel holds y << 4 | x, so its value shows where it came from.
            pixel_io::Store32(src.data() + y * 16 + x * 4, static_cast<uint32_t>(y << 4 | x));
        }
    }
    std::vector<uint8_t> dst(5 * 4 * 2, 0);
    ImageRect rect{1, 1, 3, 3};
    // The destination pitch is 20 and the source pitch is 16. The destination x argument is 2.
    EXPECT_EQ(ConvertImagePixels(dst.data(), 20, &L.argb, src.data(), 16, &L.xrgb, nullptr, 0, nullptr, &rect, 0, 0, 0,
                                 0, 0, 2, 0),
              0);
    auto at = [&](int x, int y) { return pixel_io::Load32(dst.data() + y * 20 + x * 4); };
    // Source pixel (1, 1) = 0x11 lands at (2, 0), and XRGB8 to ARGB8 adds full alpha.
    EXPECT_EQ(at(2, 0), 0xFF000011u);
    EXPECT_EQ(at(3, 0), 0xFF000012u);
    EXPECT_EQ(at(2, 1), 0xFF000021u);
    EXPECT_EQ(at(3, 1), 0xFF000022u);
    EXPECT_EQ(at(1, 0), 0u);
    EXPECT_EQ(at(4, 1), 0u);
}

TEST_F(PixelConvert, BlitClipsToBothImages) {
    OwnedImage src, dst;
    ASSERT_EQ(CreateBaseImageXRGB8(4, 4, src.get()), 0);
    ASSERT_EQ(CreateBaseImageARGB8(4, 4, dst.get()), 0);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            pixel_io::Store32(src.Row(y) + x * 4, static_cast<uint32_t>(y << 4 | x));
        }
    }
    std::memset(dst->pixels, 0, 64);
    // The arguments are width, height, then the destination offset. Source pixel (sx, sy) goes to
    // (sx - 1, sy + 2), so source column 0 and rows 2 and 3 fall outside the destination.
    EXPECT_EQ(BltBaseImageRect(4, 4, -1, 2, src.get(), dst.get()), 0);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            uint32_t expected = y >= 2 && x <= 2 ? 0xFF000000u | static_cast<uint32_t>((y - 2) << 4 | (x + 1)) : 0;
            EXPECT_EQ(dst.Pixel32(x, y), expected) << x << "," << y;
        }
    }
    // Nothing left after clipping: nothing written, still 0.
    std::memset(dst->pixels, 0, 64);
    // An offset of 4 or -4 moves everything outside, and a negative width leaves nothing. Each
    // call still returns 0 and writes nothing.
    EXPECT_EQ(BltBaseImageRect(4, 4, 4, 0, src.get(), dst.get()), 0);
    EXPECT_EQ(BltBaseImageRect(4, 4, -4, 0, src.get(), dst.get()), 0);
    EXPECT_EQ(BltBaseImageRect(-3, 4, 0, 0, src.get(), dst.get()), 0);
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(dst->pixels[i], 0);
    }
    EXPECT_EQ(BltBaseImage(src.get(), dst.get()), 0);
    EXPECT_EQ(dst.Pixel32(3, 3), 0xFF000033u);
}

TEST_F(PixelConvert, BlitRemapsPalettesAndExpandsBlockImages) {
    OwnedImage grey, cube;
    ASSERT_EQ(CreateBaseImageWithFormat(2, 1, &L.grey, grey.get()), 0);
    ASSERT_EQ(CreateBaseImagePalette8(2, 1, cube.get()), 0);
    grey.Row(0)[0] = 128;
    grey.Row(0)[1] = 255;
    // Blitting between different palettes remaps by colour: grey 128 goes to the nearest cube
    // entry, 164.
    EXPECT_EQ(BltBaseImage(grey.get(), cube.get()), 0);
    EXPECT_EQ(cube.Row(0)[0], 164);
    EXPECT_EQ(cube.Row(0)[1], 255);

    OwnedImage block, out;
    // The block image is set up by hand with blockKind 1 and one 8-byte block covering the 4 x 4
    // pixels.
    block->format.blockKind = 1;
    block->width = 4;
    block->height = 4;
    block->pixels = static_cast<uint8_t *>(MemAlloc(8, __FILE__, __LINE__));
    const uint8_t solidBlue[8] = {0x1F, 0x00, 0x1F, 0x00, 0, 0, 0, 0};
    std::memcpy(block->pixels, solidBlue, 8);
    ASSERT_EQ(CreateBaseImageXRGB8(4, 4, out.get()), 0);
    EXPECT_EQ(BltBaseImage(block.get(), out.get()), 0);
    // The blit expands the block source in place, so afterwards the source reports blockKind 0.
    EXPECT_EQ(block->format.blockKind, 0);
    EXPECT_EQ(out.Pixel32(3, 3), 0xFF0000FFu);
}

} // namespace
