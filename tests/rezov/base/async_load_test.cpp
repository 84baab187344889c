/*
 * Exercises the background loader: packing request parameters into a byte block, starting and
 * stopping worker threads, the order workers take requests in, calls a worker hands to the main
 * thread, and waiting on or deleting requests. It also covers a deferred start that makes the
 * threads with the first request. Request bodies report into the global Log, which the fixture
 * resets before InitAsyncLoad. TearDown opens the gate, stops the threads, ends the loader and
 * clears the pump hook so the next test starts clean. Tests that wait on workers poll through
 * PumpUntil, which also serves the main-thread queue that worker calls wait on.
 */
#include "rezov/base/async_load.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rezov/base/handle.h"
#include "rezov/base/thread.h"
#include "support/log_capture.h"

namespace {

// Polls, serving the loader's main-thread queue, until the condition holds; false after about five seconds.
template <typename Condition> bool PumpUntil(Condition condition) {
    // 5000 passes with a 1 ms sleep give the limit of about five seconds, and the final check
    // catches a condition met during the last sleep.
    for (int i = 0; i < 5000; ++i) {
        if (condition()) {
            return true;
        }
        // Serving queued main-thread calls on each pass is what lets a body that asked for one
        // finish while the test waits.
        ProcessAsyncLoadMainRequests();
        SleepMs(1);
    }
    return condition();
}

// What request bodies report back.
struct BodyLog {
    // runs counts finished bodies, and lastThread is the id of the thread that last ran a
    // recording or slow body. gateOpen holds GatedBody and gatedRunning signals it has started.
    // order is a ring of the last eight tags in the order RecordingBody saw them, indexed by
    // orderCount.
    std::atomic<int> runs{0};
    std::atomic<int> lastThread{0};
    std::atomic<bool> gateOpen{true};
    std::atomic<bool> gatedRunning{false};
    std::atomic<int> order[8] = {};
    std::atomic<int> orderCount{0};
};
BodyLog Log;

// Measures the block by packing into a null pointer, which only advances size, then allocates that
// size and packs the tag for real. Both passes must take the same bytes, or the tag would run past
// the allocation.
AsyncLoadRequest *MakeRequest(AsyncLoadBody body, int tag) {
    int size = 0;
    PackAsyncInt(nullptr, &size, tag);
    AsyncLoadRequest *request = AllocAsyncLoadRequest(size);
    request->body = body;
    int position = 0;
    PackAsyncInt(request->parameters, &position, tag);
    return request;
}

// Reads the tag back from the start of the parameter block, the only item MakeRequest packs.
int TagOf(AsyncLoadRequest *request) {
    int position = 0;
    return UnpackAsyncInt(request->parameters, &position);
}

void RecordingBody(AsyncLoadRequest *request) {
    Log.lastThread = CurrentThreadId();
    // The & 7 keeps the index inside the eight-entry ring even when more bodies run, as in the
    // twenty-request test.
    Log.order[Log.orderCount++ & 7] = TagOf(request);
    ++Log.runs;
}

// Holds its worker until the gate opens.
void GatedBody(AsyncLoadRequest *) {
    Log.gatedRunning = true;
    // Spins until the test opens the gate, keeping one worker busy so later requests stay
    // unstarted.
    while (!Log.gateOpen) {
        SleepMs(1);
    }
    ++Log.runs;
}

void SlowBody(AsyncLoadRequest *) {
    // Records its thread only after a 30 ms sleep, so the id read after a wait shows which thread
    // ran the whole body.
    SleepMs(30);
    Log.lastThread = CurrentThreadId();
    ++Log.runs;
}

struct MainCall {
    // base comes first so a MainThreadRequest pointer to it can be cast back to the whole
    // MainCall, as TimesTwoOnMain does.
    MainThreadRequest base;
    int argument;
    int calledOn;
};

int TimesTwoOnMain(MainThreadRequest *request) {
    // Records the thread it runs on and returns twice the argument, so the 21 sent by
    // BodyAskingMainThread comes back as 42.
    auto *call = reinterpret_cast<MainCall *>(request);
    call->calledOn = CurrentThreadId();
    return call->argument * 2;
}

std::atomic<int> mainCallResult{0};
std::atomic<int> mainCallThread{0};

void BodyAskingMainThread(AsyncLoadRequest *) {
    // The call lives on the worker's stack and calledOn is read right after RequestMainThreadCall
    // returns. The test therefore expects that call to return only after the main thread has run
    // TimesTwoOnMain.
    MainCall call{{TimesTwoOnMain, 0, 0}, 21, 0};
    mainCallResult = RequestMainThreadCall(&call.base);
    mainCallThread = call.calledOn;
    ++Log.runs;
}

std::atomic<int> pumpPasses{0};
// Installed as the message pump hook, it counts how often the loader pumps while a wait is in
// progress.
int32_t CountingPump() {
    ++pumpPasses;
    return 0;
}

class AsyncLoadTest : public testing::Test {
protected:
    void SetUp() override {
        // Log is global and outlives each test, so the fields the tests read are reset before the
        // loader is initialised with this thread as its main thread.
        Log.runs = 0;
        Log.lastThread = 0;
        Log.gateOpen = true;
        Log.gatedRunning = false;
        Log.orderCount = 0;
        ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    }
    void TearDown() override {
        // The gate opens before the stop so a worker held in GatedBody can leave; the hook is
        // cleared so no later test pumps into CountingPump.
        Log.gateOpen = true;
        StopAsyncLoadThreads();
        TermAsyncLoad();
        SetMessagePumpHook(nullptr);
    }
};

TEST(AsyncLoadPacking, WritesLittleEndianItemsWithoutAlignmentAndReadsThemBack) {
    const uint8_t bytes[3] = {0xAA, 0xBB, 0xCC};
    // The same lambda runs twice, first into a null block to measure and then into the real block,
    // so both passes take the same items in the same order.
    auto pack = [&](void *block, int *position) {
        PackAsyncInt(block, position, -2);
        PackAsyncBytes(block, position, bytes, 3);
        PackAsyncInt64(block, position, 0x0102030405060708LL);
        PackAsyncWideString(block, position, u"ab");
        PackAsyncWideString(block, position, nullptr);
    };
    int size = 0;
    pack(nullptr, &size);
    // The int takes 4 bytes and the three bytes take 3 plus a 2-byte length. The int64 takes 8,
    // u"ab" takes three units with its terminator (6 bytes) plus a length, and the null string
    // only its length: 27 bytes in all.
    EXPECT_EQ(size, 4 + (2 + 3) + 8 + (2 + 6) + 2);

    std::vector<uint8_t> block(static_cast<size_t>(size));
    int position = 0;
    pack(block.data(), &position);
    EXPECT_EQ(position, size);
    // Each length field counts itself: 5 for three bytes, 8 for six bytes of text, and 2 for the
    // null string, which has no text after it. -2 is stored little-endian as FE FF FF FF, and the
    // int64 starts at offset 9 with no padding.
    const std::vector<uint8_t> expected = {0xFE, 0xFF, 0xFF, 0xFF, 5, 0,   0xAA, 0xBB, 0xCC, 8, 7, 6, 5, 4,
                                           3,    2,    1,    8,    0, 'a', 0,    'b',  0,    0, 0, 2, 0};
    EXPECT_EQ(block, expected);

    position = 0;
    EXPECT_EQ(UnpackAsyncInt(block.data(), &position), -2);
    int length = 0;
    const void *data = UnpackAsyncBytes(block.data(), &position, &length);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(data, bytes, 3), 0);
    EXPECT_EQ(UnpackAsyncInt64(block.data(), &position), 0x0102030405060708LL);
    const char16_t *text = UnpackAsyncWideString(block.data(), &position);
    // The text starts at offset 19, an odd address inside the block, so it is copied out with
    // memcpy rather than read in place as char16_t.
    char16_t copy[3];
    std::memcpy(copy, text, sizeof copy);
    EXPECT_EQ(std::u16string(copy), u"ab");
    EXPECT_EQ(UnpackAsyncWideString(block.data(), &position), nullptr);
    EXPECT_EQ(position, size);
}

TEST(AsyncLoadPacking, RefusesBlocksTooLongForTheirLengthField) {
    std::vector<uint8_t> big(70000);
    int position = 0;
    // 65534 bytes plus the 2-byte length field would take 65536, beyond a 16-bit length, so the
    // call returns -1 and leaves position alone; 65533 bytes take exactly 65535.
    EXPECT_EQ(PackAsyncBytes(nullptr, &position, big.data(), 65534), -1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(PackAsyncBytes(nullptr, &position, big.data(), 65533), 65535);
}

TEST_F(AsyncLoadTest, RunningLimitFollowsProcessorsAndSetLimit) {
    // The limit is one less than the start argument, so 8 gives 7. A set limit is held between 1
    // and 32, so 100 gives 32 and 0 gives 1.
    ASSERT_EQ(StartAsyncLoadThreads(8), 0);
    EXPECT_EQ(GetAsyncLoadThreadLimit(), 7);
    SetAsyncLoadThreadLimit(100);
    EXPECT_EQ(GetAsyncLoadThreadLimit(), 32);
    SetAsyncLoadThreadLimit(0);
    EXPECT_EQ(GetAsyncLoadThreadLimit(), 1);
    StopAsyncLoadThreads();
    TermAsyncLoad();

    // Re-initialised for a second start, where an argument of 1 still gives a limit of 1, not 0.
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    ASSERT_EQ(StartAsyncLoadThreads(1), 0);
    EXPECT_EQ(GetAsyncLoadThreadLimit(), 1);
}

TEST_F(AsyncLoadTest, WorkersRunRequestsOffTheMainThread) {
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    // Twenty requests over four workers; the pump waits until every one has been taken and
    // removed.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(AddAsyncLoadRequest(MakeRequest(RecordingBody, i)), 0);
    }
    ASSERT_TRUE(PumpUntil([] { return GetAsyncLoadRequestCount() == 0; }));
    EXPECT_EQ(Log.runs, 20);
    EXPECT_NE(Log.lastThread, 0);
    // lastThread must be set and differ from the test thread, so no body ran on the main thread.
    EXPECT_NE(Log.lastThread, CurrentThreadId());
}

size_t ThreadCount() {
    size_t count = 0;
    // Counts this process's threads by listing /proc/self/task, which has one entry per thread on
    // Linux.
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// A start put off until the first request makes no thread before it, so a
// run that never loads in the background never makes them; the first
// request makes all of them and runs as it would have. A stop before any
// request makes none.
TEST_F(AsyncLoadTest, AStartOnFirstRequestMakesTheThreadsWithTheFirstRequest) {
    // Loader threads of earlier tests are detached and may still be leaving.
    size_t before = ThreadCount();
    // Takes the baseline only once the count has held for 100 consecutive 1 ms polls, giving up
    // after 5000.
    for (int steady = 0, polls = 0; steady < 100 && polls < 5000; ++polls) {
        SleepMs(1);
        const size_t now = ThreadCount();
        steady = now == before ? steady + 1 : 0;
        before = now;
    }
    ASSERT_EQ(StartAsyncLoadThreadsOnFirstRequest(4), 0);
    // After a deferred start of 4 the limit already reads 3, yet no thread exists before a request
    // arrives.
    EXPECT_EQ(GetAsyncLoadThreadLimit(), 3);
    EXPECT_EQ(ThreadCount(), before);
    ASSERT_EQ(AddAsyncLoadRequest(MakeRequest(RecordingBody, 1)), 0);
    // The first request makes all kAsyncLoadThreadCount threads at once, not only the limit of 3,
    // and the second makes none.
    EXPECT_EQ(ThreadCount(), before + kAsyncLoadThreadCount);
    ASSERT_EQ(AddAsyncLoadRequest(MakeRequest(RecordingBody, 2)), 0);
    EXPECT_EQ(ThreadCount(), before + kAsyncLoadThreadCount);
    ASSERT_TRUE(PumpUntil([] { return GetAsyncLoadRequestCount() == 0; }));
    EXPECT_EQ(Log.runs, 2);
    EXPECT_NE(Log.lastThread, CurrentThreadId());
    EXPECT_EQ(StopAsyncLoadThreads(), 0);
    // After the stop the count must fall back to the baseline, so every thread made by the
    // deferred start has left.
    ASSERT_TRUE(PumpUntil([&] { return ThreadCount() == before; }));

    ASSERT_EQ(StartAsyncLoadThreadsOnFirstRequest(4), 0);
    EXPECT_EQ(StopAsyncLoadThreads(), 0);
    // The request after the stop finds no start waiting: no thread is made.
    AsyncLoadRequest *request = MakeRequest(RecordingBody, 3);
    ASSERT_EQ(AddAsyncLoadRequest(request), 0);
    EXPECT_EQ(ThreadCount(), before);
    // No worker will take this request, so it is removed by hand. The flag-1 form refuses a
    // started request, and it returns 0 here because this one never started.
    EXPECT_EQ(DeleteAsyncLoadRequest(request->slot, 1), 0);
}

// Requests that wait already make the threads at once.
TEST_F(AsyncLoadTest, AStartOnFirstRequestStartsAtOnceWhenRequestsWait) {
    // The request is queued before the deferred start is asked for, so the threads are made at
    // once rather than with a later request.
    ASSERT_EQ(AddAsyncLoadRequest(MakeRequest(RecordingBody, 1)), 0);
    ASSERT_EQ(StartAsyncLoadThreadsOnFirstRequest(2), 0);
    ASSERT_TRUE(PumpUntil([] { return GetAsyncLoadRequestCount() == 0; }));
    EXPECT_EQ(Log.runs, 1);
    EXPECT_NE(Log.lastThread, CurrentThreadId());
}

TEST_F(AsyncLoadTest, WorkerTakesOldestRequestAndHigherSlotAmongEqualStamps) {
    // Entered before the threads exist, so that nothing runs until the stamps are set.
    AsyncLoadRequest *requests[3];
    for (int i = 0; i < 3; ++i) {
        requests[i] = MakeRequest(RecordingBody, i);
        ASSERT_EQ(AddAsyncLoadRequest(requests[i]), 0);
    }
    // The stamps are set after entry: request 0 is the newest at 100, and requests 1 and 2 tie at
    // 50.
    requests[0]->timeStamp = 100;
    requests[1]->timeStamp = 50;
    requests[2]->timeStamp = 50;
    // The limit is set before the start so only one worker runs at a time and the order is fully
    // determined.
    SetAsyncLoadThreadLimit(1);
    ASSERT_EQ(StartAsyncLoadThreads(8), 0);
    ASSERT_TRUE(PumpUntil([] { return GetAsyncLoadRequestCount() == 0; }));
    ASSERT_EQ(Log.orderCount, 3);
    // Expected order 2, 1, 0: the lower stamp wins, and of the tied pair the higher slot, request
    // 2, goes first.
    EXPECT_EQ(Log.order[0], 2);
    EXPECT_EQ(Log.order[1], 1);
    EXPECT_EQ(Log.order[2], 0);
}

TEST_F(AsyncLoadTest, BodyHandsWorkBackToTheMainThread) {
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    ASSERT_EQ(AddAsyncLoadRequest(MakeRequest(BodyAskingMainThread, 0)), 0);
    // Waits on runs rather than on the request count, because the body finishes only after
    // PumpUntil has served its main-thread call.
    ASSERT_TRUE(PumpUntil([] { return Log.runs.load() == 1; }));
    EXPECT_EQ(mainCallResult, 42);
    EXPECT_EQ(mainCallThread, CurrentThreadId());
    ASSERT_TRUE(PumpUntil([] { return GetAsyncLoadRequestCount() == 0; }));
}

TEST(AsyncLoadLog, InitialisesOnceWithItsLogLine) {
    LogCapture log;
    ASSERT_EQ(InitAsyncLoad(CurrentThreadId()), 0);
    // A second init and a second term both fail with -1. The captured text holds only the success
    // line from the first init, so neither failure logged anything.
    EXPECT_EQ(InitAsyncLoad(CurrentThreadId()), -1);
    EXPECT_EQ(TermAsyncLoad(), 0);
    EXPECT_EQ(TermAsyncLoad(), -1);
    EXPECT_EQ(log.Text(), "非同期読み込み処理の初期化...成功\n");
}

TEST_F(AsyncLoadTest, MainThreadCallFromAnotherThreadIsRefused) {
    LogCapture log;
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    int result = 0;
    // A thread that is not a loader worker asks for a main-thread call.
    std::thread outsider([&] {
        MainCall call{{TimesTwoOnMain, 0, 0}, 1, 0};
        result = RequestMainThreadCall(&call.base);
    });
    outsider.join();
    // It is refused with -1, and an error line is logged.
    EXPECT_EQ(result, -1);
    EXPECT_NE(log.Text().find("非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"),
              std::string::npos);
    // Nothing was queued: a pass runs no call.
    EXPECT_EQ(ProcessAsyncLoadMainRequests(), 0);
}

TEST_F(AsyncLoadTest, WaitRunsAnUnstartedRequestOnTheUrgentThreadWhilePumping) {
    ASSERT_EQ(StartAsyncLoadThreads(2), 0); // limit 1
    Log.gateOpen = false;
    // The gate is closed first so the gated body holds the one worker allowed to run.
    ASSERT_EQ(AddAsyncLoadRequest(MakeRequest(GatedBody, 0)), 0);
    // The only worker allowed to run is held inside the gated body.
    ASSERT_TRUE(PumpUntil([] { return Log.gatedRunning.load(); }));
    // This request stays unstarted because the only allowed worker is busy.
    AsyncLoadRequest *waiting = MakeRequest(SlowBody, 1);
    ASSERT_EQ(AddAsyncLoadRequest(waiting), 0);
    const int slot = waiting->slot;
    EXPECT_EQ(waiting->started, 0);

    pumpPasses = 0;
    SetMessagePumpHook(CountingPump);
    // The wait runs the unstarted slow body on a thread other than the main one, calling the pump
    // hook meanwhile, and returns 0 once the body has finished.
    EXPECT_EQ(WaitAsyncLoadRequest(slot), 0);
    EXPECT_EQ(Log.runs, 1); // the slow body, not the gated one
    EXPECT_NE(Log.lastThread, CurrentThreadId());
    EXPECT_GT(pumpPasses, 0);
    EXPECT_EQ(WaitAsyncLoadRequest(slot), -1); // gone

    Log.gateOpen = true;
    ASSERT_TRUE(PumpUntil([] { return GetAsyncLoadRequestCount() == 0; }));
    // With the gate open the gated body finishes too, bringing runs to 2.
    EXPECT_EQ(Log.runs, 2);
}

TEST_F(AsyncLoadTest, WaitIsForTheMainThreadOnly) {
    int result = 0;
    // Waiting from any thread but the main one is refused with -1.
    std::thread other([&] { result = WaitAsyncLoadRequest(0); });
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(WaitAsyncLoadRequest(0), -1); // empty slot
}

TEST_F(AsyncLoadTest, DeletingAHandleRemovesItsUnstartedRequestWithoutRunningIt) {
    constexpr int kType = 21; // a type no component uses
    ASSERT_EQ(InitHandleType(kType, sizeof(HandleHeader), 16, nullptr, nullptr, nullptr, u"Test"), 0);
    ASSERT_EQ(StartAsyncLoadThreads(2), 0); // limit 1
    Log.gateOpen = false;
    ASSERT_EQ(AddAsyncLoadRequest(MakeRequest(GatedBody, 0)), 0);
    // The only worker allowed to run is held inside the gated body.
    ASSERT_TRUE(PumpUntil([] { return Log.gatedRunning.load(); }));

    // Binding the handle to the request's slot makes deleting the handle drop the request while it
    // is still unstarted.
    DxHandleValue handle = AddHandle(kType, 0, -1);
    AsyncLoadRequest *request = MakeRequest(RecordingBody, 7);
    ASSERT_EQ(AddAsyncLoadRequest(request), 0);
    ASSERT_EQ(BeginHandleAsyncLoad(handle, request->slot), 0);
    EXPECT_EQ(GetAsyncLoadRequestCount(), 2);

    // The delete also removes the waiting request: the count falls from 2 to 1 and the handle has
    // no data.
    EXPECT_EQ(DeleteHandle(handle, 0, 0), 0);
    EXPECT_EQ(GetHandleData(handle), nullptr);
    EXPECT_EQ(GetAsyncLoadRequestCount(), 1);

    Log.gateOpen = true;
    ASSERT_TRUE(PumpUntil([] { return GetAsyncLoadRequestCount() == 0; }));
    EXPECT_EQ(Log.runs, 1); // only the gated body ran
    // orderCount 0 shows RecordingBody with tag 7 never ran.
    EXPECT_EQ(Log.orderCount, 0);
    TermHandleType(kType);
}

TEST_F(AsyncLoadTest, DeleteReportsEmptyAndStartedSlots) {
    // No worker threads are started here, so the request stays queued while its started flag is
    // set by hand.
    AsyncLoadRequest *request = MakeRequest(RecordingBody, 0);
    ASSERT_EQ(AddAsyncLoadRequest(request), 0);
    const int slot = request->slot;
    request->started = 1;
    // Flag 1 refuses a started request with -2.
    EXPECT_EQ(DeleteAsyncLoadRequest(slot, 1), -2);
    int completed = 0;
    request->completionFlag = &completed;
    // Flag 0 removes it anyway and sets its completion flag to 1; a third delete finds the slot
    // empty and returns -1.
    EXPECT_EQ(DeleteAsyncLoadRequest(slot, 0), 0);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(DeleteAsyncLoadRequest(slot, 0), -1);
    EXPECT_EQ(GetAsyncLoadRequestCount(), 0);
}

TEST_F(AsyncLoadTest, StopEndsEveryLoaderThread) {
    auto taskCount = [] {
        int count = 0;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
            (void)entry;
            ++count;
        }
        return count;
    };
    // Loader threads of earlier tests are detached and may still be leaving:
    // count from a steady number of threads.
    int before = taskCount();
    for (int steady = 0, polls = 0; steady < 100 && polls < 5000; ++polls) {
        SleepMs(1);
        const int now = taskCount();
        steady = now == before ? steady + 1 : 0;
        before = now;
    }
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    // Every one of the kAsyncLoadThreadCount threads appears after the start, not only the limit.
    EXPECT_TRUE(PumpUntil([&] { return taskCount() == before + kAsyncLoadThreadCount; }));
    EXPECT_EQ(StopAsyncLoadThreads(), 0);
    // The threads are detached: give the last ones a moment to leave.
    ASSERT_TRUE(PumpUntil([&] { return taskCount() == before; }));
}

} // namespace
