// The Direct3D 11 face's own objects, shared by its source files: the
// OpenGL core's state, the format and vertex-element tables, the buffers,
// textures, views, shaders, states, programs and framebuffers that stand for
// the Direct3D 11 objects, and the device and context behind them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/gpu/d3d11_face.h"
#include "platform/gpu/gl_api.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
// Defined only when the included GL headers lack the token, so the anisotropic-filtering parameter
// can be named with any set of headers.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace d3d11_face {

// Constant-buffer slots per stage: ContextState sizes both vsBuffers and psBuffers by it, and
// kPsBindingBase has the same value so a pixel slot lands after all vertex ones, e.g. pixel slot 3
// becomes 17.
constexpr int kVsSlots = 14;
constexpr int kPsBindingBase = 14; // pixel-shader constant slots follow the vertex ones
// Shader-resource slots; it sizes ContextState::resources and both of ContextImpl's bound-slot
// arrays, so all three use the same slot numbers.
constexpr int kResourceSlots = 128;
constexpr int kSamplerSlots = 20; // the Direct3D 9 face's four vertex samplers follow the sixteen

// Process-wide state of the OpenGL core behind the face: the SDL window and GL context, an error
// string, a log sink, and the limits and extension flags that ContextFeatureLevel and FindFormat
// consult.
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
    // One counter per GpuObjectKind, indexed by the kind's integer value; Count sizes the array,
    // so every kind listed before it has a slot.
    int live[static_cast<int>(GpuObjectKind::Count)] = {};
};
// An inline variable, so every source file that includes this header shares this one CoreState.
inline CoreState core;

// Text is dropped when no sink is set; the sink gets a pointer into the caller's string, valid
// only during the call.
inline void LogText(const std::string &text) {
    if (core.sink != nullptr) {
        core.sink(text.c_str());
    }
}

// Returns false only when the core has no context; otherwise it makes that context current on
// core.window if it is not already, without checking SDL_GL_MakeCurrent's result. The object
// destructors below use the false case to skip GL deletes once the context is gone.
inline bool EnsureCurrent() {
    if (core.context == nullptr) {
        return false;
    }
    if (SDL_GL_GetCurrentContext() != core.context) {
        SDL_GL_MakeCurrent(core.window, core.context);
    }
    return true;
}

// Clears pending OpenGL errors and tells whether there was one; GL_OUT_OF_MEMORY wins.
inline GLenum TakeGlError() {
    GLenum first = GL_NO_ERROR;
    // At most sixteen reads, so a context that keeps reporting errors cannot hold the loop
    // forever. Example: queued INVALID_ENUM, OUT_OF_MEMORY, INVALID_VALUE set INVALID_ENUM first,
    // OUT_OF_MEMORY then replaces it and INVALID_VALUE does not, so OUT_OF_MEMORY is returned.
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

// Turns TakeGlError's result into an HRESULT: no error gives S_OK, out-of-memory gives
// E_OUTOFMEMORY, and every other GL error collapses to E_FAIL.
inline HRESULT ResultOfGlError(GLenum error) {
    if (error == GL_NO_ERROR) {
        return S_OK;
    }
    return error == GL_OUT_OF_MEMORY ? E_OUTOFMEMORY : E_FAIL;
}

// One row per DXGI format: the GL internal format, the pixel format and type used to move data,
// bytes per texel and whether it is a depth format. Compressed rows leave pixelFormat, type and
// bytes at 0 and size data by blocks: a 256 x 256 BC1 level spans 64 x 64 blocks, 4096 x 8 = 32768
// bytes.
struct FormatInfo {
    int format;
    GLenum internal;
    GLenum pixelFormat;
    GLenum type;
    int bytes;
    bool depth;
    int blockBytes = 0; // bytes per 4 x 4 block of a compressed format, else 0
};

// Searched linearly by FindFormat, first match wins. The BGRA-ordered rows keep GL_RGBA8 or
// GL_RGB8 storage and name GL_BGRA as the pixel format, so GL reorders channels during transfer;
// the X8 row's GL_RGB8 storage has no alpha channel.
inline constexpr FormatInfo kFormats[] = {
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
inline const FormatInfo *FindFormat(int format) {
    for (const FormatInfo &info : kFormats) {
        if (info.format == format) {
            // Compressed rows depend on an extension flag: the two BC7 rows on core.bptc, BC1 to
            // BC3 on core.s3tc. Without the flag a listed format gives nullptr, the same as an
            // unlisted one.
            if (info.blockBytes != 0) {
                const bool bptc = info.format == DXGI_FORMAT_BC7_UNORM || info.format == DXGI_FORMAT_BC7_UNORM_SRGB;
                return (bptc ? core.bptc : core.s3tc) ? &info : nullptr;
            }
            return &info;
        }
    }
    return nullptr;
}

// Size of a mip level, never below 1: 100 at level 3 is 100 >> 3 = 12, and at level 7 the shift
// gives 0, clamped to 1.
inline uint32_t MipSize(uint32_t size, uint32_t level) {
    return std::max<uint32_t>(1, size >> level);
}

// Levels from full size down to 1 for the largest of the three sizes, i.e. floor(log2(largest)) +
// 1: 256 gives 9, and 300 halves through 150, 75, 37, 18, 9, 4, 2, 1, also 9. All sizes 0 still
// give 1.
inline uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1) {
    uint32_t largest = std::max({width, height, depth});
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

inline GLenum CompareFunction(int comparison) {
    // Values 1 to 8 map in order onto the eight consecutive GL comparison enums starting at
    // GL_NEVER: 4 gives GL_NEVER + 3, which is GL_LEQUAL. Anything outside 1 to 8, such as 0,
    // gives GL_ALWAYS.
    return comparison >= 1 && comparison <= 8 ? static_cast<GLenum>(GL_NEVER + comparison - 1) : GL_ALWAYS;
}

inline GLenum BlendFactor(int factor) {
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
    // Unknown factors give 0, which equals GL_ZERO, so the result alone cannot tell
    // D3D11_BLEND_ZERO from an unknown factor; KnownBlendFactor separates the two.
    default:
        return 0;
    }
}

inline bool KnownBlendFactor(int factor) {
    return factor == D3D11_BLEND_ZERO || BlendFactor(factor) != 0;
}

inline GLenum BlendOperation(int operation) {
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
    // Unknown operations give 0, which matches no GL blend equation, so a caller can reject them
    // by testing for zero.
    default:
        return 0;
    }
}

inline GLenum StencilOperation(int operation) {
    switch (operation) {
    case D3D11_STENCIL_OP_ZERO:
        return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE:
        return GL_REPLACE;
    // The two naming schemes cross over: the Direct3D saturating operations clamp like GL_INCR and
    // GL_DECR, while Direct3D INCR and DECR wrap like GL_INCR_WRAP and GL_DECR_WRAP.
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
    // KEEP and any unknown value both leave the stored stencil value alone.
    default:
        return GL_KEEP;
    }
}

inline GLint AddressMode(int mode) {
    switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP:
        return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR:
    // MIRROR_ONCE shares GL_MIRRORED_REPEAT with MIRROR; CLAMP and any unknown mode fall to
    // GL_CLAMP_TO_EDGE below.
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
    // FindAttributeFormat sets normalised only for the two UNORM byte formats and integer only for
    // R8G8B8A8_UINT; the float and half-float formats set neither.
    bool normalised;
    bool integer;
};

// Writes *out only when it returns true; for an unlisted format *out is left as it was.
inline bool FindAttributeFormat(int format, AttributeFormat *out) {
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
    // GL accepts GL_BGRA as a size only with normalised GL_UNSIGNED_BYTE data, which is how this
    // row is set; the four bytes are then read in reversed colour order to match the B8G8R8A8
    // layout.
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
inline int featureLevelCeiling = 0;
// A featureLevelCeiling of 0 means no ceiling. Each FormatNarrowing pairs a DXGI format with a
// support mask for it.
struct FormatNarrowing {
    int format;
    uint32_t mask;
};
inline FormatNarrowing narrowings[16];
inline int narrowingCount = 0;

// Picks a level from the context's limits, highest first; both the texture size and the
// render-target count must pass. Example: 16384 and 8 targets give 11_0, 8192 and 8 give 10_1, but
// 16384 with only 4 targets fails both upper tests and gives 9_3.
inline int ContextFeatureLevel() {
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

inline int SupportedFeatureLevel() {
    const int level = ContextFeatureLevel();
    // The ceiling can only lower the level: with a context at 11_0 a ceiling of 10_1 gives 10_1, a
    // ceiling above the context's level is ignored, and 0 means none. The comparison relies on the
    // feature-level constants rising numerically.
    return featureLevelCeiling != 0 && featureLevelCeiling < level ? featureLevelCeiling : level;
}

class DeviceImpl;
class ContextImpl;
// Each is set by its class's constructor, so the last device and context made win; ContextImpl's
// destructor clears liveContext only if it still points at that context.
inline DeviceImpl *liveDevice = nullptr;
inline ContextImpl *liveContext = nullptr;
// Each destructor shown here for buffers, textures, views, shaders, the input layout and the
// states calls it first, before deleting any GL name.
void ForgetObject(const GpuObject *object);

// The GL buffer is deleted only when one was made and EnsureCurrent finds a context; with no
// context left the delete is skipped.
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
    // Cube wins over multisampling, so a cube description with a sample count above 1 still gives
    // GL_TEXTURE_CUBE_MAP.
    GLenum Target() const {
        return Cube() ? GL_TEXTURE_CUBE_MAP : Multisampled() ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    }
    // The image target of one slice: a cube face, or the texture itself.
    GLenum ImageTarget(uint32_t slice) const {
        // The six GL cube-face targets are consecutive, so slice 2 gives POSITIVE_X + 2, which is
        // GL_TEXTURE_CUBE_MAP_POSITIVE_Y; for other textures the slice is ignored.
        return Cube() ? static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice) : Target();
    }
    D3D11_TEXTURE2D_DESC desc;
    const FormatInfo *format = nullptr;
    GLuint texture = 0;
    GLuint renderbuffer = 0;                  // depth buffers that are never sampled
    std::vector<std::vector<uint8_t>> memory; // per subresource: staging and mapped dynamic textures
    // Starts at -1, which is no valid level.
    int mappedLevel = -1;
};

// Unlike Texture2DImpl it keeps a single GL texture and no CPU-side memory.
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

// A view's shared part: the resource it looks at and its description. ViewObject's destructor
// releases resource, so whoever fills it must give the view a reference of its own.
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

// Chooses the wrapper by Kind; any kind other than a shader-resource or render-target view is
// taken as a depth-stencil view, so the argument must be one of the three view types.
inline const ViewImpl &ViewOf(const ID3D11View *view) {
    switch (view->Kind()) {
    case GpuObjectKind::ShaderResourceView:
        return static_cast<const ShaderResourceViewImpl *>(view)->view;
    case GpuObjectKind::RenderTargetView:
        return static_cast<const RenderTargetViewImpl *>(view)->view;
    default:
        return static_cast<const DepthStencilViewImpl *>(view)->view;
    }
}

// source keeps the shader text, the form DeclaredInputs parses to find a vertex shader's inputs.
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
        // Both GL shader objects, when present, are deleted only if a context can be made current.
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
inline std::vector<DeclaredInput> DeclaredInputs(const std::string &source) {
    std::string text;
    text.reserve(source.size());
    // First pass: a // comment, or a line whose first character is '#', is cut to its newline and
    // replaced by that newline, so line structure survives; a '#' after leading spaces stays in
    // the text. With no newline left, find gives npos, min clamps it to the size, and the loop
    // ends.
    for (size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "//") == 0 || (source[i] == '#' && (i == 0 || source[i - 1] == '\n'))) {
            i = std::min(source.find('\n', i), source.size());
            text += '\n';
        } else if (source.compare(i, 2, "/*") == 0) {
            const size_t end = source.find("*/", i + 2);
            // A block comment becomes one space so tokens on either side stay apart; i lands on
            // the '/' of the closing pair and the loop's ++i steps past it. An unclosed comment
            // drops the rest of the text.
            i = end == std::string::npos ? source.size() : end + 1;
            text += ' ';
        } else {
            text += source[i];
        }
    }
    std::vector<DeclaredInput> inputs;
    // Splits a statement into words of letters, digits and underscores. Parentheses end a word and
    // their contents are skipped, so 'layout(location = 0) in vec4 POSITION0' gives layout, in,
    // vec4, POSITION0.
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
        // Needs 'in', a type and a name after the qualifiers, so 'out' and 'uniform' declarations
        // are not taken. A type starting with 'u' or 'i' (uint, ivec4) counts as integer: 'in
        // uvec4 BLENDINDICES0' is integer, the vec4 example above is not. A trailing [2] splits
        // off as its own word, leaving the name in place.
        if (at + 2 < words.size() && words[at] == "in") {
            const std::string &type = words[at + 1];
            const bool integer = type[0] == 'u' || type[0] == 'i';
            inputs.push_back({words[at + 2], integer});
        }
    };
    // Second pass: only characters outside braces build statements, and ';' ends one. When a
    // closing brace returns to depth 0 the pending text is cleared: 'void main() { } in vec4 A;'
    // would otherwise yield 'void main() in vec4 A', whose first word is not 'in'. An interface
    // block's instance name after its '}' is cleared the same way, so blocks give no inputs; an
    // unmatched '}' leaves depth below 0 and text is ignored until braces bring it back to 0.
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

// Holds only the parsed elements and no GL object, so its destructor only calls ForgetObject.
struct InputLayoutImpl final : ID3D11InputLayout {
    InputLayoutImpl() : ID3D11InputLayout(GpuObjectKind::InputLayout) {}
    ~InputLayoutImpl() override { ForgetObject(this); }
    std::vector<InputElement> elements;
};

// This and the next two state objects keep just their description and own no GL object; the
// sampler state below is the one state that owns a GL name.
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
    // Matched by the identity of its three shader objects, the same three pointers FindProgram
    // takes.
    const GpuObject *vs = nullptr;
    const GpuObject *gs = nullptr;
    const GpuObject *ps = nullptr;
    GLuint name = 0;
    std::vector<std::pair<std::string, GLint>> inputs;
};

// A framebuffer for one set of render-target and depth views.
struct Framebuffer {
    // Nine slots, as many as ContextState's eight targets plus its depth view; entries are looked
    // up by the array FindFramebuffer takes.
    std::array<const GpuObject *, 9> views{};
    GLuint name = 0;
    bool complete = false;
};

class DeviceImpl final : public ID3D11Device {
public:
    // The constructor makes this the liveDevice. programs and framebuffers hold raw object
    // pointers, not references, so an entry must not outlive an object it names: a new object at
    // the freed address would match it.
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

// Everything the context has bound, as raw const pointers: no references are taken, so binding
// does not keep an object alive. Pixel-shader buffers also use kVsSlots; blendFactor starts at all
// ones and indexFormat at 16-bit indices.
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

// One bit per group of ContextState; kDirtyAll is 1 + 2 + ... + 512 = 1023, all ten bits, so a new
// group needs its own bit and a larger kDirtyAll.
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
    // Starts with every bit set, so every state group begins as pending.
    uint32_t dirty = kDirtyAll;
    GLuint boundProgram = 0;
    const Program *program = nullptr;
    uint32_t enabledInputs = 0;
    const ID3D11ShaderResourceView *boundResources[kResourceSlots] = {};
    GLenum boundTargets[kResourceSlots] = {};
};

// Helpers the face's source files share (defined in d3d11_face.cpp).
GLenum DepthAttachment(const GpuObject *viewObject);
// All bits set, a value no GL primitive mode takes, declared beside Topology, which returns a
// GLenum.
constexpr GLenum kNoTopology = 0xFFFFFFFFu;
GLenum Topology(int topology);
ContextImpl *Context(ID3D11DeviceContext *context);
void BindSingleView(GLenum target, const ID3D11View *view, bool depth);
// slice defaults to 0, the only slice of a non-cube texture; cube faces run from 0 to 5, as Slices
// gives 6.
bool BindScratch(GLenum target, int index, const Texture2DImpl *texture, uint32_t level, uint32_t slice = 0);
uint32_t RowBytes(const Texture2DImpl *texture, uint32_t level);
void SetUnpackPitch(uint32_t rowPitch, int bytes, uint32_t imageRows);
void ForgetBoundResources(uint32_t moreDirty = 0);
void UploadLevel(const Texture2DImpl *texture, uint32_t level, const void *data, uint32_t rowPitch, uint32_t slice = 0);
void ReadLevel(const Texture2DImpl *source, uint32_t level, void *data, uint32_t slice = 0);
ID3D11Resource *ResourceAndLevel(ID3D11Resource *resource, uint32_t subresource, uint32_t *level);
// What the face reports it can do with a format, narrowed by the test hook.
uint32_t FormatSupport(int format);

} // namespace d3d11_face
