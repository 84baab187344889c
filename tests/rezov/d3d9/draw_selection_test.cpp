// The Direct3D 9 draw-state selection through the graphics core and the
// face: blend-graph draws of the cross-fade and the mask kinds drawn with the
// texture-stage programs equal what the software renderer composes, with and
// without programmable shaders; shadow maps are bound to stages 8-10 with
// their sampler settings, and the draw texture also feeds the vertex sampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "d3d9_graphics_fixture.h"
#include "rezov/base/handle.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/window/library_start.h"
#include "support/log_capture.h"

namespace {

using d3d9_test::GraphicsOn;
using graphics_test::Image;
using graphics_test::Pattern;

constexpr int kSide = 32;

// The draw graph, the cross-fade's other picture and the mask's alpha.
uint32_t Other(int x, int y) {
    return Pattern(kSide - 1 - x, y * 2 + 5);
}
uint8_t MaskAlpha(int x, int y) {
    return static_cast<uint8_t>(std::min(255, x * 8 + y * 3));
}
uint32_t Masked(int x, int y) {
    return static_cast<uint32_t>(MaskAlpha(x, y)) << 24 | (Pattern(x, y) & 0xFFFFFF);
}

// One blend-graph draw of the test: the kind, its parameter, the blend mode
// and its parameter, the bright colour and where it lands.
struct BlendCase {
    int kind;
    int parameter;
    int mode;
    int modeParameter;
    uint32_t bright;
    int x, y;
};
const BlendCase kCases[] = {
    {0, 96, 0, 255, 0xFFFFFF, 8, 8},    // cross-fade
    {0, 200, 0, 255, 0xFF8000, 48, 8},  // cross-fade with a bright colour
    {2, 0, 1, 255, 0xFFFFFF, 88, 8},    // mask, alpha blended
    {2, 0, 1, 160, 0xFFFFFF, 8, 48},    // mask at a lower alpha
    {2, 0, 1, 255, 0x80FFFF, 48, 48},   // mask with a bright colour
    {0, 255, 0, 255, 0xFFFFFF, 88, 48}, // cross-fade all the way
};

void SetBright(uint32_t rgb) {
    SetDrawBrightRGB(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}

// The software renderer composes the same pictures: the cross-fade as the
// other picture blended over the draw graph by the parameter, the mask as a
// graph with the draw graph's colours and the mask's alpha.
std::vector<uint32_t> SoftwareFrame() {
    LogCapture log;
    GraphicsOn graphics(kGraphicsApiSoftware, false);
    if (!graphics.started()) {
        ADD_FAILURE() << log.Text();
        return {};
    }
    Image drawImage(kSide, kSide);
    Image otherImage(kSide, kSide, Other);
    Image maskedImage(kSide, kSide, Masked, true);
    const DxHandleValue draw = CreateGraphFromBaseImage(drawImage.get());
    const DxHandleValue other = CreateGraphFromBaseImage(otherImage.get());
    const DxHandleValue masked = CreateGraphFromBaseImage(maskedImage.get());
    const int32_t saved = LibraryInitialised;
    LibraryInitialised = 1;
    for (const BlendCase &c : kCases) {
        SetBright(c.bright);
        if (c.kind == 0) {
            SetBlendModeParam(0, 255);
            DrawGraphAt(c.x, c.y, draw, 0);
            SetBlendModeParam(1, c.parameter);
            DrawGraphAt(c.x, c.y, other, 0);
        } else {
            SetBlendModeParam(c.mode, c.modeParameter);
            DrawGraphAt(c.x, c.y, masked, 1);
        }
    }
    SetBlendModeParam(0, 255);
    SetBright(0xFFFFFF);
    LibraryInitialised = saved;
    return GraphicsOn::Read();
}

struct BlendVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0; // the blend texture
    float u1, v1; // the draw texture
};
static_assert(sizeof(BlendVertex) == 40);

// A blend-graph draw as the image drawing does it: the draw texture and the
// per-draw state, the selection, and a quad of the blend vertex.
void DrawWithBlendGraph(DxHandleValue draw, const BlendCase &c) {
    GraphHandleData *data = GetGraphHandleData(draw);
    ASSERT_NE(data, nullptr);
    const GraphTile &tile = data->image->tiles[0];
    Graphics_D3D9_SetDrawTexture(D3D9TileTexture(tile)->texture);
    Graphics_D3D9_SetupDrawState(static_cast<int>(kD3D9DrawImage | kD3D9DrawTextured));
    Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
    ASSERT_EQ(D3D9Batch.textureKind, 2);
    const uint32_t alpha = DrawSettings.blendMode != 0 ? static_cast<uint32_t>(DrawSettings.blendParam) : 255;
    const uint32_t colour = alpha << 24 | (DrawSettings.bright & 0xFFFFFF);
    const float du = static_cast<float>(kSide) / static_cast<float>(tile.textureWidth);
    const float dv = static_cast<float>(kSide) / static_cast<float>(tile.textureHeight);
    const float bu = static_cast<float>(kSide) / static_cast<float>(D3D9Selection.blendTextureWidth);
    const float bv = static_cast<float>(kSide) / static_cast<float>(D3D9Selection.blendTextureHeight);
    const float left = static_cast<float>(c.x) - 0.5f, top = static_cast<float>(c.y) - 0.5f;
    const float right = left + kSide, bottom = top + kSide;
    const BlendVertex corners[4] = {{left, top, 0, 1, colour, 0, 0, 0, 0, 0},
                                    {right, top, 0, 1, colour, 0, bu, 0, du, 0},
                                    {left, bottom, 0, 1, colour, 0, 0, bv, 0, dv},
                                    {right, bottom, 0, 1, colour, 0, bu, bv, du, dv}};
    const BlendVertex quad[6] = {corners[0], corners[1], corners[2], corners[3], corners[2], corners[1]};
    uint8_t *at = Graphics_D3D9_ReserveBatchVertices(D3DPT_TRIANGLELIST, 6);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, quad, sizeof quad);
    Graphics_D3D9_FlushVertexBuffer(0);
}

std::vector<uint32_t> Direct3D9Frame(bool narrowCaps, int *programmable) {
    LogCapture log;
    GraphicsOn graphics(kGraphicsApiD3D9, narrowCaps);
    if (!graphics.started() || GraphicsApiCode != kGraphicsApiD3D9) {
        ADD_FAILURE() << log.Text();
        return {};
    }
    *programmable = DeviceCaps.programmableShaders;
    Image drawImage(kSide, kSide);
    Image otherImage(kSide, kSide, Other);
    Image maskImage(
        kSide, kSide, [](int x, int y) { return static_cast<uint32_t>(MaskAlpha(x, y)) << 24 | 0x123456; }, true);
    const DxHandleValue draw = CreateGraphFromBaseImage(drawImage.get());
    const DxHandleValue other = CreateGraphFromBaseImage(otherImage.get());
    const DxHandleValue mask = CreateGraphFromBaseImage(maskImage.get());
    for (const BlendCase &c : kCases) {
        SetBright(c.bright);
        SetBlendModeParam(c.mode, c.modeParameter);
        EXPECT_EQ(SetBlendGraphParam(c.kind == 0 ? other : mask, c.kind, c.parameter), 0);
        DrawWithBlendGraph(draw, c);
        SetBlendGraphParam(-1, 0);
    }
    EXPECT_EQ(D3D9Selection.blendTexture, nullptr);
    SetBlendModeParam(0, 255);
    SetBright(0xFFFFFF);
    return GraphicsOn::Read();
}

int MostDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int *where) {
    int most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
            if (d > most) {
                most = d;
                *where = static_cast<int>(i);
            }
        }
    }
    return most;
}

// Cross-fades and masks drawn with the stage programs are within two steps
// per channel of the software renderer's composition, on a device with
// programmable shaders and on one narrowed to the fixed-function stages.
TEST(D3D9BlendGraphDraw, CrossFadeAndMaskEqualTheSoftwareComposition) {
    const std::vector<uint32_t> reference = SoftwareFrame();
    ASSERT_EQ(reference.size(), static_cast<size_t>(GraphicsOn::kWidth * GraphicsOn::kHeight));
    // The cases really differ from a plain draw of the draw graph.
    EXPECT_NE(reference[(8 + 10) * GraphicsOn::kWidth + 8 + 10], Pattern(10, 10) & 0xFFFFFF);
    for (const bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "fixed-function stages only" : "programmable shaders available");
        int programmable = -1;
        const std::vector<uint32_t> frame = Direct3D9Frame(narrow, &programmable);
        EXPECT_EQ(programmable, narrow ? 0 : 1);
        ASSERT_EQ(frame.size(), reference.size());
        int where = 0;
        const int most = MostDifference(frame, reference, &where);
        EXPECT_LE(most, 2) << "at " << where % GraphicsOn::kWidth << "," << where / GraphicsOn::kWidth << ": "
                           << std::hex << frame[static_cast<size_t>(where)] << " against "
                           << reference[static_cast<size_t>(where)];
    }
}

class D3D9DrawSelection : public testing::Test {
protected:
    void SetUp() override {
        graphics_ = std::make_unique<GraphicsOn>(kGraphicsApiD3D9, false);
        ASSERT_TRUE(graphics_->started()) << log_.Text();
        ASSERT_EQ(GraphicsApiCode, kGraphicsApiD3D9);
    }
    void TearDown() override { graphics_.reset(); }

    static IDirect3DResource9 *DeviceTexture(uint32_t stage) {
        IDirect3DResource9 *texture = nullptr;
        EXPECT_EQ(D3DObjects.d3d9Device->GetTexture(stage, &texture), D3D_OK);
        if (texture != nullptr) {
            texture->Release(); // the stage keeps its own reference
        }
        return texture;
    }
    static uint32_t DeviceSampler(uint32_t sampler, int state) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(D3DObjects.d3d9Device->GetSamplerState(sampler, state, &value), D3D_OK);
        return value;
    }

    LogCapture log_;
    std::unique_ptr<GraphicsOn> graphics_;
};

// A live shadow map in slot 1 is sampled from stage 9, clamped and linear,
// while stages 8 and 10 stay empty; the draw texture also reaches vertex
// sampler 0; the draw itself is unharmed; an emptied slot unbinds it again.
TEST_F(D3D9DrawSelection, ShadowMapsGoToTheirStagesWithClampedLinearSamplers) {
    const DxHandleValue handle = AddHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GT(handle, 0);
    ShadowMapData *map = GetShadowMapData(handle);
    ASSERT_NE(map, nullptr);
    map->width = 16;
    map->height = 16;
    ASSERT_EQ(Graphics_D3D9_CreateShadowMap(map, 32, 1, 0), 0) << log_.Text();
    IDirect3DTexture9 *shadow = D3D9ShadowMapObjects(map)->texture;
    ASSERT_NE(shadow, nullptr);

    Image picture(8, 8, [](int, int) { return 0xFF00FF00u; });
    const DxHandleValue graph = CreateGraphFromBaseImage(picture.get());
    ASSERT_GT(graph, 0);
    IDirect3DTexture9 *texture = D3D9TileTexture(GetGraphHandleData(graph)->image->tiles[0])->texture;

    const DxHandleValue savedSlots[3] = {DrawSettings.shadowMaps[0], DrawSettings.shadowMaps[1],
                                         DrawSettings.shadowMaps[2]};
    DrawSettings.shadowMaps[1] = handle;
    Graphics_Platform_ShadowMapSetChanged();
    const int32_t saved = LibraryInitialised;
    LibraryInitialised = 1;
    DrawGraphAt(20, 20, graph, 0);
    Graphics_D3D9_FlushVertexBuffer(0);
    EXPECT_EQ(DeviceTexture(9), shadow);
    EXPECT_EQ(DeviceTexture(8), nullptr);
    EXPECT_EQ(DeviceTexture(10), nullptr);
    for (int state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW}) {
        EXPECT_EQ(DeviceSampler(9, state), static_cast<uint32_t>(D3DTADDRESS_CLAMP)) << state;
    }
    for (int state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER}) {
        EXPECT_EQ(DeviceSampler(9, state), static_cast<uint32_t>(D3DTEXF_LINEAR)) << state;
    }
    EXPECT_EQ(DeviceTexture(0), texture);
    EXPECT_EQ(DeviceTexture(D3DVERTEXTEXTURESAMPLER0), texture);
    EXPECT_EQ(GraphicsOn::Read()[24 * GraphicsOn::kWidth + 24], 0x00FF00u);

    DrawSettings.shadowMaps[1] = 0;
    Graphics_Platform_ShadowMapSetChanged();
    DrawGraphAt(40, 20, graph, 0);
    Graphics_D3D9_FlushVertexBuffer(0);
    EXPECT_EQ(DeviceTexture(9), nullptr);
    LibraryInitialised = saved;
    std::copy(savedSlots, savedSlots + 3, DrawSettings.shadowMaps);
    EXPECT_EQ(DeleteHandle(handle, 0, 0), 0);
}

// The stage programs of the two kinds: the cross-fade weighs the blend
// texture on stage 0 against the draw texture on stage 1 by the factor's
// alpha (the parameter); the mask takes the draw texture's colour and
// multiplies its alpha by the blend texture's; the blend-variant switch
// swaps in the vertex colour.
TEST_F(D3D9DrawSelection, BlendGraphKindsSelectTheirStagePrograms) {
    Image picture(8, 8);
    const DxHandleValue drawGraph = CreateGraphFromBaseImage(picture.get());
    const DxHandleValue blendGraph = CreateGraphFromBaseImage(picture.get());
    IDirect3DTexture9 *draw = D3D9TileTexture(GetGraphHandleData(drawGraph)->image->tiles[0])->texture;
    IDirect3DTexture9 *blend = D3D9TileTexture(GetGraphHandleData(blendGraph)->image->tiles[0])->texture;
    const int32_t custom[7] = {};
    auto select = [&](int kind, int parameter, int blendVariant) {
        Graphics_D3D9_SetBlendTexture(blend, 8, 8);
        Graphics_D3D9_SetBlendGraphMode(kind, parameter, 0);
        Graphics_D3D9_SetBlendVariantFlag(blendVariant);
        Graphics_D3D9_SetVertexColorNeeded(0);
        Graphics_D3D9_SetAlphaNeeded(0);
        Graphics_D3D9_SetBlendSettings(0, custom, 0, 0);
        Graphics_D3D9_SetDrawTexture(draw);
        Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
    };
    auto stage = [](int s, int state) { return D3D9Cache.stageStates[s][state]; };

    select(0, 0x40, 0);
    EXPECT_EQ(D3D9Cache.textures[0], blend);
    EXPECT_EQ(D3D9Cache.textures[1], draw);
    EXPECT_EQ(stage(0, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_SELECTARG1));
    EXPECT_EQ(stage(0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_BLENDFACTORALPHA));
    EXPECT_EQ(stage(1, D3DTSS_COLORARG1), static_cast<uint32_t>(D3DTA_CURRENT));
    EXPECT_EQ(stage(1, D3DTSS_COLORARG2), static_cast<uint32_t>(D3DTA_TEXTURE));
    EXPECT_EQ(stage(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(stage(2, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_DISABLE));
    EXPECT_EQ(D3D9Cache.renderStates[D3DRS_TEXTUREFACTOR], 0x40FFFFFFu);
    EXPECT_EQ(D3D9Cache.renderStates[D3DRS_ALPHATESTENABLE], 0u);
    EXPECT_EQ(D3D9Cache.pixelShader, nullptr) << "blend graphs take the fixed path";

    select(0, 0x40, 1);
    EXPECT_EQ(stage(0, D3DTSS_COLORARG1), static_cast<uint32_t>(D3DTA_DIFFUSE));
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_SELECTARG1));
    EXPECT_EQ(stage(1, D3DTSS_COLORARG1), static_cast<uint32_t>(D3DTA_CURRENT));

    select(2, 0, 0);
    EXPECT_EQ(D3D9Cache.textures[0], draw);
    EXPECT_EQ(D3D9Cache.textures[1], blend);
    EXPECT_EQ(stage(0, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(stage(0, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_SELECTARG1));
    EXPECT_EQ(stage(1, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), static_cast<uint32_t>(D3DTOP_SELECTARG1));
    EXPECT_EQ(stage(1, D3DTSS_ALPHAOP), static_cast<uint32_t>(D3DTOP_MODULATE));
    EXPECT_EQ(stage(1, D3DTSS_ALPHAARG2), static_cast<uint32_t>(D3DTA_TEXTURE));
    select(2, 0, 1);
    EXPECT_EQ(stage(0, D3DTSS_COLORARG1), static_cast<uint32_t>(D3DTA_DIFFUSE));

    Graphics_D3D9_SetBlendVariantFlag(0);
    Graphics_D3D9_SetBlendTexture(nullptr, -1, -1);
    Graphics_D3D9_SetBlendGraphMode(0, 0, 0);
}

// A graph serves as the depth buffer of drawing only when it is drawable
// and its tile has its own depth surface; none is always fine.
TEST_F(D3D9DrawSelection, DepthTargetGraphNeedsItsOwnDepthSurface) {
    EXPECT_EQ(Graphics_Platform_CheckDepthTargetGraph(nullptr), 0);
    Image picture(8, 8);
    const DxHandleValue plain = CreateGraphFromBaseImage(picture.get());
    EXPECT_EQ(Graphics_Platform_CheckDepthTargetGraph(GetGraphHandleData(plain)), -1);
    const DxHandleValue drawable = CreateDrawableGraph(16, 16, 0);
    GraphHandleData *data = GetGraphHandleData(drawable);
    ASSERT_NE(data, nullptr);
    D3D9GraphTexture *tile = D3D9TileTexture(data->image->tiles[0]);
    if (tile->depth == nullptr) {
        ASSERT_EQ(D3D9Device_CreateDepthStencilSurface(16, 16, D3D9Device.formats.depth16, D3DMULTISAMPLE_NONE, 0, 0,
                                                       &tile->depth),
                  D3D_OK);
    }
    EXPECT_EQ(Graphics_Platform_CheckDepthTargetGraph(data), 0);
    D3D_ReleaseObject(tile->depth);
    EXPECT_EQ(Graphics_Platform_CheckDepthTargetGraph(data), -1);
}

// The dialog-box mode reaches the device: off alone, or off and then on.
TEST_F(D3D9DrawSelection, DialogBoxModeReachesTheDevice) {
    GpuD3D9TakeDialogBoxModeCalls();
    EXPECT_EQ(Graphics_Platform_SetDialogBoxMode(1), 0);
    EXPECT_EQ(Graphics_Platform_GetDialogBoxMode(), 1);
    EXPECT_EQ(GpuD3D9TakeDialogBoxModeCalls(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(Graphics_Platform_SetDialogBoxMode(0), 0);
    EXPECT_EQ(GpuD3D9TakeDialogBoxModeCalls(), (std::vector<int32_t>{0}));
}

// Software mode keeps the mode and calls no device.
TEST(D3D9DialogBoxMode, SoftwareModeOnlyKeepsTheMode) {
    LogCapture log;
    GraphicsOn graphics(kGraphicsApiSoftware, false);
    ASSERT_TRUE(graphics.started()) << log.Text();
    GpuD3D9TakeDialogBoxModeCalls();
    EXPECT_EQ(Graphics_Platform_SetDialogBoxMode(1), 0);
    EXPECT_EQ(Graphics_Platform_GetDialogBoxMode(), 1);
    EXPECT_TRUE(GpuD3D9TakeDialogBoxModeCalls().empty());
}

} // namespace
