// PNG files built with zlib: the own decoder against libpng on every colour
// type and depth, transparency, filters, and damaged files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "image_file_fixtures.h"

namespace {

// Writes v most significant byte first, as PNG lengths, sizes and CRCs require.
void PutBE(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 3; i >= 0; i--) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A chunk is length, type, data and CRC. The CRC covers type and data only, which is why start is
// taken after the length is written.
void Chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data) {
    PutBE(png, static_cast<uint32_t>(data.size()));
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBE(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// compress produces a zlib stream, the form IDAT data takes. compressBound sizes the buffer for
// the worst case, and the vector is then cut to the real size.
std::vector<uint8_t> Deflate(const std::vector<uint8_t> &raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

// The defaults are a 3 x 2 image, 8-bit, colour type 2 (truecolour), not interlaced. Empty palette
// or transparency leaves out PLTE or tRNS, and end = false leaves out IEND.
struct PngSpec {
    uint32_t width = 3, height = 2;
    int depth = 8, colourType = 2, interlace = 0;
    std::vector<uint8_t> palette = {}, transparency = {};
    std::vector<uint8_t> rows = {}; // filtered rows, each with its filter byte
    int idatPieces = 1;
    bool end = true;
};

// The chunk order is IHDR, then PLTE, then tRNS, then IDAT. The 13-byte IHDR ends with compression
// and filter method 0 and then the interlace flag.
std::vector<uint8_t> MakePng(const PngSpec &s) {
    std::vector<uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> header;
    PutBE(header, s.width);
    PutBE(header, s.height);
    header.insert(header.end(), {static_cast<uint8_t>(s.depth), static_cast<uint8_t>(s.colourType), 0, 0,
                                 static_cast<uint8_t>(s.interlace)});
    Chunk(png, "IHDR", header);
    if (!s.palette.empty()) {
        Chunk(png, "PLTE", s.palette);
    }
    if (!s.transparency.empty()) {
        Chunk(png, "tRNS", s.transparency);
    }
    std::vector<uint8_t> data = Deflate(s.rows);
    // The piece size rounds up. For example, 23 compressed bytes in 5 pieces make 5-byte chunks,
    // four full and one of 3.
    size_t piece = (data.size() + s.idatPieces - 1) / s.idatPieces;
    for (size_t at = 0; at < data.size(); at += piece) {
        Chunk(png, "IDAT", std::vector<uint8_t>(data.begin() + at, data.begin() + std::min(data.size(), at + piece)));
    }
    if (s.end) {
        Chunk(png, "IEND", {});
    }
    return png;
}

// Every pixel of both decoders as colour (and alpha where the layout has it).
void ExpectDecodersAgree(const std::vector<uint8_t> &file, const char *what) {
    // Both decoders must succeed, agree on size, bytes per pixel and alpha bits, and give equal
    // pixels.
    OwnedImage own, library;
    ASSERT_EQ(RunLoader(LoadPngImage, file, own.get()), 0) << what;
    ASSERT_EQ(RunLoader(LoadPngImageWithLibpng, file, library.get()), 0) << what;
    ASSERT_EQ(own->width, library->width);
    ASSERT_EQ(own->height, library->height);
    EXPECT_EQ(own->format.bytesPerPixel, library->format.bytesPerPixel) << what;
    EXPECT_EQ(own->format.alphaBits, library->format.alphaBits) << what;
    for (int y = 0; y < own->height; y++) {
        for (int x = 0; x < own->width; x++) {
            Rgba a = PixelOf(own.get(), x, y), b = PixelOf(library.get(), x, y);
            EXPECT_EQ(a, b) << what << " at " << x << "," << y;
        }
    }
}

// Deterministic bytes for rows.
std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    for (uint8_t &b : out) {
        // A linear congruential step. Bits 16 to 23 of each state become one byte.
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

// Rows of random samples, each row under the given filter.
std::vector<uint8_t> FilteredRows(uint32_t width, uint32_t height, int bitsPerPixel, uint32_t seed) {
    // Bits round up to whole bytes: 13 pixels at 1 bit take 2 bytes per row.
    size_t rowBytes = (static_cast<size_t>(bitsPerPixel) * width + 7) / 8;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> noise = Noise(rowBytes * height, seed);
    for (uint32_t y = 0; y < height; y++) {
        // y % 5 cycles through all five PNG filter types. Any bytes are valid filtered data, so
        // random rows decode to some image under every filter.
        rows.push_back(static_cast<uint8_t>(y % 5));
        rows.insert(rows.end(), noise.begin() + y * rowBytes, noise.begin() + (y + 1) * rowBytes);
    }
    return rows;
}

TEST(PngDecoder, OwnDecoderMatchesLibpngOnEveryTypeDepthFilterAndTransparency) {
    struct Case {
        int colourType, depth;
        std::vector<uint8_t> transparency;
    };
    std::vector<uint8_t> palette = Noise(16 * 3, 7);
    for (const Case &c :
         {Case{0, 1, {}},       Case{0, 2, {}},     Case{0, 4, {}},       Case{0, 8, {}},
          Case{0, 16, {}},      Case{0, 1, {0, 1}}, Case{0, 4, {0, 9}},   Case{0, 8, {0, 77}},
          Case{0, 16, {77, 1}}, Case{2, 8, {}},     Case{2, 16, {}},      Case{2, 8, {0, 1, 0, 2, 0, 3}},
          Case{3, 1, {}},       Case{3, 2, {}},     Case{3, 4, {10, 20}}, Case{3, 8, {}},
          Case{4, 8, {}},       Case{4, 16, {}},    Case{6, 8, {}},       Case{6, 16, {}}}) {
        // Colour types 0 and 3 have one sample per pixel, 4 has grey plus alpha, 2 has RGB and 6
        // has RGBA.
        int channels = c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : c.colourType == 6 ? 4 : 1;
        PngSpec s{.width = 13, .height = 7, .depth = c.depth, .colourType = c.colourType};
        s.rows =
            FilteredRows(s.width, s.height, c.depth * channels, static_cast<uint32_t>(c.colourType * 100 + c.depth));
        // For 8-bit indices each row's filter byte, at every multiple of width + 1 = 14, is set to
        // 0. The other bytes are masked to 0..15 so every index falls inside the 16-entry palette.
        if (c.colourType == 3 && c.depth == 8) {
            // Unfiltered indices that stay inside the 16 entries.
            for (size_t i = 0; i < s.rows.size(); i++) {
                s.rows[i] = i % (s.width + 1) == 0 ? 0 : s.rows[i] & 15;
            }
        }
        if (c.colourType == 3) {
            s.palette = palette;
        }
        s.transparency = c.transparency;
        std::string what = "type " + std::to_string(c.colourType) + " depth " + std::to_string(c.depth) +
                           (c.transparency.empty() ? "" : " tRNS");
        ExpectDecodersAgree(MakePng(s), what.c_str());
    }
}

TEST(PngDecoder, GreyRampTransparentGreyAndRowsWithoutPadding) {
    // 8 pixels at 1 bit, filter 0, data 0xF0: the first four are white and the last four black.
    // They decode to 8-bit grey through a palette whose entry 255 is white.
    PngSpec bits{.width = 8, .height = 1, .depth = 1, .colourType = 0, .rows = {0, 0xF0}};
    OwnedImage grey;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(bits), grey.get()), 0);
    EXPECT_EQ(grey->format.bytesPerPixel, 1);
    EXPECT_EQ(grey->format.palette[255], 0xFFFFFFu);
    EXPECT_EQ(std::vector<uint8_t>(grey->pixels, grey->pixels + 8),
              (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
    // tRNS {0, 1} makes grey value 1 (white at 1 bit) transparent, so the output becomes 32-bit
    // with the white pixels clear.
    bits.transparency = {0, 1};
    OwnedImage keyed;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(bits), keyed.get()), 0);
    EXPECT_EQ(keyed.Pixel32(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(keyed.Pixel32(7, 0), 0xFF000000u);

    PngSpec rgb{.width = 5, .height = 2, .rows = FilteredRows(5, 2, 24, 3)};
    OwnedImage wide;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(rgb), wide.get()), 0);
    // 5 RGB pixels give a pitch of 15, not padded to a multiple of 4.
    EXPECT_EQ(wide->pitch, 15);
}

TEST(PngDecoder, SixteenBitTransparentColourComparesHighBytes) {
    // Two pixels whose high bytes equal the key, one whose high byte differs.
    PngSpec s{
        .width = 3,
        .height = 1,
        .depth = 16,
        .colourType = 2,
        .transparency = {0x12, 0x00, 0x34, 0x00, 0x56, 0x00},
        .rows = {0, 0x12, 0x99, 0x34, 0x01, 0x56, 0x02, 0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0x13, 0, 0x34, 0, 0x56, 0}};
    OwnedImage image;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(s), image.get()), 0);
    EXPECT_EQ(image.Pixel32(0, 0), 0x00123456u);
    EXPECT_EQ(image.Pixel32(1, 0), 0x00123456u);
    // Only the high byte of each 16-bit sample is compared with the key and kept, so pixel 0, with
    // different low bytes, is still clear. Pixel 2's red 0x13 differs, so it stays opaque.
    EXPECT_EQ(image.Pixel32(2, 0), 0xFF133456u);
}

TEST(PngDecoder, PaletteTakesTransparencyForStoredEntriesAndOpaqueBeyond) {
    PngSpec s{.width = 2,
              .height = 1,
              .depth = 8,
              .colourType = 3,
              .palette = Noise(16 * 3, 1),
              .transparency = {10, 20},
              .rows = {0, 0, 1}};
    OwnedImage own;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(s), own.get()), 0);
    // paletteMaxIndex follows the 16 stored PLTE entries.
    EXPECT_EQ(own->format.paletteMaxIndex, 15);
    EXPECT_EQ(own->format.palette[0] >> 24, 10u);
    EXPECT_EQ(own->format.palette[1] >> 24, 20u);
    // Entries past tRNS, including those past the palette, are opaque.
    for (int i = 2; i < 256; i++) {
        EXPECT_EQ(own->format.palette[i] >> 24, 255u) << i;
    }
    // Entry 3's colour comes from PLTE bytes 9, 10 and 11.
    EXPECT_EQ(own->format.palette[3] & 0xFFFFFF,
              static_cast<uint32_t>(s.palette[9]) << 16 | s.palette[10] << 8 | s.palette[11]);
    // Oversized PLTE and tRNS chunks fill 256 entries and no more.
    s.palette = Noise(300 * 3, 2);
    s.transparency = Noise(300, 3);
    OwnedImage capped;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(s), capped.get()), 0);
    EXPECT_EQ(capped->format.paletteMaxIndex, 255);
}

TEST(PngDecoder, InterlacedFilesAreLeftToLibpng) {
    ImageFolder folder;
    WritePam(folder / "p.pam", 7, 5, true);
    // The png32: prefix on the output path asks the converter for an RGBA PNG. The interlace
    // option makes it Adam7.
    std::vector<uint8_t> file = Convert(folder / "p.pam", {"-interlace", "PNG"}, "png32:" + folder / "p.png");
    OwnedImage image;
    EXPECT_EQ(RunLoader(LoadPngImage, file, image.get()), -1);
    ASSERT_EQ(RunLoader(LoadPngImageWithLibpng, file, image.get()), 0);
    for (int y = 0; y < 5; y++) {
        for (int x = 0; x < 7; x++) {
            EXPECT_EQ(PixelOf(image.get(), x, y), PatternPixel(x, y));
        }
    }
}

TEST(PngDecoder, DamagedFilesAreDeclined) {
    PngSpec good{.width = 4, .height = 3, .rows = FilteredRows(4, 3, 24, 5)};
    OwnedImage image;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(good), image.get()), 0);
    // The image is released after each success so that later loads start from an empty image.
    ReleaseBaseImage(image.get());
    auto ownDeclines = [&](PngSpec s) { return RunLoader(LoadPngImage, MakePng(s), image.get()) == -1; };
    PngSpec shortData = good;
    // Dropping one byte leaves the last row short; adding one byte leaves trailing data. The own
    // decoder declines both.
    shortData.rows.pop_back(); // one byte fewer than the rows need
    EXPECT_TRUE(ownDeclines(shortData));
    PngSpec longData = good;
    longData.rows.push_back(0);
    EXPECT_TRUE(ownDeclines(longData));
    PngSpec badFilter = good;
    // 5 is not a valid filter type; only 0 to 4 are.
    badFilter.rows[0] = 5;
    EXPECT_TRUE(ownDeclines(badFilter));
    PngSpec zeroWidth = good;
    zeroWidth.width = 0;
    EXPECT_TRUE(ownDeclines(zeroWidth));
    PngSpec huge = good;
    huge.width = huge.height = 0x7FFFFFFF;
    EXPECT_TRUE(ownDeclines(huge));
    PngSpec paletteWithout = good;
    paletteWithout.colourType = 3;
    EXPECT_TRUE(ownDeclines(paletteWithout));
    PngSpec badDepth = good;
    // Depth 4 is not allowed with truecolour.
    badDepth.depth = 4;
    EXPECT_TRUE(ownDeclines(badDepth));

    // Data split over many IDAT chunks and no IEND still decodes.
    PngSpec pieces = good;
    pieces.idatPieces = 5;
    pieces.end = false;
    EXPECT_EQ(RunLoader(LoadPngImage, MakePng(pieces), image.get()), 0);
    ReleaseBaseImage(image.get());

    // A chunk length past the end, and a cut file: the own decoder and libpng both decline.
    std::vector<uint8_t> file = MakePng(good);
    std::vector<uint8_t> longChunk = file;
    // 8 signature bytes plus the 25-byte IHDR chunk put the IDAT length at offset 33, so index 36
    // is its low byte.
    longChunk[33 + 3] = 0xFF; // the IDAT length
    // IEND is 12 bytes, so cutting 20 bytes also removes the last 8 bytes of IDAT.
    std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(file.size() - 20));
    for (const std::vector<uint8_t> &bad : {longChunk, cut}) {
        EXPECT_EQ(RunLoader(LoadPngImage, bad, image.get()), -1);
        EXPECT_EQ(RunLoader(LoadPngImageWithLibpng, bad, image.get()), -1);
        EXPECT_EQ(image->pixels, nullptr);
    }
}

TEST(PngDecoder, OwnDecoderReadsOnlyMemoryStreams) {
    ImageFolder folder;
    PngSpec good{.rows = FilteredRows(3, 2, 24, 9)};
    WriteBytes(folder / "p.png", MakePng(good));
    std::u16string path = Wide(folder / "p.png");
    StreamHandle handle = StreamOpen(path.c_str(), 0);
    ASSERT_NE(handle, 0u);
    LoaderStream stream{*GetFileStreamFunctions(), handle};
    OwnedImage image;
    // The own decoder returns -1 for a file stream, while the libpng path reads the same stream.
    EXPECT_EQ(LoadPngImage(&stream, image.get(), 0), -1);
    EXPECT_EQ(LoadPngImageWithLibpng(&stream, image.get(), 0), 0);
    StreamClose(handle);
}

} // namespace
