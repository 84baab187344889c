// Counts the program's heap allocations (operator new) while asked to.
#pragma once

#include <atomic>

extern std::atomic<bool> CountingAllocations;
extern std::atomic<int> AllocationCount;
