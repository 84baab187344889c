// Waiting on what a test checks (a notification, a length played) instead of
// for a fixed number of polls: a loaded machine or a sanitizer build gets
// there late, so the bound is generous and only a run that truly hangs
// reaches it.
#pragma once

#include <chrono>
#include <thread>

constexpr std::chrono::seconds kGenerousWait{60};

// Checks the condition every millisecond until it holds or the bound has
// passed; whether it held.
template <typename Condition> bool WaitUntil(Condition condition, std::chrono::milliseconds bound = kGenerousWait) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
