// The grouping of a model base's triangle lists into vertex buffer records
// that both hardware back ends share: the records cleared before a new
// grouping, a list placed (with its pack copies) at the end of a record, and
// the index copies each list writes into its record. The back ends keep
// their record keys, limits, vertex formats and device buffers.
#pragma once

#include <cstdint>

#include "rezov/model/model_records.h"

// Clears the base's record lists and counts before its buffers are grouped anew.
void ModelResetBufferRecords(ModelBaseHandleData *base);

// Places the list's vertices and its triangle and outline indices, copies
// times, at the end of the record.
void ModelPlaceList(ModelTriangleListBase &list, ModelVertexBufferRecord *record, int copies);

// Writes the list's triangle indices, then its outline indices, copies
// times into the record's index copy at the list's place; each copy's
// indices are moved past the vertices of the copies before it.
void ModelWriteListIndices(const ModelTriangleListBase &list, int copies, uint16_t *indices);
