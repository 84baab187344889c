// Allocation front end: picks the heap by size and keeps the totals of the
// live blocks. The two heaps are reached only through it, so its lock alone
// guards them: the hot paths use the heaps' unlocked operations, and the
// rare ones that take a heap's lock take it after the front end's.
#include "rezov/base/memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "rezov/base/clock.h"
#include "rezov/base/critical_section.h"
#include "rezov/base/heap.h"
#include "rezov/base/log.h"
#include "rezov/base/page_zeroing.h"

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

// The first thread to use the front end holds a bias on its lock: while no
// other thread has come, it enters and leaves by plain stores of its nesting
// depth, without the atomic operations of a mutex (each of which waits for
// every store still pending, and an allocation leaves many). The first call
// from another thread revokes the bias for good: it marks the bias revoked,
// has the system run a memory barrier on every thread of the process, waits
// until the owner is out, and from then on every call takes frontLock.
//
// The owner stores its depth and then reads the mark; the revoker stores the
// mark and then reads the depth. The process-wide barrier between the
// revoker's two steps keeps the two from both seeing the old values.
enum BiasState : int { kBiasNone, kBiasHeld, kBiasRevoking, kBiasRevoked };
constinit std::atomic<int> biasState{kBiasNone};
constinit std::atomic<int> biasDepth{0}; // the owner's nesting depth in the front end
constinit thread_local bool holdsBias = false;
constinit std::mutex biasRevokeLock;

long Membarrier(int command) {
    return syscall(SYS_membarrier, command, 0, 0);
}

// Gives the bias to the calling thread when nobody holds it yet; without the
// process-wide barrier no thread may hold it.
void TakeBias() {
    static const bool barrierReady = Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    int expected = kBiasNone;
    if (biasState.compare_exchange_strong(expected, barrierReady ? kBiasHeld : kBiasRevoked,
                                          std::memory_order_acq_rel)) {
        holdsBias = barrierReady;
    }
}

void RevokeBias() {
    std::lock_guard<std::mutex> hold(biasRevokeLock);
    if (biasState.load(std::memory_order_acquire) == kBiasRevoked) {
        return;
    }
    biasState.store(kBiasRevoking, std::memory_order_seq_cst);
    // A process made by fork may lack the registration the quick barrier needs.
    if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) {
        Membarrier(MEMBARRIER_CMD_GLOBAL);
    }
    while (biasDepth.load(std::memory_order_acquire) != 0) {
        sched_yield();
    }
    biasState.store(kBiasRevoked, std::memory_order_release);
}

// Enters the front end; true when the calling thread entered on its bias.
bool EnterFront(const char *file, int line) {
    if (biasState.load(std::memory_order_relaxed) == kBiasNone) {
        TakeBias();
    }
    if (holdsBias) {
        const int depth = biasDepth.load(std::memory_order_relaxed);
        biasDepth.store(depth + 1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        // Nested in its own call, the owner is in already: a revoker waits for it.
        if (depth > 0 || biasState.load(std::memory_order_relaxed) == kBiasHeld) {
            return true;
        }
        // Revoked: the revoker waits for this depth to drop, then both take the lock.
        biasDepth.store(0, std::memory_order_release);
        holdsBias = false;
    } else if (biasState.load(std::memory_order_acquire) != kBiasRevoked) {
        RevokeBias();
    }
    LockCriticalSection(&frontLock, file, line);
    return false;
}

void LeaveFront(bool onBias) {
    if (onBias) {
        biasDepth.store(biasDepth.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    } else {
        UnlockCriticalSection(&frontLock);
    }
}

struct FrontGuard {
    FrontGuard(const char *file, int line) : onBias(EnterFront(file, line)) {}
    ~FrontGuard() { LeaveFront(onBias); }
    FrontGuard(const FrontGuard &) = delete;
    FrontGuard &operator=(const FrontGuard &) = delete;
    const bool onBias;
};

#define FRONT_LOCK() FrontGuard frontGuard(__FILE__, __LINE__)

} // namespace

// Freed small blocks kept for reuse by the next request of the same rounded
// size: such a block is given back as it lies, without the joins of its free
// and the split of its next allocation. Each size has a list linked through
// the blocks' own first bytes. The front end counts a kept block as freed at
// once; the heap holds it as used (its tag marks it kept, so every call on it
// stops as on a freed block) until the block is reused or released, which
// happens before every dump and check of the heaps and whenever an allocation
// fails. The kept bytes are bounded.
constexpr uint32_t kKeptRoomLimit = 1024;
constexpr uint64_t kKeptBytesLimit = 256 * 1024;
struct KeptBlocks {
    MemTag *heads[kKeptRoomLimit / 16 + 1] = {};
    uint64_t bytes = 0;
};
constinit KeptBlocks kept;

// The links of a kept block, in its first user bytes (a block holds at least 16).
struct KeptLinks {
    MemTag *next;
    MemTag *prev;
};

KeptLinks LinksOf(const MemTag *tag) {
    KeptLinks links;
    std::memcpy(&links, tag->userAddress, sizeof(links));
    return links;
}

void SetLinks(MemTag *tag, const KeptLinks &links) {
    std::memcpy(tag->userAddress, &links, sizeof(links));
}

void SetPrevLink(MemTag *tag, MemTag *prev) {
    KeptLinks links = LinksOf(tag);
    links.prev = prev;
    SetLinks(tag, links);
}

// Keeps a freed block that passed its checks, when it is small and the bound allows.
bool KeepBlock(MemTag *tag) {
    // Only a block that holds just its own request's rounded size: a program
    // asks for the same sizes again and again, while the room of a block that
    // took in the slack of its free area may match no request.
    const uint32_t room = GetBlockRoom(tag);
    if (tag->heap != &smallHeap || room > kKeptRoomLimit || room != ((tag->userSize + 15) & ~15u) ||
        kept.bytes + tag->size > kKeptBytesLimit) {
        return false;
    }
    KeepCheckedBlock(tag);
    MemTag *&head = kept.heads[room / 16];
    SetLinks(tag, KeptLinks{head, nullptr});
    if (head != nullptr) {
        SetPrevLink(head, tag);
    }
    head = tag;
    kept.bytes += tag->size;
    return true;
}

// Takes a kept block out of its list.
void Unkeep(MemTag *tag) {
    const KeptLinks links = LinksOf(tag);
    if (links.prev != nullptr) {
        KeptLinks before = LinksOf(links.prev);
        before.next = links.next;
        SetLinks(links.prev, before);
    } else {
        kept.heads[GetBlockRoom(tag) / 16] = links.next;
    }
    if (links.next != nullptr) {
        SetPrevLink(links.next, links.prev);
    }
    kept.bytes -= tag->size;
}

void *ReuseKeptBlock(size_t size, const char *file, int line) {
    const size_t room = (size + 15) & ~size_t(15);
    if (room > kKeptRoomLimit || kept.heads[room / 16] == nullptr) {
        return nullptr;
    }
    MemTag *tag = kept.heads[room / 16];
    Unkeep(tag);
    return ReuseKeptBlockUnlocked(tag, size, file, line);
}

// Frees every kept block in its heap. False when none was kept.
bool ReleaseKeptBlocks() {
    if (kept.bytes == 0) {
        return false;
    }
    for (MemTag *&head : kept.heads) {
        while (head != nullptr) {
            MemTag *tag = head;
            head = LinksOf(tag).next;
            FreeKeptBlockUnlocked(tag);
        }
    }
    kept.bytes = 0;
    return true;
}

// Frees the kept blocks that stand where a block would grow in place: a kept
// block must not make a block move that could have grown.
void ReleaseKeptFollowers(void *pointer, size_t size) {
    if (kept.bytes == 0) {
        return;
    }
    const MemTag *tag = GetMemTag(pointer);
    while (MemTag *follower = FindKeptFollower(tag, size)) {
        Unkeep(follower);
        FreeKeptBlockUnlocked(follower);
    }
}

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
    kept = KeptBlocks{}; // gone with their heap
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
    Heap *heap = size <= kSmallBlockLimit ? &smallHeap : &largeHeap;
    void *block = ReuseKeptBlock(size, file, line);
    if (block == nullptr) {
        block = AllocMemoryUnlocked(heap, size, file, line);
    }
    if (block == nullptr && ReleaseKeptBlocks()) {
        block = AllocMemoryUnlocked(heap, size, file, line);
    }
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
        // The heaps' pages come from private anonymous mappings.
        ZeroHeapMemory(block, size == 0 ? 1 : size);
    }
    return block;
}

void *MemRealloc(void *pointer, size_t size, const char *file, int line) {
    if (pointer == nullptr) {
        return MemAlloc(size, file, line);
    }
    FRONT_LOCK();
    uint32_t oldSize = GetAllocSizeUnlocked(pointer);
    if (size <= 0xFFFFFFFFu) {
        ReleaseKeptFollowers(pointer, size);
    }
    void *block = size > 0xFFFFFFFFu ? nullptr : ReallocMemoryUnlocked(pointer, size, file, line);
    if (block == nullptr && size != 0 && size <= 0xFFFFFFFFu && ReleaseKeptBlocks()) {
        block = ReallocMemoryUnlocked(pointer, size, file, line);
    }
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
    MemTag *tag = CheckBlockToFreeUnlocked(pointer);
    totalSize -= tag->userSize;
    allocCount -= 1;
    if (!KeepBlock(tag)) {
        FreeCheckedBlockUnlocked(tag);
    }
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
    ReleaseKeptBlocks();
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
    ReleaseKeptBlocks();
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
