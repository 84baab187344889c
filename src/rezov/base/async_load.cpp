/*
 * Runs load requests on a pool of loader threads plus one urgent thread, and lets those threads
 * hand calls to the main thread. AddAsyncLoadRequest stores each request in a fixed slot table. An
 * ordinary worker takes the unstarted request with the oldest time stamp, runs its body without
 * the lock, then deletes it. On the main thread, WaitAsyncLoadRequest either waits for a started
 * request or gives an unstarted one to the urgent thread, or runs it itself when no threads exist.
 * Idle threads suspend themselves, and WakeWorkers resumes them while fewer than runningLimit plus
 * an allowance run. A worker needing the main thread queues a MainThreadRequest and stays
 * suspended until ProcessAsyncLoadMainRequests has run it.
 */
#include "rezov/base/async_load.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "rezov/base/clock.h"
#include "rezov/base/critical_section.h"
#include "rezov/base/handle.h"
#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/base/thread.h"

namespace {

// The urgent thread uses the record just after the ordinary workers. ChooseWorkerToWake scans only
// the indices below it, so it never picks the urgent thread.
constexpr int kUrgentIndex = kAsyncLoadWorkerCount;
// At least one queued call runs per pass. Further calls start only while no more than this many
// milliseconds have passed.
constexpr int kMainRequestBudgetMs = 2;
constexpr int kResumeAttempts = 3;

struct AsyncWorkerRecord {
    ThreadRecord thread;
    // Set by the thread itself just before it returns on endFlag. StopAsyncLoadThreads polls it
    // before closing the record.
    int ended;
    int busy;
    int mainCallPending;      // its main-thread call is queued and not run yet
    int suspendedForMainCall; // asleep until its main-thread call has run
    int sleeping;             // suspended and not counted as running
    // Millisecond stamp of the last park. ChooseWorkerToWake's second pass wakes the thread with
    // the smallest stamp.
    int sleepTime;
    // The request this worker is running, null when idle. ChooseWorkerToWake's first pass wakes
    // the busy sleeper whose request is oldest.
    AsyncLoadRequest *current;
};

// Everything below is guarded by lock.
struct AsyncLoaderState {
    int initialised = 0;
    int mainThreadId = 0;
    int endFlag = 0;
    int workerCount = 0;
    // Always at least 1. A start sets logical processors minus one (8 give 7), and
    // SetAsyncLoadThreadLimit clamps its value to 1..kAsyncLoadWorkerCount.
    int runningLimit = 1;
    // Dropped whenever a thread parks or ends, and raised only after a resume succeeds.
    int runningCount = 0;
    // 1 while the urgent thread owns the request in urgentSlot. The urgent thread clears it after
    // deleting that request, which is what WaitAsyncLoadRequest waits for.
    int urgent = 0;
    int urgentSlot = 0;
    int limitSet = 0; // a limit was asked for; the start applies it
    int requestedLimit = 0;
    TracedCriticalSection lock;

    // Each slot owns a request block, and null marks a free slot. Slots below endIndex can be null
    // after deletions out of order.
    AsyncLoadRequest *requests[kAsyncLoadRequestMax] = {};
    int requestCount = 0;
    int endIndex = 0; // one past the highest used slot

    MainThreadRequest *queue[kAsyncLoadThreadCount] = {};
    int queueLength = 0;
    int suspendedForMainCount = 0;

    AsyncWorkerRecord workers[kAsyncLoadThreadCount] = {};
};

AsyncLoaderState Loader;
std::atomic<int> asyncLoadFlag{0};

// A start put off until the first request: the processor count it was asked
// with, 0 when none waits. Guarded by its own lock, taken before the loader's.
std::mutex deferredStartLock;
int deferredStartProcessors = 0;

#define LOCK_LOADER() CRITICALSECTION_LOCK(&Loader.lock)
void UnlockLoader() {
    UnlockCriticalSection(&Loader.lock);
}

int Now() {
    return GetMillisecondCount();
}

int ElapsedSince(int start) {
    return (Now() - start) & 0x7FFFFFFF;
}

// Resumes a loader thread: false when it had not suspended yet.
bool Resume(AsyncWorkerRecord *worker) {
    return IsThreadRecordValid(&worker->thread) && ResumeThreadRecord(&worker->thread);
}

// Under the lock: resumes the first thread whose main-thread call has been run.
void ResumeFinishedMainCaller() {
    // At most one thread is resumed per call, even when the resume fails. A call that follows,
    // such as the WakeWorkers after each main-thread call, can take the next one.
    for (AsyncWorkerRecord &worker : Loader.workers) {
        if (!worker.ended && worker.sleeping && worker.busy && worker.suspendedForMainCall && !worker.mainCallPending) {
            if (Resume(&worker)) {
                worker.suspendedForMainCall = 0;
                --Loader.suspendedForMainCount;
                worker.sleeping = 0;
                ++Loader.runningCount;
            }
            return;
        }
    }
}

// Under the lock: the sleeping worker to wake next, or null.
AsyncWorkerRecord *ChooseWorkerToWake(const AsyncWorkerRecord *skip) {
    AsyncWorkerRecord *chosen = nullptr;
    for (int i = 0; i < kAsyncLoadWorkerCount; ++i) {
        AsyncWorkerRecord &worker = Loader.workers[i];
        // A worker with mainCallPending is skipped in both passes; resuming it early would let it
        // read request->result before the main thread has set it.
        if (&worker == skip || worker.ended || !worker.sleeping || !worker.busy || worker.mainCallPending ||
            worker.current == nullptr) {
            continue;
        }
        // The first pass prefers threads parked in the middle of a request, so a started request
        // finishes before a new one begins.
        if (chosen == nullptr || worker.current->timeStamp < chosen->current->timeStamp) {
            chosen = &worker;
        }
    }
    if (chosen != nullptr) {
        return chosen;
    }
    for (int i = 0; i < kAsyncLoadWorkerCount; ++i) {
        AsyncWorkerRecord &worker = Loader.workers[i];
        if (&worker == skip || worker.ended || !worker.sleeping || worker.mainCallPending ||
            !IsThreadRecordValid(&worker.thread)) {
            continue;
        }
        if (chosen == nullptr || worker.sleepTime < chosen->sleepTime) {
            chosen = &worker;
        }
    }
    return chosen;
}

// Under the lock. A thread that found nothing to do passes newWorker false:
// waking another worker to look again would only find nothing as well.
void WakeWorkers(int extra, bool newWorker) {
    ResumeFinishedMainCaller();
    // Nothing is woken once runningCount reaches runningLimit + extra. With a limit of 3, an extra
    // of 1 lets a fourth thread run, which a worker about to park on a main-thread call needs so
    // that another can replace it.
    if (!newWorker || Loader.runningCount >= Loader.runningLimit + extra) {
        return;
    }
    AsyncWorkerRecord *failed = nullptr;
    int failures = 0;
    for (;;) {
        AsyncWorkerRecord *worker = ChooseWorkerToWake(nullptr);
        if (worker == nullptr) {
            return;
        }
        if (Resume(worker)) {
            worker->sleeping = 0;
            ++Loader.runningCount;
            if (worker->suspendedForMainCall) {
                worker->suspendedForMainCall = 0;
                --Loader.suspendedForMainCount;
            }
            return;
        }
        // Not suspended yet: choose again, and give up after three misses of one thread.
        failures = worker == failed ? failures + 1 : 1;
        failed = worker;
        if (failures >= kResumeAttempts) {
            return;
        }
        // The lock stays held while yielding. A thread in GoToSleep has already released it and
        // needs only to reach SuspendCurrentThread, so it can finish parking meanwhile.
        std::this_thread::yield();
    }
}

// Under the lock: the unstarted request with the smallest time stamp; between
// equal stamps the one in the higher slot.
AsyncLoadRequest *OldestUnstartedRequest() {
    AsyncLoadRequest *oldest = nullptr;
    for (int slot = 0; slot < Loader.endIndex; ++slot) {
        AsyncLoadRequest *request = Loader.requests[slot];
        if (request == nullptr || request->started) {
            continue;
        }
        if (oldest == nullptr || request->timeStamp <= oldest->timeStamp) {
            oldest = request;
        }
    }
    return oldest;
}

// Marks the thread asleep and suspends it until another thread resumes it.
void GoToSleep(AsyncWorkerRecord *self) {
    // sleeping is set and runningCount dropped before the thread actually suspends. A waker in
    // that gap sees a sleeper whose Resume fails, which is why WakeWorkers retries.
    LOCK_LOADER();
    self->sleeping = 1;
    self->sleepTime = Now();
    --Loader.runningCount;
    UnlockLoader();
    SuspendCurrentThread();
}

// Returns -1 for any thread that is not a loader thread, the main thread included, so
// RequestMainThreadCall refuses it.
int FindWorkerIndex(int threadId) {
    for (int i = 0; i < kAsyncLoadThreadCount; ++i) {
        if (IsThreadRecordValid(&Loader.workers[i].thread) && Loader.workers[i].thread.threadId == threadId) {
            return i;
        }
    }
    return -1;
}

void AsyncLoadWorkerMain(ThreadRecord *, void *data) {
    const int index = static_cast<int>(reinterpret_cast<intptr_t>(data));
    const bool urgent = index == kUrgentIndex;
    AsyncWorkerRecord *self = &Loader.workers[index];
    for (;;) {
        LOCK_LOADER();
        // The end check comes first on every pass, also right after a resume, so
        // StopAsyncLoadThreads only has to resume a thread for it to leave.
        if (Loader.endFlag) {
            self->ended = 1;
            --Loader.runningCount;
            UnlockLoader();
            return;
        }
        AsyncLoadRequest *request = nullptr;
        // WaitAsyncLoadRequest marks the urgent request started before it sets urgent, and
        // ordinary workers take only unstarted requests. The two kinds of thread therefore never
        // run the same request.
        if (urgent) {
            if (Loader.urgent) {
                request = Loader.requests[Loader.urgentSlot];
            }
        } else if (Loader.endIndex != 0) {
            request = OldestUnstartedRequest();
            if (request == nullptr) {
                // With newWorker false this can only resume a thread whose main-thread call has
                // finished; it does so before this one parks.
                WakeWorkers(1, false);
            }
        }
        if (request == nullptr) {
            UnlockLoader();
            GoToSleep(self);
            continue;
        }
        // started is set in the same lock hold that picked the request, so no other worker can
        // pick it too. The body then runs unlocked and may call RequestMainThreadCall.
        request->started = 1;
        self->busy = 1;
        self->current = request;
        UnlockLoader();
        request->body(request);
        LOCK_LOADER();
        // The worker deletes its own request. The delete also sets any completionFlag that
        // WaitAsyncLoadRequest installed.
        DeleteAsyncLoadRequest(request->slot, 0);
        self->busy = 0;
        self->current = nullptr;
        if (urgent) {
            // Clearing this after the delete is what ends the first PumpUntil in
            // WaitAsyncLoadRequest.
            Loader.urgent = 0;
        }
        UnlockLoader();
    }
}

int HookIsMainThread() {
    return IsMainThread();
}

// InitAsyncLoad hands these hooks to the handle layer, and TermAsyncLoad withdraws them before it
// clears the request table.
constexpr HandleLoaderHooks kLoaderHooks = {HookIsMainThread, WaitAsyncLoadRequest, DeleteAsyncLoadRequest,
                                            ProcessAsyncLoadMainRequests};

// Waits on the main thread, pumping messages and serving main-thread calls,
// until done() holds under the lock. False when the pump reports the end.
template <typename Condition> bool PumpUntil(Condition done) {
    // The condition is read again only after one pump, one pass of main-thread calls and a 1 ms
    // sleep. Serving the calls keeps workers that wait on the main thread moving.
    for (;;) {
        LOCK_LOADER();
        bool finished = done();
        UnlockLoader();
        if (finished) {
            return true;
        }
        if (RunMessagePumpOnce() != 0) {
            return false;
        }
        ProcessAsyncLoadMainRequests();
        SleepMs(1);
    }
}

// Little-endian whatever the host order: storing 0x01020304 in 4 bytes writes 04 03 02 01, and
// LoadLe reads it back.
void StoreLe(void *block, int position, uint64_t value, int bytes) {
    auto *out = static_cast<uint8_t *>(block) + position;
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint64_t LoadLe(const void *block, int position, int bytes) {
    const auto *in = static_cast<const uint8_t *>(block) + position;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    }
    return value;
}

} // namespace

// A second call before TermAsyncLoad returns -1. No threads start here. From now on IsMainThread
// compares against mainThreadId.
int InitAsyncLoad(int mainThreadId) {
    if (Loader.initialised) {
        return -1;
    }
    WriteLogUtf8("非同期読み込み処理の初期化...");
    Loader.mainThreadId = mainThreadId;
    InitCriticalSection(&Loader.lock);
    Loader.endFlag = 0;
    Loader.requestCount = 0;
    Loader.endIndex = 0;
    Loader.queueLength = 0;
    Loader.suspendedForMainCount = 0;
    Loader.urgent = 0;
    Loader.initialised = 1;
    SetHandleLoaderHooks(&kLoaderHooks);
    WriteLogUtf8("成功\n");
    return 0;
}

namespace {

// The worker count and the running limit a start sets.
void SetStartLimits(int logicalProcessors) {
    LOCK_LOADER();
    Loader.workerCount = kAsyncLoadWorkerCount;
    Loader.runningCount = 0;
    // One processor or fewer still gives a limit of 1.
    Loader.runningLimit = logicalProcessors - 1 < 1 ? 1 : logicalProcessors - 1;
    UnlockLoader();
    // A limit asked for earlier overrides the processor-based one.
    if (Loader.limitSet) {
        SetAsyncLoadThreadLimit(Loader.requestedLimit);
    }
}

} // namespace

int StartAsyncLoadThreads(int logicalProcessors) {
    if (!Loader.initialised) {
        return -1;
    }
    SetStartLimits(logicalProcessors);
    for (int i = 0; i < kAsyncLoadThreadCount; ++i) {
        AsyncWorkerRecord &worker = Loader.workers[i];
        // The record is reset before StartThread fills in the new thread, since
        // StopAsyncLoadThreads closed the previous one.
        worker = AsyncWorkerRecord{};
        if (StartThread(&worker.thread, AsyncLoadWorkerMain, reinterpret_cast<void *>(static_cast<intptr_t>(i))) != 0) {
            return -1;
        }
        SetThreadPriorityLevel(&worker.thread, i == kUrgentIndex ? 2 : 1);
        LOCK_LOADER();
        worker.sleeping = 1;
        worker.sleepTime = Now();
        UnlockLoader();
    }
    SleepMs(16);
    return 0;
}

// Making and ending 33 threads is a noticeable part of the player's start and
// end, and in this system nothing ever enters a request.
int StartAsyncLoadThreadsOnFirstRequest(int logicalProcessors) {
    if (!Loader.initialised) {
        return -1;
    }
    // AddAsyncLoadRequest takes this lock too, so no request can slip in between the count check
    // and recording the deferral.
    std::lock_guard<std::mutex> hold(deferredStartLock);
    LOCK_LOADER();
    const bool requestsWaiting = Loader.requestCount > 0;
    UnlockLoader();
    if (requestsWaiting) {
        return StartAsyncLoadThreads(logicalProcessors);
    }
    SetStartLimits(logicalProcessors);
    // Stored as at least 1, because 0 means no start is waiting. AddAsyncLoadRequest clears it and
    // starts the threads with this count.
    deferredStartProcessors = logicalProcessors < 1 ? 1 : logicalProcessors;
    return 0;
}

int StopAsyncLoadThreads() {
    if (!Loader.initialised) {
        return -1;
    }
    {
        std::lock_guard<std::mutex> hold(deferredStartLock);
        // Cleared first, so that a request after the stop no longer starts threads.
        deferredStartProcessors = 0;
    }
    LOCK_LOADER();
    Loader.endFlag = 1;
    UnlockLoader();
    for (int i = 0; i < kAsyncLoadWorkerCount; ++i) {
        AsyncWorkerRecord *worker = &Loader.workers[i];
        if (!IsThreadRecordValid(&worker->thread)) {
            continue;
        }
        for (;;) {
            LOCK_LOADER();
            bool ended = worker->ended != 0;
            // A running thread sees endFlag on its next pass by itself. Only when none runs is a
            // sleeper resumed, and it may be a different worker; the loop repeats until this one
            // has ended.
            if (!ended && Loader.runningCount == 0) {
                WakeWorkers(0, true);
            }
            UnlockLoader();
            if (ended) {
                break;
            }
            // Serving main-thread calls lets a worker blocked in RequestMainThreadCall finish its
            // body and reach the end check. This happens only when the stop runs on the main
            // thread.
            ProcessAsyncLoadMainRequests();
            SleepMs(1);
        }
        CloseThreadRecord(&worker->thread);
    }
    // The urgent thread ends too, so that no thread is left behind holding a
    // record that a later start reuses.
    AsyncWorkerRecord *urgent = &Loader.workers[kUrgentIndex];
    if (IsThreadRecordValid(&urgent->thread)) {
        for (;;) {
            LOCK_LOADER();
            bool ended = urgent->ended != 0;
            // Resumed directly, since WakeWorkers never picks it. A failed resume is tried again
            // on the next pass.
            if (!ended && urgent->sleeping && Resume(urgent)) {
                urgent->sleeping = 0;
                ++Loader.runningCount;
            }
            UnlockLoader();
            if (ended) {
                break;
            }
            ProcessAsyncLoadMainRequests();
            SleepMs(1);
        }
        CloseThreadRecord(&urgent->thread);
    }
    LOCK_LOADER();
    // Reset so that threads from a later start do not end at once.
    Loader.endFlag = 0;
    Loader.runningCount = 0;
    UnlockLoader();
    return 0;
}

int TermAsyncLoad() {
    if (!Loader.initialised) {
        return -1;
    }
    SetHandleLoaderHooks(nullptr);
    LOCK_LOADER();
    // Requests still in the table are freed without their bodies running.
    for (int slot = 0; slot < Loader.endIndex; ++slot) {
        if (Loader.requests[slot] != nullptr) {
            DXFREE(Loader.requests[slot]);
            Loader.requests[slot] = nullptr;
        }
    }
    Loader.requestCount = 0;
    Loader.endIndex = 0;
    Loader.queueLength = 0;
    Loader.initialised = 0;
    Loader.mainThreadId = 0;
    Loader.limitSet = 0;
    UnlockLoader();
    DeleteCriticalSectionRecord(&Loader.lock);
    return 0;
}

int IsMainThread() {
    // 0 before InitAsyncLoad and after TermAsyncLoad, because mainThreadId is 0 then.
    return Loader.mainThreadId != 0 && CurrentThreadId() == Loader.mainThreadId ? 1 : 0;
}

int SetAsyncLoadFlag(int on) {
    asyncLoadFlag.store(on ? 1 : 0);
    return 0;
}

int GetAsyncLoadFlag() {
    return asyncLoadFlag.load();
}

int SetAsyncLoadThreadLimit(int n) {
    if (!Loader.initialised) {
        // Before initialisation the value is only recorded; SetStartLimits applies it at the
        // start.
        Loader.limitSet = 1;
        Loader.requestedLimit = n;
        return 0;
    }
    LOCK_LOADER();
    Loader.limitSet = 1;
    Loader.requestedLimit = n;
    if (n <= 0) {
        n = 1;
    }
    // For example n = 0 becomes 1, and n = 100 becomes kAsyncLoadWorkerCount.
    Loader.runningLimit = n < kAsyncLoadWorkerCount ? n : kAsyncLoadWorkerCount;
    UnlockLoader();
    return 0;
}

int GetAsyncLoadThreadLimit() {
    if (!Loader.initialised) {
        return Loader.runningLimit;
    }
    LOCK_LOADER();
    int limit = Loader.runningLimit;
    UnlockLoader();
    return limit;
}

int GetAsyncLoadRequestCount() {
    if (!Loader.initialised) {
        return 0;
    }
    LOCK_LOADER();
    int count = Loader.requestCount;
    UnlockLoader();
    return count;
}

AsyncLoadRequest *AllocAsyncLoadRequest(int parameterSize) {
    if (parameterSize < 0) {
        return nullptr;
    }
    // The parameters follow the header in the same block, so one free releases both. The memset
    // clears only the header, so the parameter bytes are left as allocated.
    size_t blockSize = sizeof(AsyncLoadRequest) + static_cast<size_t>(parameterSize);
    auto *request = static_cast<AsyncLoadRequest *>(DXALLOC(blockSize));
    if (request == nullptr) {
        char line[160];
        std::snprintf(line, sizeof line, "非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました",
                      static_cast<int>(blockSize));
        WriteLogUtf8(line);
        return nullptr;
    }
    std::memset(request, 0, sizeof *request);
    request->parameterSize = parameterSize;
    request->parameters = reinterpret_cast<uint8_t *>(request + 1);
    return request;
}

void FreeAsyncLoadRequest(AsyncLoadRequest *request) {
    DXFREE(request);
}

// With a null block these helpers only advance position. A first pass with null gives the size for
// AllocAsyncLoadRequest, and a second pass writes: an int and 3 bytes need 4 + 5 = 9.
int PackAsyncInt(void *block, int *position, int value) {
    if (block != nullptr) {
        StoreLe(block, *position, static_cast<uint32_t>(value), 4);
    }
    *position += 4;
    return 4;
}

int PackAsyncInt64(void *block, int *position, int64_t value) {
    if (block != nullptr) {
        StoreLe(block, *position, static_cast<uint64_t>(value), 8);
    }
    *position += 8;
    return 8;
}

int PackAsyncBytes(void *block, int *position, const void *data, int bytes) {
    // The two-byte prefix counts itself, so bytes can be at most 65533. 3 bytes of data store the
    // prefix 5.
    if (bytes < 0 || bytes > 0xFFFF - 2) {
        return -1;
    }
    if (block != nullptr) {
        StoreLe(block, *position, static_cast<uint64_t>(bytes + 2), 2);
        if (bytes > 0) {
            std::memcpy(static_cast<uint8_t *>(block) + *position + 2, data, static_cast<size_t>(bytes));
        }
    }
    *position += 2 + bytes;
    return 2 + bytes;
}

// The terminator is stored too: "ab" is 3 units and 6 bytes, so the prefix is 8. A null text
// stores only the prefix 2.
int PackAsyncWideString(void *block, int *position, const char16_t *text) {
    int bytes = 0;
    if (text != nullptr) {
        int units = 0;
        while (text[units] != 0) {
            ++units;
        }
        bytes = (units + 1) * static_cast<int>(sizeof(char16_t));
        if (bytes > 0xFFFF - 2) {
            return -1;
        }
    }
    if (block != nullptr) {
        StoreLe(block, *position, static_cast<uint64_t>(bytes + 2), 2);
        if (bytes > 0) {
            std::memcpy(static_cast<uint8_t *>(block) + *position + 2, text, static_cast<size_t>(bytes));
        }
    }
    *position += 2 + bytes;
    return 2 + bytes;
}

int UnpackAsyncInt(const void *block, int *position) {
    int value = static_cast<int>(static_cast<uint32_t>(LoadLe(block, *position, 4)));
    *position += 4;
    return value;
}

int64_t UnpackAsyncInt64(const void *block, int *position) {
    int64_t value = static_cast<int64_t>(LoadLe(block, *position, 8));
    *position += 8;
    return value;
}

// The result points into the block rather than a copy. bytes receives the prefix minus 2.
const void *UnpackAsyncBytes(const void *block, int *position, int *bytes) {
    int length = static_cast<int>(LoadLe(block, *position, 2));
    const void *data = static_cast<const uint8_t *>(block) + *position + 2;
    if (bytes != nullptr) {
        *bytes = length - 2;
    }
    *position += length;
    return data;
}

const char16_t *UnpackAsyncWideString(const void *block, int *position) {
    int length = static_cast<int>(LoadLe(block, *position, 2));
    const void *text = static_cast<const uint8_t *>(block) + *position + 2;
    *position += length;
    // The prefix 2 of a null text gives null back. An empty string has the prefix 4 and comes back
    // as a pointer to a lone terminator.
    return length <= 2 ? nullptr : static_cast<const char16_t *>(text);
}

int AddAsyncLoadRequest(AsyncLoadRequest *request) {
    if (!Loader.initialised) {
        return -1;
    }
    {
        std::lock_guard<std::mutex> hold(deferredStartLock);
        const int processors = deferredStartProcessors;
        deferredStartProcessors = 0;
        if (processors > 0 && StartAsyncLoadThreads(processors) != 0) {
            WriteLogUtf8("非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
            return -1;
        }
    }
    LOCK_LOADER();
    // On a full table the request is neither stored nor freed.
    if (Loader.requestCount >= kAsyncLoadRequestMax) {
        UnlockLoader();
        WriteLogUtf8("非同期読み込みデータの数が許容量を越えました終了します");
        return -1;
    }
    int slot = Loader.endIndex;
    // Slots fill upward from endIndex. Only at the table end does the search restart from 0, and a
    // free slot exists there because requestCount is below the maximum.
    if (slot >= kAsyncLoadRequestMax) {
        slot = 0;
        while (Loader.requests[slot] != nullptr) {
            ++slot;
        }
    }
    request->slot = slot;
    request->started = 0;
    request->completionFlag = nullptr;
    // This stamp orders OldestUnstartedRequest and the first pass of ChooseWorkerToWake.
    request->timeStamp = Now();
    if (slot == Loader.endIndex) {
        ++Loader.endIndex;
    }
    Loader.requests[slot] = request;
    ++Loader.requestCount;
    WakeWorkers(0, true);
    UnlockLoader();
    return 0;
}

int DeleteAsyncLoadRequest(int slot, int onlyIfNotStarted) {
    if (!Loader.initialised || slot < 0 || slot >= kAsyncLoadRequestMax) {
        return -1;
    }
    LOCK_LOADER();
    AsyncLoadRequest *request = Loader.requests[slot];
    if (request == nullptr) {
        UnlockLoader();
        return -1;
    }
    if (request->started && onlyIfNotStarted) {
        UnlockLoader();
        return -2;
    }
    if (request->completionFlag != nullptr) {
        *request->completionFlag = 1;
    }
    --Loader.requestCount;
    Loader.requests[slot] = nullptr;
    // Shrinks endIndex past trailing empty slots. With slots 0 and 3 in use, deleting 3 sets
    // endIndex to 1.
    if (slot == Loader.endIndex - 1) {
        int end = slot;
        while (end > 0 && Loader.requests[end - 1] == nullptr) {
            --end;
        }
        Loader.endIndex = end;
    }
    DXFREE(request);
    UnlockLoader();
    return 0;
}

int WaitAsyncLoadRequest(int slot) {
    if (!Loader.initialised || !IsMainThread() || slot < 0 || slot >= kAsyncLoadRequestMax) {
        return -1;
    }
    LOCK_LOADER();
    AsyncLoadRequest *request = Loader.requests[slot];
    if (request == nullptr) {
        UnlockLoader();
        return -1;
    }
    // DeleteAsyncLoadRequest sets the local flag under the lock when the running worker finishes.
    // Main-thread calls are served meanwhile, because that body may be waiting on one.
    if (request->started) {
        int completed = 0;
        request->completionFlag = &completed;
        UnlockLoader();
        for (;;) {
            LOCK_LOADER();
            bool done = completed != 0;
            UnlockLoader();
            if (done) {
                return 0;
            }
            ProcessAsyncLoadMainRequests();
            SleepMs(0);
        }
    }
    // Marked started under the lock, so no ordinary worker takes it during the handover.
    request->started = 1;
    AsyncWorkerRecord *urgent = &Loader.workers[kUrgentIndex];
    if (!IsThreadRecordValid(&urgent->thread)) {
        // No loader threads: the request runs here.
        UnlockLoader();
        request->body(request);
        DeleteAsyncLoadRequest(slot, 0);
        return 0;
    }
    Loader.urgentSlot = slot;
    Loader.urgent = 1;
    urgent->sleeping = 0;
    ++Loader.runningCount;
    UnlockLoader();
    // The urgent thread may not have suspended yet, so the resume is retried until it succeeds.
    while (!ResumeThreadRecord(&urgent->thread)) {
        std::this_thread::yield();
    }
    // After clearing urgent, the urgent thread loops and parks. Waiting for sleeping means the
    // next call finds it suspended; when the pump reports the end, that wait is skipped.
    if (PumpUntil([] { return Loader.urgent == 0; })) {
        PumpUntil([urgent] { return urgent->sleeping != 0; });
    }
    return 0;
}

int RequestMainThreadCall(MainThreadRequest *request) {
    if (!Loader.initialised) {
        return -1;
    }
    LOCK_LOADER();
    // Checked before the call is queued, so that a refused record never stays behind in the queue.
    int index = FindWorkerIndex(CurrentThreadId());
    if (index < 0 || Loader.queueLength >= kAsyncLoadThreadCount) {
        UnlockLoader();
        WriteLogUtf8("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
        return -1;
    }
    AsyncWorkerRecord *self = &Loader.workers[index];
    request->result = 0;
    request->threadIndex = index;
    Loader.queue[Loader.queueLength++] = request;
    self->mainCallPending = 1;
    // Extra 1 because this thread still counts as running, so one other worker may take over
    // before it parks.
    WakeWorkers(1, true);
    self->sleeping = 1;
    self->sleepTime = Now();
    --Loader.runningCount;
    self->suspendedForMainCall = 1;
    ++Loader.suspendedForMainCount;
    UnlockLoader();
    // Resumed by ResumeFinishedMainCaller or WakeWorkers once the main thread has cleared
    // mainCallPending.
    SuspendCurrentThread();
    LOCK_LOADER();
    int result = request->result;
    UnlockLoader();
    return result;
}

int ProcessAsyncLoadMainRequests() {
    if (!Loader.initialised || !IsMainThread()) {
        return -1;
    }
    LOCK_LOADER();
    if (Loader.queueLength > 0) {
        const int start = Now();
        bool first = true;
        while (Loader.queueLength > 0 && (first || ElapsedSince(start) <= kMainRequestBudgetMs)) {
            first = false;
            MainThreadRequest *call = Loader.queue[0];
            --Loader.queueLength;
            // Taking from the front keeps calls in arrival order.
            std::memmove(&Loader.queue[0], &Loader.queue[1], sizeof(Loader.queue[0]) * Loader.queueLength);
            // The call runs without the lock, so that it may use the loader itself.
            UnlockLoader();
            int result = call->function(call);
            LOCK_LOADER();
            call->result = result;
            Loader.workers[call->threadIndex].mainCallPending = 0;
            WakeWorkers(0, true);
        }
    }
    if (Loader.requestCount > 0) {
        // Tops up running workers toward runningLimit - 1 (at least 1), but never beyond the
        // request count. A limit of 4 with 2 requests and 1 running gives one wake.
        int wanted = Loader.runningLimit == 1 ? 1 : Loader.runningLimit - 1;
        if (Loader.requestCount < wanted) {
            wanted = Loader.requestCount;
        }
        for (int times = wanted - Loader.runningCount; times > 0; --times) {
            WakeWorkers(0, true);
        }
    }
    UnlockLoader();
    return 0;
}

int WakeAsyncLoadWorker(int extra) {
    if (!Loader.initialised) {
        return -1;
    }
    LOCK_LOADER();
    // extra raises the running limit for this one wake only.
    WakeWorkers(extra, true);
    UnlockLoader();
    return 0;
}
