#include "support/test_filters.h"

#include <cstring>

namespace test_filters {

// ---- Media types ----

OwnedMediaType::OwnedMediaType(const GUID &major, const GUID &subtype, const GUID &formatType,
                               std::vector<uint8_t> format) {
    InitMediaType(&record);
    record.majorType = major;
    record.subtype = subtype;
    record.formatType = formatType;
    if (!format.empty()) {
        record.formatSize = static_cast<uint32_t>(format.size());
        record.formatBlock = static_cast<uint8_t *>(TaskMemAlloc(format.size()));
        std::memcpy(record.formatBlock, format.data(), format.size());
    }
}

OwnedMediaType::OwnedMediaType(const OwnedMediaType &other) {
    CopyMediaTypeRecord(&record, &other.record);
}

OwnedMediaType &OwnedMediaType::operator=(const OwnedMediaType &other) {
    AssignMediaType(&record, &other.record);
    return *this;
}

OwnedMediaType::~OwnedMediaType() {
    DestroyMediaType(&record);
}

GUID TestGuid(uint32_t first) {
    return GUID{first, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

VerifyFunction AcceptOnly(std::vector<OwnedMediaType> types, HRESULT refusal) {
    return [types = std::move(types), refusal](const MediaTypeRecord *type) {
        for (const OwnedMediaType &accepted : types) {
            if (MediaTypesEqual(accepted.get(), type)) {
                return S_OK;
            }
        }
        return refusal;
    };
}

namespace {
HRESULT Propose(const std::vector<OwnedMediaType> &types, int32_t position, MediaTypeRecord *type) {
    if (position < 0 || static_cast<size_t>(position) >= types.size()) {
        return S_FALSE;
    }
    return CopyMediaTypeRecord(type, types[static_cast<size_t>(position)].get());
}
} // namespace

// ---- Pins ----

TestOutputPin::TestOutputPin(TestFilter *filter, const char16_t *name)
    : D_CBasePin(filter, &filter->filterLock, name, PINDIR_OUTPUT) {}

HRESULT TestOutputPin::VerifyMediaType(const MediaTypeRecord *type) {
    verifiedSubtypes.push_back(type->subtype);
    return verify ? verify(type) : S_OK;
}

HRESULT TestOutputPin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    return Propose(proposed, position, type);
}

HRESULT TestOutputPin::FinishConnection(D_IPin *receiver) {
    if (Failed(finishResult)) {
        return finishResult;
    }
    void *found = nullptr;
    if (Succeeded(receiver->QueryInterface(IID_IMemInputPin, &found))) {
        input = static_cast<D_IMemInputPin *>(found);
    }
    return finishResult;
}

HRESULT TestOutputPin::ReleasePeer() {
    ++releasePeerCalls;
    if (input != nullptr) {
        input->Release();
        input = nullptr;
    }
    return S_OK;
}

HRESULT TestOutputPin::OnActivate() {
    ++activations;
    return S_OK;
}

HRESULT TestOutputPin::Deliver(D_IMediaSample *sample) {
    return input != nullptr ? input->Receive(sample) : VFW_E_NOT_CONNECTED;
}

TestInputPin::TestInputPin(TestFilter *filter, const char16_t *name)
    : D_CBaseInputPin(filter, &filter->filterLock, name) {}

HRESULT TestInputPin::VerifyMediaType(const MediaTypeRecord *type) {
    verifiedSubtypes.push_back(type->subtype);
    return verify ? verify(type) : S_OK;
}

HRESULT TestInputPin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    return Propose(proposed, position, type);
}

HRESULT TestInputPin::OnActivate() {
    ++activations;
    return S_OK;
}

HRESULT TestInputPin::EndOfStream() {
    ++endOfStreams;
    return S_OK;
}

HRESULT TestInputPin::Receive(D_IMediaSample *sample) {
    const HRESULT result = D_CBaseInputPin::Receive(sample);
    if (result == S_OK) {
        ++received;
    }
    return result;
}

HRESULT TestInputPin::ReceiveCanBlock() {
    return answerCanBlock ? canBlockAnswer : D_CBaseInputPin::ReceiveCanBlock();
}

// ---- Filter ----

TestFilter::TestFilter() : D_CBaseFilter(nullptr, &filterLock, TestGuid(0xF1)) {}

TestFilter::~TestFilter() = default;

TestOutputPin *TestFilter::AddOutput(const char16_t *name) {
    auto pin = std::make_unique<TestOutputPin>(this, name);
    TestOutputPin *result = pin.get();
    pins.push_back(std::move(pin));
    IncrementPinListVersion();
    return result;
}

TestInputPin *TestFilter::AddInput(const char16_t *name) {
    auto pin = std::make_unique<TestInputPin>(this, name);
    TestInputPin *result = pin.get();
    pins.push_back(std::move(pin));
    IncrementPinListVersion();
    return result;
}

D_CBasePin *TestFilter::PinAt(int32_t index) {
    if (index == nullPinAt || index < 0 || static_cast<size_t>(index) >= pins.size()) {
        return nullptr;
    }
    return pins[static_cast<size_t>(index)].get();
}

HRESULT TestFilter::Pause() {
    ++pauseCalls;
    return D_CBaseFilter::Pause();
}

// ---- Fakes ----

HRESULT TestSample::QueryInterface(const GUID &iid, void **out) {
    if (iid == IID_IUnknown || iid == IID_IMediaSample || (answersSample2 && iid == IID_IMediaSample2)) {
        *out = static_cast<D_IMediaSample2 *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestSample::GetPointer(uint8_t **buffer) {
    ++propertyReads;
    *buffer = data.data();
    return S_OK;
}

int32_t TestSample::GetSize() {
    ++propertyReads;
    return static_cast<int32_t>(data.size());
}

HRESULT TestSample::GetTime(ReferenceTime *startOut, ReferenceTime *stopOut) {
    ++propertyReads;
    if (!hasTime) {
        return static_cast<HRESULT>(0x80040249); // no time set
    }
    *startOut = start;
    *stopOut = stop;
    return S_OK;
}

HRESULT TestSample::IsSyncPoint() {
    ++propertyReads;
    return syncPoint ? S_OK : S_FALSE;
}

HRESULT TestSample::IsPreroll() {
    ++propertyReads;
    return preroll ? S_OK : S_FALSE;
}

int32_t TestSample::GetActualDataLength() {
    ++propertyReads;
    return static_cast<int32_t>(data.size());
}

HRESULT TestSample::GetMediaType(MediaTypeRecord **type) {
    ++propertyReads;
    if (!mediaType) {
        *type = nullptr;
        return S_FALSE;
    }
    *type = CloneMediaTypeRecord(mediaType->get());
    return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TestSample::IsDiscontinuity() {
    ++propertyReads;
    return discontinuity ? S_OK : S_FALSE;
}

HRESULT TestSample::GetProperties(uint32_t size, SampleProperties *properties) {
    ++propertyReads;
    if (size < sizeof(SampleProperties)) {
        return E_INVALIDARG;
    }
    *properties = SampleProperties{};
    properties->size = sizeof(SampleProperties);
    properties->sampleFlags = (syncPoint ? kSampleSplicePoint : 0) | (preroll ? kSamplePreroll : 0) |
                              (discontinuity ? kSampleDiscontinuity : 0) |
                              (hasTime ? kSampleTimeValid | kSampleStopValid : 0) |
                              (mediaType ? kSampleTypeChanged : 0);
    properties->actualDataLength = static_cast<int32_t>(data.size());
    properties->start = start;
    properties->stop = stop;
    properties->mediaType = mediaType ? mediaType->get() : nullptr;
    properties->buffer = data.data();
    properties->bufferSize = static_cast<int32_t>(data.size());
    return S_OK;
}

HRESULT TestAllocator::QueryInterface(const GUID &iid, void **out) {
    if (iid == IID_IUnknown || iid == IID_IMemAllocator) {
        *out = static_cast<D_IMemAllocator *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestAllocator::Commit() {
    ++commits;
    return S_OK;
}

HRESULT TestAllocator::Decommit() {
    ++decommits;
    return decommitResult;
}

HRESULT TestGraph::QueryInterface(const GUID &iid, void **out) {
    if (iid == IID_IMediaEventSink) {
        *out = static_cast<D_IMediaEventSink *>(this);
    } else if (iid == IID_IUnknown || (answersGraph2 && iid == IID_IFilterGraph2)) {
        *out = static_cast<D_IFilterGraph2 *>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ++references;
    return S_OK;
}

HRESULT TestGraph::Reconnect(D_IPin *pin) {
    reconnected.push_back(pin);
    return S_OK;
}

HRESULT TestGraph::ReconnectEx(D_IPin *pin, const MediaTypeRecord *) {
    ++reconnectExCalls;
    reconnected.push_back(pin);
    return S_OK;
}

HRESULT TestGraph::Notify(int32_t code, intptr_t param1, intptr_t param2) {
    events.push_back({code, param1, param2});
    return S_OK;
}

HRESULT TestClock::QueryInterface(const GUID &, void **out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestClock::GetTime(ReferenceTime *time) {
    *time = now;
    return S_OK;
}

} // namespace test_filters
