// The Direct3D 9 shapes: where the line ends and circle spans land in the
// device's whole-coordinate pixel centres, out-of-range input, and the
// routines without a device. The pixel comparisons with the software and
// Direct3D 11 frames are the shape parity scenes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rezov/d3d11/parity_support.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/shape_draw.h"
#include "rezov/d3d9/vertex_batch.h"

namespace {

using namespace parity;

struct ShapeVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// The last n vertices in the batch (untextured, not yet drawn).
std::vector<ShapeVertex> LastBatchVertices(int n) {
    std::vector<ShapeVertex> out(static_cast<size_t>(n));
    if (D3D9Batch.textureKind != 0 || D3D9Batch.count < n) {
        ADD_FAILURE() << "batch holds " << D3D9Batch.count << " vertices of kind " << D3D9Batch.textureKind;
        return {};
    }
    std::memcpy(out.data(), D3D9Batch.cursor - n * sizeof(ShapeVertex), n * sizeof(ShapeVertex));
    return out;
}

// Straight lines put their ends on the pixel centres, both pulled a tenth of
// a pixel back against the direction; the first pixel is drawn, the last is
// not, in the software renderer's colour.
TEST(D3D9ShapeDraw, StraightLineEndsSitOnPixelCentres) {
    struct Case {
        int x1, y1, x2, y2;
        float ex1, ey1, ex2, ey2;
    };
    const Case cases[] = {
        {0, 5, 10, 5, -0.1f, 5.0f, 9.9f, 5.0f},
        {10, 5, 0, 5, 10.1f, 5.0f, 0.1f, 5.0f},
        {7, 2, 7, 12, 7.0f, 1.9f, 7.0f, 11.9f},
        {7, 12, 7, 2, 7.0f, 12.1f, 7.0f, 2.1f},
    };
    const Frame frame = RenderOn(kGraphicsApiD3D9, [&](DxHandleValue, DxHandleValue) {
        SetDrawBrightRGB(255, 128, 0);
        for (const Case &c : cases) {
            ASSERT_EQ(DrawColourLine(c.x1, c.y1, c.x2, c.y2, GetScreenColor(255, 255, 255)), 0);
            const std::vector<ShapeVertex> v = LastBatchVertices(2);
            ASSERT_EQ(v.size(), 2u);
            EXPECT_FLOAT_EQ(v[0].x, c.ex1) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
            EXPECT_FLOAT_EQ(v[0].y, c.ey1);
            EXPECT_FLOAT_EQ(v[1].x, c.ex2);
            EXPECT_FLOAT_EQ(v[1].y, c.ey2);
            EXPECT_EQ(v[0].colour, 0xFFFF8000u);
            EXPECT_EQ(v[1].colour, 0xFFFF8000u);
        }
    });
    ASSERT_EQ(frame.api, kGraphicsApiD3D9);
    // Row 5 from x 0 to 10 both ways: pixels 0..10, the overlap drawn once.
    EXPECT_EQ(frame.At(0, 5), 0xFF8000u);
    EXPECT_EQ(frame.At(10, 5), 0xFF8000u);
    EXPECT_EQ(frame.At(11, 5), kBackground);
    EXPECT_EQ(frame.At(7, 2), 0xFF8000u);
    EXPECT_EQ(frame.At(7, 12), 0xFF8000u);
    EXPECT_EQ(frame.At(7, 13), kBackground);
    EXPECT_EQ(frame.At(7, 1), kBackground);
}

// After a calibration that kept -0.5, the start-up test circle's row 16
// runs from x 6 to 26 (the span's ends half a pixel outside, nudged).
TEST(D3D9ShapeDraw, CalibratedCircleCoversTheSoftwareRows) {
    float start = 0.0f, end = 0.0f;
    const Frame frame = RenderOn(kGraphicsApiD3D9, [&](DxHandleValue, DxHandleValue) {
        start = D3D9Centre.x;
        end = D3D9Centre.y;
        EXPECT_EQ(DrawColourCircle(GetScreenColor(255, 255, 255)), 0);
    });
    ASSERT_EQ(frame.api, kGraphicsApiD3D9);
    EXPECT_EQ(start, -0.5f);
    EXPECT_EQ(end, -0.5f);
    EXPECT_EQ(frame.At(5, 16), kBackground);
    for (int x = 6; x <= 26; ++x) {
        EXPECT_EQ(frame.At(x, 16), 0xFFFFFFu) << x;
    }
    EXPECT_EQ(frame.At(27, 16), kBackground);
    EXPECT_EQ(frame.At(16, 5), kBackground);
    EXPECT_EQ(frame.At(16, 6), 0xFFFFFFu);
    EXPECT_EQ(frame.At(16, 26), 0xFFFFFFu);
    EXPECT_EQ(frame.At(16, 27), kBackground);
}

// A blend mode outside 0..37 draws every shape as the opaque mode does; a
// zero radius and a one-point line draw nothing.
TEST(D3D9ShapeDraw, OutOfRangeInputDrawsAsTheSoftwareRendererDoes) {
    const auto shapes = [](int mode) {
        return [mode](DxHandleValue, DxHandleValue) {
            const uint32_t olive = GetScreenColor(120, 130, 20);
            SetBlendModeParam(mode, 128);
            EXPECT_EQ(DrawColourBoxFilled(10, 10, 60, 50, olive), 0);
            EXPECT_EQ(DrawColourBoxFrame(70, 10, 120, 50, olive), 0);
            EXPECT_EQ(DrawColourLine(130, 10, 200, 40, olive), 0);
            EXPECT_EQ(DrawColourTriangle(210, 10, 300, 30, 240, 90, olive, 1), 0);
            EXPECT_EQ(DrawColourOval(60, 150, 40, 25, olive, 1), 0);
            EXPECT_EQ(DrawColourOval(160, 150, 40, 25, olive, 0), 0);
            EXPECT_EQ(DrawColourThickLine(220, 120, 300, 200, olive, 6), 0);
            EXPECT_EQ(DrawColourOval(60, 220, 0, 10, olive, 1), 0);
            EXPECT_EQ(DrawColourLine(100, 220, 100, 220, olive), 0);
            SetBlendModeParam(0, 255);
        };
    };
    Compare("bad_blend_mode", RenderOn(kGraphicsApiSoftware, shapes(0)), RenderOn(kGraphicsApiD3D9, shapes(99)),
            {{"whole frame", {0, 0, kWidth, kHeight}, 0, false}});
    Compare("negative_blend_mode", RenderOn(kGraphicsApiSoftware, shapes(0)), RenderOn(kGraphicsApiD3D9, shapes(-4)),
            {{"whole frame", {0, 0, kWidth, kHeight}, 0, false}});
}

// Without a device every shape returns -1; a zero radius is refused too.
TEST(D3D9ShapeDraw, WithoutADeviceEveryShapeFails) {
    const float corners[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    EXPECT_EQ(Graphics_D3D9_FillBox(0, 0, 10, 10, 0xFFFFFF), -1);
    EXPECT_EQ(Graphics_D3D9_DrawBoxFrame(0, 0, 10, 10, 0xFFFFFF), -1);
    EXPECT_EQ(Graphics_D3D9_DrawLine(0, 0, 10, 10, 0xFFFFFF), -1);
    EXPECT_EQ(Graphics_D3D9_DrawTriangle(0, 0, 10, 0, 0, 10, 0xFFFFFF, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawQuadColor(0xFFFFFF, corners), -1);
    EXPECT_EQ(Graphics_D3D9_DrawCircle(16, 16, 10, 0xFFFFFF, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawOval(16, 16, 10, 5, 0xFFFFFF, 0), -1);
    int zeroRadius = 0;
    RenderOn(kGraphicsApiD3D9,
             [&](DxHandleValue, DxHandleValue) { zeroRadius = Graphics_D3D9_DrawOval(50, 50, 0, 5, 0xFFFFFF, 1); });
    EXPECT_EQ(zeroRadius, -1);
}

} // namespace
