// The audio interfaces of the outputs that nothing selects: driver-based
// low-latency output (found through the registry), the multimedia wave
// output, the mixing engine with its 3D library, and the music performance
// objects. Linux has none of them: every entry answers "not available", so
// each output's set-up stops at its first platform call.
#pragma once

#include <cstdint>

// Answers of the wave output; 0 is success.
constexpr uint32_t kMmSysErrInvalidHandle = 5;
constexpr uint32_t kMmSysErrNoDriver = 6;
constexpr uint32_t kWaveMapper = 0xFFFFFFFF;
constexpr uint32_t kCallbackFunction = 0x00030000;
// The block-done message of the wave output's callback.
constexpr uint32_t kWomDone = 957;

// COM-style answers.
constexpr int32_t kAudioClassNotRegistered = static_cast<int32_t>(0x80040154);

// The registry, file-search and class-id functions the driver list needs.
struct AsioPlatformApis {
    int32_t (*openKey)(uintptr_t root, const char16_t *path, uintptr_t *key);
    int32_t (*enumKey)(uintptr_t key, uint32_t index, char16_t *name, uint32_t nameUnits);
    int32_t (*queryValue)(uintptr_t key, const char16_t *name, char16_t *value, uint32_t valueUnits);
    int32_t (*closeKey)(uintptr_t key);
    int32_t (*fileExists)(const char16_t *path);
    int32_t (*classIdFromString)(const char16_t *text, uint8_t classId[16]);
};
// Fills apis; -1 when the functions are not available (always here).
int LoadAsioPlatformApis(AsioPlatformApis *apis);

struct WaveOutDevice;
struct WaveOutHeader {
    void *data;
    uint32_t bufferLength;
    uint32_t bytesRecorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
    WaveOutHeader *next;
    uintptr_t reserved;
};
using WaveOutCallback = void (*)(WaveOutDevice *device, uint32_t message, uintptr_t instance, uintptr_t param1,
                                 uintptr_t param2);
// format is the 40-byte extensible format record. kMmSysErrNoDriver here.
uint32_t WaveOutOpen(WaveOutDevice **device, uint32_t deviceId, const void *format, WaveOutCallback callback,
                     uintptr_t instance, uint32_t flags);
uint32_t WaveOutPrepareHeader(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
uint32_t WaveOutUnprepareHeader(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
uint32_t WaveOutWrite(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
uint32_t WaveOutReset(WaveOutDevice *device);
uint32_t WaveOutClose(WaveOutDevice *device);

// Libraries of the mixing engine and its 3D calculation, by name: null here.
void *LoadAudioEngineLibrary(const char *name);
void *FindAudioEngineCall(void *library, const char *name);
void FreeAudioEngineLibrary(void *library);

// The COM classes of these outputs.
enum class AudioComClass {
    MixingEngine27,
    MixingEngine26,
    MixingEngineReverb27,
    MusicLoader8,
    MusicPerformance8,
    Music,
};
// kAudioClassNotRegistered and null here.
int32_t CreateAudioComObject(AudioComClass cls, void **object);
