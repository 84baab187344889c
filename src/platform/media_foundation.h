// The few media-framework services the sound layer's byte stream and source
// reader use: an attribute store, an asynchronous-call result with its
// completion callback, and the framework's start and shutdown. There is no
// platform framework here: start-up only counts, and the store and result are
// small reference-counted objects of our own.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

using MfHresult = int32_t;

// A 16-byte attribute key in the platform's GUID layout.
struct MfAttributeKey {
    uint8_t bytes[16];
    bool operator<(const MfAttributeKey &other) const;
};

// An attribute store: keys with 64-bit values. Reference count 1 at creation.
class MfAttributeStore {
public:
    uint32_t AddRef();
    uint32_t Release();
    MfHresult SetUint64(const MfAttributeKey &key, uint64_t value);
    // E_INVALIDARG (0x80070057) when the key is absent.
    MfHresult GetUint64(const MfAttributeKey &key, uint64_t *value) const;
    uint32_t Count() const;

private:
    std::atomic<uint32_t> references{1};
    mutable std::mutex lock;
    std::map<MfAttributeKey, uint64_t> values;
};

class MfAsyncResult;

// The completion side of an asynchronous call.
class MfAsyncCallback {
public:
    virtual void Invoke(MfAsyncResult *result) = 0;

protected:
    ~MfAsyncCallback() = default;
};

// The result of one asynchronous call: the caller's callback and state, the
// status, and an object. Reference count 1 at creation.
class MfAsyncResult {
public:
    MfAsyncResult(void *object, MfAsyncCallback *callback, void *state)
        : object(object), callback(callback), state(state) {}
    uint32_t AddRef();
    uint32_t Release();
    MfAsyncCallback *Callback() const { return callback; }
    void *State() const { return state; }
    void *Object() const { return object; }
    MfHresult Status() const { return status; }
    void SetStatus(MfHresult value) { status = value; }

private:
    std::atomic<uint32_t> references{1};
    void *object;
    MfAsyncCallback *callback;
    void *state;
    MfHresult status = 0;
};

MfHresult MFCreateAttributes(MfAttributeStore **store, uint32_t initialSize);
MfHresult MFCreateAsyncResult(void *object, MfAsyncCallback *callback, void *state, MfAsyncResult **result);
// Calls the result's callback with it on the calling thread.
MfHresult MFInvokeCallback(MfAsyncResult *result);
// Start-up and shutdown of the framework: version 0x20070 is the one
// accepted. The calls are counted for callers that check them.
MfHresult MFStartup(uint32_t version, uint32_t flags);
MfHresult MFShutdown();
int MfStartupCount();
// Test hook: the next n MFCreateAsyncResult calls fail with E_OUTOFMEMORY.
void FailNextAsyncResults(int n);
