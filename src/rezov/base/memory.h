// The layer's only allocator: two traced size-class heaps.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks of up to this many bytes come from the small heap, larger ones from
// the large heap; a block stays in its heap for life.
constexpr size_t kSmallBlockLimit = 65536;

// Size 0 is taken as 1; sizes the heaps' 32-bit records cannot hold give null.
void *MemAlloc(size_t size, const char *file, int line);
void *MemAllocZeroed(size_t size, const char *file, int line);
// A null pointer allocates; size 0 gives null and leaves the block allocated.
void *MemRealloc(void *pointer, size_t size, const char *file, int line);
void MemFree(void *pointer);

uint64_t GetMemAllocTotalSize();
int GetMemAllocCount();
// Lists every live block in the log.
int DumpMemAlloc();
int CheckMemAlloc();
// Stamps both heaps with the seconds of the millisecond counter.
int UpdateMemAllocTime();
int InitMemAlloc();
int TermMemAlloc();

#define DXALLOC(size) MemAlloc((size), __FILE__, __LINE__)
#define DXCALLOC(size) MemAllocZeroed((size), __FILE__, __LINE__)
#define DXREALLOC(pointer, size) MemRealloc((pointer), (size), __FILE__, __LINE__)
#define DXFREE(pointer) MemFree(pointer)
