/*
 * Passes each sample through unchanged in place after handing it to the owner's handler. The
 * handler runs under grabberLock, with the sample's times shifted by the segment start. Input is
 * checked part by part against the type the owner chose. The input pin proposes that type's major
 * type, or offers the downstream peer's types once the output pin is connected. Calling
 * ProvideOutputBuffer while both pins are unconnected stores the owner's buffer and its properties
 * and makes a private allocator. The pin then hands out and insists on that allocator, whose
 * SetProperties accepts only requests that fit the stored properties and whose AllocateBuffers
 * lays samples over the stored buffer.
 */
#include "rezov/media/sample_grabber.h"

#include <new>

#include "rezov/media/media_type.h"

const GUID IID_IGrabberSample = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
const GUID CLSID_SampleGrabber = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};
const GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// ---- D_CSampleGrabberAllocator ----

D_CSampleGrabberAllocator::D_CSampleGrabberAllocator(D_CSampleGrabberInPin *pin, HRESULT *result)
    : D_CMemAllocator(result), pin(pin) {}

// The base class validates and stores the request first; a failure there is returned before the
// delivery checks.
HRESULT D_CSampleGrabberAllocator::SetProperties(const AllocatorProperties *request, AllocatorProperties *actual) {
    HRESULT result = D_CMemAllocator::SetProperties(request, actual);
    if (Failed(result)) {
        return result;
    }
    const AllocatorProperties &delivery = pin->DeliveryProperties();
    // The alignment and the prefix must match exactly, and the size and the count may not exceed
    // the delivery values. On success the caller gets the delivery properties as actual, not its
    // own request.
    if (request->align != delivery.align) {
        return VFW_E_BADALIGN;
    }
    if (request->prefix != delivery.prefix || request->bufferSize > delivery.bufferSize ||
        request->buffers > delivery.buffers) {
        return E_FAIL;
    }
    ScopedCritSecLock guard(&allocatorLock);
    *actual = delivery;
    count = delivery.buffers;
    size = delivery.bufferSize;
    alignment = delivery.align;
    prefix = delivery.prefix;
    return S_OK;
}

HRESULT D_CSampleGrabberAllocator::AllocateBuffers() {
    ScopedCritSecLock guard(&allocatorLock);
    // A failure from CheckBufferRequest is returned as is. S_FALSE ends here with S_OK and leaves
    // the current samples in place.
    const HRESULT request = CheckBufferRequest();
    if (Failed(request)) {
        return request;
    }
    if (request == S_FALSE) {
        return S_OK;
    }
    // The buffer is the owner's: only the samples over it are remade.
    while (D_CMediaSample *sample = PopFree()) {
        delete sample;
    }
    // The count restarts at 0 because every sample is rebuilt below.
    allocated = 0;
    uint8_t *buffer = pin->DeliveryBuffer();
    if (buffer == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Each slot is the prefix plus the size, rounded up to the alignment. With size 1000, prefix 4
    // and alignment 16, 1004 % 16 = 12, so the step grows by 4 to 1008. Sample i's data starts at
    // buffer + prefix + i * step.
    int64_t step = static_cast<int64_t>(size) + prefix;
    if (alignment > 1 && step % alignment != 0) {
        step += alignment - step % alignment;
    }
    while (allocated < count) {
        auto *sample = new (std::nothrow) D_CMediaSample(this, buffer + prefix + allocated * step, size);
        // On failure the samples made so far stay on the free list and changed keeps its old
        // value.
        if (sample == nullptr) {
            return E_OUTOFMEMORY;
        }
        PushFree(sample);
        ++allocated;
    }
    // The change flag is cleared only after the full count has been built.
    changed = false;
    return S_OK;
}

// ---- D_CSampleGrabberInPin ----

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber *filter)
    : D_CTransInPlaceInputPin(u"Input", filter), grabber(filter) {}

D_CSampleGrabberInPin::~D_CSampleGrabberInPin() {
    if (privateAllocator != nullptr) {
        // Drop this pin's own hold first, so the base destructor does not
        // release an allocator that is gone.
        if (allocator == privateAllocator->AsAllocator()) {
            allocator->Release();
            allocator = nullptr;
        }
        delete privateAllocator;
        privateAllocator = nullptr;
    }
}

HRESULT D_CSampleGrabberInPin::AdoptMediaType(const MediaTypeRecord *type) {
    // The next TransformInPlace passes typeChanged = 1 to the handler, which then clears the flag.
    typeChanged = true;
    return D_CTransInPlaceInputPin::AdoptMediaType(type);
}

HRESULT D_CSampleGrabberInPin::ProposeMediaType(int32_t position, MediaTypeRecord *type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    if (position < 0) {
        return E_INVALIDARG;
    }
    // Only position 0 exists. The proposal is a freshly initialised record with just the accepted
    // major type set.
    if (position > 0) {
        return VFW_S_NO_MORE_ITEMS;
    }
    DestroyMediaType(type);
    InitMediaType(type);
    SetMajorType(type, grabber->AcceptedMajorType());
    return S_OK;
}

HRESULT D_CSampleGrabberInPin::EnumMediaTypes(D_IEnumMediaTypes **enumerator) {
    if (enumerator == nullptr) {
        return E_POINTER;
    }
    D_CTransInPlaceOutputPin *output = inPlaceFilter->InPlaceOutput();
    // Once the output pin is connected, upstream is offered the types the downstream peer
    // enumerates.
    if (output != nullptr && output->IsConnected()) {
        return output->Peer()->EnumMediaTypes(enumerator);
    }
    return D_CBasePin::EnumMediaTypes(enumerator);
}

HRESULT D_CSampleGrabberInPin::GetAllocator(D_IMemAllocator **out) {
    // Without an owner buffer, the base class's allocator handling applies.
    if (privateAllocator == nullptr) {
        return D_CTransInPlaceInputPin::GetAllocator(out);
    }
    if (out == nullptr) {
        return E_POINTER;
    }
    return HandOutInterface(privateAllocator->AsAllocator(), reinterpret_cast<void **>(out));
}

HRESULT D_CSampleGrabberInPin::NotifyAllocator(D_IMemAllocator *given, int32_t isReadOnly) {
    if (privateAllocator != nullptr) {
        // Samples must land in the owner's buffer.
        if (given != privateAllocator->AsAllocator()) {
            return E_FAIL;
        }
        // When the filter modifies data, read-only samples are refused even from the private
        // allocator.
        if (isReadOnly != 0 && inPlaceFilter->ModifiesData()) {
            return E_FAIL;
        }
    }
    return D_CTransInPlaceInputPin::NotifyAllocator(given, isReadOnly);
}

HRESULT D_CSampleGrabberInPin::GetAllocatorRequirements(AllocatorProperties *properties) {
    if (properties == nullptr) {
        return E_POINTER;
    }
    if (privateAllocator != nullptr) {
        *properties = deliveryProperties;
        return S_OK;
    }
    return D_CTransInPlaceInputPin::GetAllocatorRequirements(properties);
}

HRESULT D_CSampleGrabberInPin::ProvideBuffer(const AllocatorProperties &properties, uint8_t *buffer) {
    // The buffer must be a single one, which also keeps the allocator's count at 1.
    if (properties.buffers != 1) {
        return E_INVALIDARG;
    }
    if (buffer == nullptr) {
        return E_POINTER;
    }
    deliveryBuffer = buffer;
    deliveryProperties = properties;
    // A second call replaces the earlier allocator and releases the pin's reference to it.
    if (privateAllocator != nullptr) {
        privateAllocator->AsAllocator()->Release();
        privateAllocator = nullptr;
    }
    HRESULT result = S_OK;
    privateAllocator = new (std::nothrow) D_CSampleGrabberAllocator(this, &result);
    if (privateAllocator == nullptr) {
        return E_OUTOFMEMORY;
    }
    // This is the pin's own reference. The constructor's result is returned as is, and the object
    // is kept even when that result is a failure.
    privateAllocator->AsAllocator()->AddRef();
    return result;
}

// ---- D_CSampleGrabber ----

D_CSampleGrabber::D_CSampleGrabber(D_IUnknown *, HRESULT *result) : D_CTransInPlaceFilter(CLSID_SampleGrabber, false) {
    InitMediaType(&acceptedType);
    inputPin = new (std::nothrow) D_CSampleGrabberInPin(this);
    // A missing pin is reported only through result; the grabber is still made.
    if (inputPin == nullptr && result != nullptr) {
        *result = E_OUTOFMEMORY;
    }
}

D_CSampleGrabber::~D_CSampleGrabber() {
    DestroyMediaType(&acceptedType);
}

HRESULT D_CSampleGrabber::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IGrabberSample) {
        return HandOutInterface(static_cast<D_IGrabberSample *>(this), out);
    }
    return D_CTransInPlaceFilter::InnerQueryInterface(iid, out);
}

GUID D_CSampleGrabber::AcceptedMajorType() {
    ScopedCritSecLock guard(&grabberLock);
    return acceptedType.majorType;
}

HRESULT D_CSampleGrabber::VerifyInputType(const MediaTypeRecord *type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(&grabberLock);
    // For example, an accepted type of audio, PCM and a null format passes audio PCM in any format
    // but rejects audio with another subtype. A null accepted major type passes everything,
    // whatever the other parts hold.
    const GUID *accepted[] = {&acceptedType.majorType, &acceptedType.subtype, &acceptedType.formatType};
    const GUID *offered[] = {&type->majorType, &type->subtype, &type->formatType};
    // Each part is checked in turn; the first null accepted part lets the rest pass.
    for (int part = 0; part < 3; ++part) {
        if (IsNullGuid(*accepted[part])) {
            return S_OK;
        }
        if (!(*accepted[part] == *offered[part])) {
            return VFW_E_INVALID_MEDIA_TYPE;
        }
    }
    return S_OK;
}

HRESULT D_CSampleGrabber::TransformInPlace(D_IMediaSample *sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    // The handler and user are read and called under the same lock InstallSampleHandler takes, so
    // they always form a matching pair.
    ScopedCritSecLock guard(&grabberLock);
    if (handler == nullptr) {
        return S_OK;
    }
    // A sample without times gives the handler zeros plus the segment start.
    ReferenceTime start = 0;
    ReferenceTime stop = 0;
    // If GetTime fails, both times are reset to 0, since it may have written only one of them.
    if (Failed(sample->GetTime(&start, &stop))) {
        start = 0;
        stop = 0;
    }
    auto *pin = static_cast<D_CSampleGrabberInPin *>(inputPin);
    // For example, sample times 0..400,000 with a segment start of 50,000,000 reach the handler as
    // 50,000,000..50,400,000.
    start += pin->SegmentStart();
    stop += pin->SegmentStart();
    // start and stop are local copies, so changes the handler makes to them are not written back
    // to the sample.
    const HRESULT result = handler(sample, &start, &stop, pin->TypeChanged() ? 1 : 0, user);
    // The flag is cleared whatever the handler returns, so only the first sample after a type
    // change reports 1.
    pin->ClearTypeChanged();
    return result;
}

HRESULT D_CSampleGrabber::RestrictInputType(const MediaTypeRecord *type) {
    ScopedCritSecLock guard(&grabberLock);
    if (type == nullptr) {
        // A null type replaces the accepted type with a freshly initialised record, which the
        // header describes as accepting every type again.
        MediaTypeRecord fresh;
        InitMediaType(&fresh);
        return AssignMediaType(&acceptedType, &fresh);
    }
    // The old record's contents are destroyed before the copy overwrites it.
    DestroyMediaType(&acceptedType);
    return CopyMediaTypeRecord(&acceptedType, type);
}

HRESULT D_CSampleGrabber::QueryInputType(MediaTypeRecord *type) {
    if (inputPin != nullptr && inputPin->IsConnected()) {
        return inputPin->ConnectionMediaType(type);
    }
    return VFW_E_NOT_CONNECTED;
}

HRESULT D_CSampleGrabber::InstallSampleHandler(SampleHandler newHandler, uintptr_t newUser) {
    ScopedCritSecLock guard(&grabberLock);
    handler = newHandler;
    user = newUser;
    return S_OK;
}

HRESULT D_CSampleGrabber::ProvideOutputBuffer(AllocatorProperties properties, uint8_t *buffer) {
    if (inputPin == nullptr || outputPin == nullptr) {
        return E_POINTER;
    }
    // The buffer may be set only while neither pin is connected; otherwise the call gives
    // E_INVALIDARG.
    if (inputPin->IsConnected() || outputPin->IsConnected()) {
        return E_INVALIDARG;
    }
    return static_cast<D_CSampleGrabberInPin *>(inputPin)->ProvideBuffer(properties, buffer);
}

D_CSampleGrabber *CreateSampleGrabber(D_IUnknown *outer, HRESULT *result) {
    auto *grabber = new (std::nothrow) D_CSampleGrabber(outer, result);
    // result is set here only when the allocation itself fails. The constructor may already have
    // set it for a missing pin.
    if (grabber == nullptr && result != nullptr) {
        *result = E_OUTOFMEMORY;
    }
    return grabber;
}
