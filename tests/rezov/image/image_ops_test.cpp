/*
 * Tests the in-place image operations: premultiplying alpha, flipping rows, halving size, filling
 * and clearing clipped rectangles, and drawing filled circles. Each test builds an image with one
 * of the allocators, sets its bytes through pixel_io or memset, runs the operation and reads the
 * result back through the OwnedImage row helpers. For 8-bit images, Picture turns the pixels into
 * rows of '.' and '#', and ClearedPalette zeroes the image first so that only what an operation
 * draws reads as '#'.
 */
#include "rezov/image/image_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "image_fixtures.h"

namespace {

TEST(PremultiplyAlpha, MultipliesColourByAlpha) {
    OwnedImage image;
    ASSERT_EQ(CreateBaseImageARGB8(2, 1, image.get()), 0);
    pixel_io::Store32(image.Row(0), 0x80FF8001);
    pixel_io::Store32(image.Row(0) + 4, 0xFF123456);
    EXPECT_EQ(PremultiplyBaseImageAlpha(image.get()), 0);
    // 0x80FF8001 has alpha 128: red 255 becomes 128, green 128 becomes 64 and blue 1 becomes 0,
    // giving 0x80804000; alpha 255 below leaves the colour as it was.
    EXPECT_EQ(image.Pixel32(0, 0), 0x80804000u);
    EXPECT_EQ(image.Pixel32(1, 0), 0xFF123456u);
}

TEST(PremultiplyAlpha, LeavesImagesWithoutAlphaAlone) {
    OwnedImage image;
    ASSERT_EQ(CreateBaseImageXRGB8(1, 1, image.get()), 0);
    pixel_io::Store32(image.Row(0), 0x00FF8001);
    // The top byte sits under the spare mask, not an alpha mask, so nothing is multiplied.
    EXPECT_EQ(PremultiplyBaseImageAlpha(image.get()), 0);
    EXPECT_EQ(image.Pixel32(0, 0), 0x00FF8001u);
    EXPECT_EQ(image->format.spareMask, 0xFF000000u);
}

TEST(PremultiplyAlpha, ConvertsOtherAlphaLayoutsToArgb8First) {
    OwnedImage image;
    ColorFormat a4444 = MaskFormat(16, 0xF000, 0xF00, 0xF0, 0xF);
    ASSERT_EQ(CreateBaseImageWithFormat(1, 1, &a4444, image.get()), 0);
    pixel_io::Store16(image.Row(0), 0x8FF0); // alpha 136, red 255, green 255, blue 0
    // The 4444 image is first turned into 4-byte ARGB with an 8-bit alpha, then multiplied: 255 ×
    // 136 / 255 = 136, so red and green become 0x88.
    EXPECT_EQ(PremultiplyBaseImageAlpha(image.get()), 0);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(image->format.bytesPerPixel, 4);
    EXPECT_EQ(image.Pixel32(0, 0), 0x88888800u);
}

TEST(FlipVertical, ExchangesRowsAroundTheMiddle) {
    OwnedImage image;
    ASSERT_EQ(CreateBaseImageRGB8(2, 3, image.get()), 0);
    for (int y = 0; y < 3; y++) {
        // The whole pitch is filled, so the padding past the 6 pixel bytes is marked too.
        std::memset(image.Row(y), 'a' + y, static_cast<size_t>(image->pitch));
    }
    EXPECT_EQ(FlipBaseImageVertical(image.get()), 0);
    EXPECT_EQ(image.Row(0)[0], 'c');
    EXPECT_EQ(image.Row(0)[5], 'c');
    EXPECT_EQ(image.Row(0)[6], 'a'); // row padding stays
    EXPECT_EQ(image.Row(1)[0], 'b');
    EXPECT_EQ(image.Row(2)[0], 'a');

    OwnedImage single;
    ASSERT_EQ(CreateBaseImageXRGB8(1, 1, single.get()), 0);
    pixel_io::Store32(single.Row(0), 0x01020304);
    // A single row is its own mirror image.
    EXPECT_EQ(FlipBaseImageVertical(single.get()), 0);
    EXPECT_EQ(single.Pixel32(0, 0), 0x01020304u);

    BaseImage block{};
    block.format.blockKind = 1;
    // A format with blockKind 1 is refused.
    EXPECT_EQ(FlipBaseImageVertical(&block), -1);
}

TEST(DownsampleHalf, AveragesEachFieldUnderItsMask) {
    ColorFormat argb = MakeFormat(SetColorFormatARGB8);
    uint32_t src[4] = {0xFF000000, 0x01020000, 0x03050000, 0x80FF0000}; // 2 x 2
    uint32_t dst = 0;
    // Averages truncate: alpha (255 + 1 + 3 + 128) / 4 = 96.75 gives 96, and red (0 + 2 + 5 + 255)
    // / 4 = 65.5 gives 65.
    EXPECT_EQ(DownsampleHalfImage(&argb, &dst, 4, src, 8, 2, 2), 0);
    EXPECT_EQ(dst >> 24, 96u);
    EXPECT_EQ(dst >> 16 & 0xFF, 65u);

    // Bits outside the fields are 0 in the result.
    ColorFormat xrgb = MakeFormat(SetColorFormatXRGB8);
    uint32_t grey[4] = {0xFF101010, 0xFF101010, 0xFF303030, 0xFF303030};
    EXPECT_EQ(DownsampleHalfImage(&xrgb, &dst, 4, grey, 8, 2, 2), 0);
    // (0x10 + 0x10 + 0x30 + 0x30) / 4 = 0x20 for each colour; the 0xFF spare byte becomes 0.
    EXPECT_EQ(dst, 0x00202020u);

    ColorFormat r565 = MakeFormat(SetColorFormatR5G6B5);
    uint16_t pixels[4] = {0xF800, 0x0000, 0x07E0, 0x001F}; // a row of four
    uint16_t half[2] = {};
    EXPECT_EQ(DownsampleHalfImage(&r565, half, 4, pixels, 8, 4, 1), 0);
    // Pixels are averaged in pairs along the row: red 31 and 0 give 15; the second pair gives
    // green 63 / 2 = 31 and blue 31 / 2 = 15.
    EXPECT_EQ(half[0], 15 << 11);
    EXPECT_EQ(half[1], (31 << 5) | 15);

    // A column of two.
    uint32_t column[2] = {0x00000010, 0x00000030};
    EXPECT_EQ(DownsampleHalfImage(&xrgb, &dst, 4, column, 4, 1, 2), 0);
    EXPECT_EQ(dst, 0x20u);
}

TEST(DownsampleHalf, RefusesOddSizesAndOtherPixelSizes) {
    ColorFormat argb = MakeFormat(SetColorFormatARGB8);
    ColorFormat rgb24 = MakeFormat(SetColorFormatRGB8);
    uint32_t src[8] = {};
    uint32_t dst[2] = {0xABCDEF01, 0};
    // Odd width 3, height 0 and 3-byte pixels all give -1.
    EXPECT_EQ(DownsampleHalfImage(&argb, dst, 8, src, 12, 3, 2), -1);
    EXPECT_EQ(DownsampleHalfImage(&argb, dst, 8, src, 12, 2, 0), -1);
    EXPECT_EQ(DownsampleHalfImage(&rgb24, dst, 8, src, 12, 2, 2), -1);
    // 1 x 1 copies the pixel; of another size it writes nothing.
    EXPECT_EQ(DownsampleHalfImage(&rgb24, dst, 8, src, 12, 1, 1), 0);
    // dst keeps its old value, showing that the 3-byte 1 × 1 case wrote nothing.
    EXPECT_EQ(dst[0], 0xABCDEF01u);
    src[0] = 0x11223344;
    EXPECT_EQ(DownsampleHalfImage(&argb, dst, 8, src, 12, 1, 1), 0);
    EXPECT_EQ(dst[0], 0x11223344u);
}

// The rows of an 8-bit image as strings of '.' (0) and '#' (anything else).
std::vector<std::string> Picture(OwnedImage &image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image->height; y++) {
        std::string row;
        for (int x = 0; x < image->width; x++) {
            row += image.Row(y)[x] == 0 ? '.' : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

OwnedImage *ClearedPalette(OwnedImage &image, int width, int height) {
    // EXPECT, as gtest allows ASSERT only in functions returning void.
    EXPECT_EQ(CreateBaseImagePalette8(width, height, image.get()), 0);
    std::memset(image->pixels, 0, static_cast<size_t>(image->pitch) * height);
    return &image;
}

TEST(FillRect, ClipsToTheImage) {
    OwnedImage image;
    ClearedPalette(image, 8, 3);
    // Starts 2 left of the image and runs 20 wide, so it clips to all 8 pixels of row 1; in this
    // palette image, white is index 255.
    EXPECT_EQ(FillBaseImageRectWhite(image.get(), -2, 1, 20, 1, 255, 255, 255), 0);
    EXPECT_EQ(Picture(image), (std::vector<std::string>{"........", "########", "........"}));
    EXPECT_EQ(image.Row(1)[0], 255);

    // Rectangles starting past the right or bottom edge, or with zero width, give -1.
    EXPECT_EQ(FillBaseImageRectWhite(image.get(), 8, 0, 2, 2, 255, 255, 255), -1);
    EXPECT_EQ(FillBaseImageRectWhite(image.get(), 0, 3, 2, 2, 255, 255, 255), -1);
    EXPECT_EQ(FillBaseImageRectWhite(image.get(), 0, 0, 0, 2, 255, 255, 255), -1);
    // Rows -5 to 0 clip to row 0, over columns 2 to 4.
    EXPECT_EQ(FillBaseImageRectWhite(image.get(), 2, -5, 3, 6, 255, 255, 255), 0);
    EXPECT_EQ(Picture(image), (std::vector<std::string>{"..###...", "########", "........"}));

    // Clears from column 3 to the right edge in every row.
    EXPECT_EQ(ClearBaseImageRect(image.get(), 3, 0, 100, 100), 0);
    EXPECT_EQ(Picture(image), (std::vector<std::string>{"..#.....", "###.....", "........"}));
}

TEST(FillRect, WritesWhiteWithAlphaZeroInEachPixelSize) {
    struct Row {
        const char *what;
        ColorFormat format;
        uint32_t white;
    };
    // White has every colour bit set and alpha 0, so 1555 gives 0x7FFF and ARGB8 gives 0x00FFFFFF.
    const Row rows[] = {
        {"565", MakeFormat(SetColorFormatR5G6B5), 0xFFFF},
        {"1555", MaskFormat(16, 0x8000, 0x7C00, 0x3E0, 0x1F), 0x7FFF},
        {"RGB24", MakeFormat(SetColorFormatRGB8), 0xFFFFFF},
        {"ARGB8", MakeFormat(SetColorFormatARGB8), 0x00FFFFFF},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        OwnedImage image;
        ASSERT_EQ(CreateBaseImageWithFormat(5, 2, &row.format, image.get()), 0);
        std::memset(image->pixels, 0xAA, static_cast<size_t>(image->pitch) * 2);
        EXPECT_EQ(FillBaseImageRectWhite(image.get(), 1, 1, 3, 1, 255, 255, 255), 0);
        int bytes = row.format.bytesPerPixel;
        for (int x = 0; x < 5; x++) {
            uint32_t v = pixel_io::LoadPixel(image.Row(1) + x * bytes, bytes);
            uint32_t untouched = pixel_io::LoadPixel(image.Row(0) + x * bytes, bytes);
            // Outside columns 1 to 3, row 1 must still equal row 0, which holds the same 0xAA
            // fill.
            EXPECT_EQ(v, x >= 1 && x <= 3 ? row.white : untouched) << x;
        }
        EXPECT_EQ(ClearBaseImageRect(image.get(), 0, 1, 5, 1), 0);
        for (int i = 0; i < 5 * bytes; i++) {
            EXPECT_EQ(image.Row(1)[i], 0);
        }
    }
}

TEST(FilledCircle, TracesDiscsOfSmallRadii) {
    struct Row {
        int radius;
        std::vector<std::string> picture;
    };
    // Radius 0 is one pixel, radius 1 a plus, and radius 2 a 5 × 5 square missing its corners.
    const Row rows[] = {
        {0, {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
        {1, {".......", ".......", "...#...", "..###..", "...#...", ".......", "......."}},
        {2, {".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}},
    };
    for (const Row &row : rows) {
        OwnedImage image;
        ClearedPalette(image, 7, 7);
        EXPECT_EQ(DrawFilledCircleToBaseImage(image.get(), 3, 3, row.radius), 0);
        EXPECT_EQ(Picture(image), row.picture) << "radius " << row.radius;
    }
}

TEST(FilledCircle, FillsOnlyThePartInsideTheImage) {
    OwnedImage image;
    ClearedPalette(image, 5, 4);
    // Centre at (-1, 0) with radius 2: only the right part of the disc lands in the image.
    EXPECT_EQ(DrawFilledCircleToBaseImage(image.get(), -1, 0, 2), 0);
    EXPECT_EQ(Picture(image), (std::vector<std::string>{"##...", "##...", "#....", "....."}));
    // The nearest palette entry to white.
    EXPECT_EQ(image.Row(0)[0], 255);

    OwnedImage outside;
    ClearedPalette(outside, 5, 4);
    // A circle wholly outside draws nothing and still returns 0.
    EXPECT_EQ(DrawFilledCircleToBaseImage(outside.get(), 40, -30, 3), 0);
    EXPECT_EQ(Picture(outside), (std::vector<std::string>{".....", ".....", ".....", "....."}));
}

TEST(FilledCircle, WritesWhiteWithAlphaZeroIn32Bits) {
    OwnedImage image;
    ASSERT_EQ(CreateBaseImageARGB8(3, 3, image.get()), 0);
    std::memset(image->pixels, 0, 36);
    EXPECT_EQ(DrawFilledCircleToBaseImage(image.get(), 1, 1, 1), 0);
    EXPECT_EQ(image.Pixel32(1, 1), 0x00FFFFFFu);
    EXPECT_EQ(image.Pixel32(1, 0), 0x00FFFFFFu);
    // The corner lies outside a radius-1 disc, so it stays 0.
    EXPECT_EQ(image.Pixel32(0, 0), 0u);
}

} // namespace
