// The layer's threads and waits. Every layer thread starts suspended on
// itself, so that its owner decides when it first runs; a thread only ever
// suspends itself, and another thread resumes it.
#pragma once

#include <cstdint>

struct ThreadRecord;
struct ThreadControl;

using ThreadStartFunction = void (*)(ThreadRecord *record, void *data);

struct ThreadRecord {
    ThreadStartFunction startFunction = nullptr;
    void *data = nullptr;
    ThreadControl *handle = nullptr; // null when no thread is held
    int threadId = 0;
};

// Stores function and data and starts a thread that suspends itself before
// calling function(record, data). The record must outlive the thread. 0 or -1.
int StartThread(ThreadRecord *record, ThreadStartFunction function, void *data);
// Start routine of every layer thread: suspends, then runs the record's function.
void ThreadTrampoline(ThreadRecord *record);
// True when the thread was suspended and now runs; false when it was not
// suspended (yet), in which case nothing happens.
bool ResumeThreadRecord(ThreadRecord *record);
void SuspendCurrentThread();
// Drops the record's hold on the thread; the thread itself runs on.
void CloseThreadRecord(ThreadRecord *record);
bool IsThreadRecordValid(const ThreadRecord *record);
// 0 lowest, 1 below normal, 2 normal, 3 highest; other levels do nothing.
void SetThreadPriorityLevel(ThreadRecord *record, int level);
int CurrentThreadId();
void SleepMs(int milliseconds);

// Waits the given milliseconds on the performance count while running the
// message pump; the last 4 ms are spun without pumping or sleeping. Returns 0,
// early when the pump reports that the program is ending.
int WaitMilliseconds(int milliseconds);

// The message pump run by waits: returns 0 to go on, non-zero when the program
// is ending. The window layer installs it; without one, waits only sleep.
using MessagePumpFunction = int32_t (*)();
void SetMessagePumpHook(MessagePumpFunction pump);
// Runs the installed message pump once: its result, or 0 when none is installed.
int32_t RunMessagePumpOnce();
