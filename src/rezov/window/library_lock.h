// The library-wide lock: re-entrant for its owner, first in first out for
// every other thread. InitLibrary, EndLibrary and ProcessWindowMessages run
// inside it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct LibraryLock {
    int32_t depth = 0;
    int32_t owned = 0;
    uint32_t owner = 0xFFFFFFFFu; // all bits set when nobody holds it
    int32_t eventsCreated = 0;    // set by the first enter, cleared by EndLibrary
    int32_t count = 0;            // threads waiting
    // Tickets keep the order of arrival: a thread may take the lock only when
    // its ticket is served, even when the lock is free.
    uint64_t nextTicket = 0;
    uint64_t servedTicket = 0;
    std::mutex guard;
    std::condition_variable turn;
};

void EnterLibraryLock();
void LeaveLibraryLock();
// Drops the lock's wait state (EndLibrary and the error exit); a later enter
// sets it up again.
void CloseLibraryLock();
