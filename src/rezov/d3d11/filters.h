// The image filters on the Direct3D 11 back end: each kind fills the filter
// constant buffer and draws its pass source into its pass target through a
// pixel shader from the built-in filter archive; the pass loop's plan, the
// power-of-two work graphs between passes and the final copy.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

struct FilterParams;
struct FilterRun;
struct GraphicsBackend;
struct D3D11StretchVertex;

// Fills the filter operations of the back end's table.
void D3D11FillFilterOperations(GraphicsBackend *table);
// Hands the built-in filter archive to the built-in shader code, which opens
// it at the next device set-up.
void D3D11UseFilterShaderArchive();

DxHandleValue Graphics_D3D11_Filter_GetWorkGraph(int floatKind, int width, int height, int slot);
DxHandleValue Graphics_D3D11_Filter_CreateShader(const char *fileName);
int Graphics_D3D11_Filter_Apply(DxHandleValue shader, FilterRun *run, int linear, int factor, DxHandleValue second,
                                int depthView, const D3D11StretchVertex *vertices, DxHandleValue third, int final);

int Graphics_D3D11_FilterPlanPasses(FilterRun *run, const FilterParams *params);
int Graphics_D3D11_FilterPassTarget(FilterRun *run, DxHandleValue *passSource, DxHandleValue *passTarget);
int Graphics_D3D11_FilterEnd(FilterRun *run, DxHandleValue lastTarget, int lastResult);

// The other kinds are reached through the back end's table.
int Graphics_D3D11_Filter_Invert(FilterRun *run, int pma);
