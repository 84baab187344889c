// The flash and transition commands drawn in software on a headless
// 640 x 480 screen: the pixels they leave.
#include <gtest/gtest.h>

#include "game/data/layer_drawing.h"
#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/scene/player_services.h"
#include "game/shell/game_hooks.h"
#include "game/shell/game_runtime.h"
#include "game/shell/path_helpers.h"
#include "game/shell/runtime_values.h"
#include "game/shell/screen_services.h"
#include "game/shell/shell_test_files.h"
#include "support/layer_screen_support.h"
#include "support/neutral_services.h"
#include "support/temp_folder.h"

namespace {

// Only the argument list is filled; every other field of the command keeps its default.
EventCommand Command(std::vector<int32_t> arguments) {
    EventCommand command;
    command.arguments = std::move(arguments);
    return command;
}

// Pixels are read as 0xRRGGBB, as the pure blue 0x0000FF checked after the transition shows.
int Red(uint32_t p) {
    return static_cast<int>(p >> 16 & 0xFF);
}
int Green(uint32_t p) {
    return static_cast<int>(p >> 8 & 0xFF);
}
int Blue(uint32_t p) {
    return static_cast<int>(p & 0xFF);
}

class ScreenCommandPixels : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GetExeFolder();
        SetExeFolder(FolderText(temp_.Path()));
        // Every test draws into a 640 by 480 software screen. The globals set below match that
        // size.
        ASSERT_TRUE(layer_screen::StartSoftwareGraphics(640, 480));
        SetScreenServices(nullptr);
        ScreenWidth = 640;
        ScreenHeight = 480;
        FrameFactor = 1;
        GameRuntime = Game_Runtime{};
        GameRuntime.sceneIndex = 1;
        ShellHooks = GameHooks{};
        // Assigning through the SystemStateFields base resets only the fields part of the global,
        // leaving the rest of the object as it was.
        static_cast<SystemStateFields &>(GlobalSystemState) = SystemStateFields{};
        layer_screen::FillScreen(0, 0, 0);
    }
    void TearDown() override {
        static_cast<SystemStateFields &>(GlobalSystemState) = SystemStateFields{};
        ShellHooks = GameHooks{};
        GameRuntime = Game_Runtime{};
        layer_screen::EndGraphics();
        // This runs after EndGraphics, so the exe folder changed first in SetUp is put back last.
        SetExeFolder(savedFolder_);
    }

    EventInterpreter interpreter;
    TempFolder temp_;
    std::string savedFolder_;
};

TEST_F(ScreenCommandPixels, FlashCoversTheScreenAndFadesByItsFrames) {
    // 150, 100 and 50 percent: flash colour 382, 255 and 128; the first is drawn at 255.
    ASSERT_TRUE(CmdScreenTone(interpreter, Command({151, (1 << 24) | 150 | (100 << 8) | (50 << 16), 3})));
    // Drawn before any UpdateScreenTone, the flash is at full strength. Red's 382 is held to 255
    // and blue's 50 percent gives 128.
    GlobalSystemState.DrawFlash();
    uint32_t p = layer_screen::ScreenPixel(100, 100);
    EXPECT_EQ(Red(p), 255);
    EXPECT_EQ(Green(p), 255);
    EXPECT_EQ(Blue(p), 128);

    GlobalSystemState.UpdateScreenTone(); // 3 of 4 frames left: alpha 191
    layer_screen::FillScreen(0, 0, 0);
    GlobalSystemState.DrawFlash();
    p = layer_screen::ScreenPixel(600, 400);
    // The flash is blended over black, so each channel is colour times alpha over 255, give or
    // take one for rounding.
    EXPECT_NEAR(Red(p), 191, 1);
    EXPECT_NEAR(Green(p), 191, 1);
    // 128 * 191 / 255 is 95 in integer arithmetic.
    EXPECT_NEAR(Blue(p), 128 * 191 / 255, 1);
}

TEST_F(ScreenCommandPixels, PreparedFadeTransitionBlendsTheCapturedScreenOverTheNewOne) {
    GameRuntime.CreateScreenBuffers();
    // A held screen buffer must exist so the prepare command has somewhere to capture the old
    // frame.
    ASSERT_GT(GameRuntime.heldScreen, 0);
    ASSERT_TRUE(CmdTransitionSetting(interpreter, Command({160, -1, 4 | (1 << 16)}))); // a fade of 4 frames
    layer_screen::FillScreen(255, 0, 0);                                               // the old screen
    ASSERT_TRUE(CmdTransitionPrepare(interpreter, Command({161})));
    ASSERT_TRUE(CmdTransitionExecute(interpreter, Command({162})));
    ASSERT_TRUE(GameRuntime.transitionActive);

    for (int frame = 1; frame <= 3; ++frame) {
        // For frames 1, 2 and 3 the expected alpha is 127, 63 and 0. Red (old) falls while blue
        // (new) rises.
        GameRuntime.UpdateTransition();
        layer_screen::FillScreen(0, 0, 255); // the new frame
        GameRuntime.DrawTransition();
        const int alpha = (4 - frame - 1) * 255 / 4; // the counter runs a frame behind the countdown
        const uint32_t p = layer_screen::ScreenPixel(320, 240);
        EXPECT_NEAR(Red(p), alpha, 1) << frame;
        EXPECT_NEAR(Blue(p), 255 - alpha, 1) << frame;
    }
    // Two more updates run out the transition. After that, DrawTransition leaves the freshly
    // filled blue frame as it is.
    GameRuntime.UpdateTransition();
    GameRuntime.UpdateTransition();
    layer_screen::FillScreen(0, 0, 255);
    GameRuntime.DrawTransition();
    EXPECT_FALSE(GameRuntime.transitionActive);
    EXPECT_EQ(layer_screen::ScreenPixel(320, 240), 0x0000FFu);
}

// The player's own services in place for one test; the neutral ones after it.
struct ProductServices {
    // Construction and destruction bracket one test. The neutral services come back even when an
    // assertion leaves the test early.
    ProductServices() { InstallPlayerServices(); }
    ~ProductServices() { InstallNeutralServices(); }
};

TEST_F(ScreenCommandPixels, ScreenEffectsRestoredFromASaveFilterTheMap) {
    ProductServices product;
    // Slot 1 turns the hue by 120 degrees, slot 2 blurs.
    SystemState saved;
    saved.screenEffectOn = 1;
    saved.effectSlots[0].finalHsb = {120, 0, 0};
    saved.effectSlots[1].finalBlur = 5;
    SaveCursor cursor;
    // The block is written by a separate SystemState. The global then gets its state only through
    // ReadSaveBlock.
    saved.WriteSaveBlock(cursor);
    // The cursor is rewound so reading starts at the first byte just written.
    cursor.position = 0;
    ASSERT_TRUE(GlobalSystemState.ReadSaveBlock(cursor));
    // Restoring a save with screen effects on is expected to create the effect graph.
    ASSERT_NE(GlobalSystemState.effectGraph, -1);

    // The map, red on the left half, is drawn into the effect graph.
    GlobalSystemState.DrawScreenEffect(0);
    layer_drawing::SetBlend(0, 255);
    layer_drawing::SetBrightColour(255, 255, 255);
    // The whole screen is filled black first, then the left 320 columns red, so the halves meet
    // between x 319 and 320.
    layer_drawing::FillScreen(640, 480, 0, 0, 0);
    layer_drawing::FillScreen(320, 480, 255, 0, 0);
    GlobalSystemState.DrawScreenEffect(1);
    GlobalSystemState.DrawScreenEffect(2);

    // x 100 lies well inside the red half. Turning the hue by 120 degrees moves red towards green.
    const uint32_t inside = layer_screen::ScreenPixel(100, 240);
    EXPECT_LT(Red(inside), 30);
    EXPECT_GT(Green(inside), 200);
    // The blur mixes the two halves at their edge.
    for (const int x : {318, 321}) {
        const uint32_t edge = layer_screen::ScreenPixel(x, 240);
        EXPECT_GT(Green(edge), 20) << x;
        EXPECT_LT(Green(edge), 235) << x;
    }
}

} // namespace
