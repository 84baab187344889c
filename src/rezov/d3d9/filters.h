// The image filters on the Direct3D 9 back end: each kind writes its
// constants into layer 1 of the shader-constant registers, makes its pixel
// shader (a file of the back end's own shader archive) the draw state's user
// pixel shader and draws its pass source into its pass target as a
// pre-transformed quad. Also the pass loop's plan, the draw state kept
// around the passes, the power-of-two work graphs and the final copy.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"
#include "rezov/base/handle.h"

struct FilterParams;
struct FilterRun;
struct GraphicsBackend;

// What the passes change in the draw state, kept from the plan to the end.
struct D3D9FilterState {
    IDirect3DSurface9 *targets[8];
    int32_t depth2D;
    int32_t blendMode, blendParam;
    int32_t samplingMode;
    int32_t alphaTestMode, alphaTestRef;
    int32_t fog;
    int32_t lighting;
    IDirect3DSurface9 *depthStencil;
    int32_t active;
};
extern D3D9FilterState D3D9FilterSaved;

// The user shaders and the first shader texture slots, kept around one pass.
struct D3D9ShaderSettings {
    DxHandleValue vertexShader, pixelShader;
    DxHandleValue textures[2];
    int32_t count;
};

// A vertex of the resampling passes: eight coordinate pairs (84 bytes).
struct D3D9FilterVertex8 {
    float x, y, z, rhw;
    uint32_t diffuse;
    float uv[8][2];
};

// The first slot of the shader cache that this back end's filters use.
constexpr int kD3D9FilterCacheFirst = 64;

void D3D9FillFilterOperations(GraphicsBackend *table);

// floatKind 1 makes four float channels of 16 or (bits 32) 32 bits.
DxHandleValue Graphics_D3D9_Filter_GetWorkGraph(int floatKind, int bits, int width, int height, int slot);
DxHandleValue Graphics_D3D9_Filter_CreateShader(const char *fileName);
int Graphics_D3D9_Filter_Apply(FilterRun *run, int factor, const D3D9FilterVertex8 *vertices);
void Graphics_D3D9_Filter_BeginState(D3D9FilterState *state, int mode);
void Graphics_D3D9_Filter_EndState(D3D9FilterState *state);
void Graphics_D3D9_Filter_SaveShaderSettings(D3D9ShaderSettings *settings, int slotCount);
void Graphics_D3D9_Filter_RestoreShaderSettings(const D3D9ShaderSettings *settings);

int Graphics_D3D9_FilterPlanPasses(FilterRun *run, const FilterParams *params);
int Graphics_D3D9_FilterPassTarget(FilterRun *run, DxHandleValue *passSource, DxHandleValue *passTarget);
int Graphics_D3D9_FilterPassesDone();
int Graphics_D3D9_FilterEnd(FilterRun *run, DxHandleValue lastTarget, int lastResult);

// The other kinds are reached through the back end's table.
int Graphics_D3D9_Filter_Invert(FilterRun *run, int pma);
