// Traced re-entrant critical sections: each records where and by whom it was last taken.
#pragma once

#include <atomic>
#include <cstdint>

struct TracedCriticalSection {
    // 0 free, 1 held, 2 held while other threads may be waiting.
    std::atomic<uint32_t> state{0};
    // The holder's thread id, 0 while free; only the holder sets it to its own id.
    std::atomic<int> owner{0};
    int depth = 0; // the holder's nested locks
    char fileName[512] = {};
    int line = 0;
    int threadId = 0;
    // The name last copied into fileName: lock sites pass their compile-time
    // source path, so the same pointer means the same text.
    const char *copiedFrom = nullptr;
};

int InitCriticalSection(TracedCriticalSection *section);
int DeleteCriticalSectionRecord(TracedCriticalSection *section);
int LockCriticalSection(TracedCriticalSection *section, const char *file, int line);
int UnlockCriticalSection(TracedCriticalSection *section);

#define CRITICALSECTION_LOCK(section) LockCriticalSection((section), __FILE__, __LINE__)
