/*
 * Makes a program a single instance per window class: AcquireInstanceLock hashes the class name
 * into a per-user lock file path, opens that file and takes a non-blocking exclusive flock, and
 * keeps the descriptor in one file-level variable until ReleaseInstanceLock unlocks and closes it.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int lockDescriptor = -1;

std::string LockFolder() {
    for (const char *variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *value = std::getenv(variable);
        // Only an absolute path is taken; unset, empty or relative values fall through to the next
        // choice.
        if (value != nullptr && value[0] == '/') {
            return value;
        }
    }
    return "/tmp";
}

} // namespace

std::string InstanceLockPath(const char16_t *className) {
    // FNV-1a over the UTF-16 units.
    uint64_t hash = 14695981039346656037ull;
    for (const char16_t *unit = className; unit != nullptr && *unit != 0; ++unit) {
        hash = (hash ^ static_cast<uint8_t>(*unit & 0xFF)) * 1099511628211ull;
        // Each unit goes in low byte first, then high byte, so a name hashes the same on any byte
        // order; a null name hashes like an empty one.
        hash = (hash ^ static_cast<uint8_t>(*unit >> 8)) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/vesk-player-%u-%016llx.lock", static_cast<unsigned>(getuid()),
                  static_cast<unsigned long long>(hash));
    return LockFolder() + name;
}

int AcquireInstanceLock(const char16_t *className) {
    // The held lock is released first, since a second open of the same file would otherwise find
    // this process's own lock in the way.
    ReleaseInstanceLock();
    const std::string path = InstanceLockPath(className);
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return -1;
    }
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        // EINTR retries the flock; only EWOULDBLOCK means another holder, and any other error
        // reports -1.
        const bool held = errno == EWOULDBLOCK;
        close(descriptor);
        return held ? 1 : -1;
    }
    lockDescriptor = descriptor;
    return 0;
}

void ReleaseInstanceLock() {
    if (lockDescriptor >= 0) {
        flock(lockDescriptor, LOCK_UN);
        close(lockDescriptor);
        lockDescriptor = -1;
    }
}
