// Stream sounds: one ring-buffer voice refilled from up to three sources,
// with per-source repeat counts and loop areas; and the refill pass the
// stream thread runs on every started stream.
#pragma once

#include <cstdint>

#include "rezov/sound/sound_handle.h"
#include "rezov/sound/sound_load.h"

// The refill's view of one locked write.
struct StreamLockRegion {
    int64_t start;
    uint8_t *part1;
    int64_t size1;
    uint8_t *part2;
    int64_t size2;
    int64_t written1, written2;
    int64_t left1, left2;
};

int AddSreamSound(SoundLoadParams *params, const StreamAccessFunctions *functions, uintptr_t data, int loopTimes,
                  DxHandleValue handle, int createType, int *dataCopied, DxHandleValue share, int noWait);
int AddStreamSoundFile(SoundLoadParams *params, const char16_t *name, int loopTimes, DxHandleValue handle,
                       int createType, DxHandleValue share, int noWait);
int AddStreamSoundMemImage(SoundLoadParams *params, const void *image, int64_t size, int loopTimes,
                           DxHandleValue handle, int createType, DxHandleValue share, int noWait);
int GetStreamBufferVoice(DxHandleValue handle, SoundHandle *sound, SoundBuffer **voice, int takeOver);
int PrepareStreamSound(DxHandleValue handle, int noWait);
int PlayStreamSound(DxHandleValue handle, int playType, int top);
int IsStreamSoundPlaying(DxHandleValue handle);
// The same answer for a resolved record, without waiting for loads.
int IsStreamSoundPlayingRecord(SoundHandle *sound);
int StopStreamSound(DxHandleValue handle, int atEnd);
// Stops a resolved stream at once (its deletion uses it).
int StopStreamSoundRecord(SoundHandle *sound);
int SetStreamSoundPositionBytes(DxHandleValue handle, int noWait, int64_t bytes);
int64_t GetStreamSoundPositionBytes(DxHandleValue handle);
int SetStreamSoundPositionMs(DxHandleValue handle, int64_t ms);
int64_t GetStreamSoundPositionMs(DxHandleValue handle);

// Gives a voice the handle's volumes, pan and frequency (pending values first).
void ApplySoundHandleSettingsToVoice(SoundHandle *sound, SoundBuffer *voice);

int UpdateStreamPlayPosition(DxHandleValue handle, int noWait);
int RefillStreamSound(DxHandleValue handle, int noWait);
int AdvanceStreamSource(SoundHandle *sound, StreamLockRegion *region, int64_t playCursor);
void FillStreamSilence(SoundHandle *sound, StreamLockRegion *region, int64_t bytes);
