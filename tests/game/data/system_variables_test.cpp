/*
 * Drives the system number and string variables, numbered from 9000000 and 9900000, through the
 * fixture's VariableContext objects. It checks what reads return, how writes are clamped or
 * refused, and which calls reach the recording services. variables works on the fixture's own
 * SystemState, while GlobalVariables is tied to the running game. Only writes through
 * GlobalVariables move live state such as the BGM fade and the map scroll. Tests set TileSize,
 * PixelScale or the screen size first, because many readings and limits are derived from them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "game/shell/game_runtime.h"
#include "variable_fixture.h"

namespace {

using SystemVariables = VariableTest;

// Base of the system number variables; variable n is kSystem + n.
constexpr int32_t kSystem = 9000000;

TEST_F(SystemVariables, WritesAndReadsFollowTheTable) {
    TileSize = 32;
    PixelScale = 2;
    GameInfo.numbers[kNumberDataVersion] = 230;
    struct Case {
        int32_t n;
        int32_t written;
        int32_t read;
    };
    // Cases run in order against one context, so a later case sees earlier writes. 70000 wraps to
    // 70000 − 65536 = 4464 in 16 bits, and 255 read as a signed byte is -1.
    const Case cases[] = {
        {1, -1, 16},  // t / 2
        {2, -1, 304}, // t x 9.5
        {3, -1, 320}, // ten tiles
        {4, -1, 85},  // 170 / pixel scale
        {3, 40, 40},
        {5, 70000, 4464}, // 16 bits, sign-extended
        {14, 255, -1},    // a signed byte
        {15, 0, 1},       // at least 1
        {22, 5, 3},       // 0..3
        {23, -4, 0},
        {26, 9, 9}, // kept from data version 230
        {36, -2, -2},
        {42, -1, 0},
        {87, 3, 3}, // follower 1 shadow
        {102, -20, 0},
        {120, 5, 2},
        {122, 4, 1},
        {125, 11, 10},
        {125, 0, 1},
        {129, 20000, 10000},
        {131, -200000, -99999},
        {134, 9, 1},
        {146, 3, 1},
        {148, 9000, 5000},
        {148, -8, -1},
        {12, 1, 0}, // read only
        {24, 1, 0},
        {69, 5, 0}, // reserved
        {113, 5, 0},
        {34, 5, -1}, // no entry
        {149, 5, -1},
        {75, 1, 0}, // the clock base and offset keep reading 0
        {83, 3600, 0},
    };
    for (const Case &c : cases) {
        variables.SetNumber(kSystem + c.n, c.written);
        EXPECT_EQ(variables.GetNumber(kSystem + c.n), c.read) << "variable " << c.n;
    }
    // Writes to 75 and 83 leave follower 1's shadow alone.
    EXPECT_EQ(variables.GetNumber(kSystem + 87), 3);
    // None of these writes, refused ones included, may raise an error box.
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

TEST_F(SystemVariables, ChoiceMarginsNeedDataVersion230) {
    GameInfo.numbers[kNumberDataVersion] = 229;
    // Below data version 230 the write to 26 is dropped, so the reading stays at what it was.
    const int32_t before = variables.GetNumber(kSystem + 26);
    variables.SetNumber(kSystem + 26, 9);
    EXPECT_EQ(variables.GetNumber(kSystem + 26), before);
}

TEST_F(SystemVariables, FontThicknessResetsTheCacheWheneverTheWrittenValueDiffers) {
    // The stored value is compared with the written value before clamping. 11 against 5 and 11
    // against the clamped 10 both differ, while 10 against 10 does not, so the cache is reset
    // twice.
    variables.SetNumber(kSystem + 125, 11); // 5 -> 10
    variables.SetNumber(kSystem + 125, 11); // 10 stored, 11 written: differs again
    variables.SetNumber(kSystem + 125, 10); // same as stored
    EXPECT_EQ(std::count(services.calls.begin(), services.calls.end(), "ResetGameFontCache"), 2);
}

TEST_F(SystemVariables, ReadingsTakenOnTheSpot) {
    ScreenWidth = 1280;
    ScreenHeight = 720;
    PixelScale = 1;
    // At pixel scale 1 this reading follows the screen size alone: -1 at 1280 × 720 and 1 at 640 ×
    // 480.
    EXPECT_EQ(variables.GetNumber(kSystem + 84), -1);
    ScreenWidth = 640;
    ScreenHeight = 480;
    EXPECT_EQ(variables.GetNumber(kSystem + 84), 1);
    EXPECT_EQ(variables.GetNumber(kSystem + 30), 1999); // the counter says 2,500
    EXPECT_EQ(variables.GetNumber(kSystem + 85), 1);    // software rendering
    GameRuntime.interpreterStepCount = 1234;
    EXPECT_EQ(variables.GetNumber(kSystem + 108), 1234);
    // Put back so later tests see a zero step count.
    GameRuntime.interpreterStepCount = 0;
    services.download.state = 1;
    services.download.httpStatus = 404;
    // Download state and HTTP status are read straight from the services at the moment of the
    // call.
    EXPECT_EQ(variables.GetNumber(kSystem + 48), 1);
    EXPECT_EQ(variables.GetNumber(kSystem + 51), 404);
    // The month comes from the clock when read, so only its range can be checked.
    const int32_t month = variables.GetNumber(kSystem + 78);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(variables.GetNumber(kSystem + 77), 2024);
}

TEST_F(SystemVariables, WritesThatActOnTheGame) {
    PixelScale = 2;
    services.mouseX = 10;
    services.mouseY = 20;
    variables.SetNumber(kSystem + 48, 1); // other values change nothing
    variables.SetNumber(kSystem + 48, -1);
    // 30 is scaled by the pixel scale of 2 to 60, and y keeps the mouse's current 20, giving
    // SetMousePosition 60 20.
    variables.SetNumber(kSystem + 71, 30);
    variables.SetNumber(kSystem + 33, 2);
    variables.SetNumber(kSystem + 61, 4);
    GlobalSystemState.bgmSettings[0] = 80;
    // The fade value is 80 × 50 ÷ 100 = 40, from bgmSettings[0] and the written correction.
    GlobalVariables.SetNumber(kSystem + 100, 50); // the running game's BGM fades
    GlobalSystemState.bgmSettings[0] = 0;
    GlobalSystemState.volumeCorrections[0] = 100;
    // 110 is stored and read back without any service call.
    variables.SetNumber(kSystem + 110, 777);
    const std::vector<std::string> expected = {"AbortDownload", "SetMousePosition 60 20", "SetFrameSkipLevel 2",
                                               "ReloadFog", "FadeBgm 40"};
    EXPECT_EQ(services.calls, expected);
    EXPECT_EQ(variables.GetNumber(kSystem + 71), 30);
    EXPECT_EQ(variables.GetNumber(kSystem + 110), 777);

    // Volume corrections of another context change no sound.
    SystemState other;
    // A context over a separate SystemState is not the running game, so its volume correction
    // reaches no service.
    VariableContext snapshot(&other);
    services.calls.clear();
    snapshot.SetNumber(kSystem + 100, 50);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(SystemVariables, ScrollIsClampedAndFolded) {
    TileSize = 32;
    // With the fields 30 and 20, the largest scrollX is (30 − 20) × 32 × 4 = 1280. The variable
    // reports 1280 ÷ 4 = 320 for it, and -5 on Y clamps to 0.
    services.scroll = {true, 30, 20, false, false, 0, 0};
    GlobalVariables.SetNumber(kSystem + 104, 100000);
    EXPECT_EQ(services.scroll.scrollX, (30 - 20) * 32 * 4);
    GlobalVariables.SetNumber(kSystem + 105, -5);
    EXPECT_EQ(services.scroll.scrollY, 0);
    EXPECT_EQ(GlobalVariables.GetNumber(kSystem + 104), 320);
    // A looping map folds the position into the map.
    services.scroll = {true, 30, 20, true, false, (30 * 32 + 5) * 4, 0};
    // (30 × 32 + 5) × 4 folds by one map length of 960 pixels, down to 5.
    EXPECT_EQ(GlobalVariables.GetNumber(kSystem + 104), 5);
    services.scroll.scrollX = 29 * 32 * 4; // above (30 - 10) tiles: one map length less
    // 29 × 32 = 928 pixels is past 640, so 960 is taken off, giving -32.
    EXPECT_EQ(GlobalVariables.GetNumber(kSystem + 104), -32);
    // Another context does not scroll the running map.
    services.scroll.scrollX = 0;
    variables.SetNumber(kSystem + 104, 64);
    EXPECT_EQ(services.scroll.scrollX, 0);
}

TEST_F(SystemVariables, WindowScaleIsLimitedByTheDesktop) {
    WindowModeFlag = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    services.fullWidth = 1920;
    services.fullHeight = 960; // 2.0 times the height at most
    // 2500 asks for more than the desktop allows; 960 ÷ 480 caps the scale at 2.000.
    variables.SetNumber(kSystem + 136, 2500);
    std::vector<std::string> expected = {"RestoreWindow", "SetWindowStyleMode 7", "SetWindowScale 2.000"};
    EXPECT_EQ(services.calls, expected);
    services.calls.clear();
    // 10 percent is raised to 25. The calls set 0.260 first and then 0.250, and afterwards 137
    // reads 25 while 136 reads 250 for the same scale.
    variables.SetNumber(kSystem + 137, 10); // at least 25 percent
    expected = {"RestoreWindow", "SetWindowStyleMode 7", "SetWindowScale 0.260", "SetWindowStyleMode 7",
                "SetWindowScale 0.250"};
    EXPECT_EQ(services.calls, expected);
    EXPECT_EQ(variables.GetNumber(kSystem + 137), 25);
    EXPECT_EQ(variables.GetNumber(kSystem + 136), 250);
}

TEST_F(SystemVariables, ScreenModeSwitches) {
    WindowModeFlag = 1;
    // In window mode the screen mode reads 0.
    EXPECT_EQ(variables.GetNumber(kSystem + 138), 0);
    variables.SetNumber(kSystem + 138, 2);
    EXPECT_EQ(variables.GetNumber(kSystem + 138), 2);
    services.calls.clear();
    services.windowScale = 1.5;
    variables.SetNumber(kSystem + 138, 0); // from full screen the scale becomes 1.0
    // The return to window mode passes through the same 1.010-then-1.000 scale steps as a
    // window-scale write, and ends with KeepWindowOnScreen.
    const std::vector<std::string> expected = {
        "ChangeWindowMode 1",   "SetDrawTargetBackScreen", "RestoreWindow",        "SetMouseCursorVisible 1",
        "ReloadGraphics",       "SetWindowStyleMode 7",    "SetWindowScale 1.010", "SetWindowStyleMode 7",
        "SetWindowScale 1.000", "KeepWindowOnScreen"};
    EXPECT_EQ(services.calls, expected);
    variables.SetNumber(kSystem + 138, 1);
    EXPECT_EQ(variables.GetNumber(kSystem + 138), 1);
    variables.SetNumber(kSystem + 138, 7); // ignored
    EXPECT_EQ(variables.GetNumber(kSystem + 138), 1);
}

TEST_F(SystemVariables, SystemStrings) {
    // Base of the system string variables.
    constexpr int32_t kStrings = 9900000;
    EXPECT_EQ(variables.GetString(kStrings + 70), "");
    EXPECT_EQ(variables.GetString(kStrings + 71), "");
    // With a pad connected, kind 5 has a name and kind 10 reads as question marks.
    services.padConnected = true;
    services.padKind = 5;
    EXPECT_EQ(variables.GetString(kStrings + 71), "PS_DUAL_SENSE");
    services.padKind = 10;
    EXPECT_EQ(variables.GetString(kStrings + 71), "?????");
    EXPECT_EQ(variables.GetString(kStrings + 70), "pad");

    // The explicit length of 11 keeps the embedded control bytes. The expected graphic shows them
    // and the doubled slash coming out as a/b/c, stored on party member 0 and read back the same.
    variables.SetString(kStrings + 10, nullptr,
                        std::string("a\x01\x02\x01\x01\x02\x01"
                                    "b//c",
                                    11));
    EXPECT_EQ(services.party[0].graphic, "a/b/c");
    EXPECT_EQ(variables.GetString(kStrings + 10), "a/b/c");
    variables.SetString(kStrings + 26, nullptr, "前");
    EXPECT_EQ(state.messagePrefix, "前");
    variables.SetString(kStrings + 31, nullptr, "fog.png");
    EXPECT_EQ(variables.GetString(kStrings + 31), "fog.png");
    // Writing the fog name marks the change; the mark is cleared so later tests start from None.
    EXPECT_EQ(FogTextChanged, LayerTextChange::Written);
    FogTextChanged = LayerTextChange::None;
    variables.SetString(kStrings + 33, nullptr, "x"); // read only
    EXPECT_EQ(variables.GetString(kStrings + 33), "");
    EXPECT_EQ(variables.GetString(kStrings + 99), "");
    // 42 reads the third choice text straight from the runtime, and the text is cleared again
    // after the check.
    GameRuntime.choiceTexts[2] = "third";
    EXPECT_EQ(variables.GetString(kStrings + 42), "third");
    GameRuntime.choiceTexts[2].clear();
    EXPECT_TRUE(recorder.ErrorBoxes().empty());
}

} // namespace
