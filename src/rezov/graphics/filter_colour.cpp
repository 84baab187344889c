// The colour filter kinds on the processor: each output pixel from the source
// pixel at the same place, in integer arithmetic, with premultiplied colours
// turned straight through the image system's alpha tables.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "rezov/base/base_math.h"
#include "rezov/base/float_to_int.h"
#include "rezov/graphics/graph_create.h"
#include "rezov/graphics/graph_handle.h"
#include "rezov/graphics/graph_transfer.h"
#include "rezov/graphics/image_filter.h"
#include "rezov/graphics/platform_dispatch.h"
#include "rezov/image/image_load.h"

namespace {

// Luma in 12-bit fixed point (weights of 4096, summing to 4094).
int Luma4096(int r, int g, int b) {
    // White gives 255 × 4094 = 1043970, and shifting that by 12 gives 254.
    return 1224 * r + 2404 * g + 466 * b;
}

int Clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

int FloatToByte(float fraction) {
    // Truncation, then clamping. For example, 0.5 gives 127, and negative fractions give 0.
    return Clamp255(TruncateToInt(fraction * 255.0f));
}

// A pixel as B, G, R, A values.
struct Pixel {
    // The members match the byte order in memory, with blue first.
    int b, g, r, a;
};

Pixel Load(const uint8_t *p) {
    return {p[0], p[1], p[2], p[3]};
}

void Store(uint8_t *p, int b, int g, int r, int a) {
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(r);
    p[3] = static_cast<uint8_t>(a);
}

// Straight colours of a pixel when its colours are premultiplied.
Pixel Straight(Pixel p, int pma) {
    if (pma) {
        // The tables are indexed by colour, then alpha.
        p.b = AlphaDivTable[p.b][p.a];
        p.g = AlphaDivTable[p.g][p.a];
        p.r = AlphaDivTable[p.r][p.a];
    }
    return p;
}

int Premultiply(int c, int a, int pma) {
    return pma ? AlphaMulTable[c][a] : c;
}

// Runs fn(source pixel, output pixel bytes) over the work images of a fresh
// output, then writes it. -1 when the images cannot be had.
template <class Fn> int ForEachPixel(FilterRun *run, bool freshOutput, Fn fn) {
    // `freshOutput` chooses the first argument to `BeginFilterImages`. The loop covers only the
    // area shared by source and output.
    if (BeginFilterImages(run, freshOutput ? 1 : 0, -1, -1, nullptr) < 0) {
        return -1;
    }
    const BaseImage &in = run->source;
    BaseImage &out = run->output;
    const int width = std::min(in.width, out.width);
    const int height = std::min(in.height, out.height);
    for (int y = 0; y < height; ++y) {
        const uint8_t *s = in.pixels + static_cast<ptrdiff_t>(y) * in.pitch;
        uint8_t *d = out.pixels + static_cast<ptrdiff_t>(y) * out.pitch;
        for (int x = 0; x < width; ++x) {
            fn(s + x * 4, d + x * 4);
        }
    }
    return EndFilterImages(run);
}

// The pure colour and saturation of a pixel, as the lightness model has them.
struct HueParts {
    int mx, mn, sum, L, d, S;
    int kR, kG, kB;
};

HueParts SplitHue(int r, int g, int b) {
    HueParts h{};
    h.mx = std::max({r, g, b});
    h.mn = std::min({r, g, b});
    h.sum = h.mx + h.mn;
    h.L = h.sum >> 1;
    if (h.mx == h.mn) {
        return h;
    }
    h.d = h.mx - h.mn;
    // Saturation is scaled to 256 and taken from the lightness model. For r, g, b = 200, 100, 50:
    // L = 125, S = 150 × 256 / 250 = 153, kR = 0, kG = 170 and kB = 256. A grey pixel returns
    // before this, so d, S and the k values stay 0.
    h.S = (h.d * 256) / (h.L > 128 ? 512 - h.mn - h.mx : h.sum);
    h.kR = ((h.mx - r) * 256) / h.d;
    h.kG = ((h.mx - g) * 256) / h.d;
    h.kB = ((h.mx - b) * 256) / h.d;
    return h;
}

// Lightness L applied to pure channel P.
int Lighten(int P, int L) {
    if (L <= 128) {
        // For L up to 128, P is scaled by 2L / 256. For example, P = 255 at L = 64 gives 127.
        return (2 * L * P) >> 8;
    }
    // Above 128, P moves toward 255. For example, P = 0 at L = 255 gives 253.
    return (P + (((255 - P) * (L - 128) * 2) >> 8)) & 0xFF;
}

// The sentinel makes the first call fill the table. Entry i is 255 × (i / 255)^(1 / gamma).
float LevelGamma = -10000000.0f;
int LevelTable[256];

void BuildLevelTable(float gamma) {
    if (std::abs(LevelGamma - gamma) <= 0.0001f) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        const float v = PowF(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f;
        LevelTable[i] = v > 255.0f ? 255 : TruncateToInt(v);
    }
    LevelGamma = gamma;
}

float CachedLevelGamma() {
    float gamma;
    // The gamma is kept as raw float bits inside an int32 cache entry.
    std::memcpy(&gamma, &FilterShaderCache[kFilterCacheLevelGamma], sizeof gamma);
    return gamma;
}

void SetCachedLevelGamma(float gamma) {
    std::memcpy(&FilterShaderCache[kFilterCacheLevelGamma], &gamma, sizeof gamma);
}

// Makes the gamma-table graph when it is missing and refills it when the gamma moved.
void UpdateLevelGraph(float gamma) {
    // This is a reference into the cache, so assigning to it updates the cache entry.
    int32_t &slot = FilterShaderCache[kFilterCacheLevelGraph];
    if (slot == -1 || GetGraphHandleData(slot) == nullptr) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        SetGraphCreateParams(&params, 32, 0, 0);
        slot = CreateGraphWithParams(params, 256, 1, 0, 0);
        if (slot < 0) {
            slot = -1;
            return;
        }
        SetHandleLostFlag(slot, &slot);
        // The sentinel forces a new graph to be filled below.
        SetCachedLevelGamma(-10000000.0f);
    }
    if (std::abs(CachedLevelGamma() - gamma) <= 0.0001f) {
        return;
    }
    BaseImage table{};
    if (CreateBaseImageXRGB8(256, 1, &table) < 0) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        const float v = PowF(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f;
        const uint32_t byte = v > 255.0f ? 255u : static_cast<uint32_t>(TruncateToInt(v));
        // The byte is repeated in all four bytes. For example, 0x80 becomes 0x80808080.
        const uint32_t value = byte * 0x01010101u;
        std::memcpy(table.pixels + i * 4, &value, 4);
    }
    const TransferRect rect = {0, 0, 256, 1};
    TransferImageToGraph(&rect, 0, 0, slot, &table, nullptr, 0, 0);
    SetCachedLevelGamma(gamma);
    ReleaseBaseImage(&table);
}

} // namespace

int Filter_Mono(FilterRun *run, float cbPercent, float crPercent) {
    // Percentages are halved and capped at ±0.5. For example, 100 gives 0.5.
    const float cb = std::clamp(cbPercent / 200.0f, -0.5f, 0.5f);
    const float cr = std::clamp(crPercent / 200.0f, -0.5f, 0.5f);
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_Mono(run, cb, cr);
    }
    // These are per-call offsets on the 255 × 4096 scale. They are added to every pixel's luma, so
    // every pixel takes the same tint over its own brightness.
    const int kR = TruncateToInt(cr * 1.402f * 255.0f * 4096.0f);
    const int kG = TruncateToInt((cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f);
    const int kB = TruncateToInt(cb * 1.772f * 255.0f * 4096.0f);
    return ForEachPixel(run, true, [&](const uint8_t *s, uint8_t *d) {
        const Pixel p = Load(s);
        const int Y = Luma4096(p.r, p.g, p.b);
        Store(d, Clamp255((Y + kB) >> 12), Clamp255((Y + kG) >> 12), Clamp255((Y + kR) >> 12), p.a);
    });
}

int Filter_BrightClip(FilterRun *run, int compare, float brightness, int fill, const float *fillColour, int pma) {
    // Compare 2 keeps pixels at or above the threshold, and 5 keeps those at or below it. Any
    // other compare value, or fill 1 without a colour, fails.
    if ((compare != 2 && compare != 5) || (fill == 1 && fillColour == nullptr)) {
        return -1;
    }
    const float t = std::clamp(brightness / 255.0f, 0.0f, 1.0f);
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_BrightClip(run, compare, t, fill, fillColour, pma);
    }
    // Brightness 128 gives T of about 128 × 4096, the scale that `Luma4096` returns.
    const int T = TruncateToInt(t * 255.0f * 4096.0f);
    uint8_t fillPixel[4] = {};
    if (fill && fillColour != nullptr) {
        const int a = FloatToByte(fillColour[3]);
        // The fill colour is read as R, G, B, A in 0..1 and is premultiplied when `pma` is set.
        Store(fillPixel, Premultiply(FloatToByte(fillColour[2]), a, pma),
              Premultiply(FloatToByte(fillColour[1]), a, pma), Premultiply(FloatToByte(fillColour[0]), a, pma), a);
    }
    return ForEachPixel(run, false, [&](const uint8_t *s, uint8_t *d) {
        const Pixel p = Straight(Load(s), pma);
        const int Y = Luma4096(p.r, p.g, p.b);
        const bool keep = compare == 2 ? Y >= T : Y <= T;
        if (keep) {
            // Kept pixels are copied as they were, premultiplied or not. Without fill, other
            // pixels are not written.
            std::memcpy(d, s, 4);
        } else if (fill) {
            std::memcpy(d, fillPixel, 4);
        }
    });
}

int Filter_BrightnessScale(FilterRun *run, int minimum, int maximum, int pma) {
    // The minimum is clamped to 0..254 and the maximum to 1..255, and an equal pair is widened by
    // one.
    minimum = minimum < 0 ? 0 : (minimum >= 255 ? 254 : minimum);
    maximum = maximum <= 0 ? 1 : (maximum >= 256 ? 255 : maximum);
    if (minimum == maximum) {
        maximum = minimum + 1;
    }
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_BrightnessScale(run, minimum, maximum, pma);
    }
    // 1044480 is 255 × 4096, so L2 below maps minimum..maximum onto 0..255. For example, minimum
    // 50 and maximum 150 give K = 10444, and L = 100 gives L2 = 127.
    const int K = 1044480 / (maximum - minimum);
    return ForEachPixel(run, true, [&](const uint8_t *s, uint8_t *d) {
        const Pixel p = Straight(Load(s), pma);
        const HueParts h = SplitHue(p.r, p.g, p.b);
        int pr = 255, pg = 0, pb = 0;
        // A grey pixel keeps pure red, but its saturation of 0 pulls every channel to 128 below,
        // so its hue has no effect.
        if (h.mx != h.mn) {
            if (p.r == h.mx) {
                pr = 255;
                pg = h.kB > h.kG ? h.kB - h.kG : 0;
                pb = h.kB <= h.kG ? h.kG - h.kB : 0;
            } else if (p.g == h.mx) {
                pg = 255;
                pb = h.kR > h.kB ? h.kR - h.kB : 0;
                pr = h.kR <= h.kB ? h.kB - h.kR : 0;
            } else {
                pb = 255;
                if (h.kG > h.kR) {
                    pr = h.kG - h.kR;
                    pg = 0;
                } else {
                    pg = h.kR - h.kG;
                    pr = 0;
                }
            }
        }
        const int L2 = ((h.L - minimum) * K) >> 12;
        int channels[3] = {pr, pg, pb};
        for (int &P : channels) {
            // The channel is pulled toward 128 by the missing saturation, then lit by L2. A
            // negative L2 gives black, and L2 above 255 is capped.
            P = P + (((128 - P) * (256 - h.S)) >> 8);
            if (L2 < 0) {
                P = 0;
            } else if (L2 <= 128) {
                P = (2 * L2 * P) >> 8;
            } else {
                const int F = std::min(L2, 255);
                P = (P + (((255 - P) * (F - 128) * 2) >> 8)) & 0xFF;
            }
        }
        Store(d, Premultiply(channels[2], p.a, pma), Premultiply(channels[1], p.a, pma),
              Premultiply(channels[0], p.a, pma), p.a);
    });
}

int Filter_Hsb(FilterRun *run, int type, float hue, float saturation, float bright, int pma) {
    // Type 0 shifts the hue by at most half a turn either way. Type 1 sets an absolute hue from 0
    // to a full turn.
    const float huePart = type == 0 ? std::clamp(hue / 360.0f, -0.5f, 0.5f) : std::clamp(hue / 360.0f, 0.0f, 1.0f);
    const float sat = std::clamp(saturation / 100.0f, -1.0f, 1.0f);
    const float bri = bright / 100.0f;
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_Hsb(run, type, huePart * 6.0f, sat, bri, pma);
    }
    // The hue wheel has 1536 steps, six sectors of 256. For example, a 90° shift is 384.
    const int H = TruncateToInt(huePart * 6.0f * 256.0f);
    // Positive saturation is amplified fivefold. For example, 20% gives Sf = 512, which doubles S.
    const int Sf = 256 + TruncateToInt((sat > 0.0f ? sat * 5.0f : sat) * 256.0f);
    const int Bf = TruncateToInt(bri * 256.0f);
    return ForEachPixel(run, true, [&](const uint8_t *s, uint8_t *d) {
        const Pixel p = Straight(Load(s), pma);
        int c[3] = {p.r, p.g, p.b};
        for (int &v : c) {
            // Brightness is applied first. A positive value blends toward 255, so Bf = 128 turns
            // 100 into 177. A negative value scales down.
            v = Bf > 0 ? v + (((255 - v) * Bf) >> 8) : (v * (Bf + 256)) >> 8;
        }
        const HueParts parts = SplitHue(c[0], c[1], c[2]);
        int h = 0;
        if (type == 1) {
            // A hue of exactly 360 wraps to 0.
            h = H >= 1536 ? H - 1536 : H;
        } else {
            int h0 = 0;
            if (parts.mx != parts.mn) {
                if (c[0] == parts.mx) {
                    h0 = parts.kB - parts.kG;
                } else if (c[1] == parts.mx) {
                    h0 = 512 + parts.kR - parts.kB;
                } else {
                    h0 = 1024 + parts.kG - parts.kR;
                }
                if (h0 < 0) {
                    h0 += 1536;
                }
            }
            h = h0 + H;
            if (h < 0) {
                h += 1536;
            } else if (h >= 1536) {
                h -= 1536;
            }
        }
        const int S2 = std::min(256, (Sf * parts.S) >> 8);
        const int f = h & 255;
        int pure[3];
        switch (h >> 8) {
        case 0:
            pure[0] = 255, pure[1] = f, pure[2] = 0;
            break;
        case 1:
            pure[0] = 255 - f, pure[1] = 255, pure[2] = 0;
            break;
        case 2:
            pure[0] = 0, pure[1] = 255, pure[2] = f;
            break;
        case 3:
            pure[0] = 0, pure[1] = 255 - f, pure[2] = 255;
            break;
        case 4:
            pure[0] = f, pure[1] = 0, pure[2] = 255;
            break;
        default:
            pure[0] = 255, pure[1] = 0, pure[2] = 255 - f;
            break;
        }
        for (int &P : pure) {
            P = P + (((128 - P) * (256 - S2)) >> 8);
            // Lightness comes from the brightened colour, so brightness survives the hue rebuild.
            P = Lighten(P, parts.L);
        }
        Store(d, Premultiply(pure[2], p.a, pma), Premultiply(pure[1], p.a, pma), Premultiply(pure[0], p.a, pma), p.a);
    });
}

int Filter_Invert(FilterRun *run, int pma) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_Invert(run, pma);
    }
    return ForEachPixel(run, true, [&](const uint8_t *s, uint8_t *d) {
        const Pixel p = Straight(Load(s), pma);
        Store(d, Premultiply(255 - p.b, p.a, pma), Premultiply(255 - p.g, p.a, pma), Premultiply(255 - p.r, p.a, pma),
              p.a);
    });
}

int Filter_Level(FilterRun *run, int pma, float minimum, float maximum, float gamma, float afterMin, float afterMax) {
    const float lo = std::clamp(minimum / 255.0f, 0.0f, 1.0f);
    const float hi = std::clamp(maximum / 255.0f, 0.0f, 1.0f);
    const float olo = std::clamp(afterMin / 255.0f, 0.0f, 1.0f);
    const float ohi = std::clamp(afterMax / 255.0f, 0.0f, 1.0f);
    const float g = std::max(gamma, 0.001f);
    const float inLow = std::min(lo, hi);
    const float outLow = std::min(olo, ohi);
    if (FilterOnDevice()) {
        // The device's gamma table travels in a 256 x 1 graph kept with the filter shaders.
        UpdateLevelGraph(g);
        return Graphics_Platform_Filter_Level(run, pma, inLow, hi, outLow, ohi);
    }
    BuildLevelTable(g);
    const int A = TruncateToInt(inLow * 255.0f);
    // A is the input low and J the input span. B and N are the output low and span, all as bytes.
    const int J = TruncateToInt(hi * 255.0f) - A;
    const int B = TruncateToInt(outLow * 255.0f);
    const int N = TruncateToInt(ohi * 255.0f) - B;
    const auto level = [&](int c) {
        int v;
        if (J <= 0) {
            // An empty input range is a step at its low end.
            v = c >= A ? LevelTable[255] : LevelTable[0];
        } else {
            // The value is scaled into the table. With the full range, c = 255 gives i = 256,
            // which clamps to entry 255.
            const int i = ((c - A) * 256) / J;
            v = i < 0 ? LevelTable[0] : (i > 255 ? LevelTable[255] : LevelTable[i]);
        }
        // The table value is mapped into the output range. For example, the full output range maps
        // 255 to 254.
        return Clamp255((v * N + B * 256) >> 8);
    };
    // The curve depends on the channel value alone: one table for the call.
    uint8_t curve[256];
    for (int c = 0; c < 256; ++c) {
        curve[c] = static_cast<uint8_t>(level(c));
    }
    return ForEachPixel(run, true, [&](const uint8_t *s, uint8_t *d) {
        const Pixel p = Straight(Load(s), pma);
        Store(d, Premultiply(curve[p.b], p.a, pma), Premultiply(curve[p.g], p.a, pma),
              Premultiply(curve[p.r], p.a, pma), p.a);
    });
}

int Filter_TwoColor(FilterRun *run, const float *low, float threshold, const float *high, int pma) {
    if (low == nullptr || high == nullptr) {
        return -1;
    }
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_TwoColor(run, low, threshold, high, pma);
    }
    // The threshold is on the byte scale of luma. For example, 128 puts grey 128 (524032) below T
    // (524288), so grey 128 takes the low colour.
    const int T = TruncateToInt(threshold * 4096.0f);
    const auto pixelOf = [pma](const float *c, uint8_t out[4]) {
        const int a = FloatToByte(c[3]);
        Store(out, Premultiply(FloatToByte(c[2]), a, pma), Premultiply(FloatToByte(c[1]), a, pma),
              Premultiply(FloatToByte(c[0]), a, pma), a);
    };
    uint8_t lowPixel[4], highPixel[4];
    pixelOf(low, lowPixel);
    pixelOf(high, highPixel);
    return ForEachPixel(run, true, [&](const uint8_t *s, uint8_t *d) {
        const Pixel p = Straight(Load(s), pma);
        std::memcpy(d, Luma4096(p.r, p.g, p.b) < T ? lowPixel : highPixel, 4);
    });
}

int Filter_GradientMap(FilterRun *run, DxHandleValue gradient, int reverse, int pma) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_GradientMap(run, gradient, reverse, pma);
    }
    int gw = 0, gh = 0;
    BaseImage image{};
    if (GetGraphSize(gradient, &gw, &gh) < 0 || gw <= 0 || ReadGraphRectToImage(gradient, &image, nullptr) < 0) {
        return -1;
    }
    uint8_t table[256][4];
    for (int i = 0; i < 256; ++i) {
        // Entry i samples the first row at column (i × width) >> 8. For example, width 64 and i =
        // 255 give column 63.
        const uint8_t *from = image.pixels + static_cast<ptrdiff_t>((i * image.width) >> 8) * 4;
        uint8_t *entry = table[reverse ? 255 - i : i];
        std::memcpy(entry, from, 4);
        if (pma) {
            for (int c = 0; c < 3; ++c) {
                entry[c] = AlphaMulTable[entry[c]][entry[3]];
            }
        }
    }
    ReleaseBaseImage(&image);
    return ForEachPixel(run, true, [&](const uint8_t *s, uint8_t *d) {
        const Pixel p = Straight(Load(s), pma);
        // Luma shifted by 12 lies in 0..254, so it always indexes the table.
        std::memcpy(d, table[Luma4096(p.r, p.g, p.b) >> 12], 4);
    });
}

int Filter_Replacement(FilterRun *run, int pma, const uint8_t *find, const uint8_t *replace) {
    if (FilterOnDevice()) {
        return Graphics_Platform_Filter_Replacement(run, pma, find, replace);
    }
    uint8_t with[4];
    // `find` and `replace` are read as B, G, R, A bytes.
    std::memcpy(with, replace, 4);
    if (pma) {
        for (int c = 0; c < 3; ++c) {
            with[c] = AlphaMulTable[with[c]][with[3]];
        }
    }
    return ForEachPixel(run, true, [&](const uint8_t *s, uint8_t *d) {
        if (pma) {
            // With `pma`, the straight colour is compared, and the replacement has been
            // premultiplied by its own alpha. Unmatched pixels are copied unchanged.
            const Pixel p = Straight(Load(s), 1);
            const bool match = p.b == find[0] && p.g == find[1] && p.r == find[2] && p.a == find[3];
            std::memcpy(d, match ? with : s, 4);
        } else {
            std::memcpy(d, std::memcmp(s, find, 4) == 0 ? with : s, 4);
        }
    });
}
