// Platforms for the outputs that nothing selects, for tests: a registry with
// driver entries and a driver object, the mixing-engine libraries with an
// engine, its voices and the 3D calculation, and the music performance
// objects. Every call is recorded as text ("Asio.Init", "Voice.Start", ...)
// and any one can be refused by that name. Install() puts them behind the
// stand-ins; Uninstall() takes them away.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dormant_audio.h"

class FakeDormantAudio;

class FakeAsioDriver final : public AsioDriver {
public:
    explicit FakeAsioDriver(FakeDormantAudio *owner) : owner_(owner) {}
    int32_t Init(void *window) override;
    int32_t GetBufferSize(int32_t *minimum, int32_t *maximum, int32_t *preferred, int32_t *granularity) override;
    int32_t GetChannelSampleType(int32_t channel, int32_t isInput, int32_t *type) override;
    int32_t SetSampleRate(double rate) override;
    int32_t CreateBuffers(AsioBufferInfo *infos, int32_t count, int32_t frames,
                          const AsioCallbacks *callbacks) override;
    int32_t Start() override;
    int32_t Stop() override;
    int32_t DisposeBuffers() override;
    int32_t OutputReady() override;
    uint32_t Release() override;

    // The driver asks for half `index` to be filled.
    void Switch(int index);
    // Channel `channel`'s half `index` as 16-bit samples (Int16 type only).
    std::vector<int16_t> Samples16(int channel, int index) const;

    int32_t minimumFrames = 64, maximumFrames = 2048, preferredFrames = 512, granularity = -1;
    int32_t sampleType = kAsioInt16Lsb;
    double rate = 0;
    int32_t frames = 0;
    const AsioCallbacks *callbacks = nullptr;
    std::vector<uint8_t> storage; // 2 channels x 2 halves
    bool made = false, released = false, started = false, buffersLive = false;
    int outputReadyCount = 0;

private:
    FakeDormantAudio *owner_;
};

class FakeMixVoice final : public MixVoice {
public:
    FakeMixVoice(FakeDormantAudio *owner, std::string kind, uint32_t channels, MixVoiceCallback *callback)
        : kind(std::move(kind)), channels(channels), callback(callback), owner_(owner) {}
    int32_t Start(uint32_t flags) override;
    int32_t Stop(uint32_t flags) override;
    int32_t SubmitSourceBuffer(const MixBuffer *buffer) override;
    int32_t FlushSourceBuffers() override;
    int32_t SetFrequencyRatio(float ratio) override;
    int32_t SetChannelVolumes(uint32_t count, const float *volumes) override;
    int32_t SetOutputMatrix(MixVoice *destination, uint32_t sourceChannels, uint32_t destinationChannels,
                            const float *matrix) override;
    int32_t SetFilterParameters(const MixFilter *filter) override;
    int32_t SetEffectParameters(uint32_t effect, const void *parameters, uint32_t bytes) override;
    int32_t GetChannelMask(uint32_t *mask) override;
    void DestroyVoice() override;

    // The engine asks for `bytes` more; then it finishes every queued piece.
    void Pass(uint32_t bytes);
    void FinishQueued();

    std::string kind; // "master", "source" or "submix"
    uint32_t channels;
    MixVoiceCallback *callback;
    DsWaveFormat format{};
    MixVoice *send = nullptr;
    void *reverb = nullptr;
    bool running = false, destroyed = false;
    float frequencyRatio = 1.0f;
    std::vector<float> volumes;
    std::vector<MixBuffer> queued;
    std::vector<uint8_t> played; // the bytes of every piece submitted, in order
    struct Matrix {
        MixVoice *destination;
        std::vector<float> values;
    };
    std::vector<Matrix> matrices;
    MixFilter filter{-1, 0, 0};

private:
    FakeDormantAudio *owner_;
};

class FakeMixEngine final : public MixEngine {
public:
    explicit FakeMixEngine(FakeDormantAudio *owner) : owner_(owner) {}
    int32_t Initialize(uint32_t flags, uint32_t processor) override;
    int32_t GetDeviceDetails(uint32_t index, MixDeviceDetails *details) override;
    int32_t CreateMasteringVoice(MixVoice **voice, uint32_t channels, uint32_t rate, int32_t category) override;
    int32_t CreateSourceVoice(MixVoice **voice, const DsWaveFormat *format, float maxFrequencyRatio,
                              MixVoiceCallback *callback, MixVoice *send) override;
    int32_t CreateSubmixVoice(MixVoice **voice, uint32_t channels, uint32_t rate, void *reverb) override;
    uint32_t Release() override;

    std::vector<FakeMixVoice *> Voices(const std::string &kind) const;

    MixDeviceDetails details{u"Test Speakers", 6, 24, 48000, 0x3F};
    uint32_t masteringMask = 0x3;
    uint32_t masteringRate = 0;
    int32_t masteringCategory = -1;
    bool made = false, released = false, initialized = false;
    std::vector<std::unique_ptr<FakeMixVoice>> voices;

private:
    FakeDormantAudio *owner_;
};

class FakeMusicSegment final : public MusicSegment {
public:
    uint32_t Release() override {
        released = true;
        return 0;
    }
    bool released = false;
};

class FakeMusicObject final : public MusicObject {
public:
    explicit FakeMusicObject(FakeDormantAudio *owner) : owner_(owner) {}
    int32_t EnumPort(uint32_t index, MusicPortCaps *caps) override;
    int32_t QueryVersion8(MusicObject **music8) override;
    uint32_t Release() override;
    bool released = false;

private:
    FakeDormantAudio *owner_;
};

class FakeMusicLoader final : public MusicLoader {
public:
    explicit FakeMusicLoader(FakeDormantAudio *owner) : owner_(owner) {}
    uint32_t Release() override;
    bool released = false;

private:
    FakeDormantAudio *owner_;
};

class FakeMusicPerformance final : public MusicPerformance {
public:
    explicit FakeMusicPerformance(FakeDormantAudio *owner) : owner_(owner) {}
    int32_t InitAudio(MusicObject **music, DirectSoundDevice **device, void *window, uint32_t pathType,
                      uint32_t channels, uint32_t features, uint32_t rate) override;
    int32_t UnloadSegment(MusicSegment *segment) override;
    int32_t StopSegment(MusicSegment *segment) override;
    int32_t IsPlaying(MusicSegment *segment) override;
    int32_t StopAll() override;
    int32_t CloseDown() override;
    uint32_t Release() override;

    DirectSoundDevice *device = nullptr; // what InitAudio hands out
    bool segmentPlaying = false;
    uint32_t pathType = 0, channels = 0, features = 0, rate = 0;
    bool released = false, closedDown = false;

private:
    FakeDormantAudio *owner_;
};

// The wave output's device: it keeps the blocks written to it until a test
// finishes one, which hands it back through the callback.
struct SoundFormatBytes {
    uint8_t bytes[40];
};
struct FakeWaveOut {
    bool open = false, reset = false, closed = false;
    uint32_t deviceId = 0, flags = 0;
    SoundFormatBytes format{};
    WaveOutCallback callback = nullptr;
    std::vector<WaveOutHeader *> prepared;
    std::vector<WaveOutHeader *> queued;
    int writes = 0;
};

class FakeDormantAudio {
public:
    FakeDormantAudio();
    ~FakeDormantAudio();
    FakeDormantAudio(const FakeDormantAudio &) = delete;
    FakeDormantAudio &operator=(const FakeDormantAudio &) = delete;

    void Install();
    static void Uninstall();

    // Registry entries of one driver: its list key, its class key with the
    // library path, and the library file when it exists.
    void AddAsioDriver(const std::u16string &name, const std::u16string &classId, const std::u16string &dllPath,
                       const std::u16string &description, bool dllExists = true);

    // Settings. Refusable calls are the recorded names without arguments,
    // e.g. "Asio.CreateBuffers", "Engine.CreateMasteringVoice",
    // "Library.XAudio2_8.dll" (not loadable), "Find.CreateAudioReverb",
    // "WaveOut.Open", "WaveOut.Prepare", "WaveOut.Write",
    // "Com.MusicLoader8", "Performance.InitAudio", "AsioApis".
    std::set<std::string> refuse;
    struct Port {
        uint32_t portClass;
        std::u16string description;
    };
    std::vector<Port> ports{{kMusicPortOutput, u"Test Synth"}, {kMusicPortInput, u"Test Keyboard"}};

    // Records.
    std::vector<std::string> calls;
    bool Called(const std::string &call) const;
    int Count(const std::string &call) const;
    int32_t Answer(const std::string &call);

    struct RegistryKey {
        std::u16string path; // "HKLM\\software\\asio\\name", "HKCR\\clsid\\{...}"
        std::vector<std::pair<std::u16string, std::u16string>> values;
    };
    std::vector<RegistryKey> registry;
    std::set<std::u16string> files;
    std::vector<std::u16string> openKeys; // by handle - 1; empty once closed

    FakeAsioDriver asioDriver{this};
    uint8_t createdClassId[16]{};
    FakeMixEngine engine{this};
    float speedOfSound = 0;
    uint32_t channelMask3D = 0;
    uint32_t calculateFlags = 0;
    FakeMusicLoader loader{this};
    FakeMusicPerformance performance{this};
    FakeMusicObject music{this};
    FakeMusicObject music8{this};
    int reverbsMade = 0;
    FakeWaveOut waveOut;
    // Hands the oldest written block back as done; false when none is queued.
    bool FinishWaveBlock();
};
