// The Direct3D 9 back end's side of model drawing: the draw-state block a
// mesh draw fills and hands over, the model shader codes with their
// selection of the built-in model shaders, and the vertex-colour sources of
// the material.
//
// Model shader codes are mixed-radix numbers. Vertex code (valid 0..11519):
//   weight 1     specular (0-1)
//   weight 2     light combination (0-19): the 20-entry index of the sorted
//                kinds of the first three enabled lights
//   weight 40    fog mode (0 none, 1 exp, 2 exp2, 3 linear)
//   weight 160   normal map (0-1)
//   weight 320   bone layout (0 rigid, 1 four bones, 2 eight bones)
//   weight 960   reserved (0-3), always 0 here
//   weight 3840  kind (0 lighting off, 1 vertex lighting, 2 outline)
// Pixel code (valid 0..2073599):
//   weight 1      specular (0-1)
//   weight 2      light combination of 10 (0-9)
//   weight 20     normal map (0-1)
//   weight 40     specular map (0-1)
//   weight 80     toon specular mode 1 (0-1)
//   weight 160    toon diffuse mode 2 (0-1)
//   weight 320    sphere map (0 none, 1 multiply (mode 2), 2 add (mode 1))
//   weight 960    material class (0 standard, 2 toon, 3 toon type 2; 1 unused)
//   weight 3840   second diffuse texture (0 none, else its blend type + 1, 1-4)
//   weight 19200  lit (0-11; 1 when lighting is on, others reserved)
//   weight 230400 special material type (0, or 3-8)
// Declaration index: 4 x normal map + 8 x bone layout (+ 0-3 reserved).
// The second pixel code is carried for per-pixel lighting, which this back
// end's model shaders do not do; it is only checked for range.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

// A texture stage of the block. texture: a Graph or ShadowMap handle (with
// the handle flag of the preparation) or an IDirect3DTexture9 pointer; 0 none.
struct D3D9TextureStage {
    uintptr_t texture;
    int32_t texCoordIndex; // -1 keeps the device's value
    int32_t resultTemp;    // 1: the stage writes D3DTA_TEMP (only where the device has it)
    // D3DTA_* and D3DTOP_* values; -1 keeps the device's value.
    int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;
};

constexpr int kD3D9BlockStages = 16;

struct D3D9DrawStateBlock {
    int32_t alphaTestEnable;
    int32_t alphaRef;
    int32_t alphaFunc; // D3DCMPFUNC
    int32_t alphaBlendEnable;
    int32_t separateAlphaBlendEnable;
    uint32_t textureFactor;                              // ARGB
    int32_t srcBlend, destBlend, blendOp;                // D3DBLEND, D3DBLENDOP
    int32_t srcBlendAlpha, destBlendAlpha, blendOpAlpha; // -1 keeps the device's value
    int32_t stageCount;
    D3D9TextureStage stages[kD3D9BlockStages];
};

struct ModelShaderCodes {
    int32_t vertex;
    int32_t pixel;
    int32_t declaration;
    int32_t pixel2;
};

// Flushes pending drawing and the pending model draw, applies the block
// (alpha test, blending, texture factor, stage textures, and with
// callerShaders 0 the stage states) and marks the state changed so that the
// next ordinary draw selects again. handles: stage textures are Graph or
// ShadowMap handles to resolve. ownShaders: the back end may use its own
// shaders (with 0, a fixed-function draw: shaders are cleared).
int Graphics_D3D9_PrepareDrawState(const D3D9DrawStateBlock *block, int callerShaders, int handles, int ownShaders);

// D3DRS_DIFFUSEMATERIALSOURCE 1 (vertex colour) or 0 (material), and vertex
// register 43's x; the specular twin sets D3DRS_SPECULARMATERIALSOURCE 2 or 0
// and register 43's y. Both flush pending drawing when they change.
int Graphics_D3D9_SetUseVertexDiffuseColor(int on);
int Graphics_D3D9_SetUseVertexSpecularColor(int on);

// The base codes for the current lights, fog and lighting switch.
ModelShaderCodes Graphics_D3D9_BaseModelShaderCodes();
// Picks and binds the built-in model vertex and pixel shader of the codes
// (a negative code leaves that stage untouched); 0 when shaders are
// unavailable, a code is out of range or a shader cannot be had.
int Graphics_D3D9_SetupModelShaders(int vertexCode, int declarationIndex, int pixelCode, int pixelCode2);

// The code-table slot (0-255) of a model shader code, or -1 when the code is
// out of range or names a combination without a shader.
int Graphics_D3D9_ModelVertexSlot(int code);
int Graphics_D3D9_ModelPixelSlot(int code);

// 1 when the device can write and read D3DTA_TEMP in texture stages.
int Graphics_D3D9_CanWriteTemp();
