// The layer's clocks (monotonic) and the local date and time.
#pragma once

#include <cstdint>

struct DateTimeRecord {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

int32_t GetMillisecondCount();
int64_t GetMicrosecondCount();
int64_t GetPerformanceCount();
int64_t CountToMicroseconds(int64_t count);
int64_t CountToNanoseconds(int64_t count);
int64_t MillisecondsToCount(int64_t milliseconds);
int GetLocalDateTime(DateTimeRecord *record);
// fileTime: seconds since the Unix epoch (the stand-in for a file time).
int32_t FileTimeToLocalDate(int64_t fileTime, DateTimeRecord *record);

// Raw time sources. The millisecond timer is the monotonic clock in
// milliseconds (-1 when it cannot be read); the counter is the monotonic clock
// in nanoseconds, 1,000,000,000 ticks per second.
int64_t ReadMillisecondTimer();
int64_t ReadCounterTicks();
int64_t ReadCounterFrequency();

// The time source chosen at window creation: with available non-zero the
// counter at the given frequency, else the millisecond timer (1,000 ticks per
// second). Until it is called the millisecond timer serves.
void SetPerformanceCounter(int32_t available, int64_t frequency);

// Replaces the millisecond timer, so tests can set its value; null restores
// the monotonic clock.
using MillisecondTimerFunction = int64_t (*)();
void SetMillisecondTimerSource(MillisecondTimerFunction source);
