// PNG files: the layer's own decoder for non-interlaced files, which walks
// the chunks in memory, inflates the image data in one pass and unfilters
// rows straight into the target layout; and the libpng decoder, which takes
// what the own decoder declines (interlaced files above all).
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "rezov/image/decoder_support.h"
#include "rezov/image/image_decoders.h"

using namespace decoder_support;

namespace {

constexpr uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Grey samples of 1, 2 and 4 bits scaled to 0..255.
uint8_t ScaleGrey(uint32_t sample, int depth) {
    // Multiplying spreads the sample over 0..255, so the top sample maps to 255: 1 × 255, 3 × 85
    // and 15 × 17. At depth 8 the sample passes through, and callers pass 8 for 16-bit data.
    switch (depth) {
    case 1:
        return static_cast<uint8_t>(sample * 255);
    case 2:
        return static_cast<uint8_t>(sample * 85);
    case 4:
        return static_cast<uint8_t>(sample * 17);
    default:
        return static_cast<uint8_t>(sample);
    }
}

// Sample x of a row of one-sample pixels; at depth 16 its high byte.
uint32_t SampleAt(const uint8_t *row, int depth, int64_t x) {
    // Samples are packed from the high bit down. At depth 2, x = 5 reads byte 1 shifted right by 4
    // and masked to 2 bits. Any other depth is read as two bytes per sample, whose first byte is
    // the high byte.
    switch (depth) {
    case 1:
        return row[x >> 3] >> (7 - (x & 7)) & 1;
    case 2:
        return row[x >> 2] >> (6 - (x & 3) * 2) & 3;
    case 4:
        return row[x >> 1] >> (4 - (x & 1) * 4) & 15;
    case 8:
        return row[x];
    default:
        return row[x * 2];
    }
}

// Picks the neighbour nearest to left + up - upLeft, preferring left and then up on ties. With
// left 10, up 20 and upLeft 15, p is 15 and the distances are 5, 5 and 0, so upLeft wins.
uint8_t Paeth(int left, int up, int upLeft) {
    int p = left + up - upLeft;
    int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
    if (pa <= pb && pa <= pc) {
        return static_cast<uint8_t>(left);
    }
    return static_cast<uint8_t>(pb <= pc ? up : upLeft);
}

// Removes the row's filter in place; prev is the unfiltered row above (zeros
// for the first row). False for an unknown filter type.
bool Unfilter(int filter, uint8_t *row, const uint8_t *prev, size_t bytes, size_t distance) {
    // Filter types 0 to 4 are none, sub, up, average and Paeth. The sub filter starts at distance
    // because the bytes of the first pixel have no left neighbour and stay as they are.
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = distance; i < bytes; i++) {
            row[i] = static_cast<uint8_t>(row[i] + row[i - distance]);
        }
        return true;
    case 2:
        for (size_t i = 0; i < bytes; i++) {
            row[i] = static_cast<uint8_t>(row[i] + prev[i]);
        }
        return true;
    case 3:
        for (size_t i = 0; i < bytes; i++) {
            int left = i >= distance ? row[i - distance] : 0;
            // The sum is taken in int before halving, so 200 + 100 averages to 150 rather than
            // wrapping.
            row[i] = static_cast<uint8_t>(row[i] + ((left + prev[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < bytes; i++) {
            int left = i >= distance ? row[i - distance] : 0;
            int upLeft = i >= distance ? prev[i - distance] : 0;
            row[i] = static_cast<uint8_t>(row[i] + Paeth(left, prev[i], upLeft));
        }
        return true;
    default:
        return false;
    }
}

// The pointers point into the caller's buffer and stay valid only while it does. imageData only
// records that an IDAT chunk was seen; the data itself is inflated later by a second walk.
struct PngChunks {
    const uint8_t *header = nullptr; // IHDR data, 13 bytes
    const uint8_t *palette = nullptr;
    size_t paletteBytes = 0;
    const uint8_t *transparency = nullptr;
    size_t transparencyBytes = 0;
    bool imageData = false;
};

// Walks the chunks from offset 8 up to IEND or the end of the data, whichever
// comes first. visit(type, data, length) returns false to stop the walk.
template <typename Visit> void WalkChunks(const uint8_t *data, size_t size, Visit visit) {
    // Starts past the 8-byte signature. Each chunk has a 4-byte length, a 4-byte type, the data
    // and a 4-byte CRC.
    size_t at = 8;
    // At least 8 bytes must remain to read a length and a type; the clamp below keeps at from
    // passing size, so this subtraction cannot wrap.
    while (size - at >= 8) {
        uint32_t length = U32BE(data + at);
        const uint8_t *type = data + at + 4;
        // The length is checked against the bytes that remain, without adding to at, so a huge
        // length ends the walk quietly instead of overflowing.
        if (length > size - at - 8 || std::memcmp(type, "IEND", 4) == 0) {
            return;
        }
        if (!visit(type, data + at + 8, static_cast<size_t>(length))) {
            return;
        }
        at += 8 + static_cast<size_t>(length);
        // When fewer than 4 bytes remain for the CRC, at jumps to size and the loop ends.
        at = size - at < 4 ? size : at + 4; // the CRC, not checked
    }
}

// Unfiltered rows to the target layout. out rows are pitch bytes apart.
void ConvertRow(const uint8_t *row, uint8_t *out, int64_t width, int colourType, int depth, bool transparent,
                const uint8_t key[3]) {
    // 16-bit samples are big-endian, so a step of 2 makes s[0], s[step] and so on pick each
    // sample's high byte.
    const int step = depth == 16 ? 2 : 1;
    switch (colourType) {
    // Without a key, grey becomes one byte per pixel. With a key, it becomes four bytes with alpha
    // 0 where the unscaled sample equals key[0]: at depth 4 with a key of 7, sample 7 becomes
    // transparent.
    case 0:
        for (int64_t x = 0; x < width; x++) {
            uint32_t sample = SampleAt(row, depth, x);
            uint8_t grey = ScaleGrey(sample, depth);
            if (!transparent) {
                out[x] = grey;
                continue;
            }
            uint8_t *p = out + x * 4;
            p[0] = p[1] = p[2] = grey;
            p[3] = sample == key[0] ? 0 : 255;
        }
        break;
    case 2:
        for (int64_t x = 0; x < width; x++) {
            const uint8_t *s = row + x * 3 * step;
            uint8_t r = s[0], g = s[step], b = s[2 * step];
            uint8_t *p = out + x * (transparent ? 4 : 3);
            // Colour is written blue first, then green, then red, with alpha last when present.
            p[0] = b;
            p[1] = g;
            p[2] = r;
            if (transparent) {
                p[3] = r == key[0] && g == key[1] && b == key[2] ? 0 : 255;
            }
        }
        break;
    case 3:
        for (int64_t x = 0; x < width; x++) {
            // Palette indices are copied unscaled, one byte per pixel.
            out[x] = static_cast<uint8_t>(SampleAt(row, depth == 16 ? 8 : depth, x));
        }
        break;
    case 4:
        // Grey with alpha becomes four bytes, the grey value repeated in the first three.
        for (int64_t x = 0; x < width; x++) {
            const uint8_t *s = row + x * 2 * step;
            uint8_t *p = out + x * 4;
            p[0] = p[1] = p[2] = s[0];
            p[3] = s[step];
        }
        break;
    default:
        // Only colour type 6 reaches here, since DecodePngImage rejects every other type. Red and
        // blue trade places as in case 2.
        for (int64_t x = 0; x < width; x++) {
            const uint8_t *s = row + x * 4 * step;
            uint8_t *p = out + x * 4;
            p[0] = s[2 * step];
            p[1] = s[step];
            p[2] = s[0];
            p[3] = s[3 * step];
        }
        break;
    }
}

// Inflates every IDAT chunk in file order into out; true when the stream
// ended having produced exactly outBytes.
bool InflateImageData(const uint8_t *data, size_t size, uint8_t *out, uint64_t outBytes) {
    // Zero-initialising leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    z.next_out = out;
    uint64_t outLeft = outBytes;
    int result = Z_OK;
    // A single zlib stream runs on across all IDAT chunks, and a chunk may end anywhere in it, so
    // z keeps its state from one chunk to the next.
    WalkChunks(data, size, [&](const uint8_t *type, const uint8_t *body, size_t length) {
        if (std::memcmp(type, "IDAT", 4) != 0) {
            return true;
        }
        z.next_in = const_cast<uint8_t *>(body);
        z.avail_in = static_cast<uInt>(length);
        // avail_out is 32 bits wide; feed the output in pieces that fit.
        do {
            // Each piece is capped at 0x40000000 bytes, so a 3 GiB output is handed to inflate at
            // most 1 GiB at a time.
            uInt piece = outLeft > 0x40000000 ? 0x40000000 : static_cast<uInt>(outLeft);
            z.avail_out = piece;
            result = inflate(&z, Z_NO_FLUSH);
            // Only the bytes inflate actually wrote are subtracted from what is still owed.
            outLeft -= piece - z.avail_out;
        } while (result == Z_OK && z.avail_in != 0 && outLeft != 0);
        // Any result other than Z_OK stops the walk, including Z_STREAM_END, so chunks after the
        // end of the stream are never read.
        return result == Z_OK;
    });
    inflateEnd(&z);
    // Fails if the stream ends early, never ends, or leaves output unfilled.
    return result == Z_STREAM_END && outLeft == 0;
}

} // namespace

int DecodePngImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly) {
    // Data shorter than 8 bytes cannot hold the signature.
    if (size <= 7 || std::memcmp(data, kPngSignature, 8) != 0) {
        return -1;
    }
    PngChunks chunks;
    bool valid = true;
    // This first walk only records where the chunks are. A second IHDR, a second PLTE or an IHDR
    // shorter than 13 bytes stops it with valid false. A repeated tRNS chunk simply replaces the
    // earlier one.
    WalkChunks(data, size, [&](const uint8_t *type, const uint8_t *body, size_t length) {
        if (std::memcmp(type, "IHDR", 4) == 0) {
            valid = chunks.header == nullptr && length >= 13;
            chunks.header = body;
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            valid = chunks.palette == nullptr;
            chunks.palette = body;
            chunks.paletteBytes = length;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            chunks.transparency = body;
            chunks.transparencyBytes = length;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            chunks.imageData = true;
        }
        return valid;
    });
    if (!valid || chunks.header == nullptr || !chunks.imageData) {
        return -1;
    }
    const uint8_t *ihdr = chunks.header;
    const uint32_t width = U32BE(ihdr);
    const uint32_t height = U32BE(ihdr + 4);
    const int depth = ihdr[8];
    const int colourType = ihdr[9];
    // Bytes 10 to 12 hold the compression, filter and interlace methods, and only 0 is accepted,
    // so interlaced files return -1 here. The 0x7FFFFFFF caps keep both sides within int.
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0 || width == 0 || height == 0 || width > 0x7FFFFFFF ||
        height > 0x7FFFFFFF) {
        return -1;
    }
    int channels = 1;
    bool depthValid = false;
    switch (colourType) {
    case 0:
        depthValid = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        break;
    case 3:
        depthValid = (depth == 1 || depth == 2 || depth == 4 || depth == 8) && chunks.palette != nullptr;
        break;
    case 2:
    case 4:
    case 6:
        // Type 2 has 3 channels, type 4 has 2 and type 6 has 4.
        channels = colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
        depthValid = depth == 8 || depth == 16;
        break;
    default:
        break;
    }
    if (!depthValid) {
        return -1;
    }
    const uint64_t bitsPerPixel = static_cast<uint64_t>(depth) * channels;
    // Bits are rounded up to whole bytes: depth 1 at width 10 gives 2 bytes, and 16-bit RGB at
    // width 10 gives 60.
    const uint64_t rowBytes = (bitsPerPixel * width + 7) / 8;

    // The transparent grey or colour, compared as the output sees samples.
    uint8_t key[3] = {};
    const uint8_t *t = chunks.transparency;
    bool transparent = false;
    if (colourType == 0 && t != nullptr && chunks.transparencyBytes >= 2) {
        transparent = true;
        // The tRNS values are 2-byte big-endian. At depth 16 the high byte is kept, matching
        // SampleAt; otherwise the low byte is kept. For example, an 8-bit RGB tRNS of 00 FF 00 80
        // 00 10 gives the key FF, 80, 10.
        key[0] = depth == 16 ? t[0] : t[1];
    } else if (colourType == 2 && t != nullptr && chunks.transparencyBytes >= 6) {
        transparent = true;
        for (int i = 0; i < 3; i++) {
            key[i] = depth == 16 ? t[i * 2] : t[i * 2 + 1];
        }
    }

    ColorFormat &format = image->format;
    int outBytes = 4;
    if (colourType == 3) {
        SetColorFormatPalette8(&format, t != nullptr ? 1 : 0);
        // At most 256 entries are used. Entries beyond PLTE keep the colour the palette already
        // held after SetColorFormatPalette8.
        size_t entries = chunks.paletteBytes / 3 > 256 ? 256 : chunks.paletteBytes / 3;
        size_t alphas = chunks.transparencyBytes > 256 ? 256 : chunks.transparencyBytes;
        if (entries == 0) {
            return -1;
        }
        format.paletteMaxIndex = static_cast<int32_t>(entries) - 1;
        for (size_t i = 0; i < 256; i++) {
            uint32_t colour = format.palette[i] & 0x00FFFFFF;
            if (i < entries) {
                const uint8_t *e = chunks.palette + i * 3;
                colour = static_cast<uint32_t>(e[0]) << 16 | e[1] << 8 | e[2];
            }
            // Without tRNS every entry gets alpha 0. With tRNS, entries it lists take its alpha
            // and later entries get 255.
            uint32_t alpha = t == nullptr ? 0 : i < alphas ? t[i] : 255;
            format.palette[i] = alpha << 24 | colour;
        }
        outBytes = 1;
    } else if (colourType == 0 && !transparent) {
        SetColorFormatGray8(&format);
        outBytes = 1;
    } else if (colourType == 2 && !transparent) {
        SetColorFormatRGB8(&format);
        outBytes = 3;
    } else {
        SetColorFormatARGB8(&format);
    }
    uint64_t imageBytes = 0, filteredBytes = 0;
    // Both sizes must pass BlockSize. The filtered data holds a filter-type byte in front of each
    // row, hence rowBytes + 1.
    if (!BlockSize(width, height, static_cast<uint64_t>(outBytes), &imageBytes) ||
        !BlockSize(rowBytes + 1, height, 1, &filteredBytes)) {
        return -1;
    }
    // Output rows are packed with no padding.
    const int64_t pitch = static_cast<int64_t>(width) * outBytes;
    if (infoOnly) {
        FinishImage(image, static_cast<int>(width), static_cast<int>(height), pitch, nullptr);
        return 0;
    }
    PixelBlock pixels(imageBytes);
    PixelBlock filtered(filteredBytes);
    // Both blocks must have been allocated before the image data is inflated into filtered.
    if (!pixels || !filtered || !InflateImageData(data, size, filtered.Get(), filteredBytes)) {
        return -1;
    }
    // The byte distance to the same byte of the previous pixel: 8 for 16-bit RGBA, 3 for 8-bit
    // RGB, and 1 for any pixel under a byte.
    const size_t distance = bitsPerPixel >= 16 ? static_cast<size_t>(bitsPerPixel / 8) : 1;
    // This zeroed row serves as the row above the first row.
    PixelBlock zeroRow(rowBytes, true);
    if (!zeroRow) {
        return -1;
    }
    const uint8_t *prev = zeroRow.Get();
    for (uint64_t y = 0; y < height; y++) {
        uint8_t *row = filtered.Get() + y * (rowBytes + 1);
        // row[0] is the filter type of the row.
        if (!Unfilter(row[0], row + 1, prev, static_cast<size_t>(rowBytes), distance)) {
            return -1;
        }
        ConvertRow(row + 1, pixels.Get() + y * pitch, width, colourType, depth, transparent, key);
        // The unfiltered bytes stay in filtered and serve as the next row's prev, because
        // ConvertRow writes only into pixels.
        prev = row + 1;
    }
    FinishImage(image, static_cast<int>(width), static_cast<int>(height), pitch, &pixels);
    return 0;
}

int LoadPngImage(LoaderStream *stream, BaseImage *image, int infoOnly) {
    // Works on the memory image itself, never on a file stream.
    MemoryStream *memory = LoaderMemoryStream(stream);
    // Any stream that is not a memory stream is declined with -1.
    if (memory == nullptr) {
        return -1;
    }
    return DecodePngImage(memory->data, static_cast<size_t>(memory->size), image, infoOnly);
}

namespace {

// Everything a libpng decode owns, kept outside the function that calls
// setjmp so that a long jump finds it intact.
struct LibpngJob {
    // The fields are filled by LoadPngImageWithLibpng. It frees rows after the libpng structures
    // are destroyed, while the PixelBlocks go away with the job.
    LoaderStream *stream = nullptr;
    int64_t end = 0; // the stream's size
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep *rows = nullptr;
    PixelBlock pixels;
    PixelBlock converted;
};

void LibpngError(png_structp png, png_const_charp) {
    // png_longjmp jumps back to the setjmp in RunLibpng, which returns -1. The error handler must
    // not return to libpng.
    png_longjmp(png, 1);
}

// Warnings are ignored.
void LibpngWarning(png_structp, png_const_charp) {}

void LibpngRead(png_structp png, png_bytep out, size_t length) {
    auto *job = static_cast<LibpngJob *>(png_get_io_ptr(png));
    int64_t position = LoaderTell(job->stream);
    // Refuses a read that would run past end, or that the stream cannot complete in full;
    // png_error then jumps out through LibpngError.
    if (position < 0 || static_cast<uint64_t>(job->end - position) < length ||
        LoaderRead(job->stream, out, length) != static_cast<int64_t>(length)) {
        png_error(png, "Read Error");
    }
}

// Decodes into job->pixels (or converted) and fills the image; -1 on any error.
int RunLibpng(LibpngJob *job, BaseImage *image, int infoOnly) {
    // A non-zero result means an error has jumped back here from inside libpng.
    if (setjmp(png_jmpbuf(job->png)) != 0) {
        return -1;
    }
    png_set_read_fn(job->png, job, LibpngRead);
    // Zero tells libpng that no signature bytes have been consumed yet; the stream was rewound to
    // its start, so libpng reads and checks the signature itself.
    png_set_sig_bytes(job->png, 0);
    png_read_info(job->png, job->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(job->png, job->info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    // These transforms cut 16-bit samples to 8 bits, unpack samples under 8 bits to one per byte
    // without scaling them, order colour as blue, green, red, and make png_read_image combine the
    // interlace passes.
    png_set_strip_16(job->png);
    png_set_packing(job->png);
    png_set_packswap(job->png);
    png_set_bgr(job->png);
    png_set_interlace_handling(job->png);
    // After this call, rowbytes gives the row size after the transforms.
    png_read_update_info(job->png, job->info);
    const uint64_t rowBytes = png_get_rowbytes(job->png, job->info);
    uint64_t bytes = 0;
    // The second BlockSize call checks the 4-byte-per-pixel size of the converted block and writes
    // its result into bytes.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        !BlockSize(rowBytes, height, 1, &bytes) || !BlockSize(width, height, 4, &bytes)) {
        return -1;
    }
    // bytes is reset to the size of the decoded rows.
    bytes = rowBytes * height;

    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    bool hasTrans = png_get_tRNS(job->png, job->info, &trans, &transCount, &transColour) != 0;
    // Grey with alpha, and grey or RGB with a tRNS key, become 4 bytes per pixel. A palette with
    // tRNS stays 8-bit and carries its alpha in the entries.
    const bool toArgb = colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                        (hasTrans && (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_GRAY));
    const int64_t pitch = toArgb ? static_cast<int64_t>(width) * 4 : static_cast<int64_t>(rowBytes);

    if (!infoOnly) {
        // One pointer per row, each rowBytes further into pixels.
        job->rows = static_cast<png_bytep *>(MemAlloc(sizeof(png_bytep) * height, __FILE__, __LINE__));
        if (job->rows == nullptr || !job->pixels.Allocate(bytes)) {
            return -1;
        }
        for (png_uint_32 y = 0; y < height; y++) {
            job->rows[y] = job->pixels.Get() + static_cast<uint64_t>(y) * rowBytes;
        }
        // Read errors in either call jump back to the setjmp.
        png_read_image(job->png, job->rows);
        png_read_end(job->png, job->info);
        if (toArgb && !job->converted.Allocate(static_cast<uint64_t>(pitch) * height)) {
            return -1;
        }
    }

    ColorFormat &format = image->format;
    const uint8_t *in = job->pixels.Get();
    uint8_t *out = job->converted.Get();
    switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
        SetColorFormatIndexed8(&format);
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(job->png, job->info, &palette, &entries);
        // Entries past the PLTE count keep whatever SetColorFormatIndexed8 left in the palette.
        entries = entries > 256 ? 256 : entries;
        for (int i = 0; i < entries; i++) {
            format.palette[i] = static_cast<uint32_t>(palette[i].red) << 16 | palette[i].green << 8 | palette[i].blue;
        }
        if (hasTrans) {
            for (int i = 0; i < entries; i++) {
                // Entries past the tRNS count are opaque: with 2 alphas and 4 entries, the alphas
                // are t0, t1, 255 and 255.
                uint32_t alpha = i < transCount ? trans[i] : 255;
                format.palette[i] |= alpha << 24;
            }
            // The alpha field is the entries' top byte, and the spare field is cleared.
            format.alphaShift = 24;
            format.alphaBits = 8;
            format.alphaMask = 0xFF000000;
            format.spareMask = 0;
            format.spareShift = 0;
            format.spareBits = 0;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        SetColorFormatARGB8(&format);
        // out is null for infoOnly, so the loop is skipped. After stripping, each pixel is grey
        // then alpha.
        for (uint64_t i = 0; out != nullptr && i < static_cast<uint64_t>(width) * height; i++) {
            out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = in[i * 2];
            out[i * 4 + 3] = in[i * 2 + 1];
        }
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        // RGBA comes out of libpng already as blue, green, red, alpha, so the decoded rows are
        // used directly.
        SetColorFormatARGB8(&format);
        break;
    case PNG_COLOR_TYPE_RGB:
        SetColorFormatRGB8(&format);
        if (hasTrans) {
            SetColorFormatARGB8(&format);
            // After stripping, 16-bit samples compare by their high byte.
            int shift = depth == 16 ? 8 : 0;
            uint8_t r = static_cast<uint8_t>(transColour->red >> shift);
            uint8_t g = static_cast<uint8_t>(transColour->green >> shift);
            uint8_t b = static_cast<uint8_t>(transColour->blue >> shift);
            for (uint64_t i = 0; out != nullptr && i < static_cast<uint64_t>(width) * height; i++) {
                const uint8_t *s = in + i * 3;
                std::memcpy(out + i * 4, s, 3);
                // After png_set_bgr, s[0] is blue, so it is compared with the key's blue.
                out[i * 4 + 3] = s[0] == b && s[1] == g && s[2] == r ? 0 : 255;
            }
        }
        break;
    default: {
        // Grey: the samples are unpacked but not scaled.
        uint32_t key = depth == 16              ? transColour != nullptr ? transColour->gray >> 8 : 0
                       : transColour != nullptr ? transColour->gray & 0xFF
                                                : 0;
        if (hasTrans) {
            SetColorFormatARGB8(&format);
        } else {
            SetColorFormatGray8(&format);
        }
        const int sampleDepth = depth == 16 ? 8 : depth;
        for (uint64_t i = 0; !infoOnly && i < static_cast<uint64_t>(width) * height; i++) {
            // Pixel i sits in row i / width, column i % width: with width 3 and rowBytes 4, i = 4
            // maps to byte 5. Unpacking makes rowBytes at least width.
            uint64_t at = i / width * rowBytes + i % width;
            uint8_t grey = ScaleGrey(in[at], sampleDepth);
            if (hasTrans) {
                out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = grey;
                out[i * 4 + 3] = in[at] == key ? 0 : 255;
            } else {
                // Without a key the grey is scaled in place, and the rows keep their rowBytes
                // pitch.
                job->pixels.Get()[at] = grey;
            }
        }
        break;
    }
    }
    // The converted block for 4-byte output, the decoded rows otherwise, and no pixels for
    // infoOnly.
    PixelBlock *result = infoOnly ? nullptr : toArgb ? &job->converted : &job->pixels;
    FinishImage(image, static_cast<int>(width), static_cast<int>(height), pitch, result);
    return 0;
}

} // namespace

int LoadPngImageWithLibpng(LoaderStream *stream, BaseImage *image, int infoOnly) {
    uint8_t signature[8];
    int64_t got = LoaderRead(stream, signature, 8);
    // The stream is rewound so libpng starts from the signature.
    LoaderSeek(stream, 0, 0);
    if (got != 8 || std::memcmp(signature, kPngSignature, 8) != 0) {
        return -1;
    }
    LibpngJob job;
    job.stream = stream;
    int64_t start = LoaderTell(stream);
    // The stream's size is found by seeking to the end and then back to start.
    LoaderSeek(stream, 0, 2);
    job.end = LoaderTell(stream);
    LoaderSeek(stream, start, 0);
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, LibpngError, LibpngWarning);
    job.info = job.png != nullptr ? png_create_info_struct(job.png) : nullptr;
    int result = job.info != nullptr ? RunLibpng(&job, image, infoOnly) : -1;
    png_destroy_read_struct(job.png != nullptr ? &job.png : nullptr, job.info != nullptr ? &job.info : nullptr,
                            nullptr);
    MemFree(job.rows);
    if (result != 0) {
        // On failure the whole image is zeroed so no half-filled fields remain.
        std::memset(image, 0, sizeof(*image));
    }
    return result;
}
