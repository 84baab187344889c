// The handles of programmable drawing: "Shader", "ShaderConstantBuffer",
// "VertexBuffer", "IndexBuffer" and "ShadowMap", registered with the graphics
// core and deleted with it. Only the image filters make shaders (on a device
// with programmable shaders); the other types are registered and deleted but
// nothing in the system makes one, and no shadow map is ever drawn into.
// Also the shader selections and texture slots of the draw state, and the
// three vertex work blocks of the back ends' shape drawing.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/base/vector_math.h"
#include "rezov/graphics/draw_settings.h"
#include "rezov/graphics/transforms.h"

constexpr int kShaderTextureSlots = 16;
constexpr int kShadowMapSlots = 3;
constexpr int kVertexWorkBuffers = 3;

constexpr int kShaderKindVertex = 0;
constexpr int kShaderKindPixel = 1;
constexpr int kShaderKindGeometry = 2;

struct ShaderHandleData {
    HandleHeader header;
    int32_t setupResult;
    int32_t kind; // 0 vertex, 1 pixel, 2 geometry
    void *code;   // a heap copy of the code, or null
    int32_t codeSize;
    void *backend; // the back end's record: the inline area below
    alignas(8) uint8_t backendRecord[64];
};

// The slot of a shader's back-end record that holds the device object, or
// null when there is no record or no object in it.
template <class Object> Object **HeldShaderObject(void *backend) {
    auto **record = static_cast<Object **>(backend);
    return record != nullptr && *record != nullptr ? record : nullptr;
}

struct ShaderConstantBufferData {
    HandleHeader header;
    void *backend;
};

// VertexBuffer and IndexBuffer.
struct BufferHandleData {
    HandleHeader header;
    int32_t elementSize;
    int32_t capacity; // elements
    uint8_t *system;  // the system copy
    void *backend;
};

// The draw state a shadow map saves while it is drawn into, put back at the
// end of that draw.
struct ShadowMapSavedState {
    DxHandleValue targets[kRenderTargetSlots];
    int32_t targetFaces[kRenderTargetSlots];
    int32_t targetMips[kRenderTargetSlots];
    int32_t maskWish;
    int32_t fogEnable;
    CameraRecord camera;
    Matrix4x4D view, projection;
};

struct ShadowMapData {
    HandleHeader header;
    int32_t width, height; // -1 until set up
    void *texture;         // the back end's texture record: the inline area below
    int32_t prepared;      // its box and views are set up
    int32_t drawing;       // the current draw goes into it
    int32_t blur;
    float depthBias[3];
    float scale;
    Vector3F lightDirection;
    Vector3F box[8];
    Matrix4x4F view[2];
    Matrix4x4F projection;
    Matrix4x4F viewProjection;
    ShadowMapSavedState saved;
    alignas(8) uint8_t textureRecord[64];
};

// Registered by InitGraphics: type, name, data size, maximum count, routines.
struct ProgrammableHandleType {
    int type;
    const char16_t *name;
    int blockSize;
    int maximum;
    HandleInitRoutine init;
    HandleEndRoutine end;
};
extern const ProgrammableHandleType kProgrammableHandleTypes[5];

int InitShaderCallback(HandleHeader *block);
int DeleteShaderCallback(HandleHeader *block);
int InitConstantBufferCallback(HandleHeader *block);
int DeleteConstantBufferCallback(HandleHeader *block);
int InitBufferCallback(HandleHeader *block);
int DeleteBufferCallback(HandleHeader *block);
int InitShadowMapCallback(HandleHeader *block);
int DeleteShadowMapCallback(HandleHeader *block);

// -1 (and no handle) unless a device is ready and has programmable shaders.
DxHandleValue CreateShaderFromMemory(int kind, const void *code, int size, int async);
ShaderHandleData *GetShaderHandleData(DxHandleValue shader);
// A handle above 0 must be a live Shader of the kind; 0 or below selects none.
int SetUseVertexShader(DxHandleValue shader);
int SetUsePixelShader(DxHandleValue shader);
int ClearGeometryShaderSlot();
// Slot 0..15; -1 clears it; a Graph or a ShadowMap is stored.
int SetShaderTextureSlot(int slot, DxHandleValue handle);
int UpdateSlotGraphMovies();
int GetShaderModelLevel();

int DeleteAllShaders();
int DeleteAllShaderConstantBuffers();
int DeleteAllVertexBuffers();
int DeleteAllIndexBuffers();
// The handle must hold at least count elements. 0 or -1.
int SetVertexBufferData(const void *data, int count, DxHandleValue buffer);
int SetIndexBufferData(const void *data, int count, DxHandleValue buffer);

ShadowMapData *GetShadowMapData(DxHandleValue shadowMap);
int SetShadowMapLightDirection(DxHandleValue shadowMap, float x, float y, float z);
// Fits the map's views and orthographic projection around its box as seen
// along the light, and makes them the current view and projection.
int UpdateShadowMapView(ShadowMapData *map);
// Ends the draw into a shadow map: its flags are cleared and the saved draw
// state comes back. -1 when no such draw is under way.
int EndShadowMapDraw();
int ClearShadowMapSlot(int slot);

// Buffer 0..2 holds at least size bytes afterwards (contents kept). 0 or -1.
int ReserveVertexWork(int buffer, int64_t size);
void *VertexWork(int buffer);
void ReleaseVertexWork();
