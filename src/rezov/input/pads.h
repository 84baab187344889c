// Pads: up to 16 JoypadRecords in the InputState, XInput-class controllers
// first, then the other devices (or, in fallback mode, the joysticks); the
// queries of the first pad, the re-scan after a device change, and the
// vibration upkeep.
#pragma once

#include <cstdint>

#include "rezov/input/input_state.h"

// GetPadType's answers.
enum PadType : int {
    kPadTypeNone = -1,
    kPadTypeUnknown = 0,
    kPadTypeXbox360 = 1,
    kPadTypeXboxOne = 2,
    kPadTypeDualShock3 = 3,
    kPadTypeDualShock4 = 4,
    kPadTypeDualSense = 5,
    kPadTypeJoyConL = 6,
    kPadTypeJoyConR = 7,
    kPadTypeSwitchPro = 8,
    kPadTypeSwitchHoriPad = 9,
};

// The name the game uses for a pad type ("UNKNOWN", "XBOX_360", ...); empty for -1.
const char *PadTypeName(int type);
// The type of a product GUID (product id x 65536 + vendor id, zero, "\0\0PIDVID").
int PadTypeFromProductGuid(const uint8_t guid[16]);
// The product GUID built from a vendor and product id.
void MakeProductGuid(uint16_t vendor, uint16_t product, uint8_t guid[16]);

// Queries of the first pad.
int GetPadCount();
int GetPadButtonBits();
int GetPadRawState(PadRawState *state);
// inputNumber 1..pad count; the bit 0x1000 is ignored.
int IsXInputPad(int inputNumber);
int GetPadType();
int GetXInputPadState(XInputPadState *state);
int SetPadDeadZone(double deadZone);
// The names in the current character code, each cut to its buffer's byte size
// (terminator included); a null buffer is skipped.
int GetPadName(void *instanceName, int instanceBytes, void *productName, int productBytes);

// Set-up and upkeep.
int SetupJoypads();
int SetupJoypadsAgain();
int ReleaseJoypads();
int ReacquireInputDevices();
int EnumerateJoypads();
int UpdatePadState(int padIndex);
int UpdatePadVibrationTimers();
// motor 0, 1, or negative for both.
int StopPadVibration(int inputNumber, int motor);
int RefreshPadVibration();
int ApplyPadVibration();
int ApplyPadDeadZone(int padIndex);
