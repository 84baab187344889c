#include "rezov/d3d9/back_end.h"

#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_present.h"

namespace {

int Initialize() {
    return Graphics_D3D9_InitializeDevice();
}

int Terminate() {
    Graphics_D3D9_TerminateDevice();
    Graphics_D3D9_ReleaseShaderCode();
    return 0;
}

// The frame goes out, and the next one is drawn in a scene of its own.
int ScreenFlip() {
    const int result = D3D9_PresentScreen();
    if (D3D9_IsDeviceValid() && !D3D9Device.sceneOpen && D3D9Device_BeginScene() == D3D_OK) {
        D3D9Device.sceneOpen = 1;
    }
    return result;
}

} // namespace

const GraphicsBackend &Direct3D9Backend() {
    static const GraphicsBackend table = [] {
        GraphicsBackend t{};
        t.Initialize = Initialize;
        t.Terminate = Terminate;
        t.ApplyInitialState = Graphics_D3D9_InitDeviceState;
        t.ReapplyAllStates = Graphics_D3D9_ReapplyDeviceState;
        t.RecreateSubBackBuffer = Graphics_D3D9_CreateSubBackBuffer;
        t.ScreenFlip = ScreenFlip;
        return t;
    }();
    return table;
}

void RegisterDirect3D9Backend() {
    RegisterGraphicsBackend(kGraphicsApiD3D9, &Direct3D9Backend());
}
