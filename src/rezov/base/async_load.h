// Asynchronous loading. While the asynchronous-load flag is on, a load call
// creates its handle in the loading state, packs its arguments into a request
// and returns at once; one of 32 loader threads later runs the request's body,
// which fills the handle and ends its pending load. A 33rd, urgent thread runs
// a request that the main thread needs right now. Work that must happen on the
// main thread is handed back through a queue that the message pump works off
// for about 2 ms per pass. With the flag off every load runs synchronously.
#pragma once

#include <cstdint>
#include <tuple>

constexpr int kAsyncLoadRequestMax = 32768;
constexpr int kAsyncLoadWorkerCount = 32;
constexpr int kAsyncLoadThreadCount = kAsyncLoadWorkerCount + 1; // the workers, then the urgent thread

struct AsyncLoadRequest;
using AsyncLoadBody = void (*)(AsyncLoadRequest *request);

// One heap block per request; the packed parameter block follows the record.
struct AsyncLoadRequest {
    int slot;            // index in the request table
    int started;         // set when a thread takes it
    int *completionFlag; // set to 1 when the request is deleted; may be null
    int timeStamp;       // millisecond counter when it was entered
    AsyncLoadBody body;
    int parameterSize;
    uint8_t *parameters;
};

struct MainThreadRequest;
using MainThreadFunction = int (*)(MainThreadRequest *request);

// Owned by the asking loader thread (usually on its stack); the caller's own
// parameters follow in a larger record that starts with this one.
struct MainThreadRequest {
    MainThreadFunction function;
    int threadIndex; // of the asking thread
    int result;
};

// 0, or -1 when initialised already. Installs the loader into the handle manager's waits.
int InitAsyncLoad(int mainThreadId);
// Starts the 32 workers and the urgent thread, all asleep. 0 or -1.
int StartAsyncLoadThreads(int logicalProcessors);
// The same start put off until the first request (at once when requests wait
// already), so that a run that never loads in the background never makes the
// threads; a stop before then cancels it. 0, or -1 when not initialised or
// the threads cannot start now; a later start that fails makes that request
// fail with the log line of a failed start.
int StartAsyncLoadThreadsOnFirstRequest(int logicalProcessors);
// Ends every loader thread (serving main-thread calls while they finish). Returns 0.
int StopAsyncLoadThreads();
// -1 when not initialised.
int TermAsyncLoad();
int IsMainThread();

int SetAsyncLoadFlag(int on);
int GetAsyncLoadFlag();
// n <= 0 becomes 1, at most 32. Before initialisation the value is only kept for the start.
int SetAsyncLoadThreadLimit(int n);
// The number of loader threads allowed to run at once.
int GetAsyncLoadThreadLimit();
int GetAsyncLoadRequestCount();

// A request with room for parameterSize bytes of parameters; null (and a log line) when out of memory.
AsyncLoadRequest *AllocAsyncLoadRequest(int parameterSize);
// Releases a request that was never entered into the table.
void FreeAsyncLoadRequest(AsyncLoadRequest *request);

// Packing at a running position: each writes into block (or, with a null
// block, only measures), advances *position and returns the bytes advanced.
// Layout, little-endian without alignment: int 4 bytes, int64 8 bytes, a byte
// block as a 16-bit length n + 2 and n bytes, a UTF-16 string as a 16-bit
// length 2 + its bytes with the terminator and those bytes (a null string is
// the length 2 alone).
int PackAsyncInt(void *block, int *position, int value);
int PackAsyncInt64(void *block, int *position, int64_t value);
// At most 65533 bytes; -1 (nothing packed) for more.
int PackAsyncBytes(void *block, int *position, const void *data, int bytes);
// At most 32766 units with the terminator; -1 (nothing packed) for more.
int PackAsyncWideString(void *block, int *position, const char16_t *text);
int UnpackAsyncInt(const void *block, int *position);
int64_t UnpackAsyncInt64(const void *block, int *position);
// The bytes inside the block; their count goes to *bytes when given.
const void *UnpackAsyncBytes(const void *block, int *position, int *bytes);
// The string inside the block, or null for a null string. It is 2-aligned
// when everything packed before it has an even length.
const char16_t *UnpackAsyncWideString(const void *block, int *position);

// Enters the request and wakes a worker. 0, or -1 when the table is full.
int AddAsyncLoadRequest(AsyncLoadRequest *request);
// 0, -1 (no request in the slot) or -2 (already started and onlyIfNotStarted).
int DeleteAsyncLoadRequest(int slot, int onlyIfNotStarted);
// Main thread only: runs or waits for the request in the slot. 0, or -1.
int WaitAsyncLoadRequest(int slot);
// On a loader thread: has the main thread run request->function and returns its result; -1 elsewhere.
int RequestMainThreadCall(MainThreadRequest *request);
// On a loader thread: runs Routine(args...) on the main thread and returns
// its result as an int; the request and a copy of the arguments live on the
// asking thread's stack.
template <auto Routine, class... Args> int RunOnMainThread(Args... args) {
    struct Request {
        MainThreadRequest head;
        std::tuple<Args...> arguments;
    };
    Request request{{[](MainThreadRequest *head) -> int {
                         auto *self = reinterpret_cast<Request *>(head);
                         return static_cast<int>(std::apply(Routine, self->arguments));
                     },
                     0, 0},
                    {args...}};
    return RequestMainThreadCall(&request.head);
}
// Main thread only: runs queued main-thread calls for about 2 ms and wakes
// workers for waiting requests. 0, or -1 off the main thread or before initialisation.
int ProcessAsyncLoadMainRequests();
int WakeAsyncLoadWorker(int extra);
