/*
 * Builds a null-terminated argv, starts the program with posix_spawnp in the current environment,
 * and reaps the child on a detached thread. OpenWithDesktop calls through a replaceable pointer,
 * so tests can swap the starter.
 */
#include "platform/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char **environ;

namespace {

PlatformSpawnFunction spawnFunction = SpawnDetachedProcess;

} // namespace

int SpawnDetachedProcess(const std::vector<std::string> &arguments) {
    if (arguments.empty() || arguments[0].empty()) {
        return EINVAL;
    }
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string &argument : arguments) {
        // These pointers refer into arguments, which must outlive the spawn call.
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int result = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (result != 0) {
        return result;
    }
    // The child is not waited for by the caller; this keeps it from staying a zombie.
    std::thread([child] {
        int status = 0;
        // Retries the wait when a signal interrupts it.
        while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

void SetPlatformSpawnFunction(PlatformSpawnFunction spawn) {
    spawnFunction = spawn != nullptr ? spawn : SpawnDetachedProcess;
}

int OpenWithDesktop(const std::string &path) {
    return spawnFunction({"xdg-open", path});
}
