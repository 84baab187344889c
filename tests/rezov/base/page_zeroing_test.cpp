#include "rezov/base/page_zeroing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "rezov/base/memory.h"

namespace {

class PageZeroing : public testing::Test {
protected:
    static constexpr size_t kPages = 64;
    void SetUp() override {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *mapped = mmap(nullptr, kPages * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        region_ = static_cast<uint8_t *>(mapped);
    }
    void TearDown() override { munmap(region_, kPages * page_); }
    // Which pages of the region are in memory.
    std::vector<bool> Resident() const {
        std::vector<unsigned char> flags(kPages);
        EXPECT_EQ(mincore(region_, kPages * page_, flags.data()), 0);
        std::vector<bool> resident;
        for (unsigned char flag : flags) {
            resident.push_back((flag & 1) != 0);
        }
        return resident;
    }
    size_t page_ = 4096;
    uint8_t *region_ = nullptr;
};

// Pages written before are cleared, pages never touched stay out of memory,
// the partial pages at both ends are cleared only inside the range, and
// nothing outside it changes.
TEST_F(PageZeroing, ClearsWrittenPagesAndLeavesUntouchedPagesOutOfMemory) {
    // Pages 0-3, 10-11 and 40-63 written; the rest never touched.
    for (size_t p : {0, 1, 2, 3, 10, 11}) {
        std::memset(region_ + p * page_, 0xAB, page_);
    }
    std::memset(region_ + 40 * page_, 0xCD, 24 * page_);
    const size_t begin = 2 * page_ + 100;
    const size_t end = 50 * page_ + 7;
    ZeroHeapMemory(region_ + begin, end - begin);

    for (size_t i = 0; i < kPages * page_; ++i) {
        const size_t p = i / page_;
        const bool written = p <= 3 || p == 10 || p == 11 || p >= 40;
        const uint8_t before = p >= 40 ? 0xCD : written ? 0xAB : 0;
        const uint8_t expected = i >= begin && i < end ? 0 : before;
        ASSERT_EQ(region_[i], expected) << "byte " << i;
    }
}

TEST_F(PageZeroing, TouchesNoPageThatWasNotInMemory) {
    std::memset(region_ + 5 * page_, 0xAB, page_);
    // Pages 0 and 62 are cleared in part, so written; 1 to 61 are whole.
    ZeroHeapMemory(region_ + 1, (kPages - 1) * page_ - 2);
    const std::vector<bool> resident = Resident();
    EXPECT_TRUE(resident[0]);
    EXPECT_TRUE(resident[kPages - 2]);
    for (size_t p = 1; p + 2 < kPages; ++p) {
        EXPECT_EQ(resident[p], p == 5) << "page " << p;
    }
    EXPECT_EQ(region_[5 * page_ + 9], 0);
}

// The heap's zeroed blocks read as zeros, also where a freed block's dirty
// memory is handed out again.
TEST(ZeroedHeapBlocks, ReadAsZerosAlsoOverReusedMemory) {
    for (const size_t size : {size_t{100}, size_t{70000}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        auto *dirty = static_cast<uint8_t *>(DXALLOC(size));
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xEE, size);
        DXFREE(dirty);
        auto *zeroed = static_cast<uint8_t *>(DXCALLOC(size));
        ASSERT_NE(zeroed, nullptr);
        size_t nonZero = 0;
        for (size_t i = 0; i < size; ++i) {
            nonZero += zeroed[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(nonZero, 0u);
        DXFREE(zeroed);
    }
}

} // namespace
