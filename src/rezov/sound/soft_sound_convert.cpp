/*
 * Performs sample-level work between in-memory sound handles that are not players. Each public
 * function resolves both handles through PlainSound and refuses with -1 unless the two sounds
 * match in the ways it needs, then writes straight into the destination's Data. Integer PCM
 * resampling runs as a chain: both ends are widened into temporary float sounds, the float kernel
 * runs between them, and the result is narrowed back, so the filtering lives only in the float
 * path. The destination must already exist with its final length and format; only the temporaries
 * are allocated here.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "rezov/sound/soft_sound.h"
#include "rezov/sound/sound_system.h"

namespace {

// Equals 1/16384; multiplying by it undoes the 16384 scale in which Weight returns the kernel.
constexpr float kInverse16384 = 0.00006103515625f;

// A live soft sound that holds samples (not a player), or null.
SoftSound *PlainSound(DxHandleValue handle) {
    // Checked first so no lookup is attempted while the soft-sound type is unregistered; a player
    // handle also yields null, so every function below refuses players.
    HandleTypeTable *table = GetHandleTypeTable(kHandleTypeSoftSound);
    if (table == nullptr || !table->registered) {
        return nullptr;
    }
    SoftSound *sound = GetSoftSound(handle);
    return sound != nullptr && sound->IsPlayer == 0 ? sound : nullptr;
}

int SineTable(int64_t index) {
    // The index is cut to its low 16 bits, so any int64 argument, a negative distance included,
    // wraps into the table.
    return SoundSystem.SoundSineTable[static_cast<uint16_t>(index)];
}

// The kernel's weight at a distance d in 1/128 of a source frame: a sinc
// times a raised-cosine window, both in units of 16384.
int32_t Weight(int64_t d) {
    const int64_t s = d * 402;
    // At d = 0 the quotient would divide by zero, so its limit, full scale 16384, is used instead.
    const int64_t sinc = s == 0 ? 16384 : SineTable(d * 256) * int64_t{16384} / s;
    const int64_t u = d * 65536 / 32896;
    const int64_t window = SineTable(u + 16384) / 2 + 8192;
    return static_cast<int32_t>(window * sinc / 16384);
}

void ResampleFloat(const SoftSound *source, SoftSound *destination) {
    const int channels = source->BufferFormat.channels;
    const int64_t S = source->FrameCount, D = destination->FrameCount;
    auto *out = reinterpret_cast<float *>(destination->Data);
    const auto *in = reinterpret_cast<const float *>(source->Data);
    // Cleared first because each output frame is accumulated onto its current value; channel
    // counts other than 1 or 2 return here and leave silence.
    std::fill(out, out + D * destination->BufferFormat.channels, 0.0f);
    if (channels != 1 && channels != 2) {
        return;
    }
    // The weight depends on the distance alone: tabulated over every distance
    // a frame can reach (the span of 129 frames plus the step of one frame),
    // it is read instead of computed 129 times per frame.
    const int64_t step = S / D + 1;
    // For 44100 source frames into 22050, step is 3, giving distances from -8320 to 8704 and a
    // table of 17025 weights.
    const int64_t lowest = -65 * 128, highest = (65 + step) * 128;
    std::vector<float> weights;
    // The table is built only while it holds at most 4194305 entries, that is a step up to 32638;
    // beyond that each weight is computed on demand, giving the same values more slowly.
    if (highest - lowest <= (int64_t{1} << 22)) {
        weights.resize(static_cast<size_t>(highest - lowest + 1));
        for (int64_t d = lowest; d <= highest; ++d) {
            weights[static_cast<size_t>(d - lowest)] = static_cast<float>(Weight(d));
        }
    }
    auto weightAt = [&](int64_t d) {
        return !weights.empty() && d >= lowest && d <= highest ? weights[static_cast<size_t>(d - lowest)]
                                                               : static_cast<float>(Weight(d));
    };
    // p is the integer source frame and a the remainder of the exact position j*S/D in units of
    // 1/D, stepped with integer arithmetic so no rounding drifts over long sounds.
    int64_t p = 0, a = 0;
    for (int64_t j = 0; j < D; ++j) {
        // The window of up to 129 frames is taken around p before it advances, one frame shorter
        // on the left when p has a fraction, and clamped to the sound so frames near either edge
        // sum fewer taps.
        int64_t lo = a != 0 ? p + 1 - 64 : p - 64;
        int64_t hi = p + 64;
        lo = std::min(std::max<int64_t>(lo, 0), S - 1);
        hi = std::min(std::max<int64_t>(hi, 0), S - 1);
        a += S;
        p += a / D;
        a %= D;
        // Distances are measured from the advanced position, its fraction in 1/128 frame. For S =
        // 3 and D = 2 the first output gets p = 1, a = 1, f = 64, so source frames 0, 1 and 2 sit
        // at distances 192, 64 and -64.
        const int64_t f = a * 128 / D;
        int64_t d = (p - lo) * 128 + f;
        float *frame = out + j * channels;
        if (channels == 2) {
            float left = frame[0], right = frame[1];
            for (int64_t k = lo; k <= hi; ++k, d -= 128) {
                const float w = weightAt(d);
                left += (w * in[k * 2]) * kInverse16384;
                right += (w * in[k * 2 + 1]) * kInverse16384;
            }
            frame[0] = left;
            frame[1] = right;
        } else {
            float sum = frame[0];
            for (int64_t k = lo; k <= hi; ++k, d -= 128) {
                sum += (weightAt(d) * in[k]) * kInverse16384;
            }
            frame[0] = sum;
        }
    }
}

// Frame and channel counts only; each caller checks the format tags it needs itself.
bool SameShapeForConversion(const SoftSound *a, const SoftSound *b) {
    return a->FrameCount == b->FrameCount && a->BufferFormat.channels == b->BufferFormat.channels;
}

} // namespace

// Changes only the number of frames: both sounds must share tag, channels, rate and bit depth and
// differ in length, and the destination is fully overwritten.
int ResampleSoftSound(DxHandleValue sourceHandle, DxHandleValue destinationHandle) {
    SoftSound *source = PlainSound(sourceHandle);
    SoftSound *destination = PlainSound(destinationHandle);
    if (source == nullptr || destination == nullptr) {
        return -1;
    }
    const WAVEFORMATEX &s = source->BufferFormat, &d = destination->BufferFormat;
    // An empty sound has no frames for the kernel to read.
    if (source->FrameCount == destination->FrameCount || source->FrameCount <= 0 || destination->FrameCount <= 0 ||
        s.formatTag != d.formatTag || s.channels != d.channels || s.samplesPerSec != d.samplesPerSec ||
        s.bitsPerSample != d.bitsPerSample) {
        return -1;
    }
    // Float sounds run the kernel directly; any tag other than float or PCM returns success
    // without touching the destination.
    if (s.formatTag == kWaveFormatFloat) {
        ResampleFloat(source, destination);
        return 0;
    }
    if (s.formatTag != kWaveFormatPcm) {
        return 0;
    }
    // Integer PCM goes through two temporary float sounds, one at each length.
    const DxHandleValue first = MakeFloatSoftSound(s.channels, static_cast<int>(s.samplesPerSec), source->FrameCount);
    if (first < 0) {
        return -1;
    }
    const DxHandleValue second =
        MakeFloatSoftSound(s.channels, static_cast<int>(s.samplesPerSec), destination->FrameCount);
    if (second < 0) {
        // The first temporary is deleted so a failed second allocation leaves nothing behind.
        DeleteHandle(first, 0, 0);
        return -1;
    }
    ConvertSoftSoundToFloat(sourceHandle, first);
    // This recursive call takes the float branch because both temporaries are float. The results
    // of the three steps are not checked, and both temporaries are deleted before returning.
    ResampleSoftSound(first, second);
    ConvertSoftSoundFromFloat(second, destinationHandle);
    DeleteHandle(first, 0, 0);
    DeleteHandle(second, 0, 0);
    return 0;
}

// Requires equal frame and channel counts, a non-float source and a float destination. 8-bit bytes
// are centred on 127 and scaled by 1/128, so 0 becomes -0.9921875, 127 becomes 0 and 255 becomes
// 1.0; 16-bit values are scaled by 1/32768. Other bit depths write nothing yet return 0.
int ConvertSoftSoundToFloat(DxHandleValue sourceHandle, DxHandleValue destinationHandle) {
    SoftSound *source = PlainSound(sourceHandle);
    SoftSound *destination = PlainSound(destinationHandle);
    if (source == nullptr || destination == nullptr || !SameShapeForConversion(source, destination) ||
        source->BufferFormat.formatTag == kWaveFormatFloat || destination->BufferFormat.formatTag != kWaveFormatFloat) {
        return -1;
    }
    const int64_t samples = source->FrameCount * source->BufferFormat.channels;
    auto *out = reinterpret_cast<float *>(destination->Data);
    if (source->BufferFormat.bitsPerSample == 8) {
        for (int64_t i = 0; i < samples; ++i) {
            out[i] = static_cast<float>(source->Data[i] - 127) * 0.0078125f;
        }
    } else if (source->BufferFormat.bitsPerSample == 16) {
        const auto *in = reinterpret_cast<const int16_t *>(source->Data);
        for (int64_t i = 0; i < samples; ++i) {
            out[i] = static_cast<float>(in[i]) * 0.000030517578125f;
        }
    }
    return 0;
}

// Inverse of ConvertSoftSoundToFloat for a non-PCM source and a PCM destination: byte 200, read as
// 73/128, comes back as exactly 200, and 1.0 scaled to 32768 is held at 32767.
int ConvertSoftSoundFromFloat(DxHandleValue sourceHandle, DxHandleValue destinationHandle) {
    SoftSound *source = PlainSound(sourceHandle);
    SoftSound *destination = PlainSound(destinationHandle);
    if (source == nullptr || destination == nullptr || !SameShapeForConversion(source, destination) ||
        source->BufferFormat.formatTag == kWaveFormatPcm || destination->BufferFormat.formatTag != kWaveFormatPcm) {
        return -1;
    }
    const int64_t samples = source->FrameCount * source->BufferFormat.channels;
    const auto *in = reinterpret_cast<const float *>(source->Data);
    // Clamped before the conversion to an integer, which then truncates toward zero.
    if (destination->BufferFormat.bitsPerSample == 8) {
        for (int64_t i = 0; i < samples; ++i) {
            destination->Data[i] = static_cast<uint8_t>(std::clamp(in[i] * 128.0f + 127.0f, 0.0f, 255.0f));
        }
    } else if (destination->BufferFormat.bitsPerSample == 16) {
        auto *out = reinterpret_cast<int16_t *>(destination->Data);
        for (int64_t i = 0; i < samples; ++i) {
            out[i] = static_cast<int16_t>(std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f));
        }
    }
    return 0;
}

// Needs identical frame count, channels, bit depth and tag; the sample rate is not compared, so
// this only moves bytes.
int CopySoftSoundData(DxHandleValue sourceHandle, DxHandleValue destinationHandle) {
    SoftSound *source = PlainSound(sourceHandle);
    SoftSound *destination = PlainSound(destinationHandle);
    if (source == nullptr || destination == nullptr || source->FrameCount != destination->FrameCount ||
        source->BufferFormat.channels != destination->BufferFormat.channels ||
        source->BufferFormat.bitsPerSample != destination->BufferFormat.bitsPerSample ||
        source->BufferFormat.formatTag != destination->BufferFormat.formatTag) {
        return -1;
    }
    // The byte count in 64 bits: both blocks hold exactly this many.
    std::memcpy(destination->Data, source->Data,
                static_cast<size_t>(source->FrameCount * source->BufferFormat.blockAlign));
    return 0;
}
