// BMP and TGA files built byte by byte: the layouts, RLE codes, orientation
// and the damaged files that must be declined or cut without stepping out of
// any buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "image_file_fixtures.h"

namespace {

// The defaults give a 2 x 2, 24-bit, uncompressed file with a 40-byte info header.
struct BmpSpec {
    int width = 2, height = 2, bits = 24;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    std::vector<uint32_t> colours = {}; // palette entries or masks, after the header
    std::vector<uint8_t> pixels = {};
};

// The pixel data starts after the 14-byte file header, the info header and 4 bytes per colour
// entry. Five zero fields finish the 40-byte header layout. The resize zero-pads larger headers,
// such as 108 or 124 bytes, up to their size.
std::vector<uint8_t> MakeBmp(const BmpSpec &s) {
    std::vector<uint8_t> b = {'B', 'M'};
    uint32_t offset = 14 + s.headerSize + static_cast<uint32_t>(s.colours.size()) * 4;
    Put32(b, offset + static_cast<uint32_t>(s.pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, s.headerSize);
    Put32(b, static_cast<uint32_t>(s.width));
    Put32(b, static_cast<uint32_t>(s.height));
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(s.bits));
    Put32(b, s.compression);
    for (int i = 0; i < 5; i++) {
        Put32(b, 0);
    }
    b.resize(14 + s.headerSize, 0);
    for (uint32_t c : s.colours) {
        Put32(b, c);
    }
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

// Copies the first count bytes of row y, stepping by the pitch.
std::vector<uint8_t> Row(const OwnedImage &image, int y, int count) {
    const uint8_t *row = image.image.pixels + static_cast<ptrdiff_t>(y) * image.image.pitch;
    return std::vector<uint8_t>(row, row + count);
}

// Height 2 means the data is stored bottom-up, while -2 means top-down. The literal of three bytes
// is padded to an even length. The move code 0, 2, 1, 0 steps one pixel right. The width of 6
// gives a pitch of 8.
TEST(BmpDecoder, Rle8RunsLiteralsAndMovesFollowTheStoredDirection) {
    // Row 0 of the data: run of 3 x 7, literal 5 6 7 (padded), end of line;
    // row 1: move 1 right, run 2 x 9, end of image.
    std::vector<uint8_t> data = {3, 7, 0, 3, 5, 6, 7, 0, 0, 0, 0, 2, 1, 0, 2, 9, 0, 1};
    for (int height : {2, -2}) {
        BmpSpec s{.width = 6,
                  .height = height,
                  .bits = 8,
                  .compression = 1,
                  .colours = std::vector<uint32_t>(256),
                  .pixels = data};
        s.colours[7] = 0xFF123456;
        std::vector<uint8_t> file = MakeBmp(s);
        OwnedImage image;
        ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), image.get(), 0), 0);
        EXPECT_EQ(image->pitch, 8);
        EXPECT_EQ(image->format.bytesPerPixel, 1);
        EXPECT_EQ(image->format.palette[7], 0x00123456u); // alpha bytes cleared
        int first = height > 0 ? 1 : 0;                   // bottom-up data starts at the bottom row
        EXPECT_EQ(Row(image, first, 6), (std::vector<uint8_t>{7, 7, 7, 5, 6, 7}));
        EXPECT_EQ(Row(image, 1 - first, 6), (std::vector<uint8_t>{0, 9, 9, 0, 0, 0}));
    }
}

// A run of 5 alternates nibbles 1 and 2. The literal unpacks 0xAB 0xC0 into A, B, C. Then the
// end-of-line and end-of-image codes follow.
TEST(BmpDecoder, Rle4AlternatesNibblesHighFirst) {
    std::vector<uint8_t> data = {5, 0x12, 0, 3, 0xAB, 0xC0, 0, 0, 0, 1};
    BmpSpec s{
        .width = 8, .height = -1, .bits = 4, .compression = 2, .colours = std::vector<uint32_t>(16), .pixels = data};
    OwnedImage image;
    std::vector<uint8_t> file = MakeBmp(s);
    ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), image.get(), 0), 0);
    EXPECT_EQ(Row(image, 0, 8), (std::vector<uint8_t>{1, 2, 1, 2, 1, 0xA, 0xB, 0xC}));
}

TEST(BmpDecoder, RleThatLeavesTheImageIsCutAndShortDataKeepsWhatWasDecoded) {
    struct Case {
        std::vector<uint8_t> data;
        std::vector<uint8_t> row0;
    };
    // In each case the decode still succeeds: writes that would leave the image are dropped, and
    // what was written before the data ran out is kept. Row 0 is the top row because the height is
    // negative.
    for (const Case &c : {
             Case{{255, 4, 0, 0}, {4, 4, 4, 4}},                 // run longer than the row
             Case{{0, 2, 200, 0, 3, 1}, {0, 0, 0, 0}},           // move far right, then a run
             Case{{0, 2, 0, 200, 3, 1}, {0, 0, 0, 0}},           // move far down
             Case{{0, 9, 1, 2, 3}, {1, 2, 3, 0}},                // literal cut by the end of the data
             Case{{2, 5}, {5, 5, 0, 0}},                         // no end-of-image code
             Case{{0, 0, 0, 0, 0, 0, 0, 0, 3, 3}, {0, 0, 0, 0}}, // more lines than the image has
         }) {
        BmpSpec s{.width = 4,
                  .height = -2,
                  .bits = 8,
                  .compression = 1,
                  .colours = std::vector<uint32_t>(256),
                  .pixels = c.data};
        std::vector<uint8_t> file = MakeBmp(s);
        OwnedImage image;
        ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), image.get(), 0), 0);
        EXPECT_EQ(Row(image, 0, 4), c.row0);
    }
}

// Ten 1-bit pixels unpack to ten bytes, stored with a pitch of 12. A 1-bit file still gets a
// 16-entry palette, so the maximum index is 15 and the unused entries are zero.
TEST(BmpDecoder, OneAndFourBitRowsUnpackToBytesWithSixteenEntryPalettes) {
    BmpSpec one{.width = 10, .height = 1, .bits = 1, .colours = {0x000000, 0xFFFFFF}, .pixels = {0xA5, 0xC0, 0, 0}};
    std::vector<uint8_t> file = MakeBmp(one);
    OwnedImage image;
    ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), image.get(), 0), 0);
    EXPECT_EQ(image->pitch, 12);
    EXPECT_EQ(image->format.paletteMaxIndex, 15);
    EXPECT_EQ(image->format.palette[1], 0xFFFFFFu);
    for (int i = 2; i < 16; i++) {
        EXPECT_EQ(image->format.palette[i], 0u);
    }
    EXPECT_EQ(Row(image, 0, 10), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));

    BmpSpec four{.width = 3,
                 .height = 2,
                 .bits = 4,
                 .colours = std::vector<uint32_t>(16),
                 .pixels = {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}};
    // Width 3 at 4 bits takes 2 bytes per row, padded to 4 in the file. Height 2 means bottom-up,
    // so the second stored row becomes the top row.
    file = MakeBmp(four);
    OwnedImage nibbles;
    ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), nibbles.get(), 0), 0);
    EXPECT_EQ(Row(nibbles, 0, 3), (std::vector<uint8_t>{4, 5, 6})); // bottom-up
    EXPECT_EQ(Row(nibbles, 1, 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(BmpDecoder, PaletteFollowsTheHeaderWhateverItsSize) {
    // For the 108-byte and 124-byte headers, the bytes between the 40 written fields and the
    // palette are the zeros added by MakeBmp.
    for (uint32_t headerSize : {40u, 108u, 124u}) {
        BmpSpec s{.width = 1,
                  .height = 1,
                  .bits = 8,
                  .headerSize = headerSize,
                  .colours = {0x00112233, 0x00445566},
                  .pixels = {1, 0, 0, 0}};
        std::vector<uint8_t> file = MakeBmp(s);
        OwnedImage image;
        ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), image.get(), 0), 0);
        EXPECT_EQ(image->format.palette[1], 0x445566u) << headerSize;
        // 256 entries are read whatever is stored: the next ones are the pixel bytes.
        EXPECT_EQ(image->format.palette[2], 1u) << headerSize;
    }
}

TEST(BmpDecoder, DirectLayoutsKeepTheStoredRowsTopDown) {
    // 32 bits: the fourth byte is alpha, so zeros load fully transparent.
    BmpSpec argb{.width = 1, .height = 2, .bits = 32, .colours = {}, .pixels = {1, 2, 3, 0, 4, 5, 6, 0}};
    std::vector<uint8_t> file = MakeBmp(argb);
    OwnedImage image;
    ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), image.get(), 0), 0);
    EXPECT_EQ(image->format.alphaMask, 0xFF000000u);
    EXPECT_EQ(image.Pixel32(0, 0), 0x00060504u);
    EXPECT_EQ(image.Pixel32(0, 1), 0x00030201u);

    struct Case {
        int bits;
        std::vector<uint32_t> masks;
        uint32_t red, spare;
        int bytes;
    };
    // These bitfield masks match direct layouts, so the pixels keep 2 or 4 bytes. Bits outside the
    // masks become spare, such as 0xFF when red sits at the top. One pixel of 2 or 4 bytes rounds
    // up to a pitch of 4.
    for (const Case &c :
         {Case{16, {0x7C00, 0x3E0, 0x1F}, 0x7C00, 0x8000, 2}, Case{16, {0xF800, 0x7E0, 0x1F}, 0xF800, 0, 2},
          Case{32, {0xFF000000, 0xFF0000, 0xFF00}, 0xFF000000, 0xFF, 4},
          Case{32, {0xFF0000, 0xFF00, 0xFF}, 0xFF0000, 0xFF000000, 4}}) {
        BmpSpec s{.width = 1,
                  .height = -1,
                  .bits = c.bits,
                  .compression = 3,
                  .colours = c.masks,
                  .pixels = {0xFF, 0xFF, 0xFF, 0xFF}};
        file = MakeBmp(s);
        OwnedImage direct;
        ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), direct.get(), 0), 0);
        EXPECT_EQ(direct->format.bytesPerPixel, c.bytes);
        EXPECT_EQ(direct->format.redMask, c.red);
        EXPECT_EQ(direct->format.spareMask, c.spare);
        EXPECT_EQ(direct->pitch, 4);
    }
}

TEST(BmpDecoder, OtherBitFieldsAreDrawnInto24Bits) {
    // Red in the low bits: no direct layout. A 565 mask on a 32-bit pixel neither.
    struct Case {
        int bits;
        std::vector<uint32_t> masks;
        std::vector<uint8_t> pixel;
        uint32_t expected; // 0xRRGGBB
    };
    // Red in bits 0 to 4 is full, so it gives 0xFF0000. The 565 masks read 0xF81F as red and blue.
    // The low-byte-red masks give 0x112233, and the 0x44 byte is dropped.
    for (const Case &c : {Case{16, {0x1F, 0x3E0, 0x7C00}, {0x1F, 0x00, 0, 0}, 0xFF0000},
                          Case{32, {0xF800, 0x7E0, 0x1F}, {0x1F, 0xF8, 0, 0}, 0xFF00FF},
                          Case{32, {0xFF, 0xFF00, 0xFF0000}, {0x11, 0x22, 0x33, 0x44}, 0x112233}}) {
        BmpSpec s{.width = 1, .height = 1, .bits = c.bits, .compression = 3, .colours = c.masks, .pixels = c.pixel};
        std::vector<uint8_t> file = MakeBmp(s);
        OwnedImage image;
        ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), image.get(), 0), 0);
        EXPECT_EQ(image->format.bytesPerPixel, 3);
        EXPECT_EQ(pixel_io::Load24(image->pixels), c.expected);
    }
}

TEST(BmpDecoder, DamagedFilesAreDeclined) {
    // Three 24-bit pixels take 9 bytes, padded to 12 per row, so two rows take 24.
    BmpSpec good{.width = 3, .height = 2, .bits = 24, .colours = {}, .pixels = std::vector<uint8_t>(24, 9)};
    std::vector<uint8_t> file = MakeBmp(good);
    OwnedImage image;
    ASSERT_EQ(DecodeBmpImage(file.data(), file.size(), image.get(), 0), 0);
    ReleaseBaseImage(image.get());
    // Each case changes a copy of the good file and decodes it into the same record, which must
    // stay empty after every refusal.
    auto with = [&](auto change) {
        std::vector<uint8_t> f = file;
        change(f);
        return DecodeBmpImage(f.data(), f.size(), image.get(), 0);
    };
    EXPECT_EQ(with([](auto &f) { f.resize(f.size() - 1); }), -1);       // a row short
    EXPECT_EQ(with([](auto &f) { f.resize(30); }), -1);                 // header cut
    EXPECT_EQ(with([](auto &f) { f[1] = 'A'; }), -1);                   // signature
    EXPECT_EQ(with([](auto &f) { f[18] = 0; }), -1);                    // width 0
    EXPECT_EQ(with([](auto &f) { std::memset(&f[22], 0, 4); }), -1);    // height 0
    EXPECT_EQ(with([](auto &f) { std::memset(&f[18], 0xFF, 4); }), -1); // width negative
    EXPECT_EQ(with([](auto &f) { f[10] = 0xFF, f[11] = 0xFF; }), -1);   // data offset past the end
    // The height becomes 0x007F7F7F rows, far more than the 24 data bytes can hold.
    EXPECT_EQ(with([](auto &f) { std::memset(&f[22], 0x7F, 3); }), -1); // rows past any block
    EXPECT_EQ(with([](auto &f) { f[28] = 2; }), -1);                    // 2 bits: not drawable
    EXPECT_EQ(with([](auto &f) { f[30] = 4; }), -1);                    // embedded JPEG
    EXPECT_EQ(image->pixels, nullptr);
}

// A TGA header and its data.
std::vector<uint8_t> MakeTga(int type, int width, int height, int depth, int descriptor, std::vector<uint8_t> data,
                             int mapFirst = 0, int mapLength = 0, int mapBits = 0) {
    std::vector<uint8_t> b = {0, static_cast<uint8_t>(mapLength != 0 ? 1 : 0), static_cast<uint8_t>(type)};
    Put16(b, static_cast<uint32_t>(mapFirst));
    Put16(b, static_cast<uint32_t>(mapLength));
    b.push_back(static_cast<uint8_t>(mapBits));
    Put32(b, 0);
    Put16(b, static_cast<uint32_t>(width));
    Put16(b, static_cast<uint32_t>(height));
    b.push_back(static_cast<uint8_t>(depth));
    b.push_back(static_cast<uint8_t>(descriptor));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// sizeof includes the terminating zero, so the footer is 4 + 4 + 18 = 26 bytes.
std::vector<uint8_t> Footer(uint32_t extensionOffset) {
    std::vector<uint8_t> f;
    Put32(f, extensionOffset);
    Put32(f, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    f.insert(f.end(), signature, signature + sizeof(signature));
    return f;
}

TEST(TgaDecoder, DeclinesUnsupportedTypesOriginsSizesAndDepths) {
    struct Case {
        int type, width, height, depth;
        int yOrigin;
    };
    // Refused: grey and RLE grey types, type 0, a non-zero y origin set through file[10], width
    // 40000, width 0, and depths 8 and 15 for true-colour type 2.
    for (const Case &c : {Case{3, 1, 1, 8, 0}, Case{0, 1, 1, 24, 0}, Case{11, 1, 1, 24, 0}, Case{2, 1, 1, 24, 10},
                          Case{2, 40000, 1, 24, 0}, Case{2, 0, 1, 24, 0}, Case{2, 1, 1, 8, 0}, Case{2, 1, 1, 15, 0}}) {
        std::vector<uint8_t> file = MakeTga(c.type, c.width, c.height, c.depth, 0x20, std::vector<uint8_t>(8, 1));
        file[10] = static_cast<uint8_t>(c.yOrigin);
        OwnedImage image;
        EXPECT_EQ(DecodeTgaImage(file.data(), file.size(), image.get(), 0), -1) << c.type << " " << c.width;
    }
}

// The top bit of a 16-bit pixel becomes spare instead of alpha. 0x001F then reads as pure blue
// with alpha 0.
TEST(TgaDecoder, SixteenBitPixelsLoseTheirAttributeBit) {
    std::vector<uint8_t> file = MakeTga(2, 2, 1, 16, 0x20, {0xFF, 0xFF, 0x1F, 0x00});
    OwnedImage image;
    ASSERT_EQ(DecodeTgaImage(file.data(), file.size(), image.get(), 0), 0);
    EXPECT_EQ(image->format.alphaBits, 0);
    EXPECT_EQ(image->format.spareMask, 0x8000u);
    EXPECT_EQ(image.Pixel16(0, 0), 0xFFFFu);
    EXPECT_EQ(PixelOf(image.get(), 1, 0), (Rgba{0, 0, 255, 0}));
}

TEST(TgaDecoder, RleEndsBeforeAFooterWithoutExtensionArea) {
    // Two of three pixels coded; the footer's bytes would supply the third.
    std::vector<uint8_t> data = {0x81, 1, 2, 3};
    for (uint32_t extension : {0u, 1u}) {
        std::vector<uint8_t> file = MakeTga(10, 3, 1, 24, 0x20, data);
        std::vector<uint8_t> footer = Footer(extension);
        file.insert(file.end(), footer.begin(), footer.end());
        OwnedImage image;
        // With extension offset 0 the footer is excluded from the pixel data, so the third pixel
        // is missing. With offset 1 the footer's bytes are read as that pixel.
        EXPECT_EQ(DecodeTgaImage(file.data(), file.size(), image.get(), 0), extension == 0 ? -1 : 0) << extension;
    }
}

TEST(TgaDecoder, RunsPastTheImageAreCutAndShortDataIsDeclined) {
    // 0xFF asks for a run of 128, but the 2 x 2 image holds 4, so the run is cut. Bytes 9, 8, 7
    // land as 0x070809 at pixel (1, 1).
    std::vector<uint8_t> file = MakeTga(10, 2, 2, 24, 0x20, {0xFF, 9, 8, 7});
    OwnedImage image;
    ASSERT_EQ(DecodeTgaImage(file.data(), file.size(), image.get(), 0), 0);
    EXPECT_EQ(pixel_io::Load24(image.Row(1) + 3), 0x070809u);
    ReleaseBaseImage(image.get());
    // Each of these is short: a run with only two of its three colour bytes, a raw packet of four
    // pixels with only four bytes, and no data at all.
    for (std::vector<uint8_t> data :
         {std::vector<uint8_t>{0x83, 1, 2}, std::vector<uint8_t>{0x03, 1, 2, 3, 4}, std::vector<uint8_t>{}}) {
        file = MakeTga(10, 2, 2, 24, 0x20, data);
        EXPECT_EQ(DecodeTgaImage(file.data(), file.size(), image.get(), 0), -1);
    }
    file = MakeTga(2, 2, 2, 24, 0x20, std::vector<uint8_t>(11, 0)); // one byte short
    EXPECT_EQ(DecodeTgaImage(file.data(), file.size(), image.get(), 0), -1);
}

TEST(TgaDecoder, ColourMapEntriesPastTwoHundredFiftySixAreDropped) {
    // 20 entries from index 250: 250..255 are kept, the rest have no slot.
    std::vector<uint8_t> map;
    for (int i = 0; i < 20; i++) {
        // Entry 250 + i stores i + 1 in its first byte, so entry 250 gives 1 and entry 255 gives
        // 6.
        map.insert(map.end(), {static_cast<uint8_t>(i + 1), 0, 0});
    }
    std::vector<uint8_t> data = map;
    data.insert(data.end(), {255, 250, 0});
    std::vector<uint8_t> file = MakeTga(1, 3, 1, 8, 0x20, data, 250, 20, 24);
    OwnedImage image;
    // The colour map is expanded into 3-byte pixels: pixel bytes 255, 250, 0 become 6, 1 and 0.
    ASSERT_EQ(DecodeTgaImage(file.data(), file.size(), image.get(), 0), 0);
    EXPECT_EQ(pixel_io::Load24(image.Row(0)), 6u);
    EXPECT_EQ(pixel_io::Load24(image.Row(0) + 3), 1u);
    EXPECT_EQ(pixel_io::Load24(image.Row(0) + 6), 0u); // index 0 was never filled
}

} // namespace
