/*
 * Connects two pins over an agreed media type, and receives samples on the input side of a
 * connection. Connect runs on the connecting pin. It checks the state and then negotiates, either
 * with the full type it was given or by walking its own and the receiver's type lists. Each
 * candidate goes through ConnectWithType, which verifies the type, holds the peer, adopts the type
 * and calls the receiver's ReceiveConnection. Derived pins supply VerifyMediaType and ReleasePeer,
 * and may extend AdoptMediaType and FinishConnection. The input base keeps the allocator
 * reference, the flushing and run-time error flags that Receive checks, and the properties of the
 * last received sample.
 */
#include "rezov/media/base_pin.h"

#include <algorithm>

namespace {

// These results mean only that a type was turned down. Negotiation goes on past them, and a more
// telling error is reported in their place.
bool IsRefusalOfType(HRESULT result) {
    return result == E_FAIL || result == E_INVALIDARG || result == VFW_E_TYPE_NOT_ACCEPTED;
}

// A type from another object is read only when its format size and block
// agree: a size with no block would send the copy to a null address.
bool FormatBlockPresent(const MediaTypeRecord *type) {
    return type->formatSize == 0 || type->formatBlock != nullptr;
}

// Copies at most limit - 1 characters and always writes the terminator, and a null source gives an
// empty string. For limit 4 and source "Input", the target gets "Inp" with the zero at index 3.
void CopyWideLimited(char16_t *target, const char16_t *source, size_t limit) {
    size_t i = 0;
    if (source != nullptr) {
        for (; i + 1 < limit && source[i] != 0; ++i) {
            target[i] = source[i];
        }
    }
    target[i] = 0;
}

} // namespace

// On failure the out pointer is set to null as well, so callers may test it instead of the result.
// On success the caller holds the one reference CoCreateInstance handed out.
HRESULT CreateSystemMemoryAllocator(D_IMemAllocator **allocator) {
    void *created = nullptr;
    const HRESULT result =
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, &created);
    *allocator = Succeeded(result) ? static_cast<D_IMemAllocator *>(created) : nullptr;
    return result;
}

// ---- D_CBasePin ----

D_CBasePin::D_CBasePin(D_CBaseFilter *filter, D_CCritSec *lock, const char16_t *pinName, PinDirection direction)
    : D_CUnknown(nullptr), direction(direction), lock(lock), filter(filter) {
    // A null name leaves name empty, and QueryPinInfo then reports an empty name. The copy runs to
    // length + 1 so the terminator comes along.
    if (pinName != nullptr) {
        const size_t length = WideLength(pinName);
        name.reset(new char16_t[length + 1]);
        std::copy(pinName, pinName + length + 1, name.get());
    }
    // The connection type starts empty, so the destructor can destroy it whether or not a
    // connection was ever made.
    InitMediaType(&connectionType);
}

D_CBasePin::~D_CBasePin() {
    DestroyMediaType(&connectionType);
}

HRESULT D_CBasePin::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IPin) {
        return HandOutInterface(static_cast<D_IPin *>(this), out);
    }
    if (iid == IID_IQualityControl) {
        return HandOutInterface(static_cast<D_IQualityControl *>(this), out);
    }
    return D_CUnknown::InnerQueryInterface(iid, out);
}

uint32_t D_CBasePin::InnerAddRef() {
    return filter->AsBaseFilter()->AddRef();
}

uint32_t D_CBasePin::InnerRelease() {
    return filter->AsBaseFilter()->Release();
}

// Clears the run-time error so the next run accepts samples again. Overrides that skip this base
// call clear it themselves.
HRESULT D_CBasePin::OnDeactivate() {
    runTimeError = false;
    return S_OK;
}

HRESULT D_CBasePin::AdoptMediaType(const MediaTypeRecord *type) {
    return AssignMediaType(&connectionType, type);
}

HRESULT D_CBasePin::VerifyPeer(D_IPin *candidate) {
    // A peer that cannot tell its direction is taken as facing the same way.
    PinDirection peerDirection = direction;
    candidate->QueryDirection(&peerDirection);
    // Two pins facing the same way, for example input to input, give VFW_E_INVALID_DIRECTION.
    // Opposite directions give S_OK.
    return peerDirection == direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

// Without an override, every position is refused with E_UNEXPECTED.
HRESULT D_CBasePin::ProposeMediaType(int32_t, MediaTypeRecord *) {
    return E_UNEXPECTED;
}

// The derived pin's ReleasePeer runs before the peer is let go. If it fails, the peer reference is
// kept and the pin stays connected. S_FALSE means there was nothing to drop.
HRESULT D_CBasePin::DropConnection() {
    if (peer == nullptr) {
        return S_FALSE;
    }
    const HRESULT result = ReleasePeer();
    if (Failed(result)) {
        return result;
    }
    peer->Release();
    peer = nullptr;
    return S_OK;
}

// Runs on the connecting pin. The lock is held through the whole negotiation, including the
// receiver's ReceiveConnection.
HRESULT D_CBasePin::Connect(D_IPin *receiver, const MediaTypeRecord *type) {
    if (receiver == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    if (peer != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    // While the filter is paused or running, a connect goes ahead only when canReconnectWhenActive
    // is set.
    if (!IsFilterStopped() && !canReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    // A type with a format size but no block is refused before the receiver is asked anything.
    if (type != nullptr && !FormatBlockPresent(type)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const HRESULT result = NegotiateMediaType(receiver, type);
    if (Failed(result)) {
        // ReleasePeer runs here even though each failed attempt has already called it, so derived
        // pins must cope with a call when nothing is held.
        ReleasePeer();
        return result;
    }
    return S_OK;
}

HRESULT D_CBasePin::NegotiateMediaType(D_IPin *receiver, const MediaTypeRecord *type) {
    // A full type means exactly one attempt. A null or partial type means searching the type
    // lists, with a partial type used as a filter.
    if (type != nullptr && !MediaTypeIsPartial(type)) {
        return ConnectWithType(receiver, type);
    }
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    // There are two passes. With tryOwnTypesFirst false, pass 0 gives peerTypes = (0 == 0) = true,
    // so the receiver's list goes first and this pin's second; setting the flag swaps the order.
    for (int pass = 0; pass < 2; ++pass) {
        D_IEnumMediaTypes *enumerator = nullptr;
        const bool peerTypes = pass == (tryOwnTypesFirst ? 1 : 0);
        const HRESULT got = peerTypes ? receiver->EnumMediaTypes(&enumerator) : EnumMediaTypes(&enumerator);
        // A side that cannot enumerate is skipped rather than treated as an error.
        if (Failed(got) || enumerator == nullptr) {
            continue;
        }
        const HRESULT tried = TryMediaTypeList(receiver, type, enumerator);
        enumerator->Release();
        if (Succeeded(tried)) {
            return S_OK;
        }
        // A hard error from either pass replaces the plain VFW_E_NO_ACCEPTABLE_TYPES, and a second
        // pass's hard error replaces the first's. Refusals leave the result unchanged.
        if (!IsRefusalOfType(tried)) {
            result = tried;
        }
    }
    return result;
}

HRESULT D_CBasePin::TryMediaTypeList(D_IPin *receiver, const MediaTypeRecord *partial, D_IEnumMediaTypes *enumerator) {
    // Starts the walk from the first entry, whatever position the enumerator was left at.
    HRESULT result = enumerator->Reset();
    if (Failed(result)) {
        return result;
    }
    HRESULT firstFailure = S_OK;
    // first separates an empty list, which returns VFW_E_NO_ACCEPTABLE_TYPES at once, from a list
    // whose every entry was refused.
    for (bool first = true;; first = false) {
        MediaTypeRecord *candidate = nullptr;
        uint32_t fetched = 0;
        // Any result other than S_OK, including S_FALSE at the end of the list, stops the walk.
        if (enumerator->Next(1, &candidate, &fetched) != S_OK || candidate == nullptr) {
            if (first) {
                return VFW_E_NO_ACCEPTABLE_TYPES;
            }
            break;
        }
        // Entries that lack their format block, or that do not match the partial type, are freed
        // and skipped without an attempt.
        if (!FormatBlockPresent(candidate) || (partial != nullptr && !MediaTypeMatchesPartial(candidate, partial))) {
            DeleteMediaTypeRecord(candidate);
            continue;
        }
        result = ConnectWithType(receiver, candidate);
        DeleteMediaTypeRecord(candidate);
        // Any success means the connection stands: trying another type now
        // would connect a connected pin again.
        if (Succeeded(result)) {
            return S_OK;
        }
        // Only the first hard error is kept, and refusals are never reported. If every entry was
        // refused, the result is VFW_E_NO_ACCEPTABLE_TYPES.
        if (firstFailure == S_OK && !IsRefusalOfType(result)) {
            firstFailure = result;
        }
    }
    return Failed(firstFailure) ? firstFailure : VFW_E_NO_ACCEPTABLE_TYPES;
}

// Makes one attempt with one full type, in a fixed order: verify the peer, verify the type, hold
// the peer, adopt the type, ask the receiver, then finish. A failure after the peer is held undoes
// the hook, the reference and the peer field.
HRESULT D_CBasePin::ConnectWithType(D_IPin *receiver, const MediaTypeRecord *type) {
    HRESULT result = VerifyPeer(receiver);
    if (Failed(result)) {
        ReleasePeer();
        return result;
    }
    result = VerifyMediaType(type);
    if (result != S_OK) {
        // Successes other than S_OK, such as S_FALSE, and the generic E_FAIL and E_INVALIDARG all
        // become VFW_E_TYPE_NOT_ACCEPTED, which negotiation treats as a refusal. Other failures
        // pass through unchanged.
        if (Succeeded(result) || result == E_FAIL || result == E_INVALIDARG) {
            result = VFW_E_TYPE_NOT_ACCEPTED;
        }
        ReleasePeer();
        return result;
    }
    peer = receiver;
    peer->AddRef();
    result = AdoptMediaType(type);
    if (Succeeded(result)) {
        result = receiver->ReceiveConnection(this, type);
        if (Succeeded(result)) {
            result = FinishConnection(receiver);
            if (Succeeded(result)) {
                return result;
            }
            // The receiver has already accepted the connection, so it is told to drop it before
            // this side unwinds.
            receiver->Disconnect();
        }
    }
    ReleasePeer();
    peer->Release();
    peer = nullptr;
    return result;
}

// Runs on the receiving pin, called by the connecting pin. Unlike Connect, it needs a full type
// and makes no search.
HRESULT D_CBasePin::ReceiveConnection(D_IPin *connector, const MediaTypeRecord *type) {
    if (connector == nullptr || type == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    if (peer != nullptr) {
        return VFW_E_ALREADY_CONNECTED;
    }
    if (!IsFilterStopped() && !canReconnectWhenActive) {
        return VFW_E_NOT_STOPPED;
    }
    HRESULT result = VerifyPeer(connector);
    if (Failed(result)) {
        ReleasePeer();
        return result;
    }
    // A type that lacks its format block counts as refused, and the derived pin is not asked.
    result = FormatBlockPresent(type) ? VerifyMediaType(type) : VFW_E_TYPE_NOT_ACCEPTED;
    if (result != S_OK) {
        ReleasePeer();
        return Succeeded(result) || result == E_FAIL || result == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : result;
    }
    peer = connector;
    peer->AddRef();
    result = AdoptMediaType(type);
    if (Succeeded(result)) {
        result = FinishConnection(connector);
        if (Succeeded(result)) {
            return S_OK;
        }
    }
    peer->Release();
    peer = nullptr;
    ReleasePeer();
    return result;
}

// Unlike Connect, a disconnect is refused whenever the filter is not stopped, even with
// canReconnectWhenActive set.
HRESULT D_CBasePin::Disconnect() {
    ScopedCritSecLock guard(lock);
    if (!IsFilterStopped()) {
        return VFW_E_NOT_STOPPED;
    }
    return DropConnection();
}

// The out pointer is written before the check, so it is null when the pin is not connected. On
// success the caller gets its own reference.
HRESULT D_CBasePin::ConnectedTo(D_IPin **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = peer;
    if (peer == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    peer->AddRef();
    return S_OK;
}

// When not connected, the caller's record is set to an empty type rather than left as it was.
HRESULT D_CBasePin::ConnectionMediaType(MediaTypeRecord *out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    if (peer == nullptr) {
        InitMediaType(out);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaTypeRecord(out, &connectionType);
}

// The filter reference is the caller's to release. The name is cut to at most kMaxPinName - 1
// characters.
HRESULT D_CBasePin::QueryPinInfo(PinInfo *info) {
    if (info == nullptr) {
        return E_POINTER;
    }
    info->filter = filter != nullptr ? filter->AsBaseFilter() : nullptr;
    if (info->filter != nullptr) {
        info->filter->AddRef();
    }
    CopyWideLimited(info->name, name.get(), kMaxPinName);
    info->direction = direction;
    return S_OK;
}

HRESULT D_CBasePin::QueryDirection(PinDirection *out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = direction;
    return S_OK;
}

HRESULT D_CBasePin::QueryId(char16_t **id) {
    return CopyWideStringToTaskMemory(name.get(), id);
}

// Failures from VerifyMediaType become S_FALSE, while any success code, S_OK or another, passes
// through as given.
HRESULT D_CBasePin::QueryAccept(const MediaTypeRecord *type) {
    if (type == nullptr) {
        return E_POINTER;
    }
    if (!FormatBlockPresent(type)) {
        return S_FALSE;
    }
    const HRESULT result = VerifyMediaType(type);
    return Failed(result) ? S_FALSE : result;
}

// A null enumerator from Create is reported as E_OUTOFMEMORY.
HRESULT D_CBasePin::EnumMediaTypes(D_IEnumMediaTypes **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = D_CEnumMediaTypes::Create(this, nullptr);
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT D_CBasePin::QueryInternalConnections(D_IPin **, uint32_t *) {
    return E_NOTIMPL;
}

// Only stores the values. Until the first call they stay at 0, INT64_MAX and 1.0.
HRESULT D_CBasePin::NewSegment(ReferenceTime start, ReferenceTime stop, double rate) {
    segmentStart = start;
    segmentStop = stop;
    segmentRate = rate;
    return S_OK;
}

HRESULT D_CBasePin::Notify(D_IBaseFilter *sender, Quality) {
    return sender == nullptr ? E_POINTER : S_OK;
}

// Setting null sends PassQualityUpstream back to asking the connected peer.
HRESULT D_CBasePin::SetSink(D_IQualityControl *sink) {
    ScopedCritSecLock guard(lock);
    qualitySink = sink;
    return S_OK;
}

// ---- D_CBaseInputPin ----

D_CBaseInputPin::D_CBaseInputPin(D_CBaseFilter *filter, D_CCritSec *lock, const char16_t *name)
    : D_CBasePin(filter, lock, name, PINDIR_INPUT) {}

// Lets go of the allocator reference and of any type copy kept from the last sample.
D_CBaseInputPin::~D_CBaseInputPin() {
    if (allocator != nullptr) {
        allocator->Release();
        allocator = nullptr;
    }
    FreeSampleTypeCopy();
}

HRESULT D_CBaseInputPin::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IMemInputPin) {
        return HandOutInterface(static_cast<D_IMemInputPin *>(this), out);
    }
    return D_CBasePin::InnerQueryInterface(iid, out);
}

// Without an allocator, the error flag is cleared and VFW_E_NO_ALLOCATOR is returned. Otherwise
// flushing is cleared as well and the decommit result is returned.
HRESULT D_CBaseInputPin::OnDeactivate() {
    runTimeError = false;
    if (allocator == nullptr) {
        return VFW_E_NO_ALLOCATOR;
    }
    flushing = false;
    return allocator->Decommit();
}

// If the decommit fails, the allocator reference is kept and the failure returned, so
// DropConnection leaves the peer connected.
HRESULT D_CBaseInputPin::ReleasePeer() {
    if (allocator != nullptr) {
        const HRESULT result = allocator->Decommit();
        if (Failed(result)) {
            return result;
        }
        allocator->Release();
        allocator = nullptr;
    }
    return S_OK;
}

// The order of the checks sets the precedence: stopped wins over flushing, and flushing wins over
// an earlier run-time error.
HRESULT D_CBaseInputPin::VerifyStreamingState() {
    if (IsFilterStopped()) {
        return VFW_E_WRONG_STATE;
    }
    if (flushing) {
        return S_FALSE;
    }
    if (runTimeError) {
        return VFW_E_RUNTIME_ERROR;
    }
    return S_OK;
}

HRESULT D_CBaseInputPin::BeginFlush() {
    ScopedCritSecLock guard(lock);
    flushing = true;
    return S_OK;
}

HRESULT D_CBaseInputPin::EndFlush() {
    ScopedCritSecLock guard(lock);
    flushing = false;
    runTimeError = false;
    return S_OK;
}

// The sink from SetSink comes first. Only without one is the peer asked for IQualityControl, and
// the reference from that query is released before returning.
HRESULT D_CBaseInputPin::PassQualityUpstream(const Quality &quality) {
    if (qualitySink != nullptr) {
        return qualitySink->Notify(filter->AsBaseFilter(), quality);
    }
    if (peer == nullptr) {
        return VFW_E_NOT_FOUND;
    }
    void *found = nullptr;
    if (Failed(peer->QueryInterface(IID_IQualityControl, &found)) || found == nullptr) {
        return VFW_E_NOT_FOUND;
    }
    auto *upstream = static_cast<D_IQualityControl *>(found);
    const HRESULT result = upstream->Notify(filter->AsBaseFilter(), quality);
    upstream->Release();
    return result;
}

// The system allocator is created on the first request and kept. Every call gives the caller its
// own reference.
HRESULT D_CBaseInputPin::GetAllocator(D_IMemAllocator **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    if (allocator == nullptr) {
        const HRESULT result = CreateSystemMemoryAllocator(&allocator);
        if (Failed(result)) {
            *out = nullptr;
            return result;
        }
    }
    allocator->AddRef();
    *out = allocator;
    return S_OK;
}

// The new allocator gets its AddRef before the old one is released. Passing the allocator already
// held therefore never drops its count to zero in between.
HRESULT D_CBaseInputPin::NotifyAllocator(D_IMemAllocator *newAllocator, int32_t isReadOnly) {
    if (newAllocator == nullptr) {
        return E_POINTER;
    }
    ScopedCritSecLock guard(lock);
    newAllocator->AddRef();
    D_IMemAllocator *old = allocator;
    allocator = newAllocator;
    if (old != nullptr) {
        old->Release();
    }
    // Any nonzero value counts as read-only.
    readOnly = isReadOnly != 0;
    return S_OK;
}

HRESULT D_CBaseInputPin::GetAllocatorRequirements(AllocatorProperties *) {
    return E_NOTIMPL;
}

void D_CBaseInputPin::FreeSampleTypeCopy() {
    DeleteMediaTypeRecord(sampleTypeCopy);
    sampleTypeCopy = nullptr;
}

// Fills sampleProperties either in one call through IMediaSample2 or field by field from the plain
// sample interface. Only then does it check for an in-stream type change.
HRESULT D_CBaseInputPin::Receive(D_IMediaSample *sample) {
    if (sample == nullptr) {
        return E_POINTER;
    }
    // Any result other than S_OK, including S_FALSE while flushing, returns before the sample is
    // looked at.
    HRESULT result = VerifyStreamingState();
    if (result != S_OK) {
        return result;
    }
    // The previous sample's type copy is freed here, so a derived pin may use
    // sampleProperties.mediaType only until the next Receive.
    FreeSampleTypeCopy();
    void *found = nullptr;
    if (Succeeded(sample->QueryInterface(IID_IMediaSample2, &found)) && found != nullptr) {
        auto *sample2 = static_cast<D_IMediaSample2 *>(found);
        result = sample2->GetProperties(sizeof(SampleProperties), &sampleProperties);
        sample2->Release();
        if (Failed(result)) {
            return result;
        }
    } else {
        sampleProperties.size = sizeof(SampleProperties);
        sampleProperties.typeSpecificFlags = 0;
        sampleProperties.streamId = 0;
        sampleProperties.sampleFlags = 0;
        if (sample->IsDiscontinuity() == S_OK) {
            sampleProperties.sampleFlags |= kSampleDiscontinuity;
        }
        if (sample->IsPreroll() == S_OK) {
            sampleProperties.sampleFlags |= kSamplePreroll;
        }
        if (sample->IsSyncPoint() == S_OK) {
            sampleProperties.sampleFlags |= kSampleSplicePoint;
        }
        if (Succeeded(sample->GetTime(&sampleProperties.start, &sampleProperties.stop))) {
            // Both flags are set together because the plain interface returns start and stop in
            // one call.
            sampleProperties.sampleFlags |= kSampleTimeValid | kSampleStopValid;
        }
        sampleProperties.mediaType = nullptr;
        if (sample->GetMediaType(&sampleProperties.mediaType) == S_OK) {
            sampleProperties.sampleFlags |= kSampleTypeChanged;
            // The sample handed over a copy; it lives until the next sample.
            sampleTypeCopy = sampleProperties.mediaType;
        }
        sample->GetPointer(&sampleProperties.buffer);
        sampleProperties.actualDataLength = sample->GetActualDataLength();
        sampleProperties.bufferSize = sample->GetSize();
    }
    if ((sampleProperties.sampleFlags & kSampleTypeChanged) == 0) {
        return S_OK;
    }
    const MediaTypeRecord *newType = sampleProperties.mediaType;
    // A changed type must be present, carry its format block, and get exactly S_OK from
    // VerifyMediaType. Anything else sets the run-time error, so later receives return
    // VFW_E_RUNTIME_ERROR. End of stream is then sent on, and the graph is told to abort.
    if (newType != nullptr && FormatBlockPresent(newType) && VerifyMediaType(newType) == S_OK) {
        return S_OK;
    }
    runTimeError = true;
    EndOfStream();
    filter->PostGraphEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

// Stops at the first sample whose Receive is not S_OK, and processed counts only the samples
// before it. For example, with three samples and flushing starting at the second, processed is 1
// and S_FALSE is returned. A count of zero or less gives S_OK with processed 0.
HRESULT D_CBaseInputPin::ReceiveMultiple(D_IMediaSample **samples, int32_t count, int32_t *processed) {
    if (samples == nullptr || processed == nullptr) {
        return E_POINTER;
    }
    *processed = 0;
    HRESULT result = S_OK;
    while (count-- > 0) {
        result = Receive(samples[*processed]);
        if (result != S_OK) {
            break;
        }
        ++*processed;
    }
    return result;
}

// Returns S_OK when no output pin is connected, or when some connected output's downstream pin
// lacks IMemInputPin or may block. Returns S_FALSE only when every connected downstream pin
// answers S_FALSE.
HRESULT D_CBaseInputPin::ReceiveCanBlock() {
    const int32_t count = filter->PinCount();
    int32_t connectedOutputs = 0;
    for (int32_t i = 0; i < count; ++i) {
        D_CBasePin *pin = filter->PinAt(i);
        if (pin == nullptr) {
            continue;
        }
        PinDirection pinDirection = PINDIR_INPUT;
        HRESULT result = pin->QueryDirection(&pinDirection);
        if (Failed(result)) {
            return result;
        }
        if (pinDirection != PINDIR_OUTPUT) {
            continue;
        }
        D_IPin *connected = nullptr;
        // ConnectedTo added a reference, which is released right after the query.
        if (Failed(pin->ConnectedTo(&connected)) || connected == nullptr) {
            continue;
        }
        ++connectedOutputs;
        void *found = nullptr;
        const HRESULT queried = connected->QueryInterface(IID_IMemInputPin, &found);
        connected->Release();
        if (Failed(queried) || found == nullptr) {
            return S_OK;
        }
        auto *input = static_cast<D_IMemInputPin *>(found);
        result = input->ReceiveCanBlock();
        input->Release();
        if (result != S_FALSE) {
            return S_OK;
        }
    }
    return connectedOutputs == 0 ? S_OK : S_FALSE;
}
