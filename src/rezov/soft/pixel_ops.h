// Per-pixel operations of the image draws: one source pixel (direct or
// palette index, optionally with alpha), an optional blend-graph byte and the
// target pixel give the new target pixel under the blend mode, parameter,
// bright colour, colour key and source alpha.
//
// Every combination is one instantiation of PixelOp, chosen once per call by
// WithPixelOp; inside a loop only the key test and the alpha 0 / 255 tests
// remain per pixel. The unscaled draw and the transformed draws (scaled,
// rotated, triangle) share the arithmetic and differ in three places, selected
// by PixelRules:
//  - mode 0 with source alpha, no graph, no bright, key off: the unscaled draw
//    copies the source word, the transformed draws apply the alpha;
//  - alpha 0 with the key on: the unscaled draw still runs mode 4 (and mode 11
//    on 16-bit pixels) with factor 0, the transformed draws leave the pixel;
//  - a palette source in mode 3 at parameter 0: the unscaled draw draws
//    nothing, the transformed draws subtract zero.
// Direct 32-bit sources with alpha also have their loops built for AVX2, used
// where the processor has it (vector_level.h); they give the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "rezov/image/pixel_io.h"
#include "rezov/soft/blend_rules.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/mem_image.h"
#include "rezov/soft/vector_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if REZOV_SOFT_AVX2
#include <immintrin.h>
#endif

enum class PixelRules { Unscaled, Transformed };

// Table rows and source values an operation reads, fixed once per call.
struct PixelOpTables {
    uint32_t param;
    const int32_t *mulParam; // MemImgMulTable row p
    const int32_t *ramp;     // MemImgRampTable row p, at its centre
    const int32_t *brightRed;
    const int32_t *brightGreen;
    const int32_t *brightBlue;
    const uint8_t *graphTable;
    const uint8_t *palette; // the converted palette of a palette source
    uint32_t key;
    uint32_t bright; // 0xRRGGBB
};

inline PixelOpTables MakePixelOpTables(const MemImgBase *source) {
    const uint32_t p = static_cast<uint32_t>(MemImgDrawState.Param) & 0xFF;
    const uint32_t bright = MemImgDrawState.Bright;
    return {p,
            MemImgMulTable[p],
            RampRow(static_cast<int32_t>(p)),
            MemImgMulTable[(bright >> 16) & 0xFF],
            MemImgMulTable[(bright >> 8) & 0xFF],
            MemImgMulTable[bright & 0xFF],
            MemImgBlendGraphTable,
            source->PaletteBlock,
            source->ColorKey,
            bright & 0xFFFFFF};
}

// --- Lanes ---------------------------------------------------------------------------------
//
// The rules are written once for a lane type V: uint32_t for one pixel, or
// PixelLanes for four pixels at a time (GCC vector extensions, plain SSE2 on
// x86-64). Table reads go lane by lane.

using PixelLanes = uint32_t __attribute__((vector_size(16)));
using PixelLaneMask = int32_t __attribute__((vector_size(16)));
constexpr int kPixelLaneCount = 4;
// The 16 bytes of four 32-bit pixels, and two of the pixels widened to one
// 16-bit lane per channel.
using PixelBytes = uint8_t __attribute__((vector_size(16)));
using ChannelLanes = uint16_t __attribute__((vector_size(16)));
using SignedChannelLanes = int16_t __attribute__((vector_size(16)));

// The channels of pixels 0 and 1 (half 0) or 2 and 3 (half 1), zero-extended.
// GCC and clang name the two-vector byte shuffle differently.
template <int kHalf> inline ChannelLanes WidenChannels(PixelLanes pixels) {
    constexpr int k = 8 * kHalf;
#if defined(__clang__)
    return reinterpret_cast<ChannelLanes>(__builtin_shufflevector(reinterpret_cast<PixelBytes>(pixels), PixelBytes{}, k,
                                                                  16, k + 1, 17, k + 2, 18, k + 3, 19, k + 4, 20, k + 5,
                                                                  21, k + 6, 22, k + 7, 23));
#else
    return reinterpret_cast<ChannelLanes>(__builtin_shuffle(
        reinterpret_cast<PixelBytes>(pixels), PixelBytes{},
        PixelBytes{k, 16, k + 1, 17, k + 2, 18, k + 3, 19, k + 4, 20, k + 5, 21, k + 6, 22, k + 7, 23}));
#endif
}
// The low bytes of the channel lanes of both halves, as four pixels.
inline PixelLanes NarrowChannels(ChannelLanes low, ChannelLanes high) {
#if defined(__clang__)
    return reinterpret_cast<PixelLanes>(__builtin_shufflevector(reinterpret_cast<PixelBytes>(low),
                                                                reinterpret_cast<PixelBytes>(high), 0, 2, 4, 6, 8, 10,
                                                                12, 14, 16, 18, 20, 22, 24, 26, 28, 30));
#else
    return reinterpret_cast<PixelLanes>(
        __builtin_shuffle(reinterpret_cast<PixelBytes>(low), reinterpret_cast<PixelBytes>(high),
                          PixelBytes{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}));
#endif
}

// x in every lane of V.
template <class V> inline V Splat(uint32_t x) {
    if constexpr (std::is_same_v<V, uint32_t>) {
        return x;
    } else {
        return V{} + static_cast<std::remove_cvref_t<decltype(V{}[0])>>(x);
    }
}

// True when every lane of a comparison result is set.
inline bool AllLanes(PixelLaneMask mask) {
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(mask))) == 0xF;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

inline uint32_t Lookup(const int32_t *row, uint32_t index) {
    return static_cast<uint32_t>(row[index]);
}
inline PixelLanes Lookup(const int32_t *row, PixelLanes index) {
    return PixelLanes{static_cast<uint32_t>(row[index[0]]), static_cast<uint32_t>(row[index[1]]),
                      static_cast<uint32_t>(row[index[2]]), static_cast<uint32_t>(row[index[3]])};
}
inline uint32_t Lookup(const uint8_t *row, uint32_t index) {
    return row[index];
}
inline PixelLanes Lookup(const uint8_t *row, PixelLanes index) {
    return PixelLanes{row[index[0]], row[index[1]], row[index[2]], row[index[3]]};
}
// A ramp row at its centre, indexed by a signed difference held in unsigned lanes.
inline uint32_t LookupSigned(const int32_t *centre, uint32_t diff) {
    return static_cast<uint32_t>(centre[static_cast<int32_t>(diff)]);
}
inline PixelLanes LookupSigned(const int32_t *centre, PixelLanes diff) {
    return PixelLanes{LookupSigned(centre, diff[0]), LookupSigned(centre, diff[1]), LookupSigned(centre, diff[2]),
                      LookupSigned(centre, diff[3])};
}

// ((d << kShift) + (y - d) * weight) >> kShift: d moved toward y by
// weight / 2^kShift, rounding toward minus infinity. Wherever it is used the
// true sum lies in 0 .. the lane's largest value (2^32 - 1, or 2^16 - 1 for
// channel lanes), so wrapping unsigned arithmetic gives it exactly.
template <int kShift, class V, class W> inline V Toward(V d, V y, W weight) {
    return ((d << kShift) + (y - d) * weight) >> kShift;
}

// floor(v * w / 65536) on unsigned channel lanes.
inline ChannelLanes MulHigh(ChannelLanes v, ChannelLanes w) {
#if defined(__SSE2__)
    return reinterpret_cast<ChannelLanes>(_mm_mulhi_epu16(reinterpret_cast<__m128i>(v), reinterpret_cast<__m128i>(w)));
#else
    ChannelLanes high;
    for (int i = 0; i < 8; ++i) {
        high[i] = static_cast<uint16_t>((uint32_t{v[i]} * w[i]) >> 16);
    }
    return high;
#endif
}

// floor(v * w / 65536) for a signed v (-255 .. 255): the unsigned high
// product of a negative v is w too large.
inline ChannelLanes FloorMulHigh(ChannelLanes v, ChannelLanes w) {
    const auto negative = reinterpret_cast<ChannelLanes>(reinterpret_cast<SignedChannelLanes>(v) >> 15);
    return MulHigh(v, w) - (negative & w);
}

// floor(v / 255) for any v of a channel lane.
inline ChannelLanes DivideBy255(ChannelLanes v) {
    return MulHigh(v, ChannelLanes{} + 0x8081) >> 7;
}

// Pixel words as 16-bit lanes, two a pixel: blue and green in the first, red
// and top in the second. Masked with 0x00FF00FF they hold the byte pair
// (blue, red), shifted right by 8 the pair (green, top), one byte a lane.
inline ChannelLanes BytePairs(PixelLanes v) {
    return reinterpret_cast<ChannelLanes>(v);
}

template <int kColorType, bool kPalette, int kMode, bool kGraph, bool kBright, bool kAlpha, bool kKey,
          PixelRules kRules>
struct PixelOp {
    static_assert(kColorType == 0 || kColorType == 1);
    static_assert(!(kPalette && kAlpha), "palette sources have no alpha");

    static constexpr int kSourceStep = kPalette ? 1 : (kColorType == 1 || kAlpha) ? 4 : 2;
    static constexpr int kTargetStep = kColorType == 1 ? 4 : 2;
    static constexpr bool kHasGraph = kGraph;
    // Writes every source word unchanged: rows can be copied whole.
    static constexpr bool kIsPlainCopy = !kPalette && kMode == 0 && !kGraph && !kBright && !kKey &&
                                         kSourceStep == kTargetStep && (!kAlpha || kRules == PixelRules::Unscaled);
    // Direct sources run four pixels at a time; palette lookups gain nothing from it.
    static constexpr bool kHasLanes = !kPalette;
    // Alpha 0 with the key on still goes through the rule.
    static constexpr bool kZeroAlphaDraws =
        kRules == PixelRules::Unscaled && (kMode == 4 || (kColorType == 0 && kMode == 11));
    // With alpha and without key, the unscaled mode 0 loops copy the word.
    static constexpr bool kCopiesAlphaWord =
        kAlpha && !kKey && kRules == PixelRules::Unscaled && kMode == 0 && !kGraph && !kBright;
    // Direct 32-bit sources with alpha run in a copy of the span loop built for
    // AVX2 where the processor has it.
    static constexpr bool kHasAvx2Loop = kColorType == 1 && kAlpha && !kIsPlainCopy;
    static constexpr int kBlendMode = kMode;
    static constexpr bool kHasKey = kKey;

    PixelOpTables t;

    static uint32_t LoadTarget(const uint8_t *at) {
        if constexpr (kColorType == 1) {
            return pixel_io::Load32(at);
        } else {
            return pixel_io::Load16(at);
        }
    }
    static void StoreTarget(uint8_t *at, uint32_t value) {
        if constexpr (kColorType == 1) {
            pixel_io::Store32(at, value);
        } else {
            pixel_io::Store16(at, value);
        }
    }

    // The new target pixel for the source pixel at `src`, the blend-graph byte
    // and the target pixel d; d itself when the pixel is left alone.
    [[gnu::always_inline]] uint32_t operator()(const uint8_t *src, uint32_t graphByte, uint32_t d) const {
        uint32_t s;
        uint32_t a = 0;
        if constexpr (kPalette) {
            const uint32_t index = *src;
            if constexpr (kKey) {
                if (index == t.key) {
                    return d;
                }
            }
            s = kColorType == 1 ? pixel_io::Load32(t.palette + 4 * index) : pixel_io::Load16(t.palette + 2 * index);
        } else if constexpr (kColorType == 1) {
            s = pixel_io::Load32(src);
            a = s >> 24;
        } else {
            s = pixel_io::Load16(src);
            if constexpr (kAlpha) {
                a = src[2];
            }
        }
        if constexpr (!kPalette && !kAlpha && kKey) {
            if (s == t.key) {
                return d;
            }
        }
        const uint32_t f = kGraph ? t.graphTable[graphByte] : 0;
        if constexpr (kAlpha && kKey) {
            if (!kZeroAlphaDraws && a == 0) {
                return d;
            }
            return a == 255 ? Blend<false>(s, 0u, f, d) : Blend<true>(s, a, f, d);
        } else if constexpr (kCopiesAlphaWord) {
            return kColorType == 1 ? s : s & 0xFFFF;
        } else {
            return Blend<kAlpha>(s, a, f, d);
        }
    }

    // Four adjacent pixels: the same tests as above on lanes, each lane's
    // result selected at the end. Pixels left alone are stored back unchanged;
    // four of them together are not stored at all.
    [[gnu::always_inline]] void Apply4(const uint8_t *src, const uint8_t *graph, uint8_t *dst) const
        requires(kHasLanes) {
        PixelLanes s;
        PixelLanes a = {};
        if constexpr (kColorType == 1) {
            std::memcpy(&s, src, sizeof s);
            a = s >> 24;
        } else if constexpr (kAlpha) {
            PixelLanes word;
            std::memcpy(&word, src, sizeof word);
            s = word & 0xFFFF;
            a = (word >> 16) & 0xFF;
        } else {
            uint16_t words __attribute__((vector_size(8)));
            std::memcpy(&words, src, sizeof words);
            s = __builtin_convertvector(words, PixelLanes);
        }
        PixelLaneMask leave = {};
        if constexpr (!kAlpha && kKey) {
            leave = s == t.key;
        } else if constexpr (kAlpha && kKey && !kZeroAlphaDraws) {
            leave = a == 0;
        }
        if constexpr (kKey) {
            if (AllLanes(leave)) {
                return;
            }
        }
        if constexpr (kAlphaOnPairs) {
            const PixelLanes d = LoadTarget4(dst);
            PixelLanes result = AlphaPairs4(s, a, d);
            if constexpr (kLeavesClear) {
                result = leave ? d : result;
            }
            StoreTarget4(dst, result);
            return;
        }
        PixelLanes f = {};
        if constexpr (kGraph) {
            uint8_t bytes __attribute__((vector_size(4)));
            std::memcpy(&bytes, graph, sizeof bytes);
            f = Lookup(t.graphTable, __builtin_convertvector(bytes, PixelLanes));
        }
        PixelLanes result;
        if constexpr (kAlpha && kKey) {
            const PixelLaneMask opaque = a == 255;
            if (AllLanes(opaque)) {
                // No lane is left alone; a plain copy does not even read the target.
                StoreTarget4(dst, Blend4<false>(s, a, f, LoadTarget4(dst)));
                return;
            }
            const PixelLanes d = LoadTarget4(dst);
            if constexpr (kAlphaIsWeight) {
                result = AlphaWeighted4(s, a, opaque, d);
            } else {
                result = opaque ? Blend4<false>(s, a, f, d) : Blend4<true>(s, a, f, d);
                if constexpr (!kZeroAlphaDraws) {
                    result = leave ? d : result;
                }
            }
        } else if constexpr (kCopiesAlphaWord) {
            result = kColorType == 1 ? s : s & 0xFFFF;
        } else {
            const PixelLanes d = LoadTarget4(dst);
            result = Blend4<kAlpha>(s, a, f, d);
            if constexpr (kKey) {
                result = leave ? d : result;
            }
        }
        StoreTarget4(dst, result);
    }

    static PixelLanes LoadTarget4(const uint8_t *at) {
        if constexpr (kColorType == 1) {
            PixelLanes v;
            std::memcpy(&v, at, sizeof v);
            return v;
        } else {
            uint16_t words __attribute__((vector_size(8)));
            std::memcpy(&words, at, sizeof words);
            return __builtin_convertvector(words, PixelLanes);
        }
    }
    static void StoreTarget4(uint8_t *at, PixelLanes v) {
        if constexpr (kColorType == 1) {
            std::memcpy(at, &v, sizeof v);
        } else {
            const auto words = __builtin_convertvector(v, uint16_t __attribute__((vector_size(8))));
            std::memcpy(at, &words, sizeof words);
        }
    }

    // 32-bit rules whose every intermediate value fits 16 bits (one factor
    // and a shift of 8) run with one 16-bit lane per channel: eight channel
    // products per instruction instead of four pixel products.
    template <bool kUseA>
    static constexpr bool kFitsChannelLanes =
        kColorType == 1 && !kBright &&
        ((kMode == 0 && int{kUseA} + int{kGraph} == 1) ||
         ((kMode == 1 || kMode == 4 || kMode == 10 || kMode == 11) && !kUseA && !kGraph));

    // The plain alpha draw (mode 0 with alpha and key, nothing else): alpha 0
    // keeps the target, alpha 255 copies the whole source word, any other alpha
    // moves blue, green and red by alpha / 256 and keeps the top byte. The words
    // are split into their (blue, red) and (green, top) byte pairs, one 16-bit
    // lane a byte, so that no byte has to be moved between pixels; the top
    // byte's weight is 0.
    static constexpr bool kAlphaIsWeight = kColorType == 1 && kMode == 0 && kAlpha && kKey && !kGraph && !kBright;

    static PixelLanes AlphaWeighted4(PixelLanes s, PixelLanes a, PixelLaneMask opaque, PixelLanes d) {
        const ChannelLanes blueRed =
            Toward<8>(BytePairs(d & 0x00FF00FF), BytePairs(s & 0x00FF00FF), BytePairs(a | (a << 16)));
        const ChannelLanes greenTop = Toward<8>(BytePairs(d) >> 8, BytePairs(s) >> 8, BytePairs(a));
        const PixelLanes blended = reinterpret_cast<PixelLanes>(blueRed | (greenTop << 8));
        return opaque ? s : blended;
    }

    // The other direct 32-bit alpha draws without a graph work on 16-bit lanes
    // holding the (blue, red) and (green, top) byte pairs of each word, with one
    // 16-bit weight per pixel. x is the source channel (inverted in mode 10),
    // times the bright byte / 255 with bright:
    //  - mode 0: w = alpha, each channel d + floor((x - d) * w / 256);
    //  - modes 1, 10: w = alpha * p, each channel d + floor((x - d) * w / 65536);
    //  - mode 11: the same toward floor(x * d / 256);
    //  - mode 4: w = alpha, each channel floor(x * d * w / 65536);
    //  - modes 2, 3: the scaled source floor(x * p * alpha / 65536), then the
    //    packed add or subtract (which never read the scaled word's top byte).
    // With the key, alpha 255 drops the factor alpha: it counts as 256 in the
    // weights, and modes 2 and 3 take floor(x * p / 255). Alpha 0 gives weight
    // 0, which leaves the target in modes 0, 1, 10 and 11 and clears the
    // channels in mode 4; kLeavesClear selects the target where the rule leaves
    // it. The top byte's weight is 0.
    static constexpr bool kAlphaOnPairs = kColorType == 1 && kAlpha && !kGraph && !kAlphaIsWeight && !kIsPlainCopy;
    static constexpr bool kLeavesClear = kKey && !kZeroAlphaDraws && (kMode == 2 || kMode == 3 || kMode == 4);
    static constexpr bool kHasBright = kBright;

    PixelLanes AlphaPairs4(PixelLanes s, PixelLanes a, PixelLanes d) const {
        PixelLaneMask opaque = {};
        if constexpr (kKey) {
            opaque = a == 255;
            a -= opaque;
        }
        const ChannelLanes p = Splat<ChannelLanes>(t.param);
        const PixelLanes x = kMode == 10 ? ~s : s;
        const ChannelLanes dBlueRed = BytePairs(d & 0x00FF00FF);
        const ChannelLanes dGreenTop = BytePairs(d) >> 8;
        ChannelLanes xBlueRed = BytePairs(x & 0x00FF00FF);
        ChannelLanes xGreenTop = BytePairs(x) >> 8;
        if constexpr (kBright) {
            xBlueRed = DivideBy255(xBlueRed * BytePairs(Splat<PixelLanes>(t.bright & 0x00FF00FF)));
            xGreenTop = DivideBy255(xGreenTop * BytePairs(Splat<PixelLanes>((t.bright >> 8) & 0xFF)));
        }
        const auto join = [](ChannelLanes blueRed, ChannelLanes greenTop) {
            return reinterpret_cast<PixelLanes>(blueRed | (greenTop << 8));
        };
        if constexpr (kMode == 0) {
            return join(Toward<8>(dBlueRed, xBlueRed, BytePairs(a | (a << 16))),
                        Toward<8>(dGreenTop, xGreenTop, BytePairs(a)));
        } else if constexpr (kMode == 1 || kMode == 10 || kMode == 11) {
            const ChannelLanes greenTopWeight = BytePairs(a) * p;
            const PixelLanes weight = reinterpret_cast<PixelLanes>(greenTopWeight);
            if constexpr (kMode == 11) {
                xBlueRed = (xBlueRed * dBlueRed) >> 8;
                xGreenTop = (xGreenTop * dGreenTop) >> 8;
            }
            return join(dBlueRed + FloorMulHigh(xBlueRed - dBlueRed, BytePairs(weight | (weight << 16))),
                        dGreenTop + FloorMulHigh(xGreenTop - dGreenTop, greenTopWeight));
        } else if constexpr (kMode == 4) {
            return join(MulHigh(xBlueRed * dBlueRed, BytePairs(a | (a << 16))),
                        MulHigh(xGreenTop * dGreenTop, BytePairs(a))) |
                   (d & 0xFF000000);
        } else {
            const ChannelLanes scaledBlueRed = xBlueRed * p;
            const ChannelLanes scaledGreenTop = xGreenTop * p;
            PixelLanes scaled = join(MulHigh(scaledBlueRed, BytePairs(a | (a << 16))),
                                     MulHigh(scaledGreenTop, BytePairs(a | (a << 16))));
            if constexpr (kKey) {
                scaled = opaque ? join(DivideBy255(scaledBlueRed), DivideBy255(scaledGreenTop)) : scaled;
            }
            return kMode == 2 ? PackedAddSaturate32(d, scaled) : PackedSubSaturate32(d, scaled);
        }
    }

    template <bool kUseA> PixelLanes Blend4(PixelLanes s, PixelLanes a, PixelLanes f, PixelLanes d) const {
        if constexpr (kFitsChannelLanes<kUseA>) {
            // The factor of each pixel in its blue, green and red lanes; the top
            // lane's result is replaced by the target's top byte below.
            constexpr int kFactors = int{kUseA} + int{kGraph};
            const PixelLanes factor = Factor<kUseA>(a, f);
            const PixelLanes spread = factor | (factor << 8) | (factor << 16);
            const ChannelLanes low =
                Channel32<kFactors>(WidenChannels<0>(s), WidenChannels<0>(d), WidenChannels<0>(spread), nullptr);
            const ChannelLanes high =
                Channel32<kFactors>(WidenChannels<1>(s), WidenChannels<1>(d), WidenChannels<1>(spread), nullptr);
            const PixelLanes out = NarrowChannels(low, high);
            return (out & 0x00FFFFFF) | (d & 0xFF000000);
        } else {
            return Blend<kUseA>(s, a, f, d);
        }
    }

    // The source pixel s drawn onto d with the factors: a when kUseA, f with
    // the graph switch.
    template <bool kUseA, class V> V Blend(V s, V a, V f, V d) const {
        if constexpr (kColorType == 1) {
            return Blend32<kUseA>(s, a, f, d);
        } else {
            return Blend16<kUseA>(s, a, f, d);
        }
    }

    template <bool kUseA, class V> static V Factor(V a, V f) {
        if constexpr (kUseA && kGraph) {
            return a * f;
        } else if constexpr (kUseA) {
            return a;
        } else if constexpr (kGraph) {
            return f;
        } else {
            return V{} + 1;
        }
    }

    template <bool kUseA, class V> V Blend32(V s, V a, V f, V d) const {
        constexpr int kFactors = int{kUseA} + int{kGraph};
        if constexpr (kMode == 0 && kFactors == 0 && !kBright) {
            return s;
        } else {
            const V factor = Factor<kUseA>(a, f);
            const V r = Channel32<kFactors>((s >> 16) & 0xFF, (d >> 16) & 0xFF, factor, t.brightRed);
            const V g = Channel32<kFactors>((s >> 8) & 0xFF, (d >> 8) & 0xFF, factor, t.brightGreen);
            const V b = Channel32<kFactors>(s & 0xFF, d & 0xFF, factor, t.brightBlue);
            if constexpr (kMode == 2) {
                return PackedAddSaturate32(d, JoinRgb32(r, g, b));
            } else if constexpr (kMode == 3) {
                return PackedSubSaturate32(d, JoinRgb32(r, g, b));
            } else {
                return (d & 0xFF000000) | JoinRgb32(r, g, b);
            }
        }
    }

    // One 8-bit channel; in modes 2 and 3 the scaled source value to add or subtract.
    template <int kFactors, class V> V Channel32(V sc, V dc, V factor, const int32_t *brightRow) const {
        V tc = sc;
        if constexpr (kMode == 10) {
            tc = 255 - sc;
        }
        if constexpr (kBright) {
            tc = Lookup(brightRow, tc);
        }
        if constexpr (kMode == 0) {
            if constexpr (kFactors == 0) {
                return tc;
            } else {
                return Toward<8 * kFactors>(dc, tc, factor);
            }
        } else if constexpr (kMode == 1 || kMode == 10) {
            return Toward<8 * (kFactors + 1)>(dc, tc, factor * Splat<V>(t.param));
        } else if constexpr (kMode == 11) {
            return Toward<8 * (kFactors + 1)>(dc, (tc * dc) >> 8, factor * Splat<V>(t.param));
        } else if constexpr (kMode == 4) {
            return (tc * dc * factor) >> (8 * (kFactors + 1));
        } else if constexpr (kFactors == 0) {
            return Lookup(t.mulParam, tc);
        } else {
            return (tc * t.param * factor) >> (8 * (kFactors + 1));
        }
    }

    template <bool kUseA, class V> V Blend16(V s, V a, V f, V d) const {
        constexpr int kFactors = int{kUseA} + int{kGraph};
        if constexpr (kMode == 0 && kFactors == 0 && !kBright) {
            return s & 0xFFFF;
        } else {
            const V factor = Factor<kUseA>(a, f);
            const V r = Channel16<kUseA, 5>((s >> 11) & 0x1F, (d >> 11) & 0x1F, a, factor, t.brightRed);
            const V g = Channel16<kUseA, 6>((s >> 5) & 0x3F, (d >> 5) & 0x3F, a, factor, t.brightGreen);
            const V b = Channel16<kUseA, 5>(s & 0x1F, d & 0x1F, a, factor, t.brightBlue);
            if constexpr (kMode == 2) {
                return PackedAddSaturate16(d, JoinRgb16(r, g, b));
            } else if constexpr (kMode == 3) {
                return PackedSubSaturate16(d, JoinRgb16(r, g, b));
            } else {
                return JoinRgb16(r, g, b);
            }
        }
    }

    // One 5- or 6-bit channel, never widened; in modes 2 and 3 the scaled source value.
    template <bool kUseA, int kWidth, class V> V Channel16(V sc, V dc, V a, V factor, const int32_t *brightRow) const {
        constexpr int kFactors = int{kUseA} + int{kGraph};
        constexpr uint32_t kMax = (1u << kWidth) - 1;
        V tc = sc;
        if constexpr (kMode == 10) {
            tc = kMax - sc;
        }
        // Without a graph, modes 2 and 3 apply the alpha before the bright colour.
        if constexpr ((kMode == 2 || kMode == 3) && kUseA && !kGraph) {
            tc = (tc * a) >> 8;
        }
        if constexpr (kBright) {
            tc = Lookup(brightRow, tc);
        }
        if constexpr (kMode == 0) {
            if constexpr (kFactors == 0) {
                return tc;
            } else {
                return Toward<8 * kFactors>(dc, tc, factor);
            }
        } else if constexpr (kMode == 1 || kMode == 10) {
            if constexpr (kFactors == 0) {
                return dc + LookupSigned(t.ramp, tc - dc);
            } else {
                return Toward<8 * (kFactors + 1)>(dc, tc, t.param * factor);
            }
        } else if constexpr (kMode == 11) {
            const V product = (tc * dc) >> kWidth;
            if constexpr (kFactors == 0) {
                return dc + LookupSigned(t.ramp, product - dc);
            } else if constexpr (kWidth == 6 && kUseA && !kGraph && !kBright) {
                // Green keeps five more bits of the product in this one loop.
                return ((dc << 21) + (((tc * dc) >> 1) - 32 * dc) * a * t.param) >> 21;
            } else {
                return Toward<8 * (kFactors + 1)>(dc, product, t.param * factor);
            }
        } else if constexpr (kMode == 4) {
            return (tc * dc * factor) >> (kWidth + 8 * kFactors);
        } else {
            const V v = kGraph ? (tc * factor) >> (8 * kFactors) : tc;
            return Lookup(t.mulParam, v);
        }
    }
};

#if REZOV_SOFT_AVX2
// Toward<8> on sixteen 16-bit channel lanes: ((d << 8) + (s - d) * weight) >> 8
// with weights up to 256, whose true sums lie in 0 .. 255 * 256.
__attribute__((target("avx2"))) inline __m256i TowardAvx2(__m256i d, __m256i s, __m256i weight) {
    const __m256i moved = _mm256_mullo_epi16(_mm256_sub_epi16(s, d), weight);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(d, 8), moved), 8);
}

// The plain alpha draw (PixelOp::kAlphaIsWeight) on eight pixels: alpha 0
// keeps the target, alpha 255 copies the source word, any other alpha moves
// blue, green and red toward the source by alpha / 256, rounding down, and
// keeps the target's top byte. Eight clear pixels are not stored at all.
__attribute__((target("avx2"))) inline void AlphaWeighted8(const uint8_t *src, uint8_t *dst) {
    const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
    if (_mm256_testz_si256(s, alphaBits)) {
        return;
    }
    if (_mm256_testc_si256(s, alphaBits)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), s);
        return;
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst));
    const __m256i zero = _mm256_setzero_si256();
    // The alpha of each pixel in its blue, green and red channel lanes, 0 in its
    // top lane, for the pixels that the low and high unpacks widen.
    const __m256i pickLow = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1, //
                                             3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
    const __m256i pickHigh = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1, //
                                              11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
    const __m256i low =
        TowardAvx2(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), _mm256_shuffle_epi8(s, pickLow));
    const __m256i high =
        TowardAvx2(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), _mm256_shuffle_epi8(s, pickHigh));
    const __m256i blended = _mm256_packus_epi16(low, high);
    const __m256i opaque = _mm256_cmpeq_epi32(_mm256_or_si256(s, _mm256_set1_epi32(0x00FFFFFF)), _mm256_set1_epi32(-1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_blendv_epi8(blended, s, opaque));
}

// FloorMulHigh on sixteen channel lanes.
__attribute__((target("avx2"))) inline __m256i FloorMulHighAvx2(__m256i v, __m256i w) {
    return _mm256_sub_epi16(_mm256_mulhi_epu16(v, w), _mm256_and_si256(_mm256_srai_epi16(v, 15), w));
}

// The words of (blue, red) and (green, top) byte-pair lanes.
__attribute__((target("avx2"))) inline __m256i JoinPairsAvx2(__m256i blueRed, __m256i greenTop) {
    return _mm256_or_si256(blueRed, _mm256_slli_epi16(greenTop, 8));
}

__attribute__((target("avx2"))) inline __m256i DivideBy255Avx2(__m256i v) {
    return _mm256_srli_epi16(_mm256_mulhi_epu16(v, _mm256_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

// PackedAddSaturate32 and PackedSubSaturate32 on eight words.
__attribute__((target("avx2"))) inline __m256i PackedAddSaturate32Avx2(__m256i d, __m256i a) {
    const __m256i upper = _mm256_set1_epi32(0x00FEFEFF);
    const __m256i sum = _mm256_add_epi32(_mm256_and_si256(d, upper), _mm256_and_si256(a, upper));
    const __m256i carries = _mm256_and_si256(sum, _mm256_set1_epi32(0x01010100));
    const __m256i lowBits = _mm256_and_si256(_mm256_or_si256(d, a), _mm256_set1_epi32(0x00010100));
    return _mm256_or_si256(_mm256_or_si256(sum, _mm256_sub_epi32(carries, _mm256_srli_epi32(carries, 8))), lowBits);
}

__attribute__((target("avx2"))) inline __m256i PackedSubSaturate32Avx2(__m256i d, __m256i a) {
    const __m256i diff = _mm256_sub_epi32(_mm256_or_si256(d, _mm256_set1_epi32(0x01010100)),
                                          _mm256_and_si256(a, _mm256_set1_epi32(static_cast<int>(0xFEFEFEFFu))));
    const __m256i kept = _mm256_and_si256(diff, _mm256_set1_epi32(0x01010100));
    return _mm256_and_si256(diff, _mm256_sub_epi32(kept, _mm256_srli_epi32(kept, 8)));
}

// PixelOp::AlphaPairs4 on eight pixels, with its target selection where
// kLeavesClear; param holds p in every 16-bit lane. Eight clear pixels are
// left alone whenever the rule gives the target for them.
template <int kMode, bool kKey, bool kLeavesClear, bool kBright>
__attribute__((target("avx2"))) inline void AlphaPairs8(const uint8_t *src, uint8_t *dst, __m256i param,
                                                        __m256i brightBlueRed, __m256i brightGreenTop) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
    constexpr bool kClearKeepsTarget = kMode == 0 || kMode == 1 || kMode == 10 || kMode == 11 || kLeavesClear;
    if constexpr (kClearKeepsTarget) {
        if (_mm256_testz_si256(s, _mm256_set1_epi32(static_cast<int>(0xFF000000u)))) {
            return;
        }
    }
    __m256i a = _mm256_srli_epi32(s, 24);
    const __m256i opaque = _mm256_cmpeq_epi32(a, _mm256_set1_epi32(255));
    if constexpr (kKey) {
        a = _mm256_sub_epi32(a, opaque);
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst));
    const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i x = kMode == 10 ? _mm256_xor_si256(s, _mm256_set1_epi32(-1)) : s;
    const __m256i dBlueRed = _mm256_and_si256(d, lowBytes);
    const __m256i dGreenTop = _mm256_srli_epi16(d, 8);
    __m256i xBlueRed = _mm256_and_si256(x, lowBytes);
    __m256i xGreenTop = _mm256_srli_epi16(x, 8);
    if constexpr (kBright) {
        xBlueRed = DivideBy255Avx2(_mm256_mullo_epi16(xBlueRed, brightBlueRed));
        xGreenTop = DivideBy255Avx2(_mm256_mullo_epi16(xGreenTop, brightGreenTop));
    }
    __m256i result;
    if constexpr (kMode == 0) {
        result = JoinPairsAvx2(TowardAvx2(dBlueRed, xBlueRed, _mm256_or_si256(a, _mm256_slli_epi32(a, 16))),
                               TowardAvx2(dGreenTop, xGreenTop, a));
    } else if constexpr (kMode == 1 || kMode == 10 || kMode == 11) {
        const __m256i greenTopWeight = _mm256_mullo_epi16(a, param);
        const __m256i blueRedWeight = _mm256_or_si256(greenTopWeight, _mm256_slli_epi32(greenTopWeight, 16));
        if constexpr (kMode == 11) {
            xBlueRed = _mm256_srli_epi16(_mm256_mullo_epi16(xBlueRed, dBlueRed), 8);
            xGreenTop = _mm256_srli_epi16(_mm256_mullo_epi16(xGreenTop, dGreenTop), 8);
        }
        result = JoinPairsAvx2(
            _mm256_add_epi16(dBlueRed, FloorMulHighAvx2(_mm256_sub_epi16(xBlueRed, dBlueRed), blueRedWeight)),
            _mm256_add_epi16(dGreenTop, FloorMulHighAvx2(_mm256_sub_epi16(xGreenTop, dGreenTop), greenTopWeight)));
    } else if constexpr (kMode == 4) {
        const __m256i blueRedWeight = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        result = JoinPairsAvx2(_mm256_mulhi_epu16(_mm256_mullo_epi16(xBlueRed, dBlueRed), blueRedWeight),
                               _mm256_mulhi_epu16(_mm256_mullo_epi16(xGreenTop, dGreenTop), a));
        result = _mm256_or_si256(result, _mm256_and_si256(d, _mm256_set1_epi32(static_cast<int>(0xFF000000u))));
    } else {
        const __m256i weight = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        const __m256i scaledBlueRed = _mm256_mullo_epi16(xBlueRed, param);
        const __m256i scaledGreenTop = _mm256_mullo_epi16(xGreenTop, param);
        __m256i scaled =
            JoinPairsAvx2(_mm256_mulhi_epu16(scaledBlueRed, weight), _mm256_mulhi_epu16(scaledGreenTop, weight));
        if constexpr (kKey) {
            scaled = _mm256_blendv_epi8(
                scaled, JoinPairsAvx2(DivideBy255Avx2(scaledBlueRed), DivideBy255Avx2(scaledGreenTop)), opaque);
        }
        result = kMode == 2 ? PackedAddSaturate32Avx2(d, scaled) : PackedSubSaturate32Avx2(d, scaled);
    }
    if constexpr (kLeavesClear) {
        result = _mm256_blendv_epi8(result, d, _mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), _mm256_setzero_si256()));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), result);
}
#endif

// Rows of adjacent source pixels (and blend-graph bytes) drawn onto rows of
// adjacent target pixels. graph is read only by operations with a graph.
struct PixelRows {
    const uint8_t *source;
    ptrdiff_t sourcePitch;
    const uint8_t *graph;
    ptrdiff_t graphPitch;
    uint8_t *target;
    ptrdiff_t targetPitch;
    int width;
    int height;
};

// One row: direct sources four at a time, the rest one by one.
template <class Op>
[[gnu::always_inline]] inline void BlendSpanLanes(const Op &op, const uint8_t *source, const uint8_t *graph,
                                                  uint8_t *target, int count) {
    int x = 0;
    if constexpr (Op::kHasLanes) {
        for (; x + kPixelLaneCount <= count; x += kPixelLaneCount) {
            op.Apply4(source + static_cast<ptrdiff_t>(x) * Op::kSourceStep, Op::kHasGraph ? graph + x : graph,
                      target + static_cast<ptrdiff_t>(x) * Op::kTargetStep);
        }
    }
    for (; x < count; ++x) {
        uint8_t *at = target + static_cast<ptrdiff_t>(x) * Op::kTargetStep;
        const uint32_t graphByte = Op::kHasGraph ? graph[x] : 0;
        // A pixel left alone is stored back unchanged: the same bytes.
        Op::StoreTarget(at, op(source + static_cast<ptrdiff_t>(x) * Op::kSourceStep, graphByte, Op::LoadTarget(at)));
    }
}

// Rows and operations are taken by value in the row loops: the compiler then
// knows that no pixel store changes them and keeps them in registers.
template <class Op, class Span> inline void EachRow(PixelRows rows, Span &&span) {
    const uint8_t *source = rows.source;
    const uint8_t *graph = rows.graph;
    uint8_t *target = rows.target;
    for (int y = 0; y < rows.height; ++y) {
        span(source, graph, target);
        source += rows.sourcePitch;
        target += rows.targetPitch;
        if constexpr (Op::kHasGraph) {
            graph += rows.graphPitch;
        }
    }
}

#if REZOV_SOFT_AVX2
// The same rows in code built for AVX2: the plain alpha draw eight pixels at a
// time, every other operation through the same lanes and rules as the
// baseline, all inlined here. The upper halves of the vector registers are
// cleared on the way out so that the baseline code after it runs at full speed.
template <class Op> __attribute__((target("avx2"))) void BlendRowsAvx2(const Op op, PixelRows rows) {
    const uint8_t *source = rows.source;
    const uint8_t *graph = rows.graph;
    uint8_t *target = rows.target;
    for (int y = 0; y < rows.height; ++y) {
        int x = 0;
        if constexpr (Op::kAlphaIsWeight) {
            for (; x + 8 <= rows.width; x += 8) {
                AlphaWeighted8(source + ptrdiff_t{x} * 4, target + ptrdiff_t{x} * 4);
            }
        } else if constexpr (Op::kAlphaOnPairs) {
            const __m256i param = _mm256_set1_epi16(static_cast<int16_t>(op.t.param));
            const __m256i brightBlueRed = _mm256_set1_epi32(static_cast<int>(op.t.bright & 0x00FF00FF));
            const __m256i brightGreenTop = _mm256_set1_epi32(static_cast<int>((op.t.bright >> 8) & 0xFF));
            for (; x + 8 <= rows.width; x += 8) {
                AlphaPairs8<Op::kBlendMode, Op::kHasKey, Op::kLeavesClear, Op::kHasBright>(
                    source + ptrdiff_t{x} * 4, target + ptrdiff_t{x} * 4, param, brightBlueRed, brightGreenTop);
            }
        }
        BlendSpanLanes(op, source + ptrdiff_t{x} * Op::kSourceStep, Op::kHasGraph ? graph + x : graph,
                       target + ptrdiff_t{x} * Op::kTargetStep, rows.width - x);
        source += rows.sourcePitch;
        target += rows.targetPitch;
        if constexpr (Op::kHasGraph) {
            graph += rows.graphPitch;
        }
    }
    _mm256_zeroupper();
}
#endif

template <class Op> void BlendRows(const Op &op, const PixelRows &rows) {
    if constexpr (Op::kIsPlainCopy) {
        const size_t bytes = static_cast<size_t>(rows.width) * Op::kTargetStep;
        EachRow<Op>(rows, [bytes](const uint8_t *source, const uint8_t *, uint8_t *target) {
            std::memcpy(target, source, bytes);
        });
        return;
    }
#if REZOV_SOFT_AVX2
    if constexpr (Op::kHasAvx2Loop) {
        if (MemImgUseAvx2()) {
            BlendRowsAvx2(op, rows);
            return;
        }
    }
#endif
    const Op rowOp = op;
    const int width = rows.width;
    EachRow<Op>(rows, [&rowOp, width](const uint8_t *source, const uint8_t *graph, uint8_t *target) {
        BlendSpanLanes(rowOp, source, graph, target, width);
    });
}

// Draws count adjacent source pixels (and blend-graph bytes) onto count adjacent target pixels.
template <class Op>
void BlendSpan(const Op &op, const uint8_t *source, const uint8_t *graph, uint8_t *target, int count) {
    BlendRows(op, PixelRows{source, 0, graph, 0, target, 0, count, 1});
}

// --- Choosing the operation once per call -------------------------------------------------

// The loop's blend mode for the draw state's mode and parameter, or -1 when nothing is drawn.
inline int ChoosePixelOpMode(PixelRules rules, bool palette, int32_t mode, int32_t param) {
    switch (static_cast<uint32_t>(mode)) {
    case 0:
    case 4:
    case 10:
    case 11:
        return mode;
    case 1:
        return param == 0 ? -1 : param == 255 ? 0 : 1;
    case 2:
        return param == 0 ? -1 : 2;
    case 3:
        return param == 0 && (rules == PixelRules::Unscaled || !palette) ? -1 : 3;
    default:
        return -1;
    }
}

namespace pixel_op_detail {

inline constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11};

template <int kColorType, bool kPalette, int kMode, PixelRules kRules, unsigned... kSwitches, class Run>
void RunWithSwitches(unsigned switches, const PixelOpTables &tables, Run &run,
                     std::integer_sequence<unsigned, kSwitches...>) {
    // Switch bits: 8 graph, 4 bright, 2 alpha, 1 key.
    (void)((switches == kSwitches
                ? (run(PixelOp < kColorType, kPalette, kMode, (kSwitches & 8) != 0, (kSwitches & 4) != 0,
                       !kPalette && (kSwitches & 2) != 0, (kSwitches & 1) != 0, kRules > {tables}),
                   true)
                : false) ||
           ...);
}

template <int kColorType, bool kPalette, PixelRules kRules, size_t... kModeIndex, class Run>
void RunWithMode(int mode, unsigned switches, const PixelOpTables &tables, Run &run,
                 std::index_sequence<kModeIndex...>) {
    (void)((mode == kModes[kModeIndex] ? (RunWithSwitches<kColorType, kPalette, kModes[kModeIndex], kRules>(
                                              switches, tables, run, std::make_integer_sequence<unsigned, 16>{}),
                                          true)
                                       : false) ||
           ...);
}

template <int kColorType, PixelRules kRules, class Run>
void RunWithSource(bool palette, int mode, unsigned switches, const PixelOpTables &tables, Run &run) {
    constexpr auto kModeIndexes = std::make_index_sequence<std::size(kModes)>{};
    if (palette) {
        RunWithMode<kColorType, true, kRules>(mode, switches, tables, run, kModeIndexes);
    } else {
        RunWithMode<kColorType, false, kRules>(mode, switches, tables, run, kModeIndexes);
    }
}

template <int kColorType, size_t... kModeIndex, class Run>
void RunPlain(int mode, const PixelOpTables &tables, Run &run, std::index_sequence<kModeIndex...>) {
    (void)((mode == kModes[kModeIndex] ? (run(PixelOp<kColorType, false, kModes[kModeIndex], false, false, false, false,
                                                      PixelRules::Transformed>{tables}),
                                          true)
                                       : false) ||
           ...);
}

} // namespace pixel_op_detail

// Calls run(op) with the operation for drawing `source` under the current
// draw state and returns true; returns false, calling nothing, when the
// source's colour type, the mode or the parameter draws nothing. `key` is the
// draw's colour-key flag after the source's own switch was applied.
template <PixelRules kRules, class Run> bool WithPixelOp(const MemImgBase *source, bool graph, bool key, Run &&run) {
    const bool palette = source->UsePalette == 1;
    const int mode = ChoosePixelOpMode(kRules, palette, MemImgDrawState.Mode, MemImgDrawState.Param);
    if (mode < 0 || (source->ColorType != 0 && source->ColorType != 1)) {
        return false;
    }
    const bool alpha = !palette && source->UseAlpha == 1;
    const unsigned switches =
        (graph ? 8u : 0u) | (MemImgBrightIsOn(MemImgDrawState.Bright) ? 4u : 0u) | (alpha ? 2u : 0u) | (key ? 1u : 0u);
    const PixelOpTables tables = MakePixelOpTables(source);
    if (source->ColorType == 1) {
        pixel_op_detail::RunWithSource<1, kRules>(palette, mode, switches, tables, run);
    } else {
        pixel_op_detail::RunWithSource<0, kRules>(palette, mode, switches, tables, run);
    }
    return true;
}

// Calls run(op) with the operation of a direct source without any switch
// (no graph, bright, alpha or key) under the current blend mode and
// parameter, for pixels of colorType, and returns true; false, calling
// nothing, when the colour type, mode or parameter draws nothing. The one-colour
// fills use it with their prepared colour as every source pixel.
template <class Run> bool WithPlainPixelOp(int32_t colorType, Run &&run) {
    const int mode = ChoosePixelOpMode(PixelRules::Transformed, false, MemImgDrawState.Mode, MemImgDrawState.Param);
    if (mode < 0 || (colorType != 0 && colorType != 1)) {
        return false;
    }
    const uint32_t p = static_cast<uint32_t>(MemImgDrawState.Param) & 0xFF;
    PixelOpTables tables = {};
    tables.param = p;
    tables.mulParam = MemImgMulTable[p];
    tables.ramp = RampRow(static_cast<int32_t>(p));
    constexpr auto kModeIndexes = std::make_index_sequence<std::size(pixel_op_detail::kModes)>{};
    if (colorType == 1) {
        pixel_op_detail::RunPlain<1>(mode, tables, run, kModeIndexes);
    } else {
        pixel_op_detail::RunPlain<0>(mode, tables, run, kModeIndexes);
    }
    return true;
}
