/*
 * Each entry point reads the installed DormantAudioPlatform from an atomic pointer and forwards to
 * the matching function. When there is no platform, or that function is null, it answers the fixed
 * failure of its kind. Functions with an out-parameter clear it first, so callers get null, or an
 * all-zero AsioPlatformApis, on any failure. The pointer is read afresh on each call, so
 * installing or removing a platform takes effect on the next call. The record must stay valid
 * while it is installed, because only its address is kept.
 */
#include "platform/dormant_audio.h"

#include <atomic>

namespace {

std::atomic<const DormantAudioPlatform *> installed{nullptr};

} // namespace

void SetDormantAudioPlatform(const DormantAudioPlatform *platform) {
    installed.store(platform);
}

// Apis is cleared before the platform is checked, so a failed load leaves every function pointer
// null; -1 without a loader, otherwise the loader's own answer.
int LoadAsioPlatformApis(AsioPlatformApis *apis) {
    *apis = AsioPlatformApis{};
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->loadAsioApis == nullptr) {
        return -1;
    }
    return platform->loadAsioApis(apis);
}

// The driver is set to null before the lookup, so a caller can test it whatever the result.
int32_t CreateAsioDriver(const uint8_t classId[16], AsioDriver **driver) {
    *driver = nullptr;
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->createAsioDriver == nullptr) {
        return kAudioClassNotRegistered;
    }
    return platform->createAsioDriver(classId, driver);
}

// Only the open answers kMmSysErrNoDriver when the platform is missing; the header, write, reset
// and close calls answer kMmSysErrInvalidHandle instead.
uint32_t WaveOutOpen(WaveOutDevice **device, uint32_t deviceId, const void *format, WaveOutCallback callback,
                     uintptr_t instance, uint32_t flags) {
    *device = nullptr;
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->waveOutOpen == nullptr) {
        return kMmSysErrNoDriver;
    }
    return platform->waveOutOpen(device, deviceId, format, callback, instance, flags);
}

// Device and header go to the platform unchecked.
uint32_t WaveOutPrepareHeader(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->waveOutPrepareHeader == nullptr) {
        return kMmSysErrInvalidHandle;
    }
    return platform->waveOutPrepareHeader(device, header, headerSize);
}

uint32_t WaveOutUnprepareHeader(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->waveOutUnprepareHeader == nullptr) {
        return kMmSysErrInvalidHandle;
    }
    return platform->waveOutUnprepareHeader(device, header, headerSize);
}

uint32_t WaveOutWrite(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->waveOutWrite == nullptr) {
        return kMmSysErrInvalidHandle;
    }
    return platform->waveOutWrite(device, header, headerSize);
}

uint32_t WaveOutReset(WaveOutDevice *device) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->waveOutReset == nullptr) {
        return kMmSysErrInvalidHandle;
    }
    return platform->waveOutReset(device);
}

uint32_t WaveOutClose(WaveOutDevice *device) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->waveOutClose == nullptr) {
        return kMmSysErrInvalidHandle;
    }
    return platform->waveOutClose(device);
}

// A null name answers null without reaching the platform.
void *LoadAudioEngineLibrary(const char *name) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->loadLibrary == nullptr || name == nullptr) {
        return nullptr;
    }
    return platform->loadLibrary(name);
}

// A null library or name answers null, so the handle from a failed load yields null here.
void *FindAudioEngineCall(void *library, const char *name) {
    const DormantAudioPlatform *platform = installed.load();
    if (platform == nullptr || platform->findCall == nullptr || library == nullptr || name == nullptr) {
        return nullptr;
    }
    return platform->findCall(library, name);
}

// Does nothing for a null library or without a platform, so the result of a failed load can be
// passed here.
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
