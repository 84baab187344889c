// The base of every filter: the stopped / paused / running state and its
// effect on the pins, the reference clock and stream time, pin lookup and
// enumeration, joining a graph and events to it; and the pin and media type
// enumerators.
#pragma once

#include <atomic>
#include <memory>

#include "rezov/media/filter_base.h"

class D_CBasePin;

class D_CBaseFilter : public D_CUnknown, public D_IBaseFilter, public D_IAMovieSetup {
public:
    // The lock is the derived filter's; it guards the state, clock, graph,
    // name and pin list.
    D_CBaseFilter(D_IUnknown *outer, D_CCritSec *lock, const GUID &classId);
    ~D_CBaseFilter() override;

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;

    // Hooks.
    // The clock's time less the start time; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT CurrentStreamTime(ReferenceTime *time);
    virtual int32_t PinListVersion() { return pinListVersion; }
    virtual int32_t PinCount() = 0;
    // A pin for every index below PinCount.
    virtual D_CBasePin *PinAt(int32_t index) = 0;
    virtual const RegisterFilter *RegistrationInfo() { return nullptr; }

    // IPersist, IMediaFilter
    HRESULT GetClassID(GUID *classId) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(ReferenceTime start) override;
    HRESULT GetState(uint32_t timeoutMs, FilterState *state) override;
    HRESULT SetSyncSource(D_IReferenceClock *clock) override;
    HRESULT GetSyncSource(D_IReferenceClock **clock) override;

    // IBaseFilter
    HRESULT EnumPins(D_IEnumPins **enumerator) override;
    HRESULT FindPin(const char16_t *id, D_IPin **pin) override;
    HRESULT QueryFilterInfo(FilterInfo *info) override;
    HRESULT JoinFilterGraph(D_IFilterGraph *graph, const char16_t *name) override;
    HRESULT QueryVendorInfo(char16_t **vendorInfo) override;

    // IAMovieSetup
    HRESULT Register() override;
    HRESULT Unregister() override;

    // Sends an event to the graph's event sink; EC_COMPLETE carries this
    // filter as its second parameter. E_NOTIMPL outside a graph.
    HRESULT PostGraphEvent(int32_t eventCode, intptr_t param1, intptr_t param2);
    // Asks the graph to reconnect the pin, with a type when it can.
    HRESULT RequestReconnect(D_IPin *pin, const MediaTypeRecord *type);

    bool IsStopped() const { return state == State_Stopped; }
    bool IsActive() const { return state != State_Stopped; }
    FilterState CurrentState() const { return state; }
    D_CCritSec *FilterLock() const { return lock; }
    D_IFilterGraph *Graph() const { return graph; }
    D_IBaseFilter *AsBaseFilter() { return this; }

protected:
    // Makes the filter's pin enumerators refresh or report out of sync.
    void IncrementPinListVersion() { ++pinListVersion; }

    // Changed under the filter lock; read without it by GetState and by the
    // streaming threads' receive checks.
    std::atomic<FilterState> state{State_Stopped};
    D_IReferenceClock *clock = nullptr; // one reference held
    ReferenceTime startTime = 0;
    GUID classId;
    D_CCritSec *lock;
    std::unique_ptr<char16_t[]> name;
    D_IFilterGraph *graph = nullptr;        // no reference held
    D_IMediaEventSink *eventSink = nullptr; // no reference held
    int32_t pinListVersion = 1;

private:
    HRESULT RunSetup(bool registerFilter);
};

// Enumerates a filter's pins; pins already handed out are not handed out
// again after the pin list changes.
class D_CEnumPins final : public D_IEnumPins {
public:
    static D_CEnumPins *Create(D_CBaseFilter *filter, const D_CEnumPins *source);

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT Next(uint32_t count, D_IPin **pins, uint32_t *fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(D_IEnumPins **enumerator) override;

private:
    explicit D_CEnumPins(D_CBaseFilter *filter);
    ~D_CEnumPins();
    bool OutOfSync() const { return filter->PinListVersion() != version; }

    int32_t position = 0;
    int32_t pinCount = 0;
    D_CBaseFilter *filter;
    int32_t version = 0;
    std::atomic<int32_t> referenceCount{1};
    ObjectList pinCache;
};

// Enumerates a pin's preferred media types.
class D_CEnumMediaTypes final : public D_IEnumMediaTypes {
public:
    static D_CEnumMediaTypes *Create(D_CBasePin *pin, const D_CEnumMediaTypes *source);

    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT Next(uint32_t count, MediaTypeRecord **types, uint32_t *fetched) override;
    HRESULT Skip(uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(D_IEnumMediaTypes **enumerator) override;

private:
    explicit D_CEnumMediaTypes(D_CBasePin *pin);
    ~D_CEnumMediaTypes();
    bool OutOfSync() const;

    int32_t position = 0;
    D_CBasePin *pin;
    int32_t version = 0;
    std::atomic<int32_t> referenceCount{1};
};
