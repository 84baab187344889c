#include "rezov/base/process_end.h"

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex stepsLock;
ProcessEndSteps installedSteps = nullptr;
std::thread::id stepsThread;
std::atomic<bool> ending{false};
std::once_flag exitGuarded;

[[noreturn]] void EndNow(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

// The C library runs its exit handlers in the reverse order of their
// registration, so this one runs before the destructors of the static objects
// made before the steps were installed. An exit that reaches it bypassed
// EndProcess (a library's own exit, main returning); the steps are not run
// here, since the static objects made after it are destroyed already.
void EndBypassingExit(int status, void *) {
    EndNow(status);
}

} // namespace

void SetProcessEndSteps(ProcessEndSteps steps) {
    std::call_once(exitGuarded, [] { on_exit(EndBypassingExit, nullptr); });
    const std::lock_guard<std::mutex> hold(stepsLock);
    installedSteps = steps;
    stepsThread = std::this_thread::get_id();
}

void EndProcess(int code) {
    ProcessEndSteps steps = nullptr;
    bool ownThread = true;
    {
        const std::lock_guard<std::mutex> hold(stepsLock);
        steps = installedSteps;
        ownThread = steps == nullptr || stepsThread == std::this_thread::get_id();
    }
    if (!ending.exchange(true) && ownThread && steps != nullptr) {
        steps(code);
    }
    EndNow(code);
}
