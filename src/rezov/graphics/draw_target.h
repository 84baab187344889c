// What the drawing calls draw on: the draw target (a screen or a drawable
// graph), the further render-target slots and the depth-buffer graph.
#pragma once

#include "rezov/base/handle.h"
#include "rezov/soft/mem_image.h"

// -2 (back screen), -4 (front screen) or a drawable graph; 0 or -1.
int SetDrawTarget(DxHandleValue target);
DxHandleValue GetDrawTarget();
int SetRenderTargetSlot(int slot, DxHandleValue target, int face, int mip);
int ResetDepthTargetGraph();

// A graph that is being deleted stops being a draw target, a render target
// or the blend graph: slot 0 falls back to the front screen.
void ReleaseDrawTargetGraph(DxHandleValue graph);

// The memory image the software renderer draws into for a target value, or
// null (hardware graphs, bad handles).
MEMIMG *SoftwareImageOfTarget(DxHandleValue target);
