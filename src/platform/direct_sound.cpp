/*
 * Forwards device creation and the device library's enumeration to the DirectSoundPlatform last
 * installed, held in an atomic pointer. LoadDirectSoundLibrary copies the platform's enumerate
 * entry into one static record and hands out that record's address as the handle.
 * FindDirectSoundCall accepts only that handle and answers the copied entry, so a platform
 * installed after loading is seen only once the library is loaded again. Freeing does nothing.
 */
#include "platform/direct_sound.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace {

std::atomic<const DirectSoundPlatform *> installed{nullptr};

// The library handle stands for the platform it was loaded from.
struct DeviceLibrary {
    DsEnumerateCall enumerate;
};
DeviceLibrary library{};

int desktopWindow; // its address is the desktop's window

// Compares without regard to case, so "DSOUND.DLL" matches.
bool SameName(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    // Equal only if both strings end together, so "dsound.dll.bak" fails.
    return *a == *b;
}

} // namespace

void SetDirectSoundPlatform(const DirectSoundPlatform *platform) {
    installed.store(platform);
}

DsResult CreateDirectSoundDevice(DirectSoundDevice **device) {
    *device = nullptr;
    const DirectSoundPlatform *platform = installed.load();
    if (platform == nullptr || platform->createDevice == nullptr) {
        return kDsErrClassNotRegistered;
    }
    return platform->createDevice(device);
}

void *LoadDirectSoundLibrary(const char *name) {
    const DirectSoundPlatform *platform = installed.load();
    if (name == nullptr || !SameName(name, "dsound.dll") || platform == nullptr || platform->enumerate == nullptr) {
        return nullptr;
    }
    library.enumerate = platform->enumerate;
    return &library;
}

void *FindDirectSoundCall(void *handle, const char *name) {
    if (handle != &library || name == nullptr || std::strcmp(name, "DirectSoundEnumerateW") != 0) {
        return nullptr;
    }
    return reinterpret_cast<void *>(library.enumerate);
}

void FreeDirectSoundLibrary(void *) {}

void *GetDesktopPlatformWindow() {
    return &desktopWindow;
}
