#include "platform/dormant_audio.h"

int LoadAsioPlatformApis(AsioPlatformApis *apis) {
    *apis = AsioPlatformApis{};
    return -1;
}

uint32_t WaveOutOpen(WaveOutDevice **device, uint32_t, const void *, WaveOutCallback, uintptr_t, uint32_t) {
    *device = nullptr;
    return kMmSysErrNoDriver;
}

uint32_t WaveOutPrepareHeader(WaveOutDevice *, WaveOutHeader *, uint32_t) {
    return kMmSysErrInvalidHandle;
}

uint32_t WaveOutUnprepareHeader(WaveOutDevice *, WaveOutHeader *, uint32_t) {
    return kMmSysErrInvalidHandle;
}

uint32_t WaveOutWrite(WaveOutDevice *, WaveOutHeader *, uint32_t) {
    return kMmSysErrInvalidHandle;
}

uint32_t WaveOutReset(WaveOutDevice *) {
    return kMmSysErrInvalidHandle;
}

uint32_t WaveOutClose(WaveOutDevice *) {
    return kMmSysErrInvalidHandle;
}

void *LoadAudioEngineLibrary(const char *) {
    return nullptr;
}

void *FindAudioEngineCall(void *, const char *) {
    return nullptr;
}

void FreeAudioEngineLibrary(void *) {}

int32_t CreateAudioComObject(AudioComClass, void **object) {
    *object = nullptr;
    return kAudioClassNotRegistered;
}
