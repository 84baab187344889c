// Builds small models in memory for the model layer's tests: a ModelBase
// handle with frames (a parent per frame), meshes and materials, and Model
// handles of it with change-flag masks that cover each frame's subtree.
// Everything lives in the handles' main blocks, as a loader would leave it.
#pragma once

#include <array>
#include <cstdint>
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
    int type = 0; // 0 standard, 1 toon, 2 toon type 2, 3-8 special
    int normalMapLayers = 0;
    ModelColour diffuse{1, 1, 1, 1}; // alpha from diffuseAlpha
    ModelColour ambient{0, 0, 0, 0};
    ModelColour specular{0, 0, 0, 0};
    ModelColour emissive{0, 0, 0, 0};
    float power = 0.0f;
    int alphaTest = 0;
    int alphaFunction = 0;
    int alphaRef = 0;
    float outlineWidth = 0.0f;
    float outlineDotWidth = 0.0f;
    ModelColour outlineColour{0, 0, 0, 1};
    int diffuseLayers = 0; // layers without a texture of their own
    int secondLayerBlend = 0;
};

// Geometry: mesh vertices (their normals go to the frame's normal array, one
// entry each) and triangle lists over them.
struct MeshVertexSpec {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, -1};
    uint32_t diffuse = 0xFFFFFFFFu; // 0xAARRGGBB
    uint32_t specular = 0;
    float uv[2][2] = {{0, 0}, {0, 0}};
};

struct TriangleListSpec {
    int kind = 0;              // 0 rigid, 1 four bones, 2 eight bones, 3 CPU-skinned, other: none
    std::vector<int> vertices; // the mesh vertex of each list vertex
    std::vector<uint16_t> indices;
    std::vector<uint16_t> outline;
    // Per list vertex: bone bytes and weights. Kinds 1-2: palette entries;
    // kind 3: (used-matrix index, weight) pairs, an index of -1 ends them.
    std::vector<std::array<int, 8>> bones;
    std::vector<std::array<float, 8>> weights;
    std::vector<int> palette; // the used-matrix index of each palette entry
    int copies = 1;           // pack-drawing copies
    int maxPairs = 1;         // kind 3
};

struct GeometrySpec {
    int mesh = 0; // index into ModelSpec::meshes
    int uvSets = 1;
    std::vector<MeshVertexSpec> vertices;
    std::vector<TriangleListSpec> lists;
    bool useVertexDiffuse = false;
};

struct ModelSpec {
    std::vector<int> parents{-1}; // per frame: the parent frame, -1 top level
    std::vector<MeshSpec> meshes{};
    std::vector<MaterialSpec> materials{MaterialSpec{}};
    bool materialOrder = false;
    std::vector<GeometrySpec> geometry{};
    int matrices = 0; // every frame uses matrices 0..matrices-1 of the model
    bool packDraw = false;
};

// The ModelBase handle (use count 1), or -1; also -1 for geometry a loader
// would refuse (indices past the list's vertices, list vertices past the
// mesh's, bone bytes past the palette, palette entries past the matrices).
DxHandleValue BuildModelBase(const ModelSpec &spec);
// A Model of the base (one more use of it), or -1.
DxHandleValue BuildModel(DxHandleValue base);

ModelBaseHandleData *BaseData(DxHandleValue handle);
ModelHandleData *ModelData(DxHandleValue handle);

} // namespace model_test
