/*
 * Passes seeking and position requests from a filter's pin on to the output pin connected upstream
 * of it, and gives out the object that wraps such a pass-through. Each forwarded call looks up the
 * upstream peer afresh, calls the same method there and releases it. The renderer variant also
 * remembers the media times of the last sample it rendered, so the current position can come from
 * what was rendered. The wrapping object answers for seeking and position only after a pin's Init
 * has made its pass-through.
 */
#include "rezov/media/position_pass_through.h"

#include <memory>
#include <new>

const GUID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
const GUID IID_IMediaPosition = {0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const GUID IID_ISeekingPassThru = {0x36B73883, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
const GUID CLSID_SeekingPassThru = {0x060AF76C, 0x68DD, 0x11D0, {0x8F, 0xC1, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
const GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

// ---- D_CMediaPosition ----

HRESULT D_CMediaPosition::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // Only the position interface is handed out at this level; every other id goes to the base
    // unknown.
    if (iid == IID_IMediaPosition) {
        return HandOutInterface(static_cast<D_IMediaPosition *>(this), out);
    }
    return D_CUnknown::InnerQueryInterface(iid, out);
}

HRESULT D_CMediaPosition::GetTypeInfoCount(uint32_t *count) {
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 1;
    return S_OK;
}

HRESULT D_CMediaPosition::GetTypeInfo(uint32_t index, uint32_t, void **typeInfo) {
    if (typeInfo == nullptr) {
        return E_POINTER;
    }
    *typeInfo = nullptr;
    // Only index 0 exists. For it the result is HRESULT_MOD_NOT_FOUND when the automation library
    // does not load and E_NOTIMPL when it does, and *typeInfo stays null either way.
    if (index != 0) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // The type information lives in the automation library.
    return LoadOleAut32() == nullptr ? HRESULT_MOD_NOT_FOUND : E_NOTIMPL;
}

// Names are not looked up: the answer is whatever GetTypeInfo(0) gives.
HRESULT D_CMediaPosition::GetIDsOfNames(const GUID &, char16_t **, uint32_t, uint32_t locale, int32_t *) {
    void *typeInfo = nullptr;
    return GetTypeInfo(0, locale, &typeInfo);
}

HRESULT D_CMediaPosition::Invoke(int32_t, const GUID &iid, uint32_t locale, uint16_t, void *, void *, void *,
                                 uint32_t *) {
    // Only the null interface id is allowed; any other gives DISP_E_UNKNOWNINTERFACE before the
    // type-info step, whose result is otherwise returned as Invoke's own.
    if (!(iid == GUID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    void *typeInfo = nullptr;
    return GetTypeInfo(0, locale, &typeInfo);
}

// ---- D_CPosPassThru ----

D_CPosPassThru::D_CPosPassThru(const char16_t *, D_IUnknown *owner, HRESULT *result, D_IPin *pin)
    : D_CMediaPosition(owner), connectedPin(pin) {
    // A missing pin is reported only through result, and only when the caller passed one; the
    // object is still built, and every forwarded call on it then gives E_NOTIMPL.
    if (pin == nullptr && result != nullptr) {
        *result = E_POINTER;
    }
}

HRESULT D_CPosPassThru::InnerQueryInterface(const GUID &iid, void **out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    // *out is cleared first so a failed lookup leaves no stale pointer; seeking is answered here,
    // position by the base.
    if (iid == IID_IMediaSeeking) {
        return HandOutInterface(static_cast<D_IMediaSeeking *>(this), out);
    }
    return D_CMediaPosition::InnerQueryInterface(iid, out);
}

namespace {
// Finds interface iid on the pin connected to pin and releases the peer reference from ConnectedTo
// once queried. On success the caller owns the reference in *out. Every failure (no pin, no
// connection, no such interface) becomes E_NOTIMPL, so callers cannot tell them apart.
template <typename Interface> HRESULT GetUpstream(D_IPin *pin, const GUID &iid, Interface **out) {
    *out = nullptr;
    if (pin == nullptr) {
        return E_NOTIMPL;
    }
    D_IPin *peer = nullptr;
    if (Failed(pin->ConnectedTo(&peer)) || peer == nullptr) {
        return E_NOTIMPL;
    }
    void *found = nullptr;
    const HRESULT result = peer->QueryInterface(iid, &found);
    peer->Release();
    if (Failed(result) || found == nullptr) {
        return E_NOTIMPL;
    }
    *out = static_cast<Interface *>(found);
    return S_OK;
}
} // namespace

HRESULT D_CPosPassThru::GetUpstreamSeeking(D_IMediaSeeking **out) {
    return GetUpstream(connectedPin, IID_IMediaSeeking, out);
}

HRESULT D_CPosPassThru::GetUpstreamPosition(D_IMediaPosition **out) {
    return GetUpstream(connectedPin, IID_IMediaPosition, out);
}

// Calls the same method on the upstream interface and returns its answer.
#define FORWARD_TO_UPSTREAM(getter, Interface, call)                                                                   \
    Interface *upstream = nullptr;                                                                                     \
    const HRESULT found = getter(&upstream);                                                                           \
    if (Failed(found)) {                                                                                               \
        return found;                                                                                                  \
    }                                                                                                                  \
    const HRESULT result = upstream->call;                                                                             \
    upstream->Release();                                                                                               \
    return result;

// Both macros end the enclosing method, returning either the lookup failure or the upstream's own
// result after releasing the upstream interface.
#define FORWARD_SEEKING(call) FORWARD_TO_UPSTREAM(GetUpstreamSeeking, D_IMediaSeeking, call)
#define FORWARD_POSITION(call) FORWARD_TO_UPSTREAM(GetUpstreamPosition, D_IMediaPosition, call)

// The plain pass-through keeps no sample times, so this fails and GetCurrentPosition goes
// upstream; the renderer variant overrides it.
HRESULT D_CPosPassThru::CurrentMediaTimes(int64_t *, int64_t *) {
    return E_FAIL;
}

// Capability, format, duration and stop queries are answered wholly by the upstream seeking
// interface; without one, each returns E_NOTIMPL.
HRESULT D_CPosPassThru::GetCapabilities(uint32_t *capabilities){
    FORWARD_SEEKING(GetCapabilities(capabilities))} HRESULT D_CPosPassThru::CheckCapabilities(uint32_t *capabilities){
    FORWARD_SEEKING(CheckCapabilities(capabilities))} HRESULT D_CPosPassThru::IsFormatSupported(const GUID *format){
    FORWARD_SEEKING(IsFormatSupported(format))} HRESULT D_CPosPassThru::QueryPreferredFormat(GUID *format){
    FORWARD_SEEKING(QueryPreferredFormat(format))} HRESULT D_CPosPassThru::GetTimeFormat(GUID *format){
    FORWARD_SEEKING(GetTimeFormat(format))} HRESULT D_CPosPassThru::IsUsingTimeFormat(const GUID *format){
    FORWARD_SEEKING(IsUsingTimeFormat(format))} HRESULT D_CPosPassThru::SetTimeFormat(const GUID *format){
    FORWARD_SEEKING(SetTimeFormat(format))} HRESULT D_CPosPassThru::GetDuration(int64_t *duration){
    FORWARD_SEEKING(GetDuration(duration))} HRESULT D_CPosPassThru::GetStopPosition(int64_t *stop){
    FORWARD_SEEKING(GetStopPosition(stop))}

// Recorded sample times come first. After a renderer recorded a sample starting at 5,000,000, that
// value, converted to the current format, is returned without asking upstream for its own
// position.
HRESULT D_CPosPassThru::GetCurrentPosition(int64_t *current) {
    if (Succeeded(CurrentMediaTimes(current, nullptr))) {
        return S_OK;
    }
    FORWARD_SEEKING(GetCurrentPosition(current))
}

HRESULT D_CPosPassThru::ConvertTimeFormat(int64_t *target, const GUID *targetFormat, int64_t source,
                                          const GUID *sourceFormat){
    FORWARD_SEEKING(ConvertTimeFormat(target, targetFormat, source, sourceFormat))} HRESULT
    D_CPosPassThru::SetPositions(int64_t *current, uint32_t currentFlags, int64_t *stop, uint32_t stopFlags){
        FORWARD_SEEKING(SetPositions(current, currentFlags, stop, stopFlags))} HRESULT
    D_CPosPassThru::GetPositions(int64_t *current, int64_t *stop){FORWARD_SEEKING(GetPositions(current, stop))} HRESULT
    D_CPosPassThru::GetAvailable(int64_t *earliest, int64_t *latest){FORWARD_SEEKING(GetAvailable(earliest, latest))}

// A zero rate is refused here without looking upstream; any other value, negative ones included,
// is forwarded.
HRESULT D_CPosPassThru::SetRate(double rate) {
    if (rate == 0.0) {
        return E_INVALIDARG;
    }
    FORWARD_SEEKING(SetRate(rate))
}

HRESULT D_CPosPassThru::GetRate(double *rate){FORWARD_SEEKING(GetRate(rate))} HRESULT
    D_CPosPassThru::GetPreroll(int64_t *preroll){FORWARD_SEEKING(GetPreroll(preroll))}

// These ask the upstream position interface rather than its seeking one, so an upstream pin that
// offers only seeking makes them return E_NOTIMPL.
HRESULT D_CPosPassThru::get_Duration(double *duration){
    FORWARD_POSITION(get_Duration(duration))} HRESULT D_CPosPassThru::put_CurrentPosition(double position){
    FORWARD_POSITION(put_CurrentPosition(position))} HRESULT D_CPosPassThru::get_CurrentPosition(double *position){
    FORWARD_POSITION(get_CurrentPosition(position))} HRESULT D_CPosPassThru::get_StopTime(double *stop){
    FORWARD_POSITION(get_StopTime(stop))} HRESULT D_CPosPassThru::put_StopTime(double stop){
    FORWARD_POSITION(put_StopTime(stop))} HRESULT D_CPosPassThru::get_PrerollTime(double *preroll){
    FORWARD_POSITION(get_PrerollTime(preroll))} HRESULT D_CPosPassThru::put_PrerollTime(double preroll){
    FORWARD_POSITION(put_PrerollTime(preroll))}

HRESULT D_CPosPassThru::put_Rate(double rate) {
    if (rate == 0.0) {
        return E_INVALIDARG;
    }
    FORWARD_POSITION(put_Rate(rate))
}

HRESULT D_CPosPassThru::get_Rate(double *rate){
    FORWARD_POSITION(get_Rate(rate))} HRESULT D_CPosPassThru::CanSeekForward(int32_t *canSeek){
    FORWARD_POSITION(CanSeekForward(canSeek))} HRESULT D_CPosPassThru::CanSeekBackward(int32_t *canSeek){
    FORWARD_POSITION(CanSeekBackward(canSeek))}

// ---- D_CRendererPosPassThru ----

D_CRendererPosPassThru::D_CRendererPosPassThru(const char16_t *name, D_IUnknown *owner, HRESULT *result, D_IPin *pin)
    : D_CPosPassThru(name, owner, result, pin) {}

// Keeps the start and stop times of the sample being rendered under the position lock. A sample
// without times leaves the previous record and the unknown flag as they were.
HRESULT D_CRendererPosPassThru::RecordSampleTimes(D_IMediaSample *sample) {
    ScopedCritSecLock guard(&positionLock);
    int64_t start = 0, stop = 0;
    const HRESULT result = sample->GetTime(&start, &stop);
    if (Failed(result)) {
        return result;
    }
    startMediaTime = start;
    stopMediaTime = stop;
    timesUnknown = false;
    return S_OK;
}

// Answers only once a sample has been recorded since the last forget. The null target format asks
// upstream to convert from media time into its current format, so a connected upstream is still
// needed. Stop is converted only when asked for and after start converted.
HRESULT D_CRendererPosPassThru::CurrentMediaTimes(int64_t *start, int64_t *stop) {
    ScopedCritSecLock guard(&positionLock);
    if (timesUnknown) {
        return E_FAIL;
    }
    HRESULT result = ConvertTimeFormat(start, nullptr, startMediaTime, &TIME_FORMAT_MEDIA_TIME);
    if (stop != nullptr && Succeeded(result)) {
        result = ConvertTimeFormat(stop, nullptr, stopMediaTime, &TIME_FORMAT_MEDIA_TIME);
    }
    return result;
}

// Back to unknown, so GetCurrentPosition asks upstream again until the next sample is recorded.
HRESULT D_CRendererPosPassThru::ForgetSampleTimes() {
    ScopedCritSecLock guard(&positionLock);
    startMediaTime = 0;
    stopMediaTime = 0;
    timesUnknown = true;
    return S_OK;
}

// Moves both recorded times to the upstream stop position, but only when times are already known.
// With media-time format and a stop of 100,000,000, the current position then reads 100,000,000.
// The lock is not held across the upstream call.
HRESULT D_CRendererPosPassThru::JumpToStop() {
    {
        ScopedCritSecLock guard(&positionLock);
        if (timesUnknown) {
            return E_FAIL;
        }
    }
    int64_t stop = 0;
    const HRESULT result = GetStopPosition(&stop);
    if (Succeeded(result)) {
        ScopedCritSecLock guard(&positionLock);
        startMediaTime = stop;
        stopMediaTime = stop;
    }
    return result;
}

// ---- The seeking pass-through object ----

namespace {

// The object object creation gives for the seeking pass-through class: it
// may be aggregated, counts references as creation promises, and makes its
// pass-through when a pin initialises it.
class SeekingPassThruObject final : public D_CUnknown, public D_ISeekingPassThru {
public:
    explicit SeekingPassThruObject(D_IUnknown *outer) : D_CUnknown(outer) {}
    ~SeekingPassThruObject() override = default;

    D_FORWARD_UNKNOWN_TO_OWNER

    HRESULT InnerQueryInterface(const GUID &iid, void **out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (iid == IID_ISeekingPassThru) {
            return HandOutInterface(static_cast<D_ISeekingPassThru *>(this), out);
        }
        // Seeking and position exist only after Init has made a pass-through; before that they
        // fall to the base unknown.
        if ((iid == IID_IMediaSeeking || iid == IID_IMediaPosition) && passThru != nullptr) {
            return passThru->InnerQueryInterface(iid, out);
        }
        return D_CUnknown::InnerQueryInterface(iid, out);
    }
    // References start at 1, the creator's; the object deletes itself when InnerRelease brings the
    // count to 0.
    uint32_t InnerAddRef() override { return static_cast<uint32_t>(references.fetch_add(1) + 1); }
    uint32_t InnerRelease() override {
        const int32_t count = references.fetch_sub(1) - 1;
        if (count == 0) {
            delete this;
        }
        return static_cast<uint32_t>(count);
    }

    HRESULT Init(int32_t supportRendering, D_IPin *pin) override {
        // Init may succeed once; a later call gives E_UNEXPECTED and keeps the first pass-through.
        if (passThru != nullptr) {
            return E_UNEXPECTED;
        }
        HRESULT result = S_OK;
        std::unique_ptr<D_CPosPassThru> made;
        // A non-zero supportRendering picks the renderer variant, which also tracks sample times.
        if (supportRendering != 0) {
            made.reset(new (std::nothrow) D_CRendererPosPassThru(u"Render Passthru", Owner(), &result, pin));
        } else {
            made.reset(new (std::nothrow) D_CPosPassThru(u"Passthru", Owner(), &result, pin));
        }
        if (made == nullptr) {
            return E_OUTOFMEMORY;
        }
        // A pass-through whose constructor reported failure, such as E_POINTER for a null pin, is
        // deleted by made and none is kept, so Init may be tried again.
        if (Failed(result)) {
            return result;
        }
        passThru = std::move(made);
        return S_OK;
    }

private:
    std::atomic<int32_t> references{1};
    std::unique_ptr<D_CPosPassThru> passThru;
};

} // namespace

HRESULT CreateSeekingPassThru(D_IUnknown *outer, const GUID &iid, void **out) {
    *out = nullptr;
    // An aggregated object hands out only its own unknown.
    if (outer != nullptr && !(iid == IID_IUnknown)) {
        return E_NOINTERFACE;
    }
    auto *object = new (std::nothrow) SeekingPassThruObject(outer);
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The query adds the caller's reference; releasing the starting one leaves the caller as sole
    // holder, or deletes the object when the query failed.
    const HRESULT result = object->InnerQueryInterface(iid, out);
    object->InnerRelease(); // the creation's own reference
    return result;
}
