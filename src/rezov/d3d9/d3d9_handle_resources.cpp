// The device objects of the layer's handles around a device rebuild: graph
// textures, vertex and index buffers and shaders go with the old device and
// are made again on the new one from what the handles keep.
#include <string>

#include "rezov/base/handle.h"
#include "rezov/base/log.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/shader_handles.h"
#include "rezov/movie/movie_handle.h"

namespace {

// A shader handle's back-end record on this back end.
struct D3D9ShaderRecord {
    GpuObject *shader;
};
static_assert(sizeof(D3D9ShaderRecord) <= sizeof(ShaderHandleData::backendRecord));

// The model vertex (position, normal, diffuse, specular, two coordinate
// pairs) of buffer kind 0; every other vertex size is a declared vertex.
constexpr int32_t kModelVertexSize = 48;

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

void ReleaseBuffer(BufferHandleData *buffer) {
    auto *object = static_cast<IDirect3DBuffer9 *>(buffer->backend);
    D3D_ReleaseObject(object);
    buffer->backend = nullptr;
}

} // namespace

int Graphics_D3D9_CreateShaderObject(ShaderHandleData *shader) {
    if (shader == nullptr || shader->code == nullptr || shader->codeSize <= 0 ||
        (shader->kind != kShaderKindVertex && shader->kind != kShaderKindPixel)) {
        return -1;
    }
    auto *record = reinterpret_cast<D3D9ShaderRecord *>(shader->backendRecord);
    record->shader = nullptr;
    shader->backend = nullptr;
    // The kept code is text without a terminating zero.
    const std::string code(static_cast<const char *>(shader->code), static_cast<size_t>(shader->codeSize));
    HRESULT result = D3DERR_INVALIDCALL;
    if (shader->kind == kShaderKindVertex) {
        IDirect3DVertexShader9 *made = nullptr;
        result = D3D9Device_CreateVertexShader_ASync(code.c_str(), &made, 0);
        record->shader = made;
    } else {
        IDirect3DPixelShader9 *made = nullptr;
        result = D3D9Device_CreatePixelShader_ASync(code.c_str(), &made, 0);
        record->shader = made;
    }
    if (result != D3D_OK || record->shader == nullptr) {
        WriteLogUtf8(shader->kind == kShaderKindVertex ? "頂点シェーダーの作成に失敗しました\n"
                                                       : "ピクセルシェーダーの作成に失敗しました\n");
        record->shader = nullptr;
        return -1;
    }
    shader->backend = record;
    return 0;
}

GpuObject *Graphics_D3D9_ShaderObject(const ShaderHandleData *shader) {
    if (shader == nullptr || shader->backend == nullptr) {
        return nullptr;
    }
    return static_cast<const D3D9ShaderRecord *>(shader->backend)->shader;
}

int Graphics_D3D9_ReleaseHandleResources() {
    ForEachLive<GraphHandleData>(kHandleTypeGraph, [](GraphHandleData *graph) {
        if (graph->image != nullptr && graph->image->format.texture) {
            Graphics_Platform_ReleaseGraphTexture(graph->image);
        }
        // A movie decoding into the graph makes its surface again.
        if (graph->image != nullptr && graph->image->movie != -1) {
            FlagMovieSurfaceLost(graph->image->movie);
        }
    });
    ForEachLive<BufferHandleData>(kHandleTypeVertexBuffer, ReleaseBuffer);
    ForEachLive<BufferHandleData>(kHandleTypeIndexBuffer, ReleaseBuffer);
    ForEachLive<ShaderHandleData>(kHandleTypeShader, [](ShaderHandleData *shader) {
        if (shader->backend != nullptr) {
            auto *record = static_cast<D3D9ShaderRecord *>(shader->backend);
            D3D_ReleaseObject(record->shader);
            shader->backend = nullptr;
        }
    });
    return 0;
}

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
    ForEachLive<ShaderHandleData>(kHandleTypeShader, [](ShaderHandleData *shader) {
        if (shader->backend == nullptr && shader->code != nullptr) {
            Graphics_D3D9_CreateShaderObject(shader);
        }
    });
    return 0;
}
