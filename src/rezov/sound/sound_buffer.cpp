/*
 * Implements sound voices that either mix in software from a reference-counted block of PCM or
 * pass each operation to platform callbacks, chosen per buffer at creation from the own-mixer
 * mode. CreateSoundBuffer sets up one or the other, and later calls branch on PlatformMode:
 * platform buffers call the matching PlatformSoundBuffers entry, and software buffers update their
 * own fields and the mix list, taking SoundMixLock where the list or positions change. Lock,
 * GetFrequency and GetPosition callbacks may return 2 to fall back to the software path.
 * Duplicates share one SoundWaveData block through its reference count. Volume and pan arrive in
 * hundredths of a decibel and become linear factors; 3D changes are stored and marked dirty for a
 * later recalculation.
 */
#include "rezov/sound/sound_buffer.h"

#include <cmath>
#include <cstring>

#include "rezov/base/memory.h"
#include "rezov/sound/dormant_outputs.h"
#include "rezov/sound/own_mixer.h"
#include "rezov/sound/platform_sound_buffer.h"
#include "rezov/sound/sound_output.h"
#include "rezov/sound/sound_system.h"

// Every entry starts null and each call site checks its entry, so an unset callback makes the
// operation fail with -1.
PlatformSoundBufferCalls PlatformSoundBuffers{};

namespace {

// Read only when a buffer is created; the buffer then keeps that choice in PlatformMode.
bool OwnMode() {
    return OwnMixer.ownMixerMode != 0;
}

// Holds SoundMixLock for one scope and releases it on every return path; copying is deleted so the
// lock is released once.
class MixLock {
public:
    MixLock() { LockCriticalSection(&SoundSystem.SoundMixLock, __FILE__, __LINE__); }
    ~MixLock() { UnlockCriticalSection(&SoundSystem.SoundMixLock); }
    MixLock(const MixLock &) = delete;
    MixLock &operator=(const MixLock &) = delete;
};

uint8_t *Align16(uint8_t *pointer) {
    // Rounds up to the next multiple of 16: an address ending in 0x3 moves 13 bytes forward, an
    // aligned one stays.
    return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(pointer) + 15) & ~uintptr_t{15});
}

// Undoes a partial create; Valid is still 0 at this point, so the same record can be created
// again.
int FailCreate(SoundBuffer *buffer) {
    if (buffer->PlatformMode != 0 && buffer->platformVoice != nullptr && PlatformSoundBuffers.release != nullptr) {
        PlatformSoundBuffers.release(buffer);
    }
    buffer->platformVoice = nullptr;
    if (buffer->WaveData != nullptr) {
        ReleaseSoundWaveData(buffer->WaveData);
        buffer->WaveData = nullptr;
    }
    return -1;
}

int BlockAlign(const SoundBuffer *buffer) {
    // A zero blockAlign is read as 1 so byte-to-frame divisions never divide by zero.
    return buffer->Format.blockAlign != 0 ? buffer->Format.blockAlign : 1;
}

} // namespace

SoundWaveData *CreateSoundWaveData(int64_t size, int conversion) {
    if (size < 0) {
        return nullptr;
    }
    const size_t head = sizeof(SoundWaveData);
    // One allocation holds the header and the samples; the 32 spare bytes cover the up to 15 bytes
    // of padding Align16 adds. With conversion the block also fits a second 16-aligned area of at
    // least twice the data size after the data.
    const size_t bytes = conversion != 0 ? head + static_cast<size_t>(size) * 3 + 64 : head + size + 32;
    auto *block = static_cast<uint8_t *>(MemAlloc(bytes, __FILE__, __LINE__));
    if (block == nullptr) {
        return nullptr;
    }
    auto *wave = reinterpret_cast<SoundWaveData *>(block);
    wave->data = Align16(block + head);
    wave->conversionArea = conversion != 0 ? Align16(wave->data + size) : nullptr;
    wave->size = size;
    // Starts at one for the creator; the whole block, header included, is freed by the release
    // that brings it to zero.
    wave->referenceCount = 1;
    return wave;
}

SoundWaveData *AddRefSoundWaveData(SoundWaveData *block) {
    block->referenceCount += 1;
    return block;
}

int ReleaseSoundWaveData(SoundWaveData *block) {
    // A count at or below zero is refused instead of being decremented.
    if (block->referenceCount <= 0) {
        return -1;
    }
    block->referenceCount -= 1;
    if (block->referenceCount == 0) {
        MemFree(block);
    }
    return 0;
}

int CreateSoundBuffer(SoundBuffer *buffer, int64_t size, const WAVEFORMATEX *format, SoundBuffer *source, int option1,
                      int option2, int is3D) {
    // A live buffer must be released first; the record is reinitialised in place.
    if (buffer->Valid != 0) {
        return -1;
    }
    buffer->WaveData = nullptr;
    buffer->option1 = option1;
    buffer->option2 = option2;
    buffer->tailState = 0;
    buffer->tailTime = 0;
    buffer->Is3D = is3D;
    buffer->platformVoice = nullptr;
    buffer->PlatformMode = OwnMode() ? 0 : 1;
    if (buffer->PlatformMode == 0) {
        // Software buffers share the source's block by reference, or get a fresh block of size
        // bytes when there is no source; a source with no block fails.
        buffer->WaveData = source != nullptr && source->WaveData != nullptr ? AddRefSoundWaveData(source->WaveData)
                           : source == nullptr                              ? CreateSoundWaveData(size, 0)
                                                                            : nullptr;
        if (buffer->WaveData == nullptr) {
            return -1;
        }
    } else if (PlatformSoundBuffers.create == nullptr ||
               PlatformSoundBuffers.create(buffer, size, format, source, is3D) < 0) {
        return FailCreate(buffer);
    }
    buffer->Playing = 0;
    buffer->Position = buffer->MixPosition = 0;
    buffer->FracPosition = 0.0;
    buffer->Resampling = 0;
    buffer->Loop = 0;
    buffer->PanFactor = 0.0f;
    buffer->VolumeFactor = 1.0f;
    buffer->StartAnchorValid = 0;
    buffer->StartAnchor = 0;
    buffer->FrequencySet = 0;
    buffer->InMixList = 0;
    buffer->StartDelay = 0;
    // A duplicate inherits pan, volumes, rate override, length and format from its source, while
    // play state and positions are always reset above.
    if (source != nullptr) {
        buffer->PanSetting = source->PanSetting;
        std::memcpy(buffer->ChannelVolume, source->ChannelVolume, sizeof buffer->ChannelVolume);
        buffer->UserFrequency = source->UserFrequency;
        buffer->FrameCount = source->FrameCount;
        buffer->Format = source->Format;
    } else {
        buffer->PanSetting = 0;
        std::memset(buffer->ChannelVolume, 0, sizeof buffer->ChannelVolume);
        buffer->UserFrequency = -1;
        // Without a source, format must be non-null: 4096 bytes at a blockAlign of 4 make 1024
        // frames, and UserFrequency -1 means play at the format's own rate.
        buffer->Format = *format;
        buffer->FrameCount = format->blockAlign != 0 ? size / format->blockAlign : 0;
    }
    if (is3D != 0) {
        buffer->Dirty3D = 1;
        // Only platform buffers need a 3D setup call; every 3D buffer starts dirty so its first
        // apply computes it.
        if (buffer->PlatformMode != 0 && InitSoundBuffer3D(buffer, source) < 0) {
            return FailCreate(buffer);
        }
        if (source != nullptr) {
            std::memcpy(buffer->position3D, source->position3D, sizeof buffer->position3D);
            std::memcpy(buffer->front3D, source->front3D, sizeof buffer->front3D);
            std::memcpy(buffer->top3D, source->top3D, sizeof buffer->top3D);
            std::memcpy(buffer->velocity3D, source->velocity3D, sizeof buffer->velocity3D);
            buffer->emitter3D = source->emitter3D;
            buffer->radius3D = source->radius3D;
            buffer->extra3D = source->extra3D;
        } else {
            // Without a source, the buffer sits at the origin, at rest, facing +z with +y up.
            const float front[3] = {0, 0, 1}, top[3] = {0, 1, 0};
            std::memset(buffer->position3D, 0, sizeof buffer->position3D);
            std::memcpy(buffer->front3D, front, sizeof front);
            std::memcpy(buffer->top3D, top, sizeof top);
            std::memset(buffer->velocity3D, 0, sizeof buffer->velocity3D);
        }
    }
    // Set last, so any failure above leaves the buffer invalid.
    buffer->Valid = 1;
    return 0;
}

int DuplicateSoundBuffer(SoundBuffer *buffer, SoundBuffer *source, int is3D) {
    // No size or format is passed because the source path copies both; the options come from the
    // source too.
    return CreateSoundBuffer(buffer, 0, nullptr, source, source->option1, source->option2, is3D);
}

int ReleaseSoundBuffer(SoundBuffer *buffer) {
    if (buffer->Valid == 0) {
        return -1;
    }
    // Stopped first so a software buffer leaves the mix list, under the lock, before its data
    // reference is dropped.
    if (buffer->Playing != 0 || buffer->InMixList != 0) {
        StopSoundBuffer(buffer, 0);
    }
    if (buffer->PlatformMode != 0 && PlatformSoundBuffers.release != nullptr) {
        PlatformSoundBuffers.release(buffer);
    }
    buffer->platformVoice = nullptr;
    buffer->PlatformMode = 0;
    if (buffer->WaveData != nullptr) {
        // Other duplicates keep the shared block alive; only the last release frees it.
        ReleaseSoundWaveData(buffer->WaveData);
        buffer->WaveData = nullptr;
    }
    buffer->Valid = 0;
    return 0;
}

int IsSoundBufferReady(SoundBuffer *buffer) {
    if (buffer->Valid == 0) {
        return 0;
    }
    // A software buffer is ready as soon as it is valid; a platform buffer also needs its voice.
    return buffer->PlatformMode == 0 || buffer->platformVoice != nullptr ? 1 : 0;
}

int PlaySoundBuffer(SoundBuffer *buffer, int loop) {
    if (buffer->Valid == 0) {
        return -1;
    }
    buffer->Loop = loop;
    if (buffer->PlatformMode != 0) {
        return PlatformSoundBuffers.play != nullptr && PlatformSoundBuffers.play(buffer, loop) >= 0 ? 0 : -1;
    }
    MixLock lock;
    // Only a buffer not already in the mix list gets a new anchor, so a second Play while listed
    // keeps the old one.
    if (buffer->InMixList == 0) {
        buffer->InMixList = 1;
        AddPtrListNode(&SoundSystem.SoundMixList[0], &buffer->MixNode, buffer);
        const uint32_t outputRate = OwnMixer.output.samplesPerSec != 0 ? OwnMixer.output.samplesPerSec : 1;
        // The anchor is the mixer time, in this buffer's frames, at which frame 0 would have
        // played: at 22050 Hz with 48000 Hz output and 96000 mixed frames, now is 44100, and a
        // MixPosition of 1000 gives 43100. A zero output rate is read as 1.
        const double now = static_cast<double>(buffer->Format.samplesPerSec) *
                           static_cast<double>(OwnMixer.mixedFrames) / static_cast<double>(outputRate);
        buffer->StartAnchor = static_cast<int64_t>(now) - buffer->MixPosition;
        buffer->StartAnchorValid = 1;
    }
    buffer->StartDelay = 0;
    buffer->Playing = 1;
    return 0;
}

int StopSoundBuffer(SoundBuffer *buffer, int effects) {
    if (buffer->Valid == 0) {
        return -1;
    }
    if (buffer->PlatformMode != 0) {
        return PlatformSoundBuffers.stop != nullptr && PlatformSoundBuffers.stop(buffer, effects) >= 0 ? 0 : -1;
    }
    MixLock lock;
    if (buffer->InMixList != 0) {
        // MixPosition is kept, so the next Play resumes there and takes a fresh anchor from it.
        RemovePtrListNode(&buffer->MixNode);
        buffer->InMixList = 0;
    }
    buffer->Playing = 0;
    return 0;
}

int GetSoundBufferStatus(SoundBuffer *buffer) {
    if (buffer->Valid == 0) {
        return -1;
    }
    if (buffer->PlatformMode != 0) {
        // With no status callback a platform buffer reports -1, the same as an invalid one.
        return PlatformSoundBuffers.status != nullptr ? PlatformSoundBuffers.status(buffer) : -1;
    }
    return buffer->Playing != 0 ? 1 : 0;
}

int LockSoundBuffer(SoundBuffer *buffer, int64_t offset, int64_t length, void **part1, int64_t *size1, void **part2,
                    int64_t *size2) {
    if (buffer->Valid == 0) {
        return -1;
    }
    // A range that starts outside the data or is longer than it is refused
    // on every output.
    const int64_t align = BlockAlign(buffer);
    const int64_t dataBytes = buffer->FrameCount * align;
    // offset and length are bytes; length is checked against the whole data, not what remains
    // after offset, because a software lock may wrap.
    if (offset < 0 || length < 0 || offset >= dataBytes || length > dataBytes) {
        return -1;
    }
    if (buffer->PlatformMode != 0) {
        const int result = PlatformSoundBuffers.lock != nullptr
                               ? PlatformSoundBuffers.lock(buffer, offset, length, part1, size1, part2, size2)
                               : -1;
        // A platform result of 2 falls through to the in-memory block below; -1 fails and any
        // other result succeeds with the platform's pointers.
        if (result != 2) {
            return result == -1 ? -1 : 0;
        }
    }
    if (buffer->WaveData == nullptr) {
        return -1;
    }
    const int64_t first = offset / align;
    const int64_t frames = length / align;
    uint8_t *data = buffer->WaveData->data;
    // A range past the end wraps to the start: with 1000 frames of 4 bytes, offset 3600 and length
    // 800 give 400 bytes at 3600 and 400 bytes at 0.
    if (first + frames > buffer->FrameCount) {
        *part1 = data + offset;
        *size1 = (buffer->FrameCount - first) * align;
        *part2 = data;
        *size2 = (frames - (buffer->FrameCount - first)) * align;
    } else {
        *part1 = data + offset;
        *size1 = length;
        *part2 = nullptr;
        *size2 = 0;
    }
    return 0;
}

int UnlockSoundBuffer(SoundBuffer *buffer, void *part1, int64_t size1, void *part2, int64_t size2) {
    if (buffer->Valid == 0) {
        return -1;
    }
    if (buffer->PlatformMode != 0) {
        return PlatformSoundBuffers.unlock != nullptr &&
                       PlatformSoundBuffers.unlock(buffer, part1, size1, part2, size2) >= 0
                   ? 0
                   : -1;
    }
    // Software locks point straight into the wave data, so nothing is copied back.
    return 0;
}

int SetSoundBufferFrequency(SoundBuffer *buffer, int frequency) {
    if (buffer->Valid == 0) {
        return -1;
    }
    // 0 clears the override to -1, meaning the format's own rate.
    buffer->UserFrequency = frequency == 0 ? -1 : frequency;
    if (buffer->UserFrequency > 0 && static_cast<uint32_t>(buffer->UserFrequency) != buffer->Format.samplesPerSec) {
        buffer->Resampling = 1;
        // A different rate starts the fractional position at the current mix frame. Returning to
        // the native rate leaves resampling on while the fractional position is still mid-frame,
        // more than 0.0001 away from MixPosition.
        buffer->FracPosition = static_cast<double>(buffer->MixPosition);
    } else if (std::fabs(buffer->FracPosition - static_cast<double>(buffer->MixPosition)) < 0.0001) {
        buffer->Resampling = 0;
    }
    // Never cleared here; once set it keeps GetSoundBufferPosition from using the clock estimate
    // for this buffer.
    buffer->FrequencySet = 1;
    if (buffer->PlatformMode == 0) {
        return 0;
    }
    // The platform receives the caller's value, 0 included.
    return PlatformSoundBuffers.setFrequency != nullptr && PlatformSoundBuffers.setFrequency(buffer, frequency) >= 0
               ? 0
               : -1;
}

int GetSoundBufferFrequency(SoundBuffer *buffer, int *frequency) {
    if (buffer->Valid == 0) {
        return -1;
    }
    if (buffer->PlatformMode != 0) {
        const int result =
            PlatformSoundBuffers.getFrequency != nullptr ? PlatformSoundBuffers.getFrequency(buffer, frequency) : -1;
        // A result of 2 falls back to the stored override or the format's rate.
        if (result != 2) {
            return result < 0 ? -1 : 0;
        }
    }
    *frequency = buffer->UserFrequency > 0 ? buffer->UserFrequency : static_cast<int>(buffer->Format.samplesPerSec);
    return 0;
}

int SetSoundBufferPan(SoundBuffer *buffer, int pan) {
    if (buffer->Valid == 0) {
        return -1;
    }
    // Held to -10000..10000 before the gain is recomputed from it.
    buffer->PanSetting = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    return UpdateSoundBufferGain(buffer);
}

int GetSoundBufferPan(SoundBuffer *buffer, int *pan) {
    if (buffer->Valid == 0) {
        return -1;
    }
    if (pan != nullptr) {
        *pan = buffer->PanSetting;
    }
    return 0;
}

int SetSoundBufferVolumeAll(SoundBuffer *buffer, int level) {
    if (buffer->Valid == 0) {
        return -1;
    }
    for (int &volume : buffer->ChannelVolume) {
        volume = level;
    }
    return UpdateSoundBufferGain(buffer);
}

int SetSoundBufferChannelVolume(SoundBuffer *buffer, int channel, int level) {
    // The unsigned cast rejects negative channels along with those above 7.
    if (buffer->Valid == 0 || static_cast<unsigned>(channel) > 7) {
        return -1;
    }
    buffer->ChannelVolume[channel] = level;
    return UpdateSoundBufferGain(buffer);
}

int GetSoundBufferChannelVolume(SoundBuffer *buffer, int channel, int *level) {
    if (buffer->Valid == 0 || static_cast<unsigned>(channel) > 7) {
        return -1;
    }
    if (level != nullptr) {
        *level = buffer->ChannelVolume[channel];
    }
    return 0;
}

int UpdateSoundBufferGain(SoundBuffer *buffer) {
    if (buffer->Valid == 0) {
        return -1;
    }
    if (buffer->PlatformMode != 0) {
        return PlatformSoundBuffers.applyVolume != nullptr && PlatformSoundBuffers.applyVolume(buffer) >= 0 ? 0 : -1;
    }
    // Only channel 0 sets the software gain. Levels are hundredths of a decibel: -600 gives
    // 10^(-0.3), about 0.501, and -10000 or lower is silence.
    const int v = buffer->ChannelVolume[0];
    const int p = buffer->PanSetting;
    int pan = p;
    if (buffer->Is3D == 0) {
        buffer->VolumeFactor = v > -10000 ? std::pow(10.0f, static_cast<float>(v) / 100.0f / 20.0f) : 0.0f;
    } else {
        float g = std::pow(10.0f, static_cast<float>(v) / 100.0f / 20.0f);
        // A negative Pan3D scales the gain down by Pan3D + 1 before Gain3D is applied.
        if (buffer->Pan3D < 0) {
            g *= buffer->Pan3D + 1.0f;
        }
        g *= buffer->Gain3D;
        // The combined gain goes back to hundredths of a decibel, held in -10000..0 and shifted to
        // 0..10000 so the pan can split it.
        int l = g > 0 ? static_cast<int>(std::log10(g) * 20.0f * 100.0f) : -10000;
        l = l < -10000 ? -10000 : l > 0 ? 0 : l;
        l += 10000;
        // a and b are the two sides' levels, the pan cutting one side in proportion; the pan is
        // then rebuilt from their ratio and the louder side sets the volume. With l = 10000 and p
        // = -5000, a = 5000 and b = 10000, so the pan stays -5000 and the volume factor is 1.
        const int a = l * (p < 0 ? p + 10000 : 10000) / 10000;
        const int b = l * (p < 0 ? 10000 : 10000 - p) / 10000;
        int m;
        if (b > a) {
            pan = -10000 + static_cast<int>(10000.0 / b * a);
            m = b;
        } else if (b < a) {
            pan = 10000 - static_cast<int>(10000.0 / a * b);
            m = a;
        } else {
            pan = 0;
            m = a;
        }
        buffer->VolumeFactor =
            m - 10000 > -10000 ? std::pow(10.0f, static_cast<float>(m - 10000) / 100.0f / 20.0f) : 0.0f;
    }
    if (pan <= -10000) {
        buffer->PanFactor = -1.0f;
    } else if (pan >= 10000) {
        buffer->PanFactor = 1.0f;
    } else if (pan == 0) {
        buffer->PanFactor = 0.0f;
    } else {
        // The far side is attenuated by |pan| hundredths of a decibel: a pan of 600 gives about
        // 0.499, signed like the pan.
        const float far = 1.0f - std::pow(10.0f, -static_cast<float>(pan < 0 ? -pan : pan) / 100.0f / 20.0f);
        buffer->PanFactor = pan < 0 ? -far : far;
    }
    return 0;
}

int GetSoundBufferPosition(SoundBuffer *buffer, int64_t *play, int64_t *write) {
    if (buffer->Valid == 0) {
        return -1;
    }
    const int64_t align = BlockAlign(buffer);
    if (buffer->PlatformMode != 0) {
        const int result =
            PlatformSoundBuffers.getPosition != nullptr ? PlatformSoundBuffers.getPosition(buffer, play, write) : -1;
        // A result of 2 reports the stored Position for both cursors.
        if (result != 2) {
            return result < 0 ? -1 : 0;
        }
        if (play != nullptr) {
            *play = buffer->Position * align;
        }
        if (write != nullptr) {
            *write = buffer->Position * align;
        }
        return 0;
    }
    if (play != nullptr) {
        uint64_t clockPosition = 0, clockFrequency = 0;
        const bool ownRate =
            buffer->UserFrequency <= 0 || static_cast<uint32_t>(buffer->UserFrequency) == buffer->Format.samplesPerSec;
        // The clock estimate is used only while the buffer plays at its own rate with a valid
        // anchor and no frequency ever set; otherwise the play cursor is Position.
        if (buffer->Playing != 0 && buffer->StartAnchorValid != 0 && buffer->FrequencySet == 0 && ownRate &&
            GetWasapiClock(&clockPosition, &clockFrequency) == 0 && clockFrequency != 0) {
            // At 44100 Hz, a clock of 2000000 ticks at 10000000 per second gives now = 8820; with
            // anchor 0 and 4410 frames, a looping buffer reports frame 0 and a non-looping one its
            // end.
            const auto now =
                static_cast<int64_t>(static_cast<double>(buffer->Format.samplesPerSec) *
                                     static_cast<double>(clockPosition) / static_cast<double>(clockFrequency));
            if (static_cast<uint64_t>(buffer->StartAnchor) > static_cast<uint64_t>(now)) {
                *play = 0;
            } else {
                const int64_t elapsed = now - buffer->StartAnchor;
                if (elapsed < buffer->FrameCount) {
                    *play = elapsed * align;
                } else if (buffer->Loop != 0 && buffer->FrameCount > 0) {
                    *play = (elapsed % buffer->FrameCount) * align;
                } else {
                    *play = buffer->FrameCount * align;
                }
            }
        } else {
            *play = buffer->Position * align;
        }
    }
    if (write != nullptr) {
        *write = buffer->Position * align;
    }
    return 0;
}

int SetSoundBufferPosition(SoundBuffer *buffer, int64_t position) {
    // position is in bytes and must lie within the last frame or earlier.
    if (buffer->Valid == 0 || position < 0 || position / BlockAlign(buffer) >= buffer->FrameCount) {
        return -1;
    }
    if (buffer->PlatformMode != 0) {
        return PlatformSoundBuffers.setPosition != nullptr && PlatformSoundBuffers.setPosition(buffer, position) >= 0
                   ? 0
                   : -1;
    }
    MixLock lock;
    // A byte offset inside a frame is truncated: 1026 at blockAlign 4 is frame 256.
    buffer->Position = buffer->MixPosition = position / BlockAlign(buffer);
    buffer->FracPosition = static_cast<double>(buffer->Position);
    if (buffer->UserFrequency < 0 || static_cast<uint32_t>(buffer->UserFrequency) == buffer->Format.samplesPerSec) {
        buffer->Resampling = 0;
    }
    // Clearing the anchor turns off the clock estimate; Play only sets a new one for a buffer
    // outside the mix list, so a listed buffer reports Position until it is stopped and played
    // again.
    buffer->StartAnchorValid = 0;
    return 0;
}

namespace {

int Update3DVector(SoundBuffer *buffer, float *stored, const float *value, int count,
                   int (*platformStore)(SoundBuffer *, const float *)) {
    if (buffer->Valid == 0 || buffer->Is3D == 0) {
        return -1;
    }
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        // Changes under 0.001 in every component count as none and skip both the platform call and
        // the dirty mark.
        changed = changed || std::fabs(stored[i] - value[i]) >= 0.001f;
    }
    if (!changed) {
        return 0;
    }
    std::memcpy(stored, value, sizeof(float) * count);
    if (platformStore(buffer, value) < 0) {
        return -1;
    }
    buffer->Dirty3D = 1;
    // A nonzero status, playing or an error, applies the change now; otherwise it waits in
    // Dirty3D.
    if (GetSoundBufferStatus(buffer) != 0) {
        ApplySoundBuffer3D(buffer);
    }
    return 0;
}

} // namespace

int UpdateSoundBuffer3DPosition(SoundBuffer *buffer, const float vector[3]) {
    return Update3DVector(buffer, buffer->position3D, vector, 3, SetSoundBuffer3DPosition);
}

int UpdateSoundBuffer3DVelocity(SoundBuffer *buffer, const float vector[3]) {
    return Update3DVector(buffer, buffer->velocity3D, vector, 3, SetSoundBuffer3DVelocity);
}

int UpdateSoundBuffer3DRadius(SoundBuffer *buffer, float radius) {
    // The lambda adapts the scalar radius setter to the vector callback shape.
    return Update3DVector(buffer, &buffer->radius3D, &radius, 1, [](SoundBuffer *target, const float *value) {
        return SetSoundBuffer3DRadius(target, *value);
    });
}

int ApplySoundBuffer3D(SoundBuffer *buffer) {
    if (buffer->Valid == 0 || buffer->Is3D == 0) {
        return -1;
    }
    // The flag is cleared only after CalcSoundBuffer3D succeeds, so a failed calculation is tried
    // again on the next call.
    if (buffer->Dirty3D == 0) {
        return 0;
    }
    if (CalcSoundBuffer3D(buffer) < 0) {
        return -1;
    }
    buffer->Dirty3D = 0;
    return 0;
}

int CheckSoundBuffer3DTail(SoundBuffer *buffer) {
    // Only platform buffers with an XAudio2 output open are checked; every other case returns -1.
    if (buffer->Valid == 0 || buffer->PlatformMode == 0 || IsXAudio2OutputOpen() == 0) {
        return -1;
    }
    return CheckXAudio2SoundBufferTail(buffer);
}
