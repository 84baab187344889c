/*
 * These tests check the reentrant library lock through the fields of MainWindow.lock. The owning
 * thread may nest enters, and any other thread queues until the nesting depth falls back to zero.
 * Queued threads get the lock in the order they arrived, and a leave with nothing entered changes
 * nothing. The tests read count under lock.guard so they can tell when a thread has really started
 * waiting.
 */
#include "rezov/window/library_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rezov/window/main_window.h"

namespace {

// Polls the lock's count field every millisecond until at least count threads wait. There is no
// timeout, so a thread that never queues hangs the test.
void WaitForWaiters(int count) {
    for (;;) {
        {
            // The guard is held only for the read and is dropped before sleeping, so a waiting
            // thread can still update count.
            std::lock_guard<std::mutex> guard(MainWindow.lock.guard);
            if (MainWindow.lock.count >= count) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(LibraryLock, OwnerReentersAndAnotherThreadWaitsForTheLastLeave) {
    EnterLibraryLock();
    EnterLibraryLock();
    EnterLibraryLock();
    // Three enters by the same thread nest to depth 3 instead of blocking.
    EXPECT_EQ(MainWindow.lock.depth, 3);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        EnterLibraryLock();
        entered = true;
        LeaveLibraryLock();
    });
    // The other thread must be queued before the leaves start; otherwise the check below could
    // pass only because that thread started late.
    WaitForWaiters(1);
    LeaveLibraryLock();
    LeaveLibraryLock();
    // Depth is now 1, not 0, so 20 ms gives the other thread time to enter wrongly before the
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    LeaveLibraryLock();
    // Joining first makes sure the other thread's leave has finished before the final state is
    // read.
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(MainWindow.lock.owned, 0);
    EXPECT_EQ(MainWindow.lock.depth, 0);
    // Once every enter has been left, owner holds this value rather than the last thread's id.
    EXPECT_EQ(MainWindow.lock.owner, 0xFFFFFFFFu);
}

TEST(LibraryLock, WaitersEnterInArrivalOrderAndALateComerQueuesBehindThem) {
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto record = [&](const std::string &name) {
        std::lock_guard<std::mutex> guard(orderMutex);
        order.push_back(name);
    };
    EnterLibraryLock();
    std::vector<std::thread> threads;
    const char *names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        // i is captured by value because the loop variable moves on before the thread runs.
        threads.emplace_back([&, i] {
            EnterLibraryLock();
            record(names[i]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            LeaveLibraryLock();
        });
        // Each thread is queued before the next one is spawned, which fixes the arrival order as
        // A, B, C.
        WaitForWaiters(i + 1);
    }
    // The lock is free for a moment after this leave, yet the caller's new
    // enter must wait behind A, B and C.
    LeaveLibraryLock();
    EnterLibraryLock();
    record("D");
    LeaveLibraryLock();
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(LibraryLock, LeaveWithoutEnterChangesNothing) {
    // With depth already 0, this leave must not take it below zero; the enter that follows proves
    // that by reaching 1.
    LeaveLibraryLock();
    EXPECT_EQ(MainWindow.lock.depth, 0);
    EnterLibraryLock();
    EXPECT_EQ(MainWindow.lock.depth, 1);
    LeaveLibraryLock();
}

} // namespace
