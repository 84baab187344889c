// A fresh folder under $TMPDIR for one test, removed with everything in it;
// plus a helper to lay out files in it.
#pragma once

#include <filesystem>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &Path() const { return path_; }
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path &name) const { return path_ / name; }
    // Writes a file (creating its folders) under the folder; returns its full path.
    std::string Write(const std::string &relative, const std::string &content) const;

private:
    std::filesystem::path path_;
};
