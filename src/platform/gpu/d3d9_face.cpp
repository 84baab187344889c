/*
 * Emulates a Direct3D 9 style device, surface, texture, buffer and shader interface on top of
 * Direct3D 11 and DXGI. DeviceImpl keeps the D3D9-style state: render, sampler and stage state
 * arrays, transforms, bound targets, textures, stream and indices. Most Set methods only store
 * values, and Draw turns them into D3D11 state objects, constant buffers and input layouts at the
 * moment of drawing. Surfaces keep a CPU copy in `memory`: LockRect fills it by reading back from
 * the GPU, and UnlockRect sends it up again through Upload. Indexed and user-pointer draws gather
 * their vertices on the CPU into a flat list and share the one Draw path, which refills a single
 * dynamic vertex buffer on each call.
 */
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
#include "platform/gpu/d3d9_face_objects.h"

namespace d3d9_face {

// Releases the views, and releases the texture only when ownsTexture is set. GiveTexture and
// MakeBackBuffers set that flag. The level surfaces made by MakeTextures point at their
// TextureImpl's shared texture without setting it, and the TextureImpl releases that texture
// itself.
SurfaceImpl::~SurfaceImpl() {
    ReleaseObject(target);
    ReleaseObject(depth);
    if (ownsTexture) {
        ReleaseObject(texture);
    }
}

// Clears each level's parent before releasing it, so a level still held by a caller through
// GetSurfaceLevel keeps no pointer to this texture. Each cube face holds its own references to the
// shared texture and view (see MakeTextures), so releasing them here is balanced per face.
TextureImpl::~TextureImpl() {
    for (SurfaceImpl *level : levels) {
        level->parent = nullptr;
        level->Release();
    }
    ReleaseObject(view);
    ReleaseObject(texture);
}

// Releases the caches first (fixed shaders, layouts, state objects), then the bound objects, back
// buffers and constant buffers. ClearState runs before the swap chain, context and device are
// released, so the context drops its bindings before the objects behind them go.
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

// Returns null on any failure, so Start can test all four constant buffers in one condition.
ID3D11Buffer *MakeConstantBuffer(ID3D11Device *d3d, uint32_t size) {
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = size;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    ID3D11Buffer *buffer = nullptr;
    return d3d->CreateBuffer(&desc, nullptr, &buffer) == S_OK ? buffer : nullptr;
}

// Fills in only the D3D9 description and byte sizes. No GPU texture and no CPU memory is made
// here: callers add one through GiveTexture, MakeTextures or memory.assign. blockBytes is nonzero
// for block-compressed formats, and ReadBack, LockRect and UpdateTexture branch on it.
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
    // A depth surface gets only a depth-stencil binding. Any other surface can be both drawn into
    // and sampled.
    if (surface->desc.Usage & D3DUSAGE_DEPTHSTENCIL) {
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    } else {
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    }
    if (d3d->CreateTexture2D(&desc, nullptr, &surface->texture) != S_OK) {
        return false;
    }
    // ownsTexture is set before the view is made, so if view creation fails, the caller's Release
    // of the surface still frees the texture.
    surface->ownsTexture = true;
    if (surface->desc.Usage & D3DUSAGE_DEPTHSTENCIL) {
        return d3d->CreateDepthStencilView(surface->texture, nullptr, &surface->depth) == S_OK;
    }
    return d3d->CreateRenderTargetView(surface->texture, nullptr, &surface->target) == S_OK;
}

// Chooses the back-buffer format, using X8R8G8B8 when UNKNOWN is asked. It then makes either a
// swap chain for the window or an off-screen texture, then the optional automatic depth surface,
// and finally binds target 0 and resets viewport and scissor to the buffer size. The sizes and
// format actually used are written back into parameters. On failure it returns false and leaves
// whatever was made for DropBackBuffers or the destructor to release.
bool DeviceImpl::MakeBackBuffers() {
    const FormatPair *pair =
        FindPair(parameters.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : parameters.BackBufferFormat);
    // A depth format cannot serve as the colour back buffer.
    if (pair == nullptr || IsDepthFormat(pair->d3d9)) {
        return false;
    }
    if (parameters.hDeviceWindow != nullptr) {
        DXGI_SWAP_CHAIN_DESC1 desc;
        desc.Width = parameters.BackBufferWidth;
        desc.Height = parameters.BackBufferHeight;
        desc.Format = pair->dxgi;
        // A requested count of 0 becomes one buffer.
        desc.BufferCount = std::max<uint32_t>(1, parameters.BackBufferCount);
        if (factory->CreateSwapChainForHwnd(d3d, parameters.hDeviceWindow, &desc, nullptr, nullptr, &chain) != S_OK) {
            return false;
        }
        D3D11_TEXTURE2D_DESC textureDesc;
        void *buffer = nullptr;
        // Buffer 0 is the one drawn into. The reference GetBuffer returns is handed to backBuffer,
        // with ownsTexture set, so the surface's destructor releases it.
        if (chain->GetBuffer(0, GpuInterface::D3D11Texture2D, &buffer) != S_OK) {
            return false;
        }
        auto *texture = static_cast<ID3D11Texture2D *>(buffer);
        texture->GetDesc(&textureDesc);
        // The swap chain may size itself differently from the request, so the real size is read
        // from its texture and stored for the caller.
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
    // UNKNOWN is replaced by the format actually chosen, so the parameters handed back to Start's
    // or Reset's caller name a real format.
    if (parameters.BackBufferFormat == D3DFMT_UNKNOWN) {
        parameters.BackBufferFormat = pair->d3d9;
    }
    // The automatic depth surface matches the back buffer's size. autoDepth keeps the creation
    // reference and depthSurface takes a second one through AddRef, so each can be released on its
    // own.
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
    // targets[0] holds its own reference to the back buffer, alongside the one in backBuffer.
    targets[0] = backBuffer;
    backBuffer->AddRef();
    // The viewport covers the whole buffer with depth range 0 to 1, and the scissor covers the
    // same rectangle.
    viewport = {0, 0, backBuffer->desc.Width, backBuffer->desc.Height, 0, 1};
    scissor = {0, 0, static_cast<int32_t>(backBuffer->desc.Width), static_cast<int32_t>(backBuffer->desc.Height)};
    return true;
}

// Releases every reference to the current back buffers and depth surface. It also unbinds the
// render targets from the context before the swap chain is released, so the context keeps no view
// of the old buffers. Reset calls it before MakeBackBuffers.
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

// Resets every render state to 0, then writes the defaults. Blend factors, blend ops and the depth
// function are stored as D3D11 constants, because ApplyStates passes these values to D3D11
// unchanged.
void SetDefaultStates(DeviceImpl *device) {
    std::fill(std::begin(device->renderStates), std::end(device->renderStates), 0u);
    uint32_t *rs = device->renderStates;
    // Depth testing starts on only when an automatic depth buffer was asked for.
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
    // 0xF enables writes to all four colour channels.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3D11_BLEND_OP_ADD;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3D11_BLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3D11_BLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3D11_BLEND_OP_ADD;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    // Samplers default to wrap addressing, point filtering, no mip filtering and anisotropy 1.
    for (int s = 0; s < kD3D9Samplers; ++s) {
        uint32_t *sampler = device->samplerStates[s];
        sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (int s = 0; s < kD3D9Stages; ++s) {
        uint32_t *stage = device->stageStates[s];
        // Stage 0 modulates the texture with the current colour and passes texture alpha through.
        // Later stages start disabled, and stage s reads texture coordinate set s.
        stage[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        stage[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        stage[D3DTSS_COLORARG1] = stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_COLORARG2] = stage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        stage[D3DTSS_TEXCOORDINDEX] = static_cast<uint32_t>(s);
        stage[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    // Value-initialisation zeroes the matrix, so only the diagonal needs setting to make the
    // identity.
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1;
    }
    device->world = device->view = device->projection = identity;
    for (D3DMATRIX &matrix : device->textureTransforms) {
        matrix = identity;
    }
}

// Looks up the D3D11 and DXGI entry points at run time, makes a DXGI factory, and creates a
// feature level 11_0 device on adapter 0. It then makes the four constant buffers and the back
// buffers, and applies the default states. Objects made before a failure stay in the fields for
// the destructor to release.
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
    // An explicit adapter is passed, so the driver type is UNKNOWN, as D3D11CreateDevice requires
    // in that case.
    const HRESULT made11 =
        create(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 1, D3D11_SDK_VERSION, &d3d, &level, &context);
    // The device keeps its own reference to the adapter, so the enumeration reference is dropped
    // straight away, before the result is checked.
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
    // The caller's parameters are overwritten only after everything succeeded, and then carry the
    // sizes and format actually used.
    SetDefaultStates(this);
    return true;
}

// Reads a GPU surface back through a staging copy; system memory is copied as is.
bool DeviceImpl::ReadBack(SurfaceImpl *surface, std::vector<uint8_t> *out) {
    // size covers the whole surface as returned by MemoryBytes, for any of the three paths below.
    const size_t size = surface->MemoryBytes();
    // A system-memory surface has no GPU copy: its memory is copied out and resized to the full
    // size, so a short buffer is padded with zeros.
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
        // LockRect passes &surface->memory as out, so the copy is skipped when source and
        // destination are the same vector.
        if (out != &surface->memory) {
            *out = surface->memory;
        }
        return true;
    }
    D3D11_TEXTURE2D_DESC desc;
    surface->texture->GetDesc(&desc);
    // Sizes of the wanted mip level, at least 1. For example, a 256x64 texture at level 3 gives
    // 32x8, and at level 7 gives 2x1, because 64 >> 7 is 0 and is raised to 1.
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
    // A single-level, single-slice texture is copied whole into a staging texture of the same
    // size.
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
        // The full texture is copied to staging, and only the wanted level or face subresource is
        // mapped from it.
        context->CopyResource(all, surface->texture);
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (context->Map(all, surface->Subresource(), D3D11_MAP_READ, 0, &mapped) != S_OK) {
            all->Release();
            copy->Release();
            return false;
        }
        out->resize(size);
        // The mapped RowPitch can be wider than the surface's packed Pitch, so rows are copied one
        // at a time into a tightly packed buffer of Pitch bytes per row.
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
    // Same row-by-row packing as above, this time from the single-subresource staging copy.
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(out->data() + y * surface->Pitch(), static_cast<uint8_t *>(mapped.pData) + y * mapped.RowPitch,
                    surface->Pitch());
    }
    context->Unmap(copy, 0);
    copy->Release();
    return true;
}

// Sends the CPU copy up to the surface's GPU subresource; a surface without a texture is left
// alone. With a rect, the box limits the update and the source pointer starts at the rect's
// top-left inside memory, while the pitch stays the whole row pitch. UnlockRect passes no rect, so
// the whole surface is sent.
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

// Maps a declaration usage to its HLSL-style semantic name. Any other usage gives null: Layout
// skips such elements and CreateVertexDeclaration rejects them.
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

// Maps declaration types to DXGI formats. D3DCOLOR is an ARGB dword stored little-endian, so its
// bytes in memory are B, G, R, A, which is B8G8R8A8. Other types give UNKNOWN.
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
    // A pretransformed position (XYZRHW) takes precedence over XYZ when both bits are present.
    if (fvf & D3DFVF_XYZRHW) {
        elements.push_back({0, offset, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0});
        // Four floats: x, y, z and rhw.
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
    // The texture-set count sits in four bits at TEXCOUNT_SHIFT. TexCoordSize gives 1 to 4 floats
    // per set, which selects FLOAT1 to FLOAT4 because those types are consecutive. For example,
    // XYZ|DIFFUSE|TEX1 with 2D coordinates gives POSITION at 0, COLOR0 at 12 and TEXCOORD0 FLOAT2
    // at 16: a 24-byte stride.
    const uint32_t texCount = (fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    for (uint32_t t = 0; t < texCount; ++t) {
        const uint32_t size = TexCoordSize(fvf, t);
        const uint8_t type = static_cast<uint8_t>(D3DDECLTYPE_FLOAT1 + size - 1);
        elements.push_back({0, offset, type, 0, D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(t)});
        offset = static_cast<uint16_t>(offset + 4 * size);
    }
    return elements;
}

// Converts elements into D3D11 input descriptions, skipping those with an unknown usage or type or
// a stream other than 0. The result is cached under a key built from semantic name, index, DXGI
// format and offset, so identical layouts share one object. An empty description list or a failed
// creation returns null and caches nothing, and Draw then fails.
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

// Caches D3D11 state objects by their kind name followed by the raw bytes of the description. A
// description equal byte for byte to an earlier one reuses its object. The kind prefix keeps
// different state types with equal bytes apart. Objects stay in stateObjects until the device's
// destructor. A failed creation returns null and is not cached.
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

// Splits an ARGB dword into red, green, blue and alpha floats in 0 to 1. For example, 0x80FF0000
// gives (1, 0, 0, 0.502).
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
    // Blend factor and op values come straight from the render states, which hold D3D11 constants
    // (see SetDefaultStates).
    b.BlendEnable = rs[D3DRS_ALPHABLENDENABLE] ? 1 : 0;
    b.SrcBlend = static_cast<int>(rs[D3DRS_SRCBLEND]);
    b.DestBlend = static_cast<int>(rs[D3DRS_DESTBLEND]);
    b.BlendOp = static_cast<int>(rs[D3DRS_BLENDOP]);
    // Without separate alpha blending, alpha uses the colour factors and op, after the alphaOf
    // mapping below.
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
    // For example, a colour blend of SRC_COLOR and INV_SRC_COLOR without separate alpha gets
    // SRC_ALPHA and INV_SRC_ALPHA as its alpha factors.
    b.SrcBlendAlpha = alphaOf(b.SrcBlendAlpha);
    b.DestBlendAlpha = alphaOf(b.DestBlendAlpha);
    b.RenderTargetWriteMask = static_cast<uint8_t>(rs[D3DRS_COLORWRITEENABLE] & 0xF);
    // The other face counts colour-write bits as R=1, G=2, B=4, A=8 as here.
    float factor[4];
    Colour(rs[D3DRS_BLENDFACTOR], factor);
    // The blend factor comes from the BLENDFACTOR state, and the sample mask enables all samples.
    context->OMSetBlendState(CachedState(this, "blend", blend, &ID3D11Device::CreateBlendState), factor, 0xFFFFFFFFu);

    D3D11_DEPTH_STENCIL_DESC depth;
    // Depth testing needs both ZENABLE and a bound depth surface, so ZENABLE with no depth buffer
    // draws untested.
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
    // Scissor testing follows the SCISSORTESTENABLE state, and depth clipping is always on.
    raster.ScissorEnable = rs[D3DRS_SCISSORTESTENABLE] ? 1 : 0;
    raster.DepthClipEnable = 1;
    context->RSSetState(CachedState(this, "raster", raster, &ID3D11Device::CreateRasterizerState));

    ID3D11ShaderResourceView *views[kD3D9Samplers] = {};
    ID3D11SamplerState *samplers[kD3D9Samplers] = {};
    // For each sampler slot, the view comes from the bound texture, or null. Filtering is linear
    // when either the min or the mag filter is LINEAR or higher, otherwise point. The mip filter
    // affects only MaxLOD: NONE clamps sampling to level 0. Address modes pass through unchanged.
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
    // count is the highest bound index plus one, and gaps stay null. For example, targets in slots
    // 0 and 2 bind three views with slot 1 empty.
    for (int i = 0; i < 4; ++i) {
        if (targets[i] != nullptr) {
            views11[i] = targets[i]->target;
            count = static_cast<uint32_t>(i + 1);
        }
    }
    context->OMSetRenderTargets(count, views11, depthSurface != nullptr ? depthSurface->depth : nullptr);
    // The stored D3D9 viewport becomes the single D3D11 viewport, including its depth range.
    D3D11_VIEWPORT vp;
    vp.TopLeftX = static_cast<float>(viewport.X);
    vp.TopLeftY = static_cast<float>(viewport.Y);
    vp.Width = static_cast<float>(viewport.Width);
    vp.Height = static_cast<float>(viewport.Height);
    vp.MinDepth = viewport.MinZ;
    vp.MaxDepth = viewport.MaxZ;
    context->RSSetViewports(1, &vp);
}

// Vertices needed for a number of primitives. For example, 10 triangles in a strip need 12
// vertices, and in a list 30. Any type not listed, such as a triangle fan, gives 0, which Draw and
// DrawGathered reject.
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

// Draws a non-indexed vertex list. It copies the vertices into the dynamic vertex buffer, picks
// elements from the declaration or the FVF, and derives an FVF-style inputs mask that selects the
// fixed shaders. It then fills the face constant block, applies all states and issues the draw. A
// render target 0 is required.
bool DeviceImpl::Draw(int type, uint32_t primitives, const void *vertices, uint32_t stride) {
    const uint32_t count = VertexCount(type, primitives);
    if (count == 0 || vertices == nullptr || stride == 0 || targets[0] == nullptr) {
        return false;
    }
    const uint32_t bytes = count * stride;
    if (bytes > vertexBufferSize) {
        ReleaseObject(vertexBuffer);
        D3D11_BUFFER_DESC desc;
        // The buffer grows only when a draw needs more, with a floor of 65536 bytes. For example,
        // a first draw of 1000 bytes gets 65536, and a later draw of 100000 replaces it with
        // 100000. On creation failure the size is zeroed, so the next draw tries again.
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
    // WRITE_DISCARD hands out fresh memory on each draw, so data from an earlier draw still in use
    // by the GPU is not overwritten.
    if (context->Map(vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
        return false;
    }
    std::memcpy(mapped.pData, vertices, bytes);
    context->Unmap(vertexBuffer, 0);

    // A set declaration takes precedence over the FVF. SetFVF releases the declaration, so
    // whichever was set last is used.
    const std::vector<D3DVERTEXELEMENT9> elements = declaration != nullptr ? declaration->elements : FvfElements(fvf);
    uint32_t inputs = fvf;
    // Rebuilds FVF bits from the declaration so the fixed shaders can be chosen the same way. For
    // example, POSITION FLOAT3, COLOR0 and TEXCOORD0 FLOAT2 give XYZ|DIFFUSE with a texture count
    // of 1.
    if (declaration != nullptr) {
        inputs = 0;
        uint32_t texCount = 0;
        for (const D3DVERTEXELEMENT9 &element : elements) {
            if (element.Usage == D3DDECLUSAGE_TEXCOORD && element.UsageIndex < 8) {
                texCount = std::max<uint32_t>(texCount, element.UsageIndex + 1u);
                // The set's size in the FVF's terms (two floats: 0).
                static constexpr uint32_t kFormats[4] = {D3DFVF_TEXTUREFORMAT1, D3DFVF_TEXTUREFORMAT2,
                                                         D3DFVF_TEXTUREFORMAT3, D3DFVF_TEXTUREFORMAT4};
                // D3D9 numbers FLOAT1 to FLOAT4 from 0, so Type indexes kFormats directly. The two
                // bits for set i sit at 16 + 2i, so TEXCOORD1 as FLOAT3 puts TEXTUREFORMAT3 at bit
                // 18.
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
        // The count is the highest texture set used plus one, so sets 0 and 2 give 3.
        inputs |= texCount << D3DFVF_TEXCOUNT_SHIFT;
    }
    // User shaders override the fixed ones; the fixed ones are looked up by the inputs mask.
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
    // With alpha testing off, the block holds 8.0f; otherwise it holds the ALPHAFUNC value as a
    // float.
    face[8] = renderStates[D3DRS_ALPHATESTENABLE] ? static_cast<float>(renderStates[D3DRS_ALPHAFUNC]) : 8.0f;
    // Only the low byte of ALPHAREF is used: 0x80 becomes 128/255, about 0.502.
    face[9] = static_cast<float>(renderStates[D3DRS_ALPHAREF] & 0xFF) / 255.0f;
    // Each matrix takes 16 floats, at offsets 12, 28 and 44, so the block uses floats up to 59.
    PutMatrix(world, face + 12);
    PutMatrix(view, face + 28);
    PutMatrix(projection, face + 44);
    context->UpdateSubresource(faceBuffer, 0, nullptr, face, 0, 0);
    // Slot 0 holds the user constants, slot 1 the face block, and for the vertex stage slot 2 the
    // light block.
    ID3D11Buffer *vsBuffers[3] = {vsBuffer, faceBuffer, lightBuffer};
    ID3D11Buffer *psBuffers[2] = {psBuffer, faceBuffer};
    // The light block is filled and bound only for a fixed vertex shader flagged by
    // fixedReadsLightBlock, not for a user shader.
    const bool readsLightBlock = vertexShader == nullptr && fixedReadsLightBlock;
    if (readsLightBlock) {
        FillLightBlock(inputs);
    }
    context->VSSetConstantBuffers(0, readsLightBlock ? 3 : 2, vsBuffers);
    context->PSSetConstantBuffers(0, 2, psBuffers);
    // ApplyStates also binds the render targets, samplers and viewport, so it runs on every draw
    // before the draw call.
    ApplyStates();
    context->IASetInputLayout(layout);
    const uint32_t offset = 0;
    context->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    // The type is passed unchanged: the D3D9 point, line and triangle list and strip numbers equal
    // D3D11's topology values.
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
    // For example, D3DVERTEXTEXTURESAMPLER0 + 2 maps to slot kD3D9PixelSamplers + 2.
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + kD3D9VertexSamplers) {
        return kD3D9PixelSamplers + static_cast<int>(sampler - D3DVERTEXTEXTURESAMPLER0);
    }
    return -1;
}

// The device counts as lost while the lost-call countdown runs, and after it ends until Reset
// clears notReset.
bool DeviceLost() {
    return lostCallsLeft > 0 || notReset;
}
} // namespace d3d9_face

using namespace d3d9_face;

// ---- surfaces and textures ----

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC *desc) {
    if (desc == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *desc = Surface(this)->desc;
    return D3D_OK;
}

// Rejects a null output, a second lock and depth surfaces. A given rect must be non-empty and
// inside the surface, and for block formats it must cover whole blocks. pBits points at the rect's
// top-left inside the full CPU copy, and Pitch is the whole row pitch.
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
    // Without DISCARD, a GPU surface is read back first so the caller sees its current contents.
    // DISCARD skips the readback, and memory keeps whatever it held.
    if (surface->texture != nullptr && !(flags & D3DLOCK_DISCARD)) {
        if (surface->device == nullptr || !surface->device->ReadBack(surface, &surface->memory)) {
            return D3DERR_INVALIDCALL;
        }
    }
    // A GPU surface may have no CPU copy yet, for example on a first DISCARD lock, so memory is
    // sized before pBits is taken.
    surface->memory.resize(surface->MemoryBytes());
    surface->locked = true;
    // A read-only lock skips the upload on unlock.
    surface->lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
    locked->Pitch = static_cast<int32_t>(surface->Pitch());
    locked->pBits = surface->memory.data() + surface->Offset(r.left, r.top);
    return D3D_OK;
}

// Sends the whole surface up, not just the locked rect, unless the lock was read-only or the
// surface has no texture or device.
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

// One level surface per mip level made by MakeTextures.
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

// Adds a reference for the caller, who must Release it.
HRESULT IDirect3DTexture9::GetSurfaceLevel(uint32_t level, IDirect3DSurface9 **out) {
    auto *texture = static_cast<TextureImpl *>(this);
    if (out == nullptr || level >= texture->levels.size()) {
        return D3DERR_INVALIDCALL;
    }
    texture->levels[level]->AddRef();
    *out = texture->levels[level];
    return D3D_OK;
}

// Passes the lock to the level's surface, so the surface's rules apply. An out-of-range level is
// rejected.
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

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
    if (lostCallsLeft > 0) {
        if (--lostCallsLeft == 0) {
            notReset = true;
        }
        return D3DERR_DEVICELOST;
    }
    return notReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

// Refused while the lost countdown runs. It drops the back buffers, takes the new parameters,
// rebuilds, writes back the sizes and format actually used, and restores the default render,
// sampler and stage states and transforms. Bound textures, shaders and buffers are kept. If
// MakeBackBuffers fails, notReset stays set and the device has no back buffer.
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

// While lost, nothing is shown. A windowless device has no swap chain and only flushes. The
// IMMEDIATE interval presents without waiting; any other interval waits for one vertical blank. A
// failed present is reported as a lost device.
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

// Answers with adapter 0's HAL caps through a temporary IDirect3D9, whatever adapter the device
// uses.
HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9 *caps) {
    IDirect3D9 object;
    return object.GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

// Only swap chain 0, buffer 0 exists. A reference is added for the caller.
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
    // Textures that are drawn into must live in the DEFAULT pool and may not use a block format.
    const uint32_t drawn = usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    if (pair == nullptr || width == 0 || height == 0 || width > static_cast<uint32_t>(GpuMaxTextureSize()) ||
        height > static_cast<uint32_t>(GpuMaxTextureSize()) || (drawn && pool != D3DPOOL_DEFAULT) ||
        (drawn && IsBlockPair(pair))) {
        return D3DERR_INVALIDCALL;
    }
    // Length of the full mip chain. For example, 256x64 gives 9 levels (256 down to 1), since 256
    // >> 8 is still 1.
    uint32_t full = 1;
    while ((width >> full) > 0 || (height >> full) > 0) {
        ++full;
    }
    // A level count of 0, or one longer than the full chain, means the full chain.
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
    // Depth textures get only a depth binding and block textures only a shader binding. Others get
    // both shader and render-target bindings, but a target view is made only for RENDERTARGET
    // usage.
    desc.BindFlags = (usage & D3DUSAGE_DEPTHSTENCIL) ? D3D11_BIND_DEPTH_STENCIL
                     : IsBlockPair(pair)             ? D3D11_BIND_SHADER_RESOURCE
                                                     : D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    // A SYSTEMMEM texture gets no GPU objects. Its surfaces hold only CPU memory and a null
    // texture, which UpdateTexture checks to tell source from destination.
    const bool gpu = pool != D3DPOOL_SYSTEMMEM;
    ID3D11Texture2D *shared = nullptr;
    ID3D11ShaderResourceView *view = nullptr;
    if (gpu) {
        // Depth textures get no shader view, so SetTexture rejects them.
        if (device->d3d->CreateTexture2D(&desc, nullptr, &shared) != S_OK ||
            (!(usage & D3DUSAGE_DEPTHSTENCIL) &&
             device->d3d->CreateShaderResourceView(shared, nullptr, &view) != S_OK)) {
            ReleaseObject(shared);
            // The failure comes before any TextureImpl exists, so only the texture needs
            // releasing.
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
        // Each level surface halves the size, with a floor of 1, and records its level, face and
        // chain length so that Subresource can address it inside the shared texture. Target and
        // depth views cover one mip slice and the face's array slice.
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
        // out must have room for faceCount textures.
        out[face] = texture;
    }
    return D3D_OK;
}

} // namespace

// On failure *out is left untouched; MakeTextures handles all validation.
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

// *out is cleared before any check, so it is null on every failure. A failed MakeTextures made no
// faces, and the empty cube object is released.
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

// Every face has the same size and level count, so face 0 answers for the cube.
uint32_t IDirect3DCubeTexture9::GetLevelCount() {
    return static_cast<CubeTextureImpl *>(this)->faces[0]->GetLevelCount();
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(uint32_t level, D3DSURFACE_DESC *desc) {
    return static_cast<CubeTextureImpl *>(this)->faces[0]->GetLevelDesc(level, desc);
}

// Face returns null for a face number out of range, which becomes INVALIDCALL.
HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(int face, uint32_t level, IDirect3DSurface9 **out) {
    TextureImpl *texture = static_cast<CubeTextureImpl *>(this)->Face(face);
    return texture != nullptr ? texture->GetSurfaceLevel(level, out) : D3DERR_INVALIDCALL;
}

// Returns the face's texture without adding a reference.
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

// Rejects depth and block formats, zero sizes and multisample types above MaxSamples. The
// multisample type is stored in the description. If the texture cannot be made, the surface is
// released and OUTOFVIDEOMEMORY returned.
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

// Takes only depth formats. Otherwise it follows CreateRenderTarget, with a depth-stencil view in
// place of a target view.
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
    // Video-format surfaces live only in CPU memory, whatever pool is asked, and are zero-filled.
    if (IsVideoFormat(format)) {
        // Chroma is shared by pixel pairs (and row pairs for YV12): the sizes are even.
        if (out == nullptr || width == 0 || height == 0 || (width & 1) != 0 ||
            (format == D3DFMT_YV12 && (height & 1) != 0)) {
            return D3DERR_INVALIDCALL;
        }
        // Bytes per pixel: 1 for YV12, 2 for the other video formats.
        SurfaceImpl *surface = NewSurface(device, width, height, format, pool, 0, format == D3DFMT_YV12 ? 1 : 2);
        surface->memory.assign(surface->MemoryBytes(), 0);
        *out = surface;
        return D3D_OK;
    }
    // Block formats are accepted only in system memory. Other pools get a GPU texture through
    // GiveTexture, and system memory gets a zeroed CPU copy.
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

// Slot 0 cannot be emptied, and a surface must have a target view. The new surface gets its
// reference before the old one is released, so setting the same surface again does not free it.
// Setting slot 0 resets the viewport to the new target's full size.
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

// An empty slot reports NOTAVAILABLE rather than INVALIDCALL.
HRESULT IDirect3DDevice9::GetRenderTarget(uint32_t index, IDirect3DSurface9 **out) {
    DeviceImpl *device = Device(this);
    if (out == nullptr || index >= 4 || device->targets[index] == nullptr) {
        return D3DERR_NOTAVAILABLE;
    }
    device->targets[index]->AddRef();
    *out = device->targets[index];
    return D3D_OK;
}

// A null surface unbinds depth, and ApplyStates then turns depth testing off. A non-null surface
// must have a depth view.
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

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9 *viewport) {
    // Zero-sized viewports are rejected. The origin is not checked against the target.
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

// Unknown transform kinds are accepted and ignored. Texture transforms cover the kD3D9Stages
// stages starting at D3DTS_TEXTURE0.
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

// The value is stored raw after a bounds check and is interpreted only when a draw applies the
// states.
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
    // Sampler numbers go through SamplerSlot, so both pixel and vertex sampler numbers are
    // accepted.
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

// Stages beyond kD3D9Stages and unknown state numbers are rejected.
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

// For a cube, what SetTexture stored, and so what is returned here, is its first face's
// TextureImpl. A reference is added unless the slot is empty.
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
    // Textures without a shader view, such as system-memory or depth textures, are rejected. A
    // null texture unbinds the slot.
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

// Dropping the declaration makes Draw build its elements from this FVF.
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
    // Reads until the end marker (Stream 0xFF), at most 64 elements. Any element with an
    // unsupported type or usage rejects the whole declaration.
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

// Null is allowed and makes Draw fall back to the FVF.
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
    // Renames the caller's entry point, since the appended wrapper takes the name main. The 10
    // characters replaced are exactly "void main(".
    text.replace(at, 10, "void d3d9_face_main(");
    text.insert(0, "layout(std140) uniform vs_cb1 { vec4 d3d9_face_viewport; };\n");
    // d3d9_face_viewport reads floats 0 to 3 of the face block, bound at slot 1, so zw are the
    // viewport width and height. For an 800x600 viewport, x moves by 1/800 after the divide by w,
    // which is half of one pixel's 2/800 clip units; y moves down by the same half pixel.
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
    // The pixel shader code is passed as it is, with its strlen as the length.
    if (device->d3d->CreatePixelShader(code, std::strlen(code), nullptr, &shader->shader) != S_OK) {
        shader->Release();
        return D3DERR_INVALIDCALL;
    }
    *out = shader;
    return D3D_OK;
}

// Null returns Draw to the fixed vertex shader for the current inputs.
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

// Null returns Draw to the fixed pixel shader.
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
    // There are 256 float4 registers. The check avoids overflow: start 250 with count 6 passes,
    // and count 7 is rejected.
    if (data == nullptr || start >= 256 || count > 256 - start) {
        return D3DERR_INVALIDCALL;
    }
    // Keeps a CPU mirror and also updates the GPU buffer. The box is in bytes, 16 per register.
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
// Stores integer registers, 16 of N values each, on the CPU only; nothing is sent to the GPU here.
// It uses the same overflow-free range check as the float constants.
template <typename T, size_t N>
HRESULT StoreRegisters(T (&registers)[16][N], uint32_t start, const T *data, uint32_t count) {
    if (data == nullptr || start >= 16 || count > 16 - start) {
        return D3DERR_INVALIDCALL;
    }
    std::memcpy(registers[start], data, count * N * sizeof(T));
    return D3D_OK;
}
// Boolean registers, one int each, stored on the CPU only.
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
    // Only 4-byte, non-depth formats, edges up to 2048, a single level and no usage flags are
    // accepted.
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
    // A system-memory volume is a zeroed CPU array of width*height*depth*4 bytes. Other pools get
    // a GPU texture and a shader view, with no CPU copy.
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

// Only system-memory volumes can be locked. The pitches assume 4 bytes per texel. For example, for
// a 16x16x4 volume and a box at Left 2, Top 3, Front 1: RowPitch 64, SlicePitch 1024, offset 1024
// + 192 + 8 = 1224.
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

// Nothing is uploaded here; changes reach the GPU through UpdateTexture.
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
    // Volumes are copied whole from a system-memory source to a GPU destination of the same size
    // and format, while the source is unlocked.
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
    // Cubes are updated face by face through the 2D path, and both sides must be cubes. The first
    // face that fails stops the update.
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
    // The 2D path copies from a texture without a GPU copy to one with a GPU copy.
    if (from == nullptr || to == nullptr || from->texture != nullptr || to->texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    // Only levels present in both textures are copied. A size or format mismatch stops at that
    // level, and levels before it are already uploaded.
    const size_t levels = std::min(from->levels.size(), to->levels.size());
    for (size_t level = 0; level < levels; ++level) {
        SurfaceImpl *a = from->levels[level];
        SurfaceImpl *b = to->levels[level];
        if (a->desc.Width != b->desc.Width || a->desc.Height != b->desc.Height || a->desc.Format != b->desc.Format) {
            return D3DERR_INVALIDCALL;
        }
        device->context->UpdateSubresource(to->texture, b->Subresource(), nullptr, a->memory.data(), a->Pitch(), 0);
        if (b->blockBytes != 0 && !b->memory.empty()) {
            // A managed block texture keeps a CPU copy for its locks, so the copy is refreshed to
            // match the upload.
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
    // Size 0 means to the end of the buffer. For example, with length 100, offset 60 and size 50,
    // the lock is rejected because only 40 bytes remain. The data stays in CPU memory, which draws
    // read directly.
    if (data == nullptr || buffer->locked || offset > length || (size != 0 && size > length - offset)) {
        return D3DERR_INVALIDCALL;
    }
    buffer->locked = true;
    *data = buffer->memory.data() + offset;
    return D3D_OK;
}

// Only clears the lock flag; there is no GPU copy to update.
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
    // Vertex buffers are CPU memory only, and usage, FVF and pool are ignored. SetStreamSource and
    // SetIndices tell vertex and index buffers apart by indexFormat, which CreateIndexBuffer sets.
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
    // Only 16- and 32-bit index formats are accepted.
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
    // Only stream 0 exists, and index buffers are rejected. The offset and stride are stored for
    // DrawIndexedPrimitive.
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
    // Only buffers made by CreateIndexBuffer, which carry an index format, may be bound. Null
    // unbinds.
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
    // Each needed index must fit in indexBytes before any is read.
    if (count == 0 || stride == 0 || indices == nullptr || vertices == nullptr || count * size > indexBytes) {
        return D3DERR_INVALIDCALL;
    }
    std::vector<uint8_t> list(static_cast<size_t>(count) * stride);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        // Copying 2 or 4 bytes into a zeroed 32-bit value reads the index on a little-endian host.
        std::memcpy(&index, indices + i * size, size);
        // The base can be negative, so the position is computed in 64 bits. For example, base -2,
        // index 5 and stride 24 give byte 72, which needs vertexBytes of at least 96.
        const int64_t at = (base + index) * stride;
        if (at < 0 || static_cast<size_t>(at) + stride > vertexBytes) {
            return D3DERR_INVALIDCALL;
        }
        std::memcpy(list.data() + static_cast<size_t>(i) * stride, vertices + at, stride);
    }
    // The gathered list is drawn as a plain list with the same primitive type and count.
    return device->Draw(type, primitives, list.data(), stride) ? D3D_OK : D3DERR_INVALIDCALL;
}
} // namespace

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(int type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                               uint32_t primitives) {
    // The minimum-index and vertex-count hints are ignored. Bounds come from the buffer sizes,
    // starting at startIndex and streamOffset.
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
    // The index span is count times the index size, and the vertex span is minIndex + vertexCount
    // vertices.
    const uint32_t count = VertexCount(type, primitives);
    const size_t size = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    // The caller promises indices in [minIndex, minIndex + vertexCount).
    return DrawGathered(Device(this), type, primitives, static_cast<const uint8_t *>(indices), count * size,
                        indexFormat, 0, static_cast<const uint8_t *>(vertices),
                        static_cast<size_t>(minIndex + vertexCount) * stride, stride);
}

// Stored for the fixed pipeline.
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
    // An unseen index gets a new map entry, whose enable flag starts false because map
    // value-initialises it.
    Device(this)->lights[index].first = *light;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(uint32_t index, int32_t enable) {
    DeviceImpl *device = Device(this);
    // A light enabled before any SetLight gets a white directional light pointing along +z.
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

// Adds a reference for the caller. With no depth surface bound, it reports NOTAVAILABLE.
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
// Guards the list of recorded SetDialogBoxMode arguments, which can be touched from several
// threads.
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

// Returns the recorded calls and empties the list in one step under the lock.
std::vector<int32_t> GpuD3D9TakeDialogBoxModeCalls() {
    const std::lock_guard<std::mutex> lock(gDialogBoxModeLock);
    return std::exchange(gDialogBoxModeCalls, {});
}

// Nested BeginScene calls are rejected. Draws do not check inScene.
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

// The caller's vertices go straight to Draw, which copies them into the dynamic buffer.
HRESULT IDirect3DDevice9::DrawPrimitiveUP(int type, uint32_t primitives, const void *vertices, uint32_t stride) {
    return Device(this)->Draw(type, primitives, vertices, stride) ? D3D_OK : D3DERR_INVALIDCALL;
}
