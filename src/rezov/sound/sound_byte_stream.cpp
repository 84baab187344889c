/*
 * Presents a sound converter's read, seek and tell functions as a reference-counted, readable and
 * seekable byte stream of fixed length. Read runs on the caller's thread under the critical
 * section. BeginRead records one pending read (result, destination, count and start position) and
 * sets an auto-reset event that the worker thread waits on. The worker reads outside the lock,
 * stores the byte count and invokes the callback; EndRead then hands back that count and releases
 * the result. While a read is pending, Read and BeginRead fail, Seek does nothing and the reported
 * position is the start. BeginRead is only served after StartReadWorker; Close stops and joins the
 * worker.
 */
#include "rezov/sound/sound_byte_stream.h"

#include <chrono>
#include <new>

#include "platform/winapi_table.h"
#include "rezov/base/thread.h"

const GUID IID_IMFByteStream = {0xAD4C1B00, 0x4BF7, 0x422F, {0x91, 0x75, 0x75, 0x66, 0x93, 0xD9, 0x13, 0x0D}};
const GUID IID_IMFAttributes = {0x2CD2D921, 0xC447, 0x44A7, {0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3}};

namespace {

// The worker's wait slice: with no signal it still wakes this often, so a stop is noticed within
// about 16 ms.
constexpr int kWorkerWaitMs = 16;
// Close sleeps this long between checks that the worker has flagged its exit.
constexpr int kClosePollMs = 2;
bool workerRefused = false;

} // namespace

void SetByteStreamWorkerRefused(bool refused) {
    workerRefused = refused;
}

D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const StreamAccessFunctions *functions, uintptr_t data,
                                                       int64_t length)
    : functions(functions), data(data), length(length) {
    EnsureWinApiTable();
    InitCriticalSection(&lock);
    // The constructor takes the creator's reference, so a new stream starts at 1.
    AddRef();
    // Without an attribute store, attributes stays null and QueryInterface answers E_NOINTERFACE
    // for the attributes interface.
    if (MFCreateAttributes(&attributes, 0) < 0) {
        attributes = nullptr;
    }
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
    // The worker is stopped before the members it uses are destroyed.
    Close();
    if (attributes != nullptr) {
        attributes->Release();
        attributes = nullptr;
    }
    // A read that was begun but never ended still holds its result; it is released here.
    if (pendingResult != nullptr) {
        pendingResult->Release();
        pendingResult = nullptr;
    }
    DeleteCriticalSectionRecord(&lock);
}

HRESULT D_SoundConvertMFByteStream::QueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = nullptr;
    if (iid == IID_IMFByteStream) {
        // The stream interface adds a reference to this object, but the attributes interface hands
        // out the store with a reference of its own.
        AddRef();
        *out = static_cast<D_IMFByteStream *>(this);
        return S_OK;
    }
    if (iid == IID_IMFAttributes && attributes != nullptr) {
        attributes->AddRef();
        *out = attributes;
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t D_SoundConvertMFByteStream::AddRef() {
    return static_cast<uint32_t>(++references);
}

uint32_t D_SoundConvertMFByteStream::Release() {
    const int32_t left = --references;
    if (left == 0) {
        // References are set back to 1 before the delete, so a Release made during destruction
        // does not reach zero a second time.
        references = 1;
        delete this;
        return 0;
    }
    return static_cast<uint32_t>(left);
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(uint32_t *capabilities) {
    if (capabilities == nullptr) {
        return E_POINTER;
    }
    *capabilities = kByteStreamIsReadable | kByteStreamIsSeekable;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetLength(uint64_t *out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = static_cast<uint64_t>(length);
    return S_OK;
}

int64_t D_SoundConvertMFByteStream::Position() {
    // While the worker reads, the stream functions are its alone: the
    // position is the one the read started at.
    return readPending != 0 ? pendingStart : functions->tell(data);
}

HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(uint64_t *position) {
    if (position == nullptr) {
        return E_POINTER;
    }
    CRITICALSECTION_LOCK(&lock);
    *position = static_cast<uint64_t>(Position());
    UnlockCriticalSection(&lock);
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(uint64_t position) {
    return Seek(kByteStreamSeekBegin, static_cast<int64_t>(position), 0, nullptr);
}

HRESULT D_SoundConvertMFByteStream::IsEndOfStream(int32_t *endOfStream) {
    if (endOfStream == nullptr) {
        return E_POINTER;
    }
    CRITICALSECTION_LOCK(&lock);
    *endOfStream = static_cast<uint64_t>(Position()) >= static_cast<uint64_t>(length) ? 1 : 0;
    UnlockCriticalSection(&lock);
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Read(uint8_t *destination, uint32_t count, uint32_t *read) {
    CRITICALSECTION_LOCK(&lock);
    // Only one read at a time: while an asynchronous read is pending, the stream functions belong
    // to the worker.
    if (readPending != 0) {
        UnlockCriticalSection(&lock);
        return E_FAIL;
    }
    // The element size is 1, so the result is a byte count; a zero count does not call read at
    // all.
    const int64_t got = count == 0 ? 0 : functions->read(destination, 1, count, data);
    if (read != nullptr) {
        *read = got > 0 ? static_cast<uint32_t>(got) : 0;
    }
    UnlockCriticalSection(&lock);
    // A stream function that reports a failure (a negative count) fails the read.
    return got < 0 ? E_FAIL : S_OK;
}

HRESULT D_SoundConvertMFByteStream::BeginRead(uint8_t *destination, uint32_t count, MfAsyncCallback *callback,
                                              void *state) {
    EnsureWinApiTable();
    CRITICALSECTION_LOCK(&lock);
    if (readPending != 0) {
        UnlockCriticalSection(&lock);
        return E_FAIL;
    }
    MfAsyncResult *result = nullptr;
    const HRESULT made = MFCreateAsyncResult(nullptr, callback, state, &result);
    if (made < 0) {
        UnlockCriticalSection(&lock);
        return made;
    }
    pendingResult = result;
    pendingDestination = destination;
    pendingCount = count;
    // The start position is captured before the worker moves the stream, so GetCurrentPosition and
    // IsEndOfStream report it for the whole read.
    pendingStart = functions->tell(data);
    readPending = 1;
    pendingRead = 0;
    {
        std::lock_guard<std::mutex> guard(eventLock);
        // The flag is set under eventLock, so it stays set even if the worker is not waiting yet,
        // and the worker's predicate still sees it.
        eventSet = true;
    }
    eventSignal.notify_one();
    UnlockCriticalSection(&lock);
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::EndRead(MfAsyncResult *result, uint32_t *read) {
    CRITICALSECTION_LOCK(&lock);
    // Only the result that BeginRead handed out is accepted; any other result, or no pending read,
    // fails without changing state.
    if (readPending != 0 && result != nullptr && result == pendingResult) {
        if (read != nullptr) {
            *read = pendingRead;
        }
        pendingResult->Release();
        pendingResult = nullptr;
        // readPending is cleared only here, so the stream stays busy after the callback until the
        // caller ends the read.
        readPending = 0;
        UnlockCriticalSection(&lock);
        return S_OK;
    }
    UnlockCriticalSection(&lock);
    return E_FAIL;
}

HRESULT D_SoundConvertMFByteStream::Seek(int origin, int64_t offset, uint32_t, uint64_t *position) {
    CRITICALSECTION_LOCK(&lock);
    if (origin != kByteStreamSeekBegin && origin != kByteStreamSeekCurrent) {
        UnlockCriticalSection(&lock);
        return E_INVALIDARG;
    }
    // During a pending read the seek is skipped, S_OK is still returned and position is left
    // unwritten; the flags argument is ignored throughout.
    if (readPending == 0) {
        functions->seek(data, offset, origin == kByteStreamSeekBegin ? kSeekStart : kSeekCurrent);
        if (position != nullptr) {
            *position = static_cast<uint64_t>(functions->tell(data));
        }
    }
    UnlockCriticalSection(&lock);
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Close() {
    EnsureWinApiTable();
    // With no worker there is nothing to stop; after one join the thread is no longer joinable, so
    // the destructor's Close after an explicit Close returns at once.
    if (!worker.joinable()) {
        return S_OK;
    }
    CRITICALSECTION_LOCK(&lock);
    // stop is set under the lock, so the worker's check after it takes the lock sees it.
    stop = 1;
    UnlockCriticalSection(&lock);
    // Woken at once rather than at the end of its current wait.
    {
        std::lock_guard<std::mutex> guard(eventLock);
        eventSet = true;
    }
    eventSignal.notify_one();
    while (exited.load() == 0) {
        SleepMs(kClosePollMs);
    }
    worker.join();
    eventMade = false;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::StartReadWorker() {
    EnsureWinApiTable();
    // One worker per stream; it is also refused while the test hook is set.
    if (workerRefused || worker.joinable()) {
        return E_FAIL;
    }
    // Flags are reset before the thread starts, so a previous run's stop or exited value cannot
    // end the new worker at once.
    eventSet = false;
    eventMade = true;
    stop = 0;
    exited = 0;
    try {
        // std::thread throws when no thread can be made; that is turned into E_FAIL.
        worker = std::thread([this] { ReadWorkerThread(); });
    } catch (...) {
        eventMade = false;
        return E_FAIL;
    }
    return S_OK;
}

void D_SoundConvertMFByteStream::ReadWorkerThread() {
    EnsureWinApiTable();
    for (;;) {
        bool signalled = false;
        {
            std::unique_lock<std::mutex> guard(eventLock);
            // Timeouts just wait again; the loop leaves unsignalled only when stop is set.
            while (!signalled) {
                signalled =
                    eventSignal.wait_for(guard, std::chrono::milliseconds(kWorkerWaitMs), [this] { return eventSet; });
                if (!signalled && stop.load() != 0) {
                    break;
                }
            }
            // Clearing the flag means the next round needs a new BeginRead or Close.
            eventSet = false; // auto-reset
        }
        CRITICALSECTION_LOCK(&lock);
        // The thread ends on a stop, or when it is woken with no pending read; exited is what
        // Close polls for.
        if (!signalled || stop.load() != 0 || readPending == 0) {
            UnlockCriticalSection(&lock);
            exited = 1;
            return;
        }
        uint8_t *destination = pendingDestination;
        const uint32_t count = pendingCount;
        MfAsyncResult *result = pendingResult;
        // Pending fields are copied under the lock and the read runs without it, so position
        // queries do not wait on a slow read; readPending stays 1 meanwhile, so Read, BeginRead
        // and Seek are refused.
        UnlockCriticalSection(&lock);
        const int64_t got = count == 0 ? 0 : functions->read(destination, 1, count, data);
        CRITICALSECTION_LOCK(&lock);
        pendingRead = got > 0 ? static_cast<uint32_t>(got) : 0;
        // A negative count from the stream functions leaves pendingRead at 0 and marks the result
        // failed.
        if (got < 0) {
            result->SetStatus(E_FAIL);
        }
        UnlockCriticalSection(&lock);
        // The callback is invoked outside the lock, so it can call EndRead, which takes that lock.
        MFInvokeCallback(result);
    }
}

D_SoundConvertMFByteStream *CreateSoundConvertMFByteStream(const StreamAccessFunctions *functions, uintptr_t data,
                                                           int64_t length) {
    // A nothrow new yields null when allocation fails; otherwise the stream carries the
    // constructor's one reference.
    return new (std::nothrow) D_SoundConvertMFByteStream(functions, data, length);
}
