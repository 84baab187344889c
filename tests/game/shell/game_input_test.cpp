/*
 * Tests the game input layer against fake keys, mouse buttons, pads and a millisecond clock
 * supplied by the input fixture. Each test pushes events, advances the clock, calls Poll on the
 * global GameInput, and checks its held, newly pressed, repeat, pulse, direction, mouse and pad
 * fields. SetUp and TearDown reset every shared global these tests touch: GameInput, GameReplay,
 * the replay flags, FrameFactor, PixelScale and the window state. That way no test sees another's
 * input. settings_ is installed as the input settings source, so a test can change a setting
 * between two polls and see the next poll follow it. The last tests feed polling into replay
 * recording and playback, and into the error box poll.
 */
#include "game/shell/game_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/shell/game_replay.h"
#include "game/shell/key_config.h"
#include "game/shell/runtime_values.h"
#include "platform/key_codes.h"
#include "rezov/input/input_fixture.h"
#include "rezov/input/pads.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"
#include "support/error_box_recorder.h"

namespace {

using input_test::PushButton;
using input_test::PushKey;

// Every test starts from a 640 by 480 screen at PixelScale 1 and FrameFactor 1. The mouse tests
// change PixelScale after starting.
class GameInputTest : public input_test::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // The layer reads settings_ through this pointer on each poll. TearDown clears the pointer
        // before the fixture, and with it settings_, is destroyed.
        SetInputSettingsSource(&settings_);
        // These globals outlive a single test. Resetting them here and in TearDown keeps one
        // test's held keys, records or replay flags from reaching the next.
        GameInput = Game_Input();
        ReplayPlayback = 0;
        ReplayEnded = 0;
        GameReplay = Game_Replay();
        FrameFactor = 1;
        PixelScale = 1;
        // The mouse tests depend on this size. At PixelScale 2, a requested x of 700 ends at 320
        // and a y of 900 ends at 240.
        ScreenWidth = 640;
        ScreenHeight = 480;
    }
    void TearDown() override {
        // Cleared first, so no poll made during the fixture's own teardown can read settings_.
        SetInputSettingsSource(nullptr);
        GameInput = Game_Input();
        ReplayPlayback = 0;
        ReplayEnded = 0;
        GameReplay = Game_Replay();
        FrameFactor = 1;
        PixelScale = 1;
        InputTest::TearDown();
        // The ended window leaves its quit request and activity behind.
        MainWindow.run = MainWindowRuntime{};
    }

    // The layer started with its window active.
    void StartActive() {
        Start();
        Pump();
        SetActive(true);
    }
    // StartActive with keyboard and mouse read from the devices or from the
    // key state, and a fresh Game_Input.
    void StartReadingFrom(bool devices) {
        if (devices) {
            // The device mode has to be chosen before Start, which StartActive calls next.
            EnableDirectInput();
        }
        StartActive();
        // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test as well.
        ASSERT_EQ(UsesDirectInputMouse(), devices);
        // Each pass of a test's loop then begins from a default Game_Input rather than the
        // previous pass's state.
        GameInput = Game_Input();
    }
    // The game runs on while inactive, so the message pump does not wait.
    void SetActive(bool active) {
        MainWindow.settings.runInBackground = 1;
        MainWindow.run.active = active ? 1 : 0;
    }

    // One poll a millisecond after the last, so the devices are read afresh.
    void Poll() {
        ++input_test::clockMs;
        GameInput.Poll();
    }

    InputSettings settings_;
};

// Angles grow from the positive x axis toward positive y and stay within 0..3599: (1000,-1) gives
// 3599, not 3600 or 0. (300,-400) gives distance 500 by the 3-4-5 triangle and 3068, from 360 -
// 53.13 degrees. (1000,1000) gives 1414 from 1414.2.
TEST(StickGeometry, AnglesRunClockwiseFromTheRightInTenthsOfADegree) {
    const struct {
        int32_t x, y, angle, distance;
    } cases[] = {
        {0, 0, 0, 0},           {1000, 0, 0, 1000},     {1000, 1000, 450, 1414}, {0, 1000, 900, 1000},
        {-1000, 0, 1800, 1000}, {0, -1000, 2700, 1000}, {1000, -1, 3599, 1000},  {300, -400, 3068, 500},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StickAngle(c.x, c.y), c.angle) << c.x << "," << c.y;
        EXPECT_EQ(StickDistance(c.x, c.y), c.distance) << c.x << "," << c.y;
    }
}

// Several keys feed one input. Esc sets both cancel and esc, and Shift sets both sub and shift.
// The function key array here is indexed by the F number minus 2, so F5 is at 3 and F12 at 10.
TEST_F(GameInputTest, KeysGiveTheirButtonsDirectionsAndKeyFlags) {
    StartActive();
    const Game_Input &in = GameInput;
    const struct {
        SDL_Scancode key;
        // The lambdas capture in by reference, so each call reads the state left by the latest
        // Poll.
        std::function<int()> flag;
        std::function<int()> pressed;
        const char *what;
    } cases[] = {
        {SDL_SCANCODE_Z, [&] { return in.decide; }, [&] { return in.decidePressed; }, "decide slot"},
        {SDL_SCANCODE_RETURN, [&] { return in.decide; }, [&] { return in.decidePressed; }, "Enter"},
        {SDL_SCANCODE_SPACE, [&] { return in.decide; }, [&] { return in.decidePressed; }, "Space"},
        {SDL_SCANCODE_KP_ENTER, [&] { return in.decide; }, [&] { return in.decidePressed; }, "numpad Enter"},
        {SDL_SCANCODE_X, [&] { return in.cancel; }, [&] { return in.cancelPressed; }, "cancel slot"},
        {SDL_SCANCODE_ESCAPE, [&] { return in.cancel && in.esc; }, [&] { return in.escPressed; }, "Esc"},
        {SDL_SCANCODE_BACKSPACE, [&] { return in.cancel; }, [&] { return in.cancelPressed; }, "Backspace"},
        {SDL_SCANCODE_KP_0, [&] { return in.cancel; }, [&] { return in.cancelPressed; }, "numpad 0"},
        {SDL_SCANCODE_INSERT, [&] { return in.cancel; }, [&] { return in.cancelPressed; }, "Insert"},
        {SDL_SCANCODE_C, [&] { return in.sub; }, [&] { return in.subPressed; }, "sub slot"},
        {SDL_SCANCODE_RSHIFT, [&] { return in.sub && in.shift; }, [&] { return in.shiftPressed; }, "Shift"},
        {SDL_SCANCODE_UP, [&] { return in.up && in.direction8 == 8; }, [&] { return in.upPressed; }, "up"},
        {SDL_SCANCODE_KP_8, [&] { return in.up && in.direction4 == 8; }, [&] { return in.upPressed; }, "numpad 8"},
        {SDL_SCANCODE_DOWN, [&] { return in.down && in.vertical == 2; }, [&] { return in.downPressed; }, "down"},
        {SDL_SCANCODE_LEFT, [&] { return in.left && in.horizontal == 4; }, [&] { return in.leftPressed; }, "left"},
        {SDL_SCANCODE_KP_6, [&] { return in.right && in.direction8 == 6; }, [&] { return in.rightPressed; }, "n6"},
        {SDL_SCANCODE_RCTRL, [&] { return in.ctrl; }, [&] { return in.ctrlPressed; }, "Ctrl"},
        {SDL_SCANCODE_PRINTSCREEN, [&] { return in.screenshotKey; }, [&] { return in.screenshotKeyPressed; }, "PrtSc"},
        {SDL_SCANCODE_F5, [&] { return in.functionKeys[3]; }, [&] { return in.functionKeysPressed[3]; }, "F5"},
        {SDL_SCANCODE_F12, [&] { return in.functionKeys[10]; }, [&] { return in.functionKeysPressed[10]; }, "F12"},
        {SDL_SCANCODE_LGUI, [&] { return in.windowsKey; }, [&] { return in.windowsKeyPressed; }, "Windows"},
    };
    // Each key goes through three polls: press gives held and newly pressed; the next poll gives
    // held only; release clears held.
    for (const auto &c : cases) {
        PushKey(c.key, true);
        Poll();
        EXPECT_TRUE(c.flag()) << c.what;
        EXPECT_TRUE(c.pressed()) << c.what;
        Poll();
        EXPECT_TRUE(c.flag()) << c.what;
        EXPECT_FALSE(c.pressed()) << c.what << ": a new press lasts one poll";
        PushKey(c.key, false);
        Poll();
        EXPECT_FALSE(c.flag()) << c.what;
    }
    // Nothing else stayed down.
    EXPECT_EQ(in.direction8, 0);
    // Each key was released in its own pass, so no button input is left down.
    EXPECT_EQ(in.decide | in.cancel | in.sub | in.extra, 0);
}

// A key or button tapped between two polls (pressed and released before the
// next one) is held and newly pressed in the next poll and released in the
// one after, whether keyboard and mouse are read from the key state or from
// the devices (as the player does). A click made while the mouse is switched
// off is gone when it is switched on again.
TEST_F(GameInputTest, ATapBetweenTwoPollsCountsInTheNextPollOnly) {
    // The same checks run once reading the key state and once reading the devices. The library is
    // ended at the end of each pass so the next pass can start it again.
    for (bool device : {false, true}) {
        const char *mode = device ? "devices" : "key state";
        ASSERT_NO_FATAL_FAILURE(StartReadingFrom(device));
        Game_Input &in = GameInput;
        // The cursor is put inside the screen first, because a mouse press only counts when it
        // starts inside.
        ASSERT_EQ(SetMouseClientPosition(100, 100), 0);
        Poll();
        PushKey(SDL_SCANCODE_RETURN, true);
        PushKey(SDL_SCANCODE_RETURN, false);
        PushKey(SDL_SCANCODE_DOWN, true);
        PushKey(SDL_SCANCODE_DOWN, false);
        PushButton(SDL_BUTTON_LEFT, true);
        PushButton(SDL_BUTTON_LEFT, false);
        Poll();
        EXPECT_EQ(in.decide, 1) << mode;
        EXPECT_EQ(in.decidePressed, 1) << mode;
        EXPECT_EQ(in.downPressed, 1) << mode;
        // direction4Pressed takes the number of the newly pressed direction, here 2 for down.
        EXPECT_EQ(in.direction4Pressed, 2) << mode;
        EXPECT_EQ(in.mouseLeft, 1) << mode;
        EXPECT_EQ(in.mouseLeftPressed, 1) << mode;
        Poll();
        EXPECT_EQ(in.decide, 0) << mode;
        EXPECT_EQ(in.down, 0) << mode;
        EXPECT_EQ(in.mouseLeft, 0) << mode;

        // The click is made while the mouse kind is off. Turning the kind back on must not deliver
        // it late.
        in.kindEnabled[kInputMouse] = 0;
        PushButton(SDL_BUTTON_LEFT, true);
        PushButton(SDL_BUTTON_LEFT, false);
        Poll();
        EXPECT_EQ(in.mouseLeft, 0) << mode;
        in.kindEnabled[kInputMouse] = 1;
        Poll();
        EXPECT_EQ(in.mouseLeft, 0) << mode;
        // Ends the library this pass started, so StartReadingFrom can start it afresh.
        EndLibrary();
    }
}

// Directions use the numeric keypad layout: 8 up, 2 down, 4 left, 6 right, 7 up-left, 1 down-left,
// 3 down-right. direction8 combines the held keys. direction4 takes the most recently pressed one
// still held. With up held, pressing left gives 7 and 4. Releasing up then leaves 4 and 4.
TEST_F(GameInputTest, DirectionsFollowTheMostRecentlyPressedKeys) {
    StartActive();
    const struct {
        SDL_Scancode key;
        bool down;
        int direction8, direction4;
    } steps[] = {
        {SDL_SCANCODE_UP, true, 8, 8},     {SDL_SCANCODE_DOWN, true, 2, 2}, {SDL_SCANCODE_DOWN, false, 8, 8},
        {SDL_SCANCODE_LEFT, true, 7, 4},   {SDL_SCANCODE_UP, false, 4, 4},  {SDL_SCANCODE_RIGHT, true, 6, 6},
        {SDL_SCANCODE_RIGHT, false, 4, 4}, {SDL_SCANCODE_DOWN, true, 1, 2}, {SDL_SCANCODE_LEFT, false, 2, 2},
        {SDL_SCANCODE_DOWN, false, 0, 0},
    };
    int step = 0;
    for (const auto &s : steps) {
        PushKey(s.key, s.down);
        Poll();
        EXPECT_EQ(GameInput.direction8, s.direction8) << "step " << step;
        EXPECT_EQ(GameInput.direction4, s.direction4) << "step " << step;
        ++step;
    }
    // Up and down pressed in the same poll: down wins, and right over left.
    for (SDL_Scancode key : {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}) {
        // All four keys go down before a single poll, so no key is more recent than another.
        PushKey(key, true);
    }
    Poll();
    // Down over up and right over left give the down-right diagonal, 3.
    EXPECT_EQ(GameInput.direction8, 3);
    EXPECT_EQ(GameInput.direction4, 6); // the last of up, down, left, right newly pressed
    EXPECT_EQ(GameInput.direction4Pressed, 6);
    EXPECT_EQ(GameInput.direction8Changed, 3);
    EXPECT_EQ(GameInput.verticalPressed, 2);
    EXPECT_EQ(GameInput.horizontalPressed, 6);
}

// decideRepeat first fires at the delay and then every interval. With delay 24 and interval 6 that
// is polls 24, 30 and 36. The direction pulse also fires on the press itself and then one poll
// after each repeat of decide: 1, 25, 31, 37. FrameFactor 2 halves both values to 12 and 3. A
// delay and interval of 0 repeat on every poll.
TEST_F(GameInputTest, HeldInputRepeatsAfterTheDelayAndThenEveryInterval) {
    StartActive();
    const struct {
        int32_t frameFactor, delay, interval, polls;
        std::vector<int> decideRepeats, directionPulses;
    } cases[] = {
        {1, 24, 6, 40, {24, 30, 36}, {1, 25, 31, 37}},
        {2, 24, 6, 40, {12, 15, 18, 21, 24, 27, 30, 33, 36, 39}, {1, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40}},
        {1, 0, 0, 5, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
    };
    for (const auto &c : cases) {
        FrameFactor = c.frameFactor;
        // keyRepeat[0] is the delay and keyRepeat[1] the interval, both counted in polls.
        settings_.keyRepeat[0] = c.delay;
        settings_.keyRepeat[1] = c.interval;
        // Both keys stay down across all the polls of a case and are released only after the
        // case's checks.
        PushKey(SDL_SCANCODE_Z, true);
        PushKey(SDL_SCANCODE_UP, true);
        std::vector<int> decideRepeats, directionPulses;
        for (int poll = 1; poll <= c.polls; ++poll) {
            Poll();
            // The hold count includes the poll of the press, so it equals the poll number.
            ASSERT_EQ(GameInput.decideHoldCount, poll);
            if (GameInput.decideRepeat != 0) {
                decideRepeats.push_back(poll);
            }
            // Only up is held, so each pulse carries 8 in both the four-way and eight-way forms
            // and in the vertical form, and 0 in the horizontal form.
            if (GameInput.pulse4 != 0) {
                directionPulses.push_back(poll);
                EXPECT_EQ(GameInput.pulse4, 8);
                EXPECT_EQ(GameInput.pulse8, 8);
                EXPECT_EQ(GameInput.verticalPulse, 8);
                EXPECT_EQ(GameInput.horizontalPulse, 0);
            } else {
                EXPECT_EQ(GameInput.pulse8, 0);
                EXPECT_EQ(GameInput.verticalPulse, 0);
            }
        }
        EXPECT_EQ(decideRepeats, c.decideRepeats) << "frame factor " << c.frameFactor;
        EXPECT_EQ(directionPulses, c.directionPulses) << "frame factor " << c.frameFactor;
        PushKey(SDL_SCANCODE_Z, false);
        PushKey(SDL_SCANCODE_UP, false);
        // After the release both the hold count and the repeat flag are 0, so the next case starts
        // from a fresh press.
        Poll();
        EXPECT_EQ(GameInput.decideHoldCount, 0);
        EXPECT_EQ(GameInput.decideRepeat, 0);
    }
}

TEST_F(GameInputTest, SwitchedOffKeysAndKindsStillTakeAutomaticInput) {
    // The keyboard device tells Enter from numpad Enter (the key state does not).
    EnableDirectInput();
    StartActive();
    Game_Input &in = GameInput;
    // Switching a key off blanks it in the keyboard table. rawKeyboard still shows the device
    // state.
    in.keyEnabled[DIK_RETURN] = 0;
    PushKey(SDL_SCANCODE_RETURN, true);
    Poll();
    EXPECT_EQ(in.keyboard[DIK_RETURN], 0);
    EXPECT_EQ(in.rawKeyboard[DIK_RETURN], 1);
    EXPECT_EQ(in.rawKeyboard[DIK_NUMPADENTER], 0);
    EXPECT_EQ(in.decide, 0);
    // Requests in autoInput bypass the key switch. The requested Enter gives decide and sets
    // autoEnter.
    in.autoInput.keys[DIK_RETURN] = 1;
    Poll();
    EXPECT_EQ(in.decide, 1);
    EXPECT_EQ(in.autoEnter, 1);
    Poll(); // automatic input lasts one poll
    EXPECT_EQ(in.decide, 0);
    EXPECT_EQ(in.autoEnter, 0);
    // Enter is released here, so the key reads below come only from Z and up.
    PushKey(SDL_SCANCODE_RETURN, false);

    // Switching off a whole kind blocks its keys too. The automatic requests for that kind still
    // pass.
    in.kindEnabled[kInputDecide] = 0;
    in.kindEnabled[kInputUp] = 0;
    PushKey(SDL_SCANCODE_Z, true);
    PushKey(SDL_SCANCODE_UP, true);
    Poll();
    EXPECT_EQ(in.decide, 0);
    EXPECT_EQ(in.up, 0);
    EXPECT_EQ(in.keyboard[DIK_Z], 1); // the key itself still reads as down
    in.autoInput.decide = 1;
    in.autoInput.up = 1;
    Poll();
    EXPECT_EQ(in.decide, 1);
    EXPECT_EQ(in.decidePressed, 1);
    EXPECT_EQ(in.up, 1);
    Poll();
    EXPECT_EQ(in.decide, 0);
    EXPECT_EQ(in.up, 0);

    // Reset switches everything on again and clears the requests.
    in.autoInput.cancel = 1;
    in.Reset();
    EXPECT_EQ(in.kindEnabled[kInputDecide], 1);
    EXPECT_EQ(in.keyEnabled[DIK_RETURN], 1);
    EXPECT_EQ(in.autoInput.cancel, 0);
    EXPECT_EQ(in.povRaw, -1);
    // Z and up are still physically held, so with everything switched on again they read as decide
    // and up at once.
    Poll();
    EXPECT_EQ(in.decide, 1);
    EXPECT_EQ(in.up, 1);
}

// At PixelScale 2 the client point (300,200) becomes game point (150,100). rawMouseX keeps the
// unscaled 300.
TEST_F(GameInputTest, AnInactiveWindowReadsNoKeysAndKeepsTheMousePosition) {
    StartActive();
    PixelScale = 2;
    Game_Input &in = GameInput;
    ASSERT_EQ(SetMouseClientPosition(300, 200), 0);
    Poll();
    EXPECT_EQ(in.mouseX, 150);
    EXPECT_EQ(in.mouseY, 100);
    EXPECT_EQ(in.rawMouseX, 300);

    // While inactive, the filtered keyboard table stays all zero even though the keys are down.
    // The mouse keeps its last game position and reports no movement.
    SetActive(false);
    for (SDL_Scancode key : {SDL_SCANCODE_Z, SDL_SCANCODE_UP, SDL_SCANCODE_F5, SDL_SCANCODE_LCTRL, SDL_SCANCODE_LGUI}) {
        PushKey(key, true);
    }
    PushButton(SDL_BUTTON_LEFT, true);
    SetMouseClientPosition(20, 40);
    Poll();
    for (uint8_t key : in.keyboard) {
        ASSERT_EQ(key, 0);
    }
    EXPECT_EQ(in.rawKeyboard[DIK_Z], 1);
    EXPECT_EQ(in.decide | in.up | in.ctrl | in.functionKeys[3] | in.mouseLeft, 0);
    EXPECT_EQ(in.windowsKey, 1); // read from the raw table
    EXPECT_EQ(in.mouseX, 150);
    EXPECT_EQ(in.mouseY, 100);
    EXPECT_EQ(in.mouseDX, 0);
    // A trigger reads -1 in this state. It also reads -1 with the pad kind off and with
    // triggerMode 0.
    EXPECT_EQ(in.leftTrigger, -1);

    // The keys still held now arrive as new presses. The mouse jumps to (20,40)/2 = (10,20), and
    // the deltas are taken from the kept (150,100): -140 and -80.
    SetActive(true);
    Poll();
    EXPECT_EQ(in.decide, 1);
    EXPECT_EQ(in.decidePressed, 1);
    EXPECT_EQ(in.mouseX, 10);
    EXPECT_EQ(in.mouseDX, -140);
    EXPECT_EQ(in.mouseDY, -80);
    EXPECT_EQ(in.mouseLeft, 1);
    // f10Released is set only in the poll after F10 goes up, and lasts that one poll.
    PushKey(SDL_SCANCODE_F10, true);
    Poll();
    EXPECT_EQ(in.f10Released, 0);
    PushKey(SDL_SCANCODE_F10, false);
    Poll();
    EXPECT_EQ(in.f10Released, 1);
    Poll();
    EXPECT_EQ(in.f10Released, 0);
}

TEST_F(GameInputTest, MousePositionsAreClampedAndScaledAndPressesMustStartInside) {
    StartActive();
    PixelScale = 2;
    Game_Input &in = GameInput;
    // A requested position overrides the cursor. The raw values keep it as given, while the game
    // position is clamped: 700 to 320 and -5 to 0.
    in.autoInput.mouseX = 700;
    in.autoInput.mouseY = -5;
    Poll();
    EXPECT_EQ(in.rawMouseX, 700);
    EXPECT_EQ(in.rawMouseY, -5);
    EXPECT_EQ(in.mouseX, 320);
    EXPECT_EQ(in.mouseY, 0);

    // A press outside the screen does not count; a drag from inside keeps its button.
    PushButton(SDL_BUTTON_LEFT, true);
    // The request is set again because automatic input lasts one poll. The left press therefore
    // begins outside and is ignored.
    in.autoInput.mouseX = 700;
    Poll();
    EXPECT_EQ(in.mouseLeft, 0);
    PushButton(SDL_BUTTON_LEFT, false);
    // Back inside the screen, so the right press that follows counts.
    SetMouseClientPosition(100, 100);
    Poll();
    PushButton(SDL_BUTTON_RIGHT, true);
    Poll();
    EXPECT_EQ(in.mouseRight, 1);
    EXPECT_EQ(in.mouseRightPressed, 1);
    // A drag from inside to outside keeps the button held, and the position is clamped to the
    // corner (320,240).
    in.autoInput.mouseX = 700;
    in.autoInput.mouseY = 900;
    Poll();
    EXPECT_EQ(in.mouseRight, 1);
    EXPECT_EQ(in.mouseRightPressed, 0);
    EXPECT_EQ(in.mouseX, 320);
    EXPECT_EQ(in.mouseY, 240);

    // With the mouse switched off only requested coordinates change.
    in.kindEnabled[kInputMouse] = 0;
    in.autoInput.mouseX = 40;
    Poll();
    EXPECT_EQ(in.mouseRight, 0);
    EXPECT_EQ(in.mouseX, 20);
    EXPECT_EQ(in.mouseDX, -300);
    EXPECT_EQ(in.mouseY, 240);
    EXPECT_EQ(in.mouseDY, 0);
    // An automatic middle press still counts with the mouse kind off.
    in.autoInput.mouseMiddle = 1;
    Poll();
    EXPECT_EQ(in.mouseMiddle, 1);
    EXPECT_EQ(in.mouseMiddlePressed, 1);
    EXPECT_EQ(in.mouseDX, 0);
}

// The wheel counts from the second poll of an active window on, with the
// wheel read from the window's messages or from the mouse device: what was
// turned while the window was inactive, or in the poll that activated it, is
// dropped.
TEST_F(GameInputTest, AWheelTurnThatActivatesTheWindowIsNotReported) {
    // Pushes a wheel event for the main window. The precise value and the notch count agree.
    const auto turnWheel = [](int notches) {
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = input_test::MainWindowId();
        event.wheel.preciseY = static_cast<float>(notches);
        event.wheel.y = notches;
        SDL_PushEvent(&event);
    };
    for (bool device : {false, true}) {
        const char *mode = device ? "device" : "window";
        ASSERT_NO_FATAL_FAILURE(StartReadingFrom(device));
        Game_Input &in = GameInput;
        // The turn of 5 is made while inactive and must never appear.
        SetActive(false);
        turnWheel(5);
        Poll();
        SetActive(true);
        // A turn of 2 is pushed before every poll. Polls 0 and 1 report nothing; polls 2 and 3
        // report 2 each.
        const int expected[] = {0, 0, 2, 2};
        for (int poll = 0; poll < 4; ++poll) {
            turnWheel(2);
            Poll();
            EXPECT_EQ(in.wheel, expected[poll]) << mode << " poll " << poll;
        }
        // With no turn, the wheel reads 0: it is not carried over from earlier polls.
        Poll();
        EXPECT_EQ(in.wheel, 0) << mode;
        SetActive(false);
        // An automatic wheel value is reported even while the window is inactive, and only for one
        // poll.
        in.autoInput.wheel = 1;
        in.autoInput.wheelValue = -3;
        Poll();
        EXPECT_EQ(in.wheel, -3) << mode;
        Poll();
        EXPECT_EQ(in.wheel, 0) << mode;
        EndLibrary();
    }
}

TEST_F(GameInputTest, TheCursorHidesOverTheGameScreenWhenTheSettingAllows) {
    StartActive();
    Game_Input &in = GameInput;
    settings_.mouseCursorShown = 1;
    // The cursor starts visible, so each later poll decides whether it is wanted.
    SetMouseCursorVisible(1);
    // The y request is repeated before each poll because it lasts only one poll.
    in.autoInput.mouseY = 50;
    Poll();
    EXPECT_EQ(IsMouseCursorWanted(), 1); // the setting keeps the cursor

    settings_.mouseCursorShown = 0;
    in.autoInput.mouseY = 50;
    Poll();
    EXPECT_EQ(IsMouseCursorWanted(), 0);
    in.autoInput.mouseY = -20; // over the title bar
    Poll();
    EXPECT_EQ(IsMouseCursorWanted(), 1);
    // y 0 is the top row of the game screen, so the cursor hides again.
    in.autoInput.mouseY = 0;
    Poll();
    EXPECT_EQ(IsMouseCursorWanted(), 0);
    // An inactive window always wants the cursor, whatever its position.
    SetActive(false);
    Poll();
    EXPECT_EQ(IsMouseCursorWanted(), 1);
}

TEST_F(GameInputTest, AnXInputPadGivesButtonsTriggersSticksAndTheCrossKey) {
    StartActive();
    const int id = Attach(Xbox360());
    Game_Input &in = GameInput;
    Poll();
    // Each row pairs a pad button with the Game_Input member it drives and its bit in padBits: A
    // with decide at 0x10, B with cancel at 0x20, X with sub at 0x40.
    const struct {
        int button;
        uint8_t Game_Input::*flag;
        uint32_t bit;
    } buttons[] = {
        {kPadButtonA, &Game_Input::decide, 0x10},
        {kPadButtonB, &Game_Input::cancel, 0x20},
        {kPadButtonX, &Game_Input::sub, 0x40},
    };
    for (const auto &b : buttons) {
        SetPlatformVirtualPadButton(id, b.button, true);
        Poll();
        EXPECT_EQ(in.*b.flag, 1) << b.button;
        EXPECT_NE(in.padBits & b.bit, 0u) << b.button;
        SetPlatformVirtualPadButton(id, b.button, false);
        Poll();
        EXPECT_EQ(in.*b.flag, 0) << b.button;
    }

    // The left trigger is the extra button; a light touch is not a press.
    SetPlatformVirtualPadAxis(id, kPadAxisLeftTrigger, 600);
    Poll();
    EXPECT_EQ(in.padBits & 0x4000, 0u);
    EXPECT_EQ(in.extra, 0);
    // Full triggers set 0x4000 for the left and 0x8000 for the right, and scale to 1000.
    SetPlatformVirtualPadAxis(id, kPadAxisLeftTrigger, 32767);
    SetPlatformVirtualPadAxis(id, kPadAxisRightTrigger, 32767);
    Poll();
    EXPECT_EQ(in.padBits & 0xC000, 0xC000u);
    EXPECT_EQ(in.extra, 1);
    EXPECT_EQ(in.extraPressed, 1);
    EXPECT_EQ(in.leftTrigger, 1000);
    EXPECT_EQ(in.rightTrigger, 1000);
    SetPlatformVirtualPadAxis(id, kPadAxisLeftTrigger, 0);
    SetPlatformVirtualPadAxis(id, kPadAxisRightTrigger, 0);

    // The left stick gives directions while its switch is on.
    SetPlatformVirtualPadAxis(id, kPadAxisLeftX, 32767);
    SetPlatformVirtualPadAxis(id, kPadAxisRightY, -32768);
    Poll();
    EXPECT_EQ(in.leftStickX, 1000);
    EXPECT_EQ(in.rightStickY, -1000);
    EXPECT_EQ(in.right, 1);
    EXPECT_EQ(in.direction8, 6);
    // directionInput[1] switches the stick's directions off. The stick values are still read.
    settings_.directionInput[1] = 0;
    Poll();
    EXPECT_EQ(in.right, 0);
    settings_.directionInput[1] = 1;
    SetPlatformVirtualPadAxis(id, kPadAxisLeftX, 0);
    // A left stick Y of -32768 gives up.
    SetPlatformVirtualPadAxis(id, kPadAxisLeftY, -32768);
    Poll();
    EXPECT_EQ(in.up, 1);
    EXPECT_EQ(in.right, 0);
    SetPlatformVirtualPadAxis(id, kPadAxisLeftY, 0);

    // The cross key comes through the hat value.
    SetPlatformVirtualPadButton(id, kPadButtonDpadUp, true);
    Poll();
    EXPECT_EQ(in.povRaw, 0);
    EXPECT_EQ(in.up, 1);
    SetPlatformVirtualPadButton(id, kPadButtonDpadRight, true);
    Poll();
    EXPECT_EQ(in.povRaw, 4500);
    EXPECT_EQ(in.pov4Way, 9000);
    EXPECT_EQ(in.direction8, 9);

    // With the pads switched off nothing of the pad is read.
    SetPlatformVirtualPadButton(id, kPadButtonA, true);
    // Button A is held while the pad kind goes off. Every pad field reads as absent: padBits 0,
    // povRaw -1 and triggers -1.
    in.kindEnabled[kInputPad] = 0;
    Poll();
    EXPECT_EQ(in.padBits, 0u);
    EXPECT_EQ(in.decide, 0);
    EXPECT_EQ(in.direction8, 0);
    EXPECT_EQ(in.povRaw, -1);
    EXPECT_EQ(in.leftTrigger, -1);
    in.kindEnabled[kInputPad] = 1;
    SetPlatformVirtualPadButton(id, kPadButtonDpadUp, false);
    SetPlatformVirtualPadButton(id, kPadButtonDpadRight, false);

    // A configured button: B becomes decide, and cancel takes A.
    SetKeyConfig(302, 0, false);
    Poll();
    EXPECT_EQ(in.decide, 0);
    EXPECT_EQ(in.cancel, 1);
    SetPlatformVirtualPadButton(id, kPadButtonB, true);
    Poll();
    EXPECT_EQ(in.decide, 1);
}

// pov4Way keeps one axis of a diagonal, chosen by what was read before. The same hat value can
// therefore give different four-way values, as the two up-right rows show. The centred hat gives
// povRaw -1 but pov4Way 0.
TEST_F(GameInputTest, TheHatSwitchTurnsOnDiagonalsAndIsIgnoredWhileStuckAtTheStart) {
    StartActive();
    const int id = Attach(Joystick());
    Game_Input &in = GameInput;
    const struct {
        uint8_t hat;
        int32_t pov, pov4Way;
        int direction8;
    } steps[] = {
        {SDL_HAT_UP, 0, 0, 8},
        {SDL_HAT_UP | SDL_HAT_RIGHT, 4500, 9000, 9}, // from up, the diagonal turns right
        {SDL_HAT_RIGHT, 9000, 9000, 6},
        {SDL_HAT_UP | SDL_HAT_RIGHT, 4500, 0, 9}, // from right, it turns up
        {SDL_HAT_DOWN | SDL_HAT_RIGHT, 13500, 18000, 3},
        {SDL_HAT_DOWN, 18000, 18000, 2},
        {SDL_HAT_DOWN | SDL_HAT_RIGHT, 13500, 9000, 3},
        {SDL_HAT_DOWN | SDL_HAT_LEFT, 22500, 27000, 1},
        {SDL_HAT_LEFT, 27000, 27000, 4},
        {SDL_HAT_LEFT | SDL_HAT_UP, 31500, 0, 7},
        {SDL_HAT_CENTERED, -1, 0, 0},
    };
    for (const auto &s : steps) {
        SetPlatformVirtualPadHat(id, 0, s.hat);
        Poll();
        EXPECT_EQ(in.povRaw, s.pov) << int(s.hat);
        EXPECT_EQ(in.pov4Way, s.pov4Way) << int(s.hat);
        EXPECT_EQ(in.direction8, s.direction8) << int(s.hat);
    }
    // directionInput[0] switches the hat's directions off. povRaw is still read.
    settings_.directionInput[0] = 0;
    SetPlatformVirtualPadHat(id, 0, SDL_HAT_DOWN);
    Poll();
    EXPECT_EQ(in.povRaw, 18000);
    EXPECT_EQ(in.down, 0);
    settings_.directionInput[0] = 1;

    // Off-centre when the frame loop starts: ignored until it reads centred once.
    SetPlatformVirtualPadHat(id, 0, SDL_HAT_UP);
    ++input_test::clockMs;
    in.ProbePads();
    EXPECT_EQ(in.povUsable, 0);
    Poll();
    EXPECT_EQ(in.up, 0);
    SetPlatformVirtualPadHat(id, 0, SDL_HAT_CENTERED);
    Poll();
    EXPECT_EQ(in.povUsable, 1);
    SetPlatformVirtualPadHat(id, 0, SDL_HAT_UP);
    Poll();
    EXPECT_EQ(in.up, 1);
}

TEST_F(GameInputTest, OtherPadsGiveTriggersFromTheirButtonsAndAxesByTheTriggerMode) {
    StartActive();
    const int id = Attach(Joystick());
    Game_Input &in = GameInput;
    // This generic joystick has no known type, so the trigger mode decides which axes and buttons
    // feed the triggers and the right stick.
    ASSERT_EQ(GetPadType(), kPadTypeUnknown);
    SetPlatformVirtualPadAxis(id, 2, 32767);  // Z
    SetPlatformVirtualPadAxis(id, 3, 0);      // Rx
    SetPlatformVirtualPadAxis(id, 4, -32768); // Ry
    SetPlatformVirtualPadAxis(id, 5, -32768); // Rz
    Poll();
    EXPECT_EQ(in.rightStickX, 1000); // Z
    EXPECT_EQ(in.rightStickY, -1000);
    EXPECT_EQ(in.leftTrigger, 0);
    EXPECT_EQ(in.rightTrigger, 0);
    // Buttons 6 and 7 give the trigger values while the trigger axes stay where they are.
    SetPlatformVirtualPadButton(id, 6, true);
    SetPlatformVirtualPadButton(id, 7, true);
    Poll();
    EXPECT_EQ(in.leftTrigger, 1000); // down with the axis at rest
    EXPECT_EQ(in.rightTrigger, -1000);
    EXPECT_EQ(in.axisZ, 1000);
    EXPECT_EQ(in.rawRy, -1000);

    // triggerMode 0 drops the trigger readings to -1 and takes the right stick X from Rx instead
    // of Z.
    settings_.triggerMode = 0;
    Poll();
    EXPECT_EQ(in.leftTrigger, -1);
    EXPECT_EQ(in.rightTrigger, -1);
    EXPECT_EQ(in.rightStickX, 0); // Rx
    EXPECT_EQ(in.rightStickY, -1000);
}

// Each Poll records one frame into GameReplay. 500 frames of one input close two runs of 240 after
// the seed entry. The remaining 20 stay open in currentByte and runCount.
TEST_F(GameInputTest, FiveHundredPollsOfOneHeldInputRecordAsTwoFullRunsAndAnOpenOne) {
    StartActive();
    PushKey(SDL_SCANCODE_Z, true);
    PushKey(SDL_SCANCODE_LEFT, true);
    for (int poll = 0; poll < 500; ++poll) {
        Poll();
    }
    const int held = 0x10 | 0x04; // decide and left
    EXPECT_EQ(GameReplay.kinds, (std::vector<uint8_t>{kReplaySeedRecord, 240, 240}));
    EXPECT_EQ(GameReplay.values[1], held);
    EXPECT_EQ(GameReplay.values[2], held);
    EXPECT_EQ(GameReplay.currentByte, held);
    EXPECT_EQ(GameReplay.runCount, 20);
}

// A small game driven by the game input: a position moved by the directions
// and a value mixed from the random generator on every decide press.
struct ToyGame {
    int x = 0, y = 0;
    uint32_t mix = 0;
    int cancels = 0;

    // Position moves one step per poll for each held direction. mix draws from GameRandom only on
    // a decide press, so a replay matches only if both the presses and the generator state are
    // reproduced.
    void Update(const Game_Input &in) {
        x += in.right - in.left;
        y += in.down - in.up;
        if (in.decidePressed != 0) {
            mix = mix * 31 + GameRandom(0, 0);
        }
        cancels += in.cancelPressed;
    }
    // The defaulted comparison checks every field, so a replay must match position, mix and cancel
    // count together.
    bool operator==(const ToyGame &) const = default;
};

TEST_F(GameInputTest, ARecordedRunPlaysBackToTheSameGameState) {
    StartActive();
    ErrorBoxRecorder boxes;
    // Seeding before PrepareReplayForRestart puts 4321 in the new record's seed entry.
    GameRandom(2, 4321);
    PrepareReplayForRestart();
    const struct {
        int frame;
        SDL_Scancode key;
        bool down;
    } script[] = {
        {0, SDL_SCANCODE_RIGHT, true},   {5, SDL_SCANCODE_Z, true},    {6, SDL_SCANCODE_Z, false},
        {9, SDL_SCANCODE_UP, true},      {12, SDL_SCANCODE_X, true},   {14, SDL_SCANCODE_X, false},
        {20, SDL_SCANCODE_RIGHT, false}, {21, SDL_SCANCODE_Z, true},   {22, SDL_SCANCODE_Z, false},
        {23, SDL_SCANCODE_Z, true},      {300, SDL_SCANCODE_Z, false}, {301, SDL_SCANCODE_UP, false},
    };
    // Runs close at the frame the input changes: the last change (frame 301)
    // closes frames 0..300; what follows stays open and is not played.
    constexpr int kClosedFrames = 301;
    ToyGame game, atEndOfRecord;
    for (int frame = 0; frame < kClosedFrames + 10; ++frame) {
        for (const auto &step : script) {
            if (step.frame == frame) {
                PushKey(step.key, step.down);
            }
        }
        Poll();
        game.Update(GameInput);
        if (frame == kClosedFrames - 1) {
            atEndOfRecord = game;
        }
    }
    // runCount is the length of the open run: frames 301 to 310 are 10 polls.
    EXPECT_EQ(GameReplay.runCount, 10);
    EXPECT_EQ(atEndOfRecord.x, 20);   // right held in frames 0..19
    EXPECT_EQ(atEndOfRecord.y, -292); // up held in frames 9..300
    EXPECT_EQ(atEndOfRecord.cancels, 1);
    EXPECT_NE(atEndOfRecord.mix, 0u);

    // Playback: the restart re-seeds from the record; the devices no longer steer.
    GameRandom(2, 999);
    StartReplayPlayback(GameReplay);
    PrepareReplayForRestart();
    GameInput.Reset();
    // These held keys are what the player presses during playback. Only the recorded input may
    // steer the game.
    PushKey(SDL_SCANCODE_LEFT, true);
    PushKey(SDL_SCANCODE_X, true);
    ToyGame replayed;
    for (int frame = 0; frame < kClosedFrames; ++frame) {
        Poll();
        replayed.Update(GameInput);
    }
    EXPECT_EQ(replayed, atEndOfRecord);
    EXPECT_EQ(GameInput.liveCancel, 1); // the player's cancel still reads, to stop the playback
    EXPECT_EQ(GameReplay.framesPlayed, kClosedFrames);
    EXPECT_TRUE(boxes.ErrorBoxes().empty());

    // Past the record's end: reported once; then polls change nothing.
    Poll();
    EXPECT_EQ(ReplayEnded, 1);
    ASSERT_EQ(boxes.ErrorBoxes().size(), 1u);
    // With the record used up, a further poll must leave the hold count and the live cancel as
    // they were, even though X is released.
    const int holdCount = GameInput.cancelHoldCount;
    const int liveCancel = GameInput.liveCancel;
    PushKey(SDL_SCANCODE_X, false);
    Poll();
    EXPECT_EQ(GameInput.cancelHoldCount, holdCount);
    EXPECT_EQ(GameInput.liveCancel, liveCancel);
    EXPECT_EQ(GameReplay.framesPlayed, kClosedFrames + 1);
    // Ends playback so ReplayPlayback is cleared before TearDown resets the record.
    EndReplayPlayback();
}

TEST_F(GameInputTest, TheErrorBoxPollReportsDecideTheLeftButtonAndTheResetKeys) {
    StartActive();
    // Automatic decide and left click reach the error box poll, just as they reach Poll.
    GameInput.autoInput.decide = 1;
    GameInput.autoInput.mouseLeft = 1;
    PushKey(SDL_SCANCODE_F12, true);
    // Advanced before each error box poll so the devices are read afresh.
    ++input_test::clockMs;
    ErrorBoxInput input = PollInputForErrorBox();
    EXPECT_TRUE(input.decidePressed);
    EXPECT_TRUE(input.decideHeld);
    EXPECT_TRUE(input.leftPressed);
    EXPECT_TRUE(input.leftHeld);
    EXPECT_TRUE(input.f12Held);
    EXPECT_FALSE(input.f11Held);
    ++input_test::clockMs;
    // The automatic requests have lapsed after one poll, while F12 is still physically held.
    input = PollInputForErrorBox();
    EXPECT_FALSE(input.decidePressed);
    EXPECT_FALSE(input.leftHeld);
    EXPECT_TRUE(input.f12Held);
}

} // namespace
