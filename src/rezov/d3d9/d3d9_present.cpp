/*
 * Turns a finished frame into a presented one. The rectangle computation maps window state to a
 * source and destination rectangle. D3D9_PresentScreen flushes batched and model draws and closes
 * the open scene. It then moves the sub back buffer into the back buffer, by a one-to-one
 * StretchRect or by the letterbox path, which uses StretchRect or a textured quad. Finally it
 * presents through the swap chain, windowed with the computed rectangles, then fills the window
 * border. A 32 ms timer, armed and then polled, redraws the front screen while drawing goes there.
 */
#include "rezov/d3d9/d3d9_present.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sdl_window.h"
#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/graphics/vblank.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

constexpr int kFrontScreenTarget = -4;
constexpr int64_t kFrontScreenPeriodMs = 32;

// -1 while the timer is off.
int64_t gFrontScreenDue = -1;

// Packs the clear colour into the device's ARGB order, each part cut to 8 bits. For example, {255,
// 128, 0, 255} gives 0xFFFF8000.
uint32_t ClearColour() {
    const int32_t *c = DrawSettings.clearColour;
    return (static_cast<uint32_t>(c[3] & 0xFF) << 24) | (static_cast<uint32_t>(c[0] & 0xFF) << 16) |
           (static_cast<uint32_t>(c[1] & 0xFF) << 8) | static_cast<uint32_t>(c[2] & 0xFF);
}

void LogResult(const char *format, HRESULT result) {
    char line[160];
    std::snprintf(line, sizeof line, format, static_cast<unsigned>(result));
    WriteLogUtf8(line);
}

// Snaps an edge onto the area's edge when it lies within one pixel of it.
int32_t Snap(int32_t edge, int32_t areaEdge) {
    // For example, with the area edge at 0, an edge at 1 snaps to 0 and an edge at 2 stays 2.
    return std::abs(edge - areaEdge) <= 1 ? areaEdge : edge;
}

} // namespace

// Both rectangles start as the whole screen, and an exclusive full screen (not windowed,
// fullScreenKind nonzero) keeps them. Sizes are truncated to integers, so 641 at scale 1.5 gives
// 961.
D3D9PresentRects D3D9_ComputePresentRects(const D3D9PresentInputs &in) {
    D3D9PresentRects r{{0, 0, in.screenWidth, in.screenHeight}, {0, 0, in.screenWidth, in.screenHeight}};
    const bool windowLike = in.windowed != 0 || in.fullScreenKind == 0;
    if (!windowLike) {
        return r;
    }
    const auto scaled = [](int32_t size, double scale) { return static_cast<int32_t>(size * scale); };
    // Centres a maximised window's image from the screen size, but sizes it from the setting size.
    // For example, with area 0..1920, screen and setting width 640 and scale 2, left is (1920 -
    // 1280) / 2 = 320 and right is 1600.
    if (in.maximised && !in.userSized && !in.explicitSize) {
        const FaceRect &a = in.area;
        FaceRect d;
        d.left = (a.right - scaled(in.screenWidth, in.scaleX) - a.left) / 2;
        d.top = (a.bottom - scaled(in.screenHeight, in.scaleY) - a.top) / 2;
        d.right = d.left + scaled(in.settingWidth, in.scaleX);
        d.bottom = d.top + scaled(in.settingHeight, in.scaleY);
        d.left = Snap(d.left, a.left);
        d.right = Snap(d.right, a.right);
        d.top = Snap(d.top, a.top);
        d.bottom = Snap(d.bottom, a.bottom);
        r.destination = d;
    } else {
        r.destination = {0, 0, scaled(in.settingWidth, in.scaleX), scaled(in.settingHeight, in.scaleY)};
    }
    if (in.toolbar) {
        // Below the toolbar for a sized window, else at the client area's bottom.
        const int32_t height = scaled(in.settingHeight, in.scaleY);
        if (in.userSized || in.explicitSize) {
            r.destination.top = in.toolbarHeight;
            r.destination.bottom = r.destination.top + height;
        } else {
            r.destination.bottom = in.clientHeight;
            r.destination.top = r.destination.bottom - height;
        }
    }
    // The 320x240 mode overrides everything above: the 320x240 source is shown at a scaled
    // 640x480.
    if (in.mode320x240) {
        r.destination = {0, 0, scaled(640, in.scaleX), scaled(480, in.scaleY)};
        r.source = {0, 0, 320, 240};
    }
    return r;
}

namespace {

// The back buffer as the only target with a viewport over all of it; the
// previous target 0 and viewport are handed back for the restore.
void BindBackBuffer(IDirect3DSurface9 **previousTarget, D3DVIEWPORT9 *previousViewport) {
    // GetRenderTarget hands back a counted reference, which RestoreTarget releases. Slots 1 to 3
    // are emptied. The viewport is widened to the whole back buffer, because Clear with no
    // rectangles covers only the viewport and the letterbox bands must be cleared too.
    IDirect3DDevice9 *device = D3DObjects.d3d9Device;
    device->GetViewport(previousViewport);
    device->GetRenderTarget(0, previousTarget);
    D3D9Device_SetRenderTarget(0, D3D9Device.backBuffer);
    for (uint32_t slot = 1; slot < 4; ++slot) {
        D3D9Device_SetRenderTarget(slot, nullptr);
    }
    D3DSURFACE_DESC desc{};
    D3D9Device.backBuffer->GetDesc(&desc);
    const D3DVIEWPORT9 whole{0, 0, desc.Width, desc.Height, 0, 1};
    D3D9Device_SetViewport(&whole);
}

void RestoreTarget(IDirect3DSurface9 *previousTarget, const D3DVIEWPORT9 &previousViewport) {
    D3D9Device_SetRenderTarget(0, previousTarget);
    D3D_ReleaseObject(previousTarget);
    D3D9Device_SetViewport(&previousViewport);
}

// The sub back buffer texture drawn as one pre-transformed quad over the
// letterbox rectangle, through a plain texture stage.
HRESULT DrawSubBackBufferQuad(const FaceRect &source, const FaceRect &letterbox) {
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    const float w = static_cast<float>(D3D9Device.subBackBufferTextureWidth);
    const float h = static_cast<float>(D3D9Device.subBackBufferTextureHeight);
    const float l = static_cast<float>(letterbox.left) - 0.5f;
    const float t = static_cast<float>(letterbox.top) - 0.5f;
    const float r = static_cast<float>(letterbox.right) - 0.5f;
    const float b = static_cast<float>(letterbox.bottom) - 0.5f;
    const float u0 = static_cast<float>(source.left) / w;
    const float v0 = static_cast<float>(source.top) / h;
    const float u1 = static_cast<float>(source.right) / w;
    const float v1 = static_cast<float>(source.bottom) / h;
    const Vertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFFu, u0, v0},
                            {r, t, 0, 1, 0xFFFFFFFFu, u1, v0},
                            {l, b, 0, 1, 0xFFFFFFFFu, u0, v1},
                            {r, b, 0, 1, 0xFFFFFFFFu, u1, v1}};
    const uint32_t filter = GraphicsScreen.stretchFilter == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    D3D9Device_SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    D3D9Device_SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    D3D9Device_SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D3D9Device_SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    D3D9Device_SetRenderState(D3DRS_ZENABLE, 0);
    D3D9Device_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    D3D9Device_SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    D3D9Device_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D9Device_SetVertexShader(nullptr);
    D3D9Device_SetPixelShader(nullptr);
    D3D9Device_SetTexture(0, D3D9Device.subBackBufferTexture);
    D3D9Device_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    D3D9Device_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    D3D9Device_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    D3D9Device_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    D3D9Device_SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    D3D9Device_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    D3D9Device_SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    D3D9Device_SetVertexDeclaration(nullptr);
    D3D9Device_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // BeginScene can fail when a scene is already open, so EndScene is called only for a scene
    // opened here.
    const bool opened = D3D9Device_BeginScene() == D3D_OK;
    const HRESULT result = D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    if (opened) {
        D3D9Device_EndScene();
    }
    // The sub back buffer is drawn into next: it must not stay bound for reading.
    D3D9Device_SetTexture(0, nullptr);
    return result;
}

} // namespace

// Returns -1 without a device, back buffer or sub back buffer. The earlier target and viewport are
// restored on both success and failure.
int D3D9_CopySubBackBufferLetterbox(const FaceRect &source) {
    if (D3DObjects.d3d9Device == nullptr || D3D9Device.backBuffer == nullptr || D3D9Device.subBackBuffer == nullptr) {
        return -1;
    }
    ComputeFullScreenViewRect();
    const IntRect &box = GraphicsScreen.letterbox;
    const FaceRect letterbox{box.left, box.top, box.right, box.bottom};
    IDirect3DSurface9 *previousTarget = nullptr;
    D3DVIEWPORT9 previousViewport{};
    BindBackBuffer(&previousTarget, &previousViewport);
    // The bands beside the letterbox show the clear colour.
    D3D9Device_Clear(0, nullptr, D3DCLEAR_TARGET, ClearColour(), 1.0f);
    HRESULT result = D3D_OK;
    if (D3D9Device.subBackBufferTexture == nullptr) {
        // Linear stretching is used only when it is asked for and the device caps allow linear
        // magnification; otherwise point.
        int filter = D3DTEXF_POINT;
        if (GraphicsScreen.stretchFilter != 1 &&
            (D3D9Device.caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR) != 0) {
            filter = D3DTEXF_LINEAR;
        }
        result = D3D9Device_StretchRect(D3D9Device.subBackBuffer, &source, D3D9Device.backBuffer, &letterbox, filter);
        if (result != D3D_OK) {
            LogResult("Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x\n", result);
        }
    } else {
        result = DrawSubBackBufferQuad(source, letterbox);
    }
    RestoreTarget(previousTarget, previousViewport);
    return result == D3D_OK ? 0 : -1;
}

int D3D9_PresentScreen() {
    D3D9PresentInputs in;
    in.screenWidth = ScreenWidth();
    in.screenHeight = ScreenHeight();
    int settingWidth = 0;
    int settingHeight = 0;
    GetScreenSizeSetting(&settingWidth, &settingHeight);
    in.settingWidth = settingWidth;
    in.settingHeight = settingHeight;
    GetWindowScaleFactors(&in.scaleX, &in.scaleY);
    in.windowed = IsWindowedMode() != 0 ? 1 : 0;
    in.fullScreenKind = GraphicsScreen.fullScreenKind;
    in.mode320x240 = GraphicsScreen.mode320x240;
    in.maximised = MainWindow.run.maximised;
    in.userSized = MainWindow.settings.userSizeSet;
    in.explicitSize = MainWindow.settings.dpiScaleOff;
    const PlatformRect &area = MainWindow.run.maximisedClientRect;
    in.area = {area.left, area.top, area.right, area.bottom};
    // The window layer makes no toolbar, so the image is never moved below one.
    in.toolbar = 0;
    PlatformRect client;
    if (GetPlatformClientRect(GetDrawTargetWindow(), &client) == 0) {
        in.clientHeight = RectHeight(client);
    }
    const D3D9PresentRects rects = D3D9_ComputePresentRects(in);

    // Draws still queued must reach the sub back buffer before it is copied, and the scene is
    // closed before StretchRect and Present.
    Graphics_Platform_FlushVertexBatch(0);
    CallFlushPendingModelDraw();
    if (D3D9Device.sceneOpen) {
        D3D9Device_EndScene();
        D3D9Device.sceneOpen = 0;
    }
    if (D3D9Device.subBackBuffer != nullptr) {
        const FaceRect whole{0, 0, in.screenWidth, in.screenHeight};
        // Windowed mode and fullScreenKind 2 copy the whole screen into the whole back buffer
        // unfiltered; other full-screen kinds go through the letterbox path.
        if (in.windowed || in.fullScreenKind == 2) {
            const HRESULT result =
                D3D9Device_StretchRect(D3D9Device.subBackBuffer, &whole, D3D9Device.backBuffer, nullptr, D3DTEXF_NONE);
            if (result != D3D_OK) {
                LogResult(in.windowed ? "Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x\n"
                                      : "Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x\n",
                          result);
                return -1;
            }
        } else if (D3D9_CopySubBackBufferLetterbox(whole) != 0) {
            WriteLogUtf8("サブバックバッファの内容をバックバッファへ転送する処理が失敗しました\n");
            return -1;
        }
    }
    IDirect3DSwapChain9 *chain = D3DObjects.d3d9SwapChain;
    const bool vsync = GraphicsScreen.vsyncOff == 0;
    if (MainWindow.run.minimised) {
        // No present while minimised; a game running in the background keeps its frame timing.
        if (MainWindow.settings.runInBackground && vsync) {
            WaitForVSync();
        }
        return 0;
    }
    // A failed Present returns -1 before the border fill. Without a swap chain the call still
    // reports 0.
    if (chain != nullptr) {
        const HRESULT result =
            in.windowed ? chain->Present(&rects.source, &rects.destination, GetDrawTargetWindow(), nullptr, 0)
                        : chain->Present(nullptr, nullptr, GetDrawTargetWindow(), nullptr, 0);
        if (result != D3D_OK) {
            return -1;
        }
        if (in.windowed) {
            D3D9_FillWindowBorder(in, rects.destination);
        }
    }
    return 0;
}

// Only a nonzero on changes the due time, setting it 32 ms from now.
int D3D9_ArmFrontScreenTimer(int on) {
    if (on) {
        gFrontScreenDue = GetMillisecondCount() + kFrontScreenPeriodMs;
    }
    return 0;
}

// Fires once the due time has passed and clears it. The timer stays off unless target 0 is the
// front screen with face 0. While it is, the front screen is redrawn if the window is active, and
// the timer re-arms from nowMs. For example, armed at 1000 it is due at 1032; a poll at 1040 fires
// and sets 1072.
int D3D9_PollFrontScreenTimer(int64_t nowMs) {
    if (gFrontScreenDue < 0 || nowMs < gFrontScreenDue) {
        return 0;
    }
    gFrontScreenDue = -1;
    if (DrawSettings.targets[0] != kFrontScreenTarget || DrawSettings.targetFaces[0] != 0) {
        return 0;
    }
    if (MainWindow.run.active) {
        RefreshFrontScreen();
    }
    gFrontScreenDue = nowMs + kFrontScreenPeriodMs;
    return 1;
}
