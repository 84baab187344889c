// Loads and stores of little-endian pixels and saturating float conversion,
// shared by the image code.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rezov/base/base_math.h"
#include "rezov/image/base_image.h"

// Load16, Load32 and LoadFloat copy the host's byte order straight into the value, so they read
// little-endian data correctly only on a little-endian host; this assertion stops the build
// anywhere else.
static_assert(std::endian::native == std::endian::little, "pixels are stored little-endian");

namespace pixel_io {

inline uint32_t Load16(const uint8_t *p) {
    uint16_t v;
    // memcpy lets p sit at any alignment and avoids reading bytes through a wider pointer type.
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load24(const uint8_t *p) {
    // Bytes 0x12, 0x34, 0x56 give 0x563412; p[2] is widened to 32 bits before its shift by 16.
    return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16;
}
inline uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store16(uint8_t *p, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
inline void Store24(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
}
inline void Store32(uint8_t *p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline float LoadFloat(const uint8_t *p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreFloat(uint8_t *p, float v) {
    std::memcpy(p, &v, 4);
}

// A pixel value of 1 to 4 bytes; 0 for other sizes.
inline uint32_t LoadPixel(const uint8_t *p, int bytes) {
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return Load16(p);
    case 3:
        return Load24(p);
    case 4:
        return Load32(p);
    default:
        return 0;
    }
}
// Writes 1 to 4 bytes; other sizes write nothing.
inline void StorePixel(uint8_t *p, int bytes, uint32_t v) {
    switch (bytes) {
    case 1:
        p[0] = static_cast<uint8_t>(v);
        break;
    case 2:
        Store16(p, v);
        break;
    case 3:
        Store24(p, v);
        break;
    case 4:
        Store32(p, v);
        break;
    default:
        break;
    }
}

// Truncation toward zero that saturates: NaN gives 0.
inline int32_t SaturateToInt32(double v) {
    // NaN comes first because every comparison with NaN is false and casting it to an integer is
    // undefined.
    if (std::isnan(v)) {
        return 0;
    }
    // Out-of-range doubles are clamped before the cast, which would be undefined for them: 3e9
    // gives INT32_MAX, while -2.7 truncates to -2.
    if (v >= 2147483647.0) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// 2^bits - 1 for a field width of 0..32.
inline uint32_t FieldMax(int bits) {
    // The 32-bit case is split off because 1u << 32 is undefined; for example, 5 bits give 31.
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Palette entry channels.
inline uint32_t EntryRed(uint32_t e) {
    // Entries are read as 0xAARRGGBB, so 0x80FF4020 has alpha 0x80, red 0xFF, green 0x40 and blue
    // 0x20.
    return e >> 16 & 0xFF;
}
inline uint32_t EntryGreen(uint32_t e) {
    return e >> 8 & 0xFF;
}
inline uint32_t EntryBlue(uint32_t e) {
    return e & 0xFF;
}
inline uint32_t EntryAlpha(uint32_t e) {
    return e >> 24;
}

inline bool IsBlockCompressed(const ColorFormat &f) {
    // Any non-zero blockKind counts as block-compressed, whatever its value.
    return f.blockKind != 0;
}

} // namespace pixel_io
