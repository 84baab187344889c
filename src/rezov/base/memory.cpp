// Allocation front end: picks the heap by size and keeps the totals of the
// live blocks. The two heaps are reached only through it, so its lock alone
// guards them: the hot paths use the heaps' unlocked operations, and the
// rare ones that take a heap's lock take it after the front end's. Small
// blocks a thread freed are kept by that thread and reused without the lock
// (the kept blocks below).
#include "rezov/base/memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <linux/membarrier.h>
#include <new>
#include <sched.h>
#include <sys/mman.h>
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

namespace {

// Freed small blocks kept for reuse by the next request of the same rounded
// size: such a block is given back as it lies, without the joins of its free
// and the split of its next allocation. Each thread keeps its own, so that
// keeping and reusing need no lock: a short stack of blocks per size, in a
// record apart from the blocks, so that neither touches another block. The
// front end counts a kept block as freed at once; the heap holds it as used
// (its tag marks it kept and names its keeper, so every call on it stops as
// on a freed block) until the block is reused or released. Every dump and
// check of the heaps, a failed allocation, termination and a thread's end
// release them first. The kept bytes of each thread are bounded.
constexpr uint32_t kKeptRoomLimit = 1024;
constexpr uint64_t kKeptBytesLimit = 256 * 1024;
constexpr uint32_t kKeptPerSize = 64;
constexpr size_t kKeptSizes = kKeptRoomLimit / 16 + 1;
// Keepers are numbered 1 to 255 in a tag's byte; a thread beyond them keeps nothing.
constexpr int kMaxKeepers = 255;

struct BlockCache {
    uint32_t counts[kKeptSizes] = {};
    MemTag *blocks[kKeptSizes][kKeptPerSize] = {};
    uint64_t bytes = 0;
    // The live-block count and user bytes that this thread's calls without
    // the lock added (negative for frees); stoppers fold them into the totals.
    std::atomic<int64_t> countDelta{0};
    std::atomic<int64_t> sizeDelta{0};
    // The owner works on the cache without the lock only while inside is 1
    // and stopped is 0. A holder of the lock stops a cache by setting stopped,
    // running a process-wide barrier and waiting for inside to drop, the
    // same handshake as the lock's bias; from then on the owner's calls
    // take the lock, which the stopper holds until it resumes the cache.
    std::atomic<int> inside{0};
    std::atomic<int> stopped{0};
    MemTagNameCache names;
    uint8_t keeper = 0;
};

enum CacheState : uint8_t { kCacheNone, kCacheRegistered, kCacheGone };
// The thread's cache, made on its first locked call (null until then and after its end).
constinit thread_local BlockCache *threadCache = nullptr;
constinit thread_local uint8_t threadCacheState = kCacheNone;
// Every registered cache by keeper number; guarded by the front lock.
constinit BlockCache *caches[kMaxKeepers + 1] = {};
constinit int stopDepth = 0; // guarded by the front lock
// Whether the quick process-wide barrier works; without it the owners enter
// with a full fence instead. Set before the first cache is registered.
constinit std::atomic<bool> cacheBarrierReady{false};

[[gnu::always_inline]] inline bool EnterCache(BlockCache &cache) {
    if (cacheBarrierReady.load(std::memory_order_relaxed)) {
        cache.inside.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        cache.inside.store(1, std::memory_order_seq_cst);
    }
    if (cache.stopped.load(std::memory_order_acquire) != 0) {
        cache.inside.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

[[gnu::always_inline]] inline void LeaveCache(BlockCache &cache) {
    cache.inside.store(0, std::memory_order_release);
}

// Adds to a counter only its owner writes.
void AddOwned(std::atomic<int64_t> &counter, int64_t amount) {
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

// The stack a kept block stands in: that of its user size rounded up to 16,
// for the requests of that rounded size. A block may hold more (the heap
// leaves a remainder too small to split with the block), as a block the heap
// carves for such a request may.
size_t KeptIndex(const MemTag *tag) {
    return (tag->userSize + 15) / 16;
}

// A block that may be kept: a small one.
bool IsKeepable(const MemTag *tag) {
    return tag->heap == &smallHeap && tag->userSize <= kKeptRoomLimit;
}

// Keeps a keepable block that passed its checks, when the bounds allow. The
// caller is inside the cache or holds the lock with no cache stopped.
[[gnu::always_inline]] inline bool PushKept(BlockCache &cache, MemTag *tag) {
    const size_t index = KeptIndex(tag);
    if (cache.counts[index] == kKeptPerSize || cache.bytes + tag->size > kKeptBytesLimit) {
        return false;
    }
    KeepCheckedBlock(tag, cache.keeper);
    cache.blocks[index][cache.counts[index]++] = tag;
    cache.bytes += tag->size;
    return true;
}

// Takes the block kept last for a rounded size of index x 16 bytes, or null.
MemTag *PopKept(BlockCache &cache, size_t index) {
    if (cache.counts[index] == 0) {
        return nullptr;
    }
    MemTag *tag = cache.blocks[index][--cache.counts[index]];
    cache.bytes -= tag->size;
    return tag;
}

// Takes a kept block out of the cache wherever it stands; false when the
// cache does not hold it.
bool Unkeep(BlockCache &cache, MemTag *tag) {
    const size_t index = KeptIndex(tag);
    MemTag **stack = cache.blocks[index];
    uint32_t &count = cache.counts[index];
    for (uint32_t i = 0; i < count; ++i) {
        if (stack[i] == tag) {
            std::memmove(&stack[i], &stack[i + 1], (count - i - 1) * sizeof(MemTag *));
            count -= 1;
            cache.bytes -= tag->size;
            return true;
        }
    }
    return false;
}

// Frees every block of a cache in its heap and folds its counters into the
// totals. The caller holds the lock and the owner is out of the cache.
void EmptyCache(BlockCache &cache) {
    if (cache.bytes != 0) {
        for (size_t index = 0; index < kKeptSizes; ++index) {
            for (uint32_t i = 0; i < cache.counts[index]; ++i) {
                FreeKeptBlockUnlocked(cache.blocks[index][i]);
            }
            cache.counts[index] = 0;
        }
        cache.bytes = 0;
    }
    allocCount += static_cast<int>(cache.countDelta.exchange(0, std::memory_order_relaxed));
    totalSize += static_cast<uint64_t>(cache.sizeDelta.exchange(0, std::memory_order_relaxed));
}

// The cache record lives in pages of its own: the heaps serve the layer, not
// their own bookkeeping.
BlockCache *MakeCacheRecord() {
    void *pages = mmap(nullptr, sizeof(BlockCache), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : new (pages) BlockCache();
}

void DropCacheRecord(BlockCache *cache) {
    cache->~BlockCache();
    munmap(cache, sizeof(BlockCache));
}

// Ends the calling thread's cache: its blocks go back to the heap.
void RetireThreadCache() {
    FRONT_LOCK();
    BlockCache *cache = threadCache;
    threadCache = nullptr;
    threadCacheState = kCacheGone;
    if (cache != nullptr) {
        EmptyCache(*cache);
        caches[cache->keeper] = nullptr;
        DropCacheRecord(cache);
    }
}

// Gives the calling thread a cache of its own on its first locked call.
void RegisterThreadCache() {
    if (threadCacheState != kCacheNone) {
        return;
    }
    threadCacheState = kCacheGone;
    static const bool barrierReady = Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    cacheBarrierReady.store(barrierReady, std::memory_order_relaxed);
    int keeper = 1;
    while (keeper <= kMaxKeepers && caches[keeper] != nullptr) {
        keeper += 1;
    }
    BlockCache *cache = keeper <= kMaxKeepers ? MakeCacheRecord() : nullptr;
    if (cache == nullptr) {
        return;
    }
    cache->keeper = static_cast<uint8_t>(keeper);
    cache->stopped.store(stopDepth > 0 ? 1 : 0, std::memory_order_relaxed);
    caches[keeper] = cache;
    threadCache = cache;
    threadCacheState = kCacheRegistered;
    struct Retirer {
        ~Retirer() { RetireThreadCache(); }
    };
    static thread_local Retirer retirer;
    (void)retirer;
}

// Stops every cache and empties it into the heaps, until ResumeCaches: while
// stopped, no block is kept or reused, so the heaps hold every freed block
// as free and the totals are exact. Nests. The caller holds the lock.
void StopCaches() {
    if (stopDepth++ > 0) {
        return;
    }
    bool others = false;
    for (BlockCache *cache : caches) {
        if (cache != nullptr) {
            cache->stopped.store(1, std::memory_order_seq_cst);
            others = others || cache != threadCache;
        }
    }
    if (others) {
        if (!cacheBarrierReady.load(std::memory_order_relaxed)) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        } else if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) {
            Membarrier(MEMBARRIER_CMD_GLOBAL);
        }
    }
    for (BlockCache *cache : caches) {
        if (cache != nullptr) {
            while (cache->inside.load(std::memory_order_acquire) != 0) {
                sched_yield();
            }
            EmptyCache(*cache);
        }
    }
}

void ResumeCaches() {
    if (--stopDepth > 0) {
        return;
    }
    for (BlockCache *cache : caches) {
        if (cache != nullptr) {
            cache->stopped.store(0, std::memory_order_release);
        }
    }
}

struct CachesStopped {
    CachesStopped() { StopCaches(); }
    ~CachesStopped() { ResumeCaches(); }
    CachesStopped(const CachesStopped &) = delete;
    CachesStopped &operator=(const CachesStopped &) = delete;
};

// The calling thread's cache when it may be used under the lock, or null.
BlockCache *OwnCacheUnderLock() {
    RegisterThreadCache();
    return stopDepth == 0 ? threadCache : nullptr;
}

// Reuses a kept block of the thread's own without the lock, or gives null.
void *ReuseQuickly(size_t size, const char *file, int line) {
    BlockCache *cache = threadCache;
    if (cache == nullptr || !EnterCache(*cache)) {
        return nullptr;
    }
    MemTag *tag = PopKept(*cache, (size + 15) / 16);
    void *block = nullptr;
    if (tag != nullptr) {
        block = ReuseKeptBlockUnlocked(tag, size, file, line, &cache->names);
        AddOwned(cache->countDelta, 1);
        AddOwned(cache->sizeDelta, static_cast<int64_t>(size));
    }
    LeaveCache(*cache);
    return block;
}

// Keeps a checked, keepable block in the thread's own cache without the lock.
bool KeepQuickly(MemTag *tag) {
    BlockCache *cache = threadCache;
    if (cache == nullptr || !EnterCache(*cache)) {
        return false;
    }
    const uint32_t userSize = tag->userSize;
    const bool keptIt = PushKept(*cache, tag);
    if (keptIt) {
        AddOwned(cache->countDelta, -1);
        AddOwned(cache->sizeDelta, -static_cast<int64_t>(userSize));
    }
    LeaveCache(*cache);
    return keptIt;
}

// Frees the kept blocks that stand where a block would grow in place: a kept
// block must not make a block move that could have grown. One of the calling
// thread's own is taken out directly; one of another thread's is released
// with every other by stopping the caches, which the caller resumes when
// stopped turns true.
void ReleaseKeptFollowers(void *pointer, size_t size, bool *stopped) {
    const MemTag *tag = GetMemTag(pointer);
    while (MemTag *follower = FindKeptFollower(tag, size)) {
        BlockCache *own = OwnCacheUnderLock();
        if (own != nullptr && TagKeeper(follower) == own->keeper && Unkeep(*own, follower)) {
            FreeKeptBlockUnlocked(follower);
        } else if (stopDepth == 0) {
            StopCaches();
            *stopped = true;
        } else {
            return; // stopped caches keep nothing
        }
    }
}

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
    CachesStopped stopped;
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

namespace {

[[gnu::noinline]] void *AllocateLocked(size_t size, const char *file, int line) {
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
    void *block = nullptr;
    if (BlockCache *own = OwnCacheUnderLock(); own != nullptr && size <= kKeptRoomLimit) {
        if (MemTag *tag = PopKept(*own, (size + 15) / 16)) {
            block = ReuseKeptBlockUnlocked(tag, size, file, line, &heap->names);
        }
    }
    if (block == nullptr) {
        block = AllocMemoryUnlocked(heap, size, file, line);
    }
    if (block == nullptr) {
        CachesStopped stopped;
        block = AllocMemoryUnlocked(heap, size, file, line);
        if (block == nullptr) {
            DumpMemAlloc();
            CheckMemAlloc();
            return nullptr;
        }
    }
    totalSize += GetMemTag(block)->userSize;
    allocCount += 1;
    return block;
}

} // namespace

void *MemAlloc(size_t size, const char *file, int line) {
    if (size - 1 < kKeptRoomLimit) {
        if (void *block = ReuseQuickly(size, file, line)) {
            return block;
        }
    }
    return AllocateLocked(size, file, line);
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
    bool stopped = false;
    if (size <= 0xFFFFFFFFu) {
        ReleaseKeptFollowers(pointer, size, &stopped);
    }
    void *block = size > 0xFFFFFFFFu ? nullptr : ReallocMemoryUnlocked(pointer, size, file, line);
    if (block == nullptr && size != 0 && size <= 0xFFFFFFFFu && !stopped) {
        StopCaches();
        stopped = true;
        block = ReallocMemoryUnlocked(pointer, size, file, line);
    }
    if (block == nullptr) {
        DumpMemAlloc();
    } else {
        totalSize = totalSize - oldSize + GetAllocSizeUnlocked(block);
    }
    if (stopped) {
        ResumeCaches();
    }
    return block;
}

namespace {

// Frees a checked block under the lock: kept when the thread's cache can
// take it, else given back to its heap.
[[gnu::noinline]] void FreeLocked(MemTag *tag, bool keepable) {
    FRONT_LOCK();
    totalSize -= tag->userSize;
    allocCount -= 1;
    BlockCache *own = keepable ? OwnCacheUnderLock() : nullptr;
    if (own == nullptr || !PushKept(*own, tag)) {
        FreeCheckedBlockUnlocked(tag);
    }
}

} // namespace

void MemFree(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    // The tag's lines start loading at once.
    __builtin_prefetch(static_cast<uint8_t *>(pointer) - 4);
    __builtin_prefetch(static_cast<uint8_t *>(pointer) - kMemTagSpan, 1);
    __builtin_prefetch(static_cast<uint8_t *>(pointer) - kMemTagSpan + 64, 1);
    // The checks read only what the block's owner changes: no lock needed.
    MemTag *tag = CheckBlockToFree(pointer);
    const bool keepable = IsKeepable(tag);
    if (!keepable || !KeepQuickly(tag)) {
        FreeLocked(tag, keepable);
    }
}

namespace {

// The totals with what the threads' caches added since they were last folded in.
int64_t LiveCount() {
    int64_t count = allocCount;
    for (BlockCache *cache : caches) {
        if (cache != nullptr) {
            count += cache->countDelta.load(std::memory_order_relaxed);
        }
    }
    return count;
}

uint64_t LiveTotal() {
    uint64_t total = totalSize;
    for (BlockCache *cache : caches) {
        if (cache != nullptr) {
            total += static_cast<uint64_t>(cache->sizeDelta.load(std::memory_order_relaxed));
        }
    }
    return total;
}

} // namespace

uint64_t GetMemAllocTotalSize() {
    FRONT_LOCK();
    return LiveTotal();
}

int GetMemAllocCount() {
    FRONT_LOCK();
    return static_cast<int>(LiveCount());
}

int DumpMemAlloc() {
    FRONT_LOCK();
    CachesStopped stopped;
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
    CachesStopped stopped;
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
