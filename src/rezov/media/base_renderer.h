// The base of renderer filters: one input pin ("In"), one held sample that
// the streaming thread waits with until it is due on the reference clock,
// one drawing hook, the stopped / paused / running protocol (a pause is
// complete once a sample or the end of stream arrives), flushing, and the
// completion event once the last sample has been shown.
#pragma once

#include <atomic>

#include "rezov/media/base_pin.h"
#include "rezov/media/position_pass_through.h"

extern const GUID CLSID_BaseRenderer;

constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
constexpr HRESULT VFW_E_STATE_CHANGED = static_cast<HRESULT>(0x80040223);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = static_cast<HRESULT>(0x80040228);
constexpr HRESULT VFW_E_SAMPLE_REJECTED = static_cast<HRESULT>(0x8004022B);

// An end of stream due sooner than this is signalled at once.
constexpr int64_t kEndOfStreamTimerMinimumMs = 50;

class D_CBaseRenderer;

class D_CRendererInputPin : public D_CBaseInputPin {
public:
    explicit D_CRendererInputPin(D_CBaseRenderer *renderer);

    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT VerifyMediaType(const MediaTypeRecord *type) override;
    HRESULT AdoptMediaType(const MediaTypeRecord *type) override;
    HRESULT ReleasePeer() override;
    HRESULT FinishConnection(D_IPin *peer) override;
    HRESULT QueryId(char16_t **id) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Receive(D_IMediaSample *sample) override;

    void SetRunTimeError(bool value) { runTimeError = value; }
    bool CanReconnectWhenActive() const { return canReconnectWhenActive; }

private:
    D_CBaseRenderer *rendererOwner; // no reference held
};

class D_CBaseRenderer : public D_CBaseFilter {
public:
    D_CBaseRenderer();
    ~D_CBaseRenderer() override;

    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;
    int32_t PinCount() override { return 1; }
    D_CBasePin *PinAt(int32_t index) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(ReferenceTime start) override;
    HRESULT GetState(uint32_t timeoutMs, FilterState *state) override;
    HRESULT FindPin(const char16_t *id, D_IPin **pin) override;

    // Hooks and steps, in the order a derived renderer may override them.
    virtual HRESULT GetSeekingInterface(const GUID &iid, void **out);
    virtual HRESULT AllowSourceWait(bool allow);
    virtual HRESULT WaitUntilDue();
    virtual HRESULT FinishStateChange(FilterState oldState);
    virtual void OnFirstSampleWhilePaused(D_IMediaSample *) {}
    virtual void OnDrawStart() {}
    virtual void OnDrawEnd() {}
    virtual HRESULT OnPlaybackStart() { return S_OK; }
    virtual HRESULT OnPlaybackStop() { return S_OK; }
    virtual void OnWaitBegin() {}
    virtual void OnWaitFinish() {}
    virtual void BeforeDraw() {}
    virtual bool ScheduleDraw(D_IMediaSample *sample);
    virtual HRESULT ReadSampleTimes(D_IMediaSample *sample, ReferenceTime *start, ReferenceTime *stop);
    // S_OK draws at once; S_FALSE waits for the (possibly moved) start time.
    virtual HRESULT DecideDrawTime(D_IMediaSample *, ReferenceTime *, ReferenceTime *) { return S_FALSE; }
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT ClearEndOfStream();
    virtual HRESULT HandleEndOfStream();
    virtual HRESULT CancelClockAdvise();
    virtual HRESULT DropPendingSample();
    virtual HRESULT OnFilterActive() { return S_OK; }
    virtual HRESULT OnFilterInactive();
    virtual HRESULT BeginStreaming();
    virtual HRESULT EndStreaming();
    virtual HRESULT OnFlushBegin();
    virtual HRESULT OnFlushEnd();
    virtual HRESULT OnDisconnect();
    virtual HRESULT ApplyMediaType(const MediaTypeRecord *) { return S_OK; }
    virtual HRESULT OnConnected(D_IPin *peer);
    virtual HRESULT AcceptSample(D_IMediaSample *sample);
    virtual HRESULT ReceiveSample(D_IMediaSample *sample);
    virtual bool HasPendingSample();
    virtual D_IMediaSample *GetPendingSample();
    virtual HRESULT DrawSample(D_IMediaSample *sample);
    virtual HRESULT RenderFrame(D_IMediaSample *sample) = 0;
    virtual HRESULT AcceptsMediaType(const MediaTypeRecord *type) = 0;

    // Posts the completion event while streaming.
    HRESULT SignalCompletion();
    void KillEndOfStreamTimer();
    void OnEndOfStreamTimer();
    // Waits until no receive is between accepting a sample and its wait's end.
    void WaitForReceiveExit();

    bool IsStreaming() const { return streaming; }
    bool EndOfStreamSeen() const { return endOfStreamSeen; }
    bool EndOfStreamDelivered() const { return endOfStreamDelivered; }
    bool EndOfStreamTimerArmed() const { return endOfStreamTimer != 0; }
    D_CRendererInputPin *InputPin() { return inputPin; }
    D_CCritSec *RendererLock() { return &rendererLock; }

protected:
    bool InputConnected() const { return inputPin != nullptr && inputPin->IsConnected(); }

    D_CRendererPosPassThru *positionPassThru = nullptr;
    FilterEvent renderEvent{false};
    FilterEvent sourceWakeEvent{true};
    FilterEvent stateCompleteEvent{true};
    bool abortFlag = false;
    bool streaming = false;
    uintptr_t adviseCookie = 0;
    D_IMediaSample *pendingSample = nullptr; // one reference held
    bool endOfStreamSeen = false;
    bool endOfStreamDelivered = false;
    D_CRendererInputPin *inputPin = nullptr; // owned
    D_CCritSec interfaceLock;
    D_CCritSec rendererLock;
    D_IQualityControl *qualitySink = nullptr;
    std::atomic<bool> inReceive{false};
    ReferenceTime signalTime = 0;
    std::atomic<uint32_t> endOfStreamTimer{0};
    D_CCritSec objectCreationLock;

    friend class D_CRendererInputPin;
};
