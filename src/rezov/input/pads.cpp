/*
 * Registers up to kMaxPads game pads in the shared Input record, reads their state and drives
 * their two vibration motors through the platform pad layer. EnumerateJoypads fills Input.pads in
 * order: XInput-class pads first, with their count kept in xinputPadCount, then either
 * joystick-API devices in fallback mode or opened platform devices. UpdatePadState refreshes one
 * record's axes, POVs and buttons, and each source is converted to the same -1000..1000 axis range
 * and 0x80 button bytes. The public queries gate on PrepareInputQuery and read the first record.
 * UpdatePadVibrationTimers ages timed motors, and ApplyPadVibration sends only changed or stale
 * motor settings.
 */
#include "rezov/input/pads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/sdl_input.h"
#include "rezov/base/char_code.h"
#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/window/library_start.h"
#include "rezov/window/main_window.h"
#include "rezov/window/message_pump.h"

namespace {

// The POV value for no direction; new records and failed reads set all four POV entries to it.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
constexpr int kXInputButtonCount = 16;
constexpr int kWindows8 = 267;
constexpr int32_t kFullPower = 10000;
// Motor settings are sent again after this many milliseconds even when they have not changed.
constexpr uint32_t kResendMs = 1000;
const char16_t kXInputPadName[] = u"Controller (XBOX 360 For Windows)";
const char16_t *const kAxisNames[kPlatformPadAxes] = {u"X軸", u"Y軸", u"Z軸", u"X回転軸", u"Y回転軸", u"Z回転軸"};

// The last eight bytes of every product GUID built from a vendor and product id.
constexpr uint8_t kProductGuidTail[8] = {0x00, 0x00, 0x50, 0x49, 0x44, 0x56, 0x49, 0x44};

// One row of the table that PadTypeFromProductGuid searches: a vendor and product id pair and the
// pad type it maps to.
struct PadTypeRow {
    uint16_t vendor;
    uint16_t product;
    int type;
};
constexpr PadTypeRow kPadTypes[] = {
    {0x045E, 0x028E, kPadTypeXbox360},       {0x045E, 0x02FF, kPadTypeXboxOne},    {0x054C, 0x0268, kPadTypeDualShock3},
    {0x054C, 0x05C4, kPadTypeDualShock4},    {0x054C, 0x09CC, kPadTypeDualShock4}, {0x054C, 0x0CE6, kPadTypeDualSense},
    {0x057E, 0x2006, kPadTypeJoyConL},       {0x057E, 0x2007, kPadTypeJoyConR},    {0x057E, 0x2009, kPadTypeSwitchPro},
    {0x0F0D, 0x00C1, kPadTypeSwitchHoriPad},
};

// Pad reads are throttled with this clock, while vibration timing uses MillisecondNow.
uint32_t TimerTick() {
    return static_cast<uint32_t>(ReadMillisecondTimer());
}

uint32_t MillisecondNow() {
    return static_cast<uint32_t>(GetMillisecondCount());
}

bool InFallbackMode() {
    return Input.noDirectInput != 0;
}

// Copies at most kPadNameUnits - 1 units and always writes the terminator, so a longer name is cut
// short instead of overrunning the fixed array.
void CopyName(char16_t *destination, const std::u16string &name) {
    const size_t units = std::min<size_t>(name.size(), kPadNameUnits - 1);
    name.copy(destination, units);
    destination[units] = 0;
}

void CopyName(char16_t *destination, const char16_t *name) {
    CopyName(destination, std::u16string(name));
}

// Rebuilds the first three GUID fields from little-endian bytes 0-3, 4-5 and 6-7, then logs the
// remaining eight bytes one by one; the format must take eleven values in this order.
void LogGuid(const char16_t *format, const uint8_t guid[16]) {
    const uint32_t data1 = static_cast<uint32_t>(guid[0]) | static_cast<uint32_t>(guid[1]) << 8 |
                           static_cast<uint32_t>(guid[2]) << 16 | static_cast<uint32_t>(guid[3]) << 24;
    const uint32_t data2 = static_cast<uint32_t>(guid[4]) | static_cast<uint32_t>(guid[5]) << 8;
    const uint32_t data3 = static_cast<uint32_t>(guid[6]) | static_cast<uint32_t>(guid[7]) << 8;
    PrintLogUtf16(format, data1, data2, data3, guid[8], guid[9], guid[10], guid[11], guid[12], guid[13], guid[14],
                  guid[15]);
}

// Resets both motors to the given power with timeLimit -1, which UpdatePadVibrationTimers treats
// as having no time limit.
void InitialiseMotors(JoypadRecord &pad, int32_t power) {
    for (PadMotor &motor : pad.motors) {
        motor = PadMotor{};
        motor.power = power;
        motor.timeLimit = -1;
    }
}

// Starts a record from the library-wide dead zone. xinputIndex -1 marks a pad that is not
// XInput-class, and every POV is centred so an unread pad reports no direction.
void NewPadRecord(JoypadRecord &pad) {
    pad = JoypadRecord{};
    pad.deadZone = Input.defaultDeadZone;
    pad.deadZoneValue = Input.defaultDeadZoneValue;
    pad.xinputIndex = -1;
    for (uint32_t &pov : pad.raw.pov) {
        pov = kPovCentred;
    }
}

// Registers one record per connected XInput slot, in slot order, until kMaxPads records exist.
// Afterwards xinputPadCount is set to padCount; EnumerateJoypads resets padCount to 0 first, so
// this is the number of XInput pads. When the library is not loaded, no slot is checked.
void RegisterXInputPads() {
    PrintLogUtf16(u"XInput 対応コントローラーのチェックを開始します");
    if (Input.xinputLoaded != 0) {
        for (int userIndex = 0; userIndex < kPlatformXInputSlots && Input.padCount < kMaxPads; ++userIndex) {
            PrintLogUtf16(u"XInput 対応コントローラー No.%d をチェック", userIndex);
            PlatformXInputState state;
            // A non-zero result means the slot has no controller, so the slot is skipped.
            if (GetPlatformXInputState(userIndex, &state) != 0) {
                PrintLogUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", userIndex);
                continue;
            }
            PrintLogUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", userIndex);
            JoypadRecord &pad = Input.pads[Input.padCount];
            NewPadRecord(pad);
            pad.xinputIndex = userIndex;
            pad.buttonCount = kXInputButtonCount;
            InitialiseMotors(pad, 0);
            CopyName(pad.instanceName, kXInputPadName);
            CopyName(pad.productName, kXInputPadName);
            PrintLogUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", userIndex, Input.padCount);
            ++Input.padCount;
        }
    }
    Input.xinputPadCount = Input.padCount;
    PrintLogUtf16(u"XInput 対応コントローラーのチェック完了");
}

// The joysticks of the joystick functions, after the XInput-class pads.
void RegisterJoysticks() {
    // Ids are tried from 0 upwards, and the scan stops at the first id whose caps cannot be read.
    // ReadJoystickPad relies on this order, recovering the id as the pad index minus
    // xinputPadCount.
    for (int id = 0; Input.padCount < kMaxPads; ++id) {
        PlatformJoystickCaps caps;
        if (GetPlatformJoystickCaps(id, &caps) != 0) {
            break;
        }
        JoypadRecord &pad = Input.pads[Input.padCount];
        NewPadRecord(pad);
        pad.joystickCaps = caps.flags;
        pad.buttonCount = caps.buttons;
        ++Input.padCount;
    }
}

// Only a-z are changed, so the pattern searches below ignore ASCII case and leave every other unit
// as it is.
std::u16string UpperAscii(const std::u16string &text) {
    std::u16string upper = text;
    for (char16_t &unit : upper) {
        if (unit >= u'a' && unit <= u'z') {
            unit = static_cast<char16_t>(unit - u'a' + u'A');
        }
    }
    return upper;
}

// Logs the question and its answer, and reports whether the pattern occurs anywhere in the
// upper-cased name.
bool NameMatches(const std::u16string &upperName, const char16_t *what, const char16_t *pattern) {
    WriteLogUtf16(what);
    const bool found = upperName.find(pattern) != std::u16string::npos;
    WriteLogUtf16(found ? u"一致\n" : u"不一致\n");
    return found;
}

// Whether a device with this product GUID is an XInput-class controller.
bool IsXInputDevice(const uint8_t productGuid[16]) {
    // Only the first four bytes are compared; MakeProductGuid fills them from the vendor and
    // product id, so any XInput-class entry with the same ids matches.
    const int count = GetPlatformPadCount();
    for (int index = 0; index < count; ++index) {
        PlatformPadInfo info;
        if (GetPlatformPadInfo(index, &info) != 0 || !info.xinputClass) {
            continue;
        }
        uint8_t guid[16];
        MakeProductGuid(info.vendor, info.product, guid);
        if (std::memcmp(guid, productGuid, 4) == 0) {
            return true;
        }
    }
    return false;
}

// A device counts as duplicating an XInput-class pad when its name contains either pattern. When
// WindowsVersionCode is above kWindows8, it also counts when the platform lists an XInput-class
// device with the same ids.
bool IsXInputTwin(const JoypadRecord &pad) {
    const std::u16string upper = UpperAscii(pad.instanceName);
    if (NameMatches(upper, u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ",
                    u"XBOX 360 FOR WINDOWS") ||
        NameMatches(upper, u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ",
                    u"XBOX ONE FOR WINDOWS")) {
        return true;
    }
    if (WindowsVersionCode > kWindows8) {
        WriteLogUtf16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
        const bool found = IsXInputDevice(pad.productGuid);
        WriteLogUtf16(found ? u"一致\n" : u"不一致\n");
        return found;
    }
    return false;
}

// Logs the abandonment and closes the opened device; the record built for it is never stored.
void AbandonDevice(PlatformPadDevice *device) {
    PrintLogUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
    ClosePlatformPadDevice(device);
}

// Every axis gets the range -1000..1000 and the given dead zone. A failure is only logged, and the
// remaining axes are still set.
void SetUpDeviceAxes(PlatformPadDevice *device, int32_t deadZone) {
    for (int axis = 0; axis < kPlatformPadAxes; ++axis) {
        PrintLogUtf16(u"DirectInputDevice から取得する %s の値の範囲を設定... ", kAxisNames[axis]);
        if (SetPlatformPadAxisRange(device, axis, -1000, 1000) != 0) {
            WriteLogUtf16(u"失敗\n");
        }
    }
    for (int axis = 0; axis < kPlatformPadAxes; ++axis) {
        PrintLogUtf16(u"DirectInputDevice の %s のデッドゾーンを設定... ", kAxisNames[axis]);
        if (SetPlatformPadAxisDeadZone(device, axis, deadZone) != 0) {
            WriteLogUtf16(u"失敗\n");
        }
    }
}

// Registers one attached device as a pad; false once 16 pads are registered.
bool AddDirectInputJoypad(int deviceIndex) {
    // Returning false makes the caller's scan stop once the table is full.
    if (Input.padCount >= kMaxPads) {
        return false;
    }
    PlatformPadInfo info;
    // A device whose info cannot be read is skipped, and true lets the scan go on to the next
    // index.
    if (GetPlatformPadInfo(deviceIndex, &info) != 0) {
        return true;
    }
    // The record is built in a local copy and stored only at the end, so a device abandoned on the
    // way leaves Input.pads and padCount untouched.
    JoypadRecord pad;
    NewPadRecord(pad);
    MakeProductGuid(info.vendor, info.product, pad.productGuid);
    std::memcpy(pad.instanceGuid, info.instanceGuid, sizeof pad.instanceGuid);
    PrintLogUtf16(u"DirectInput 対応入力装置を検出しました");
    LogGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", pad.productGuid);
    LogGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", pad.instanceGuid);

    WriteLogUtf16(u"DirectInputDevice8 の作成... ");
    PlatformPadDevice *device = OpenPlatformPadDevice(deviceIndex);
    // A failed open is logged with a fixed error code, and the device is skipped while the scan
    // continues.
    if (device == nullptr) {
        PrintLogUtf16(u"失敗 Error Code :0x%08x", 0x80004005u);
        PrintLogUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
        return true;
    }
    WriteLogUtf16(u"成功\n");

    WriteLogUtf16(u"DirectInputDevice の情報を取得します... ");
    CopyName(pad.instanceName, info.name);
    CopyName(pad.productName, info.name);
    WriteLogUtf16(u"成功\n");
    PrintLogUtf16(u"Device Product Name  : %s", pad.productName);
    PrintLogUtf16(u"Device Instance Name : %s", pad.instanceName);
    // A duplicate of an XInput-class pad is dropped only when XInput pads were registered, so the
    // same controller is not listed twice; when there are no XInput pads, the device is kept.
    if (IsXInputTwin(pad) && Input.xinputPadCount > 0) {
        AbandonDevice(device);
        return true;
    }

    // These lines log success with no call behind them, so the log shows the same sequence of
    // steps for every device.
    WriteLogUtf16(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... 成功\n");
    // Every device is shared with the rest of the desktop; the layer reads it
    // only while its window is active unless it runs in the background.
    WriteLogUtf16(u"DirectInputDevice の協調レベルを DISCL_FOREGROUND | DISCL_EXCLUSIVE に設定... 成功\n");

    pad.deadZone = Input.defaultDeadZone;
    pad.deadZoneValue = Input.defaultDeadZoneValue;
    WriteLogUtf16(u"DirectInputDevice の能力を取得... ");
    pad.buttonCount = GetPlatformPadDeviceButtonCount(device);
    PrintLogUtf16(u"成功　ボタンの数は %d 個です", pad.buttonCount);
    // The dead zone is on a 0..65536 scale while the device takes 0..10000: for example, 16384
    // gives 16384 * 10000 / 65536 = 2500.
    SetUpDeviceAxes(device, static_cast<int32_t>(static_cast<int64_t>(pad.deadZone) * 10000 / 65536));

    // Device pads start at full power, while XInput pads start at 0.
    InitialiseMotors(pad, kFullPower);
    // One answer covers both motors, so either both can vibrate or neither can.
    const bool effects = HasPlatformPadEffects(device);
    for (int effect = 0; effect < 2; ++effect) {
        PrintLogUtf16(u"DirectInputDevice の DirectInputEffect No.%d を作成... ", effect);
        WriteLogUtf16(effects ? u"成功\n" : u"失敗\n");
    }
    pad.motors[0].hasEffect = effects ? 1 : 0;
    pad.motors[1].hasEffect = effects ? 1 : 0;

    WriteLogUtf16(u"DirectInputDevice の通知処理用の Event を作成... 成功\n");
    WriteLogUtf16(u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... 成功\n");
    WriteLogUtf16(u"DirectInputDevice のアクセス権を取得... 成功\n");
    // The device starts with its signal cleared; UpdatePadState reads it again within one tick
    // only once it is signalled.
    ResetPlatformPadDeviceSignal(device);

    pad.device = device;
    Input.pads[Input.padCount] = pad;
    PrintLogUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", Input.padCount);
    ++Input.padCount;
    WriteLogUtf16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
    // Returning true keeps the scan going while slots remain free; the registration that fills the
    // last slot returns false.
    return Input.padCount < kMaxPads;
}

// -1000..1000 from a thumb value, outside a dead zone of t around 0.
int32_t ThumbAxis(int32_t value, int32_t t, bool inverted) {
    // The span past the dead zone is scaled to 1000. For example, with t = 8191 the range is
    // 24576, and a value of 20479 gives (20479 - 8191) * 1000 / 24576 = 500, or -500 when
    // inverted; values within ±t give 0.
    const int32_t range = 32767 - t;
    if (value == -32768) {
        return inverted ? 1000 : -1000;
    }
    if (value == 32767) {
        return inverted ? -1000 : 1000;
    }
    if (value < -t) {
        return (value + t) * (inverted ? -1000 : 1000) / range;
    }
    if (value > t) {
        return inverted ? (t - value) * 1000 / range : (value - t) * 1000 / range;
    }
    return 0;
}

// Produces a POV angle in hundredths of a degree, clockwise from up at 0. The checks run in order
// and the first match wins, so up with down gives 0 and left with right gives 9000; only an empty
// d-pad gives centred.
uint32_t PovFromDpad(uint16_t buttons) {
    const bool up = (buttons & 0x1) != 0, down = (buttons & 0x2) != 0;
    const bool left = (buttons & 0x4) != 0, right = (buttons & 0x8) != 0;
    if (up && !left && !right) {
        return 0;
    }
    if (up && right) {
        return 4500;
    }
    if (right && !up && !down) {
        return 9000;
    }
    if (down && right) {
        return 13500;
    }
    if (down && !left && !right) {
        return 18000;
    }
    if (down && left) {
        return 22500;
    }
    if (left && !up && !down) {
        return 27000;
    }
    if (up && left) {
        return 31500;
    }
    return kPovCentred;
}

void ReadXInputPad(JoypadRecord &pad) {
    PlatformXInputState state;
    // A failed read clears the XInput copy and centres the POVs, but leaves the axes and buttons
    // as they were.
    if (GetPlatformXInputState(pad.xinputIndex, &state) != 0) {
        pad.xinput = XInputPadState{};
        for (uint32_t &pov : pad.raw.pov) {
            pov = kPovCentred;
        }
        return;
    }
    for (int bit = 0; bit < 16; ++bit) {
        pad.xinput.buttons[bit] = (state.buttons >> bit) & 1;
    }
    pad.xinput.leftTrigger = state.leftTrigger;
    pad.xinput.rightTrigger = state.rightTrigger;
    pad.xinput.thumbLX = state.thumbLX;
    pad.xinput.thumbLY = state.thumbLY;
    pad.xinput.thumbRX = state.thumbRX;
    pad.xinput.thumbRY = state.thumbRY;

    // The 0..65536 dead zone is rescaled to each input's range: 16384 gives t = 8191 for the
    // thumbs and u = 63 for the triggers.
    const int32_t t = static_cast<int32_t>(static_cast<int64_t>(pad.deadZone) * 32767 / 65536);
    pad.raw.x = ThumbAxis(state.thumbLX, t, false);
    pad.raw.rx = ThumbAxis(state.thumbRX, t, false);
    pad.raw.y = ThumbAxis(state.thumbLY, t, true);
    pad.raw.ry = ThumbAxis(state.thumbRY, t, true);

    const int32_t u = static_cast<int32_t>(static_cast<int64_t>(pad.deadZone) * 255 / 65536);
    // Both triggers share the z axis: left pushes it towards +1000 and right towards -1000, so
    // both fully pressed cancel to 0. With u = 0, a full left trigger of 255 gives 255 * 1000 /
    // 255 = 1000.
    int32_t z = 0;
    if (state.leftTrigger > u) {
        z += (state.leftTrigger - u) * 1000 / (255 - u);
    }
    if (state.rightTrigger > u) {
        z -= (state.rightTrigger - u) * 1000 / (255 - u);
    }
    pad.raw.z = z;

    // A, B, X, Y, left and right shoulder, back, start, left and right thumb.
    static constexpr uint16_t kRawButtons[10] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100,
                                                 0x0200, 0x0020, 0x0010, 0x0040, 0x0080};
    // Pressed buttons are stored as 0x80, the bit that GetPadButtonBits tests.
    for (int index = 0; index < 10; ++index) {
        pad.raw.buttons[index] = (state.buttons & kRawButtons[index]) != 0 ? 0x80 : 0;
    }
    pad.raw.pov[0] = PovFromDpad(state.buttons);
    pad.raw.pov[1] = pad.raw.pov[2] = pad.raw.pov[3] = kPovCentred;
}

// When both reads fail, the raw state keeps its previous values.
void ReadDevicePad(JoypadRecord &pad) {
    PlatformJoyState state;
    if (ReadPlatformPadDevice(pad.device, &state) != 0) {
        // The device may have gone with a device change: let the pump run
        // (it re-scans the pads), then try once more.
        if (RunMessagePump() != 0 || Input.directInput == kDirectInputNone || Input.padCount == 0 ||
            pad.device == nullptr) {
            return;
        }
        if (ReadPlatformPadDevice(pad.device, &state) != 0) {
            return;
        }
    }
    pad.raw.x = state.x;
    pad.raw.y = state.y;
    pad.raw.z = state.z;
    pad.raw.rx = state.rx;
    pad.raw.ry = state.ry;
    pad.raw.rz = state.rz;
    pad.raw.sliders[0] = state.sliders[0];
    pad.raw.sliders[1] = state.sliders[1];
    std::memcpy(pad.raw.pov, state.pov, sizeof pad.raw.pov);
    std::memcpy(pad.raw.buttons, state.buttons, sizeof pad.raw.buttons);
    // Clearing the signal after a read means UpdatePadState does not read again within the same
    // tick until the device signals anew.
    if (IsPlatformPadDeviceSignalled(pad.device)) {
        ResetPlatformPadDeviceSignal(pad.device);
    }
}

// A joystick position 0..65535 as -1000..1000 outside the dead zone.
int32_t JoystickAxis(uint32_t value, int32_t deadZone) {
    const int64_t v = value;
    // Half of the dead zone lies on each side of the centre, and g is the span left on each side.
    // With deadZone 0, v = 16384 gives -(16384 * 1000 / 32768) = -500, and v = 49152 gives
    // (49152000 - 32768000) / 32768 = 500.
    const int64_t f = deadZone / 2;
    const int64_t g = 32768 - f;
    if (v == 0) {
        return -1000;
    }
    if (v == 32767) {
        return 0;
    }
    if (v == 65535) {
        return 1000;
    }
    if (v < g) {
        return static_cast<int32_t>(-((g - v) * 1000 / g));
    }
    // Values from g up to 32768 + f fall inside the dead zone and give 0.
    if (v > 32768 + f) {
        return static_cast<int32_t>(((v - f) * 1000 - 32768000) / g);
    }
    return 0;
}

void ReadJoystickPad(int padIndex, JoypadRecord &pad) {
    PlatformJoystickPosition position;
    // Joysticks are registered after the XInput pads, so subtracting xinputPadCount gives back the
    // id that RegisterJoysticks used.
    if (GetPlatformJoystickPosition(padIndex - Input.xinputPadCount, &position) != 0) {
        pad.raw = PadRawState{};
        for (uint32_t &pov : pad.raw.pov) {
            pov = kPovCentred;
        }
        return;
    }
    const uint32_t caps = pad.joystickCaps;
    pad.raw.x = JoystickAxis(position.x, pad.deadZone);
    pad.raw.y = JoystickAxis(position.y, pad.deadZone);
    // Axes missing from the caps stay at 0; the r, u and v positions feed rz, rx and ry.
    pad.raw.z = (caps & kJoyHasZ) != 0 ? JoystickAxis(position.z, pad.deadZone) : 0;
    pad.raw.rz = (caps & kJoyHasR) != 0 ? JoystickAxis(position.r, pad.deadZone) : 0;
    pad.raw.rx = (caps & kJoyHasU) != 0 ? JoystickAxis(position.u, pad.deadZone) : 0;
    pad.raw.ry = (caps & kJoyHasV) != 0 ? JoystickAxis(position.v, pad.deadZone) : 0;
    for (int button = 0; button < 24; ++button) {
        pad.raw.buttons[button] = (position.buttons >> button) & 1 ? 0x80 : 0;
    }
    // A POV of 0xFFFF, or a joystick without a POV, reads as centred; only the first of the four
    // POV entries is ever filled.
    pad.raw.pov[0] = (caps & kJoyHasPov) != 0 && position.pov != 0xFFFF ? position.pov : kPovCentred;
    pad.raw.pov[1] = pad.raw.pov[2] = pad.raw.pov[3] = kPovCentred;
}

// Maps an angle to the same direction bits that GetPadButtonBits sets from the stick: 8 as for y
// below 0, 4 as for x above 0, 1 as for y above 0, and 2 as for x below 0. Diagonals set two bits,
// and centred or unlisted angles set none.
int PadPovBits(uint32_t pov) {
    switch (pov) {
    case 0:
        return 8;
    case 4500:
        return 8 | 4;
    case 9000:
        return 4;
    case 13500:
        return 4 | 1;
    case 18000:
        return 1;
    case 22500:
        return 1 | 2;
    case 27000:
        return 2;
    case 31500:
        return 2 | 8;
    default:
        return 0;
    }
}

// XInput-class pads can always vibrate; a device pad can vibrate only when it is opened and its
// effect was found for that motor.
bool MotorUsable(const JoypadRecord &pad, int motor) {
    return pad.xinputIndex >= 0 || (pad.device != nullptr && pad.motors[motor].hasEffect != 0);
}

// Input is read while the window is active or background running is enabled, and XInput vibration
// follows the same rule.
bool WindowReadsInput() {
    return IsWindowActive() != 0 || IsBackgroundRunEnabled() != 0;
}

// Both motors share motors[0].lastApplyTick, so one send covers both speeds.
void ApplyXInputVibration(JoypadRecord &pad, uint32_t now) {
    PadMotor *motors = pad.motors;
    // Unsigned subtraction keeps the age correct when the millisecond counter wraps past zero.
    const bool stale = now - motors[0].lastApplyTick > kResendMs;
    uint16_t speeds[2] = {};
    bool changed = stale;
    if (WindowReadsInput()) {
        for (int index = 0; index < 2; ++index) {
            PadMotor &motor = motors[index];
            const int32_t power = motor.playing != 0 ? motor.power : 0;
            // A power of 0..10000 becomes a speed of 0..65535: 5000 gives 5000 * 65535 / 10000 =
            // 32767.
            speeds[index] = static_cast<uint16_t>(power * 65535 / kFullPower);
            if (power != motor.appliedPower) {
                changed = true;
            }
            motor.appliedPower = power;
            motor.appliedPlaying = motor.playing;
        }
        // With background running enabled, the speeds are sent on every call, not only on a
        // change.
        if (changed || IsBackgroundRunEnabled() != 0) {
            SetPlatformXInputVibration(pad.xinputIndex, speeds[0], speeds[1]);
            motors[0].lastApplyTick = now;
        }
        return;
    }
    // While input is not read, the motors are silenced: zero is sent once if they were running,
    // and again whenever the last send is older than kResendMs.
    const bool running = motors[0].appliedPower != 0 || motors[1].appliedPower != 0 || motors[0].appliedPlaying != 0 ||
                         motors[1].appliedPlaying != 0;
    for (int index = 0; index < 2; ++index) {
        motors[index].appliedPower = 0;
        motors[index].appliedPlaying = 0;
    }
    if (running || stale) {
        SetPlatformXInputVibration(pad.xinputIndex, 0, 0);
        motors[0].lastApplyTick = now;
    }
}

void ApplyDeviceVibration(JoypadRecord &pad, uint32_t now) {
    // Only the window's activity is checked here, so device motors stop while the window is
    // inactive even with background running enabled.
    const bool active = IsWindowActive() != 0;
    for (int index = 0; index < 2; ++index) {
        PadMotor &motor = pad.motors[index];
        if (motor.hasEffect == 0) {
            continue;
        }
        // Here each motor has its own resend timer.
        const bool stale = now - motor.lastApplyTick > kResendMs;
        const int32_t power = active && motor.playing != 0 ? motor.power : 0;
        const int32_t playing = power > 0 ? 1 : 0;
        if (!active) {
            if (motor.appliedPower != 0 || motor.appliedPlaying != 0 || stale) {
                SetPlatformPadEffect(pad.device, index, 0, 0);
                motor.appliedPower = 0;
                motor.appliedPlaying = 0;
                motor.lastApplyTick = now;
            }
            continue;
        }
        // Nothing is sent while power and playing match what was last applied and the resend
        // interval has not passed.
        if (power == motor.appliedPower && motor.appliedPlaying == playing && !stale) {
            continue;
        }
        // A power below 1 is sent with flag 0; otherwise it is sent with flag 1 and the power.
        if (power < 1) {
            SetPlatformPadEffect(pad.device, index, 0, power);
        } else {
            SetPlatformPadEffect(pad.device, index, 1, power);
        }
        motor.appliedPower = power;
        motor.appliedPlaying = playing;
        motor.lastApplyTick = now;
    }
}

// Input numbers are 1-based: 1 names Input.pads[0], and padCount names the last record.
bool UsableInputNumber(int inputNumber) {
    return inputNumber >= 1 && inputNumber <= Input.padCount;
}

} // namespace

// The names follow the pad type values in order from 0; any other value gives an empty string.
const char *PadTypeName(int type) {
    static const char *const names[] = {"UNKNOWN",         "XBOX_360",       "XBOX_ONE",         "PS_DUAL_SHOCK_3",
                                        "PS_DUAL_SHOCK_4", "PS_DUAL_SENSE",  "SWITCH_JOY_CON_L", "SWITCH_JOY_CON_R",
                                        "SWITCH_PRO_CON",  "SWITCH_HORI_PAD"};
    return type >= 0 && type < static_cast<int>(std::size(names)) ? names[type] : "";
}

// Packs the product above the vendor into one 32-bit id, stores it little-endian in bytes 0-3,
// then writes four zeros and the fixed tail. For example, vendor 0x1234 and product 0x5678 give
// the id 0x56781234 and the bytes 34 12 78 56, which LogGuid prints back as 56781234.
void MakeProductGuid(uint16_t vendor, uint16_t product, uint8_t guid[16]) {
    const uint32_t id = static_cast<uint32_t>(product) << 16 | vendor;
    for (int index = 0; index < 4; ++index) {
        guid[index] = static_cast<uint8_t>(id >> (8 * index));
    }
    std::memset(guid + 4, 0, 4);
    std::memcpy(guid + 8, kProductGuidTail, sizeof kProductGuidTail);
}

// Builds the GUID for each row and compares all 16 bytes; the first match gives the type, and no
// match gives kPadTypeUnknown.
int PadTypeFromProductGuid(const uint8_t guid[16]) {
    for (const PadTypeRow &row : kPadTypes) {
        uint8_t expected[16];
        MakeProductGuid(row.vendor, row.product, expected);
        if (std::memcmp(expected, guid, sizeof expected) == 0) {
            return row.type;
        }
    }
    return kPadTypeUnknown;
}

int GetPadCount() {
    int result = 0;
    // When PrepareInputQuery returns 0, the value it put in result is returned unchanged; each
    // query below uses the same gate.
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    return Input.padCount;
}

// Packs the first pad into one int: bits 0-3 hold the stick direction and POV, and buttons 0-23 go
// in bits 4-27, so button 0 sets 16.
int GetPadButtonBits() {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    if (Input.padCount == 0) {
        return 0;
    }
    UpdatePadState(0);
    const PadRawState &raw = Input.pads[0].raw;
    int bits = 0;
    if (raw.y > 0) {
        bits |= 1;
    }
    if (raw.x < 0) {
        bits |= 2;
    }
    if (raw.x > 0) {
        bits |= 4;
    }
    if (raw.y < 0) {
        bits |= 8;
    }
    bits |= PadPovBits(raw.pov[0]);
    for (int button = 0; button < 24; ++button) {
        if ((raw.buttons[button] & 0x80) != 0) {
            bits |= 1 << (4 + button);
        }
    }
    return bits;
}

int GetPadRawState(PadRawState *state) {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    // Without pads, the copy is cleared with centred POVs and -1 is returned.
    if (Input.padCount == 0) {
        *state = PadRawState{};
        for (uint32_t &pov : state->pov) {
            pov = kPovCentred;
        }
        return -1;
    }
    UpdatePadState(0);
    *state = Input.pads[0].raw;
    return 0;
}

int IsXInputPad(int inputNumber) {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    // Bit 0x1000 is removed from the number before the range check.
    inputNumber &= ~0x1000;
    if (!UsableInputNumber(inputNumber)) {
        return -1;
    }
    return Input.pads[inputNumber - 1].xinputIndex >= 0 ? 1 : 0;
}

int GetPadType() {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    if (Input.padCount == 0) {
        return kPadTypeNone;
    }
    const JoypadRecord &pad = Input.pads[0];
    // Every XInput-class pad reports kPadTypeXboxOne. A device pad is looked up by its product
    // GUID, and a joystick-API pad reports kPadTypeNone.
    if (pad.xinputIndex >= 0) {
        return kPadTypeXboxOne;
    }
    if (pad.device == nullptr) {
        return kPadTypeNone;
    }
    return PadTypeFromProductGuid(pad.productGuid);
}

int GetXInputPadState(XInputPadState *state) {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    if (Input.padCount == 0 || Input.pads[0].xinputIndex < 0) {
        *state = XInputPadState{};
        return -1;
    }
    UpdatePadState(0);
    *state = Input.pads[0].xinput;
    return 0;
}

int SetPadDeadZone(double deadZone) {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    // NaN becomes 0 and other values are clamped to 0..1, then scaled to 0..65536, so 0.25 gives
    // 16384.
    deadZone = std::isnan(deadZone) ? 0.0 : std::clamp(deadZone, 0.0, 1.0);
    if (Input.padCount == 0) {
        return 0;
    }
    JoypadRecord &pad = Input.pads[0];
    // Only the first pad is changed. The double is always stored, but the device is reconfigured
    // only when the scaled value differs.
    pad.deadZoneValue = deadZone;
    const int32_t value = static_cast<int32_t>(deadZone * 65536);
    if (value != pad.deadZone) {
        pad.deadZone = value;
        ApplyPadDeadZone(0);
    }
    return 0;
}

int GetPadName(void *instanceName, int instanceBytes, void *productName, int productBytes) {
    int result = 0;
    if (PrepareInputQuery(&result) == 0) {
        return result;
    }
    if (Input.padCount == 0) {
        return -1;
    }
    const JoypadRecord &pad = Input.pads[0];
    if (pad.device == nullptr && pad.xinputIndex < 0) {
        return -1;
    }
    // Converts into the caller's buffer in the current character code and skips a null buffer or a
    // non-positive size. A failed conversion zeroes up to four bytes, so the buffer reads as empty
    // for any code-unit width.
    const auto convert = [](const char16_t *name, void *out, int bytes) {
        if (out == nullptr || bytes <= 0) {
            return;
        }
        const int written =
            ConvertStringCharCode(name, -1, kCharCodeUtf16LE, out, static_cast<size_t>(bytes), CurrentCharCodeFormat);
        if (written <= 0) {
            std::memset(out, 0, std::min(bytes, 4));
        }
    };
    convert(pad.instanceName, instanceName, instanceBytes);
    convert(pad.productName, productName, productBytes);
    return 0;
}

// Requires the input system to have started; an enumeration failure gives -1.
int SetupJoypads() {
    if (Input.started == 0) {
        return -1;
    }
    if (EnumerateJoypads() != 0) {
        return -1;
    }
    WriteLogUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int SetupJoypadsAgain() {
    return SetupJoypads();
}

// Closes the device handles of registered pads, then resets every record, so no stale device
// pointer survives and padCount becomes 0.
int ReleaseJoypads() {
    for (int index = 0; index < Input.padCount; ++index) {
        ClosePlatformPadDevice(Input.pads[index].device);
    }
    for (JoypadRecord &pad : Input.pads) {
        pad = JoypadRecord{};
    }
    Input.padCount = 0;
    return 0;
}

int ReacquireInputDevices() {
    // SDL's devices are shared and never lost to another program, so there is
    // nothing to give up or take back when the window's activation changes.
    return 0;
}

// Requires either fallback mode or a created DirectInput state. The previous records are released
// first, so every call rebuilds the list from scratch.
int EnumerateJoypads() {
    if (Input.noDirectInput == 0 && Input.directInput != kDirectInputCreated) {
        return -1;
    }
    ReleaseJoypads();
    WriteLogUtf16(u"ジョイパッドの初期化... \n");
    Input.padCount = 0;
    Input.xinputPadCount = 0;
    RegisterXInputPads();
    // In fallback mode no platform device is opened, and joysticks fill the remaining slots.
    if (InFallbackMode()) {
        // The joysticks are listed again after every device change, so none is
        // lost when another device comes or goes.
        RegisterJoysticks();
        return 0;
    }
    PrintLogUtf16(u"DirectInput 対応ジョイパッドの列挙を開始します");
    const int count = GetPlatformPadCount();
    for (int index = 0; index < count; ++index) {
        // The scan stops once AddDirectInputJoypad reports the table full.
        if (!AddDirectInputJoypad(index)) {
            break;
        }
    }
    PrintLogUtf16(u"DirectInput 対応ジョイパッドの列挙終了");
    return 0;
}

// Reads a pad at most once per timer tick, except that a device pad is read again within the tick
// when its signal is set. An out-of-range index returns -1.
int UpdatePadState(int padIndex) {
    if (padIndex < 0 || padIndex >= Input.padCount) {
        return -1;
    }
    JoypadRecord &pad = Input.pads[padIndex];
    const uint32_t now = TimerTick();
    if (pad.device != nullptr) {
        if (now == pad.lastReadTick && !IsPlatformPadDeviceSignalled(pad.device)) {
            return 0;
        }
        pad.lastReadTick = now;
        ReadDevicePad(pad);
        return 0;
    }
    if (now == pad.lastReadTick) {
        return 0;
    }
    pad.lastReadTick = now;
    if (pad.xinputIndex >= 0) {
        ReadXInputPad(pad);
    } else {
        ReadJoystickPad(padIndex, pad);
    }
    return 0;
}

// Skips motors that are unusable, not playing or without a time limit. elapsed grows only when the
// clock moves forward; a clock that steps back just becomes the new reference. The settings are
// sent at the end through RefreshPadVibration.
int UpdatePadVibrationTimers() {
    if (Input.started == 0) {
        return 0;
    }
    const uint32_t now = MillisecondNow();
    for (int index = 0; index < Input.padCount; ++index) {
        JoypadRecord &pad = Input.pads[index];
        for (int motorIndex = 0; motorIndex < 2; ++motorIndex) {
            PadMotor &motor = pad.motors[motorIndex];
            if (!MotorUsable(pad, motorIndex) || motor.playing == 0 || motor.timeLimit < 0) {
                continue;
            }
            if (now != motor.lastTimerTick) {
                if (now > motor.lastTimerTick) {
                    motor.elapsed += static_cast<int32_t>(now - motor.lastTimerTick);
                }
                motor.lastTimerTick = now;
                if (motor.elapsed >= motor.timeLimit) {
                    // StopPadVibration takes a 1-based input number, hence index + 1.
                    StopPadVibration(index + 1, motorIndex);
                }
            }
        }
    }
    return RefreshPadVibration();
}

// A negative motor stops both motors. A stopped motor's power returns to full, and settings are
// sent after each motor is stopped.
int StopPadVibration(int inputNumber, int motor) {
    if (!UsableInputNumber(inputNumber)) {
        return 0;
    }
    JoypadRecord &pad = Input.pads[inputNumber - 1];
    for (int index = 0; index < 2; ++index) {
        if (motor >= 0 && motor != index) {
            continue;
        }
        PadMotor &target = pad.motors[index];
        if (MotorUsable(pad, index) && target.playing != 0) {
            target.playing = 0;
            target.power = kFullPower;
            RefreshPadVibration();
        }
    }
    return 0;
}

int RefreshPadVibration() {
    return Input.started != 0 ? ApplyPadVibration() : 0;
}

// Uses the same gate as EnumerateJoypads; joystick-API pads, which have neither an XInput index
// nor a device, get no vibration.
int ApplyPadVibration() {
    if (Input.noDirectInput == 0 && Input.directInput != kDirectInputCreated) {
        return 0;
    }
    const uint32_t now = MillisecondNow();
    for (int index = 0; index < Input.padCount; ++index) {
        JoypadRecord &pad = Input.pads[index];
        if (pad.xinputIndex >= 0) {
            ApplyXInputVibration(pad, now);
        } else if (pad.device != nullptr) {
            ApplyDeviceVibration(pad, now);
        }
    }
    return 0;
}

// Ignores pads without an opened device. The 0..65536 dead zone is rescaled to 0..10000, as in
// AddDirectInputJoypad, and set on every axis.
int ApplyPadDeadZone(int padIndex) {
    if (padIndex < 0 || padIndex >= Input.padCount || Input.pads[padIndex].device == nullptr) {
        return 0;
    }
    JoypadRecord &pad = Input.pads[padIndex];
    const int32_t deadZone = static_cast<int32_t>(static_cast<int64_t>(pad.deadZone) * 10000 / 65536);
    for (int axis = 0; axis < kPlatformPadAxes; ++axis) {
        SetPlatformPadAxisDeadZone(pad.device, axis, deadZone);
    }
    return 0;
}
