/*
 * Tests the front end over the tagged heap. MemAlloc sends blocks up to kSmallBlockLimit to a
 * small heap and larger ones to a large heap, and a count and byte total follow every allocation,
 * realloc and free. Freed blocks may be kept per thread for reuse, yet dumps, checks, totals and
 * used-tag counts must treat them as freed. The fixture keeps an anchor in each heap, and the
 * cases that terminate the allocator run in child processes.
 */
#include "rezov/base/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rezov/base/clock.h"
#include "rezov/base/heap.h"
#include "support/log_capture.h"

namespace {

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The threadsafe style re-runs the test in the child, so both anchors exist there as well.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Keeps both heaps holding a chunk, so blocks below find room at once.
        smallAnchor = MemAlloc(16, __FILE__, __LINE__);
        largeAnchor = MemAlloc(kSmallBlockLimit + 1, __FILE__, __LINE__);
    }
    void TearDown() override {
        MemFree(smallAnchor);
        MemFree(largeAnchor);
    }
    void *smallAnchor = nullptr;
    void *largeAnchor = nullptr;
};

// The heap a block came from, read from its tag, used to tell the small heap from the large one.
const Heap *HeapOf(void *block) {
    return GetMemTag(block)->heap;
}

// A request of 0 becomes a 1-byte block, so the pointer is non-null and one byte may be written.
TEST_F(MemoryTest, ZeroBytesGiveAUsableOneByteBlock) {
    auto *block = static_cast<uint8_t *>(MemAlloc(0, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GetAllocSize(block), 1u);
    block[0] = 0x5A;
    MemFree(block);
}

// Exactly kSmallBlockLimit still goes to the small heap and one byte more to the large one. The
// two heaps grow by 4 MiB and 32 MiB.
TEST_F(MemoryTest, BlocksUpTo64KiBComeFromTheSmallHeap) {
    void *small = MemAlloc(kSmallBlockLimit, __FILE__, __LINE__);
    void *large = MemAlloc(kSmallBlockLimit + 1, __FILE__, __LINE__);
    EXPECT_EQ(HeapOf(small), HeapOf(smallAnchor));
    EXPECT_EQ(HeapOf(large), HeapOf(largeAnchor));
    EXPECT_NE(HeapOf(small), HeapOf(large));
    EXPECT_EQ(HeapOf(small)->growthUnit, 4u * 1048576);
    EXPECT_EQ(HeapOf(large)->growthUnit, 32u * 1048576);

    // A small block grown past the limit stays in the small heap.
    void *grown = MemRealloc(small, 200000, __FILE__, __LINE__);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(HeapOf(grown), HeapOf(smallAnchor));
    MemFree(grown);
    MemFree(large);
}

// MemAllocZeroed counts like MemAlloc. Growing a from 100 to 1000 adds 900 to the total, 1300 over
// the start, without changing the count, and MemFree(nullptr) changes nothing.
TEST_F(MemoryTest, TotalsFollowAllocReallocAndFree) {
    int count = GetMemAllocCount();
    uint64_t total = GetMemAllocTotalSize();
    void *a = MemAlloc(100, __FILE__, __LINE__);
    void *b = MemAllocZeroed(300, __FILE__, __LINE__);
    EXPECT_EQ(GetMemAllocCount(), count + 2);
    EXPECT_EQ(GetMemAllocTotalSize(), total + 400);
    a = MemRealloc(a, 1000, __FILE__, __LINE__);
    EXPECT_EQ(GetMemAllocCount(), count + 2);
    EXPECT_EQ(GetMemAllocTotalSize(), total + 1300);
    MemFree(a);
    MemFree(b);
    MemFree(nullptr);
    EXPECT_EQ(GetMemAllocCount(), count);
    EXPECT_EQ(GetMemAllocTotalSize(), total);
}

// A realloc of null allocates. With a fence right behind, growing 64 to 40000 bytes must carry the
// 64 bytes along, wherever the block ends up.
TEST_F(MemoryTest, ReallocOfNullAllocatesAndKeepsContentsWhenMoving) {
    auto *block = static_cast<uint8_t *>(MemRealloc(nullptr, 64, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) {
        block[i] = static_cast<uint8_t>(i + 1);
    }
    void *fence = MemAlloc(16, __FILE__, __LINE__);
    auto *moved = static_cast<uint8_t *>(MemRealloc(block, 40000, __FILE__, __LINE__));
    ASSERT_NE(moved, nullptr);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(moved[i], i + 1);
    }
    MemFree(moved);
    MemFree(fence);
}

// A realloc to 0 returns null, leaves the block and the count as they were, and logs the whole
// dump. The log starts with the header, lists the block's file, and ends with the totals line
// built the same way below, followed by a blank line.
TEST_F(MemoryTest, ReallocToZeroLogsTheDumpAndKeepsTheBlock) {
    void *block = MemAlloc(48, "keeper.cpp", 12);
    int count = GetMemAllocCount();
    LogCapture capture;
    EXPECT_EQ(MemRealloc(block, 0, __FILE__, __LINE__), nullptr);
    std::string log = capture.Text();
    EXPECT_EQ(log.rfind("\nAlloc memory dump\n", 0), 0u) << log;
    EXPECT_NE(log.find("file:keeper.cpp"), std::string::npos);
    char totals[128];
    std::snprintf(totals, sizeof(totals), "\tTotal size:%llu(%.3fkb)  Alloc num:%d\n\n",
                  static_cast<unsigned long long>(GetMemAllocTotalSize()), GetMemAllocTotalSize() / 1024.0, count);
    EXPECT_EQ(log.substr(log.size() - std::strlen(totals)), totals);
    EXPECT_EQ(GetMemAllocCount(), count);
    EXPECT_EQ(GetAllocSize(block), 48u);
    MemFree(block);
}

// The zeroed block may take the place of the 0xFF-filled block just freed, so the zeroing has to
// cover reused memory.
TEST_F(MemoryTest, ZeroedBlocksAreZeroEvenWhereMemoryWasUsedBefore) {
    auto *dirty = static_cast<uint8_t *>(MemAlloc(512, __FILE__, __LINE__));
    std::memset(dirty, 0xFF, 512);
    MemFree(dirty);
    auto *clean = static_cast<uint8_t *>(MemAllocZeroed(512, __FILE__, __LINE__));
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(clean[i], 0);
    }
    MemFree(clean);
}

// Requests of 2^32 bytes and of the largest size_t are refused without changing the count.
TEST_F(MemoryTest, SizesBeyondThe32BitRecordsAreRefused) {
    int count = GetMemAllocCount();
    EXPECT_EQ(MemAlloc(size_t(1) << 32, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemAllocZeroed(~size_t(0), __FILE__, __LINE__), nullptr);
    EXPECT_EQ(GetMemAllocCount(), count);
}

// A timer source fixed at 5999 ms. The stamp on the tag is 5, the whole seconds of that value.
int64_t FiveSeconds() {
    return 5999;
}

TEST_F(MemoryTest, TimeStampComesFromTheMillisecondCounter) {
    SetMillisecondTimerSource(FiveSeconds);
    // The new block takes the stamp read by this call, and the second call after restoring the
    // source leaves that block's stamp at 5.
    UpdateMemAllocTime();
    void *block = MemAlloc(32, __FILE__, __LINE__);
    SetMillisecondTimerSource(nullptr);
    UpdateMemAllocTime();
    EXPECT_EQ(GetMemTag(block)->time, 5);
    MemFree(block);
}

// Four threads each make 4000 allocations of 1 to 3000 bytes. After every second allocation, a
// thread frees its middle block and first checks that its first byte still holds the thread's
// mark. At the end the count is back and CheckMemAlloc passes.
TEST_F(MemoryTest, ThreadsAllocateAndFreeConcurrently) {
    int count = GetMemAllocCount();
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            std::vector<uint8_t *> blocks;
            for (int i = 0; i < 4000; ++i) {
                // For example, thread 1 at i = 2 gives (74 + 11) % 3000 = 85, so 86 bytes.
                size_t size = 1 + static_cast<size_t>((i * 37 + t * 11) % 3000);
                auto *block = static_cast<uint8_t *>(MemAlloc(size, __FILE__, __LINE__));
                if (block == nullptr) {
                    ok = false;
                    return;
                }
                std::memset(block, t, size);
                blocks.push_back(block);
                if (i % 2 == 1) {
                    uint8_t *victim = blocks[blocks.size() / 2];
                    if (victim[0] != t) {
                        ok = false;
                    }
                    MemFree(victim);
                    blocks.erase(blocks.begin() + static_cast<long>(blocks.size() / 2));
                }
            }
            for (uint8_t *block : blocks) {
                MemFree(block);
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(GetMemAllocCount(), count);
    CheckMemAlloc();
}

// Checks and dumps stop every thread's kept blocks while the threads go on
// allocating, freeing each other's blocks and growing blocks in place.
TEST_F(MemoryTest, ChecksAndDumpsRunWhileOtherThreadsAllocate) {
    const int countBefore = GetMemAllocCount();
    std::atomic<bool> stop{false};
    std::atomic<bool> ok{true};
    std::mutex exchangeLock;
    std::vector<uint8_t *> exchange; // blocks one thread made for another to free
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            const auto mark = static_cast<uint8_t>(t + 1);
            std::vector<uint8_t *> blocks(32, nullptr);
            // Each thread runs at least 2000 rounds and keeps going until the main thread sets
            // stop.
            for (int i = 0; !stop || i < 2000; ++i) {
                uint8_t *&slot = blocks[static_cast<size_t>(i) % blocks.size()];
                if (slot != nullptr) {
                    if (slot[0] != mark) {
                        ok = false;
                    }
                    // Depending on i, the old block is either handed to the exchange for another
                    // thread, grown by realloc and then freed, or freed outright; the slot is then
                    // refilled.
                    if (i % 3 == 0) {
                        std::lock_guard<std::mutex> hold(exchangeLock);
                        exchange.push_back(slot);
                    } else if (i % 3 == 1) {
                        slot = static_cast<uint8_t *>(
                            MemRealloc(slot, 40 + static_cast<size_t>(i % 300), __FILE__, __LINE__));
                        MemFree(slot);
                    } else {
                        MemFree(slot);
                    }
                }
                const size_t size = 1 + static_cast<size_t>((i * 37 + t * 11) % 700);
                slot = static_cast<uint8_t *>(MemAlloc(size, __FILE__, __LINE__));
                if (slot == nullptr) {
                    ok = false;
                    return;
                }
                std::memset(slot, mark, size);
                uint8_t *other = nullptr;
                {
                    std::lock_guard<std::mutex> hold(exchangeLock);
                    if (!exchange.empty()) {
                        other = exchange.back();
                        exchange.pop_back();
                    }
                }
                // Frees a block another thread made, or does nothing when other is null.
                MemFree(other);
            }
            for (uint8_t *block : blocks) {
                MemFree(block);
            }
        });
    }
    // Meanwhile the main thread runs 400 checks and a dump every 20th round, the capture
    // swallowing the dump's text. The count must never drop below the start.
    for (int round = 0; round < 400; ++round) {
        CheckMemAlloc();
        EXPECT_GE(GetMemAllocCount(), countBefore);
        if (round % 20 == 0) {
            LogCapture capture;
            DumpMemAlloc();
        }
    }
    stop = true;
    for (auto &thread : threads) {
        thread.join();
    }
    // Blocks left in the exchange when the threads end belong to no thread; freeing them here
    // brings the count back.
    for (uint8_t *block : exchange) {
        MemFree(block);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(GetMemAllocCount(), countBefore);
    CheckMemAlloc();
}

// The heap's figures that freeing every block made since must bring back.
struct HeapFigures {
    int used = 0;
    int count = 0;
    uint64_t total = 0;
    // Takes the heap's used-tag count together with the process-wide count and total.
    static HeapFigures Of(const Heap *heap) { return {heap->useTagNum, GetMemAllocCount(), GetMemAllocTotalSize()}; }
};

// Every block made since `before` is freed: the count and total are back, no
// dump lists a block made at `file`, no check sees one as used.
void ExpectAllFreed(const Heap *heap, const HeapFigures &before, const char *file) {
    EXPECT_EQ(GetMemAllocCount(), before.count);
    EXPECT_EQ(GetMemAllocTotalSize(), before.total);
    {
        LogCapture capture;
        // The captured dump is searched for the probe file; any hit would be a block still listed
        // as used.
        DumpMemAlloc();
        EXPECT_EQ(capture.Text().find(file), std::string::npos);
    }
    EXPECT_EQ(heap->useTagNum, before.used);
    CheckMemAlloc();
}

// Freed small blocks may be kept for reuse, but they count as freed at once,
// no dump lists them and no check sees them as used.
TEST_F(MemoryTest, FreedSmallBlocksAreFreedInEveryDumpAndCheck) {
    const Heap *heap = HeapOf(smallAnchor);
    CheckMemAlloc();
    const HeapFigures before = HeapFigures::Of(heap);
    std::vector<void *> blocks;
    for (int i = 0; i < 200; ++i) {
        // Five sizes, 24 to 184 bytes in steps of 40, cycling, so freed blocks of several sizes
        // are involved.
        blocks.push_back(MemAlloc(24 + static_cast<size_t>(i % 5) * 40, "kept_probe.cpp", i));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (void *block : blocks) {
        MemFree(block);
    }
    ExpectAllFreed(heap, before, "kept_probe.cpp");

    // A block of a size freed just before is stamped as a new block.
    void *first = MemAlloc(40, "kept_first.cpp", 1);
    const uint32_t firstId = GetMemTagId(GetMemTag(first));
    MemFree(first);
    // 33 bytes against the 40 just freed. Wherever it lands, the block must carry its own file,
    // line, new id and exact size.
    auto *again = static_cast<uint8_t *>(MemAlloc(33, "kept_again.cpp", 2));
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(GetMemTag(again)->fileName, "kept_again.cpp");
    EXPECT_EQ(GetMemTagLine(GetMemTag(again)), 2);
    EXPECT_NE(GetMemTagId(GetMemTag(again)), firstId);
    EXPECT_EQ(GetAllocSize(again), 33u);
    std::memset(again, 0x11, 33);
    CheckMemAlloc();
    MemFree(again);
}

// Two blocks of 100 bytes, the second right after the first in the heap, and
// the blocks allocated on the way there (follower null when none were found).
struct AdjacentBlocks {
    void *block = nullptr;
    void *follower = nullptr;
    std::vector<void *> fences;
};

// Allocates pairs of 100-byte blocks, up to 64 pairs, until the second tag is the first tag's next
// with the has-next flag set. Pairs that miss are kept as fences, so later pairs land elsewhere.
// All of it stays allocated for the caller, and the fences are freed by ExpectGrowsInPlaceAndFree.
AdjacentBlocks AllocateAdjacentBlocks() {
    AdjacentBlocks pair;
    for (int i = 0; i < 64 && pair.follower == nullptr; ++i) {
        void *a = MemAlloc(100, __FILE__, __LINE__);
        void *b = MemAlloc(100, __FILE__, __LINE__);
        if ((GetMemTag(a)->flags & kMemTagHasNext) != 0 && GetMemTag(a)->next == GetMemTag(b)) {
            pair.block = a;
            pair.follower = b;
        } else {
            pair.fences.push_back(a);
            pair.fences.push_back(b);
        }
    }
    return pair;
}

// The first block, filled with 0x42, grows to 200 bytes where it is; then
// everything is freed.
void ExpectGrowsInPlaceAndFree(const AdjacentBlocks &pair) {
    // The last of the original 100 bytes must still hold 0x42 after the growth.
    void *grown = MemRealloc(pair.block, 200, __FILE__, __LINE__);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown, pair.block);
    EXPECT_EQ(static_cast<uint8_t *>(grown)[99], 0x42);
    CheckMemAlloc();
    MemFree(grown);
    for (void *fence : pair.fences) {
        MemFree(fence);
    }
}

// A freed block right after another must not keep that one from growing in place.
TEST_F(MemoryTest, ABlockGrowsInPlaceOverAFreedSmallFollower) {
    const AdjacentBlocks pair = AllocateAdjacentBlocks();
    ASSERT_NE(pair.follower, nullptr) << "no two blocks of 100 bytes lay one after the other";
    std::memset(pair.block, 0x42, 100);
    MemFree(pair.follower);
    ExpectGrowsInPlaceAndFree(pair);
}

// Runs work on a thread that then stays alive, idle, until the test lets it end.
class IdleThread {
public:
    // The constructor returns only after work has run and done has been set under the lock. From
    // then on, the test runs while the thread is alive and waiting.
    explicit IdleThread(std::function<void()> work)
        : thread([this, work] {
              work();
              std::unique_lock<std::mutex> hold(lock);
              done = true;
              wake.notify_all();
              // Waits until the destructor sets released.
              wake.wait(hold, [this] { return released; });
          }) {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return done; });
    }
    // Sets released under the lock, wakes the thread and joins it; only then does the thread end.
    ~IdleThread() {
        {
            std::lock_guard<std::mutex> hold(lock);
            released = true;
        }
        wake.notify_all();
        thread.join();
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    bool released = false;
    // Declared last, so the lock, condition and flags are built before the thread starts using
    // them.
    std::thread thread;
};

// Blocks another thread freed and keeps for reuse are freed for every dump,
// check and total of this thread, while that thread lives on.
TEST_F(MemoryTest, BlocksFreedOnAnotherThreadAreFreedInEveryDumpAndCheck) {
    const Heap *heap = HeapOf(smallAnchor);
    CheckMemAlloc();
    const HeapFigures before = HeapFigures::Of(heap);
    // Half made here and freed there, half made and freed there.
    std::vector<void *> blocks;
    for (int i = 0; i < 100; ++i) {
        blocks.push_back(MemAlloc(24 + static_cast<size_t>(i % 5) * 40, "kept_there.cpp", i));
    }
    // The vector is captured by reference. The constructor returns only after the work has
    // finished, so the two threads never touch it at once.
    IdleThread other([&blocks] {
        for (int i = 0; i < 100; ++i) {
            blocks.push_back(MemAlloc(16 + static_cast<size_t>(i % 7) * 32, "kept_there.cpp", 1000 + i));
        }
        for (void *block : blocks) {
            MemFree(block);
        }
    });
    ExpectAllFreed(heap, before, "kept_there.cpp");
    EXPECT_EQ(GetMemAllocCount(), before.count);
    EXPECT_EQ(GetMemAllocTotalSize(), before.total);
}

// A thread's end gives the blocks it kept back to the heap.
TEST_F(MemoryTest, AThreadsEndReleasesTheBlocksItKept) {
    // Once the thread has been joined and has ended, the small heap's used tags and the count are
    // back to their earlier values.
    const Heap *heap = HeapOf(smallAnchor);
    CheckMemAlloc();
    const int usedBefore = heap->useTagNum;
    const int countBefore = GetMemAllocCount();
    std::thread other([] {
        std::vector<void *> blocks;
        for (int i = 0; i < 100; ++i) {
            blocks.push_back(MemAlloc(40 + static_cast<size_t>(i % 3) * 16, __FILE__, __LINE__));
        }
        for (void *block : blocks) {
            MemFree(block);
        }
    });
    other.join();
    EXPECT_EQ(heap->useTagNum, usedBefore);
    EXPECT_EQ(GetMemAllocCount(), countBefore);
}

// A follower freed and kept by another thread must not keep a block from growing in place.
TEST_F(MemoryTest, ABlockGrowsInPlaceOverAFollowerFreedOnAnotherThread) {
    const AdjacentBlocks pair = AllocateAdjacentBlocks();
    ASSERT_NE(pair.follower, nullptr) << "no two blocks of 100 bytes lay one after the other";
    std::memset(pair.block, 0x42, 100);
    // The follower is freed on a thread that stays alive, and its tag must be flagged kMemTagKept.
    // The block must still grow in place over it.
    IdleThread other([follower = pair.follower] { MemFree(follower); });
    EXPECT_NE(GetMemTag(pair.follower)->flags & kMemTagKept, 0) << "the other thread did not keep the block";
    ExpectGrowsInPlaceAndFree(pair);
}

TEST_F(MemoryTest, TerminationDropsTheBlocksKeptForReuse) {
    // Runs in a child, since TermMemAlloc ends the allocator for the whole process. After a freed
    // block and termination, a new block must find a heap with one used tag, and the count must be
    // 0 once it is freed.
    EXPECT_EXIT(
        {
            MemFree(MemAlloc(100, __FILE__, __LINE__));
            TermMemAlloc();
            void *again = MemAlloc(100, __FILE__, __LINE__);
            const bool fresh = again != nullptr && GetMemTag(again)->heap->useTagNum == 1;
            MemFree(again);
            CheckMemAlloc();
            std::exit(fresh && GetMemAllocCount() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// In a fresh process the first thread enters the front end without atomic
// operations until a second thread comes; the second must wait for the first
// to leave and both must then exclude each other.
TEST_F(MemoryTest, ASecondThreadJoinsWhileTheFirstKeepsAllocating) {
    // The first churn runs alone. Then a second thread churns 200000 rounds while this thread
    // churns 200 rounds at a time until it is done. Both check their marks, and the count must end
    // where it began.
    EXPECT_EXIT(
        {
            // Fills, checks and frees blocks; false when a block held another's bytes.
            const auto churn = [](uint8_t mark, int rounds) {
                std::vector<uint8_t *> blocks(64, nullptr);
                bool intact = true;
                for (int i = 0; i < rounds; ++i) {
                    uint8_t *&slot = blocks[static_cast<size_t>(i * 7) % blocks.size()];
                    if (slot != nullptr) {
                        // i % 300 stays below 300 and every block holds at least 300 bytes, so the
                        // probe is always in bounds.
                        intact = intact && slot[0] == mark && slot[(i % 300)] == mark;
                        MemFree(slot);
                    }
                    const size_t size = 300 + static_cast<size_t>(i % 500);
                    slot = static_cast<uint8_t *>(MemAlloc(size, __FILE__, __LINE__));
                    if (slot == nullptr) {
                        return false;
                    }
                    std::memset(slot, mark, size);
                }
                for (uint8_t *block : blocks) {
                    MemFree(block);
                }
                return intact;
            };
            const int countBefore = GetMemAllocCount();
            bool firstIntact = churn(1, 1000);
            std::atomic<bool> secondDone{false};
            bool secondIntact = false;
            std::thread second([&] {
                secondIntact = churn(2, 200000);
                secondDone = true;
            });
            while (!secondDone) {
                firstIntact = churn(1, 200) && firstIntact;
            }
            second.join();
            CheckMemAlloc();
            std::exit(firstIntact && secondIntact && GetMemAllocCount() == countBefore ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A free or a realloc of a freed block stops with the size query's message.
TEST_F(MemoryTest, DoubleFreeStopsWithTheSizeQueryMessage) {
    void *block = MemAlloc(40, __FILE__, __LINE__);
    void *fence = MemAlloc(40, __FILE__, __LINE__);
    MemFree(block);
    EXPECT_DEATH(MemFree(block),
                 "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
    EXPECT_DEATH(MemRealloc(block, 10, __FILE__, __LINE__), "GetAllocSize Error : 解放済み");
    MemFree(fence);
}

// Three bytes past a 32-byte block reach the back guard. Only the death-test child writes them, so
// the parent frees an intact block afterwards.
TEST_F(MemoryTest, CheckMemAllocStopsOnAnOverrun) {
    auto *block = static_cast<uint8_t *>(MemAlloc(32, __FILE__, __LINE__));
    EXPECT_DEATH(
        {
            block[32 + 3] = 1; // into the back guard
            CheckMemAlloc();
        },
        "HeapErrorCheck Error : デバッグ領域の破壊を確認しました");
    MemFree(block);
}

TEST_F(MemoryTest, TerminationDropsEveryBlockAndAllowsAFreshStart) {
    // In a child, termination drops the block never freed, zeroing the count and total, and
    // allocation works again afterwards.
    EXPECT_EXIT(
        {
            MemAlloc(100, __FILE__, __LINE__);
            TermMemAlloc();
            bool clean = GetMemAllocCount() == 0 && GetMemAllocTotalSize() == 0;
            void *again = MemAlloc(100, __FILE__, __LINE__);
            std::exit(clean && again != nullptr && GetMemAllocCount() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
