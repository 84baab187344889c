// The sample grabber: an in-place transform that accepts only input of the
// type its owner chose, hands every sample with its times to the owner's
// handler and passes it on; optionally the upstream filter writes straight
// into a buffer the owner provides, through the grabber's own allocator.
#pragma once

#include "rezov/media/allocator.h"
#include "rezov/media/trans_in_place.h"

extern const GUID IID_IGrabberSample;
extern const GUID CLSID_SampleGrabber;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_PCM;

inline constexpr char16_t kSampleGrabberFilterName[] = u"SampleGrabber";

// Called on the streaming thread for every sample: S_OK delivers it
// downstream, S_FALSE drops it, a failure goes back upstream.
using SampleHandler = HRESULT (*)(D_IMediaSample *sample, ReferenceTime *start, ReferenceTime *stop,
                                  int32_t typeChanged, uintptr_t user);

class D_IGrabberSample : public D_IUnknown {
public:
    // Null accepts every type again.
    virtual HRESULT RestrictInputType(const MediaTypeRecord *type) = 0;
    virtual HRESULT QueryInputType(MediaTypeRecord *type) = 0;
    virtual HRESULT InstallSampleHandler(SampleHandler handler, uintptr_t user) = 0;
    virtual HRESULT ProvideOutputBuffer(AllocatorProperties properties, uint8_t *buffer) = 0;

protected:
    ~D_IGrabberSample() = default;
};

class D_CSampleGrabberInPin;

// Hands out samples over the owner's delivery buffer.
class D_CSampleGrabberAllocator final : public D_CMemAllocator {
public:
    D_CSampleGrabberAllocator(D_CSampleGrabberInPin *pin, HRESULT *result);

    HRESULT AllocateBuffers() override;
    HRESULT SetProperties(const AllocatorProperties *request, AllocatorProperties *actual) override;

private:
    D_CSampleGrabberInPin *pin; // no reference held
};

class D_CSampleGrabber;

class D_CSampleGrabberInPin final : public D_CTransInPlaceInputPin {
public:
    explicit D_CSampleGrabberInPin(D_CSampleGrabber *filter);
    ~D_CSampleGrabberInPin() override;

    HRESULT AdoptMediaType(const MediaTypeRecord *type) override;
    HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type) override;
    HRESULT EnumMediaTypes(D_IEnumMediaTypes **enumerator) override;
    HRESULT GetAllocator(D_IMemAllocator **allocator) override;
    HRESULT NotifyAllocator(D_IMemAllocator *allocator, int32_t readOnly) override;
    HRESULT GetAllocatorRequirements(AllocatorProperties *properties) override;

    HRESULT ProvideBuffer(const AllocatorProperties &properties, uint8_t *buffer);
    const AllocatorProperties &DeliveryProperties() const { return deliveryProperties; }
    uint8_t *DeliveryBuffer() const { return deliveryBuffer; }
    D_CSampleGrabberAllocator *PrivateAllocator() const { return privateAllocator; }
    bool TypeChanged() const { return typeChanged; }
    void ClearTypeChanged() { typeChanged = false; }

private:
    D_CSampleGrabber *grabber;                             // no reference held
    D_CSampleGrabberAllocator *privateAllocator = nullptr; // owned
    AllocatorProperties deliveryProperties{};
    uint8_t *deliveryBuffer = nullptr; // the owner's
    bool typeChanged = false;
};

class D_CSampleGrabber final : public D_CTransInPlaceFilter, public D_IGrabberSample {
public:
    // *result (when given) becomes E_OUTOFMEMORY when the input pin cannot be made.
    D_CSampleGrabber(D_IUnknown *outer, HRESULT *result);
    ~D_CSampleGrabber() override;

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;
    HRESULT VerifyInputType(const MediaTypeRecord *type) override;
    HRESULT TransformInPlace(D_IMediaSample *sample) override;

    HRESULT RestrictInputType(const MediaTypeRecord *type) override;
    HRESULT QueryInputType(MediaTypeRecord *type) override;
    HRESULT InstallSampleHandler(SampleHandler handler, uintptr_t user) override;
    HRESULT ProvideOutputBuffer(AllocatorProperties properties, uint8_t *buffer) override;

    GUID AcceptedMajorType();
    D_IGrabberSample *AsGrabberSample() { return this; }

private:
    MediaTypeRecord acceptedType;
    SampleHandler handler = nullptr;
    D_CCritSec grabberLock;
    uintptr_t user = 0;
};

// A new grabber (reference count 0, owned by the caller, deleted with
// DeleteFilterObject), or null with E_OUTOFMEMORY in *result.
D_CSampleGrabber *CreateSampleGrabber(D_IUnknown *outer, HRESULT *result);
