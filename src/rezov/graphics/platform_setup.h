// The platform side of graphics start, end and rebuild: the choice of the
// back end (Direct3D 11, else Direct3D 9, else software), the switches that
// steer it before the library starts, the software full-screen mode, and the
// dialog-box mode.
#pragma once

#include <cstdint>

struct PlatformSetupState {
    int32_t d3d11Refused = 0;
    int32_t d3d9ExOff = 0;
    int32_t dialogBoxMode = 0;
    int32_t displayModeChanged = 0;
    // The first back end's probe for a processor rasteriser: -1 not asked
    // yet, 0 it could not tell, 1 it could (with its reason).
    int32_t rasteriserProbe = -1;
    char rasteriserProbeReason[64] = {};
};

extern PlatformSetupState PlatformSetup;

// Refused with -1 once the library has started.
int SetUseDirect3D11(int flag);
int ForceDirect3D9Plain();
int SetHardwareAndD3D9Plain(int flag);
int Graphics_Platform_SelectD3D9(int useEx);

// Whether the main window is made able to take OpenGL: hardware rendering is
// asked for and the first back end cannot tell without OpenGL that it would
// run on a processor rasteriser (or the hardware back ends are forced).
int Graphics_Platform_WindowNeedsOpenGl();
int Graphics_Platform_Initialize();
int Graphics_Platform_Terminate();
int Graphics_Platform_RebuildDevice(int changeMode, int width, int height, int colourBits, int refreshRate);
// A hardware back end's rebuild starts here: every device object released,
// then the new screen size, colour depth and refresh rate (changeMode 1) or
// the input devices taken again (after a lost device), and the requested
// full-screen kind in force.
void Graphics_Platform_BeginDeviceRebuild(int changeMode, int width, int height, int colourBits, int refreshRate);
int Graphics_Platform_SetSoftwareDisplayMode();
int Graphics_Platform_SetDialogBoxMode(int mode);
int Graphics_Platform_GetDialogBoxMode();
void *Graphics_Platform_GetDirectDraw();
