// A fresh folder for one test, removed with everything in it. It lies one
// level down in a fresh folder of its own under $TMPDIR, so what a test puts
// or looks for beside it (outside the game folder) is its own, not a file of
// another run or another user.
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
    std::filesystem::path operator/(const std::filesystem::path &name) const { return path_ / name; }
    // Writes a file under the folder, creating its folders; returns its full path.
    std::string Write(const std::string &relative, const std::string &content) const;

private:
    std::filesystem::path outer_;
    std::filesystem::path path_;
};

// The whole content of a file, or an empty string when it cannot be read.
std::string ReadWholeFile(const std::string &path);
