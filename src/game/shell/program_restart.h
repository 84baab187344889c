// The program's own restart: the kept arguments, and re-executing this
// program in the executable's folder without a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program's name as started and the arguments after it; the entry point keeps them.
void SetRestartArguments(std::string programName, std::vector<std::string> arguments);
const std::vector<std::string> &RestartArguments();

// What the restart asks of the areas above the shell; start-up sets both.
struct ProgramRestartHooks {
    void (*closeDebugWindow)() = nullptr;
    int32_t (*frameSkipLevel)() = nullptr;
};
extern ProgramRestartHooks RestartHooks;

// Writes pending save data, then replaces this process with a new run of the
// same executable and arguments, working in the executable's folder. Returns
// only when the new run could not be started.
void ReexecuteProgram();
