// The audio device stand-in: one SDL2 playback device in stereo, 32-bit float
// by default or 16-bit integer at a chosen rate (a setting tests use), whose
// callback asks the owner for exactly the frames the device wants.
#pragma once

#include <cstdint>

// Called on SDL's audio thread with the device buffer and its size in frames.
using SdlAudioFill = void (*)(uint8_t *buffer, uint32_t frames, void *data);

struct SdlAudioSpec {
    int32_t floatSamples; // 1: 32-bit float, 0: 16-bit signed integer
    int32_t channels;
    int32_t rate;
    int32_t bufferFrames; // frames per callback
};

// 0 float at the device's rate (the default); 1 16-bit integer at rate.
void SetSdlAudioOutputSetting(int useS16, int rate);

// Starts SDL's audio subsystem with the driver SDL_AUDIODRIVER names. 0 or -1.
int SdlAudioInit();
void SdlAudioQuit();
// The name of the default playback device (or the driver's name when it has
// none) into buffer as UTF-8. 0 or -1.
int SdlAudioDefaultDeviceName(char *buffer, int bufferBytes);
// Opens the default device paused. 0 with the obtained spec, or -1.
int SdlAudioOpen(SdlAudioFill fill, void *data, SdlAudioSpec *obtained);
int SdlAudioStart();
// Holds (1) or releases (0) the device's callback; the device stays open.
int SdlAudioPause(int pause);
// Stops and closes the device; the callback has returned when this does.
void SdlAudioClose();
// SDL's id of the open device, 0 when none is open.
uint32_t SdlAudioDeviceId();
// Frames handed to the device since it was opened.
uint64_t SdlAudioFramesHandedOver();
// Watches for the removal of the open device; the flag is set to 1 then.
void SdlAudioWatchDeviceChange(int32_t *flag);
void SdlAudioUnwatchDeviceChange();
