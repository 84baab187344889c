#include "platform/sdl_present.h"

#include <SDL.h>

#include <map>

#include "platform/sdl_window.h"

namespace {

// The texture of a window's last present; it belongs to the renderer of the
// window with this id, which frees it when the window goes.
struct PresentState {
    uint32_t windowId = 0;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    uint32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    SDL_Rect dest{};
};

// One state per window (ids are never reused), so a second window does not
// take the main window's texture.
std::map<uint32_t, PresentState> states;

// Drawing into a window through its renderer may make the renderer's OpenGL
// context current; the GPU core's context is made current again afterwards.
class KeepGlContext {
public:
    KeepGlContext() : window_(SDL_GL_GetCurrentWindow()), context_(SDL_GL_GetCurrentContext()) {}
    ~KeepGlContext() {
        if (context_ != nullptr && SDL_GL_GetCurrentContext() != context_) {
            SDL_GL_MakeCurrent(window_, context_);
        }
    }
    KeepGlContext(const KeepGlContext &) = delete;
    KeepGlContext &operator=(const KeepGlContext &) = delete;

private:
    SDL_Window *window_;
    SDL_GLContext context_;
};

void Release(PresentState &state) {
    // A texture whose window or renderer is gone was freed with the renderer.
    SDL_Window *window = SDL_GetWindowFromID(state.windowId);
    if (state.texture != nullptr && window != nullptr && SDL_GetRenderer(window) == state.renderer) {
        SDL_DestroyTexture(state.texture);
    }
    state = PresentState{};
}

uint32_t SdlFormatOf(int32_t bitsPerPixel) {
    return bitsPerPixel == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
}

// The texture for an image of this window, made again when the window, the
// size or the format changed.
SDL_Texture *TextureFor(PlatformWindow *window, SDL_Renderer *renderer, const PresentImage &image) {
    const uint32_t id = GetPlatformWindowId(window);
    const uint32_t format = SdlFormatOf(image.bitsPerPixel);
    PresentState &state = states[id];
    if (state.renderer != renderer) {
        // A window of an earlier video start had this id; its texture went with its renderer.
        state = PresentState{};
    }
    if (state.texture != nullptr && state.windowId == id && state.format == format && state.width == image.width &&
        state.height == image.height) {
        return state.texture;
    }
    Release(state);
    state.renderer = renderer;
    state.texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, image.width, image.height);
    if (state.texture == nullptr) {
        return nullptr;
    }
    SDL_SetTextureScaleMode(state.texture, SDL_ScaleModeNearest);
    state.windowId = id;
    state.format = format;
    state.width = image.width;
    state.height = image.height;
    return state.texture;
}

int Draw(SDL_Renderer *renderer, const PresentState &state) {
    if (SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer) != 0) {
        return -1;
    }
    return SDL_RenderCopy(renderer, state.texture, nullptr, &state.dest) == 0 ? 0 : -1;
}

} // namespace

int PresentToPlatformWindow(PlatformWindow *window, const PresentImage &image, const PlatformRect &dest) {
    const KeepGlContext keep;
    SDL_Renderer *renderer = GetPlatformWindowRenderer(window);
    if (renderer == nullptr || image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return -1;
    }
    SDL_Texture *texture = TextureFor(window, renderer, image);
    if (texture == nullptr || SDL_UpdateTexture(texture, nullptr, image.pixels, image.pitch) != 0) {
        return -1;
    }
    PresentState &state = states[GetPlatformWindowId(window)];
    state.dest = {dest.left, dest.top, RectWidth(dest), RectHeight(dest)};
    if (Draw(renderer, state) != 0) {
        return -1;
    }
    SDL_RenderPresent(renderer);
    return 0;
}

int ReadPresentedFrame(PlatformWindow *window, std::vector<uint32_t> *pixels, int32_t *width, int32_t *height) {
    const KeepGlContext keep;
    SDL_Renderer *renderer = GetPlatformWindowRenderer(window);
    const auto found = states.find(GetPlatformWindowId(window));
    if (renderer == nullptr || found == states.end() || found->second.texture == nullptr ||
        found->second.renderer != renderer) {
        return -1;
    }
    const PresentState &state = found->second;
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) {
        return -1;
    }
    // The last frame drawn again and read before it is shown.
    if (Draw(renderer, state) != 0) {
        return -1;
    }
    pixels->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    const int read = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels->data(), w * 4);
    SDL_RenderPresent(renderer);
    if (read != 0) {
        return -1;
    }
    for (uint32_t &pixel : *pixels) {
        pixel &= 0xFFFFFF;
    }
    *width = w;
    *height = h;
    return 0;
}

void ForgetPlatformPresent(PlatformWindow *window) {
    const auto found = states.find(GetPlatformWindowId(window));
    if (found != states.end()) {
        Release(found->second);
        states.erase(found);
    }
}

void ReleasePlatformPresent() {
    for (auto &[id, state] : states) {
        Release(state);
    }
    states.clear();
}
