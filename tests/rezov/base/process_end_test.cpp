// The process end: the program's end steps run once, on their own thread,
// before the process ends with its code; no static object is destroyed, so a
// static thread object still running never turns an end into SIGABRT, nor
// does it when a library calls exit past the process end.
#include "rezov/base/process_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "rezov/base/system_flags.h"

namespace process_end_test {

// A running thread held by a static object, as the sound output holds its
// stream thread.
std::atomic<bool> workerStop{false};
std::thread worker;

void StartWorker() {
    workerStop = false;
    worker = std::thread([] {
        while (!workerStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

void JoinWorker(int code) {
    workerStop = true;
    worker.join();
    std::fprintf(stderr, "steps ran with %d\n", code);
}

void EndAgain(int code) {
    std::fprintf(stderr, "first end %d\n", code);
    EndProcess(code + 1);
}

void MustNotRun(int) {
    std::_Exit(99);
}

TEST(ProcessEndDeathTest, TheStepsJoinTheRunningThreadsThenTheProcessEndsWithItsCode) {
    // Without steps the thread still runs at the end: its joinable thread
    // object is never destroyed, so the process ends with its code.
    EXPECT_EXIT(
        {
            StartWorker();
            EndProcess(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            SetProcessEndSteps(JoinWorker);
            StartWorker();
            EndProcess(3);
        },
        testing::ExitedWithCode(3), "steps ran with 3");
    // The layer's fatal error ends the same way, with code 1.
    EXPECT_EXIT(
        {
            SetProcessEndSteps(JoinWorker);
            StartWorker();
            FatalErrorPrintf(u"cannot go on");
        },
        testing::ExitedWithCode(1), "cannot go on\nsteps ran with 1");
}

TEST(ProcessEndDeathTest, AnEndWhileTheStepsRunOrFromAnotherThreadEndsAtOnceWithItsCode) {
    EXPECT_EXIT(
        {
            SetProcessEndSteps(EndAgain);
            EndProcess(4);
        },
        testing::ExitedWithCode(5), "first end 4");
    // The steps join the other threads, so they never run on one of those.
    EXPECT_EXIT(
        {
            SetProcessEndSteps(MustNotRun);
            std::thread([] { EndProcess(6); }).join();
        },
        testing::ExitedWithCode(6), "");
}

// A library that ends the process through the C library's exit (or main
// returning) bypasses the steps; the process still ends with that status
// before the running thread's static object is destroyed.
TEST(ProcessEndDeathTest, AnExitPastTheProcessEndEndsWithItsStatusWhileAThreadRuns) {
    EXPECT_EXIT(
        {
            SetProcessEndSteps(MustNotRun);
            StartWorker();
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

} // namespace process_end_test
