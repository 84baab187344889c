/*
 * Implements the platform-buffer voice operations over the device's secondary buffers, plus the
 * volume, pan and 3D gain math that feeds them. Each SoundBuffer keeps its device buffer in
 * platformVoice: CreatePlatformSoundBuffer sets it, ReleasePlatformSoundBuffer clears it, and
 * every other voice operation answers -1 while it is null. DirectSoundBufferCalls gathers these
 * operations into one table. Sizes and offsets arrive as 64-bit values but the device takes 32-bit
 * ones, so each is range-checked before the cast. CalcSoundBuffer3D derives Gain3D and Pan3D,
 * which CalcPlatformVolumePan later folds into the device volume and pan.
 */
#include "rezov/sound/platform_sound_buffer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/direct_sound.h"
#include "rezov/sound/dormant_outputs.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"

namespace {

// Casts the opaque voice pointer back to the device buffer; it is null until creation succeeds and
// null again after release.
DirectSoundBuffer *VoiceOf(SoundBuffer *buffer) {
    return static_cast<DirectSoundBuffer *>(buffer->platformVoice);
}

// True only for 0..4294967295, the range the device's 32-bit sizes and offsets accept; negatives
// fail too, so a bad signed value never wraps into a huge unsigned one.
bool FitsUint32(int64_t value) {
    return value >= 0 && value <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max());
}

// Three-component dot product, used for the squared distance, the listener's facing and its
// right-hand side.
float Dot(const float *a, const float *b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

// Positional initialiser: the order must match the fields of PlatformSoundBufferCalls.
const PlatformSoundBufferCalls DirectSoundBufferCalls{
    CreatePlatformSoundBuffer,      ReleasePlatformSoundBuffer,      PlayPlatformSoundBuffer,
    StopPlatformSoundBuffer,        GetPlatformSoundBufferStatus,    LockPlatformSoundBuffer,
    UnlockPlatformSoundBuffer,      SetPlatformSoundBufferFrequency, GetPlatformSoundBufferFrequency,
    ApplyPlatformSoundBufferVolume, GetPlatformSoundBufferPosition,  SetPlatformSoundBufferPosition};

// With a source voice, its format and its whole length (blockAlign × FrameCount) replace the size
// and format arguments; the last argument is ignored. Example: a stereo 16-bit source (blockAlign
// 4) of 44100 frames asks for 176400 bytes.
int CreatePlatformSoundBuffer(SoundBuffer *buffer, int64_t size, const WAVEFORMATEX *format, SoundBuffer *source, int) {
    buffer->platformVoice = nullptr;
    DirectSoundDevice *device = CurrentDirectSoundDevice();
    if (device == nullptr) {
        return -1;
    }
    DsWaveFormat wave{};
    int64_t bytes = size;
    if (source != nullptr) {
        std::memcpy(&wave, &source->Format, sizeof wave);
        bytes = static_cast<int64_t>(source->Format.blockAlign) * source->FrameCount;
    } else if (format != nullptr) {
        std::memcpy(&wave, format, sizeof wave);
    } else {
        return -1;
    }
    // Zero, negative or over-32-bit lengths are refused before the device is asked.
    if (bytes <= 0 || !FitsUint32(bytes)) {
        return -1;
    }
    // Software placement when the output asks for it, otherwise a static buffer.
    const uint32_t placement = SoundOutput.useSoftwareBuffers != 0 ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
    // Two attempts: first with cursor, global-focus, volume, pan and frequency control, then with
    // only volume and pan control if the device refuses the fuller set; the first buffer that
    // comes back is kept.
    const uint32_t tries[2] = {DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME |
                                   DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | placement,
                               DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | placement};
    for (uint32_t flags : tries) {
        DsBufferDesc description{sizeof(DsBufferDesc), flags, static_cast<uint32_t>(bytes), 0, &wave, {}};
        DirectSoundBuffer *made = nullptr;
        if (device->CreateSoundBuffer(&description, &made) >= 0 && made != nullptr) {
            buffer->platformVoice = made;
            return 0;
        }
    }
    return -1;
}

int ReleasePlatformSoundBuffer(SoundBuffer *buffer) {
    if (VoiceOf(buffer) == nullptr) {
        return -1;
    }
    VoiceOf(buffer)->Release();
    buffer->platformVoice = nullptr;
    return 0;
}

int PlayPlatformSoundBuffer(SoundBuffer *buffer, int loop) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    // Looping keeps the buffer wrapping from end to start until it is stopped.
    return voice->Play(0, 0, loop != 0 ? DSBPLAY_LOOPING : 0) >= 0 ? 0 : -1;
}

// The second argument is not used by this form.
int StopPlatformSoundBuffer(SoundBuffer *buffer, int) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    voice->Stop();
    return 0;
}

int GetPlatformSoundBufferStatus(SoundBuffer *buffer) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    uint32_t status = 0;
    if (voice == nullptr || voice->GetStatus(&status) < 0) {
        return -1;
    }
    // 1 while the device reports playing, 0 when stopped, -1 on failure.
    return (status & DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

// A lock that crosses the buffer's end comes back in two parts; when the region fits in one, the
// second part is whatever the device returns for it.
int LockPlatformSoundBuffer(SoundBuffer *buffer, int64_t offset, int64_t length, void **part1, int64_t *size1,
                            void **part2, int64_t *size2) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    if (voice == nullptr || !FitsUint32(offset) || !FitsUint32(length)) {
        return -1;
    }
    uint32_t bytes1 = 0, bytes2 = 0;
    void *first = nullptr, *second = nullptr;
    if (voice->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(length), &first, &bytes1, &second, &bytes2,
                    0) < 0) {
        return -1;
    }
    *part1 = first;
    *size1 = bytes1;
    *part2 = second;
    *size2 = bytes2;
    return 0;
}

int UnlockPlatformSoundBuffer(SoundBuffer *buffer, void *part1, int64_t size1, void *part2, int64_t size2) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    if (voice == nullptr || !FitsUint32(size1) || !FitsUint32(size2)) {
        return -1;
    }
    return voice->Unlock(part1, static_cast<uint32_t>(size1), part2, static_cast<uint32_t>(size2)) >= 0 ? 0 : -1;
}

int SetPlatformSoundBufferFrequency(SoundBuffer *buffer, int frequency) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    // 0 is let through as the request for the data's own rate; any other value must lie within the
    // device's frequency range.
    if (frequency != 0 &&
        (frequency < static_cast<int>(DSBFREQUENCY_MIN) || frequency > static_cast<int>(DSBFREQUENCY_MAX))) {
        return -1;
    }
    // A buffer made without frequency control refuses; that is not an error.
    voice->SetFrequency(static_cast<uint32_t>(frequency));
    return 0;
}

int GetPlatformSoundBufferFrequency(SoundBuffer *buffer, int *frequency) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    uint32_t value = 0;
    if (voice == nullptr || voice->GetFrequency(&value) < 0) {
        return -1;
    }
    *frequency = static_cast<int>(value);
    return 0;
}

PlatformVolumePan CalcPlatformVolumePan(const SoundBuffer *buffer) {
    const int channels = buffer->Format.channels < 8 ? buffer->Format.channels : 8;
    int v = buffer->ChannelVolume[0];
    const int pan = buffer->PanSetting;
    // Multichannel voices: channel 0's level clamped to -10000..0 and the pan passed on as set.
    if (channels > 2) {
        return {v < -10000 ? -10000 : v > 0 ? 0 : v, pan};
    }
    // For 3D voices the level becomes a linear gain, is scaled down by a left-side Pan3D and by
    // Gain3D, and returns to hundredths of a decibel. Example: v -2000 gives g 0.1; Pan3D -0.5
    // halves it to 0.05; with Gain3D 1, v = 2000·log10(0.05) ≈ -2602. A zero gain maps to -10000.
    if (buffer->Is3D != 0) {
        float g = std::pow(10.0f, static_cast<float>(v) / 2000.0f);
        if (buffer->Pan3D < 0) {
            g *= buffer->Pan3D + 1.0f;
        }
        g *= buffer->Gain3D;
        v = g > 0.0f ? static_cast<int>(2000.0f * std::log10(g)) : -10000;
    }
    // Shifts the clamped level to 0..10000 so each side can be scaled by the pan: a positive pan
    // lowers the left side, a negative one the right.
    const int level = (v < -10000 ? -10000 : v > 0 ? 0 : v) + 10000;
    const int left = level * (pan > 0 ? 10000 - pan : 10000) / 10000;
    const int right = level * (pan < 0 ? 10000 + pan : 10000) / 10000;
    // The louder side's level becomes the volume; the pan turns the other side down in proportion.
    // Example: v -1000, pan 5000 gives level 9000, left 4500, right 9000, so volume -1000 and pan
    // 10000 − (10000/9000)·4500 = 5000.
    if (left > right) {
        return {left - 10000, -10000 - static_cast<int>((-10000.0f / static_cast<float>(left)) * right)};
    }
    if (right > left) {
        return {right - 10000, 10000 - static_cast<int>((10000.0f / static_cast<float>(right)) * left)};
    }
    // Equal sides: a centred pan.
    return {left - 10000, 0};
}

int ApplyPlatformSoundBufferVolume(SoundBuffer *buffer) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    const PlatformVolumePan values = CalcPlatformVolumePan(buffer);
    // Multichannel voices set volume before pan; mono and stereo ones set pan before volume.
    if (buffer->Format.channels > 2) {
        voice->SetVolume(values.volume);
        voice->SetPan(values.pan);
    } else {
        voice->SetPan(values.pan);
        voice->SetVolume(values.volume);
    }
    return 0;
}

int GetPlatformSoundBufferPosition(SoundBuffer *buffer, int64_t *play, int64_t *write) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    if (voice == nullptr) {
        return -1;
    }
    uint32_t playCursor = 0, writeCursor = 0;
    // Either output pointer may be null to skip that cursor.
    voice->GetCurrentPosition(&playCursor, &writeCursor);
    if (play != nullptr) {
        *play = playCursor;
    }
    if (write != nullptr) {
        *write = writeCursor;
    }
    return 0;
}

int SetPlatformSoundBufferPosition(SoundBuffer *buffer, int64_t position) {
    DirectSoundBuffer *voice = VoiceOf(buffer);
    if (voice == nullptr || !FitsUint32(position)) {
        return -1;
    }
    voice->SetCurrentPosition(static_cast<uint32_t>(position));
    return 0;
}

// Copies the emitter from a source voice or builds the defaults; radius3D 14 and extra3D 2 are set
// in both cases.
int InitSoundBuffer3D(SoundBuffer *buffer, const SoundBuffer *source) {
    if (source != nullptr) {
        buffer->emitter3D = source->emitter3D;
    } else {
        SoundEmitter3D &emitter = buffer->emitter3D;
        emitter = SoundEmitter3D{};
        emitter.coneInnerAngle = 0.0f;
        emitter.coneOuterAngle = 0.0f;
        emitter.coneInnerVolume = 0.0f;
        emitter.coneOuterVolume = 1.0f;
        emitter.front[2] = 1.0f;
        emitter.top[1] = 1.0f;
        emitter.innerRadius = 2.0f;
        emitter.innerRadiusAngle = 3.1415927f / 4.0f;
        emitter.channelCount = buffer->Format.channels;
        emitter.channelRadius = 0.1f;
        emitter.defaultCurves = 1;
        emitter.curveDistanceScaler = 14.0f;
        emitter.dopplerScaler = 1.0f;
    }
    buffer->radius3D = 14.0f;
    buffer->extra3D = 2.0f;
    return 0;
}

int SetSoundBuffer3DPosition(SoundBuffer *buffer, const float vector[3]) {
    std::memcpy(buffer->emitter3D.position, vector, sizeof buffer->emitter3D.position);
    return 0;
}

int SetSoundBuffer3DVelocity(SoundBuffer *buffer, const float vector[3]) {
    std::memcpy(buffer->emitter3D.velocity, vector, sizeof buffer->emitter3D.velocity);
    return 0;
}

int SetSoundBuffer3DRadius(SoundBuffer *buffer, float radius) {
    buffer->emitter3D.curveDistanceScaler = radius;
    return 0;
}

int CalcSoundBuffer3D(SoundBuffer *buffer) {
    if (buffer->Valid == 0) {
        return -1;
    }
    // Voices in platform mode go to the mixing-engine computation while that output is open.
    if (buffer->PlatformMode != 0 && IsXAudio2OutputOpen() != 0) {
        return CalcXAudio2SoundBuffer3D(buffer);
    }
    const SoundListener3D &listener = SoundSystem.listener;
    float d[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = buffer->position3D[i] - listener.position[i];
    }
    // The distance is kept at or above 1e-13 so dividing by it below stays finite when the voice
    // sits on the listener.
    const float dist = std::fmax(1e-13f, std::sqrt(Dot(d, d)));
    // Linear falloff inside radius3D, 0 outside it or when the radius is not positive. Example:
    // radius 14, distance 7 gives 0.5.
    const float distanceGain =
        dist <= buffer->radius3D && buffer->radius3D > 0.0f ? 1.0f - dist / buffer->radius3D : 0.0f;
    const float u[3] = {d[0] / dist, d[1] / dist, d[2] / dist};
    // Clamped to -1..1 so acos gets a valid argument despite rounding.
    const float cosine = std::fmax(-1.0f, std::fmin(1.0f, Dot(u, listener.front)));
    const float angle = 2.0f * std::acos(cosine);
    float coneGain;
    // Cone gain: the inner volume below the inner angle, the outer volume above the outer angle,
    // linear interpolation between them.
    if (angle < listener.innerAngle) {
        coneGain = listener.innerVolume;
    } else if (angle > listener.outerAngle) {
        coneGain = listener.outerVolume;
    } else {
        coneGain = listener.innerVolume + (angle - listener.innerAngle) / (listener.outerAngle - listener.innerAngle) *
                                              (listener.outerVolume - listener.innerVolume);
    }
    buffer->Gain3D = coneGain * distanceGain;
    const float side = Dot(u, listener.right);
    // The sideways component, clamped to ±0.8, becomes Pan3D; CalcPlatformVolumePan uses only
    // negative values of it.
    buffer->Pan3D = side < -0.8f ? -0.8f : side > 0.8f ? 0.8f : side;
    return UpdateSoundBufferGain(buffer);
}
