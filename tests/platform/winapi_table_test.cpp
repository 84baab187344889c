/*
 * Checks the process-wide WinApi table of function pointers: loading, releasing and reloading it,
 * concurrent first use, and the calling conventions of its text-decoding and current-directory
 * entries. Every test uses the one global table, so each first calls EnsureWinApiTable. The
 * concurrency test releases the table first, so its threads meet an unloaded table. The directory
 * fixture saves the working directory and restores it before deleting its folder tree.
 */
#include "platform/winapi_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(WinApiTable, LoadsReleasesAndReloadsTheSamePointers) {
    EnsureWinApiTable();
    // loaded is atomic and read with load(); 1 means the pointers are filled.
    ASSERT_EQ(WinApi.loaded.load(), 1);
    auto oem = WinApi.GetOEMCP;
    auto decode = WinApi.MultiByteToWideChar;
    auto getDir = WinApi.GetCurrentDirectoryW;
    auto setDir = WinApi.SetCurrentDirectoryW;
    // A second load on a loaded table returns 0 and keeps every pointer as it was.
    EXPECT_EQ(LoadWinApiTable(), 0); // already loaded: nothing changes
    EXPECT_EQ(WinApi.GetOEMCP, oem);

    // Release empties the pointers and the wideUsable flag, and a second release on an empty table
    // still returns 0.
    EXPECT_EQ(ReleaseWinApiTable(), 0);
    EXPECT_EQ(WinApi.loaded.load(), 0);
    EXPECT_EQ(WinApi.GetOEMCP, nullptr);
    EXPECT_EQ(WinApi.MultiByteToWideChar, nullptr);
    EXPECT_EQ(WinApi.wideUsable, 0);
    EXPECT_EQ(ReleaseWinApiTable(), 0); // not loaded: nothing to do

    EnsureWinApiTable();
    EXPECT_EQ(WinApi.loaded.load(), 1);
    EXPECT_EQ(WinApi.wideUsable, 1);
    // The reload must produce the same function addresses as the first load, and the OEM code page
    // read through it is 932.
    EXPECT_EQ(WinApi.GetOEMCP, oem);
    EXPECT_EQ(WinApi.MultiByteToWideChar, decode);
    EXPECT_EQ(WinApi.GetCurrentDirectoryW, getDir);
    EXPECT_EQ(WinApi.SetCurrentDirectoryW, setDir);
    EXPECT_EQ(WinApi.GetOEMCP(), 932u);
}

TEST(WinApiTable, GuardLoadsOnceWhenThreadsArriveTogether) {
    // Starts from a released table so the eight threads all reach the load together.
    ReleaseWinApiTable();
    std::vector<std::thread> threads;
    std::vector<int> sawTable(8, 0);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &sawTable] {
            EnsureWinApiTable();
            // Each thread records whether both pointers were set when EnsureWinApiTable returned
            // to it; a 0 means it got back before the table was filled.
            sawTable[i] = WinApi.MultiByteToWideChar != nullptr && WinApi.GetOEMCP != nullptr;
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sawTable[i], 1) << i;
    }
}

TEST(WinApiTable, MultiByteToWideCharFollowsTheSystemCallingRules) {
    EnsureWinApiTable();
    char16_t out[8] = {};
    // Length -1 includes the terminator.
    EXPECT_EQ(WinApi.MultiByteToWideChar(932, 0, "\x82\xA0", -1, out, 8), 2);
    // The two Shift-JIS bytes decode to one unit, and the count of 2 covers it and the terminator.
    EXPECT_EQ(out[0], u'\u3042');
    EXPECT_EQ(out[1], u'\0');
    // An explicit length does not.
    EXPECT_EQ(WinApi.MultiByteToWideChar(932, 0, "AB", 1, out, 8), 1);
    // Room 0 measures.
    EXPECT_EQ(WinApi.MultiByteToWideChar(65001, 0,
                                         "\xE3\x81\x82"
                                         "A",
                                         -1, nullptr, 0),
              3);
    // Too small a destination, an empty source or an unknown code page fail with 0.
    EXPECT_EQ(WinApi.MultiByteToWideChar(932, 0, "ABC", -1, out, 2), 0);
    // An explicit length of 0 fails, whereas -1 reads up to the terminator.
    EXPECT_EQ(WinApi.MultiByteToWideChar(932, 0, "ABC", 0, out, 8), 0);
    EXPECT_EQ(WinApi.MultiByteToWideChar(437, 0, "A", -1, out, 8), 0);
    // The fail flag turns a substituted pair into a failure (the char-code probes rely on it).
    EXPECT_EQ(WinApi.MultiByteToWideChar(932, 0, "\xEF\x40", -1, out, 8), 2);
    // Without the flag the unmapped pair becomes U+30FB and the call succeeds with 2 units.
    EXPECT_EQ(out[0], u'\u30FB');
    EXPECT_EQ(WinApi.MultiByteToWideChar(932, kMbErrInvalidChars, "\xEF\x40", -1, out, 8), 0);
    // Under code page 1252 the fail flag does not reject byte 0x8F: it passes through as U+008F.
    EXPECT_EQ(WinApi.MultiByteToWideChar(1252, kMbErrInvalidChars, "\x8F", -1, out, 8), 2);
    EXPECT_EQ(out[0], u'\u008F');
}

class WinApiCurrentDirectory : public ::testing::Test {
protected:
    // Builds a tree under the temporary directory, named by process id, holding a subfolder with a
    // non-ASCII name and a deeper folder inside it. It also saves the working directory for
    // TearDown.
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        root_ = std::filesystem::temp_directory_path() / ("winapi_dir_" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "\xE3\x81\x82" / "deeper");
        EnsureWinApiTable();
    }
    void TearDown() override {
        // The saved directory is restored before the tree is removed, so the process is not left
        // inside a deleted folder.
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path saved_;
    std::filesystem::path root_;
};

TEST_F(WinApiCurrentDirectory, SetsAndReadsTheDirectoryInUtf16) {
    std::u16string root = std::filesystem::path(root_).u16string();
    ASSERT_NE(WinApi.SetCurrentDirectoryW(root.c_str()), 0);
    // "\" separates folders as "/" does.
    ASSERT_NE(WinApi.SetCurrentDirectoryW(u"\u3042\\deeper"), 0);
    // A path set with backslashes reads back with forward slashes.
    std::u16string expected = root + u"/\u3042/deeper";

    char16_t buffer[1024];
    uint32_t length = WinApi.GetCurrentDirectoryW(1024, buffer);
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::u16string(buffer, length), expected);
    // Too small: the units needed, terminator included.
    EXPECT_EQ(WinApi.GetCurrentDirectoryW(3, buffer), expected.size() + 1);
    // A missing folder and a null pointer both fail with 0.
    EXPECT_EQ(WinApi.SetCurrentDirectoryW(u"does-not-exist"), 0);
    EXPECT_EQ(WinApi.SetCurrentDirectoryW(nullptr), 0);
}

} // namespace
