// Traced re-entrant critical sections: each records where and by whom it was last taken.
#pragma once

#include <mutex>

struct TracedCriticalSection {
    std::recursive_mutex mutex;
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
