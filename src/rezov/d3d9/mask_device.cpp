/*
 * Holds the Direct3D 9 objects of masked drawing: a dynamic image texture whose texels carry the
 * mask buffer's bytes, and a render-target screen texture with its surface. Both share one size,
 * and an old set can be kept across a rebuild. While masking is active, render target 0 is the
 * mask screen. BeginMaskedDrawDevice copies the target's rectangle into it, drawing lands there,
 * and EndMaskedDrawDevice draws a quad back onto the remembered target that lets through only the
 * pixels whose mask byte is 0. DetachMaskTextures moves the current set to the old one, and
 * CopyOldMaskScreen carries the old screen's pixels into a new set before releasing the old one.
 */
#include "rezov/d3d9/mask_device.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/d3d9/builtin_shaders.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/draw_state_select.h"
#include "rezov/d3d9/platform_operations.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/d3d9/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/model_layer_calls.h"
#include "rezov/graphics/platform_dispatch.h"

D3D9MaskObjects D3D9Mask{};

namespace {

D3D9MaskObjects &M = D3D9Mask;

// Rows of the format table that hold the mask's colour and alpha formats.
constexpr int kMaskColourRow = 49;
constexpr int kMaskAlphaRow = 50;

bool HasDevice() {
    return D3D9_IsDeviceValid() != 0;
}

// All four conditions are needed, so clearing M.screenSurface alone turns masking off for every
// caller.
bool Active() {
    return HasDevice() && DrawSettings.maskInUse != 0 && M.screenSurface != nullptr && M.image != nullptr;
}

// Bytes per texel of the formats a mask image can have; 0 for others.
int TexelBytes(int format) {
    // Any other format makes UploadRect and FillMaskTexture do nothing, and makes
    // CreateMaskTextures refuse it as the alpha format.
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return 4;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

// The rectangle cut to the mask buffer and to the textures.
bool ClipToMask(int *left, int *top, int *right, int *bottom) {
    *left = std::max(*left, 0);
    *top = std::max(*top, 0);
    *right = std::min({*right, MaskScreen.width, static_cast<int>(M.width)});
    *bottom = std::min({*bottom, MaskScreen.height, static_cast<int>(M.height)});
    // Right and bottom are cut to both the mask buffer and the texture. A left of -5 and a right
    // of 700, with a buffer 640 wide and a texture 1024 wide, become 0 and 640. Returns false when
    // the result is empty.
    return *right > *left && *bottom > *top;
}

// Writes a rectangle of the mask buffer into the image texture.
int UploadRect(int left, int top, int right, int bottom) {
    const int bytes = TexelBytes(M.imageFormat);
    if (M.image == nullptr || MaskScreen.buffer == nullptr || bytes == 0 || !ClipToMask(&left, &top, &right, &bottom)) {
        return 0;
    }
    const FaceRect rect{left, top, right, bottom};
    D3DLOCKED_RECT locked{};
    // Only the clipped rectangle is locked, so locked.pBits starts at its top-left texel, matched
    // on the buffer side by the offset top * pitch + left. This lock failing is the only -1;
    // nothing to write returns 0.
    if (D3D9Texture_LockRect(M.image, 0, &locked, &rect, 0) != D3D_OK) {
        return -1;
    }
    D3D9WriteMaskBytes(static_cast<uint8_t *>(locked.pBits), locked.Pitch, bytes,
                       MaskScreen.buffer + static_cast<size_t>(top) * MaskScreen.pitch + left, MaskScreen.pitch,
                       right - left, bottom - top);
    D3D9Texture_UnlockRect(M.image, 0);
    return 0;
}

// Gives every slot that holds `surface` another target: slot 0 the mask
// surface while masking is active, else the draw target; the others none.
void Unbind(IDirect3DSurface9 *surface) {
    // Slot 0 can never be left empty. It gets the active mask surface unless that is the surface
    // going away, else the draw target. Setting a render target resets the viewport to the whole
    // target in Direct3D 9, so a non-empty draw area is applied again.
    if (surface == nullptr || !HasDevice()) {
        return;
    }
    for (int slot = 0; slot < 8; ++slot) {
        if (D3D9Cache.renderTargets[slot] != surface) {
            continue;
        }
        if (slot == 0) {
            IDirect3DSurface9 *mask = Graphics_D3D9_ActiveMaskSurface();
            Graphics_D3D9_SetRenderTarget(mask != nullptr && mask != surface ? mask : Graphics_D3D9_DrawTargetSurface(),
                                          0);
            const IntRect &a = DrawSettings.drawArea;
            if (a.right > a.left && a.bottom > a.top) {
                Graphics_D3D9_SetViewportRect(a.left, a.top, a.right, a.bottom);
            }
        } else {
            Graphics_D3D9_SetRenderTarget(nullptr, slot);
        }
    }
}

// Takes the mask textures off the stages that sample them.
void UnbindTextures(IDirect3DTexture9 *texture) {
    // Sets textureChanged so the next draw selects its textures and shaders again.
    for (int stage = 0; stage < kD3D9CachedStages && texture != nullptr; ++stage) {
        if (D3D9Cache.textures[stage] == texture) {
            Graphics_D3D9_SetTextureCached(stage, nullptr);
            D3D9Cache.textureChanged = 1;
        }
    }
}

void ReleaseOld() {
    // Each object leaves every render-target slot and texture stage before it is released, so the
    // cache holds none of them once they are gone.
    Unbind(M.oldScreenSurface);
    UnbindTextures(M.oldScreen);
    UnbindTextures(M.oldImage);
    D3D_ReleaseObject(M.oldScreenSurface);
    D3D_ReleaseObject(M.oldScreen);
    D3D_ReleaseObject(M.oldImage);
}

void ReleaseCurrent() {
    // Clearing open and target makes a later EndMaskedDrawDevice do nothing.
    M.open = 0;
    M.target = nullptr;
    IDirect3DSurface9 *surface = M.screenSurface;
    M.screenSurface = nullptr; // slot 0 falls back to the draw target
    // M.screenSurface is already null here, so Active is false and Graphics_D3D9_ActiveMaskSurface
    // returns null. Unbind therefore gives slot 0 the draw target instead of the surface being
    // released.
    Unbind(surface);
    UnbindTextures(M.screen);
    UnbindTextures(M.image);
    D3D_ReleaseObject(surface);
    D3D_ReleaseObject(M.screen);
    D3D_ReleaseObject(M.image);
}

int DetachMaskTextures() {
    // Any earlier old set is released first, so at most one old set exists. The current set is not
    // unbound here; with M.screenSurface null, masking counts as inactive. CopyOldMaskScreen or
    // ReleaseMaskTextures release what moves into the old fields.
    ReleaseOld();
    M.open = 0;
    M.oldImage = M.image;
    M.oldScreen = M.screen;
    M.oldScreenSurface = M.screenSurface;
    M.image = nullptr;
    M.screen = nullptr;
    M.screenSurface = nullptr;
    return 0;
}

int CreateMaskTextures(int width, int height) {
    // Returns -1 without a device, for a size of 0 or less, or when either format row has no
    // usable format, logging the reason. The current set is released only after these checks pass.
    if (!HasDevice() || width <= 0 || height <= 0) {
        return -1;
    }
    const int colourFormat = D3D9Device.formats.texture[kMaskColourRow];
    const int alphaFormat = D3D9Device.formats.texture[kMaskAlphaRow];
    if (colourFormat == D3DFMT_UNKNOWN) {
        WriteLogUtf8("マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    if (alphaFormat == D3DFMT_UNKNOWN || TexelBytes(alphaFormat) == 0) {
        WriteLogUtf8("マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    ReleaseCurrent();
    // Both textures share this size. ClipToMask and the texture coordinates in EndMaskedDrawDevice
    // read it back through M.width and M.height.
    const uint32_t w = Graphics_D3D9_PowerOfTwo(static_cast<uint32_t>(width));
    const uint32_t h = Graphics_D3D9_PowerOfTwo(static_cast<uint32_t>(height));
    M.width = w;
    M.height = h;
    M.imageFormat = alphaFormat;
    if (D3D9Device_CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, alphaFormat, D3DPOOL_DEFAULT, &M.image) != D3D_OK) {
        M.image = nullptr;
        WriteLogUtf8("マスク用イメージテクスチャの作成に失敗しました\n");
        return -1;
    }
    D3DLOCKED_RECT locked{};
    // The whole image is zeroed row by row, stepping by the lock's pitch and writing w texels of
    // bytes each. If the lock fails, the texture stays as created.
    if (D3D9Texture_LockRect(M.image, 0, &locked, nullptr, D3DLOCK_DISCARD) == D3D_OK) {
        const size_t row = static_cast<size_t>(w) * static_cast<size_t>(TexelBytes(alphaFormat));
        for (uint32_t y = 0; y < h; ++y) {
            std::memset(static_cast<uint8_t *>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, 0, row);
        }
        D3D9Texture_UnlockRect(M.image, 0);
    }
    // The buffer outlives the device: a mask made again after a rebuild
    // shows what the buffer holds.
    UploadRect(0, 0, MaskScreen.width, MaskScreen.height);
    // The screen takes the back buffer's format when it is known, otherwise the colour row's
    // format.
    const int screenFormat =
        D3D9Device.formats.backBuffer != D3DFMT_UNKNOWN ? D3D9Device.formats.backBuffer : colourFormat;
    if (D3D9Device_CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, screenFormat, D3DPOOL_DEFAULT, &M.screen) != D3D_OK) {
        M.screen = nullptr;
        WriteLogUtf8("マスク用スクリーンテクスチャの作成に失敗しました\n");
        return -1;
    }
    // On failure the screen is released again, while the image created above stays in M.image.
    if (D3D9Texture_GetSurfaceLevel(M.screen, 0, &M.screenSurface) != D3D_OK) {
        M.screenSurface = nullptr;
        D3D_ReleaseObject(M.screen);
        WriteLogUtf8("マスク用スクリーンテクスチャの作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int CopyOldMaskScreen(int width, int height) {
    // The new image takes the buffer first. Then the old screen's top-left part, no larger than
    // width x height nor the old surface, is copied into the new screen: an old 1024x512 surface
    // and a 640x480 request copy 640x480. Batched vertices are flushed and the scene ended before
    // the copy, and the old set is released whether or not a copy happened.
    UploadRect(0, 0, MaskScreen.width, MaskScreen.height);
    if (M.oldScreenSurface != nullptr && M.screenSurface != nullptr && HasDevice()) {
        D3DSURFACE_DESC desc{};
        M.oldScreenSurface->GetDesc(&desc);
        const FaceRect rect{0, 0, std::min(width, static_cast<int>(desc.Width)),
                            std::min(height, static_cast<int>(desc.Height))};
        if (rect.right > 0 && rect.bottom > 0) {
            Graphics_D3D9_FlushVertexBuffer(0);
            Graphics_D3D9_EndScene();
            D3D9Device_StretchRect(M.oldScreenSurface, &rect, M.screenSurface, &rect, D3DTEXF_NONE);
        }
    }
    ReleaseOld();
    return 0;
}

int ReleaseMaskTextures() {
    ReleaseOld();
    ReleaseCurrent();
    return 0;
}

// Render target 0 is the mask screen while masking is active: every draw
// goes there, and each masked draw's end takes its pixels onto the target.
int SetMaskDrawTarget() {
    if (!HasDevice()) {
        return -1;
    }
    // Queued draws are flushed before the target changes, so they land on the target they were
    // queued for. After the switch, the depth buffer and draw area are applied again for the new
    // target.
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    IDirect3DSurface9 *mask = Graphics_D3D9_ActiveMaskSurface();
    Graphics_D3D9_SetRenderTarget(mask != nullptr ? mask : Graphics_D3D9_DrawTargetSurface(), 0);
    ApplyDepthBufferForTarget();
    Graphics_Platform_ApplyDrawArea();
    return 0;
}

// The target's rectangle is copied into the mask screen, which then receives
// the drawing.
int BeginMaskedDrawDevice(const IntRect *rect) {
    // Returns 0 in every case. An empty rectangle, inactive masking, a missing draw target or a
    // failed copy leave open at 0, so EndMaskedDrawDevice then does nothing.
    if (!Active() || rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) {
        return 0;
    }
    IDirect3DSurface9 *target = Graphics_D3D9_DrawTargetSurface();
    if (target == nullptr) {
        return 0;
    }
    Graphics_D3D9_FlushVertexBuffer(0);
    Graphics_D3D9_EndScene();
    const FaceRect area{rect->left, rect->top, rect->right, rect->bottom};
    // Copying the target's rectangle first makes the mask screen start with the target's pixels,
    // so what is drawn back holds them wherever nothing was drawn.
    if (D3D9Device_StretchRect(target, &area, M.screenSurface, &area, D3DTEXF_NONE) != D3D_OK) {
        return 0;
    }
    // The target is remembered for EndMaskedDrawDevice, which draws back onto it.
    M.target = target;
    M.open = 1;
    // Render target 0 changes only when it is not the mask screen already, and the draw area is
    // then applied again.
    if (D3D9Cache.renderTargets[0] != M.screenSurface) {
        Graphics_D3D9_SetRenderTarget(M.screenSurface, 0);
        Graphics_Platform_ApplyDrawArea();
    }
    return 0;
}

// A pretransformed position with rhw, diffuse and specular colours, and one coordinate pair per
// stage. Pair 0 samples the screen and pair 1 the image, matching the TEXCOORDINDEX set per stage.
struct MaskVertex {
    float x, y, z, rhw;
    uint32_t colour, specular;
    float u0, v0, u1, v1;
};

// Programmable path: the mask shader discards the pixels under set mask
// bytes. Fixed path: the mask alpha passes an alpha test for 0.
void SelectMaskProgram(bool programmable) {
    // Blending, depth, culling, fog and lighting are turned off, so the target takes the sampled
    // colour as it is.
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHABLENDENABLE, 0);
    Graphics_D3D9_SetZEnable(0);
    Graphics_D3D9_SetZWriteEnable(0);
    Graphics_D3D9_SetCullMode(D3DCULL_NONE);
    Graphics_D3D9_SetFillMode(D3DFILL_SOLID);
    Graphics_D3D9_SetFogEnableState(0);
    Graphics_D3D9_SetLightingEnable(0);
    for (int stage = 0; stage < 2; ++stage) {
        // Point sampling with clamping, since screen and image share the size the coordinates are
        // divided by, so each pixel reads its own texel.
        Graphics_D3D9_SetSamplerStateCached(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        Graphics_D3D9_SetSamplerStateCached(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        Graphics_D3D9_SetSamplerStateCached(stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        Graphics_D3D9_SetSamplerAddressUVW3(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, stage);
        Graphics_D3D9_SetTextureStageStateCached(stage, D3DTSS_TEXCOORDINDEX, static_cast<uint32_t>(stage));
    }
    Graphics_D3D9_SetTextureCached(0, M.screen);
    Graphics_D3D9_SetTextureCached(1, M.image);
    if (programmable) {
        Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHATESTENABLE, 0);
        Graphics_D3D9_SetPixelShader(D3D9Shaders.maskPixelShader, 1);
        return;
    }
    Graphics_D3D9_ResetPixelShader(0);
    // Colour comes from the screen in stage 0 and passes through stage 1, while alpha comes from
    // the image in stage 1, and stage 2 ends the chain. The alpha test that follows keeps only the
    // texels whose image alpha is 0.
    Graphics_D3D9_SetTextureStageStateCached(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Graphics_D3D9_SetTextureStageStateCached(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Graphics_D3D9_SetTextureStageStateCached(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    Graphics_D3D9_SetTextureStageStateCached(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Graphics_D3D9_SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Graphics_D3D9_SetTextureStageStateCached(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    Graphics_D3D9_SetTextureStageStateCached(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    Graphics_D3D9_SetTextureStageStateCached(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Graphics_D3D9_SetTextureStageStateCached(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Graphics_D3D9_SetTextureStageStateCached(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHAFUNC, 3); // equal
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHAREF, 0);
    Graphics_D3D9_SetRenderStateCached(D3DRS_ALPHATESTENABLE, 1);
}

// What the mask shader needs to know of the image format: which channels
// besides alpha hold bits of the mask byte (see the shader).
uint32_t FormatColour() {
    // The mask byte fills a texel's high byte. In A4R4G4B4 that byte is alpha and red, and in
    // A1R5G5B5 it is alpha, red and part of green, hence these values; four-byte texels hold the
    // byte in alpha alone.
    switch (M.imageFormat) {
    case D3DFMT_A4R4G4B4:
        return 0xFFFF0000u;
    case D3DFMT_A1R5G5B5:
        return 0xFFFFFF00u;
    default:
        return 0xFF000000u;
    }
}

// The drawn rectangle goes back onto the target where the mask byte is 0.
int EndMaskedDrawDevice(const IntRect *rect) {
    if (!M.open || rect == nullptr) {
        return 0;
    }
    // Open and target are cleared before any check, so an end that returns early still closes the
    // masked draw.
    M.open = 0;
    IDirect3DSurface9 *target = M.target;
    M.target = nullptr;
    if (!HasDevice() || M.screenSurface == nullptr || M.image == nullptr || target == nullptr) {
        return 0;
    }
    Graphics_D3D9_FlushVertexBuffer(0);
    CallFlushPendingModelDraw();
    const IntRect &a = DrawSettings.drawArea;
    const bool area = a.right > a.left && a.bottom > a.top;
    // The quad draws onto the remembered target. The viewport is set again because changing the
    // render target resets it.
    Graphics_D3D9_SetRenderTarget(target, 0);
    if (area) {
        Graphics_D3D9_SetViewportRect(a.left, a.top, a.right, a.bottom);
    }
    // The shader path needs both the mask pixel shader and the 2D vertex shader; otherwise the
    // fixed alpha-test path is used.
    const bool programmable = DeviceCaps.programmableShaders != 0 && D3D9Shaders.maskPixelShader != nullptr &&
                              D3D9Shaders.base2DVertexShader != nullptr;
    SelectMaskProgram(programmable);
    // Format 3 is the 2D vertex with two coordinate pairs.
    Graphics_D3D9_SetVertexFormat(3);
    const float w = static_cast<float>(M.width), h = static_cast<float>(M.height);
    const float l = static_cast<float>(rect->left), t = static_cast<float>(rect->top);
    const float r = static_cast<float>(rect->right), b = static_cast<float>(rect->bottom);
    const uint32_t colour = FormatColour();
    // Positions move back half a pixel because Direct3D 9 puts pixel centres at whole coordinates.
    // Texture coordinates divide by the texture size, so left 100 in a 1024-wide texture gives u
    // 0.0977, and both pairs are equal since screen and image share that size. TL, TR, BL, BR form
    // two triangles as a strip.
    const MaskVertex quad[4] = {{l - 0.5f, t - 0.5f, 0, 1, colour, 0, l / w, t / h, l / w, t / h},
                                {r - 0.5f, t - 0.5f, 0, 1, colour, 0, r / w, t / h, r / w, t / h},
                                {l - 0.5f, b - 0.5f, 0, 1, colour, 0, l / w, b / h, l / w, b / h},
                                {r - 0.5f, b - 0.5f, 0, 1, colour, 0, r / w, b / h, r / w, b / h}};
    Graphics_D3D9_BeginScene();
    D3D9Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MaskVertex));
    // Drawing goes on into the mask screen; the next ordinary draw selects
    // its own states, textures and shaders again.
    Graphics_D3D9_SetRenderTarget(M.screenSurface, 0);
    if (area) {
        Graphics_D3D9_SetViewportRect(a.left, a.top, a.right, a.bottom);
    }
    // These flags and a stageCount of -1 make the next draw set its states, shaders and texture
    // stages anew after SelectMaskProgram's changes.
    D3D9Cache.stateChanged = 1;
    D3D9Cache.selectionDirty = 1;
    D3D9Cache.textureChanged = 1;
    D3D9Selection.stageCount = -1;
    return 0;
}

// Every texel of the image texture's screen-sized part gets 0xFF or 0 in each byte.
int FillMaskTexture(int flag) {
    // Writes from texel 0,0 up to the clipped buffer size, every byte of each texel, colour
    // channels included. The rest of the texture keeps its contents.
    const int bytes = TexelBytes(M.imageFormat);
    if (M.image == nullptr || bytes == 0 || MaskScreen.buffer == nullptr) {
        return 0;
    }
    int left = 0, top = 0, right = MaskScreen.width, bottom = MaskScreen.height;
    if (!ClipToMask(&left, &top, &right, &bottom)) {
        return 0;
    }
    const FaceRect rect{0, 0, right, bottom};
    D3DLOCKED_RECT locked{};
    if (D3D9Texture_LockRect(M.image, 0, &locked, &rect, 0) != D3D_OK) {
        return -1;
    }
    for (int y = 0; y < bottom; ++y) {
        std::memset(static_cast<uint8_t *>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, flag ? 0xFF : 0,
                    static_cast<size_t>(right) * bytes);
    }
    D3D9Texture_UnlockRect(M.image, 0);
    return 0;
}

int UpdateMaskTexture(const IntRect *rect) {
    if (rect == nullptr) {
        return 0;
    }
    const IntRect &a = DrawSettings.drawArea;
    // The rectangle is first cut to the draw area, and ClipToMask inside UploadRect rejects an
    // empty intersection.
    return UploadRect(std::max(rect->left, a.left), std::max(rect->top, a.top), std::min(rect->right, a.right),
                      std::min(rect->bottom, a.bottom));
}

} // namespace

// Puts one mask byte into the highest byte of each texel and leaves the other bytes as they were.
// With 4-byte texels, the byte for column 2 goes to offset 3 + 2 * 4 = 11 in its row. Each side
// steps rows by its own pitch.
void D3D9WriteMaskBytes(uint8_t *texels, int32_t texelPitch, int bytes, const uint8_t *mask, int32_t maskPitch,
                        int columns, int rows) {
    // Little-endian texels: the alpha byte of a 32-bit texel is byte 3, the
    // high byte of a 16-bit one is byte 1.
    const int offset = bytes - 1;
    for (int y = 0; y < rows; ++y) {
        uint8_t *out = texels + static_cast<ptrdiff_t>(y) * texelPitch + offset;
        const uint8_t *in = mask + static_cast<ptrdiff_t>(y) * maskPitch;
        for (int x = 0; x < columns; ++x) {
            out[static_cast<ptrdiff_t>(x) * bytes] = in[x];
        }
    }
}

// Null whenever masking is inactive, so callers such as Unbind and SetMaskDrawTarget pick the draw
// target instead.
IDirect3DSurface9 *Graphics_D3D9_ActiveMaskSurface() {
    return Active() ? M.screenSurface : nullptr;
}

// The back end's table t takes this file's mask-device operations through the shared macro.
void D3D9FillMaskOperations(GraphicsBackend *t) {
    GRAPHICS_BACKEND_MASK_DEVICE_OPERATIONS(GRAPHICS_BACKEND_FILL_FROM_SCOPE)
}
