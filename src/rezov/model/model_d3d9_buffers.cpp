// Device buffers of the Direct3D 9 model renderer: the shared vertex and index
// buffers of a model base (record chains per vertex-layout key, filled once
// through locks), the per-model dynamic buffers of shape-deformed lists, and
// their release around a device reset.
#include <cstring>

#include "rezov/base/handle.h"
#include "rezov/base/memory.h"
#include "rezov/d3d9/d3d9_call_layer.h"
#include "rezov/d3d9/d3d9_device_state.h"
#include "rezov/graphics/graphics_state.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/model/model_buffer_grouping.h"
#include "rezov/model/model_d3d9.h"
#include "rezov/model/model_system.h"

namespace {

constexpr uint32_t kDynamicWriteOnly = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;

// Offsets of one device layout; -1 where the layout has no such field.
struct Layout {
    int bones, weights, tangent, normal, diffuse, specular, sets, strideBase;
};

// [kind][normal map]
constexpr Layout kLayouts[3][2] = {
    {{-1, -1, -1, 12, 24, 28, 32, 64}, {-1, -1, 12, 36, 48, 52, 56, 56}},
    {{12, 16, -1, 32, 44, 48, 52, 52}, {12, 16, 32, 56, 68, 72, 76, 76}},
    {{12, 20, -1, 52, 64, 68, 72, 72}, {12, 20, 52, 76, 88, 92, 96, 96}},
};

// Rounds the address up to the next multiple of 16, so 0x1004 becomes 0x1010 while 0x1010 stays;
// source position entries are read from this aligned start, never from the raw pointer.
const uint8_t *Aligned16(const void *pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<const uint8_t *>((address + 15) & ~uintptr_t{15});
}

// Bytes of one source position entry by vertexKind: kind 0 takes 32, kind 1 takes 48, and any
// other value takes 64.
int EntrySize(int kind) {
    return kind == 0 ? 32 : (kind == 1 ? 48 : 64);
}

// Byte offset of the position inside a source entry; for kinds 1 and 2 the weights come first, in
// 16 or 32 bytes, then the position.
int PositionOffset(int kind) {
    return kind == 0 ? 0 : (kind == 1 ? 16 : 48);
}

// Picks the second index of kLayouts: 1 only when the list's mesh and its material exist and the
// material has normal-map layers.
int HasNormalMap(const ModelTriangleListBase *list) {
    const ModelMeshBase *mesh = list->mesh;
    return mesh != nullptr && mesh->material != nullptr && mesh->material->normalMapLayers != 0 ? 1 : 0;
}

// Under pack drawing a list's vertices and indices are stored packCopyCount times in its record;
// otherwise once.
int Copies(const ModelBaseHandleData *base, const ModelTriangleListBase *list) {
    return base->packDraw ? list->packCopyCount : 1;
}

// Nulls the caller's pointer after the release, so a second call on the same field does nothing.
void ReleaseBuffer(void *&buffer, int async) {
    if (buffer != nullptr) {
        D3D9_Release_ASync(static_cast<GpuObject *>(buffer), async);
        buffer = nullptr;
    }
}

// Reads firstBuffer as one flat array indexed by key, so KeyIndex's order must match the array's
// layout; Last and Count below do the same.
ModelVertexBufferRecord *&First(ModelBaseHandleData *base, int key) {
    return (&base->firstBuffer[0][0][0])[key];
}
ModelVertexBufferRecord *&Last(ModelBaseHandleData *base, int key) {
    return (&base->lastBuffer[0][0][0])[key];
}
int32_t &Count(ModelBaseHandleData *base, int key) {
    return (&base->bufferCount[0][0][0])[key];
}
// 3 vertex kinds x 2 normal-map states x 9 set counts (0 to 8) gives 54 keys.
constexpr int kKeys = 3 * 2 * 9;
// Example: kind 1, normal map, 2 sets gives (2 + 1) x 9 + 2 = 29, which the loop at the buffer
// stage decodes back as 29 / 18 = 1, (29 / 9) % 2 = 1 and 29 % 9 = 2.
int KeyIndex(int kind, int normalMap, int sets) {
    return (kind * 2 + normalMap) * 9 + sets;
}

// Every record of every key: buffers unlocked (when locked) and released, the record freed.
void FreeAllRecords(ModelBaseHandleData *base, bool unlock, int async) {
    // The unlock flag is only true after a failed create-and-lock stage, where the buffers still
    // held are locked; the chain heads keep pointing at freed records until
    // ModelForgetBufferRecords runs below.
    for (int key = 0; key < kKeys; ++key) {
        ModelVertexBufferRecord *record = First(base, key);
        while (record != nullptr) {
            ModelVertexBufferRecord *next = record->next;
            // Pointers to the record's own fields, so ReleaseBuffer nulls the record's vertex and
            // index buffers in turn.
            for (void **buffer : {&record->vertexBuffer, &record->indexBuffer}) {
                if (*buffer != nullptr && unlock) {
                    D3D9Buffer_Unlock_ASync(static_cast<IDirect3DBuffer9 *>(*buffer), async);
                }
                ReleaseBuffer(*buffer, async);
            }
            DXFREE(record);
            record = next;
        }
    }
    ModelForgetBufferRecords(base);
}

ModelVertexBufferRecord *NewRecord(ModelBaseHandleData *base, int key) {
    auto *record = static_cast<ModelVertexBufferRecord *>(DXCALLOC(sizeof(ModelVertexBufferRecord)));
    if (record == nullptr) {
        return nullptr;
    }
    // devicePart points into the record itself, at its fvf field.
    record->devicePart = &record->fvf;
    // Appended at the key's tail; Last and First return references, so these assignments update
    // the base's chain directly, and both the key's count and the base-wide count rise.
    ModelVertexBufferRecord *&last = Last(base, key);
    if (last == nullptr) {
        First(base, key) = record;
    } else {
        last->next = record;
        record->previous = last;
    }
    last = record;
    ++Count(base, key);
    ++base->vertexBufferRecordCount;
    return record;
}

// Takes the record out of its chain and frees it; lists that named it keep no record.
void DropRecord(ModelBaseHandleData *base, int key, ModelVertexBufferRecord *record, int async) {
    // Unlinks in both directions, moving the key's head or tail when the record sits at either
    // end.
    if (record->previous != nullptr) {
        record->previous->next = record->next;
    } else {
        First(base, key) = record->next;
    }
    if (record->next != nullptr) {
        record->next->previous = record->previous;
    } else {
        Last(base, key) = record->previous;
    }
    --Count(base, key);
    --base->vertexBufferRecordCount;
    ReleaseBuffer(record->vertexBuffer, async);
    ReleaseBuffer(record->indexBuffer, async);
    // Any list placed in this record loses it, which makes MV1_D3D9_SetupModelVertexBuffers skip
    // that list.
    for (int i = 0; i < base->triangleListCount; ++i) {
        if (base->triangleLists[i].buffer == record) {
            base->triangleLists[i].buffer = nullptr;
        }
    }
    DXFREE(record);
}

void PutSet(uint8_t *out, const float *uv) {
    // Every device set takes four floats, the pair followed by 1 and 1, matching the 16 bytes per
    // set in the stride and the four-float coordinates of the FVF.
    const float set[4] = {uv[0], uv[1], 1.0f, 1.0f};
    std::memcpy(out, set, sizeof set);
}

// Bone bytes of copy k of a list: rigid lists name their copy's matrix, skinned lists shift by k x M.
void ShiftCopyBones(uint8_t *copy, int vertexCount, int stride, int sourceKind, int kind, int k, int matrices) {
    // Bytes sit at offset 12, where the bones of kinds 1 and 2 start. Example: with 10 matrices,
    // copy k = 2 turns a bone byte of 9 (bone 3) into 9 + 60 = 69; a rigid source's copy 2 gets 6.
    for (int v = 0; v < vertexCount; ++v) {
        uint8_t *bones = copy + static_cast<size_t>(v) * stride + 12;
        if (sourceKind == 0) {
            bones[0] = static_cast<uint8_t>(3 * k);
            continue;
        }
        // Kind 2 layouts reserve eight bone bytes (bones at 12, weights at 20), kinds 0 and 1
        // four.
        const int count = kind == 2 ? 8 : 4;
        for (int b = 0; b < count; ++b) {
            bones[b] = static_cast<uint8_t>(bones[b] + 3 * k * matrices);
        }
    }
}

} // namespace

bool MV1_D3D9_DeviceUsable() {
    // Requires hardware in use plus either of the two shader capability flags.
    return IsHardwareInUse() && (D3D9Device.shaderCapable != 0 || D3D9Device.vs20 != 0);
}

bool MV1_D3D9_ShadersInUse() {
    return DeviceCaps.programmableShaders != 0;
}

int MV1_D3D9_KeySetCount(int uvSets) {
    // Outside 0..8 gives -1. A single set is stored as two device sets, both filled from set 0
    // (see the set loop of MV1_D3D9_WriteDeviceVertices); other counts stay, so 1 gives 2 and 3
    // gives 3.
    if (uvSets < 0 || uvSets > 8) {
        return -1;
    }
    return uvSets == 1 ? 2 : uvSets;
}

int MV1_D3D9_VertexStride(int kind, int normalMap, int sets) {
    // Out-of-range input gives 0. Example: kind 2 with a normal map and 2 sets is 96 + 32 = 128
    // bytes.
    if (kind < 0 || kind > 2 || sets < 0 || sets > 8) {
        return 0;
    }
    return kLayouts[kind][normalMap != 0 ? 1 : 0].strideBase + 16 * sets;
}

uint32_t MV1_D3D9_KeyFvf(int kind, int normalMap, int sets) {
    // Only kind 0 without a normal map gets an FVF; every other key returns 0.
    if (kind != 0 || normalMap != 0 || sets < 0 || sets > 8) {
        return 0;
    }
    uint32_t fvf = kModelD3D9FvfBase | static_cast<uint32_t>(sets) << kModelD3D9FvfTexCountShift;
    for (int set = 0; set < sets; ++set) {
        // Two bits per set from bit 16, value 2 marking four-float coordinates; 2 sets set 2 << 16
        // and 2 << 18.
        fvf |= 2u << (16 + 2 * set); // four floats per set
    }
    return fvf;
}

bool MV1_D3D9_PlacedListKey(const ModelBaseHandleData *base, const ModelTriangleListBase *list, int *kind,
                            int *normalMap, int *sets) {
    // Checks only kind, mesh and set count. The fill calls it again for lists that already passed
    // MV1_D3D9_ListKey, just to get the key back.
    const int sourceKind = list->vertexKind;
    const ModelMeshBase *mesh = list->mesh;
    if (sourceKind < 0 || sourceKind > 2 || mesh == nullptr) {
        return false;
    }
    const int n = MV1_D3D9_KeySetCount(mesh->uvSetCount);
    if (n < 0) {
        return false;
    }
    *kind = sourceKind == 0 && base->packDraw ? 1 : sourceKind;
    *normalMap = HasNormalMap(list);
    *sets = n;
    return true;
}

bool MV1_D3D9_ListKey(const ModelBaseHandleData *base, const ModelTriangleListBase *list, int *kind, int *normalMap,
                      int *sets) {
    int k = 0, nm = 0, n = 0;
    if (!MV1_D3D9_PlacedListKey(base, list, &k, &nm, &n)) {
        return false;
    }
    const int sourceKind = list->vertexKind;
    const ModelMeshBase *mesh = list->mesh;
    // The mesh vertex must hold 20 bytes before its uv pairs, which are read from byte 20, plus 8
    // bytes for each set.
    if (mesh->vertexSize < 20 + 8 * mesh->uvSetCount || mesh->vertexCount < 0) {
        return false;
    }
    const int64_t copies = Copies(base, list);
    if (copies < 1 || list->vertexCount < 0 || list->indexCount < 0 || list->outlineIndexCount < 0) {
        return false;
    }
    // Sizes in bytes must fit the device calls' 32-bit lengths.
    const int64_t vertices = list->vertexCount * copies;
    const int64_t indices = (static_cast<int64_t>(list->indexCount) + list->outlineIndexCount) * copies;
    if (vertices * MV1_D3D9_VertexStride(k, nm, n) > INT32_MAX || indices * 2 > INT32_MAX) {
        return false;
    }
    // Copies count their indices on in 16 bits.
    if (copies > 1 && vertices > 0x10000) {
        return false;
    }
    if (list->vertexCount > 0 && (list->meshVertexIndex == nullptr || list->positions == nullptr)) {
        return false;
    }
    // Each mesh vertex index is read again in MV1_D3D9_WriteDeviceVertices, so all of them must
    // lie inside the mesh.
    for (int v = 0; v < list->vertexCount; ++v) {
        if (list->meshVertexIndex[v] < 0 || list->meshVertexIndex[v] >= mesh->vertexCount) {
            return false;
        }
    }
    // Bone bytes become register offsets (x 3) in one byte, copies included.
    const int64_t matrices = list->matrixCount;
    if (sourceKind == 0) {
        // The last copy's bone byte is 3 x (copies - 1), so at most 86 copies fit: 3 x 85 = 255,
        // while 87 would give 258.
        if (base->packDraw && 3 * (copies - 1) > 255) {
            return false;
        }
    } else {
        const uint8_t *entries = Aligned16(list->positions);
        const int size = EntrySize(sourceKind);
        for (int v = 0; v < list->vertexCount; ++v) {
            const uint8_t *entry = entries + static_cast<size_t>(v) * size;
            for (int b = 0; b < (sourceKind == 2 ? 8 : 4); ++b) {
                // Bone bytes sit at 44..47, and for kind 2 also at 60..63. Example: 10 matrices, 3
                // copies, bone 9 gives 3 x (2 x 10 + 9) = 87, which fits.
                const int bone = entry[b < 4 ? 44 + b : 56 + b];
                if (bone >= matrices || 3 * ((copies - 1) * matrices + bone) > 255) {
                    return false;
                }
            }
        }
    }
    *kind = k;
    *normalMap = nm;
    *sets = n;
    return true;
}

// Writes the list's vertices at the given stride into out, in the key's layout, from the list's
// source entries and its mesh vertices.
void MV1_D3D9_WriteDeviceVertices(const ModelTriangleListBase *list, int kind, int normalMap, int sets, int stride,
                                  const float *work, uint8_t *out) {
    const ModelMeshBase *mesh = list->mesh;
    const Layout &layout = kLayouts[kind][normalMap != 0 ? 1 : 0];
    const int sourceKind = list->vertexKind;
    const int entrySize = EntrySize(sourceKind);
    const int positionOffset = PositionOffset(sourceKind);
    const uint8_t *entries = Aligned16(list->positions);
    const auto *normals = static_cast<const uint8_t *>(mesh->frame->normals);
    const auto *meshVertices = static_cast<const uint8_t *>(mesh->vertices);
    const int meshSets = mesh->uvSetCount;
    for (int v = 0; v < list->vertexCount; ++v) {
        uint8_t *vertex = out + static_cast<size_t>(v) * stride;
        const int meshIndex = list->meshVertexIndex[v];
        const uint8_t *source = meshVertices + static_cast<size_t>(meshIndex) * mesh->vertexSize;
        const uint8_t *entry = entries + static_cast<size_t>(v) * entrySize;
        const auto *meshVertex = reinterpret_cast<const ModelMeshVertex *>(source);
        if (work != nullptr) {
            // A non-null work array supplies the position as the first three of six floats per
            // mesh vertex, indexed by mesh vertex rather than list vertex.
            std::memcpy(vertex, work + static_cast<size_t>(meshIndex) * 6, 12);
        } else {
            std::memcpy(vertex, entry + positionOffset, 12);
        }
        if (layout.bones >= 0) {
            uint8_t *bones = vertex + layout.bones;
            float *weightsOut = reinterpret_cast<float *>(vertex + layout.weights);
            if (sourceKind == 0) {
                // A rigid list placed as kind 1 gets bone 0 with full weight; ShiftCopyBones later
                // sets each copy's bone byte.
                std::memset(bones, 0, 4);
                const float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
                std::memcpy(weightsOut, weights, sizeof weights);
            } else {
                for (int b = 0; b < 4; ++b) {
                    // Times 3, since each matrix takes three float registers; MV1_D3D9_ListKey
                    // already kept the result within a byte.
                    bones[b] = static_cast<uint8_t>(entry[44 + b] * 3);
                }
                if (kind == 2) {
                    for (int b = 0; b < 4; ++b) {
                        bones[4 + b] = static_cast<uint8_t>(entry[60 + b] * 3);
                    }
                }
                // The weights are the first 16 or 32 bytes of the entry, copied as they are.
                std::memcpy(weightsOut, entry, kind == 2 ? 32 : 16);
            }
        }
        // Each normal record is 36 bytes: the normal, then the tangent and the binormal.
        const uint8_t *normal = normals + static_cast<size_t>(meshVertex->normalIndex) * 36;
        if (layout.tangent >= 0) {
            std::memcpy(vertex + layout.tangent, normal + 12, 24); // tangent, binormal
        }
        std::memcpy(vertex + layout.normal, normal, 12);
        std::memcpy(vertex + layout.diffuse, meshVertex->diffuse, 4);
        std::memcpy(vertex + layout.specular, meshVertex->specular, 4);
        const auto *uv = reinterpret_cast<const float *>(source + 20);
        for (int set = 0; set < sets; ++set) {
            // With a single mesh set, both device sets read set 0.
            PutSet(vertex + layout.sets + 16 * set, uv + 2 * (meshSets == 1 ? 0 : set));
        }
    }
}

// Returns 0 without a usable device or once set up, and -1 for a bad handle or any failure. Steps:
// place lists, drop empty records, create and lock buffers, fill, unlock, then set up each
// instance.
int MV1_D3D9_SetupModelBaseVertexBuffers(DxHandleValue handle, int setupKind, int async) {
    if (!MV1_D3D9_DeviceUsable()) {
        return 0;
    }
    ModelBaseHandleData *base = ModelCheckBase(handle);
    if (base == nullptr) {
        return -1;
    }
    if (base->buffersSetUp) {
        return 0;
    }
    base->bufferSetupArgument = setupKind;
    ModelForgetBufferRecords(base);

    // Placement: each list takes room in its key's current record, in order.
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase &list = base->triangleLists[i];
        int kind = 0, normalMap = 0, sets = 0;
        if (!MV1_D3D9_ListKey(base, &list, &kind, &normalMap, &sets)) {
            continue;
        }
        const int key = KeyIndex(kind, normalMap, sets);
        const int copies = Copies(base, &list);
        const int vertices = list.vertexCount * copies;
        const int indices = (list.indexCount + list.outlineIndexCount) * copies;
        ModelVertexBufferRecord *record = Last(base, key);
        if (record == nullptr) {
            record = NewRecord(base, key);
        }
        // A new record starts when adding the list would reach either limit; the test is >=, so
        // totals stay strictly below the limit.
        if (record != nullptr &&
            (static_cast<int64_t>(record->indexCount) + indices >= kModelD3D9RecordIndexLimit ||
             static_cast<int64_t>(record->vertexCount) + vertices >= kModelD3D9RecordVertexLimit)) {
            record = NewRecord(base, key);
        }
        // An allocation failure frees every record made so far, none of which has buffers yet.
        if (record == nullptr) {
            FreeAllRecords(base, false, async);
            return -1;
        }
        ModelPlaceList(list, record, copies);
    }

    // A record without vertices or without indices (a list that filled a
    // record by itself leaves the one before it empty) holds nothing to draw.
    for (int key = 0; key < kKeys; ++key) {
        for (ModelVertexBufferRecord *record = First(base, key); record != nullptr;) {
            ModelVertexBufferRecord *next = record->next;
            if (record->vertexCount == 0 || record->indexCount == 0) {
                DropRecord(base, key, record, async);
            }
            record = next;
        }
    }

    // Buffers, locked for the fill. Without shaders only the fixed-function layout gets them.
    const bool shaders = MV1_D3D9_ShadersInUse();
    for (int key = 0; key < kKeys; ++key) {
        const int kind = key / 18, normalMap = (key / 9) % 2, sets = key % 9;
        // These records keep null buffers and are dropped at the finish step.
        if (!shaders && !(kind == 0 && normalMap == 0)) {
            continue;
        }
        for (ModelVertexBufferRecord *record = First(base, key); record != nullptr; record = record->next) {
            record->vertexStride = MV1_D3D9_VertexStride(kind, normalMap, sets);
            record->fvf = MV1_D3D9_KeyFvf(kind, normalMap, sets);
            IDirect3DVertexBuffer9 *vertexBuffer = nullptr;
            IDirect3DIndexBuffer9 *indexBuffer = nullptr;
            // Buffer size is vertexCount x stride. The ok chain skips every later step after the
            // first failure, and a buffer is stored only once its creation succeeded.
            bool ok = D3D9Device_CreateVertexBuffer_ASync(
                          static_cast<uint32_t>(record->vertexCount) * static_cast<uint32_t>(record->vertexStride),
                          D3DUSAGE_WRITEONLY, record->fvf, D3DPOOL_DEFAULT, &vertexBuffer, async) == 0;
            record->vertexBuffer = ok ? vertexBuffer : nullptr;
            ok = ok && D3D9Buffer_Lock_ASync(vertexBuffer, 0, 0, &record->vertexData, 0, async) == D3D_OK;
            ok = ok &&
                 D3D9Device_CreateIndexBuffer_ASync(static_cast<uint32_t>(record->indexCount) * 2, D3DUSAGE_WRITEONLY,
                                                    D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indexBuffer, async) == 0;
            record->indexBuffer = ok ? indexBuffer : nullptr;
            ok = ok && D3D9Buffer_Lock_ASync(indexBuffer, 0, 0, &record->indexData, 0, async) == D3D_OK;
            if (!ok) {
                // Buffers made so far are locked, except one whose lock just failed.
                if (record->indexBuffer != nullptr && record->indexData == nullptr) {
                    ReleaseBuffer(record->indexBuffer, async);
                }
                if (record->vertexBuffer != nullptr && record->vertexData == nullptr) {
                    ReleaseBuffer(record->vertexBuffer, async);
                }
                // unlock is true because every buffer still held at this point is locked.
                FreeAllRecords(base, true, async);
                return -1;
            }
        }
    }

    // Fill: vertices, their pack copies, then C copies of the triangle and of the outline indices.
    ModelForEachPlacedList(base, [&](ModelTriangleListBase &list, ModelVertexBufferRecord *record) {
        int kind = 0, normalMap = 0, sets = 0;
        MV1_D3D9_PlacedListKey(base, &list, &kind, &normalMap, &sets);
        const int copies = Copies(base, &list);
        const int stride = record->vertexStride;
        // firstVertex is the list's start inside the record, counted in vertices.
        uint8_t *vertices = static_cast<uint8_t *>(record->vertexData) + static_cast<size_t>(stride) * list.firstVertex;
        MV1_D3D9_WriteDeviceVertices(&list, kind, normalMap, sets, stride, nullptr, vertices);
        const size_t copyBytes = static_cast<size_t>(stride) * list.vertexCount;
        // Each copy is a byte copy of the first, after which only its bone bytes change.
        for (int k = 1; k < copies; ++k) {
            uint8_t *copy = vertices + copyBytes * k;
            std::memcpy(copy, vertices, copyBytes);
            ShiftCopyBones(copy, list.vertexCount, stride, list.vertexKind, kind, k, list.matrixCount);
        }
        ModelWriteListIndices(list, copies, static_cast<uint16_t *>(record->indexData));
    });

    // Finish: complete records are unlocked, the others dropped.
    for (int key = 0; key < kKeys; ++key) {
        for (ModelVertexBufferRecord *record = First(base, key); record != nullptr;) {
            ModelVertexBufferRecord *next = record->next;
            // Only records that have both buffers are unlocked and kept.
            if (record->vertexBuffer == nullptr || record->indexBuffer == nullptr) {
                DropRecord(base, key, record, async);
            } else {
                D3D9Buffer_Unlock_ASync(static_cast<IDirect3DBuffer9 *>(record->vertexBuffer), async);
                D3D9Buffer_Unlock_ASync(static_cast<IDirect3DBuffer9 *>(record->indexBuffer), async);
                // Cleared because the memory is no longer locked for writing.
                record->vertexData = nullptr;
                record->indexData = nullptr;
            }
            record = next;
        }
    }
    // Set before the instances are visited; each instance of the base then runs
    // ModelPlatform_SetupModelDeviceResources.
    base->buffersSetUp = 1;
    ModelForEachInstanceOf(base,
                           [async](DxHandleValue model) { ModelPlatform_SetupModelDeviceResources(model, async); });
    return 0;
}

int MV1_D3D9_SetupModelVertexBuffers(DxHandleValue handle, int async) {
    const HandleTypeTable *table = GetHandleTypeTable(kHandleTypeModel);
    if (!IsModelSystemInitialized() || table == nullptr || !table->registered) {
        return -1;
    }
    ModelHandleData *model = ModelCheckInstance(handle, async == 0);
    if (model == nullptr || model->base == nullptr) {
        return -1;
    }
    const bool usable = MV1_D3D9_DeviceUsable();
    const bool shaders = MV1_D3D9_ShadersInUse();
    // Returns 0 (success) when neither the device nor the shaders can be used.
    if (!usable && !shaders) {
        return 0;
    }
    ModelBaseHandleData *base = model->base;
    if (model->triangleLists == nullptr || model->frames == nullptr || base->frames == nullptr) {
        return 0;
    }
    ModelForEachShapeDeformedList(base, [&](int f, const ModelTriangleListBase &list) {
        // Rigid lists need only a usable device; kinds 1 and 2 need shaders; any other kind never
        // gets a buffer.
        const bool qualifies =
            (list.vertexKind == 0 && usable) || ((list.vertexKind == 1 || list.vertexKind == 2) && shaders);
        // The model's list at the same index as the base list.
        ModelTriangleList &own = model->triangleLists[&list - base->triangleLists];
        // An existing buffer makes repeat calls do nothing; a list without a record has no stride
        // or FVF to size a buffer from.
        if (!qualifies || own.device.vertexBuffer != nullptr || list.buffer == nullptr) {
            return;
        }
        IDirect3DVertexBuffer9 *buffer = nullptr;
        // A failed creation leaves the list drawing from the shared buffer.
        if (D3D9Device_CreateVertexBuffer_ASync(
                static_cast<uint32_t>(list.buffer->vertexStride) * static_cast<uint32_t>(list.vertexCount),
                kDynamicWriteOnly, list.buffer->fvf, D3DPOOL_DEFAULT, &buffer, async) != 0) {
            return;
        }
        own.device.vertexBuffer = buffer;
        // The model and the list's frame are both marked shape-dirty.
        model->shapeDirty = 1;
        model->frames[f].shapeDirty = 1;
    });
    return 0;
}

int MV1_D3D9_ReleaseModelBaseVertexBuffers(DxHandleValue handle) {
    // Buffers are never locked here, so no unlock, and the release is synchronous.
    return ModelReleaseBaseBuffers(handle, [](ModelBaseHandleData *base) { FreeAllRecords(base, false, 0); });
}

int MV1_D3D9_ReleaseModelVertexBuffers(DxHandleValue handle) {
    return ModelReleaseInstanceBuffers(handle,
                                       [](ModelShapeBuffers &device) { ReleaseBuffer(device.vertexBuffer, 0); });
}

// Frees both work blocks and nulls them, so a second call does nothing; a null list returns 0.
int MV1_D3D9_ReleaseTriangleListWork(ModelTriangleListBase *list) {
    if (list == nullptr) {
        return 0;
    }
    for (void **block : {&list->backEndWord1, &list->backEndWord2}) {
        if (*block != nullptr) {
            DXFREE(*block);
            *block = nullptr;
        }
    }
    return 0;
}

void RegisterD3D9ModelRenderer() {
    // Static, so the registered pointer stays valid; the null slots are entries this renderer
    // leaves unfilled.
    static const ModelRenderer renderer = {
        nullptr,
        MV1_D3D9_ReleaseTriangleListWork,
        MV1_D3D9_SetupModelBaseVertexBuffers,
        MV1_D3D9_SetupModelVertexBuffers,
        MV1_D3D9_ReleaseModelBaseVertexBuffers,
        MV1_D3D9_ReleaseModelVertexBuffers,
        MV1_D3D9_UpdateShapeVertices,
        MV1_D3D9_BeginModelRender,
        nullptr,
        MV1_D3D9_DrawMesh,
    };
    RegisterModelRenderer(kGraphicsApiD3D9, &renderer);
}
