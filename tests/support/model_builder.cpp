/*
 * Builds model data directly in handle storage for tests, without loading a file. BuildModelBase
 * checks the spec with GeometryValid, lays the frame, mesh and material arrays into one carved
 * block, links the frame tree and orders meshes by frame. BuildGeometry then fills vertex and
 * triangle-list data in blocks chained on the base. BuildModelBase also keeps a raw copy of the
 * requested materials in auxBlock, which BuildModel reads back, so BuildModel needs a base made by
 * BuildModelBase. BuildModel carves an instance's arrays, turns the base's index links into
 * pointers, sets up change bits and masks, and appends the instance to the base's model list.
 */
#include "support/model_builder.h"

#include <cstddef>
#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/model/model_math.h"

namespace model_test {

namespace {

// Hands out zeroed, aligned pieces of one block.
class Carver {
public:
    explicit Carver(size_t size) : block_(static_cast<uint8_t *>(DXCALLOC(size))), size_(size) {}
    // Rounds the offset up to max_align_t alignment before each piece and returns nullptr once the
    // pieces pass the block size. used_ still advances on failure, so every later Take fails too.
    template <typename T> T *Take(size_t count) {
        used_ = (used_ + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        T *piece = reinterpret_cast<T *>(block_ + used_);
        used_ += sizeof(T) * count;
        return used_ <= size_ ? piece : nullptr;
    }
    void *block() const { return block_; }

private:
    uint8_t *block_;
    size_t size_;
    size_t used_ = 0;
};

// Adds one alignment's worth of slack to a piece's size, so the rounding Take does before that
// piece cannot push the carved total past the budget.
size_t Padded(size_t bytes) {
    return bytes + alignof(std::max_align_t);
}

// Gives an all-zero draw state except for visible, full opacity and a colour scale of all ones;
// the model, each frame and each mesh start from it.
ModelDrawState Neutral() {
    ModelDrawState state{};
    state.visible = 1;
    state.opacity = 1.0f;
    for (ModelColour &colour : state.colourScale) {
        colour = ModelColour{1, 1, 1, 1};
    }
    return state;
}

// Rejects the spec for any of these: a geometry naming a mesh out of range, a list vertex outside
// its geometry's vertices, an index or outline index not below the list's vertex count, or a
// palette entry outside 0..matrices-1.
bool GeometryValid(const ModelSpec &spec) {
    for (const GeometrySpec &geometry : spec.geometry) {
        if (geometry.mesh < 0 || geometry.mesh >= static_cast<int>(spec.meshes.size())) {
            return false;
        }
        for (const TriangleListSpec &list : geometry.lists) {
            const size_t count = list.vertices.size();
            for (int vertex : list.vertices) {
                if (vertex < 0 || vertex >= static_cast<int>(geometry.vertices.size())) {
                    return false;
                }
            }
            for (uint16_t index : list.indices) {
                if (index >= count) {
                    return false;
                }
            }
            for (uint16_t index : list.outline) {
                if (index >= count) {
                    return false;
                }
            }
            for (int entry : list.palette) {
                if (entry < 0 || entry >= spec.matrices) {
                    return false;
                }
            }
            // Skinned kinds 1 to 3 need one bone row and one weight row per list vertex; other
            // kinds skip all the bone checks.
            if (list.kind >= 1 && list.kind <= 3 && (list.bones.size() != count || list.weights.size() != count)) {
                return false;
            }
            // Kind 1 checks 4 bone slots, kind 2 checks 8 and kind 3 checks maxPairs. Kinds 1 and
            // 2 index the palette, so their bones must be below its size. Kind 3 indexes matrices
            // directly and may use -1 for an empty pair.
            const int slots = list.kind == 1 ? 4 : (list.kind == 2 ? 8 : (list.kind == 3 ? list.maxPairs : 0));
            for (size_t v = 0; v < list.bones.size() && list.kind >= 1 && list.kind <= 3; ++v) {
                for (int b = 0; b < slots; ++b) {
                    const int bone = list.bones[v][b];
                    const int limit = list.kind == 3 ? spec.matrices : static_cast<int>(list.palette.size());
                    if (bone >= limit || (bone < 0 && !(list.kind == 3 && bone == -1))) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

// A block the base frees with its block list: the payload follows the node.
void *ChainBlock(ModelBaseHandleData *base, size_t bytes) {
    // Rounds the header up to 16 bytes, so a 12-byte node gives a 16-byte head. size records
    // header plus payload, and the node goes on the front of the base's block list.
    const size_t head = (sizeof(ModelBlockListNode) + 15) & ~size_t{15};
    auto *node = static_cast<ModelBlockListNode *>(DXCALLOC(head + bytes + 16));
    node->size = static_cast<int32_t>(head + bytes);
    node->next = base->blockList;
    base->blockList = node;
    return reinterpret_cast<uint8_t *>(node) + head;
}

// Stores a 0xAARRGGBB value as the bytes B, G, R, A.
void PutBgra(uint8_t *out, uint32_t argb) {
    out[0] = static_cast<uint8_t>(argb);
    out[1] = static_cast<uint8_t>(argb >> 8);
    out[2] = static_cast<uint8_t>(argb >> 16);
    out[3] = static_cast<uint8_t>(argb >> 24);
}

// Gives the bytes per vertex entry in a list's position block, matching what BuildGeometry writes.
// Kind 0 holds position and normal. Kind 1 holds four weights, position, normal and four bone
// bytes. Kind 2 holds eight weights, normal, position and eight bone bytes. Kind 3 is 32 bytes
// plus 8 per bone pair, so maxPairs 3 gives 56.
int EntrySize(const TriangleListSpec &list) {
    switch (list.kind) {
    case 0:
        return 32;
    case 1:
        return 48;
    case 2:
        return 64;
    case 3:
        return 40 + 8 * (list.maxPairs > 1 ? list.maxPairs - 1 : 0);
    default:
        return 32;
    }
}

// meshOf maps each spec mesh index to a base mesh index; geometry whose mapping is -1 never
// matches a base mesh and is not built.
void BuildGeometry(const ModelSpec &spec, ModelBaseHandleData *base, const std::vector<int> &meshOf) {
    int listCount = 0;
    for (const GeometrySpec &geometry : spec.geometry) {
        listCount += static_cast<int>(geometry.lists.size());
    }
    // All lists share one chained array, so each mesh's lists form a contiguous run of it.
    if (listCount > 0) {
        base->triangleLists =
            static_cast<ModelTriangleListBase *>(ChainBlock(base, sizeof(ModelTriangleListBase) * listCount));
    }
    // Lists in base mesh order, each mesh's lists together.
    int nextList = 0;
    // Counts, for each frame, the vertices already stored in that frame's normal and position
    // arrays.
    std::vector<int> frameEntries(static_cast<size_t>(base->frameCount), 0);
    for (int baseMesh = 0; baseMesh < base->meshCount; ++baseMesh) {
        for (const GeometrySpec &geometry : spec.geometry) {
            if (meshOf[static_cast<size_t>(geometry.mesh)] != baseMesh) {
                continue;
            }
            ModelMeshBase &mesh = base->meshes[baseMesh];
            ModelFrameBase &frame = *mesh.frame;
            // The frame's normal and position arrays grow by this mesh's vertices.
            const int vertexCount = static_cast<int>(geometry.vertices.size());
            int &normalBase = frameEntries[static_cast<size_t>(mesh.frame - base->frames)];
            // Each geometry reallocates the frame's arrays at the new total and copies the earlier
            // entries over. The old blocks stay on the block list until the base is freed. Normal
            // entries take 36 bytes and positions 12.
            auto *normals =
                static_cast<uint8_t *>(ChainBlock(base, static_cast<size_t>(normalBase + vertexCount) * 36));
            auto *positionBlock =
                static_cast<uint8_t *>(ChainBlock(base, static_cast<size_t>(normalBase + vertexCount) * 12));
            if (normalBase > 0) {
                std::memcpy(normals, frame.normals, static_cast<size_t>(normalBase) * 36);
                std::memcpy(positionBlock, frame.positions, static_cast<size_t>(normalBase) * 12);
            }
            frame.normals = normals;
            frame.positions = positionBlock;
            frame.positionSize = 12;
            const int sets = geometry.uvSets;
            mesh.uvSetCount = sets;
            // A mesh vertex has 20 bytes before its UVs, then 8 bytes per UV set, with room for
            // one set even at zero sets: 2 sets give 36 bytes and 0 sets give 28.
            mesh.vertexSize = 20 + 8 * (sets > 1 ? sets : 1);
            mesh.vertexCount = vertexCount;
            // Allocates at least one vertex, so an empty mesh still gets a block.
            mesh.vertices = DXCALLOC(static_cast<size_t>(mesh.vertexSize) * (vertexCount > 0 ? vertexCount : 1));
            mesh.verticesOwned = 1;
            mesh.useVertexDiffuse = geometry.useVertexDiffuse ? 1 : 0;
            for (int v = 0; v < vertexCount; ++v) {
                const MeshVertexSpec &in = geometry.vertices[static_cast<size_t>(v)];
                uint8_t *out = static_cast<uint8_t *>(mesh.vertices) + static_cast<size_t>(v) * mesh.vertexSize;
                auto *vertex = reinterpret_cast<ModelMeshVertex *>(out);
                // These indices point into the frame-wide arrays, offset by the vertices of
                // earlier meshes on the same frame.
                vertex->positionIndex = normalBase + v;
                vertex->normalIndex = normalBase + v;
                PutBgra(vertex->diffuse, in.diffuse);
                PutBgra(vertex->specular, in.specular);
                // Copies only the first two UV sets, although vertexSize reserves space for every
                // set.
                for (int set = 0; set < sets && set < 2; ++set) {
                    std::memcpy(out + 20 + 8 * set, in.uv[set], 8);
                }
                uint8_t *normal = static_cast<uint8_t *>(frame.normals) + static_cast<size_t>(normalBase + v) * 36;
                std::memcpy(normal, in.normal, 12);
                // Six fixed floats follow the normal and fill the rest of its 36-byte entry.
                const float tangent[6] = {1, 0, 0, 0, 1, 0};
                std::memcpy(normal + 12, tangent, sizeof tangent);
                std::memcpy(positionBlock + static_cast<size_t>(normalBase + v) * 12, in.position, 12);
            }
            normalBase += vertexCount;
            mesh.triangleListCount = static_cast<int>(geometry.lists.size());
            mesh.triangleLists = mesh.triangleListCount > 0 ? &base->triangleLists[nextList] : nullptr;
            for (const TriangleListSpec &in : geometry.lists) {
                ModelTriangleListBase &list = base->triangleLists[nextList++];
                const int count = static_cast<int>(in.vertices.size());
                const int entry = EntrySize(in);
                list.mesh = &mesh;
                list.vertexKind = static_cast<int16_t>(in.kind);
                list.cpuPositionSize = static_cast<int16_t>(in.kind == 3 ? entry : 0);
                list.vertexCount = count;
                list.maxBonePairs = in.maxPairs;
                list.matrixCount = static_cast<int>(in.palette.size());
                list.packCopyCount = in.copies;
                const size_t entriesBytes = static_cast<size_t>(entry) * count;
                // One allocation holds the entries, then meshVertexIndex (count ints), then the
                // bone palette and one spare int. The entries start at the block rounded up to 16,
                // at most 15 bytes in. They therefore end before block + 16 + entriesBytes, where
                // the indices begin.
                auto *block = static_cast<uint8_t *>(
                    DXCALLOC(16 + entriesBytes + sizeof(int32_t) * (count + in.palette.size() + 1)));
                list.positions = block;
                list.positionsOwned = 1;
                uint8_t *entries =
                    reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15});
                list.meshVertexIndex = reinterpret_cast<int32_t *>(block + 16 + entriesBytes);
                list.bonePalette = list.meshVertexIndex + count;
                for (size_t i = 0; i < in.palette.size(); ++i) {
                    list.bonePalette[i] = in.palette[i];
                }
                for (int v = 0; v < count; ++v) {
                    const MeshVertexSpec &vertex = geometry.vertices[static_cast<size_t>(in.vertices[v])];
                    list.meshVertexIndex[v] = in.vertices[static_cast<size_t>(v)];
                    uint8_t *e = entries + static_cast<size_t>(v) * entry;
                    // A list without bone or weight rows reads zeros here.
                    const std::array<int, 8> bones =
                        v < static_cast<int>(in.bones.size()) ? in.bones[v] : std::array<int, 8>{};
                    const std::array<float, 8> weights =
                        v < static_cast<int>(in.weights.size()) ? in.weights[v] : std::array<float, 8>{};
                    switch (in.kind) {
                    case 1:
                        std::memcpy(e, weights.data(), 16);
                        std::memcpy(e + 16, vertex.position, 12);
                        std::memcpy(e + 32, vertex.normal, 12);
                        for (int b = 0; b < 4; ++b) {
                            e[44 + b] = static_cast<uint8_t>(bones[b]);
                        }
                        break;
                    case 2:
                        std::memcpy(e, weights.data(), 32);
                        std::memcpy(e + 32, vertex.normal, 12);
                        for (int b = 0; b < 4; ++b) {
                            e[44 + b] = static_cast<uint8_t>(bones[b]);
                            e[60 + b] = static_cast<uint8_t>(bones[4 + b]);
                        }
                        std::memcpy(e + 48, vertex.position, 12);
                        break;
                    case 3: {
                        std::memcpy(e, vertex.position, 12);
                        std::memcpy(e + 16, vertex.normal, 12);
                        // Each kind 3 pair is an int32 bone index followed by a float weight; the
                        // pairs start at byte 32 and sit 8 bytes apart.
                        for (int p = 0; p < in.maxPairs; ++p) {
                            const int32_t index = bones[p];
                            std::memcpy(e + 32 + 8 * p, &index, 4);
                            std::memcpy(e + 36 + 8 * p, &weights[p], 4);
                        }
                        break;
                    }
                    default:
                        std::memcpy(e, vertex.position, 12);
                        std::memcpy(e + 16, vertex.normal, 12);
                        break;
                    }
                }
                list.indexCount = static_cast<int16_t>(in.indices.size());
                list.outlineIndexCount = static_cast<int16_t>(in.outline.size());
                // Indices and outline indices share one allocation, with the outline after the
                // triangle indices; the extra element keeps the size above zero. Both counts are
                // stored as int16.
                list.indices = static_cast<uint16_t *>(DXCALLOC(2 * (in.indices.size() + in.outline.size() + 1)));
                list.indicesOwned = 1;
                std::copy(in.indices.begin(), in.indices.end(), list.indices);
                list.outlineIndices = list.indices + in.indices.size();
                std::copy(in.outline.begin(), in.outline.end(), list.outlineIndices);
            }
        }
    }
    // Counts only the lists of geometry reached through meshOf.
    base->triangleListCount = nextList;
}

} // namespace

// Returns the handle's data as the base type; both builders treat null as failure.
ModelBaseHandleData *BaseData(DxHandleValue handle) {
    return reinterpret_cast<ModelBaseHandleData *>(GetHandleData(handle));
}

ModelHandleData *ModelData(DxHandleValue handle) {
    return reinterpret_cast<ModelHandleData *>(GetHandleData(handle));
}

// Returns -1 without adding a handle when the spec fails GeometryValid, and also returns -1 when
// the new handle has no data.
DxHandleValue BuildModelBase(const ModelSpec &spec) {
    if (!GeometryValid(spec)) {
        return -1;
    }
    const DxHandleValue handle = AddHandle(kHandleTypeModelBase, 0, -1);
    ModelBaseHandleData *base = BaseData(handle);
    if (base == nullptr) {
        return -1;
    }
    const int frames = static_cast<int>(spec.parents.size());
    const int meshes = static_cast<int>(spec.meshes.size());
    const int materials = static_cast<int>(spec.materials.size());
    // One zeroed block holds frames, meshes and materials, each padded for alignment, plus 256
    // spare bytes.
    Carver carve(Padded(sizeof(ModelFrameBase) * frames) + Padded(sizeof(ModelMeshBase) * meshes) +
                 Padded(sizeof(ModelMaterialBase) * materials) + 256);
    base->mainBlock = carve.block();
    // useCount starts at 1 for the base itself, and each BuildModel adds one.
    base->useCount = 1;
    base->frameCount = frames;
    base->frames = carve.Take<ModelFrameBase>(frames);
    base->meshCount = meshes;
    base->meshes = carve.Take<ModelMeshBase>(meshes);
    base->materials = carve.Take<ModelMaterialBase>(materials);
    base->materialOrder = spec.materialOrder ? 1 : 0;
    for (int f = 0; f < frames; ++f) {
        ModelFrameBase &frame = base->frames[f];
        frame.parent = spec.parents[f];
        frame.firstChild = -1;
        frame.nextSibling = -1;
        frame.noCulling = 1;
        // Every frame records the spec's matrix count. BuildModel sizes its matrices and
        // used-matrix arrays from frame 0's value.
        frame.usedMatrixCount = spec.matrices;
    }
    base->packDraw = spec.packDraw ? 1 : 0;
    for (int m = 0; m < materials; ++m) {
        base->materials[m].type = spec.materials[m].type;
        base->materials[m].normalMapLayers = spec.materials[m].normalMapLayers;
        base->materials[m].outlineWidth = spec.materials[m].outlineWidth;
        base->materials[m].normalMapTexture = -1;
        base->materials[m].sphereMapTexture = -1;
    }
    // Children in frame order: each new child goes last among its siblings.
    for (int f = 0; f < frames; ++f) {
        // Top-level frames are chained through nextSibling starting from the first of them, which
        // itself is skipped. With parents {-1, 0, -1, 0}, frame 0 gets firstChild 1, frame 1 gets
        // nextSibling 3 and frame 0 gets nextSibling 2.
        const int parent = spec.parents[f];
        int *link = nullptr;
        if (parent >= 0) {
            link = &base->frames[parent].firstChild;
        } else {
            int top = 0;
            while (top < f && spec.parents[top] >= 0) {
                ++top;
            }
            if (top == f) {
                continue;
            }
            link = &base->frames[top].nextSibling;
        }
        while (*link >= 0) {
            link = &base->frames[*link].nextSibling;
        }
        *link = f;
    }
    // Meshes grouped by frame, in the order given.
    int next = 0;
    // Base meshes are ordered by frame, then by spec order, so each frame's meshes form a
    // contiguous run starting at frame.meshes. meshOf stays -1 for a mesh whose frame index
    // matches no frame.
    std::vector<int> meshOf(spec.meshes.size(), -1);
    for (int f = 0; f < frames; ++f) {
        for (size_t specIndex = 0; specIndex < spec.meshes.size(); ++specIndex) {
            const MeshSpec &mesh = spec.meshes[specIndex];
            if (mesh.frame != f) {
                continue;
            }
            meshOf[specIndex] = next;
            ModelMeshBase &meshBase = base->meshes[next];
            if (base->frames[f].meshCount++ == 0) {
                base->frames[f].meshes = &meshBase;
            }
            meshBase.frame = &base->frames[f];
            meshBase.material = &base->materials[mesh.material];
            meshBase.secondGroup = mesh.secondGroup ? 1 : 0;
            ++next;
        }
    }
    // BuildGeometry needs meshOf and each mesh's frame link, so it has to run after the grouping.
    BuildGeometry(spec, base, meshOf);
    // The requested materials ride along in the aux block for the model's copy.
    base->auxBlock = DXCALLOC(sizeof(MaterialSpec) * materials);
    // BuildModel reads this raw MaterialSpec copy to set up each instance's materials.
    std::memcpy(base->auxBlock, spec.materials.data(), sizeof(MaterialSpec) * materials);
    return handle;
}

// Returns -1 when the base or the new handle has no data.
DxHandleValue BuildModel(DxHandleValue baseHandle) {
    ModelBaseHandleData *base = BaseData(baseHandle);
    if (base == nullptr) {
        return -1;
    }
    const DxHandleValue handle = AddHandle(kHandleTypeModel, 0, -1);
    ModelHandleData *model = ModelData(handle);
    if (model == nullptr) {
        return -1;
    }
    const int frames = base->frameCount;
    const int meshes = base->meshCount;
    // Change bit 0 stands for the whole model, bits 1 to frames stand for frames, and the rest
    // stand for meshes. With 3 frames and 40 meshes, 44 bits take 2 words.
    const int bits = 1 + frames + meshes;
    const int words = (bits + 31) / 32;
    int materialCount = 0;
    // Copies materials only up to the highest index any mesh uses: meshes on materials 0 and 2
    // give 3.
    for (int m = 0; m < meshes; ++m) {
        const int index = static_cast<int>(base->meshes[m].material - base->materials) + 1;
        materialCount = index > materialCount ? index : materialCount;
    }
    const int lists = base->triangleListCount;
    // Gives at least one matrix per frame, or more when frame 0 records a larger matrix count.
    const int matrices =
        frames > 0 && base->frames[0].usedMatrixCount > frames ? base->frames[0].usedMatrixCount : frames;
    const int used = frames > 0 ? base->frames[0].usedMatrixCount : 0;
    // Pads each array separately and adds 256 bytes, in step with the Take calls below.
    Carver carve(Padded(sizeof(ModelTriangleList) * lists) + Padded(sizeof(ModelMatrix) * matrices) +
                 Padded(sizeof(void *) * used) * frames + Padded(sizeof(uint32_t) * words) +
                 Padded(sizeof(ModelFrame) * frames) + Padded(sizeof(ModelMesh) * meshes) +
                 Padded(sizeof(ModelMaterial) * materialCount) + Padded(sizeof(ModelChangeCheck) * (frames + meshes)) +
                 Padded(sizeof(uint32_t) * words * (frames + 1)) * 1 + 256);
    model->mainBlock = carve.block();
    model->baseHandle = baseHandle;
    model->base = base;
    model->changeBits = carve.Take<uint32_t>(words);
    model->changeBitsSize = words * 4;
    model->frames = carve.Take<ModelFrame>(frames);
    model->meshes = carve.Take<ModelMesh>(meshes);
    auto *materialsOut = carve.Take<ModelMaterial>(materialCount);
    auto *checks = carve.Take<ModelChangeCheck>(frames + meshes);
    auto *masks = carve.Take<uint32_t>(static_cast<size_t>(words) * (frames > 0 ? frames : 1));
    model->triangleLists = lists > 0 ? carve.Take<ModelTriangleList>(lists) : nullptr;
    model->matrices = matrices > 0 ? carve.Take<ModelMatrix>(matrices) : nullptr;
    // Matrices start with ones on the 3x3 diagonal; everything else stays zero from the zeroed
    // block.
    for (int i = 0; i < matrices; ++i) {
        for (int r = 0; r < 3; ++r) {
            model->matrices[i].f.m[r][r] = 1.0f;
        }
    }
    model->own = Neutral();
    const auto *materialSpecs = static_cast<const MaterialSpec *>(base->auxBlock);
    for (int i = 0; i < materialCount; ++i) {
        materialsOut[i].base = &base->materials[i];
        materialsOut[i].blendMode = materialSpecs[i].blendMode;
        materialsOut[i].blendParam = materialSpecs[i].blendParam;
        const MaterialSpec &from = materialSpecs[i];
        materialsOut[i].diffuse = ModelColour{from.diffuse.r, from.diffuse.g, from.diffuse.b, from.diffuseAlpha};
        materialsOut[i].ambient = from.ambient;
        materialsOut[i].specular = from.specular;
        materialsOut[i].emissive = from.emissive;
        materialsOut[i].power = from.power;
        materialsOut[i].alphaTest = from.alphaTest;
        materialsOut[i].alphaFunction = from.alphaFunction;
        materialsOut[i].alphaRef = from.alphaRef;
        materialsOut[i].outlineWidth = from.outlineWidth;
        materialsOut[i].outlineDotWidth = from.outlineDotWidth;
        materialsOut[i].outlineColour = from.outlineColour;
        materialsOut[i].diffuseLayerCount = from.diffuseLayers;
        for (ModelMaterialLayer &layer : materialsOut[i].diffuseLayers) {
            layer.texture = -1;
        }
        materialsOut[i].diffuseLayers[1].blendType = from.secondLayerBlend;
        materialsOut[i].specularTexture = -1;
        materialsOut[i].toonDiffuseTexture = -1;
        materialsOut[i].toonSpecularTexture = -1;
        materialsOut[i].sphereTexture = -1;
    }
    // Finds the word and the bit for a change index: index 37 gives word 1 and bit 1 << 5.
    auto bitOf = [](int index, uint32_t **word, uint32_t *bit, uint32_t *array) {
        *word = array + index / 32;
        *bit = 1u << (index % 32);
    };
    for (int m = 0; m < meshes; ++m) {
        ModelMesh &mesh = model->meshes[m];
        const int frameIndex = static_cast<int>(base->meshes[m].frame - base->frames);
        mesh.frame = &model->frames[frameIndex];
        mesh.base = &base->meshes[m];
        mesh.material = &materialsOut[base->meshes[m].material - base->materials];
        mesh.own = Neutral();
        mesh.blendModeOverride = -1;
        mesh.blendParamOverride = -1;
        if (base->meshes[m].triangleListCount > 0) {
            // A mesh's lists sit at the same offset in the model's list array as in the base's,
            // and each list gets a back link to the instance mesh.
            mesh.firstTriangleList = &model->triangleLists[base->meshes[m].triangleLists - base->triangleLists];
            for (int l = 0; l < base->meshes[m].triangleListCount; ++l) {
                mesh.firstTriangleList[l].mesh = &mesh;
            }
        }
        // Mesh checks come after all the frame checks in the checks array.
        ModelChangeCheck &check = checks[frames + m];
        uint32_t *word;
        bitOf(1 + frames + m, &word, &check.ownBit, model->changeBits);
        mesh.drawChange = ModelChangeFlags{&check, word};
    }
    for (int f = 0; f < frames; ++f) {
        ModelFrame &frame = model->frames[f];
        const ModelFrameBase &frameBase = base->frames[f];
        frame.model = model;
        frame.base = &base->frames[f];
        frame.parent = frameBase.parent >= 0 ? &model->frames[frameBase.parent] : nullptr;
        frame.firstChild = frameBase.firstChild >= 0 ? &model->frames[frameBase.firstChild] : nullptr;
        frame.nextSibling = frameBase.nextSibling >= 0 ? &model->frames[frameBase.nextSibling] : nullptr;
        frame.firstMesh = frameBase.meshCount > 0 ? &model->meshes[frameBase.meshes - base->meshes] : nullptr;
        frame.own = Neutral();
        for (int r = 0; r < 3; ++r) {
            frame.localToWorld.f.m[r][r] = 1.0f;
        }
        // Each frame gets its own array of pointers to the first used matrices.
        if (used > 0) {
            frame.usedMatrices = carve.Take<void *>(used);
            for (int i = 0; i < used; ++i) {
                frame.usedMatrices[i] = &model->matrices[i];
            }
        }
        ModelChangeCheck &check = checks[f];
        uint32_t *word;
        bitOf(1 + f, &word, &check.ownBit, model->changeBits);
        const int ownWord = static_cast<int>(word - model->changeBits);
        // Each frame owns words mask words. maskCount starts at the frame's own word, so mask word
        // i lines up with change word ownWord + i.
        check.masks = masks + static_cast<size_t>(words) * f;
        check.maskCount = words - ownWord;
        frame.drawChange = ModelChangeFlags{&check, word};
    }
    // A frame's mask: itself, every frame below it and all their meshes.
    auto markAncestors = [&](int frameIndex, int bit) {
        // Walks from the frame up through its parents and sets the bit in each one's mask, the
        // frame itself included. For frame 2 under frame 0, bit 3 is set in the masks of frames 2
        // and 0.
        for (int a = frameIndex; a >= 0; a = base->frames[a].parent) {
            const int ownWord = static_cast<int>(model->frames[a].drawChange.word - model->changeBits);
            masks[static_cast<size_t>(words) * a + bit / 32 - ownWord] |= 1u << (bit % 32);
        }
    };
    for (int f = 0; f < frames; ++f) {
        markAncestors(f, 1 + f);
    }
    for (int m = 0; m < meshes; ++m) {
        markAncestors(static_cast<int>(base->meshes[m].frame - base->frames), 1 + frames + m);
    }
    // Everything starts changed.
    model->changeBits[0] = 1;
    for (int f = 0; f < frames; ++f) {
        SetChangeFlags(&model->frames[f].drawChange);
    }
    // Appends the instance to the base's doubly linked model list; the base's use count rises with
    // it.
    model->previous = base->lastModel;
    if (base->lastModel != nullptr) {
        base->lastModel->next = model;
    } else {
        base->firstModel = model;
    }
    base->lastModel = model;
    ++base->modelCount;
    ++base->useCount;
    return handle;
}

} // namespace model_test
