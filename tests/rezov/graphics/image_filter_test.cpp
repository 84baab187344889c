// Image filters on the processor: the entry points' checks and clipping, the
// colour, blur, reduction, alpha and YUV kinds against worked values and
// against references written here from the formulas, and the hand-over of
// every kind to a device with programmable shaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/image/image_load.h"

namespace {

using namespace graphics_test;

// Fixture for the filter tests. SetUp starts the graphics base, then the image system, and sets
// GraphDefaults.noTransferColourKey to 1 before any test makes a graph. TearDown stops them in the
// reverse order.
class ImageFilters : public StartedGraphics {
protected:
    void SetUp() override {
        StartedGraphics::SetUp();
        InitBaseImageSystem();
        GraphDefaults.noTransferColourKey = 1;
    }
    // The image system is stopped before the graphics base, mirroring the order in SetUp.
    void TearDown() override {
        TerminateBaseImageSystem();
        StartedGraphics::TearDown();
    }
    // A graph of 0xAARRGGBB pixels (with an alpha channel when asked).
    static DxHandleValue Graph(int w, int h, const PixelFn &pixel, bool alpha = true) {
        // The Image built from the pixel function lasts only until this call returns, so the graph
        // must be complete when CreateGraphFromBaseImage returns.
        Image image(w, h, pixel, alpha);
        return CreateGraphFromBaseImage(image.get());
    }
    static DxHandleValue Solid(int w, int h, uint32_t argb) {
        return Graph(w, h, [argb](int, int) { return argb; });
    }
    // 0xAARRGGBB of a graph pixel.
    static uint32_t At(DxHandleValue graph, int x, int y) {
        BaseImage image{};
        const IntRect rect = {x, y, x + 1, y + 1};
        if (ReadGraphRectToImage(graph, &image, &rect) < 0) {
            return 0xDEADBEEF;
        }
        // With a 1 x 1 rect the pitch never matters, and the value is taken out before the image
        // is released.
        const uint32_t value = pixel_io::Load32(image.pixels);
        ReleaseBaseImage(&image);
        return value;
    }
    // Drops the alpha byte, for checks that only care about colour.
    static uint32_t Rgb(DxHandleValue graph, int x, int y) { return At(graph, x, y) & 0xFFFFFF; }
};

// Packs 0xAARRGGBB. Each channel must be 0..255, or it spills into the next byte. For example,
// Argb(255, 10, 200, 255) is 0xFF0AC8FF.
uint32_t Argb(int a, int r, int g, int b) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

// Several kinds top out at 254, not 255: white through Mono, BrightnessScale 0..255 or Level
// 0..255 reads back as 0xFEFEFE. An expected value of 0xFFFFFF would fail.
TEST_F(ImageFilters, ColourKindsGiveTheWorkedValues) {
    struct Case {
        const char *name;
        uint32_t input;
        std::function<int(DxHandleValue)> filter;
        uint32_t expected; // 0xRRGGBB
    };
    const Case cases[] = {
        {"Mono red", Argb(255, 255, 0, 0), [](DxHandleValue g) { return FilterGraph(g, FilterMono, 0, 0); }, 0x4C4C4C},
        {"Mono white", Argb(255, 255, 255, 255), [](DxHandleValue g) { return FilterGraph(g, FilterMono, 0, 0); },
         0xFEFEFE},
        {"Mono Cb 255 on black", Argb(255, 0, 0, 0), [](DxHandleValue g) { return FilterGraph(g, FilterMono, 255, 0); },
         0x002BE1},
        {"BrightnessScale 0..255 grey", Argb(255, 100, 100, 100),
         [](DxHandleValue g) { return FilterGraph(g, FilterBrightnessScale, 0, 255); }, 0x646464},
        {"BrightnessScale 0..255 white", Argb(255, 255, 255, 255),
         [](DxHandleValue g) { return FilterGraph(g, FilterBrightnessScale, 0, 255); }, 0xFEFEFE},
        {"BrightnessScale 0..255 red", Argb(255, 255, 0, 0),
         [](DxHandleValue g) { return FilterGraph(g, FilterBrightnessScale, 0, 255); }, 0xFD0000},
        {"BrightnessScale 50..200 grey", Argb(255, 100, 100, 100),
         [](DxHandleValue g) { return FilterGraph(g, FilterBrightnessScale, 50, 200); }, 0x545454},
        // Out-of-range bounds run as 254 and 1, an inverted mapping.
        {"BrightnessScale 300..-5 grey", Argb(255, 100, 100, 100),
         [](DxHandleValue g) { return FilterGraph(g, FilterBrightnessScale, 300, -5); }, 0x9A9A9A},
        {"BrightnessScale 254..1 grey", Argb(255, 100, 100, 100),
         [](DxHandleValue g) { return FilterGraph(g, FilterBrightnessScale, 254, 1); }, 0x9A9A9A},
        {"Hsb still grey", Argb(255, 100, 100, 100),
         [](DxHandleValue g) { return FilterGraph(g, FilterHsb, 0, 0, 0, 0); }, 0x646464},
        {"Hsb hue 120 red", Argb(255, 255, 0, 0),
         [](DxHandleValue g) { return FilterGraph(g, FilterHsb, 0, 120, 0, 0); }, 0x00FD00},
        {"Hsb fixed hue 0 blue", Argb(255, 0, 0, 255),
         [](DxHandleValue g) { return FilterGraph(g, FilterHsb, 1, 0, 0, 0); }, 0xFD0000},
        {"Hsb saturation -255 red", Argb(255, 255, 0, 0),
         [](DxHandleValue g) { return FilterGraph(g, FilterHsb, 0, 0, -255, 0); }, 0x7F7F7F},
        {"Hsb bright -255", Argb(255, 200, 30, 90),
         [](DxHandleValue g) { return FilterGraph(g, FilterHsb, 0, 0, 0, -255); }, 0x000000},
        {"Level 255", Argb(255, 255, 255, 255),
         [](DxHandleValue g) { return FilterGraph(g, FilterLevel, 0, 255, 100, 0, 255); }, 0xFEFEFE},
        {"Level 1", Argb(255, 1, 1, 1),
         [](DxHandleValue g) { return FilterGraph(g, FilterLevel, 0, 255, 100, 0, 255); }, 0x000000},
        // An empty input range is a step at its low end: 100 >= 100 takes the top.
        {"Level empty range above", Argb(255, 100, 100, 100),
         [](DxHandleValue g) { return FilterGraph(g, FilterLevel, 100, 100, 100, 0, 255); }, 0xFEFEFE},
        {"Level empty range below", Argb(255, 99, 99, 99),
         [](DxHandleValue g) { return FilterGraph(g, FilterLevel, 100, 100, 100, 0, 255); }, 0x000000},
        {"Invert", Argb(255, 10, 200, 255), [](DxHandleValue g) { return FilterGraph(g, FilterInvert); }, 0xF53700},
    };
    // Each case gets a fresh 3 x 2 graph, because the filter writes in place. Colour is read at
    // (1, 1) and alpha at (2, 0). Every input here has alpha 255, so the alpha check asserts it
    // stays 0xFF.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DxHandleValue g = Solid(3, 2, c.input);
        // ASSERT, so a filter that rejects its arguments stops the case before stale pixels are
        // compared.
        ASSERT_EQ(c.filter(g), 0);
        EXPECT_EQ(Rgb(g, 1, 1), c.expected);
        EXPECT_EQ(At(g, 2, 0) >> 24, c.input >> 24) << "alpha is kept";
        DeleteGraph(g);
    }
}

// Masking the pattern keeps every alpha below 0x80. Two inversions must then give back all four
// bytes, which shows Invert leaves alpha alone.
TEST_F(ImageFilters, InvertTwiceRestoresAndReplacementMatchesAllFourBytes) {
    const DxHandleValue g = Graph(9, 5, [](int x, int y) { return Pattern(x, y) & 0x7FFFFFFF; });
    ASSERT_EQ(FilterGraph(g, FilterInvert), 0);
    // After one pass only the colour bytes are the complement of the pattern.
    EXPECT_EQ(Rgb(g, 3, 2), ~Pattern(3, 2) & 0xFFFFFF);
    ASSERT_EQ(FilterGraph(g, FilterInvert), 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(At(g, x, y), Pattern(x, y) & 0x7FFFFFFF) << x << "," << y;
        }
    }
    // Replacement takes a match colour R, G, B, A and then a new R, G, B, A. Pixel 0 matches 1, 2,
    // 3 at alpha 200 and becomes 9, 8, 7 at alpha 50. Pixel 1 has the same colour but alpha 100,
    // so it is left as it was.
    const DxHandleValue two = Graph(2, 1, [](int x, int) { return x == 0 ? Argb(200, 1, 2, 3) : Argb(100, 1, 2, 3); });
    ASSERT_EQ(FilterGraph(two, FilterReplacement, 1, 2, 3, 200, 9, 8, 7, 50), 0);
    EXPECT_EQ(At(two, 0, 0), Argb(50, 9, 8, 7));
    EXPECT_EQ(At(two, 1, 0), Argb(100, 1, 2, 3)) << "alpha differs";
}

TEST_F(ImageFilters, TwoColorGradientMapAndBrightClipSplitAtTheThreshold) {
    const DxHandleValue g =
        Graph(2, 1, [](int x, int) { return x == 0 ? Argb(255, 40, 40, 40) : Argb(255, 200, 200, 200); });
    // Arguments are the threshold, then colour and alpha for the dark side, then colour and alpha
    // for the bright side. Brightness 40 falls below 128 and takes opaque red. Brightness 200
    // takes blue at alpha 0.
    ASSERT_EQ(FilterGraph(g, FilterTwoColor, 128, 0xFF0000, 255, 0x0000FF, 0), 0);
    EXPECT_EQ(At(g, 0, 0), Argb(255, 255, 0, 0));
    EXPECT_EQ(At(g, 1, 0), Argb(0, 0, 0, 255));

    // A two-pixel gradient. Brightness 127 picks its first pixel and 129 its second, and all four
    // bytes, alpha included, come from the gradient. Reverse swaps the two.
    const DxHandleValue gradient =
        Graph(2, 1, [](int x, int) { return x == 0 ? Argb(10, 1, 2, 3) : Argb(20, 4, 5, 6); });
    for (int reverse : {0, 1}) {
        // Remade on each pass because the previous pass overwrote it.
        const DxHandleValue h =
            Graph(2, 1, [](int x, int) { return x == 0 ? Argb(255, 127, 127, 127) : Argb(255, 129, 129, 129); });
        ASSERT_EQ(FilterGraph(h, FilterGradientMap, gradient, reverse), 0);
        EXPECT_EQ(At(h, 0, 0), reverse ? Argb(20, 4, 5, 6) : Argb(10, 1, 2, 3));
        EXPECT_EQ(At(h, 1, 0), reverse ? Argb(10, 1, 2, 3) : Argb(20, 4, 5, 6));
    }

    // Compare 2 in place without fill keeps everything; with fill the dark pixel is filled.
    const DxHandleValue c =
        Graph(2, 1, [](int x, int) { return x == 0 ? Argb(255, 40, 40, 40) : Argb(255, 200, 200, 200); });
    ASSERT_EQ(FilterGraph(c, FilterBrightClip, 2, 128, 0), 0);
    EXPECT_EQ(At(c, 0, 0), Argb(255, 40, 40, 40));
    // Fill colour 0x00FF00 at alpha 255 replaces only the pixel below the threshold of 128. The
    // pixel at 200 is kept.
    ASSERT_EQ(FilterGraph(c, FilterBrightClip, 2, 128, 1, 0x00FF00, 255), 0);
    EXPECT_EQ(At(c, 0, 0), Argb(255, 0, 255, 0));
    EXPECT_EQ(At(c, 1, 0), Argb(255, 200, 200, 200));
    // A compare other than 2 or 5 fails and changes nothing.
    EXPECT_EQ(FilterGraph(c, FilterBrightClip, 3, 128, 0), -1);
    // Still green from the fill above, so the rejected call wrote nothing.
    EXPECT_EQ(At(c, 0, 0), Argb(255, 0, 255, 0));
}

// The expectation traces the premultiplied path. The stored red AlphaMulTable[100][128] is divided
// back through AlphaDivTable, inverted as 255 minus that value, and multiplied by 128 again. Blue
// 0 inverts to 255 and becomes AlphaMulTable[255][128].
TEST_F(ImageFilters, PremultipliedFormsWorkOnStraightColours) {
    // (R, G, B) = (100, 50, 0) at alpha 128, stored premultiplied.
    const DxHandleValue g = Solid(2, 2, Argb(128, AlphaMulTable[100][128], AlphaMulTable[50][128], 0));
    ASSERT_EQ(FilterGraph(g, FilterInvertPma), 0);
    const uint32_t straightR = 255 - AlphaDivTable[AlphaMulTable[100][128]][128];
    const uint32_t straightG = 255 - AlphaDivTable[AlphaMulTable[50][128]][128];
    EXPECT_EQ(At(g, 1, 1),
              Argb(128, AlphaMulTable[straightR][128], AlphaMulTable[straightG][128], AlphaMulTable[255][128]));
}

TEST_F(ImageFilters, AlphaKindsAndYuvGiveTheWorkedValues) {
    const DxHandleValue white = Solid(2, 2, Argb(255, 255, 255, 255));
    // Premultiplying opaque white still gives 254 per channel, not 255.
    ASSERT_EQ(FilterGraph(white, FilterPremultipliedAlpha), 0);
    EXPECT_EQ(At(white, 0, 0), Argb(255, 254, 254, 254));
    const DxHandleValue half =
        Graph(2, 1, [](int x, int) { return x == 0 ? Argb(100, 50, 50, 50) : Argb(0, 100, 100, 100); });
    // At alpha 100, colour 50 comes out as 127, which is 50 x 255 / 100 with the fraction dropped.
    // A pixel with alpha 0 reads back as all zero, colour included.
    ASSERT_EQ(FilterGraph(half, FilterInterpolatedAlpha), 0);
    EXPECT_EQ(At(half, 0, 0), Argb(100, 127, 127, 127));
    EXPECT_EQ(At(half, 1, 0), 0u);

    // Luma in blue; chroma U in blue and V in green.
    struct Case {
        int y, u, v;
        uint32_t rgb;
    };
    // Neutral chroma 128 with Y 128 gives grey 0x808080. Y 0 with U 128 and V 255 gives red only,
    // 0xB2 in red and 0 in green and blue.
    const Case cases[] = {{128, 128, 128, 0x808080}, {0, 128, 255, 0xB20000}};
    for (const Case &c : cases) {
        // The 2 x 2 chroma graph serves the 4 x 4 luma graph, and the pixel read is the far corner
        // (3, 3).
        const DxHandleValue luma = Solid(4, 4, Argb(255, 0, 0, c.y));
        const DxHandleValue chroma = Solid(2, 2, Argb(255, 0, c.v, c.u));
        ASSERT_EQ(FilterGraph(luma, FilterY2uv1ToRgb, chroma), 0);
        EXPECT_EQ(At(luma, 3, 3), 0xFF000000u | c.rgb) << c.y << " " << c.u << " " << c.v;
    }
}

TEST_F(ImageFilters, TheChromaGraphMustBeAWholeFractionOfTheSource) {
    const DxHandleValue luma = Solid(16, 16, Argb(255, 0, 0, 100));
    struct Case {
        int w, h, result;
    };
    // For a 16 x 16 source, widths and heights of 4, 8 and 16 are accepted in the shown mixes. A 3
    // or 5 that does not divide 16 fails with -1.
    const Case cases[] = {{3, 3, -1}, {8, 16, 0}, {16, 8, 0}, {8, 8, 0}, {4, 16, 0}, {16, 16, 0}, {5, 16, -1}};
    for (const Case &c : cases) {
        const DxHandleValue chroma = Solid(c.w, c.h, Argb(255, 0, 128, 128));
        EXPECT_EQ(FilterGraph(luma, FilterY2uv1ToRgb, chroma), c.result) << c.w << " x " << c.h;
    }
    // The alpha-in-the-right-half form wants the left half from (0, 0).
    const DxHandleValue frame = Solid(8, 4, Argb(255, 0, 0, 100));
    const DxHandleValue chroma = Solid(8, 4, Argb(255, 0, 128, 128));
    // The frame is filtered in place, as its own destination. A rect starting at x 1 is rejected,
    // while the left half 0..4 from (0, 0) succeeds.
    EXPECT_EQ(FilterGraphRectToGraph(frame, frame, 1, 0, 5, 4, 0, 0, FilterY2uv1ToRgbRra, chroma), -1);
    EXPECT_EQ(FilterGraphRectToGraph(frame, frame, 0, 0, 4, 4, 0, 0, FilterY2uv1ToRgbRra, chroma), 0);
    // Y 100 with neutral chroma: grey 100, alpha from the right half's red.
    EXPECT_EQ(At(frame, 1, 1), Argb(100, 100, 100, 100));
}

TEST_F(ImageFilters, EntryChecksAndClipping) {
    const DxHandleValue g = Solid(8, 8, Argb(255, 1, 2, 3));
    // Codes outside the known kinds are rejected, as are argument lists shorter than the kind
    // needs, an unknown handle, the front screen as a destination, and an empty rect.
    for (int code : {29, -1, 1000}) {
        EXPECT_EQ(FilterGraph(g, code), -1) << code;
    }
    EXPECT_EQ(FilterGraph(g, FilterMono, 10), -1) << "a short list";
    EXPECT_EQ(FilterGraph(g, FilterLevel, 0, 255, 100, 0), -1) << "a short list";
    EXPECT_EQ(FilterGraph(12345, FilterInvert), -1);
    EXPECT_EQ(FilterGraphToGraph(g, kFrontScreen, FilterInvert), -1);
    EXPECT_EQ(FilterGraphRectToGraph(g, g, 4, 0, 4, 8, 0, 0, FilterInvert), -1) << "x2 <= x1";

    // x1 = -10 reads from source x 0 and writes at destination x 10.
    const DxHandleValue source = Graph(6, 2, [](int x, int) { return Argb(255, x * 10, 0, 0); });
    const DxHandleValue dest = Solid(20, 2, Argb(255, 0, 0, 0));
    ASSERT_EQ(FilterGraphRectToGraph(source, dest, -10, 0, 3, 2, 0, 0, FilterInvert), 0);
    EXPECT_EQ(Rgb(dest, 9, 0), 0x000000u);
    EXPECT_EQ(Rgb(dest, 10, 0), 0xFFFFFFu);
    EXPECT_EQ(Rgb(dest, 12, 1), 0xEBFFFFu);
    EXPECT_EQ(Rgb(dest, 13, 0), 0x000000u);
    // A destination of -5 starts the source at 5.
    const DxHandleValue dest2 = Solid(4, 2, Argb(255, 0, 0, 0));
    // Destination -5 clips off source 0..4, so source x 5 (red 50) lands at 0 as 205, which is
    // 0xCDFFFF. Destination 1 would need source x 6, past the 6-wide source, so it stays black.
    ASSERT_EQ(FilterGraphRectToGraph(source, dest2, 0, 0, 6, 2, -5, 0, FilterInvert), 0);
    EXPECT_EQ(Rgb(dest2, 0, 0), 0xCDFFFFu);
    EXPECT_EQ(Rgb(dest2, 1, 0), 0x000000u);
    // Wholly outside: 0 and nothing changes.
    EXPECT_EQ(FilterGraphRectToGraph(source, dest2, 6, 0, 9, 2, 0, 0, FilterInvert), 0);
    EXPECT_EQ(FilterGraphRectToGraph(source, dest2, 0, 0, 6, 2, 4, 0, FilterInvert), 0);
    EXPECT_EQ(Rgb(dest2, 1, 0), 0x000000u);
    // The resampling and device-only kinds do nothing here.
    EXPECT_EQ(FilterGraph(g, FilterBicubic, 4, 4), 0);
    EXPECT_EQ(FilterGraph(g, FilterFloatColorScale, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0), 0);
    EXPECT_EQ(Rgb(g, 0, 0), 0x010203u);
}

TEST_F(ImageFilters, FilteringIntoTheBackScreenLeavesTheBlendMode) {
    const DxHandleValue g = Solid(4, 4, Argb(0, 10, 20, 30));
    // The blend mode is set to something other than the default first, so the test can show the
    // filter restores it.
    SetBlendModeParam(1, 77);
    ASSERT_EQ(FilterGraphToGraph(g, kBackScreen, FilterInvert), 0);
    // The source has alpha 0, yet its inverted colour 245, 235, 225 reaches the back screen
    // unchanged.
    EXPECT_EQ(graphics_test::Rgb(&SoftwareScreens.back, 2, 2), 0xF5EBE1u) << "written as it is, alpha 0 or not";
    int mode = 0, param = 0;
    GetBlendModeParam(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 77);
}

TEST_F(ImageFilters, DownScaleAveragesWholeBlocks) {
    // A 2 x 2 block of B 1, 2, 3, 5 gives 11 >> 2.
    static const int kBlue[4] = {1, 2, 3, 5};
    // Blue values 1 + 2 + 3 + 5 = 11, and 11 >> 2 = 2.
    const DxHandleValue block = Graph(2, 2, [](int x, int y) { return Argb(255, 0, 0, kBlue[y * 2 + x]); });
    const DxHandleValue one = Solid(1, 1, 0);
    ASSERT_EQ(FilterGraphToGraph(block, one, FilterDownScale, 2), 0);
    EXPECT_EQ(At(one, 0, 0), Argb(255, 0, 0, 2));

    // 10 x 7 by 4: 2 x 1 from the top-left 8 x 4; factor 3 means 4.
    const auto pixel = [](int x, int y) { return Argb(255, x * 20, y * 30, (x + y) * 7); };
    const DxHandleValue source = Graph(10, 7, pixel);
    // Pre-filled with a marker so the pixels outside the 2 x 1 result can be shown untouched.
    const DxHandleValue dest = Solid(4, 4, Argb(1, 2, 3, 4));
    ASSERT_EQ(FilterGraphToGraph(source, dest, FilterDownScale, 3), 0);
    // Each output pixel averages a 4 x 4 block, so the sums are shifted right by 4. A 10-wide
    // source gives 2 whole blocks, and a 7-high source gives 1.
    for (int ox = 0; ox < 2; ++ox) {
        int sum[3] = {};
        for (int y = 0; y < 4; ++y) {
            for (int x = ox * 4; x < ox * 4 + 4; ++x) {
                const uint32_t p = pixel(x, y);
                sum[0] += (p >> 16) & 0xFF, sum[1] += (p >> 8) & 0xFF, sum[2] += p & 0xFF;
            }
        }
        EXPECT_EQ(At(dest, ox, 0), Argb(255, sum[0] >> 4, sum[1] >> 4, sum[2] >> 4)) << ox;
    }
    EXPECT_EQ(At(dest, 2, 0), Argb(1, 2, 3, 4)) << "outside the reduced image";
    EXPECT_EQ(At(dest, 0, 1), Argb(1, 2, 3, 4));

    // In place by 2: the top-left quarter holds the result, the rest is transparent black.
    const DxHandleValue inPlace = Graph(4, 4, pixel);
    ASSERT_EQ(FilterGraph(inPlace, FilterDownScale, 2), 0);
    EXPECT_EQ(At(inPlace, 3, 3), 0u);
    EXPECT_EQ(At(inPlace, 2, 0), 0u);
    // Pixel (0, 0) averages source pixels (0, 0), (1, 0), (0, 1) and (1, 1). Red is 40 / 4 = 10,
    // green 60 / 4 = 15, and blue 28 / 4 = 7.
    EXPECT_EQ(Rgb(inPlace, 0, 0), ((20 / 2) << 16 | (30 / 2) << 8 | (14 / 2)) & 0xFFFFFF);
}

// The blur from its formula: taps in pairs, edges repeated, 16.16 weights.
std::vector<uint8_t> ReferenceGauss(const std::vector<uint8_t> &in, int w, int h, int n, float strength) {
    std::vector<double> weights(n);
    double sum = 0;
    for (int k = 0; k < n; ++k) {
        weights[k] = std::exp(-0.5 * k * k / strength);
        sum += k == 0 ? weights[k] : 2 * weights[k];
    }
    std::vector<int> W(n);
    for (int k = 0; k < n; ++k) {
        // The weight is narrowed to float before scaling to 16.16 and truncated. The test compares
        // exactly, so this step is part of the expected bytes.
        W[k] = static_cast<int>(static_cast<float>(weights[k] / sum) * 65536.0f);
    }
    const auto pass = [&](const std::vector<uint8_t> &src, bool horizontal) {
        std::vector<uint8_t> dst(src.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 4; ++c) {
                    const auto tap = [&](int i) {
                        // Offsets past the edge clamp to the first or last pixel, which repeats
                        // the edge.
                        const int xx = horizontal ? std::clamp(x + i, 0, w - 1) : x;
                        const int yy = horizontal ? y : std::clamp(y + i, 0, h - 1);
                        return static_cast<int>(src[(yy * w + xx) * 4 + c]);
                    };
                    int side = 0;
                    for (int k = 1; k < n; ++k) {
                        // Tap pair k covers offsets 2k - 1 and 2k on each side. With k 1 that is
                        // -1, -2, +1 and +2, so n taps reach 2n - 2 pixels each way.
                        side += W[k] * (tap(-2 * k + 1) + tap(-2 * k) + tap(2 * k - 1) + tap(2 * k));
                    }
                    // Halving the side sum makes each weight apply to the mean of its two pixels.
                    // The shift by 16 truncates and never rounds.
                    dst[(y * w + x) * 4 + c] = static_cast<uint8_t>((W[0] * tap(0) + (side >> 1)) >> 16);
                }
            }
        }
        return dst;
    };
    // Horizontal first, then vertical, with truncation to 8 bits in between. Swapping the order
    // can change the low bits.
    return pass(pass(in, true), false);
}

TEST_F(ImageFilters, GaussMatchesItsFormulaAndZeroStrengthCopies) {
    const int w = 23, h = 17;
    const auto pixel = [](int x, int y) {
        return Argb((x * 13 + y * 29) & 0xFF, (x * x + y) & 0xFF, (y * 41) & 0xFF, (x * 7) & 0xFF);
    };
    std::vector<uint8_t> bytes(static_cast<size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pixel_io::Store32(&bytes[(y * w + x) * 4], pixel(x, y));
        }
    }
    struct Case {
        int pixelWidth, n, strengthTimes100;
    };
    // Pixel widths 8, 16 and 1000 pair with 4, 8 and 16 taps, so taps are width / 2, capped at 16.
    // Strength is given times 100.
    for (const Case &c : {Case{8, 4, 150}, Case{16, 8, 400}, Case{1000, 16, 900}}) {
        SCOPED_TRACE(c.pixelWidth);
        const DxHandleValue g = Graph(w, h, pixel);
        ASSERT_EQ(FilterGraph(g, FilterGauss, c.pixelWidth, c.strengthTimes100), 0);
        const std::vector<uint8_t> want = ReferenceGauss(bytes, w, h, c.n, c.strengthTimes100 / 100.0f);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(At(g, x, y), pixel_io::Load32(&want[(y * w + x) * 4])) << x << "," << y;
            }
        }
    }
    // Strength 0 is checked apart from the others, because ReferenceGauss would divide by zero.
    // The filter must leave the pixels as they were.
    const DxHandleValue still = Graph(w, h, pixel);
    ASSERT_EQ(FilterGraph(still, FilterGauss, 8, 0), 0);
    EXPECT_EQ(At(still, 5, 5), pixel(5, 5));
}

// A device with programmable shaders receives each kind's converted values.
struct Handed {
    static inline std::vector<std::string> calls;
};

TEST_F(ImageFilters, EveryKindHandsItsValuesToADevice) {
    GraphicsBackend backend{};
    // Records the width it is given and whether the centre weight plus twice the other width / 2 -
    // 1 weights sums to 1.
    backend.Filter_Gauss = [](FilterRun *, int width, float, const float *weights) {
        float sum = weights[0];
        for (int k = 1; k < width / 2; ++k) {
            sum += 2 * weights[k];
        }
        Handed::calls.push_back("Gauss " + std::to_string(width) + (std::abs(sum - 1.0f) < 1e-5f ? " normalised" : ""));
        return 0;
    };
    backend.Filter_Mono = [](FilterRun *, float cb, float cr) {
        Handed::calls.push_back("Mono " + std::to_string(cb) + " " + std::to_string(cr));
        return 0;
    };
    backend.Filter_Hsb = [](FilterRun *, int type, float hue, float, float, int pma) {
        Handed::calls.push_back("Hsb " + std::to_string(type) + " " + std::to_string(hue) + " " + std::to_string(pma));
        return 0;
    };
    backend.Filter_DownScale = [](FilterRun *run, int factor) {
        Handed::calls.push_back("DownScale " + std::to_string(factor) + " " + std::to_string(run->x2 - run->x1));
        return 0;
    };
    // One pass into the destination, as in software.
    backend.FilterPlanPasses = SoftwareFilterPlanPasses;
    backend.FilterPassTarget = SoftwareFilterPassTarget;
    RegisterGraphicsBackend(kGraphicsApiD3D11, &backend);
    GraphicsApiCode = kGraphicsApiD3D11;
    // With programmable shaders reported, each kind goes to the registered backend functions
    // instead of the processor code.
    DeviceCaps.programmableShaders = 1;
    const DxHandleValue g = Solid(10, 10, Argb(255, 1, 2, 3));
    Handed::calls.clear();
    // Return values are ignored here. The recorded list is what gets checked: widths 1, 8 and 9
    // arrive as 8, 16 and 17 as 16, and 1000 as 32.
    for (int width : {1, 8, 9, 16, 17, 1000}) {
        FilterGraph(g, FilterGauss, width, 100);
    }
    // Cb 255 and Cr -255 arrive as 0.5 and -0.5. In the next call, hue 720 arrives as 3.0, and the
    // Pma form passes 1 as the last value.
    FilterGraph(g, FilterMono, 255, -255);
    FilterGraph(g, FilterHsbPma, 0, 720, 0, 0);
    // Factor 100 arrives as 8, and the run spans the full 10-pixel source width.
    FilterGraphToGraph(g, Solid(1, 1, 0), FilterDownScale, 100);
    // Level's gamma curve goes to the device as a 256 x 1 graph, made once.
    ResetFilterShaderCache();
    ASSERT_EQ(FilterGraph(g, FilterLevel, 0, 255, 200, 0, 255), 0);
    const DxHandleValue table = FilterShaderCache[kFilterCacheLevelGraph];
    int tw = 0, th = 0;
    ASSERT_EQ(GetGraphSize(table, &tw, &th), 0);
    EXPECT_EQ(tw, 256);
    EXPECT_EQ(th, 1);
    // Gamma 200 gives an exponent of 1/2. The square root of 64 × 255 is about 127.75, truncated
    // to 0x7F.
    EXPECT_EQ(Rgb(table, 64, 0), 0x7F7F7Fu) << "(64 / 255) ^ (1 / 2) x 255";
    EXPECT_EQ(Rgb(table, 255, 0), 0xFFFFFFu);
    ASSERT_EQ(FilterGraph(g, FilterLevel, 0, 255, 200, 0, 255), 0);
    // A second Level call reuses the cached graph instead of making a new one.
    EXPECT_EQ(FilterShaderCache[kFilterCacheLevelGraph], table);
    DeleteGraph(table);
    EXPECT_EQ(FilterShaderCache[kFilterCacheLevelGraph], -1) << "the slot forgets a deleted graph";
    // The processor path is put back before comparing the list.
    DeviceCaps.programmableShaders = 0;
    GraphicsApiCode = kGraphicsApiSoftware;
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
    const std::vector<std::string> expected = {"Gauss 8 normalised",      "Gauss 8 normalised",  "Gauss 16 normalised",
                                               "Gauss 16 normalised",     "Gauss 32 normalised", "Gauss 32 normalised",
                                               "Mono 0.500000 -0.500000", "Hsb 0 3.000000 1",    "DownScale 8 10"};
    EXPECT_EQ(Handed::calls, expected);
    // The backend lambdas write nothing, so the graph keeps its colour.
    EXPECT_EQ(Rgb(g, 0, 0), 0x010203u) << "the processor did nothing";
}

} // namespace

namespace {

// A device whose tiles read back as (tile, x, y in the tile) codes.
struct TileReads {
    static inline uint32_t buffer[64 * 64];
    static inline int locks = 0;
};

// With textures capped at 8, a 12 x 4 graph becomes two tiles, the second starting at x 8. The
// read rect 3..11 spans both tiles, so each tile is locked once.
TEST_F(ImageFilters, TextureGraphsAreReadBackTileByTile) {
    GraphicsBackend backend{};
    // Both succeed doing nothing, which lets graph creation take the texture path.
    backend.CreateGraphTexture = [](GraphOriginal *, int) { return 0; };
    backend.BltImageToTexture = [](const TransferRect *, int, int, GraphHandleData *, const BaseImage *,
                                   const BaseImage *, int, int) { return 0; };
    backend.LockDrawScreen = [](const IntRect *rect, BaseImage *image, GraphHandleData *, int, int, int tile) {
        const int w = rect->right - rect->left;
        const int h = rect->bottom - rect->top;
        *image = BaseImage{};
        SetColorFormatARGB8(&image->format);
        image->width = w;
        image->height = h;
        image->pitch = w * 4;
        image->pixels = reinterpret_cast<uint8_t *>(TileReads::buffer);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The tile index goes in red and the position within the tile in green and blue.
                // The expected values use gx - 8 for tile 1, so the rect is tile-relative.
                TileReads::buffer[y * w + x] = Argb(255, tile, rect->left + x, rect->top + y);
            }
        }
        ++TileReads::locks;
        return 0;
    };
    RegisterGraphicsBackend(kGraphicsApiD3D11, &backend);
    GraphicsApiCode = kGraphicsApiD3D11;
    // Device use plus the size caps make the graph a texture, which the assertions on format and
    // tiles confirm.
    DeviceCaps.hardwareInUse = 1;
    DeviceCaps.maxTextureSize = DeviceCaps.maxTextureWidth = DeviceCaps.maxTextureHeight = 8;
    const DxHandleValue g = Solid(12, 4, Argb(255, 0, 0, 0));
    ASSERT_GT(g, 0);
    const GraphOriginal *original = GetGraphHandleData(g)->image;
    ASSERT_EQ(original->format.texture, 1);
    ASSERT_EQ(original->tileCount, 2);
    ASSERT_EQ(original->tiles[1].x, 8);
    BaseImage image{};
    const IntRect rect = {3, 1, 11, 4};
    TileReads::locks = 0;
    ASSERT_EQ(ReadGraphRectToImage(g, &image, &rect), 0);
    EXPECT_EQ(TileReads::locks, 2);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int gx = x + 3, gy = y + 1;
            // Columns 3..7 come from tile 0 and columns 8..10 from tile 1, at x - 8.
            const uint32_t want = gx < 8 ? Argb(255, 0, gx, gy) : Argb(255, 1, gx - 8, gy);
            EXPECT_EQ(pixel_io::Load32(image.pixels + y * image.pitch + x * 4), want) << gx << "," << gy;
        }
    }
    ReleaseBaseImage(&image);
    DeleteGraph(g);
    DeviceCaps.hardwareInUse = 0;
    GraphicsApiCode = kGraphicsApiSoftware;
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
}

} // namespace
