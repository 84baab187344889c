// Explicit conversions of doubles to int32.
#pragma once

#include <cmath>
#include <cstdint>

// Conversion toward zero; NaN, infinities and values outside the int32 range
// give 0x80000000 (INT32_MIN), the integer-indefinite value.
inline int32_t TruncateToInt(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}
