// Lock and unlock of a traced critical section: every allocation, handle and
// log call of the layer takes one.
#include <benchmark/benchmark.h>

#include "rezov/base/critical_section.h"

namespace {

void LockUnlock(benchmark::State &state) {
    TracedCriticalSection section;
    InitCriticalSection(&section);
    for (auto _ : state) {
        LockCriticalSection(&section, __FILE__, __LINE__);
        UnlockCriticalSection(&section);
    }
    benchmark::DoNotOptimize(section.line);
}

// A nested lock by the holder, as a heap operation inside a front-end call.
void ReenterHeld(benchmark::State &state) {
    TracedCriticalSection section;
    InitCriticalSection(&section);
    LockCriticalSection(&section, __FILE__, __LINE__);
    for (auto _ : state) {
        LockCriticalSection(&section, __FILE__, __LINE__);
        UnlockCriticalSection(&section);
    }
    UnlockCriticalSection(&section);
    benchmark::DoNotOptimize(section.line);
}

// Two threads taking turns on one section (a fresh record is a free section).
void Contended(benchmark::State &state) {
    static TracedCriticalSection section;
    for (auto _ : state) {
        LockCriticalSection(&section, __FILE__, __LINE__);
        benchmark::DoNotOptimize(section.line);
        UnlockCriticalSection(&section);
    }
}

BENCHMARK(LockUnlock);
BENCHMARK(ReenterHeld);
BENCHMARK(Contended)->Threads(2);

} // namespace
