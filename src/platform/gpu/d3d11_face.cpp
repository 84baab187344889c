#include "platform/gpu/d3d11_face.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/block_textures.h"
#include "platform/gpu/gl_api.h"
#include "platform/sdl_window.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace {

constexpr int kVsSlots = 14;
constexpr int kPsBindingBase = 14; // pixel-shader constant slots follow the vertex ones
constexpr int kResourceSlots = 128;
constexpr int kSamplerSlots = 20; // the Direct3D 9 face's four vertex samplers follow the sixteen

struct CoreState {
    int opens = 0;
    SDL_Window *window = nullptr;
    bool ownWindow = false;
    bool videoStarted = false;
    SDL_GLContext context = nullptr;
    std::string error;
    void (*sink)(const char *text) = nullptr;
    int maxTextureSize = 0;
    int max3DTextureSize = 0;
    int maxRenderTargets = 0;
    int maxTextureUnits = 0;
    int maxColourSamples = 1;
    int maxDepthSamples = 1;
    bool anisotropy = false;
    bool s3tc = false; // block-compressed BC1-BC3 textures
    bool bptc = false; // block-compressed BC7 textures
    std::string renderer;
    int swapInterval = -1;
    int live[static_cast<int>(GpuObjectKind::Count)] = {};
};
CoreState core;

void LogText(const std::string &text) {
    if (core.sink != nullptr) {
        core.sink(text.c_str());
    }
}

bool EnsureCurrent() {
    if (core.context == nullptr) {
        return false;
    }
    if (SDL_GL_GetCurrentContext() != core.context) {
        SDL_GL_MakeCurrent(core.window, core.context);
    }
    return true;
}

// Clears pending OpenGL errors and tells whether there was one; GL_OUT_OF_MEMORY wins.
GLenum TakeGlError() {
    GLenum first = GL_NO_ERROR;
    for (int i = 0; i < 16; ++i) {
        const GLenum error = Gl().GetError();
        if (error == GL_NO_ERROR) {
            break;
        }
        if (first == GL_NO_ERROR || error == GL_OUT_OF_MEMORY) {
            first = error;
        }
    }
    return first;
}

HRESULT ResultOfGlError(GLenum error) {
    if (error == GL_NO_ERROR) {
        return S_OK;
    }
    return error == GL_OUT_OF_MEMORY ? E_OUTOFMEMORY : E_FAIL;
}

struct FormatInfo {
    int format;
    GLenum internal;
    GLenum pixelFormat;
    GLenum type;
    int bytes;
    bool depth;
    int blockBytes = 0; // bytes per 4 x 4 block of a compressed format, else 0
};

constexpr FormatInfo kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false},
    {DXGI_FORMAT_R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false},
    {DXGI_FORMAT_R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, 8, false},
    {DXGI_FORMAT_R10G10B10A2_UNORM, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false},
    {DXGI_FORMAT_R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false},
    {DXGI_FORMAT_R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false},
    {DXGI_FORMAT_R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false},
    {DXGI_FORMAT_D32_FLOAT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, true},
    {DXGI_FORMAT_R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, 4, false},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true},
    {DXGI_FORMAT_R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false},
    {DXGI_FORMAT_R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false},
    {DXGI_FORMAT_D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, true},
    {DXGI_FORMAT_R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false},
    {DXGI_FORMAT_R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false},
    {DXGI_FORMAT_B5G6R5_UNORM, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false},
    {DXGI_FORMAT_B5G5R5A1_UNORM, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false},
    {DXGI_FORMAT_B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false},
    {DXGI_FORMAT_B8G8R8X8_UNORM, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false},
    {DXGI_FORMAT_B4G4R4A4_UNORM, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false},
    {DXGI_FORMAT_BC1_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, false, 8},
    {DXGI_FORMAT_BC2_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, false, 16},
    {DXGI_FORMAT_BC3_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, false, 16},
    {DXGI_FORMAT_BC7_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, 0, false, 16},
    {DXGI_FORMAT_BC7_UNORM_SRGB, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, 0, false, 16},
};

// A format the context can make: compressed ones only with their extension.
const FormatInfo *FindFormat(int format) {
    for (const FormatInfo &info : kFormats) {
        if (info.format == format) {
            if (info.blockBytes != 0) {
                const bool bptc = info.format == DXGI_FORMAT_BC7_UNORM || info.format == DXGI_FORMAT_BC7_UNORM_SRGB;
                return (bptc ? core.bptc : core.s3tc) ? &info : nullptr;
            }
            return &info;
        }
    }
    return nullptr;
}

uint32_t MipSize(uint32_t size, uint32_t level) {
    return std::max<uint32_t>(1, size >> level);
}

uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1) {
    uint32_t largest = std::max({width, height, depth});
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

GLenum CompareFunction(int comparison) {
    return comparison >= 1 && comparison <= 8 ? static_cast<GLenum>(GL_NEVER + comparison - 1) : GL_ALWAYS;
}

GLenum BlendFactor(int factor) {
    switch (factor) {
    case D3D11_BLEND_ZERO:
        return GL_ZERO;
    case D3D11_BLEND_ONE:
        return GL_ONE;
    case D3D11_BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA:
        return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR:
        return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR:
        return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return 0;
    }
}

bool KnownBlendFactor(int factor) {
    return factor == D3D11_BLEND_ZERO || BlendFactor(factor) != 0;
}

GLenum BlendOperation(int operation) {
    switch (operation) {
    case D3D11_BLEND_OP_ADD:
        return GL_FUNC_ADD;
    case D3D11_BLEND_OP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN:
        return GL_MIN;
    case D3D11_BLEND_OP_MAX:
        return GL_MAX;
    default:
        return 0;
    }
}

GLenum StencilOperation(int operation) {
    switch (operation) {
    case D3D11_STENCIL_OP_ZERO:
        return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE:
        return GL_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT:
        return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT:
        return GL_DECR;
    case D3D11_STENCIL_OP_INVERT:
        return GL_INVERT;
    case D3D11_STENCIL_OP_INCR:
        return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLint AddressMode(int mode) {
    switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP:
        return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR:
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
        return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_CLAMP_TO_EDGE;
    }
}

// Vertex element formats: component count (or GL_BGRA), type, normalised, integer.
struct AttributeFormat {
    GLint size;
    GLenum type;
    bool normalised;
    bool integer;
};

bool FindAttributeFormat(int format, AttributeFormat *out) {
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        *out = {4, GL_FLOAT, false, false};
        return true;
    case DXGI_FORMAT_R32G32B32_FLOAT:
        *out = {3, GL_FLOAT, false, false};
        return true;
    case DXGI_FORMAT_R32G32_FLOAT:
        *out = {2, GL_FLOAT, false, false};
        return true;
    case DXGI_FORMAT_R32_FLOAT:
        *out = {1, GL_FLOAT, false, false};
        return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        *out = {4, GL_HALF_FLOAT, false, false};
        return true;
    case DXGI_FORMAT_R16G16_FLOAT:
        *out = {2, GL_HALF_FLOAT, false, false};
        return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        *out = {4, GL_UNSIGNED_BYTE, true, false};
        return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        *out = {GL_BGRA, GL_UNSIGNED_BYTE, true, false};
        return true;
    case DXGI_FORMAT_R8G8B8A8_UINT:
        *out = {4, GL_UNSIGNED_BYTE, false, true};
        return true;
    default:
        return false;
    }
}

// Narrowing of what the face reports (a test hook): a feature-level ceiling
// and per-format support masks.
int featureLevelCeiling = 0;
struct FormatNarrowing {
    int format;
    uint32_t mask;
};
FormatNarrowing narrowings[16];
int narrowingCount = 0;

int ContextFeatureLevel() {
    if (core.maxTextureSize >= 16384 && core.maxRenderTargets >= 8) {
        return D3D_FEATURE_LEVEL_11_0; // the 11_1 extras (logic operations, UAVs) do not exist here
    }
    if (core.maxTextureSize >= 8192 && core.maxRenderTargets >= 8) {
        return D3D_FEATURE_LEVEL_10_1;
    }
    if (core.maxTextureSize >= 4096 && core.maxRenderTargets >= 4) {
        return D3D_FEATURE_LEVEL_9_3;
    }
    return D3D_FEATURE_LEVEL_9_1;
}

int SupportedFeatureLevel() {
    const int level = ContextFeatureLevel();
    return featureLevelCeiling != 0 && featureLevelCeiling < level ? featureLevelCeiling : level;
}

} // namespace

// ---------------------------------------------------------------------------
// Objects

GpuObject::GpuObject(GpuObjectKind kind) : kind_(kind) {
    ++core.live[static_cast<int>(kind)];
}

GpuObject::~GpuObject() {
    --core.live[static_cast<int>(kind_)];
}

uint32_t GpuObject::AddRef() {
    return ++references_;
}

uint32_t GpuObject::Release() {
    const uint32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

namespace {

class DeviceImpl;
class ContextImpl;
DeviceImpl *liveDevice = nullptr;
ContextImpl *liveContext = nullptr;
void ForgetObject(const GpuObject *object);

struct BufferImpl final : ID3D11Buffer {
    BufferImpl() : ID3D11Buffer(GpuObjectKind::Buffer) {}
    ~BufferImpl() override {
        ForgetObject(this);
        if (name != 0 && EnsureCurrent()) {
            Gl().DeleteBuffers(1, &name);
        }
    }
    D3D11_BUFFER_DESC desc;
    GLuint name = 0;
    std::vector<uint8_t> memory; // staging buffers live in memory only
    bool mapped = false;
};

struct Texture2DImpl final : ID3D11Texture2D {
    Texture2DImpl() : ID3D11Texture2D(GpuObjectKind::Texture2D) {}
    ~Texture2DImpl() override {
        ForgetObject(this);
        if (EnsureCurrent()) {
            if (texture != 0) {
                Gl().DeleteTextures(1, &texture);
            }
            if (renderbuffer != 0) {
                Gl().DeleteRenderbuffers(1, &renderbuffer);
            }
        }
    }
    bool Multisampled() const { return desc.SampleDesc.Count > 1; }
    bool Cube() const { return (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0; }
    uint32_t Slices() const { return Cube() ? 6u : 1u; }
    GLenum Target() const {
        return Cube() ? GL_TEXTURE_CUBE_MAP : Multisampled() ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    }
    // The image target of one slice: a cube face, or the texture itself.
    GLenum ImageTarget(uint32_t slice) const {
        return Cube() ? static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice) : Target();
    }
    D3D11_TEXTURE2D_DESC desc;
    const FormatInfo *format = nullptr;
    GLuint texture = 0;
    GLuint renderbuffer = 0;                  // depth buffers that are never sampled
    std::vector<std::vector<uint8_t>> memory; // per subresource: staging and mapped dynamic textures
    int mappedLevel = -1;
};

struct Texture3DImpl final : ID3D11Texture3D {
    Texture3DImpl() : ID3D11Texture3D(GpuObjectKind::Texture3D) {}
    ~Texture3DImpl() override {
        ForgetObject(this);
        if (texture != 0 && EnsureCurrent()) {
            Gl().DeleteTextures(1, &texture);
        }
    }
    D3D11_TEXTURE3D_DESC desc;
    const FormatInfo *format = nullptr;
    GLuint texture = 0;
};

struct ViewImpl {
    ID3D11Resource *resource = nullptr;
    D3D11_VIEW_DESC desc;
};

template <class Base, GpuObjectKind K> struct ViewObject final : Base {
    ViewObject() : Base(K) {}
    ~ViewObject() override {
        ForgetObject(this);
        if (view.resource != nullptr) {
            view.resource->Release();
        }
    }
    ViewImpl view;
};
using ShaderResourceViewImpl = ViewObject<ID3D11ShaderResourceView, GpuObjectKind::ShaderResourceView>;
using RenderTargetViewImpl = ViewObject<ID3D11RenderTargetView, GpuObjectKind::RenderTargetView>;
using DepthStencilViewImpl = ViewObject<ID3D11DepthStencilView, GpuObjectKind::DepthStencilView>;

const ViewImpl &ViewOf(const ID3D11View *view) {
    switch (view->Kind()) {
    case GpuObjectKind::ShaderResourceView:
        return static_cast<const ShaderResourceViewImpl *>(view)->view;
    case GpuObjectKind::RenderTargetView:
        return static_cast<const RenderTargetViewImpl *>(view)->view;
    default:
        return static_cast<const DepthStencilViewImpl *>(view)->view;
    }
}

struct ShaderImpl {
    GLenum stage = 0;
    std::string source;
    GLuint flipped = 0;   // ends with the y flip and depth mapping
    GLuint unflipped = 0; // a vertex shader feeding a geometry shader
};

template <class Base, GpuObjectKind K> struct ShaderObject final : Base {
    ShaderObject() : Base(K) {}
    ~ShaderObject() override {
        ForgetObject(this);
        if (EnsureCurrent()) {
            if (shader.flipped != 0) {
                Gl().DeleteShader(shader.flipped);
            }
            if (shader.unflipped != 0) {
                Gl().DeleteShader(shader.unflipped);
            }
        }
    }
    ShaderImpl shader;
};
using VertexShaderImpl = ShaderObject<ID3D11VertexShader, GpuObjectKind::VertexShader>;
using GeometryShaderImpl = ShaderObject<ID3D11GeometryShader, GpuObjectKind::GeometryShader>;
using PixelShaderImpl = ShaderObject<ID3D11PixelShader, GpuObjectKind::PixelShader>;

struct InputElement {
    std::string semantic; // name and index, as the vertex input is called
    AttributeFormat format;
    uint32_t offset;
};

// A vertex input the shader code declares: its name (the semantic with its
// index) and whether it is read as integers.
struct DeclaredInput {
    std::string name;
    bool integer;
};

// The top-level "in" declarations of a vertex shader's text, as an input
// signature: comments, preprocessor lines and function bodies are skipped.
std::vector<DeclaredInput> DeclaredInputs(const std::string &source) {
    std::string text;
    text.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "//") == 0 || (source[i] == '#' && (i == 0 || source[i - 1] == '\n'))) {
            i = std::min(source.find('\n', i), source.size());
            text += '\n';
        } else if (source.compare(i, 2, "/*") == 0) {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? source.size() : end + 1;
            text += ' ';
        } else {
            text += source[i];
        }
    }
    std::vector<DeclaredInput> inputs;
    auto statement = [&](const std::string &s) {
        std::vector<std::string> words;
        std::string word;
        int parens = 0;
        for (char c : s) {
            // A layout(...) qualifier is skipped whole.
            if (c == '(') {
                ++parens;
            } else if (c == ')') {
                --parens;
            } else if (parens == 0 && (std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
                word += c;
                continue;
            }
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        if (!word.empty()) {
            words.push_back(word);
        }
        size_t at = 0;
        while (at < words.size() &&
               (words[at] == "layout" || words[at] == "flat" || words[at] == "smooth" || words[at] == "noperspective" ||
                words[at] == "centroid" || words[at] == "highp" || words[at] == "mediump" || words[at] == "lowp")) {
            ++at;
        }
        if (at + 2 < words.size() && words[at] == "in") {
            const std::string &type = words[at + 1];
            const bool integer = type[0] == 'u' || type[0] == 'i';
            inputs.push_back({words[at + 2], integer});
        }
    };
    int depth = 0;
    std::string current;
    for (char c : text) {
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) {
                current.clear(); // a function body or block ended; what follows is a new statement
            }
        } else if (depth == 0) {
            if (c == ';') {
                statement(current);
                current.clear();
            } else {
                current += c;
            }
        }
    }
    return inputs;
}

struct InputLayoutImpl final : ID3D11InputLayout {
    InputLayoutImpl() : ID3D11InputLayout(GpuObjectKind::InputLayout) {}
    ~InputLayoutImpl() override { ForgetObject(this); }
    std::vector<InputElement> elements;
};

struct BlendStateImpl final : ID3D11BlendState {
    BlendStateImpl() : ID3D11BlendState(GpuObjectKind::BlendState) {}
    ~BlendStateImpl() override { ForgetObject(this); }
    D3D11_BLEND_DESC desc;
};

struct DepthStencilStateImpl final : ID3D11DepthStencilState {
    DepthStencilStateImpl() : ID3D11DepthStencilState(GpuObjectKind::DepthStencilState) {}
    ~DepthStencilStateImpl() override { ForgetObject(this); }
    D3D11_DEPTH_STENCIL_DESC desc;
};

struct RasterizerStateImpl final : ID3D11RasterizerState {
    RasterizerStateImpl() : ID3D11RasterizerState(GpuObjectKind::RasterizerState) {}
    ~RasterizerStateImpl() override { ForgetObject(this); }
    D3D11_RASTERIZER_DESC desc;
};

struct SamplerStateImpl final : ID3D11SamplerState {
    SamplerStateImpl() : ID3D11SamplerState(GpuObjectKind::SamplerState) {}
    ~SamplerStateImpl() override {
        ForgetObject(this);
        if (name != 0 && EnsureCurrent()) {
            Gl().DeleteSamplers(1, &name);
        }
    }
    D3D11_SAMPLER_DESC desc;
    GLuint name = 0;
};

// A linked program for one vertex, geometry and pixel shader combination.
struct Program {
    const GpuObject *vs = nullptr;
    const GpuObject *gs = nullptr;
    const GpuObject *ps = nullptr;
    GLuint name = 0;
    std::vector<std::pair<std::string, GLint>> inputs;
};

// A framebuffer for one set of render-target and depth views.
struct Framebuffer {
    std::array<const GpuObject *, 9> views{};
    GLuint name = 0;
    bool complete = false;
};

class DeviceImpl final : public ID3D11Device {
public:
    DeviceImpl() : ID3D11Device(GpuObjectKind::Device) { liveDevice = this; }
    ~DeviceImpl() override;
    Program *FindProgram(const GpuObject *vs, const GpuObject *gs, const GpuObject *ps);
    Framebuffer *FindFramebuffer(const std::array<const GpuObject *, 9> &views);
    void Forget(const GpuObject *object);
    int level = 0;
    GLuint vertexArray = 0;
    GLuint scratchFramebuffers[2] = {};
    std::vector<Program> programs;
    std::vector<Framebuffer> framebuffers;
};

struct ContextState {
    const VertexShaderImpl *vs = nullptr;
    const GeometryShaderImpl *gs = nullptr;
    const PixelShaderImpl *ps = nullptr;
    const InputLayoutImpl *layout = nullptr;
    const BufferImpl *vertexBuffer = nullptr;
    uint32_t stride = 0;
    uint32_t offset = 0;
    const BufferImpl *indexBuffer = nullptr;
    int indexFormat = DXGI_FORMAT_R16_UINT;
    uint32_t indexOffset = 0;
    int topology = 0;
    const BufferImpl *vsBuffers[kVsSlots] = {};
    const BufferImpl *psBuffers[kVsSlots] = {};
    const ID3D11ShaderResourceView *resources[kResourceSlots] = {};
    const SamplerStateImpl *samplers[kSamplerSlots] = {};
    const GpuObject *targets[8] = {};
    const GpuObject *depth = nullptr;
    const BlendStateImpl *blend = nullptr;
    float blendFactor[4] = {1, 1, 1, 1};
    const DepthStencilStateImpl *depthStencil = nullptr;
    uint32_t stencilRef = 0;
    const RasterizerStateImpl *rasterizer = nullptr;
    D3D11_VIEWPORT viewport;
};

enum Dirty : uint32_t {
    kDirtyProgram = 1,
    kDirtyInput = 2,
    kDirtyBuffers = 4,
    kDirtyResources = 8,
    kDirtySamplers = 16,
    kDirtyTargets = 32,
    kDirtyViewport = 64,
    kDirtyBlend = 128,
    kDirtyDepth = 256,
    kDirtyRasterizer = 512,
    kDirtyAll = 1023,
};

class ContextImpl final : public ID3D11DeviceContext {
public:
    ContextImpl() : ID3D11DeviceContext(GpuObjectKind::DeviceContext) { liveContext = this; }
    ~ContextImpl() override {
        if (liveContext == this) {
            liveContext = nullptr;
        }
    }
    bool PrepareDraw();
    void Forget(const GpuObject *object);
    ContextState state;
    uint32_t dirty = kDirtyAll;
    GLuint boundProgram = 0;
    const Program *program = nullptr;
    uint32_t enabledInputs = 0;
    const ID3D11ShaderResourceView *boundResources[kResourceSlots] = {};
    GLenum boundTargets[kResourceSlots] = {};
};

void ForgetObject(const GpuObject *object) {
    if (liveDevice != nullptr) {
        liveDevice->Forget(object);
    }
    if (liveContext != nullptr) {
        liveContext->Forget(object);
    }
}

DeviceImpl::~DeviceImpl() {
    if (EnsureCurrent()) {
        for (Program &program : programs) {
            Gl().DeleteProgram(program.name);
        }
        for (Framebuffer &framebuffer : framebuffers) {
            Gl().DeleteFramebuffers(1, &framebuffer.name);
        }
        Gl().DeleteFramebuffers(2, scratchFramebuffers);
        Gl().DeleteVertexArrays(1, &vertexArray);
    }
    liveDevice = nullptr;
}

void DeviceImpl::Forget(const GpuObject *object) {
    const bool current = EnsureCurrent();
    std::erase_if(programs, [&](const Program &program) {
        const bool uses = program.vs == object || program.gs == object || program.ps == object;
        if (uses && current) {
            Gl().DeleteProgram(program.name);
        }
        return uses;
    });
    std::erase_if(framebuffers, [&](const Framebuffer &framebuffer) {
        const bool uses =
            std::find(framebuffer.views.begin(), framebuffer.views.end(), object) != framebuffer.views.end();
        if (uses && current) {
            Gl().DeleteFramebuffers(1, &framebuffer.name);
        }
        return uses;
    });
    if (liveContext != nullptr && liveContext->program != nullptr) {
        liveContext->program = nullptr;
        liveContext->dirty |= kDirtyProgram | kDirtyInput;
    }
}

void ContextImpl::Forget(const GpuObject *object) {
    ContextState &s = state;
    auto drop = [&](auto &slot, uint32_t flag) {
        if (static_cast<const GpuObject *>(slot) == object) {
            slot = nullptr;
            dirty |= flag;
        }
    };
    drop(s.vs, kDirtyProgram | kDirtyInput);
    drop(s.gs, kDirtyProgram | kDirtyInput);
    drop(s.ps, kDirtyProgram | kDirtyInput);
    drop(s.layout, kDirtyInput);
    drop(s.vertexBuffer, kDirtyInput);
    drop(s.indexBuffer, kDirtyInput);
    for (auto &buffer : s.vsBuffers) {
        drop(buffer, kDirtyBuffers);
    }
    for (auto &buffer : s.psBuffers) {
        drop(buffer, kDirtyBuffers);
    }
    for (int i = 0; i < kResourceSlots; ++i) {
        drop(s.resources[i], kDirtyResources);
        if (boundResources[i] == object) {
            boundResources[i] = nullptr;
        }
    }
    for (auto &sampler : s.samplers) {
        drop(sampler, kDirtySamplers);
    }
    for (auto &target : s.targets) {
        drop(target, kDirtyTargets);
    }
    drop(s.depth, kDirtyTargets);
    drop(s.blend, kDirtyBlend);
    drop(s.depthStencil, kDirtyDepth);
    drop(s.rasterizer, kDirtyRasterizer);
}

// Shader text: the core supplies the version line; the last vertex stage gets
// the y flip and the depth mapping of render-to-texture.
std::string ShaderText(GLenum stage, const std::string &source, bool flip) {
    std::string text = "#version 330 core\n";
    if (stage == GL_GEOMETRY_SHADER) {
        text += "#define EmitVertex() { gl_Position.y = -gl_Position.y; "
                "gl_Position.z = gl_Position.z * 2.0 - gl_Position.w; EmitVertex(); }\n";
        return text + "#line 1\n" + source + "\n";
    }
    if (stage == GL_VERTEX_SHADER && flip) {
        text += "#define main gpu_face_main\n#line 1\n" + source +
                "\n#undef main\nvoid main() { gpu_face_main(); gl_Position.y = -gl_Position.y; "
                "gl_Position.z = gl_Position.z * 2.0 - gl_Position.w; }\n";
        return text;
    }
    return text + "#line 1\n" + source + "\n";
}

GLuint CompileShader(GLenum stage, const std::string &source, bool flip) {
    const std::string text = ShaderText(stage, source, flip);
    const GLuint shader = Gl().CreateShader(stage);
    if (shader == 0) {
        LogText("OpenGL: glCreateShader failed\n");
        return 0;
    }
    const char *pointer = text.c_str();
    Gl().ShaderSource(shader, 1, &pointer, nullptr);
    Gl().CompileShader(shader);
    GLint compiled = 0;
    Gl().GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == 0) {
        GLint length = 0;
        Gl().GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        Gl().GetShaderInfoLog(shader, length, nullptr, log.data());
        LogText("OpenGL shader compile failed:\n" + std::string(log.c_str()) + "\n");
        Gl().DeleteShader(shader);
        return 0;
    }
    return shader;
}

// The number a name ends in, or -1.
int TrailingNumber(const char *name, const char *prefix) {
    const size_t prefixLength = std::strlen(prefix);
    if (std::strncmp(name, prefix, prefixLength) != 0) {
        return -1;
    }
    const char *digits = name + prefixLength;
    if (*digits == '\0') {
        return -1;
    }
    int value = 0;
    for (const char *c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 1000) {
            return -1;
        }
        value = value * 10 + (*c - '0');
    }
    return value;
}

int TrailingDigits(const char *name) {
    const size_t length = std::strlen(name);
    size_t start = length;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') {
        --start;
    }
    return start == length || length - start > 3 ? -1 : std::atoi(name + start);
}

Program *DeviceImpl::FindProgram(const GpuObject *vs, const GpuObject *gs, const GpuObject *ps) {
    for (Program &program : programs) {
        if (program.vs == vs && program.gs == gs && program.ps == ps) {
            return &program;
        }
    }
    if (vs == nullptr) {
        return nullptr;
    }
    auto *vertex = const_cast<VertexShaderImpl *>(static_cast<const VertexShaderImpl *>(vs));
    GLuint vertexName = vertex->shader.flipped;
    if (gs != nullptr) {
        if (vertex->shader.unflipped == 0) {
            vertex->shader.unflipped = CompileShader(GL_VERTEX_SHADER, vertex->shader.source, false);
        }
        vertexName = vertex->shader.unflipped;
    }
    const GLuint name = Gl().CreateProgram();
    if (name == 0 || vertexName == 0) {
        return nullptr;
    }
    Gl().AttachShader(name, vertexName);
    if (gs != nullptr) {
        Gl().AttachShader(name, static_cast<const GeometryShaderImpl *>(gs)->shader.flipped);
    }
    if (ps != nullptr) {
        Gl().AttachShader(name, static_cast<const PixelShaderImpl *>(ps)->shader.flipped);
    }
    Gl().LinkProgram(name);
    GLint linked = 0;
    Gl().GetProgramiv(name, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        GLint length = 0;
        Gl().GetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        Gl().GetProgramInfoLog(name, length, nullptr, log.data());
        LogText("OpenGL program link failed:\n" + std::string(log.c_str()) + "\n");
        Gl().DeleteProgram(name);
        return nullptr;
    }
    Program program{vs, gs, ps, name, {}};
    char text[256];
    GLint count = 0;
    Gl().GetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    for (GLint i = 0; i < count; ++i) {
        Gl().GetActiveUniformBlockName(name, static_cast<GLuint>(i), sizeof text, nullptr, text);
        const int vsSlot = TrailingNumber(text, "vs_cb");
        const int psSlot = TrailingNumber(text, "ps_cb");
        if (vsSlot >= 0 && vsSlot < kVsSlots) {
            Gl().UniformBlockBinding(name, static_cast<GLuint>(i), static_cast<GLuint>(vsSlot));
        } else if (psSlot >= 0 && psSlot < kVsSlots) {
            Gl().UniformBlockBinding(name, static_cast<GLuint>(i), static_cast<GLuint>(kPsBindingBase + psSlot));
        }
    }
    Gl().UseProgram(name);
    Gl().GetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        Gl().GetActiveUniform(name, static_cast<GLuint>(i), sizeof text, nullptr, &size, &type, text);
        const bool sampler =
            (type >= GL_SAMPLER_1D && type <= GL_SAMPLER_2D_SHADOW) ||
            (type >= GL_SAMPLER_1D_ARRAY && type <= GL_UNSIGNED_INT_SAMPLER_2D_RECT) ||
            (type >= GL_SAMPLER_2D_MULTISAMPLE && type <= GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY);
        const int unit = TrailingDigits(text);
        if (sampler && unit >= 0 && unit < core.maxTextureUnits) {
            Gl().Uniform1i(Gl().GetUniformLocation(name, text), unit);
        }
    }
    Gl().GetProgramiv(name, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        Gl().GetActiveAttrib(name, static_cast<GLuint>(i), sizeof text, nullptr, &size, &type, text);
        if (std::strncmp(text, "gl_", 3) != 0) {
            program.inputs.emplace_back(text, Gl().GetAttribLocation(name, text));
        }
    }
    if (liveContext != nullptr) {
        liveContext->boundProgram = name;
    }
    programs.push_back(std::move(program));
    return &programs.back();
}

bool AttachView(GLenum attachment, const GpuObject *viewObject) {
    const ViewImpl &view = ViewOf(static_cast<const ID3D11View *>(viewObject));
    if (view.resource == nullptr || view.resource->Kind() != GpuObjectKind::Texture2D) {
        return false;
    }
    const auto *texture = static_cast<const Texture2DImpl *>(view.resource);
    if (texture->renderbuffer != 0) {
        Gl().FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, texture->renderbuffer);
    } else {
        Gl().FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, texture->ImageTarget(view.desc.FirstArraySlice),
                                  texture->texture,
                                  texture->Multisampled() ? 0 : static_cast<GLint>(view.desc.MipSlice));
    }
    return true;
}

GLenum DepthAttachment(const GpuObject *viewObject) {
    const ViewImpl &view = ViewOf(static_cast<const ID3D11View *>(viewObject));
    const auto *texture = static_cast<const Texture2DImpl *>(view.resource);
    return texture->format->format == DXGI_FORMAT_D24_UNORM_S8_UINT ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

Framebuffer *DeviceImpl::FindFramebuffer(const std::array<const GpuObject *, 9> &views) {
    for (Framebuffer &framebuffer : framebuffers) {
        if (framebuffer.views == views) {
            return &framebuffer;
        }
    }
    Framebuffer framebuffer;
    framebuffer.views = views;
    Gl().GenFramebuffers(1, &framebuffer.name);
    Gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer.name);
    GLenum buffers[8];
    int count = 0;
    for (int i = 0; i < 8; ++i) {
        buffers[i] = GL_NONE;
        if (views[i] != nullptr && i < core.maxRenderTargets &&
            AttachView(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), views[i])) {
            buffers[i] = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
            count = i + 1;
        }
    }
    if (views[8] != nullptr) {
        AttachView(DepthAttachment(views[8]), views[8]);
    }
    Gl().DrawBuffers(std::max(count, 1), buffers);
    framebuffer.complete = Gl().CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!framebuffer.complete) {
        LogText("OpenGL framebuffer incomplete\n");
    }
    framebuffers.push_back(framebuffer);
    return &framebuffers.back();
}

void ApplyBlend(const ContextState &s) {
    const D3D11_BLEND_DESC fallback;
    const D3D11_BLEND_DESC &desc = s.blend != nullptr ? s.blend->desc : fallback;
    // Factors and operations are shared by all targets in OpenGL 3.3; target 0 rules.
    const D3D11_RENDER_TARGET_BLEND_DESC &first = desc.RenderTarget[0];
    for (int i = 0; i < core.maxRenderTargets && i < 8; ++i) {
        const D3D11_RENDER_TARGET_BLEND_DESC &target = desc.RenderTarget[desc.IndependentBlendEnable ? i : 0];
        if (target.BlendEnable) {
            Gl().Enablei(GL_BLEND, static_cast<GLuint>(i));
        } else {
            Gl().Disablei(GL_BLEND, static_cast<GLuint>(i));
        }
        const uint8_t mask = target.RenderTargetWriteMask;
        Gl().ColorMaski(static_cast<GLuint>(i), (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    }
    Gl().BlendFuncSeparate(BlendFactor(first.SrcBlend), BlendFactor(first.DestBlend), BlendFactor(first.SrcBlendAlpha),
                           BlendFactor(first.DestBlendAlpha));
    Gl().BlendEquationSeparate(BlendOperation(first.BlendOp), BlendOperation(first.BlendOpAlpha));
    Gl().BlendColor(s.blendFactor[0], s.blendFactor[1], s.blendFactor[2], s.blendFactor[3]);
}

void ApplyDepthStencil(const ContextState &s) {
    const D3D11_DEPTH_STENCIL_DESC fallback;
    const D3D11_DEPTH_STENCIL_DESC &desc = s.depthStencil != nullptr ? s.depthStencil->desc : fallback;
    if (desc.DepthEnable) {
        Gl().Enable(GL_DEPTH_TEST);
    } else {
        Gl().Disable(GL_DEPTH_TEST);
    }
    Gl().DepthMask(desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
    Gl().DepthFunc(CompareFunction(desc.DepthFunc));
    if (desc.StencilEnable) {
        Gl().Enable(GL_STENCIL_TEST);
    } else {
        Gl().Disable(GL_STENCIL_TEST);
    }
    const GLint ref = static_cast<GLint>(s.stencilRef & 0xFF);
    const D3D11_DEPTH_STENCILOP_DESC *faces[2] = {&desc.FrontFace, &desc.BackFace};
    const GLenum glFaces[2] = {GL_FRONT, GL_BACK};
    for (int i = 0; i < 2; ++i) {
        Gl().StencilFuncSeparate(glFaces[i], CompareFunction(faces[i]->StencilFunc), ref, desc.StencilReadMask);
        Gl().StencilOpSeparate(glFaces[i], StencilOperation(faces[i]->StencilFailOp),
                               StencilOperation(faces[i]->StencilDepthFailOp),
                               StencilOperation(faces[i]->StencilPassOp));
    }
    Gl().StencilMask(desc.StencilWriteMask);
}

void ApplyRasterizer(const ContextState &s) {
    const D3D11_RASTERIZER_DESC fallback;
    const D3D11_RASTERIZER_DESC &desc = s.rasterizer != nullptr ? s.rasterizer->desc : fallback;
    if (desc.CullMode == D3D11_CULL_NONE) {
        Gl().Disable(GL_CULL_FACE);
    } else {
        Gl().Enable(GL_CULL_FACE);
        Gl().CullFace(desc.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
    }
    // Targets are drawn with y flipped, which turns the winding around.
    Gl().FrontFace(desc.FrontCounterClockwise ? GL_CW : GL_CCW);
    Gl().PolygonMode(GL_FRONT_AND_BACK, desc.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
    if (desc.DepthClipEnable) {
        Gl().Disable(GL_DEPTH_CLAMP);
    } else {
        Gl().Enable(GL_DEPTH_CLAMP);
    }
    if (desc.DepthBias != 0 || desc.SlopeScaledDepthBias != 0) {
        Gl().Enable(GL_POLYGON_OFFSET_FILL);
        Gl().PolygonOffset(desc.SlopeScaledDepthBias, static_cast<float>(desc.DepthBias));
    } else {
        Gl().Disable(GL_POLYGON_OFFSET_FILL);
    }
    if (desc.MultisampleEnable) {
        Gl().Enable(GL_MULTISAMPLE);
    } else {
        Gl().Disable(GL_MULTISAMPLE);
    }
}

GLuint TextureName(const ID3D11Resource *resource, GLenum *target) {
    if (resource->Kind() == GpuObjectKind::Texture2D) {
        const auto *texture = static_cast<const Texture2DImpl *>(resource);
        *target = texture->Target();
        return texture->texture;
    }
    if (resource->Kind() == GpuObjectKind::Texture3D) {
        *target = GL_TEXTURE_3D;
        return static_cast<const Texture3DImpl *>(resource)->texture;
    }
    return 0;
}

bool ContextImpl::PrepareDraw() {
    if (liveDevice == nullptr || !EnsureCurrent()) {
        return false;
    }
    ContextState &s = state;
    if ((dirty & kDirtyProgram) != 0 || program == nullptr) {
        program = liveDevice->FindProgram(s.vs, s.gs, s.ps);
        if (program == nullptr) {
            return false;
        }
        if (boundProgram != program->name) {
            Gl().UseProgram(program->name);
            boundProgram = program->name;
        }
        dirty &= ~kDirtyProgram;
    }
    if ((dirty & kDirtyTargets) != 0) {
        std::array<const GpuObject *, 9> views{};
        std::copy(std::begin(s.targets), std::end(s.targets), views.begin());
        views[8] = s.depth;
        Framebuffer *framebuffer = liveDevice->FindFramebuffer(views);
        Gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer->name);
        if (!framebuffer->complete) {
            return false;
        }
        dirty &= ~kDirtyTargets;
    }
    if ((dirty & kDirtyViewport) != 0) {
        const D3D11_VIEWPORT &v = s.viewport;
        Gl().Viewport(static_cast<GLint>(v.TopLeftX), static_cast<GLint>(v.TopLeftY), static_cast<GLsizei>(v.Width),
                      static_cast<GLsizei>(v.Height));
        Gl().DepthRange(v.MinDepth, v.MaxDepth);
    }
    if ((dirty & kDirtyBlend) != 0) {
        ApplyBlend(s);
    }
    if ((dirty & kDirtyDepth) != 0) {
        ApplyDepthStencil(s);
    }
    if ((dirty & kDirtyRasterizer) != 0) {
        ApplyRasterizer(s);
    }
    if ((dirty & kDirtyBuffers) != 0) {
        for (int i = 0; i < kVsSlots; ++i) {
            Gl().BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), s.vsBuffers[i] ? s.vsBuffers[i]->name : 0);
            Gl().BindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(kPsBindingBase + i),
                                s.psBuffers[i] ? s.psBuffers[i]->name : 0);
        }
    }
    if ((dirty & kDirtyResources) != 0) {
        const int units = std::min(core.maxTextureUnits, kResourceSlots);
        for (int i = 0; i < units; ++i) {
            if (s.resources[i] == boundResources[i]) {
                continue;
            }
            Gl().ActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
            if (boundResources[i] != nullptr) {
                Gl().BindTexture(boundTargets[i], 0);
            }
            boundResources[i] = s.resources[i];
            if (s.resources[i] != nullptr) {
                GLenum target = GL_TEXTURE_2D;
                const GLuint name = TextureName(ViewOf(s.resources[i]).resource, &target);
                Gl().BindTexture(target, name);
                boundTargets[i] = target;
            }
        }
    }
    if ((dirty & kDirtySamplers) != 0) {
        for (int i = 0; i < kSamplerSlots && i < core.maxTextureUnits; ++i) {
            Gl().BindSampler(static_cast<GLuint>(i), s.samplers[i] ? s.samplers[i]->name : 0);
        }
    }
    if ((dirty & kDirtyInput) != 0) {
        Gl().BindVertexArray(liveDevice->vertexArray);
        uint32_t enabled = 0;
        if (s.layout != nullptr && s.vertexBuffer != nullptr && s.vertexBuffer->name != 0) {
            Gl().BindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer->name);
            for (const InputElement &element : s.layout->elements) {
                GLint location = -1;
                for (const auto &input : program->inputs) {
                    if (input.first == element.semantic) {
                        location = input.second;
                    }
                }
                if (location < 0 || location >= 32) {
                    continue;
                }
                const auto *pointer = reinterpret_cast<const void *>(static_cast<uintptr_t>(s.offset + element.offset));
                if (element.format.integer) {
                    Gl().VertexAttribIPointer(static_cast<GLuint>(location), element.format.size, element.format.type,
                                              static_cast<GLsizei>(s.stride), pointer);
                } else {
                    Gl().VertexAttribPointer(static_cast<GLuint>(location), element.format.size, element.format.type,
                                             element.format.normalised, static_cast<GLsizei>(s.stride), pointer);
                }
                enabled |= 1u << location;
            }
        }
        for (GLuint i = 0; i < 32; ++i) {
            const uint32_t bit = 1u << i;
            if ((enabled & bit) != 0 && (enabledInputs & bit) == 0) {
                Gl().EnableVertexAttribArray(i);
            } else if ((enabled & bit) == 0 && (enabledInputs & bit) != 0) {
                Gl().DisableVertexAttribArray(i);
            }
        }
        enabledInputs = enabled;
        Gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer != nullptr ? s.indexBuffer->name : 0);
    }
    dirty = 0;
    return true;
}

// GL_POINTS is 0, so an unknown topology answers a value no draw mode has.
constexpr GLenum kNoTopology = 0xFFFFFFFFu;

GLenum Topology(int topology) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        return GL_TRIANGLES;
    default:
        return kNoTopology;
    }
}

ContextImpl *Context(ID3D11DeviceContext *context) {
    return static_cast<ContextImpl *>(context);
}

// Binds a framebuffer with one view for a clear, a copy or a read.
void BindSingleView(GLenum target, const ID3D11View *view, bool depth) {
    std::array<const GpuObject *, 9> views{};
    views[depth ? 8 : 0] = view;
    Framebuffer *framebuffer = liveDevice->FindFramebuffer(views);
    Gl().BindFramebuffer(target, framebuffer->name);
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyTargets;
    }
}

// Attaches one mip level of a texture to a scratch framebuffer.
bool BindScratch(GLenum target, int index, const Texture2DImpl *texture, uint32_t level, uint32_t slice = 0) {
    if (texture->format->depth) {
        return false;
    }
    Gl().BindFramebuffer(target, liveDevice->scratchFramebuffers[index]);
    Gl().FramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, texture->ImageTarget(slice), texture->texture,
                              texture->Multisampled() ? 0 : static_cast<GLint>(level));
    if (target == GL_READ_FRAMEBUFFER) {
        Gl().ReadBuffer(GL_COLOR_ATTACHMENT0);
    } else {
        const GLenum buffer = GL_COLOR_ATTACHMENT0;
        Gl().DrawBuffers(1, &buffer);
    }
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyTargets;
    }
    return Gl().CheckFramebufferStatus(target) == GL_FRAMEBUFFER_COMPLETE;
}

uint32_t RowBytes(const Texture2DImpl *texture, uint32_t level) {
    return MipSize(texture->desc.Width, level) * static_cast<uint32_t>(texture->format->bytes);
}

void SetUnpackPitch(uint32_t rowPitch, int bytes, uint32_t imageRows) {
    Gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    Gl().PixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch % static_cast<uint32_t>(bytes) == 0
                                               ? static_cast<GLint>(rowPitch / static_cast<uint32_t>(bytes))
                                               : 0);
    Gl().PixelStorei(GL_UNPACK_IMAGE_HEIGHT, static_cast<GLint>(imageRows));
}

// A texture's GL binding changed behind the context: its resource slots are
// bound again on the next draw.
void ForgetBoundResources(uint32_t moreDirty = 0) {
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyResources | moreDirty;
        std::fill(std::begin(liveContext->boundResources), std::end(liveContext->boundResources), nullptr);
    }
}

void UploadLevel(const Texture2DImpl *texture, uint32_t level, const void *data, uint32_t rowPitch,
                 uint32_t slice = 0) {
    SetUnpackPitch(rowPitch, texture->format->bytes, 0);
    Gl().BindTexture(texture->Target(), texture->texture);
    Gl().TexSubImage2D(texture->ImageTarget(slice), static_cast<GLint>(level), 0, 0,
                       static_cast<GLsizei>(MipSize(texture->desc.Width, level)),
                       static_cast<GLsizei>(MipSize(texture->desc.Height, level)), texture->format->pixelFormat,
                       texture->format->type, data);
    ForgetBoundResources();
}

void ReadLevel(const Texture2DImpl *source, uint32_t level, void *data, uint32_t slice = 0) {
    if (!BindScratch(GL_READ_FRAMEBUFFER, 0, source, level, slice)) {
        return;
    }
    Gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
    Gl().PixelStorei(GL_PACK_ROW_LENGTH, 0);
    Gl().ReadPixels(0, 0, static_cast<GLsizei>(MipSize(source->desc.Width, level)),
                    static_cast<GLsizei>(MipSize(source->desc.Height, level)), source->format->pixelFormat,
                    source->format->type, data);
}

ID3D11Resource *ResourceAndLevel(ID3D11Resource *resource, uint32_t subresource, uint32_t *level) {
    if (resource != nullptr && resource->Kind() == GpuObjectKind::Texture2D) {
        const auto *texture = static_cast<const Texture2DImpl *>(resource);
        *level = subresource % std::max<uint32_t>(1, texture->desc.MipLevels);
    } else {
        *level = 0;
    }
    return resource;
}

} // namespace

// ---------------------------------------------------------------------------
// Texture and view descriptions

void ID3D11Texture2D::GetDesc(D3D11_TEXTURE2D_DESC *desc) const {
    *desc = static_cast<const Texture2DImpl *>(this)->desc;
}

void ID3D11View::GetResource(ID3D11Resource **resource) const {
    *resource = ViewOf(this).resource;
    if (*resource != nullptr) {
        (*resource)->AddRef();
    }
}

void ID3D11View::GetDesc(D3D11_VIEW_DESC *desc) const {
    *desc = ViewOf(this).desc;
}

// ---------------------------------------------------------------------------
// Device

HRESULT ID3D11Device::CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                   ID3D11Buffer **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr || out == nullptr || desc->ByteWidth == 0 || desc->ByteWidth > (1u << 30) ||
        ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 && desc->ByteWidth % 16 != 0)) {
        return E_INVALIDARG;
    }
    if (desc->Usage == D3D11_USAGE_IMMUTABLE && (initial == nullptr || initial->pSysMem == nullptr)) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *buffer = new BufferImpl;
    buffer->desc = *desc;
    const void *data = initial != nullptr ? initial->pSysMem : nullptr;
    if (desc->Usage == D3D11_USAGE_STAGING) {
        buffer->memory.assign(desc->ByteWidth, 0);
        if (data != nullptr) {
            std::memcpy(buffer->memory.data(), data, desc->ByteWidth);
        }
        *out = buffer;
        return S_OK;
    }
    TakeGlError();
    Gl().GenBuffers(1, &buffer->name);
    Gl().BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
    Gl().BufferData(GL_COPY_WRITE_BUFFER, desc->ByteWidth, data,
                    desc->Usage == D3D11_USAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        LogText("OpenGL: buffer creation failed\n");
        buffer->Release();
        return result;
    }
    *out = buffer;
    return S_OK;
}

HRESULT ID3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                      ID3D11Texture2D **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    const FormatInfo *format = FindFormat(desc->Format);
    const uint32_t limit = static_cast<uint32_t>(core.maxTextureSize);
    const uint32_t samples = desc->SampleDesc.Count;
    if (format == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Width > limit || desc->Height > limit ||
        samples == 0 || (samples > 1 && desc->MipLevels > 1) ||
        desc->MipLevels > FullMipCount(desc->Width, desc->Height) ||
        (samples > 1 && static_cast<int>(samples) > (format->depth ? core.maxDepthSamples : core.maxColourSamples))) {
        return E_INVALIDARG;
    }
    // Compressed textures are sampled only: no render target, no processor copy, one sample.
    if (format->blockBytes != 0 &&
        (samples > 1 || desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC ||
         (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) != 0)) {
        return E_INVALIDARG;
    }
    // A cube is six square, single-sampled colour slices; other textures have one slice.
    const bool cube = (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    if (cube ? desc->ArraySize != 6 || desc->Width != desc->Height || samples != 1 || format->depth
             : desc->ArraySize != 1) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *texture = new Texture2DImpl;
    texture->desc = *desc;
    texture->desc.MipLevels = desc->MipLevels == 0 ? FullMipCount(desc->Width, desc->Height) : desc->MipLevels;
    texture->format = format;
    const uint32_t levels = texture->desc.MipLevels;
    const uint32_t slices = texture->Slices();
    if (desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC) {
        texture->memory.resize(static_cast<size_t>(levels) * slices);
        for (uint32_t sub = 0; sub < levels * slices; ++sub) {
            const uint32_t level = sub % levels;
            texture->memory[sub].assign(static_cast<size_t>(RowBytes(texture, level)) * MipSize(desc->Height, level),
                                        0);
        }
    }
    if (desc->Usage == D3D11_USAGE_STAGING) {
        if (initial != nullptr) {
            for (uint32_t sub = 0; sub < levels * slices; ++sub) {
                const uint32_t level = sub % levels;
                const uint32_t row = RowBytes(texture, level);
                for (uint32_t y = 0; y < MipSize(desc->Height, level); ++y) {
                    std::memcpy(texture->memory[sub].data() + static_cast<size_t>(y) * row,
                                static_cast<const uint8_t *>(initial[sub].pSysMem) +
                                    static_cast<size_t>(y) * initial[sub].SysMemPitch,
                                row);
                }
            }
        }
        *out = texture;
        return S_OK;
    }
    TakeGlError();
    const bool depthOnly = format->depth && (desc->BindFlags & D3D11_BIND_SHADER_RESOURCE) == 0;
    if (depthOnly) {
        Gl().GenRenderbuffers(1, &texture->renderbuffer);
        Gl().BindRenderbuffer(GL_RENDERBUFFER, texture->renderbuffer);
        Gl().RenderbufferStorageMultisample(GL_RENDERBUFFER, samples > 1 ? static_cast<GLsizei>(samples) : 0,
                                            format->internal, static_cast<GLsizei>(desc->Width),
                                            static_cast<GLsizei>(desc->Height));
    } else {
        Gl().GenTextures(1, &texture->texture);
        Gl().BindTexture(texture->Target(), texture->texture);
        if (samples > 1) {
            Gl().TexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLsizei>(samples), format->internal,
                                       static_cast<GLsizei>(desc->Width), static_cast<GLsizei>(desc->Height), GL_TRUE);
        } else {
            Gl().TexParameteri(texture->Target(), GL_TEXTURE_BASE_LEVEL, 0);
            Gl().TexParameteri(texture->Target(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
            for (uint32_t sub = 0; sub < levels * slices; ++sub) {
                const uint32_t level = sub % levels;
                const void *data = initial != nullptr ? initial[sub].pSysMem : nullptr;
                if (format->blockBytes != 0) {
                    const uint32_t w = MipSize(desc->Width, level);
                    const uint32_t h = MipSize(desc->Height, level);
                    std::vector<uint8_t> blocks =
                        data != nullptr ? PackBlockRows(format->blockBytes, data, initial[sub].SysMemPitch, w, h)
                                        : std::vector<uint8_t>(BlockImageBytes(format->blockBytes, w, h), 0);
                    SetUnpackPitch(0, 1, 0);
                    Gl().CompressedTexImage2D(texture->ImageTarget(sub / levels), static_cast<GLint>(level),
                                              format->internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                                              static_cast<GLsizei>(blocks.size()), blocks.data());
                    continue;
                }
                if (data != nullptr) {
                    SetUnpackPitch(initial[sub].SysMemPitch, format->bytes, 0);
                }
                Gl().TexImage2D(texture->ImageTarget(sub / levels), static_cast<GLint>(level),
                                static_cast<GLint>(format->internal), static_cast<GLsizei>(MipSize(desc->Width, level)),
                                static_cast<GLsizei>(MipSize(desc->Height, level)), 0, format->pixelFormat,
                                format->type, data);
            }
        }
        ForgetBoundResources();
    }
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        LogText("OpenGL: texture creation failed\n");
        texture->Release();
        return result;
    }
    *out = texture;
    return S_OK;
}

HRESULT ID3D11Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                                      ID3D11Texture3D **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    const FormatInfo *format = desc != nullptr ? FindFormat(desc->Format) : nullptr;
    const uint32_t limit = static_cast<uint32_t>(core.max3DTextureSize);
    if (out == nullptr || format == nullptr || format->depth || format->blockBytes != 0 || desc->Width == 0 ||
        desc->Height == 0 || desc->Depth == 0 || desc->Width > limit || desc->Height > limit || desc->Depth > limit ||
        desc->MipLevels > 1 || desc->Usage == D3D11_USAGE_STAGING) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *texture = new Texture3DImpl;
    texture->desc = *desc;
    texture->desc.MipLevels = 1;
    texture->format = format;
    TakeGlError();
    Gl().GenTextures(1, &texture->texture);
    Gl().BindTexture(GL_TEXTURE_3D, texture->texture);
    Gl().TexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    const void *data = initial != nullptr ? initial->pSysMem : nullptr;
    if (data != nullptr) {
        SetUnpackPitch(initial->SysMemPitch, format->bytes,
                       initial->SysMemPitch != 0 ? initial->SysMemSlicePitch / initial->SysMemPitch : 0);
    }
    Gl().TexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(format->internal), static_cast<GLsizei>(desc->Width),
                    static_cast<GLsizei>(desc->Height), static_cast<GLsizei>(desc->Depth), 0, format->pixelFormat,
                    format->type, data);
    ForgetBoundResources();
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        LogText("OpenGL: 3D texture creation failed\n");
        texture->Release();
        return result;
    }
    *out = texture;
    return S_OK;
}

namespace {

template <class Impl, class Out>
HRESULT MakeView(ID3D11Resource *resource, const D3D11_VIEW_DESC *desc, uint32_t needBind, Out **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (resource == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    D3D11_VIEW_DESC resolved = desc != nullptr ? *desc : D3D11_VIEW_DESC{};
    if (resource->Kind() == GpuObjectKind::Texture2D) {
        const auto *texture = static_cast<const Texture2DImpl *>(resource);
        if ((texture->desc.BindFlags & needBind) == 0 || resolved.MipSlice >= texture->desc.MipLevels ||
            resolved.FirstArraySlice >= texture->Slices()) {
            return E_INVALIDARG;
        }
        if (resolved.Format == DXGI_FORMAT_UNKNOWN) {
            resolved.Format = texture->desc.Format;
        }
        if (desc == nullptr) {
            resolved.ViewDimension = texture->Cube()           ? D3D11_DIMENSION_TEXTURECUBE
                                     : texture->Multisampled() ? D3D11_DIMENSION_TEXTURE2DMS
                                                               : D3D11_DIMENSION_TEXTURE2D;
        }
    } else if (resource->Kind() == GpuObjectKind::Texture3D) {
        const auto *texture = static_cast<const Texture3DImpl *>(resource);
        if ((texture->desc.BindFlags & needBind) == 0 || needBind != D3D11_BIND_SHADER_RESOURCE) {
            return E_INVALIDARG;
        }
        resolved.Format = texture->desc.Format;
        resolved.ViewDimension = D3D11_DIMENSION_TEXTURE3D;
    } else {
        return E_INVALIDARG;
    }
    auto *view = new Impl;
    view->view.resource = resource;
    view->view.desc = resolved;
    resource->AddRef();
    *out = view;
    return S_OK;
}

} // namespace

HRESULT ID3D11Device::CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                               ID3D11ShaderResourceView **out) {
    return MakeView<ShaderResourceViewImpl>(resource, desc, D3D11_BIND_SHADER_RESOURCE, out);
}

HRESULT ID3D11Device::CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                             ID3D11RenderTargetView **out) {
    return MakeView<RenderTargetViewImpl>(resource, desc, D3D11_BIND_RENDER_TARGET, out);
}

HRESULT ID3D11Device::CreateDepthStencilView(ID3D11Resource *resource, const D3D11_DEPTH_STENCIL_VIEW_DESC *desc,
                                             ID3D11DepthStencilView **out) {
    return MakeView<DepthStencilViewImpl>(resource, desc, D3D11_BIND_DEPTH_STENCIL, out);
}

HRESULT ID3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, uint32_t count, const void *code,
                                        size_t length, ID3D11InputLayout **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (elements == nullptr || out == nullptr || count == 0 || count > 32 || code == nullptr || length == 0) {
        return E_INVALIDARG;
    }
    auto *layout = new InputLayoutImpl;
    for (uint32_t i = 0; i < count; ++i) {
        InputElement element;
        if (elements[i].SemanticName == nullptr || elements[i].InputSlot != 0 ||
            !FindAttributeFormat(elements[i].Format, &element.format)) {
            layout->Release();
            return E_INVALIDARG;
        }
        element.semantic = std::string(elements[i].SemanticName) + std::to_string(elements[i].SemanticIndex);
        element.offset = elements[i].AlignedByteOffset;
        layout->elements.push_back(std::move(element));
    }
    // Every input of the shader's signature needs an element of the same kind
    // (integer or float); elements the shader does not read are allowed.
    const std::string source(static_cast<const char *>(code), strnlen(static_cast<const char *>(code), length));
    for (const DeclaredInput &input : DeclaredInputs(source)) {
        const auto match = std::find_if(layout->elements.begin(), layout->elements.end(),
                                        [&](const InputElement &e) { return e.semantic == input.name; });
        if (match == layout->elements.end() || match->format.integer != input.integer) {
            layout->Release();
            return E_INVALIDARG;
        }
    }
    *out = layout;
    return S_OK;
}

namespace {

template <class Impl, class Out> HRESULT MakeShader(GLenum stage, const void *code, size_t length, Out **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (code == nullptr || length == 0 || out == nullptr) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *shader = new Impl;
    shader->shader.stage = stage;
    shader->shader.source.assign(static_cast<const char *>(code), strnlen(static_cast<const char *>(code), length));
    shader->shader.flipped = CompileShader(stage, shader->shader.source, true);
    if (shader->shader.flipped == 0) {
        shader->Release();
        return E_FAIL;
    }
    *out = shader;
    return S_OK;
}

} // namespace

HRESULT ID3D11Device::CreateVertexShader(const void *code, size_t length, ID3D11ClassLinkage *,
                                         ID3D11VertexShader **out) {
    return MakeShader<VertexShaderImpl>(GL_VERTEX_SHADER, code, length, out);
}

HRESULT ID3D11Device::CreateGeometryShader(const void *code, size_t length, ID3D11ClassLinkage *,
                                           ID3D11GeometryShader **out) {
    return MakeShader<GeometryShaderImpl>(GL_GEOMETRY_SHADER, code, length, out);
}

HRESULT ID3D11Device::CreatePixelShader(const void *code, size_t length, ID3D11ClassLinkage *,
                                        ID3D11PixelShader **out) {
    return MakeShader<PixelShaderImpl>(GL_FRAGMENT_SHADER, code, length, out);
}

HRESULT ID3D11Device::CreateBlendState(const D3D11_BLEND_DESC *desc, ID3D11BlendState **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    for (const D3D11_RENDER_TARGET_BLEND_DESC &target : desc->RenderTarget) {
        if (!KnownBlendFactor(target.SrcBlend) || !KnownBlendFactor(target.DestBlend) ||
            !KnownBlendFactor(target.SrcBlendAlpha) || !KnownBlendFactor(target.DestBlendAlpha) ||
            BlendOperation(target.BlendOp) == 0 || BlendOperation(target.BlendOpAlpha) == 0) {
            return E_INVALIDARG;
        }
    }
    auto *state = new BlendStateImpl;
    state->desc = *desc;
    *out = state;
    return S_OK;
}

HRESULT ID3D11Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC *desc, ID3D11DepthStencilState **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr || out == nullptr || desc->DepthFunc < 1 || desc->DepthFunc > 8) {
        return E_INVALIDARG;
    }
    auto *state = new DepthStencilStateImpl;
    state->desc = *desc;
    *out = state;
    return S_OK;
}

HRESULT ID3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC *desc, ID3D11RasterizerState **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr || out == nullptr || desc->FillMode < D3D11_FILL_WIREFRAME ||
        desc->FillMode > D3D11_FILL_SOLID || desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK) {
        return E_INVALIDARG;
    }
    auto *state = new RasterizerStateImpl;
    state->desc = *desc;
    *out = state;
    return S_OK;
}

HRESULT ID3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (desc == nullptr || out == nullptr || desc->MaxAnisotropy > 16 || desc->AddressU < 1 || desc->AddressU > 5 ||
        desc->AddressV < 1 || desc->AddressV > 5 || desc->AddressW < 1 || desc->AddressW > 5) {
        return E_INVALIDARG;
    }
    if (!EnsureCurrent()) {
        return E_FAIL;
    }
    auto *state = new SamplerStateImpl;
    state->desc = *desc;
    TakeGlError();
    Gl().GenSamplers(1, &state->name);
    const GLuint s = state->name;
    const int filter = desc->Filter;
    const bool minLinear = (filter & 0x10) != 0;
    const bool magLinear = (filter & 0x04) != 0;
    const bool mipLinear = (filter & 0x01) != 0;
    const bool anisotropic = (filter & 0x40) != 0;
    const GLint minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                      : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    Gl().SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
    Gl().SamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    Gl().SamplerParameteri(s, GL_TEXTURE_WRAP_S, AddressMode(desc->AddressU));
    Gl().SamplerParameteri(s, GL_TEXTURE_WRAP_T, AddressMode(desc->AddressV));
    Gl().SamplerParameteri(s, GL_TEXTURE_WRAP_R, AddressMode(desc->AddressW));
    Gl().SamplerParameterf(s, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    Gl().SamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc->MinLOD);
    Gl().SamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
    Gl().SamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    if ((filter & 0x80) != 0) {
        Gl().SamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        Gl().SamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(CompareFunction(desc->ComparisonFunc)));
    }
    if (anisotropic && core.anisotropy) {
        Gl().SamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(std::max(1u, desc->MaxAnisotropy)));
    }
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        LogText("OpenGL: sampler creation failed\n");
        state->Release();
        return result;
    }
    *out = state;
    return S_OK;
}

namespace {

// What the face reports it can do with a format, narrowed by the test hook.
uint32_t FormatSupport(int format) {
    const FormatInfo *info = FindFormat(format);
    if (info == nullptr) {
        return 0;
    }
    uint32_t support =
        D3D11_FORMAT_SUPPORT_TEXTURE2D |
        (info->depth || info->blockBytes != 0 ? (info->depth ? D3D11_FORMAT_SUPPORT_DEPTH_STENCIL : 0u)
                                              : D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_TEXTURE3D);
    for (int i = 0; i < narrowingCount; ++i) {
        if (narrowings[i].format == format) {
            support &= narrowings[i].mask;
        }
    }
    return support;
}

} // namespace

HRESULT ID3D11Device::CheckFormatSupport(int format, uint32_t *support) {
    if (support == nullptr) {
        return E_INVALIDARG;
    }
    *support = FormatSupport(format);
    return *support != 0 ? S_OK : E_FAIL;
}

HRESULT ID3D11Device::CheckMultisampleQualityLevels(int format, uint32_t sampleCount, uint32_t *levels) {
    const FormatInfo *info = FindFormat(format);
    if (levels == nullptr) {
        return E_INVALIDARG;
    }
    *levels = 0;
    if (info == nullptr || sampleCount == 0) {
        return E_FAIL;
    }
    const uint32_t limit = static_cast<uint32_t>(info->depth ? core.maxDepthSamples : core.maxColourSamples);
    const bool powerOfTwo = (sampleCount & (sampleCount - 1)) == 0;
    if (sampleCount == 1 || (powerOfTwo && sampleCount <= limit)) {
        *levels = 1;
    }
    return S_OK;
}

HRESULT ID3D11Device::CreateDeferredContext(uint32_t, ID3D11DeviceContext **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return E_FAIL; // only the immediate context exists
}

HRESULT ID3D11Device::QueryInterface(GpuInterface which, void **out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (which != GpuInterface::DXGIDevice1) {
        return E_NOINTERFACE;
    }
    *out = static_cast<GpuObject *>(new IDXGIDevice1);
    return S_OK;
}

int ID3D11Device::GetFeatureLevel() const {
    return static_cast<const DeviceImpl *>(this)->level;
}

IDXGIDevice1::IDXGIDevice1() : GpuObject(GpuObjectKind::DxgiDevice) {}

HRESULT IDXGIDevice1::SetMaximumFrameLatency(uint32_t frames) {
    if (frames > 16) {
        return E_INVALIDARG;
    }
    maximumFrameLatency = frames == 0 ? 3 : frames;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Immediate context

void ID3D11DeviceContext::VSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers) {
    ContextImpl *c = Context(this);
    for (uint32_t i = 0; i < count && slot + i < kVsSlots; ++i) {
        c->state.vsBuffers[slot + i] = static_cast<const BufferImpl *>(buffers ? buffers[i] : nullptr);
    }
    c->dirty |= kDirtyBuffers;
}

void ID3D11DeviceContext::PSSetConstantBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers) {
    ContextImpl *c = Context(this);
    for (uint32_t i = 0; i < count && slot + i < kVsSlots; ++i) {
        c->state.psBuffers[slot + i] = static_cast<const BufferImpl *>(buffers ? buffers[i] : nullptr);
    }
    c->dirty |= kDirtyBuffers;
}

// Texture units serve every stage at once, so the three stages share one table.
void ID3D11DeviceContext::PSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    ContextImpl *c = Context(this);
    for (uint32_t i = 0; i < count && first + i < kResourceSlots; ++i) {
        c->state.resources[first + i] = views ? views[i] : nullptr;
    }
    c->dirty |= kDirtyResources;
}

void ID3D11DeviceContext::VSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    PSSetShaderResources(first, count, views);
}

void ID3D11DeviceContext::GSSetShaderResources(uint32_t first, uint32_t count, ID3D11ShaderResourceView *const *views) {
    PSSetShaderResources(first, count, views);
}

void ID3D11DeviceContext::PSSetSamplers(uint32_t first, uint32_t count, ID3D11SamplerState *const *samplers) {
    ContextImpl *c = Context(this);
    for (uint32_t i = 0; i < count && first + i < kSamplerSlots; ++i) {
        c->state.samplers[first + i] = static_cast<const SamplerStateImpl *>(samplers ? samplers[i] : nullptr);
    }
    c->dirty |= kDirtySamplers;
}

void ID3D11DeviceContext::VSSetShader(ID3D11VertexShader *shader, void *, uint32_t) {
    ContextImpl *c = Context(this);
    c->state.vs = static_cast<const VertexShaderImpl *>(shader);
    c->dirty |= kDirtyProgram | kDirtyInput;
}

void ID3D11DeviceContext::GSSetShader(ID3D11GeometryShader *shader, void *, uint32_t) {
    ContextImpl *c = Context(this);
    c->state.gs = static_cast<const GeometryShaderImpl *>(shader);
    c->dirty |= kDirtyProgram | kDirtyInput;
}

void ID3D11DeviceContext::PSSetShader(ID3D11PixelShader *shader, void *, uint32_t) {
    ContextImpl *c = Context(this);
    c->state.ps = static_cast<const PixelShaderImpl *>(shader);
    c->dirty |= kDirtyProgram | kDirtyInput;
}

void ID3D11DeviceContext::HSSetShader(void *, void *, uint32_t) {}
void ID3D11DeviceContext::DSSetShader(void *, void *, uint32_t) {}
void ID3D11DeviceContext::CSSetShader(void *, void *, uint32_t) {}

void ID3D11DeviceContext::Draw(uint32_t vertexCount, uint32_t firstVertex) {
    ContextImpl *c = Context(this);
    const GLenum mode = Topology(c->state.topology);
    if (vertexCount == 0 || mode == kNoTopology || !c->PrepareDraw()) {
        return;
    }
    Gl().DrawArrays(mode, static_cast<GLint>(firstVertex), static_cast<GLsizei>(vertexCount));
}

void ID3D11DeviceContext::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) {
    ContextImpl *c = Context(this);
    const GLenum mode = Topology(c->state.topology);
    if (indexCount == 0 || mode == kNoTopology || c->state.indexBuffer == nullptr || !c->PrepareDraw()) {
        return;
    }
    const bool wide = c->state.indexFormat == DXGI_FORMAT_R32_UINT;
    const uintptr_t start = c->state.indexOffset + static_cast<uintptr_t>(firstIndex) * (wide ? 4 : 2);
    Gl().DrawElementsBaseVertex(mode, static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                reinterpret_cast<const void *>(start), baseVertex);
}

HRESULT ID3D11DeviceContext::Map(ID3D11Resource *resource, uint32_t subresource, int mapType, uint32_t,
                                 D3D11_MAPPED_SUBRESOURCE *mapped) {
    if (resource == nullptr || mapped == nullptr || !EnsureCurrent()) {
        return E_INVALIDARG;
    }
    *mapped = {};
    if (resource->Kind() == GpuObjectKind::Buffer) {
        auto *buffer = static_cast<BufferImpl *>(resource);
        if (buffer->mapped) {
            return E_FAIL;
        }
        if (buffer->desc.Usage == D3D11_USAGE_STAGING) {
            mapped->pData = buffer->memory.data();
        } else {
            if (buffer->desc.Usage != D3D11_USAGE_DYNAMIC ||
                (mapType != D3D11_MAP_WRITE_DISCARD && mapType != D3D11_MAP_WRITE_NO_OVERWRITE)) {
                return E_INVALIDARG;
            }
            const GLbitfield access =
                GL_MAP_WRITE_BIT |
                (mapType == D3D11_MAP_WRITE_DISCARD ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
            Gl().BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
            mapped->pData = Gl().MapBufferRange(GL_COPY_WRITE_BUFFER, 0, buffer->desc.ByteWidth, access);
            if (mapped->pData == nullptr) {
                TakeGlError();
                return E_OUTOFMEMORY;
            }
        }
        mapped->RowPitch = mapped->DepthPitch = buffer->desc.ByteWidth;
        buffer->mapped = true;
        return S_OK;
    }
    if (resource->Kind() != GpuObjectKind::Texture2D) {
        return E_INVALIDARG;
    }
    auto *texture = static_cast<Texture2DImpl *>(resource);
    uint32_t level = 0;
    ResourceAndLevel(resource, subresource, &level);
    if (texture->memory.empty() || texture->mappedLevel >= 0 || subresource >= texture->memory.size()) {
        return E_INVALIDARG;
    }
    mapped->pData = texture->memory[subresource].data();
    mapped->RowPitch = RowBytes(texture, level);
    mapped->DepthPitch = static_cast<uint32_t>(texture->memory[subresource].size());
    texture->mappedLevel = static_cast<int>(subresource);
    return S_OK;
}

void ID3D11DeviceContext::Unmap(ID3D11Resource *resource, uint32_t) {
    if (resource == nullptr || !EnsureCurrent()) {
        return;
    }
    if (resource->Kind() == GpuObjectKind::Buffer) {
        auto *buffer = static_cast<BufferImpl *>(resource);
        if (buffer->mapped && buffer->name != 0) {
            Gl().BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
            Gl().UnmapBuffer(GL_COPY_WRITE_BUFFER);
        }
        buffer->mapped = false;
        return;
    }
    if (resource->Kind() == GpuObjectKind::Texture2D) {
        auto *texture = static_cast<Texture2DImpl *>(resource);
        if (texture->mappedLevel >= 0 && texture->desc.Usage == D3D11_USAGE_DYNAMIC) {
            const auto sub = static_cast<uint32_t>(texture->mappedLevel);
            const uint32_t level = sub % texture->desc.MipLevels;
            UploadLevel(texture, level, texture->memory[sub].data(), RowBytes(texture, level),
                        sub / texture->desc.MipLevels);
        }
        texture->mappedLevel = -1;
    }
}

void ID3D11DeviceContext::IASetInputLayout(ID3D11InputLayout *layout) {
    ContextImpl *c = Context(this);
    c->state.layout = static_cast<const InputLayoutImpl *>(layout);
    c->dirty |= kDirtyInput;
}

void ID3D11DeviceContext::IASetVertexBuffers(uint32_t slot, uint32_t count, ID3D11Buffer *const *buffers,
                                             const uint32_t *strides, const uint32_t *offsets) {
    if (slot != 0 || count == 0) {
        return; // one vertex stream
    }
    ContextImpl *c = Context(this);
    c->state.vertexBuffer = static_cast<const BufferImpl *>(buffers ? buffers[0] : nullptr);
    c->state.stride = strides ? strides[0] : 0;
    c->state.offset = offsets ? offsets[0] : 0;
    c->dirty |= kDirtyInput;
}

void ID3D11DeviceContext::IASetIndexBuffer(ID3D11Buffer *buffer, int format, uint32_t offset) {
    ContextImpl *c = Context(this);
    c->state.indexBuffer = static_cast<const BufferImpl *>(buffer);
    c->state.indexFormat = format;
    c->state.indexOffset = offset;
    c->dirty |= kDirtyInput;
}

void ID3D11DeviceContext::IASetPrimitiveTopology(int topology) {
    Context(this)->state.topology = topology;
}

void ID3D11DeviceContext::OMSetRenderTargets(uint32_t count, ID3D11RenderTargetView *const *views,
                                             ID3D11DepthStencilView *depth) {
    ContextImpl *c = Context(this);
    for (uint32_t i = 0; i < 8; ++i) {
        c->state.targets[i] = i < count && views != nullptr ? views[i] : nullptr;
    }
    c->state.depth = depth;
    c->dirty |= kDirtyTargets;
}

void ID3D11DeviceContext::OMSetBlendState(ID3D11BlendState *state, const float factor[4], uint32_t) {
    ContextImpl *c = Context(this);
    c->state.blend = static_cast<const BlendStateImpl *>(state);
    for (int i = 0; i < 4; ++i) {
        c->state.blendFactor[i] = factor != nullptr ? factor[i] : 1.0f;
    }
    c->dirty |= kDirtyBlend;
}

void ID3D11DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState *state, uint32_t stencilRef) {
    ContextImpl *c = Context(this);
    c->state.depthStencil = static_cast<const DepthStencilStateImpl *>(state);
    c->state.stencilRef = stencilRef;
    c->dirty |= kDirtyDepth;
}

void ID3D11DeviceContext::RSSetState(ID3D11RasterizerState *state) {
    ContextImpl *c = Context(this);
    c->state.rasterizer = static_cast<const RasterizerStateImpl *>(state);
    c->dirty |= kDirtyRasterizer;
}

void ID3D11DeviceContext::RSSetViewports(uint32_t count, const D3D11_VIEWPORT *viewports) {
    if (count == 0 || viewports == nullptr) {
        return;
    }
    ContextImpl *c = Context(this);
    c->state.viewport = viewports[0];
    c->dirty |= kDirtyViewport;
}

void ID3D11DeviceContext::CopyResource(ID3D11Resource *destination, ID3D11Resource *source) {
    if (destination == nullptr || source == nullptr || destination == source || liveDevice == nullptr ||
        !EnsureCurrent() || destination->Kind() != source->Kind()) {
        return;
    }
    if (source->Kind() == GpuObjectKind::Buffer) {
        auto *to = static_cast<BufferImpl *>(destination);
        auto *from = static_cast<BufferImpl *>(source);
        const uint32_t bytes = std::min(to->desc.ByteWidth, from->desc.ByteWidth);
        if (!to->memory.empty() && !from->memory.empty()) {
            std::memcpy(to->memory.data(), from->memory.data(), bytes);
        } else if (!to->memory.empty()) {
            Gl().BindBuffer(GL_COPY_READ_BUFFER, from->name);
            Gl().GetBufferSubData(GL_COPY_READ_BUFFER, 0, bytes, to->memory.data());
        } else if (!from->memory.empty()) {
            Gl().BindBuffer(GL_COPY_WRITE_BUFFER, to->name);
            Gl().BufferSubData(GL_COPY_WRITE_BUFFER, 0, bytes, from->memory.data());
        } else {
            Gl().BindBuffer(GL_COPY_READ_BUFFER, from->name);
            Gl().BindBuffer(GL_COPY_WRITE_BUFFER, to->name);
            Gl().CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, bytes);
        }
        return;
    }
    if (source->Kind() != GpuObjectKind::Texture2D) {
        return;
    }
    auto *to = static_cast<Texture2DImpl *>(destination);
    auto *from = static_cast<Texture2DImpl *>(source);
    if (to->desc.Width != from->desc.Width || to->desc.Height != from->desc.Height || to->format != from->format ||
        to->Slices() != from->Slices()) {
        return;
    }
    const uint32_t levels = std::min(to->desc.MipLevels, from->desc.MipLevels);
    for (uint32_t sub = 0; sub < levels * to->Slices(); ++sub) {
        const uint32_t level = sub % levels;
        const uint32_t slice = sub / levels;
        const uint32_t toSub = level + slice * to->desc.MipLevels;
        const uint32_t fromSub = level + slice * from->desc.MipLevels;
        const bool toMemory = to->desc.Usage == D3D11_USAGE_STAGING;
        const bool fromMemory = from->desc.Usage == D3D11_USAGE_STAGING;
        if (toMemory && fromMemory) {
            to->memory[toSub] = from->memory[fromSub];
        } else if (toMemory) {
            ReadLevel(from, level, to->memory[toSub].data(), slice);
        } else if (fromMemory) {
            UploadLevel(to, level, from->memory[fromSub].data(), RowBytes(from, level), slice);
        } else if (BindScratch(GL_READ_FRAMEBUFFER, 0, from, level, slice) &&
                   BindScratch(GL_DRAW_FRAMEBUFFER, 1, to, level, slice)) {
            const auto w = static_cast<GLint>(MipSize(from->desc.Width, level));
            const auto h = static_cast<GLint>(MipSize(from->desc.Height, level));
            Gl().BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
}

bool GpuCopyTextureRect(ID3D11Texture2D *destination, uint32_t destinationSub, ID3D11Texture2D *source,
                        uint32_t sourceSub, const FaceRect &rect) {
    if (destination == nullptr || source == nullptr || destination == source || liveDevice == nullptr ||
        !EnsureCurrent() || rect.left >= rect.right || rect.top >= rect.bottom) {
        return false;
    }
    auto *to = static_cast<Texture2DImpl *>(destination);
    auto *from = static_cast<Texture2DImpl *>(source);
    if (to->desc.Usage == D3D11_USAGE_STAGING || from->desc.Usage == D3D11_USAGE_STAGING || to->desc.MipLevels == 0 ||
        from->desc.MipLevels == 0) {
        return false;
    }
    const uint32_t toLevel = destinationSub % to->desc.MipLevels;
    const uint32_t fromLevel = sourceSub % from->desc.MipLevels;
    if (!BindScratch(GL_READ_FRAMEBUFFER, 0, from, fromLevel, sourceSub / from->desc.MipLevels) ||
        !BindScratch(GL_DRAW_FRAMEBUFFER, 1, to, toLevel, destinationSub / to->desc.MipLevels)) {
        return false;
    }
    // Every texture holds its first row first, so both sides use the same rows.
    Gl().ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    Gl().BlitFramebuffer(rect.left, rect.top, rect.right, rect.bottom, rect.left, rect.top, rect.right, rect.bottom,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyBlend | kDirtyTargets;
    }
    return true;
}

void ID3D11DeviceContext::UpdateSubresource(ID3D11Resource *resource, uint32_t subresource, const D3D11_BOX *box,
                                            const void *data, uint32_t rowPitch, uint32_t depthPitch) {
    if (resource == nullptr || data == nullptr || !EnsureCurrent()) {
        return;
    }
    if (resource->Kind() == GpuObjectKind::Buffer) {
        auto *buffer = static_cast<BufferImpl *>(resource);
        const uint32_t start = box != nullptr ? box->left : 0;
        const uint32_t end = box != nullptr ? box->right : buffer->desc.ByteWidth;
        if (start >= end || end > buffer->desc.ByteWidth) {
            return;
        }
        if (!buffer->memory.empty()) {
            std::memcpy(buffer->memory.data() + start, data, end - start);
            return;
        }
        Gl().BindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
        Gl().BufferSubData(GL_COPY_WRITE_BUFFER, start, end - start, data);
        return;
    }
    if (resource->Kind() == GpuObjectKind::Texture3D) {
        auto *texture = static_cast<Texture3DImpl *>(resource);
        const D3D11_BOX whole{0, 0, 0, texture->desc.Width, texture->desc.Height, texture->desc.Depth};
        const D3D11_BOX &b = box != nullptr ? *box : whole;
        if (b.right > texture->desc.Width || b.bottom > texture->desc.Height || b.back > texture->desc.Depth ||
            b.left >= b.right || b.top >= b.bottom || b.front >= b.back) {
            return;
        }
        SetUnpackPitch(rowPitch, texture->format->bytes, rowPitch != 0 ? depthPitch / rowPitch : 0);
        Gl().BindTexture(GL_TEXTURE_3D, texture->texture);
        Gl().TexSubImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(b.left), static_cast<GLint>(b.top),
                           static_cast<GLint>(b.front), static_cast<GLsizei>(b.right - b.left),
                           static_cast<GLsizei>(b.bottom - b.top), static_cast<GLsizei>(b.back - b.front),
                           texture->format->pixelFormat, texture->format->type, data);
        ForgetBoundResources();
        return;
    }
    auto *texture = static_cast<Texture2DImpl *>(resource);
    uint32_t level = 0;
    ResourceAndLevel(resource, subresource, &level);
    if (subresource >= texture->desc.MipLevels * texture->Slices() || texture->texture == 0 ||
        texture->Multisampled()) {
        return;
    }
    const uint32_t width = MipSize(texture->desc.Width, level);
    const uint32_t height = MipSize(texture->desc.Height, level);
    const D3D11_BOX whole{0, 0, 0, width, height, 1};
    const D3D11_BOX &b = box != nullptr ? *box : whole;
    if (b.right > width || b.bottom > height || b.left >= b.right || b.top >= b.bottom) {
        return;
    }
    if (texture->format->blockBytes != 0) {
        // Whole blocks only: the box starts on a block and ends on one or at the image's edge.
        const FaceRect rect{static_cast<int32_t>(b.left), static_cast<int32_t>(b.top), static_cast<int32_t>(b.right),
                            static_cast<int32_t>(b.bottom)};
        if (!IsWholeBlockRect(rect, width, height)) {
            return;
        }
        const std::vector<uint8_t> blocks =
            PackBlockRows(texture->format->blockBytes, data, rowPitch, b.right - b.left, b.bottom - b.top);
        SetUnpackPitch(0, 1, 0);
        Gl().BindTexture(texture->Target(), texture->texture);
        Gl().CompressedTexSubImage2D(texture->ImageTarget(subresource / texture->desc.MipLevels),
                                     static_cast<GLint>(level), static_cast<GLint>(b.left), static_cast<GLint>(b.top),
                                     static_cast<GLsizei>(b.right - b.left), static_cast<GLsizei>(b.bottom - b.top),
                                     texture->format->internal, static_cast<GLsizei>(blocks.size()), blocks.data());
        ForgetBoundResources();
        return;
    }
    SetUnpackPitch(rowPitch, texture->format->bytes, 0);
    Gl().BindTexture(texture->Target(), texture->texture);
    Gl().TexSubImage2D(texture->ImageTarget(subresource / texture->desc.MipLevels), static_cast<GLint>(level),
                       static_cast<GLint>(b.left), static_cast<GLint>(b.top), static_cast<GLsizei>(b.right - b.left),
                       static_cast<GLsizei>(b.bottom - b.top), texture->format->pixelFormat, texture->format->type,
                       data);
    ForgetBoundResources();
}

void ID3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView *view, const float colour[4]) {
    ContextImpl *c = Context(this);
    if (view == nullptr || colour == nullptr || liveDevice == nullptr || !EnsureCurrent()) {
        return;
    }
    BindSingleView(GL_DRAW_FRAMEBUFFER, view, false);
    Gl().ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); // a clear ignores the write mask
    Gl().ClearBufferfv(GL_COLOR, 0, colour);
    c->dirty |= kDirtyBlend | kDirtyTargets;
}

void ID3D11DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView *view, uint32_t flags, float depth,
                                                uint8_t stencil) {
    ContextImpl *c = Context(this);
    if (view == nullptr || liveDevice == nullptr || !EnsureCurrent()) {
        return;
    }
    BindSingleView(GL_DRAW_FRAMEBUFFER, view, true);
    Gl().DepthMask(GL_TRUE);
    Gl().StencilMask(0xFF);
    const bool hasStencil = DepthAttachment(view) == GL_DEPTH_STENCIL_ATTACHMENT;
    if ((flags & D3D11_CLEAR_DEPTH) != 0 && (flags & D3D11_CLEAR_STENCIL) != 0 && hasStencil) {
        Gl().ClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    } else if ((flags & D3D11_CLEAR_DEPTH) != 0) {
        Gl().ClearBufferfv(GL_DEPTH, 0, &depth);
    } else if ((flags & D3D11_CLEAR_STENCIL) != 0 && hasStencil) {
        const GLint value = stencil;
        Gl().ClearBufferiv(GL_STENCIL, 0, &value);
    }
    c->dirty |= kDirtyDepth | kDirtyTargets;
}

void ID3D11DeviceContext::ResolveSubresource(ID3D11Resource *destination, uint32_t, ID3D11Resource *source,
                                             uint32_t sourceSub, int) {
    if (destination == nullptr || source == nullptr || destination->Kind() != GpuObjectKind::Texture2D ||
        source->Kind() != GpuObjectKind::Texture2D || liveDevice == nullptr || !EnsureCurrent()) {
        return;
    }
    auto *to = static_cast<Texture2DImpl *>(destination);
    auto *from = static_cast<Texture2DImpl *>(source);
    // A plain source is read at the mip level and slice of its subresource.
    const uint32_t mips = std::max(from->desc.MipLevels, 1u);
    const uint32_t level = from->Multisampled() ? 0 : sourceSub % mips;
    const uint32_t slice = from->Multisampled() ? 0 : sourceSub / mips;
    const uint32_t w = MipSize(from->desc.Width, level);
    const uint32_t h = MipSize(from->desc.Height, level);
    if (to->desc.Width != w || to->desc.Height != h) {
        return;
    }
    if (slice < from->Slices() && BindScratch(GL_READ_FRAMEBUFFER, 0, from, level, slice) &&
        BindScratch(GL_DRAW_FRAMEBUFFER, 1, to, 0)) {
        const auto gw = static_cast<GLint>(w);
        const auto gh = static_cast<GLint>(h);
        Gl().BlitFramebuffer(0, 0, gw, gh, 0, 0, gw, gh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
}

void ID3D11DeviceContext::ClearState() {
    ContextImpl *c = Context(this);
    c->state = ContextState{};
    c->dirty = kDirtyAll;
}

void ID3D11DeviceContext::Flush() {
    if (EnsureCurrent()) {
        Gl().Flush();
    }
}

// ---------------------------------------------------------------------------
// DXGI

IDXGIOutput::IDXGIOutput(int displayIndex) : GpuObject(GpuObjectKind::Output), display(displayIndex) {}

HRESULT IDXGIOutput::GetDesc(DXGI_OUTPUT_DESC *desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = {};
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) != 0) {
        return E_FAIL;
    }
    desc->DesktopCoordinates = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    desc->AttachedToDesktop = 1;
    desc->Rotation = 1; // identity
    desc->Monitor = reinterpret_cast<void *>(static_cast<uintptr_t>(display + 1));
    const char *name = SDL_GetDisplayName(display);
    for (int i = 0; name != nullptr && name[i] != '\0' && i < 31; ++i) {
        desc->DeviceName[i] = static_cast<unsigned char>(name[i]) < 0x80 ? static_cast<char16_t>(name[i]) : u'?';
    }
    return S_OK;
}

HRESULT IDXGIOutput::WaitForVBlank() {
    return S_OK; // there is no blocking vertical-blank wait; the present's swap interval paces frames
}

IDXGIAdapter::IDXGIAdapter() : GpuObject(GpuObjectKind::Adapter) {}

HRESULT IDXGIAdapter::GetDesc(DXGI_ADAPTER_DESC *desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = {};
    const std::string &name = core.renderer;
    for (size_t i = 0; i < name.size() && i < 127; ++i) {
        desc->Description[i] = static_cast<unsigned char>(name[i]) < 0x80 ? static_cast<char16_t>(name[i]) : u'?';
    }
    return S_OK; // sizes OpenGL cannot tell stay 0
}

HRESULT IDXGIAdapter::EnumOutputs(uint32_t index, IDXGIOutput **out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (static_cast<int>(index) >= SDL_GetNumVideoDisplays()) {
        return DXGI_ERROR_NOT_FOUND;
    }
    *out = new IDXGIOutput(static_cast<int>(index));
    return S_OK;
}

HRESULT IDXGIAdapter::QueryInterface(GpuInterface which, void **out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (which < GpuInterface::DXGIAdapter || which > GpuInterface::DXGIAdapter4) {
        return E_NOINTERFACE;
    }
    AddRef();
    *out = this;
    return S_OK;
}

IDXGIFactory::IDXGIFactory() : GpuObject(GpuObjectKind::Factory) {}

HRESULT IDXGIFactory::EnumAdapters(uint32_t index, IDXGIAdapter **out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (index != 0 || !IsGpuCoreOpen()) {
        return DXGI_ERROR_NOT_FOUND; // one adapter: the OpenGL context's
    }
    *out = new IDXGIAdapter;
    return S_OK;
}

HRESULT IDXGIFactory::EnumAdapterByGpuPreference(uint32_t index, int, GpuInterface which, void **out) {
    if (out == nullptr || which < GpuInterface::DXGIAdapter || which > GpuInterface::DXGIAdapter4) {
        return E_INVALIDARG;
    }
    IDXGIAdapter *adapter = nullptr;
    const HRESULT result = EnumAdapters(index, &adapter);
    *out = adapter;
    return result;
}

namespace {

class SwapChainImpl final : public IDXGISwapChain {
public:
    SwapChainImpl() : IDXGISwapChain(GpuObjectKind::SwapChain) {}
    ~SwapChainImpl() override {
        if (backBuffer != nullptr) {
            backBuffer->Release();
        }
    }
    DXGI_SWAP_CHAIN_DESC desc;
    SDL_Window *window = nullptr;
    Texture2DImpl *backBuffer = nullptr;
};

HRESULT MakeBackBuffer(ID3D11Device *device, SwapChainImpl *chain) {
    D3D11_TEXTURE2D_DESC texture;
    texture.Width = chain->desc.BufferDesc.Width;
    texture.Height = chain->desc.BufferDesc.Height;
    texture.MipLevels = 1;
    texture.ArraySize = 1;
    texture.Format = chain->desc.BufferDesc.Format;
    texture.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D *made = nullptr;
    const HRESULT result = device->CreateTexture2D(&texture, nullptr, &made);
    chain->backBuffer = static_cast<Texture2DImpl *>(made);
    return result;
}

} // namespace

HRESULT IDXGIFactory::CreateSwapChain(GpuObject *device, DXGI_SWAP_CHAIN_DESC *desc, IDXGISwapChain **out) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (device == nullptr || device->Kind() != GpuObjectKind::Device || desc == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    SDL_Window *window = GetPlatformSdlWindow(desc->OutputWindow);
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0 || !EnsureCurrent()) {
        return E_INVALIDARG;
    }
    auto *chain = new SwapChainImpl;
    chain->desc = *desc;
    chain->window = window;
    if (chain->desc.BufferDesc.Width == 0 || chain->desc.BufferDesc.Height == 0) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        chain->desc.BufferDesc.Width = static_cast<uint32_t>(std::max(w, 1));
        chain->desc.BufferDesc.Height = static_cast<uint32_t>(std::max(h, 1));
    }
    const HRESULT result = MakeBackBuffer(static_cast<ID3D11Device *>(device), chain);
    if (result != S_OK) {
        chain->Release();
        return result;
    }
    *out = chain;
    return S_OK;
}

HRESULT IDXGIFactory::CreateSwapChainForHwnd(GpuObject *device, PlatformWindow *window,
                                             const DXGI_SWAP_CHAIN_DESC1 *desc,
                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC *fullscreen, IDXGIOutput *,
                                             IDXGISwapChain1 **out) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    DXGI_SWAP_CHAIN_DESC plain;
    plain.BufferDesc.Width = desc->Width;
    plain.BufferDesc.Height = desc->Height;
    plain.BufferDesc.Format = desc->Format;
    plain.SampleDesc = desc->SampleDesc;
    plain.BufferUsage = desc->BufferUsage;
    plain.BufferCount = desc->BufferCount;
    plain.OutputWindow = window;
    plain.Windowed = fullscreen != nullptr ? fullscreen->Windowed : 1;
    plain.SwapEffect = desc->SwapEffect;
    plain.Flags = desc->Flags;
    return CreateSwapChain(device, &plain, out);
}

HRESULT IDXGIFactory::MakeWindowAssociation(PlatformWindow *, uint32_t) {
    return S_OK; // the window layer already owns every key
}

HRESULT IDXGIFactory::QueryInterface(GpuInterface which, void **out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (which < GpuInterface::DXGIFactory || which > GpuInterface::DXGIFactory6) {
        return E_NOINTERFACE;
    }
    AddRef();
    *out = this;
    return S_OK;
}

HRESULT IDXGISwapChain::Present(uint32_t syncInterval, uint32_t) {
    return GpuPresentRegion(this, nullptr, nullptr, syncInterval);
}

HRESULT GpuPresentRegion(IDXGISwapChain *swapChain, const FaceRect *source, const FaceRect *destination,
                         uint32_t syncInterval) {
    auto *chain = static_cast<SwapChainImpl *>(swapChain);
    if (chain == nullptr || chain->backBuffer == nullptr || liveDevice == nullptr || core.context == nullptr) {
        return E_FAIL;
    }
    SDL_GL_MakeCurrent(chain->window, core.context);
    const int interval = syncInterval > 0 ? 1 : 0;
    if (interval != core.swapInterval) {
        SDL_GL_SetSwapInterval(interval);
        core.swapInterval = interval;
    }
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(chain->window, &w, &h);
    const FaceRect from = source != nullptr ? *source
                                            : FaceRect{0, 0, static_cast<int32_t>(chain->desc.BufferDesc.Width),
                                                       static_cast<int32_t>(chain->desc.BufferDesc.Height)};
    const FaceRect to = destination != nullptr ? *destination : FaceRect{0, 0, w, h};
    if (BindScratch(GL_READ_FRAMEBUFFER, 0, chain->backBuffer, 0)) {
        Gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        Gl().ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The back buffer holds its first row first; the window shows row 0 at the top.
        Gl().BlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, h - to.top, to.right, h - to.bottom,
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (liveContext != nullptr) {
            liveContext->dirty |= kDirtyBlend | kDirtyTargets;
        }
    }
    SDL_GL_SwapWindow(chain->window);
    if (core.window != chain->window) {
        SDL_GL_MakeCurrent(core.window, core.context);
    }
    return S_OK;
}

HRESULT GpuFillWindowRects(IDXGISwapChain *swapChain, const FaceRect *rects, uint32_t count, uint32_t colour) {
    auto *chain = static_cast<SwapChainImpl *>(swapChain);
    if (chain == nullptr || (rects == nullptr && count > 0) || core.context == nullptr) {
        return E_FAIL;
    }
    SDL_GL_MakeCurrent(chain->window, core.context);
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(chain->window, &w, &h);
    Gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Both buffers: the shown one at once, and the one the next present
    // draws its image into (and leaves alone outside the image).
    Gl().DrawBuffer(GL_FRONT_AND_BACK);
    Gl().ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    Gl().Enable(GL_SCISSOR_TEST);
    const float rgba[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
    for (uint32_t i = 0; i < count; ++i) {
        const FaceRect &r = rects[i];
        const int32_t left = std::clamp(r.left, 0, w);
        const int32_t right = std::clamp(r.right, 0, w);
        const int32_t top = std::clamp(r.top, 0, h);
        const int32_t bottom = std::clamp(r.bottom, 0, h);
        if (left >= right || top >= bottom) {
            continue;
        }
        // The window's row 0 is OpenGL's last row.
        Gl().Scissor(left, h - bottom, right - left, bottom - top);
        Gl().ClearBufferfv(GL_COLOR, 0, rgba);
    }
    Gl().Disable(GL_SCISSOR_TEST);
    Gl().DrawBuffer(GL_BACK);
    Gl().Flush();
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyBlend | kDirtyTargets;
    }
    if (core.window != chain->window) {
        SDL_GL_MakeCurrent(core.window, core.context);
    }
    return S_OK;
}

HRESULT IDXGISwapChain::GetBuffer(uint32_t index, GpuInterface which, void **out) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (index != 0 || which != GpuInterface::D3D11Texture2D || chain->backBuffer == nullptr) {
        return E_INVALIDARG;
    }
    chain->backBuffer->AddRef();
    *out = static_cast<ID3D11Texture2D *>(chain->backBuffer);
    return S_OK;
}

HRESULT IDXGISwapChain::SetFullscreenState(int32_t fullscreen, IDXGIOutput *) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    if (SDL_SetWindowFullscreen(chain->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        return E_FAIL;
    }
    chain->desc.Windowed = fullscreen ? 0 : 1;
    return S_OK;
}

HRESULT IDXGISwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC *desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = static_cast<SwapChainImpl *>(this)->desc;
    return S_OK;
}

HRESULT IDXGISwapChain::ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, int format, uint32_t flags) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    if (liveDevice == nullptr || chain->backBuffer == nullptr || !EnsureCurrent()) {
        return E_FAIL;
    }
    if (width == 0 || height == 0) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(chain->window, &w, &h);
        width = static_cast<uint32_t>(std::max(w, 1));
        height = static_cast<uint32_t>(std::max(h, 1));
    }
    const FormatInfo *info = FindFormat(format == DXGI_FORMAT_UNKNOWN ? chain->desc.BufferDesc.Format : format);
    if (info == nullptr || width > static_cast<uint32_t>(core.maxTextureSize) ||
        height > static_cast<uint32_t>(core.maxTextureSize)) {
        return E_INVALIDARG;
    }
    // The back buffer keeps its object (and the views on it); only its storage changes.
    Texture2DImpl *texture = chain->backBuffer;
    TakeGlError();
    Gl().BindTexture(GL_TEXTURE_2D, texture->texture);
    Gl().TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(info->internal), static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), 0, info->pixelFormat, info->type, nullptr);
    const HRESULT result = ResultOfGlError(TakeGlError());
    if (result != S_OK) {
        return result;
    }
    texture->desc.Width = width;
    texture->desc.Height = height;
    texture->desc.Format = info->format;
    texture->format = info;
    chain->desc.BufferDesc.Width = width;
    chain->desc.BufferDesc.Height = height;
    chain->desc.BufferDesc.Format = info->format;
    chain->desc.BufferCount = count != 0 ? count : chain->desc.BufferCount;
    chain->desc.Flags = flags;
    ForgetBoundResources(kDirtyTargets);
    return S_OK;
}

HRESULT IDXGISwapChain::GetContainingOutput(IDXGIOutput **out) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    const int display = SDL_GetWindowDisplayIndex(chain->window);
    *out = new IDXGIOutput(display < 0 ? 0 : display);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Entry points and the core

namespace {

HRESULT CreateFactoryEntry(GpuInterface which, void **out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (which < GpuInterface::DXGIFactory || which > GpuInterface::DXGIFactory6) {
        return E_NOINTERFACE;
    }
    *out = new IDXGIFactory;
    return S_OK;
}

HRESULT CreateFactory2Entry(uint32_t, GpuInterface which, void **out) {
    return CreateFactoryEntry(which, out);
}

HRESULT CreateDeviceEntry(IDXGIAdapter *adapter, int driverType, void *, uint32_t, const int *levels,
                          uint32_t levelCount, uint32_t, ID3D11Device **device, int *level,
                          ID3D11DeviceContext **context) {
    if (device != nullptr) {
        *device = nullptr;
    }
    if (context != nullptr) {
        *context = nullptr;
    }
    if (!IsGpuCoreOpen() || (adapter == nullptr && driverType != D3D_DRIVER_TYPE_WARP)) {
        return E_INVALIDARG;
    }
    if (liveDevice != nullptr) {
        return E_FAIL; // one device at a time on the one context
    }
    static constexpr int kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                             D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    if (levels == nullptr || levelCount == 0) {
        levels = kDefaultLevels;
        levelCount = 6;
    }
    const int supported = SupportedFeatureLevel();
    int chosen = 0;
    for (uint32_t i = 0; i < levelCount && chosen == 0; ++i) {
        if (levels[i] <= supported) {
            chosen = levels[i];
        }
    }
    if (chosen == 0) {
        return E_FAIL;
    }
    if (level != nullptr) {
        *level = chosen;
    }
    if (device == nullptr) {
        return S_FALSE; // a capability check only
    }
    auto *made = new DeviceImpl;
    made->level = chosen;
    EnsureCurrent();
    TakeGlError();
    Gl().GenVertexArrays(1, &made->vertexArray);
    Gl().GenFramebuffers(2, made->scratchFramebuffers);
    Gl().BindVertexArray(made->vertexArray);
    if (TakeGlError() != GL_NO_ERROR) {
        made->Release();
        return E_FAIL;
    }
    *device = made;
    if (context != nullptr) {
        *context = new ContextImpl;
    }
    return S_OK;
}

} // namespace

int OpenGpuCore(PlatformWindow *window) {
    if (core.opens > 0) {
        ++core.opens;
        return 0;
    }
    core.error.clear();
    SDL_Window *sdl = GetPlatformSdlWindow(window);
    if (window != nullptr && sdl == nullptr) {
        core.error = "no such window";
        return -1;
    }
    if (sdl == nullptr) {
        if (StartPlatformVideo() != 0) {
            core.error = PlatformVideoError();
            return -1;
        }
        core.videoStarted = true;
        sdl = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (sdl == nullptr) {
            core.error = SDL_GetError();
            EndPlatformVideo();
            core.videoStarted = false;
            return -1;
        }
        core.ownWindow = true;
    } else if ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) == 0) {
        core.error = "the window has no OpenGL";
        return -1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    core.window = sdl;
    core.context = SDL_GL_CreateContext(sdl);
    GLint major = 0;
    GLint minor = 0;
    if (core.context != nullptr && LoadGlApi()) {
        Gl().GetIntegerv(GL_MAJOR_VERSION, &major);
        Gl().GetIntegerv(GL_MINOR_VERSION, &minor);
    }
    if (core.context == nullptr || major * 10 + minor < 33) {
        core.error = core.context == nullptr ? SDL_GetError() : "OpenGL 3.3 core is not available";
        if (core.context != nullptr) {
            SDL_GL_DeleteContext(core.context);
            core.context = nullptr;
        }
        if (core.ownWindow) {
            SDL_DestroyWindow(sdl);
            core.ownWindow = false;
        }
        if (core.videoStarted) {
            EndPlatformVideo();
            core.videoStarted = false;
        }
        core.window = nullptr;
        return -1;
    }
    Gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &core.maxTextureSize);
    Gl().GetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &core.max3DTextureSize);
    GLint drawBuffers = 0;
    GLint attachments = 0;
    Gl().GetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
    Gl().GetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    core.maxRenderTargets = std::min({drawBuffers, attachments, 8});
    Gl().GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &core.maxTextureUnits);
    Gl().GetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &core.maxColourSamples);
    Gl().GetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &core.maxDepthSamples);
    GLint extensions = 0;
    Gl().GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    core.anisotropy = false;
    core.s3tc = false;
    core.bptc = false;
    for (GLint i = 0; i < extensions; ++i) {
        const auto *name = reinterpret_cast<const char *>(Gl().GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name == nullptr) {
            continue;
        }
        const std::string_view extension(name);
        core.anisotropy = core.anisotropy || extension == "GL_EXT_texture_filter_anisotropic" ||
                          extension == "GL_ARB_texture_filter_anisotropic";
        core.s3tc = core.s3tc || extension == "GL_EXT_texture_compression_s3tc";
        core.bptc = core.bptc || extension == "GL_ARB_texture_compression_bptc";
    }
    const auto *renderer = reinterpret_cast<const char *>(Gl().GetString(GL_RENDERER));
    core.renderer = renderer != nullptr ? renderer : "";
    core.swapInterval = -1;
    TakeGlError();
    core.opens = 1;
    return 0;
}

void CloseGpuCore() {
    if (core.opens == 0 || --core.opens > 0) {
        return;
    }
    SDL_GL_MakeCurrent(core.window, nullptr);
    SDL_GL_DeleteContext(core.context);
    core.context = nullptr;
    if (core.ownWindow) {
        SDL_DestroyWindow(core.window);
        core.ownWindow = false;
    }
    if (core.videoStarted) {
        EndPlatformVideo();
        core.videoStarted = false;
    }
    core.window = nullptr;
}

bool IsGpuCoreOpen() {
    return core.opens > 0;
}

const char *GpuCoreError() {
    return core.error.c_str();
}

int ReadGpuRendererName(PlatformWindow *window, char *name, int size) {
    if (name == nullptr || size <= 0 || OpenGpuCore(window) != 0) {
        return -1;
    }
    const size_t length = std::min(core.renderer.size(), static_cast<size_t>(size - 1));
    std::memcpy(name, core.renderer.data(), length);
    name[length] = '\0';
    CloseGpuCore();
    return 0;
}

void *GetGpuCoreEntry(const char *name) {
    if (!IsGpuCoreOpen() || name == nullptr) {
        return nullptr;
    }
    if (std::strcmp(name, "CreateDXGIFactory") == 0 || std::strcmp(name, "CreateDXGIFactory1") == 0) {
        return reinterpret_cast<void *>(&CreateFactoryEntry);
    }
    if (std::strcmp(name, "CreateDXGIFactory2") == 0) {
        return reinterpret_cast<void *>(&CreateFactory2Entry);
    }
    if (std::strcmp(name, "D3D11CreateDevice") == 0) {
        return reinterpret_cast<void *>(&CreateDeviceEntry);
    }
    return nullptr;
}

void SetGpuCoreLogSink(void (*sink)(const char *text)) {
    core.sink = sink;
}

int GpuLiveObjectCount(GpuObjectKind kind) {
    return core.live[static_cast<int>(kind)];
}

int GpuUniformOffset(GpuObject *vertexShader, GpuObject *pixelShader, const char *name) {
    if (liveDevice == nullptr || !EnsureCurrent() || name == nullptr) {
        return -1;
    }
    const Program *program = liveDevice->FindProgram(vertexShader, nullptr, pixelShader);
    if (program == nullptr) {
        return -1;
    }
    GLuint index = GL_INVALID_INDEX;
    Gl().GetUniformIndices(program->name, 1, &name, &index);
    if (index == GL_INVALID_INDEX) {
        return -1;
    }
    GLint offset = -1;
    Gl().GetActiveUniformsiv(program->name, 1, &index, GL_UNIFORM_OFFSET, &offset);
    if (liveContext != nullptr) {
        liveContext->dirty |= kDirtyProgram;
    }
    return offset;
}

int GpuMaxTextureSize() {
    return core.maxTextureSize;
}

int GpuBlockBytes(int format) {
    for (const FormatInfo &info : kFormats) {
        if (info.format == format) {
            return info.blockBytes;
        }
    }
    return 0;
}

bool GpuHasBlockFormat(int format) {
    return GpuBlockBytes(format) != 0 && (FormatSupport(format) & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
}

int GpuMaxRenderTargets() {
    return core.maxRenderTargets;
}

void NarrowGpuFormatSupport(int format, uint32_t mask) {
    if (narrowingCount < static_cast<int>(std::size(narrowings))) {
        narrowings[narrowingCount++] = {format, mask};
    }
}

void SetGpuFeatureLevelCeiling(int level) {
    featureLevelCeiling = level;
}

void ResetGpuFaceNarrowing() {
    narrowingCount = 0;
    featureLevelCeiling = 0;
}
