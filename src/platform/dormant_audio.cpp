#include "platform/dormant_audio.h"

#include <atomic>

namespace {

std::atomic<const DormantAudioPlatform *> installed{nullptr};

} // namespace

void SetDormantAudioPlatform(const DormantAudioPlatform *platform) {
    installed.store(platform);
}

int LoadAsioPlatformApis(AsioPlatformApis *apis) {
    *apis = AsioPlatformApis{};
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->loadAsioApis == nullptr) {
        return -1;
    }
    return platform->loadAsioApis(apis);
}

int32_t CreateAsioDriver(const uint8_t classId[16], AsioDriver **driver) {
    *driver = nullptr;
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->createAsioDriver == nullptr) {
        return kAudioClassNotRegistered;
    }
    return platform->createAsioDriver(classId, driver);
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

void *LoadAudioEngineLibrary(const char *name) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->loadLibrary == nullptr || name == nullptr) {
        return nullptr;
    }
    return platform->loadLibrary(name);
}

void *FindAudioEngineCall(void *library, const char *name) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->findCall == nullptr || library == nullptr || name == nullptr) {
        return nullptr;
    }
    return platform->findCall(library, name);
}

void FreeAudioEngineLibrary(void *library) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform != nullptr && platform->freeLibrary != nullptr && library != nullptr) {
        platform->freeLibrary(library);
    }
}

int32_t CreateAudioComObject(AudioComClass cls, void **object) {
    *object = nullptr;
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->createComObject == nullptr) {
        return kAudioClassNotRegistered;
    }
    return platform->createComObject(cls, object);
}
