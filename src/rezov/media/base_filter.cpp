/*
 * Implements the base filter's state machine, clock, pin lookup, graph joining, registration and
 * event posting, plus the pin and media-type enumerators. Stop, Pause and Run run under the
 * derived filter's lock and notify only connected pins: OnActivate when leaving Stopped, OnRun
 * when entering Running, OnDeactivate when returning to Stopped. Run from Stopped goes through
 * Pause first, so pins are activated before they are told to run. Each enumerator holds a
 * reference on its filter or pin and keeps a version number. It compares that number with
 * PinListVersion or MediaTypeListVersion to notice that the list changed under it.
 */
#include "rezov/media/base_filter.h"

#include <algorithm>
#include <new>

#include "rezov/media/base_pin.h"
#include "rezov/media/media_type.h"

namespace {

// Two nulls compare equal and one null compares unequal. Otherwise the loop stops at the first
// mismatch or terminator, so "ab" against "abc" stops at index 2 with 0 against 'c' and returns
// false.
bool WideEqual(const char16_t *a, const char16_t *b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Copies at most limit - 1 characters and a terminator.
void CopyWideLimited(char16_t *target, const char16_t *source, size_t limit) {
    // With limit 4, "hello" becomes "hel" plus a terminator. A null source yields an empty string.
    size_t i = 0;
    if (source != nullptr) {
        for (; i + 1 < limit && source[i] != 0; ++i) {
            target[i] = source[i];
        }
    }
    target[i] = 0;
}

} // namespace

// ---- D_CBaseFilter ----

D_CBaseFilter::D_CBaseFilter(D_IUnknown *outer, D_CCritSec *lock, const GUID &classId)
    : D_CUnknown(outer), classId(classId), lock(lock) {}

// Drops the single reference taken in SetSyncSource.
D_CBaseFilter::~D_CBaseFilter() {
    if (clock != nullptr) {
        clock->Release();
        clock = nullptr;
    }
}

HRESULT D_CBaseFilter::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
        return HandOutInterface(static_cast<D_IBaseFilter *>(this), out);
    }
    if (iid == IID_IAMovieSetup) {
        return HandOutInterface(static_cast<D_IAMovieSetup *>(this), out);
    }
    return D_CUnknown::InnerQueryInterface(iid, out);
}

// With a clock time of 5,000,000 and a start time of 2,000,000 from Run, the stream time is
// 3,000,000. A failing clock's result is returned as is.
HRESULT D_CBaseFilter::CurrentStreamTime(ReferenceTime *time) {
    if (clock == nullptr) {
        return VFW_E_NO_CLOCK;
    }
    const HRESULT result = clock->GetTime(time);
    if (Failed(result)) {
        return result;
    }
    *time -= startTime;
    return S_OK;
}

HRESULT D_CBaseFilter::GetClassID(GUID *out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = classId;
    return S_OK;
}

// Deactivation runs only when leaving Paused or Running. A failing pin does not stop the loop; the
// first failure is kept and returned. The state becomes Stopped even when a pin failed.
HRESULT D_CBaseFilter::Stop() {
    ScopedCritSecLock guard(lock);
    HRESULT result = S_OK;
    if (state != State_Stopped) {
        const int32_t count = PinCount();
        for (int32_t i = 0; i < count; ++i) {
            D_CBasePin *pin = PinAt(i);
            if (pin != nullptr && pin->IsConnected()) {
                const HRESULT pinResult = pin->OnDeactivate();
                if (Failed(pinResult) && Succeeded(result)) {
                    result = pinResult;
                }
            }
        }
    }
    state = State_Stopped;
    return result;
}

// Pins are activated only on the way out of Stopped. The first failing pin returns at once and
// leaves the state Stopped. Pausing from Running calls no pin at all.
HRESULT D_CBaseFilter::Pause() {
    ScopedCritSecLock guard(lock);
    if (state == State_Stopped) {
        const int32_t count = PinCount();
        for (int32_t i = 0; i < count; ++i) {
            D_CBasePin *pin = PinAt(i);
            if (pin != nullptr && pin->IsConnected()) {
                const HRESULT result = pin->OnActivate();
                if (Failed(result)) {
                    return result;
                }
            }
        }
    }
    state = State_Paused;
    return S_OK;
}

// The start time is stored before anything else, so it is set even if the nested Pause fails.
// OnRun is sent only when the filter was not already running.
HRESULT D_CBaseFilter::Run(ReferenceTime start) {
    ScopedCritSecLock guard(lock);
    startTime = start;
    if (state == State_Stopped) {
        const HRESULT result = Pause();
        if (Failed(result)) {
            return result;
        }
    }
    if (state != State_Running) {
        const int32_t count = PinCount();
        for (int32_t i = 0; i < count; ++i) {
            D_CBasePin *pin = PinAt(i);
            if (pin != nullptr && pin->IsConnected()) {
                const HRESULT result = pin->OnRun(start);
                if (Failed(result)) {
                    return result;
                }
            }
        }
    }
    state = State_Running;
    return S_OK;
}

// The timeout is ignored. The atomic state is read without the filter lock.
HRESULT D_CBaseFilter::GetState(uint32_t, FilterState *out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = state;
    return S_OK;
}

// The new clock is referenced before the old one is released, so passing the current clock again
// never drops its count to zero in between.
HRESULT D_CBaseFilter::SetSyncSource(D_IReferenceClock *newClock) {
    ScopedCritSecLock guard(lock);
    if (newClock != nullptr) {
        newClock->AddRef();
    }
    if (clock != nullptr) {
        clock->Release();
    }
    clock = newClock;
    return S_OK;
}

// The caller receives its own reference, or null when no clock is set.
HRESULT D_CBaseFilter::GetSyncSource(D_IReferenceClock **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    if (clock != nullptr) {
        clock->AddRef();
    }
    *out = clock;
    return S_OK;
}

HRESULT D_CBaseFilter::EnumPins(D_IEnumPins **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = D_CEnumPins::Create(this, nullptr);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// A null pin met before the match gives E_OUTOFMEMORY. A null id matches only a pin whose name is
// null. On success the caller owns one reference to the pin.
HRESULT D_CBaseFilter::FindPin(const char16_t *id, D_IPin **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    const int32_t count = PinCount();
    for (int32_t i = 0; i < count; ++i) {
        D_CBasePin *pin = PinAt(i);
        if (pin == nullptr) {
            // A pin the filter could not make.
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
        if (WideEqual(pin->Name(), id)) {
            *out = pin->AsPin();
            (*out)->AddRef();
            return S_OK;
        }
    }
    *out = nullptr;
    return VFW_E_NOT_FOUND;
}

// The name is cut to kMaxFilterName - 1 characters. The graph is referenced for the caller,
// although the filter itself holds none.
HRESULT D_CBaseFilter::QueryFilterInfo(FilterInfo *info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    CopyWideLimited(info->name, name.get(), kMaxFilterName);
    info->graph = graph;
    if (graph != nullptr) {
        graph->AddRef();
    }
    return S_OK;
}

// The event sink is queried and then released at once, so both pointers are held without
// references. A null graph or name clears the matching field. A name is copied together with its
// terminator.
HRESULT D_CBaseFilter::JoinFilterGraph(D_IFilterGraph *newGraph, const char16_t *newName) {
    ScopedCritSecLock guard(lock);
    graph = newGraph;
    if (graph != nullptr) {
        void *sink = nullptr;
        eventSink = nullptr;
        if (Succeeded(graph->QueryInterface(IID_IMediaEventSink, &sink)) && sink != nullptr) {
            eventSink = static_cast<D_IMediaEventSink *>(sink);
            // Held without a reference: the graph outlives its filters' membership.
            eventSink->Release();
        }
    } else {
        eventSink = nullptr;
    }
    name.reset();
    if (newName != nullptr) {
        const size_t length = WideLength(newName);
        name.reset(new char16_t[length + 1]);
        std::copy(newName, newName + length + 1, name.get());
    }
    return S_OK;
}

HRESULT D_CBaseFilter::QueryVendorInfo(char16_t **) {
    return E_NOTIMPL;
}

// S_FALSE means the filter has no registration info. HRESULT_FILE_NOT_FOUND from the mapper counts
// as success.
HRESULT D_CBaseFilter::RunSetup(bool registerFilter) {
    const RegisterFilter *setup = RegistrationInfo();
    if (setup == nullptr) {
        return S_FALSE;
    }
    void *mapper = nullptr;
    HRESULT result = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper, &mapper);
    if (Succeeded(result)) {
        auto *filterMapper = static_cast<D_IFilterMapper *>(mapper);
        result = RegisterFilterWithMapper(setup, filterMapper, registerFilter);
        filterMapper->Release();
    }
    return result == HRESULT_FILE_NOT_FOUND ? S_OK : result;
}

// Every result except S_FALSE, failures included, is reported as S_OK.
HRESULT D_CBaseFilter::Register() {
    const HRESULT result = RunSetup(true);
    return result == S_FALSE ? S_FALSE : S_OK;
}

HRESULT D_CBaseFilter::Unregister() {
    return RunSetup(false);
}

HRESULT D_CBaseFilter::PostGraphEvent(int32_t eventCode, intptr_t param1, intptr_t param2) {
    if (eventSink == nullptr) {
        return E_NOTIMPL;
    }
    // For EC_COMPLETE, the caller's second parameter is replaced by this filter.
    if (eventCode == EC_COMPLETE) {
        param2 = reinterpret_cast<intptr_t>(static_cast<D_IBaseFilter *>(this));
    }
    return eventSink->Notify(eventCode, param1, param2);
}

// IFilterGraph2 is preferred because its ReconnectEx can carry the media type. The plain Reconnect
// fallback drops the type.
HRESULT D_CBaseFilter::RequestReconnect(D_IPin *pin, const MediaTypeRecord *type) {
    if (graph == nullptr) {
        return E_NOINTERFACE;
    }
    void *graph2 = nullptr;
    if (Succeeded(graph->QueryInterface(IID_IFilterGraph2, &graph2)) && graph2 != nullptr) {
        auto *second = static_cast<D_IFilterGraph2 *>(graph2);
        const HRESULT result = second->ReconnectEx(pin, type);
        second->Release();
        return result;
    }
    return graph->Reconnect(pin);
}

// ---- D_CEnumPins ----

D_CEnumPins::D_CEnumPins(D_CBaseFilter *filter) : filter(filter) {
    // The filter reference lasts as long as the enumerator and is released in the destructor.
    filter->AsBaseFilter()->AddRef();
}

D_CEnumPins::~D_CEnumPins() {
    filter->AsBaseFilter()->Release();
}

// A clone copies the position, count, version and handed-out cache, and if the cache copy fails it
// is deleted and null is returned. A fresh enumerator snapshots the filter's current version and
// pin count.
D_CEnumPins *D_CEnumPins::Create(D_CBaseFilter *filter, const D_CEnumPins *source) {
    auto *enumerator = new (std::nothrow) D_CEnumPins(filter);
    if (enumerator == nullptr) {
        return nullptr;
    }
    if (source != nullptr) {
        enumerator->position = source->position;
        enumerator->pinCount = source->pinCount;
        enumerator->version = source->version;
        if (!enumerator->pinCache.AddTailList(source->pinCache)) {
            delete enumerator;
            return nullptr;
        }
    } else {
        enumerator->version = filter->PinListVersion();
        enumerator->pinCount = filter->PinCount();
    }
    return enumerator;
}

HRESULT D_CEnumPins::QueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IEnumPins || iid == IID_IUnknown) {
        return HandOutInterface(this, out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t D_CEnumPins::AddRef() {
    return static_cast<uint32_t>(referenceCount.fetch_add(1) + 1);
}

// The enumerator deletes itself when the last reference goes.
uint32_t D_CEnumPins::Release() {
    const int32_t count = referenceCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return static_cast<uint32_t>(count);
}

// A null fetched pointer is allowed only for a count of at most 1. When the pin list changed, the
// enumerator resyncs and restarts at index 0 but keeps its cache, so pins already handed out are
// skipped. With pinCount 3, position 1 and count 5, wanted is 2 and the result is S_FALSE because
// 2 does not equal 5.
HRESULT D_CEnumPins::Next(uint32_t count, D_IPin **pins, uint32_t *fetched) {
    if (pins == nullptr) {
        return E_POINTER;
    }
    if (fetched != nullptr) {
        *fetched = 0;
    } else if (count > 1) {
        return E_INVALIDARG;
    }
    if (OutOfSync()) {
        version = filter->PinListVersion();
        pinCount = filter->PinCount();
        position = 0;
    }
    int64_t wanted = std::min<int64_t>(count, static_cast<int64_t>(pinCount) - position);
    if (wanted <= 0) {
        return S_FALSE;
    }
    uint32_t got = 0;
    // The position advances past every pin inspected, cached ones included, and those cached pins
    // do not count toward wanted.
    while (position != pinCount) {
        D_CBasePin *pin = filter->PinAt(position);
        ++position;
        if (pin == nullptr) {
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        if (pinCache.Find(pin) == nullptr) {
            pins[got] = pin->AsPin();
            pins[got]->AddRef();
            pinCache.AddTail(pin);
            ++got;
            if (--wanted == 0) {
                break;
            }
        }
    }
    if (fetched != nullptr) {
        *fetched = got;
    }
    return got == count ? S_OK : S_FALSE;
}

// Skip ignores the cache. Skipping past the end leaves the position unchanged: with pinCount 3 and
// position 2, Skip(2) returns S_FALSE.
HRESULT D_CEnumPins::Skip(uint32_t count) {
    if (OutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    if (count > static_cast<uint32_t>(pinCount - position)) {
        return S_FALSE;
    }
    position += static_cast<int32_t>(count);
    return S_OK;
}

// Clearing the cache lets every pin be handed out again.
HRESULT D_CEnumPins::Reset() {
    version = filter->PinListVersion();
    pinCount = filter->PinCount();
    position = 0;
    pinCache.RemoveAll();
    return S_OK;
}

HRESULT D_CEnumPins::Clone(D_IEnumPins **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (OutOfSync()) {
        *out = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *out = Create(filter, this);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// ---- D_CEnumMediaTypes ----

D_CEnumMediaTypes::D_CEnumMediaTypes(D_CBasePin *pin) : pin(pin) {
    pin->AsPin()->AddRef();
}

D_CEnumMediaTypes::~D_CEnumMediaTypes() {
    pin->AsPin()->Release();
}

D_CEnumMediaTypes *D_CEnumMediaTypes::Create(D_CBasePin *pin, const D_CEnumMediaTypes *source) {
    auto *enumerator = new (std::nothrow) D_CEnumMediaTypes(pin);
    if (enumerator == nullptr) {
        return nullptr;
    }
    if (source != nullptr) {
        enumerator->position = source->position;
        enumerator->version = source->version;
    } else {
        enumerator->version = pin->MediaTypeListVersion();
    }
    return enumerator;
}

bool D_CEnumMediaTypes::OutOfSync() const {
    return pin->MediaTypeListVersion() != version;
}

HRESULT D_CEnumMediaTypes::QueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IEnumMediaTypes || iid == IID_IUnknown) {
        return HandOutInterface(this, out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t D_CEnumMediaTypes::AddRef() {
    return static_cast<uint32_t>(referenceCount.fetch_add(1) + 1);
}

uint32_t D_CEnumMediaTypes::Release() {
    const int32_t count = referenceCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return static_cast<uint32_t>(count);
}

// Unlike pin enumeration, a version change is reported rather than resynced. Proposals stop at the
// first result other than S_OK, and the position still advances past that index.
HRESULT D_CEnumMediaTypes::Next(uint32_t count, MediaTypeRecord **types, uint32_t *fetched) {
    if (types == nullptr) {
        return E_POINTER;
    }
    if (OutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    if (fetched != nullptr) {
        *fetched = 0;
    } else if (count > 1) {
        return E_INVALIDARG;
    }
    uint32_t got = 0;
    uint32_t wanted = count;
    while (wanted > 0) {
        MediaTypeRecord proposed;
        InitMediaType(&proposed);
        const HRESULT result = pin->ProposeMediaType(position, &proposed);
        ++position;
        if (result != S_OK) {
            DestroyMediaType(&proposed);
            break;
        }
        // Each returned record is allocated with TaskMemAlloc.
        auto *record = static_cast<MediaTypeRecord *>(TaskMemAlloc(sizeof(MediaTypeRecord)));
        if (record == nullptr) {
            DestroyMediaType(&proposed);
            break;
        }
        // The record takes over the format block and object.
        *record = proposed;
        // The shallow copy gave the record the format block and object. Clearing them here keeps
        // DestroyMediaType from freeing what the record now owns.
        proposed.formatBlock = nullptr;
        proposed.formatSize = 0;
        proposed.formatObject = nullptr;
        DestroyMediaType(&proposed);
        types[got++] = record;
        --wanted;
    }
    if (fetched != nullptr) {
        *fetched = got;
    }
    return wanted == 0 ? S_OK : S_FALSE;
}

// The position moves first, then the last skipped index is probed. From position 0, Skip(3) probes
// index 2; if the pin proposes only two types, the result is S_FALSE while the position stays at
// 3.
HRESULT D_CEnumMediaTypes::Skip(uint32_t count) {
    if (count == 0) {
        return S_OK;
    }
    if (OutOfSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    position += static_cast<int32_t>(count);
    MediaTypeRecord scratch;
    InitMediaType(&scratch);
    const HRESULT result = pin->ProposeMediaType(position - 1, &scratch);
    DestroyMediaType(&scratch);
    return result == S_OK ? S_OK : S_FALSE;
}

// Reset is the only way to clear an out-of-sync state, because it adopts the pin's current
// version.
HRESULT D_CEnumMediaTypes::Reset() {
    position = 0;
    version = pin->MediaTypeListVersion();
    return S_OK;
}

HRESULT D_CEnumMediaTypes::Clone(D_IEnumMediaTypes **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (OutOfSync()) {
        *out = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *out = Create(pin, this);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}
