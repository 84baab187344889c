// A folder made immutable while the guard lives (the file system's immutable
// flag): nothing in it can be created, removed or renamed, by root neither,
// which permission bits do not stop. Tests use it for a folder that may not
// change.
#pragma once

#include <filesystem>

class ImmutableFolder {
public:
    explicit ImmutableFolder(const std::filesystem::path &folder);
    ~ImmutableFolder();
    ImmutableFolder(const ImmutableFolder &) = delete;
    ImmutableFolder &operator=(const ImmutableFolder &) = delete;

    // False when the flag could not be set (the rights or the file system do
    // not allow it); the folder is then as it was.
    bool Made() const { return made_; }

private:
    std::filesystem::path folder_;
    bool made_ = false;
};
