/*
 * Checks the pointer confinement the default screen services apply through the layer's main
 * window. With a 320 by 240 game screen and a window scale of 2, the clip rectangle is 640 by 480.
 * ClipMouse(0) releases it, and in full screen ClipMouse(-1) leaves no clip. SetUp and TearDown
 * reset the window settings, runtime and screen globals so each test starts from the same state.
 */
#include "game/shell/screen_services.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "game/shell/game_ini.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "platform/sdl_window.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

// The default services confine the pointer through the layer's main window.
class DefaultScreenServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points XDG_RUNTIME_DIR at a fresh folder, so the library started in the test uses a
        // runtime folder of its own.
        setenv("XDG_RUNTIME_DIR", lockFolder_.Path().c_str(), 1);
        ResetLayerServices();
        MainWindow.settings = MainWindowSettings{};
        SetScreenServices(nullptr);
        GameRuntime = Game_Runtime{};
        ScreenWidth = 320;
        ScreenHeight = 240;
        WindowModeFlag = 1;
    }
    void TearDown() override {
        EndLibrary();
        MainWindow.settings = MainWindowSettings{};
        GameRuntime = Game_Runtime{};
        ScreenWidth = 640;
        ScreenHeight = 480;
        WindowModeFlag = 1;
    }

    TempFolder lockFolder_;
    LogCapture log_;
};

TEST_F(DefaultScreenServicesTest, MouseClipHoldsThePointerInTheGameScreenOfTheWindow) {
    ASSERT_EQ(InitLibrary(), 0);
    // Scale 2 on each axis doubles the 320 by 240 game screen to 640 by 480 window pixels.
    SetWindowScaleFactors(2, 2);
    PlatformWindow *window = GetMainWindowHandle();
    PlatformRect clip;
    // The runtime's clip flag is switched on before ClipMouse, as every call below relies on.
    GameRuntime.mouseClipActive = 1;
    GameRuntime.ClipMouse(1);
    ASSERT_TRUE(GetPlatformCursorClip(window, &clip));
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.top, 0);
    EXPECT_EQ(clip.right, 640); // 320 x 2
    EXPECT_EQ(clip.bottom, 480);

    // With 0 the clip is removed, and the platform reports no clip rectangle.
    GameRuntime.ClipMouse(0);
    EXPECT_FALSE(GetPlatformCursorClip(window, &clip));
    GameRuntime.ClipMouse(1);
    ASSERT_TRUE(GetPlatformCursorClip(window, &clip));
    WindowModeFlag = 0; // full screen never clips
    GameRuntime.ClipMouse(-1);
    EXPECT_FALSE(GetPlatformCursorClip(window, &clip));
}

} // namespace
