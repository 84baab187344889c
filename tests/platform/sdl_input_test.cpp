/*
 * Tests the SDL-backed input layer in three parts. Scan codes become DIK key codes and virtual
 * keys for US and Japanese layouts. Pushed SDL events, once Translate pumps them, reach the
 * keyboard, mouse and key-state readers. Virtual pads are read through XInput-style slots,
 * joystick queries and pad devices. Each fixture test starts the video and pad subsystems, then
 * drains startup events and resets tracking, so it sees only the events it pushes itself. Virtual
 * pads are attached inside each test and detached before teardown.
 */
#include "platform/sdl_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/key_codes.h"
#include "platform/sdl_window.h"

namespace {

// Takes every waiting SDL event through the window stand-in's translation,
// which tracks keys, buttons and wheel movement.
void Translate() {
    PlatformMessage message;
    while (PeekPlatformMessage(&message)) {
    }
}

void PushKey(SDL_Scancode code, bool down) {
    SDL_Event event;
    SDL_zero(event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    SDL_PushEvent(&event);
}

// Queues a mouse button event with the button number passed through unchanged, so numbers past
// SDL's named buttons, such as 6, can be sent.
void PushButton(uint8_t button, bool down) {
    SDL_Event event;
    SDL_zero(event);
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&event);
}

// Sets both the whole-notch y and the fractional preciseY. A fractional input is truncated in y:
// 1.5 gives y 1 and preciseY 1.5.
void PushWheel(float notches) {
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = static_cast<Sint32>(notches);
    event.wheel.preciseY = notches;
    SDL_PushEvent(&event);
}

class SdlInputTest : public testing::Test {
protected:
    // Both subsystems must be running before any event is pushed. Translate then drains the
    // startup events, and ResetPlatformInputTracking clears what they left, so no key, button,
    // wheel or press is held when a test begins.
    void SetUp() override {
        ASSERT_EQ(StartPlatformVideo(), 0) << PlatformVideoError();
        ASSERT_EQ(StartPlatformPads(), 0) << SDL_GetError();
        Translate();
        ResetPlatformInputTracking();
    }
    // Pads end before video, the reverse of the start order.
    void TearDown() override {
        EndPlatformPads();
        EndPlatformVideo();
    }
};

// Each row pairs a scan code with its expected DIK code on a US layout and on a Japanese one. Keys
// whose legends move between layouts, such as the brackets, equals and grave, differ.
// SDL_SCANCODE_UNKNOWN gives 0 on both.
TEST(ScanCodeTable, UsAndJapaneseLayoutsGiveTheirKeyCodes) {
    const struct {
        SDL_Scancode code;
        uint8_t us;
        uint8_t japanese;
    } cases[] = {
        {SDL_SCANCODE_A, DIK_A, DIK_A},
        {SDL_SCANCODE_0, DIK_0, DIK_0},
        {SDL_SCANCODE_RETURN, DIK_RETURN, DIK_RETURN},
        {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER, DIK_NUMPADENTER},
        {SDL_SCANCODE_RSHIFT, DIK_RSHIFT, DIK_RSHIFT},
        {SDL_SCANCODE_F12, DIK_F12, DIK_F12},
        {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ, DIK_SYSRQ},
        {SDL_SCANCODE_EQUALS, DIK_EQUALS, DIK_PREVTRACK},
        {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET, DIK_AT},
        {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET, DIK_LBRACKET},
        {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH, DIK_RBRACKET},
        {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON, DIK_SEMICOLON},
        {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE, DIK_COLON},
        {SDL_SCANCODE_GRAVE, DIK_GRAVE, DIK_KANJI},
        {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1, DIK_BACKSLASH},
        {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA, DIK_KANA},
        {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN, DIK_YEN},
        {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT, DIK_CONVERT},
        {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT, DIK_NOCONVERT},
        {SDL_SCANCODE_LANG1, DIK_KANA, DIK_KANA},
        {SDL_SCANCODE_LANG5, DIK_KANJI, DIK_KANJI},
        {SDL_SCANCODE_UNKNOWN, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DikFromScanCode(c.code, false), c.us) << SDL_GetScancodeName(c.code);
        EXPECT_EQ(DikFromScanCode(c.code, true), c.japanese) << SDL_GetScancodeName(c.code);
    }
    // Scan codes outside 0 to SDL_NUM_SCANCODES - 1 must give 0 on either layout.
    EXPECT_EQ(DikFromScanCode(-1, false), 0);
    EXPECT_EQ(DikFromScanCode(SDL_NUM_SCANCODES, true), 0);
}

// Letters and digits map to their uppercase ASCII values and keypad digits to VK_NUMPAD0 plus the
// digit. Both Enter keys share VK_RETURN, while punctuation changes its OEM code with the layout.
TEST(ScanCodeTable, VirtualKeysFollowTheLayout) {
    const struct {
        SDL_Scancode code;
        uint8_t us;
        uint8_t japanese;
    } cases[] = {
        {SDL_SCANCODE_Z, 'Z', 'Z'},
        {SDL_SCANCODE_9, '9', '9'},
        {SDL_SCANCODE_0, '0', '0'},
        {SDL_SCANCODE_RETURN, VK_RETURN, VK_RETURN},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN, VK_RETURN},
        {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, VK_NUMPAD0 + 7},
        {SDL_SCANCODE_LCTRL, VK_LCONTROL, VK_LCONTROL},
        {SDL_SCANCODE_SEMICOLON, VK_OEM_1, VK_OEM_PLUS},
        {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, VK_OEM_1},
        {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, VK_OEM_3},
        {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, VK_OEM_7},
        {SDL_SCANCODE_GRAVE, VK_OEM_3, VK_JP_WIDTH_MODE},
        {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, VK_OEM_102},
        {SDL_SCANCODE_INTERNATIONAL2, VK_JP_KANA_MODE, VK_JP_KANA_MODE},
        {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, VK_OEM_5},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VirtualKeyFromScanCode(c.code, false), c.us) << SDL_GetScancodeName(c.code);
        EXPECT_EQ(VirtualKeyFromScanCode(c.code, true), c.japanese) << SDL_GetScancodeName(c.code);
    }
}

TEST_F(SdlInputTest, PushedKeysReachBothTheDeviceAndTheKeyState) {
    ASSERT_FALSE(IsJapaneseKeyLayout()); // the headless driver's layout is the US one
    PushKey(SDL_SCANCODE_A, true);
    PushKey(SDL_SCANCODE_RSHIFT, true);
    PushKey(SDL_SCANCODE_KP_ENTER, true);
    Translate();
    EXPECT_TRUE(IsPlatformKeyboardSignalled());

    // The device view is indexed by DIK code, with 0x80 for a held key. A count of exactly three
    // shows that keypad Enter did not also set the main DIK_RETURN.
    uint8_t device[256];
    ASSERT_EQ(ReadPlatformKeyboardDevice(device), 0);
    EXPECT_EQ(device[DIK_A], 0x80);
    EXPECT_EQ(device[DIK_RSHIFT], 0x80);
    EXPECT_EQ(device[DIK_NUMPADENTER], 0x80);
    EXPECT_EQ(device[DIK_RETURN], 0);
    EXPECT_EQ(std::count(device, device + 256, 0x80), 3);

    // The key-state view is indexed by virtual key, where keypad Enter lands on the shared
    // VK_RETURN.
    uint8_t keys[256];
    ASSERT_EQ(ReadPlatformKeyState(keys), 0);
    EXPECT_EQ(keys['A'], 0x80);
    EXPECT_EQ(keys[VK_RSHIFT], 0x80);
    EXPECT_EQ(keys[VK_SHIFT], 0x80); // either side holds the neutral key
    EXPECT_EQ(keys[VK_LSHIFT], 0);
    EXPECT_EQ(keys[VK_RETURN], 0x80);

    // With the signal cleared first, the check shows that a release alone signals again. The
    // reread shows that reading does not drop keys still held.
    ResetPlatformKeyboardSignal();
    PushKey(SDL_SCANCODE_A, false);
    Translate();
    EXPECT_TRUE(IsPlatformKeyboardSignalled());
    ReadPlatformKeyboardDevice(device);
    EXPECT_EQ(device[DIK_A], 0);
    EXPECT_EQ(device[DIK_RSHIFT], 0x80);
}

TEST_F(SdlInputTest, MouseButtonsAndWheelReachTheDeviceAndTheKeyState) {
    // Button 6 has no SDL name and fills device slot 5.
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_X1, true);
    PushButton(6, true);
    // Two notches and then one add up to three; at 120 per notch the device reports 360.
    PushWheel(2);
    PushWheel(1);
    Translate();

    PlatformMouseDeviceState mouse;
    ASSERT_EQ(ReadPlatformMouseDevice(&mouse), 0);
    // Device slots used here are left 0, X1 3 and the sixth button 5, so the three pressed buttons
    // set exactly those.
    const uint8_t expected[8] = {0x80, 0, 0, 0x80, 0, 0x80, 0, 0};
    EXPECT_EQ(std::memcmp(mouse.buttons, expected, 8), 0);
    EXPECT_EQ(mouse.wheel, 360);
    // With no new events the wheel reads 0, so it is a delta cleared by each read, while buttons
    // stay until released.
    ASSERT_EQ(ReadPlatformMouseDevice(&mouse), 0);
    EXPECT_EQ(mouse.wheel, 0); // taken by the first read

    uint8_t keys[256];
    ReadPlatformKeyState(keys);
    EXPECT_EQ(keys[VK_LBUTTON], 0x80);
    EXPECT_EQ(keys[VK_RBUTTON], 0);
    EXPECT_EQ(keys[VK_XBUTTON1], 0x80);

    PushButton(SDL_BUTTON_LEFT, false);
    Translate();
    ReadPlatformKeyState(keys);
    EXPECT_EQ(keys[VK_LBUTTON], 0);
}

// Keys and buttons pressed and released before the state is read again are
// up in every reader; their presses are kept until taken, in either key form,
// and a take empties them.
TEST_F(SdlInputTest, PressesReleasedBeforeTheNextReadAreKeptUntilTaken) {
    // Return goes down and up within one Translate, so no reader ever sees it held; only the press
    // record keeps it.
    PushKey(SDL_SCANCODE_RETURN, true);
    PushKey(SDL_SCANCODE_RETURN, false);
    PushKey(SDL_SCANCODE_LSHIFT, true); // still held
    PushButton(SDL_BUTTON_RIGHT, true);
    PushButton(SDL_BUTTON_RIGHT, false);
    PushButton(SDL_BUTTON_X1, true);
    PushButton(SDL_BUTTON_X1, false);
    PushButton(6, true);
    PushButton(6, false);
    Translate();

    uint8_t device[256];
    ASSERT_EQ(ReadPlatformKeyboardDevice(device), 0);
    EXPECT_EQ(device[DIK_RETURN], 0);
    EXPECT_EQ(device[DIK_LSHIFT], 0x80);
    PlatformMouseDeviceState mouse;
    ASSERT_EQ(ReadPlatformMouseDevice(&mouse), 0);
    // All eight mouse slots read as up, since every button was released before the read.
    EXPECT_EQ(std::count(mouse.buttons, mouse.buttons + 8, 0), 8);

    uint8_t presses[256];
    // false selects DIK indexing and true, below, selects virtual-key indexing. The held LSHIFT
    // counts as a press because it went down since the last take.
    TakePlatformKeyPresses(presses, false);
    EXPECT_EQ(presses[DIK_RETURN], 0x80);
    EXPECT_EQ(presses[DIK_LSHIFT], 0x80);
    EXPECT_EQ(std::count(presses, presses + 256, 0x80), 2);
    // Bit n of the mask matches device slot n: right is 1, X1 is 3 and the sixth button is 5.
    EXPECT_EQ(TakePlatformMouseButtonPresses(), 2u | 8u | 32u); // right, X1, the sixth button

    // Taken once: the held key is no longer a press of its own.
    TakePlatformKeyPresses(presses, true);
    EXPECT_EQ(std::count(presses, presses + 256, 0), 256);
    EXPECT_EQ(TakePlatformMouseButtonPresses(), 0u);

    // By virtual key, with the side-neutral key of a modifier.
    PushKey(SDL_SCANCODE_RETURN, true);
    PushKey(SDL_SCANCODE_RETURN, false);
    PushKey(SDL_SCANCODE_RSHIFT, true);
    PushKey(SDL_SCANCODE_RSHIFT, false);
    Translate();
    // Taken by virtual key, RSHIFT's press also marks the neutral VK_SHIFT, so three entries are
    // set together with RETURN.
    TakePlatformKeyPresses(presses, true);
    EXPECT_EQ(presses[VK_RETURN], 0x80);
    EXPECT_EQ(presses[VK_RSHIFT], 0x80);
    EXPECT_EQ(presses[VK_SHIFT], 0x80);
    EXPECT_EQ(std::count(presses, presses + 256, 0x80), 3);
}

// Raw values span -32768 to 32767. The expected values fit a dead zone given in ten-thousandths of
// the half range, with the rest of each half stretched over its half of the output and truncated
// toward zero. For example, 16384 with no dead zone gives 500, and 11000 sits inside a 3499 zone
// of about 11466 and gives 0. 24575 with a 5000 zone lies 8191 of 16383 steps past it, 499.97, so
// 499. A zone of 10000 makes the whole axis dead.
TEST(PadAxisScale, FullRangeDeadZoneAndTruncation) {
    const struct {
        int32_t value, minimum, maximum, deadZone, expected;
    } cases[] = {
        {32767, -1000, 1000, 0, 1000},    {-32768, -1000, 1000, 0, -1000}, {0, -1000, 1000, 0, 0},
        {16384, -1000, 1000, 0, 500},     {11000, -1000, 1000, 3499, 0},   {-11000, -1000, 1000, 3499, 0},
        {32767, -1000, 1000, 3499, 1000}, {24575, -1000, 1000, 5000, 499}, {-24576, -1000, 1000, 5000, -500},
        {32767, 0, 100, 0, 100},          {-32768, 0, 100, 0, 0},          {32767, -1000, 1000, 10000, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ScalePadAxis(c.value, c.minimum, c.maximum, c.deadZone), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum << " dead zone " << c.deadZone;
    }
}

// Attaches a rumble-capable virtual game controller whose ids the layer treats as XInput-class, as
// the following tests rely on. Returns its instance id, or -1 when the pad subsystem is down.
int AttachXbox360() {
    PlatformVirtualPad pad;
    pad.vendor = 0x045E;
    pad.product = 0x028E;
    pad.name = "Virtual X360";
    pad.rumble = true;
    return AttachPlatformVirtualPad(pad);
}

TEST_F(SdlInputTest, XInputClassControllersTakeSlotsAndReportTheirState) {
    PlatformVirtualPad other;
    other.vendor = 0x054C;
    other.product = 0x05C4;
    other.name = "Virtual DS4";
    // The other pad is attached first but takes no XInput slot, so the first XInput-class pad
    // still gets slot 0.
    const int ds4 = AttachPlatformVirtualPad(other);
    const int first = AttachXbox360();
    ASSERT_GE(ds4, 0);
    ASSERT_GE(first, 0);

    PlatformXInputState state;
    ASSERT_EQ(GetPlatformXInputState(0, &state), 0);
    EXPECT_EQ(GetPlatformXInputState(1, &state), -1); // the other pad is no XInput-class controller
    // No pad holds slot 4, so it fails.
    EXPECT_EQ(GetPlatformXInputState(4, &state), -1);

    SetPlatformVirtualPadAxis(first, kPadAxisLeftX, -32768);
    SetPlatformVirtualPadAxis(first, kPadAxisLeftY, -32768); // SDL's up
    SetPlatformVirtualPadAxis(first, kPadAxisRightY, 32767);
    SetPlatformVirtualPadAxis(first, kPadAxisLeftTrigger, 32767);
    SetPlatformVirtualPadAxis(first, kPadAxisRightTrigger, 16384);
    SetPlatformVirtualPadButton(first, kPadButtonA, true);
    SetPlatformVirtualPadButton(first, kPadButtonDpadLeft, true);
    SetPlatformVirtualPadButton(first, kPadButtonRightShoulder, true);
    ASSERT_EQ(GetPlatformXInputState(0, &state), 0);
    // Left Y is flipped: SDL's -32768 for up becomes 32767, and the right stick's 32767 becomes
    // -32767, which keeps the flip within range.
    EXPECT_EQ(state.thumbLX, -32768);
    EXPECT_EQ(state.thumbLY, 32767);
    EXPECT_EQ(state.thumbRY, -32767);
    // Triggers run from 0..32767 to 0..255. 32767 gives 255, and 16384 scales by 255/32767 to
    // about 127.5, reported as 127.
    EXPECT_EQ(state.leftTrigger, 255);
    EXPECT_EQ(state.rightTrigger, 127);
    // Each held button sets its own bit in the XInput button word.
    EXPECT_EQ(state.buttons, 0x1000 | 0x0004 | 0x0200);

    // A slot stays with its controller; a removed one's slot is given to the next.
    const int second = AttachXbox360();
    ASSERT_EQ(GetPlatformXInputState(1, &state), 0);
    // Detaching the first pad frees slot 0 while the second keeps slot 1, so slots are not
    // compacted.
    ASSERT_EQ(DetachPlatformVirtualPad(first), 0);
    EXPECT_EQ(GetPlatformXInputState(0, &state), -1);
    SetPlatformVirtualPadButton(second, kPadButtonY, true);
    ASSERT_EQ(GetPlatformXInputState(1, &state), 0);
    EXPECT_EQ(state.buttons, 0x8000);
    // The third pad reuses the freed slot 0 and starts with no buttons held.
    const int third = AttachXbox360();
    ASSERT_EQ(GetPlatformXInputState(0, &state), 0);
    EXPECT_EQ(state.buttons, 0);

    uint16_t low = 0, high = 0;
    int count = 0;
    // Vibration for slot 1 reaches the second pad, whose rumble log holds both motor values and
    // one request. Slot 3 holds no pad and fails.
    ASSERT_EQ(SetPlatformXInputVibration(1, 1000, 2000), 0);
    ASSERT_EQ(GetPlatformVirtualPadRumble(second, &low, &high, &count), 0);
    EXPECT_EQ(low, 1000);
    EXPECT_EQ(high, 2000);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(SetPlatformXInputVibration(3, 1, 1), -1);
    DetachPlatformVirtualPad(second);
    DetachPlatformVirtualPad(third);
    DetachPlatformVirtualPad(ds4);
}

TEST_F(SdlInputTest, PadInfoTellsControllersFromJoysticks) {
    PlatformVirtualPad stick;
    stick.gameController = false;
    stick.vendor = 0x0F0D;
    stick.product = 0x00C1;
    // A non-ASCII UTF-8 name checks the conversion to the UTF-16 name reported in PlatformPadInfo.
    stick.name = "ジョイスティック";
    stick.axes = 8;
    stick.buttons = 40;
    stick.hats = 2;
    const int id = AttachPlatformVirtualPad(stick);
    const int xbox = AttachXbox360();
    // The count covers plain joysticks and controllers alike, unlike the XInput slots.
    ASSERT_EQ(GetPlatformPadCount(), 2);

    PlatformPadInfo info;
    ASSERT_EQ(GetPlatformPadInfo(0, &info), 0);
    EXPECT_EQ(info.name, u"ジョイスティック");
    EXPECT_EQ(info.instanceId, id);
    EXPECT_EQ(info.vendor, 0x0F0D);
    EXPECT_EQ(info.product, 0x00C1);
    EXPECT_FALSE(info.gameController);
    EXPECT_FALSE(info.xinputClass);
    EXPECT_EQ(info.axes, 8);
    EXPECT_EQ(info.buttons, 40);
    EXPECT_EQ(info.hats, 2);
    ASSERT_EQ(GetPlatformPadInfo(1, &info), 0);
    EXPECT_TRUE(info.gameController);
    EXPECT_TRUE(info.xinputClass);
    // Info indexes run from 0 to count - 1, so 2 fails.
    EXPECT_EQ(GetPlatformPadInfo(2, &info), -1);

    PlatformJoystickCaps caps;
    ASSERT_EQ(GetPlatformJoystickCaps(0, &caps), 0);
    // The 40-button stick reports 32 buttons, and its eight axes and hats set the Z, R, U, V and
    // POV flags.
    EXPECT_EQ(caps.buttons, 32);
    EXPECT_EQ(caps.flags, kJoyHasZ | kJoyHasR | kJoyHasU | kJoyHasV | kJoyHasPov);
    EXPECT_EQ(GetPlatformJoystickCaps(2, &caps), -1);

    SetPlatformVirtualPadAxis(id, 0, 32767);
    SetPlatformVirtualPadAxis(id, 5, -32768);
    SetPlatformVirtualPadHat(id, 0, SDL_HAT_DOWN | SDL_HAT_LEFT);
    SetPlatformVirtualPadButton(id, 2, true);
    PlatformJoystickPosition position;
    // Positions are unsigned and fit the raw value plus 32768: 32767 gives 65535, an untouched
    // axis gives 32768, and axis 5 at -32768 gives r 0. Buttons form a bit mask, so button 2 gives
    // 4. Down-left reads 22500, in hundredths of a degree clockwise from up.
    ASSERT_EQ(GetPlatformJoystickPosition(0, &position), 0);
    EXPECT_EQ(position.x, 65535u);
    EXPECT_EQ(position.y, 32768u);
    EXPECT_EQ(position.r, 0u);
    EXPECT_EQ(position.buttons, 4u);
    EXPECT_EQ(position.pov, 22500u);
    DetachPlatformVirtualPad(id);
    DetachPlatformVirtualPad(xbox);
}

TEST_F(SdlInputTest, DevicesScaleAxesAndReportPovAndButtons) {
    PlatformVirtualPad stick;
    stick.gameController = false;
    stick.axes = 8;
    stick.buttons = 40;
    stick.hats = 1;
    const int id = AttachPlatformVirtualPad(stick);
    PlatformVirtualPad controller;
    controller.vendor = 0x054C;
    controller.product = 0x0CE6;
    controller.rumble = true;
    const int mapped = AttachPlatformVirtualPad(controller);

    // Device indexes follow attach order: 0 is the plain stick and 1 the controller.
    PlatformPadDevice *raw = OpenPlatformPadDevice(0);
    PlatformPadDevice *pad = OpenPlatformPadDevice(1);
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(pad, nullptr);
    // The 40-button stick again reports 32 buttons.
    EXPECT_EQ(GetPlatformPadDeviceButtonCount(raw), 32);
    EXPECT_FALSE(HasPlatformPadEffects(raw));
    EXPECT_TRUE(HasPlatformPadEffects(pad));

    // The dead zone applies only to axis 1 of this device. 5000 ten-thousandths is about 16384, so
    // 8000 reads 0.
    SetPlatformPadAxisDeadZone(raw, 1, 5000);
    SetPlatformVirtualPadAxis(id, 0, -32768);
    SetPlatformVirtualPadAxis(id, 1, 8000); // inside the dead zone
    SetPlatformVirtualPadAxis(id, 6, 32767);
    SetPlatformVirtualPadHat(id, 0, SDL_HAT_UP | SDL_HAT_RIGHT);
    SetPlatformVirtualPadButton(id, 31, true);
    PlatformJoyState state;
    // This device scales axes to -1000..1000, yet axis 6 appears as slider 65535. Up-right reads
    // 4500, the absent second hat 0xFFFFFFFF, and button 31 reads 0x80.
    ASSERT_EQ(ReadPlatformPadDevice(raw, &state), 0);
    EXPECT_EQ(state.x, -1000);
    EXPECT_EQ(state.y, 0);
    EXPECT_EQ(state.sliders[0], 65535);
    EXPECT_EQ(state.pov[0], 4500u);
    EXPECT_EQ(state.pov[1], 0xFFFFFFFFu);
    EXPECT_EQ(state.buttons[31], 0x80);

    // In this view left Y keeps SDL's direction, so down gives +1000, unlike the XInput view. The
    // d-pad's down becomes POV 18000.
    SetPlatformVirtualPadAxis(mapped, kPadAxisLeftY, 32767);
    SetPlatformVirtualPadAxis(mapped, kPadAxisRightTrigger, 32767);
    SetPlatformVirtualPadButton(mapped, kPadButtonDpadDown, true);
    SetPlatformVirtualPadButton(mapped, kPadButtonStart, true);
    ASSERT_EQ(ReadPlatformPadDevice(pad, &state), 0);
    EXPECT_EQ(state.y, 1000);
    EXPECT_EQ(state.rz, 1000); // a released trigger rests at the centre
    EXPECT_EQ(state.z, 0);
    EXPECT_EQ(state.pov[0], 18000u);
    EXPECT_EQ(state.buttons[7], 0x80); // start follows A, B, X, Y, shoulders and back
    EXPECT_EQ(state.buttons[0], 0);

    // Effects: motor 0 the heavy motor, motor 1 the light one.
    ASSERT_EQ(SetPlatformPadEffect(pad, 0, 1, 5000), 0);
    ASSERT_EQ(SetPlatformPadEffect(pad, 1, 1, 10000), 0);
    uint16_t low = 0, high = 0;
    int count = 0;
    GetPlatformVirtualPadRumble(mapped, &low, &high, &count);
    EXPECT_EQ(low, 32767);
    EXPECT_EQ(high, 65535);
    SetPlatformPadEffect(pad, 0, 0, 5000);
    GetPlatformVirtualPadRumble(mapped, &low, &high, &count);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(SetPlatformPadEffect(raw, 0, 1, 100), -1);

    ClosePlatformPadDevice(pad);
    GetPlatformVirtualPadRumble(mapped, &low, &high, &count);
    EXPECT_EQ(high, 0); // closing a rumbling device stops it
    ASSERT_EQ(DetachPlatformVirtualPad(id), 0);
    // After its pad is detached, the open handle's reads fail, yet it is still closed afterwards.
    EXPECT_EQ(ReadPlatformPadDevice(raw, &state), -1);
    ClosePlatformPadDevice(raw);
    DetachPlatformVirtualPad(mapped);
}

TEST_F(SdlInputTest, PadEventsSignalTheirDevice) {
    PlatformVirtualPad stick;
    stick.gameController = false;
    const int id = AttachPlatformVirtualPad(stick);
    PlatformPadDevice *device = OpenPlatformPadDevice(0);
    ASSERT_NE(device, nullptr);
    // The first Translate clears the events from the attach, and the reset leaves the signal to
    // depend only on the button pressed next.
    Translate();
    ResetPlatformPadDeviceSignal(device);
    EXPECT_FALSE(IsPlatformPadDeviceSignalled(device));
    SetPlatformVirtualPadButton(id, 0, true);
    Translate();
    EXPECT_TRUE(IsPlatformPadDeviceSignalled(device));
    ClosePlatformPadDevice(device);
    DetachPlatformVirtualPad(id);
}

TEST_F(SdlInputTest, WithoutTheSubsystemsEveryReaderFails) {
    // Ends both subsystems early; every reader then fails or reports nothing.
    EndPlatformPads();
    EndPlatformVideo();
    uint8_t state[256];
    PlatformMouseDeviceState mouse;
    PlatformXInputState xinput;
    EXPECT_EQ(ReadPlatformKeyboardDevice(state), -1);
    EXPECT_EQ(ReadPlatformKeyState(state), -1);
    EXPECT_EQ(ReadPlatformMouseDevice(&mouse), -1);
    EXPECT_EQ(GetPlatformXInputState(0, &xinput), -1);
    EXPECT_EQ(GetPlatformPadCount(), 0);
    EXPECT_EQ(OpenPlatformPadDevice(0), nullptr);
    EXPECT_EQ(AttachPlatformVirtualPad(PlatformVirtualPad{}), -1);
    // Restarted so the end calls in TearDown pair with a start.
    ASSERT_EQ(StartPlatformVideo(), 0);
    ASSERT_EQ(StartPlatformPads(), 0);
}

} // namespace
