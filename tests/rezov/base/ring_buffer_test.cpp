/*
 * Tests the ring buffer against a deque model and against exact capacity, offset and failure
 * numbers. RunAgainstModel replays write, read and peek steps and checks each returned status,
 * every byte read, the stored size and the growth rule. Under that rule a write keeps the capacity
 * while the data fits; otherwise the new capacity is the count plus one and a half times the
 * stored size plus 1000. The remaining tests pin down unwrapping on growth, failed growth,
 * negative counts and termination.
 */
#include "rezov/base/ring_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

// Writes n bytes that continue a running counter, so order mistakes show.
struct PatternWriter {
    // Being a uint8_t, the counter wraps from 255 to 0, so the pattern repeats every 256 bytes.
    uint8_t next = 0;
    std::vector<uint8_t> Take(int n) {
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        for (auto &b : bytes) {
            b = next++;
        }
        return bytes;
    }
};

// A peek returns the same bytes as a read but leaves them stored, so the model drops bytes only on
// 'r'.
struct Step {
    char kind; // 'w' write, 'r' read, 'p' peek
    int n;
};

struct Sequence {
    const char *name;
    std::vector<Step> steps;
};

// Runs the steps against the ring and a deque model; checks every result and
// byte, and that capacity follows the growth rule.
void RunAgainstModel(const Sequence &sequence) {
    SCOPED_TRACE(sequence.name);
    RingBuffer ring;
    InitRingBuffer(&ring);
    std::deque<uint8_t> model;
    PatternWriter writer;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
        const Step &step = sequence.steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " " << step.kind << step.n);
        if (step.kind == 'w') {
            const std::vector<uint8_t> bytes = writer.Take(step.n);
            const int32_t oldCapacity = ring.capacity;
            const int32_t oldSize = ring.size;
            ASSERT_EQ(WriteRingBuffer(&ring, bytes.data(), step.n), 0);
            model.insert(model.end(), bytes.begin(), bytes.end());
            // Example: writing 10 into an empty ring gives 10 + 0 + 1000 = 1010. Writing 1000 more
            // with 10 stored then fits exactly (1010 >= 1010) and keeps 1010.
            const int32_t expectedCapacity =
                oldCapacity >= oldSize + step.n ? oldCapacity : step.n + (3 * oldSize) / 2 + 1000;
            EXPECT_EQ(ring.capacity, expectedCapacity);
        } else {
            // One extra sentinel byte of 0xEE catches a read that writes beyond n bytes, failed
            // reads included.
            std::vector<uint8_t> out(static_cast<size_t>(step.n) + 1, 0xEE);
            // Asking for more than is stored fails with -1, and the size check below shows the
            // contents stay.
            const int expected = static_cast<size_t>(step.n) <= model.size() ? 0 : -1;
            ASSERT_EQ(ReadRingBuffer(&ring, out.data(), step.n, step.kind == 'p'), expected);
            if (expected == 0) {
                const std::vector<uint8_t> want(model.begin(), model.begin() + step.n);
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + step.n), want);
                if (step.kind == 'r') {
                    model.erase(model.begin(), model.begin() + step.n);
                }
            }
            EXPECT_EQ(out[static_cast<size_t>(step.n)], 0xEE) << "wrote past the requested bytes";
        }
        // Checked after every step, so a failed read that consumed bytes would show here.
        ASSERT_EQ(ring.size, static_cast<int32_t>(model.size()));
    }
    // Drain: whatever is left comes out in order.
    std::vector<uint8_t> rest(model.size());
    // The final read drains with the peek flag off, so the ring must end empty.
    ASSERT_EQ(ReadRingBuffer(&ring, rest.data(), static_cast<int32_t>(rest.size()), 0), 0);
    EXPECT_EQ(rest, std::vector<uint8_t>(model.begin(), model.end()));
    EXPECT_EQ(ring.size, 0);
    TermRingBuffer(&ring);
}

TEST(RingBuffer, KeepsDataIntactAcrossWrapAndGrowth) {
    // In the wrap case, 10 then 990 fill 1000 of 1010, and reading 800 moves the start to 800.
    // Writing 400 more then fits with 600 stored, so the data runs past the end of the buffer.
    const std::vector<Sequence> sequences = {
        {"fill exactly then drain", {{'w', 10}, {'w', 1000}, {'r', 1010}}},
        {"wrap without growth", {{'w', 10}, {'w', 990}, {'r', 800}, {'w', 400}, {'r', 300}, {'r', 300}}},
        {"read ending exactly at capacity", {{'w', 10}, {'w', 1000}, {'r', 1010}, {'w', 5}, {'r', 5}}},
        {"growth while wrapped", {{'w', 10}, {'w', 990}, {'r', 800}, {'w', 400}, {'w', 500}, {'r', 1100}}},
        {"growth when not wrapped", {{'w', 100}, {'r', 50}, {'w', 2000}, {'r', 2050}}},
        {"peek then read", {{'w', 20}, {'p', 12}, {'p', 12}, {'r', 12}, {'r', 8}}},
        {"peek across the wrap", {{'w', 10}, {'w', 1000}, {'r', 1000}, {'w', 30}, {'p', 40}, {'r', 40}}},
        {"reading too much keeps the ring", {{'w', 7}, {'r', 8}, {'p', 8}, {'r', 7}, {'r', 1}}},
        {"zero-length reads and writes", {{'r', 0}, {'w', 0}, {'w', 3}, {'r', 0}, {'p', 0}, {'r', 3}}},
        {"many small pieces",
         {{'w', 333},
          {'r', 300},
          {'w', 333},
          {'r', 300},
          {'w', 333},
          {'r', 300},
          {'w', 333},
          {'r', 300},
          {'w', 800},
          {'r', 500},
          {'w', 1200}}},
    };
    for (const Sequence &sequence : sequences) {
        RunAgainstModel(sequence);
    }
}

TEST(RingBuffer, GrowthUnwrapsContentsToOffsetZero) {
    RingBuffer ring;
    InitRingBuffer(&ring);
    // Reserving 10 on an empty ring applies the growth rule: 10 + 0 + 1000 = 1010.
    ASSERT_EQ(ReserveRingBuffer(&ring, 10), 0);
    EXPECT_EQ(ring.capacity, 1010);

    // 600 bytes stored from offset 800 in a ring of 1,010.
    PatternWriter writer;
    std::vector<uint8_t> skipped(800);
    ASSERT_EQ(WriteRingBuffer(&ring, writer.Take(800).data(), 800), 0);
    ASSERT_EQ(ReadRingBuffer(&ring, skipped.data(), 800, 0), 0);
    const std::vector<uint8_t> stored = writer.Take(600);
    ASSERT_EQ(WriteRingBuffer(&ring, stored.data(), 600), 0);
    ASSERT_EQ(ring.capacity, 1010);
    ASSERT_EQ(ring.start, 800);
    // The end wraps: (800 + 600) mod 1010 = 390.
    ASSERT_EQ(ring.end, 390);

    ASSERT_EQ(ReserveRingBuffer(&ring, 500), 0);
    // 600 + 500 exceeds 1010, so the capacity becomes 500 + 900 + 1000 = 2400, and the stored
    // bytes now start at offset 0 instead of 800.
    EXPECT_EQ(ring.capacity, 2400);
    EXPECT_EQ(ring.start, 0);
    EXPECT_EQ(ring.end, 600);
    EXPECT_EQ(std::vector<uint8_t>(ring.data, ring.data + 600), stored);
    TermRingBuffer(&ring);
}

TEST(RingBuffer, FailedGrowthKeepsStoredBytes) {
    RingBuffer ring;
    InitRingBuffer(&ring);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(WriteRingBuffer(&ring, bytes, 5), 0);

    // The new capacity would exceed 32 bits: growth fails, the contents stay.
    EXPECT_EQ(ReserveRingBuffer(&ring, INT32_MAX), -1);
    // With 5 stored, this write needs a capacity of INT32_MAX - 100 + 7 + 1000, beyond 32 bits, so
    // it fails and the capacity of 1005 (5 + 0 + 1000) stays.
    EXPECT_EQ(WriteRingBuffer(&ring, bytes, INT32_MAX - 100), -1);
    EXPECT_EQ(ring.capacity, 1005);
    uint8_t out[5] = {};
    ASSERT_EQ(ReadRingBuffer(&ring, out, 5, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(bytes, bytes + 5));
    TermRingBuffer(&ring);
}

TEST(RingBuffer, RefusesNegativeCounts) {
    RingBuffer ring;
    InitRingBuffer(&ring);
    const uint8_t bytes[4] = {9, 8, 7, 6};
    ASSERT_EQ(WriteRingBuffer(&ring, bytes, 4), 0);
    uint8_t out[4] = {};
    // A count of -1 fails for both read and write without touching the stored size.
    EXPECT_EQ(ReadRingBuffer(&ring, out, -1, 0), -1);
    EXPECT_EQ(WriteRingBuffer(&ring, bytes, -1), -1);
    EXPECT_EQ(ring.size, 4);
    TermRingBuffer(&ring);
}

TEST(RingBuffer, TermReleasesAndZeroes) {
    RingBuffer ring;
    InitRingBuffer(&ring);
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(WriteRingBuffer(&ring, bytes, 3), 0);
    EXPECT_EQ(TermRingBuffer(&ring), 0);
    // Termination empties the ring, so the next write grows it from zero: 3 + 0 + 1000 = 1003.
    EXPECT_EQ(ring.data, nullptr);
    EXPECT_EQ(ring.capacity, 0);
    EXPECT_EQ(ring.size, 0);
    // A terminated ring starts again from scratch.
    ASSERT_EQ(WriteRingBuffer(&ring, bytes, 3), 0);
    EXPECT_EQ(ring.capacity, 1003);
    TermRingBuffer(&ring);
}

} // namespace
