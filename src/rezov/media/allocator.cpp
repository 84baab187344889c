/*
 * Implements the media sample and a pooled sample allocator. D_CMediaSample wraps one slice of a
 * buffer together with timing, flags and an optional cloned media type; when its reference count
 * falls to zero it resets itself and returns to its allocator through ReleaseBuffer instead of
 * being deleted. D_CBaseAllocator keeps the samples on a lock-guarded free list, hands them out in
 * GetBuffer (waiting on a semaphore while none is free) and defers a decommit until every sample
 * is back. D_CMemAllocator cuts one mmap'd block into equal aligned slots. SetProperties must come
 * before Commit, and Commit allocates the buffers and holds a reference that is dropped once
 * decommit completes.
 */
#include "rezov/media/allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <new>

#include "rezov/media/media_type.h"

namespace {

// How much of a sample properties record a size covers: each field counts
// once the size reaches its end.
constexpr uint32_t FieldEnd(size_t offset, size_t size) {
    // The size that covers a field is its offset plus its width, so a 4-byte field at offset 8
    // counts once the size reaches 12.
    return static_cast<uint32_t>(offset + size);
}
// SetProperties compares these against the smaller of the caller's size and the record's own size,
// so a short record leaves the later fields untouched.
constexpr uint32_t kThroughTypeFlags = FieldEnd(offsetof(SampleProperties, typeSpecificFlags), 4);
constexpr uint32_t kThroughFlags = FieldEnd(offsetof(SampleProperties, sampleFlags), 4);
constexpr uint32_t kThroughLength = FieldEnd(offsetof(SampleProperties, actualDataLength), 4);
constexpr uint32_t kThroughStart = FieldEnd(offsetof(SampleProperties, start), 8);
constexpr uint32_t kThroughStop = FieldEnd(offsetof(SampleProperties, stop), 8);
constexpr uint32_t kThroughStreamId = FieldEnd(offsetof(SampleProperties, streamId), 4);
constexpr uint32_t kThroughMediaType = FieldEnd(offsetof(SampleProperties, mediaType), sizeof(MediaTypeRecord *));
constexpr uint32_t kThroughBuffer = FieldEnd(offsetof(SampleProperties, buffer), sizeof(uint8_t *));
constexpr uint32_t kThroughBufferSize = FieldEnd(offsetof(SampleProperties, bufferSize), 4);
constexpr uint32_t kFullProperties = sizeof(SampleProperties);

// Flags a caller may set on a sample.
constexpr uint32_t kSettableSampleFlags = 0x1DF;

// The granularity of the pages that hold the buffers: alignments beyond it
// cannot be honoured.
int32_t AllocationGranularity() {
    // Queried on the first call and cached in a function-local static.
    static const int32_t granularity = static_cast<int32_t>(sysconf(_SC_PAGESIZE));
    return granularity;
}

} // namespace

// ---- D_CMediaSample ----

D_CMediaSample::D_CMediaSample(D_CBaseAllocator *allocator, uint8_t *buffer, int32_t length)
    : buffer(buffer), actualLength(length), bufferSize(length), allocator(allocator) {}

// The sample owns its cloned media type, which goes with it.
D_CMediaSample::~D_CMediaSample() {
    DeleteMediaTypeRecord(mediaType);
}

HRESULT D_CMediaSample::QueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // Every accepted interface is handed out through the same object pointer, and any other ID
    // clears the out pointer.
    if (iid == IID_IMediaSample || iid == IID_IMediaSample2 || iid == IID_IUnknown) {
        return HandOutInterface(this, out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t D_CMediaSample::AddRef() {
    // fetch_add returns the old value, so adding one gives the new count.
    return static_cast<uint32_t>(referenceCount.fetch_add(1) + 1);
}

uint32_t D_CMediaSample::Release() {
    // Both branches reach the recycling below only when the count becomes zero. The sample is then
    // reset and given back to its allocator rather than deleted.
    if (referenceCount.load() == 1) {
        referenceCount.store(0);
    } else {
        const int32_t count = referenceCount.fetch_sub(1) - 1;
        if (count != 0) {
            return static_cast<uint32_t>(count);
        }
    }
    // Clearing the type here drops the owned copy, so it does not carry over to the sample's next
    // user.
    if ((flags & kSampleTypeChanged) != 0) {
        SetMediaType(nullptr);
    }
    flags = 0;
    typeSpecificFlags = 0;
    streamId = 0;
    // After this call another thread's GetBuffer can pop the sample, so every reset has to happen
    // before it.
    allocator->ReleaseBuffer(this);
    return 0;
}

HRESULT D_CMediaSample::SetFlag(uint32_t flag, int32_t value) {
    // A nonzero value sets every bit of flag, and zero clears them.
    flags = value != 0 ? flags | flag : flags & ~flag;
    return S_OK;
}

HRESULT D_CMediaSample::GetPointer(uint8_t **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = buffer;
    return S_OK;
}

HRESULT D_CMediaSample::GetTime(ReferenceTime *start, ReferenceTime *stop) {
    if (start == nullptr || stop == nullptr) {
        return E_POINTER;
    }
    // A valid stop takes precedence. With only the start valid, stop is reported as start plus one
    // with VFW_S_NO_STOP_TIME, so start 100 gives stop 101.
    if ((flags & kSampleStopValid) != 0) {
        *start = startTime;
        *stop = stopTime;
        return S_OK;
    }
    if ((flags & kSampleTimeValid) == 0) {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    *start = startTime;
    *stop = startTime + 1;
    return VFW_S_NO_STOP_TIME;
}

HRESULT D_CMediaSample::SetTime(const ReferenceTime *start, const ReferenceTime *stop) {
    if (start == nullptr) {
        // A null start clears both time flags, whatever stop holds.
        flags &= ~(kSampleTimeValid | kSampleStopValid);
        return S_OK;
    }
    startTime = *start;
    if (stop != nullptr) {
        stopTime = *stop;
        flags |= kSampleTimeValid | kSampleStopValid;
    } else {
        // Clearing stop-valid keeps an earlier stopTime from being reported again.
        flags = (flags & ~kSampleStopValid) | kSampleTimeValid;
    }
    return S_OK;
}

HRESULT D_CMediaSample::SetActualDataLength(int32_t length) {
    // The over-size check runs before the negative check, and both leave actualLength unchanged.
    if (length > bufferSize) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    if (length < 0) {
        return E_INVALIDARG;
    }
    actualLength = length;
    return S_OK;
}

HRESULT D_CMediaSample::GetMediaType(MediaTypeRecord **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // A clone is returned only while the type-changed flag is set, and the caller owns it.
    // Otherwise the call returns S_FALSE with null.
    if ((flags & kSampleTypeChanged) == 0) {
        *out = nullptr;
        return S_FALSE;
    }
    *out = CloneMediaTypeRecord(mediaType);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT D_CMediaSample::SetMediaType(const MediaTypeRecord *type) {
    // The old type is dropped first, so a failed clone leaves the sample with no type and the flag
    // cleared.
    DeleteMediaTypeRecord(mediaType);
    mediaType = nullptr;
    if (type == nullptr) {
        flags &= ~kSampleTypeChanged;
        return S_OK;
    }
    mediaType = CloneMediaTypeRecord(type);
    if (mediaType == nullptr) {
        flags &= ~kSampleTypeChanged;
        return E_OUTOFMEMORY;
    }
    flags |= kSampleTypeChanged;
    return S_OK;
}

HRESULT D_CMediaSample::GetMediaTime(int64_t *start, int64_t *stop) {
    if (start == nullptr || stop == nullptr) {
        return E_POINTER;
    }
    // Stop is rebuilt as start plus the stored offset.
    if ((flags & kSampleMediaTimeValid) == 0) {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    *start = mediaStart;
    *stop = mediaStart + mediaStopOffset;
    return S_OK;
}

HRESULT D_CMediaSample::SetMediaTime(const int64_t *start, const int64_t *stop) {
    if (start == nullptr) {
        flags &= ~kSampleMediaTimeValid;
        return S_OK;
    }
    if (stop == nullptr) {
        return E_POINTER;
    }
    mediaStart = *start;
    // Only the low 32 bits of the length are kept.
    mediaStopOffset = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*stop - *start)));
    flags |= kSampleMediaTimeValid;
    return S_OK;
}

HRESULT D_CMediaSample::GetProperties(uint32_t size, SampleProperties *out) {
    // A zero size copies nothing and succeeds, even with a null out.
    if (size == 0) {
        return S_OK;
    }
    if (out == nullptr) {
        return E_POINTER;
    }
    SampleProperties full{};
    // The caller's size caps the copy, so a smaller record receives only its leading fields. A
    // size of 200 above kFullProperties copies just kFullProperties bytes.
    const uint32_t copied = std::min(size, kFullProperties);
    full.size = copied;
    full.typeSpecificFlags = typeSpecificFlags;
    // The media-time flag is stripped from reported flags, and SetProperties keeps it separately
    // when it writes flags.
    full.sampleFlags = flags & ~kSampleMediaTimeValid;
    full.actualDataLength = actualLength;
    full.start = startTime;
    full.stop = stopTime;
    full.streamId = streamId;
    // The pointer handed out is the sample's own record, not a clone.
    full.mediaType = (flags & kSampleTypeChanged) != 0 ? mediaType : nullptr;
    full.buffer = buffer;
    full.bufferSize = bufferSize;
    std::memcpy(static_cast<void *>(out), &full, copied);
    return S_OK;
}

HRESULT D_CMediaSample::SetProperties(uint32_t size, const SampleProperties *record) {
    // A size below 4 is accepted and changes nothing.
    if (size < 4) {
        return S_OK;
    }
    if (record == nullptr) {
        return E_POINTER;
    }
    // Coverage is the smaller of the argument and the record's own size, and either one exceeding
    // the full record is rejected.
    const uint32_t n = std::min(size, record->size);
    if (n > kFullProperties || record->size > kFullProperties) {
        return E_INVALIDARG;
    }
    if (n >= kThroughFlags) {
        if ((record->sampleFlags & ~kSettableSampleFlags) != 0) {
            return E_INVALIDARG;
        }
        // Marking the time valid on a sample whose time is not yet valid requires the record to
        // reach through stop.
        if ((record->sampleFlags & kSampleTimeValid) != 0 && (flags & kSampleTimeValid) == 0 && n < kThroughStop) {
            return E_INVALIDARG;
        }
    }
    // The length may never reach beyond the sample's own buffer.
    if (n >= kThroughLength && (record->actualDataLength < 0 || record->actualDataLength > bufferSize)) {
        return E_INVALIDARG;
    }
    // The buffer and its size cannot be replaced: a non-null or nonzero value must equal the
    // sample's own.
    if (n >= kThroughBuffer && record->buffer != nullptr && record->buffer != buffer) {
        return E_INVALIDARG;
    }
    if (n >= kThroughBufferSize) {
        if (record->bufferSize != 0 && record->bufferSize != bufferSize) {
            return E_INVALIDARG;
        }
        if (record->bufferSize < record->actualDataLength) {
            return E_INVALIDARG;
        }
    }
    // All checks and the only allocation come before any field is written, so a failing call
    // leaves the sample unchanged.
    MediaTypeRecord *newType = nullptr;
    const bool takesType = n >= kThroughMediaType && (record->sampleFlags & kSampleTypeChanged) != 0;
    if (takesType) {
        if (record->mediaType == nullptr) {
            return E_POINTER;
        }
        if (record->mediaType->formatSize != 0 && record->mediaType->formatBlock == nullptr) {
            return E_INVALIDARG;
        }
        newType = CloneMediaTypeRecord(record->mediaType);
        if (newType == nullptr) {
            return E_OUTOFMEMORY;
        }
    }
    if (n >= kThroughStreamId) {
        streamId = record->streamId;
    }
    // Flags, lengths, times and the type are written only when the record reaches sampleFlags. A
    // record reaching only typeSpecificFlags updates just that field.
    if (n >= kThroughFlags) {
        // The caller's flags replace everything except media-time-valid.
        flags = (flags & kSampleMediaTimeValid) | record->sampleFlags;
        typeSpecificFlags = record->typeSpecificFlags;
        if (n >= kThroughLength) {
            actualLength = record->actualDataLength;
        }
        if (n >= kThroughStop) {
            stopTime = record->stop;
        }
        if (n >= kThroughStart) {
            startTime = record->start;
        }
        if (takesType) {
            DeleteMediaTypeRecord(mediaType);
            mediaType = newType;
        }
    } else if (n >= kThroughTypeFlags) {
        typeSpecificFlags = record->typeSpecificFlags;
    }
    // The type-changed flag is made to follow whether a type is held, overriding what the record's
    // flags said.
    flags = mediaType != nullptr ? flags | kSampleTypeChanged : flags & ~kSampleTypeChanged;
    return S_OK;
}

// ---- D_CBaseAllocator ----

D_CBaseAllocator::D_CBaseAllocator(HRESULT *result)
    : D_CUnknown(nullptr), semaphore(CreateSemaphoreObject(0, 0x7FFFFFFF)) {
    // A semaphore failure is reported only when the caller passed a result pointer.
    if (semaphore == nullptr && result != nullptr) {
        *result = E_OUTOFMEMORY;
    }
}

D_CBaseAllocator::~D_CBaseAllocator() {
    CloseSemaphoreObject(semaphore);
    if (notify != nullptr) {
        notify->Release();
    }
}

HRESULT D_CBaseAllocator::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // The callback interface is exposed only when releaseCallbackEnabled is set.
    if (iid == IID_IMemAllocator || (releaseCallbackEnabled && iid == IID_IMemAllocatorCallbackTemp)) {
        return HandOutInterface(static_cast<D_IMemAllocatorCallbackTemp *>(this), out);
    }
    return D_CUnknown::InnerQueryInterface(iid, out);
}

HRESULT D_CBaseAllocator::SetProperties(const AllocatorProperties *request, AllocatorProperties *actual) {
    if (actual == nullptr || request == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&allocatorLock);
    *actual = AllocatorProperties{};
    // align minus one must share no bit with the granularity. With 4096, align 16 passes (15 &
    // 4096 is 0) and 8192 fails (8191 & 4096 is not).
    if (request->align <= 0 || ((request->align - 1) & AllocationGranularity()) != 0) {
        return VFW_E_BADALIGN;
    }
    if (committed) {
        return VFW_E_ALREADY_COMMITTED;
    }
    // Properties cannot change while any sample is still out.
    if (freeCount < allocated) {
        return VFW_E_BUFFERS_OUTSTANDING;
    }
    // Sizes come from another filter: a negative prefix or a size that
    // overflows would place buffers outside the block.
    int64_t step = static_cast<int64_t>(request->bufferSize) + request->prefix;
    if (request->prefix < 0 || step > INT32_MAX) {
        return E_INVALIDARG;
    }
    // The step is rounded up to the alignment, and the reported size absorbs the padding. For
    // bufferSize 1000, prefix 16 and align 64, step 1016 becomes 1024 and size becomes 1008.
    if (step % request->align != 0) {
        step += request->align - step % request->align;
    }
    if (step - request->prefix > INT32_MAX) {
        return E_INVALIDARG;
    }
    // The count is not checked here. CheckBufferRequest rejects a count of zero or below, and
    // AllocateBuffers rejects an oversized total.
    count = request->buffers;
    size = static_cast<int32_t>(step - request->prefix);
    alignment = request->align;
    prefix = request->prefix;
    *actual = AllocatorProperties{count, size, alignment, prefix};
    // changed makes the next allocation rebuild the buffers.
    changed = true;
    return S_OK;
}

HRESULT D_CBaseAllocator::GetProperties(AllocatorProperties *out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&allocatorLock);
    *out = AllocatorProperties{count, size, alignment, prefix};
    return S_OK;
}

HRESULT D_CBaseAllocator::Commit() {
    ScopedCritSecLock guard(&allocatorLock);
    if (committed) {
        return S_OK;
    }
    committed = true;
    // Re-committing while a decommit waits for outstanding samples cancels it, keeping the
    // existing buffers and the reference already held.
    if (decommitPending) {
        decommitPending = false;
        return S_OK;
    }
    const HRESULT result = AllocateBuffers();
    if (Failed(result)) {
        committed = false;
        return result;
    }
    // This reference lives while committed and is dropped when a decommit completes.
    AddRef();
    return S_OK;
}

HRESULT D_CBaseAllocator::Decommit() {
    bool releaseDue = false;
    {
        ScopedCritSecLock guard(&allocatorLock);
        if (!committed && !decommitPending) {
            return S_OK;
        }
        committed = false;
        // Outstanding samples defer the decommit to the last ReleaseBuffer. Waiters are woken
        // either way, so blocked GetBuffer calls see the allocator as not committed.
        if (freeCount < allocated) {
            decommitPending = true;
        } else {
            decommitPending = false;
            OnDecommitted();
            releaseDue = true;
        }
        ReleaseWaiters();
    }
    if (releaseDue) {
        // Release runs outside the lock because it can destroy the allocator.
        Release();
    }
    return S_OK;
}

HRESULT D_CBaseAllocator::GetBuffer(D_IMediaSample **out, ReferenceTime *, ReferenceTime *, uint32_t flags) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    for (;;) {
        D_CMediaSample *sample;
        {
            ScopedCritSecLock guard(&allocatorLock);
            if (!committed) {
                return VFW_E_NOT_COMMITTED;
            }
            sample = PopFree();
            if (sample == nullptr) {
                // The waiter is counted under the same lock ReleaseBuffer uses, so its wake-up
                // cannot be missed. After waking, the loop retries because another thread may take
                // the sample first.
                ++waiting;
            }
        }
        if (sample != nullptr) {
            // The sample leaves with a count of 1, and the Release that brings it to zero sends it
            // back here.
            sample->referenceCount.store(1);
            *out = sample;
            return S_OK;
        }
        if ((flags & AM_GBF_NOWAIT) != 0) {
            return VFW_E_TIMEOUT;
        }
        WaitSemaphoreObject(semaphore, INFINITE);
    }
}

HRESULT D_CBaseAllocator::ReleaseBuffer(D_IMediaSample *sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    bool releaseDue = false;
    {
        ScopedCritSecLock guard(&allocatorLock);
        // Only samples this allocator created may come back here, since the pointer is cast to
        // D_CMediaSample.
        PushFree(static_cast<D_CMediaSample *>(sample));
        if (waiting != 0) {
            ReleaseWaiters();
        }
        // A deferred decommit completes once every allocated sample is back on the free list.
        if (decommitPending && freeCount == allocated) {
            OnDecommitted();
            decommitPending = false;
            releaseDue = true;
        }
    }
    if (notify != nullptr) {
        notify->NotifyRelease();
    }
    if (releaseDue) {
        Release();
    }
    return S_OK;
}

HRESULT D_CBaseAllocator::SetNotify(D_IMemAllocatorNotifyCallbackTemp *newNotify) {
    ScopedCritSecLock guard(&allocatorLock);
    if (newNotify != nullptr) {
        // The new notifier is AddRef'd before the old one is released, so setting the same object
        // again cannot drop its last reference.
        newNotify->AddRef();
    }
    if (notify != nullptr) {
        notify->Release();
    }
    notify = newNotify;
    return S_OK;
}

HRESULT D_CBaseAllocator::GetFreeCount(int32_t *out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&allocatorLock);
    *out = count - allocated + freeCount;
    return S_OK;
}

HRESULT D_CBaseAllocator::CheckBufferRequest() const {
    if (count <= 0 || size <= 0 || alignment <= 0) {
        return VFW_E_SIZENOTSET;
    }
    // S_FALSE means nothing changed since the last allocation, so the existing buffers are kept.
    return changed ? S_OK : S_FALSE;
}

void D_CBaseAllocator::ReleaseWaiters() {
    if (waiting != 0) {
        // One count is released per waiter, and each waiter retries its pop.
        ReleaseSemaphoreObject(semaphore, waiting);
        waiting = 0;
    }
}

// The free list is an intrusive LIFO linked through each sample's next field.
void D_CBaseAllocator::PushFree(D_CMediaSample *sample) {
    sample->next = freeList;
    freeList = sample;
    ++freeCount;
}

D_CMediaSample *D_CBaseAllocator::PopFree() {
    D_CMediaSample *sample = freeList;
    if (sample != nullptr) {
        freeList = sample->next;
        sample->next = nullptr;
        --freeCount;
    }
    return sample;
}

// ---- D_CMemAllocator ----

D_CMemAllocator::D_CMemAllocator(HRESULT *result) : D_CBaseAllocator(result) {}

D_CMemAllocator::~D_CMemAllocator() {
    // Decommit runs first; FreeBufferMemory then deletes the samples on the free list and unmaps
    // the block.
    Decommit();
    FreeBufferMemory();
}

HRESULT D_CMemAllocator::AllocateBuffers() {
    ScopedCritSecLock guard(&allocatorLock);
    const HRESULT request = CheckBufferRequest();
    if (Failed(request)) {
        return request;
    }
    if (request == S_FALSE) {
        return S_OK;
    }
    if (memoryBlock != nullptr) {
        FreeBufferMemory();
    }
    // Slot i starts at prefix plus i times the step. For size 1008, prefix 16, align 64 and count
    // 3, the step is 1024, the total is 3072 and the buffers begin at 16, 1040 and 2064.
    int64_t step = static_cast<int64_t>(size) + prefix;
    if (alignment > 1 && step % alignment != 0) {
        step += alignment - step % alignment;
    }
    // Every buffer must fit the block: counts from another filter are checked
    // before they size it.
    const int64_t total = step * count;
    if (total <= 0 || total > INT32_MAX) {
        return E_OUTOFMEMORY;
    }
    void *block = mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return E_OUTOFMEMORY;
    }
    memoryBlock = static_cast<uint8_t *>(block);
    blockSize = static_cast<size_t>(total);
    // allocated counts the samples created so far, and GetFreeCount and the decommit checks
    // compare against it.
    while (allocated < count) {
        auto *sample = new (std::nothrow) D_CMediaSample(this, memoryBlock + prefix + allocated * step, size);
        if (sample == nullptr) {
            return E_OUTOFMEMORY;
        }
        PushFree(sample);
        ++allocated;
    }
    // Clearing changed lets a later Commit reuse these buffers.
    changed = false;
    return S_OK;
}

void D_CMemAllocator::FreeBufferMemory() {
    // Only samples on the free list are deleted here.
    while (D_CMediaSample *sample = PopFree()) {
        delete sample;
    }
    allocated = 0;
    if (memoryBlock != nullptr) {
        munmap(memoryBlock, blockSize);
        memoryBlock = nullptr;
        blockSize = 0;
    }
}

HRESULT CreateMemAllocator(D_IMemAllocator **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    HRESULT result = S_OK;
    // result carries a semaphore failure out of the constructor.
    auto *allocator = new (std::nothrow) D_CMemAllocator(&result);
    if (allocator == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (Failed(result)) {
        delete allocator;
        return result;
    }
    void *found = nullptr;
    if (Failed(allocator->InnerQueryInterface(IID_IMemAllocator, &found))) {
        delete allocator;
        return E_NOINTERFACE;
    }
    *out = static_cast<D_IMemAllocator *>(found);
    return S_OK;
}

namespace {

// The system allocator counts references as object creation promises.
class CountedMemAllocator final : public D_CMemAllocator {
public:
    explicit CountedMemAllocator(HRESULT *result) : D_CMemAllocator(result) {}
    // The count starts at 1 for the creation's own reference, which CreateCountedMemAllocator
    // drops after its query.
    uint32_t InnerAddRef() override { return static_cast<uint32_t>(references.fetch_add(1) + 1); }
    uint32_t InnerRelease() override {
        const int32_t count = references.fetch_sub(1) - 1;
        if (count == 0) {
            delete this;
        }
        return static_cast<uint32_t>(count);
    }

private:
    std::atomic<int32_t> references{1};
};

} // namespace

HRESULT CreateCountedMemAllocator(const GUID &iid, void **out) {
    *out = nullptr;
    HRESULT result = S_OK;
    auto *allocator = new (std::nothrow) CountedMemAllocator(&result);
    if (allocator == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (Failed(result)) {
        delete allocator;
        return result;
    }
    result = allocator->InnerQueryInterface(iid, out);
    // When the query added no reference, this release reaches zero and deletes the allocator.
    allocator->InnerRelease(); // the creation's own reference
    return result;
}
