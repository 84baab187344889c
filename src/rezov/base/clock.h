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
int GetLocalDateTime(DateTimeRecord* record);
// fileTime: seconds since the Unix epoch (the stand-in for a file time).
int32_t FileTimeToLocalDate(int64_t fileTime, DateTimeRecord* record);
