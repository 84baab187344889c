/*
 * Implements the record operations: a record owns a task-memory format block of formatSize bytes
 * and one reference on its format object. Copying duplicates the block and adds a reference, and
 * destroying frees and releases. Equality compares types and format bytes, while partial matching
 * treats null ids as wildcards.
 */
#include "rezov/media/media_type.h"

#include <cstring>

void InitMediaType(MediaTypeRecord *type) {
    std::memset(static_cast<void *>(type), 0, sizeof(MediaTypeRecord));
    type->fixedSizeSamples = 1;
    type->sampleSize = 1;
}

void DestroyMediaType(MediaTypeRecord *type) {
    if (type->formatSize != 0) {
        TaskMemFree(type->formatBlock);
        type->formatSize = 0;
        type->formatBlock = nullptr;
    }
    if (type->formatObject != nullptr) {
        type->formatObject->Release();
        type->formatObject = nullptr;
    }
}

HRESULT CopyMediaTypeRecord(MediaTypeRecord *target, const MediaTypeRecord *source) {
    // The shallow copy first shares the source's block and object; the block is then replaced by
    // one of its own and the object gains a reference. On a failed allocation the size and object
    // are cleared, so destroying target later touches nothing the source owns.
    std::memcpy(static_cast<void *>(target), source, sizeof(MediaTypeRecord));
    if (source->formatSize != 0) {
        target->formatBlock = static_cast<uint8_t *>(TaskMemAlloc(source->formatSize));
        if (target->formatBlock == nullptr) {
            target->formatSize = 0;
            target->formatObject = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->formatBlock, source->formatBlock, source->formatSize);
    }
    if (target->formatObject != nullptr) {
        target->formatObject->AddRef();
    }
    return S_OK;
}

MediaTypeRecord *CloneMediaTypeRecord(const MediaTypeRecord *source) {
    auto *copy = static_cast<MediaTypeRecord *>(TaskMemAlloc(sizeof(MediaTypeRecord)));
    if (copy == nullptr) {
        return nullptr;
    }
    if (Failed(CopyMediaTypeRecord(copy, source))) {
        TaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

void DeleteMediaTypeRecord(MediaTypeRecord *type) {
    if (type == nullptr) {
        return;
    }
    DestroyMediaType(type);
    TaskMemFree(type);
}

HRESULT AssignMediaType(MediaTypeRecord *target, const MediaTypeRecord *source) {
    // Without this check DestroyMediaType would free the very block that is about to be copied.
    if (target == source) {
        return S_OK;
    }
    DestroyMediaType(target);
    return Failed(CopyMediaTypeRecord(target, source)) ? E_OUTOFMEMORY : S_OK;
}

namespace {
// Blocks are compared only when the size is not zero, so two records with the same format type and
// no block are equal whatever their block pointers hold.
bool FormatsEqual(const MediaTypeRecord *a, const MediaTypeRecord *b) {
    return a->formatType == b->formatType && a->formatSize == b->formatSize &&
           (a->formatSize == 0 || std::memcmp(a->formatBlock, b->formatBlock, a->formatSize) == 0);
}
} // namespace

bool MediaTypesEqual(const MediaTypeRecord *a, const MediaTypeRecord *b) {
    return a->majorType == b->majorType && a->subtype == b->subtype && FormatsEqual(a, b);
}

void SetMajorType(MediaTypeRecord *type, const GUID &majorType) {
    type->majorType = majorType;
}

bool MediaTypeIsPartial(const MediaTypeRecord *type) {
    return IsNullGuid(type->majorType) || IsNullGuid(type->formatType);
}

// A null id in partial matches anything: a partial record with only the audio major type matches
// every audio type. Formats, size and bytes included, are compared only when partial's format type
// is set.
bool MediaTypeMatchesPartial(const MediaTypeRecord *full, const MediaTypeRecord *partial) {
    if (!IsNullGuid(partial->majorType) && !(partial->majorType == full->majorType)) {
        return false;
    }
    if (!IsNullGuid(partial->subtype) && !(partial->subtype == full->subtype)) {
        return false;
    }
    if (!IsNullGuid(partial->formatType)) {
        return FormatsEqual(full, partial);
    }
    return true;
}
