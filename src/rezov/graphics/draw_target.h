// What the drawing calls draw on: the draw target (a screen or a drawable
// graph), the further render-target slots, the depth-buffer graph, the clear
// colour and clearing, and direct access to the target's pixels.
#pragma once

#include "rezov/base/handle.h"
#include "rezov/image/base_image.h"
#include "rezov/soft/mem_image.h"

// -2 (back screen), -4 (front screen) or a drawable graph; 0 or -1 with
// nothing changed.
int SetDrawTarget(DxHandleValue target);
DxHandleValue GetDrawTarget();
DxHandleValue GetDrawTarget2();
int SetRenderTargetSlot(int slot, DxHandleValue target, int face, int mip);
int ResetDepthTargetGraph();

// A graph that is being deleted stops being a draw target, a render target
// or the blend graph: slot 0 falls back to the front screen.
void ReleaseDrawTargetGraph(DxHandleValue graph);

// The memory image the software renderer draws into for a target value, or
// null (hardware graphs, bad handles).
MEMIMG *SoftwareImageOfTarget(DxHandleValue target);

// Channels are clamped to 0..255.
int SetBackgroundColour(int red, int green, int blue, int alpha);
int ClearDrawTarget();
int ClearDrawTarget2();

// Makes rect of the target (-1: the draw target) readable as a BaseImage:
// in software rendering the image describes the pixels in place. 0 or -1.
int LockDrawTargetRect(const IntRect *rect, BaseImage *image, DxHandleValue handle, int face, int mip, int flags);
int UnlockDrawTarget();
