/*
 * Reports the monotonic steady clock in 100 ns units and serves advises from one list guarded by
 * one mutex. AdviseTime and AdvisePeriodic each add an entry, start the serving thread if none is
 * running, and wake it. Serve then fires every entry that is due and sleeps until the earliest
 * remaining due time or the next notification. Unadvise removes an entry under the same lock, so
 * an entry that has fired or been removed is never served again. The destructor sets the ending
 * flag, wakes the thread and joins it before the list goes away.
 */
#include "rezov/media/reference_clock.h"

#include <chrono>

const GUID IID_IReferenceClock = {0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace {
ReferenceTime MonotonicNow() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Truncating division: 1,234,567 ns since the epoch gives 12,345 units.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}
} // namespace

D_CSystemReferenceClock::D_CSystemReferenceClock() = default;

D_CSystemReferenceClock::~D_CSystemReferenceClock() {
    {
        std::lock_guard<std::mutex> guard(mutex);
        // The flag is set under the lock, so Serve cannot test it and then start waiting after the
        // notify has already gone out.
        ending = true;
    }
    changed.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

// The serving thread starts with the first advise: a graph that runs without
// a clock (decoding as fast as it can) never starts one. Called with the lock held.
void D_CSystemReferenceClock::StartServing() {
    // The joinable check keeps a second advise from starting a second thread.
    if (!thread.joinable()) {
        thread = std::thread([this] { Serve(); });
    }
}

HRESULT D_CSystemReferenceClock::QueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown || iid == IID_IReferenceClock) {
        *out = static_cast<D_IReferenceClock *>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT D_CSystemReferenceClock::GetTime(ReferenceTime *time) {
    if (time == nullptr) {
        return E_POINTER;
    }
    *time = MonotonicNow();
    return S_OK;
}

HRESULT D_CSystemReferenceClock::AdviseTime(ReferenceTime baseTime, ReferenceTime streamTime, uintptr_t event,
                                            uintptr_t *cookie) {
    if (cookie == nullptr) {
        return E_POINTER;
    }
    // Since streamTime is at least 0, the subtraction cannot overflow. For example, streamTime 10
    // with baseTime INT64_MAX - 5 is rejected, because the due time would not fit.
    if (event == 0 || streamTime < 0 || baseTime > INT64_MAX - streamTime) {
        return E_INVALIDARG;
    }
    {
        std::lock_guard<std::mutex> guard(mutex);
        *cookie = nextCookie++;
        advises.push_back(Advise{*cookie, baseTime + streamTime, 0, event});
        StartServing();
    }
    // Wakes Serve so that it recomputes its sleep with the new, possibly earlier, due time.
    changed.notify_all();
    return S_OK;
}

HRESULT D_CSystemReferenceClock::AdvisePeriodic(ReferenceTime startTime, ReferenceTime period, uintptr_t semaphore,
                                                uintptr_t *cookie) {
    if (cookie == nullptr) {
        return E_POINTER;
    }
    if (semaphore == 0 || startTime < 0 || period <= 0) {
        return E_INVALIDARG;
    }
    {
        std::lock_guard<std::mutex> guard(mutex);
        *cookie = nextCookie++;
        advises.push_back(Advise{*cookie, startTime, period, semaphore});
        StartServing();
    }
    changed.notify_all();
    return S_OK;
}

HRESULT D_CSystemReferenceClock::Unadvise(uintptr_t cookie) {
    std::lock_guard<std::mutex> guard(mutex);
    for (auto it = advises.begin(); it != advises.end(); ++it) {
        if (it->cookie == cookie) {
            advises.erase(it);
            return S_OK;
        }
    }
    // An unknown cookie, including a one-shot that has already fired and been erased, gives
    // S_FALSE.
    return S_FALSE;
}

int32_t D_CSystemReferenceClock::PendingAdviseCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int32_t>(advises.size());
}

void D_CSystemReferenceClock::Serve() {
    std::unique_lock<std::mutex> guard(mutex);
    while (!ending) {
        const ReferenceTime now = MonotonicNow();
        ReferenceTime next = INT64_MAX;
        for (auto it = advises.begin(); it != advises.end();) {
            if (it->due <= now) {
                if (it->period == 0) {
                    SetEventObject(reinterpret_cast<EventObject *>(it->target));
                    it = advises.erase(it);
                    continue;
                }
                // For example, with due 100, period 10 and now 135, the semaphore is released once
                // and the next due time is max(110, 136) = 136.
                ReleaseSemaphoreObject(reinterpret_cast<SemaphoreObject *>(it->target), 1);
                // A late periodic advise catches up once, not once per missed period.
                it->due = std::max(it->due + it->period, now + 1);
            }
            next = std::min(next, it->due);
            ++it;
        }
        if (next == INT64_MAX) {
            // With no advises the thread sleeps until an advise or the destructor notifies it. A
            // spurious wakeup just runs the loop again.
            changed.wait(guard);
        } else {
            // The gap is in 100 ns units: 5 units until the next due time is a 500 ns wait.
            changed.wait_for(guard, std::chrono::nanoseconds((next - now) * 100));
        }
    }
}
