// End to end on an X desktop on Direct3D 11: the test starts itself again
// under Xvfb, where the child starts the library on the device with a
// 320 x 240 screen in a window at scale 2 with point filtering, draws a
// pattern into the back screen, presents it and checks a screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/draw_calls.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graphics_fixture.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"
#include "support/desktop_run.h"
#include "support/hardware_renderer.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

TEST(D3D11DesktopPresent, ShowsTheScreenDoubledUnderXvfb) {
    ExpectChildSuitePassesUnderXvfb("D3D11DesktopPresentChild", {"xvfb-run", "xauth", "import", "timeout"});
}

TEST(D3D11DesktopPresentChild, ScreenshotShowsEachPixelAsATwoByTwoBlock) {
    const ForceHardwareRenderer hardware;
    TempFolder folder;
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    ResetLayerServices();
    InstallGraphicsLayer();
    RegisterDirect3D11Backend();
    ASSERT_EQ(SetScreenSizeAndDepth(320, 240, 32, 0), 0);
    SetWindowScaleFactors(2.0, 2.0);
    SetScreenStretchFilter(1);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(GraphicsApiCode, kGraphicsApiD3D11);
    PlatformWindow *window = GetMainWindowHandle();
    ASSERT_NE(window, nullptr);
    PumpWindowMessagesFor(300);
    DxHandleValue graph = -1;
    {
        // The image's memory goes before the library ends.
        Image image(320, 240);
        graph = CreateGraphFromBaseImage(image.get());
    }
    ASSERT_GT(graph, 0);
    for (int frame = 0; frame < 2; ++frame) {
        SetDrawTarget(kBackScreen);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(PresentScreen(), 0);
        PumpWindowMessagesFor(300);
    }

    const std::string shotPath = (folder.Path() / "screen.ppm").string();
    Screenshot shot;
    ASSERT_TRUE(TakeRootScreenshot(shotPath, &shot));
    int32_t left = 0, top = 0;
    ASSERT_EQ(GetPlatformClientOrigin(window, &left, &top), 0);
    ASSERT_GE(left, 0);
    ASSERT_GE(top, 0);
    ASSERT_LE(left + 640, shot.width);
    ASSERT_LE(top + 480, shot.height);
    const int wrong =
        CountDifferingPixels(shot, left, top, 640, 480, [](int x, int y) { return Pattern(x / 2, y / 2) & 0xFFFFFF; });
    EXPECT_EQ(wrong, 0) << "pixels of the window differ from the doubled frame; at the origin " << std::hex
                        << shot.Rgb(left, top) << " for " << (Pattern(0, 0) & 0xFFFFFF) << ", at (5,3) "
                        << shot.Rgb(left + 5, top + 3) << " for " << (Pattern(2, 1) & 0xFFFFFF) << std::dec
                        << ", client at " << left << "," << top;
    EXPECT_EQ(EndLibrary(), 0);
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
}

} // namespace
