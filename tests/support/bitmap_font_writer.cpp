/*
 * Builds an in-memory raster font image byte by byte: a fixed 118-byte header, a character table,
 * one 8-byte bitmap per table entry and the null-terminated face name, each block placed right
 * after the one before it.
 */
#include "support/bitmap_font_writer.h"

#include <vector>

namespace {

// Stores the low `bytes` bytes of value little-endian at `at`; higher bits are dropped, and the
// caller must keep at + bytes inside out.
void Put(std::vector<uint8_t> &out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

} // namespace

std::string WriteBitmapFontFile(const std::string &faceName) {
    constexpr int kHeader = 118;
    constexpr int kFirst = 'A', kLast = 'B';
    // One entry more than the two characters, so the table and bitmap blocks hold 3 entries each
    // and the last bitmap stays all zero.
    constexpr int kEntries = kLast - kFirst + 2;
    const size_t table = kHeader;
    const size_t bitmaps = table + 4 * kEntries;
    // For a 4-byte face name the table starts at 118, the bitmaps at 130, the face at 154, and the
    // file is 159 bytes.
    const size_t face = bitmaps + 8 * kEntries;
    std::vector<uint8_t> file(face + faceName.size() + 1, 0);
    Put(file, 0, 0x0200, 2); // version
    Put(file, 2, static_cast<uint32_t>(file.size()), 4);
    Put(file, 66, 0, 2);  // raster
    Put(file, 68, 6, 2);  // points
    Put(file, 70, 96, 2); // resolutions
    Put(file, 72, 96, 2);
    Put(file, 74, 7, 2);   // ascent
    Put(file, 83, 400, 2); // weight
    file[85] = 0;          // ANSI charset
    Put(file, 86, 8, 2);   // pixel width (fixed)
    Put(file, 88, 8, 2);   // pixel height
    Put(file, 91, 8, 2);   // average and maximum width
    Put(file, 93, 8, 2);
    file[95] = kFirst;
    file[96] = kLast;
    file[97] = 0; // default character: the first
    file[98] = 0;
    Put(file, 99, 1, 2);
    Put(file, 105, static_cast<uint32_t>(face), 4);
    for (int i = 0; i < kEntries; ++i) {
        Put(file, table + 4 * i, 8, 2);
        Put(file, table + 4 * i + 2, static_cast<uint32_t>(bitmaps + 8 * i), 2);
    }
    for (int row = 0; row < 8; ++row) {
        file[bitmaps + row] = 0xFF;                    // 'A': every row full
        file[bitmaps + 8 + row] = row == 0 ? 0xFF : 0; // 'B': the top row
    }
    for (size_t i = 0; i < faceName.size(); ++i) {
        file[face + i] = static_cast<uint8_t>(faceName[i]);
    }
    return std::string(file.begin(), file.end());
}
