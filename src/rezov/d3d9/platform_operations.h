// The Direct3D 9 targets of the graphics platform operations: start with the
// pixel-centre calibration, end, device rebuild and lost-device recovery,
// draw targets and depth buffers, clear, draw area, read-back, flip, buffer
// data, the state forwarders, and the image and box draws on the batch.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d9_face.h"
#include "rezov/base/handle.h"
#include "rezov/base/vector_math.h"

struct BaseImage;
struct GraphHandleData;
struct IntRect;

// The pixel-centre offsets the calibration leaves (-0.5 on our face).
struct D3D9PixelCentre {
    float x, y;
};
extern D3D9PixelCentre D3D9Centre;

int Graphics_D3D9_Initialize();
int Graphics_D3D9_AfterInitialize();
int Graphics_D3D9_ApplyInitialState();
int Graphics_D3D9_Terminate();
int Graphics_D3D9_ReleaseAll();
int Graphics_D3D9_RebuildDevice(int changeMode, int width, int height, int colourBits, int refreshRate);
int Graphics_D3D9_CheckDeviceLost();
int Graphics_D3D9_ReapplyAllStates();
int Graphics_D3D9_CalibratePixelCentre();

int Graphics_D3D9_SetDrawTarget(int face, GraphHandleData *target, GraphHandleData *previous, const void *shadowMap);
int Graphics_D3D9_SetRenderTargetGraph(int slot, int graph, int face, int mip);
int Graphics_D3D9_ApplyDepthBuffer();
int Graphics_D3D9_ClearDrawTarget(const IntRect *rect);
// The surface drawing into the draw target goes to: a ShadowMap's, a
// drawable graph's (its multisample surface, else its face), else the sub
// back buffer or the back buffer.
IDirect3DSurface9 *Graphics_D3D9_DrawTargetSurface();
int Graphics_D3D9_ApplyDrawArea();
int Graphics_D3D9_ApplyProjectionMatrix();
int Graphics_D3D9_ReadPixel(int x, int y);
// 0xFF000000 | red << 16 | green << 8 | blue of one pixel; float formats count a missing green or blue as 1.0.
int Graphics_D3D9_ReadSurfacePixel(IDirect3DSurface9 *surface, int x, int y);
int Graphics_D3D9_LockDrawScreen(const IntRect *rect, BaseImage *image, GraphHandleData *graph, int face, int mip,
                                 int tile);
int Graphics_D3D9_UnlockDrawScreen();
int Graphics_D3D9_ScreenFlip();
int Graphics_D3D9_UpdateDrawColor();
// The current vertex colour 0xAARRGGBB: the bright colour with the blend parameter as alpha.
uint32_t Graphics_D3D9_DrawColour();
int Graphics_D3D9_UpdateTargetIsTextureFlag();
int Graphics_D3D9_GetShaderModel();
// 0 for none or a drawable graph with its own depth surface; else -1.
int Graphics_D3D9_CheckDepthTargetGraph(GraphHandleData *graph);
// Arms the front screen's refresh when the draw target is the front screen.
int Graphics_D3D9_SetFrontScreenTimer(DxHandleValue target);
// With a device: closes the scene and sets the device's dialog-box mode.
int Graphics_D3D9_SetDialogBoxMode(int mode);

int Graphics_D3D9_SetSecondColor(int red, int green, int blue);
int Graphics_D3D9_SetBlendGraph(GraphHandleData *blendGraph, int kind, int parameter, int range);
int Graphics_D3D9_SetFogStartEnd(float start, float end);
int Graphics_D3D9_SetFogMode();
int Graphics_D3D9_SetFogColor();
int Graphics_D3D9_CreateShaderHandle(DxHandleValue handle, int kind, const void *code, int size);
int Graphics_D3D9_ReleaseShaderHandle(void *backend);

int Graphics_D3D9_DrawImage(int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph,
                            int transparent, int wholePixel);
int Graphics_D3D9_DrawImageStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                     GraphHandleData *graph, GraphHandleData *blendGraph, int flags, int wholePixel);
