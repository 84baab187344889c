// Device buffers of the Direct3D 11 model renderer: the shared vertex and index
// buffers of a model base (one record chain per vertex layout key), the
// per-model buffers of shape-deformed lists, their rewrite when shape weights
// change, and the work buffer for vertices built on the CPU.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rezov/base/handle.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/d3d11/d3d11_call_layer.h"
#include "rezov/model/model_buffer_grouping.h"
#include "rezov/model/model_d3d11.h"
#include "rezov/model/model_system.h"

// Builds and owns the Direct3D 11 vertex and index buffers for models. Setting up a model base
// runs five passes in order. First it places each triangle list into a record of its layout and
// normal-map key, then drops a trailing record that took no indices. It then creates device
// buffers with zeroed system copies, fills vertices and indices, and uploads before freeing the
// copies; after that each instance of the base sets up its device resources. Instances keep their
// own storage for shape-deformed lists, which UpdateShapeVertices rewrites from blended shape
// deltas. ModelD3D11Work is the one scratch buffer for those rewrites; it only grows until it is
// freed.
ModelD3D11WorkBuffer ModelD3D11Work = {nullptr, 0};

namespace {

// NewRecord, UnlinkRecord and the setup passes index the record tables only at this set slot;
// FreeAllRecords still walks all nine slots.
constexpr int kSetCountKey = 2; // every device vertex carries two coordinate sets

// Rounds an address up to the next multiple of 16, and an aligned address stays as it is: 0x1003
// becomes 0x1010.
const uint8_t *Aligned16(const void *pointer) {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    return reinterpret_cast<const uint8_t *>((address + 15) & ~uintptr_t{15});
}

// Gives 1 only when the list's mesh has a material with at least one normal map layer; a missing
// mesh or material counts as 0. The result is both the normalMap key of the record tables and the
// choice of the wider vertex strides.
int HasNormalMap(const ModelTriangleListBase *list) {
    const ModelMeshBase *mesh = list->mesh;
    return mesh != nullptr && mesh->material != nullptr && mesh->material->normalMapLayers > 0 ? 1 : 0;
}

// Size in bytes of one entry in the list's aligned position array for vertex kinds 0 to 2; any
// other kind uses the list's own cpuPositionSize.
int PositionEntrySize(const ModelTriangleListBase *list) {
    switch (list->vertexKind) {
    case 0:
        return 32;
    case 1:
        return 48;
    case 2:
        return 64;
    default:
        return list->cpuPositionSize;
    }
}

// Swaps the first and third bytes, so input ordered b, g, r, a is written as r, g, b, a.
void PutColour(uint8_t *out, const uint8_t bgra[4]) {
    out[0] = bgra[2];
    out[1] = bgra[1];
    out[2] = bgra[0];
    out[3] = bgra[3];
}

// Writes 16 bytes as u, v, 1, 1; a null uv gives 0, 0, 1, 1.
void PutSet(uint8_t *out, const float *uv) {
    const float set[4] = {uv != nullptr ? uv[0] : 0.0f, uv != nullptr ? uv[1] : 0.0f, 1.0f, 1.0f};
    std::memcpy(out, set, sizeof set);
}

// Releases whichever device buffers exist, frees both system copies and then the record itself. It
// does not unlink the record, so callers unlink it first or drop the whole chain.
void FreeRecord(ModelVertexBufferRecord *record) {
    if (record->vertexBuffer != nullptr) {
        auto *buffer = static_cast<ID3D11Buffer *>(record->vertexBuffer);
        D3D11_ReleaseBuffer(buffer);
    }
    if (record->indexBuffer != nullptr) {
        auto *buffer = static_cast<ID3D11Buffer *>(record->indexBuffer);
        D3D11_ReleaseBuffer(buffer);
    }
    std::free(record->vertexData);
    std::free(record->indexData);
    DXFREE(record);
}

// Frees every record in every chain of the 3 x 2 x 9 table and then calls
// ModelForgetBufferRecords; until that call, the first and last pointers still refer to freed
// records.
void FreeAllRecords(ModelBaseHandleData *base) {
    for (int layout = 0; layout < 3; ++layout) {
        for (int normalMap = 0; normalMap < 2; ++normalMap) {
            for (int set = 0; set < 9; ++set) {
                ModelVertexBufferRecord *record = base->firstBuffer[layout][normalMap][set];
                while (record != nullptr) {
                    ModelVertexBufferRecord *next = record->next;
                    FreeRecord(record);
                    record = next;
                }
            }
        }
    }
    ModelForgetBufferRecords(base);
}

// Allocates a zeroed record and appends it to the tail of its key's chain, raising both the key
// count and the base-wide count. devicePart points back into the record at its own vertexBuffer
// field. On allocation failure it returns null and links nothing.
ModelVertexBufferRecord *NewRecord(ModelBaseHandleData *base, int layout, int normalMap) {
    auto *record = static_cast<ModelVertexBufferRecord *>(DXCALLOC(sizeof(ModelVertexBufferRecord)));
    if (record == nullptr) {
        return nullptr;
    }
    record->devicePart = &record->vertexBuffer;
    // A reference into the table, so the assignment below moves the chain's tail.
    ModelVertexBufferRecord *&last = base->lastBuffer[layout][normalMap][kSetCountKey];
    if (last == nullptr) {
        base->firstBuffer[layout][normalMap][kSetCountKey] = record;
    } else {
        last->next = record;
        record->previous = last;
    }
    last = record;
    ++base->bufferCount[layout][normalMap][kSetCountKey];
    ++base->vertexBufferRecordCount;
    return record;
}

// Reverses NewRecord: splices the record out, moves the head or tail when the record sat at an
// end, and lowers both counts. The record is not freed, and lists that point at it are not
// cleared.
void UnlinkRecord(ModelBaseHandleData *base, int layout, int normalMap, ModelVertexBufferRecord *record) {
    if (record->previous != nullptr) {
        record->previous->next = record->next;
    } else {
        base->firstBuffer[layout][normalMap][kSetCountKey] = record->next;
    }
    if (record->next != nullptr) {
        record->next->previous = record->previous;
    } else {
        base->lastBuffer[layout][normalMap][kSetCountKey] = record->previous;
    }
    --base->bufferCount[layout][normalMap][kSetCountKey];
    --base->vertexBufferRecordCount;
}

// Makes a default-usage buffer with no CPU access, so contents only go in through
// UpdateSubresource (see Upload). Zero bytes returns E_INVALIDARG without a device call, and setup
// counts that as failure.
HRESULT CreateBuffer(uint32_t bytes, uint32_t binding, ID3D11Buffer **out, int async) {
    // A record without vertices or indices cannot have a device buffer.
    if (bytes == 0) {
        return E_INVALIDARG;
    }
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = bytes;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = binding;
    desc.CPUAccessFlags = 0;
    return D3D11Device_CreateBuffer_ASync(&desc, nullptr, out, async);
}

void Upload(void *buffer, const void *data, uint32_t bytes, int async) {
    // For a buffer the box spans bytes 0 to bytes on x, with height and depth of 1.
    D3D11_BOX box{0, 0, 0, bytes, 1, 1};
    D3D11DeviceContext_UpdateSubresource_ASync(static_cast<ID3D11Buffer *>(buffer), 0, &box, data, 0, 0, async);
}

// Position of the list in the base array, found by pointer difference; the same index addresses
// the instance's own triangleLists.
int ListIndex(const ModelBaseHandleData *base, const ModelTriangleListBase *list) {
    return static_cast<int>(list - base->triangleLists);
}

} // namespace

// Keeps the buffer when it is already large enough; otherwise it frees and reallocates, so old
// contents are lost. The new size adds 16384 bytes of slack and rounds up to 16: a request of 1000
// gives (1000 + 16384 + 15) & ~15 = 17392 bytes. Sizes above 0x7FFFFFFF count as allocation
// failure, which is logged with the byte count and returns -1 with the buffer left empty.
int MV1_D3D11_GrowWorkBuffer(int size) {
    if (size <= ModelD3D11Work.size) {
        return 0;
    }
    MV1_D3D11_FreeWorkBuffer();
    const int64_t bytes = (static_cast<int64_t>(size) + 16384 + 15) & ~int64_t{15};
    ModelD3D11Work.data = bytes <= 0x7FFFFFFF ? DXALLOC(static_cast<size_t>(bytes)) : nullptr;
    if (ModelD3D11Work.data == nullptr) {
        char line[160];
        std::snprintf(line, sizeof line, "モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )\n",
                      static_cast<int>(bytes));
        WriteLogUtf8(line);
        return -1;
    }
    ModelD3D11Work.size = static_cast<int32_t>(bytes);
    return 0;
}

// Works with no buffer allocated and always leaves data null and size 0.
int MV1_D3D11_FreeWorkBuffer() {
    if (ModelD3D11Work.data != nullptr) {
        DXFREE(ModelD3D11Work.data);
        ModelD3D11Work.data = nullptr;
    }
    ModelD3D11Work.size = 0;
    return 0;
}

int MV1_D3D11_Terminate() {
    MV1_D3D11_FreeWorkBuffer();
    return 0;
}

// Frees the CPU-skinned vertex copy that SkinTriangleListVertices keeps in backEndWord1; a null
// list, or a list without a copy, does nothing.
int MV1_D3D11_FreeTriangleListWork(ModelTriangleListBase *list) {
    if (list != nullptr && list->backEndWord1 != nullptr) {
        DXFREE(list->backEndWord1);
        list->backEndWord1 = nullptr;
    }
    return 0;
}

// Bytes per device vertex. The base is 64 (position, normal, two colours, two sets), a normal map
// adds 24 bytes after that, and each layout step adds 20 (four index bytes and four weights). An
// out-of-range layout gives 0, and any non-zero normalMap picks the second row: normalMap 1 with
// layout 2 gives 128.
int MV1_D3D11_GetVertexStride(int normalMap, int layout) {
    static const int kStrides[2][3] = {{64, 84, 104}, {88, 108, 128}};
    if (layout < 0 || layout > 2) {
        return 0;
    }
    return kStrides[normalMap != 0 ? 1 : 0][layout];
}

// Maps a vertex kind to the layout of its device vertices. Kind 0 is rigid except under pack
// drawing, where it takes the four-bone layout so that each stored copy can name its own matrix.
// Kind 3 is rigid, and unknown kinds give -1, which setup skips.
int MV1_D3D11_ListLayout(const ModelBaseHandleData *base, const ModelTriangleListBase *list) {
    switch (list->vertexKind) {
    case 0:
        return base->packDraw ? kModelLayoutFourBones : kModelLayoutRigid;
    case 1:
        return kModelLayoutFourBones;
    case 2:
        return kModelLayoutEightBones;
    case 3:
        return kModelLayoutRigid;
    default:
        return -1;
    }
}

// Fills out with vertexCount device vertices of the layout's stride, so out needs vertexCount *
// stride bytes. When positions is given it supplies the position, six floats per mesh vertex
// (position then normal, as UpdateShapeVertices lays them out); otherwise the position comes from
// the list's aligned entries. The normal, colours and sets come from the mesh vertex and its
// frame's 36-byte normal record.
void MV1_D3D11_WriteDeviceVertices(const ModelTriangleListBase *list, int layout, const float *positions,
                                   uint8_t *out) {
    const ModelMeshBase *mesh = list->mesh;
    const ModelFrameBase *frame = mesh->frame;
    const int normalMap = HasNormalMap(list);
    const int stride = MV1_D3D11_GetVertexStride(normalMap, layout);
    const int entrySize = PositionEntrySize(list);
    const uint8_t *entries = Aligned16(list->positions);
    const auto *normals = static_cast<const uint8_t *>(frame->normals);
    const auto *meshVertices = static_cast<const uint8_t *>(mesh->vertices);
    // Only the first two uv sets reach the device vertex.
    const int sets = mesh->uvSetCount > 2 ? 2 : mesh->uvSetCount;
    for (int v = 0; v < list->vertexCount; ++v) {
        uint8_t *vertex = out + static_cast<size_t>(v) * stride;
        // Zeroed first, so bone fields a layout does not write read as 0.
        std::memset(vertex, 0, static_cast<size_t>(stride));
        const int meshIndex = list->meshVertexIndex[v];
        const auto *source =
            reinterpret_cast<const ModelMeshVertex *>(meshVertices + static_cast<size_t>(meshIndex) * mesh->vertexSize);
        const uint8_t *entry = entries + static_cast<size_t>(v) * entrySize;
        // Kind 1 entries start with 16 bytes of weights and kind 2 entries with 48 bytes of bone
        // data, so the position sits after them.
        const int positionOffset = list->vertexKind == 1 ? 16 : (list->vertexKind == 2 ? 48 : 0);
        if (positions != nullptr) {
            std::memcpy(vertex, positions + static_cast<size_t>(meshIndex) * 6, 12);
        } else {
            std::memcpy(vertex, entry + positionOffset, 12);
        }
        const uint8_t *normal = normals + static_cast<size_t>(source->normalIndex) * 36;
        std::memcpy(vertex + 12, normal, 12);
        PutColour(vertex + 24, source->diffuse);
        PutColour(vertex + 28, source->specular);
        const auto *uv = reinterpret_cast<const float *>(reinterpret_cast<const uint8_t *>(source) + 20);
        PutSet(vertex + 32, sets >= 1 ? uv : nullptr);
        // A mesh with one set repeats it in the second slot; a mesh with none gets 0, 0, 1, 1 in
        // both.
        PutSet(vertex + 48, sets >= 2 ? uv + 2 : (sets == 1 ? uv : nullptr));
        int at = 64;
        if (normalMap) {
            // The 24 bytes that follow the normal in its 36-byte record.
            std::memcpy(vertex + 64, normal + 12, 24);
            at = 88;
        }
        if (layout == kModelLayoutRigid) {
            continue;
        }
        if (list->vertexKind == 0) {
            // A rigid list under pack drawing: the copy's own matrix, fully weighted.
            const float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            std::memcpy(vertex + at + 4, weights, sizeof weights);
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            // Each bone takes three constant registers, so index times 3 is its first register:
            // bone 5 becomes 15. The byte cast wraps for bones above 85.
            vertex[at + i] = static_cast<uint8_t>(entry[44 + i] * 3);
        }
        std::memcpy(vertex + at + 4, entry, 16);
        if (layout == kModelLayoutEightBones) {
            for (int i = 0; i < 4; ++i) {
                vertex[at + 20 + i] = static_cast<uint8_t>(entry[60 + i] * 3);
            }
            std::memcpy(vertex + at + 24, entry + 16, 16);
        }
    }
}

// Runs once per base: a base already set up returns 0 at once. Any allocation or device failure
// frees every record and returns -1 with buffersSetUp still 0, so a later call starts over.
int MV1_D3D11_SetupModelBaseVertexBuffers(DxHandleValue handle, int argument, int async) {
    ModelBaseHandleData *base = ModelCheckBase(handle);
    if (base == nullptr) {
        return -1;
    }
    if (base->buffersSetUp) {
        return 0;
    }
    base->bufferSetupArgument = argument;
    ModelResetBufferRecords(base);
    const bool pack = base->packDraw != 0;

    // Allocation: lists take room in the last record of their key, in order.
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase &list = base->triangleLists[i];
        list.buffer = nullptr;
        const int layout = MV1_D3D11_ListLayout(base, &list);
        if (layout < 0) {
            continue;
        }
        // Under pack drawing a list is stored packCopyCount times back to back: 100 vertices with
        // 8 copies need 800 vertex slots, and the index need includes the outline indices for
        // every copy.
        const int copies = pack && list.packCopyCount > 0 ? list.packCopyCount : 1;
        const int64_t vertexNeed = static_cast<int64_t>(list.vertexCount) * copies;
        const int64_t indexNeed = (static_cast<int64_t>(list.indexCount) + list.outlineIndexCount) * copies;
        const int normalMap = HasNormalMap(&list);
        // Only the key's last record is tried, so lists keep their order and earlier records are
        // never revisited. The fit is checked once, so a record opened after an overflow takes the
        // list whatever its size.
        ModelVertexBufferRecord *record = base->lastBuffer[layout][normalMap][kSetCountKey];
        if (record == nullptr) {
            record = NewRecord(base, layout, normalMap);
        }
        if (record != nullptr && (record->indexCount + indexNeed > kModelRecordMaxIndices ||
                                  record->vertexCount + vertexNeed > kModelRecordMaxVertices)) {
            record = NewRecord(base, layout, normalMap);
        }
        if (record == nullptr) {
            FreeAllRecords(base);
            return -1;
        }
        ModelPlaceList(list, record, copies);
    }

    // Trim: a key's last record that took no indices goes.
    for (int layout = 0; layout < 3; ++layout) {
        for (int normalMap = 0; normalMap < 2; ++normalMap) {
            ModelVertexBufferRecord *last = base->lastBuffer[layout][normalMap][kSetCountKey];
            // A trailing record with no indices is drawn by no list; lists that point at it are
            // cleared before it is unlinked and freed.
            if (last != nullptr && last->indexCount == 0) {
                for (int i = 0; i < base->triangleListCount; ++i) {
                    if (base->triangleLists[i].buffer == last) {
                        base->triangleLists[i].buffer = nullptr;
                    }
                }
                UnlinkRecord(base, layout, normalMap, last);
                FreeRecord(last);
            }
        }
    }

    // Creation: device buffers and system copies of every record.
    for (int layout = 0; layout < 3; ++layout) {
        for (int normalMap = 0; normalMap < 2; ++normalMap) {
            for (ModelVertexBufferRecord *record = base->firstBuffer[layout][normalMap][kSetCountKey];
                 record != nullptr; record = record->next) {
                // The stride set here is the one the fill pass and the draw code read back.
                record->vertexStride = MV1_D3D11_GetVertexStride(normalMap, layout);
                const uint32_t vertexBytes = static_cast<uint32_t>(record->vertexCount) * record->vertexStride;
                // Indices are 16 bits, 2 bytes each, matching the R16 format bound at draw time.
                const uint32_t indexBytes = static_cast<uint32_t>(record->indexCount) * 2;
                ID3D11Buffer *vertexBuffer = nullptr;
                ID3D11Buffer *indexBuffer = nullptr;
                // Each step runs only if the previous one succeeded. Buffer handles are stored in
                // the record before the check, so FreeAllRecords releases whatever was made; a
                // record with zero vertices or indices fails here.
                bool ok = CreateBuffer(vertexBytes, D3D11_BIND_VERTEX_BUFFER, &vertexBuffer, async) == S_OK;
                record->vertexBuffer = vertexBuffer;
                ok = ok && (record->vertexData = std::calloc(vertexBytes, 1)) != nullptr;
                ok = ok && CreateBuffer(indexBytes, D3D11_BIND_INDEX_BUFFER, &indexBuffer, async) == S_OK;
                record->indexBuffer = indexBuffer;
                ok = ok && (record->indexData = std::calloc(indexBytes, 1)) != nullptr;
                if (!ok) {
                    FreeAllRecords(base);
                    return -1;
                }
            }
        }
    }

    // Fill: each list's vertices and indices into its record's system copies.
    ModelForEachPlacedList(base, [&](ModelTriangleListBase &list, ModelVertexBufferRecord *record) {
        const int layout = MV1_D3D11_ListLayout(base, &list);
        const int copies = pack && list.packCopyCount > 0 ? list.packCopyCount : 1;
        const size_t stride = static_cast<size_t>(record->vertexStride);
        uint8_t *vertices = static_cast<uint8_t *>(record->vertexData) + stride * list.firstVertex;
        // Kind-3 lists under pack drawing get no vertices here, and their range stays zero from
        // calloc; their indices are still written below.
        const bool fillVertices = !(pack && list.vertexKind == 3);
        if (fillVertices) {
            MV1_D3D11_WriteDeviceVertices(&list, layout, nullptr, vertices);
            const size_t copyBytes = stride * static_cast<size_t>(list.vertexCount);
            // Where the bone indices start, matching the layout that WriteDeviceVertices writes.
            const int boneOffset = HasNormalMap(&list) ? 88 : 64;
            for (int c = 1; c < copies; ++c) {
                uint8_t *copy = vertices + copyBytes * c;
                std::memcpy(copy, vertices, copyBytes);
                for (int v = 0; v < list.vertexCount; ++v) {
                    uint8_t *bones = copy + stride * v + boneOffset;
                    if (list.vertexKind == 0) {
                        // Rigid copy c points at register c * 3, that is bone slot c, which
                        // DrawPack fills with that copy's own frame matrix.
                        bones[0] = static_cast<uint8_t>(c * 3);
                        continue;
                    }
                    // Copy c moves each index past c whole palettes: with 10 matrices, copy 2 adds
                    // 2 * 10 * 3 = 60, matching slot k * palette + i in DrawPack.
                    const int shift = c * list.matrixCount * 3;
                    for (int b = 0; b < 4; ++b) {
                        bones[b] = static_cast<uint8_t>(bones[b] + shift);
                    }
                    if (layout == kModelLayoutEightBones) {
                        for (int b = 20; b < 24; ++b) {
                            bones[b] = static_cast<uint8_t>(bones[b] + shift);
                        }
                    }
                }
            }
        }
        ModelWriteListIndices(list, copies, static_cast<uint16_t *>(record->indexData));
    });

    // Upload, then drop the system copies.
    for (int layout = 0; layout < 3; ++layout) {
        for (int normalMap = 0; normalMap < 2; ++normalMap) {
            for (ModelVertexBufferRecord *record = base->firstBuffer[layout][normalMap][kSetCountKey];
                 record != nullptr;) {
                ModelVertexBufferRecord *next = record->next;
                // A record stays only when both device buffers exist. Otherwise it is unlinked,
                // its lists are cleared and it is freed, so DrawList skips those lists.
                if (record->vertexBuffer != nullptr && record->indexBuffer != nullptr) {
                    Upload(record->vertexBuffer, record->vertexData,
                           static_cast<uint32_t>(record->vertexCount) * record->vertexStride, async);
                    Upload(record->indexBuffer, record->indexData, static_cast<uint32_t>(record->indexCount) * 2,
                           async);
                    // The system copies are dropped after upload; later rewrites go through the
                    // work buffer or the per-instance buffers.
                    std::free(record->vertexData);
                    std::free(record->indexData);
                    record->vertexData = nullptr;
                    record->indexData = nullptr;
                } else {
                    UnlinkRecord(base, layout, normalMap, record);
                    for (int i = 0; i < base->triangleListCount; ++i) {
                        if (base->triangleLists[i].buffer == record) {
                            base->triangleLists[i].buffer = nullptr;
                        }
                    }
                    FreeRecord(record);
                }
                record = next;
            }
        }
    }
    base->buffersSetUp = 1;
    // Each existing instance of the base then sets up its device resources with the same async
    // flag.
    ModelForEachInstanceOf(base,
                           [async](DxHandleValue model) { ModelPlatform_SetupModelDeviceResources(model, async); });
    return 0;
}

// Gives an instance its own storage for each shape-deformed list: three floats per vertex on the
// CPU for kind 3, which the CPU skinning reads, or a device vertex buffer for kinds 0 to 2 whose
// list has a record. Storage that already exists is kept. Anything newly made marks the model and
// the frame shape-dirty so that UpdateShapeVertices fills it. The first failure skips the
// remaining lists and returns -1, keeping what was made; an instance without lists or frames
// returns 0.
int MV1_D3D11_SetupModelVertexBuffers(DxHandleValue handle, int async) {
    ModelHandleData *model = ModelCheckInstance(handle, async == 0);
    if (model == nullptr || model->base == nullptr) {
        return -1;
    }
    ModelBaseHandleData *base = model->base;
    if (model->triangleLists == nullptr || model->frames == nullptr) {
        return 0;
    }
    bool failed = false;
    ModelForEachShapeDeformedList(base, [&](int f, ModelTriangleListBase &list) {
        ModelTriangleList &own = model->triangleLists[ListIndex(base, &list)];
        if (failed) {
            return;
        }
        bool made = false;
        if (list.vertexKind == 3) {
            if (own.device.systemPositions == nullptr) {
                own.device.systemPositions = DXCALLOC(static_cast<size_t>(list.vertexCount) * 12);
                if (own.device.systemPositions == nullptr) {
                    failed = true;
                    return;
                }
                made = true;
            }
        } else if (list.vertexKind >= 0 && list.vertexKind <= 2 && list.buffer != nullptr &&
                   own.device.vertexBuffer == nullptr) {
            ID3D11Buffer *buffer = nullptr;
            // Sized for this list alone, at the record's stride, which is why DrawList draws it
            // with base vertex 0.
            if (CreateBuffer(static_cast<uint32_t>(list.vertexCount) * list.buffer->vertexStride,
                             D3D11_BIND_VERTEX_BUFFER, &buffer, async) != S_OK) {
                failed = true;
                return;
            }
            own.device.vertexBuffer = buffer;
            made = true;
        }
        if (made) {
            model->shapeDirty = 1;
            model->frames[f].shapeDirty = 1;
        }
    });
    return failed ? -1 : 0;
}

int MV1_D3D11_ReleaseModelBaseVertexBuffers(DxHandleValue handle) {
    return ModelReleaseBaseBuffers(handle, FreeAllRecords);
}

// Releases each list's per-instance shape storage and nulls the fields, so a second release or a
// later setup finds them empty.
int MV1_D3D11_ReleaseModelVertexBuffers(DxHandleValue handle) {
    return ModelReleaseInstanceBuffers(handle, [](ModelShapeBuffers &device) {
        if (device.systemPositions != nullptr) {
            DXFREE(device.systemPositions);
            device.systemPositions = nullptr;
        }
        if (device.vertexBuffer != nullptr) {
            auto *buffer = static_cast<ID3D11Buffer *>(device.vertexBuffer);
            D3D11_ReleaseBuffer(buffer);
            device.vertexBuffer = nullptr;
        }
    });
}

// Does nothing unless the model is shape-dirty, and the flag is cleared before the work starts.
// The call first resets the work array of every dirty shape-deformed mesh to its frame's positions
// and normals. It then adds each active shape's deltas, scaled by their rate, for every dirty
// frame. Last, it rewrites the instance's device vertices or CPU positions for every list of those
// meshes.
int MV1_D3D11_UpdateShapeVertices(DxHandleValue handle) {
    ModelHandleData *model = ModelCheckInstance(handle, true);
    if (model == nullptr || model->base == nullptr) {
        return -1;
    }
    if (!model->shapeDirty || model->frames == nullptr || model->meshes == nullptr) {
        return 0;
    }
    model->shapeDirty = 0;
    ModelBaseHandleData *base = model->base;
    // Work entries start from the frame's own positions and normals.
    for (int m = 0; m < base->meshCount; ++m) {
        const ModelMeshBase &meshBase = base->meshes[m];
        ModelMesh &mesh = model->meshes[m];
        if (!meshBase.shapeDeformed || mesh.shapeWork == nullptr || !mesh.frame->shapeDirty ||
            meshBase.frame->positions == nullptr || meshBase.frame->normals == nullptr) {
            continue;
        }
        const ModelFrameBase *frame = meshBase.frame;
        const auto *vertices = static_cast<const uint8_t *>(meshBase.vertices);
        for (int v = 0; v < meshBase.vertexCount; ++v) {
            const auto *vertex =
                reinterpret_cast<const ModelMeshVertex *>(vertices + static_cast<size_t>(v) * meshBase.vertexSize);
            // Work layout: six floats per mesh vertex, position then normal.
            float *work = mesh.shapeWork + static_cast<size_t>(v) * 6;
            std::memcpy(work,
                        static_cast<const uint8_t *>(frame->positions) +
                            static_cast<size_t>(vertex->positionIndex) * frame->positionSize,
                        12);
            std::memcpy(work + 3,
                        static_cast<const uint8_t *>(frame->normals) + static_cast<size_t>(vertex->normalIndex) * 36,
                        12);
        }
    }
    ModelForEachDirtyShapeFrame(model, [&](const ModelFrameBase &frameBase, ModelFrame &frame) {
        if (!model->shapesOff && frame.shapeStates != nullptr) {
            for (int s = 0; s < frameBase.shapeCount; ++s) {
                const ModelFrameShapeState &state = frame.shapeStates[s];
                // Only shape states in mode 0 or 1 contribute.
                if (state.mode != 0 && state.mode != 1) {
                    continue;
                }
                // Attached animations carry no shape tracks in this system: the own rate is the rate.
                const float rate = state.rate;
                // Rates below 1e-7, negative ones included, add nothing and are skipped.
                if (rate < 1e-7f || state.shape == nullptr) {
                    continue;
                }
                for (int t = 0; t < state.shape->targetCount; ++t) {
                    const ModelShapeTarget &target = state.shape->targets[t];
                    const int meshIndex = static_cast<int>(target.mesh - base->meshes);
                    float *work = model->meshes[meshIndex].shapeWork;
                    if (work == nullptr) {
                        continue;
                    }
                    const auto *delta = static_cast<const uint8_t *>(target.deltas);
                    // Each delta record is 28 bytes: a 32-bit mesh vertex index and then six
                    // floats of change in the work layout. A rate of 0.5 with a change of 2.0 adds
                    // 1.0; indices outside the target mesh are skipped.
                    for (uint32_t d = 0; d < target.deltaCount; ++d, delta += 28) {
                        int32_t vertex;
                        float change[6];
                        std::memcpy(&vertex, delta, 4);
                        std::memcpy(change, delta + 4, sizeof change);
                        if (vertex < 0 || vertex >= target.mesh->vertexCount) {
                            continue;
                        }
                        for (int k = 0; k < 6; ++k) {
                            work[static_cast<size_t>(vertex) * 6 + k] += rate * change[k];
                        }
                    }
                }
            }
        }
        for (int m = 0; m < frameBase.meshCount; ++m) {
            const ModelMeshBase &meshBase = frameBase.meshes[m];
            if (!meshBase.shapeDeformed) {
                continue;
            }
            const float *work = model->meshes[&meshBase - base->meshes].shapeWork;
            if (work == nullptr) {
                continue;
            }
            for (int l = 0; l < meshBase.triangleListCount; ++l) {
                ModelTriangleListBase &list = meshBase.triangleLists[l];
                ModelTriangleList &own = model->triangleLists[ListIndex(base, &list)];
                // Kind-3 lists take only positions, three floats per list vertex picked through
                // meshVertexIndex; the CPU skinning uses its own entry normals.
                if (list.vertexKind == 3) {
                    if (own.device.systemPositions != nullptr) {
                        auto *out = static_cast<float *>(own.device.systemPositions);
                        for (int v = 0; v < list.vertexCount; ++v) {
                            std::memcpy(out + v * 3, work + static_cast<size_t>(list.meshVertexIndex[v]) * 6, 12);
                        }
                    }
                    continue;
                }
                if (own.device.vertexBuffer == nullptr || list.buffer == nullptr) {
                    continue;
                }
                const int bytes = list.vertexCount * list.buffer->vertexStride;
                // A work buffer that cannot grow skips this list and leaves its device buffer as
                // it was.
                if (MV1_D3D11_GrowWorkBuffer(bytes) < 0) {
                    continue;
                }
                MV1_D3D11_WriteDeviceVertices(&list, MV1_D3D11_ListLayout(base, &list), work,
                                              static_cast<uint8_t *>(ModelD3D11Work.data));
                // Uploaded without the async flag, overwriting the instance buffer for the whole
                // list.
                Upload(own.device.vertexBuffer, ModelD3D11Work.data, static_cast<uint32_t>(bytes), 0);
            }
        }
    });
    return 0;
}
