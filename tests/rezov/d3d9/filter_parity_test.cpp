// Image filters on the Direct3D 9 back end against the processor versions:
// every kind on the same images in software mode and on the device, within
// two steps per channel (alpha included). Also what a filter run leaves of
// the draw state, the two-pass Hsb, the kinds this back end has no version
// of, and the work graphs and shader failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/d3d11/filter_parity_support.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/filters.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/user_shader_draw.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/filter_cases.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/screen_capture.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

using namespace filter_cases;
using namespace parity;

TEST(D3D9Filters, EveryKindIsWithinTwoStepsOfTheProcessorVersion) {
    ExpectFilterCasesMatchSoftware(kGraphicsApiD3D9, 2);
}

// The live shaders in this back end's slots of the shader cache.
int LiveFilterShaders() {
    int live = 0;
    for (int slot = kD3D9FilterCacheFirst; slot < kFilterCacheLevelGraph; ++slot) {
        live += FilterShaderCache[slot] > 0 && GetShaderHandleData(FilterShaderCache[slot]) != nullptr ? 1 : 0;
    }
    return live;
}

// Hsb of type 0 is planned in two passes (one program each) and type 1 in
// one; the Direct3D 11 planner gives one pass for either.
TEST(D3D9Filters, HsbOfTypeZeroRunsInTwoPasses) {
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D9, [&] {
        FilterParams params{};
        FilterRun run{};
        run.code = FilterHsb;
        run.secondSource = -1;
        params.hsbType = 0;
        EXPECT_EQ(Graphics_D3D9_FilterPlanPasses(&run, &params), 0);
        EXPECT_EQ(run.passCount, 2);
        EXPECT_EQ(run.workTarget, 1);
        Graphics_D3D9_FilterPassesDone();
        params.hsbType = 1;
        Graphics_D3D9_FilterPlanPasses(&run, &params);
        EXPECT_EQ(run.passCount, 1);
        Graphics_D3D9_FilterPassesDone();

        const DxHandleValue g = MakeGraph(16, 16, Varied);
        const int before = LiveFilterShaders();
        EXPECT_EQ(FilterGraph(g, FilterHsb, 0, 120, 0, 0), 0);
        EXPECT_EQ(LiveFilterShaders(), before + 2);
        EXPECT_EQ(FilterGraph(g, FilterHsb, 1, 120, 0, 0), 0);
        EXPECT_EQ(LiveFilterShaders(), before + 3);
        // A worked value: pure red turned by 120 degrees.
        const DxHandleValue red = MakeGraph(4, 4, [](int, int) { return 0xFFFF0000u; });
        EXPECT_EQ(FilterGraph(red, FilterHsb, 0, 120, 0, 0), 0);
        EXPECT_EQ(ReadAll(red)[5], 0xFF00FD00u);
    }));
}

struct DrawStateView {
    int blendMode, blendParam, sampling, alphaMode, alphaRef, depth2D, fog, lightingOff;
    DxHandleValue vertexShader, pixelShader, slot0, slot1;
    IDirect3DSurface9 *target0;
    IDirect3DSurface9 *depthStencil;
    bool operator==(const DrawStateView &) const = default;
};

DrawStateView ViewDrawState() {
    DrawStateView v{DrawSettings.blendMode,         DrawSettings.blendParam,
                    DrawSettings.samplingMode,      DrawSettings.alphaTestMode,
                    DrawSettings.alphaTestRef,      DrawSettings.depth2DEnable,
                    Transforms.fogEnable,           Transforms.lightingOff,
                    DrawSettings.vertexShader,      DrawSettings.pixelShader,
                    DrawSettings.shaderTextures[0], DrawSettings.shaderTextures[1],
                    D3D9Cache.renderTargets[0],     nullptr};
    D3D9Device_GetDepthStencilSurface(&v.depthStencil);
    if (v.depthStencil != nullptr) {
        v.depthStencil->Release();
    }
    return v;
}

// Whatever a run changes for its passes is given back: blend, sampling,
// alpha test, 2D depth, fog, lighting, user shaders, shader texture slots,
// render target and depth buffer. Level alone leaves its gamma table on
// slot 1. A gradient drawn into the current draw target just before is what
// the gradient map reads.
TEST(D3D9Filters, ARunLeavesTheDrawStateAsItWas) {
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D9, [&] {
        const DxHandleValue gradient = CreateDrawableGraph(8, 1, 1);
        const DxHandleValue other = MakeGraph(8, 8, Pattern);
        const DxHandleValue userShader = Graphics_D3D9_Filter_CreateShader("Invert.pso");
        ASSERT_GT(userShader, 0);
        SetDrawTarget(gradient);
        SetBlendModeParam(1, 128);
        SetDrawSamplingMode(0);
        SetDrawAlphaTest(5, 100);
        SetUseZBuffer2D(1);
        SetFogEnable(1);
        SetLightingEnabled(1);
        SetUsePixelShader(userShader);
        SetShaderTextureSlot(0, other);
        SetShaderTextureSlot(1, gradient);
        const DrawStateView before = ViewDrawState();
        ASSERT_NE(before.target0, nullptr);

        const DxHandleValue g = MakeGraph(16, 16, Varied);
        EXPECT_EQ(FilterGraph(g, FilterMono, 10, 20), 0);
        EXPECT_EQ(ViewDrawState(), before) << "Mono";
        EXPECT_EQ(FilterGraph(g, FilterGauss, 8, 200), 0);
        EXPECT_EQ(ViewDrawState(), before) << "Gauss";
        EXPECT_EQ(FilterGraph(g, FilterHsb, 0, 30, 10, 10), 0);
        EXPECT_EQ(ViewDrawState(), before) << "Hsb";

        // The gradient: a box of one colour drawn into the draw target, then
        // the map of a grey graph through it, in place.
        SetBlendModeParam(0, 255);
        DrawColourBox(0, 0, 8, 1, GetScreenColor(10, 200, 30), 1);
        SetBlendModeParam(1, 128);
        const DxHandleValue grey = MakeGraph(4, 4, [](int, int) { return 0xFF808080u; });
        EXPECT_EQ(FilterGraph(grey, FilterGradientMap, gradient, 0), 0);
        EXPECT_EQ(ReadAll(grey)[5] & 0xFFFFFF, 0x0AC81Eu);
        EXPECT_EQ(ViewDrawState(), before) << "GradientMap";

        EXPECT_EQ(FilterGraph(g, FilterLevel, 10, 200, 120, 0, 255), 0);
        DrawStateView afterLevel = before;
        afterLevel.slot1 = FilterShaderCache[kFilterCacheLevelGraph];
        EXPECT_EQ(ViewDrawState(), afterLevel) << "Level";
        SetDrawTarget(kBackScreen);
    }));
}

// SSAO and the float colour scale have no version here: 0, and neither the
// graph filtered in place nor another destination changes.
TEST(D3D9Filters, SsaoAndFloatColourScaleReturnZeroAndChangeNothing) {
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D9, [&] {
        const DxHandleValue g = MakeGraph(16, 16, Varied);
        const DxHandleValue scene = CreateDrawableGraph(16, 16, 1);
        const DxHandleValue dest = MakeGraph(16, 16, Pattern);
        const std::vector<uint32_t> graph = ReadAll(g);
        const std::vector<uint32_t> destination = ReadAll(dest);
        const DrawStateView before = ViewDrawState();
        EXPECT_EQ(FilterGraph(g, FilterFloatColorScale, 0.5, 2.0, 1.0, 1.0, 0.25, 0.0, -0.05, 0.5), 0);
        EXPECT_EQ(FilterGraphToGraph(scene, dest, FilterSsao, scene, 0.5, 0.001, 2.0, 0.0, 0, 1.0), 0);
        EXPECT_EQ(ReadAll(g), graph);
        EXPECT_EQ(ReadAll(dest), destination);
        EXPECT_EQ(ViewDrawState(), before);
    }));
}

// Work graphs are powers of two, kept per float kind, bits, size and slot
// and shared by later calls; a deleted one is made again. A file that is not
// in the archive gives -1, and a pass whose source is not a live graph fails
// and leaves its target as it was.
TEST(D3D9Filters, WorkGraphsAndFailures) {
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D9, [&] {
        const DxHandleValue work = Graphics_D3D9_Filter_GetWorkGraph(0, 32, 100, 3, 0);
        ASSERT_GT(work, 0);
        int w = 0, h = 0;
        GetGraphSize(work, &w, &h);
        EXPECT_EQ(w, 128);
        EXPECT_EQ(h, 4);
        EXPECT_EQ(Graphics_D3D9_Filter_GetWorkGraph(0, 32, 128, 4, 0), work);
        // Bits choose only among float graphs.
        EXPECT_EQ(Graphics_D3D9_Filter_GetWorkGraph(0, 16, 128, 4, 0), work);
        const DxHandleValue other = Graphics_D3D9_Filter_GetWorkGraph(0, 32, 128, 4, 1);
        EXPECT_NE(other, work);
        const DxHandleValue half = Graphics_D3D9_Filter_GetWorkGraph(1, 16, 128, 4, 0);
        const DxHandleValue full = Graphics_D3D9_Filter_GetWorkGraph(1, 32, 128, 4, 0);
        ASSERT_GT(half, 0);
        ASSERT_GT(full, 0);
        EXPECT_NE(half, full);
        EXPECT_NE(half, work);
        DeleteGraph(work);
        const DxHandleValue again = Graphics_D3D9_Filter_GetWorkGraph(0, 32, 128, 4, 0);
        EXPECT_GT(again, 0);
        EXPECT_NE(GetGraphHandleData(again), nullptr);

        EXPECT_EQ(Graphics_D3D9_Filter_CreateShader("NoSuchFilter.pso"), -1);
        EXPECT_GT(Graphics_D3D9_Filter_CreateShader("Mono.pso"), 0);

        const DxHandleValue dest = MakeGraph(8, 8, Pattern);
        const std::vector<uint32_t> before = ReadAll(dest);
        FilterRun run{};
        run.passSource = 12345;
        run.passTarget = dest;
        run.x2 = run.y2 = 8;
        run.secondSource = -1;
        EXPECT_EQ(Graphics_D3D9_Filter_Invert(&run, 0), -1);
        run.passSource = dest;
        run.passTarget = 54321;
        EXPECT_EQ(Graphics_D3D9_Filter_Invert(&run, 0), -1);
        EXPECT_EQ(ReadAll(dest), before);
        EXPECT_EQ(FilterGraph(dest, FilterGradientMap, 99999, 0), -1);
        EXPECT_EQ(ReadAll(dest), before);
    }));
}

} // namespace

namespace {

// The back screen's pixels in a rectangle, as 0xAARRGGBB.
std::vector<uint32_t> ReadScreen(const IntRect &rect) {
    std::vector<uint32_t> out;
    BaseImage image{};
    if (ReadGraphRectToImage(kBackScreen, &image, &rect) < 0) {
        return out;
    }
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            out.push_back(pixel_io::Load32(image.pixels + static_cast<ptrdiff_t>(y) * image.pitch + x * 4) |
                          0xFF000000u);
        }
    }
    ReleaseBaseImage(&image);
    return out;
}

// The filters' quad: four pre-transformed corners (pixel centres at whole
// coordinates) textured by a graph's tile, or in the vertex colour without
// one. The user-shader preparation answers whether the user pixel shader
// could be bound.
TEST(D3D9FilterHelpers, QuadAndUserShaderPreparation) {
    ASSERT_TRUE(WithFilterGraphics(kGraphicsApiD3D9, [&] {
        const DxHandleValue g = MakeGraph(16, 16, Pattern);
        GraphHandleData *graph = GetGraphHandleData(g);
        ASSERT_NE(graph, nullptr);
        Vertex2D quad[4] = {};
        for (int c = 0; c < 4; ++c) {
            quad[c].x = static_cast<float>(c % 2 ? 26 : 10) - 0.5f;
            quad[c].y = static_cast<float>(c >= 2 ? 36 : 20) - 0.5f;
            quad[c].rhw = 1.0f;
            quad[c].blue = quad[c].green = quad[c].red = quad[c].alpha = 255;
            int tw = 16, th = 16;
            GetGraphTextureSize(g, &tw, &th);
            quad[c].u = c % 2 ? 16.0f / static_cast<float>(tw) : 0.0f;
            quad[c].v = c >= 2 ? 16.0f / static_cast<float>(th) : 0.0f;
        }
        EXPECT_EQ(Graphics_D3D9_DrawFilterQuad(quad, graph, 0), 0);
        for (Vertex2D &v : quad) {
            v.x += 40.0f;
            v.red = 200;
            v.green = 100;
            v.blue = 50;
        }
        EXPECT_EQ(Graphics_D3D9_DrawFilterQuad(quad, nullptr, 0), 0);
        const std::vector<uint32_t> drawn = ReadScreen({10, 20, 26, 36});
        const std::vector<uint32_t> plain = ReadScreen({50, 20, 66, 36});
        ASSERT_EQ(drawn.size(), 256u);
        ASSERT_EQ(plain.size(), 256u);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                EXPECT_EQ(drawn[static_cast<size_t>(y * 16 + x)] & 0xFFFFFF, Pattern(x, y) & 0xFFFFFF) << x << "," << y;
                EXPECT_EQ(plain[static_cast<size_t>(y * 16 + x)] & 0xFFFFFF, 0xC86432u) << x << "," << y;
            }
        }

        SetUsePixelShader(0);
        EXPECT_EQ(Graphics_D3D9_SetupUserShaderDraw(0, -1, 1, 1), -1);
        const DxHandleValue shader = Graphics_D3D9_Filter_CreateShader("Invert.pso");
        ASSERT_GT(shader, 0);
        SetUsePixelShader(shader);
        EXPECT_EQ(Graphics_D3D9_SetupUserShaderDraw(0, -1, 1, 1), 0);
        EXPECT_EQ(D3D9Constants.useMask, 3u);
        EXPECT_EQ(Graphics_D3D9_SetupUserShaderDraw(0, -1, 1, 0), 0);
        EXPECT_EQ(D3D9Constants.useMask, 9u);
        SetUsePixelShader(0);
    }));
}

} // namespace

namespace {

// A filter whose destination is the back screen draws there as software does.
TEST(D3D9Filters, FilteringIntoTheBackScreenMatchesSoftware) {
    std::vector<uint32_t> frames[2];
    for (int d3d9 = 0; d3d9 < 2; ++d3d9) {
        EXPECT_TRUE(WithFilterGraphics(d3d9 != 0 ? kGraphicsApiD3D9 : kGraphicsApiSoftware, [&] {
            const DxHandleValue source = MakeGraph(32, 32, Pattern);
            EXPECT_EQ(FilterGraphRectToGraph(source, kBackScreen, 0, 0, 32, 32, 20, 30, FilterInvert), 0);
            EXPECT_EQ(FilterGraphRectToGraph(source, kBackScreen, 4, 4, 28, 28, 100, 50, FilterGauss, 8, 200), 0);
            frames[d3d9] = ReadScreen({0, 0, 160, 100});
        }));
    }
    ASSERT_EQ(frames[0].size(), 160u * 100u);
    ASSERT_EQ(frames[1].size(), frames[0].size());
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 160; ++x) {
            const bool filtered =
                (x >= 20 && x < 52 && y >= 30 && y < 62) || (x >= 100 && x < 124 && y >= 50 && y < 74);
            if (!filtered) {
                continue;
            }
            const size_t at = static_cast<size_t>(y) * 160 + static_cast<size_t>(x);
            ASSERT_LE(MostChannelDifference(frames[0][at], frames[1][at]), 2)
                << x << "," << y << std::hex << " soft " << frames[0][at] << " device " << frames[1][at];
        }
    }
}

} // namespace
