/*
 * Keeps the three keyboard slots and three pad slots of InputSettings::keySlots, names keys, and
 * reads which key or button is down. Keyboard slots, at indices 0..2, hold key codes; pad slots,
 * at 3..5, hold single-bit button masks, which PadCodeOfMask turns back into pad codes for reading
 * and naming. Key names come from a table indexed by scan code and built at compile time. The
 * input readers compare GameInput's current and previous snapshots, and the caller keeps a `last`
 * value between calls so that a held key or button is not reported twice.
 */
#include "game/shell/key_config.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "game/catalogue/catalogue.h"
#include "game/shell/error_box.h"
#include "game/shell/game_input.h"
#include "game/shell/runtime_values.h"

namespace {

constexpr int kSlotCount = 3;
// Twenty buttons cover pad codes 301..320.
constexpr int kPadButtonCount = 20;
// Buttons beyond the fifteenth are only configured, never reported.
constexpr int kLastReportedPadCode = 315;
// The scan covers scan codes 2..146, which are key codes 102..246.
constexpr int kFirstScannedKey = 2;
constexpr int kLastScannedKey = 146;

// Keys listed here are never returned by the scan in GetKeyboardInputCode, though asking for their
// key code directly still reports them.
bool SkippedInKeyScan(int scanCode) {
    switch (scanCode) {
    case 1:   // Esc
    case 14:  // Backspace
    case 28:  // Enter
    case 42:  // left Shift
    case 54:  // right Shift
    case 57:  // Space
    case 58:  // Caps Lock
    case 112: // Kana
        return true;
    default:
        return false;
    }
}

// Names by scan code: a plain name, or a catalogue text (localized).
struct KeyName {
    const char *text;
    bool localized;
};

constexpr std::array<KeyName, 212> MakeKeyNames() {
    std::array<KeyName, 212> names{};
    const auto set = [&names](int code, const char *text, bool localized = false) {
        names[code] = KeyName{text, localized};
    };
    set(1, "ESC");
    const char *digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int code = 2; code <= 11; ++code) {
        set(code, digits[code - 2]);
    }
    set(12, "-");
    set(14, "BS");
    set(15, "TAB");
    const char *row1[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]"};
    for (int code = 16; code <= 27; ++code) {
        set(code, row1[code - 16]);
    }
    set(28, "Enter");
    set(29, "左Ctrl", true);
    const char *row2[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L"};
    for (int code = 30; code <= 38; ++code) {
        set(code, row2[code - 30]);
    }
    set(39, ";", true);
    set(42, "左Shift", true);
    set(43, "\\");
    const char *row3[] = {"Z", "X", "C", "V", "B", "N", "M"};
    for (int code = 44; code <= 50; ++code) {
        set(code, row3[code - 44]);
    }
    set(51, ",", true);
    set(52, ".");
    set(53, "/");
    set(54, "右Shift", true);
    set(55, "Num *");
    set(56, "左Alt", true);
    set(57, "SPACE");
    set(58, "Caps");
    const char *functions[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    for (int code = 59; code <= 68; ++code) {
        set(code, functions[code - 59]);
    }
    set(69, "NumLock");
    set(70, "Scroll");
    const char *numpad[] = {"Num 7", "Num 8", "Num 9", "Num -", "Num 4", "Num 5", "Num 6",
                            "Num +", "Num 1", "Num 2", "Num 3", "Num 0", "Num ."};
    for (int code = 71; code <= 83; ++code) {
        set(code, numpad[code - 71]);
    }
    set(87, "F11");
    set(88, "F12");
    set(125, "\\");
    set(144, "^");
    set(145, "@");
    set(146, ":", true);
    set(156, "Num Enter");
    set(157, "右Ctrl", true);
    set(181, "Num /");
    set(184, "右Alt", true);
    set(197, "Pause");
    set(199, "HOME");
    set(200, "↑", true);
    set(201, "PageUp");
    set(203, "←", true);
    set(205, "→", true);
    set(207, "END");
    set(208, "↓", true);
    set(209, "PageDown");
    set(211, "DEL");
    return names;
}

constexpr std::array<KeyName, 212> kKeyNames = MakeKeyNames();

InputSettings &SettingsOrCurrent(InputSettings *settings) {
    return settings != nullptr ? *settings : CurrentInputSettings();
}

// The pad code of a button mask, or 0 when the mask is not one button's bit.
int PadCodeOfMask(int32_t mask) {
    // The test is an exact match, so a mask of zero or with several bits matches no button and
    // gives 0. For example, 0x40 is 0x10 << 2, which is code 303.
    for (int button = 0; button < kPadButtonCount; ++button) {
        if (static_cast<uint32_t>(mask) == PadCodeMask(kPadCodeBase + button)) {
            return kPadCodeBase + button;
        }
    }
    return 0;
}

// The pad code to report for a set bit, or 0 when it does not count.
int CountPadCode(int code, bool remember, int &last) {
    // With remember set, a held button is reported once and then returns 0 until `last` changes.
    // Without remember, `last` is cleared, so the button is reported again on the next call.
    if (last == code) {
        return 0;
    }
    last = remember ? code : 0;
    return code;
}

} // namespace

// Keyboard slots store the key code itself, and pad slots store the button mask.
void SetKeyConfig(int code, int slot, bool keyboard, InputSettings *settings) {
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    int32_t value = 0;
    if (keyboard) {
        if (code < kKeyCodeBase || code > kLastKeyCode) {
            if (TestPlay != 0) {
                ShowErrorBox(false, GetLocalizedText("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"),
                             "", "");
            }
            return;
        }
        value = code;
    } else {
        if (code < kPadCodeBase || code > kLastPadCode) {
            if (TestPlay != 0) {
                ShowErrorBox(false, GetLocalizedText("ERROR:キー設定(パッド)で範囲外(301～320外)の値を与えました"), "",
                             "");
            }
            return;
        }
        value = static_cast<int32_t>(PadCodeMask(code));
    }
    // The pad slots follow the three keyboard slots in keySlots.
    int32_t *slots = SettingsOrCurrent(settings).keySlots.data() + (keyboard ? 0 : kSlotCount);
    const int32_t old = slots[slot];
    // Any other slot holding the same value takes the target's old value, so no code sits in two
    // slots. For example, {144, 145, 146} with 146 set into slot 0 becomes {146, 145, 144}.
    for (int other = 0; other < kSlotCount; ++other) {
        if (other != slot && slots[other] == value) {
            slots[other] = old;
        }
    }
    slots[slot] = value;
}

int GetKeyConfig(int slot, bool keyboard, const InputSettings *settings) {
    if (slot < 0 || slot >= kSlotCount) {
        return 0;
    }
    const InputSettings &from = settings != nullptr ? *settings : CurrentInputSettings();
    return keyboard ? from.keySlots[slot] : PadCodeOfMask(from.keySlots[kSlotCount + slot]);
}

std::string GetKeyConfigName(int slot, bool keyboard) {
    if (slot < 0 || slot >= kSlotCount) {
        return {};
    }
    const InputSettings &settings = CurrentInputSettings();
    if (keyboard) {
        // A slot read from save data may hold any value.
        const int32_t code = settings.keySlots[slot];
        return GetKeyName(code >= kKeyCodeBase && code <= kLastKeyCode ? code - kKeyCodeBase : -1);
    }
    const int code = PadCodeOfMask(settings.keySlots[kSlotCount + slot]);
    if (code == 0) {
        return {};
    }
    // The catalogue key is the button word followed by the 1-based button number, so code 303
    // looks up number 3.
    const std::string key = "ボタン" + std::to_string(code - kPadCodeBase + 1);
    return GetLocalizedText(std::string_view(key));
}

std::string GetKeyName(int scanCode) {
    if (scanCode < 1 || scanCode >= static_cast<int>(kKeyNames.size()) || kKeyNames[scanCode].text == nullptr) {
        return "???";
    }
    const KeyName &name = kKeyNames[scanCode];
    return name.localized ? GetLocalizedText(std::string_view(name.text)) : name.text;
}

int GetKeyboardInputCode(bool remember, bool fresh, int &last, int code) {
    const Game_Input &input = GameInput;
    if (remember) {
        last = 0;
    }
    // A requested key counts only while its snapshot value is exactly 1, whereas the scan below
    // accepts any nonzero value. For example, code 130 reads scan code 30.
    if (code >= kKeyCodeBase && code <= kLastKeyCode) {
        return input.keyboard[code - kKeyCodeBase] == 1 ? code : 0;
    }
    for (int scan = kFirstScannedKey; scan <= kLastScannedKey; ++scan) {
        if (SkippedInKeyScan(scan) || input.keyboard[scan] == 0) {
            continue;
        }
        // With neither flag set, the first held key is returned, however long it has been held.
        if (!remember && !fresh) {
            return kKeyCodeBase + scan;
        }
        // A new press is a key that was up in the previous snapshot and is not `last`.
        if (scan != last && input.previousKeyboard[scan] == 0) {
            last = remember ? scan : 0;
            return kKeyCodeBase + scan;
        }
    }
    // With no key down, `last` is cleared, so the next press of the same key counts again.
    last = 0;
    return 0;
}

int GetPadInputCode(bool remember, bool fresh, int &last, int code) {
    const uint32_t bits = GameInput.padBits;
    if (!remember && !fresh) {
        last = 0;
    }
    // Code 300 and codes 316..320 are accepted as requests but always give 0, because only buttons
    // 301..315 are reported.
    if (code >= kPadCodeBase - 1 && code <= kLastPadCode) {
        if (code >= kPadCodeBase && code <= kLastReportedPadCode && (bits & PadCodeMask(code)) != 0) {
            return CountPadCode(code, remember, last);
        }
        last = 0;
        return 0;
    }
    // Buttons are tested from 301 upward, so the lowest pressed button is the one reported.
    for (int any = kPadCodeBase; any <= kLastReportedPadCode; ++any) {
        if ((bits & PadCodeMask(any)) != 0) {
            return CountPadCode(any, remember, last);
        }
    }
    last = 0;
    return 0;
}
