// The media framework: the services the sound layer's byte stream uses (an
// attribute store, an asynchronous-call result with its completion callback,
// the framework's start and shutdown), and the movie player's source reader,
// which decodes a file's first video stream to planar YUV with FFmpeg.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

using MfHresult = int32_t;

// A 16-byte attribute key in the platform's GUID layout.
struct MfAttributeKey {
    uint8_t bytes[16];
    bool operator<(const MfAttributeKey &other) const;
};

// An attribute store: keys with 64-bit values. Reference count 1 at creation.
class MfAttributeStore {
public:
    uint32_t AddRef();
    uint32_t Release();
    MfHresult SetUint64(const MfAttributeKey &key, uint64_t value);
    // E_INVALIDARG (0x80070057) when the key is absent.
    MfHresult GetUint64(const MfAttributeKey &key, uint64_t *value) const;
    uint32_t Count() const;

private:
    std::atomic<uint32_t> references{1};
    mutable std::mutex lock;
    std::map<MfAttributeKey, uint64_t> values;
};

class MfAsyncResult;

// The completion side of an asynchronous call.
class MfAsyncCallback {
public:
    virtual void Invoke(MfAsyncResult *result) = 0;

protected:
    ~MfAsyncCallback() = default;
};

// The result of one asynchronous call: the caller's callback and state, the
// status, and an object. Reference count 1 at creation.
class MfAsyncResult {
public:
    MfAsyncResult(void *object, MfAsyncCallback *callback, void *state)
        : object(object), callback(callback), state(state) {}
    uint32_t AddRef();
    uint32_t Release();
    MfAsyncCallback *Callback() const { return callback; }
    void *State() const { return state; }
    void *Object() const { return object; }
    MfHresult Status() const { return status; }
    void SetStatus(MfHresult value) { status = value; }

private:
    std::atomic<uint32_t> references{1};
    void *object;
    MfAsyncCallback *callback;
    void *state;
    MfHresult status = 0;
};

MfHresult MFCreateAttributes(MfAttributeStore **store, uint32_t initialSize);
MfHresult MFCreateAsyncResult(void *object, MfAsyncCallback *callback, void *state, MfAsyncResult **result);
// Calls the result's callback with it on the calling thread.
MfHresult MFInvokeCallback(MfAsyncResult *result);
// Start-up and shutdown of the framework: version 0x20070 is the one
// accepted. The calls are counted for callers that check them.
MfHresult MFStartup(uint32_t version, uint32_t flags);
MfHresult MFShutdown();
int MfStartupCount();
// Test hook: the next n MFCreateAsyncResult calls fail with E_OUTOFMEMORY.
void FailNextAsyncResults(int n);

// The source reader of movies and its objects.
// Negative results are failures.
using MfResult = int32_t;
constexpr MfResult kMfOk = 0;
constexpr MfResult kMfFail = -1;

// Attribute keys of media types and of the source.
enum class MfAttribute : uint32_t {
    MajorType,             // four-character code: "vids"
    Subtype,               // four-character code: "IYUV"
    FrameSize,             // width high, height low
    FrameRate,             // numerator high, denominator low
    PixelAspectRatio,      // numerator high, denominator low
    DefaultStride,         // bytes
    AllSamplesIndependent, // 0 or 1
    Duration,              // source duration in 100-ns units
};

constexpr uint32_t kMfFirstVideoStream = 0xFFFFFFFC;
constexpr uint32_t kMfMediaSource = 0xFFFFFFFF;
constexpr uint32_t kMfFlagEndOfStream = 0x2;
constexpr uint32_t kMfFlagStreamTick = 0x20;
constexpr uint32_t kMfStartupVersion = 0x20070;

constexpr uint32_t MfFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

struct MfMediaBuffer {
    virtual MfResult Lock(uint8_t **data, uint32_t *maxLength, uint32_t *currentLength) = 0;
    virtual MfResult Unlock() = 0;
    virtual void Release() = 0;

protected:
    ~MfMediaBuffer() = default;
};

struct MfSample {
    virtual MfResult GetBufferByIndex(uint32_t index, MfMediaBuffer **buffer) = 0;
    virtual void Release() = 0;

protected:
    ~MfSample() = default;
};

struct MfMediaType {
    virtual MfResult GetUINT64(MfAttribute key, uint64_t *value) = 0;
    virtual MfResult SetUINT64(MfAttribute key, uint64_t value) = 0;
    virtual MfResult SetUINT32(MfAttribute key, uint32_t value) = 0;
    virtual void Release() = 0;

protected:
    ~MfMediaType() = default;
};

struct MfSourceReader {
    virtual MfResult GetCurrentMediaType(uint32_t stream, MfMediaType **type) = 0;
    virtual MfResult SetCurrentMediaType(uint32_t stream, MfMediaType *type) = 0;
    virtual MfResult GetPresentationAttribute(uint32_t stream, MfAttribute key, int64_t *value) = 0;
    // Position in 100-ns units.
    virtual MfResult SetCurrentPosition(int64_t position) = 0;
    virtual MfResult ReadSample(uint32_t stream, uint32_t control, uint32_t *flags, int64_t *timestamp,
                                MfSample **sample) = 0;
    virtual void Release() = 0;

protected:
    ~MfSourceReader() = default;
};

// The framework's entry points; a null entry is missing.
struct MediaFoundationPlatform {
    MfResult (*startup)(uint32_t version, uint32_t flags);
    MfResult (*shutdown)();
    MfResult (*createSourceReaderFromUrl)(const char16_t *url, MfSourceReader **reader);
    MfResult (*createMediaType)(MfMediaType **type);
};

// The framework's own entry points: source readers over FFmpeg's demuxers and
// decoders.
const MediaFoundationPlatform *PlatformMediaFoundation();
