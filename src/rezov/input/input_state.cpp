/*
 * Keeps the single Input record and reads keyboard, mouse and touch state from the platform layer
 * into it. InitializeInput installs the layer table and sets the default dead zone once.
 * InitializeInputPlatform then starts the pad subsystem and picks a mode: kDirectInputCreated when
 * the pads loaded, otherwise the fallback marker. On every read, KeyStateMode chooses between a
 * key-state snapshot mapped through kKeyCodeTable and the platform keyboard device; the mouse
 * makes the same choice through UsesDirectInputMouse. Public queries go through PrepareInputQuery,
 * which starts input lazily, and keyboardTick limits keyboard reads to one per millisecond tick.
 */
#include "rezov/input/input_state.h"

#include <cstring>

#include "platform/key_codes.h"
#include "platform/sdl_input.h"
#include "platform/sdl_window.h"
#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/thread.h"
#include "rezov/input/pads.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"
#include "rezov/window/window_mode.h"

InputState Input;

namespace {

// Compared with WindowsVersionCode: at or above this code, five mouse buttons are read instead of
// three, and key-state mode is used unless forceDirectInput is set.
constexpr int32_t kWindowsVista = 264;
// Wheel movement is accumulated in these units, and one notch is a whole multiple of it.
constexpr int kWheelUnit = 120;

// One mapping from a key-state index (virtual key) to a keyboard-array index (DIK code).
struct KeyCodeRow {
    uint16_t virtualKey;
    uint16_t keyCode;
};

// The key state's virtual keys copied into the keyboard state by key code.
// The main Enter key is listed twice, so both Enter codes are down together.
constexpr KeyCodeRow kKeyCodeTable[] = {
    {'A', DIK_A},
    {'B', DIK_B},
    {'C', DIK_C},
    {'D', DIK_D},
    {'E', DIK_E},
    {'F', DIK_F},
    {'G', DIK_G},
    {'H', DIK_H},
    {'I', DIK_I},
    {'J', DIK_J},
    {'K', DIK_K},
    {'L', DIK_L},
    {'M', DIK_M},
    {'N', DIK_N},
    {'O', DIK_O},
    {'P', DIK_P},
    {'Q', DIK_Q},
    {'R', DIK_R},
    {'S', DIK_S},
    {'T', DIK_T},
    {'U', DIK_U},
    {'V', DIK_V},
    {'W', DIK_W},
    {'X', DIK_X},
    {'Y', DIK_Y},
    {'Z', DIK_Z},
    {'0', DIK_0},
    {'1', DIK_1},
    {'2', DIK_2},
    {'3', DIK_3},
    {'4', DIK_4},
    {'5', DIK_5},
    {'6', DIK_6},
    {'7', DIK_7},
    {'8', DIK_8},
    {'9', DIK_9},
    {VK_LEFT, DIK_LEFT},
    {VK_UP, DIK_UP},
    {VK_RIGHT, DIK_RIGHT},
    {VK_DOWN, DIK_DOWN},
    {VK_OEM_PLUS, DIK_SEMICOLON},
    {VK_OEM_1, DIK_COLON},
    {VK_OEM_4, DIK_LBRACKET},
    {VK_OEM_6, DIK_RBRACKET},
    {VK_OEM_3, DIK_AT},
    {VK_OEM_102, DIK_BACKSLASH},
    {VK_OEM_COMMA, DIK_COMMA},
    {VK_OEM_7, DIK_PREVTRACK},
    {VK_OEM_8, DIK_GRAVE},
    {VK_OEM_MINUS, DIK_MINUS},
    {VK_OEM_5, DIK_YEN},
    {VK_OEM_PERIOD, DIK_PERIOD},
    {VK_OEM_2, DIK_SLASH},
    {VK_DELETE, DIK_DELETE},
    {VK_ESCAPE, DIK_ESCAPE},
    {VK_SPACE, DIK_SPACE},
    {VK_BACK, DIK_BACK},
    {VK_TAB, DIK_TAB},
    {VK_RETURN, DIK_RETURN},
    {VK_NUMLOCK, DIK_NUMLOCK},
    {VK_NUMPAD0, DIK_NUMPAD0},
    {VK_NUMPAD0 + 1, DIK_NUMPAD1},
    {VK_NUMPAD0 + 2, DIK_NUMPAD2},
    {VK_NUMPAD0 + 3, DIK_NUMPAD3},
    {VK_NUMPAD0 + 4, DIK_NUMPAD4},
    {VK_NUMPAD0 + 5, DIK_NUMPAD5},
    {VK_NUMPAD0 + 6, DIK_NUMPAD6},
    {VK_NUMPAD0 + 7, DIK_NUMPAD7},
    {VK_NUMPAD0 + 8, DIK_NUMPAD8},
    {VK_NUMPAD0 + 9, DIK_NUMPAD9},
    {VK_MULTIPLY, DIK_MULTIPLY},
    {VK_ADD, DIK_ADD},
    {VK_SUBTRACT, DIK_SUBTRACT},
    {VK_DECIMAL, DIK_DECIMAL},
    {VK_DIVIDE, DIK_DIVIDE},
    {VK_RETURN, DIK_NUMPADENTER},
    {VK_LSHIFT, DIK_LSHIFT},
    {VK_RSHIFT, DIK_RSHIFT},
    {VK_LCONTROL, DIK_LCONTROL},
    {VK_RCONTROL, DIK_RCONTROL},
    {VK_PRIOR, DIK_PRIOR},
    {VK_NEXT, DIK_NEXT},
    {VK_END, DIK_END},
    {VK_HOME, DIK_HOME},
    {VK_INSERT, DIK_INSERT},
    {VK_LMENU, DIK_LMENU},
    {VK_RMENU, DIK_RMENU},
    {VK_SCROLL, DIK_SCROLL},
    {VK_APPS, DIK_APPS},
    {VK_CAPITAL, DIK_CAPITAL},
    {VK_SNAPSHOT, DIK_SYSRQ},
    {VK_PAUSE, DIK_PAUSE},
    {VK_LWIN, DIK_LWIN},
    {VK_RWIN, DIK_RWIN},
    {VK_JP_WIDTH_MODE, DIK_KANJI},
    {VK_CONVERT, DIK_CONVERT},
    {VK_NONCONVERT, DIK_NOCONVERT},
    {VK_JP_KANA_MODE, DIK_KANA},
    {VK_F1, DIK_F1},
    {VK_F1 + 1, DIK_F2},
    {VK_F1 + 2, DIK_F3},
    {VK_F1 + 3, DIK_F4},
    {VK_F1 + 4, DIK_F5},
    {VK_F1 + 5, DIK_F6},
    {VK_F1 + 6, DIK_F7},
    {VK_F1 + 7, DIK_F8},
    {VK_F1 + 8, DIK_F9},
    {VK_F1 + 9, DIK_F10},
    {VK_F1 + 10, DIK_F11},
    {VK_F12, DIK_F12},
};
// Pins the row count, so adding or removing a row also needs this number changed.
static_assert(std::size(kKeyCodeTable) == 110);

// The multimedia timer's millisecond value.
uint32_t TimerTick() {
    // The millisecond value is truncated to 32 bits; keyboardTick is only ever compared with it
    // for equality, so wrap-around just permits one extra read.
    return static_cast<uint32_t>(ReadMillisecondTimer());
}

// False before the main window exists or on any other thread; key-state reads return 0 in that
// case and leave Input.keyboard as it was.
bool OnMainWindowThread() {
    return MainWindow.run.window != nullptr && CurrentThreadId() == MainWindow.run.mainThreadId;
}

// The record is cleared at platform start, except the started mark, the
// default dead zone and the switches.
void ClearInputRecord() {
    // These fields are saved before the record is value-initialized and then written back. As a
    // result, noDirectInput and forceDirectInput set by an earlier start or by EnableDirectInput
    // survive a restart.
    const int32_t started = Input.started;
    const int32_t deadZoneSet = Input.deadZoneSet;
    const int32_t deadZone = Input.defaultDeadZone;
    const double deadZoneValue = Input.defaultDeadZoneValue;
    const int32_t noDirectInput = Input.noDirectInput;
    const int32_t forceDirectInput = Input.forceDirectInput;
    Input = InputState{};
    Input.started = started;
    Input.deadZoneSet = deadZoneSet;
    Input.defaultDeadZone = deadZone;
    Input.defaultDeadZoneValue = deadZoneValue;
    Input.noDirectInput = noDirectInput;
    Input.forceDirectInput = forceDirectInput;
}

// xinputLoaded is set only when StartPlatformPads returns 0; CreateDirectInput and
// TerminateInputPlatform both key off this flag.
void LoadXInput() {
    WriteLogUtf16(u"XInput DLL の読み込み中... ");
    if (StartPlatformPads() == 0) {
        Input.xinputLoaded = 1;
        WriteLogUtf16(u"成功\n");
    } else {
        WriteLogUtf16(u"失敗、XInputは使用しません\n");
    }
}

// The device layer lives on the same controller subsystem as the XInput-class
// pads; when that subsystem did not start, input runs in fallback mode.
void CreateDirectInput() {
    WriteLogUtf16(u"DirectInput関係初期化処理\n");
    WriteLogUtf16(u"DirectInput8 の取得を試みます...");
    // Without the pad subsystem, noDirectInput is set to 1. ClearInputRecord keeps this flag, so
    // later starts skip CreateDirectInput until EnableDirectInput clears it.
    if (Input.xinputLoaded == 0) {
        WriteLogUtf16(u"取得に失敗。");
        WriteLogUtf16(u"DirectInput を使用しません。\n");
        Input.noDirectInput = 1;
        return;
    }
    WriteLogUtf16(u"成功\n");
    Input.directInput = kDirectInputCreated;
}

void CreateMouseDevice() {
    WriteLogUtf16(u"マウスデバイスの初期化... ");
    // With the video subsystem down, mouseDevice stays 0. UsesDirectInputMouse is then false and
    // the mouse is read from the key state.
    if (!IsPlatformVideoStarted()) {
        WriteLogUtf16(u"マウスデバイスの取得に失敗しました\n");
        return;
    }
    Input.mouseDevice = 1;
    WriteLogUtf16(u"成功\n");
}

void CreateKeyboardDevice() {
    WriteLogUtf16(u"キーボードデバイスの初期化... ");
    // The tick is seeded even when creation fails. A device read in the same millisecond is then
    // skipped unless the platform keyboard signal is set.
    Input.keyboardTick = TimerTick();
    if (!IsPlatformVideoStarted()) {
        WriteLogUtf16(u"キーボードデバイスの取得に失敗しました\n");
        return;
    }
    Input.keyboardDevice = 1;
    ResetPlatformKeyboardSignal();
    WriteLogUtf16(u"初期化成功\n");
}

// True unless all of these hold: the device layer exists, the keyboard device opened, and either
// forceDirectInput is set or the version is below kWindowsVista. For example, on a version at or
// above kWindowsVista without forcing, the key state is used even though a keyboard device is
// open.
bool KeyStateMode() {
    return Input.directInput != kDirectInputCreated || Input.keyboardDevice == 0 ||
           (Input.forceDirectInput == 0 && WindowsVersionCode >= kWindowsVista);
}

int ReadKeyboardFromKeyState(int pump) {
    if (!OnMainWindowThread()) {
        return 0;
    }
    const uint32_t now = TimerTick();
    // Only one key-state read is made per millisecond tick; a repeat call within the same tick
    // returns 0 and keeps the previous array.
    if (now == Input.keyboardTick) {
        return 0;
    }
    // The tick advances before the pump runs, so a read aborted by a non-zero RunMessagePump still
    // uses up this millisecond.
    Input.keyboardTick = now;
    if (pump != 0 && RunMessagePump() != 0) {
        return 0;
    }
    uint8_t keyState[256];
    // A failed key-state read leaves every key up rather than keeping stale bytes.
    if (ReadPlatformKeyState(keyState) != 0) {
        std::memset(keyState, 0, sizeof keyState);
    }
    // The array is cleared first because only codes listed in the table are written; every other
    // DIK code reads as up.
    std::memset(Input.keyboard, 0, sizeof Input.keyboard);
    // Each row copies the whole key-state byte, with bit 7 meaning down. The two VK_RETURN rows
    // set DIK_RETURN and DIK_NUMPADENTER from the same byte.
    for (const KeyCodeRow &row : kKeyCodeTable) {
        Input.keyboard[row.keyCode] = keyState[row.virtualKey];
    }
    const uint32_t buttons[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    // Below kWindowsVista only left, right and middle are taken, and the two X-button bytes are
    // written as 0.
    const int buttonCount = WindowsVersionCode >= kWindowsVista ? 5 : 3;
    for (int index = 0; index < 5; ++index) {
        Input.keyStateButtons[index] = index < buttonCount && (keyState[buttons[index]] & 0x80) != 0 ? 1 : 0;
    }
    // This marks the snapshot as filled, so ButtonBitsFromKeyState uses the cached bytes instead
    // of reading the key state again.
    Input.keyStateButtonsValid = 1;
    return 1;
}

int ReadKeyboardFromDevice(int pump) {
    const uint32_t now = TimerTick();
    // A device read happens either in a new tick or when the platform has signalled keyboard input
    // since the last reset.
    if (now == Input.keyboardTick && !IsPlatformKeyboardSignalled()) {
        return 0;
    }
    if (pump != 0 && RunMessagePump() != 0) {
        return 0;
    }
    // On a failed device read the tick is not advanced, so the next call in the same millisecond
    // retries.
    if (ReadPlatformKeyboardDevice(Input.keyboard) != 0) {
        return 0;
    }
    Input.keyboardTick = now;
    ResetPlatformKeyboardSignal();
    // The right Shift key's state comes from the key state.
    uint8_t keyState[256];
    // Only DIK_RSHIFT is overwritten, and only when the key-state read succeeds; the other device
    // bytes stay as read.
    if (ReadPlatformKeyState(keyState) == 0) {
        Input.keyboard[DIK_RSHIFT] = keyState[VK_RSHIFT];
    }
    return 1;
}

// Packs the buttons as bit i for button i (left 1, right 2, middle 4, X1 8, X2 16); with left and
// middle down the result is 5. Before any key-state read has filled the cache, it reads the key
// state directly.
int ButtonBitsFromKeyState() {
    uint8_t bytes[5] = {};
    if (Input.keyStateButtonsValid != 0) {
        std::memcpy(bytes, Input.keyStateButtons, sizeof bytes);
    } else {
        uint8_t keyState[256] = {};
        ReadPlatformKeyState(keyState);
        const uint32_t buttons[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
        for (int index = 0; index < 5; ++index) {
            bytes[index] = (keyState[buttons[index]] & 0x80) != 0 ? 1 : 0;
        }
    }
    // The version cap also applies to cached bytes, so below kWindowsVista the X buttons never
    // reach the result.
    const int count = WindowsVersionCode >= kWindowsVista ? 5 : 3;
    int bits = 0;
    for (int index = 0; index < count; ++index) {
        if (bytes[index] != 0) {
            bits |= 1 << index;
        }
    }
    return bits;
}

// 0x80 by key code for each key pressed since the last take, read as the
// keyboard is read: through the key-code table in key-state mode.
void TakeKeyPresses(uint8_t presses[256]) {
    // In device mode the platform gives presses already indexed by key code. In key-state mode it
    // gives them by virtual key, and they are mapped through the same table the keyboard read
    // uses.
    if (!KeyStateMode()) {
        TakePlatformKeyPresses(presses, false);
        return;
    }
    uint8_t virtualKeys[256];
    TakePlatformKeyPresses(virtualKeys, true);
    std::memset(presses, 0, 256);
    for (const KeyCodeRow &row : kKeyCodeTable) {
        presses[row.keyCode] |= virtualKeys[row.virtualKey];
    }
}

// The notches in an accumulator of 120ths; the remainder stays.
int TakeWheelNotches(int32_t *accumulator) {
    // Integer division truncates toward zero and the remainder stays for the next take. For
    // example, 250 gives 2 notches with 10 left, and -130 gives -1 with -10 left.
    const int notches = *accumulator / kWheelUnit;
    *accumulator -= notches * kWheelUnit;
    return notches;
}

} // namespace

// Returns 0 at once if input has already started; otherwise -1 when the platform start fails,
// leaving started at 0 so a later call tries again.
int InitializeInput() {
    InstallInputLayer();
    if (Input.started != 0) {
        return 0;
    }
    if (Input.deadZoneSet == 0) {
        Input.deadZoneSet = 1;
        Input.defaultDeadZoneValue = kDefaultDeadZone;
        // The fraction is stored in 65536ths, truncated: 0.35 × 65536 = 22937.6, stored as 22937.
        Input.defaultDeadZone = static_cast<int32_t>(kDefaultDeadZone * 65536);
    }
    // Input is marked started before the platform start, which pumps messages. Any query made
    // during that pumping therefore goes on instead of starting input again; the mark is undone on
    // failure.
    Input.started = 1;
    if (InitializeInputPlatform() != 0) {
        Input.started = 0;
        return -1;
    }
    // Every POV starts with all bits set, which is the centred-or-absent value, so an unread pad
    // does not report a direction.
    for (JoypadRecord &pad : Input.pads) {
        for (uint32_t &pov : pad.raw.pov) {
            pov = 0xFFFFFFFFu;
        }
    }
    return 0;
}

int TerminateInput() {
    if (Input.started == 0) {
        return 0;
    }
    // started is cleared even when the platform end fails, so a later InitializeInput starts over.
    const int result = TerminateInputPlatform() != 0 ? -1 : 0;
    Input.started = 0;
    return result;
}

// Only the switches change here. They take effect at the next InitializeInputPlatform, because
// ClearInputRecord keeps them across the reset.
int EnableDirectInput() {
    Input.noDirectInput = 0;
    Input.forceDirectInput = 1;
    return 0;
}

int EnsureInputInitialized() {
    // Once the window has ended, or run.ending is 4, input is not started and 0 is returned.
    if (MainWindow.run.windowEnd != 0 || MainWindow.run.ending == 4) {
        return 0;
    }
    return InitializeInput();
}

int InitializeInputPlatform() {
    // Returns 0 without work while a mode is already set, or while a start is in progress and a
    // message pump re-enters this function.
    if (Input.directInput != kDirectInputNone || Input.starting != 0) {
        return 0;
    }
    // The reset wipes pads, touch, keyboard and wheel state, keeping only the fields
    // ClearInputRecord preserves.
    ClearInputRecord();
    Input.starting = 1;
    LoadXInput();
    if (Input.noDirectInput == 0) {
        CreateDirectInput();
    }
    if (Input.directInput == kDirectInputCreated) {
        RunMessagePump();
        SetupJoypads();
        CreateMouseDevice();
        CreateKeyboardDevice();
        WriteLogUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
    } else {
        RunMessagePump();
        SetupJoypads();
        PrintLogUtf16(u"パッドの数は %d 個です", Input.padCount);
        // The fallback marker makes KeyStateMode true and selects the fallback branch in
        // TerminateInputPlatform.
        Input.directInput = kDirectInputFallback;
        WriteLogUtf16(u"入力関連の初期化をしました\n");
    }
    Input.starting = 0;
    return 0;
}

int TerminateInputPlatform() {
    if (Input.directInput == kDirectInputNone) {
        return 0;
    }
    if (Input.directInput == kDirectInputFallback) {
        WriteLogUtf16(u"入力関連の終了処理... 完了\n");
        ReleaseJoypads();
    } else {
        WriteLogUtf16(u"DirectInput 関連の終了処理... 完了\n");
        ReleaseJoypads();
        // The device flags are cleared only on this branch; in fallback mode they were never set.
        Input.keyboardDevice = 0;
        Input.mouseDevice = 0;
    }
    Input.directInput = kDirectInputNone;
    // The pad subsystem is ended last, after ReleaseJoypads has run on either branch.
    if (Input.xinputLoaded != 0) {
        Input.xinputLoaded = 0;
        EndPlatformPads();
    }
    return 0;
}

// Blocks while the window is inactive, then starts input lazily. For example, an IsKeyDown made
// before any InitializeInput starts input and returns EnsureInputInitialized's result (0 on
// success), not a key state.
int PrepareInputQuery(int *result) {
    if (IsWindowActive() == 0) {
        WaitWhileInactive();
    }
    if (Input.started == 0) {
        *result = EnsureInputInitialized();
        return 0;
    }
    return 1;
}

int IsKeyDown(int keyCode) {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    UpdateKeyboardState(1);
    // The range check comes after the update, so an out-of-range code still costs a keyboard read
    // and always answers 0.
    if (keyCode < 0 || keyCode > 255) {
        return 0;
    }
    return (Input.keyboard[keyCode] & 0x80) != 0 ? 1 : 0;
}

int GetAllKeyStates(uint8_t states[256]) {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    UpdateKeyboardState(1);
    // The once-per-frame read: a key pressed and released since the last one
    // counts as down this time.
    uint8_t presses[256];
    TakeKeyPresses(presses);
    for (int code = 0; code < 256; ++code) {
        // A key pressed and released since the last call has a keyboard byte of 0 but a press byte
        // of 0x80, so it reports 1 exactly once.
        states[code] = ((Input.keyboard[code] | presses[code]) & 0x80) != 0 ? 1 : 0;
    }
    return 0;
}

int UpdateKeyboardState(int pump) {
    // A keyboard read that re-enters through a message pump returns 0 and leaves the array as it
    // is.
    if (Input.keyboardReading != 0) {
        return 0;
    }
    Input.keyboardReading = 1;
    const int result = ReadKeyboardState(pump);
    Input.keyboardReading = 0;
    return result;
}

int ReadKeyboardState(int pump) {
    return KeyStateMode() ? ReadKeyboardFromKeyState(pump) : ReadKeyboardFromDevice(pump);
}

int GetMouseClientPosition(int32_t *x, int32_t *y) {
    int32_t pointX = 0, pointY = 0;
    GetMousePositionOnScreen(&pointX, &pointY);
    // Either output pointer may be null; that coordinate is then skipped.
    if (x != nullptr) {
        *x = pointX;
    }
    if (y != nullptr) {
        *y = pointY;
    }
    return 0;
}

int SetMouseClientPosition(int32_t x, int32_t y) {
    SetMousePositionOnScreen(x, y);
    return 0;
}

int GetMouseButtonBits() {
    // Like the keys, a button pressed and released since the last read of
    // the bits counts as down this time.
    const bool device = UsesDirectInputMouse() && IsWindowActive() != 0;
    const int bits = ReadMouseButtons();
    // Device mode keeps eight press bits, and otherwise five or three. For example, with a count
    // of 3 the mask is 7 and X-button presses are dropped.
    const int count = device ? 8 : (WindowsVersionCode >= kWindowsVista ? 5 : 3);
    return bits | static_cast<int>(TakePlatformMouseButtonPresses() & ((1u << count) - 1));
}

int GetMouseWheelNotches() {
    return ReadMouseWheel();
}

bool UsesDirectInputMouse() {
    return Input.directInput == kDirectInputCreated && Input.mouseDevice != 0 &&
           (Input.forceDirectInput != 0 || WindowsVersionCode < kWindowsVista);
}

int ReadMouseButtons() {
    if (UsesDirectInputMouse() && IsWindowActive() != 0) {
        PlatformMouseDeviceState state;
        if (ReadPlatformMouseDevice(&state) != 0) {
            return 0;
        }
        // Device wheel movement is added here on every device read and taken as notches by
        // ReadMouseWheel.
        Input.wheel += state.wheel;
        int bits = 0;
        for (int index = 0; index < 8; ++index) {
            if ((state.buttons[index] & 0x80) != 0) {
                bits |= 1 << index;
            }
        }
        return bits;
    }
    // The keyboard is updated first so that in key-state mode the cached button bytes come from a
    // fresh snapshot.
    UpdateKeyboardState(1);
    return ButtonBitsFromKeyState();
}

int ReadMouseWheel() {
    if (UsesDirectInputMouse()) {
        // Reads the device first so that the latest wheel movement is in Input.wheel. While the
        // window is inactive, ReadMouseButtons takes the key-state path and nothing is added.
        ReadMouseButtons();
        return TakeWheelNotches(&Input.wheel);
    }
    // Without the device mouse, notches come from the window's own accumulator, with the same
    // 120-unit arithmetic.
    return TakeWheelNotches(&MainWindow.run.wheel);
}

int GetTouchCount() {
    return Input.touch.pointCount;
}

int GetTouchPoint(int index, int32_t *x, int32_t *y, int32_t *id) {
    // Returns -1 for any index outside the current frame; otherwise 0, with null outputs skipped.
    if (index < 0 || index >= Input.touch.pointCount) {
        return -1;
    }
    const TouchPoint &point = Input.touch.points[index];
    if (x != nullptr) {
        *x = point.x;
    }
    if (y != nullptr) {
        *y = point.y;
    }
    if (id != nullptr) {
        *id = point.id;
    }
    return 0;
}

int UpdateTouchState(const TouchFrame &frame) {
    // The whole frame is replaced, so points missing from the new frame disappear.
    Input.touch = frame;
    return 0;
}

int HandleTouchInput(int pointCount) {
    PlatformTouchPoint points[kMaxTouchPoints];
    const int available = GetPlatformTouchPoints(points, kMaxTouchPoints);
    // Takes the smaller of the requested and available counts. The loop also stops at
    // kMaxTouchPoints, so frame.points cannot overflow.
    const int count = pointCount < available ? pointCount : available;
    TouchFrame frame{};
    // Milliseconds times 1000 gives the header's microseconds.
    frame.time = static_cast<int64_t>(GetMillisecondCount()) * 1000;
    const PlatformRect &client = MainWindow.run.windowRect;
    for (int index = 0; index < count && index < kMaxTouchPoints; ++index) {
        TouchPoint &point = frame.points[frame.pointCount++];
        point.device = 0;
        point.id = static_cast<int32_t>(points[index].id);
        // Platform points are client-relative and are shifted by the window rectangle before
        // ClientToGameScreen. For example, (10, 20) with left 100 and top 50 is passed as (110,
        // 70).
        ClientToGameScreen(points[index].x + client.left, points[index].y + client.top, &point.x, &point.y);
    }
    return UpdateTouchState(frame);
}
