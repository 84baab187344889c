// End to end on an X desktop: the test starts itself again under Xvfb, where
// the child starts the library with a 320 x 240 screen in a window at scale
// 2, presents a frame and checks a screenshot of the window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "graphics_fixture.h"
#include "platform/sdl_window.h"
#include "rezov/graphics/display_present.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"
#include "support/desktop_run.h"
#include "support/temp_folder.h"

namespace {

using namespace graphics_test;

TEST(DesktopPresent, ShowsTheScreenDoubledUnderXvfb) {
    // Reruns this binary's DesktopPresentChild suite under Xvfb. The listed commands are the ones
    // the helper is told the run needs.
    ExpectChildSuitePassesUnderXvfb("DesktopPresentChild", {"xvfb-run", "xauth", "import", "timeout"});
}

TEST(DesktopPresentChild, ScreenshotShowsEachPixelAsATwoByTwoBlock) {
    TempFolder folder;
    // Points the runtime folder at the temporary folder before any layer starts, overwriting any
    // inherited value.
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    // The layer setup, screen size and window scale all come before InitLibrary, which reads them.
    ResetLayerServices();
    InstallGraphicsLayer();
    ASSERT_EQ(SetScreenSizeAndDepth(320, 240, 32, 0), 0);
    SetWindowScaleFactors(2.0, 2.0);
    ASSERT_EQ(InitLibrary(), 0);
    PlatformWindow *window = GetMainWindowHandle();
    ASSERT_NE(window, nullptr);
    // Messages are pumped before drawing and again between the two presents, so the window has
    // handled its pending events by the time the frame is shot.
    PumpWindowMessagesFor(300);
    MEMIMG &screen = SoftwareScreens.back;
    ASSERT_EQ(screen.Width, 320);
    // The frame is written straight into the back screen, one Pattern value per pixel.
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            pixel_io::Store32(screen.Pixels + static_cast<ptrdiff_t>(y) * screen.Base->Pitch + x * 4,
                              Pattern(x, y) & 0xFFFFFF);
        }
    }
    ASSERT_EQ(PresentScreen(), 0);
    PumpWindowMessagesFor(300);
    // A second present, after more pumping, is what the screenshot is taken after.
    ASSERT_EQ(PresentScreen(), 0);

    const std::string shotPath = (folder.Path() / "screen.ppm").string();
    Screenshot shot;
    ASSERT_TRUE(TakeRootScreenshot(shotPath, &shot));
    int32_t left = 0, top = 0;
    // The client origin is in root window coordinates. The checked 640 x 480 region must lie fully
    // inside the shot.
    ASSERT_EQ(GetPlatformClientOrigin(window, &left, &top), 0);
    ASSERT_GE(left, 0);
    ASSERT_GE(top, 0);
    ASSERT_LE(left + 640, shot.width);
    ASSERT_LE(top + 480, shot.height);
    // At scale 2, window pixel (x, y) shows frame pixel (x / 2, y / 2). For example, window (5, 3)
    // shows frame (2, 1), which the failure message prints as a sample.
    const int wrong =
        CountDifferingPixels(shot, left, top, 640, 480, [](int x, int y) { return Pattern(x / 2, y / 2) & 0xFFFFFF; });
    EXPECT_EQ(wrong, 0) << "pixels of the window differ from the doubled frame; at the origin " << std::hex
                        << shot.Rgb(left, top) << " for " << (Pattern(0, 0) & 0xFFFFFF) << ", at (5,3) "
                        << shot.Rgb(left + 5, top + 3) << " for " << (Pattern(2, 1) & 0xFFFFFF) << std::dec
                        << ", client at " << left << "," << top;
    EXPECT_EQ(EndLibrary(), 0);
}

} // namespace
