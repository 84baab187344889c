/*
 * Implements an asynchronous byte reader for a source filter. ReadRequestQueue keeps pending reads
 * on a work list that a worker thread, started on first use, takes one at a time; it runs each
 * ReadRequest against the stream and moves it to a finished list signalled by doneEvent. Callers
 * either queue reads and collect them with WaitForNext, or read synchronously on their own thread.
 * D_CAsyncOutputPin turns sample times into byte ranges and passes reader calls to the queue.
 * Flushing hands queued requests back unread and waits for those in progress. D_CAsyncReader owns
 * the queue, the single output pin and the media type the pin offers.
 */
#include "rezov/media/async_reader.h"

#include <system_error>

#include "rezov/media/allocator.h"
#include "rezov/media/media_type.h"

// Matched by the output pin's InnerQueryInterface to hand out the pull-reader interface.
const GUID IID_IAsyncReader = {0x56A868AA, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID CLSID_AsyncReader = {0xC553F2C0, 0x1529, 0x11D0, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

// ---- ReadRequest ----

HRESULT ReadRequest::Complete() {
    // The stream lock covers both the seek and the read, so another request cannot move the read
    // position between them.
    stream->LockStream();
    HRESULT completion = stream->SetReadPosition(position);
    if (completion != S_OK) {
        // Nothing was read: the count must not claim bytes that were never written.
        length = 0;
    } else {
        int32_t actual = 0;
        // aligned is 1 for requests built by Request and SyncReadAligned, and 0 for an unaligned
        // SyncRead.
        completion = stream->ReadBytes(buffer, length, aligned, &actual);
        if (completion == OLE_S_FIRST && context != nullptr) {
            context->SetDiscontinuity(1);
        }
        // A full read gives S_OK; a short one trims length and gives S_FALSE (asked 4096, got
        // 1000: length 1000, S_FALSE). Failure codes pass through unchanged.
        if (completion == OLE_S_FIRST || Succeeded(completion)) {
            if (actual == length) {
                completion = S_OK;
            } else {
                length = actual;
                completion = S_FALSE;
            }
        }
    }
    stream->UnlockStream();
    // Stored so that WaitForNext can read the outcome after the worker has finished.
    result = completion;
    return completion;
}

// ---- ReadRequestQueue ----

ReadRequestQueue::ReadRequestQueue(D_CAsyncStream *stream) : stream(stream) {}

// The flush moves queued requests to the finished list and waits out those in progress, so after
// the worker stops, the two loops below see every request still owned.
ReadRequestQueue::~ReadRequestQueue() {
    BeginFlush();
    StopWorker();
    while (ReadRequest *request = DequeueFinished()) {
        delete request;
    }
    while (void *request = workList.RemoveHead()) {
        delete static_cast<ReadRequest *>(request);
    }
}

// The masks treat the alignment as a power of two: with 512, position 1024 passes and 1000 fails
// (1000 & 511 = 488). An alignment of 1 gives a zero mask, so everything passes.
bool ReadRequestQueue::IsAligned(int64_t position, int32_t length, const uint8_t *buffer) const {
    // Asked afresh for every test, as a stream may change its answer.
    if ((static_cast<uint32_t>(position) & static_cast<uint32_t>(stream->RequiredAlignment() - 1)) != 0) {
        return false;
    }
    if ((static_cast<uint32_t>(length) & static_cast<uint32_t>(stream->RequiredAlignment() - 1)) != 0) {
        return false;
    }
    return (reinterpret_cast<uintptr_t>(buffer) & static_cast<uintptr_t>(stream->RequiredAlignment() - 1)) == 0;
}

// When queued, the request belongs to the queue until WaitForNext deletes it. When queueing fails,
// it is deleted here.
HRESULT ReadRequestQueue::Request(int64_t position, int32_t length, uint8_t *buffer, D_IMediaSample *context,
                                  uintptr_t user) {
    if (length < 0) {
        return E_INVALIDARG;
    }
    if (!IsAligned(position, length, buffer)) {
        return VFW_E_BADALIGN;
    }
    auto *request = new (std::nothrow) ReadRequest{this, stream, position, 1, length, buffer, context, user};
    if (request == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = EnqueueRequest(request);
    if (Failed(result)) {
        delete request;
    }
    return result;
}

// Runs on the caller's thread and never touches the lists, so a flush neither blocks nor cancels
// it. *actual is 0 after a failed seek and the trimmed count after a short read.
HRESULT ReadRequestQueue::SyncReadAligned(int64_t position, int32_t length, uint8_t *buffer, int32_t *actual,
                                          D_IMediaSample *context) {
    if (actual == nullptr) {
        return E_POINTER;
    }
    if (length < 0) {
        return E_INVALIDARG;
    }
    if (!IsAligned(position, length, buffer)) {
        return VFW_E_BADALIGN;
    }
    ReadRequest request{this, stream, position, 1, length, buffer, context, 0};
    const HRESULT result = request.Complete();
    *actual = request.length;
    return result;
}

// Aligned ranges take the aligned path. Any other range is read with the aligned flag 0. The byte
// count is dropped, so a short read shows only as S_FALSE.
HRESULT ReadRequestQueue::SyncRead(int64_t position, int32_t length, uint8_t *buffer) {
    if (length < 0) {
        return E_INVALIDARG;
    }
    if (IsAligned(position, length, buffer)) {
        int32_t actual = 0;
        return SyncReadAligned(position, length, buffer, &actual, nullptr);
    }
    ReadRequest request{this, stream, position, 0, length, buffer, nullptr, 0};
    return request.Complete();
}

HRESULT ReadRequestQueue::Length(int64_t *total, int64_t *available) {
    if (total == nullptr) {
        return E_POINTER;
    }
    *total = stream->QueryLength(available);
    return S_OK;
}

HRESULT ReadRequestQueue::Alignment(int32_t *alignment) {
    if (alignment == nullptr) {
        return E_POINTER;
    }
    *alignment = stream->RequiredAlignment();
    return S_OK;
}

// Refused while flushing. The work event is set before the worker starts, so a new worker finds
// the work at once.
HRESULT ReadRequestQueue::EnqueueRequest(ReadRequest *request) {
    ScopedCritSecLock guard(&listLock);
    if (flushing) {
        return VFW_E_WRONG_STATE;
    }
    if (workList.AddTail(request) == nullptr) {
        return E_OUTOFMEMORY;
    }
    workEvent.Set();
    return EnsureWorker();
}

// Resetting the event when the list empties makes the worker block in its next wait instead of
// spinning.
ReadRequest *ReadRequestQueue::DequeueRequest() {
    ScopedCritSecLock guard(&listLock);
    auto *request = static_cast<ReadRequest *>(workList.RemoveHead());
    if (workList.Count() == 0) {
        workEvent.Reset();
    }
    return request;
}

// Hands finished requests back in first-in, first-out order.
ReadRequest *ReadRequestQueue::DequeueFinished() {
    ScopedCritSecLock guard(&listLock);
    ReadRequest *head = doneHead;
    if (head != nullptr) {
        doneHead = head->nextFinished;
        if (doneHead == nullptr) {
            doneTail = nullptr;
        }
        head->nextFinished = nullptr;
    }
    // While a flush hands requests back, the event stays set so that every
    // waiter wakes and learns of the flush.
    if (doneHead == nullptr && (!flushing || waiting)) {
        doneEvent.Reset();
    }
    return head;
}

void ReadRequestQueue::EnqueueFinished(ReadRequest *request) {
    ScopedCritSecLock guard(&listLock);
    request->nextFinished = nullptr;
    if (doneTail != nullptr) {
        doneTail->nextFinished = request;
    } else {
        doneHead = request;
    }
    doneTail = request;
    doneEvent.Set();
}

// A previous StopWorker leaves the stop event set. Resetting it here keeps a new thread from
// quitting at once. A positive error code becomes 0x8007 plus its low 16 bits (11 gives
// 0x8007000B). Other codes are returned as they are.
HRESULT ReadRequestQueue::EnsureWorker() {
    if (worker.joinable()) {
        return S_OK;
    }
    stopEvent.Reset();
    try {
        worker = std::thread([this] { WorkerLoop(); });
    } catch (const std::system_error &error) {
        const int code = error.code().value();
        return code > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFF)) : code;
    }
    return S_OK;
}

// The worker looks at the stop event only between batches. Join therefore waits until the work
// list is empty, unless a flush emptied it first.
HRESULT ReadRequestQueue::StopWorker() {
    stopEvent.Set();
    // Wakes the worker: it looks at the stop event before any work.
    workEvent.Set();
    if (worker.joinable()) {
        worker.join();
    }
    return S_OK;
}

void ReadRequestQueue::WorkerLoop() {
    // The stop event is looked at before every wait as well as after it:
    // processing may have reset the work event that StopWorker set to wake us.
    for (;;) {
        if (stopEvent.Wait(0) == WAIT_OBJECT_0) {
            return;
        }
        if (workEvent.Wait(INFINITE) != WAIT_OBJECT_0 || stopEvent.Wait(0) == WAIT_OBJECT_0) {
            return;
        }
        ProcessRequests();
    }
}

// listLock is taken here and again inside DequeueRequest and EnqueueFinished, so the lock must be
// re-entrant.
void ReadRequestQueue::ProcessRequests() {
    for (;;) {
        listLock.Lock();
        ReadRequest *request = DequeueRequest();
        if (request == nullptr) {
            listLock.Unlock();
            return;
        }
        // itemsOut counts requests taken off the work list but not yet finished. BeginFlush waits
        // until it falls to zero.
        ++itemsOut;
        listLock.Unlock();

        // Runs without listLock, so slow stream I/O does not hold up queueing or flushing.
        request->Complete();

        listLock.Lock();
        EnqueueFinished(request);
        // allDoneEvent is signalled only when a flush is waiting on it.
        if (--itemsOut == 0 && waiting) {
            allDoneEvent.Set();
        }
        listLock.Unlock();
    }
}

// The timeout applies to each wait, so one call can take longer than timeoutMs. The loop is needed
// because a flush keeps doneEvent set after the finished list is empty.
HRESULT ReadRequestQueue::WaitForNext(uint32_t timeoutMs, D_IMediaSample **context, uintptr_t *user, int32_t *actual) {
    if (context == nullptr || user == nullptr || actual == nullptr) {
        return E_POINTER;
    }
    *context = nullptr;
    ReadRequest *request = nullptr;
    for (;;) {
        if (doneEvent.Wait(timeoutMs) != WAIT_OBJECT_0) {
            return VFW_E_TIMEOUT;
        }
        request = DequeueFinished();
        if (request != nullptr) {
            break;
        }
        ScopedCritSecLock guard(&listLock);
        if (flushing && !waiting) {
            return VFW_E_WRONG_STATE;
        }
    }
    HRESULT result = request->result;
    // With position 1000 and a trimmed length of 500, a stream of 1500 bytes gives S_OK. A stream
    // of 2000 bytes gives E_FAIL.
    if (result == S_FALSE) {
        // A short read is fine only when it stopped at the end of the stream.
        const int64_t total = stream->QueryLength(nullptr);
        result = total == request->position + static_cast<int64_t>(request->length) ? S_OK : E_FAIL;
    }
    *actual = request->length;
    *context = request->context;
    *user = request->user;
    delete request;
    return result;
}

// flushing is set first, so EnqueueRequest refuses new work from here on. The lock is dropped
// while waiting so the worker can finish and count down itemsOut.
HRESULT ReadRequestQueue::BeginFlush() {
    listLock.Lock();
    flushing = true;
    // Queued requests go back unread, still carrying VFW_E_TIMEOUT.
    while (void *request = workList.RemoveHead()) {
        EnqueueFinished(static_cast<ReadRequest *>(request));
    }
    workEvent.Reset();
    if (itemsOut > 0) {
        waiting = true;
        for (;;) {
            listLock.Unlock();
            allDoneEvent.Wait(INFINITE);
            listLock.Lock();
            if (itemsOut == 0) {
                break;
            }
        }
        waiting = false;
    }
    // Wakes every WaitForNext caller, even when nothing was handed back.
    doneEvent.Set();
    listLock.Unlock();
    return S_OK;
}

// After the flush, doneEvent again tracks whether the finished list holds anything.
HRESULT ReadRequestQueue::EndFlush() {
    ScopedCritSecLock guard(&listLock);
    flushing = false;
    if (doneHead != nullptr) {
        doneEvent.Set();
    } else {
        doneEvent.Reset();
    }
    return S_OK;
}

// ---- D_CAsyncOutputPin ----

D_CAsyncOutputPin::D_CAsyncOutputPin(D_CAsyncReader *reader, ReadRequestQueue *queue, D_CCritSec *lock)
    : D_CBasePin(reader, lock, u"Output", PINDIR_OUTPUT), reader(reader), queue(queue) {}

// queried records that the peer asked for the reader interface. VerifyPeer and ReleasePeer clear
// it for each attempt, and FinishConnection refuses the connection without it.
HRESULT D_CAsyncOutputPin::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IAsyncReader) {
        queried = true;
        return HandOutInterface(static_cast<D_IAsyncReader *>(this), out);
    }
    return D_CBasePin::InnerQueryInterface(iid, out);
}

HRESULT D_CAsyncOutputPin::VerifyPeer(D_IPin *candidate) {
    queried = false;
    return D_CBasePin::VerifyPeer(candidate);
}

HRESULT D_CAsyncOutputPin::ReleasePeer() {
    queried = false;
    return S_OK;
}

HRESULT D_CAsyncOutputPin::FinishConnection(D_IPin *connected) {
    // Only a pin that pulls through the reader interface can use this pin.
    if (!queried) {
        return E_FAIL;
    }
    return D_CBasePin::FinishConnection(connected);
}

// The major type must match. A null offered subtype accepts any subtype. A mismatch gives S_FALSE,
// not an error.
HRESULT D_CAsyncOutputPin::VerifyMediaType(const MediaTypeRecord *type) {
    ScopedCritSecLock guard(lock);
    const MediaTypeRecord &offered = reader->MediaType();
    if (!(type->majorType == offered.majorType)) {
        return S_FALSE;
    }
    if (IsNullGuid(offered.subtype) || type->subtype == offered.subtype) {
        return S_OK;
    }
    return S_FALSE;
}

// Exactly one type is proposed, at position 0: the reader's own media type.
HRESULT D_CAsyncOutputPin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    if (type == nullptr) {
        return E_POINTER;
    }
    if (reader == nullptr) {
        return E_UNEXPECTED;
    }
    return AssignMediaType(type, &reader->MediaType());
}

HRESULT D_CAsyncOutputPin::Connect(D_IPin *receiver, const MediaTypeRecord *type) {
    return reader->ConnectOutputPin(receiver, type);
}

HRESULT D_CAsyncOutputPin::BeginFlush() {
    return queue->BeginFlush();
}

HRESULT D_CAsyncOutputPin::EndFlush() {
    return queue->EndFlush();
}

// The request's alignment is raised to the stream's when it is zero or not a multiple of it. With
// a stream alignment of 512, a request of 256 becomes 512 and a request of 1024 stays. The
// preferred allocator is kept only if its agreed alignment still divides evenly; otherwise a
// memory allocator is made and tried.
HRESULT D_CAsyncOutputPin::RequestAllocator(D_IMemAllocator *preferred, AllocatorProperties *properties,
                                            D_IMemAllocator **actual) {
    if (preferred == nullptr || properties == nullptr || actual == nullptr) {
        return E_POINTER;
    }
    *actual = nullptr;
    int32_t alignment = 1;
    queue->Alignment(&alignment);
    if (properties->align == 0 || properties->align % alignment != 0) {
        properties->align = alignment;
    }
    AllocatorProperties agreed{};
    HRESULT result = preferred->SetProperties(properties, &agreed);
    if (Succeeded(result) && agreed.align % alignment == 0) {
        // The caller receives its own reference to the preferred allocator.
        preferred->AddRef();
        *actual = preferred;
        return S_OK;
    }
    D_IMemAllocator *created = nullptr;
    const HRESULT creation = CreateMemAllocator(&created);
    if (Failed(creation)) {
        return creation;
    }
    result = created->SetProperties(properties, &agreed);
    if (Succeeded(result) && agreed.align % alignment == 0) {
        *actual = created;
        return S_OK;
    }
    created->Release();
    return Failed(result) ? result : VFW_E_BADALIGN;
}

// Sample times are byte offsets scaled by kByteTimeUnits. The 128-bit span keeps stop minus start
// from overflowing.
HRESULT D_CAsyncOutputPin::SampleRange(D_IMediaSample *sample, int64_t *position, int32_t *length) {
    ReferenceTime start = 0;
    ReferenceTime stop = 0;
    HRESULT result = sample->GetTime(&start, &stop);
    if (Failed(result)) {
        return result;
    }
    *position = start / kByteTimeUnits;
    const __int128 span = (static_cast<__int128>(stop) - start) / kByteTimeUnits;
    int64_t total = 0;
    queue->Length(&total, nullptr);
    __int128 wanted = span;
    // Only ranges past the stream's end rounded up to the alignment are clipped. With total 1000
    // and alignment 512, that bound is 1024, so position 512 with span 1024 becomes 512 bytes and
    // the sample's stop is rewritten. A range ending at 1010 is left as it is, and its read comes
    // back short.
    if (*position + span > total) {
        const int64_t alignment = queue->Stream()->RequiredAlignment();
        const int64_t alignedTotal = (total + alignment - 1) & ~(alignment - 1);
        if (*position + span > alignedTotal) {
            wanted = alignedTotal - *position;
            ReferenceTime newStop = alignedTotal * kByteTimeUnits;
            sample->SetTime(&start, &newStop);
        }
    }
    // Times come from the peer: a backwards span, or one that does not fit
    // the sample's buffer, would read outside it.
    if (wanted < 0 || wanted > sample->GetSize()) {
        return E_INVALIDARG;
    }
    *length = static_cast<int32_t>(wanted);
    return S_OK;
}

// The sample travels as the request's context and is what WaitForNext hands back.
HRESULT D_CAsyncOutputPin::Request(D_IMediaSample *sample, uintptr_t user) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    int64_t position = 0;
    int32_t length = 0;
    HRESULT result = SampleRange(sample, &position, &length);
    if (Failed(result)) {
        return result;
    }
    uint8_t *buffer = nullptr;
    result = sample->GetPointer(&buffer);
    if (Failed(result)) {
        return result;
    }
    return queue->Request(position, length, buffer, sample, user);
}

// The sample's data length is updated only on success.
HRESULT D_CAsyncOutputPin::WaitForNext(uint32_t timeoutMs, D_IMediaSample **sample, uintptr_t *user) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    D_IMediaSample *context = nullptr;
    int32_t actual = 0;
    const HRESULT result = queue->WaitForNext(timeoutMs, &context, user, &actual);
    if (Succeeded(result) && context != nullptr) {
        context->SetActualDataLength(actual);
    }
    // A failed request still hands its sample back.
    *sample = context;
    return result;
}

// The data length is set even on failure, to whatever count the read left.
HRESULT D_CAsyncOutputPin::SyncReadAligned(D_IMediaSample *sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    int64_t position = 0;
    int32_t length = 0;
    HRESULT result = SampleRange(sample, &position, &length);
    if (Failed(result)) {
        return result;
    }
    uint8_t *buffer = nullptr;
    result = sample->GetPointer(&buffer);
    if (Failed(result)) {
        return result;
    }
    int32_t actual = 0;
    result = queue->SyncReadAligned(position, length, buffer, &actual, sample);
    sample->SetActualDataLength(actual);
    return result;
}

// Unlike the sample-based calls, this accepts unaligned ranges.
HRESULT D_CAsyncOutputPin::SyncRead(int64_t position, int32_t length, uint8_t *buffer) {
    return queue->SyncRead(position, length, buffer);
}

HRESULT D_CAsyncOutputPin::Length(int64_t *total, int64_t *available) {
    return queue->Length(total, available);
}

// ---- D_CAsyncReader ----

D_CAsyncReader::D_CAsyncReader(D_CAsyncStream *stream)
    : D_CBaseFilter(nullptr, &filterLock, CLSID_AsyncReader), queue(stream), outputPin(this, &queue, &filterLock) {
    // Starts empty; VerifyMediaType and ProposeMediaType compare with and copy this record.
    InitMediaType(&mediaType);
}

D_CAsyncReader::~D_CAsyncReader() {
    DestroyMediaType(&mediaType);
}

// Index 0 is the only pin, and only while PinCount reports one.
D_CBasePin *D_CAsyncReader::PinAt(int32_t index) {
    return index == 0 && PinCount() > 0 ? &outputPin : nullptr;
}

// Connection goes through the base pin's own connect logic, reached from the pin's Connect.
HRESULT D_CAsyncReader::ConnectOutputPin(D_IPin *receiver, const MediaTypeRecord *type) {
    return outputPin.BaseConnect(receiver, type);
}
