// Allocation front end: picks the heap by size and keeps the totals of the
// live blocks. The two heaps are reached only through it, so its lock alone
// guards them: the hot paths use the heaps' unlocked operations, and the
// rare ones that take a heap's lock take it after the front end's.
#include "rezov/base/memory.h"

#include <cstdio>
#include <cstring>

#include "rezov/base/clock.h"
#include "rezov/base/critical_section.h"
#include "rezov/base/heap.h"
#include "rezov/base/log.h"

namespace {

constexpr uint32_t kSmallHeapGrowth = 4 * 1048576;
constexpr uint32_t kLargeHeapGrowth = 32 * 1048576;

constinit Heap smallHeap;
constinit Heap largeHeap;
// Constant-initialised, so it exists before any static constructor allocates.
constinit TracedCriticalSection frontLock;
int initialized = 0;
uint64_t totalSize = 0;
int allocCount = 0;

struct FrontGuard {
    FrontGuard(const char *file, int line) { LockCriticalSection(&frontLock, file, line); }
    ~FrontGuard() { UnlockCriticalSection(&frontLock); }
    FrontGuard(const FrontGuard &) = delete;
    FrontGuard &operator=(const FrontGuard &) = delete;
};

#define FRONT_LOCK() FrontGuard frontGuard(__FILE__, __LINE__)

} // namespace

int InitMemAlloc() {
    FRONT_LOCK();
    InitializeHeap(&smallHeap, kSmallHeapGrowth);
    InitializeHeap(&largeHeap, kLargeHeapGrowth);
    initialized = 1;
    return 0;
}

int TermMemAlloc() {
    FRONT_LOCK();
    if (initialized) {
        TerminateHeap(&smallHeap);
        TerminateHeap(&largeHeap);
    }
    ReleaseCachedHeapPages();
    initialized = 0;
    // The blocks are gone with their heaps.
    totalSize = 0;
    allocCount = 0;
    return 0;
}

void *MemAlloc(size_t size, const char *file, int line) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    FRONT_LOCK();
    if (!initialized) {
        InitMemAlloc();
    }
    if (size == 0) {
        size = 1;
    }
    void *block = AllocMemoryUnlocked(size <= kSmallBlockLimit ? &smallHeap : &largeHeap, size, file, line);
    if (block == nullptr) {
        DumpMemAlloc();
        CheckMemAlloc();
        return nullptr;
    }
    totalSize += GetMemTag(block)->userSize;
    allocCount += 1;
    return block;
}

void *MemAllocZeroed(size_t size, const char *file, int line) {
    void *block = MemAlloc(size, file, line);
    if (block != nullptr) {
        std::memset(block, 0, size == 0 ? 1 : size);
    }
    return block;
}

void *MemRealloc(void *pointer, size_t size, const char *file, int line) {
    if (pointer == nullptr) {
        return MemAlloc(size, file, line);
    }
    FRONT_LOCK();
    uint32_t oldSize = GetAllocSizeUnlocked(pointer);
    void *block = size > 0xFFFFFFFFu ? nullptr : ReallocMemoryUnlocked(pointer, size, file, line);
    if (block == nullptr) {
        DumpMemAlloc();
        return nullptr;
    }
    totalSize = totalSize - oldSize + GetAllocSizeUnlocked(block);
    return block;
}

void MemFree(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    // The tag's lines start loading before the lock, which would hold them back.
    __builtin_prefetch(static_cast<uint8_t *>(pointer) - 4);
    __builtin_prefetch(static_cast<uint8_t *>(pointer) - kMemTagSpan, 1);
    __builtin_prefetch(static_cast<uint8_t *>(pointer) - kMemTagSpan + 64, 1);
    FRONT_LOCK();
    totalSize -= FreeMemoryUnlocked(pointer);
    allocCount -= 1;
}

uint64_t GetMemAllocTotalSize() {
    FRONT_LOCK();
    return totalSize;
}

int GetMemAllocCount() {
    FRONT_LOCK();
    return allocCount;
}

int DumpMemAlloc() {
    FRONT_LOCK();
    WriteLogUtf8("\n");
    WriteLogUtf8("Alloc memory dump\n");
    if (initialized) {
        DumpHeapAllocs(&smallHeap);
        DumpHeapAllocs(&largeHeap);
    }
    char text[128];
    std::snprintf(text, sizeof(text), "\tTotal size:%llu(%.3fkb)  Alloc num:%d\n",
                  static_cast<unsigned long long>(totalSize), static_cast<double>(totalSize) / 1024.0, allocCount);
    WriteLogUtf8(text);
    WriteLogUtf8("\n");
    return 0;
}

int CheckMemAlloc() {
    FRONT_LOCK();
    if (initialized) {
        HeapErrorCheck(&smallHeap);
        HeapErrorCheck(&largeHeap);
    }
    return 0;
}

int UpdateMemAllocTime() {
    FRONT_LOCK();
    if (initialized) {
        uint16_t seconds = static_cast<uint16_t>(GetMillisecondCount() / 1000);
        SetHeapTime(&smallHeap, seconds);
        SetHeapTime(&largeHeap, seconds);
    }
    return 0;
}
