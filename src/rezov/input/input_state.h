// The input area: the keyboard by key code, the mouse buttons, position and
// wheel, touch points, up to 16 pads, and the exported keyboard-hook entry. It
// may call rezov/base, rezov/window and src/platform (sdl_input.h); the window
// area reaches it through the InputLayer table of layer_services.h, which
// InstallInputLayer fills.
//
// This header holds the one InputState record and the keyboard, mouse and
// touch functions; pads.h has the pad functions.
#pragma once

#include <cstdint>

struct PlatformPadDevice;

constexpr int kMaxPads = 16;
constexpr int kMaxTouchPoints = 16;
constexpr int kPadNameUnits = 260;
// The default dead zone of every new pad, as a fraction and in 65536ths.
constexpr double kDefaultDeadZone = 0.35;

struct TouchPoint {
    int32_t device; // always 0
    int32_t id;
    int32_t x; // screen-image coordinates
    int32_t y;
};

struct TouchFrame {
    int64_t time; // microseconds
    int32_t pointCount;
    TouchPoint points[kMaxTouchPoints];
};

// A pad read into the joystick layout: axes -1000..1000 (0 inside the dead
// zone), POV values in hundredths of a degree clockwise from up (all bits set
// when centred or absent), button bytes with bit 7 set while down.
struct PadRawState {
    int32_t x, y, z;
    int32_t rx, ry, rz;
    int32_t sliders[2];
    uint32_t pov[4];
    uint8_t buttons[32];
};
static_assert(sizeof(PadRawState) == 80, "the joystick layout is 80 bytes");

// The native state of an XInput-class pad: one byte per bit of the button
// word (D-pad up, down, left, right, start, back, left thumb, right thumb,
// left shoulder, right shoulder, two unassigned, A, B, X, Y).
struct XInputPadState {
    uint8_t buttons[16];
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX;
    int16_t thumbLY;
    int16_t thumbRX;
    int16_t thumbRY;
};

struct PadMotor {
    int32_t playing;
    int32_t power;     // 0..10000
    int32_t timeLimit; // ms; -1 none
    int32_t elapsed;   // ms
    uint32_t lastTimerTick;
    uint32_t lastApplyTick;
    int32_t appliedPlaying;
    int32_t appliedPower;
    int32_t hasEffect; // the device's effect for this motor exists
};

struct JoypadRecord {
    uint32_t lastReadTick;
    PadMotor motors[2];
    int32_t deadZone;     // dead zone x 65536, 0..65536
    double deadZoneValue; // the dead zone as set, 0..1
    int32_t buttonCount;
    PadRawState raw;
    XInputPadState xinput;
    int32_t xinputIndex;       // 0-3; -1 for every other pad
    PlatformPadDevice *device; // pads opened as devices
    uint32_t joystickCaps;     // joystick-function pads: kJoyHas* flags
    char16_t instanceName[kPadNameUnits];
    char16_t productName[kPadNameUnits];
    uint8_t instanceGuid[16];
    uint8_t productGuid[16];
};

// The value of the device field: none, the device layer, or the fallback
// marker (keyboard and mouse from the key state, pads from the joystick
// functions).
enum DirectInputMode : int32_t { kDirectInputNone = 0, kDirectInputCreated = 1, kDirectInputFallback = 2 };

struct InputState {
    int32_t started;
    uint8_t keyboard[256]; // by DIK code, bit 7 while down
    uint32_t keyboardTick;
    int32_t keyStateButtonsValid;
    uint8_t keyStateButtons[5]; // left, right, middle, X1, X2: 1 while down
    int32_t wheel;              // device wheel movement, 120 per notch
    int32_t deadZoneSet;
    int32_t defaultDeadZone;
    double defaultDeadZoneValue;
    JoypadRecord pads[kMaxPads];
    int32_t padCount;
    int32_t xinputPadCount;
    TouchFrame touch;
    int32_t xinputLoaded;
    DirectInputMode directInput;
    int32_t noDirectInput;
    int32_t forceDirectInput;
    int32_t mouseDevice;
    int32_t keyboardDevice;
    int32_t starting;
    int32_t keyboardReading; // re-entry guard of UpdateKeyboardState
};

extern InputState Input;

// Puts the input layer's functions into the window area's InputLayer table.
void InstallInputLayer();

// Start and end.
int InitializeInput();
int TerminateInput();
int EnableDirectInput();
int EnsureInputInitialized();
int InitializeInputPlatform();
int TerminateInputPlatform();

// Keyboard: key codes are DIK codes 0-255; others are never down. IsKeyDown
// tells a key's state now; GetAllKeyStates, the read a game makes once per
// frame, also gives every key pressed since its last call as down, so a key
// pressed and released between two frames is seen once.
int IsKeyDown(int keyCode);
int GetAllKeyStates(uint8_t states[256]);
int UpdateKeyboardState(int pump);
int ReadKeyboardState(int pump);

// Mouse: positions in screen-image coordinates; button bits 1 left, 2 right,
// 4 middle, 8 and 16 the X buttons, up to 128 for the eighth device button.
// GetMouseButtonBits also gives every button pressed since its last call.
int GetMouseClientPosition(int32_t *x, int32_t *y);
int SetMouseClientPosition(int32_t x, int32_t y);
int GetMouseButtonBits();
int GetMouseWheelNotches();
int ReadMouseButtons();
int ReadMouseWheel();
bool UsesDirectInputMouse();

// Touch.
int GetTouchCount();
int GetTouchPoint(int index, int32_t *x, int32_t *y, int32_t *id);
int UpdateTouchState(const TouchFrame &frame);
// The window's touch notification: reads the points into a new frame.
int HandleTouchInput(int pointCount);

// For the query functions: 1 when the caller may go on; otherwise 0 with the
// answer (EnsureInputInitialized's result) in *result.
int PrepareInputQuery(int *result);
