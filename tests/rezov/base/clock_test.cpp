/*
 * Tests the clock counts and conversions against a fake millisecond timer, and the calendar
 * conversions in a fixed time zone. ClockTest installs FakeTimer, which returns whatever the
 * global fakeTime holds, so each case sets that value before reading. TearDown drops the timer
 * source and resets the counter setting, so nothing carries into the next test. TimeZoneTest saves
 * TZ, forces its own zone, and afterwards restores or unsets it, calling tzset each time so the C
 * library rereads the variable.
 */
#include "rezov/base/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

int64_t fakeTime = 0;
int64_t FakeTimer() {
    return fakeTime;
}

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetMillisecondTimerSource(nullptr);
        SetPerformanceCounter(0, 0);
    }
};

TEST_F(ClockTest, MillisecondCountClearsBit31AndTheOtherCountsDoNot) {
    SetMillisecondTimerSource(FakeTimer);
    struct Case {
        int64_t timer;
        int32_t milliseconds;
    };
    // The millisecond count keeps only the low bits below bit 31: 0x80000005 gives 5 and
    // 0x100000003 gives 3. The performance count keeps the full value, and microseconds are that
    // value times 1000.
    const Case cases[] = {
        {0, 0}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000LL, 0}, {0x80000005LL, 5}, {0x100000003LL, 3},
    };
    for (const Case &c : cases) {
        fakeTime = c.timer;
        EXPECT_EQ(GetMillisecondCount(), c.milliseconds) << c.timer;
        EXPECT_EQ(GetPerformanceCount(), c.timer);
        EXPECT_EQ(GetMicrosecondCount(), c.timer * 1000);
    }
}

TEST_F(ClockTest, UnreadableTimerGivesTheFailureValues) {
    SetMillisecondTimerSource(FakeTimer);
    fakeTime = -1;
    EXPECT_EQ(GetMillisecondCount(), -1);
    EXPECT_EQ(GetMicrosecondCount(), -1);
    EXPECT_EQ(GetPerformanceCount(), 0);
}

// Without a performance counter set, conversions use the millisecond timer's 1000 ticks per
// second, so 3 ticks are 3000 microseconds.
TEST_F(ClockTest, MillisecondTimerConvertsAtOneThousandTicksPerSecond) {
    EXPECT_EQ(MillisecondsToCount(7), 7);
    EXPECT_EQ(CountToMicroseconds(3), 3000);
    EXPECT_EQ(CountToNanoseconds(3), 3000000);
}

TEST_F(ClockTest, ConversionsDoNotOverflowTheirProducts) {
    // At 10,000,000 ticks per second, 2^50 ticks times 1,000,000 would be about 1.1e21, past
    // int64, before any divide. The expected big / 10 shows the conversion never forms that
    // product.
    SetPerformanceCounter(1, 10000000); // 10 MHz
    const int64_t big = int64_t(1) << 50;
    EXPECT_EQ(CountToMicroseconds(big), big / 10);
    EXPECT_EQ(CountToMicroseconds(-big), -(big / 10)); // truncated toward zero
    EXPECT_EQ(CountToNanoseconds(big), big * 100);
    EXPECT_EQ(CountToNanoseconds(12345), 1234500);
    EXPECT_EQ(MillisecondsToCount(int64_t(1) << 40), (int64_t(1) << 40) * 10000);
    EXPECT_EQ(MillisecondsToCount(3), 30000);

    SetPerformanceCounter(1, 3);
    // 2^62 x 1,000,000 / 3 does not fit either; its low 64 bits are kept.
    const int64_t huge = int64_t(1) << 62;
    unsigned __int128 exact = static_cast<unsigned __int128>(huge) * 1000000 / 3;
    EXPECT_EQ(CountToMicroseconds(huge), static_cast<int64_t>(static_cast<uint64_t>(exact)));
}

TEST_F(ClockTest, CounterSourceAgreesWithItsConversions) {
    // Installs the real counter at its own reported rate of 1,000,000,000, so one tick is a
    // nanosecond and 5 ms are 5,000,000 ticks.
    SetPerformanceCounter(1, ReadCounterFrequency());
    EXPECT_EQ(ReadCounterFrequency(), 1000000000);
    // A counter reading taken between two microsecond readings must convert to a value between
    // them.
    int64_t before = GetMicrosecondCount();
    int64_t count = GetPerformanceCount();
    int64_t after = GetMicrosecondCount();
    EXPECT_LE(before, CountToMicroseconds(count));
    EXPECT_LE(CountToMicroseconds(count), after);
    EXPECT_EQ(MillisecondsToCount(5), 5000000);
}

class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char *zone = std::getenv("TZ");
        hadZone = zone != nullptr;
        if (hadZone) {
            savedZone = zone;
        }
        // A zone nine hours ahead of UTC with no daylight rule, so each expected local field is
        // UTC plus nine hours.
        setenv("TZ", "JST-9", 1);
        tzset();
    }
    void TearDown() override {
        if (hadZone) {
            setenv("TZ", savedZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    bool hadZone = false;
    std::string savedZone;
};

TEST_F(TimeZoneTest, FileTimeConvertsToLocalCalendarFields) {
    struct Case {
        int64_t seconds;
        DateTimeRecord expected;
    };
    // The return value is the seconds field. 1700000000 is 22:13:20 UTC and becomes 07:13:20 on
    // the next local day. The last case, one second before midnight UTC after a leap day, lands in
    // March.
    const Case cases[] = {
        {0, {1970, 1, 1, 9, 0, 0}},
        {1700000000, {2023, 11, 15, 7, 13, 20}},
        {951782400 + 86399, {2000, 3, 1, 8, 59, 59}}, // 2000-02-29 23:59:59 UTC
    };
    for (const Case &c : cases) {
        DateTimeRecord record{};
        EXPECT_EQ(FileTimeToLocalDate(c.seconds, &record), c.expected.second);
        EXPECT_EQ(record.year, c.expected.year);
        EXPECT_EQ(record.month, c.expected.month);
        EXPECT_EQ(record.day, c.expected.day);
        EXPECT_EQ(record.hour, c.expected.hour);
        EXPECT_EQ(record.minute, c.expected.minute);
        EXPECT_EQ(record.second, c.expected.second);
    }
}

TEST_F(TimeZoneTest, LocalDateTimeIsTheCurrentLocalTime) {
    // If time() changes during GetLocalDateTime, before no longer names the same second, so the
    // attempt is retried up to three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        time_t before = time(nullptr);
        DateTimeRecord record{};
        EXPECT_EQ(GetLocalDateTime(&record), 0);
        if (time(nullptr) != before) {
            continue; // a second boundary passed
        }
        DateTimeRecord expected{};
        FileTimeToLocalDate(before, &expected);
        tm utc{};
        gmtime_r(&before, &utc);
        EXPECT_EQ(record.year, expected.year);
        EXPECT_EQ(record.month, expected.month);
        EXPECT_EQ(record.day, expected.day);
        // The hour is checked against gmtime plus nine rather than only against
        // FileTimeToLocalDate.
        EXPECT_EQ(record.hour, (utc.tm_hour + 9) % 24);
        EXPECT_EQ(record.minute, utc.tm_min);
        EXPECT_EQ(record.second, utc.tm_sec);
        return;
    }
    FAIL() << "clock kept crossing second boundaries";
}

} // namespace
