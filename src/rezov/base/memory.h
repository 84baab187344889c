// The layer's only allocator: two traced size-class heaps.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemAlloc(size_t size, const char* file, int line);
void* MemAllocZeroed(size_t size, const char* file, int line);
void* MemRealloc(void* pointer, size_t size, const char* file, int line);
void MemFree(void* pointer);

#define DXALLOC(size) MemAlloc((size), __FILE__, __LINE__)
#define DXCALLOC(size) MemAllocZeroed((size), __FILE__, __LINE__)
#define DXREALLOC(pointer, size) MemRealloc((pointer), (size), __FILE__, __LINE__)
#define DXFREE(pointer) MemFree(pointer)
