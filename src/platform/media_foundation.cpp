#include "platform/media_foundation.h"

#include <cstring>
#include <new>

namespace {

constexpr MfHresult kOk = 0;
constexpr MfHresult kInvalidArg = static_cast<MfHresult>(0x80070057);
constexpr MfHresult kOutOfMemory = static_cast<MfHresult>(0x8007000E);
constexpr MfHresult kPointer = static_cast<MfHresult>(0x80004003);
constexpr uint32_t kStartupVersion = 0x20070;

std::atomic<int> startups{0};
std::atomic<int> failAsyncResults{0};

} // namespace

bool MfAttributeKey::operator<(const MfAttributeKey &other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) < 0;
}

uint32_t MfAttributeStore::AddRef() {
    return ++references;
}

uint32_t MfAttributeStore::Release() {
    const uint32_t left = --references;
    if (left == 0) {
        delete this;
    }
    return left;
}

MfHresult MfAttributeStore::SetUint64(const MfAttributeKey &key, uint64_t value) {
    std::lock_guard<std::mutex> guard(lock);
    values[key] = value;
    return kOk;
}

MfHresult MfAttributeStore::GetUint64(const MfAttributeKey &key, uint64_t *value) const {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = values.find(key);
    if (found == values.end()) {
        return kInvalidArg;
    }
    *value = found->second;
    return kOk;
}

uint32_t MfAttributeStore::Count() const {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<uint32_t>(values.size());
}

uint32_t MfAsyncResult::AddRef() {
    return ++references;
}

uint32_t MfAsyncResult::Release() {
    const uint32_t left = --references;
    if (left == 0) {
        delete this;
    }
    return left;
}

MfHresult MFCreateAttributes(MfAttributeStore **store, uint32_t) {
    if (store == nullptr) {
        return kPointer;
    }
    *store = new (std::nothrow) MfAttributeStore();
    return *store != nullptr ? kOk : kOutOfMemory;
}

MfHresult MFCreateAsyncResult(void *object, MfAsyncCallback *callback, void *state, MfAsyncResult **result) {
    if (result == nullptr) {
        return kPointer;
    }
    *result = nullptr;
    int pending = failAsyncResults.load();
    while (pending > 0) {
        if (failAsyncResults.compare_exchange_weak(pending, pending - 1)) {
            return kOutOfMemory;
        }
    }
    *result = new (std::nothrow) MfAsyncResult(object, callback, state);
    return *result != nullptr ? kOk : kOutOfMemory;
}

MfHresult MFInvokeCallback(MfAsyncResult *result) {
    if (result == nullptr || result->Callback() == nullptr) {
        return kPointer;
    }
    result->Callback()->Invoke(result);
    return kOk;
}

MfHresult MFStartup(uint32_t version, uint32_t) {
    if (version != kStartupVersion) {
        return kInvalidArg;
    }
    ++startups;
    return kOk;
}

MfHresult MFShutdown() {
    return kOk;
}

int MfStartupCount() {
    return startups.load();
}

void FailNextAsyncResults(int n) {
    failAsyncResults = n;
}
