// The Direct3D 9 back end's built-in shaders over the GPU core's Direct3D 9
// face, headless on Mesa llvmpipe: the packed code and its variant tables,
// the base shaders by file name, draws through them, the model shader
// selection, the brightness volume and the back end's registration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instant_blanks.h"
#include "rezov/d3d9/back_end.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/main_window.h"
#include "support/hardware_renderer.h"
#include "support/log_capture.h"

namespace {

// Each case is a volume coordinate and the texel it should give: the largest channel becomes 255
// and the others are scaled by the same ratio and rounded to nearest. For example, (127, 63, 0)
// gives 255, 63·255/127 ≈ 126.5 → 126, 0. A coordinate whose channels are all below 8, (0, 0, 0)
// included, gives white.
TEST(D3D9BrightnessVolume, TexelsTakeTheHueAtFullBrightness) {
    struct Case {
        int x, y, z;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {127, 63, 0, 255, 126, 0},   // the worked example
        {0, 0, 0, 255, 255, 255},    // black is white
        {7, 7, 7, 255, 255, 255},    // all channels below 8
        {7, 0, 3, 255, 255, 255},    // still all below 8
        {127, 0, 0, 255, 0, 0},      // a pure channel stays pure
        {100, 50, 25, 255, 128, 64}, // about 255 x channel / max
        {25, 50, 100, 64, 128, 255}, // the same hue with blue largest
        {64, 64, 0, 255, 255, 0},    // equal maximum and middle
        {8, 8, 8, 255, 255, 255},    // a grey: every channel is the largest
        {120, 120, 120, 255, 255, 255},
    };
    for (const Case &c : cases) {
        // Zeroed first, so a channel the call leaves unwritten shows as 0 and fails the case.
        uint8_t rgb[3] = {};
        Graphics_D3D9_BrightnessTexel(c.x, c.y, c.z, rgb);
        // The coordinate is printed with each failure so that the failing case can be told apart.
        EXPECT_EQ(rgb[0], c.r) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(rgb[1], c.g) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(rgb[2], c.b) << c.x << "," << c.y << "," << c.z;
    }
}

// The unpacked code: every named file is there, the code table has the model
// shaders, and the variant tables number the non-increasing tuples.
TEST(D3D9ShaderCode, UnpacksArchivesCodeTableAndVariantTables) {
    // The second call also answers 1, so unpacking when the code is already unpacked is not an
    // error.
    ASSERT_EQ(Graphics_D3D9_ExpandShaderCode(), 1);
    EXPECT_EQ(Graphics_D3D9_ExpandShaderCode(), 1);
    // The last name is all upper case and must still be found, so the lookup is expected not to
    // depend on letter case.
    for (const char *name :
         {"Base2DVertexShader.vso", "ps_nonetex_type6_ach1.pso", "ps_blend3_type6_igcolor1_igtalpha1_ach1.pso",
          "ps_mask_blend.pso", "ps_mask_blend_use_grhandle_chb_reverse.pso", "PS_NONETEX_TYPE0_ACH0.PSO"}) {
        EXPECT_NE(Graphics_D3D9_FindShaderFile(name), nullptr) << name;
    }
    // A name with no file in the archive gives null rather than another file.
    EXPECT_EQ(Graphics_D3D9_FindShaderFile("ps_nonetex_type7_ach0.pso"), nullptr);
    const D3D9BuiltinShaders &s = D3D9Shaders;
    // Spot checks of the code table: entries 0, 47 and 256 hold code, while 48 and 511 are empty.
    EXPECT_NE(s.codeTable[0].code, nullptr);
    EXPECT_NE(s.codeTable[256].code, nullptr);
    EXPECT_NE(s.codeTable[47].code, nullptr);
    EXPECT_EQ(s.codeTable[48].code, nullptr);
    EXPECT_EQ(s.codeTable[511].code, nullptr);
    // Six lights: (0,...,0) first, (3,...,3) last of 84.
    EXPECT_EQ(s.index6[0], 0);
    // The index is keyed by six base-4 digits, highest first. (3,3,3,3,3,3) is key 4095, and the
    // non-increasing six-tuples over 0–3 number C(9,3) = 84, so that key gives record 83. A tuple
    // that rises, such as key 1, gives -1.
    EXPECT_EQ(s.index6[4095], 83);
    EXPECT_EQ(s.index6[1], -1); // (0,0,0,0,0,1) is not non-increasing
    // The digits (3,2,2,1,1,0) in base 4: 4·(768+128+32+4+1) + 0 = 3732. The record found there
    // must hold the same digits.
    const int key = 4 * (256 * 3 + 64 * 2 + 16 * 2 + 4 * 1 + 1) + 0;
    ASSERT_GE(s.index6[key], 0);
    const uint8_t expected6[6] = {3, 2, 2, 1, 1, 0};
    EXPECT_EQ(std::memcmp(s.records6[s.index6[key]], expected6, 6), 0);
    // With three digits there are C(6,3) = 20 tuples: (3,3,3) = key 63 is record 19, and (1,0,0) =
    // key 16 is record 1, right after (0,0,0).
    EXPECT_EQ(s.index3[63], 19);
    EXPECT_EQ(s.index3[16 * 1 + 4 * 0 + 0], 1);
    // The reduced index is keyed in base 3: (2,2,2) = 18+6+2 = 26 is the last of C(5,3) = 10
    // records. The stored record writes each 2 as 3.
    EXPECT_EQ(s.indexReduced3[26], 9);
    const uint8_t expectedReduced[3] = {3, 3, 3}; // 2 is stored as 3
    EXPECT_EQ(std::memcmp(s.recordsReduced3[9], expectedReduced, 3), 0);
    const uint8_t expectedMixed[3] = {3, 1, 0};
    // Key 9·2 + 3·1 + 0 = 21 is (2,1,0), which is stored as {3,1,0}.
    EXPECT_EQ(std::memcmp(s.recordsReduced3[s.indexReduced3[9 * 2 + 3 * 1]], expectedMixed, 3), 0);
    // Once the code is released, the ready flag is cleared and file lookups fail, so the lookups
    // depend on the unpacked code.
    EXPECT_EQ(Graphics_D3D9_ReleaseShaderCode(), 1);
    EXPECT_EQ(D3D9Shaders.ready, 0);
    EXPECT_EQ(Graphics_D3D9_FindShaderFile("ps_mask_blend.pso"), nullptr);
}

using d3d9_test::kInstantBlanks;

// The side of the square screen these device tests set up and read back.
constexpr int kSize = 64;

// Each test starts from cleared Direct3D 9 globals and an un-narrowed device, with instant blanks
// and a windowed 64 x 64 screen at 32 bits. TearDown ends the device, then releases the shader
// code, and only then restores the saved screen, capabilities and window mode.
class D3D9BuiltinShaderDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared byte by byte, so that no device or interface pointer from an earlier test is
        // left behind.
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        D3D9Call = D3D9CallState{};
        D3D9Device = D3D9DeviceState{};
        // An empty narrowing switches off any capability narrowing an earlier test put in place.
        GpuD3D9NarrowCaps({});
        SetVBlankSource(&kInstantBlanks);
        savedScreen_ = GraphicsScreen;
        savedCaps_ = DeviceCaps;
        savedWindowMode_ = MainWindow.settings.windowMode;
        MainWindow.settings.windowMode = 1;
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.width = kSize;
        GraphicsScreen.height = kSize;
    }

    void TearDown() override {
        Graphics_D3D9_TerminateDevice();
        Graphics_D3D9_ReleaseShaderCode();
        GpuD3D9NarrowCaps({});
        SetVBlankSource(nullptr);
        GraphicsScreen = savedScreen_;
        DeviceCaps = savedCaps_;
        MainWindow.settings.windowMode = savedWindowMode_;
    }

    // Rows are copied one by one because the locked pitch can be wider than kSize·4 bytes. Alpha
    // is masked off so the checks compare RGB only.
    static std::vector<uint32_t> ReadBackBuffer() {
        std::vector<uint32_t> pixels(kSize * kSize);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(D3D9Surface_LockRect(D3D9Device.backBuffer, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < kSize; ++y) {
            std::memcpy(&pixels[y * kSize], static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, kSize * 4);
        }
        D3D9Surface_UnlockRect(D3D9Device.backBuffer);
        for (uint32_t &pixel : pixels) {
            pixel &= 0xFFFFFF;
        }
        return pixels;
    }

    // Matches the declaration in DrawQuad: the position takes bytes 0–15, the colour 16–19 and the
    // texture coordinates 20–27. sizeof(Vertex) is the stride.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };

    // A quad over pixels [left, right) x [top, bottom), given with the -0.5 offsets.
    static void DrawQuad(int left, int top, int right, int bottom, uint32_t colour) {
        // Shifting the edges by half a pixel puts pixel centres inside the quad. DrawQuad(2, 2, 6,
        // 6) therefore fills pixels 2 to 5, which the checks confirm at (5,5) and (6,6).
        const float l = left - 0.5f, t = top - 0.5f, r = right - 0.5f, b = bottom - 0.5f;
        // The strip order (top-left, top-right, bottom-left, bottom-right) makes two triangles
        // that cover the rectangle, with UVs running from 0 to 1.
        const Vertex quad[4] = {{l, t, 0, 1, colour, 0, 0},
                                {r, t, 0, 1, colour, 1, 0},
                                {l, b, 0, 1, colour, 0, 1},
                                {r, b, 0, 1, colour, 1, 1}};
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                              {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END};
        IDirect3DVertexDeclaration9 *declaration = nullptr;
        ASSERT_EQ(D3D9Device_CreateVertexDeclaration(elements, &declaration), D3D_OK);
        ASSERT_EQ(D3D9Device_SetVertexDeclaration(declaration), D3D_OK);
        ASSERT_EQ(D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
        // The declaration is unbound before it is released, so the device holds no reference to
        // it.
        D3D9Device_SetVertexDeclaration(nullptr);
        declaration->Release();
    }

    LogCapture log_;
    ScreenSettings savedScreen_;
    DeviceCapabilities savedCaps_;
    int32_t savedWindowMode_ = 1;
};

// A device with shader model 2.0 or more gets every base shader, the log
// line and the brightness volume; the shaders draw with whole-pixel centres.
TEST_F(D3D9BuiltinShaderDevice, ShaderModelTwoDeviceMakesAndDrawsWithTheBaseShaders) {
    ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
    EXPECT_EQ(DeviceCaps.programmableShaders, 1);
    EXPECT_NE(log_.Text().find("プログラマブルシェーダーを使用します\n"), std::string::npos);
    const D3D9BuiltinShaders &s = D3D9Shaders;
    ASSERT_NE(s.base2DVertexShader, nullptr);
    for (IDirect3DPixelShader9 *shader : s.noTexturePixelShaders) {
        EXPECT_NE(shader, nullptr);
    }
    for (IDirect3DPixelShader9 *shader : s.texturePixelShaders) {
        EXPECT_NE(shader, nullptr);
    }
    EXPECT_NE(s.maskPixelShader, nullptr);
    EXPECT_NE(s.maskChannelReversePixelShaders[3], nullptr);
    EXPECT_NE(s.brightnessVolume, nullptr);
    EXPECT_NE(log_.Text().find("Driver:"), std::string::npos);
    EXPECT_NE(log_.Text().find("A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用でき"), std::string::npos);

    // The back buffer is drawn whole, with depth test and culling off so that winding does not
    // matter. It is cleared to opaque black, which the checks then read as 0.
    ASSERT_EQ(D3D9Device_SetRenderTarget(0, D3D9Device.backBuffer), D3D_OK);
    const D3DVIEWPORT9 viewport{0, 0, kSize, kSize, 0, 1};
    ASSERT_EQ(D3D9Device_SetViewport(&viewport), D3D_OK);
    D3D9Device_SetRenderState(D3DRS_ZENABLE, 0);
    D3D9Device_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(D3D9Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f), D3D_OK);
    ASSERT_EQ(D3D9Device_SetVertexShader(s.base2DVertexShader), D3D_OK);

    // Without texture, type 0 draws the vertex colour; type 2 inverts it.
    ASSERT_EQ(D3D9Device_SetPixelShader(s.noTexturePixelShaders[D3D9NoTextureShaderSlot(0, 0)]), D3D_OK);
    // Type 0 passes the vertex colour through: red at (2,2) through (5,5).
    DrawQuad(2, 2, 6, 6, 0xFFFF0000u);
    ASSERT_EQ(D3D9Device_SetPixelShader(s.noTexturePixelShaders[D3D9NoTextureShaderSlot(2, 0)]), D3D_OK);
    // Type 2 inverts red to 0x00FFFF at (10,2). The quad covers pixels 10 to 11 only, so (12,4)
    // stays black.
    DrawQuad(10, 2, 12, 4, 0xFFFF0000u);

    // One texture modulated by the vertex colour; with igcolor the factor
    // colour of pixel register 5 stands in for the texel's colour.
    IDirect3DTexture9 *texture = nullptr;
    // A 1 x 1 texture with a green A8R8G8B8 texel. Modulated by the white vertex colour, it leaves
    // 0x00FF00 at (20,20) through (23,23).
    ASSERT_EQ(D3D9Device_CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Texture_LockRect(texture, 0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texel = 0xFF00FF00u;
    std::memcpy(locked.pBits, &texel, 4);
    ASSERT_EQ(D3D9Texture_UnlockRect(texture, 0), D3D_OK);
    ASSERT_EQ(D3D9Device_SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(D3D9Device_SetPixelShader(s.texturePixelShaders[D3D9TextureShaderSlot(0, 0, 0, 0, 0)]), D3D_OK);
    DrawQuad(20, 20, 24, 24, 0xFFFFFFFFu);
    // Blue is placed in pixel register 5. With the igcolor slot (third argument 1), this colour
    // replaces the green texel, so (30,20) reads 0x0000FF.
    const float factor[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_EQ(D3D9Device_SetPixelShaderConstantF(5, factor, 1), D3D_OK);
    ASSERT_EQ(D3D9Device_SetPixelShader(s.texturePixelShaders[D3D9TextureShaderSlot(0, 0, 1, 0, 0)]), D3D_OK);
    DrawQuad(30, 20, 32, 22, 0xFFFFFFFFu);
    D3D9Device_SetTexture(0, nullptr);
    texture->Release();

    const std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels[2 * kSize + 2], 0xFF0000u);
    EXPECT_EQ(pixels[5 * kSize + 5], 0xFF0000u);
    EXPECT_EQ(pixels[1 * kSize + 1], 0u);
    EXPECT_EQ(pixels[6 * kSize + 6], 0u);
    EXPECT_EQ(pixels[2 * kSize + 10], 0x00FFFFu);
    EXPECT_EQ(pixels[4 * kSize + 12], 0u);
    EXPECT_EQ(pixels[20 * kSize + 20], 0x00FF00u);
    EXPECT_EQ(pixels[23 * kSize + 23], 0x00FF00u);
    EXPECT_EQ(pixels[24 * kSize + 24], 0u);
    EXPECT_EQ(pixels[20 * kSize + 30], 0x0000FFu);

    // The model shaders: code 0 variant 0 exists, an empty entry does not.
    EXPECT_EQ(Graphics_D3D9_SelectModelShaders(0, 0, 0, 0), 1);
    // Answers 1 only when the entry exists: code 3 at variant 0 and code 0 at variant 16 have
    // none.
    EXPECT_EQ(Graphics_D3D9_SelectModelShaders(3, 0, 0, 0), 0);
    EXPECT_EQ(Graphics_D3D9_SelectModelShaders(0, 16, 0, 0), 0);
}

// Shader model below 2.0: no base shaders, no brightness volume, drawing
// takes the fixed-function stages.
TEST_F(D3D9BuiltinShaderDevice, WithoutShaderModelTwoNoProgrammableShaders) {
    // Vertex shaders stay at 2.0 but pixel shaders drop to 1.4, which is enough to turn
    // programmable shaders off and bring software vertex processing.
    GpuD3D9Narrowing narrowing;
    narrowing.enabled = true;
    narrowing.vertexShaderVersion = D3DVS_VERSION(2, 0);
    narrowing.pixelShaderVersion = D3DPS_VERSION(1, 4);
    GpuD3D9NarrowCaps(narrowing);
    ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
    EXPECT_EQ(DeviceCaps.programmableShaders, 0);
    EXPECT_NE(log_.Text().find("プログラマブルシェーダーを使用しません\n"), std::string::npos);
    EXPECT_NE(log_.Text().find("ソフトウエア頂点演算を使用します\n"), std::string::npos);
    EXPECT_EQ(D3D9Shaders.base2DVertexShader, nullptr);
    EXPECT_EQ(D3D9Shaders.texturePixelShaders[0], nullptr);
    EXPECT_EQ(D3D9Shaders.brightnessVolume, nullptr);
    EXPECT_EQ(Graphics_D3D9_SelectModelShaders(0, 0, 0, 0), 0);
}

// Hides two files from the archive lookup and passes every other name through unchanged.
const char *WithoutSomeFiles(const char *name) {
    if (std::strcmp(name, "ps_nonetex_type3_ach1.pso") == 0 ||
        std::strcmp(name, "ps_blend1_type0_igcolor0_igtalpha0_ach0.pso") == 0) {
        return nullptr;
    }
    return Graphics_D3D9_FindShaderFile(name);
}

// Serves text that is not shader code for one mask file, so the device refuses that shader.
const char *WithABrokenShader(const char *name) {
    if (std::strcmp(name, "ps_mask_blend_use_grhandle_chg.pso") == 0) {
        return "this is not a shader";
    }
    return Graphics_D3D9_FindShaderFile(name);
}

// A file the archive does not hold leaves its slot empty without error; a
// shader the device refuses fails the step with its group's line.
TEST_F(D3D9BuiltinShaderDevice, MissingFilesAreSkippedAndBadCodeFails) {
    ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
    // The shaders made by initialisation are released first, so the slots checked next come from
    // this lookup alone.
    Graphics_D3D9_ReleaseBaseShaders();
    // Still answers 0: a missing file only leaves its own slot empty, while its neighbours,
    // differing only in the last index, are made.
    ASSERT_EQ(Graphics_D3D9_CreateBaseShaderObjects(WithoutSomeFiles), 0);
    EXPECT_EQ(D3D9Shaders.noTexturePixelShaders[D3D9NoTextureShaderSlot(3, 1)], nullptr);
    EXPECT_NE(D3D9Shaders.noTexturePixelShaders[D3D9NoTextureShaderSlot(3, 0)], nullptr);
    EXPECT_EQ(D3D9Shaders.texturePixelShaders[D3D9TextureShaderSlot(1, 0, 0, 0, 0)], nullptr);
    EXPECT_NE(D3D9Shaders.texturePixelShaders[D3D9TextureShaderSlot(1, 0, 0, 0, 1)], nullptr);
    Graphics_D3D9_ReleaseBaseShaders();
    // One refused shader fails the whole step with -1 and logs the mask group's line.
    EXPECT_EQ(Graphics_D3D9_CreateBaseShaderObjects(WithABrokenShader), -1);
    EXPECT_NE(log_.Text().find("マスク処理用シェーダーオブジェクトの作成に失敗しました\n"), std::string::npos);
}

// Registered as API 1, the back end starts when Direct3D 11 is refused and
// ends with the platform.
TEST_F(D3D9BuiltinShaderDevice, RegisteredBackEndStartsAsApiOne) {
    // Held for the whole test.
    const ForceHardwareRenderer hardware;
    const GraphicsBackend *saved = RegisteredGraphicsBackend(kGraphicsApiD3D9);
    const GraphicsBackend *savedD3D11 = RegisteredGraphicsBackend(kGraphicsApiD3D11);
    const int32_t savedRefused = PlatformSetup.d3d11Refused;
    const int32_t savedSoftware = GraphicsScreen.softwareRequested;
    // With Direct3D 11 unregistered and marked refused, and software not requested, initialisation
    // has to settle on the freshly registered Direct3D 9 back end.
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
    RegisterDirect3D9Backend();
    PlatformSetup.d3d11Refused = 1;
    GraphicsScreen.softwareRequested = 0;
    EXPECT_EQ(Graphics_Platform_Initialize(), 0) << log_.Text();
    EXPECT_EQ(GraphicsApiCode, kGraphicsApiD3D9);
    EXPECT_EQ(DeviceCaps.hardwareInUse, 1);
    EXPECT_EQ(Graphics_Platform_ApplyInitialState(), 0);
    EXPECT_EQ(Graphics_Platform_ScreenFlip(), 0) << log_.Text();
    // After termination the device is no longer valid, which shows the back end ended with the
    // platform.
    EXPECT_EQ(Graphics_Platform_Terminate(), 0);
    EXPECT_EQ(D3D9_IsDeviceValid(), 0);
    // The API code, both registrations and the two flags go back to what they were, so later tests
    // see the setup they started with.
    GraphicsApiCode = kGraphicsApiSoftware;
    RegisterGraphicsBackend(kGraphicsApiD3D9, saved);
    RegisterGraphicsBackend(kGraphicsApiD3D11, savedD3D11);
    PlatformSetup.d3d11Refused = savedRefused;
    GraphicsScreen.softwareRequested = savedSoftware;
}

} // namespace
