/*
 * Implements the generic one-input, one-output transform filter and the output pin base it builds
 * on. The output pin takes its peer's memory input interface, negotiates an allocator on
 * connection (downstream's first, then a default one) and forwards samples, end of stream, flushes
 * and segments downstream. The filter routes pin events through hooks for type checks, connection
 * changes, streaming start and stop, quality and sample processing. It uses two locks: filterLock
 * guards state, while receiveLock is held around each received sample and during the streaming
 * part of Stop. A decode filter and a single-type output pin reuse these pieces.
 */
#include "rezov/media/transform_filter.h"

#include <algorithm>

#include "rezov/media/media_type.h"
#include "rezov/media/position_pass_through.h"

namespace {
// Null strings compare equal only to each other; otherwise characters are compared up to the first
// difference or the end of a.
bool WideEquals(const char16_t *a, const char16_t *b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
} // namespace

// ---- D_CBaseOutputPin ----

D_CBaseOutputPin::D_CBaseOutputPin(D_CBaseFilter *filter, D_CCritSec *lock, const char16_t *name)
    : D_CBasePin(filter, lock, name, PINDIR_OUTPUT) {}

// Activation commits the negotiated allocator so buffers can be handed out; without one, both
// activation and deactivation fail with VFW_E_NO_ALLOCATOR.
HRESULT D_CBaseOutputPin::OnActivate() {
    return allocator == nullptr ? VFW_E_NO_ALLOCATOR : allocator->Commit();
}

HRESULT D_CBaseOutputPin::OnDeactivate() {
    // Clears the runtime error flag, so the next run starts without it.
    runTimeError = false;
    return allocator == nullptr ? VFW_E_NO_ALLOCATOR : allocator->Decommit();
}

// Any IMemInputPin held from an earlier candidate is released before the new one is queried, so on
// failure none is held.
HRESULT D_CBaseOutputPin::VerifyPeer(D_IPin *candidate) {
    HRESULT result = D_CBasePin::VerifyPeer(candidate);
    if (Failed(result)) {
        return result;
    }
    if (downstreamInput != nullptr) {
        downstreamInput->Release();
        downstreamInput = nullptr;
    }
    void *found = nullptr;
    result = candidate->QueryInterface(IID_IMemInputPin, &found);
    if (Failed(result)) {
        return result;
    }
    downstreamInput = static_cast<D_IMemInputPin *>(found);
    return S_OK;
}

// A failed decommit returns at once, leaving both the allocator and the downstream input held.
HRESULT D_CBaseOutputPin::ReleasePeer() {
    if (allocator != nullptr) {
        const HRESULT result = allocator->Decommit();
        if (Failed(result)) {
            return result;
        }
        allocator->Release();
        allocator = nullptr;
    }
    if (downstreamInput != nullptr) {
        downstreamInput->Release();
        downstreamInput = nullptr;
    }
    return S_OK;
}

HRESULT D_CBaseOutputPin::FinishConnection(D_IPin *) {
    return NegotiateAllocator(downstreamInput, &allocator);
}

// Tries the downstream input's allocator and then the default one, each sized by SizeBuffers and
// announced with NotifyAllocator as writable; the first to pass all three steps stays in *out, and
// if both fail, *out is null and the last error is returned.
HRESULT D_CBaseOutputPin::NegotiateAllocator(D_IMemInputPin *input, D_IMemAllocator **out) {
    *out = nullptr;
    if (input == nullptr) {
        return E_POINTER;
    }
    AllocatorProperties properties{};
    // Requirements are optional: when the input leaves them unset, the zero-initialised properties
    // are used.
    input->GetAllocatorRequirements(&properties);
    // An alignment of 0 is requested as 1.
    if (properties.align == 0) {
        properties.align = 1;
    }
    HRESULT result = input->GetAllocator(out);
    if (Succeeded(result)) {
        result = SizeBuffers(*out, &properties);
        if (Succeeded(result)) {
            result = input->NotifyAllocator(*out, 0);
            if (Succeeded(result)) {
                return S_OK;
            }
        }
    }
    if (*out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    result = CreateDefaultAllocator(out);
    if (Succeeded(result)) {
        result = SizeBuffers(*out, &properties);
        if (Succeeded(result)) {
            result = input->NotifyAllocator(*out, 0);
            if (Succeeded(result)) {
                return S_OK;
            }
        }
    }
    if (*out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    return result;
}

HRESULT D_CBaseOutputPin::AcquireOutputSample(D_IMediaSample **sample, ReferenceTime *start, ReferenceTime *stop,
                                              uint32_t flags) {
    return allocator == nullptr ? E_NOINTERFACE : allocator->GetBuffer(sample, start, stop, flags);
}

// Samples go through the downstream IMemInputPin taken in VerifyPeer; without one the result is
// VFW_E_NOT_CONNECTED.
HRESULT D_CBaseOutputPin::PushSample(D_IMediaSample *sample) {
    return downstreamInput == nullptr ? VFW_E_NOT_CONNECTED : downstreamInput->Receive(sample);
}

HRESULT D_CBaseOutputPin::CreateDefaultAllocator(D_IMemAllocator **out) {
    return CreateSystemMemoryAllocator(out);
}

// Stream events go to the connected peer pin rather than to the memory input.
HRESULT D_CBaseOutputPin::PushEndOfStream() {
    return peer == nullptr ? VFW_E_NOT_CONNECTED : peer->EndOfStream();
}

HRESULT D_CBaseOutputPin::PushBeginFlush() {
    return peer == nullptr ? VFW_E_NOT_CONNECTED : peer->BeginFlush();
}

HRESULT D_CBaseOutputPin::PushEndFlush() {
    return peer == nullptr ? VFW_E_NOT_CONNECTED : peer->EndFlush();
}

HRESULT D_CBaseOutputPin::PushNewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    return peer == nullptr ? VFW_E_NOT_CONNECTED : peer->NewSegment(start, stop, rate);
}

HRESULT D_CBaseOutputPin::Notify(D_IBaseFilter *, Quality) {
    return E_NOTIMPL;
}

// ---- D_CTransformFilter ----

D_CTransformFilter::D_CTransformFilter(D_IUnknown *outer, const GUID &classId)
    : D_CBaseFilter(outer, &filterLock, classId) {}

// The filter owns both pins and deletes them with itself.
D_CTransformFilter::~D_CTransformFilter() {
    delete inputPin;
    delete outputPin;
}

// Ids "In" and "Out" map to indices 0 and 1; a null pin there is reported as E_OUTOFMEMORY, and a
// found pin is returned with a reference added.
HRESULT D_CTransformFilter::FindPin(const char16_t *id, D_IPin **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    D_CBasePin *pin;
    if (WideEquals(id, u"In")) {
        pin = PinAt(0);
    } else if (WideEquals(id, u"Out")) {
        pin = PinAt(1);
    } else {
        *out = nullptr;
        return VFW_E_NOT_FOUND;
    }
    if (pin == nullptr) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = pin->AsPin();
    (*out)->AddRef();
    return S_OK;
}

HRESULT D_CTransformFilter::Stop() {
    ScopedCritSecLock guard(&filterLock);
    if (state == State_Stopped) {
        return S_OK;
    }
    // With either pin unconnected, the state just becomes stopped, without deactivating pins or
    // calling OnStreamingStop.
    if (inputPin == nullptr || !inputPin->IsConnected() || outputPin == nullptr || !outputPin->IsConnected()) {
        state = State_Stopped;
        endOfStreamSent = false;
        return S_OK;
    }
    // Deactivating the input first releases a streaming thread blocked in
    // its allocator, so that it can leave the receive lock.
    inputPin->OnDeactivate();
    ScopedCritSecLock streaming(&receiveLock);
    outputPin->OnDeactivate();
    // OnStreamingStop runs while receiveLock is held, so no sample is inside ProcessSample; only
    // on success does the state become stopped and the end-of-stream marker reset.
    const HRESULT result = OnStreamingStop();
    if (Succeeded(result)) {
        state = State_Stopped;
        endOfStreamSent = false;
    }
    return result;
}

// An already paused filter does nothing. With no connected input, end of stream is sent downstream
// once and the state becomes paused. With no connected output, the state just becomes paused. With
// both connected, a pause from stopped first runs OnStreamingStart under receiveLock, then the
// base pause.
HRESULT D_CTransformFilter::Pause() {
    ScopedCritSecLock guard(&filterLock);
    HRESULT result = S_OK;
    if (state == State_Paused) {
        // nothing to do
    } else if (inputPin == nullptr || !inputPin->IsConnected()) {
        // Nothing will arrive: tell downstream once, so it does not wait.
        if (outputPin != nullptr && !endOfStreamSent) {
            outputPin->PushEndOfStream();
            // The marker stays set until a Stop, so repeated pauses send end of stream only once.
            endOfStreamSent = true;
        }
        state = State_Paused;
    } else if (outputPin == nullptr || !outputPin->IsConnected()) {
        state = State_Paused;
    } else {
        if (state == State_Stopped) {
            ScopedCritSecLock streaming(&receiveLock);
            result = OnStreamingStart();
        }
        if (Succeeded(result)) {
            result = D_CBaseFilter::Pause();
        }
    }
    // Both quality flags are cleared on every pause, even a repeated one.
    sampleSkipped = false;
    qualityChanged = false;
    return result;
}

HRESULT D_CTransformFilter::OnEndOfStream() {
    return outputPin != nullptr ? outputPin->PushEndOfStream() : S_OK;
}

HRESULT D_CTransformFilter::OnBeginFlush() {
    return outputPin != nullptr ? outputPin->PushBeginFlush() : S_OK;
}

HRESULT D_CTransformFilter::OnEndFlush() {
    return outputPin != nullptr ? outputPin->PushEndFlush() : S_OK;
}

HRESULT D_CTransformFilter::OnNewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    return outputPin != nullptr ? outputPin->PushNewSegment(start, stop, rate) : S_OK;
}

// ---- D_CTransformInputPin ----

D_CTransformInputPin::D_CTransformInputPin(const char16_t *name, D_CTransformFilter *filter)
    : D_CBaseInputPin(filter, &filter->filterLock, name), transformFilter(filter) {}

HRESULT D_CTransformInputPin::QueryId(char16_t **id) {
    return CopyWideStringToTaskMemory(u"In", id);
}

// Checks run in order: an unconnected output gives VFW_E_NOT_CONNECTED, flushing gives S_FALSE, a
// stopped filter gives VFW_E_WRONG_STATE and a runtime error gives VFW_E_RUNTIME_ERROR; S_OK lets
// the sample or event through.
HRESULT D_CTransformInputPin::VerifyStreamingState() {
    D_CTransformOutputPin *output = transformFilter->outputPin;
    if (output == nullptr || !output->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    if (flushing) {
        return S_FALSE;
    }
    if (IsFilterStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (runTimeError) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

// With the output connected, the new input type must also transform into the output's current
// type.
HRESULT D_CTransformInputPin::VerifyMediaType(const MediaTypeRecord *type) {
    const HRESULT result = transformFilter->VerifyInputType(type);
    if (result != S_OK) {
        return result;
    }
    D_CTransformOutputPin *output = transformFilter->outputPin;
    if (output != nullptr && output->IsConnected()) {
        return transformFilter->VerifyTransform(type, &output->ConnectionType());
    }
    return S_OK;
}

HRESULT D_CTransformInputPin::AdoptMediaType(const MediaTypeRecord *type) {
    const HRESULT result = D_CBaseInputPin::AdoptMediaType(type);
    if (Failed(result)) {
        return result;
    }
    return transformFilter->OnMediaTypeSet(PINDIR_INPUT, type);
}

HRESULT D_CTransformInputPin::VerifyPeer(D_IPin *candidate) {
    const HRESULT result = transformFilter->OnPeerCheck(PINDIR_INPUT, candidate);
    if (Failed(result)) {
        return result;
    }
    return D_CBaseInputPin::VerifyPeer(candidate);
}

HRESULT D_CTransformInputPin::ReleasePeer() {
    transformFilter->OnConnectionBroken(PINDIR_INPUT);
    return D_CBaseInputPin::ReleasePeer();
}

// Success codes from the hook are reduced to S_OK, and the base pin's finish step is not called.
HRESULT D_CTransformInputPin::FinishConnection(D_IPin *connected) {
    const HRESULT result = transformFilter->OnConnectionComplete(PINDIR_INPUT, connected);
    return Failed(result) ? result : S_OK;
}

HRESULT D_CTransformInputPin::Receive(D_IMediaSample *sample) {
    // The receive lock is held through the base checks and ProcessSample, which is what lets Stop
    // wait out a sample in progress.
    ScopedCritSecLock streaming(&transformFilter->receiveLock);
    const HRESULT result = D_CBaseInputPin::Receive(sample);
    // Only S_OK from the base Receive leads to processing; other results, including S_FALSE, are
    // returned with the sample unprocessed.
    return result == S_OK ? transformFilter->ProcessSample(sample) : result;
}

HRESULT D_CTransformInputPin::EndOfStream() {
    ScopedCritSecLock streaming(&transformFilter->receiveLock);
    const HRESULT result = VerifyStreamingState();
    return result == S_OK ? transformFilter->OnEndOfStream() : result;
}

HRESULT D_CTransformInputPin::BeginFlush() {
    ScopedCritSecLock guard(lock);
    D_CTransformOutputPin *output = transformFilter->outputPin;
    if (!IsConnected() || output == nullptr || !output->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    // Flushing begins here before downstream and, in EndFlush, ends downstream before here, so
    // this pin is flushing for as long as downstream is.
    const HRESULT result = D_CBaseInputPin::BeginFlush();
    return Failed(result) ? result : transformFilter->OnBeginFlush();
}

HRESULT D_CTransformInputPin::EndFlush() {
    ScopedCritSecLock guard(lock);
    D_CTransformOutputPin *output = transformFilter->outputPin;
    if (!IsConnected() || output == nullptr || !output->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    const HRESULT result = transformFilter->OnEndFlush();
    return Failed(result) ? result : D_CBaseInputPin::EndFlush();
}

HRESULT D_CTransformInputPin::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    // The segment is recorded on this pin, then passed downstream; the returned result is
    // downstream's.
    D_CBasePin::NewSegment(start, stop, rate);
    return transformFilter->OnNewSegment(start, stop, rate);
}

// ---- D_CTransformOutputPin ----

D_CTransformOutputPin::D_CTransformOutputPin(const char16_t *name, D_CTransformFilter *filter)
    : D_CBaseOutputPin(filter, &filter->filterLock, name), transformFilter(filter) {}

D_CTransformOutputPin::~D_CTransformOutputPin() {
    if (positionPassThru != nullptr) {
        positionPassThru->Release();
        positionPassThru = nullptr;
    }
}

// IMediaPosition and IMediaSeeking are served by a pass-through object made on first request and
// kept until the pin is destroyed; other interfaces go to the base pin.
HRESULT D_CTransformOutputPin::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
        if (positionPassThru == nullptr) {
            const HRESULT result = CreatePositionPassThru();
            if (Failed(result)) {
                return result;
            }
        }
        return positionPassThru->QueryInterface(iid, out);
    }
    return D_CBaseOutputPin::InnerQueryInterface(iid, out);
}

HRESULT D_CTransformOutputPin::CreatePositionPassThru() {
    void *created = nullptr;
    // Owner() is passed as the outer object; Init is given the input pin, the ISeekingPassThru
    // reference is dropped after Init and only the IUnknown is kept, while any failure releases
    // the object and leaves positionPassThru null.
    HRESULT result = CoCreateInstance(CLSID_SeekingPassThru, Owner(), CLSCTX_INPROC_SERVER, IID_IUnknown, &created);
    if (Failed(result)) {
        return result;
    }
    auto *object = static_cast<D_IUnknown *>(created);
    void *found = nullptr;
    result = object->QueryInterface(IID_ISeekingPassThru, &found);
    if (Failed(result)) {
        object->Release();
        return result;
    }
    auto *passThru = static_cast<D_ISeekingPassThru *>(found);
    D_CTransformInputPin *input = transformFilter->inputPin;
    result = passThru->Init(0, input != nullptr ? input->AsPin() : nullptr);
    passThru->Release();
    if (Failed(result)) {
        object->Release();
        return result;
    }
    positionPassThru = object;
    return S_OK;
}

HRESULT D_CTransformOutputPin::QueryId(char16_t **id) {
    return CopyWideStringToTaskMemory(u"Out", id);
}

// Without a connected input there is no type to transform from, so every output type is refused
// with E_INVALIDARG.
HRESULT D_CTransformOutputPin::VerifyMediaType(const MediaTypeRecord *type) {
    D_CTransformInputPin *input = transformFilter->inputPin;
    if (input == nullptr || !input->IsConnected()) {
        return E_INVALIDARG;
    }
    return transformFilter->VerifyTransform(&input->ConnectionType(), type);
}

HRESULT D_CTransformOutputPin::AdoptMediaType(const MediaTypeRecord *type) {
    const HRESULT result = D_CBaseOutputPin::AdoptMediaType(type);
    if (Failed(result)) {
        return result;
    }
    return transformFilter->OnMediaTypeSet(PINDIR_OUTPUT, type);
}

HRESULT D_CTransformOutputPin::VerifyPeer(D_IPin *candidate) {
    D_CTransformInputPin *input = transformFilter->inputPin;
    // The output can connect only after the input is connected.
    if (input == nullptr || !input->IsConnected()) {
        return E_UNEXPECTED;
    }
    const HRESULT result = transformFilter->OnPeerCheck(PINDIR_OUTPUT, candidate);
    if (Failed(result)) {
        return result;
    }
    return D_CBaseOutputPin::VerifyPeer(candidate);
}

HRESULT D_CTransformOutputPin::ReleasePeer() {
    transformFilter->OnConnectionBroken(PINDIR_OUTPUT);
    return D_CBaseOutputPin::ReleasePeer();
}

// The filter hook runs before the allocator is negotiated, and a hook failure skips negotiation.
HRESULT D_CTransformOutputPin::FinishConnection(D_IPin *connected) {
    const HRESULT result = transformFilter->OnConnectionComplete(PINDIR_OUTPUT, connected);
    if (Failed(result)) {
        return result;
    }
    return D_CBaseOutputPin::FinishConnection(connected);
}

HRESULT D_CTransformOutputPin::SizeBuffers(D_IMemAllocator *allocatorToSize, AllocatorProperties *properties) {
    return transformFilter->SizeOutputBuffers(allocatorToSize, properties);
}

// Output types are proposed only once the input is connected; before that the list is empty.
HRESULT D_CTransformOutputPin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    D_CTransformInputPin *input = transformFilter->inputPin;
    if (input == nullptr || !input->IsConnected()) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return transformFilter->ProposeOutputType(position, type);
}

// The filter handles quality messages first; only an S_FALSE result passes the message upstream
// through the input pin.
HRESULT D_CTransformOutputPin::Notify(D_IBaseFilter *, Quality quality) {
    const HRESULT result = transformFilter->OnQualityMessage(quality);
    if (result != S_FALSE) {
        return result;
    }
    D_CTransformInputPin *input = transformFilter->inputPin;
    return input != nullptr ? input->PassQualityUpstream(quality) : VFW_E_NOT_FOUND;
}

// The decoder starts when the input connects and ends when it disconnects; a failed start refuses
// the connection with VFW_E_TYPE_NOT_ACCEPTED.
HRESULT D_CDecodeFilter::OnConnectionComplete(PinDirection direction, D_IPin *) {
    if (direction == PINDIR_INPUT) {
        return StartDecoder() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT D_CDecodeFilter::OnConnectionBroken(PinDirection direction) {
    if (direction == PINDIR_INPUT) {
        EndDecoder();
    }
    return S_OK;
}

D_COneTypeOutputPin::D_COneTypeOutputPin(D_CBaseFilter *filter, D_CCritSec *lock, const char16_t *name)
    : D_CBaseOutputPin(filter, lock, name) {
    // The offered type is initialised here and destroyed in the destructor; it is the only type
    // proposed or accepted.
    InitMediaType(&offered);
}

D_COneTypeOutputPin::~D_COneTypeOutputPin() {
    DestroyMediaType(&offered);
}

HRESULT D_COneTypeOutputPin::VerifyMediaType(const MediaTypeRecord *type) {
    return MediaTypesEqual(type, &offered) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Negative positions are invalid, position 0 yields a copy of offered, and any later position ends
// the list with VFW_S_NO_MORE_ITEMS.
HRESULT D_COneTypeOutputPin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    if (position < 0) {
        return E_INVALIDARG;
    }
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    return CopyMediaTypeRecord(type, &offered);
}

// Requests count buffers of size bytes with an alignment of at least 1, so an alignment of 0 is
// sent as 1; only a smaller granted buffer size fails, and a lower granted buffer count is
// accepted.
HRESULT D_COneTypeOutputPin::SizeBuffersTo(D_IMemAllocator *allocator, const AllocatorProperties *properties,
                                           int32_t count, int32_t size) {
    AllocatorProperties request{count, size, std::max(properties->align, 1), 0};
    AllocatorProperties actual{};
    const HRESULT result = allocator->SetProperties(&request, &actual);
    if (Failed(result)) {
        return result;
    }
    return actual.bufferSize < request.bufferSize ? E_FAIL : S_OK;
}
