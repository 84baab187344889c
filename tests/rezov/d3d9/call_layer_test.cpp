// The Direct3D 9 call layer over the GPU core's Direct3D 9-shaped face,
// headless on Mesa llvmpipe; the face's hooks narrow caps and fail devices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "rezov/base/async_load.h"
#include "rezov/base/thread.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

class D3D9CallLayer : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        D3D9Call = D3D9CallState{};
        D3D9Device = D3D9DeviceState{};
        GpuD3D9NarrowCaps({});
        savedScreen_ = GraphicsScreen;
        savedWindowMode_ = MainWindow.settings.windowMode;
        MainWindow.settings.windowMode = 1;
        GraphicsScreen.width = 64;
        GraphicsScreen.height = 48;
        ASSERT_EQ(D3D9_LoadLibrary(), 0) << log_.Text();
    }

    void TearDown() override {
        D3D9_ReleaseDevice();
        D3D9_ReleaseDirect3DObject();
        D3D9_UnloadLibrary();
        GpuD3D9NarrowCaps({});
        GraphicsScreen = savedScreen_;
        MainWindow.settings.windowMode = savedWindowMode_;
        EXPECT_FALSE(IsGpuCoreOpen());
    }

    static void Narrow(GpuD3D9Narrowing narrowing) {
        narrowing.enabled = true;
        GpuD3D9NarrowCaps(narrowing);
    }

    LogCapture log_;
    ScreenSettings savedScreen_;
    int32_t savedWindowMode_ = 1;
};

// The Ex object is preferred and doubles as the plain object; the device is
// made with hardware vertex processing, cleared in the clear colour and keeps
// swap chain 0; release and unload log their lines.
TEST_F(D3D9CallLayer, CreatesTheExObjectAndAHardwareDevice) {
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    EXPECT_EQ(D3D9_IsDirect3DExValid(), 1);
    EXPECT_EQ(static_cast<IDirect3D9 *>(D3DObjects.d3d9Ex), D3DObjects.d3d9);
    DrawSettings.clearColour[0] = 0x10;
    DrawSettings.clearColour[1] = 0x20;
    DrawSettings.clearColour[2] = 0x30;
    DrawSettings.clearColour[3] = 0xFF;
    ASSERT_EQ(D3D9_CreateDevice(), 0) << log_.Text();
    EXPECT_EQ(D3D9_IsDeviceValid(), 1);
    EXPECT_NE(D3DObjects.d3d9SwapChain, nullptr);
    EXPECT_EQ(D3D9Device.shaderCapable, 1);
    EXPECT_EQ(D3D9Call.parameters.BackBufferWidth, 64u);
    EXPECT_EQ(D3D9Call.parameters.BackBufferHeight, 48u);
    const std::string text = log_.Text();
    EXPECT_NE(text.find("IDirect3D9Ex オブジェクトを取得します.... 成功\n"), std::string::npos) << text;
    EXPECT_NE(text.find("IDirect3DDevice9Ex オブジェクトを取得します.... ハードウエア頂点演算を使用します\n"),
              std::string::npos)
        << text;
    // The back buffer holds the clear colour.
    IDirect3DSurface9 *back = nullptr;
    IDirect3DSurface9 *memory = nullptr;
    ASSERT_EQ(D3D9Device_GetBackBuffer(&back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    ASSERT_EQ(D3D9Device_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory),
              D3D_OK);
    ASSERT_EQ(D3D9Device_GetRenderTargetData(back, memory), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D9Surface_LockRect(memory, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t pixel = 0;
    std::memcpy(&pixel, locked.pBits, 4);
    EXPECT_EQ(pixel & 0xFFFFFF, 0x102030u);
    D3D9Surface_UnlockRect(memory);
    D3D_ReleaseObject(memory);
    D3D_ReleaseObject(back);
    EXPECT_EQ(D3D9Device_TestCooperativeLevel(), 0);
    GpuD3D9SimulateDeviceLoss(1);
    EXPECT_EQ(D3D9Device_TestCooperativeLevel(), 1);
    EXPECT_EQ(D3D9Device_TestCooperativeLevel(), 1); // lost, then not reset
    GpuD3D9SimulateDeviceLoss(0);

    D3D9_ReleaseDevice();
    D3D9_ReleaseDirect3DObject();
    D3D9_UnloadLibrary();
    EXPECT_NE(log_.Text().find("Direct3DDevice9 の解放 2\nd3d9.dll の解放 1\n"), std::string::npos) << log_.Text();
    EXPECT_EQ(D3D9_IsDeviceValid(), 0);
    EXPECT_EQ(D3DObjects.d3d9SwapChain, nullptr);
}

// Vertex shaders 2.0 with pixel shaders 1.4: not shader-capable, so the first
// attempt already asks for software vertex processing.
TEST_F(D3D9CallLayer, WithoutShaderModelTwoTheDeviceUsesSoftwareVertexProcessing) {
    GpuD3D9Narrowing narrowing;
    narrowing.vertexShaderVersion = D3DVS_VERSION(2, 0);
    narrowing.pixelShaderVersion = D3DPS_VERSION(1, 4);
    Narrow(narrowing);
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    ASSERT_EQ(D3D9_CreateDevice(), 0) << log_.Text();
    EXPECT_EQ(D3D9Device.shaderCapable, 0);
    EXPECT_EQ(D3D9Device.vertexShaderVersion, D3DVS_VERSION(2, 0));
    EXPECT_EQ(D3D9Call.behaviourFlags, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_NE(log_.Text().find("ソフトウエア頂点演算を使用します\n"), std::string::npos);
    EXPECT_EQ(log_.Text().find("ハードウエア頂点演算を使用します\n"), std::string::npos);
}

// A shader-capable device whose hardware attempt fails falls back to software
// processing and clears the shader-capable flag.
TEST_F(D3D9CallLayer, AFailedHardwareAttemptFallsBackToSoftware) {
    GpuD3D9Narrowing narrowing;
    narrowing.vertexShaderVersion = D3DVS_VERSION(3, 0);
    narrowing.pixelShaderVersion = D3DPS_VERSION(3, 0);
    narrowing.hardwareVertexProcessing = false;
    Narrow(narrowing);
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    ASSERT_EQ(D3D9_CreateDevice(), 0) << log_.Text();
    EXPECT_EQ(D3D9Device.shaderCapable, 0);
    EXPECT_NE(log_.Text().find("ソフトウエア頂点演算を使用します\n"), std::string::npos);
}

// A failed Ex device sets the Ex-off flag and gives -2; the next object is
// the plain one, and a failing plain device gives -1.
TEST_F(D3D9CallLayer, AFailedExDeviceMakesTheNextObjectSkipEx) {
    GpuD3D9Narrowing narrowing;
    narrowing.vertexShaderVersion = D3DVS_VERSION(3, 0);
    narrowing.pixelShaderVersion = D3DPS_VERSION(3, 0);
    narrowing.failDevices = true;
    Narrow(narrowing);
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    EXPECT_EQ(D3D9_CreateDevice(), -2);
    EXPECT_EQ(D3D9Device.exOff, 1);
    EXPECT_NE(log_.Text().find("Direct3DDevice9Ex の作成に失敗しました\n"), std::string::npos);
    const size_t mark = log_.Text().size();
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    EXPECT_EQ(D3D9_IsDirect3DExValid(), 0);
    EXPECT_EQ(D3D9_IsDirect3DValid(), 1);
    EXPECT_EQ(log_.Text().substr(mark).find("IDirect3D9Ex"), std::string::npos) << log_.Text();
    EXPECT_EQ(D3D9_CreateDevice(), -1);
    EXPECT_NE(log_.Text().find("Direct3DDevice9 の作成に失敗しました\n"), std::string::npos);
    narrowing.failDevices = false;
    Narrow(narrowing);
    ASSERT_EQ(D3D9_CreateDevice(), 0);
    EXPECT_EQ(D3DObjects.d3d9DeviceEx, nullptr);
}

// Full screen with 24 colour bits is refused before any device is made.
TEST_F(D3D9CallLayer, TwentyFourBitFullScreenIsRefused) {
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    MainWindow.settings.windowMode = 0;
    GraphicsScreen.fullScreenKindRequested = 1;
    GraphicsScreen.fullScreenKind = 1;
    GraphicsScreen.colourBits = 24;
    EXPECT_EQ(D3D9_CreateDevice(), -1);
    EXPECT_NE(log_.Text().find("非対応のバックバッファービット深度が指定されました\n"), std::string::npos)
        << log_.Text();
    EXPECT_EQ(D3D9_IsDeviceValid(), 0);
}

// A windowed device on a 16-bit desktop takes a 16-bit back buffer and
// switches the core to 16 colour bits.
TEST_F(D3D9CallLayer, SixteenBitDesktopSwitchesTheColourBits) {
    GpuD3D9Narrowing narrowing;
    narrowing.vertexShaderVersion = D3DVS_VERSION(3, 0);
    narrowing.pixelShaderVersion = D3DPS_VERSION(3, 0);
    narrowing.desktopFormat = D3DFMT_R5G6B5;
    Narrow(narrowing);
    GraphicsScreen.colourBits = 32;
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    ASSERT_EQ(D3D9_CreateDevice(), 0) << log_.Text();
    EXPECT_EQ(GraphicsScreen.colourBits, 16);
    EXPECT_EQ(D3D9Call.parameters.BackBufferFormat, D3DFMT_R5G6B5);
}

// Multisampling: a request lowers to what both the colour format and D16
// allow; exact mode fails with quality 0.
TEST_F(D3D9CallLayer, MultisampleCheckLowersOrFailsWhenExact) {
    GpuD3D9Narrowing narrowing;
    narrowing.vertexShaderVersion = D3DVS_VERSION(3, 0);
    narrowing.pixelShaderVersion = D3DPS_VERSION(3, 0);
    narrowing.maxSamples = 4;
    Narrow(narrowing);
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    struct Case {
        int asked;
        uint32_t quality;
        int exact;
        int result;
        int type;
        uint32_t qualityAfter;
    };
    const Case cases[] = {
        {8, 5, 0, 0, 4, 0},  // lowered to 4; one quality level: quality 0
        {3, 0, 0, 0, 2, 0},  // 3 is no power of two: lowered to 2
        {1, 0, 0, 0, 1, 0},  // one sample is always there
        {8, 5, 1, -1, 8, 0}, // exact: refused, quality 0
        {0, 7, 0, 0, 0, 0},  // none asked: quality 0
    };
    for (const Case &c : cases) {
        int type = c.asked;
        uint32_t quality = c.quality;
        EXPECT_EQ(D3D9_CheckMultiSample(D3DFMT_X8R8G8B8, &type, &quality, c.exact), c.result) << c.asked;
        EXPECT_EQ(type, c.type) << c.asked;
        EXPECT_EQ(quality, c.qualityAfter) << c.asked;
    }
}

struct HandOffRecord {
    IDirect3DTexture9 *texture = nullptr;
    HRESULT created = -1;
    int done = 0;
};
HandOffRecord handOff;

void LoaderBody(AsyncLoadRequest *) {
    handOff.created = D3D9Device_CreateTexture_ASync(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &handOff.texture, 1);
    handOff.done = 1;
}

// A loader thread's texture creation runs on the main thread; from a thread
// that is no loader the hand-off is refused.
TEST_F(D3D9CallLayer, LoaderThreadCallsRunOnTheMainThread) {
    ASSERT_EQ(D3D9_CreateDirect3DObject(), 0);
    ASSERT_EQ(D3D9_CreateDevice(), 0);
    handOff = HandOffRecord{};
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);
    SetAsyncLoadFlag(1);
    AsyncLoadRequest *request = AllocAsyncLoadRequest(0);
    ASSERT_NE(request, nullptr);
    request->body = LoaderBody;
    ASSERT_EQ(AddAsyncLoadRequest(request), 0);
    for (int pass = 0; pass < 5000 && handOff.done == 0; ++pass) {
        ProcessAsyncLoadMainRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    SetAsyncLoadFlag(0);
    StopAsyncLoadThreads();
    TermAsyncLoad();
    ASSERT_EQ(handOff.done, 1);
    EXPECT_EQ(handOff.created, D3D_OK);
    ASSERT_NE(handOff.texture, nullptr);
    EXPECT_EQ(handOff.texture->GetLevelCount(), 1u);
    D3D_ReleaseObject(handOff.texture);

    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    HRESULT result = D3D_OK;
    IDirect3DTexture9 *texture = nullptr;
    std::thread outsider(
        [&] { result = D3D9Device_CreateTexture_ASync(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, 1); });
    outsider.join();
    TermAsyncLoad();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(texture, nullptr);
}

} // namespace
