// Test helper: the asynchronous loader running with the load flag on for the
// life of the object, and a bounded wait for a handle's pending load.
#pragma once

#include "rezov/base/async_load.h"
#include "rezov/base/handle.h"
#include "rezov/base/thread.h"

class AsyncLoaderOn {
public:
    AsyncLoaderOn() {
        started_ = InitAsyncLoad(CurrentThreadId()) == 0 && StartAsyncLoadThreads(2) == 0;
        SetAsyncLoadFlag(1);
    }
    ~AsyncLoaderOn() {
        SetAsyncLoadFlag(0);
        StopAsyncLoadThreads();
        TermAsyncLoad();
    }
    AsyncLoaderOn(const AsyncLoaderOn &) = delete;
    AsyncLoaderOn &operator=(const AsyncLoaderOn &) = delete;

    bool started() const { return started_; }

    // Serves the main-thread requests until the handle has no pending load;
    // false when it is still loading after about five seconds.
    static bool WaitUntilLoaded(DxHandleValue handle) {
        for (int pass = 0; pass < 5000; ++pass) {
            if (IsHandleAsyncLoading(handle) != 1) {
                return true;
            }
            ProcessAsyncLoadMainRequests();
            SleepMs(1);
        }
        return false;
    }

private:
    bool started_ = false;
};
