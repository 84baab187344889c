// The drawing calls in software rendering, pixel by pixel on a small back
// screen, and their routing to a hardware back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "rezov/base/base_math.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/soft/image_transfer.h"
#include "rezov/window/library_start.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

// Colour the back screen is cleared to, so a pixel still equal to it was not drawn. The blend test
// also mixes toward it from channels 0x20, 0x30 and 0x40.
constexpr uint32_t kBackground = 0x203040;

// The colour a Pattern graph's texel shows on the screen, with the top byte dropped.
uint32_t Tex(int x, int y) {
    return Pattern(x, y) & 0xFFFFFF;
}

// Started graphics with the sine table filled for turned draws, the library marked started and the
// transfer colour key off. Each test begins on a 64 x 48 back screen cleared to kBackground.
class DrawCalls : public StartedGraphics {
protected:
    void SetUp() override {
        StartedGraphics::SetUp();
        InitSinTable();
        LibraryInitialised = 1;
        GraphDefaults.noTransferColourKey = 1;
        Clear();
    }
    void TearDown() override {
        LibraryInitialised = 0;
        StartedGraphics::TearDown();
    }
    static void Clear() { MemImg_FillRawRect(&SoftwareScreens.back, nullptr, kBackground); }
    static uint32_t At(int x, int y) { return Rgb(&SoftwareScreens.back, x, y); }
    // Every screen pixel equals want(x, y).
    static void ExpectScreen(const std::function<uint32_t(int, int)> &want, const char *name) {
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                ASSERT_EQ(At(x, y), want(x, y)) << name << " at " << x << "," << y;
            }
        }
    }
    DxHandleValue Graph(int w, int h, PixelFn pixel = Pattern) {
        Image image(w, h, pixel);
        return CreateGraphFromBaseImage(image.get());
    }
};

TEST_F(DrawCalls, GraphsLandOnTheirPixelsAtAPointAndMirrored) {
    const DxHandleValue g = Graph(5, 3);
    // Texel (0, 0) lands on (10, 20), and the 5 x 3 box covers x 10..14 and y 20..22.
    ASSERT_EQ(DrawGraphAt(10, 20, g, 0), 0);
    ExpectScreen(
        [](int x, int y) { return x >= 10 && x < 15 && y >= 20 && y < 23 ? Tex(x - 10, y - 20) : kBackground; },
        "at a point");
    struct Case {
        const char *name;
        int mirrorX, mirrorY;
        std::function<uint32_t(int, int)> texel; // texel shown at (dx, dy) of the 5 x 3 box
    };
    // Each case maps a box offset to the texel shown there. Mirroring in x reads 4 - dx, so dx 0
    // shows Tex(4, dy).
    const Case cases[] = {
        {"unmirrored", 0, 0, [](int dx, int dy) { return Tex(dx, dy); }},
        {"mirrored in x", 1, 0, [](int dx, int dy) { return Tex(4 - dx, dy); }},
        {"mirrored in y", 0, 1, [](int dx, int dy) { return Tex(dx, 2 - dy); }},
        {"mirrored both ways", 1, 1, [](int dx, int dy) { return Tex(4 - dx, 2 - dy); }},
    };
    for (const Case &c : cases) {
        Clear();
        ASSERT_EQ(DrawGraphFlipped(3, 4, g, 0, c.mirrorX, c.mirrorY), 0);
        ExpectScreen(
            [&](int x, int y) { return x >= 3 && x < 8 && y >= 4 && y < 7 ? c.texel(x - 3, y - 4) : kBackground; },
            c.name);
    }
    // Float positions are truncated; the transformed draw with scale 1 and no
    // angle puts the centre on the point.
    Clear();
    // 1.9 and 2.7 are truncated to 1 and 2, so texel (0, 0) lands on (1, 2).
    ASSERT_EQ(DrawGraphAtF(1.9f, 2.7f, g, 0), 0);
    EXPECT_EQ(At(1, 2), Tex(0, 0));
    Clear();
    // The centre (2, 1) of the 5 x 3 graph sits on (20, 10). Texel (0, 0) is therefore at (18, 9),
    // texel (4, 2) at (22, 11), and x = 23 lies past the right edge.
    ASSERT_EQ(DrawGraphTransformed(20.0, 10.0, 2.0, 1.0, 1.0, 1.0, 0.0, g), 0);
    EXPECT_EQ(At(18, 9), Tex(0, 0));
    EXPECT_EQ(At(22, 11), Tex(4, 2));
    EXPECT_EQ(At(23, 11), kBackground);
}

TEST_F(DrawCalls, StretchedAndRotatedDrawsMapTexels) {
    const DxHandleValue g = Graph(4, 4);
    ASSERT_EQ(DrawGraphStretched(8, 8, 16, 16, g, 0), 0);
    // Each texel becomes a 2 x 2 block, so screen (x, y) shows texel ((x - 8) / 2, (y - 8) / 2).
    ExpectScreen(
        [](int x, int y) { return x >= 8 && x < 16 && y >= 8 && y < 16 ? Tex((x - 8) / 2, (y - 8) / 2) : kBackground; },
        "doubled");
    Clear();
    // Centre (0, 0) at scale 2 puts texel 3 on pixels 36..37 from x = 30, so x = 38 is untouched.
    ASSERT_EQ(DrawGraphTransformed(30.0, 20.0, 0.0, 0.0, 2.0, 2.0, 0.0, g), 0);
    EXPECT_EQ(At(30, 20), Tex(0, 0));
    EXPECT_EQ(At(37, 27), Tex(3, 3));
    EXPECT_EQ(At(38, 27), kBackground);
    // The float form takes the same road; turned and scaled, it becomes a quad
    // around the point.
    Clear();
    ASSERT_EQ(DrawGraphTransformedF(30.0f, 20.0f, 0.0f, 0.0f, 2.0f, 2.0f, 0.0f, g), 0);
    EXPECT_EQ(At(37, 27), Tex(3, 3));
    Clear();
    // Centred at texel (2, 2) with scale 2, every corner lies within about 5.7 pixels of (30, 20),
    // whatever the angle. That leaves (45, 20) untouched.
    ASSERT_EQ(DrawGraphTransformedF(30.0f, 20.0f, 2.0f, 2.0f, 2.0f, 2.0f, 0.4f, g), 0);
    EXPECT_NE(At(30, 20), kBackground);
    EXPECT_EQ(At(45, 20), kBackground);
    // Turned by nothing at scale 1 about its centre pixel.
    Clear();
    // The centre of a 4-wide graph is texel 2, so the graph starts at 20 - 2 = 18 on both axes.
    ASSERT_EQ(DrawGraphRotated(20.0f, 20.0f, 1.0, 0.0, g), 0);
    ExpectScreen(
        [](int x, int y) { return x >= 18 && x < 22 && y >= 18 && y < 22 ? Tex(x - 18, y - 18) : kBackground; },
        "rotated by 0");
    // A quarter turn clockwise: the top row becomes the right column.
    Clear();
    ASSERT_EQ(DrawGraphRotatedF(20.0f, 20.0f, 1.0f, static_cast<float>(M_PI / 2), g), 0);
    // Texel (tx, ty) lands on (22 - ty, 18 + tx). For example, (0, 3) goes to (19, 18) and (3, 0)
    // to (22, 21).
    EXPECT_EQ(At(22, 18), Tex(0, 0));
    EXPECT_EQ(At(19, 18), Tex(0, 3));
    EXPECT_EQ(At(22, 21), Tex(3, 0));
    EXPECT_EQ(At(18, 18), kBackground);
}

TEST_F(DrawCalls, ColourKeyAndAlphaTransparency) {
    GraphDefaults.noTransferColourKey = 0;
    SetTransparentColour(255, 0, 255);
    // The even pixels are magenta, the transparent colour. They are skipped when drawn with the
    // transparent flag 1 and drawn as magenta with flag 0.
    Image keyed(4, 1, [](int x, int) { return x % 2 == 0 ? 0xFFFF00FFu : 0xFF00FF00u; });
    const DxHandleValue g = CreateGraphFromBaseImage(keyed.get());
    ASSERT_EQ(DrawGraphAt(0, 0, g, 1), 0);
    EXPECT_EQ(At(0, 0), kBackground);
    EXPECT_EQ(At(1, 0), 0x00FF00u);
    ASSERT_EQ(DrawGraphAt(0, 1, g, 0), 0);
    EXPECT_EQ(At(0, 1), 0xFF00FFu);

    // The final true gives the image an alpha channel. The alpha 0 pixel is skipped with the flag
    // on, and the opaque one lands white.
    Image halfAlpha(
        2, 1, [](int x, int) { return x == 0 ? 0x00FFFFFFu : 0xFFFFFFFFu; }, true);
    const DxHandleValue a = CreateGraphFromBaseImage(halfAlpha.get());
    ASSERT_EQ(DrawGraphAt(5, 5, a, 1), 0);
    EXPECT_EQ(At(5, 5), kBackground);
    EXPECT_EQ(At(6, 5), 0xFFFFFFu);
}

TEST_F(DrawCalls, BlendModesReachTheSoftwareRenderer) {
    const DxHandleValue white = Graph(2, 2, [](int, int) { return 0xFFFFFFFFu; });
    SetBlendModeParam(1, 128);
    ASSERT_EQ(DrawGraphAt(0, 0, white, 0), 0);
    // Half way from 0x20 0x30 0x40 to 0xFF.
    const uint32_t mixed = At(0, 0);
    // Red is expected near (0x20 + 0xFF) / 2 = 0x8F and blue near (0x40 + 0xFF) / 2 = 0x9F. The
    // tolerance of 2 allows for rounding.
    EXPECT_NEAR(static_cast<int>(mixed >> 16), (0x20 + 0xFF) / 2, 2);
    EXPECT_NEAR(static_cast<int>(mixed & 0xFF), (0x40 + 0xFF) / 2, 2);
    SetBlendModeParam(0, 0);
    // With no blending, a red bright multiplies the white graph to pure red.
    SetDrawBrightRGB(255, 0, 0);
    ASSERT_EQ(DrawGraphAt(4, 0, white, 0), 0);
    EXPECT_EQ(At(4, 0), 0xFF0000u);
}

TEST_F(DrawCalls, ShapesInOneColour) {
    // The colour value of the 32-bit screen; its top byte is not shown.
    const uint32_t value = GetScreenColor(250, 10, 20);
    const uint32_t c = 0xFA0A14u;
    ASSERT_EQ(value & 0xFFFFFF, c);
    // A vertical line of odd thickness is a box centred on it.
    ASSERT_EQ(DrawColourLine(10, 10, 10, 40, value, 3), 0);
    ExpectScreen([&](int x, int y) { return x >= 9 && x < 12 && y >= 10 && y < 40 ? c : kBackground; }, "thick line");
    Clear();
    // The end point (6, 3) is not drawn, so the line covers x 2..5.
    ASSERT_EQ(DrawColourLine(2, 3, 6, 3, value, 1), 0);
    ExpectScreen([&](int x, int y) { return y == 3 && x >= 2 && x < 6 ? c : kBackground; }, "one-pixel line");
    Clear();
    // Fill 0 draws only the frame. Right and bottom are exclusive, so the edges are at x 4 and 9
    // and at y 4 and 7.
    ASSERT_EQ(DrawColourBox(4, 4, 10, 8, value, 0), 0);
    ExpectScreen(
        [&](int x, int y) {
            const bool inside = x >= 4 && x < 10 && y >= 4 && y < 8;
            const bool edge = x == 4 || x == 9 || y == 4 || y == 7;
            return inside && edge ? c : kBackground;
        },
        "box frame");
    Clear();
    // Corners given in reverse order still fill the same 4..9 x 4..7 area.
    ASSERT_EQ(DrawColourBox(10, 8, 4, 4, value, 1), 0);
    ExpectScreen([&](int x, int y) { return x >= 4 && x < 10 && y >= 4 && y < 8 ? c : kBackground; }, "filled box");
    Clear();
    // A zero radius draws nothing but still reports success.
    EXPECT_EQ(DrawColourOval(20, 20, 0, 5, value, 1), 0);
    ExpectScreen([](int, int) { return kBackground; }, "oval of radius 0");
    // Radius 6 across and 3 down reaches (14, 20) and (20, 17), but not (13, 20) or (20, 15).
    ASSERT_EQ(DrawColourOval(20, 20, 6, 3, value, 1), 0);
    EXPECT_EQ(At(20, 20), c);
    EXPECT_EQ(At(14, 20), c);
    EXPECT_EQ(At(20, 17), c);
    EXPECT_EQ(At(13, 20), kBackground);
    EXPECT_EQ(At(20, 15), kBackground);
    Clear();
    // The test expects the circle to cover (16, 16) and (16, 7), but not (16, 5) or (28, 16).
    ASSERT_EQ(DrawColourCircle(value), 0);
    EXPECT_EQ(At(16, 16), c);
    EXPECT_EQ(At(16, 7), c);
    EXPECT_EQ(At(16, 5), kBackground);
    EXPECT_EQ(At(28, 16), kBackground);
    Clear();
    // Filled: (1, 1) is inside, and (9, 9) lies beyond the hypotenuse.
    ASSERT_EQ(DrawColourTriangle(0, 0, 10, 0, 0, 10, value, 1), 0);
    EXPECT_EQ(At(1, 1), c);
    EXPECT_EQ(At(9, 9), kBackground);
    Clear();
    // Outline only: the edge points (5, 0) and (0, 5) are drawn, the interior (2, 2) is not.
    ASSERT_EQ(DrawColourTriangle(0, 0, 10, 0, 0, 10, value, 0), 0);
    EXPECT_EQ(At(5, 0), c);
    EXPECT_EQ(At(0, 5), c);
    EXPECT_EQ(At(2, 2), kBackground);
    // A diagonal thick line is two filled triangles around the centre line.
    Clear();
    // (20, 20) lies on the centre line. (30, 10) is about 14 pixels from it, well outside a
    // 4-pixel width.
    ASSERT_EQ(DrawColourLine(10, 10, 30, 30, value, 4), 0);
    EXPECT_EQ(At(20, 20), c);
    EXPECT_EQ(At(30, 10), kBackground);
}

TEST_F(DrawCalls, AnEmptyDrawAreaStopsEveryCallButThreeBeforeItDraws) {
    const DxHandleValue g = Graph(4, 4);
    // Left and right are both 5, so the area has zero width. Every call below returns 0 yet leaves
    // the screen untouched.
    SetDrawClipArea(5, 5, 5, 30);
    const uint32_t c = 0xFFFFFF;
    const std::vector<std::pair<const char *, std::function<int()>>> calls = {
        {"line", [&] { return DrawColourLine(0, 0, 40, 40, c); }},
        {"box", [&] { return DrawColourBox(0, 0, 40, 40, c, 1); }},
        {"oval", [&] { return DrawColourOval(20, 20, 5, 5, c, 1); }},
        {"triangle", [&] { return DrawColourTriangle(0, 0, 40, 0, 0, 40, c, 1); }},
        {"circle", [&] { return DrawColourCircle(c); }},
        {"graph", [&] { return DrawGraphAt(5, 5, g, 0); }},
        {"stretched", [&] { return DrawGraphStretched(0, 0, 40, 40, g, 0); }},
        {"rotated", [&] { return DrawGraphRotated(20, 20, 2.0, 0.5, g); }},
        {"quad", [&] { return DrawGraphQuad(0, 0, 40, 0, 0, 40, 40, 40, g); }},
        {"part", [&] { return DrawGraphPart(5, 5, 0, 0, 4, 4, g, 0); }},
    };
    for (const auto &[name, call] : calls) {
        EXPECT_EQ(call(), 0) << name;
    }
    ExpectScreen([](int, int) { return kBackground; }, "empty area");
}

TEST_F(DrawCalls, BadHandlesAndUnstartedLibrariesAreRefused) {
    EXPECT_EQ(DrawGraphAt(0, 0, 12345, 0), -1);
    EXPECT_EQ(DrawGraphStretched(0, 0, 4, 4, 12345, 0), -1);
    // A part of zero width is refused with -1, not drawn as nothing.
    EXPECT_EQ(DrawGraphPart(0, 0, 0, 0, 0, 4, Graph(4, 4), 0), -1);
    LibraryInitialised = 0;
    // A valid graph is still refused once the library is marked not started.
    EXPECT_EQ(DrawGraphAt(0, 0, Graph(4, 4), 0), -1);
}

TEST_F(DrawCalls, ABlendGraphSmallerThanTheGraphRefusesTheDraw) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.blendGraph = 1;
    // The 8 x 8 rule graph is made the draw's blend graph. A 16 x 8 graph, wider than the rule, is
    // refused, while 8 x 8 draws.
    const DxHandleValue rule = CreateGraphWithParams(params, 8, 8, 0, 0);
    ASSERT_GT(rule, 0);
    SetBlendGraphBorder(rule, 128, 64);
    EXPECT_EQ(DrawGraphAt(0, 0, Graph(16, 8), 0), -1);
    EXPECT_EQ(DrawGraphAt(0, 0, Graph(8, 8), 0), 0);
}

TEST_F(DrawCalls, BlendGraphTransitionsRestoreTheDrawState) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.blendGraph = 1;
    const DxHandleValue rule = CreateGraphWithParams(params, 64, 48, 0, 0);
    GraphHandleData *data = GetGraphHandleData(rule);
    // Dark on the left half, bright on the right.
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Rule pixels are one byte each, indexed by x from the row start.
            data->view.Pixels[y * data->view.Base->Pitch + x] = x < 32 ? 0 : 255;
        }
    }
    const DxHandleValue white = Graph(64, 48, [](int, int) { return 0xFFFFFFFFu; });
    // With border 128 the dark and bright halves give different results. Afterwards both
    // blend-graph fields are back at their resting values.
    ASSERT_EQ(DrawGraphWithBlendGraph(white, rule, 128), 0);
    EXPECT_NE(At(5, 5), At(60, 5)); // one half shows the graph, the other does not yet
    EXPECT_EQ(DrawSettings.blendGraph, -1);
    EXPECT_EQ(DrawSettings.softBlendGraph, nullptr);
}

TEST_F(DrawCalls, PartsDrawOnlyTheirRectangle) {
    const DxHandleValue g = Graph(8, 8);
    IntRect before{};
    GetDrawClipArea(&before);
    ASSERT_EQ(DrawGraphPart(10, 10, 2, 3, 4, 2, g, 0), 0);
    // Source (2, 3) of size 4 x 2 drawn at (10, 10): screen (x, y) shows Tex(x - 10 + 2, y - 10 +
    // 3), which is Tex(x - 8, y - 7).
    ExpectScreen([](int x, int y) { return x >= 10 && x < 14 && y >= 10 && y < 12 ? Tex(x - 8, y - 7) : kBackground; },
                 "part");
    IntRect after{};
    GetDrawClipArea(&after);
    // The part draw leaves the clip area as it was, both in the settings and in the software
    // renderer.
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(MemImgDrawState.DrawArea.right, before.right);
    Clear();
    ASSERT_EQ(DrawGraphPartF(2, 3, 20.5f, 30.0f, 4, 2, g), 0);
    // The destination 20.5 is truncated to 20, and source (2, 3) lands there.
    EXPECT_EQ(At(20, 30), Tex(2, 3));
    EXPECT_EQ(At(23, 31), Tex(5, 4));
    EXPECT_EQ(At(24, 31), kBackground);
    Clear();
    ASSERT_EQ(DrawGraphPartStretchedF(0, 0, 8, 4, 2, 2, 4, 2, g), 0);
    // Source (2, 2) of size 4 x 2 is stretched onto 8 x 4, so (7, 3) shows Tex(2 + 7 / 2, 2 + 3 /
    // 2), which is Tex(5, 3).
    EXPECT_EQ(At(0, 0), Tex(2, 2));
    EXPECT_EQ(At(7, 3), Tex(5, 3));
    // Only g is left, so the temporary part handles were deleted.
    EXPECT_EQ(GetGraphHandleCount(), 1); // the temporary parts are gone
}

TEST_F(DrawCalls, TiledDrawsRepeatTheGraphInsideTheRectangle) {
    const DxHandleValue g = Graph(4, 4);
    ASSERT_EQ(DrawGraphTiled(0, 0, 16, 8, 0, 0, 1.0, 0.0, g), 0);
    // Seven tiles across from the centre: the first starts 14 pixels left of it.
    ExpectScreen([](int x, int y) { return x < 16 && y < 8 ? Tex((x + 2) % 4, (y + 2) % 4) : kBackground; }, "tiled");
    IntRect area{};
    GetDrawClipArea(&area);
    // After tiling, the clip area is back to the full 64 x 48.
    EXPECT_EQ(area.right, 64);
    EXPECT_EQ(area.bottom, 48);

    // Nothing for an empty rectangle or a scale of 0 or below, area untouched.
    Clear();
    SetDrawClipArea(1, 2, 30, 40);
    // A zero-width rectangle, scale 0 and scale -2 all return 0, draw nothing and leave the area
    // at 1, 2, 30, 40.
    EXPECT_EQ(DrawGraphTiled(5, 0, 5, 20, 0, 0, 1.0, 0.0, g), 0);
    EXPECT_EQ(DrawGraphTiled(0, 0, 20, 20, 0, 0, 0.0, 0.0, g), 0);
    EXPECT_EQ(DrawGraphTiled(0, 0, 20, 20, 0, 0, -2.0, 0.0, g), 0);
    GetDrawClipArea(&area);
    EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{1, 2, 30, 40}));
    ExpectScreen([](int, int) { return kBackground; }, "no tiles");
    // Rotated tiles cover the rectangle too.
    ASSERT_EQ(DrawGraphTiled(0, 0, 20, 20, 1, 1, 2.0, 0.3, g), 0);
    EXPECT_NE(At(10, 10), kBackground);
    // (25, 10) is inside the clip area but outside the 20 x 20 rectangle, so the tiles stop at the
    // rectangle.
    EXPECT_EQ(At(25, 10), kBackground);
}

TEST_F(DrawCalls, TheSoftwareRendererHasNoQuadListOrVertexDraw) {
    const DxHandleValue g = Graph(4, 4);
    const GraphCorner corners[4] = {{0, 0, 0, 0}, {4, 0, 1, 0}, {0, 4, 0, 1}, {4, 4, 1, 1}};
    const GraphPolygon polygon = {1, corners, g, 0};
    // In software the polygon and vertex draws return 0 and draw nothing. Handle -5 is accepted,
    // while 12345 is refused with -1.
    EXPECT_EQ(DrawGraphPolygon(&polygon), 0);
    Vertex2D vertices[4] = {};
    EXPECT_EQ(DrawVertexQuad2D(vertices, g), 0);
    EXPECT_EQ(DrawVertexQuad2D(vertices, -5), 0);
    EXPECT_EQ(DrawVertexQuad2D(vertices, 12345), -1);
    ExpectScreen([](int, int) { return kBackground; }, "nothing drawn");
}

TEST_F(DrawCalls, QuadsMapTheGraphOntoTheirCorners) {
    const DxHandleValue g = Graph(4, 4);
    // Four texels spread over 8 pixels, so (16, 16) shows texel (6 / 2, 6 / 2), which is (3, 3).
    ASSERT_EQ(DrawGraphQuad(10, 10, 18, 10, 10, 18, 18, 18, g), 0);
    EXPECT_EQ(At(10, 10), Tex(0, 0));
    EXPECT_EQ(At(16, 16), Tex(3, 3));
    EXPECT_EQ(At(11, 16), Tex(0, 3));
    EXPECT_EQ(At(9, 10), kBackground);
    EXPECT_EQ(At(20, 10), kBackground);
}

TEST(TableSinCos, ReadsTheTableWithinTenRadiansAndComputesBeyond) {
    InitSinTable();
    // Angles both inside and beyond ±10 radians must agree with std::sin and std::cos to within
    // 2e-4.
    for (float angle : {0.0f, 0.5f, -1.25f, 3.0f, 9.9f, 10.5f, -20.0f}) {
        float s = 0, c = 0;
        TableSinCos(angle, &s, &c);
        EXPECT_NEAR(s, std::sin(angle), 2e-4) << angle;
        EXPECT_NEAR(c, std::cos(angle), 2e-4) << angle;
    }
    float s = 1, c = 0;
    TableSinCos(0.0f, &s, &c);
    // Exact equality shows angle 0 is read from the table: sine from entry 0 and cosine from entry
    // 16384.
    EXPECT_EQ(s, SinTable[0]);
    EXPECT_EQ(c, SinTable[16384]);
}

// A back end that records the draws it is given.
struct DrawRecorder {
    // Inline statics so the captureless back end lambdas can record into them.
    static inline std::vector<std::string> calls;
    static inline std::vector<float> lastQuad;
    static inline std::vector<Vertex2D> vertices;
};

// Registers the member back end in the D3D11 slot and marks hardware in use. The back end is a
// member, so TearDown deletes all graphs and unregisters it before the fixture is destroyed.
class HardwareDraws : public DrawCalls {
protected:
    GraphicsBackend backend{};
    void SetUp() override {
        DrawCalls::SetUp();
        DrawRecorder::calls.clear();
        backend.DrawImage = [](int, int, float, float, GraphHandleData *, GraphHandleData *, int, int) {
            DrawRecorder::calls.push_back("DrawImage");
            return 0;
        };
        backend.FillBox = [](int, int, int, int, uint32_t) {
            // Records the blend mode in force at each fill, so tests can see the mode the
            // emulation sets.
            DrawRecorder::calls.push_back("FillBox mode " + std::to_string(DrawSettings.blendMode));
            return 0;
        };
        backend.DrawImageQuad = [](const float corners[8], GraphHandleData *, GraphHandleData *, int) {
            DrawRecorder::lastQuad.assign(corners, corners + 8);
            DrawRecorder::calls.push_back("DrawImageQuad");
            return 0;
        };
        backend.DrawPrimitive2D = [](const void *vertices, int count, int, GraphHandleData *, int) {
            const auto *v = static_cast<const Vertex2D *>(vertices);
            DrawRecorder::vertices.assign(v, v + count);
            return 0;
        };
        backend.ApplyProjectionMatrix = [] {
            DrawRecorder::calls.push_back("Projection2D");
            return 0;
        };
        backend.CreateGraphTexture = [](GraphOriginal *, int) { return 0; };
        backend.BltImageToTexture = [](const TransferRect *, int, int, GraphHandleData *, const BaseImage *,
                                       const BaseImage *, int, int) { return 0; };
        RegisterGraphicsBackend(kGraphicsApiD3D11, &backend);
        GraphicsApiCode = kGraphicsApiD3D11;
        DeviceCaps.hardwareInUse = 1;
        DeviceCaps.maxTextureSize = 1024;
    }
    void TearDown() override {
        DeleteAllGraphs();
        DeviceCaps.hardwareInUse = 0;
        GraphicsApiCode = kGraphicsApiSoftware;
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        DrawCalls::TearDown();
    }
};

// Without device blend operations, subtract mode 3 becomes projection, fill, image draw, fill.
// Mode 3 and param 100 are back afterwards. Setting projection2D to 0 makes the projection step
// show in the record.
TEST_F(HardwareDraws, SubtractIsEmulatedWithoutDeviceBlendOperations) {
    const DxHandleValue g = Graph(4, 4);
    ASSERT_EQ(GetGraphHandleData(g)->image->format.texture, 1);
    SetBlendModeParam(3, 100);
    DrawRecorder::calls.clear();
    DrawSettings.projection2D = 0;
    ASSERT_EQ(DrawGraphAt(1, 2, g, 1), 0);
    const std::vector<std::string> expected = {"Projection2D", "FillBox mode 3", "DrawImage", "FillBox mode 3"};
    EXPECT_EQ(DrawRecorder::calls, expected);
    EXPECT_EQ(DrawSettings.blendMode, 3);
    EXPECT_EQ(DrawSettings.blendParam, 100);

    // Once the device reports blend operations, the image is drawn directly.
    DeviceCaps.blendOperation = 1;
    DrawRecorder::calls.clear();
    ASSERT_EQ(DrawGraphAt(1, 2, g, 1), 0);
    EXPECT_EQ(DrawRecorder::calls, std::vector<std::string>{"DrawImage"});
}

TEST_F(HardwareDraws, RotatedTilesStepAlongTheTileSidesInEveryBackEnd) {
    // A non-square graph shows whether each tile side uses its own length.
    const DxHandleValue g = Graph(8, 2); // not square
    const double angle = 0.5;
    ASSERT_EQ(DrawGraphTiled(0, 0, 10, 10, 0, 0, 1.0, angle, g), 0);
    ASSERT_EQ(DrawRecorder::lastQuad.size(), 8u);
    const std::vector<float> &q = DrawRecorder::lastQuad;
    // Top side along the width, left side along the height, at right angles.
    EXPECT_NEAR(q[2] - q[0], 8 * std::cos(angle), 1e-4);
    EXPECT_NEAR(q[3] - q[1], 8 * std::sin(angle), 1e-4);
    EXPECT_NEAR(q[4] - q[0], -2 * std::sin(angle), 1e-4);
    EXPECT_NEAR(q[5] - q[1], 2 * std::cos(angle), 1e-4);
}

TEST_F(HardwareDraws, FillingPartOfARenderTargetDrawsABoxIntoIt) {
    const DxHandleValue target = CreateDrawableGraph(16, 8, 1);
    ASSERT_GT(target, 0);
    SetBlendModeParam(1, 77);
    DrawRecorder::calls.clear();
    // The back end sees a fill in mode 14 while the render target is filled. Afterwards the draw
    // target and the blend mode 1 at 77 are restored.
    ASSERT_EQ(FillGraphArea(target, 10, 8, 1, 2, 3, 40), 0);
    EXPECT_NE(std::find(DrawRecorder::calls.begin(), DrawRecorder::calls.end(), "FillBox mode 14"),
              DrawRecorder::calls.end());
    // The screen state is back as it was.
    EXPECT_EQ(GetDrawTarget(), kFrontScreen);
    EXPECT_EQ(DrawSettings.blendMode, 1);
    EXPECT_EQ(DrawSettings.blendParam, 77);
}

TEST_F(HardwareDraws, VertexColoursAreModulatedByBrightAndBlendParameter) {
    Vertex2D vertices[4] = {};
    for (Vertex2D &v : vertices) {
        v.red = 200;
        v.green = 100;
        v.blue = 255;
        v.alpha = 255;
    }
    ASSERT_EQ(DrawVertexQuad2D(vertices, -5), 0);
    ASSERT_EQ(DrawRecorder::vertices.size(), 4u);
    // Handle -5 is accepted by the hardware path too, and white bright with no blending leaves the
    // colours as given.
    EXPECT_EQ(DrawRecorder::vertices[0].red, 200); // white bright, no blending: unchanged
    SetDrawBrightRGB(128, 255, 0);
    SetBlendModeParam(1, 128);
    ASSERT_EQ(DrawVertexQuad2D(vertices, -5), 0);
    const Vertex2D &v = DrawRecorder::vertices[3];
    // Red bright 128 gives 200 * 128 / 255 = 100. Green bright 255 keeps 100, blue bright 0 gives
    // 0, and blend param 128 scales alpha 255 to 128.
    EXPECT_EQ(v.red, 200 * 128 / 255);
    EXPECT_EQ(v.green, 100);
    EXPECT_EQ(v.blue, 0);
    EXPECT_EQ(v.alpha, 128);
    // The back end got modulated copies, and the caller's array is unchanged.
    EXPECT_EQ(vertices[3].red, 200); // the caller's vertices stay
}

} // namespace
