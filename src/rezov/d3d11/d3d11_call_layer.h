// The Direct3D 11 back end: the call layer, state objects and cached setters.
// The back end reaches the GPU only through the GPU core's Direct3D 11-shaped
// face (platform/gpu) and the graphics core only through the platform
// dispatch. This header is the call layer: the one record of the GPU objects
// of the process, a wrapper per method the back end uses, the live-object
// counters, and the hand-off of loader-thread calls to the main thread.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d11_face.h"

struct PlatformRect;

// Direct3D 9 objects, made by the Direct3D 9 back end.
struct IDirect3D9;
struct IDirect3D9Ex;
struct IDirect3DDevice9;
struct IDirect3DDevice9Ex;
struct IDirect3DSwapChain9;

// Live counts per interface kind, in report order.
enum D3D11DuzeKind {
    kDuzeBuffer,
    kDuzeTexture1D,
    kDuzeTexture2D,
    kDuzeTexture3D,
    kDuzeShaderResourceView,
    kDuzeRenderTargetView,
    kDuzeDepthStencilView,
    kDuzeInputLayout,
    kDuzeVertexShader,
    kDuzeGeometryShader,
    kDuzePixelShader,
    kDuzeBlendState,
    kDuzeDepthStencilState,
    kDuzeRasterizerState,
    kDuzeSamplerState,
    kDuzeKindCount
};

struct D3D11DuzeCounters {
    int32_t count[kDuzeKindCount];
};

// The process's GPU objects. The DirectDraw group of the vertical-blank
// timing lives with that service (rezov/graphics/vblank.h).
struct Direct3DObjects {
    // Direct3D 9
    void *d3d9Library;
    IDirect3D9 *d3d9;
    IDirect3D9Ex *d3d9Ex;
    IDirect3DDevice9 *d3d9Device;
    IDirect3DDevice9Ex *d3d9DeviceEx;
    IDirect3DSwapChain9 *d3d9SwapChain;
    // DXGI and Direct3D 11: the two "libraries" are the opened GPU core.
    int32_t d3d11Library;
    int32_t dxgiLibrary;
    IDXGIDevice1 *dxgiDevice;
    IDXGIAdapter *adapter;
    IDXGIAdapter1 *adapter1;
    IDXGIAdapter2 *adapter2;
    IDXGIAdapter3 *adapter3;
    IDXGIAdapter4 *adapter4;
    IDXGIFactory *factory;
    IDXGIFactory1 *factory1;
    IDXGIFactory2 *factory2;
    IDXGIFactory6 *factory6;
    ID3D11Device *device;
    ID3D11DeviceContext *immediateContext;
    ID3D11DeviceContext *deferredContext; // stays null: the multi-thread setting is never on
    D3D11DuzeCounters counters;
    int32_t standardShaderSwitch;
    ID3D11Texture3D *brightnessVolume;
    ID3D11ShaderResourceView *brightnessVolumeView;
    int32_t brightnessVolumeFailed; // its build failed on this device: not tried again
    int32_t featureLevel;
    int32_t minimumFeatureLevel;
    int32_t warpSetting;
    int32_t bgraSetting;
    int32_t adapterIndex;
};
extern Direct3DObjects D3DObjects;

constexpr int kDxgiAdapterMax = 16;
constexpr int kDxgiOutputMax = 32;

struct DXGIAdapterEntry {
    DXGI_ADAPTER_DESC desc;
    int32_t outputCount;
    DXGI_OUTPUT_DESC outputs[kDxgiOutputMax];
};

// Filled by the adapter enumeration of the device set-up.
struct DXGIAdapterListRecord {
    int32_t count;
    DXGIAdapterEntry adapters[kDxgiAdapterMax];
};
extern DXGIAdapterListRecord DXGIAdapterList;

// Libraries, factory and device.
int D3D11_LoadDLL();
int DXGI_LoadDLL();
int D3D11_UnloadDLL();
int DXGI_UnloadDLL();
int DXGI_CreateFactory();
int DXGI_ReleaseFactory();
int DXGI_IsFactoryValid();
int DXGI_IsFactory6Valid();
int D3D11_CreateDeviceObject();
int D3D11_ReleaseDeviceObject();
int D3D11_IsDeviceValid();
int D3D11_OutputDuzeObjectCount();
// The adapter index for a window rectangle (screen coordinates) against the list.
int D3D11_ChooseAdapterIndex(const PlatformRect &window, int current);

// Device methods.
HRESULT D3D11Device_CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                 ID3D11Buffer **out);
HRESULT D3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                    ID3D11Texture2D **out);
HRESULT D3D11Device_CreateTexture3D(const D3D11_TEXTURE3D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                    ID3D11Texture3D **out);
HRESULT D3D11Device_CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                             ID3D11ShaderResourceView **out);
HRESULT D3D11Device_CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                           ID3D11RenderTargetView **out);
HRESULT D3D11Device_CreateDepthStencilView(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                           ID3D11DepthStencilView **out);
HRESULT D3D11Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count, const void *code,
                                      size_t length, ID3D11InputLayout **out);
HRESULT D3D11Device_CreateVertexShader(const void *code, size_t length, ID3D11VertexShader **out);
HRESULT D3D11Device_CreateGeometryShader(const void *code, size_t length, ID3D11GeometryShader **out);
HRESULT D3D11Device_CreatePixelShader(const void *code, size_t length, ID3D11PixelShader **out);
HRESULT D3D11Device_CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out);
HRESULT D3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **out);
HRESULT D3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out);
HRESULT D3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out);
HRESULT D3D11Device_CheckFormatSupport(int format, uint32_t *support);
HRESULT D3D11Device_CheckMultisampleQualityLevels(int format, uint32_t sampleCount, uint32_t *levels);

// Releases: each releases the object, counts it down and clears the caller's
// pointer, so a null or already-released object is left alone.
int D3D11_ReleaseBuffer(ID3D11Buffer *&object);
int D3D11_ReleaseTexture2D(ID3D11Texture2D *&object);
int D3D11_ReleaseTexture3D(ID3D11Texture3D *&object);
int D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView *&object);
int D3D11_ReleaseRenderTargetView(ID3D11RenderTargetView *&object);
int D3D11_ReleaseDepthStencilView(ID3D11DepthStencilView *&object);
int D3D11_ReleaseInputLayout(ID3D11InputLayout *&object);
int D3D11_ReleaseVertexShader(ID3D11VertexShader *&object);
int D3D11_ReleaseGeometryShader(ID3D11GeometryShader *&object);
int D3D11_ReleasePixelShader(ID3D11PixelShader *&object);
int D3D11_ReleaseBlendState(ID3D11BlendState *&object);
int D3D11_ReleaseDepthStencilState(ID3D11DepthStencilState *&object);
int D3D11_ReleaseRasterizerState(ID3D11RasterizerState *&object);
int D3D11_ReleaseSamplerState(ID3D11SamplerState *&object);
// Any other object, uncounted.
template <class T> int D3D_ReleaseObject(T *&object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
    return 0;
}

// Immediate-context methods.
int D3D11DeviceContext_VSSetConstantBuffers(uint32_t slot, ID3D11Buffer *const *buffers);
int D3D11DeviceContext_PSSetConstantBuffers(uint32_t slot, ID3D11Buffer *const *buffers);
int D3D11DeviceContext_VSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views);
int D3D11DeviceContext_GSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views);
int D3D11DeviceContext_PSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views);
int D3D11DeviceContext_PSSetSamplers(uint32_t first, uint32_t count, ID3D11SamplerState *const *samplers);
int D3D11DeviceContext_VSSetShader(ID3D11VertexShader *shader);
int D3D11DeviceContext_GSSetShader(ID3D11GeometryShader *shader);
int D3D11DeviceContext_PSSetShader(ID3D11PixelShader *shader);
int D3D11DeviceContext_HSSetShader();
int D3D11DeviceContext_DSSetShader();
int D3D11DeviceContext_CSSetShader();
int D3D11DeviceContext_DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex);
int D3D11DeviceContext_Draw(uint32_t vertexCount);
HRESULT D3D11DeviceContext_Map(ID3D11Resource *resource, uint32_t subresource, int mapType, uint32_t flags,
                               D3D11_MAPPED_SUBRESOURCE *mapped);
int D3D11DeviceContext_Unmap(ID3D11Resource *resource, uint32_t subresource);
int D3D11DeviceContext_IASetInputLayout(ID3D11InputLayout *layout);
int D3D11DeviceContext_IASetVertexBuffers(ID3D11Buffer *buffer, uint32_t stride, uint32_t offset);
int D3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer *buffer, int format);
int D3D11DeviceContext_IASetPrimitiveTopology(int topology);
int D3D11DeviceContext_OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView *const *views,
                                          ID3D11DepthStencilView *depth);
int D3D11DeviceContext_OMSetBlendState(ID3D11BlendState *state, const float factor[4]);
int D3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState *state);
int D3D11DeviceContext_RSSetState(ID3D11RasterizerState *state);
int D3D11DeviceContext_RSSetViewports(const D3D11_VIEWPORT *viewport);
int D3D11DeviceContext_CopyResource(ID3D11Resource *destination, ID3D11Resource *source);
int D3D11DeviceContext_UpdateSubresource(ID3D11Resource *resource, uint32_t subresource, const D3D11_BOX *box,
                                         const void *data, uint32_t rowPitch, uint32_t depthPitch);
int D3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView *view, const float colour[4]);
int D3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView *view, uint32_t flags, float depth,
                                             uint8_t stencil);
int D3D11DeviceContext_ResolveSubresource(ID3D11Resource *destination, uint32_t destinationSub, ID3D11Resource *source,
                                          uint32_t sourceSub, int format);
int D3D11DeviceContext_ClearState();
int D3D11DeviceContext_Flush();

// DXGI and resource methods.
HRESULT DXGIFactory_EnumAdapters(uint32_t index, IDXGIAdapter **out);
HRESULT DXGIFactory6_EnumAdapterByGpuPreference(uint32_t index, IDXGIAdapter **out);
HRESULT DXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **out);
HRESULT DXGIFactory2_CreateSwapChainForHwnd(PlatformWindow *window, const DXGI_SWAP_CHAIN_DESC1 *desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullscreen, IDXGISwapChain1 **out);
HRESULT DXGIFactory_MakeWindowAssociation(PlatformWindow *window);
HRESULT DXGIAdapter_EnumOutputs(IDXGIAdapter *adapter, uint32_t index, IDXGIOutput **out);
HRESULT DXGIAdapter_GetDesc(IDXGIAdapter *adapter, DXGI_ADAPTER_DESC *desc);
HRESULT DXGIOutput_GetDesc(IDXGIOutput *output, DXGI_OUTPUT_DESC *desc);
HRESULT DXGIOutput_WaitForVBlank(IDXGIOutput *output);
HRESULT DXGISwapChain_Present(IDXGISwapChain *chain, uint32_t syncInterval);
HRESULT DXGISwapChain_GetBuffer(IDXGISwapChain *chain, ID3D11Texture2D **out);
HRESULT DXGISwapChain_SetFullscreenState(IDXGISwapChain *chain, int32_t fullscreen, IDXGIOutput *output);
HRESULT DXGISwapChain_GetDesc(IDXGISwapChain *chain, DXGI_SWAP_CHAIN_DESC *desc);
HRESULT DXGISwapChain_ResizeBuffers(IDXGISwapChain *chain, uint32_t width, uint32_t height);
HRESULT DXGISwapChain_GetContainingOutput(IDXGISwapChain *chain, IDXGIOutput **out);
int D3D11Texture2D_GetDesc(ID3D11Texture2D *texture, D3D11_TEXTURE2D_DESC *desc);
// The view's description, or its resource (with a reference).
int D3D11View_GetDesc(ID3D11View *view, D3D11_VIEW_DESC *desc);
int D3D11View_GetResource(ID3D11View *view, ID3D11Resource **resource);

// Sample count and quality for a colour format: 0, or -1 in strict mode when
// the count cannot be had.
int D3D11_ChooseMultisampleParams(int format, int *sampleCount, int *quality, int strict);

// Hand-off forms: with async non-zero (the caller runs an asynchronous load on
// a loader thread) the call is run on the main thread, which the caller waits
// for; a refused hand-off gives -1.
int D3D11_ReleaseBuffer_ASync(ID3D11Buffer *&object, int async);
int D3D11_ReleaseVertexShader_ASync(ID3D11VertexShader *&object, int async);
int D3D11_ReleasePixelShader_ASync(ID3D11PixelShader *&object, int async);
HRESULT D3D11Device_CreateBuffer_ASync(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                       ID3D11Buffer **out, int async);
HRESULT D3D11Device_CreateTexture2D_ASync(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                          ID3D11Texture2D **out, int async);
HRESULT D3D11Device_CreateShaderResourceView_ASync(ID3D11Resource *resource,
                                                   const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                                   ID3D11ShaderResourceView **out, int async);
HRESULT D3D11Device_CreateRenderTargetView_ASync(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                                 ID3D11RenderTargetView **out, int async);
HRESULT D3D11Device_CreateDepthStencilView_ASync(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                                 ID3D11DepthStencilView **out, int async);
HRESULT D3D11Device_CreateVertexShader_ASync(const void *code, size_t length, ID3D11VertexShader **out, int async);
HRESULT D3D11Device_CreateGeometryShader_ASync(const void *code, size_t length, ID3D11GeometryShader **out, int async);
HRESULT D3D11Device_CreatePixelShader_ASync(const void *code, size_t length, ID3D11PixelShader **out, int async);
int D3D11_ChooseMultisampleParams_ASync(int format, int *sampleCount, int *quality, int strict, int async);
int D3D11DeviceContext_UpdateSubresource_ASync(ID3D11Resource *resource, uint32_t subresource, const D3D11_BOX *box,
                                               const void *data, uint32_t rowPitch, uint32_t depthPitch, int async);
int D3D11DeviceContext_ClearRenderTargetView_ASync(ID3D11RenderTargetView *view, const float colour[4], int async);
int D3D11DeviceContext_ClearDepthStencilView_ASync(ID3D11DepthStencilView *view, uint32_t flags, float depth,
                                                   uint8_t stencil, int async);
