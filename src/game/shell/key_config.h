// Key codes, the key configuration and the key names. A keyboard key is the
// key code 100 + its scan code (100..355); a pad button is the pad code
// 301 + its button index (301..320). Three keyboard slots and three pad slots
// give decide (slot 0), cancel (1) and sub (2) besides the fixed keys.
#pragma once

#include <string>

struct InputSettings;

constexpr int kKeyCodeBase = 100;
constexpr int kLastKeyCode = 355;
constexpr int kPadCodeBase = 301;
constexpr int kLastPadCode = 320;

// The pad button bit of a pad code: 0x10 << (code - 301).
constexpr unsigned PadCodeMask(int code) {
    return 0x10u << (code - kPadCodeBase);
}

// Assigns a key or pad code to a slot of `settings` (the running game's when
// null). A code out of range changes nothing (in test play it shows the error
// box); a slot already holding the code takes the target slot's old value.
void SetKeyConfig(int code, int slot, bool keyboard, InputSettings *settings = nullptr);
// The slot's key code, or its pad code (0 when the mask is not one button's);
// 0 for a slot outside 0..2.
int GetKeyConfig(int slot, bool keyboard, const InputSettings *settings = nullptr);
// The display name of a slot of the running game's configuration.
std::string GetKeyConfigName(int slot, bool keyboard);
// The display name of a keyboard key by scan code; "???" for keys without one.
std::string GetKeyName(int scanCode);

// Which keyboard key is pressed, from the game input's snapshots: with a code
// of 100..355 that key while it is down, else the first key of scan codes
// 2..146 that is down (Esc, Backspace, Enter, Shift, Space, Caps Lock and Kana
// left out). With remember or fresh set, only a new press other than `last`
// counts, and `last` remembers the key when remember is set.
int GetKeyboardInputCode(bool remember, bool fresh, int &last, int code);
// Which pad button (codes 301..315) is pressed, from the game input's pad
// button bits; a button equal to `last` does not count again until released.
int GetPadInputCode(bool remember, bool fresh, int &last, int code);
