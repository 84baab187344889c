/*
 * Tests the shared draw state: the ramp and multiply tables that MemImg_InitTables builds, the
 * blend-graph table set from a border and a range, the setters for draw area, blend mode, default
 * colour type and bright colour, and the cut of the draw area to a target's size. The fixture
 * rebuilds the tables before each of its tests. The other tests work on the same global state, so
 * each one first sets the values it then reads.
 */
#include "rezov/soft/draw_state.h"

#include <gtest/gtest.h>

namespace {

class DrawStateTest : public ::testing::Test {
protected:
    void SetUp() override { MemImg_InitTables(); }
};

// Row p, column 256 + d should hold d * p / 255 with C++ truncation toward zero, so negative
// differences round up. For example, p 128 and d -1 give -128 / 255 = 0, not -1, and p 1 and d
// -255 give -1. Column 0 lies outside the d range and is checked to be 0.
TEST_F(DrawStateTest, RampTableHoldsTruncatedQuotients) {
    struct Case {
        int p, d, expected;
    };
    const Case cases[] = {
        {0, -255, 0},      {0, 255, 0},  {255, -255, -255}, {255, -7, -7}, {255, 200, 200}, {128, 255, 128},
        {128, -255, -128}, {128, -1, 0}, {1, -254, 0},      {1, -255, -1}, {254, 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MemImgRampTable[c.p][256 + c.d], c.expected) << "p=" << c.p << " d=" << c.d;
    }
    for (int p = 0; p < 256; ++p) {
        EXPECT_EQ(MemImgRampTable[p][0], 0) << "column 0 of row " << p;
        for (int d = -255; d <= 255; ++d) {
            // ASSERT stops at the first wrong entry, so a broken table reports one failure instead
            // of thousands.
            ASSERT_EQ(MemImgRampTable[p][256 + d], d * p / 255) << "p=" << p << " d=" << d;
        }
    }
}

// Entry [a][c] should be a * c / 255 truncated. For example, 200 * 100 / 255 = 78.4 gives 78, and
// 128 * 1 / 255 gives 0. Row and column 255 are the identity and row 0 is all zero.
TEST_F(DrawStateTest, MulTableHoldsTruncatedProducts) {
    EXPECT_EQ(MemImgMulTable[128][1], 0);
    EXPECT_EQ(MemImgMulTable[128][255], 128);
    EXPECT_EQ(MemImgMulTable[200][100], 78);
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(MemImgMulTable[255][c], c);
        EXPECT_EQ(MemImgMulTable[c][255], c);
        EXPECT_EQ(MemImgMulTable[0][c], 0);
    }
}

// Two entries are overwritten before the call, so a second MemImg_InitTables must rewrite the
// tables rather than keep them. Column 300 is d = 44, and 44 * 10 / 255 = 1.
TEST_F(DrawStateTest, InitTablesIsRepeatable) {
    MemImgRampTable[10][300] = 999;
    MemImgMulTable[10][20] = 999;
    EXPECT_EQ(MemImg_InitTables(), 0);
    EXPECT_EQ(MemImgRampTable[10][300], 44 * 10 / 255);
    EXPECT_EQ(MemImgMulTable[10][20], 0);
}

// Four shapes are checked. (0, 0) gives 255 everywhere. (128, 255) gives the identity. (255, 0)
// gives 0 except entry 255, which gives 1. (128, 64) gives a ramp that is 0 up to index 95, 128 at
// the border and 255 from index 161.
TEST(BlendGraphTable, FollowsBorderAndRange) {
    MemImg_SetBlendGraphParam(0, 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(MemImgBlendGraphTable[i], 255) << i;
    }
    MemImg_SetBlendGraphParam(128, 255);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(MemImgBlendGraphTable[i], i) << i;
    }
    MemImg_SetBlendGraphParam(255, 0);
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(MemImgBlendGraphTable[i], 0) << i;
    }
    EXPECT_EQ(MemImgBlendGraphTable[255], 1);

    MemImg_SetBlendGraphParam(128, 64);
    const std::pair<int, int> points[] = {{0, 0}, {95, 0}, {96, 2}, {128, 128}, {160, 254}, {161, 255}, {255, 255}};
    for (auto [index, value] : points) {
        EXPECT_EQ(MemImgBlendGraphTable[index], value) << index;
    }
}

// The table made by an out-of-range call is copied out and then compared with the table of the
// in-range call: (-20, -1) must match (0, 0), and (300, 1000) must match (255, 255).
TEST(BlendGraphTable, OutOfRangeArgumentsAreClamped) {
    // A range of -1 would divide by zero; 300 would pass the table's end.
    MemImg_SetBlendGraphParam(-20, -1);
    uint8_t clamped[256];
    std::copy(std::begin(MemImgBlendGraphTable), std::end(MemImgBlendGraphTable), clamped);
    MemImg_SetBlendGraphParam(0, 0);
    EXPECT_TRUE(std::equal(std::begin(clamped), std::end(clamped), std::begin(MemImgBlendGraphTable)));
    MemImg_SetBlendGraphParam(300, 1000);
    std::copy(std::begin(MemImgBlendGraphTable), std::end(MemImgBlendGraphTable), clamped);
    MemImg_SetBlendGraphParam(255, 255);
    EXPECT_TRUE(std::equal(std::begin(clamped), std::end(clamped), std::begin(MemImgBlendGraphTable)));
}

// The draw area is stored as given, reversed corners included. The mode is stored unclamped (11,
// -3), while the parameter is clamped to 0..255 (300 becomes 255, -5 becomes 0).
TEST(DrawStateSetters, StoreValuesAndClampTheParameter) {
    const IntRect reversed = {50, 40, 10, 5};
    EXPECT_EQ(MemImg_SetDrawArea(&reversed), 0);
    EXPECT_EQ(MemImgDrawState.DrawArea.left, 50);
    EXPECT_EQ(MemImgDrawState.DrawArea.right, 10);
    EXPECT_EQ(MemImgDrawState.DrawArea.bottom, 5);

    EXPECT_EQ(MemImg_SetBlendMode(11, 300), 0);
    EXPECT_EQ(MemImgDrawState.Mode, 11);
    EXPECT_EQ(MemImgDrawState.Param, 255);
    MemImg_SetBlendMode(-3, -5);
    EXPECT_EQ(MemImgDrawState.Mode, -3);
    EXPECT_EQ(MemImgDrawState.Param, 0);

    EXPECT_EQ(MemImg_SetDefaultColorType(1), 0);
    EXPECT_EQ(MemImgDrawState.DefaultColorType, 1);
    EXPECT_EQ(MemImg_SetBright(0x123456), 0);
    EXPECT_EQ(MemImgDrawState.Bright, 0x123456u);
}

// The top byte is ignored. Any zero bit in the low 24 turns bright on, including the value 0.
TEST(DrawStateSetters, BrightIsOffOnlyWhenTheLow24BitsAreAllOnes) {
    EXPECT_FALSE(MemImgBrightIsOn(0xFFFFFFFF));
    EXPECT_FALSE(MemImgBrightIsOn(0x00FFFFFF));
    EXPECT_FALSE(MemImgBrightIsOn(0x12FFFFFF));
    EXPECT_TRUE(MemImgBrightIsOn(0x00FEFFFF));
    EXPECT_TRUE(MemImgBrightIsOn(0xFFFFFFFE));
    EXPECT_TRUE(MemImgBrightIsOn(0));
}

// The area (-5, 10, 900, 20) on a 640 x 15 target is cut to left 0, right 640 and bottom 15, with
// top left as it is. A reversed area comes out with zero width and height, not negative ones.
TEST(DrawAreaWithin, CutsTheAreaToTheTarget) {
    const IntRect area = {-5, 10, 900, 20};
    MemImg_SetDrawArea(&area);
    const IntRect cut = DrawAreaWithin(640, 15);
    EXPECT_EQ(cut.left, 0);
    EXPECT_EQ(cut.top, 10);
    EXPECT_EQ(cut.right, 640);
    EXPECT_EQ(cut.bottom, 15);
    const IntRect reversed = {50, 40, 10, 5};
    MemImg_SetDrawArea(&reversed);
    const IntRect empty = DrawAreaWithin(640, 480);
    EXPECT_EQ(empty.right - empty.left, 0);
    EXPECT_EQ(empty.bottom - empty.top, 0);
}

} // namespace
