/*
 * Implements the library lock kept in MainWindow.lock as a re-entrant ticket lock. All of its
 * fields are read and written only under its mutex; a waiting thread sleeps on the condition
 * variable until the owner's final leave advances servedTicket to that thread's ticket.
 */
#include "rezov/window/library_lock.h"

#include "rezov/base/thread.h"
#include "rezov/window/main_window.h"

void EnterLibraryLock() {
    LibraryLock &lock = MainWindow.lock;
    const auto caller = static_cast<uint32_t>(CurrentThreadId());
    std::unique_lock<std::mutex> guard(lock.guard);
    lock.eventsCreated = 1;
    // The owner re-entering only raises the depth, so every enter needs a matching leave.
    if (lock.owned != 0 && lock.owner == caller) {
        ++lock.depth;
        return;
    }
    // Each new thread takes the next ticket in arrival order and waits until that ticket is
    // served.
    const uint64_t ticket = lock.nextTicket++;
    ++lock.count;
    lock.turn.wait(guard, [&] { return lock.owned == 0 && lock.servedTicket == ticket; });
    --lock.count;
    lock.depth = 1;
    lock.owned = 1;
    lock.owner = caller;
}

void LeaveLibraryLock() {
    LibraryLock &lock = MainWindow.lock;
    std::unique_lock<std::mutex> guard(lock.guard);
    if (lock.owned == 0) {
        return; // nothing to leave: the depth never goes below 0
    }
    if (lock.depth > 1) {
        --lock.depth;
        return;
    }
    lock.depth = 0;
    lock.owned = 0;
    lock.owner = 0xFFFFFFFFu;
    ++lock.servedTicket;
    const bool waiting = lock.count > 0;
    // The mutex is released before the waiters are woken and the thread yields, so the thread
    // holding the next ticket can take the lock.
    guard.unlock();
    if (waiting) {
        lock.turn.notify_all();
        SleepMs(0);
    }
}

void CloseLibraryLock() {
    LibraryLock &lock = MainWindow.lock;
    std::lock_guard<std::mutex> guard(lock.guard);
    lock.eventsCreated = 0;
}
