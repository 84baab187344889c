// Image filters on the Direct3D 11 back end against the processor versions:
// every kind runs on the same 64 x 64 images in software mode and on the
// device, and the results must agree per channel (alpha included). The
// shaders repeat the processor versions' integer arithmetic, so they agree to
// the bit; the limits are 0 throughout. Also the
// pass machinery (work graphs, in-place filtering, an offset destination) and
// the shader creation failure path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filter_parity_support.h"
#include "rezov/d3d11/filters.h"
#include "rezov/graphics/filter_cases.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/shader_handles.h"

namespace {

using namespace parity;
using namespace filter_cases;

TEST(D3D11Filters, EveryKindMatchesTheProcessorVersion) {
    ExpectFilterCasesMatchSoftware(kGraphicsApiD3D11, 0);
}

// The worked values of the processor versions hold on the device as well.
TEST(D3D11Filters, WorkedValuesHoldOnTheDevice) {
    struct Worked {
        const char *name;
        uint32_t input;
        std::function<int(DxHandleValue)> filter;
        uint32_t expected; // 0xAARRGGBB
    };
    const Worked cases[] = {
        {"Mono red", 0xFFFF0000, [](DxHandleValue g) { return FilterGraph(g, FilterMono, 0, 0); }, 0xFF4C4C4C},
        {"Mono Cb 255 on black", 0xFF000000, [](DxHandleValue g) { return FilterGraph(g, FilterMono, 255, 0); },
         0xFF002BE1},
        {"BrightnessScale 50..200 grey", 0xFF646464,
         [](DxHandleValue g) { return FilterGraph(g, FilterBrightnessScale, 50, 200); }, 0xFF545454},
        {"Hsb hue 120 red", 0xFFFF0000, [](DxHandleValue g) { return FilterGraph(g, FilterHsb, 0, 120, 0, 0); },
         0xFF00FD00},
        {"Level empty range above", 0xFF646464,
         [](DxHandleValue g) { return FilterGraph(g, FilterLevel, 100, 100, 100, 0, 255); }, 0xFFFEFEFE},
        {"Level empty range below", 0xFF636363,
         [](DxHandleValue g) { return FilterGraph(g, FilterLevel, 100, 100, 100, 0, 255); }, 0xFF000000},
        {"Invert", 0xFF0AC8FF, [](DxHandleValue g) { return FilterGraph(g, FilterInvert); }, 0xFFF53700},
        {"PremultipliedAlpha white", 0xFFFFFFFF,
         [](DxHandleValue g) { return FilterGraph(g, FilterPremultipliedAlpha); }, 0xFFFEFEFE},
        {"InterpolatedAlpha", 0x64323232, [](DxHandleValue g) { return FilterGraph(g, FilterInterpolatedAlpha); },
         0x647F7F7F},
    };
    std::vector<uint32_t> got;
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D11, [&] {
        for (const Worked &c : cases) {
            const DxHandleValue g = MakeGraph(4, 4, [&c](int, int) { return c.input; });
            EXPECT_EQ(c.filter(g), 0) << c.name;
            // The filter's shader is kept in its cache slot.
            EXPECT_NE(GetShaderHandleData(FilterShaderCache[0]), nullptr) << c.name;
            const std::vector<uint32_t> pixels = ReadAll(g);
            got.push_back(pixels.empty() ? 0xDEADBEEF : pixels[5]);
        }
    }));
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], cases[i].expected) << cases[i].name << std::hex << " got " << got[i];
    }
}

// The resampling kernels as the shaders use them: cubic convolution with
// a = -0.5, and Lanczos with three lobes (weights normalised).
double Cubic(double x) {
    x = std::abs(x);
    const double a = -0.5;
    if (x <= 1.0) {
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    }
    return x < 2.0 ? ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a : 0.0;
}

double Lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-9) {
        return 1.0;
    }
    if (x >= 3.0) {
        return 0.0;
    }
    const double px = 3.14159265358979 * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One channel of a resampled pixel: the source scaled by `scale`, taps clamped to the source.
int Resampled(const std::function<int(int, int)> &source, int size, double scale, int dx, int dy, bool lanczos) {
    const auto kernel = lanczos ? Lanczos3 : Cubic;
    const int first = lanczos ? -2 : -1;
    const int last = lanczos ? 3 : 2;
    const double sx = (dx + 0.5) / scale - 0.5;
    const double sy = (dy + 0.5) / scale - 0.5;
    const double bx = std::floor(sx), by = std::floor(sy);
    double sum = 0.0, weights = 0.0;
    for (int j = first; j <= last; ++j) {
        for (int i = first; i <= last; ++i) {
            const double w = kernel(i - (sx - bx)) * kernel(j - (sy - by));
            const int x = std::clamp(static_cast<int>(bx) + i, 0, size - 1);
            const int y = std::clamp(static_cast<int>(by) + j, 0, size - 1);
            sum += w * source(x, y);
            weights += w;
        }
    }
    return static_cast<int>(std::lround(std::clamp(sum / weights, 0.0, 255.0)));
}

// Upscaling 4 x 4 to 16 x 16 gives the kernels' values; the float colour
// scale multiplies by its first four values and adds its last four.
TEST(D3D11Filters, ResamplingAndFloatColourScaleGiveTheirFormulas) {
    const auto red = [](int x, int y) { return (x * 70 + y * 13 + 20) % 256; };
    const auto green = [](int x, int y) { return (x == 1 && y == 2) ? 250 : 40 + 10 * y; };
    const PixelFn source = [&](int x, int y) {
        return 0xFF000000u | static_cast<uint32_t>(red(x, y)) << 16 | static_cast<uint32_t>(green(x, y)) << 8 | 0x80u;
    };
    const int points[6][2] = {{0, 0}, {3, 5}, {7, 7}, {8, 2}, {12, 13}, {15, 15}};
    std::vector<uint32_t> bicubic, lanczos, scaled;
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D11, [&] {
        for (int code : {FilterBicubic, FilterLanczos3}) {
            const DxHandleValue small = MakeGraph(4, 4, source);
            const DxHandleValue large = CreateDrawableGraph(16, 16, 1);
            EXPECT_EQ(FilterGraphToGraph(small, large, code, 16, 16), 0);
            (code == FilterBicubic ? bicubic : lanczos) = ReadAll(large);
        }
        const DxHandleValue g = MakeGraph(4, 4, [](int, int) { return 0x80402010u; });
        EXPECT_EQ(FilterGraph(g, FilterFloatColorScale, 0.5, 2.0, 1.0, 1.0, 0.25, 0.0, -0.05, 0.5), 0);
        scaled = ReadAll(g);
    }));
    ASSERT_EQ(bicubic.size(), 256u);
    ASSERT_EQ(lanczos.size(), 256u);
    for (const auto &p : points) {
        for (bool isLanczos : {false, true}) {
            const uint32_t got = (isLanczos ? lanczos : bicubic)[static_cast<size_t>(p[1]) * 16 + p[0]];
            const int r = Resampled(red, 4, 4.0, p[0], p[1], isLanczos);
            const int gr = Resampled(green, 4, 4.0, p[0], p[1], isLanczos);
            EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), r, 1)
                << (isLanczos ? "Lanczos3 " : "Bicubic ") << p[0] << "," << p[1];
            EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), gr, 1)
                << (isLanczos ? "Lanczos3 " : "Bicubic ") << p[0] << "," << p[1];
            EXPECT_EQ(got & 0xFF, 0x80u);
        }
    }
    ASSERT_EQ(scaled.size(), 16u);
    // r 0x40 x 0.5 + 0.25, g 0x20 x 2, b 0x10 - 0.05, a 0x80 + 0.5 (clamped).
    const double expected[4] = {(0x40 / 255.0 * 0.5 + 0.25) * 255.0, 0x20 * 2.0, 0x10 - 0.05 * 255.0, 255.0};
    const int shifts[4] = {16, 8, 0, 24};
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(static_cast<double>((scaled[5] >> shifts[c]) & 0xFF), expected[c], 1.0) << c;
    }
}

// Ambient occlusion over a flat depth (the cleared depth buffer) finds
// nothing to darken: the three passes hand the scene's colour through
// unchanged, even toward black at full strength.
TEST(D3D11Filters, AmbientOcclusionOnAFlatDepthLeavesTheScene) {
    std::vector<uint32_t> result, occluded;
    int answer = -99;
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D11, [&] {
        const DxHandleValue scene = CreateDrawableGraph(kSize, kSize, 1);
        const DxHandleValue dest = CreateDrawableGraph(kSize, kSize, 1);
        ASSERT_GT(scene, 0);
        SetDrawTarget(scene);
        ClearDrawTarget();
        SetDrawTarget(kBackScreen);
        FillGraph(scene, 200, 100, 50, 255);
        answer = FilterGraphToGraph(scene, dest, FilterSsao, scene, 0.5, 0.001, 2.0, 0.0, 0, 1.0);
        result = ReadAll(dest);
        // A bias far below the surface counts every sample as hidden: the
        // scene turns fully to the colour.
        EXPECT_EQ(FilterGraphToGraph(scene, dest, FilterSsao, scene, 0.5, -100.0, 2.0, 0.0, 0x0000FF, 1.0), 0);
        occluded = ReadAll(dest);
    }));
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(result.size(), static_cast<size_t>(kSize * kSize));
    ASSERT_EQ(occluded.size(), result.size());
    for (size_t i = 0; i < result.size(); ++i) {
        ASSERT_EQ(result[i], 0xFFC86432u) << i;
        ASSERT_EQ(occluded[i], 0xFF0000FFu) << i;
    }
}

// Work graphs are powers of two, kept per size and slot and shared by later
// calls; a deleted one is made again. A file that is not in the archive fails
// with the log line and leaves the destination untouched.
TEST(D3D11Filters, WorkGraphsAndShaderFailures) {
    LogCapture log;
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D11, [&] {
        const DxHandleValue work = Graphics_D3D11_Filter_GetWorkGraph(0, 100, 3, 0);
        ASSERT_GT(work, 0);
        int w = 0, h = 0;
        GetGraphSize(work, &w, &h);
        EXPECT_EQ(w, 128);
        EXPECT_EQ(h, 4);
        EXPECT_EQ(Graphics_D3D11_Filter_GetWorkGraph(0, 128, 4, 0), work);
        const DxHandleValue other = Graphics_D3D11_Filter_GetWorkGraph(0, 128, 4, 1);
        EXPECT_NE(other, work);
        DeleteGraph(work);
        const DxHandleValue again = Graphics_D3D11_Filter_GetWorkGraph(0, 128, 4, 0);
        EXPECT_GT(again, 0);
        EXPECT_NE(GetGraphHandleData(again), nullptr);

        EXPECT_EQ(Graphics_D3D11_Filter_CreateShader("NoSuchFilter.pso"), -1);
        const DxHandleValue mono = Graphics_D3D11_Filter_CreateShader("Mono.pso");
        EXPECT_GT(mono, 0);
        EXPECT_NE(GetShaderHandleData(mono), nullptr);

        // A pass whose source is not a live graph fails and draws nothing.
        const DxHandleValue dest = MakeGraph(8, 8, Pattern);
        const std::vector<uint32_t> before = ReadAll(dest);
        FilterRun run{};
        run.passSource = 12345;
        run.passTarget = dest;
        run.x2 = run.y2 = 8;
        run.secondSource = -1;
        EXPECT_EQ(Graphics_D3D11_Filter_Invert(&run, 0), -1);
        EXPECT_EQ(ReadAll(dest), before);
        // Through the entry: a pass that fails on the device fails the call.
        EXPECT_EQ(FilterGraph(dest, FilterGradientMap, 99999, 0), -1);
        EXPECT_EQ(ReadAll(dest), before);
    }));
}

// A filter whose destination is the back screen draws there as software does,
// a two-pass one too at a place beyond the source's size.
TEST(D3D11Filters, FilteringIntoTheBackScreenMatchesSoftware) {
    const Scene scene = [](DxHandleValue opaque, DxHandleValue) {
        EXPECT_EQ(FilterGraphRectToGraph(opaque, kBackScreen, 0, 0, 32, 32, 20, 30, FilterInvert), 0);
        EXPECT_EQ(FilterGraphRectToGraph(opaque, kBackScreen, 4, 4, 28, 28, 100, 50, FilterMono, 0, 0), 0);
        EXPECT_EQ(FilterGraphRectToGraph(opaque, kBackScreen, 4, 4, 28, 28, 180, 120, FilterGauss, 8, 200), 0);
    };
    const Frame soft = Render(false, scene);
    const Frame hard = Render(true, scene);
    // The blurred rectangle within 2 per channel, the rest of the frame exact.
    Compare("filters to the back screen", soft, hard,
            {{"left of the blur", {0, 0, 180, kHeight}, 0, false},
             {"right of the blur", {204, 0, kWidth, kHeight}, 0, false},
             {"above the blur", {180, 0, 204, 120}, 0, false},
             {"below the blur", {180, 144, 204, kHeight}, 0, false},
             {"blur", {180, 120, 204, 144}, 2, false}});
    EXPECT_NE(hard.At(190, 130), kBackground);
    ASSERT_EQ(hard.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(hard.At(20, 30), ~Pattern(0, 0) & 0xFFFFFFu);
}

// Masked drawing on the device: the same frame as the software mask for
// opaque draws, with the mask filled, cleared and cut by an 8 x 8 pattern.
TEST(D3D11Masks, MaskedDrawsMatchTheSoftwareMask) {
    const std::string folder = std::filesystem::temp_directory_path() / ("d3d11_mask_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string maskPath = folder + "/mask.bmp";
    WriteMaskPattern(maskPath);
    const Frame soft = Render(false, MaskScene(maskPath));
    const Frame hard = Render(true, MaskScene(maskPath));
    std::filesystem::remove_all(folder);
    Compare("masks", soft, hard, {{"whole frame", {0, 0, kWidth, kHeight}, 0, false}});
    ExpectMaskSceneResults(hard);
}

// A device rebuild keeps the mask bytes: the mask screen is made again with
// the mask it had, and masked drawing gives the frame it gave before.
TEST(D3D11Masks, MaskScreenKeepsItsMaskAcrossADeviceRebuild) {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("d3d11_mask_rebuild_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string maskPath = folder + "/mask.bmp";
    WriteMaskPattern(maskPath);
    const Frame frame = RenderOn(kGraphicsApiD3D11, [&](DxHandleValue, DxHandleValue) {
        ASSERT_EQ(CreateMaskScreen(), 0);
        const DxHandleValue mask = LoadMaskFromFileA(maskPath.c_str());
        ASSERT_GT(mask, 0);
        for (int y = 0; y < kHeight; y += 8) {
            for (int x = 0; x < kWidth; x += 8) {
                DrawMaskOntoMaskScreen(x, y, mask, kMaskCopy);
            }
        }
        auto draw = [&] {
            SetDrawTarget(kBackScreen);
            SetBackgroundColour(40, 80, 120, 0);
            ClearDrawTarget();
            DrawColourBoxFilled(10, 10, 100, 100, GetScreenColor(255, 255, 0));
            DrawColourBoxFilled(120, 20, 200, 90, GetScreenColor(0, 255, 255));
            return ReadBackScreen();
        };
        const std::vector<uint32_t> before = draw();
        ASSERT_EQ(Graphics_Platform_RebuildDevice(1, kWidth, kHeight, 32, 60), 0);
        EXPECT_EQ(GetUseMaskFlag(), 1);
        const std::vector<uint32_t> after = draw();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after, before);
    });
    std::filesystem::remove_all(folder);
    // The pattern cut the box, after the rebuild as before.
    ASSERT_EQ(frame.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(frame.At(16 + 1, 16 + 1), 0xFFFF00u);
    EXPECT_EQ(frame.At(16 + 5, 16 + 1), kBackground);
    EXPECT_EQ(frame.At(16 + 5, 16 + 2), kBackground);
}

} // namespace
