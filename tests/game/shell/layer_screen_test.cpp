// The shell's default screen over the layer: the error box and the screen
// transitions really draw, here in software on a headless 640 x 480 screen.
#include <gtest/gtest.h>

#include "game/catalogue/catalogue.h"
#include "game/shell/error_box.h"
#include "game/shell/game_hooks.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"
#include "game/shell/shell_test_files.h"
#include "support/layer_screen_support.h"
#include "support/temp_folder.h"

namespace {

class LayerScreen : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GetExeFolder();
        SetExeFolder(FolderText(temp_.Path()));
        ASSERT_TRUE(layer_screen::StartSoftwareGraphics(640, 480));
        SetScreenServices(nullptr);
        ScreenWidth = 640;
        ScreenHeight = 480;
        GameRuntime = Game_Runtime{};
        GameRuntime.sceneIndex = 1;
        ShellHooks = GameHooks{};
        Fill(0, 0, 0);
    }
    void TearDown() override {
        ShellHooks = GameHooks{};
        GameRuntime = Game_Runtime{};
        layer_screen::EndGraphics();
        SetExeFolder(savedFolder_);
    }
    static void Fill(int r, int g, int b) { layer_screen::FillScreen(r, g, b); }
    static uint32_t At(int x, int y) { return layer_screen::ScreenPixel(x, y); }
    // Pixels in the rows [top, bottom) brighter than the band in every channel: text.
    static int TextPixels(int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < 640; ++x) {
                const uint32_t p = At(x, y);
                count += (p >> 16 & 0xFF) > 128 && (p & 0xFF) > 128 ? 1 : 0;
            }
        }
        return count;
    }

    TempFolder temp_;
    std::string savedFolder_;
};

TEST_F(LayerScreen, ErrorBoxDrawsItsGreenBandAndThreeLinesOfText) {
    ShowErrorBox(false, "Line one", "Line two", "Line three");
    // The band: dark green at alpha 240 over black, from y 192 to 288 across the screen.
    const uint32_t band = At(600, 195);
    EXPECT_EQ(band >> 16 & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(band >> 8 & 0xFF), 50 * 240 / 255, 1);
    EXPECT_EQ(At(600, 287), band);
    EXPECT_EQ(At(600, 191), 0u);
    EXPECT_EQ(At(600, 288), 0u);
    // White text where each line goes, none between them or right of the text.
    EXPECT_GT(TextPixels(200, 226), 0);
    EXPECT_GT(TextPixels(234, 258), 0);
    EXPECT_GT(TextPixels(260, 286), 0);
    EXPECT_EQ(TextPixels(288, 480), 0);
    EXPECT_EQ(TextPixels(0, 192), 0);
}

TEST_F(LayerScreen, FadeTransitionBlendsTheHeldScreenAwayOverTwoFrames) {
    GameRuntime.CreateScreenBuffers();
    ASSERT_GT(GameRuntime.heldScreen, 0);
    FrameFactor = 1;
    GameRuntime.transitionKind = 1;
    GameRuntime.transitionLength = 4;
    GameRuntime.screenHeld = true;
    GameRuntime.transitionActive = true;
    Fill(255, 0, 0); // the old screen
    GameRuntime.DrawTransition();
    ASSERT_FALSE(GameRuntime.screenHeld);

    int previousRed = 256;
    for (int frame = 0; frame < 2; ++frame) {
        GameRuntime.UpdateTransition();
        Fill(0, 0, 255); // the new frame
        GameRuntime.DrawTransition();
        const uint32_t p = At(320, 240);
        const int red = static_cast<int>(p >> 16 & 0xFF);
        const int expected = 255 * (GameRuntime.transitionCounter * 255 / 4) / 255;
        EXPECT_NEAR(red, expected, 2) << "frame " << frame;
        EXPECT_GT(static_cast<int>(p & 0xFF), 0) << "frame " << frame;
        EXPECT_LT(red, previousRed);
        previousRed = red;
    }
}

} // namespace
