/*
 * Tests setting and reading the current directory through UTF-16 paths. The fixture records the
 * working directory and builds a per-process temporary tree holding a non-ASCII folder with a Save
 * subfolder. On teardown it restores the directory and removes the tree.
 */
#include "rezov/base/current_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "rezov/base/char_code.h"

namespace {

class CurrentDir : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultCharCodes();
        saved_ = std::filesystem::current_path();
        root_ = std::filesystem::temp_directory_path() / ("current_dir_" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF" / "Save");
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path saved_;
    std::filesystem::path root_;
};

TEST_F(CurrentDir, SetsAndReadsTheDirectoryInTheWideCode) {
    std::u16string root = root_.u16string();
    ASSERT_EQ(SetCurrentDir(root.c_str()), 0);
    // A relative path with a backslash separator is accepted, and the read-back shows it joined
    // with slashes.
    ASSERT_EQ(SetCurrentDir(u"\u30C7\u30FC\u30BF\\Save"), 0);
    char16_t buffer[512];
    EXPECT_EQ(GetCurrentDir(buffer, sizeof buffer), buffer);
    EXPECT_EQ(std::u16string(buffer), root + u"/\u30C7\u30FC\u30BF/Save");
    // A small buffer gets the start, terminated.
    char16_t small[4];
    // The size is in bytes. The 8 bytes of small hold three UTF-16 units of the path plus the
    // terminator.
    GetCurrentDir(small, sizeof small);
    EXPECT_EQ(std::u16string(small), root.substr(0, 3));
}

TEST_F(CurrentDir, RefusesMissingFoldersAndPathsTooLongForTheWorkBuffer) {
    std::filesystem::current_path(root_);
    EXPECT_EQ(SetCurrentDir(u"missing"), -1);
    EXPECT_EQ(SetCurrentDir(nullptr), -1);
    // "Save" exists under the first 1,023 units of this path; it must not be entered.
    std::u16string tooLong = u"\u30C7\u30FC\u30BF/Save" + std::u16string(1020, u'/') + u"x";
    EXPECT_EQ(SetCurrentDir(tooLong.c_str()), -1);
    // A refused call must leave the working directory where it was.
    EXPECT_EQ(std::filesystem::current_path(), root_);
}

} // namespace
