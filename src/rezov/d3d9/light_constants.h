// The Direct3D 9 back end's fixed-function lights and material with their
// shader-constant blocks, and the shadow-map constants of the 3D shaders.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

constexpr int kD3D9Lights = 256;

struct D3D9LightState {
    D3DLIGHT9 lights[kD3D9Lights];
    uint8_t enabled[kD3D9Lights];
    int32_t highestEnabled;
    D3DMATERIAL9 material;
    int32_t materialKnown;
    float ambient[4]; // the global ambient colour
};
extern D3D9LightState D3D9Lights;

int Graphics_D3D9_SetLight(int index, const D3DLIGHT9 &light);
int Graphics_D3D9_EnableLight(int index, int on);
int Graphics_D3D9_SetMaterial(const D3DMATERIAL9 &material);
int Graphics_D3D9_UpdateLightColors();
// The enabled lights' shader blocks again in the graphics core's current
// view (their positions and directions are kept in view space).
int Graphics_D3D9_RefreshLightBlocks();
// Vertex registers 44-55: each slot's view-projection transposed, or rows of (0, 0, 0, -1).
int Graphics_D3D9_UpdateShadowMapMatrices();
// Pixel registers 18-21: per slot the depth biases and the lights' use flags.
int Graphics_D3D9_UpdateShadowMapParams();
