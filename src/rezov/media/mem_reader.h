// Byte streams for the pull-mode source: one over a block of memory its
// creator owns (with an optional read-rate throttle), one over a file read
// through the layer's stream table (so files inside archives are read in
// place), and the memory reader: the source filter over such a stream with
// its media type fixed at creation.
#pragma once

#include "rezov/media/async_reader.h"

extern const GUID MEDIATYPE_Stream;
extern const GUID MEDIASUBTYPE_MPEG1Audio;

// The name the memory reader is added to a graph under.
inline constexpr char16_t kMemReaderFilterName[] = u"MemFile";

// The rate of a stream without a read limit.
constexpr uint32_t kNoRateLimit = 0xFFFFFFFF;

class D_CMemStream final : public D_CAsyncStream {
public:
    D_CMemStream(const uint8_t *data, int64_t length);

    HRESULT SetReadPosition(int64_t position) override;
    HRESULT ReadBytes(uint8_t *buffer, int32_t count, int32_t aligned, int32_t *actual) override;
    int64_t QueryLength(int64_t *available) override;
    int32_t RequiredAlignment() override { return 1; }
    void LockStream() override { lock.Lock(); }
    void UnlockStream() override { lock.Unlock(); }

    // Bytes per millisecond since creation; kNoRateLimit reads at once.
    void SetRate(uint32_t bytesPerMs) { rate = bytesPerMs; }
    int64_t Position() const { return position; }

private:
    D_CCritSec lock;
    const uint8_t *data; // not owned
    int64_t length;
    int64_t position = 0;
    uint32_t rate = kNoRateLimit;
    uint32_t startTime;
};

// A stream over a file opened through the layer's stream table.
class D_CFileStream final : public D_CAsyncStream {
public:
    // Null when the file cannot be opened or its length found.
    static D_CFileStream *Open(const char16_t *path);
    ~D_CFileStream() override;

    HRESULT SetReadPosition(int64_t position) override;
    HRESULT ReadBytes(uint8_t *buffer, int32_t count, int32_t aligned, int32_t *actual) override;
    int64_t QueryLength(int64_t *available) override;
    int32_t RequiredAlignment() override { return 1; }
    void LockStream() override { lock.Lock(); }
    void UnlockStream() override { lock.Unlock(); }

private:
    D_CFileStream(uintptr_t stream, int64_t length) : stream(stream), length(length) {}

    D_CCritSec lock;
    uintptr_t stream;
    int64_t length;
    int64_t position = 0;
};

class D_CMemReader final : public D_CAsyncReader {
public:
    // Offers a copy of type (none: the empty type).
    D_CMemReader(D_CAsyncStream *stream, const MediaTypeRecord *type);

    // Never registered with a filter mapper.
    HRESULT Register() override { return S_OK; }
    HRESULT Unregister() override { return S_OK; }
};

// The stream reads the block in place; the creator keeps it valid until
// DeleteMemStream.
D_CMemStream *CreateMemStream(const uint8_t *data, int64_t length);
void DeleteMemStream(D_CAsyncStream *stream);
// A reader (reference count 0, owned by the caller, deleted with
// DeleteFilterObject) offering a copy of type. result is not written.
D_CMemReader *CreateMemReader(D_CAsyncStream *stream, const MediaTypeRecord *type, HRESULT *result);
// Deletes a filter whatever its reference count; null is ignored.
void DeleteFilterObject(D_CBaseFilter *filter);
