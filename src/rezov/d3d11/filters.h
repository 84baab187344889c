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

int Graphics_D3D11_Filter_Mono(FilterRun *run, float cb, float cr);
int Graphics_D3D11_Filter_Gauss(FilterRun *run, int width, float strength, const float *weights);
int Graphics_D3D11_Filter_DownScale(FilterRun *run, int factor);
int Graphics_D3D11_Filter_BrightClip(FilterRun *run, int compare, float threshold, int fill, const float *colour,
                                     int pma);
int Graphics_D3D11_Filter_BrightnessScale(FilterRun *run, int minimum, int maximum, int pma);
int Graphics_D3D11_Filter_Hsb(FilterRun *run, int type, float hue, float saturation, float bright, int pma);
int Graphics_D3D11_Filter_Invert(FilterRun *run, int pma);
int Graphics_D3D11_Filter_Level(FilterRun *run, int pma, float low, float high, float outLow, float outHigh);
int Graphics_D3D11_Filter_TwoColor(FilterRun *run, const float *low, float threshold, const float *high, int pma);
int Graphics_D3D11_Filter_GradientMap(FilterRun *run, DxHandleValue gradient, int reverse, int pma);
int Graphics_D3D11_Filter_Replacement(FilterRun *run, int pma, const uint8_t *find, const uint8_t *replace);
int Graphics_D3D11_Filter_PremultipliedAlpha(FilterRun *run);
int Graphics_D3D11_Filter_InterpolatedAlpha(FilterRun *run);
int Graphics_D3D11_Filter_YuvToRgb(FilterRun *run, DxHandleValue chroma);
int Graphics_D3D11_Filter_Bicubic(FilterRun *run, int width, int height);
int Graphics_D3D11_Filter_Lanczos3(FilterRun *run, int width, int height);
int Graphics_D3D11_Filter_Ssao(FilterRun *run, const FilterParams *params);
int Graphics_D3D11_Filter_FloatColorScale(FilterRun *run, const float *first, const float *second);
