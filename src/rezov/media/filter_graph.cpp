// The framework's filter graph: filters with their names, one reference
// clock handed to every filter, run/pause/stop of all filters, positions and
// rate through the renderer that seeks, the event sink the filters notify,
// and the audio volume.
#include "rezov/media/filter_graph.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "rezov/media/base_filter.h"
#include "rezov/media/media_type.h"
#include "rezov/media/mem_reader.h"
#include "rezov/media/reference_clock.h"

// GraphMediaFilter::GetClassID reports this id for the graph.
const GUID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// QueryInterface answers this id, IID_IUnknown and IID_IFilterGraph2 with the same D_IFilterGraph2
// pointer. That keeps one identity for the graph.
const GUID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// SetPositions compares the seeking filter's time format with this. When they match, it converts
// the frame position into a media time before resetting stream time.
const GUID TIME_FORMAT_FRAME = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
const GUID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace {

// Something the graph made (a file source, a filter a maker made) that lives
// as long as the graph: destroyed after the graph stopped, every pin was
// disconnected and every filter left it.
class GraphResource {
public:
    // The destructor is virtual so the graph can delete every entry of its resources list through
    // this base, whichever kind was stored.
    virtual ~GraphResource() = default;
};

// RenderFile returns this whenever adding or rendering the file source fails, in place of the
// underlying code.
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265);
// AddFilter returns this when a non-empty name is already used by a filter in the graph.
constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004020B);

// RenderPin returns this when no filter in the graph and no maker's filter could take the pin, or
// when the depth limit is reached.
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218);
// How deep Render may insert filters below one pin.
constexpr int kMaxRenderDepth = 8;

// This is process-wide and set through SetFilterGraphFileRenderer. When it is non-null, RenderFile
// hands the whole file to it and builds nothing itself.
FileRenderer fileRenderer = nullptr;

// The name is the base of the graph name given to each filter this maker makes, and UniqueName
// adds a number when it is taken.
struct MakerEntry {
    std::u16string name;
    GraphFilterMaker maker;
};
// A function-local static is built on its first call, so the list exists whichever static
// initializer registers a maker first.
std::vector<MakerEntry> &Makers() {
    static std::vector<MakerEntry> makers;
    return makers;
}
// This guards Makers. RenderPin copies the list under it and calls the makers after releasing it.
std::mutex makersLock;

// A file source the graph made: the reader with its stream.
class FileSource final : public GraphResource {
public:
    // The reader reads from the stream, so the reader is deleted first and the stream outlives it.
    ~FileSource() override {
        delete reader;
        delete stream;
    }
    D_CFileStream *stream = nullptr;
    D_CMemReader *reader = nullptr;
};

// A filter the graph made while rendering.
class MadeFilter final : public GraphResource {
public:
    // This owns the filter outright. It is deleted only in the graph's destructor, after the graph
    // dropped its reference through the filter's entry.
    explicit MadeFilter(D_CBaseFilter *filter) : filter(filter) {}
    ~MadeFilter() override { delete filter; }
    D_CBaseFilter *filter;
};
// This is process-wide. When it is non-null, CreateFilterGraphObject hands every request to it in
// place of CreateFilterGraph.
FilterGraphFactory graphFactory = nullptr;

// A snapshot of the graph's filters, each with a reference held.
class FilterEnumerator final : public D_IEnumFilters {
public:
    // Each filter gets a reference here and loses it in the destructor. A filter the graph removes
    // later stays valid for this snapshot. at is the start position, which Clone uses.
    explicit FilterEnumerator(std::vector<D_IBaseFilter *> list, size_t at = 0) : list(std::move(list)), at(at) {
        for (D_IBaseFilter *filter : this->list) {
            filter->AddRef();
        }
    }
    HRESULT QueryInterface(const GUID &iid, void **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Only IID_IUnknown is answered, so callers get this interface from EnumFilters rather
        // than by asking for it.
        if (!(iid == IID_IUnknown)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<D_IUnknown *>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
        const uint32_t left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    // For example, with 3 entries and at 1, Next(3) writes out[0] and out[1], sets fetched to 2
    // and returns S_FALSE.
    HRESULT Next(uint32_t count, D_IBaseFilter **out, uint32_t *fetched) override {
        if (out == nullptr || (count > 1 && fetched == nullptr)) {
            return E_POINTER;
        }
        uint32_t n = 0;
        while (n < count && at < list.size()) {
            out[n] = list[at++];
            // Each returned filter carries its own reference for the caller, on top of the one the
            // snapshot holds.
            out[n]->AddRef();
            ++n;
        }
        if (fetched != nullptr) {
            *fetched = n;
        }
        return n == count ? S_OK : S_FALSE;
    }
    // at never passes the list size, so left cannot underflow. For example, with 3 entries and at
    // 1, Skip(5) moves at to 3 and returns S_FALSE.
    HRESULT Skip(uint32_t count) override {
        const size_t left = list.size() - at;
        at += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at = 0;
        return S_OK;
    }
    HRESULT Clone(D_IEnumFilters **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = new FilterEnumerator(list, at);
        return S_OK;
    }

private:
    // The destructor is private, so only Release can end the enumerator, dropping the snapshot's
    // reference to each filter.
    ~FilterEnumerator() {
        for (D_IBaseFilter *filter : list) {
            filter->Release();
        }
    }
    // The count starts at 1 for the creator. EnumFilters hands that reference straight to its
    // caller without an extra AddRef.
    std::atomic<uint32_t> references{1};
    std::vector<D_IBaseFilter *> list;
    size_t at;
};

class FilterGraph;

// The graph's filter face: only the sync source is used, to run a graph
// without a clock (every sample is passed on as soon as it arrives).
class GraphMediaFilter final : public D_IMediaFilter {
public:
    explicit GraphMediaFilter(FilterGraph *graph) : graph(graph) {}
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetClassID(GUID *classId) override {
        if (classId == nullptr) {
            return E_POINTER;
        }
        *classId = CLSID_FilterGraph;
        return S_OK;
    }
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(ReferenceTime start) override;
    HRESULT GetState(uint32_t timeoutMs, FilterState *state) override;
    HRESULT SetSyncSource(D_IReferenceClock *clock) override;
    HRESULT GetSyncSource(D_IReferenceClock **clock) override;

private:
    // This pointer does not own the graph. The object is the graph's mediaFilter member and
    // forwards AddRef and Release to it, so both share one lifetime and one count.
    FilterGraph *graph;
};

// Every face shares the single references count. QueryInterface moves between faces, and a
// reference taken through any face keeps the whole graph alive.
class FilterGraph final : public D_IFilterGraph2,
                          public D_IMediaControl,
                          public D_IMediaSeeking,
                          public D_IBasicAudio,
                          public D_IMediaEvent,
                          public D_IMediaEventSink {
    // The friend grants access to clock, SyncSource and SetClock, which GraphMediaFilter's clock
    // methods use.
    friend class GraphMediaFilter;

public:
    ~FilterGraph() {
        // Stopping first means no filter is still streaming while its pins are disconnected below.
        Stop();
        // Filters made for the graph go with it: no pin of a filter that
        // outlives the graph may keep one of theirs as its peer.
        for (Entry &entry : filters) {
            // All connections are broken before any filter leaves. Otherwise a filter released
            // below could still be the peer of a pin on another filter.
            DisconnectPins(entry.filter);
        }
        for (Entry &entry : filters) {
            entry.filter->SetSyncSource(nullptr);
            entry.filter->JoinFilterGraph(nullptr, nullptr);
            entry.filter->Release();
        }
        filters.clear();
        // The resources are deleted newest first, and only after every filter left the graph. The
        // graph therefore no longer uses a made filter or file source when it is destroyed.
        for (auto it = resources.rbegin(); it != resources.rend(); ++it) {
            delete *it;
        }
    }

    HRESULT QueryInterface(const GUID &iid, void **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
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
        } else if (iid == IID_IMediaEvent) {
            *out = static_cast<D_IMediaEvent *>(this);
        } else if (iid == IID_IMediaFilter) {
            *out = static_cast<D_IMediaFilter *>(&mediaFilter);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // One AddRef serves every face, because every face counts on the same references.
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override {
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
        // A null name is stored as the empty string.
        const std::u16string filterName = name != nullptr ? name : u"";
        for (const Entry &entry : filters) {
            if (entry.filter == filter) {
                return E_FAIL;
            }
            if (!filterName.empty() && entry.name == filterName) {
                return VFW_E_DUPLICATE_NAME;
            }
        }
        const HRESULT joined = filter->JoinFilterGraph(this, filterName.c_str());
        if (Failed(joined)) {
            return joined;
        }
        filter->AddRef();
        // SyncSource gives null while the graph runs without a clock, so a filter added then also
        // runs without one.
        filter->SetSyncSource(SyncSource());
        filters.push_back(Entry{filter, filterName});
        return S_OK;
    }
    // The filter's pins stay connected. RenderPin and RenderFile disconnect them first where they
    // undo their work. The entry is erased before Release, so the list never points to a filter
    // that may be freed. A filter not in the graph gives E_FAIL.
    HRESULT RemoveFilter(D_IBaseFilter *filter) override {
        for (auto it = filters.begin(); it != filters.end(); ++it) {
            if (it->filter == filter) {
                filter->SetSyncSource(nullptr);
                filter->JoinFilterGraph(nullptr, nullptr);
                filters.erase(it);
                filter->Release();
                return S_OK;
            }
        }
        return E_FAIL;
    }
    HRESULT EnumFilters(D_IEnumFilters **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // The snapshot keeps the order in which filters were added.
        std::vector<D_IBaseFilter *> list;
        for (const Entry &entry : filters) {
            list.push_back(entry.filter);
        }
        *out = new FilterEnumerator(std::move(list));
        return S_OK;
    }
    // The first entry whose name matches exactly is returned, with a reference the caller
    // releases. A miss writes null and returns E_FAIL.
    HRESULT FindFilterByName(const char16_t *name, D_IBaseFilter **filter) override {
        if (name == nullptr || filter == nullptr) {
            return E_POINTER;
        }
        for (const Entry &entry : filters) {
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
        // The pins are not checked to belong to filters in this graph.
        return out->Connect(in, type);
    }
    HRESULT Reconnect(D_IPin *pin) override { return ReconnectEx(pin, nullptr); }
    HRESULT Disconnect(D_IPin *pin) override { return pin != nullptr ? pin->Disconnect() : E_POINTER; }
    // This always switches the graph's own clock back on for every filter.
    HRESULT SetDefaultSyncSource() override {
        SetClock(true);
        return S_OK;
    }
    // With the clock, or none at all.
    void SetClock(bool use) {
        useClock = use;
        for (const Entry &entry : filters) {
            entry.filter->SetSyncSource(SyncSource());
        }
    }
    // This is a pointer to the embedded clock member. It stays valid only while the graph exists.
    D_IReferenceClock *SyncSource() { return useClock ? &clock : nullptr; }

    // ---- graph builder ----
    HRESULT Connect(D_IPin *out, D_IPin *in) override { return ConnectDirect(out, in, nullptr); }
    HRESULT Render(D_IPin *out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Depth starts at 0, so at most kMaxRenderDepth levels of filters are tried below the pin.
        return RenderPin(out, 0);
    }
    // The play list argument is ignored. The built-in path opens the file, wraps it in a reader,
    // adds the reader and renders its output. Each failure undoes what was done before, and the
    // FileSource is kept only on success.
    HRESULT RenderFile(const char16_t *file, const char16_t *) override {
        if (file == nullptr) {
            return E_POINTER;
        }
        if (fileRenderer != nullptr) {
            return fileRenderer(this, file);
        }
        auto *source = new FileSource();
        // A null stream is reported as HRESULT_FILE_NOT_FOUND, whatever kept the file from
        // opening.
        source->stream = D_CFileStream::Open(file);
        if (source->stream == nullptr) {
            delete source;
            return HRESULT_FILE_NOT_FOUND;
        }
        MediaTypeRecord type;
        // Only the major type is set. The temporary record is destroyed right after the reader is
        // built.
        InitMediaType(&type);
        type.majorType = MEDIATYPE_Stream;
        source->reader = new D_CMemReader(source->stream, &type);
        DestroyMediaType(&type);
        D_IBaseFilter *reader = source->reader->AsBaseFilter();
        // The name is fixed. A second RenderFile on the same graph therefore meets
        // VFW_E_DUPLICATE_NAME in AddFilter and returns VFW_E_UNSUPPORTED_STREAM.
        if (Failed(AddFilter(reader, u"File Source"))) {
            delete source;
            return VFW_E_UNSUPPORTED_STREAM;
        }
        const HRESULT rendered = RenderPin(source->reader->OutputPin()->AsPin(), 0);
        if (Failed(rendered)) {
            // The reader leaves the graph before its FileSource is deleted, so the graph holds no
            // reference to a deleted filter.
            RemoveFilter(reader);
            delete source;
            return VFW_E_UNSUPPORTED_STREAM;
        }
        resources.push_back(source);
        return S_OK;
    }
    HRESULT AddSourceFilter(const char16_t *, const char16_t *, D_IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT SetLogFile(uintptr_t) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }
    HRESULT AddSourceFilterForMoniker(void *, void *, const char16_t *, D_IBaseFilter **) override { return E_NOTIMPL; }
    // Breaks the pin's connection and makes it again, with the type when
    // one is given (a filter asks this when its other pin's type changed).
    HRESULT ReconnectEx(D_IPin *pin, const MediaTypeRecord *type) override {
        if (pin == nullptr) {
            return E_POINTER;
        }
        D_IPin *peer = nullptr;
        if (Failed(pin->ConnectedTo(&peer)) || peer == nullptr) {
            return VFW_E_NOT_CONNECTED;
        }
        PinDirection direction = PINDIR_INPUT;
        pin->QueryDirection(&direction);
        D_IPin *out = direction == PINDIR_OUTPUT ? pin : peer;
        D_IPin *in = direction == PINDIR_OUTPUT ? peer : pin;
        // The type may live in the connection being broken: it is copied first.
        MediaTypeRecord copy;
        InitMediaType(&copy);
        HRESULT result = type != nullptr ? CopyMediaTypeRecord(&copy, type) : S_OK;
        if (Succeeded(result)) {
            // Both ends are cleared, as DisconnectPins does, before the output pin connects to the
            // input again.
            out->Disconnect();
            in->Disconnect();
            result = out->Connect(in, type != nullptr ? &copy : nullptr);
        }
        // This runs on every path, including a failed copy, because copy was set up by
        // InitMediaType first.
        DestroyMediaType(&copy);
        peer->Release();
        return result;
    }
    HRESULT RenderEx(D_IPin *, uint32_t, uint32_t *) override { return E_NOTIMPL; }

    // Connects out to a free input of a filter in the graph, else through a
    // filter a maker makes whose outputs all render in turn.
    HRESULT RenderPin(D_IPin *out, int depth) {
        // The count is taken once, so filters that recursion below adds to the graph are not tried
        // as targets for this pin.
        const size_t present = filters.size();
        for (size_t i = 0; i < present; ++i) {
            D_IBaseFilter *filter = filters[i].filter;
            // ConnectToFilter uses the first free input of the filter that accepts the pin.
            if (!ConnectToFilter(out, filter)) {
                continue;
            }
            // A filter already in the graph passes the stream on: its free
            // outputs are rendered as well.
            if (depth < kMaxRenderDepth && RenderFreeOutputs(filter, depth + 1)) {
                return S_OK;
            }
            // This undoes only the connection from out. Outputs that RenderFreeOutputs had already
            // rendered stay connected.
            D_IPin *in = nullptr;
            if (Succeeded(out->ConnectedTo(&in)) && in != nullptr) {
                in->Disconnect();
                in->Release();
            }
            out->Disconnect();
        }
        if (depth >= kMaxRenderDepth) {
            return VFW_E_CANNOT_RENDER;
        }
        // The makers run on a copy, without the lock held.
        std::vector<MakerEntry> makers;
        {
            std::lock_guard<std::mutex> guard(makersLock);
            makers = Makers();
        }
        for (const MakerEntry &maker : makers) {
            // A maker that returns null is skipped.
            D_CBaseFilter *made = maker.maker();
            if (made == nullptr) {
                continue;
            }
            D_IBaseFilter *filter = made->AsBaseFilter();
            // Repeated makers get distinct names. For example, with "Decoder" already present the
            // new filter becomes "Decoder 2".
            if (Failed(AddFilter(filter, UniqueName(maker.name).c_str()))) {
                // The graph took no reference because AddFilter failed, so the made filter is
                // deleted directly.
                delete made;
                continue;
            }
            if (ConnectToFilter(out, filter) && RenderOutputs(filter, depth + 1)) {
                // Ownership of the made filter passes to resources. The graph keeps its AddFilter
                // reference until its destructor releases it.
                resources.push_back(new MadeFilter(made));
                return S_OK;
            }
            // DisconnectPins also breaks the link from out, since out is the peer of the made
            // filter's input.
            DisconnectPins(filter);
            RemoveFilter(filter);
            delete made;
        }
        return VFW_E_CANNOT_RENDER;
    }

    // Renders every output pin of filter: false when one of them (or the
    // filter has none and is no renderer) cannot be rendered.
    bool RenderOutputs(D_IBaseFilter *filter, int depth) {
        // Pins are collected with references first, and rendering starts only after the pin
        // enumerator is released.
        std::vector<D_IPin *> outputs;
        ForEachPin(filter, [&](D_IPin *pin) {
            PinDirection direction = PINDIR_INPUT;
            if (Succeeded(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
                pin->AddRef();
                outputs.push_back(pin);
            }
        });
        bool all = true;
        for (D_IPin *pin : outputs) {
            // After the first failure, the remaining pins are only released and not rendered. An
            // empty output list returns true.
            if (all && Failed(RenderPin(pin, depth))) {
                all = false;
            }
            pin->Release();
        }
        return all;
    }

    // Renders the outputs of filter that are not connected yet.
    bool RenderFreeOutputs(D_IBaseFilter *filter, int depth) {
        // This works like RenderOutputs, except that outputs already connected are skipped, so
        // only the free ones are rendered.
        std::vector<D_IPin *> outputs;
        ForEachPin(filter, [&](D_IPin *pin) {
            PinDirection direction = PINDIR_INPUT;
            D_IPin *peer = nullptr;
            if (Failed(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
                return;
            }
            if (Succeeded(pin->ConnectedTo(&peer)) && peer != nullptr) {
                peer->Release();
                return;
            }
            pin->AddRef();
            outputs.push_back(pin);
        });
        bool all = true;
        for (D_IPin *pin : outputs) {
            if (all && Failed(RenderPin(pin, depth))) {
                all = false;
            }
            pin->Release();
        }
        return all;
    }

    // This stops at the first free input pin that connects. If QueryDirection fails, the pin is
    // taken as an output and skipped.
    bool ConnectToFilter(D_IPin *out, D_IBaseFilter *filter) {
        bool connected = false;
        ForEachPin(filter, [&](D_IPin *pin) {
            if (connected) {
                return;
            }
            PinDirection direction = PINDIR_OUTPUT;
            D_IPin *peer = nullptr;
            if (Failed(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) {
                return;
            }
            if (Succeeded(pin->ConnectedTo(&peer)) && peer != nullptr) {
                peer->Release();
                return;
            }
            connected = Succeeded(ConnectDirect(out, pin, nullptr));
        });
        return connected;
    }

    // For example, with "Decoder" and "Decoder 2" taken, the loop tries "Decoder 2" and then
    // returns "Decoder 3". The digits of n become char16_t one character at a time.
    std::u16string UniqueName(const std::u16string &base) {
        std::u16string name = base;
        for (int n = 2; NameTaken(name); ++n) {
            std::u16string suffix;
            for (char c : std::to_string(n)) {
                suffix += static_cast<char16_t>(c);
            }
            name = base + u" " + suffix;
        }
        return name;
    }
    bool NameTaken(const std::u16string &name) const {
        for (const Entry &entry : filters) {
            if (entry.name == name) {
                return true;
            }
        }
        return false;
    }

    // ---- dispatch (not used) ----
    HRESULT GetTypeInfoCount(uint32_t *) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, uint32_t, void **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const GUID &, char16_t **, uint32_t, uint32_t, int32_t *) override { return E_NOTIMPL; }
    HRESULT Invoke(int32_t, const GUID &, uint32_t, uint16_t, void *, void *, void *, uint32_t *) override {
        return E_NOTIMPL;
    }

    // ---- media control ----
    HRESULT Run() override {
        if (state == State_Running) {
            return S_OK;
        }
        if (state == State_Stopped) {
            ResetCompletion();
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
        for (D_IBaseFilter *filter : DownstreamFirst()) {
            const HRESULT r = filter->Run(start);
            result = Failed(r) ? r : result;
        }
        // runStart keeps this start, so Pause can turn the clock's time back into elapsed stream
        // time.
        runStart = start;
        state = State_Running;
        return result;
    }
    // Only a running graph records elapsed stream time. From Stopped, streamTimeRun keeps the
    // seekBase that Stop set.
    HRESULT Pause() override {
        if (state == State_Running) {
            ReferenceTime now = 0;
            clock.GetTime(&now);
            streamTimeRun = now - runStart;
        }
        HRESULT result = S_OK;
        for (D_IBaseFilter *filter : DownstreamFirst()) {
            const HRESULT r = filter->Pause();
            result = Failed(r) ? r : result;
        }
        state = State_Paused;
        return result;
    }
    HRESULT Stop() override {
        HRESULT result = S_OK;
        for (D_IBaseFilter *filter : DownstreamFirst()) {
            const HRESULT r = filter->Stop();
            result = Failed(r) ? r : result;
        }
        state = State_Stopped;
        // The next run starts from the last seek position, or from 0 when the graph never seeked.
        streamTimeRun = seekBase;
        return result;
    }
    // Any result other than S_OK from a filter replaces the returned code, including success
    // codes. A negative timeout is passed as 0. The state written is the graph's own, not the
    // filters'.
    HRESULT GetState(int32_t timeoutMs, FilterState *filterState) override {
        if (filterState == nullptr) {
            return E_POINTER;
        }
        HRESULT result = S_OK;
        for (const Entry &entry : filters) {
            FilterState ignored = State_Stopped;
            const HRESULT r = entry.filter->GetState(static_cast<uint32_t>(timeoutMs < 0 ? 0 : timeoutMs), &ignored);
            result = r != S_OK ? r : result;
        }
        *filterState = state;
        return result;
    }

    // The filters, each after every filter its outputs feed: state changes
    // reach renderers before the sources that push samples to them.
    std::vector<D_IBaseFilter *> DownstreamFirst() const {
        std::vector<D_IBaseFilter *> ordered;
        std::vector<bool> placed(filters.size(), false);
        const auto isPlaced = [&](D_IBaseFilter *filter) {
            for (size_t i = 0; i < filters.size(); ++i) {
                if (filters[i].filter == filter) {
                    return static_cast<bool>(placed[i]);
                }
            }
            return true; // outside the graph
        };
        for (bool progress = true; progress;) {
            progress = false;
            for (size_t i = 0; i < filters.size(); ++i) {
                if (placed[i]) {
                    continue;
                }
                bool ready = true;
                ForEachPin(filters[i].filter, [&](D_IPin *pin) {
                    PinDirection direction = PINDIR_INPUT;
                    D_IPin *peer = nullptr;
                    // Input pins and unconnected outputs do not hold a filter back.
                    if (!ready || Failed(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT ||
                        Failed(pin->ConnectedTo(&peer)) || peer == nullptr) {
                        return;
                    }
                    PinInfo info{};
                    if (Succeeded(peer->QueryPinInfo(&info)) && info.filter != nullptr) {
                        ready = isPlaced(info.filter);
                        // QueryPinInfo handed a reference to the peer's filter, and it is dropped
                        // here.
                        info.filter->Release();
                    }
                    peer->Release();
                });
                if (ready) {
                    placed[i] = true;
                    ordered.push_back(filters[i].filter);
                    progress = true;
                }
            }
        }
        for (size_t i = 0; i < filters.size(); ++i) {
            if (!placed[i]) {
                ordered.push_back(filters[i].filter);
            }
        }
        return ordered;
    }

    // ---- seeking: through the first filter that seeks ----
    template <typename Call> HRESULT Seek(Call call) {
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
    // A new current position restarts stream time there: a running graph is
    // paused for the seek and runs on from the new position.
    HRESULT SetPositions(int64_t *current, uint32_t currentFlags, int64_t *stop, uint32_t stopFlags) override {
        // Only an absolute current position, with the low two flag bits equal to
        // AM_SEEKING_AbsolutePositioning, moves stream time. Relative or stop-only changes leave
        // it alone.
        const bool moves = current != nullptr && (currentFlags & 3) == AM_SEEKING_AbsolutePositioning;
        const FilterState before = state;
        if (moves && before == State_Running) {
            Pause();
        }
        const HRESULT result =
            Seek([&](D_IMediaSeeking *s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
        if (moves && Succeeded(result)) {
            int64_t media = *current;
            GUID format{};
            // A frame position is turned into a media time by the seeking filter. If the
            // conversion fails, media keeps the raw value from *current.
            if (Succeeded(GetTimeFormat(&format)) && format == TIME_FORMAT_FRAME) {
                ConvertTimeFormat(&media, &TIME_FORMAT_MEDIA_TIME, *current, &TIME_FORMAT_FRAME);
            }
            // Both values move together, so a Run from Paused, or a Stop followed by Run, starts
            // stream time at the new position.
            seekBase = streamTimeRun = media;
            // After a seek the renderers must report their end again before the graph counts as
            // complete.
            ResetCompletion();
        }
        if (moves && before == State_Running) {
            // This Run starts from Paused, so it does not clear completion again and uses the new
            // streamTimeRun.
            Run();
        }
        return result;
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
    // The volume reaches every filter that plays audio.
    HRESULT put_Volume(int32_t value) override {
        // For example, -10000 is accepted and 1 is rejected. The value is stored even when no
        // filter plays audio, and the filters' own results are ignored.
        if (value < -10000 || value > 0) {
            return E_INVALIDARG;
        }
        volume = value;
        for (const Entry &entry : filters) {
            D_IBasicAudio *audio = nullptr;
            if (Succeeded(entry.filter->QueryInterface(IID_IBasicAudio, reinterpret_cast<void **>(&audio))) &&
                audio != nullptr) {
                audio->put_Volume(value);
                audio->Release();
            }
        }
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
        // The balance is only stored and never forwarded to the filters.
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
    // The graph completes once every renderer reported the end of its
    // stream, or at the first error abort.
    HRESULT Notify(int32_t eventCode, intptr_t param1, intptr_t param2) override {
        // A renderer left unconnected (one the graph no longer uses) reports
        // its end at once on run: that does not end the graph's streams.
        if (eventCode == EC_COMPLETE && param2 != 0 && UnconnectedMember(reinterpret_cast<D_IBaseFilter *>(param2))) {
            return S_OK;
        }
        std::lock_guard<std::mutex> guard(eventLock);
        if (eventCode == EC_COMPLETE) {
            if (++completions < RendererCount() || completionCode != 0) {
                return S_OK;
            }
            completionCode = EC_COMPLETE;
            events.push_back(QueuedEvent{EC_COMPLETE, S_OK, 0});
        } else {
            // An error abort ends the graph only when nothing ended it before. The event itself is
            // queued either way.
            if (eventCode == EC_ERRORABORT && completionCode == 0) {
                completionCode = EC_ERRORABORT;
            }
            events.push_back(QueuedEvent{eventCode, param1, param2});
        }
        eventSignal.notify_all();
        return S_OK;
    }

    // ---- media event ----
    HRESULT GetEventHandle(intptr_t *) override { return E_NOTIMPL; }
    // Events are returned in the order they were queued. A negative timeout waits without limit,
    // and a timeout gives E_ABORT.
    HRESULT GetEvent(int32_t *eventCode, intptr_t *param1, intptr_t *param2, int32_t timeoutMs) override {
        if (eventCode == nullptr || param1 == nullptr || param2 == nullptr) {
            return E_POINTER;
        }
        std::unique_lock<std::mutex> guard(eventLock);
        if (!WaitFor(guard, timeoutMs, [this] { return !events.empty(); })) {
            return E_ABORT;
        }
        const QueuedEvent event = events.front();
        events.pop_front();
        *eventCode = event.code;
        *param1 = event.param1;
        *param2 = event.param2;
        return S_OK;
    }
    // The completion code stays set until ResetCompletion, on Run from Stopped or a successful
    // seek. Repeated calls therefore return at once.
    HRESULT WaitForCompletion(int32_t timeoutMs, int32_t *eventCode) override {
        if (eventCode == nullptr) {
            return E_POINTER;
        }
        std::unique_lock<std::mutex> guard(eventLock);
        if (!WaitFor(guard, timeoutMs, [this] { return completionCode != 0; })) {
            *eventCode = 0;
            return E_ABORT;
        }
        *eventCode = completionCode;
        return S_OK;
    }
    HRESULT CancelDefaultHandling(int32_t) override { return S_OK; }
    HRESULT RestoreDefaultHandling(int32_t) override { return S_OK; }
    HRESULT FreeEventParams(int32_t, intptr_t, intptr_t) override { return S_OK; }

private:
    struct Entry {
        // The entry holds the reference taken in AddFilter, which RemoveFilter or the destructor
        // drops.
        D_IBaseFilter *filter;
        std::u16string name;
    };
    struct QueuedEvent {
        int32_t code;
        intptr_t param1, param2;
    };

    // The predicate forms recheck the condition after every wakeup. A negative timeout waits
    // without limit, and 0 only checks the condition once.
    template <typename Ready> bool WaitFor(std::unique_lock<std::mutex> &guard, int32_t timeoutMs, Ready ready) {
        if (timeoutMs < 0) {
            eventSignal.wait(guard, ready);
            return true;
        }
        return eventSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    }

    // Queued events are kept. Only the count and the code of the completion are cleared.
    void ResetCompletion() {
        std::lock_guard<std::mutex> guard(eventLock);
        completions = 0;
        completionCode = 0;
    }

    // Renderers: filters with a connected input pin and no output pin.
    // Whether filter is in the graph with no input pin connected.
    bool UnconnectedMember(D_IBaseFilter *filter) const {
        // A filter outside the graph gives false, so its EC_COMPLETE is counted normally. If
        // QueryDirection fails, the pin is taken as an output.
        bool member = false;
        for (const Entry &entry : filters) {
            member = member || entry.filter == filter;
        }
        if (!member) {
            return false;
        }
        bool connected = false;
        ForEachPin(filter, [&](D_IPin *pin) {
            PinDirection direction = PINDIR_OUTPUT;
            D_IPin *peer = nullptr;
            if (Succeeded(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT &&
                Succeeded(pin->ConnectedTo(&peer)) && peer != nullptr) {
                connected = true;
                peer->Release();
            }
        });
        return !connected;
    }

    // A filter counts once when it has at least one connected input and no output pin at all. If
    // QueryDirection fails, the pin is taken as an input.
    int RendererCount() const {
        int count = 0;
        for (const Entry &entry : filters) {
            bool input = false, output = false;
            ForEachPin(entry.filter, [&](D_IPin *pin) {
                PinDirection direction = PINDIR_INPUT;
                pin->QueryDirection(&direction);
                if (direction == PINDIR_OUTPUT) {
                    output = true;
                } else {
                    D_IPin *peer = nullptr;
                    if (Succeeded(pin->ConnectedTo(&peer)) && peer != nullptr) {
                        input = true;
                        peer->Release();
                    }
                }
            });
            count += input && !output ? 1 : 0;
        }
        return count;
    }

    // Each pin is released right after call returns, so call must AddRef any pin it keeps. The
    // walk stops at the first Next that does not return S_OK.
    template <typename Call> static void ForEachPin(D_IBaseFilter *filter, Call call) {
        D_IEnumPins *pins = nullptr;
        if (Failed(filter->EnumPins(&pins)) || pins == nullptr) {
            return;
        }
        D_IPin *pin = nullptr;
        uint32_t fetched = 0;
        while (pins->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
            call(pin);
            pin->Release();
        }
        pins->Release();
    }

    // Both ends of each connection are cleared. The peer is disconnected before the pin.
    static void DisconnectPins(D_IBaseFilter *filter) {
        ForEachPin(filter, [](D_IPin *pin) {
            D_IPin *peer = nullptr;
            if (Succeeded(pin->ConnectedTo(&peer)) && peer != nullptr) {
                peer->Disconnect();
                peer->Release();
                pin->Disconnect();
            }
        });
    }

    std::atomic<uint32_t> references{1};
    // The clock is a member, so its lifetime is the graph's. SyncSource hands out its address.
    D_CSystemReferenceClock clock;
    bool useClock = true;
    // This member is built with this and forwards its count to the graph.
    GraphMediaFilter mediaFilter{this};
    std::vector<Entry> filters;
    FilterState state = State_Stopped;
    // runStart is the clock time at which stream time 0 lies while running. streamTimeRun is the
    // stream time reached at the last pause, stop or seek.
    ReferenceTime runStart = 0, streamTimeRun = 0;
    // This is the stream time of the last absolute seek, which Stop returns to.
    ReferenceTime seekBase = 0;
    int32_t volume = 0, balance = 0;
    std::vector<GraphResource *> resources;
    std::mutex eventLock;
    std::condition_variable eventSignal;
    std::deque<QueuedEvent> events;
    // completions counts the EC_COMPLETE reports since the last reset. A completionCode of 0 means
    // the graph has not ended.
    int completions = 0;
    int32_t completionCode = 0;
};

// IID_IMediaFilter is answered here and every other id by the graph. IID_IUnknown therefore gives
// the graph's D_IFilterGraph2 face and keeps one identity.
HRESULT GraphMediaFilter::QueryInterface(const GUID &iid, void **out) {
    if (out != nullptr && iid == IID_IMediaFilter) {
        *out = static_cast<D_IMediaFilter *>(this);
        AddRef();
        return S_OK;
    }
    return graph->QueryInterface(iid, out);
}
uint32_t GraphMediaFilter::AddRef() {
    return graph->AddRef();
}
uint32_t GraphMediaFilter::Release() {
    return graph->Release();
}
HRESULT GraphMediaFilter::Stop() {
    return static_cast<D_IMediaControl *>(graph)->Stop();
}
HRESULT GraphMediaFilter::Pause() {
    return static_cast<D_IMediaControl *>(graph)->Pause();
}
// The given start is ignored, and the graph computes its own from its clock and the stream time
// already played.
HRESULT GraphMediaFilter::Run(ReferenceTime) {
    return static_cast<D_IMediaControl *>(graph)->Run();
}
HRESULT GraphMediaFilter::GetState(uint32_t timeoutMs, FilterState *state) {
    return static_cast<D_IMediaControl *>(graph)->GetState(static_cast<int32_t>(timeoutMs), state);
}
// Only the graph's own clock or none: another clock is refused.
HRESULT GraphMediaFilter::SetSyncSource(D_IReferenceClock *clock) {
    // This accepts null, the current sync source or the graph's own clock. Any of the last two
    // switches the clock on, and null runs the graph without one.
    if (clock != nullptr && clock != graph->SyncSource() && clock != &graph->clock) {
        return E_NOTIMPL;
    }
    graph->SetClock(clock != nullptr);
    return S_OK;
}
HRESULT GraphMediaFilter::GetSyncSource(D_IReferenceClock **clock) {
    if (clock == nullptr) {
        return E_POINTER;
    }
    *clock = graph->SyncSource();
    // The reference is added only for the graph's clock, since no clock gives null.
    if (*clock != nullptr) {
        (*clock)->AddRef();
    }
    return S_OK;
}

} // namespace

// A maker already present is ignored, and its first name stays. RenderPin tries makers in the
// order they were registered.
void RegisterGraphFilterMaker(const char16_t *name, GraphFilterMaker maker) {
    std::lock_guard<std::mutex> guard(makersLock);
    for (const MakerEntry &entry : Makers()) {
        if (entry.maker == maker) {
            return;
        }
    }
    Makers().push_back(MakerEntry{name, maker});
}

// This is process-wide. A null renderer makes RenderFile use its built-in file source again.
void SetFilterGraphFileRenderer(FileRenderer renderer) {
    fileRenderer = renderer;
}

// The new graph starts with 1 reference, and a successful QueryInterface makes it 2. The Release
// leaves the caller holding the only reference. On failure the count drops from 1 to 0 and the
// graph is deleted.
HRESULT CreateFilterGraph(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    auto *graph = new FilterGraph();
    const HRESULT result = graph->QueryInterface(iid, out);
    static_cast<D_IFilterGraph2 *>(graph)->Release();
    return result;
}

void SetFilterGraphFactory(FilterGraphFactory factory) {
    graphFactory = factory;
}

HRESULT CreateFilterGraphObject(const GUID &iid, void **out) {
    return graphFactory != nullptr ? graphFactory(iid, out) : CreateFilterGraph(iid, out);
}
