// Truevision TGA files: true-colour and colour-mapped, plain and RLE, in any
// of the four orientations; 16-bit pixels lose their attribute bit.
#include <cstring>

#include "rezov/image/decoder_support.h"
#include "rezov/image/image_decoders.h"

using namespace decoder_support;

namespace {

// A TGA footer: two 32-bit fields, then the 18-byte signature starting at byte 8 of the footer.
constexpr size_t kFooterBytes = 26;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE."; // with its terminating zero: 18 bytes

// Expands RLE packets of pixelBytes-byte values (indices when map is given)
// into count pixels of outBytes each. False when the data ends first.
bool DecodeRle(const uint8_t *in, size_t inBytes, int pixelBytes, const uint8_t *map, int outBytes, uint8_t *out,
               uint64_t count) {
    // `at` indexes the packed input and `done` counts pixels written; `at` never passes inBytes,
    // so the `inBytes - at` tests below cannot wrap around.
    size_t at = 0;
    uint64_t done = 0;
    // With a map, the byte at p is an index into 256 entries of outBytes each; without one, the
    // pixel bytes are copied straight from the input.
    auto value = [&](const uint8_t *p) { return map != nullptr ? map + static_cast<size_t>(*p) * outBytes : p; };
    while (done < count) {
        if (at >= inBytes) {
            return false;
        }
        uint8_t head = in[at++];
        // The low seven bits hold the run length minus one: head 0x83 is a repeat packet of 4
        // pixels, head 0x02 a raw packet of 3.
        uint64_t run = (head & 0x7F) + 1u;
        if (run > count - done) {
            run = count - done; // a packet past the image's end is cut there
        }
        // A repeat packet carries one value, which is written run times.
        if ((head & 0x80) != 0) {
            if (inBytes - at < static_cast<size_t>(pixelBytes)) {
                return false;
            }
            const uint8_t *pixel = value(in + at);
            at += static_cast<size_t>(pixelBytes);
            for (uint64_t k = 0; k < run; k++, done++) {
                std::memcpy(out + done * outBytes, pixel, static_cast<size_t>(outBytes));
            }
        } else {
            // A raw packet carries run values, each checked before it is read, so a packet cut
            // short by the data's end fails.
            for (uint64_t k = 0; k < run; k++, done++) {
                if (inBytes - at < static_cast<size_t>(pixelBytes)) {
                    return false;
                }
                std::memcpy(out + done * outBytes, value(in + at), static_cast<size_t>(outBytes));
                at += static_cast<size_t>(pixelBytes);
            }
        }
    }
    return true;
}

} // namespace

int DecodeTgaImage(const uint8_t *data, size_t size, BaseImage *image, int infoOnly) {
    ByteReader in(data, size);
    // The RLE input may run to the end of the file unless a footer is found below.
    size_t rleEnd = size;
    if (size >= kFooterBytes) {
        const uint8_t *footer = data + size - kFooterBytes;
        // The footer is kept out of the RLE input only when its first 32-bit field is zero as
        // well.
        if (std::memcmp(footer + 8, kFooterSignature, sizeof(kFooterSignature)) == 0 && U32LE(footer) == 0) {
            rleEnd = size - kFooterBytes;
        }
    }
    const uint8_t *h = in.Take(18);
    // h[0] is the length of the ID field that follows the 18-byte header; it is skipped unread.
    if (h == nullptr || !in.Skip(h[0])) {
        return -1;
    }
    const int mapType = h[1];
    const int type = h[2];
    const int mapFirst = U16LE(h + 3);
    const int mapLength = U16LE(h + 5);
    const int mapEntryBits = h[7];
    const int width = U16LE(h + 12);
    const int height = U16LE(h + 14);
    const int pixelDepth = h[16];
    const int descriptor = h[17];
    const bool mapped = type == 1 || type == 9;
    // Only types 1, 2, 9 and 10 with a zero X and Y origin are accepted; the 32768 limit keeps
    // count × bytes within 32768 × 32768 × 4.
    if ((type != 1 && type != 2 && type != 9 && type != 10) || U16LE(h + 8) != 0 || U16LE(h + 10) != 0 || width == 0 ||
        height == 0 || width > 32768 || height > 32768) {
        return -1;
    }
    const int depth = mapped ? mapEntryBits : pixelDepth;
    // A mapped image takes its depth from the map entries, and its indices must be one byte.
    if ((depth != 16 && depth != 24 && depth != 32) || (mapped && pixelDepth != 8)) {
        return -1;
    }
    ColorFormat &format = image->format;
    if (depth == 16) {
        SetColorFormatX1R5G5B5(&format);
    } else if (depth == 24) {
        SetColorFormatRGB8(&format);
    } else {
        SetColorFormatARGB8(&format);
    }
    const int bytes = depth / 8;
    // For example, width 3 at 24 bits gives a pitch of 9 bytes.
    const int64_t pitch = static_cast<int64_t>(width) * bytes;
    if (infoOnly) {
        FinishImage(image, width, height, pitch, nullptr);
        return 0;
    }
    const uint64_t count = static_cast<uint64_t>(width) * height;
    PixelBlock block(count * bytes);
    if (!block) {
        return -1;
    }

    // The colour map: 256 entries, the file's placed from its first index on.
    // A map of a true-colour image is skipped.
    uint8_t map[256 * 4] = {};
    if (mapType == 1 || mapped) {
        // A true-colour image's map entries round up to whole bytes (15 bits gives 2) and are read
        // only to move past them.
        const int entryBytes = mapped ? bytes : (mapEntryBits + 7) / 8;
        const uint8_t *entries = in.Take(static_cast<uint64_t>(mapLength) * entryBytes);
        if (entries == nullptr) {
            return -1;
        }
        // Entries that would land at index 256 or beyond are dropped, and indices the file does
        // not cover stay all zero.
        for (int i = 0; mapped && i < mapLength && mapFirst + i < 256; i++) {
            std::memcpy(map + (mapFirst + i) * bytes, entries + i * bytes, static_cast<size_t>(bytes));
        }
    }

    uint8_t *out = block.Get();
    if (type == 1) {
        const uint8_t *indices = in.Take(count);
        if (indices == nullptr) {
            return -1;
        }
        for (uint64_t i = 0; i < count; i++) {
            // indices[i] is at most 255, so the lookup stays within the 1024-byte map.
            std::memcpy(out + i * bytes, map + indices[i] * bytes, static_cast<size_t>(bytes));
        }
    } else if (type == 2) {
        if (!in.Read(out, count * bytes)) {
            return -1;
        }
    } else {
        size_t start = in.Position();
        // When the header and map already reach past rleEnd, available is 0 and the first packet
        // fails.
        size_t available = rleEnd > start ? rleEnd - start : 0;
        if (!DecodeRle(data + start, available, mapped ? 1 : bytes, mapped ? map : nullptr, bytes, out, count)) {
            return -1;
        }
    }

    // Without bit 5 the rows are stored bottom-up; bit 4 stores each row right to left.
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    if (!topDown || rightToLeft) {
        PixelBlock turned(count * bytes);
        if (!turned) {
            return -1;
        }
        for (int y = 0; y < height; y++) {
            // For bottom-up data output row y takes decoded row height - 1 - y: with height 4, row
            // 0 reads row 3.
            const uint8_t *from = out + (topDown ? y : height - 1 - y) * pitch;
            uint8_t *to = turned.Get() + y * pitch;
            if (!rightToLeft) {
                std::memcpy(to, from, static_cast<size_t>(pitch));
                continue;
            }
            for (int x = 0; x < width; x++) {
                std::memcpy(to + x * bytes, from + (width - 1 - x) * bytes, static_cast<size_t>(bytes));
            }
        }
        // The reordered copy is handed over and block is left to be released.
        FinishImage(image, width, height, pitch, &turned);
        return 0;
    }
    FinishImage(image, width, height, pitch, &block);
    return 0;
}

int LoadTgaImage(LoaderStream *stream, BaseImage *image, int infoOnly) {
    return DecodeWholeStream(stream, image, infoOnly, DecodeTgaImage);
}
