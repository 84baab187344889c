// Vertical-blank timing of the software present. There is no blocking wait
// for a display's blank here: a timer at the display's refresh rate stands in
// for it (headless, nothing else would throttle the frames). The period is
// measured over any other source as over a real display (the timer's own
// period is known without measuring), and each wait sleeps until shortly
// before the blank is due.
#pragma once

#include <cstdint>

// Where blanks come from: the clock in counter ticks, the blocking wait for
// the next blank, and a sleep. Tests install a source of their own.
struct VBlankSource {
    int64_t (*now)();
    void (*waitForBlank)();
    void (*sleepMs)(int milliseconds);
};
// Null restores the refresh-rate timer.
void SetVBlankSource(const VBlankSource *source);
// The refresh rate of the timer source in Hz (60 when the display reports none).
void SetVBlankTimerRate(int hz);

// Makes the blank service ready: 0, or -1 (then nothing waits).
int CreateDirectDrawObject();
int ReleaseDirectDrawObject();
// Non-null while the service exists.
void *GetDirectDrawObject();
// Measures the blank period (at most 60 intervals), then waits once; with
// the refresh-rate timer the period is the timer's own and nothing waits.
int MeasureVSyncPeriod();
// Waits for the next blank: sleeps until about 3 ms before it is due, then
// blocks for the rest. Returns at once without the service.
int WaitForVSync();
// The measured period in counter ticks, -1 while unknown.
int64_t GetVSyncPeriod();
