/*
 * Tests the tagged heap through its public calls. Each block has a tag one tag span below the user
 * pointer, with a back-offset word just beneath that pointer. Chunks come from a page allocator
 * hook, and freed pages may sit in a cache. Free areas are tracked by counts and two-level
 * bitmaps. The HeapTest fixture builds a heap with a 4 MiB growth unit and one anchor block, and
 * terminates it after each test; the HeapLayout, HeapFreshChunk and HeapGrowth tests build and end
 * their own heaps.
 */
#include "rezov/base/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "support/log_capture.h"

namespace {

// One mebibyte, 2^20 bytes; every chunk and growth size below is a multiple of it.
constexpr size_t kMiB = 1048576;

// An integer form of a pointer, so tests can subtract addresses, order them and check 16-byte
// alignment.
uintptr_t Address(const void *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Walks the chunk list from firstMemInfo along next. A heap with no chunk gives 0, which is what
// freeing every block is expected to leave.
int CountChunks(const Heap &heap) {
    int count = 0;
    for (HeapMemInfo *chunk = heap.firstMemInfo; chunk != nullptr; chunk = chunk->next) {
        ++count;
    }
    return count;
}

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The threadsafe style re-runs the test from its start in the child, so SetUp builds the
        // heap there too before each fatal call.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Takes no heap, so the page cache is shared by every heap; emptying it makes the cache
        // sizes compared below depend on this test alone.
        ReleaseCachedHeapPages(); // no regions of other tests
        // A 4 MiB growth unit, so the 6 MiB requests in later tests cannot fit the first chunk and
        // need one of their own.
        InitializeHeap(&heap, 4 * kMiB);
        // A first block, so that later blocks find room without a new chunk.
        anchor = AllocMemory(&heap, 16, "anchor.cpp", 1);
        ASSERT_NE(anchor, nullptr);
    }
    // Runs even when a test leaves blocks allocated, as several tests do.
    void TearDown() override { TerminateHeap(&heap); }

    void *Alloc(size_t size, int line = 10) { return AllocMemory(&heap, size, "heap_test.cpp", line); }

    // Rebuilt for each test. The anchor stays used, so freeing a test's blocks never empties the
    // first chunk.
    Heap heap;
    void *anchor = nullptr;
};

// The span must be the smallest multiple of the alignment that holds a MemTag plus the 4-byte
// offset word. For example, with a 16-byte alignment and a 52-byte tag, 52 + 4 = 56 rounds up to
// 64, which meets all three checks.
TEST(HeapLayout, TagSpanLeavesRoomForTagAndBackOffsetWord) {
    EXPECT_EQ(kMemTagSpan % kHeapAlignment, 0u);
    EXPECT_GE(kMemTagSpan, sizeof(MemTag) + 4);
    EXPECT_LT(kMemTagSpan, sizeof(MemTag) + 4 + kHeapAlignment);
    EXPECT_EQ(sizeof(HeapPageInfo), 32u);
}

// In a fresh chunk, the first tag sits at useAreaStart and is 16-aligned, and the user pointer
// lies exactly kMemTagSpan above it. The 4 bytes below the user pointer hold that same distance
// back to the tag.
TEST(HeapFreshChunk, FirstBlockLiesOneTagSpanAfterTheChunksFirstTag) {
    Heap heap;
    InitializeHeap(&heap, 4 * kMiB);
    auto *user = static_cast<uint8_t *>(AllocMemory(&heap, 100, "fresh.cpp", 3));
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(CountChunks(heap), 1);
    MemTag *first = heap.firstMemInfo->firstTag;
    EXPECT_EQ(Address(first), Address(heap.firstMemInfo->useAreaStart));
    EXPECT_EQ(Address(first) % 16, 0u);
    EXPECT_EQ(Address(user) - Address(first), kMemTagSpan);
    EXPECT_EQ(Address(user) % 16, 0u);
    uint32_t backOffset;
    // Read with memcpy into a uint32_t rather than through a cast of the byte pointer.
    std::memcpy(&backOffset, user - 4, 4);
    EXPECT_EQ(backOffset, kMemTagSpan);
    EXPECT_EQ(GetMemTag(user), first);
    EXPECT_EQ(first->magicId, kMemTagMagic);
    // The magic is checked both as the constant and as its four bytes in memory order.
    EXPECT_EQ(std::memcmp(&first->magicId, "DMEM", 4), 0);
    // The block came with a new chunk, so its recorded size is rounded up.
    EXPECT_EQ(GetAllocSize(user), 112u);
    HeapErrorCheck(&heap);
    TerminateHeap(&heap);
}

TEST_F(HeapTest, TagRecordsFileTailLineIdAndTime) {
    SetHeapTime(&heap, 321);
    struct Case {
        const char *file;
        int line;
        const char *storedName;
        int storedLine;
    };
    const Case cases[] = {
        {"src/rezov/base/some_long_source_name.cpp", 42, "g_source_name.cpp", 42},
        {"short.cpp", 200000, "short.cpp", 200000},
        {nullptr, -5, "NoName", 0},
    };
    // The anchor was the last block allocated in SetUp, so its id is the starting point for the
    // chain.
    uint32_t previousId = GetMemTagId(GetMemTag(anchor));
    for (const Case &c : cases) {
        void *user = AllocMemory(&heap, 24, c.file, c.line);
        MemTag *tag = GetMemTag(user);
        EXPECT_STREQ(tag->fileName, c.storedName);
        EXPECT_EQ(GetMemTagLine(tag), c.storedLine);
        EXPECT_EQ(tag->time, 321);
        EXPECT_EQ(GetMemTagId(tag), previousId + 1);
        EXPECT_EQ(GetAllocSize(user), 24u);
        previousId = GetMemTagId(tag);
    }
    // Pins the stored tail at 17 characters, so the first case really tests the cut.
    EXPECT_EQ(std::strlen(cases[0].storedName), 17u);
}

// With idCounter at 0xFFFFFF, the next block gets 0xFFFFFF and the one after it wraps to 0, so ids
// run in 24 bits.
TEST_F(HeapTest, AllocationIdWrapsToZeroAfterTwentyFourBits) {
    heap.idCounter = 0xFFFFFF;
    void *last = Alloc(16);
    void *wrapped = Alloc(16);
    EXPECT_EQ(GetMemTagId(GetMemTag(last)), 0xFFFFFFu);
    EXPECT_EQ(GetMemTagId(GetMemTag(wrapped)), 0u);
}

// The fixed seed makes every run the same: 3000 blocks, every tenth one large (600 to 70000 bytes)
// and the rest small (1 to 600 bytes). After every third allocation, a random live block is freed.
// Each block is filled with a byte of its own up to its requested end.
TEST_F(HeapTest, RandomBlocksAreAlignedDisjointAndFreeingAllReturnsEveryChunk) {
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> small(1, 600);
    std::uniform_int_distribution<size_t> large(600, 70000);
    std::vector<std::pair<uint8_t *, size_t>> blocks;
    for (int i = 0; i < 3000; ++i) {
        size_t size = i % 10 == 0 ? large(random) : small(random);
        auto *user = static_cast<uint8_t *>(Alloc(size, i));
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(Address(user) % 16, 0u);
        std::memset(user, i & 0xFF, size);
        blocks.push_back({user, size});
        if (i % 3 == 0) {
            // The victim index comes from the raw engine, so the order of frees is also fixed by
            // the seed.
            size_t victim = random() % blocks.size();
            FreeMemory(blocks[victim].first);
            blocks.erase(blocks.begin() + static_cast<long>(victim));
        }
    }
    HeapErrorCheck(&heap);
    // About 2000 live blocks, a tenth of them tens of kilobytes each, outgrow the 4 MiB first
    // chunk.
    EXPECT_GT(CountChunks(heap), 1);
    // Sorted by address, each block's end plus the guard must not pass the next block's tag. This
    // shows that no two blocks overlap, guards included.
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) {
        ASSERT_LE(Address(blocks[i - 1].first) + blocks[i - 1].second + kHeapGuardSize,
                  Address(GetMemTag(blocks[i].first)));
    }
    // Shuffled so frees come in no address order. Once the anchor is freed as well, the heap must
    // hold nothing: no chunk, no tag, zero totals and counts, and an empty first-level bitmap.
    std::shuffle(blocks.begin(), blocks.end(), random);
    for (auto &block : blocks) {
        FreeMemory(block.first);
    }
    FreeMemory(anchor);
    EXPECT_EQ(heap.firstMemInfo, nullptr);
    EXPECT_EQ(heap.firstTag, nullptr);
    EXPECT_EQ(heap.totalUseSize, 0u);
    EXPECT_EQ(heap.totalFreeSize, 0u);
    EXPECT_EQ(heap.freeTagNum, 0);
    EXPECT_EQ(heap.useTagNum, 0);
    EXPECT_EQ(heap.firstLevelBitmap, 0u);
    HeapErrorCheck(&heap);
}

// Freeing the only block of the 6 MiB chunk removes that chunk from the list. It also takes the
// chunk's whole useAreaSize out of the used-plus-free total, while the anchor's chunk stays.
TEST_F(HeapTest, FreeingTheOnlyBlockOfAChunkReturnsTheChunk) {
    void *big = AllocMemory(&heap, 6 * kMiB, "big.cpp", 1); // does not fit the first chunk
    ASSERT_NE(big, nullptr);
    HeapMemInfo *bigChunk = GetMemTag(big)->useHeapMem;
    ASSERT_EQ(CountChunks(heap), 2);
    uint64_t chunkArea = bigChunk->useAreaSize;
    uint64_t totalBefore = heap.totalUseSize + heap.totalFreeSize;
    FreeMemory(big);
    EXPECT_EQ(CountChunks(heap), 1);
    EXPECT_NE(heap.firstMemInfo, bigChunk);
    EXPECT_EQ(heap.totalUseSize + heap.totalFreeSize, totalBefore - chunkArea);
    HeapErrorCheck(&heap);
}

TEST_F(HeapTest, AReturnedChunkIsReusedForTheNextBlockOfItsSizeAndTheCacheStaysBounded) {
    // One large block at a time: the second round gets the pages of the first
    // instead of fresh ones, and the chunk accounting is as for a new chunk.
    void *first = Alloc(6 * kMiB);
    ASSERT_NE(first, nullptr);
    // The chunk's page address and size are recorded so the next round can be checked for getting
    // these same pages back.
    void *firstPages = GetMemTag(first)->useHeapMem->address;
    const size_t firstPagesSize = GetMemTag(first)->useHeapMem->size;
    const uint64_t totalWithChunk = heap.totalUseSize + heap.totalFreeSize;
    const size_t cachedBefore = GetCachedHeapPagesSize();
    FreeMemory(first);
    // Freeing the lone block puts the chunk's whole page size into the cache.
    EXPECT_EQ(GetCachedHeapPagesSize(), cachedBefore + firstPagesSize);
    void *second = Alloc(6 * kMiB);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetMemTag(second)->useHeapMem->address, firstPages);
    // Taking the pages back returns the cache to its earlier size.
    EXPECT_EQ(GetCachedHeapPagesSize(), cachedBefore);
    EXPECT_EQ(heap.totalUseSize + heap.totalFreeSize, totalWithChunk);
    HeapErrorCheck(&heap);
    FreeMemory(second);

    // Many large chunks given back at once: the cache keeps at most its budget.
    std::vector<void *> blocks;
    // Twelve chunks of 6, 8, up to 28 MiB make 204 MiB in all, far more than the 64 MiB limit
    // checked below.
    for (int i = 0; i < 12; ++i) {
        blocks.push_back(Alloc((6 + size_t(i) * 2) * kMiB));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (void *block : blocks) {
        FreeMemory(block);
    }
    // After all twelve are freed, some pages stay cached but never more than 64 MiB, and only the
    // anchor's chunk remains in the list.
    EXPECT_GT(GetCachedHeapPagesSize(), 0u);
    EXPECT_LE(GetCachedHeapPagesSize(), 64 * kMiB);
    EXPECT_EQ(CountChunks(heap), 1);
    HeapErrorCheck(&heap);
}

// A block of 40 MiB (a decoded sound's block grows to such sizes) lies in a
// chunk larger than half the cache's budget; freed and asked for again, it
// gets the same pages back instead of faulting in fresh ones.
TEST_F(HeapTest, ALargeChunkWithinTheBudgetIsReusedWithoutFreshPages) {
    // The process's minor page faults so far; first writes to fresh pages raise them, while writes
    // to pages already touched do not.
    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    // One round allocates 40 MiB, writes every byte so all its pages are touched, frees the block,
    // and returns the faults it caused.
    const auto round = [&] {
        const long before = faults();
        void *block = Alloc(40 * kMiB);
        EXPECT_NE(block, nullptr);
        // The guard keeps a failed allocation to one failed expectation instead of a write through
        // null.
        if (block != nullptr) {
            std::memset(block, 7, 40 * kMiB);
        }
        FreeMemory(block);
        return faults() - before;
    };
    const long first = round();
    const long second = round();
    // With 4 KiB pages, the first round costs about 10240 faults, so the second must stay below
    // about 2560.
    EXPECT_LT(second, first / 4) << "page faults of the first round " << first << ", of the second " << second;
    EXPECT_LE(GetCachedHeapPagesSize(), 64 * kMiB);
    HeapErrorCheck(&heap);
}

// Four 256-byte neighbours. Freeing a and c adds two free areas; freeing b between them merges all
// three, so the count ends one above the start.
TEST_F(HeapTest, FreedNeighboursJoinIntoOneFreeArea) {
    void *a = Alloc(256);
    void *b = Alloc(256);
    void *c = Alloc(256);
    void *d = Alloc(256);
    int freeBefore = heap.freeTagNum;
    FreeMemory(a);
    FreeMemory(c);
    EXPECT_EQ(heap.freeTagNum, freeBefore + 2);
    FreeMemory(b); // joins a, b and c
    EXPECT_EQ(heap.freeTagNum, freeBefore + 1);
    // a's tag heads the merged area, so its size reaches exactly to d's tag.
    MemTag *joined = GetMemTag(a);
    EXPECT_EQ(joined->size, Address(GetMemTag(d)) - Address(joined));
    HeapErrorCheck(&heap);
}

// A shrinking realloc cuts the tail off as a free area only when the tail is at least
// kHeapMinFreeArea. A tail 16 bytes shorter stays inside the block, and the pointer is unchanged
// in both cases.
TEST_F(HeapTest, RemainderSplitsOffOnlyFromTheMinimumFreeArea) {
    const uint32_t blockSize = 2048;
    struct Case {
        uint32_t remainder;
        bool splits;
    };
    for (Case c : {Case{kHeapMinFreeArea, true}, Case{kHeapMinFreeArea - 16, false}}) {
        SCOPED_TRACE(c.remainder);
        void *block = Alloc(blockSize);
        void *fence = Alloc(16); // keeps the follower used
        MemTag *tag = GetMemTag(block);
        // A block placed in the existing chunk covers the tag span, exactly 2048 bytes, and the
        // back guard.
        ASSERT_EQ(tag->size, kMemTagSpan + blockSize + kHeapGuardSize);
        int freeBefore = heap.freeTagNum;
        void *same = ReallocMemory(block, blockSize - c.remainder, "heap_test.cpp", 5);
        EXPECT_EQ(same, block);
        if (c.splits) {
            EXPECT_EQ(heap.freeTagNum, freeBefore + 1);
            EXPECT_EQ(tag->size, kMemTagSpan + blockSize - c.remainder + kHeapGuardSize);
            // When it splits, the new free area has exactly the remainder's size and lies between
            // the block and the fence.
            EXPECT_EQ(tag->next->size, c.remainder);
            EXPECT_EQ(tag->next->next, GetMemTag(fence));
        } else {
            EXPECT_EQ(heap.freeTagNum, freeBefore);
            EXPECT_EQ(tag->size, kMemTagSpan + blockSize + kHeapGuardSize);
            EXPECT_EQ(tag->next, GetMemTag(fence));
        }
        // Either way, the recorded user size becomes the requested one.
        EXPECT_EQ(GetAllocSize(block), blockSize - c.remainder);
        HeapErrorCheck(&heap);
    }
}

// A realloc to the same size keeps the pointer but restamps the tag with a new id, file and line.
// Shrinking to 100 keeps the pointer too. After the 1000-byte follower is freed, growing to 1200
// takes its space in place, keeps the first 100 bytes, and still ends before the fence.
TEST_F(HeapTest, ReallocKeepsThePointerWhenTheBlockOrItsFreeFollowerHasRoom) {
    auto *block = static_cast<uint8_t *>(Alloc(400, 1));
    for (int i = 0; i < 400; ++i) {
        block[i] = static_cast<uint8_t>(i);
    }
    void *follower = Alloc(1000);
    // The fence stays used, so growing in place can only take the freed follower's space.
    void *fence = Alloc(16);
    uint32_t id = GetMemTagId(GetMemTag(block));

    EXPECT_EQ(ReallocMemory(block, 400, "again.cpp", 77), block);
    EXPECT_NE(GetMemTagId(GetMemTag(block)), id);
    EXPECT_EQ(GetMemTagLine(GetMemTag(block)), 77);
    EXPECT_STREQ(GetMemTag(block)->fileName, "again.cpp");

    EXPECT_EQ(ReallocMemory(block, 100, "heap_test.cpp", 2), block);
    EXPECT_EQ(GetAllocSize(block), 100u);

    FreeMemory(follower);
    EXPECT_EQ(ReallocMemory(block, 1200, "heap_test.cpp", 3), block);
    EXPECT_EQ(GetAllocSize(block), 1200u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(block[i], static_cast<uint8_t>(i));
    }
    EXPECT_LT(Address(block) + 1200, Address(fence));
    HeapErrorCheck(&heap);
}

// With a used fence right behind, 300 bytes cannot grow to 5000 in place. The contents move to a
// new block, the old tag is left free, and the used count stays the same.
TEST_F(HeapTest, ReallocMovesWhenThereIsNoRoomAndKeepsTheContents) {
    auto *block = static_cast<uint8_t *>(Alloc(300));
    for (int i = 0; i < 300; ++i) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    void *fence = Alloc(16);
    int usedBefore = heap.useTagNum;
    auto *moved = static_cast<uint8_t *>(ReallocMemory(block, 5000, "heap_test.cpp", 9));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(moved[i], static_cast<uint8_t>(i * 7));
    }
    EXPECT_EQ(heap.useTagNum, usedBefore);
    EXPECT_EQ(GetAllocSize(moved), 5000u);
    EXPECT_FALSE(GetMemTag(block)->flags & kMemTagUsed);
    (void)fence;
    HeapErrorCheck(&heap);
}

// Size 0 returns null and leaves the block allocated at 64 bytes; a null pointer also gets null
// rather than a new block.
TEST_F(HeapTest, ReallocToZeroGivesNullAndKeepsTheBlock) {
    void *block = Alloc(64);
    EXPECT_EQ(ReallocMemory(block, 0, "heap_test.cpp", 1), nullptr);
    EXPECT_EQ(GetAllocSize(block), 64u);
    EXPECT_EQ(ReallocMemory(nullptr, 10, "heap_test.cpp", 1), nullptr);
}

// A request of 2^32 bytes and one of 0 are both refused. A realloc to 2^33 fails and leaves the
// block at 64 bytes.
TEST_F(HeapTest, SizesBeyondThirtyTwoBitsAreRefused) {
    EXPECT_EQ(Alloc(size_t(1) << 32), nullptr);
    EXPECT_EQ(Alloc(0), nullptr);
    void *block = Alloc(64);
    EXPECT_EQ(ReallocMemory(block, size_t(1) << 33, "heap_test.cpp", 1), nullptr);
    EXPECT_EQ(GetAllocSize(block), 64u);
    HeapErrorCheck(&heap);
}

// Page allocator that refuses requests above a limit and notes every request.
struct LimitedPages {
    // With a limit of 0, every nonzero request is refused.
    size_t limit = 0;
    // Every size asked for, in order, so a test can see how the growth requests shrink.
    std::vector<size_t> requests;
};

// Fits the heap's allocatePages hook. It records the size, returns -1 above the limit, and
// otherwise passes the request to AllocateHeapPages with no user data.
int LimitedAllocate(void *userData, HeapPageInfo *page, size_t size) {
    auto *pages = static_cast<LimitedPages *>(userData);
    pages->requests.push_back(size);
    if (size > pages->limit) {
        return -1;
    }
    return AllocateHeapPages(nullptr, page, size);
}

// With every request refused, the heap makes three requests, each smaller than the last by 2 MiB
// and then by 1 MiB, the last still at least 2 MiB. It logs one failure line per request, then
// returns null and holds no chunk.
TEST(HeapGrowth, HalvesTheGrowthUnitDownToOneMebibyteThenFails) {
    Heap heap;
    InitializeHeap(&heap, 4 * kMiB);
    LimitedPages pages;
    heap.pageUserData = &pages;
    heap.allocatePages = LimitedAllocate;
    LogCapture capture;
    EXPECT_EQ(AllocMemory(&heap, 100, "grow.cpp", 1), nullptr);
    std::string log = capture.Text();
    ASSERT_EQ(pages.requests.size(), 3u);
    EXPECT_EQ(pages.requests[0] - pages.requests[1], 2 * kMiB);
    EXPECT_EQ(pages.requests[1] - pages.requests[2], 1 * kMiB);
    EXPECT_GE(pages.requests[2], 2 * kMiB);
    size_t lines = 0;
    // Counts the failure lines, each search starting one byte past the previous hit.
    for (size_t at = log.find("ヒープ用メモリの確保に失敗しました\n"); at != std::string::npos;
         at = log.find("ヒープ用メモリの確保に失敗しました\n", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(heap.firstMemInfo, nullptr);
    TerminateHeap(&heap);
}

// Under a 3 MiB limit the heap still needs three requests, the last of them allowed, and ends with
// a single chunk.
TEST(HeapGrowth, SucceedsWithAHalvedGrowthUnit) {
    Heap heap;
    InitializeHeap(&heap, 4 * kMiB);
    LimitedPages pages;
    pages.limit = 3 * kMiB;
    heap.pageUserData = &pages;
    heap.allocatePages = LimitedAllocate;
    LogCapture capture;
    void *block = AllocMemory(&heap, 1000, "grow.cpp", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pages.requests.size(), 3u);
    EXPECT_EQ(CountChunks(heap), 1);
    HeapErrorCheck(&heap);
    TerminateHeap(&heap);
}

// A block of 64 MiB minus 64 bytes, with a 1 MiB growth unit, must get one chunk and keep its
// exact size. Freeing it leaves no chunk.
TEST(HeapGrowth, BlockJustBelowAClassBoundaryGetsItsChunkAtTheFirstTry) {
    Heap heap;
    InitializeHeap(&heap, 1 * kMiB);
    const size_t size = 64 * kMiB - 64;
    void *block = AllocMemory(&heap, size, "edge.cpp", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CountChunks(heap), 1);
    EXPECT_EQ(GetAllocSize(block), size);
    HeapErrorCheck(&heap);
    FreeMemory(block);
    EXPECT_EQ(heap.firstMemInfo, nullptr);
    TerminateHeap(&heap);
}

// Right-pads with spaces to a column width, as the dump does for file names.
std::string Padded(const std::string &text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

// Builds the expected leading size columns: a tab, the tag size in 10 columns, and that size in
// KiB divided in float, so the three decimals round the same way.
std::string ExpectedDumpHead(const MemTag *tag, const char *rest) {
    char head[128];
    std::snprintf(head, sizeof(head), "\tsize:%10u(%10.3fkb)", tag->size,
                  static_cast<double>(static_cast<float>(tag->size) / 1024.0f));
    return head + std::string(rest);
}

// One dump line shows the tag size, the user size in bytes and KiB, a five-digit time, the file
// tail padded to 26, the line, an id left-justified in 5, the address in at least 8 hex digits,
// and the first 16 data bytes in hex. The 3-byte block shows only its three bytes.
TEST_F(HeapTest, DumpMemTagWritesTheBlockLine) {
    SetHeapTime(&heap, 7);
    auto *block = static_cast<uint8_t *>(AllocMemory(&heap, 20, "dir/some_source_file.cpp", 42));
    for (int i = 0; i < 20; ++i) {
        block[i] = static_cast<uint8_t>(i * 17);
    }
    auto *tiny = static_cast<uint8_t *>(AllocMemory(&heap, 3, "t.cpp", 5));
    tiny[0] = 0xAB;
    tiny[1] = 0x01;
    tiny[2] = 0xFF;

    LogCapture capture;
    DumpMemTag(block);
    DumpMemTag(tiny);
    std::string log = capture.Text();

    char id[16];
    std::snprintf(id, sizeof(id), "%-5u", GetMemTagId(GetMemTag(block)));
    char address[32];
    std::snprintf(address, sizeof(address), "%08llx", static_cast<unsigned long long>(Address(block)));
    // The file field is the last 17 characters of the path, here e_source_file.cpp.
    std::string first = ExpectedDumpHead(GetMemTag(block), "  user size:        20(     0.020kb)  time:00007  ") +
                        "file:" + Padded("e_source_file.cpp", 26) + "  line:42      ID:" + id + "  addr:" + address +
                        "  data:[00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff]\n";
    ASSERT_EQ(log.substr(0, first.size()), first);
    std::string second = log.substr(first.size());
    EXPECT_NE(second.find("  user size:         3(     0.003kb)"), std::string::npos) << second;
    EXPECT_NE(second.find("file:" + Padded("t.cpp", 26) + "  line:5       ID:"), std::string::npos) << second;
    // 18 characters: the data field of three bytes plus its line end.
    EXPECT_EQ(second.substr(second.size() - 18), "  data:[ab 01 ff]\n");
}

// d takes part of freed b's place, so the address-ordered dump lists it after the anchor and a and
// before c. b's file must not appear at all.
TEST_F(HeapTest, DumpHeapAllocsListsUsedBlocksInAddressOrder) {
    void *a = AllocMemory(&heap, 32, "first.cpp", 1);
    void *b = AllocMemory(&heap, 1024, "second.cpp", 2);
    void *c = AllocMemory(&heap, 32, "third.cpp", 3);
    FreeMemory(b);
    void *d = AllocMemory(&heap, 16, "fourth.cpp", 4); // reuses b's place
    ASSERT_LT(Address(a), Address(d));
    ASSERT_LT(Address(d), Address(c));
    LogCapture capture;
    DumpHeapAllocs(&heap);
    std::string log = capture.Text();
    size_t anchorAt = log.find("anchor.cpp");
    size_t firstAt = log.find("first.cpp");
    size_t fourthAt = log.find("fourth.cpp");
    size_t thirdAt = log.find("third.cpp");
    ASSERT_NE(thirdAt, std::string::npos);
    EXPECT_LT(anchorAt, firstAt);
    EXPECT_LT(firstAt, fourthAt);
    EXPECT_LT(fourthAt, thirdAt);
    EXPECT_EQ(log.find("second.cpp"), std::string::npos);
}

using HeapDeathTest = HeapTest;

TEST_F(HeapDeathTest, MisuseOfSingleBlocksStopsWithItsMessage) {
    auto *overrun = static_cast<uint8_t *>(Alloc(40));
    // The fences keep a used block right after each test block.
    void *fence = Alloc(40);
    overrun[40 + 16] = 0; // past the slack into the back guard
    // Each EXPECT_DEATH runs in its own child, so the parent's blocks stay as they were for the
    // next statement. The back guard is checked by both FreeMemory and ReallocMemory.
    EXPECT_DEATH(FreeMemory(overrun), "FreeMemory Error : デバッグ領域の破壊を確認しました");
    EXPECT_DEATH(ReallocMemory(overrun, 80, "x.cpp", 1), "ReallocMemory Error : デバッグ領域の破壊を確認しました");

    void *freed = Alloc(40);
    void *fence2 = Alloc(40);
    FreeMemory(freed);
    // After a real free, a second free, a realloc or a size query each stop with a message of
    // their own.
    EXPECT_DEATH(FreeMemory(freed), "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
    EXPECT_DEATH(ReallocMemory(freed, 80, "x.cpp", 1),
                 "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
    EXPECT_DEATH(GetAllocSize(freed), "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得");

    // Aligned to 16 so the fake user pointer looks like a real one. Its offset word points back to
    // zeros, which fail the magic check.
    alignas(16) uint8_t foreign[kMemTagSpan + 64] = {};
    uint32_t offset = kMemTagSpan;
    std::memcpy(foreign + kMemTagSpan - 4, &offset, 4); // right offset word, no tag behind it
    EXPECT_DEATH(FreeMemory(foreign + kMemTagSpan), "FreeMemory Error : メモリタグの MagicID が不正です");
    EXPECT_DEATH(GetAllocSize(foreign + kMemTagSpan), "GetAllocSize Error : メモリタグの MagicID が不正です");
    // At foreign + 8, the 4 bytes below hold 0, so the tag looked up is the zeroed bytes at the
    // pointer itself, and the magic check fails again.
    EXPECT_DEATH(FreeMemory(foreign + 8), "FreeMemory Error : メモリタグの MagicID が不正です");
    (void)fence;
    (void)fence2;
}

// After the chunk is handed back, calls on the freed pointer still report a double free, naming
// the block's file and line. In the pattern, (.|\n)* spans the lines between the message and the
// file. A later 6 MiB block that may land on the same pages is fully usable.
TEST_F(HeapDeathTest, CallsOnTheFreedLastBlockOfAReturnedChunkStopWithTheDoubleFreeLine) {
    // The block is alone in its chunk, so its free gives the chunk's pages back.
    void *big = AllocMemory(&heap, 6 * kMiB, "lonely_block.cpp", 77);
    ASSERT_NE(big, nullptr);
    FreeMemory(big);
    ASSERT_EQ(CountChunks(heap), 1);
    EXPECT_DEATH(
        FreeMemory(big),
        "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました(.|\n)*lonely_block.cpp +line:77 ");
    EXPECT_DEATH(ReallocMemory(big, 80, "x.cpp", 1),
                 "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました(.|\n)*lonely_block.cpp");
    EXPECT_DEATH(GetAllocSize(big), "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得");

    // A new chunk may come back over the same pages: its blocks are live again.
    void *again = AllocMemory(&heap, 6 * kMiB, "again.cpp", 5);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetAllocSize(again), 6 * kMiB);
    FreeMemory(again);
    HeapErrorCheck(&heap);
}

// A named kind of damage and the text HeapErrorCheck must stop with after it.
struct Corruption {
    const char *name;
    // Takes the heap, a used block, and the user pointer of the free area between two used blocks.
    std::function<void(Heap &, uint8_t *used, uint8_t *freeAreaUser)> apply;
    const char *message;
};

// Each corruption is applied inside its own death-test child, so the parent's heap stays intact
// and every case starts from the same layout.
TEST_F(HeapDeathTest, HeapErrorCheckStopsOnEachKindOfCorruption) {
    auto *used = static_cast<uint8_t *>(Alloc(64));
    auto *freed = static_cast<uint8_t *>(Alloc(64));
    Alloc(64);
    FreeMemory(freed); // a free area between two used blocks
    // The layout first passes the check undamaged, so each death below comes from its own
    // corruption alone.
    HeapErrorCheck(&heap);

    const Corruption corruptions[] = {
        {"magic", [](Heap &, uint8_t *u, uint8_t *) { GetMemTag(u)->magicId = 0; }, "MagicID が不正です"},
        {"front guard", [](Heap &, uint8_t *u, uint8_t *) { GetMemTag(u)->frontGuard[3] = 0; },
         "HeapErrorCheck Error : デバッグ領域の破壊"},
        {"total sizes", [](Heap &h, uint8_t *, uint8_t *) { h.totalUseSize += 16; }, "総メモリサイズが一致しません"},
        {"link", [](Heap &, uint8_t *u, uint8_t *) { GetMemTag(u)->prev = GetMemTag(u)->next; },
         "メモリタグの連結情報が不正です"},
        {"use count", [](Heap &h, uint8_t *, uint8_t *) { h.useTagNum += 1; }, "使用メモリタグの数が一致しません"},
        {"second level", [](Heap &h, uint8_t *, uint8_t *) { h.secondLevelBitmap[20] |= 1; },
         "カテゴリ２テーブルエラー"},
        {"first level", [](Heap &h, uint8_t *, uint8_t *) { h.firstLevelBitmap |= 1u << 25; },
         "カテゴリ１テーブルエラー"},
        {"stored class", [](Heap &, uint8_t *, uint8_t *f) { GetMemTag(f)->sli ^= 1; },
         "空きメモリタグカテゴリ情報エラー"},
        {"free count", [](Heap &h, uint8_t *, uint8_t *) { h.freeTagNum += 1; }, "空きメモリタグの数が一致しません"},
        {"back offset",
         [](Heap &, uint8_t *u, uint8_t *) {
             // 16 more than the true distance, so the word no longer leads back to this block's
             // own tag.
             uint32_t wrong = kMemTagSpan + 16;
             std::memcpy(u - 4, &wrong, 4);
         },
         "ユーザーメモリが確保したヒープメモリの範囲にありません"},
    };
    for (const Corruption &c : corruptions) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                c.apply(heap, used, freed);
                HeapErrorCheck(&heap);
            },
            c.message);
    }
}

} // namespace
