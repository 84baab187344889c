/*
 * Fills the window area's InputLayer table with the input functions, so the window code calls
 * input only through these pointers. Every slot points at a function of the same name, with two
 * exceptions. DeleteAllKeyInputHandles gets TermKeyInput. IsCharInputBufferFull gets a lambda that
 * turns the bool result into the int 1 or 0 the table expects. InitializeInput calls this at the
 * top of every call, so the table is refilled even when input has already started.
 */
#include "rezov/input/input_state.h"
#include "rezov/input/key_input.h"
#include "rezov/input/pads.h"
#include "rezov/window/layer_services.h"

void InstallInputLayer() {
    InputLayer.InitializeInput = InitializeInput;
    InputLayer.TerminateInput = TerminateInput;
    InputLayer.ReacquireInputDevices = ReacquireInputDevices;
    InputLayer.UpdateKeyboardState = UpdateKeyboardState;
    InputLayer.SetupJoypadsAgain = SetupJoypadsAgain;
    InputLayer.UpdatePadVibrationTimers = UpdatePadVibrationTimers;
    InputLayer.HandleTouchInput = HandleTouchInput;
    InputLayer.InitializeCharInputBuffer = InitializeCharInputBuffer;
    InputLayer.TerminateImeUiElementSink = TerminateImeUiElementSink;
    InputLayer.UpdateActiveKeyInput = UpdateActiveKeyInput;
    InputLayer.DeleteAllKeyInputHandles = TermKeyInput;
    InputLayer.HandleImeMessage = HandleImeMessage;
    InputLayer.PutCharInput = PushInputChar;
    InputLayer.IsCharInputBufferFull = [] { return IsCharInputBufferFull() ? 1 : 0; };
    InputLayer.IsImeComposing = IsImeComposing;
    InputLayer.IsImeUseFlag = IsImeUseFlag;
    InputLayer.IsImeCandidateShown = IsImeCandidateShown;
    InputLayer.SetImeRestoreFlag = SetImeRestoreFlag;
    InputLayer.EnableImeForWindow = EnableImeForWindow;
}
