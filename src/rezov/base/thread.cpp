// Threads over pthreads. Suspension is a per-thread binary semaphore (a flag
// under a mutex and a condition variable) that only the thread itself waits
// on; a resume that finds the thread running does nothing and reports false.
#include "rezov/base/thread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "rezov/base/clock.h"

// Shared by the thread and the record that started it; freed by whichever
// lets go last.
struct ThreadControl {
    std::mutex mutex;
    std::condition_variable wake;
    bool suspended = false;
    bool started = false; // the thread has stored its id
    int threadId = 0;
    ThreadRecord *record = nullptr;
    std::atomic<int> references{1};
};

namespace {

thread_local ThreadControl *currentControl = nullptr;
std::atomic<MessagePumpFunction> messagePump{nullptr};

void ReleaseControl(ThreadControl *control) {
    if (control->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete control;
    }
}

// Threads not started by StartThread get a control of their own on first
// suspension; it lives as long as the thread.
struct OwnControl {
    ThreadControl *control = nullptr;
    ~OwnControl() {
        if (control != nullptr) {
            ReleaseControl(control);
        }
    }
};
thread_local OwnControl ownControl;

ThreadControl *CurrentControl() {
    if (currentControl == nullptr) {
        ownControl.control = new ThreadControl;
        currentControl = ownControl.control;
    }
    return currentControl;
}

void *ThreadEntry(void *argument) {
    auto *control = static_cast<ThreadControl *>(argument);
    currentControl = control;
    ThreadTrampoline(control->record);
    currentControl = nullptr;
    ReleaseControl(control);
    return nullptr;
}

// Relative priority as Windows counts it (-2 .. 2) to a nice value above the
// process's own.
int NiceForLevel(int level) {
    static const int kPriority[] = {-2, -1, 0, 2};
    errno = 0;
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (base == -1 && errno != 0) {
        base = 0;
    }
    return base - kPriority[level] * 5;
}

} // namespace

int CurrentThreadId() {
    static thread_local int id = 0;
    if (id == 0) {
        id = static_cast<int>(syscall(SYS_gettid));
    }
    return id;
}

void SleepMs(int milliseconds) {
    if (milliseconds < 0) {
        milliseconds = 0;
    }
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void SuspendCurrentThread() {
    ThreadControl *control = CurrentControl();
    std::unique_lock lock(control->mutex);
    control->suspended = true;
    control->wake.wait(lock, [control] { return !control->suspended; });
}

void ThreadTrampoline(ThreadRecord *record) {
    ThreadControl *control = CurrentControl();
    {
        // Publish the id and suspend in one step, so the starter sees the
        // thread suspended once StartThread returns.
        std::unique_lock lock(control->mutex);
        control->threadId = CurrentThreadId();
        control->started = true;
        control->suspended = true;
        control->wake.notify_all();
        control->wake.wait(lock, [control] { return !control->suspended; });
    }
    record->startFunction(record, record->data);
}

int StartThread(ThreadRecord *record, ThreadStartFunction function, void *data) {
    record->startFunction = function;
    record->data = data;
    record->handle = nullptr;
    record->threadId = 0;

    auto *control = new ThreadControl;
    control->record = record;
    control->references.store(2); // the record and the thread

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, ThreadEntry, control);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete control;
        return -1;
    }
    {
        std::unique_lock lock(control->mutex);
        control->wake.wait(lock, [control] { return control->started; });
        record->threadId = control->threadId;
    }
    record->handle = control;
    return 0;
}

bool ResumeThreadRecord(ThreadRecord *record) {
    ThreadControl *control = record->handle;
    if (control == nullptr) {
        return false;
    }
    std::lock_guard lock(control->mutex);
    if (!control->suspended) {
        return false;
    }
    control->suspended = false;
    control->wake.notify_all();
    return true;
}

void CloseThreadRecord(ThreadRecord *record) {
    if (record->handle != nullptr) {
        ReleaseControl(record->handle);
        record->handle = nullptr;
    }
}

bool IsThreadRecordValid(const ThreadRecord *record) {
    return record->handle != nullptr;
}

void SetThreadPriorityLevel(ThreadRecord *record, int level) {
    if (level < 0 || level > 3 || record->handle == nullptr) {
        return;
    }
    // Raising a thread above the process's priority needs privileges; the
    // request is then refused and the priority stays, as a failed call would.
    setpriority(PRIO_PROCESS, static_cast<id_t>(record->threadId), NiceForLevel(level));
}

void SetMessagePumpHook(MessagePumpFunction pump) {
    messagePump.store(pump);
}

int WaitMilliseconds(int milliseconds) {
    int64_t start = GetPerformanceCount();
    if (milliseconds > 4) {
        int64_t pumpEnd = start + MillisecondsToCount(milliseconds - 4);
        while (GetPerformanceCount() < pumpEnd) {
            MessagePumpFunction pump = messagePump.load();
            if (pump != nullptr && pump() != 0) {
                return 0;
            }
            SleepMs(1);
        }
    }
    int64_t end = start + MillisecondsToCount(milliseconds);
    while (GetPerformanceCount() < end) {
    }
    return 0;
}

int32_t RunMessagePumpOnce() {
    MessagePumpFunction pump = messagePump.load();
    return pump != nullptr ? pump() : 0;
}
