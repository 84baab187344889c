/*
 * Connects the graphics core to the Direct3D 11 call layer. The code resolves graph handles to
 * tile textures and views, chooses the render and depth targets, and reads pixels back through a
 * staging texture. It presents the screen through an optional sub back buffer and fills the
 * GraphicsBackend table that the core dispatches through. Most entry points flush the pending
 * vertex batch first, so queued draws land with the old targets and state. Multisampled graphs are
 * resolved into their plain textures when they stop being drawn into or are read. A lock keeps its
 * staging texture in the device record until the matching unlock.
 */
#include "rezov/d3d11/back_end.h"

#include <algorithm>
#include <cstring>

#include "platform/gpu/d3d11_face.h"
#include "platform/gpu/software_gl_probe.h"
#include "platform/sdl_window.h"
#include "platform/window_messages.h"
#include "rezov/base/base_math.h"
#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/filters.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d11/handle_resources.h"
#include "rezov/d3d11/image_draw.h"
#include "rezov/d3d11/mask_device.h"
#include "rezov/d3d11/shape_draw.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/display_present.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/hardware_image_draw.h"
#include "rezov/graphics/hardware_shape_draw.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/graphics/vblank.h"
#include "rezov/image/base_image.h"
#include "rezov/window/layer_services.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

namespace {

// R is a short name for the shared device record; every use below reads or writes that one object.
D3D11DeviceRecord &R = D3D11Device;

// Both the device and the immediate context must exist; many entries give -1 when they do not.
bool HasDevice() {
    return D3DObjects.device != nullptr && D3DObjects.immediateContext != nullptr;
}

// Submits queued vertices under the current state; called before any change that would otherwise
// apply to them.
int Flush() {
    return Graphics_Platform_FlushVertexBatch(0);
}

// The draw target's ShadowMap when the handle is a live one.
ShadowMapData *LiveShadowMap(DxHandleValue handle) {
    // A handle of 0 or below, or one of another type, gives null, so callers fall back to graph or
    // screen targets.
    return handle > 0 && HandleTypeOf(handle) == kHandleTypeShadowMap ? GetShadowMapData(handle) : nullptr;
}

// Only texture graphs with at least one tile qualify; everything that needs a single view uses
// tile 0.
D3D11GraphTexture *FirstTile(GraphHandleData *graph) {
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.texture || graph->image->tileCount < 1) {
        return nullptr;
    }
    return D3D11TileTexture(graph->image->tiles[0]);
}

ID3D11RenderTargetView *TargetViewOf(D3D11GraphTexture *t, const GraphOriginal *image, int face, int mip) {
    // Views are laid out face-major: index = face × mips + mip. With 4 mips, face 2 at mip 1 is
    // index 9. A graph with 0 mip levels counts as 1, and any index outside the view count gives
    // null.
    const int mips = std::max(image->mipLevels, 1);
    const int index = face * mips + mip;
    return t != nullptr && index >= 0 && index < t->targetViewCount ? t->targetViews[index] : nullptr;
}

// The graph bound to each render-target slot, resolved when the slot moves on.
struct SlotGraph {
    DxHandleValue handle;
    int face;
};
// One entry per render-target slot; handle 0 means nothing waits to be resolved.
SlotGraph SlotGraphs[kRenderTargetSlots];

// Resolves a multisampled graph's samples into its plain textures (every
// tile, the given face), so that reading or sampling it sees what was drawn.
void ResolveGraph(GraphHandleData *graph, int face) {
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.texture) {
        return;
    }
    const int code = graph->image->formatCode;
    // A format code outside the table passes format 0 to the resolve.
    const int format = code >= 0 && code < kD3D11ColourFormatKinds ? R.formats.texture[code] : 0;
    // A negative face is taken as 0, and the face number is used as the subresource index on both
    // the plain and the multisampled texture.
    const auto sub = static_cast<uint32_t>(std::max(face, 0));
    for (int i = 0; i < graph->image->tileCount; ++i) {
        D3D11GraphTexture *t = D3D11TileTexture(graph->image->tiles[i]);
        // Tiles without a multisampled twin need no resolve.
        if (t != nullptr && t->multisample != nullptr && t->texture != nullptr) {
            D3D11DeviceContext_ResolveSubresource(t->texture, sub, t->multisample, sub, format);
        }
    }
}

// The screen's texture: the sub back buffer (resolved when multisampled) or the swap chain's buffer.
ID3D11Texture2D *ScreenTexture(ID3D11ShaderResourceView **view) {
    // When the sub back buffer exists it is the screen; it is resolved first, so the returned
    // texture holds the latest drawing.
    if (R.subTexture != nullptr) {
        if (R.subMultisample != nullptr) {
            D3D11DeviceContext_ResolveSubresource(R.subTexture, 0, R.subMultisample, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
        }
        if (view != nullptr) {
            *view = R.subResource;
        }
        return R.subTexture;
    }
    // Without a sub back buffer, the screen is the current output target's back buffer.
    D3D11OutputTarget &t = R.targets[R.currentTarget];
    if (view != nullptr) {
        *view = t.backBufferResource;
    }
    return t.backBuffer;
}

// Maps a rectangle of a texture's level for reading into image; the staging
// texture stays in the device record until the unlock.
int MapTextureForRead(ID3D11Texture2D *texture, int slice, int mip, const IntRect *rect, BaseImage *image) {
    // Flushes first, so pending draws are in the texture before it is copied.
    Flush();
    if (texture == nullptr) {
        return -1;
    }
    D3D11_TEXTURE2D_DESC desc;
    D3D11Texture2D_GetDesc(texture, &desc);
    const ColorFormat *format = Graphics_D3D11_GetDXGIFormatColorFormat(desc.Format);
    if (format == nullptr) {
        return -1;
    }
    int width = 0;
    int height = 0;
    GetMipLevelSize(static_cast<int>(desc.Width), static_cast<int>(desc.Height), mip, &width, &height);
    IntRect area = rect != nullptr ? *rect : IntRect{0, 0, width, height};
    // The rectangle is checked against the level's size from GetMipLevelSize. Right and bottom are
    // exclusive, and an empty rectangle is refused.
    if (area.left < 0 || area.top < 0 || area.right > width || area.bottom > height || area.left >= area.right ||
        area.top >= area.bottom) {
        return -1;
    }
    // A staging texture left by an earlier lock is released before a new one takes its place.
    D3D11_ReleaseTexture2D(R.lockStaging);
    ID3D11Texture2D *source = texture;
    ID3D11Texture2D *intermediate = nullptr;
    // The staging copy needs a single-sample, single-level, single-slice source. Such textures
    // first have the wanted level resolved into an intermediate of that level's size. The
    // subresource is mip + slice × MipLevels, so slice 1, mip 2 of a 4-level array is 6.
    if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) {
        D3D11_TEXTURE2D_DESC level = desc;
        level.Width = static_cast<uint32_t>(width);
        level.Height = static_cast<uint32_t>(height);
        level.MipLevels = 1;
        level.ArraySize = 1;
        level.MiscFlags = 0;
        level.SampleDesc = {1, 0};
        level.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        if (D3D11Device_CreateTexture2D(&level, nullptr, &intermediate) != S_OK) {
            WriteLogUtf8("ダウンサンプリング用テクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11DeviceContext_ResolveSubresource(intermediate, 0, texture,
                                              static_cast<uint32_t>(mip + slice * static_cast<int>(desc.MipLevels)),
                                              desc.Format);
        source = intermediate;
    }
    D3D11_TEXTURE2D_DESC staging = desc;
    staging.Width = static_cast<uint32_t>(width);
    staging.Height = static_cast<uint32_t>(height);
    staging.MipLevels = 1;
    staging.ArraySize = 1;
    staging.MiscFlags = 0;
    staging.SampleDesc = {1, 0};
    staging.BindFlags = 0;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    if (D3D11Device_CreateTexture2D(&staging, nullptr, &R.lockStaging) != S_OK) {
        WriteLogUtf8("描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
        D3D11_ReleaseTexture2D(intermediate);
        return -1;
    }
    // The whole level is copied; the rectangle only offsets the mapped pointer below.
    D3D11DeviceContext_CopyResource(R.lockStaging, source);
    D3D11_ReleaseTexture2D(intermediate);
    D3D11_MAPPED_SUBRESOURCE mapped;
    // On success the staging texture stays mapped and held in R.lockStaging until
    // Graphics_D3D11_UnlockDrawScreen.
    if (D3D11DeviceContext_Map(R.lockStaging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
        WriteLogUtf8("描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
        D3D11_ReleaseTexture2D(R.lockStaging);
        return -1;
    }
    *image = BaseImage{};
    image->format = *format;
    image->width = area.right - area.left;
    image->height = area.bottom - area.top;
    // pitch stays the full mapped row pitch, so stepping rows inside the rectangle skips the
    // columns outside it.
    image->pitch = static_cast<int32_t>(mapped.RowPitch);
    // Points at the rectangle's first pixel. With area left 3, top 2, a pitch of 1024 and 4 bytes
    // per pixel, the offset is 2 × 1024 + 3 × 4 = 2060.
    image->pixels = static_cast<uint8_t *>(mapped.pData) + static_cast<size_t>(area.top) * mapped.RowPitch +
                    static_cast<size_t>(area.left) * format->bytesPerPixel;
    return 0;
}

void Multiply(Matrix4x4F *out, const Matrix4x4F &a, const Matrix4x4F &b) {
    MultiplyMatrixF(out, a, b);
}

int BackEndFlush(int async) {
    return Graphics_D3D11_FlushVertexBuffer(-1, async);
}

int BackEndSetDrawMode(int mode) {
    return Graphics_D3D11_SetSamplerDrawMode(mode);
}

int BackEndSetSecondColour(int red, int green, int blue) {
    if (!HasDevice()) {
        return -1;
    }
    Flush();
    // The second colour lives in the four floats at byte 16 of the pixel constants. Each channel
    // becomes channel / 255, so 128 gives about 0.502; alpha is 0, and dirty marks the block for
    // upload.
    float *slot = reinterpret_cast<float *>(D3D11State.pixelConstants.bytes + 16);
    slot[0] = static_cast<float>(red) / 255.0f;
    slot[1] = static_cast<float>(green) / 255.0f;
    slot[2] = static_cast<float>(blue) / 255.0f;
    slot[3] = 0.0f;
    D3D11State.pixelConstants.dirty = 1;
    return 0;
}

int BackEndSetBlendGraph(GraphHandleData *blendGraph, int kind, int value0, int value1) {
    D3D11GraphTexture *t = FirstTile(blendGraph);
    // A graph without a usable view clears the blend texture and records the core's blend graph as
    // none (-1); the blend mode is then left unchanged.
    if (t == nullptr || t->view == nullptr) {
        DrawSettings.blendGraph = -1;
        return Graphics_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
    }
    const GraphTile &tile = blendGraph->image->tiles[0];
    Graphics_D3D11_SetBlendTexture(t->view, t->texture, tile.textureWidth, tile.textureHeight);
    return Graphics_D3D11_SetBlendGraphMode(kind, value0, value1);
}

int BackEndApplyWorld(const Matrix4x4F &matrix) {
    return Graphics_D3D11_SetWorldMatrix(matrix);
}

int BackEndApplyView(const Matrix4x4F &matrix) {
    return Graphics_D3D11_SetViewMatrix(matrix);
}

int BackEndAddressMode(int modeU, int modeV, int sampler) {
    // Both axes use the same sampler index; only the V call's result is returned.
    Graphics_D3D11_SetSamplerAddressU(modeU, sampler);
    return Graphics_D3D11_SetSamplerAddressV(modeV, sampler);
}

int BackEndTextureTransform(int enable, const Matrix4x4F &matrix, int) {
    return Graphics_D3D11_SetTextureTransformMatrix(enable, matrix);
}

int BackEndFogEnable(int flag) {
    return Graphics_D3D11_SetFogEnableState(flag);
}

int BackEndFogMode(int mode) {
    return Graphics_D3D11_SetFogModeState(mode);
}

int BackEndFogColour(uint32_t colour) {
    return Graphics_D3D11_SetFogColorState(colour);
}

int BackEndFogStartEnd(float start, float end) {
    return Graphics_D3D11_SetFogRangeState(start, end);
}

int BackEndLightingEnable(int flag) {
    return Graphics_D3D11_SetLightingEnable(flag);
}

int BackEndSetLight(int index, const LightRecord *light) {
    if (light == nullptr) {
        return -1;
    }
    D3D11Light l{};
    l.type = light->kind;
    std::memcpy(l.diffuse, light->diffuse, sizeof l.diffuse);
    std::memcpy(l.specular, light->specular, sizeof l.specular);
    std::memcpy(l.ambient, light->ambient, sizeof l.ambient);
    std::memcpy(l.position, light->position, sizeof l.position);
    std::memcpy(l.direction, light->direction, sizeof l.direction);
    l.range = light->range;
    l.falloff = light->falloff;
    l.attenuation0 = light->attenuation[0];
    l.attenuation1 = light->attenuation[1];
    l.attenuation2 = light->attenuation[2];
    l.theta = light->theta;
    l.phi = light->phi;
    return Graphics_D3D11_SetLight(index, l);
}

int BackEndEnableLight(int index, int flag) {
    return Graphics_D3D11_EnableLight(index, flag);
}

int BackEndSetMaxAnisotropy(int maximum) {
    return Graphics_D3D11_SetMaxAnisotropy(maximum, -1);
}

int BackEndSetVertexBufferData(void *buffer, int first, const void *data, int count) {
    return Graphics_D3D11_SetBufferData(buffer, first, data, count);
}

int BackEndReapplyFogEnable() {
    // Fog enable is pushed again only when the cached state differs from the transform settings.
    if (D3D11State.fogEnable != Transforms.fogEnable) {
        return Graphics_D3D11_SetFogEnableState(Transforms.fogEnable);
    }
    return 0;
}

int BackEndReleaseConstantBuffer(void *buffer) {
    // A null buffer does nothing and returns 0.
    return buffer != nullptr ? Graphics_D3D11_DeleteConstantBuffer(static_cast<D3D11ConstantBuffer *>(buffer)) : 0;
}

int BackEndReleaseShadowMap(void *map) {
    return Graphics_D3D11_ReleaseShadowMap(map);
}

int BackEndCreateGraphTexture(GraphOriginal *image, int async) {
    return Graphics_D3D11_CreateTexture(image, async);
}

int BackEndReleaseGraphTexture(GraphOriginal *image) {
    return Graphics_D3D11_ReleaseTexture(image);
}

int BackEndSetFrontScreenTimer(int target) {
    // The front screen is refreshed by the graphics core's timer, served from the message pump.
    return SoftwareSetFrontScreenTimer(target);
}

} // namespace

// ---------------------------------------------------------------------------
// Start and end

int Graphics_D3D11_Initialize() {
    // A failed device start fails the whole start. The DirectDraw object only feeds the blank
    // period used for pacing, so a failure to create it is not an error.
    if (Graphics_D3D11_InitializeDevice() < 0) {
        return -1;
    }
    // Presents pace by the blank timer when the swap interval does not throttle.
    if (CreateDirectDrawObject() == 0) {
        MeasureVSyncPeriod();
    }
    return 0;
}

int Graphics_D3D11_AfterInitialize() {
    // Cached states are pushed to the new device, then the draw target is cleared, so the first
    // frame starts from the clear colour.
    Graphics_D3D11_ApplyCachedStates();
    Graphics_D3D11_ClearDrawTarget(nullptr);
    return 0;
}

int Graphics_D3D11_ApplyInitialState() {
    return Graphics_D3D11_SetInitialStates();
}

int Graphics_D3D11_Terminate() {
    // The device goes first, then the three built-in shader sets, then the DirectDraw object used
    // for blank timing.
    Graphics_D3D11_TerminateDevice();
    Graphics_D3D11_ShaderCode_Base_Terminate();
    Graphics_D3D11_ShaderCode_Normal3D_Terminate();
    Graphics_D3D11_ShaderCode_Model_Terminate();
    ReleaseDirectDrawObject();
    return 0;
}

int Graphics_D3D11_ReleaseAll() {
    // The mask bytes stay in their buffer: the mask screen made again after
    // the rebuild shows the same mask.
    Graphics_Platform_ReleaseMaskTextures();
    // Handle-owned GPU objects go before the device itself.
    Graphics_D3D11_ReleaseHandleResources();
    return Graphics_D3D11_TerminateDevice();
}

// ---------------------------------------------------------------------------
// Render targets

int Graphics_D3D11_SetRenderTargetGraph(int slot, int handle, int face, int mip) {
    // Needs the base shaders (vertex shader 0) as well as the device; only slots 0..7 are
    // accepted.
    if (!HasDevice() || D3D11Shaders.vertexShaders[0] == nullptr || slot < 0 || slot >= 8) {
        return -1;
    }
    Flush();
    // The draw texture is unbound, so a graph about to become a target is not also bound for
    // sampling.
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    // What was drawn into the slot's graph so far becomes readable.
    SlotGraph &present = SlotGraphs[slot];
    if (present.handle > 0 && HandleTypeOf(present.handle) == kHandleTypeGraph) {
        ResolveGraph(GetGraphHandleData(present.handle), present.face);
    }
    // The slot is forgotten before the new graph is checked.
    present = SlotGraph{};
    GraphHandleData *graph = handle > 0 ? GetGraphHandleData(handle) : nullptr;
    if (graph != nullptr) {
        if (!graph->image->format.drawable) {
            return -1;
        }
        D3D11GraphTexture *t = FirstTile(graph);
        ID3D11RenderTargetView *view = TargetViewOf(t, graph->image, face, mip);
        if (t == nullptr || view == nullptr) {
            return -1;
        }
        // Drawing goes to the multisampled twin when there is one; the plain texture receives it
        // when the slot later moves on and the graph is resolved.
        Graphics_D3D11_SetRenderTarget(t->multisample != nullptr ? t->multisample : t->texture, view, slot);
        present = SlotGraph{handle, face};
        // Only slot 0 decides the depth buffer.
        if (slot == 0) {
            Graphics_D3D11_ApplyDepthBuffer();
        }
        return 0;
    }
    // A handle of 0, or one that names no graph, unbinds the slot.
    Graphics_D3D11_SetRenderTarget(nullptr, nullptr, slot);
    return 0;
}

int Graphics_D3D11_SetDrawTarget(int, GraphHandleData *target, GraphHandleData *previous, const void *shadowMap) {
    if (!HasDevice()) {
        return -1;
    }
    // Order matters. First flush. Then unbind every shader resource, so the new target is not also
    // an input. Then resolve the previous target. The new target is then chosen: a shadow map
    // first, then a drawable graph, then the screen.
    Flush();
    Graphics_D3D11_SetDrawTexture(nullptr, nullptr);
    ID3D11ShaderResourceView *none[kD3D11ResourceSlots] = {};
    Graphics_D3D11_SetShaderResources(0, kD3D11ResourceSlots, none);
    ResolveGraph(previous, 0);
    SlotGraphs[0] = SlotGraph{};
    ID3D11Texture2D *texture = nullptr;
    ID3D11RenderTargetView *view = nullptr;
    D3D11GraphTexture *t = FirstTile(target);
    const D3D11ShadowMapRecord *map =
        D3D11ShadowMapObjects(static_cast<ShadowMapData *>(const_cast<void *>(shadowMap)));
    if (map != nullptr && map->target != nullptr) {
        texture = map->colour;
        view = map->target;
    } else if (t != nullptr && target->image->format.drawable) {
        texture = t->multisample != nullptr ? t->multisample : t->texture;
        view = TargetViewOf(t, target->image, DrawSettings.targetFaces[0], DrawSettings.targetMips[0]);
        // Recorded so that the next change of slot 0 resolves this graph.
        SlotGraphs[0] = SlotGraph{target->header.handle, DrawSettings.targetFaces[0]};
    } else {
        view = D3D11ScreenTargetView(&texture);
    }
    Graphics_D3D11_SetRenderTarget(texture, view, 0);
    // The depth buffer follows the new colour target.
    Graphics_D3D11_ApplyDepthBuffer();
    return 0;
}

int Graphics_D3D11_ApplyDepthBuffer() {
    if (!HasDevice()) {
        return -1;
    }
    // A shadow map carries its own depth, which wins over any depth graph.
    if (const D3D11ShadowMapRecord *map = D3D11ShadowMapObjects(LiveShadowMap(DrawSettings.targets[0]));
        map != nullptr) {
        return Graphics_D3D11_SetDepthTarget(map->depth, map->depthView);
    }
    const int mip = DrawSettings.targetMips[0];
    // Uses the tile's depth view for slot 0's current mip; with no view for that mip, no depth is
    // bound at all.
    auto depthOf = [mip](D3D11GraphTexture *tile) {
        ID3D11DepthStencilView *view =
            tile->depthTexture != nullptr && mip >= 0 && mip < tile->depthViewCount ? tile->depthViews[mip] : nullptr;
        return Graphics_D3D11_SetDepthTarget(view != nullptr ? tile->depthTexture : nullptr, view);
    };
    GraphHandleData *target = DrawSettings.targets[0] > 0 ? GetGraphHandleData(DrawSettings.targets[0]) : nullptr;
    GraphHandleData *depth = DrawSettings.depthTarget > 0 ? GetGraphHandleData(DrawSettings.depthTarget) : nullptr;
    D3D11GraphTexture *t = FirstTile(target);
    D3D11GraphTexture *d = FirstTile(depth);
    if (t == nullptr) {
        // The screen takes a depth graph only when it has the screen's size.
        if (d == nullptr || depth->width != R.depthWidth || depth->height != R.depthHeight) {
            return Graphics_D3D11_SetDepthTarget(R.depthTexture, R.depthView);
        }
        return depthOf(d);
    }
    // A depth graph smaller than the target cannot serve it.
    if (d == nullptr || depth->width < target->width || depth->height < target->height) {
        // The target's own depth texture comes next.
        if (t->depthTexture != nullptr) {
            return depthOf(t);
        }
        // A target of the screen's size can share the default depth buffer.
        if (target->width == R.depthWidth && target->height == R.depthHeight) {
            return Graphics_D3D11_SetDepthTarget(R.depthTexture, R.depthView);
        }
        // No depth buffer fits, so draws run without depth.
        return Graphics_D3D11_SetDepthTarget(nullptr, nullptr);
    }
    return depthOf(d);
}

// The flag is 1 only when slot 0 alone is bound and it is a texture graph with an alpha channel;
// any other slot in use forces 0.
int Graphics_D3D11_UpdateTargetIsTextureFlag() {
    int flag = 0;
    bool extraTargets = false;
    for (int slot = 1; slot < kRenderTargetSlots; ++slot) {
        extraTargets = extraTargets || DrawSettings.targets[slot] > 0;
    }
    const DxHandleValue target = DrawSettings.targets[0];
    if (!extraTargets && target > 0) {
        GraphHandleData *graph = GetGraphHandleData(target);
        if (graph != nullptr && graph->image != nullptr && graph->image->format.texture &&
            graph->image->format.alphaChannel) {
            flag = 1;
        }
    }
    // Only a change marks the state for reselection, so repeated calls leave the dirty flags
    // alone.
    if (DrawSettings.targetAlpha != flag) {
        DrawSettings.targetAlpha = flag;
        D3D11State.selectionDirty = 1;
        DrawSettings.stateChanged = 1;
    }
    return 0;
}

// The rectangle argument is ignored: every bound slot is cleared whole, and the bound depth view
// is cleared to 1.0.
int Graphics_D3D11_ClearDrawTarget(const IntRect *) {
    if (!HasDevice()) {
        return 0;
    }
    Flush();
    const int *c = DrawSettings.clearColour;
    // Channels of 0..255 become 0..1: 255 gives 1.0, 128 about 0.502.
    const float colour[4] = {static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                             static_cast<float>(c[2]) / 255.0f, static_cast<float>(c[3]) / 255.0f};
    // Slots stop at the device's render-target count.
    for (int slot = 0; slot < DeviceCaps.renderTargetCount && slot < kRenderTargetSlots; ++slot) {
        const DxHandleValue handle = DrawSettings.targets[slot];
        ID3D11RenderTargetView *view = nullptr;
        GraphHandleData *graph = handle > 0 ? GetGraphHandleData(handle) : nullptr;
        if (graph != nullptr) {
            view = TargetViewOf(FirstTile(graph), graph->image, DrawSettings.targetFaces[slot],
                                DrawSettings.targetMips[slot]);
        } else if (const D3D11ShadowMapRecord *map = D3D11ShadowMapObjects(LiveShadowMap(handle));
                   slot == 0 && map != nullptr) {
            view = map->target;
        } else if (slot == 0 && handle == kCachedRenderTarget) {
            // Whatever the caches hold for the slot (a target bound past the draw target).
            view = D3D11State.targets[0].view;
        } else if (slot == 0) {
            ID3D11Texture2D *texture = nullptr;
            view = D3D11ScreenTargetView(&texture);
        }
        // A slot without a view, such as an unbound higher slot, is skipped.
        if (view != nullptr) {
            D3D11DeviceContext_ClearRenderTargetView_ASync(view, colour, 0);
        }
    }
    if (D3D11State.depthView != nullptr) {
        D3D11DeviceContext_ClearDepthStencilView(D3D11State.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    }
    return 0;
}

int Graphics_D3D11_ApplyDrawArea() {
    // An empty draw area sets no viewport and reports -1.
    if (!HasDevice() || DrawSettings.emptyArea) {
        return -1;
    }
    const IntRect &area = DrawSettings.drawArea;
    Graphics_D3D11_SetViewportRect(static_cast<float>(area.left), static_cast<float>(area.top),
                                   static_cast<float>(area.right - area.left),
                                   static_cast<float>(area.bottom - area.top));
    Graphics_D3D11_UpdateProjectionConstant();
    // Pre-transformed vertices are in pixels of the target; the inverse of the
    // draw area's viewport matrix takes them to the draw area's clip space.
    Graphics_D3D11_SetViewportMatrix(Transforms.viewport2DInverse.f);
    return 0;
}

// ---------------------------------------------------------------------------
// Lock and read-back

int Graphics_D3D11_LockDrawScreen(const IntRect *rect, BaseImage *image, GraphHandleData *graph, int slice, int mip,
                                  int tile) {
    Flush();
    ID3D11Texture2D *texture = nullptr;
    // Without a rectangle, area is only a placeholder; MapTextureForRead gets null and reads the
    // whole level.
    IntRect area = rect != nullptr ? *rect : IntRect{0, 0, 0, 0};
    if (graph != nullptr && graph->image != nullptr && graph->image->format.texture) {
        if (tile < 0 || tile >= graph->image->tileCount) {
            return -1;
        }
        GraphTile &graphTile = graph->image->tiles[tile];
        D3D11GraphTexture *t = D3D11TileTexture(graphTile);
        // Only subresource 0 is resolved here, with format 0 passed.
        if (t->multisample != nullptr) {
            D3D11DeviceContext_ResolveSubresource(t->texture, 0, t->multisample, 0, 0);
        }
        texture = t->texture;
        // A graph's rectangle lies in its draw information's part of the tile.
        GraphDrawInfo *infos = GraphDrawInfos(graph);
        // Only the first draw information on this tile counts; with none, the rectangle is used
        // unchanged.
        for (int i = 0; i < graph->drawInfoCount && rect != nullptr; ++i) {
            if (infos[i].tile == &graphTile) {
                // Moves from graph coordinates to tile coordinates: a rectangle at (100, 50) in a
                // draw information with dest (64, 0) and src (0, 0) becomes (36, 50).
                area = {rect->left - infos[i].destX + infos[i].srcX, rect->top - infos[i].destY + infos[i].srcY,
                        rect->right - infos[i].destX + infos[i].srcX, rect->bottom - infos[i].destY + infos[i].srcY};
                break;
            }
        }
    } else {
        // A null or non-texture graph reads the screen.
        texture = ScreenTexture(nullptr);
    }
    if (MapTextureForRead(texture, slice, mip, rect != nullptr ? &area : nullptr, image) < 0) {
        WriteLogUtf8("描画対象バッファのロックに失敗しました\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D11_UnlockDrawScreen() {
    // Does nothing when no lock is held.
    if (R.lockStaging != nullptr) {
        D3D11DeviceContext_Unmap(R.lockStaging, 0);
        D3D11_ReleaseTexture2D(R.lockStaging);
    }
    return 0;
}

// Locks a 1×1 rectangle of the current target through LockDrawTargetRect, converts the pixel to
// 0xFFRRGGBB and unlocks.
int Graphics_D3D11_ReadPixel(int x, int y) {
    Flush();
    const IntRect rect{x, y, x + 1, y + 1};
    BaseImage image{};
    if (LockDrawTargetRect(&rect, &image, -1, 0, 0, 0) < 0) {
        return -1;
    }
    int red = 0;
    int green = 0;
    int blue = 0;
    const ColorFormat &f = image.format;
    if (f.floatChannels) {
        // Channels the format lacks stay at 1.0, so a one-channel float format reads its green and
        // blue as 255.
        float channel[3] = {1.0f, 1.0f, 1.0f};
        for (int i = 0; i < 3 && i < f.channelCount; ++i) {
            // 16-bit channels are halves at a 2-byte stride; otherwise they are 32-bit floats at a
            // 4-byte stride.
            if (f.channelBits == 16) {
                uint16_t half = 0;
                std::memcpy(&half, image.pixels + i * 2, 2);
                channel[i] = HalfToFloat(half);
            } else {
                std::memcpy(&channel[i], image.pixels + i * 4, 4);
            }
        }
        // Clamped to 0..1, then truncated: 0.5 becomes 127.
        red = static_cast<int>(std::clamp(channel[0], 0.0f, 1.0f) * 255.0f);
        green = static_cast<int>(std::clamp(channel[1], 0.0f, 1.0f) * 255.0f);
        blue = static_cast<int>(std::clamp(channel[2], 0.0f, 1.0f) * 255.0f);
    } else if (f.bytesPerPixel == 2 || f.bytesPerPixel == 4) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, image.pixels, f.bytesPerPixel);
        ColorFormatUnpack(&f, pixel, &red, &green, &blue, nullptr);
    }
    UnlockDrawTarget();
    // Alpha is forced to 0xFF. Red 255, green 128, blue 0 gives 0xFFFF8000, which is negative as
    // an int.
    return static_cast<int>(0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
                            static_cast<uint32_t>(blue));
}

// ---------------------------------------------------------------------------
// Fills and copies into graphs

int Graphics_D3D11_FillGraph(GraphHandleData *graph, int red, int green, int blue, int alpha) {
    if (!HasDevice()) {
        return -1;
    }
    // 2 for a graph that cannot be drawn into, distinct from -1 for no device.
    if (graph == nullptr || graph->image == nullptr || !graph->image->format.drawable) {
        return 2;
    }
    Flush();
    const float colour[4] = {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                             static_cast<float>(blue) / 255.0f, static_cast<float>(alpha) / 255.0f};
    for (int i = 0; i < graph->image->tileCount; ++i) {
        D3D11GraphTexture *t = D3D11TileTexture(graph->image->tiles[i]);
        // Only each tile's first view (face 0, mip 0) is cleared.
        if (t->targetViewCount > 0) {
            D3D11DeviceContext_ClearRenderTargetView(t->targetViews[0], colour);
        }
    }
    return 0;
}

int Graphics_D3D11_CopyTargetToGraph(GraphHandleData *dest, GraphHandleData *source, int slice, int mip, int tile,
                                     int x1, int y1, int x2, int y2, int destX, int destY) {
    Flush();
    if (dest == nullptr || dest->image == nullptr) {
        return -1;
    }
    // A destination that cannot be drawn into goes through the CPU: the source rectangle is
    // locked, transferred into the graph and unlocked.
    if (!dest->image->format.drawable) {
        const IntRect rect{x1, y1, x2, y2};
        BaseImage image{};
        const DxHandleValue handle = source != nullptr ? source->header.handle : -1;
        if (LockDrawTargetRect(&rect, &image, handle, slice, mip, tile) < 0) {
            return -1;
        }
        const TransferRect whole{0, 0, image.width, image.height};
        TransferImageToGraph(&whole, destX, destY, dest->header.handle, &image, nullptr, 0, 0);
        UnlockDrawTarget();
        return 0;
    }
    ID3D11Texture2D *sourceTexture = nullptr;
    ID3D11ShaderResourceView *sourceView = nullptr;
    // A source graph is resolved before it is sampled, and a null source means the screen. A graph
    // without a texture tile leaves the source null, so nothing is copied.
    if (D3D11GraphTexture *t = FirstTile(source); t != nullptr) {
        if (t->multisample != nullptr) {
            D3D11DeviceContext_ResolveSubresource(t->texture, 0, t->multisample, 0, 0);
        }
        sourceTexture = t->texture;
        sourceView = t->view;
    } else if (source == nullptr) {
        sourceTexture = ScreenTexture(&sourceView);
    }
    D3D11GraphTexture *d = FirstTile(dest);
    // Returns 0 even when nothing could be copied.
    if (sourceTexture == nullptr || sourceView == nullptr || d == nullptr || d->targetViewCount == 0) {
        return 0;
    }
    const FaceRect from{x1, y1, x2, y2};
    // The destination keeps the source size: copying (10, 10)-(50, 30) to (100, 0) fills (100,
    // 0)-(140, 20).
    const FaceRect to{destX, destY, destX + (x2 - x1), destY + (y2 - y1)};
    Graphics_D3D11_StretchRect(sourceTexture, sourceView, &from, d->texture, d->targetViews[0], &to, 0, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Screen flip

D3D11PresentRects D3D11ComputePresentRects(int sw, int sh, int bw, int bh, double scaleX, double scaleY,
                                           int mode320x240, int windowed, int fullScreenKind,
                                           const IntRect &letterbox) {
    // Source and dest are left, top, right and bottom. Both start as the whole screen, which is
    // what full-screen kind 2 keeps.
    D3D11PresentRects r{{0, 0, sw, sh}, {0, 0, sw, sh}};
    if (windowed) {
        // The 320×240 mode reads the upper-left 320×240 of the screen and shows it at 640×480
        // times the window scale factors.
        if (mode320x240) {
            r.source[2] = 320;
            r.source[3] = 240;
            r.dest[2] = static_cast<int32_t>(640 * scaleX);
            r.dest[3] = static_cast<int32_t>(480 * scaleY);
        } else {
            // The scaled screen is centred in the buffer. A 640×480 screen at scale 1.5 is
            // 960×720, so in a 1000×800 buffer it starts at (20, 40). An image larger than the
            // buffer starts at 0.
            const auto width = static_cast<int32_t>(sw * scaleX);
            const auto height = static_cast<int32_t>(sh * scaleY);
            const int32_t left = std::max((bw - width) / 2, 0);
            const int32_t top = std::max((bh - height) / 2, 0);
            r.dest[0] = left;
            r.dest[1] = top;
            r.dest[2] = left + width;
            r.dest[3] = top + height;
        }
    } else if (fullScreenKind != 2) {
        r.dest[0] = letterbox.left;
        r.dest[1] = letterbox.top;
        r.dest[2] = letterbox.right;
        r.dest[3] = letterbox.bottom;
    }
    // The part beyond the buffer is cut, and the source with it in proportion.
    if (r.dest[2] > bw && r.dest[2] > 0) {
        r.source[2] -= static_cast<int32_t>(static_cast<int64_t>(r.dest[2] - bw) * r.source[2] / r.dest[2]);
        r.dest[2] = bw;
    }
    if (r.dest[3] > bh && r.dest[3] > 0) {
        r.source[3] -= static_cast<int32_t>(static_cast<int64_t>(r.dest[3] - bh) * r.source[3] / r.dest[3]);
        r.dest[3] = bh;
    }
    return r;
}

int Graphics_D3D11_ScreenFlip() {
    if (!HasDevice()) {
        return -1;
    }
    // While inactive the window shows its own image; only drawing that image presents.
    if (MainWindow.run.active == 0 && MainWindow.run.inactiveImageSet != 0 &&
        MainWindow.run.drawingInactiveImage == 0) {
        return 0;
    }
    const bool windowed = IsWindowedMode() != 0;
    // The sub back buffer is set up on every flip, in windowed mode and in full-screen kinds other
    // than 2.
    if (windowed || GraphicsScreen.fullScreenKind != 2) {
        Graphics_D3D11_SetupSubBackBuffer();
    }
    Flush();
    D3D11OutputTarget &target = R.targets[R.currentTarget];
    // A target not in use, or whose window is gone, skips presenting and reports 0.
    if (!target.inUse || !IsPlatformWindow(target.window)) {
        return 0;
    }
    // The swap chain follows the window's client size.
    PlatformRect client;
    if (GetPlatformClientRect(target.window, &client) == 0) {
        const int width = RectWidth(client);
        const int height = RectHeight(client);
        // A zero-size client area leaves the buffer as it is.
        if (width > 0 && height > 0 &&
            (width != static_cast<int>(target.backBufferDesc.Width) ||
             height != static_cast<int>(target.backBufferDesc.Height))) {
            Graphics_D3D11_ResizeBackBuffer(R.currentTarget, width, height);
        }
    }
    if (R.subTexture != nullptr) {
        const int bw = static_cast<int>(target.backBufferDesc.Width);
        const int bh = static_cast<int>(target.backBufferDesc.Height);
        double scaleX = 1.0;
        double scaleY = 1.0;
        GetWindowScaleFactors(&scaleX, &scaleY);
        if (!windowed && GraphicsScreen.fullScreenKind != 2) {
            // Refreshes the letterbox before D3D11ComputePresentRects reads it.
            ComputeFullScreenViewRect();
        }
        const D3D11PresentRects rects =
            D3D11ComputePresentRects(ScreenWidth(), ScreenHeight(), bw, bh, scaleX, scaleY, GraphicsScreen.mode320x240,
                                     windowed ? 1 : 0, GraphicsScreen.fullScreenKind, GraphicsScreen.letterbox);
        // When the sub buffer and the back buffer differ in size, the back buffer is first cleared
        // to the clear colour, so the parts outside dest show it.
        if (R.subWidth != bw || R.subHeight != bh) {
            const int *c = DrawSettings.clearColour;
            const float colour[4] = {static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f,
                                     static_cast<float>(c[2]) / 255.0f, static_cast<float>(c[3]) / 255.0f};
            D3D11DeviceContext_ClearRenderTargetView(target.backBufferView, colour);
        }
        ID3D11ShaderResourceView *view = nullptr;
        ID3D11Texture2D *screen = ScreenTexture(&view);
        const FaceRect from{rects.source[0], rects.source[1], rects.source[2], rects.source[3]};
        const FaceRect to{rects.dest[0], rects.dest[1], rects.dest[2], rects.dest[3]};
        if (to.right > to.left && to.bottom > to.top) {
            // A stretchFilter of 0 passes 1 to StretchRect; any other value passes 0.
            Graphics_D3D11_StretchRect(screen, view, &from, target.backBuffer, target.backBufferView, &to,
                                       GraphicsScreen.stretchFilter == 0 ? 1 : 0, 0);
        }
    }
    const bool vsync = GraphicsScreen.vsyncOff == 0;
    if (IsLayeredWindowMode() != 0) {
        // The layered window takes the back screen as an image.
        if (vsync) {
            WaitForVSync();
        }
        // The lock reads the back screen by pointing slot 0's settings at it for the moment; they
        // are restored whether or not the lock succeeds.
        const DxHandleValue savedTarget = DrawSettings.targets[0];
        const int savedFace = DrawSettings.targetFaces[0];
        const int savedWidth = DrawSettings.targetWidth;
        const int savedHeight = DrawSettings.targetHeight;
        DrawSettings.targets[0] = kBackScreen;
        DrawSettings.targetFaces[0] = 0;
        DrawSettings.targetWidth = ScreenWidth();
        DrawSettings.targetHeight = ScreenHeight();
        const IntRect whole{0, 0, ScreenWidth(), ScreenHeight()};
        BaseImage image{};
        const int locked = LockDrawTargetRect(&whole, &image, kBackScreen, 0, 0, 0);
        if (locked == 0) {
            UpdateLayeredWindowFromImage(image.pixels, image.pitch, image.width, image.height);
            UnlockDrawTarget();
        }
        DrawSettings.targets[0] = savedTarget;
        DrawSettings.targetFaces[0] = savedFace;
        DrawSettings.targetWidth = savedWidth;
        DrawSettings.targetHeight = savedHeight;
        if (locked < 0) {
            return -1;
        }
    } else {
        const int64_t before = GetPerformanceCount();
        if (DXGISwapChain_Present(target.swapChain, vsync ? 1 : 0) != S_OK) {
            return -1;
        }
        // Where the swap interval does not hold the present back (headless, or
        // a driver without it), the blank timer paces the frames instead; so
        // does a minimised window that runs in the background.
        const int64_t period = GetVSyncPeriod();
        const bool hidden = MainWindow.settings.runInBackground != 0 && MainWindow.run.minimised != 0;
        // A present that returns in under a quarter of the period did not wait for the blank. With
        // a period of 16.7 ms, a present taking 2 ms is followed by the timer wait.
        if (vsync && ((period > 0 && GetPerformanceCount() - before < period / 4) || hidden)) {
            WaitForVSync();
        }
    }
    // States are pushed again after the present.
    Graphics_Platform_ReapplyAllStates2();
    return 0;
}

int Graphics_D3D11_RecreateSubBackBuffer() {
    // Only full screen of a kind other than 0 rebuilds the sub back buffer here.
    if (IsWindowedMode() == 0 && GraphicsScreen.fullScreenKind != 0) {
        Graphics_D3D11_SetupSubBackBuffer();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Shader handles

int Graphics_D3D11_CreateShaderHandle(DxHandleValue handle, int kind, const void *code, int size) {
    auto *shader = reinterpret_cast<ShaderHandleData *>(CheckHandleNoWait(kHandleTypeShader, handle));
    if (shader == nullptr || !HasDevice() || code == nullptr || size <= 0) {
        return -1;
    }
    auto *record = reinterpret_cast<GpuObject **>(shader->backendRecord);
    *record = nullptr;
    if (kind == kShaderKindVertex) {
        ID3D11VertexShader *made = nullptr;
        if (D3D11Device_CreateVertexShader(code, static_cast<size_t>(size), &made) != S_OK) {
            WriteLogUtf8("頂点シェーダーの作成に失敗しました\n");
            return -1;
        }
        *record = made;
    } else if (kind == kShaderKindPixel) {
        ID3D11PixelShader *made = nullptr;
        if (D3D11Device_CreatePixelShader(code, static_cast<size_t>(size), &made) != S_OK) {
            WriteLogUtf8("ピクセルシェーダーの作成に失敗しました\n");
            return -1;
        }
        *record = made;
    } else if (kind == kShaderKindGeometry) {
        ID3D11GeometryShader *made = nullptr;
        if (D3D11Device_CreateGeometryShader(code, static_cast<size_t>(size), &made) != S_OK) {
            WriteLogUtf8("ジオメトリシェーダーの作成に失敗しました\n");
            return -1;
        }
        *record = made;
    } else {
        return -1;
    }
    // backend points at the record only once an object exists, which is what the release path
    // looks for.
    shader->backend = shader->backendRecord;
    return 0;
}

int Graphics_D3D11_ReleaseShaderHandle(void *backend) {
    GpuObject **record = HeldShaderObject<GpuObject>(backend);
    if (record == nullptr) {
        // A handle without an object does nothing.
        return 0;
    }
    Flush();
    // A shader that is bound in the cache is unbound before release, so the context keeps no
    // released object.
    if ((*record)->Kind() == GpuObjectKind::VertexShader) {
        auto *shader = static_cast<ID3D11VertexShader *>(*record);
        if (D3D11State.vertexShader == shader) {
            Graphics_D3D11_ResetVertexShader();
        }
        D3D11_ReleaseVertexShader(shader);
    } else if ((*record)->Kind() == GpuObjectKind::GeometryShader) {
        auto *shader = static_cast<ID3D11GeometryShader *>(*record);
        if (D3D11State.geometryShader == shader) {
            Graphics_D3D11_ResetGeometryShader();
        }
        D3D11_ReleaseGeometryShader(shader);
    } else {
        // Any kind other than vertex or geometry is taken as a pixel shader.
        auto *shader = static_cast<ID3D11PixelShader *>(*record);
        if (D3D11State.pixelShader == shader) {
            Graphics_D3D11_ResetPixelShader();
        }
        D3D11_ReleasePixelShader(shader);
    }
    *record = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// Draw-state forwarders

int Graphics_D3D11_GetShaderModel() {
    // Feature level to shader model times 100: 9.x gives 200, 10.x gives 400, 11.x gives 500, and
    // anything else gives 0.
    switch (D3DObjects.featureLevel) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
        return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
        return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
        return 500;
    default:
        return 0;
    }
}

int Graphics_D3D11_UpdateDrawColor() {
    // Alpha is the blend parameter's low byte, or 255 when the blend mode is 0. A bright of
    // 0x804020 packs to 0xFF804020 as ARGB, or to 0xFF204080 when the device takes the other
    // order.
    const uint32_t alpha = DrawSettings.blendMode != 0 ? static_cast<uint32_t>(DrawSettings.blendParam) & 0xFF : 255;
    const uint32_t red = (DrawSettings.bright >> 16) & 0xFF;
    const uint32_t green = (DrawSettings.bright >> 8) & 0xFF;
    const uint32_t blue = DrawSettings.bright & 0xFF;
    R.drawColour = DeviceCaps.vertexColourArgb ? alpha << 24 | red << 16 | green << 8 | blue
                                               : alpha << 24 | blue << 16 | green << 8 | red;
    return 0;
}

int Graphics_D3D11_UpdateProjectionConstant() {
    // In the 2D projection positions are already pixels of the target, so
    // only the draw area's mapping applies; otherwise projection and viewport
    // take them to pixels first.
    if (DrawSettings.projection2D != 0) {
        return Graphics_D3D11_SetProjectionMatrix(Transforms.viewport2DInverse.f);
    }
    Matrix4x4F projectionViewport;
    // Row-vector order: projection, then the viewport to pixels, then the draw area's inverse back
    // to clip space.
    Multiply(&projectionViewport, Transforms.projection.f, Transforms.viewport.f);
    Matrix4x4F result;
    Multiply(&result, projectionViewport, Transforms.viewport2DInverse.f);
    return Graphics_D3D11_SetProjectionMatrix(result);
}

int Graphics_D3D11_ReapplyAllStates() {
    if (!HasDevice()) {
        return -1;
    }
    Graphics_D3D11_ApplyCachedStates();
    // The blend settings and the draw state are pushed again as they are.
    D3D11State.force = 1;
    Graphics_D3D11_SetBlendSettings(D3D11State.blendMode, D3D11State.customBlendValues, D3D11State.cutOut,
                                    D3D11State.alphaMatters);
    D3D11State.force = 0;
    Graphics_D3D11_SetupDrawState(0);
    return 0;
}

const GraphicsBackend &Direct3D11Backend() {
    // Built once, on the first call, and shared by every later call.
    static const GraphicsBackend table = [] {
        GraphicsBackend t{};
        t.Initialize = Graphics_D3D11_Initialize;
        t.GetRendererName = [](char *name, int size) { return ReadGpuRendererName(GetMainWindowHandle(), name, size); };
        t.ProbeSoftwareRasteriser = ProbeSoftwareOnlyGl;
        t.Terminate = Graphics_D3D11_Terminate;
        t.ApplyInitialState = Graphics_D3D11_ApplyInitialState;
        t.AfterInitialize = Graphics_D3D11_AfterInitialize;
        t.ReleaseAll = Graphics_D3D11_ReleaseAll;
        t.IsDeviceReady = D3D11_IsDeviceValid;
        t.ReapplyAllStates = Graphics_D3D11_ReapplyAllStates;
        // Both reapply slots use the same function.
        t.ReapplyAllStates2 = Graphics_D3D11_ReapplyAllStates;
        t.SetRenderTargetGraph = Graphics_D3D11_SetRenderTargetGraph;
        t.UpdateDrawColour = Graphics_D3D11_UpdateDrawColor;
        t.DrawImage = ImageDrawEntries<D3D11ImageDraw>::AtPoint;
        t.DrawImageStretched = ImageDrawEntries<D3D11ImageDraw>::Stretched;
        t.DrawImageRotated = ImageDrawEntries<D3D11ImageDraw>::Rotated;
        t.DrawImageRotatedF = ImageDrawEntries<D3D11ImageDraw>::RotatedF;
        t.DrawImageQuad = ImageDrawEntries<D3D11ImageDraw>::Quad;
        t.DrawImagePolygon = ImageDrawEntries<D3D11ImageDraw>::Polygon;
        t.DrawPrimitive2D = Graphics_D3D11_DrawPrimitive2D;
        t.FillBox = ShapeDrawEntries<D3D11ShapeDraw>::FillBox;
        t.DrawBoxFrame = ShapeDrawEntries<D3D11ShapeDraw>::BoxFrame;
        t.DrawLine = ShapeDrawEntries<D3D11ShapeDraw>::Line;
        t.DrawTriangle = ShapeDrawEntries<D3D11ShapeDraw>::Triangle;
        t.DrawCircle = ShapeDrawEntries<D3D11ShapeDraw>::Circle;
        t.DrawOval = ShapeDrawEntries<D3D11ShapeDraw>::Oval;
        t.DrawQuadColour = ShapeDrawEntries<D3D11ShapeDraw>::QuadColour;
        t.SetDrawMode = BackEndSetDrawMode;
        t.SetSecondColour = BackEndSetSecondColour;
        t.SetBlendGraph = BackEndSetBlendGraph;
        t.ApplyWorldMatrix = BackEndApplyWorld;
        t.ApplyViewMatrix = BackEndApplyView;
        t.ApplyProjectionMatrix = Graphics_D3D11_UpdateProjectionConstant;
        t.SetTextureAddressMode = BackEndAddressMode;
        t.SetTextureTransform = BackEndTextureTransform;
        t.SetFogEnable = BackEndFogEnable;
        t.SetFogMode = BackEndFogMode;
        t.SetFogColour = BackEndFogColour;
        t.SetFogStartEnd = BackEndFogStartEnd;
        t.SetWorldMatrix = BackEndApplyWorld;
        t.SetViewMatrix = BackEndApplyView;
        t.UpdateTargetIsTextureFlag = Graphics_D3D11_UpdateTargetIsTextureFlag;
        t.ClearDrawTarget = Graphics_D3D11_ClearDrawTarget;
        t.ApplyDepthBuffer = Graphics_D3D11_ApplyDepthBuffer;
        t.SetDrawTarget = Graphics_D3D11_SetDrawTarget;
        t.SetFrontScreenTimer = BackEndSetFrontScreenTimer;
        t.ApplyDrawArea = Graphics_D3D11_ApplyDrawArea;
        t.LockDrawScreen = Graphics_D3D11_LockDrawScreen;
        t.UnlockDrawScreen = Graphics_D3D11_UnlockDrawScreen;
        t.RecreateSubBackBuffer = Graphics_D3D11_RecreateSubBackBuffer;
        t.ScreenFlip = Graphics_D3D11_ScreenFlip;
        t.ReadPixel = Graphics_D3D11_ReadPixel;
        t.FillGraph = Graphics_D3D11_FillGraph;
        t.CopyTargetToGraph = Graphics_D3D11_CopyTargetToGraph;
        t.BltImageToTexture = Graphics_D3D11_BltImageToTexture;
        t.CheckBlockCompressedTransfer = Graphics_D3D11_CheckBlockCompressedTransfer;
        t.CreateGraphTexture = BackEndCreateGraphTexture;
        t.ReleaseGraphTexture = BackEndReleaseGraphTexture;
        t.SetLightingEnable = BackEndLightingEnable;
        t.SetLight = BackEndSetLight;
        t.EnableLight = BackEndEnableLight;
        t.SetMaxAnisotropy = BackEndSetMaxAnisotropy;
        t.RebuildDevice = Graphics_D3D11_RebuildDevice;
        t.ReleaseBufferObject = Graphics_D3D11_BufferObject_Release;
        t.SetVertexBufferData = BackEndSetVertexBufferData;
        // Index data uses the same buffer setter as vertex data.
        t.SetIndexBufferData = BackEndSetVertexBufferData;
        t.UpdateShadowMapMatrices = Graphics_D3D11_UpdateShadowMapMatrices;
        t.UpdateShadowMapParams = Graphics_D3D11_UpdateShadowMapParams;
        t.ShadowMapSetChanged = Graphics_D3D11_ShadowMapSetChanged;
        t.ReleaseShadowMapDevice = BackEndReleaseShadowMap;
        t.ReapplyFogEnable = BackEndReapplyFogEnable;
        t.ReleaseConstantBufferHandle = BackEndReleaseConstantBuffer;
        t.GetShaderModel = Graphics_D3D11_GetShaderModel;
        t.CreateShaderHandle = Graphics_D3D11_CreateShaderHandle;
        t.ReleaseShaderHandle = Graphics_D3D11_ReleaseShaderHandle;
        t.FlushVertexBatch = BackEndFlush;
        // The filter and mask entries are filled by their own modules, after the table's other
        // fields.
        D3D11FillFilterOperations(&t);
        D3D11FillMaskOperations(&t);
        return t;
    }();
    return table;
}

void RegisterDirect3D11Backend() {
    // Registers the table under the Direct3D 11 API id, then selects the filter shader archive.
    RegisterGraphicsBackend(kGraphicsApiD3D11, &Direct3D11Backend());
    D3D11UseFilterShaderArchive();
    // Window activation switches the swap chain's full-screen state.
    GraphicsLayer.SetFullscreenStateD3D11 = Graphics_D3D11_SetFullscreenState;
}
