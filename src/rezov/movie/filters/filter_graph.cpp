// The framework's filter graph: filters with their names, one reference
// clock handed to every filter, run/pause/stop of all filters, positions and
// rate through the renderer that seeks, the event sink the filters notify,
// and the audio volume.
#include "rezov/movie/filters/filter_graph.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "rezov/movie/filters/reference_clock.h"

// Definitions of the identifiers that the header declares extern.
const GUID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID TIME_FORMAT_FRAME = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

namespace {

// Results for RenderFile when no builder is installed and for AddFilter when a name is already
// taken.
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265);
constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004020B);

// Both are null until their setters run. RenderFile then refuses every file, and
// CreateFilterGraphObject builds a FilterGraph.
FileRenderer fileRenderer = nullptr;
FilterGraphFactory graphFactory = nullptr;

// One object behind five interfaces with a single reference count. Each QueryInterface answer
// points into this same object.
class FilterGraph final : public D_IFilterGraph2,
                          public D_IMediaControl,
                          public D_IMediaSeeking,
                          public D_IBasicAudio,
                          public D_IMediaEventSink {
public:
    // Stops every filter, then undoes each AddFilter: first the clock, then the graph link, then
    // the reference the graph held.
    ~FilterGraph() {
        Stop();
        for (Entry &entry : filters) {
            entry.filter->SetSyncSource(nullptr);
            entry.filter->JoinFilterGraph(nullptr, nullptr);
            entry.filter->Release();
        }
    }

    HRESULT QueryInterface(const GUID &iid, void **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // IUnknown and IGraphBuilder are answered with the D_IFilterGraph2 base. Every success
        // adds a reference that the caller must release.
        if (iid == IID_IUnknown || iid == IID_IGraphBuilder || iid == IID_IFilterGraph2) {
            *out = static_cast<D_IFilterGraph2 *>(this);
        } else if (iid == IID_IMediaControl) {
            *out = static_cast<D_IMediaControl *>(this);
        } else if (iid == IID_IMediaSeeking) {
            *out = static_cast<D_IMediaSeeking *>(this);
        } else if (iid == IID_IBasicAudio) {
            *out = static_cast<D_IBasicAudio *>(this);
        } else if (iid == IID_IMediaEventSink) {
            *out = static_cast<D_IMediaEventSink *>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // Starts at 1 for the creator; it is atomic so filters on other threads can hold references.
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        // The decremented count is kept in a local because after the delete no member can be read.
        const uint32_t left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // ---- graph ----
    HRESULT AddFilter(D_IBaseFilter *filter, const char16_t *name) override {
        if (filter == nullptr) {
            return E_POINTER;
        }
        // A null name is stored as an empty one. Empty names skip the duplicate test, so any
        // number of unnamed filters may be added.
        const std::u16string filterName = name != nullptr ? name : u"";
        for (const Entry &entry : filters) {
            if (entry.filter == filter) {
                // Adding the same filter twice is refused even when the name differs.
                return E_FAIL;
            }
            if (!filterName.empty() && entry.name == filterName) {
                return VFW_E_DUPLICATE_NAME;
            }
        }
        // The filter joins first. If that fails, the graph takes no reference and does not list
        // the filter.
        const HRESULT joined = filter->JoinFilterGraph(this, filterName.c_str());
        if (Failed(joined)) {
            return joined;
        }
        filter->AddRef();
        // Every filter runs on the graph's own clock, whose lifetime is the graph's.
        filter->SetSyncSource(&clock);
        filters.push_back(Entry{filter, filterName});
        return S_OK;
    }
    HRESULT RemoveFilter(D_IBaseFilter *filter) override {
        for (auto it = filters.begin(); it != filters.end(); ++it) {
            if (it->filter == filter) {
                // Undoes AddFilter in reverse order. The reference is dropped last because that
                // release may destroy the filter.
                filter->SetSyncSource(nullptr);
                filter->JoinFilterGraph(nullptr, nullptr);
                filters.erase(it);
                filter->Release();
                return S_OK;
            }
        }
        return E_FAIL;
    }
    HRESULT EnumFilters(D_IEnumFilters **) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(const char16_t *name, D_IBaseFilter **filter) override {
        if (name == nullptr || filter == nullptr) {
            return E_POINTER;
        }
        for (const Entry &entry : filters) {
            // The first match by insertion order wins. An empty name finds the first unnamed
            // filter. The reference added here belongs to the caller.
            if (entry.name == name) {
                entry.filter->AddRef();
                *filter = entry.filter;
                return S_OK;
            }
        }
        *filter = nullptr;
        return E_FAIL;
    }
    HRESULT ConnectDirect(D_IPin *out, D_IPin *in, const MediaTypeRecord *type) override {
        if (out == nullptr || in == nullptr) {
            return E_POINTER;
        }
        // The output pin makes the connection itself. Connect passes a null type, which leaves the
        // media type open to the pins.
        return out->Connect(in, type);
    }
    HRESULT Reconnect(D_IPin *) override { return E_NOTIMPL; }
    HRESULT Disconnect(D_IPin *pin) override { return pin != nullptr ? pin->Disconnect() : E_POINTER; }
    HRESULT SetDefaultSyncSource() override {
        for (const Entry &entry : filters) {
            // Hands the clock to every filter again, for example after a filter has cleared its
            // own.
            entry.filter->SetSyncSource(&clock);
        }
        return S_OK;
    }

    // ---- graph builder ----
    HRESULT Connect(D_IPin *out, D_IPin *in) override { return ConnectDirect(out, in, nullptr); }
    HRESULT Render(D_IPin *) override { return E_NOTIMPL; }
    HRESULT RenderFile(const char16_t *file, const char16_t *) override {
        if (file == nullptr) {
            return E_POINTER;
        }
        // The second argument is ignored. The installed builder adds and connects the filters that
        // play the file.
        return fileRenderer != nullptr ? fileRenderer(this, file) : VFW_E_UNSUPPORTED_STREAM;
    }
    HRESULT AddSourceFilter(const char16_t *, const char16_t *, D_IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT SetLogFile(uintptr_t) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }
    HRESULT AddSourceFilterForMoniker(void *, void *, const char16_t *, D_IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT ReconnectEx(D_IPin *, const MediaTypeRecord *) override { return E_NOTIMPL; }
    HRESULT RenderEx(D_IPin *, uint32_t, uint32_t *) override { return E_NOTIMPL; }

    // ---- dispatch (not used) ----
    HRESULT GetTypeInfoCount(uint32_t *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, uint32_t, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const GUID &, char16_t **, uint32_t, uint32_t, int32_t *) override { return E_NOTIMPL; }
    HRESULT Invoke(int32_t, const GUID &, uint32_t, uint16_t, void *, void *, void *, uint32_t *) override {
        return E_NOTIMPL;
    }

    // ---- media control ----
    HRESULT Run() override {
        // From Stopped, the filters pass through Pause first. A failure there ends Run before any
        // filter runs.
        if (state == State_Stopped) {
            const HRESULT paused = Pause();
            if (Failed(paused)) {
                return paused;
            }
        }
        ReferenceTime now = 0;
        clock.GetTime(&now);
        // Stream time 0 is now, plus the time the graph already ran.
        const ReferenceTime start = now - streamTimeRun;
        HRESULT result = S_OK;
        for (const Entry &entry : filters) {
            const HRESULT r = entry.filter->Run(start);
            // Every filter is called even after a failure. The result is the last failure seen, or
            // S_OK.
            result = Failed(r) ? r : result;
        }
        // Example: if the clock reads 5,000,000 and the graph had already run 2,000,000, start is
        // 3,000,000. The filters then carry on from stream time 2,000,000.
        runStart = start;
        state = State_Running;
        complete = false;
        return result;
    }
    HRESULT Pause() override {
        // Only a pause from Running records the run time. Pausing again keeps the recorded value,
        // and after Stop it is 0.
        if (state == State_Running) {
            ReferenceTime now = 0;
            clock.GetTime(&now);
            streamTimeRun = now - runStart;
        }
        HRESULT result = S_OK;
        for (const Entry &entry : filters) {
            const HRESULT r = entry.filter->Pause();
            result = Failed(r) ? r : result;
        }
        state = State_Paused;
        return result;
    }
    HRESULT Stop() override {
        HRESULT result = S_OK;
        for (const Entry &entry : filters) {
            const HRESULT r = entry.filter->Stop();
            result = Failed(r) ? r : result;
        }
        state = State_Stopped;
        // The next Run starts from stream time 0.
        streamTimeRun = 0;
        return result;
    }
    HRESULT GetState(int32_t timeoutMs, FilterState *filterState) override {
        if (filterState == nullptr) {
            return E_POINTER;
        }
        HRESULT result = S_OK;
        for (const Entry &entry : filters) {
            FilterState ignored = State_Stopped;
            // A negative timeout is sent as 0. The filters' own states are discarded: the graph
            // reports its recorded state, and any result other than S_OK from a filter replaces
            // its own.
            const HRESULT r = entry.filter->GetState(static_cast<uint32_t>(timeoutMs < 0 ? 0 : timeoutMs), &ignored);
            result = r != S_OK ? r : result;
        }
        *filterState = state;
        return result;
    }

    // ---- seeking: through the first filter that seeks ----
    template <typename Call> HRESULT Seek(Call call) {
        // Filters are tried in the order they were added. The first seeking filter whose answer is
        // not E_NOTIMPL decides the result. Each reference from QueryInterface is released right
        // after its call.
        for (const Entry &entry : filters) {
            D_IMediaSeeking *seeking = nullptr;
            if (Succeeded(entry.filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking))) &&
                seeking != nullptr) {
                const HRESULT result = call(seeking);
                seeking->Release();
                if (result != E_NOTIMPL) {
                    return result;
                }
            }
        }
        return E_NOTIMPL;
    }
    HRESULT GetCapabilities(uint32_t *c) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetCapabilities(c); });
    }
    HRESULT CheckCapabilities(uint32_t *c) override {
        return Seek([&](D_IMediaSeeking *s) { return s->CheckCapabilities(c); });
    }
    HRESULT IsFormatSupported(const GUID *f) override {
        return Seek([&](D_IMediaSeeking *s) { return s->IsFormatSupported(f); });
    }
    HRESULT QueryPreferredFormat(GUID *f) override {
        return Seek([&](D_IMediaSeeking *s) { return s->QueryPreferredFormat(f); });
    }
    HRESULT GetTimeFormat(GUID *f) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetTimeFormat(f); });
    }
    HRESULT IsUsingTimeFormat(const GUID *f) override {
        return Seek([&](D_IMediaSeeking *s) { return s->IsUsingTimeFormat(f); });
    }
    HRESULT SetTimeFormat(const GUID *f) override {
        return Seek([&](D_IMediaSeeking *s) { return s->SetTimeFormat(f); });
    }
    HRESULT GetDuration(int64_t *d) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetDuration(d); });
    }
    HRESULT GetStopPosition(int64_t *p) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetStopPosition(p); });
    }
    HRESULT GetCurrentPosition(int64_t *p) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetCurrentPosition(p); });
    }
    HRESULT ConvertTimeFormat(int64_t *target, const GUID *targetFormat, int64_t source,
                              const GUID *sourceFormat) override {
        return Seek(
            [&](D_IMediaSeeking *s) { return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat); });
    }
    HRESULT SetPositions(int64_t *current, uint32_t currentFlags, int64_t *stop, uint32_t stopFlags) override {
        return Seek([&](D_IMediaSeeking *s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
    }
    HRESULT GetPositions(int64_t *current, int64_t *stop) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetPositions(current, stop); });
    }
    HRESULT GetAvailable(int64_t *earliest, int64_t *latest) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetAvailable(earliest, latest); });
    }
    HRESULT SetRate(double rate) override {
        return Seek([&](D_IMediaSeeking *s) { return s->SetRate(rate); });
    }
    HRESULT GetRate(double *rate) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetRate(rate); });
    }
    HRESULT GetPreroll(int64_t *p) override {
        return Seek([&](D_IMediaSeeking *s) { return s->GetPreroll(p); });
    }

    // ---- audio ----
    HRESULT put_Volume(int32_t value) override {
        // Volume is accepted from -10000 to 0 and balance from -10000 to 10000. Both are only
        // stored in the graph.
        if (value < -10000 || value > 0) {
            return E_INVALIDARG;
        }
        volume = value;
        return S_OK;
    }
    HRESULT get_Volume(int32_t *value) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = volume;
        return S_OK;
    }
    HRESULT put_Balance(int32_t value) override {
        if (value < -10000 || value > 10000) {
            return E_INVALIDARG;
        }
        balance = value;
        return S_OK;
    }
    HRESULT get_Balance(int32_t *value) override {
        if (value == nullptr) {
            return E_POINTER;
        }
        *value = balance;
        return S_OK;
    }

    // ---- events from the filters ----
    HRESULT Notify(int32_t eventCode, intptr_t, intptr_t) override {
        // Only completion and error-abort set complete, and Run clears it. Other event codes are
        // accepted and dropped.
        if (eventCode == EC_COMPLETE || eventCode == EC_ERRORABORT) {
            complete = true;
        }
        return S_OK;
    }

private:
    // A filter the graph holds a reference to, with its name (empty when none was given).
    struct Entry {
        D_IBaseFilter *filter;
        std::u16string name;
    };
    std::atomic<uint32_t> references{1};
    // The filters keep pointers to this clock, so the destructor and RemoveFilter detach them from
    // it before they can outlive it.
    D_CSystemReferenceClock clock;
    std::vector<Entry> filters;
    FilterState state = State_Stopped;
    // runStart is the clock time of stream time 0 during the current run. streamTimeRun is the
    // stream time already run when paused.
    ReferenceTime runStart = 0, streamTimeRun = 0;
    int32_t volume = 0, balance = 0;
    std::atomic<bool> complete{false};
};

} // namespace

void SetFilterGraphFileRenderer(FileRenderer renderer) {
    fileRenderer = renderer;
}

HRESULT CreateFilterGraph(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // The new graph holds one reference. A successful QueryInterface adds the caller's, and the
    // Release below drops the creator's. For an unknown iid the graph is therefore freed and
    // E_NOINTERFACE is returned.
    auto *graph = new FilterGraph();
    const HRESULT result = graph->QueryInterface(iid, out);
    static_cast<D_IFilterGraph2 *>(graph)->Release();
    return result;
}

void SetFilterGraphFactory(FilterGraphFactory factory) {
    graphFactory = factory;
}

HRESULT CreateFilterGraphObject(const GUID &iid, void **out) {
    // Used in place of CreateFilterGraph so that an installed factory can replace the graph
    // everywhere.
    return graphFactory != nullptr ? graphFactory(iid, out) : CreateFilterGraph(iid, out);
}
