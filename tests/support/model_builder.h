// Builds small models in memory for the model layer's tests: a ModelBase
// handle with frames (a parent per frame), meshes and materials, and Model
// handles of it with change-flag masks that cover each frame's subtree.
// Everything lives in the handles' main blocks, as a loader would leave it.
#pragma once

#include <vector>

#include "rezov/model/model_records.h"

namespace model_test {

struct MeshSpec {
    int frame = 0;
    int material = 0;
    bool secondGroup = false;
};

struct MaterialSpec {
    int blendMode = 1;
    int blendParam = 255;
    float diffuseAlpha = 1.0f;
};

struct ModelSpec {
    std::vector<int> parents{-1}; // per frame: the parent frame, -1 top level
    std::vector<MeshSpec> meshes{};
    std::vector<MaterialSpec> materials{MaterialSpec{}};
    bool materialOrder = false;
};

// The ModelBase handle (use count 1), or -1.
DxHandleValue BuildModelBase(const ModelSpec &spec);
// A Model of the base (one more use of it), or -1.
DxHandleValue BuildModel(DxHandleValue base);

ModelBaseHandleData *BaseData(DxHandleValue handle);
ModelHandleData *ModelData(DxHandleValue handle);

} // namespace model_test
