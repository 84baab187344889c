// A platform-buffer sound device for tests: it records every call as text,
// can refuse any one of them by name, reports settable capabilities and
// keeps each buffer's bytes, so a test sees what the layer wrote and played.
// Install() puts it behind the device stand-in; Uninstall() takes it away.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/direct_sound.h"

class FakeDirectSound;

class FakeDsBuffer final : public DirectSoundBuffer {
public:
    FakeDsBuffer(FakeDirectSound *owner, const DsBufferDesc &description);

    DsResult Play(uint32_t reserved, uint32_t priority, uint32_t flags) override;
    DsResult Stop() override;
    DsResult GetStatus(uint32_t *status) override;
    DsResult Lock(uint32_t offset, uint32_t bytes, void **part1, uint32_t *size1, void **part2, uint32_t *size2,
                  uint32_t flags) override;
    DsResult Unlock(void *part1, uint32_t size1, void *part2, uint32_t size2) override;
    DsResult SetFrequency(uint32_t frequency) override;
    DsResult GetFrequency(uint32_t *frequency) override;
    DsResult SetVolume(int32_t volume) override;
    DsResult SetPan(int32_t pan) override;
    DsResult GetCurrentPosition(uint32_t *play, uint32_t *write) override;
    DsResult SetCurrentPosition(uint32_t position) override;
    DsResult SetFormat(const DsWaveFormat *format) override;
    uint32_t Release() override;

    bool primary;
    uint32_t flags;
    DsWaveFormat format{};
    std::vector<uint8_t> bytes;
    bool playing = false, looping = false, released = false, locked = false;
    uint32_t frequency = 0, position = 0;
    int32_t volume = 0, pan = 0;

private:
    DsResult Answer(const std::string &call);
    FakeDirectSound *owner_;
};

class FakeDirectSound final : public DirectSoundDevice {
public:
    FakeDirectSound();
    ~FakeDirectSound();

    DsResult Initialize(const void *guid) override;
    DsResult SetCooperativeLevel(void *window, uint32_t level) override;
    DsResult CreateSoundBuffer(const DsBufferDesc *description, DirectSoundBuffer **buffer) override;
    DsResult GetCaps(DsCaps *caps) override;
    uint32_t Release() override;

    void Install();
    static void Uninstall();

    // Settings. Refusable calls: "CreateDevice", "Initialize",
    // "SetCooperativeLevel", "CreatePrimaryBuffer", "SetFormat",
    // "CreateSoundBuffer" (every secondary), "FrequencyControl" (secondaries
    // that ask for it), "Enumerate" (the library does not load), and the
    // buffer calls "Play", "Stop", "GetStatus", "Lock", "Unlock",
    // "SetFrequency", "GetFrequency", "SetVolume", "SetPan",
    // "GetCurrentPosition", "SetCurrentPosition".
    std::set<std::string> refuse;
    DsCaps caps{};
    struct Device {
        std::u16string description, module;
    };
    std::vector<Device> devices{{u"Primary Sound Driver", u""}, {u"Test Speakers", u"{0.0.0.00000000}.{test}"}};

    // Records.
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<FakeDsBuffer>> buffers;
    bool deviceMade = false, deviceReleased = false;
    void *cooperativeWindow = nullptr;

    FakeDsBuffer *Primary() const;
    // Secondary buffers in the order made, released ones included.
    std::vector<FakeDsBuffer *> Secondaries() const;
    // Objects made and not yet released, the device included.
    int LiveObjects() const;
    bool Called(const std::string &call) const;
    DsResult Answer(const std::string &call);
};
