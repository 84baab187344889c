// Test-only writer of the layer's font data files ("FNTF"), so font tests
// build their fixtures in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FontDataGlyphSpec {
    uint32_t code = 0;
    int16_t drawX = 0;
    int16_t drawY = 0;
    int16_t advance = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t pitch = 0;
    std::vector<uint8_t> pixels; // rows of pitch bytes in the file's image format
    bool coded = false;          // store the image LZ-coded
};

struct FontDataKerningSpec {
    uint32_t first, second;
    int32_t amount;
};

struct FontDataFileSpec {
    int version = 1;
    std::u16string faceName = u"TestData";
    uint16_t thickness = 6, size = 16, height = 16, heightCompensation = 0;
    uint8_t italic = 0;
    uint16_t cellSize = 8, charset = 0, codePage = 0xFFFF;
    int16_t ascent = 13;
    int imageFormat = 0; // 0: 1 bit, 1: 4 bits, 2: 8 bits per pixel
    std::vector<FontDataGlyphSpec> glyphs;
    std::vector<FontDataKerningSpec> kerning;
    // Version 0 only: the unread bytes after the format byte, where version 1
    // keeps the kerning count.
    uint8_t version0Filler = 0;
};

std::vector<uint8_t> WriteFontDataFile(const FontDataFileSpec &spec);
