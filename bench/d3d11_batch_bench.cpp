// 10,000 textured 32x32 quads (alpha blend, mode 1) per iteration: through the
// Direct3D 11 back end's per-draw preparation and vertex batch on the GPU
// core, and through SDL2's own OpenGL renderer (SDL_RenderCopy), both headless
// on Mesa. Each iteration ends by reading pixels back, so the GPU work counts.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "rezov/base/log.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/draw_shaders.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/platform_dispatch.h"

namespace {

// Quads drawn per timed iteration. Items processed are the iterations times this count.
constexpr int kQuads = 10000;
// Side of the render target. Quad corners start at 0 to 223, so a 32-pixel quad ends at 255 at
// most and stays inside the target.
constexpr int kSize = 256;

// Seven 4-byte fields make 28 bytes, the stride copied into the batch for each vertex.
struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

void BM_BackEndBatchedQuads(benchmark::State &state) {
    // An overwrite flag of 0 keeps any video driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SetLogTestPlay(0);
    SetLogOutputFromSetting();
    // The device record is zeroed before the load and create steps below fill it.
    std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
    ResetD3D11DeviceState();
    ResetDrawSettings();
    // The table is static because the registry keeps its address after this function returns,
    // until it is unregistered at the end. Only FlushVertexBatch is filled in, and the brace
    // initialisation zeroes every other entry.
    static GraphicsBackend table{};
    table.FlushVertexBatch = [](int async) { return Graphics_D3D11_FlushVertexBuffer(-1, async); };
    RegisterGraphicsBackend(kGraphicsApiD3D11, &table);
    GraphicsApiCode = kGraphicsApiD3D11;
    // The steps run in order and stop at the first non-zero return. In that case the benchmark is
    // skipped and nothing else is created.
    if (D3D11_LoadDLL() != 0 || DXGI_LoadDLL() != 0 || DXGI_CreateFactory() != 0 || D3D11_CreateDeviceObject() != 0 ||
        Graphics_D3D11_CreateConstantBuffers() != 0 || Graphics_D3D11_Shader_Initialize() != 0 ||
        Graphics_D3D11_CreateInputLayouts() != 0 || Graphics_D3D11_CreateStandardVertexBuffer() != 0) {
        state.SkipWithError("no OpenGL 3.3 back end");
        return;
    }
    Graphics_D3D11_BindStandardConstantBuffers();
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = desc.Height = kSize;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D *target = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    D3D11Device_CreateTexture2D(&desc, nullptr, &target);
    D3D11Device_CreateRenderTargetView(target, nullptr, &view);
    // This staging copy has no bind flags, so the CPU can map it for reading after each
    // iteration's CopyResource.
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    stagingDesc.BindFlags = 0;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    ID3D11Texture2D *staging = nullptr;
    D3D11Device_CreateTexture2D(&stagingDesc, nullptr, &staging);
    std::vector<uint32_t> texels(32 * 32, 0x80FFC040u);
    D3D11_TEXTURE2D_DESC imageDesc = desc;
    imageDesc.Width = imageDesc.Height = 32;
    imageDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The row pitch is 32 texels * 4 bytes = 128.
    D3D11_SUBRESOURCE_DATA data{texels.data(), 128, 0};
    ID3D11Texture2D *image = nullptr;
    ID3D11ShaderResourceView *imageView = nullptr;
    D3D11Device_CreateTexture2D(&imageDesc, &data, &image);
    D3D11Device_CreateShaderResourceView(image, nullptr, &imageView);

    Graphics_D3D11_SetRenderTarget(target, view, 0);
    Graphics_D3D11_SetViewportRect(0, 0, kSize, kSize);
    // The matrix maps pixel coordinates to clip space: x' = x * 2/256 - 1 and y' = 1 - y * 2/256.
    // For example, pixel (0, 0) goes to (-1, 1) and (256, 256) to (1, -1), with the translation
    // held in row 3.
    Matrix4x4F toClip{};
    toClip.m[0][0] = 2.0f / kSize;
    toClip.m[1][1] = -2.0f / kSize;
    toClip.m[2][2] = 1.0f;
    toClip.m[3][0] = -1.0f;
    toClip.m[3][1] = 1.0f;
    toClip.m[3][3] = 1.0f;
    Graphics_D3D11_SetViewportMatrix(toClip);
    DrawSettings.blendMode = 1;
    Graphics_D3D11_SetDrawTexture(imageView, image);
    // The draw state is set up only when the device state has changed or the last flags differ
    // from these. After the first quad, every later one skips the setup.
    const int flags = static_cast<int>(kDrawFlagTextured | kDrawFlagImage | kDrawFlagImageAlpha);
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) {
            if (D3D11State.stateChanged != 0 || D3D11State.lastFlags != flags) {
                Graphics_D3D11_SetupDrawState(flags);
            }
            // Six vertices are reserved for two triangles, and the returned pointer takes 6 * 28
            // bytes.
            uint8_t *at = Graphics_D3D11_ReserveBatchVertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
            // Positions spread over 0 to 223. For example, i = 100 gives x = 100 and y = 700 % 224
            // = 28.
            const float x = static_cast<float>(i % 224);
            const float y = static_cast<float>((i * 7) % 224);
            // Each row is x, y, u, v. The triangles are top-left, top-right, bottom-left and then
            // top-right, bottom-right, bottom-left.
            const float corners[6][4] = {{x, y, 0, 0},      {x + 32, y, 1, 0},      {x, y + 32, 0, 1},
                                         {x + 32, y, 1, 0}, {x + 32, y + 32, 1, 1}, {x, y + 32, 0, 1}};
            for (int c = 0; c < 6; ++c) {
                // z is 0, rhw is 1 and the colour has all bits set. Only the first 28 bytes, the
                // declared fields, are copied.
                const Vertex vertex{corners[c][0], corners[c][1], 0, 1, 0xFFFFFFFFu, corners[c][2], corners[c][3]};
                std::memcpy(at + 28 * c, &vertex, 28);
            }
        }
        Graphics_D3D11_FlushVertexBuffer(-1, 0);
        // The frame is copied to staging and mapped for read. Mapping without a do-not-wait flag
        // blocks until the GPU has finished, so the draw work falls inside the timed iteration.
        D3D11DeviceContext_CopyResource(staging, target);
        D3D11_MAPPED_SUBRESOURCE mapped;
        D3D11DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped);
        benchmark::DoNotOptimize(*static_cast<uint32_t *>(mapped.pData));
        D3D11DeviceContext_Unmap(staging, 0);
    }
    state.SetItemsProcessed(state.iterations() * kQuads);

    // Teardown unbinds the texture and render target before releasing them, then releases states,
    // buffers, shaders and the device in reverse order of creation.
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    D3D11_ReleaseShaderResourceView(imageView);
    D3D11_ReleaseTexture2D(image);
    D3D11_ReleaseTexture2D(staging);
    Graphics_D3D11_SetRenderTarget(nullptr, nullptr, 0);
    D3D11_ReleaseRenderTargetView(view);
    D3D11_ReleaseTexture2D(target);
    Graphics_D3D11_ReleaseSamplerStates();
    Graphics_D3D11_ReleaseRasterizerStates();
    Graphics_D3D11_ReleaseDepthStencilStates();
    Graphics_D3D11_ReleaseBlendStates();
    Graphics_D3D11_ReleaseStandardVertexBuffer();
    Graphics_D3D11_ReleaseInputLayouts();
    Graphics_D3D11_Shader_Terminate();
    Graphics_D3D11_ShaderCode_Base_Terminate();
    Graphics_D3D11_ReleaseConstantBuffers();
    D3D11_ReleaseDeviceObject();
    D3D11_UnloadDLL();
    DXGI_UnloadDLL();
    // Restoring the software API and unregistering the static table keeps later benchmarks from
    // reaching this table.
    GraphicsApiCode = kGraphicsApiSoftware;
    RegisterGraphicsBackend(kGraphicsApiD3D11, nullptr);
}
BENCHMARK(BM_BackEndBatchedQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SdlRendererQuads(benchmark::State &state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Hints must be set before SDL_CreateRenderer reads them.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no SDL video");
        return;
    }
    // The hidden OpenGL window is the same size as the back end's target.
    SDL_Window *window = SDL_CreateWindow("", 0, 0, kSize, kSize, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    SDL_Renderer *renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (renderer == nullptr) {
        state.SkipWithError("no SDL OpenGL renderer");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    std::vector<uint32_t> texels(32 * 32, 0x80FFC040u);
    // The texture uses the same 32 x 32 texel value, and the 128-byte pitch on the next line
    // matches it.
    SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 32, 32);
    SDL_UpdateTexture(texture, nullptr, texels.data(), 128);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    uint32_t pixel = 0;
    const SDL_Rect one{0, 0, 1, 1};
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) {
            // These are the same placements as the back-end benchmark's quads.
            const SDL_Rect to{i % 224, (i * 7) % 224, 32, 32};
            SDL_RenderCopy(renderer, texture, nullptr, &to);
        }
        // Reading one pixel makes SDL submit its batched copies and wait for them to finish.
        SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
        benchmark::DoNotOptimize(pixel);
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    // This pairs with SDL_InitSubSystem.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_SdlRendererQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
