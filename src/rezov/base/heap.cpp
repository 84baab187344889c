// Two-level segregated-fit heap with traced blocks.
//
// Layout of a block: MemTag, back-offset word, user bytes, back guard. Free
// areas carry a tag and a back guard too. Every size class of a power of two
// is split into 32 lists; a search finds a list whose every area is large
// enough from two bitmaps, without walking a list.
#include "rezov/base/heap.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#include "rezov/base/log.h"

namespace {

constexpr uint64_t kMiB = 1048576;
// The largest chunk request: its use area must fit the 32-bit size fields.
constexpr uint64_t kMaxChunkRequest = 0xFFFF0000u;

uintptr_t AddressOf(const void *pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}
MemTag *TagAt(uintptr_t address) {
    return reinterpret_cast<MemTag *>(address);
}
uint64_t AlignUp(uint64_t value) {
    return (value + kHeapAlignment - 1) & ~uint64_t(kHeapAlignment - 1);
}
uint64_t AlignDown(uint64_t value) {
    return value & ~uint64_t(kHeapAlignment - 1);
}

long long AsNumber(const void *pointer) {
    return static_cast<long long>(AddressOf(pointer));
}

// Size class: first level the highest set bit, second level the next five bits.
struct SizeClass {
    int first;
    int second;
};

// Free areas are far above 32 bytes; smaller sizes (growth requests for tiny
// blocks) take second level 0.
SizeClass ClassOf(uint64_t size) {
    int first = 63 - __builtin_clzll(size);
    int second = first >= 5 ? static_cast<int>((size - (uint64_t(1) << first)) >> (first - 5)) : 0;
    return {first, second};
}

SizeClass NextClass(SizeClass c) {
    return c.second == 31 ? SizeClass{c.first + 1, 0} : SizeClass{c.first, c.second + 1};
}

uint64_t ClassStart(SizeClass c) {
    return (uint64_t(1) << c.first) + (uint64_t(c.second) << (c.first - 5));
}

bool IsUsed(const MemTag *tag) {
    return (TagFlags(tag) & kMemTagUsed) != 0;
}

// A block its caller may still use: used and not kept for reuse after a free.
bool IsLive(const MemTag *tag) {
    return (TagFlags(tag) & (kMemTagUsed | kMemTagKept)) == kMemTagUsed;
}

MemTag *FollowingTag(const MemTag *tag) {
    return (TagFlags(tag) & kMemTagHasNext) != 0 ? tag->next : nullptr;
}
MemTag *PrecedingTag(const MemTag *tag) {
    return (TagFlags(tag) & kMemTagHasPrev) != 0 ? tag->prev : nullptr;
}

uint8_t *BackGuard(const MemTag *tag) {
    return reinterpret_cast<uint8_t *>(AddressOf(tag) + tag->size - kHeapGuardSize);
}

void WriteGuards(MemTag *tag) {
    std::memset(tag->frontGuard, kHeapGuardByte, kHeapGuardSize);
    std::memset(BackGuard(tag), kHeapGuardByte, kHeapGuardSize);
}

bool GuardIntact(const uint8_t *guard) {
    static const uint8_t kPattern[kHeapGuardSize] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
                                                     0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    return std::memcmp(guard, kPattern, kHeapGuardSize) == 0;
}

bool GuardsIntact(const MemTag *tag) {
    return GuardIntact(tag->frontGuard) && GuardIntact(BackGuard(tag));
}

uint32_t ReadBackOffset(const void *userAddress) {
    uint32_t offset;
    std::memcpy(&offset, static_cast<const uint8_t *>(userAddress) - 4, 4);
    return offset;
}

// Copies count bytes (at most 17) as two overlapping fixed-size moves, which
// is cheaper than a general copy of a variable length.
void CopyNameBytes(char *to, const char *from, size_t count) {
    if (count >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + count - 16, from + count - 16, 16);
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else {
        for (size_t i = 0; i < count; ++i) {
            to[i] = from[i];
        }
    }
}

void SetTagName(MemTag *tag, const char *file) {
    static_assert(sizeof(tag->fileName) - 1 <= 32);
    if (file == nullptr) {
        file = "NoName";
    }
    size_t length = std::strlen(file);
    size_t kept = length > sizeof(tag->fileName) - 1 ? sizeof(tag->fileName) - 1 : length;
    CopyNameBytes(tag->fileName, file + (length - kept), kept);
    tag->fileName[kept] = '\0';
}

void SetTagLine(MemTag *tag, int line) {
    if (line < 0) {
        line = 0;
    }
    tag->line = static_cast<uint16_t>(line & 0xFFFF);
    SetTagFlags(tag,
                static_cast<uint8_t>((TagFlags(tag) & ~kMemTagLineHighBits) | ((line >> 16) & kMemTagLineHighBits)));
}

void SetTagId(Heap *heap, MemTag *tag) {
    // The counter runs over all 32 bits; 2^32 is a multiple of 2^24, so its
    // low 24 bits count 0 to 16,777,215 and start again at 0.
    uint32_t id = heap->idCounter.fetch_add(1, std::memory_order_relaxed) & kMemTagIdMask;
    tag->idHigh = static_cast<uint8_t>(id >> 16);
    tag->idLow = static_cast<uint16_t>(id & 0xFFFF);
}

uint16_t HeapTime(const Heap *heap) {
    return __atomic_load_n(&heap->time, __ATOMIC_RELAXED);
}

// Stamps the tag of a used block: name, line, a new ID and the time.
[[gnu::always_inline]] inline void StampUsedTag(Heap *heap, MemTag *tag, const char *file, int line,
                                                MemTagNameCache *names) {
    static_assert(sizeof(names->copy) == sizeof(tag->fileName));
    SetTagId(heap, tag);
    if (file == nullptr || file != names->source) {
        SetTagName(tag, file);
        std::memcpy(names->copy, tag->fileName, sizeof(names->copy));
        names->source = file;
    } else {
        std::memcpy(tag->fileName, names->copy, sizeof(tag->fileName));
    }
    SetTagLine(tag, line);
    tag->time = HeapTime(heap);
}

void StampUsedTag(Heap *heap, MemTag *tag, const char *file, int line) {
    StampUsedTag(heap, tag, file, line, &heap->names);
}

void DumpTag(const MemTag *tag) {
    char name[sizeof(tag->fileName)];
    std::memcpy(name, tag->fileName, sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    char text[512];
    int length = std::snprintf(
        text, sizeof(text),
        "\tsize:%10u(%10.3fkb)  user size:%10u(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%08llx"
        "  data:[",
        tag->size, static_cast<double>(static_cast<float>(tag->size) / 1024.0f), tag->userSize,
        static_cast<double>(static_cast<float>(tag->userSize) / 1024.0f), static_cast<int>(tag->time), name,
        GetMemTagLine(tag), static_cast<int>(GetMemTagId(tag)),
        static_cast<unsigned long long>(AddressOf(tag->userAddress)));
    // The user bytes are shown only when the tag still points at its own block.
    uint32_t shown = 0;
    if (AddressOf(tag->userAddress) == AddressOf(tag) + kMemTagSpan) {
        shown = tag->userSize < 16 ? tag->userSize : 16;
    }
    for (uint32_t i = 0; i < shown; ++i) {
        length += std::snprintf(text + length, sizeof(text) - length, "%02x ", tag->userAddress[i]);
    }
    if (shown > 0) {
        --length; // the last blank becomes the closing bracket
    }
    std::snprintf(text + length, sizeof(text) - length, "]\n");
    WriteLogUtf8(text);
}

[[noreturn]] void StopWithDump(const MemTag *dumpTag, const char *format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text) - 1, format, arguments);
    va_end(arguments);
    std::strcat(text, "\n");
    WriteLogUtf8(text);
    if (dumpTag != nullptr) {
        DumpTag(dumpTag);
    }
    std::abort();
}

#define HEAP_LOCK(heap) LockCriticalSection(&(heap)->lock, __FILE__, __LINE__)

// Chunks given back to the page allocator, newest last. A later call on a
// block that lay in one would read released pages, so every call looks here
// before it reads a tag: such a block was freed (a chunk only goes back when
// all its blocks are), and the copy of the tag whose free gave the chunk back
// is dumped when the call names that block.
struct ReleasedChunk {
    std::atomic<uintptr_t> start{0};
    std::atomic<uintptr_t> end{0};
    MemTag lastTag; // guarded by releasedLock
};
constexpr int kReleasedChunkSlots = 8;
ReleasedChunk releasedChunks[kReleasedChunkSlots];
std::atomic<int> releasedChunkCount{0};
int releasedChunkNext = 0; // guarded by releasedLock
std::mutex releasedLock;

void RecordReleasedChunk(uintptr_t start, uintptr_t end, const MemTag &lastTag) {
    std::lock_guard<std::mutex> hold(releasedLock);
    ReleasedChunk &slot = releasedChunks[releasedChunkNext];
    releasedChunkNext = (releasedChunkNext + 1) % kReleasedChunkSlots;
    if (slot.end.load(std::memory_order_relaxed) == 0) {
        releasedChunkCount.fetch_add(1, std::memory_order_relaxed);
    }
    slot.lastTag = lastTag;
    slot.start.store(start, std::memory_order_relaxed);
    slot.end.store(end, std::memory_order_release);
}

// A new chunk over pages that were given back before: they are live again.
void ForgetReleasedRange(uintptr_t start, uintptr_t end) {
    if (releasedChunkCount.load(std::memory_order_relaxed) == 0) {
        return;
    }
    std::lock_guard<std::mutex> hold(releasedLock);
    for (ReleasedChunk &slot : releasedChunks) {
        const uintptr_t slotEnd = slot.end.load(std::memory_order_relaxed);
        if (slotEnd != 0 && slot.start.load(std::memory_order_relaxed) < end && start < slotEnd) {
            slot.end.store(0, std::memory_order_relaxed);
            slot.start.store(0, std::memory_order_relaxed);
            releasedChunkCount.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

struct CallMessages {
    const char *magic; // not a block of ours
    const char *freed; // the block is already free
};

// Stops with the call's double-free line when the address lay in a chunk that went back.
[[gnu::noinline]] void StopIfInReleasedRange(const void *userAddress, const CallMessages &messages) {
    const uintptr_t address = AddressOf(userAddress);
    for (ReleasedChunk &slot : releasedChunks) {
        if (address < slot.end.load(std::memory_order_acquire) &&
            address >= slot.start.load(std::memory_order_relaxed)) {
            MemTag copy;
            {
                std::lock_guard<std::mutex> hold(releasedLock);
                copy = slot.lastTag;
            }
            StopWithDump(copy.userAddress == userAddress ? &copy : nullptr, "%s", messages.freed);
        }
    }
}

void StopIfInReleasedChunk(const void *userAddress, const CallMessages &messages) {
    if (releasedChunkCount.load(std::memory_order_relaxed) != 0) {
        StopIfInReleasedRange(userAddress, messages);
    }
}

// The tag of a user address; a pointer that cannot be a block of ours stops
// the process with the caller's magic-word message, one into a chunk that was
// given back with its double-free message.
[[gnu::always_inline]] inline MemTag *TagOrStop(const void *userAddress, const CallMessages &messages) {
    StopIfInReleasedChunk(userAddress, messages);
    if (AddressOf(userAddress) % kHeapAlignment != 0 || ReadBackOffset(userAddress) != kMemTagSpan) {
        StopWithDump(nullptr, "%s", messages.magic);
    }
    MemTag *tag = TagAt(AddressOf(userAddress) - kMemTagSpan);
    if (tag->magicId != kMemTagMagic) {
        StopWithDump(nullptr, "%s", messages.magic);
    }
    return tag;
}

// Tag list: every tag of every chunk, each chunk's tags in address order.
void InsertTagAfter(Heap *heap, MemTag *after, MemTag *tag) {
    tag->prev = after;
    tag->next = after->next;
    if (after->next != nullptr) {
        after->next->prev = tag;
    } else {
        heap->lastTag = tag;
    }
    after->next = tag;
}

void PushTagFront(Heap *heap, MemTag *tag) {
    tag->prev = nullptr;
    tag->next = heap->firstTag;
    if (heap->firstTag != nullptr) {
        heap->firstTag->prev = tag;
    } else {
        heap->lastTag = tag;
    }
    heap->firstTag = tag;
}

void RemoveTag(Heap *heap, MemTag *tag) {
    if (tag->prev != nullptr) {
        tag->prev->next = tag->next;
    } else {
        heap->firstTag = tag->next;
    }
    if (tag->next != nullptr) {
        tag->next->prev = tag->prev;
    } else {
        heap->lastTag = tag->prev;
    }
}

// Use list: each used tag goes after the nearest used tag before it in the tag
// list. The tag was a free area until now, and free areas never touch, so a tag
// right before it in its chunk is used; only a chunk's first tag walks back
// through the tags of the chunks before it in the list.
void InsertUseTag(Heap *heap, MemTag *tag) {
    MemTag *before = tag->prev;
    if (PrecedingTag(tag) == nullptr) {
        while (before != nullptr && !IsUsed(before)) {
            before = before->prev;
        }
    }
    tag->listPrev = before;
    tag->listNext = before != nullptr ? before->listNext : heap->firstUseTag;
    if (tag->listNext != nullptr) {
        tag->listNext->listPrev = tag;
    } else {
        heap->lastUseTag = tag;
    }
    if (before != nullptr) {
        before->listNext = tag;
    } else {
        heap->firstUseTag = tag;
    }
}

void RemoveUseTag(Heap *heap, MemTag *tag) {
    if (tag->listPrev != nullptr) {
        tag->listPrev->listNext = tag->listNext;
    } else {
        heap->firstUseTag = tag->listNext;
    }
    if (tag->listNext != nullptr) {
        tag->listNext->listPrev = tag->listPrev;
    } else {
        heap->lastUseTag = tag->listPrev;
    }
}

// The link field at fieldOffset in neighbour, or otherwise when there is no
// neighbour, picked by a mask instead of a branch: lists are mostly short, so
// whether a neighbour exists is a coin toss the processor would often guess wrong.
MemTag **PickLink(const MemTag *neighbour, size_t fieldOffset, MemTag **otherwise) {
    uintptr_t mask = uintptr_t(0) - static_cast<uintptr_t>(neighbour != nullptr);
    uintptr_t field = AddressOf(neighbour) + fieldOffset;
    return reinterpret_cast<MemTag **>((field & mask) | (AddressOf(otherwise) & ~mask));
}

// Free lists: an area goes to the head of the list of its class.
void InsertFreeTag(Heap *heap, MemTag *tag) {
    SizeClass c = ClassOf(tag->size);
    tag->fli = static_cast<uint8_t>(c.first);
    tag->sli = static_cast<uint8_t>(c.second);
    MemTag *&head = heap->freeListHead[c.first][c.second];
    tag->listPrev = nullptr;
    tag->listNext = head;
    *PickLink(head, offsetof(MemTag, listPrev), &heap->freeListTail[c.first][c.second]) = tag;
    head = tag;
    heap->secondLevelBitmap[c.first] |= 1u << c.second;
    heap->firstLevelBitmap |= 1u << c.first;
}

void RemoveFreeTag(Heap *heap, MemTag *tag) {
    int first = tag->fli;
    int second = tag->sli;
    MemTag *before = tag->listPrev;
    MemTag *after = tag->listNext;
    *PickLink(before, offsetof(MemTag, listNext), &heap->freeListHead[first][second]) = after;
    *PickLink(after, offsetof(MemTag, listPrev), &heap->freeListTail[first][second]) = before;
    // Clears the bit of a list that became empty (the area was its only one),
    // then that of its first level when no list of it is left.
    uint32_t emptied = static_cast<uint32_t>(before == nullptr && after == nullptr) << second;
    heap->secondLevelBitmap[first] &= ~emptied;
    uint32_t levelEmptied = static_cast<uint32_t>(emptied != 0 && heap->secondLevelBitmap[first] == 0) << first;
    heap->firstLevelBitmap &= ~levelEmptied;
}

// Writes a fresh free tag covering size bytes, with both guards.
void InitFreeTag(Heap *heap, MemTag *tag, HeapMemInfo *chunk, uint32_t size, uint8_t flags) {
    tag->magicId = kMemTagMagic;
    SetTagName(tag, "Free");
    SetTagFlags(tag, flags);
    tag->fli = 0;
    tag->sli = 0;
    tag->idHigh = 0;
    tag->idLow = 0;
    tag->time = HeapTime(heap);
    tag->line = 0;
    tag->size = size;
    tag->userAddress = nullptr;
    tag->userSize = 0;
    tag->heap = heap;
    tag->useHeapMem = chunk;
    WriteGuards(tag);
}

// Makes tag, detached from every free count, a used block of userBytes
// (rounded to rounded bytes) at its own place; a large enough remainder
// becomes a free area after it. Adds the block's size to the used total.
void CarveBlock(Heap *heap, MemTag *tag, uint64_t rounded, uint32_t userBytes, const char *file, int line) {
    uintptr_t user = AddressOf(tag) + kMemTagSpan;
    uintptr_t end = AddressOf(tag) + tag->size;
    uintptr_t rest = AlignUp(user + rounded + kHeapGuardSize);
    if (end - rest >= kHeapMinFreeArea) {
        MemTag *free = TagAt(rest);
        InitFreeTag(heap, free, tag->useHeapMem, static_cast<uint32_t>(end - rest),
                    static_cast<uint8_t>(kMemTagHasPrev | (TagFlags(tag) & kMemTagHasNext)));
        SetTagFlags(tag, TagFlags(tag) | kMemTagHasNext);
        InsertTagAfter(heap, tag, free);
        InsertFreeTag(heap, free);
        heap->freeTagNum += 1;
        heap->totalFreeSize += free->size;
        tag->size = static_cast<uint32_t>(rest - AddressOf(tag));
    }
    heap->totalUseSize += tag->size;
    tag->magicId = kMemTagMagic;
    SetTagFlags(tag, TagFlags(tag) | kMemTagUsed);
    StampUsedTag(heap, tag, file, line);
    tag->userAddress = reinterpret_cast<uint8_t *>(user);
    tag->userSize = userBytes;
    tag->heap = heap;
    uint32_t offset = kMemTagSpan;
    std::memcpy(reinterpret_cast<uint8_t *>(user) - 4, &offset, 4);
    WriteGuards(tag);
}

// The head of a list whose every area is larger than search bytes, or null.
// start receives the first class searched.
MemTag *FindFreeArea(Heap *heap, uint64_t search, SizeClass *start) {
    SizeClass c = NextClass(ClassOf(search));
    *start = c;
    if (c.first >= 32) {
        return nullptr;
    }
    if (heap->freeListHead[c.first][c.second] != nullptr) {
        return heap->freeListHead[c.first][c.second];
    }
    uint32_t second = heap->secondLevelBitmap[c.first] & (~0u << c.second);
    if (second != 0) {
        return heap->freeListHead[c.first][__builtin_ctz(second)];
    }
    uint32_t first = c.first < 31 ? heap->firstLevelBitmap & (~0u << (c.first + 1)) : 0;
    if (first == 0) {
        return nullptr;
    }
    int level = __builtin_ctz(first);
    return heap->freeListHead[level][__builtin_ctz(heap->secondLevelBitmap[level])];
}

void *AllocateBlock(Heap *heap, size_t size, const char *file, int line, bool mayExpand);

// Adds a chunk large enough for a block of rounded bytes and carves it there.
void *ExpandHeap(Heap *heap, uint64_t rounded, const char *file, int line) {
    SizeClass target = NextClass(ClassOf(rounded));
    uint64_t grow = rounded;
    SizeClass reached;
    do {
        grow += grow / 100 > kMiB ? grow / 100 : kMiB;
        reached = ClassOf(grow);
    } while (reached.first <= target.first && reached.second < target.second);
    // The new area must reach the class the search starts at, or the retry
    // would not find it.
    SizeClass searchStart = NextClass(ClassOf(rounded + kHeapMinFreeArea + kHeapAlignment));
    uint64_t least = ClassStart(searchStart) + AlignUp(sizeof(HeapMemInfo));
    if (grow < least) {
        grow = least;
    }
    uint64_t unit = heap->growthUnit;
    for (;;) {
        uint64_t request = unit + grow;
        if (request <= kMaxChunkRequest && AddHeapMemory(heap, request) == 0) {
            return AllocateBlock(heap, rounded, file, line, false);
        }
        unit /= 2;
        if (unit < kMiB) {
            return nullptr;
        }
    }
}

void *AllocateBlock(Heap *heap, size_t size, const char *file, int line, bool mayExpand) {
    if (size == 0 || size > 0xFFFFFFFFu) {
        return nullptr;
    }
    uint64_t rounded = AlignUp(size);
    uint64_t search = AlignDown(rounded + kHeapMinFreeArea + 2 * kHeapAlignment - 1);
    SizeClass start;
    MemTag *tag = FindFreeArea(heap, search, &start);
    if (tag == nullptr) {
        if (start.first >= 31 || !mayExpand) {
            return nullptr;
        }
        return ExpandHeap(heap, rounded, file, line);
    }
    if (tag->size < kMemTagSpan + rounded + kHeapGuardSize) {
        StopWithDump(nullptr, "TLSF カテゴリ構造エラー 2  MemTag->Size %d", static_cast<int>(tag->size));
    }
    RemoveFreeTag(heap, tag);
    heap->freeTagNum -= 1;
    heap->totalFreeSize -= tag->size;
    CarveBlock(heap, tag, rounded, static_cast<uint32_t>(size), file, line);
    InsertUseTag(heap, tag);
    heap->useTagNum += 1;
    tag->useHeapMem->useMemTagCount += 1;
    return tag->userAddress;
}

// Hands a chunk without used blocks back to the page allocator.
void SubHeapMemory(Heap *heap, HeapMemInfo *chunk, const MemTag &lastTag) {
    MemTag *tag = chunk->firstTag;
    if (IsUsed(tag)) {
        StopWithDump(tag, "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした");
    }
    if (tag->useHeapMem != chunk) {
        StopWithDump(
            tag,
            "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
            "MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
            AsNumber(tag->useHeapMem), AsNumber(chunk));
    }
    if ((TagFlags(tag) & kMemTagHasNext) != 0) {
        StopWithDump(tag, "SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります");
    }
    RemoveTag(heap, tag);
    RemoveFreeTag(heap, tag);
    heap->freeTagNum -= 1;
    heap->totalFreeSize -= tag->size;
    if (chunk->prev != nullptr) {
        chunk->prev->next = chunk->next;
    } else {
        heap->firstMemInfo = chunk->next;
    }
    if (chunk->next != nullptr) {
        chunk->next->prev = chunk->prev;
    }
    HeapPageInfo page = chunk->pageInfo;
    if ((chunk->flags & kHeapMemInfoFromPages) != 0) {
        RecordReleasedChunk(AddressOf(chunk->address), AddressOf(chunk->address) + chunk->size, lastTag);
        heap->releasePages(heap->pageUserData, &page);
    }
}

// Frees a used block that passed its checks: joins it with free neighbours,
// files the result and returns the chunk when it holds no used block.
void ReleaseBlock(Heap *heap, MemTag *tag) {
    HeapMemInfo *chunk = tag->useHeapMem;
    heap->useTagNum -= 1;
    chunk->useMemTagCount -= 1;
    heap->freeTagNum += 1;
    heap->totalUseSize -= tag->size;
    heap->totalFreeSize += tag->size;
    SetTagFlags(tag, TagFlags(tag) & ~kMemTagUsed);
    RemoveUseTag(heap, tag);
    const MemTag *freed = tag;

    MemTag *before = PrecedingTag(tag);
    if (before != nullptr && !IsUsed(before)) {
        RemoveFreeTag(heap, before);
        before->size += tag->size;
        SetTagFlags(before,
                    static_cast<uint8_t>((TagFlags(before) & ~kMemTagHasNext) | (TagFlags(tag) & kMemTagHasNext)));
        RemoveTag(heap, tag);
        heap->freeTagNum -= 1;
        tag = before;
    }
    MemTag *after = FollowingTag(tag);
    if (after != nullptr && !IsUsed(after)) {
        RemoveFreeTag(heap, after);
        tag->size += after->size;
        SetTagFlags(tag, static_cast<uint8_t>((TagFlags(tag) & ~kMemTagHasNext) | (TagFlags(after) & kMemTagHasNext)));
        RemoveTag(heap, after);
        heap->freeTagNum -= 1;
    }
    InsertFreeTag(heap, tag);
    if (chunk->useMemTagCount == 0) {
        SubHeapMemory(heap, chunk, *freed);
    }
}

void ClearHeapRecord(Heap *heap) {
    heap->initialized = 0;
    heap->growthUnit = 0;
    heap->pageUserData = nullptr;
    heap->allocatePages = nullptr;
    heap->pageAddress = nullptr;
    heap->pageSize = nullptr;
    heap->releasePages = nullptr;
    heap->aligned = 0;
    heap->idCounter.store(0, std::memory_order_relaxed);
    __atomic_store_n(&heap->time, 0, __ATOMIC_RELAXED);
    heap->names = MemTagNameCache{};
    heap->firstMemInfo = nullptr;
    heap->freeTagNum = 0;
    heap->totalFreeSize = 0;
    heap->firstTag = nullptr;
    heap->lastTag = nullptr;
    heap->useTagNum = 0;
    heap->totalUseSize = 0;
    heap->firstUseTag = nullptr;
    heap->lastUseTag = nullptr;
    heap->firstLevelBitmap = 0;
    std::memset(heap->secondLevelBitmap, 0, sizeof(heap->secondLevelBitmap));
    std::memset(heap->freeListHead, 0, sizeof(heap->freeListHead));
    std::memset(heap->freeListTail, 0, sizeof(heap->freeListTail));
}

} // namespace

uint32_t GetMemTagId(const MemTag *tag) {
    return (static_cast<uint32_t>(tag->idHigh) << 16) | tag->idLow;
}

int GetMemTagLine(const MemTag *tag) {
    return tag->line | ((TagFlags(tag) & kMemTagLineHighBits) << 16);
}

MemTag *GetMemTag(const void *userAddress) {
    return TagAt(AddressOf(userAddress) - ReadBackOffset(userAddress));
}

int InitializeHeap(Heap *heap, uint32_t growthUnit) {
    ClearHeapRecord(heap);
    InitCriticalSection(&heap->lock);
    heap->aligned = kHeapAlignment;
    heap->growthUnit = growthUnit;
    heap->allocatePages = AllocateHeapPages;
    heap->pageAddress = GetHeapPagesAddress;
    heap->pageSize = GetHeapPagesSize;
    heap->releasePages = ReleaseHeapPages;
    heap->initialized = 1;
    return 0;
}

int TerminateHeap(Heap *heap) {
    HEAP_LOCK(heap);
    HeapMemInfo *chunk = heap->firstMemInfo;
    while (chunk != nullptr) {
        HeapMemInfo *next = chunk->next;
        HeapPageInfo page = chunk->pageInfo;
        if ((chunk->flags & kHeapMemInfoFromPages) != 0) {
            heap->releasePages(heap->pageUserData, &page);
        }
        chunk = next;
    }
    ClearHeapRecord(heap);
    UnlockCriticalSection(&heap->lock);
    DeleteCriticalSectionRecord(&heap->lock);
    return 0;
}

int AddHeapMemory(Heap *heap, size_t size) {
    uint64_t request = size < kMiB ? kMiB + 16 : AlignDown(uint64_t(size) + 31);
    if (request > kMaxChunkRequest) {
        return -1;
    }
    HEAP_LOCK(heap);
    HeapPageInfo page{};
    if (heap->allocatePages(heap->pageUserData, &page, request) != 0) {
        WriteLogUtf8("ヒープ用メモリの確保に失敗しました\n");
        UnlockCriticalSection(&heap->lock);
        return -1;
    }
    auto *address = static_cast<uint8_t *>(heap->pageAddress(heap->pageUserData, &page));
    size_t chunkSize = heap->pageSize(heap->pageUserData, &page);
    uintptr_t end = AddressOf(address) + chunkSize;
    ForgetReleasedRange(AddressOf(address), end);
    auto *chunk = reinterpret_cast<HeapMemInfo *>(AlignUp(AddressOf(address)));
    uintptr_t useStart = AlignUp(AddressOf(chunk) + sizeof(HeapMemInfo));
    uint64_t useSize = useStart < end ? AlignDown(end - useStart) : 0;
    if (useSize < kHeapMinFreeArea || useSize > 0xFFFFFFFFu) {
        heap->releasePages(heap->pageUserData, &page);
        WriteLogUtf8("ヒープ用メモリの確保に失敗しました\n");
        UnlockCriticalSection(&heap->lock);
        return -1;
    }
    chunk->address = address;
    chunk->size = chunkSize;
    chunk->alignedStart = reinterpret_cast<uint8_t *>(AlignUp(AddressOf(address)));
    chunk->alignedSize = AlignDown(end) - AlignUp(AddressOf(address));
    chunk->useAreaStart = reinterpret_cast<uint8_t *>(useStart);
    chunk->useAreaSize = static_cast<uint32_t>(useSize);
    chunk->useMemTagCount = 0;
    chunk->flags = kHeapMemInfoFromPages;
    chunk->pageInfo = page;
    chunk->prev = nullptr;
    chunk->next = heap->firstMemInfo;
    if (heap->firstMemInfo != nullptr) {
        heap->firstMemInfo->prev = chunk;
    }
    heap->firstMemInfo = chunk;

    MemTag *tag = TagAt(useStart);
    InitFreeTag(heap, tag, chunk, chunk->useAreaSize, 0);
    chunk->firstTag = tag;
    PushTagFront(heap, tag);
    InsertFreeTag(heap, tag);
    heap->freeTagNum += 1;
    heap->totalFreeSize += tag->size;
    UnlockCriticalSection(&heap->lock);
    return 0;
}

namespace {

constexpr const char *kFreeMagicText = "FreeMemory Error : メモリタグの MagicID "
                                       "が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
constexpr const char *kReallocMagicText = "ReallocMemory Error : メモリタグの MagicID "
                                          "が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
constexpr const char *kSizeMagicText = "GetAllocSize Error : メモリタグの MagicID "
                                       "が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
constexpr const char *kFreeGuardText =
    "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
constexpr const char *kFreeFreedText = "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました";
constexpr const char *kReallocFreedText = "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました";
constexpr const char *kSizeFreedText =
    "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました";
constexpr CallMessages kFreeMessages{kFreeMagicText, kFreeFreedText};
constexpr CallMessages kReallocMessages{kReallocMagicText, kReallocFreedText};
constexpr CallMessages kSizeMessages{kSizeMagicText, kSizeFreedText};

// Starts loading the lines a free will touch around a tag, so that their
// cache misses overlap instead of following one another.
void PrefetchFreeNeighbours(const MemTag *tag) {
    __builtin_prefetch(BackGuard(tag));
    __builtin_prefetch(reinterpret_cast<const uint8_t *>(tag) + tag->size, 1);
    if (tag->prev != nullptr) {
        __builtin_prefetch(tag->prev, 1);
    }
    if (tag->listPrev != nullptr) {
        __builtin_prefetch(&tag->listPrev->listNext, 1);
    }
    if (tag->listNext != nullptr) {
        __builtin_prefetch(&tag->listNext->listPrev, 1);
    }
}

// Frees the block of a tag whose magic word passed, after its own checks.
void FreeTag(MemTag *tag) {
    PrefetchFreeNeighbours(tag);
    if (!GuardsIntact(tag)) {
        StopWithDump(tag, "%s", kFreeGuardText);
    }
    if (!IsLive(tag)) {
        StopWithDump(tag, "%s", kFreeFreedText);
    }
    ReleaseBlock(tag->heap, tag);
}

// Resizes the block of a tag whose magic word passed; size is not 0.
void *ReallocTag(MemTag *tag, void *userAddress, size_t size, const char *file, int line) {
    Heap *heap = tag->heap;
    // Checked before anything is changed, also for a same-size request.
    if (!GuardsIntact(tag)) {
        StopWithDump(tag, "ReallocMemory Error : "
                          "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
    }
    if (!IsLive(tag)) {
        StopWithDump(tag, "%s", kReallocFreedText);
    }
    if (size == tag->userSize) {
        StampUsedTag(heap, tag, file, line);
        return userAddress;
    }
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    uint64_t room = AlignDown(AddressOf(tag) + tag->size - kHeapGuardSize - AddressOf(userAddress));
    uint64_t need = AlignUp(size);
    MemTag *after = FollowingTag(tag);
    if (after != nullptr && IsUsed(after)) {
        after = nullptr;
    }
    if (room >= need || (after != nullptr && room + AlignDown(after->size) >= need)) {
        heap->totalUseSize -= tag->size;
        if (after != nullptr) {
            RemoveFreeTag(heap, after);
            heap->freeTagNum -= 1;
            heap->totalFreeSize -= after->size;
            tag->size += after->size;
            SetTagFlags(tag,
                        static_cast<uint8_t>((TagFlags(tag) & ~kMemTagHasNext) | (TagFlags(after) & kMemTagHasNext)));
            RemoveTag(heap, after);
        }
        CarveBlock(heap, tag, need, static_cast<uint32_t>(size), file, line);
        return userAddress;
    }
    void *moved = AllocateBlock(heap, size, file, line, true);
    if (moved != nullptr) {
        std::memcpy(moved, userAddress, room);
        FreeTag(tag);
    }
    return moved;
}

uint32_t AllocSizeOfTag(const MemTag *tag) {
    if (!IsLive(tag)) {
        StopWithDump(tag, "%s", kSizeFreedText);
    }
    return tag->userSize;
}

} // namespace

void *AllocMemory(Heap *heap, size_t size, const char *file, int line) {
    HEAP_LOCK(heap);
    void *result = AllocateBlock(heap, size, file, line, true);
    UnlockCriticalSection(&heap->lock);
    return result;
}

int FreeMemory(void *userAddress) {
    if (userAddress == nullptr) {
        return 0;
    }
    MemTag *tag = TagOrStop(userAddress, kFreeMessages);
    Heap *heap = tag->heap;
    HEAP_LOCK(heap);
    FreeTag(tag);
    UnlockCriticalSection(&heap->lock);
    return 0;
}

void *ReallocMemory(void *userAddress, size_t size, const char *file, int line) {
    if (userAddress == nullptr) {
        return nullptr;
    }
    MemTag *tag = TagOrStop(userAddress, kReallocMessages);
    if (size == 0) {
        return nullptr;
    }
    Heap *heap = tag->heap;
    HEAP_LOCK(heap);
    void *result = ReallocTag(tag, userAddress, size, file, line);
    UnlockCriticalSection(&heap->lock);
    return result;
}

uint32_t GetAllocSize(void *userAddress) {
    MemTag *tag = TagOrStop(userAddress, kSizeMessages);
    Heap *heap = tag->heap;
    HEAP_LOCK(heap);
    uint32_t size = AllocSizeOfTag(tag);
    UnlockCriticalSection(&heap->lock);
    return size;
}

void *AllocMemoryUnlocked(Heap *heap, size_t size, const char *file, int line) {
    return AllocateBlock(heap, size, file, line, true);
}

void FreeCheckedBlockUnlocked(MemTag *tag) {
    ReleaseBlock(tag->heap, tag);
}

MemTag *CheckBlockToFree(void *userAddress) {
    // FreeMemory's own magic and freed checks cannot fail once the size query's passed.
    MemTag *tag = TagOrStop(userAddress, kSizeMessages);
    AllocSizeOfTag(tag);
    if (!GuardsIntact(tag)) {
        StopWithDump(tag, "%s", kFreeGuardText);
    }
    return tag;
}

void *ReuseKeptBlockUnlocked(MemTag *tag, size_t size, const char *file, int line, MemTagNameCache *names) {
    SetTagFlags(tag, TagFlags(tag) & ~kMemTagKept);
    StampUsedTag(tag->heap, tag, file, line, names);
    tag->userSize = static_cast<uint32_t>(size);
    WriteGuards(tag);
    return tag->userAddress;
}

void FreeKeptBlockUnlocked(MemTag *tag) {
    SetTagFlags(tag, TagFlags(tag) & ~kMemTagKept);
    ReleaseBlock(tag->heap, tag);
}

uint32_t GetBlockRoom(const MemTag *tag) {
    return static_cast<uint32_t>(AlignDown(tag->size - kHeapGuardSize - kMemTagSpan));
}

MemTag *FindKeptFollower(const MemTag *tag, size_t size) {
    const uint64_t need = AlignUp(size);
    uint64_t room = GetBlockRoom(tag);
    for (MemTag *after = FollowingTag(tag); after != nullptr && room < need; after = FollowingTag(after)) {
        if ((TagFlags(after) & kMemTagKept) != 0) {
            return after;
        }
        if (IsUsed(after)) {
            return nullptr;
        }
        room += after->size;
    }
    return nullptr;
}

void *ReallocMemoryUnlocked(void *userAddress, size_t size, const char *file, int line) {
    if (userAddress == nullptr) {
        return nullptr;
    }
    MemTag *tag = TagOrStop(userAddress, kReallocMessages);
    return size == 0 ? nullptr : ReallocTag(tag, userAddress, size, file, line);
}

uint32_t GetAllocSizeUnlocked(void *userAddress) {
    return AllocSizeOfTag(TagOrStop(userAddress, kSizeMessages));
}

void DumpMemTag(void *userAddress) {
    if (userAddress == nullptr || AddressOf(userAddress) % kHeapAlignment != 0 ||
        ReadBackOffset(userAddress) != kMemTagSpan) {
        return;
    }
    MemTag *tag = TagAt(AddressOf(userAddress) - kMemTagSpan);
    if (tag->magicId == kMemTagMagic) {
        DumpTag(tag);
    }
}

void DumpHeapAllocs(Heap *heap) {
    HEAP_LOCK(heap);
    for (MemTag *tag = heap->firstUseTag; tag != nullptr; tag = tag->listNext) {
        DumpTag(tag);
    }
    UnlockCriticalSection(&heap->lock);
}

void SetHeapTime(Heap *heap, uint16_t seconds) {
    HEAP_LOCK(heap);
    __atomic_store_n(&heap->time, seconds, __ATOMIC_RELAXED);
    UnlockCriticalSection(&heap->lock);
}

namespace {

void CheckTagList(Heap *heap) {
    long long total = 0;
    for (MemTag *tag = heap->firstTag; tag != nullptr; tag = tag->next) {
        if (tag->magicId != kMemTagMagic) {
            StopWithDump(nullptr, "HeapErrorCheck Error : メモリタグの MagicID "
                                  "が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています");
        }
        const HeapMemInfo *chunk = tag->useHeapMem;
        uintptr_t useStart = AddressOf(chunk->useAreaStart);
        if (AddressOf(tag) < useStart || AddressOf(tag) + tag->size > useStart + chunk->useAreaSize) {
            StopWithDump(tag, "HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                              "Heap->UseSeparateInfo = FALSE");
        }
        if (!GuardsIntact(tag)) {
            StopWithDump(tag, "HeapErrorCheck Error : "
                              "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます");
        }
        if (AddressOf(tag) % kHeapAlignment != 0) {
            StopWithDump(tag, "HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE");
        }
        total += tag->size;
    }
    long long totals = static_cast<long long>(heap->totalUseSize + heap->totalFreeSize);
    if (total != totals) {
        StopWithDump(nullptr,
                     "HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + "
                     "Heap->TotalFreeSize ):%lld",
                     total, totals);
    }
    long long chunkTotal = 0;
    for (HeapMemInfo *chunk = heap->firstMemInfo; chunk != nullptr; chunk = chunk->next) {
        chunkTotal += chunk->useAreaSize;
    }
    if (total != chunkTotal) {
        StopWithDump(nullptr, "HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                     total, chunkTotal);
    }
}

void CheckLinks(Heap *heap) {
    for (MemTag *tag = heap->firstTag; tag != nullptr; tag = tag->next) {
        MemTag *before = PrecedingTag(tag);
        if (before != nullptr && AddressOf(before) + before->size != AddressOf(tag)) {
            StopWithDump(tag,
                         "HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size "
                         "):0x%016llx  MemTag:0x%016llx",
                         static_cast<long long>(AddressOf(before) + before->size), AsNumber(tag));
        }
        MemTag *after = FollowingTag(tag);
        if (after != nullptr && AddressOf(tag) + tag->size != AddressOf(after)) {
            StopWithDump(tag,
                         "HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + "
                         "MemTag->Size ):0x%016llx",
                         AsNumber(after), static_cast<long long>(AddressOf(tag) + tag->size));
        }
        if (!IsUsed(tag) && before != nullptr && !IsUsed(before)) {
            StopWithDump(tag, "HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています");
        }
        if (!IsUsed(tag) && after != nullptr && !IsUsed(after)) {
            StopWithDump(tag, "HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています");
        }
    }
}

void CheckUseList(Heap *heap) {
    int count = 0;
    long long total = 0;
    for (MemTag *tag = heap->firstUseTag; tag != nullptr; tag = tag->listNext) {
        if (!IsUsed(tag)) {
            StopWithDump(tag, "HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました");
        }
        count += 1;
        total += tag->size;
    }
    if (count != heap->useTagNum) {
        StopWithDump(nullptr, "HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d",
                     count, heap->useTagNum);
    }
    if (total != static_cast<long long>(heap->totalUseSize)) {
        StopWithDump(
            nullptr,
            "HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
            total, static_cast<long long>(heap->totalUseSize));
    }
}

void CheckFreeLists(Heap *heap) {
    int count = 0;
    long long total = 0;
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            if ((heap->secondLevelBitmap[i] & (1u << j)) == 0) {
                continue;
            }
            if (heap->freeListHead[i][j] == nullptr) {
                StopWithDump(nullptr, "HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー");
            }
            for (MemTag *tag = heap->freeListHead[i][j]; tag != nullptr; tag = tag->listNext) {
                SizeClass c = ClassOf(tag->size);
                if (c.first != i || c.second != j) {
                    StopWithDump(nullptr,
                                 "HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  "
                                 "SLI:%d  j:%d",
                                 c.first, i, c.second, j);
                }
                if (tag->fli != c.first || tag->sli != c.second) {
                    StopWithDump(nullptr,
                                 "HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  "
                                 "MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                                 tag->fli, c.first, tag->sli, c.second);
                }
                if (IsUsed(tag)) {
                    StopWithDump(
                        tag,
                        "HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました");
                }
                count += 1;
                total += tag->size;
            }
        }
    }
    for (int i = 0; i < 32; ++i) {
        if ((heap->firstLevelBitmap & (1u << i)) != 0 && heap->secondLevelBitmap[i] == 0) {
            StopWithDump(nullptr, "HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー");
        }
    }
    if (count != heap->freeTagNum) {
        StopWithDump(nullptr,
                     "HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", count,
                     heap->freeTagNum);
    }
    if (total != static_cast<long long>(heap->totalFreeSize)) {
        StopWithDump(nullptr,
                     "HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  "
                     "Heap->TotalFreeSize:%lld",
                     total, static_cast<long long>(heap->totalFreeSize));
    }
}

void CheckUserAddresses(Heap *heap) {
    for (MemTag *tag = heap->firstTag; tag != nullptr; tag = tag->next) {
        if (!IsUsed(tag)) {
            continue;
        }
        if (AddressOf(tag->userAddress) % heap->aligned != 0) {
            StopWithDump(tag,
                         "HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                         "MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                         AsNumber(tag->userAddress), heap->aligned);
        }
        if (AddressOf(tag->userAddress) - ReadBackOffset(tag->userAddress) != AddressOf(tag)) {
            StopWithDump(tag, "HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                              "Heap->UseSeparateInfo = FALSE");
        }
    }
}

} // namespace

int HeapErrorCheck(Heap *heap) {
    HEAP_LOCK(heap);
    CheckTagList(heap);
    CheckLinks(heap);
    CheckUseList(heap);
    CheckFreeLists(heap);
    CheckUserAddresses(heap);
    UnlockCriticalSection(&heap->lock);
    return 0;
}

namespace {

// Regions the heaps gave back, kept mapped for reuse: a workload that
// allocates and frees one large block at a time would otherwise map, fault in
// and unmap fresh pages on every round. The cache is bounded in regions and
// bytes, and a region is reused only for a request close to its size, so it
// never holds much more memory than the heaps recently used.
struct CachedRegion {
    void *address = nullptr;
    size_t size = 0;
    uint64_t stamp = 0; // the cache's operation count when it came in
};
constexpr int kCachedRegionSlots = 8;
constexpr size_t kCachedRegionBytes = 64 * kMiB;
// A region that no request took within this many cache operations is stale.
constexpr uint64_t kStaleAfterOperations = 32;
struct PageCache {
    std::mutex lock;
    CachedRegion regions[kCachedRegionSlots];
    int count = 0;
    size_t bytes = 0;
    uint64_t operations = 0;
};
PageCache pageCache;

void DropCachedRegion(int index) {
    munmap(pageCache.regions[index].address, pageCache.regions[index].size);
    pageCache.bytes -= pageCache.regions[index].size;
    for (int i = index; i + 1 < pageCache.count; ++i) {
        pageCache.regions[i] = pageCache.regions[i + 1];
    }
    pageCache.count -= 1;
}

// Takes a cached region of at least region bytes and at most an eighth more.
void *TakeCachedRegion(size_t region, size_t *size) {
    std::lock_guard<std::mutex> hold(pageCache.lock);
    pageCache.operations += 1;
    int best = -1;
    for (int i = 0; i < pageCache.count; ++i) {
        const size_t have = pageCache.regions[i].size;
        if (have >= region && have - region <= region / 8 && (best < 0 || have < pageCache.regions[best].size)) {
            best = i;
        }
    }
    if (best < 0) {
        return nullptr;
    }
    CachedRegion taken = pageCache.regions[best];
    for (int i = best; i + 1 < pageCache.count; ++i) {
        pageCache.regions[i] = pageCache.regions[i + 1];
    }
    pageCache.count -= 1;
    pageCache.bytes -= taken.size;
    *size = taken.size;
    return taken.address;
}

// Keeps a region for reuse. While the cache is over its bounds, stale regions
// go back to the system first, oldest first; then the smallest (the new one
// too, when it is the smallest), which costs least to fault in again. Dropping
// the oldest alone would thrash on a block grown step by step: it frees a
// region one step smaller than the one it takes next, so the oldest is always
// the next one needed. A region larger than the budget goes back at once.
void CacheRegion(void *address, size_t size) {
    if (size > kCachedRegionBytes) {
        munmap(address, size);
        return;
    }
    std::lock_guard<std::mutex> hold(pageCache.lock);
    pageCache.operations += 1;
    while (pageCache.count > 0 &&
           (pageCache.count == kCachedRegionSlots || pageCache.bytes + size > kCachedRegionBytes)) {
        if (pageCache.operations - pageCache.regions[0].stamp > kStaleAfterOperations) {
            DropCachedRegion(0); // the oldest, and stale
            continue;
        }
        int smallest = 0;
        for (int i = 1; i < pageCache.count; ++i) {
            if (pageCache.regions[i].size < pageCache.regions[smallest].size) {
                smallest = i;
            }
        }
        if (pageCache.regions[smallest].size >= size) {
            munmap(address, size);
            return;
        }
        DropCachedRegion(smallest);
    }
    pageCache.regions[pageCache.count++] = CachedRegion{address, size, pageCache.operations};
    pageCache.bytes += size;
}

} // namespace

void ReleaseCachedHeapPages() {
    std::lock_guard<std::mutex> hold(pageCache.lock);
    while (pageCache.count > 0) {
        DropCachedRegion(pageCache.count - 1);
    }
}

size_t GetCachedHeapPagesSize() {
    std::lock_guard<std::mutex> hold(pageCache.lock);
    return pageCache.bytes;
}

int AllocateHeapPages(void *, HeapPageInfo *page, size_t size) {
    size_t pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t region = (size + pageBytes - 1) / pageBytes * pageBytes;
    size_t cachedSize = 0;
    if (void *cached = TakeCachedRegion(region, &cachedSize); cached != nullptr) {
        *page = HeapPageInfo{};
        page->address = cached;
        page->regionSize = cachedSize;
        return 0;
    }
    void *address = mmap(nullptr, region, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        return -1;
    }
    *page = HeapPageInfo{};
    page->address = address;
    page->regionSize = region;
    return 0;
}

void *GetHeapPagesAddress(void *, HeapPageInfo *page) {
    return page->address;
}

size_t GetHeapPagesSize(void *, HeapPageInfo *page) {
    return page->regionSize;
}

void ReleaseHeapPages(void *, HeapPageInfo *page) {
    CacheRegion(page->address, page->regionSize);
}
