// The Direct3D 9 back end's shader-constant registers, shared by up to four
// users in layers: each layer keeps its own values and ranges, and the device
// holds, per register, the value of the highest layer in use that has it.
#pragma once

#include <cstdint>

constexpr int kD3D9ConstantKinds = 6; // vertex float, int, bool; pixel float, int, bool
constexpr int kD3D9ConstantLayers = 4;
constexpr int kD3D9ConstantRegisters = 256;
constexpr int kD3D9ConstantRanges = 256;
constexpr uint8_t kD3D9NoOwner = 255;

enum D3D9ConstantKind {
    kD3D9VertexFloat = 0,
    kD3D9VertexInt = 1,
    kD3D9VertexBool = 2,
    kD3D9PixelFloat = 3,
    kD3D9PixelInt = 4,
    kD3D9PixelBool = 5,
};

struct D3D9ConstantRange {
    uint16_t start, end; // [start, end)
};

struct D3D9ConstantLayer {
    D3D9ConstantRange ranges[kD3D9ConstantRanges];
    int32_t rangeCount;
    int32_t limit;       // the kind's register count
    int32_t elementSize; // bytes per register
    uint8_t values[kD3D9ConstantRegisters * 16];
};

struct D3D9ShaderConstantManager {
    uint8_t layerInUse[kD3D9ConstantLayers];
    uint32_t useMask;
    D3D9ConstantLayer layers[kD3D9ConstantKinds][kD3D9ConstantLayers];
    uint8_t isSet[kD3D9ConstantKinds][kD3D9ConstantLayers][kD3D9ConstantRegisters];
    uint8_t deviceMirror[kD3D9ConstantKinds][kD3D9ConstantRegisters * 16];
    uint8_t owner[kD3D9ConstantKinds][kD3D9ConstantRegisters];
};

// The back end's manager.
extern D3D9ShaderConstantManager D3D9Constants;

int Graphics_D3D9_ShaderConstant_Init(D3D9ShaderConstantManager *manager);
int Graphics_D3D9_ShaderConstant_SetUseMask(D3D9ShaderConstantManager *manager, uint32_t mask);
int Graphics_D3D9_ShaderConstant_Set(D3D9ShaderConstantManager *manager, int kind, int layer, int first,
                                     const void *data, int count, int addToRange);
int Graphics_D3D9_ShaderConstant_Reset(D3D9ShaderConstantManager *manager, int kind, int layer, int first, int count);
// Sends every owned register of every kind again (after a device re-creation).
int Graphics_D3D9_ShaderConstant_UploadAll(D3D9ShaderConstantManager *manager);
// The register count and element size of a kind.
int D3D9ConstantRegisterCount(int kind);
int D3D9ConstantElementSize(int kind);
