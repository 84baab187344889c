// Small helpers for the image tests: owned images and one-pixel conversions.
#pragma once

#include <cstring>
#include <vector>

#include "rezov/image/base_image.h"
#include "rezov/image/pixel_convert.h"
#include "rezov/image/pixel_io.h"

// A BaseImage released when the test ends.
struct OwnedImage {
    // Starts zeroed, so the destructor can release an image that no allocator ever filled; copying
    // is deleted so that each image is released by one owner only.
    BaseImage image{};
    OwnedImage() = default;
    OwnedImage(const OwnedImage &) = delete;
    OwnedImage &operator=(const OwnedImage &) = delete;
    ~OwnedImage() { ReleaseBaseImage(&image); }
    BaseImage *operator->() { return &image; }
    BaseImage *get() { return &image; }
    // Steps by pitch, not width times pixel size, since rows may carry padding; y is widened to
    // ptrdiff_t before the multiply so the offset is computed in pointer width.
    uint8_t *Row(int y) { return image.pixels + static_cast<ptrdiff_t>(y) * image.pitch; }
    // Reads x as a 4-byte pixel whatever the format says; Pixel16 below does the same with 2
    // bytes, so each fits only images of that pixel size.
    uint32_t Pixel32(int x, int y) { return pixel_io::Load32(Row(y) + x * 4); }
    uint32_t Pixel16(int x, int y) { return pixel_io::Load16(Row(y) + x * 2); }
};

inline ColorFormat MakeFormat(int (*builder)(ColorFormat *)) {
    ColorFormat f{};
    builder(&f);
    return f;
}

// Takes alpha first but hands the masks on as red, green, blue, alpha; channel count, bits and
// float flag stay 0 so the masks alone define the layout.
inline ColorFormat MaskFormat(int bits, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    ColorFormat f{};
    SetColorFormatFromMasks(&f, bits, r, g, b, a, 0, 0, 0);
    return f;
}

inline ColorFormat ChannelFormat(int count, int bits, int isFloat) {
    ColorFormat f{};
    SetColorFormatFromMasks(&f, 0, 0, 0, 0, 0, count, bits, isFloat);
    return f;
}

struct ConvertOptions {
    int transparent = 0;
    uint32_t transColor = 0;
    int colourToZero = 0;
    int redToAlpha = 0;
    int paletteRemap = 0;
    const ColorFormat *alphaFormat = nullptr;
    const uint8_t *alphaPixels = nullptr;
};

// Converts one row of pixels (given as raw bytes) and returns the written
// destination bytes, bytesOut per pixel; result receives the converter's result.
inline std::vector<uint8_t> ConvertRow(const ColorFormat &src, const std::vector<uint8_t> &pixels, int count,
                                       const ColorFormat &dst, int bytesOut, const ConvertOptions &options = {},
                                       int *result = nullptr) {
    // The converter is told the full size, 16 bytes more than count × bytesOut; unwritten bytes
    // stay 0xCD, and the resize below cuts the slack away before returning.
    std::vector<uint8_t> out(static_cast<size_t>(count) * bytesOut + 16, 0xCD);
    ImageRect rect{0, 0, count, 1};
    int r = ConvertImagePixels(out.data(), static_cast<int>(out.size()), &dst, pixels.data(),
                               static_cast<int>(pixels.size()), &src, options.alphaPixels, 64, options.alphaFormat,
                               &rect, options.transparent, options.transColor, options.colourToZero, options.redToAlpha,
                               options.paletteRemap, 0, 0);
    if (result != nullptr) {
        *result = r;
    }
    out.resize(static_cast<size_t>(count) * bytesOut);
    return out;
}

// A pixel value as little-endian bytes.
inline std::vector<uint8_t> ValueBytes(uint32_t value, int bytes) {
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; i++) {
        // Lowest byte first: 0x123456 with 3 bytes gives 56 34 12.
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
    return out;
}

inline uint32_t BytesValue(const std::vector<uint8_t> &bytes, size_t offset, int count) {
    uint32_t v = 0;
    // Reverses ValueBytes: walking from the last byte down, 56 34 12 builds back 0x123456; count
    // must be at most 4 to fit in the result.
    for (int i = count - 1; i >= 0; i--) {
        v = v << 8 | bytes[offset + static_cast<size_t>(i)];
    }
    return v;
}

// Converts one pixel value of a mask layout into a mask layout.
inline uint32_t ConvertPixel(const ColorFormat &src, uint32_t value, const ColorFormat &dst,
                             const ConvertOptions &options = {}) {
    // Whole-byte pixel sizes only, since both byte counts come from bytesPerPixel.
    int srcBytes = src.bytesPerPixel, dstBytes = dst.bytesPerPixel;
    std::vector<uint8_t> out = ConvertRow(src, ValueBytes(value, srcBytes), 1, dst, dstBytes, options);
    return BytesValue(out, 0, dstBytes);
}
