// The Direct3D 11 entries of the graphics platform dispatch: start and end,
// render targets and the depth choice, clear, lock and read-back, fills and
// copies into graphs, the screen flip, and the forwarders of draw state into
// the back end's caches.
#pragma once

#include <cstdint>

struct BaseImage;
struct GraphHandleData;
struct GraphicsBackend;
struct IntRect;

// The back end's operation table.
const GraphicsBackend &Direct3D11Backend();
// Registers the table as graphics API 2, so that the graphics start tries it
// first, and the swap chain's full-screen switch as the window layer's.
void RegisterDirect3D11Backend();

// A draw-target handle that stands for the render target the caches hold for
// slot 0; a clear clears that view.
constexpr int kCachedRenderTarget = -6;

int Graphics_D3D11_Initialize();
int Graphics_D3D11_Terminate();
int Graphics_D3D11_AfterInitialize();
int Graphics_D3D11_ApplyInitialState();
int Graphics_D3D11_ReleaseAll();
int Graphics_D3D11_SetRenderTargetGraph(int slot, int graph, int face, int mip);
int Graphics_D3D11_SetDrawTarget(int previousFace, GraphHandleData *target, GraphHandleData *previous,
                                 const void *shadowMap);
int Graphics_D3D11_ApplyDepthBuffer();
int Graphics_D3D11_UpdateTargetIsTextureFlag();
int Graphics_D3D11_ClearDrawTarget(const IntRect *rect);
int Graphics_D3D11_ApplyDrawArea();
int Graphics_D3D11_LockDrawScreen(const IntRect *rect, BaseImage *image, GraphHandleData *graph, int slice, int mip,
                                  int tile);
int Graphics_D3D11_UnlockDrawScreen();
int Graphics_D3D11_ReadPixel(int x, int y);
int Graphics_D3D11_FillGraph(GraphHandleData *graph, int red, int green, int blue, int alpha);
int Graphics_D3D11_CopyTargetToGraph(GraphHandleData *dest, GraphHandleData *source, int slice, int mip, int tile,
                                     int x1, int y1, int x2, int y2, int destX, int destY);
int Graphics_D3D11_ScreenFlip();
int Graphics_D3D11_RecreateSubBackBuffer();
int Graphics_D3D11_GetShaderModel();
// A "Shader" handle's vertex or pixel shader from its code, kept in the handle's back-end record.
int Graphics_D3D11_CreateShaderHandle(int handle, int kind, const void *code, int size);
int Graphics_D3D11_ReleaseShaderHandle(void *backend);
int Graphics_D3D11_UpdateDrawColor();
int Graphics_D3D11_UpdateProjectionConstant();
int Graphics_D3D11_ReapplyAllStates();

// The present's rectangles for a screen of sw x sh on a buffer of bw x bh:
// the destination scaled by (scaleX, scaleY) and cut to the buffer, the
// source cut in the same proportion. The 320 x 240 mode shows (0, 0, 320,
// 240) doubled.
struct D3D11PresentRects {
    int32_t source[4];
    int32_t dest[4];
};
D3D11PresentRects D3D11ComputePresentRects(int sw, int sh, int bw, int bh, double scaleX, double scaleY,
                                           int mode320x240, int windowed, int fullScreenKind, const IntRect &letterbox);
