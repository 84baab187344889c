/*
 * Checks the fast single-colour blend rules against the channel model in blend_reference.h,
 * against hand-worked pixels, and against the packed 5-6-5 add and subtract. Each case first sets
 * the global mode, parameter and brightness with SetState. FastBlend then runs the rule chosen for
 * that state on one stored pixel and reports nullopt when nothing was drawn, which is compared
 * with the reference's nullopt. The fixture calls MemImg_InitTables before every test.
 */
#include "rezov/soft/blend_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "blend_reference.h"
#include "soft_fixture.h"

namespace {

// Runs the fast rule of the current draw state on one pixel value.
std::optional<uint32_t> FastBlend(int colorType, uint32_t dst, uint32_t color) {
    uint8_t pixel[4];
    pixel_io::Store32(pixel, dst);
    const bool drawn = WithColorRule(colorType, color, [&](const auto &rule) { BlendPixel(pixel, rule); });
    // WithColorRule returns false when the state or colour type draws nothing, and the untouched
    // pixel is then reported as nullopt.
    if (!drawn) {
        return std::nullopt;
    }
    // Colour type 1 reads back the whole 32-bit word, top byte included; any other type reads the
    // low 16 bits.
    return colorType == 1 ? pixel_io::Load32(pixel) : pixel_io::Load16(pixel);
}

// The mode and parameter are passed on unchanged, so modes with no rule, such as 5 or -1, also
// reach the fast code.
void SetState(int mode, int param, uint32_t bright) {
    MemImg_SetBlendMode(mode, param);
    MemImg_SetBright(bright);
}

class BlendRulesTest : public ::testing::Test {
protected:
    void SetUp() override { MemImg_InitTables(); }
};

TEST_F(BlendRulesTest, FastRulesMatchTheReferenceOnRandomPixels) {
    // The fixed seed keeps failures reproducible. ASSERT stops at the first mismatch, and
    // SCOPED_TRACE prints its inputs.
    std::mt19937 random(12345);
    // The reference maps modes 5, 9, 12 and -1 to no rule, so the fast code must draw nothing for
    // them too.
    const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 9, 12, -1};
    const int edgeParams[] = {0, 1, 128, 254, 255};
    for (int mode : modes) {
        for (int round = 0; round < 4000; ++round) {
            // The first five rounds of each mode use fixed parameters, including 0 and 255, where
            // RuleFor switches rules for modes 1, 2 and 3.
            const int p = round < 5 ? edgeParams[round] : static_cast<int>(random() % 256);
            // Every third round turns brightness off with 0xFFFFFF. Other rounds use random words,
            // and BrightOn ignores their top byte.
            const uint32_t bright = (round % 3 == 0) ? 0xFFFFFFu : static_cast<uint32_t>(random());
            const uint32_t dst = static_cast<uint32_t>(random());
            const uint32_t color = static_cast<uint32_t>(random());
            SetState(mode, p, bright);
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " p " << p << std::hex << " bright " << bright
                                              << " dst " << dst << " color " << color);
            const auto fast32 = FastBlend(1, dst, color);
            const auto ref32 = blend_reference::Blend32(dst, color, mode, p, bright);
            ASSERT_EQ(fast32.has_value(), ref32.has_value());
            if (ref32) {
                ASSERT_EQ(*fast32, *ref32);
            }
            // The same state is checked again on the low halves as a 5-6-5 pixel, colour type 0.
            const auto fast16 = FastBlend(0, dst & 0xFFFF, color & 0xFFFF);
            const auto ref16 = blend_reference::Blend16(dst & 0xFFFF, color & 0xFFFF, mode, p, bright);
            ASSERT_EQ(fast16.has_value(), ref16.has_value());
            if (ref16) {
                ASSERT_EQ(*fast16, *ref16);
            }
        }
    }
}

TEST_F(BlendRulesTest, PackedSixteenBitRulesMatchTheReferenceOnEveryFieldPair) {
    // Every destination field value against every added value, per field.
    for (uint32_t d = 0; d < 0x10000; d += 7) {
        for (uint32_t a = 0; a < 0x10000; a += 251) {
            // The steps of 7 and 251 sample the whole words. The packed functions must match the
            // per-field models, including carries and borrows between fields.
            blend_reference::Channels dc = blend_reference::Split16(d);
            blend_reference::Channels sum = dc;
            blend_reference::Add565(sum, blend_reference::Split16(a));
            ASSERT_EQ(PackedAddSaturate16(d, a), blend_reference::Join16(sum)) << std::hex << d << " + " << a;
            blend_reference::Channels diff = dc;
            blend_reference::Sub565(diff, blend_reference::Split16(a));
            ASSERT_EQ(PackedSubSaturate16(d, a), blend_reference::Join16(diff)) << std::hex << d << " - " << a;
        }
    }
}

using soft_test::Rgb16;
using soft_test::Rgb32;

TEST_F(BlendRulesTest, WorkedValuesOfTheRules) {
    struct Case {
        const char *what;
        int colorType, mode, param;
        uint32_t bright, dst, color;
        std::optional<uint32_t> expected;
    };
    const uint32_t none = 0xFFFFFF;
    // Passing none as bright turns brightness off. Mode 10 p 255 with black on black gives 254
    // because 255 * 255 / 256 truncates. Rule 3 with colour 0 raises red 16 to 17 and green 32 to
    // 33 and clears the top byte 0x55. Bright 0x00FF00 zeroes red and blue and scales green 128 to
    // 127.
    const Case cases[] = {
        {"mode 1 p 0 draws nothing", 1, 1, 0, none, 0, 0xFFFFFFFF, std::nullopt},
        {"mode 1 p 255 copies the whole word", 1, 1, 255, none, 0x11223344, 0xAB010203, 0xAB010203},
        {"mode 1 p 128 black under white", 1, 1, 128, none, 0x00000000, 0x00FFFFFF, Rgb32(0, 127, 127, 127)},
        {"mode 1 p 128 black under white, 16-bit", 0, 1, 128, none, 0, 0xFFFF, Rgb16(15, 31, 15)},
        {"mode 4 p 0 still multiplies", 1, 4, 0, none, Rgb32(5, 200, 100, 50), Rgb32(0, 128, 128, 128),
         Rgb32(5, 100, 50, 25)},
        {"mode 10 p 0 leaves the pixel", 1, 10, 0, none, 0x12345678, 0xFF000000, 0x12345678},
        {"mode 10 p 255 writes the inverse, 16-bit", 0, 10, 255, none, 0x1234, 0xA5C3, 0xFFFF - 0xA5C3},
        {"mode 10 p 255 white under black stays", 1, 10, 255, none, 0x00FFFFFF, 0, 0x00FFFFFF},
        {"mode 10 p 255 black under black", 1, 10, 255, none, 0, 0, Rgb32(0, 254, 254, 254)},
        {"rule 2 green overflow carries into red", 1, 2, 255, none, Rgb32(0, 255, 128, 1), Rgb32(0, 1, 128, 1),
         Rgb32(0, 255, 255, 2)},
        {"rule 2 red overflow sets the top byte", 1, 2, 255, none, Rgb32(0, 255, 0, 0), Rgb32(0, 2, 0, 0),
         Rgb32(1, 255, 0, 0)},
        {"rule 3 with nothing to subtract", 1, 3, 255, none, Rgb32(0x55, 16, 32, 48), 0, Rgb32(0, 17, 33, 48)},
        {"rule 2 16-bit green saturates", 0, 2, 255, none, Rgb16(0, 63, 0), Rgb16(0, 1, 0), Rgb16(0, 63, 0)},
        {"rule 2 16-bit green carries into red", 0, 2, 255, none, Rgb16(0, 62, 0), Rgb16(0, 2, 0), Rgb16(1, 62, 0)},
        {"bright scales the colour first", 1, 0, 0, 0x00FF00, 0, Rgb32(255, 128, 128, 128), Rgb32(255, 0, 127, 0)},
        {"bright top byte is ignored", 1, 0, 0, 0x12FFFFFF, 0, 0xFF808080, 0xFF808080},
        {"mode 5 draws nothing", 1, 5, 128, none, 0, 0xFFFFFF, std::nullopt},
        {"mode 9 draws nothing", 0, 9, 128, none, 0, 0xFFFF, std::nullopt},
        {"mode 12 draws nothing", 1, 12, 128, none, 0, 0xFFFFFF, std::nullopt},
        {"mode -1 draws nothing", 1, -1, 128, none, 0, 0xFFFFFF, std::nullopt},
        {"mode 2 p 0 draws nothing", 1, 2, 0, none, 0, 0xFFFFFF, std::nullopt},
        {"mode 3 p 0 draws nothing", 0, 3, 0, none, 0xFFFF, 0xFFFF, std::nullopt},
    };
    for (const Case &c : cases) {
        SetState(c.mode, c.param, c.bright);
        EXPECT_EQ(FastBlend(c.colorType, c.dst, c.color), c.expected) << c.what;
    }
}

// Mode 3 at p 255 always draws, so FastBlend always returns a value here. Bit 5 is green's lowest
// bit, and Sub565 clears it.
TEST_F(BlendRulesTest, SixteenBitSubtractNeverLeavesAnOddGreen) {
    SetState(3, 255, 0xFFFFFF);
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t result = *FastBlend(0, random() & 0xFFFF, random() & 0xFFFF);
        ASSERT_EQ((result >> 5) & 1, 0u) << std::hex << result;
    }
}

TEST_F(BlendRulesTest, ColourTypesTwoAndThreeDrawNothing) {
    // Mode 0 draws for colour types 0 and 1, so a nullopt here comes from the colour type alone.
    SetState(0, 0, 0xFFFFFF);
    EXPECT_EQ(FastBlend(2, 0, 0xFF), std::nullopt);
    EXPECT_EQ(FastBlend(3, 0, 0xFF), std::nullopt);
}

} // namespace
