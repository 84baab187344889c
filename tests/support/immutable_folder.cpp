/*
 * Holds the file system's immutable flag on a folder for the guard's life, set and cleared through
 * the flag ioctls on a descriptor opened on the folder itself.
 */
#include "support/immutable_folder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Sets or clears the immutable flag of a folder; false when it cannot.
bool SetImmutable(const std::filesystem::path &folder, bool immutable) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only the immutable bit changes; every other flag is written back as it was read.
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

} // namespace

ImmutableFolder::ImmutableFolder(const std::filesystem::path &folder) : folder_(folder) {
    made_ = SetImmutable(folder_, true);
}

ImmutableFolder::~ImmutableFolder() {
    // A guard whose constructor could not set the flag clears nothing.
    if (made_) {
        SetImmutable(folder_, false);
    }
}
