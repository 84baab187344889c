// The shape (morph target) update of the Direct3D 9 model renderer: a dirty
// model's work positions are rebuilt from the base positions plus the
// weighted offsets, then written into the model's own device buffers, or into
// its per-instance source blocks for lists drawn from system memory.
#include <cstring>

#include "rezov/base/handle.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/model/model_buffer_grouping.h"
#include "rezov/model/model_d3d9.h"

namespace {

// Shapes lighter than this cost nothing.
constexpr float kShapeRateThreshold = 1e-7f;
// An offset record: mesh vertex index, position offset, normal offset.
constexpr int kOffsetRecordSize = 28;

// Rounds the address up to the next multiple of 16; for example, 0x1003 becomes 0x1010, while
// 0x1010 stays as it is.
uint8_t *Aligned16(void *pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<uint8_t *>((address + 15) & ~uintptr_t{15});
}

// Each work entry is six floats, the position followed by the normal. Vertex v's entry starts at
// float v * 6, so vertex 2 fills floats 12 to 17. Positions are read with the frame's stride,
// normals with a fixed 36-byte stride, and 12 bytes are copied for each.
void ResetWork(const ModelMeshBase &mesh, float *work) {
    const ModelFrameBase *frame = mesh.frame;
    const auto *positions = static_cast<const uint8_t *>(frame->positions);
    const auto *normals = static_cast<const uint8_t *>(frame->normals);
    const auto *vertices = static_cast<const uint8_t *>(mesh.vertices);
    for (int v = 0; v < mesh.vertexCount; ++v) {
        const auto *vertex =
            reinterpret_cast<const ModelMeshVertex *>(vertices + static_cast<size_t>(v) * mesh.vertexSize);
        float *entry = work + static_cast<size_t>(v) * 6;
        std::memcpy(entry, positions + static_cast<size_t>(vertex->positionIndex) * frame->positionSize, 12);
        std::memcpy(entry + 3, normals + static_cast<size_t>(vertex->normalIndex) * 36, 12);
    }
}

// Adds one shape's offsets, scaled by rate, to the work entries of each target mesh. Several
// shapes add up in the same entries, which is why the entries are reset before any shape is
// applied. For example, rate 0.5 with a position offset of 2.0 moves x by 1.0.
void ApplyShape(ModelHandleData *model, const ModelShapeRecord &shape, float rate) {
    ModelBaseHandleData *base = model->base;
    for (int t = 0; t < shape.targetCount; ++t) {
        const ModelShapeTarget &target = shape.targets[t];
        // The pointer difference gives the mesh's index into the base meshes, and the same index
        // picks the instance mesh. Targets outside the base array are skipped.
        const ptrdiff_t meshIndex = target.mesh - base->meshes;
        if (target.mesh == nullptr || meshIndex < 0 || meshIndex >= base->meshCount) {
            continue;
        }
        float *work = model->meshes[meshIndex].shapeWork;
        if (work == nullptr || target.deltas == nullptr) {
            continue;
        }
        const int vertexCount = target.mesh->vertexCount;
        const auto *record = static_cast<const uint8_t *>(target.deltas);
        for (uint32_t d = 0; d < target.deltaCount; ++d, record += kOffsetRecordSize) {
            int32_t vertex;
            float offsets[6];
            // A record holds an int32 vertex index at byte 0 and six floats from byte 4: three
            // position offsets, then three normal offsets.
            std::memcpy(&vertex, record, 4);
            std::memcpy(offsets, record + 4, sizeof offsets);
            if (vertex < 0 || vertex >= vertexCount) {
                continue;
            }
            float *entry = work + static_cast<size_t>(vertex) * 6;
            for (int k = 0; k < 6; ++k) {
                entry[k] += rate * offsets[k];
            }
        }
    }
}

// The rate of shape state k of a frame; negative when the shape is left out.
float ShapeRate(const ModelFrameShapeState &state) {
    // Modes 0 and 1 both give the state's own rate. Any other mode gives -1, which falls below the
    // threshold, so the shape is skipped.
    switch (state.mode) {
    case 0:
        // Attached animations add their shape tracks here; the animation
        // records of this system carry none, so the own rate stands.
        return state.rate;
    case 1:
        return state.rate;
    default:
        return -1.0f;
    }
}

// Only the 12 position bytes of each entry are rewritten; the normals in the block stay as they
// were. Entry v takes the work entry of mesh vertex meshVertexIndex[v]. For example, with kind 1
// the entry for v = 3 is written at byte 16 + 3 * 48 = 160 after the aligned start.
void WriteSourcePositions(const ModelTriangleListBase &list, ModelTriangleList &own, const float *work) {
    if (own.positions == nullptr) {
        return;
    }
    int entrySize = 0, offset = 0;
    switch (list.vertexKind) {
    case 0:
        entrySize = 32;
        break;
    case 1:
        entrySize = 48;
        offset = 16;
        break;
    case 2:
        entrySize = 64;
        offset = 48;
        break;
    default:
        // For other kinds, entries use the list's own stride, and the position sits at offset 0.
        entrySize = list.cpuPositionSize;
        break;
    }
    uint8_t *entries = Aligned16(own.positions) + offset;
    for (int v = 0; v < list.vertexCount; ++v) {
        std::memcpy(entries + static_cast<size_t>(v) * entrySize,
                    work + static_cast<size_t>(list.meshVertexIndex[v]) * 6, 12);
    }
}

// Rewrites the model's own buffer of a list; a failed lock keeps what it held.
void WriteDeviceBuffer(const ModelBaseHandleData *base, const ModelTriangleListBase &list, ModelTriangleList &own,
                       const float *work) {
    int kind = 0, normalMap = 0, sets = 0;
    // A list holding a record passed the set-up's checks.
    if (list.buffer == nullptr || !MV1_D3D9_PlacedListKey(base, &list, &kind, &normalMap, &sets)) {
        return;
    }
    // The lock passes 0 and 0 for offset and size, which in D3D9 means the whole buffer.
    auto *buffer = static_cast<IDirect3DBuffer9 *>(own.device.vertexBuffer);
    void *data = nullptr;
    // Returning here needs no unlock, because nothing was locked.
    if (D3D9Buffer_Lock_ASync(buffer, 0, 0, &data, D3DLOCK_DISCARD, 0) != D3D_OK || data == nullptr) {
        return;
    }
    MV1_D3D9_WriteDeviceVertices(&list, kind, normalMap, sets, list.buffer->vertexStride, work,
                                 static_cast<uint8_t *>(data));
    D3D9Buffer_Unlock(buffer);
}

} // namespace

int MV1_D3D9_UpdateShapeVertices(DxHandleValue handle) {
    ModelHandleData *model = ModelCheckInstance(handle, true);
    if (model == nullptr || model->base == nullptr) {
        return -1;
    }
    // A clean model costs one test. The flag is cleared before the remaining checks, so a model
    // without frames or meshes is not tried again until it is marked dirty again.
    if (!model->shapeDirty) {
        return 0;
    }
    model->shapeDirty = 0;
    ModelBaseHandleData *base = model->base;
    if (model->frames == nullptr || model->meshes == nullptr) {
        return 0;
    }
    // Both are asked once per update, and the answers are shared by every list.
    const bool buffers = MV1_D3D9_DeviceUsable();
    const bool shaders = MV1_D3D9_ShadersInUse();

    // Work entries start again from the base positions and normals.
    for (int m = 0; m < base->meshCount; ++m) {
        const ModelMeshBase &meshBase = base->meshes[m];
        ModelMesh &mesh = model->meshes[m];
        // Entries are reset only for deformed meshes with work space whose frame is shape-dirty
        // and whose base frame has positions and normals.
        if (!meshBase.shapeDeformed || mesh.shapeWork == nullptr || mesh.frame == nullptr || !mesh.frame->shapeDirty ||
            meshBase.frame->positions == nullptr || meshBase.frame->normals == nullptr) {
            continue;
        }
        ResetWork(meshBase, mesh.shapeWork);
    }

    ModelForEachDirtyShapeFrame(model, [&](const ModelFrameBase &frameBase, ModelFrame &frame) {
        // With shapesOff, no shape is added, so the lists receive the base positions.
        if (!model->shapesOff && frame.shapeStates != nullptr) {
            for (int k = 0; k < frameBase.shapeCount; ++k) {
                const ModelFrameShapeState &state = frame.shapeStates[k];
                const float rate = ShapeRate(state);
                // Rates below 1e-7, including the -1 of left-out states, add nothing; a rate of
                // 5e-8 is skipped.
                if (rate >= kShapeRateThreshold && state.shape != nullptr) {
                    ApplyShape(model, *state.shape, rate);
                }
            }
        }
        for (int m = 0; m < frameBase.meshCount; ++m) {
            const ModelMeshBase &meshBase = frameBase.meshes[m];
            const float *work = model->meshes[&meshBase - base->meshes].shapeWork;
            if (!meshBase.shapeDeformed || work == nullptr || model->triangleLists == nullptr) {
                continue;
            }
            for (int l = 0; l < meshBase.triangleListCount; ++l) {
                const ModelTriangleListBase &list = meshBase.triangleLists[l];
                ModelTriangleList &own = model->triangleLists[&list - base->triangleLists];
                // Kind 0 goes to the device when the device is usable; kinds 1 and 2 go there when
                // shaders are in use; other kinds never do. A list that has its own buffer but is
                // not drawn from it gets neither write.
                const bool device = list.vertexKind == 0 ? buffers : (list.vertexKind <= 2 && shaders);
                if (device && own.device.vertexBuffer != nullptr && list.vertexKind <= 2) {
                    WriteDeviceBuffer(base, list, own, work);
                } else if (own.device.vertexBuffer == nullptr) {
                    WriteSourcePositions(list, own, work);
                }
            }
        }
    });
    return 0;
}
