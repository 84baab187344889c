// The vertices the Direct3D 11 image and shape draws put into the vertex
// batch, caught by pointing the batch at a buffer of the test's own for one
// draw made after an identical one has set the draw state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "parity_support.h"
#include "rezov/d3d11/vertex_batch.h"

namespace {

using namespace parity;

struct Vertex {
    float x, y, u, v;
};

// The vertices one draw writes; the draw runs twice, the second time into the
// test's buffer. Fails when the second draw flushed the batch.
std::vector<Vertex> Capture(const std::function<void()> &draw) {
    draw();
    Graphics_Platform_FlushVertexBatch(0);
    D3D11VertexBatch &batch = D3D11Draw.batch;
    uint8_t *real = batch.mapped;
    alignas(16) static uint8_t buffer[65536];
    batch.mapped = buffer;
    draw();
    std::vector<Vertex> vertices;
    if (batch.mapped != buffer) {
        ADD_FAILURE() << "the draw flushed the batch";
        return vertices;
    }
    const int format = D3D11BatchFormat(batch.vertexType, batch.textureKind);
    const uint32_t stride = D3D11VertexFormats[format].stride;
    for (int i = 0; i < batch.count; ++i) {
        float f[7] = {};
        std::memcpy(f, buffer + static_cast<size_t>(i) * stride, stride);
        // Format 0 ends at the colour; format 1 has u and v after it.
        vertices.push_back({f[0], f[1], stride >= 28 ? f[5] : 0.0f, stride >= 28 ? f[6] : 0.0f});
    }
    batch.mapped = real;
    batch.count = 0;
    return vertices;
}

void ExpectPositions(const std::vector<Vertex> &got, const std::vector<std::pair<float, float>> &expected,
                     const char *what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, expected[i].first) << what << " vertex " << i;
        EXPECT_FLOAT_EQ(got[i].y, expected[i].second) << what << " vertex " << i;
    }
}

// Point, clipped, stretched, rotated and quadrilateral image draws and the
// batch shapes write the corners their rules give.
TEST(D3D11DrawVertices, CornersFollowThePlacementRules) {
    bool ran = false;
    const Frame frame = Render(true, [&](DxHandleValue a, DxHandleValue) {
        ran = true;
        // Unclipped: six vertices at the position plus the corners, the tile's own u and v.
        std::vector<Vertex> v = Capture([&] { DrawGraphAt(10, 20, a, 1); });
        ExpectPositions(v, {{10, 20}, {42, 20}, {10, 52}, {42, 52}, {10, 52}, {42, 20}}, "point");
        if (v.size() == 6) {
            EXPECT_FLOAT_EQ(v[0].u, 0.0f);
            EXPECT_FLOAT_EQ(v[3].u, 1.0f);
            EXPECT_FLOAT_EQ(v[3].v, 1.0f);
        }
        // Ten pixels past the left edge: the left corners sit on the edge, u moved on by 10 / 32.
        v = Capture([&] { DrawGraphAt(-10, 60, a, 1); });
        ExpectPositions(v, {{0, 60}, {22, 60}, {0, 92}, {22, 92}, {0, 92}, {22, 60}}, "clipped");
        if (v.size() == 6) {
            EXPECT_FLOAT_EQ(v[0].u, 10.0f / 32.0f);
            EXPECT_FLOAT_EQ(v[1].u, 1.0f);
        }
        // Wholly right of the screen: nothing.
        EXPECT_TRUE(Capture([&] { DrawGraphAt(400, 10, a, 1); }).empty());
        // Stretched from (100, 50) to (50, 100): mirrored across.
        ExpectPositions(Capture([&] { DrawGraphStretched(100, 50, 50, 100, a, 1); }),
                        {{100, 50}, {50, 50}, {100, 100}, {50, 100}, {100, 100}, {50, 50}}, "mirrored");

        // Rotated at a whole position, scale 1, angle 0: the corners of a 32 x 32
        // graph and of a 31 x 31 one, moved by the nearest-sampling lead.
        const float lead = 0.5f - 1.0f / 256.0f;
        v = Capture([&] { DrawGraphRotated(100, 100, 1.0, 0.0, a); });
        ASSERT_EQ(v.size(), 6u);
        EXPECT_FLOAT_EQ(v[0].x - lead, 84.0f);
        EXPECT_FLOAT_EQ(v[0].y - lead, 84.0f);
        EXPECT_FLOAT_EQ(v[3].x - lead, 116.0f);
        EXPECT_FLOAT_EQ(v[3].y - lead, 116.0f);
        Image odd(31, 31);
        const DxHandleValue small = CreateGraphFromBaseImage(odd.get());
        v = Capture([&] { DrawGraphRotated(100, 100, 1.0, 0.0, small); });
        ASSERT_EQ(v.size(), 6u);
        EXPECT_FLOAT_EQ(v[0].x - lead, 84.0f);
        EXPECT_FLOAT_EQ(v[3].x - lead, 115.0f);
        EXPECT_FLOAT_EQ(v[3].y - lead, 115.0f);
        // (10.3, 20.0) in nearest sampling is centred on (10.5, 20.5), less the snapped draws' hair.
        v = Capture([&] { DrawGraphRotated(10.3f, 20.0f, 1.0, 0.0, a); });
        ASSERT_EQ(v.size(), 6u);
        EXPECT_FLOAT_EQ((v[0].x + v[3].x) / 2.0f, 10.5f - 1.0f / 256.0f);
        EXPECT_FLOAT_EQ((v[0].y + v[3].y) / 2.0f, 20.5f - 1.0f / 256.0f);

        // A parallelogram into the batch as the rows of the software's two
        // triangles, each a one-pixel-high rectangle (its upper triangle's rows
        // 10..49 and the lower's 20..59); a trapezoid drawn at once as a grid.
        v = Capture([&] { DrawGraphQuad(10, 10, 50, 20, 0, 50, 40.5f, 60, a); });
        ASSERT_FALSE(v.empty());
        ASSERT_EQ(v.size() % 6, 0u);
        std::vector<int> rows;
        for (size_t i = 0; i < v.size(); i += 6) {
            float top = v[i].y, bottom = v[i].y;
            for (size_t k = i; k < i + 6; ++k) {
                top = std::min(top, v[k].y);
                bottom = std::max(bottom, v[k].y);
            }
            EXPECT_FLOAT_EQ(bottom - top, 1.0f) << i;
            rows.push_back(static_cast<int>(top));
        }
        EXPECT_EQ(rows.front(), 10);
        EXPECT_EQ(rows.back(), 59);
        Graphics_Platform_FlushVertexBatch(0);
        const int before = GraphicsScreen.drawCallCount;
        EXPECT_EQ(DrawGraphQuad(20, 10, 40, 10, 0, 50, 60, 50, a), 0);
        EXPECT_EQ(D3D11Draw.batch.count, 0);
        EXPECT_EQ(GraphicsScreen.drawCallCount, before + 2); // the call itself and the one grid draw

        // Shapes: the filled box with its corners in either order, the frame's
        // four rectangles, the straight lines' ends moved a tenth back.
        const uint32_t white = GetScreenColor(255, 255, 255);
        ExpectPositions(Capture([&] { DrawColourBoxFilled(10, 10, 5, 20, white); }),
                        {{5, 10}, {10, 10}, {5, 20}, {10, 20}, {5, 20}, {10, 10}}, "box");
        EXPECT_EQ(Capture([&] { DrawColourBoxFrame(0, 0, 4, 4, white); }).size(), 24u);
        ExpectPositions(Capture([&] { DrawColourLine(0, 5, 10, 5, white); }), {{0.4f, 5.5f}, {10.4f, 5.5f}}, "line");
        ExpectPositions(Capture([&] { DrawColourLine(10, 5, 0, 5, white); }), {{10.6f, 5.5f}, {0.6f, 5.5f}},
                        "reversed line");
        ExpectPositions(Capture([&] { DrawColourLine(7, 0, 7, 10, white); }), {{7.5f, 0.4f}, {7.5f, 10.4f}},
                        "vertical line");
        // Far ends are cut to the draw area before they reach the batch.
        ExpectPositions(Capture([&] { DrawColourLine(-2000000000, 100, 2000000000, 100, white); }),
                        {{0.4f, 100.5f}, {320.4f, 100.5f}}, "far line");
        ExpectPositions(Capture([&] { DrawColourLine(150, 2000000000, 150, -2000000000, white); }),
                        {{150.5f, 239.6f}, {150.5f, -0.4f}}, "far reversed line");
        for (const Vertex &corner : Capture([&] { DrawColourBoxFrame(-2000000000, 20, 2000000000, 60, white); })) {
            EXPECT_TRUE(corner.x >= 0.0f && corner.x <= 320.0f) << corner.x;
        }
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(frame.api, kGraphicsApiD3D11);
}

} // namespace
