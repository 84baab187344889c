// The Direct3D 9 back end's state-cache hot path (an unchanged render state;
// a changed texture with no render-state traffic) and 10,000 textured 32x32
// quads (alpha blend, mode 1) per iteration through its per-draw preparation
// and vertex batch, headless on Mesa; each iteration of the quads ends by
// reading a pixel back so the GPU work counts. bench_d3d11_batch runs the
// same quads on the Direct3D 11 back end. Also a frame of one-colour shapes:
// boxes, frames and slanted lines in the batch, filled ovals as line lists.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/shape_draw.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/window/main_window.h"

namespace {

// 10,000 quads per iteration, drawn on a 256 x 256 screen.
constexpr int kQuads = 10000;
constexpr int kSize = 256;

// A 28-byte vertex made of seven 4-byte fields: a position with rhw, a packed colour and one
// texture coordinate. The copy below relies on that 28-byte stride.
struct Vertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// A Direct3D 9 back end on a 256 x 256 screen, drawing into the back buffer.
bool StartBackEnd() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SetLogTestPlay(0);
    SetLogOutputFromSetting();
    std::memset(static_cast<void *>(&D3DObjects), 0, sizeof D3DObjects);
    // The call-layer and device globals go back to their defaults before each start, so nothing
    // carries over from the previous benchmark.
    D3D9Call = D3D9CallState{};
    D3D9Device = D3D9DeviceState{};
    MainWindow.settings.windowMode = 1;
    GraphicsScreen.colourBits = 32;
    GraphicsScreen.width = kSize;
    GraphicsScreen.height = kSize;
    ResetDrawSettings();
    // Both steps return 0 on success, and either failure makes the benchmark skip.
    if (Graphics_D3D9_Initialize() != 0 || Graphics_D3D9_ApplyInitialState() != 0) {
        return false;
    }
    // Draws go to the back buffer, and the viewport covers the whole 256 x 256 screen.
    Graphics_D3D9_SetRenderTarget(D3D9Device.backBuffer, 0);
    Graphics_D3D9_SetViewportRect(0, 0, kSize, kSize);
    Graphics_D3D9_UpdateDrawColor();
    return true;
}

// Makes a 32 x 32 managed ARGB texture with one mip level, every texel set to `texel`. The caller
// frees it with D3D_ReleaseObject.
IDirect3DTexture9 *Texture(uint32_t texel) {
    IDirect3DTexture9 *texture = nullptr;
    D3D9Device_CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    D3DLOCKED_RECT locked{};
    D3D9Texture_LockRect(texture, 0, &locked, nullptr, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Each row starts at locked.Pitch bytes times y, and each texel is 4 bytes wide.
            std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
        }
    }
    D3D9Texture_UnlockRect(texture, 0);
    return texture;
}

void BM_D3D9UnchangedRenderState(benchmark::State &state) {
    if (!StartBackEnd()) {
        state.SkipWithError("no OpenGL 3.3 back end");
        return;
    }
    // The value is set once, so every timed call passes an unchanged render state.
    Graphics_D3D9_SetZEnable(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Graphics_D3D9_SetZEnable(1));
    }
    Graphics_D3D9_Terminate();
}
BENCHMARK(BM_D3D9UnchangedRenderState);

// Two textures in turn: each change rebinds stage 0 and sends no render state.
void BM_D3D9TextureOnlyChange(benchmark::State &state) {
    if (!StartBackEnd()) {
        state.SkipWithError("no OpenGL 3.3 back end");
        return;
    }
    // Two textures with different texel values, so each switch is a real change.
    IDirect3DTexture9 *textures[2] = {Texture(0xFFFF0000u), Texture(0xFF00FF00u)};
    // Seven zero entries for the custom blend values.
    const int32_t custom[7] = {};
    Graphics_D3D9_SetBlendSettings(1, custom, 0, 1);
    Graphics_D3D9_SetDrawTexture(textures[0]);
    // One selection before the loop settles the state, so the timed changes start from a known
    // point.
    Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
    int i = 0;
    for (auto _ : state) {
        // `++i & 1` gives 1, 0, 1 and so on, so each iteration binds the other texture.
        Graphics_D3D9_SetDrawTexture(textures[++i & 1]);
        benchmark::DoNotOptimize(Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1));
    }
    // The texture is unbound and the shaders reselected before the textures are released.
    Graphics_D3D9_SetDrawTexture(nullptr);
    Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
    D3D_ReleaseObject(textures[0]);
    D3D_ReleaseObject(textures[1]);
    Graphics_D3D9_Terminate();
}
BENCHMARK(BM_D3D9TextureOnlyChange);

void BM_D3D9BatchedQuads(benchmark::State &state) {
    if (!StartBackEnd()) {
        state.SkipWithError("no OpenGL 3.3 back end");
        return;
    }
    IDirect3DTexture9 *image = Texture(0x80FFC040u);
    DrawSettings.blendMode = 1;
    DrawSettings.blendParam = 255;
    Graphics_D3D9_UpdateDrawColor();
    Graphics_D3D9_SetDrawTexture(image);
    // Every quad uses the same flags, so the check below skips setup once the state has settled.
    const int flags = static_cast<int>(kD3D9DrawTextured | kD3D9DrawImage | kD3D9DrawImageAlpha);
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) {
            // Setup runs only when a change is pending or the flags differ from the last ones.
            // After the first quad, most quads go straight to the batch.
            if (D3D9Cache.stateChanged != 0 || D3D9Cache.lastFlags != static_cast<uint32_t>(flags)) {
                Graphics_D3D9_SetupDrawState(flags);
            }
            // Reserves six triangle-list vertices, which is two triangles per quad, and returns
            // where to write them.
            uint8_t *at = Graphics_D3D9_ReserveBatchVertices(D3DPT_TRIANGLELIST, 6);
            // Positions run from 0 to 223, so the 32-pixel quad ends by 255, inside the screen.
            // The 0.5 shift lines texels up with pixels. For example, i = 300 gives x = 76 - 0.5 =
            // 75.5 and y = 2100 % 224 - 0.5 = 84 - 0.5 = 83.5.
            const float x = static_cast<float>(i % 224) - 0.5f;
            const float y = static_cast<float>((i * 7) % 224) - 0.5f;
            // The two triangles are (top-left, top-right, bottom-left) and (top-right,
            // bottom-right, bottom-left), each corner with its u and v.
            const float corners[6][4] = {{x, y, 0, 0},      {x + 32, y, 1, 0},      {x, y + 32, 0, 1},
                                         {x + 32, y, 1, 0}, {x + 32, y + 32, 1, 1}, {x, y + 32, 0, 1}};
            for (int c = 0; c < 6; ++c) {
                // Each vertex has z = 0, rhw = 1 and a white vertex colour.
                const Vertex vertex{corners[c][0], corners[c][1], 0, 1, 0xFFFFFFFFu, corners[c][2], corners[c][3]};
                std::memcpy(at + 28 * c, &vertex, 28);
            }
        }
        // Pixel (100, 100) is read, a point the quad pattern covers.
        benchmark::DoNotOptimize(Graphics_D3D9_ReadPixel(100, 100));
    }
    // The quads really landed: the blended texel colour covers the middle.
    if ((Graphics_D3D9_ReadPixel(100, 100) & 0xFFFFFF) == 0) {
        state.SkipWithError("nothing drawn");
    }
    // Items are counted as quads, so the rate is quads per second.
    state.SetItemsProcessed(state.iterations() * kQuads);
    Graphics_D3D9_SetDrawTexture(nullptr);
    Graphics_D3D9_SelectDrawShaders(nullptr, 0, 1);
    D3D_ReleaseObject(image);
    Graphics_D3D9_Terminate();
}
BENCHMARK(BM_D3D9BatchedQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kShapes = 1000;

void BM_D3D9Shapes(benchmark::State &state) {
    if (!StartBackEnd()) {
        state.SkipWithError("no OpenGL 3.3 back end");
        return;
    }
    // The draw area is the whole screen, and stateChanged makes the next draw apply the new blend
    // settings.
    DrawSettings.drawArea = {0, 0, kSize, kSize};
    DrawSettings.blendMode = 1;
    DrawSettings.blendParam = 160;
    DrawSettings.stateChanged = 1;
    Graphics_D3D9_UpdateDrawColor();
    const uint32_t colour = 0xFF40C0u;
    for (auto _ : state) {
        for (int i = 0; i < kShapes; ++i) {
            // Shapes are placed the same way as the quads. Each loop pass draws a 24 x 16 filled
            // box and a 32 x 20 frame.
            const int x = i % 224, y = (i * 7) % 224;
            Graphics_D3D9_FillBox(x, y, x + 24, y + 16, colour);
            Graphics_D3D9_DrawBoxFrame(x, y, x + 32, y + 20, colour);
        }
        for (int i = 0; i < kShapes; ++i) {
            const int x = i % 224, y = (i * 7) % 224;
            Graphics_D3D9_DrawLine(x, y, x + 31, y + 13, colour);
        }
        for (int i = 0; i < 10; ++i) {
            // Ten ovals centred on (128, 128), with sizes going from 20 by 100 up to 110 by 28.
            Graphics_D3D9_DrawOval(128, 128, 20 + i * 10, 100 - i * 8, colour, 1);
        }
        // The batch is flushed first, so the pixel read sees every shape.
        Graphics_D3D9_FlushVertexBuffer(0);
        benchmark::DoNotOptimize(Graphics_D3D9_ReadPixel(128, 128));
    }
    if ((Graphics_D3D9_ReadPixel(128, 128) & 0xFFFFFF) == 0) {
        state.SkipWithError("nothing drawn");
    }
    // Each iteration counts 1,000 boxes, 1,000 frames, 1,000 lines and 10 ovals, for 3,010 items.
    state.SetItemsProcessed(state.iterations() * (kShapes * 3 + 10));
    // The batch's total draw calls are divided by the iteration count to give the average number
    // of draws per frame.
    state.counters["draws"] = static_cast<double>(D3D9Batch.drawCalls) / static_cast<double>(state.iterations());
    Graphics_D3D9_Terminate();
}
BENCHMARK(BM_D3D9Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
