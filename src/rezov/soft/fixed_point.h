// 14.18 fixed point of the rotated and triangle draws: signed 32-bit values
// whose arithmetic wraps, and the two ways of turning them into whole pixels.
#pragma once

#include <cstdint>

constexpr int kFixedBits = 18;
constexpr int32_t kFixedOne = 1 << kFixedBits; // one pixel or texel

inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// value << 18, wrapping.
inline int32_t ToFixed(int32_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) << kFixedBits);
}
// Whole pixels, rounding toward minus infinity (an arithmetic shift).
inline int32_t FixedFloor(int32_t value) {
    return value >> kFixedBits;
}
// Whole pixels, truncating toward zero.
inline int32_t FixedTruncate(int32_t value) {
    return value / kFixedOne;
}
