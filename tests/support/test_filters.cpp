/*
 * Implements the test pins, filter, transform and interface fakes declared in test_filters.h. Pins
 * hand most work to the framework's base classes and record what they are asked: verified
 * subtypes, activations, received samples and peer releases. The three pin kinds share one helper
 * that proposes their proposed list by position. TestFilter owns its pins and bumps the pin-list
 * version on every add. The fakes keep plain counters for references instead of freeing
 * themselves, and SteppedClock fires advise events only when a test moves its time forward.
 */
#include "support/test_filters.h"

#include <algorithm>
#include <cstring>

#include "rezov/media/position_pass_through.h"

namespace test_filters {

// ---- Media types ----

OwnedMediaType::OwnedMediaType(const GUID &major, const GUID &subtype, const GUID &formatType,
                               std::vector<uint8_t> format) {
    // The record is initialized first so that fields not set here hold their empty values; an
    // empty format leaves no format block at all.
    InitMediaType(&record);
    record.majorType = major;
    record.subtype = subtype;
    record.formatType = formatType;
    if (!format.empty()) {
        record.formatSize = static_cast<uint32_t>(format.size());
        // The record gets its own copy of the format bytes, released with the record in the
        // destructor.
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
    // Only the first field varies, so two test ids are equal exactly when their first values are
    // equal.
    return GUID{first, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
}

VerifyFunction AcceptOnly(std::vector<OwnedMediaType> types, HRESULT refusal) {
    // The types are moved into the lambda, so the function keeps its own copies after the caller's
    // vector is gone; an empty list refuses every type.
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
    // Positions outside [0, size) give S_FALSE, which the pins return as the end of their list;
    // with two types, position 2 ends it.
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
    // The subtype is recorded before the verdict, so verifiedSubtypes lists every type offered,
    // accepted or not.
    verifiedSubtypes.push_back(type->subtype);
    return verify ? verify(type) : S_OK;
}

HRESULT TestOutputPin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    return Propose(proposed, position, type);
}

HRESULT TestOutputPin::FinishConnection(D_IPin *receiver) {
    // A failing finishResult returns before the peer is queried, so no input reference is taken; a
    // non-failing code such as S_FALSE is still returned after the reference is stored.
    if (Failed(finishResult)) {
        return finishResult;
    }
    void *found = nullptr;
    if (Succeeded(receiver->QueryInterface(IID_IMemInputPin, &found))) {
        // The reference obtained by QueryInterface is kept here and dropped in ReleasePeer; if the
        // receiver lacks the interface, input stays null and Deliver reports not connected.
        input = static_cast<D_IMemInputPin *>(found);
    }
    return finishResult;
}

HRESULT TestOutputPin::ReleasePeer() {
    // Counted even when no input reference is held; clearing input means a second call releases
    // nothing.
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

HRESULT TestOutputPin::InnerQueryInterface(const GUID &iid, void **out) {
    // The seeking object is answered only when it is set and out is not null; every other request
    // goes to the base pin.
    if (out != nullptr && seeking != nullptr && iid == IID_IMediaSeeking) {
        return HandOutInterface(seeking, out);
    }
    return D_CBasePin::InnerQueryInterface(iid, out);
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
    // Only an exact S_OK counts; S_FALSE or a failure from the base neither increments received
    // nor calls onSample.
    if (result == S_OK) {
        ++received;
        if (onSample) {
            onSample(sample);
        }
    }
    return result;
}

HRESULT TestInputPin::GetAllocatorRequirements(AllocatorProperties *properties) {
    // Without hasRequirements the base pin's answer is given unchanged.
    if (!hasRequirements) {
        return D_CBaseInputPin::GetAllocatorRequirements(properties);
    }
    *properties = requirements;
    return S_OK;
}

HRESULT TestInputPin::GetAllocator(D_IMemAllocator **out) {
    if (refuseAllocator) {
        *out = nullptr;
        return E_NOTIMPL;
    }
    return D_CBaseInputPin::GetAllocator(out);
}

HRESULT TestInputPin::ReceiveCanBlock() {
    return answerCanBlock ? canBlockAnswer : D_CBaseInputPin::ReceiveCanBlock();
}

TestSourcePin::TestSourcePin(TestFilter *filter, const char16_t *name)
    : D_CBaseOutputPin(filter, &filter->filterLock, name) {}

HRESULT TestSourcePin::VerifyMediaType(const MediaTypeRecord *type) {
    // The source accepts only types it proposes itself.
    for (const OwnedMediaType &offered : proposed) {
        if (MediaTypesEqual(offered.get(), type)) {
            return S_OK;
        }
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestSourcePin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    return Propose(proposed, position, type);
}

HRESULT TestSourcePin::SizeBuffers(D_IMemAllocator *allocatorToSize, AllocatorProperties *properties) {
    // The properties given are saved before anything else, so a test can see them even when sizing
    // fails.
    requested = *properties;
    AllocatorProperties request = wanted;
    // The alignment asked for is the larger of the wanted and the given one: wanted 1 and given 16
    // asks for 16.
    request.align = std::max(request.align, properties->align);
    AllocatorProperties actual{};
    const HRESULT result = allocatorToSize->SetProperties(&request, &actual);
    if (Failed(result)) {
        return result;
    }
    // Granting smaller buffers than wanted counts as failure even when SetProperties succeeded.
    return actual.bufferSize < wanted.bufferSize ? E_FAIL : S_OK;
}

HRESULT TestSourcePin::Stream(int count, int32_t size) {
    for (int n = 0; n < count; ++n) {
        D_IMediaSample *sample = nullptr;
        HRESULT result = AcquireOutputSample(&sample, nullptr, nullptr, 0);
        if (Failed(result)) {
            return result;
        }
        uint8_t *data = nullptr;
        sample->GetPointer(&data);
        for (int32_t i = 0; i < size; ++i) {
            // Values wrap to 8 bits: sample 1, byte 255 holds 0.
            data[i] = static_cast<uint8_t>(n + i);
        }
        result = sample->SetActualDataLength(size);
        // Sample n covers times n*1000 to n*1000+1000.
        const ReferenceTime start = n * 1000, stop = start + 1000;
        sample->SetTime(&start, &stop);
        if (Succeeded(result)) {
            // If the length could not be set, the sample is not pushed and that failure is
            // returned after the sample is released.
            result = PushSample(sample);
        }
        sample->Release();
        if (result != S_OK) {
            // A success code other than S_OK, such as S_FALSE from a peer that stops accepting,
            // becomes E_FAIL so streaming stops and the caller sees a failure.
            return Failed(result) ? result : E_FAIL;
        }
    }
    // End of stream is sent only after all count samples were pushed.
    return PushEndOfStream();
}

DoublingTransform::DoublingTransform() : D_CTransformFilter(nullptr, TestGuid(0xD0)) {}

D_CBasePin *DoublingTransform::PinAt(int32_t index) {
    // Both pins are created together on the first PinAt; index 0 is the input, 1 the output, and
    // any other index gives null.
    if (inputPin == nullptr) {
        inputPin = new D_CTransformInputPin(u"In", this);
        outputPin = new D_CTransformOutputPin(u"Out", this);
    }
    return index == 0 ? static_cast<D_CBasePin *>(inputPin) : index == 1 ? outputPin : nullptr;
}

HRESULT DoublingTransform::VerifyInputType(const MediaTypeRecord *type) {
    // Only the major type is compared; subtype and format are not checked.
    return type->majorType == acceptedMajor ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DoublingTransform::VerifyTransform(const MediaTypeRecord *input, const MediaTypeRecord *output) {
    // The output type must equal the input type exactly.
    return MediaTypesEqual(input, output) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DoublingTransform::SizeOutputBuffers(D_IMemAllocator *allocatorToSize, AllocatorProperties *properties) {
    AllocatorProperties request = outputBuffers;
    request.align = std::max(request.align, properties->align);
    AllocatorProperties actual{};
    const HRESULT result = allocatorToSize->SetProperties(&request, &actual);
    if (Failed(result)) {
        return result;
    }
    // As in TestSourcePin::SizeBuffers, buffers smaller than outputBuffers.bufferSize fail even
    // after SetProperties succeeds.
    return actual.bufferSize < outputBuffers.bufferSize ? E_FAIL : S_OK;
}

HRESULT DoublingTransform::ProposeOutputType(int32_t position, MediaTypeRecord *type) {
    // Exactly one output type is offered: the input pin's connection type at position 0.
    if (position != 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return CopyMediaTypeRecord(type, &inputPin->ConnectionType());
}

HRESULT DoublingTransform::OnConnectionComplete(PinDirection, D_IPin *) {
    return S_OK;
}

HRESULT DoublingTransform::ProcessSample(D_IMediaSample *sample) {
    D_IMediaSample *out = nullptr;
    HRESULT result = outputPin->AcquireOutputSample(&out, nullptr, nullptr, 0);
    if (Failed(result)) {
        return result;
    }
    uint8_t *source = nullptr;
    uint8_t *target = nullptr;
    sample->GetPointer(&source);
    out->GetPointer(&target);
    const int32_t length = sample->GetActualDataLength();
    // The output takes the input's actual length; if that fails, nothing is copied, pushed or
    // counted.
    result = out->SetActualDataLength(length);
    if (Succeeded(result)) {
        for (int32_t i = 0; i < length; ++i) {
            // Doubling wraps modulo 256, so 0x81 becomes 0x02.
            target[i] = static_cast<uint8_t>(source[i] * 2);
        }
        ReferenceTime start = 0, stop = 0;
        // Times are copied only when the input sample has them.
        if (Succeeded(sample->GetTime(&start, &stop))) {
            out->SetTime(&start, &stop);
        }
        result = outputPin->PushSample(out);
        // Counted after the push whatever the push returned, so processed counts attempts, not
        // deliveries.
        ++processed;
    }
    // The output sample is released on every path once acquired.
    out->Release();
    return result;
}

HRESULT DoublingTransform::OnStreamingStart() {
    ++streamingStarts;
    return S_OK;
}

HRESULT DoublingTransform::OnStreamingStop() {
    ++streamingStops;
    return S_OK;
}

// ---- Filter ----

TestFilter::TestFilter() : D_CBaseFilter(nullptr, &filterLock, TestGuid(0xF1)) {}

TestFilter::~TestFilter() = default;

TestOutputPin *TestFilter::AddOutput(const char16_t *name) {
    // Each pin is held by unique_ptr, so the returned pointer stays valid when the vector grows.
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

TestSourcePin *TestFilter::AddSource(const char16_t *name) {
    auto pin = std::make_unique<TestSourcePin>(this, name);
    TestSourcePin *result = pin.get();
    pins.push_back(std::move(pin));
    IncrementPinListVersion();
    return result;
}

D_CBasePin *TestFilter::PinAt(int32_t index) {
    // nullPinAt is -1 by default and never matches a valid index; setting it to 1 makes PinAt(1)
    // null while PinCount still counts that pin.
    if (index == nullPinAt || index < 0 || static_cast<size_t>(index) >= pins.size()) {
        return nullptr;
    }
    return pins[static_cast<size_t>(index)].get();
}

HRESULT TestFilter::Pause() {
    // Counted before the base Pause runs, so failed pauses are counted too.
    ++pauseCalls;
    return D_CBaseFilter::Pause();
}

// ---- Fakes ----

HRESULT TestSample::QueryInterface(const GUID &iid, void **out) {
    // Every interface is answered with the same pointer, IMediaSample2 only when answersSample2 is
    // set, and AddRef raises references.
    if (iid == IID_IUnknown || iid == IID_IMediaSample || (answersSample2 && iid == IID_IMediaSample2)) {
        *out = static_cast<D_IMediaSample2 *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestSample::GetPointer(uint8_t **buffer) {
    // Every getter increments propertyReads.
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
        return VFW_E_SAMPLE_TIME_NOT_SET;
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
    // The actual length is always the whole data size, the same value GetSize gives.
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
    // A caller's struct smaller than the full SampleProperties is refused.
    if (size < sizeof(SampleProperties)) {
        return E_INVALIDARG;
    }
    *properties = SampleProperties{};
    properties->size = sizeof(SampleProperties);
    // Each set flag adds its bit; a sample with syncPoint and hasTime reports splice point, time
    // valid and stop valid.
    properties->sampleFlags = (syncPoint ? kSampleSplicePoint : 0) | (preroll ? kSamplePreroll : 0) |
                              (discontinuity ? kSampleDiscontinuity : 0) |
                              (hasTime ? kSampleTimeValid | kSampleStopValid : 0) |
                              (mediaType ? kSampleTypeChanged : 0);
    properties->actualDataLength = static_cast<int32_t>(data.size());
    properties->start = start;
    properties->stop = stop;
    properties->streamId = streamId;
    // This points at the sample's own record without cloning, so it is valid only while mediaType
    // is held.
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
    // decommitResult lets a test make Decommit fail while still counting the call.
    return decommitResult;
}

HRESULT TestGraph::QueryInterface(const GUID &iid, void **out) {
    // IUnknown is answered as the graph; without answersGraph2 only IUnknown and the event sink
    // are answered.
    if (iid == IID_IMediaEventSink) {
        *out = static_cast<D_IMediaEventSink *>(this);
    } else if (iid == IID_IUnknown || (answersGraph2 && iid == IID_IFilterGraph2)) {
        *out = static_cast<D_IFilterGraph2 *>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The reference count is raised here directly rather than through AddRef.
    ++references;
    return S_OK;
}

HRESULT TestGraph::Reconnect(D_IPin *pin) {
    reconnected.push_back(pin);
    return S_OK;
}

HRESULT TestGraph::ReconnectEx(D_IPin *pin, const MediaTypeRecord *) {
    ++reconnectExCalls;
    // Both reconnect calls append to the same list, so reconnectExCalls tells which one was used.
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

HRESULT SteppedClock::QueryInterface(const GUID &, void **out) {
    *out = static_cast<D_IReferenceClock *>(this);
    return S_OK;
}

HRESULT SteppedClock::GetTime(ReferenceTime *time) {
    std::lock_guard<std::mutex> guard(mutex);
    *time = now;
    return S_OK;
}

HRESULT SteppedClock::AdviseTime(ReferenceTime baseTime, ReferenceTime streamTime, uintptr_t event, uintptr_t *cookie) {
    // The one mutex makes GetTime, AdviseTime, Unadvise and AdvanceTo exclusive with each other.
    std::lock_guard<std::mutex> guard(mutex);
    *cookie = nextCookie++;
    // An advise already due is fired at once and not stored: with now 500, base 200 and stream 300
    // it fires immediately, and Unadvise of its cookie then gives S_FALSE.
    if (baseTime + streamTime <= now) {
        SetEventObject(reinterpret_cast<EventObject *>(event));
    } else {
        advises.push_back(Advise{*cookie, baseTime + streamTime, event});
    }
    return S_OK;
}

HRESULT SteppedClock::Unadvise(uintptr_t cookie) {
    std::lock_guard<std::mutex> guard(mutex);
    for (auto it = advises.begin(); it != advises.end(); ++it) {
        if (it->cookie == cookie) {
            advises.erase(it);
            return S_OK;
        }
    }
    // An unknown or already fired cookie gives S_FALSE.
    return S_FALSE;
}

void SteppedClock::AdvanceTo(ReferenceTime time) {
    std::lock_guard<std::mutex> guard(mutex);
    now = time;
    // erase returns the next element, so every advise due at or before the new time fires in one
    // call; with advises due 100 and 300, AdvanceTo(200) fires only the first, and setting an
    // earlier time fires nothing.
    for (auto it = advises.begin(); it != advises.end();) {
        if (it->due <= now) {
            SetEventObject(reinterpret_cast<EventObject *>(it->event));
            it = advises.erase(it);
        } else {
            ++it;
        }
    }
}

size_t SteppedClock::PendingAdvises() {
    std::lock_guard<std::mutex> guard(mutex);
    return advises.size();
}

} // namespace test_filters
