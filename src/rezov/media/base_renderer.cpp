/*
 * Renders samples through a single input pin that holds at most one sample and draws it when the
 * reference clock says it is due. A sample arrives through the pin's Receive and goes to
 * ReceiveSample. There, AcceptSample runs the base checks and takes the sample; a paused filter
 * completes its pause on that sample. WaitUntilDue then blocks until the clock advise fires or a
 * state change wakes it, after which the sample is drawn and released and any waiting end of
 * stream is delivered. End of stream is first recorded as seen, then posted as EC_COMPLETE once
 * the last stop time has passed, either at once or from a one-shot timer. Where both locks are
 * taken, interfaceLock comes before rendererLock.
 */
#include "rezov/media/base_renderer.h"

#include <chrono>
#include <new>
#include <thread>

const GUID CLSID_BaseRenderer = {0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

namespace {
// Compares the id with "In" one character at a time, and it matches only when both end together.
// So "Input", "I" and null all fail.
bool IsInPinId(const char16_t *id) {
    const char16_t *expected = u"In";
    if (id == nullptr) {
        return false;
    }
    while (*id != 0 && *id == *expected) {
        ++id;
        ++expected;
    }
    return *id == *expected;
}

// The user value is the renderer pointer given when the timer was started.
void EndOfStreamTimerCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    reinterpret_cast<D_CBaseRenderer *>(user)->OnEndOfStreamTimer();
}
} // namespace

// ---- D_CRendererInputPin ----

D_CRendererInputPin::D_CRendererInputPin(D_CBaseRenderer *renderer)
    : D_CBaseInputPin(renderer, &renderer->interfaceLock, u"In"), rendererOwner(renderer) {}

HRESULT D_CRendererInputPin::OnActivate() {
    return rendererOwner->OnFilterActive();
}

// Deactivation goes to the renderer and clears only the run-time error; the base input pin's
// allocator decommit is not called.
HRESULT D_CRendererInputPin::OnDeactivate() {
    runTimeError = false;
    return rendererOwner->OnFilterInactive();
}

HRESULT D_CRendererInputPin::VerifyMediaType(const MediaTypeRecord *type) {
    return rendererOwner->AcceptsMediaType(type);
}

// The base stores the connection type first, and the renderer sees the type only if that
// succeeded.
HRESULT D_CRendererInputPin::AdoptMediaType(const MediaTypeRecord *type) {
    const HRESULT result = D_CBaseInputPin::AdoptMediaType(type);
    return Failed(result) ? result : rendererOwner->ApplyMediaType(type);
}

// The renderer is told before the base drops the allocator. A refusal, such as VFW_E_NOT_STOPPED,
// leaves the allocator and the connection in place.
HRESULT D_CRendererInputPin::ReleasePeer() {
    const HRESULT result = rendererOwner->OnDisconnect();
    return Failed(result) ? result : D_CBaseInputPin::ReleasePeer();
}

HRESULT D_CRendererInputPin::FinishConnection(D_IPin *connected) {
    const HRESULT result = rendererOwner->OnConnected(connected);
    return Failed(result) ? result : D_CBaseInputPin::FinishConnection(connected);
}

// Always "In", which is the only id FindPin accepts.
HRESULT D_CRendererInputPin::QueryId(char16_t **id) {
    if (id == nullptr) {
        return E_POINTER;
    }
    return CopyWideStringToTaskMemory(u"In", id);
}

// Both locks are held so the end of stream is recorded and delivered without interleaving with a
// sample being taken or a flush. A stopped, flushing or failed pin returns its state result
// instead.
HRESULT D_CRendererInputPin::EndOfStream() {
    ScopedCritSecLock filterGuard(&rendererOwner->interfaceLock);
    ScopedCritSecLock rendererGuard(&rendererOwner->rendererLock);
    const HRESULT result = VerifyStreamingState();
    if (result != S_OK) {
        return result;
    }
    return rendererOwner->HandleEndOfStream();
}

// The renderer lock is let go before ClearEndOfStream, which kills the timer first and then takes
// that lock itself.
HRESULT D_CRendererInputPin::BeginFlush() {
    ScopedCritSecLock filterGuard(&rendererOwner->interfaceLock);
    {
        ScopedCritSecLock rendererGuard(&rendererOwner->rendererLock);
        D_CBaseInputPin::BeginFlush();
        rendererOwner->OnFlushBegin();
    }
    return rendererOwner->ClearEndOfStream();
}

// The renderer finishes first, and flushing and the run-time error are cleared only if it
// succeeds. A failure leaves the pin refusing samples.
HRESULT D_CRendererInputPin::EndFlush() {
    ScopedCritSecLock filterGuard(&rendererOwner->interfaceLock);
    ScopedCritSecLock rendererGuard(&rendererOwner->rendererLock);
    const HRESULT result = rendererOwner->OnFlushEnd();
    return Failed(result) ? result : D_CBaseInputPin::EndFlush();
}

// A failure is reported only when the filter is not stopped, flushing or aborted. Setting the
// run-time error at the end keeps later failures from posting again until a flush or a
// deactivation clears it.
HRESULT D_CRendererInputPin::Receive(D_IMediaSample *sample) {
    const HRESULT result = rendererOwner->ReceiveSample(sample);
    if (Failed(result)) {
        ScopedCritSecLock filterGuard(&rendererOwner->interfaceLock);
        if (!IsFilterStopped() && !flushing && !rendererOwner->abortFlag && !runTimeError) {
            // Told once per run: an error abort, then completion.
            rendererOwner->PostGraphEvent(EC_ERRORABORT, result, 0);
            {
                ScopedCritSecLock rendererGuard(&rendererOwner->rendererLock);
                // Completion is signalled only while streaming and not yet sent, so the graph also
                // gets EC_COMPLETE after the abort.
                if (rendererOwner->streaming && !rendererOwner->endOfStreamDelivered) {
                    rendererOwner->SignalCompletion();
                }
            }
            runTimeError = true;
        }
    }
    return result;
}

// ---- D_CBaseRenderer ----

D_CBaseRenderer::D_CBaseRenderer() : D_CBaseFilter(nullptr, &interfaceLock, CLSID_BaseRenderer) {
    // Starts signalled, so GetState on a new filter returns at once.
    stateCompleteEvent.Set();
}

// Streaming is stopped and the held sample released before the pass-through and the pin are
// deleted.
D_CBaseRenderer::~D_CBaseRenderer() {
    EndStreaming();
    DropPendingSample();
    // No timer callback may reach a renderer that is gone.
    KillEndOfStreamTimer();
    delete positionPassThru;
    positionPassThru = nullptr;
    delete inputPin;
    inputPin = nullptr;
}

HRESULT D_CBaseRenderer::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // Seeking interfaces come from a pass-through object made on the first request.
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
        return GetSeekingInterface(iid, out);
    }
    return D_CBaseFilter::InnerQueryInterface(iid, out);
}

// The only pin is made on the first request under objectCreationLock, so concurrent callers get
// the same pin. Index values other than 0, and a failed allocation, give null.
D_CBasePin *D_CBaseRenderer::PinAt(int32_t index) {
    ScopedCritSecLock guard(&objectCreationLock);
    if (index != 0) {
        return nullptr;
    }
    if (inputPin == nullptr) {
        inputPin = new (std::nothrow) D_CRendererInputPin(this);
    }
    return inputPin;
}

HRESULT D_CBaseRenderer::FindPin(const char16_t *id, D_IPin **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!IsInPinId(id)) {
        return VFW_E_NOT_FOUND;
    }
    D_CBasePin *pin = PinAt(0);
    if (pin == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = pin->AsPin();
    (*out)->AddRef();
    return S_OK;
}

// Waits up to timeoutMs for the state change to complete while pumping messages. On a timeout the
// state is still reported, with VFW_S_STATE_INTERMEDIATE, for example for a pause still waiting
// for its first sample.
HRESULT D_CBaseRenderer::GetState(uint32_t timeoutMs, FilterState *out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    const uint32_t waited = WaitPumpingMessages(stateCompleteEvent.Handle(), timeoutMs);
    *out = state;
    return waited == WAIT_TIMEOUT ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

// Made once and kept. A pass-through that reports a failure while being built is deleted, and the
// query answers E_NOINTERFACE.
HRESULT D_CBaseRenderer::GetSeekingInterface(const GUID &iid, void **out) {
    ScopedCritSecLock guard(&objectCreationLock);
    if (positionPassThru != nullptr) {
        return positionPassThru->InnerQueryInterface(iid, out);
    }
    D_CBasePin *pin = PinAt(0);
    if (pin == nullptr) {
        return E_OUTOFMEMORY;
    }
    HRESULT result = S_OK;
    auto *passThru = new (std::nothrow) D_CRendererPosPassThru(u"Renderer", Owner(), &result, pin->AsPin());
    if (passThru == nullptr) {
        return E_OUTOFMEMORY;
    }
    if (Failed(result)) {
        delete passThru;
        return E_NOINTERFACE;
    }
    positionPassThru = passThru;
    return positionPassThru->InnerQueryInterface(iid, out);
}

// The event works inverted: allowing the wait resets it, forbidding it sets it, and a set event
// makes WaitUntilDue return VFW_E_STATE_CHANGED.
HRESULT D_CBaseRenderer::AllowSourceWait(bool allow) {
    if (allow) {
        sourceWakeEvent.Reset();
    } else {
        sourceWakeEvent.Set();
    }
    return S_OK;
}

HRESULT D_CBaseRenderer::WaitUntilDue() {
    OnWaitBegin();
    HRESULT result;
    // A state change wins over a due sample, as it is looked at first; the
    // due event is waited for in short slices so a state change is seen soon.
    for (;;) {
        if (sourceWakeEvent.Wait(0) == WAIT_OBJECT_0) {
            result = VFW_E_STATE_CHANGED;
            break;
        }
        if (renderEvent.Wait(1) == WAIT_OBJECT_0) {
            // The advise has fired, so there is nothing left for CancelClockAdvise to cancel.
            adviseCookie = 0;
            result = S_OK;
            break;
        }
    }
    OnWaitFinish();
    return result;
}

// S_OK means the change is complete now, and S_FALSE that it waits for data. It is complete when
// unconnected or after end of stream, or when a sample is held and the filter was not stopped
// before, for example pausing from running with a sample held.
HRESULT D_CBaseRenderer::FinishStateChange(FilterState oldState) {
    if (!InputConnected() || endOfStreamSeen) {
        stateCompleteEvent.Set();
        return S_OK;
    }
    if (HasPendingSample() && oldState != State_Stopped) {
        stateCompleteEvent.Set();
        return S_OK;
    }
    // The pause completes when a sample or the end of stream arrives.
    stateCompleteEvent.Reset();
    return S_FALSE;
}

// True means a draw is arranged. Either the render event is set now, because ReadSampleTimes gave
// S_OK or no clock is set, or the clock is advised at startTime + start. False means bad times or
// a failed advise.
bool D_CBaseRenderer::ScheduleDraw(D_IMediaSample *sample) {
    if (sample == nullptr) {
        return false;
    }
    ReferenceTime start = 0;
    ReferenceTime stop = 0;
    const HRESULT result = ReadSampleTimes(sample, &start, &stop);
    if (Failed(result)) {
        return false;
    }
    if (result == S_OK || clock == nullptr) {
        renderEvent.Set();
        return true;
    }
    return Succeeded(
        clock->AdviseTime(startTime, start, reinterpret_cast<uintptr_t>(renderEvent.Handle()), &adviseCookie));
}

// S_OK means draw now: the sample has no times or there is no clock. Other results come from
// DecideDrawTime, which gets the times to adjust. A stop before start is refused.
HRESULT D_CBaseRenderer::ReadSampleTimes(D_IMediaSample *sample, ReferenceTime *start, ReferenceTime *stop) {
    if (Failed(sample->GetTime(start, stop))) {
        return S_OK; // no times: draw now
    }
    if (*stop < *start) {
        return VFW_E_START_TIME_AFTER_END;
    }
    if (clock == nullptr) {
        return S_OK;
    }
    return DecideDrawTime(sample, start, stop);
}

HRESULT D_CBaseRenderer::DeliverEndOfStream() {
    ScopedCritSecLock guard(&rendererLock);
    // Only an end of stream that was seen, not yet signalled, and without a pending timer goes on.
    if (!endOfStreamSeen || endOfStreamDelivered || endOfStreamTimer != 0) {
        return S_OK;
    }
    if (clock == nullptr) {
        return SignalCompletion();
    }
    ReferenceTime now = 0;
    clock->GetTime(&now);
    // Works in 100 ns units divided by 10000 to give milliseconds. For example, startTime 0,
    // signalTime 5000000 and now 3000000 give 200 ms, which starts a timer if that is not below
    // kEndOfStreamTimerMinimumMs.
    const int64_t delayMs = (startTime + signalTime - now) / 10000;
    if (delayMs < kEndOfStreamTimerMinimumMs) {
        return SignalCompletion();
    }
    // Clamped to the 32-bit range the timer takes.
    const uint32_t delay = delayMs > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(delayMs);
    const uint32_t timer = StartOneShotTimer(delay, EndOfStreamTimerCallback, reinterpret_cast<uintptr_t>(this));
    // If no timer can be started, completion is signalled at once instead.
    if (timer == 0) {
        return SignalCompletion();
    }
    endOfStreamTimer = timer;
    return S_OK;
}

void D_CBaseRenderer::OnEndOfStreamTimer() {
    ScopedCritSecLock guard(&rendererLock);
    // Clearing the id first lets DeliverEndOfStream pass its pending-timer check and work out the
    // delay again.
    if (endOfStreamTimer != 0) {
        endOfStreamTimer = 0;
        DeliverEndOfStream();
    }
}

// Reads the id once and kills that timer. With no timer set, nothing happens.
void D_CBaseRenderer::KillEndOfStreamTimer() {
    const uint32_t timer = endOfStreamTimer;
    if (timer != 0) {
        TimeKillEvent(timer);
        endOfStreamTimer = 0;
    }
}

// Posts only while streaming. endOfStreamDelivered then stops a second signal until
// ClearEndOfStream or EndStreaming resets it. The pass-through, if made, jumps to the stop
// position first.
HRESULT D_CBaseRenderer::SignalCompletion() {
    ScopedCritSecLock guard(&rendererLock);
    if (!streaming) {
        return S_OK;
    }
    endOfStreamTimer = 0;
    if (positionPassThru != nullptr) {
        positionPassThru->JumpToStop();
    }
    endOfStreamDelivered = true;
    return PostGraphEvent(EC_COMPLETE, S_OK, reinterpret_cast<intptr_t>(AsBaseFilter()));
}

// The timer is killed before the lock is taken. The stored stop time is reset along with both
// end-of-stream flags.
HRESULT D_CBaseRenderer::ClearEndOfStream() {
    KillEndOfStreamTimer();
    ScopedCritSecLock guard(&rendererLock);
    endOfStreamSeen = false;
    endOfStreamDelivered = false;
    signalTime = 0;
    return S_OK;
}

// Ignored while stopped. With a sample held, only the seen flag is set, and ReceiveSample delivers
// the end of stream after drawing that sample. Otherwise the pause is complete and, while
// streaming, completion goes out now or from a timer.
HRESULT D_CBaseRenderer::HandleEndOfStream() {
    if (state == State_Stopped) {
        return S_OK;
    }
    endOfStreamSeen = true;
    if (pendingSample != nullptr) {
        return S_OK; // delivered after that sample
    }
    stateCompleteEvent.Set();
    if (streaming) {
        DeliverEndOfStream();
    }
    return S_OK;
}

// S_OK means an advise was cancelled, and S_FALSE that none was set. Either way the render event
// is reset, so an old signal cannot release the next wait.
HRESULT D_CBaseRenderer::CancelClockAdvise() {
    if (adviseCookie != 0) {
        if (clock != nullptr) {
            clock->Unadvise(adviseCookie);
        }
        adviseCookie = 0;
        renderEvent.Reset();
        return S_OK;
    }
    renderEvent.Reset();
    return S_FALSE;
}

HRESULT D_CBaseRenderer::DropPendingSample() {
    ScopedCritSecLock guard(&rendererLock);
    if (pendingSample != nullptr) {
        pendingSample->Release();
        pendingSample = nullptr;
    }
    return S_OK;
}

bool D_CBaseRenderer::HasPendingSample() {
    ScopedCritSecLock guard(&rendererLock);
    return pendingSample != nullptr;
}

// The caller gets its own reference, or null when no sample is held.
D_IMediaSample *D_CBaseRenderer::GetPendingSample() {
    ScopedCritSecLock guard(&rendererLock);
    if (pendingSample != nullptr) {
        pendingSample->AddRef();
    }
    return pendingSample;
}

// On deactivation the recorded sample times are forgotten and the held sample is dropped.
HRESULT D_CBaseRenderer::OnFilterInactive() {
    if (positionPassThru != nullptr) {
        positionPassThru->ForgetSampleTimes();
    }
    return DropPendingSample();
}

HRESULT D_CBaseRenderer::BeginStreaming() {
    ScopedCritSecLock guard(&rendererLock);
    // A second call while streaming does nothing.
    if (streaming) {
        return S_OK;
    }
    streaming = true;
    OnPlaybackStart();
    if (pendingSample == nullptr) {
        // An end of stream that arrived while paused is delivered now.
        return DeliverEndOfStream();
    }
    // If scheduling fails, the render event is set anyway, so the waiting receive goes on to draw
    // at once.
    if (!ScheduleDraw(pendingSample)) {
        renderEvent.Set();
    }
    return S_OK;
}

// The delivered flag is cleared even when not streaming, so a later run can signal completion
// again.
HRESULT D_CBaseRenderer::EndStreaming() {
    ScopedCritSecLock guard(&rendererLock);
    endOfStreamDelivered = false;
    if (streaming) {
        streaming = false;
        OnPlaybackStop();
    }
    return S_OK;
}

// The wait is woken and the advise cancelled, so a receive blocked in WaitUntilDue returns. Then
// the sample is dropped, and the flush waits until that receive has left. A paused filter becomes
// incomplete until new data arrives.
HRESULT D_CBaseRenderer::OnFlushBegin() {
    if (state == State_Paused) {
        stateCompleteEvent.Reset();
    }
    AllowSourceWait(false);
    CancelClockAdvise();
    DropPendingSample();
    WaitForReceiveExit();
    return S_OK;
}

HRESULT D_CBaseRenderer::OnFlushEnd() {
    if (positionPassThru != nullptr) {
        positionPassThru->ForgetSampleTimes();
    }
    return AllowSourceWait(true);
}

// A connection made while running starts streaming at once.
HRESULT D_CBaseRenderer::OnConnected(D_IPin *) {
    abortFlag = false;
    if (state == State_Running) {
        const HRESULT result = BeginStreaming();
        if (Failed(result)) {
            return result;
        }
    }
    return S_OK;
}

// The quality sink is cleared before any check, so it is gone even if the disconnect is refused.
// Not being connected gives S_FALSE. A paused or running filter refuses unless the pin may
// reconnect while active.
HRESULT D_CBaseRenderer::OnDisconnect() {
    if (qualitySink != nullptr) {
        qualitySink->Release();
        qualitySink = nullptr;
    }
    if (!InputConnected()) {
        return S_FALSE;
    }
    if (state != State_Stopped && !inputPin->CanReconnectWhenActive()) {
        return VFW_E_NOT_STOPPED;
    }
    ClearEndOfStream();
    DropPendingSample();
    abortFlag = false;
    if (state == State_Running) {
        EndStreaming();
    }
    return S_OK;
}

HRESULT D_CBaseRenderer::AcceptSample(D_IMediaSample *sample) {
    // The filter lock is held until the sample is taken, so that a flush
    // cannot start between the checks and the hold and then wait for this
    // receive while it waits for the renderer lock.
    ScopedCritSecLock filterGuard(&interfaceLock);
    inReceive = true;
    // Calls the base input pin's checks directly rather than the pin's own Receive, which leads
    // back here. Any refusal, including S_FALSE while flushing, becomes E_FAIL.
    HRESULT result = inputPin->D_CBaseInputPin::Receive(sample);
    if (result != S_OK) {
        inReceive = false;
        return E_FAIL;
    }
    const SampleProperties &properties = inputPin->CurrentSampleProperties();
    // An in-stream type change is adopted before the sample is held, and a failure rejects the
    // sample.
    if ((properties.sampleFlags & kSampleTypeChanged) != 0 && properties.mediaType != nullptr) {
        result = inputPin->AdoptMediaType(properties.mediaType);
        if (Failed(result)) {
            inReceive = false;
            return result;
        }
    }
    ScopedCritSecLock rendererGuard(&rendererLock);
    // Only one sample is held at a time. A second sample, one after end of stream, or one after an
    // abort is refused, and the state event is set so a waiting GetState returns.
    if (pendingSample != nullptr || endOfStreamSeen || abortFlag) {
        stateCompleteEvent.Set();
        inReceive = false;
        return E_UNEXPECTED;
    }
    if (positionPassThru != nullptr) {
        positionPassThru->RecordSampleTimes(sample);
    }
    // No schedule is made while paused; BeginStreaming schedules the held sample when the run
    // starts.
    if (streaming && !ScheduleDraw(sample)) {
        inReceive = false;
        return VFW_E_SAMPLE_REJECTED;
    }
    // The stop time becomes the end-of-stream signal time. inReceive stays set for ReceiveSample
    // to clear.
    signalTime = properties.stop;
    pendingSample = sample;
    pendingSample->AddRef();
    return S_OK;
}

HRESULT D_CBaseRenderer::ReceiveSample(D_IMediaSample *sample) {
    HRESULT result = AcceptSample(sample);
    if (Failed(result)) {
        // A failed schedule returns S_OK, so the upstream pin sees no error for a sample that is
        // simply not held.
        return result == VFW_E_SAMPLE_REJECTED ? S_OK : result;
    }
    // The first sample completes a pause. inReceive is cleared while this thread waits for the
    // filter lock, so a flush or stop holding that lock is not stuck in WaitForReceiveExit; it is
    // set again once the state is checked.
    if (state == State_Paused) {
        BeforeDraw();
        inReceive = false;
        {
            ScopedCritSecLock filterGuard(&interfaceLock);
            if (state == State_Stopped) {
                return S_OK;
            }
            inReceive = true;
            ScopedCritSecLock rendererGuard(&rendererLock);
            OnFirstSampleWhilePaused(sample);
        }
        stateCompleteEvent.Set(); // the pause is complete
    }
    result = WaitUntilDue();
    // On VFW_E_STATE_CHANGED the sample stays held and upstream is told S_OK.
    if (Failed(result)) {
        inReceive = false;
        return S_OK; // the sample stays held
    }
    BeforeDraw();
    inReceive = false;
    ScopedCritSecLock filterGuard(&interfaceLock);
    // A stop during the wait leaves the sample undrawn.
    if (state == State_Stopped) {
        return S_OK;
    }
    ScopedCritSecLock rendererGuard(&rendererLock);
    // Draws and releases the sample, delivers a waiting end of stream now that no sample is held,
    // and resets the render event for the next sample.
    DrawSample(pendingSample);
    DropPendingSample();
    DeliverEndOfStream();
    CancelClockAdvise();
    return S_OK;
}

HRESULT D_CBaseRenderer::DrawSample(D_IMediaSample *sample) {
    // Nothing is drawn unless streaming.
    if (sample == nullptr || !streaming) {
        return S_FALSE;
    }
    OnDrawStart();
    RenderFrame(sample);
    OnDrawEnd();
    return S_OK;
}

void D_CBaseRenderer::WaitForReceiveExit() {
    // No window messages to serve here: a short sleep per poll.
    while (inReceive) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Unconnected filters only change state. Otherwise the base stops first, the allocator is
// decommitted, and streaming ends. The wait is then woken, end of stream and any advise are
// cleared, and the state is marked complete. The stop waits for a receive in progress to leave
// before clearing the abort flag.
HRESULT D_CBaseRenderer::Stop() {
    ScopedCritSecLock guard(&interfaceLock);
    if (state == State_Stopped) {
        return S_OK;
    }
    if (!InputConnected()) {
        state = State_Stopped;
        return S_OK;
    }
    D_CBaseFilter::Stop();
    if (inputPin->Allocator() != nullptr) {
        inputPin->Allocator()->Decommit();
    }
    EndStreaming();
    AllowSourceWait(false);
    ClearEndOfStream();
    CancelClockAdvise();
    stateCompleteEvent.Set();
    WaitForReceiveExit();
    abortFlag = false;
    return S_OK;
}

// Pausing while already paused only reports completion again. From stopped, the abort flag and any
// old sample are cleared. From running, the held sample stays, so the pause can complete on it at
// once.
HRESULT D_CBaseRenderer::Pause() {
    ScopedCritSecLock guard(&interfaceLock);
    const FilterState oldState = state;
    if (state == State_Paused) {
        return FinishStateChange(State_Paused);
    }
    if (!InputConnected()) {
        state = State_Paused;
        return FinishStateChange(State_Paused);
    }
    const HRESULT result = D_CBaseFilter::Pause();
    if (Failed(result)) {
        return result;
    }
    EndStreaming();
    AllowSourceWait(true);
    CancelClockAdvise();
    KillEndOfStreamTimer();
    if (inputPin->Allocator() != nullptr) {
        inputPin->Allocator()->Commit();
    }
    if (oldState == State_Stopped) {
        abortFlag = false;
        DropPendingSample();
    }
    return FinishStateChange(oldState);
}

HRESULT D_CBaseRenderer::Run(ReferenceTime start) {
    ScopedCritSecLock guard(&interfaceLock);
    const FilterState oldState = state;
    if (state == State_Running) {
        return S_OK;
    }
    if (!InputConnected()) {
        // With nothing connected, no data will arrive, so completion is posted straight away.
        PostGraphEvent(EC_COMPLETE, S_OK, reinterpret_cast<intptr_t>(AsBaseFilter()));
        state = State_Running;
        return S_OK;
    }
    stateCompleteEvent.Set();
    const HRESULT result = D_CBaseFilter::Run(start);
    if (Failed(result)) {
        return result;
    }
    // The base run passes through Pause from stopped, which may have marked
    // the state incomplete; a run is complete at once.
    stateCompleteEvent.Set();
    AllowSourceWait(true);
    if (inputPin->Allocator() != nullptr) {
        inputPin->Allocator()->Commit();
    }
    if (oldState == State_Stopped) {
        abortFlag = false;
        DropPendingSample();
    }
    // Streaming starts last, after the allocator is committed. It schedules a held sample or
    // delivers an end of stream that arrived while paused.
    return BeginStreaming();
}
