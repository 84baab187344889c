// Image and shape draws compared with the software renderer's frame: exact
// where both must agree to the bit, within 2 per channel for blended draws,
// and for scaled draws within 2 inside with a few differing pixels allowed
// along the outline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "parity_support.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/shape_draw.h"
#include "rezov/graphics/shape_geometry.h"

namespace {

using namespace parity;

// Point draws at whole positions: opaque copies and the clipped ones at the
// screen's edges are exact; blended draws in the modes the game uses, with
// bright colours and parameters, agree within 2 per channel. Subtraction
// (mode 3) is left out: the software renderer's subtracted amount on red and
// green falls up to 4 short of the exact product the device blends with.
TEST(D3D11ImageParity, PointDrawsMatchTheSoftwareFrame) {
    struct Case {
        int mode, param, x, y;
        uint32_t bright;
        bool faded;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {0, 255, 10, 10, 0xFFFFFF, false, 0},   {0, 255, -10, 60, 0xFFFFFF, false, 0},
        {0, 255, 300, 225, 0xFFFFFF, false, 0}, {0, 255, 60, 10, 0xFFFFFF, true, 2},
        {1, 128, 100, 10, 0xFFFFFF, false, 2},  {1, 200, 140, 10, 0xFFFFFF, true, 2},
        {1, 255, 180, 10, 0x80FF40, false, 2},  {2, 160, 10, 100, 0xFFFFFF, false, 2},
        {2, 255, 60, 100, 0xFFFFFF, true, 2},   {10, 255, 180, 100, 0xFFFFFF, false, 2},
        {10, 128, 220, 100, 0x808080, true, 2}, {11, 255, 10, 160, 0xFFFFFF, false, 2},
        {11, 200, 60, 160, 0xFFFFFF, true, 2},
    };
    std::vector<Region> regions;
    for (const Case &c : cases) {
        const int size = c.faded ? 24 : 32;
        const IntRect rect{std::max(0, c.x), std::max(0, c.y), std::min(kWidth, c.x + size),
                           std::min(kHeight, c.y + size)};
        regions.push_back({"mode " + std::to_string(c.mode) + " at " + std::to_string(c.x) + "," + std::to_string(c.y),
                           rect, c.tolerance, false});
    }
    Both(
        "point_draws",
        [&](DxHandleValue a, DxHandleValue b) {
            for (const Case &c : cases) {
                SetBlendModeParam(c.mode, c.param);
                SetDrawBrightRGB(static_cast<int>(c.bright >> 16), static_cast<int>(c.bright >> 8 & 0xFF),
                                 static_cast<int>(c.bright & 0xFF));
                EXPECT_EQ(DrawGraphAt(c.x, c.y, c.faded ? b : a, 1), 0);
            }
        },
        regions);
}

// Stretched draws, mirrored ones and one clipped by the draw area; the
// degenerate rectangle draws nothing.
TEST(D3D11ImageParity, StretchedDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"doubled", {10, 10, 74, 74}, 2, true},
        {"mirrored", {100, 10, 164, 42}, 2, true},
        {"mirrored both ways", {180, 10, 228, 58}, 2, true},
        {"clipped", {0, 100, 40, 180}, 2, true},
        {"blended", {200, 120, 248, 168}, 2, true},
        {"untouched", {260, 180, 320, 240}, 0, false},
    };
    Both(
        "stretched_draws",
        [](DxHandleValue a, DxHandleValue b) {
            EXPECT_EQ(DrawGraphStretched(10, 10, 74, 74, a, 1), 0);
            EXPECT_EQ(DrawGraphStretched(164, 10, 100, 42, a, 1), 0);
            EXPECT_EQ(DrawGraphStretched(228, 58, 180, 10, a, 1), 0);
            SetDrawClipArea(0, 100, 40, 180);
            EXPECT_EQ(DrawGraphStretched(-40, 100, 40, 180, a, 1), 0);
            SetDrawClipArea(0, 0, kWidth, kHeight);
            SetBlendModeParam(1, 160);
            EXPECT_EQ(DrawGraphStretched(200, 120, 248, 168, b, 1), 0);
            SetBlendModeParam(0, 255);
            DrawGraphStretched(270, 190, 270, 230, a, 1); // a zero width draws nothing
        },
        regions);
}

} // namespace

namespace {

using namespace parity;

// Boxes, frames (corners in either order) and straight lines both ways:
// exact in the opaque mode, within 2 when blended.
TEST(D3D11ShapeParity, BoxesFramesLinesAndTrianglesMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"filled boxes", {0, 0, 100, 60}, 0, false},     {"frames", {100, 0, 200, 60}, 0, false},
        {"straight lines", {200, 0, 320, 60}, 0, false}, {"slanted lines", {0, 60, 100, 130}, 0, false},
        {"triangles", {100, 60, 220, 130}, 0, false},    {"blended and tinted shapes", {0, 130, 320, 240}, 2, false},
    };
    AllThree(
        "shapes",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t red = GetScreenColor(255, 0, 0);
            const uint32_t white = GetScreenColor(255, 255, 255);
            const uint32_t olive = GetScreenColor(120, 130, 20);
            EXPECT_EQ(DrawColourBoxFilled(10, 10, 5, 20, red), 0);
            EXPECT_EQ(DrawColourBoxFilled(20, 5, 60, 50, olive), 0);
            EXPECT_EQ(DrawColourBoxFilled(-20, 40, 10, 80, white), 0);  // cut by the screen's left edge
            EXPECT_EQ(DrawColourBoxFilled(400, 10, 500, 20, white), 0); // wholly outside
            EXPECT_EQ(DrawColourBoxFrame(110, 10, 114, 14, white), 0);
            EXPECT_EQ(DrawColourBoxFrame(190, 50, 120, 20, red), 0);
            EXPECT_EQ(DrawColourLine(210, 5, 300, 5, white), 0);
            EXPECT_EQ(DrawColourLine(300, 10, 210, 10, red), 0);
            EXPECT_EQ(DrawColourLine(220, 15, 220, 55, white), 0);
            EXPECT_EQ(DrawColourLine(230, 55, 230, 15, red), 0);
            EXPECT_EQ(DrawColourLine(240, 20, 240, 20, red), 0); // one point draws nothing
            SetBlendModeParam(1, 128);
            EXPECT_EQ(DrawColourBoxFilled(10, 140, 120, 220, white), 0);
            SetBlendModeParam(2, 200);
            EXPECT_EQ(DrawColourBoxFilled(60, 150, 200, 230, olive), 0);
            SetBlendModeParam(0, 255);
            SetDrawBrightRGB(128, 200, 64);
            EXPECT_EQ(DrawColourBoxFilled(220, 140, 310, 230, white), 0);
            EXPECT_EQ(DrawColourBoxFrame(215, 135, 315, 235, red), 0);
        },
        regions);
}

} // namespace

namespace {

// The shape colour scales each channel by the vertex colour's and keeps its
// alpha, in either vertex byte order.
TEST(D3D11ShapeColour, ScalesByTheVertexColourInItsByteOrder) {
    const uint32_t savedColour = D3D11Device.drawColour;
    const int32_t savedOrder = DeviceCaps.vertexColourArgb;
    struct Case {
        int argb;
        uint32_t vertex;
        int red, green, blue;
        uint32_t expected;
    };
    const Case cases[] = {
        {1, 0xFF808080u, 255, 255, 255, 0xFF808080u}, {1, 0xFF808080u, 255, 0, 0, 0xFF800000u},
        {0, 0xFF808080u, 255, 0, 0, 0xFF000080u},     {1, 0x80FF4020u, 100, 200, 255, 0x80643220u},
        {0, 0x80FF4020u, 100, 200, 255, 0x80FF320Cu},
    };
    for (const Case &c : cases) {
        D3D11Device.drawColour = c.vertex;
        DeviceCaps.vertexColourArgb = c.argb;
        EXPECT_EQ(D3D11ShapeColour(GetScreenColor(c.red, c.green, c.blue)), c.expected)
            << std::hex << c.vertex << " " << c.argb;
    }
    D3D11Device.drawColour = savedColour;
    DeviceCaps.vertexColourArgb = savedOrder;
}

} // namespace

namespace {

using namespace parity;

// Rotated-draw entries at whole positions and angle 0: exact at scale 1,
// within 2 inside and a few differing pixels along the outline at scale 2.
// Turned pictures and scales like 1.5 are not compared here: the software
// renderer's fixed-point walk and the device's interpolation still pick a
// different texel for part of the picture.
TEST(D3D11ImageParity, RotatedDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"unrotated even", {24, 24, 56, 56}, 0, false},
        {"unrotated odd-free alpha", {88, 28, 112, 52}, 2, true},
        {"doubled", {178, 4, 242, 68}, 2, true},
    };
    Both(
        "rotated_draws",
        [](DxHandleValue a, DxHandleValue b) {
            EXPECT_EQ(DrawGraphRotated(40, 40, 1.0, 0.0, a), 0);
            EXPECT_EQ(DrawGraphRotated(100, 40, 1.0, 0.0, b), 0);
            EXPECT_EQ(DrawGraphRotated(210, 36, 2.0, 0.0, a), 0);
        },
        regions);
}

} // namespace

namespace {

using namespace parity;

struct Spans {
    std::map<int, std::vector<std::pair<int, int>>> rows;
    static void Add(void *self, int row, int left, int right) {
        static_cast<Spans *>(self)->rows[row].emplace_back(left, right);
    }
};

// The circle walk of radius 10 about (16, 16) covers rows 6..26, row 16 from
// x 6 to 26; the 30 x 5 oval's rows narrow as the ellipse does.
TEST(D3D11ShapeWalks, CircleAndOvalRows) {
    Spans circle;
    CircleSpans(16, 16, 10, Spans::Add, &circle);
    ASSERT_EQ(circle.rows.begin()->first, 6);
    ASSERT_EQ(circle.rows.rbegin()->first, 26);
    EXPECT_EQ(circle.rows.size(), 21u);
    EXPECT_EQ(circle.rows[16].front(), std::make_pair(6, 26));

    Spans oval;
    OvalWalk(0, 0, 30, 5, true, Spans::Add, nullptr, &oval);
    const int halfWidths[6] = {30, 29, 27, 24, 18, 2};
    ASSERT_EQ(oval.rows.size(), 11u);
    for (int row = -5; row <= 5; ++row) {
        const int half = halfWidths[std::abs(row)];
        ASSERT_FALSE(oval.rows[row].empty()) << row;
        EXPECT_EQ(oval.rows[row].front(), std::make_pair(-half, half)) << "row " << row;
    }
}

// Filled ovals, wide and tall, drawn on the device against the software frame.
TEST(D3D11ShapeParity, OvalsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"filled wide", {0, 0, 160, 120}, 0, false},
        {"filled tall", {160, 0, 320, 120}, 0, false},
    };
    AllThree(
        "ovals",
        [](DxHandleValue, DxHandleValue) {
            const uint32_t white = GetScreenColor(255, 255, 255);
            EXPECT_EQ(DrawColourOval(80, 60, 70, 30, white, 1), 0);
            EXPECT_EQ(DrawColourOval(240, 60, 20, 50, white, 1), 0);
        },
        regions);
}

} // namespace

namespace {

using namespace parity;

// Subtraction with full and partial strength, alpha, a tint and a stretch.
// The device takes away the software renderer's own amount (rounded down in
// its integer steps, red and green without their lowest bit); only the
// software's packed subtraction, which keeps the target's lowest bit of red
// and green, still differs by 1.
TEST(D3D11ImageParity, SubtractedDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"subtract 255", {10, 10, 42, 42}, 1, false},
        {"subtract 128", {60, 10, 92, 42}, 1, false},
        {"subtract alpha", {110, 10, 134, 34}, 1, false},
        {"subtract tinted", {160, 10, 192, 42}, 1, false},
        {"subtract tinted alpha", {210, 10, 234, 34}, 1, false},
        {"subtract stretched", {10, 60, 74, 124}, 1, true},
    };
    Both(
        "subtracted_draws",
        [](DxHandleValue a, DxHandleValue b) {
            SetBlendModeParam(3, 255);
            EXPECT_EQ(DrawGraphAt(10, 10, a, 1), 0);
            SetBlendModeParam(3, 128);
            EXPECT_EQ(DrawGraphAt(60, 10, a, 1), 0);
            SetBlendModeParam(3, 200);
            EXPECT_EQ(DrawGraphAt(110, 10, b, 1), 0);
            SetDrawBrightRGB(128, 255, 64);
            SetBlendModeParam(3, 255);
            EXPECT_EQ(DrawGraphAt(160, 10, a, 1), 0);
            SetDrawBrightRGB(200, 90, 255);
            SetBlendModeParam(3, 170);
            EXPECT_EQ(DrawGraphAt(210, 10, b, 1), 0);
            SetDrawBrightRGB(255, 255, 255);
            SetBlendModeParam(3, 140);
            EXPECT_EQ(DrawGraphStretched(10, 60, 74, 124, a, 1), 0);
        },
        regions);
}

// Turned pictures and fractional scales and positions: the device follows
// the software renderer's walk, so turned pictures pick the same texels and
// cover the same pixels.
TEST(D3D11ImageParity, TurnedAndScaledDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"turned", {10, 10, 70, 70}, 0, false},
        {"scaled 1.5", {80, 10, 140, 70}, 0, false},
        {"turned and scaled", {150, 0, 250, 90}, 0, false},
        {"fractional position", {260, 10, 310, 60}, 0, false},
        {"float form", {10, 100, 90, 180}, 0, false},
    };
    Both(
        "turned_draws",
        [](DxHandleValue a, DxHandleValue) {
            EXPECT_EQ(DrawGraphRotated(40, 40, 1.0, 0.5, a), 0);
            EXPECT_EQ(DrawGraphRotated(110, 40, 1.5, 0.0, a), 0);
            EXPECT_EQ(DrawGraphRotated(200, 45, 1.7, 2.2, a), 0);
            EXPECT_EQ(DrawGraphRotated(285.3f, 35.0f, 1.0, 0.0, a), 0);
            EXPECT_EQ(DrawGraphRotatedF(50.0f, 140.0f, 1.3f, 0.8f, a), 0);
            DrawGraphRotated(200, 200, 0.0, 0.3, a); // scale 0 draws nothing (-1 from the device, 0 in software)
        },
        regions);
}

} // namespace

namespace {

using namespace parity;

// Turned draws over a table of angles and scales, opaque, with alpha and
// blended, each in its own cell of the frame.
TEST(D3D11ImageParity, TurnedDrawsAtManyAnglesMatchTheSoftwareFrame) {
    struct Case {
        double angle, scale;
        bool faded;
        int mode, param;
    };
    const std::vector<Case> cases = {
        {0.3, 1.0, false, 0, 255},       {1.5707963, 1.0, false, 0, 255}, {3.1415926, 1.0, false, 0, 255},
        {-0.7, 1.0, false, 0, 255},      {2.2, 0.6, false, 0, 255},       {4.0, 1.3, false, 0, 255},
        {0.9, 1.7, false, 0, 255},       {-2.5, 1.0, true, 0, 255},       {1.1, 1.4, true, 0, 255},
        {0.4, 1.0, false, 1, 150},       {5.5, 1.2, true, 2, 200},        {0.01, 1.0, false, 0, 255},
        {6.2831853, 1.0, false, 0, 255}, {0.785398, 0.9, false, 0, 255},  {1.0, 1.0, false, 3, 255},
    };
    std::vector<Region> regions;
    for (size_t i = 0; i < cases.size(); ++i) {
        const int x = static_cast<int>(i % 5) * 64, y = static_cast<int>(i / 5) * 80;
        const Case &c = cases[i];
        regions.push_back({"angle " + std::to_string(c.angle) + " scale " + std::to_string(c.scale) + " mode " +
                               std::to_string(c.mode),
                           {x, y, x + 64, y + 80},
                           c.faded || c.mode != 0 ? 2 : 0,
                           false});
    }
    Both(
        "turned_table",
        [&](DxHandleValue a, DxHandleValue b) {
            for (size_t i = 0; i < cases.size(); ++i) {
                const Case &c = cases[i];
                SetBlendModeParam(c.mode, c.param);
                const int x = static_cast<int>(i % 5) * 64 + 32, y = static_cast<int>(i / 5) * 80 + 40;
                EXPECT_EQ(
                    DrawGraphRotated(static_cast<float>(x), static_cast<float>(y), c.scale, c.angle, c.faded ? b : a),
                    0);
            }
        },
        regions);
}

} // namespace

namespace {

using namespace parity;

// A small game frame: two layers of tiles (the second with alpha), sprites
// with alpha, turned pictures with and without blending, and a message
// window of a translucent box, its frame and a line of small pictures. Each
// draw agrees within 2; where translucent draws overlap, their roundings add
// up to 3.
TEST(D3D11ImageParity, GameFrameMatchesTheSoftwareFrame) {
    const std::vector<Region> regions = {{"game frame", {0, 0, kWidth, kHeight}, 3, false}};
    Both(
        "game_frame",
        [](DxHandleValue a, DxHandleValue b) {
            for (int y = 0; y < kHeight; y += 32) {
                for (int x = 0; x < kWidth; x += 32) {
                    EXPECT_EQ(DrawGraphAt(x, y, a, 1), 0);
                }
            }
            for (int y = 4; y < kHeight; y += 48) {
                for (int x = 4; x < kWidth; x += 48) {
                    EXPECT_EQ(DrawGraphAt(x, y, b, 1), 0);
                }
            }
            for (int i = 0; i < 20; ++i) {
                EXPECT_EQ(DrawGraphAt((i * 53) % 300, (i * 37) % 200, b, 1), 0);
            }
            for (int i = 0; i < 6; ++i) {
                SetBlendModeParam(i % 2 == 0 ? 0 : 1, 180);
                EXPECT_EQ(DrawGraphRotated(static_cast<float>(40 + i * 48), 60.0f, 1.0 + 0.1 * i, 0.4 * i + 0.2, a), 0);
            }
            SetBlendModeParam(1, 160);
            EXPECT_EQ(DrawColourBoxFilled(10, 170, 310, 232, GetScreenColor(0, 0, 40)), 0);
            SetBlendModeParam(0, 255);
            EXPECT_EQ(DrawColourBoxFrame(10, 170, 310, 232, GetScreenColor(255, 255, 255)), 0);
            for (int i = 0; i < 12; ++i) {
                EXPECT_EQ(DrawGraphStretched(20 + i * 24, 180, 36 + i * 24, 196, b, 1), 0);
            }
        },
        regions);
}

} // namespace

namespace {

using namespace parity;

// Rule transitions: a rule graph whose grey takes every value from 0 to 255
// cuts a picture at borders and ranges 0, 1, 64, 128 and 255 (a row per
// border, a pair of columns per range: plain, then blended at 180 and
// tinted), and the blend-graph draw of the screen transitions at (0, 0). Both
// devices follow the software renderer's border table within 2 per channel.
TEST(ImageParityThreeWays, RuleTransitionsMatchTheSoftwareFrameOnBothDevices) {
    static constexpr int kSteps[5] = {0, 1, 64, 128, 255};
    std::vector<Region> regions = {{"blend-graph draw", {0, 0, 32, 32}, 2, false},
                                   {"untouched", {0, 200, kWidth, kHeight}, 0, false}};
    for (int row = 0; row < 5; ++row) {
        regions.push_back(
            {"border " + std::to_string(kSteps[row]), {0, 40 + row * 32, kWidth, 72 + row * 32}, 2, false});
    }
    const Scene scene = [](DxHandleValue a, DxHandleValue) {
        ASSERT_EQ(SetBlendGraphCreation(1), 0);
        Image ruleImage(32, 32, [](int x, int y) {
            const uint32_t grey = static_cast<uint32_t>(x * 8 + y / 4);
            return 0xFF000000u | grey << 16 | grey << 8 | grey;
        });
        const DxHandleValue rule = CreateGraphFromBaseImage(ruleImage.get());
        SetBlendGraphCreation(0);
        ASSERT_GT(rule, 0);
        EXPECT_EQ(DrawGraphWithBlendGraph(a, rule, 100), 0);
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 10; ++column) {
                const bool blended = column % 2 == 1;
                EXPECT_EQ(SetBlendGraphBorder(rule, kSteps[row], kSteps[column / 2]), 0);
                SetBlendModeParam(blended ? 1 : 0, blended ? 180 : 255);
                SetDrawBrightRGB(255, blended ? 128 : 255, blended ? 64 : 255);
                EXPECT_EQ(DrawGraphAt(column * 32, 40 + row * 32, a, 0), 0);
            }
        }
        SetDrawBrightRGB(255, 255, 255);
        SetBlendModeParam(0, 255);
        EXPECT_EQ(SetBlendGraphBorder(-1, 0, 0), 0);
    };
    const std::vector<Frame> frames = AllThree("rule_transitions", scene, regions);
    // The rule really cut the pictures: at border 128 and range 0 the darkest
    // greys leave the background and the lightest show the picture.
    const Frame &soft = frames[0];
    ASSERT_EQ(soft.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(soft.At(1, 40 + 3 * 32 + 1), kBackground);
    EXPECT_NE(soft.At(30, 40 + 3 * 32 + 30), kBackground);
}

} // namespace
