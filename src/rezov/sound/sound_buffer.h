// Voices: a block of PCM with a format, a play position, a loop flag, a
// frequency, eight channel volumes and a pan. While the output drives the
// device through the own mixer, a voice is the layer's own record; otherwise
// its operations forward to platform buffers through PlatformSoundBufferCalls.
#pragma once

#include <cstdint>

#include "rezov/base/handle.h"

#pragma pack(push, 1)
// The PCM format record, 18 bytes little-endian.
struct WAVEFORMATEX {
    uint16_t formatTag; // 1 integer PCM, 3 IEEE float
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatFloat = 3;

// The 3D emitter of a voice on a platform output: its cone, orientation,
// place, speed and distance curve.
struct SoundEmitter3D {
    float coneInnerAngle, coneOuterAngle, coneInnerVolume, coneOuterVolume;
    float front[3], top[3], position[3], velocity[3];
    float innerRadius, innerRadiusAngle;
    int channelCount;
    float channelRadius;
    float channelAzimuths[8];
    int defaultCurves; // volume, LFE and reverb curves are the platform's defaults; no low-pass curves
    float curveDistanceScaler, dopplerScaler;
};

// Head of one allocation; the PCM follows at the first 16-byte boundary.
struct SoundWaveData {
    uint8_t *data;
    uint8_t *conversionArea; // null unless asked for
    int64_t size;
    int referenceCount;
};

struct SoundBuffer {
    int Valid;
    int PanSetting;
    int ChannelVolume[8];
    int UserFrequency; // -1: the data's own rate
    int FrequencySet;
    int64_t FrameCount;
    WAVEFORMATEX Format;
    int option1, option2;
    SoundWaveData *WaveData;
    int Playing;
    int64_t Position;
    int64_t MixPosition;
    double FracPosition;
    int Resampling;
    int Loop;
    float PanFactor;
    float VolumeFactor;
    int tailState, tailTime;
    int StartAnchorValid;
    int64_t StartAnchor;
    int InMixList;
    PtrListNode MixNode;
    int StartDelay;
    int Is3D;
    float position3D[3], front3D[3], top3D[3], velocity3D[3];
    SoundEmitter3D emitter3D;
    float radius3D, extra3D;
    int Dirty3D;
    float Gain3D, Pan3D;
    void *platformVoice; // the platform buffer when not in own-mixer mode
    void *submixVoice;   // mixing engine, 3D voices: the reverb voice
    void *voiceCallback; // mixing engine: the object that feeds the voice
    int PlatformMode;    // 1 when created on a platform output: operations forward to the platform voice
};

// Platform buffers for outputs without the own mixer: the open output fills
// this table and clears it when it closes; while it is empty every
// operation of a platform-mode voice answers -1.
struct PlatformSoundBufferCalls {
    int (*create)(SoundBuffer *buffer, int64_t size, const WAVEFORMATEX *format, SoundBuffer *source, int is3D);
    int (*release)(SoundBuffer *buffer);
    int (*play)(SoundBuffer *buffer, int loop);
    int (*stop)(SoundBuffer *buffer, int effects);
    // 1 playing, 0 not, -1 failure.
    int (*status)(SoundBuffer *buffer);
    // 2 leaves the operation to the own path.
    int (*lock)(SoundBuffer *buffer, int64_t offset, int64_t length, void **part1, int64_t *size1, void **part2,
                int64_t *size2);
    int (*unlock)(SoundBuffer *buffer, void *part1, int64_t size1, void *part2, int64_t size2);
    int (*setFrequency)(SoundBuffer *buffer, int frequency);
    int (*getFrequency)(SoundBuffer *buffer, int *frequency);
    int (*applyVolume)(SoundBuffer *buffer);
    int (*getPosition)(SoundBuffer *buffer, int64_t *play, int64_t *write);
    int (*setPosition)(SoundBuffer *buffer, int64_t position);
};
extern PlatformSoundBufferCalls PlatformSoundBuffers;

SoundWaveData *CreateSoundWaveData(int64_t size, int conversion);
SoundWaveData *AddRefSoundWaveData(SoundWaveData *block);
int ReleaseSoundWaveData(SoundWaveData *block);

int CreateSoundBuffer(SoundBuffer *buffer, int64_t size, const WAVEFORMATEX *format, SoundBuffer *source, int option1,
                      int option2, int is3D);
int DuplicateSoundBuffer(SoundBuffer *buffer, SoundBuffer *source, int is3D);
int ReleaseSoundBuffer(SoundBuffer *buffer);
int IsSoundBufferReady(SoundBuffer *buffer);
int PlaySoundBuffer(SoundBuffer *buffer, int loop);
int StopSoundBuffer(SoundBuffer *buffer, int effects);
int GetSoundBufferStatus(SoundBuffer *buffer);
// Offsets and lengths are bytes; a range that starts outside the data or is
// longer than it is refused.
int LockSoundBuffer(SoundBuffer *buffer, int64_t offset, int64_t length, void **part1, int64_t *size1, void **part2,
                    int64_t *size2);
int UnlockSoundBuffer(SoundBuffer *buffer, void *part1, int64_t size1, void *part2, int64_t size2);
int SetSoundBufferFrequency(SoundBuffer *buffer, int frequency);
int GetSoundBufferFrequency(SoundBuffer *buffer, int *frequency);
int SetSoundBufferPan(SoundBuffer *buffer, int pan);
int GetSoundBufferPan(SoundBuffer *buffer, int *pan);
int SetSoundBufferVolumeAll(SoundBuffer *buffer, int level);
int SetSoundBufferChannelVolume(SoundBuffer *buffer, int channel, int level);
int GetSoundBufferChannelVolume(SoundBuffer *buffer, int channel, int *level);
int UpdateSoundBufferGain(SoundBuffer *buffer);
int GetSoundBufferPosition(SoundBuffer *buffer, int64_t *play, int64_t *write);
int SetSoundBufferPosition(SoundBuffer *buffer, int64_t position);
int UpdateSoundBuffer3DPosition(SoundBuffer *buffer, const float vector[3]);
int UpdateSoundBuffer3DVelocity(SoundBuffer *buffer, const float vector[3]);
int UpdateSoundBuffer3DRadius(SoundBuffer *buffer, float radius);
int ApplySoundBuffer3D(SoundBuffer *buffer);
int CheckSoundBuffer3DTail(SoundBuffer *buffer);
