// The byte stream the media-framework decoder reads a sound through: the
// converter's stream functions shown as a readable, seekable stream of fixed
// length. Synchronous reads run on the caller's thread; BeginRead/EndRead are
// served by the object's own read worker and complete through the caller's
// callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/media_foundation.h"
#include "rezov/base/critical_section.h"
#include "rezov/file/stream_table.h"
#include "rezov/media/filter_com.h"

extern const GUID IID_IMFByteStream;
extern const GUID IID_IMFAttributes;

constexpr uint32_t kByteStreamIsReadable = 0x1;
constexpr uint32_t kByteStreamIsSeekable = 0x4;
constexpr int kByteStreamSeekBegin = 0;
constexpr int kByteStreamSeekCurrent = 1;

// The byte-stream interface in its fixed method order.
class D_IMFByteStream : public D_IUnknown {
public:
    virtual HRESULT GetCapabilities(uint32_t *capabilities) = 0;
    virtual HRESULT GetLength(uint64_t *length) = 0;
    virtual HRESULT SetLength(uint64_t length) = 0;
    virtual HRESULT GetCurrentPosition(uint64_t *position) = 0;
    virtual HRESULT SetCurrentPosition(uint64_t position) = 0;
    virtual HRESULT IsEndOfStream(int32_t *endOfStream) = 0;
    virtual HRESULT Read(uint8_t *destination, uint32_t count, uint32_t *read) = 0;
    virtual HRESULT BeginRead(uint8_t *destination, uint32_t count, MfAsyncCallback *callback, void *state) = 0;
    virtual HRESULT EndRead(MfAsyncResult *result, uint32_t *read) = 0;
    virtual HRESULT Write(const uint8_t *source, uint32_t count, uint32_t *written) = 0;
    virtual HRESULT BeginWrite(const uint8_t *source, uint32_t count, MfAsyncCallback *callback, void *state) = 0;
    virtual HRESULT EndWrite(MfAsyncResult *result, uint32_t *written) = 0;
    virtual HRESULT Seek(int origin, int64_t offset, uint32_t flags, uint64_t *position) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT Close() = 0;

protected:
    ~D_IMFByteStream() = default;
};

class D_SoundConvertMFByteStream final : public D_IMFByteStream {
public:
    D_SoundConvertMFByteStream(const StreamAccessFunctions *functions, uintptr_t data, int64_t length);
    virtual ~D_SoundConvertMFByteStream();

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetCapabilities(uint32_t *capabilities) override;
    HRESULT GetLength(uint64_t *length) override;
    HRESULT SetLength(uint64_t) override { return E_NOTIMPL; }
    HRESULT GetCurrentPosition(uint64_t *position) override;
    HRESULT SetCurrentPosition(uint64_t position) override;
    HRESULT IsEndOfStream(int32_t *endOfStream) override;
    HRESULT Read(uint8_t *destination, uint32_t count, uint32_t *read) override;
    HRESULT BeginRead(uint8_t *destination, uint32_t count, MfAsyncCallback *callback, void *state) override;
    HRESULT EndRead(MfAsyncResult *result, uint32_t *read) override;
    HRESULT Write(const uint8_t *, uint32_t, uint32_t *) override { return E_NOTIMPL; }
    HRESULT BeginWrite(const uint8_t *, uint32_t, MfAsyncCallback *, void *) override { return E_NOTIMPL; }
    HRESULT EndWrite(MfAsyncResult *, uint32_t *) override { return E_NOTIMPL; }
    HRESULT Seek(int origin, int64_t offset, uint32_t flags, uint64_t *position) override;
    HRESULT Flush() override { return E_NOTIMPL; }
    HRESULT Close() override;

    // Creates the read event and the worker: S_OK or E_FAIL.
    HRESULT StartReadWorker();
    // True while the worker thread runs (for tests).
    bool WorkerRunning() const { return worker.joinable() && exited.load() == 0; }

private:
    void ReadWorkerThread();
    // The stream's position: while a read is pending, the position it started at.
    int64_t Position();

    std::atomic<int32_t> references{0};
    int32_t readPending = 0;
    MfAsyncResult *pendingResult = nullptr;
    uint8_t *pendingDestination = nullptr;
    uint32_t pendingCount = 0;
    uint32_t pendingRead = 0;
    int64_t pendingStart = 0;
    const StreamAccessFunctions *functions;
    uintptr_t data;
    int64_t length;
    MfAttributeStore *attributes = nullptr;
    TracedCriticalSection lock;
    std::thread worker;
    // The auto-reset read event.
    std::mutex eventLock;
    std::condition_variable eventSignal;
    bool eventSet = false;
    bool eventMade = false;
    std::atomic<int32_t> stop{0};
    std::atomic<int32_t> exited{0};
};

// A new stream with one reference (the creator's), or null.
D_SoundConvertMFByteStream *CreateSoundConvertMFByteStream(const StreamAccessFunctions *functions, uintptr_t data,
                                                           int64_t length);
// Test hook: StartReadWorker fails while set.
void SetByteStreamWorkerRefused(bool refused);
