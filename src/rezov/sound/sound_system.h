// Sound (rezov/sound): "Sound" handles loaded from files or file images,
// decoded whole or streamed, played through the own mixer into an SDL audio
// device. This area may call rezov/file, rezov/window, rezov/base and
// src/platform.
//
// This header holds the sound system's global state, its start and end, the
// pause on deactivation and the per-pass steps the stream thread runs.
#pragma once

#include <cstdint>

#include "rezov/base/critical_section.h"
#include "rezov/base/handle.h"
#include "rezov/sound/sound_buffer.h"

// Settings copied into every load's parameters.
struct SoundCreateSettingsRecord {
    int CreateType;
    int PitchRateFlag;
    float PitchRate;
    int TimeStretchFlag;
    float TimeStretchRate;
    int64_t LoopStartMs, LoopStartSamples, LoopEndMs, LoopEndSamples;
    int IgnoreLoopInfo;
    int SoundConverterDisableMask;
    int VorbisWordSize;
    int UseOlderVorbisReader;
    int Create3D;
};

struct BeepVoice {
    SoundBuffer buffer;
    int writeCount;
    int readIndex;
    int tableLength;
    int16_t *table;
    int delayedVolume, delayedVolumeStamp;
    int delayedStop, delayedStopStamp;
};

// The listener that the 3D values of voices on a platform output are
// computed against: its place, axes and sound cone (angles in radians).
struct SoundListener3D {
    float position[3], front[3], right[3];
    float innerAngle, outerAngle, innerVolume, outerVolume;
};

struct SoundSystemState {
    int Started;
    int OutputFrequency;
    SoundListener3D listener;
    int16_t SoundSineTable[65536];
    int16_t SoundByteToShortTable[256];
    TracedCriticalSection Sound3DListLock, Playing3DSoundListLock, SoundMixLock, PlayingSoundListLock,
        StreamSoundListLock;
    HandleListNode Sound3DList[2], Playing3DSoundList[2], PlayingSoundList[2], StreamSoundList[2], PlayEndDeleteList[2],
        SoftSoundPlayerList[2];
    PtrListNode SoundMixList[2];
    BeepVoice beep[3];
    int currentBeep, currentBeepIndex;
    SoundCreateSettingsRecord SoundCreateSettings;
    int VolumeMode;
};
extern SoundSystemState SoundSystem;

int InitSoundSystem();
int TerminateSoundSystem();
int ReopenSoundDevice();
int DeleteAllSoundHandles();
int PauseAllSounds(int pause);
int UpdateStreamSounds();
int DeletePlayEndedSounds();
int UpdatePlayingSoundList();
int Update3DPlayingSoundList();
// The play-end check list's older name.
inline int UpdatePlayEndCheckList() {
    return Update3DPlayingSoundList();
}

// The "Sound" handle type's lock.
TracedCriticalSection *SoundTypeLock();

// Fills the window area's SoundServices with the sound system's entries.
void InstallSoundLayer();
