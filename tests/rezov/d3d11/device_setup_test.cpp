// The back end's start and end on a real window of the platform layer: the
// format table from the face's answers (also narrowed to drive the
// fallbacks), capabilities by feature level, swap chain, sub back buffer,
// depth buffer and the upload memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/draw_shaders.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/image/base_image.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

// Creates a real 640x480 platform window and installs it as the main window, zeroes the back end's
// globals, and registers a backend whose vertex-batch flush goes to
// Graphics_D3D11_FlushVertexBuffer. It saves the API code, the window and DeviceCaps and restores
// them in TearDown.
class DeviceSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartPlatformVideo(), 0);
        RegisterPlatformWindowClass(u"DeviceSetupWindow", DefaultPlatformWindowProc);
        PlatformWindowCreate create;
        create.className = u"DeviceSetupWindow";
        create.title = u"";
        create.width = 640;
        create.height = 480;
        window_ = CreatePlatformWindow(create);
        ASSERT_NE(window_, nullptr);
        // The previous main window is put back in TearDown before the test window is destroyed.
        savedWindow_ = MainWindow.run.window;
        MainWindow.run.window = window_;
        // These globals are cleared byte by byte so every test starts device setup from nothing;
        // D3D11Device is reset by assignment instead.
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        std::memset(static_cast<void *>(&D3D11Draw), 0, sizeof D3D11Draw);
        std::memset(static_cast<void *>(&D3D11Shaders), 0, sizeof D3D11Shaders);
        std::memset(static_cast<void *>(&D3D11Selection), 0, sizeof D3D11Selection);
        D3D11Device = D3D11DeviceRecord{};
        // An empty adapter list, so the start builds its own.
        DXGIAdapterList.count = 0;
        ResetD3D11DeviceState();
        ResetDrawSettings();
        backend_.FlushVertexBatch = [](int async) { return Graphics_D3D11_FlushVertexBuffer(-1, async); };
        RegisterGraphicsBackend(kGraphicsApiD3D11, &backend_);
        savedApi_ = GraphicsApiCode;
        GraphicsApiCode = kGraphicsApiD3D11;
        // The start writes DeviceCaps, so the caller's copy is saved here and restored last in
        // TearDown.
        savedCaps_ = DeviceCaps;
    }

    void TearDown() override {
        // Runs after every test, including one whose start failed (WithoutAWindow) and one that
        // left a device running (the end of NarrowedFormatSupport).
        Graphics_D3D11_TerminateDevice();
        EXPECT_NE(log_.Text().find("Direct3D11 のオブジェクト合計数 : 0\n"), std::string::npos) << log_.Text();
        EXPECT_FALSE(IsGpuCoreOpen());
        // Every GPU core object kind up to Count must have no live object left.
        for (int kind = 0; kind < static_cast<int>(GpuObjectKind::Count); ++kind) {
            EXPECT_EQ(GpuLiveObjectCount(static_cast<GpuObjectKind>(kind)), 0) << "kind " << kind;
        }
        EXPECT_EQ(DeviceCaps.hardwareInUse, 0);
        // Narrowing is cleared so later tests see the full format support again.
        ResetGpuFaceNarrowing();
        GraphicsApiCode = savedApi_;
        RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
        MainWindow.run.window = savedWindow_;
        DestroyPlatformWindow(window_);
        DeviceCaps = savedCaps_;
    }

    // Clears a view to a colour and reads its texture's first pixel as 0xAABBGGRR bytes.
    std::vector<uint8_t> Read(ID3D11Texture2D *texture) {
        // Takes the source texture's description and turns it into a staging one that the CPU can
        // map for reading.
        D3D11_TEXTURE2D_DESC desc;
        D3D11Texture2D_GetDesc(texture, &desc);
        desc.BindFlags = 0;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D *staging = nullptr;
        EXPECT_EQ(D3D11Device_CreateTexture2D(&desc, nullptr, &staging), S_OK);
        D3D11DeviceContext_CopyResource(staging, texture);
        D3D11_MAPPED_SUBRESOURCE mapped;
        // Four bytes per pixel; rows are copied one at a time because the mapped RowPitch can
        // exceed Width * 4, for example 640 pixels give 2560 bytes per row.
        std::vector<uint8_t> bytes(static_cast<size_t>(desc.Width) * desc.Height * 4);
        EXPECT_EQ(D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        for (uint32_t y = 0; y < desc.Height; ++y) {
            std::memcpy(&bytes[y * desc.Width * 4], static_cast<const uint8_t *>(mapped.pData) + y * mapped.RowPitch,
                        desc.Width * 4);
        }
        D3D11DeviceContext_Unmap(staging, 0);
        D3D11_ReleaseTexture2D(staging);
        return bytes;
    }

    LogCapture log_;
    PlatformWindow *window_ = nullptr;
    PlatformWindow *savedWindow_ = nullptr;
    GraphicsBackend backend_{};
    int savedApi_ = 0;
    DeviceCapabilities savedCaps_;
};

TEST_F(DeviceSetupTest, StartsOnTheWindowWithFormatsTheContextHas) {
    ASSERT_EQ(Graphics_D3D11_InitializeDevice(), 0) << log_.Text();
    EXPECT_EQ(DeviceCaps.hardwareInUse, 1);
    const D3D11FormatTable &f = D3D11Device.formats;
    // The indices into texture are kind numbers; each check pairs a kind with the format the start
    // chose from what the context supports.
    EXPECT_EQ(f.screenFormat, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(f.texture[0], DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(f.texture[6], DXGI_FORMAT_B5G6R5_UNORM);
    EXPECT_EQ(f.texture[7], DXGI_FORMAT_B8G8R8X8_UNORM);
    EXPECT_EQ(f.texture[8], DXGI_FORMAT_B4G4R4A4_UNORM);
    EXPECT_EQ(f.texture[10], DXGI_FORMAT_B5G5R5A1_UNORM);
    // The block-compressed formats come from OpenGL's S3TC and BPTC (llvmpipe has both); DXT2 and DXT4 have none
    // and take the alpha 32-bit format.
    EXPECT_EQ(f.texture[12], DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(f.texture[14], DXGI_FORMAT_BC2_UNORM);
    EXPECT_EQ(f.texture[16], DXGI_FORMAT_BC3_UNORM);
    EXPECT_EQ(f.texture[17], DXGI_FORMAT_BC7_UNORM);
    EXPECT_EQ(f.texture[18], DXGI_FORMAT_BC7_UNORM_SRGB);
    // Kinds 13 and 15 are the DXT2 and DXT4 cases above and take R8G8B8A8.
    for (int kind : {13, 15}) {
        EXPECT_EQ(f.texture[kind], DXGI_FORMAT_R8G8B8A8_UNORM) << kind;
    }
    // Kind 21 gets no format at all and stays 0.
    EXPECT_EQ(f.texture[21], 0);
    EXPECT_EQ(f.texture[27], DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(f.texture[35], DXGI_FORMAT_B5G6R5_UNORM);
    EXPECT_EQ(f.texture[44], DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(f.texture[49], f.texture[35]); // the screen has 16 bits until set
    // The three depth views are the 16-, 24- and 32-bit depth sets, in that order.
    EXPECT_EQ(f.depthView[0], DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(f.depthView[1], DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(f.depthView[2], DXGI_FORMAT_D32_FLOAT);
    const std::string text = log_.Text();
    for (const char *line :
         {"16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\n",
          "ＤＸＴ５テクスチャフォーマットは DXGI_FORMAT_BC3_UNORM です\n",
          "ＤＸＴ２テクスチャフォーマットは使えません\n",
          "１チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32_FLOAT です\n",
          "描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_FLOAT です\n",
          "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\n",
          "使用する機能レベル:D3D_FEATURE_LEVEL_11_0\n", "Graphics Device:", "深度バッファを作成します.... 成功\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // These are the limits at feature level 11_0, the level the start logged.
    EXPECT_EQ(DeviceCaps.maxTextureSize, 16384);
    EXPECT_EQ(DeviceCaps.renderTargetCount, 8);
    EXPECT_EQ(DeviceCaps.vertexColourArgb, 1);

    // The swap chain has the screen's size; the default depth buffer is the cached depth target.
    const D3D11OutputTarget &target = D3D11Device.targets[0];
    // Output target 0 is the window's swap chain, so its back buffer has the window's 640x480
    // size.
    ASSERT_EQ(target.inUse, 1);
    EXPECT_EQ(target.backBufferDesc.Width, 640u);
    EXPECT_EQ(target.backBufferDesc.Height, 480u);
    EXPECT_EQ(D3D11State.depthView, D3D11Device.depthView);
    EXPECT_EQ(D3D11Device.depthBits, 16);
    // Window mode makes no sub back buffer at the start.
    EXPECT_EQ(D3D11Device.subTexture, nullptr);
}

// One case: a format narrowed to a support mask, then the kind whose fallback is checked.
struct Narrowing {
    const char *name;
    int format;
    uint32_t mask;
    int kind;       // the kind whose format is checked, or -1 for the depth sets
    int expected;   // the format of the kind, or of the 24-bit depth view
    int expected32; // the 32-bit depth view (depth cases)
};

TEST_F(DeviceSetupTest, NarrowedFormatSupportTakesTheFallbacks) {
    // In the first case B5G6R5 keeps only 2D texture support and loses render-target use, so kind
    // 35, the 16-bit kind checked earlier, falls back to B8G8R8X8. A mask of 0 removes the format
    // entirely.
    const Narrowing cases[] = {
        {"B5G6R5 without render target", DXGI_FORMAT_B5G6R5_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D, 35,
         DXGI_FORMAT_B8G8R8X8_UNORM, 0},
        {"no B5G6R5 at all", DXGI_FORMAT_B5G6R5_UNORM, 0, 6, DXGI_FORMAT_B5G5R5A1_UNORM, 0},
        {"no B8G8R8X8: 32-bit takes the 16-bit kind", DXGI_FORMAT_B8G8R8X8_UNORM, 0, 7, DXGI_FORMAT_B5G6R5_UNORM, 0},
        {"no B5G5R5A1: alpha test takes R8G8B8A8", DXGI_FORMAT_B5G5R5A1_UNORM, 0, 10, DXGI_FORMAT_R8G8B8A8_UNORM, 0},
        {"no BC1: DXT1 takes the alpha-test format", DXGI_FORMAT_BC1_UNORM, 0, 12, DXGI_FORMAT_B5G5R5A1_UNORM, 0},
        {"no BC3: DXT5 takes the alpha 32-bit format", DXGI_FORMAT_BC3_UNORM, 0, 16, DXGI_FORMAT_R8G8B8A8_UNORM, 0},
        {"no R16G16B16A16 float: drawable channel kind empty", DXGI_FORMAT_R16G16B16A16_FLOAT, 0, 39, 0, 0},
        {"no D24S8: 24 and 32 keep 16 and D32", DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_TEXTURE2D, -1,
         DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D32_FLOAT},
    };
    // Each case resets the narrowing, starts the device, checks one entry and terminates, so no
    // case's narrowing leaks into the next.
    for (const Narrowing &c : cases) {
        SCOPED_TRACE(c.name);
        ResetGpuFaceNarrowing();
        NarrowGpuFormatSupport(c.format, c.mask);
        ASSERT_EQ(Graphics_D3D11_InitializeDevice(), 0) << log_.Text();
        if (c.kind >= 0) {
            EXPECT_EQ(D3D11Device.formats.texture[c.kind], c.expected);
        } else {
            EXPECT_EQ(D3D11Device.formats.depthView[1], c.expected);
            EXPECT_EQ(D3D11Device.formats.depthView[2], c.expected32);
        }
        Graphics_D3D11_TerminateDevice();
    }
    // The case without R16G16B16A16 float also writes the line saying that no such drawable format
    // was found.
    EXPECT_NE(log_.Text().find("使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"),
              std::string::npos);

    // Without D24S8 and D32 both deeper sets fall back to 16 bits.
    ResetGpuFaceNarrowing();
    // With both deeper depth formats gone, both the 24-bit and the 32-bit sets fall back to D16.
    NarrowGpuFormatSupport(DXGI_FORMAT_D24_UNORM_S8_UINT, 0);
    NarrowGpuFormatSupport(DXGI_FORMAT_D32_FLOAT, 0);
    ASSERT_EQ(Graphics_D3D11_InitializeDevice(), 0) << log_.Text();
    EXPECT_EQ(D3D11Device.formats.depthView[1], DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(D3D11Device.formats.depthView[2], DXGI_FORMAT_D16_UNORM);
}

// The ceiling caps the level the device gets. A minimum of 9_1 lets the lower levels start, and
// the standard shader switch is set to 1 before each start so that the start's own change to it
// shows.
TEST_F(DeviceSetupTest, CapabilitiesFollowTheFeatureLevel) {
    struct Level {
        int level;
        int textureSize, targets, primitives, argb;
    };
    const Level levels[] = {
        {D3D_FEATURE_LEVEL_9_1, 2048, 1, 65535, 0},
        {D3D_FEATURE_LEVEL_9_3, 4096, 4, 1048575, 0},
        {D3D_FEATURE_LEVEL_10_1, 8192, 8, 2147483647, 1},
    };
    for (const Level &l : levels) {
        SCOPED_TRACE(l.level);
        SetGpuFeatureLevelCeiling(l.level);
        D3DObjects.minimumFeatureLevel = D3D_FEATURE_LEVEL_9_1;
        D3DObjects.standardShaderSwitch = 1;
        ASSERT_EQ(Graphics_D3D11_InitializeDevice(), 0) << log_.Text();
        EXPECT_EQ(D3DObjects.featureLevel, l.level);
        EXPECT_EQ(DeviceCaps.maxTextureSize, l.textureSize);
        EXPECT_EQ(DeviceCaps.renderTargetCount, l.targets);
        EXPECT_EQ(DeviceCaps.maxPrimitiveCount, l.primitives);
        EXPECT_EQ(DeviceCaps.vertexColourArgb, l.argb);
        EXPECT_EQ(DeviceCaps.maxVertexIndex, 65535);
        // The switch stays 1 at 10_1 and is cleared at both 9_x levels.
        EXPECT_EQ(D3DObjects.standardShaderSwitch, l.level >= D3D_FEATURE_LEVEL_10_0 ? 1 : 0);
        Graphics_D3D11_TerminateDevice();
    }
    // These log lines come from the 9_1 pass: a 2048 texture size and one render target.
    EXPECT_NE(log_.Text().find("最大テクスチャサイズ　幅:2048 高さ:2048\n"), std::string::npos);
    EXPECT_NE(log_.Text().find("同時にレンダリングできるバッファの数:1\n"), std::string::npos);
}

// Without a main window the start returns -1, creates no device and no output target, and leaves
// hardwareInUse at 0.
TEST_F(DeviceSetupTest, WithoutAWindowTheStartFailsAndLeavesNothing) {
    MainWindow.run.window = nullptr;
    EXPECT_EQ(Graphics_D3D11_InitializeDevice(), -1);
    EXPECT_EQ(D3DObjects.device, nullptr);
    EXPECT_EQ(D3D11Device.targetCount, 0);
    EXPECT_EQ(DeviceCaps.hardwareInUse, 0);
}

// Clears the back buffer to (1, 0.5, 0, 1), then sets up the sub back buffer. The sub buffer then
// holds that picture and is bound as target 0, while the back buffer reads 0 in the checked bytes.
TEST_F(DeviceSetupTest, SubBackBufferTakesOverTheBackBufferPicture) {
    ASSERT_EQ(Graphics_D3D11_InitializeDevice(), 0) << log_.Text();
    const D3D11OutputTarget &target = D3D11Device.targets[0];
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    D3D11DeviceContext_ClearRenderTargetView(target.backBufferView, colour);
    ASSERT_EQ(Graphics_D3D11_SetupSubBackBuffer(), 0) << log_.Text();
    ASSERT_NE(D3D11Device.subTexture, nullptr);
    EXPECT_EQ(D3D11Device.subWidth, 640);
    EXPECT_EQ(D3D11State.targets[0].view, D3D11Device.subView);
    const std::vector<uint8_t> sub = Read(D3D11Device.subTexture);
    const std::vector<uint8_t> back = Read(target.backBuffer);
    // Two offsets are checked: the first pixel, and the last pixel at (479 * 640 + 639) * 4 =
    // 1228796.
    for (size_t at : {size_t{0}, (size_t{479} * 640 + 639) * 4}) {
        EXPECT_EQ(sub[at + 0], 255);
        // 0.5 converts to 127 or 128 depending on rounding, so one step of tolerance is allowed.
        EXPECT_NEAR(sub[at + 1], 128, 1);
        EXPECT_EQ(sub[at + 2], 0);
        EXPECT_EQ(back[at + 0], 0);
        EXPECT_EQ(back[at + 3], 0);
    }
    // A second call keeps what exists.
    ID3D11Texture2D *made = D3D11Device.subTexture;
    // A second setup call returns 0 and keeps the existing texture.
    EXPECT_EQ(Graphics_D3D11_SetupSubBackBuffer(), 0);
    EXPECT_EQ(D3D11Device.subTexture, made);
}

// A width of 0 is rejected with -1. After 800x600, state target 0 is the new back buffer and its
// view. Recreating the swap chain returns to the window's 640 width and binds the new view again.
TEST_F(DeviceSetupTest, BackBufferResizesAndStaysBound) {
    ASSERT_EQ(Graphics_D3D11_InitializeDevice(), 0) << log_.Text();
    ASSERT_EQ(Graphics_D3D11_SetInitialStates(), 0);
    D3D11OutputTarget &target = D3D11Device.targets[0];
    EXPECT_EQ(D3D11State.targets[0].texture, target.backBuffer);
    EXPECT_EQ(Graphics_D3D11_ResizeBackBuffer(0, 0, 480), -1);
    ASSERT_EQ(Graphics_D3D11_ResizeBackBuffer(0, 800, 600), 0);
    EXPECT_EQ(target.backBufferDesc.Width, 800u);
    EXPECT_EQ(target.backBufferDesc.Height, 600u);
    EXPECT_EQ(D3D11State.targets[0].texture, target.backBuffer);
    EXPECT_EQ(D3D11State.targets[0].view, target.backBufferView);
    EXPECT_EQ(Graphics_D3D11_RecreateSwapChain(0), 0) << log_.Text();
    EXPECT_EQ(D3D11State.targets[0].view, target.backBufferView);
    EXPECT_EQ(target.backBufferDesc.Width, 640u);
}

// The upload memory only grows. A smaller request keeps both the pointer and the size of 1000, a
// larger one raises the size to 4000, and the terminate frees the memory and zeroes both fields.
TEST_F(DeviceSetupTest, UploadMemoryOnlyGrows) {
    ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(1000), 0);
    uint8_t *first = D3D11Device.upload;
    EXPECT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(500), 0);
    EXPECT_EQ(D3D11Device.upload, first);
    EXPECT_EQ(D3D11Device.uploadSize, 1000u);
    ASSERT_EQ(Graphics_D3D11_Texture_SetupCommonBuffer(4000), 0);
    EXPECT_EQ(D3D11Device.uploadSize, 4000u);
    Graphics_D3D11_Texture_TerminateCommonBuffer();
    EXPECT_EQ(D3D11Device.upload, nullptr);
    EXPECT_EQ(D3D11Device.uploadSize, 0u);
}

// Maps a DXGI format to a ColorFormat: packed formats give masks, channel formats give a channel
// count and width. Depth and block-compressed formats give null.
TEST(DxgiColorFormat, DescribesTheTableFormatsAndNothingElse) {
    struct Case {
        int format;
        int bytes;
        uint32_t red, alpha;
        int channels, channelBits, floating;
    };
    // Channel formats have zero masks. For example, R32G32B32A32_FLOAT has 4 channels of 32 bits,
    // which makes 16 bytes per pixel.
    const Case cases[] = {
        {DXGI_FORMAT_B5G6R5_UNORM, 2, 0xF800, 0, 0, 0, 0},
        {DXGI_FORMAT_B5G5R5A1_UNORM, 2, 0x7C00, 0x8000, 0, 0, 0},
        {DXGI_FORMAT_B4G4R4A4_UNORM, 2, 0x0F00, 0xF000, 0, 0, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 0xFF, 0xFF000000, 0, 0, 0},
        {DXGI_FORMAT_B8G8R8X8_UNORM, 4, 0xFF0000, 0, 0, 0, 0},
        {DXGI_FORMAT_B8G8R8A8_UNORM, 4, 0xFF0000, 0xFF000000, 0, 0, 0},
        {DXGI_FORMAT_R16_FLOAT, 2, 0, 0, 1, 16, 1},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, 0, 0, 4, 32, 1},
        {DXGI_FORMAT_R16G16_UNORM, 4, 0, 0, 2, 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const ColorFormat *format = Graphics_D3D11_GetDXGIFormatColorFormat(c.format);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->bytesPerPixel, c.bytes);
        EXPECT_EQ(format->redMask, c.red);
        EXPECT_EQ(format->alphaMask, c.alpha);
        EXPECT_EQ(format->channelCount, c.channels);
        EXPECT_EQ(format->channelBits, c.channelBits);
        EXPECT_EQ(format->floatChannels, c.floating);
    }
    EXPECT_EQ(Graphics_D3D11_GetDXGIFormatColorFormat(DXGI_FORMAT_D16_UNORM), nullptr);
    EXPECT_EQ(Graphics_D3D11_GetDXGIFormatColorFormat(DXGI_FORMAT_BC1_UNORM), nullptr);
}

} // namespace
