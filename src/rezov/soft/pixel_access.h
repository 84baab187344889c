// Unaligned little-endian loads and stores of 16- and 32-bit pixels.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The memcpy loads and stores below use native byte order, so they are little-endian only on such
// targets.
static_assert(std::endian::native == std::endian::little, "pixel words are stored little-endian");

// memcpy permits unaligned addresses; the 16-bit value is zero-extended into the result.
inline uint32_t LoadPixel16(const uint8_t *at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

inline uint32_t LoadPixel32(const uint8_t *at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// Only the low 16 bits of value are written.
inline void StorePixel16(uint8_t *at, uint32_t value) {
    const uint16_t narrow = static_cast<uint16_t>(value);
    std::memcpy(at, &narrow, sizeof(narrow));
}

inline void StorePixel32(uint8_t *at, uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}
