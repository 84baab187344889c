// Start and end of the Direct3D 11 back end and the objects that live as long
// as its device: the texture-format table, the output targets with their swap
// chains and back-buffer views, the screen-sized sub back buffer, the default
// depth buffer and the shared upload memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gpu/d3d11_face.h"

struct ColorFormat;
struct PlatformWindow;

// Formats the GPU core does not make; they still have their numbers for the
// table and the log.
constexpr int DXGI_FORMAT_R32_TYPELESS = 39;
constexpr int DXGI_FORMAT_R24G8_TYPELESS = 44;
constexpr int DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46;

constexpr int kD3D11ColourFormatKinds = 51;
constexpr int kD3D11OutputTargets = 256;

struct D3D11FormatTable {
    int32_t depthBitSetting; // 0: always 16 bits
    int32_t screenFormat;
    int32_t texture[kD3D11ColourFormatKinds]; // 0: no format for the kind
    // Depth sets for 16, 24 and 32 bits.
    int32_t depthTexture[3];
    int32_t depthResource[3];
    int32_t depthView[3];
};

struct D3D11OutputTarget {
    int32_t inUse;
    PlatformWindow *window;
    int32_t mainTarget;
    int32_t fullScreen;
    IDXGISwapChain *swapChain;
    DXGI_SWAP_CHAIN_DESC swapChainDesc;
    IDXGIOutput *output;
    IDXGIOutput *output1;
    ID3D11Texture2D *backBuffer;
    D3D11_TEXTURE2D_DESC backBufferDesc;
    ID3D11ShaderResourceView *backBufferResource;
    ID3D11RenderTargetView *backBufferView;
};

struct D3D11DeviceRecord {
    D3D11FormatTable formats;
    int32_t targetCount;
    D3D11OutputTarget targets[kD3D11OutputTargets];
    int32_t currentTarget;
    int32_t swapChainFullScreen;
    // The sub back buffer: the screen-sized target the back screen is drawn into.
    int32_t subWidth, subHeight;
    ID3D11Texture2D *subMultisample;
    ID3D11Texture2D *subTexture;
    ID3D11RenderTargetView *subView;
    ID3D11ShaderResourceView *subResource;
    int32_t subFormat;
    // The default depth buffer.
    ID3D11Texture2D *depthTexture;
    ID3D11DepthStencilView *depthView;
    int32_t depthWidth, depthHeight, depthBits;
    // The staging texture of a locked draw target.
    ID3D11Texture2D *lockStaging;
    // Sample count and quality of the screen (1 and 0 unless multisampling is asked for).
    int32_t sampleCount, sampleQuality;
    // The 2D draw colour the vertex batch writes.
    uint32_t drawColour;
    // Shared upload memory.
    uint8_t *upload;
    size_t uploadSize;
};
extern D3D11DeviceRecord D3D11Device;

int Graphics_D3D11_InitializeDevice();
int Graphics_D3D11_TerminateDevice();
int Graphics_D3D11_SetupDeviceAndFormats();
int Graphics_D3D11_EnumAdapters();
int Graphics_D3D11_SetupOutputTarget(PlatformWindow *window);
int Graphics_D3D11_CreateSwapChain(int slot);
int Graphics_D3D11_RecreateSwapChain(int slot);
int Graphics_D3D11_ResizeBackBuffer(int slot, int width, int height);
int Graphics_D3D11_SetupBackBufferViews(int slot);
int Graphics_D3D11_ReleaseBackBufferViews(int slot);
int Graphics_D3D11_ReleaseOutputTarget(int slot);
int Graphics_D3D11_SetFullscreenState(int on);
int Graphics_D3D11_SetupSubBackBuffer();
int Graphics_D3D11_ReleaseSubBackBuffer();
int Graphics_D3D11_CreateDepthBuffer();
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t bytes);
int Graphics_D3D11_Texture_TerminateCommonBuffer();
int Graphics_D3D11_SetInitialStates();
// Puts the state caches' settings of the device that last ended (blend,
// samplers, texture transform, fog, material, lights) and the graphics core's
// matrices on the new device, then applies everything.
int Graphics_D3D11_RestoreStatesAfterRebuild();
int Graphics_D3D11_ApplyCachedStates();
int Graphics_D3D11_ResetShaderStages();

// The colour layout of a DXGI format, or null for a format without one.
const ColorFormat *Graphics_D3D11_GetDXGIFormatColorFormat(int format);
// The DXGI_FORMAT_ constant of a format as text ("DXGI_FORMAT_UNKNOWN" for 0 or one not listed).
const char *D3D11FormatName(int format);

// The render-target view and texture that stand for the screen: the sub back
// buffer when it exists, else the current output target's back buffer.
ID3D11RenderTargetView *D3D11ScreenTargetView(ID3D11Texture2D **texture);
