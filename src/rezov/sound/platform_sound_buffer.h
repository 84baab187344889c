// Voices on a platform output: each voice owns one secondary buffer of the
// platform-buffer device, and the buffer layer reaches it only through these
// operations (the table DirectSoundBufferCalls, which that output installs
// while it is open). The forms of the mixing-engine output are a second
// table, XAudio2BufferCalls (dormant_outputs.h).
// The 3D helpers compute a 3D voice's gain and pan against the listener.
#pragma once

#include <cstdint>

#include "rezov/sound/sound_buffer.h"

extern const PlatformSoundBufferCalls DirectSoundBufferCalls;

// The platform-buffer forms; each answers -1 when the voice has no buffer.
int CreatePlatformSoundBuffer(SoundBuffer *buffer, int64_t size, const WAVEFORMATEX *format, SoundBuffer *source,
                              int is3D);
int ReleasePlatformSoundBuffer(SoundBuffer *buffer);
int PlayPlatformSoundBuffer(SoundBuffer *buffer, int loop);
int StopPlatformSoundBuffer(SoundBuffer *buffer, int keepSubmix);
int GetPlatformSoundBufferStatus(SoundBuffer *buffer);
int LockPlatformSoundBuffer(SoundBuffer *buffer, int64_t offset, int64_t length, void **part1, int64_t *size1,
                            void **part2, int64_t *size2);
int UnlockPlatformSoundBuffer(SoundBuffer *buffer, void *part1, int64_t size1, void *part2, int64_t size2);
// 0 (the data's own rate) and 100..200000 Hz; anything else answers -1.
int SetPlatformSoundBufferFrequency(SoundBuffer *buffer, int frequency);
int GetPlatformSoundBufferFrequency(SoundBuffer *buffer, int *frequency);
int ApplyPlatformSoundBufferVolume(SoundBuffer *buffer);
int GetPlatformSoundBufferPosition(SoundBuffer *buffer, int64_t *play, int64_t *write);
int SetPlatformSoundBufferPosition(SoundBuffer *buffer, int64_t position);

// The device's volume and pan for a voice: one level for the louder side
// and a pan that turns the quieter side down by the ratio of the two, both
// in hundredths of a decibel. More than two channels take channel 0's
// level and the pan unchanged.
struct PlatformVolumePan {
    int volume;
    int pan;
};
PlatformVolumePan CalcPlatformVolumePan(const SoundBuffer *buffer);

// 3D voices.
int InitSoundBuffer3D(SoundBuffer *buffer, const SoundBuffer *source);
int SetSoundBuffer3DPosition(SoundBuffer *buffer, const float vector[3]);
int SetSoundBuffer3DVelocity(SoundBuffer *buffer, const float vector[3]);
int SetSoundBuffer3DRadius(SoundBuffer *buffer, float radius);
// Gain3D and Pan3D from the distance to the listener and the listener's
// cone, then the voice's volume again.
int CalcSoundBuffer3D(SoundBuffer *buffer);
