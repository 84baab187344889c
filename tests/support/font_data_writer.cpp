/*
 * Builds a font data file in memory from a spec. Glyph images are laid out first, plain or
 * LZ-coded, and their offsets are noted. Then a header is filled with the metrics, a 32-byte
 * directory entry per glyph and a 16-byte entry per kerning pair. The header from byte 24 on is
 * LZ-coded as the description. The file is a 24-byte preamble, the coded description and the image
 * area, with preamble fields counting sizes and glyphs.
 */
#include "support/font_data_writer.h"

#include <algorithm>

#include "support/archive_writer.h"

namespace {

// Little-endian, writing the low byte first; the caller must have sized `out` to hold at + 1.
void Put16(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t> &out, size_t at, uint32_t value) {
    // E.g. 0x12345678 becomes the bytes 78 56 34 12.
    Put16(out, at, value & 0xFFFF);
    Put16(out, at + 2, value >> 16);
}

} // namespace

std::vector<uint8_t> WriteFontDataFile(const FontDataFileSpec &spec) {
    // The glyph image area: each image plain or LZ-coded.
    std::vector<uint8_t> images;
    // Offsets count from the start of the image area, which the file places after the coded
    // description.
    std::vector<uint32_t> offsets;
    uint32_t largest = 0;
    for (const FontDataGlyphSpec &glyph : spec.glyphs) {
        offsets.push_back(static_cast<uint32_t>(images.size()));
        // Tracks the largest uncoded image, whether or not that glyph is stored coded.
        largest = std::max(largest, static_cast<uint32_t>(glyph.pixels.size()));
        if (glyph.coded) {
            const std::vector<uint8_t> coded = EncodeLzForTest(glyph.pixels);
            images.insert(images.end(), coded.begin(), coded.end());
        } else {
            images.insert(images.end(), glyph.pixels.begin(), glyph.pixels.end());
        }
    }

    // The joined header from offset 24 on.
    const size_t directory = 412;
    // Fixed fields end before 412, then the glyph directory, then kerning; e.g. 2 glyphs and 1
    // pair give 412 + 64 + 16 = 492 bytes. Bytes 0..23 stay zero and are dropped below.
    std::vector<uint8_t> header(directory + 32 * spec.glyphs.size() + 16 * spec.kerning.size(), 0);
    for (size_t i = 0; i < spec.faceName.size() && i < 255; ++i) {
        Put16(header, 24 + 2 * i, spec.faceName[i]);
    }
    Put16(header, 280, spec.thickness);
    Put16(header, 282, spec.size);
    Put16(header, 284, spec.height);
    Put16(header, 286, spec.heightCompensation);
    header[288] = spec.italic;
    Put16(header, 290, spec.cellSize);
    Put16(header, 292, spec.charset);
    Put16(header, 294, spec.codePage);
    // Signed metrics are cast to 16 bits, so an ascent of -2 is stored as 0xFFFE.
    Put16(header, 296, static_cast<uint16_t>(spec.ascent));
    Put32(header, 300, static_cast<uint32_t>(spec.kerning.size()));
    header[344] = static_cast<uint8_t>(spec.imageFormat);
    for (size_t i = 0; i < spec.glyphs.size(); ++i) {
        const FontDataGlyphSpec &g = spec.glyphs[i];
        const size_t at = directory + 32 * i;
        // Each directory entry holds the code, a coded flag at +4, signed draw offsets and
        // advance, size, image offset and pitch.
        Put32(header, at, g.code);
        header[at + 4] = g.coded ? 1 : 0;
        Put16(header, at + 6, static_cast<uint16_t>(g.drawX));
        Put16(header, at + 8, static_cast<uint16_t>(g.drawY));
        Put16(header, at + 10, static_cast<uint16_t>(g.advance));
        Put16(header, at + 12, g.width);
        Put16(header, at + 14, g.height);
        Put32(header, at + 16, offsets[i]);
        Put32(header, at + 20, g.pitch);
    }
    for (size_t i = 0; i < spec.kerning.size(); ++i) {
        const size_t at = directory + 32 * spec.glyphs.size() + 16 * i;
        Put32(header, at, spec.kerning[i].first);
        Put32(header, at + 4, spec.kerning[i].second);
        Put32(header, at + 8, static_cast<uint32_t>(spec.kerning[i].amount));
    }
    // The description starts at header byte 24, so header offset n is description index n - 24.
    std::vector<uint8_t> description(header.begin() + 24, header.end());
    if (spec.version == 0) {
        // Version 0 lacks the 44 bytes at 300..343: the format byte follows
        // the metrics, and unread bytes come where version 1 counts kerning.
        description.erase(description.begin() + (300 - 24), description.begin() + (344 - 24));
        // After the erase, the format byte sits at description index 276 (old offset 344), and the
        // three bytes after it get the filler.
        std::fill(description.begin() + (301 - 24), description.begin() + (304 - 24), spec.version0Filler);
    }
    const std::vector<uint8_t> coded = EncodeLzForTest(description);

    std::vector<uint8_t> file(24, 0);
    file[0] = 'F';
    file[1] = 'N';
    file[2] = 'T';
    file[3] = 'F';
    Put16(file, 4, static_cast<uint32_t>(spec.version));
    file.insert(file.end(), coded.begin(), coded.end());
    // Written after the description is appended, so this is the byte offset where the image area
    // starts.
    Put32(file, 8, static_cast<uint32_t>(file.size()));
    Put32(file, 12, largest);
    Put32(file, 16, static_cast<uint32_t>(spec.glyphs.size()));
    // Counts glyphs whose code needs more than 16 bits, e.g. 0x1F600.
    Put32(file, 20,
          static_cast<uint32_t>(std::count_if(spec.glyphs.begin(), spec.glyphs.end(),
                                              [](const FontDataGlyphSpec &g) { return g.code >= 0x10000; })));
    // Images go last, so each directory offset is counted from this point.
    file.insert(file.end(), images.begin(), images.end());
    return file;
}
