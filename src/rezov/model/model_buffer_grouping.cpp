/*
 * Keeps the bookkeeping that both hardware back ends use to pack a model base's triangle lists
 * into vertex buffer records. Lists are placed one after another in a record, each with its
 * copies. Their indices are later written into the record's index data at that place. Before
 * regrouping, ModelResetBufferRecords clears the records, and after they are freed
 * ModelForgetBufferRecords also unlinks every list.
 */
#include "rezov/model/model_buffer_grouping.h"

#include <cstring>

#include "rezov/base/handle.h"
#include "rezov/model/model_system.h"

ModelBaseHandleData *ModelCheckBase(DxHandleValue handle) {
    if (CheckHandle(kHandleTypeModelBase, handle) == nullptr) {
        return nullptr;
    }
    // The wait for a load may have let the handle go.
    return reinterpret_cast<ModelBaseHandleData *>(CheckHandleNoWait(kHandleTypeModelBase, handle));
}

// With wait false only the no-wait check runs, so this call never waits for a load.
ModelHandleData *ModelCheckInstance(DxHandleValue handle, bool wait) {
    if (wait && CheckHandle(kHandleTypeModel, handle) == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<ModelHandleData *>(CheckHandleNoWait(kHandleTypeModel, handle));
}

void ModelResetBufferRecords(ModelBaseHandleData *base) {
    std::memset(base->bufferCount, 0, sizeof base->bufferCount);
    std::memset(base->firstBuffer, 0, sizeof base->firstBuffer);
    std::memset(base->lastBuffer, 0, sizeof base->lastBuffer);
    base->vertexBufferRecordCount = 0;
}

// Unlinking each list keeps ModelForEachPlacedList from visiting a record that no longer exists.
void ModelForgetBufferRecords(ModelBaseHandleData *base) {
    ModelResetBufferRecords(base);
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase &list = base->triangleLists[i];
        list.buffer = nullptr;
        list.firstVertex = 0;
        list.firstIndex = 0;
        list.firstOutlineIndex = 0;
    }
}

// With the record at 100 vertices and 300 indices, a list of 10 vertices, 30 indices and 6 outline
// indices at 2 copies gets firstVertex 100, firstIndex 300 and firstOutlineIndex 360. The record
// grows to 120 vertices and 372 indices. The products are formed in 64 bits before narrowing.
void ModelPlaceList(ModelTriangleListBase &list, ModelVertexBufferRecord *record, int copies) {
    list.buffer = record;
    list.firstVertex = record->vertexCount;
    list.firstIndex = record->indexCount;
    list.firstOutlineIndex = list.firstIndex + list.indexCount * copies;
    record->vertexCount += static_cast<int32_t>(static_cast<int64_t>(list.vertexCount) * copies);
    record->indexCount +=
        static_cast<int32_t>((static_cast<int64_t>(list.indexCount) + list.outlineIndexCount) * copies);
}

// indices is the record's whole index array. Indices stay relative to the list's first vertex, and
// only each copy's shift is added: with 10 vertices, copy 1 adds 10. Triangle copies sit back to
// back from firstIndex, outline copies from firstOutlineIndex.
void ModelWriteListIndices(const ModelTriangleListBase &list, int copies, uint16_t *indices) {
    for (int c = 0; c < copies; ++c) {
        const int shift = c * list.vertexCount;
        uint16_t *triangles = indices + list.firstIndex + c * list.indexCount;
        for (int k = 0; k < list.indexCount; ++k) {
            triangles[k] = static_cast<uint16_t>(list.indices[k] + shift);
        }
        uint16_t *outline = indices + list.firstOutlineIndex + c * list.outlineIndexCount;
        for (int k = 0; k < list.outlineIndexCount; ++k) {
            outline[k] = static_cast<uint16_t>(list.outlineIndices[k] + shift);
        }
    }
}

// A base whose buffers were never set up returns 0 with nothing done. The flag is cleared after
// freeRecords, so a repeated call does nothing, and models still loading are skipped.
int ModelReleaseBaseBuffers(DxHandleValue handle, void (*freeRecords)(ModelBaseHandleData *base)) {
    ModelBaseHandleData *base = ModelCheckBase(handle);
    if (base == nullptr) {
        return -1;
    }
    if (!base->buffersSetUp) {
        return 0;
    }
    freeRecords(base);
    base->buffersSetUp = 0;
    ModelForEachInstanceOf(base, [](DxHandleValue model) { ModelPlatform_ReleaseModelInstanceDeviceResources(model); });
    return 0;
}

// A model with no base or no list array has nothing to give back and returns 0.
int ModelReleaseInstanceBuffers(DxHandleValue handle, void (*release)(ModelShapeBuffers &buffers)) {
    ModelHandleData *model = ModelCheckInstance(handle, false);
    if (model == nullptr) {
        return -1;
    }
    if (model->base == nullptr || model->triangleLists == nullptr) {
        return 0;
    }
    for (int i = 0; i < model->base->triangleListCount; ++i) {
        release(model->triangleLists[i].device);
    }
    return 0;
}
