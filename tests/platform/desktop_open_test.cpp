/*
 * Tests that opening a path and spawning a process pass arguments as a list with no shell in
 * between. OpenWithDesktop is checked through a replaceable spawn function that records its
 * arguments. SpawnDetachedProcess runs real programs, and its effect is looked for on disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/desktop_open.h"
#include "support/temp_folder.h"

namespace {

std::vector<std::string> lastArguments;
// Installed as the spawn function, so the call only records its arguments and reports success.
int Record(const std::vector<std::string> &arguments) {
    lastArguments = arguments;
    return 0;
}

// Waits for a child process's work to show (never asserting a time).
bool AppearsWithin(const std::filesystem::path &path, int seconds) {
    // Polling every 10 ms, seconds × 100 tries cover about the given number of seconds.
    for (int i = 0; i < seconds * 100; ++i) {
        if (std::filesystem::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(DesktopOpen, HandsXdgOpenThePathAsOneArgument) {
    SetPlatformSpawnFunction(Record);
    lastArguments.clear();
    EXPECT_EQ(OpenWithDesktop("Debug Log;$(rm -rf x).txt"), 0);
    // The real spawn function is restored before the check, so later tests spawn for real.
    SetPlatformSpawnFunction(nullptr);
    EXPECT_EQ(lastArguments, (std::vector<std::string>{"xdg-open", "Debug Log;$(rm -rf x).txt"}));
}

TEST(DesktopOpen, SpawnPassesArgumentsWithoutAShell) {
    TempFolder folder;
    // A shell would split this name and run the command substitution.
    const std::filesystem::path target = folder.Path() / "a b;$(touch c)";
    ASSERT_EQ(SpawnDetachedProcess({"touch", target.string()}), 0);
    EXPECT_TRUE(AppearsWithin(target, 10));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "c"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "a"));
}

TEST(DesktopOpen, AMissingProgramIsReportedNotRun) {
    // A missing program is reported as ENOENT, and an empty argument list as EINVAL.
    EXPECT_EQ(SpawnDetachedProcess({"vesk-no-such-program-here", "x"}), ENOENT);
    EXPECT_EQ(SpawnDetachedProcess({}), EINVAL);
}

} // namespace
