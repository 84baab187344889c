/*
 * Drives the input layer through the InputTest fixture, which feeds it pushed SDL key, button,
 * wheel and touch events while the tests step the fake millisecond clock between reads. Most tests
 * run in the default key-state mode; calling EnableDirectInput before Start selects device mode,
 * and several tests loop over both modes. They check the start and end steps with their log lines,
 * the key table and its range, the once-per-millisecond read rule, and the latching of presses and
 * clicks made between two frame reads. Wheel notches, touch points, the mouse position and the
 * fallback mode are covered too.
 */
#include "rezov/input/input_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "input_fixture.h"
#include "platform/key_codes.h"
#include "platform/sdl_window.h"
#include "rezov/window/window_mode.h"

namespace {

using input_test::clockMs;
using input_test::InputTest;
using input_test::PushButton;
using input_test::PushKey;

TEST_F(InputTest, StartsInDeviceModeAndLogsTheSteps) {
    Start();
    EXPECT_EQ(Input.directInput, kDirectInputCreated);
    EXPECT_EQ(Input.xinputLoaded, 1);
    EXPECT_EQ(Input.keyboardDevice, 1);
    EXPECT_EQ(Input.mouseDevice, 1);
    // 22937 equals 0.35 x 65536 with the fraction dropped, so the integer and the double give the
    // same dead zone.
    EXPECT_EQ(Input.defaultDeadZone, 22937);
    EXPECT_DOUBLE_EQ(Input.defaultDeadZoneValue, 0.35);
    const std::string text = log_.Text();
    for (const char *line :
         {"XInput DLL の読み込み中... 成功\n", "DirectInput関係初期化処理\n", "マウスデバイスの初期化... ",
          "キーボードデバイスの初期化... 初期化成功\n", "ジョイパッドの初期化は正常に終了しました\n",
          "DirectInput 関連の初期化は正常に終了しました\n"}) {
        // Each start step must leave its line somewhere in the captured log; the order of the
        // lines is not checked.
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EndLibrary();
    EXPECT_EQ(Input.started, 0);
    EXPECT_NE(log_.Text().find("DirectInput 関連の終了処理... 完了\n"), std::string::npos);
    // Once the window has gone, a query no longer starts input again.
    EXPECT_EQ(IsKeyDown(DIK_A), 0);
    EXPECT_EQ(Input.started, 0);
}

TEST_F(InputTest, KeyStateModeSetsBothEnterCodesForEitherEnterKey) {
    Start();
    for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}) {
        PushKey(key, true);
        // Advancing the fake clock makes the next query read the key state afresh instead of
        // reusing the last read.
        ++clockMs;
        // In key-state mode either Enter key sets both codes, so a query for one code also sees
        // the other key.
        EXPECT_EQ(IsKeyDown(DIK_RETURN), 1) << SDL_GetScancodeName(key);
        EXPECT_EQ(IsKeyDown(DIK_NUMPADENTER), 1) << SDL_GetScancodeName(key);
        PushKey(key, false);
        ++clockMs;
        EXPECT_EQ(IsKeyDown(DIK_RETURN), 0);
        EXPECT_EQ(IsKeyDown(DIK_NUMPADENTER), 0);
    }
}

TEST_F(InputTest, DeviceModeReportsEachKeyByItsOwnCode) {
    EnableDirectInput();
    Start();
    PushKey(SDL_SCANCODE_KP_ENTER, true);
    // F13 has no entry in the key-state table, but device mode reports it.
    PushKey(SDL_SCANCODE_F13, true);
    ++clockMs;
    EXPECT_EQ(IsKeyDown(DIK_NUMPADENTER), 1);
    EXPECT_EQ(IsKeyDown(DIK_RETURN), 0);
    EXPECT_EQ(IsKeyDown(DIK_F13), 1);
}

TEST_F(InputTest, KeyStateModeSeesOnlyTheKeysOfItsTable) {
    Start();
    PushKey(SDL_SCANCODE_F13, true);
    PushKey(SDL_SCANCODE_Z, true);
    ++clockMs;
    uint8_t states[256];
    ASSERT_EQ(GetAllKeyStates(states), 0);
    EXPECT_EQ(states[DIK_Z], 1);
    EXPECT_EQ(states[DIK_F13], 0);
    // Only Z is down: F13, pressed as well, is outside the key-state table, and the other 255
    // codes all read 0.
    EXPECT_EQ(std::count(states, states + 256, 1), 1);
    EXPECT_EQ(std::count(states, states + 256, 0), 255);
}

TEST_F(InputTest, KeyStateIsReadAtMostOncePerMillisecond) {
    Start();
    ++clockMs;
    EXPECT_EQ(IsKeyDown(DIK_SPACE), 0);
    PushKey(SDL_SCANCODE_SPACE, true);
    EXPECT_EQ(IsKeyDown(DIK_SPACE), 0); // same tick: the last read stands
    ++clockMs;
    EXPECT_EQ(IsKeyDown(DIK_SPACE), 1);
}

TEST_F(InputTest, DeviceModeReadsAgainWithinTheTickWhenTheKeyboardSignals) {
    EnableDirectInput();
    Start();
    ++clockMs;
    EXPECT_EQ(IsKeyDown(DIK_SPACE), 0);
    PushKey(SDL_SCANCODE_SPACE, true);
    // The clock is not stepped: in device mode the key event's arrival alone makes a read within
    // the same millisecond, unlike the key-state mode above.
    RunMessagePump(); // the key event arrives and signals the keyboard
    EXPECT_EQ(IsKeyDown(DIK_SPACE), 1);
}

TEST_F(InputTest, KeyCodesOutsideTheTableAreNeverDown) {
    Start();
    PushKey(SDL_SCANCODE_A, true);
    ++clockMs;
    EXPECT_EQ(IsKeyDown(DIK_A), 1);
    // Valid codes run from 0 to 255; -1 and 256 answer 0 even while A is held.
    EXPECT_EQ(IsKeyDown(-1), 0);
    EXPECT_EQ(IsKeyDown(256), 0);
}

TEST_F(InputTest, AQueryBeforeStartStartsInputAndAnswersZero) {
    // No window: the platform start runs without one.
    EXPECT_EQ(Input.started, 0);
    // The first query starts input itself and still answers 0.
    EXPECT_EQ(IsKeyDown(DIK_A), 0);
    EXPECT_EQ(Input.started, 1);
    EXPECT_EQ(Input.directInput, kDirectInputCreated);
    EXPECT_EQ(TerminateInput(), 0);
    EXPECT_EQ(Input.started, 0);
    // The default dead zone and the switches survive a restart.
    EnableDirectInput();
    // Set between TerminateInput and InitializeInput, so the check below shows that the restart
    // keeps the value.
    Input.defaultDeadZoneValue = 0.5;
    EXPECT_EQ(InitializeInput(), 0);
    EXPECT_DOUBLE_EQ(Input.defaultDeadZoneValue, 0.5);
    EXPECT_EQ(Input.forceDirectInput, 1);
}

TEST_F(InputTest, MouseButtonsFromTheKeyStateIncludeTheXButtons) {
    Start();
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_X2, true);
    PushButton(SDL_BUTTON_MIDDLE, true);
    ++clockMs;
    // Bits are left 1, right 2, middle 4, X1 8 and X2 16; here left, middle and X2 give 21.
    EXPECT_EQ(GetMouseButtonBits(), 1 | 4 | 16);
    PushButton(SDL_BUTTON_MIDDLE, false);
    ++clockMs;
    EXPECT_EQ(GetMouseButtonBits(), 1 | 16);
}

TEST_F(InputTest, DeviceMouseReportsUpToEightButtons) {
    EnableDirectInput();
    Start();
    ASSERT_TRUE(UsesDirectInputMouse());
    PushButton(SDL_BUTTON_RIGHT, true);
    PushButton(SDL_BUTTON_X1, true);
    // SDL button 8 maps to bit 128, which the device mouse reports as its eighth button.
    PushButton(8, true);
    RunMessagePump();
    EXPECT_EQ(GetMouseButtonBits(), 2 | 8 | 128);
}

// A key pressed and released between two frame reads (both events taken by
// one message pump pass) is down in the next GetAllKeyStates only, in both
// keyboard modes. Single-key queries between the reads tell the state now
// and leave the press to the frame read.
TEST_F(InputTest, AKeyTappedBetweenTwoFrameReadsIsDownInTheNextOneOnly) {
    for (bool device : {false, true}) {
        if (device) {
            EnableDirectInput();
        }
        Start();
        // EnableDirectInput is called only on the second pass, so the first pass runs in key-state
        // mode and the second with the keyboard device.
        ASSERT_EQ(Input.keyboardDevice == 1 && Input.forceDirectInput == 1, device); // the keyboard device in use
        uint8_t states[256];
        ++clockMs;
        ASSERT_EQ(GetAllKeyStates(states), 0);
        PushKey(SDL_SCANCODE_SPACE, true);
        // Space down and up and X down all reach the layer in the same pump pass.
        PushKey(SDL_SCANCODE_SPACE, false);
        PushKey(SDL_SCANCODE_X, true);
        Pump();
        // Single-key queries give the current state: Space is already up and X is held.
        EXPECT_EQ(IsKeyDown(DIK_SPACE), 0);
        EXPECT_EQ(IsKeyDown(DIK_X), 1);
        ++clockMs;
        // A fresh read with the clock stepped still shows Space up and leaves the latched press in
        // place.
        EXPECT_EQ(IsKeyDown(DIK_SPACE), 0);
        ++clockMs;
        // The frame read reports the tap as down, beside the held X: exactly two keys.
        ASSERT_EQ(GetAllKeyStates(states), 0);
        EXPECT_EQ(states[DIK_SPACE], 1) << (device ? "device" : "key state");
        EXPECT_EQ(states[DIK_X], 1);
        EXPECT_EQ(std::count(states, states + 256, 1), 2);
        ++clockMs;
        ASSERT_EQ(GetAllKeyStates(states), 0);
        // The frame read that reported the tap has cleared it.
        EXPECT_EQ(states[DIK_SPACE], 0) << (device ? "device" : "key state");
        EXPECT_EQ(states[DIK_X], 1); // held keys follow their state
        PushKey(SDL_SCANCODE_X, false);
        ++clockMs;
        ASSERT_EQ(GetAllKeyStates(states), 0);
        EXPECT_EQ(states[DIK_X], 0);
        // EndLibrary closes each pass so that the next Start begins anew.
        EndLibrary();
    }
}

// A held key's auto-repeat is no new press: a key released after a repeat
// that came since the last frame read is up in the next one, in both modes.
TEST_F(InputTest, AKeyReleasedAfterItsAutoRepeatIsUpInTheNextFrameRead) {
    for (bool device : {false, true}) {
        if (device) {
            EnableDirectInput();
        }
        Start();
        uint8_t states[256];
        PushKey(SDL_SCANCODE_Z, true);
        Pump();
        ++clockMs;
        ASSERT_EQ(GetAllKeyStates(states), 0);
        ASSERT_EQ(states[DIK_Z], 1);
        // The third argument marks this key-down as an auto-repeat.
        PushKey(SDL_SCANCODE_Z, true, true);
        PushKey(SDL_SCANCODE_Z, false);
        Pump();
        ++clockMs;
        ASSERT_EQ(GetAllKeyStates(states), 0);
        // The repeat latches no press, so the release since the last read leaves Z up.
        EXPECT_EQ(states[DIK_Z], 0) << (device ? "device" : "key state");
        EndLibrary();
    }
}

// Likewise a button clicked between two reads of the button bits counts in
// the next read only; the wheel read, which reads the device mouse too, does
// not take it.
TEST_F(InputTest, AButtonClickedBetweenTwoReadsIsDownInTheNextOneOnly) {
    for (bool device : {false, true}) {
        if (device) {
            EnableDirectInput();
        }
        Start();
        ASSERT_EQ(UsesDirectInputMouse(), device);
        ++clockMs;
        EXPECT_EQ(GetMouseButtonBits(), 0);
        PushButton(SDL_BUTTON_LEFT, true);
        PushButton(SDL_BUTTON_LEFT, false);
        PushButton(SDL_BUTTON_X2, true);
        PushButton(SDL_BUTTON_X2, false);
        Pump();
        // Nothing was scrolled, so the wheel read gives 0 notches.
        EXPECT_EQ(GetMouseWheelNotches(), 0);
        ++clockMs;
        // Left and X2 each went down and up within one pump pass, and both show as latched bits.
        EXPECT_EQ(GetMouseButtonBits(), 1 | 16) << (device ? "device" : "key state");
        ++clockMs;
        EXPECT_EQ(GetMouseButtonBits(), 0) << (device ? "device" : "key state");
        EndLibrary();
    }
}

TEST_F(InputTest, WheelNotchesTruncateTowardZeroAndKeepTheRest) {
    Start();
    const struct {
        int32_t accumulator, notches, rest;
    } cases[] = {{250, 2, 10}, {-130, -1, -10}, {119, 0, 119}, {-240, -2, 0}};
    for (const auto &c : cases) {
        MainWindow.run.wheel = c.accumulator;
        EXPECT_EQ(GetMouseWheelNotches(), c.notches) << c.accumulator;
        EXPECT_EQ(MainWindow.run.wheel, c.rest) << c.accumulator;
    }
}

TEST_F(InputTest, WheelEventsBecomeNotchesInBothModes) {
    for (bool device : {false, true}) {
        if (device) {
            EnableDirectInput();
        }
        Start();
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_MOUSEWHEEL;
        // The event is addressed to the main window's SDL id, as a real wheel event over that
        // window would be.
        event.wheel.windowID = input_test::MainWindowId();
        event.wheel.preciseY = 1.0f;
        event.wheel.y = 1;
        for (int notch = 0; notch < 3; ++notch) {
            SDL_PushEvent(&event);
        }
        RunMessagePump();
        // Three one-notch events add up; the read takes all of them, so the next read gives 0.
        EXPECT_EQ(GetMouseWheelNotches(), 3) << (device ? "device" : "window");
        EXPECT_EQ(GetMouseWheelNotches(), 0);
        EndLibrary();
    }
}

TEST_F(InputTest, TouchPointsArriveAsAFrameInScreenCoordinates) {
    Start();
    EXPECT_EQ(GetTouchCount(), 0);
    int32_t width = 0, height = 0;
    // Touch coordinates are fractions of the window's base size: x 0.5 gives width / 2 and y 0.25
    // gives height / 4.
    GetWindowBaseSize(&width, &height);
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_FINGERDOWN;
    event.tfinger.windowID = input_test::MainWindowId();
    event.tfinger.fingerId = 7;
    event.tfinger.x = 0.5f;
    event.tfinger.y = 0.25f;
    SDL_PushEvent(&event);
    event.tfinger.fingerId = 9;
    event.tfinger.x = 0.0f;
    event.tfinger.y = 0.0f;
    SDL_PushEvent(&event);
    RunMessagePump();
    ASSERT_EQ(GetTouchCount(), 2);
    int32_t x = -1, y = -1, id = -1;
    ASSERT_EQ(GetTouchPoint(0, &x, &y, &id), 0);
    // Points keep the order in which their fingers went down, so finger 7 is at index 0.
    EXPECT_EQ(id, 7);
    EXPECT_EQ(x, width / 2);
    EXPECT_EQ(y, height / 4);
    // Null outputs are allowed; here only the id is asked for.
    ASSERT_EQ(GetTouchPoint(1, nullptr, nullptr, &id), 0);
    EXPECT_EQ(id, 9);
    EXPECT_GT(Input.touch.time, 0);

    // An index equal to the count leaves the outs untouched.
    x = y = id = 12345;
    EXPECT_EQ(GetTouchPoint(2, &x, &y, &id), -1);
    // A negative index fails the same way and also leaves the outputs untouched.
    EXPECT_EQ(GetTouchPoint(-1, &x, &y, &id), -1);
    EXPECT_EQ(x, 12345);
    EXPECT_EQ(y, 12345);
    EXPECT_EQ(id, 12345);

    event.type = SDL_FINGERUP;
    event.tfinger.fingerId = 7;
    SDL_PushEvent(&event);
    RunMessagePump();
    // Lifting finger 7 removes it, and finger 9 moves up to index 0.
    ASSERT_EQ(GetTouchCount(), 1);
    GetTouchPoint(0, nullptr, nullptr, &id);
    EXPECT_EQ(id, 9);
}

TEST_F(InputTest, MousePositionRoundTripsThroughScreenCoordinates) {
    Start();
    ASSERT_EQ(SetMouseClientPosition(100, 80), 0);
    int32_t x = -1, y = -1;
    ASSERT_EQ(GetMouseClientPosition(&x, &y), 0);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
}

TEST_F(InputTest, FallbackModeReadsTheKeyStateAndLogsItsPadCount) {
    // A device layer that failed to start leaves the no-device switch set; it
    // outlives the record's clearing, and the game's wish for the devices.
    Input.noDirectInput = 1;
    Input.forceDirectInput = 1;
    Start();
    // noDirectInput wins over forceDirectInput: input starts in fallback mode without the device
    // mouse.
    EXPECT_EQ(Input.directInput, kDirectInputFallback);
    EXPECT_FALSE(UsesDirectInputMouse());
    PushKey(SDL_SCANCODE_RETURN, true);
    ++clockMs;
    EXPECT_EQ(IsKeyDown(DIK_NUMPADENTER), 1); // the key state, though DirectInput was wished
    const std::string text = log_.Text();
    EXPECT_NE(text.find("パッドの数は 0 個です\n"), std::string::npos);
    EXPECT_NE(text.find("入力関連の初期化をしました\n"), std::string::npos);
    EndLibrary();
    // Ending in fallback mode logs its own end line, different from the device-mode line checked
    // in the first test.
    EXPECT_NE(log_.Text().find("入力関連の終了処理... 完了\n"), std::string::npos);
}

} // namespace
