// A folder that may not change while the guard lives: nothing in it can be
// renamed, by whoever runs the tests. The guard tries the means from the
// strongest down and keeps the first that binds here:
// - the file system's immutable flag, which stops root too, but only a
//   process with the right to set it can;
// - permission bits without write, kept only when a file can then no longer
//   be made in the folder: they stop a plain user and root without rights;
// - refused renames (support/refused_renames.h), which need no right: root in
//   a container, where the flag cannot be set and the bits do not stop it.
// Whatever was taken is given back when the guard ends.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

enum class FolderLock { kImmutableFlag, kPermissionBits, kRefusedRenames };

// "the immutable flag", "its permission bits", "refused renames".
const char *FolderLockName(FolderLock means);

class UnchangeableFolder {
public:
    // `strongest` is the first means tried; the guard's own tests start lower
    // to reach every means on one machine.
    explicit UnchangeableFolder(const std::filesystem::path &folder, FolderLock strongest = FolderLock::kImmutableFlag);
    ~UnchangeableFolder();
    UnchangeableFolder(const UnchangeableFolder &) = delete;
    UnchangeableFolder &operator=(const UnchangeableFolder &) = delete;

    FolderLock Means() const { return means_; }

    // The "NAME=value" entries a process started while the guard lives needs
    // for the folder to bind in it too: with refused renames, the preloaded
    // library and the folder; with the other means, none.
    std::vector<std::string> ChildEnvironment() const;

private:
    std::filesystem::path folder_;
    FolderLock means_ = FolderLock::kRefusedRenames;
    bool bound_ = false;
    mode_t savedMode_ = 0;
};
