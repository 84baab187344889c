// Start and end of the graphics core, the screen settings made before the
// library starts, screen-mode changes with their fallbacks, and the software
// screens.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

// 0, or -1 after undoing the start.
int InitGraphics();
int TerminateGraphics();

// Before the library starts only stored; afterwards a mode change. 0 done, -2
// fell back to 640 x 480, -1 failed.
int SetScreenSizeAndDepth(int width, int height, int colourBits, int refreshRate);
int SetScreenSizeValues(int width, int height);
int SelectFullScreenKind2();
int GetFullScreenKind();
int IsScaledFullScreen();
int SetScreenStretchFilter(int filter);
int Set320x240Mode();
int SetVSyncWait(int flag);
int GetVSyncWait();
int GetScreenState(int *width, int *height, int *colourBits);
int GetScreenSizeSetting(int *width, int *height);
int GetScreenColourBits();
int GetNoHalfPixelOffsetFlag();
int SetHardwareRendering(int flag);
int IsHardwareRendering();
// Whether the main window is made able to take OpenGL: the hardware back end
// in use, or before the start one that may run on OpenGL (software rendering,
// and an OpenGL known without loading it to rasterise on the processor, make
// the window without OpenGL).
int MainWindowNeedsOpenGl();
int IsSoftwareRendering();
int RebuildScreen();
int FlushDrawBatch();
int ApplyDepthBufferForTarget();
// Each argument -1 keeps the current value. 0 or -1.
int ChangeScreenMode(int width, int height, int colourBits, int force, int refreshRate, int restyle);
int IsMultisampleGraph(DxHandleValue handle);
int CreateSoftwareScreens();
int ReleaseSoftwareScreens();

// Fills the window layer's graphics table with this core's entry points, and
// its image table with the image area's start and end.
void InstallGraphicsLayer();
