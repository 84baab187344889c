// The Direct3D 11 face's DXGI objects: outputs and their display modes,
// adapters, the factory and the swap chain over the window.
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
// DXGI

IDXGIOutput::IDXGIOutput(int displayIndex) : GpuObject(GpuObjectKind::Output), display(displayIndex) {}

// Reads the display's bounds and name from SDL each time it is called, so the result follows later
// monitor changes; the whole struct is zeroed first, and that zero fill is also what ends the
// copied name.
HRESULT IDXGIOutput::GetDesc(DXGI_OUTPUT_DESC *desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = {};
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) != 0) {
        return E_FAIL;
    }
    // The rectangle's right and bottom edges are position plus size: a display at (1920, 0) sized
    // 1280 by 1024 gives {1920, 0, 3200, 1024}.
    desc->DesktopCoordinates = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    desc->AttachedToDesktop = 1;
    desc->Rotation = 1; // identity
    // The handle is the display index plus one, so display 0 still gets a non-null handle.
    desc->Monitor = reinterpret_cast<void *>(static_cast<uintptr_t>(display + 1));
    const char *name = SDL_GetDisplayName(display);
    // At most 31 characters are copied, so the zeroed entry after them always terminates the name;
    // each byte is widened on its own, so every byte of a multi-byte character becomes one '?'.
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
    // The adapter name is the OpenGL renderer string captured when the core opened, cut to 127
    // characters, with the same per-byte rule for non-ASCII bytes as the output name.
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
    // The index is checked against SDL's current display count, so callers can loop from 0 until
    // DXGI_ERROR_NOT_FOUND; each success allocates a fresh output that the caller owns.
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
    // Any interface id from DXGIAdapter through DXGIAdapter4 is answered with this same object
    // plus one reference, which relies on those enumerators being contiguous.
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
    // Only index 0 exists, and only while the core is open, so enumeration stops after one
    // adapter.
    if (index != 0 || !IsGpuCoreOpen()) {
        return DXGI_ERROR_NOT_FOUND; // one adapter: the OpenGL context's
    }
    *out = new IDXGIAdapter;
    return S_OK;
}

HRESULT IDXGIFactory::EnumAdapterByGpuPreference(uint32_t index, int, GpuInterface which, void **out) {
    // The GPU preference is ignored; only the requested interface id is checked before delegating,
    // and on failure the output receives the null left by EnumAdapters.
    if (out == nullptr || which < GpuInterface::DXGIAdapter || which > GpuInterface::DXGIAdapter4) {
        return E_INVALIDARG;
    }
    IDXGIAdapter *adapter = nullptr;
    const HRESULT result = EnumAdapters(index, &adapter);
    *out = adapter;
    return result;
}

namespace {

// The swap chain keeps a copy of its description, the SDL window it presents to, and one back
// buffer texture whose reference it holds and gives up in its destructor.
class SwapChainImpl final : public IDXGISwapChain {
public:
    SwapChainImpl() : IDXGISwapChain(GpuObjectKind::SwapChain) {}
    ~SwapChainImpl() override {
        if (backBuffer != nullptr) {
            backBuffer->Release();
        }
    }
    // CreateSwapChain fills this from the caller's description before anything reads it;
    // ResizeBuffers and SetFullscreenState keep it current so GetDesc reports the live state.
    DXGI_SWAP_CHAIN_DESC desc;
    SDL_Window *window = nullptr;
    Texture2DImpl *backBuffer = nullptr;
};

// Builds a single-level, single-slice texture matching the chain's size and format, bindable both
// as a render target for drawing and as a shader resource; present later reads it through a
// scratch framebuffer.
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
    // The output is cleared before validation, so every failure path leaves the caller with null.
    if (out != nullptr) {
        *out = nullptr;
    }
    if (device == nullptr || device->Kind() != GpuObjectKind::Device || desc == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    SDL_Window *window = GetPlatformSdlWindow(desc->OutputWindow);
    // Only an OpenGL-capable window works, because presenting blits into that window's default
    // framebuffer with the shared context.
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0 || !EnsureCurrent()) {
        return E_INVALIDARG;
    }
    auto *chain = new SwapChainImpl;
    chain->desc = *desc;
    chain->window = window;
    // A zero width or height takes the window's size, clamped to at least 1: a 0 by 0 description
    // on an 800 by 600 window becomes 800 by 600, and a window reporting 0 gets 1.
    if (chain->desc.BufferDesc.Width == 0 || chain->desc.BufferDesc.Height == 0) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        chain->desc.BufferDesc.Width = static_cast<uint32_t>(std::max(w, 1));
        chain->desc.BufferDesc.Height = static_cast<uint32_t>(std::max(h, 1));
    }
    const HRESULT result = MakeBackBuffer(static_cast<ID3D11Device *>(device), chain);
    if (result != S_OK) {
        // Releasing the chain's only reference destroys it, so a failed back buffer leaves no swap
        // chain behind.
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
    // Without a fullscreen description the chain starts windowed; the restricting output is
    // ignored.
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
    // Present flags are ignored; the whole back buffer goes to the whole drawable.
    return GpuPresentRegion(this, nullptr, nullptr, syncInterval);
}

HRESULT GpuPresentRegion(IDXGISwapChain *swapChain, const FaceRect *source, const FaceRect *destination,
                         uint32_t syncInterval) {
    auto *chain = static_cast<SwapChainImpl *>(swapChain);
    if (chain == nullptr || chain->backBuffer == nullptr || liveDevice == nullptr || core.context == nullptr) {
        return E_FAIL;
    }
    SDL_GL_MakeCurrent(chain->window, core.context);
    // Any nonzero sync interval becomes 1. The interval is only set when it changes, and opening
    // the core stores -1, so the first present always sets it.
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
    // With no destination rectangle the image is stretched over the current drawable size, which
    // can differ from the back buffer size after a window resize.
    const FaceRect to = destination != nullptr ? *destination : FaceRect{0, 0, w, h};
    if (BindScratch(GL_READ_FRAMEBUFFER, 0, chain->backBuffer, 0)) {
        Gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        Gl().ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The back buffer holds its first row first; the window shows row 0 at the top.
        Gl().BlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, h - to.top, to.right, h - to.bottom,
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (liveContext != nullptr) {
            // Binding framebuffers and forcing the colour mask disturbs the context's recorded
            // state, so blend and targets are marked for re-application before the next draw.
            liveContext->dirty |= kDirtyBlend | kDirtyTargets;
        }
    }
    // The window is swapped even when the back buffer could not be bound for reading.
    SDL_GL_SwapWindow(chain->window);
    // The context is made current again on the core's own window when presenting went to another
    // one.
    if (core.window != chain->window) {
        SDL_GL_MakeCurrent(core.window, core.context);
    }
    return S_OK;
}

// Fills window rectangles directly with an opaque colour given as 0xRRGGBB, outside any back
// buffer; the caller may pass zero rectangles.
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
    // Each channel byte is scaled to 0..1 and alpha is fixed at 1: 0x336699 becomes 0.2, 0.4, 0.6,
    // 1.
    const float rgba[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
    for (uint32_t i = 0; i < count; ++i) {
        const FaceRect &r = rects[i];
        // Rectangles are clamped to the drawable, and any that end up empty are skipped.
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
    // Drawing is returned to the back buffer only, and the flush makes the front-buffer fill
    // appear without waiting for a swap.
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
    // Only buffer 0 can be fetched, and only as a 2D texture; the caller receives its own added
    // reference.
    if (index != 0 || which != GpuInterface::D3D11Texture2D || chain->backBuffer == nullptr) {
        return E_INVALIDARG;
    }
    chain->backBuffer->AddRef();
    *out = static_cast<ID3D11Texture2D *>(chain->backBuffer);
    return S_OK;
}

HRESULT IDXGISwapChain::SetFullscreenState(int32_t fullscreen, IDXGIOutput *) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    // Desktop fullscreen is used, so the display mode never changes. The recorded Windowed flag
    // changes only once SDL has succeeded.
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

// Resizes the single back buffer in place. A zero width or height takes the window size, clamped
// to 1, and DXGI_FORMAT_UNKNOWN keeps the current format.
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
    // Sizes beyond the GL texture limit, or formats with no table entry, are rejected before any
    // GL call.
    if (info == nullptr || width > static_cast<uint32_t>(core.maxTextureSize) ||
        height > static_cast<uint32_t>(core.maxTextureSize)) {
        return E_INVALIDARG;
    }
    // The back buffer keeps its object (and the views on it); only its storage changes.
    Texture2DImpl *texture = chain->backBuffer;
    // Pending GL errors are drained first, so the check after the upload reflects only this
    // reallocation.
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
    // A count of 0 keeps the recorded buffer count.
    chain->desc.BufferCount = count != 0 ? count : chain->desc.BufferCount;
    chain->desc.Flags = flags;
    // Render targets are marked for rebinding because their storage has just been replaced.
    ForgetBoundResources(kDirtyTargets);
    return S_OK;
}

HRESULT IDXGISwapChain::GetContainingOutput(IDXGIOutput **out) {
    auto *chain = static_cast<SwapChainImpl *>(this);
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    // A negative display index, which SDL reports on failure, falls back to display 0; every call
    // allocates a new output.
    const int display = SDL_GetWindowDisplayIndex(chain->window);
    *out = new IDXGIOutput(display < 0 ? 0 : display);
    return S_OK;
}
