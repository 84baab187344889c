// The outputs behind selection flags that nothing in this system sets:
// driver-based low-latency output, the multimedia wave output, the mixing
// engine, and the music performance for MIDI modes 1 and 2. Each runs its
// set-up as far as the platform lets it; on this system each stops at its
// first platform call and the output selection moves on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rezov/sound/sound_buffer.h"

struct MusicHandle;

// ---- Driver-based output ----

// The requested driver index, buffer length (frames) and rate; a length or
// rate of 0 or less is not requested.
void SetAsioRequest(int driverIndex, int bufferFrames, int rate);
// 0 open, -1 failed (the caller clears the selection flag).
int StartAsioOutput();
int EndAsioOutput();
int IsAsioOutputOpen();

struct AsioDriverEntry {
    uint8_t classId[16];
    std::u16string dllPath;
    std::u16string description;
};
struct AsioOutputInfo {
    std::vector<AsioDriverEntry> drivers; // at most 32
    int chosen;
    int minimumFrames, maximumFrames, preferredFrames, granularity, bufferFrames;
    int rate;
};
const AsioOutputInfo &GetAsioOutputInfo();

// ---- Wave output ----

// The requested rate and block length of the wave output (0: the defaults).
void SetWaveOutRequest(int rate, int blockFrames);
int StartWaveOutOutput();
int EndWaveOutOutput();
int IsWaveOutOutputOpen();

// ---- Mixing engine ----

int StartXAudio2Output();
// The post-set-up: device details and the 3D calculation's start.
int LogXAudio2Device();
int EndXAudio2Output();
int IsXAudio2OutputOpen();
// 8 for the library engine, 7 or 6 for the class engines, 0 when closed.
int GetXAudio2Version();

// A reverb preset in the interactive 3D audio level 2 form.
struct I3dl2ReverbPreset {
    float wetDryMix;
    int32_t room, roomHF;
    float roomRolloffFactor, decayTime, decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay, diffusion, density, hfReference;
};
constexpr int kReverbPresetCount = 30;
extern const I3dl2ReverbPreset ReverbPresets[kReverbPresetCount];

// The engine's own reverb record; the older engines lack sideDelay.
struct NativeReverbParams {
    float wetDryMix;
    uint32_t reflectionsDelay;
    uint8_t reverbDelay, rearDelay, sideDelay;
    uint8_t positionLeft, positionRight, positionMatrixLeft, positionMatrixRight;
    uint8_t earlyDiffusion, lateDiffusion;
    uint8_t lowEQGain, lowEQCutoff, highEQGain, highEQCutoff;
    float roomFilterFreq, roomFilterMain, roomFilterHF;
    float reflectionsGain, reverbGain, decayTime, density, roomSize;
};
void ConvertReverbPreset27(const I3dl2ReverbPreset &preset, NativeReverbParams *native);
void ConvertReverbPreset28(const I3dl2ReverbPreset &preset, NativeReverbParams *native);
// Copies the converted reverb preset; -1 unless the mixing engine is the
// open output or for a preset outside the table.
int GetReverbPresetParams(int preset, void *params);

// The mixing engine's forms of the voice operations (installed as the
// platform buffer table while that output is open).
extern const PlatformSoundBufferCalls XAudio2BufferCalls;
// Keeps a stopped 3D voice's reverb running 3000 ms: 0 while it counts.
int CheckXAudio2SoundBufferTail(SoundBuffer *buffer);
// The platform 3D calculation: output matrices and low-pass filter.
int CalcXAudio2SoundBuffer3D(SoundBuffer *buffer);

// ---- Music performance ----

// 0 open, 1 fell back (midiMode is 0 again: the selection restarts), -1 failed.
int StartDirectMusicOutput();
int EndDirectMusicOutput();
int ReleaseDirectMusicSegment(MusicHandle *music);
int StopDirectMusicSegment(MusicHandle *music);
int UpdateDirectMusicState(MusicHandle *music);

// The 3D listener of the mixing-engine output, written at every start.
void WriteAudioListenerDefaults();
