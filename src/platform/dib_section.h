// Device-independent bitmaps (DIBs): the header record that the image code
// hands around, and the software stand-in for the platform's DIB sections and
// DIB drawing, which turns any common DIB into top-down 8- or 24-bit rows.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kDibRgb = 0;
constexpr uint32_t kDibRle8 = 1;
constexpr uint32_t kDibRle4 = 2;
constexpr uint32_t kDibBitFields = 3;

// The 40-byte header of a DIB, as stored in bitmap files.
struct BitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height; // negative: rows stored top-down
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t colorsUsed;
    uint32_t colorsImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// A header and its colour table: palette entries (bytes blue, green, red, 0)
// or, for bit fields, the red, green and blue masks in the first three.
struct BitmapInfo {
    BitmapInfoHeader header;
    uint32_t colors[256];
};

// Bytes of one stored row: bitCount x width bits rounded up to whole 32-bit
// words; -1 for a negative width or a row that does not fit in 31 bits.
int64_t DibRowBytes(int bitCount, int64_t width);

// A top-down bitmap of 8 bits (with a colour table) or 24 bits in memory.
struct DibSection {
    BitmapInfo info; // height negative
    int32_t rowBytes;
    uint8_t *bits;
};

// A zero-filled section of the header's width and |height| at 8 or 24 bits;
// an 8-bit one copies the colour table. Null for other bit counts, a
// compressed header, an empty or too large size, or when memory is short.
DibSection *CreateDibSection(const BitmapInfo *info);
void DeleteDibSection(DibSection *section);

// Draws a whole DIB into the section at (0, 0), clipped to it, as the
// platform's DIB drawing does. A 24-bit section takes every layout: 1, 4 and
// 8 bits through the colour table, RLE8 and RLE4, 16 and 32 bits with the
// default masks (5-5-5, 8-8-8) or bit fields, and 24 bits. An 8-bit section
// takes the indices of 1-, 4- and 8-bit sources as they are. bitsBytes bounds
// the source pixels. Returns the number of rows drawn; 0 when the layout is
// not drawable or the bits are shorter than the header says.
int DrawDibToSection(DibSection *section, const BitmapInfo *source, const void *bits, size_t bitsBytes);

// Decodes RLE8 (rle4 false) or RLE4 data into one index byte per pixel, rows
// pitch bytes apart in top-down order; bottomUp starts at the last row. Runs,
// literals and moves that leave the image are cut; decoding ends at the
// end-of-image code, at the end of the data or past the last row. The caller
// zero-fills out (height x pitch bytes).
void DecodeDibRle(const uint8_t *data, size_t size, bool rle4, int width, int height, bool bottomUp, uint8_t *out,
                  int64_t pitch);
