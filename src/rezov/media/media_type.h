// Operations on the media type record. A record owns its format block (task
// memory) and one reference on its format object.
#pragma once

#include "rezov/media/filter_com.h"

// All zero, then fixed-size samples and a sample size of 1.
void InitMediaType(MediaTypeRecord *type);
// Frees the format block (when its size is not 0) and releases the format
// object; the other fields stay and the record stays usable.
void DestroyMediaType(MediaTypeRecord *type);
// Copies source into target, which is taken as holding nothing. On a failed
// block allocation the target holds no format and the result is E_OUTOFMEMORY.
HRESULT CopyMediaTypeRecord(MediaTypeRecord *target, const MediaTypeRecord *source);
// A copy in task memory, or null.
MediaTypeRecord *CloneMediaTypeRecord(const MediaTypeRecord *source);
// Destroys and frees a record from task memory; null is ignored.
void DeleteMediaTypeRecord(MediaTypeRecord *type);
// Replaces what target holds with a copy of source.
HRESULT AssignMediaType(MediaTypeRecord *target, const MediaTypeRecord *source);
// Equal major type, subtype, format type and format bytes.
bool MediaTypesEqual(const MediaTypeRecord *a, const MediaTypeRecord *b);
inline bool MediaTypesDiffer(const MediaTypeRecord *a, const MediaTypeRecord *b) {
    return !MediaTypesEqual(a, b);
}
void SetMajorType(MediaTypeRecord *type, const GUID &majorType);
// True when the major type or the format type is null.
bool MediaTypeIsPartial(const MediaTypeRecord *type);
// True when every non-null part of partial matches full.
bool MediaTypeMatchesPartial(const MediaTypeRecord *full, const MediaTypeRecord *partial);
