// The device objects of the layer's handles around a device rebuild: graph
// textures, vertex and index buffers and shaders go with the old device and
// are made again on the new one from what the handles keep.
#include <cstring>

#include "rezov/base/handle.h"
#include "rezov/base/log.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/d3d9/shader_byte_code.h"
#include "rezov/d3d9/state_cache.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/movie/movie_handle.h"

namespace {

// The shadow-map objects are stored by reinterpret_cast inside the handle's own textureRecord
// bytes, so the build stops if the record ever outgrows that storage.
static_assert(sizeof(D3D9ShadowMapRecord) <= sizeof(ShadowMapData::textureRecord));

// The model vertex (position, normal, diffuse, specular, two coordinate
// pairs) of buffer kind 0; every other vertex size is a declared vertex.
constexpr int32_t kModelVertexSize = 48;

// Visits every occupied slot from lowestSlot to highestSlot, never past maximum, and does nothing
// for an unregistered type or one without a slot array. Each handle's pending asynchronous load is
// waited for first, so the visitor never sees a half-loaded handle whose device objects could
// still be appearing.
template <typename Data, typename Visit> void ForEachLive(int type, Visit visit) {
    HandleTypeTable *table = GetHandleTypeTable(type);
    if (table == nullptr || !table->registered || table->slots == nullptr) {
        return;
    }
    for (int slot = table->lowestSlot; slot <= table->highestSlot && slot < table->maximum; ++slot) {
        HandleHeader *block = table->slots[slot];
        if (block != nullptr) {
            WaitHandleAsyncLoad(block->handle);
            visit(reinterpret_cast<Data *>(block));
        }
    }
}

// Clearing backend after the release is what lets the recreate pass see the buffer as missing and
// make a new one.
void ReleaseBuffer(BufferHandleData *buffer) {
    auto *object = static_cast<IDirect3DBuffer9 *>(buffer->backend);
    D3D_ReleaseObject(object);
    buffer->backend = nullptr;
}

} // namespace

int Graphics_D3D9_CreateShaderObject(ShaderHandleData *shader) {
    return Graphics_D3D9_MakeShaderObject(shader, 0);
}

GpuObject *Graphics_D3D9_ShaderObject(const ShaderHandleData *shader) {
    if (shader == nullptr || shader->backend == nullptr) {
        return nullptr;
    }
    return static_cast<const D3D9ShaderRecord *>(shader->backend)->shader;
}

// Works in a fixed order: graph textures, vertex buffers, index buffers, shadow maps, then
// shaders. Only graphs whose image format has the texture flag hold a device texture. Graphs fed
// by a movie (movie not -1) have the movie flagged as surface-lost; a Theora movie also drops its
// device surface.
int Graphics_D3D9_ReleaseHandleResources() {
    ForEachLive<GraphHandleData>(kHandleTypeGraph, [](GraphHandleData *graph) {
        if (graph->image != nullptr && graph->image->format.texture) {
            Graphics_Platform_ReleaseGraphTexture(graph->image);
        }
        // A movie decoding into the graph makes its surface again.
        if (graph->image != nullptr && graph->image->movie != -1) {
            FlagMovieSurfaceLost(graph->image->movie);
            // Its surface goes with the old device; the next frame has a new one made.
            const MovieHandle *movie = GetMovieHandleData(graph->image->movie);
            if (movie != nullptr && movie->isTheora && movie->decoder != nullptr) {
                ReleaseTheoraDeviceSurface(movie->decoder, 0);
            }
        }
    });
    // The shared helper is passed straight in as the visitor, for both vertex and index handles.
    ForEachLive<BufferHandleData>(kHandleTypeVertexBuffer, ReleaseBuffer);
    ForEachLive<BufferHandleData>(kHandleTypeIndexBuffer, ReleaseBuffer);
    ForEachLive<ShadowMapData>(kHandleTypeShadowMap, [](ShadowMapData *map) { Graphics_D3D9_ReleaseShadowMap(map); });
    // A shader handle with no record is skipped; one with a record loses its shader object and the
    // record link, which the recreate pass tests.
    ForEachLive<ShaderHandleData>(kHandleTypeShader, [](ShaderHandleData *shader) {
        if (shader->backend != nullptr) {
            auto *record = static_cast<D3D9ShaderRecord *>(shader->backend);
            D3D_ReleaseObject(record->shader);
            shader->backend = nullptr;
        }
    });
    return 0;
}

// Makes only what is missing, in the same order as the release pass. A buffer needs a positive
// element size and capacity. Its kind comes from the element size: 48 bytes gives kind 0 (model
// vertices) and any other size gives kind 1. For index buffers, 4 bytes gives 32-bit and 2 gives
// 16-bit. Reupload 1 writes the kept data back.
int Graphics_D3D9_RecreateHandleResources() {
    ForEachLive<GraphHandleData>(kHandleTypeGraph, [](GraphHandleData *graph) {
        if (graph->image != nullptr && graph->image->format.texture) {
            Graphics_Platform_CreateGraphTexture(graph->image, 0);
        }
    });
    ForEachLive<BufferHandleData>(kHandleTypeVertexBuffer, [](BufferHandleData *buffer) {
        if (buffer->backend == nullptr && buffer->elementSize > 0 && buffer->capacity > 0) {
            Graphics_D3D9_CreateVertexBufferObject(buffer, buffer->elementSize == kModelVertexSize ? 0 : 1, 1);
        }
    });
    ForEachLive<BufferHandleData>(kHandleTypeIndexBuffer, [](BufferHandleData *buffer) {
        if (buffer->backend == nullptr && buffer->elementSize > 0 && buffer->capacity > 0) {
            Graphics_D3D9_CreateIndexBufferObject(buffer, buffer->elementSize == 4 ? 1 : 0, 1);
        }
    });
    // bits stays 0 until a first creation succeeds in setting it, so never-made maps are skipped.
    // Remade maps keep their earlier depth and float choice and are built synchronously (async 0).
    ForEachLive<ShadowMapData>(kHandleTypeShadowMap, [](ShadowMapData *map) {
        const D3D9ShadowMapRecord *o = D3D9ShadowMapObjects(map);
        if (map->width > 0 && map->height > 0 && o->bits != 0) {
            Graphics_D3D9_CreateShadowMap(map, o->bits, o->floatData, 0);
        }
    });
    ForEachLive<ShaderHandleData>(kHandleTypeShader, [](ShaderHandleData *shader) {
        // A shader without kept code cannot be rebuilt and is left without an object.
        if (shader->backend == nullptr && shader->code != nullptr) {
            Graphics_D3D9_CreateShaderObject(shader);
        }
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Vertex and index buffer entries

namespace {

// The handle whose buffer object this is: the element size and capacity
// live there.
BufferHandleData *OwnerOf(int type, const void *object) {
    BufferHandleData *found = nullptr;
    HandleTypeTable *table = GetHandleTypeTable(type);
    if (object == nullptr || table == nullptr || !table->registered || table->slots == nullptr) {
        return nullptr;
    }
    // A linear scan over the slot range that stops at the first handle whose backend matches, so
    // each write costs time in proportion to the number of live slots.
    for (int slot = table->lowestSlot; slot <= table->highestSlot && slot < table->maximum && found == nullptr;
         ++slot) {
        auto *buffer = reinterpret_cast<BufferHandleData *>(table->slots[slot]);
        if (buffer != nullptr && buffer->backend == object) {
            found = buffer;
        }
    }
    return found;
}

// Returns 0 when the handle has no object (nothing written) and -1 for a missing owner, null data
// or a negative first or count. The range check is done in 64 bits so first plus count cannot
// wrap. For example, first 2147483647 with count 1 gives 2147483648, which exceeds any capacity.
// Offsets are in bytes. With elementSize 48, first 10 and count 4, the lock covers 192 bytes from
// offset 480.
int WriteBuffer(int type, void *backend, int first, const void *data, int count, const char *lockFailure) {
    auto *object = static_cast<IDirect3DBuffer9 *>(backend);
    if (object == nullptr) {
        return 0;
    }
    BufferHandleData *owner = OwnerOf(type, backend);
    if (owner == nullptr || data == nullptr || first < 0 || count < 0 ||
        int64_t{first} + count > int64_t{owner->capacity}) {
        return -1;
    }
    // An empty write returns before the flush and lock, so it costs nothing.
    if (count == 0) {
        return 0;
    }
    // A draw still batched may read the old contents.
    Graphics_Platform_FlushVertexBatch(0);
    const uint32_t size = static_cast<uint32_t>(owner->elementSize);
    void *locked = nullptr;
    if (D3D9Buffer_Lock(object, static_cast<uint32_t>(first) * size, static_cast<uint32_t>(count) * size, &locked, 0) !=
            D3D_OK ||
        locked == nullptr) {
        WriteLogUtf8(lockFailure);
        return -1;
    }
    std::memcpy(locked, data, static_cast<size_t>(count) * size);
    D3D9Buffer_Unlock(object);
    return 0;
}

} // namespace

// Flushing first lets any batched draw that still uses this buffer run before it goes.
int Graphics_D3D9_ReleaseBufferObject(void *backend) {
    auto *object = static_cast<IDirect3DBuffer9 *>(backend);
    if (object == nullptr) {
        return 0;
    }
    Graphics_Platform_FlushVertexBatch(0);
    // A binding left in the caches would name a freed buffer.
    if (D3D9Cache.streamSource == object) {
        Graphics_D3D9_SetVertexBuffer(nullptr, 0);
    }
    if (D3D9Cache.indexBuffer == object) {
        Graphics_D3D9_SetIndexBuffer(nullptr);
    }
    D3D_ReleaseObject(object);
    return 0;
}

int Graphics_D3D9_SetVertexBufferData(void *backend, int first, const void *data, int count) {
    return WriteBuffer(kHandleTypeVertexBuffer, backend, first, data, count, "頂点バッファのロックに失敗しました\n");
}

int Graphics_D3D9_SetIndexBufferData(void *backend, int first, const void *data, int count) {
    return WriteBuffer(kHandleTypeIndexBuffer, backend, first, data, count,
                       "インデックスバッファのロックに失敗しました\n");
}

// ---------------------------------------------------------------------------
// Shadow maps

D3D9ShadowMapRecord *D3D9ShadowMapObjects(ShadowMapData *map) {
    // The record lives inside the handle, so it exists as long as the handle does; a null map
    // gives null.
    return map != nullptr ? reinterpret_cast<D3D9ShadowMapRecord *>(map->textureRecord) : nullptr;
}

// Fails with -1 when there is no map, no valid device or no positive size. Any bits other than 16
// becomes 32, and any nonzero floatData becomes 1. For 32 bits the float flag does not change the
// row, which is always 44. Only missing objects are made: an existing depth surface is kept. The
// texture and its level-0 surface are made together, and whichever step fails has its pointer
// reset to null.
int Graphics_D3D9_CreateShadowMap(ShadowMapData *map, int bits, int floatData, int async) {
    if (map == nullptr || !D3D9_IsDeviceValid() || map->width <= 0 || map->height <= 0) {
        return -1;
    }
    D3D9ShadowMapRecord *o = D3D9ShadowMapObjects(map);
    // Points the handle's texture at the inline record, so users of map->texture reach these
    // objects.
    map->texture = map->textureRecord;
    o->bits = bits == 16 ? 16 : 32;
    o->floatData = floatData != 0 ? 1 : 0;
    // One-channel drawable rows: 42 integer 16 bit, 43 float 16 bit, 44 float 32 bit.
    const int row = o->bits == 16 ? (o->floatData ? 43 : 42) : 44;
    const int format = D3D9Device.formats.texture[row];
    const int depthFormat = o->bits == 16 ? D3D9Device.formats.depth16 : D3D9Device.formats.depth32;
    if (format == D3DFMT_UNKNOWN) {
        WriteLogUtf8("シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const auto width = static_cast<uint32_t>(map->width);
    const auto height = static_cast<uint32_t>(map->height);
    if (o->depth == nullptr &&
        (D3D9Device_CreateDepthStencilSurface_ASync(width, height, depthFormat, D3DMULTISAMPLE_NONE, 0, 0, &o->depth,
                                                    async) != D3D_OK ||
         o->depth == nullptr)) {
        o->depth = nullptr;
        WriteLogUtf8("シャドウマップ用深度サーフェスの作成に失敗しました\n");
        return -1;
    }
    if (o->texture == nullptr) {
        if (D3D9Device_CreateTexture_ASync(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                           &o->texture, async) != D3D_OK ||
            o->texture == nullptr) {
            o->texture = nullptr;
            WriteLogUtf8("シャドウマップ用テクスチャの作成に失敗しました\n");
            return -1;
        }
        if (D3D9Texture_GetSurfaceLevel_ASync(o->texture, 0, &o->surface, async) != D3D_OK || o->surface == nullptr) {
            o->surface = nullptr;
            WriteLogUtf8("シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

// Returns 0 when nothing is held. While the device is valid, every cached binding is undone before
// the release. Target 0 goes back to the sub back buffer, or to the back buffer when there is
// none. Slots 1 to 7 are emptied. The depth-stencil falls back to the device depth buffer.
int Graphics_D3D9_ReleaseShadowMap(void *block) {
    D3D9ShadowMapRecord *o = D3D9ShadowMapObjects(static_cast<ShadowMapData *>(block));
    if (o == nullptr || (o->depth == nullptr && o->texture == nullptr && o->surface == nullptr)) {
        return 0;
    }
    if (D3D9_IsDeviceValid()) {
        Graphics_Platform_FlushVertexBatch(0);
        // Bindings left in the caches would name freed objects.
        for (int stage = 0; stage < kD3D9CachedStages; ++stage) {
            if (o->texture != nullptr && D3D9Cache.textures[stage] == o->texture) {
                Graphics_D3D9_SetTextureCached(stage, nullptr);
            }
        }
        if (o->surface != nullptr && D3D9Cache.renderTargets[0] == o->surface) {
            Graphics_D3D9_SetRenderTarget(
                D3D9Device.subBackBuffer != nullptr ? D3D9Device.subBackBuffer : D3D9Device.backBuffer, 0);
        }
        for (int slot = 1; slot < 8; ++slot) {
            if (o->surface != nullptr && D3D9Cache.renderTargets[slot] == o->surface) {
                Graphics_D3D9_SetRenderTarget(nullptr, slot);
            }
        }
        IDirect3DSurface9 *depth = nullptr;
        if (o->depth != nullptr && D3D9Device_GetDepthStencilSurface(&depth) == D3D_OK) {
            if (depth == o->depth) {
                D3D9Device_SetDepthStencilSurface(D3D9Device.depthBuffer);
            }
            // GetDepthStencilSurface hands back a counted reference, so it is released whether or
            // not it matched.
            depth->Release();
        }
    }
    // The level-0 surface is released before its texture.
    D3D_ReleaseObject(o->depth);
    D3D_ReleaseObject(o->surface);
    D3D_ReleaseObject(o->texture);
    return 0;
}
