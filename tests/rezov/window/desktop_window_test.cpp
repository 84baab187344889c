// End to end on a real X desktop: the test starts itself again under Xvfb,
// where the child opens the window, presents a frame and checks the screen
// and the window's title with the desktop's own tools.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl_window.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"
#include "support/desktop_run.h"
#include "support/temp_folder.h"

namespace {

constexpr uint8_t kRed = 40, kGreen = 170, kBlue = 90;

TEST(DesktopWindow, OpensWithTheGameTitleUnderXvfb) {
    ExpectChildSuitePassesUnderXvfb("DesktopWindowChild", {"xvfb-run", "xauth", "import", "xdotool", "timeout"});
}

TEST(DesktopWindowChild, ShowsTheTitleAndThePresentedFrame) {
    TempFolder folder;
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    SetWindowTitleWide(u"Vesk Desktop Check");
    ASSERT_EQ(InitLibrary(), 0);
    PlatformWindow *window = GetMainWindowHandle();
    ASSERT_NE(window, nullptr);
    PumpWindowMessagesFor(300);
    // What a presenter does with a finished frame: fill the client area.
    PlatformRect client;
    ASSERT_EQ(GetPlatformClientRect(window, &client), 0);
    EXPECT_EQ(RectWidth(client), 640);
    EXPECT_EQ(RectHeight(client), 480);
    ASSERT_EQ(FillPlatformWindowRect(window, client, kRed, kGreen, kBlue), 0);
    PumpWindowMessagesFor(300);

    EXPECT_EQ(RunProgram({"xdotool", "search", "--name", "^Vesk Desktop Check$"}), 0) << "no window has the title";

    const std::string shotPath = (folder.Path() / "screen.ppm").string();
    Screenshot shot;
    ASSERT_TRUE(TakeRootScreenshot(shotPath, &shot));
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 720);
    int32_t left = 0, top = 0;
    ASSERT_EQ(GetPlatformClientOrigin(window, &left, &top), 0);
    ASSERT_GE(left, 0);
    ASSERT_GE(top, 0);
    ASSERT_LE(left + 640, shot.width);
    ASSERT_LE(top + 480, shot.height);
    const uint8_t *root = shot.At(2, 2);
    EXPECT_FALSE(root[0] == kRed && root[1] == kGreen && root[2] == kBlue);
    int matching = 0;
    for (int y = top; y < top + 480; y += 8) {
        for (int x = left; x < left + 640; x += 8) {
            const uint8_t *pixel = shot.At(x, y);
            matching += pixel[0] == kRed && pixel[1] == kGreen && pixel[2] == kBlue ? 1 : 0;
        }
    }
    EXPECT_EQ(matching, 80 * 60) << "the window area does not show the presented frame";
    EXPECT_EQ(EndLibrary(), 0);
}

} // namespace
