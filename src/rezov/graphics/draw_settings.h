// The draw state every drawing call reads: the draw target and render-target
// slots, the draw area, blending, the bright colour, sampling, the blend graph
// and the 2D depth settings.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/base/vector_math.h"
#include "rezov/soft/mem_image.h"

constexpr int kRenderTargetSlots = 8;
constexpr int kBlendModeCount = 38;

struct DrawSettingsRecord {
    // Slot 0 is the draw target: -2 back screen, -4 front screen, or a graph.
    DxHandleValue targets[kRenderTargetSlots];
    int32_t targetFaces[kRenderTargetSlots];
    int32_t targetMips[kRenderTargetSlots];
    int32_t requestedArea[4]; // the last SetDrawClipArea arguments, unclamped
    IntRect drawArea;         // right and bottom exclusive
    float drawAreaF[4];
    int32_t targetWidth, targetHeight;
    int32_t emptyArea;
    int32_t projection2D;
    int32_t blendMode;
    int32_t blendParam;
    uint32_t bright; // 0x00RRGGBB
    int32_t secondColour[3];
    float secondColourF[3];
    int32_t samplingMode;
    int32_t maxAnisotropy;
    int32_t alphaTestMode;
    int32_t alphaTestRef;
    int32_t customBlend[7];
    int32_t keepDestAlpha;
    int32_t blendVariant;
    DxHandleValue blendGraph; // -1 none
    int32_t blendGraphBorder;
    int32_t blendGraphRange;
    int32_t blendGraphOffsetX, blendGraphOffsetY, blendGraphPlacement;
    MEMIMG *softBlendGraph; // the blend graph's image for the software renderer
    float depth2D;
    int32_t depth2DEnable, depth2DWrite, depth2DCompare, depth2DBias;
    int32_t targetAlpha;
    int32_t stateChanged;
    // The depth buffer graph; -2 the default depth buffer.
    DxHandleValue depthTarget;
    // The clear colour and whether SetBackgroundColour set it.
    int32_t clearColour[4];
    int32_t clearColourSet;
    int32_t maskWish;
    int32_t maskInUse;
    // Programmable drawing: Graph or ShadowMap handles per texture slot (0
    // none), the selected shaders (0 none) and the shadow-map slots.
    DxHandleValue shaderTextures[16];
    DxHandleValue vertexShader, secondShader, pixelShader;
    DxHandleValue shadowMaps[3];
    int32_t shadowMapCount;
    // A draw into a shadow map is under way, and its ShadowMap.
    int32_t shadowMapDrawing;
    DxHandleValue shadowMapDrawHandle;
};

extern DrawSettingsRecord DrawSettings;

// The screen state saved before and re-applied after an operation that
// disturbs it.
struct ScreenStateSnapshot {
    int32_t hardwareRendering;
    int32_t reserved;
    int32_t clearColour[4];
    int32_t blendMode;
    int32_t blendParam;
    int32_t samplingMode;
    int32_t vsyncWait;
    DxHandleValue drawTarget;
    Matrix4x4D view, projection, viewport, world;
    int32_t projectionKind;
    double fieldOfView, orthoHeight, nearZ, farZ, aspect;
    Matrix4x4D cameraProjection;
    IntRect drawArea;
    int32_t addressU[16], addressV[16], addressW[16];
    int32_t maxAnisotropy;
    int32_t cullMode;
};

// The reset at graphics start-up.
void ResetDrawSettings();
int SetDrawSamplingMode(int mode);
// Any mode number is stored; table lookups bound it with BlendModeRow.
int SetBlendModeParam(int mode, int param);
int GetBlendModeParam(int *mode, int *param);
int SetDrawAlphaTest(int mode, int reference);
int SetBlendGraphBorder(DxHandleValue graph, int border, int range);
// kind 0 takes one value, kind 1 border and range, kind 2 none.
int SetBlendGraphParam(DxHandleValue graph, int kind, int value0 = 0, int value1 = 0);
int SetDrawBrightRGB(int red, int green, int blue);
int GetDrawBrightRGB(int *red, int *green, int *blue);
int SetDrawSecondColour(int red, int green, int blue);
int GetDrawSecondColour(int *red, int *green, int *blue);
int SetMaxAnisotropy(int maximum);
int SetUseZBuffer2D(int flag);
int SetDrawClipArea(int x1, int y1, int x2, int y2);
int GetDrawClipArea(IntRect *rect);
int UpdateTargetAlphaFlag();
int SaveScreenState(ScreenStateSnapshot *snapshot);
int RestoreScreenState(const ScreenStateSnapshot *snapshot);

// The bound blend-mode number for table lookups: modes outside 0..37 read as 0.
inline int BlendModeRow(int mode) {
    return mode >= 0 && mode < kBlendModeCount ? mode : 0;
}
