#include "rezov/input/input_state.h"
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
}
