/*
 * Tests the pad layer by attaching virtual SDL pads through the InputTest fixture. It covers how
 * pads are enumerated and ordered, how SDL axes, triggers, hats and buttons become raw, XInput and
 * bit-mask state, and dead-zone scaling. It also covers pad types derived from vendor and product
 * GUIDs, the sixteen-pad limit, motor vibration upkeep and the fallback joystick mode. Each test
 * calls Start() before attaching, and advances clockMs between changing a pad and reading its
 * state again. Tests that switch globals such as CurrentCharCodeFormat restore them before
 * returning.
 */
#include "rezov/input/pads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input_fixture.h"
#include "rezov/base/char_code.h"

namespace {

using input_test::clockMs;
using input_test::InputTest;

// Copies the null-terminated name array into a std::u16string, so gtest compares the characters
// rather than the pointers.
std::u16string Name(const char16_t *units) {
    return std::u16string(units);
}

// Pad numbers given to IsXInputPad start at 1. Here 0 and 2 answer -1 because only one pad is
// listed, and a 360 controller reports the XboxOne type.
TEST_F(InputTest, ASingleXInputControllerIsTheFirstPad) {
    Start();
    EXPECT_EQ(GetPadCount(), 0);
    Attach(Xbox360());
    ASSERT_EQ(GetPadCount(), 1);
    EXPECT_EQ(IsXInputPad(1), 1);
    EXPECT_EQ(IsXInputPad(1 | 0x1000), 1);
    EXPECT_EQ(IsXInputPad(0), -1);
    EXPECT_EQ(IsXInputPad(2), -1);
    EXPECT_EQ(GetPadType(), kPadTypeXboxOne);
    EXPECT_EQ(Input.xinputPadCount, 1);
    EXPECT_EQ(Input.pads[0].buttonCount, 16);
    EXPECT_EQ(Name(Input.pads[0].instanceName), u"Controller (XBOX 360 For Windows)");
    EXPECT_EQ(Name(Input.pads[0].productName), u"Controller (XBOX 360 For Windows)");

    char instance[64] = {}, product[64] = {};
    // GetPadName converts names to the global character format, so that format is switched to
    // UTF-8 here and put back at the end for later tests.
    const CharCodeFormat saved = CurrentCharCodeFormat;
    CurrentCharCodeFormat = kCharCodeUtf8;
    ASSERT_EQ(GetPadName(instance, sizeof instance, product, sizeof product), 0);
    EXPECT_STREQ(instance, "Controller (XBOX 360 For Windows)");
    EXPECT_STREQ(product, "Controller (XBOX 360 For Windows)");
    // A short buffer gets as much as fits, terminated.
    char small[11];
    // The 'x' filler shows the terminator is written. Eleven bytes hold ten characters plus the
    // null, and "Controller" is exactly ten, so the cut falls right before the space.
    std::memset(small, 'x', sizeof small);
    ASSERT_EQ(GetPadName(small, sizeof small, nullptr, 0), 0);
    EXPECT_STREQ(small, "Controller");
    CurrentCharCodeFormat = saved;
    // The log must show slot 0 found and registered as input number 0, and slot 1 probed and
    // reported absent.
    const std::string log = log_.Text();
    EXPECT_NE(log.find("XInput 対応コントローラー No.0 の接続を確認しました\n"), std::string::npos);
    EXPECT_NE(log.find("XInput 対応コントローラー No.0 を入力ナンバー 0 で登録します\n"), std::string::npos);
    EXPECT_NE(log.find("XInput 対応コントローラー No.1 の接続は確認できませんでした\n"), std::string::npos);
}

// Every case feeds the same SDL value to three axes. Both 11468 and 11469 still read 0, and the
// full range maps to ±1000. For example, 22000 gives 494, matching (22000 − 11469) × 1000 / (32767
// − 11469) truncated.
TEST_F(InputTest, XInputThumbsScaleOutsideTheDeadZone) {
    Start();
    const int id = Attach(Xbox360());
    // SDL's thumb values: X as it is, Y downwards; the pad's Y grows upwards,
    // and the layer's Y axis grows downwards again.
    const struct {
        int16_t sdl;
        int32_t x;
        int32_t y;
    } cases[] = {
        {11468, 0, 0},          {11469, 0, 0},     {-11469, 0, 0},       {32767, 1000, 1000},
        {-32768, -1000, -1000}, {22000, 494, 494}, {-22000, -494, -494}, {0, 0, 0},
    };
    for (const auto &c : cases) {
        SetPlatformVirtualPadAxis(id, kPadAxisLeftX, c.sdl);
        SetPlatformVirtualPadAxis(id, kPadAxisLeftY, c.sdl);
        SetPlatformVirtualPadAxis(id, kPadAxisRightX, c.sdl);
        ++clockMs;
        PadRawState raw;
        ASSERT_EQ(GetPadRawState(&raw), 0);
        EXPECT_EQ(raw.x, c.x) << c.sdl;
        EXPECT_EQ(raw.rx, c.x) << c.sdl;
        EXPECT_EQ(raw.y, c.y) << c.sdl;
        XInputPadState xinput;
        ASSERT_EQ(GetXInputPadState(&xinput), 0);
        // The XInput view passes the SDL thumb value through unchanged, with no dead zone or
        // scaling.
        EXPECT_EQ(xinput.thumbLX, c.sdl);
    }
}

// A full left trigger reads as z = 1000 and as an XInput trigger of 255. Up and right together
// give POV 4500, in hundredths of a degree. Unused POV slots stay at 0xFFFFFFFF. Pressed raw
// buttons read 0x80. In the bit mask, A lands at bit 4 and start at bit 11, next to direction bits
// 8 (up) and 4 (right).
TEST_F(InputTest, XInputTriggersButtonsAndDpad) {
    Start();
    const int id = Attach(Xbox360());
    SetPlatformVirtualPadAxis(id, kPadAxisLeftTrigger, 32767);
    SetPlatformVirtualPadButton(id, kPadButtonA, true);
    SetPlatformVirtualPadButton(id, kPadButtonStart, true);
    SetPlatformVirtualPadButton(id, kPadButtonDpadUp, true);
    SetPlatformVirtualPadButton(id, kPadButtonDpadRight, true);
    ++clockMs;
    PadRawState raw;
    ASSERT_EQ(GetPadRawState(&raw), 0);
    EXPECT_EQ(raw.z, 1000);
    EXPECT_EQ(raw.pov[0], 4500u);
    EXPECT_EQ(raw.pov[1], 0xFFFFFFFFu);
    EXPECT_EQ(raw.buttons[0], 0x80); // A
    EXPECT_EQ(raw.buttons[7], 0x80); // start
    EXPECT_EQ(GetPadButtonBits(), 8 | 4 | (1 << 4) | (1 << 11));
    XInputPadState xinput;
    ASSERT_EQ(GetXInputPadState(&xinput), 0);
    EXPECT_EQ(xinput.leftTrigger, 255);
    EXPECT_EQ(xinput.buttons[0], 1);  // up
    EXPECT_EQ(xinput.buttons[3], 1);  // right
    EXPECT_EQ(xinput.buttons[4], 1);  // start
    EXPECT_EQ(xinput.buttons[12], 1); // A
    EXPECT_EQ(xinput.buttons[13], 0);

    SetPlatformVirtualPadAxis(id, kPadAxisRightTrigger, 32767);
    ++clockMs;
    GetPadRawState(&raw);
    // Left full gave +1000 and right alone later gives -1000, so z follows left minus right and
    // cancels to 0 when both are full.
    EXPECT_EQ(raw.z, 0); // both triggers cancel
    SetPlatformVirtualPadAxis(id, kPadAxisLeftTrigger, 0);
    SetPlatformVirtualPadButton(id, kPadButtonDpadUp, false);
    SetPlatformVirtualPadButton(id, kPadButtonDpadDown, true);
    SetPlatformVirtualPadButton(id, kPadButtonDpadLeft, true);
    ++clockMs;
    GetPadRawState(&raw);
    EXPECT_EQ(raw.z, -1000);
    EXPECT_EQ(raw.pov[0], 13500u); // down, left and right: "down and right" is tried first
}

// Hat directions give bits up 8, right 4, down 1 and left 2, and diagonals combine two of them.
// Joystick button 23 then lands at bit 27, four above its index. Axis 0 at its minimum adds left
// (2) and axis 1 at its maximum adds down (1).
TEST_F(InputTest, PovValuesGiveTheirDirectionBits) {
    Start();
    PlatformVirtualPad stick = Joystick();
    const int id = Attach(stick);
    const struct {
        uint8_t hat;
        int bits;
    } cases[] = {
        {SDL_HAT_UP, 8},       {SDL_HAT_UP | SDL_HAT_RIGHT, 8 | 4},
        {SDL_HAT_RIGHT, 4},    {SDL_HAT_RIGHT | SDL_HAT_DOWN, 4 | 1},
        {SDL_HAT_DOWN, 1},     {SDL_HAT_DOWN | SDL_HAT_LEFT, 1 | 2},
        {SDL_HAT_LEFT, 2},     {SDL_HAT_LEFT | SDL_HAT_UP, 2 | 8},
        {SDL_HAT_CENTERED, 0},
    };
    for (const auto &c : cases) {
        SetPlatformVirtualPadHat(id, 0, c.hat);
        ++clockMs;
        EXPECT_EQ(GetPadButtonBits(), c.bits) << int(c.hat);
    }
    SetPlatformVirtualPadButton(id, 23, true);
    SetPlatformVirtualPadAxis(id, 0, -32768);
    SetPlatformVirtualPadAxis(id, 1, 32767);
    ++clockMs;
    EXPECT_EQ(GetPadButtonBits(), 2 | 1 | (1 << 27));
}

// A non-XInput device pad starts with deadZone 22937, which is 0.35 × 65536 truncated. A 9830 push
// stays inside it and reads 0. With the dead zone at 0 the same push reads 299, or 9830 × 1000 /
// 32767 truncated. The right Y axis keeps SDL's sign here, so -32768 gives -1000.
TEST_F(InputTest, DevicePadsUseTheDeadZoneAndItsChanges) {
    Start();
    const int id = Attach(Controller(0x054C, 0x05C4, "Virtual DS4"));
    ASSERT_EQ(GetPadCount(), 1);
    EXPECT_EQ(IsXInputPad(1), 0);
    EXPECT_EQ(GetPadType(), kPadTypeDualShock4);
    EXPECT_EQ(Input.pads[0].deadZone, 22937);
    SetPlatformVirtualPadAxis(id, kPadAxisLeftX, 9830); // 30 % of the way
    SetPlatformVirtualPadAxis(id, kPadAxisRightY, -32768);
    ++clockMs;
    PadRawState raw;
    ASSERT_EQ(GetPadRawState(&raw), 0);
    EXPECT_EQ(raw.x, 0);
    EXPECT_EQ(raw.ry, -1000);

    EXPECT_EQ(SetPadDeadZone(0.0), 0);
    ++clockMs;
    GetPadRawState(&raw);
    EXPECT_EQ(raw.x, 299);

    const struct {
        double asked, stored;
        int32_t value;
    } cases[] = {{1.5, 1.0, 65536}, {-0.2, 0.0, 0}, {0.5, 0.5, 32768}};
    for (const auto &c : cases) {
        SetPadDeadZone(c.asked);
        EXPECT_DOUBLE_EQ(Input.pads[0].deadZoneValue, c.stored) << c.asked;
        EXPECT_EQ(Input.pads[0].deadZone, c.value) << c.asked;
    }
    XInputPadState xinput;
    // The 0x55 filler shows that a failing GetXInputPadState on a non-XInput pad still zeroes the
    // whole structure.
    std::memset(&xinput, 0x55, sizeof xinput);
    EXPECT_EQ(GetXInputPadState(&xinput), -1);
    EXPECT_EQ(xinput.leftTrigger, 0);
    EXPECT_EQ(xinput.thumbRY, 0);
}

// Each vendor and product pair is packed into a GUID and classified. Pairs not in the table,
// including all zeros, give the unknown type, and each type has a fixed name string.
TEST_F(InputTest, PadTypesComeFromVendorAndProduct) {
    const struct {
        uint16_t vendor, product;
        int type;
        const char *name;
    } cases[] = {
        {0x045E, 0x028E, kPadTypeXbox360, "XBOX_360"},
        {0x045E, 0x02FF, kPadTypeXboxOne, "XBOX_ONE"},
        {0x054C, 0x0268, kPadTypeDualShock3, "PS_DUAL_SHOCK_3"},
        {0x054C, 0x05C4, kPadTypeDualShock4, "PS_DUAL_SHOCK_4"},
        {0x054C, 0x09CC, kPadTypeDualShock4, "PS_DUAL_SHOCK_4"},
        {0x054C, 0x0CE6, kPadTypeDualSense, "PS_DUAL_SENSE"},
        {0x057E, 0x2006, kPadTypeJoyConL, "SWITCH_JOY_CON_L"},
        {0x057E, 0x2007, kPadTypeJoyConR, "SWITCH_JOY_CON_R"},
        {0x057E, 0x2009, kPadTypeSwitchPro, "SWITCH_PRO_CON"},
        {0x0F0D, 0x00C1, kPadTypeSwitchHoriPad, "SWITCH_HORI_PAD"},
        {0x0F0D, 0x00C2, kPadTypeUnknown, "UNKNOWN"},
        {0x0000, 0x0000, kPadTypeUnknown, "UNKNOWN"},
    };
    for (const auto &c : cases) {
        uint8_t guid[16];
        MakeProductGuid(c.vendor, c.product, guid);
        EXPECT_EQ(PadTypeFromProductGuid(guid), c.type) << std::hex << c.vendor << ":" << c.product;
        EXPECT_STREQ(PadTypeName(c.type), c.name);
    }
    uint8_t guid[16];
    MakeProductGuid(0x054C, 0x0CE6, guid);
    // The layout puts the vendor at bytes 0–1 and the product at bytes 2–3, both little-endian.
    // Six zero bytes follow, then the letters PIDVID in bytes 10–15.
    const uint8_t expected[16] = {0x4C, 0x05, 0xE6, 0x0C, 0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
    EXPECT_EQ(std::memcmp(guid, expected, 16), 0);
    // One nonzero byte in the zero stretch is enough to make classification fail, so the whole
    // shape is checked, not just the ids.
    guid[9] = 1; // a GUID of another shape is no match
    EXPECT_EQ(PadTypeFromProductGuid(guid), kPadTypeUnknown);
    EXPECT_STREQ(PadTypeName(kPadTypeNone), "");

    // Through a connected pad.
    Start();
    Attach(Controller(0x057E, 0x2009, "Virtual Pro"));
    EXPECT_EQ(GetPadType(), kPadTypeSwitchPro);
}

// Listing puts XInput controllers ahead of other devices whatever the attach order, so the DS4
// moves to index 1. Each detach triggers a rescan.
TEST_F(InputTest, XInputPadsComeFirstAndRescansFollowDeviceChanges) {
    Start();
    const int ds4 = Attach(Controller(0x054C, 0x05C4, "Virtual DS4"));
    ASSERT_EQ(GetPadCount(), 1);
    const int xbox = Attach(Xbox360());
    ASSERT_EQ(GetPadCount(), 2);
    EXPECT_EQ(IsXInputPad(1), 1); // found later, listed first
    EXPECT_EQ(IsXInputPad(2), 0);
    EXPECT_EQ(Name(Input.pads[1].productName), u"Virtual DS4");

    Detach(xbox);
    ASSERT_EQ(GetPadCount(), 1);
    EXPECT_EQ(GetPadType(), kPadTypeDualShock4);
    Detach(ds4);
    EXPECT_EQ(GetPadCount(), 0);
    EXPECT_EQ(GetPadType(), kPadTypeNone);
    EXPECT_EQ(GetPadButtonBits(), 0);
    // With no pads, GetPadRawState returns -1 yet still clears the structure: axes and buttons to
    // 0 and POVs to 0xFFFFFFFF, the centered value seen earlier.
    PadRawState raw;
    std::memset(&raw, 0x55, sizeof raw);
    EXPECT_EQ(GetPadRawState(&raw), -1);
    EXPECT_EQ(raw.x, 0);
    EXPECT_EQ(raw.buttons[31], 0);
    EXPECT_EQ(raw.pov[3], 0xFFFFFFFFu);
    char name[8];
    EXPECT_EQ(GetPadName(name, sizeof name, nullptr, 0), -1);
}

// A joystick whose name matches the XInput controller counts as a pad of unknown type only while
// no XInput pad is present. Once one is attached, the count stays 1 and the log records the match
// and the abandoned initialization.
TEST_F(InputTest, AnXInputControllersTwinIsListedOnlyWithoutXInputPads) {
    Start();
    // A device whose name marks it as an XInput controller's second face.
    PlatformVirtualPad twin = Joystick("Controller (XBOX 360 For Windows)");
    const int first = Attach(twin);
    ASSERT_EQ(GetPadCount(), 1);
    EXPECT_EQ(IsXInputPad(1), 0);
    EXPECT_EQ(GetPadType(), kPadTypeUnknown);

    Attach(Xbox360());
    ASSERT_EQ(GetPadCount(), 1);
    EXPECT_EQ(IsXInputPad(1), 1);
    const std::string log = log_.Text();
    EXPECT_NE(log.find("検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... 一致\n"), std::string::npos);
    EXPECT_NE(log.find("検出した DirectInput 対応入力装置の初期化を中断します\n"), std::string::npos);
    Detach(first);
}

TEST_F(InputTest, SeventeenPadsListSixteen) {
    Start();
    // Attaches directly rather than through Attach, and pumps only once after all seventeen. The
    // platform sees 17 pads while the listing keeps 16.
    for (int index = 0; index < 17; ++index) {
        const int id = AttachPlatformVirtualPad(Joystick());
        ASSERT_GE(id, 0);
        pads_.push_back(id);
    }
    Pump();
    EXPECT_EQ(GetPadCount(), 16);
    EXPECT_EQ(GetPlatformPadCount(), 17);
}

TEST_F(InputTest, VibrationUpkeepKeepsIdleMotorsSilent) {
    Start();
    const int id = Attach(Xbox360());
    uint16_t low = 1, high = 1;
    int count = -1;
    // Idle motors are re-sent as stopped, which never starts them.
    Pump();
    Pump();
    ASSERT_EQ(GetPlatformVirtualPadRumble(id, &low, &high, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Input.pads[0].motors[0].appliedPower, 0);
    EXPECT_NE(Input.pads[0].motors[0].lastApplyTick, 0u);

    // A motor that runs (nothing in the game starts one) is applied and stopped.
    PadMotor &motor = Input.pads[0].motors[0];
    motor.playing = 1;
    motor.power = 5000;
    RefreshPadVibration();
    GetPlatformVirtualPadRumble(id, &low, &high, &count);
    // Power 5000 of 10000 on motor 0 drives the low-frequency side at 32767, half of 65535
    // truncated, and counts one rumble send.
    EXPECT_EQ(low, 32767);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(count, 1);
    // Pad numbers here start at 1. Stopping motor 0 clears playing, resets power to 10000 and
    // sends low = 0.
    EXPECT_EQ(StopPadVibration(1, 0), 0);
    EXPECT_EQ(motor.playing, 0);
    EXPECT_EQ(motor.power, 10000);
    GetPlatformVirtualPadRumble(id, &low, &high, &count);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(StopPadVibration(2, -1), 0);

    // A time limit stops the motor once reached.
    motor.playing = 1;
    motor.power = 10000;
    motor.timeLimit = 100;
    motor.elapsed = 0;
    // The last timer tick is set 150 ms back against a 100 ms limit, so one
    // UpdatePadVibrationTimers pass reaches the limit and stops the motor.
    motor.lastTimerTick = static_cast<uint32_t>(GetMillisecondCount()) - 150;
    UpdatePadVibrationTimers();
    EXPECT_EQ(motor.playing, 0);
    GetPlatformVirtualPadRumble(id, &low, &high, &count);
    EXPECT_EQ(low, 0);
}

TEST_F(InputTest, DevicePadEffectsFollowTheMotorsAndTheWindowsActivity) {
    Start();
    const int id = Attach(Controller(0x054C, 0x0CE6, "Virtual DualSense"));
    ASSERT_EQ(Input.pads[0].motors[1].hasEffect, 1);
    // Motor 1 of this device has an effect, and motors start stopped at power 10000. So playing
    // motor 1 sends the high side at 65535.
    EXPECT_EQ(Input.pads[0].motors[0].power, 10000); // device motors start at full power, stopped
    PadMotor &motor = Input.pads[0].motors[1];
    motor.playing = 1;
    RefreshPadVibration();
    uint16_t low = 1, high = 0;
    int count = 0;
    GetPlatformVirtualPadRumble(id, &low, &high, &count);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 65535);
    // An inactive window silences the pad, and the next activation sends it again.
    MainWindow.run.active = 0;
    RefreshPadVibration();
    GetPlatformVirtualPadRumble(id, &low, &high, &count);
    EXPECT_EQ(high, 0);
    MainWindow.run.active = 1;
    RefreshPadVibration();
    GetPlatformVirtualPadRumble(id, &low, &high, &count);
    EXPECT_EQ(high, 65535);
    StopPadVibration(1, 1);
    GetPlatformVirtualPadRumble(id, &low, &high, &count);
    EXPECT_EQ(high, 0);
}

TEST_F(InputTest, FallbackModeListsEveryJoystickAndKeepsThemAfterADeviceChange) {
    // noDirectInput must be set before Start() so the pads are listed in fallback mode. A bare
    // joystick then has no product type and no name, and GetPadName returns -1.
    Input.noDirectInput = 1;
    Start();
    const int stick = Attach(Joystick());
    ASSERT_EQ(GetPadCount(), 1);
    EXPECT_EQ(GetPadType(), kPadTypeNone); // a joystick has no device to tell its product
    char name[8];
    EXPECT_EQ(GetPadName(name, sizeof name, nullptr, 0), -1);
    const struct {
        int16_t sdl;
        int32_t axis;
    } cases[] = {{32767, 1000}, {-32768, -1000}, {-1, 0}, {0, 0}, {11000, 0}, {20000, 400}, {-20000, -400}};
    for (const auto &c : cases) {
        SetPlatformVirtualPadAxis(stick, 0, c.sdl);
        ++clockMs;
        PadRawState raw;
        ASSERT_EQ(GetPadRawState(&raw), 0);
        EXPECT_EQ(raw.x, c.axis) << c.sdl;
    }
    SetPlatformVirtualPadHat(stick, 0, SDL_HAT_LEFT);
    ++clockMs;
    EXPECT_EQ(GetPadButtonBits(), 2);

    // An XInput controller is listed as such and, through the joystick
    // functions, once more; the first joystick keeps its place after it.
    Attach(Xbox360());
    // The count reaches 3: the XInput pad first, the earlier joystick second, and the XInput
    // controller again as a joystick third.
    ASSERT_EQ(GetPadCount(), 3);
    EXPECT_EQ(IsXInputPad(1), 1);
    EXPECT_EQ(IsXInputPad(2), 0);
    EXPECT_EQ(IsXInputPad(3), 0);
}

} // namespace
