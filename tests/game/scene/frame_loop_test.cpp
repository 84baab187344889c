/*
 * Checks frame pacing, frame skip and play-time counting against a fake clock, so time moves only
 * when a test advances fakeNow or the code under test waits through FakeWait. Each test starts at
 * 100000 ms with the frame-rate count reset and play time at zero. TearDown removes the clock and
 * sets the frame-skip level back to 0, so no global setting carries over into the next test.
 */
#include <gtest/gtest.h>

#include "game/data/system_state.h"
#include "game/interpreter/save_manager.h"
#include "game/scene/game_scene.h"

namespace {

// Fake time in milliseconds, shared by all three clock functions: FakeUs reports the same instant
// in microseconds, and FakeWait advances it, so a wait takes no real time.
int32_t fakeNow = 0;
int32_t FakeMs() {
    return fakeNow;
}
int64_t FakeUs() {
    return int64_t{fakeNow} * 1000;
}
void FakeWait(int32_t ms) {
    fakeNow += ms;
}

class FrameClockTest : public testing::Test {
protected:
    void SetUp() override {
        fakeNow = 100000;
        const FrameClock clock{FakeMs, FakeUs, FakeWait};
        SetFrameClock(&clock);
        ResetFrameRateCount();
        GlobalSystemState.playTime = 0;
    }
    void TearDown() override {
        SetFrameClock(nullptr);
        SetFrameSkipLevel(0);
    }
};

TEST_F(FrameClockTest, BudgetsFollowTheFrameFactor) {
    // Each row is the frame factor, then the expected per-frame budget and three-frame budget; for
    // example, factor 2 gives 33 ms per frame and 100 ms over three.
    const std::array<std::array<int32_t, 3>, 3> cases{{{1, 17, 50}, {2, 33, 100}, {3, 50, 149}}};
    for (const auto &c : cases) {
        FrameTiming timing;
        SetFrameBudgets(timing, c[0]);
        EXPECT_EQ(timing.baseBudget, c[1]);
        EXPECT_EQ(timing.frameBudget, c[1]);
        EXPECT_EQ(timing.threeFrameBudget, c[2]);
        EXPECT_EQ(timing.lastFrameTimes[2], c[1]);
    }
}

TEST_F(FrameClockTest, MillisecondModeSkipsTheLateFrameAndDrawsTheNext) {
    FrameTiming timing;
    SetFrameBudgets(timing, 1);
    timing.earlySleep = true;
    timing.drawAccumulator = 1.0f;
    PacingState pacing;
    // A frame that took 40 ms (budget 17) is not drawn.
    timing.frameStartMs = 0;
    // 40 ms is over the 17 ms budget, so the frame is skipped and no wait is returned.
    EXPECT_EQ(PaceMillisecondMode(timing, pacing, 40), 0);
    EXPECT_FALSE(timing.drawFlag);
    // The next one is drawn whatever its own time, and the lateness is forgiven.
    timing.frameStartMs = 40;
    PaceMillisecondMode(timing, pacing, 45);
    EXPECT_TRUE(timing.drawFlag);
    EXPECT_EQ(pacing.lateCounter, 0);
    EXPECT_EQ(pacing.latenessSum, 0);
}

TEST_F(FrameClockTest, MillisecondModeOnTimeSleepsThreeFramesToTheirBudget) {
    FrameTiming timing;
    SetFrameBudgets(timing, 1);
    timing.earlySleep = true;
    timing.drawAccumulator = 1.0f;
    timing.lastFrameTimes = {10, 10, 10};
    PacingState pacing;
    timing.frameStartMs = 0;
    // This frame 5 ms, the two before 10 each: wait 50 - 25 = 25.
    EXPECT_EQ(PaceMillisecondMode(timing, pacing, 5), 25);
    EXPECT_TRUE(timing.drawFlag);
    EXPECT_EQ(timing.lastFrameTimes[0], 30);
}

TEST_F(FrameClockTest, FrameSkipLevelClampsAndSetsTheDrawFraction) {
    // Levels 5 and -3 are out of range and clamp to 2 and 0; each level halves the drawn fraction:
    // 1, 0.5, 0.25.
    const std::array<std::pair<int32_t, float>, 5> cases{{{0, 1.0f}, {1, 0.5f}, {2, 0.25f}, {5, 0.25f}, {-3, 1.0f}}};
    for (const auto &[level, fraction] : cases) {
        SetFrameSkipLevel(level);
        EXPECT_EQ(FrameSkipLevel, std::clamp(level, 0, 2));
        EXPECT_EQ(GlobalSystemState.drawFraction, fraction);
    }
}

TEST_F(FrameClockTest, CountFrameRateAddsWholeSecondsOfPlayTimeAndKeepsTheRest) {
    // The first call only sets the starting point; 3500 ms later it adds 3 whole seconds and keeps
    // 500 ms over.
    CountFrameRate(false);
    fakeNow += 3500;
    CountFrameRate(false);
    EXPECT_EQ(GlobalSystemState.playTime, 3);
    EXPECT_EQ(GlobalSystemState.playSecondRemainder, 500);
    // The save cache trusts its snapshots for the rest of the play second
    // that began 500 ms ago.
    EXPECT_EQ(SaveValidationSecond, fakeNow - 500);
}

TEST_F(FrameClockTest, CountFrameRateCountsTheLastTwoHalfSeconds) {
    int32_t rate = 0;
    // 200 passes 10 ms apart span 2 seconds, and the rate is reported as 100 passes per second.
    for (int i = 0; i < 200; ++i) {
        fakeNow += 10; // 100 passes a second
        rate = CountFrameRate(true);
    }
    EXPECT_EQ(rate, 100);
}

} // namespace
