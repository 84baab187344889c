// The Direct3D 9 present into a real (offscreen) window: the image placed
// below a toolbar, the bands beside a maximised window's image filled after a
// paint, and the handles' device objects around a device rebuild.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "face_rect_compare.h"
#include "platform/gpu/gl_api.h"
#include "platform/sdl_window.h"
#include "rezov/base/handle.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_present.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

using d3d9_test::Same;

TEST(D3D9PresentRects, ToolbarMovesTheImageBelowItOrToTheClientBottom) {
    D3D9PresentInputs in;
    in.screenWidth = in.settingWidth = 320;
    in.screenHeight = in.settingHeight = 240;
    in.scaleX = in.scaleY = 2.0;
    in.toolbar = 1;
    in.toolbarHeight = 28;
    in.clientHeight = 530;
    // Not sized by anyone: the image ends at the client area's bottom.
    EXPECT_TRUE(Same(D3D9_ComputePresentRects(in).destination, {0, 50, 640, 530}));
    // Sized by the user or by the program: just below the toolbar.
    for (const int sizedBy : {0, 1}) {
        D3D9PresentInputs sized = in;
        (sizedBy == 0 ? sized.userSized : sized.explicitSize) = 1;
        EXPECT_TRUE(Same(D3D9_ComputePresentRects(sized).destination, {0, 28, 640, 508})) << sizedBy;
    }
    in.toolbar = 0;
    EXPECT_TRUE(Same(D3D9_ComputePresentRects(in).destination, {0, 0, 640, 480}));
}

TEST(D3D9BorderBands, EveryEdgeThatDiffersGivesABand) {
    const FaceRect client{0, 0, 100, 80};
    FaceRect bands[4];
    ASSERT_EQ(D3D9_BorderBands(client, {10, 5, 90, 75}, bands), 4);
    EXPECT_TRUE(Same(bands[0], {0, 0, 100, 5}));   // top, full width
    EXPECT_TRUE(Same(bands[1], {0, 75, 100, 80})); // bottom
    EXPECT_TRUE(Same(bands[2], {0, 5, 10, 75}));   // left, between the two
    EXPECT_TRUE(Same(bands[3], {90, 5, 100, 75})); // right
    ASSERT_EQ(D3D9_BorderBands(client, {10, 0, 90, 80}, bands), 2);
    EXPECT_TRUE(Same(bands[0], {0, 0, 10, 80}));
    EXPECT_TRUE(Same(bands[1], {90, 0, 100, 80}));
    EXPECT_EQ(D3D9_BorderBands(client, client, bands), 0);
}

MessageResult PlainProc(PlatformWindow *window, uint32_t message, WindowParam wParam, MessageParam lParam) {
    return DefaultPlatformWindowProc(window, message, wParam, lParam);
}

// A 64 x 48 window with a windowed device of a 32 x 16 screen presenting into it.
class D3D9WindowPresent : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
        ASSERT_EQ(RegisterPlatformWindowClass(u"D3D9WindowPresent", PlainProc), 0);
        PlatformWindowCreate create;
        create.className = u"D3D9WindowPresent";
        create.width = 64;
        create.height = 48;
        window_ = CreatePlatformWindow(create);
        ASSERT_NE(window_, nullptr);
        savedRun_ = MainWindow.run;
        savedSettings_ = MainWindow.settings;
        savedScreen_ = GraphicsScreen;
        savedCaps_ = DeviceCaps;
        std::memcpy(savedClear_, DrawSettings.clearColour, sizeof savedClear_);
        savedClearSet_ = DrawSettings.clearColourSet;
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        D3D9Call = D3D9CallState{};
        D3D9Device = D3D9DeviceState{};
        GpuD3D9NarrowCaps({});
        // The window layer asks the graphics layer for the screen size.
        InstallGraphicsLayer();
        MainWindow.run.window = window_;
        MainWindow.run.minimised = 0;
        MainWindow.settings.windowMode = 1;
        MainWindow.settings.scaleX = MainWindow.settings.scaleY = 1.0;
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.width = GraphicsScreen.requestedWidth = 32;
        GraphicsScreen.height = GraphicsScreen.requestedHeight = 16;
        GraphicsScreen.vsyncOff = 1;
        ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
        ASSERT_EQ(Graphics_D3D9_CreateSubBackBuffer(), 0) << log_.Text();
        ASSERT_NE(D3DObjects.d3d9SwapChain, nullptr);
    }

    void TearDown() override {
        Graphics_D3D9_TerminateDevice();
        MainWindow.run = savedRun_;
        MainWindow.settings = savedSettings_;
        GraphicsScreen = savedScreen_;
        DeviceCaps = savedCaps_;
        std::memcpy(DrawSettings.clearColour, savedClear_, sizeof savedClear_);
        DrawSettings.clearColourSet = savedClearSet_;
        DestroyPlatformWindow(window_);
        UnregisterPlatformWindowClass(u"D3D9WindowPresent");
        ResetLayerServices();
        EndPlatformVideo();
    }

    void SetClearColour(int red, int green, int blue) {
        DrawSettings.clearColour[0] = red;
        DrawSettings.clearColour[1] = green;
        DrawSettings.clearColour[2] = blue;
        DrawSettings.clearColour[3] = 255;
        DrawSettings.clearColourSet = 1;
    }

    // What the window shows at (x, y), as 0xRRGGBB.
    uint32_t WindowPixel(int x, int y) {
        SDL_GLContext context = SDL_GL_GetCurrentContext();
        SDL_Window *current = SDL_GL_GetCurrentWindow();
        EXPECT_EQ(SDL_GL_MakeCurrent(GetPlatformSdlWindow(window_), context), 0);
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(GetPlatformSdlWindow(window_), &w, &h);
        uint8_t rgba[4] = {};
        Gl().BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        Gl().ReadBuffer(GL_FRONT);
        Gl().ReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        Gl().ReadBuffer(GL_BACK);
        SDL_GL_MakeCurrent(current, context);
        return static_cast<uint32_t>(rgba[0]) << 16 | static_cast<uint32_t>(rgba[1]) << 8 | rgba[2];
    }

    LogCapture log_;
    PlatformWindow *window_ = nullptr;
    MainWindowRuntime savedRun_;
    MainWindowSettings savedSettings_;
    ScreenSettings savedScreen_;
    DeviceCapabilities savedCaps_;
    int32_t savedClear_[4] = {};
    int32_t savedClearSet_ = 0;
};

// A maximised 64 x 48 window shows the 32 x 16 image at the scale that fits
// (63 / 32), centred and snapped: (0, 8, 64, 39). After a paint the bands
// above and below it take the clear colour on three presents, then are left
// alone until the next paint. A window sized by the user gets no fill.
TEST_F(D3D9WindowPresent, BandsBesideAMaximisedWindowsImageAreFilledAfterAPaint) {
    MainWindow.run.maximised = 1;
    MainWindow.run.maximisedClientRect = {0, 0, 64, 48};
    ASSERT_EQ(D3D9Device_ColorFill(D3D9Device.subBackBuffer, nullptr, 0xFFFF0000u), D3D_OK);
    SetClearColour(0, 255, 0);
    MainWindow.run.repainted = 1;
    ASSERT_EQ(D3D9_PresentScreen(), 0) << log_.Text();
    EXPECT_EQ(MainWindow.run.repainted, 0);
    EXPECT_EQ(WindowPixel(20, 20), 0xFF0000u) << "the image";
    EXPECT_EQ(WindowPixel(0, 8), 0xFF0000u) << "the image's first pixel";
    EXPECT_EQ(WindowPixel(63, 38), 0xFF0000u) << "the image's last pixel";
    const std::pair<int, int> bands[] = {{0, 0}, {63, 7}, {30, 39}, {0, 47}, {63, 47}};
    for (const auto &[x, y] : bands) {
        EXPECT_EQ(WindowPixel(x, y), 0x00FF00u) << x << "," << y;
    }
    // Two more presents fill (with the colour of their time), the fourth does not.
    SetClearColour(0, 0, 255);
    ASSERT_EQ(D3D9_PresentScreen(), 0);
    ASSERT_EQ(D3D9_PresentScreen(), 0);
    EXPECT_EQ(WindowPixel(30, 3), 0x0000FFu);
    SetClearColour(255, 255, 0);
    ASSERT_EQ(D3D9_PresentScreen(), 0);
    EXPECT_EQ(WindowPixel(30, 3), 0x0000FFu) << "filled past the three presents";
    // A paint starts the fills again; without a set clear colour they are black.
    DrawSettings.clearColourSet = 0;
    MainWindow.run.repainted = 1;
    ASSERT_EQ(D3D9_PresentScreen(), 0);
    EXPECT_EQ(WindowPixel(30, 3), 0x000000u);
    EXPECT_EQ(WindowPixel(20, 20), 0xFF0000u);
    // Sized by the user: the image is shown at scale 1 and nothing is filled.
    SetClearColour(255, 0, 255);
    MainWindow.settings.userSizeSet = 1;
    MainWindow.run.repainted = 1;
    ASSERT_EQ(D3D9_PresentScreen(), 0);
    EXPECT_EQ(MainWindow.run.repainted, 1);
    EXPECT_EQ(WindowPixel(5, 5), 0xFF0000u);
    EXPECT_NE(WindowPixel(30, 40), 0xFF00FFu);
}

// Vertex, index and shader handles lose their device objects with the device
// and get them back, with their kept data and code, on the next one.
TEST_F(D3D9WindowPresent, HandleObjectsAreReleasedAndMadeAgainWithTheirData) {
    ASSERT_EQ(InitHandleType(kHandleTypeVertexBuffer, sizeof(BufferHandleData), 16, nullptr, nullptr, nullptr,
                             u"VertexBuffer"),
              0);
    ASSERT_EQ(
        InitHandleType(kHandleTypeIndexBuffer, sizeof(BufferHandleData), 16, nullptr, nullptr, nullptr, u"IndexBuffer"),
        0);
    ASSERT_EQ(InitHandleType(kHandleTypeShader, sizeof(ShaderHandleData), 16, nullptr, nullptr, nullptr, u"Shader"), 0);
    uint8_t vertices[48 * 2];
    uint16_t indices[6] = {0, 1, 2, 2, 1, 0};
    for (size_t i = 0; i < sizeof vertices; ++i) {
        vertices[i] = static_cast<uint8_t>(i * 5 + 1);
    }
    const DxHandleValue vertexHandle = AddHandle(kHandleTypeVertexBuffer, 0, -1);
    const DxHandleValue indexHandle = AddHandle(kHandleTypeIndexBuffer, 0, -1);
    const DxHandleValue shaderHandle = AddHandle(kHandleTypeShader, 0, -1);
    ASSERT_GT(vertexHandle, 0);
    ASSERT_GT(indexHandle, 0);
    ASSERT_GT(shaderHandle, 0);
    auto *vertexBuffer = reinterpret_cast<BufferHandleData *>(GetHandleData(vertexHandle));
    vertexBuffer->elementSize = 48;
    vertexBuffer->capacity = 2;
    vertexBuffer->system = vertices;
    auto *indexBuffer = reinterpret_cast<BufferHandleData *>(GetHandleData(indexHandle));
    indexBuffer->elementSize = 2;
    indexBuffer->capacity = 6;
    indexBuffer->system = reinterpret_cast<uint8_t *>(indices);
    ASSERT_EQ(Graphics_D3D9_CreateVertexBufferObject(vertexBuffer, 0, 1), 0);
    ASSERT_EQ(Graphics_D3D9_CreateIndexBufferObject(indexBuffer, 0, 1), 0);
    std::string code = "out vec4 target;\nvoid main() { target = vec4(0.0, 0.0, 1.0, 1.0); }\n";
    auto *shader = reinterpret_cast<ShaderHandleData *>(GetHandleData(shaderHandle));
    shader->kind = kShaderKindPixel;
    shader->code = code.data();
    shader->codeSize = static_cast<int32_t>(code.size());
    ASSERT_EQ(Graphics_D3D9_CreateShaderObject(shader), 0) << log_.Text();
    ASSERT_NE(Graphics_D3D9_ShaderObject(shader), nullptr);
    const int buffers = GpuLiveObjectCount(GpuObjectKind::Buffer);
    const int shaders = GpuLiveObjectCount(GpuObjectKind::PixelShader);

    ASSERT_EQ(Graphics_D3D9_ReleaseHandleResources(), 0);
    EXPECT_EQ(vertexBuffer->backend, nullptr);
    EXPECT_EQ(indexBuffer->backend, nullptr);
    EXPECT_EQ(Graphics_D3D9_ShaderObject(shader), nullptr);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), buffers - 2);
    EXPECT_LT(GpuLiveObjectCount(GpuObjectKind::PixelShader), shaders);

    ASSERT_EQ(Graphics_D3D9_RecreateHandleResources(), 0);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::Buffer), buffers);
    EXPECT_EQ(GpuLiveObjectCount(GpuObjectKind::PixelShader), shaders);
    EXPECT_NE(Graphics_D3D9_ShaderObject(shader), nullptr);
    const std::tuple<BufferHandleData *, const void *, size_t> kept[] = {{vertexBuffer, vertices, sizeof vertices},
                                                                         {indexBuffer, indices, sizeof indices}};
    for (const auto &[handle, expected, bytes] : kept) {
        auto *object = static_cast<IDirect3DBuffer9 *>(handle->backend);
        ASSERT_NE(object, nullptr);
        void *data = nullptr;
        ASSERT_EQ(object->Lock(0, 0, &data, 0), D3D_OK);
        EXPECT_EQ(std::memcmp(data, expected, bytes), 0);
        object->Unlock();
    }
    // A shader whose code no longer compiles logs its line and stays empty.
    Graphics_D3D9_ReleaseHandleResources();
    code = "not a shader";
    shader->codeSize = static_cast<int32_t>(code.size());
    shader->code = code.data();
    EXPECT_EQ(Graphics_D3D9_CreateShaderObject(shader), -1);
    EXPECT_NE(log_.Text().find("ピクセルシェーダーの作成に失敗しました\n"), std::string::npos);
    EXPECT_EQ(Graphics_D3D9_ShaderObject(shader), nullptr);

    // The handles' data is the test's own: the types have no end routines.
    TermHandleType(kHandleTypeVertexBuffer);
    TermHandleType(kHandleTypeIndexBuffer);
    TermHandleType(kHandleTypeShader);
}

} // namespace
