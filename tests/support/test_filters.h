// Test filters for the media filter framework: a filter holding any number of
// test pins, an output pin that proposes chosen media types and hands samples
// to its peer, an input pin that accepts chosen types and counts what it gets,
// and fakes of the sample, allocator, graph and clock interfaces that record
// how they were called.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rezov/media/allocator.h"
#include "rezov/media/base_pin.h"
#include "rezov/media/transform_filter.h"

namespace test_filters {

// A media type record that owns its format block.
class OwnedMediaType {
public:
    OwnedMediaType(const GUID &major, const GUID &subtype, const GUID &formatType = GUID_NULL,
                   std::vector<uint8_t> format = {});
    OwnedMediaType(const OwnedMediaType &other);
    OwnedMediaType &operator=(const OwnedMediaType &other);
    ~OwnedMediaType();
    MediaTypeRecord *get() { return &record; }
    const MediaTypeRecord *get() const { return &record; }

private:
    MediaTypeRecord record;
};

// Made-up ids for test types.
GUID TestGuid(uint32_t first);

using VerifyFunction = std::function<HRESULT(const MediaTypeRecord *type)>;

// Accepts exactly the given types (MediaTypesEqual), refusing others with refusal.
VerifyFunction AcceptOnly(std::vector<OwnedMediaType> types, HRESULT refusal = VFW_E_TYPE_NOT_ACCEPTED);

class TestFilter;

class TestOutputPin : public D_CBasePin {
public:
    TestOutputPin(TestFilter *filter, const char16_t *name);

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type) override;
    HRESULT FinishConnection(D_IPin *receiver) override;
    HRESULT ReleasePeer() override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }
    HRESULT OnActivate() override;

    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;

    // Hands a sample to the connected input pin.
    HRESULT Deliver(D_IMediaSample *sample);
    void SetCanReconnectWhenActive(bool value) { canReconnectWhenActive = value; }
    void SetTryOwnTypesFirst(bool value) { tryOwnTypesFirst = value; }
    void BumpMediaTypeListVersion() { IncrementMediaTypeListVersion(); }

    std::vector<OwnedMediaType> proposed;
    VerifyFunction verify; // unset: accept every type
    HRESULT finishResult = S_OK;
    int releasePeerCalls = 0;
    int activations = 0;
    std::vector<GUID> verifiedSubtypes;
    // Answered for the seeking interface, when set (no reference held).
    D_IUnknown *seeking = nullptr;

private:
    D_IMemInputPin *input = nullptr;
};

// A source's output pin that negotiates an allocator and streams samples.
class TestSourcePin : public D_CBaseOutputPin {
public:
    TestSourcePin(TestFilter *filter, const char16_t *name);

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type) override;
    HRESULT SizeBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) override;

    // Sends count samples of size bytes, byte i of sample n being (n + i) & 0xFF,
    // then end of stream. Returns the first failure.
    HRESULT Stream(int count, int32_t size);

    std::vector<OwnedMediaType> proposed;
    AllocatorProperties wanted{4, 4096, 1, 0};
    AllocatorProperties requested{}; // what SizeBuffers was given
};

class TestInputPin : public D_CBaseInputPin {
public:
    TestInputPin(TestFilter *filter, const char16_t *name);

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type) override;
    HRESULT OnActivate() override;
    HRESULT EndOfStream() override;
    HRESULT Receive(D_IMediaSample *sample) override;
    HRESULT ReceiveCanBlock() override;
    HRESULT GetAllocatorRequirements(AllocatorProperties *properties) override;

    std::vector<OwnedMediaType> proposed;
    VerifyFunction verify;
    // Called with every accepted sample.
    std::function<void(D_IMediaSample *sample)> onSample;
    // Given by GetAllocatorRequirements when set.
    bool hasRequirements = false;
    AllocatorProperties requirements{};
    // GetAllocator fails when set.
    bool refuseAllocator = false;
    HRESULT GetAllocator(D_IMemAllocator **allocator) override;
    std::vector<GUID> verifiedSubtypes;
    HRESULT canBlockAnswer = S_OK; // S_OK: the base answer
    bool answerCanBlock = false;
    int activations = 0;
    int endOfStreams = 0;
    int received = 0;
};

class TestFilter : public D_CBaseFilter {
public:
    TestFilter();
    ~TestFilter() override;

    TestOutputPin *AddOutput(const char16_t *name);
    TestInputPin *AddInput(const char16_t *name);
    TestSourcePin *AddSource(const char16_t *name);

    int32_t PinCount() override { return static_cast<int32_t>(pins.size()); }
    D_CBasePin *PinAt(int32_t index) override;
    HRESULT Pause() override;

    int pauseCalls = 0;
    int32_t nullPinAt = -1; // PinAt gives null for this index
    D_CCritSec filterLock;

private:
    std::vector<std::unique_ptr<D_CBasePin>> pins;
};

// A sample on the stack: counts its references and property reads.
class TestSample final : public D_IMediaSample2 {
public:
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }

    HRESULT GetPointer(uint8_t **buffer) override;
    int32_t GetSize() override;
    HRESULT GetTime(ReferenceTime *start, ReferenceTime *stop) override;
    HRESULT SetTime(const ReferenceTime *, const ReferenceTime *) override { return E_NOTIMPL; }
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(int32_t) override { return E_NOTIMPL; }
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(int32_t) override { return E_NOTIMPL; }
    int32_t GetActualDataLength() override;
    HRESULT SetActualDataLength(int32_t) override { return E_NOTIMPL; }
    HRESULT GetMediaType(MediaTypeRecord **type) override;
    HRESULT SetMediaType(const MediaTypeRecord *) override { return E_NOTIMPL; }
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(int32_t) override { return E_NOTIMPL; }
    HRESULT GetMediaTime(int64_t *, int64_t *) override { return E_NOTIMPL; }
    HRESULT SetMediaTime(const int64_t *, const int64_t *) override { return E_NOTIMPL; }
    HRESULT GetProperties(uint32_t size, SampleProperties *properties) override;
    HRESULT SetProperties(uint32_t, const SampleProperties *) override { return E_NOTIMPL; }

    bool answersSample2 = false;
    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;
    bool hasTime = false;
    ReferenceTime start = 0;
    ReferenceTime stop = 0;
    std::unique_ptr<OwnedMediaType> mediaType; // announced with the sample when set
    std::vector<uint8_t> data;
    uint32_t streamId = 0;
    int32_t references = 0;
    int propertyReads = 0;
};

// A transform doubling the value of every byte (modulo 256); its output
// type is its input type.
class DoublingTransform : public D_CTransformFilter {
public:
    DoublingTransform();

    D_CBasePin *PinAt(int32_t index) override;
    HRESULT VerifyInputType(const MediaTypeRecord *type) override;
    HRESULT VerifyTransform(const MediaTypeRecord *input, const MediaTypeRecord *output) override;
    HRESULT SizeOutputBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) override;
    HRESULT ProposeOutputType(int32_t position, MediaTypeRecord *type) override;
    HRESULT OnConnectionComplete(PinDirection direction, D_IPin *peer) override;
    HRESULT ProcessSample(D_IMediaSample *sample) override;
    HRESULT OnStreamingStart() override;
    HRESULT OnStreamingStop() override;

    GUID acceptedMajor{};
    AllocatorProperties outputBuffers{4, 4096, 1, 0};
    int streamingStarts = 0;
    int streamingStops = 0;
    int processed = 0;
};

class TestAllocator final : public D_IMemAllocator {
public:
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    HRESULT SetProperties(const AllocatorProperties *, AllocatorProperties *) override { return E_NOTIMPL; }
    HRESULT GetProperties(AllocatorProperties *) override { return E_NOTIMPL; }
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(D_IMediaSample **, ReferenceTime *, ReferenceTime *, uint32_t) override { return E_NOTIMPL; }
    HRESULT ReleaseBuffer(D_IMediaSample *) override { return E_NOTIMPL; }

    int32_t references = 0;
    int commits = 0;
    int decommits = 0;
    HRESULT decommitResult = S_OK;
};

struct GraphEvent {
    int32_t code;
    intptr_t param1;
    intptr_t param2;
};

// A graph that records the events and reconnect requests of its filters.
class TestGraph final : public D_IFilterGraph2, public D_IMediaEventSink {
public:
    HRESULT QueryInterface(const GUID &iid, void **out) override;
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }

    HRESULT AddFilter(D_IBaseFilter *, const char16_t *) override { return E_NOTIMPL; }
    HRESULT RemoveFilter(D_IBaseFilter *) override { return E_NOTIMPL; }
    HRESULT EnumFilters(D_IEnumFilters **) override { return E_NOTIMPL; }
    HRESULT FindFilterByName(const char16_t *, D_IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(D_IPin *, D_IPin *, const MediaTypeRecord *) override { return E_NOTIMPL; }
    HRESULT Reconnect(D_IPin *pin) override;
    HRESULT Disconnect(D_IPin *) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return E_NOTIMPL; }
    HRESULT Connect(D_IPin *, D_IPin *) override { return E_NOTIMPL; }
    HRESULT Render(D_IPin *) override { return E_NOTIMPL; }
    HRESULT RenderFile(const char16_t *, const char16_t *) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(const char16_t *, const char16_t *, D_IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT SetLogFile(uintptr_t) override { return E_NOTIMPL; }
    HRESULT Abort() override { return E_NOTIMPL; }
    HRESULT ShouldOperationContinue() override { return E_NOTIMPL; }
    HRESULT AddSourceFilterForMoniker(void *, void *, const char16_t *, D_IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT ReconnectEx(D_IPin *pin, const MediaTypeRecord *type) override;
    HRESULT RenderEx(D_IPin *, uint32_t, uint32_t *) override { return E_NOTIMPL; }
    HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) override;

    bool answersGraph2 = true;
    int32_t references = 0;
    std::vector<GraphEvent> events;
    std::vector<D_IPin *> reconnected;
    int reconnectExCalls = 0;
};

class TestClock final : public D_IReferenceClock {
public:
    HRESULT QueryInterface(const GUID &, void **out) override;
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    HRESULT GetTime(ReferenceTime *time) override;
    HRESULT AdviseTime(ReferenceTime, ReferenceTime, uintptr_t, uintptr_t *) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(ReferenceTime, ReferenceTime, uintptr_t, uintptr_t *) override { return E_NOTIMPL; }
    HRESULT Unadvise(uintptr_t) override { return E_NOTIMPL; }

    ReferenceTime now = 0;
    int32_t references = 0;
};

// A clock whose time the test sets; advises fire when the time passes them.
class SteppedClock final : public D_IReferenceClock {
public:
    HRESULT QueryInterface(const GUID &, void **out) override;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT GetTime(ReferenceTime *time) override;
    HRESULT AdviseTime(ReferenceTime baseTime, ReferenceTime streamTime, uintptr_t event, uintptr_t *cookie) override;
    HRESULT AdvisePeriodic(ReferenceTime, ReferenceTime, uintptr_t, uintptr_t *) override { return E_NOTIMPL; }
    HRESULT Unadvise(uintptr_t cookie) override;

    // Sets the time and sets the events of the advises it reached.
    void AdvanceTo(ReferenceTime time);
    size_t PendingAdvises();

private:
    struct Advise {
        uintptr_t cookie;
        ReferenceTime due;
        uintptr_t event;
    };
    std::mutex mutex;
    ReferenceTime now = 0;
    uintptr_t nextCookie = 1;
    std::vector<Advise> advises;
};

} // namespace test_filters
