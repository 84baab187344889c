/*
 * Carries out the Direct3D 9 back end's platform operations: device start, shutdown, loss and
 * rebuild; render-target and depth-buffer choice; clears; pixel read-back and screen locks;
 * present; and setters for colours, fog, blend graphs and shader handles. Most operations flush
 * the vertex batch and end the scene before they touch targets or surfaces. Where the device is
 * written outside the state cache, the cache's entries are marked unknown or the cache is forced,
 * so later cached sets reach the device again. While masked drawing is active, the mask screen
 * holds render target 0, so target changes and clears are routed around it.
 */
#include "rezov/d3d9/platform_operations.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "rezov/base/async_load.h"
#include "rezov/base/memory.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/d3d9_log.h"
#include "rezov/d3d9/d3d9_present.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/graph_textures.h"
#include "rezov/d3d9/image_draw.h"
#include "rezov/d3d9/light_constants.h"
#include "rezov/d3d9/mask_device.h"
#include "rezov/d3d9/shader_byte_code.h"
#include "rezov/d3d9/shader_constants.h"
#include "rezov/d3d9/shape_draw.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/temp_textures.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_restore.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/hardware_image_draw.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/image/base_image.h"
#include "rezov/window/main_window.h"

// The pixel-centre offset starts at -0.5 on both axes; Graphics_D3D9_CalibratePixelCentre may move
// x.
D3D9PixelCentre D3D9Centre = {-0.5f, -0.5f};

namespace {

bool HasDevice() {
    return D3D9_IsDeviceValid() != 0;
}

// The ARGB colour built by Graphics_D3D9_UpdateDrawColor and read through
// Graphics_D3D9_DrawColour.
uint32_t gDrawColour = 0xFFFFFFFFu;

// The lock of LockDrawScreen until its unlock.
struct ScreenLock {
    // At most one of the two is in use while a lock is open; a null surface with index -1 means
    // none is open.
    IDirect3DSurface9 *surface = nullptr; // locked directly
    int tempIndex = -1;                   // a pooled copy
};
ScreenLock gLock;

GraphHandleData *LiveGraph(DxHandleValue handle) {
    // Only a positive handle of the graph type gives data; any other handle gives null.
    return handle > 0 && HandleTypeOf(handle) == kHandleTypeGraph ? GetGraphHandleData(handle) : nullptr;
}

D3D9GraphTexture *FirstTile(GraphHandleData *graph) {
    // Null for any missing link: no graph, no image, a non-texture format, no tiles or no first
    // texture.
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.texture || graph->image->tileCount < 1 ||
        graph->image->tiles == nullptr || graph->image->tiles[0].texture == nullptr) {
        return nullptr;
    }
    return D3D9TileTexture(graph->image->tiles[0]);
}

IDirect3DSurface9 *ScreenSurface() {
    // The sub back buffer, when it exists, stands in for the back buffer as the screen.
    return D3D9Device.subBackBuffer != nullptr ? D3D9Device.subBackBuffer : D3D9Device.backBuffer;
}

// The surface a graph is drawn into: its multisample surface, else its face.
IDirect3DSurface9 *GraphSurface(GraphHandleData *graph) {
    D3D9GraphTexture *t = FirstTile(graph);
    if (t == nullptr) {
        return nullptr;
    }
    // Drawing goes to the multisample surface when there is one; ResolveGraph copies it into face
    // 0 when the target moves away.
    return t->multisample != nullptr ? t->multisample : t->faces[0];
}

void ResolveGraph(GraphHandleData *graph) {
    D3D9GraphTexture *t = FirstTile(graph);
    if (t != nullptr && t->multisample != nullptr && t->faces[0] != nullptr) {
        Graphics_D3D9_ResolveMultiSampleSurface(t->multisample, t->faces[0]);
    }
}

IDirect3DSurface9 *DrawTargetSurface() {
    // A target 0 that is not a live graph, or a graph without a surface, falls back to the screen
    // surface, so this never gives the shadow-map surface.
    GraphHandleData *graph = LiveGraph(DrawSettings.targets[0]);
    IDirect3DSurface9 *surface = graph != nullptr ? GraphSurface(graph) : nullptr;
    return surface != nullptr ? surface : ScreenSurface();
}

int Flush() {
    return Graphics_D3D9_FlushVertexBuffer(0);
}

// The viewport over the draw area, when it is not empty.
void ViewportToDrawArea() {
    const IntRect &a = DrawSettings.drawArea;
    // An empty or inverted draw area leaves the viewport as it is.
    if (a.right > a.left && a.bottom > a.top) {
        Graphics_D3D9_SetViewportRect(a.left, a.top, a.right, a.bottom);
    }
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1;
    const int exponent = (h >> 10) & 0x1F;
    const uint32_t mantissa = h & 0x3FF;
    float value = 0.0f;
    // IEEE half decoding: subnormals are mantissa * 2^-24, and exponent 31 gives infinity or NaN.
    // For example, 0x3C00 has exponent 15 and mantissa 0, so 0x400 * 2^(15 - 25) = 1.0.
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa != 0 ? NAN : INFINITY;
    } else {
        value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    }
    return sign ? -value : value;
}

int Channel(float value) {
    // NaN and values at or below 0 give 0; values above 1 are clamped, and 0.5 truncates 127.5 to
    // 127.
    if (!(value > 0.0f)) {
        return 0;
    }
    return static_cast<int>(std::min(value, 1.0f) * 255.0f);
}

struct PlainVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// The device matrix from the core's float matrices.
D3DMATRIX ToDevice(const Matrix4x4F &m) {
    D3DMATRIX out;
    // The 16 floats are copied byte for byte as they lie in the core matrix.
    std::memcpy(out.m, &m, sizeof out.m);
    return out;
}

// The states the textured present sets on the device directly.
void ForgetPresentStates() {
    // Clearing the known flags makes the next cached set of each state reach the device, and the
    // nulled bindings are bound again on their next use.
    D3D9StateCache &c = D3D9Cache;
    for (int state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) {
        c.samplerKnown[0][state] = 0;
    }
    for (int state : {D3DRS_ZENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_CULLMODE}) {
        c.renderKnown[state] = 0;
    }
    for (int state : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_TEXCOORDINDEX}) {
        c.stageKnown[0][state] = 0;
    }
    c.stageKnown[1][D3DTSS_COLOROP] = 0;
    c.stageKnown[1][D3DTSS_ALPHAOP] = 0;
    c.samplerDrawMode = -1;
    c.textures[0] = nullptr;
    c.vertexShader = nullptr;
    c.vertexShaderChosen = 0;
    c.pixelShader = nullptr;
    c.pixelShaderChosen = 0;
    c.declaration = nullptr;
    c.fvf = 0;
    c.renderTargets[0] = nullptr;
    c.viewportKnown = 0;
    c.selectionDirty = 1;
    c.stateChanged = 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Life and recovery

int Graphics_D3D9_Initialize() {
    // Plain Direct3D 9 asked for before the start: no Ex object.
    if (PlatformSetup.d3d9ExOff) {
        D3D9Device.exOff = 1;
    }
    // The device comes first; when it fails, nothing else is set up and -1 is returned.
    if (Graphics_D3D9_InitializeDevice() != 0) {
        return -1;
    }
    Graphics_D3D9_ResetStateCache();
    Graphics_D3D9_ShaderConstant_Init(&D3D9Constants);
    Graphics_D3D9_ShaderConstant_SetUseMask(&D3D9Constants, 1);
    // The batch is zeroed and its write cursor points at the start of the first array.
    std::memset(static_cast<void *>(&D3D9Batch), 0, sizeof D3D9Batch);
    D3D9Batch.cursor = D3D9Batch.arrays[0][0];
    D3D9Lights = D3D9LightState{};
    D3D9Selection = D3D9SelectionInputs{};
    // These two start at -1 rather than the 0 left by value-initialisation.
    D3D9Selection.alphaTestFunction = -1;
    D3D9Selection.lastRow = -1;
    Graphics_D3D9_CreateVertexDeclarations();
    return 0;
}

int Graphics_D3D9_ApplyInitialState() {
    const int result = Graphics_D3D9_InitDeviceState();
    // The set-up wrote the device directly: every cached value is unknown again.
    const D3DMATRIX world = D3D9Cache.world, view = D3D9Cache.view, projection = D3D9Cache.projection;
    Graphics_D3D9_ResetStateCache();
    D3D9Cache.world = world;
    D3D9Cache.view = view;
    D3D9Cache.projection = projection;
    D3D9Cache.selectionDirty = 1;
    return result;
}

int Graphics_D3D9_AfterInitialize() {
    // Shader state is restored before the calibration, which draws.
    Graphics_D3D9_ReapplyShaderState();
    return Graphics_D3D9_CalibratePixelCentre();
}

namespace {
// Draws the filled test circle of radius 10 about (16, 16) and tells whether
// pixel (5, 16) stayed as it was and (26, 16) was lit.
bool CircleLandsRight() {
    // The target is taken before drawing so the erase below fills the same surface.
    IDirect3DSurface9 *target = DrawTargetSurface();
    const uint32_t white = GetScreenColor(255, 255, 255);
    const int savedMode = DrawSettings.blendMode;
    // Blend mode 0 with the draw colour rebuilt draws the circle at full strength.
    DrawSettings.blendMode = 0;
    Graphics_D3D9_UpdateDrawColor();
    // A pixel counts as lit when the circle changed it, so a screen that is
    // not black yet does not read as lit.
    const int beforeA = Graphics_D3D9_ReadPixel(5, 16) & 0xFFFFFF;
    const int beforeB = Graphics_D3D9_ReadPixel(26, 16) & 0xFFFFFF;
    Graphics_D3D9_DrawCircle(16, 16, 10, white, 1);
    const int a = Graphics_D3D9_ReadPixel(5, 16) & 0xFFFFFF;
    const int b = Graphics_D3D9_ReadPixel(26, 16) & 0xFFFFFF;
    // Erase the area in the clear colour.
    const int *c = DrawSettings.clearColour;
    const FaceRect box{5, 5, 28, 28};
    // The box covers the circle, which spans 6 to 26 on each axis about (16, 16). The fill is
    // opaque with the clear colour's RGB.
    if (target != nullptr) {
        Graphics_D3D9_EndScene();
        D3D9Device_ColorFill(target, &box,
                             0xFF000000u | static_cast<uint32_t>(c[0] & 0xFF) << 16 |
                                 static_cast<uint32_t>(c[1] & 0xFF) << 8 | static_cast<uint32_t>(c[2] & 0xFF));
    }
    DrawSettings.blendMode = savedMode;
    Graphics_D3D9_UpdateDrawColor();
    // Correct placement means the left probe at x = 5 is unchanged and the right probe at x = 26
    // changed.
    return a == beforeA && b != beforeB;
}
} // namespace

int Graphics_D3D9_CalibratePixelCentre() {
    // The x offset -0.5 is tried first, then -0.1, and 0.0 is kept when neither places the circle
    // right. The y offset stays -0.5, and the result is always 0.
    D3D9Centre = {-0.5f, -0.5f};
    if (!HasDevice()) {
        return 0;
    }
    if (CircleLandsRight()) {
        return 0;
    }
    D3D9Centre.x = -0.1f;
    if (!CircleLandsRight()) {
        D3D9Centre.x = 0.0f;
    }
    return 0;
}

int Graphics_D3D9_Terminate() {
    // The temporary textures and declarations are released before the device goes down; the shader
    // code is released last.
    Graphics_D3D9_ReleaseTempTextures();
    Graphics_D3D9_ReleaseVertexDeclarations();
    Graphics_D3D9_ResetStateCache();
    Graphics_D3D9_TerminateDevice();
    Graphics_D3D9_ReleaseShaderCode();
    return 0;
}

int Graphics_D3D9_ReleaseAll() {
    // The mask bytes stay in their buffer: the mask screen made again after
    // the rebuild shows the same mask.
    Graphics_Platform_ReleaseMaskTextures();
    Graphics_D3D9_ReleaseHandleResources();
    Graphics_D3D9_ReleaseTempTextures();
    Graphics_D3D9_ReleaseVertexDeclarations();
    // The selection's textures are nulled and the cached bindings forgotten, so nothing points at
    // the released textures.
    D3D9Selection.drawTexture = nullptr;
    D3D9Selection.blendTexture = nullptr;
    Graphics_D3D9_ForgetCachedBindings();
    // The batch count goes to 0, so vertices still queued are dropped without being drawn.
    D3D9Batch.count = 0;
    Graphics_D3D9_TerminateDevice();
    return 0;
}

int Graphics_D3D9_RebuildDevice(int changeMode, int width, int height, int colourBits, int refreshRate) {
    // The draw area and the four matrices are saved before the rebuild steps run; they are put
    // back at the end unless changeMode is 1.
    const IntRect area = DrawSettings.drawArea;
    const Matrix4x4D world = Transforms.world.d;
    const Matrix4x4D view = Transforms.view.d;
    const Matrix4x4D projection = Transforms.projection.d;
    const Matrix4x4D viewport = Transforms.viewport.d;
    Graphics_Platform_BeginDeviceRebuild(changeMode, width, height, colourBits, refreshRate);
    Graphics_D3D9_InitializeDevice();
    Graphics_D3D9_CreateVertexDeclarations();
    Graphics_D3D9_RecreateHandleResources();
    RecreateMaskScreen();
    // Every cached value goes to the new device.
    D3D9Cache.force = 1;
    Graphics_D3D9_ReapplyCachedStates();
    D3D9Cache.force = 0;
    SetRenderTargetSlot(0, DrawSettings.targets[0], DrawSettings.targetFaces[0], 0);
    Graphics_D3D9_ReapplyDeviceState();
    // The order runs: declarations and handle resources, mask screen, cached states, target 0,
    // device state, system graphs, then the restore callback, shader state and model resources.
    DeleteSystemGraphs();
    RunGraphicsRestoreCallback();
    Graphics_D3D9_ReapplyShaderState();
    CallRestoreModelDeviceResources();
    // The lights are sent again on their next upload.
    Transforms.forceLightUpload = 1;
    if (changeMode != 1) {
        SetDrawClipArea(area.left, area.top, area.right, area.bottom);
        SetWorldMatrixD(world);
        SetViewMatrixD(view);
        SetCameraProjectionMatrixD(projection);
        SetViewportMatrixD(viewport);
    }
    // Extra targets are bound again only up to the device's target count and the slot array's
    // size.
    for (int slot = 1; slot < DeviceCaps.renderTargetCount && slot < kRenderTargetSlots; ++slot) {
        SetRenderTargetSlot(slot, DrawSettings.targets[slot], DrawSettings.targetFaces[slot], 0);
    }
    Graphics_D3D9_ReapplyAllStates();
    return 0;
}

int Graphics_D3D9_CheckDeviceLost() {
    if (!HasDevice()) {
        return 0;
    }
    Graphics_D3D9_EndScene();
    // Any result other than D3D_OK rebuilds the screen; with no device, or a device that is fine,
    // 0 is returned.
    if (D3D9Device_TestCooperativeLevel() != D3D_OK) {
        return RebuildScreen();
    }
    return 0;
}

int Graphics_D3D9_ReapplyAllStates() {
    if (!HasDevice()) {
        return -1;
    }
    Graphics_D3D9_ReapplyShaderState();
    // The blend settings and cached states are written under force, so each one reaches the
    // device.
    D3D9Cache.force = 1;
    const D3D9SelectionInputs &s = D3D9Selection;
    Graphics_D3D9_SetBlendSettings(s.blendMode, s.customBlend, s.cutOut, s.alphaMatters);
    Graphics_D3D9_ReapplyCachedStates();
    D3D9Cache.force = 0;
    // Re-applied by the shader state directly: the caches take them anew.
    Graphics_D3D9_ForgetCachedBindings();
    D3D9Cache.selectionDirty = 1;
    // With the selection dirty, this chooses the draw state from scratch.
    Graphics_D3D9_SetupDrawState(0);
    return 0;
}

// ---------------------------------------------------------------------------
// Targets

int Graphics_D3D9_SetDrawTarget(int, GraphHandleData *target, GraphHandleData *previous, const void *shadowMap) {
    if (!HasDevice()) {
        return -1;
    }
    // Order: flush queued vertices, end the scene, unbind the draw texture, then resolve the
    // previous graph's multisample surface into its texture.
    Flush();
    Graphics_D3D9_EndScene();
    Graphics_D3D9_SetDrawTexture(nullptr);
    ResolveGraph(previous);
    const D3D9ShadowMapRecord *map = D3D9ShadowMapObjects(static_cast<ShadowMapData *>(const_cast<void *>(shadowMap)));
    // Surface choice runs: the shadow map's surface, then the graph's surface, then the screen.
    IDirect3DSurface9 *surface = map != nullptr ? map->surface : nullptr;
    if (surface == nullptr && target != nullptr) {
        surface = GraphSurface(target);
    }
    if (surface == nullptr) {
        surface = ScreenSurface();
    }
    // While masking is active the drawing goes into the mask screen.
    IDirect3DSurface9 *mask = Graphics_D3D9_ActiveMaskSurface();
    Graphics_D3D9_SetRenderTarget(mask != nullptr ? mask : surface, 0);
    // The depth buffer is then chosen for the new target.
    ApplyDepthBufferForTarget();
    return 0;
}

int Graphics_D3D9_SetRenderTargetGraph(int slot, int handle, int, int) {
    // Only slots 1 to 7, and only with programmable shaders; slot 0 goes through
    // Graphics_D3D9_SetDrawTarget.
    if (!HasDevice() || !DeviceCaps.programmableShaders || slot < 1 || slot > 7) {
        return -1;
    }
    Flush();
    Graphics_D3D9_EndScene();
    Graphics_D3D9_SetDrawTexture(nullptr);
    GraphHandleData *graph = LiveGraph(handle);
    // A handle that is not a live graph unbinds the slot and counts as success; a graph that
    // cannot be drawn to gives -1.
    if (graph == nullptr) {
        Graphics_D3D9_SetRenderTarget(nullptr, slot);
        return 0;
    }
    if (!graph->image->format.drawable) {
        return -1;
    }
    Graphics_D3D9_SetRenderTarget(GraphSurface(graph), slot);
    return 0;
}

int Graphics_D3D9_ApplyDepthBuffer() {
    if (!HasDevice()) {
        return -1;
    }
    GraphHandleData *g = LiveGraph(DrawSettings.targets[0]);
    GraphHandleData *z = LiveGraph(DrawSettings.depthTarget);
    D3D9GraphTexture *zt = FirstTile(z);
    IDirect3DSurface9 *choice = nullptr;
    const DxHandleValue target = DrawSettings.targets[0];
    // A shadow-map target always uses the map's depth surface, and an active mask screen always
    // uses the device's depth buffer.
    if (target > 0 && HandleTypeOf(target) == kHandleTypeShadowMap) {
        const D3D9ShadowMapRecord *map = D3D9ShadowMapObjects(GetShadowMapData(target));
        choice = map != nullptr ? map->depth : nullptr;
    } else if (Graphics_D3D9_ActiveMaskSurface() != nullptr) {
        choice = D3D9Device.depthBuffer;
    } else if (g != nullptr) {
        D3D9GraphTexture *gt = FirstTile(g);
        // For a graph target, a separate depth graph at least as large wins, then the graph's own
        // depth, then the device's buffer if it covers the graph, else none. For example, a
        // 512x512 graph with a 256x256 depth graph and no own depth uses the device's buffer only
        // if that is at least 512x512.
        if (zt != nullptr && zt->depth != nullptr && z->width >= g->width && z->height >= g->height) {
            choice = zt->depth;
        } else if (gt != nullptr && gt->depth != nullptr) {
            choice = gt->depth;
        } else if (g->width <= static_cast<int>(D3D9Device.depthWidth) &&
                   g->height <= static_cast<int>(D3D9Device.depthHeight)) {
            choice = D3D9Device.depthBuffer;
        }
    } else if (zt != nullptr && zt->depth != nullptr && z->width >= DrawSettings.targetWidth &&
               z->height >= DrawSettings.targetHeight) {
        choice = zt->depth;
    } else {
        choice = D3D9Device.depthBuffer;
    }
    D3D9Device_SetDepthStencilSurface(choice);
    return 0;
}

int Graphics_D3D9_ClearDrawTarget(const IntRect *rect) {
    if (!HasDevice()) {
        return 0;
    }
    const DxHandleValue handle = DrawSettings.targets[0];
    // A graph or shadow map still being loaded is waited for before its surface is cleared.
    if (handle > 0 && (HandleTypeOf(handle) == kHandleTypeGraph || HandleTypeOf(handle) == kHandleTypeShadowMap)) {
        WaitHandleAsyncLoad(handle);
    }
    IDirect3DSurface9 *target = Graphics_D3D9_DrawTargetSurface();
    Flush();
    Graphics_D3D9_EndScene();
    // The mask screen holds render target 0 while masking is active; the
    // clear is for the target itself.
    IDirect3DSurface9 *mask = Graphics_D3D9_ActiveMaskSurface();
    // The real target is bound for the clear and the mask screen is put back after it.
    if (mask != nullptr && target != nullptr) {
        Graphics_D3D9_SetRenderTarget(target, 0);
    }
    // Direct3D 9 clears are limited to the viewport, so the viewport is set over the whole target
    // first.
    const D3DVIEWPORT9 whole{
        0,    0,   static_cast<uint32_t>(DrawSettings.targetWidth), static_cast<uint32_t>(DrawSettings.targetHeight),
        0.0f, 1.0f};
    Graphics_D3D9_SetViewport(whole);
    const int *c = DrawSettings.clearColour;
    // clearColour holds red, green, blue and alpha at indices 0 to 3, packed here as ARGB.
    const uint32_t colour = static_cast<uint32_t>(c[3] & 0xFF) << 24 | static_cast<uint32_t>(c[0] & 0xFF) << 16 |
                            static_cast<uint32_t>(c[1] & 0xFF) << 8 | static_cast<uint32_t>(c[2] & 0xFF);
    FaceRect area{};
    if (rect != nullptr) {
        area = {rect->left, rect->top, rect->right, rect->bottom};
    }
    D3D9Device_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &area : nullptr, D3DCLEAR_TARGET, colour, 1.0f);
    // Depth is cleared to 1.0 only when the device has a depth buffer.
    if (D3D9Device.depthBuffer != nullptr) {
        D3D9Device_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &area : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f);
    }
    if (mask != nullptr && target != nullptr) {
        Graphics_D3D9_SetRenderTarget(mask, 0);
    }
    // Afterwards the viewport returns to the draw area.
    ViewportToDrawArea();
    return 0;
}

IDirect3DSurface9 *Graphics_D3D9_DrawTargetSurface() {
    const DxHandleValue handle = DrawSettings.targets[0];
    // Unlike DrawTargetSurface, a shadow-map target gives the map's surface, or null.
    if (handle > 0 && HandleTypeOf(handle) == kHandleTypeShadowMap) {
        const D3D9ShadowMapRecord *map = D3D9ShadowMapObjects(GetShadowMapData(handle));
        return map != nullptr ? map->surface : nullptr;
    }
    return DrawTargetSurface();
}

int Graphics_D3D9_ApplyProjectionMatrix() {
    if (!HasDevice()) {
        return -1;
    }
    // A 2D projection is only the inverse of the 2D viewport matrix.
    if (DrawSettings.projection2D) {
        return Graphics_D3D9_SetProjectionMatrix(ToDevice(Transforms.viewport2DInverse.f));
    }
    Matrix4x4F a;
    Matrix4x4F b;
    // The order is projection, viewport, the half-pixel shift, then the inverse 2D viewport. The
    // shift sits after the viewport, so it moves by half a screen pixel.
    MultiplyMatrixF(&a, Transforms.projection.f, Transforms.viewport.f);
    // The device puts pixel centres on whole coordinates: half a pixel left
    // and up keeps 3D geometry on the same pixels as on Direct3D 11.
    Matrix4x4F half;
    CreateIdentityMatrixF(&half);
    half.m[3][0] = -0.5f;
    half.m[3][1] = -0.5f;
    MultiplyMatrixF(&b, a, half);
    MultiplyMatrixF(&a, b, Transforms.viewport2DInverse.f);
    return Graphics_D3D9_SetProjectionMatrix(ToDevice(a));
}

int Graphics_D3D9_ApplyDrawArea() {
    const IntRect &a = DrawSettings.drawArea;
    // Returns -1 when either side of the draw area has zero length; otherwise viewport, scissor
    // and projection all follow the area.
    if (!HasDevice() || a.right == a.left || a.bottom == a.top) {
        return -1;
    }
    Graphics_D3D9_SetViewportRect(a.left, a.top, a.right, a.bottom);
    Graphics_D3D9_SetScissorRect({a.left, a.top, a.right, a.bottom});
    Graphics_D3D9_ApplyProjectionMatrix();
    Transforms.projectionApplied = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Read-back and present

int Graphics_D3D9_ReadPixel(int x, int y) {
    if (!HasDevice()) {
        return -1;
    }
    // Batched vertices are drawn and the scene ended first, so the read sees them.
    Flush();
    Graphics_D3D9_EndScene();
    return Graphics_D3D9_ReadSurfacePixel(DrawTargetSurface(), x, y);
}

int Graphics_D3D9_ReadSurfacePixel(IDirect3DSurface9 *surface, int x, int y) {
    if (surface == nullptr) {
        return -1;
    }
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    // Coordinates outside the surface give -1 before any lock.
    if (x < 0 || y < 0 || x >= static_cast<int>(desc.Width) || y >= static_cast<int>(desc.Height)) {
        return -1;
    }
    const FaceRect rect{x, y, x + 1, y + 1};
    D3DLOCKED_RECT locked{};
    if (D3D9Surface_LockRect(surface, &locked, &rect, D3DLOCK_READONLY) != D3D_OK) {
        return -1;
    }
    int red = 0, green = 0, blue = 0;
    const uint8_t *p = static_cast<const uint8_t *>(locked.pBits);
    auto half = [&](int i) {
        uint16_t h;
        std::memcpy(&h, p + 2 * i, 2);
        return HalfToFloat(h);
    };
    auto single = [&](int i) {
        float f;
        std::memcpy(&f, p + 4 * i, 4);
        return f;
    };
    // The result is always 0xFFRRGGBB. Float formats turn missing channels into 255, so an R16F
    // texel of 0x3C00 reads as 0xFFFFFFFF.
    switch (desc.Format) {
    case D3DFMT_R16F:
        red = Channel(half(0)), green = 255, blue = 255;
        break;
    case D3DFMT_G16R16F:
        red = Channel(half(0)), green = Channel(half(1)), blue = 255;
        break;
    case D3DFMT_A16B16G16R16F:
        red = Channel(half(0)), green = Channel(half(1)), blue = Channel(half(2));
        break;
    case D3DFMT_R32F:
        red = Channel(single(0)), green = 255, blue = 255;
        break;
    case D3DFMT_G32R32F:
        red = Channel(single(0)), green = Channel(single(1)), blue = 255;
        break;
    case D3DFMT_A32B32G32R32F:
        red = Channel(single(0)), green = Channel(single(1)), blue = Channel(single(2));
        break;
    default: {
        const ColorFormat *format = Graphics_D3D9_GetD3DFormatColorFormat(desc.Format);
        // Other formats are unpacked only at 2 or 4 bytes per texel; any other size or an unknown
        // format reads as black, 0xFF000000.
        if (format != nullptr && (format->bytesPerPixel == 2 || format->bytesPerPixel == 4)) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, p, static_cast<size_t>(format->bytesPerPixel));
            int alpha = 0;
            ColorFormatUnpack(format, pixel, &red, &green, &blue, &alpha);
        }
        break;
    }
    }
    D3D9Surface_UnlockRect(surface);
    return static_cast<int>(0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
                            static_cast<uint32_t>(blue));
}

int Graphics_D3D9_LockDrawScreen(const IntRect *rect, BaseImage *image, GraphHandleData *graph, int, int, int) {
    // Only one lock may be open at a time; a second one returns -1 until
    // Graphics_D3D9_UnlockDrawScreen runs.
    if (!HasDevice() || image == nullptr || gLock.surface != nullptr || gLock.tempIndex >= 0) {
        return -1;
    }
    Flush();
    Graphics_D3D9_EndScene();
    IDirect3DSurface9 *source = graph != nullptr ? GraphSurface(graph) : ScreenSurface();
    if (source == nullptr) {
        return -1;
    }
    D3DSURFACE_DESC desc{};
    source->GetDesc(&desc);
    const FaceRect area = rect != nullptr
                              ? FaceRect{rect->left, rect->top, rect->right, rect->bottom}
                              : FaceRect{0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
    // The rectangle must lie inside the surface and have positive size: on a 640x480 surface,
    // right 641 or left equal to right gives -1.
    if (area.left < 0 || area.top < 0 || area.right > static_cast<int>(desc.Width) ||
        area.bottom > static_cast<int>(desc.Height) || area.left >= area.right || area.top >= area.bottom) {
        return -1;
    }
    const ColorFormat *format = Graphics_D3D9_GetD3DFormatColorFormat(desc.Format);
    if (format == nullptr) {
        return -1;
    }
    const int w = area.right - area.left;
    const int h = area.bottom - area.top;
    D3DLOCKED_RECT locked{};
    // The screen is locked directly when its back buffer allows locking; otherwise the area is
    // stretched into a new render target of its size, read back into a pooled system-memory
    // surface, and that surface is locked.
    if (graph == nullptr && D3D9Device.backBufferLock) {
        if (D3D9Surface_LockRect(source, &locked, &area, D3DLOCK_READONLY) != D3D_OK) {
            return -1;
        }
        gLock.surface = source;
    } else {
        IDirect3DSurface9 *target = nullptr;
        if (D3D9Device_CreateRenderTarget(static_cast<uint32_t>(w), static_cast<uint32_t>(h), desc.Format,
                                          D3DMULTISAMPLE_NONE, 0, 0, &target) != D3D_OK) {
            WriteLogUtf8("バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
            return -1;
        }
        const int index = Graphics_D3D9_GetTempSurface(w, h, desc.Format, 0);
        if (index < 0) {
            WriteLogUtf8("バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
            D3D_ReleaseObject(target);
            return -1;
        }
        IDirect3DSurface9 *temp = D3D9Temp.surfaces[index].surface;
        const FaceRect whole{0, 0, w, h};
        if (D3D9Device_StretchRect(source, &area, target, &whole, D3DTEXF_NONE) != D3D_OK ||
            D3D9Device_GetRenderTargetData(target, temp) != D3D_OK ||
            D3D9Surface_LockRect(temp, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
            D3D_ReleaseObject(target);
            Graphics_D3D9_ReleaseTempSurface(index, 0);
            return -1;
        }
        // The render target is released right after the copy; the pooled surface stays locked
        // until the unlock.
        D3D_ReleaseObject(target);
        gLock.tempIndex = index;
    }
    *image = BaseImage{};
    // The image points into the locked memory, which stays valid only until
    // Graphics_D3D9_UnlockDrawScreen.
    image->format = *format;
    image->width = w;
    image->height = h;
    image->pitch = locked.Pitch;
    image->pixels = static_cast<uint8_t *>(locked.pBits);
    return 0;
}

int Graphics_D3D9_UnlockDrawScreen() {
    // Either kind of lock is closed here; with no lock open nothing happens, and 0 is returned.
    if (gLock.surface != nullptr) {
        D3D9Surface_UnlockRect(gLock.surface);
        gLock.surface = nullptr;
    }
    if (gLock.tempIndex >= 0) {
        if (D3D9Temp.surfaces[gLock.tempIndex].surface != nullptr) {
            D3D9Surface_UnlockRect(D3D9Temp.surfaces[gLock.tempIndex].surface);
        }
        Graphics_D3D9_ReleaseTempSurface(gLock.tempIndex, 0);
        gLock.tempIndex = -1;
    }
    return 0;
}

int Graphics_D3D9_ScreenFlip() {
    Flush();
    // With window mode 0 the test reduces to a full-screen kind other than 0 or 2 and no sub back
    // buffer yet.
    if ((MainWindow.settings.windowMode != 0 || GraphicsScreen.fullScreenKind != 2) &&
        D3D9Device.subBackBuffer == nullptr && GraphicsScreen.fullScreenKind != 0 &&
        MainWindow.settings.windowMode == 0) {
        Graphics_D3D9_CreateSubBackBuffer();
    }
    Graphics_D3D9_EndScene();
    // Whether the present goes through a texture is read before presenting, since the states it
    // changes must be forgotten after.
    const bool throughTexture = D3D9Device.subBackBufferTexture != nullptr;
    const int result = D3D9_PresentScreen();
    if (throughTexture) {
        // Drawing the sub back buffer changed states behind the caches.
        ForgetPresentStates();
    }
    if (HasDevice()) {
        // After presenting, target 0 and the draw-area viewport are bound again and a new scene
        // begins.
        Graphics_D3D9_SetRenderTarget(DrawTargetSurface(), 0);
        const IntRect &a = DrawSettings.drawArea;
        if (a.right > a.left && a.bottom > a.top) {
            Graphics_D3D9_SetViewportRect(a.left, a.top, a.right, a.bottom);
        }
        Graphics_D3D9_BeginScene();
    }
    return result;
}

int Graphics_D3D9_UpdateDrawColor() {
    // Alpha comes from the blend parameter only when a blend mode is set; for example, blendParam
    // 128 and bright 0xFFFFFF give 0x80FFFFFF.
    const uint32_t alpha = DrawSettings.blendMode != 0 ? static_cast<uint32_t>(DrawSettings.blendParam) & 0xFF : 255;
    gDrawColour = alpha << 24 | (DrawSettings.bright & 0xFFFFFF);
    return 0;
}

uint32_t Graphics_D3D9_DrawColour() {
    return gDrawColour;
}

int Graphics_D3D9_UpdateTargetIsTextureFlag() {
    int flag = 0;
    bool slotsFree = true;
    for (int slot = 1; slot < kRenderTargetSlots; ++slot) {
        slotsFree = slotsFree && D3D9Cache.renderTargets[slot] == nullptr;
    }
    GraphHandleData *graph = LiveGraph(DrawSettings.targets[0]);
    // The flag is 1 only when slots 1 and up are free and target 0 is a live texture graph with an
    // alpha channel.
    if (slotsFree && graph != nullptr && graph->image->format.texture && graph->image->format.alphaChannel) {
        flag = 1;
    }
    // The state is marked dirty only when the flag actually changes.
    if (flag != DrawSettings.targetAlpha) {
        DrawSettings.targetAlpha = flag;
        DrawSettings.stateChanged = 1;
        D3D9Cache.stateChanged = 1;
        D3D9Cache.selectionDirty = 1;
    }
    return 0;
}

int Graphics_D3D9_GetShaderModel() {
    // Versions are compared on their low 16 bits as major and minor. For example, vertex 0x300
    // with pixel 0x200 gives 200, and vertex below 0x200 with pixel 0x200 also gives 200.
    if (HasDevice() && !DeviceCaps.programmableShaders) {
        return 0;
    }
    const uint32_t vs = D3D9Device.caps.VertexShaderVersion & 0xFFFF;
    const uint32_t ps = D3D9Device.caps.PixelShaderVersion & 0xFFFF;
    if (vs < 0x200) {
        return ps < 0x200 ? 0 : 200;
    }
    if (vs >= 0x300) {
        return ps >= 0x300 ? 300 : 200;
    }
    return 200;
}

// ---------------------------------------------------------------------------
// Draws

int Graphics_D3D9_DrawImage(int x, int y, float xF, float yF, GraphHandleData *graph, GraphHandleData *blendGraph,
                            int transparent, int wholePixel) {
    // Both image draws pass through the shared hardware image path with this back end's draw
    // table.
    return HardwareImage_AtPoint(D3D9ImageDraw, x, y, xF, yF, graph, blendGraph, transparent, wholePixel);
}

int Graphics_D3D9_DrawImageStretched(int x1, int y1, int x2, int y2, float x1F, float y1F, float x2F, float y2F,
                                     GraphHandleData *graph, GraphHandleData *blendGraph, int flags, int wholePixel) {
    return HardwareImage_Stretched(D3D9ImageDraw, x1, y1, x2, y2, x1F, y1F, x2F, y2F, graph, blendGraph, flags,
                                   wholePixel);
}

// ---------------------------------------------------------------------------
// Colours, blend graphs, fog and shader handles

int Graphics_D3D9_SetSecondColor(int red, int green, int blue) {
    if (!HasDevice()) {
        return -1;
    }
    // While the cache is forced, nothing is flushed, since that only happens while states are
    // being written again.
    if (D3D9Cache.force == 0) {
        Flush();
        CallFlushPendingModelDraw();
    }
    // Pixel register 22 gets (0, r, g, b) scaled to 0..1; for example, 255, 128, 0 gives (0, 1,
    // 0.502, 0).
    const float value[4] = {0.0f, static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                            static_cast<float>(blue) / 255.0f};
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 0, 22, value, 1, 1);
    return 0;
}

int Graphics_D3D9_SetBlendGraph(GraphHandleData *blendGraph, int kind, int parameter, int range) {
    if (!HasDevice()) {
        return -1;
    }
    D3D9GraphTexture *t = FirstTile(blendGraph);
    // A graph without a texture clears the blend graph setting and the blend texture.
    if (t == nullptr || t->texture == nullptr) {
        DrawSettings.blendGraph = -1;
        return Graphics_D3D9_SetBlendTexture(nullptr, -1, -1);
    }
    const GraphTile &tile = blendGraph->image->tiles[0];
    // The blend texture goes in with its tile's texture size, and then the mode is set.
    Graphics_D3D9_SetBlendTexture(t->texture, tile.textureWidth, tile.textureHeight);
    return Graphics_D3D9_SetBlendGraphMode(kind, parameter, range);
}

int Graphics_D3D9_SetFogStartEnd(float start, float end) {
    if (!HasDevice()) {
        return -1;
    }
    Flush();
    // Fog start and end are sent as the bit patterns of their floats, and the cache compares those
    // bits.
    uint32_t bits[2];
    std::memcpy(&bits[0], &start, 4);
    std::memcpy(&bits[1], &end, 4);
    const int states[2] = {D3DRS_FOGSTART, D3DRS_FOGEND};
    for (int i = 0; i < 2; ++i) {
        if (D3D9Cache.force || !D3D9Cache.renderKnown[states[i]] || D3D9Cache.renderStates[states[i]] != bits[i]) {
            D3D9Device_SetRenderState(states[i], bits[i]);
            D3D9Cache.renderStates[states[i]] = bits[i];
            D3D9Cache.renderKnown[states[i]] = 1;
        }
    }
    // The register holds the linear fog factor as end / range - depth / range. For example, start
    // 100 and end 300 give (1.5, -0.005); a zero range gives 0 for both.
    const float range = end - start;
    const float value[4] = {range != 0.0f ? end / range : 0.0f, range != 0.0f ? -1.0f / range : 0.0f, 0.0f, 2.7182817f};
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexFloat, 0, 10, value, 1, 1);
    return 0;
}

int Graphics_D3D9_SetFogMode() {
    if (!HasDevice()) {
        return -1;
    }
    // Linear fog, the only mode passed.
    D3D9Cache.renderStates[D3DRS_FOGVERTEXMODE] = 3;
    D3D9Cache.renderKnown[D3DRS_FOGVERTEXMODE] = 1;
    D3D9Device_SetRenderState(D3DRS_FOGVERTEXMODE, 3);
    const int32_t flags[4] = {1, 0, 0, 1};
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9VertexBool, 0, 0, flags, 4, 1);
    // The lighting shader index is updated after the fog flags change.
    Graphics_D3D9_UpdateLightingShaderIndex();
    return 0;
}

int Graphics_D3D9_SetFogColor() {
    if (!HasDevice()) {
        return -1;
    }
    // White, the only colour passed.
    D3D9Cache.renderStates[D3DRS_FOGCOLOR] = 0xFFFFFF;
    D3D9Cache.renderKnown[D3DRS_FOGCOLOR] = 1;
    D3D9Device_SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFF);
    const float value[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Graphics_D3D9_ShaderConstant_Set(&D3D9Constants, kD3D9PixelFloat, 0, 8, value, 1, 1);
    return 0;
}

int Graphics_D3D9_CreateShaderHandle(DxHandleValue handle, int kind, const void *code, int size) {
    auto *shader = reinterpret_cast<ShaderHandleData *>(CheckHandleNoWait(kHandleTypeShader, handle));
    if (shader == nullptr || !HasDevice() || code == nullptr || size <= 0) {
        return -1;
    }
    // The handle keeps a copy of the code (its constant table points into it).
    if (shader->code != code) {
        void *copy = DXALLOC(static_cast<size_t>(size));
        if (copy == nullptr) {
            WriteLogUtf8("メモリの確保に失敗しました");
            return -1;
        }
        std::memcpy(copy, code, static_cast<size_t>(size));
        if (shader->code != nullptr) {
            DXFREE(shader->code);
        }
        shader->code = copy;
        shader->codeSize = size;
    }
    shader->kind = kind;
    // A loader thread filling the handle has the device calls run on the main thread.
    const int async =
        !IsMainThread() && std::atomic_ref<int>(shader->header.asyncLoadCount).load(std::memory_order_acquire) > 0;
    return Graphics_D3D9_MakeShaderObject(shader, async ? 1 : 0);
}

int Graphics_D3D9_ReleaseShaderHandle(void *backend) {
    GpuObject **record = HeldShaderObject<GpuObject>(backend);
    // A handle without a shader object returns 0 with nothing done.
    if (record == nullptr) {
        return 0;
    }
    // Queued draws go out first, and a shader still bound is unbound before it is released.
    Flush();
    if (static_cast<void *>(D3D9Cache.vertexShader) == static_cast<void *>(*record)) {
        Graphics_D3D9_ResetVertexShader(0);
    }
    if (static_cast<void *>(D3D9Cache.pixelShader) == static_cast<void *>(*record)) {
        Graphics_D3D9_ResetPixelShader(0);
    }
    D3D_ReleaseObject(*record);
    return 0;
}
