// The pull-mode source: a filter with one output pin that lets a downstream
// parser read an abstract byte stream, either by queued requests served by a
// worker thread or synchronously. Byte positions travel as sample times:
// a sample from t to u asks for bytes t / 10,000,000 to u / 10,000,000.
#pragma once

#include <thread>

#include "rezov/media/base_pin.h"

extern const GUID IID_IAsyncReader;
extern const GUID CLSID_AsyncReader;

// Sample times per byte position.
constexpr int64_t kByteTimeUnits = 10000000;

// Returned by a stream read that reached a discontinuity.
constexpr HRESULT OLE_S_FIRST = 0x00040000;

class D_IAsyncReader : public D_IUnknown {
public:
    virtual HRESULT RequestAllocator(D_IMemAllocator *preferred, AllocatorProperties *properties,
                                     D_IMemAllocator **actual) = 0;
    virtual HRESULT Request(D_IMediaSample *sample, uintptr_t user) = 0;
    virtual HRESULT WaitForNext(uint32_t timeoutMs, D_IMediaSample **sample, uintptr_t *user) = 0;
    virtual HRESULT SyncReadAligned(D_IMediaSample *sample) = 0;
    virtual HRESULT SyncRead(int64_t position, int32_t length, uint8_t *buffer) = 0;
    virtual HRESULT Length(int64_t *total, int64_t *available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;

protected:
    ~D_IAsyncReader() = default;
};

// A byte stream the reader pulls from.
class D_CAsyncStream {
public:
    virtual ~D_CAsyncStream() = default;
    // S_OK, or S_FALSE when the position lies outside the stream.
    virtual HRESULT SetReadPosition(int64_t position) = 0;
    // Reads at the current position and advances it.
    virtual HRESULT ReadBytes(uint8_t *buffer, int32_t count, int32_t aligned, int32_t *actual) = 0;
    // The total length; the length readable now in *available when given.
    virtual int64_t QueryLength(int64_t *available) = 0;
    // The alignment of positions, lengths and buffers; a power of two.
    virtual int32_t RequiredAlignment() = 0;
    virtual void LockStream() = 0;
    virtual void UnlockStream() = 0;
};

class ReadRequestQueue;

// One queued read.
struct ReadRequest {
    ReadRequestQueue *queue;
    D_CAsyncStream *stream;
    int64_t position;
    int32_t aligned;
    int32_t length; // after completion: the bytes read
    uint8_t *buffer;
    D_IMediaSample *context; // no reference held
    uintptr_t user;
    HRESULT result = VFW_E_TIMEOUT;
    // The request's own link in the done list, made with the request, so a
    // finished request is queued without memory and never lost.
    ReadRequest *nextFinished = nullptr;

    // Positions, reads and unlocks the stream on every path.
    HRESULT Complete();
};

class ReadRequestQueue {
public:
    explicit ReadRequestQueue(D_CAsyncStream *stream);
    ~ReadRequestQueue();
    ReadRequestQueue(const ReadRequestQueue &) = delete;
    ReadRequestQueue &operator=(const ReadRequestQueue &) = delete;

    HRESULT Request(int64_t position, int32_t length, uint8_t *buffer, D_IMediaSample *context, uintptr_t user);
    HRESULT SyncReadAligned(int64_t position, int32_t length, uint8_t *buffer, int32_t *actual,
                            D_IMediaSample *context);
    HRESULT SyncRead(int64_t position, int32_t length, uint8_t *buffer);
    HRESULT Length(int64_t *total, int64_t *available);
    HRESULT Alignment(int32_t *alignment);
    HRESULT WaitForNext(uint32_t timeoutMs, D_IMediaSample **context, uintptr_t *user, int32_t *actual);
    HRESULT BeginFlush();
    HRESULT EndFlush();

    D_CAsyncStream *Stream() const { return stream; }
    bool HasWorker() const { return worker.joinable(); }
    bool IsFlushing() {
        ScopedCritSecLock guard(&listLock);
        return flushing;
    }

private:
    bool IsAligned(int64_t position, int32_t length, const uint8_t *buffer) const;
    HRESULT EnqueueRequest(ReadRequest *request);
    ReadRequest *DequeueRequest();
    ReadRequest *DequeueFinished();
    void EnqueueFinished(ReadRequest *request);
    HRESULT EnsureWorker();
    HRESULT StopWorker();
    void WorkerLoop();
    void ProcessRequests();

    D_CCritSec readerLock;
    D_CAsyncStream *stream; // not owned
    D_CCritSec listLock;
    bool flushing = false;
    ObjectList workList;
    ReadRequest *doneHead = nullptr; // finished requests, linked through nextFinished
    ReadRequest *doneTail = nullptr;
    FilterEvent workEvent{true};
    FilterEvent doneEvent{true};
    int32_t itemsOut = 0;
    bool waiting = false;
    FilterEvent allDoneEvent{false};
    FilterEvent stopEvent{true};
    std::thread worker;
};

class D_CAsyncReader;

class D_CAsyncOutputPin : public D_IAsyncReader, public D_CBasePin {
public:
    D_CAsyncOutputPin(D_CAsyncReader *reader, ReadRequestQueue *queue, D_CCritSec *lock);

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;
    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT VerifyPeer(D_IPin *peer) override;
    HRESULT ReleasePeer() override;
    HRESULT FinishConnection(D_IPin *peer) override;
    HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type) override;

    // IPin
    HRESULT Connect(D_IPin *peer, const MediaTypeRecord *type) override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    // BeginFlush and EndFlush serve IPin and IAsyncReader alike.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IAsyncReader
    HRESULT RequestAllocator(D_IMemAllocator *preferred, AllocatorProperties *properties,
                             D_IMemAllocator **actual) override;
    HRESULT Request(D_IMediaSample *sample, uintptr_t user) override;
    HRESULT WaitForNext(uint32_t timeoutMs, D_IMediaSample **sample, uintptr_t *user) override;
    HRESULT SyncReadAligned(D_IMediaSample *sample) override;
    HRESULT SyncRead(int64_t position, int32_t length, uint8_t *buffer) override;
    HRESULT Length(int64_t *total, int64_t *available) override;

    bool Queried() const { return queried; }
    D_IAsyncReader *AsAsyncReader() { return this; }

private:
    // Byte position and length of a sample, the length cut at the stream's
    // aligned end (rewriting the sample's stop time).
    HRESULT SampleRange(D_IMediaSample *sample, int64_t *position, int32_t *length);
    // The base pin's Connect, for the reader.
    HRESULT BaseConnect(D_IPin *peer, const MediaTypeRecord *type) { return D_CBasePin::Connect(peer, type); }

    D_CAsyncReader *reader; // no reference held
    ReadRequestQueue *queue;
    bool queried = false;

    friend class D_CAsyncReader;
};

class D_CAsyncReader : public D_CBaseFilter {
public:
    explicit D_CAsyncReader(D_CAsyncStream *stream);
    ~D_CAsyncReader() override;

    int32_t PinCount() override { return 1; }
    D_CBasePin *PinAt(int32_t index) override;
    virtual HRESULT ConnectOutputPin(D_IPin *receiver, const MediaTypeRecord *type);

    D_CAsyncOutputPin *OutputPin() { return &outputPin; }
    const MediaTypeRecord &MediaType() const { return mediaType; }
    ReadRequestQueue *Queue() { return &queue; }

protected:
    D_CCritSec filterLock;
    ReadRequestQueue queue;
    D_CAsyncOutputPin outputPin;
    MediaTypeRecord mediaType;
};
