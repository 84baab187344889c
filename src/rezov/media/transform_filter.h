// Output pins (allocator negotiation with the downstream pin, commit with the
// filter state, delivery of samples, end of stream, flushes and segments) and
// the base of filters with one input and one output pin, which routes every
// pin event to the filter's hooks under a receive lock.
#pragma once

#include "rezov/media/base_pin.h"

class D_CBaseOutputPin : public D_CBasePin {
public:
    D_CBaseOutputPin(D_CBaseFilter *filter, D_CCritSec *lock, const char16_t *name);

    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT VerifyPeer(D_IPin *peer) override;
    HRESULT ReleasePeer() override;
    HRESULT FinishConnection(D_IPin *peer) override;

    // Hooks.
    // Takes the downstream pin's allocator when it accepts the sizes, else a
    // system memory allocator of the pin's own.
    virtual HRESULT NegotiateAllocator(D_IMemInputPin *input, D_IMemAllocator **allocator);
    virtual HRESULT SizeBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) = 0;
    virtual HRESULT AcquireOutputSample(D_IMediaSample **sample, ReferenceTime *start, ReferenceTime *stop,
                                        uint32_t flags);
    // The caller keeps its own reference to the sample.
    virtual HRESULT PushSample(D_IMediaSample *sample);
    virtual HRESULT CreateDefaultAllocator(D_IMemAllocator **allocator);
    virtual HRESULT PushEndOfStream();
    virtual HRESULT PushBeginFlush();
    virtual HRESULT PushEndFlush();
    virtual HRESULT PushNewSegment(ReferenceTime start, ReferenceTime stop, double rate);

    // Output pins receive no stream events.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }
    HRESULT Notify(D_IBaseFilter *sender, Quality quality) override;

    D_IMemAllocator *Allocator() const { return allocator; }

protected:
    D_IMemAllocator *allocator = nullptr;      // one reference held
    D_IMemInputPin *downstreamInput = nullptr; // one reference held
};

class D_CTransformInputPin;
class D_CTransformOutputPin;

class D_CTransformFilter : public D_CBaseFilter {
public:
    D_CTransformFilter(D_IUnknown *outer, const GUID &classId);
    ~D_CTransformFilter() override;

    int32_t PinCount() override { return 2; }
    HRESULT FindPin(const char16_t *id, D_IPin **pin) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    // Hooks.
    virtual HRESULT TransformSample(D_IMediaSample *, D_IMediaSample *) { return E_UNEXPECTED; }
    virtual HRESULT VerifyInputType(const MediaTypeRecord *type) = 0;
    virtual HRESULT VerifyTransform(const MediaTypeRecord *input, const MediaTypeRecord *output) = 0;
    virtual HRESULT SizeOutputBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) = 0;
    virtual HRESULT ProposeOutputType(int32_t position, MediaTypeRecord *type) = 0;
    virtual HRESULT OnStreamingStart() { return S_OK; }
    virtual HRESULT OnStreamingStop() { return S_OK; }
    // S_FALSE: not handled, passed upstream.
    virtual HRESULT OnQualityMessage(const Quality &) { return S_FALSE; }
    virtual HRESULT OnMediaTypeSet(PinDirection, const MediaTypeRecord *) { return S_OK; }
    virtual HRESULT OnPeerCheck(PinDirection, D_IPin *) { return S_OK; }
    virtual HRESULT OnConnectionBroken(PinDirection) { return S_OK; }
    virtual HRESULT OnConnectionComplete(PinDirection direction, D_IPin *peer) = 0;
    virtual HRESULT ProcessSample(D_IMediaSample *sample) = 0;
    virtual HRESULT OnEndOfStream();
    virtual HRESULT OnBeginFlush();
    virtual HRESULT OnEndFlush();
    virtual HRESULT OnNewSegment(ReferenceTime start, ReferenceTime stop, double rate);

    D_CTransformInputPin *InputPin() const { return inputPin; }
    D_CTransformOutputPin *OutputPin() const { return outputPin; }
    D_CCritSec *ReceiveLock() { return &receiveLock; }
    bool EndOfStreamSent() const { return endOfStreamSent; }

protected:
    bool endOfStreamSent = false;
    bool sampleSkipped = false;
    bool qualityChanged = false;
    D_CCritSec filterLock;
    D_CCritSec receiveLock;
    // Made by the derived filter's PinAt; owned.
    D_CTransformInputPin *inputPin = nullptr;
    D_CTransformOutputPin *outputPin = nullptr;

    friend class D_CTransformInputPin;
    friend class D_CTransformOutputPin;
};

class D_CTransformInputPin : public D_CBaseInputPin {
public:
    D_CTransformInputPin(const char16_t *name, D_CTransformFilter *filter);

    HRESULT QueryId(char16_t **id) override;
    HRESULT VerifyStreamingState() override;
    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT AdoptMediaType(const MediaTypeRecord *type) override;
    HRESULT VerifyPeer(D_IPin *peer) override;
    HRESULT ReleasePeer() override;
    HRESULT FinishConnection(D_IPin *peer) override;
    HRESULT Receive(D_IMediaSample *sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) override;

protected:
    D_CTransformFilter *transformFilter; // no reference held
};

class D_CTransformOutputPin : public D_CBaseOutputPin {
public:
    D_CTransformOutputPin(const char16_t *name, D_CTransformFilter *filter);
    ~D_CTransformOutputPin() override;

    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;
    HRESULT QueryId(char16_t **id) override;
    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT AdoptMediaType(const MediaTypeRecord *type) override;
    HRESULT VerifyPeer(D_IPin *peer) override;
    HRESULT ReleasePeer() override;
    HRESULT FinishConnection(D_IPin *peer) override;
    HRESULT SizeBuffers(D_IMemAllocator *allocator, AllocatorProperties *properties) override;
    HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type) override;
    HRESULT Notify(D_IBaseFilter *sender, Quality quality) override;

    D_IUnknown *PositionPassThru() const { return positionPassThru; }

protected:
    HRESULT CreatePositionPassThru();

    D_CTransformFilter *transformFilter;    // no reference held
    D_IUnknown *positionPassThru = nullptr; // one reference held
};

// A transform filter that decodes: its decoder starts when the input pin
// connects (a stream it cannot decode refuses the connection) and ends when
// that connection breaks.
class D_CDecodeFilter : public D_CTransformFilter {
public:
    using D_CTransformFilter::D_CTransformFilter;

    HRESULT OnConnectionComplete(PinDirection direction, D_IPin *peer) override;
    HRESULT OnConnectionBroken(PinDirection direction) override;

protected:
    virtual bool StartDecoder() = 0;
    virtual void EndDecoder() = 0;
};

// An output pin that offers one media type and takes only that one; its
// buffers are sized by count and size.
class D_COneTypeOutputPin : public D_CBaseOutputPin {
public:
    D_COneTypeOutputPin(D_CBaseFilter *filter, D_CCritSec *lock, const char16_t *name);
    ~D_COneTypeOutputPin() override;

    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type) override;

protected:
    // Asks the allocator for count buffers of size bytes at the alignment
    // asked (at least 1); E_FAIL when it gives smaller ones.
    static HRESULT SizeBuffersTo(D_IMemAllocator *allocator, const AllocatorProperties *properties, int32_t count,
                                 int32_t size);

    MediaTypeRecord offered;
};
