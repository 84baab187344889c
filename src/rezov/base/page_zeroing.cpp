#include "rezov/base/page_zeroing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Below this the page checks cost more than clearing.
constexpr size_t kPageWiseMinimum = 64 * 1024;
// Pages looked at per residency query.
constexpr size_t kPagesPerQuery = 512;

size_t PageBytes() {
    static const size_t bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return bytes;
}

// Clears whole pages: those in memory are written, the others dropped (a
// dropped page of a private anonymous mapping reads back as zeros, also one
// that was swapped out).
void ZeroWholePages(uint8_t *first, size_t count, size_t pageBytes) {
    unsigned char resident[kPagesPerQuery];
    if (mincore(first, count * pageBytes, resident) != 0) {
        std::memset(first, 0, count * pageBytes);
        return;
    }
    for (size_t start = 0; start < count;) {
        const bool inMemory = (resident[start] & 1) != 0;
        size_t end = start + 1;
        while (end < count && ((resident[end] & 1) != 0) == inMemory) {
            ++end;
        }
        uint8_t *run = first + start * pageBytes;
        const size_t bytes = (end - start) * pageBytes;
        if (inMemory || madvise(run, bytes, MADV_DONTNEED) != 0) {
            std::memset(run, 0, bytes);
        }
        start = end;
    }
}

} // namespace

void ZeroHeapMemory(void *address, size_t size) {
    const size_t pageBytes = PageBytes();
    auto *bytes = static_cast<uint8_t *>(address);
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    const uintptr_t firstPage = (start + pageBytes - 1) / pageBytes * pageBytes;
    const uintptr_t endPage = (start + size) / pageBytes * pageBytes;
    if (size < kPageWiseMinimum || endPage <= firstPage) {
        std::memset(address, 0, size);
        return;
    }
    std::memset(bytes, 0, firstPage - start);
    std::memset(bytes + (endPage - start), 0, start + size - endPage);
    for (uintptr_t page = firstPage; page < endPage;) {
        const size_t count = std::min<size_t>(kPagesPerQuery, (endPage - page) / pageBytes);
        ZeroWholePages(reinterpret_cast<uint8_t *>(page), count, pageBytes);
        page += count * pageBytes;
    }
}
