// What every class of the filter framework shares: the object base and its
// inner unknown, the lock and event wrappers, the object list, and small
// helpers (wide strings in task memory, 64-bit multiply-divide, waits and the
// one-shot timer).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "rezov/media/filter_com.h"

// ---- Object base and inner unknown ----

// Counts the live framework objects.
class D_CBaseObject {
public:
    D_CBaseObject();
    virtual ~D_CBaseObject();
    D_CBaseObject(const D_CBaseObject &) = delete;
    D_CBaseObject &operator=(const D_CBaseObject &) = delete;

    static int32_t LiveObjectCount();
};

// The unknown that is never delegated to an outer object; same shape as the
// public one so that it can serve as an object's own unknown.
class D_INonDelegatingUnknown {
public:
    virtual HRESULT InnerQueryInterface(const GUID &iid, void **out) = 0;
    virtual uint32_t InnerAddRef() = 0;
    virtual uint32_t InnerRelease() = 0;

protected:
    ~D_INonDelegatingUnknown() = default;
};

// Reference counting of framework objects. The inner AddRef does not count:
// it reports max(count, 1). The inner Release counts down and deletes only
// when it finds the count at exactly 1, so a new object (count 0) survives
// every release a graph or peer makes; its creator deletes it.
class D_CUnknown : public D_INonDelegatingUnknown, public D_CBaseObject {
public:
    explicit D_CUnknown(D_IUnknown *outer);

    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;
    uint32_t InnerAddRef() override;
    uint32_t InnerRelease() override;

    // Where every exposed interface forwards QueryInterface, AddRef, Release:
    // the outer object, or this object's own inner unknown.
    D_IUnknown *Owner() const { return owner; }
    int32_t ReferenceCount() const { return referenceCount.load(); }

private:
    // Serves the inner unknown through the public interface shape.
    class InnerUnknown final : public D_IUnknown {
    public:
        explicit InnerUnknown(D_INonDelegatingUnknown *self) : self(self) {}
        HRESULT QueryInterface(const GUID &iid, void **out) override { return self->InnerQueryInterface(iid, out); }
        uint32_t AddRef() override { return self->InnerAddRef(); }
        uint32_t Release() override { return self->InnerRelease(); }

    private:
        D_INonDelegatingUnknown *self;
    };

    InnerUnknown innerUnknown{this};
    D_IUnknown *owner;
    std::atomic<int32_t> referenceCount{0};
};

// Forwards QueryInterface, AddRef and Release of every interface a class
// exposes to its owner.
#define D_FORWARD_UNKNOWN_TO_OWNER                                                                                     \
    HRESULT QueryInterface(const GUID &iid, void **out) override {                                                     \
        return Owner()->QueryInterface(iid, out);                                                                      \
    }                                                                                                                  \
    uint32_t AddRef() override {                                                                                       \
        return Owner()->AddRef();                                                                                      \
    }                                                                                                                  \
    uint32_t Release() override {                                                                                      \
        return Owner()->Release();                                                                                     \
    }

// Stores the interface in *out with one reference added. E_POINTER for a null out.
HRESULT HandOutInterface(D_IUnknown *iface, void **out);

// The automation library cannot be loaded on this system: always null, and
// callers take their failure answers.
void *LoadOleAut32();

// ---- Locks and events ----

// A re-entrant lock: the owning thread may take it again.
class D_CCritSec {
public:
    D_CCritSec() = default;
    D_CCritSec(const D_CCritSec &) = delete;
    D_CCritSec &operator=(const D_CCritSec &) = delete;
    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

class ScopedCritSecLock {
public:
    explicit ScopedCritSecLock(D_CCritSec *section) : section(section) { section->Lock(); }
    ~ScopedCritSecLock() { section->Unlock(); }
    ScopedCritSecLock(const ScopedCritSecLock &) = delete;
    ScopedCritSecLock &operator=(const ScopedCritSecLock &) = delete;

private:
    D_CCritSec *section;
};

// Results of a wait.
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 0x102;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t INFINITE = 0xFFFFFFFF;

// A waitable event: manual-reset events stay signalled until reset;
// auto-reset events release one waiter and reset themselves.
struct EventObject {
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = true;
    bool signalled = false;
};

EventObject *CreateEventObject(bool manualReset, bool initiallySignalled);
void CloseEventObject(EventObject *event);
bool SetEventObject(EventObject *event);
bool ResetEventObject(EventObject *event);
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a null event.
uint32_t WaitEventObject(EventObject *event, uint32_t timeoutMs);

// A counting semaphore.
struct SemaphoreObject {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t count = 0;
    int64_t maximum = 0;
};

SemaphoreObject *CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount);
void CloseSemaphoreObject(SemaphoreObject *semaphore);
// Adds count; false (and nothing added) when that would pass the maximum.
bool ReleaseSemaphoreObject(SemaphoreObject *semaphore, int32_t count);
// WAIT_OBJECT_0 after taking one count, WAIT_TIMEOUT, or WAIT_FAILED for null.
uint32_t WaitSemaphoreObject(SemaphoreObject *semaphore, uint32_t timeoutMs);

// One event handle, null when creation failed.
class FilterEvent {
public:
    explicit FilterEvent(bool manualReset = false) : handle(CreateEventObject(manualReset, false)) {}
    ~FilterEvent() { Close(); }
    FilterEvent(const FilterEvent &) = delete;
    FilterEvent &operator=(const FilterEvent &) = delete;

    bool Set() { return SetEventObject(handle); }
    bool Reset() { return ResetEventObject(handle); }
    void Close() {
        if (handle != nullptr) {
            CloseEventObject(handle);
            handle = nullptr;
        }
    }
    uint32_t Wait(uint32_t timeoutMs) { return WaitEventObject(handle, timeoutMs); }
    EventObject *Handle() const { return handle; }

private:
    EventObject *handle;
};

// Waits for the event in slices of at most 10 ms, so that a thread serving
// window messages is not blocked for long; this system has no sent messages
// to deliver between slices. 0 polls, INFINITE waits for ever. Returns the
// result of the last wait.
uint32_t WaitPumpingMessages(EventObject *event, uint32_t timeoutMs);

// ---- Object list ----

// A list of object pointers with a small store of spare nodes. The list owns
// its nodes, never the objects.
class ObjectList {
public:
    struct Node {
        Node *previous;
        Node *next;
        void *object;
    };

    ObjectList() = default;
    ~ObjectList();
    ObjectList(const ObjectList &) = delete;
    ObjectList &operator=(const ObjectList &) = delete;

    // The new node, or null when no node could be made (the list is unchanged).
    Node *AddTail(void *object);
    // False as soon as one addition fails; the objects added so far stay.
    bool AddTailList(const ObjectList &other);
    Node *Find(void *object) const;
    void *Remove(Node *node);
    void *RemoveHead();
    // The node after node; the head for null.
    Node *Next(Node *node) const { return node == nullptr ? head : node->next; }
    void RemoveAll();
    int32_t Count() const { return count; }
    int32_t SpareCount() const { return spareCount; }

    static constexpr int32_t kSpareCapacity = 10;

private:
    Node *head = nullptr;
    Node *tail = nullptr;
    int32_t count = 0;
    int32_t spareCount = 0;
    Node *firstSpare = nullptr;
};

// ---- Helpers ----

// Copies the string with its terminator into task memory owned by the caller.
HRESULT CopyWideStringToTaskMemory(const char16_t *text, char16_t **out);

// Length of a wide string without its terminator; 0 for null.
size_t WideLength(const char16_t *text);

// a * b / c with a 128-bit intermediate, truncating toward zero. Quotients
// that do not fit a signed 64-bit value (and c = 0) saturate to INT64_MAX or
// INT64_MIN by the sign of the result.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c);

// Unregisters the filter from the mapper and, when registering, registers it
// with its pins and pin types. S_FALSE for no setup data; the file-not-found
// result counts as success.
HRESULT RegisterFilterWithMapper(const RegisterFilter *setup, D_IFilterMapper *mapper, bool registerFilter);

// ---- One-shot timer ----

using OneShotTimerCallback = void (*)(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t reserved1,
                                      uintptr_t reserved2);

constexpr uint32_t TIME_ONESHOT = 0;
constexpr uint32_t TIME_KILL_SYNCHRONOUS = 0x100;
constexpr uint32_t TIMERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;

// Starts a timer that calls callback once after delayMs on a thread of its
// own. Returns its id, 0 on failure.
uint32_t TimeSetEvent(uint32_t delayMs, uint32_t resolutionMs, OneShotTimerCallback callback, uintptr_t user,
                      uint32_t flags);
// Cancels a timer that has not fired. With TIME_KILL_SYNCHRONOUS, a callback
// running on another thread is waited for. MMSYSERR_INVALPARAM for an unknown
// or finished timer.
uint32_t TimeKillEvent(uint32_t timerId);

// The timers here always support a kill that waits for a running callback.
bool KillSynchronousSupported();
// A one-shot timer with 10 ms resolution (the renderer's delayed end of
// stream); the kill waits for a running callback.
uint32_t StartOneShotTimer(uint32_t delayMs, OneShotTimerCallback callback, uintptr_t user);
