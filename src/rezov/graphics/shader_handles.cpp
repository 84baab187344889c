/*
 * Runs the handle types of programmable drawing through the graphics core's handle system. The
 * type table gives each type its block size, limit and init/delete callbacks, and the delete
 * callbacks clear draw-state slots that still name the handle. A shader is made from a heap copy
 * of its code handed to the back end, either at once or later through an async load request
 * running the same setup. Shadow maps build their views from a light direction and fit an
 * orthographic projection around their box. Three grow-only heap blocks serve as vertex scratch
 * space.
 */
#include "rezov/graphics/shader_handles.h"

#include <algorithm>
#include <cstring>

#include "rezov/base/async_load.h"
#include "rezov/base/memory.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/draw_target.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/mask_screen.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/graphics/transforms.h"

// VertexBuffer and IndexBuffer share one block layout and one pair of callbacks.
const ProgrammableHandleType kProgrammableHandleTypes[5] = {
    {kHandleTypeShader, u"Shader", static_cast<int>(sizeof(ShaderHandleData)), 4096, InitShaderCallback,
     DeleteShaderCallback},
    {kHandleTypeShaderConstantBuffer, u"ShaderConstantBuffer", static_cast<int>(sizeof(ShaderConstantBufferData)),
     32768, InitConstantBufferCallback, DeleteConstantBufferCallback},
    {kHandleTypeVertexBuffer, u"VertexBuffer", static_cast<int>(sizeof(BufferHandleData)), 16384, InitBufferCallback,
     DeleteBufferCallback},
    {kHandleTypeIndexBuffer, u"IndexBuffer", static_cast<int>(sizeof(BufferHandleData)), 16384, InitBufferCallback,
     DeleteBufferCallback},
    {kHandleTypeShadowMap, u"ShadowMap", static_cast<int>(sizeof(ShadowMapData)), 8192, InitShadowMapCallback,
     DeleteShadowMapCallback},
};

namespace {

// The size is the allocated byte count; it only grows until ReleaseVertexWork.
struct VertexWorkBlock {
    void *data = nullptr;
    int64_t size = 0;
};
VertexWorkBlock vertexWork[kVertexWorkBuffers];

bool IsRegistered(int type) {
    const HandleTypeTable *table = GetHandleTypeTable(type);
    return table != nullptr && table->registered != 0;
}

int DeleteAllOfType(int type) {
    // An unregistered type counts as nothing to delete and returns 0.
    return IsRegistered(type) ? DeleteAllHandlesOfType(type, nullptr) : 0;
}

// Stores the code and has the back end make its object. 0 or -1.
int SetupShaderHandle(DxHandleValue handle, int kind, const void *code, int size) {
    // Used by both the direct and the async path. A failed copy allocation returns -1 and leaves
    // setupResult untouched. Otherwise the back end's result is stored, and only its sign decides
    // the return. With no code or a size of 0 or less, nothing is copied.
    auto *shader = reinterpret_cast<ShaderHandleData *>(CheckHandleNoWait(kHandleTypeShader, handle));
    if (shader == nullptr) {
        return -1;
    }
    shader->kind = kind;
    if (code != nullptr && size > 0) {
        shader->code = DXALLOC(static_cast<size_t>(size));
        if (shader->code == nullptr) {
            return -1;
        }
        std::memcpy(shader->code, code, static_cast<size_t>(size));
        shader->codeSize = size;
    }
    shader->setupResult = Graphics_Platform_CreateShaderHandle(handle, kind, shader->code, shader->codeSize);
    return shader->setupResult < 0 ? -1 : 0;
}

void SetupShaderAsyncBody(AsyncLoadRequest *request) {
    int position = 0;
    // The values come out in the order CreateShaderFromMemory packs them: handle, kind, then the
    // code bytes.
    const DxHandleValue handle = UnpackAsyncInt(request->parameters, &position);
    const int kind = UnpackAsyncInt(request->parameters, &position);
    int size = 0;
    const void *code = UnpackAsyncBytes(request->parameters, &position, &size);
    // When the wait reports false, the body returns without setup, without a recorded result and
    // without ending the load.
    if (!WaitForLoadBegun(handle)) {
        return;
    }
    const int result = SetupShaderHandle(handle, kind, code, size);
    if (HandleHeader *block = GetHandleData(handle)) {
        block->asyncLoadResult = result;
    }
    // The result is recorded first and the load ended before a failed handle is deleted.
    EndHandleAsyncLoad(handle);
    if (result < 0) {
        DeleteHandle(handle, 0, 0);
    }
}

int SelectShader(DxHandleValue handle, int kind, DxHandleValue *slot) {
    // A dead handle or one of another kind returns -1 and leaves the slot as it was.
    if (handle <= 0) {
        *slot = 0;
        return 0;
    }
    const ShaderHandleData *shader = GetShaderHandleData(handle);
    if (shader == nullptr || shader->kind != kind) {
        return -1;
    }
    *slot = handle;
    return 0;
}

int SetBufferData(int type, const void *data, int count, DxHandleValue handle, bool vertices) {
    auto *buffer = reinterpret_cast<BufferHandleData *>(CheckHandle(type, handle));
    // count may run from 0 to capacity, and data may be null only when count is 0. For example,
    // 100 elements of 32 bytes copy 3200 bytes into the system copy, which is uploaded from
    // element 0.
    if (buffer == nullptr || count < 0 || count > buffer->capacity || (count > 0 && data == nullptr)) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    std::memcpy(buffer->system, data, static_cast<size_t>(count) * static_cast<size_t>(buffer->elementSize));
    const int result = vertices ? Graphics_Platform_SetVertexBufferData(buffer->backend, 0, buffer->system, count)
                                : Graphics_Platform_SetIndexBufferData(buffer->backend, 0, buffer->system, count);
    return result < 0 ? -1 : 0;
}

Vector3F Cross(Vector3F a, Vector3F b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

int InitShaderCallback(HandleHeader *block) {
    auto *shader = reinterpret_cast<ShaderHandleData *>(block);
    // The back-end record lives inside the handle block, so it needs no allocation of its own.
    shader->backend = shader->backendRecord;
    return 0;
}

int DeleteShaderCallback(HandleHeader *block) {
    auto *shader = reinterpret_cast<ShaderHandleData *>(block);
    const DxHandleValue handle = block->handle;
    // Clears every draw-state slot that still selects this shader, so none is left pointing at a
    // deleted handle.
    for (DxHandleValue *selected :
         {&DrawSettings.vertexShader, &DrawSettings.secondShader, &DrawSettings.pixelShader}) {
        if (*selected == handle) {
            *selected = 0;
        }
    }
    if (shader->code != nullptr) {
        DXFREE(shader->code);
        shader->code = nullptr;
    }
    Graphics_Platform_ReleaseShaderHandle(shader->backend);
    return 0;
}

int InitConstantBufferCallback(HandleHeader *) {
    return 0;
}

int DeleteConstantBufferCallback(HandleHeader *block) {
    Graphics_Platform_ReleaseConstantBufferHandle(reinterpret_cast<ShaderConstantBufferData *>(block)->backend);
    return 0;
}

int InitBufferCallback(HandleHeader *) {
    return 0;
}

int DeleteBufferCallback(HandleHeader *block) {
    Graphics_Platform_ReleaseBufferObject(reinterpret_cast<BufferHandleData *>(block)->backend);
    return 0;
}

int InitShadowMapCallback(HandleHeader *block) {
    auto *map = reinterpret_cast<ShadowMapData *>(block);
    // Width and height of -1 mark a map not yet sized. The initial light points straight down, and
    // the views are built through SetShadowMapLightDirection.
    map->width = -1;
    map->height = -1;
    map->texture = map->textureRecord;
    map->depthBias[0] = 0.002f;
    map->depthBias[1] = 0.0f;
    map->depthBias[2] = 0.0007f;
    map->scale = 1.0f;
    map->projection.m[3][3] = 1.0f;
    MultiplyMatrixF(&map->viewProjection, map->view[0], map->projection);
    SetShadowMapLightDirection(block->handle, 0.0f, -1.0f, 0.0f);
    return 0;
}

int DeleteShadowMapCallback(HandleHeader *block) {
    const DxHandleValue handle = block->handle;
    // Clears every slot holding the map and ends any draw into it before the back end releases its
    // object.
    for (int slot = 0; slot < kShadowMapSlots; ++slot) {
        if (DrawSettings.shadowMaps[slot] == handle) {
            ClearShadowMapSlot(slot);
        }
    }
    if (reinterpret_cast<ShadowMapData *>(block)->drawing != 0 && DrawSettings.shadowMapDrawHandle == handle) {
        EndShadowMapDraw();
    }
    Graphics_Platform_ReleaseShadowMapDevice(block);
    return 0;
}

DxHandleValue CreateShaderFromMemory(int kind, const void *code, int size, int async) {
    if (Graphics_Platform_IsDeviceReady() == 0 || !DeviceCaps.programmableShaders || !GraphicsScreen.started) {
        return -1;
    }
    const DxHandleValue handle = AddHandle(kHandleTypeShader, 0, -1);
    if (handle == -1) {
        return -1;
    }
    if (async) {
        // Runs twice: first with no block to learn the byte count, then into the request's
        // parameters. A negative count means no request is made.
        const auto pack = [&](void *block) {
            int position = 0;
            PackAsyncInt(block, &position, handle);
            PackAsyncInt(block, &position, kind);
            if (PackAsyncBytes(block, &position, code, size) < 0) {
                return -1;
            }
            return position;
        };
        const int bytes = pack(nullptr);
        AsyncLoadRequest *request = bytes >= 0 ? AllocAsyncLoadRequest(bytes) : nullptr;
        if (request != nullptr) {
            pack(request->parameters);
            request->body = SetupShaderAsyncBody;
            // Once the request is queued, the handle is returned at once with its load begun, and
            // setup runs later in SetupShaderAsyncBody. Any failure before then frees the request
            // and deletes the handle.
            if (AddAsyncLoadRequest(request) == 0) {
                BeginHandleAsyncLoad(handle, request->slot);
                return handle;
            }
            FreeAsyncLoadRequest(request);
        }
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    if (SetupShaderHandle(handle, kind, code, size) < 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

ShaderHandleData *GetShaderHandleData(DxHandleValue shader) {
    return reinterpret_cast<ShaderHandleData *>(CheckHandle(kHandleTypeShader, shader));
}

int SetUseVertexShader(DxHandleValue shader) {
    return SelectShader(shader, kShaderKindVertex, &DrawSettings.vertexShader);
}

int SetUsePixelShader(DxHandleValue shader) {
    return SelectShader(shader, kShaderKindPixel, &DrawSettings.pixelShader);
}

int ClearGeometryShaderSlot() {
    DrawSettings.secondShader = 0;
    return 0;
}

int SetShaderTextureSlot(int slot, DxHandleValue handle) {
    if (slot < 0 || slot >= kShaderTextureSlots) {
        return -1;
    }
    // Any value other than -1 must be a live Graph or ShadowMap, otherwise -1 is returned with the
    // slot unchanged.
    if (handle == -1) {
        DrawSettings.shaderTextures[slot] = 0;
        return 0;
    }
    if (CheckHandle(kHandleTypeGraph, handle) == nullptr && CheckHandle(kHandleTypeShadowMap, handle) == nullptr) {
        return -1;
    }
    DrawSettings.shaderTextures[slot] = handle;
    return 0;
}

int UpdateSlotGraphMovies() {
    const GraphMovieLink &movies = GetGraphMovieLink();
    for (DxHandleValue handle : DrawSettings.shaderTextures) {
        // Empty slots and shadow maps are skipped. Graphs whose movie is not -1 get a frame
        // update, but only when the movie link has an update routine.
        if (handle == 0 || HandleTypeOf(handle) != kHandleTypeGraph) {
            continue;
        }
        const GraphHandleData *graph = GetGraphHandleData(handle);
        if (graph != nullptr && graph->image != nullptr && graph->image->movie != -1 && movies.updateFrame != nullptr) {
            movies.updateFrame(graph->image->movie);
        }
    }
    return 0;
}

int GetShaderModelLevel() {
    return Graphics_Platform_GetShaderModel();
}

int DeleteAllShaders() {
    // Shaders and constant buffers need a started core; vertex and index buffers are deleted
    // regardless.
    return GraphicsScreen.started ? DeleteAllOfType(kHandleTypeShader) : -1;
}

int DeleteAllShaderConstantBuffers() {
    return GraphicsScreen.started ? DeleteAllOfType(kHandleTypeShaderConstantBuffer) : -1;
}

int DeleteAllVertexBuffers() {
    return DeleteAllOfType(kHandleTypeVertexBuffer);
}

int DeleteAllIndexBuffers() {
    return DeleteAllOfType(kHandleTypeIndexBuffer);
}

int SetVertexBufferData(const void *data, int count, DxHandleValue buffer) {
    return SetBufferData(kHandleTypeVertexBuffer, data, count, buffer, true);
}

int SetIndexBufferData(const void *data, int count, DxHandleValue buffer) {
    return SetBufferData(kHandleTypeIndexBuffer, data, count, buffer, false);
}

ShadowMapData *GetShadowMapData(DxHandleValue shadowMap) {
    return reinterpret_cast<ShadowMapData *>(CheckHandle(kHandleTypeShadowMap, shadowMap));
}

int SetShadowMapLightDirection(DxHandleValue shadowMap, float x, float y, float z) {
    ShadowMapData *map = GetShadowMapData(shadowMap);
    if (map == nullptr) {
        return -1;
    }
    Vector3F d;
    NormalizeVectorF(&d, {x, y, z});
    // (d.z, 0, -d.x) is perpendicular to d, since their dot product is 0, but it vanishes when d
    // lies on the y axis. For d = (0, -1, 0) the fallback side is (0, 0, -1), and up = d × side =
    // (1, 0, 0).
    Vector3F side = {d.z, 0.0f, -d.x};
    if (side.x * side.x + side.y * side.y + side.z * side.z <= 1e-7f) {
        // The direction runs along the y axis: the side comes from the x axis.
        side = {0.0f, -d.z, d.y};
    }
    Vector3F up = Cross(d, side);
    NormalizeVectorF(&side, side);
    NormalizeVectorF(&up, up);
    for (Matrix4x4F &view : map->view) {
        // The columns of the upper 3x3 are side, up and d, so a row vector p maps to (p·side,
        // p·up, p·d). Both views get the same rotation, and their translation row is left to
        // UpdateShadowMapView.
        const Vector3F columns[3] = {side, up, d};
        for (int column = 0; column < 3; ++column) {
            view.m[0][column] = columns[column].x;
            view.m[1][column] = columns[column].y;
            view.m[2][column] = columns[column].z;
        }
        view.m[3][3] = 1.0f;
    }
    // The direction is stored as passed, not normalised.
    map->lightDirection = {x, y, z};
    if (map->prepared != 0) {
        UpdateShadowMapView(map);
    }
    return 0;
}

int UpdateShadowMapView(ShadowMapData *map) {
    if (map == nullptr) {
        return -1;
    }
    // The box's corners in light space: the rows of the rotation are the
    // light's side, up and direction.
    const Matrix4x4F &rotation = map->view[0];
    float low[3] = {0.0f, 0.0f, 0.0f}, high[3] = {0.0f, 0.0f, 0.0f};
    // Each of the 8 corners is measured along side, up and light; the first corner seeds the
    // minimum and maximum.
    for (int i = 0; i < 8; ++i) {
        const Vector3F &p = map->box[i];
        for (int axis = 0; axis < 3; ++axis) {
            const float v = p.x * rotation.m[0][axis] + p.y * rotation.m[1][axis] + p.z * rotation.m[2][axis];
            low[axis] = i == 0 ? v : std::min(low[axis], v);
            high[axis] = i == 0 ? v : std::max(high[axis], v);
        }
    }
    for (Matrix4x4F &view : map->view) {
        // x and y are centred, and z is shifted so that the nearest corner sits at depth 0.
        view.m[3][0] = -(high[0] + low[0]) / 2.0f;
        view.m[3][1] = -(high[1] + low[1]) / 2.0f;
        view.m[3][2] = -low[2];
    }
    // A flat box has no extent along an axis: that scale stays 1.
    const auto scale = [](float extent, float span) { return extent > 0.0f ? span / extent : 1.0f; };
    map->projection = Matrix4x4F{};
    // The x and y extents map to 2 and the z extent to 1. For example, x from -5 to 15 gets a
    // translation of -5 and a scale of 0.1, sending -5 to -1 and 15 to 1.
    map->projection.m[0][0] = scale(high[0] - low[0], 2.0f);
    map->projection.m[1][1] = scale(high[1] - low[1], 2.0f);
    map->projection.m[2][2] = scale(high[2] - low[2], 1.0f);
    map->projection.m[3][3] = 1.0f;
    MultiplyMatrixF(&map->viewProjection, map->view[0], map->projection);
    // The results also become the current view and projection, so this call changes drawing state.
    SetViewMatrix(map->view[0]);
    ApplyProjectionMatrixRecordF(map->projection);
    return 0;
}

int EndShadowMapDraw() {
    if (DrawSettings.shadowMapDrawing == 0) {
        return -1;
    }
    ShadowMapData *map = GetShadowMapData(DrawSettings.shadowMapDrawHandle);
    // The global draw flags are cleared before the map is checked. The saved state is restored
    // only when the map exists and is marked as drawing.
    DrawSettings.shadowMapDrawing = 0;
    DrawSettings.shadowMapDrawHandle = 0;
    if (map == nullptr || map->drawing == 0) {
        return -1;
    }
    map->drawing = 0;
    const ShadowMapSavedState &saved = map->saved;
    // Restores render targets first, then mask, fog, view, camera centre, the full camera record
    // and projection. The shader selection is refreshed afterwards, and a positive blur filters
    // the map.
    for (int slot = 0; slot < kRenderTargetSlots; ++slot) {
        SetRenderTargetSlot(slot, saved.targets[slot], saved.targetFaces[slot], saved.targetMips[slot]);
    }
    SetUseMaskFlag(saved.maskWish);
    SetFogEnable(saved.fogEnable);
    SetViewMatrixD(saved.view);
    SetCameraScreenCenterD(saved.camera.centreX, saved.camera.centreY);
    Transforms.camera = saved.camera;
    SetProjectionMatrixD(saved.projection);
    Graphics_Platform_RefreshShaderSelection();
    if (map->blur > 0) {
        FilterGraph(map->header.handle, FilterGauss, 8, map->blur);
    }
    return 0;
}

int ClearShadowMapSlot(int slot) {
    if (slot < 0 || slot >= kShadowMapSlots) {
        return -1;
    }
    // The count drops only when the slot held a map, but the back end is notified either way.
    if (DrawSettings.shadowMaps[slot] != 0) {
        DrawSettings.shadowMapCount -= 1;
    }
    DrawSettings.shadowMaps[slot] = 0;
    Graphics_Platform_ShadowMapSetChanged();
    Graphics_Platform_UpdateShadowMapMatrices();
    Graphics_Platform_UpdateShadowMapParams();
    return 0;
}

int ReserveVertexWork(int buffer, int64_t size) {
    if (buffer < 0 || buffer >= kVertexWorkBuffers || size < 0) {
        return -1;
    }
    VertexWorkBlock &block = vertexWork[buffer];
    // A large enough block is kept as it is. Realloc keeps the old bytes, and on failure the old
    // block stays intact.
    if (block.size >= size) {
        return 0;
    }
    void *grown = DXREALLOC(block.data, static_cast<size_t>(size));
    if (grown == nullptr) {
        return -1;
    }
    block.data = grown;
    block.size = size;
    return 0;
}

void *VertexWork(int buffer) {
    // Returns null for an index out of range or a block never reserved.
    return buffer >= 0 && buffer < kVertexWorkBuffers ? vertexWork[buffer].data : nullptr;
}

void ReleaseVertexWork() {
    for (VertexWorkBlock &block : vertexWork) {
        if (block.data != nullptr) {
            DXFREE(block.data);
        }
        // Resetting the size to 0 makes the next ReserveVertexWork allocate afresh.
        block = VertexWorkBlock{};
    }
}
