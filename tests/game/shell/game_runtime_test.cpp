/*
 * Tests the global Game_Runtime record against a FakeScreen that logs each screen call as a string
 * and hands out handles starting at 100. The tests cover resetting the record at a restart,
 * building the screen buffers, clipping the mouse, loading a transition graphic named in the
 * system database, and stepping a transition frame by frame. For a transition, the setup comes
 * first, then one DrawTransition that captures the screen, then UpdateTransition and
 * DrawTransition pairs until transitionActive falls. The fixture resets the runtime, the database
 * and the screen globals before and after every test, so no state carries from one test to the
 * next.
 */
#include "game/shell/game_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/data/database.h"
#include "game/shell/game_ini.h"
#include "game/shell/runtime_values.h"
#include "support/fake_screen.h"

namespace {

class GameRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // Assigning a fresh record also clears SceneIndex and RestartPending, because they name fields
    // of GameRuntime, as the first test shows.
    static void Reset() {
        GameRuntime = Game_Runtime{};
        SystemDatabase = Database();
        ScreenWidth = 640;
        ScreenHeight = 480;
        PixelScale = 1;
        FrameFactor = 1;
        WindowModeFlag = 1;
        GameFolder = "Data/";
    }

    // Tests compare screen_.calls against expected text; windowActive, failLoads and the
    // factorX/factorY scales steer what the fake reports.
    FakeScreen screen_;
};

TEST_F(GameRuntimeTest, AFreshRecordReplacesTheGlobalAtARestart) {
    SceneIndex = 1;
    RestartPending = true;
    GameRuntime.texts[3] = "Data/Picture/t.png";
    GameRuntime.transitionCountdown = -10;
    GameRuntime.drawPositions[2] = 5;
    GameRuntime.mouseClipOption = 0;
    // Writes through SceneIndex and RestartPending show up in GameRuntime, so replacing the record
    // below clears them too.
    EXPECT_EQ(GameRuntime.sceneIndex, 1) << "SceneIndex names the runtime record's field";
    EXPECT_TRUE(GameRuntime.restartFlag);

    GameRuntime = Game_Runtime{};
    EXPECT_EQ(SceneIndex, 0);
    EXPECT_FALSE(RestartPending);
    EXPECT_TRUE(GameRuntime.texts[3].empty());
    EXPECT_EQ(GameRuntime.capturedScreen, -1);
    EXPECT_TRUE(GameRuntime.noTransitionGraphic);
    EXPECT_EQ(GameRuntime.transitionCountdown, 20);
    EXPECT_EQ(GameRuntime.transitionParameter, 20);
    EXPECT_EQ(GameRuntime.transitionKind, -1);
    EXPECT_EQ(GameRuntime.activeTransitionGraphic, -1);
    EXPECT_EQ(GameRuntime.transitionCounter, -1);
    EXPECT_EQ(GameRuntime.transitionLength, -1);
    EXPECT_EQ(GameRuntime.mouseClipOption, 1);
    EXPECT_EQ(GameRuntime.reservedCommonEvent, -1);
    // Every draw slot starts at kNoDrawPosition, not 0, so slot 2's value of 5 must be gone.
    EXPECT_TRUE(std::all_of(GameRuntime.drawPositions.begin(), GameRuntime.drawPositions.end(),
                            [](int32_t p) { return p == kNoDrawPosition; }));
    EXPECT_EQ(GameRuntime.osVersion.size, 148u);
    EXPECT_EQ(GameRuntime.osVersion.majorVersion, 10u);
    EXPECT_EQ(GameRuntime.osVersion.platformId, 2u);
}

TEST_F(GameRuntimeTest, ScreenBuffersAreRoundedDownToThePixelScale) {
    PixelScale = 2;
    ScreenWidth = 641;
    ScreenHeight = 481;
    GameRuntime.heldScreen = 7;
    GameRuntime.screenBuffer2 = 8;
    GameRuntime.capturedScreen = 9;
    // CreateScreenBuffers deletes the held and second buffers (7, 8) and makes two blank 640×480
    // buffers. It sets capturedScreen to -1 with no delete call for 9.
    GameRuntime.CreateScreenBuffers();
    EXPECT_EQ(screen_.calls,
              (std::vector<std::string>{"delete 7", "delete 8", "blank 640 480 -> 100", "blank 640 480 -> 101"}));
    EXPECT_EQ(GameRuntime.heldScreen, 100);
    EXPECT_EQ(GameRuntime.screenBuffer2, 101);
    EXPECT_EQ(GameRuntime.capturedScreen, -1);
    const struct {
        int32_t size, scale, result;
    } cases[] = {{641, 2, 640}, {640, 1, 640}, {481, 2, 480}, {480, 0, 480}, {5, 3, 3}};
    for (const auto &c : cases) {
        EXPECT_EQ(ScreenBufferSize(c.size, c.scale), c.result) << c.size << " / " << c.scale;
    }
}

TEST_F(GameRuntimeTest, MouseClipFollowsOptionActiveFlagAndWindowMode) {
    const struct {
        int32_t startOption, mode, active, windowMode, option;
        const char *call;
    } cases[] = {
        {0, 5, 1, 1, 1, "confine 0 0 960 720"},  // option clamped to 1
        {1, -3, 1, 1, 0, "release"},             // clamped to 0
        {1, -1, 1, 1, 1, "confine 0 0 960 720"}, // -1 keeps the option
        {0, -1, 1, 1, 0, "release"},
        {1, 1, 0, 1, 1, "release"}, // clipping not wanted now
        {1, 1, 1, 0, 1, "release"}, // full screen never clips
        {1, 1, 1, -1, 1, "release"},
    };
    // The confine rectangle is the screen size times these factors: 640×1.5 = 960 and 480×1.5 =
    // 720.
    screen_.factorX = 1.5;
    screen_.factorY = 1.5;
    for (const auto &c : cases) {
        screen_.calls.clear();
        GameRuntime.mouseClipOption = c.startOption;
        GameRuntime.mouseClipActive = c.active;
        WindowModeFlag = c.windowMode;
        // Modes above 1 clamp to 1, modes below -1 clamp to 0, and -1 keeps the option. The mouse
        // is confined only when the option is 1, mouseClipActive is set and WindowModeFlag is 1;
        // every other row releases it.
        GameRuntime.ClipMouse(c.mode);
        EXPECT_EQ(GameRuntime.mouseClipOption, c.option) << c.mode;
        EXPECT_EQ(screen_.calls, std::vector<std::string>{c.call}) << c.mode << " window " << c.windowMode;
    }
}

TEST_F(GameRuntimeTest, TransitionGraphicLoadsFromTheSystemDatabaseName) {
    // System database type 11: item 0 of datum n names transition graphic n.
    SystemDatabase.kind = kSystemDatabase;
    // Type 11 needs index 11, so twelve types are made, and five entries make data[3] and data[4]
    // valid.
    SystemDatabase.types.resize(12);
    SystemDatabase.types[11].data.assign(5, DatabaseEntry{});
    SystemDatabase.types[11].data[3].strings = {"Picture/trans.png"};
    SystemDatabase.types[11].data[4].strings = {"../../outside.png"};
    GameFolder = "/games/demo/Data/";

    // -2 with no stored path changes nothing.
    GameRuntime.SetTransitionGraphic(-2, 40, 1);
    EXPECT_TRUE(screen_.calls.empty());
    EXPECT_EQ(GameRuntime.transitionParameter, 20);
    EXPECT_EQ(GameRuntime.transitionOption, 0);

    // The stored path is GameFolder joined with the database name. A successful load clears
    // noTransitionGraphic and takes the new parameter and option.
    GameRuntime.SetTransitionGraphic(3, 40, 1);
    EXPECT_EQ(screen_.calls, std::vector<std::string>{"load /games/demo/Data/Picture/trans.png -> 100"});
    EXPECT_EQ(GameRuntime.loadedTransitionGraphic, 100);
    EXPECT_EQ(GameRuntime.texts[3], "/games/demo/Data/Picture/trans.png");
    EXPECT_FALSE(GameRuntime.noTransitionGraphic);
    EXPECT_EQ(GameRuntime.transitionParameter, 40);
    EXPECT_EQ(GameRuntime.transitionOption, 1);

    // -2 loads the same file again and keeps the parameters.
    screen_.calls.clear();
    // Reloading deletes handle 100 before loading the same path as 101. The 99 passed in is
    // ignored, so the parameter stays 40.
    GameRuntime.SetTransitionGraphic(-2, 99, 0);
    EXPECT_EQ(screen_.calls,
              (std::vector<std::string>{"delete 100", "load /games/demo/Data/Picture/trans.png -> 101"}));
    EXPECT_EQ(GameRuntime.transitionParameter, 40);

    // The graphic of a running transition is not deleted under it.
    screen_.calls.clear();
    GameRuntime.activeTransitionGraphic = 101;
    // Since loadedTransitionGraphic equals the running transition's graphic, -1 forgets the path
    // and handle without deleting it. Only the parameter takes the new value, 30.
    GameRuntime.SetTransitionGraphic(-1, 30, 2);
    EXPECT_TRUE(screen_.calls.empty());
    EXPECT_EQ(GameRuntime.loadedTransitionGraphic, 0);
    EXPECT_TRUE(GameRuntime.texts[3].empty());
    EXPECT_TRUE(GameRuntime.noTransitionGraphic);
    EXPECT_EQ(GameRuntime.transitionParameter, 30);

    // A name that leads outside the game folder is not loaded.
    GameRuntime.SetTransitionGraphic(4, 20, 0);
    EXPECT_TRUE(screen_.calls.empty());
    EXPECT_EQ(GameRuntime.loadedTransitionGraphic, -1);

    // A graphic that cannot be loaded keeps the load's -1.
    screen_.failLoads = true;
    GameRuntime.SetTransitionGraphic(3, 20, 0);
    EXPECT_EQ(GameRuntime.loadedTransitionGraphic, -1);
}

// Runs frames until the transition ends; returns the blend parameters drawn.
std::vector<std::string> RunTransition(FakeScreen &screen, int32_t kind, int *frames) {
    GameRuntime.transitionActive = true;
    GameRuntime.screenHeld = true;
    GameRuntime.drawingSuspended = true;
    GameRuntime.transitionKind = kind;
    GameRuntime.transitionLength = 20;
    GameRuntime.heldScreen = 50;
    GameRuntime.activeTransitionGraphic = kind == 0 ? 60 : -1;
    screen.calls.clear();
    // The capture takes the current screen size and buffer 50. It clears screenHeld and
    // drawingSuspended and starts both countdown and counter at the length, 20.
    GameRuntime.DrawTransition(); // the first drawn frame captures the screen
    EXPECT_EQ(screen.calls,
              (std::vector<std::string>{"bright 255 255 255", "capture " + std::to_string(ScreenWidth) + " " +
                                                                  std::to_string(ScreenHeight) + " 50"}));
    EXPECT_FALSE(GameRuntime.screenHeld);
    EXPECT_FALSE(GameRuntime.drawingSuspended);
    EXPECT_EQ(GameRuntime.transitionCountdown, 20);
    EXPECT_EQ(GameRuntime.transitionCounter, 20);
    std::vector<std::string> drawn;
    *frames = 0;
    while (GameRuntime.transitionActive && *frames < 100) {
        screen.calls.clear();
        GameRuntime.UpdateTransition();
        GameRuntime.DrawTransition();
        ++*frames;
        for (const std::string &call : screen.calls) {
            // Only blend and draw calls are kept; the brightness call comes every frame and would
            // hide the difference.
            if (call.starts_with("blend") || call.starts_with("draw")) {
                drawn.push_back(call);
            }
        }
    }
    return drawn;
}

TEST_F(GameRuntimeTest, FadeTransitionRunsItsLengthInStepsOfTheFrameFactor) {
    FrameFactor = 2;
    ScreenWidth = 800;
    ScreenHeight = 600;
    screen_.windowActive = false;
    int frames = 0;
    const std::vector<std::string> drawn = RunTransition(screen_, 1, &frames);
    EXPECT_EQ(screen_.calls, std::vector<std::string>{"bright 255 255 255"}) << "the last frame ends it";
    // Ten frames draw, and the last one only restores brightness, so nine frames give two calls
    // each: 18.
    EXPECT_EQ(frames, 10) << "a length of 20 at N 2 ends after about 10 frames";
    ASSERT_EQ(drawn.size(), 18u);
    // 255 × 16 / 20 = 204, the alpha of the held screen on the first loop frame.
    EXPECT_EQ(drawn[0], "blend 1 204"); // counter 16 of 20
    EXPECT_EQ(drawn[1], "draw 50 0 0");
    EXPECT_EQ(drawn[16], "blend 1 0"); // counter 0
    EXPECT_FALSE(GameRuntime.transitionActive);
    EXPECT_EQ(GameRuntime.transitionKind, -1);
    EXPECT_EQ(GameRuntime.transitionCountdown, 0);
    // At the end the kind returns to -1 and the countdown rests at 0, while the counter lands at
    // -2.
    EXPECT_EQ(GameRuntime.transitionCounter, -2);
}

TEST_F(GameRuntimeTest, WipeTransitionDrawsThroughTheGraphicAndReleasesIt) {
    screen_.windowActive = false;
    int frames = 0;
    const std::vector<std::string> drawn = RunTransition(screen_, 0, &frames);
    // With FrameFactor 1 the counter steps once per frame, so the length of 20 takes 20 frames.
    EXPECT_EQ(frames, 20);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0], "blend 1 255");
    // 18 × 255 / 20 = 229 in integer division, and 255 - 229 = 26.
    EXPECT_EQ(drawn[1], "drawblend 50 60 26"); // counter 18: 255 - 18 * 255 / 20
    EXPECT_EQ(drawn[drawn.size() - 1], "drawblend 50 60 255");
    // Once the wipe ends, the mask graphic 60 is deleted and the active graphic reset to -1.
    EXPECT_EQ(screen_.calls.back(), "delete 60");
    EXPECT_EQ(GameRuntime.activeTransitionGraphic, -1);

    // The loaded graphic in use as the mask stays.
    GameRuntime.loadedTransitionGraphic = 60;
    RunTransition(screen_, 0, &frames);
    EXPECT_EQ(std::count(screen_.calls.begin(), screen_.calls.end(), "delete 60"), 0);
    EXPECT_EQ(GameRuntime.activeTransitionGraphic, 60);
}

TEST_F(GameRuntimeTest, CountdownStopsAtMinusTenAndKeepsTheClipWhileActive) {
    FrameFactor = 3;
    GameRuntime.mouseClipActive = 1;
    // With FrameFactor 3, twenty updates would reach 20 - 60 = -40, but both values stop at -10.
    for (int i = 0; i < 20; ++i) {
        GameRuntime.UpdateTransition();
    }
    EXPECT_EQ(GameRuntime.transitionCountdown, -10);
    EXPECT_EQ(GameRuntime.transitionCounter, -10);
    // While the window is active each update re-confines the mouse, here at the unscaled 640×480,
    // giving one call per update.
    EXPECT_EQ(std::count(screen_.calls.begin(), screen_.calls.end(), "confine 0 0 640 480"), 20);
    screen_.calls.clear();
    screen_.windowActive = false;
    GameRuntime.UpdateTransition();
    EXPECT_TRUE(screen_.calls.empty());
    // Nothing is drawn while no transition is active.
    GameRuntime.DrawTransition();
    EXPECT_TRUE(screen_.calls.empty());
}

} // namespace
