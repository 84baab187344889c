// Quadrilateral, tiled, quad-list and vertex-list draws on Direct3D 11
// compared with the software renderer's frame, and the vertex grid's strip.
#include <gtest/gtest.h>

#include <vector>

#include "parity_support.h"
#include "rezov/d3d11/image_draw.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/image_draw_geometry.h"

namespace {

using namespace parity;

// Horizontal stripes: every row one colour, so that any mapping that keeps
// rows straight picks the same colour.
uint32_t Stripes(int, int y) {
    return 0xFF000000u | static_cast<uint32_t>((y * 37 + 20) & 0xFF) << 16 |
           static_cast<uint32_t>((y * 53 + 100) & 0xFF) << 8 | static_cast<uint32_t>((y * 11 + 3) & 0xFF);
}

// Quadrilaterals: an unscaled square, a doubled one and two turned ones
// (parallelograms: the rows and texels of the software's two triangles,
// exact), and a trapezoid of horizontal stripes (the vertex
// grid). Along the trapezoid's slanted sides the software triangle walk and
// the device's fill rule may differ by a pixel, on at most 2% of its pixels.
TEST(D3D11QuadParity, QuadDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"unscaled", {8, 8, 44, 44}, 0, false},
        {"doubled", {60, 8, 128, 76}, 0, false},
        {"trapezoid", {230, 8, 320, 80}, 2, true, 20},
        {"turned square", {120, 92, 224, 190}, 0, false},
        {"turned the other way", {15, 150, 118, 240}, 0, false},
    };
    Both(
        "quad_draws",
        [](DxHandleValue a, DxHandleValue) {
            EXPECT_EQ(DrawGraphQuad(10, 10, 42, 10, 10, 42, 42, 42, a), 0);
            EXPECT_EQ(DrawGraphQuad(62, 10, 126, 10, 62, 74, 126, 74, a), 0);
            Image stripes(32, 32, Stripes);
            const DxHandleValue striped = CreateGraphFromBaseImage(stripes.get());
            const bool hardware = GraphicsApiCode == kGraphicsApiD3D11;
            EXPECT_EQ(DrawGraphQuad(260, 12, 290, 12, 234, 76, 316, 76, striped), 0);
            if (hardware) {
                // Not a parallelogram: the grid was drawn at once and left the batch empty.
                EXPECT_EQ(D3D11Draw.batch.count, 0);
                // A parallelogram goes into the batch, as the rows of the software's two triangles.
                EXPECT_EQ(DrawGraphQuad(10, 100, 42, 100, 10, 132, 42, 132, a), 0);
                EXPECT_GT(D3D11Draw.batch.count, 0);
                EXPECT_EQ(D3D11Draw.batch.count % 6, 0);
            } else {
                EXPECT_EQ(DrawGraphQuad(10, 100, 42, 100, 10, 132, 42, 132, a), 0);
            }
            // Parallelograms turned by about 0.5 and 2.4 radians.
            EXPECT_EQ(DrawGraphQuad(160.4f, 97.3f, 216.6f, 128.0f, 129.7f, 153.5f, 185.9f, 184.2f, a), 0);
            EXPECT_EQ(DrawGraphQuad(110.2f, 200.1f, 63.0f, 157.6f, 68.8f, 237.4f, 21.6f, 194.9f, a), 0);
        },
        regions);
}

// The tiled draw, unturned at scale 1 with an offset, and turned and scaled;
// scale 0 draws nothing.
TEST(D3D11QuadParity, TiledDrawsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"tiled", {0, 0, 150, 110}, 2, true},
        {"outside", {0, 120, 160, 240}, 0, false},
        // The tiles share the pixels of their seams, where the later tile
        // wins, on both renderers. A few texels picked a hair from a texel
        // border may still differ: at most 0.1% of the pixels.
        {"turned", {170, 10, 310, 120}, 2, true, 1, 1},
    };
    Both(
        "tiled_draws",
        [](DxHandleValue a, DxHandleValue) {
            EXPECT_EQ(DrawGraphTiled(10, 10, 140, 100, 5, 7, 1.0, 0.0, a), 0);
            EXPECT_EQ(DrawGraphTiled(10, 130, 100, 200, 0, 0, 0.0, 0.0, a), 0); // scale 0 draws nothing
            EXPECT_EQ(DrawGraphTiled(170, 10, 310, 120, 3, 9, 1.25, 0.6, a), 0);
        },
        regions);
}

// A part of a graph at whole positions is a one-quad list on the device and a
// derived graph in software; a vertex quad in one colour is a filled box.
TEST(D3D11QuadParity, QuadListsAndVertexQuadsMatchTheSoftwareFrame) {
    const std::vector<Region> regions = {
        {"part", {10, 10, 30, 26}, 0, false},
        {"vertex quad", {60, 10, 100, 40}, 0, false},
    };
    Both(
        "quad_lists",
        [](DxHandleValue a, DxHandleValue) {
            EXPECT_EQ(DrawGraphPartF(4, 6, 10.0f, 10.0f, 20, 16, a), 0);
            if (GraphicsApiCode == kGraphicsApiD3D11) {
                Vertex2D v[4] = {};
                const float xy[4][2] = {{60, 10}, {100, 10}, {60, 40}, {100, 40}};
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
                EXPECT_EQ(DrawColourBoxFilled(60, 10, 100, 40, GetScreenColor(200, 40, 10)), 0);
            }
        },
        regions);
}

struct Strips {
    std::vector<std::vector<uint16_t>> lists;
    static void Draw(void *self, const uint16_t *indices, int count) {
        static_cast<Strips *>(self)->lists.emplace_back(indices, indices + count);
    }
};

// The 8 x 8 grid is one strip of 124 indices: each row's pairs (the vertex
// below first) joined to the next by a repeated last and first index.
TEST(D3D11VertexGrid, RowsJoinIntoOneStripOfRepeatedIndices) {
    Strips grid;
    VertexGridStrips(8, 8, Strips::Draw, &grid);
    ASSERT_EQ(grid.lists.size(), 1u);
    const std::vector<uint16_t> &s = grid.lists[0];
    ASSERT_EQ(s.size(), 124u);
    const std::vector<uint16_t> head = {8, 0, 9, 1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 7, 16, 16, 8, 17};
    EXPECT_EQ(std::vector<uint16_t>(s.begin(), s.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(s.back(), 55); // the last row's last pair ends on vertex 55
    EXPECT_EQ(s[s.size() - 2], 63);

    // Wider grids go out in lists of at most 1,000 indices, each row whole.
    Strips wide;
    VertexGridStrips(100, 12, Strips::Draw, &wide);
    ASSERT_EQ(wide.lists.size(), 3u);
    size_t total = 0;
    for (const std::vector<uint16_t> &list : wide.lists) {
        EXPECT_LE(list.size(), 1000u);
        total += list.size();
    }
    EXPECT_EQ(wide.lists[1].front(), 500);   // row 4 starts a list: vertex (5, 0) first
    EXPECT_EQ(total, 11u * 200u + 10u + 8u); // ten trailing repeats, eight leading ones

    Strips none;
    VertexGridStrips(8, 1, Strips::Draw, &none);
    EXPECT_TRUE(none.lists.empty());
}

} // namespace
