// The model layer's steps that graphics end, the draw-batch flush and the
// hardware back ends' device loss and return run. The model area sits above
// graphics, so it fills this table (InstallModelLayer); an empty entry is
// skipped.
#pragma once

struct ModelLayerCalls {
    int (*DeleteAllModels)();
    int (*DeleteAllModelBases)();
    int (*DeleteAllDuze2DModels)();
    int (*FlushPendingModelDraw)();
    int (*ReleaseModelDeviceResources)();
    int (*RestoreModelDeviceResources)();
};

extern ModelLayerCalls ModelCalls;

// Each runs the entry when it is filled; 0 otherwise.
int CallDeleteAllModels();
int CallFlushPendingModelDraw();
int CallReleaseModelDeviceResources();
int CallRestoreModelDeviceResources();
