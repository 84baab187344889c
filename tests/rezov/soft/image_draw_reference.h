// A slow model of the image draws' per-pixel rules, written channel by channel
// from their descriptions with exact integer division (no tables, no packed
// words, no shared code with the fast loops), to check every loop against.
#pragma once

#include <cstdint>
#include <optional>

#include "blend_reference.h"

namespace draw_reference {

using blend_reference::Channels;

enum class Rules { Unscaled, Transformed };

// What a draw was asked to do, as the caller and the draw state say it.
struct Draw {
    Rules rules;
    int colorType; // 0: 5-6-5, 1: 32-bit
    bool palette;
    bool alpha; // a direct source with alpha
    int mode;
    int p;
    uint32_t bright;
    bool graph;
    bool key; // after the source's own key switch
    uint32_t keyValue;
};

// One source pixel as the loop sees it.
struct Source {
    uint32_t raw;   // the index byte or the stored word (the 16-bit word alone)
    uint32_t color; // the palette entry or the word
    uint32_t alpha; // the alpha byte of a source with alpha
};

inline int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) {
        --q;
    }
    return q;
}

// The blend mode whose loop runs, or -1 when the draw draws nothing.
inline int LoopMode(const Draw &draw) {
    switch (draw.mode) {
    case 0:
    case 4:
    case 10:
    case 11:
        return draw.mode;
    case 1:
        return draw.p == 0 ? -1 : draw.p == 255 ? 0 : 1;
    case 2:
        return draw.p == 0 ? -1 : 2;
    case 3:
        return draw.p == 0 && !(draw.rules == Rules::Transformed && draw.palette) ? -1 : 3;
    default:
        return -1;
    }
}

// One 8-bit channel.
inline int64_t Channel32(int mode, int64_t x, int64_t d, int64_t p, int64_t factors, int count) {
    const int64_t scale = int64_t{1} << (8 * count);
    switch (mode) {
    case 0:
        return d + FloorDiv((x - d) * factors, scale);
    case 1:
    case 10:
        return d + FloorDiv((x - d) * p * factors, scale * 256);
    case 11:
        return d + FloorDiv((FloorDiv(x * d, 256) - d) * p * factors, scale * 256);
    case 4:
        return FloorDiv(x * d * factors, scale * 256);
    default: // 2, 3: the scaled source
        return count == 0 ? x * p / 255 : FloorDiv(x * p * factors, scale * 256);
    }
}

inline uint32_t Pixel32(const Draw &draw, int mode, uint32_t s, bool useAlpha, uint32_t a, uint32_t f, uint32_t dst) {
    const int count = (useAlpha ? 1 : 0) + (draw.graph ? 1 : 0);
    const int64_t factors = int64_t{useAlpha ? a : 1} * (draw.graph ? f : 1);
    const bool bright = blend_reference::BrightOn(draw.bright);
    if (mode == 0 && count == 0 && !bright) {
        return s;
    }
    Channels x = blend_reference::Split32(s);
    if (mode == 10) {
        x = {255 - x.r, 255 - x.g, 255 - x.b};
    }
    if (bright) {
        const Channels b = blend_reference::Split32(draw.bright);
        x = {x.r * b.r / 255, x.g * b.g / 255, x.b * b.b / 255};
    }
    Channels d = blend_reference::Split32(dst);
    const auto ch = [&](int xc, int dc) { return static_cast<int>(Channel32(mode, xc, dc, draw.p, factors, count)); };
    const Channels out = {ch(x.r, d.r), ch(x.g, d.g), ch(x.b, d.b)};
    if (mode == 2) {
        const int carry = blend_reference::Add8(d, out);
        return blend_reference::Join32(static_cast<uint32_t>(carry), d);
    }
    if (mode == 3) {
        blend_reference::Sub8(d, out);
        return blend_reference::Join32(0, d);
    }
    return blend_reference::Join32(dst >> 24, out);
}

// One 5- or 6-bit channel; `width` 5 or 6. s is the channel before inversion and bright.
inline int64_t Channel16(const Draw &draw, int mode, int width, int64_t s, int64_t bright, bool useAlpha, int64_t a,
                         int64_t f, int64_t d) {
    const int count = (useAlpha ? 1 : 0) + (draw.graph ? 1 : 0);
    const int64_t factors = (useAlpha ? a : 1) * (draw.graph ? f : 1);
    const int64_t scale = int64_t{1} << (8 * count);
    const int64_t max = (int64_t{1} << width) - 1;
    const bool brightOn = blend_reference::BrightOn(draw.bright);
    const int64_t p = draw.p;
    int64_t x = mode == 10 ? max - s : s;
    const auto applyBright = [&](int64_t v) { return brightOn ? v * bright / 255 : v; };
    if (mode == 2 || mode == 3) {
        int64_t v;
        if (!draw.graph) {
            v = applyBright(useAlpha ? FloorDiv(x * a, 256) : x);
        } else {
            v = FloorDiv(applyBright(x) * factors, scale);
        }
        return v * p / 255;
    }
    x = applyBright(x);
    switch (mode) {
    case 0:
        return count == 0 ? x : d + FloorDiv((x - d) * factors, scale);
    case 1:
    case 10:
        return count == 0 ? d + (x - d) * p / 255 : d + FloorDiv((x - d) * p * factors, scale * 256);
    case 11: {
        const int64_t m = FloorDiv(x * d, int64_t{1} << width);
        if (count == 0) {
            return d + (m - d) * p / 255;
        }
        if (width == 6 && useAlpha && !draw.graph && !brightOn) {
            return FloorDiv(d * (int64_t{1} << 21) + (FloorDiv(x * d, 2) - 32 * d) * a * p, int64_t{1} << 21);
        }
        return d + FloorDiv((m - d) * p * factors, scale * 256);
    }
    default: // 4
        return FloorDiv(x * d * factors, (int64_t{1} << width) * scale);
    }
}

inline uint32_t Pixel16(const Draw &draw, int mode, uint32_t s, bool useAlpha, uint32_t a, uint32_t f, uint32_t dst) {
    const Channels sc = blend_reference::Split16(s & 0xFFFF);
    const Channels dc = blend_reference::Split16(dst);
    const Channels b = blend_reference::Split32(draw.bright);
    const auto ch = [&](int width, int sv, int bv, int dv) {
        return static_cast<int>(Channel16(draw, mode, width, sv, bv, useAlpha, a, f, dv));
    };
    const Channels out = {ch(5, sc.r, b.r, dc.r), ch(6, sc.g, b.g, dc.g), ch(5, sc.b, b.b, dc.b)};
    Channels d = dc;
    if (mode == 2) {
        blend_reference::Add565(d, out);
        return blend_reference::Join16(d);
    }
    if (mode == 3) {
        blend_reference::Sub565(d, out);
        return blend_reference::Join16(d);
    }
    return blend_reference::Join16(out);
}

// The new target pixel, or nothing when the pixel is left alone. `f` is the
// blend-graph factor (the table value), read only with a graph.
inline std::optional<uint32_t> Pixel(const Draw &draw, const Source &src, uint32_t f, uint32_t dst) {
    const int mode = LoopMode(draw);
    if (mode < 0) {
        return std::nullopt;
    }
    bool useAlpha = false;
    if (draw.palette || !draw.alpha) {
        if (draw.key && src.raw == draw.keyValue) {
            return std::nullopt;
        }
    } else if (draw.key) {
        const bool zeroDraws = draw.rules == Rules::Unscaled && (mode == 4 || (draw.colorType == 0 && mode == 11));
        if (src.alpha == 0 && !zeroDraws) {
            return std::nullopt;
        }
        useAlpha = src.alpha != 255;
    } else {
        const bool bright = blend_reference::BrightOn(draw.bright);
        if (draw.rules == Rules::Unscaled && mode == 0 && !draw.graph && !bright) {
            return draw.colorType == 1 ? src.color : src.color & 0xFFFF;
        }
        useAlpha = true;
    }
    if (draw.colorType == 1) {
        return Pixel32(draw, mode, src.color, useAlpha, src.alpha, f, dst);
    }
    return Pixel16(draw, mode, src.color, useAlpha, src.alpha, f, dst);
}

} // namespace draw_reference
