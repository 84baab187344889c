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
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rezov/image/pixel_io.h"
#include "rezov/soft/blend_rules.h"
#include "rezov/soft/draw_state.h"
#include "rezov/soft/mem_image.h"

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
            source->ColorKey};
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

// The channels of pixels 0 and 1 (half 0) or 2 and 3 (half 1), zero-extended.
template <int kHalf> inline ChannelLanes WidenChannels(PixelLanes pixels) {
    constexpr int k = 8 * kHalf;
    return reinterpret_cast<ChannelLanes>(__builtin_shuffle(
        reinterpret_cast<PixelBytes>(pixels), PixelBytes{},
        PixelBytes{k, 16, k + 1, 17, k + 2, 18, k + 3, 19, k + 4, 20, k + 5, 21, k + 6, 22, k + 7, 23}));
}
// The low bytes of the channel lanes of both halves, as four pixels.
inline PixelLanes NarrowChannels(ChannelLanes low, ChannelLanes high) {
    return reinterpret_cast<PixelLanes>(
        __builtin_shuffle(reinterpret_cast<PixelBytes>(low), reinterpret_cast<PixelBytes>(high),
                          PixelBytes{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}));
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
    uint32_t operator()(const uint8_t *src, uint32_t graphByte, uint32_t d) const {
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
    void Apply4(const uint8_t *src, const uint8_t *graph, uint8_t *dst) const requires(kHasLanes) {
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
                result = AlphaWeighted4(s, a, d);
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

    // The plain alpha draw (mode 0 with alpha and key, nothing else) as one
    // weighted step per channel: alpha 0 keeps the target (weight 0), alpha
    // 255 copies the whole source word (weight 256 in all four lanes), any
    // other alpha moves blue, green and red by alpha / 256 and keeps the top byte.
    static constexpr bool kAlphaIsWeight = kColorType == 1 && kMode == 0 && kAlpha && kKey && !kGraph && !kBright;

    static PixelLanes AlphaWeighted4(PixelLanes s, PixelLanes a, PixelLanes d) {
        const PixelLanes opaque = (a + 1) >> 8;
        const PixelLanes weight = a + opaque;
        // 16-bit lane pairs: (blue, green) and (red, top) weights of each pixel.
        const PixelLanes blueGreen = weight | (weight << 16);
        const PixelLanes redTop = weight | (opaque << 24);
        const auto halfWeights = [&](auto order) {
            return reinterpret_cast<ChannelLanes>(__builtin_shuffle(blueGreen, redTop, order));
        };
        const ChannelLanes low =
            Toward<8>(WidenChannels<0>(d), WidenChannels<0>(s), halfWeights(PixelLanes{0, 4, 1, 5}));
        const ChannelLanes high =
            Toward<8>(WidenChannels<1>(d), WidenChannels<1>(s), halfWeights(PixelLanes{2, 6, 3, 7}));
        return NarrowChannels(low, high);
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

// Draws count adjacent source pixels (and blend-graph bytes) onto count
// adjacent target pixels: direct sources four at a time, the rest one by one.
template <class Op>
void BlendSpan(const Op &op, const uint8_t *source, const uint8_t *graph, uint8_t *target, int count) {
    if constexpr (Op::kIsPlainCopy) {
        std::memcpy(target, source, static_cast<size_t>(count) * Op::kTargetStep);
    } else {
        int x = 0;
        if constexpr (Op::kHasLanes) {
            for (; x + kPixelLaneCount <= count; x += kPixelLaneCount) {
                op.Apply4(source + static_cast<ptrdiff_t>(x) * Op::kSourceStep, graph + x,
                          target + static_cast<ptrdiff_t>(x) * Op::kTargetStep);
            }
        }
        for (; x < count; ++x) {
            uint8_t *at = target + static_cast<ptrdiff_t>(x) * Op::kTargetStep;
            const uint32_t graphByte = Op::kHasGraph ? graph[x] : 0;
            // A pixel left alone is stored back unchanged: the same bytes.
            Op::StoreTarget(at,
                            op(source + static_cast<ptrdiff_t>(x) * Op::kSourceStep, graphByte, Op::LoadTarget(at)));
        }
    }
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
