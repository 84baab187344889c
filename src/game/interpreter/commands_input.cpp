// The input commands: key input (read one input value into a variable, at once
// or by waiting for one other than 0), automatic input (keys and mouse actions
// that count as pressed at the next poll) and input control (switching keys,
// the mouse and the pads on and off).
#include <algorithm>
#include <cstdlib>

#include "game/data/system_state.h"
#include "game/interpreter/commands.h"
#include "game/interpreter/event_interpreter.h"
#include "game/shell/game_input.h"
#include "game/shell/key_config.h"
#include "game/shell/runtime_values.h"
#include "rezov/input/input_state.h"

namespace {

// Flags of the key-input command (argument 2).
constexpr int32_t kAcceptDecide = 0x10; // mouse item 0: the left button
constexpr int32_t kAcceptCancel = 0x20; // mouse item 0: the right button
constexpr int32_t kAcceptSub = 0x40;    // mouse item 0: the middle button
// With this bit the command waits until the device gives a value other than 0; without it the
// value is read once and stored even when it is 0.
constexpr int32_t kWaitForValue = 0x80;
// With this bit and a fourth argument, that operand's value becomes keyInputLimit, which is handed
// to the keyboard and pad readers.
constexpr int32_t kWantedCode = 0x1000;

// Bits 8 to 11 of argument 2 select the device; bits 0 to 3 select the item read from it.
enum Device : int32_t { kBasic = 0, kKeyboard, kPadButtons, kMouse, kPadAxes, kHat, kTouch };

constexpr int32_t kDecideValue = 10;
constexpr int32_t kCancelValue = 11;
constexpr int32_t kSubValue = 12;
constexpr int32_t kMouseValue = 20; // + 0 left, 1 right, 2 middle

// The raw hat value that HatValue treats as centred, giving 0 for every item.
constexpr int32_t kHatCentred = -1;

int32_t Argument(const EventCommand &command, size_t index) {
    return index < command.arguments.size() ? command.arguments[index] : 0;
}

bool Has(int32_t flags, int32_t bit) {
    return (flags & bit) != 0;
}

// Index of the 256-entry key tables for a key code (100 + scan code), clamped.
size_t KeyIndex(int32_t code) {
    // The subtraction is done in 64 bits so that no code can overflow, and any result outside 0 to
    // 255 is clamped to the nearer end.
    return static_cast<size_t>(std::clamp<int64_t>(int64_t{code} - kKeyCodeBase, 0, 255));
}

// The seven keys as bits of arguments of the automatic-input and
// input-control commands, with their input kinds.
struct KeyBit {
    int32_t bit;
    InputKind kind;
};
// The table is not in bit order: 0x80 is up and 0x10 down. Each kind is used as an index into the
// request flags of CmdAutoInput and into the enabled kinds of CmdInputControl.
constexpr KeyBit kKeyBits[] = {{0x01, kInputDecide}, {0x02, kInputCancel}, {0x04, kInputSub},  {0x80, kInputUp},
                               {0x10, kInputDown},   {0x20, kInputLeft},   {0x40, kInputRight}};

// Only the four exact angles give a digit, with up 8, right 6, down 2 and left 4 as HatValue's
// direction items also use; any other value gives 0.
int32_t DigitOf4WayHat(int32_t hat) {
    switch (hat) {
    case 0:
        return 8;
    case 9000:
        return 6;
    case 18000:
        return 2;
    case 27000:
        return 4;
    default:
        return 0;
    }
}

int32_t DigitOf8WayHat(int32_t hat) {
    // Only multiples of 4500 from 0 to 31500 are accepted, so the table index hat / 4500 stays
    // within 0 to 7. Example: 13500 gives index 3, digit 3.
    if (hat < 0 || hat % 4500 != 0 || hat > 31500) {
        return 0;
    }
    constexpr int32_t digits[] = {8, 9, 6, 3, 2, 1, 4, 7};
    return digits[hat / 4500];
}

int32_t HatValue(const Game_Input &input, int32_t item) {
    const int32_t h = input.povRaw;
    if (h == kHatCentred) {
        return 0;
    }
    // The four ranges share their ends, so a diagonal counts as two directions. Example: 4500 is
    // both up and right, 22500 both down and left.
    const bool up = h <= 4500 || h >= 31500;
    const bool down = h >= 13500 && h <= 22500;
    const bool left = h >= 22500 && h <= 31500;
    const bool right = h >= 4500 && h <= 13500;
    switch (item) {
    case 1:
        return DigitOf4WayHat(input.pov4Way);
    case 2:
        return DigitOf8WayHat(h);
    case 3:
        return up ? 8 : 0;
    case 4:
        return down ? 2 : 0;
    case 5:
        return left ? 4 : 0;
    case 6:
        return right ? 6 : 0;
    case 7:
        // Down wins over up, and left over right. Example: 22500 gives 2 for item 7 and 4 for item
        // 8.
        return down ? 2 : (up ? 8 : 0);
    case 8:
        return left ? 4 : (right ? 6 : 0);
    default:
        return 0;
    }
}

// Items 1 to 14 each name one stick, trigger or axis field, or a stick angle or distance; any
// other item gives 0.
int32_t PadAxisValue(const Game_Input &input, int32_t item) {
    switch (item) {
    case 1:
        return input.leftStickY;
    case 2:
        return input.leftStickX;
    case 3:
        return StickAngle(input.leftStickX, input.leftStickY);
    case 4:
        return StickDistance(input.leftStickX, input.leftStickY);
    case 5:
        return input.rightStickY;
    case 6:
        return input.rightStickX;
    case 7:
        return StickAngle(input.rightStickX, input.rightStickY);
    case 8:
        return StickDistance(input.rightStickX, input.rightStickY);
    case 9:
        return input.leftTrigger;
    case 10:
        return input.rightTrigger;
    case 11:
        return input.axisZ;
    case 12:
        return input.rawRx;
    case 13:
        return input.rawRy;
    case 14:
        return input.rawRz;
    default:
        return 0;
    }
}

// Item 0 tests left, then right, then middle, each only when its accept flag is set, and returns
// the first that counts. While waiting the ...Pressed fields are read; otherwise the held ones.
int32_t MouseValue(const Game_Input &input, int32_t flags, int32_t item, bool waiting) {
    switch (item) {
    case 0: {
        const uint8_t left = waiting ? input.mouseLeftPressed : input.mouseLeft;
        const uint8_t right = waiting ? input.mouseRightPressed : input.mouseRight;
        const uint8_t middle = waiting ? input.mouseMiddlePressed : input.mouseMiddle;
        if (Has(flags, kAcceptDecide) && left != 0) {
            return kMouseValue;
        }
        if (Has(flags, kAcceptCancel) && right != 0) {
            return kMouseValue + 1;
        }
        if (Has(flags, kAcceptSub) && middle != 0) {
            return kMouseValue + 2;
        }
        return 0;
    }
    case 1:
        return input.mouseX;
    case 2:
        return input.mouseY;
    case 3:
        return input.wheel;
    default:
        return 0;
    }
}

// A touch point in game pixels (x, y) or its id; -1 when there is no such point.
int32_t TouchValue(int32_t index, int32_t item) {
    int32_t x = 0;
    int32_t y = 0;
    int32_t id = 0;
    if (index < 0 || index >= GetTouchCount() || GetTouchPoint(index, &x, &y, &id) < 0) {
        return -1;
    }
    // The scale is kept at least 1 so that the divisions cannot be by zero. Example: scale 2, raw
    // x 300 and width 640 give 150, clamped to 0 to 320.
    const int32_t scale = std::max(PixelScale, 1);
    switch (item) {
    case 1:
        return std::clamp(x / scale, 0, std::max(ScreenWidth / scale, 0));
    case 2:
        return std::clamp(y / scale, 0, std::max(ScreenHeight / scale, 0));
    case 3:
        return static_cast<int32_t>(std::abs(int64_t{id}));
    default:
        return -1;
    }
}

// Keys and directions. While waiting, a held decide key under decide repeat
// (or cancel under cancel repeat) holds back the directions that repeat, so
// that the key's own repeat pulse ends the wait.
int32_t BasicValue(const Game_Input &input, int32_t flags, bool waiting) {
    const bool decideRepeats = GlobalSystemState.fiveValues[3] == 1;
    const bool cancelRepeats = GlobalSystemState.fiveValues[4] == 1;
    bool directionsRepeat = true;
    if (Has(flags, kAcceptDecide)) {
        const bool counted =
            waiting ? input.decidePressed != 0 || (decideRepeats && input.decideRepeat != 0) : input.decide != 0;
        if (decideRepeats && input.decide != 0) {
            directionsRepeat = false;
        }
        if (counted) {
            return kDecideValue;
        }
    }
    if (Has(flags, kAcceptCancel)) {
        // While waiting, cancel's repeat pulse counts only if decide under repeat is not being
        // held.
        const bool counted =
            waiting ? input.cancelPressed != 0 || (cancelRepeats && input.cancelRepeat != 0 && directionsRepeat)
                    : input.cancel != 0;
        if (cancelRepeats && input.cancel != 0) {
            directionsRepeat = false;
        }
        if (counted) {
            return kCancelValue;
        }
    }
    if (Has(flags, kAcceptSub) && (waiting ? input.subPressed : input.sub) != 0) {
        return kSubValue;
    }
    const bool m = directionsRepeat;
    // When waiting, a direction counts on a new press, or while held on a 4-way pulse if
    // directions still repeat. Without waiting, the held state alone decides.
    const auto key = [&](uint8_t held, uint8_t pressed, int32_t digit) {
        if (!waiting) {
            return held != 0 ? digit : 0;
        }
        return pressed != 0 || (held != 0 && input.pulse4 != 0 && m) ? digit : 0;
    };
    switch (flags & 15) {
    case 1:
        return waiting ? (m ? input.pulse4 : 0) : input.direction4;
    case 2:
        return waiting ? (m ? input.pulse8 : 0) : input.direction8;
    case 3:
        return key(input.up, input.upPressed, 8);
    case 4:
        return key(input.down, input.downPressed, 2);
    case 5:
        return key(input.left, input.leftPressed, 4);
    case 6:
        return key(input.right, input.rightPressed, 6);
    case 7:
        return waiting ? (m ? input.verticalPulse : 0) : input.vertical;
    case 8:
        return waiting ? (m ? input.horizontalPulse : 0) : input.horizontal;
    default:
        return 0;
    }
}

} // namespace

// When waitKey is set, the command is taken from line - 1, the line before the current one;
// otherwise from line itself.
void EventInterpreter::KeyWait() {
    // On these frames nothing is read, and waitKey is left as it is.
    if (SaveLoadedThisFrame || GlobalSystemState.stringInputState == 1) {
        return;
    }
    const bool waiting = waitKey;
    const int32_t index = waiting ? line - 1 : line;
    if (commands == nullptr || index < 0 || static_cast<size_t>(index) >= commands->size()) {
        waitKey = false; // the list changed under the wait: nothing left to wait for
        return;
    }
    const EventCommand &command = (*commands)[static_cast<size_t>(index)];
    const int32_t flags = Argument(command, 2);
    const int32_t item = flags & 15;
    const Game_Input &input = GameInput;
    int32_t value = 0;
    switch ((flags >> 8) & 15) {
    case kBasic:
        value = BasicValue(input, flags, waiting);
        break;
    case kKeyboard: {
        // The last code goes to the reader by reference and is stored back, so each device keeps
        // its own state across calls.
        int last = static_cast<int>(keyInputState[0]);
        value = GetKeyboardInputCode(false, waiting, last, keyInputLimit);
        keyInputState[0] = static_cast<uint32_t>(last);
        break;
    }
    case kPadButtons: {
        int last = static_cast<int>(keyInputState[1]);
        value = GetPadInputCode(false, waiting, last, keyInputLimit);
        keyInputState[1] = static_cast<uint32_t>(last);
        break;
    }
    case kMouse:
        value = MouseValue(input, flags, item, waiting);
        break;
    case kPadAxes:
        value = PadAxisValue(input, item);
        break;
    case kHat:
        value = HatValue(input, item);
        break;
    case kTouch:
        // For touch, argument 3 is an operand giving the index of the touch point.
        value = TouchValue(GetOperandNumber(Argument(command, 3)), item);
        break;
    default:
        break;
    }
    // Only a value other than 0 ends a wait; the variable is untouched until then.
    if (waiting && value == 0) {
        return;
    }
    // The value goes to the operand in argument 1 if there is one, and the wait is cleared either
    // way.
    if (command.arguments.size() > 1) {
        SetOperandNumber(command.arguments[1], value);
    }
    waitKey = false;
}

bool CmdKeyInput(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t flags = Argument(command, 2);
    // The limit and the counter are reset on each run of the command, before any read.
    interpreter.keyInputLimit = 0;
    if (Has(flags, kWantedCode) && command.arguments.size() >= 4) {
        interpreter.keyInputLimit = interpreter.GetOperandNumber(command.arguments[3]);
    }
    interpreter.keyInputCounter = 0;
    // Without the wait flag the value is read at once, from the current line.
    if (!Has(flags, kWaitForValue)) {
        interpreter.KeyWait();
        return true;
    }
    interpreter.waitKey = true;
    // Remember what is already pressed, so that only a new press ends the wait.
    const int32_t device = (flags >> 8) & 15;
    if (device == kKeyboard) {
        // This call with true as its first argument only records the codes already down; its
        // result is dropped and the limit passed is -1.
        int last = static_cast<int>(interpreter.keyInputState[0]);
        GetKeyboardInputCode(true, false, last, -1);
        interpreter.keyInputState[0] = static_cast<uint32_t>(last);
    } else if (device == kPadButtons) {
        int last = static_cast<int>(interpreter.keyInputState[1]);
        GetPadInputCode(true, false, last, -1);
        interpreter.keyInputState[1] = static_cast<uint32_t>(last);
    }
    return true;
}

bool CmdAutoInput(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t a = Argument(command, 1);
    AutoInputRequests &requests = GameInput.autoInput;
    // The top four bits of argument 1 select the form: 0 for key bits, 1 for one key code in
    // argument 2, and 2 for mouse actions.
    switch (static_cast<uint32_t>(a) >> 28) {
    case 0: {
        // The array is indexed by each entry's input kind, not by its place in kKeyBits.
        uint8_t *const flags[] = {&requests.decide, &requests.cancel, &requests.sub,  &requests.up,
                                  &requests.down,   &requests.left,   &requests.right};
        for (const KeyBit &key : kKeyBits) {
            if (Has(a, key.bit)) {
                *flags[key.kind] = 1;
            }
        }
        break;
    }
    case 1:
        requests.keys[KeyIndex(interpreter.GetOperandNumber(Argument(command, 2)))] = 1;
        break;
    case 2:
        if (Has(a, 0x01)) {
            requests.mouseLeft = 1;
        }
        if (Has(a, 0x02)) {
            requests.mouseRight = 1;
        }
        if (Has(a, 0x04)) {
            requests.mouseMiddle = 1;
        }
        if (Has(a, 0x08)) {
            // The position comes from arguments 2 and 3. The wheel amount below is also read from
            // argument 2, so setting both bits uses one operand for two values.
            requests.mouseX = interpreter.GetOperandNumber(Argument(command, 2));
            requests.mouseY = interpreter.GetOperandNumber(Argument(command, 3));
        }
        if (Has(a, 0x10)) {
            requests.wheel = 1;
            requests.wheelValue = interpreter.GetOperandNumber(Argument(command, 2));
        }
        break;
    default:
        break;
    }
    return true;
}

bool CmdInputControl(EventInterpreter &interpreter, const EventCommand &command) {
    const int32_t a = Argument(command, 1);
    Game_Input &input = GameInput;
    switch (static_cast<uint32_t>(a) >> 28) {
    case 0: {
        // Bit 0x200 turns off both the general kind and its hero counterpart, and bit 0x100 turns
        // off only the hero one; without either, both are turned on. Example: 0x101 keeps decide
        // on and turns hero decide off.
        const uint8_t general = Has(a, 0x200) ? 0 : 1;
        const uint8_t hero = Has(a, 0x100) || Has(a, 0x200) ? 0 : 1;
        for (const KeyBit &key : kKeyBits) {
            if (Has(a, key.bit)) {
                input.kindEnabled[key.kind] = general;
                input.kindEnabled[key.kind + kInputHeroDecide] = hero;
            }
        }
        break;
    }
    case 1: {
        // In this form bit 0x100 means off, and bits 0 to 3 choose keys, mouse, pad or all three.
        const uint8_t on = Has(a, 0x100) ? 0 : 1;
        switch (a & 15) {
        case 0:
            // Only the raw argument -1 means every key; a variable holding -1 names key index 0.
            if (Argument(command, 2) == -1) {
                input.keyEnabled.fill(on);
            } else {
                input.keyEnabled[KeyIndex(interpreter.GetOperandNumber(Argument(command, 2)))] = on;
            }
            break;
        case 1:
            input.kindEnabled[kInputMouse] = on;
            break;
        case 2:
            input.kindEnabled[kInputPad] = on;
            break;
        case 3:
            input.keyEnabled.fill(on);
            input.kindEnabled[kInputMouse] = on;
            input.kindEnabled[kInputPad] = on;
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return true;
}
