// Image draws on Direct3D 9 and Direct3D 11 compared with the software
// renderer's frame (exact for unscaled opaque draws at whole positions,
// within 2 for blended ones, within 2 inside with a few differing pixels
// along the outline for scaled, turned, quadrilateral and tiled draws), and
// where the Direct3D 9 draws put their vertices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rezov/d3d11/parity_support.h"
#include "rezov/d3d9/image_draw.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/graph_handle.h"

namespace {

using namespace parity;

TEST(D3D9ImageParity, PointAndStretchedDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"opaque", {10, 10, 42, 42}, 0, false},
        {"cut by the left edge", {0, 60, 22, 92}, 0, false},
        {"cut by the bottom right", {300, 225, 320, 240}, 0, false},
        {"alpha", {60, 10, 84, 34}, 2, false},
        {"translucent", {100, 10, 132, 42}, 2, false},
        {"added and tinted", {140, 10, 172, 42}, 2, false},
        {"doubled", {10, 110, 74, 174}, 2, true},
        {"mirrored", {100, 110, 164, 142}, 2, true},
        {"stretch clipped", {180, 110, 220, 190}, 2, true},
        {"untouched", {260, 180, 320, 220}, 0, false},
    };
    AllThree(
        "d3d9_point_draws",
        [](DxHandleValue a, DxHandleValue b) {
            EXPECT_EQ(DrawGraphAt(10, 10, a, 1), 0);
            EXPECT_EQ(DrawGraphAt(-10, 60, a, 1), 0);
            EXPECT_EQ(DrawGraphAt(300, 225, a, 1), 0);
            EXPECT_EQ(DrawGraphAt(60, 10, b, 1), 0);
            SetBlendModeParam(1, 128);
            EXPECT_EQ(DrawGraphAt(100, 10, a, 1), 0);
            SetBlendModeParam(2, 200);
            SetDrawBrightRGB(128, 255, 64);
            EXPECT_EQ(DrawGraphAt(140, 10, a, 1), 0);
            SetDrawBrightRGB(255, 255, 255);
            SetBlendModeParam(0, 255);
            EXPECT_EQ(DrawGraphStretched(10, 110, 74, 174, a, 1), 0);
            EXPECT_EQ(DrawGraphStretched(164, 110, 100, 142, a, 1), 0);
            SetDrawClipArea(180, 110, 220, 190);
            EXPECT_EQ(DrawGraphStretched(140, 110, 220, 190, a, 1), 0);
            SetDrawClipArea(0, 0, kWidth, kHeight);
            DrawGraphStretched(270, 190, 270, 210, a, 1); // a zero width draws nothing
        },
        regions);
}

// Rotated draws: at scale 1 and angle 0 exact, turned, scaled, at a
// fractional position and in the float form exact too, as the device
// follows the software renderer's walk; blended turned draws within 2.
TEST(D3D9ImageParity, RotatedDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"unrotated", {24, 24, 56, 56}, 0, false},
        {"unrotated alpha", {88, 28, 112, 52}, 2, true},
        {"doubled", {138, 4, 202, 68}, 2, true},
        {"turned", {210, 10, 270, 70}, 0, false},
        {"turned and scaled", {0, 80, 100, 170}, 0, false},
        {"fractional position", {110, 90, 160, 140}, 0, false},
        {"float form", {170, 80, 250, 160}, 0, false},
        {"translucent turned", {250, 160, 320, 240}, 2, true},
        {"odd width, even height", {70, 190, 90, 210}, 0, false},
        {"untouched", {130, 180, 240, 240}, 0, false},
    };
    AllThree(
        "d3d9_rotated_draws",
        [](DxHandleValue a, DxHandleValue b) {
            EXPECT_EQ(DrawGraphRotated(40, 40, 1.0, 0.0, a), 0);
            EXPECT_EQ(DrawGraphRotated(100, 40, 1.0, 0.0, b), 0);
            EXPECT_EQ(DrawGraphRotated(170, 36, 2.0, 0.0, a), 0);
            EXPECT_EQ(DrawGraphRotated(240, 40, 1.0, 0.5, a), 0);
            EXPECT_EQ(DrawGraphRotated(50, 125, 1.7, 2.2, a), 0);
            EXPECT_EQ(DrawGraphRotated(135.3f, 115.0f, 1.0, 0.0, a), 0);
            EXPECT_EQ(DrawGraphRotatedF(210.0f, 120.0f, 1.3f, 0.8f, a), 0);
            SetBlendModeParam(1, 150);
            EXPECT_EQ(DrawGraphRotated(285, 200, 1.2, 0.4, a), 0);
            SetBlendModeParam(0, 255);
            DrawGraphRotated(180, 210, 0.0, 0.3, a); // scale 0 draws nothing
            Image mixed(5, 4);
            EXPECT_EQ(DrawGraphRotated(80, 200, 1.0, 0.0, CreateGraphFromBaseImage(mixed.get())), 0);
        },
        regions);
}

// A graph of odd width and height turned about a whole position at scale 1
// is centred on the pixel at the position, where the software renderer puts
// its middle texel: the same pixels, exactly.
TEST(D3D9ImageParity, OddSizedRotatedDrawMatchesTheSoftwareFrame) {
    const Scene scene = [](DxHandleValue, DxHandleValue) {
        Image odd(31, 31), tiny(3, 5);
        EXPECT_EQ(DrawGraphRotated(40, 40, 1.0, 0.0, CreateGraphFromBaseImage(odd.get())), 0);
        EXPECT_EQ(DrawGraphRotated(100, 40, 1.0, 0.0, CreateGraphFromBaseImage(tiny.get())), 0);
    };
    const Frame soft = RenderOn(kGraphicsApiSoftware, scene);
    const Frame d3d9 = RenderOn(kGraphicsApiD3D9, scene);
    Compare("d3d9_odd_rotated", soft, d3d9,
            {{"31 x 31", {10, 10, 70, 70}, 0, false}, {"3 x 5", {90, 30, 110, 50}, 0, false}});
}

// Horizontal stripes: a mapping that keeps rows straight picks one colour per row.
uint32_t Stripes(int, int y) {
    return 0xFF000000u | static_cast<uint32_t>((y * 37 + 20) & 0xFF) << 16 |
           static_cast<uint32_t>((y * 53 + 100) & 0xFF) << 8 | static_cast<uint32_t>((y * 11 + 3) & 0xFF);
}

// Quadrilaterals (parallelograms exact, a trapezoid through the vertex grid
// within 2 with its slanted sides allowed to differ on 2% of its pixels), the
// tiled draw, a part of a graph (a one-quad list) and a caller's vertex quad.
TEST(D3D9ImageParity, QuadTiledAndListDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"unscaled", {8, 8, 44, 44}, 0, false},        {"doubled", {60, 8, 128, 76}, 0, false},
        {"trapezoid", {230, 8, 320, 80}, 2, true, 20}, {"turned square", {120, 92, 224, 190}, 0, false},
        {"tiled", {0, 200, 100, 240}, 2, true},        {"turned tiles", {230, 100, 320, 190}, 2, true, 1, 1},
        {"part", {10, 100, 30, 116}, 0, false},        {"vertex quad", {60, 100, 100, 130}, 0, false},
    };
    AllThree(
        "d3d9_quad_draws",
        [](DxHandleValue a, DxHandleValue) {
            EXPECT_EQ(DrawGraphQuad(10, 10, 42, 10, 10, 42, 42, 42, a), 0);
            EXPECT_EQ(DrawGraphQuad(62, 10, 126, 10, 62, 74, 126, 74, a), 0);
            Image stripes(32, 32, Stripes);
            const DxHandleValue striped = CreateGraphFromBaseImage(stripes.get());
            EXPECT_EQ(DrawGraphQuad(260, 12, 290, 12, 234, 76, 316, 76, striped), 0);
            EXPECT_EQ(DrawGraphQuad(160.4f, 97.3f, 216.6f, 128.0f, 129.7f, 153.5f, 185.9f, 184.2f, a), 0);
            EXPECT_EQ(DrawGraphTiled(5, 205, 95, 235, 5, 7, 1.0, 0.0, a), 0);
            EXPECT_EQ(DrawGraphTiled(235, 105, 315, 185, 3, 9, 1.25, 0.6, a), 0);
            EXPECT_EQ(DrawGraphPartF(4, 6, 10.0f, 100.0f, 20, 16, a), 0);
            if (GraphicsApiCode != kGraphicsApiSoftware) {
                Vertex2D v[4] = {};
                const float xy[4][2] = {{60, 100}, {100, 100}, {60, 130}, {100, 130}};
                for (int i = 0; i < 4; ++i) {
                    v[i].x = xy[i][0];
                    v[i].y = xy[i][1];
                    v[i].rhw = 1.0f;
                    v[i].red = 200;
                    v[i].green = 40;
                    v[i].blue = 10;
                    v[i].alpha = 255;
                }
                EXPECT_EQ(DrawVertexQuad2D(v, -5), 0);
            } else {
                EXPECT_EQ(DrawColourBoxFilled(60, 100, 100, 130, GetScreenColor(200, 40, 10)), 0);
            }
        },
        regions);
}

struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// The batch's vertex i of the one-texture kind.
Vertex BatchVertex(int i) {
    Vertex v{};
    std::memcpy(&v, D3D9Batch.arrays[0][1] + static_cast<size_t>(i) * sizeof v, sizeof v);
    return v;
}

// Where the Direct3D 9 draws put their corners: graphs placed by their own
// corners half a pixel back, quadrilaterals at the corners as passed; and
// what degenerate input answers.
TEST(D3D9ImageDraw, PlacesCornersForWholeCoordinatePixelCentres) {
    bool ran = false;
    RenderOn(kGraphicsApiD3D9, [&](DxHandleValue a, DxHandleValue) {
        ASSERT_EQ(GraphicsApiCode, kGraphicsApiD3D9);
        ran = true;
        Graphics_D3D9_FlushVertexBuffer(0);
        ASSERT_EQ(DrawGraphAt(10, 20, a, 1), 0);
        ASSERT_EQ(D3D9Batch.textureKind, 1);
        ASSERT_EQ(D3D9Batch.count, 6);
        EXPECT_EQ(BatchVertex(0).x, 9.5f);
        EXPECT_EQ(BatchVertex(0).y, 19.5f);
        EXPECT_EQ(BatchVertex(3).x, 41.5f);
        EXPECT_EQ(BatchVertex(3).y, 51.5f);
        EXPECT_EQ(BatchVertex(0).colour, Graphics_D3D9_DrawColour());

        // Wholly right of the draw area: nothing written.
        Graphics_D3D9_FlushVertexBuffer(0);
        EXPECT_EQ(DrawGraphAt(kWidth + 5, 20, a, 1), 0);
        EXPECT_EQ(D3D9Batch.count, 0);

        SetDrawSamplingMode(1);
        Graphics_D3D9_FlushVertexBuffer(0);
        ASSERT_EQ(DrawGraphQuad(10.25f, 20.0f, 42.0f, 20.0f, 10.0f, 52.0f, 42.0f, 52.0f, a), 0);
        ASSERT_EQ(D3D9Batch.count, 6);
        EXPECT_EQ(BatchVertex(0).x, 10.25f);
        EXPECT_EQ(BatchVertex(0).y, 20.0f);
        EXPECT_EQ(BatchVertex(3).x, 42.0f);
        EXPECT_EQ(BatchVertex(3).y, 52.0f);

        // Filtered, a rotated draw is centred half a pixel back of its position.
        Graphics_D3D9_FlushVertexBuffer(0);
        ASSERT_EQ(DrawGraphRotated(100, 100, 1.0, 0.0, a), 0);
        ASSERT_EQ(D3D9Batch.count, 6);
        EXPECT_EQ(BatchVertex(0).x, 83.5f);
        EXPECT_EQ(BatchVertex(0).y, 83.5f);
        EXPECT_EQ(BatchVertex(3).x, 115.5f);
        EXPECT_EQ(BatchVertex(3).y, 115.5f);
        SetDrawSamplingMode(0);
        Graphics_D3D9_FlushVertexBuffer(0);

        GraphHandleData *graph = GetGraphHandleData(a);
        ASSERT_NE(graph, nullptr);
        // The integer quadrilateral of blend-graph draws: both maps anchored
        // half a pixel back of the corners; a rectangle becomes the stretched draw.
        const int slanted[8] = {10, 10, 42, 12, 10, 42, 42, 44};
        ASSERT_EQ(Graphics_D3D9_DrawImageQuadAffine(slanted, graph, nullptr, 1), 0);
        ASSERT_EQ(D3D9Batch.count, 6);
        EXPECT_EQ(BatchVertex(0).x, 9.5f);
        EXPECT_EQ(BatchVertex(0).y, 9.5f);
        EXPECT_EQ(BatchVertex(3).x, 41.5f);
        EXPECT_EQ(BatchVertex(3).y, 43.5f);
        Graphics_D3D9_FlushVertexBuffer(0);
        const int square[8] = {10, 10, 42, 10, 10, 42, 42, 42};
        ASSERT_EQ(Graphics_D3D9_DrawImageQuadAffine(square, graph, nullptr, 1), 0);
        ASSERT_EQ(D3D9Batch.count, 6);
        EXPECT_EQ(BatchVertex(0).x, 9.5f);
        EXPECT_EQ(BatchVertex(3).y, 41.5f);
        Graphics_D3D9_FlushVertexBuffer(0);
        EXPECT_EQ(Graphics_D3D9_DrawImageStretched(5, 5, 5, 40, 5, 5, 5, 40, graph, nullptr, 1, 1), -1);
        EXPECT_EQ(Graphics_D3D9_DrawImageStretched(5, 5, 40, 5, 5, 5, 40, 5, graph, nullptr, 1, 1), -1);
        EXPECT_EQ(Graphics_D3D9_DrawImageRotated(50, 50, 50, 50, graph, nullptr, 0.0, 0.3, 0), -1);
        EXPECT_EQ(Graphics_D3D9_DrawImageRotatedF(50, 50, 0.0f, 0.3f, graph, nullptr, 0), -1);
        EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(1, 8), -1);
        EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(8, 1), -1);
        EXPECT_EQ(D3D9Batch.count, 0);
    });
    EXPECT_TRUE(ran);
    // Without a device every draw answers -1.
    EXPECT_EQ(Graphics_D3D9_DrawImage(0, 0, 0, 0, nullptr, nullptr, 1, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawImageRotated(0, 0, 0, 0, nullptr, nullptr, 1.0, 0.0, 0), -1);
    const float corners[8] = {0, 0, 10, 0, 0, 10, 10, 10};
    EXPECT_EQ(Graphics_D3D9_DrawImageQuad(corners, nullptr, nullptr, 0), -1);
    EXPECT_EQ(Graphics_D3D9_DrawImagePolygon(1, nullptr, nullptr, nullptr, 0), -1);
}

} // namespace

namespace {

// Rule transitions through the public blend-graph calls, drawn by the back
// end's image path: a rule graph whose grey runs across it, at a few borders
// and ranges; the rule's grey must reach the stage programs.
TEST(D3D9ImageParity, BlendGraphTransitionsMatchTheSoftwareFrame) {
    const Scene scene = [](DxHandleValue a, DxHandleValue) {
        ASSERT_EQ(SetBlendGraphCreation(1), 0);
        Image ruleImage(32, 32, [](int x, int y) {
            const uint32_t grey = static_cast<uint32_t>(std::min(255, x * 8 + y));
            return 0xFF000000u | grey << 16 | grey << 8 | grey;
        });
        const DxHandleValue rule = CreateGraphFromBaseImage(ruleImage.get());
        SetBlendGraphCreation(0);
        ASSERT_GT(rule, 0);
        EXPECT_EQ(DrawGraphWithBlendGraph(a, rule, 0), 0);
        EXPECT_EQ(SetBlendGraphBorder(rule, 128, 64), 0);
        EXPECT_EQ(DrawGraphAt(40, 10, a, 0), 0);
        EXPECT_EQ(SetBlendGraphBorder(rule, 200, 1), 0);
        EXPECT_EQ(DrawGraphAt(80, 10, a, 0), 0);
        EXPECT_EQ(SetBlendGraphBorder(rule, 100, 128), 0);
        SetBlendModeParam(1, 180);
        SetDrawBrightRGB(255, 128, 64);
        EXPECT_EQ(DrawGraphAt(120, 10, a, 0), 0);
        SetDrawBrightRGB(255, 255, 255);
        SetBlendModeParam(0, 255);
        EXPECT_EQ(SetBlendGraphBorder(-1, 0, 0), 0);
    };
    const Frame soft = RenderOn(kGraphicsApiSoftware, scene);
    const Frame d3d9 = RenderOn(kGraphicsApiD3D9, scene);
    // The border shader follows the software renderer's border table; the
    // rule's grey must reach it for the ramp to agree.
    Compare("d3d9_blend_graph_draws", soft, d3d9,
            {{"border 0", {0, 0, 32, 32}, 2, false},
             {"border 128 range 64", {40, 10, 72, 42}, 2, false},
             {"untouched", {0, 60, kWidth, kHeight}, 0, false}});
    // The rule really cut the pictures: part shown, part not.
    ASSERT_EQ(soft.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(soft.At(41, 11), kBackground);
    EXPECT_NE(soft.At(70, 40), kBackground);
}

} // namespace
