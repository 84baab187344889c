// A traced two-level segregated-fit heap over chunks of memory pages. Every
// block carries a MemTag in front of it (magic word, allocating file and line,
// allocation ID, time stamp, guard bytes), so that live blocks can be listed
// and the heap checked for corruption. Detected corruption stops the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "rezov/base/critical_section.h"

struct Heap;
struct HeapMemInfo;

constexpr uint32_t kMemTagMagic = 0x4D454D44; // "DMEM"
constexpr uint8_t kMemTagLineHighBits = 0x03; // bits 16-17 of the line number
constexpr uint8_t kMemTagUsed = 0x04;
constexpr uint8_t kMemTagHasNext = 0x08; // a tag follows directly in the same chunk
constexpr uint8_t kMemTagHasPrev = 0x10; // a tag precedes directly in the same chunk
// A freed block the allocation front end keeps for reuse: the heap still holds
// it as used (it stays in the use list and is never joined), every call on it
// stops as on a freed block, and the front end releases it before any dump or
// check of its heaps. Its FLI byte names the keeper (no free list holds it).
constexpr uint8_t kMemTagKept = 0x20;
constexpr uint32_t kHeapAlignment = 16;
constexpr uint32_t kHeapGuardSize = 16;
constexpr uint8_t kHeapGuardByte = 0xAA;
constexpr uint32_t kMemTagIdMask = 0xFFFFFF;

struct MemTag {
    uint32_t magicId;
    char fileName[18]; // last 17 bytes of the source file name, "NoName" or "Free"
    uint8_t flags;
    uint8_t fli; // class of a free area
    uint8_t sli;
    uint8_t idHigh; // allocation ID bits 16-23
    uint16_t idLow; // allocation ID bits 0-15
    uint16_t time;
    uint16_t line; // line number bits 0-15
    uint32_t size; // bytes from this tag to the next one, the tag included
    uint8_t *userAddress;
    uint32_t userSize;
    MemTag *prev; // neighbours in the heap's tag list
    MemTag *next;
    MemTag *listPrev; // neighbours in the free list or the use list
    MemTag *listNext;
    Heap *heap;
    HeapMemInfo *useHeapMem;
    uint8_t frontGuard[kHeapGuardSize];
};

// A block's flags may be read under the front end's lock while the thread
// that keeps the block sets or clears its kept bit without that lock, so
// every access is a (relaxed) atomic one. Other fields of a kept block are
// touched only by its keeper or by a holder of the lock who stopped it.
inline uint8_t TagFlags(const MemTag *tag) {
    return __atomic_load_n(&tag->flags, __ATOMIC_RELAXED);
}
inline void SetTagFlags(MemTag *tag, uint8_t flags) {
    __atomic_store_n(&tag->flags, flags, __ATOMIC_RELAXED);
}

// The keeper of a kept block, read as its flags are.
inline uint8_t TagKeeper(const MemTag *tag) {
    return __atomic_load_n(&tag->fli, __ATOMIC_RELAXED);
}

// The tag name last made and the file name it came from: callers pass their
// compile-time source path, so the same pointer gives the same name.
struct MemTagNameCache {
    const char *source = nullptr;
    char copy[18] = {};
};

// The first multiple of the alignment past the tag and the 4-byte back-offset
// word: where a block's user bytes start.
constexpr uint32_t kMemTagSpan = (sizeof(MemTag) + 4 + kHeapAlignment - 1) & ~(kHeapAlignment - 1);
// The smallest remainder that is split off as a free area of its own: a tag,
// the least user area, a back guard and the alignment slack.
constexpr uint32_t kHeapMinFreeArea = kMemTagSpan + 3 * kHeapAlignment;

// What the page allocator reports of one region.
struct HeapPageInfo {
    void *address;
    size_t regionSize;
    uint8_t reserved[16];
};

using HeapPageAllocateFunction = int (*)(void *userData, HeapPageInfo *page, size_t size); // 0 or -1
using HeapPageAddressFunction = void *(*)(void *userData, HeapPageInfo *page);
using HeapPageSizeFunction = size_t (*)(void *userData, HeapPageInfo *page);
using HeapPageReleaseFunction = void (*)(void *userData, HeapPageInfo *page);

constexpr uint32_t kHeapMemInfoFromPages = 0x01; // the chunk goes back to the page allocator

// At the start of each chunk.
struct HeapMemInfo {
    uint8_t *address; // as the page allocator returned it
    size_t size;
    uint8_t *alignedStart;
    size_t alignedSize;
    uint8_t *useAreaStart;
    uint32_t useAreaSize;
    int useMemTagCount;
    MemTag *firstTag;
    HeapMemInfo *prev;
    HeapMemInfo *next;
    uint32_t flags;
    HeapPageInfo pageInfo;
};

struct Heap {
    int initialized = 0;
    uint32_t growthUnit = 0;
    void *pageUserData = nullptr;
    HeapPageAllocateFunction allocatePages = nullptr;
    HeapPageAddressFunction pageAddress = nullptr;
    HeapPageSizeFunction pageSize = nullptr;
    HeapPageReleaseFunction releasePages = nullptr;
    uint32_t aligned = 0;
    // Taken by threads that reuse kept blocks without the heap's lock too.
    std::atomic<uint32_t> idCounter = 0;
    uint16_t time = 0; // read without the lock: atomic accesses only
    MemTagNameCache names;
    HeapMemInfo *firstMemInfo = nullptr;
    int freeTagNum = 0;
    uint64_t totalFreeSize = 0;
    MemTag *firstTag = nullptr;
    MemTag *lastTag = nullptr;
    int useTagNum = 0;
    uint64_t totalUseSize = 0;
    MemTag *firstUseTag = nullptr;
    MemTag *lastUseTag = nullptr;
    uint32_t firstLevelBitmap = 0;
    uint32_t secondLevelBitmap[32] = {};
    MemTag *freeListHead[32][32] = {};
    MemTag *freeListTail[32][32] = {};
    TracedCriticalSection lock;
};

int InitializeHeap(Heap *heap, uint32_t growthUnit);
// Gives every chunk back, whatever it still holds, and clears the record.
int TerminateHeap(Heap *heap);
// Adds one chunk of at least size bytes. 0 or -1.
int AddHeapMemory(Heap *heap, size_t size);
void *AllocMemory(Heap *heap, size_t size, const char *file, int line);
void *ReallocMemory(void *userAddress, size_t size, const char *file, int line);
int FreeMemory(void *userAddress);
uint32_t GetAllocSize(void *userAddress);
// The same operations without taking the heap's lock, for a caller whose own
// lock already keeps every other thread out of the heap: the allocation front
// end, whose heaps are reached only through it.
void *AllocMemoryUnlocked(Heap *heap, size_t size, const char *file, int line);
void *ReallocMemoryUnlocked(void *userAddress, size_t size, const char *file, int line);
uint32_t GetAllocSizeUnlocked(void *userAddress);
// Checks the block as GetAllocSize and then as FreeMemory does and gives its
// tag. It reads only what the block's owner alone changes, so it needs no
// lock. The pointer is not null.
MemTag *CheckBlockToFree(void *userAddress);
// Frees a block that passed CheckBlockToFree.
void FreeCheckedBlockUnlocked(MemTag *tag);
// Marks a block that passed CheckBlockToFree as kept by keeper (1 to 255).
inline void KeepCheckedBlock(MemTag *tag, uint8_t keeper) {
    __atomic_store_n(&tag->fli, keeper, __ATOMIC_RELAXED);
    SetTagFlags(tag, TagFlags(tag) | kMemTagKept);
}
// Gives back a kept block as a used one of size bytes (at most its room),
// stamped anew. Needs no lock while the calling thread alone holds the kept
// block; names is the caller's own.
void *ReuseKeptBlockUnlocked(MemTag *tag, size_t size, const char *file, int line, MemTagNameCache *names);
// Frees a kept block in the heap.
void FreeKeptBlockUnlocked(MemTag *tag);
// The user bytes a block can hold in place: up to its back guard.
uint32_t GetBlockRoom(const MemTag *tag);
// The first kept block in the chain of tags after a used block, when the
// block and the free areas before that kept block cannot hold size bytes.
MemTag *FindKeptFollower(const MemTag *tag, size_t size);
// Checks every structure of the heap; a failed check stops the process. 0.
int HeapErrorCheck(Heap *heap);
void DumpMemTag(void *userAddress);
void DumpHeapAllocs(Heap *heap);
void SetHeapTime(Heap *heap, uint16_t seconds);

// The tag of a user address, found through the back-offset word below it.
MemTag *GetMemTag(const void *userAddress);
uint32_t GetMemTagId(const MemTag *tag);
int GetMemTagLine(const MemTag *tag);

// The page allocator the heaps use: mmap and munmap, sizes rounded up to pages.
// Released regions are kept mapped in a small bounded cache and reused for
// requests of about their size.
int AllocateHeapPages(void *userData, HeapPageInfo *page, size_t size);
void *GetHeapPagesAddress(void *userData, HeapPageInfo *page);
size_t GetHeapPagesSize(void *userData, HeapPageInfo *page);
void ReleaseHeapPages(void *userData, HeapPageInfo *page);
// Bytes the page allocator holds for reuse.
size_t GetCachedHeapPagesSize();
// Gives every kept region back to the system (at the library's end).
void ReleaseCachedHeapPages();
