// Device set-up of the Direct3D 9 back end over the GPU core's Direct3D 9
// face, headless on Mesa llvmpipe: the format table, the depth buffer, the sub
// back buffer and the back-buffer lock test.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "instant_blanks.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/base_image.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

// The format check of a fake device: everything except the listed formats.
std::set<int> gRefused;
// Ignores its first argument and refuses exactly the formats in gRefused. Every other format
// passes, so each case controls which candidates a row can fall back to.
HRESULT FakeCheck(uint32_t, int format) {
    return gRefused.count(format) != 0 ? D3DERR_INVALIDCALL : D3D_OK;
}

// Each case refuses some formats, builds the table at the given colour depth and checks one row.
// For example, refusing A4R4G4B4 moves row 8 to A8R8G8B8. Row 24 is optional and is left
// D3DFMT_UNKNOWN when its only format is refused, and row 20 is never filled.
TEST(D3D9FormatTable, RowsFallBackInOrder) {
    struct Case {
        const char *name;
        std::set<int> refused;
        int colourBits;
        int row;
        int expected;
    };
    const Case cases[] = {
        {"16-bit alpha prefers A4R4G4B4", {}, 32, 8, D3DFMT_A4R4G4B4},
        {"without A4R4G4B4 row 8 takes A8R8G8B8", {D3DFMT_A4R4G4B4}, 32, 8, D3DFMT_A8R8G8B8},
        {"without DXT1 row 12 holds row 10's format", {D3DFMT_DXT1}, 32, 12, D3DFMT_A1R5G5B5},
        {"without DXT5 row 16 holds row 9's format", {D3DFMT_DXT5}, 32, 16, D3DFMT_A8R8G8B8},
        {"without X8R8G8B8 row 7 holds the 16-bit format", {D3DFMT_X8R8G8B8}, 32, 7, D3DFMT_R5G6B5},
        {"palette rows at 16 bits", {}, 16, 1, D3DFMT_R5G6B5},
        {"palette rows at 32 bits", {}, 32, 0, D3DFMT_X8R8G8B8},
        {"palette with alpha at 16 bits", {}, 16, 3, D3DFMT_A4R4G4B4},
        {"screen-depth target at 32 bits", {}, 32, 49, D3DFMT_X8R8G8B8},
        {"screen-depth alpha test at 16 bits", {}, 16, 50, D3DFMT_A1R5G5B5},
        {"optional row left empty", {D3DFMT_A16B16G16R16}, 32, 24, D3DFMT_UNKNOWN},
        {"unused rows stay 0", {}, 32, 20, D3DFMT_UNKNOWN},
    };
    for (const Case &c : cases) {
        // Replaced for every case so one case's refusals never carry into the next.
        gRefused = c.refused;
        D3D9FormatTable table;
        // Set before the build because the 16-bit render-target rows follow the back buffer's
        // format.
        table.backBuffer = D3DFMT_X8R8G8B8;
        LogCapture log;
        ASSERT_EQ(Graphics_D3D9_BuildFormatTable(&table, c.colourBits, FakeCheck), 0) << c.name;
        EXPECT_EQ(table.texture[c.row], c.expected) << c.name;
    }
    // Cleared so later tests that use FakeCheck start with every format accepted.
    gRefused.clear();
}

// The 16-bit render-target row starts with the back buffer's own 16-bit format.
TEST(D3D9FormatTable, SixteenBitTargetFollowsTheBackBuffer) {
    gRefused.clear();
    // Only an R5G6B5 back buffer keeps R5G6B5 in row 35; X1R5G5B5 and X8R8G8B8 both give X1R5G5B5.
    // Row 49, the screen-depth target, matches row 35 at 16 bits.
    for (int backBuffer : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8}) {
        D3D9FormatTable table;
        table.backBuffer = backBuffer;
        LogCapture log;
        ASSERT_EQ(Graphics_D3D9_BuildFormatTable(&table, 16, FakeCheck), 0);
        EXPECT_EQ(table.texture[35], backBuffer == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5);
        EXPECT_EQ(table.texture[49], table.texture[35]);
    }
}

// Each set refuses every candidate of one required row, so the build returns -1 and logs that
// row's line. The second and third sets both leave no usable alpha 16-bit format and expect the
// same line.
TEST(D3D9FormatTable, MissingRequiredFormatsFailWithTheirLines) {
    struct Case {
        std::set<int> refused;
        const char *line;
    };
    const Case cases[] = {
        {{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, "使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
        {{D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
        {{D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
         "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
    };
    for (const Case &c : cases) {
        gRefused = c.refused;
        D3D9FormatTable table;
        LogCapture log;
        EXPECT_EQ(Graphics_D3D9_BuildFormatTable(&table, 32, FakeCheck), -1);
        // The captured log is printed on mismatch so the line that did appear can be seen.
        EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
    }
    gRefused.clear();
}

// The lock-test size is checked at four screens: 200x150 gives 128, 640x480 gives 256, 300x100
// gives 64 and 256x256 gives 256. PowerOfTwo rounds up, with 700 and 1000 both giving 1024, and
// leaves exact powers such as 512 and 1 unchanged.
TEST(D3D9DeviceSizes, LockTestSquareAndPowersOfTwo) {
    EXPECT_EQ(Graphics_D3D9_LockTestSize(200, 150), 128);
    EXPECT_EQ(Graphics_D3D9_LockTestSize(640, 480), 256);
    EXPECT_EQ(Graphics_D3D9_LockTestSize(300, 100), 64);
    EXPECT_EQ(Graphics_D3D9_LockTestSize(256, 256), 256);
    EXPECT_EQ(Graphics_D3D9_PowerOfTwo(1000), 1024u);
    EXPECT_EQ(Graphics_D3D9_PowerOfTwo(700), 1024u);
    EXPECT_EQ(Graphics_D3D9_PowerOfTwo(512), 512u);
    EXPECT_EQ(Graphics_D3D9_PowerOfTwo(1), 1u);
}

using d3d9_test::kInstantBlanks;

// Every device test starts from zeroed objects and call and device state, no narrowing and a
// windowed 32-bit screen. Each test ends with the device terminated and the GPU core checked
// closed.
class D3D9DeviceSetup : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared byte by byte so no device pointer from an earlier test survives into the set-up
        // calls.
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        D3D9Call = D3D9CallState{};
        D3D9Device = D3D9DeviceState{};
        GpuD3D9NarrowCaps({});
        SetVBlankSource(&kInstantBlanks);
        // The screen, caps and window mode are saved because the tests change the size,
        // powerOfTwoOnly and windowMode; TearDown restores all three.
        savedScreen_ = GraphicsScreen;
        savedCaps_ = DeviceCaps;
        savedWindowMode_ = MainWindow.settings.windowMode;
        // Windowed mode is what the parameter test below expects: Windowed 1 and the copy swap
        // effect.
        MainWindow.settings.windowMode = 1;
        GraphicsScreen.colourBits = 32;
    }

    void TearDown() override {
        // Called even when a test never initialised; the last test shows it returns 0 with no
        // object.
        Graphics_D3D9_TerminateDevice();
        EXPECT_FALSE(IsGpuCoreOpen());
        GpuD3D9NarrowCaps({});
        SetVBlankSource(nullptr);
        GraphicsScreen = savedScreen_;
        DeviceCaps = savedCaps_;
        MainWindow.settings.windowMode = savedWindowMode_;
    }

    LogCapture log_;
    ScreenSettings savedScreen_;
    DeviceCapabilities savedCaps_;
    int32_t savedWindowMode_ = 1;
};

// A 1000 x 700 screen: the device runs, the depth buffer is 1024 x 1024 in
// D16, the caps reach the core and the lock test ran at n = 256.
TEST_F(D3D9DeviceSetup, InitialisesWithAPowerOfTwoDepthBuffer) {
    // PowerOfTwo rounds both 1000 and 700 up to 1024, giving the 1024 x 1024 depth buffer checked
    // below; the lock test runs at 256.
    GraphicsScreen.width = 1000;
    GraphicsScreen.height = 700;
    ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
    EXPECT_EQ(DeviceCaps.hardwareInUse, 1);
    ASSERT_NE(D3D9Device.depthBuffer, nullptr);
    EXPECT_EQ(D3D9Device.depthWidth, 1024u);
    EXPECT_EQ(D3D9Device.depthHeight, 1024u);
    D3DSURFACE_DESC desc{};
    // The surface itself is queried so its real size and format, not only the recorded fields, are
    // checked.
    ASSERT_EQ(D3D9Device.depthBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 1024u);
    EXPECT_EQ(desc.Format, D3DFMT_D16);
    EXPECT_EQ(D3D9Device.formats.backBuffer, D3DFMT_X8R8G8B8);
    EXPECT_EQ(D3D9Device.formats.texture[9], D3DFMT_A8R8G8B8);
    EXPECT_GT(DeviceCaps.maxTextureSize, 0);
    EXPECT_EQ(DeviceCaps.vertexColourArgb, 1);
    EXPECT_EQ(D3D9Device.lockTestSize, 256);
    EXPECT_NE(log_.Text().find("画面のフォーマットは D3DFMT_X8R8G8B8 です"), std::string::npos);
    EXPECT_NE(log_.Text().find("Ｚバッファを作成します.... 成功\n"), std::string::npos) << log_.Text();
    // Whether the back buffer can be locked depends on the device, so either log line is accepted.
    EXPECT_TRUE(log_.Text().find("バックバッファロックを使用") != std::string::npos ||
                log_.Text().find("バックバッファはロックできません\n") != std::string::npos);
}

// Narrowed caps: no A4R4G4B4 and no DXT1 on the device itself, shader model
// below 2.0; set-up still succeeds with the fallbacks.
TEST_F(D3D9DeviceSetup, NarrowedDeviceTakesTheFallbackFormats) {
    GraphicsScreen.width = 200;
    GraphicsScreen.height = 150;
    GpuD3D9Narrowing narrowing;
    narrowing.enabled = true;
    // The narrowing is enabled before InitializeDevice so the device itself refuses A4R4G4B4 and
    // DXT1, as FakeCheck did in the table tests.
    GpuD3D9NarrowCaps(narrowing);
    ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
    EXPECT_EQ(D3D9Device.formats.texture[8], D3DFMT_A8R8G8B8);
    EXPECT_EQ(D3D9Device.formats.texture[12], D3D9Device.formats.texture[10]);
    EXPECT_NE(log_.Text().find("ＤＸＴ１テクスチャフォーマットは使えません\n"), std::string::npos);
    EXPECT_EQ(D3D9Device.vs20, 0);
    EXPECT_EQ(D3D9Device.ps20, 0);
    // 128 matches LockTestSize(200, 150) above; both sides round up to the 256 x 256 depth buffer.
    EXPECT_EQ(D3D9Device.lockTestSize, 128);
    EXPECT_EQ(D3D9Device.depthWidth, 256u);
    EXPECT_EQ(D3D9Device.depthHeight, 256u);
}

// The sub back buffer is a render-target texture, power-of-two sized when the
// caps ask for it, bound as the render target and holding the back buffer.
TEST_F(D3D9DeviceSetup, SubBackBufferTextureFollowsThePowerOfTwoRule) {
    GraphicsScreen.width = 1000;
    GraphicsScreen.height = 700;
    ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
    // The flag is set after set-up but before the sub back buffer is created, so 1000 x 700
    // becomes a 1024 x 1024 texture; TearDown restores DeviceCaps.
    DeviceCaps.powerOfTwoOnly = 1;
    ASSERT_EQ(Graphics_D3D9_CreateSubBackBuffer(), 0) << log_.Text();
    ASSERT_NE(D3D9Device.subBackBufferTexture, nullptr);
    EXPECT_EQ(D3D9Device.subBackBufferTextureWidth, 1024u);
    EXPECT_EQ(D3D9Device.subBackBufferTextureHeight, 1024u);
    ASSERT_NE(D3D9Device.subBackBuffer, nullptr);
    IDirect3DSurface9 *const first = D3D9Device.subBackBuffer;
    // A second call succeeds and keeps the existing surface instead of making a new one.
    EXPECT_EQ(Graphics_D3D9_CreateSubBackBuffer(), 0);
    EXPECT_EQ(D3D9Device.subBackBuffer, first);
}

// A windowed device without multisampling copies its lockable back buffer;
// the initial state reaches the device; the handle buffers hold their kept data.
TEST_F(D3D9DeviceSetup, InitialStateParametersAndHandleBuffers) {
    GraphicsScreen.width = 64;
    GraphicsScreen.height = 48;
    ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
    EXPECT_EQ(D3D9Call.parameters.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(D3D9Call.parameters.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(D3D9Call.parameters.Windowed, 1);
    EXPECT_EQ(D3D9Call.behaviourFlags, D3DCREATE_MIXED_VERTEXPROCESSING);

    // The initial state is read back from the device itself, not from the wrapper's fields.
    ASSERT_EQ(Graphics_D3D9_InitDeviceState(), 0);
    IDirect3DDevice9 *device = D3DObjects.d3d9Device;
    uint32_t value = 0;
    ASSERT_EQ(device->GetRenderState(D3DRS_CULLMODE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<uint32_t>(D3DCULL_NONE));
    ASSERT_EQ(device->GetRenderState(D3DRS_ZWRITEENABLE, &value), D3D_OK);
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(device->GetRenderState(D3DRS_ZFUNC, &value), D3D_OK);
    EXPECT_EQ(value, 4u);
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 64u);
    EXPECT_EQ(viewport.Height, 48u);
    EXPECT_EQ(D3D9Device.sceneOpen, 1);
    // SetSamplerFilter writes DrawSettings.samplingMode (3 for linear here), so the old mode is
    // saved and put back before the state is reapplied.
    const int32_t savedMode = DrawSettings.samplingMode;
    EXPECT_EQ(Graphics_D3D9_SetSamplerFilter(0, 17, D3DTEXF_LINEAR), 0);
    EXPECT_EQ(DrawSettings.samplingMode, 3);
    DrawSettings.samplingMode = savedMode;
    EXPECT_EQ(Graphics_D3D9_ReapplyDeviceState(), 0);

    // The bytes i * 7 stay below 256 (at most 217) and differ from one another, so a shifted or
    // partial upload fails the memcmp. elementSize 4 times capacity 8 equals the 32 bytes.
    uint8_t kept[4 * 8];
    for (size_t i = 0; i < sizeof kept; ++i) {
        kept[i] = static_cast<uint8_t>(i * 7);
    }
    BufferHandleData buffer{};
    buffer.elementSize = 4;
    buffer.capacity = 8;
    buffer.system = kept;
    ASSERT_EQ(Graphics_D3D9_CreateVertexBufferObject(&buffer, 1, 1), 0);
    auto *object = static_cast<IDirect3DBuffer9 *>(buffer.backend);
    ASSERT_NE(object, nullptr);
    void *data = nullptr;
    // Locking with offset 0 and size 0 reads the whole buffer, showing the kept system bytes were
    // uploaded.
    ASSERT_EQ(object->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(data, kept, sizeof kept), 0);
    object->Unlock();
    EXPECT_EQ(Graphics_D3D9_CreateVertexBufferObject(&buffer, 2, 0), -1);
    object->Release();
    ASSERT_EQ(Graphics_D3D9_CreateIndexBufferObject(&buffer, 1, 0), 0);
    static_cast<IDirect3DBuffer9 *>(buffer.backend)->Release();
}

// Device formats map to the layouts the images use.
TEST(D3D9FormatLayouts, DeviceFormatsGiveTheirMasks) {
    // X8R8G8B8 has 32 bits, red in 0xFF0000 and no alpha. A2B10G10R10 keeps red in the low 10
    // bits, and G16R16F has two 16-bit float channels. Compressed DXT1 and depth D16 have no pixel
    // layout and give nullptr.
    const ColorFormat *x8 = Graphics_D3D9_GetD3DFormatColorFormat(D3DFMT_X8R8G8B8);
    ASSERT_NE(x8, nullptr);
    EXPECT_EQ(x8->bitsPerPixel, 32);
    EXPECT_EQ(x8->redMask, 0xFF0000u);
    EXPECT_EQ(x8->alphaMask, 0u);
    const ColorFormat *a4 = Graphics_D3D9_GetD3DFormatColorFormat(D3DFMT_A4R4G4B4);
    ASSERT_NE(a4, nullptr);
    EXPECT_EQ(a4->alphaMask, 0xF000u);
    EXPECT_EQ(a4->greenMask, 0xF0u);
    const ColorFormat *abgr = Graphics_D3D9_GetD3DFormatColorFormat(D3DFMT_A2B10G10R10);
    ASSERT_NE(abgr, nullptr);
    EXPECT_EQ(abgr->redMask, 0x3FFu);
    const ColorFormat *half = Graphics_D3D9_GetD3DFormatColorFormat(D3DFMT_G16R16F);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->channelCount, 2);
    EXPECT_EQ(half->channelBits, 16);
    EXPECT_EQ(half->floatChannels, 1);
    EXPECT_EQ(Graphics_D3D9_GetD3DFormatColorFormat(D3DFMT_DXT1), nullptr);
    EXPECT_EQ(Graphics_D3D9_GetD3DFormatColorFormat(D3DFMT_D16), nullptr);
}

TEST_F(D3D9DeviceSetup, WithoutAnObjectSetUpFailsAndTerminateIsSafe) {
    // With D3DObjects zeroed by SetUp there is no Direct3D object, so each set-up step returns -1
    // while terminate still returns 0.
    EXPECT_EQ(Graphics_D3D9_SetupDeviceAndFormats(), -1);
    EXPECT_EQ(Graphics_D3D9_CreateZBuffer(), -1);
    EXPECT_EQ(Graphics_D3D9_CreateSubBackBuffer(), -1);
    EXPECT_EQ(Graphics_D3D9_TerminateDevice(), 0);
}

} // namespace
