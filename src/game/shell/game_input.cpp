/*
 * Polls the keyboard, pad and mouse once per frame into the process-wide GameInput and turns them
 * into game buttons, 8-way and 4-way directions, key-repeat pulses and function keys. Poll reads
 * the pad, then the keyboard, then the analog axes. It then fills the game buttons either from the
 * devices (normal play, which also records a replay byte) or from the replay (playback), derives
 * presses, latches and repeats from them, and ends by dropping the one-poll automatic-input
 * requests. Edge detection compares with memory_, the previous poll's values, which survives
 * Reset. Every setting is read through CurrentInputSettings. PollInputForErrorBox serves the error
 * box's wait from the same state.
 */
#include "game/shell/game_input.h"

#include <algorithm>
#include <cmath>

#include "game/shell/game_replay.h"
#include "game/shell/key_config.h"
#include "game/shell/runtime_values.h"
#include "rezov/input/pads.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

InputSettings defaultSettings;
// Every settings read goes through this pointer. SetInputSettingsSource swaps it, and a null
// argument falls back to the built-in defaults, so it is never null.
InputSettings *currentSettings = &defaultSettings;

constexpr int32_t kPovCentred = -1;
// Applied once, on the first Poll, guarded by memory_.started.
constexpr double kFirstPadDeadZone = 0.15;
// A stick gives a direction only at this distance or more: x 30, y 40 is distance 50 and counts; x
// 30, y 39 is 49 and does not.
constexpr int32_t kStickThreshold = 50;
constexpr uint32_t kLeftTriggerBit = 0x4000;
constexpr uint32_t kRightTriggerBit = 0x8000;
// Trigger readings at or above this value also set the trigger's bit in padBits; below it they set
// nothing there.
constexpr int kTriggerThreshold = 10;
// Marks an automatic mouse coordinate as not requested, so that a requested 0 stays distinct from
// no request.
constexpr int32_t kNotRequested = -1000;
constexpr int kPadSlotBase = 3; // keySlots: three key codes, then three pad masks

// Layer mouse button bits.
constexpr int kMouseLeftBit = 1;
constexpr int kMouseRightBit = 2;
constexpr int kMouseMiddleBit = 4;

// Fixed keys.
constexpr uint8_t kKeyEsc = 0x01;
constexpr uint8_t kKeyBackspace = 0x0E;
constexpr uint8_t kKeyEnter = 0x1C;
constexpr uint8_t kKeyLeftCtrl = 0x1D;
constexpr uint8_t kKeyLeftShift = 0x2A;
constexpr uint8_t kKeyRightShift = 0x36;
constexpr uint8_t kKeyLeftAlt = 0x38;
constexpr uint8_t kKeySpace = 0x39;
constexpr uint8_t kKeyScrollLock = 0x46;
constexpr uint8_t kKeyNumpad0 = 0x52;
constexpr uint8_t kKeyNumpadEnter = 0x9C;
constexpr uint8_t kKeyRightCtrl = 0x9D;
constexpr uint8_t kKeyPlaybackCancel = 0x94;
constexpr uint8_t kKeyPrintScreen = 0xB7;
constexpr uint8_t kKeyRightAlt = 0xB8;
constexpr uint8_t kKeyPause = 0xC5;
constexpr uint8_t kKeyInsert = 0xD2;
constexpr uint8_t kKeyLeftWindows = 0xDB;
constexpr uint8_t kKeyRightWindows = 0xDC;

// The rising edge behind every "Pressed" output: 1 only when held now and not in the previous
// poll. It then stores the current value as the new previous value; from previous 0, held values
// 1,1,0,1 give 1,0,0,1.
uint8_t NewPress(uint8_t held, uint8_t &previous) {
    const uint8_t pressed = held != 0 && previous == 0 ? 1 : 0;
    previous = held;
    return pressed;
}

// A raw pad button counts as down when bit 0x80 of its byte is set.
bool ButtonDown(const PadRawState &raw, int button) {
    return (raw.buttons[button] & 0x80) != 0;
}

// The all-ones hat value means centred and becomes -1. Other values pass through unchanged; the
// direction tests below take 0 as up, 9000 as right, 18000 as down and 27000 as left.
int32_t PovValue(uint32_t pov) {
    return pov == 0xFFFFFFFFu ? kPovCentred : static_cast<int32_t>(pov);
}

// The 4-way hat value of a diagonal: the cardinal direction that is not the
// last cardinal one, so a roll over the diagonal turns.
int32_t DiagonalTo4Way(int32_t pov, int32_t lastCardinal) {
    // Hat at 4500 after a last cardinal of 0 (up) gives 9000 (right); coming from any other
    // cardinal or from none it gives 0. A value that is none of the four diagonals gives -1, which
    // leaves pov4Way unchanged.
    switch (pov) {
    case 4500:
        return lastCardinal == 0 ? 9000 : 0;
    case 13500:
        return lastCardinal == 9000 ? 18000 : (lastCardinal == 18000 ? 9000 : 18000);
    case 22500:
        return lastCardinal == 18000 ? 27000 : 18000;
    case 31500:
        return lastCardinal == 27000 ? 0 : (lastCardinal == 0 ? 27000 : 0);
    default:
        return -1;
    }
}

bool InRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

// The key of a keyboard slot (100 + scan code) in the snapshot; slots outside
// the key range (from damaged save data) test nothing.
bool SlotKeyDown(const std::array<uint8_t, 256> &snapshot, int32_t slotCode) {
    return slotCode >= kKeyCodeBase && slotCode <= kLastKeyCode && snapshot[slotCode - kKeyCodeBase] != 0;
}

// True at the first count and then every interval counts after it. With first 12 and interval 2 it
// is true at 12, 14, 16 and false at 0 to 11 and at 13, 15.
bool RepeatTime(int32_t count, int32_t first, int32_t interval) {
    return count == first || (count > first && (count - first) % interval == 0);
}

// Direction index 0 up, 1 down, 2 left, 3 right becomes the keypad-style digit 8, 2, 4 or 6; -1
// (none) becomes 0.
int32_t LatchDigit(int index) {
    static constexpr int32_t digits[] = {8, 2, 4, 6};
    return index < 0 ? 0 : digits[index];
}

} // namespace

Game_Input GameInput;

InputSettings &CurrentInputSettings() {
    return *currentSettings;
}

void SetInputSettingsSource(InputSettings *settings) {
    currentSettings = settings != nullptr ? settings : &defaultSettings;
}

// Returns tenths of a degree clockwise from right, with negative y as up: (1000,0) gives 0,
// (0,1000) 900, (-1000,0) 1800 and (0,-1000) 2700. turn stays within ±1800, so the result stays in
// 0..3599; the centre gives 0.
int32_t StickAngle(int32_t x, int32_t y) {
    if (x == 0 && y == 0) {
        return 0;
    }
    const double turn = std::atan2(static_cast<double>(x), -static_cast<double>(y)) / -3.1415926535 * 1800.0;
    return (2700 - static_cast<int32_t>(std::trunc(turn))) % 3600;
}

// Truncates, so (1,1) gives 1.
int32_t StickDistance(int32_t x, int32_t y) {
    return static_cast<int32_t>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

Game_Input::Game_Input() {
    Reset();
}

void Game_Input::Reset() {
    // Every field is rebuilt from the start values, but the poll memory is carried across. A
    // button held through a reset is therefore not reported as newly pressed, and the first-poll
    // dead-zone setup is not repeated.
    const PollMemory memory = memory_;
    *this = Game_Input(std::in_place);
    memory_ = memory;
}

// A zeroed state with the start values (used by Reset; keeps construction
// and reset to one list of values).
Game_Input::Game_Input(std::in_place_t) {
    // All four hats start centred (-1 once read), and every key and every input kind starts
    // enabled.
    padRaw.pov[0] = padRaw.pov[1] = padRaw.pov[2] = padRaw.pov[3] = 0xFFFFFFFFu;
    keyEnabled.fill(1);
    kindEnabled.fill(1);
}

// A hat that already reports a direction while probing is not used for directions. ReadPad makes
// it usable again as soon as it reads centred.
void Game_Input::ProbePads() {
    povUsable = 1;
    ProcessWindowMessages();
    PadRawState raw{};
    raw.pov[0] = 0xFFFFFFFFu;
    GetPadRawState(&raw);
    if (PovValue(raw.pov[0]) != kPovCentred) {
        povUsable = 0;
    }
}

void Game_Input::Clear() {
    // Called at the end of every Poll, so a request made between polls lasts exactly one poll.
    autoInput = AutoInputRequests{};
}

void Game_Input::Poll() {
    // Once playback has ended, polling changes nothing, and the last frame's values stay in place.
    if (ReplayPlayback != 0 && ReplayEnded != 0) {
        return;
    }
    // Only normal play sets ctrl, shift and esc, so clearing them here makes them 0 during
    // playback.
    up = down = left = right = 0;
    ctrl = shift = 0;
    esc = 0;
    const bool active = IsWindowActive() != 0;
    if (!memory_.started) {
        memory_.started = true;
        SetPadDeadZone(kFirstPadDeadZone);
    }
    ReadPad(active);

    // rawKeyboard is always read, even while the window is inactive; keyboard is zeroed then, so
    // the game sees no keys while inactive.
    previousKeyboard = keyboard;
    GetAllKeyStates(rawKeyboard.data());
    if (active) {
        keyboard = rawKeyboard;
    } else {
        keyboard.fill(0);
    }
    ReadAnalog(active);
    // A held key counts only while it is enabled, but an automatic request counts even for a
    // disabled key.
    for (int key = 0; key < 256; ++key) {
        keyboard[key] = (keyboard[key] != 0 && keyEnabled[key] != 0) || autoInput.keys[key] != 0 ? 1 : 0;
    }
    autoEnter = autoInput.keys[kKeyEnter];

    direction8 = direction4 = 0;
    // Normal play fills up to extra from the devices; playback takes them from the replay. The
    // steps after this one read only those fields, so both paths share them.
    if (ReplayPlayback == 0) {
        ReadNormalPlay(active);
    } else {
        ReadPlayback();
    }
    UpdateGameButtons();
    UpdateDirections();
    UpdateFunctionKeys(active);
    // activeBefore[0] is the previous poll's activity and [1] the one before it. ReadMouse reads
    // them before this shift.
    memory_.activeBefore[1] = memory_.activeBefore[0];
    memory_.activeBefore[0] = active ? 1 : 0;
    Clear();
}

void Game_Input::ReadPad(bool active) {
    padBits = 0;
    // A disabled pad or an inactive window contributes no buttons.
    if (active && kindEnabled[kInputPad] != 0) {
        padBits = static_cast<uint32_t>(GetPadButtonBits());
        GetPadRawState(&padRaw);
        GetXInputPadState(&xinput);
        // The triggers become button bits only for an XInput pad 1.
        if (IsXInputPad(1) != 0) {
            if (xinput.leftTrigger >= kTriggerThreshold) {
                padBits |= kLeftTriggerBit;
            }
            if (xinput.rightTrigger >= kTriggerThreshold) {
                padBits |= kRightTriggerBit;
            }
        }
        GetPadRawState(&padRaw);
        // Re-enables a hat that ProbePads ruled out, once it reads centred.
        if (PovValue(padRaw.pov[0]) == kPovCentred) {
            povUsable = 1;
        }
    } else {
        padRaw = PadRawState{};
        padRaw.pov[0] = 0xFFFFFFFFu;
    }
}

void Game_Input::ReadAnalog(bool active) {
    // With the pad off, triggers read -1 and the hat reads centred, so ReadNormalPlay gets no pad
    // direction.
    if (!active || kindEnabled[kInputPad] == 0) {
        leftStickX = leftStickY = rightStickX = rightStickY = axisZ = 0;
        leftTrigger = rightTrigger = -1;
        povRaw = povLastCardinal = pov4Way = kPovCentred;
        return;
    }
    const PadRawState &raw = padRaw;
    leftStickX = raw.x;
    leftStickY = raw.y;
    axisZ = raw.z;
    rawX = raw.x;
    rawY = raw.y;
    rawRx = raw.rx;
    rawRy = raw.ry;
    rawRz = raw.rz;
    rightStickX = raw.rx;
    rightStickY = raw.ry;
    if (IsXInputPad(1) != 0) {
        // Scales the 0..255 trigger to 0..1000: 128 gives 128000 / 255 = 501, and 255 gives 1000.
        leftTrigger = xinput.leftTrigger * 1000 / 255;
        rightTrigger = xinput.rightTrigger * 1000 / 255;
    } else {
        leftTrigger = rightTrigger = -1;
        // Without triggerMode 1 or more, a non-XInput pad reports no triggers (-1).
        if (CurrentInputSettings().triggerMode >= 1) {
            const int type = GetPadType();
            const bool leftDown = ButtonDown(raw, 6);
            const bool rightDown = ButtonDown(raw, 7);
            // These pad types have digital triggers on buttons 6 and 7, so each trigger is either
            // 0 or 1000.
            if (type >= kPadTypeJoyConL && type <= kPadTypeSwitchHoriPad) {
                leftTrigger = leftDown ? 1000 : 0;
                rightTrigger = rightDown ? 1000 : 0;
            } else if (type >= kPadTypeDualShock3 && type <= kPadTypeDualSense) {
                rightStickX = raw.z;
                rightStickY = raw.rz;
                // Maps rx from -1000..1000 to 0..1000 while the button is down: rx 0 gives 500.
                // The right stick moves to z and rz.
                leftTrigger = leftDown ? (raw.rx + 1000) / 2 : 0;
                rightTrigger = rightDown ? (raw.ry + 1000) / 2 : 0;
            } else {
                rightStickX = raw.z;
                rightStickY = raw.rz;
                // An rx of 0 with the button down reads as fully pressed (1000).
                leftTrigger = !leftDown ? 0 : (raw.rx == 0 ? 1000 : raw.rx);
                rightTrigger = !rightDown ? 0 : (raw.ry == 0 ? 1000 : raw.ry);
            }
        }
    }
    povRaw = PovValue(raw.pov[0]);
    // A cardinal reading sets both the last cardinal and the 4-way value; a diagonal is turned by
    // DiagonalTo4Way relative to the last cardinal.
    if (povRaw >= 0 && povRaw % 9000 == 0) {
        povLastCardinal = povRaw;
        pov4Way = povRaw;
    } else if (povRaw >= 0) {
        const int32_t turned = DiagonalTo4Way(povRaw, povLastCardinal);
        if (turned >= 0) {
            pov4Way = turned;
        }
    }
}

void Game_Input::ReadNormalPlay(bool active) {
    const InputSettings &settings = CurrentInputSettings();
    const int32_t angle = StickAngle(leftStickX, leftStickY);
    // The stick and the hat each count only when enabled in directionInput; the hat also needs
    // povUsable and a non-centred reading.
    const bool stick = settings.directionInput[1] != 0 && StickDistance(leftStickX, leftStickY) >= kStickThreshold;
    const bool pov = povUsable != 0 && settings.directionInput[0] != 0 && povRaw >= 0;
    // An automatic request always counts. Keys and the stick need the window active and the kind
    // enabled. The hat needs no such check here because ReadAnalog already reports it centred when
    // the window is inactive or the pad is disabled.
    const auto direction = [&](uint8_t request, int kind, bool inSector, uint8_t key1, uint8_t key2, bool inPov) {
        const bool fromDevices =
            active && kindEnabled[kind] != 0 && ((stick && inSector) || keyboard[key1] != 0 || keyboard[key2] != 0);
        return static_cast<uint8_t>(request != 0 || fromDevices || (pov && inPov));
    };
    // The sectors overlap at the diagonals: angle 3000 counts as both up and right, and hat 4500
    // as both up and right.
    up = direction(autoInput.up, kInputUp, InRange(angle, 2025, 3375), 0xC8, 0x48,
                   InRange(povRaw, 0, 4500) || InRange(povRaw, 31500, 35999));
    down = direction(autoInput.down, kInputDown, InRange(angle, 225, 1575), 0xD0, 0x50, InRange(povRaw, 13500, 22500));
    left = direction(autoInput.left, kInputLeft, InRange(angle, 1125, 2475), 0xCB, 0x4B, InRange(povRaw, 22500, 31500));
    right = direction(autoInput.right, kInputRight, InRange(angle, 0, 675) || InRange(angle, 2925, 3599), 0xCD, 0x4D,
                      InRange(povRaw, 4500, 13500));

    ReadMouse(active);

    // Read from the merged keyboard, so an automatic key request also sets these.
    ctrl = active && (keyboard[kKeyLeftCtrl] != 0 || keyboard[kKeyRightCtrl] != 0);
    shift = active && (keyboard[kKeyLeftShift] != 0 || keyboard[kKeyRightShift] != 0);
    alt = active && (keyboard[kKeyLeftAlt] != 0 || keyboard[kKeyRightAlt] != 0);
    screenshotKey =
        active && (keyboard[kKeyPrintScreen] != 0 || keyboard[kKeyScrollLock] != 0 || keyboard[kKeyPause] != 0);
    ctrlPressed = NewPress(ctrl, memory_.ctrl);
    shiftPressed = NewPress(shift, memory_.shift);
    screenshotKeyPressed = NewPress(screenshotKey, memory_.screenshotKey);
    // Taken from rawKeyboard, so it is seen even while the window is inactive and whatever the key
    // enables and requests say.
    windowsKey = rawKeyboard[kKeyLeftWindows] != 0 || rawKeyboard[kKeyRightWindows] != 0;
    windowsKeyPressed = NewPress(windowsKey, memory_.windowsKey);

    const auto padSlot = [&](int slot) {
        return (padBits & static_cast<uint32_t>(settings.keySlots[kPadSlotBase + slot])) != 0;
    };
    const auto keySlot = [&](int slot) { return SlotKeyDown(keyboard, settings.keySlots[slot]); };
    // Decide comes from an automatic request, pad slot 0, keyboard slot 0, or the fixed Enter,
    // Space and keypad Enter keys.
    liveDecide = autoInput.decide != 0 ||
                 (kindEnabled[kInputDecide] != 0 && (padSlot(0) || keySlot(0) || keyboard[kKeyEnter] != 0 ||
                                                     keyboard[kKeySpace] != 0 || keyboard[kKeyNumpadEnter] != 0));
    liveCancel = autoInput.cancel != 0 ||
                 (kindEnabled[kInputCancel] != 0 &&
                  (padSlot(1) || keySlot(1) || keyboard[kKeyNumpad0] != 0 || keyboard[kKeyInsert] != 0 ||
                   keyboard[kKeyEsc] != 0 || keyboard[kKeyBackspace] != 0));
    // Either Shift key also counts as sub, besides setting shift.
    liveSub = autoInput.sub != 0 || (kindEnabled[kInputSub] != 0 && (padSlot(2) || keyboard[kKeyLeftShift] != 0 ||
                                                                     keyboard[kKeyRightShift] != 0 || keySlot(2)));
    // Extra is only the left-trigger bit, and there is no automatic request for it.
    liveExtra = active && (padBits & kLeftTriggerBit) != 0;
    liveDecidePressed = NewPress(liveDecide, memory_.liveDecide);
    liveCancelPressed = NewPress(liveCancel, memory_.liveCancel);
    liveSubPressed = NewPress(liveSub, memory_.liveSub);
    liveExtraPressed = NewPress(liveExtra, memory_.liveExtra);

    // No kind check applies to esc, so Escape sets it even when cancel is disabled.
    esc = keyboard[kKeyEsc];
    escPressed = NewPress(esc, memory_.esc);

    decide = liveDecide;
    cancel = liveCancel;
    sub = liveSub;
    extra = liveExtra;
    // Packs one byte per poll, up in bit 0 through extra in bit 7: up and decide give 0x11.
    GameReplay.Record(static_cast<uint8_t>(up | down << 1 | left << 2 | right << 3 | decide << 4 | cancel << 5 |
                                           sub << 6 | extra << 7));
}

void Game_Input::ReadMouse(bool active) {
    const bool mouseOn = active && kindEnabled[kInputMouse] != 0;
    bool readX = false, readY = false;
    int32_t x = 0, y = 0;
    if (mouseOn) {
        GetMouseClientPosition(&x, &y);
        readX = readY = true;
    }
    // Requested coordinates override the device; each axis is marked read on its own.
    if (autoInput.mouseX != kNotRequested) {
        x = autoInput.mouseX;
        readX = true;
    }
    if (autoInput.mouseY != kNotRequested) {
        y = autoInput.mouseY;
        readY = true;
    }

    // A press counts inside the screen; a drag that began inside may leave it.
    const bool inside = readX && readY && InRange(x, 0, ScreenWidth) && InRange(y, 0, ScreenHeight);
    // Read in every poll, used only when the mouse counts: the read also
    // takes the presses made since the last one, which must not wait for a
    // later poll.
    const int read = GetMouseButtonBits();
    const int bits = mouseOn ? read : 0;
    // A button counts inside the screen, or anywhere while it stayed held from the previous poll.
    // So a drag begun inside keeps counting outside, but a press that begins outside does not.
    const auto button = [&](uint8_t request, int bit, uint8_t wasHeld) {
        return static_cast<uint8_t>(request != 0 || ((bits & bit) != 0 && (inside || wasHeld != 0)));
    };
    mouseLeft = button(autoInput.mouseLeft, kMouseLeftBit, previousMouseLeft);
    mouseRight = button(autoInput.mouseRight, kMouseRightBit, previousMouseRight);
    mouseMiddle = button(autoInput.mouseMiddle, kMouseMiddleBit, previousMouseMiddle);
    mouseLeftPressed = NewPress(mouseLeft, previousMouseLeft);
    mouseRightPressed = NewPress(mouseRight, previousMouseRight);
    mouseMiddlePressed = NewPress(mouseMiddle, previousMouseMiddle);

    const int32_t scale = PixelScale;
    // raw keeps the unclamped value, for example for the cursor test below. With a scale of 2 or
    // more the value is clamped and divided: x 1300 with ScreenWidth 1280 and scale 2 gives 640.
    // An unread axis keeps its position and reports no motion.
    const auto coordinate = [scale](bool read, int32_t value, int32_t limit, int32_t &raw, int32_t &current,
                                    int32_t &previous, int32_t &motion) {
        if (!read) {
            motion = 0;
            return;
        }
        raw = value;
        value = std::clamp(value, 0, limit);
        if (scale >= 2) {
            value /= scale;
        }
        current = value;
        motion = value - previous;
        previous = value;
    };
    coordinate(readX, x, ScreenWidth, rawMouseX, mouseX, previousMouseX, mouseDX);
    coordinate(readY, y, ScreenHeight, rawMouseY, mouseY, previousMouseY, mouseDY);

    if (autoInput.wheel != 0) {
        wheel = autoInput.wheelValue;
    } else if (mouseOn) {
        // A scroll that activates the window is not passed on.
        const int notches = GetMouseWheelNotches();
        // The notches are read even when dropped, so a scroll that activated the window does not
        // surface a poll later.
        wheel = memory_.activeBefore[0] != 0 && memory_.activeBefore[1] != 0 ? notches : 0;
    } else {
        wheel = 0;
    }

    // A pointer above the client area (y below -1) shows the cursor, and one inside (y 0 or more)
    // hides it. y -1 changes nothing, so the cursor does not flicker at the edge.
    if (CurrentInputSettings().mouseCursorShown == 0) {
        if (!active) {
            SetMouseCursorVisible(1);
        } else if (rawMouseY < -1 && IsMouseCursorWanted() == 0) {
            SetMouseCursorVisible(1);
        } else if (rawMouseY >= 0 && IsMouseCursorWanted() != 0) {
            SetMouseCursorVisible(0);
        }
    }
}

void Game_Input::ReadPlayback() {
    const InputSettings &settings = CurrentInputSettings();
    const auto padSlot = [&](int slot) {
        return (padBits & static_cast<uint32_t>(settings.keySlots[kPadSlotBase + slot])) != 0;
    };
    const auto keySlot = [&](int slot) { return SlotKeyDown(keyboard, settings.keySlots[slot]); };
    // During playback, the live values still read the devices so the player can act on the replay.
    // They ignore the kind enables and automatic requests, and the playback-cancel key also counts
    // as cancel.
    liveDecide = padSlot(0) || keySlot(0) || keyboard[kKeyEnter] != 0 || keyboard[kKeySpace] != 0;
    liveCancel = padSlot(1) || keySlot(1) || keyboard[kKeyNumpad0] != 0 || keyboard[kKeyInsert] != 0 ||
                 keyboard[kKeyPlaybackCancel] != 0 || keyboard[kKeyEsc] != 0 || keyboard[kKeyBackspace] != 0;
    liveSub = padSlot(2) || keyboard[kKeyLeftShift] != 0 || keyboard[kKeyRightShift] != 0 || keySlot(2);
    liveExtra = 0;
    liveDecidePressed = NewPress(liveDecide, memory_.liveDecide);
    liveCancelPressed = NewPress(liveCancel, memory_.liveCancel);
    liveSubPressed = NewPress(liveSub, memory_.liveSub);
    liveExtraPressed = NewPress(liveExtra, memory_.liveExtra);
    // The game buttons and directions come from the replay's next frame.
    GameReplay.NextFrameInput(up, down, left, right, decide, cancel, sub, extra);
}

void Game_Input::UpdateGameButtons() {
    decidePressed = NewPress(decide, memory_.decide);
    cancelPressed = NewPress(cancel, memory_.cancel);
    subPressed = NewPress(sub, memory_.sub);
    extraPressed = NewPress(extra, memory_.extra);
    // Counts consecutive held polls: 1 on the pressing poll, 0 once released.
    decideHoldCount = decide != 0 ? decideHoldCount + 1 : 0;
    cancelHoldCount = cancel != 0 ? cancelHoldCount + 1 : 0;
}

void Game_Input::UpdateDirections() {
    const uint8_t held[4] = {up, down, left, right};
    const uint8_t was[4] = {memory_.up, memory_.down, memory_.left, memory_.right};
    uint8_t pressed[4];
    for (int key = 0; key < 4; ++key) {
        pressed[key] = held[key] != 0 && was[key] == 0 ? 1 : 0;
    }
    upPressed = pressed[0];
    downPressed = pressed[1];
    leftPressed = pressed[2];
    rightPressed = pressed[3];
    // Counts polls since direction8 last changed; it is reset below on any change or when no
    // direction is held.
    ++memory_.holdCounter;

    // The latch of a pair: the most recently pressed key while it is held,
    // else the other one while that is held. The second key wins a tie.
    const auto latch = [&](int32_t current, int first, int second, int32_t firstDigit, int32_t secondDigit) {
        if (pressed[first] != 0) {
            current = firstDigit;
        }
        if (pressed[second] != 0) {
            current = secondDigit;
        }
        if (current == firstDigit && held[first] == 0) {
            current = held[second] != 0 ? secondDigit : 0;
        } else if (current == secondDigit && held[second] == 0) {
            current = held[first] != 0 ? firstDigit : 0;
        }
        return current;
    };
    verticalLatch = latch(verticalLatch, 0, 1, 8, 2);
    horizontalLatch = latch(horizontalLatch, 2, 3, 4, 6);

    if (verticalLatch == 8) {
        // Combines the two latches in keypad layout: up with left is 7, up with right is 9, down
        // with left is 1, and down with right is 3.
        direction8 = horizontalLatch == 4 ? 7 : (horizontalLatch == 6 ? 9 : 8);
    } else if (verticalLatch == 2) {
        direction8 = horizontalLatch == 4 ? 1 : (horizontalLatch == 6 ? 3 : 2);
    } else if (horizontalLatch != 0) {
        direction8 = horizontalLatch;
    } else {
        direction8 = 0;
        memory_.holdCounter = 0;
    }
    if (direction8 != memory_.direction8) {
        memory_.holdCounter = 0;
    }

    // The 4-way latch by index (0 up, 1 down, 2 left, 3 right; -1 none).
    static constexpr int fallback[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
    // Starts from the key the 4-way latch held in the previous poll; a latch of 0 matches no key
    // and leaves -1.
    int selected = -1;
    for (int key = 0; key < 4; ++key) {
        if (LatchDigit(key) == fourWayLatch) {
            selected = key;
        }
    }
    // A newly pressed key takes the latch, and a later index wins within one poll. A released key
    // loses it, and when nothing is latched, the first held key in that key's fallback order takes
    // it: holding up, pressing right, then releasing right returns to up.
    for (int key = 0; key < 4; ++key) {
        if (pressed[key] != 0) {
            selected = key;
        } else if (held[key] == 0) {
            if (selected == key) {
                selected = -1;
            }
            if (selected < 0) {
                for (int other : fallback[key]) {
                    if (held[other] != 0) {
                        selected = other;
                        break;
                    }
                }
            }
        }
    }
    fourWayLatch = LatchDigit(selected);
    direction4 = fourWayLatch;
    vertical = verticalLatch;
    horizontal = horizontalLatch;

    // The newly pressed direction with the highest index wins, matching the latch above.
    direction4Pressed = 0;
    for (int key = 0; key < 4; ++key) {
        if (pressed[key] != 0) {
            direction4Pressed = LatchDigit(key);
        }
    }
    // Holds the new direction8 only on the poll it changes. A change to none gives 0, the same as
    // no change.
    direction8Changed = direction8 != memory_.direction8 ? direction8 : 0;
    pulse4 = direction4Pressed;
    pulse8 = direction8Changed;
    // Nonzero only when the latched vertical direction is the key newly pressed this poll, so
    // pressing up while down is latched gives 0 here.
    verticalPressed = (vertical == 8 && pressed[0] != 0) || (vertical == 2 && pressed[1] != 0) ? vertical : 0;
    horizontalPressed = (horizontal == 4 && pressed[2] != 0) || (horizontal == 6 && pressed[3] != 0) ? horizontal : 0;
    verticalPulse = verticalPressed;
    horizontalPulse = horizontalPressed;

    const InputSettings &settings = CurrentInputSettings();
    // Repeat times are counted in polls, divided by the frame factor and kept at least 1.
    // keyRepeat 24 and 4 with FrameFactor 2 give a first pulse 12 polls after a direction change,
    // then one every 2 polls.
    const int32_t factor = std::max(1, FrameFactor);
    const int32_t first = std::max(1, settings.keyRepeat[0] / factor);
    const int32_t interval = std::max(1, settings.keyRepeat[1] / factor);
    if (RepeatTime(memory_.holdCounter, first, interval)) {
        pulse4 = direction4;
        pulse8 = direction8;
        verticalPulse = vertical;
        horizontalPulse = horizontal;
    }
    // The hold counts start at 1 on the press, so a button repeats first at count first, first - 1
    // polls after the press.
    decideRepeat = RepeatTime(decideHoldCount, first, interval) ? 1 : 0;
    cancelRepeat = RepeatTime(cancelHoldCount, first, interval) ? 1 : 0;

    // Stored last, because the press tests above must compare with the previous poll.
    memory_.up = up;
    memory_.down = down;
    memory_.left = left;
    memory_.right = right;
    memory_.direction8 = direction8;
}

void Game_Input::UpdateFunctionKeys(bool active) {
    constexpr size_t kF10 = 8;
    // Captured before the loop, because NewPress overwrites the stored F10 state.
    const uint8_t f10Before = memory_.functionKeys[kF10];
    for (size_t index = 0; index < kFunctionKeys.size(); ++index) {
        const uint8_t held = active && keyboard[kFunctionKeys[index]] != 0 ? 1 : 0;
        functionKeys[index] = held;
        functionKeysPressed[index] = NewPress(held, memory_.functionKeys[index]);
    }
    // 1 only on the poll F10 is let go.
    f10Released = functionKeys[kF10] == 0 && f10Before != 0 ? 1 : 0;
}

ErrorBoxInput PollInputForErrorBox() {
    // Clears playback for one poll so that Poll does not return early and reads the devices in
    // normal play; the flag is then set back.
    if (ReplayPlayback != 0 && ReplayEnded != 0) {
        // A replay that has ended gives no input: its box is answered from the devices.
        ReplayPlayback = 0;
        GameInput.Poll();
        ReplayPlayback = 1;
    } else {
        // During a running playback, the box's decide comes from the replay's frames, while mouse
        // and function keys still come from the devices.
        GameInput.Poll();
    }
    ErrorBoxInput input;
    input.decidePressed = GameInput.decidePressed != 0;
    input.decideHeld = GameInput.decide != 0;
    input.leftPressed = GameInput.mouseLeftPressed != 0;
    input.leftHeld = GameInput.mouseLeft != 0;
    // Indexes 9 and 10 follow F10 at 8.
    input.f11Held = GameInput.functionKeys[9] != 0;
    input.f12Held = GameInput.functionKeys[10] != 0;
    return input;
}
