// DDS files (format codes, blocks, mip levels, cube maps) and the layer's raw
// "BGRA" and "DBIM" files, built byte by byte.
#include <gtest/gtest.h>

#include <cstring>

#include "image_file_fixtures.h"
#include "rezov/image/block_compress.h"

namespace {

// Defaults describe a 2 x 2 image of 32-bit pixels laid out by the four masks; the tests set
// pixelFlags to 4 to make fourCC decide instead.
struct DdsSpec {
    uint32_t width = 2, height = 2;
    uint32_t flags = 0;
    uint32_t pitch = 0, mips = 0;
    uint32_t pixelFlags = 0x40, fourCC = 0, bitCount = 32;
    uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    uint32_t caps = 0, caps2 = 0;
    uint32_t headerSize = 124;
    std::vector<uint8_t> data = {};
};

// Writes the magic and the standard 124-byte DDS header: size, flags, height, width, pitch, depth,
// mip count, 11 reserved words, the 32-byte pixel format, four caps words and a reserved word, 128
// bytes in all before the data.
std::vector<uint8_t> MakeDds(const DdsSpec &s) {
    std::vector<uint8_t> b = {'D', 'D', 'S', ' '};
    Put32(b, s.headerSize);
    Put32(b, s.flags);
    Put32(b, s.height);
    Put32(b, s.width);
    Put32(b, s.pitch);
    Put32(b, 0);
    Put32(b, s.mips);
    for (int i = 0; i < 11; i++) {
        Put32(b, 0);
    }
    Put32(b, 32);
    Put32(b, s.pixelFlags);
    Put32(b, s.fourCC);
    Put32(b, s.bitCount);
    for (uint32_t m : s.masks) {
        Put32(b, m);
    }
    Put32(b, s.caps);
    Put32(b, s.caps2);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    // Header sizes past 1024 are only declared, not stored.
    b.resize(s.headerSize > 124 && s.headerSize <= 1024 ? 4 + s.headerSize : 128, 0);
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

// Packs four characters into a word; written back by Put32 on a little-endian host they appear in
// the file in their own order.
uint32_t Code(const char *text) {
    uint32_t v = 0;
    std::memcpy(&v, text, 4);
    return v;
}

int Decode(const std::vector<uint8_t> &file, OwnedImage &image) {
    return DecodeDdsImage(file.data(), file.size(), image.get(), 0);
}

TEST(DdsDecoder, FormatCodesGiveMaskOrChannelLayouts) {
    // 2 x 2 at 4 bytes a pixel is 16 bytes, and the expected pitch of 8 is one row of 2 x 4.
    DdsSpec argb{.pixelFlags = 4, .fourCC = 21, .data = std::vector<uint8_t>(16, 0x80)};
    OwnedImage image;
    ASSERT_EQ(Decode(MakeDds(argb), image), 0);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(image->format.bytesPerPixel, 4);
    EXPECT_EQ(image->pitch, 8);

    // 2 x 2 at the expected 8 bytes a pixel needs 32 bytes.
    DdsSpec halfs{.pixelFlags = 4, .fourCC = 113, .data = std::vector<uint8_t>(32, 0)};
    OwnedImage floats;
    ASSERT_EQ(Decode(MakeDds(halfs), floats), 0);
    EXPECT_EQ(floats->format.channelCount, 4);
    EXPECT_EQ(floats->format.channelBits, 16);
    EXPECT_EQ(floats->format.floatChannels, 1);
    EXPECT_EQ(floats->format.bytesPerPixel, 8);

    DdsSpec shorts{.pixelFlags = 4, .fourCC = 36, .data = std::vector<uint8_t>(32, 0)};
    OwnedImage integers;
    ASSERT_EQ(Decode(MakeDds(shorts), integers), 0);
    EXPECT_EQ(integers->format.floatChannels, 0);
    EXPECT_EQ(integers->format.channelCount, 4);

    // FourCC with other flags, or an unknown code: the masks decide.
    DdsSpec luminance{.pixelFlags = 0x40, .bitCount = 8, .masks = {0xFF, 0, 0, 0}, .data = std::vector<uint8_t>(4, 1)};
    OwnedImage grey;
    ASSERT_EQ(Decode(MakeDds(luminance), grey), 0);
    EXPECT_EQ(grey->format.channelCount, 1);
    // With flag 4 an unrecognised fourCC has no mask layout to fall back on, so the load fails.
    DdsSpec noRgb{.pixelFlags = 4, .fourCC = 777, .data = std::vector<uint8_t>(16, 0)};
    OwnedImage none;
    EXPECT_EQ(Decode(MakeDds(noRgb), none), -1);
}

TEST(DdsDecoder, Dxt1BlocksLoadAndExpand) {
    // One 4 x 4 block: colour 0 red (565), colour 1 blue, every index 0.
    DdsSpec s{
        .width = 4, .height = 4, .pixelFlags = 4, .fourCC = Code("DXT1"), .data = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}};
    OwnedImage image;
    ASSERT_EQ(Decode(MakeDds(s), image), 0);
    EXPECT_EQ(image->format.blockKind, 1);
    // 8 bytes for 16 pixels gives 4 bits a pixel, and block images carry a pitch of 0.
    EXPECT_EQ(image->format.bitsPerPixel, 4);
    EXPECT_EQ(image->pitch, 0);
    ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0);
    EXPECT_EQ(image.Pixel32(3, 3), 0xFFFF0000u);

    // 36 bytes are the 20-byte extended DX10 header and one 16-byte block; the first extended
    // word, 98, must select block kind 6.
    DdsSpec bc7{.width = 4, .height = 4, .pixelFlags = 4, .fourCC = Code("DX10"), .data = std::vector<uint8_t>(36, 0)};
    bc7.data[0] = 98;
    OwnedImage seven;
    ASSERT_EQ(Decode(MakeDds(bc7), seven), 0);
    EXPECT_EQ(seven->format.blockKind, 6);
    bc7.data.resize(35); // a block short
    EXPECT_EQ(Decode(MakeDds(bc7), seven), -1);
}

TEST(DdsDecoder, MipLevelsAreReadAsFarAsTheFileHoldsThem) {
    // 4 x 4 ARGB with three levels: 64 + 16 + 4 bytes.
    DdsSpec s{
        .width = 4, .height = 4, .flags = 0x20000, .mips = 3, .caps = 0x400008, .data = std::vector<uint8_t>(84, 3)};
    OwnedImage image;
    ASSERT_EQ(Decode(MakeDds(s), image), 0);
    EXPECT_EQ(image->mipCount, 3);
    EXPECT_EQ(image->pitch, 16);
    // 83 bytes leave 3 of the last level's 4, so only the first two levels are kept.
    s.data.resize(83); // the last level is short: two are kept
    OwnedImage two;
    ASSERT_EQ(Decode(MakeDds(s), two), 0);
    EXPECT_EQ(two->mipCount, 2);
    // A 4 x 4 image halves to 2 x 2 and 1 x 1, so three levels make a full chain and 60 is cut to
    // 3.
    s.mips = 60; // more than a full chain (3) is not believed
    s.data.resize(84);
    OwnedImage capped;
    ASSERT_EQ(Decode(MakeDds(s), capped), 0);
    EXPECT_EQ(capped->mipCount, 3);
    s.caps = 0x8; // without both caps bits the count is ignored
    OwnedImage single;
    ASSERT_EQ(Decode(MakeDds(s), single), 0);
    EXPECT_EQ(single->mipCount, 0);
    // 10 bytes cannot hold even the 64-byte first level, so the load fails with mips enabled.
    s.data.resize(10);
    s.caps = 0x400008;
    EXPECT_EQ(Decode(MakeDds(s), single), -1);
}

TEST(DdsDecoder, CubeMapsNeedAllSixFaces) {
    // 0x200 with all six face bits 0xFC00; one 1 x 1 face of 4 bytes each gives 24 bytes.
    DdsSpec cube{.width = 1, .height = 1, .caps2 = 0x200 | 0xFC00, .data = std::vector<uint8_t>(24, 1)};
    OwnedImage image;
    ASSERT_EQ(Decode(MakeDds(cube), image), 0);
    EXPECT_EQ(image->imageCount, 6);
    // One face bit missing: the file loads as a single image, imageCount 0.
    cube.caps2 = 0x200 | 0x7C00;
    OwnedImage single;
    ASSERT_EQ(Decode(MakeDds(cube), single), 0);
    EXPECT_EQ(single->imageCount, 0);
    cube.caps2 = 0x200 | 0xFC00;
    // 23 bytes leave the sixth face a byte short.
    cube.data.resize(23);
    EXPECT_EQ(Decode(MakeDds(cube), single), -1);
}

TEST(DdsDecoder, HeaderSizeAbove124IsSkippedAndDamageDeclined) {
    // With a 140-byte header the data begins at byte 144; reading 1, 2, 3, 4 back as 0x04030201
    // shows the decoder started there.
    DdsSpec big{.width = 1, .height = 1, .headerSize = 140, .data = {1, 2, 3, 4}};
    OwnedImage image;
    ASSERT_EQ(Decode(MakeDds(big), image), 0);
    EXPECT_EQ(image.Pixel32(0, 0), 0x04030201u);
    // Each starts from the valid default and breaks one field: zero width, a height of 2^31, a
    // stated pitch of 3 under the 8-byte row, a 12-bit pixel, 65536 x 65536, and a header size far
    // past the 128 bytes present.
    DdsSpec zeroWidth, hugeHeight, shortPitch, oddBits, tooLarge, hugeHeader;
    zeroWidth.width = 0;
    hugeHeight.height = 0x80000000u;
    shortPitch.flags = 8;
    shortPitch.pitch = 3;
    oddBits.bitCount = 12;
    tooLarge.width = tooLarge.height = 0x10000;
    hugeHeader.headerSize = 0xFFFFFFF0u;
    // bad is a copy, and 16 bytes are enough for the default 2 x 2 image, so only the broken field
    // can cause the -1.
    for (DdsSpec bad : {zeroWidth, hugeHeight, shortPitch, oddBits, tooLarge, hugeHeader}) {
        bad.data.assign(16, 0);
        EXPECT_EQ(Decode(MakeDds(bad), image), -1);
    }
    // 100 bytes stop inside the 128-byte header.
    std::vector<uint8_t> cut = MakeDds(DdsSpec{});
    cut.resize(100);
    EXPECT_EQ(Decode(cut, image), -1);
}

// Magic, depth word, width and height as little-endian 32-bit fields, then the pixels; a negative
// size is written as its two's-complement bits, so -1 becomes 0xFFFFFFFF.
std::vector<uint8_t> MakeBgra(uint32_t depth, int32_t width, int32_t height, std::vector<uint8_t> pixels) {
    std::vector<uint8_t> b = {'B', 'G', 'R', 'A'};
    Put32(b, depth);
    Put32(b, static_cast<uint32_t>(width));
    Put32(b, static_cast<uint32_t>(height));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

TEST(RawDecoders, BgraKeepsEightBitPixelsAndTheHighBytesOfSixteen) {
    OwnedImage eight;
    std::vector<uint8_t> file = MakeBgra(0x08080808, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(RunLoader(LoadBgraImage, file, eight.get()), 0);
    EXPECT_EQ(eight->pitch, 8);
    // Pixel 1 is bytes 5 to 8, read little-endian as 0x08070605; pitch 8 is two pixels of 4 bytes.
    EXPECT_EQ(eight.Pixel32(1, 0), 0x08070605u);
    OwnedImage sixteen;
    file = MakeBgra(0x10101010, 1, 1, {0x11, 0xB0, 0x22, 0xC0, 0x33, 0xD0, 0x44, 0xE0});
    ASSERT_EQ(RunLoader(LoadBgraImage, file, sixteen.get()), 0);
    // Each 16-bit channel keeps its high byte: 0xB0, 0xC0, 0xD0, 0xE0 give 0xE0D0C0B0.
    EXPECT_EQ(sixteen.Pixel32(0, 0), 0xE0D0C0B0u);
    // An unaccepted depth, 7 bytes where 8 are needed (twice, at 8 and 16 bits), 2^30 x 2^30 with
    // no data, and a width of -1.
    for (const std::vector<uint8_t> &bad :
         {MakeBgra(0x20202020, 1, 1, std::vector<uint8_t>(16, 0)),
          MakeBgra(0x08080808, 2, 1, std::vector<uint8_t>(7, 0)),
          MakeBgra(0x10101010, 1, 1, std::vector<uint8_t>(7, 0)), MakeBgra(0x08080808, 0x40000000, 0x40000000, {}),
          MakeBgra(0x08080808, -1, 1, {})}) {
        OwnedImage image;
        EXPECT_EQ(RunLoader(LoadBgraImage, bad, image.get()), -1);
    }
}

// A DBIM dump of an image, its data at the given offset.
std::vector<uint8_t> MakeDbim(const BaseImage &image, const std::vector<uint8_t> &data, uint32_t offset) {
    const ColorFormat &f = image.format;
    std::vector<uint8_t> b = {'D', 'B', 'I', 'M'};
    for (int32_t v : {image.width, image.height, image.pitch, image.mipCount, image.imageCount}) {
        Put32(b, static_cast<uint32_t>(v));
    }
    Put32(b, offset);
    Put32(b, static_cast<uint32_t>(data.size()));
    Put32(b, 0);
    b.insert(b.end(), {f.blockKind, f.channelCount, f.channelBits, f.floatChannels, f.bytesPerPixel});
    if (f.blockKind == 0 && (f.channelCount == 0 || f.channelBits == 0)) {
        b.insert(b.end(), {f.bitsPerPixel, f.spareShift, f.spareBits, f.redBits, f.greenBits, f.blueBits, f.alphaBits,
                           f.redShift, f.greenShift, f.blueShift, f.alphaShift});
        for (uint32_t m : {f.redMask, f.greenMask, f.blueMask, f.alphaMask, f.spareMask}) {
            Put32(b, m);
        }
        if (f.bitsPerPixel <= 8) {
            Put32(b, static_cast<uint32_t>(f.paletteMaxIndex));
            for (int i = 0; i < (1 << f.bitsPerPixel); i++) {
                Put32(b, f.palette[i]);
            }
        }
    }
    // The data goes at the offset, or straight after the header when that lies inside it.
    offset = offset > b.size() ? offset : static_cast<uint32_t>(b.size());
    std::memcpy(&b[24], &offset, 4);
    b.resize(offset, 0xEE);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(RawDecoders, DbimRestoresTheRecordAndItsData) {
    BaseImage argb{};
    SetColorFormatARGB8(&argb.format);
    argb.width = 2;
    argb.height = 2;
    argb.pitch = 8;
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    OwnedImage image;
    ASSERT_EQ(RunLoader(LoadDbimImage, MakeDbim(argb, data, 200), image.get()), 0);
    EXPECT_EQ(0, std::memcmp(&image->format, &argb.format, sizeof(ColorFormat)));
    // Row 1 starts at byte 8, pixel 1 four bytes later: bytes 13 to 16 give 0x100F0E0D.
    EXPECT_EQ(image.Pixel32(1, 1), 0x100F0E0Du);

    BaseImage palette{};
    SetColorFormatGray8(&palette.format);
    palette.format.paletteMaxIndex = 99;
    palette.width = 3;
    palette.height = 1;
    palette.pitch = 4;
    OwnedImage grey;
    ASSERT_EQ(RunLoader(LoadDbimImage, MakeDbim(palette, {5, 6, 7, 0}, 0), grey.get()), 0);
    // Entry 200 lies past paletteMaxIndex 99 yet must hold the grey for 200, 0xC8C8C8, so the
    // whole palette is kept beside the stored maximum.
    EXPECT_EQ(grey->format.palette[200], 0xC8C8C8u);
    EXPECT_EQ(grey->format.paletteMaxIndex, 99);

    // One 4 x 4 block of 8 bytes, with no pitch.
    BaseImage block{};
    block.format.blockKind = 1;
    block.width = 4;
    block.height = 4;
    OwnedImage dxt;
    ASSERT_EQ(RunLoader(LoadDbimImage, MakeDbim(block, std::vector<uint8_t>(8, 0), 0), dxt.get()), 0);
    EXPECT_EQ(dxt->format.blockKind, 1);
    EXPECT_EQ(dxt->format.redMask, 0u); // only the five format bytes are stored
}

// A record may count one image as 1 (not only 0): its blocks expand as one
// image, and the expansion reads no further than the record's data.
TEST(RawDecoders, DbimBlockImageCountedAsOneExpandsAsOneImage) {
    for (int kind : {1, 3, 5}) {
        BaseImage block{};
        block.format.blockKind = static_cast<uint8_t>(kind);
        block.width = 1;
        block.height = 1;
        block.imageCount = 1;
        // A 1 x 1 image fills one block: 8 bytes for kind 1, 16 for kinds 3 and 5, whose first 8
        // bytes are alpha.
        const size_t blockBytes = kind == 1 ? 8 : 16;
        // Colour 0 is pure red (565: 0xF800), every index picks it; alpha bytes all 0xFF.
        std::vector<uint8_t> data(blockBytes, 0xFF);
        // The colour block is always the last 8 bytes; for kind 1 it is the whole block.
        uint8_t *colour = data.data() + blockBytes - 8;
        const uint8_t colourBlock[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
        std::memcpy(colour, colourBlock, 8);
        OwnedImage image;
        ASSERT_EQ(RunLoader(LoadDbimImage, MakeDbim(block, data, 0), image.get()), 0) << kind;
        ASSERT_EQ(DecompressBaseImage(image.get(), 1), 0) << kind;
        EXPECT_EQ(image.Pixel32(0, 0), 0xFFFF0000u) << kind;
    }
}

TEST(RawDecoders, DbimRecordsThatDoNotDescribeTheirDataAreDeclined) {
    BaseImage good{};
    SetColorFormatARGB8(&good.format);
    good.width = 2;
    good.height = 2;
    good.pitch = 8;
    std::vector<uint8_t> data(16, 0);
    // Declined means a -1 result and no pixel block left on the image.
    auto declined = [&](BaseImage record, std::vector<uint8_t> bytes) {
        OwnedImage image;
        return RunLoader(LoadDbimImage, MakeDbim(record, bytes, 0), image.get()) == -1 && image->pixels == nullptr;
    };
    // The header states 15 data bytes while the image needs 2 rows of 8, 16 in all.
    EXPECT_TRUE(declined(good, std::vector<uint8_t>(15, 0))); // data shorter than the image
    BaseImage narrow = good;
    // A pitch of 7 is shorter than a row of 2 pixels at 4 bytes.
    narrow.pitch = 7;
    EXPECT_TRUE(declined(narrow, data));
    BaseImage wrongBytes = good;
    wrongBytes.format.bytesPerPixel = 3;
    EXPECT_TRUE(declined(wrongBytes, data));
    BaseImage wideShift = good;
    wideShift.format.redShift = 40;
    EXPECT_TRUE(declined(wideShift, data));
    BaseImage manyMips = good;
    // A 2 x 2 image has a chain of only two levels, and 16 bytes hold just the first.
    manyMips.mipCount = 9;
    EXPECT_TRUE(declined(manyMips, data));
    BaseImage cube = good;
    // Six faces would need 96 bytes; only 16 are given.
    cube.imageCount = 6;
    EXPECT_TRUE(declined(cube, data));
    BaseImage oddCount = good;
    oddCount.imageCount = 3;
    // Three is declined even though 48 bytes would hold three 16-byte images.
    EXPECT_TRUE(declined(oddCount, std::vector<uint8_t>(48, 0)));
    // The stated size runs past the end of the file.
    std::vector<uint8_t> file = MakeDbim(good, data, 0);
    file.resize(file.size() - 1);
    OwnedImage image;
    EXPECT_EQ(RunLoader(LoadDbimImage, file, image.get()), -1);
}

} // namespace
