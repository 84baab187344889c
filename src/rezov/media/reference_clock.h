// The reference clock a graph hands its filters: the monotonic clock in
// 100 ns units, with one-shot advises (an event set at a due time) and
// periodic advises (a semaphore released every period), served by one
// thread of the clock's own.
#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "rezov/media/filter_base.h"

extern const GUID IID_IReferenceClock;

class D_CSystemReferenceClock final : public D_IReferenceClock {
public:
    D_CSystemReferenceClock();
    ~D_CSystemReferenceClock();
    D_CSystemReferenceClock(const D_CSystemReferenceClock &) = delete;
    D_CSystemReferenceClock &operator=(const D_CSystemReferenceClock &) = delete;

    // Counted by its owner: the clock lives as long as the object that made it.
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

    HRESULT GetTime(ReferenceTime *time) override;
    // event: an EventObject pointer, set once at baseTime + streamTime.
    HRESULT AdviseTime(ReferenceTime baseTime, ReferenceTime streamTime, uintptr_t event, uintptr_t *cookie) override;
    // semaphore: a SemaphoreObject pointer, released at startTime and every period after.
    HRESULT AdvisePeriodic(ReferenceTime startTime, ReferenceTime period, uintptr_t semaphore,
                           uintptr_t *cookie) override;
    HRESULT Unadvise(uintptr_t cookie) override;

    int32_t PendingAdviseCount();

private:
    struct Advise {
        uintptr_t cookie;
        ReferenceTime due;
        ReferenceTime period; // 0: one-shot
        uintptr_t target;
    };
    void StartServing();
    void Serve();

    std::mutex mutex;
    std::condition_variable changed;
    std::list<Advise> advises;
    uintptr_t nextCookie = 1;
    bool ending = false;
    std::thread thread;
};
