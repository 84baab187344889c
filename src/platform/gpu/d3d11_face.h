// The GPU core's Direct3D 11-shaped face: the device, its immediate context,
// the swap chain, resources, views, shaders, input layouts and state objects
// the Direct3D 11 back end calls, with the same result codes and reference
// counts, carried out on OpenGL 3.3 core.
//
// Conventions of the core:
// - Shaders are GLSL 3.30 text without a #version line, handed in where byte
//   code would go. Vertex inputs are named after their semantic and index
//   (POSITION0, COLOR0, TEXCOORD1, ...). Uniform blocks named vs_cbN and ps_cbN
//   read the constant buffer of vertex or pixel slot N; a sampler uniform whose
//   name ends in a number N reads shader-resource slot N with sampler slot N.
// - Pixel centres are those of Direct3D 11. Every texture is stored with its
//   first row first, so render targets are drawn upside down in OpenGL terms:
//   the face flips y (and maps depth 0..1 onto -1..1) after the last vertex
//   stage, and the present flips back. Callers never see it.
// - There is one adapter; the deferred context does not exist.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformWindow;

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);

// Feature levels.
constexpr int D3D_FEATURE_LEVEL_9_1 = 0x9100;
constexpr int D3D_FEATURE_LEVEL_9_2 = 0x9200;
constexpr int D3D_FEATURE_LEVEL_9_3 = 0x9300;
constexpr int D3D_FEATURE_LEVEL_10_0 = 0xa000;
constexpr int D3D_FEATURE_LEVEL_10_1 = 0xa100;
constexpr int D3D_FEATURE_LEVEL_11_0 = 0xb000;
constexpr int D3D_FEATURE_LEVEL_11_1 = 0xb100;

constexpr int D3D_DRIVER_TYPE_UNKNOWN = 0;
constexpr int D3D_DRIVER_TYPE_WARP = 5;
constexpr uint32_t D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
constexpr uint32_t D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
constexpr uint32_t D3D11_SDK_VERSION = 7;

// Formats (the DXGI_FORMAT numbers).
constexpr int DXGI_FORMAT_UNKNOWN = 0;
constexpr int DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
constexpr int DXGI_FORMAT_R32G32B32_FLOAT = 6;
constexpr int DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
constexpr int DXGI_FORMAT_R16G16B16A16_UNORM = 11;
constexpr int DXGI_FORMAT_R32G32_FLOAT = 16;
constexpr int DXGI_FORMAT_R10G10B10A2_UNORM = 24;
constexpr int DXGI_FORMAT_R8G8B8A8_UNORM = 28;
constexpr int DXGI_FORMAT_R8G8B8A8_UINT = 30;
constexpr int DXGI_FORMAT_R16G16_FLOAT = 34;
constexpr int DXGI_FORMAT_R16G16_UNORM = 35;
constexpr int DXGI_FORMAT_D32_FLOAT = 40;
constexpr int DXGI_FORMAT_R32_FLOAT = 41;
constexpr int DXGI_FORMAT_R32_UINT = 42;
constexpr int DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
constexpr int DXGI_FORMAT_R8G8_UNORM = 49;
constexpr int DXGI_FORMAT_R16_FLOAT = 54;
constexpr int DXGI_FORMAT_D16_UNORM = 55;
constexpr int DXGI_FORMAT_R16_UNORM = 56;
constexpr int DXGI_FORMAT_R16_UINT = 57;
constexpr int DXGI_FORMAT_R8_UNORM = 61;
constexpr int DXGI_FORMAT_B5G6R5_UNORM = 85;
constexpr int DXGI_FORMAT_B5G5R5A1_UNORM = 86;
constexpr int DXGI_FORMAT_B8G8R8A8_UNORM = 87;
constexpr int DXGI_FORMAT_B8G8R8X8_UNORM = 88;
constexpr int DXGI_FORMAT_B4G4R4A4_UNORM = 115;
// Block-compressed formats: made only where OpenGL has S3TC (BC1-BC3) or
// BPTC (BC7); sampled, never drawn to.
constexpr int DXGI_FORMAT_BC1_UNORM = 71;
constexpr int DXGI_FORMAT_BC2_UNORM = 74;
constexpr int DXGI_FORMAT_BC3_UNORM = 77;
constexpr int DXGI_FORMAT_BC7_UNORM = 98;
constexpr int DXGI_FORMAT_BC7_UNORM_SRGB = 99;

// Resource usage, binding and access.
constexpr int D3D11_USAGE_DEFAULT = 0;
constexpr int D3D11_USAGE_IMMUTABLE = 1;
constexpr int D3D11_USAGE_DYNAMIC = 2;
constexpr int D3D11_USAGE_STAGING = 3;
constexpr uint32_t D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr uint32_t D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr uint32_t D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr uint32_t D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr uint32_t D3D11_BIND_RENDER_TARGET = 0x20;
constexpr uint32_t D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr uint32_t D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr uint32_t D3D11_CPU_ACCESS_READ = 0x20000;
constexpr int D3D11_MAP_READ = 1;
constexpr int D3D11_MAP_WRITE = 2;
constexpr int D3D11_MAP_READ_WRITE = 3;
constexpr int D3D11_MAP_WRITE_DISCARD = 4;
constexpr int D3D11_MAP_WRITE_NO_OVERWRITE = 5;
constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
constexpr uint32_t D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
constexpr uint32_t D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
constexpr uint32_t D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
constexpr uint32_t D3D11_CLEAR_DEPTH = 0x1;
constexpr uint32_t D3D11_CLEAR_STENCIL = 0x2;

constexpr int D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1;
constexpr int D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2;
constexpr int D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3;
constexpr int D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
constexpr int D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

// View dimensions.
constexpr int D3D11_DIMENSION_TEXTURE2D = 4;
constexpr int D3D11_DIMENSION_TEXTURE2DARRAY = 5;
constexpr int D3D11_DIMENSION_TEXTURE2DMS = 6;
constexpr int D3D11_DIMENSION_TEXTURE3D = 8;
constexpr int D3D11_DIMENSION_TEXTURECUBE = 9;
// A 2D texture of six square slices sampled by direction (ArraySize 6).
constexpr uint32_t D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;

// State enumerations.
constexpr int D3D11_FILTER_MIN_MAG_MIP_POINT = 0x00;
constexpr int D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15;
constexpr int D3D11_FILTER_ANISOTROPIC = 0x55;
constexpr int D3D11_TEXTURE_ADDRESS_WRAP = 1;
constexpr int D3D11_TEXTURE_ADDRESS_MIRROR = 2;
constexpr int D3D11_TEXTURE_ADDRESS_CLAMP = 3;
constexpr int D3D11_TEXTURE_ADDRESS_BORDER = 4;
constexpr int D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5;
constexpr int D3D11_COMPARISON_NEVER = 1;
constexpr int D3D11_COMPARISON_LESS = 2;
constexpr int D3D11_COMPARISON_EQUAL = 3;
constexpr int D3D11_COMPARISON_LESS_EQUAL = 4;
constexpr int D3D11_COMPARISON_GREATER = 5;
constexpr int D3D11_COMPARISON_NOT_EQUAL = 6;
constexpr int D3D11_COMPARISON_GREATER_EQUAL = 7;
constexpr int D3D11_COMPARISON_ALWAYS = 8;
constexpr int D3D11_FILL_WIREFRAME = 2;
constexpr int D3D11_FILL_SOLID = 3;
constexpr int D3D11_CULL_NONE = 1;
constexpr int D3D11_CULL_FRONT = 2;
constexpr int D3D11_CULL_BACK = 3;
constexpr int D3D11_DEPTH_WRITE_MASK_ZERO = 0;
constexpr int D3D11_DEPTH_WRITE_MASK_ALL = 1;
constexpr int D3D11_STENCIL_OP_KEEP = 1;
constexpr int D3D11_STENCIL_OP_ZERO = 2;
constexpr int D3D11_STENCIL_OP_REPLACE = 3;
constexpr int D3D11_STENCIL_OP_INCR_SAT = 4;
constexpr int D3D11_STENCIL_OP_DECR_SAT = 5;
constexpr int D3D11_STENCIL_OP_INVERT = 6;
constexpr int D3D11_STENCIL_OP_INCR = 7;
constexpr int D3D11_STENCIL_OP_DECR = 8;
constexpr int D3D11_BLEND_ZERO = 1;
constexpr int D3D11_BLEND_ONE = 2;
constexpr int D3D11_BLEND_SRC_COLOR = 3;
constexpr int D3D11_BLEND_INV_SRC_COLOR = 4;
constexpr int D3D11_BLEND_SRC_ALPHA = 5;
constexpr int D3D11_BLEND_INV_SRC_ALPHA = 6;
constexpr int D3D11_BLEND_DEST_ALPHA = 7;
constexpr int D3D11_BLEND_INV_DEST_ALPHA = 8;
constexpr int D3D11_BLEND_DEST_COLOR = 9;
constexpr int D3D11_BLEND_INV_DEST_COLOR = 10;
constexpr int D3D11_BLEND_SRC_ALPHA_SAT = 11;
constexpr int D3D11_BLEND_BLEND_FACTOR = 14;
constexpr int D3D11_BLEND_INV_BLEND_FACTOR = 15;
constexpr int D3D11_BLEND_OP_ADD = 1;
constexpr int D3D11_BLEND_OP_SUBTRACT = 2;
constexpr int D3D11_BLEND_OP_REV_SUBTRACT = 3;
constexpr int D3D11_BLEND_OP_MIN = 4;
constexpr int D3D11_BLEND_OP_MAX = 5;
constexpr uint32_t DXGI_MWA_NO_WINDOW_CHANGES = 0x1;
constexpr uint32_t DXGI_MWA_NO_ALT_ENTER = 0x2;
constexpr int DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2;

struct DXGI_SAMPLE_DESC {
    uint32_t Count = 1;
    uint32_t Quality = 0;
};

struct D3D11_BUFFER_DESC {
    uint32_t ByteWidth = 0;
    int Usage = D3D11_USAGE_DEFAULT;
    uint32_t BindFlags = 0;
    uint32_t CPUAccessFlags = 0;
    uint32_t MiscFlags = 0;
    uint32_t StructureByteStride = 0;
};

struct D3D11_TEXTURE2D_DESC {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t MipLevels = 0;
    uint32_t ArraySize = 0;
    int Format = DXGI_FORMAT_UNKNOWN;
    DXGI_SAMPLE_DESC SampleDesc;
    int Usage = D3D11_USAGE_DEFAULT;
    uint32_t BindFlags = 0;
    uint32_t CPUAccessFlags = 0;
    uint32_t MiscFlags = 0;
};

struct D3D11_TEXTURE3D_DESC {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Depth = 0;
    uint32_t MipLevels = 0;
    int Format = DXGI_FORMAT_UNKNOWN;
    int Usage = D3D11_USAGE_DEFAULT;
    uint32_t BindFlags = 0;
    uint32_t CPUAccessFlags = 0;
    uint32_t MiscFlags = 0;
};

struct D3D11_SUBRESOURCE_DATA {
    const void *pSysMem = nullptr;
    uint32_t SysMemPitch = 0;
    uint32_t SysMemSlicePitch = 0;
};

struct D3D11_MAPPED_SUBRESOURCE {
    void *pData = nullptr;
    uint32_t RowPitch = 0;
    uint32_t DepthPitch = 0;
};

struct D3D11_BOX {
    uint32_t left, top, front, right, bottom, back;
};

// One view description for the three view kinds: the format (UNKNOWN takes
// the resource's), the dimension, and the mip slice or first mip and count.
struct D3D11_VIEW_DESC {
    int Format = DXGI_FORMAT_UNKNOWN;
    int ViewDimension = D3D11_DIMENSION_TEXTURE2D;
    uint32_t MipSlice = 0;        // render-target and depth views
    uint32_t FirstArraySlice = 0; // render-target views: the cube face drawn into
    uint32_t MostDetailedMip = 0; // shader-resource views
    uint32_t MipLevels = 0xFFFFFFFFu;
};
using D3D11_SHADER_RESOURCE_VIEW_DESC = D3D11_VIEW_DESC;
using D3D11_RENDER_TARGET_VIEW_DESC = D3D11_VIEW_DESC;
using D3D11_DEPTH_STENCIL_VIEW_DESC = D3D11_VIEW_DESC;

struct D3D11_INPUT_ELEMENT_DESC {
    const char *SemanticName = nullptr;
    uint32_t SemanticIndex = 0;
    int Format = DXGI_FORMAT_UNKNOWN;
    uint32_t InputSlot = 0;
    uint32_t AlignedByteOffset = 0;
    int InputSlotClass = 0;
    uint32_t InstanceDataStepRate = 0;
};

struct D3D11_SAMPLER_DESC {
    int Filter = 0;
    int AddressU = 0;
    int AddressV = 0;
    int AddressW = 0;
    float MipLODBias = 0;
    uint32_t MaxAnisotropy = 0;
    int ComparisonFunc = 0;
    float BorderColor[4] = {};
    float MinLOD = 0;
    float MaxLOD = 0;
};

struct D3D11_RASTERIZER_DESC {
    int FillMode = D3D11_FILL_SOLID;
    int CullMode = D3D11_CULL_BACK;
    int32_t FrontCounterClockwise = 0;
    int32_t DepthBias = 0;
    float DepthBiasClamp = 0;
    float SlopeScaledDepthBias = 0;
    int32_t DepthClipEnable = 1;
    int32_t ScissorEnable = 0;
    int32_t MultisampleEnable = 0;
    int32_t AntialiasedLineEnable = 0;
};

struct D3D11_DEPTH_STENCILOP_DESC {
    int StencilFailOp = D3D11_STENCIL_OP_KEEP;
    int StencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
    int StencilPassOp = D3D11_STENCIL_OP_KEEP;
    int StencilFunc = D3D11_COMPARISON_ALWAYS;
};

struct D3D11_DEPTH_STENCIL_DESC {
    int32_t DepthEnable = 1;
    int DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    int DepthFunc = D3D11_COMPARISON_LESS;
    int32_t StencilEnable = 0;
    uint8_t StencilReadMask = 0xFF;
    uint8_t StencilWriteMask = 0xFF;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct D3D11_RENDER_TARGET_BLEND_DESC {
    int32_t BlendEnable = 0;
    int SrcBlend = D3D11_BLEND_ONE;
    int DestBlend = D3D11_BLEND_ZERO;
    int BlendOp = D3D11_BLEND_OP_ADD;
    int SrcBlendAlpha = D3D11_BLEND_ONE;
    int DestBlendAlpha = D3D11_BLEND_ZERO;
    int BlendOpAlpha = D3D11_BLEND_OP_ADD;
    uint8_t RenderTargetWriteMask = 0xF;
};

struct D3D11_BLEND_DESC {
    int32_t AlphaToCoverageEnable = 0;
    int32_t IndependentBlendEnable = 0;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_VIEWPORT {
    float TopLeftX = 0;
    float TopLeftY = 0;
    float Width = 0;
    float Height = 0;
    float MinDepth = 0;
    float MaxDepth = 0;
};

struct FaceRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct DXGI_ADAPTER_DESC {
    char16_t Description[128] = {};
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
    uint32_t SubSysId = 0;
    uint32_t Revision = 0;
    size_t DedicatedVideoMemory = 0;
    size_t DedicatedSystemMemory = 0;
    size_t SharedSystemMemory = 0;
    uint32_t AdapterLuidLow = 0;
    int32_t AdapterLuidHigh = 0;
};

struct DXGI_OUTPUT_DESC {
    char16_t DeviceName[32] = {};
    FaceRect DesktopCoordinates;
    int32_t AttachedToDesktop = 0;
    int Rotation = 0;
    void *Monitor = nullptr; // the display index + 1
};

struct DXGI_MODE_DESC {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshNumerator = 0;
    uint32_t RefreshDenominator = 0;
    int Format = DXGI_FORMAT_UNKNOWN;
    int ScanlineOrdering = 0;
    int Scaling = 0;
};

struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    uint32_t BufferUsage = 0;
    uint32_t BufferCount = 0;
    PlatformWindow *OutputWindow = nullptr;
    int32_t Windowed = 1;
    int SwapEffect = 0;
    uint32_t Flags = 0;
};

struct DXGI_SWAP_CHAIN_DESC1 {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int Format = DXGI_FORMAT_UNKNOWN;
    int32_t Stereo = 0;
    DXGI_SAMPLE_DESC SampleDesc;
    uint32_t BufferUsage = 0;
    uint32_t BufferCount = 0;
    int Scaling = 0;
    int SwapEffect = 0;
    int AlphaMode = 0;
    uint32_t Flags = 0;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
    uint32_t RefreshNumerator = 0;
    uint32_t RefreshDenominator = 0;
    int ScanlineOrdering = 0;
    int Scaling = 0;
    int32_t Windowed = 1;
};

// The kinds of object the face makes; the face counts the live ones of each.
enum class GpuObjectKind {
    Buffer,
    Texture2D,
    Texture3D,
    ShaderResourceView,
    RenderTargetView,
    DepthStencilView,
    InputLayout,
    VertexShader,
    GeometryShader,
    PixelShader,
    BlendState,
    DepthStencilState,
    RasterizerState,
    SamplerState,
    Device,
    DeviceContext,
    SwapChain,
    Factory,
    Adapter,
    Output,
    DxgiDevice,
    Count
};

// Interfaces a query can ask for. One object serves every version of its family.
enum class GpuInterface {
    DXGIFactory,
    DXGIFactory1,
    DXGIFactory2,
    DXGIFactory6,
    DXGIAdapter,
    DXGIAdapter1,
    DXGIAdapter2,
    DXGIAdapter3,
    DXGIAdapter4,
    DXGIDevice1,
    D3D11Texture2D,
};

// Reference counting as the originals: made with one reference, deleted
// (with its OpenGL objects) by the last Release.
class GpuObject {
public:
    explicit GpuObject(GpuObjectKind kind);
    GpuObject(const GpuObject &) = delete;
    GpuObject &operator=(const GpuObject &) = delete;
    uint32_t AddRef();
    uint32_t Release();
    GpuObjectKind Kind() const { return kind_; }

protected:
    virtual ~GpuObject();

private:
    GpuObjectKind kind_;
    uint32_t references_ = 1;
};

class ID3D11Resource : public GpuObject {
public:
    using GpuObject::GpuObject;
};
class ID3D11Buffer : public ID3D11Resource {
public:
    using ID3D11Resource::ID3D11Resource;
};
class ID3D11Texture3D : public ID3D11Resource {
public:
    using ID3D11Resource::ID3D11Resource;
};
#define GPU_FACE_PLAIN_OBJECT(name)                                                                                    \
    class name : public GpuObject {                                                                                    \
    public:                                                                                                            \
        using GpuObject::GpuObject;                                                                                    \
    };
GPU_FACE_PLAIN_OBJECT(ID3D11InputLayout)
GPU_FACE_PLAIN_OBJECT(ID3D11VertexShader)
GPU_FACE_PLAIN_OBJECT(ID3D11GeometryShader)
GPU_FACE_PLAIN_OBJECT(ID3D11PixelShader)
GPU_FACE_PLAIN_OBJECT(ID3D11BlendState)
GPU_FACE_PLAIN_OBJECT(ID3D11DepthStencilState)
GPU_FACE_PLAIN_OBJECT(ID3D11RasterizerState)
GPU_FACE_PLAIN_OBJECT(ID3D11SamplerState)
#undef GPU_FACE_PLAIN_OBJECT
class ID3D11ClassLinkage;
class ID3D11DeviceContext;
class IDXGIOutput;
class IDXGISwapChain;
using IDXGISwapChain1 = IDXGISwapChain;

class ID3D11Texture2D : public ID3D11Resource {
public:
    using ID3D11Resource::ID3D11Resource;
    void GetDesc(D3D11_TEXTURE2D_DESC *desc) const;
};

class ID3D11View : public GpuObject {
public:
    using GpuObject::GpuObject;
    // Adds a reference to the resource.
    void GetResource(ID3D11Resource **resource) const;
    void GetDesc(D3D11_VIEW_DESC *desc) const;
};
class ID3D11ShaderResourceView : public ID3D11View {
public:
    using ID3D11View::ID3D11View;
};
class ID3D11RenderTargetView : public ID3D11View {
public:
    using ID3D11View::ID3D11View;
};
class ID3D11DepthStencilView : public ID3D11View {
public:
    using ID3D11View::ID3D11View;
};

class ID3D11Device : public GpuObject {
public:
    using GpuObject::GpuObject;
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial, ID3D11Buffer **out);
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                            ID3D11Texture2D **out);
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                            ID3D11Texture3D **out);
    HRESULT CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                     ID3D11ShaderResourceView **out);
    HRESULT CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                   ID3D11RenderTargetView **out);
    HRESULT CreateDepthStencilView(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                   ID3D11DepthStencilView **out);
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count, const void *code, size_t length,
                              ID3D11InputLayout **out);
    HRESULT CreateVertexShader(const void *code, size_t length, ID3D11ClassLinkage *linkage, ID3D11VertexShader **out);
    HRESULT CreateGeometryShader(const void *code, size_t length, ID3D11ClassLinkage *linkage,
                                 ID3D11GeometryShader **out);
    HRESULT CreatePixelShader(const void *code, size_t length, ID3D11ClassLinkage *linkage, ID3D11PixelShader **out);
    HRESULT CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out);
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **out);
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out);
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out);
    HRESULT CheckFormatSupport(int format, uint32_t *support);
    HRESULT CheckMultisampleQualityLevels(int format, uint32_t sampleCount, uint32_t *levels);
    HRESULT CreateDeferredContext(uint32_t flags, ID3D11DeviceContext **out);
    HRESULT QueryInterface(GpuInterface which, void **out);
    int GetFeatureLevel() const;
};

class ID3D11DeviceContext : public GpuObject {
public:
    using GpuObject::GpuObject;
    void VSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers);
    void PSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers);
    void VSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views);
    void GSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views);
    void PSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views);
    void PSSetSamplers(uint32_t first, uint32_t count, ID3D11SamplerState *const *samplers);
    void VSSetShader(ID3D11VertexShader *shader, void *instances, uint32_t count);
    void GSSetShader(ID3D11GeometryShader *shader, void *instances, uint32_t count);
    void PSSetShader(ID3D11PixelShader *shader, void *instances, uint32_t count);
    // The hull, domain and compute stages do not exist; clearing them is all there is.
    void HSSetShader(void *shader, void *instances, uint32_t count);
    void DSSetShader(void *shader, void *instances, uint32_t count);
    void CSSetShader(void *shader, void *instances, uint32_t count);
    void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex);
    void Draw(uint32_t vertexCount, uint32_t firstVertex);
    HRESULT Map(ID3D11Resource *resource, uint32_t subresource, int mapType, uint32_t flags,
                D3D11_MAPPED_SUBRESOURCE *mapped);
    void Unmap(ID3D11Resource *resource, uint32_t subresource);
    void IASetInputLayout(ID3D11InputLayout *layout);
    void IASetVertexBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers, const uint32_t *strides,
                            const uint32_t *offsets);
    void IASetIndexBuffer(ID3D11Buffer *buffer, int format, uint32_t offset);
    void IASetPrimitiveTopology(int topology);
    void OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView *const *views, ID3D11DepthStencilView *depth);
    void OMSetBlendState(ID3D11BlendState *state, const float factor[4], uint32_t sampleMask);
    void OMSetDepthStencilState(ID3D11DepthStencilState *state, uint32_t stencilRef);
    void RSSetState(ID3D11RasterizerState *state);
    void RSSetViewports(uint32_t count, const D3D11_VIEWPORT *viewports);
    void CopyResource(ID3D11Resource *destination, ID3D11Resource *source);
    void UpdateSubresource(ID3D11Resource *resource, uint32_t subresource, const D3D11_BOX *box, const void *data,
                           uint32_t rowPitch, uint32_t depthPitch);
    void ClearRenderTargetView(ID3D11RenderTargetView *view, const float colour[4]);
    void ClearDepthStencilView(ID3D11DepthStencilView *view, uint32_t flags, float depth, uint8_t stencil);
    void ResolveSubresource(ID3D11Resource *destination, uint32_t destinationSub, ID3D11Resource *source,
                            uint32_t sourceSub, int format);
    void ClearState();
    void Flush();
};

class IDXGIOutput : public GpuObject {
public:
    explicit IDXGIOutput(int display);
    HRESULT GetDesc(DXGI_OUTPUT_DESC *desc);
    HRESULT WaitForVBlank();
    int display;
};

class IDXGIAdapter : public GpuObject {
public:
    IDXGIAdapter();
    HRESULT GetDesc(DXGI_ADAPTER_DESC *desc);
    HRESULT EnumOutputs(uint32_t index, IDXGIOutput **out);
    HRESULT QueryInterface(GpuInterface which, void **out);
};
using IDXGIAdapter1 = IDXGIAdapter;
using IDXGIAdapter2 = IDXGIAdapter;
using IDXGIAdapter3 = IDXGIAdapter;
using IDXGIAdapter4 = IDXGIAdapter;

class IDXGIDevice1 : public GpuObject {
public:
    IDXGIDevice1();
    HRESULT SetMaximumFrameLatency(uint32_t frames);
    uint32_t maximumFrameLatency = 3;
};

class IDXGISwapChain : public GpuObject {
public:
    using GpuObject::GpuObject;
    HRESULT Present(uint32_t syncInterval, uint32_t flags);
    HRESULT GetBuffer(uint32_t index, GpuInterface which, void **out);
    HRESULT SetFullscreenState(int32_t fullscreen, IDXGIOutput *output);
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC *desc);
    HRESULT ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, int format, uint32_t flags);
    HRESULT GetContainingOutput(IDXGIOutput **out);
};

class IDXGIFactory : public GpuObject {
public:
    IDXGIFactory();
    HRESULT EnumAdapters(uint32_t index, IDXGIAdapter **out);
    HRESULT EnumAdapterByGpuPreference(uint32_t index, int preference, GpuInterface which, void **out);
    HRESULT CreateSwapChain(GpuObject *device, DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **out);
    HRESULT CreateSwapChainForHwnd(GpuObject *device, PlatformWindow *window, const DXGI_SWAP_CHAIN_DESC1 *desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullscreen, IDXGIOutput *restrictTo,
                                   IDXGISwapChain1 **out);
    HRESULT MakeWindowAssociation(PlatformWindow *window, uint32_t flags);
    HRESULT QueryInterface(GpuInterface which, void **out);
};
using IDXGIFactory1 = IDXGIFactory;
using IDXGIFactory2 = IDXGIFactory;
using IDXGIFactory6 = IDXGIFactory;

// The library entry points, found by name through GetGpuCoreEntry.
using CreateDXGIFactoryFunction = HRESULT (*)(GpuInterface which, void **out);
using CreateDXGIFactory2Function = HRESULT (*)(uint32_t flags, GpuInterface which, void **out);
using D3D11CreateDeviceFunction = HRESULT (*)(IDXGIAdapter *adapter, int driverType, void *software, uint32_t flags,
                                              const int *levels, uint32_t levelCount, uint32_t sdkVersion,
                                              ID3D11Device **device, int *level, ID3D11DeviceContext **context);

// Opening the core makes an OpenGL 3.3 core context on the window (or, with
// null, on a hidden window of the core's own) and loads OpenGL. Counted: the
// last close ends the context. 0, or -1 with GpuCoreError.
int OpenGpuCore(PlatformWindow *window);
void CloseGpuCore();
bool IsGpuCoreOpen();
const char *GpuCoreError();
// Opens the core on the window for a moment and copies the OpenGL renderer's
// name (GL_RENDERER) into name, cut to size - 1 bytes. 0, or -1 without a
// context (GpuCoreError tells why).
int ReadGpuRendererName(PlatformWindow *window, char *name, int size);
// "CreateDXGIFactory", "CreateDXGIFactory1", "CreateDXGIFactory2" or
// "D3D11CreateDevice"; null for any other name or while the core is closed.
void *GetGpuCoreEntry(const char *name);
// Where the core writes compile and link logs and creation failures; null: nowhere.
void SetGpuCoreLogSink(void (*sink)(const char *text));
// The live objects of a kind the face made (a test hook).
int GpuLiveObjectCount(GpuObjectKind kind);
// The byte offset of a uniform-block member in the program the face links for
// these shaders, or -1 (a test hook for the constant-buffer layouts).
int GpuUniformOffset(GpuObject *vertexShader, GpuObject *pixelShader, const char *name);
// Presents the source rectangle of the back buffer (null: all of it) into
// the destination rectangle of the window's client area (null: all of it).
HRESULT GpuPresentRegion(IDXGISwapChain *chain, const FaceRect *source, const FaceRect *destination,
                         uint32_t syncInterval);
// Fills rectangles of the window's client area (top-left origin) with an
// 0x00RRGGBB colour at once, on the shown image and on the one the next
// present draws over, as a painter on the window would.
HRESULT GpuFillWindowRects(IDXGISwapChain *chain, const FaceRect *rects, uint32_t count, uint32_t colour);
// Copies a rectangle of one texture's subresource to the same place in
// another's, on the GPU without scaling; false when either cannot be bound
// as a colour target (then nothing is copied).
bool GpuCopyTextureRect(ID3D11Texture2D *destination, uint32_t destinationSub, ID3D11Texture2D *source,
                        uint32_t sourceSub, const FaceRect &rect);
// The context's limits.
int GpuMaxTextureSize();
int GpuMaxRenderTargets();
// Bytes per 4 x 4 block of a block-compressed format (BC1 8; BC2, BC3 and
// BC7 16), 0 for any other format.
int GpuBlockBytes(int format);
// True for a block format the context makes (S3TC for BC1-BC3, BPTC for BC7)
// and the face reports as a texture format.
bool GpuHasBlockFormat(int format);
// Test hooks that make the face report less than the context can: a format's
// support bits ANDed with a mask (0: not supported at all), and a ceiling on
// the feature level of devices made afterwards. Reset lifts both.
void NarrowGpuFormatSupport(int format, uint32_t mask);
void SetGpuFeatureLevelCeiling(int level);
void ResetGpuFaceNarrowing();
