/*
 * Checks block decompression of DXT1 to DXT5 data into 32-bit ARGB images, using blocks built by
 * hand. MakeBlockImage sets a block kind and copies raw bytes into an allocated buffer, so the
 * image owns them. ColourBlock, Dxt5Block and Concat assemble the block bytes. DecompressBaseImage
 * then replaces the pixel buffer, and its second argument decides whether the old buffer is
 * released. The results show the end points and interpolated values being truncated, and a decoded
 * buffer always covering whole blocks.
 */
#include "rezov/image/block_compress.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "rezov/base/memory.h"

namespace {

// The pitch is left unset here; decompressing sets it. Copying the bytes into a MemAlloc buffer
// lets decompression or OwnedImage free them later.
void MakeBlockImage(OwnedImage &image, int kind, int width, int height, const std::vector<uint8_t> &data,
                    int mipCount = 0, int imageCount = 0) {
    image->format.blockKind = static_cast<uint8_t>(kind);
    image->format.bytesPerPixel = 4;
    image->width = width;
    image->height = height;
    image->mipCount = mipCount;
    image->imageCount = imageCount;
    image->pixels = static_cast<uint8_t *>(MemAlloc(data.size(), __FILE__, __LINE__));
    std::memcpy(image->pixels, data.data(), data.size());
}

// A colour block: two 565 end points and 16 two-bit indices.
std::vector<uint8_t> ColourBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    // The first end point comes first, then the second, then the four index bytes.
    std::vector<uint8_t> block = ValueBytes(c0, 2);
    std::vector<uint8_t> rest = ValueBytes(c1, 2);
    block.insert(block.end(), rest.begin(), rest.end());
    rest = ValueBytes(indices, 4);
    block.insert(block.end(), rest.begin(), rest.end());
    return block;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 0xE4 is 11 10 01 00 in binary. Each pixel takes two bits, starting from the low end.
constexpr uint32_t kIndices0123 = 0xE4; // pixels 0-3 of the first row take colours 0, 1, 2, 3

// Because 0xF800 > 0x001F, the block uses four colours. Index 2 is (2 x c0 + c1) / 3, which gives
// red 170 and blue 85. Index 3 is the opposite third. Rows 1 to 3 have index 0, so they are red.
TEST(DecompressDxt1, FourColourBlocksInterpolateThirds) {
    OwnedImage image;
    MakeBlockImage(image, 1, 4, 4, ColourBlock(0xF800, 0x001F, kIndices0123));
    ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
    EXPECT_EQ(image->format.blockKind, 0);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(image->pitch, 16);
    EXPECT_EQ(image.Pixel32(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.Pixel32(1, 0), 0xFF0000FFu);
    EXPECT_EQ(image.Pixel32(2, 0), 0xFFAA0055u); // (170, 0, 85)
    EXPECT_EQ(image.Pixel32(3, 0), 0xFF5500AAu); // (85, 0, 170)
    EXPECT_EQ(image.Pixel32(3, 3), 0xFFFF0000u);
}

// Because c0 < c1, the block uses three colours. Index 2 is the average, 255 / 2 = 127. Index 3 is
// that same average with alpha 0.
TEST(DecompressDxt1, ThreeColourBlocksHaveAClearAverage) {
    OwnedImage image;
    MakeBlockImage(image, 1, 4, 4, ColourBlock(0x001F, 0xF800, kIndices0123));
    ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
    EXPECT_EQ(image.Pixel32(0, 0), 0xFF0000FFu);
    EXPECT_EQ(image.Pixel32(1, 0), 0xFFFF0000u);
    EXPECT_EQ(image.Pixel32(2, 0), 0xFF7F007Fu);
    EXPECT_EQ(image.Pixel32(3, 0), 0x007F007Fu);
}

// 0x0A10 has red 1, green 16 and blue 16. Widening truncates: 1 x 255 / 31 = 8, 16 x 255 / 63 = 64
// and 16 x 255 / 31 = 131.
TEST(DecompressDxt1, EndPointsWidenByScaling) {
    OwnedImage image;
    // Red 1 and green 16 of 63, blue 16 of 31.
    MakeBlockImage(image, 1, 4, 4, ColourBlock(0x0A10, 0x0800, 0));
    ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
    EXPECT_EQ(image.Pixel32(0, 0), 0xFF084083u); // 8, 64, 131
}

// The nibbles are read low first: 0x50 gives pixels 0 and 5, and 0xFA gives 0xA and 0xF. Each is
// multiplied by 17, so 5 gives 0x55 and 0xA gives 0xAA.
TEST(DecompressDxt3, AlphaNibblesScaleBy17) {
    OwnedImage image;
    std::vector<uint8_t> alpha = {0x50, 0xFA, 0, 0, 0, 0, 0, 0};
    MakeBlockImage(image, 3, 4, 4, Concat(alpha, ColourBlock(0xFFFF, 0xFFFF, 0)));
    ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
    EXPECT_EQ(image.Pixel32(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(image.Pixel32(1, 0), 0x55FFFFFFu);
    EXPECT_EQ(image.Pixel32(2, 0), 0xAAFFFFFFu);
    EXPECT_EQ(image.Pixel32(3, 0), 0xFFFFFFFFu);
}

// A DXT5 block whose pixels 0-7 take alpha indices 0-7.
std::vector<uint8_t> Dxt5Block(uint8_t a0, uint8_t a1) {
    // Pixel i gets index i in its 3-bit slot. The 48 bits are written as six bytes, low first.
    // Pixels 8 to 15 keep index 0.
    uint64_t bits = 0;
    for (uint64_t i = 0; i < 8; i++) {
        bits |= i << (3 * i);
    }
    std::vector<uint8_t> block = {a0, a1};
    for (int i = 0; i < 6; i++) {
        block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return Concat(block, ColourBlock(0x0000, 0x0000, 0));
}

// When a0 > a1 there are six interpolated values, (k x a0 + (7 - k) x a1) / 7, truncated; 6 x 255
// / 7 = 218. When a0 <= a1 there are four, in fifths (51, 102, 153, 204), and indices 6 and 7 give
// 0 and 255.
TEST(DecompressDxt5, InterpolatesAlphaTables) {
    struct Row {
        uint8_t a0, a1;
        uint32_t alphas[8];
    };
    const Row rows[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
    };
    for (const Row &row : rows) {
        OwnedImage image;
        MakeBlockImage(image, 5, 4, 4, Dxt5Block(row.a0, row.a1));
        ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(image.Pixel32(i % 4, i / 4) >> 24, row.alphas[i]) << "a0 " << int(row.a0) << " index " << i;
        }
    }
}

// DXT2 and DXT4 colours are divided by alpha, c x 255 / a, and white is capped at 255. When alpha
// is 0, DXT2 gives black and DXT4 keeps the colour. Here 65 x 255 / 136 = 121 (0x79) and 64 x 255
// / 136 = 120 (0x78).
TEST(DecompressPremultiplied, ColoursAreDividedByAlpha) {
    struct Row {
        const char *what;
        int kind;
        std::vector<uint8_t> alpha;
        uint16_t colour;
        uint32_t expected;
    };
    const Row rows[] = {
        {"DXT2 white alpha 17", 2, std::vector<uint8_t>(8, 0x11), 0xFFFF, 0x11FFFFFF},
        {"DXT4 white alpha 17", 4, {17, 17, 0, 0, 0, 0, 0, 0}, 0xFFFF, 0x11FFFFFF},
        {"DXT2 alpha 0 is black", 2, std::vector<uint8_t>(8, 0), 0xFFFF, 0x00000000},
        {"DXT4 alpha 0 keeps the colour", 4, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFFFF, 0x00FFFFFF},
        // 0x4208 is (65, 64, 65); each becomes c x 255 / 136.
        {"DXT2 alpha 136", 2, std::vector<uint8_t>(8, 0x88), 0x4208, 0x88797879},
    };
    for (const Row &row : rows) {
        OwnedImage image;
        MakeBlockImage(image, row.kind, 4, 4, Concat(row.alpha, ColourBlock(row.colour, row.colour, 0)));
        ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
        EXPECT_EQ(image.Pixel32(2, 2), row.expected) << row.what;
    }
}

// A 6 x 6 image needs 2 x 2 blocks, stored row by row: red, green, blue, white. They decode into
// an 8 x 8 buffer with a pitch of 32, while the width and height stay 6.
TEST(DecompressBlocks, PartialBlocksKeepTheImageSize) {
    OwnedImage image;
    std::vector<uint8_t> data;
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (uint16_t c : colours) {
        data = Concat(data, ColourBlock(c, c, 0));
    }
    MakeBlockImage(image, 1, 6, 6, data);
    ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
    EXPECT_EQ(image->width, 6);
    EXPECT_EQ(image->height, 6);
    EXPECT_EQ(image->pitch, 32);
    EXPECT_EQ(image.Pixel32(3, 3), 0xFFFF0000u);
    EXPECT_EQ(image.Pixel32(4, 0), 0xFF00FF00u);
    EXPECT_EQ(image.Pixel32(0, 4), 0xFF0000FFu);
    EXPECT_EQ(image.Pixel32(7, 7), 0xFFFFFFFFu); // outside the image, inside the block
}

// The faces are stacked down the image, four rows per face, so face f starts at row 4f.
TEST(DecompressBlocks, CubeMapsExpandEveryFace) {
    const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
    std::vector<uint8_t> data;
    for (uint16_t c : colours) {
        data = Concat(data, ColourBlock(c, c, 0));
    }
    OwnedImage image;
    MakeBlockImage(image, 1, 4, 4, data, 0, 6);
    ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
    EXPECT_EQ(image->imageCount, 6);
    const uint32_t expected[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (int face = 0; face < 6; face++) {
        EXPECT_EQ(image.Pixel32(3, face * 4 + 3), expected[face]) << "face " << face;
    }
}

// In the data each face is five blocks long, but only its top level is kept. Face f starts at row
// 8f of the output, and the mip count drops to 1.
TEST(DecompressBlocks, CubeFacesSkipTheMipLevelsOfEarlierFaces) {
    // 8 x 8 faces with two levels: four blocks, then one.
    const uint16_t colours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
    std::vector<uint8_t> data;
    for (uint16_t c : colours) {
        for (int i = 0; i < 4; i++) {
            data = Concat(data, ColourBlock(c, c, 0));
        }
        data = Concat(data, ColourBlock(0, 0, 0)); // the small level
    }
    OwnedImage image;
    MakeBlockImage(image, 1, 8, 8, data, 2, 6);
    ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
    EXPECT_EQ(image->mipCount, 1);
    const uint32_t expected[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (int face = 0; face < 6; face++) {
        EXPECT_EQ(image.Pixel32(7, face * 8 + 7), expected[face]) << "face " << face;
    }
}

// A plain image returns 0 and keeps its buffer and format. Kind 6 has no decoder, so it returns -1
// and changes nothing.
TEST(DecompressBlocks, PlainAndUnsupportedKindsAreLeftAsTheyAre) {
    OwnedImage plain;
    ASSERT_EQ(CreateBaseImageXRGB8(1, 1, plain.get()), 0);
    uint8_t *before = plain->pixels;
    EXPECT_EQ(DecompressBaseImage(plain.get(), 1), 0);
    EXPECT_EQ(plain->pixels, before);
    EXPECT_EQ(plain->format.spareMask, 0xFF000000u);

    OwnedImage bc7;
    MakeBlockImage(bc7, 6, 4, 4, std::vector<uint8_t>(16, 0));
    before = bc7->pixels;
    EXPECT_EQ(DecompressBaseImage(bc7.get(), 1), -1);
    EXPECT_EQ(bc7->pixels, before);
    EXPECT_EQ(bc7->format.blockKind, 6);
}

// The copy shares the original's block buffer. With flag 0 that buffer is not freed, so the
// original can still read and free it. The copy gets a new buffer of its own.
TEST(DecompressBlocks, WithoutReleaseTheOldBlockStaysWithItsOwner) {
    OwnedImage image;
    MakeBlockImage(image, 1, 4, 4, ColourBlock(0xF800, 0xF800, 0));
    OwnedImage copy;
    copy.image = *image.get();
    ASSERT_EQ(DecompressBaseImage(copy.get(), 0), 0);
    EXPECT_NE(copy->pixels, image->pixels);
    EXPECT_EQ(image->pixels[1], 0xF8); // still readable
    EXPECT_EQ(copy.Pixel32(0, 0), 0xFFFF0000u);
}

} // namespace
