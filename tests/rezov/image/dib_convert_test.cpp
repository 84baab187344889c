// DIBs to BaseImage records and back, DIB output of the pipeline and DIB
// sections made from image files.
#include <gtest/gtest.h>

#include <cstring>

#include "image_file_fixtures.h"

namespace {

// A 40-byte header with one plane; a negative height marks rows stored top-down, a positive one
// bottom-up.
BitmapInfo Header(int width, int height, int bits, uint32_t compression = kDibRgb) {
    BitmapInfo info{};
    info.header.size = 40;
    info.header.width = width;
    info.header.height = height;
    info.header.planes = 1;
    info.header.bitCount = static_cast<uint16_t>(bits);
    info.header.compression = compression;
    return info;
}

TEST(DibConvert, TopDownDibsAreCopiedAndOthersDrawnInto24Bits) {
    std::vector<uint8_t> bits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    OwnedImage image;
    BitmapInfo topDown32 = Header(2, -2, 32);
    // A top-down 32-bit DIB is refused with -1.
    EXPECT_EQ(ConvertDIBToBaseImage(&topDown32, bits.data(), image.get()), -1);

    BitmapInfo bottomUp32 = Header(2, 2, 32);
    // Drawn into 24 bits (result 1); the image's row 0 is the last stored row, bytes 9 to 16,
    // whose first pixel is 9, 10, 11.
    ASSERT_EQ(ConvertDIBToBaseImage(&bottomUp32, bits.data(), image.get()), 1);
    EXPECT_EQ(image->format.bytesPerPixel, 3);
    EXPECT_EQ(pixel_io::Load24(image.Row(0)), 0x0B0A09u); // the last stored row is the top
    // The image is released before each reuse so no block is left over.
    ReleaseBaseImage(image.get());

    BitmapInfo fields = Header(2, -2, 16, kDibBitFields);
    fields.colors[0] = 0xF800;
    fields.colors[1] = 0x7E0;
    fields.colors[2] = 0x1F;
    // Top-down 16-bit rows are copied: pitch 4 is 2 pixels of 2 bytes, and pixel (1, 1) at byte 4
    // + 2 is 7, 8.
    ASSERT_EQ(ConvertDIBToBaseImage(&fields, bits.data(), image.get()), 1);
    EXPECT_EQ(image->format.greenBits, 6);
    EXPECT_EQ(image->format.alphaBits, 0);
    EXPECT_EQ(image->format.spareMask, 0u);
    EXPECT_EQ(image->pitch, 4);
    EXPECT_EQ(image.Pixel16(1, 1), 0x0807u);
    ReleaseBaseImage(image.get());

    BitmapInfo topDown24 = Header(1, -2, 24);
    // Rows of 3 bytes are padded to 4 in DIBs, so row 1 begins at byte 4 and its pixel is 5, 6, 7.
    ASSERT_EQ(ConvertDIBToBaseImage(&topDown24, bits.data(), image.get()), 1);
    EXPECT_EQ(image->pitch, 4);
    EXPECT_EQ(pixel_io::Load24(image.Row(1)), 0x070605u);
    ReleaseBaseImage(image.get());

    BitmapInfo palette = Header(2, 1, 8);
    palette.colors[1] = 0x00ABCDEF;
    // The single bottom-up row starts with index 1, which maps to colors[1].
    ASSERT_EQ(ConvertDIBToBaseImage(&palette, bits.data(), image.get()), 1);
    EXPECT_EQ(pixel_io::Load24(image.Row(0)), 0xABCDEFu);
}

TEST(DibConvert, EightBitImagesShareTheirPixelsWhenRowsLineUp) {
    for (int width : {5, 8}) {
        OwnedImage image;
        ASSERT_EQ(CreateBaseImagePalette8(width, 2, image.get()), 0);
        // DIB rows are padded to 4 bytes: 8 bytes already are, so the image's own pixels are
        // handed out (result 0); 5 bytes become 8, so a new block is filled and returned (result
        // 1) for the caller to free.
        image->pitch = width; // the loaders keep unpadded rows
        std::memset(image->pixels, 3, static_cast<size_t>(width) * 2);
        BitmapInfo header{};
        void *bits = nullptr;
        int result = ConvertBaseImageToDIB(image.get(), &header, &bits);
        EXPECT_EQ(header.header.bitCount, 8);
        // A negative height: the rows are given top-down.
        EXPECT_EQ(header.header.height, -2);
        EXPECT_EQ(header.colors[7], image->format.palette[7]);
        if (width == 8) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(bits, image->pixels);
        } else {
            ASSERT_EQ(result, 1);
            EXPECT_EQ(static_cast<uint8_t *>(bits)[8 + 4], 3); // row 1, padded to 8 bytes
            MemFree(bits);
        }
    }
}

TEST(DibConvert, OtherLayoutsBecomeTwentyFourBitRows) {
    OwnedImage argb;
    ASSERT_EQ(CreateBaseImageARGB8(3, 1, argb.get()), 0);
    for (int x = 0; x < 3; x++) {
        // Pixel 2 holds 0x80102032; in the 24-bit row it sits at byte 6 and keeps only 0x102032,
        // the alpha byte dropped.
        pixel_io::Store32(argb.Row(0) + x * 4, 0x80102030u + x);
    }
    BitmapInfo header{};
    void *bits = nullptr;
    ASSERT_EQ(ConvertBaseImageToDIB(argb.get(), &header, &bits), 1);
    EXPECT_EQ(header.header.bitCount, 24);
    EXPECT_EQ(pixel_io::Load24(static_cast<uint8_t *>(bits) + 6), 0x102032u);
    MemFree(bits);

    OwnedImage rgb;
    ASSERT_EQ(CreateBaseImageRGB8(4, 2, rgb.get()), 0); // 12-byte rows: already DIB rows
    ASSERT_EQ(ConvertBaseImageToDIB(rgb.get(), &header, &bits), 0);
    EXPECT_EQ(bits, rgb->pixels);
}

TEST(DibConvert, PipelineGivesDibsAndSectionsFromFiles) {
    ImageFolder folder;
    WritePam(folder / "p.pam", 7, 5, true);
    ASSERT_FALSE(Convert(folder / "p.pam", {}, "png32:" + folder / "p.png").empty());
    std::u16string path = Wide(folder / "p.png");
    BitmapInfo *header = nullptr;
    void *bits = nullptr;
    // 7 pixels of 3 bytes are 21 bytes, padded to 24, so pixel (2, 3) sits at 3 x 24 + 2 x 3;
    // header and bits are both separate blocks freed by the caller.
    ASSERT_EQ(LoadBaseImage(path.c_str(), nullptr, 0, 0, 1, nullptr, &header, &bits), 0);
    EXPECT_EQ(header->header.bitCount, 24);
    EXPECT_EQ(header->header.width, 7);
    EXPECT_EQ(header->header.height, -5);
    Rgba p = PatternPixel(2, 3);
    EXPECT_EQ(pixel_io::Load24(static_cast<uint8_t *>(bits) + 3 * 24 + 2 * 3),
              static_cast<uint32_t>(p.red << 16 | p.green << 8 | p.blue));
    MemFree(bits);
    MemFree(header);

    // A section carries its own rowBytes, used in place of the computed 24.
    DibSection *section = CreateDIBFromImageFileEntry(path.c_str());
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(pixel_io::Load24(section->bits + 3 * section->rowBytes + 2 * 3),
              static_cast<uint32_t>(p.red << 16 | p.green << 8 | p.blue));
    DeleteDibSection(section);
    std::u16string missing = Wide(folder / "none.png");
    EXPECT_EQ(CreateDIBFromImageFile(missing.c_str()), nullptr);
}

} // namespace
