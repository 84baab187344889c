/*
 * Checks that a restart flushes pending save writes and then re-executes the program with the same
 * arguments. The test forks a child and execs this same test binary, filtered to
 * ProgramRestartChild, with a report path in the environment. That child's first run logs its
 * command line, installs a flush hook and calls ReexecuteProgram. Because the environment survives
 * exec, the re-executed run finds the report file already present and logs its own command line
 * instead. The parent then reads the report in order: first run, flush, then rerun.
 */
#include "game/shell/program_restart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "game/shell/game_hooks.h"
#include "game/shell/path_helpers.h"
#include "shell_test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr char kReportVariable[] = "VESK_RESTART_REPORT";

// Each argument in /proc/self/cmdline ends in a NUL byte, so every find lands on a terminator.
// "two words" therefore stays one part.
std::vector<std::string> OwnCommandLine() {
    std::string all = ReadFileBytes("/proc/self/cmdline");
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(all.substr(start, end - start));
    return parts;
}

void Append(const std::string &path, const std::string &text) {
    // The temporary stream is destroyed at the end of the statement, which closes the file. Each
    // line is on disk before the process flushes or execs.
    std::ofstream(path, std::ios::app) << text;
}

} // namespace

// Started by the test below: the first run keeps its arguments, registers a
// pending save write and restarts; the re-executed run reports its command line.
TEST(ProgramRestartChild, RestartsOrReports) {
    const char *report = std::getenv(kReportVariable);
    ASSERT_NE(report, nullptr);
    std::vector<std::string> line = OwnCommandLine();
    std::string joined;
    for (const std::string &part : line)
        joined += part + "|";
    // The parent only creates the folder, so the file exists only once the first run has appended
    // to it.
    if (fs::exists(report)) {
        Append(report, "rerun:" + joined + "\n");
        return;
    }
    Append(report, "first:" + joined + "\n");
    // The hook reads the report path from the environment again, because a captureless lambda
    // cannot hold the local pointer.
    ShellHooks.flushPendingSaveWrites = [] { Append(std::getenv(kReportVariable), "flushed\n"); };
    SetExeFolder(fs::path(report).parent_path().string());
    // The rerun is given argv[0] and every later argument unchanged.
    SetRestartArguments(line[0], std::vector<std::string>(line.begin() + 1, line.end()));
    ReexecuteProgram();
    FAIL() << "the restart returned";
}

TEST(ProgramRestart, ReexecutesWithTheSameArgumentsAfterFlushingSaveWrites) {
    // The folder is named by process id, so concurrent runs of this test do not share a report.
    const fs::path folder = fs::temp_directory_path() / ("vesk_restart_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string report = (folder / "report.txt").string();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    pid_t child = fork();
    if (child == 0) {
        setenv("VESK_TEST_CHILD", "1", 1);
        setenv(kReportVariable, report.c_str(), 1);
        execl(self.c_str(), self.c_str(), "--gtest_filter=ProgramRestartChild.*", "extra", "two words",
              static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit leaves the forked copy of the test runner without
        // running its exit handlers.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // exec keeps the child's pid, so this status is the re-executed run's status. Zero means its
    // test passed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string arguments = "--gtest_filter=ProgramRestartChild.*|extra|two words|";
    const std::string name = fs::path(self).filename().string();
    // The rerun's first argument is expected to be the exe folder given to SetExeFolder, followed
    // by the binary's file name.
    EXPECT_EQ(ReadFileBytes(report), "first:" + self + "|" + arguments + "\nflushed\nrerun:" + FolderText(folder) +
                                         name + "|" + arguments + "\n");
    fs::remove_all(folder);
}
