/*
 * Holds the definitions behind the base math header: double-precision C library wrappers,
 * range-checked truncations that return the lowest integer on failure, 128-bit multiply and divide
 * carried on 32-bit word arrays through an unsigned __int128, bit-level half-float packing, and
 * the fill of the shared sine table.
 */
#include "rezov/base/base_math.h"

#include <bit>
#include <cmath>
#include <cstring>

// Zero until InitSinTable runs, so lookups made before that call read 0.
float SinTable[65536];

void SinCosD(double *sine, double *cosine, double angle) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

void SinCosF(float *sine, float *cosine, float angle) {
    *sine = static_cast<float>(std::sin(static_cast<double>(angle)));
    *cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
}

float PowF(float x, float y) {
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

double Atan2D(double y, double x) {
    return std::atan2(y, x);
}

float ExpF(float x) {
    return static_cast<float>(std::exp(static_cast<double>(x)));
}

float AcosF(float x) {
    return static_cast<float>(std::acos(static_cast<double>(x)));
}

double Log10D(double x) {
    return std::log10(x);
}

float SqrtF(float x) {
    return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

double SqrtD(double x) {
    return std::sqrt(x);
}

int64_t DoubleToInt64(double x) {
    // 2^63 is exact in a double; everything in (-2^63 - 1, 2^63) truncates into range.
    if (!(x > -9223372036854775809.0 && x < 9223372036854775808.0)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(x);
}

namespace {

// Both bounds are exclusive, so anything that truncates into int32 passes: 2147483647.9 gives
// 2147483647, and -2147483648.5 gives INT32_MIN as a real value. 2147483648.0 and NaN (every
// comparison with NaN is false) give INT32_MIN as the failure value.
int32_t TruncateToInt32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(x);
}

} // namespace

void FloatToInt32x4(const float in[4], int32_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = TruncateToInt32(in[i]);
    }
}

void DoubleToInt32x4(const double in[4], int32_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = TruncateToInt32(in[i]);
    }
}

void MulU64To128(uint64_t a, uint64_t b, uint32_t product[4]) {
    // Word i holds bits 32i to 32i + 31 of the exact product; for example a = b = 2^32 gives 2^64,
    // stored as {0, 0, 1, 0}.
    unsigned __int128 full = static_cast<unsigned __int128>(a) * b;
    for (int i = 0; i < 4; ++i) {
        product[i] = static_cast<uint32_t>(full >> (32 * i));
    }
}

void DivU128ByU64(const uint32_t dividend[4], uint64_t divisor, uint64_t *quotient) {
    unsigned __int128 remainder = 0;
    // Builds the 128-bit dividend from the most significant word down, so word 3 ends up in the
    // top 32 bits.
    for (int i = 3; i >= 0; --i) {
        remainder = remainder << 32 | dividend[i];
    }
    const unsigned __int128 d = divisor;
    uint64_t result = 0;
    // With a zero divisor the loop is skipped and the quotient stays 0. Worked example for 10 / 3:
    // bit lengths 4 and 2 give shift 2; 12 > 10 keeps it, so bit 1 is set and 10 - 6 leaves 4.
    // Next, lengths 3 and 2 give shift 1; 6 > 4, so bit 0 is set and 4 - 3 leaves 1. The quotient
    // is 3.
    if (divisor != 0) {
        // Each pass: the smallest i with d << i above the remainder; quotient bit i - 1
        // is set and d << (i - 1) subtracted. The loop ends when i is 0 (d > remainder).
        while (remainder >= d) {
            auto bitLength = [](unsigned __int128 v) {
                uint64_t high = static_cast<uint64_t>(v >> 64);
                return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<uint64_t>(v));
            };
            int shift = bitLength(remainder) - bitLength(d);
            // d << shift has the remainder's bit length; one more shift exceeds it for sure.
            if ((d << shift) <= remainder) {
                ++shift;
            }
            int bit = shift - 1;
            // A quotient bit at 64 or above cannot be stored, but its multiple is still
            // subtracted, which keeps only the low 64 bits of the quotient.
            if (bit < 64) {
                result |= uint64_t{1} << bit;
            }
            remainder -= d << bit;
        }
    }
    *quotient = result;
}

float HalfToFloat(uint16_t half) {
    if (half == 0) {
        return 0.0f;
    }
    // Example: 0x3C00 has exponent field 15, which becomes 127, with mantissa 0, so the result is
    // 1.0f.
    uint32_t bits = static_cast<uint32_t>(half >> 15) << 31 | (((half >> 10) & 0x1Fu) + 112) << 23 |
                    static_cast<uint32_t>(half & 0x3FF) << 13;
    return std::bit_cast<float>(bits);
}

uint16_t FloatToHalf(float value) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    if (bits == 0) {
        return 0;
    }
    // Example: 1.0f (0x3F800000) has exponent field 127, which gives 15, so the result is 0x3C00;
    // the low 13 mantissa bits are dropped.
    int exponent = static_cast<int>((bits >> 23) & 0xFF) - 112;
    if (exponent < 0) {
        return 0;
    }
    if (exponent > 31) {
        exponent = 31;
    }
    return static_cast<uint16_t>((bits >> 31) << 15 | static_cast<uint32_t>(exponent) << 10 | (bits >> 13 & 0x3FF));
}

int InitSinTable() {
    const float pi = 3.1415927f;
    const float step = 1.0f / 65536.0f;
    for (int i = 0; i < 65536; ++i) {
        // Angle i x 2 pi / 65536, worked out in float; entry 16384 lands on pi / 2, so its sine is
        // about 1.
        float angle = static_cast<float>(i) * pi * 2.0f * step;
        SinTable[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    return 0;
}
