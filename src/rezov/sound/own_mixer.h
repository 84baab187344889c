// The layer's own mixer: sums every playing voice into a stereo work area at
// the device rate, applies gain, pan and a peak limiter, and writes the
// device's sample format.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

// What the output tells the mixer about the device.
struct OwnMixerOutput {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t containerBits;
    uint16_t extraSize;
    int validBits;
    int isFloat;
};

struct OwnMixerState {
    int ownMixerMode;
    int floatMode;
    uint32_t workCapacity;
    void *workArea; // capacity x 2 accumulators
    int limiterActive;
    float limiterStartGain;
    int limiterFrameCount;
    int limiterReleaseLength;
    uint64_t mixedFrames;
    OwnMixerOutput output;
};
extern OwnMixerState OwnMixer;
// 1 mixes through the plain loops, which read the format per sample: the
// reference that the specialised loops must equal.
extern int OwnMixerPlainLoops;

int SetupOwnMixer(int floatMode, int frames);
int MixOwnSoundBuffers(uint8_t *left, uint8_t *right, int stride, uint32_t frames);
// Releases the work area.
void ReleaseOwnMixer();
