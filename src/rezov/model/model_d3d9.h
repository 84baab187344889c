// The Direct3D 9 model renderer: the shared and per-model device buffers of a
// model's triangle lists (default pool, so released before a device goes and
// made again after it returns), the shape vertex update that rewrites the
// per-model buffers, and the system-memory vertex image with its software
// toon lighting for lists drawn without device buffers. The model system
// reaches it through the renderer table registered for API 1.
#pragma once

#include <cstdint>

#include "rezov/base/vector_math.h"
#include "rezov/model/model_records.h"

// Limits of one shared buffer record: a list that would reach either starts a new record.
constexpr int kModelD3D9RecordVertexLimit = 0x60000;
constexpr int kModelD3D9RecordIndexLimit = 0xC0000;

// Fixed vertex format bits of the rigid layout without normal map.
constexpr uint32_t kModelD3D9FvfBase = 0xD2; // position, normal, diffuse, specular
constexpr uint32_t kModelD3D9FvfTexCountShift = 8;

// Hardware rendering on Direct3D 9 with hardware vertex processing or vertex
// shader 2.0: device vertex buffers are usable.
bool MV1_D3D9_DeviceUsable();
// The back end draws with its programmable shaders.
bool MV1_D3D9_ShadersInUse();

// The key set count of a mesh's texture-coordinate set count (1 counts as 2), or -1 outside 0..8.
int MV1_D3D9_KeySetCount(int uvSets);
// Bytes per device vertex of a key (kind 0..2, normal map 0/1, sets 0..8).
int MV1_D3D9_VertexStride(int kind, int normalMap, int sets);
// The fixed vertex format of a key; 0 when drawn through a vertex declaration.
uint32_t MV1_D3D9_KeyFvf(int kind, int normalMap, int sets);
// The key a list goes to; false when the list gets no device buffer
// (another vertex kind, or counts, bone bytes or set counts out of range).
bool MV1_D3D9_ListKey(const ModelBaseHandleData *base, const ModelTriangleListBase *list, int *kind, int *normalMap,
                      int *sets);
// The key of a list that holds a record (checked when it was placed).
bool MV1_D3D9_PlacedListKey(const ModelBaseHandleData *base, const ModelTriangleListBase *list, int *kind,
                            int *normalMap, int *sets);
// Writes the list's vertices (one copy) in the key's layout at out, stride
// bytes apart; work: null for the list's own positions, else six floats
// (position, normal) per mesh vertex of which the position is used.
void MV1_D3D9_WriteDeviceVertices(const ModelTriangleListBase *list, int kind, int normalMap, int sets, int stride,
                                  const float *work, uint8_t *out);

int MV1_D3D9_SetupModelBaseVertexBuffers(DxHandleValue base, int setupKind, int async);
int MV1_D3D9_SetupModelVertexBuffers(DxHandleValue model, int async);
int MV1_D3D9_ReleaseModelBaseVertexBuffers(DxHandleValue base);
int MV1_D3D9_ReleaseModelVertexBuffers(DxHandleValue model);
int MV1_D3D9_ReleaseTriangleListWork(ModelTriangleListBase *list);

int MV1_D3D9_UpdateShapeVertices(DxHandleValue model);

// The list's vertex image and outline positions live in its two back-end words.
inline uint8_t *MV1_D3D9_VertexImage(const ModelTriangleListBase *list) {
    return static_cast<uint8_t *>(list->backEndWord1);
}
inline uint8_t *MV1_D3D9_OutlinePositions(const ModelTriangleListBase *list) {
    return static_cast<uint8_t *>(list->backEndWord2);
}
bool MV1_D3D9_SetupVertexImage(ModelTriangleListBase *list);
bool MV1_D3D9_SetupOutlinePositions(ModelTriangleListBase *list);
// Lights the vertex image in place for the fixed-function toon materials;
// matrix (row vectors) null: the image's positions and normals as they are.
void MV1_D3D9_LightVertexImage(ModelTriangleListBase *list, uint8_t normalise, const Matrix4x4F *matrix);

// Registers the renderer table as the model renderer of API 1.
void RegisterD3D9ModelRenderer();

// Mesh material, blend and texture set-up, render set-up and mesh drawing.
struct D3D9DrawStateBlock;
// Codes are updated with the material's digits; false when the mesh is invisible (nothing changed).
bool MV1_D3D9_SetupMeshMaterial(int *vertexCode, int *pixelCode, int *declarationIndex, int *pixelCode2,
                                D3D9DrawStateBlock *block, ModelMesh *mesh, int *specular);
void MV1_D3D9_SetupMeshTextures(D3D9DrawStateBlock *block, ModelMesh *mesh, uint8_t programmable, int specular);
void MV1_D3D9_SetupOutlineStages(ModelMesh *mesh, D3D9DrawStateBlock *block, uint8_t programmable);
int MV1_D3D9_BeginModelRender(ModelHandleData *model);
int MV1_D3D9_DrawMesh(ModelMesh *mesh, int listIndex);
