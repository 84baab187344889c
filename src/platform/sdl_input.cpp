/*
 * Emulates Windows-style keyboard, mouse, joystick and XInput reads on top of SDL2.
 * TrackInputEvent must see each SDL event the program pumps. It keeps key and mouse-button down
 * and pressed state, a pending wheel sum, the screen cursor position and which pads signalled, and
 * the read functions turn that state into 256-byte DIK or virtual-key arrays. Pads need
 * StartPlatformPads first, which is reference-counted. XInput reads fill slots with Xbox-class
 * controllers, while pad devices and joystick calls open SDL joysticks or controllers by device
 * index. Virtual pads attach SDL virtual joysticks whose values apply at once and whose rumble
 * requests are recorded for reading back.
 */
#include "platform/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/codepage.h"
#include "platform/key_codes.h"

namespace {

constexpr uint32_t kCodePageUtf8 = 65001;
// POV value for a centred hat; directions are hundredths of a degree clockwise from up, as
// PovOfDirections shows.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
// SDL rumble runs for a set time; the layer re-sends its motor state at least
// once a second while a motor runs, so a rumble outlives a stalled program by
// two seconds at most.
constexpr uint32_t kRumbleMs = 2000;

// ---- Tracked keyboard and mouse

std::array<uint8_t, SDL_NUM_SCANCODES> keysDown{};
uint32_t mouseButtonsDown = 0; // bit (SDL button - 1)
// Pressed since the presses were last taken, whether still down or not.
std::array<uint8_t, SDL_NUM_SCANCODES> keysPressed{};
uint32_t mouseButtonsPressed = 0;
// Wheel movement summed at 120 per step until ReadPlatformMouseDevice takes it.
int32_t wheelPending = 0;
// Set by any key event and cleared only by ResetPlatformKeyboardSignal or
// ResetPlatformInputTracking.
bool keyboardSignalled = false;
// False until the first mouse event or SetTrackedCursorPosition, so GetTrackedCursorPosition can
// report that no position is known.
bool cursorKnown = false;
int32_t cursorX = 0, cursorY = 0;

// Mouse events carry window-relative coordinates, and adding the window's position gives screen
// coordinates: x 10 in a window at left 100 gives 110. An event for a window that no longer exists
// leaves the position unchanged.
void TrackCursor(uint32_t windowId, int32_t x, int32_t y) {
    SDL_Window *window = SDL_GetWindowFromID(windowId);
    if (window == nullptr) {
        return;
    }
    int32_t left = 0, top = 0;
    SDL_GetWindowPosition(window, &left, &top);
    cursorX = left + x;
    cursorY = top + y;
    cursorKnown = true;
}

// Instance ids of joysticks that sent an axis, ball, hat or button event since their signal was
// last reset.
std::set<SDL_JoystickID> signalledPads;

// ---- Scan-code tables

// Keys whose code differs between the US and the Japanese layout: the same
// position types another character, and the devices report the Japanese key.
uint8_t DikOfScanCode(int scanCode, bool japanese) {
    // DIK letter codes are not consecutive, so letters go through a table, while digits and F1 to
    // F10 below follow by offset.
    if (scanCode >= SDL_SCANCODE_A && scanCode <= SDL_SCANCODE_Z) {
        static constexpr uint8_t letters[26] = {DIK_A, DIK_B, DIK_C, DIK_D, DIK_E, DIK_F, DIK_G, DIK_H, DIK_I,
                                                DIK_J, DIK_K, DIK_L, DIK_M, DIK_N, DIK_O, DIK_P, DIK_Q, DIK_R,
                                                DIK_S, DIK_T, DIK_U, DIK_V, DIK_W, DIK_X, DIK_Y, DIK_Z};
        return letters[scanCode - SDL_SCANCODE_A];
    }
    // SDL orders 1 to 9 then 0, as DIK does, so 0 falls inside this offset range.
    if (scanCode >= SDL_SCANCODE_1 && scanCode <= SDL_SCANCODE_0) {
        return static_cast<uint8_t>(DIK_1 + (scanCode - SDL_SCANCODE_1));
    }
    // F11 and F12 do not follow F10 among DIK codes, so they are handled in the switch.
    if (scanCode >= SDL_SCANCODE_F1 && scanCode <= SDL_SCANCODE_F10) {
        return static_cast<uint8_t>(DIK_F1 + (scanCode - SDL_SCANCODE_F1));
    }
    switch (scanCode) {
    case SDL_SCANCODE_RETURN:
        return DIK_RETURN;
    case SDL_SCANCODE_ESCAPE:
        return DIK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
        return DIK_BACK;
    case SDL_SCANCODE_TAB:
        return DIK_TAB;
    case SDL_SCANCODE_SPACE:
        return DIK_SPACE;
    case SDL_SCANCODE_MINUS:
        return DIK_MINUS;
    case SDL_SCANCODE_EQUALS:
        return japanese ? DIK_PREVTRACK : DIK_EQUALS;
    case SDL_SCANCODE_LEFTBRACKET:
        return japanese ? DIK_AT : DIK_LBRACKET;
    case SDL_SCANCODE_RIGHTBRACKET:
        return japanese ? DIK_LBRACKET : DIK_RBRACKET;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
        return japanese ? DIK_RBRACKET : DIK_BACKSLASH;
    case SDL_SCANCODE_SEMICOLON:
        return DIK_SEMICOLON;
    case SDL_SCANCODE_APOSTROPHE:
        return japanese ? DIK_COLON : DIK_APOSTROPHE;
    case SDL_SCANCODE_GRAVE:
        return japanese ? DIK_KANJI : DIK_GRAVE;
    case SDL_SCANCODE_COMMA:
        return DIK_COMMA;
    case SDL_SCANCODE_PERIOD:
        return DIK_PERIOD;
    case SDL_SCANCODE_SLASH:
        return DIK_SLASH;
    case SDL_SCANCODE_CAPSLOCK:
        return DIK_CAPITAL;
    case SDL_SCANCODE_F11:
        return DIK_F11;
    case SDL_SCANCODE_F12:
        return DIK_F12;
    case SDL_SCANCODE_F13:
        return DIK_F13;
    case SDL_SCANCODE_F14:
        return DIK_F14;
    case SDL_SCANCODE_F15:
        return DIK_F15;
    case SDL_SCANCODE_PRINTSCREEN:
        return DIK_SYSRQ;
    case SDL_SCANCODE_SCROLLLOCK:
        return DIK_SCROLL;
    case SDL_SCANCODE_PAUSE:
        return DIK_PAUSE;
    case SDL_SCANCODE_INSERT:
        return DIK_INSERT;
    case SDL_SCANCODE_HOME:
        return DIK_HOME;
    case SDL_SCANCODE_PAGEUP:
        return DIK_PRIOR;
    case SDL_SCANCODE_DELETE:
        return DIK_DELETE;
    case SDL_SCANCODE_END:
        return DIK_END;
    case SDL_SCANCODE_PAGEDOWN:
        return DIK_NEXT;
    case SDL_SCANCODE_RIGHT:
        return DIK_RIGHT;
    case SDL_SCANCODE_LEFT:
        return DIK_LEFT;
    case SDL_SCANCODE_DOWN:
        return DIK_DOWN;
    case SDL_SCANCODE_UP:
        return DIK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return DIK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE:
        return DIK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY:
        return DIK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS:
        return DIK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS:
        return DIK_ADD;
    case SDL_SCANCODE_KP_ENTER:
        return DIK_NUMPADENTER;
    case SDL_SCANCODE_KP_1:
        return DIK_NUMPAD1;
    case SDL_SCANCODE_KP_2:
        return DIK_NUMPAD2;
    case SDL_SCANCODE_KP_3:
        return DIK_NUMPAD3;
    case SDL_SCANCODE_KP_4:
        return DIK_NUMPAD4;
    case SDL_SCANCODE_KP_5:
        return DIK_NUMPAD5;
    case SDL_SCANCODE_KP_6:
        return DIK_NUMPAD6;
    case SDL_SCANCODE_KP_7:
        return DIK_NUMPAD7;
    case SDL_SCANCODE_KP_8:
        return DIK_NUMPAD8;
    case SDL_SCANCODE_KP_9:
        return DIK_NUMPAD9;
    case SDL_SCANCODE_KP_0:
        return DIK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD:
        return DIK_DECIMAL;
    case SDL_SCANCODE_KP_EQUALS:
        return DIK_NUMPADEQUALS;
    case SDL_SCANCODE_KP_COMMA:
        return DIK_NUMPADCOMMA;
    case SDL_SCANCODE_NONUSBACKSLASH:
        return DIK_OEM_102;
    case SDL_SCANCODE_APPLICATION:
        return DIK_APPS;
    case SDL_SCANCODE_POWER:
        return DIK_POWER;
    case SDL_SCANCODE_SLEEP:
        return DIK_SLEEP;
    case SDL_SCANCODE_INTERNATIONAL1: // the "ro" key
        return japanese ? DIK_BACKSLASH : DIK_ABNT_C1;
    case SDL_SCANCODE_INTERNATIONAL2: // katakana/hiragana
    case SDL_SCANCODE_LANG1:
    case SDL_SCANCODE_LANG3:
    case SDL_SCANCODE_LANG4:
        return DIK_KANA;
    case SDL_SCANCODE_INTERNATIONAL3:
        return DIK_YEN;
    case SDL_SCANCODE_INTERNATIONAL4: // henkan
        return DIK_CONVERT;
    case SDL_SCANCODE_INTERNATIONAL5: // muhenkan
        return DIK_NOCONVERT;
    case SDL_SCANCODE_LANG2:
    case SDL_SCANCODE_LANG5: // half/full width
        return DIK_KANJI;
    case SDL_SCANCODE_LCTRL:
        return DIK_LCONTROL;
    case SDL_SCANCODE_LSHIFT:
        return DIK_LSHIFT;
    case SDL_SCANCODE_LALT:
        return DIK_LMENU;
    case SDL_SCANCODE_LGUI:
        return DIK_LWIN;
    case SDL_SCANCODE_RCTRL:
        return DIK_RCONTROL;
    case SDL_SCANCODE_RSHIFT:
        return DIK_RSHIFT;
    case SDL_SCANCODE_RALT:
        return DIK_RMENU;
    case SDL_SCANCODE_RGUI:
        return DIK_RWIN;
    case SDL_SCANCODE_AUDIOMUTE:
    case SDL_SCANCODE_MUTE:
        return DIK_MUTE;
    case SDL_SCANCODE_VOLUMEUP:
        return DIK_VOLUMEUP;
    case SDL_SCANCODE_VOLUMEDOWN:
        return DIK_VOLUMEDOWN;
    case SDL_SCANCODE_AUDIONEXT:
        return DIK_NEXTTRACK;
    case SDL_SCANCODE_AUDIOPREV:
        return DIK_PREVTRACK;
    case SDL_SCANCODE_AUDIOSTOP:
        return DIK_MEDIASTOP;
    case SDL_SCANCODE_AUDIOPLAY:
        return DIK_PLAYPAUSE;
    case SDL_SCANCODE_MEDIASELECT:
        return DIK_MEDIASELECT;
    case SDL_SCANCODE_MAIL:
        return DIK_MAIL;
    case SDL_SCANCODE_CALCULATOR:
        return DIK_CALCULATOR;
    case SDL_SCANCODE_COMPUTER:
        return DIK_MYCOMPUTER;
    case SDL_SCANCODE_AC_SEARCH:
        return DIK_WEBSEARCH;
    case SDL_SCANCODE_AC_HOME:
        return DIK_WEBHOME;
    case SDL_SCANCODE_AC_BACK:
        return DIK_WEBBACK;
    case SDL_SCANCODE_AC_FORWARD:
        return DIK_WEBFORWARD;
    case SDL_SCANCODE_AC_STOP:
        return DIK_WEBSTOP;
    case SDL_SCANCODE_AC_REFRESH:
        return DIK_WEBREFRESH;
    case SDL_SCANCODE_AC_BOOKMARKS:
        return DIK_WEBFAVORITES;
    // Scan codes with no DIK equivalent give 0, which KeyBytes skips.
    default:
        return 0;
    }
}

uint8_t VirtualKeyOfScanCode(int scanCode, bool japanese) {
    if (scanCode >= SDL_SCANCODE_A && scanCode <= SDL_SCANCODE_Z) {
        return static_cast<uint8_t>('A' + (scanCode - SDL_SCANCODE_A));
    }
    // The virtual key '0' comes before '1' while SDL's 0 comes after 9, so 0 is handled in the
    // switch.
    if (scanCode >= SDL_SCANCODE_1 && scanCode <= SDL_SCANCODE_9) {
        return static_cast<uint8_t>('1' + (scanCode - SDL_SCANCODE_1));
    }
    // SDL's F13 to F24 are a separate range from F1 to F12, while the virtual keys continue, so
    // two offsets are used.
    if (scanCode >= SDL_SCANCODE_F1 && scanCode <= SDL_SCANCODE_F12) {
        return static_cast<uint8_t>(VK_F1 + (scanCode - SDL_SCANCODE_F1));
    }
    if (scanCode >= SDL_SCANCODE_F13 && scanCode <= SDL_SCANCODE_F24) {
        return static_cast<uint8_t>(VK_F13 + (scanCode - SDL_SCANCODE_F13));
    }
    // Keypad 1 to 9 follow VK_NUMPAD0; SDL places keypad 0 after 9, so it is in the switch.
    if (scanCode >= SDL_SCANCODE_KP_1 && scanCode <= SDL_SCANCODE_KP_9) {
        return static_cast<uint8_t>(VK_NUMPAD0 + 1 + (scanCode - SDL_SCANCODE_KP_1));
    }
    switch (scanCode) {
    case SDL_SCANCODE_0:
        return '0';
    case SDL_SCANCODE_RETURN:
    // Both Enter keys share one virtual key, while DIK tells them apart.
    case SDL_SCANCODE_KP_ENTER:
        return VK_RETURN;
    case SDL_SCANCODE_ESCAPE:
        return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
        return VK_BACK;
    case SDL_SCANCODE_TAB:
        return VK_TAB;
    case SDL_SCANCODE_SPACE:
        return VK_SPACE;
    case SDL_SCANCODE_MINUS:
        return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS:
        return japanese ? VK_OEM_7 : VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET:
        return japanese ? VK_OEM_3 : VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET:
        return japanese ? VK_OEM_4 : VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
        return japanese ? VK_OEM_6 : VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON:
        return japanese ? VK_OEM_PLUS : VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE:
        return japanese ? VK_OEM_1 : VK_OEM_7;
    case SDL_SCANCODE_GRAVE:
        return japanese ? VK_JP_WIDTH_MODE : VK_OEM_3;
    case SDL_SCANCODE_COMMA:
        return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD:
        return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH:
        return VK_OEM_2;
    case SDL_SCANCODE_NONUSBACKSLASH:
    case SDL_SCANCODE_INTERNATIONAL1:
        return VK_OEM_102;
    case SDL_SCANCODE_INTERNATIONAL3:
        return VK_OEM_5;
    case SDL_SCANCODE_INTERNATIONAL2:
    case SDL_SCANCODE_LANG3:
    case SDL_SCANCODE_LANG4:
        return VK_JP_KANA_MODE;
    case SDL_SCANCODE_LANG5:
        return VK_JP_WIDTH_MODE;
    case SDL_SCANCODE_INTERNATIONAL4:
        return VK_CONVERT;
    case SDL_SCANCODE_INTERNATIONAL5:
        return VK_NONCONVERT;
    case SDL_SCANCODE_LANG1:
        return VK_KANA;
    case SDL_SCANCODE_LANG2:
        return VK_KANJI;
    case SDL_SCANCODE_CAPSLOCK:
        return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN:
        return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK:
        return VK_SCROLL;
    case SDL_SCANCODE_PAUSE:
        return VK_PAUSE;
    case SDL_SCANCODE_INSERT:
        return VK_INSERT;
    case SDL_SCANCODE_HOME:
        return VK_HOME;
    case SDL_SCANCODE_PAGEUP:
        return VK_PRIOR;
    case SDL_SCANCODE_DELETE:
        return VK_DELETE;
    case SDL_SCANCODE_END:
        return VK_END;
    case SDL_SCANCODE_PAGEDOWN:
        return VK_NEXT;
    case SDL_SCANCODE_RIGHT:
        return VK_RIGHT;
    case SDL_SCANCODE_LEFT:
        return VK_LEFT;
    case SDL_SCANCODE_DOWN:
        return VK_DOWN;
    case SDL_SCANCODE_UP:
        return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE:
        return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS:
        return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS:
        return VK_ADD;
    case SDL_SCANCODE_KP_0:
        return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD:
        return VK_DECIMAL;
    case SDL_SCANCODE_APPLICATION:
        return VK_APPS;
    case SDL_SCANCODE_LCTRL:
        return VK_LCONTROL;
    case SDL_SCANCODE_LSHIFT:
        return VK_LSHIFT;
    case SDL_SCANCODE_LALT:
        return VK_LMENU;
    case SDL_SCANCODE_LGUI:
        return VK_LWIN;
    case SDL_SCANCODE_RCTRL:
        return VK_RCONTROL;
    case SDL_SCANCODE_RSHIFT:
        return VK_RSHIFT;
    case SDL_SCANCODE_RALT:
        return VK_RMENU;
    case SDL_SCANCODE_RGUI:
        return VK_RWIN;
    default:
        return 0;
    }
}

// Both lookups for every scan code in both layouts, index 0 for US and 1 for Japanese, so each
// query is one array read.
struct ScanCodeTables {
    uint8_t dik[2][SDL_NUM_SCANCODES];
    uint8_t virtualKey[2][SDL_NUM_SCANCODES];
};

const ScanCodeTables &Tables() {
    // Built once on first use; C++ initialises a function-local static exactly once, even under
    // concurrent first calls.
    static const ScanCodeTables tables = [] {
        ScanCodeTables built{};
        for (int layout = 0; layout < 2; ++layout) {
            for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
                built.dik[layout][code] = DikOfScanCode(code, layout != 0);
                built.virtualKey[layout][code] = VirtualKeyOfScanCode(code, layout != 0);
            }
        }
        return built;
    }();
    return tables;
}

// Keyboard, key-layout and mouse reads fail while SDL's video subsystem is not initialised.
bool KeyboardAvailable() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// The mouse device's button order: left, right, middle, then SDL's fourth
// button onwards.
constexpr int kMouseDeviceButtons[8] = {
    SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1, SDL_BUTTON_X2, 6, 7, 8};

// 0x80 by DIK code or by virtual key for each scan code set in `keys`, in the
// layout in force; the side-neutral modifier keys are set while either side is.
void KeyBytes(const std::array<uint8_t, SDL_NUM_SCANCODES> &keys, bool virtualKeys, uint8_t state[256]) {
    // Cleared first, so keys not down and scan codes without a code read as 0.
    std::memset(state, 0, 256);
    // The layout is checked on every call, so a layout switch applies to the next read.
    const int layout = IsJapaneseKeyLayout() ? 1 : 0;
    const uint8_t *table = virtualKeys ? Tables().virtualKey[layout] : Tables().dik[layout];
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        if (keys[static_cast<size_t>(code)] != 0 && table[code] != 0) {
            state[table[code]] = 0x80;
        }
    }
    // Virtual keys also have side-neutral Shift, Control and Alt codes, set while either side is
    // down; DIK has none.
    if (virtualKeys) {
        state[VK_SHIFT] = state[VK_LSHIFT] | state[VK_RSHIFT];
        state[VK_CONTROL] = state[VK_LCONTROL] | state[VK_RCONTROL];
        state[VK_MENU] = state[VK_LMENU] | state[VK_RMENU];
    }
}

// ---- Pads

int padStarts = 0;

// One XInput user index; its position in xinputSlots is the index GetPlatformXInputState takes.
struct XInputSlot {
    SDL_GameController *controller = nullptr;
    // -1 marks a free slot and matches no instance id.
    SDL_JoystickID id = -1;
};
XInputSlot xinputSlots[kPlatformXInputSlots];
// The joysticks, by instance id, that the last complete slot refresh looked
// at. The class of each joystick is a costly mapping search, so it is looked
// up again only when this list changes or a slot is freed.
std::vector<SDL_JoystickID> refreshedJoysticks;

// Joysticks opened for the joystick functions and the device information,
// by instance id; kept open until the pads end.
std::map<SDL_JoystickID, SDL_Joystick *> openJoysticks;

// Per virtual pad: the opened joystick and the last motor speeds SDL passed to VirtualRumble, with
// a count of such requests.
struct VirtualPadRecord {
    SDL_Joystick *joystick = nullptr;
    bool gameController = false;
    uint16_t low = 0, high = 0;
    int count = 0;
};
// Keyed by instance id; each record's address is handed to SDL as rumble userdata, so it must stay
// valid until the pad is detached.
std::map<int, std::unique_ptr<VirtualPadRecord>> virtualPads;

// Records rather than plays the motor speeds and reports success to SDL.
int SDLCALL VirtualRumble(void *userdata, Uint16 low, Uint16 high) {
    auto *record = static_cast<VirtualPadRecord *>(userdata);
    record->low = low;
    record->high = high;
    ++record->count;
    return 0;
}

// Only controllers SDL types as Xbox 360 or Xbox One get XInput slots.
bool IsXInputClass(int index) {
    if (SDL_IsGameController(index) != SDL_TRUE) {
        return false;
    }
    const SDL_GameControllerType type = SDL_GameControllerTypeForIndex(index);
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

// Frees the slots of removed controllers and gives free slots to the
// XInput-class controllers that have none yet, in device order.
void RefreshXInputSlots() {
    // First frees the slots of controllers that were unplugged.
    bool freed = false;
    for (XInputSlot &slot : xinputSlots) {
        if (slot.controller != nullptr && SDL_GameControllerGetAttached(slot.controller) != SDL_TRUE) {
            SDL_GameControllerClose(slot.controller);
            slot = XInputSlot{};
            freed = true;
        }
    }
    const int count = SDL_NumJoysticks();
    // The costly class lookup below is skipped when no slot was freed and the device list holds
    // the same instance ids, in the same order, as at the last complete refresh.
    bool unchanged = !freed && count >= 0 && static_cast<size_t>(count) == refreshedJoysticks.size();
    for (int index = 0; unchanged && index < count; ++index) {
        unchanged = SDL_JoystickGetDeviceInstanceID(index) == refreshedJoysticks[index];
    }
    if (unchanged) {
        return;
    }
    // The list is refilled only at the end, so an early return below leaves it empty and forces a
    // full refresh next time.
    refreshedJoysticks.clear();
    for (int index = 0; index < count; ++index) {
        if (!IsXInputClass(index)) {
            continue;
        }
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        // A controller already in a slot keeps it, so a user index stays with its controller while
        // others come and go.
        const bool slotted = std::any_of(std::begin(xinputSlots), std::end(xinputSlots),
                                         [id](const XInputSlot &slot) { return slot.id == id; });
        if (slotted) {
            continue;
        }
        XInputSlot *free = std::find_if(std::begin(xinputSlots), std::end(xinputSlots),
                                        [](const XInputSlot &slot) { return slot.controller == nullptr; });
        if (free == std::end(xinputSlots)) {
            break; // all slots taken: a slot that frees up brings a new refresh
        }
        if (SDL_GameController *controller = SDL_GameControllerOpen(index)) {
            free->controller = controller;
            free->id = id;
        } else {
            // Tried again at the next refresh.
            return;
        }
    }
    // Every joystick is recorded, not only XInput-class ones, so any plug or unplug triggers the
    // next full refresh.
    for (int index = 0; index < count; ++index) {
        refreshedJoysticks.push_back(SDL_JoystickGetDeviceInstanceID(index));
    }
}

// Returns the cached open joystick for a device index, opening and caching it on first use; the
// cache serves GetPlatformPadInfo and the joystick functions and is closed in EndPlatformPads.
SDL_Joystick *OpenJoystickAt(int index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    if (id < 0) {
        return nullptr;
    }
    // Joysticks that were removed meanwhile are closed.
    std::erase_if(openJoysticks, [](const auto &entry) {
        if (SDL_JoystickGetAttached(entry.second) == SDL_TRUE) {
            return false;
        }
        SDL_JoystickClose(entry.second);
        return true;
    });
    auto found = openJoysticks.find(id);
    if (found != openJoysticks.end()) {
        return found->second;
    }
    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    if (joystick != nullptr) {
        openJoysticks[id] = joystick;
    }
    return joystick;
}

// Two passes through CodePageToUtf16: the first, with no buffer, gives the UTF-16 length, and the
// second fills a string of that size.
std::u16string Utf8ToUtf16(const char *text) {
    if (text == nullptr || text[0] == '\0') {
        return {};
    }
    const size_t length = std::strlen(text);
    const long units = CodePageToUtf16(kCodePageUtf8, text, length, false, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::u16string result(static_cast<size_t>(units), u'\0');
    CodePageToUtf16(kCodePageUtf8, text, length, false, result.data(), result.size());
    return result;
}

// Opposite directions cancel: up and down with right gives 9000, and all four give centred.
uint32_t PovOfDirections(bool up, bool right, bool down, bool left) {
    if (up && !down) {
        return right && !left ? 4500 : (left && !right ? 31500 : 0);
    }
    if (down && !up) {
        return right && !left ? 13500 : (left && !right ? 22500 : 18000);
    }
    if (right && !left) {
        return 9000;
    }
    if (left && !right) {
        return 27000;
    }
    return kPovCentred;
}

uint32_t PovOfHat(uint8_t hat) {
    return PovOfDirections((hat & SDL_HAT_UP) != 0, (hat & SDL_HAT_RIGHT) != 0, (hat & SDL_HAT_DOWN) != 0,
                           (hat & SDL_HAT_LEFT) != 0);
}

VirtualPadRecord *VirtualPad(int instanceId) {
    auto found = virtualPads.find(instanceId);
    return found != virtualPads.end() ? found->second.get() : nullptr;
}

// Applies a virtual pad's new values at once, as a device would report them.
void UpdateVirtualPads() {
    SDL_JoystickUpdate();
}

} // namespace

// An opened pad: a game controller when SDL has a mapping for it, otherwise a raw joystick.
// Per-axis range and dead zone shape what ReadPlatformPadDevice returns, and the motor state is
// kept so SendRumble can send both motors together.
struct PlatformPadDevice {
    SDL_Joystick *joystick = nullptr;
    SDL_GameController *controller = nullptr;
    SDL_JoystickID id = -1;
    // Each of the six axes reads -1000 to 1000 until SetPlatformPadAxisRange changes it.
    int32_t minimum[kPlatformPadAxes] = {-1000, -1000, -1000, -1000, -1000, -1000};
    int32_t maximum[kPlatformPadAxes] = {1000, 1000, 1000, 1000, 1000, 1000};
    // Dead zones in ten-thousandths of an axis's travel, 0 to 10000.
    int32_t deadZone[kPlatformPadAxes] = {};
    bool effects = false;
    // Per motor, on (1) or off (0) and a magnitude of 0 to 10000, as SetPlatformPadEffect stored
    // them.
    int playing[2] = {};
    int32_t magnitude[2] = {};
};

// ---- Tracking

void TrackInputEvent(const SDL_Event &event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int code = event.key.keysym.scancode;
        // Scan code 0 (unknown) and out-of-range codes are ignored.
        if (code > 0 && code < SDL_NUM_SCANCODES) {
            keysDown[static_cast<size_t>(code)] = event.type == SDL_KEYDOWN ? 1 : 0;
            // A held key's auto-repeat is no new press.
            keysPressed[static_cast<size_t>(code)] |= event.type == SDL_KEYDOWN && event.key.repeat == 0 ? 1 : 0;
            keyboardSignalled = true;
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Only SDL buttons 1 to 32 fit the 32-bit masks; button n uses bit n-1.
        if (event.button.button >= 1 && event.button.button <= 32) {
            const uint32_t bit = 1u << (event.button.button - 1);
            mouseButtonsDown = event.type == SDL_MOUSEBUTTONDOWN ? (mouseButtonsDown | bit) : (mouseButtonsDown & ~bit);
            // A press stays latched even if the button is released before the presses are taken.
            mouseButtonsPressed |= event.type == SDL_MOUSEBUTTONDOWN ? bit : 0;
        }
        TrackCursor(event.button.windowID, event.button.x, event.button.y);
        break;
    case SDL_MOUSEMOTION:
        TrackCursor(event.motion.windowID, event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEWHEEL: {
        const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        // preciseY keeps fractional scrolling, a flipped wheel is turned back to the normal sense,
        // and a step becomes 120, so half a step adds 60.
        wheelPending += static_cast<int32_t>(std::lround(event.wheel.preciseY * flip * 120.0f));
        break;
    }
    case SDL_JOYAXISMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        // Every one of these joystick events carries the instance id in the same place, so
        // jaxis.which serves them all.
        signalledPads.insert(event.jaxis.which);
        break;
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        signalledPads.insert(event.caxis.which);
        break;
    default:
        break;
    }
}

// Clears tracked input and signals only; pad slots, open joysticks and virtual pads are left
// alone.
void ResetPlatformInputTracking() {
    keysDown.fill(0);
    mouseButtonsDown = 0;
    keysPressed.fill(0);
    mouseButtonsPressed = 0;
    wheelPending = 0;
    keyboardSignalled = false;
    cursorKnown = false;
    signalledPads.clear();
}

bool GetTrackedCursorPosition(int32_t *x, int32_t *y) {
    if (!cursorKnown) {
        return false;
    }
    *x = cursorX;
    *y = cursorY;
    return true;
}

// Marks the position known, so GetTrackedCursorPosition reports it even before any mouse event.
void SetTrackedCursorPosition(int32_t x, int32_t y) {
    cursorX = x;
    cursorY = y;
    cursorKnown = true;
}

// ---- Keyboard and mouse

uint8_t DikFromScanCode(int scanCode, bool japaneseLayout) {
    // Negative and too-large codes give 0, like unmapped keys.
    if (scanCode < 0 || scanCode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return Tables().dik[japaneseLayout ? 1 : 0][scanCode];
}

uint8_t VirtualKeyFromScanCode(int scanCode, bool japaneseLayout) {
    if (scanCode < 0 || scanCode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return Tables().virtualKey[japaneseLayout ? 1 : 0][scanCode];
}

bool IsJapaneseKeyLayout() {
    // The layout counts as Japanese when the key at the US left-bracket position types '@'.
    return KeyboardAvailable() && SDL_GetKeyFromScancode(SDL_SCANCODE_LEFTBRACKET) == SDLK_AT;
}

int ReadPlatformKeyboardDevice(uint8_t state[256]) {
    if (!KeyboardAvailable()) {
        return -1;
    }
    // DIK codes cover keys only; mouse buttons are not part of this array.
    KeyBytes(keysDown, false, state);
    return 0;
}

int ReadPlatformKeyState(uint8_t state[256]) {
    if (!KeyboardAvailable()) {
        return -1;
    }
    KeyBytes(keysDown, true, state);
    // Mouse buttons also appear in the virtual-key state, taken from the tracked button mask.
    const auto button = [](int sdlButton) {
        return (mouseButtonsDown & (1u << (sdlButton - 1))) != 0 ? uint8_t{0x80} : uint8_t{0};
    };
    state[VK_LBUTTON] = button(SDL_BUTTON_LEFT);
    state[VK_RBUTTON] = button(SDL_BUTTON_RIGHT);
    state[VK_MBUTTON] = button(SDL_BUTTON_MIDDLE);
    state[VK_XBUTTON1] = button(SDL_BUTTON_X1);
    state[VK_XBUTTON2] = button(SDL_BUTTON_X2);
    return 0;
}

// Returns the presses latched since the last take, then clears them, so each press is reported
// once.
void TakePlatformKeyPresses(uint8_t presses[256], bool virtualKeys) {
    KeyBytes(keysPressed, virtualKeys, presses);
    keysPressed.fill(0);
}

// Reorders SDL's button bits into the order of kMouseDeviceButtons: SDL's right button (bit 2)
// becomes bit 1 and middle (bit 1) becomes bit 2.
uint32_t TakePlatformMouseButtonPresses() {
    uint32_t presses = 0;
    for (int index = 0; index < 8; ++index) {
        if ((mouseButtonsPressed & (1u << (kMouseDeviceButtons[index] - 1))) != 0) {
            presses |= 1u << index;
        }
    }
    mouseButtonsPressed = 0;
    return presses;
}

bool IsPlatformKeyboardSignalled() {
    return keyboardSignalled;
}

void ResetPlatformKeyboardSignal() {
    keyboardSignalled = false;
}

int ReadPlatformMouseDevice(PlatformMouseDeviceState *state) {
    if (!KeyboardAvailable()) {
        return -1;
    }
    // Entries follow kMouseDeviceButtons, so SDL buttons 6 to 8 fill the last three.
    for (int index = 0; index < 8; ++index) {
        state->buttons[index] = (mouseButtonsDown & (1u << (kMouseDeviceButtons[index] - 1))) != 0 ? 0x80 : 0;
    }
    // The wheel is reported as the movement since the last read, then reset.
    state->wheel = wheelPending;
    wheelPending = 0;
    return 0;
}

// ---- Pads

int StartPlatformPads() {
    // Nested starts only add to the count; the subsystem is initialised once and quit when the
    // count returns to zero.
    if (padStarts > 0) {
        ++padStarts;
        return 0;
    }
    // Whether an inactive window reads its pads is the layer's decision.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Initialising game controllers also initialises SDL's joystick subsystem.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return -1;
    }
    padStarts = 1;
    return 0;
}

void EndPlatformPads() {
    // An end without a start is ignored; only the last matching end closes everything and quits
    // the subsystem.
    if (padStarts == 0 || --padStarts > 0) {
        return;
    }
    for (XInputSlot &slot : xinputSlots) {
        if (slot.controller != nullptr) {
            SDL_GameControllerClose(slot.controller);
        }
        slot = XInputSlot{};
    }
    refreshedJoysticks.clear();
    for (auto &entry : openJoysticks) {
        SDL_JoystickClose(entry.second);
    }
    openJoysticks.clear();
    for (auto &entry : virtualPads) {
        SDL_JoystickClose(entry.second->joystick);
    }
    virtualPads.clear();
    signalledPads.clear();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool ArePlatformPadsStarted() {
    return padStarts > 0;
}

// userIndex selects an XInput slot; an empty slot fails just like a disconnected controller.
int GetPlatformXInputState(int userIndex, PlatformXInputState *state) {
    if (padStarts == 0 || userIndex < 0 || userIndex >= kPlatformXInputSlots) {
        return -1;
    }
    // Polls first, so the state read and the attached checks in RefreshXInputSlots are current.
    SDL_JoystickUpdate();
    RefreshXInputSlots();
    SDL_GameController *controller = xinputSlots[userIndex].controller;
    if (controller == nullptr) {
        return -1;
    }
    // The bit within state->buttons for each mapped button.
    static constexpr struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
        {SDL_CONTROLLER_BUTTON_START, 0x0010},
        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
        {SDL_CONTROLLER_BUTTON_A, 0x1000},
        {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},
        {SDL_CONTROLLER_BUTTON_Y, 0x8000},
    };
    *state = PlatformXInputState{};
    for (const auto &entry : buttons) {
        if (SDL_GameControllerGetButton(controller, entry.button) != 0) {
            state->buttons |= entry.bit;
        }
    }
    const auto trigger = [controller](SDL_GameControllerAxis axis) {
        const int32_t value = std::clamp<int32_t>(SDL_GameControllerGetAxis(controller, axis), 0, 32767);
        // Only the positive half of a trigger axis counts, scaled to 0 to 255: 32767 gives 255 and
        // 16384 gives 127.
        return static_cast<uint8_t>(value * 255 / 32767);
    };
    // SDL's vertical axes grow downwards; the XInput-class thumbs grow upwards.
    const auto upwards = [controller](SDL_GameControllerAxis axis) {
        // Negating -32768 gives 32768, so the result is clamped and fully up reads 32767.
        return static_cast<int16_t>(std::clamp<int32_t>(-SDL_GameControllerGetAxis(controller, axis), -32768, 32767));
    };
    state->leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    state->rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // Horizontal axes pass through unchanged.
    state->thumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    state->thumbLY = upwards(SDL_CONTROLLER_AXIS_LEFTY);
    state->thumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    state->thumbRY = upwards(SDL_CONTROLLER_AXIS_RIGHTY);
    return 0;
}

// Speeds are SDL's 0 to 65535 motor values as given. Without a vibration call the rumble stops
// after kRumbleMs, and both speeds zero stops it at once. Slots are not refreshed here, so a
// controller reaches a slot only through a state read.
int SetPlatformXInputVibration(int userIndex, uint16_t left, uint16_t right) {
    if (padStarts == 0 || userIndex < 0 || userIndex >= kPlatformXInputSlots) {
        return -1;
    }
    SDL_GameController *controller = xinputSlots[userIndex].controller;
    if (controller == nullptr) {
        return -1;
    }
    // A controller without motors still counts as reached.
    SDL_GameControllerRumble(controller, left, right, left == 0 && right == 0 ? 0 : kRumbleMs);
    return 0;
}

int GetPlatformPadCount() {
    if (padStarts == 0) {
        return 0;
    }
    SDL_JoystickUpdate();
    // A negative SDL_NumJoysticks reads as no pads.
    return std::max(0, SDL_NumJoysticks());
}

int GetPlatformPadInfo(int index, PlatformPadInfo *info) {
    // index is a position in SDL's current device list, which can shift as pads are plugged in or
    // removed.
    if (padStarts == 0 || index < 0 || index >= SDL_NumJoysticks() || info == nullptr) {
        return -1;
    }
    *info = PlatformPadInfo{};
    info->name = Utf8ToUtf16(SDL_JoystickNameForIndex(index));
    info->vendor = SDL_JoystickGetDeviceVendor(index);
    info->product = SDL_JoystickGetDeviceProduct(index);
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
    std::memcpy(info->instanceGuid, guid.data, sizeof info->instanceGuid);
    info->instanceId = SDL_JoystickGetDeviceInstanceID(index);
    info->gameController = SDL_IsGameController(index) == SDL_TRUE;
    info->xinputClass = IsXInputClass(index);
    // The counts need an opened joystick; if it cannot be opened they keep their defaults.
    if (SDL_Joystick *joystick = OpenJoystickAt(index)) {
        info->axes = SDL_JoystickNumAxes(joystick);
        info->buttons = SDL_JoystickNumButtons(joystick);
        info->hats = SDL_JoystickNumHats(joystick);
    }
    return 0;
}

PlatformPadDevice *OpenPlatformPadDevice(int index) {
    if (padStarts == 0 || index < 0 || index >= SDL_NumJoysticks()) {
        return nullptr;
    }
    // The unique_ptr frees the device on each failure return; release hands ownership to the
    // caller, who ends it with ClosePlatformPadDevice.
    auto device = std::make_unique<PlatformPadDevice>();
    if (SDL_IsGameController(index) == SDL_TRUE) {
        device->controller = SDL_GameControllerOpen(index);
        if (device->controller == nullptr) {
            return nullptr;
        }
        // This joystick belongs to the controller, so closing goes through the controller only.
        device->joystick = SDL_GameControllerGetJoystick(device->controller);
    } else {
        device->joystick = SDL_JoystickOpen(index);
        if (device->joystick == nullptr) {
            return nullptr;
        }
    }
    device->id = SDL_JoystickInstanceID(device->joystick);
    // Rumble support is fixed at open; without it, SetPlatformPadEffect fails.
    device->effects = SDL_JoystickHasRumble(device->joystick) == SDL_TRUE;
    return device.release();
}

void ClosePlatformPadDevice(PlatformPadDevice *device) {
    if (device == nullptr) {
        return;
    }
    // Stops motors that are still running, so the rumble does not outlast the device handle.
    if (device->effects && (device->playing[0] != 0 || device->playing[1] != 0)) {
        SDL_JoystickRumble(device->joystick, 0, 0, 0);
    }
    if (device->controller != nullptr) {
        SDL_GameControllerClose(device->controller);
    } else {
        SDL_JoystickClose(device->joystick);
    }
    signalledPads.erase(device->id);
    delete device;
}

namespace {

// The mapped buttons of a game controller in the device's button order.
constexpr SDL_GameControllerButton kDeviceButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,
    SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_PADDLE3,
    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};

// Reads a controller through SDL's mapping in a fixed layout: sticks and triggers on the six axes,
// the d-pad as POV 0 and the buttons in kDeviceButtons order. Sliders and the other POVs keep the
// values ReadPlatformPadDevice cleared them to.
void ReadMappedDevice(const PlatformPadDevice &device, PlatformJoyState *state) {
    SDL_GameController *controller = device.controller;
    const SDL_GameControllerAxis axes[kPlatformPadAxes] = {
        SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,  SDL_CONTROLLER_AXIS_TRIGGERLEFT,
        SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
    };
    int32_t *outs[kPlatformPadAxes] = {&state->x, &state->y, &state->z, &state->rx, &state->ry, &state->rz};
    for (int axis = 0; axis < kPlatformPadAxes; ++axis) {
        *outs[axis] = ScalePadAxis(SDL_GameControllerGetAxis(controller, axes[axis]), device.minimum[axis],
                                   device.maximum[axis], device.deadZone[axis]);
    }
    state->pov[0] = PovOfDirections(SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_UP) != 0,
                                    SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0,
                                    SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN) != 0,
                                    SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0);
    for (size_t index = 0; index < std::size(kDeviceButtons); ++index) {
        state->buttons[index] = SDL_GameControllerGetButton(controller, kDeviceButtons[index]) != 0 ? 0x80 : 0;
    }
}

// Reads a raw joystick in its own order: the first six axes scaled, the next two as sliders, up to
// four hats and up to 32 buttons.
void ReadRawDevice(const PlatformPadDevice &device, PlatformJoyState *state) {
    SDL_Joystick *joystick = device.joystick;
    const int axes = SDL_JoystickNumAxes(joystick);
    int32_t *outs[kPlatformPadAxes] = {&state->x, &state->y, &state->z, &state->rx, &state->ry, &state->rz};
    for (int axis = 0; axis < kPlatformPadAxes && axis < axes; ++axis) {
        *outs[axis] = ScalePadAxis(SDL_JoystickGetAxis(joystick, axis), device.minimum[axis], device.maximum[axis],
                                   device.deadZone[axis]);
    }
    for (int slider = 0; slider < 2 && kPlatformPadAxes + slider < axes; ++slider) {
        // Sliders are not scaled; the raw -32768 to 32767 is shifted to 0 to 65535.
        state->sliders[slider] = SDL_JoystickGetAxis(joystick, kPlatformPadAxes + slider) + 32768;
    }
    const int hats = std::min(4, SDL_JoystickNumHats(joystick));
    for (int hat = 0; hat < hats; ++hat) {
        state->pov[hat] = PovOfHat(SDL_JoystickGetHat(joystick, hat));
    }
    const int buttons = std::min(32, SDL_JoystickNumButtons(joystick));
    for (int button = 0; button < buttons; ++button) {
        state->buttons[button] = SDL_JoystickGetButton(joystick, button) != 0 ? 0x80 : 0;
    }
}

void SendRumble(PlatformPadDevice *device) {
    const auto speed = [device](int motor) {
        // A magnitude of 0 to 10000 maps to SDL's 0 to 65535, so 5000 gives 32767; a motor that is
        // not playing sends 0.
        return device->playing[motor] != 0 ? static_cast<uint16_t>(device->magnitude[motor] * 65535 / 10000) : 0;
    };
    const uint16_t low = speed(0);
    const uint16_t high = speed(1);
    // Both motors go in one call, since each SDL rumble call replaces the previous one.
    SDL_JoystickRumble(device->joystick, low, high, low == 0 && high == 0 ? 0 : kRumbleMs);
}

} // namespace

int GetPlatformPadDeviceButtonCount(const PlatformPadDevice *device) {
    if (device == nullptr) {
        return 0;
    }
    if (device->controller == nullptr) {
        return std::min(32, SDL_JoystickNumButtons(device->joystick));
    }
    // A controller's count is the position of its last mapped button in kDeviceButtons plus one,
    // so gaps before it still count: A and Y mapped with nothing after them gives 4.
    int count = 0;
    for (size_t index = 0; index < std::size(kDeviceButtons); ++index) {
        if (SDL_GameControllerHasButton(device->controller, kDeviceButtons[index]) == SDL_TRUE) {
            count = static_cast<int>(index) + 1;
        }
    }
    return count;
}

int SetPlatformPadAxisRange(PlatformPadDevice *device, int axis, int32_t minimum, int32_t maximum) {
    // An equal minimum and maximum is accepted and makes the axis read constant at that value.
    if (device == nullptr || axis < 0 || axis >= kPlatformPadAxes || minimum > maximum) {
        return -1;
    }
    device->minimum[axis] = minimum;
    device->maximum[axis] = maximum;
    return 0;
}

int SetPlatformPadAxisDeadZone(PlatformPadDevice *device, int axis, int32_t deadZone) {
    // 10000 blanks the whole axis in ScalePadAxis.
    if (device == nullptr || axis < 0 || axis >= kPlatformPadAxes || deadZone < 0 || deadZone > 10000) {
        return -1;
    }
    device->deadZone[axis] = deadZone;
    return 0;
}

int ReadPlatformPadDevice(PlatformPadDevice *device, PlatformJoyState *state) {
    // An unplugged device fails rather than reading a cleared state.
    if (device == nullptr || SDL_JoystickGetAttached(device->joystick) != SDL_TRUE) {
        return -1;
    }
    SDL_JoystickUpdate();
    *state = PlatformJoyState{};
    if (device->controller != nullptr) {
        ReadMappedDevice(*device, state);
    } else {
        ReadRawDevice(*device, state);
    }
    return 0;
}

bool IsPlatformPadDeviceSignalled(const PlatformPadDevice *device) {
    return device != nullptr && signalledPads.count(device->id) != 0;
}

void ResetPlatformPadDeviceSignal(PlatformPadDevice *device) {
    if (device != nullptr) {
        signalledPads.erase(device->id);
    }
}

bool HasPlatformPadEffects(const PlatformPadDevice *device) {
    return device != nullptr && device->effects;
}

int SetPlatformPadEffect(PlatformPadDevice *device, int motor, int playing, int32_t magnitude) {
    if (device == nullptr || !device->effects || motor < 0 || motor > 1) {
        return -1;
    }
    device->playing[motor] = playing != 0 ? 1 : 0;
    // Out-of-range magnitudes are clamped rather than refused.
    device->magnitude[motor] = std::clamp(magnitude, 0, 10000);
    SendRumble(device);
    return 0;
}

// Turns the raw value into a fraction from -1 to 1, cuts out the dead zone and stretches the rest
// back to full travel, then places it around the range's centre, truncated toward the centre. For
// value 16384, range -1000 to 1000 and dead zone 2000, position is about 0.5, distance is (0.5 -
// 0.2) / 0.8 = 0.375, and the result is 375.
int32_t ScalePadAxis(int32_t value, int32_t minimum, int32_t maximum, int32_t deadZone) {
    // Each half is divided by its own extent, so -32768 and 32767 both reach exactly 1 in size.
    const double position = value < 0 ? std::max(-1.0, value / 32768.0) : std::min(1.0, value / 32767.0);
    const double zone = std::clamp(deadZone, 0, 10000) / 10000.0;
    double distance = std::fabs(position);
    distance = distance <= zone || zone >= 1.0 ? 0.0 : (distance - zone) / (1.0 - zone);
    const double centre = (static_cast<double>(minimum) + maximum) / 2.0;
    const double half = (static_cast<double>(maximum) - minimum) / 2.0;
    const double offset = std::trunc(distance * half);
    return static_cast<int32_t>(position < 0 ? centre - offset : centre + offset);
}

int GetPlatformJoystickCaps(int id, PlatformJoystickCaps *caps) {
    // id is an SDL device index here, not an instance id.
    if (padStarts == 0 || id < 0 || id >= SDL_NumJoysticks() || caps == nullptr) {
        return -1;
    }
    SDL_Joystick *joystick = OpenJoystickAt(id);
    if (joystick == nullptr) {
        return -1;
    }
    const int axes = SDL_JoystickNumAxes(joystick);
    *caps = PlatformJoystickCaps{};
    caps->buttons = std::min(32, SDL_JoystickNumButtons(joystick));
    // Axes beyond X and Y set the Z, U, V and R flags in that order: three axes set Z only, and
    // six set all four.
    caps->flags = (axes > 2 ? kJoyHasZ : 0) | (axes > 3 ? kJoyHasU : 0) | (axes > 4 ? kJoyHasV : 0) |
                  (axes > 5 ? kJoyHasR : 0) | (SDL_JoystickNumHats(joystick) > 0 ? kJoyHasPov : 0);
    return 0;
}

int GetPlatformJoystickPosition(int id, PlatformJoystickPosition *position) {
    if (padStarts == 0 || id < 0 || id >= SDL_NumJoysticks() || position == nullptr) {
        return -1;
    }
    SDL_Joystick *joystick = OpenJoystickAt(id);
    if (joystick == nullptr || SDL_JoystickGetAttached(joystick) != SDL_TRUE) {
        return -1;
    }
    SDL_JoystickUpdate();
    const auto raw = [joystick](int axis) {
        // Raw values are shifted to 0 to 65535; an axis the joystick lacks reads 32767, next to
        // the centre.
        return axis < SDL_JoystickNumAxes(joystick) ? static_cast<uint32_t>(SDL_JoystickGetAxis(joystick, axis) + 32768)
                                                    : 32767u;
    };
    *position = PlatformJoystickPosition{};
    // Axes in order X, Y, Z, U (Rx), V (Ry), R (Rz).
    position->x = raw(0);
    position->y = raw(1);
    position->z = raw(2);
    position->u = raw(3);
    position->v = raw(4);
    position->r = raw(5);
    const int buttons = std::min(32, SDL_JoystickNumButtons(joystick));
    for (int button = 0; button < buttons; ++button) {
        if (SDL_JoystickGetButton(joystick, button) != 0) {
            position->buttons |= 1u << button;
        }
    }
    if (SDL_JoystickNumHats(joystick) > 0) {
        const uint32_t pov = PovOfHat(SDL_JoystickGetHat(joystick, 0));
        // Only the first hat counts; centred is reported as 0xFFFF and every other direction as
        // its angle.
        position->pov = pov == kPovCentred ? 0xFFFF : pov;
    }
    return 0;
}

// ---- Virtual pads

int AttachPlatformVirtualPad(const PlatformVirtualPad &pad) {
    if (padStarts == 0) {
        return -1;
    }
    // The unique_ptr owns the record until it is stored, so each failure return frees it.
    auto record = std::make_unique<VirtualPadRecord>();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = pad.gameController ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = static_cast<Uint16>(std::max(0, pad.axes));
    desc.nbuttons = static_cast<Uint16>(std::max(0, pad.buttons));
    desc.nhats = static_cast<Uint16>(std::max(0, pad.hats));
    desc.vendor_id = pad.vendor;
    desc.product_id = pad.product;
    desc.name = pad.name;
    desc.userdata = record.get();
    if (pad.rumble) {
        // Only pads that ask for rumble get the callback, so only they record requests.
        desc.Rumble = VirtualRumble;
    }
    // Gives the new device index, not an instance id.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
        return -1;
    }
    record->joystick = SDL_JoystickOpen(index);
    if (record->joystick == nullptr) {
        // Detaches the device just attached, so a failed open leaves no virtual joystick behind.
        SDL_JoystickDetachVirtual(index);
        return -1;
    }
    // From here on the pad is known by its instance id, which stays fixed while device indices can
    // shift.
    const int id = SDL_JoystickInstanceID(record->joystick);
    record->gameController = pad.gameController;
    virtualPads[id] = std::move(record);
    if (pad.gameController) {
        // A virtual controller's trigger axes span the whole raw range; released is the low end.
        SetPlatformVirtualPadAxis(id, kPadAxisLeftTrigger, 0);
        SetPlatformVirtualPadAxis(id, kPadAxisRightTrigger, 0);
    }
    return id;
}

int DetachPlatformVirtualPad(int instanceId) {
    auto found = virtualPads.find(instanceId);
    if (found == virtualPads.end()) {
        return -1;
    }
    SDL_JoystickClose(found->second->joystick);
    virtualPads.erase(found);
    // SDL detaches by device index, so the instance id is looked up in the current device list.
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == instanceId) {
            return SDL_JoystickDetachVirtual(index) == 0 ? 0 : -1;
        }
    }
    return -1;
}

int SetPlatformVirtualPadAxis(int instanceId, int axis, int16_t value) {
    VirtualPadRecord *record = VirtualPad(instanceId);
    if (record == nullptr) {
        return -1;
    }
    int32_t raw = value;
    if (record->gameController && (axis == kPadAxisLeftTrigger || axis == kPadAxisRightTrigger)) {
        // Game-controller triggers take 0 to 32767 and spread it over the whole raw range: 0 gives
        // -32767, 16384 gives 1 and 32767 gives 32767.
        raw = std::clamp<int32_t>(value, 0, 32767) * 2 - 32767;
    }
    if (SDL_JoystickSetVirtualAxis(record->joystick, axis, static_cast<Sint16>(raw)) != 0) {
        return -1;
    }
    // The new value is visible to the next read without an event pump.
    UpdateVirtualPads();
    return 0;
}

int SetPlatformVirtualPadButton(int instanceId, int button, bool down) {
    VirtualPadRecord *record = VirtualPad(instanceId);
    if (record == nullptr || SDL_JoystickSetVirtualButton(record->joystick, button, down ? 1 : 0) != 0) {
        return -1;
    }
    UpdateVirtualPads();
    return 0;
}

int SetPlatformVirtualPadHat(int instanceId, int hat, uint8_t value) {
    VirtualPadRecord *record = VirtualPad(instanceId);
    if (record == nullptr || SDL_JoystickSetVirtualHat(record->joystick, hat, value) != 0) {
        return -1;
    }
    UpdateVirtualPads();
    return 0;
}

// Reports the last speeds requested and how many requests arrived since the pad was attached; the
// count is never reset.
int GetPlatformVirtualPadRumble(int instanceId, uint16_t *low, uint16_t *high, int *count) {
    VirtualPadRecord *record = VirtualPad(instanceId);
    if (record == nullptr) {
        return -1;
    }
    *low = record->low;
    *high = record->high;
    *count = record->count;
    return 0;
}
