// Keyboard, mouse, touch and pads over SDL2: the stand-in for the keyboard and
// mouse devices, the key state, the controller, device and joystick functions
// that the input layer reads.
//
// Keys and mouse buttons are tracked from the SDL events the window stand-in
// translates (sdl_window.cpp calls TrackInputEvent for each), so the state a
// reader sees is that of the messages handled so far, as with the key state
// of a window thread. Pads come from SDL's game-controller and joystick
// subsystem: controllers of the XBOX360 and XBOXONE types are the XInput-class
// pads (up to four slots), every joystick is also listed as a device. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>

union SDL_Event;

// Called by the window stand-in for every SDL event it translates.
void TrackInputEvent(const SDL_Event &event);

// ---- Keyboard and mouse

// The keyboard device's state: 256 bytes by DIK code, 0x80 while down. The
// codes follow the keyboard layout in force: a Japanese layout gives the
// Japanese keys' codes (DIK_AT, DIK_COLON, DIK_PREVTRACK, DIK_KANJI ...).
// -1 when SDL's video subsystem (the keyboard) is not running.
int ReadPlatformKeyboardDevice(uint8_t state[256]);
// The key state: 256 bytes by virtual key, 0x80 while down, mouse buttons
// included. -1 when the video subsystem is not running.
int ReadPlatformKeyState(uint8_t state[256]);
// Keys and mouse buttons pressed since their presses were last taken, still
// down or released again: a tap between two reads of the state above is down
// in neither read, so the layer's per-frame read takes the presses and counts
// them as down once. Keys as 0x80 by DIK code, or by virtual key (the mouse
// buttons left out) when virtualKeys is set; buttons as bits in the mouse
// device's order (1 left, 2 right, 4 middle, 8 X1, 16 X2, ... 128).
void TakePlatformKeyPresses(uint8_t presses[256], bool virtualKeys);
uint32_t TakePlatformMouseButtonPresses();
// Set when a key event was tracked since the last reset (the keyboard
// device's change notification).
bool IsPlatformKeyboardSignalled();
void ResetPlatformKeyboardSignal();

// Pure tables behind the two readers; 0 for a scan code without a key.
uint8_t DikFromScanCode(int scanCode, bool japaneseLayout);
uint8_t VirtualKeyFromScanCode(int scanCode, bool japaneseLayout);
// True when the layout in force types '@' on the key right of P.
bool IsJapaneseKeyLayout();

struct PlatformMouseDeviceState {
    uint8_t buttons[8] = {}; // left, right, middle, X1, X2, ... 0x80 while down
    int32_t wheel = 0;       // wheel movement since the last read, 120 per notch
};
// The mouse device's buttons and the wheel movement since the last read.
// -1 when the video subsystem is not running.
int ReadPlatformMouseDevice(PlatformMouseDeviceState *state);

// Forgets every tracked key, button, wheel movement and pointer position.
void ResetPlatformInputTracking();

// The pointer position of the last tracked mouse event, in screen
// coordinates, for drivers without a desktop pointer; false before any.
bool GetTrackedCursorPosition(int32_t *x, int32_t *y);
void SetTrackedCursorPosition(int32_t x, int32_t y);

// ---- Pads

// Starts SDL's game-controller subsystem (counted); 0, or -1.
int StartPlatformPads();
void EndPlatformPads();
bool ArePlatformPadsStarted();

// The XInput-class state: the button word (D-pad up 0x1, down 0x2, left 0x4,
// right 0x8, start 0x10, back 0x20, thumbs 0x40 and 0x80, shoulders 0x100 and
// 0x200, A 0x1000, B 0x2000, X 0x4000, Y 0x8000), triggers 0..255 and thumbs
// with Y positive up.
struct PlatformXInputState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};
constexpr int kPlatformXInputSlots = 4;
// 0 with the state of the controller in slot userIndex (0-3), -1 when none is
// connected there. Slots go to XInput-class controllers as they are found and
// stay with them until they are removed.
int GetPlatformXInputState(int userIndex, PlatformXInputState *state);
// Motor speeds 0..65535 (left the heavy motor). -1 when no controller is there.
int SetPlatformXInputVibration(int userIndex, uint16_t left, uint16_t right);

struct PlatformPadInfo {
    std::u16string name;
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint8_t instanceGuid[16] = {};
    int32_t instanceId = -1;
    bool gameController = false;
    bool xinputClass = false;
    int32_t axes = 0;
    int32_t buttons = 0;
    int32_t hats = 0;
};
// Every attached joystick, in SDL's device order.
int GetPlatformPadCount();
int GetPlatformPadInfo(int index, PlatformPadInfo *info);

// A pad opened as a device: axes X, Y, Z, Rx, Ry, Rz scaled to a settable
// range with a dead zone, two sliders, four POV values (hundredths of a degree
// clockwise from up, 0xFFFFFFFF centred) and 32 buttons. A pad that SDL knows
// as a game controller is read through its mapping: X/Y the left stick, Rx/Ry
// the right stick, Z/Rz the left and right triggers, POV 0 the D-pad, buttons
// A, B, X, Y, left and right shoulder, back, start, left and right stick,
// guide, misc, four paddles, touchpad. Other joysticks give their axes, hats
// and buttons in order (the seventh and eighth axes as the sliders, 0..65535).
struct PlatformPadDevice;
struct PlatformJoyState {
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    int32_t sliders[2] = {};
    uint32_t pov[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t buttons[32] = {};
};
constexpr int kPlatformPadAxes = 6;
PlatformPadDevice *OpenPlatformPadDevice(int index);
void ClosePlatformPadDevice(PlatformPadDevice *device);
// The number of buttons the device reports.
int GetPlatformPadDeviceButtonCount(const PlatformPadDevice *device);
// axis 0-5: X, Y, Z, Rx, Ry, Rz. Range -1000..1000 and dead zone 0 until set.
int SetPlatformPadAxisRange(PlatformPadDevice *device, int axis, int32_t minimum, int32_t maximum);
// deadZone in ten-thousandths of the half range, 0..10000.
int SetPlatformPadAxisDeadZone(PlatformPadDevice *device, int axis, int32_t deadZone);
// 0, or -1 when the pad was removed.
int ReadPlatformPadDevice(PlatformPadDevice *device, PlatformJoyState *state);
// Set when SDL reported new data for the device since the last reset.
bool IsPlatformPadDeviceSignalled(const PlatformPadDevice *device);
void ResetPlatformPadDeviceSignal(PlatformPadDevice *device);
// Motor 0 (heavy) and motor 1 (light) as two effects; true when the pad rumbles.
bool HasPlatformPadEffects(const PlatformPadDevice *device);
// magnitude 0..10000; a started effect runs until stopped.
int SetPlatformPadEffect(PlatformPadDevice *device, int motor, int playing, int32_t magnitude);

// Scales a raw axis value (-32768..32767) into minimum..maximum with a dead
// zone in ten-thousandths around the centre, truncating toward the centre.
int32_t ScalePadAxis(int32_t value, int32_t minimum, int32_t maximum, int32_t deadZone);

// The joystick functions' view of the same joysticks: raw positions 0..65535.
constexpr uint32_t kJoyHasZ = 0x01;
constexpr uint32_t kJoyHasR = 0x02;
constexpr uint32_t kJoyHasU = 0x04;
constexpr uint32_t kJoyHasV = 0x08;
constexpr uint32_t kJoyHasPov = 0x10;
struct PlatformJoystickCaps {
    int32_t buttons = 0;
    uint32_t flags = 0;
};
struct PlatformJoystickPosition {
    uint32_t x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;
    uint32_t buttons = 0;
    uint32_t pov = 0xFFFF; // hundredths of a degree, 0xFFFF centred
};
// -1 for an id beyond the attached joysticks.
int GetPlatformJoystickCaps(int id, PlatformJoystickCaps *caps);
int GetPlatformJoystickPosition(int id, PlatformJoystickPosition *position);

// ---- Virtual pads (tests and tools)

struct PlatformVirtualPad {
    bool gameController = true; // else a plain joystick
    uint16_t vendor = 0;
    uint16_t product = 0;
    const char *name = "Virtual pad";
    int axes = 6;
    int buttons = 15;
    int hats = 0;
    bool rumble = false;
};
// Button and axis numbers of a virtual game controller.
enum PlatformPadButton {
    kPadButtonA = 0,
    kPadButtonB,
    kPadButtonX,
    kPadButtonY,
    kPadButtonBack,
    kPadButtonGuide,
    kPadButtonStart,
    kPadButtonLeftStick,
    kPadButtonRightStick,
    kPadButtonLeftShoulder,
    kPadButtonRightShoulder,
    kPadButtonDpadUp,
    kPadButtonDpadDown,
    kPadButtonDpadLeft,
    kPadButtonDpadRight,
};
enum PlatformPadAxis {
    kPadAxisLeftX = 0,
    kPadAxisLeftY,
    kPadAxisRightX,
    kPadAxisRightY,
    kPadAxisLeftTrigger,
    kPadAxisRightTrigger,
};
// The new pad's instance id, or -1. Pads must be started.
int AttachPlatformVirtualPad(const PlatformVirtualPad &pad);
int DetachPlatformVirtualPad(int instanceId);
// A game controller's triggers take 0 (released) to 32767, as SDL reports them.
int SetPlatformVirtualPadAxis(int instanceId, int axis, int16_t value);
int SetPlatformVirtualPadButton(int instanceId, int button, bool down);
// hat bits: up 1, right 2, down 4, left 8.
int SetPlatformVirtualPadHat(int instanceId, int hat, uint8_t value);
// The last motor speeds a virtual pad was asked for, and how often.
int GetPlatformVirtualPadRumble(int instanceId, uint16_t *low, uint16_t *high, int *count);
