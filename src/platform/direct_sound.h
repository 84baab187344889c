// The platform-buffer sound device: a device object with a primary buffer
// and secondary buffers that mix themselves, its capability record, and the
// library that enumerates devices by name. Linux has no such device: until a
// device platform is installed (SetDirectSoundPlatform) the device cannot be
// created ("class not registered") and the library does not load.
#pragma once

#include <cstdint>

// Negative results are failures.
using DsResult = int32_t;
constexpr DsResult kDsOk = 0;
constexpr DsResult kDsErrGeneric = static_cast<DsResult>(0x80004005);
constexpr DsResult kDsErrInvalidParam = static_cast<DsResult>(0x80070057);
constexpr DsResult kDsErrClassNotRegistered = static_cast<DsResult>(0x80040154);
constexpr DsResult kDsErrControlUnavailable = static_cast<DsResult>(0x8878001E);

// Buffer description flags.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr uint32_t DSBCAPS_STATIC = 0x00000002;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00000040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;

// Capability flags.
constexpr uint32_t DSCAPS_PRIMARYMONO = 0x00000001;
constexpr uint32_t DSCAPS_PRIMARYSTEREO = 0x00000002;
constexpr uint32_t DSCAPS_PRIMARY8BIT = 0x00000004;
constexpr uint32_t DSCAPS_PRIMARY16BIT = 0x00000008;
constexpr uint32_t DSCAPS_SECONDARYMONO = 0x00000100;
constexpr uint32_t DSCAPS_SECONDARYSTEREO = 0x00000200;
constexpr uint32_t DSCAPS_SECONDARY8BIT = 0x00000400;
constexpr uint32_t DSCAPS_SECONDARY16BIT = 0x00000800;

constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSBPLAY_LOOPING = 1;
constexpr uint32_t DSBSTATUS_PLAYING = 1;
// The frequencies a secondary buffer accepts; 0 is the data's own rate.
constexpr uint32_t DSBFREQUENCY_ORIGINAL = 0;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;

#pragma pack(push, 1)
// The 18-byte PCM format record.
struct DsWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(DsWaveFormat) == 18);

struct DsBufferDesc {
    uint32_t size; // sizeof(DsBufferDesc)
    uint32_t flags;
    uint32_t bufferBytes; // 0 for the primary buffer
    uint32_t reserved;
    const DsWaveFormat *format; // null for the primary buffer
    uint8_t algorithm3D[16];    // zero
};

// The 96-byte capability record.
struct DsCaps {
    uint32_t size; // 96
    uint32_t flags;
    uint32_t minSecondarySampleRate;
    uint32_t maxSecondarySampleRate;
    uint32_t primaryBuffers;
    uint32_t maxHwMixingAllBuffers;
    uint32_t maxHwMixingStaticBuffers;
    uint32_t maxHwMixingStreamingBuffers;
    uint32_t freeHwMixingAllBuffers;
    uint32_t freeHwMixingStaticBuffers;
    uint32_t freeHwMixingStreamingBuffers;
    uint32_t maxHw3DAllBuffers;
    uint32_t maxHw3DStaticBuffers;
    uint32_t maxHw3DStreamingBuffers;
    uint32_t freeHw3DAllBuffers;
    uint32_t freeHw3DStaticBuffers;
    uint32_t freeHw3DStreamingBuffers;
    uint32_t totalHwMemBytes;
    uint32_t freeHwMemBytes;
    uint32_t maxContigFreeHwMemBytes;
    uint32_t unlockTransferRateHwBuffers;
    uint32_t playCpuOverheadSwBuffers;
    uint32_t reserved1;
    uint32_t reserved2;
};
static_assert(sizeof(DsCaps) == 96);

// A primary or secondary buffer. Positions and sizes are bytes.
class DirectSoundBuffer {
public:
    virtual DsResult Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual DsResult Stop() = 0;
    virtual DsResult GetStatus(uint32_t *status) = 0;
    virtual DsResult Lock(uint32_t offset, uint32_t bytes, void **part1, uint32_t *size1, void **part2, uint32_t *size2,
                          uint32_t flags) = 0;
    virtual DsResult Unlock(void *part1, uint32_t size1, void *part2, uint32_t size2) = 0;
    virtual DsResult SetFrequency(uint32_t frequency) = 0;
    virtual DsResult GetFrequency(uint32_t *frequency) = 0;
    virtual DsResult SetVolume(int32_t volume) = 0;
    virtual DsResult SetPan(int32_t pan) = 0;
    virtual DsResult GetCurrentPosition(uint32_t *play, uint32_t *write) = 0;
    virtual DsResult SetCurrentPosition(uint32_t position) = 0;
    virtual DsResult SetFormat(const DsWaveFormat *format) = 0;
    // Drops the caller's reference; the buffer stops when the last one goes.
    virtual uint32_t Release() = 0;

protected:
    ~DirectSoundBuffer() = default;
};

class DirectSoundDevice {
public:
    // guid null: the default device.
    virtual DsResult Initialize(const void *guid) = 0;
    virtual DsResult SetCooperativeLevel(void *window, uint32_t level) = 0;
    virtual DsResult CreateSoundBuffer(const DsBufferDesc *description, DirectSoundBuffer **buffer) = 0;
    virtual DsResult GetCaps(DsCaps *caps) = 0;
    virtual uint32_t Release() = 0;

protected:
    ~DirectSoundDevice() = default;
};

// One call per device; answering 0 ends the enumeration.
using DsEnumerateCallback = int32_t (*)(const void *guid, const char16_t *description, const char16_t *module,
                                        void *context);
using DsEnumerateCall = DsResult (*)(DsEnumerateCallback callback, void *context);

// What a device platform supplies; a null entry is missing.
struct DirectSoundPlatform {
    DsResult (*createDevice)(DirectSoundDevice **device);
    DsEnumerateCall enumerate; // "DirectSoundEnumerateW" of the device library
};

// Null removes the platform.
void SetDirectSoundPlatform(const DirectSoundPlatform *platform);

// Creates the device object through the class factory. Without a platform:
// kDsErrClassNotRegistered and null.
DsResult CreateDirectSoundDevice(DirectSoundDevice **device);

// The device library by name (case-insensitive "dsound.dll"): null without a
// platform that can enumerate. Lookups answer null for unknown names.
void *LoadDirectSoundLibrary(const char *name);
void *FindDirectSoundCall(void *library, const char *name);
void FreeDirectSoundLibrary(void *library);

// The desktop window the device's cooperative level is set for.
void *GetDesktopPlatformWindow();
