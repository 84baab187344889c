// The Direct3D 9 face's Direct3D object: adapters, display modes, device
// capabilities and format checks (narrowed on request), device creation, and
// the face's entry points and test hooks.
#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "platform/gpu/d3d9_face_objects.h"

using namespace d3d9_face;

// ---- the Direct3D object ----

IDirect3D9::IDirect3D9() : GpuObject(GpuObjectKind::Factory) {}

uint32_t IDirect3D9::GetAdapterCount() {
    return 1;
}

// Width and height come from output 0's desktop rectangle. For example, a rectangle from (0, 0) to
// (1920, 1080) gives 1920 by 1080. The refresh rate is taken from SDL's desktop mode for display 0
// and stays at 60 when SDL fails or reports 0.
HRESULT IDirect3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE *mode) {
    if (adapter != 0 || mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    IDXGIOutput output(0);
    DXGI_OUTPUT_DESC desc;
    output.GetDesc(&desc);
    mode->Width = static_cast<uint32_t>(desc.DesktopCoordinates.right - desc.DesktopCoordinates.left);
    mode->Height = static_cast<uint32_t>(desc.DesktopCoordinates.bottom - desc.DesktopCoordinates.top);
    mode->RefreshRate = 60;
    SDL_DisplayMode desktop;
    const bool known = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
    if (known && desktop.refresh_rate > 0) {
        mode->RefreshRate = static_cast<uint32_t>(desktop.refresh_rate);
    }
    // The format is R5G6B5 only when SDL succeeded and reports a 16-bit desktop; otherwise it is
    // X8R8G8B8. The known check is needed because desktop holds nothing usable when the SDL call
    // fails.
    mode->Format = known && SDL_BITSPERPIXEL(desktop.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    // Narrowing replaces the format only when it names one; a narrowing format of D3DFMT_UNKNOWN
    // keeps the detected format.
    if (narrowing.enabled && narrowing.desktopFormat != D3DFMT_UNKNOWN) {
        mode->Format = narrowing.desktopFormat;
    }
    return D3D_OK;
}

// Counts SDL's modes on display adapter that have the depth of the asked format. Formats other
// than the two 32-bit and three 16-bit ones give bits 0, which skips the loop and returns 0.
uint32_t IDirect3D9::GetAdapterModeCount(uint32_t adapter, int format) {
    const int bits = format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8                              ? 32
                     : format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ? 16
                                                                                                         : 0;
    const int modes = SDL_GetNumDisplayModes(static_cast<int>(adapter));
    uint32_t count = 0;
    for (int i = 0; i < modes && bits != 0; ++i) {
        SDL_DisplayMode mode;
        // A 32-bit format is matched against 24 bits per pixel, because SDL counts only the colour
        // bits of padded 32-bit modes. A mode whose query fails is not counted.
        if (SDL_GetDisplayMode(static_cast<int>(adapter), i, &mode) == 0 &&
            static_cast<int>(SDL_BITSPERPIXEL(mode.format)) == (bits == 32 ? 24 : 16)) {
            ++count;
        }
    }
    return count;
}

// Needs the GPU core open. It fills fixed values plus two limits read from the GPU core: the
// texture size and the render-target count, which is capped at 4, so a GPU with 8 targets reports
// 4. With narrowing enabled, both shader versions are replaced and hardware transform and lighting
// can be withdrawn.
HRESULT IDirect3D9::GetDeviceCaps(uint32_t adapter, int, D3DCAPS9 *caps) {
    if (adapter != 0 || caps == nullptr || !IsGpuCoreOpen()) {
        return D3DERR_INVALIDCALL;
    }
    *caps = D3DCAPS9{};
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_SEPARATEALPHABLEND |
                              D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_TSSARGTEMP;
    caps->TextureCaps = D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC;
    caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    caps->SrcBlendCaps = caps->DestBlendCaps = 0x3FFF;
    caps->ZCmpCaps = caps->AlphaCmpCaps = 0xFF;
    caps->MaxTextureWidth = caps->MaxTextureHeight = static_cast<uint32_t>(GpuMaxTextureSize());
    caps->MaxVolumeExtent = 2048;
    caps->MaxAnisotropy = 16;
    // Both limits follow kD3D9Stages, which also bounds every stage loop in the fixed-function
    // shader generator.
    caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = kD3D9Stages;
    caps->MaxPrimitiveCount = caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 1;
    caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps->MaxVertexShaderConst = 256;
    caps->NumSimultaneousRTs = static_cast<uint32_t>(std::min(4, GpuMaxRenderTargets()));
    if (narrowing.enabled) {
        caps->VertexShaderVersion = narrowing.vertexShaderVersion;
        caps->PixelShaderVersion = narrowing.pixelShaderVersion;
        if (!narrowing.hardwareVertexProcessing) {
            caps->DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        }
    }
    return D3D_OK;
}

// Only the two formats are compared, not sizes or sample counts. The target must be a known
// non-depth format and the depth must be a known depth format. Every failure, including a nonzero
// adapter, gives NOTAVAILABLE rather than INVALIDCALL.
HRESULT IDirect3D9::CheckDepthStencilMatch(uint32_t adapter, int, int, int renderTargetFormat, int depthFormat) {
    const FormatPair *target = FindPair(renderTargetFormat);
    const FormatPair *depth = FindPair(depthFormat);
    return adapter == 0 && target != nullptr && !IsDepthFormat(renderTargetFormat) && depth != nullptr &&
                   IsDepthFormat(depthFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

// The monitor value is the display index itself; an index at or past SDL's display count gives -1.
int IDirect3D9::GetAdapterMonitor(uint32_t adapter) {
    return static_cast<int>(adapter) < SDL_GetNumVideoDisplays() ? static_cast<int>(adapter) : -1;
}

// Needs the GPU core open. The driver name is fixed text, and the vendor and device ids come
// straight from the DXGI description.
HRESULT IDirect3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9 *out) {
    if (adapter != 0 || out == nullptr || !IsGpuCoreOpen()) {
        return D3DERR_INVALIDCALL;
    }
    *out = D3DADAPTER_IDENTIFIER9{};
    IDXGIAdapter dxgi;
    DXGI_ADAPTER_DESC desc;
    dxgi.GetDesc(&desc);
    size_t i = 0;
    // The copy stops at the terminator or one byte short of the buffer, so the zeroed struct
    // always leaves a terminating zero. Units of 0x80 and above become '?'.
    for (; i + 1 < sizeof out->Description && desc.Description[i] != 0; ++i) {
        out->Description[i] = desc.Description[i] < 0x80 ? static_cast<char>(desc.Description[i]) : '?';
    }
    std::snprintf(out->Driver, sizeof out->Driver, "%s", "opengl");
    out->VendorId = desc.VendorId;
    out->DeviceId = desc.DeviceId;
    return D3D_OK;
}

// Only the adapter index is rejected as invalid; the device type and windowed flag are not read. A
// back buffer of UNKNOWN is accepted alongside the three colour formats.
HRESULT IDirect3D9::CheckDeviceType(uint32_t adapter, int, int displayFormat, int backBufferFormat, int32_t) {
    if (adapter != 0) {
        return D3DERR_INVALIDCALL;
    }
    const bool display = displayFormat == D3DFMT_X8R8G8B8 || displayFormat == D3DFMT_R5G6B5;
    const bool back = backBufferFormat == D3DFMT_UNKNOWN || backBufferFormat == D3DFMT_X8R8G8B8 ||
                      backBufferFormat == D3DFMT_A8R8G8B8 || backBufferFormat == D3DFMT_R5G6B5;
    return display && back ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Tests run in order: video formats, unknown formats, depth-stencil usage on a colour format,
// render-target usage on a depth format, then block-format limits. Any other usage bits and
// resource types pass. For example, a depth format asked with D3DUSAGE_RENDERTARGET fails at the
// fourth test.
HRESULT IDirect3D9::CheckDeviceFormat(uint32_t adapter, int, int, uint32_t usage, int resourceType, int format) {
    if (adapter != 0) {
        return D3DERR_INVALIDCALL;
    }
    if (IsVideoFormat(format)) {
        // Video formats exist only as plain surfaces.
        return usage == 0 && resourceType == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    const FormatPair *pair = FindPair(format);
    if (pair == nullptr) {
        return D3DERR_NOTAVAILABLE;
    }
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0 && !IsDepthFormat(format)) {
        return D3DERR_NOTAVAILABLE;
    }
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && IsDepthFormat(format)) {
        return D3DERR_NOTAVAILABLE;
    }
    // Block formats are sampled only, from 2D and cube textures and plain surfaces.
    if (IsBlockPair(pair) && ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 ||
                              (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_SURFACE &&
                               resourceType != D3DRTYPE_CUBETEXTURE))) {
        return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

// An unknown format is INVALIDCALL, while an unsupported sample count is only NOTAVAILABLE.
// Exactly one quality level is always reported.
HRESULT IDirect3D9::CheckDeviceMultiSampleType(uint32_t adapter, int, int format, int32_t, int multiSample,
                                               uint32_t *qualityLevels) {
    if (adapter != 0 || FindPair(format) == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    const int samples = multiSample == D3DMULTISAMPLE_NONE ? 1 : multiSample;
    // Accepts 1 or a power of two up to MaxSamples(). For example, with 8 as the limit, 4 passes
    // because 4 & 3 is 0, and 6 fails because 6 & 5 is 4.
    if (samples < 1 || samples > MaxSamples() || (samples > 1 && (samples & (samples - 1)) != 0)) {
        return D3DERR_NOTAVAILABLE;
    }
    if (qualityLevels != nullptr) {
        *qualityLevels = 1;
    }
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(uint32_t adapter, int, PlatformWindow *, uint32_t flags,
                                 D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice9 **out) {
    // Only one device may exist at a time: liveDevice9 must be empty, and the GPU core must be
    // open. The focus window is not used.
    if (adapter != 0 || parameters == nullptr || out == nullptr || liveDevice9 != nullptr || !IsGpuCoreOpen()) {
        return D3DERR_INVALIDCALL;
    }
    // Narrowing can fail every device. When it withdraws hardware vertex processing, it refuses
    // the hardware and mixed flags, so only software vertex processing gets through.
    if (narrowing.enabled && (narrowing.failDevices ||
                              (!narrowing.hardwareVertexProcessing &&
                               (flags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING))))) {
        return D3DERR_NOTAVAILABLE;
    }
    // A full-screen device needs a concrete back-buffer format, while a windowed one may pass any
    // format, UNKNOWN included.
    if (!parameters->Windowed && parameters->BackBufferFormat != D3DFMT_X8R8G8B8 &&
        parameters->BackBufferFormat != D3DFMT_A8R8G8B8 && parameters->BackBufferFormat != D3DFMT_R5G6B5) {
        return D3DERR_INVALIDCALL;
    }
    // The multisample type is compared as a sample count against the same limit
    // CheckDeviceMultiSampleType uses.
    if (parameters->MultiSampleType > MaxSamples()) {
        return D3DERR_INVALIDCALL;
    }
    auto *device = new DeviceImpl;
    // The device is registered as the live device before Start runs. A failed start releases it
    // and reports NOTAVAILABLE.
    liveDevice9 = device;
    if (!device->Start(parameters)) {
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // A device made anew after a loss is not lost.
    notReset = false;
    *out = device;
    return D3D_OK;
}

// Checks that a mode is given exactly when the device is full screen, then delegates. Null
// parameters pass this test and are refused inside CreateDevice. On any failure *out is null,
// because device is written only on success.
HRESULT IDirect3D9Ex::CreateDeviceEx(uint32_t adapter, int type, PlatformWindow *focus, uint32_t flags,
                                     D3DPRESENT_PARAMETERS *parameters, D3DDISPLAYMODEEX *fullscreenMode,
                                     IDirect3DDevice9Ex **out) {
    // A full-screen device names its mode; a windowed one must not.
    if (out == nullptr || (parameters != nullptr && (parameters->Windowed != 0) != (fullscreenMode == nullptr))) {
        return D3DERR_INVALIDCALL;
    }
    IDirect3DDevice9 *device = nullptr;
    const HRESULT result = CreateDevice(adapter, type, focus, flags, parameters, &device);
    *out = static_cast<IDirect3DDevice9Ex *>(device);
    return result;
}

// A count of 0 selects 3 frames, and anything above 16 is refused. The pointer is cast through
// IDirect3DDevice9 first because DeviceImpl is reached from that base.
HRESULT IDirect3DDevice9Ex::SetMaximumFrameLatency(uint32_t frames) {
    if (frames > 16) {
        return D3DERR_INVALIDCALL;
    }
    static_cast<DeviceImpl *>(static_cast<IDirect3DDevice9 *>(this))->frameLatency = frames == 0 ? 3 : frames;
    return D3D_OK;
}

// The chain is a member of the device, not a separate allocation. Each call re-points it at the
// device and adds a reference, so the caller releases once per successful call.
HRESULT IDirect3DDevice9::GetSwapChain(uint32_t index, IDirect3DSwapChain9 **out) {
    if (out == nullptr || index != 0) {
        return D3DERR_INVALIDCALL;
    }
    DeviceImpl *device = static_cast<DeviceImpl *>(this);
    device->swapChain.device = this;
    device->swapChain.AddRef();
    *out = &device->swapChain;
    return D3D_OK;
}

// Forwards to the owning device's Present with the dirty region; the flags are dropped. A chain
// with no device pointer gives INVALIDCALL.
HRESULT IDirect3DSwapChain9::Present(const FaceRect *source, const FaceRect *destination, PlatformWindow *window,
                                     const void *dirty, uint32_t) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    return chain->device != nullptr ? chain->device->Present(source, destination, window, dirty) : D3DERR_INVALIDCALL;
}

// Always asks the device for chain 0, whatever the caller's chain is.
HRESULT IDirect3DSwapChain9::GetBackBuffer(uint32_t index, int type, IDirect3DSurface9 **out) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    return chain->device != nullptr ? chain->device->GetBackBuffer(0, index, type, out) : D3DERR_INVALIDCALL;
}

// Reaches the platform chain through the swap chain's device. A missing chain, device or platform
// chain is INVALIDCALL, and so is any core result other than S_OK.
HRESULT GpuD3D9FillWindowRects(IDirect3DSwapChain9 *chain, const FaceRect *rects, uint32_t count, uint32_t colour) {
    auto *impl = static_cast<SwapChainImpl *>(chain);
    DeviceImpl *device = impl != nullptr ? static_cast<DeviceImpl *>(impl->device) : nullptr;
    if (device == nullptr || device->chain == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    return GpuFillWindowRects(device->chain, rects, count, colour) == S_OK ? D3D_OK : D3DERR_INVALIDCALL;
}

namespace {

// Returns null for a wrong SDK version or a closed GPU core; these creators are reached only
// through GetGpuCoreD3D9Entry.
IDirect3D9 *Direct3DCreate9(uint32_t sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION || !IsGpuCoreOpen()) {
        return nullptr;
    }
    return new IDirect3D9;
}

HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, IDirect3D9Ex **out) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    if (sdkVersion != D3D_SDK_VERSION || !IsGpuCoreOpen()) {
        return D3DERR_NOTAVAILABLE;
    }
    *out = new IDirect3D9Ex;
    return D3D_OK;
}

} // namespace

// Looks up an entry by exact, case-sensitive name and returns the function's address as void *,
// which the caller casts back to the matching signature. A closed core or an unknown name gives
// null.
void *GetGpuCoreD3D9Entry(const char *name) {
    if (name == nullptr || !IsGpuCoreOpen()) {
        return nullptr;
    }
    if (std::strcmp(name, "Direct3DCreate9") == 0) {
        return reinterpret_cast<void *>(&Direct3DCreate9);
    }
    if (std::strcmp(name, "Direct3DCreate9Ex") == 0) {
        return reinterpret_cast<void *>(&Direct3DCreate9Ex);
    }
    return nullptr;
}

// Test hook that sets how many further calls report device loss. Negative counts become 0, and the
// reset flag is cleared.
void GpuD3D9SimulateDeviceLoss(int lostCalls) {
    lostCallsLeft = std::max(0, lostCalls);
    notReset = false;
}

// Replaces every narrowing setting at once. GetAdapterDisplayMode, GetDeviceCaps and CreateDevice
// read these settings on each call, so only later calls see the change.
void GpuD3D9NarrowCaps(const GpuD3D9Narrowing &value) {
    narrowing = value;
}
