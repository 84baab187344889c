/*
 * Manages the Direct3D 9 objects held in D3DObjects. It opens the GPU core, creates the IDirect3D9
 * object (the Ex form unless exOff is set) and builds the device from the window and screen
 * settings. The forwarders after that pass a call to the object or device and return
 * D3DERR_INVALIDCALL while it is null. The _ASync forms run the same forwarder through
 * RunOnMainThread when async is nonzero, or on the calling thread otherwise. D3D9_LoadLibrary,
 * D3D9_CreateDirect3DObject and D3D9_CreateDevice must run in that order, each needing the
 * previous result, and D3D9Call keeps the present parameters and multisample settings the device
 * was made with.
 */
#include "rezov/d3d9/d3d9_call_layer.h"

#include <algorithm>
#include <cstdio>

#include "rezov/base/async_load.h"
#include "rezov/base/log.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/soft/draw_state.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

// Holds the present parameters of the last device creation, the screen multisample type and
// quality as narrowed by D3D9_CreateDevice, and the vertex-processing flags the device was created
// with.
D3D9CallState D3D9Call;

namespace {

// Every function here reads and writes this one shared set, so a release in one place is seen by
// all the others.
Direct3DObjects &D = D3DObjects;

// Marks the opened face in the library field; the face needs no module.
int kFaceModule = 1;

// Passed to the GPU core as its log sink, so the core's messages land in the same UTF-8 log as
// this file's.
void LogCoreText(const char *text) {
    WriteLogUtf8(text);
}

// Null until D3D9_CreateDevice succeeds and again after D3D9_ReleaseDevice; each device forwarder
// tests it on every call.
IDirect3DDevice9 *Device() {
    return D.d3d9Device;
}

// The device is windowed unless window mode is off and the full-screen kind is nonzero. Kind 0
// therefore keeps a windowed device even with window mode off, and D3D9_CreateDevice sizes that
// device to the chosen full-screen mode.
bool WindowedDevice() {
    return MainWindow.settings.windowMode != 0 || GraphicsScreen.fullScreenKind == 0;
}

// The clear colour as A8R8G8B8.
uint32_t ClearColour() {
    // Entries 0-2 are red, green and blue and entry 3 is alpha, each masked to its low byte; for
    // example {255, 0, 128, 255} gives 0xFFFF0080.
    const int32_t *c = DrawSettings.clearColour;
    return (static_cast<uint32_t>(c[3] & 0xFF) << 24) | (static_cast<uint32_t>(c[0] & 0xFF) << 16) |
           (static_cast<uint32_t>(c[1] & 0xFF) << 8) | static_cast<uint32_t>(c[2] & 0xFF);
}

} // namespace

// ---------------------------------------------------------------------------
// Library and objects

int D3D9_LoadLibrary() {
    // The sink is set before the open, so the core has it from its first call.
    SetGpuCoreLogSink(LogCoreText);
    // A nonzero result is failure. The log gets a line, then the core's own error text, and
    // d3d9Library is left unset, so object creation later returns -1.
    if (OpenGpuCore(GetMainWindowHandle()) != 0) {
        WriteLogUtf8("d3d9.dll の読み込みに失敗しました\n");
        WriteLogUtf8(GpuCoreError());
        WriteLogUtf8("\n");
        return -1;
    }
    // Only a non-null marker is needed here; D3D9_UnloadLibrary closes the core only while it is
    // set.
    D.d3d9Library = &kFaceModule;
    return 0;
}

int D3D9_UnloadLibrary() {
    // Clearing the marker makes a second call return 0 without closing the core again.
    if (D.d3d9Library != nullptr) {
        WriteLogUtf8("d3d9.dll の解放 1\n");
        CloseGpuCore();
        D.d3d9Library = nullptr;
    }
    return 0;
}

int D3D9_CreateDirect3DObject() {
    // Any earlier object is dropped first, so a repeated call replaces it instead of holding two.
    // A call without an opened core returns -1 after that drop.
    D3D9_ReleaseDirect3DObject();
    if (D.d3d9Library == nullptr) {
        return -1;
    }
    // The Ex object is tried unless exOff is set. D3D9_CreateDevice sets exOff when an Ex device
    // cannot be made, so the next call here gets the plain object.
    if (D3D9Device.exOff == 0) {
        WriteLogUtf8("IDirect3D9Ex オブジェクトを取得します.... ");
        auto createEx = reinterpret_cast<Direct3DCreate9ExFunction>(GetGpuCoreD3D9Entry("Direct3DCreate9Ex"));
        // On success d3d9 and d3d9Ex name the same object. Any failure clears d3d9Ex, so the plain
        // path below runs and D3D9_CreateDevice takes its non-Ex branch.
        if (createEx != nullptr && createEx(D3D_SDK_VERSION, &D.d3d9Ex) == D3D_OK && D.d3d9Ex != nullptr) {
            D.d3d9 = D.d3d9Ex;
        } else {
            D.d3d9Ex = nullptr;
        }
    }
    if (D.d3d9 == nullptr) {
        WriteLogUtf8("IDirect3D9 オブジェクトを取得します.... ");
        auto create = reinterpret_cast<Direct3DCreate9Function>(GetGpuCoreD3D9Entry("Direct3DCreate9"));
        if (create == nullptr) {
            WriteLogUtf8("Direct3DCreate9 APIのアドレス取得に失敗しました\n");
            return -1;
        }
        // A null result is failure; D3D9_IsDirect3DValid then reports 0.
        D.d3d9 = create(D3D_SDK_VERSION);
        if (D.d3d9 == nullptr) {
            WriteLogUtf8("IDirect3D9 オブジェクトの取得に失敗しました\n");
            return -1;
        }
    }
    // This line completes whichever "obtaining" line was logged above.
    WriteLogUtf8("成功\n");
    return 0;
}

int D3D9_ReleaseDirect3DObject() {
    // Only d3d9 is released, because d3d9Ex never holds a reference of its own.
    D3D_ReleaseObject(D.d3d9);
    D.d3d9Ex = nullptr; // the same object, one reference
    return 0;
}

int D3D9_IsDirect3DValid() {
    return D.d3d9 != nullptr ? 1 : 0;
}

int D3D9_IsDirect3DExValid() {
    return D.d3d9Ex != nullptr ? 1 : 0;
}

int D3D9_IsDeviceValid() {
    return D.d3d9Device != nullptr ? 1 : 0;
}

// Narrows *type (a multisample count) until both the colour format and a D16 depth buffer accept
// it, then clamps *quality to the levels both report. With exact nonzero, any refusal returns -1
// with quality 0, leaving *type at the refused value. Reaching type 0 means no multisampling: it
// returns 0 with quality 0. Null pointers or a missing Direct3D object return -1 before touching
// either value.
int D3D9_CheckMultiSample(int format, int *type, uint32_t *quality, int exact) {
    if (type == nullptr || quality == nullptr || D.d3d9 == nullptr) {
        return -1;
    }
    // The check uses the same windowed flag the device will be created with, since the answer can
    // differ between windowed and full-screen.
    const int32_t windowed = WindowedDevice() ? 1 : 0;
    uint32_t colourLevels = 0;
    // For example, a request of 8 when the colour format accepts only up to 4 tries 8, 7, 6 and 5,
    // then stops at 4 with colourLevels filled for 4.
    while (*type != 0 && Direct3D9_CheckDeviceMultiSampleType(format, windowed, *type, &colourLevels) != D3D_OK) {
        if (exact) {
            *quality = 0;
            return -1;
        }
        --*type;
    }
    if (*type == 0) {
        *quality = 0;
        return 0;
    }
    uint32_t depthLevels = 0;
    // Starts from the type the colour check accepted and tests a D16 depth format, so the final
    // type has passed the depth check.
    while (*type != 0 && Direct3D9_CheckDeviceMultiSampleType(D3DFMT_D16, windowed, *type, &depthLevels) != D3D_OK) {
        if (exact) {
            *quality = 0;
            return -1;
        }
        --*type;
    }
    if (*type == 0) {
        *quality = 0;
        return 0;
    }
    // Qualities run from 0 to levels - 1 on both formats.
    const uint32_t levels = std::min(colourLevels, depthLevels);
    *quality = std::min(*quality, levels == 0 ? 0u : levels - 1);
    // For example, type 4 with 3 colour levels, 2 depth levels and a request of 5 leaves quality
    // at 1.
    return 0;
}

// Fills D3D9Call.parameters from the window and screen settings and narrows multisampling to what
// the adapter accepts. It reads the caps to pick vertex processing and creates the device, the Ex
// form when the Ex object exists. It then clears and presents the buffers and keeps swap chain 0.
// The result is 0 on success and -1 on failure. It is -2 when an Ex device could not be made;
// exOff is then set, so recreating the Direct3D object gives the plain object.
int D3D9_CreateDevice() {
    if (D.d3d9 == nullptr) {
        return -1;
    }
    D3DPRESENT_PARAMETERS &p = D3D9Call.parameters;
    // Zeroed first, so every field not set below is 0, such as the refresh rate of a windowed
    // device.
    p = D3DPRESENT_PARAMETERS{};
    // Filled only on the full-screen path, and passed to CreateDeviceEx only there.
    D3DDISPLAYMODEEX displayMode;
    p.BackBufferCount = 1;
    p.hDeviceWindow = GetDrawTargetWindow();
    const bool windowed = WindowedDevice();
    if (!windowed) {
        // The mode is chosen before its width, height and refresh rate are read below.
        ChooseFullScreenMode();
        const ScreenModeRecord &mode = GraphicsScreen.fullScreenMode;
        // The screen's colour depth decides the back buffer; the display mode may be the desktop's.
        const int bits = ScreenColourBits();
        if (bits != 16 && bits != 32) {
            WriteLogUtf8("非対応のバックバッファービット深度が指定されました\n");
            return -1;
        }
        if (bits == 16) {
            // Direct3D9_GetAdapterModeCount counts only R5G6B5 modes, so any such mode selects
            // R5G6B5; otherwise X1R5G5B5 is used.
            p.BackBufferFormat = Direct3D9_GetAdapterModeCount(0) > 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
        } else {
            p.BackBufferFormat = D3DFMT_X8R8G8B8;
        }
        p.BackBufferWidth = static_cast<uint32_t>(mode.width);
        p.BackBufferHeight = static_cast<uint32_t>(mode.height);
        p.Windowed = 0;
        p.FullScreen_RefreshRateInHz = static_cast<uint32_t>(mode.refreshRate);
        displayMode.Width = p.BackBufferWidth;
        displayMode.Height = p.BackBufferHeight;
        displayMode.RefreshRate = p.FullScreen_RefreshRateInHz;
        displayMode.Format = p.BackBufferFormat;
        // snprintf cuts a longer message to fit the 160-byte buffer.
        char line[160];
        std::snprintf(line, sizeof(line), "画面解像度を %u x %u  リフレッシュレートを %dHz に変更します",
                      p.BackBufferWidth, p.BackBufferHeight, mode.refreshRate);
        WriteLogUtf8(line);
        // Composition has no switch on this platform: the call is a no-op there.
        SetDesktopCompositionEnabled(0);
    } else {
        D3DDISPLAYMODE display;
        // A windowed back buffer takes the desktop's format, so the colour depth follows the
        // desktop, not ScreenColourBits.
        Direct3D9_GetAdapterDisplayMode(&display);
        p.BackBufferFormat = display.Format;
        p.BackBufferWidth = static_cast<uint32_t>(ScreenWidth());
        p.BackBufferHeight = static_cast<uint32_t>(ScreenHeight());
        // Window mode off with full-screen kind 0 is the windowed case sized to the chosen
        // full-screen mode instead of the screen size.
        if (MainWindow.settings.windowMode == 0 && GraphicsScreen.fullScreenKind == 0) {
            ChooseFullScreenMode();
            p.BackBufferWidth = static_cast<uint32_t>(GraphicsScreen.fullScreenMode.width);
            p.BackBufferHeight = static_cast<uint32_t>(GraphicsScreen.fullScreenMode.height);
        }
        // The screen depth and the default memory-image colour type follow the desktop: 32 and
        // type 1 for X8R8G8B8, 16 and type 0 for the three 16-bit formats. Any other format leaves
        // both unchanged.
        if (display.Format == D3DFMT_X8R8G8B8) {
            GraphicsScreen.colourBits = 32;
            MemImg_SetDefaultColorType(1);
        } else if (display.Format == D3DFMT_R5G6B5 || display.Format == D3DFMT_X1R5G5B5 ||
                   display.Format == D3DFMT_A1R5G5B5) {
            GraphicsScreen.colourBits = 16;
            MemImg_SetDefaultColorType(0);
        }
        SetDesktopCompositionEnabled(1);
    }
    // The narrowed type and quality are written back, so D3D9Call holds what the device was made
    // with. For example, a request of 8 at quality 5 on an adapter offering 4 with 2 levels
    // becomes 4 and 1.
    if (D3D9Call.screenMultiSampleType != 0) {
        int type = D3D9Call.screenMultiSampleType;
        uint32_t quality = D3D9Call.screenMultiSampleQuality;
        D3D9_CheckMultiSample(p.BackBufferFormat, &type, &quality, 0);
        D3D9Call.screenMultiSampleType = type;
        D3D9Call.screenMultiSampleQuality = quality;
    } else {
        // Without multisampling the quality is forced to 0, whatever was stored before.
        D3D9Call.screenMultiSampleQuality = 0;
    }
    p.MultiSampleType = D3D9Call.screenMultiSampleType;
    p.MultiSampleQuality = D3D9Call.screenMultiSampleQuality;
    // A windowed device without multisampling copies its back buffer; the face presents the same either way.
    const bool multiSampled = D3D9Call.screenMultiSampleType != 0;
    p.SwapEffect = windowed && !multiSampled ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
    // The back buffer is made lockable only without multisampling.
    p.Flags = multiSampled ? 0 : D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.EnableAutoDepthStencil = 0;
    // With vsyncOff set, presents go out immediately; otherwise each present waits for one
    // vertical blank.
    p.PresentationInterval = GraphicsScreen.vsyncOff != 0 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;

    D3DCAPS9 caps;
    // Caps of adapter 0's hardware device; a failure here returns -1 before any device exists.
    if (Direct3D9_GetDeviceCaps(0, &caps) != D3D_OK) {
        return -1;
    }
    D3D9Device.vertexShaderVersion = caps.VertexShaderVersion;
    // Both vertex and pixel shader versions must be 2.0 or above. The low 16 bits hold the major
    // and minor version, so 0xFFFE0300 reduces to 0x0300 and passes.
    D3D9Device.shaderCapable =
        (caps.VertexShaderVersion & 0xFFFF) >= 0x0200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x0200 ? 1 : 0;
    uint32_t flags = D3D9Device.shaderCapable ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    PlatformWindow *focus = GetMainWindowHandle();
    // Each attempt restarts from this copy, because device creation may write back into p.
    const D3DPRESENT_PARAMETERS asked = p;
    auto attempt = [&](uint32_t behaviour) -> bool {
        p = asked;
        // An Ex device is stored in both fields, so the plain forwarders reach it through
        // d3d9Device.
        if (D.d3d9Ex != nullptr) {
            IDirect3DDevice9Ex *device = nullptr;
            if (D.d3d9Ex->CreateDeviceEx(0, D3DDEVTYPE_HAL, focus, behaviour, &p, windowed ? nullptr : &displayMode,
                                         &device) != D3D_OK) {
                return false;
            }
            D.d3d9DeviceEx = device;
            D.d3d9Device = device;
            return true;
        }
        return D.d3d9->CreateDevice(0, D3DDEVTYPE_HAL, focus, behaviour, &p, &D.d3d9Device) == D3D_OK;
    };
    WriteLogUtf8(D.d3d9Ex != nullptr ? "IDirect3DDevice9Ex オブジェクトを取得します.... "
                                     : "IDirect3DDevice9 オブジェクトを取得します.... ");
    // The first failure clears shaderCapable and retries with software vertex processing. If that
    // also fails, an Ex object sets exOff and returns -2, and a plain object returns -1.
    if (!attempt(flags)) {
        D3D9Device.shaderCapable = 0;
        flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        if (!attempt(flags)) {
            if (D.d3d9Ex != nullptr) {
                D3D9Device.exOff = 1;
                WriteLogUtf8("Direct3DDevice9Ex の作成に失敗しました\n");
                return -2;
            }
            WriteLogUtf8("Direct3DDevice9 の作成に失敗しました\n");
            return -1;
        }
    }
    WriteLogUtf8(flags == D3DCREATE_SOFTWARE_VERTEXPROCESSING ? "ソフトウエア頂点演算を使用します\n"
                                                              : "ハードウエア頂点演算を使用します\n");
    D3D9Call.behaviourFlags = flags;
    if (D.d3d9DeviceEx != nullptr) {
        // Only an Ex device gets this call; it holds the queue to at most one frame.
        D.d3d9DeviceEx->SetMaximumFrameLatency(1);
    }
    // Depth testing starts on for every new device.
    D3D9Device_SetRenderState(D3DRS_ZENABLE, 1);
    // The clear colour is used only in window mode or with full-screen kind 2; otherwise the
    // buffers start black.
    const bool coloured = MainWindow.settings.windowMode != 0 || GraphicsScreen.fullScreenKind == 2;
    const uint32_t colour = coloured ? ClearColour() : 0;
    // The sequence is clear, present, clear, present, clear, present, clear: three presents and
    // four clears, with the last clear left unpresented in the back buffer.
    for (int i = 0; i < 4; ++i) {
        if (i != 0) {
            D.d3d9Device->Present(nullptr, nullptr, GetDrawTargetWindow(), nullptr);
        }
        D3D9Device_Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f);
    }
    // Swap chain 0 is kept for the windowed present's border fill, which does nothing while it is
    // null.
    D.d3d9Device->GetSwapChain(0, &D.d3d9SwapChain);
    return 0;
}

// The swap chain is released before the device. The log line is written only when a device
// existed, and d3d9DeviceEx is just cleared because it names the same object as d3d9Device.
int D3D9_ReleaseDevice() {
    D3D_ReleaseObject(D.d3d9SwapChain);
    if (D.d3d9Device != nullptr) {
        WriteLogUtf8("Direct3DDevice9 の解放 2\n");
    }
    D3D_ReleaseObject(D.d3d9Device);
    D.d3d9DeviceEx = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// The Direct3D object

HRESULT Direct3D9_GetAdapterDisplayMode(D3DDISPLAYMODE *mode) {
    // The Direct3D-object forwarders below use the hardware device type, and adapter 0 where no
    // adapter is passed. Each returns D3DERR_INVALIDCALL, or -1 or 0 for the integer forms, while
    // the object is null.
    return D.d3d9 != nullptr ? D.d3d9->GetAdapterDisplayMode(0, mode) : D3DERR_INVALIDCALL;
}

HRESULT Direct3D9_CheckDeviceFormat(uint32_t adapter, int adapterFormat, uint32_t usage, int resourceType, int format) {
    return D.d3d9 != nullptr
               ? D.d3d9->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, usage, resourceType, format)
               : D3DERR_INVALIDCALL;
}

HRESULT Direct3D9_CheckDeviceMultiSampleType(int format, int32_t windowed, int type, uint32_t *quality) {
    return D.d3d9 != nullptr ? D.d3d9->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed, type, quality)
                             : D3DERR_INVALIDCALL;
}

HRESULT Direct3D9_GetDeviceCaps(uint32_t adapter, D3DCAPS9 *caps) {
    return D.d3d9 != nullptr ? D.d3d9->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, caps) : D3DERR_INVALIDCALL;
}

HRESULT Direct3D9_GetAdapterIdentifier(D3DADAPTER_IDENTIFIER9 *out) {
    return D.d3d9 != nullptr ? D.d3d9->GetAdapterIdentifier(0, 0, out) : D3DERR_INVALIDCALL;
}

HRESULT Direct3D9_CheckDepthStencilMatch(uint32_t adapter, int adapterFormat, int renderTargetFormat, int depthFormat) {
    return D.d3d9 != nullptr
               ? D.d3d9->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, adapterFormat, renderTargetFormat, depthFormat)
               : D3DERR_INVALIDCALL;
}

int Direct3D9_GetAdapterMonitor(uint32_t adapter) {
    return D.d3d9 != nullptr ? D.d3d9->GetAdapterMonitor(adapter) : -1;
}

// Counts only R5G6B5 modes; D3D9_CreateDevice uses a nonzero count to pick its 16-bit back-buffer
// format.
uint32_t Direct3D9_GetAdapterModeCount(uint32_t adapter) {
    return D.d3d9 != nullptr ? D.d3d9->GetAdapterModeCount(adapter, D3DFMT_R5G6B5) : 0;
}

// ---------------------------------------------------------------------------
// The device

#define D3D9_DEVICE_CALL(call) (Device() != nullptr ? Device()->call : D3DERR_INVALIDCALL)

// The result is inverted relative to an HRESULT: 1 when the device is missing or reports anything
// but D3D_OK (lost, or not yet reset), and 0 when it is usable.
int D3D9Device_TestCooperativeLevel() {
    return Device() == nullptr || Device()->TestCooperativeLevel() != D3D_OK ? 1 : 0;
}
HRESULT D3D9Device_GetDeviceCaps(D3DCAPS9 *caps) {
    return D3D9_DEVICE_CALL(GetDeviceCaps(caps));
}
HRESULT D3D9Device_GetBackBuffer(IDirect3DSurface9 **out) {
    // Back buffer 0 of swap chain 0, mono.
    return D3D9_DEVICE_CALL(GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, out));
}
HRESULT D3D9Device_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, int format, int pool,
                                 IDirect3DTexture9 **out) {
    return D3D9_DEVICE_CALL(CreateTexture(width, height, levels, usage, format, pool, out, nullptr));
}
HRESULT D3D9Device_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, int format, int pool,
                                     IDirect3DCubeTexture9 **out) {
    return D3D9_DEVICE_CALL(CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr));
}
HRESULT D3D9Device_CreateRenderTarget(uint32_t width, uint32_t height, int format, int multiSample, uint32_t quality,
                                      int32_t lockable, IDirect3DSurface9 **out) {
    return D3D9_DEVICE_CALL(CreateRenderTarget(width, height, format, multiSample, quality, lockable, out, nullptr));
}
HRESULT D3D9Device_CreateDepthStencilSurface(uint32_t width, uint32_t height, int format, int multiSample,
                                             uint32_t quality, int32_t discard, IDirect3DSurface9 **out) {
    return D3D9_DEVICE_CALL(
        CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, out, nullptr));
}
HRESULT D3D9Device_CreateOffscreenPlainSurface(uint32_t width, uint32_t height, int format, int pool,
                                               IDirect3DSurface9 **out) {
    return D3D9_DEVICE_CALL(CreateOffscreenPlainSurface(width, height, format, pool, out, nullptr));
}
// Size, level count, usage and format are fixed: 128 on each side, one level, X8R8G8B8. The
// header's kD3D9BrightnessVolumeSize is also 128. Only the pool is chosen by the caller.
HRESULT D3D9Device_CreateVolumeTexture(int pool, IDirect3DVolumeTexture9 **out) {
    return D3D9_DEVICE_CALL(CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, pool, out, nullptr));
}
HRESULT D3D9Device_UpdateTexture(IDirect3DResource9 *source, IDirect3DResource9 *destination) {
    return D3D9_DEVICE_CALL(UpdateTexture(source, destination));
}
HRESULT D3D9Device_ColorFill(IDirect3DSurface9 *surface, const FaceRect *rect, uint32_t colour) {
    return D3D9_DEVICE_CALL(ColorFill(surface, rect, colour));
}
HRESULT D3D9Device_UpdateSurface(IDirect3DSurface9 *source, const FaceRect *sourceRect, IDirect3DSurface9 *destination,
                                 const FaceRect *destinationRect) {
    return D3D9_DEVICE_CALL(UpdateSurface(source, sourceRect, destination, destinationRect));
}
HRESULT D3D9Device_GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destination) {
    return D3D9_DEVICE_CALL(GetRenderTargetData(renderTarget, destination));
}
HRESULT D3D9Device_StretchRect(IDirect3DSurface9 *source, const FaceRect *sourceRect, IDirect3DSurface9 *destination,
                               const FaceRect *destinationRect, int filter) {
    return D3D9_DEVICE_CALL(StretchRect(source, sourceRect, destination, destinationRect, filter));
}
HRESULT D3D9Device_CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, int pool,
                                      IDirect3DVertexBuffer9 **out) {
    return D3D9_DEVICE_CALL(CreateVertexBuffer(length, usage, fvf, pool, out, nullptr));
}
HRESULT D3D9Device_CreateIndexBuffer(uint32_t length, uint32_t usage, int format, int pool,
                                     IDirect3DIndexBuffer9 **out) {
    return D3D9_DEVICE_CALL(CreateIndexBuffer(length, usage, format, pool, out, nullptr));
}
HRESULT D3D9Device_SetStreamSource(IDirect3DVertexBuffer9 *buffer, uint32_t stride) {
    // Always binds stream 0 at offset 0.
    return D3D9_DEVICE_CALL(SetStreamSource(0, buffer, 0, stride));
}
HRESULT D3D9Device_SetIndices(IDirect3DIndexBuffer9 *buffer) {
    return D3D9_DEVICE_CALL(SetIndices(buffer));
}
HRESULT D3D9Device_DrawIndexedPrimitive(int32_t baseVertex, uint32_t vertexCount, uint32_t startIndex,
                                        uint32_t primitives) {
    // Always draws a triangle list with minimum vertex index 0; primitives is a triangle count.
    return D3D9_DEVICE_CALL(
        DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, vertexCount, startIndex, primitives));
}
HRESULT D3D9Device_DrawIndexedPrimitiveUP(int type, uint32_t vertexCount, uint32_t primitives, const void *indices,
                                          int indexFormat, const void *vertices, uint32_t stride) {
    // The minimum vertex index is fixed at 0, so indices must address vertices from the start of
    // the array.
    return D3D9_DEVICE_CALL(
        DrawIndexedPrimitiveUP(type, 0, vertexCount, primitives, indices, indexFormat, vertices, stride));
}
HRESULT D3D9Device_SetMaterial(const D3DMATERIAL9 *material) {
    return D3D9_DEVICE_CALL(SetMaterial(material));
}
HRESULT D3D9Device_GetMaterial(D3DMATERIAL9 *material) {
    return D3D9_DEVICE_CALL(GetMaterial(material));
}
HRESULT D3D9Device_SetLight(uint32_t index, const D3DLIGHT9 *light) {
    return D3D9_DEVICE_CALL(SetLight(index, light));
}
HRESULT D3D9Device_LightEnable(uint32_t index, int32_t enable) {
    return D3D9_DEVICE_CALL(LightEnable(index, enable));
}
HRESULT D3D9Device_GetDepthStencilSurface(IDirect3DSurface9 **out) {
    return D3D9_DEVICE_CALL(GetDepthStencilSurface(out));
}
HRESULT D3D9Device_SetDialogBoxMode(int32_t enable) {
    return D3D9_DEVICE_CALL(SetDialogBoxMode(enable));
}
HRESULT D3D9Device_SetRenderTarget(uint32_t index, IDirect3DSurface9 *surface) {
    return D3D9_DEVICE_CALL(SetRenderTarget(index, surface));
}
HRESULT D3D9Device_SetDepthStencilSurface(IDirect3DSurface9 *surface) {
    return D3D9_DEVICE_CALL(SetDepthStencilSurface(surface));
}
HRESULT D3D9Device_BeginScene() {
    return D3D9_DEVICE_CALL(BeginScene());
}
HRESULT D3D9Device_EndScene() {
    return D3D9_DEVICE_CALL(EndScene());
}
HRESULT D3D9Device_Clear(uint32_t count, const FaceRect *rects, uint32_t flags, uint32_t colour, float z) {
    // The stencil clear value is always 0.
    return D3D9_DEVICE_CALL(Clear(count, rects, flags, colour, z, 0));
}
HRESULT D3D9Device_SetTransform(int which, const D3DMATRIX *matrix) {
    return D3D9_DEVICE_CALL(SetTransform(which, matrix));
}
HRESULT D3D9Device_SetViewport(const D3DVIEWPORT9 *viewport) {
    return D3D9_DEVICE_CALL(SetViewport(viewport));
}
HRESULT D3D9Device_SetRenderState(int state, uint32_t value) {
    return D3D9_DEVICE_CALL(SetRenderState(state, value));
}
HRESULT D3D9Device_SetTexture(uint32_t stage, IDirect3DResource9 *texture) {
    return D3D9_DEVICE_CALL(SetTexture(stage, texture));
}
HRESULT D3D9Device_SetTextureStageState(uint32_t stage, int state, uint32_t value) {
    return D3D9_DEVICE_CALL(SetTextureStageState(stage, state, value));
}
HRESULT D3D9Device_SetSamplerState(uint32_t sampler, int state, uint32_t value) {
    return D3D9_DEVICE_CALL(SetSamplerState(sampler, state, value));
}
HRESULT D3D9Device_SetScissorRect(const FaceRect *rect) {
    return D3D9_DEVICE_CALL(SetScissorRect(rect));
}
HRESULT D3D9Device_DrawPrimitiveUP(int type, uint32_t primitives, const void *vertices, uint32_t stride) {
    return D3D9_DEVICE_CALL(DrawPrimitiveUP(type, primitives, vertices, stride));
}
HRESULT D3D9Device_CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **out) {
    return D3D9_DEVICE_CALL(CreateVertexDeclaration(elements, out));
}
HRESULT D3D9Device_SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) {
    return D3D9_DEVICE_CALL(SetVertexDeclaration(declaration));
}
HRESULT D3D9Device_SetFVF(uint32_t fvf) {
    return D3D9_DEVICE_CALL(SetFVF(fvf));
}
HRESULT D3D9Device_CreateVertexShader(const char *code, IDirect3DVertexShader9 **out) {
    return D3D9_DEVICE_CALL(CreateVertexShader(code, out));
}
HRESULT D3D9Device_SetVertexShader(IDirect3DVertexShader9 *shader) {
    return D3D9_DEVICE_CALL(SetVertexShader(shader));
}
HRESULT D3D9Device_SetVertexShaderConstantF(uint32_t start, const float *data, uint32_t count) {
    return D3D9_DEVICE_CALL(SetVertexShaderConstantF(start, data, count));
}
HRESULT D3D9Device_CreatePixelShader(const char *code, IDirect3DPixelShader9 **out) {
    return D3D9_DEVICE_CALL(CreatePixelShader(code, out));
}
HRESULT D3D9Device_SetPixelShader(IDirect3DPixelShader9 *shader) {
    return D3D9_DEVICE_CALL(SetPixelShader(shader));
}
HRESULT D3D9Device_SetPixelShaderConstantF(uint32_t start, const float *data, uint32_t count) {
    return D3D9_DEVICE_CALL(SetPixelShaderConstantF(start, data, count));
}

HRESULT D3D9Device_SetVertexShaderConstantI(uint32_t start, const int32_t *data, uint32_t count) {
    return D3D9_DEVICE_CALL(SetVertexShaderConstantI(start, data, count));
}
HRESULT D3D9Device_SetVertexShaderConstantB(uint32_t start, const int32_t *data, uint32_t count) {
    return D3D9_DEVICE_CALL(SetVertexShaderConstantB(start, data, count));
}
HRESULT D3D9Device_SetPixelShaderConstantI(uint32_t start, const int32_t *data, uint32_t count) {
    return D3D9_DEVICE_CALL(SetPixelShaderConstantI(start, data, count));
}
HRESULT D3D9Device_SetPixelShaderConstantB(uint32_t start, const int32_t *data, uint32_t count) {
    return D3D9_DEVICE_CALL(SetPixelShaderConstantB(start, data, count));
}

#undef D3D9_DEVICE_CALL

// ---------------------------------------------------------------------------
// Resources

HRESULT D3D9Texture_GetSurfaceLevel(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **out) {
    // The resource forwarders return D3DERR_INVALIDCALL for a null resource instead of calling
    // through it.
    return texture != nullptr ? texture->GetSurfaceLevel(level, out) : D3DERR_INVALIDCALL;
}
HRESULT D3D9Texture_LockRect(IDirect3DTexture9 *texture, uint32_t level, D3DLOCKED_RECT *locked, const FaceRect *rect,
                             uint32_t flags) {
    return texture != nullptr ? texture->LockRect(level, locked, rect, flags) : D3DERR_INVALIDCALL;
}
HRESULT D3D9Texture_UnlockRect(IDirect3DTexture9 *texture, uint32_t level) {
    return texture != nullptr ? texture->UnlockRect(level) : D3DERR_INVALIDCALL;
}
HRESULT D3D9CubeTexture_GetCubeMapSurface(IDirect3DCubeTexture9 *texture, int face, uint32_t level,
                                          IDirect3DSurface9 **out) {
    return texture != nullptr ? texture->GetCubeMapSurface(face, level, out) : D3DERR_INVALIDCALL;
}
HRESULT D3D9CubeTexture_LockRect(IDirect3DCubeTexture9 *texture, int face, uint32_t level, D3DLOCKED_RECT *locked,
                                 const FaceRect *rect, uint32_t flags) {
    return texture != nullptr ? texture->LockRect(face, level, locked, rect, flags) : D3DERR_INVALIDCALL;
}
HRESULT D3D9CubeTexture_UnlockRect(IDirect3DCubeTexture9 *texture, int face, uint32_t level) {
    return texture != nullptr ? texture->UnlockRect(face, level) : D3DERR_INVALIDCALL;
}
HRESULT D3D9Surface_LockRect(IDirect3DSurface9 *surface, D3DLOCKED_RECT *locked, const FaceRect *rect, uint32_t flags) {
    return surface != nullptr ? surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}
HRESULT D3D9Surface_UnlockRect(IDirect3DSurface9 *surface) {
    return surface != nullptr ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

// Works for vertex and index buffers alike through the shared buffer interface; *data receives the
// locked pointer.
HRESULT D3D9Buffer_Lock(IDirect3DBuffer9 *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags) {
    return buffer != nullptr ? buffer->Lock(offset, size, data, flags) : D3DERR_INVALIDCALL;
}
HRESULT D3D9Buffer_Unlock(IDirect3DBuffer9 *buffer) {
    return buffer != nullptr ? buffer->Unlock() : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------
// Hand-off forms

namespace {
// A named function, so RunOnMainThread can take it as its template argument.
int ReleaseDirect(GpuObject *object) {
    return D3D_ReleaseObject(object);
}
} // namespace

// With async nonzero the call runs on the main thread through RunOnMainThread; with async 0 it
// runs on the calling thread. The result is returned either way. The forms below follow the same
// pattern.
int D3D9_Release_ASync(GpuObject *object, int async) {
    return async ? RunOnMainThread<&ReleaseDirect>(object) : ReleaseDirect(object);
}
int D3D9_CheckMultiSample_ASync(int format, int *type, uint32_t *quality, int exact, int async) {
    // *type and *quality are narrowed in place on whichever thread runs the check.
    return async ? RunOnMainThread<&D3D9_CheckMultiSample>(format, type, quality, exact)
                 : D3D9_CheckMultiSample(format, type, quality, exact);
}
HRESULT D3D9Device_CreateRenderTarget_ASync(uint32_t width, uint32_t height, int format, int multiSample,
                                            uint32_t quality, int32_t lockable, IDirect3DSurface9 **out, int async) {
    return async ? RunOnMainThread<&D3D9Device_CreateRenderTarget>(width, height, format, multiSample, quality,
                                                                   lockable, out)
                 : D3D9Device_CreateRenderTarget(width, height, format, multiSample, quality, lockable, out);
}
HRESULT D3D9Device_CreateDepthStencilSurface_ASync(uint32_t width, uint32_t height, int format, int multiSample,
                                                   uint32_t quality, int32_t discard, IDirect3DSurface9 **out,
                                                   int async) {
    return async ? RunOnMainThread<&D3D9Device_CreateDepthStencilSurface>(width, height, format, multiSample, quality,
                                                                          discard, out)
                 : D3D9Device_CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, out);
}
HRESULT D3D9Device_CreateTexture_ASync(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, int format,
                                       int pool, IDirect3DTexture9 **out, int async) {
    return async ? RunOnMainThread<&D3D9Device_CreateTexture>(width, height, levels, usage, format, pool, out)
                 : D3D9Device_CreateTexture(width, height, levels, usage, format, pool, out);
}
HRESULT D3D9Device_CreateOffscreenPlainSurface_ASync(uint32_t width, uint32_t height, int format, int pool,
                                                     IDirect3DSurface9 **out, int async) {
    return async ? RunOnMainThread<&D3D9Device_CreateOffscreenPlainSurface>(width, height, format, pool, out)
                 : D3D9Device_CreateOffscreenPlainSurface(width, height, format, pool, out);
}
HRESULT D3D9Device_UpdateSurface_ASync(IDirect3DSurface9 *source, const FaceRect *sourceRect,
                                       IDirect3DSurface9 *destination, const FaceRect *destinationRect, int async) {
    return async ? RunOnMainThread<&D3D9Device_UpdateSurface>(source, sourceRect, destination, destinationRect)
                 : D3D9Device_UpdateSurface(source, sourceRect, destination, destinationRect);
}
namespace {
// Turns the HRESULT into 0 on success and -1 otherwise, also -1 without a device. The two buffer
// hand-off forms therefore return int codes, not HRESULTs.
int CreateVertexBufferChecked(uint32_t length, uint32_t usage, uint32_t fvf, int pool, IDirect3DVertexBuffer9 **out) {
    return D.d3d9Device != nullptr && D3D9Device_CreateVertexBuffer(length, usage, fvf, pool, out) == D3D_OK ? 0 : -1;
}
int CreateIndexBufferChecked(uint32_t length, uint32_t usage, int format, int pool, IDirect3DIndexBuffer9 **out) {
    return D.d3d9Device != nullptr && D3D9Device_CreateIndexBuffer(length, usage, format, pool, out) == D3D_OK ? 0 : -1;
}
} // namespace

int D3D9Device_CreateVertexBuffer_ASync(uint32_t length, uint32_t usage, uint32_t fvf, int pool,
                                        IDirect3DVertexBuffer9 **out, int async) {
    return async ? RunOnMainThread<&CreateVertexBufferChecked>(length, usage, fvf, pool, out)
                 : CreateVertexBufferChecked(length, usage, fvf, pool, out);
}
int D3D9Device_CreateIndexBuffer_ASync(uint32_t length, uint32_t usage, int format, int pool,
                                       IDirect3DIndexBuffer9 **out, int async) {
    return async ? RunOnMainThread<&CreateIndexBufferChecked>(length, usage, format, pool, out)
                 : CreateIndexBufferChecked(length, usage, format, pool, out);
}
// The locked pointer is written through data by whichever thread runs the lock.
HRESULT D3D9Buffer_Lock_ASync(IDirect3DBuffer9 *buffer, uint32_t offset, uint32_t size, void **data, uint32_t flags,
                              int async) {
    return async ? RunOnMainThread<&D3D9Buffer_Lock>(buffer, offset, size, data, flags)
                 : D3D9Buffer_Lock(buffer, offset, size, data, flags);
}
HRESULT D3D9Buffer_Unlock_ASync(IDirect3DBuffer9 *buffer, int async) {
    return async ? RunOnMainThread<&D3D9Buffer_Unlock>(buffer) : D3D9Buffer_Unlock(buffer);
}
HRESULT D3D9Device_UpdateTexture_ASync(IDirect3DResource9 *source, IDirect3DResource9 *destination, int async) {
    return async ? RunOnMainThread<&D3D9Device_UpdateTexture>(source, destination)
                 : D3D9Device_UpdateTexture(source, destination);
}
HRESULT D3D9Device_ColorFill_ASync(IDirect3DSurface9 *surface, const FaceRect *rect, uint32_t colour, int async) {
    return async ? RunOnMainThread<&D3D9Device_ColorFill>(surface, rect, colour)
                 : D3D9Device_ColorFill(surface, rect, colour);
}
HRESULT D3D9Device_CreateVertexShader_ASync(const char *code, IDirect3DVertexShader9 **out, int async) {
    // The shader code is passed as a pointer, and the shader object is written through out.
    return async ? RunOnMainThread<&D3D9Device_CreateVertexShader>(code, out)
                 : D3D9Device_CreateVertexShader(code, out);
}
HRESULT D3D9Device_CreatePixelShader_ASync(const char *code, IDirect3DPixelShader9 **out, int async) {
    return async ? RunOnMainThread<&D3D9Device_CreatePixelShader>(code, out) : D3D9Device_CreatePixelShader(code, out);
}
HRESULT D3D9Texture_GetSurfaceLevel_ASync(IDirect3DTexture9 *texture, uint32_t level, IDirect3DSurface9 **out,
                                          int async) {
    return async ? RunOnMainThread<&D3D9Texture_GetSurfaceLevel>(texture, level, out)
                 : D3D9Texture_GetSurfaceLevel(texture, level, out);
}
// The locked pitch and bits come back through locked, as in the direct form.
HRESULT D3D9Texture_LockRect_ASync(IDirect3DTexture9 *texture, uint32_t level, D3DLOCKED_RECT *locked,
                                   const FaceRect *rect, uint32_t flags, int async) {
    return async ? RunOnMainThread<&D3D9Texture_LockRect>(texture, level, locked, rect, flags)
                 : D3D9Texture_LockRect(texture, level, locked, rect, flags);
}
HRESULT D3D9Texture_UnlockRect_ASync(IDirect3DTexture9 *texture, uint32_t level, int async) {
    return async ? RunOnMainThread<&D3D9Texture_UnlockRect>(texture, level) : D3D9Texture_UnlockRect(texture, level);
}
HRESULT D3D9Device_CreateCubeTexture_ASync(uint32_t edge, uint32_t levels, uint32_t usage, int format, int pool,
                                           IDirect3DCubeTexture9 **out, int async) {
    return async ? RunOnMainThread<&D3D9Device_CreateCubeTexture>(edge, levels, usage, format, pool, out)
                 : D3D9Device_CreateCubeTexture(edge, levels, usage, format, pool, out);
}
HRESULT D3D9CubeTexture_GetCubeMapSurface_ASync(IDirect3DCubeTexture9 *texture, int face, uint32_t level,
                                                IDirect3DSurface9 **out, int async) {
    return async ? RunOnMainThread<&D3D9CubeTexture_GetCubeMapSurface>(texture, face, level, out)
                 : D3D9CubeTexture_GetCubeMapSurface(texture, face, level, out);
}
HRESULT D3D9CubeTexture_LockRect_ASync(IDirect3DCubeTexture9 *texture, int face, uint32_t level, D3DLOCKED_RECT *locked,
                                       const FaceRect *rect, uint32_t flags, int async) {
    return async ? RunOnMainThread<&D3D9CubeTexture_LockRect>(texture, face, level, locked, rect, flags)
                 : D3D9CubeTexture_LockRect(texture, face, level, locked, rect, flags);
}
HRESULT D3D9CubeTexture_UnlockRect_ASync(IDirect3DCubeTexture9 *texture, int face, uint32_t level, int async) {
    return async ? RunOnMainThread<&D3D9CubeTexture_UnlockRect>(texture, face, level)
                 : D3D9CubeTexture_UnlockRect(texture, face, level);
}
HRESULT D3D9Surface_LockRect_ASync(IDirect3DSurface9 *surface, D3DLOCKED_RECT *locked, const FaceRect *rect,
                                   uint32_t flags, int async) {
    return async ? RunOnMainThread<&D3D9Surface_LockRect>(surface, locked, rect, flags)
                 : D3D9Surface_LockRect(surface, locked, rect, flags);
}
// This is the last hand-off form; like the others, it returns D3DERR_INVALIDCALL for a null
// surface.
HRESULT D3D9Surface_UnlockRect_ASync(IDirect3DSurface9 *surface, int async) {
    return async ? RunOnMainThread<&D3D9Surface_UnlockRect>(surface) : D3D9Surface_UnlockRect(surface);
}
