// The media filter framework: the layer's own filter, pin, allocator and
// sample classes (names beginning D_), written to the component-object
// interface contract so that they can be wired into a graph or to each other
// directly. It is an area of its own (rezov/media) below both movies and
// sound: the movie graphs and the sound area's MPEG-audio decoding graph
// build on it, and it includes neither. It is portable: it calls only the
// runtime base, the file layer's stream table (for the file stream of the
// pull-mode source) and the C++ standard library.
//
// This header declares the interface contract itself: result codes, interface
// ids, the records exchanged across interfaces, and the abstract interfaces in
// their fixed method order. Task memory (records and blocks handed across an
// interface) is malloc/free behind TaskMemAlloc/TaskMemFree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using HRESULT = int32_t;
using ReferenceTime = int64_t; // 100 ns units

// Any non-negative code is success, so S_FALSE and the VFW_S_ codes below pass this test. Callers
// that need exactly S_OK compare against it directly, as the graph's GetState does.
constexpr bool Succeeded(HRESULT result) {
    return result >= 0;
}
// Every E_ and VFW_E_ code below has its top bit set, so after the cast to the signed 32-bit type
// it is negative and this test is true.
constexpr bool Failed(HRESULT result) {
    return result < 0;
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The hex value does not fit a signed 32-bit int, so the cast is needed to store it as the
// negative HRESULT with the same bit pattern.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT HRESULT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);

// The VFW_S_ codes have the top bit clear, so they need no cast and count as success. A call can
// return one together with a usable result.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = static_cast<HRESULT>(0x80040203);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207);
constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209);
constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020A);
constexpr HRESULT VFW_E_RUNTIME_ERROR = static_cast<HRESULT>(0x8004020B);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = static_cast<HRESULT>(0x8004020D);
constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020E);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020F);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040210);
constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211);
constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212);
constexpr HRESULT VFW_E_NO_CLOCK = static_cast<HRESULT>(0x80040213);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022A);
constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022E);
constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = static_cast<HRESULT>(0x80040248);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025F);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = static_cast<HRESULT>(0x80040251);

// Graph event codes.
constexpr int32_t EC_COMPLETE = 1;
// The graph's Notify takes this code as the completion code when no completion has been recorded
// yet. WaitForCompletion then returns it in place of EC_COMPLETE.
constexpr int32_t EC_ERRORABORT = 3;

// The four fields add up to exactly 16 bytes with no padding, and the static_assert below checks
// this. The bytewise comparison in operator== depends on it.
struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(GUID) == 16);

// The comparison is bytewise over all 16 bytes. It is only valid because GUID has no padding bytes
// whose values could differ between two equal ids.
inline bool operator==(const GUID &a, const GUID &b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsNullGuid(const GUID &guid) {
    return guid == GUID{};
}

extern const GUID GUID_NULL;
extern const GUID IID_IUnknown;
extern const GUID IID_IPersist;
extern const GUID IID_IMediaFilter;
extern const GUID IID_IBaseFilter;
extern const GUID IID_IAMovieSetup;
extern const GUID IID_IEnumPins;
extern const GUID IID_IEnumMediaTypes;
extern const GUID IID_IPin;
extern const GUID IID_IQualityControl;
extern const GUID IID_IMemInputPin;
extern const GUID IID_IMemAllocator;
extern const GUID IID_IMemAllocatorCallbackTemp;
extern const GUID IID_IMediaSample;
extern const GUID IID_IMediaSample2;
extern const GUID IID_IMediaEventSink;
extern const GUID IID_IFilterGraph2;
extern const GUID IID_IFilterMapper;
extern const GUID CLSID_MemoryAllocator;
extern const GUID CLSID_FilterMapper;

// Filter states.
enum FilterState : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
// Pin directions.
enum PinDirection : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// This is declared ahead of its definition because MediaTypeRecord holds a pointer to it before
// the interfaces are defined.
class D_IUnknown;

// The media type record exchanged across the interfaces. Its fields keep the
// order of the 72-byte 32-bit layout; the two pointers are native here.
struct MediaTypeRecord {
    GUID majorType;
    GUID subtype;
    // This is a 32-bit boolean (zero false, nonzero true). The same holds for temporalCompression,
    // so the record keeps its fixed field widths.
    int32_t fixedSizeSamples;
    int32_t temporalCompression;
    // The sample size goes with fixedSizeSamples.
    uint32_t sampleSize;
    GUID formatType;
    D_IUnknown *formatObject; // one reference held, may be null
    // This is the byte length of formatBlock, and it should agree with it when the block is null.
    uint32_t formatSize;
    uint8_t *formatBlock; // task memory, may be null
};

// Properties of a received sample, as read through the sample interfaces.
struct SampleProperties {
    uint32_t size;
    uint32_t typeSpecificFlags;
    uint32_t sampleFlags;
    int32_t actualDataLength;
    ReferenceTime start;
    ReferenceTime stop;
    uint32_t streamId;
    // This is a media type record carried with the sample; it may be null.
    MediaTypeRecord *mediaType;
    uint8_t *buffer;
    // This is the capacity of buffer in bytes. actualDataLength counts only the bytes that hold
    // data.
    int32_t bufferSize;
};

// Sample flags (0x20 media times valid, 0x40 time discontinuity and 0x80
// flush on pause are kept by samples only).
constexpr uint32_t kSampleMediaTimeValid = 0x20;
// These bits are combined with bitwise or into SampleProperties::sampleFlags. Each one stands for
// one property the sample interface also exposes as a getter and setter pair.
constexpr uint32_t kSampleSplicePoint = 0x1;
constexpr uint32_t kSamplePreroll = 0x2;
constexpr uint32_t kSampleDiscontinuity = 0x4;
constexpr uint32_t kSampleTypeChanged = 0x8;
constexpr uint32_t kSampleTimeValid = 0x10;
// This bit marks that the stop time in SampleProperties is valid, separately from kSampleTimeValid
// for the start time.
constexpr uint32_t kSampleStopValid = 0x100;

// This is filled in as a request and read back as the actual values from
// D_IMemAllocator::SetProperties. buffers is the sample count, bufferSize the bytes per sample,
// and align and prefix are in bytes.
struct AllocatorProperties {
    int32_t buffers;
    int32_t bufferSize;
    int32_t align;
    int32_t prefix;
};

// Quality message: type 0 famine, 1 flood; proportion 1000 = keeping up.
struct Quality {
    int32_t type;
    int32_t proportion;
    // lateness and timeStamp are ReferenceTime values, in the same 100 ns units as the stream
    // times.
    ReferenceTime lateness;
    ReferenceTime timeStamp;
};

class D_IBaseFilter;
class D_IFilterGraph;

// FilterInfo and PinInfo embed their names as fixed arrays of this many char16_t, so each record
// carries its name by value.
constexpr int kMaxFilterName = 128;
constexpr int kMaxPinName = 128;

struct FilterInfo {
    char16_t name[kMaxFilterName];
    D_IFilterGraph *graph;
};

struct PinInfo {
    // The graph releases this filter after QueryPinInfo, so a successful call hands the caller a
    // reference it must drop.
    D_IBaseFilter *filter;
    // This holds a PinDirection value, stored as a plain int32_t to keep the record's field width.
    int32_t direction;
    char16_t name[kMaxPinName];
};

// Registration data read by RegisterFilterWithMapper.
struct RegisterMediaType {
    // These point to ids owned by the registration tables; the struct holds no copies.
    const GUID *majorType;
    const GUID *minorType;
};

struct RegisterPin {
    const char16_t *name;
    // rendered, output, zero and many are 32-bit booleans. They are passed in this order to
    // D_IFilterMapper::RegisterPin.
    int32_t rendered;
    int32_t output;
    int32_t zero;
    int32_t many;
    const GUID *connectsToFilter;
    const char16_t *connectsToPin;
    // This is the number of entries at mediaTypes.
    uint32_t mediaTypeCount;
    const RegisterMediaType *mediaTypes;
};

struct RegisterFilter {
    const GUID *classId;
    const char16_t *name;
    // The merit is handed on to D_IFilterMapper::RegisterFilter.
    uint32_t merit;
    uint32_t pinCount;
    const RegisterPin *pins;
};

// ---- Interfaces, each in its fixed method order ----

class D_IUnknown {
public:
    // Every implementation in the graph writes null and returns E_NOINTERFACE for an unknown id.
    // On success it writes the interface and adds one reference the caller owns.
    virtual HRESULT QueryInterface(const GUID &iid, void **out) = 0;
    virtual uint32_t AddRef() = 0;
    // This returns the count left after the release. The graph's classes delete themselves when it
    // reaches zero.
    virtual uint32_t Release() = 0;

protected:
    // The destructor is protected and non-virtual, so no object can be deleted through an
    // interface pointer. Its lifetime ends only through Release.
    ~D_IUnknown() = default;
};

class D_IReferenceClock : public D_IUnknown {
public:
    // The graph reads this for the current reference time, in 100 ns units, when it starts running
    // or pauses.
    virtual HRESULT GetTime(ReferenceTime *time) = 0;
    virtual HRESULT AdviseTime(ReferenceTime baseTime, ReferenceTime streamTime, uintptr_t event,
                               uintptr_t *cookie) = 0;
    virtual HRESULT AdvisePeriodic(ReferenceTime startTime, ReferenceTime period, uintptr_t semaphore,
                                   uintptr_t *cookie) = 0;
    virtual HRESULT Unadvise(uintptr_t cookie) = 0;

protected:
    ~D_IReferenceClock() = default;
};

class D_IMediaEventSink : public D_IUnknown {
public:
    // For EC_COMPLETE the graph reads param2 as the D_IBaseFilter that reports the end, and uses
    // it to ignore renderers that are not connected.
    virtual HRESULT Notify(int32_t eventCode, intptr_t param1, intptr_t param2) = 0;

protected:
    ~D_IMediaEventSink() = default;
};

class D_IPin;
class D_IEnumPins;
class D_IEnumMediaTypes;
class D_IMediaSample;
class D_IMemAllocator;

class D_IEnumFilters;

class D_IFilterGraph : public D_IUnknown {
public:
    virtual HRESULT AddFilter(D_IBaseFilter *filter, const char16_t *name) = 0;
    virtual HRESULT RemoveFilter(D_IBaseFilter *filter) = 0;
    virtual HRESULT EnumFilters(D_IEnumFilters **enumerator) = 0;
    virtual HRESULT FindFilterByName(const char16_t *name, D_IBaseFilter **filter) = 0;
    // The graph forwards this as out->Connect(in, type). A null type leaves the choice of type to
    // the pins.
    virtual HRESULT ConnectDirect(D_IPin *out, D_IPin *in, const MediaTypeRecord *type) = 0;
    virtual HRESULT Reconnect(D_IPin *pin) = 0;
    virtual HRESULT Disconnect(D_IPin *pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;

protected:
    ~D_IFilterGraph() = default;
};

// The graph builder and second graph interface; only ReconnectEx is called,
// the others are listed to keep the method order.
class D_IFilterGraph2 : public D_IFilterGraph {
public:
    virtual HRESULT Connect(D_IPin *out, D_IPin *in) = 0;
    virtual HRESULT Render(D_IPin *out) = 0;
    virtual HRESULT RenderFile(const char16_t *file, const char16_t *playList) = 0;
    virtual HRESULT AddSourceFilter(const char16_t *file, const char16_t *name, D_IBaseFilter **filter) = 0;
    virtual HRESULT SetLogFile(uintptr_t file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
    virtual HRESULT AddSourceFilterForMoniker(void *moniker, void *context, const char16_t *name,
                                              D_IBaseFilter **filter) = 0;
    // A non-null type is copied by the graph before the connection is broken, so it may point into
    // the connection being replaced.
    virtual HRESULT ReconnectEx(D_IPin *pin, const MediaTypeRecord *type) = 0;
    virtual HRESULT RenderEx(D_IPin *pin, uint32_t flags, uint32_t *context) = 0;

protected:
    ~D_IFilterGraph2() = default;
};

class D_IPersist : public D_IUnknown {
public:
    virtual HRESULT GetClassID(GUID *classId) = 0;

protected:
    ~D_IPersist() = default;
};

class D_IMediaFilter : public D_IPersist {
public:
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    // start is the reference-clock time that corresponds to stream time 0. The graph computes it
    // as the clock's time minus the stream time already played.
    virtual HRESULT Run(ReferenceTime start) = 0;
    // The graph clamps a negative timeout on its own interface to 0 before passing it here as
    // unsigned.
    virtual HRESULT GetState(uint32_t timeoutMs, FilterState *state) = 0;
    // A null clock runs the filter without a clock, so it passes each sample on as soon as the
    // sample arrives.
    virtual HRESULT SetSyncSource(D_IReferenceClock *clock) = 0;
    virtual HRESULT GetSyncSource(D_IReferenceClock **clock) = 0;

protected:
    ~D_IMediaFilter() = default;
};

class D_IBaseFilter : public D_IMediaFilter {
public:
    // The graph walks pins by fetching one at a time until Next stops returning S_OK. It releases
    // each pin and then the enumerator.
    virtual HRESULT EnumPins(D_IEnumPins **enumerator) = 0;
    virtual HRESULT FindPin(const char16_t *id, D_IPin **pin) = 0;
    virtual HRESULT QueryFilterInfo(FilterInfo *info) = 0;
    virtual HRESULT JoinFilterGraph(D_IFilterGraph *graph, const char16_t *name) = 0;
    virtual HRESULT QueryVendorInfo(char16_t **vendorInfo) = 0;

protected:
    ~D_IBaseFilter() = default;
};

class D_IAMovieSetup : public D_IUnknown {
public:
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;

protected:
    ~D_IAMovieSetup() = default;
};

class D_IFilterMapper : public D_IUnknown {
public:
    virtual HRESULT RegisterFilter(GUID classId, const char16_t *name, uint32_t merit) = 0;
    virtual HRESULT RegisterFilterInstance(GUID classId, const char16_t *name, GUID *instance) = 0;
    virtual HRESULT RegisterPin(GUID filter, const char16_t *name, int32_t rendered, int32_t output, int32_t zero,
                                int32_t many, GUID connectsToFilter, const char16_t *connectsToPin) = 0;
    virtual HRESULT RegisterPinType(GUID filter, const char16_t *pinName, GUID majorType, GUID subtype) = 0;
    virtual HRESULT UnregisterFilter(GUID filter) = 0;
    virtual HRESULT UnregisterFilterInstance(GUID instance) = 0;
    virtual HRESULT UnregisterPin(GUID filter, const char16_t *name) = 0;
    virtual HRESULT EnumMatchingFilters(void **enumerator, uint32_t merit, int32_t inputNeeded, GUID inputMajor,
                                        GUID inputSub, int32_t render, int32_t outputNeeded, GUID outputMajor,
                                        GUID outputSub) = 0;

protected:
    ~D_IFilterMapper() = default;
};

class D_IPin : public D_IUnknown {
public:
    // The graph calls this on the output pin with the input pin as peer. It passes null whenever
    // no particular type is imposed.
    virtual HRESULT Connect(D_IPin *peer, const MediaTypeRecord *type) = 0;
    virtual HRESULT ReceiveConnection(D_IPin *connector, const MediaTypeRecord *type) = 0;
    virtual HRESULT Disconnect() = 0;
    // The graph treats a failure or a null peer as not connected. On success it releases the
    // returned peer, so the call adds a reference.
    virtual HRESULT ConnectedTo(D_IPin **pin) = 0;
    virtual HRESULT ConnectionMediaType(MediaTypeRecord *type) = 0;
    virtual HRESULT QueryPinInfo(PinInfo *info) = 0;
    virtual HRESULT QueryDirection(PinDirection *direction) = 0;
    virtual HRESULT QueryId(char16_t **id) = 0;
    virtual HRESULT QueryAccept(const MediaTypeRecord *type) = 0;
    virtual HRESULT EnumMediaTypes(D_IEnumMediaTypes **enumerator) = 0;
    virtual HRESULT QueryInternalConnections(D_IPin **pins, uint32_t *count) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) = 0;

protected:
    ~D_IPin() = default;
};

class D_IQualityControl : public D_IUnknown {
public:
    // The Quality record is passed by value, so the receiver keeps no pointer into the sender's
    // memory.
    virtual HRESULT Notify(D_IBaseFilter *sender, Quality quality) = 0;
    virtual HRESULT SetSink(D_IQualityControl *sink) = 0;

protected:
    ~D_IQualityControl() = default;
};

class D_IEnumPins : public D_IUnknown {
public:
    virtual HRESULT Next(uint32_t count, D_IPin **pins, uint32_t *fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(D_IEnumPins **enumerator) = 0;

protected:
    ~D_IEnumPins() = default;
};

// The filters of a graph, in the order they were added.
class D_IEnumFilters : public D_IUnknown {
public:
    // The graph's enumerator returns S_OK when all count entries were fetched and S_FALSE when
    // fewer remain. fetched may be null only when count is 1.
    virtual HRESULT Next(uint32_t count, D_IBaseFilter **filters, uint32_t *fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(D_IEnumFilters **enumerator) = 0;

protected:
    ~D_IEnumFilters() = default;
};

class D_IEnumMediaTypes : public D_IUnknown {
public:
    // Each fetched element is a pointer to a media type record, not a record copied into caller
    // storage.
    virtual HRESULT Next(uint32_t count, MediaTypeRecord **types, uint32_t *fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(D_IEnumMediaTypes **enumerator) = 0;

protected:
    ~D_IEnumMediaTypes() = default;
};

class D_IMediaSample : public D_IUnknown {
public:
    virtual HRESULT GetPointer(uint8_t **buffer) = 0;
    // This returns the buffer size directly rather than an HRESULT, as GetActualDataLength also
    // does.
    virtual int32_t GetSize() = 0;
    virtual HRESULT GetTime(ReferenceTime *start, ReferenceTime *stop) = 0;
    virtual HRESULT SetTime(const ReferenceTime *start, const ReferenceTime *stop) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(int32_t syncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(int32_t preroll) = 0;
    virtual int32_t GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(int32_t length) = 0;
    virtual HRESULT GetMediaType(MediaTypeRecord **type) = 0;
    virtual HRESULT SetMediaType(const MediaTypeRecord *type) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(int32_t discontinuity) = 0;
    // Media times are plain int64_t positions, separate from the ReferenceTime start and stop. The
    // kSampleMediaTimeValid flag marks them as set.
    virtual HRESULT GetMediaTime(int64_t *start, int64_t *stop) = 0;
    virtual HRESULT SetMediaTime(const int64_t *start, const int64_t *stop) = 0;

protected:
    ~D_IMediaSample() = default;
};

class D_IMediaSample2 : public D_IMediaSample {
public:
    // size is the byte count of the record at properties.
    virtual HRESULT GetProperties(uint32_t size, SampleProperties *properties) = 0;
    virtual HRESULT SetProperties(uint32_t size, const SampleProperties *properties) = 0;

protected:
    ~D_IMediaSample2() = default;
};

class D_IMemAllocator : public D_IUnknown {
public:
    // request holds the wanted counts and sizes. actual receives what the allocator chose, which
    // may differ.
    virtual HRESULT SetProperties(const AllocatorProperties *request, AllocatorProperties *actual) = 0;
    virtual HRESULT GetProperties(AllocatorProperties *properties) = 0;
    // Commit and Decommit bracket the period in which GetBuffer can hand out samples. The
    // VFW_E_NOT_COMMITTED and VFW_E_ALREADY_COMMITTED codes belong to this pairing.
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    // flags combines the AM_GBF_ values below. start and stop may describe the sample's intended
    // times.
    virtual HRESULT GetBuffer(D_IMediaSample **sample, ReferenceTime *start, ReferenceTime *stop, uint32_t flags) = 0;
    virtual HRESULT ReleaseBuffer(D_IMediaSample *sample) = 0;

protected:
    ~D_IMemAllocator() = default;
};

class D_IMemAllocatorNotifyCallbackTemp : public D_IUnknown {
public:
    // An allocator calls this through the object set with SetNotify when a sample comes back.
    virtual HRESULT NotifyRelease() = 0;

protected:
    ~D_IMemAllocatorNotifyCallbackTemp() = default;
};

class D_IMemAllocatorCallbackTemp : public D_IMemAllocator {
public:
    virtual HRESULT SetNotify(D_IMemAllocatorNotifyCallbackTemp *notify) = 0;
    // This reports how many samples are currently free to hand out.
    virtual HRESULT GetFreeCount(int32_t *freeCount) = 0;

protected:
    ~D_IMemAllocatorCallbackTemp() = default;
};

// GetBuffer flag: fail at once instead of waiting for a free sample.
constexpr uint32_t AM_GBF_NOWAIT = 4;
// GetBuffer flag: the previous frame was skipped.
constexpr uint32_t AM_GBF_PREVFRAMESKIPPED = 1;

class D_IMemInputPin : public D_IUnknown {
public:
    virtual HRESULT GetAllocator(D_IMemAllocator **allocator) = 0;
    // readOnly is a 32-bit boolean telling whether the input pin may write into the samples it
    // receives.
    virtual HRESULT NotifyAllocator(D_IMemAllocator *allocator, int32_t readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(AllocatorProperties *properties) = 0;
    virtual HRESULT Receive(D_IMediaSample *sample) = 0;
    virtual HRESULT ReceiveMultiple(D_IMediaSample **samples, int32_t count, int32_t *processed) = 0;
    // This returns S_OK or S_FALSE to say whether Receive may block the caller; both count as
    // success.
    virtual HRESULT ReceiveCanBlock() = 0;

protected:
    ~D_IMemInputPin() = default;
};

// Task memory: memory handed across an interface, freed by the receiver.
// The allocation function can be replaced (null restores malloc), so that
// callers can exercise the out-of-memory paths.
void *TaskMemAlloc(size_t size);
// A block from TaskMemAlloc is freed here by whoever received it across an interface.
void TaskMemFree(void *block);
using TaskMemAllocFunction = void *(*)(size_t size);
void SetTaskMemAllocFunction(TaskMemAllocFunction function);

// Creates a platform object by class id. CLSCTX_INPROC_SERVER is the only
// context. Classes without an implementation here give REGDB_E_CLASSNOTREG.
constexpr uint32_t CLSCTX_INPROC_SERVER = 1;
// out receives the interface named by iid. The outer argument relates to CLASS_E_NOAGGREGATION,
// declared above.
HRESULT CoCreateInstance(const GUID &classId, D_IUnknown *outer, uint32_t context, const GUID &iid, void **out);
