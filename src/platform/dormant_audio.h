// The audio interfaces of the outputs that nothing selects: driver-based
// low-latency output (found through the registry), the multimedia wave
// output, the mixing engine with its 3D library, and the music performance
// objects. Linux has none of them: until a platform is installed
// (SetDormantAudioPlatform) every entry answers "not available", so each
// output's set-up stops at its first platform call.
#pragma once

#include <cstdint>

#include "platform/direct_sound.h"

// Answers of the wave output; 0 is success.
constexpr uint32_t kMmSysErrInvalidHandle = 5;
constexpr uint32_t kMmSysErrNoDriver = 6;
constexpr uint32_t kWaveMapper = 0xFFFFFFFF;
constexpr uint32_t kCallbackFunction = 0x00030000;
// The block-done message of the wave output's callback.
constexpr uint32_t kWomDone = 957;

// COM-style answers.
constexpr int32_t kAudioOk = 0;
constexpr int32_t kAudioFalse = 1;
constexpr int32_t kAudioFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kAudioClassNotRegistered = static_cast<int32_t>(0x80040154);

// ---- Driver-based output ----

// Registry roots.
constexpr uintptr_t kRegistryClassesRoot = 0x80000000;
constexpr uintptr_t kRegistryLocalMachine = 0x80000002;

// The registry, file-search and class-id functions the driver list needs.
// Registry calls answer 0 on success; value and name buffers count UTF-16
// units and receive NUL-terminated text; an empty value name is the key's
// default value. fileExists and classIdFromString answer non-zero / 0 on
// success respectively.
struct AsioPlatformApis {
    int32_t (*openKey)(uintptr_t root, const char16_t *path, uintptr_t *key);
    int32_t (*enumKey)(uintptr_t key, uint32_t index, char16_t *name, uint32_t nameUnits);
    int32_t (*queryValue)(uintptr_t key, const char16_t *name, char16_t *value, uint32_t valueUnits);
    int32_t (*closeKey)(uintptr_t key);
    int32_t (*fileExists)(const char16_t *path);
    int32_t (*classIdFromString)(const char16_t *text, uint8_t classId[16]);
};
// Fills apis; -1 when the functions are not available.
int LoadAsioPlatformApis(AsioPlatformApis *apis);

// Driver answers.
constexpr int32_t kAsioOk = 0;
constexpr int32_t kAsioNotPresent = -1000;
// Sample types of a channel.
constexpr int32_t kAsioInt16Lsb = 16;
constexpr int32_t kAsioInt32Lsb = 18;
constexpr int32_t kAsioFloat32Lsb = 19;

struct AsioBufferInfo {
    int32_t isInput;
    int32_t channel;
    void *buffers[2]; // filled by the driver: the two halves
};

struct AsioCallbacks {
    void (*bufferSwitch)(int32_t index, int32_t directProcess);
    void (*sampleRateDidChange)(double rate);
};

class AsioDriver {
public:
    // Non-zero on success.
    virtual int32_t Init(void *window) = 0;
    virtual int32_t GetBufferSize(int32_t *minimum, int32_t *maximum, int32_t *preferred, int32_t *granularity) = 0;
    virtual int32_t GetChannelSampleType(int32_t channel, int32_t isInput, int32_t *type) = 0;
    virtual int32_t SetSampleRate(double rate) = 0;
    virtual int32_t CreateBuffers(AsioBufferInfo *infos, int32_t count, int32_t frames,
                                  const AsioCallbacks *callbacks) = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t DisposeBuffers() = 0;
    virtual int32_t OutputReady() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~AsioDriver() = default;
};

// Makes the driver object of a class id: kAudioClassNotRegistered here.
int32_t CreateAsioDriver(const uint8_t classId[16], AsioDriver **driver);

// ---- Wave output ----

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
// format is the 40-byte extensible format record. Without a platform:
// kMmSysErrNoDriver, and kMmSysErrInvalidHandle from the others.
uint32_t WaveOutOpen(WaveOutDevice **device, uint32_t deviceId, const void *format, WaveOutCallback callback,
                     uintptr_t instance, uint32_t flags);
uint32_t WaveOutPrepareHeader(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
uint32_t WaveOutUnprepareHeader(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
uint32_t WaveOutWrite(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
uint32_t WaveOutReset(WaveOutDevice *device);
uint32_t WaveOutClose(WaveOutDevice *device);

// ---- Mixing engine ----

// A piece of sample data handed to a source voice.
struct MixBuffer {
    uint32_t flags; // kMixEndOfStream on the last piece
    uint32_t audioBytes;
    const uint8_t *audioData;
    void *context;
};
constexpr uint32_t kMixEndOfStream = 0x40;

// The slots a source voice calls back, in this order.
class MixVoiceCallback {
public:
    virtual void OnVoiceProcessingPassStart(uint32_t bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void *context) = 0;
    virtual void OnBufferEnd(void *context) = 0;
    virtual void OnLoopEnd(void *context) = 0;
    virtual void OnVoiceError(void *context, int32_t error) = 0;

protected:
    ~MixVoiceCallback() = default;
};

struct MixFilter {
    int32_t type; // 0 low-pass
    float frequency;
    float oneOverQ;
};

class MixVoice {
public:
    virtual int32_t Start(uint32_t flags) = 0;
    virtual int32_t Stop(uint32_t flags) = 0;
    virtual int32_t SubmitSourceBuffer(const MixBuffer *buffer) = 0;
    virtual int32_t FlushSourceBuffers() = 0;
    virtual int32_t SetFrequencyRatio(float ratio) = 0;
    virtual int32_t SetChannelVolumes(uint32_t count, const float *volumes) = 0;
    virtual int32_t SetOutputMatrix(MixVoice *destination, uint32_t sourceChannels, uint32_t destinationChannels,
                                    const float *matrix) = 0;
    virtual int32_t SetFilterParameters(const MixFilter *filter) = 0;
    virtual int32_t SetEffectParameters(uint32_t effect, const void *parameters, uint32_t bytes) = 0;
    // The speakers of a mastering voice.
    virtual int32_t GetChannelMask(uint32_t *mask) = 0;
    virtual void DestroyVoice() = 0;

protected:
    ~MixVoice() = default;
};

struct MixDeviceDetails {
    char16_t displayName[256];
    uint16_t channels;
    uint16_t bitsPerSample;
    uint32_t samplesPerSec;
    uint32_t channelMask;
};

class MixEngine {
public:
    // The older engines only.
    virtual int32_t Initialize(uint32_t flags, uint32_t processor) = 0;
    virtual int32_t GetDeviceDetails(uint32_t index, MixDeviceDetails *details) = 0;
    virtual int32_t CreateMasteringVoice(MixVoice **voice, uint32_t channels, uint32_t rate, int32_t category) = 0;
    // format is an 18-byte PCM record. The voice plays into the mastering
    // voice, and also into send when that is not null.
    virtual int32_t CreateSourceVoice(MixVoice **voice, const DsWaveFormat *format, float maxFrequencyRatio,
                                      MixVoiceCallback *callback, MixVoice *send) = 0;
    // reverb: the effect object the voice takes over, or null.
    virtual int32_t CreateSubmixVoice(MixVoice **voice, uint32_t channels, uint32_t rate, void *reverb) = 0;
    virtual uint32_t Release() = 0;

protected:
    ~MixEngine() = default;
};

constexpr uint32_t kMixDefaultProcessor = 1;
constexpr int32_t kMixCategoryGameEffects = 6;
constexpr uint32_t kSpeakerLowFrequency = 0x8;

// The output of the 3D calculation for one voice.
struct Mix3DSettings {
    uint32_t sourceChannels;
    uint32_t destinationChannels;
    float matrix[8 * 8];
    float delayTimes[8];
    float lowPassDirect;
    float lowPassReverb;
    float reverbLevel;
};
constexpr uint32_t kCalc3DMatrix = 0x1;
constexpr uint32_t kCalc3DDelay = 0x2;
constexpr uint32_t kCalc3DLowPassDirect = 0x4;
constexpr uint32_t kCalc3DLowPassReverb = 0x8;
constexpr uint32_t kCalc3DReverb = 0x10;
constexpr uint32_t kCalc3DRedirectToLfe = 0x80000;

using MixEngineCreateCall = int32_t (*)(MixEngine **engine, uint32_t flags, uint32_t processor);
using MixEffectCreateCall = int32_t (*)(void **effect);
using Mix3DInitializeCall = int32_t (*)(uint32_t channelMask, float speedOfSound, uint8_t handle[20]);
// listener and emitter are the layer's 3D listener and voice emitter records.
using Mix3DCalculateCall = void (*)(const uint8_t handle[20], const void *listener, const void *emitter, uint32_t flags,
                                    Mix3DSettings *settings);

// Libraries of the mixing engine and its 3D calculation, by name: null here.
void *LoadAudioEngineLibrary(const char *name);
void *FindAudioEngineCall(void *library, const char *name);
void FreeAudioEngineLibrary(void *library);

// ---- Music performance ----

struct MusicPortCaps {
    uint32_t portClass; // kMusicPortOutput or kMusicPortInput
    char16_t description[128];
};
constexpr uint32_t kMusicPortInput = 1;
constexpr uint32_t kMusicPortOutput = 2;

class MusicObject {
public:
    // kAudioFalse past the last port.
    virtual int32_t EnumPort(uint32_t index, MusicPortCaps *caps) = 0;
    virtual int32_t QueryVersion8(MusicObject **music8) = 0;
    virtual uint32_t Release() = 0;

protected:
    ~MusicObject() = default;
};

class MusicLoader {
public:
    virtual uint32_t Release() = 0;

protected:
    ~MusicLoader() = default;
};

class MusicSegment {
public:
    virtual uint32_t Release() = 0;

protected:
    ~MusicSegment() = default;
};

constexpr uint32_t kMusicPathSharedStereoPlusReverb = 1;
constexpr uint32_t kMusicPathDynamicStereo = 7;
constexpr uint32_t kMusicAudioAllFeatures = 0x3F;

class MusicPerformance {
public:
    // Makes the sound device (already initialised) and keeps the music object.
    virtual int32_t InitAudio(MusicObject **music, DirectSoundDevice **device, void *window, uint32_t pathType,
                              uint32_t channels, uint32_t features, uint32_t rate) = 0;
    virtual int32_t UnloadSegment(MusicSegment *segment) = 0;
    virtual int32_t StopSegment(MusicSegment *segment) = 0;
    // kAudioOk while it plays, kAudioFalse when not.
    virtual int32_t IsPlaying(MusicSegment *segment) = 0;
    virtual int32_t StopAll() = 0;
    virtual int32_t CloseDown() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~MusicPerformance() = default;
};

// The COM classes of these outputs.
enum class AudioComClass {
    MixingEngine27,
    MixingEngine26,
    MixingEngineReverb27,
    MusicLoader8,
    MusicPerformance8,
    Music,
};
// kAudioClassNotRegistered and null here. The object is a MixEngine, an
// effect, a MusicLoader, a MusicPerformance or a MusicObject by class.
int32_t CreateAudioComObject(AudioComClass cls, void **object);

// What a platform for these outputs supplies; a null entry is missing.
struct DormantAudioPlatform {
    int (*loadAsioApis)(AsioPlatformApis *apis);
    int32_t (*createAsioDriver)(const uint8_t classId[16], AsioDriver **driver);
    void *(*loadLibrary)(const char *name);
    void *(*findCall)(void *library, const char *name);
    void (*freeLibrary)(void *library);
    int32_t (*createComObject)(AudioComClass cls, void **object);
    // The wave output's calls, each with the signature of its stand-in.
    uint32_t (*waveOutOpen)(WaveOutDevice **device, uint32_t deviceId, const void *format, WaveOutCallback callback,
                            uintptr_t instance, uint32_t flags);
    uint32_t (*waveOutPrepareHeader)(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
    uint32_t (*waveOutUnprepareHeader)(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
    uint32_t (*waveOutWrite)(WaveOutDevice *device, WaveOutHeader *header, uint32_t headerSize);
    uint32_t (*waveOutReset)(WaveOutDevice *device);
    uint32_t (*waveOutClose)(WaveOutDevice *device);
};
// Null removes the platform.
void SetDormantAudioPlatform(const DormantAudioPlatform *platform);
