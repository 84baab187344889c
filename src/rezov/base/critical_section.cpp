// Traced critical sections over std::recursive_mutex.
#include "rezov/base/critical_section.h"

#include <cstring>
#include <new>

#include "rezov/base/thread.h"

int InitCriticalSection(TracedCriticalSection *section) {
    // A fresh, unlocked mutex: the record may have been zeroed or reused.
    new (&section->mutex) std::recursive_mutex();
    std::memset(section->fileName, 0, sizeof(section->fileName));
    section->line = 0;
    section->threadId = 0;
    section->copiedFrom = nullptr;
    return 0;
}

int DeleteCriticalSectionRecord(TracedCriticalSection *) {
    // A std::recursive_mutex holds no resources to give back.
    return 0;
}

int LockCriticalSection(TracedCriticalSection *section, const char *file, int line) {
    int threadId = CurrentThreadId();
    section->mutex.lock();
    if (file != section->copiedFrom || file == nullptr) {
        size_t length = file != nullptr ? strnlen(file, sizeof(section->fileName) - 1) : 0;
        if (length > 0) {
            std::memcpy(section->fileName, file, length);
        }
        section->fileName[length] = '\0';
        section->copiedFrom = file;
    }
    section->line = line;
    section->threadId = threadId;
    return 0;
}

int UnlockCriticalSection(TracedCriticalSection *section) {
    section->mutex.unlock();
    return 0;
}
