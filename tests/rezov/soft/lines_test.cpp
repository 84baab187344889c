/*
 * Checks line drawing on 32-bit images against exact pixel sets. DrawnPixels draws one line in a
 * chosen clip area and returns the pixels that left the zero fill, which the tests compare with
 * sets built by Row and Diagonal. ResetDrawState sets the clip area before each draw, so the same
 * lines are checked against whole-image, inner, offset and empty areas. Other tests compare
 * blended pixels with blend_reference, and check alpha targets, refused image types, extreme
 * coordinates drawn through a view, and line lists.
 */
#include "rezov/soft/lines.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "blend_reference.h"
#include "soft_fixture.h"

namespace {

using soft_test::ChangedPixels;
using soft_test::Get;
using soft_test::OwnedImage;
using Pixels = std::set<std::pair<int, int>>;

// Every pixel of row y from fromX to toX, both ends included.
Pixels Row(int y, int fromX, int toX) {
    Pixels pixels;
    for (int x = fromX; x <= toX; ++x) {
        pixels.insert({x, y});
    }
    return pixels;
}

// Pixels (i, i) for i from `from` to `to`, both ends included.
Pixels Diagonal(int from, int to) {
    Pixels pixels;
    for (int i = from; i <= to; ++i) {
        pixels.insert({i, i});
    }
    return pixels;
}

// Draws one line in mode 2 with a small colour, so that a pixel drawn twice would show.
Pixels DrawnPixels(int width, int height, IntRect area, int x1, int y1, int x2, int y2) {
    OwnedImage image(width, height, 1);
    soft_test::FillBytes(image.get(), 0);
    // Sets the area lines are clipped to; pixels outside it must stay zero.
    soft_test::ResetDrawState(area);
    MemImg_SetBlendMode(2, 255);
    MemImg_DrawLine(image.get(), x1, y1, x2, y2, 0x000001);
    const Pixels drawn = ChangedPixels(image.get(), 0);
    for (const auto &[x, y] : drawn) {
        EXPECT_EQ(Get(image.get(), x, y), 1u) << "pixel " << x << "," << y << " drawn more than once";
    }
    return drawn;
}

TEST(DrawLine, StepsFromTheFirstEndPointAndLeavesTheSecond) {
    struct Case {
        const char *what;
        int x1, y1, x2, y2;
        Pixels expected;
    };
    // The first end point is drawn and the second is not: 0 to 10 across gives x 0 to 9, and the
    // backward diagonal from (10, 10) gives 10 down to 1. A zero-length line draws nothing. For
    // (0, 0)-(3, 1), y at x 2 is 2 / 3, nearer 1 than 0, so that pixel is on row 1.
    const Case cases[] = {
        {"horizontal", 0, 0, 10, 0, Row(0, 0, 9)},
        {"backward diagonal", 10, 10, 0, 0, Diagonal(1, 10)},
        {"shallow", 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
        {"diagonal", 0, 0, 4, 4, Diagonal(0, 3)},
        {"point", 5, 5, 5, 5, {}},
        {"vertical up", 3, 6, 3, 2, {{3, 6}, {3, 5}, {3, 4}, {3, 3}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DrawnPixels(16, 16, {0, 0, 16, 16}, c.x1, c.y1, c.x2, c.y2), c.expected) << c.what;
    }
}

TEST(DrawLine, ClipsItsEndPointsToTheDrawArea) {
    const IntRect screen = {0, 0, 640, 480};
    // Either direction fills the whole row 0 to 639, so clipping the second end still draws the
    // pixel at the edge.
    EXPECT_EQ(DrawnPixels(640, 480, screen, -50, 100, 1000, 100), Row(100, 0, 639));
    EXPECT_EQ(DrawnPixels(640, 480, screen, 1000, 100, -50, 100), Row(100, 0, 639));
    // Not rejected by its bounding box; clips to (0, 0)-(-1, -1).
    EXPECT_EQ(DrawnPixels(640, 480, screen, -10, 5, 5, -10), (Pixels{{0, 0}}));
    // Rejected by its bounding box.
    EXPECT_TRUE(DrawnPixels(640, 480, screen, -10, 5, -1, 400).empty());
    // The area's right and bottom edges are exclusive: x 640 and y 480 are already outside.
    EXPECT_TRUE(DrawnPixels(640, 480, screen, 640, 5, 700, 400).empty());
    EXPECT_TRUE(DrawnPixels(640, 480, screen, 5, 480, 400, 900).empty());
    // An inner draw area.
    EXPECT_EQ(DrawnPixels(32, 32, {4, 4, 8, 8}, 0, 0, 31, 31), Diagonal(4, 7));
}

TEST(DrawLine, NeverWritesOutsideTheDrawArea) {
    // The clipped second end point lies one row below the area: (0, 470)-(500, 480).
    const Pixels shallow = DrawnPixels(640, 482, {0, 0, 640, 480}, 0, 470, 1000, 490);
    // The image is two rows taller than the area, so a stray write below row 479 stays inside the
    // buffer and shows up in the set.
    EXPECT_EQ(shallow.size(), 475u);
    for (const auto &[x, y] : shallow) {
        ASSERT_LT(y, 480) << x;
    }
    EXPECT_TRUE(shallow.count({0, 470}));
    // The last pixel drawn, (474, 479), lies on the area's bottom row.
    EXPECT_TRUE(shallow.count({474, 479}));
    // The same line with the axes swapped stops before column 480.
    const Pixels steep = DrawnPixels(482, 640, {0, 0, 480, 640}, 470, 0, 490, 1000);
    EXPECT_EQ(steep.size(), 475u);
    for (const auto &[x, y] : steep) {
        ASSERT_LT(x, 480) << y;
    }
    // Leaving upward and to the left.
    for (const auto &[x, y] : DrawnPixels(640, 480, {0, 10, 640, 480}, 1000, 20, 0, 10 - 30)) {
        // The area starts at row 10, and the line climbs from 20 toward -20 as it runs left.
        ASSERT_GE(y, 10) << x;
    }
}

TEST(DrawLine, ExtremeCoordinatesStayInsideTheImage) {
    struct Case {
        int x1, y1, x2, y2;
    };
    // In each case, differences such as x2 - x1 lie outside the int range.
    const Case cases[] = {
        {INT_MIN, 0, INT_MAX, 5},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {0, INT_MIN, 3, INT_MAX},
        {INT_MAX, 7, INT_MIN, 8},
        {-1, -2000000000, 1, 2000000000},
        {5, 5, INT_MAX, 6},
        {INT_MIN, INT_MAX, INT_MAX, INT_MIN},
    };
    for (const Case &c : cases) {
        OwnedImage parent(40, 40, 1);
        soft_test::FillBytes(parent.get(), 0);
        MEMIMG view = {};
        // The view covers parent rows and columns 10 to 29, and the 10-pixel margin around it
        // catches any write that escapes the view.
        MemImg_MakeView(&view, parent.get(), 10, 10, 20, 20);
        // The clip area is given in view coordinates.
        soft_test::ResetDrawState({0, 0, 20, 20});
        MemImg_DrawLine(&view, c.x1, c.y1, c.x2, c.y2, 0xFFFFFFFF);
        for (const auto &[x, y] : ChangedPixels(parent.get(), 0)) {
            ASSERT_TRUE(x >= 10 && x < 30 && y >= 10 && y < 30) << x << "," << y;
        }
        MemImg_Release(&view);
    }
}

TEST(DrawLine, EmptyDrawAreaDrawsNothing) {
    EXPECT_TRUE(DrawnPixels(16, 16, {0, 0, 0, 0}, -5, -5, 10, 10).empty());
    EXPECT_TRUE(DrawnPixels(16, 16, {8, 0, 8, 16}, 0, 3, 15, 3).empty());
}

TEST(DrawLine, PixelsFollowTheBlendRules) {
    // A fixed seed makes failures repeat.
    std::mt19937 random(5);
    for (int colorType : {0, 1}) {
        for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
            OwnedImage image(20, 20, colorType);
            soft_test::FillRandom(image.get(), static_cast<uint32_t>(random()));
            std::vector<uint32_t> before;
            for (int i = 0; i < 20; ++i) {
                // Diagonal pixels before drawing, the inputs for the reference blend.
                before.push_back(Get(image.get(), i, i));
            }
            const uint32_t untouched = Get(image.get(), 5, 6);
            soft_test::ResetDrawState({0, 0, 20, 20});
            const int p = static_cast<int>(random() % 256);
            const uint32_t bright = static_cast<uint32_t>(random());
            const uint32_t color = colorType == 1 ? static_cast<uint32_t>(random()) : random() & 0xFFFF;
            MemImg_SetBlendMode(mode, p);
            MemImg_SetBright(bright);
            // Ending at (20, 20), one past the last pixel, the line writes the whole diagonal 0 to
            // 19.
            MemImg_DrawLine(image.get(), 0, 0, 20, 20, color);
            for (int i = 0; i < 20; ++i) {
                const auto expected = colorType == 1 ? blend_reference::Blend32(before[i], color, mode, p, bright)
                                                     : blend_reference::Blend16(before[i], color, mode, p, bright);
                // A reference with no value means the rule leaves the pixel as it was.
                ASSERT_EQ(Get(image.get(), i, i), expected.value_or(before[i]))
                    << "type " << colorType << " mode " << mode << " p " << p << " at " << i;
            }
            // (5, 6) is off the diagonal and must keep its random value.
            EXPECT_EQ(Get(image.get(), 5, 6), untouched);
        }
    }
}

TEST(DrawLine, AlphaTargetsKeepTheirAlphaWhereTheRuleKeepsTheTopByte) {
    soft_test::ResetDrawState({0, 0, 8, 8});
    OwnedImage wide(8, 8, 1, 0, 1);
    // Every pixel starts as 0x80808080.
    soft_test::FillBytes(wide.get(), 0x80);
    MemImg_SetBlendMode(1, 128);
    MemImg_DrawLine(wide.get(), 0, 0, 4, 0, 0x00FFFFFF);
    // Mode 1 at 128 moves each colour channel halfway toward 0xFF, 0x80 + 127 * 128 / 256 = 0xBF,
    // and keeps the 0x80 top byte.
    EXPECT_EQ(Get(wide.get(), 0, 0), 0x80BFBFBFu);
    MemImg_SetBlendMode(0, 0);
    MemImg_DrawLine(wide.get(), 0, 1, 4, 1, 0x11223344);
    // Mode 0 stores the whole colour, its top byte included.
    EXPECT_EQ(Get(wide.get(), 0, 1), 0x11223344u);

    // 16-bit with alpha: four bytes a pixel, the rules change the low 16 bits only.
    OwnedImage narrow(8, 8, 0, 0, 1);
    soft_test::FillBytes(narrow.get(), 0xA5);
    // Blend mode is still 0 from the call above.
    MemImg_DrawLine(narrow.get(), 0, 0, 3, 0, 0x1234);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(Get(narrow.get(), x, 0), 0xA5A51234u) << x;
    }
    // (3, 0) is the second end point, so it is not drawn.
    EXPECT_EQ(Get(narrow.get(), 3, 0), 0xA5A5A5A5u);
}

TEST(DrawLine, PaletteAndSingleChannelTargetsAreRefused) {
    soft_test::ResetDrawState({0, 0, 8, 8});
    struct Case {
        int colorType, palette;
    };
    // Palette images of either width, and colour types 2 and 3, must be left untouched.
    for (const Case &c : {Case{1, 1}, Case{0, 1}, Case{2, 0}, Case{3, 0}}) {
        OwnedImage image(8, 8, c.colorType, c.palette);
        soft_test::FillBytes(image.get(), 0x5A);
        MemImg_DrawLine(image.get(), 0, 0, 7, 7, 0xFFFFFFFF);
        const MemImgBase *base = image->Base;
        // Every byte of the buffer, row padding included, must still be 0x5A.
        for (int i = 0; i < base->Pitch * base->Height; ++i) {
            ASSERT_EQ(base->PixelBuffer[i], 0x5A) << "type " << c.colorType << " byte " << i;
        }
    }
}

TEST(DrawLineList, DrawsEachRecordInOrder) {
    OwnedImage image(16, 16, 1);
    soft_test::FillBytes(image.get(), 0);
    soft_test::ResetDrawState({0, 0, 16, 16});
    // A box outline as four lines; the sixth value is not read.
    const MemImgLineRecord records[] = {
        {2, 2, 6, 2, 0xFF0000FF, 77},
        {6, 2, 6, 6, 0xFF0000FF, -1},
        {6, 6, 2, 6, 0xFF0000FF, 0},
        {2, 6, 2, 2, 0xFF00FF00, 255},
    };
    // Each line leaves its second end point, which is the next line's first, so every corner is
    // drawn exactly once, by the line that starts there.
    MemImg_DrawLineList(image.get(), records, 4);
    Pixels outline = Row(2, 2, 5);
    for (int y = 2; y < 6; ++y) {
        outline.insert({6, y});
    }
    const Pixels bottom = Row(6, 3, 6);
    outline.insert(bottom.begin(), bottom.end());
    for (int y = 3; y <= 6; ++y) {
        outline.insert({2, y});
    }
    EXPECT_EQ(ChangedPixels(image.get(), 0), outline);
    // (2, 6) starts the fourth line and takes its green; (3, 6) is drawn by the third line.
    EXPECT_EQ(Get(image.get(), 2, 6), 0xFF00FF00u); // each record in its own colour
    EXPECT_EQ(Get(image.get(), 3, 6), 0xFF0000FFu);

    soft_test::FillBytes(image.get(), 0);
    // A count of zero or below draws nothing.
    MemImg_DrawLineList(image.get(), records, 0);
    MemImg_DrawLineList(image.get(), records, -1);
    EXPECT_TRUE(ChangedPixels(image.get(), 0).empty());
}

} // namespace
