/*
 * Creates, releases and rebuilds the Direct3D 11 objects behind vertex buffer, index buffer,
 * shadow map and shader handles, and writes the shadow-map matrices and parameters into constant
 * buffers. Both buffer kinds go through CreateBufferObject, which releases any old record before
 * making a new one and can re-upload the handle's system copy. A shadow map keeps its objects
 * inside the handle's own textureRecord bytes, and creation builds only the objects that are still
 * null. For a device rebuild, ReleaseHandleResources tears down every handle's objects and clears
 * the cached bindings. RebuildDevice then initialises the new device, remakes the objects from
 * what the handles keep, and restores states and the draw target.
 */
#include "rezov/d3d11/handle_resources.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "rezov/base/handle.h"
#include "rezov/base/log.h"
#include "rezov/d3d11/back_end.h"
#include "rezov/d3d11/constant_buffers.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/d3d11/device_setup.h"
#include "rezov/d3d11/state_objects.h"
#include "rezov/d3d11/vertex_batch.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_start.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/platform_setup.h"
#include "rezov/graphics/screen_modes.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/graphics/transforms.h"
#include "rezov/window/main_window.h"
#include "rezov/window/window_mode.h"

// The shadow-map record is placed directly in the handle's textureRecord storage, so it must fit
// there.
static_assert(sizeof(D3D11ShadowMapRecord) <= sizeof(ShadowMapData::textureRecord));
// A shader handle's backendRecord must be able to hold a GpuObject pointer.
static_assert(sizeof(GpuObject *) <= sizeof(ShaderHandleData::backendRecord));

namespace {

D3D11DeviceRecord &R = D3D11Device;

// Every create function here returns -1 unless both the device and the immediate context exist.
bool HasDevice() {
    return D3DObjects.device != nullptr && D3DObjects.immediateContext != nullptr;
}

void Log(const char *text) {
    WriteLogUtf8(text);
}

// Every live handle block of a type, lowest slot first.
template <typename Visit> void ForEachHandle(int type, Visit visit) {
    // A missing, unregistered or empty type table means there is nothing to visit.
    HandleTypeTable *table = GetHandleTypeTable(type);
    if (table == nullptr || !table->registered || table->liveCount == 0 || table->slots == nullptr) {
        return;
    }
    // The bounds are inclusive, and null slots between them are skipped.
    for (int slot = table->lowestSlot; slot <= table->highestSlot; ++slot) {
        if (HandleHeader *block = table->slots[slot]; block != nullptr) {
            visit(block);
        }
    }
}

// Returns -1 for a null handle, a missing device or a non-positive element size or capacity. The
// byte width is computed in 64 bits and must fit the 32-bit ByteWidth: elementSize 32 with
// capacity 200,000,000 gives 6.4e9 bytes and is rejected.
int CreateBufferObject(BufferHandleData *data, int reupload, bool index) {
    if (data == nullptr || !HasDevice() || data->elementSize <= 0 || data->capacity <= 0) {
        return -1;
    }
    const uint64_t bytes = static_cast<uint64_t>(data->elementSize) * static_cast<uint64_t>(data->capacity);
    if (bytes > 0xFFFFFFFFu) {
        return -1;
    }
    // The old record is released first. On any later failure data->backend stays null, so the
    // handle is left with no buffer rather than a stale one.
    Graphics_D3D11_BufferObject_Release(data->backend);
    data->backend = nullptr;
    auto *record = new (std::nothrow) D3D11BufferObject{nullptr, data->elementSize, data->capacity};
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = static_cast<uint32_t>(bytes);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = index ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER;
    // A failed nothrow allocation and a failed CreateBuffer share this path. Deleting a null
    // record does nothing.
    if (record == nullptr || D3D11Device_CreateBuffer(&desc, nullptr, &record->buffer) != S_OK) {
        Log(index ? "インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n"
                  : "頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
        delete record;
        return -1;
    }
    data->backend = record;
    // Re-upload copies all capacity elements from the handle's system copy, starting at element 0.
    if (reupload != 0 && data->system != nullptr) {
        Graphics_D3D11_SetBufferData(record, 0, data->system, data->capacity);
    }
    return 0;
}

// The shader of a Shader handle, made from the code the handle keeps.
int RecreateShader(ShaderHandleData *shader) {
    // A handle that keeps no code is skipped with 0, not reported as an error.
    if (shader->code == nullptr || shader->codeSize <= 0) {
        return 0;
    }
    return Graphics_D3D11_CreateShaderHandle(shader->header.handle, shader->kind, shader->code, shader->codeSize);
}

} // namespace

// ---------------------------------------------------------------------------
// Vertex and index buffers

int Graphics_D3D11_VertexBuffer_Create(BufferHandleData *data, int reupload) {
    return CreateBufferObject(data, reupload, false);
}

int Graphics_D3D11_IndexBuffer_Create(BufferHandleData *data, int reupload) {
    return CreateBufferObject(data, reupload, true);
}

// A null backend is accepted and returns 0.
int Graphics_D3D11_BufferObject_Release(void *backend) {
    auto *record = static_cast<D3D11BufferObject *>(backend);
    if (record == nullptr) {
        return 0;
    }
    if (record->buffer != nullptr) {
        // Pending batched draws are flushed first. Any cached vertex or index binding that names
        // this buffer is then cleared, so no later draw refers to the released buffer.
        Graphics_Platform_FlushVertexBatch(0);
        if (D3D11State.vertexBuffer == record->buffer) {
            Graphics_D3D11_SetVertexBuffer(nullptr, 0);
        }
        if (D3D11State.indexBuffer == record->buffer) {
            Graphics_D3D11_SetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT);
        }
        D3D11_ReleaseBuffer(record->buffer);
    }
    // The record is freed here, so the caller must drop its pointer, as the callers here do by
    // nulling data->backend.
    delete record;
    return 0;
}

int Graphics_D3D11_SetBufferData(void *backend, int first, const void *data, int count) {
    auto *record = static_cast<D3D11BufferObject *>(backend);
    // first and count are in elements. The end is checked in 64 bits against the record's element
    // count: with count 100, first 90 and count 10 pass, but first 95 and count 10 fail.
    if (record == nullptr || record->buffer == nullptr || data == nullptr || first < 0 || count < 0 ||
        static_cast<int64_t>(first) + count > record->count) {
        return -1;
    }
    // A zero count succeeds without flushing or touching the GPU.
    if (count == 0) {
        return 0;
    }
    Graphics_Platform_FlushVertexBatch(0);
    D3D11_BOX box;
    // The box is in bytes. With elementSize 16, first 2 and count 3 it spans bytes 32 to 80 of the
    // one-row buffer.
    box.left = static_cast<uint32_t>(first * record->elementSize);
    box.right = static_cast<uint32_t>((first + count) * record->elementSize);
    box.top = 0;
    box.bottom = 1;
    box.front = 0;
    box.back = 1;
    D3D11DeviceContext_UpdateSubresource(record->buffer, 0, &box, data, 0, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Shadow maps

D3D11ShadowMapRecord *D3D11ShadowMapObjects(ShadowMapData *map) {
    // A null map gives null, so callers must check before using the record.
    return map != nullptr ? reinterpret_cast<D3D11ShadowMapRecord *>(map->textureRecord) : nullptr;
}

// The size must lie within the device's maximum texture size. Only objects that are still null are
// created, so a later call can finish a partly built map.
int Graphics_D3D11_CreateShadowMap(ShadowMapData *map, int bits, int floatData) {
    if (map == nullptr || !HasDevice() || map->width <= 0 || map->height <= 0 ||
        map->width > DeviceCaps.maxTextureWidth || map->height > DeviceCaps.maxTextureHeight) {
        return -1;
    }
    D3D11ShadowMapRecord *o = D3D11ShadowMapObjects(map);
    // The handle's texture pointer refers to its own record storage.
    map->texture = map->textureRecord;
    // Drawable one-channel kinds: integer 16 bit, float 16 bit, float 32 bit.
    o->bits = bits == 16 ? 16 : 32;
    o->floatData = floatData != 0 ? 1 : 0;
    // bits 16 picks kind 43 when float and 42 when not; any other bits value is stored as 32 and
    // picks kind 44. The depth format index is 0 for 16 bits and 2 for 32 bits.
    o->colourKind = o->bits == 16 ? (o->floatData ? 43 : 42) : 44;
    o->depthIndex = o->bits == 16 ? 0 : 2;
    const int format = R.formats.texture[o->colourKind];
    // A zero entry means no texture format is available for that kind, so nothing is created.
    if (format == 0) {
        Log("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = static_cast<uint32_t>(map->width);
    desc.Height = static_cast<uint32_t>(map->height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    // desc is shared: the depth texture is built with the depth format first, and the colour
    // texture then overwrites Format and BindFlags. Each texture is made before the views that
    // need it.
    if (o->depth == nullptr) {
        desc.Format = R.formats.depthTexture[o->depthIndex];
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (D3D11Device_CreateTexture2D(&desc, nullptr, &o->depth) != S_OK) {
            Log("シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    if (o->depthView == nullptr) {
        D3D11_VIEW_DESC view;
        view.Format = R.formats.depthView[o->depthIndex];
        view.ViewDimension = D3D11_DIMENSION_TEXTURE2D;
        if (D3D11Device_CreateDepthStencilView(o->depth, &view, &o->depthView) != S_OK) {
            Log("シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    if (o->colour == nullptr) {
        desc.Format = format;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        if (D3D11Device_CreateTexture2D(&desc, nullptr, &o->colour) != S_OK) {
            Log("シャドウマップ用テクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    // One message buffer serves both view-creation failures, which report the format and size.
    char line[192];
    if (o->target == nullptr) {
        D3D11_VIEW_DESC view;
        view.Format = format;
        view.ViewDimension = D3D11_DIMENSION_TEXTURE2D;
        if (D3D11Device_CreateRenderTargetView(o->colour, &view, &o->target) != S_OK) {
            std::snprintf(
                line, sizeof line,
                "シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                format, map->width, map->height);
            Log(line);
            return -1;
        }
    }
    if (o->resource == nullptr) {
        D3D11_VIEW_DESC view;
        view.Format = format;
        view.ViewDimension = D3D11_DIMENSION_TEXTURE2D;
        view.MipLevels = 1;
        if (D3D11Device_CreateShaderResourceView(o->colour, &view, &o->resource) != S_OK) {
            std::snprintf(
                line, sizeof line,
                "シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                format, map->width, map->height);
            Log(line);
            return -1;
        }
    }
    return 0;
}

int Graphics_D3D11_ReleaseShadowMap(void *block) {
    D3D11ShadowMapRecord *o = D3D11ShadowMapObjects(static_cast<ShadowMapData *>(block));
    if (o == nullptr) {
        return 0;
    }
    // The batch is flushed only when there are textures that pending draws could still use.
    if (o->colour != nullptr || o->depth != nullptr) {
        Graphics_Platform_FlushVertexBatch(0);
    }
    // A view still bound would outlive its texture in the caches.
    for (ID3D11ShaderResourceView *&bound : D3D11State.shaderResources) {
        // The slot number comes from the reference's distance from the start of the cached array.
        if (bound != nullptr && bound == o->resource) {
            ID3D11ShaderResourceView *none = nullptr;
            Graphics_D3D11_SetShaderResources(static_cast<int>(&bound - D3D11State.shaderResources), 1, &none);
        }
    }
    // Each of the eight render-target slots that still holds this map's target view is unbound.
    for (int slot = 0; slot < 8; ++slot) {
        if (o->target != nullptr && D3D11State.targets[slot].view == o->target) {
            Graphics_D3D11_SetRenderTarget(nullptr, nullptr, slot);
        }
    }
    // The depth target is unbound before its view is released.
    if (o->depthView != nullptr && D3D11State.depthView == o->depthView) {
        Graphics_D3D11_SetDepthTarget(nullptr, nullptr);
    }
    D3D11_ReleaseTexture2D(o->colour);
    D3D11_ReleaseShaderResourceView(o->resource);
    D3D11_ReleaseRenderTargetView(o->target);
    D3D11_ReleaseTexture2D(o->depth);
    D3D11_ReleaseDepthStencilView(o->depthView);
    return 0;
}

// Each shadow slot takes 64 bytes (16 floats) of the texture constants, so slot 1 starts at byte
// 64. An empty slot or an invalid handle gets the identity matrix.
int Graphics_D3D11_UpdateShadowMapMatrices() {
    // Three view-projection matrices, transposed, at the start of the texture buffer.
    for (int slot = 0; slot < kShadowMapSlots; ++slot) {
        Matrix4x4F matrix{};
        for (int i = 0; i < 4; ++i) {
            matrix.m[i][i] = 1.0f;
        }
        const DxHandleValue handle = DrawSettings.shadowMaps[slot];
        if (const ShadowMapData *map = handle != 0 ? GetShadowMapData(handle) : nullptr; map != nullptr) {
            matrix = map->viewProjection;
        }
        float transposed[16];
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                // Output row r, column c comes from m[c][r], which stores the matrix transposed.
                transposed[row * 4 + column] = matrix.m[column][row];
            }
        }
        std::memcpy(D3D11State.textureConstants.bytes + 64 * slot, transposed, sizeof transposed);
    }
    D3D11State.textureConstants.dirty = 1;
    return 0;
}

// Returns -1 when the extra constant buffer or its CPU copy is missing. Each slot takes 32 bytes
// (8 floats): two depth-bias values, three per-light flags, and a flag in values[5] marking that
// the slot holds a map.
int Graphics_D3D11_UpdateShadowMapParams() {
    D3D11ConstantBuffer *extra = D3D11ConstantBuffers.buffers[kConstantExtra];
    if (extra == nullptr || extra->copy == nullptr) {
        return -1;
    }
    // With highestBackendLight 1, enabled is 2: only lights 0 and 1 are checked, and values[4]
    // keeps its default of 1.
    const int enabled = Transforms.highestBackendLight + 1;
    for (int slot = 0; slot < kShadowMapSlots; ++slot) {
        float values[8] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        const DxHandleValue handle = DrawSettings.shadowMaps[slot];
        if (const ShadowMapData *map = handle != 0 ? GetShadowMapData(handle) : nullptr; map != nullptr) {
            values[0] = map->depthBias[0];
            values[1] = map->depthBias[2];
            values[5] = 1.0f; // the shaders look up only slots that hold a map
            for (int light = 0; light < 3 && light < enabled && light < kBackendLightSlots; ++light) {
                const int index = Transforms.enabledLights[light];
                const LightRecord *record = index >= 0 && index < kLightSlots ? Transforms.lights[index] : nullptr;
                // A light whose record does not use this slot clears its flag. An out-of-range
                // index or a missing record leaves the flag at 1.
                if (record != nullptr && record->shadowMapUse[slot] == 0) {
                    values[2 + light] = 0.0f;
                }
            }
        }
        std::memcpy(extra->copy + 32 * slot, values, sizeof values);
    }
    *extra->dirty = 1;
    return 0;
}

int Graphics_D3D11_ShadowMapSetChanged() {
    // Marks the selection and both constant blocks dirty so the next draw sends them again.
    D3D11State.selectionDirty = 1;
    D3D11State.textureConstants.dirty = 1;
    if (D3D11ConstantBuffer *extra = D3D11ConstantBuffers.buffers[kConstantExtra]; extra != nullptr) {
        *extra->dirty = 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Handle resources around a rebuild

int Graphics_D3D11_ReleaseHandleResources() {
    // Graph textures are released first, and each handle's asynchronous load is waited out before
    // its image is touched.
    ForEachHandle(kHandleTypeGraph, [](HandleHeader *block) {
        WaitHandleAsyncLoad(block->handle);
        auto *graph = reinterpret_cast<GraphHandleData *>(block);
        if (graph->image != nullptr) {
            Graphics_Platform_ReleaseGraphTexture(graph->image);
        }
    });
    ForEachHandle(kHandleTypeShadowMap, [](HandleHeader *block) { Graphics_D3D11_ReleaseShadowMap(block); });
    for (int type : {kHandleTypeVertexBuffer, kHandleTypeIndexBuffer}) {
        ForEachHandle(type, [](HandleHeader *block) {
            // backend is nulled so a later CreateBufferObject, which releases data->backend, does
            // not release a freed record again.
            auto *buffer = reinterpret_cast<BufferHandleData *>(block);
            Graphics_D3D11_BufferObject_Release(buffer->backend);
            buffer->backend = nullptr;
        });
    }
    ForEachHandle(kHandleTypeShader, [](HandleHeader *block) {
        Graphics_D3D11_ReleaseShaderHandle(reinterpret_cast<ShaderHandleData *>(block)->backend);
    });
    // The cached bindings name objects that are gone.
    std::memset(D3D11State.shaderResources, 0, sizeof D3D11State.shaderResources);
    // The cached shader, layout, buffer and texture pointers are cleared because they name objects
    // that no longer exist.
    D3D11State.vertexShader = nullptr;
    D3D11State.pixelShader = nullptr;
    D3D11State.geometryShader = nullptr;
    D3D11State.inputLayout = nullptr;
    D3D11State.vertexBuffer = nullptr;
    D3D11State.indexBuffer = nullptr;
    D3D11State.drawTextureView = nullptr;
    D3D11State.drawTextureResource = nullptr;
    D3D11State.blendTextureView = nullptr;
    D3D11State.blendTextureResource = nullptr;
    return 0;
}

int Graphics_D3D11_RecreateHandleResources() {
    ForEachHandle(kHandleTypeGraph, [](HandleHeader *block) {
        auto *graph = reinterpret_cast<GraphHandleData *>(block);
        if (graph->image != nullptr) {
            // Graph textures are recreated with async set to 0.
            Graphics_Platform_CreateGraphTexture(graph->image, 0);
        }
    });
    ForEachHandle(kHandleTypeShadowMap, [](HandleHeader *block) {
        auto *map = reinterpret_cast<ShadowMapData *>(block);
        const D3D11ShadowMapRecord *o = D3D11ShadowMapObjects(map);
        // Only maps that were created before, and so have bits set, are rebuilt, using their
        // stored bits and float setting.
        if (map->width > 0 && map->height > 0 && o->bits != 0) {
            Graphics_D3D11_CreateShadowMap(map, o->bits, o->floatData);
        }
    });
    ForEachHandle(kHandleTypeVertexBuffer, [](HandleHeader *block) {
        // Re-upload is requested, so each buffer gets its system copy back.
        Graphics_D3D11_VertexBuffer_Create(reinterpret_cast<BufferHandleData *>(block), 1);
    });
    ForEachHandle(kHandleTypeIndexBuffer, [](HandleHeader *block) {
        Graphics_D3D11_IndexBuffer_Create(reinterpret_cast<BufferHandleData *>(block), 1);
    });
    ForEachHandle(kHandleTypeShader,
                  [](HandleHeader *block) { RecreateShader(reinterpret_cast<ShaderHandleData *>(block)); });
    return 0;
}

// ---------------------------------------------------------------------------
// Rebuild

int Graphics_D3D11_RebuildDevice(int changeMode, int width, int height, int colourBits, int refreshRate) {
    // The order matters: the device is initialised before any handle objects are remade, and the
    // mask screen and back buffer are rebuilt after them.
    Graphics_Platform_BeginDeviceRebuild(changeMode, width, height, colourBits, refreshRate);
    Graphics_D3D11_InitializeDevice();
    Graphics_D3D11_RecreateHandleResources();
    RecreateMaskScreen();
    // A rebuild without a size keeps the screen's.
    if (width <= 0 || height <= 0) {
        // A width or height that is zero or negative means the rebuild keeps the current screen
        // size.
        width = ScreenWidth();
        height = ScreenHeight();
    }
    // A windowed rebuild outside a mode change only resizes the back buffer. Every other case
    // recreates the whole swap chain.
    if (IsWindowedMode() != 0 && MainWindow.run.modeChanging == 0) {
        Graphics_D3D11_ResizeBackBuffer(R.currentTarget, width, height);
    } else {
        Graphics_D3D11_RecreateSwapChain(R.currentTarget);
    }
    // The new device starts with the settings of the old one and the graphics
    // core's draw target; otherwise the next draw would go nowhere, with
    // none of the states it had.
    Graphics_D3D11_RestoreStatesAfterRebuild();
    Graphics_D3D11_MapStandardVertexBuffer();
    // The draw target is resolved again from its handle value by type. A value that is neither a
    // Graph nor a shadow map leaves both pointers null.
    const DxHandleValue target = DrawSettings.targets[0];
    GraphHandleData *graph =
        target > 0 && HandleTypeOf(target) == kHandleTypeGraph ? GetGraphHandleData(target) : nullptr;
    const ShadowMapData *map =
        target > 0 && HandleTypeOf(target) == kHandleTypeShadowMap ? GetShadowMapData(target) : nullptr;
    Graphics_D3D11_SetDrawTarget(0, graph, nullptr, map);
    // The clip area is reset to cover the whole width and height chosen above.
    SetDrawClipArea(0, 0, width, height);
    return 0;
}
