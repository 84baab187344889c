#include "game/shell/program_restart.h"

#include <unistd.h>

#include "game/shell/game_hooks.h"
#include "game/shell/path_helpers.h"

ProgramRestartHooks RestartHooks;

namespace {
std::string keptName;
std::vector<std::string> keptArguments;
} // namespace

void SetRestartArguments(std::string programName, std::vector<std::string> arguments) {
    keptName = std::move(programName);
    keptArguments = std::move(arguments);
}

const std::vector<std::string> &RestartArguments() {
    return keptArguments;
}

void ReexecuteProgram() {
    if (ShellHooks.flushPendingSaveWrites != nullptr)
        ShellHooks.flushPendingSaveWrites();
    const std::string folder = GetExeFolder();
    if (chdir(folder.c_str()) != 0)
        return;
    std::vector<char *> argv;
    // The new run finds its folder from its name, so the name is given as a
    // path in the executable's folder.
    std::string name = folder + keptName.substr(keptName.rfind('/') + 1);
    argv.push_back(name.data());
    for (std::string &argument : keptArguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
}
