// The software DIB drawing: every source layout into 24-bit and 8-bit
// sections, clipping, and sources too short for their header.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dib_section.h"

namespace {

// Builds a 40-byte header with one plane. A positive height means bottom-up rows and a negative
// one top-down, and the tests use both.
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

// Owns one section for the test's scope. Bgr reads the three bytes at (x, y) blue first, returning
// 0xRRGGBB.
struct Section {
    DibSection *section;
    explicit Section(const BitmapInfo &info) : section(CreateDibSection(&info)) {}
    ~Section() { DeleteDibSection(section); }
    uint32_t Bgr(int x, int y) const {
        const uint8_t *p = section->bits + y * section->rowBytes + x * 3;
        return p[0] | p[1] << 8 | p[2] << 16;
    }
};

// Width 5 at 24 bits needs 15 bytes a row, rounded up to 16; at 8 bits it needs 5, rounded up to
// 8. Sections are stored top-down, so height 3 becomes -3. Other depths, compressed sections, zero
// sizes and sizes too large give no section.
TEST(DibSection, SectionsAreTopDown8Or24BitsOnly) {
    Section rgb(Header(5, 3, 24));
    ASSERT_NE(rgb.section, nullptr);
    EXPECT_EQ(rgb.section->rowBytes, 16);
    EXPECT_EQ(rgb.section->info.header.height, -3);
    Section index(Header(5, -3, 8));
    ASSERT_NE(index.section, nullptr);
    EXPECT_EQ(index.section->rowBytes, 8);
    for (const BitmapInfo &bad : {Header(5, 3, 16), Header(5, 3, 24, kDibRle8), Header(0, 3, 24), Header(5, 0, 24),
                                  Header(0x7FFFFFFF, 0x7FFFFFFF, 24)}) {
        EXPECT_EQ(CreateDibSection(&bad), nullptr);
    }
}

// Each layout is drawn into a 2x2 top-down 24-bit section, and the first two top-row pixels are
// checked. For 1 bit, 0x40 is 01000000, giving indices 0 then 1: black, then 0x112233. For 4 bits,
// 0x21 gives the high nibble first: index 2, then 1. For RLE8, the bytes are a run of one index 2,
// a run of one index 1, then end of bitmap. For 16 bits, 0x7C00 fills the 5 red bits, giving
// 0xFF0000.
TEST(DibSection, DrawsEveryLayoutIntoTwentyFourBits) {
    struct Case {
        const char *name;
        BitmapInfo source;
        std::vector<uint8_t> bits;
        uint32_t first, second; // pixels (0, 0) and (1, 0) as 0xRRGGBB
    };
    BitmapInfo palette1 = Header(2, -1, 1), palette4 = Header(2, -1, 4), palette8 = Header(2, -1, 8),
               rle8 = Header(2, -1, 8, kDibRle8), rle4 = Header(2, -1, 4, kDibRle4),
               fields = Header(2, -1, 16, kDibBitFields), bottomUp = Header(2, 2, 24);
    for (BitmapInfo *p : {&palette1, &palette4, &palette8, &rle8, &rle4}) {
        p->colors[1] = 0x00112233;
        p->colors[2] = 0x00445566;
    }
    fields.colors[0] = 0x1F;   // red in the low bits
    fields.colors[1] = 0x7E0;  // 6-bit green
    fields.colors[2] = 0xF800; // blue on top
    for (const Case &c : {
             Case{"1 bit", palette1, {0x40, 0, 0, 0}, 0x000000, 0x112233},
             Case{"4 bits", palette4, {0x21, 0, 0, 0}, 0x445566, 0x112233},
             Case{"8 bits", palette8, {2, 1, 0, 0}, 0x445566, 0x112233},
             Case{"RLE8", rle8, {1, 2, 1, 1, 0, 1}, 0x445566, 0x112233},
             Case{"RLE4", rle4, {2, 0x21, 0, 1}, 0x445566, 0x112233},
             Case{"16 bits", Header(2, -1, 16), {0x00, 0x7C, 0x1F, 0x00}, 0xFF0000, 0x0000FF},
             Case{"bit fields", fields, {0x1F, 0x00, 0x00, 0xF8}, 0xFF0000, 0x0000FF},
             Case{"24 bits", Header(2, -1, 24), {1, 2, 3, 4, 5, 6, 0, 0}, 0x030201, 0x060504},
             Case{"32 bits", Header(2, -1, 32), {1, 2, 3, 9, 4, 5, 6, 9}, 0x030201, 0x060504},
             Case{"bottom-up", bottomUp, {9, 9, 9, 9, 9, 9, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}, 0x030201, 0x060504},
         }) {
        Section target(Header(2, -2, 24));
        ASSERT_GT(DrawDibToSection(target.section, &c.source, c.bits.data(), c.bits.size()), 0) << c.name;
        EXPECT_EQ(target.Bgr(0, 0), c.first) << c.name;
        EXPECT_EQ(target.Bgr(1, 0), c.second) << c.name;
    }
}

// An 8-bit target keeps the indices, so 0x5A, 0xF0 unpack to 5, 10, 15. The call returns 1 for
// this one-row source, and a 24-bit colour source draws nothing into an 8-bit section.
TEST(DibSection, EightBitSectionsTakePaletteIndicesAsTheyAre) {
    BitmapInfo source = Header(3, -1, 4);
    std::vector<uint8_t> bits = {0x5A, 0xF0, 0, 0};
    Section target(Header(3, -1, 8));
    ASSERT_EQ(DrawDibToSection(target.section, &source, bits.data(), bits.size()), 1);
    EXPECT_EQ(std::vector<uint8_t>(target.section->bits, target.section->bits + 3), (std::vector<uint8_t>{5, 10, 15}));
    BitmapInfo colour = Header(1, 1, 24);
    EXPECT_EQ(DrawDibToSection(target.section, &colour, bits.data(), bits.size()), 0);
}

// Four rows of 12 bytes need 48, and only the two rows that fit are drawn, so the call returns 2.
// One byte short draws nothing. So do an unknown depth, bit fields at 24 bits, RLE4 at 8 bits, an
// unknown compression and zero width.
TEST(DibSection, ClipsToTheSectionAndRefusesShortOrUnknownSources) {
    BitmapInfo large = Header(4, -4, 24);
    std::vector<uint8_t> bits(48, 7);
    Section small(Header(2, -2, 24));
    EXPECT_EQ(DrawDibToSection(small.section, &large, bits.data(), bits.size()), 2);
    EXPECT_EQ(small.Bgr(1, 1), 0x070707u);
    EXPECT_EQ(DrawDibToSection(small.section, &large, bits.data(), bits.size() - 1), 0);
    for (const BitmapInfo &unknown : {Header(2, 2, 2), Header(2, 2, 24, kDibBitFields), Header(2, 2, 8, kDibRle4),
                                      Header(2, 2, 24, 4), Header(0, 2, 24)}) {
        EXPECT_EQ(DrawDibToSection(small.section, &unknown, bits.data(), bits.size()), 0);
    }
}

} // namespace
