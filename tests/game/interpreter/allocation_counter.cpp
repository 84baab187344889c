// The test program's operator new and delete, counting allocations.
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

std::atomic<bool> CountingAllocations{false};
std::atomic<int> AllocationCount{0};

void *operator new(std::size_t size) {
    if (CountingAllocations) {
        ++AllocationCount;
    }
    if (void *block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void *block) noexcept {
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept {
    std::free(block);
}

// The nothrow forms (temporary buffers of the standard library use them) must
// pair with the delete above.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    if (CountingAllocations) {
        ++AllocationCount;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
