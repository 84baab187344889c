// Loop points and loop ends of "Sound" handles, in milliseconds and samples,
// and the turning of a memory sound into a stream sound under the same
// handle value (only streams loop over an area).
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

int SetSoundHandleLoopPointMs(DxHandleValue handle, int64_t ms);
int SetSoundHandleLoopPointSamples(DxHandleValue handle, int64_t samples);
int SetSoundHandleLoopEndSamples(DxHandleValue handle, int64_t samples);
// The game shell's name for the loop-end setter.
inline int SetSoundHandleLoopStartSamples(DxHandleValue handle, int64_t samples) {
    return SetSoundHandleLoopEndSamples(handle, samples);
}
int SetSoundHandleLoopPointMsEx(DxHandleValue handle, int noWait, int64_t ms);
int SetSoundHandleLoopEndMsEx(DxHandleValue handle, int noWait, int64_t ms);
int SetSoundHandleLoopPointSamplesEx(DxHandleValue handle, int noWait, int64_t samples);
int SetSoundHandleLoopEndSamplesEx(DxHandleValue handle, int noWait, int64_t samples);
int SetSoundHandleLoopAreaMsEx(DxHandleValue handle, int noWait, int64_t point, int64_t end);
int SetSoundHandleLoopAreaSamplesEx(DxHandleValue handle, int noWait, int64_t point, int64_t end);
// 0 also for a stream sound. On failure the memory sound stays as it was.
int ConvertSoundHandleToStream(DxHandleValue handle);
