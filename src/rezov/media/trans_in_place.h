// The transform filter that works on samples as they pass: the received
// sample itself is transformed and delivered when both sides share one
// allocator; otherwise it is first copied into a buffer of the output
// allocator. Type queries, type enumeration and allocator requirements pass
// straight through to the pin on the other side.
#pragma once

#include "rezov/media/transform_filter.h"

class D_CTransInPlaceFilter;

class D_CTransInPlaceInputPin : public D_CTransformInputPin {
public:
    D_CTransInPlaceInputPin(const char16_t *name, D_CTransInPlaceFilter *filter);

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT FinishConnection(D_IPin *peer) override;
    HRESULT EnumMediaTypes(D_IEnumMediaTypes **enumerator) override;
    HRESULT GetAllocator(D_IMemAllocator **allocator) override;
    HRESULT NotifyAllocator(D_IMemAllocator *allocator, int32_t readOnly) override;
    HRESULT GetAllocatorRequirements(AllocatorProperties *properties) override;

protected:
    D_CTransInPlaceFilter *inPlaceFilter; // no reference held
};

class D_CTransInPlaceOutputPin : public D_CTransformOutputPin {
public:
    D_CTransInPlaceOutputPin(const char16_t *name, D_CTransInPlaceFilter *filter);

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT FinishConnection(D_IPin *peer) override;
    HRESULT EnumMediaTypes(D_IEnumMediaTypes **enumerator) override;
    // Holds allocator (one reference) in place of the current one.
    void AdoptOutputAllocator(D_IMemAllocator *allocator);
    D_IMemInputPin *DownstreamInput() const { return downstreamInput; }

protected:
    D_CTransInPlaceFilter *inPlaceFilter; // no reference held
};

class D_CTransInPlaceFilter : public D_CTransformFilter {
public:
    // modifiesData: TransformInPlace writes into the samples.
    D_CTransInPlaceFilter(const GUID &classId, bool modifiesData);

    D_CBasePin *PinAt(int32_t index) override;
    HRESULT VerifyTransform(const MediaTypeRecord *, const MediaTypeRecord *) override { return S_OK; }
    HRESULT SizeOutputBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) override;
    HRESULT ProposeOutputType(int32_t, MediaTypeRecord *) override { return E_UNEXPECTED; }
    HRESULT OnConnectionComplete(PinDirection direction, D_IPin *peer) override;
    HRESULT ProcessSample(D_IMediaSample *sample) override;

    // Hook: works on the sample in place. S_OK delivers it, S_FALSE drops it.
    virtual HRESULT TransformInPlace(D_IMediaSample *sample) = 0;

    // The input and output pins hold different allocators.
    bool UsesTwoAllocators() const;
    bool ModifiesData() const { return modifiesData; }
    D_CTransInPlaceInputPin *InPlaceInput() const;
    D_CTransInPlaceOutputPin *InPlaceOutput() const;

protected:
    // A sample of the output allocator holding a copy of source; null when
    // none can be had.
    D_IMediaSample *CopyToOutputSample(D_IMediaSample *source);

    bool modifiesData;
};
