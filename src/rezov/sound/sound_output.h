// The output back-end: the device output (an SDL audio device that the own
// mixer feeds) or, when it cannot be opened, the platform-buffer output,
// whose device this system has only when one is installed in its stand-in;
// the outputs behind selection flags that nothing sets; and the stream
// thread that refills streaming sounds every 10 ms.
#pragma once

#include <cstdint>
#include <string>

#include "platform/direct_sound.h"

#pragma pack(push, 1)
// The device's format in the extensible 40-byte layout.
struct SoundOutputFormatRecord {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
    uint16_t validBits;
    uint32_t channelMask;
    uint8_t subFormat[16];
};
#pragma pack(pop)
static_assert(sizeof(SoundOutputFormatRecord) == 40);

// The listener of the mixing-engine output's 3D calculation.
struct AudioListener3D {
    float front[3], top[3], position[3], velocity[3];
    float innerAngle, outerAngle; // radians
    float innerVolume, outerVolume;
    float innerLowPass, outerLowPass;
    float innerReverb, outerReverb;
};

struct SoundOutputState {
    // 0 closed; 1 the device output (a mark, not an object); above 1 the
    // platform-buffer device object.
    uintptr_t outputObject;
    DirectSoundBuffer *primaryBuffer;
    DirectSoundBuffer *silentBuffer; // looping silence; may be null
    int wasapiUnusable;
    int midiMode;
    int useAsio, useWaveOut, useXAudio2, useSoftwareBuffers;
    int deviceOpen;
    int renderRun;
    int64_t defaultPeriod, minimumPeriod, latency; // 100 ns units
    uint32_t bufferFrames;
    int32_t deviceChanged;
    // Stream thread.
    int streamThreadCreated;
    volatile int32_t streamThreadState; // 0 running, 1 stop asked, 2 ended
    // MIDI music through the sequencer device.
    uint32_t mciDeviceId;
    int midiLoop; // 1 replays from the start at the end notification
    int mciPlaying;
    AudioListener3D listener;     // written at every successful start
    std::string midiTempFileName; // native path of the file written for a memory image
    int midiTempFileFlag;         // 1 deletes that file when the music stops
};
extern SoundOutputState SoundOutput;
extern SoundOutputFormatRecord SoundOutputFormat;

int StartSoundOutput();
int EndSoundOutput();
int IsSoundOutputStarted();
// The platform-buffer device while that output is open, else null.
DirectSoundDevice *CurrentDirectSoundDevice();
// The device enumeration's callback: logs one device; 1 goes on.
int32_t LogDirectSoundDevice(const void *guid, const char16_t *description, const char16_t *module, void *context);
int StartWasapiOutput();
int EndWasapiOutput();
int ReopenWasapiOnDeviceChange();
int GetWasapiClock(uint64_t *position, uint64_t *frequency);

int StartStreamThread();
int StopStreamThread();
