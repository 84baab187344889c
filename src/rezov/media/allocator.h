// Allocators and media samples: agreed buffer properties, commit and
// decommit (deferred while samples are out), blocking and non-blocking
// buffer requests, and samples that return to their allocator at their last
// release. The memory allocator carves every buffer out of one block of
// mapped pages.
#pragma once

#include "rezov/media/filter_base.h"

class D_CBaseAllocator;

class D_CMediaSample : public D_IMediaSample2 {
public:
    D_CMediaSample(D_CBaseAllocator *allocator, uint8_t *buffer, int32_t length);
    virtual ~D_CMediaSample();
    D_CMediaSample(const D_CMediaSample &) = delete;
    D_CMediaSample &operator=(const D_CMediaSample &) = delete;

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetPointer(uint8_t **buffer) override;
    int32_t GetSize() override { return bufferSize; }
    HRESULT GetTime(ReferenceTime *start, ReferenceTime *stop) override;
    HRESULT SetTime(const ReferenceTime *start, const ReferenceTime *stop) override;
    HRESULT IsSyncPoint() override { return (flags & kSampleSplicePoint) != 0 ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(int32_t value) override { return SetFlag(kSampleSplicePoint, value); }
    HRESULT IsPreroll() override { return (flags & kSamplePreroll) != 0 ? S_OK : S_FALSE; }
    HRESULT SetPreroll(int32_t value) override { return SetFlag(kSamplePreroll, value); }
    int32_t GetActualDataLength() override { return actualLength; }
    HRESULT SetActualDataLength(int32_t length) override;
    HRESULT GetMediaType(MediaTypeRecord **type) override;
    HRESULT SetMediaType(const MediaTypeRecord *type) override;
    HRESULT IsDiscontinuity() override { return (flags & kSampleDiscontinuity) != 0 ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(int32_t value) override { return SetFlag(kSampleDiscontinuity, value); }
    HRESULT GetMediaTime(int64_t *start, int64_t *stop) override;
    HRESULT SetMediaTime(const int64_t *start, const int64_t *stop) override;
    HRESULT GetProperties(uint32_t size, SampleProperties *properties) override;
    HRESULT SetProperties(uint32_t size, const SampleProperties *properties) override;

    int32_t ReferenceCount() const { return referenceCount.load(); }
    uint32_t Flags() const { return flags; }

private:
    friend class D_CBaseAllocator;
    friend class D_CMemAllocator;

    HRESULT SetFlag(uint32_t flag, int32_t value);

    uint32_t flags = 0;
    uint32_t typeSpecificFlags = 0;
    uint8_t *buffer;
    int32_t actualLength;
    int32_t bufferSize;
    D_CBaseAllocator *allocator; // the owner; no reference held
    D_CMediaSample *next = nullptr;
    ReferenceTime startTime = 0;
    ReferenceTime stopTime = 0;
    int64_t mediaStart = 0;
    int32_t mediaStopOffset = 0;
    MediaTypeRecord *mediaType = nullptr; // task memory, owned
    uint32_t streamId = 0;
    std::atomic<int32_t> referenceCount{0};
};

class D_CBaseAllocator : public D_CUnknown, public D_IMemAllocatorCallbackTemp {
public:
    // *result becomes E_OUTOFMEMORY when the semaphore cannot be made.
    explicit D_CBaseAllocator(HRESULT *result);
    ~D_CBaseAllocator() override;

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;

    // Hooks.
    virtual void OnDecommitted() {}
    virtual HRESULT AllocateBuffers() = 0;

    HRESULT SetProperties(const AllocatorProperties *request, AllocatorProperties *actual) override;
    HRESULT GetProperties(AllocatorProperties *properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(D_IMediaSample **sample, ReferenceTime *start, ReferenceTime *stop, uint32_t flags) override;
    HRESULT ReleaseBuffer(D_IMediaSample *sample) override;
    HRESULT SetNotify(D_IMemAllocatorNotifyCallbackTemp *notify) override;
    HRESULT GetFreeCount(int32_t *freeCount) override;

    bool IsCommitted() const { return committed; }
    bool IsDecommitPending() const { return decommitPending; }
    int32_t AllocatedCount() const { return allocated; }
    D_IMemAllocator *AsAllocator() { return this; }

protected:
    // VFW_E_SIZENOTSET without agreed sizes; S_FALSE when the samples stand.
    HRESULT CheckBufferRequest() const;
    void ReleaseWaiters();
    void PushFree(D_CMediaSample *sample);
    D_CMediaSample *PopFree();

    D_CCritSec allocatorLock;
    D_CMediaSample *freeList = nullptr;
    int32_t freeCount = 0;
    SemaphoreObject *semaphore;
    int32_t waiting = 0;
    int32_t count = 0;
    int32_t allocated = 0;
    int32_t size = 0;
    int32_t alignment = 0;
    int32_t prefix = 0;
    bool changed = false;
    bool committed = false;
    bool decommitPending = false;
    D_IMemAllocatorNotifyCallbackTemp *notify = nullptr; // one reference held
    bool releaseCallbackEnabled = true;
};

class D_CMemAllocator : public D_CBaseAllocator {
public:
    explicit D_CMemAllocator(HRESULT *result);
    ~D_CMemAllocator() override;

    HRESULT AllocateBuffers() override;
    // Deletes the free samples and releases the block.
    void FreeBufferMemory();

    const uint8_t *MemoryBlock() const { return memoryBlock; }

private:
    uint8_t *memoryBlock = nullptr;
    size_t blockSize = 0;
};

// A memory allocator counted by the framework's rule; its creator deletes it.
HRESULT CreateMemAllocator(D_IMemAllocator **allocator);

// The system memory allocator, as object creation gives it: counted by the
// ordinary rule (one reference to start with, deleted at the last release).
HRESULT CreateCountedMemAllocator(const GUID &iid, void **out);
