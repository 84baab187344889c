// The Direct3D 9 back end's draw-state selection: the blend table that
// defines every blend mode on this API, and the choice of blend render
// states, alpha test, texture factor, stage textures and either a built-in
// pixel shader or a fixed-function stage program before a 2D draw.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"

constexpr int kD3D9BlendRows = 38;

// Blend factors and operations (the face uses these numbers).
enum D3D9BlendValue {
    kD3DBlendZero = 1,
    kD3DBlendOne = 2,
    kD3DBlendSrcColor = 3,
    kD3DBlendInvSrcColor = 4,
    kD3DBlendSrcAlpha = 5,
    kD3DBlendInvSrcAlpha = 6,
    kD3DBlendDestAlpha = 7,
    kD3DBlendInvDestAlpha = 8,
    kD3DBlendDestColor = 9,
    kD3DBlendInvDestColor = 10,
    kD3DBlendSrcAlphaSat = 11,
};
enum D3D9BlendOperation {
    kD3DBlendOpAdd = 1,
    kD3DBlendOpSubtract = 2,
    kD3DBlendOpRevSubtract = 3,
    kD3DBlendOpMin = 4,
    kD3DBlendOpMax = 5,
};
// The stages that sample the draw state's three shadow maps.
constexpr int kD3D9ShadowMapFirstStage = 8;
constexpr int kD3DCmpGreater = 5;
constexpr int kD3DCmpGreaterEqual = 7;
constexpr int kD3DCmpAlways = 8;

struct D3D9BlendRow {
    int32_t srcBlend, destBlend, blendOp;
    int32_t srcBlendAlpha, destBlendAlpha, blendOpAlpha; // -1 leaves the device value
    int32_t variant;
    int32_t alphaBlendEnable;
    int32_t separateAlphaBlendEnable;
    int32_t alphaZeroDiscard;
};
extern const D3D9BlendRow D3D9BlendTable[kD3D9BlendRows];

// One stage of a fixed-function program (-1: leave the device value).
struct D3D9StageProgram {
    int32_t texCoordIndex;
    int32_t colorOp, colorArg1, colorArg2;
    int32_t alphaOp, alphaArg1, alphaArg2;
};
struct D3D9FixedProgram {
    int32_t stageCount;
    D3D9StageProgram stages[16];
};

// The inputs of the selection, set by the per-draw preparation and the draws.
struct D3D9SelectionInputs {
    int32_t blendMode;
    int32_t customBlend[7];
    int32_t cutOut;
    int32_t alphaMatters;
    int32_t vertexColourNeeded;
    int32_t alphaNeeded;
    int32_t blendVariant;
    int32_t keepDestAlpha;
    int32_t alphaTestFunction; // -1 none
    int32_t alphaTestRef;
    int32_t blendGraphKind;
    int32_t blendGraphValues[2]; // parameter, range
    IDirect3DTexture9 *drawTexture;
    IDirect3DTexture9 *blendTexture;
    int32_t blendTextureWidth, blendTextureHeight;
    // What the last selection recorded.
    int32_t stageCount;
    uint32_t textureFactor;
    int32_t factorKnown;
    int32_t lastRow;
    int32_t lastProgrammable;
};
extern D3D9SelectionInputs D3D9Selection;

// The textures of a user-shader draw: handles (with the wait flag) or textures.
struct D3D9UserDrawTextures {
    int32_t count;
    uintptr_t entries[16];
};

// The row of a mode number (outside 0..37: row 0).
int D3D9BlendRowOf(int mode);
// The fixed program of a one-texture draw or, with textured 0, of a draw without texture.
void D3D9FixedProgramOf(int textured, int row, int variant, int vertexColour, int alpha, int selector,
                        D3D9FixedProgram *out);

// The fixed program of a blend-graph draw of kind 0 or 2 (vertex colour,
// alpha needed); kind 1 has its own, built with its alpha selector.
void D3D9BlendGraphProgramOf(int kind, int variant, int vertexColour, int alpha, D3D9FixedProgram *out);

int Graphics_D3D9_SetBlendSettings(int mode, const int32_t customBlend[7], int cutOut, int alphaMatters);
int Graphics_D3D9_SetVertexColorNeeded(int flag);
int Graphics_D3D9_SetAlphaNeeded(int flag);
int Graphics_D3D9_SetBlendVariantFlag(int value);
int Graphics_D3D9_SetKeepDestAlpha(int flag);
int Graphics_D3D9_SetAlphaTest(int function, int reference);
int Graphics_D3D9_SetBlendGraphMode(int kind, int parameter, int range);
int Graphics_D3D9_SetDrawTexture(IDirect3DTexture9 *texture);
int Graphics_D3D9_SetBlendTexture(IDirect3DTexture9 *texture, int width, int height);

// The samplers of stages holding the draw state's shadow maps: clamped and
// linear (after the draw's sampling mode, which covers every sampler).
int Graphics_D3D9_ApplyShadowMapSamplers();

// -1 without a device; else the result of the last device call.
int Graphics_D3D9_SelectDrawShaders(const D3D9UserDrawTextures *description, int wait, int programmableAllowed);
