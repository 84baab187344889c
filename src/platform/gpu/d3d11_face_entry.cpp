// The Direct3D 11 face's entry points and the OpenGL core: opening and
// closing the core on a window, the factory and device entries, and the
// face's test hooks.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/block_textures.h"
#include "platform/gpu/d3d11_face_objects.h"
#include "platform/sdl_window.h"

using namespace d3d11_face;

// ---------------------------------------------------------------------------
// Entry points and the core

namespace {

// Any id from DXGIFactory through DXGIFactory6 yields a new factory owned by the caller, relying
// on those enumerators being contiguous.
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

// The creation flags are ignored.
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
    // A null adapter is accepted only together with the WARP driver type.
    if (!IsGpuCoreOpen() || (adapter == nullptr && driverType != D3D_DRIVER_TYPE_WARP)) {
        return E_INVALIDARG;
    }
    // Only one device may exist at a time, since every device shares the core's single OpenGL
    // context.
    if (liveDevice != nullptr) {
        return E_FAIL; // one device at a time on the one context
    }
    // The defaults run from highest to lowest, so the loop below picks the best level the core
    // supports.
    static constexpr int kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                             D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    if (levels == nullptr || levelCount == 0) {
        levels = kDefaultLevels;
        levelCount = 6;
    }
    const int supported = SupportedFeatureLevel();
    int chosen = 0;
    // The first requested level not above the supported one wins, which relies on feature level
    // constants rising with capability: with 10_1 supported, the defaults skip 11_0 and choose
    // 10_1.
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
        // A null device output stops after reporting the level, so no GL objects are created.
        return S_FALSE; // a capability check only
    }
    auto *made = new DeviceImpl;
    made->level = chosen;
    EnsureCurrent();
    TakeGlError();
    // A vertex array object is made and bound because a core profile draws nothing without one;
    // the two framebuffers serve as scratch bindings for copies and blits.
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

// Opening is reference counted; only the first call does the work, and later calls only increase
// the count until CloseGpuCore balances them.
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
    // With no window given, SDL video is started and a hidden 1 by 1 OpenGL window is made just to
    // host the context; both are flagged so that closing undoes them.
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
    // The version is compared as major times ten plus minor, so 4.6 gives 46. On failure
    // everything this call created is undone, while a window supplied by the caller is left alone.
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
    // The render target count is capped at 8, and at whichever of the draw buffer and colour
    // attachment limits is lower.
    core.maxRenderTargets = std::min({drawBuffers, attachments, 8});
    Gl().GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &core.maxTextureUnits);
    Gl().GetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &core.maxColourSamples);
    Gl().GetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &core.maxDepthSamples);
    GLint extensions = 0;
    Gl().GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    core.anisotropy = false;
    core.s3tc = false;
    core.bptc = false;
    // Extensions are found by scanning the indexed list for exact names; either anisotropic
    // extension name enables anisotropy.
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
    // Errors from the queries above are discarded, and the open count is set only at the end, so
    // any earlier failure leaves the core closed.
    TakeGlError();
    core.opens = 1;
    return 0;
}

void CloseGpuCore() {
    // A close with nothing open is ignored, and only the last matching close tears the core down.
    if (core.opens == 0 || --core.opens > 0) {
        return;
    }
    // The context is released from the window before it is deleted.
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

// Opens the core for as long as the copy takes; the name is cut to fit with a terminator: size 8
// and a ten-character renderer leave seven characters and a null.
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
    // Both factory names map to the same entry because they share its signature; any name is
    // answered only while the core is open.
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
    // The live count is read from a table indexed by the kind's numeric value.
    return core.live[static_cast<int>(kind)];
}

int GpuUniformOffset(GpuObject *vertexShader, GpuObject *pixelShader, const char *name) {
    if (liveDevice == nullptr || !EnsureCurrent() || name == nullptr) {
        return -1;
    }
    // The vertex and pixel shader pair is looked up as one linked program, with no geometry
    // shader.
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
    // GL reports an offset only for uniforms inside a uniform block; a default-block uniform
    // yields -1.
    Gl().GetActiveUniformsiv(program->name, 1, &index, GL_UNIFORM_OFFSET, &offset);
    if (liveContext != nullptr) {
        // The program is marked dirty so the context re-applies its own program before the next
        // draw.
        liveContext->dirty |= kDirtyProgram;
    }
    return offset;
}

int GpuMaxTextureSize() {
    return core.maxTextureSize;
}

int GpuBlockBytes(int format) {
    // A linear search of the format table; an unknown format gives 0 bytes.
    for (const FormatInfo &info : kFormats) {
        if (info.format == format) {
            return info.blockBytes;
        }
    }
    return 0;
}

bool GpuHasBlockFormat(int format) {
    // A format counts only if it has a block size and still reports 2D texture support after any
    // narrowing.
    return GpuBlockBytes(format) != 0 && (FormatSupport(format) & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0;
}

int GpuMaxRenderTargets() {
    return core.maxRenderTargets;
}

void NarrowGpuFormatSupport(int format, uint32_t mask) {
    // Narrowings are appended while the fixed table has room; further calls are dropped.
    if (narrowingCount < static_cast<int>(std::size(narrowings))) {
        narrowings[narrowingCount++] = {format, mask};
    }
}

void SetGpuFeatureLevelCeiling(int level) {
    featureLevelCeiling = level;
}

void ResetGpuFaceNarrowing() {
    // Both the narrowing list and the feature level ceiling return to 0.
    narrowingCount = 0;
    featureLevelCeiling = 0;
}
