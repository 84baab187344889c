// Seeking and position calls passed through a filter to the upstream pin
// that knows the stream. The renderer's form reports the time of the sample
// on show as the current position and the stop position at end of stream.
#pragma once

#include "rezov/media/filter_base.h"

extern const GUID IID_IMediaSeeking;
extern const GUID IID_IMediaPosition;
extern const GUID IID_ISeekingPassThru;
extern const GUID CLSID_SeekingPassThru;
extern const GUID TIME_FORMAT_MEDIA_TIME;

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
// The automation library is missing: the module-not-found error as a result.
constexpr HRESULT HRESULT_MOD_NOT_FOUND = static_cast<HRESULT>(0x8007007E);

class D_IMediaSeeking : public D_IUnknown {
public:
    virtual HRESULT GetCapabilities(uint32_t *capabilities) = 0;
    virtual HRESULT CheckCapabilities(uint32_t *capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID *format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID *format) = 0;
    virtual HRESULT GetTimeFormat(GUID *format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID *format) = 0;
    virtual HRESULT SetTimeFormat(const GUID *format) = 0;
    virtual HRESULT GetDuration(int64_t *duration) = 0;
    virtual HRESULT GetStopPosition(int64_t *stop) = 0;
    virtual HRESULT GetCurrentPosition(int64_t *current) = 0;
    virtual HRESULT ConvertTimeFormat(int64_t *target, const GUID *targetFormat, int64_t source,
                                      const GUID *sourceFormat) = 0;
    virtual HRESULT SetPositions(int64_t *current, uint32_t currentFlags, int64_t *stop, uint32_t stopFlags) = 0;
    virtual HRESULT GetPositions(int64_t *current, int64_t *stop) = 0;
    virtual HRESULT GetAvailable(int64_t *earliest, int64_t *latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double *rate) = 0;
    virtual HRESULT GetPreroll(int64_t *preroll) = 0;

protected:
    ~D_IMediaSeeking() = default;
};

// Automation records are only passed through; their layouts are not read here.
class D_IDispatch : public D_IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(uint32_t *count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void **typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(const GUID &iid, char16_t **names, uint32_t count, uint32_t locale, int32_t *ids) = 0;
    virtual HRESULT Invoke(int32_t member, const GUID &iid, uint32_t locale, uint16_t flags, void *params, void *result,
                           void *exception, uint32_t *argumentError) = 0;

protected:
    ~D_IDispatch() = default;
};

class D_IMediaPosition : public D_IDispatch {
public:
    virtual HRESULT get_Duration(double *duration) = 0;
    virtual HRESULT put_CurrentPosition(double position) = 0;
    virtual HRESULT get_CurrentPosition(double *position) = 0;
    virtual HRESULT get_StopTime(double *stop) = 0;
    virtual HRESULT put_StopTime(double stop) = 0;
    virtual HRESULT get_PrerollTime(double *preroll) = 0;
    virtual HRESULT put_PrerollTime(double preroll) = 0;
    virtual HRESULT put_Rate(double rate) = 0;
    virtual HRESULT get_Rate(double *rate) = 0;
    virtual HRESULT CanSeekForward(int32_t *canSeek) = 0;
    virtual HRESULT CanSeekBackward(int32_t *canSeek) = 0;

protected:
    ~D_IMediaPosition() = default;
};

class D_ISeekingPassThru : public D_IUnknown {
public:
    virtual HRESULT Init(int32_t supportRendering, D_IPin *pin) = 0;

protected:
    ~D_ISeekingPassThru() = default;
};

// The position interface with its automation part. The type information
// comes from the automation library, which this system does not have, so
// the automation methods give that library's failure.
class D_CMediaPosition : public D_IMediaPosition, public D_CUnknown {
public:
    explicit D_CMediaPosition(D_IUnknown *owner) : D_CUnknown(owner) {}

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;

    HRESULT GetTypeInfoCount(uint32_t *count) override;
    HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void **typeInfo) override;
    HRESULT GetIDsOfNames(const GUID &iid, char16_t **names, uint32_t count, uint32_t locale, int32_t *ids) override;
    HRESULT Invoke(int32_t member, const GUID &iid, uint32_t locale, uint16_t flags, void *params, void *result,
                   void *exception, uint32_t *argumentError) override;
};

class D_CPosPassThru : public D_IMediaSeeking, public D_CMediaPosition {
public:
    // A null pin sets *result to E_POINTER; the object is then of no use.
    D_CPosPassThru(const char16_t *name, D_IUnknown *owner, HRESULT *result, D_IPin *pin);

    D_FORWARD_UNKNOWN_TO_OWNER
    HRESULT InnerQueryInterface(const GUID &iid, void **out) override;

    // The media times of the sample on show; E_FAIL when there are none.
    virtual HRESULT CurrentMediaTimes(int64_t *start, int64_t *stop);

    HRESULT GetCapabilities(uint32_t *capabilities) override;
    HRESULT CheckCapabilities(uint32_t *capabilities) override;
    HRESULT IsFormatSupported(const GUID *format) override;
    HRESULT QueryPreferredFormat(GUID *format) override;
    HRESULT GetTimeFormat(GUID *format) override;
    HRESULT IsUsingTimeFormat(const GUID *format) override;
    HRESULT SetTimeFormat(const GUID *format) override;
    HRESULT GetDuration(int64_t *duration) override;
    HRESULT GetStopPosition(int64_t *stop) override;
    HRESULT GetCurrentPosition(int64_t *current) override;
    HRESULT ConvertTimeFormat(int64_t *target, const GUID *targetFormat, int64_t source,
                              const GUID *sourceFormat) override;
    HRESULT SetPositions(int64_t *current, uint32_t currentFlags, int64_t *stop, uint32_t stopFlags) override;
    HRESULT GetPositions(int64_t *current, int64_t *stop) override;
    HRESULT GetAvailable(int64_t *earliest, int64_t *latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double *rate) override;
    HRESULT GetPreroll(int64_t *preroll) override;

    HRESULT get_Duration(double *duration) override;
    HRESULT put_CurrentPosition(double position) override;
    HRESULT get_CurrentPosition(double *position) override;
    HRESULT get_StopTime(double *stop) override;
    HRESULT put_StopTime(double stop) override;
    HRESULT get_PrerollTime(double *preroll) override;
    HRESULT put_PrerollTime(double preroll) override;
    HRESULT put_Rate(double rate) override;
    HRESULT get_Rate(double *rate) override;
    HRESULT CanSeekForward(int32_t *canSeek) override;
    HRESULT CanSeekBackward(int32_t *canSeek) override;

    D_IMediaSeeking *AsSeeking() { return this; }
    D_IMediaPosition *AsPosition() { return this; }

protected:
    // The upstream object's interface with one reference; E_NOTIMPL when
    // the pin has no peer or the peer does not answer it.
    HRESULT GetUpstreamSeeking(D_IMediaSeeking **out);
    HRESULT GetUpstreamPosition(D_IMediaPosition **out);

    D_IPin *connectedPin; // no reference held
};

class D_CRendererPosPassThru : public D_CPosPassThru {
public:
    D_CRendererPosPassThru(const char16_t *name, D_IUnknown *owner, HRESULT *result, D_IPin *pin);

    // Remembers the times of the sample accepted for showing.
    HRESULT RecordSampleTimes(D_IMediaSample *sample);
    HRESULT CurrentMediaTimes(int64_t *start, int64_t *stop) override;
    // After a flush or stop no sample is on show.
    HRESULT ForgetSampleTimes();
    // At end of stream the position is the upstream stop position.
    HRESULT JumpToStop();

private:
    D_CCritSec positionLock;
    int64_t startMediaTime = 0;
    int64_t stopMediaTime = 0;
    bool timesUnknown = true;
};

// Makes the seeking pass-through object that object creation hands out.
HRESULT CreateSeekingPassThru(D_IUnknown *outer, const GUID &iid, void **out);
