/*
 * Drives a single SDL2 playback device through module-level state. SetSdlAudioOutputSetting picks
 * the sample format and rate that SdlAudioOpen later requests. SdlAudioOpen records the owner's
 * fill function and opens the device paused, and SdlAudioStart or SdlAudioPause then release or
 * hold its callback. AudioCallback runs on SDL's audio thread: it silences the buffer, lets the
 * owner fill it and adds the frame count to an atomic counter the owner can poll. An event watch
 * sets the owner's flag when the open device is removed, and a second open fails until
 * SdlAudioClose.
 */
#include "platform/sdl_audio.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

namespace {

// Read only by SdlAudioOpen, so a change takes effect at the next open.
int settingS16 = 0;
int settingRate = 0;

SDL_AudioDeviceID device = 0;
SdlAudioFill fillFunction = nullptr;
void *fillData = nullptr;
// Bytes per stereo frame for the requested format: 8 for float, 4 for 16-bit.
int frameBytes = 0;
// Atomic because AudioCallback adds to it on the audio thread while SdlAudioFramesHandedOver reads
// it elsewhere; relaxed ordering is used since no other data is published through it.
std::atomic<uint64_t> framesHandedOver{0};
int32_t *changeFlag = nullptr;
bool watching = false;

void SDLCALL AudioCallback(void *, Uint8 *stream, int bytes) {
    // Converts bytes to whole frames, so with frameBytes 8 a 4096-byte buffer is 512 frames; a
    // zero frame size gives zero frames rather than a division by zero.
    const uint32_t frames = frameBytes > 0 ? static_cast<uint32_t>(bytes / frameBytes) : 0;
    // Silence goes in first, so a missing fill function leaves zeros rather than stale buffer
    // contents.
    std::memset(stream, 0, static_cast<size_t>(bytes));
    if (fillFunction != nullptr && frames > 0) {
        fillFunction(stream, frames, fillData);
    }
    framesHandedOver.fetch_add(frames, std::memory_order_relaxed);
}

// Only raises the flag, and only for the removal of a playback (not capture) device that is the
// one this module opened.
int SDLCALL DeviceEventWatch(void *, SDL_Event *event) {
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 && device != 0 &&
        event->adevice.which == device && changeFlag != nullptr) {
        *changeFlag = 1;
    }
    return 0;
}

} // namespace

void SetSdlAudioOutputSetting(int useS16, int rate) {
    settingS16 = useS16;
    settingRate = rate;
}

int SdlAudioInit() {
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? 0 : -1;
}

void SdlAudioQuit() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int SdlAudioDefaultDeviceName(char *buffer, int bufferBytes) {
    if (bufferBytes <= 0) {
        return -1;
    }
    char *name = nullptr;
    SDL_AudioSpec spec;
    const char *text = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name != nullptr) {
        text = name;
    } else if (SDL_GetNumAudioDevices(0) > 0) {
        text = SDL_GetAudioDeviceName(0, 0);
    }
    if (text == nullptr) {
        text = SDL_GetCurrentAudioDriver();
    }
    if (text == nullptr) {
        SDL_free(name);
        return -1;
    }
    std::strncpy(buffer, text, static_cast<size_t>(bufferBytes) - 1);
    buffer[bufferBytes - 1] = 0;
    SDL_free(name);
    return 0;
}

int SdlAudioOpen(SdlAudioFill fill, void *data, SdlAudioSpec *obtained) {
    if (device != 0) {
        return -1;
    }
    SDL_AudioSpec want{};
    want.format = settingS16 != 0 ? AUDIO_S16SYS : AUDIO_F32SYS;
    // The setting's rate applies only to 16-bit output; float output asks for 48000 and, as
    // allowed below, accepts the device's own rate.
    want.freq = settingS16 != 0 && settingRate > 0 ? settingRate : 48000;
    want.channels = 2;
    want.samples = 512;
    want.callback = AudioCallback;
    SDL_AudioSpec have{};
    // The integer setting is exact; otherwise the device's own rate is taken.
    const int allowed = settingS16 != 0 ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    // The callback's state is set before the device exists, so it is complete whenever the
    // callback first runs.
    fillFunction = fill;
    fillData = data;
    // Frame size comes from the requested format; since no format change is allowed, SDL converts
    // to this format and the callback's buffer matches it.
    frameBytes = (SDL_AUDIO_BITSIZE(want.format) / 8) * 2;
    framesHandedOver.store(0);
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
    if (device == 0) {
        // Clearing the fill pointers on failure leaves the module as if never opened, with device
        // still 0.
        fillFunction = nullptr;
        fillData = nullptr;
        return -1;
    }
    // Format and channel count echo the request because only a frequency change was allowed; rate
    // and buffer size are what SDL granted.
    obtained->floatSamples = settingS16 != 0 ? 0 : 1;
    obtained->channels = 2;
    obtained->rate = have.freq;
    obtained->bufferFrames = have.samples;
    return 0;
}

int SdlAudioStart() {
    if (device == 0) {
        return -1;
    }
    SDL_PauseAudioDevice(device, 0);
    return 0;
}

int SdlAudioPause(int pause) {
    if (device == 0) {
        return -1;
    }
    SDL_PauseAudioDevice(device, pause != 0 ? 1 : 0);
    return 0;
}

void SdlAudioClose() {
    if (device != 0) {
        // SDL_CloseAudioDevice waits for a running callback, so clearing the fill pointers
        // afterwards cannot race with it.
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    fillFunction = nullptr;
    fillData = nullptr;
}

uint32_t SdlAudioDeviceId() {
    return device;
}

uint64_t SdlAudioFramesHandedOver() {
    return framesHandedOver.load(std::memory_order_relaxed);
}

// The watch is registered once; later calls only redirect which flag it sets.
void SdlAudioWatchDeviceChange(int32_t *flag) {
    changeFlag = flag;
    if (!watching) {
        SDL_AddEventWatch(DeviceEventWatch, nullptr);
        watching = true;
    }
}

void SdlAudioUnwatchDeviceChange() {
    if (watching) {
        SDL_DelEventWatch(DeviceEventWatch, nullptr);
        watching = false;
    }
    changeFlag = nullptr;
}
