// Clocks over CLOCK_MONOTONIC and local time over localtime_r.
#include "rezov/base/clock.h"

#include <atomic>
#include <ctime>

#include "rezov/base/base_math.h"

namespace {

// Ticks per second of the millisecond timer, reported as the frequency whenever no counter is
// selected.
constexpr int64_t kTimerFrequency = 1000;
constexpr int64_t kCounterFrequency = 1000000000;

// Written together by SetPerformanceCounter; a 0 in counterAvailable makes every count function
// use the millisecond timer.
std::atomic<int32_t> counterAvailable{0};
std::atomic<int64_t> counterFrequency{0};
// Null selects the monotonic clock; SetMillisecondTimerSource installs a replacement function.
std::atomic<MillisecondTimerFunction> timerSource{nullptr};

int64_t MonotonicNanoseconds() {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return -1;
    }
    // Whole seconds scaled to nanoseconds plus the nanosecond part; the -1 above marks an
    // unreadable clock for the callers.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool CounterSelected() {
    return counterAvailable.load(std::memory_order_relaxed) != 0;
}

int64_t CurrentFrequency() {
    return CounterSelected() ? counterFrequency.load(std::memory_order_relaxed) : kTimerFrequency;
}

// value x multiplier / divisor, truncated toward zero, without overflow in the
// product; the quotient's low 64 bits are kept.
int64_t ScaleCount(int64_t value, int64_t multiplier, int64_t divisor) {
    if (divisor <= 0) {
        return 0;
    }
    // Magnitudes are taken in unsigned arithmetic so INT64_MIN becomes 2^63 instead of
    // overflowing; the sign is restored at the end.
    bool negative = (value < 0) != (multiplier < 0);
    uint64_t a = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint64_t b = multiplier < 0 ? 0 - static_cast<uint64_t>(multiplier) : static_cast<uint64_t>(multiplier);
    uint64_t quotient;
    uint64_t product;
    // Wide path example: 2×10^13 ticks times 1,000,000 exceeds 2^64, so the 128-bit product is
    // divided instead.
    if (!__builtin_mul_overflow(a, b, &product)) {
        quotient = product / static_cast<uint64_t>(divisor);
    } else {
        uint32_t wide[4];
        MulU64To128(a, b, wide);
        DivU128ByU64(wide, static_cast<uint64_t>(divisor), &quotient);
    }
    return negative ? static_cast<int64_t>(0 - quotient) : static_cast<int64_t>(quotient);
}

void FillDateTime(const tm &local, DateTimeRecord *record) {
    record->year = local.tm_year + 1900;
    record->month = local.tm_mon + 1;
    record->day = local.tm_mday;
    record->hour = local.tm_hour;
    record->minute = local.tm_min;
    record->second = local.tm_sec;
}

} // namespace

int64_t ReadMillisecondTimer() {
    MillisecondTimerFunction source = timerSource.load();
    if (source != nullptr) {
        return source();
    }
    int64_t nanoseconds = MonotonicNanoseconds();
    // Division truncates: 1,999,999 ns reads as 1 ms.
    return nanoseconds < 0 ? -1 : nanoseconds / 1000000;
}

int64_t ReadCounterTicks() {
    return MonotonicNanoseconds();
}

int64_t ReadCounterFrequency() {
    return kCounterFrequency;
}

void SetPerformanceCounter(int32_t available, int64_t frequency) {
    // A non-positive frequency forces the millisecond timer, so ScaleCount never receives it as a
    // divisor.
    if (frequency <= 0) {
        available = 0;
    }
    counterFrequency.store(frequency, std::memory_order_relaxed);
    counterAvailable.store(available != 0 ? 1 : 0, std::memory_order_relaxed);
}

void SetMillisecondTimerSource(MillisecondTimerFunction source) {
    timerSource.store(source);
}

int32_t GetMillisecondCount() {
    int64_t time = ReadMillisecondTimer();
    if (time < 0) {
        return -1;
    }
    // Only the low 31 bits are kept, so the count wraps to 0 after 2,147,483,647 ms and is never
    // negative except for the -1 failure.
    return static_cast<int32_t>(time & 0x7FFFFFFF);
}

int64_t GetMicrosecondCount() {
    if (CounterSelected()) {
        int64_t ticks = ReadCounterTicks();
        if (ticks >= 0) {
            // At 1,000,000,000 Hz, 1,500,000,000 ticks become 1,500,000 microseconds.
            return ScaleCount(ticks, 1000000, counterFrequency.load(std::memory_order_relaxed));
        }
    }
    int64_t time = ReadMillisecondTimer();
    return time < 0 ? -1 : time * 1000;
}

int64_t GetPerformanceCount() {
    if (CounterSelected()) {
        int64_t ticks = ReadCounterTicks();
        if (ticks >= 0) {
            return ticks;
        }
    }
    int64_t time = ReadMillisecondTimer();
    // Unlike the other clocks, an unreadable timer gives 0 here.
    return time < 0 ? 0 : time;
}

int64_t CountToMicroseconds(int64_t count) {
    // The frequency is read at conversion time, so a count converts correctly only under the same
    // counter selection it was taken with.
    return ScaleCount(count, 1000000, CurrentFrequency());
}

int64_t CountToNanoseconds(int64_t count) {
    return ScaleCount(count, 1000000000, CurrentFrequency());
}

int64_t MillisecondsToCount(int64_t milliseconds) {
    // Example: a counter at 1,000,000,000 Hz turns 5 ms into 5,000,000 ticks; the millisecond
    // timer turns it into 5.
    return ScaleCount(milliseconds, CurrentFrequency(), 1000);
}

int GetLocalDateTime(DateTimeRecord *record) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    FillDateTime(local, record);
    return 0;
}

int32_t FileTimeToLocalDate(int64_t fileTime, DateTimeRecord *record) {
    time_t time = static_cast<time_t>(fileTime);
    tm local{};
    // On failure the record is zeroed and 0 is returned.
    if (localtime_r(&time, &local) == nullptr) {
        *record = DateTimeRecord{};
        return 0;
    }
    FillDateTime(local, record);
    // Returns the seconds field, e.g. 45 for 12:30:45.
    return record->second;
}
