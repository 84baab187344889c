/*
 * Checks the handle tables. A type is registered with InitHandleType, and AddHandle returns values
 * that pack the type, a check count and a slot. CheckHandle, GetHandleData and the other calls
 * reject any value whose check no longer matches its slot. Deletes can be queued and then run by
 * ProcessDeferredHandleDeletes, oldest first, which calls the type's end routine and sets lost
 * flags. Asynchronous loads are counted per handle, and CheckHandle waits on them, with loader
 * hooks choosing how to wait. The fixture records each type it registers and terminates it in
 * TearDown.
 */
#include "rezov/base/handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace {

// The header comes first, so a HandleHeader pointer for a block of this type converts to
// TestBlock. value is a payload that individual tests write and read back.
struct TestBlock {
    HandleHeader header;
    int value;
};

// Tests register types 21-31, which the layer leaves unused. Check counters
// survive TermHandleType, so a test that expects absolute check values uses a
// type of its own.
class HandleTest : public testing::Test {
protected:
    // The registered block size is sizeof(TestBlock). ASSERT_EQ returns only from this helper, and
    // the type is recorded for TearDown only after it registers successfully.
    void Register(int type, int maximum, HandleEndRoutine end = nullptr, const char16_t *name = u"Test") {
        ASSERT_EQ(InitHandleType(type, sizeof(TestBlock), maximum, nullptr, end, nullptr, name), 0);
        types_.push_back(type);
    }
    // Resets any hooks a test installed, then terminates every recorded type, which frees handles
    // that are still live and runs their end routines.
    void TearDown() override {
        SetHandleLoaderHooks(nullptr);
        for (int type : types_) {
            TermHandleType(type);
        }
    }
    // A stale handle gives a null result, which passes through the cast as null.
    static TestBlock *Block(DxHandleValue handle) { return reinterpret_cast<TestBlock *>(GetHandleData(handle)); }

    std::vector<int> types_;
    // Lost flags for the deferred-delete test. Zero means not lost, and a freed handle's flag is
    // set to -1.
    int lost_[3] = {};
};

// Registers the graph type with the table's own maximum and name. The first handle gets slot 0 and
// check 1, and the three accessors read those fields back out of the packed value.
TEST_F(HandleTest, FirstGraphHandleHasSlotZeroAndCheckOne) {
    const HandleTypeInfo *info = FindHandleTypeInfo(kHandleTypeGraph);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->maximum, 262144);
    Register(kHandleTypeGraph, info->maximum, nullptr, info->name);
    DxHandleValue handle = AddHandle(kHandleTypeGraph, 0, -1);
    EXPECT_EQ(handle, 0x04040000);
    EXPECT_EQ(HandleTypeOf(handle), kHandleTypeGraph);
    EXPECT_EQ(HandleCheckOf(handle), 1);
    EXPECT_EQ(HandleSlotOf(handle), 0);
    // The header records its own handle and the registered block size.
    HandleHeader *block = CheckHandle(kHandleTypeGraph, handle);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->handle, handle);
    EXPECT_EQ(block->blockSize, static_cast<int>(sizeof(TestBlock)));
}

// Key input, network and type 11 have no entry in the table. Without a registration, add,
// delete-all and term on such a type all return -1.
TEST_F(HandleTest, TypeTableListsMaximumsAndLeavesOutUnregisteredTypes) {
    struct Case {
        int type;
        int maximum;
    };
    const Case cases[] = {{kHandleTypeSoftImage, 8192},   {kHandleTypeMusic, 256},   {kHandleTypeMovie, 100},
                          {kHandleTypeFont, 256},         {kHandleTypeShader, 4096}, {kHandleTypeFile, 32768},
                          {kHandleTypeDuze2DModel, 32768}};
    for (const Case &c : cases) {
        const HandleTypeInfo *info = FindHandleTypeInfo(c.type);
        ASSERT_NE(info, nullptr) << c.type;
        EXPECT_EQ(info->maximum, c.maximum) << c.type;
    }
    EXPECT_EQ(FindHandleTypeInfo(kHandleTypeKeyInput), nullptr);
    EXPECT_EQ(FindHandleTypeInfo(kHandleTypeNetwork), nullptr);
    EXPECT_EQ(FindHandleTypeInfo(11), nullptr);
    EXPECT_EQ(AddHandle(kHandleTypeNetwork, 0, -1), -1);
    EXPECT_EQ(DeleteAllHandlesOfType(kHandleTypeNetwork, nullptr), -1);
    EXPECT_EQ(TermHandleType(kHandleTypeNetwork), -1);
}

TEST_F(HandleTest, CheckValuesRunOneTo254ThenZeroThenOne) {
    // The maximum is 16, but only slot 0 is used because each handle is deleted before the next
    // add. Checks run from 1 to 254, then 0, then 1 again, so a stale value can only match again
    // after 255 reuses of its slot.
    Register(31, 16);
    std::vector<int> checks;
    DxHandleValue previous = -1;
    for (int i = 0; i < 256; ++i) {
        DxHandleValue handle = AddHandle(31, 0, -1);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(HandleSlotOf(handle), 0);
        if (previous >= 0) {
            // previous has been deleted and its slot now carries a newer check, so the old value
            // must be rejected.
            EXPECT_EQ(GetHandleData(previous), nullptr) << "stale value of round " << i;
        }
        checks.push_back(HandleCheckOf(handle));
        ASSERT_EQ(DeleteHandle(handle, 0, 0), 0);
        previous = handle;
    }
    EXPECT_EQ(checks[0], 1);
    EXPECT_EQ(checks[253], 254);
    EXPECT_EQ(checks[254], 0);
    EXPECT_EQ(checks[255], 1);
}

// The stale and fresh values share a slot and differ only in the check, so every call must refuse
// the stale one and accept the fresh one.
TEST_F(HandleTest, StaleHandleFailsEveryCallWhileItsSuccessorPasses) {
    Register(22, 4);
    DxHandleValue stale = AddHandle(22, 0, -1);
    ASSERT_EQ(DeleteHandle(stale, 0, 0), 0);
    DxHandleValue fresh = AddHandle(22, 0, -1);
    ASSERT_EQ(HandleSlotOf(fresh), HandleSlotOf(stale));
    int lost = 0;
    EXPECT_EQ(GetHandleData(stale), nullptr);
    EXPECT_EQ(CheckHandle(22, stale), nullptr);
    EXPECT_EQ(DeleteHandle(stale, 0, 0), -1);
    EXPECT_EQ(DeleteHandle(stale, 1, 0), -1);
    EXPECT_EQ(IsHandleAsyncLoading(stale), -1);
    EXPECT_EQ(SetHandleLostFlag(stale, &lost), -1);
    EXPECT_EQ(ResizeHandleData(stale, 256), -1);
    EXPECT_EQ(BeginHandleAsyncLoad(stale, 3), -1);
    EXPECT_EQ(EndHandleAsyncLoad(stale), -1);
    EXPECT_NE(CheckHandle(22, fresh), nullptr);
    EXPECT_EQ(IsHandleAsyncLoading(fresh), 0);
}

TEST_F(HandleTest, ForeignValuesFailTheChecks) {
    // Type 24 is registered too, so the value with the wrong type names a real table.
    Register(23, 4);
    Register(24, 4);
    DxHandleValue handle = AddHandle(23, 0, -1);
    ASSERT_GE(handle, 0);
    // With a maximum of 4 the slots are 0 to 3, so slot 4 is out of range. Slot 1 was never handed
    // out.
    const DxHandleValue foreign[] = {
        -1,
        handle | static_cast<int32_t>(0x80000000u),              // sign bit
        (handle & ~kHandleTypeBits) | (24 << kHandleTypeShift),  // type of another table
        (handle & ~kHandleSlotBits) | 4,                         // slot beyond the maximum
        (handle & ~kHandleSlotBits) | 1,                         // empty slot
        (handle & ~kHandleCheckBits) | (7 << kHandleCheckShift), // wrong check value
    };
    for (DxHandleValue value : foreign) {
        EXPECT_EQ(CheckHandleNoWait(23, value), nullptr) << std::hex << value;
        EXPECT_EQ(CheckHandle(23, value), nullptr) << std::hex << value;
    }
    // Even a valid value is refused when it is checked against another type.
    EXPECT_EQ(CheckHandle(24, handle), nullptr);
    EXPECT_EQ(CheckHandle(23, handle), GetHandleData(handle));
}

// Each case lists the slots left live out of 6 and the slot the next add should take. For {2},
// slot 3 just above the highest is free. For {3, 5}, nothing fits above 5, so slot 2 just below 3
// is used. For {1, 5} the choice is slot 0. For {0, 5}, there is no room above or below, so a scan
// finds slot 1.
TEST_F(HandleTest, SlotChoiceTriesAboveHighestThenBelowLowestThenScans) {
    struct Case {
        std::vector<int> kept;
        int next;
    };
    const Case cases[] = {{{3, 5}, 2}, {{0, 5}, 1}, {{1, 5}, 0}, {{2}, 3}};
    // Each case uses a fresh type, from 25 to 28, because its handles stay live and the same type
    // cannot be registered twice. TearDown terminates all four.
    int type = 25;
    for (const Case &c : cases) {
        Register(type, 6);
        std::vector<DxHandleValue> handles;
        for (int i = 0; i < 6; ++i) {
            handles.push_back(AddHandle(type, 0, -1));
            ASSERT_EQ(HandleSlotOf(handles.back()), i);
        }
        for (int slot = 0; slot < 6; ++slot) {
            if (std::find(c.kept.begin(), c.kept.end(), slot) == c.kept.end()) {
                ASSERT_EQ(DeleteHandle(handles[slot], 0, 0), 0);
            }
        }
        EXPECT_EQ(HandleSlotOf(AddHandle(type, 0, -1)), c.next) << "case with next " << c.next;
        ++type;
    }
}

TEST_F(HandleTest, RequestedValueKeepsItsSlotAndCheck) {
    Register(29, 8);
    DxHandleValue first = AddHandle(29, 0, -1);
    // Check 9, type 29 and slot 5 are packed by hand. AddHandle returns exactly this value.
    DxHandleValue requested = (9 << kHandleCheckShift) | (29 << kHandleTypeShift) | 5;
    EXPECT_EQ(AddHandle(29, 0, requested), requested);
    // The counter did not move: the next free value goes on from the first handle.
    DxHandleValue next = AddHandle(29, 0, -1);
    EXPECT_EQ(HandleCheckOf(next), HandleCheckOf(first) + 1);
    // Slot 100 lies beyond the maximum of 8, so the request is refused.
    EXPECT_EQ(AddHandle(29, 0, (29 << kHandleTypeShift) | 100), -1);
}

TEST_F(HandleTest, MaximumCountRefusesFurtherHandlesWithLogLine) {
    // LogCapture collects log output from the point it is constructed. The expected text is a
    // single line that names the type "Limited" and the limit 3, so the one refusal logs exactly
    // one line.
    LogCapture capture;
    Register(30, 3, nullptr, u"Limited");
    std::vector<DxHandleValue> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(AddHandle(30, 0, -1));
        ASSERT_GE(handles.back(), 0);
    }
    EXPECT_EQ(AddHandle(30, 0, -1), -1);
    for (DxHandleValue handle : handles) {
        EXPECT_NE(GetHandleData(handle), nullptr);
    }
    ASSERT_EQ(DeleteHandle(handles[1], 0, 0), 0);
    // Freeing one handle makes room for exactly one more.
    EXPECT_GE(AddHandle(30, 0, -1), 0);

    std::string log = capture.Text();
    EXPECT_EQ(log, "Limitedハンドルの数が限界数( 3 )に達していて新たなハンドルを作成できません\n");
}

// Filled by RecordEnd and cleared by each test that registers that routine.
std::vector<int> EndedValues;
// The end routine records the block's value so the tests can check the order in which blocks were
// freed.
int RecordEnd(HandleHeader *block) {
    EndedValues.push_back(reinterpret_cast<TestBlock *>(block)->value);
    return 0;
}

// Passing 1 as either the second or the third argument to DeleteHandle queues the handle here
// rather than freeing it. The pass frees in queue order: handles[2] was queued before handles[0],
// so the ended values are {2, 0}. Only the freed handles get -1 in their lost flags.
TEST_F(HandleTest, DeferredDeleteQueuesOnceAndFreesOldestFirstOnNextPass) {
    Register(21, 8, RecordEnd);
    EndedValues.clear();
    std::vector<DxHandleValue> handles;
    // Fixture storage: TearDown frees the handle still live and sets its flag.
    int *lost = lost_;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(AddHandle(21, 0, -1));
        Block(handles[i])->value = i;
        SetHandleLostFlag(handles[i], &lost[i]);
    }
    EXPECT_EQ(DeleteHandle(handles[2], 1, 0), 0);
    EXPECT_EQ(DeleteHandle(handles[0], 0, 1), 0);
    // A queued handle is still live, and cannot be queued or deleted again.
    EXPECT_NE(GetHandleData(handles[2]), nullptr);
    EXPECT_EQ(DeleteHandle(handles[2], 0, 0), -1);
    EXPECT_EQ(DeleteHandle(handles[2], 1, 0), -1);
    EXPECT_EQ(GetHandleTypeTable(21)->deferredCount, 2);
    EXPECT_TRUE(EndedValues.empty());

    // Argument 0 processes the whole queue: it runs the end routines, sets the lost flags and
    // brings deferredCount back to 0.
    EXPECT_EQ(ProcessDeferredHandleDeletes(0), 0);
    EXPECT_EQ(EndedValues, (std::vector<int>{2, 0}));
    EXPECT_EQ(GetHandleData(handles[2]), nullptr);
    EXPECT_EQ(GetHandleData(handles[0]), nullptr);
    EXPECT_EQ(lost[0], -1);
    EXPECT_EQ(lost[1], 0);
    EXPECT_EQ(lost[2], -1);
    EXPECT_EQ(GetHandleTypeTable(21)->deferredCount, 0);
    EXPECT_NE(GetHandleData(handles[1]), nullptr);
}

// Filter: a nonzero return keeps the block, so odd values survive.
int KeepOdd(HandleHeader *block) {
    return reinterpret_cast<TestBlock *>(block)->value % 2;
}

// Handle 2 is queued first. DeleteAllHandlesOfType still frees it with the other even handles and
// empties the queue. The second call, with no filter, frees the rest.
TEST_F(HandleTest, DeleteAllHonoursFilterAndFreesQueuedHandles) {
    Register(22, 8);
    std::vector<DxHandleValue> handles;
    for (int i = 0; i < 6; ++i) {
        handles.push_back(AddHandle(22, 0, -1));
        Block(handles[i])->value = i;
    }
    ASSERT_EQ(DeleteHandle(handles[2], 1, 0), 0);
    EXPECT_EQ(DeleteAllHandlesOfType(22, KeepOdd), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(GetHandleData(handles[i]) != nullptr, i % 2 == 1) << i;
    }
    EXPECT_EQ(GetHandleTypeTable(22)->deferredCount, 0);
    EXPECT_EQ(DeleteAllHandlesOfType(22, nullptr), 0);
    EXPECT_EQ(GetHandleTypeTable(22)->liveCount, 0);
}

// Walks a list both ways: every node names a live block by its key, and the
// links agree. Returns the number of nodes.
int CheckList(HandleListNode *head, HandleListNode *tail) {
    int count = 0;
    // The cap of 1000 nodes ends the walk on a cyclic, broken list instead of looping forever.
    for (HandleListNode *node = head->next; node != tail && count <= 1000; node = node->next, ++count) {
        EXPECT_EQ(node->next->previous, node);
        EXPECT_EQ(node->data, GetHandleData(node->key)) << std::hex << node->key;
    }
    return count;
}

TEST_F(HandleTest, ResizedBlockKeepsItsDataAndListLinks) {
    Register(23, 8);
    DxHandleValue before = AddHandle(23, 0, -1);
    DxHandleValue moving = AddHandle(23, 0, -1);
    DxHandleValue after = AddHandle(23, 0, -1);
    Block(moving)->value = 1234;
    // Queuing moving and after puts them in both the all list and the deferred list. When moving's
    // block is reallocated at 1 MiB, both lists must follow it to the new address.
    ASSERT_EQ(DeleteHandle(moving, 1, 0), 0);
    ASSERT_EQ(DeleteHandle(after, 1, 0), 0);
    ASSERT_EQ(ResizeHandleData(moving, 1 << 20), 0);
    EXPECT_EQ(Block(moving)->value, 1234);
    EXPECT_EQ(GetHandleData(moving)->blockSize, 1 << 20);
    // Shrinking to 8 bytes is refused.
    EXPECT_EQ(ResizeHandleData(moving, 8), -1);
    HandleTypeTable *table = GetHandleTypeTable(23);
    EXPECT_EQ(CheckList(&table->allHead, &table->allTail), 3);
    EXPECT_EQ(CheckList(&table->deferredHead, &table->deferredTail), 2);
    // Walking both lists after the move must reach every node.
    EXPECT_EQ(ProcessDeferredHandleDeletes(1), 0);
    EXPECT_EQ(GetHandleData(moving), nullptr);
    EXPECT_EQ(GetHandleData(after), nullptr);
    // After the pass only before is left in the all list.
    ASSERT_EQ(table->allHead.next->data, GetHandleData(before));
    EXPECT_EQ(table->allHead.next->next, &table->allTail);
}

int LoadEndHandle = -1;
int LoadEndData = 0;
// Load-end routine: records the handle and data it is called with.
void RecordLoadEnd(DxHandleValue handle, int data) {
    LoadEndHandle = handle;
    LoadEndData = data;
}

TEST_F(HandleTest, LoadingHandleWaitsForItsLoadThenIsQueuedWhenDeleteAfterLoad) {
    Register(24, 8);
    // Passing 1 as the second argument starts the handle with one load pending and no request id.
    // The loader thread ends the load after 30 ms, and CheckHandle blocks until then, so ended is
    // already true when it returns. Because deleteAfterLoad is 1, ending the load queues the
    // handle.
    DxHandleValue handle = AddHandle(24, 1, -1);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(IsHandleAsyncLoading(handle), 1);
    HandleHeader *header = CheckHandleNoWait(24, handle);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->requestId, -1);
    header->loadEndRoutine = RecordLoadEnd;
    header->loadEndData = 77;
    header->deleteAfterLoad = 1;

    std::atomic<bool> ended{false};
    std::thread loader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ended = true;
        EndHandleAsyncLoad(handle);
    });
    HandleHeader *waited = CheckHandle(24, handle);
    EXPECT_TRUE(ended);
    loader.join();
    // The load ended, so the handle was queued, but it is still live until the next pass.
    EXPECT_NE(waited, nullptr);
    EXPECT_EQ(LoadEndHandle, handle);
    EXPECT_EQ(LoadEndData, 77);
    EXPECT_EQ(IsHandleAsyncLoading(handle), 0);
    // The handle is already queued, so a direct delete is refused.
    EXPECT_EQ(DeleteHandle(handle, 0, 0), -1);
    EXPECT_EQ(ProcessDeferredHandleDeletes(0), 0);
    EXPECT_EQ(GetHandleData(handle), nullptr);
}

// Loader hook that reports the calling thread as not the main one.
int ThreadIsNotMain() {
    return 0;
}
int RequestsDeleted = 0;
int LastDeletedRequest = -1;
// Counts its calls and records the request. It returns 0 only for the only-if-not-started form.
int DeleteUnstartedRequest(int request, int onlyIfNotStarted) {
    ++RequestsDeleted;
    LastDeletedRequest = request;
    return onlyIfNotStarted ? 0 : -1;
}
int WaitedRequest = -1;
DxHandleValue RequestHandle = -1;
// Serves the wait by ending RequestHandle's load at once.
int RunRequestNow(int request) {
    WaitedRequest = request;
    EndHandleAsyncLoad(RequestHandle);
    return 0;
}

TEST_F(HandleTest, LoaderHooksServeRequestsAndMainThreadOnlyWaits) {
    Register(25, 8);
    // The hooks are given in struct order, and the last one always returns 0.
    HandleLoaderHooks hooks = {ThreadIsNotMain, RunRequestNow, DeleteUnstartedRequest, [] { return 0; }};
    SetHandleLoaderHooks(&hooks);

    DxHandleValue handle = AddHandle(25, 0, -1);
    // Starts one load and records request 12 in the header.
    ASSERT_EQ(BeginHandleAsyncLoad(handle, 12), 0);
    EXPECT_EQ(GetHandleData(handle)->requestId, 12);
    // One pending load with a known request: the request is waited for directly.
    RequestHandle = handle;
    EXPECT_NE(CheckHandle(25, handle), nullptr);
    EXPECT_EQ(WaitedRequest, 12);

    // Two pending loads take the handle wait, which is for the main thread only.
    ASSERT_EQ(BeginHandleAsyncLoad(handle, 13), 0);
    ASSERT_EQ(BeginHandleAsyncLoad(handle, 14), 0);
    EXPECT_EQ(WaitHandleAsyncLoad(handle), -1);
    EXPECT_EQ(CheckHandle(25, handle), nullptr);
    EXPECT_EQ(ProcessDeferredHandleDeletes(0), -1);

    // Freeing a handle whose request has not started removes the request and frees at once.
    RequestsDeleted = 0;
    // Deleting the handle removes its last request, 14, through the hook and frees the handle at
    // once.
    EXPECT_EQ(DeleteHandle(handle, 0, 0), 0);
    EXPECT_EQ(RequestsDeleted, 1);
    EXPECT_EQ(LastDeletedRequest, 14);
    EXPECT_EQ(GetHandleData(handle), nullptr);
}

// Loader hook that reports the calling thread as the main one.
int ThreadIsMain() {
    return 1;
}
// The loader thread ends the load and frees its request slot between the
// caller's look at the load count and its wait on the request.
int RequestAlreadyGone(int) {
    EndHandleAsyncLoad(RequestHandle);
    return -1;
}

TEST_F(HandleTest, CheckFindsTheHandleWhenItsRequestEndsJustBeforeTheWait) {
    Register(28, 8);
    // On the main thread CheckHandle may wait. The wait hook ends the load and then reports
    // failure, so CheckHandle has to look at the load count again and return the block.
    HandleLoaderHooks hooks = {ThreadIsMain, RequestAlreadyGone, DeleteUnstartedRequest, [] { return 0; }};
    SetHandleLoaderHooks(&hooks);
    DxHandleValue handle = AddHandle(28, 0, -1);
    ASSERT_EQ(BeginHandleAsyncLoad(handle, 3), 0);
    RequestHandle = handle;
    EXPECT_EQ(CheckHandle(28, handle), GetHandleData(handle));
    EXPECT_NE(GetHandleData(handle), nullptr);
    EXPECT_EQ(IsHandleAsyncLoading(handle), 0);
}

TEST_F(HandleTest, TermThenInitContinuesCheckValuesAndFreesLiveHandles) {
    // Terminating the type runs the end routine on the live handle, sets its lost flag to -1 and
    // invalidates it. After registering again, the check counter carries on, so first's value
    // stays stale even once its slot is reused.
    Register(26, 4, RecordEnd);
    EndedValues.clear();
    DxHandleValue first = AddHandle(26, 0, -1);
    Block(first)->value = 5;
    int lost = 0;
    SetHandleLostFlag(first, &lost);
    ASSERT_EQ(TermHandleType(26), 0);
    EXPECT_EQ(EndedValues, std::vector<int>{5});
    EXPECT_EQ(lost, -1);
    EXPECT_EQ(GetHandleData(first), nullptr);
    EXPECT_EQ(TermHandleType(26), -1);

    ASSERT_EQ(InitHandleType(26, sizeof(TestBlock), 4, nullptr, nullptr, nullptr, u"Test"), 0);
    // A second registration is refused while the type is still registered.
    EXPECT_EQ(InitHandleType(26, sizeof(TestBlock), 4, nullptr, nullptr, nullptr, u"Test"), -1);
    DxHandleValue second = AddHandle(26, 0, -1);
    EXPECT_EQ(HandleCheckOf(second), HandleCheckOf(first) + 1);
    EXPECT_EQ(GetHandleData(first), nullptr);
}

TEST_F(HandleTest, RegistrationRefusesValuesTheLayoutCannotHold) {
    // Rejected registrations are maximum 0, a maximum above kHandleSlotLimit, a block size of 4,
    // and type 32. A longer name is accepted but cut to 63 units. The type is recorded by hand
    // because Register is not used here.
    EXPECT_EQ(InitHandleType(27, sizeof(TestBlock), 0, nullptr, nullptr, nullptr, u"T"), -1);
    EXPECT_EQ(InitHandleType(27, sizeof(TestBlock), kHandleSlotLimit + 1, nullptr, nullptr, nullptr, u"T"), -1);
    EXPECT_EQ(InitHandleType(27, 4, 8, nullptr, nullptr, nullptr, u"T"), -1);
    EXPECT_EQ(InitHandleType(32, sizeof(TestBlock), 8, nullptr, nullptr, nullptr, u"T"), -1);
    std::u16string longName(100, u'n');
    ASSERT_EQ(InitHandleType(27, sizeof(TestBlock), 8, nullptr, nullptr, nullptr, longName.c_str()), 0);
    types_.push_back(27);
    EXPECT_EQ(std::u16string(GetHandleTypeTable(27)->nameUtf16), std::u16string(63, u'n'));
}

TEST(HandleList, NodesRunFromNewestToOldest) {
    HandleListNode head, tail, a, b, c;
    // InitHandleList links the two sentinels and gives them key -1. Each add inserts right after
    // head, so nodes run newest first, and removing b leaves 3, 1 with a next to tail. The pointer
    // list follows the same order without keys.
    InitHandleList(&head, &tail);
    EXPECT_EQ(head.key, -1);
    EXPECT_EQ(tail.key, -1);
    AddHandleListNode(&head, &a, 1, &a);
    AddHandleListNode(&head, &b, 2, &b);
    AddHandleListNode(&head, &c, 3, &c);
    RemoveHandleListNode(&b);
    std::vector<int> keys;
    for (HandleListNode *node = head.next; node != &tail; node = node->next) {
        keys.push_back(node->key);
    }
    EXPECT_EQ(keys, (std::vector<int>{3, 1}));
    EXPECT_EQ(tail.previous, &a);

    PtrListNode pHead, pTail, x, y;
    InitPtrList(&pHead, &pTail);
    AddPtrListNode(&pHead, &x, &x);
    AddPtrListNode(&pHead, &y, &y);
    EXPECT_EQ(pHead.next, &y);
    RemovePtrListNode(&y);
    EXPECT_EQ(pHead.next, &x);
    EXPECT_EQ(x.previous, &pHead);
}

} // namespace
