/*
 * Provides the blank wait that the software present paces its frames with. The clock, the blocking
 * wait and the sleep all come from a swappable VBlankSource, whose default treats blanks as whole
 * periods after the origin that CreateDirectDrawObject records. MeasureVSyncPeriod sets the shared
 * period, either from the timer rate or by timing real blanks. WaitForVSync then uses that period
 * and the last-blank time to sleep in small steps before blocking on the source.
 * CreateDirectDrawObject must run first; without it both calls return at once.
 */
#include "rezov/graphics/vblank.h"

#include <chrono>
#include <thread>

#include "rezov/base/clock.h"
#include "rezov/base/log.h"
#include "rezov/base/thread.h"

namespace {

struct BlankState {
    bool created = false;
    int64_t period = -1;
    int64_t lastBlank = 0;
    int64_t timerOrigin = 0;
    int timerRate = 60;
};

BlankState blank;

// The timer source: blanks fall at whole periods after the service started.
void WaitTimerBlank() {
    const int64_t perSecond = MillisecondsToCount(1000);
    const int64_t period = perSecond / (blank.timerRate > 0 ? blank.timerRate : 60);
    const int64_t now = GetPerformanceCount();
    const int64_t elapsed = now - blank.timerOrigin;
    // Rounds up to the next whole period after the origin. With a period of 1000 ticks and 2500
    // elapsed, next is origin + 3000, so it sleeps 500 ticks; at exactly 3000 elapsed it still
    // waits a full period.
    const int64_t next = blank.timerOrigin + (elapsed / period + 1) * period;
    std::this_thread::sleep_for(std::chrono::nanoseconds(CountToNanoseconds(next - now)));
}

const VBlankSource kTimerSource = {GetPerformanceCount, WaitTimerBlank, SleepMs};
VBlankSource source = kTimerSource;

} // namespace

void SetVBlankSource(const VBlankSource *replacement) {
    source = replacement != nullptr ? *replacement : kTimerSource;
    // The last blank was seen on the old source's clock.
    blank.lastBlank = 0;
}

void SetVBlankTimerRate(int hz) {
    blank.timerRate = hz > 0 ? hz : 60;
}

int CreateDirectDrawObject() {
    ReleaseDirectDrawObject();
    WriteLogUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
    WriteLogUtf16(u"成功\n");
    WriteLogUtf16(u"引き続き初期化処理... ");
    WriteLogUtf16(u"初期化に成功しました\n");
    blank.created = true;
    blank.timerOrigin = GetPerformanceCount();
    return 0;
}

int ReleaseDirectDrawObject() {
    blank.created = false;
    return 0;
}

void *GetDirectDrawObject() {
    return blank.created ? &blank : nullptr;
}

int64_t GetVSyncPeriod() {
    return blank.period;
}

int MeasureVSyncPeriod() {
    blank.period = -1;
    if (!blank.created) {
        return WaitForVSync();
    }
    // The refresh-rate timer's period is known exactly: measuring it would
    // only hold the start up for a dozen blanks.
    if (source.waitForBlank == kTimerSource.waitForBlank) {
        blank.period = MillisecondsToCount(1000) / (blank.timerRate > 0 ? blank.timerRate : 60);
        return 0;
    }
    // Intervals count as steady when they differ by less than 1 ms. The first interval is compared
    // against 0, so it nearly always resets the run.
    const int64_t tolerance = MillisecondsToCount(1);
    source.waitForBlank();
    int64_t previousTime = source.now();
    int64_t previousInterval = 0;
    uint64_t sum = 0;
    int run = 0;
    // Needs 10 consecutive steady intervals, averaged into the period; any jump clears the sum and
    // the run. If no such run appears within 60 blanks, the period stays -1.
    for (int i = 0; i < 60; ++i) {
        source.waitForBlank();
        const int64_t time = source.now();
        const int64_t interval = time - previousTime;
        previousTime = time;
        const int64_t difference = interval - previousInterval;
        if (difference >= tolerance || difference <= -tolerance) {
            sum = 0;
            run = 0;
        } else {
            sum += static_cast<uint64_t>(interval);
            if (++run == 10) {
                blank.period = static_cast<int64_t>(sum / 10);
                source.sleepMs(5);
                break;
            }
        }
        previousInterval = interval;
        source.sleepMs(5);
    }
    return WaitForVSync();
}

int WaitForVSync() {
    if (!blank.created) {
        return 0;
    }
    // A known period lets the wait sleep until 3 ms before the blank is due; at 60 Hz, about 16.67
    // ms, that is about 13.67 ms after the last blank. An unknown period uses a fixed 4 ms.
    const int64_t threshold = blank.period >= 0 ? blank.period - MillisecondsToCount(3) : MillisecondsToCount(4);
    // Past the threshold the blank is near or missed, so it blocks at once instead of sleeping.
    if (source.now() - blank.lastBlank >= threshold) {
        source.waitForBlank();
        blank.lastBlank = source.now();
        source.sleepMs(0);
        return 0;
    }
    source.sleepMs(0);
    while (source.now() - blank.lastBlank < threshold) {
        source.sleepMs(1);
    }
    source.waitForBlank();
    blank.lastBlank = source.now();
    return 0;
}
