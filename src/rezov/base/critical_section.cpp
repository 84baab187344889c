// Traced critical sections: a re-entrant lock over one atomic word. An
// uncontended lock and unlock cost one atomic operation each; a thread that
// finds the section held sleeps on the word until the holder wakes it.
#include "rezov/base/critical_section.h"

#include <cstring>

#include "rezov/base/thread.h"

namespace {

constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kContended = 2;

// Marks the word contended before every sleep, so that the unlock which frees
// it knows to wake a sleeper; the lock taken this way stays marked contended.
void WaitForSection(TracedCriticalSection *section) {
    while (section->state.exchange(kContended, std::memory_order_acquire) != kFree) {
        section->state.wait(kContended, std::memory_order_relaxed);
    }
}

} // namespace

int InitCriticalSection(TracedCriticalSection *section) {
    // A fresh, free section: the record may have been zeroed or reused.
    section->state.store(kFree, std::memory_order_relaxed);
    section->owner.store(0, std::memory_order_relaxed);
    section->depth = 0;
    std::memset(section->fileName, 0, sizeof(section->fileName));
    section->line = 0;
    section->threadId = 0;
    section->copiedFrom = nullptr;
    return 0;
}

int DeleteCriticalSectionRecord(TracedCriticalSection *) {
    // The section holds no resources to give back.
    return 0;
}

int LockCriticalSection(TracedCriticalSection *section, const char *file, int line) {
    int threadId = CurrentThreadId();
    // Only this thread ever stores its own id, so a match means it holds the section.
    if (section->owner.load(std::memory_order_relaxed) == threadId) {
        section->depth += 1;
    } else {
        uint32_t expected = kFree;
        if (!section->state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
            WaitForSection(section);
        }
        section->owner.store(threadId, std::memory_order_relaxed);
        section->depth = 1;
    }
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
    section->depth -= 1;
    if (section->depth > 0) {
        return 0;
    }
    section->owner.store(0, std::memory_order_relaxed);
    if (section->state.exchange(kFree, std::memory_order_release) == kContended) {
        section->state.notify_one();
    }
    return 0;
}
