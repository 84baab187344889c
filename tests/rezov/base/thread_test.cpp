/*
 * Tests for thread records, traced critical sections and millisecond waits. StartThread creates
 * the thread suspended, and ResumeThreadRecord reports true only when it wakes a suspended thread.
 * Probe atomics carry results from the worker back to the test thread. The WaitTest fixture
 * installs FakePump as the message pump hook and, after each test, resets the pump, the
 * performance counter and the millisecond source.
 */
#include "rezov/base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "rezov/base/clock.h"
#include "rezov/base/critical_section.h"

namespace {

// Polls until the condition holds; false after about five seconds.
template <typename Condition> bool WaitFor(Condition condition) {
    // 5000 polls with a 1 ms sleep give about five seconds, and one last check runs after the
    // loop.
    for (int i = 0; i < 5000; ++i) {
        if (condition()) {
            return true;
        }
        SleepMs(1);
    }
    return condition();
}

// Every field is atomic because the worker writes it while the test thread reads it.
struct Probe {
    std::atomic<int> calls{0};
    std::atomic<ThreadRecord *> record{nullptr};
    std::atomic<int> threadId{0};
    std::atomic<bool> running{false};
    std::atomic<bool> mayContinue{false};
    std::atomic<bool> finished{false};
};

void RecordCall(ThreadRecord *record, void *data) {
    auto *probe = static_cast<Probe *>(data);
    probe->record = record;
    probe->threadId = CurrentThreadId();
    probe->calls += 1;
    probe->finished = true;
}

TEST(Thread, StartsSuspendedAndRunsItsFunctionOnceResumed) {
    Probe probe;
    ThreadRecord record;
    ASSERT_EQ(StartThread(&record, RecordCall, &probe), 0);
    EXPECT_TRUE(IsThreadRecordValid(&record));
    EXPECT_NE(record.threadId, 0);
    EXPECT_NE(record.threadId, CurrentThreadId());
    SleepMs(20);
    // The thread starts suspended, so 20 ms later its function has still not run.
    EXPECT_EQ(probe.calls, 0);

    EXPECT_TRUE(ResumeThreadRecord(&record));
    ASSERT_TRUE(WaitFor([&] { return probe.finished.load(); }));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.record, &record);
    EXPECT_EQ(probe.threadId, record.threadId);
    // After the function has returned there is nothing to wake, so resume reports false. After
    // CloseThreadRecord the record is invalid and resume still fails.
    EXPECT_FALSE(ResumeThreadRecord(&record));

    CloseThreadRecord(&record);
    EXPECT_FALSE(IsThreadRecordValid(&record));
    EXPECT_FALSE(ResumeThreadRecord(&record));
}

void SuspendWhenAllowed(ThreadRecord *, void *data) {
    auto *probe = static_cast<Probe *>(data);
    probe->running = true;
    while (!probe->mayContinue) {
        SleepMs(1);
    }
    // Parking here gives the test's second resume a suspended thread to wake.
    SuspendCurrentThread();
    probe->finished = true;
}

TEST(Thread, ResumeOfARunningThreadReportsFalseUntilItSuspends) {
    Probe probe;
    ThreadRecord record;
    ASSERT_EQ(StartThread(&record, SuspendWhenAllowed, &probe), 0);
    ASSERT_TRUE(ResumeThreadRecord(&record));
    ASSERT_TRUE(WaitFor([&] { return probe.running.load(); }));
    EXPECT_FALSE(ResumeThreadRecord(&record));
    EXPECT_FALSE(probe.finished);

    probe.mayContinue = true;
    // Callers that need the thread running retry until the resume succeeds.
    ASSERT_TRUE(WaitFor([&] { return ResumeThreadRecord(&record); }));
    ASSERT_TRUE(WaitFor([&] { return probe.finished.load(); }));
    CloseThreadRecord(&record);
}

// getpriority with a thread id reads that thread's nice value.
int NiceOf(int threadId) {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
}

TEST(Thread, PriorityLevelsLowerTheThreadAndUnknownLevelsDoNothing) {
    Probe probe;
    ThreadRecord record;
    ASSERT_EQ(StartThread(&record, RecordCall, &probe), 0);
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // Nice values stop at 19, so the expected values are capped there.
    auto clamp = [](int nice) { return nice > 19 ? 19 : nice; };

    // Level 1 gives base + 5 and level 0 gives base + 10. Levels 4 and -1 are unknown, so the nice
    // value from the last known level stays.
    SetThreadPriorityLevel(&record, 1);
    EXPECT_EQ(NiceOf(record.threadId), clamp(base + 5));
    SetThreadPriorityLevel(&record, 4);
    EXPECT_EQ(NiceOf(record.threadId), clamp(base + 5));
    SetThreadPriorityLevel(&record, -1);
    EXPECT_EQ(NiceOf(record.threadId), clamp(base + 5));
    SetThreadPriorityLevel(&record, 0);
    EXPECT_EQ(NiceOf(record.threadId), clamp(base + 10));

    ResumeThreadRecord(&record);
    ASSERT_TRUE(WaitFor([&] { return probe.finished.load(); }));
    CloseThreadRecord(&record);
}

TEST(CriticalSection, RecordsTheLastLockerAndCutsLongFileNames) {
    TracedCriticalSection section;
    InitCriticalSection(&section);
    std::string longName(600, 'x');
    for (size_t i = 0; i < longName.size(); ++i) {
        longName[i] = static_cast<char>('a' + i % 26);
    }
    LockCriticalSection(&section, longName.c_str(), 77);
    // The file name is cut to its first 511 characters.
    EXPECT_EQ(std::string(section.fileName), longName.substr(0, 511));
    EXPECT_EQ(section.line, 77);
    EXPECT_EQ(section.threadId, CurrentThreadId());

    // Re-entrant for the owner; the record stays after leaving.
    LockCriticalSection(&section, "inner.cpp", 5);
    UnlockCriticalSection(&section);
    UnlockCriticalSection(&section);
    EXPECT_STREQ(section.fileName, "inner.cpp");
    EXPECT_EQ(section.line, 5);

    int otherId = 0;
    std::thread other([&] {
        LockCriticalSection(&section, "other.cpp", 9);
        otherId = CurrentThreadId();
        UnlockCriticalSection(&section);
    });
    other.join();
    EXPECT_STREQ(section.fileName, "other.cpp");
    EXPECT_EQ(section.threadId, otherId);
    EXPECT_NE(otherId, CurrentThreadId());
    DeleteCriticalSectionRecord(&section);
}

TEST(CriticalSection, ExcludesOtherThreads) {
    TracedCriticalSection section;
    InitCriticalSection(&section);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 100000; ++i) {
            CRITICALSECTION_LOCK(&section);
            // The read and the write are separate steps, so without exclusion increments would be
            // lost and the total would fall below 200000.
            long value = counter;
            counter = value + 1;
            UnlockCriticalSection(&section);
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(counter, 200000);
}

// The owner holds two nested locks. After the first unlock the record still names inner.cpp, which
// shows that the waiter has not entered.
TEST(CriticalSection, SleepingWaiterEntersOnlyAfterTheOwnersLastUnlock) {
    TracedCriticalSection section;
    InitCriticalSection(&section);
    LockCriticalSection(&section, "outer.cpp", 1);
    LockCriticalSection(&section, "inner.cpp", 2);
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        LockCriticalSection(&section, "waiter.cpp", 3);
        entered = true;
        UnlockCriticalSection(&section);
    });
    // Give the waiter time to block on the section.
    SleepMs(20);
    EXPECT_FALSE(entered);
    UnlockCriticalSection(&section);
    SleepMs(20);
    EXPECT_FALSE(entered);
    EXPECT_STREQ(section.fileName, "inner.cpp");
    UnlockCriticalSection(&section);
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_STREQ(section.fileName, "waiter.cpp");
    EXPECT_EQ(section.line, 3);
}

std::atomic<int> pumpCalls{0};
std::atomic<int> pumpAnswer{0};
// The pump returns pumpAnswer. A value of -1 makes WaitMilliseconds end at once.
int32_t FakePump() {
    pumpCalls += 1;
    return pumpAnswer;
}

class WaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        pumpCalls = 0;
        pumpAnswer = 0;
        SetMessagePumpHook(FakePump);
    }
    void TearDown() override {
        SetMessagePumpHook(nullptr);
        SetPerformanceCounter(0, 0);
        SetMillisecondTimerSource(nullptr);
    }
};

TEST_F(WaitTest, ShortWaitsNeverPump) {
    // Waits of 4 ms or less are slept through without calling the pump.
    for (int milliseconds : {0, 1, 3, 4}) {
        WaitMilliseconds(milliseconds);
    }
    EXPECT_EQ(pumpCalls, 0);
}

TEST_F(WaitTest, LongerWaitsLastTheirTimeOnBothSources) {
    for (int useCounter : {0, 1}) {
        SCOPED_TRACE(useCounter);
        // Pass 0 uses the other timer source, and pass 1 uses the performance counter at its real
        // frequency. Elapsed time is measured in counter ticks either way.
        SetPerformanceCounter(useCounter, ReadCounterFrequency());
        int64_t start = GetPerformanceCount();
        EXPECT_EQ(WaitMilliseconds(30), 0);
        int64_t elapsed = GetPerformanceCount() - start;
        EXPECT_GE(elapsed, MillisecondsToCount(30));
    }
}

// A millisecond clock that moves on by one at every read, so the count of
// pump passes does not depend on how the scheduler treats the test.
std::atomic<int64_t> steppedMs{5000};
// Returns the current value and then steps it, so the next read is one millisecond later.
int64_t SteppedClock() {
    return steppedMs++;
}

TEST_F(WaitTest, LongerWaitsPumpUntilFourMillisecondsBeforeTheEnd) {
    SetPerformanceCounter(0, 0);
    SetMillisecondTimerSource(SteppedClock);
    EXPECT_EQ(WaitMilliseconds(30), 0);
    // Start read at 0; checks at 1 to 25 pump, the check at 26 ends the pumping.
    EXPECT_EQ(pumpCalls, 25);
}

TEST_F(WaitTest, EndingPumpStopsTheWaitAtOnce) {
    pumpAnswer = -1;
    // The pump asks to end on its first call, so a 2000 ms wait returns 0 after that one call.
    EXPECT_EQ(WaitMilliseconds(2000), 0);
    EXPECT_EQ(pumpCalls, 1);
}

TEST_F(WaitTest, WithoutAPumpTheWaitOnlySleeps) {
    // With no pump hook, the wait must still sleep its whole 12 ms.
    SetMessagePumpHook(nullptr);
    int64_t start = GetPerformanceCount();
    WaitMilliseconds(12);
    EXPECT_GE(GetPerformanceCount() - start, MillisecondsToCount(12));
    EXPECT_EQ(pumpCalls, 0);
}

} // namespace
