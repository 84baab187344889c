// The base of every pin (connection with media type negotiation, pin
// information, segments, quality) and the base of pins that receive samples
// (allocator hand-shake, receive checks, in-stream type changes, flushing).
#pragma once

#include <atomic>
#include <memory>

#include "rezov/media/base_filter.h"
#include "rezov/media/media_type.h"

class D_CBasePin : public D_CUnknown, public D_IPin, public D_IQualityControl {
public:
    // Copies the name. The lock is the owning filter's.
    D_CBasePin(D_CBaseFilter *filter, D_CCritSec *lock, const char16_t *name, PinDirection direction);
    ~D_CBasePin() override;

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;
    // A pin lives as long as its filter: its counting is the filter's.
    uint32_t InnerAddRef() override;
    uint32_t InnerRelease() override;

    // Hooks.
    virtual int32_t MediaTypeListVersion() { return mediaTypeListVersion; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnRun(ReferenceTime) { return S_OK; }
    virtual HRESULT VerifyMediaType(const MediaTypeRecord *type) = 0;
    virtual HRESULT AdoptMediaType(const MediaTypeRecord *type);
    virtual HRESULT VerifyPeer(D_IPin *peer);
    virtual HRESULT ReleasePeer() = 0;
    virtual HRESULT FinishConnection(D_IPin *) { return S_OK; }
    virtual HRESULT ProposeMediaType(int32_t position, MediaTypeRecord *type);
    virtual HRESULT DropConnection();

    // IPin
    HRESULT Connect(D_IPin *peer, const MediaTypeRecord *type) override;
    HRESULT ReceiveConnection(D_IPin *connector, const MediaTypeRecord *type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(D_IPin **pin) override;
    HRESULT ConnectionMediaType(MediaTypeRecord *type) override;
    HRESULT QueryPinInfo(PinInfo *info) override;
    HRESULT QueryDirection(PinDirection *direction) override;
    HRESULT QueryId(char16_t **id) override;
    HRESULT QueryAccept(const MediaTypeRecord *type) override;
    HRESULT EnumMediaTypes(D_IEnumMediaTypes **enumerator) override;
    HRESULT QueryInternalConnections(D_IPin **pins, uint32_t *count) override;
    HRESULT NewSegment(ReferenceTime start, ReferenceTime stop, double rate) override;

    // IQualityControl. Notify as an input pin answers it: accepted, unused.
    HRESULT Notify(D_IBaseFilter *sender, Quality quality) override;
    HRESULT SetSink(D_IQualityControl *sink) override;

    bool IsConnected() const { return peer != nullptr; }
    D_IPin *Peer() const { return peer; }
    const char16_t *Name() const { return name.get(); }
    PinDirection Direction() const { return direction; }
    D_CBaseFilter *Filter() const { return filter; }
    const MediaTypeRecord &ConnectionType() const { return connectionType; }
    bool RunTimeError() const { return runTimeError; }
    ReferenceTime SegmentStart() const { return segmentStart; }
    ReferenceTime SegmentStop() const { return segmentStop; }
    double SegmentRate() const { return segmentRate; }
    D_IPin *AsPin() { return this; }

protected:
    bool IsFilterStopped() const { return filter->IsStopped(); }
    // Raises the media type list version: open enumerators report out of sync.
    void IncrementMediaTypeListVersion() { ++mediaTypeListVersion; }

    std::unique_ptr<char16_t[]> name;
    D_IPin *peer = nullptr; // one reference held while connected
    PinDirection direction;
    D_CCritSec *lock;
    // Read by the streaming thread's receive checks while Stop clears it.
    std::atomic<bool> runTimeError{false};
    bool canReconnectWhenActive = false;
    bool tryOwnTypesFirst = false;
    D_CBaseFilter *filter;                    // no reference held
    D_IQualityControl *qualitySink = nullptr; // no reference held
    int32_t mediaTypeListVersion = 1;
    MediaTypeRecord connectionType;
    ReferenceTime segmentStart = 0;
    ReferenceTime segmentStop = INT64_MAX;
    double segmentRate = 1.0;

private:
    HRESULT NegotiateMediaType(D_IPin *receiver, const MediaTypeRecord *type);
    HRESULT TryMediaTypeList(D_IPin *receiver, const MediaTypeRecord *partial, D_IEnumMediaTypes *enumerator);
    HRESULT ConnectWithType(D_IPin *receiver, const MediaTypeRecord *type);
};

class D_CBaseInputPin : public D_CBasePin, public D_IMemInputPin {
public:
    D_CBaseInputPin(D_CBaseFilter *filter, D_CCritSec *lock, const char16_t *name);
    ~D_CBaseInputPin() override;

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;

    HRESULT OnDeactivate() override;
    HRESULT ReleasePeer() override;
    // S_OK when samples may be received; VFW_E_WRONG_STATE when stopped,
    // S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a refused type.
    virtual HRESULT VerifyStreamingState();

    // The base parts of flushing, called by the derived pins' BeginFlush and EndFlush.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Passes a quality message to the quality sink, else to the upstream pin.
    HRESULT PassQualityUpstream(const Quality &quality);

    // IMemInputPin
    HRESULT GetAllocator(D_IMemAllocator **allocator) override;
    HRESULT NotifyAllocator(D_IMemAllocator *allocator, int32_t readOnly) override;
    HRESULT GetAllocatorRequirements(AllocatorProperties *properties) override;
    // The checks every received sample passes; derived pins call it first.
    HRESULT Receive(D_IMediaSample *sample) override;
    HRESULT ReceiveMultiple(D_IMediaSample **samples, int32_t count, int32_t *processed) override;
    HRESULT ReceiveCanBlock() override;

    D_IMemAllocator *Allocator() const { return allocator; }
    bool IsReadOnly() const { return readOnly; }
    bool IsFlushing() const { return flushing; }
    const SampleProperties &CurrentSampleProperties() const { return sampleProperties; }
    D_IMemInputPin *AsMemInputPin() { return this; }

protected:
    D_IMemAllocator *allocator = nullptr; // one reference held
    bool readOnly = false;
    // Read by the streaming thread while Stop and flushing change it.
    std::atomic<bool> flushing{false};
    SampleProperties sampleProperties{};

private:
    void FreeSampleTypeCopy();

    // The type copy a plain sample handed over with the last sample; kept
    // for the derived pin until the next sample.
    MediaTypeRecord *sampleTypeCopy = nullptr;
};

// Creates the system-memory allocator.
HRESULT CreateSystemMemoryAllocator(D_IMemAllocator **allocator);
