// Slanted lines, triangles, outline ovals and the circle on Direct3D 11
// compared with the software renderer's frame.
#include <gtest/gtest.h>

#include <vector>

#include "parity_support.h"

namespace {

using namespace parity;

// Lines in all eight directions, steep and shallow, with odd and even lengths.
TEST(D3D11ShapeParity, SlantedLinesMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {{"slanted lines", {0, 0, 320, 240}, 0, false}};
    AllThree(
        "slanted_lines",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t white = GetScreenColor(255, 255, 255);
            const int cx = 80, cy = 80;
            const int ends[][2] = {{60, 7},   {60, 20},  {60, 30},  {41, 60},  {7, 60},    {-7, 60},
                                   {-30, 60}, {-60, 29}, {-60, 6},  {-60, -7}, {-61, -30}, {-20, -60},
                                   {-5, -60}, {6, -61},  {33, -60}, {60, -31}, {60, -8}};
            for (const auto &e : ends) {
                EXPECT_EQ(DrawColourLine(cx, cy, cx + e[0], cy + e[1], white), 0);
            }
            EXPECT_EQ(DrawColourLine(170, 10, 310, 70, GetScreenColor(255, 0, 0)), 0);
            EXPECT_EQ(DrawColourLine(310, 80, 170, 230, GetScreenColor(0, 255, 0)), 0);
            EXPECT_EQ(DrawColourLine(-40, 200, 100, 250, white), 0); // cut by the screen's edges
        },
        regions);
}

// Outlines and filled triangles (drawn as the software walk's rows) are
// exact, sides included.
TEST(D3D11ShapeParity, TrianglesMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"filled", {0, 0, 320, 120}, 0, false},
        {"outlines", {0, 120, 320, 240}, 0, false},
    };
    AllThree(
        "triangles",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t white = GetScreenColor(255, 255, 255);
            const uint32_t red = GetScreenColor(255, 0, 0);
            EXPECT_EQ(DrawColourTriangle(10, 10, 90, 30, 30, 100, white, 1), 0);
            EXPECT_EQ(DrawColourTriangle(110, 10, 130, 100, 190, 30, red, 1), 0);
            EXPECT_EQ(DrawColourTriangle(200, 20, 310, 20, 250, 110, white, 1), 0);
            EXPECT_EQ(DrawColourTriangle(250, 115, 318, 60, 300, 5, red, 1), 0);
            EXPECT_EQ(DrawColourTriangle(-30, 90, 60, 118, 5, 60, red, 1), 0);   // cut by the screen's left edge
            EXPECT_EQ(DrawColourTriangle(150, 40, 150, 40, 160, 40, red, 1), 0); // degenerate: nothing
            EXPECT_EQ(DrawColourTriangle(10, 130, 150, 150, 60, 230, white, 0), 0);
            EXPECT_EQ(DrawColourTriangle(170, 220, 310, 130, 200, 140, red, 0), 0);
        },
        regions);
}

// Oval outlines, wide and tall, the filled circle and a filled oval cut by the screen.
TEST(D3D11ShapeParity, OutlineOvalsAndTheCircleMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {{"ovals and circle", {0, 0, 320, 240}, 0, false}};
    AllThree(
        "outline_ovals",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t white = GetScreenColor(255, 255, 255);
            EXPECT_EQ(DrawColourCircle(GetScreenColor(255, 0, 0)), 0);
            EXPECT_EQ(DrawColourOval(110, 60, 60, 25, white, 0), 0);
            EXPECT_EQ(DrawColourOval(240, 70, 30, 60, white, 0), 0);
            EXPECT_EQ(DrawColourOval(60, 170, 7, 7, white, 0), 0);
            EXPECT_EQ(DrawColourOval(300, 200, 50, 30, white, 1), 0);
            EXPECT_EQ(DrawColourOval(150, 200, 0, 30, white, 1), 0); // a zero radius draws nothing
        },
        regions);
}

} // namespace

namespace {

using namespace parity;

// Coordinates far beyond the screen are cut to the draw area before they
// reach the batch and draw the pixels the software renderer draws.
TEST(D3D11ShapeParity, FarCoordinatesAreCutLikeTheSoftwareFrame) {
    const std::vector<Region> regions = {{"far shapes", {0, 0, 320, 240}, 0, false}};
    AllThree(
        "far_coordinates",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t white = GetScreenColor(255, 255, 255);
            const uint32_t red = GetScreenColor(255, 0, 0);
            EXPECT_EQ(DrawColourLine(-2000000000, 100, 2000000000, 100, white), 0);
            EXPECT_EQ(DrawColourLine(2000000000, 110, -2000000000, 110, red), 0);
            EXPECT_EQ(DrawColourLine(150, 2000000000, 150, -2000000000, red), 0);
            EXPECT_EQ(DrawColourLine(-1000000, -500000, 1000000, 500000, white), 0);
            EXPECT_EQ(DrawColourLine(10, 5000000, 10, 6000000, white), 0); // wholly below
            EXPECT_EQ(DrawColourBoxFrame(-2000000000, 20, 2000000000, 60, white), 0);
            EXPECT_EQ(DrawColourBoxFrame(200, -2000000000, 260, 2000000000, red), 0);
            EXPECT_EQ(DrawColourBoxFilled(-2000000000, 200, 2000000000, 210, red), 0);
        },
        regions);
}

} // namespace

namespace {

using namespace parity;

// Thick lines (drawn as the software walk's rows of its two triangles, the
// shared diagonal twice) are exact, blended ones within 2 per channel. Boxes,
// a triangle, and a tinted circle and thick line subtracted from the background agree
// within 1 per channel: the software's packed subtraction keeps the target's
// lowest bit of red and green.
TEST(D3D11ShapeParity, ThickLinesAndSubtractedShapesMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"thick lines", {0, 0, 205, 110}, 0, false},
        {"blended thick line", {205, 0, 320, 110}, 2, false},
        {"subtracted shapes", {0, 120, 320, 240}, 1, false},
    };
    AllThree(
        "thick_and_subtracted",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t white = GetScreenColor(255, 255, 255);
            const uint32_t red = GetScreenColor(255, 0, 0);
            EXPECT_EQ(DrawColourThickLine(10, 10, 120, 50, white, 6), 0);
            EXPECT_EQ(DrawColourThickLine(30, 100, 60, 15, red, 5), 0);
            EXPECT_EQ(DrawColourThickLine(150, 20, 150, 90, white, 4), 0); // even: two triangles
            EXPECT_EQ(DrawColourThickLine(195, 10, 165, 100, red, 9), 0);
            EXPECT_EQ(DrawColourThickLine(20, 20, 20, 20, red, 7), 0); // no length: nothing
            SetBlendModeParam(1, 128);
            EXPECT_EQ(DrawColourThickLine(215, 100, 310, 20, white, 7), 0);
            SetBlendModeParam(3, 255);
            EXPECT_EQ(DrawColourBoxFilled(10, 130, 70, 170, GetScreenColor(30, 60, 90)), 0);
            SetBlendModeParam(3, 128);
            EXPECT_EQ(DrawColourBoxFilled(80, 130, 140, 170, GetScreenColor(200, 40, 250)), 0);
            EXPECT_EQ(DrawColourTriangle(150, 130, 230, 150, 170, 230, GetScreenColor(20, 70, 100), 1), 0);
            SetBlendModeParam(3, 200);
            SetDrawBrightRGB(128, 255, 64);
            EXPECT_EQ(DrawColourOval(270, 180, 30, 30, GetScreenColor(35, 45, 101), 1), 0);
            EXPECT_EQ(DrawColourThickLine(10, 220, 130, 190, GetScreenColor(25, 77, 120), 8), 0);
            SetDrawBrightRGB(255, 255, 255);
            SetBlendModeParam(0, 255);
        },
        regions);
}

} // namespace
