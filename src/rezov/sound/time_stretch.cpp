/*
 * Changes a sound's length without changing its pitch by copying the source into a destination
 * with a different frame count, in overlap-add steps. Each step finds the lag at which the signal
 * best repeats, cross-fades over that lag and copies plain frames, so that input and output
 * advance in the source-to-destination ratio. TimeStretchSoftSound checks both sounds and their
 * formats, builds the lag bounds from the sample rate and picks one of three sample-format
 * policies. Stretch runs one Channel pass per interleaved channel, and Channel::Run repeats
 * Shorten or Lengthen until either end is reached, then pads with silence.
 */
#include <algorithm>
#include <cstring>

#include "rezov/sound/soft_sound.h"

namespace {

// What differs between sample formats: silence, the similarity term and the
// cross-fade arithmetic.
struct Unsigned8 {
    using Sample = uint8_t;
    using Score = int32_t;
    static constexpr Sample kSilence = 128;
    // Centres both samples on 128 before multiplying, so in-phase signal scores positive and
    // opposite-phase signal scores negative; the division by 128 keeps each term small.
    static Score Term(Sample a, Sample b) { return ((a - 128) * (b - 128)) / 128; }
    // Linear cross-fade: at j = 0 the result is u, and it moves towards v by 1/L per frame. With L
    // = 4 and j = 1 it is (3u + v) / 4.
    static Sample Fade(Sample u, Sample v, int64_t L, int64_t j) {
        return static_cast<Sample>((int64_t{u} * (L - j) + int64_t{v} * j) / L);
    }
};

struct Signed16 {
    using Sample = int16_t;
    using Score = int32_t;
    static constexpr Sample kSilence = 0;
    // The division by 32768 keeps each term's magnitude at or below 32768.
    static Score Term(Sample a, Sample b) { return (int32_t{a} * b) / 32768; }
    static Sample Fade(Sample u, Sample v, int64_t L, int64_t j) {
        return static_cast<Sample>((int64_t{u} * (L - j) + int64_t{v} * j) / L);
    }
};

struct Float32 {
    using Sample = float;
    using Score = float;
    static constexpr Sample kSilence = 0.0f;
    static Score Term(Sample a, Sample b) { return a * b; }
    // The same weighting in float arithmetic, with no integer rounding.
    static Sample Fade(Sample u, Sample v, int64_t L, int64_t j) {
        return (static_cast<float>(L - j) * u + static_cast<float>(j) * v) / static_cast<float>(L);
    }
};

// Lag bounds in frames plus the length ratio. maximum and minimum bound the lag search, compare is
// the window length the search correlates, and q is source frames per destination frame in
// 1/512ths.
struct Lags {
    int64_t maximum, minimum, compare, q;
};

// One channel of one sound. Every read at or past the source's end is
// silence and every write at or past the destination's end is skipped, so
// no step can leave either block.
template <typename F> struct Channel {
    // The first sample of this channel in the interleaved block; successive frames are stride
    // samples apart.
    const typename F::Sample *x;
    typename F::Sample *y;
    int stride;
    // Source and destination frame counts, the limits that X and Y check.
    int64_t S, D;

    typename F::Sample X(int64_t i) const { return i < S ? x[i * stride] : F::kSilence; }
    void Y(int64_t i, typename F::Sample v) const {
        if (i < D) {
            y[i * stride] = v;
        }
    }

    // Tries every lag from minimum to maximum and keeps the one whose window of compare frames at
    // in + k correlates best with the window at in. Among equal scores the first wins, and when no
    // lag scores above 0 the result is minimum.
    int64_t SearchLag(int64_t in, const Lags &p) const {
        typename F::Score best = 0;
        int64_t lag = p.minimum;
        for (int64_t k = p.minimum; k <= p.maximum; ++k) {
            typename F::Score score = 0;
            for (int64_t j = 0; j < p.compare; ++j) {
                score += F::Term(X(in + j), X(in + k + j));
            }
            if (score > best) {
                best = score;
                lag = k;
            }
        }
        return lag;
    }

    // Cross-fades the L frames at in into the L frames at in + L, writing L frames for 2L read,
    // then copies n - L further frames unchanged. n is L * 512 / (q - 512) rounded, so a step
    // reads L + n and writes n, a ratio of q / 512. With q = 768 (1.5 times shorter), n = 2L and
    // 3L frames become 2L.
    void Shorten(int64_t &in, int64_t &out, int64_t &n, const Lags &p) const {
        const int64_t L = SearchLag(in, p);
        for (int64_t j = 0; j < L; ++j) {
            Y(out + j, F::Fade(X(in + j), X(in + L + j), L, j));
        }
        // A new n is derived only while the frames after the fade still lie inside both sounds;
        // otherwise n keeps its value from the previous step.
        if (out + L < D && in + 2 * L < S) {
            n = ((L * 262144) / (p.q - 512) + 256) / 512;
            int64_t count = n - L;
            // Near either end the plain copy is shortened, and n with it, so the step stops at the
            // last source or destination frame.
            if (in + 2 * L + count > S) {
                count = S - in - 2 * L;
                n = L + count;
            }
            if (out + L + count > D) {
                count = D - out - L;
                n = L + count;
            }
            for (int64_t k = 0; k < count; ++k) {
                Y(out + L + k, X(in + 2 * L + k));
            }
        }
        in += L + n;
        out += n;
    }

    // Writes the L frames at in unchanged, then a fade from the frames at in + L back into the
    // frames at in, so L frames are repeated as a blend before the plain copy. n is q * L / (512 -
    // q) rounded, so a step reads n and writes L + n. With q = 256 (twice as long), n = L and no
    // plain frames follow; with q = 384, n = 3L and 3L frames become 4L.
    void Lengthen(int64_t &in, int64_t &out, int64_t &n, const Lags &p) const {
        const int64_t L = SearchLag(in, p);
        for (int64_t j = 0; j < L; ++j) {
            Y(out + j, X(in + j));
            Y(out + L + j, F::Fade(X(in + L + j), X(in + j), L, j));
        }
        if (out + 2 * L < D && in + L < S) {
            n = ((p.q * L * 512) / (512 - p.q) + 256) / 512;
            int64_t count = n - L;
            // At the source end n becomes the frames left; at the destination end count is cut and
            // n follows it.
            if (in + n > S) {
                n = S - in;
                count = n - L;
            }
            if (out + 2 * L + count > D) {
                count = D - out - 2 * L;
                n = L + count;
            }
            for (int64_t k = 0; k < count; ++k) {
                Y(out + 2 * L + k, X(in + L + k));
            }
        }
        in += n;
        out += L + n;
    }

    // The first loop steps while twice the maximum lag, a whole search reach, still fits ahead in
    // both sounds. The second loop keeps stepping until the source is used up or the destination
    // is full. Destination frames from out onwards are then set to silence.
    void Run(bool shorten, int64_t &n, const Lags &p) const {
        int64_t in = 0, out = 0;
        // The choice depends on the length ratio: shorten when the source is longer, lengthen
        // otherwise.
        auto step = [&] { shorten ? Shorten(in, out, n, p) : Lengthen(in, out, n, p); };
        if (2 * p.maximum < S) {
            while (out + 2 * p.maximum < D) {
                step();
                if (!(in + 2 * p.maximum < S)) {
                    break;
                }
            }
        }
        if (out < D) {
            while (in < S) {
                step();
                if (out >= D) {
                    break;
                }
            }
        }
        for (int64_t i = std::max<int64_t>(out, 0); i < D; ++i) {
            Y(i, F::kSilence);
        }
    }
};

// Treats both Data blocks as interleaved samples of F, with channel-count samples per frame, and
// runs one Channel pass per channel with the same lag bounds.
template <typename F> void Stretch(const SoftSound *source, SoftSound *destination, const Lags &p) {
    const int channels = source->BufferFormat.channels;
    const auto *x = reinterpret_cast<const typename F::Sample *>(source->Data);
    auto *y = reinterpret_cast<typename F::Sample *>(destination->Data);
    const int64_t S = source->FrameCount, D = destination->FrameCount;
    // Frames a step passes over without writing hold silence, not old data.
    std::fill(y, y + D * channels, F::kSilence);
    int64_t n = 0; // carried from the first channel's pass into the second's
    for (int c = 0; c < channels; ++c) {
        // Channel c starts at sample c and steps by the channel count; S > D selects shortening.
        Channel<F>{x + c, y + c, channels, S, D}.Run(S > D, n, p);
    }
}

// Resolves a handle to a soft sound only when the soft-sound handle table is registered and the
// sound is not a player; every other case gives null.
SoftSound *PlainSound(DxHandleValue handle) {
    HandleTypeTable *table = GetHandleTypeTable(kHandleTypeSoftSound);
    if (table == nullptr || !table->registered) {
        return nullptr;
    }
    SoftSound *sound = GetSoftSound(handle);
    return sound != nullptr && sound->IsPlayer == 0 ? sound : nullptr;
}

} // namespace

int TimeStretchSoftSound(DxHandleValue sourceHandle, DxHandleValue destinationHandle) {
    SoftSound *source = PlainSound(sourceHandle);
    SoftSound *destination = PlainSound(destinationHandle);
    if (source == nullptr || destination == nullptr) {
        return -1;
    }
    const WAVEFORMATEX &s = source->BufferFormat, &d = destination->BufferFormat;
    const int64_t S = source->FrameCount, D = destination->FrameCount;
    // Equal lengths, and any difference in format tag, channel count, rate or sample width, are
    // refused with -1.
    if (S == D || s.formatTag != d.formatTag || s.channels != d.channels || s.samplesPerSec != d.samplesPerSec ||
        s.bitsPerSample != d.bitsPerSample) {
        return -1;
    }
    // Only float, or 8- or 16-bit PCM, in mono or stereo is stretched. Other formats return 0 and
    // leave the destination unchanged.
    const bool handled = (s.formatTag == kWaveFormatFloat ||
                          (s.formatTag == kWaveFormatPcm && (s.bitsPerSample == 8 || s.bitsPerSample == 16))) &&
                         (s.channels == 1 || s.channels == 2);
    if (!handled) {
        return 0;
    }
    // At 44100 Hz the lags are 882 (maximum), 220 (minimum) and 441 (compare). Halving a sound,
    // with S = 2D, gives q = 1024.
    const double rate = s.samplesPerSec;
    Lags p{static_cast<int64_t>(rate * 0.02), static_cast<int64_t>(rate * 0.005), static_cast<int64_t>(rate * 0.01),
           static_cast<int64_t>(static_cast<double>(S) / static_cast<double>(D) * 512)};
    // Below 200 Hz the shortest lag is 0 and no step would advance.
    if (p.minimum <= 0 || D <= 0) {
        return -1;
    }
    if (S > D && p.q <= 512) {
        p.q = 513; // shortening by less than 1/512: the step formula needs Q above 512
    }
    // Float data is read as 32-bit float, and PCM as 8-bit unsigned or 16-bit signed, matching the
    // checks above.
    if (s.formatTag == kWaveFormatFloat) {
        Stretch<Float32>(source, destination, p);
    } else if (s.bitsPerSample == 8) {
        Stretch<Unsigned8>(source, destination, p);
    } else {
        Stretch<Signed16>(source, destination, p);
    }
    return 0;
}
