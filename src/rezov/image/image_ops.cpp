// Premultiplication, flipping, halving and the small fill helpers.
#include "rezov/image/image_ops.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/image/block_compress.h"
#include "rezov/image/pixel_convert.h"
#include "rezov/image/pixel_io.h"

using namespace pixel_io;

namespace {

// Only this exact layout lets PremultiplyBaseImageAlpha work on the raw bytes; extra channels,
// float data or a spare mask all fail the test and force a conversion.
bool IsExactArgb8(const ColorFormat &f) {
    return f.bitsPerPixel == 32 && f.bytesPerPixel == 4 && f.floatChannels == 0 && f.channelCount == 0 &&
           f.spareMask == 0 && f.alphaMask == 0xFF000000 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
           f.blueMask == 0xFF;
}

// The row start comes from the pitch, which may exceed width times bytes per pixel; y is 64-bit so
// y times pitch does not overflow int.
uint8_t *Row(const BaseImage *image, int64_t y) {
    return image->pixels + y * image->pitch;
}

// Writes value into count pixels of 1 to 4 bytes.
void FillPixels(uint8_t *p, int bytes, int64_t count, uint32_t value) {
    // Byte sizes outside 1 to 4 write nothing. With 2 bytes the value is doubled into both halves
    // of a 32-bit word, so one store writes two equal pixels whatever the byte order; for count 5
    // the loop stores pixels 0-1 and 2-3, and Store16 writes pixel 4.
    switch (bytes) {
    case 1:
        std::memset(p, static_cast<uint8_t>(value), static_cast<size_t>(count));
        break;
    case 2: {
        int64_t i = 0;
        uint32_t pair = (value & 0xFFFF) | value << 16;
        for (; i + 1 < count; i += 2) {
            Store32(p + i * 2, pair);
        }
        if (i < count) {
            Store16(p + i * 2, value);
        }
        break;
    }
    case 3:
        for (int64_t i = 0; i < count; i++) {
            Store24(p + i * 3, value);
        }
        break;
    case 4:
        for (int64_t i = 0; i < count; i++) {
            Store32(p + i * 4, value);
        }
        break;
    default:
        break;
    }
}

// Full red, green and blue with alpha 0, packed in the image's own layout.
uint32_t WhiteValue(const ColorFormat &f) {
    return ColorFormatPack(&f, 255, 255, 255, 0);
}

int FillRect(BaseImage *image, int x, int y, int width, int height, bool white) {
    if (image->format.blockKind != 0) {
        return -1;
    }
    // Only a start at or past the far edge is an error; negative starts are clipped, so x -3 with
    // width 5 on a 10-wide image fills columns 0 and 1.
    if (x >= image->width || y >= image->height || width <= 0 || height <= 0) {
        return -1;
    }
    int64_t left = x, top = y;
    int64_t right = left + width, bottom = top + height;
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, image->width);
    bottom = std::min<int64_t>(bottom, image->height);
    int bytes = image->format.bytesPerPixel;
    // A rectangle clipped away entirely, or a pixel size FillPixels cannot write, counts as
    // success with nothing filled.
    if (right <= left || bottom <= top || bytes < 1 || bytes > 4) {
        return 0;
    }
    uint32_t value = 0;
    if (white) {
        // A one-byte image gets 255 directly rather than a packed value.
        value = bytes == 1 ? 0xFF : WhiteValue(image->format);
    }
    for (int64_t row = top; row < bottom; row++) {
        FillPixels(Row(image, row) + left * bytes, bytes, right - left, value);
    }
    return 0;
}

} // namespace

int PremultiplyBaseImageAlpha(BaseImage *image) {
    if (image->format.alphaBits == 0) {
        return 0;
    }
    // Block-compressed images are expanded first so the bytes can be read per pixel.
    if (image->format.blockKind != 0 && DecompressBaseImage(image, 1) < 0) {
        return -1;
    }
    if (!IsExactArgb8(image->format)) {
        // Any other layout is copied into a fresh ARGB8 image. If that image cannot be made, the
        // original record is put back so the caller still holds it; on success the old block is
        // released.
        BaseImage old = *image;
        if (CreateBaseImageARGB8(old.width, old.height, image) < 0) {
            *image = old;
            return -1;
        }
        BltBaseImage(&old, image);
        ReleaseBaseImage(&old);
    }
    // Byte 3 of each pixel is read as alpha and the other three bytes are scaled by it, rounding
    // down: 200 with alpha 128 gives 25600 / 255 = 100.
    for (int y = 0; y < image->height; y++) {
        uint8_t *p = Row(image, y);
        for (int x = 0; x < image->width; x++, p += 4) {
            uint32_t a = p[3];
            p[0] = static_cast<uint8_t>(p[0] * a / 255);
            p[1] = static_cast<uint8_t>(p[1] * a / 255);
            p[2] = static_cast<uint8_t>(p[2] * a / 255);
        }
    }
    return 0;
}

int FlipBaseImageVertical(BaseImage *image) {
    if (image->format.blockKind != 0) {
        return -1;
    }
    int bytes = image->format.bytesPerPixel;
    // Pixel sizes outside 1 to 4 and empty widths are left alone yet report success.
    if (bytes < 1 || bytes > 4 || image->width <= 0) {
        return 0;
    }
    // Only width times bytes of each row is swapped, so padding at the end of the pitch stays put;
    // with an odd height the middle row is not touched.
    size_t rowBytes = static_cast<size_t>(image->width) * bytes;
    for (int i = 0; i < image->height / 2; i++) {
        uint8_t *a = Row(image, i);
        uint8_t *b = Row(image, image->height - 1 - i);
        std::swap_ranges(a, a + rowBytes, b);
    }
    return 0;
}

int DownsampleHalfImage(const ColorFormat *format, void *dst, int dstPitch, const void *src, int srcPitch, int width,
                        int height) {
    const ColorFormat &f = *format;
    // Accepted sides are 1 and positive even numbers, so 3 or 0 returns -1.
    auto validSide = [](int n) { return n == 1 || (n > 0 && n % 2 == 0); };
    if (!validSide(width) || !validSide(height)) {
        return -1;
    }
    auto *out = static_cast<uint8_t *>(dst);
    const auto *in = static_cast<const uint8_t *>(src);
    int bytes = f.bitsPerPixel == 16 ? 2 : f.bitsPerPixel == 32 ? 4 : 0;
    // A 1 x 1 source copies its one pixel; with an unsupported pixel size it copies nothing yet
    // returns 0.
    if (width == 1 && height == 1) {
        if (bytes != 0) {
            std::memcpy(out, in, static_cast<size_t>(bytes));
        }
        return 0;
    }
    if (bytes == 0) {
        return -1;
    }
    const uint32_t masks[4] = {f.redMask, f.greenMask, f.blueMask, f.alphaMask};
    const int shifts[4] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift};
    // A shift of 32 or more marks a field the layout lacks; it reads and writes as 0.
    auto field = [&](uint32_t v, int c) -> uint64_t { return shifts[c] >= 32 ? 0 : (v & masks[c]) >> shifts[c]; };
    auto at = [&](int x, int y) { return LoadPixel(in + static_cast<ptrdiff_t>(y) * srcPitch + x * bytes, bytes); };
    // A side of 1 stays 1, and the averaging then runs along the other side only, over two
    // samples.
    int outWidth = width == 1 ? 1 : width / 2;
    int outHeight = height == 1 ? 1 : height / 2;
    for (int y = 0; y < outHeight; y++) {
        uint8_t *row = out + static_cast<ptrdiff_t>(y) * dstPitch;
        for (int x = 0; x < outWidth; x++) {
            uint32_t samples[4];
            int count;
            if (width == 1) {
                samples[0] = at(0, y * 2);
                samples[1] = at(0, y * 2 + 1);
                count = 2;
            } else if (height == 1) {
                samples[0] = at(x * 2, 0);
                samples[1] = at(x * 2 + 1, 0);
                count = 2;
            } else {
                samples[0] = at(x * 2, y * 2);
                samples[1] = at(x * 2 + 1, y * 2);
                samples[2] = at(x * 2, y * 2 + 1);
                samples[3] = at(x * 2 + 1, y * 2 + 1);
                count = 4;
            }
            uint32_t value = 0;
            for (int c = 0; c < 4; c++) {
                uint64_t sum = 0;
                for (int i = 0; i < count; i++) {
                    sum += field(samples[i], c);
                }
                // Averages round down: red 3 and 4 in a 1-high image give 7 >> 1 = 3.
                uint64_t average = sum >> (count == 4 ? 2 : 1);
                value |= shifts[c] >= 32 ? 0 : static_cast<uint32_t>(average << shifts[c]) & masks[c];
            }
            StorePixel(row + x * bytes, bytes, value);
        }
    }
    return 0;
}

int FillBaseImageRectWhite(BaseImage *image, int x, int y, int width, int height, int, int, int) {
    return FillRect(image, x, y, width, height, true);
}

int ClearBaseImageRect(BaseImage *image, int x, int y, int width, int height) {
    return FillRect(image, x, y, width, height, false);
}

int DrawFilledCircleToBaseImage(BaseImage *image, int centreX, int centreY, int radius) {
    if (image->format.blockKind != 0) {
        return -1;
    }
    if (image->width <= 0 || image->height <= 0) {
        return 0;
    }
    // The widest horizontal offset the trace reaches on each row, -1 for none.
    auto *reach = static_cast<int32_t *>(DXALLOC(static_cast<size_t>(image->height) * sizeof(int32_t)));
    if (reach == nullptr) {
        return -1;
    }
    // Rows left at -1 are never reached by the trace and stay unfilled.
    std::fill(reach, reach + image->height, -1);
    auto visit = [&](int64_t row, int64_t offset) {
        if (row >= 0 && row < image->height) {
            reach[row] = std::max(reach[row], static_cast<int32_t>(offset));
        }
    };
    // Midpoint circle trace.
    int64_t i = 0, j = radius, d = 3 - 2 * static_cast<int64_t>(radius);
    // Each step records offsets on four rows. For radius 2: d starts at -1, rows cy±2 get 0 and cy
    // gets 2; then d = 5 and i = 1, rows cy±2 get 1 and cy±1 get 2; then d = 11, j = 1, i = 2 ends
    // the loop. A negative radius never enters the loop, so nothing is drawn.
    while (i <= j) {
        visit(static_cast<int64_t>(centreY) + j, i);
        visit(static_cast<int64_t>(centreY) - j, i);
        visit(static_cast<int64_t>(centreY) + i, j);
        visit(static_cast<int64_t>(centreY) - i, j);
        if (d < 0) {
            d += 4 * i + 6;
        } else {
            d += 4 * (i - j) + 10;
            j--;
        }
        i++;
    }
    int bytes = image->format.bytesPerPixel;
    uint32_t white = WhiteValue(image->format);
    if (bytes >= 1 && bytes <= 4) {
        for (int row = 0; row < image->height; row++) {
            if (reach[row] < 0) {
                continue;
            }
            // Each reached row fills centreX - reach to centreX + reach inclusive, clipped to the
            // columns; a span wholly off the image leaves left past right and is skipped.
            int64_t left = std::max<int64_t>(static_cast<int64_t>(centreX) - reach[row], 0);
            int64_t right = std::min<int64_t>(static_cast<int64_t>(centreX) + reach[row], image->width - 1);
            if (left <= right) {
                FillPixels(Row(image, row) + left * bytes, bytes, right - left + 1, white);
            }
        }
    }
    DXFREE(reach);
    return 0;
}
