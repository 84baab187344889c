/*
 * Checks three transfer routines against small hand-built images: loading a rectangle of a decoded
 * BaseImage into a MEMIMG, converting copies between MEMIMGs and views of different colour types,
 * and filling a clipped rectangle with one raw value. Each test fills the destination with a known
 * byte first, so ChangedPixels can list exactly which pixels a call wrote, and a failed call can
 * be shown to write none. Decoded sources live in OwnedBaseImage, whose destructor releases them
 * even when an ASSERT ends a test early.
 */
#include "rezov/soft/image_transfer.h"

#include <gtest/gtest.h>

#include "soft_fixture.h"

namespace {

using soft_test::ChangedPixels;
using soft_test::Get;
using soft_test::OwnedImage;

// A decoded image released when the fixture goes out of scope.
struct OwnedBaseImage {
    // Zero-initialised, so the destructor has a defined image to pass to ReleaseBaseImage even
    // when creation never ran.
    BaseImage image = {};
    ~OwnedBaseImage() { ReleaseBaseImage(&image); }
    // Writes one 4-byte pixel at byte offset y * pitch + x * 4, so it fits 32-bit images such as
    // those from CreateBaseImageXRGB8; x and y are not checked.
    void Set32(int x, int y, uint32_t value) { pixel_io::Store32(image.pixels + y * image.pitch + x * 4, value); }
    // One byte per pixel, for palette images.
    void Set8(int x, int y, uint8_t value) { image.pixels[y * image.pitch + x] = value; }
};

// A 6 x 4 palette image using indices 0..17, entry 0 white, entry 1 (7, 3, 7).
void MakePaletteSource(OwnedBaseImage *source) {
    // An ASSERT failing here returns only from this helper, not from the calling test.
    ASSERT_EQ(CreateBaseImagePalette8(6, 4, &source->image), 0);
    for (int i = 0; i < 256; ++i) {
        // Every entry gets full alpha with red i, green 255 - i and blue i / 2, so entry 200 is
        // (200, 55, 100).
        source->image.format.palette[i] = 0xFF000000u | static_cast<uint32_t>(i << 16 | (255 - i) << 8 | i / 2);
    }
    // Entries 0 and 1 get alpha 0 and 0x80, so the checks below can show that conversion drops
    // alpha.
    source->image.format.palette[0] = 0x00FFFFFF;
    source->image.format.palette[1] = 0x80070307;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            // (y * 6 + x) % 18 wraps after 18 pixels, so pixel (5, 3) holds 23 % 18 = 5 and the
            // highest index used is 17.
            source->Set8(x, y, static_cast<uint8_t>((y * 6 + x) % 18));
        }
    }
}

TEST(LoadFromBaseImage, PaletteImagesTakeIndicesAndTheWholeConvertedPalette) {
    OwnedBaseImage source;
    MakePaletteSource(&source);
    // Colour type 0 takes 2-byte 5-6-5 palette entries and type 1 takes 4-byte entries, as
    // entryBytes and entry() below read them.
    for (int colorType : {0, 1}) {
        SCOPED_TRACE(colorType);
        OwnedImage dest(6, 4, colorType, 1);
        ASSERT_EQ(MemImg_LoadFromBaseImage(&source.image, nullptr, dest.get(), 0, 0, 6, 4, 0, 0, 1), 0);
        const MemImgBase *base = dest->Base;
        // 18 is one more than the highest index used, 17, not the 256 entries of the source
        // palette.
        EXPECT_EQ(base->PaletteCount, 18);
        EXPECT_EQ(Get(dest.get(), 5, 3), 5u);
        const int entryBytes = colorType == 0 ? 2 : 4;
        auto entry = [&](int i) {
            return colorType == 0 ? pixel_io::Load16(base->PaletteBlock + i * 2)
                                  : pixel_io::Load32(base->PaletteBlock + i * 4);
        };
        EXPECT_EQ(entry(0), colorType == 0 ? 0xFFFFu : 0x00FFFFFFu);
        // Entry 1, (7, 3, 7), loses every bit in 5-6-5 because 7 >> 3, 3 >> 2 and 7 >> 3 are all
        // 0; in 32 bits only its 0x80 alpha is cleared.
        EXPECT_EQ(entry(1), colorType == 0 ? 0u : 0x00070307u);
        // Entries past PaletteCount are converted too: entry 200 is (200, 55, 100).
        EXPECT_EQ(entry(200), colorType == 0 ? ((200u >> 3) << 11 | (55u >> 2) << 5 | (100u >> 3)) : 0x00C83764u);
        // WorkPalette starts as a byte-for-byte copy of all 256 converted entries.
        EXPECT_EQ(std::memcmp(base->WorkPalette, base->PaletteBlock, 256 * entryBytes), 0);
    }
}

TEST(LoadFromBaseImage, PlainImagesCopyPixelsAndSetTheColourKeySwitch) {
    OwnedBaseImage source;
    ASSERT_EQ(CreateBaseImageXRGB8(4, 3, &source.image), 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            source.Set32(x, y, 0x00102030u + static_cast<uint32_t>(y * 4 + x));
        }
    }
    OwnedImage dest(8, 8, 1);
    soft_test::FillBytes(dest.get(), 0);
    // Copies the 3 x 2 block at (1, 1) of the source to (4, 5); the last argument 0 turns the
    // colour-key switch off.
    ASSERT_EQ(MemImg_LoadFromBaseImage(&source.image, nullptr, dest.get(), 1, 1, 3, 2, 4, 5, 0), 0);
    EXPECT_EQ(dest->Base->UseColorKey, 0);
    // Every source value is nonzero, so all 3 x 2 = 6 written pixels differ from the zero fill.
    EXPECT_EQ(ChangedPixels(dest.get(), 0).size(), 6u);
    // Destination (4, 5) takes source (1, 1), index 1 * 4 + 1 = 5; (6, 6) takes source (3, 2),
    // index 11. The top byte is not checked.
    EXPECT_EQ(Get(dest.get(), 4, 5) & 0xFFFFFF, 0x102030u + 5);
    EXPECT_EQ(Get(dest.get(), 6, 6) & 0xFFFFFF, 0x102030u + 11);
    ASSERT_EQ(MemImg_LoadFromBaseImage(&source.image, nullptr, dest.get(), 0, 0, 4, 3, 0, 0, 1), 0);
    EXPECT_EQ(dest->Base->UseColorKey, 1);

    // An image with alpha keeps its switch on either way.
    OwnedImage withAlpha(4, 3, 1, 0, 1);
    // The fifth constructor argument 1 makes an image with alpha; UseColorKey stays 1 although 0
    // is passed.
    ASSERT_EQ(MemImg_LoadFromBaseImage(&source.image, nullptr, withAlpha.get(), 0, 0, 4, 3, 0, 0, 0), 0);
    EXPECT_EQ(withAlpha->Base->UseColorKey, 1);
}

TEST(LoadFromBaseImage, TheColourKeyBecomesAlphaForImagesWithAlpha) {
    OwnedBaseImage source;
    ASSERT_EQ(CreateBaseImageXRGB8(2, 1, &source.image), 0);
    source.Set32(0, 0, 0x00FF00FF);
    source.Set32(1, 0, 0x00112233);
    MEMIMG dest = {};
    // 0x00FF00FF given here is the same value as source pixel 0.
    ASSERT_EQ(MemImg_Create(&dest, 2, 1, 0, 0x00FF00FF, 1, 0, 1), 0);
    ASSERT_EQ(MemImg_LoadFromBaseImage(&source.image, nullptr, &dest, 0, 0, 2, 1, 0, 0, 1), 0);
    // The pixel that matches gets alpha 0; the other keeps its colour with alpha 0xFF.
    EXPECT_EQ(Get(&dest, 0, 0) >> 24, 0u);
    EXPECT_EQ(Get(&dest, 1, 0), 0xFF112233u);
    MemImg_Release(&dest);
}

TEST(LoadFromBaseImage, AnAlphaImageSuppliesAlpha) {
    OwnedBaseImage source;
    OwnedBaseImage alpha;
    ASSERT_EQ(CreateBaseImageXRGB8(2, 1, &source.image), 0);
    ASSERT_EQ(CreateBaseImageXRGB8(2, 1, &alpha.image), 0);
    source.Set32(0, 0, 0x00112233);
    source.Set32(1, 0, 0x00445566);
    // Each alpha-image pixel's red byte becomes the destination alpha: 0x80 for pixel 0 and 0xFF
    // for pixel 1.
    alpha.Set32(0, 0, 0x00800000);
    alpha.Set32(1, 0, 0x00FF0000);
    OwnedImage dest(2, 1, 1, 0, 1);
    ASSERT_EQ(MemImg_LoadFromBaseImage(&source.image, &alpha.image, dest.get(), 0, 0, 2, 1, 0, 0, 1), 0);
    EXPECT_EQ(Get(dest.get(), 0, 0), 0x80112233u);
    EXPECT_EQ(Get(dest.get(), 1, 0), 0xFF445566u);
}

TEST(LoadFromBaseImage, SingleChannelImagesTakeTheRedValue) {
    OwnedBaseImage source;
    ASSERT_EQ(CreateBaseImageXRGB8(3, 1, &source.image), 0);
    source.Set32(0, 0, 0x00AB1234);
    source.Set32(1, 0, 0x00000000);
    source.Set32(2, 0, 0x00FFFFFF);
    OwnedImage dest(3, 1, 2);
    ASSERT_EQ(MemImg_LoadFromBaseImage(&source.image, nullptr, dest.get(), 0, 0, 3, 1, 0, 0, 0), 0);
    // Only the red byte is kept: 0x00AB1234 gives 0xAB, whatever green and blue hold.
    EXPECT_EQ(Get(dest.get(), 0, 0), 0xABu);
    EXPECT_EQ(Get(dest.get(), 1, 0), 0u);
    EXPECT_EQ(Get(dest.get(), 2, 0), 0xFFu);
    // A single-channel destination keeps UseColorKey at 1 even with last argument 0.
    EXPECT_EQ(dest->Base->UseColorKey, 1);
}

TEST(LoadFromBaseImage, FailedConversionsAreReportedForEveryColourType) {
    OwnedBaseImage source;
    ASSERT_EQ(CreateBaseImageXRGB8(4, 4, &source.image), 0);
    struct Case {
        const char *what;
        int colorType;
        int x, y, width, height, destX, destY;
    };
    // Each case fails a bounds check: zero or negative size, a source rectangle that reaches past
    // the 4 x 4 source or starts before it, or a 4 x 4 block placed one column into a 4-wide
    // destination.
    const Case cases[] = {
        {"width 0", 1, 0, 0, 0, 4, 0, 0},
        {"width 0, 16-bit", 0, 0, 0, 0, 4, 0, 0},
        {"height 0, single channel", 2, 0, 0, 4, 0, 0, 0},
        {"source rectangle past the source", 1, 2, 0, 4, 4, 0, 0},
        {"negative source position", 1, -1, 0, 2, 2, 0, 0},
        {"placed past the destination", 1, 0, 0, 4, 4, 1, 0},
        {"negative width", 1, 2, 0, -1, 2, 0, 0},
    };
    for (const Case &c : cases) {
        OwnedImage dest(4, 4, c.colorType);
        soft_test::FillBytes(dest.get(), 0x77);
        EXPECT_EQ(MemImg_LoadFromBaseImage(&source.image, nullptr, dest.get(), c.x, c.y, c.width, c.height, c.destX,
                                           c.destY, 0),
                  -1)
            << c.what;
        // A refused call leaves the switch at its initial 1.
        EXPECT_EQ(dest->Base->UseColorKey, 1) << c.what;
        // The 0x77 fill read back as one pixel: four bytes for type 1, two for type 0 and one for
        // type 2.
        const uint32_t background = c.colorType == 1 ? 0x77777777u : c.colorType == 0 ? 0x7777u : 0x77u;
        EXPECT_TRUE(ChangedPixels(dest.get(), background).empty()) << c.what;
    }
}

TEST(BltConvert, CopiesBetweenImagesAndViews) {
    OwnedImage source(4, 4, 1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Gray ramp: pixel (x, y) is 0x010101 times y * 4 + x, so (3, 3) is 0x0F0F0F.
            soft_test::Set(source.get(), x, y, 0x00010101u * static_cast<uint32_t>(y * 4 + x));
        }
    }
    OwnedImage dest(8, 8, 1);
    soft_test::FillBytes(dest.get(), 0);
    // A null rectangle means the whole 4 x 4 source, placed with its corner at (3, 2).
    EXPECT_EQ(MemImg_BltConvert(dest.get(), source.get(), nullptr, 3, 2), 0);
    EXPECT_EQ(ChangedPixels(dest.get(), 0).size(), 15u); // source pixel (0, 0) is 0 already
    EXPECT_EQ(Get(dest.get(), 6, 5), 0x000F0F0Fu);

    // Views are read and written at their own position.
    MEMIMG sourceView = {};
    MEMIMG destView = {};
    // sourceView starts at (1, 1) of source, and destView starts at (5, 5) of dest.
    MemImg_MakeView(&sourceView, source.get(), 1, 1, 2, 2);
    MemImg_MakeView(&destView, dest.get(), 5, 5, 3, 3);
    // Read as left, top, right, bottom with right and bottom exclusive, this covers column 1, rows
    // 0 and 1 of sourceView, which are source pixels (2, 1) and (2, 2).
    const IntRect rect = {1, 0, 2, 2};
    soft_test::FillBytes(dest.get(), 0);
    EXPECT_EQ(MemImg_BltConvert(&destView, &sourceView, &rect, 2, 1), 0);
    // Placed at (2, 1) in destView, whose origin is (5, 5) in dest, the two pixels land at (7, 6)
    // and (7, 7).
    EXPECT_EQ((ChangedPixels(dest.get(), 0)), (std::set<std::pair<int, int>>{{7, 6}, {7, 7}}));
    // (7, 7) comes from source (2, 2), index 2 * 4 + 2 = 10.
    EXPECT_EQ(Get(dest.get(), 7, 7), 0x000A0A0Au);
    MemImg_Release(&sourceView);
    MemImg_Release(&destView);
}

TEST(BltConvert, ConvertsSixteenBitImagesAndCopiesPaletteIndices) {
    OwnedImage source16(2, 2, 0);
    soft_test::FillBytes(source16.get(), 0);
    OwnedImage dest32(4, 4, 1);
    soft_test::FillBytes(dest32.get(), 0xEE);
    EXPECT_EQ(MemImg_BltConvert(dest32.get(), source16.get(), nullptr, 2, 2), 0);
    // A zero 16-bit source still writes all four pixels, replacing the 0xEE fill.
    EXPECT_EQ(ChangedPixels(dest32.get(), 0xEEEEEEEE), (std::set<std::pair<int, int>>{{2, 2}, {3, 2}, {2, 3}, {3, 3}}));
    EXPECT_EQ(Get(dest32.get(), 3, 3) & 0xFFFFFF, 0u);

    // Both images take a palette (fourth argument 1): one 32-bit and one 16-bit.
    OwnedImage paletteSource(3, 1, 1, 1);
    OwnedImage paletteDest(3, 1, 0, 1);
    soft_test::Set(paletteSource.get(), 0, 0, 4);
    soft_test::Set(paletteSource.get(), 1, 0, 200);
    soft_test::Set(paletteSource.get(), 2, 0, 9);
    // Indices cross colour types unchanged; the expected return value, 200, is the largest of the
    // copied indices 4, 200 and 9.
    EXPECT_EQ(MemImg_BltConvert(paletteDest.get(), paletteSource.get(), nullptr, 0, 0), 200);
    EXPECT_EQ(Get(paletteDest.get(), 1, 0), 200u);
    EXPECT_EQ(Get(paletteDest.get(), 2, 0), 9u);
}

TEST(BltConvert, RefusesEmptyAndOutsideRectangles) {
    OwnedImage source(4, 4, 1);
    OwnedImage dest(4, 4, 1);
    soft_test::FillBytes(dest.get(), 0x11);
    // empty has zero width, reversed has its right edge left of its left edge, and outside ends at
    // column 6 of a 4-wide source.
    const IntRect empty = {2, 2, 2, 4};
    const IntRect reversed = {3, 0, 1, 4};
    const IntRect outside = {2, 2, 6, 4};
    EXPECT_EQ(MemImg_BltConvert(dest.get(), source.get(), &empty, 0, 0), -1);
    EXPECT_EQ(MemImg_BltConvert(dest.get(), source.get(), &reversed, 0, 0), -1);
    EXPECT_EQ(MemImg_BltConvert(dest.get(), source.get(), &outside, 0, 0), -1);
    // Whole-image copies that overflow the destination by one column, or start one row above it,
    // are refused too.
    EXPECT_EQ(MemImg_BltConvert(dest.get(), source.get(), nullptr, 1, 0), -1);
    EXPECT_EQ(MemImg_BltConvert(dest.get(), source.get(), nullptr, 0, -1), -1);
    EXPECT_TRUE(ChangedPixels(dest.get(), 0x11111111).empty());
}

TEST(FillRawRect, WritesWholeRawValuesInsideTheImage) {
    struct Case {
        const char *what;
        int colorType, palette;
        bool nullRect;
        IntRect rect;
        size_t changed;
        uint32_t written;
    };
    // A 16-bit or palette pixel keeps only as many low bytes of 0xAABBCCDD as it holds. Rectangles
    // are clipped to the image: {-3, -3, 2, 2} leaves rows and columns 0 and 1, four pixels, and
    // {1, 1, 3, 2} covers columns 1 and 2 of row 1. A null rectangle fills all 64 pixels.
    const Case cases[] = {
        {"32-bit", 1, 0, false, {0, 0, 5, 5}, 25, 0xAABBCCDD},
        {"16-bit keeps the low half", 0, 0, false, {0, 0, 5, 5}, 25, 0xCCDD},
        {"palette keeps the low byte", 1, 1, false, {0, 0, 5, 5}, 25, 0xDD},
        {"single channel 16", 3, 0, false, {1, 1, 3, 2}, 2, 0xCCDD},
        {"reversed is empty", 1, 0, false, {5, 0, 0, 5}, 0, 0},
        {"corner", 1, 0, false, {-3, -3, 2, 2}, 4, 0xAABBCCDD},
        {"whole image", 1, 0, true, {}, 64, 0xAABBCCDD},
        {"outside", 1, 0, false, {8, 0, 12, 8}, 0, 0},
    };
    for (const Case &c : cases) {
        OwnedImage image(8, 8, c.colorType, c.palette);
        soft_test::FillBytes(image.get(), 0);
        MemImg_FillRawRect(image.get(), c.nullRect ? nullptr : &c.rect, 0xAABBCCDD);
        const auto changed = ChangedPixels(image.get(), 0);
        EXPECT_EQ(changed.size(), c.changed) << c.what;
        for (const auto &[x, y] : changed) {
            ASSERT_EQ(Get(image.get(), x, y), c.written) << c.what;
        }
        if (std::string(c.what) == "corner") {
            EXPECT_EQ(changed, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
        }
    }
}

} // namespace
