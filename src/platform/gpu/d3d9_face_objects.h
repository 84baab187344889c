// The Direct3D 9 face's own objects, shared by its source files: the format
// pairs with the Direct3D 11 face, the surfaces, textures, buffers, shaders
// and the device that stand for the Direct3D 9 objects, and the face's
// narrowing and device-loss state.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/block_textures.h"
#include "platform/gpu/d3d9_face.h"

namespace d3d9_face {

inline GpuD3D9Narrowing narrowing;
inline int lostCallsLeft = 0;
inline bool notReset = false;

struct FormatPair {
    int d3d9;
    int dxgi;
    int bytes;
};

inline constexpr FormatPair kFormatPairs[] = {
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

inline const FormatPair *FindPair(int format) {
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

inline bool IsBlockPair(const FormatPair *pair) {
    return pair->bytes == 0;
}

inline bool IsDepthFormat(int format) {
    return format == D3DFMT_D16 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D32F_LOCKABLE;
}

inline bool IsVideoFormat(int format) {
    return format == D3DFMT_YUY2 || format == D3DFMT_UYVY || format == D3DFMT_YV12;
}

// The sample counts the face offers for render targets.
inline int MaxSamples() {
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

inline DeviceImpl *liveDevice9 = nullptr;

// The face's own constant block: viewport, texture factor, alpha test (a
// vec4 each) and three matrices, padded to a whole 256 bytes.
constexpr size_t kFaceFloats = 64;

// The fixed-function block (vs_cb2): 8 texture matrices, the material
// (diffuse, ambient, specular, emissive), global ambient with the specular
// power in w, then 8 lights of 6 vec4 each, padded to a whole 256 bytes.
constexpr int kMaxLights = 8;
constexpr size_t kLightFloats = 384;
constexpr size_t kLightsStart = 8 * 16 + 5 * 4;

inline DeviceImpl *Device(IDirect3DDevice9 *device) {
    return static_cast<DeviceImpl *>(device);
}

inline SurfaceImpl *Surface(IDirect3DSurface9 *surface) {
    return static_cast<SurfaceImpl *>(surface);
}

// The floats of texture-coordinate set `set` (D3DFVF_TEXCOORDSIZEn bits).
uint32_t TexCoordSize(uint32_t inputs, uint32_t set);
// A colour 0xAARRGGBB as four floats red, green, blue, alpha.
void Colour(uint32_t argb, float out[4]);
// A row-vector matrix into a GLSL mat4 of a block, so that `v * M` there is
// the row-vector product.
void PutMatrix(const D3DMATRIX &matrix, float *out);

} // namespace d3d9_face
