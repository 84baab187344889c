// The layer's allocation functions over malloc for the fuzz targets, so that
// AddressSanitizer knows the bounds of every pixel block a decoder makes (the
// layer's own heaps carve blocks out of large regions it cannot see into).
#include <cstdlib>
#include <cstring>

#include "rezov/base/memory.h"

namespace {

// Blocks above this are refused, as on a machine short of memory: tiny RLE
// files can ask for gigabytes, and poisoning that much shadow memory would
// take most of each run. The refusal path is worth fuzzing too.
constexpr size_t kLargestBlock = size_t{256} << 20;

} // namespace

void *MemAlloc(size_t size, const char *, int) {
    return size > kLargestBlock ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void *MemAllocZeroed(size_t size, const char *, int) {
    return size > kLargestBlock ? nullptr : std::calloc(size == 0 ? 1 : size, 1);
}

void *MemRealloc(void *pointer, size_t size, const char *, int) {
    if (size == 0) {
        return nullptr;
    }
    return size > kLargestBlock ? nullptr : std::realloc(pointer, size);
}

void MemFree(void *pointer) {
    std::free(pointer);
}

// The rest of the front end, so that the layer's own is never linked in: blocks
// over malloc are not traced, so there is nothing to count, list or check.
uint64_t GetMemAllocTotalSize() {
    return 0;
}
int GetMemAllocCount() {
    return 0;
}
int DumpMemAlloc() {
    return 0;
}
int CheckMemAlloc() {
    return 0;
}
int UpdateMemAllocTime() {
    return 0;
}
int InitMemAlloc() {
    return 0;
}
int TermMemAlloc() {
    return 0;
}
