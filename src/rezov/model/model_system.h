// The model system: the ModelBase (13) and Model (14) handle types and their
// delete callbacks, the hooks around device loss and screen-mode changes, the
// deferred-draw flush, DrawModel, and the dispatch of model operations to the
// Direct3D 9 or Direct3D 11 model renderer.
#pragma once

#include "rezov/model/model_records.h"

class btRigidBody;

// The model operations of one renderer. A null table or entry answers 0.
struct ModelRenderer {
    int (*TerminateModelBackend)();
    int (*DeleteTriangleListWorkData)(ModelTriangleListBase *list);
    int (*SetupModelBaseDeviceResources)(DxHandleValue base, int flag, int async);
    int (*SetupModelDeviceResources)(DxHandleValue model, int async);
    int (*ReleaseModelBaseDeviceResources)(DxHandleValue base);
    int (*ReleaseModelInstanceDeviceResources)(DxHandleValue model);
    int (*UpdateModelShapeVertices)(DxHandleValue model);
    int (*SetupModelRender)(ModelHandleData *model);
    int (*EndModelRender)();
    int (*DrawModelMesh)(ModelMesh *mesh, int triangleList);
};
// api: 1 Direct3D 9, 2 Direct3D 11; null removes the renderer.
void RegisterModelRenderer(int api, const ModelRenderer *renderer);

// ModelPlatformDispatch: each forwards to the renderer of the graphics API in use.
int ModelPlatform_TerminateModelBackend();
int ModelPlatform_DeleteTriangleListWorkData(ModelTriangleListBase *list);
int ModelPlatform_SetupModelBaseDeviceResources(DxHandleValue base, int flag, int async);
int ModelPlatform_SetupModelDeviceResources(DxHandleValue model, int async);
int ModelPlatform_ReleaseModelBaseDeviceResources(DxHandleValue base);
int ModelPlatform_ReleaseModelInstanceDeviceResources(DxHandleValue model);
int ModelPlatform_UpdateModelShapeVertices(DxHandleValue model);
int ModelPlatform_SetupModelRender(ModelHandleData *model);
int ModelPlatform_EndModelRender();
int ModelPlatform_DrawModelMesh(ModelMesh *mesh, int triangleList);

// 0: opaque pass then both semi-transparent passes; 1 only the
// semi-transparent passes; 2 only the opaque pass.
extern int32_t ModelSemiTransparentDrawMode;
// A model whose drawing was deferred; drawn by FlushPendingModelDraw.
extern ModelHandleData *PendingModelDraw;

int InitializeModelSystem();
int TerminateModelSystem();
int IsModelSystemInitialized();
int DeleteAllModelBases();
int DeleteAllModels();
int RestoreModelDeviceResources();
int ReleaseModelDeviceResources();
int FlushPendingModelDraw();
int DrawModel(ModelHandleData *model);
int IsModelMeshSemiTransparent(DxHandleValue model, int meshIndex);
int BeginModelDraw(ModelHandleData *model);
int EndModelDraw();
int DetachModelAnim(DxHandleValue model, int slot);
int DropModelWorkBuffer(DxHandleValue model, int frameIndex, int variant, int kind, int meshIndex);
int DropModelBlockChain(DxHandleValue model, int frameIndex, int meshIndex);
int ModelBaseTermCallback(HandleHeader *block);
int ModelTermCallback(HandleHeader *block);

// The mesh work array's capacity in meshes (three lists of that many).
int GetModelMeshWorkCapacity();
// The one fixed body of the physics engine, alive while the system is; null otherwise.
btRigidBody *GetModelFixedBody();

// Fills the window layer's model entries with this system's start and end.
void InstallModelLayer();
