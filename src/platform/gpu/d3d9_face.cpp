#include "platform/gpu/d3d9_face.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "platform/gpu/block_textures.h"

namespace {

GpuD3D9Narrowing narrowing;
int lostCallsLeft = 0;
bool notReset = false;

struct FormatPair {
    int d3d9;
    int dxgi;
    int bytes;
};

constexpr FormatPair kFormatPairs[] = {
    {D3DFMT_A8R8G8B8, DXGI_FORMAT_B8G8R8A8_UNORM, 4},
    {D3DFMT_X8R8G8B8, DXGI_FORMAT_B8G8R8X8_UNORM, 4},
    {D3DFMT_A8B8G8R8, DXGI_FORMAT_R8G8B8A8_UNORM, 4},
    {D3DFMT_R5G6B5, DXGI_FORMAT_B5G6R5_UNORM, 2},
    {D3DFMT_A1R5G5B5, DXGI_FORMAT_B5G5R5A1_UNORM, 2},
    {D3DFMT_X1R5G5B5, DXGI_FORMAT_B5G5R5A1_UNORM, 2},
    {D3DFMT_A4R4G4B4, DXGI_FORMAT_B4G4R4A4_UNORM, 2},
    {D3DFMT_A2B10G10R10, DXGI_FORMAT_R10G10B10A2_UNORM, 4},
    {D3DFMT_G16R16, DXGI_FORMAT_R16G16_UNORM, 4},
    {D3DFMT_A16B16G16R16, DXGI_FORMAT_R16G16B16A16_UNORM, 8},
    {D3DFMT_L8, DXGI_FORMAT_R8_UNORM, 1},
    {D3DFMT_R16F, DXGI_FORMAT_R16_FLOAT, 2},
    {D3DFMT_G16R16F, DXGI_FORMAT_R16G16_FLOAT, 4},
    {D3DFMT_A16B16G16R16F, DXGI_FORMAT_R16G16B16A16_FLOAT, 8},
    {D3DFMT_R32F, DXGI_FORMAT_R32_FLOAT, 4},
    {D3DFMT_G32R32F, DXGI_FORMAT_R32G32_FLOAT, 8},
    {D3DFMT_A32B32G32R32F, DXGI_FORMAT_R32G32B32A32_FLOAT, 16},
    {D3DFMT_D16, DXGI_FORMAT_D16_UNORM, 2},
    {D3DFMT_D24S8, DXGI_FORMAT_D24_UNORM_S8_UINT, 4},
    {D3DFMT_D24X8, DXGI_FORMAT_D24_UNORM_S8_UINT, 4},
    {D3DFMT_D32F_LOCKABLE, DXGI_FORMAT_D32_FLOAT, 4},
    // Block formats (no bytes per pixel), where the context makes them.
    {D3DFMT_DXT1, DXGI_FORMAT_BC1_UNORM, 0},
    {D3DFMT_DXT3, DXGI_FORMAT_BC2_UNORM, 0},
    {D3DFMT_DXT5, DXGI_FORMAT_BC3_UNORM, 0},
};

const FormatPair *FindPair(int format) {
    if (narrowing.enabled &&
        ((narrowing.noA4R4G4B4 && format == D3DFMT_A4R4G4B4) || (narrowing.noDxt1 && format == D3DFMT_DXT1))) {
        return nullptr;
    }
    for (const FormatPair &pair : kFormatPairs) {
        if (pair.d3d9 == format) {
            return pair.bytes != 0 || GpuHasBlockFormat(pair.dxgi) ? &pair : nullptr;
        }
    }
    return nullptr;
}

bool IsBlockPair(const FormatPair *pair) {
    return pair->bytes == 0;
}

bool IsDepthFormat(int format) {
    return format == D3DFMT_D16 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D32F_LOCKABLE;
}

bool IsVideoFormat(int format) {
    return format == D3DFMT_YUY2 || format == D3DFMT_UYVY || format == D3DFMT_YV12;
}

// The sample counts the face offers for render targets.
int MaxSamples() {
    int samples = 8;
    if (narrowing.enabled) {
        samples = std::min(samples, narrowing.maxSamples);
    }
    return samples;
}

class DeviceImpl;

// A surface: its own CPU memory (system-memory pool, lock buffer) and, in
// the other pools, a texture level of the Direct3D 11 face.
struct SurfaceImpl final : IDirect3DSurface9 {
    SurfaceImpl() : IDirect3DSurface9(GpuObjectKind::Texture2D) {}
    ~SurfaceImpl() override;
    DeviceImpl *device = nullptr;
    D3DSURFACE_DESC desc;
    int bytes = 4;
    int blockBytes = 0;                 // of a block format: its bytes per 4 x 4 block (bytes is then 0)
    ID3D11Texture2D *texture = nullptr; // null in system memory
    uint32_t level = 0;
    uint32_t face = 0;        // the cube face a level belongs to (0 for 2D textures)
    uint32_t chainLevels = 1; // levels of the texture, for the subresource of a cube face
    bool ownsTexture = false;
    GpuObject *parent = nullptr; // the texture a level belongs to (not counted)
    ID3D11RenderTargetView *target = nullptr;
    ID3D11DepthStencilView *depth = nullptr;
    std::vector<uint8_t> memory;
    bool locked = false;
    bool lockReadOnly = false;
    uint32_t Pitch() const {
        return blockBytes != 0 ? BlockRowBytes(blockBytes, desc.Width) : desc.Width * static_cast<uint32_t>(bytes);
    }
    // Where pixel (x, y) starts in the CPU copy (in a block format, its block).
    size_t Offset(int32_t x, int32_t y) const {
        return blockBytes != 0 ? BlockOffset(blockBytes, Pitch(), x, y)
                               : static_cast<size_t>(y) * Pitch() + static_cast<size_t>(x) * bytes;
    }
    // The CPU copy's size: a YV12 surface adds its two chroma planes.
    size_t MemoryBytes() const {
        if (blockBytes != 0) {
            return BlockImageBytes(blockBytes, desc.Width, desc.Height);
        }
        const size_t rows = static_cast<size_t>(Pitch()) * desc.Height;
        return desc.Format == D3DFMT_YV12 ? rows + 2 * static_cast<size_t>(Pitch() / 2) * (desc.Height / 2) : rows;
    }
    uint32_t Subresource() const { return level + face * chainLevels; }
};

struct TextureImpl final : IDirect3DTexture9 {
    TextureImpl() : IDirect3DTexture9(GpuObjectKind::Texture2D) {}
    ~TextureImpl() override;
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *view = nullptr; // of a cube face: the view of the whole cube
    std::vector<SurfaceImpl *> levels;
    bool cubeFace = false;
};

struct CubeTextureImpl final : IDirect3DCubeTexture9 {
    CubeTextureImpl() : IDirect3DCubeTexture9(GpuObjectKind::Texture2D) {}
    ~CubeTextureImpl() override {
        for (TextureImpl *&face : faces) {
            if (face != nullptr) {
                face->Release();
                face = nullptr;
            }
        }
    }
    TextureImpl *Face(int face) const { return face >= 0 && face < 6 ? faces[face] : nullptr; }
    TextureImpl *faces[6] = {};
};

struct VolumeImpl final : IDirect3DVolumeTexture9 {
    VolumeImpl() : IDirect3DVolumeTexture9(GpuObjectKind::Texture3D) {}
    ~VolumeImpl() override {
        if (view != nullptr) {
            view->Release();
        }
        if (texture != nullptr) {
            texture->Release();
        }
    }
    int pool = D3DPOOL_DEFAULT;
    int format = D3DFMT_X8R8G8B8;
    uint32_t width = 0, height = 0, depth = 0;
    ID3D11Texture3D *texture = nullptr; // null in system memory
    ID3D11ShaderResourceView *view = nullptr;
    std::vector<uint8_t> memory;
    bool locked = false;
};

struct BufferImpl final : IDirect3DBuffer9 {
    BufferImpl() : IDirect3DBuffer9(GpuObjectKind::Buffer) {}
    std::vector<uint8_t> memory;
    int indexFormat = 0; // 0 for a vertex buffer
    bool locked = false;
};

struct DeclarationImpl final : IDirect3DVertexDeclaration9 {
    DeclarationImpl() : IDirect3DVertexDeclaration9(GpuObjectKind::InputLayout) {}
    std::vector<D3DVERTEXELEMENT9> elements;
};

struct VertexShaderImpl final : IDirect3DVertexShader9 {
    VertexShaderImpl() : IDirect3DVertexShader9(GpuObjectKind::VertexShader) {}
    ~VertexShaderImpl() override {
        if (shader != nullptr) {
            shader->Release();
        }
    }
    std::string source;
    ID3D11VertexShader *shader = nullptr;
};

struct PixelShaderImpl final : IDirect3DPixelShader9 {
    PixelShaderImpl() : IDirect3DPixelShader9(GpuObjectKind::PixelShader) {}
    ~PixelShaderImpl() override {
        if (shader != nullptr) {
            shader->Release();
        }
    }
    ID3D11PixelShader *shader = nullptr;
};

template <typename T> void ReleaseObject(T *&object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

struct SwapChainImpl final : IDirect3DSwapChain9 {
    SwapChainImpl() : IDirect3DSwapChain9(GpuObjectKind::SwapChain) {}
    // The chain lives inside its device: the device holds its first reference.
    IDirect3DDevice9 *device = nullptr;
};

class DeviceImpl final : public IDirect3DDevice9Ex {
public:
    DeviceImpl() : IDirect3DDevice9Ex(GpuObjectKind::Device) {}
    ~DeviceImpl() override;
    bool Start(D3DPRESENT_PARAMETERS *parameters);
    bool MakeBackBuffers();
    void DropBackBuffers();
    bool ReadBack(SurfaceImpl *surface, std::vector<uint8_t> *out);
    void Upload(SurfaceImpl *surface, const FaceRect *rect);
    bool Draw(int type, uint32_t count, const void *vertices, uint32_t stride);
    ID3D11VertexShader *FixedVertexShader(uint32_t inputs);
    // The enabled lights the fixed-function lighting uses, in index order.
    std::vector<const D3DLIGHT9 *> ActiveLights() const;
    bool Lit(uint32_t inputs) const;
    void FillLightBlock(uint32_t inputs);
    ID3D11PixelShader *FixedPixelShader(uint32_t inputs);
    ID3D11InputLayout *Layout(const std::vector<D3DVERTEXELEMENT9> &elements, uint32_t inputs);
    void ApplyStates();

    ID3D11Device *d3d = nullptr;
    ID3D11DeviceContext *context = nullptr;
    IDXGIFactory *factory = nullptr;
    IDXGISwapChain *chain = nullptr;
    D3DPRESENT_PARAMETERS parameters;
    SurfaceImpl *backBuffer = nullptr;
    SurfaceImpl *autoDepth = nullptr;
    SurfaceImpl *targets[4] = {};
    SurfaceImpl *depthSurface = nullptr;
    TextureImpl *stageTextures[kD3D9Samplers] = {};
    uint32_t renderStates[kD3D9RenderStateCount] = {};
    uint32_t samplerStates[kD3D9Samplers][kD3D9SamplerStateCount] = {};
    uint32_t stageStates[kD3D9Stages][kD3D9StageStateCount] = {};
    D3DVIEWPORT9 viewport;
    FaceRect scissor;
    D3DMATRIX world{}, view{}, projection{};
    D3DMATRIX textureTransforms[kD3D9Stages]{};
    uint32_t fvf = 0;
    DeclarationImpl *declaration = nullptr;
    VertexShaderImpl *vertexShader = nullptr;
    PixelShaderImpl *pixelShader = nullptr;
    float vsConstants[256][4] = {};
    float psConstants[256][4] = {};
    int32_t vsIntegers[16][4] = {};
    int32_t psIntegers[16][4] = {};
    int32_t vsBooleans[16] = {};
    BufferImpl *stream = nullptr;
    uint32_t streamOffset = 0;
    uint32_t streamStride = 0;
    BufferImpl *indices = nullptr;
    D3DMATERIAL9 material{};
    std::map<uint32_t, std::pair<D3DLIGHT9, bool>> lights;
    int32_t psBooleans[16] = {};
    ID3D11Buffer *vsBuffer = nullptr;
    ID3D11Buffer *psBuffer = nullptr;
    ID3D11Buffer *faceBuffer = nullptr;  // fixed-function and half-pixel constants
    ID3D11Buffer *lightBuffer = nullptr; // fixed-function lights, material and texture transforms
    bool fixedReadsLightBlock = false;   // the last fixed vertex shader reads lightBuffer
    std::vector<float> lightBlock;       // what lightBuffer holds
    ID3D11Buffer *vertexBuffer = nullptr;
    uint32_t vertexBufferSize = 0;
    bool inScene = false;
    uint32_t frameLatency = 3;
    SwapChainImpl swapChain;
    std::map<std::string, ID3D11VertexShader *> fixedVs;
    std::map<std::string, ID3D11PixelShader *> fixedPs;
    std::map<std::string, ID3D11InputLayout *> layouts;
    std::map<std::string, GpuObject *> stateObjects;
};

DeviceImpl *liveDevice9 = nullptr;

// The face's own constant block: viewport, texture factor, alpha test (a
// vec4 each) and three matrices, padded to a whole 256 bytes.
constexpr size_t kFaceFloats = 64;

// The fixed-function block (vs_cb2): 8 texture matrices, the material
// (diffuse, ambient, specular, emissive), global ambient with the specular
// power in w, then 8 lights of 6 vec4 each, padded to a whole 256 bytes.
constexpr int kMaxLights = 8;
constexpr size_t kLightFloats = 384;
constexpr size_t kLightsStart = 8 * 16 + 5 * 4;

SurfaceImpl::~SurfaceImpl() {
    ReleaseObject(target);
    ReleaseObject(depth);
    if (ownsTexture) {
        ReleaseObject(texture);
    }
}

TextureImpl::~TextureImpl() {
    for (SurfaceImpl *level : levels) {
        level->parent = nullptr;
        level->Release();
    }
    ReleaseObject(view);
    ReleaseObject(texture);
}

DeviceImpl::~DeviceImpl() {
    for (auto &entry : fixedVs) {
        entry.second->Release();
    }
    for (auto &entry : fixedPs) {
        entry.second->Release();
    }
    for (auto &entry : layouts) {
        entry.second->Release();
    }
    for (auto &entry : stateObjects) {
        entry.second->Release();
    }
    for (TextureImpl *&texture : stageTextures) {
        ReleaseObject(texture);
    }
    for (SurfaceImpl *&target : targets) {
        ReleaseObject(target);
    }
    ReleaseObject(depthSurface);
    ReleaseObject(stream);
    ReleaseObject(indices);
    ReleaseObject(declaration);
    ReleaseObject(vertexShader);
    ReleaseObject(pixelShader);
    DropBackBuffers();
    ReleaseObject(vsBuffer);
    ReleaseObject(psBuffer);
    ReleaseObject(faceBuffer);
    ReleaseObject(lightBuffer);
    ReleaseObject(vertexBuffer);
    if (context != nullptr) {
        context->ClearState();
    }
    ReleaseObject(chain);
    ReleaseObject(context);
    ReleaseObject(d3d);
    ReleaseObject(factory);
    liveDevice9 = nullptr;
}

ID3D11Buffer *MakeConstantBuffer(ID3D11Device *d3d, uint32_t size) {
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = size;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    ID3D11Buffer *buffer = nullptr;
    return d3d->CreateBuffer(&desc, nullptr, &buffer) == S_OK ? buffer : nullptr;
}

SurfaceImpl *NewSurface(DeviceImpl *device, uint32_t width, uint32_t height, int format, int pool, uint32_t usage,
                        int bytes) {
    auto *surface = new SurfaceImpl;
    surface->device = device;
    surface->desc.Format = format;
    surface->desc.Pool = pool;
    surface->desc.Usage = usage;
    surface->desc.Width = width;
    surface->desc.Height = height;
    surface->bytes = bytes;
    surface->blockBytes = GpuBlockBytes(D3D9BlockFormatToDxgi(format));
    return surface;
}

// Makes the surface's own texture with views for its usage.
bool GiveTexture(ID3D11Device *d3d, SurfaceImpl *surface, int dxgi) {
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = surface->desc.Width;
    desc.Height = surface->desc.Height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = dxgi;
    if (surface->desc.Usage & D3DUSAGE_DEPTHSTENCIL) {
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    } else {
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    }
    if (d3d->CreateTexture2D(&desc, nullptr, &surface->texture) != S_OK) {
        return false;
    }
    surface->ownsTexture = true;
    if (surface->desc.Usage & D3DUSAGE_DEPTHSTENCIL) {
        return d3d->CreateDepthStencilView(surface->texture, nullptr, &surface->depth) == S_OK;
    }
    return d3d->CreateRenderTargetView(surface->texture, nullptr, &surface->target) == S_OK;
}

bool DeviceImpl::MakeBackBuffers() {
    const FormatPair *pair =
        FindPair(parameters.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : parameters.BackBufferFormat);
    if (pair == nullptr || IsDepthFormat(pair->d3d9)) {
        return false;
    }
    if (parameters.hDeviceWindow != nullptr) {
        DXGI_SWAP_CHAIN_DESC1 desc;
        desc.Width = parameters.BackBufferWidth;
        desc.Height = parameters.BackBufferHeight;
        desc.Format = pair->dxgi;
        desc.BufferCount = std::max<uint32_t>(1, parameters.BackBufferCount);
        if (factory->CreateSwapChainForHwnd(d3d, parameters.hDeviceWindow, &desc, nullptr, nullptr, &chain) != S_OK) {
            return false;
        }
        D3D11_TEXTURE2D_DESC textureDesc;
        void *buffer = nullptr;
        if (chain->GetBuffer(0, GpuInterface::D3D11Texture2D, &buffer) != S_OK) {
            return false;
        }
        auto *texture = static_cast<ID3D11Texture2D *>(buffer);
        texture->GetDesc(&textureDesc);
        parameters.BackBufferWidth = textureDesc.Width;
        parameters.BackBufferHeight = textureDesc.Height;
        backBuffer = NewSurface(this, textureDesc.Width, textureDesc.Height, pair->d3d9, D3DPOOL_DEFAULT,
                                D3DUSAGE_RENDERTARGET, pair->bytes);
        backBuffer->texture = texture;
        backBuffer->ownsTexture = true;
        if (d3d->CreateRenderTargetView(texture, nullptr, &backBuffer->target) != S_OK) {
            return false;
        }
    } else {
        // No window: an off-screen back buffer of the asked size.
        backBuffer = NewSurface(this, std::max<uint32_t>(1, parameters.BackBufferWidth),
                                std::max<uint32_t>(1, parameters.BackBufferHeight), pair->d3d9, D3DPOOL_DEFAULT,
                                D3DUSAGE_RENDERTARGET, pair->bytes);
        if (!GiveTexture(d3d, backBuffer, pair->dxgi)) {
            return false;
        }
        parameters.BackBufferWidth = backBuffer->desc.Width;
        parameters.BackBufferHeight = backBuffer->desc.Height;
    }
    if (parameters.BackBufferFormat == D3DFMT_UNKNOWN) {
        parameters.BackBufferFormat = pair->d3d9;
    }
    if (parameters.EnableAutoDepthStencil) {
        const FormatPair *depthPair = FindPair(parameters.AutoDepthStencilFormat);
        if (depthPair == nullptr || !IsDepthFormat(depthPair->d3d9)) {
            return false;
        }
        autoDepth = NewSurface(this, backBuffer->desc.Width, backBuffer->desc.Height, depthPair->d3d9, D3DPOOL_DEFAULT,
                               D3DUSAGE_DEPTHSTENCIL, depthPair->bytes);
        if (!GiveTexture(d3d, autoDepth, depthPair->dxgi)) {
            return false;
        }
        depthSurface = autoDepth;
        autoDepth->AddRef();
    }
    targets[0] = backBuffer;
    backBuffer->AddRef();
    viewport = {0, 0, backBuffer->desc.Width, backBuffer->desc.Height, 0, 1};
    scissor = {0, 0, static_cast<int32_t>(backBuffer->desc.Width), static_cast<int32_t>(backBuffer->desc.Height)};
    return true;
}

void DeviceImpl::DropBackBuffers() {
    for (SurfaceImpl *&target : targets) {
        ReleaseObject(target);
    }
    ReleaseObject(depthSurface);
    ReleaseObject(backBuffer);
    ReleaseObject(autoDepth);
    if (context != nullptr) {
        context->OMSetRenderTargets(0, nullptr, nullptr);
    }
    ReleaseObject(chain);
}

void SetDefaultStates(DeviceImpl *device) {
    std::fill(std::begin(device->renderStates), std::end(device->renderStates), 0u);
    uint32_t *rs = device->renderStates;
    rs[D3DRS_ZENABLE] = device->parameters.EnableAutoDepthStencil ? 1 : 0;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_SRCBLEND] = D3D11_BLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3D11_BLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3D11_COMPARISON_LESS_EQUAL;
    rs[D3DRS_ALPHAFUNC] = D3D11_COMPARISON_ALWAYS;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3D11_BLEND_OP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3D11_BLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3D11_BLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3D11_BLEND_OP_ADD;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    for (int s = 0; s < kD3D9Samplers; ++s) {
        uint32_t *sampler = device->samplerStates[s];
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (int s = 0; s < kD3D9Stages; ++s) {
        uint32_t *stage = device->stageStates[s];
        stage[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        stage[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        stage[D3DTSS_COLORARG1] = stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_COLORARG2] = stage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        stage[D3DTSS_TEXCOORDINDEX] = static_cast<uint32_t>(s);
        stage[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1;
    }
    device->world = device->view = device->projection = identity;
    for (D3DMATRIX &matrix : device->textureTransforms) {
        matrix = identity;
    }
}

bool DeviceImpl::Start(D3DPRESENT_PARAMETERS *asked) {
    auto create = reinterpret_cast<D3D11CreateDeviceFunction>(GetGpuCoreEntry("D3D11CreateDevice"));
    auto makeFactory = reinterpret_cast<CreateDXGIFactoryFunction>(GetGpuCoreEntry("CreateDXGIFactory1"));
    if (create == nullptr || makeFactory == nullptr) {
        return false;
    }
    void *made = nullptr;
    if (makeFactory(GpuInterface::DXGIFactory1, &made) != S_OK) {
        return false;
    }
    factory = static_cast<IDXGIFactory *>(made);
    const int levels[] = {D3D_FEATURE_LEVEL_11_0};
    int level = 0;
    IDXGIAdapter *adapter = nullptr;
    if (factory->EnumAdapters(0, &adapter) != S_OK) {
        return false;
    }
    const HRESULT made11 =
        create(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 1, D3D11_SDK_VERSION, &d3d, &level, &context);
    adapter->Release();
    if (made11 != S_OK) {
        return false;
    }
    parameters = *asked;
    vsBuffer = MakeConstantBuffer(d3d, sizeof(vsConstants));
    psBuffer = MakeConstantBuffer(d3d, sizeof(psConstants));
    faceBuffer = MakeConstantBuffer(d3d, kFaceFloats * sizeof(float));
    lightBuffer = MakeConstantBuffer(d3d, kLightFloats * sizeof(float));
    if (vsBuffer == nullptr || psBuffer == nullptr || faceBuffer == nullptr || lightBuffer == nullptr ||
        !MakeBackBuffers()) {
        return false;
    }
    *asked = parameters;
    SetDefaultStates(this);
    return true;
}

SurfaceImpl *Surface(IDirect3DSurface9 *surface) {
    return static_cast<SurfaceImpl *>(surface);
}

// Reads a GPU surface back through a staging copy; system memory is copied as is.
bool DeviceImpl::ReadBack(SurfaceImpl *surface, std::vector<uint8_t> *out) {
    const size_t size = surface->MemoryBytes();
    if (surface->texture == nullptr) {
        *out = surface->memory;
        out->resize(size);
        return true;
    }
    if (surface->blockBytes != 0) {
        // Block textures are never drawn to: the CPU copy, where one is kept, is what they hold.
        if (surface->memory.size() != size) {
            return false;
        }
        if (out != &surface->memory) {
            *out = surface->memory;
        }
        return true;
    }
    D3D11_TEXTURE2D_DESC desc;
    surface->texture->GetDesc(&desc);
    const uint32_t width = std::max(1u, desc.Width >> surface->level);
    const uint32_t height = std::max(1u, desc.Height >> surface->level);
    D3D11_TEXTURE2D_DESC staging = desc;
    staging.Width = width;
    staging.Height = height;
    staging.MipLevels = 1;
    staging.ArraySize = 1;
    staging.MiscFlags = 0;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.BindFlags = 0;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D *copy = nullptr;
    if (d3d->CreateTexture2D(&staging, nullptr, &copy) != S_OK) {
        return false;
    }
    if (surface->Subresource() == 0 && desc.MipLevels <= 1 && desc.ArraySize <= 1) {
        context->CopyResource(copy, surface->texture);
    } else {
        // A level or a cube face: read it from a staging copy of the whole texture.
        D3D11_TEXTURE2D_DESC whole = desc;
        whole.Usage = D3D11_USAGE_STAGING;
        whole.BindFlags = 0;
        whole.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D *all = nullptr;
        if (d3d->CreateTexture2D(&whole, nullptr, &all) != S_OK) {
            copy->Release();
            return false;
        }
        context->CopyResource(all, surface->texture);
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (context->Map(all, surface->Subresource(), D3D11_MAP_READ, 0, &mapped) != S_OK) {
            all->Release();
            copy->Release();
            return false;
        }
        out->resize(size);
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(out->data() + y * surface->Pitch(), static_cast<uint8_t *>(mapped.pData) + y * mapped.RowPitch,
                        surface->Pitch());
        }
        context->Unmap(all, surface->Subresource());
        all->Release();
        copy->Release();
        return true;
    }
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
        copy->Release();
        return false;
    }
    out->resize(size);
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(out->data() + y * surface->Pitch(), static_cast<uint8_t *>(mapped.pData) + y * mapped.RowPitch,
                    surface->Pitch());
    }
    context->Unmap(copy, 0);
    copy->Release();
    return true;
}

void DeviceImpl::Upload(SurfaceImpl *surface, const FaceRect *rect) {
    if (surface->texture == nullptr) {
        return;
    }
    D3D11_BOX box{0, 0, 0, surface->desc.Width, surface->desc.Height, 1};
    if (rect != nullptr) {
        box = {static_cast<uint32_t>(rect->left),  static_cast<uint32_t>(rect->top),    0,
               static_cast<uint32_t>(rect->right), static_cast<uint32_t>(rect->bottom), 1};
    }
    const uint8_t *start =
        surface->memory.data() + surface->Offset(static_cast<int32_t>(box.left), static_cast<int32_t>(box.top));
    context->UpdateSubresource(surface->texture, surface->Subresource(), &box, start, surface->Pitch(), 0);
}

// The floats of texture-coordinate set `set` (D3DFVF_TEXCOORDSIZEn bits).
uint32_t TexCoordSize(uint32_t inputs, uint32_t set) {
    static constexpr uint32_t kSizes[4] = {2, 3, 4, 1};
    return kSizes[(inputs >> (16 + 2 * set)) & 3];
}

// One light's diffuse, specular and ambient at a view-space point: range and
// attenuation for point and spot lights, the cone between phi and theta with
// its falloff, specular from the half vector towards the camera.
const char *kFixedLighting = R"(struct FaceLight {
    vec4 position;    // view space, w: range squared
    vec4 direction;   // view space, w: falloff
    vec4 diffuse;     // w: cos(phi / 2)
    vec4 specular;    // w: 1 / (cos(theta / 2) - cos(phi / 2))
    vec4 ambient;
    vec4 attenuation; // 0, 1, 2
};
layout(std140) uniform vs_cb2 {
    mat4 textureMatrix[8];
    vec4 materialDiffuse;
    vec4 materialAmbient;
    vec4 materialSpecular;
    vec4 materialEmissive;
    vec4 globalAmbient; // w: specular power
    FaceLight faceLights[8];
};
void AddLight(int index, int kind, vec3 position, vec3 normal, bool specularOn, inout vec3 diffuse,
              inout vec3 specular, inout vec3 ambient) {
    FaceLight light = faceLights[index];
    vec3 toLight;
    float attenuation = 1.0;
    if (kind == 3) {
        toLight = -normalize(light.direction.xyz);
    } else {
        vec3 offset = light.position.xyz - position;
        float distanceSquared = dot(offset, offset);
        if (distanceSquared > light.position.w) {
            return;
        }
        float d = sqrt(distanceSquared);
        toLight = offset / max(d, 1e-6);
        attenuation = 1.0 / max(light.attenuation.x + light.attenuation.y * d + light.attenuation.z * d * d, 1e-6);
        if (kind == 2) {
            float rho = dot(-toLight, normalize(light.direction.xyz));
            if (rho <= light.diffuse.w) {
                return;
            }
            attenuation *= pow(clamp((rho - light.diffuse.w) * light.specular.w, 0.0, 1.0), light.direction.w);
        }
    }
    ambient += light.ambient.rgb * attenuation;
    float lambert = max(dot(normal, toLight), 0.0);
    diffuse += light.diffuse.rgb * lambert * attenuation;
    if (specularOn && lambert > 0.0) {
        vec3 halfway = normalize(toLight - normalize(position));
        specular += light.specular.rgb * pow(max(dot(normal, halfway), 0.0), globalAmbient.w) * attenuation;
    }
}
)";

std::vector<const D3DLIGHT9 *> DeviceImpl::ActiveLights() const {
    std::vector<const D3DLIGHT9 *> active;
    for (const auto &entry : lights) {
        const D3DLIGHT9 &light = entry.second.first;
        if (entry.second.second && light.Type >= D3DLIGHT_POINT && light.Type <= D3DLIGHT_DIRECTIONAL) {
            active.push_back(&light);
            if (active.size() == kMaxLights) {
                break;
            }
        }
    }
    return active;
}

bool DeviceImpl::Lit(uint32_t inputs) const {
    return renderStates[D3DRS_LIGHTING] != 0 && (inputs & D3DFVF_XYZRHW) == 0 && (inputs & D3DFVF_XYZ) != 0 &&
           (inputs & D3DFVF_NORMAL) != 0;
}

// A material colour source as GLSL: a vertex colour the vertex has, else the material's.
std::string MaterialSource(uint32_t source, uint32_t inputs, const char *material) {
    if (source == D3DMCS_COLOR1 && (inputs & D3DFVF_DIFFUSE)) {
        return "COLOR0";
    }
    if (source == D3DMCS_COLOR2 && (inputs & D3DFVF_SPECULAR)) {
        return "COLOR1";
    }
    return material;
}

// Fixed-function vertex shader for the inputs and the states: pre-transformed
// positions go from screen to clip space, others through world, view and
// projection; lit vertices get their colours from the lights, and stages
// with a texture transform their coordinates through it. The face block
// holds the viewport (x, y, w, h), then the three matrices. The text is its
// own cache key: it names the inputs, the kinds of the enabled lights and the
// switches, while colours, positions and matrices stay in the blocks.
ID3D11VertexShader *DeviceImpl::FixedVertexShader(uint32_t inputs) {
    const uint32_t texCount = (inputs >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    const bool lit = Lit(inputs);
    bool transforms = false;
    for (int s = 0; s < kD3D9Stages && stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++s) {
        transforms = transforms || stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE;
    }
    std::string text = "layout(std140) uniform vs_cb1 { vec4 viewport; vec4 vs_tfactor; vec4 vs_alphaTest; mat4 world; "
                       "mat4 view; mat4 projection; };\n";
    fixedReadsLightBlock = lit || transforms;
    if (fixedReadsLightBlock) {
        text += kFixedLighting;
    }
    text += (inputs & D3DFVF_XYZRHW) ? "in vec4 POSITIONT0;\n" : "in vec3 POSITION0;\n";
    text += lit ? "in vec3 NORMAL0;\n" : "";
    text += (inputs & D3DFVF_DIFFUSE) ? "in vec4 COLOR0;\n" : "";
    text += (inputs & D3DFVF_SPECULAR) ? "in vec4 COLOR1;\n" : "";
    text += "out vec4 diffuse;\nout vec4 specular;\n";
    static const char *kVectors[5] = {"", "float", "vec2", "vec3", "vec4"};
    static const char *kFills[5] = {"", ", 1.0, 0.0, 0.0", ", 1.0, 0.0", ", 1.0", ""};
    for (uint32_t t = 0; t < texCount; ++t) {
        const std::string n = std::to_string(t);
        text += std::string("in ") + kVectors[TexCoordSize(inputs, t)] + " TEXCOORD" + n + ";\nout vec2 uv" + n + ";\n";
    }
    std::string transformed;
    for (int s = 0; s < kD3D9Stages && stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++s) {
        const uint32_t coords = stageStates[s][D3DTSS_TEXCOORDINDEX] & 0xF;
        if (stageStates[s][D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE && coords < texCount) {
            const std::string n = std::to_string(s);
            const uint32_t size = TexCoordSize(inputs, coords);
            // Missing components read as (u, 1, 0, 0), (u, v, 1, 0) and (u, v, w, 1).
            text += "out vec4 tuv" + n + ";\n";
            transformed += "  tuv" + n + " = vec4(TEXCOORD" + std::to_string(coords) + kFills[size] +
                           ") * textureMatrix[" + n + "];\n";
        }
    }
    text += "void main() {\n";
    if (inputs & D3DFVF_XYZRHW) {
        text += "  vec2 ndc = vec2((POSITIONT0.x - viewport.x) / viewport.z * 2.0 - 1.0,\n"
                "                  1.0 - (POSITIONT0.y - viewport.y) / viewport.w * 2.0);\n"
                "  float w = POSITIONT0.w != 0.0 ? 1.0 / POSITIONT0.w : 1.0;\n"
                "  gl_Position = vec4(ndc * w, POSITIONT0.z * w, w);\n";
    } else {
        text += "  gl_Position = vec4(POSITION0, 1.0) * world * view * projection;\n";
    }
    if (lit) {
        const bool specularOn = renderStates[D3DRS_SPECULARENABLE] != 0;
        text +=
            "  vec3 position = (vec4(POSITION0, 1.0) * world * view).xyz;\n"
            "  vec3 normal = normalize((vec4(NORMAL0, 0.0) * world * view).xyz);\n"
            "  vec3 lightDiffuse = vec3(0.0);\n  vec3 lightSpecular = vec3(0.0);\n  vec3 lightAmbient = vec3(0.0);\n";
        const std::vector<const D3DLIGHT9 *> active = ActiveLights();
        for (size_t i = 0; i < active.size(); ++i) {
            text += "  AddLight(" + std::to_string(i) + ", " + std::to_string(active[i]->Type) +
                    ", position, normal, " + (specularOn ? "true" : "false") +
                    ", lightDiffuse, lightSpecular, lightAmbient);\n";
        }
        const std::string diffuseColour =
            MaterialSource(renderStates[D3DRS_DIFFUSEMATERIALSOURCE], inputs, "materialDiffuse");
        text += "  diffuse = vec4(clamp(" + diffuseColour +
                ".rgb * lightDiffuse + materialAmbient.rgb * (globalAmbient.rgb + lightAmbient) + "
                "materialEmissive.rgb, 0.0, 1.0), " +
                diffuseColour + ".a);\n";
        if (specularOn) {
            text += "  specular = vec4(clamp(" +
                    MaterialSource(renderStates[D3DRS_SPECULARMATERIALSOURCE], inputs, "materialSpecular") +
                    ".rgb * lightSpecular, 0.0, 1.0), 0.0);\n";
        } else {
            text += "  specular = vec4(0.0);\n";
        }
    } else {
        text += (inputs & D3DFVF_DIFFUSE) ? "  diffuse = COLOR0;\n" : "  diffuse = vec4(1.0);\n";
        text += (inputs & D3DFVF_SPECULAR) ? "  specular = COLOR1;\n" : "  specular = vec4(0.0);\n";
    }
    for (uint32_t t = 0; t < texCount; ++t) {
        const std::string n = std::to_string(t);
        const uint32_t size = TexCoordSize(inputs, t);
        text += "  uv" + n + " = " + (size == 1 ? "vec2(TEXCOORD" + n + ", 0.0)" : "TEXCOORD" + n + ".xy") + ";\n";
    }
    text += transformed;
    // Whole-coordinate pixel centres: half a pixel right and down.
    text += "  gl_Position.xy += vec2(1.0, -1.0) * gl_Position.w / viewport.zw;\n}\n";
    auto found = fixedVs.find(text);
    if (found != fixedVs.end()) {
        return found->second;
    }
    ID3D11VertexShader *shader = nullptr;
    if (d3d->CreateVertexShader(text.data(), text.size(), nullptr, &shader) != S_OK) {
        return nullptr;
    }
    fixedVs[text] = shader;
    return shader;
}

std::string StageArgument(uint32_t arg, int stage, bool alpha) {
    std::string value;
    switch (arg & 0xF) {
    case D3DTA_DIFFUSE:
        value = "diffuse";
        break;
    case D3DTA_CURRENT:
        value = stage == 0 ? "diffuse" : "current";
        break;
    case D3DTA_TEXTURE:
        value = "texel" + std::to_string(stage);
        break;
    case D3DTA_TFACTOR:
        value = "tfactor";
        break;
    case D3DTA_SPECULAR:
        value = "specular";
        break;
    case D3DTA_TEMP:
        value = "temp";
        break;
    default:
        value = "vec4(1.0)";
        break;
    }
    if (arg & D3DTA_COMPLEMENT) {
        value = "(vec4(1.0) - " + value + ")";
    }
    if ((arg & D3DTA_ALPHAREPLICATE) || alpha) {
        value = "(" + value + ").aaaa";
    }
    return value;
}

// The operation's result; the blend operations weigh the arguments by an
// alpha of the stage's inputs.
std::string StageOperation(uint32_t op, const std::string &a, const std::string &b, int stage) {
    auto blend = [&](const std::string &alpha) { return "mix(" + b + ", " + a + ", (" + alpha + ").a)"; };
    switch (op) {
    case D3DTOP_BLENDDIFFUSEALPHA:
        return blend("diffuse");
    case D3DTOP_BLENDTEXTUREALPHA:
        return blend("texel" + std::to_string(stage));
    case D3DTOP_BLENDFACTORALPHA:
        return blend("tfactor");
    case D3DTOP_BLENDCURRENTALPHA:
        return blend(stage == 0 ? "diffuse" : "current");
    case D3DTOP_BLENDTEXTUREALPHAPM:
        return "(" + a + " + " + b + " * (1.0 - texel" + std::to_string(stage) + ".a))";
    case D3DTOP_SELECTARG1:
        return a;
    case D3DTOP_SELECTARG2:
        return b;
    case D3DTOP_MODULATE2X:
        return "(" + a + " * " + b + " * 2.0)";
    case D3DTOP_MODULATE4X:
        return "(" + a + " * " + b + " * 4.0)";
    case D3DTOP_ADD:
        return "(" + a + " + " + b + ")";
    case D3DTOP_ADDSIGNED:
        return "(" + a + " + " + b + " - vec4(0.5))";
    case D3DTOP_SUBTRACT:
        return "(" + a + " - " + b + ")";
    default:
        return "(" + a + " * " + b + ")";
    }
}

// The program of the texture stages; the text is its own cache key.
ID3D11PixelShader *DeviceImpl::FixedPixelShader(uint32_t inputs) {
    const uint32_t texCount = (inputs >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    std::string text = "layout(std140) uniform ps_cb1 { vec4 ps_viewport; vec4 tfactor; vec4 alphaTest; };\n"
                       "in vec4 diffuse;\nin vec4 specular;\nout vec4 target;\n";
    std::string body = "  vec4 current = diffuse;\n";
    // The temporary register exists only in programs that name it.
    for (int s = 0; s < kD3D9Stages && stageStates[s][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++s) {
        const uint32_t *stage = stageStates[s];
        const bool temp = stage[D3DTSS_RESULTARG] == D3DTA_TEMP || (stage[D3DTSS_COLORARG1] & 0xF) == D3DTA_TEMP ||
                          (stage[D3DTSS_COLORARG2] & 0xF) == D3DTA_TEMP ||
                          (stage[D3DTSS_ALPHAARG1] & 0xF) == D3DTA_TEMP ||
                          (stage[D3DTSS_ALPHAARG2] & 0xF) == D3DTA_TEMP;
        if (temp) {
            body += "  vec4 temp = vec4(0.0);\n";
            break;
        }
    }
    for (int s = 0; s < kD3D9Stages; ++s) {
        const uint32_t *stage = stageStates[s];
        if (stage[D3DTSS_COLOROP] == D3DTOP_DISABLE) {
            break;
        }
        const std::string n = std::to_string(s);
        const uint32_t coords = stage[D3DTSS_TEXCOORDINDEX] & 0xF;
        const uint32_t transform = stage[D3DTSS_TEXTURETRANSFORMFLAGS];
        if (stageTextures[s] != nullptr && coords < texCount && transform != D3DTTFF_DISABLE) {
            // Coordinates through the stage's matrix; projected ones divided by their last used component.
            const uint32_t count = std::clamp<uint32_t>(transform & 0xFF, 1, 4);
            std::string uv = count == 1 ? "vec2(tuv" + n + ".x, 0.0)" : "tuv" + n + ".xy";
            if ((transform & D3DTTFF_PROJECTED) && count > 1) {
                uv = "(" + uv + " / tuv" + n + "[" + std::to_string(count - 1) + "])";
            }
            text += "uniform sampler2D texture" + n + ";\nin vec4 tuv" + n + ";\n";
            body += "  vec4 texel" + n + " = texture(texture" + n + ", " + uv + ");\n";
        } else if (stageTextures[s] != nullptr && coords < texCount) {
            text += "uniform sampler2D texture" + n + ";\nin vec2 uv" + std::to_string(coords) + ";\n";
            body += "  vec4 texel" + n + " = texture(texture" + n + ", uv" + std::to_string(coords) + ");\n";
        } else {
            body += "  vec4 texel" + n + " = vec4(1.0);\n";
        }
        const std::string colour =
            StageOperation(stage[D3DTSS_COLOROP], StageArgument(stage[D3DTSS_COLORARG1], s, false),
                           StageArgument(stage[D3DTSS_COLORARG2], s, false), s);
        const uint32_t alphaOp = stage[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ? D3DTOP_SELECTARG1 : stage[D3DTSS_ALPHAOP];
        const std::string alpha = stage[D3DTSS_ALPHAOP] == D3DTOP_DISABLE
                                      ? "current"
                                      : StageOperation(alphaOp, StageArgument(stage[D3DTSS_ALPHAARG1], s, true),
                                                       StageArgument(stage[D3DTSS_ALPHAARG2], s, true), s);
        const char *result = stage[D3DTSS_RESULTARG] == D3DTA_TEMP ? "temp" : "current";
        body += std::string("  ") + result + " = clamp(vec4((" + colour + ").rgb, (" + alpha + ").a), 0.0, 1.0);\n";
    }
    // The specular colour goes on after the stages.
    if (renderStates[D3DRS_SPECULARENABLE] != 0) {
        body += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
    }
    // Alpha test: alphaTest.x is the function, alphaTest.y the reference.
    body += "  int f = int(alphaTest.x); float a = current.a; float r = alphaTest.y;\n"
            "  bool pass = f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) ||\n"
            "              (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n"
            "  if (!pass) discard;\n  target = current;\n";
    text += "void main() {\n" + body + "}\n";
    auto found = fixedPs.find(text);
    if (found != fixedPs.end()) {
        return found->second;
    }
    ID3D11PixelShader *shader = nullptr;
    if (d3d->CreatePixelShader(text.data(), text.size(), nullptr, &shader) != S_OK) {
        return nullptr;
    }
    fixedPs[text] = shader;
    return shader;
}

const char *UsageName(int usage) {
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
        return "POSITION";
    case D3DDECLUSAGE_POSITIONT:
        return "POSITIONT";
    case D3DDECLUSAGE_COLOR:
        return "COLOR";
    case D3DDECLUSAGE_TEXCOORD:
        return "TEXCOORD";
    case D3DDECLUSAGE_NORMAL:
        return "NORMAL";
    case D3DDECLUSAGE_TANGENT:
        return "TANGENT";
    case D3DDECLUSAGE_BLENDWEIGHT:
        return "BLENDWEIGHT";
    case D3DDECLUSAGE_BLENDINDICES:
        return "BLENDINDICES";
    default:
        return nullptr;
    }
}

int DeclFormat(int type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        return DXGI_FORMAT_R32_FLOAT;
    case D3DDECLTYPE_FLOAT2:
        return DXGI_FORMAT_R32G32_FLOAT;
    case D3DDECLTYPE_FLOAT3:
        return DXGI_FORMAT_R32G32B32_FLOAT;
    case D3DDECLTYPE_FLOAT4:
        return DXGI_FORMAT_R32G32B32A32_FLOAT;
    case D3DDECLTYPE_D3DCOLOR:
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    case D3DDECLTYPE_UBYTE4:
        return DXGI_FORMAT_R8G8B8A8_UINT;
    default:
        return DXGI_FORMAT_UNKNOWN;
    }
}

// The elements of an FVF, in its memory order.
std::vector<D3DVERTEXELEMENT9> FvfElements(uint32_t fvf) {
    std::vector<D3DVERTEXELEMENT9> elements;
    uint16_t offset = 0;
    if (fvf & D3DFVF_XYZRHW) {
        elements.push_back({0, offset, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0});
        offset += 16;
    } else if (fvf & D3DFVF_XYZ) {
        elements.push_back({0, offset, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
        offset += 12;
    }
    // A normal (0x10) and a specular colour (0x80) take their places in the
    // vertex even where no shader reads them.
    if (fvf & 0x10u) {
        elements.push_back({0, offset, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0});
        offset += 12;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        elements.push_back({0, offset, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0});
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        elements.push_back({0, offset, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1});
        offset += 4;
    }
    const uint32_t texCount = (fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    for (uint32_t t = 0; t < texCount; ++t) {
        const uint32_t size = TexCoordSize(fvf, t);
        const uint8_t type = static_cast<uint8_t>(D3DDECLTYPE_FLOAT1 + size - 1);
        elements.push_back({0, offset, type, 0, D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(t)});
        offset = static_cast<uint16_t>(offset + 4 * size);
    }
    return elements;
}

ID3D11InputLayout *DeviceImpl::Layout(const std::vector<D3DVERTEXELEMENT9> &elements, uint32_t) {
    std::string key;
    std::vector<D3D11_INPUT_ELEMENT_DESC> descs;
    for (const D3DVERTEXELEMENT9 &element : elements) {
        const char *name = UsageName(element.Usage);
        const int format = DeclFormat(element.Type);
        if (name == nullptr || format == DXGI_FORMAT_UNKNOWN || element.Stream != 0) {
            continue;
        }
        D3D11_INPUT_ELEMENT_DESC desc;
        desc.SemanticName = name;
        desc.SemanticIndex = element.UsageIndex;
        desc.Format = format;
        desc.AlignedByteOffset = element.Offset;
        descs.push_back(desc);
        key += std::string(name) + std::to_string(element.UsageIndex) + ":" + std::to_string(format) + "@" +
               std::to_string(element.Offset) + ";";
    }
    auto found = layouts.find(key);
    if (found != layouts.end()) {
        return found->second;
    }
    ID3D11InputLayout *layout = nullptr;
    if (descs.empty() || d3d->CreateInputLayout(descs.data(), static_cast<uint32_t>(descs.size()), key.data(),
                                                key.size(), &layout) != S_OK) {
        return nullptr;
    }
    layouts[key] = layout;
    return layout;
}

template <typename Desc, typename Object>
Object *CachedState(DeviceImpl *device, const char *kind, const Desc &desc,
                    HRESULT (ID3D11Device::*make)(const Desc *, Object **)) {
    std::string key(kind);
    key.append(reinterpret_cast<const char *>(&desc), sizeof(desc));
    auto found = device->stateObjects.find(key);
    if (found != device->stateObjects.end()) {
        return static_cast<Object *>(found->second);
    }
    Object *object = nullptr;
    if ((device->d3d->*make)(&desc, &object) != S_OK) {
        return nullptr;
    }
    device->stateObjects[key] = object;
    return object;
}

void Colour(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// Turns the stored render and sampler states into state objects of the other face.
void DeviceImpl::ApplyStates() {
    const uint32_t *rs = renderStates;
    D3D11_BLEND_DESC blend;
    D3D11_RENDER_TARGET_BLEND_DESC &b = blend.RenderTarget[0];
    b.BlendEnable = rs[D3DRS_ALPHABLENDENABLE] ? 1 : 0;
    b.SrcBlend = static_cast<int>(rs[D3DRS_SRCBLEND]);
    b.DestBlend = static_cast<int>(rs[D3DRS_DESTBLEND]);
    b.BlendOp = static_cast<int>(rs[D3DRS_BLENDOP]);
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    b.SrcBlendAlpha = static_cast<int>(separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND]);
    b.DestBlendAlpha = static_cast<int>(separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND]);
    b.BlendOpAlpha = static_cast<int>(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]);
    // Colour factors have no alpha form in the other face: their alpha twins stand in.
    auto alphaOf = [](int factor) {
        switch (factor) {
        case D3D11_BLEND_SRC_COLOR:
            return D3D11_BLEND_SRC_ALPHA;
        case D3D11_BLEND_INV_SRC_COLOR:
            return D3D11_BLEND_INV_SRC_ALPHA;
        case D3D11_BLEND_DEST_COLOR:
            return D3D11_BLEND_DEST_ALPHA;
        case D3D11_BLEND_INV_DEST_COLOR:
            return D3D11_BLEND_INV_DEST_ALPHA;
        default:
            return factor;
        }
    };
    b.SrcBlendAlpha = alphaOf(b.SrcBlendAlpha);
    b.DestBlendAlpha = alphaOf(b.DestBlendAlpha);
    b.RenderTargetWriteMask = static_cast<uint8_t>(rs[D3DRS_COLORWRITEENABLE] & 0xF);
    // The other face counts colour-write bits as R=1, G=2, B=4, A=8 as here.
    float factor[4];
    Colour(rs[D3DRS_BLENDFACTOR], factor);
    context->OMSetBlendState(CachedState(this, "blend", blend, &ID3D11Device::CreateBlendState), factor, 0xFFFFFFFFu);

    D3D11_DEPTH_STENCIL_DESC depth;
    depth.DepthEnable = rs[D3DRS_ZENABLE] != 0 && depthSurface != nullptr;
    depth.DepthWriteMask = rs[D3DRS_ZWRITEENABLE] ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = static_cast<int>(rs[D3DRS_ZFUNC]);
    context->OMSetDepthStencilState(CachedState(this, "depth", depth, &ID3D11Device::CreateDepthStencilState), 0);

    D3D11_RASTERIZER_DESC raster;
    raster.FillMode = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
    // Clockwise front faces in both; the other face's y runs down as here.
    raster.CullMode = rs[D3DRS_CULLMODE] == D3DCULL_NONE ? D3D11_CULL_NONE
                      : rs[D3DRS_CULLMODE] == D3DCULL_CW ? D3D11_CULL_FRONT
                                                         : D3D11_CULL_BACK;
    raster.ScissorEnable = rs[D3DRS_SCISSORTESTENABLE] ? 1 : 0;
    raster.DepthClipEnable = 1;
    context->RSSetState(CachedState(this, "raster", raster, &ID3D11Device::CreateRasterizerState));

    ID3D11ShaderResourceView *views[kD3D9Samplers] = {};
    ID3D11SamplerState *samplers[kD3D9Samplers] = {};
    for (int s = 0; s < kD3D9Samplers; ++s) {
        views[s] = stageTextures[s] != nullptr ? stageTextures[s]->view : nullptr;
        const uint32_t *ss = samplerStates[s];
        D3D11_SAMPLER_DESC sampler;
        const bool linear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR || ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        sampler.Filter = linear ? D3D11_FILTER_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_POINT;
        sampler.AddressU = static_cast<int>(ss[D3DSAMP_ADDRESSU]);
        sampler.AddressV = static_cast<int>(ss[D3DSAMP_ADDRESSV]);
        sampler.AddressW = static_cast<int>(ss[D3DSAMP_ADDRESSW]);
        sampler.MaxAnisotropy = ss[D3DSAMP_MAXANISOTROPY];
        sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
        Colour(ss[D3DSAMP_BORDERCOLOR], sampler.BorderColor);
        sampler.MaxLOD = ss[D3DSAMP_MIPFILTER] == D3DTEXF_NONE ? 0.0f : 1000.0f;
        samplers[s] = CachedState(this, "sampler", sampler, &ID3D11Device::CreateSamplerState);
    }
    context->PSSetShaderResources(0, kD3D9Samplers, views);
    context->PSSetSamplers(0, kD3D9Samplers, samplers);

    ID3D11RenderTargetView *views11[4] = {};
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i) {
        if (targets[i] != nullptr) {
            views11[i] = targets[i]->target;
            count = static_cast<uint32_t>(i + 1);
        }
    }
    context->OMSetRenderTargets(count, views11, depthSurface != nullptr ? depthSurface->depth : nullptr);
    D3D11_VIEWPORT vp;
    vp.TopLeftX = static_cast<float>(viewport.X);
    vp.TopLeftY = static_cast<float>(viewport.Y);
    vp.Width = static_cast<float>(viewport.Width);
    vp.Height = static_cast<float>(viewport.Height);
    vp.MinDepth = viewport.MinZ;
    vp.MaxDepth = viewport.MaxZ;
    context->RSSetViewports(1, &vp);
}

uint32_t VertexCount(int type, uint32_t primitives) {
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
        return primitives + 2;
    default:
        return 0;
    }
}

// A row-vector matrix into a GLSL mat4 of a block, so that `v * M` there is
// the row-vector product.
void PutMatrix(const D3DMATRIX &matrix, float *out) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[c * 4 + r] = matrix.m[r][c];
        }
    }
}

void PutColour(const D3DCOLORVALUE &colour, float *out) {
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
    out[3] = colour.a;
}

// The fixed-function block: texture matrices, material, global ambient and
// the active lights in view space.
void DeviceImpl::FillLightBlock(uint32_t inputs) {
    float block[kLightFloats] = {};
    for (int s = 0; s < kD3D9Stages; ++s) {
        PutMatrix(textureTransforms[s], block + 16 * s);
    }
    float *m = block + 8 * 16;
    PutColour(material.Diffuse, m);
    PutColour(material.Ambient, m + 4);
    PutColour(material.Specular, m + 8);
    PutColour(material.Emissive, m + 12);
    Colour(renderStates[D3DRS_AMBIENT], m + 16);
    m[19] = std::max(material.Power, 1e-11f);
    if (Lit(inputs)) {
        const std::vector<const D3DLIGHT9 *> active = ActiveLights();
        for (size_t i = 0; i < active.size(); ++i) {
            const D3DLIGHT9 &light = *active[i];
            float *l = block + kLightsStart + 24 * i;
            const float p[3] = {light.Position.x, light.Position.y, light.Position.z};
            const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
            for (int c = 0; c < 3; ++c) {
                l[c] = p[0] * view.m[0][c] + p[1] * view.m[1][c] + p[2] * view.m[2][c] + view.m[3][c];
                l[4 + c] = d[0] * view.m[0][c] + d[1] * view.m[1][c] + d[2] * view.m[2][c];
            }
            l[3] = light.Range * light.Range;
            l[7] = light.Falloff;
            PutColour(light.Diffuse, l + 8);
            const float cosHalfPhi = std::cos(light.Phi / 2.0f);
            l[11] = cosHalfPhi;
            PutColour(light.Specular, l + 12);
            const float difference = std::cos(light.Theta / 2.0f) - cosHalfPhi;
            l[15] = std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference;
            PutColour(light.Ambient, l + 16);
            l[20] = light.Attenuation0;
            l[21] = light.Attenuation1;
            l[22] = light.Attenuation2;
        }
    }
    if (lightBlock.size() != kLightFloats || std::memcmp(lightBlock.data(), block, sizeof block) != 0) {
        lightBlock.assign(block, block + kLightFloats);
        context->UpdateSubresource(lightBuffer, 0, nullptr, block, 0, 0);
    }
}

bool DeviceImpl::Draw(int type, uint32_t primitives, const void *vertices, uint32_t stride) {
    const uint32_t count = VertexCount(type, primitives);
    if (count == 0 || vertices == nullptr || stride == 0 || targets[0] == nullptr) {
        return false;
    }
    const uint32_t bytes = count * stride;
    if (bytes > vertexBufferSize) {
        ReleaseObject(vertexBuffer);
        D3D11_BUFFER_DESC desc;
        desc.ByteWidth = std::max(bytes, 65536u);
        desc.Usage = D3D11_USAGE_DYNAMIC;
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        if (d3d->CreateBuffer(&desc, nullptr, &vertexBuffer) != S_OK) {
            vertexBufferSize = 0;
            return false;
        }
        vertexBufferSize = desc.ByteWidth;
    }
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (context->Map(vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
        return false;
    }
    std::memcpy(mapped.pData, vertices, bytes);
    context->Unmap(vertexBuffer, 0);

    const std::vector<D3DVERTEXELEMENT9> elements = declaration != nullptr ? declaration->elements : FvfElements(fvf);
    uint32_t inputs = fvf;
    if (declaration != nullptr) {
        inputs = 0;
        uint32_t texCount = 0;
        for (const D3DVERTEXELEMENT9 &element : elements) {
            if (element.Usage == D3DDECLUSAGE_TEXCOORD && element.UsageIndex < 8) {
                texCount = std::max<uint32_t>(texCount, element.UsageIndex + 1u);
                // The set's size in the FVF's terms (two floats: 0).
                static constexpr uint32_t kFormats[4] = {D3DFVF_TEXTUREFORMAT1, D3DFVF_TEXTUREFORMAT2,
                                                         D3DFVF_TEXTUREFORMAT3, D3DFVF_TEXTUREFORMAT4};
                const uint32_t format = element.Type <= D3DDECLTYPE_FLOAT4 ? kFormats[element.Type] : 0;
                inputs |= format << (16 + 2 * element.UsageIndex);
            }
            inputs |= element.Usage == D3DDECLUSAGE_POSITIONT                           ? D3DFVF_XYZRHW
                      : element.Usage == D3DDECLUSAGE_POSITION                          ? D3DFVF_XYZ
                      : element.Usage == D3DDECLUSAGE_NORMAL && element.UsageIndex == 0 ? D3DFVF_NORMAL
                      : element.Usage == D3DDECLUSAGE_COLOR && element.UsageIndex == 0  ? D3DFVF_DIFFUSE
                      : element.Usage == D3DDECLUSAGE_COLOR && element.UsageIndex == 1  ? D3DFVF_SPECULAR
                                                                                        : 0;
        }
        inputs |= texCount << D3DFVF_TEXCOUNT_SHIFT;
    }
    ID3D11VertexShader *vs = vertexShader != nullptr ? vertexShader->shader : FixedVertexShader(inputs);
    ID3D11PixelShader *ps = pixelShader != nullptr ? pixelShader->shader : FixedPixelShader(inputs);
    ID3D11InputLayout *layout = Layout(elements, inputs);
    if (vs == nullptr || ps == nullptr || layout == nullptr) {
        return false;
    }
    // The face block: viewport, texture factor, alpha test, then the matrices.
    float face[kFaceFloats] = {};
    face[0] = static_cast<float>(viewport.X);
    face[1] = static_cast<float>(viewport.Y);
    face[2] = static_cast<float>(viewport.Width);
    face[3] = static_cast<float>(viewport.Height);
    Colour(renderStates[D3DRS_TEXTUREFACTOR], face + 4);
    face[8] = renderStates[D3DRS_ALPHATESTENABLE] ? static_cast<float>(renderStates[D3DRS_ALPHAFUNC]) : 8.0f;
    face[9] = static_cast<float>(renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
    PutMatrix(world, face + 12);
    PutMatrix(view, face + 28);
    PutMatrix(projection, face + 44);
    context->UpdateSubresource(faceBuffer, 0, nullptr, face, 0, 0);
    ID3D11Buffer *vsBuffers[3] = {vsBuffer, faceBuffer, lightBuffer};
    ID3D11Buffer *psBuffers[2] = {psBuffer, faceBuffer};
    const bool readsLightBlock = vertexShader == nullptr && fixedReadsLightBlock;
    if (readsLightBlock) {
        FillLightBlock(inputs);
    }
    context->VSSetConstantBuffers(0, readsLightBlock ? 3 : 2, vsBuffers);
    context->PSSetConstantBuffers(0, 2, psBuffers);
    ApplyStates();
    context->IASetInputLayout(layout);
    const uint32_t offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context->IASetPrimitiveTopology(type);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->Draw(count, 0);
    return true;
}

// The slot of a sampler number: 0-15, then the vertex samplers; -1 for others.
int SamplerSlot(uint32_t sampler) {
    if (sampler < static_cast<uint32_t>(kD3D9PixelSamplers)) {
        return static_cast<int>(sampler);
    }
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + kD3D9VertexSamplers) {
        return kD3D9PixelSamplers + static_cast<int>(sampler - D3DVERTEXTEXTURESAMPLER0);
    }
    return -1;
}

bool DeviceLost() {
    return lostCallsLeft > 0 || notReset;
}

} // namespace

// ---- surfaces and textures ----

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC *desc) {
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = Surface(this)->desc;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT *locked, const FaceRect *rect, uint32_t flags) {
    SurfaceImpl *surface = Surface(this);
    if (locked == nullptr || surface->locked || (surface->desc.Usage & D3DUSAGE_DEPTHSTENCIL)) {
        return D3DERR_INVALIDCALL;
    }
    FaceRect whole{0, 0, static_cast<int32_t>(surface->desc.Width), static_cast<int32_t>(surface->desc.Height)};
    if (rect != nullptr &&
        (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
         rect->right > whole.right || rect->bottom > whole.bottom ||
         (surface->blockBytes != 0 && !IsWholeBlockRect(*rect, surface->desc.Width, surface->desc.Height)))) {
        return D3DERR_INVALIDCALL;
    }
    const FaceRect r = rect != nullptr ? *rect : whole;
    if (surface->texture != nullptr && !(flags & D3DLOCK_DISCARD)) {
        if (surface->device == nullptr || !surface->device->ReadBack(surface, &surface->memory)) {
            return D3DERR_INVALIDCALL;
        }
    }
    surface->memory.resize(surface->MemoryBytes());
    surface->locked = true;
    surface->lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    locked->Pitch = static_cast<int32_t>(surface->Pitch());
    locked->pBits = surface->memory.data() + surface->Offset(r.left, r.top);
    return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
    SurfaceImpl *surface = Surface(this);
    if (!surface->locked) {
        return D3DERR_INVALIDCALL;
    }
    surface->locked = false;
    if (surface->texture != nullptr && !surface->lockReadOnly && surface->device != nullptr) {
        surface->device->Upload(surface, nullptr);
    }
    return D3D_OK;
}

uint32_t IDirect3DTexture9::GetLevelCount() {
    return static_cast<uint32_t>(static_cast<TextureImpl *>(this)->levels.size());
}

HRESULT IDirect3DTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC *desc) {
    auto *texture = static_cast<TextureImpl *>(this);
    if (level >= texture->levels.size()) {
        return D3DERR_INVALIDCALL;
    }
    return texture->levels[level]->GetDesc(desc);
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(uint32_t level, IDirect3DSurface9 **out) {
    auto *texture = static_cast<TextureImpl *>(this);
    if (out == nullptr || level >= texture->levels.size()) {
        return D3DERR_INVALIDCALL;
    }
    texture->levels[level]->AddRef();
    *out = texture->levels[level];
    return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(uint32_t level, D3DLOCKED_RECT *locked, const FaceRect *rect, uint32_t flags) {
    auto *texture = static_cast<TextureImpl *>(this);
    if (level >= texture->levels.size()) {
        return D3DERR_INVALIDCALL;
    }
    return texture->levels[level]->LockRect(locked, rect, flags);
}

HRESULT IDirect3DTexture9::UnlockRect(uint32_t level) {
    auto *texture = static_cast<TextureImpl *>(this);
    if (level >= texture->levels.size()) {
        return D3DERR_INVALIDCALL;
    }
    return texture->levels[level]->UnlockRect();
}

// ---- device ----

namespace {
DeviceImpl *Device(IDirect3DDevice9 *device) {
    return static_cast<DeviceImpl *>(device);
}
} // namespace

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
    if (lostCallsLeft > 0) {
        if (--lostCallsLeft == 0) {
            notReset = true;
        }
        return D3DERR_DEVICELOST;
    }
    return notReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS *parameters) {
    DeviceImpl *device = Device(this);
    if (parameters == nullptr || lostCallsLeft > 0) {
        return D3DERR_INVALIDCALL;
    }
    device->DropBackBuffers();
    device->parameters = *parameters;
    if (!device->MakeBackBuffers()) {
        return D3DERR_INVALIDCALL;
    }
    *parameters = device->parameters;
    SetDefaultStates(device);
    notReset = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const FaceRect *source, const FaceRect *destination, PlatformWindow *, const void *) {
    DeviceImpl *device = Device(this);
    if (DeviceLost()) {
        return D3DERR_DEVICELOST;
    }
    if (device->chain == nullptr) {
        device->context->Flush();
        return D3D_OK;
    }
    const uint32_t interval = device->parameters.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    return GpuPresentRegion(device->chain, source, destination, interval) == S_OK ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9 *caps) {
    IDirect3D9 object;
    return object.GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

HRESULT IDirect3DDevice9::GetBackBuffer(uint32_t chain, uint32_t index, int, IDirect3DSurface9 **out) {
    DeviceImpl *device = Device(this);
    if (out == nullptr || chain != 0 || index != 0 || device->backBuffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    device->backBuffer->AddRef();
    *out = device->backBuffer;
    return D3D_OK;
}

namespace {

// Makes the level chains of a 2D texture (faceCount 1) or of the six faces
// of a cube (faceCount 6). Outside system memory the faces of a cube share
// one cube texture of the core: each face's levels are its subresources, its
// render targets draw into the face, and every face holds the view of the
// whole cube, so any of them binds the cube for sampling.
HRESULT MakeTextures(DeviceImpl *device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, int format,
                     int pool, int faceCount, TextureImpl **out) {
    const FormatPair *pair = FindPair(format);
    const uint32_t drawn = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    if (pair == nullptr || width == 0 || height == 0 || width > static_cast<uint32_t>(GpuMaxTextureSize()) ||
        height > static_cast<uint32_t>(GpuMaxTextureSize()) || (drawn && pool != D3DPOOL_DEFAULT) ||
        (drawn && IsBlockPair(pair))) {
        return D3DERR_INVALIDCALL;
    }
    uint32_t full = 1;
    while ((width >> full) > 0 || (height >> full) > 0) {
        ++full;
    }
    if (levels == 0 || levels > full) {
        levels = full;
    }
    const bool cube = faceCount == 6;
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = levels;
    desc.ArraySize = cube ? 6 : 1;
    desc.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    desc.Format = pair->dxgi;
    desc.BindFlags = (usage & D3DUSAGE_DEPTHSTENCIL) ? D3D11_BIND_DEPTH_STENCIL
                     : IsBlockPair(pair)             ? D3D11_BIND_SHADER_RESOURCE
                                                     : D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    const bool gpu = pool != D3DPOOL_SYSTEMMEM;
    ID3D11Texture2D *shared = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    if (gpu) {
        if (device->d3d->CreateTexture2D(&desc, nullptr, &shared) != S_OK ||
            (!(usage & D3DUSAGE_DEPTHSTENCIL) &&
             device->d3d->CreateShaderResourceView(shared, nullptr, &view) != S_OK)) {
            ReleaseObject(shared);
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    for (int face = 0; face < faceCount; ++face) {
        auto *texture = new TextureImpl;
        texture->cubeFace = cube;
        texture->texture = shared;
        texture->view = view;
        if (face > 0) {
            // Each face releases its own reference; the first takes over the creation's.
            if (shared != nullptr) {
                shared->AddRef();
            }
            if (view != nullptr) {
                view->AddRef();
            }
        }
        for (uint32_t level = 0; level < levels; ++level) {
            SurfaceImpl *surface = NewSurface(device, std::max(1u, width >> level), std::max(1u, height >> level),
                                              format, pool, usage, pair->bytes);
            surface->desc.Type = D3DRTYPE_SURFACE;
            surface->parent = texture;
            if (gpu) {
                surface->texture = shared;
                surface->level = level;
                surface->face = static_cast<uint32_t>(face);
                surface->chainLevels = levels;
                D3D11_VIEW_DESC target;
                target.MipSlice = level;
                target.FirstArraySlice = static_cast<uint32_t>(face);
                if (usage & D3DUSAGE_RENDERTARGET) {
                    device->d3d->CreateRenderTargetView(shared, &target, &surface->target);
                } else if (usage & D3DUSAGE_DEPTHSTENCIL) {
                    device->d3d->CreateDepthStencilView(shared, &target, &surface->depth);
                }
            }
            // A managed block texture keeps its CPU copy, which its locks read.
            if (!gpu || (IsBlockPair(pair) && pool == D3DPOOL_MANAGED)) {
                surface->memory.assign(surface->MemoryBytes(), 0);
            }
            texture->levels.push_back(surface);
        }
        out[face] = texture;
    }
    return D3D_OK;
}

} // namespace

HRESULT IDirect3DDevice9::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, int format,
                                        int pool, IDirect3DTexture9 **out, void *) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    TextureImpl *texture = nullptr;
    const HRESULT result = MakeTextures(Device(this), width, height, levels, usage, format, pool, 1, &texture);
    if (result == D3D_OK) {
        *out = texture;
    }
    return result;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, int format, int pool,
                                            IDirect3DCubeTexture9 **out, void *) {
    if (out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *out = nullptr;
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        return D3DERR_INVALIDCALL; // a cube is never a depth buffer
    }
    auto *cube = new CubeTextureImpl;
    const HRESULT result = MakeTextures(Device(this), edge, edge, levels, usage, format, pool, 6, cube->faces);
    if (result != D3D_OK) {
        cube->Release();
        return result;
    }
    *out = cube;
    return D3D_OK;
}

uint32_t IDirect3DCubeTexture9::GetLevelCount() {
    return static_cast<CubeTextureImpl *>(this)->faces[0]->GetLevelCount();
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC *desc) {
    return static_cast<CubeTextureImpl *>(this)->faces[0]->GetLevelDesc(level, desc);
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(int face, uint32_t level, IDirect3DSurface9 **out) {
    TextureImpl *texture = static_cast<CubeTextureImpl *>(this)->Face(face);
    return texture != nullptr ? texture->GetSurfaceLevel(level, out) : D3DERR_INVALIDCALL;
}

IDirect3DTexture9 *IDirect3DCubeTexture9::FaceTexture(int face) {
    return static_cast<CubeTextureImpl *>(this)->Face(face);
}

HRESULT IDirect3DCubeTexture9::LockRect(int face, uint32_t level, D3DLOCKED_RECT *locked, const FaceRect *rect,
                                        uint32_t flags) {
    TextureImpl *texture = static_cast<CubeTextureImpl *>(this)->Face(face);
    return texture != nullptr ? texture->LockRect(level, locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DCubeTexture9::UnlockRect(int face, uint32_t level) {
    TextureImpl *texture = static_cast<CubeTextureImpl *>(this)->Face(face);
    return texture != nullptr ? texture->UnlockRect(level) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DDevice9::CreateRenderTarget(uint32_t width, uint32_t height, int format, int multiSample, uint32_t,
                                             int32_t, IDirect3DSurface9 **out, void *) {
    DeviceImpl *device = Device(this);
    const FormatPair *pair = FindPair(format);
    if (out == nullptr || pair == nullptr || IsDepthFormat(format) || IsBlockPair(pair) || width == 0 || height == 0 ||
        multiSample > MaxSamples()) {
        return D3DERR_INVALIDCALL;
    }
    SurfaceImpl *surface =
        NewSurface(device, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, pair->bytes);
    surface->desc.MultiSampleType = multiSample;
    if (!GiveTexture(device->d3d, surface, pair->dxgi)) {
        surface->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = surface;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(uint32_t width, uint32_t height, int format, int multiSample,
                                                    uint32_t, int32_t, IDirect3DSurface9 **out, void *) {
    DeviceImpl *device = Device(this);
    const FormatPair *pair = FindPair(format);
    if (out == nullptr || pair == nullptr || !IsDepthFormat(format) || width == 0 || height == 0 ||
        multiSample > MaxSamples()) {
        return D3DERR_INVALIDCALL;
    }
    SurfaceImpl *surface =
        NewSurface(device, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, pair->bytes);
    surface->desc.MultiSampleType = multiSample;
    if (!GiveTexture(device->d3d, surface, pair->dxgi)) {
        surface->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = surface;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, int format, int pool,
                                                      IDirect3DSurface9 **out, void *) {
    DeviceImpl *device = Device(this);
    if (IsVideoFormat(format)) {
        // Chroma is shared by pixel pairs (and row pairs for YV12): the sizes are even.
        if (out == nullptr || width == 0 || height == 0 || (width & 1) != 0 ||
            (format == D3DFMT_YV12 && (height & 1) != 0)) {
            return D3DERR_INVALIDCALL;
        }
        SurfaceImpl *surface = NewSurface(device, width, height, format, pool, 0, format == D3DFMT_YV12 ? 1 : 2);
        surface->memory.assign(surface->MemoryBytes(), 0);
        *out = surface;
        return D3D_OK;
    }
    const FormatPair *pair = FindPair(format);
    if (out == nullptr || pair == nullptr || IsDepthFormat(format) || width == 0 || height == 0 ||
        (IsBlockPair(pair) && pool != D3DPOOL_SYSTEMMEM)) {
        return D3DERR_INVALIDCALL;
    }
    SurfaceImpl *surface = NewSurface(device, width, height, format, pool, 0, pair->bytes);
    if (pool == D3DPOOL_SYSTEMMEM) {
        surface->memory.assign(surface->MemoryBytes(), 0);
    } else if (!GiveTexture(device->d3d, surface, pair->dxgi)) {
        surface->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = surface;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(uint32_t index, IDirect3DSurface9 *surface) {
    DeviceImpl *device = Device(this);
    SurfaceImpl *target = Surface(surface);
    if (index >= 4 || (index == 0 && target == nullptr) || (target != nullptr && target->target == nullptr)) {
        return D3DERR_INVALIDCALL;
    }
    if (target != nullptr) {
        target->AddRef();
    }
    ReleaseObject(device->targets[index]);
    device->targets[index] = target;
    if (index == 0) {
        device->viewport = {0, 0, target->desc.Width, target->desc.Height, 0, 1};
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9 **out) {
    DeviceImpl *device = Device(this);
    if (out == nullptr || index >= 4 || device->targets[index] == nullptr) {
        return D3DERR_NOTAVAILABLE;
    }
    device->targets[index]->AddRef();
    *out = device->targets[index];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9 *surface) {
    DeviceImpl *device = Device(this);
    SurfaceImpl *depth = Surface(surface);
    if (depth != nullptr && depth->depth == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (depth != nullptr) {
        depth->AddRef();
    }
    ReleaseObject(device->depthSurface);
    device->depthSurface = depth;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9 *renderTarget, IDirect3DSurface9 *destination) {
    DeviceImpl *device = Device(this);
    SurfaceImpl *source = Surface(renderTarget);
    SurfaceImpl *target = Surface(destination);
    if (source == nullptr || target == nullptr || source->texture == nullptr || target->texture != nullptr ||
        source->desc.Width != target->desc.Width || source->desc.Height != target->desc.Height ||
        source->desc.Format != target->desc.Format) {
        return D3DERR_INVALIDCALL;
    }
    return device->ReadBack(source, &target->memory) ? D3D_OK : D3DERR_DEVICELOST;
}

HRESULT IDirect3DDevice9::UpdateSurface(IDirect3DSurface9 *source, const FaceRect *sourceRect,
                                        IDirect3DSurface9 *destination, const FaceRect *destinationRect) {
    SurfaceImpl *from = Surface(source);
    SurfaceImpl *to = Surface(destination);
    if (from == nullptr || to == nullptr || from->texture != nullptr || to->texture == nullptr ||
        from->desc.Format != to->desc.Format) {
        return D3DERR_INVALIDCALL;
    }
    const FaceRect whole{0, 0, static_cast<int32_t>(from->desc.Width), static_cast<int32_t>(from->desc.Height)};
    return StretchRect(source, sourceRect != nullptr ? sourceRect : &whole, destination, destinationRect,
                       D3DTEXF_POINT);
}

namespace {

uint8_t VideoChannel(float value) {
    return static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(value)), 0, 255));
}

// A whole video surface as 32-bit pixels (bytes blue, green, red, 255),
// video-range BT.601.
std::vector<uint8_t> VideoToColour(const SurfaceImpl *surface) {
    const int width = static_cast<int>(surface->desc.Width);
    const int height = static_cast<int>(surface->desc.Height);
    const size_t pitch = surface->Pitch();
    const uint8_t *memory = surface->memory.data();
    const uint8_t *vPlane = memory + pitch * static_cast<size_t>(height);
    const uint8_t *uPlane = vPlane + (pitch / 2) * static_cast<size_t>(height / 2);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = memory + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            int luma = 0, u = 0, v = 0;
            const uint8_t *pair = row + static_cast<size_t>(x / 2) * 4;
            if (surface->desc.Format == D3DFMT_YUY2) {
                luma = pair[(x & 1) * 2];
                u = pair[1];
                v = pair[3];
            } else if (surface->desc.Format == D3DFMT_UYVY) {
                luma = pair[1 + (x & 1) * 2];
                u = pair[0];
                v = pair[2];
            } else {
                const size_t chroma = static_cast<size_t>(y / 2) * (pitch / 2) + static_cast<size_t>(x / 2);
                luma = row[x];
                u = uPlane[chroma];
                v = vPlane[chroma];
            }
            const float l = 1.164383f * static_cast<float>(luma - 16);
            const float cb = static_cast<float>(u - 128);
            const float cr = static_cast<float>(v - 128);
            uint8_t *pixel = &out[(static_cast<size_t>(y) * width + x) * 4];
            pixel[0] = VideoChannel(l + 2.017232f * cb);
            pixel[1] = VideoChannel(l - 0.391762f * cb - 0.812968f * cr);
            pixel[2] = VideoChannel(l + 1.596027f * cr);
            pixel[3] = 255;
        }
    }
    return out;
}

// Copies whole blocks, unscaled, between two surfaces of one block format:
// into the texture, and into the CPU copy where one is kept.
HRESULT CopyBlocks(DeviceImpl *device, SurfaceImpl *from, const FaceRect &sr, SurfaceImpl *to, const FaceRect &dr) {
    const int32_t width = sr.right - sr.left;
    const int32_t height = sr.bottom - sr.top;
    if (from->desc.Format != to->desc.Format || width != dr.right - dr.left || height != dr.bottom - dr.top ||
        !IsWholeBlockRect(sr, from->desc.Width, from->desc.Height) ||
        !IsWholeBlockRect(dr, to->desc.Width, to->desc.Height) || from->locked || to->locked ||
        from->memory.size() != from->MemoryBytes()) {
        return D3DERR_INVALIDCALL;
    }
    const uint8_t *start = from->memory.data() + from->Offset(sr.left, sr.top);
    if (to->memory.size() == to->MemoryBytes()) {
        const uint32_t row = BlockRowBytes(to->blockBytes, static_cast<uint32_t>(width));
        for (int32_t y = 0; y < height; y += 4) {
            std::memcpy(to->memory.data() + to->Offset(dr.left, dr.top + y),
                        start + static_cast<size_t>(y / 4) * from->Pitch(), row);
        }
    }
    if (to->texture != nullptr) {
        const D3D11_BOX box{static_cast<uint32_t>(dr.left),  static_cast<uint32_t>(dr.top),    0,
                            static_cast<uint32_t>(dr.right), static_cast<uint32_t>(dr.bottom), 1};
        device->context->UpdateSubresource(to->texture, to->Subresource(), &box, start, from->Pitch(), 0);
    }
    return D3D_OK;
}

} // namespace

// Copies with scaling on the CPU: both sides are read into memory, the
// rectangle is resampled (nearest, or bilinear for 32-bit colour with a
// linear filter) and the destination uploaded. A video source is turned into
// colour first.
HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9 *source, const FaceRect *sourceRect,
                                      IDirect3DSurface9 *destination, const FaceRect *destinationRect, int filter) {
    DeviceImpl *device = Device(this);
    SurfaceImpl *from = Surface(source);
    SurfaceImpl *to = Surface(destination);
    if (from == nullptr || to == nullptr || (from->desc.Usage & D3DUSAGE_DEPTHSTENCIL) ||
        (to->desc.Usage & D3DUSAGE_DEPTHSTENCIL)) {
        return D3DERR_INVALIDCALL;
    }
    const bool video = IsVideoFormat(from->desc.Format);
    if (video ? (to->desc.Format != D3DFMT_X8R8G8B8 && to->desc.Format != D3DFMT_A8R8G8B8) || from->locked
              : from->bytes != to->bytes) {
        return D3DERR_INVALIDCALL;
    }
    auto inside = [](const FaceRect &r, const SurfaceImpl *s) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<int32_t>(s->desc.Width) && r.bottom <= static_cast<int32_t>(s->desc.Height);
    };
    const FaceRect sr = sourceRect != nullptr ? *sourceRect
                                              : FaceRect{0, 0, static_cast<int32_t>(from->desc.Width),
                                                         static_cast<int32_t>(from->desc.Height)};
    const FaceRect dr = destinationRect != nullptr ? *destinationRect
                                                   : FaceRect{0, 0, static_cast<int32_t>(to->desc.Width),
                                                              static_cast<int32_t>(to->desc.Height)};
    if (!inside(sr, from) || !inside(dr, to)) {
        return D3DERR_INVALIDCALL;
    }
    if (from->blockBytes != 0 || to->blockBytes != 0) {
        return CopyBlocks(device, from, sr, to, dr);
    }
    // The same rectangle between two surfaces of one format on the GPU: a blit.
    if (from->texture != nullptr && to->texture != nullptr && from->desc.Format == to->desc.Format &&
        sr.left == dr.left && sr.top == dr.top && sr.right == dr.right && sr.bottom == dr.bottom && !from->locked &&
        !to->locked && to->desc.MultiSampleType == D3DMULTISAMPLE_NONE &&
        GpuCopyTextureRect(to->texture, to->Subresource(), from->texture, from->Subresource(), sr)) {
        return D3D_OK;
    }
    std::vector<uint8_t> pixels;
    if (video) {
        pixels = VideoToColour(from);
    } else if (!device->ReadBack(from, &pixels)) {
        return D3DERR_INVALIDCALL;
    }
    if (!device->ReadBack(to, &to->memory)) {
        return D3DERR_INVALIDCALL;
    }
    const int bytes = video ? 4 : from->bytes;
    const size_t sourcePitch = video ? static_cast<size_t>(from->desc.Width) * 4 : from->Pitch();
    const int dw = dr.right - dr.left;
    const int dh = dr.bottom - dr.top;
    const int sw = sr.right - sr.left;
    const int sh = sr.bottom - sr.top;
    const bool linear = filter == D3DTEXF_LINEAR && bytes == 4 && (sw != dw || sh != dh);
    for (int y = 0; y < dh; ++y) {
        uint8_t *row = to->memory.data() + static_cast<size_t>(dr.top + y) * to->Pitch();
        for (int x = 0; x < dw; ++x) {
            uint8_t *out = row + static_cast<size_t>(dr.left + x) * bytes;
            const float fx = (static_cast<float>(x) + 0.5f) * static_cast<float>(sw) / static_cast<float>(dw) - 0.5f;
            const float fy = (static_cast<float>(y) + 0.5f) * static_cast<float>(sh) / static_cast<float>(dh) - 0.5f;
            if (!linear) {
                const int sx = sr.left + std::min(sw - 1, x * sw / dw);
                const int sy = sr.top + std::min(sh - 1, y * sh / dh);
                std::memcpy(out,
                            pixels.data() + static_cast<size_t>(sy) * sourcePitch + static_cast<size_t>(sx) * bytes,
                            static_cast<size_t>(bytes));
                continue;
            }
            const float cx = std::clamp(fx, 0.0f, static_cast<float>(sw - 1));
            const float cy = std::clamp(fy, 0.0f, static_cast<float>(sh - 1));
            const int x0 = static_cast<int>(cx);
            const int y0 = static_cast<int>(cy);
            const int x1 = std::min(x0 + 1, sw - 1);
            const int y1 = std::min(y0 + 1, sh - 1);
            const float ax = cx - static_cast<float>(x0);
            const float ay = cy - static_cast<float>(y0);
            auto at = [&](int px, int py, int channel) {
                return static_cast<float>(pixels[static_cast<size_t>(sr.top + py) * sourcePitch +
                                                 static_cast<size_t>(sr.left + px) * 4 + channel]);
            };
            for (int c = 0; c < 4; ++c) {
                const float top = at(x0, y0, c) * (1 - ax) + at(x1, y0, c) * ax;
                const float bottom = at(x0, y1, c) * (1 - ax) + at(x1, y1, c) * ax;
                out[c] = static_cast<uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
            }
        }
    }
    device->Upload(to, nullptr);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(uint32_t count, const FaceRect *rects, uint32_t flags, uint32_t colour, float z,
                                uint32_t stencil) {
    DeviceImpl *device = Device(this);
    if (count != 0 && rects == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    float rgba[4];
    Colour(colour, rgba);
    // Rectangles and the viewport limit a clear: those are drawn as quads in
    // the colour; a whole-target clear goes straight to the views.
    const D3DVIEWPORT9 &vp = device->viewport;
    const SurfaceImpl *target = device->targets[0];
    const bool whole = count == 0 && target != nullptr && vp.X == 0 && vp.Y == 0 && vp.Width == target->desc.Width &&
                       vp.Height == target->desc.Height;
    if (whole || count == 0) {
        if ((flags & D3DCLEAR_TARGET) && target != nullptr && whole) {
            device->context->ClearRenderTargetView(target->target, rgba);
        }
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && device->depthSurface != nullptr) {
            device->context->ClearDepthStencilView(device->depthSurface->depth,
                                                   ((flags & D3DCLEAR_ZBUFFER) ? D3D11_CLEAR_DEPTH : 0) |
                                                       ((flags & D3DCLEAR_STENCIL) ? D3D11_CLEAR_STENCIL : 0),
                                                   z, static_cast<uint8_t>(stencil));
        }
        if (whole || !(flags & D3DCLEAR_TARGET)) {
            return D3D_OK;
        }
    }
    // A partial colour clear: untextured quads over the rectangles (or the viewport).
    std::vector<FaceRect> areas(rects, rects + count);
    if (count == 0) {
        areas.push_back({static_cast<int32_t>(vp.X), static_cast<int32_t>(vp.Y), static_cast<int32_t>(vp.X + vp.Width),
                         static_cast<int32_t>(vp.Y + vp.Height)});
    }
    uint32_t saved[kD3D9RenderStateCount];
    std::memcpy(saved, device->renderStates, sizeof(saved));
    const uint32_t savedFvf = device->fvf;
    DeclarationImpl *savedDeclaration = device->declaration;
    VertexShaderImpl *savedVs = device->vertexShader;
    PixelShaderImpl *savedPs = device->pixelShader;
    uint32_t savedStage[kD3D9StageStateCount];
    std::memcpy(savedStage, device->stageStates[0], sizeof(savedStage));
    device->declaration = nullptr;
    device->vertexShader = nullptr;
    device->pixelShader = nullptr;
    device->renderStates[D3DRS_ALPHABLENDENABLE] = 0;
    device->renderStates[D3DRS_ALPHATESTENABLE] = 0;
    device->renderStates[D3DRS_ZENABLE] = 0;
    device->renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    device->renderStates[D3DRS_COLORWRITEENABLE] = 0xF;
    device->stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    device->stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    device->stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    device->stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
    device->fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    struct V {
        float x, y, z, w;
        uint32_t c;
    };
    for (const FaceRect &r : areas) {
        const float l = static_cast<float>(r.left) - 0.5f;
        const float t = static_cast<float>(r.top) - 0.5f;
        const float rr = static_cast<float>(r.right) - 0.5f;
        const float b = static_cast<float>(r.bottom) - 0.5f;
        const V quad[4] = {{l, t, 0, 1, colour}, {rr, t, 0, 1, colour}, {l, b, 0, 1, colour}, {rr, b, 0, 1, colour}};
        device->Draw(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    }
    std::memcpy(device->renderStates, saved, sizeof(saved));
    std::memcpy(device->stageStates[0], savedStage, sizeof(savedStage));
    device->fvf = savedFvf;
    device->declaration = savedDeclaration;
    device->vertexShader = savedVs;
    device->pixelShader = savedPs;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9 *viewport) {
    if (viewport == nullptr || viewport->Width == 0 || viewport->Height == 0) {
        return D3DERR_INVALIDCALL;
    }
    Device(this)->viewport = *viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9 *viewport) {
    if (viewport == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *viewport = Device(this)->viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const FaceRect *rect) {
    if (rect == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    Device(this)->scissor = *rect;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(int which, const D3DMATRIX *matrix) {
    DeviceImpl *device = Device(this);
    if (matrix == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (which == D3DTS_WORLD) {
        device->world = *matrix;
    } else if (which == D3DTS_VIEW) {
        device->view = *matrix;
    } else if (which == D3DTS_PROJECTION) {
        device->projection = *matrix;
    } else if (which >= D3DTS_TEXTURE0 && which < D3DTS_TEXTURE0 + kD3D9Stages) {
        device->textureTransforms[which - D3DTS_TEXTURE0] = *matrix;
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(int state, uint32_t value) {
    if (state < 0 || state >= kD3D9RenderStateCount) {
        return D3DERR_INVALIDCALL;
    }
    Device(this)->renderStates[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(int state, uint32_t *value) {
    if (state < 0 || state >= kD3D9RenderStateCount || value == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = Device(this)->renderStates[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(uint32_t sampler, int state, uint32_t value) {
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || state < 0 || state >= kD3D9SamplerStateCount) {
        return D3DERR_INVALIDCALL;
    }
    Device(this)->samplerStates[slot][state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(uint32_t sampler, int state, uint32_t *value) {
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || state < 0 || state >= kD3D9SamplerStateCount || value == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = Device(this)->samplerStates[slot][state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(uint32_t stage, int state, uint32_t value) {
    if (stage >= kD3D9Stages || state < 0 || state >= kD3D9StageStateCount) {
        return D3DERR_INVALIDCALL;
    }
    Device(this)->stageStates[stage][state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(uint32_t stage, int state, uint32_t *value) {
    if (stage >= kD3D9Stages || state < 0 || state >= kD3D9StageStateCount || value == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *value = Device(this)->stageStates[stage][state];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(uint32_t stage, IDirect3DResource9 **out) {
    const int slot = SamplerSlot(stage);
    if (slot < 0 || out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    TextureImpl *texture = Device(this)->stageTextures[slot];
    if (texture != nullptr) {
        texture->AddRef();
    }
    *out = texture;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(uint32_t stage, IDirect3DResource9 *texture) {
    DeviceImpl *device = Device(this);
    // A cube is bound through its first face, which holds the view of the whole cube.
    auto *cube = dynamic_cast<CubeTextureImpl *>(texture);
    auto *impl = cube != nullptr ? cube->faces[0] : dynamic_cast<TextureImpl *>(texture);
    const int slot = SamplerSlot(stage);
    if (slot < 0 || (texture != nullptr && (impl == nullptr || impl->view == nullptr))) {
        return D3DERR_INVALIDCALL;
    }
    if (impl != nullptr) {
        impl->AddRef();
    }
    ReleaseObject(device->stageTextures[slot]);
    device->stageTextures[slot] = impl;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(uint32_t fvf) {
    DeviceImpl *device = Device(this);
    device->fvf = fvf;
    ReleaseObject(device->declaration);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                                  IDirect3DVertexDeclaration9 **out) {
    if (elements == nullptr || out == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    auto *declaration = new DeclarationImpl;
    for (int i = 0; i < 64 && elements[i].Stream != 0xFF; ++i) {
        if (DeclFormat(elements[i].Type) == DXGI_FORMAT_UNKNOWN || UsageName(elements[i].Usage) == nullptr) {
            declaration->Release();
            return D3DERR_INVALIDCALL;
        }
        declaration->elements.push_back(elements[i]);
    }
    *out = declaration;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) {
    DeviceImpl *device = Device(this);
    auto *impl = static_cast<DeclarationImpl *>(declaration);
    if (impl != nullptr) {
        impl->AddRef();
    }
    ReleaseObject(device->declaration);
    device->declaration = impl;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const char *code, IDirect3DVertexShader9 **out) {
    DeviceImpl *device = Device(this);
    if (code == nullptr || out == nullptr ||
        (narrowing.enabled && narrowing.vertexShaderVersion < D3DVS_VERSION(2, 0))) {
        return D3DERR_INVALIDCALL;
    }
    // The caller's main runs first; then the half-pixel shift of whole-coordinate centres.
    std::string text = code;
    const size_t at = text.find("void main(");
    if (at == std::string::npos) {
        return D3DERR_INVALIDCALL;
    }
    text.replace(at, 10, "void d3d9_face_main(");
    text.insert(0, "layout(std140) uniform vs_cb1 { vec4 d3d9_face_viewport; };\n");
    text += "\nvoid main() { d3d9_face_main(); gl_Position.xy += vec2(1.0, -1.0) * gl_Position.w / "
            "d3d9_face_viewport.zw; }\n";
    auto *shader = new VertexShaderImpl;
    if (device->d3d->CreateVertexShader(text.data(), text.size(), nullptr, &shader->shader) != S_OK) {
        shader->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = shader;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const char *code, IDirect3DPixelShader9 **out) {
    DeviceImpl *device = Device(this);
    if (code == nullptr || out == nullptr ||
        (narrowing.enabled && narrowing.pixelShaderVersion < D3DPS_VERSION(2, 0))) {
        return D3DERR_INVALIDCALL;
    }
    auto *shader = new PixelShaderImpl;
    if (device->d3d->CreatePixelShader(code, std::strlen(code), nullptr, &shader->shader) != S_OK) {
        shader->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = shader;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9 *shader) {
    DeviceImpl *device = Device(this);
    auto *impl = static_cast<VertexShaderImpl *>(shader);
    if (impl != nullptr) {
        impl->AddRef();
    }
    ReleaseObject(device->vertexShader);
    device->vertexShader = impl;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9 *shader) {
    DeviceImpl *device = Device(this);
    auto *impl = static_cast<PixelShaderImpl *>(shader);
    if (impl != nullptr) {
        impl->AddRef();
    }
    ReleaseObject(device->pixelShader);
    device->pixelShader = impl;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(uint32_t start, const float *data, uint32_t count) {
    DeviceImpl *device = Device(this);
    if (data == nullptr || start >= 256 || count > 256 - start) {
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(device->vsConstants[start], data, count * 16);
    D3D11_BOX box{start * 16, 0, 0, (start + count) * 16, 1, 1};
    device->context->UpdateSubresource(device->vsBuffer, 0, &box, data, 0, 0);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(uint32_t start, const float *data, uint32_t count) {
    DeviceImpl *device = Device(this);
    if (data == nullptr || start >= 256 || count > 256 - start) {
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(device->psConstants[start], data, count * 16);
    D3D11_BOX box{start * 16, 0, 0, (start + count) * 16, 1, 1};
    device->context->UpdateSubresource(device->psBuffer, 0, &box, data, 0, 0);
    return D3D_OK;
}

namespace {
template <typename T, size_t N>
HRESULT StoreRegisters(T (&registers)[16][N], uint32_t start, const T *data, uint32_t count) {
    if (data == nullptr || start >= 16 || count > 16 - start) {
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(registers[start], data, count * N * sizeof(T));
    return D3D_OK;
}
HRESULT StoreBooleans(int32_t (&registers)[16], uint32_t start, const int32_t *data, uint32_t count) {
    if (data == nullptr || start >= 16 || count > 16 - start) {
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(registers + start, data, count * sizeof(int32_t));
    return D3D_OK;
}
} // namespace

HRESULT IDirect3DDevice9::SetVertexShaderConstantI(uint32_t start, const int32_t *data, uint32_t count) {
    return StoreRegisters(Device(this)->vsIntegers, start, data, count);
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantI(uint32_t start, const int32_t *data, uint32_t count) {
    return StoreRegisters(Device(this)->psIntegers, start, data, count);
}
HRESULT IDirect3DDevice9::SetVertexShaderConstantB(uint32_t start, const int32_t *data, uint32_t count) {
    return StoreBooleans(Device(this)->vsBooleans, start, data, count);
}
HRESULT IDirect3DDevice9::SetPixelShaderConstantB(uint32_t start, const int32_t *data, uint32_t count) {
    return StoreBooleans(Device(this)->psBooleans, start, data, count);
}

HRESULT IDirect3DDevice9::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                              uint32_t usage, int format, int pool, IDirect3DVolumeTexture9 **out,
                                              void *) {
    DeviceImpl *device = Device(this);
    const FormatPair *pair = FindPair(format);
    if (out == nullptr || pair == nullptr || pair->bytes != 4 || IsDepthFormat(format) || width == 0 || height == 0 ||
        depth == 0 || width > 2048 || height > 2048 || depth > 2048 || levels > 1 || usage != 0) {
        return D3DERR_INVALIDCALL;
    }
    auto *volume = new VolumeImpl;
    volume->pool = pool;
    volume->format = format;
    volume->width = width;
    volume->height = height;
    volume->depth = depth;
    if (pool == D3DPOOL_SYSTEMMEM) {
        volume->memory.assign(static_cast<size_t>(width) * height * depth * 4, 0);
    } else {
        D3D11_TEXTURE3D_DESC desc;
        desc.Width = width;
        desc.Height = height;
        desc.Depth = depth;
        desc.MipLevels = 1;
        desc.Format = pair->dxgi;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (device->d3d->CreateTexture3D(&desc, nullptr, &volume->texture) != S_OK ||
            device->d3d->CreateShaderResourceView(volume->texture, nullptr, &volume->view) != S_OK) {
            volume->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    *out = volume;
    return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::LockBox(uint32_t level, D3DLOCKED_BOX *locked, const D3DBOX *box, uint32_t) {
    auto *volume = static_cast<VolumeImpl *>(this);
    if (level != 0 || locked == nullptr || volume->locked || volume->pool != D3DPOOL_SYSTEMMEM) {
        return D3DERR_INVALIDCALL;
    }
    const D3DBOX whole{0, 0, volume->width, volume->height, 0, volume->depth};
    const D3DBOX b = box != nullptr ? *box : whole;
    if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > volume->width ||
        b.Bottom > volume->height || b.Back > volume->depth) {
        return D3DERR_INVALIDCALL;
    }
    locked->RowPitch = static_cast<int32_t>(volume->width * 4);
    locked->SlicePitch = static_cast<int32_t>(volume->width * volume->height * 4);
    locked->pBits = volume->memory.data() + static_cast<size_t>(b.Front) * locked->SlicePitch +
                    static_cast<size_t>(b.Top) * locked->RowPitch + static_cast<size_t>(b.Left) * 4;
    volume->locked = true;
    return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(uint32_t level) {
    auto *volume = static_cast<VolumeImpl *>(this);
    if (level != 0 || !volume->locked) {
        return D3DERR_INVALIDCALL;
    }
    volume->locked = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::UpdateTexture(IDirect3DResource9 *source, IDirect3DResource9 *destination) {
    DeviceImpl *device = Device(this);
    if (source == nullptr || destination == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (source->Kind() == GpuObjectKind::Texture3D && destination->Kind() == GpuObjectKind::Texture3D) {
        auto *from = static_cast<VolumeImpl *>(source);
        auto *to = static_cast<VolumeImpl *>(destination);
        if (from->pool != D3DPOOL_SYSTEMMEM || to->texture == nullptr || from->locked || from->width != to->width ||
            from->height != to->height || from->depth != to->depth || from->format != to->format) {
            return D3DERR_INVALIDCALL;
        }
        device->context->UpdateSubresource(to->texture, 0, nullptr, from->memory.data(), from->width * 4,
                                           from->width * from->height * 4);
        return D3D_OK;
    }
    auto *fromCube = dynamic_cast<CubeTextureImpl *>(source);
    auto *toCube = dynamic_cast<CubeTextureImpl *>(destination);
    if (fromCube != nullptr || toCube != nullptr) {
        if (fromCube == nullptr || toCube == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        for (int face = 0; face < 6; ++face) {
            const HRESULT result = UpdateTexture(fromCube->faces[face], toCube->faces[face]);
            if (result != D3D_OK) {
                return result;
            }
        }
        return D3D_OK;
    }
    auto *from = dynamic_cast<TextureImpl *>(source);
    auto *to = dynamic_cast<TextureImpl *>(destination);
    if (from == nullptr || to == nullptr || from->texture != nullptr || to->texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    const size_t levels = std::min(from->levels.size(), to->levels.size());
    for (size_t level = 0; level < levels; ++level) {
        SurfaceImpl *a = from->levels[level];
        SurfaceImpl *b = to->levels[level];
        if (a->desc.Width != b->desc.Width || a->desc.Height != b->desc.Height || a->desc.Format != b->desc.Format) {
            return D3DERR_INVALIDCALL;
        }
        device->context->UpdateSubresource(to->texture, b->Subresource(), nullptr, a->memory.data(), a->Pitch(), 0);
        if (b->blockBytes != 0 && !b->memory.empty()) {
            b->memory = a->memory; // the CPU copy of a managed block texture
        }
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9 *surface, const FaceRect *rect, uint32_t colour) {
    DeviceImpl *device = Device(this);
    SurfaceImpl *target = Surface(surface);
    if (target == nullptr || target->target == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // A clear of that one surface, with the device's targets and viewport kept.
    SurfaceImpl *saved = device->targets[0];
    SurfaceImpl *others[3] = {device->targets[1], device->targets[2], device->targets[3]};
    const D3DVIEWPORT9 viewport = device->viewport;
    device->targets[0] = target;
    device->targets[1] = device->targets[2] = device->targets[3] = nullptr;
    device->viewport = {0, 0, target->desc.Width, target->desc.Height, 0, 1};
    // Always as a rectangle, so the fill is drawn into this surface alone.
    const FaceRect whole{0, 0, static_cast<int32_t>(target->desc.Width), static_cast<int32_t>(target->desc.Height)};
    const HRESULT result = Clear(1, rect != nullptr ? rect : &whole, D3DCLEAR_TARGET, colour, 1.0f, 0);
    device->targets[0] = saved;
    for (int i = 0; i < 3; ++i) {
        device->targets[i + 1] = others[i];
    }
    device->viewport = viewport;
    return result;
}

HRESULT IDirect3DBuffer9::Lock(uint32_t offset, uint32_t size, void **data, uint32_t) {
    auto *buffer = static_cast<BufferImpl *>(this);
    const size_t length = buffer->memory.size();
    if (data == nullptr || buffer->locked || offset > length || (size != 0 && size > length - offset)) {
        return D3DERR_INVALIDCALL;
    }
    buffer->locked = true;
    *data = buffer->memory.data() + offset;
    return D3D_OK;
}

HRESULT IDirect3DBuffer9::Unlock() {
    auto *buffer = static_cast<BufferImpl *>(this);
    if (!buffer->locked) {
        return D3DERR_INVALIDCALL;
    }
    buffer->locked = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t, uint32_t, int, IDirect3DVertexBuffer9 **out,
                                             void *) {
    if (out == nullptr || length == 0) {
        return D3DERR_INVALIDCALL;
    }
    auto *buffer = new BufferImpl;
    buffer->memory.assign(length, 0);
    *out = buffer;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t, int format, int, IDirect3DIndexBuffer9 **out,
                                            void *) {
    if (out == nullptr || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
        return D3DERR_INVALIDCALL;
    }
    auto *buffer = new BufferImpl;
    buffer->memory.assign(length, 0);
    buffer->indexFormat = format;
    *out = buffer;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9 *buffer, uint32_t offset,
                                          uint32_t stride) {
    DeviceImpl *device = Device(this);
    auto *impl = static_cast<BufferImpl *>(buffer);
    if (stream != 0 || (impl != nullptr && impl->indexFormat != 0)) {
        return D3DERR_INVALIDCALL;
    }
    if (impl != nullptr) {
        impl->AddRef();
    }
    ReleaseObject(device->stream);
    device->stream = impl;
    device->streamOffset = offset;
    device->streamStride = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9 *buffer) {
    DeviceImpl *device = Device(this);
    auto *impl = static_cast<BufferImpl *>(buffer);
    if (impl != nullptr && impl->indexFormat == 0) {
        return D3DERR_INVALIDCALL;
    }
    if (impl != nullptr) {
        impl->AddRef();
    }
    ReleaseObject(device->indices);
    device->indices = impl;
    return D3D_OK;
}

namespace {
// Gathers the indexed vertices into a list and draws it; every index and the
// vertices it names must lie inside the given memory.
HRESULT DrawGathered(DeviceImpl *device, int type, uint32_t primitives, const uint8_t *indices, size_t indexBytes,
                     int indexFormat, int64_t base, const uint8_t *vertices, size_t vertexBytes, uint32_t stride) {
    const uint32_t count = VertexCount(type, primitives);
    const size_t size = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    if (count == 0 || stride == 0 || indices == nullptr || vertices == nullptr || count * size > indexBytes) {
        return D3DERR_INVALIDCALL;
    }
    std::vector<uint8_t> list(static_cast<size_t>(count) * stride);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        std::memcpy(&index, indices + i * size, size);
        const int64_t at = (base + index) * stride;
        if (at < 0 || static_cast<size_t>(at) + stride > vertexBytes) {
            return D3DERR_INVALIDCALL;
        }
        std::memcpy(list.data() + static_cast<size_t>(i) * stride, vertices + at, stride);
    }
    return device->Draw(type, primitives, list.data(), stride) ? D3D_OK : D3DERR_INVALIDCALL;
}
} // namespace

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(int type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                               uint32_t primitives) {
    DeviceImpl *device = Device(this);
    if (device->stream == nullptr || device->indices == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    const size_t size = device->indices->indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const std::vector<uint8_t> &indices = device->indices->memory;
    const std::vector<uint8_t> &vertices = device->stream->memory;
    if (static_cast<size_t>(startIndex) * size > indices.size() || device->streamOffset > vertices.size()) {
        return D3DERR_INVALIDCALL;
    }
    return DrawGathered(device, type, primitives, indices.data() + startIndex * size,
                        indices.size() - startIndex * size, device->indices->indexFormat, baseVertex,
                        vertices.data() + device->streamOffset, vertices.size() - device->streamOffset,
                        device->streamStride);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(int type, uint32_t minIndex, uint32_t vertexCount, uint32_t primitives,
                                                 const void *indices, int indexFormat, const void *vertices,
                                                 uint32_t stride) {
    const uint32_t count = VertexCount(type, primitives);
    const size_t size = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    // The caller promises indices in [minIndex, minIndex + vertexCount).
    return DrawGathered(Device(this), type, primitives, static_cast<const uint8_t *>(indices), count * size,
                        indexFormat, 0, static_cast<const uint8_t *>(vertices),
                        static_cast<size_t>(minIndex + vertexCount) * stride, stride);
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9 *material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    Device(this)->material = *material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetMaterial(D3DMATERIAL9 *material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *material = Device(this)->material;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(uint32_t index, const D3DLIGHT9 *light) {
    if (light == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    Device(this)->lights[index].first = *light;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(uint32_t index, int32_t enable) {
    DeviceImpl *device = Device(this);
    if (device->lights.find(index) == device->lights.end()) {
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
        device->lights[index].first = light;
    }
    device->lights[index].second = enable != 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9 **out) {
    DeviceImpl *device = Device(this);
    if (out == nullptr || device->depthSurface == nullptr) {
        return D3DERR_NOTAVAILABLE;
    }
    device->depthSurface->AddRef();
    *out = device->depthSurface;
    return D3D_OK;
}

namespace {
std::mutex gDialogBoxModeLock;
std::vector<int32_t> gDialogBoxModeCalls;
} // namespace

HRESULT IDirect3DDevice9::SetDialogBoxMode(int32_t enable) {
    // There are no dialog boxes over a device here; the calls are kept for
    // the test hook.
    const std::lock_guard<std::mutex> lock(gDialogBoxModeLock);
    gDialogBoxModeCalls.push_back(enable);
    return D3D_OK;
}

std::vector<int32_t> GpuD3D9TakeDialogBoxModeCalls() {
    const std::lock_guard<std::mutex> lock(gDialogBoxModeLock);
    return std::exchange(gDialogBoxModeCalls, {});
}

HRESULT IDirect3DDevice9::BeginScene() {
    DeviceImpl *device = Device(this);
    if (device->inScene) {
        return D3DERR_INVALIDCALL;
    }
    device->inScene = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
    DeviceImpl *device = Device(this);
    if (!device->inScene) {
        return D3DERR_INVALIDCALL;
    }
    device->inScene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(int type, uint32_t primitives, const void *vertices, uint32_t stride) {
    return Device(this)->Draw(type, primitives, vertices, stride) ? D3D_OK : D3DERR_INVALIDCALL;
}

// ---- the Direct3D object ----

IDirect3D9::IDirect3D9() : GpuObject(GpuObjectKind::Factory) {}

uint32_t IDirect3D9::GetAdapterCount() {
    return 1;
}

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
    mode->Format = known && SDL_BITSPERPIXEL(desktop.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    if (narrowing.enabled && narrowing.desktopFormat != D3DFMT_UNKNOWN) {
        mode->Format = narrowing.desktopFormat;
    }
    return D3D_OK;
}

uint32_t IDirect3D9::GetAdapterModeCount(uint32_t adapter, int format) {
    const int bits = format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8                              ? 32
                     : format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ? 16
                                                                                                         : 0;
    const int modes = SDL_GetNumDisplayModes(static_cast<int>(adapter));
    uint32_t count = 0;
    for (int i = 0; i < modes && bits != 0; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(static_cast<int>(adapter), i, &mode) == 0 &&
            static_cast<int>(SDL_BITSPERPIXEL(mode.format)) == (bits == 32 ? 24 : 16)) {
            ++count;
        }
    }
    return count;
}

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

HRESULT IDirect3D9::CheckDepthStencilMatch(uint32_t adapter, int, int, int renderTargetFormat, int depthFormat) {
    const FormatPair *target = FindPair(renderTargetFormat);
    const FormatPair *depth = FindPair(depthFormat);
    return adapter == 0 && target != nullptr && !IsDepthFormat(renderTargetFormat) && depth != nullptr &&
                   IsDepthFormat(depthFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

int IDirect3D9::GetAdapterMonitor(uint32_t adapter) {
    return static_cast<int>(adapter) < SDL_GetNumVideoDisplays() ? static_cast<int>(adapter) : -1;
}

HRESULT IDirect3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9 *out) {
    if (adapter != 0 || out == nullptr || !IsGpuCoreOpen()) {
        return D3DERR_INVALIDCALL;
    }
    *out = D3DADAPTER_IDENTIFIER9{};
    IDXGIAdapter dxgi;
    DXGI_ADAPTER_DESC desc;
    dxgi.GetDesc(&desc);
    size_t i = 0;
    for (; i + 1 < sizeof out->Description && desc.Description[i] != 0; ++i) {
        out->Description[i] = desc.Description[i] < 0x80 ? static_cast<char>(desc.Description[i]) : '?';
    }
    std::snprintf(out->Driver, sizeof out->Driver, "%s", "opengl");
    out->VendorId = desc.VendorId;
    out->DeviceId = desc.DeviceId;
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceType(uint32_t adapter, int, int displayFormat, int backBufferFormat, int32_t) {
    if (adapter != 0) {
        return D3DERR_INVALIDCALL;
    }
    const bool display = displayFormat == D3DFMT_X8R8G8B8 || displayFormat == D3DFMT_R5G6B5;
    const bool back = backBufferFormat == D3DFMT_UNKNOWN || backBufferFormat == D3DFMT_X8R8G8B8 ||
                      backBufferFormat == D3DFMT_A8R8G8B8 || backBufferFormat == D3DFMT_R5G6B5;
    return display && back ? D3D_OK : D3DERR_NOTAVAILABLE;
}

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

HRESULT IDirect3D9::CheckDeviceMultiSampleType(uint32_t adapter, int, int format, int32_t, int multiSample,
                                               uint32_t *qualityLevels) {
    if (adapter != 0 || FindPair(format) == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    const int samples = multiSample == D3DMULTISAMPLE_NONE ? 1 : multiSample;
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
    if (adapter != 0 || parameters == nullptr || out == nullptr || liveDevice9 != nullptr || !IsGpuCoreOpen()) {
        return D3DERR_INVALIDCALL;
    }
    if (narrowing.enabled && (narrowing.failDevices ||
                              (!narrowing.hardwareVertexProcessing &&
                               (flags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING))))) {
        return D3DERR_NOTAVAILABLE;
    }
    if (!parameters->Windowed && parameters->BackBufferFormat != D3DFMT_X8R8G8B8 &&
        parameters->BackBufferFormat != D3DFMT_A8R8G8B8 && parameters->BackBufferFormat != D3DFMT_R5G6B5) {
        return D3DERR_INVALIDCALL;
    }
    if (parameters->MultiSampleType > MaxSamples()) {
        return D3DERR_INVALIDCALL;
    }
    auto *device = new DeviceImpl;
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

HRESULT IDirect3DDevice9Ex::SetMaximumFrameLatency(uint32_t frames) {
    if (frames > 16) {
        return D3DERR_INVALIDCALL;
    }
    static_cast<DeviceImpl *>(static_cast<IDirect3DDevice9 *>(this))->frameLatency = frames == 0 ? 3 : frames;
    return D3D_OK;
}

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

HRESULT IDirect3DSwapChain9::Present(const FaceRect *source, const FaceRect *destination, PlatformWindow *window,
                                     const void *dirty, uint32_t) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    return chain->device != nullptr ? chain->device->Present(source, destination, window, dirty) : D3DERR_INVALIDCALL;
}

HRESULT IDirect3DSwapChain9::GetBackBuffer(uint32_t index, int type, IDirect3DSurface9 **out) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    return chain->device != nullptr ? chain->device->GetBackBuffer(0, index, type, out) : D3DERR_INVALIDCALL;
}

HRESULT GpuD3D9FillWindowRects(IDirect3DSwapChain9 *chain, const FaceRect *rects, uint32_t count, uint32_t colour) {
    auto *impl = static_cast<SwapChainImpl *>(chain);
    DeviceImpl *device = impl != nullptr ? static_cast<DeviceImpl *>(impl->device) : nullptr;
    if (device == nullptr || device->chain == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    return GpuFillWindowRects(device->chain, rects, count, colour) == S_OK ? D3D_OK : D3DERR_INVALIDCALL;
}

namespace {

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

void GpuD3D9SimulateDeviceLoss(int lostCalls) {
    lostCallsLeft = std::max(0, lostCalls);
    notReset = false;
}

void GpuD3D9NarrowCaps(const GpuD3D9Narrowing &value) {
    narrowing = value;
}
