/*
 * Checks fixed-width arithmetic helpers: 64-by-64-bit multiplication into a 128-bit product held
 * as four 32-bit words, and division of such a value by 64 bits. It also checks half-float
 * conversion that treats zero, tiny values and the top exponent like any other, and truncating
 * conversions that mark out-of-range values. The last parts cover float wrappers around double
 * math and a 65536-entry sine table. U128 and ToWords lay out test values least significant word
 * first, the order the product words come back in.
 */
#include "rezov/base/base_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

struct U128 {
    uint64_t high;
    uint64_t low;
};

// words[0] takes the low 32 bits of low, and words[3] the high 32 bits of high.
void ToWords(U128 value, uint32_t words[4]) {
    words[0] = static_cast<uint32_t>(value.low);
    words[1] = static_cast<uint32_t>(value.low >> 32);
    words[2] = static_cast<uint32_t>(value.high);
    words[3] = static_cast<uint32_t>(value.high >> 32);
}

TEST(BaseMath, MultipliesTo128Bits) {
    uint32_t product[4];
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1, so the low words read 1 and 0 and the high words 0xFFFFFFFE
    // and 0xFFFFFFFF.
    MulU64To128(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, product);
    EXPECT_EQ(product[0], 1u);
    EXPECT_EQ(product[1], 0u);
    EXPECT_EQ(product[2], 0xFFFFFFFEu);
    EXPECT_EQ(product[3], 0xFFFFFFFFu);
    MulU64To128(0x123456789ull, 1000000ull, product);
    // A product below 2^64 fills only the two low words, and the high pair must be zero.
    EXPECT_EQ(product[0] | static_cast<uint64_t>(product[1]) << 32, 0x123456789ull * 1000000ull);
    EXPECT_EQ(product[2] | product[3], 0u);
}

TEST(BaseMath, DividesA128BitValueBy64Bits) {
    struct Case {
        U128 dividend;
        uint64_t divisor;
        uint64_t quotient;
    };
    // 3 x 2^64 over 2^63 is 6, and 2^64 over 3 truncates to 0x5555555555555555 with remainder 1.
    // The last three rows have quotients 2^128 - 1, 5 x 2^64 + 7 and 2^126, of which only the low
    // 64 bits remain: all ones, 7 and 0.
    const Case cases[] = {
        // (2^64 - 1)^2 / (2^64 - 1)
        {{0xFFFFFFFFFFFFFFFEull, 1}, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
        {{0, 100}, 7, 14},
        {{0, 6}, 7, 0},
        {{0, 0}, 3, 0},
        {{0, 0xFFFFFFFFFFFFFFFFull}, 1, 0xFFFFFFFFFFFFFFFFull},
        // ticks x 1,000,000 / frequency, as the clocks use it
        {{0x3, 0x0000000000000000ull}, 0x8000000000000000ull, 6},
        {{1, 0}, 3, 0x5555555555555555ull},
        // The quotient's bits above 63 are dropped.
        {{0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}, 1, 0xFFFFFFFFFFFFFFFFull},
        {{5, 7}, 1, 7},
        {{0x8000000000000000ull, 0}, 2, 0},
    };
    for (const Case &c : cases) {
        uint32_t words[4];
        ToWords(c.dividend, words);
        // Starts at 12345 so a zero quotient proves the helper wrote it.
        uint64_t quotient = 12345;
        DivU128ByU64(words, c.divisor, &quotient);
        EXPECT_EQ(quotient, c.quotient) << std::hex << c.dividend.high << ":" << c.dividend.low << " / " << c.divisor;
    }
    // A product divided by one factor gives the other.
    uint32_t product[4];
    MulU64To128(0xDEADBEEFCAFEull, 0x1234567890ull, product);
    uint64_t quotient = 0;
    DivU128ByU64(product, 0x1234567890ull, &quotient);
    EXPECT_EQ(quotient, 0xDEADBEEFCAFEull);
}

TEST(BaseMath, ConvertsHalfFloatsWithoutSpecialCases) {
    // Every exponent field is read with a bias of 15, so 0x3C00 with field 15 is 1.0 and 0x7C00
    // with field 31 is 2^16.
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0xC000), -2.0f);
    EXPECT_EQ(HalfToFloat(0x0000), 0.0f);
    EXPECT_EQ(HalfToFloat(0x8000), -std::ldexp(1.0f, -15));                        // no negative zero
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f + std::ldexp(1.0f, -10), -15)); // read as a normal number
    EXPECT_EQ(HalfToFloat(0x7C00), 65536.0f);                                      // no infinity
    // 0x3555 has exponent field 13 and mantissa 0x155, which rebiased and shifted into float
    // position make 0x3EAAA000.
    EXPECT_EQ(HalfToFloat(0x3555), std::bit_cast<float>(0x3EAAA000u));

    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(FloatToHalf(-2.0f), 0xC000);
    EXPECT_EQ(FloatToHalf(65536.0f), 0x7C00);
    // A value too large keeps the saturated exponent 0x7C00 together with the float's top ten
    // mantissa bits.
    EXPECT_EQ(FloatToHalf(1e30f), 0x7C00 | (std::bit_cast<uint32_t>(1e30f) >> 13 & 0x3FF));
    // 1e-5 is below the smallest normal half and becomes 0, and negative zero loses its sign.
    EXPECT_EQ(FloatToHalf(1e-5f), 0);
    EXPECT_EQ(FloatToHalf(-0.0f), 0);
    EXPECT_EQ(FloatToHalf(0.0f), 0);
    // 0x3EAAAFFF has mantissa 0x2AAFFF; shifting out 13 bits leaves 0x155 and drops the rest,
    // which rounding would have carried to 0x156.
    EXPECT_EQ(FloatToHalf(std::bit_cast<float>(0x3EAAAFFFu)), 0x3555); // truncated, not rounded
    // These halves all have nonzero exponent fields and survive the trip to float and back
    // unchanged.
    for (uint16_t half : {0x3C00, 0x4248, 0xB800, 0x0401}) {
        EXPECT_EQ(FloatToHalf(HalfToFloat(half)), half);
    }
}

TEST(BaseMath, TruncatesToIntegersWithSaturatingMarkers) {
    EXPECT_EQ(DoubleToInt64(-2.9), -2);
    // 9007199254740993 cannot be held by a double, so the literal is already 2^53, which converts
    // exactly.
    EXPECT_EQ(DoubleToInt64(9007199254740993.0), 9007199254740992);
    // A value out of range and NaN both give INT64_MIN.
    EXPECT_EQ(DoubleToInt64(1e300), INT64_MIN);
    EXPECT_EQ(DoubleToInt64(std::numeric_limits<double>::quiet_NaN()), INT64_MIN);
    const float floats[4] = {1.9f, -1.9f, 3e9f, std::numeric_limits<float>::infinity()};
    int32_t out[4];
    FloatToInt32x4(floats, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -1);
    // 3e9 exceeds INT32_MAX and infinity is out of range, so both give INT32_MIN.
    EXPECT_EQ(out[2], INT32_MIN);
    EXPECT_EQ(out[3], INT32_MIN);
    const double doubles[4] = {2147483647.9, -2147483648.9, -2147483649.0, std::nan("")};
    DoubleToInt32x4(doubles, out);
    // 2147483647.9 and -2147483648.9 truncate into range, while -2147483649.0 and NaN fall outside
    // and give INT32_MIN.
    EXPECT_EQ(out[0], INT32_MAX);
    EXPECT_EQ(out[1], INT32_MIN);
    EXPECT_EQ(out[2], INT32_MIN);
    EXPECT_EQ(out[3], INT32_MIN);
}

TEST(BaseMath, FloatWrappersRoundDoubleResultsToFloat) {
    float sine = 0;
    float cosine = 0;
    SinCosF(&sine, &cosine, 0.5f);
    // Each float wrapper must equal the double function of the widened argument, rounded to float.
    EXPECT_EQ(sine, static_cast<float>(std::sin(0.5)));
    EXPECT_EQ(cosine, static_cast<float>(std::cos(0.5)));
    double sineD = 0;
    double cosineD = 0;
    SinCosD(&sineD, &cosineD, 1.0);
    EXPECT_EQ(sineD, std::sin(1.0));
    EXPECT_EQ(cosineD, std::cos(1.0));
    EXPECT_EQ(PowF(2.0f, 10.0f), 1024.0f);
    // A negative base with a fractional power and the square root of -1 both give NaN.
    EXPECT_TRUE(std::isnan(PowF(-2.0f, 0.5f)));
    EXPECT_EQ(ExpF(1.0f), static_cast<float>(std::exp(1.0)));
    EXPECT_EQ(AcosF(-1.0f), static_cast<float>(std::acos(-1.0)));
    EXPECT_EQ(Atan2D(1.0, -1.0), std::atan2(1.0, -1.0));
    EXPECT_EQ(Log10D(1000.0), 3.0);
    EXPECT_EQ(SqrtF(2.0f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_TRUE(std::isnan(SqrtD(-1.0)));
}

TEST(BaseMath, SineTableHoldsAFullTurnInSinglePrecisionAngles) {
    EXPECT_EQ(InitSinTable(), 0);
    // The table holds 65536 entries per turn, so 16384 is a quarter turn and 49152 three quarters.
    EXPECT_EQ(SinTable[0], 0.0f);
    EXPECT_EQ(SinTable[16384], 1.0f);
    EXPECT_NEAR(SinTable[32768], 0.0f, 1e-6f);
    EXPECT_EQ(SinTable[49152], -1.0f);
    for (int i : {1, 1000, 12345, 40000, 65535}) {
        // Each entry must equal the double sine of the angle computed in float, i x pi x 2 /
        // 65536, rounded back to float.
        float angle = static_cast<float>(i) * 3.1415927f * 2.0f * (1.0f / 65536.0f);
        EXPECT_EQ(SinTable[i], static_cast<float>(std::sin(static_cast<double>(angle)))) << i;
    }
    // The cosine is a quarter turn on.
    EXPECT_NEAR(SinTable[(1000 + 16384) % 65536], std::cos(1000 * 2 * M_PI / 65536), 1e-6);
}

} // namespace
