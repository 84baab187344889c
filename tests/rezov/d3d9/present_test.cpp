// The Direct3D 9 back end's present: rectangles, the letterbox copy with its
// bands, the minimised-window pacing and the front-screen refresh timer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "face_rect_compare.h"
#include "rezov/base/clock.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_present.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/main_window.h"
#include "support/log_capture.h"

namespace {

using d3d9_test::Same;

TEST(D3D9PresentRects, WindowScaleMaximisedSnapAnd320x240) {
    struct Case {
        const char *name;
        D3D9PresentInputs in;
        FaceRect source;
        FaceRect destination;
    };
    D3D9PresentInputs scale2;
    scale2.screenWidth = scale2.settingWidth = 640;
    scale2.screenHeight = scale2.settingHeight = 480;
    scale2.scaleX = scale2.scaleY = 2.0;

    D3D9PresentInputs gap1 = scale2;
    gap1.scaleX = gap1.scaleY = 1.0;
    gap1.maximised = 1;
    gap1.area = {0, 0, 643, 482}; // left (643-640)/2 = 1, top 1: both within a pixel
    D3D9PresentInputs gap2 = gap1;
    gap2.area = {0, 0, 645, 484}; // left 2, top 2: kept
    D3D9PresentInputs userSized = gap2;
    userSized.userSized = 1;

    D3D9PresentInputs small;
    small.screenWidth = small.settingWidth = 320;
    small.screenHeight = small.settingHeight = 240;
    small.mode320x240 = 1;

    D3D9PresentInputs fullScreen = scale2;
    fullScreen.windowed = 0;
    fullScreen.fullScreenKind = 2;

    const Case cases[] = {
        {"scale 2", scale2, {0, 0, 640, 480}, {0, 0, 1280, 960}},
        // left and top 1 from the edge snap to 0; bottom 481 snaps to 482; right 641 is 2 short and stays.
        {"1-pixel gap snaps", gap1, {0, 0, 640, 480}, {0, 0, 641, 482}},
        {"2-pixel gap stays", gap2, {0, 0, 640, 480}, {2, 2, 642, 482}},
        {"user-sized maximised window is not centred", userSized, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"320x240 doubles", small, {0, 0, 320, 240}, {0, 0, 640, 480}},
        {"full screen one-to-one", fullScreen, {0, 0, 640, 480}, {0, 0, 640, 480}},
    };
    for (const Case &c : cases) {
        const D3D9PresentRects r = D3D9_ComputePresentRects(c.in);
        EXPECT_TRUE(Same(r.source, c.source)) << c.name;
        EXPECT_TRUE(Same(r.destination, c.destination))
            << c.name << ": " << r.destination.left << "," << r.destination.top << "," << r.destination.right << ","
            << r.destination.bottom;
    }
}

int gBlanks = 0;
int64_t gClock = 0;
const VBlankSource kCountingBlanks = {
    [] { return gClock; },
    [] {
        ++gBlanks;
        gClock += 16'666'667;
    },
    [](int ms) { gClock += static_cast<int64_t>(ms) * 1'000'000; },
};

class D3D9Present : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
        D3D9Call = D3D9CallState{};
        D3D9Device = D3D9DeviceState{};
        GpuD3D9NarrowCaps({});
        SetVBlankSource(&kCountingBlanks);
        savedScreen_ = GraphicsScreen;
        savedCaps_ = DeviceCaps;
        savedSettings_ = MainWindow.settings;
        savedMinimised_ = MainWindow.run.minimised;
        std::memcpy(savedClear_, DrawSettings.clearColour, sizeof savedClear_);
        MainWindow.settings.windowMode = 1;
        GraphicsScreen.colourBits = 32;
        GraphicsScreen.width = 64;
        GraphicsScreen.height = 48;
        ASSERT_EQ(Graphics_D3D9_InitializeDevice(), 0) << log_.Text();
        ASSERT_EQ(Graphics_D3D9_CreateSubBackBuffer(), 0) << log_.Text();
    }

    void TearDown() override {
        Graphics_D3D9_TerminateDevice();
        GpuD3D9NarrowCaps({});
        SetVBlankSource(nullptr);
        GraphicsScreen = savedScreen_;
        DeviceCaps = savedCaps_;
        MainWindow.settings = savedSettings_;
        MainWindow.run.minimised = savedMinimised_;
        std::memcpy(DrawSettings.clearColour, savedClear_, sizeof savedClear_);
    }

    // The back buffer's pixel at (x, y) as 0xRRGGBB.
    [[maybe_unused]] static uint32_t BackBufferPixel(int x, int y) {
        D3DLOCKED_RECT locked{};
        const FaceRect rect{x, y, x + 1, y + 1};
        EXPECT_EQ(D3D9Surface_LockRect(D3D9Device.backBuffer, &locked, &rect, D3DLOCK_READONLY), D3D_OK);
        uint32_t pixel = 0;
        std::memcpy(&pixel, locked.pBits, 4);
        D3D9Surface_UnlockRect(D3D9Device.backBuffer);
        return pixel & 0xFFFFFF;
    }

    LogCapture log_;
    ScreenSettings savedScreen_;
    DeviceCapabilities savedCaps_;
    MainWindowSettings savedSettings_;
    int32_t savedMinimised_ = 0;
    int32_t savedClear_[4] = {};
};

TEST_F(D3D9Present, WindowPresentSucceeds) {
    EXPECT_EQ(D3D9_PresentScreen(), 0) << log_.Text();
}

// The letterbox copy: a 32 x 48 screen shown in a 64 x 48 display lands in
// columns 16-47, the bands beside it in the clear colour; the same through
// the textured quad (sub back buffer texture) and through StretchRect (a
// plain sub back buffer surface).
TEST_F(D3D9Present, LetterboxCopyFillsTheBandsWithTheClearColour) {
    ASSERT_NE(D3D9Device.subBackBufferTexture, nullptr);
    for (const bool texturePath : {true, false}) {
        ASSERT_EQ(D3D9Device_ColorFill(D3D9Device.subBackBuffer, nullptr, 0xFFFF0000u), D3D_OK);
        DrawSettings.clearColour[0] = 0;
        DrawSettings.clearColour[1] = 255;
        DrawSettings.clearColour[2] = 0;
        DrawSettings.clearColour[3] = 255;
        GraphicsScreen.fullScreenKind = 3;
        GraphicsScreen.fullScreenMode.width = 64;
        GraphicsScreen.fullScreenMode.height = 48;
        GraphicsScreen.width = 32;
        GraphicsScreen.stretchFilter = 1;
        IDirect3DTexture9 *const texture = D3D9Device.subBackBufferTexture;
        if (!texturePath) {
            D3D9Device.subBackBufferTexture = nullptr;
        }
        EXPECT_EQ(D3D9_CopySubBackBufferLetterbox({0, 0, 32, 48}), 0) << log_.Text();
        D3D9Device.subBackBufferTexture = texture;
        EXPECT_EQ(BackBufferPixel(15, 10), 0x00FF00u) << texturePath;
        EXPECT_EQ(BackBufferPixel(16, 0), 0xFF0000u) << texturePath;
        EXPECT_EQ(BackBufferPixel(47, 47), 0xFF0000u) << texturePath;
        EXPECT_EQ(BackBufferPixel(48, 30), 0x00FF00u) << texturePath;
        GraphicsScreen.width = 64;
        // The sub back buffer is the target again.
        ASSERT_EQ(D3D9Device_ColorFill(D3D9Device.backBuffer, nullptr, 0xFF000000u), D3D_OK);
        ASSERT_EQ(D3D9Device_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f), D3D_OK);
        EXPECT_EQ(BackBufferPixel(20, 20), 0u) << texturePath;
    }
}

// A minimised window running in the background skips the present and waits
// one blank; with vsync off it does not wait.
TEST_F(D3D9Present, MinimisedWindowWaitsOneBlank) {
    MainWindow.run.minimised = 1;
    MainWindow.settings.runInBackground = 1;
    GraphicsScreen.vsyncOff = 0;
    gBlanks = 0;
    EXPECT_EQ(D3D9_PresentScreen(), 0);
    EXPECT_EQ(gBlanks, 1);
    GraphicsScreen.vsyncOff = 1;
    EXPECT_EQ(D3D9_PresentScreen(), 0);
    EXPECT_EQ(gBlanks, 1);
}

// The front-screen refresh is due 32 ms after arming, re-arms while the
// front screen is the draw target and lapses once it is not.
TEST(D3D9FrontScreenTimer, DueTimeRearmsAndLapses) {
    const DxHandleValue savedTarget = DrawSettings.targets[0];
    const int32_t savedActive = MainWindow.run.active;
    MainWindow.run.active = 0; // no refresh drawn, only the timing
    DrawSettings.targets[0] = -4;
    ASSERT_EQ(D3D9_ArmFrontScreenTimer(1), 0);
    const int64_t now = GetMillisecondCount();
    EXPECT_EQ(D3D9_PollFrontScreenTimer(now + 5), 0);
    EXPECT_EQ(D3D9_PollFrontScreenTimer(now + 40), 1);
    EXPECT_EQ(D3D9_PollFrontScreenTimer(now + 60), 0);
    EXPECT_EQ(D3D9_PollFrontScreenTimer(now + 80), 1);
    DrawSettings.targets[0] = -2;
    EXPECT_EQ(D3D9_PollFrontScreenTimer(now + 200), 0);
    DrawSettings.targets[0] = -4;
    EXPECT_EQ(D3D9_PollFrontScreenTimer(now + 400), 0); // lapsed: needs arming again
    DrawSettings.targets[0] = savedTarget;
    MainWindow.run.active = savedActive;
}

} // namespace
