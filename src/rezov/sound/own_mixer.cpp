/*
 * Mixes every buffer on the sound mix list into a stereo accumulator of float or int32 pairs,
 * limits it and writes it to the device's channel pointers. MixOwnSoundBuffers holds SoundMixLock
 * throughout, grows the work area when the device asks for more frames than SetupOwnMixer gave,
 * and walks the list from its tail toward its head. Each buffer is mixed frame by frame, or with
 * linear interpolation once its rate differs from the output's. The mix uses either the plain
 * loops or the specialised loops picked from a table by format. Buffers that play out are ended
 * and unlinked during the walk. The limiter's gain state stays in OwnMixer between calls.
 */
#include "rezov/sound/own_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rezov/base/log.h"
#include "rezov/base/memory.h"
#include "rezov/sound/sound_buffer.h"
#include "rezov/sound/sound_system.h"

OwnMixerState OwnMixer{};
// Non-zero selects MixDirect and MixResampled instead of the table of specialised loops.
int OwnMixerPlainLoops = 0;

namespace {

// Float mode scales 16-bit values by this so full scale sits near plus or minus 1.0, the range
// Limit keeps: 32767 x 2^-15 is about 0.99997.
constexpr float kFloatScale = 0.000030517578125f; // 2^-15

// One sample of the buffer's data as a signed 16-bit value.
inline int ReadSample(const uint8_t *sample, int bits) {
    switch (bits) {
    case 16:
        return static_cast<int16_t>(static_cast<uint16_t>(sample[0] | (sample[1] << 8)));
    case 24:
        return static_cast<int16_t>(static_cast<uint16_t>(sample[1] | (sample[2] << 8)));
    default:
        return SoundSystem.SoundByteToShortTable[sample[0]];
    }
}

// A sample times a gain as an accumulator value. Volumes have no ceiling, so
// the product is held to +-2^24 (far past full scale: the limiter brings it
// back) and can neither overflow nor leave the int32 range.
template <typename T> inline int32_t GainProduct(T value) {
    // Example: 30000 x gain 1000 = 3e7 is held to 16777216.
    constexpr T limit = static_cast<T>(1 << 24);
    return static_cast<int32_t>(value > limit ? limit : value < -limit ? -limit : value);
}

struct Frame {
    int left, right;
};

// Mono gives the same value to both sides. With more channels only the first two are read, at a
// stride of channels x sample bytes.
inline Frame ReadFrame(const SoundBuffer *buffer, int64_t index) {
    const int channels = buffer->Format.channels;
    const int bits = buffer->Format.bitsPerSample;
    const int bytes = bits == 16 ? 2 : bits == 24 ? 3 : 1;
    const uint8_t *at = buffer->WaveData->data + index * channels * bytes;
    const int left = ReadSample(at, bits);
    return Frame{left, channels >= 2 ? ReadSample(at + bytes, bits) : left};
}

// Parks every position at FrameCount, clears the play flags and unlinks the buffer. The mix walk
// has already taken the next node, so it continues.
void EndBuffer(SoundBuffer *buffer) {
    buffer->MixPosition = buffer->Position = buffer->FrameCount;
    buffer->FracPosition = static_cast<double>(buffer->FrameCount);
    buffer->Playing = 0;
    buffer->InMixList = 0;
    RemovePtrListNode(&buffer->MixNode);
}

struct Gains {
    float left, right;
    // False only when samples can be added unscaled: volume 1, pan 0 and integer mode.
    bool needed;
};

// Adds value x gain to one accumulator.
inline void Accumulate(void *work, int64_t slot, double value, float gain, bool floatMode, bool needed, bool mono) {
    if (floatMode) {
        static_cast<float *>(work)[slot] += static_cast<float>(value) * gain;
    } else if (needed) {
        const double product = mono ? static_cast<double>(static_cast<float>(value) * gain) : value * gain;
        static_cast<int32_t *>(work)[slot] += GainProduct(product);
    } else {
        static_cast<int32_t *>(work)[slot] += static_cast<int32_t>(value);
    }
}

// Adds one source frame per output frame from MixPosition. At the last frame it wraps to 0 when
// looping or ends the buffer. Slots before first are skipped for the start delay.
void MixDirect(SoundBuffer *buffer, void *work, uint32_t first, uint32_t frames, const Gains &gains, bool floatMode) {
    int64_t position = buffer->MixPosition;
    for (uint32_t i = first; i < frames; ++i) {
        const Frame frame = ReadFrame(buffer, position);
        if (floatMode) {
            static_cast<float *>(work)[i * 2] += static_cast<float>(frame.left) * gains.left;
            static_cast<float *>(work)[i * 2 + 1] += static_cast<float>(frame.right) * gains.right;
        } else if (gains.needed) {
            static_cast<int32_t *>(work)[i * 2] += GainProduct(static_cast<float>(frame.left) * gains.left);
            static_cast<int32_t *>(work)[i * 2 + 1] += GainProduct(static_cast<float>(frame.right) * gains.right);
        } else {
            static_cast<int32_t *>(work)[i * 2] += frame.left;
            static_cast<int32_t *>(work)[i * 2 + 1] += frame.right;
        }
        position += 1;
        if (position >= buffer->FrameCount) {
            if (buffer->Loop == 1) {
                position = 0;
            } else {
                // EndBuffer has already set the positions, so the local position is not stored
                // back.
                EndBuffer(buffer);
                return;
            }
        }
    }
    buffer->MixPosition = buffer->Position = position;
}

// Interpolation partner for the last frame: frame 0 when looping, silence otherwise.
Frame NextFrame(const SoundBuffer *buffer, int64_t current) {
    if (current + 1 < buffer->FrameCount) {
        return ReadFrame(buffer, current + 1);
    }
    return buffer->Loop == 1 ? ReadFrame(buffer, 0) : Frame{0, 0};
}

// Advances by step source frames per output frame, where step is dataRate / outputRate, or
// UserFrequency / outputRate when a user frequency is set (the two ratios multiply out to that).
// Each output is c + (n - c) x f. Example: 22050 Hz data at 44100 Hz gives step 0.5, so each
// source frame feeds two outputs, at f 0 and 0.5.
void MixResampled(SoundBuffer *buffer, void *work, uint32_t first, uint32_t frames, const Gains &gains,
                  bool floatMode) {
    const double dataRate = buffer->Format.samplesPerSec;
    // A zero output rate is taken as 1 so the division stays defined.
    const double outputRate = OwnMixer.output.samplesPerSec != 0 ? OwnMixer.output.samplesPerSec : 1;
    double step = dataRate / outputRate;
    if (buffer->UserFrequency > 0) {
        step = (dataRate / outputRate) * (buffer->UserFrequency / dataRate);
    }
    const bool mono = buffer->Format.channels == 1;
    int64_t position = buffer->MixPosition;
    // The fraction is rebuilt from FracPosition, which holds position plus fraction as stored at
    // the end of the last call.
    double f = buffer->FracPosition - static_cast<double>(position);
    if (f < 0) {
        f = 0;
    } else if (f >= 1) {
        // A fraction just below 1 rounds up when stored with the position.
        f -= 1;
        position += 1;
        if (position >= buffer->FrameCount) {
            if (buffer->Loop != 1) {
                EndBuffer(buffer);
                return;
            }
            position = 0;
        }
    }
    Frame c = ReadFrame(buffer, position);
    Frame n = NextFrame(buffer, position);
    for (uint32_t i = first; i < frames; ++i) {
        const double left = (n.left - c.left) * f + c.left;
        const double right = (n.right - c.right) * f + c.right;
        Accumulate(work, i * 2, left, gains.left, floatMode, gains.needed, mono);
        Accumulate(work, i * 2 + 1, right, gains.right, floatMode, gains.needed, mono);
        f += step;
        // A step above 1 can pass several source frames in one output frame; c and n move on
        // together for each one.
        while (f >= 1) {
            f -= 1;
            position += 1;
            if (position >= buffer->FrameCount) {
                if (buffer->Loop == 1) {
                    position = 0;
                } else {
                    EndBuffer(buffer);
                    return;
                }
            }
            c = n;
            n = NextFrame(buffer, position);
        }
    }
    buffer->MixPosition = buffer->Position = position;
    // Stored as one double; the next call splits it again.
    buffer->FracPosition = static_cast<double>(position) + f;
}

// The specialised loops: one per path, data layout (mono, stereo, more
// channels), sample width (16, 24, 8) and accumulation, so that no test of
// the format is left per sample. They give exactly what the plain loops give.
enum Accumulation { kAccumulateFloat, kAccumulateIntGain, kAccumulateIntRaw };

template <int Bits> constexpr int SampleBytes() {
    return Bits == 16 ? 2 : Bits == 24 ? 3 : 1;
}

// Compile-time form of ReadSample, with the same byte choice per width.
template <int Bits> inline int SampleAt(const uint8_t *sample) {
    if constexpr (Bits == 16) {
        return static_cast<int16_t>(static_cast<uint16_t>(sample[0] | (sample[1] << 8)));
    } else if constexpr (Bits == 24) {
        return static_cast<int16_t>(static_cast<uint16_t>(sample[1] | (sample[2] << 8)));
    } else {
        return SoundSystem.SoundByteToShortTable[sample[0]];
    }
}

// Channels 0 stands for three or more (the stride is read from the format).
template <int Channels, int Bits> inline Frame FrameAt(const uint8_t *data, int64_t index, int64_t stride) {
    constexpr int bytes = SampleBytes<Bits>();
    const uint8_t *at = data + index * (Channels == 0 ? stride : Channels * bytes);
    const int left = SampleAt<Bits>(at);
    return Frame{left, Channels == 1 ? left : SampleAt<Bits>(at + bytes)};
}

// Mixes in runs that end at the output's end or the buffer's end, so the wrap test happens once
// per run. Example: with 100 frames left in a looping buffer and 256 to mix, a run of 100 wraps to
// 0, then a run of 156 follows.
template <int Channels, int Bits, int Accumulate>
void DirectLoop(SoundBuffer *buffer, void *work, uint32_t first, uint32_t frames, const Gains &gains) {
    const uint8_t *data = buffer->WaveData->data;
    const int64_t stride = static_cast<int64_t>(buffer->Format.channels) * SampleBytes<Bits>();
    const int64_t count = buffer->FrameCount;
    const float gainLeft = gains.left, gainRight = gains.right;
    int64_t position = buffer->MixPosition;
    uint32_t i = first;
    while (i < frames) {
        const int64_t run = std::min<int64_t>(frames - i, count - position);
        for (int64_t k = 0; k < run; ++k, ++i) {
            const Frame frame = FrameAt<Channels, Bits>(data, position + k, stride);
            if constexpr (Accumulate == kAccumulateFloat) {
                auto *w = static_cast<float *>(work);
                w[i * 2] += static_cast<float>(frame.left) * gainLeft;
                w[i * 2 + 1] += static_cast<float>(frame.right) * gainRight;
            } else if constexpr (Accumulate == kAccumulateIntGain) {
                auto *w = static_cast<int32_t *>(work);
                w[i * 2] += GainProduct(static_cast<float>(frame.left) * gainLeft);
                w[i * 2 + 1] += GainProduct(static_cast<float>(frame.right) * gainRight);
            } else {
                auto *w = static_cast<int32_t *>(work);
                w[i * 2] += frame.left;
                w[i * 2 + 1] += frame.right;
            }
        }
        position += run;
        if (position >= count) {
            if (buffer->Loop == 1) {
                position = 0;
            } else {
                EndBuffer(buffer);
                return;
            }
        }
    }
    buffer->MixPosition = buffer->Position = position;
}

template <int Channels, int Bits> inline Frame NextFrameAt(const SoundBuffer *buffer, int64_t current, int64_t stride) {
    if (current + 1 < buffer->FrameCount) {
        return FrameAt<Channels, Bits>(buffer->WaveData->data, current + 1, stride);
    }
    return buffer->Loop == 1 ? FrameAt<Channels, Bits>(buffer->WaveData->data, 0, stride) : Frame{0, 0};
}

// Matches Accumulate: for mono with gain, the product goes through float before clamping.
template <int Channels, int Accumulate>
inline void AddInterpolated(void *work, uint32_t slot, double value, float gain) {
    if constexpr (Accumulate == kAccumulateFloat) {
        static_cast<float *>(work)[slot] += static_cast<float>(value) * gain;
    } else if constexpr (Accumulate == kAccumulateIntGain) {
        const double product = Channels == 1 ? static_cast<double>(static_cast<float>(value) * gain) : value * gain;
        static_cast<int32_t *>(work)[slot] += GainProduct(product);
    } else {
        static_cast<int32_t *>(work)[slot] += static_cast<int32_t>(value);
    }
}

// The same stepping as MixResampled, with the frame reads and the accumulation fixed at compile
// time.
template <int Channels, int Bits, int Accumulate>
void ResampledLoop(SoundBuffer *buffer, void *work, uint32_t first, uint32_t frames, const Gains &gains) {
    const double dataRate = buffer->Format.samplesPerSec;
    const double outputRate = OwnMixer.output.samplesPerSec != 0 ? OwnMixer.output.samplesPerSec : 1;
    double step = dataRate / outputRate;
    if (buffer->UserFrequency > 0) {
        step = (dataRate / outputRate) * (buffer->UserFrequency / dataRate);
    }
    const int64_t stride = static_cast<int64_t>(buffer->Format.channels) * SampleBytes<Bits>();
    int64_t position = buffer->MixPosition;
    double f = buffer->FracPosition - static_cast<double>(position);
    if (f < 0) {
        f = 0;
    } else if (f >= 1) {
        // A fraction just below 1 rounds up when stored with the position.
        f -= 1;
        position += 1;
        if (position >= buffer->FrameCount) {
            if (buffer->Loop != 1) {
                EndBuffer(buffer);
                return;
            }
            position = 0;
        }
    }
    Frame c = FrameAt<Channels, Bits>(buffer->WaveData->data, position, stride);
    Frame n = NextFrameAt<Channels, Bits>(buffer, position, stride);
    for (uint32_t i = first; i < frames; ++i) {
        AddInterpolated<Channels, Accumulate>(work, i * 2, (n.left - c.left) * f + c.left, gains.left);
        AddInterpolated<Channels, Accumulate>(work, i * 2 + 1, (n.right - c.right) * f + c.right, gains.right);
        f += step;
        while (f >= 1) {
            f -= 1;
            position += 1;
            if (position >= buffer->FrameCount) {
                if (buffer->Loop == 1) {
                    position = 0;
                } else {
                    EndBuffer(buffer);
                    return;
                }
            }
            c = n;
            n = NextFrameAt<Channels, Bits>(buffer, position, stride);
        }
    }
    buffer->MixPosition = buffer->Position = position;
    buffer->FracPosition = static_cast<double>(position) + f;
}

using MixLoop = void (*)(SoundBuffer *, void *, uint32_t, uint32_t, const Gains &);

// One row holds a loop's three accumulation variants in enum order, so the row is indexed by
// Accumulation.
#define VESK_MIX_ROW(Loop, Channels, Bits)                                                                             \
    {                                                                                                                  \
        Loop<Channels, Bits, kAccumulateFloat>, Loop<Channels, Bits, kAccumulateIntGain>,                              \
            Loop<Channels, Bits, kAccumulateIntRaw>                                                                    \
    }
// Indexed [layout][width][accumulation]: layout mono, stereo or more; width 16, 24 or 8.
#define VESK_MIX_TABLE(Loop)                                                                                           \
    {                                                                                                                  \
        {VESK_MIX_ROW(Loop, 1, 16), VESK_MIX_ROW(Loop, 1, 24), VESK_MIX_ROW(Loop, 1, 8)},                              \
            {VESK_MIX_ROW(Loop, 2, 16), VESK_MIX_ROW(Loop, 2, 24), VESK_MIX_ROW(Loop, 2, 8)}, {                        \
            VESK_MIX_ROW(Loop, 0, 16), VESK_MIX_ROW(Loop, 0, 24), VESK_MIX_ROW(Loop, 0, 8)                             \
        }                                                                                                              \
    }

const MixLoop kDirectLoops[3][3][3] = VESK_MIX_TABLE(DirectLoop);
const MixLoop kResampledLoops[3][3][3] = VESK_MIX_TABLE(ResampledLoop);

#undef VESK_MIX_TABLE
#undef VESK_MIX_ROW

// Maps the format to table indexes in the table's order; any width other than 16 or 24 takes the
// 8-bit entries. Example: stereo 24-bit with gain in integer mode picks [1][1][1].
MixLoop ChooseLoop(const SoundBuffer *buffer, bool resampled, const Gains &gains, bool floatMode) {
    const int channels = buffer->Format.channels == 1 ? 0 : buffer->Format.channels == 2 ? 1 : 2;
    const int bits = buffer->Format.bitsPerSample == 16 ? 0 : buffer->Format.bitsPerSample == 24 ? 1 : 2;
    const int accumulate = floatMode ? kAccumulateFloat : gains.needed ? kAccumulateIntGain : kAccumulateIntRaw;
    return (resampled ? kResampledLoops : kDirectLoops)[channels][bits][accumulate];
}

// When a sample would leave the range under the current gain, the gain drops to the value that
// puts it exactly on the limit, then climbs linearly toward 1 over limiterReleaseLength frames,
// and this carries into the next call. Example: left 40000 with maximum 32767 gives start gain
// 0.819; with release 100, frame 50 uses 0.819 + 0.181 x 0.5, about 0.91.
template <typename T> void Limit(T *work, uint32_t frames, T maximum, T minimum) {
    OwnMixerState &m = OwnMixer;
    const int release = m.limiterReleaseLength > 0 ? m.limiterReleaseLength : 1;
    uint32_t i = 0;
    if (m.limiterActive == 0) {
        // Nothing to do up to the first sample out of range.
        const uint32_t samples = frames * 2;
        while (i < samples && work[i] <= maximum && work[i] >= minimum) {
            ++i;
        }
        // Back to a frame index; the frame holding the first out-of-range sample is processed
        // whole.
        i /= 2;
    }
    for (; i < frames; ++i) {
        T &leftSlot = work[i * 2];
        T &rightSlot = work[i * 2 + 1];
        const float left = static_cast<float>(leftSlot), right = static_cast<float>(rightSlot);
        float g = m.limiterActive == 0 ? 1.0f
                                       : (1.0f - m.limiterStartGain) * static_cast<float>(m.limiterFrameCount) /
                                                 static_cast<float>(release) +
                                             m.limiterStartGain;
        auto scaled = [](float v, float gain) {
            return static_cast<T>(v * gain); // truncated toward zero in integer mode
        };
        const T l = scaled(left, g);
        T r = scaled(right, g);
        bool clipped = false;
        // Left clipping sets the gain and rescales right with it. Right may still clip and lower
        // the gain further, and then both sides use the lower gain.
        if (l > maximum || l < minimum) {
            m.limiterStartGain = static_cast<float>(l > maximum ? maximum : minimum) / left;
            m.limiterActive = 1;
            m.limiterFrameCount = 0;
            g = m.limiterStartGain;
            r = scaled(right, g);
            clipped = true;
        }
        if (r > maximum || r < minimum) {
            m.limiterStartGain = static_cast<float>(r > maximum ? maximum : minimum) / right;
            m.limiterActive = 1;
            m.limiterFrameCount = 0;
            g = m.limiterStartGain;
            clipped = true;
        }
        // Frames in range while the limiter is idle are left as they are.
        if (!clipped && m.limiterActive == 0) {
            continue;
        }
        T outLeft = scaled(left, g), outRight = scaled(right, g);
        // Rounding can leave a product one step past the limit.
        outLeft = outLeft > maximum ? maximum : outLeft < minimum ? minimum : outLeft;
        outRight = outRight > maximum ? maximum : outRight < minimum ? minimum : outRight;
        leftSlot = outLeft;
        rightSlot = outRight;
        // Each limited frame advances the release; when it completes, the limiter goes idle and
        // later frames pass at gain 1.
        m.limiterFrameCount += 1;
        if (m.limiterFrameCount >= release) {
            m.limiterActive = 0;
            m.limiterFrameCount = 0;
        }
    }
}

// Converts the accumulator pairs to the device layout: left and right point at each channel's
// first slot, and stride is the byte distance between frames.
void WriteOutput(uint8_t *left, uint8_t *right, int stride, uint32_t frames) {
    const OwnMixerOutput &out = OwnMixer.output;
    const bool mono = out.channels == 1;
    if (OwnMixer.floatMode != 0) {
        const auto *work = static_cast<const float *>(OwnMixer.workArea);
        uint32_t i = 0;
        if (mono) {
            for (; i < frames; ++i, left += stride) {
                // Mono float output is the average of the two sides.
                const float value = (work[i * 2] + work[i * 2 + 1]) * 0.5f;
                std::memcpy(left, &value, 4);
            }
            return;
        }
        // Four frames a step.
        for (; i + 4 <= frames; i += 4) {
            for (uint32_t k = 0; k < 4; ++k, left += stride, right += stride) {
                std::memcpy(left, &work[(i + k) * 2], 4);
                std::memcpy(right, &work[(i + k) * 2 + 1], 4);
            }
        }
        for (; i < frames; ++i, left += stride, right += stride) {
            std::memcpy(left, &work[i * 2], 4);
            std::memcpy(right, &work[i * 2 + 1], 4);
        }
        return;
    }
    const auto *work = static_cast<const int32_t *>(OwnMixer.workArea);
    // Needs 4-byte frames, right two bytes after left, and an aligned start, so the work area can
    // be written as one int16 array.
    if (!mono && out.validBits == 16 && stride == 4 && right == left + 2 &&
        reinterpret_cast<uintptr_t>(left) % alignof(int16_t) == 0) {
        // Interleaved 16-bit stereo, the usual device: one straight pass.
        auto *to = reinterpret_cast<int16_t *>(left);
        for (uint32_t i = 0; i < frames * 2; ++i) {
            // After Limit every value lies within the int16 range, so the cast keeps it.
            to[i] = static_cast<int16_t>(work[i]);
        }
        return;
    }
    for (uint32_t i = 0; i < frames; ++i, left += stride, right += stride) {
        const int32_t l = work[i * 2], r = work[i * 2 + 1];
        // Mono averages with an arithmetic shift: (100 + 201) >> 1 = 150.
        const int32_t values[2] = {mono ? (l + r) >> 1 : l, r};
        uint8_t *slots[2] = {left, right};
        for (int c = 0; c < (mono ? 1 : 2); ++c) {
            const auto v16 = static_cast<int16_t>(values[c]);
            if (out.validBits == 16) {
                std::memcpy(slots[c], &v16, 2);
            } else if (out.validBits == 24 && out.containerBits != 32) {
                slots[c][0] = 0;
                slots[c][1] = static_cast<uint8_t>(v16 & 0xFF);
                slots[c][2] = static_cast<uint8_t>((v16 >> 8) & 0xFF);
            } else if (out.validBits == 24 || out.validBits == 32) {
                // A signed 32-bit word carrying the 16-bit value in its top bits.
                const auto word = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v16)) << 16);
                std::memcpy(slots[c], &word, 4);
            }
        }
    }
}

} // namespace

// Stores the float flag and replaces any work area with a zeroed one holding frames pairs (at
// least one). Returns -1 after logging when allocation fails.
int SetupOwnMixer(int floatMode, int frames) {
    OwnMixer.floatMode = floatMode;
    ReleaseOwnMixer();
    const uint32_t capacity = frames > 0 ? static_cast<uint32_t>(frames) : 1;
    // 8 bytes a frame: two 4-byte slots, which suit both float and int32.
    OwnMixer.workArea = MemAllocZeroed(static_cast<size_t>(capacity) * 8, __FILE__, __LINE__);
    if (OwnMixer.workArea == nullptr) {
        WriteLogUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
        return -1;
    }
    OwnMixer.workCapacity = capacity;
    return 0;
}

void ReleaseOwnMixer() {
    if (OwnMixer.workArea != nullptr) {
        MemFree(OwnMixer.workArea);
        OwnMixer.workArea = nullptr;
    }
    OwnMixer.workCapacity = 0;
}

// Returns -1 when own mixing is off, otherwise 0, even when a larger work area could not be had.
int MixOwnSoundBuffers(uint8_t *left, uint8_t *right, int stride, uint32_t frames) {
    if (OwnMixer.ownMixerMode == 0) {
        return -1;
    }
    LockCriticalSection(&SoundSystem.SoundMixLock, __FILE__, __LINE__);
    if (frames > OwnMixer.workCapacity || OwnMixer.workArea == nullptr) {
        // Old contents are not copied because the area is cleared below anyway.
        void *grown = MemAlloc(static_cast<size_t>(frames) * 8, __FILE__, __LINE__);
        if (grown == nullptr) {
            // No room to mix: the device gets the silence it was given.
            UnlockCriticalSection(&SoundSystem.SoundMixLock);
            return 0;
        }
        if (OwnMixer.workArea != nullptr) {
            MemFree(OwnMixer.workArea);
        }
        OwnMixer.workArea = grown;
        OwnMixer.workCapacity = frames;
    }
    void *work = OwnMixer.workArea;
    // Only this call's frames are cleared, so every buffer adds to silence.
    std::memset(work, 0, static_cast<size_t>(frames) * 8);
    const bool floatMode = OwnMixer.floatMode != 0;
    PtrListNode *head = &SoundSystem.SoundMixList[0];
    PtrListNode *tail = &SoundSystem.SoundMixList[1];
    // Oldest first: the list runs newest-first from the head.
    for (PtrListNode *node = tail->previous; node != nullptr && node != head;) {
        PtrListNode *next = node->previous;
        auto *buffer = static_cast<SoundBuffer *>(node->data);
        node = next;
        if (buffer->WaveData == nullptr || buffer->FrameCount <= 0 || buffer->MixPosition < 0 ||
            buffer->MixPosition >= buffer->FrameCount) {
            // Played out (or never holding data): nothing to read.
            EndBuffer(buffer);
            continue;
        }
        uint32_t first = 0;
        // StartDelay is spent one output frame at a time, and mixing begins at first. A delay
        // longer than this call carries into the next.
        while (buffer->StartDelay > 0 && first < frames) {
            buffer->StartDelay -= 1;
            first += 1;
        }
        if (first >= frames) {
            continue;
        }
        const float volume = buffer->VolumeFactor, pan = buffer->PanFactor;
        // Pan lowers the opposite side only: pan 0.25 at volume 1 gives left 0.75 and right 1; pan
        // -0.5 gives left 1 and right 0.5. Float mode always takes the gain path so the scale is
        // applied.
        Gains gains{volume, volume, volume != 1.0f || pan != 0.0f || floatMode};
        if (pan > 0) {
            gains.left = volume * (1.0f - pan);
        } else if (pan < 0) {
            gains.right = volume * (1.0f + pan);
        }
        if (floatMode) {
            gains.left *= kFloatScale;
            gains.right *= kFloatScale;
        }
        // Once a buffer's rate differs from the output's, it resamples for good, starting its
        // fraction at the current frame.
        if (buffer->Resampling == 0 && buffer->Format.samplesPerSec != OwnMixer.output.samplesPerSec) {
            buffer->Resampling = 1;
            buffer->FracPosition = static_cast<double>(buffer->MixPosition);
        }
        if (OwnMixerPlainLoops != 0) {
            if (buffer->Resampling == 0) {
                MixDirect(buffer, work, first, frames, gains, floatMode);
            } else {
                MixResampled(buffer, work, first, frames, gains, floatMode);
            }
        } else {
            ChooseLoop(buffer, buffer->Resampling != 0, gains, floatMode)(buffer, work, first, frames, gains);
        }
    }
    // Float limits are plus or minus 1.0 in the 2^-15 scale; integer limits are the int16 range.
    if (floatMode) {
        Limit<float>(static_cast<float *>(work), frames, 1.0f, -1.0f);
    } else {
        Limit<int32_t>(static_cast<int32_t *>(work), frames, 32767, -32768);
    }
    WriteOutput(left, right, stride, frames);
    // Running count of every frame handed to the device.
    OwnMixer.mixedFrames += frames;
    UnlockCriticalSection(&SoundSystem.SoundMixLock);
    return 0;
}
