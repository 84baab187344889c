// Base arithmetic of the layer: float wrappers over the C library, a 64 x 64
// -> 128-bit multiply and a 128 / 64-bit divide for the time counters, half
// floats for 16-bit float pixel channels, and the sine table of the drawing code.
#pragma once

#include <cstdint>

// Single-precision wrappers compute in double and round the result to float.
void SinCosD(double *sine, double *cosine, double angle);
void SinCosF(float *sine, float *cosine, float angle);
float PowF(float x, float y);
double Atan2D(double y, double x);
float ExpF(float x);
float AcosF(float x);
double Log10D(double x);
float SqrtF(float x);
double SqrtD(double x);
// Truncation toward zero; NaN and values out of range give INT64_MIN.
int64_t DoubleToInt64(double x);
// Truncation toward zero of each element; NaN and values out of range give INT32_MIN (0x80000000).
void FloatToInt32x4(const float in[4], int32_t out[4]);
void DoubleToInt32x4(const double in[4], int32_t out[4]);

// 128-bit values are four 32-bit words, least significant first.
void MulU64To128(uint64_t a, uint64_t b, uint32_t product[4]);
// floor(dividend / divisor) by shift and subtract; the low 64 bits of the
// quotient are stored. The divisor must not be 0.
void DivU128ByU64(const uint32_t dividend[4], uint64_t divisor, uint64_t *quotient);

// Half floats without special cases. HalfToFloat: 0 gives 0.0, anything else
// its sign, exponent + 112 and mantissa moved into place (no infinity, NaN or
// denormal). FloatToHalf: 0 bits give 0; exponent - 112 below 0 gives 0 (sign
// dropped), above 31 is clamped to 31; the mantissa is truncated.
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

// Entry i: the sine of float(i) x pi x 2 x 2^-16; the cosine of entry i is entry (i + 16384) mod 65536.
extern float SinTable[65536];
int InitSinTable();
