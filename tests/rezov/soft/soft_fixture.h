// Small helpers for the software renderer's tests: owning images, pixel
// access by coordinates, and a draw state reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>

#include "rezov/image/pixel_io.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/mem_image.h"
#include "rezov/soft/vector_level.h"

namespace soft_test {

// A created image released when the fixture goes out of scope.
struct OwnedImage {
    MEMIMG image = {};
    OwnedImage(int width, int height, int colorType, int usePalette = 0, int useAlpha = 0) {
        EXPECT_EQ(MemImg_Create(&image, width, height, 0, 0, colorType, usePalette, useAlpha), 0);
    }
    ~OwnedImage() { MemImg_Release(&image); }
    OwnedImage(const OwnedImage &) = delete;
    OwnedImage &operator=(const OwnedImage &) = delete;
    MEMIMG *operator->() { return &image; }
    MEMIMG *get() { return &image; }
};

inline uint8_t *PixelAt(const MEMIMG *image, int x, int y) {
    return image->Pixels + static_cast<ptrdiff_t>(y) * image->Base->Pitch +
           static_cast<ptrdiff_t>(x) * image->Base->Format->bytesPerPixel;
}

// The whole pixel word: 1, 2 or 4 bytes.
inline uint32_t Get(const MEMIMG *image, int x, int y) {
    const uint8_t *at = PixelAt(image, x, y);
    switch (image->Base->Format->bytesPerPixel) {
    case 1:
        return *at;
    case 2:
        return pixel_io::Load16(at);
    default:
        return pixel_io::Load32(at);
    }
}

inline void Set(MEMIMG *image, int x, int y, uint32_t value) {
    uint8_t *at = PixelAt(image, x, y);
    switch (image->Base->Format->bytesPerPixel) {
    case 1:
        *at = static_cast<uint8_t>(value);
        break;
    case 2:
        pixel_io::Store16(at, value);
        break;
    default:
        pixel_io::Store32(at, value);
        break;
    }
}

// Writes every byte of the pixel buffer, row padding included.
inline void FillBytes(MEMIMG *image, uint8_t value) {
    const MemImgBase *base = image->Base;
    std::memset(base->PixelBuffer, value, static_cast<size_t>(base->Pitch) * base->Height);
}

inline void FillRandom(MEMIMG *image, uint32_t seed) {
    std::mt19937 random(seed);
    const MemImgBase *base = image->Base;
    for (int i = 0; i < base->Pitch * base->Height; ++i) {
        base->PixelBuffer[i] = static_cast<uint8_t>(random());
    }
}

// The pixels whose word differs from `background`.
inline std::set<std::pair<int, int>> ChangedPixels(const MEMIMG *image, uint32_t background) {
    std::set<std::pair<int, int>> changed;
    for (int y = 0; y < image->Height; ++y) {
        for (int x = 0; x < image->Width; ++x) {
            if (Get(image, x, y) != background) {
                changed.insert({x, y});
            }
        }
    }
    return changed;
}

// Tables built, bright off, mode 0, the draw area set.
inline void ResetDrawState(IntRect area) {
    MemImg_InitTables();
    MemImg_SetDrawArea(&area);
    MemImg_SetBlendMode(0, 0);
    MemImg_SetBright(0xFFFFFF);
}

// While it lives, the pixel loops run on the x86-64 baseline even where the
// processor has AVX2, so that both sets of loops are checked on one machine.
struct BaselineLanes {
    BaselineLanes() { MemImgAllowAvx2(false); }
    ~BaselineLanes() { MemImgAllowAvx2(true); }
    BaselineLanes(const BaselineLanes &) = delete;
    BaselineLanes &operator=(const BaselineLanes &) = delete;
};

// A 32-bit pixel from its top byte and colour channels.
inline uint32_t Rgb32(uint32_t top, uint32_t r, uint32_t g, uint32_t b) {
    return top << 24 | r << 16 | g << 8 | b;
}
// A 16-bit 5:6:5 pixel from its channels.
inline uint32_t Rgb16(uint32_t r, uint32_t g, uint32_t b) {
    return r << 11 | g << 5 | b;
}

// The bright value that leaves colours as they are.
constexpr uint32_t kNoBright = 0xFFFFFF;

// The background of draw targets: a value no drawn pixel holds.
constexpr uint32_t kUntouched = 0xFFFFFFFF;

// Fills an image with pixels that hold (row << 8 | column) + 1.
inline void FillCoordinates(MEMIMG *image) {
    for (int y = 0; y < image->Height; ++y) {
        for (int x = 0; x < image->Width; ++x) {
            Set(image, x, y, static_cast<uint32_t>((y << 8 | x) + 1));
        }
    }
}

} // namespace soft_test
