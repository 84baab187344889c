/*
 * Keeps the mask screen's device objects in one file-scope record and runs the masked-draw bracket
 * with them. Each mask byte is copied into all four channels of a texel of an image texture. A
 * render-target texture of the same size receives the drawing while a masked draw is open. Begin
 * copies the current target's rectangle into that screen texture and redirects drawing there. End
 * draws the rectangle back onto the remembered target through a pixel shader from the shader
 * archive, with the image texture as a second source. To resize, DetachMaskTextures,
 * CreateMaskTextures and CopyOldMaskScreen are called in that order: the old screen objects are
 * moved aside, new ones are made, and the old contents are stretched across before the old objects
 * are released.
 */
#include "rezov/d3d11/mask_device.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rezov/base/log.h"
#include "rezov/d3d11/builtin_shaders.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/filters.h"
#include "rezov/d3d11/graph_textures.h"
#include "rezov/d3d11/handle_resources.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/file/archive_reader.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"

namespace {

// A null pointer means the object does not exist. Only BeginMaskedDrawDevice sets open;
// EndMaskedDrawDevice and ReleaseMaskTextures clear it.
struct MaskObjects {
    // The mask bytes, one per texel in every channel.
    ID3D11Texture2D *image = nullptr;
    ID3D11ShaderResourceView *imageView = nullptr;
    // What an open masked draw draws into.
    ID3D11Texture2D *screen = nullptr;
    ID3D11ShaderResourceView *screenView = nullptr;
    ID3D11RenderTargetView *screenTarget = nullptr;
    // The screen texture kept aside while the mask screen grows.
    ID3D11Texture2D *oldScreen = nullptr;
    ID3D11ShaderResourceView *oldScreenView = nullptr;
    ID3D11RenderTargetView *oldScreenTarget = nullptr;
    ID3D11PixelShader *shader = nullptr;
    // The real target of the open masked draw.
    ID3D11Texture2D *target = nullptr;
    ID3D11RenderTargetView *targetView = nullptr;
    bool open = false;
};
// The one record shared by every function below.
MaskObjects M;

bool HasDevice() {
    return D3DObjects.device != nullptr;
}

// A masked draw can begin only with a device, the mask switched on in the draw settings, and both
// the screen and the image textures present.
bool Active() {
    return HasDevice() && DrawSettings.maskInUse && M.screen != nullptr && M.image != nullptr;
}

// The draw target as the back end binds it: a ShadowMap, a drawable graph or
// the screen, with its shader-resource view.
ID3D11RenderTargetView *CurrentTarget(ID3D11Texture2D **texture, ID3D11ShaderResourceView **resource) {
    // A handle of 0 or less is not checked as a ShadowMap or a graph, so it goes straight to the
    // screen below.
    const DxHandleValue handle = DrawSettings.targets[0];
    if (handle > 0 && HandleTypeOf(handle) == kHandleTypeShadowMap) {
        if (D3D11ShadowMapRecord *map = D3D11ShadowMapObjects(GetShadowMapData(handle));
            map != nullptr && map->target != nullptr) {
            *texture = map->colour;
            *resource = map->resource;
            return map->target;
        }
    }
    GraphHandleData *graph = handle > 0 ? GetGraphHandleData(handle) : nullptr;
    // A graph counts only when it is a drawable texture with tiles. It then draws into its first
    // tile's first target view.
    if (graph != nullptr && graph->image != nullptr && graph->image->format.texture && graph->image->format.drawable &&
        graph->image->tileCount > 0) {
        D3D11GraphTexture *t = D3D11TileTexture(graph->image->tiles[0]);
        if (t != nullptr && t->targetViewCount > 0) {
            *texture = t->texture;
            *resource = t->view;
            return t->targetViews[0];
        }
    }
    // The resource view must belong to the same texture as the returned view, because the stretch
    // copies read the target through it. The sub texture's view is used when the screen view is on
    // the sub texture; otherwise the current back buffer's view is used.
    ID3D11RenderTargetView *view = D3D11ScreenTargetView(texture);
    if (D3D11Device.subTexture != nullptr && *texture == D3D11Device.subTexture) {
        *resource = D3D11Device.subResource;
    } else {
        *resource = D3D11Device.targets[D3D11Device.currentTarget].backBufferResource;
    }
    return view;
}

// Uploads a rectangle of the mask buffer into the image texture.
void Upload(int left, int top, int right, int bottom) {
    // Clamps to the mask buffer. For example, left -3 and right 700 on a 640-wide mask become 0
    // and 640. An empty or inverted rectangle after clamping uploads nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, MaskScreen.width);
    bottom = std::min(bottom, MaskScreen.height);
    if (M.image == nullptr || MaskScreen.buffer == nullptr || right <= left || bottom <= top) {
        return;
    }
    const int w = right - left;
    // Rows are packed tightly at w * 4 bytes, which matches the row pitch passed to
    // UpdateSubresource. A 10 x 2 rectangle takes 80 bytes.
    std::vector<uint8_t> texels(static_cast<size_t>(w) * (bottom - top) * 4);
    for (int y = top; y < bottom; ++y) {
        const uint8_t *row = MaskScreen.buffer + static_cast<size_t>(y) * MaskScreen.pitch;
        uint8_t *out = texels.data() + static_cast<size_t>(y - top) * w * 4;
        for (int x = 0; x < w; ++x) {
            std::memset(out + x * 4, row[left + x], 4);
        }
    }
    // The box is in texels, with right and bottom exclusive and a depth of 0 to 1, so it covers
    // exactly the clamped rectangle.
    const D3D11_BOX box{static_cast<uint32_t>(left),  static_cast<uint32_t>(top),    0,
                        static_cast<uint32_t>(right), static_cast<uint32_t>(bottom), 1};
    D3D11DeviceContext_UpdateSubresource(M.image, 0, &box, texels.data(), static_cast<uint32_t>(w * 4), 0);
}

void ReleaseImage() {
    D3D11_ReleaseShaderResourceView(M.imageView);
    D3D11_ReleaseTexture2D(M.image);
}

void ReleaseOldScreen() {
    D3D11_ReleaseRenderTargetView(M.oldScreenTarget);
    D3D11_ReleaseShaderResourceView(M.oldScreenView);
    D3D11_ReleaseTexture2D(M.oldScreen);
}

// Made on first use and then reused. If creation fails, the pointer is reset to null so the next
// end tries again. A missing archive, or an entry that is absent or not positive in size, also
// gives null, and the end then skips the composite.
ID3D11PixelShader *MaskShader() {
    if (M.shader != nullptr) {
        return M.shader;
    }
    ArchiveState *archive = D3D11ShaderArchive();
    int64_t position = 0;
    int32_t size = 0;
    if (archive == nullptr || GetArchiveFileInfo(archive, kCharCodeRawBytes, "MaskBlend.pso", &position, &size) != 0 ||
        size <= 0) {
        return nullptr;
    }
    if (D3D11Device_CreatePixelShader(GetArchiveImage(archive) + position, static_cast<size_t>(size), &M.shader) !=
        S_OK) {
        M.shader = nullptr;
    }
    return M.shader;
}

// The current screen objects pass to the old slots, and the old slots then hold the only
// references. Any earlier old objects are released first. The current slots are nulled so
// CreateMaskTextures makes new ones. The image is dropped because it is always remade.
int DetachMaskTextures() {
    ReleaseOldScreen();
    M.oldScreen = M.screen;
    M.oldScreenView = M.screenView;
    M.oldScreenTarget = M.screenTarget;
    M.screen = nullptr;
    M.screenView = nullptr;
    M.screenTarget = nullptr;
    ReleaseImage();
    return 0;
}

// Returns -1 without a device or with a size of 0 or less. The image is always remade, but the
// screen only when its slot is null. If a later screen step fails, the objects made before it stay
// in M until ReleaseMaskTextures.
int CreateMaskTextures(int width, int height) {
    if (!HasDevice() || width <= 0 || height <= 0) {
        return -1;
    }
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = static_cast<uint32_t>(width);
    desc.Height = static_cast<uint32_t>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Releasing first keeps a resize from losing the previous image texture.
    ReleaseImage();
    if (D3D11Device_CreateTexture2D(&desc, nullptr, &M.image) != S_OK) {
        M.image = nullptr;
        WriteLogUtf8("マスクイメージ用テクスチャの作成に失敗しました\n");
        return -1;
    }
    if (D3D11Device_CreateShaderResourceView(M.image, nullptr, &M.imageView) != S_OK) {
        M.imageView = nullptr;
        WriteLogUtf8("マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
        ReleaseImage();
        return -1;
    }
    // The new image starts with the mask buffer's current bytes.
    Upload(0, 0, width, height);
    if (M.screen == nullptr) {
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        if (D3D11Device_CreateTexture2D(&desc, nullptr, &M.screen) != S_OK) {
            M.screen = nullptr;
            WriteLogUtf8("マスク用スクリーンテクスチャの作成に失敗しました\n");
            return -1;
        }
        if (D3D11Device_CreateShaderResourceView(M.screen, nullptr, &M.screenView) != S_OK) {
            M.screenView = nullptr;
            WriteLogUtf8("マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました\n");
            return -1;
        }
        if (D3D11Device_CreateRenderTargetView(M.screen, nullptr, &M.screenTarget) != S_OK) {
            M.screenTarget = nullptr;
            WriteLogUtf8("マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

// Re-uploads the whole mask, then stretches the rectangle (0, 0, width, height) from the old
// screen onto the new one. The old objects are released even when the copy is skipped.
int CopyOldMaskScreen(int width, int height) {
    Upload(0, 0, MaskScreen.width, MaskScreen.height);
    if (M.oldScreen != nullptr && M.screen != nullptr && M.screenTarget != nullptr) {
        const FaceRect rect{0, 0, width, height};
        Graphics_D3D11_StretchRect(M.oldScreen, M.oldScreenView, &rect, M.screen, M.screenTarget, &rect, 0, 0);
    }
    ReleaseOldScreen();
    return 0;
}

// Also drops the shader; MaskShader loads it again at the next end.
int ReleaseMaskTextures() {
    M.open = false;
    ReleaseOldScreen();
    D3D11_ReleaseRenderTargetView(M.screenTarget);
    D3D11_ReleaseShaderResourceView(M.screenView);
    D3D11_ReleaseTexture2D(M.screen);
    ReleaseImage();
    D3D11_ReleasePixelShader(M.shader);
    return 0;
}

// Outside a masked draw the drawing goes to the draw target itself; the
// bracket's begin moves it to the mask screen texture.
int SetMaskDrawTarget() {
    if (!HasDevice()) {
        return -1;
    }
    // Flushing first draws the queued vertices into the target they were meant for.
    Graphics_Platform_FlushVertexBatch(0);
    ID3D11Texture2D *texture = nullptr;
    ID3D11ShaderResourceView *resource = nullptr;
    ID3D11RenderTargetView *view = CurrentTarget(&texture, &resource);
    // The depth buffer and the draw area are applied again after the new target is bound.
    Graphics_D3D11_SetRenderTarget(texture, view, 0);
    Graphics_Platform_ApplyDepthBuffer();
    Graphics_Platform_ApplyDrawArea();
    return 0;
}

// The target's rectangle is copied into the mask screen texture, which then
// receives the drawing.
int BeginMaskedDrawDevice(const IntRect *rect) {
    // With no active mask or no rectangle, nothing is redirected and open stays false, so the
    // matching end also does nothing.
    if (!Active() || rect == nullptr) {
        return 0;
    }
    Graphics_Platform_FlushVertexBatch(0);
    ID3D11ShaderResourceView *targetResource = nullptr;
    // Remembered so that the end can draw back into this target and bind it again.
    M.targetView = CurrentTarget(&M.target, &targetResource);
    if (M.target == nullptr || M.targetView == nullptr || targetResource == nullptr) {
        return 0;
    }
    const FaceRect area{rect->left, rect->top, rect->right, rect->bottom};
    if (area.right > area.left && area.bottom > area.top) {
        // Copying the rectangle first means pixels not drawn inside the bracket come back
        // unchanged at the end. An empty rectangle skips the copy, but drawing is still
        // redirected.
        Graphics_D3D11_StretchRect(M.target, targetResource, &area, M.screen, M.screenTarget, &area, 0, 0);
    }
    Graphics_D3D11_SetRenderTarget(M.screen, M.screenTarget, 0);
    M.open = true;
    return 0;
}

// The drawn rectangle goes back onto the target where the mask byte is 0.
int EndMaskedDrawDevice(const IntRect *rect) {
    if (!M.open || rect == nullptr) {
        return 0;
    }
    M.open = false;
    // Flushing here puts the queued vertices into the mask screen before it is composited.
    Graphics_Platform_FlushVertexBatch(0);
    ID3D11PixelShader *shader = MaskShader();
    const FaceRect area{rect->left, rect->top, rect->right, rect->bottom};
    if (shader != nullptr && M.screen != nullptr && area.right > area.left && area.bottom > area.top) {
        const D3D11StretchSource mask{M.image, M.imageView, &area};
        // The screen rectangle is drawn onto the target with the mask shader, and the image
        // texture is passed as the mask source over the same area. If there is no shader, nothing
        // drawn inside the bracket reaches the target.
        Graphics_D3D11_StretchRect(M.screen, M.screenView, &area, M.target, M.targetView, &area, 0, 0, shader, &mask);
    }
    // The target is bound again whether or not the composite ran.
    Graphics_D3D11_SetRenderTarget(M.target, M.targetView, 0);
    return 0;
}

// The argument is ignored; the whole mask buffer is uploaded.
int FillMaskTexture(int) {
    Upload(0, 0, MaskScreen.width, MaskScreen.height);
    return 0;
}

int UpdateMaskTexture(const IntRect *rect) {
    if (rect != nullptr) {
        Upload(rect->left, rect->top, rect->right, rect->bottom);
    }
    return 0;
}

} // namespace

void D3D11FillMaskOperations(GraphicsBackend *t) {
    GRAPHICS_BACKEND_MASK_DEVICE_OPERATIONS(GRAPHICS_BACKEND_FILL_FROM_SCOPE)
}
