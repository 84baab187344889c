// Key input, automatic input and input control, run through the interpreter
// against the real game input poll (keys and buttons as SDL events on a
// headless layer).
#include <gtest/gtest.h>

#include <algorithm>

#include "game/catalogue/game_language.h"
#include "game/data/database.h"
#include "game/data/system_state.h"
#include "game/data/variable_context.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/scene/player_services.h"
#include "game/shell/error_box.h"
#include "game/shell/game_input.h"
#include "game/shell/game_replay.h"
#include "game/shell/game_runtime.h"
#include "game/shell/runtime_values.h"
#include "interpreter_fixture.h"
#include "rezov/input/input_fixture.h"
#include "support/error_box_recorder.h"
#include "support/neutral_services.h"

namespace {

using input_test::PushKey;

constexpr int32_t kTarget = 2000000; // normal variable 0
// Sentinel that Begin writes into the target after starting the interpreter, so a command that
// stores nothing leaves 77 visible.
constexpr int32_t kUnset = 77;

// Flags of the key-input command.
constexpr int32_t kDecide = 0x10;
constexpr int32_t kCancel = 0x20;
// With this flag the command waits across frames (interpreter.waitKey stays true) until a
// qualifying input arrives, instead of storing at once.
constexpr int32_t kWaitForKey = 0x80;
// With this flag the command's operand names the one key code accepted; any other input gives 0,
// as the cases below show.
constexpr int32_t kWanted = 0x1000;
// Puts the device number in bits 8 and up of the flags, leaving the low bits for the item or
// direction selector, so Device(1) | kWanted is 0x1100.
constexpr int32_t Device(int32_t device) {
    return device << 8;
}

// Each test drives a one-command or few-command common event through the real poll, then reads the
// target variable and the interpreter's waitKey flag.
class InputCommands : public input_test::InputTest {
protected:
    // The system-state fields are copied before they are overwritten, so TearDown can put back
    // whatever state the other suites expect.
    void SetUp() override {
        InputTest::SetUp();
        GameLanguage = kGameLanguageJapanese;
        SceneIndex = 1;
        FrameFactor = 1;
        PixelScale = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        GameRuntime.interpreterStepCount = 0;
        GameRuntime.reservedCommonEvent = -1;
        SystemDatabase.SetTypeCount(24);
        SystemDatabase.SetDataCount(14, 100);
        ResizeCommonEventList(5);
        GlobalVariables.Reset();
        InstallEventInterpreter();
        // The player's own services: pads and keys come from the real input layer.
        InstallPlayerServices();
        saved_ = static_cast<const SystemStateFields &>(GlobalSystemState);
        GlobalSystemState.keyRepeat = {16, 5};
        GlobalSystemState.keySlots = {144, 145, 146, 0x10, 0x20, 0x40};
        GlobalSystemState.fiveValues = {};
        GlobalSystemState.stringInputState = 0;
        // A fresh Game_Input drops held keys, enables and automatic input left by an earlier test.
        GameInput = Game_Input();
        ReplayPlayback = 0;
        Start();
        Pump();
        MainWindow.settings.runInBackground = 1;
        MainWindow.run.active = 1;
    }
    void TearDown() override {
        // The main interpreter is reset before the saved system-state fields are assigned back
        // over it.
        GlobalSystemState.mainInterpreter.reset();
        static_cast<SystemStateFields &>(GlobalSystemState) = saved_;
        ExecutingInterpreter = nullptr;
        SceneIndex = 0;
        PixelScale = 1;
        SystemDatabase.SetTypeCount(0);
        ResizeCommonEventList(0);
        GlobalVariables.Reset();
        GameInput = Game_Input();
        Input.touch = TouchFrame{};
        GameLanguage = savedLanguage_;
        SetProcessingLocationSource(nullptr);
        InstallNeutralServices();
        InputTest::TearDown();
        MainWindow.run = MainWindowRuntime{};
    }

    // Common event 1 holds the command lines; starting the interpreter and then writing kUnset
    // means the first Frame runs the commands against a known target value.
    void Begin(std::vector<std::vector<int32_t>> lines) {
        CommonEvents[1].commands = List(std::move(lines));
        interpreter.Start(&CommonEvents[1].commands, -1, 1);
        GlobalVariables.SetNumber(kTarget, kUnset);
    }
    // One frame: the poll, then the interpreter's pass.
    void Frame() {
        // The input clock advances 1 ms per frame, so held keys and repeats age one poll at a
        // time.
        ++input_test::clockMs;
        GameInput.Poll();
        // Clearing the step count gives each pass the same starting budget, as SetUp does before
        // the first frame.
        GameRuntime.interpreterStepCount = 0;
        interpreter.Run();
    }
    // Runs one key-input command on the current game input, without a poll.
    int32_t ReadNow(int32_t flags, int32_t operand = 0) {
        Begin({{123, kTarget, flags, operand}});
        CmdKeyInput(interpreter, CommonEvents[1].commands[0]);
        return GlobalVariables.GetNumber(kTarget);
    }
    static int32_t Target() { return GlobalVariables.GetNumber(kTarget); }

    EventInterpreter interpreter;
    ErrorBoxRecorder recorder;

private:
    SystemStateFields saved_;
    // This initializer runs when the fixture is constructed, before SetUp switches GameLanguage,
    // so it keeps the outer value.
    int32_t savedLanguage_ = GameLanguage;
};

TEST_F(InputCommands, WithoutTheWaitFlagTheValueIsStoredAtOnceZeroIncluded) {
    const struct {
        std::vector<SDL_Scancode> held;
        int32_t flags;
        int32_t operand;
        int32_t expected;
    } cases[] = {
        {{}, kDecide | 2, 0, 0},
        {{SDL_SCANCODE_Z}, kDecide, 0, 10},
        {{SDL_SCANCODE_X}, kDecide | kCancel, 0, 11}, // decide accepted but not pressed
        {{SDL_SCANCODE_LSHIFT}, 0x40, 0, 12},
        {{SDL_SCANCODE_UP, SDL_SCANCODE_RIGHT}, 2, 0, 9},
        {{SDL_SCANCODE_DOWN}, 4, 0, 2},
        {{SDL_SCANCODE_DOWN}, 3, 0, 0},
        {{SDL_SCANCODE_LEFT}, 8, 0, 4},
        {{SDL_SCANCODE_A}, Device(1), 0, 130},
        // Enter and Space are never any key, but can be asked for.
        {{SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE}, Device(1), 0, 0},
        {{SDL_SCANCODE_RETURN}, Device(1) | kWanted, 128, 128},
        {{SDL_SCANCODE_A}, Device(1) | kWanted, 131, 0},
        {{SDL_SCANCODE_Z}, Device(7) | kDecide, 0, 0},
    };
    // Each case presses its keys, runs one frame for the poll and the command, then releases and
    // runs another frame, so the next case starts with every key up.
    for (const auto &c : cases) {
        for (SDL_Scancode key : c.held) {
            PushKey(key, true);
        }
        Begin({{123, kTarget, c.flags, c.operand}});
        Frame();
        // The flags are printed in hex so a failing case can be matched to its row.
        EXPECT_EQ(Target(), c.expected) << std::hex << c.flags;
        EXPECT_FALSE(interpreter.waitKey);
        for (SDL_Scancode key : c.held) {
            PushKey(key, false);
        }
        Frame();
    }
}

TEST_F(InputCommands, PadAxesHatAndTouchValues) {
    GameInput.leftStickX = 300;
    GameInput.leftStickY = -400;
    GameInput.rightStickX = 0;
    GameInput.rightStickY = 1000;
    GameInput.leftTrigger = 250;
    GameInput.rawRz = -7;
    // Each pair is an item number under device 4 and its expected reading from the stick, trigger
    // and rz fields set just above.
    const std::pair<int32_t, int32_t> axes[] = {{1, -400}, {2, 300}, {3, 3068}, {4, 500}, {7, 900},
                                                {8, 1000}, {9, 250}, {14, -7},  {15, 0}};
    for (const auto &[item, expected] : axes) {
        EXPECT_EQ(ReadNow(Device(4) | item), expected) << "axis item " << item;
    }

    const struct {
        int32_t hat, fourWay;
        std::array<int32_t, 9> items; // items 0..8
    } hats[] = {
        {-1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},        {0, 0, {0, 8, 8, 8, 0, 0, 0, 8, 0}},
        {4500, 0, {0, 8, 9, 8, 0, 0, 6, 8, 6}},      {22500, 18000, {0, 2, 1, 0, 2, 4, 0, 2, 4}},
        {31500, 27000, {0, 4, 7, 8, 0, 4, 0, 8, 4}}, {12000, 9000, {0, 6, 0, 0, 0, 0, 6, 0, 6}},
    };
    // Direction results follow a numeric-keypad layout, as the expected rows show: 8 up, 2 down, 4
    // left, 6 right, 9 up-right. A hat of -1 gives 0 for every item.
    for (const auto &h : hats) {
        GameInput.povRaw = h.hat;
        GameInput.pov4Way = h.fourWay;
        for (int32_t item = 0; item < 9; ++item) {
            EXPECT_EQ(ReadNow(Device(5) | item), h.items[static_cast<size_t>(item)])
                << "hat " << h.hat << " item " << item;
        }
    }

    // With a pixel scale of 2 the 640-pixel screen is 320 game pixels wide, so the touch x of 700
    // halves to 350 and clamps to 320.
    PixelScale = 2;
    Input.touch.pointCount = 1;
    Input.touch.points[0] = TouchPoint{0, -3, 700, -5};
    EXPECT_EQ(ReadNow(Device(6) | 1, 0), 320); // 350 clamped to the game width
    EXPECT_EQ(ReadNow(Device(6) | 2, 0), 0);
    EXPECT_EQ(ReadNow(Device(6) | 3, 0), 3);
    EXPECT_EQ(ReadNow(Device(6) | 4, 0), -1);
    // The operand selects the touch point; only point 0 exists, so index 1 and index -1 both read
    // -1.
    EXPECT_EQ(ReadNow(Device(6) | 1, 1), -1); // no second point
    EXPECT_EQ(ReadNow(Device(6) | 1, -1), -1);
}

TEST_F(InputCommands, AKeyHeldBeforeAKeyboardWaitMustBePressedAgain) {
    PushKey(SDL_SCANCODE_A, true);
    Frame();
    Begin({{123, kTarget, kWaitForKey | Device(1)}});
    // A is still held from the frame before the wait began, so three more polls of the same hold
    // never end it.
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        EXPECT_TRUE(interpreter.waitKey);
        EXPECT_EQ(Target(), kUnset);
    }
    PushKey(SDL_SCANCODE_A, false);
    Frame();
    EXPECT_TRUE(interpreter.waitKey);
    PushKey(SDL_SCANCODE_RETURN, true); // never any key
    Frame();
    EXPECT_TRUE(interpreter.waitKey);
    PushKey(SDL_SCANCODE_A, true);
    Frame();
    EXPECT_FALSE(interpreter.waitKey);
    EXPECT_EQ(Target(), 130);

    // A wanted key ends the wait while it is merely held.
    Begin({{123, kTarget, kWaitForKey | Device(1) | kWanted, 130}});
    Frame();
    EXPECT_FALSE(interpreter.waitKey);
    EXPECT_EQ(Target(), 130);
    Begin({{123, kTarget, kWaitForKey | Device(1) | kWanted, 128}});
    Frame();
    EXPECT_FALSE(interpreter.waitKey);
    EXPECT_EQ(Target(), 128);
}

TEST_F(InputCommands, DecideRepeatHoldsBackRepeatingDirectionsUntilItsOwnPulse) {
    const struct {
        int32_t decideRepeat;
        int32_t item;
        int frames; // frames of the wait, the first included
        int32_t expected;
    } cases[] = {
        // Decide held under decide repeat: the 4-way pulse of the new Up press
        // does not count; the decide repeat at the 16th poll of the hold does.
        {1, 1, 15, 10},
        // A new press of Up still counts.
        {1, 3, 1, 8},
        // Without decide repeat the direction pulse ends the wait at once.
        {0, 1, 1, 8},
    };
    for (const auto &c : cases) {
        // Slot 3 of fiveValues switches decide repeat on or off for this case.
        GlobalSystemState.fiveValues[3] = c.decideRepeat;
        PushKey(SDL_SCANCODE_Z, true);
        Frame(); // first poll of the hold
        PushKey(SDL_SCANCODE_UP, true);
        Begin({{123, kTarget, kWaitForKey | kDecide | c.item}});
        int frames = 0;
        // The loop runs at least one frame even though waitKey is still false before the first
        // pass, and the assert stops a wait that never ends.
        while (interpreter.waitKey || frames == 0) {
            Frame();
            ++frames;
            ASSERT_LT(frames, 40) << "item " << c.item;
        }
        // Z is first polled one frame before the wait starts, so 15 wait frames make the 16th poll
        // of the hold, matching the first repeat delay of 16 set in SetUp.
        EXPECT_EQ(frames, c.frames) << "item " << c.item << " repeat " << c.decideRepeat;
        EXPECT_EQ(Target(), c.expected) << "item " << c.item << " repeat " << c.decideRepeat;
        // Both keys are released and polled once, so the next case begins with a fresh press.
        PushKey(SDL_SCANCODE_Z, false);
        PushKey(SDL_SCANCODE_UP, false);
        Frame();
    }
}

TEST_F(InputCommands, WaitsThatCannotEndAndWaitsThatEndAtOnce) {
    // A touch that does not exist gives -1, which ends a wait.
    Begin({{123, kTarget, kWaitForKey | Device(6) | 1, 0}});
    Frame();
    EXPECT_FALSE(interpreter.waitKey);
    EXPECT_EQ(Target(), -1);

    // An item that can only give 0 waits for ever.
    Begin({{123, kTarget, kWaitForKey | Device(3) | 9}});
    PushKey(SDL_SCANCODE_Z, true);
    for (int frame = 0; frame < 5; ++frame) {
        Frame();
    }
    EXPECT_TRUE(interpreter.waitKey);
    EXPECT_EQ(Target(), kUnset);
    PushKey(SDL_SCANCODE_Z, false);
    Frame();

    // While a string-input box is open the wait neither ends nor stores.
    GlobalSystemState.stringInputState = 1;
    Begin({{123, kTarget, kWaitForKey | kDecide}});
    PushKey(SDL_SCANCODE_Z, true);
    Frame();
    EXPECT_TRUE(interpreter.waitKey);
    EXPECT_EQ(Target(), kUnset);
    GlobalSystemState.stringInputState = 0;
    // Z is released and pressed again so that the wait sees a new press rather than the hold that
    // began under the string-input box.
    PushKey(SDL_SCANCODE_Z, false);
    Frame();
    PushKey(SDL_SCANCODE_Z, true);
    Frame();
    EXPECT_FALSE(interpreter.waitKey);
    EXPECT_EQ(Target(), 10);
}

TEST_F(InputCommands, AutomaticInputCountsAtTheNextPollOnly) {
    // Decide and Down by the basic device; the mouse's left button and cursor.
    Begin({{125, 0x11}, {125, (2 << 28) | 0x09, 120, 90}, {123, kTarget, kWaitForKey | Device(3) | kDecide}});
    Frame();
    EXPECT_EQ(GameInput.decide, 0);
    EXPECT_TRUE(interpreter.waitKey);
    // The automatic input set on the first frame shows up in GameInput only at this second poll,
    // which also ends the waiting command with 20.
    Frame();
    EXPECT_EQ(GameInput.decide, 1);
    EXPECT_EQ(GameInput.down, 1);
    EXPECT_EQ(GameInput.mouseX, 120);
    EXPECT_EQ(GameInput.mouseY, 90);
    EXPECT_FALSE(interpreter.waitKey);
    EXPECT_EQ(Target(), 20);
    // One poll later decide and down fall back to 0, because automatic input lasts a single poll.
    Frame();
    EXPECT_EQ(GameInput.decide, 0);
    EXPECT_EQ(GameInput.down, 0);

    // Keyboard codes are clamped to the key table.
    Begin({{125, 1 << 28, 99}, {125, 1 << 28, 356}, {125, 1 << 28, 2000000}});
    Frame();
    EXPECT_EQ(GameInput.autoInput.keys[0], 1);
    EXPECT_EQ(GameInput.autoInput.keys[255], 1);
    EXPECT_EQ(GameInput.autoInput.keys[100], 0);
    Frame();
    EXPECT_EQ(GameInput.autoInput.keys[0], 0);

    // A key switched off still counts from automatic input, for one poll.
    PushKey(SDL_SCANCODE_A, true);
    // A is physically held; the first line switches key code 130 off and the second feeds the same
    // code in as automatic input.
    Begin({{126, (1 << 28) | 0x100, 130}, {125, 1 << 28, 130}});
    Frame();
    Frame();
    EXPECT_EQ(GameInput.keyboard[30], 1);
    Frame();
    EXPECT_EQ(GameInput.keyboard[30], 0);
    // The raw keyboard array still shows the physical hold after the automatic input has lapsed.
    EXPECT_EQ(GameInput.rawKeyboard[30], 1);
}

TEST_F(InputCommands, InputControlSwitchesKeysKindsAndDevices) {
    const struct {
        int32_t argument;
        uint8_t general, hero;
    } classZero[] = {{0x81, 1, 1}, {0x181, 1, 0}, {0x281, 0, 0}, {0x381, 0, 0}};
    for (const auto &c : classZero) {
        GameInput = Game_Input();
        // Every kind enable is filled with 7, so any entry the command leaves untouched stays
        // visible as 7, unlike the 0 or 1 it writes.
        GameInput.kindEnabled.fill(7);
        Begin({{126, c.argument}});
        Frame();
        for (InputKind kind : {kInputDecide, kInputUp}) {
            EXPECT_EQ(GameInput.kindEnabled[kind], c.general) << std::hex << c.argument;
            EXPECT_EQ(GameInput.kindEnabled[kind + kInputHeroDecide], c.hero) << std::hex << c.argument;
        }
        EXPECT_EQ(GameInput.kindEnabled[kInputCancel], 7);
        EXPECT_EQ(GameInput.kindEnabled[kInputHeroDown], 7);
    }

    GameInput = Game_Input();
    // Only the raw argument -1 names every key; a variable holding -1 names key index 0.
    GlobalVariables.SetNumber(2000001, -1);
    Begin({{126, (1 << 28) | 0x100, 2000001}});
    Frame();
    EXPECT_EQ(GameInput.keyEnabled[0], 0);
    EXPECT_EQ(GameInput.keyEnabled[1], 1);
    Begin({{126, (1 << 28) | 0x100, -1}});
    Frame();
    // After the raw argument -1 all 256 key enables read 0, while the mouse kind stays enabled.
    EXPECT_EQ(std::count(GameInput.keyEnabled.begin(), GameInput.keyEnabled.end(), 0), 256);
    EXPECT_EQ(GameInput.kindEnabled[kInputMouse], 1);
    // These three lines run in one pass; afterwards every key is on again, the pad kind is off,
    // and the class-2 line leaves decide untouched.
    Begin({{126, (1 << 28) | 3}, {126, (1 << 28) | 0x102}, {126, (2 << 28) | 0x1FF}});
    Frame();
    EXPECT_EQ(std::count(GameInput.keyEnabled.begin(), GameInput.keyEnabled.end(), 1), 256);
    EXPECT_EQ(GameInput.kindEnabled[kInputMouse], 1);
    EXPECT_EQ(GameInput.kindEnabled[kInputPad], 0);
    EXPECT_EQ(GameInput.kindEnabled[kInputDecide], 1); // class 2 does nothing

    // A switched-off decide key gives nothing to the key-input command.
    Begin({{126, 0x201}});
    Frame();
    PushKey(SDL_SCANCODE_Z, true);
    Begin({{123, kTarget, kDecide}});
    Frame();
    EXPECT_EQ(Target(), 0);
}

TEST_F(InputCommands, APadButtonHeldBeforeAPadWaitMustBePressedAgain) {
    // System strings 70 and 71 stay empty until a pad is attached, and are then filled from the
    // attached joystick.
    EXPECT_EQ(GlobalVariables.GetSystemString(70), "");
    EXPECT_EQ(GlobalVariables.GetSystemString(71), "");
    const int id = Attach(Joystick());
    EXPECT_EQ(GlobalVariables.GetSystemString(70), "Virtual joystick");
    EXPECT_EQ(GlobalVariables.GetSystemString(71), "UNKNOWN");

    SetPlatformVirtualPadButton(id, 1, true); // button 2
    Frame();
    Begin({{123, kTarget, kWaitForKey | Device(2)}});
    Frame();
    Frame();
    EXPECT_TRUE(interpreter.waitKey);
    EXPECT_EQ(Target(), kUnset);
    SetPlatformVirtualPadButton(id, 1, false);
    Frame();
    EXPECT_TRUE(interpreter.waitKey);
    SetPlatformVirtualPadButton(id, 1, true);
    Frame();
    EXPECT_FALSE(interpreter.waitKey);
    // Button index 1 reads as 302 once it is pressed again after the wait began.
    EXPECT_EQ(Target(), 302);

    // Without the wait: the held button, or 0 for another wanted one.
    EXPECT_EQ(ReadNow(Device(2)), 302);
    EXPECT_EQ(ReadNow(Device(2) | kWanted, 305), 0);
    EXPECT_EQ(ReadNow(Device(2) | kWanted, 302), 302);
}

TEST_F(InputCommands, TheKeySlotsOfTheSystemStateDriveThePoll) {
    GlobalVariables.SetSystemVariable(55, 130); // decide := A
    PushKey(SDL_SCANCODE_A, true);
    Begin({{123, kTarget, kDecide}});
    Frame();
    EXPECT_EQ(Target(), 10);
    // With decide moved to A, the old decide key Z no longer produces 10.
    PushKey(SDL_SCANCODE_A, false);
    PushKey(SDL_SCANCODE_Z, true);
    Begin({{123, kTarget, kDecide}});
    Frame();
    EXPECT_EQ(Target(), 0);
}

TEST_F(InputCommands, VariableCommandRandomUsesTheGameGenerator) {
    // Setting system variable 110 to 1 gives the game's generator a fixed start, so the two draws
    // below are repeatable.
    GlobalVariables.SetSystemVariable(110, 1);
    // The second line gives the same bounds in reverse order, 99999 then 0, and its expected value
    // shows it still draws from 0 to 99999.
    Begin({{121, kTarget, 0, 99999, (6 << 12) | 0x0C}, {121, kTarget + 1, 99999, 0, (6 << 12) | 0x0C}});
    Frame();
    EXPECT_EQ(GlobalVariables.GetNumber(kTarget), 16807);
    // The second draw, 282475249, is reduced modulo 100000 to fit the range 0 to 99999.
    EXPECT_EQ(GlobalVariables.GetNumber(kTarget + 1), 282475249 % 100000);
}

} // namespace
