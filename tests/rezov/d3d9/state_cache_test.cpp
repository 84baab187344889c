// The Direct3D 9 back end's caches, shader-constant layers, temporary pools,
// vertex batch and draw-state selection, headless on Mesa llvmpipe through
// the GPU core's Direct3D 9 face.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "instant_blanks.h"
#include "rezov/base/async_load.h"
#include "rezov/base/thread.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/temp_textures.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

std::vector<float> Register(const D3D9ShaderConstantManager &m, int kind, int r) {
    std::vector<float> v(4);
    std::memcpy(v.data(), &m.deviceMirror[kind][r * 16], 16);
    return v;
}

// Layer 2 writes register 40 while only layer 0 is in use: stored, not sent;
// mask 5 sends it; resetting it falls back to layer 0's value when layer 0
// has one, else the device keeps what it has.
TEST(D3D9ShaderConstants, HigherLayerWaitsForItsMaskAndFallsBack) {
    const int32_t savedHardware = DeviceCaps.hardwareInUse;
    DeviceCaps.hardwareInUse = 0; // the mirror alone: no device calls
    const std::vector<float> zero(4, 0.0f), one(4, 1.0f), two(4, 2.0f);
    for (const bool layerZeroHasIt : {true, false}) {
        auto m = std::make_unique<D3D9ShaderConstantManager>();
        Graphics_D3D9_ShaderConstant_Init(m.get());
        Graphics_D3D9_ShaderConstant_SetUseMask(m.get(), 1);
        if (layerZeroHasIt) {
            Graphics_D3D9_ShaderConstant_Set(m.get(), kD3D9VertexFloat, 0, 40, one.data(), 1, 1);
        }
        const std::vector<float> before = layerZeroHasIt ? one : zero;
        Graphics_D3D9_ShaderConstant_Set(m.get(), kD3D9VertexFloat, 2, 40, two.data(), 1, 1);
        EXPECT_EQ(Register(*m, kD3D9VertexFloat, 40), before) << layerZeroHasIt;
        Graphics_D3D9_ShaderConstant_SetUseMask(m.get(), 5);
        EXPECT_EQ(Register(*m, kD3D9VertexFloat, 40), two) << layerZeroHasIt;
        EXPECT_EQ(m->owner[kD3D9VertexFloat][40], 2);
        Graphics_D3D9_ShaderConstant_Reset(m.get(), kD3D9VertexFloat, 2, 40, 1);
        EXPECT_EQ(Register(*m, kD3D9VertexFloat, 40), layerZeroHasIt ? one : two) << layerZeroHasIt;
        EXPECT_EQ(m->owner[kD3D9VertexFloat][40], layerZeroHasIt ? 0 : kD3D9NoOwner);
    }
    DeviceCaps.hardwareInUse = savedHardware;
}

// Layer 0 writes three registers of which layer 1 (also in use) owns the
// middle one: the device keeps layer 1's value there; dropping layer 1 from
// the mask gives layer 0's value back.
TEST(D3D9ShaderConstants, LowerLayerWriteKeepsTheHigherOwner) {
    const int32_t savedHardware = DeviceCaps.hardwareInUse;
    DeviceCaps.hardwareInUse = 0;
    auto m = std::make_unique<D3D9ShaderConstantManager>();
    Graphics_D3D9_ShaderConstant_Init(m.get());
    Graphics_D3D9_ShaderConstant_SetUseMask(m.get(), 3);
    const std::vector<float> five(4, 5.0f);
    const float seven[12] = {7, 7, 7, 7, 8, 8, 8, 8, 9, 9, 9, 9};
    Graphics_D3D9_ShaderConstant_Set(m.get(), kD3D9PixelFloat, 1, 10, five.data(), 1, 1);
    Graphics_D3D9_ShaderConstant_Set(m.get(), kD3D9PixelFloat, 0, 9, seven, 3, 1);
    EXPECT_EQ(Register(*m, kD3D9PixelFloat, 9), std::vector<float>(4, 7.0f));
    EXPECT_EQ(Register(*m, kD3D9PixelFloat, 10), five);
    EXPECT_EQ(Register(*m, kD3D9PixelFloat, 11), std::vector<float>(4, 9.0f));
    Graphics_D3D9_ShaderConstant_SetUseMask(m.get(), 1);
    EXPECT_EQ(Register(*m, kD3D9PixelFloat, 10), std::vector<float>(4, 8.0f));
    // Ranges merge when they touch: one range [9, 12) for layer 0.
    EXPECT_EQ(m->layers[kD3D9PixelFloat][0].rangeCount, 1);
    EXPECT_EQ(m->layers[kD3D9PixelFloat][0].ranges[0].start, 9);
    EXPECT_EQ(m->layers[kD3D9PixelFloat][0].ranges[0].end, 12);
    DeviceCaps.hardwareInUse = savedHardware;
}

using d3d9_test::kInstantBlanks;

int32_t gMilliseconds = 0;

constexpr int kTargetSize = 64;

class D3D9Caches : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        D3D9Call = D3D9CallState{};
        D3D9Device = D3D9DeviceState{};
        GpuD3D9NarrowCaps({});
        SetVBlankSource(&kInstantBlanks);
        savedScreen_ = GraphicsScreen;
        savedCaps_ = DeviceCaps;
        savedWindowMode_ = MainWindow.settings.windowMode;
        MainWindow.settings.windowMode = 1;
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.width = kTargetSize;
        GraphicsScreen.height = kTargetSize;
        ResetDrawSettings();
        SetD3D9TempClock([] { return gMilliseconds; });
        ASSERT_EQ(Graphics_D3D9_Initialize(), 0) << log_.Text();
        ASSERT_EQ(Graphics_D3D9_ApplyInitialState(), 0);
        ASSERT_EQ(Graphics_D3D9_SetRenderTarget(D3D9Device.backBuffer, 0), 0);
        Graphics_D3D9_SetViewportRect(0, 0, kTargetSize, kTargetSize);
        Graphics_D3D9_UpdateDrawColor();
    }

    void TearDown() override {
        for (IDirect3DTexture9 *&t : textures_) {
            D3D_ReleaseObject(t);
        }
        Graphics_D3D9_Terminate();
        SetD3D9TempClock(nullptr);
        GpuD3D9NarrowCaps({});
        SetVBlankSource(nullptr);
        GraphicsScreen = savedScreen_;
        DeviceCaps = savedCaps_;
        MainWindow.settings.windowMode = savedWindowMode_;
    }

    uint32_t DeviceState(int state) {
        uint32_t value = 0;
        EXPECT_EQ(D3DObjects.d3d9Device->GetRenderState(state, &value), D3D_OK);
        return value;
    }

    IDirect3DTexture9 *Texture(uint32_t texel) {
        IDirect3DTexture9 *texture = nullptr;
        EXPECT_EQ(D3D9Device_CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(D3D9Texture_LockRect(texture, 0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
            }
        }
        D3D9Texture_UnlockRect(texture, 0);
        textures_.push_back(texture);
        return texture;
    }

    // The selection inputs of a draw, then the selection itself.
    void Select(int mode, IDirect3DTexture9 *texture, int cutOut, int programmable) {
        const int32_t custom[7] = {};
        Graphics_D3D9_SetBlendSettings(mode, custom, cutOut, 0);
        Graphics_D3D9_SetDrawTexture(texture);
        Graphics_D3D9_SelectDrawShaders(nullptr, 0, programmable);
    }

    std::vector<uint32_t> ReadBackBuffer() {
        Graphics_D3D9_FlushVertexBuffer(0);
        Graphics_D3D9_EndScene();
        std::vector<uint32_t> pixels(kTargetSize * kTargetSize);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(D3D9Surface_LockRect(D3D9Device.backBuffer, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < kTargetSize; ++y) {
            std::memcpy(&pixels[y * kTargetSize], static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch,
                        kTargetSize * 4);
        }
        D3D9Surface_UnlockRect(D3D9Device.backBuffer);
        for (uint32_t &p : pixels) {
            p &= 0xFFFFFF;
        }
        return pixels;
    }

    LogCapture log_;
    ScreenSettings savedScreen_;
    DeviceCapabilities savedCaps_;
    int32_t savedWindowMode_ = 1;
    std::vector<IDirect3DTexture9 *> textures_;
};

// An unchanged value sends nothing; the force flag sends it again; a
// viewport that differs only in its depth range is left alone.
TEST_F(D3D9Caches, UnchangedValuesCostNothing) {
    Graphics_D3D9_SetZEnable(1);
    const uint32_t sends = D3D9Cache.renderStateSends;
    EXPECT_EQ(Graphics_D3D9_SetZEnable(1), 0);
    EXPECT_EQ(D3D9Cache.renderStateSends, sends);
    EXPECT_EQ(Graphics_D3D9_SetZEnable(7), 0); // only 1 switches it on
    EXPECT_EQ(D3D9Cache.renderStateSends, sends + 1);
    EXPECT_EQ(DeviceState(D3DRS_ZENABLE), 0u);
    D3D9Cache.force = 1;
    Graphics_D3D9_SetZEnable(7);
    D3D9Cache.force = 0;
    EXPECT_EQ(D3D9Cache.renderStateSends, sends + 2);
    Graphics_D3D9_SetCullMode(2);
    EXPECT_EQ(DeviceState(D3DRS_CULLMODE), static_cast<uint32_t>(D3DCULL_CW));

    D3DVIEWPORT9 viewport{0, 0, 32, 32, 0.0f, 1.0f};
    ASSERT_EQ(Graphics_D3D9_SetViewport(viewport), 0);
    viewport.MinZ = 0.5f;
    ASSERT_EQ(Graphics_D3D9_SetViewport(viewport), 0);
    EXPECT_EQ(D3D9Cache.viewport.MinZ, 0.0f);
    D3DVIEWPORT9 device{};
    D3DObjects.d3d9Device->GetViewport(&device);
    EXPECT_EQ(device.MinZ, 0.0f);
    EXPECT_EQ(device.Width, 32u);
}

// Sixteen textures of one size and format in use: the seventeenth request
// of that kind fails although slots are free; a released one is reused up
// to 1,999 ms later and released by the pump from 2,000 ms on.
TEST_F(D3D9Caches, TemporaryTexturePoolLimitsAndIdleRelease) {
    InitAsyncLoad(CurrentThreadId());
    std::vector<int> taken;
    for (int i = 0; i < 16; ++i) {
        const int index = Graphics_D3D9_GetTempTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
        ASSERT_GE(index, 0);
        taken.push_back(index);
    }
    EXPECT_EQ(Graphics_D3D9_GetTempTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0), -1);
    const int other = Graphics_D3D9_GetTempTexture(0, 16, 8, 1, D3DFMT_A8R8G8B8, 0);
    EXPECT_GE(other, 0);
    EXPECT_EQ(D3D9Temp.textureCount, 17);

    gMilliseconds = 1000;
    ASSERT_EQ(Graphics_D3D9_ReleaseTempTexture(taken[3], 0), 0);
    gMilliseconds = 2999;
    EXPECT_EQ(Graphics_D3D9_ReleaseIdleTempTextures(), 0);
    EXPECT_EQ(Graphics_D3D9_GetTempTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0), taken[3]);
    EXPECT_EQ(D3D9Temp.textures[taken[3]].useCount, 2);
    ASSERT_EQ(Graphics_D3D9_ReleaseTempTexture(taken[3], 0), 0);
    gMilliseconds = 4998;
    Graphics_D3D9_ReleaseIdleTempTextures();
    EXPECT_EQ(D3D9Temp.textures[taken[3]].exists, 1);
    gMilliseconds = 4999;
    Graphics_D3D9_ReleaseIdleTempTextures();
    EXPECT_EQ(D3D9Temp.textures[taken[3]].exists, 0);
    EXPECT_EQ(D3D9Temp.textureCount, 16);
    TermAsyncLoad();
    EXPECT_EQ(Graphics_D3D9_ReleaseIdleTempTextures(), -1) << "only the main thread releases";

    // Surfaces share the rules.
    const int surface = Graphics_D3D9_GetTempSurface(4, 4, D3DFMT_X8R8G8B8, 0);
    ASSERT_GE(surface, 0);
    EXPECT_EQ(Graphics_D3D9_GetTempSurface(4, 4, D3DFMT_X8R8G8B8, 0), surface + 1);
}

// Seven vertices: as a triangle list two triangles (the seventh vertex is
// dropped), as a line strip six lines, each batch one draw call.
TEST_F(D3D9Caches, FlushDrawsTheWholePrimitivesOfTheBatch) {
    struct Plain {
        float x, y, z, rhw;
        uint32_t colour;
    };
    Graphics_D3D9_SetDrawTexture(nullptr);
    Graphics_D3D9_SetupDrawState(static_cast<int>(kD3D9DrawVertexColour));
    Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
    const uint32_t white = 0xFFFFFFFFu;
    const Plain triangles[7] = {{0, 0, 0, 1, white},   {20, 0, 0, 1, white},  {0, 20, 0, 1, white},
                                {40, 40, 0, 1, white}, {60, 40, 0, 1, white}, {40, 60, 0, 1, white},
                                {63, 0, 0, 1, white}};
    auto *at = Graphics_D3D9_ReserveBatchVertices(D3DPT_TRIANGLELIST, 7);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, triangles, sizeof triangles);
    const int calls = D3D9Batch.drawCalls;
    ASSERT_EQ(Graphics_D3D9_FlushVertexBuffer(0), 0);
    EXPECT_EQ(D3D9Batch.drawCalls, calls + 1);
    EXPECT_EQ(D3D9Batch.count, 0);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels[3 * kTargetSize + 3], 0xFFFFFFu);
    EXPECT_EQ(pixels[43 * kTargetSize + 43], 0xFFFFFFu);
    EXPECT_EQ(pixels[5 * kTargetSize + 50], 0u) << "no third triangle from the seventh vertex";

    D3D9Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f);
    Plain strip[7];
    for (int i = 0; i < 7; ++i) {
        strip[i] = {static_cast<float>(i * 10), 30.0f, 0, 1, white};
    }
    at = Graphics_D3D9_ReserveBatchVertices(D3DPT_LINESTRIP, 7);
    ASSERT_NE(at, nullptr);
    std::memcpy(at, strip, sizeof strip);
    ASSERT_EQ(Graphics_D3D9_FlushVertexBuffer(0), 0);
    pixels = ReadBackBuffer();
    for (int segment = 0; segment < 6; ++segment) {
        const int x = segment * 10 + 5;
        EXPECT_TRUE(pixels[30 * kTargetSize + x] != 0 || pixels[29 * kTargetSize + x] != 0) << "segment " << segment;
    }
    // A batch never takes more than its kind's limit.
    EXPECT_EQ(Graphics_D3D9_ReserveBatchVertices(D3DPT_TRIANGLELIST, 3226), nullptr);
}

// The blend rows as the device receives them.
TEST_F(D3D9Caches, BlendRowsReachTheDevice) {
    struct Case {
        const char *name;
        int mode;
        int blendOperation;
        uint32_t src, dest, op, separate, enable;
    };
    const Case cases[] = {
        {"mode 3 with blend operations is reverse subtraction", 3, 1, kD3DBlendSrcAlpha, kD3DBlendOne,
         kD3DBlendOpRevSubtract, 0, 1},
        {"mode 3 without them inverts the destination", 3, 0, kD3DBlendInvDestColor, kD3DBlendZero, kD3DBlendOpAdd, 0,
         1},
        {"mode 25 blends alpha with the colour factors", 25, 1, kD3DBlendOne, kD3DBlendOne, kD3DBlendOpAdd, 0, 1},
        {"mode 1", 1, 1, kD3DBlendSrcAlpha, kD3DBlendInvSrcAlpha, kD3DBlendOpAdd, 0, 1},
        {"a mode outside the table draws as mode 0", 99, 1, kD3DBlendSrcAlpha, kD3DBlendInvSrcAlpha, kD3DBlendOpAdd, 0,
         0},
    };
    for (const Case &c : cases) {
        D3D9Device.blendOperation = c.blendOperation;
        Select(1, nullptr, 0, 0); // a known row first
        Select(c.mode, nullptr, 0, 0);
        EXPECT_EQ(DeviceState(D3DRS_SRCBLEND), c.src) << c.name;
        EXPECT_EQ(DeviceState(D3DRS_DESTBLEND), c.dest) << c.name;
        EXPECT_EQ(DeviceState(D3DRS_BLENDOP), c.op) << c.name;
        EXPECT_EQ(DeviceState(D3DRS_SEPARATEALPHABLENDENABLE), c.separate) << c.name;
        EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), c.enable) << c.name;
    }
    // Mode 0 leaves the factors and switches blending off.
    Select(0, nullptr, 0, 0);
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 0u);
    // Without blend operations mode 3 without texture selects the colour as it is.
    D3D9Device.blendOperation = 0;
    Select(3, nullptr, 0, 0);
    EXPECT_EQ(D3D9Cache.stageStates[0][D3DTSS_COLOROP], static_cast<uint32_t>(D3DTOP_SELECTARG1));
    EXPECT_EQ(D3D9Cache.stageStates[0][D3DTSS_COLORARG1], static_cast<uint32_t>(D3DTA_DIFFUSE));
    EXPECT_EQ(D3D9Cache.stageStates[1][D3DTSS_COLOROP], static_cast<uint32_t>(D3DTOP_DISABLE));
}

// A cut-out texture tests alpha > 16; with only the texture changed no
// render state is sent; the programmable path binds a built-in pixel shader.
TEST_F(D3D9Caches, TextureDrawsTestAlphaAndRebindOnlyTheTexture) {
    IDirect3DTexture9 *a = Texture(0xFFFF0000u);
    IDirect3DTexture9 *b = Texture(0xFF00FF00u);
    Select(0, a, 1, 1);
    EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(DeviceState(D3DRS_ALPHAFUNC), static_cast<uint32_t>(kD3DCmpGreater));
    EXPECT_EQ(DeviceState(D3DRS_ALPHAREF), 16u);
    EXPECT_EQ(D3D9Cache.textures[0], a);
    ASSERT_EQ(DeviceCaps.programmableShaders, 1);
    EXPECT_EQ(D3D9Cache.pixelShader, D3D9Shaders.texturePixelShaders[D3D9TextureShaderSlot(0, 0, 0, 0, 0)]);
    EXPECT_EQ(D3D9Cache.pixelShaderChosen, 1);

    const uint32_t sends = D3D9Cache.renderStateSends;
    Graphics_D3D9_SetDrawTexture(b);
    EXPECT_EQ(D3D9Cache.selectionDirty, 0);
    EXPECT_EQ(D3D9Cache.textureChanged, 1);
    Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
    EXPECT_EQ(D3D9Cache.renderStateSends, sends);
    EXPECT_EQ(D3D9Cache.textures[0], b);
    EXPECT_EQ(D3D9Cache.textureChanged, 0);

    // Drawn: the texture's colour lands, the alpha test passes it.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    auto *at = Graphics_D3D9_ReserveBatchVertices(D3DPT_TRIANGLELIST, 6);
    ASSERT_NE(at, nullptr);
    const Vertex quad[6] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0}, {7.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                            {-0.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 0, 1},  {7.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 1, 1},
                            {-0.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 0, 1},  {7.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0}};
    std::memcpy(at, quad, sizeof quad);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels[0], 0x00FF00u);
    EXPECT_EQ(pixels[7 * kTargetSize + 7], 0x00FF00u);
    EXPECT_EQ(pixels[8 * kTargetSize + 8], 0u);
}

// The border blend with shaders: the border shader reads the blend texture on
// stage 0 and the drawn one on stage 1, border and range in register 5, and
// blends without an alpha test. Without shaders (the stage programs): with
// range 1 no blending and GREATER_EQUAL p; with range 100 and p 0 stage 0
// adds 128 / 255 and stage 1 doubles.
TEST_F(D3D9Caches, BorderBlendAlphaTestAndOffsets) {
    IDirect3DTexture9 *draw = Texture(0xFFFFFFFFu);
    IDirect3DTexture9 *blend = Texture(0x80808080u);
    Graphics_D3D9_SetBlendTexture(blend, 4, 4);
    Graphics_D3D9_SetBlendGraphMode(1, 100, 1);
    Select(1, draw, 0, 1);
    EXPECT_EQ(D3D9Batch.textureKind, 2);
    EXPECT_EQ(D3D9Cache.pixelShader, D3D9Shaders.texturePixelShaders[D3D9TextureShaderSlot(2, 0, 0, 1, 0)]);
    EXPECT_NE(D3D9Cache.pixelShader, nullptr);
    EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(D3D9Selection.textureFactor, 0xFF000164u); // range 1, border 100
    EXPECT_EQ(D3D9Cache.textures[0], blend);
    EXPECT_EQ(D3D9Cache.textures[1], draw);
    EXPECT_EQ(D3D9Batch.skip, 0);

    D3D9Cache.selectionDirty = 1; // the same inputs, chosen again without shaders
    Select(1, draw, 0, 0);
    EXPECT_EQ(D3D9Cache.pixelShader, nullptr) << "without shaders blend graphs take the fixed path";
    EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(DeviceState(D3DRS_ALPHAFUNC), static_cast<uint32_t>(kD3DCmpGreaterEqual));
    EXPECT_EQ(DeviceState(D3DRS_ALPHAREF), 100u);
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(DeviceState(D3DRS_TEXTUREFACTOR), 0x00FFFFFFu);
    EXPECT_EQ(D3D9Cache.textures[0], blend);
    EXPECT_EQ(D3D9Cache.textures[1], draw);

    Graphics_D3D9_SetBlendGraphMode(1, 0, 100);
    Graphics_D3D9_SelectDrawShaders(nullptr, 0, 0);
    EXPECT_EQ(DeviceState(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(DeviceState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(DeviceState(D3DRS_TEXTUREFACTOR), 0x80FFFFFFu);
    EXPECT_EQ(D3D9Cache.stageStates[0][D3DTSS_ALPHAOP], static_cast<uint32_t>(D3DTOP_ADD));
    EXPECT_EQ(D3D9Cache.stageStates[1][D3DTSS_ALPHAOP], static_cast<uint32_t>(D3DTOP_MODULATE2X));

    // Parameter 255 draws nothing, either way.
    Graphics_D3D9_SetBlendGraphMode(1, 255, 1);
    for (const int programmable : {0, 1}) {
        D3D9Cache.selectionDirty = 1;
        Graphics_D3D9_SelectDrawShaders(nullptr, 0, programmable);
        EXPECT_EQ(D3D9Batch.skip, 1) << programmable;
    }
    Graphics_D3D9_SetBlendTexture(nullptr, -1, -1);
}

} // namespace

namespace {

// A point light's block lands in the vertex and pixel registers, its enable
// flag and ambient term follow the switch, disabling the highest light lowers
// the highest index, and empty shadow-map slots give their fixed values.
TEST_F(D3D9Caches, LightsMaterialAndShadowMapConstants) {
    D3DMATERIAL9 material{};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Power = 8.0f;
    ASSERT_EQ(Graphics_D3D9_SetMaterial(material), 0);
    D3DLIGHT9 light{};
    light.Type = 1; // point
    light.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    light.Position = {1.0f, 2.0f, 3.0f};
    light.Range = 10.0f;
    ASSERT_EQ(Graphics_D3D9_SetLight(0, light), 0);
    ASSERT_EQ(Graphics_D3D9_EnableLight(0, 1), 0);
    const D3D9ShaderConstantManager &m = D3D9Constants;
    EXPECT_EQ(Register(m, kD3D9VertexFloat, 14), (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(Register(m, kD3D9PixelFloat, 32), (std::vector<float>{1.0f, 2.0f, 3.0f, 1.0f}));
    EXPECT_EQ(Register(m, kD3D9VertexFloat, 19)[0], 100.0f) << "range squared";
    EXPECT_EQ(Register(m, kD3D9VertexFloat, 18), (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(Register(m, kD3D9VertexFloat, 11)[0], 1.0f);
    EXPECT_EQ(Register(m, kD3D9VertexFloat, 13)[0], 8.0f);
    int32_t flags[3];
    std::memcpy(flags, &m.deviceMirror[kD3D9VertexBool][4 * 4], sizeof flags);
    EXPECT_EQ(flags[0], 1) << "enabled";
    EXPECT_EQ(flags[1], 1) << "point or spot";
    EXPECT_EQ(flags[2], 0) << "not a spot";
    Graphics_D3D9_SetLight(2, light);
    Graphics_D3D9_EnableLight(2, 1);
    EXPECT_EQ(D3D9Lights.highestEnabled, 2);
    Graphics_D3D9_EnableLight(2, 0);
    EXPECT_EQ(D3D9Lights.highestEnabled, 0);

    ASSERT_EQ(Graphics_D3D9_UpdateShadowMapMatrices(), 0);
    for (int r = 44; r < 56; ++r) {
        EXPECT_EQ(Register(m, kD3D9VertexFloat, r), (std::vector<float>{0.0f, 0.0f, 0.0f, -1.0f})) << r;
    }
    ASSERT_EQ(Graphics_D3D9_UpdateShadowMapParams(), 0);
    EXPECT_EQ(Register(m, kD3D9PixelFloat, 18), (std::vector<float>{1.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(Register(m, kD3D9PixelFloat, 21), (std::vector<float>{1.0f, 1.0f, 1.0f, 0.0f}));
}

} // namespace
