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

size_t Padded(size_t bytes) {
    return bytes + alignof(std::max_align_t);
}

ModelDrawState Neutral() {
    ModelDrawState state{};
    state.visible = 1;
    state.opacity = 1.0f;
    for (ModelColour &colour : state.colourScale) {
        colour = ModelColour{1, 1, 1, 1};
    }
    return state;
}

} // namespace

ModelBaseHandleData *BaseData(DxHandleValue handle) {
    return reinterpret_cast<ModelBaseHandleData *>(GetHandleData(handle));
}

ModelHandleData *ModelData(DxHandleValue handle) {
    return reinterpret_cast<ModelHandleData *>(GetHandleData(handle));
}

DxHandleValue BuildModelBase(const ModelSpec &spec) {
    const DxHandleValue handle = AddHandle(kHandleTypeModelBase, 0, -1);
    ModelBaseHandleData *base = BaseData(handle);
    if (base == nullptr) {
        return -1;
    }
    const int frames = static_cast<int>(spec.parents.size());
    const int meshes = static_cast<int>(spec.meshes.size());
    const int materials = static_cast<int>(spec.materials.size());
    Carver carve(Padded(sizeof(ModelFrameBase) * frames) + Padded(sizeof(ModelMeshBase) * meshes) +
                 Padded(sizeof(ModelMaterialBase) * materials) + 256);
    base->mainBlock = carve.block();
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
    }
    // Children in frame order: each new child goes last among its siblings.
    for (int f = 0; f < frames; ++f) {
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
    for (int f = 0; f < frames; ++f) {
        for (const MeshSpec &mesh : spec.meshes) {
            if (mesh.frame != f) {
                continue;
            }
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
    // The requested materials ride along in the aux block for the model's copy.
    base->auxBlock = DXCALLOC(sizeof(MaterialSpec) * materials);
    std::memcpy(base->auxBlock, spec.materials.data(), sizeof(MaterialSpec) * materials);
    return handle;
}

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
    const int bits = 1 + frames + meshes;
    const int words = (bits + 31) / 32;
    int materialCount = 0;
    for (int m = 0; m < meshes; ++m) {
        const int index = static_cast<int>(base->meshes[m].material - base->materials) + 1;
        materialCount = index > materialCount ? index : materialCount;
    }
    Carver carve(Padded(sizeof(uint32_t) * words) + Padded(sizeof(ModelFrame) * frames) +
                 Padded(sizeof(ModelMesh) * meshes) + Padded(sizeof(ModelMaterial) * materialCount) +
                 Padded(sizeof(ModelChangeCheck) * (frames + meshes)) +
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
    model->own = Neutral();
    const auto *materialSpecs = static_cast<const MaterialSpec *>(base->auxBlock);
    for (int i = 0; i < materialCount; ++i) {
        materialsOut[i].base = &base->materials[i];
        materialsOut[i].blendMode = materialSpecs[i].blendMode;
        materialsOut[i].blendParam = materialSpecs[i].blendParam;
        materialsOut[i].diffuse = ModelColour{1, 1, 1, materialSpecs[i].diffuseAlpha};
    }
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
        ModelChangeCheck &check = checks[f];
        uint32_t *word;
        bitOf(1 + f, &word, &check.ownBit, model->changeBits);
        const int ownWord = static_cast<int>(word - model->changeBits);
        check.masks = masks + static_cast<size_t>(words) * f;
        check.maskCount = words - ownWord;
        frame.drawChange = ModelChangeFlags{&check, word};
    }
    // A frame's mask: itself, every frame below it and all their meshes.
    auto markAncestors = [&](int frameIndex, int bit) {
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
