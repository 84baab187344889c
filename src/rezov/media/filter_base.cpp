/*
 * Provides the framework's shared support code: object counting and the inner reference count,
 * events and semaphores built on a mutex and condition variable, a wait cut into short slices, a
 * pointer list that keeps spare nodes, string and arithmetic helpers, mapper registration, and
 * one-shot timers. Each timer is a detached thread whose record sits in a global table keyed by id
 * until the callback finishes or the timer is killed. The record is entered before its thread
 * starts, so TimeKillEvent can find an id as soon as TimeSetEvent returns it. State shared across
 * threads is held in atomics or behind a mutex.
 */
#include "rezov/media/filter_base.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <thread>

#include "rezov/base/clock.h"

// ---- Task memory and object creation ----

namespace {
// Atomic so that an allocator installed from one thread is seen by allocations on others; null
// selects std::malloc.
std::atomic<TaskMemAllocFunction> taskMemAllocFunction{nullptr};
std::atomic<int32_t> liveObjectCount{0};
} // namespace

void *TaskMemAlloc(size_t size) {
    TaskMemAllocFunction function = taskMemAllocFunction.load();
    return function != nullptr ? function(size) : std::malloc(size);
}

void TaskMemFree(void *block) {
    std::free(block);
}

void SetTaskMemAllocFunction(TaskMemAllocFunction function) {
    taskMemAllocFunction.store(function);
}

// ---- Object base and inner unknown ----

D_CBaseObject::D_CBaseObject() {
    // The count rises in every constructor and falls in every destructor, so LiveObjectCount
    // reports objects constructed and not yet destroyed.
    liveObjectCount.fetch_add(1);
}

D_CBaseObject::~D_CBaseObject() {
    liveObjectCount.fetch_sub(1);
}

int32_t D_CBaseObject::LiveObjectCount() {
    return liveObjectCount.load();
}

// With no outer object, the owner is this object's own inner unknown, so forwarded AddRef and
// Release reach InnerAddRef and InnerRelease here.
D_CUnknown::D_CUnknown(D_IUnknown *outer) : owner(outer != nullptr ? outer : &innerUnknown) {}

HRESULT D_CUnknown::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // Only the unknown itself is answered here, and it is the inner unknown, never the outer
    // owner; derived classes add their own interfaces.
    if (iid == IID_IUnknown) {
        return HandOutInterface(&innerUnknown, out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t D_CUnknown::InnerAddRef() {
    return std::max(static_cast<uint32_t>(referenceCount.load()), 1u);
}

uint32_t D_CUnknown::InnerRelease() {
    // The value after the decrement: a count of 1 becomes 0 and deletes. A new object at 0 becomes
    // -1 and survives.
    const int32_t count = referenceCount.fetch_sub(1) - 1;
    if (count == 0) {
        // Sets a nonzero count before deleting, so a release reached during destruction does not
        // reach zero and delete again.
        referenceCount.store(1);
        delete this;
        return 0;
    }
    // A negative count converts to a huge unsigned value, and max then reports that value, not 1.
    return std::max(static_cast<uint32_t>(count), 1u);
}

HRESULT HandOutInterface(D_IUnknown *iface, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = iface;
    iface->AddRef();
    return S_OK;
}

void *LoadOleAut32() {
    return nullptr;
}

// ---- Events ----

EventObject *CreateEventObject(bool manualReset, bool initiallySignalled) {
    auto *event = new (std::nothrow) EventObject;
    if (event != nullptr) {
        event->manualReset = manualReset;
        event->signalled = initiallySignalled;
    }
    return event;
}

void CloseEventObject(EventObject *event) {
    delete event;
}

bool SetEventObject(EventObject *event) {
    if (event == nullptr) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        // The flag changes under the mutex and waiters are woken after it is released. Auto-reset
        // events wake one waiter, because that waiter clears the flag again.
        event->signalled = true;
    }
    if (event->manualReset) {
        event->changed.notify_all();
    } else {
        event->changed.notify_one();
    }
    return true;
}

bool ResetEventObject(EventObject *event) {
    if (event == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    return true;
}

uint32_t WaitEventObject(EventObject *event, uint32_t timeoutMs) {
    if (event == nullptr) {
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(event->mutex);
    const auto isSignalled = [event] { return event->signalled; };
    if (timeoutMs == INFINITE) {
        event->changed.wait(lock, isSignalled);
    } else if (timeoutMs == 0) {
        // A poll: no timed wait (and no system call) for a time already over.
        if (!event->signalled) {
            return WAIT_TIMEOUT;
        }
    } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled)) {
        return WAIT_TIMEOUT;
    }
    // The waiter that took an auto-reset event clears it while still holding the mutex, so no
    // second waiter can pass on the same signal.
    if (!event->manualReset) {
        event->signalled = false;
    }
    return WAIT_OBJECT_0;
}

SemaphoreObject *CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount) {
    // An initial count above the maximum, or a maximum of 0 or less, creates nothing.
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount) {
        return nullptr;
    }
    auto *semaphore = new (std::nothrow) SemaphoreObject;
    if (semaphore != nullptr) {
        semaphore->count = initialCount;
        semaphore->maximum = maximumCount;
    }
    return semaphore;
}

void CloseSemaphoreObject(SemaphoreObject *semaphore) {
    delete semaphore;
}

bool ReleaseSemaphoreObject(SemaphoreObject *semaphore, int32_t count) {
    if (semaphore == nullptr || count <= 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(semaphore->mutex);
        // The whole release is refused rather than clipped. For example, count 3 with maximum 4
        // and a release of 2 returns false and leaves the count at 3.
        if (semaphore->count + count > semaphore->maximum) {
            return false;
        }
        semaphore->count += count;
    }
    // Wakes every waiter because a release of several counts can let several through; each one
    // still takes only one count under the lock.
    semaphore->changed.notify_all();
    return true;
}

uint32_t WaitSemaphoreObject(SemaphoreObject *semaphore, uint32_t timeoutMs) {
    if (semaphore == nullptr) {
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(semaphore->mutex);
    const auto available = [semaphore] { return semaphore->count > 0; };
    if (timeoutMs == INFINITE) {
        semaphore->changed.wait(lock, available);
    } else if (timeoutMs == 0) {
        if (semaphore->count <= 0) {
            return WAIT_TIMEOUT;
        }
    } else if (!semaphore->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), available)) {
        return WAIT_TIMEOUT;
    }
    --semaphore->count;
    return WAIT_OBJECT_0;
}

uint32_t WaitPumpingMessages(EventObject *event, uint32_t timeoutMs) {
    constexpr uint32_t kSliceMs = 10;
    // A first poll lets an already signalled event return without any timed wait.
    uint32_t result = WaitEventObject(event, 0);
    if (result != WAIT_TIMEOUT) {
        return result;
    }
    // INFINITE is never counted down, so the loop continues until the event is signalled.
    const bool counted = timeoutMs != 0 && timeoutMs != INFINITE;
    uint32_t remaining = timeoutMs;
    int64_t lastTick = ReadMillisecondTimer();
    for (;;) {
        // For 25 ms the slices are 10, 10 and then 5 when the full 20 ms pass. The last slice is
        // the whole time left, so slice >= remaining ends the loop with its result.
        const uint32_t slice = std::min(remaining, kSliceMs);
        result = WaitEventObject(event, slice);
        // A slice that ran out before the whole time-out is where sent
        // messages would be served; then the time left is counted down.
        if (result != WAIT_TIMEOUT || slice >= remaining) {
            return result;
        }
        if (counted) {
            const int64_t now = ReadMillisecondTimer();
            // A clock that steps backwards counts as no time passed, not as a negative amount.
            const uint64_t elapsed = static_cast<uint64_t>(std::max<int64_t>(now - lastTick, 0));
            remaining = elapsed >= remaining ? 0 : remaining - static_cast<uint32_t>(elapsed);
            lastTick = now;
        }
        result = WaitEventObject(event, 0);
        if (result != WAIT_TIMEOUT) {
            return result;
        }
        if (remaining == 0) {
            return WAIT_TIMEOUT;
        }
    }
}

// ---- Object list ----

ObjectList::~ObjectList() {
    // RemoveAll deletes its nodes outright instead of moving them to the spare store, and then the
    // spare nodes are freed.
    RemoveAll();
    while (firstSpare != nullptr) {
        Node *next = firstSpare->next;
        delete firstSpare;
        firstSpare = next;
    }
    spareCount = 0;
}

ObjectList::Node *ObjectList::AddTail(void *object) {
    // A spare node is used before a new one is allocated.
    Node *node = firstSpare;
    if (node != nullptr) {
        firstSpare = node->next;
        --spareCount;
    } else {
        node = new (std::nothrow) Node;
        if (node == nullptr) {
            return nullptr;
        }
    }
    node->object = object;
    node->next = nullptr;
    node->previous = tail;
    if (tail != nullptr) {
        tail->next = node;
    } else {
        head = node;
    }
    tail = node;
    ++count;
    return node;
}

bool ObjectList::AddTailList(const ObjectList &other) {
    for (Node *node = other.head; node != nullptr; node = node->next) {
        if (AddTail(node->object) == nullptr) {
            return false;
        }
    }
    return true;
}

ObjectList::Node *ObjectList::Find(void *object) const {
    for (Node *node = head; node != nullptr; node = node->next) {
        if (node->object == object) {
            return node;
        }
    }
    return nullptr;
}

void *ObjectList::Remove(Node *node) {
    if (node == nullptr) {
        return nullptr;
    }
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        head = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    } else {
        tail = node->previous;
    }
    --count;
    void *object = node->object;
    // At most kSpareCapacity (10) removed nodes are kept for reuse; any further ones are deleted.
    if (spareCount < kSpareCapacity) {
        node->next = firstSpare;
        firstSpare = node;
        ++spareCount;
    } else {
        delete node;
    }
    return object;
}

void *ObjectList::RemoveHead() {
    return Remove(head);
}

void ObjectList::RemoveAll() {
    while (head != nullptr) {
        Node *next = head->next;
        delete head;
        head = next;
    }
    tail = nullptr;
    count = 0;
}

// ---- Helpers ----

size_t WideLength(const char16_t *text) {
    size_t length = 0;
    if (text != nullptr) {
        while (text[length] != 0) {
            ++length;
        }
    }
    return length;
}

HRESULT CopyWideStringToTaskMemory(const char16_t *text, char16_t **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // The terminator is included, so "ab" needs (2 + 1) * 2 = 6 bytes. Null text gets a 2-byte
    // empty string.
    const size_t bytes = (WideLength(text) + 1) * sizeof(char16_t);
    auto *copy = static_cast<char16_t *>(TaskMemAlloc(bytes));
    *out = copy;
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (text != nullptr) {
        std::memcpy(copy, text, bytes);
    } else {
        copy[0] = 0;
    }
    return S_OK;
}

int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    const auto magnitude = [](int64_t value) {
        return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    };
    // The result is negative when an odd number of the operands is negative. The division itself
    // runs on unsigned magnitudes and truncates, so -3 * 5 / 2 gives -7.
    const bool negative = ((a < 0) + (b < 0) + (c < 0)) % 2 == 1;
    const unsigned __int128 product = static_cast<unsigned __int128>(magnitude(a)) * magnitude(b);
    const uint64_t divisor = magnitude(c);
    const uint64_t high = static_cast<uint64_t>(product >> 64);
    // The quotient fits in 64 bits only when the divisor is greater than the product's high half.
    // A divisor of 0 never is, so it saturates here.
    if (divisor <= high) {
        return negative ? INT64_MIN : INT64_MAX;
    }
    const auto quotient = static_cast<uint64_t>(product / divisor);
    // Quotients beyond the signed range saturate as well (INT64_MIN itself
    // is representable for a negative result).
    if (negative) {
        return quotient > static_cast<uint64_t>(INT64_MAX) ? INT64_MIN : -static_cast<int64_t>(quotient);
    }
    return quotient > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(quotient);
}

HRESULT RegisterFilterWithMapper(const RegisterFilter *setup, D_IFilterMapper *mapper, bool registerFilter) {
    if (setup == nullptr) {
        return S_FALSE;
    }
    // Unregistering first means a new registration replaces the old data. When only unregistering,
    // this result is the one returned.
    HRESULT result = mapper->UnregisterFilter(*setup->classId);
    if (registerFilter) {
        result = mapper->RegisterFilter(*setup->classId, setup->name, setup->merit);
        // The pin loop, and the type loop inside it, stop at the first failed call; the entries
        // already registered stay.
        for (uint32_t p = 0; Succeeded(result) && p < setup->pinCount; ++p) {
            const RegisterPin &pin = setup->pins[p];
            const GUID connectsTo = pin.connectsToFilter != nullptr ? *pin.connectsToFilter : GUID_NULL;
            result = mapper->RegisterPin(*setup->classId, pin.name, pin.rendered, pin.output, pin.zero, pin.many,
                                         connectsTo, pin.connectsToPin);
            for (uint32_t t = 0; Succeeded(result) && t < pin.mediaTypeCount; ++t) {
                const RegisterMediaType &type = pin.mediaTypes[t];
                result = mapper->RegisterPinType(*setup->classId, pin.name, *type.majorType, *type.minorType);
            }
        }
    }
    // Not-found, such as unregistering a filter that was never registered, counts as success.
    return result == HRESULT_FILE_NOT_FOUND ? S_OK : result;
}

// ---- One-shot timer ----

namespace {

struct TimerRecord {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    bool running = false;
    bool finished = false;
    bool killWaits = false;
    std::thread::id callbackThread;
};

struct TimerTable {
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<TimerRecord>> timers;
    uint32_t nextId = 1;
};

TimerTable &Timers() {
    static TimerTable table;
    return table;
}

void ForgetTimer(uint32_t id) {
    TimerTable &table = Timers();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.timers.erase(id);
}

} // namespace

uint32_t TimeSetEvent(uint32_t delayMs, uint32_t, OneShotTimerCallback callback, uintptr_t user, uint32_t flags) {
    if (callback == nullptr) {
        return 0;
    }
    auto record = std::make_shared<TimerRecord>();
    record->killWaits = (flags & TIME_KILL_SYNCHRONOUS) != 0;
    TimerTable &table = Timers();
    uint32_t id;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        // Ids skip 0, because TimeSetEvent reports failure as 0.
        id = table.nextId++;
        if (table.nextId == 0) {
            table.nextId = 1;
        }
        table.timers[id] = record;
    }
    try {
        std::thread([record, id, delayMs, callback, user] {
            std::unique_lock<std::mutex> lock(record->mutex);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            // The wait ends early only if TimeKillEvent sets cancelled, and the thread then exits
            // without calling back.
            if (record->changed.wait_until(lock, deadline, [&] { return record->cancelled; })) {
                return;
            }
            record->running = true;
            record->callbackThread = std::this_thread::get_id();
            // The callback runs without the record's lock, so a kill can take the lock and wait on
            // finished.
            lock.unlock();
            callback(id, 0, user, 0, 0);
            lock.lock();
            record->running = false;
            record->finished = true;
            record->changed.notify_all();
            lock.unlock();
            // Removing the finished timer from the table makes a later kill of the same id return
            // MMSYSERR_INVALPARAM.
            ForgetTimer(id);
        }).detach();
    } catch (const std::system_error &) {
        // A thread that cannot start leaves no table entry, and the caller gets 0.
        ForgetTimer(id);
        return 0;
    }
    return id;
}

uint32_t TimeKillEvent(uint32_t timerId) {
    std::shared_ptr<TimerRecord> record;
    {
        TimerTable &table = Timers();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.timers.find(timerId);
        if (found == table.timers.end()) {
            return MMSYSERR_INVALPARAM;
        }
        record = found->second;
        // Erased before the record is locked, so the id cannot be killed twice.
        table.timers.erase(found);
    }
    std::unique_lock<std::mutex> lock(record->mutex);
    record->cancelled = true;
    record->changed.notify_all();
    // The callback has just begun: wait for it, unless this is the callback
    // killing its own timer.
    if (record->killWaits && record->running && record->callbackThread != std::this_thread::get_id()) {
        record->changed.wait(lock, [&] { return record->finished; });
    }
    return TIMERR_NOERROR;
}

bool KillSynchronousSupported() {
    return true;
}

uint32_t StartOneShotTimer(uint32_t delayMs, OneShotTimerCallback callback, uintptr_t user) {
    const uint32_t flags = TIME_ONESHOT | (KillSynchronousSupported() ? TIME_KILL_SYNCHRONOUS : 0);
    // TimeSetEvent does not use the resolution argument.
    return TimeSetEvent(delayMs, 10, callback, user, flags);
}
