#include "rezov/base/process_end.h"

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

} // namespace

void SetProcessEndSteps(ProcessEndSteps steps) {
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
    if (ending.exchange(true) || !ownThread) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    if (steps != nullptr) {
        steps(code);
    }
    std::fflush(nullptr);
    std::exit(code);
}
