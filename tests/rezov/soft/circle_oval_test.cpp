/*
 * Tests filled circles and ovals, both outlined and filled, by counting how often each pixel is
 * blended. BlendCounts draws in mode 2 at parameter 255 with colour 1 on a black 48 x 48 target,
 * so each blend adds one to the pixel's blue channel. A pixel drawn twice therefore reads 2 and
 * fails against the expected maps, whose counts are all 1. Expected maps are built from row spans,
 * centre offsets or half-widths, and Clip and Transposed derive clipped and mirrored versions. One
 * table checks blend rules and refused targets across the three shapes.
 */
#include "rezov/soft/circle_oval.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "soft_fixture.h"

namespace {

using soft_test::Get;
using soft_test::OwnedImage;
using soft_test::Set;

using Counts = std::map<std::pair<int, int>, int>;

// How often each pixel of a 48 x 48 target was blended: the shape drawn in
// mode 2 adding blue 1 onto black.
template <class Draw> Counts BlendCounts(Draw &&draw, IntRect area = {0, 0, 48, 48}) {
    // Colour type 1 gives 32-bit pixels, and zeroing the bytes starts every blue count at 0. area
    // is the draw area the shape is clipped to.
    OwnedImage target(48, 48, 1);
    soft_test::FillBytes(target.get(), 0);
    soft_test::ResetDrawState(area);
    MemImg_SetBlendMode(2, 255);
    draw(target.get());
    Counts counts;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Only pixels with non-zero blue are kept, so untouched pixels are absent from the map
            // rather than stored as 0.
            if (const uint32_t blue = Get(target.get(), x, y) & 0xFF) {
                counts[{x, y}] = static_cast<int>(blue);
            }
        }
    }
    return counts;
}

// Each pixel once: columns first..last of each listed row.
Counts Rows(std::initializer_list<std::tuple<int, int, int>> rows) {
    Counts counts;
    for (const auto &[y, first, last] : rows) {
        for (int x = first; x <= last; ++x) {
            counts[{x, y}] = 1;
        }
    }
    return counts;
}

// Keeps the entries inside the half-open area: left and top are included, right and bottom are
// excluded.
Counts Clip(const Counts &counts, IntRect area) {
    Counts clipped;
    for (const auto &[at, count] : counts) {
        if (at.first >= area.left && at.first < area.right && at.second >= area.top && at.second < area.bottom) {
            clipped[at] = count;
        }
    }
    return clipped;
}

// The one circle of the system: centre (16, 16), radius 10, 349 pixels.
const Counts &SystemCircle() {
    // The rows are symmetric about 16, and row 16 spans 6..26. The pixel count is 2 x (7 + 11 + 13
    // + 15 + 17) + 4 x 19 + 7 x 21 = 349.
    static const Counts circle =
        Rows({{6, 13, 19}, {26, 13, 19}, {7, 11, 21}, {25, 11, 21}, {8, 10, 22}, {24, 10, 22}, {9, 9, 23},
              {23, 9, 23}, {10, 8, 24},  {22, 8, 24}, {11, 7, 25},  {12, 7, 25}, {20, 7, 25},  {21, 7, 25},
              {13, 6, 26}, {14, 6, 26},  {15, 6, 26}, {16, 6, 26},  {17, 6, 26}, {18, 6, 26},  {19, 6, 26}});
    return circle;
}

// The colour 1 is the fifth argument, and each call must return 0.
auto Circle(int cx, int cy, int radius) {
    return [=](MEMIMG *target) { EXPECT_EQ(MemImg_FillFixedCircle(target, cx, cy, radius, 1, 1, 0, 0), 0); };
}
// fill 0 draws the outline and fill 1 the filled oval, both in colour 1.
auto Oval(int x, int y, int rx, int ry, int fill) {
    return [=](MEMIMG *target) { MemImg_DrawOval(target, x, y, rx, ry, 1, fill, 0, 0); };
}

TEST(FilledCircle, CoversThe349PixelsOfTheSystemCircleEachOnce) {
    ASSERT_EQ(SystemCircle().size(), 349u);
    EXPECT_EQ(BlendCounts(Circle(16, 16, 10)), SystemCircle());
}

TEST(FilledCircle, ClipsEachRowToTheDrawArea) {
    struct Case {
        IntRect area;
        size_t pixels;
    };
    // Area {0,0,26,26} drops column 26 and row 26, seven pixels each, so 349 - 14 = 335. Area
    // {0,17,40,40} keeps rows 17..26: 3 x 21 + 2 x 19 + 17 + 15 + 13 + 11 + 7 = 164.
    const Case cases[] = {
        {{0, 0, 27, 27}, 349}, {{0, 0, 26, 26}, 335},  {{26, 6, 27, 27}, 7},
        {{19, 0, 20, 40}, 21}, {{0, 17, 40, 40}, 164}, {{16, 16, 17, 17}, 1},
    };
    for (const Case &c : cases) {
        const Counts counts = BlendCounts(Circle(16, 16, 10), c.area);
        EXPECT_EQ(counts, Clip(SystemCircle(), c.area))
            << c.area.left << ", " << c.area.top << ", " << c.area.right << ", " << c.area.bottom;
        EXPECT_EQ(counts.size(), c.pixels);
    }
}

// Radius 1 blends the centre and its four neighbours, five pixels in all.
TEST(FilledCircle, RadiusOneIsAPlus) {
    EXPECT_EQ(BlendCounts(Circle(20, 20, 1)), Rows({{19, 20, 20}, {20, 19, 21}, {21, 20, 20}}));
}

TEST(FilledCircle, RadiusBeyondSixteenBitsStepsExactly) {
    // Only the rightmost columns of a circle of radius 100000 reach the image:
    // every row there spans to column 10.
    Counts expected;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x <= 10; ++x) {
            expected[{x, y}] = 1;
        }
    }
    // -99990 + 100000 = 10 is the rightmost column. Within 28 rows of y 20 the half-width falls
    // short of 100000 by less than 0.004, so every row still reaches column 10.
    EXPECT_EQ(BlendCounts(Circle(-99990, 20, 100000)), expected);
    // One that cannot reach the draw area returns at once.
    EXPECT_TRUE(BlendCounts(Circle(-2000000000, 20, 1000000000)).empty());
}

// Per-pixel rules, refusals and the result of the shapes, one case per row.
TEST(CircleAndOval, FollowTheBlendRulesAndRefuseWhatTheyCannotDraw) {
    struct Case {
        const char *what;
        int colorType, palette, alpha;
        int mode, param;
        uint32_t color;
        uint32_t target;
        uint32_t expected; // every covered pixel
    };
    // none marks cases where no pixel may change; otherwise every changed pixel must equal
    // expected.
    const uint32_t none = 0xFFFFFFFF;
    // Mode 4 at p 0 gives 255 * 128 / 256 = 127 (0x7F) per channel. Mode 1 at p 255 also replaces
    // the top byte 0xAB. Palette targets, 16-bit targets with alpha and colour type 2 are refused,
    // while a 32-bit target with alpha is drawn.
    const Case cases[] = {
        {"mode 1 p 255 writes the colour whole", 1, 0, 0, 1, 255, 0x12345678, 0xAB000000, 0x12345678},
        {"mode 1 p 0", 1, 0, 0, 1, 0, 0x12345678, 0xAB000000, none},
        {"mode 5", 1, 0, 0, 5, 128, 0x12345678, 0xAB000000, none},
        {"mode -1", 1, 0, 0, -1, 128, 0x12345678, 0xAB000000, none},
        {"mode 4 p 0 still multiplies", 1, 0, 0, 4, 0, 0x00808080, 0x00FFFFFF, 0x007F7F7F},
        {"mode 10 p 0 changes nothing", 1, 0, 0, 10, 0, 0x00808080, 0x00123456, none},
        {"16-bit mode 0", 0, 0, 0, 0, 0, 0xF81F, 0x0000, 0xF81F},
        {"32-bit target with alpha is drawn", 1, 0, 1, 0, 0, 0x12345678, 0x00000000, 0x12345678},
        {"palette target", 1, 1, 0, 0, 0, 0x12, 0x00, none},
        {"16-bit target with alpha", 0, 0, 1, 0, 0, 0xF81F, 0x0000, none},
        {"colour type 2", 2, 0, 0, 0, 0, 0x12, 0x00, none},
    };
    const std::vector<std::pair<std::string, std::function<void(MEMIMG *, uint32_t)>>> shapes = {
        {"circle", [](MEMIMG *t, uint32_t c) { EXPECT_EQ(MemImg_FillFixedCircle(t, 8, 8, 5, c, 1, 0, 0), 0); }},
        {"oval outline", [](MEMIMG *t, uint32_t c) { MemImg_DrawOval(t, 8, 8, 5, 3, c, 0, 0, 0); }},
        {"filled oval", [](MEMIMG *t, uint32_t c) { MemImg_DrawOval(t, 8, 8, 3, 5, c, 1, 0, 0); }},
    };
    for (const auto &[shape, draw] : shapes) {
        for (const Case &c : cases) {
            // The constructor receives the table's colour type, palette and alpha values after the
            // 16 x 16 size.
            OwnedImage target(16, 16, c.colorType, c.palette, c.alpha);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    Set(target.get(), x, y, c.target);
                }
            }
            soft_test::ResetDrawState({0, 0, 16, 16});
            MemImg_SetBlendMode(c.mode, c.param);
            draw(target.get(), c.color);
            // Pixels are compared with the fill value, so a rule that leaves every pixel
            // unchanged, such as mode 10 at p 0, counts as drawing nothing.
            const auto changed = soft_test::ChangedPixels(target.get(), c.target);
            if (c.expected == none) {
                EXPECT_TRUE(changed.empty()) << shape << ": " << c.what;
                continue;
            }
            EXPECT_FALSE(changed.empty()) << shape << ": " << c.what;
            for (const auto &[x, y] : changed) {
                ASSERT_EQ(Get(target.get(), x, y), c.expected) << shape << ": " << c.what;
            }
        }
    }
}

// Outline pixels as offsets from the centre: row offset -> column offsets.
Counts Outline(int cx, int cy, std::map<int, std::vector<int>> rows) {
    Counts counts;
    for (const auto &[dy, columns] : rows) {
        for (int dx : columns) {
            counts[{cx + dx, cy + dy}] = 1;
        }
    }
    return counts;
}

std::vector<int> Columns(int first, int last) {
    std::vector<int> run;
    for (int x = first; x <= last; ++x) {
        run.push_back(x);
    }
    return run;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(OvalOutline, PlotsEachPixelOfTheOutlineOnce) {
    struct Case {
        int rx, ry;
        std::map<int, std::vector<int>> rows;
    };
    const Case cases[] = {
        {3, 2, {{-2, Columns(-1, 1)}, {-1, {-3, -2, 2, 3}}, {0, {-3, 3}}, {1, {-3, -2, 2, 3}}, {2, Columns(-1, 1)}}},
        {2,
         3,
         {{-3, Columns(-1, 1)},
          {-2, {-1, 1}},
          {-1, {-2, 2}},
          {0, {-2, 2}},
          {1, {-2, 2}},
          {2, {-1, 1}},
          {3, Columns(-1, 1)}}},
        {1, 1, {{-1, {0}}, {0, {-1, 1}}, {1, {0}}}},
        {2, 2, {{-2, Columns(-1, 1)}, {-1, {-2, 2}}, {0, {-2, 2}}, {1, {-2, 2}}, {2, Columns(-1, 1)}}},
        {5,
         3,
         {{-3, Columns(-2, 2)},
          {-2, {-4, -3, 3, 4}},
          {-1, {-5, -4, 4, 5}},
          {0, {-5, 5}},
          {1, {-5, -4, 4, 5}},
          {2, {-4, -3, 3, 4}},
          {3, Columns(-2, 2)}}},
        {5, 1, {{-1, {0}}, {0, Join(Columns(-5, -1), Columns(1, 5))}, {1, {0}}}},
        {6,
         2,
         {{-2, Columns(-1, 1)},
          {-1, Join(Columns(-5, -2), Columns(2, 5))},
          {0, {-6, -5, 5, 6}},
          {1, Join(Columns(-5, -2), Columns(2, 5))},
          {2, Columns(-1, 1)}}},
        {1, 4, {{-4, {0}}, {-3, {0}}, {-2, {0}}, {-1, {0}}, {0, {-1, 1}}, {1, {0}}, {2, {0}}, {3, {0}}, {4, {0}}}},
    };
    // Pixel counts of the cases in order, which check the tables themselves: 3 x 2 gives 3 + 4 + 2
    // + 4 + 3 = 16.
    const size_t sizes[] = {16, 16, 4, 12, 28, 12, 26, 10};
    // Counts of 1 throughout mean no outline pixel is plotted twice, including the pixels on the
    // axes.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const Counts expected = Outline(20, 20, c.rows);
        EXPECT_EQ(expected.size(), sizes[i]);
        EXPECT_EQ(BlendCounts(Oval(20, 20, c.rx, c.ry, 0)), expected) << c.rx << " x " << c.ry;
        // A negative radius acts as its absolute value.
        EXPECT_EQ(BlendCounts(Oval(20, 20, -c.rx, c.ry, 0)), expected) << -c.rx << " x " << c.ry;
        EXPECT_EQ(BlendCounts(Oval(20, 20, c.rx, -c.ry, 0)), expected) << c.rx << " x " << -c.ry;
    }
}

TEST(OvalOutline, PixelsInTheLastRowAndColumnOfTheDrawAreaAreDrawn) {
    const IntRect area = {0, 0, 17, 17};
    // With right and bottom at 17, column 16 and row 16 are the last ones inside. From the 3 x 2
    // outline centred at (16, 16), only row offsets -2..0 fit: x 15 and 16 at y 14, x 13 and 14 at
    // y 15, and x 13 at y 16.
    const Counts wide = {{{15, 14}, 1}, {{16, 14}, 1}, {{13, 15}, 1}, {{14, 15}, 1}, {{13, 16}, 1}};
    const Counts tall = {{{15, 13}, 1}, {{16, 13}, 1}, {{15, 14}, 1}, {{14, 15}, 1}, {{14, 16}, 1}};
    EXPECT_EQ(BlendCounts(Oval(16, 16, 3, 2, 0), area), wide);
    EXPECT_EQ(BlendCounts(Oval(16, 16, 2, 3, 0), area), tall);
}

TEST(Oval, ZeroRadiusOrEmptyDrawAreaDrawsNothing) {
    for (int fill : {0, 1}) {
        EXPECT_TRUE(BlendCounts(Oval(20, 20, 0, 5, fill)).empty());
        EXPECT_TRUE(BlendCounts(Oval(20, 20, 5, 0, fill)).empty());
        // The three areas have zero width, a left edge past the right edge, and zero height, so
        // each one clips everything.
        EXPECT_TRUE(BlendCounts(Oval(20, 20, 5, 3, fill), {0, 0, 0, 0}).empty());
        EXPECT_TRUE(BlendCounts(Oval(20, 20, 5, 3, fill), {30, 0, 10, 40}).empty());
        EXPECT_TRUE(BlendCounts(Oval(20, 20, 5, 3, fill), {0, 0, 40, 0}).empty());
    }
}

// Filled rows as half-widths from the centre row outward.
Counts FilledFromHalfWidths(int cx, int cy, const std::vector<int> &halfWidths) {
    // Row i covers cx - halfWidths[i] to cx + halfWidths[i] at both cy + i and cy - i. For i 0
    // both are the centre row, so it is counted once.
    Counts counts;
    for (size_t i = 0; i < halfWidths.size(); ++i) {
        const int dy = static_cast<int>(i);
        for (int dx = -halfWidths[i]; dx <= halfWidths[i]; ++dx) {
            counts[{cx + dx, cy + dy}] = 1;
            counts[{cx + dx, cy - dy}] = 1;
        }
    }
    return counts;
}

// The same pixels mirrored in the diagonal through (cx, cy).
Counts Transposed(const Counts &counts, int cx, int cy) {
    // (cx + a, cy + b) maps to (cx + b, cy + a).
    Counts out;
    for (const auto &[at, count] : counts) {
        out[{cx + (at.second - cy), cy + (at.first - cx)}] = count;
    }
    return out;
}

TEST(FilledOval, FillsEachRowOnceWithItsSpan) {
    struct Case {
        int rx, ry;
        std::vector<int> halfWidths;
    };
    // Half-widths 3, 3, 1 give 7 + 2 x 7 + 2 x 3 = 27 pixels, which is checked below. The 10 x 10
    // row equals the system circle's spans.
    const Case cases[] = {
        {3, 2, {3, 3, 1}},
        {1, 1, {1, 0}},
        {4, 1, {4, 0}},
        {5, 2, {5, 4, 1}},
        {7, 4, {7, 7, 6, 5, 2}},
        {6, 6, {6, 6, 6, 5, 4, 3, 2}},
        {10, 10, {10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 3}},
    };
    for (const Case &c : cases) {
        const Counts wide = FilledFromHalfWidths(20, 20, c.halfWidths);
        EXPECT_EQ(BlendCounts(Oval(20, 20, c.rx, c.ry, 1)), wide) << c.rx << " x " << c.ry;
        EXPECT_EQ(BlendCounts(Oval(20, 20, -c.rx, c.ry, 1)), wide) << -c.rx << " x " << c.ry;
        // A tall oval is the wide one mirrored in the diagonal, its centre row blended once.
        EXPECT_EQ(BlendCounts(Oval(20, 20, c.ry, c.rx, 1)), Transposed(wide, 20, 20)) << c.ry << " x " << c.rx;
    }
    EXPECT_EQ(BlendCounts(Oval(20, 20, 3, 2, 1)).size(), 27u);
    // Column 20 from row 16 to row 24, with row 20 widened to columns 19..21: the transpose of the
    // 4 x 1 case.
    EXPECT_EQ(BlendCounts(Oval(20, 20, 1, 4, 1)), Rows({{16, 20, 20},
                                                        {17, 20, 20},
                                                        {18, 20, 20},
                                                        {19, 20, 20},
                                                        {20, 19, 21},
                                                        {21, 20, 20},
                                                        {22, 20, 20},
                                                        {23, 20, 20},
                                                        {24, 20, 20}}));
}

TEST(FilledOval, EqualRadiiCoverTheCircle) {
    EXPECT_EQ(BlendCounts(Oval(16, 16, 10, 10, 1)), SystemCircle());
    EXPECT_EQ(BlendCounts(Oval(16, 16, 1, 1, 1)), BlendCounts(Circle(16, 16, 1)));
}

TEST(FilledOval, SpansAreClampedToTheDrawArea) {
    // Rows 14, 15 and 16 of the 3 x 2 oval have their right ends cut at column 16, and rows 17 and
    // 18 lie outside the area.
    EXPECT_EQ(BlendCounts(Oval(16, 16, 3, 2, 1), {0, 0, 17, 17}), Rows({{14, 15, 16}, {15, 13, 16}, {16, 13, 16}}));
    // A span ending exactly on the area's left column, or starting on its right one.
    const Counts column20 = Rows({{19, 20, 20}, {20, 20, 20}, {21, 20, 20}});
    // Centred at x 17, rows 19..21 span columns 14..20, so only column 20 remains, while rows 18
    // and 22 span 16..18 and vanish. Centred at x 23, the spans start at column 20 and are cut at
    // 21.
    EXPECT_EQ(BlendCounts(Oval(17, 20, 3, 2, 1), {20, 0, 40, 40}), column20);
    EXPECT_EQ(BlendCounts(Oval(23, 20, 3, 2, 1), {0, 0, 21, 40}), column20);
    // A draw area one column wide gets one pixel in every row of the oval.
    EXPECT_EQ(BlendCounts(Oval(20, 20, 3, 5, 1), {20, 0, 21, 48}).size(), 11u);
}

TEST(Oval, RadiiWhoseSquareExceedsThirtyTwoBitsStepExactly) {
    // Only the rightmost columns of an oval of radii 50000 reach the image:
    // every row there ends at column 10, filled from the left edge or as one
    // outline pixel.
    Counts filled;
    Counts outline;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x <= 10; ++x) {
            filled[{x, y}] = 1;
        }
        outline[{10, y}] = 1;
    }
    // -49990 + 50000 = 10. 50000 squared is 2.5e9, above the largest signed 32-bit value, yet
    // every row within 28 of y 20 still reaches column 10.
    EXPECT_EQ(BlendCounts(Oval(-49990, 20, 50000, 50000, 1)), filled);
    EXPECT_EQ(BlendCounts(Oval(-49990, 20, 50000, 50000, 0)), outline);
    // Ovals that cannot reach the draw area return at once.
    EXPECT_TRUE(BlendCounts(Oval(-2000000000, 20, 1000000000, 3, 1)).empty());
    EXPECT_TRUE(BlendCounts(Oval(20, -2000000000, 3, 1000000000, 0)).empty());
}

} // namespace
