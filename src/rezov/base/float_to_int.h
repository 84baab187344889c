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

// Conversion toward zero that saturates: values beyond the range give its
// nearest end, NaN gives 0.
inline int32_t SaturateToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

inline int64_t SaturateToInt64(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9223372036854775807.0) {
        return INT64_MAX;
    }
    if (value <= -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}
