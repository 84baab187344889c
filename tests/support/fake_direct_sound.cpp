/*
 * A FakeDirectSound becomes the platform device through the file-level `current` pointer. Its
 * create hook hands out the installed object itself, and each buffer it makes logs every call into
 * the owner's `calls` list. A call is refused when its text, up to '(', is in the owner's `refuse`
 * set. Released buffers stay in `buffers`, so tests can still read their bytes and flags.
 */
#include "support/fake_direct_sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Set by Install and cleared by Uninstall, or by the installed object's destructor.
FakeDirectSound *current = nullptr;

// Every create hands out the same object and clears deviceReleased, so a released device counts as
// live again.
DsResult CreateFakeDevice(DirectSoundDevice **device) {
    if (current == nullptr || current->Answer("CreateDevice") < 0) {
        return kDsErrClassNotRegistered;
    }
    current->deviceMade = true;
    current->deviceReleased = false;
    *device = current;
    return kDsOk;
}

// A callback that returns 0 ends the enumeration early; each device is reported with a null id.
DsResult EnumerateFake(DsEnumerateCallback callback, void *context) {
    if (current == nullptr) {
        return kDsErrGeneric;
    }
    for (const FakeDirectSound::Device &device : current->devices) {
        if (callback(nullptr, device.description.c_str(), device.module.c_str(), context) == 0) {
            break;
        }
    }
    return kDsOk;
}

const DirectSoundPlatform fakePlatform{CreateFakeDevice, EnumerateFake};
// Install chooses this platform when "Enumerate" is refused, so `refuse` must be filled before
// Install.
const DirectSoundPlatform fakePlatformWithoutLibrary{CreateFakeDevice, nullptr};

// Uppercase hex with a prefix: 255 becomes "0xFF".
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

FakeDsBuffer::FakeDsBuffer(FakeDirectSound *owner, const DsBufferDesc &description)
    : primary((description.flags & DSBCAPS_PRIMARYBUFFER) != 0), flags(description.flags), owner_(owner) {
    if (description.format != nullptr) {
        format = *description.format;
        frequency = format.samplesPerSec;
    }
    bytes.assign(description.bufferBytes, 0xCD); // not silence until written
}

// The call is logged even after release, and a released buffer fails before the refuse check;
// "Play(1)" is looked up as "Play".
DsResult FakeDsBuffer::Answer(const std::string &call) {
    owner_->calls.push_back(call);
    if (released) {
        return kDsErrGeneric;
    }
    return owner_->refuse.count(call.substr(0, call.find('('))) != 0 ? kDsErrGeneric : kDsOk;
}

DsResult FakeDsBuffer::Play(uint32_t, uint32_t, uint32_t playFlags) {
    const DsResult result = Answer("Play(" + std::to_string(playFlags) + ")");
    if (result >= 0) {
        playing = true;
        looping = (playFlags & DSBPLAY_LOOPING) != 0;
    }
    return result;
}

DsResult FakeDsBuffer::Stop() {
    const DsResult result = Answer("Stop()");
    if (result >= 0) {
        playing = false;
    }
    return result;
}

DsResult FakeDsBuffer::GetStatus(uint32_t *status) {
    const DsResult result = Answer("GetStatus()");
    *status = result >= 0 && playing ? DSBSTATUS_PLAYING : 0;
    return result;
}

// Wraps like a ring: with 8 bytes, offset 6 and length 4, part1 is 2 bytes at 6 and part2 is 2
// bytes at 0. A second Lock before Unlock gets the invalid-parameter error.
DsResult FakeDsBuffer::Lock(uint32_t offset, uint32_t length, void **part1, uint32_t *size1, void **part2,
                            uint32_t *size2, uint32_t) {
    const DsResult result = Answer("Lock(" + std::to_string(offset) + "," + std::to_string(length) + ")");
    if (result < 0 || offset >= bytes.size() || length > bytes.size() || locked) {
        return result < 0 ? result : kDsErrInvalidParam;
    }
    locked = true;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    *part1 = bytes.data() + offset;
    *size1 = std::min(length, size - offset);
    *part2 = length > *size1 ? bytes.data() : nullptr;
    *size2 = length > *size1 ? length - *size1 : 0;
    return kDsOk;
}

// When locked, the lock is cleared even if the call is refused, and the refusal is returned.
DsResult FakeDsBuffer::Unlock(void *, uint32_t size1, void *, uint32_t size2) {
    const DsResult result = Answer("Unlock(" + std::to_string(size1) + "," + std::to_string(size2) + ")");
    if (!locked) {
        return kDsErrInvalidParam;
    }
    locked = false;
    return result;
}

// A value of 0 goes back to the format's rate, and a buffer made without the frequency control
// refuses the call.
DsResult FakeDsBuffer::SetFrequency(uint32_t value) {
    const DsResult result = Answer("SetFrequency(" + std::to_string(value) + ")");
    if (result < 0 || (flags & DSBCAPS_CTRLFREQUENCY) == 0) {
        return result < 0 ? result : kDsErrControlUnavailable;
    }
    frequency = value == 0 ? format.samplesPerSec : value;
    return kDsOk;
}

DsResult FakeDsBuffer::GetFrequency(uint32_t *value) {
    const DsResult result = Answer("GetFrequency()");
    *value = frequency;
    return result;
}

DsResult FakeDsBuffer::SetVolume(int32_t value) {
    const DsResult result = Answer("SetVolume(" + std::to_string(value) + ")");
    if (result >= 0) {
        volume = value;
    }
    return result;
}

DsResult FakeDsBuffer::SetPan(int32_t value) {
    const DsResult result = Answer("SetPan(" + std::to_string(value) + ")");
    if (result >= 0) {
        pan = value;
    }
    return result;
}

// The position never moves on its own; only SetCurrentPosition changes it, and both outputs are
// written even on refusal.
DsResult FakeDsBuffer::GetCurrentPosition(uint32_t *play, uint32_t *write) {
    const DsResult result = Answer("GetCurrentPosition()");
    *play = position;
    *write = position;
    return result;
}

DsResult FakeDsBuffer::SetCurrentPosition(uint32_t value) {
    const DsResult result = Answer("SetCurrentPosition(" + std::to_string(value) + ")");
    if (result >= 0) {
        position = value;
    }
    return result;
}

DsResult FakeDsBuffer::SetFormat(const DsWaveFormat *value) {
    const DsResult result = Answer("SetFormat()");
    if (result >= 0) {
        format = *value;
    }
    return result;
}

// Release cannot be refused, and the buffer stays in its owner's list.
uint32_t FakeDsBuffer::Release() {
    owner_->calls.push_back(primary ? "Release(primary)" : "Release()");
    released = true;
    playing = false;
    return 0;
}

FakeDirectSound::FakeDirectSound() {
    caps.size = sizeof caps;
    caps.flags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                 DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
    caps.minSecondarySampleRate = 100;
    caps.maxSecondarySampleRate = 200000;
    caps.totalHwMemBytes = 2048;
    caps.freeHwMemBytes = 1024;
}

// Destroying an object that is not installed leaves the current platform as it is.
FakeDirectSound::~FakeDirectSound() {
    if (current == this) {
        Uninstall();
    }
}

DsResult FakeDirectSound::Answer(const std::string &call) {
    calls.push_back(call);
    return refuse.count(call.substr(0, call.find('('))) != 0 ? kDsErrGeneric : kDsOk;
}

DsResult FakeDirectSound::Initialize(const void *guid) {
    return Answer(guid == nullptr ? "Initialize(default)" : "Initialize(device)");
}

DsResult FakeDirectSound::SetCooperativeLevel(void *window, uint32_t level) {
    cooperativeWindow = window;
    return Answer("SetCooperativeLevel(" + std::to_string(level) + ")");
}

// A refused "FrequencyControl" affects only secondaries that ask for the control. The call is
// logged before the size check, so a bad description still shows up in `calls`. The buffers list
// owns each buffer it creates.
DsResult FakeDirectSound::CreateSoundBuffer(const DsBufferDesc *description, DirectSoundBuffer **buffer) {
    *buffer = nullptr;
    const bool isPrimary = (description->flags & DSBCAPS_PRIMARYBUFFER) != 0;
    const std::string name = isPrimary ? "CreatePrimaryBuffer" : "CreateSoundBuffer";
    DsResult result =
        Answer(name + "(" + Hex(description->flags) + "," + std::to_string(description->bufferBytes) + ")");
    if (!isPrimary && (description->flags & DSBCAPS_CTRLFREQUENCY) != 0 && refuse.count("FrequencyControl") != 0) {
        result = kDsErrControlUnavailable;
    }
    if (result < 0) {
        return result;
    }
    if (description->size != sizeof(DsBufferDesc) || (!isPrimary && description->format == nullptr)) {
        return kDsErrInvalidParam;
    }
    buffers.push_back(std::make_unique<FakeDsBuffer>(this, *description));
    *buffer = buffers.back().get();
    return kDsOk;
}

// Not refusable; the caller must set out->size before the call.
DsResult FakeDirectSound::GetCaps(DsCaps *out) {
    calls.push_back("GetCaps()");
    if (out->size != sizeof(DsCaps)) {
        return kDsErrInvalidParam;
    }
    *out = caps;
    return kDsOk;
}

uint32_t FakeDirectSound::Release() {
    calls.push_back("Release(device)");
    deviceReleased = true;
    return 0;
}

void FakeDirectSound::Install() {
    current = this;
    SetDirectSoundPlatform(refuse.count("Enumerate") != 0 ? &fakePlatformWithoutLibrary : &fakePlatform);
}

void FakeDirectSound::Uninstall() {
    current = nullptr;
    SetDirectSoundPlatform(nullptr);
}

FakeDsBuffer *FakeDirectSound::Primary() const {
    for (const auto &buffer : buffers) {
        if (buffer->primary) {
            return buffer.get();
        }
    }
    return nullptr;
}

std::vector<FakeDsBuffer *> FakeDirectSound::Secondaries() const {
    std::vector<FakeDsBuffer *> list;
    for (const auto &buffer : buffers) {
        if (!buffer->primary) {
            list.push_back(buffer.get());
        }
    }
    return list;
}

// With the device, a primary and two secondaries made, and one of them released, the count is 3.
int FakeDirectSound::LiveObjects() const {
    int live = deviceMade && !deviceReleased ? 1 : 0;
    for (const auto &buffer : buffers) {
        live += buffer->released ? 0 : 1;
    }
    return live;
}

bool FakeDirectSound::Called(const std::string &call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}
