#include "rezov/model/model_buffer_grouping.h"

#include <cstring>

void ModelResetBufferRecords(ModelBaseHandleData *base) {
    std::memset(base->bufferCount, 0, sizeof base->bufferCount);
    std::memset(base->firstBuffer, 0, sizeof base->firstBuffer);
    std::memset(base->lastBuffer, 0, sizeof base->lastBuffer);
    base->vertexBufferRecordCount = 0;
}

void ModelPlaceList(ModelTriangleListBase &list, ModelVertexBufferRecord *record, int copies) {
    list.buffer = record;
    list.firstVertex = record->vertexCount;
    list.firstIndex = record->indexCount;
    list.firstOutlineIndex = list.firstIndex + list.indexCount * copies;
    record->vertexCount += static_cast<int32_t>(static_cast<int64_t>(list.vertexCount) * copies);
    record->indexCount +=
        static_cast<int32_t>((static_cast<int64_t>(list.indexCount) + list.outlineIndexCount) * copies);
}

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
