/*
 * Implements the in-place transform. The filter creates its input and output pins as a pair and
 * sizes output buffers like the input's allocator. ProcessSample transforms either the received
 * sample or, when the two pins hold different allocators, a copy of it, then delivers the result
 * downstream. Each pin answers type checks and type enumeration by asking the peer on the other
 * side. The input pin brokers allocators so that both links share one allocator, unless upstream
 * buffers are read-only and the transform writes data.
 */
#include "rezov/media/trans_in_place.h"

#include <cstddef>
#include <new>

#include "rezov/media/media_type.h"

// ---- D_CTransInPlaceFilter ----

D_CTransInPlaceFilter::D_CTransInPlaceFilter(const GUID &classId, bool modifiesData)
    : D_CTransformFilter(nullptr, classId), modifiesData(modifiesData) {}

// The casts hold because PinAt puts only the in-place pin types into inputPin and outputPin.
D_CTransInPlaceInputPin *D_CTransInPlaceFilter::InPlaceInput() const {
    return static_cast<D_CTransInPlaceInputPin *>(inputPin);
}

D_CTransInPlaceOutputPin *D_CTransInPlaceFilter::InPlaceOutput() const {
    return static_cast<D_CTransInPlaceOutputPin *>(outputPin);
}

D_CBasePin *D_CTransInPlaceFilter::PinAt(int32_t index) {
    if (inputPin == nullptr) {
        inputPin = new (std::nothrow) D_CTransInPlaceInputPin(u"Input", this);
    }
    // If the output pin cannot be made, the input pin is deleted too, so the pins exist as a pair
    // or not at all; every index then yields null, and a later call tries again.
    if (inputPin != nullptr && outputPin == nullptr) {
        outputPin = new (std::nothrow) D_CTransInPlaceOutputPin(u"Output", this);
        if (outputPin == nullptr) {
            delete inputPin;
            inputPin = nullptr;
        }
    }
    if (index == 0) {
        return inputPin;
    }
    return index == 1 ? outputPin : nullptr;
}

// Compares by pointer; with one shared allocator, or both null, the answer is false and samples
// are transformed where they arrive.
bool D_CTransInPlaceFilter::UsesTwoAllocators() const {
    return inputPin != nullptr && outputPin != nullptr && inputPin->Allocator() != outputPin->Allocator();
}

HRESULT D_CTransInPlaceFilter::OnConnectionComplete(PinDirection direction, D_IPin *) {
    if (graph == nullptr) {
        return VFW_E_NOT_IN_GRAPH;
    }
    // Since the type passes through unchanged, a newly connected output asks the upstream link to
    // reconnect with the output's type, and a newly connected input asks the downstream link to
    // reconnect with the input's type when the two differ.
    if (direction == PINDIR_OUTPUT && inputPin != nullptr && inputPin->IsConnected()) {
        return RequestReconnect(inputPin->AsPin(), &outputPin->ConnectionType());
    }
    if (direction == PINDIR_INPUT && outputPin != nullptr && outputPin->IsConnected() &&
        MediaTypesDiffer(&inputPin->ConnectionType(), &outputPin->ConnectionType())) {
        return RequestReconnect(outputPin->AsPin(), &inputPin->ConnectionType());
    }
    return S_OK;
}

HRESULT D_CTransInPlaceFilter::SizeOutputBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) {
    // Defaults of one buffer of one byte stand when the input has no allocator; otherwise the
    // input allocator's properties replace them, so output buffers match the ones upstream fills.
    AllocatorProperties wanted{1, 1, 0, 0};
    if (inputPin != nullptr && inputPin->IsConnected() && inputPin->Allocator() != nullptr) {
        const HRESULT result = inputPin->Allocator()->GetProperties(&wanted);
        if (Failed(result)) {
            return result;
        }
    }
    // A zero count or size is raised to 1; for example, reported 0 buffers of 4096 bytes becomes 1
    // buffer of 4096 bytes.
    properties->buffers = wanted.buffers > 0 ? wanted.buffers : 1;
    properties->bufferSize = wanted.bufferSize > 0 ? wanted.bufferSize : 1;
    properties->align = wanted.align;
    AllocatorProperties actual{};
    const HRESULT result = allocator->SetProperties(properties, &actual);
    if (Failed(result)) {
        return result;
    }
    // The allocator may grant more but not less: fewer buffers, smaller buffers or a smaller
    // alignment than asked fails the sizing.
    if (actual.buffers < properties->buffers || actual.bufferSize < properties->bufferSize ||
        actual.align < properties->align) {
        return E_FAIL;
    }
    return S_OK;
}

D_IMediaSample *D_CTransInPlaceFilter::CopyToOutputSample(D_IMediaSample *source) {
    ReferenceTime start = 0;
    ReferenceTime stop = 0;
    // Only S_OK counts as timed; any other result requests the buffer without times.
    const bool timed = source->GetTime(&start, &stop) == S_OK;
    D_IMemAllocator *allocator = outputPin->Allocator();
    if (allocator == nullptr) {
        return nullptr;
    }
    D_IMediaSample *copy = nullptr;
    // A pending skip is passed to the allocator, and it is cleared once the copy's properties are
    // in place.
    const uint32_t flags = sampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (Failed(allocator->GetBuffer(&copy, timed ? &start : nullptr, timed ? &stop : nullptr, flags))) {
        return nullptr;
    }
    void *found = nullptr;
    // With IMediaSample2, the input pin's current sample properties are copied in one call;
    // otherwise each flag, the times and the media type are read from the source and set one by
    // one.
    if (Succeeded(copy->QueryInterface(IID_IMediaSample2, &found)) && found != nullptr) {
        auto *copy2 = static_cast<D_IMediaSample2 *>(found);
        // Everything up to and including the media type.
        constexpr uint32_t kThroughType = offsetof(SampleProperties, mediaType) + sizeof(MediaTypeRecord *);
        const HRESULT result = copy2->SetProperties(kThroughType, &inputPin->CurrentSampleProperties());
        copy2->Release();
        if (Failed(result)) {
            copy->Release();
            return nullptr;
        }
    } else {
        if (timed) {
            copy->SetTime(&start, &stop);
        }
        if (source->IsSyncPoint() == S_OK) {
            copy->SetSyncPoint(1);
        }
        // A skipped earlier sample makes the copy a discontinuity even when the source is not one.
        if (source->IsDiscontinuity() == S_OK || sampleSkipped) {
            copy->SetDiscontinuity(1);
        }
        if (source->IsPreroll() == S_OK) {
            copy->SetPreroll(1);
        }
        MediaTypeRecord *type = nullptr;
        if (source->GetMediaType(&type) == S_OK) {
            copy->SetMediaType(type);
            DeleteMediaTypeRecord(type);
        }
    }
    sampleSkipped = false;
    int64_t mediaStart = 0;
    int64_t mediaStop = 0;
    if (source->GetMediaTime(&mediaStart, &mediaStop) == S_OK) {
        copy->SetMediaTime(&mediaStart, &mediaStop);
    }
    // A negative length, or one above the copy's size (say 4096 bytes into a 2048-byte buffer),
    // releases the copy and yields null.
    const int32_t length = source->GetActualDataLength();
    // The output buffer may be smaller than the input one.
    if (length < 0 || length > copy->GetSize() || Failed(copy->SetActualDataLength(length))) {
        copy->Release();
        return nullptr;
    }
    uint8_t *from = nullptr;
    uint8_t *to = nullptr;
    if (Failed(source->GetPointer(&from)) || Failed(copy->GetPointer(&to))) {
        copy->Release();
        return nullptr;
    }
    if (length > 0) {
        std::memcpy(to, from, static_cast<size_t>(length));
    }
    return copy;
}

HRESULT D_CTransInPlaceFilter::ProcessSample(D_IMediaSample *sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    // Only stream 0 is copied and transformed; a sample of any other stream is dropped with S_OK
    // when the output is not connected.
    if (inputPin->CurrentSampleProperties().streamId != 0) {
        // Another stream's sample passes untouched.
        return outputPin->IsConnected() ? outputPin->PushSample(sample) : S_OK;
    }
    D_IMediaSample *copy = nullptr;
    // With different allocators, the transform works on a copy from the output allocator, so the
    // upstream buffer stays untouched; a failed copy ends the call with E_UNEXPECTED.
    if (UsesTwoAllocators()) {
        copy = CopyToOutputSample(sample);
        if (copy == nullptr) {
            return E_UNEXPECTED;
        }
        sample = copy;
    }
    HRESULT result = TransformInPlace(sample);
    // Any result other than S_OK, including S_FALSE, skips delivery and is returned as is.
    if (result == S_OK) {
        result = outputPin->PushSample(sample);
    }
    if (copy != nullptr) {
        copy->Release();
    }
    return result;
}

// ---- D_CTransInPlaceInputPin ----

D_CTransInPlaceInputPin::D_CTransInPlaceInputPin(const char16_t *name, D_CTransInPlaceFilter *filter)
    : D_CTransformInputPin(name, filter), inPlaceFilter(filter) {}

// The type must pass the filter's own check and, with the output connected, be accepted by the
// downstream peer, because the same type leaves the filter unchanged.
HRESULT D_CTransInPlaceInputPin::VerifyMediaType(const MediaTypeRecord *type) {
    const HRESULT result = inPlaceFilter->VerifyInputType(type);
    if (result != S_OK) {
        return result;
    }
    D_CTransInPlaceOutputPin *output = inPlaceFilter->InPlaceOutput();
    if (output != nullptr && output->IsConnected()) {
        return output->Peer()->QueryAccept(type);
    }
    return S_OK;
}

// Here the base pin finishes first, and the filter's reconnect logic runs only if that succeeds.
HRESULT D_CTransInPlaceInputPin::FinishConnection(D_IPin *connected) {
    const HRESULT result = D_CBasePin::FinishConnection(connected);
    if (Failed(result)) {
        return result;
    }
    return inPlaceFilter->OnConnectionComplete(PINDIR_INPUT, connected);
}

// The input offers exactly the downstream peer's types, so it has nothing to offer until the
// output is connected.
HRESULT D_CTransInPlaceInputPin::EnumMediaTypes(D_IEnumMediaTypes **enumerator) {
    D_CTransInPlaceOutputPin *output = inPlaceFilter->InPlaceOutput();
    if (output == nullptr || !output->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    return output->Peer()->EnumMediaTypes(enumerator);
}

// Handing out the downstream allocator and adopting it on the output lets upstream fill buffers
// that go downstream without a copy; the base pin's allocator is used only while the output has no
// downstream link.
HRESULT D_CTransInPlaceInputPin::GetAllocator(D_IMemAllocator **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    D_CTransInPlaceOutputPin *output = inPlaceFilter->InPlaceOutput();
    if (output != nullptr && output->IsConnected() && output->DownstreamInput() != nullptr) {
        const HRESULT result = output->DownstreamInput()->GetAllocator(out);
        if (Succeeded(result)) {
            output->AdoptOutputAllocator(*out);
        }
        return result;
    }
    return D_CBaseInputPin::GetAllocator(out);
}

HRESULT D_CTransInPlaceInputPin::NotifyAllocator(D_IMemAllocator *given, int32_t isReadOnly) {
    if (given == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    readOnly = isReadOnly != 0;
    D_CTransInPlaceOutputPin *output = inPlaceFilter->InPlaceOutput();
    if (output == nullptr || !output->IsConnected() || output->DownstreamInput() == nullptr) {
        return D_CBaseInputPin::NotifyAllocator(given, isReadOnly);
    }
    D_IMemInputPin *downstream = output->DownstreamInput();
    HRESULT result = S_OK;
    // The separate allocator comes from downstream, or failing that from system memory; it is
    // sized like the given one, and downstream is told its buffers are writable.
    if (readOnly && inPlaceFilter->ModifiesData()) {
        // Upstream buffers may not be written: the output needs its own.
        D_IMemAllocator *own = output->Allocator();
        if (own == nullptr) {
            D_IMemAllocator *made = nullptr;
            result = downstream->GetAllocator(&made);
            if (Failed(result)) {
                result = CreateSystemMemoryAllocator(&made);
            }
            if (made != nullptr) {
                output->AdoptOutputAllocator(made);
                made->Release();
            }
            own = output->Allocator();
        }
        // Sharing the given allocator would let the filter write upstream's read-only buffers, so
        // a match is refused before a failed allocator lookup is reported.
        if (own == given) {
            return E_FAIL;
        }
        if (Failed(result)) {
            return result;
        }
        AllocatorProperties wanted{};
        result = given->GetProperties(&wanted);
        if (Failed(result)) {
            return result;
        }
        AllocatorProperties actual{};
        result = own->SetProperties(&wanted, &actual);
        if (Failed(result)) {
            return result;
        }
        // For example, if the given allocator reports 4 buffers of 8192 bytes, an own allocator
        // granting 3 buffers, or 4096-byte ones, fails with E_FAIL.
        if (actual.buffers < wanted.buffers || actual.bufferSize < wanted.bufferSize || actual.align < wanted.align) {
            return E_FAIL;
        }
        result = downstream->NotifyAllocator(own, 0);
        if (Failed(result)) {
            return result;
        }
    } else {
        // The given allocator and its read-only flag go straight downstream, and the output adopts
        // it, so both pins hold one allocator and ProcessSample skips the copy.
        result = downstream->NotifyAllocator(given, isReadOnly);
        if (Failed(result)) {
            return result;
        }
        output->AdoptOutputAllocator(given);
    }
    // AddRef comes before Release, so the same allocator given twice is not freed in between.
    given->AddRef();
    if (allocator != nullptr) {
        allocator->Release();
    }
    allocator = given;
    return result;
}

// Requirements come from downstream only; without a downstream link, E_NOTIMPL is returned.
HRESULT D_CTransInPlaceInputPin::GetAllocatorRequirements(AllocatorProperties *properties) {
    D_CTransInPlaceOutputPin *output = inPlaceFilter->InPlaceOutput();
    if (output != nullptr && output->IsConnected() && output->DownstreamInput() != nullptr) {
        return output->DownstreamInput()->GetAllocatorRequirements(properties);
    }
    return E_NOTIMPL;
}

// ---- D_CTransInPlaceOutputPin ----

D_CTransInPlaceOutputPin::D_CTransInPlaceOutputPin(const char16_t *name, D_CTransInPlaceFilter *filter)
    : D_CTransformOutputPin(name, filter), inPlaceFilter(filter) {}

HRESULT D_CTransInPlaceOutputPin::VerifyMediaType(const MediaTypeRecord *type) {
    // With two allocators and the filter not stopped, only the current connection type is
    // accepted; otherwise the type must pass the filter's check and, with the input connected, the
    // upstream peer's.
    if (inPlaceFilter->UsesTwoAllocators() && !inPlaceFilter->IsStopped()) {
        // Two allocators cannot change type while streaming.
        return MediaTypesEqual(type, &connectionType) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    const HRESULT result = inPlaceFilter->VerifyInputType(type);
    if (result != S_OK) {
        return result;
    }
    D_CTransInPlaceInputPin *input = inPlaceFilter->InPlaceInput();
    if (input != nullptr && input->IsConnected()) {
        return input->Peer()->QueryAccept(type);
    }
    return S_OK;
}

// The base step negotiates the allocator first, and the filter's reconnect check runs only after
// it succeeds.
HRESULT D_CTransInPlaceOutputPin::FinishConnection(D_IPin *connected) {
    const HRESULT result = D_CBaseOutputPin::FinishConnection(connected);
    if (Failed(result)) {
        return result;
    }
    return inPlaceFilter->OnConnectionComplete(PINDIR_OUTPUT, connected);
}

// The output offers the upstream peer's types, so it has none until the input is connected.
HRESULT D_CTransInPlaceOutputPin::EnumMediaTypes(D_IEnumMediaTypes **enumerator) {
    D_CTransInPlaceInputPin *input = inPlaceFilter->InPlaceInput();
    if (input == nullptr || !input->IsConnected()) {
        return VFW_E_NOT_CONNECTED;
    }
    return input->Peer()->EnumMediaTypes(enumerator);
}

void D_CTransInPlaceOutputPin::AdoptOutputAllocator(D_IMemAllocator *given) {
    given->AddRef();
    if (allocator != nullptr) {
        allocator->Release();
    }
    allocator = given;
}
