#include "support/unchangeable_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/refused_renames.h"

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
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

// Takes the write permission of a folder away and keeps it so only when a
// file can then no longer be made in it: root with its usual rights passes
// permission bits by. `savedMode` receives the mode to give back.
bool TakeWritePermission(const std::filesystem::path &folder, mode_t *savedMode) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        return false;
    }
    *savedMode = status.st_mode & 07777;
    if (chmod(folder.c_str(), *savedMode & ~mode_t{0222}) != 0) {
        return false;
    }
    const std::filesystem::path probe = folder / ".unchangeable-folder-probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        return true;
    }
    if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
    }
    chmod(folder.c_str(), *savedMode);
    return false;
}

} // namespace

const char *FolderLockName(FolderLock means) {
    switch (means) {
    case FolderLock::kImmutableFlag:
        return "the immutable flag";
    case FolderLock::kPermissionBits:
        return "its permission bits";
    case FolderLock::kRefusedRenames:
        return "refused renames";
    }
    return "?";
}

UnchangeableFolder::UnchangeableFolder(const std::filesystem::path &folder, FolderLock strongest) : folder_(folder) {
    if (strongest <= FolderLock::kImmutableFlag && SetImmutable(folder_, true)) {
        means_ = FolderLock::kImmutableFlag;
        bound_ = true;
    } else if (strongest <= FolderLock::kPermissionBits && TakeWritePermission(folder_, &savedMode_)) {
        means_ = FolderLock::kPermissionBits;
        bound_ = true;
    } else {
        means_ = FolderLock::kRefusedRenames;
        bound_ = RefuseRenamesIn(folder_);
    }
    if (!bound_) {
        ADD_FAILURE() << "the folder " << folder_ << " could not be made unchangeable by any means";
        return;
    }
    // The log says which means bound, so a run under reduced rights shows
    // that it reached the means meant for it.
    std::printf("unchangeable folder: %s by %s\n", folder_.c_str(), FolderLockName(means_));
    std::fflush(stdout);
}

UnchangeableFolder::~UnchangeableFolder() {
    if (!bound_) {
        return;
    }
    switch (means_) {
    case FolderLock::kImmutableFlag:
        SetImmutable(folder_, false);
        break;
    case FolderLock::kPermissionBits:
        chmod(folder_.c_str(), savedMode_);
        break;
    case FolderLock::kRefusedRenames:
        AllowRenamesIn(folder_);
        break;
    }
}

std::vector<std::string> UnchangeableFolder::ChildEnvironment() const {
    if (!bound_ || means_ != FolderLock::kRefusedRenames) {
        return {};
    }
    const char *library = std::getenv(kRefusedRenamesLibraryVariable);
    if (library == nullptr || library[0] == '\0') {
        ADD_FAILURE() << kRefusedRenamesLibraryVariable << " does not name the library that refuses renames";
        return {};
    }
    std::string preload = std::string("LD_PRELOAD=") + library;
    if (const char *earlier = std::getenv("LD_PRELOAD"); earlier != nullptr && earlier[0] != '\0') {
        preload += std::string(" ") + earlier;
    }
    // A sanitized player wants its runtime first among its libraries; the
    // preloaded one comes before it.
    std::string sanitizer = "ASAN_OPTIONS=";
    if (const char *earlier = std::getenv("ASAN_OPTIONS"); earlier != nullptr && earlier[0] != '\0') {
        sanitizer += std::string(earlier) + ":";
    }
    sanitizer += "verify_asan_link_order=0";
    return {preload, std::string(kRefusedRenamesFolderVariable) + "=" + std::filesystem::canonical(folder_).string(),
            sanitizer};
}
