// The platform media framework as the movie player sees it: a source reader
// that decodes a file's video to planar YUV, its media types, samples and
// buffers, and the framework's entry points. Linux has no such framework:
// until an implementation is installed (SetMediaFoundationPlatform) the entry
// points are missing and the player declines every file.
#pragma once

#include <cstdint>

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

// Null removes the platform.
void SetMediaFoundationPlatform(const MediaFoundationPlatform *platform);

// GetUINT64 split into its high and low 32 bits.
MfResult GetUint64AttributePair(MfMediaType *attributes, MfAttribute key, uint32_t *high, uint32_t *low);

// The frame time of a rate in 100-ns units: 166,666 for a numerator of 0.
int64_t MovieFrameTimeHns(uint32_t numerator, uint32_t denominator);

// Which of the decoder plane layouts a buffer of the given length holds
// (1..5), or 0 when it is smaller than every one. Pitches and row counts of
// the layout are written when found.
int FindIyuvPlaneLayout(uint32_t width, uint32_t height, uint32_t length, uint32_t *yPitch, uint32_t *yRows,
                        uint32_t *uvPitch, uint32_t *uvRows);
