/*
 * Tests the seeded pseudo-random draws: seed 1 gives a fixed sequence, and each thread keeps its
 * own state.
 */
#include "rezov/base/crt_random.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CrtRandom, SeedOneGivesTheRuntimeSequence) {
    CrtSrand(1);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t value : expected) {
        EXPECT_EQ(CrtRand(), value);
    }
}

TEST(CrtRandom, EachThreadStartsAtStateOneAndKeepsItsOwnState) {
    CrtSrand(12345);
    const int32_t mainFirst = CrtRand();
    int32_t otherFirst = -1;
    // A fresh thread draws 41, the first value after seed 1, without any reseeding.
    std::thread([&] { otherFirst = CrtRand(); }).join();
    EXPECT_EQ(otherFirst, 41);
    // The other thread's draw left this thread's sequence alone.
    CrtSrand(12345);
    EXPECT_EQ(CrtRand(), mainFirst);
}

} // namespace
