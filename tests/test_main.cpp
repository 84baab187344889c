// Entry point of every test program. Each program runs in a fresh working
// folder of its own, removed at the end: CTest starts many programs side by
// side, and whatever one of them writes to its current folder (Log.txt,
// Game_ErrorLog.txt, ...) must never meet what another writes or reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/neutral_services.h"
#include "support/temp_folder.h"

namespace {

constexpr char kFolderVariable[] = "VESK_TEST_WORKING_FOLDER";
// Set by a test that starts this program again to run a child suite.
constexpr char kChildVariable[] = "VESK_TEST_CHILD";

// A death test run in a fresh process of this program. GoogleTest starts it
// in the folder the program was started in, so it moves to the parent's
// folder, which the parent removes.
bool IsDeathTestChild(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) {
            return true;
        }
    }
    return false;
}

// Suites named "...Child" are the far side of a test that starts this program
// again (a second process, a run under Xvfb); on their own they are not tests,
// so they are listed and run only in such a child process.
void LeaveOutChildSuites() {
    if (std::getenv(kChildVariable) != nullptr) {
        return;
    }
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-*Child.*" : ":*Child.*";
    GTEST_FLAG_SET(filter, filter);
}

// Publishes where the build put what the tests use ("NAME=path" lines): the
// test sources read them from the environment, so that their compiled objects
// do not depend on the build folder.
void PublishTestLocations() {
    std::string lines = VESK_TEST_LOCATIONS;
    size_t start = 0;
    while (start < lines.size()) {
        size_t end = lines.find('\n', start);
        end = end == std::string::npos ? lines.size() : end;
        const std::string line = lines.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
        }
        start = end + 1;
    }
}

} // namespace

int main(int argc, char **argv) {
    PublishTestLocations();
    std::unique_ptr<TempFolder> folder;
    const char *parentFolder = std::getenv(kFolderVariable);
    if (IsDeathTestChild(argc, argv) && parentFolder != nullptr) {
        std::error_code ignored;
        std::filesystem::current_path(parentFolder, ignored);
    } else {
        try {
            folder = std::make_unique<TempFolder>();
            std::filesystem::current_path(folder->Path());
        } catch (const std::exception &error) {
            std::fprintf(stderr, "no working folder for the tests: %s\n", error.what());
            return 1;
        }
        setenv(kFolderVariable, folder->Path().c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    InstallNeutralServices();
    LeaveOutChildSuites();
    int result = RUN_ALL_TESTS();
    if (folder != nullptr) {
        // Leave the folder before it is removed.
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    }
    return result;
}
