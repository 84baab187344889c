// A playback device of its own for a stream of 16-bit PCM that its owner
// pushes (a movie graph's audio renderer): SDL's queued audio on a second
// device beside the mixer's, at the stream's rate and channel count.
#pragma once

#include <cstdint>

struct SdlAudioQueue;

// Opens the default device paused for the format; null when audio is not
// available (no driver, no device).
SdlAudioQueue *SdlAudioQueueOpen(int channels, int rate);
void SdlAudioQueueClose(SdlAudioQueue *queue);
// Appends frames of interleaved samples. 0 or -1.
int SdlAudioQueuePut(SdlAudioQueue *queue, const int16_t *samples, uint32_t frames);
// Frames queued and not yet handed to the device.
uint32_t SdlAudioQueueFrames(SdlAudioQueue *queue);
// Holds (1) or plays (0) the queue.
void SdlAudioQueuePause(SdlAudioQueue *queue, int pause);
// Drops everything queued.
void SdlAudioQueueClear(SdlAudioQueue *queue);
