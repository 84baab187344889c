// The grouping of a model base's triangle lists into vertex buffer records
// that both hardware back ends share: the records cleared before a new
// grouping, a list placed (with its pack copies) at the end of a record, and
// the index copies each list writes into its record. The back ends keep
// their record keys, limits, vertex formats and device buffers.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"
#include "rezov/model/model_records.h"

// The model base (or model) of a handle, after any wait for its load; null
// when the handle is not live (for a model, wait false skips the wait).
ModelBaseHandleData *ModelCheckBase(DxHandleValue handle);
ModelHandleData *ModelCheckInstance(DxHandleValue handle, bool wait);

// Clears the base's record lists and counts before its buffers are grouped anew.
void ModelResetBufferRecords(ModelBaseHandleData *base);
// Clears them once the records are freed, and every list's place in them.
void ModelForgetBufferRecords(ModelBaseHandleData *base);

// Visits each triangle list placed in a record whose vertex and index
// buffers were made: visit(list, record).
template <class Visit> void ModelForEachPlacedList(ModelBaseHandleData *base, Visit &&visit) {
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase &list = base->triangleLists[i];
        ModelVertexBufferRecord *record = list.buffer;
        if (record != nullptr && record->vertexBuffer != nullptr && record->indexBuffer != nullptr) {
            visit(list, record);
        }
    }
}

// Calls fn with the handle of each model of the base that is not loading.
template <typename Fn> void ModelForEachInstanceOf(ModelBaseHandleData *base, Fn fn) {
    for (ModelHandleData *model = base->firstModel; model != nullptr;) {
        ModelHandleData *next = model->next;
        if (!IsHandleAsyncLoading(model->header.handle)) {
            fn(model->header.handle);
        }
        model = next;
    }
}

// Frees a set-up base's buffer records with freeRecords and its models'
// device resources; -1 for a handle that is not a live base.
int ModelReleaseBaseBuffers(DxHandleValue handle, void (*freeRecords)(ModelBaseHandleData *base));
// Gives back each triangle list's own device buffers of a model with
// release(buffers); -1 for a handle that is not a live model.
int ModelReleaseInstanceBuffers(DxHandleValue handle, void (*release)(ModelShapeBuffers &buffers));

// Visits each triangle list of the shape-deformed meshes of the base's
// frames with shapes: visit(frame index, list).
template <class Visit> void ModelForEachShapeDeformedList(ModelBaseHandleData *base, Visit &&visit) {
    for (int f = 0; f < base->frameCount; ++f) {
        const ModelFrameBase &frameBase = base->frames[f];
        if (frameBase.shapeCount == 0) {
            continue;
        }
        for (int m = 0; m < frameBase.meshCount; ++m) {
            const ModelMeshBase &mesh = frameBase.meshes[m];
            if (!mesh.shapeDeformed) {
                continue;
            }
            for (int l = 0; l < mesh.triangleListCount; ++l) {
                visit(f, mesh.triangleLists[l]);
            }
        }
    }
}

// Visits each frame of the model with shapes whose shape state changed,
// marking it clean first: visit(frame base, frame).
template <class Visit> void ModelForEachDirtyShapeFrame(ModelHandleData *model, Visit &&visit) {
    const ModelBaseHandleData *base = model->base;
    for (int f = 0; f < base->frameCount; ++f) {
        const ModelFrameBase &frameBase = base->frames[f];
        ModelFrame &frame = model->frames[f];
        if (frameBase.shapeCount == 0 || !frame.shapeDirty) {
            continue;
        }
        frame.shapeDirty = 0;
        visit(frameBase, frame);
    }
}

// Places the list's vertices and its triangle and outline indices, copies
// times, at the end of the record.
void ModelPlaceList(ModelTriangleListBase &list, ModelVertexBufferRecord *record, int copies);

// Writes the list's triangle indices, then its outline indices, copies
// times into the record's index copy at the list's place; each copy's
// indices are moved past the vertices of the copies before it.
void ModelWriteListIndices(const ModelTriangleListBase &list, int copies, uint16_t *indices);
