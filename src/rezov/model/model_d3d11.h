// The Direct3D 11 model renderer: the shared and per-model device buffers of
// a model's triangle lists, the choice and creation of the model shaders, and
// the draw of one mesh with its material, textures, matrices and outline.
// The model system reaches it through the renderer table registered for API 2.
#pragma once

#include <cstdint>

#include "platform/gpu/d3d11_face.h"
#include "rezov/model/model_records.h"

// Device vertex layouts: 0 rigid, 1 four bones, 2 eight bones.
constexpr int kModelLayoutRigid = 0;
constexpr int kModelLayoutFourBones = 1;
constexpr int kModelLayoutEightBones = 2;
// Limits of one shared buffer record.
constexpr int kModelRecordMaxIndices = 0xBFFFF;
constexpr int kModelRecordMaxVertices = 0x5FFFF;

// The process-wide work buffer for vertex data built on the CPU.
struct ModelD3D11WorkBuffer {
    void *data;
    int32_t size;
};
extern ModelD3D11WorkBuffer ModelD3D11Work;

// Renderer settings nothing in the system changes: the special output mode
// (1: write normals and depth) and user shaders for models.
extern int32_t ModelD3D11SpecialOutput;
extern int32_t ModelD3D11UseUserShaders;

int MV1_D3D11_GrowWorkBuffer(int size);
int MV1_D3D11_FreeWorkBuffer();
int MV1_D3D11_Terminate();
int MV1_D3D11_FreeTriangleListWork(ModelTriangleListBase *list);
int MV1_D3D11_GetVertexStride(int normalMap, int layout);
// The device layout of a list (-1: the list gets no buffer).
int MV1_D3D11_ListLayout(const ModelBaseHandleData *base, const ModelTriangleListBase *list);
int MV1_D3D11_SetupModelBaseVertexBuffers(DxHandleValue base, int argument, int async);
int MV1_D3D11_SetupModelVertexBuffers(DxHandleValue model, int async);
int MV1_D3D11_ReleaseModelBaseVertexBuffers(DxHandleValue base);
int MV1_D3D11_ReleaseModelVertexBuffers(DxHandleValue model);
int MV1_D3D11_UpdateShapeVertices(DxHandleValue model);
// Writes the list's vertices in the device layout to out (vertexCount x stride
// bytes, one copy); positions: null for the list's own, else 24-byte (position,
// normal) work entries per mesh vertex.
void MV1_D3D11_WriteDeviceVertices(const ModelTriangleListBase *list, int layout, const float *positions, uint8_t *out);

// The shader sets' index tables and the pair choice.
int MV1_D3D11_ShaderSetup(ModelMesh *mesh, int vertexKind, int outline);
// 10- and 20-value light combinations of three light kinds (0 off, 1 point, 2 spot, 3 directional).
int ModelLightCombination20(int t0, int t1, int t2);
int ModelLightCombination10(int t0, int t1, int t2);
// The entry of (set 1-18, index in the set) in the model shader array.
int ModelShaderEntry(int set, int index);

int MV1_D3D11_BeginModelRender(ModelHandleData *model);
int MV1_D3D11_EndModelRender();
int MV1_D3D11_DrawMesh(ModelMesh *mesh, int triangleList);
bool MV1_D3D11_SetupMeshMaterial(ModelMesh *mesh);
int MV1_D3D11_SetupOutlineMaterial(ModelMesh *mesh, float width);
int MV1_D3D11_SetupMeshTextures(ModelMesh *mesh);
int MV1_D3D11_SetupOutlineTextures();
int MV1_D3D11_SetWorldMatrixConstants(const ModelMatrix *matrix, int shadowMaps);
int MV1_D3D11_SetBoneMatrixConstants(ModelFrame *frame, const ModelTriangleListBase *list, int shadowMaps);
int MV1_D3D11_SkinTriangleListVertices(ModelFrameBase *frameBase, ModelTriangleListBase *list, ModelFrame *frame,
                                       ModelTriangleList *modelList);
ID3D11ShaderResourceView *MV1_D3D11_GetGraphTextureView(DxHandleValue graph);
ID3D11ShaderResourceView *MV1_D3D11_GetModelTextureView(const ModelTexture *texture);
// The texture of a ShadowMap handle (null for anything else).
ID3D11ShaderResourceView *MV1_D3D11_GetShadowMapTextureView(DxHandleValue shadowMap);
// A texture used as a sphere map (mode 1 add, 2 multiply): a second
// replacement skips the file replacement, and a stand-in image gives the
// default white (multiply) or black (add) texture.
ID3D11ShaderResourceView *MV1_D3D11_GetSphereMapTextureView(const ModelTexture *texture, int sphereMode);
ID3D11ShaderResourceView *MV1_D3D11_GetWhiteTextureView();
// The outline width in world units for a material width at a frame position.
float MV1_D3D11_OutlineWorldWidth(float width, float dotWidth, const float position[3]);

// Registers the renderer table as the model renderer of API 2.
void RegisterD3D11ModelRenderer();
